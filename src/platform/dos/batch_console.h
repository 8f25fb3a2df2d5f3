// The console of a run without the screen (a batch run): standard output
// written in whole lines, a progress line on standard error when that is a
// terminal, and the termination signals, which stop the run instead of
// ending the process, so that it ends with its output whole.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Starts the console: SIGINT, SIGTERM and SIGHUP are noted from now on
// (BatchStopSignal), and the clock of BatchElapsedMs starts.
void StartBatchConsole();
// Adds whole lines (each with its line end; the last piece of a run may
// have none) to standard output. They are written in pieces that a pipe
// takes whole (its size, else 64 KiB) as soon as a piece is full, once the
// first of them has waited a fifth of a second (see BatchTick), at once
// when standard output is a terminal, and by BatchFlush. A signal never
// cuts a line: what is held is written out before the run ends.
void BatchWrite(std::string_view lines);
// Writes every line held. False when standard output refused them (the
// reason is said on standard error once); what is held then is dropped.
bool BatchFlush();
// A write to standard output has failed (a closed pipe, a full disk, a
// closed standard output): the run stops, nothing more is written.
bool BatchOutputFailed();
// The termination signal that has come since the start, 0 for none.
int BatchStopSignal();
// Between pieces of work: writes the lines that have waited long enough.
// True when a progress line is due: standard error is a terminal and the
// last one was shown a quarter of a second ago or more.
bool BatchTick();
// The progress line on standard error, when that is a terminal: each
// replaces the one before; clearing leaves the terminal's line empty.
void BatchShowProgress(const std::string& text);
void BatchClearProgress();
// "vantor: " and the problem, one line on standard error (the progress
// line cleared first).
void BatchError(const std::string& problem);
// Milliseconds since StartBatchConsole.
uint64_t BatchElapsedMs();
// A name from outside (the target's) made safe for standard error: its
// control bytes as escapes.
std::string BatchShownName(const std::string& name);
