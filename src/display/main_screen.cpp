// The read-mode screen and the sector grid.
#include "display/main_screen.h"

void DrawMainScreen() {}
void DrawOffsets() {}
void PaintGrid() {}
void DrawGrid() {}
std::string ShownName(const std::string& name) { return name; }
