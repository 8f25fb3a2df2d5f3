// The base of the tests that reach the user's files and drives: each test
// has a directory of its own as HOME, the mtools configuration named by
// $MTOOLSRC in it (so that the user's ~/.mtoolsrc plays no part), and a
// fresh headless platform; when it ends, the drives are forgotten, the
// injected faults cleared and both variables put back.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "harness.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_fault_injection.h"

class PlatformTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Dir = TempDir();
        setenv("HOME", Dir.c_str(), 1);
        setenv("MTOOLSRC", (Dir + "/mtoolsrc").c_str(), 1);
        SetParameters({});
        FreshPlatform();
    }
    void TearDown() override {
        DosClearInjectedFaults();
        DosResetDrives();
        Home.Restore();
        Configuration.Restore();
        SetParameters({});
    }
    // The mtools configuration of the test, the drives read from it anew.
    void Configure(const std::string& text) {
        WriteFileBytes(Dir + "/mtoolsrc", text);
        DosResetDrives();
    }

    std::string Dir;

  private:
    SavedVariable Home{"HOME"}, Configuration{"MTOOLSRC"};
};
