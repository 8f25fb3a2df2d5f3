// The output through ncurses, for what FrameBytes does not send itself:
// the colours and glyphs the terminal is found to have, the terminals that
// ncurses draws (monochrome, a character set without UTF-8), and the notice
// of a terminal too small for the screen. Each works on the output record
// and ncurses' current screen.
#pragma once

#include "platform/terminal/terminal_output.h"

// NO_COLOR is set (and not empty): the user wants no colours.
bool NoColourRequested();
// The locale's character set is UTF-8.
bool Utf8Locale();

// Starts the colours when the terminal has them and the user wants them;
// the palette they are shown in.
TerminalPalette StartColours();
// Fills output.Glyphs for the locale's character set. UTF-8 shows every
// glyph as itself. Any other set (LANG=C over ssh, in a container) shows
// what it has, the frames and blocks through the line-drawing set (ncurses
// falls back to ASCII where the terminal lacks one), and the rest as the
// nearest ASCII character, never as bytes the terminal would show as
// garbage.
void ChooseGlyphs(TerminalOutput& output, bool utf8);

// Shows the frame through ncurses; a cursor shape goes straight to
// outputFd after ncurses' update.
void ShowThroughCurses(TerminalOutput& output, const Frame& frame, int outputFd);

// Works out where the screen stands on the terminal's size as ncurses has
// it; everything is sent again. A terminal too small shows the notice.
void LayOutScreen(TerminalOutput& output);
// The terminal changed its size (ncurses has taken the new size already):
// whatever it made of its old contents is drawn again.
void TakeNewSize(TerminalOutput& output);
