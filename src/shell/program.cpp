// The Program's construction: here every module's own state is seen whole.
#include "state/program.h"

#include "choose/directory_browser.h"
#include "custom/custom_state.h"
#include "display/toggles.h"
#include "edit/edit_mode.h"
#include "explore/explore_state.h"
#include "layout/layout.h"
#include "recovery/recovery_file.h"
#include "search/search.h"
#include "search/seek.h"
#include "target/target_journal.h"

// Gives each module's state its own heap object, so InitState can follow p.Custom without a null
// check; a move hands these objects to another Program.
Program::Program()
    : Toggles(std::make_unique<ToggleState>()), Browser(std::make_unique<BrowserState>()),
      Custom(std::make_unique<CustomState>()), Edit(std::make_unique<EditState>()),
      Seek(std::make_unique<SeekState>()), Search(std::make_unique<SearchState>()),
      Recovery(std::make_unique<RecoveryFileState>()), Journal(std::make_unique<JournalState>()),
      Layout(std::make_unique<LayoutState>()), Explore(std::make_unique<ExploreState>()) {}
// Deleting through a unique_ptr needs the complete type, so this and the moves are defaulted below
// the state headers.
Program::~Program() = default;
Program::Program(Program&&) noexcept = default;
// Frees the states held until now and leaves the source's pointers null.
Program& Program::operator=(Program&&) noexcept = default;
