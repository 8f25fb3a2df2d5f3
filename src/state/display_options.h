// The read-mode display switches that the grid follows.
#pragma once

struct DisplayOptions {
    // Bytes outside 20h-7Fh are shown as their own characters (F7).
    bool ShowNonAscii = false;
    // Fixed-length records are shown in alternating colours (Ctrl-R).
    bool HighlightRecords = false;
    int RecordLength = 0;
    // Which of the two record colours is current; kept from one drawing
    // of the grid to the next.
    bool RecordParity = false;
};
