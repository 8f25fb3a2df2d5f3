// The Debian package that `cpack` makes from this build: it holds what a
// Debian package must (the compressed manual page, the copyright file, the
// changelog, a Depends line of the libraries the program links) and lintian
// finds no error in it.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "harness.h"
#include "process.h"
#include "tmux_session.h"

namespace {

struct Ran {
    int Status;
    std::string Output; // standard output and error
};

// A command through the shell, with its exit status.
Ran Shell(const std::string& command) {
    std::string output = CommandOutput(command + " 2>&1; echo \"status=$?\"");
    size_t at = output.rfind("status=");
    if (at == std::string::npos) return {-1, output};
    return {std::atoi(output.c_str() + at + 7), output.substr(0, at)};
}

bool Have(const std::string& tool) {
    return Shell("command -v " + tool).Status == 0;
}

TEST(DebianPackage, HoldsWhatDebianWantsAndLintianFindsNoError) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the package is made from the normal build";
#endif
    for (const char* tool : {"cpack", "dpkg-deb", "dpkg-shlibdeps", "lintian"}) {
        if (!Have(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    const std::string dir = TempDir() + "/package";
    std::filesystem::create_directories(dir);
    Ran made = Shell("cpack -G DEB --config " + ShellQuoted(VANTOR_BUILD_DIR "/CPackConfig.cmake") +
                     " -B " + ShellQuoted(dir));
    ASSERT_EQ(made.Status, 0) << made.Output;
    std::string found;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() == ".deb") found = entry.path();
    }
    ASSERT_FALSE(found.empty()) << made.Output;

    Ran contents = Shell("dpkg-deb -c " + ShellQuoted(found));
    ASSERT_EQ(contents.Status, 0) << contents.Output;
    for (const char* path : {"./usr/bin/vantor", "./usr/lib/vantor/modules/vantor-disks.so",
                             "./usr/share/man/man1/vantor.1.gz", "./usr/share/doc/vantor/copyright",
                             "./usr/share/doc/vantor/changelog.gz"})
        EXPECT_NE(contents.Output.find(std::string(path) + "\n"), std::string::npos)
            << path << " is not in the package:\n"
            << contents.Output;
    Ran depends = Shell("dpkg-deb -f " + ShellQuoted(found) + " Depends Maintainer");
    EXPECT_NE(depends.Output.find("libncursesw6 (>="), std::string::npos) << depends.Output;
    // The disk library's module is read too: its libraries are the
    // package's dependencies though the program does not link them.
    EXPECT_NE(depends.Output.find("libtsk"), std::string::npos) << depends.Output;
    EXPECT_NE(depends.Output.find("libewf"), std::string::npos) << depends.Output;
    EXPECT_NE(depends.Output.find("Maintainer: "), std::string::npos) << depends.Output;
    EXPECT_NE(depends.Output.find('@'), std::string::npos) << "no address:\n" << depends.Output;

    Ran checked =
        Shell("lintian --fail-on error --display-level '>=warning' " + ShellQuoted(found));
    EXPECT_EQ(checked.Status, 0) << checked.Output;
    EXPECT_EQ(checked.Output.find("\nE: "), std::string::npos) << checked.Output;
    EXPECT_EQ(checked.Output.find("\nW: "), std::string::npos) << checked.Output;
}

} // namespace
