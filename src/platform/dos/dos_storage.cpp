// Whether two files share storage, so that writing one can change the
// other. Each file is taken with what it is built on: a regular file is
// itself; a block device is itself, its whole disk when it is a partition,
// the devices it is made of (device mapper, RAID: its slaves) and, for a
// loop device, the file behind it, as the kernel's tree of block devices
// tells. Two files share storage when one is among what the other is built
// on, or when both rest on loop devices of one file.
//
// And whether a file may be written without writing under the system: a
// file or device is in use when it, or a device built on it, is mounted or
// is a swap area, or when a device built on it is held by another (device
// mapper, RAID). Built on a file or device are the loop devices whose file
// it is, and a block device's partitions and holders, each in turn with
// what is built on it. Writing a loop device writes its file, so the file
// and what is built on that count as well.
#include <dirent.h>
#include <fcntl.h>
#include <linux/loop.h>
#include <linux/major.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/dos_images.h"
#include "platform/dos/dos_internal.h"

namespace {

std::string DeviceTree = "/sys";

// A block device by its number, or any other file by its file system and
// inode.
struct Store {
    bool Device = false;
    dev_t Number = 0;
    ino_t Inode = 0;
    bool operator==(const Store&) const = default;
};

// A file and what it is built on, the file itself first; and the loop
// devices among them, each with the file behind it.
struct Layers {
    std::vector<Store> Stores;
    std::vector<std::pair<Store, Store>> Loops;
};

// More than any real stack of devices; a tree that runs in a circle ends
// here.
constexpr size_t MostStores = 64;

Store StoreOf(const struct stat& st) {
    if (S_ISBLK(st.st_mode)) return Store{true, st.st_rdev, 0};
    return Store{false, st.st_dev, st.st_ino};
}

bool Holds(const std::vector<Store>& stores, const Store& store) {
    return std::find(stores.begin(), stores.end(), store) != stores.end();
}

void Add(Layers& layers, const Store& store) {
    if (layers.Stores.size() < MostStores && !Holds(layers.Stores, store))
        layers.Stores.push_back(store);
}

bool Exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// The first line of a small file of the device tree; empty when there is
// none.
std::string ReadTreeLine(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return {};
    char buffer[PATH_MAX + 1];
    ssize_t n = 0;
    do {
        n = read(fd, buffer, sizeof buffer - 1);
    } while (n < 0 && errno == EINTR);
    close(fd);
    if (n <= 0) return {};
    std::string text(buffer, static_cast<size_t>(n));
    return text.substr(0, text.find('\n'));
}

// The device's directory in the tree, its links resolved; empty when the
// tree does not know it.
std::string DeviceDirectory(dev_t number) {
    std::string link = DeviceTree + "/dev/block/" + std::to_string(major(number)) + ":" +
                       std::to_string(minor(number));
    char* resolved = realpath(link.c_str(), nullptr);
    if (resolved == nullptr) return {};
    std::string dir = resolved;
    std::free(resolved);
    return dir;
}

// The device a directory of the tree stands for, from its "dev" file
// ("8:1").
bool DeviceOfDirectory(const std::string& dir, dev_t& number) {
    std::string text = ReadTreeLine(dir + "/dev");
    unsigned int high = 0, low = 0;
    char after = 0;
    if (std::sscanf(text.c_str(), "%u:%u%c", &high, &low, &after) != 2) return false;
    number = makedev(high, low);
    return true;
}

// The file behind an open loop device, from the kernel's own record of it,
// which holds when that file was deleted or renamed.
bool StatusBacking(int handle, Store& file) {
    struct loop_info64 info {};
    if (ioctl(handle, LOOP_GET_STATUS64, &info) != 0) return false;
    // A loop device can rest on a block device too (its number in
    // lo_rdevice).
    if (info.lo_rdevice != 0) {
        file = Store{true, static_cast<dev_t>(info.lo_rdevice), 0};
    } else {
        file = Store{false, static_cast<dev_t>(info.lo_device), static_cast<ino_t>(info.lo_inode)};
    }
    return true;
}

// The device nodes of the kernel's tree. A test's tree has none: its loop
// devices are known by the names of their files alone.
std::string DeviceNodes() {
    return DeviceTree == "/sys" ? "/dev" : "";
}

// The last part of a path of the tree: a device's name ("loop3").
std::string LastPart(const std::string& path) {
    return path.substr(path.find_last_of('/') + 1);
}

// A loop device of the tree, given its directory there: its number and the
// file behind it. The kernel's record of the file is read through the
// device's node where that can be opened here; else the file is the one
// of the name the tree gives, and a name that the tree marks as deleted
// finds nothing (another file may have it now).
bool TreeLoop(const std::string& dir, dev_t& number, Store& file) {
    std::string nodes = DeviceNodes();
    if (!nodes.empty()) {
        std::string node = nodes + "/" + LastPart(dir);
        int fd = open(node.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd >= 0) {
            struct stat st {};
            bool known = fstat(fd, &st) == 0 && S_ISBLK(st.st_mode) && StatusBacking(fd, file);
            close(fd);
            if (known) {
                number = st.st_rdev;
                return true;
            }
        }
    }
    std::string name = ReadTreeLine(dir + "/loop/backing_file");
    constexpr std::string_view Deleted = " (deleted)";
    if (name.empty() || (name.size() >= Deleted.size() &&
                         name.compare(name.size() - Deleted.size(), Deleted.size(), Deleted) == 0))
        return false;
    struct stat st {};
    if (stat(name.c_str(), &st) != 0 || !DeviceOfDirectory(dir, number)) return false;
    file = StoreOf(st);
    return true;
}

// The file behind a loop device: the kernel's own record of it where the
// device is open here, else as the tree finds it.
bool LoopBacking(const std::string& dir, int handle, Store& file) {
    if (handle >= 0 && StatusBacking(handle, file)) return true;
    dev_t number = 0;
    return !dir.empty() && Exists(dir + "/loop") && TreeLoop(dir, number, file);
}

// Adds what the store at index is built on. handle is its open file, or -1.
void AddFoundations(Layers& layers, size_t index, int handle) {
    Store store = layers.Stores[index];
    if (!store.Device) return;
    std::string dir = DeviceDirectory(store.Number);
    dev_t number = 0;
    if (!dir.empty()) {
        // A partition's directory stands inside its whole disk's.
        if (Exists(dir + "/partition") &&
            DeviceOfDirectory(dir.substr(0, dir.find_last_of('/')), number))
            Add(layers, Store{true, number, 0});
        if (DIR* slaves = opendir((dir + "/slaves").c_str())) {
            while (struct dirent* entry = readdir(slaves)) {
                if (entry->d_name[0] == '.') continue;
                if (DeviceOfDirectory(dir + "/slaves/" + entry->d_name, number))
                    Add(layers, Store{true, number, 0});
            }
            closedir(slaves);
        }
    }
    Store file;
    if (LoopBacking(dir, major(store.Number) == LOOP_MAJOR ? handle : -1, file)) {
        Add(layers, file);
        layers.Loops.emplace_back(store, file);
    }
}

Layers LayersOf(const struct stat& st, int handle) {
    Layers layers;
    layers.Stores.push_back(StoreOf(st));
    for (size_t i = 0; i < layers.Stores.size(); ++i)
        AddFoundations(layers, i, i == 0 ? handle : -1);
    return layers;
}

// Two partitions of one disk, or two volumes of one group, lie side by
// side: only one being built on the other counts. Two loop devices of one
// file both see the whole of it.
bool Share(const Layers& a, const Layers& b) {
    if (Holds(a.Stores, b.Stores[0]) || Holds(b.Stores, a.Stores[0])) return true;
    for (const auto& [loopA, fileA] : a.Loops) {
        for (const auto& [loopB, fileB] : b.Loops) {
            if (fileA == fileB && !(loopA == loopB)) return true;
        }
    }
    return false;
}

// The system's use of files and devices.

std::string MountTable = "/proc/self/mountinfo";
std::string SwapTable = "/proc/swaps";

// More than any real table holds; what lies beyond is not read.
constexpr size_t LargestTable = 64u << 20;
// More devices built on one target than any real machine has: past them
// the target counts as in use, since what is beyond them was not seen.
constexpr size_t MostUsers = 1024;

// A table of the system, whole; empty when it cannot be read.
std::string ReadSystemTable(const std::string& path) {
    std::string text;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return text;
    char buffer[16384];
    while (text.size() < LargestTable) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return text;
}

// The fields of a line of a table, split at spaces and tabs.
std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t')
            ++i;
        if (i > start) fields.push_back(line.substr(start, i - start));
    }
    return fields;
}

