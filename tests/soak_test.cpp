// A random-key soak of the whole program on a file target. A seeded
// generator picks keys from a weighted set, one key each time the program
// waits for one. At every read-mode key the window stack must be empty, the
// target must still be the soak's file, the sector shown must be the one on
// disk, and the file must equal a model that changes only where a write was
// confirmed (the "WRITE the Sector" window answered Y, or F4 in edit mode
// once customisation has switched the question off) or an undo was (the
// "UNDO a Write" window of Ctrl-U answered Y). The model keeps the writes
// not undone, across the soak's runs as the journal does: each undo must
// offer the newest of them and put back the bytes it overwrote, and Ctrl-U
// must offer none when none is left.
//
// Keys: VANTOR_SOAK_KEYS (default 1,000,000; 250,000 in a sanitizer build),
// seed: VANTOR_SOAK_SEED (default 1). A longer run by hand, for example:
//   VANTOR_SOAK_KEYS=20000000 VANTOR_SOAK_SEED=7 build/vantor_tests --gtest_filter='Soak.*'
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "custom/program_file.h"
#include "custom_fixture.h"
#include "harness.h"
#include "platform/pc/backend.h"
#include "platform/terminal/backends.h"
#include "shell/command_loop.h"
#include "shell/start_up.h"
#include "target/sector_access.h"
#include "ui/screen_writer.h"

#if defined(__SANITIZE_ADDRESS__)
#define SOAK_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SOAK_SANITIZED 1
#endif
#endif

