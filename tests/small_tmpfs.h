// A small file system of a test's own: a tmpfs of a few pages mounted at a
// new directory, to fill up or to make read-only on purpose, and unmounted
// again when the test ends. Only root can mount one; where none can be
// made, Mount says why, for the test to skip with.
#pragma once

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

class SmallTmpfs {
  public:
    SmallTmpfs() = default;
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;
    ~SmallTmpfs() {
        if (Mounted) umount2(Path.c_str(), MNT_DETACH);
    }

    // Mounts a tmpfs of size ("64k") at the new directory path. False,
    // with Why set, when it cannot be mounted.
    bool Mount(const std::string& path, const std::string& size) {
        if (geteuid() != 0) return Fail("mounting a small tmpfs needs root");
        Path = path;
        if (mkdir(Path.c_str(), 0700) != 0) return Fail("cannot make " + Path);
        const std::string options = "size=" + size + ",mode=0700";
        if (mount("tmpfs", Path.c_str(), "tmpfs", 0, options.c_str()) != 0)
            return Fail(std::string("cannot mount a tmpfs here: ") + std::strerror(errno));
        Mounted = true;
        return true;
    }

    // Takes every free block with a file of its own, Path/filler.
    bool Fill() const {
        int fd = open((Path + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0) return false;
        std::string chunk(512, 'f');
        while (write(fd, chunk.data(), chunk.size()) > 0) {
        }
        close(fd);
        return true;
    }

    // Makes the mounted file system read-only.
    bool MakeReadOnly() const {
        return mount(nullptr, Path.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

    std::string Path;
    std::string Why;

  private:
    bool Fail(const std::string& why) {
        Why = why;
        return false;
    }
    bool Mounted = false;
};
