// The program: one value that holds everything a run knows, made of records
// that their modules own. main builds it, and each test builds its own; a
// new run is a new value.
#pragma once

#include <memory>

#include "state/display_options.h"
#include "state/palette.h"
#include "state/sector_view.h"
#include "state/session.h"
#include "state/settings.h"
#include "state/target.h"
#include "ui/screen_writer.h"

// The state that lives inside one module, declared in that module's header.
struct ToggleState;       // display/toggles.h
struct BrowserState;      // choose/directory_browser.h
struct CustomState;       // custom/custom_state.h
struct EditState;         // edit/edit_mode.h
struct SeekState;         // search/seek.h
struct SearchState;       // search/search_state.h
struct RecoveryFileState; // recovery/recovery_file.h
struct JournalState;      // target/target_journal.h
struct LayoutState;       // layout/layout.h
struct ExploreState;      // explore/explore_state.h

// The parts of the read-mode screen that a command changed, for the loop to
// draw once after it (DrawReadScreen, display/main_screen.h), in htop's
// way: a command changes the state and says what to draw.
enum Redraw : unsigned {
    RedrawNothing = 0,
    // The frame, the title, the name line, the offsets and the recovery
    // indicator (DrawMainScreen), the key bar, the grid's colours, the
    // status line and the grid: the whole screen.
    RedrawScreen = 1u << 0,
    RedrawKeyBar = 1u << 1,
    // Every grid cell in its base colour (PaintGrid): found bytes are no
    // longer marked.
    RedrawGridColours = 1u << 2,
    RedrawStatusLine = 1u << 3,
    RedrawGrid = 1u << 4,
    // The byte at FoundPos marked as found (an offset sought).
    RedrawFoundByte = 1u << 5,
    RedrawOffsets = 1u << 6,
    RedrawRecoveryIndicator = 1u << 7,
};

// What the read-mode loop does after a command: draw what it changed (with
// the error word of a sector that could not be read first, and a beep
// after a refused key last), then read the next key; or end the program
// (the user confirmed quitting, Esc at the target prompt, a target named
// on the command line that cannot be opened) with the exit status the end
// asks for.
struct Outcome {
    unsigned Redraw = RedrawNothing;
    // "Read Error!" or "Seek Error!", or nullptr.
    const char* ErrorWord = nullptr;
    // The key was refused: it beeps.
    bool Refused = false;
    bool Ends = false;
    int ExitStatus = 0;

    static const Outcome Done;       // nothing to draw; reads the next key
    static const Outcome EndProgram; // ends as quitting does, exit status 0
    // The end with another exit status.
    static constexpr Outcome EndWith(int exitStatus) {
        return Outcome{RedrawNothing, nullptr, false, true, exitStatus};
    }
    // The parts to draw again, after the error word of a read that failed.
    static constexpr Outcome Drawing(unsigned parts, const char* errorWord = nullptr) {
        return Outcome{parts, errorWord, false, false, 0};
    }
    // A refused key: it beeps, after the parts to draw again.
    static constexpr Outcome Refusing(unsigned parts = RedrawNothing) {
        return Outcome{parts, nullptr, true, false, 0};
    }
};
inline constexpr Outcome Outcome::Done{};
inline constexpr Outcome Outcome::EndProgram{RedrawNothing, nullptr, false, true, 0};

struct Program {
    ::Settings Settings;
    ::Palette Palette;
    DisplayOptions Display;
    ::Target Target;
    SectorView View;
    ::Session Session;
    WindowStack Windows;

    std::unique_ptr<ToggleState> Toggles;
    std::unique_ptr<BrowserState> Browser;
    std::unique_ptr<CustomState> Custom;
    std::unique_ptr<EditState> Edit;
    std::unique_ptr<SeekState> Seek;
    std::unique_ptr<SearchState> Search;
    std::unique_ptr<RecoveryFileState> Recovery;
    std::unique_ptr<JournalState> Journal;
    // What the target holds: its partitions, file systems and the files
    // that own its sectors, read on first need.
    std::unique_ptr<LayoutState> Layout;
    // The file followed with Ctrl-PgDn and Ctrl-PgUp, the last path entry.
    std::unique_ptr<ExploreState> Explore;

    // Defined where every module's state is seen (shell/program.cpp).
    Program();
    ~Program();
    Program(Program&&) noexcept;
    Program& operator=(Program&&) noexcept;
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
};
