// The Program's construction: here every module's own state is seen whole.
#include "state/program.h"

#include "display/toggles.h"

Program::Program() : Toggles(std::make_unique<ToggleState>()) {}
Program::~Program() = default;
Program::Program(Program&&) noexcept = default;
Program& Program::operator=(Program&&) noexcept = default;