// Calls take with each line of text.
template <typename Take> void EachLine(const std::string& text, Take take) {
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        take(std::string_view(text).substr(start, end - start));
        start = end + 1;
    }
}

bool IsOctal(char c) {
    return c >= '0' && c <= '7';
}

// A path as the tables give it, with a space, a tab, a line end or a
// backslash as a backslash and three octal digits.
std::string Unescaped(std::string_view field) {
    std::string text;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && IsOctal(field[i + 1]) &&
            IsOctal(field[i + 2]) && IsOctal(field[i + 3])) {
            text += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                      (field[i + 3] - '0'));
            i += 3;
        } else {
            text += field[i];
        }
    }
    return text;
}

// A device number as the tables write it ("7:3").
bool ParseDeviceNumber(std::string_view text, dev_t& number) {
    unsigned int high = 0, low = 0;
    char after = 0;
    std::string field(text);
    if (std::sscanf(field.c_str(), "%u:%u%c", &high, &low, &after) != 2) return false;
    number = makedev(high, low);
    return true;
}

// A file system mounted from a device, and where.
struct Mount {
    dev_t Number = 0;
    std::string Point;
};

// The mounts of this program's view of the system. A file system that
// shows a number of its own instead of its device's (btrfs) is taken by
// the device its source names.
std::vector<Mount> ReadMounts() {
    std::vector<Mount> mounts;
    EachLine(ReadSystemTable(MountTable), [&](std::string_view line) {
        std::vector<std::string_view> f = Fields(line);
        Mount mount;
        if (f.size() < 5 || !ParseDeviceNumber(f[2], mount.Number)) return;
        mount.Point = Unescaped(f[4]);
        if (major(mount.Number) == 0) {
            size_t dash = 5;
            while (dash < f.size() && f[dash] != "-")
                ++dash;
            if (dash + 2 < f.size() && f[dash + 2].rfind("/dev/", 0) == 0) {
                struct stat st {};
                std::string source = Unescaped(f[dash + 2]);
                if (stat(source.c_str(), &st) == 0 && S_ISBLK(st.st_mode))
                    mount.Number = st.st_rdev;
            }
        }
        mounts.push_back(std::move(mount));
    });
    return mounts;
}

