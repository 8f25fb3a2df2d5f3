// The read-mode screen: frame, title, name line, offsets and the sector grid.
#pragma once

#include <string>

void DrawMainScreen();
void DrawOffsets();
// Gives every grid cell its base colour.
void PaintGrid();
// Writes every grid position from SectorBuffer, then the record highlight.
void DrawGrid();
// The target's name as the name line shows it.
std::string ShownName(const std::string& name);
