// Whether two files share storage, so that writing one can change the
// other. Each file is taken with what it is built on: a regular file is
// itself; a block device is itself, its whole disk when it is a partition,
// the devices it is made of (device mapper, RAID: its slaves) and, for a
// loop device, the file behind it, as the kernel's tree of block devices
// tells. Two files share storage when one is among what the other is built
// on, or when both rest on loop devices of one file.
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
#include <utility>
#include <vector>

#include "platform/dos.h"
#include "platform/platform_internal.h"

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

// The file behind a loop device: the kernel's own record of it where the
// device is open here, else the name the tree gives (which finds nothing
// once that file was deleted or renamed).
bool LoopBacking(const std::string& dir, int handle, Store& file) {
    if (handle >= 0) {
        struct loop_info64 info {};
        if (ioctl(handle, LOOP_GET_STATUS64, &info) == 0) {
            // A loop device can rest on a block device too (its number in
            // lo_rdevice).
            if (info.lo_rdevice != 0) {
                file = Store{true, static_cast<dev_t>(info.lo_rdevice), 0};
            } else {
                file = Store{false, static_cast<dev_t>(info.lo_device),
                             static_cast<ino_t>(info.lo_inode)};
            }
            return true;
        }
    }
    if (dir.empty()) return false;
    std::string name = ReadTreeLine(dir + "/loop/backing_file");
    struct stat st {};
    if (name.empty() || stat(name.c_str(), &st) != 0) return false;
    file = StoreOf(st);
    return true;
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

bool DosFilesShareStorage(const DosFile& a, const DosFile& b) {
    return DosFileIsOpen(a) && DosFileIsOpen(b) && HandlesShareStorage(a.Handle, b.Handle);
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
