// Disks for the layout tests and the library's tools as their oracle.
#include "layout_images.h"

#include <cstdlib>
#include <functional>
#include <sstream>

#include "harness.h"
#include "process.h"
#include "tmux_session.h"

namespace {

// The tools live in /usr/sbin on Debian, which a user's PATH may lack.
const std::string Path = "PATH=\"$PATH:/usr/sbin:/sbin\" MTOOLS_SKIP_CHECK=1 MTOOLSRC=/dev/null ";

// Goes through RunQuietly so that the search uses the same widened PATH as the later commands.
bool HaveTool(const std::string& tool) {
    return RunQuietly("command -v " + tool);
}

// Gives the first tool that is missing as a reason to skip, or an empty string if all are there.
std::string MissingOf(const std::vector<std::string>& tools) {
    for (const std::string& tool : tools)
        if (!HaveTool(tool)) return tool + " is not installed";
    return std::string();
}

std::string ImagePath(const std::string& name) {
    // The directory is asked for once, so the images and the files copied into them share it for
    // the whole run. A name used twice is the same file.
    static const std::string dir = TempDir();
    return dir + "/" + name;
}

std::string Q(const std::string& word) {
    return ShellQuoted(word);
}

// Makes the image once; a tool that is missing, or a step that fails,
// leaves it unmade with the reason.
MadeImage Make(const std::string& name, const std::vector<std::string>& tools,
               const std::function<bool(const std::string&)>& steps) {
    MadeImage image;
    // Either Missing or Path ends up filled, and callers test Missing first. The tools are checked
    // before the steps run, so that a missing one is named and not reported as a failed step.
    image.Missing = MissingOf(tools);
    if (!image.Missing.empty()) return image;
    std::string path = ImagePath(name);
    if (!steps(path)) {
        image.Missing = "making " + name + " failed";
        return image;
    }
    image.Path = path;
    return image;
}

// A file of n pattern bytes in the image directory, for copying in.
std::string Content(const std::string& name, size_t n, int seed) {
    // Each call writes the file anew. MakeFat12 runs for two images and gives the same names,
    // sizes and seeds both times, so both get the same files.
    std::string path = ImagePath(name);
    WriteFileBytes(path, PatternBytes(n, seed));
    return path;
}

// mkfs.fat -C creates the file itself and refuses one that exists, hence the rm first. The options
// go in unquoted because they are several words; the size is in KiB.
bool MakeFat(const std::string& path, const std::string& options, uint64_t kib) {
    return RunQuietly("rm -f " + Q(path) + " && mkfs.fat -C " + options + " " + Q(path) + " " +
                      std::to_string(kib));
}

// To mtools "::" is the drive that -i ties to the image, so as is a path inside it.
bool Mcopy(const std::string& image, const std::string& file, const std::string& as) {
    return RunQuietly("mcopy -i " + Q(image) + " " + Q(file) + " " + Q("::" + as));
}

bool MakeFat12(const std::string& path, const std::string& label, uint64_t kib) {
    // This becomes /a.txt and is deleted as the last step. Deleted sooner, it would leave its
    // cluster and directory entry free for the copies that follow.
    const std::string three = Content("three.txt", 3, 1);
    const std::string small = Content("small.bin", 5000, 2);
    const std::string piece = Content("piece.bin", 1500, 3);
    // Four times the size of piece.bin, so it cannot fit into the gap that x2 leaves and has to be
    // split.
    const std::string large = Content("large.bin", 6000, 4);
    // x2's clusters are freed between x1 and x3: frag.bin fills them first
    // and goes on after x3, in two fragments.
    return MakeFat(path, "-F 12 -n " + label, kib) && Mcopy(path, three, "/a.txt") &&
           Mcopy(path, small, "/b.bin") && RunQuietly("mmd -i " + Q(path) + " ::/DIR") &&
           Mcopy(path, small, "/DIR/C.BIN") && Mcopy(path, piece, "/x1") &&
           Mcopy(path, piece, "/x2") && Mcopy(path, piece, "/x3") &&
           RunQuietly("mdel -i " + Q(path) + " ::/x2") && Mcopy(path, large, "/frag.bin") &&
           RunQuietly("mdel -i " + Q(path) + " ::/a.txt");
}

bool MakeExt4(const std::string& path, const std::string& label, const std::string& size) {
    // The tree is built in an ordinary directory first, and mkfs.ext4 -d copies it in while making
    // the file system, so nothing needs to be mounted. Removing the old directory keeps files of
    // an earlier run out of the image.
    std::string dir = path + ".files";
    WriteFileBytes(ImagePath("small.txt"), "a few bytes\n");
    // Blocks of 1024 bytes are part of the contract: the tests turn a block into its sector by
    // doubling it.
    bool made =
        RunQuietly("rm -rf " + Q(dir) + " && mkdir -p " + Q(dir + "/sub/deep") + " && cp " +
                   Q(ImagePath("small.txt")) + " " + Q(dir + "/small.txt") + " && cp " +
                   Q(Content("big.bin", 200000, 5)) + " " + Q(dir + "/sub/big.bin") + " && cp " +
                   Q(Content("doomed.bin", 3000, 6)) + " " + Q(dir + "/sub/doomed.bin") +
                   " && cp " + Q(Content("x.bin", 700, 7)) + " " + Q(dir + "/sub/deep/x") +
                   " && ln -s small.txt " + Q(dir + "/link")) &&
        RunQuietly("rm -f " + Q(path) + " && mkfs.ext4 -q -F -b 1024 -L " + label + " -d " +
                   Q(dir) + " " + Q(path) + " " + size);
    return made;
}

// The table stands inside single quotes and is printf's format, so it must hold no single quote
// and no percent sign. The backslash and n in it reach printf as they are, and printf makes them
// line ends. truncate sets the disk's size before sfdisk writes to it.
bool Sfdisk(const std::string& path, uint64_t bytes, const std::string& table) {
    return RunQuietly("rm -f " + Q(path) + " && truncate -s " + std::to_string(bytes) + " " +
                      Q(path) + " && printf '" + table + "' | sfdisk -q " + Q(path));
}

// Without conv=notrunc dd would cut the disk off behind the copied image. With bs=512 the seek
// counts sectors. The image must fit its partition, as 4096 KiB does in 8192 sectors.
bool PutAt(const std::string& disk, const std::string& image, uint64_t sector) {
    return RunQuietly("dd if=" + Q(image) + " of=" + Q(disk) +
                      " bs=512 conv=notrunc status=none seek=" + std::to_string(sector));
}

std::string Tool(const std::string& tool, const std::string& image, uint64_t offset,
                 const std::string& rest = "") {
    // The offset is the first sector of the file system; 0 leaves -o out, for an image without
    // partitions or a look at the whole disk. Error messages are dropped so that they do not mix
    // with the lines to be parsed.
    std::string command = Path + tool;
    if (offset != 0) command += " -o " + std::to_string(offset);
    return CommandOutput(command + " " + Q(image) + " " + rest + " 2>/dev/null");
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string Trimmed(const std::string& text) {
    // Stars count as leading blanks because fsstat marks its layout lines with them: "** FAT 0: 1
    // - 9" becomes "FAT 0: 1 - 9".
    size_t first = text.find_first_not_of(" \t*");
    if (first == std::string::npos) return std::string();
    size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// True if the line has at least one word and all of its words are numbers. On false, numbers may
// already hold the first few, as with "12 13 x", so the caller must not use it then.
bool OnlyNumbers(const std::string& line, std::vector<uint64_t>& numbers) {
    std::istringstream in(line);
    std::string word;
    bool any = false;
    while (in >> word) {
        if (word.find_first_not_of("0123456789") != std::string::npos) return false;
        numbers.push_back(std::stoull(word));
        any = true;
    }
    return any;
}

// istat's block lists: those after "Sectors:", "Direct Blocks:",
// "Indirect Blocks:" and an attribute that lies in blocks; with content
// only, the first list of the file's content.
std::vector<uint64_t> IstatBlocks(const std::string& image, uint64_t offset, uint64_t number,
                                  bool contentOnly) {
    std::vector<uint64_t> blocks;
    // inList says whether lines of numbers are being collected now; taken says that the content's
    // list has been met, so that a later one is not added to it.
    bool inList = false, taken = false;
    for (const std::string& line : Lines(Tool("istat", image, offset, std::to_string(number)))) {
        std::string text = Trimmed(line);
        // NTFS gives one such line for each attribute, and block numbers follow it just for a
        // non-resident one. For content alone, the unnamed $DATA or a directory's $I30 index
        // counts; named streams are left out.
        if (text.rfind("Type:", 0) == 0) {
            bool content = text.find("$DATA (128-") != std::string::npos ||
                           text.find("$INDEX_ALLOCATION") != std::string::npos;
            bool blocksFollow = text.find("Non-Resident") != std::string::npos;
            if (contentOnly) {
                inList = !taken && blocksFollow && content &&
                         (text.find("Name: N/A") != std::string::npos ||
                          text.find("Name: $I30") != std::string::npos);
                taken = taken || inList;
            } else {
                inList = blocksFollow;
            }
            continue;
        }
        // FAT heads its list with "Sectors:", ext with "Direct Blocks:".
        if (text == "Sectors:" || text == "Direct Blocks:") {
            inList = !(contentOnly && taken);
            taken = true;
            continue;
        }
        // These blocks hold the map of where the file lies: they belong to it but carry none of
        // its data, so a request for content leaves them out.
        if (text == "Indirect Blocks:" || text.rfind("Extent", 0) == 0) {
            inList = !contentOnly;
            continue;
        }
        // New for each line, so numbers from a line that turns out to hold other words do not get
        // into the result.
        std::vector<uint64_t> numbers;
        if (inList && OnlyNumbers(text, numbers)) {
            blocks.insert(blocks.end(), numbers.begin(), numbers.end());
        } else if (!text.empty() && text.find_first_not_of("0123456789 ") != std::string::npos) {
            inList = false;
        }
    }
    // The order is istat's, with zeros for holes kept, so the place in the list tells the place in
    // the file: entry 2 is the third block.
    return blocks;
}

} // namespace

bool RunQuietly(const std::string& command) {
    // The whole command is quoted into one word for an inner shell. The settings in front of it
    // then hold for each part of a chain or pipe, and the redirection silences them all; without
    // it they would reach the first command alone.
    return std::system((Path + "sh -c " + ShellQuoted(command) + " >/dev/null 2>&1").c_str()) == 0;
}

const MadeImage& Fat12Image() {
    // A function-local static is made on the first call and kept, a failure included, so that
    // later tests share the image or skip for the same reason. The other images work alike.
    static const MadeImage image =
        Make("fat12.img", {"mkfs.fat", "mcopy", "mmd", "mdel"},
             [](const std::string& path) { return MakeFat12(path, "FLOPPY", 1440); });
    return image;
}

const MadeImage& Fat32Image() {
    static const MadeImage image =
        Make("fat32.img", {"mkfs.fat", "mcopy", "mmd"}, [](const std::string& path) {
            // FAT32 needs at least 65,525 clusters. 34000 KiB are 68,000 sectors of one cluster
            // each, and with some 1,100 taken off for two FATs and the reserved sectors there are
            // still enough.
            return MakeFat(path, "-F 32 -s 1 -n BIGFAT", 34000) &&
                   RunQuietly("mmd -i " + Q(path) + " ::/deep ::/deep/er") &&
                   Mcopy(path, Content("f32.bin", 70000, 8), "/deep/er/file.bin") &&
                   Mcopy(path, Content("f32b.bin", 100, 9), "/short.txt");
        });
    return image;
}

const MadeImage& Ext4Image() {
    static const MadeImage image =
        Make("ext4.img", {"mkfs.ext4", "debugfs"}, [](const std::string& path) {
            // Three block groups of 8,192 blocks: superblock copies in
            // groups 0 and 1. debugfs deletes one file as a system would.
            return MakeExt4(path, "extlabel", "20M") &&
                   RunQuietly("debugfs -w -R 'rm /sub/doomed.bin' " + Q(path));
        });
    return image;
}

const MadeImage& NtfsImage() {
    static const MadeImage image =
        Make("ntfs.img", {"mkntfs", "ntfscp"}, [](const std::string& path) {
            // Five bytes fit inside the file's MFT record, so this file has no clusters of its
            // own, while the 9000 bytes of n.bin do need some.
            WriteFileBytes(ImagePath("tiny.txt"), "tiny\n");
            return RunQuietly("rm -f " + Q(path) + " && truncate -s 4M " + Q(path) +
                              " && mkntfs -F -Q -q -L NTVOL " + Q(path)) &&
                   RunQuietly("ntfscp -q " + Q(path) + " " + Q(Content("n.bin", 9000, 10)) +
                              " n.bin") &&
                   RunQuietly("ntfscp -q " + Q(path) + " " + Q(ImagePath("tiny.txt")) +
                              " tiny.txt");
        });
    return image;
}

const MadeImage& ExFatImage() {
    static const MadeImage image = Make("exfat.img", {"mkfs.exfat"}, [](const std::string& path) {
        // No file is copied in, so the volume holds its label and the structures that mkfs makes.
        return RunQuietly("rm -f " + Q(path) + " && truncate -s 8M " + Q(path) +
                          " && mkfs.exfat -L EXVOL " + Q(path));
    });
    return image;
}

const MadeImage& MbrImage() {
    static const MadeImage image =
        Make("mbr.img", {"sfdisk", "mkfs.fat", "mcopy", "mkfs.ext4"}, [](const std::string& path) {
            std::string fat = path + ".p1", ext = path + ".p2";
            // The disk has 20,480 sectors. Partition 1 takes 2048 to 10239 and partition 2 takes
            // 12288 to 18431, which leaves unallocated space before, between and after them.
            return Sfdisk(path, 10u << 20,
                          "label: dos\\nstart=2048, size=8192, type=6\\n"
                          "start=12288, size=6144, type=83\\n") &&
                   MakeFat(fat, "-F 16 -s 1 -n PARTONE", 4096) &&
                   Mcopy(fat, Content("p1.bin", 2000, 11), "/p1.bin") &&
                   MakeExt4(ext, "parttwo", "3M") && PutAt(path, fat, 2048) &&
                   PutAt(path, ext, 12288);
        });
    return image;
}

const MadeImage& GptImage() {
    static const MadeImage image =
        Make("gpt.img", {"sfdisk", "mkfs.fat", "mcopy", "mmd", "mdel", "mkfs.ext4"},
             [](const std::string& path) {
                 std::string fat = path + ".p1", ext = path + ".p2";
                 // Partition 1 covers sectors 2048 to 6143 and partition 2 covers 8192 to 16383,
                 // with a gap between them. The file systems of 2048 KiB and 4 MiB fill them
                 // exactly.
                 return Sfdisk(path, 10u << 20,
                               "label: gpt\\n"
                               "start=2048, size=4096, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7, "
                               "name=alpha\\n"
                               "start=8192, size=8192, type=0FC63DAF-8483-4772-8E79-3D69D8477DE4, "
                               "name=beta\\n") &&
                        MakeFat12(fat, "ALPHA", 2048) && MakeExt4(ext, "beta", "4M") &&
                        PutAt(path, fat, 2048) && PutAt(path, ext, 8192);
             });
    return image;
}

const MadeImage& PlainImage() {
    // Needs no outside tool, so the list is empty and no tool can be missing.
    static const MadeImage image = Make("plain.img", {}, [](const std::string& path) {
        WriteFileBytes(path, PatternBytes(1u << 20, 12));
        return true;
    });
    return image;
}

std::vector<PartitionRow> ListPartitions(const std::string& image) {
    std::vector<PartitionRow> rows;
    for (const std::string& line : Lines(Tool("mmls", image, 0))) {
        // "002:  000:000   0000002048   0000006143   0000004096   Linux (0x83)"
        std::istringstream in(line);
        std::string index, slot, start, end, length;
        if (!(in >> index >> slot >> start >> end >> length)) continue;
        // The headings of mmls can have five words too, as "Units are in 512-byte sectors" does,
        // so a row is known by an index that ends in a colon and a start made of digits.
        if (index.size() < 2 || index.back() != ':' ||
            start.find_first_not_of("0123456789") != std::string::npos)
            continue;
        PartitionRow row;
        row.Slot = slot;
        row.Start = std::stoull(start);
        // The end is the last sector of the region, not the one after it.
        row.End = std::stoull(end);
        std::getline(in, row.Description);
        row.Description = Trimmed(row.Description);
        rows.push_back(row);
    }
    return rows;
}

std::string FileSystemStat(const std::string& image, uint64_t offset, const std::string& name) {
    for (const std::string& line : Lines(Tool("fsstat", image, offset))) {
        // The name has to stand at the very start and be followed by its colon, so a longer name
        // that begins alike does not match. The first match counts.
        if (line.rfind(name + ":", 0) == 0) return Trimmed(line.substr(name.size() + 1));
    }
    return std::string();
}

std::vector<std::pair<uint64_t, uint64_t>> LayoutRanges(const std::string& image, uint64_t offset,
                                                        const std::string& name) {
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    for (const std::string& line : Lines(Tool("fsstat", image, offset))) {
        // Layout lines stand under "Layout:" or after stars.
        if (line.empty() || (line[0] != '*' && line[0] != ' ')) continue;
        std::string text = Trimmed(line);
        if (text.rfind(name + ":", 0) != 0) continue;
        std::istringstream in(text.substr(name.size() + 1));
        uint64_t first = 0, last = 0;
        std::string dash;
        if (!(in >> first)) continue;
        // A line may give one number instead of a range, which then is both first and last. A
        // failed read leaves 0 in last, so its value counts only if the read went well.
        last = (in >> dash >> last) ? last : first;
        ranges.emplace_back(first, last);
    }
    return ranges;
}

std::vector<ListedName> ListNames(const std::string& image, uint64_t offset) {
    std::vector<ListedName> names;
    for (const std::string& line : Lines(Tool("fls", image, offset, "-r -p"))) {
        // "r/r * 4(realloc):\tname", "d/d 6:\tDIR", "r/r 64-128-2:\tb.bin"
        size_t tab = line.find('\t');
        if (tab == std::string::npos || line.size() < 4) continue;
        ListedName name;
        name.Path = line.substr(tab + 1);
        name.Directory = line[0] == 'd';
        name.Virtual = line[0] == 'v' || line[0] == 'V';
        // Skips the type, such as "r/r ", and stops at the tab. From "* 4(realloc):" come Deleted,
        // then Reused, then the number 4.
        std::string rest = line.substr(4, tab - 4);
        if (rest.rfind("* ", 0) == 0) {
            name.Deleted = true;
            rest = rest.substr(2);
        }
        name.Reused = rest.find("(realloc)") != std::string::npos;
        // The number ends at the first character that is no digit, so of NTFS's "64-128-2" just
        // the file number 64 is kept.
        size_t digits = rest.find_first_not_of("0123456789");
        if (digits == 0) continue;
        name.Number = std::stoull(rest.substr(0, digits));
        names.push_back(name);
    }
    return names;
}

std::vector<uint64_t> FileBlocks(const std::string& image, uint64_t offset, uint64_t number) {
    return IstatBlocks(image, offset, number, false);
}

std::vector<uint64_t> ContentBlocks(const std::string& image, uint64_t offset, uint64_t number) {
    return IstatBlocks(image, offset, number, true);
}

// The two answers are told apart by how the line begins. If blkstat gives neither, the block
// counts as not allocated.
bool BlockAllocated(const std::string& image, uint64_t offset, uint64_t block) {
    for (const std::string& line : Lines(Tool("blkstat", image, offset, std::to_string(block)))) {
        if (line.rfind("Allocated", 0) == 0) return true;
        if (line.rfind("Not Allocated", 0) == 0) return false;
    }
    return false;
}

std::map<uint64_t, std::set<uint64_t>> BlockOwners(const std::string& image, uint64_t offset,
                                                   const std::vector<uint64_t>& extra) {
    // A set, because a file with several names has one number and should be read once.
    std::set<uint64_t> numbers;
    // The root directory, which no directory names: fsstat's "Root
    // Directory: N" with a number, not a range of sectors.
    for (const std::string& line : Lines(Tool("fsstat", image, offset))) {
        std::string text = Trimmed(line);
        // The check for a dash matters on FAT, where a range of sectors stands under the same
        // heading. 16 is the length of the heading with its blank.
        if (text.rfind("Root Directory: ", 0) == 0 && text.find('-') == std::string::npos)
            numbers.insert(std::stoull(text.substr(16)));
    }
    for (const ListedName& name : ListNames(image, offset)) {
        // A reused number now belongs to another file, so the old name must not claim its blocks;
        // virtual entries are left out as well.
        if (!name.Virtual && !name.Reused) numbers.insert(name.Number);
    }
    std::map<uint64_t, std::set<uint64_t>> owners;
    // For these numbers just the content counts, without the blocks that map it. A block can end
    // up with several owners, hence the sets.
    for (uint64_t number : extra) {
        for (uint64_t block : ContentBlocks(image, offset, number))
            if (block != 0) owners[block].insert(number);
    }
    // 0 stands for a hole (sparse, or past the content).
    for (uint64_t number : numbers) {
        for (uint64_t block : FileBlocks(image, offset, number))
            if (block != 0) owners[block].insert(number);
    }
    return owners;
}
