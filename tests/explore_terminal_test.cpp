// Ctrl-G, Ctrl-PgDn and Ctrl-PgUp (as xterm sends them, and as Esc then
// PgDn / PgUp), Ctrl-W and Ctrl-L on the real program through a terminal
// in tmux, on a FAT12 disk made at test time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"
#include "layout_images.h"
#include "tmux_session.h"

namespace {

// The status line's sector field: "Sector:    58 of  2879".
std::string SectorField(uint64_t sector, uint64_t last) {
    auto right = [](uint64_t value) {
        std::string text = std::to_string(value);
        return std::string(text.size() < 5 ? 5 - text.size() : 0, ' ') + text;
    };
    return "Sector: " + right(sector) + " of " + right(last);
}

} // namespace

TEST(ExploreTerminal, TheKeysThroughARealTerminal) {
    if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
    const MadeImage& image = Fat12Image();
    if (!image.Missing.empty()) GTEST_SKIP() << image.Missing;
    uint64_t number = 0;
    for (const ListedName& name : ListNames(image.Path, 0))
        if (name.Path == "frag.bin" && !name.Deleted) number = name.Number;
    const std::vector<uint64_t> sectors = FileBlocks(image.Path, 0, number);
    ASSERT_EQ(sectors.size(), 12u);
    const uint64_t last = 2879; // a 1,440 KiB floppy

    TmuxSession session;
    ASSERT_TRUE(session.Start({VANTOR_BINARY, image.Path}));
    ASSERT_TRUE(session.WaitFor(SectorField(0, last))) << session.Screen();

    // Ctrl-G, the path, Enter: the file's first sector.
    session.Bytes("\x07");
    ASSERT_TRUE(session.WaitFor("Path or #number:")) << session.Screen();
    session.Type("/frag.bin");
    session.Key("Enter");
    ASSERT_TRUE(session.WaitFor(SectorField(sectors[0], last))) << session.Screen();
    // Ctrl-PgDn as xterm sends it, then Esc and PgDn at once, then Ctrl-PgUp.
    session.Bytes("\x1b[6;5~");
    ASSERT_TRUE(session.WaitFor(SectorField(sectors[1], last))) << session.Screen();
    session.Bytes("\x1b\x1b[6~");
    ASSERT_TRUE(session.WaitFor(SectorField(sectors[2], last))) << session.Screen();
    session.Bytes("\x1b[5;5~");
    ASSERT_TRUE(session.WaitFor(SectorField(sectors[1], last))) << session.Screen();

    // Ctrl-W: the file followed, the file system; any key closes it.
    session.Bytes("\x17");
    ASSERT_TRUE(session.WaitFor("Following /frag.bin: bytes 512-1,023 of 6,000"))
        << session.Screen();
    EXPECT_TRUE(session.Shows("FAT12 \"FLOPPY\""));
    session.Type("x");
    ASSERT_TRUE(session.WaitForGone("Following")) << session.Screen();

    // Ctrl-L: the layout of a disk without a table; Enter goes to its
    // first sector.
    session.Bytes("\x0c");
    ASSERT_TRUE(session.WaitFor("No partition table, FAT12")) << session.Screen();
    session.Key("Enter");
    ASSERT_TRUE(session.WaitFor(SectorField(0, last))) << session.Screen();

    session.Key("Escape");
    ASSERT_TRUE(session.WaitFor("Quit Vantor?"));
    session.Type("y");
    EXPECT_EQ(session.WaitForExit(), 0);
}
