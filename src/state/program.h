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
struct BrowserState;      // target/directory_browser.h
struct CustomState;       // custom/custom_state.h
struct EditState;         // edit/edit_mode.h
struct SeekState;         // search/seek.h
struct SearchState;       // search/search.h
struct RecoveryFileState; // recovery/recovery_file.h
struct JournalState;      // target/target_journal.h

// What the read-mode loop does after a command: read the next key, or end
// the program (the user confirmed quitting, Esc at the target prompt, a
// target named on the command line that cannot be opened) with the exit
// status the end asks for.
struct Outcome {
    bool Ends = false;
    int ExitStatus = 0;

    static const Outcome Done;       // reads the next key
    static const Outcome EndProgram; // ends as quitting does, exit status 0
    // The end with another exit status.
    static constexpr Outcome EndWith(int exitStatus) { return Outcome{true, exitStatus}; }
};
inline constexpr Outcome Outcome::Done{};
inline constexpr Outcome Outcome::EndProgram{true, 0};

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

    // Defined where every module's state is seen (shell/program.cpp).
    Program();
    ~Program();
    Program(Program&&) noexcept;
    Program& operator=(Program&&) noexcept;
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
};
