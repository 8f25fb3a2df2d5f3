// The customisation screen.
#include "custom/customize.h"

void Customize() {}
