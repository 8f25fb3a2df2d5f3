// The target prompt.
#include "target/target_prompt.h"

#include "display/status_line.h"

void AskTargetName() {}