namespace {

namespace fs = std::filesystem;

#ifdef SOAK_SANITIZED
constexpr uint64_t DefaultKeys = 250000;
#else
constexpr uint64_t DefaultKeys = 1000000;
#endif

uint64_t EnvNumber(const char* name, uint64_t fallback) {
    const char* text = std::getenv(name);
    if (!text || !*text) return fallback;
    return std::strtoull(text, nullptr, 10);
}

// splitmix64: small, fast and the same on every machine.
struct Random {
    uint64_t Seed;
    uint64_t Next() {
        uint64_t z = (Seed += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    unsigned Below(unsigned n) { return static_cast<unsigned>(Next() % n); }
    bool Percent(unsigned p) { return Below(100) < p; }
};

struct WeightedKey {
    KeyCode Key;
    unsigned Weight;
};

// Every read-mode key, the edit keys among them; hex digits and letters
// (answers, record and search entries, names), Y and N, Enter, the line
// editor's keys, and a few keys that no command takes. No "/" or ".":
// names typed at random stay inside the soak's directory and never name
// its dotted files.
std::vector<WeightedKey> KeySet() {
    std::vector<WeightedKey> keys;
    for (KeyCode k :
         {KeyF1,    KeyF2,       KeyF3,        KeyF4,      KeyF5,      KeyF6,    KeyF7,
          KeyF8,    KeyF9,       KeyF10,       KeyHome,    KeyEnd,     KeyPgUp,  KeyUp,
          KeyLeft,  KeyShiftTab, KeyPgDn,      KeyDown,    KeyRight,   KeyTab,   KeyIns,
          KeyDel,   KeyShiftF2,  KeyShiftF4,   KeyShiftF7, KeyShiftF8, KeyCtrlP, KeyCtrlR,
          KeyCtrlZ, KeyEsc,      KeyCtrlBreak, KeyCtrlC,   KeyCtrlU})
        keys.push_back({k, 3});
    for (char c = '0'; c <= '9'; ++c)
        keys.push_back({KeyCode(c), 2});
    for (char c = 'A'; c <= 'Z'; ++c) {
        unsigned weight = c <= 'F' ? 2 : 1;
        keys.push_back({KeyCode(c), weight});
        keys.push_back({KeyCode(c - 'A' + 'a'), weight});
    }
    for (char c : {'Y', 'y', 'N', 'n'})
        keys.push_back({KeyCode(c), 3});
    keys.push_back({KeyEnter, 8});
    keys.push_back({KeyBackspace, 2});
    keys.push_back({KeyCtrlE, 1});
    keys.push_back({KeyCode(' '), 2});
    keys.push_back({KeyCode('-'), 1});
    keys.push_back({KeyShiftF1, 1});
    keys.push_back({KeyCtrlA, 1});
    keys.push_back({KeyCtrlL, 1});
    return keys;
}

bool RowHas(int row, const std::string& text) {
    return RowText(row).find(text) != std::string::npos;
}

bool CursorAt(int row, int column) {
    int r = 0, c = 0;
    GetCursorPos(r, c);
    return CursorVisible() && r == row && c == column;
}

// The windows whose answer the soak must know.
bool WriteQuestionShown() {
    return RowHas(10, "WRITE the Sector") && RowHas(14, "make these changes to sector") &&
           CursorAt(18, 41);
}
bool UndoQuestionShown() {
    return RowHas(10, "UNDO a Write") && RowHas(12, "UNDO the write to") && CursorAt(18, 41);
}
// The sector that the undo question names, in the base numbers are shown.
int64_t UndoQuestionSector(bool hexValues) {
    std::string row = TextAt(13, 26, 30);
    return std::strtoll(row.c_str() + 7, nullptr, hexValues ? 16 : 10);
}
bool NoRecordQuestionShown() {
    return RowHas(12, "No undo record could be saved.");
}
bool QuitQuestionShown() {
    return RowHas(10, "Interruption!") && RowHas(14, "Quit Vantor?") && CursorAt(14, 37);
}
bool TargetPromptShown() {
    return RowHas(9, "Enter file/disk");
}
bool LineEditorShown() {
    return RowHas(22, "Editing Keys");
}
// Edit mode waits for a key with no window of its own open.
bool EditModeWaiting(const Program& p) {
    return OpenWindowCount(p.Windows) == 0 && TextAt(2, 64, 6) == " Edit ";
}

struct SoakStop {};

struct Soak {
    std::string Dir;
    const std::string Target = "target.bin";
    std::string Printer;
    std::string Model; // what the target must hold
    // The confirmed writes not undone, oldest first: the sector and the
    // bytes it held before.
    struct Written {
        int64_t Sector;
        std::string Before;
    };
    std::vector<Written> Writes;
    bool UndoExpected = false, UndoAsked = false;
    Random Rng{1};
    uint64_t InitialSeed = 1;
    std::vector<WeightedKey> Keys = KeySet();
    unsigned TotalWeight = 0;
    uint64_t Limit = 0;
    int CheckFd = -1;
    std::vector<char> FileBytes;
    // Customisation saves into this stand-in, never the test binary.
    std::string ProgramFile;
    // The program of the current run: a new value for each.
    Program P;

    // Counters for the summary.
    uint64_t Sent = 0, ReadModeKeys = 0, ConfirmedWrites = 0, WritesWithoutQuestion = 0, Runs = 0,
             ConfirmedUndos = 0;
    std::deque<KeyCode> Recent;
    std::deque<KeyCode> Forced; // keys typed as a whole (names, answers)
    bool InReadLoop = false;
    bool Failed = false;
    uint64_t NextPrinterTruncation = 20000;

    void Fail(const std::string& what) {
        std::ostringstream report;
        report << what << "\n  seed " << InitialSeed << ", after " << Sent << " keys (run " << Runs
               << "); last keys:";
        for (KeyCode k : Recent)
            report << ' ' << k;
        report << "\n  screen:\n";
        for (int row = 1; row <= 25; ++row) {
            std::string text = RowText(row);
            for (char& c : text)
                if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126)
                    c = '.';
            report << "  |" << text << "|\n";
        }
        ADD_FAILURE() << report.str();
        Failed = true;
        throw SoakStop{};
    }

    KeyCode RandomKey() {
        unsigned pick = Rng.Below(TotalWeight);
        for (const WeightedKey& k : Keys) {
            if (pick < k.Weight) return k.Key;
            pick -= k.Weight;
        }
        return KeyEnter;
    }

    void Type(const std::string& text, KeyCode after = KeyEnter) {
        for (char c : text)
            Forced.push_back(static_cast<uint8_t>(c));
        Forced.push_back(after);
    }

    // The key for the program waiting inside a command (not in read mode).
    KeyCode InnerKey() {
        if (!Forced.empty()) {
            KeyCode k = Forced.front();
            Forced.pop_front();
            return k;
        }
        if (QuitQuestionShown()) return Rng.Percent(95) ? KeyCode('n') : RandomKey();
        if (WriteQuestionShown() || UndoQuestionShown()) {
            if (Rng.Percent(50)) return Rng.Percent(50) ? KeyCode('y') : KeyCode('Y');
            return RandomKey();
        }
        if (TargetPromptShown()) {
            // Only names that are the target or name nothing: Enter on an
            // empty field would open the directory browser, which reaches
            // every file of the machine.
            unsigned plan = Rng.Below(100);
            if (plan < 8) return KeyEsc; // ends the program: a new run
            if (plan < 25) {
                Type("nofile.x");
            } else {
                Type(Target);
            }
            return InnerKey();
        }
        if (LineEditorShown() && Rng.Percent(3)) {
            // Whole entries now and then: the target as recovery file (it
            // must be refused), numbers at the edges of what fits.
            static const char* const phrases[] = {
                "target.bin",       "0",     "FFFF", "-1", "99999999999999999999",
                "7FFFFFFFFFFFFFFF", "1A 2B", "  ",   "12",
            };
            Type(phrases[Rng.Below(sizeof phrases / sizeof phrases[0])]);
            return InnerKey();
        }
        return RandomKey();
    }

    void Push(KeyCode key) {
        ++Sent;
        Recent.push_back(key);
        if (Recent.size() > 40) Recent.pop_front();
        KeyQueuePushCode(key);
    }

    // What a confirmed write of the current sector puts into the file.
    void ModelWrite() {
        ++ConfirmedWrites;
        int length = FileSectorLength(P.Target, P.View.CurrentSector);
        if (P.Target.TargetReadOnly || length <= 0) return;
        uint64_t offset = static_cast<uint64_t>(P.View.CurrentSector) * SectorSize;
        if (offset + static_cast<uint64_t>(length) > Model.size())
            Fail("a confirmed write of sector " + std::to_string(P.View.CurrentSector) +
                 " lies past the end of the target");
        Writes.push_back({P.View.CurrentSector, Model.substr(offset, static_cast<size_t>(length))});
        std::memcpy(Model.data() + offset, P.View.SectorBuffer, static_cast<size_t>(length));
    }

    // What a confirmed undo puts back: the bytes before the newest write.
    void ModelUndo() {
        ++ConfirmedUndos;
        const Written& last = Writes.back();
        std::memcpy(Model.data() + static_cast<size_t>(last.Sector) * SectorSize,
                    last.Before.data(), last.Before.size());
        Writes.pop_back();
    }

    // The undo question came: it must name the newest write not undone.
    void CheckUndoQuestion() {
        if (UndoAsked) return;
        UndoAsked = true;
        if (!UndoExpected) Fail("Ctrl-U offered an undo with every write undone");
        if (UndoQuestionSector(P.Settings.HexValues) != Writes.back().Sector)
            Fail("Ctrl-U offered sector " +
                 std::to_string(UndoQuestionSector(P.Settings.HexValues)) +
                 ", the newest write not undone is to sector " +
                 std::to_string(Writes.back().Sector));
    }

    void CheckFile() {
        FileBytes.resize(Model.size() + 1);
        ssize_t n = pread(CheckFd, FileBytes.data(), FileBytes.size(), 0);
        if (n != static_cast<ssize_t>(Model.size()))
            Fail("the target's size changed: " + std::to_string(n) + " bytes");
        if (std::memcmp(FileBytes.data(), Model.data(), Model.size()) != 0) {
            size_t at = 0;
            while (FileBytes[at] == Model[at])
                ++at;
            Fail("the target changed without a confirmed write, first at byte " +
                 std::to_string(at));
        }
    }

    void CheckReadMode() {
        if (OpenWindowCount(P.Windows) != 0)
            Fail("read mode with " + std::to_string(OpenWindowCount(P.Windows)) + " windows open");
        if (P.Target.TargetName != Target || P.Target.TargetIsDisk)
            Fail("the target became \"" + P.Target.TargetName + "\"");
        CheckFile();
        if (P.View.ShownSector != P.View.CurrentSector)
            Fail("the status line shows sector " + std::to_string(P.View.ShownSector) +
                 ", the buffer holds " + std::to_string(P.View.CurrentSector));
        int64_t sector = P.View.CurrentSector;
        if (sector >= 0 && sector <= P.Target.LastSector) {
            size_t offset = static_cast<size_t>(sector) * SectorSize;
            size_t length =
                std::min<size_t>(static_cast<size_t>(P.View.SectorLength), Model.size() - offset);
            if (std::memcmp(P.View.SectorBuffer, Model.data() + offset, length) != 0)
                Fail("read mode shows sector " + std::to_string(sector) +
                     " other than the target holds it");
        }
    }

    // The read-mode loop of the program (CommandLoop's body: read a key, run
    // its command), here so that each read-mode key is known as one.
    void ReadLoop() {
        for (;;) {
            CheckReadMode();
            if (Sent >= Limit) throw SoakStop{};
            ++ReadModeKeys;
            // Whatever was left of a typed entry is not typed elsewhere.
            Forced.clear();
            KeyCode key = RandomKey();
            Push(key);
            UndoExpected = !Writes.empty();
            UndoAsked = false;
            Outcome outcome = RunReadCommand(P, ReadKeyCode());
            if (key == KeyCtrlU && UndoExpected && !UndoAsked)
                Fail("Ctrl-U offered no undo of the write to sector " +
                     std::to_string(Writes.back().Sector));
            // The program ends as start-up ends it after the loop.
            if (outcome.Ends) ExitProgram(P, outcome.ExitStatus);
            // The printed pages are not kept: the file stays small.
            if (Sent >= NextPrinterTruncation) {
                truncate(Printer.c_str(), 0);
                NextPrinterTruncation = Sent + 20000;
            }
        }
    }

    void Idle() {
        if (!InReadLoop) {
            // The program's first wait for a key is read mode's.
            if (TextAt(2, 64, 5) != " Read") Fail("the program did not start in read mode");
            InReadLoop = true;
            ReadLoop();
            return;
        }
        // Nothing may reach the target inside a command either.
        CheckFile();
        if (Sent >= Limit + 1000000) Fail("no way back to read mode");
        bool editWaiting = EditModeWaiting(P);
        // The journal is always there to be written.
        if (NoRecordQuestionShown()) Fail("no undo record could be saved");
        bool undoAsked = UndoQuestionShown();
        if (undoAsked) CheckUndoQuestion();
        KeyCode key = InnerKey();
        if ((key == 'y' || key == 'Y') && WriteQuestionShown()) ModelWrite();
        if ((key == 'y' || key == 'Y') && undoAsked) ModelUndo();
        if (key == KeyF4 && editWaiting && P.Settings.NoConfirm) {
            ++WritesWithoutQuestion;
            ModelWrite();
        }
        Push(key);
    }

    void Run() {
        for (const WeightedKey& k : Keys)
            TotalWeight += k.Weight;
        while (!Failed && Sent < Limit) {
            ++Runs;
            InReadLoop = false;
            Forced.clear();
            P = Program();
            SetProgramFileForTest(P, ProgramFile);
            FreshPlatform();
            SetIdleHook([this] { Idle(); });
            SetParameters({Target});
            try {
                RunResult result = RunSteps(P, StartProgram);
                if (!result.Ended) Fail("the program stopped without ending");
                CheckFile();
            } catch (const SoakStop&) {
            }
            SetIdleHook(nullptr);
        }
    }
};

TEST(Soak, RandomKeysChangeTheTargetOnlyThroughConfirmedWrites) {
    Soak soak;
    soak.Limit = EnvNumber("VANTOR_SOAK_KEYS", DefaultKeys);
    soak.Rng.Seed = soak.InitialSeed = EnvNumber("VANTOR_SOAK_SEED", 1);
    const uint64_t seed = soak.InitialSeed;
    soak.Dir = TempDir();
    std::string startDir = fs::current_path();
    ASSERT_EQ(chdir(soak.Dir.c_str()), 0);

    // Twelve whole sectors and a short last one.
    soak.Model = PatternBytes(12 * SectorSize + 300, 11);
    WriteFileBytes(soak.Target, soak.Model);
    soak.CheckFd = open(soak.Target.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(soak.CheckFd, 0);
    // Customisation saves into a stand-in, never the test binary; printing
    // goes to a file here; recovery files are created here by their names.
    WriteFileBytes("prog.exe", RecordFileBytes(BuiltInSettings()));
    soak.ProgramFile = soak.Dir + "/prog.exe";
    soak.Printer = soak.Dir + "/printer.txt";
    setenv("VANTOR_LPT1", soak.Printer.c_str(), 1);
    // The runs' journal, away from the files the program makes here.
    SavedVariable stateHome("XDG_STATE_HOME");
    setenv("XDG_STATE_HOME", (TempDir() + "/state").c_str(), 1);

    auto started = std::chrono::steady_clock::now();
    soak.Run();
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    // Every file the program made here holds whole records only.
    for (const auto& entry : fs::directory_iterator(soak.Dir)) {
        std::string name = entry.path().filename();
        if (name == soak.Target || name == "prog.exe" || name == "printer.txt") continue;
        if (entry.is_regular_file()) {
            EXPECT_EQ(entry.file_size() % SectorSize, 0u) << "recovery file " << name;
        }
    }
    close(soak.CheckFd);
    unsetenv("VANTOR_LPT1");
    stateHome.Restore();
    ASSERT_EQ(chdir(startDir.c_str()), 0);

    std::printf("soak: seed %llu, %llu keys (%llu in read mode) in %.1f s, %.0f keys/s, %llu runs, "
                "%llu confirmed writes (%llu without the question), %llu confirmed undos\n",
                static_cast<unsigned long long>(seed), static_cast<unsigned long long>(soak.Sent),
                static_cast<unsigned long long>(soak.ReadModeKeys), seconds,
                static_cast<double>(soak.Sent) / seconds,
                static_cast<unsigned long long>(soak.Runs),
                static_cast<unsigned long long>(soak.ConfirmedWrites),
                static_cast<unsigned long long>(soak.WritesWithoutQuestion),
                static_cast<unsigned long long>(soak.ConfirmedUndos));
    EXPECT_GE(soak.Sent, soak.Limit);
    EXPECT_GT(soak.ConfirmedWrites, 0u);
    EXPECT_GT(soak.ConfirmedUndos, 0u);
}

} // namespace
