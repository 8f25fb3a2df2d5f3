// Choosing and opening the target.
#include "target/open_target.h"

void ChooseTarget() {}
