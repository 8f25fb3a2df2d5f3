// The PC room of the platform: the machine that the program is written
// against, its video memory, firmware, ports, console, speaker and clock.
//
// The PC firmware and hardware: text video memory, the BIOS data the screen
// code reads, the video and keyboard firmware, the colour-select port, the
// console, the speaker and the clock. On Linux each is provided by this
// layer (a terminal or a headless test back end shows the video memory,
// through the table of platform/pc/backend.h); nothing above it knows the
// difference.
//
// They model the one machine the program runs on, so their state is held
// once, for the whole process, in one record of pc_services.cpp (the video
// memory included), as the PC's memory and ports are there once.
#pragma once

#include <cstdint>
#include <string>

inline constexpr int ScreenRows = 25;
inline constexpr int ScreenColumns = 80;
inline constexpr int ScreenCells = ScreenRows * ScreenColumns;
inline constexpr int ScreenBytes = ScreenCells * 2;

// Text video memory: 2,000 cells, row by row, each a code-page-437 character
// byte followed by an attribute byte. It is the machine's own, at a place
// that never moves.
extern uint8_t (&VideoMemory)[ScreenBytes];

// BIOS data area: the video mode byte (7 = monochrome adapter) and the
// cursor shape word last set through the video firmware.
uint8_t BiosVideoMode();
uint16_t BiosCursorShape();

// Video firmware (INT 10h): cursor shape (high byte start line, bit 5 hides
// it; low byte end line) and position on page 0, counted from 0.
void BiosSetCursorShape(uint16_t shape);
void BiosSetCursorPosition(int row, int column);
void BiosGetCursorPosition(int& row, int& column);

// Colour adapter colour-select register (port 3D9h); the low four bits are
// the border colour.
uint8_t ReadColourSelect();
void WriteColourSelect(uint8_t value);

// Keyboard firmware (INT 16h). A key is a word: scan code in the high byte,
// character in the low byte (0 for an extended key). BiosKeyWaiting leaves
// the key in the buffer.
bool BiosKeyWaiting();
uint16_t BiosReadKey();
// Empties the keyboard buffer, taking first (without waiting) whatever the
// terminal has sent: nothing typed before this call can be read after it.
void BiosDiscardKeys();
// The same, with the Unicode character that the key typed beside the word
// (0 for none: an extended or a control key). A terminal types characters
// that code page 437 lacks, and some that share a CP437 byte with another
// (beta and the German sharp s are both E1h): the character keeps what the
// word cannot. A character without a CP437 byte comes as the word of
// OtherCharacterScanCode, whose character byte is 0.
uint16_t BiosReadKey(char32_t& character);
inline constexpr uint8_t OtherCharacterScanCode = 0xFF;
// Alt and Shift with F8: the PC's firmware gives it as Alt-F8, which has a
// command of its own here, so it comes with a scan code past the PC's last
// (A6h, Alt with the keypad's Enter).
inline constexpr uint8_t AltShiftF8ScanCode = 0xA7;
// Ctrl with PgDn and PgUp: the PC firmware's own scan codes.
inline constexpr uint8_t CtrlPgDnScanCode = 0x76;
inline constexpr uint8_t CtrlPgUpScanCode = 0x84;
// A step of the mouse wheel comes through the keyboard buffer as a word of
// one of these scan codes (character byte 0), in its place among the keys.
// Only BiosReadKeyOrWheel gives it: every other read, test and wait passes
// over it and throws it away, so that nothing but read mode takes the
// wheel for a key.
inline constexpr uint8_t WheelUpScanCode = 0xFD;
inline constexpr uint8_t WheelDownScanCode = 0xFE;
uint16_t BiosReadKeyOrWheel();

// Console: the text attribute used by its own clear and write operations,
// and its cursor (column and row from 1). Console lines are the program's
// error lines; they go to standard error, after the terminal has been given
// back when it has been taken over.
uint8_t ConsoleTextAttribute();
void ConsoleSetTextAttribute(uint8_t attribute);
void ConsoleClearScreen();
void ConsoleGotoXY(int column, int row);
int ConsoleWhereX();
int ConsoleWhereY();
void ConsoleWriteLine(const std::string& text);

// Speaker and delay. Each Sound rings the terminal bell once; Delay pauses
// (and shows the screen, and takes the keys that arrive meanwhile).
void Sound(unsigned hertz);
void NoSound();
void Delay(unsigned milliseconds);

// Time of day from the wall clock (or the test clock).
struct TimeOfDay {
    int hours, minutes, seconds, hundredths;
};
TimeOfDay GetTimeOfDay();

// A monotonic millisecond count (the test clock in tests): for pacing the
// screen and the keyboard polls of long scans.
uint64_t MillisecondsNow();

// An end of the program asked from outside it: a termination signal
// (SIGTERM, SIGHUP, SIGINT), the terminal gone away, or a screen that
// cannot be shown (Esc or Ctrl-C on the notice of a terminal too small).
// From then on every key read is Esc, the key that backs out of every
// window, field and question without a change, and a key is always
// waiting; pauses and sounds are skipped and nothing more is shown. So
// whatever runs returns to the read-mode command loop, which ends the
// program the way quitting does.
bool EndRequested();
// The exit status that the end asks for: 128 + the signal's number, or 1
// for a screen that cannot be shown; 0 while no end is asked.
int EndRequestStatus();
