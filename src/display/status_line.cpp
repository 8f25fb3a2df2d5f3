// Status line, key bars and signals.
#include "display/status_line.h"

void ShowStatusLine() {}
void ShowEndIndicator() {}
void ClearModeArea() {}
void ShowReadKeys() {}
void ShowEditKeys() {}
void Beep() {}
void Tone(int) {}
void MessageBox(const std::string&, uint8_t, uint8_t, int, int) {}
