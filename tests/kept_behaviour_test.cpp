// Ways of the program that the manual page warns of (NOTES) and that no
// other test holds: they stay as they are.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"
#include "read_mode_script.h"

namespace {

// While the box of a search that found nothing is up, row 2 names the last
// sector the search read; the sector where it began comes back after.
TEST(KeptBehaviour, RowTwoNamesTheLastSectorReadWhileNothingFoundIsShown) {
    const std::string notFound = "Text NOT found.  Press any key:";
    Program p;
    const std::string path = TempDir() + "/six.bin";
    WriteFileBytes(path, std::string(6 * 512, '.'));
    ScriptResult run = RunScript(p, {path},
                                 {{{KeyHome, KeyPgDn, KeyPgDn}, nullptr},
                                  {Join({{KeyF8}, Typed("abc"), Typed("")}), nullptr},
                                  {{}, nullptr}});
    bool boxSeen = false;
    for (const Screen& screen : run.PauseScreens) {
        if (ScreenText(screen, 12, 40 - 31 / 2, 31) != notFound) continue;
        boxSeen = true;
        EXPECT_EQ(ScreenText(screen, 2, 27, 22), "Sector:     5 of     5");
    }
    EXPECT_TRUE(boxSeen);
    EXPECT_EQ(ScreenText(run.Screens.back(), 2, 27, 22), "Sector:     2 of     5");
}

} // namespace