// The files and devices in use as swap areas. The first line of the table
// names its columns.
std::vector<Store> ReadSwaps() {
    std::vector<Store> swaps;
    bool first = true;
    EachLine(ReadSystemTable(SwapTable), [&](std::string_view line) {
        std::vector<std::string_view> f = Fields(line);
        if (std::exchange(first, false) || f.empty()) return;
        std::string name = Unescaped(f[0]);
        struct stat st {};
        if (stat(name.c_str(), &st) == 0) swaps.push_back(StoreOf(st));
    });
    return swaps;
}

// A loop device that has a file, and that file.
struct Loop {
    Store Device;
    std::string Name; // "/dev/loop3"
    Store File;
    std::string Directory; // in the tree
};

// Every loop device that has a file: the kernel names them loopN, and
// their tree directories hold loop/ while they have one.
std::vector<Loop> ReadLoops() {
    std::vector<Loop> loops;
    DIR* block = opendir((DeviceTree + "/block").c_str());
    if (block == nullptr) return loops;
    while (struct dirent* entry = readdir(block)) {
        if (std::string_view(entry->d_name).rfind("loop", 0) != 0) continue;
        Loop loop;
        loop.Directory = DeviceTree + "/block/" + entry->d_name;
        dev_t number = 0;
        if (!Exists(loop.Directory + "/loop") || !TreeLoop(loop.Directory, number, loop.File))
            continue;
        loop.Device = Store{true, number, 0};
        loop.Name = std::string("/dev/") + entry->d_name;
        loops.push_back(std::move(loop));
    }
    closedir(block);
    return loops;
}

// What the system uses, read once for a check.
struct SystemUse {
    std::vector<Mount> Mounts;
    std::vector<Store> Swaps;
    std::vector<Loop> Loops;
};

