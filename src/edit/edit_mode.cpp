// Edit mode.
#include "edit/edit_mode.h"

#include "display/status_line.h"

void EditMode() { Beep(); }
