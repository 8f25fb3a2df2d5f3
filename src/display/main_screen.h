// The read-mode screen: frame, title, name line, offsets and the sector grid.
#pragma once

#include <string>

void DrawMainScreen();
void DrawOffsets();
// Gives every grid cell its base colour.
void PaintGrid();
// Writes every grid position from SectorBuffer, then the record highlight.
void DrawGrid();
// The target's name as the name line shows it: the whole name up to 20
// characters; a longer one shortened to what follows its last "/", and to
// its last 20 characters when that is still longer.
std::string ShownName(const std::string& name);
