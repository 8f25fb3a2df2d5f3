// The screen toolkit: writing into the 80 x 25 text screen, boxes, the stack
// of pop-up windows, the cursor, key codes and timed waits. Rows and columns
// count from 1, row first. Callers keep every write on the screen; a write
// that would run past the last cell is cut there.
#pragma once

#include <cstdint>
#include <string>

#include "platform/pc/pc.h"

// Key codes: a character's code, or 256 + scan code for an extended key.
using KeyCode = uint16_t;

enum : KeyCode {
    KeyCtrlBreak = 0,
    KeyCtrlA = 1,
    KeyCtrlC = 3,
    KeyCtrlD = 4,
    KeyCtrlE = 5,
    KeyCtrlG = 7,
    KeyCtrlL = 12,
    KeyBackspace = 8,
    KeyTab = 9,
    KeyEnter = 13,
    KeyCtrlP = 16,
    KeyCtrlR = 18,
    KeyCtrlT = 20,
    KeyCtrlU = 21,
    KeyCtrlW = 23,
    KeyCtrlZ = 26,
    KeyEsc = 27,
    KeyShiftTab = 271,
    KeyF1 = 315,
    KeyF2 = 316,
    KeyF3 = 317,
    KeyF4 = 318,
    KeyF5 = 319,
    KeyF6 = 320,
    KeyF7 = 321,
    KeyF8 = 322,
    KeyF9 = 323,
    KeyF10 = 324,
    KeyHome = 327,
    KeyUp = 328,
    KeyPgUp = 329,
    KeyLeft = 331,
    KeyRight = 333,
    KeyEnd = 335,
    KeyDown = 336,
    KeyPgDn = 337,
    KeyIns = 338,
    KeyDel = 339,
    KeyShiftF1 = 340,
    KeyShiftF2 = 341,
    KeyShiftF4 = 343,
    KeyShiftF7 = 346,
    KeyShiftF8 = 347,
    KeyCtrlF8 = 357,
    KeyAltF8 = 367,
    KeyAltShiftF8 = 256 + AltShiftF8ScanCode,
    KeyCtrlPgDn = 256 + CtrlPgDnScanCode,
    KeyCtrlPgUp = 256 + CtrlPgUpScanCode,
    // A typed character that the PC character set lacks: no command takes
    // it; ReadTypedKey gives the character itself.
    KeyOtherCharacter = 511,
    // A step of the mouse wheel: only ReadCommandKey gives these.
    KeyWheelUp = 256 + WheelUpScanCode,
    KeyWheelDown = 256 + WheelDownScanCode,
};

// The byte that starts an attribute escape inside a marked text: the byte
// after it is the attribute of the cells that follow.
inline constexpr char AttrEscape = static_cast<char>(0xFF);

// Frame styles of DrawBox and OpenWindow.
enum : int { FrameNone = 0, FrameSingle = 1, FrameDouble = 2, FrameDoubleTop = 3 };

// Cursor shapes the program sets.
inline constexpr uint16_t CursorBlock = 0x000D;
inline constexpr uint16_t CursorUnderlineMono = 0x0C0D;
inline constexpr uint16_t CursorUnderlineColour = 0x0607;

void WriteMarked(int row, int column, uint8_t attribute, const std::string& text);
void WriteAt(int row, int column, uint8_t attribute, const std::string& text);
void WriteChars(int row, int column, const std::string& text);
void WriteCentered(int row, uint8_t attribute, const std::string& text);
void WriteAtCursor(const std::string& text, uint8_t attribute);
int MarkedLength(const std::string& text);
// A name (a host path, UTF-8 bytes) as the screen shows it: each character
// its code-page-437 glyph, "?" where the set has none and for a byte that is
// no character. A no-break space (FFh) shows as a plain space, so that the
// name can stand in a marked text. Longer than cells, the name shows its
// end, the start replaced by "~".
std::string ScreenName(const std::string& name);
std::string ScreenName(const std::string& name, size_t cells);
void FillRegion(int row, int column, int rows, int columns, uint8_t attribute, uint8_t character);
void PaintRegion(int row, int column, int rows, int columns, uint8_t attribute);

// What a window slot keeps of the screen beneath a window: the whole
// screen, the console's cursor and its text attribute.
struct WindowSlot {
    uint8_t CursorColumn = 0;
    uint8_t CursorRow = 0;
    uint8_t TextAttribute = 0;
    uint8_t Image[ScreenBytes] = {};
};

// The toolkit's own state, set up by ToolkitInit: the adapter's video mode
// (a box's shadow depends on it) and the stack of four window slots.
// OpenWindows is the number of windows open, and so the slot the next
// window takes.
struct WindowStack {
    uint8_t VideoMode = 3;
    WindowSlot Slots[4];
    int OpenWindows = 0;
};

void DrawBox(const WindowStack& windows, int row, int column, int height, int width,
             uint8_t attribute, int style, bool shadow);
// A title longer than the frame has room for is cut to its end, the start
// replaced by "~": the titles that run long are paths.
void OpenWindow(WindowStack& windows, int row, int column, int height, int width, uint8_t attribute,
                int style, const std::string& title, uint8_t titleAttribute, bool shadow,
                bool explode);
void CloseWindow(WindowStack& windows);
void SaveScreen(WindowStack& windows, int slot);
void RestoreScreen(const WindowStack& windows, int slot);
int OpenWindowCount(const WindowStack& windows);
// Start-up marks every window closed without restoring anything.
void ForgetWindows(WindowStack& windows);

void ShowCursor(bool visible);
void PlaceCursor(int row, int column);
void GetCursorPos(int& row, int& column);
uint16_t GetCursorShape();
void SetCursorShape(uint16_t shape);

// The next key; a step of the mouse wheel is passed over (every question,
// prompt, window and field reads keys this way).
KeyCode ReadKeyCode();
// The next key or step of the mouse wheel, for read mode's commands.
KeyCode ReadCommandKey();
// The same, with the Unicode character that the key typed (0 for none):
// what a field that holds a name inserts, since a name can hold characters
// that the key code cannot tell apart or lacks.
KeyCode ReadTypedKey(char32_t& character);
void ReadScanKey(uint16_t& scanCode, uint16_t& character);
// A key is waiting; it stays in the keyboard buffer.
bool KeyWaiting();
// Throws away every key typed so far, waiting for none: a question that
// writes or overwrites calls it once it is drawn, so that only a key typed
// after the question was seen can answer it.
void DiscardWaitingKeys();
// Waits that many clock seconds or until a key is pressed, which is
// consumed (a key already waiting is taken away first); true when a key
// ended the wait.
bool WaitSeconds(int seconds);

void ToolkitInit(WindowStack& windows);

// The character and attribute of a cell (for the few places that read the
// screen back, such as edit mode's cursor cell).
uint8_t CellCharacter(int row, int column);
uint8_t CellAttribute(int row, int column);