// A file or device on the way from the target to what uses it, with the
// name it is told by (empty for the target itself).
struct Place {
    Store Storage;
    std::string Name;
};

std::string Reason(const std::string& use, const Place& place) {
    return "in use: " + use + (place.Name.empty() ? "" : " through " + place.Name);
}

// The place's own use by the system: mounted, or a swap area; empty when
// neither.
std::string OwnUse(const SystemUse& use, const Place& place) {
    if (place.Storage.Device) {
        for (const Mount& mount : use.Mounts) {
            if (mount.Number == place.Storage.Number)
                return Reason("mounted at " + mount.Point, place);
        }
    }
    if (Holds(use.Swaps, place.Storage)) return Reason("used as swap", place);
    return {};
}

// Adds the devices listed in a folder of the tree: a device's holders, or
// its partitions (partitions true: the entries of its own directory that
// have its name before theirs and are partitions), in the order of their
// names.
void AddTreeDevices(const std::string& dir, const std::string& prefix, bool partitions,
                    std::vector<Place>& places) {
    DIR* listing = opendir(dir.c_str());
    if (listing == nullptr) return;
    std::vector<std::string> names;
    while (struct dirent* entry = readdir(listing)) {
        std::string name = entry->d_name;
        if (name[0] == '.' || name.rfind(prefix, 0) != 0) continue;
        if (partitions && !Exists(dir + "/" + name + "/partition")) continue;
        names.push_back(std::move(name));
    }
    closedir(listing);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        dev_t number = 0;
        if (DeviceOfDirectory(dir + "/" + name, number))
            places.push_back(Place{Store{true, number, 0}, "/dev/" + name});
    }
}

// The devices built directly on the place: the loop devices whose file it
// is and, for a block device, its partitions and its holders. heldBy tells
// of the first holder met.
void AddBuiltOn(const SystemUse& use, const Place& place, std::vector<Place>& built,
                std::string& heldBy) {
    for (const Loop& loop : use.Loops) {
        if (loop.File == place.Storage) built.push_back(Place{loop.Device, loop.Name});
    }
    if (!place.Storage.Device) return;
    std::string dir = DeviceDirectory(place.Storage.Number);
    if (dir.empty()) return;
    AddTreeDevices(dir, LastPart(dir), true, built);
    size_t before = built.size();
    AddTreeDevices(dir + "/holders", "", false, built);
    if (built.size() > before && heldBy.empty())
        heldBy = Reason("held by " + built[before].Name, place);
}

// The target, and the files and devices that writing it writes as well,
// where the system's use of them shows too: the file behind a loop device
// (and the file behind that, when it is a loop device too), and a
// partition's whole disk. The disk's other partitions lie beside the
// target: of the disk only its own use counts (Follow false).
struct Foundation {
    Place At;
    bool Follow = true;
};

// What writing the device writes as well, when anything. handle is the
// device open, or -1.
bool NextFoundation(const SystemUse& use, const Store& device, int handle, Foundation& next) {
    std::string dir = DeviceDirectory(device.Number);
    if (handle >= 0 && major(device.Number) == LOOP_MAJOR &&
        StatusBacking(handle, next.At.Storage)) {
        next.At.Name = dir.empty() ? "" : ReadTreeLine(dir + "/loop/backing_file");
        next.Follow = true;
        return true;
    }
    for (const Loop& loop : use.Loops) {
        if (loop.Device == device) {
            std::string name = ReadTreeLine(loop.Directory + "/loop/backing_file");
            next = Foundation{Place{loop.File, name}, true};
            return true;
        }
    }
    if (dir.empty() || !Exists(dir + "/partition")) return false;
    std::string diskDir = dir.substr(0, dir.find_last_of('/'));
    dev_t disk = 0;
    if (!DeviceOfDirectory(diskDir, disk)) return false;
    next = Foundation{Place{Store{true, disk, 0}, "/dev/" + LastPart(diskDir)}, false};
    return true;
}

