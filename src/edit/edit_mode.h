// Edit mode: changing the current sector in place.
#pragma once

// F3: edits the current sector; F4 inside writes it back.
void EditMode();
