// The target prompt under the banner.
#pragma once

// Asks for a target until TargetName holds a name; Esc ends the program.
void AskTargetName();