std::vector<Foundation> FoundationsOf(const SystemUse& use, const Store& target, int handle) {
    std::vector<Foundation> chain{{Place{target, ""}, true}};
    while (chain.size() < MostStores && chain.back().At.Storage.Device) {
        Foundation next;
        if (!NextFoundation(use, chain.back().At.Storage, chain.size() == 1 ? handle : -1, next))
            break;
        bool seen = std::any_of(chain.begin(), chain.end(), [&](const Foundation& f) {
            return f.At.Storage == next.At.Storage;
        });
        if (seen) break; // a tree that runs in a circle
        chain.push_back(std::move(next));
    }
    return chain;
}

// Why writing the target would write under the system: the first use met,
// nearest first; a holder only when nothing built on the target is
// mounted or a swap area. Empty when nothing uses it.
std::string UseOf(const Store& target, int handle) {
    const SystemUse use{ReadMounts(), ReadSwaps(), ReadLoops()};
    std::vector<Foundation> chain = FoundationsOf(use, target, handle);
    std::vector<Store> seen;
    for (const Foundation& f : chain)
        seen.push_back(f.At.Storage);
    std::vector<Place> pending;
    std::string heldBy;
    auto follow = [&](const Place& place) {
        std::vector<Place> built;
        AddBuiltOn(use, place, built, heldBy);
        for (Place& b : built) {
            if (Holds(seen, b.Storage)) continue;
            seen.push_back(b.Storage);
            pending.push_back(std::move(b));
        }
    };
    for (const Foundation& f : chain) {
        std::string own = OwnUse(use, f.At);
        if (!own.empty()) return own;
        if (f.Follow) follow(f.At);
    }
    for (size_t i = 0; i < pending.size(); ++i) {
        if (i == MostUsers) return "in use: more devices are built on it than can be followed";
        Place place = pending[i]; // follow() may move the list
        std::string own = OwnUse(use, place);
        if (!own.empty()) return own;
        follow(place);
    }
    return heldBy;
}

} // namespace

bool HandlesShareStorage(int a, int b) {
    struct stat sa {
    }, sb{};
    if (fstat(a, &sa) != 0 || fstat(b, &sb) != 0) return false;
    return Share(LayersOf(sa, a), LayersOf(sb, b));
}

bool NameSharesStorage(const std::string& name, int handle) {
    struct stat sn {
    }, sh{};
    if (stat(name.c_str(), &sn) != 0 || fstat(handle, &sh) != 0) return false;
    return Share(LayersOf(sn, -1), LayersOf(sh, handle));
}

bool FileSharesStorageWith(const DosFile& file, int handle) {
    if (HandlesShareStorage(file.Handle, handle)) return true;
    // A container's disk lies in all of its files.
    std::shared_ptr<const DosImageDisk> image = DosImageOf(file);
    if (!image) return false;
    return std::any_of(image->Facts.Files.begin(), image->Facts.Files.end(),
                       [handle](const std::string& name) {
                           return !name.empty() && NameSharesStorage(name, handle);
                       });
}

bool DosFilesShareStorage(const DosFile& a, const DosFile& b) {
    return DosFileIsOpen(a) && DosFileIsOpen(b) &&
           (FileSharesStorageWith(a, b.Handle) || FileSharesStorageWith(b, a.Handle));
}

std::string HandleInUse(int handle) {
    struct stat st {};
    if (fstat(handle, &st) != 0 || (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode))) return {};
    return UseOf(StoreOf(st), handle);
}

void SetSystemTablesForTest(const std::string& mounts, const std::string& swaps) {
    MountTable = mounts.empty() ? "/proc/self/mountinfo" : mounts;
    SwapTable = swaps.empty() ? "/proc/swaps" : swaps;
}

void SetDeviceTreeForTest(const std::string& root) {
    DeviceTree = root.empty() ? "/sys" : root;
}

// The medium in a block device.

namespace {

// A word of the device tree as an identity keeps it: printable characters
// only, spaces and the rest as "_", none at either end.
std::string IdentityWord(const std::string& text) {
    std::string word;
    for (char c : text)
        word += c > ' ' && c < 127 ? c : '_';
    size_t first = word.find_first_not_of('_');
    if (first == std::string::npos) return {};
    return word.substr(first, word.find_last_not_of('_') + 1 - first);
}

// The device's serial number: in its own directory, or on the way up from
// its hardware (a USB stick's serial belongs to its USB device).
std::string SerialOf(const std::string& dir) {
    for (const char* name : {"/serial", "/device/serial", "/device/cid"}) {
        std::string word = IdentityWord(ReadTreeLine(dir + name));
        if (!word.empty()) return word;
    }
    char* resolved = realpath((dir + "/device").c_str(), nullptr);
    if (resolved == nullptr) return {};
    std::string up = resolved;
    std::free(resolved);
    const std::string top = DeviceTree + "/devices";
    for (int level = 0; level < 16 && up.size() > top.size() && up.compare(0, top.size(), top) == 0;
         ++level) {
        std::string word = IdentityWord(ReadTreeLine(up + "/serial"));
        if (!word.empty()) return word;
        up = up.substr(0, up.find_last_of('/'));
    }
    return {};
}

std::string MediumOf(dev_t number, int handle, int depth);

// A loop device: what it shows, its backing file (or the medium of its
// backing device) from offset on, up to its size limit. The kernel's own
// record where the device is open here (it knows a deleted file), else
// the tree's.
std::string LoopMedium(const std::string& dir, int handle, int depth) {
    struct loop_info64 info {};
    if (handle < 0 || ioctl(handle, LOOP_GET_STATUS64, &info) != 0) {
        std::string name = dir.empty() ? std::string() : ReadTreeLine(dir + "/loop/backing_file");
        struct stat st {};
        if (name.empty() || stat(name.c_str(), &st) != 0) return {};
        info = loop_info64{};
        info.lo_device = st.st_dev;
        info.lo_inode = st.st_ino;
        info.lo_rdevice = S_ISBLK(st.st_mode) ? st.st_rdev : 0;
        info.lo_offset = std::strtoull(ReadTreeLine(dir + "/loop/offset").c_str(), nullptr, 10);
        info.lo_sizelimit =
            std::strtoull(ReadTreeLine(dir + "/loop/sizelimit").c_str(), nullptr, 10);
    }
    std::string text = "loop offset " + std::to_string(info.lo_offset) + " limit " +
                       std::to_string(info.lo_sizelimit) + " on ";
    if (info.lo_rdevice != 0) {
        std::string below = MediumOf(static_cast<dev_t>(info.lo_rdevice), -1, depth + 1);
        return below.empty() ? std::string() : text + "(" + below + ")";
    }
    return text + "file " + std::to_string(info.lo_device) + ":" + std::to_string(info.lo_inode);
}

std::string MediumOf(dev_t number, int handle, int depth) {
    if (depth > 8) return {};
    std::string dir = DeviceDirectory(number);
    if (major(number) == LOOP_MAJOR) return LoopMedium(dir, handle, depth);
    if (dir.empty()) return {};
    if (Exists(dir + "/partition")) {
        dev_t disk = 0;
        if (!DeviceOfDirectory(dir.substr(0, dir.find_last_of('/')), disk)) return {};
        std::string whole = MediumOf(disk, -1, depth + 1);
        if (whole.empty()) return {};
        return "partition start " + IdentityWord(ReadTreeLine(dir + "/start")) + " of (" + whole +
               ")";
    }
    if (Exists(dir + "/dm")) {
        std::string uuid = IdentityWord(ReadTreeLine(dir + "/dm/uuid"));
        if (uuid.empty()) uuid = "name " + IdentityWord(ReadTreeLine(dir + "/dm/name"));
        return "dm " + uuid;
    }
    if (Exists(dir + "/md")) return "md " + IdentityWord(ReadTreeLine(dir + "/md/uuid"));
    std::string text = "disk";
    std::string wwid = IdentityWord(ReadTreeLine(dir + "/wwid"));
    if (wwid.empty()) wwid = IdentityWord(ReadTreeLine(dir + "/device/wwid"));
    if (!wwid.empty()) text += " wwid " + wwid;
    std::string serial = SerialOf(dir);
    if (!serial.empty()) text += " serial " + serial;
    std::string model = IdentityWord(ReadTreeLine(dir + "/device/model"));
    if (!model.empty()) text += " model " + model;
    return text + " size " + IdentityWord(ReadTreeLine(dir + "/size"));
}

} // namespace

std::string BlockMediumIdentity(uint64_t number, int handle) {
    return MediumOf(static_cast<dev_t>(number), handle, 0);
}
