// The slow file system: libfuse's low-level interface, its loop on a
// thread, and the answers from another, in the order their time comes.
#define FUSE_USE_VERSION 34
#include "slow_fuse.h"

#include <fuse_lowlevel.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include "harness.h"

namespace {

using Clock = std::chrono::steady_clock;

// FUSE fixes the root directory's inode number at 1. The file's number only has to differ from it.
constexpr fuse_ino_t RootInode = 1;
constexpr fuse_ino_t FileInode = 2;
constexpr const char* FileName = "target.bin";

} // namespace

// A read arrives on a libfuse thread, where Read queues it in Waiting and returns without
// replying. The Answers thread runs Answer, which replies when the read is due, interrupted or the
// server is ending. Lock guards the queue, the settings and the counters, and Changed wakes Answer
// early. Bytes is set before mounting and not changed afterwards, so replies use it without the
// lock.
struct SlowFileSystem::Server {
    std::string Bytes;
    std::string Directory;
    fuse_session* Session = nullptr;
    std::thread Loop, Answers;

    // Due and Fails are fixed when the read arrives, so later calls to SetDelay or FailRange leave
    // queued reads as they are.
    struct Request {
        fuse_req_t Handle;
        uint64_t Offset;
        size_t Size;
        Clock::time_point Due;
        bool Fails = false;
        bool Interrupted = false;
        // Not answered before the answer to an interruption is arranged.
        bool Registered = false;
    };

    mutable std::mutex Lock;
    std::condition_variable Changed;
    // A list, because Answer keeps its iterator while the lock is released for a reply, and
    // additions by Read do not invalidate it. Answer alone erases entries.
    std::list<Request> Waiting;
    unsigned DelayMs = 0;
    // A half-open range. With both ends zero no read fails.
    uint64_t FailFrom = 0, FailTo = 0;
    unsigned FailDelayMs = 0;
    // The largest value means no hold, as no read's end can exceed it.
    uint64_t Hold = UINT64_MAX;
    int MostAtOnce = 0;
    int Answered = 0;
    int Failed = 0;
    bool Ending = false;

    // A read is held as a whole if its end passes Hold. With Hold at 4096, 4096 bytes from 0 go
    // through, but 8192 bytes from 0 are held. An interrupted read is no longer held.
    bool Held(const Request& r) const { return r.Offset + r.Size > Hold && !r.Interrupted; }

    static Server& Of(fuse_req_t req) { return *static_cast<Server*>(fuse_req_userdata(req)); }

    static void Attributes(fuse_ino_t inode, size_t size, struct stat& st) {
        std::memset(&st, 0, sizeof st);
        st.st_ino = inode;
        if (inode == RootInode) {
            st.st_mode = S_IFDIR | 0755;
            st.st_nlink = 2;
        } else {
            st.st_mode = S_IFREG | 0444;
            st.st_nlink = 1;
            st.st_size = static_cast<off_t>(size);
        }
    }

    static void Lookup(fuse_req_t req, fuse_ino_t parent, const char* name) {
        if (parent != RootInode || std::strcmp(name, FileName) != 0) {
            fuse_reply_err(req, ENOENT);
            return;
        }
        fuse_entry_param entry{};
        entry.ino = FileInode;
        // The kernel may cache the name and attributes for 60 seconds, which is harmless as
        // neither changes while mounted.
        entry.attr_timeout = entry.entry_timeout = 60;
        Attributes(FileInode, Of(req).Bytes.size(), entry.attr);
        fuse_reply_entry(req, &entry);
    }

    static void GetAttributes(fuse_req_t req, fuse_ino_t inode, fuse_file_info*) {
        struct stat st;
        Attributes(inode, Of(req).Bytes.size(), st);
        fuse_reply_attr(req, &st, 60);
    }

    static void Open(fuse_req_t req, fuse_ino_t inode, fuse_file_info* info) {
        if (inode != FileInode) {
            fuse_reply_err(req, EISDIR);
            return;
        }
        fuse_reply_open(req, info);
    }

    // Only marks the read and leaves the reply to Answer, so that no request is answered twice. If
    // Answer has already taken it, no entry matches and nothing is marked.
    static void Interrupt(fuse_req_t req, void* data) {
        auto* server = static_cast<Server*>(data);
        std::lock_guard<std::mutex> lock(server->Lock);
        for (Request& r : server->Waiting)
            if (r.Handle == req) r.Interrupted = true;
        server->Changed.notify_all();
    }

    static void Read(fuse_req_t req, fuse_ino_t, size_t size, off_t offset, fuse_file_info*) {
        Server& server = Of(req);
        {
            std::lock_guard<std::mutex> lock(server.Lock);
            Request r{req, static_cast<uint64_t>(offset), size, Clock::now()};
            // True when the read overlaps the failing range. For 4096 to 8192, a 4096-byte read at
            // 0 ends exactly at the start and succeeds, while one at 4096 fails.
            r.Fails = r.Offset < server.FailTo && r.Offset + size > server.FailFrom;
            r.Due += std::chrono::milliseconds(r.Fails ? server.FailDelayMs : server.DelayMs);
            server.Waiting.push_back(r);
            // Counts this read together with those delayed or held.
            server.MostAtOnce =
                std::max(server.MostAtOnce, static_cast<int>(server.Waiting.size()));
        }
        // An interruption that came already is told at once, through the
        // lock: the request is in the list by then.
        fuse_req_interrupt_func(req, Interrupt, &server);
        // The lock had to be free during the call above, because Interrupt takes it too. Until
        // Registered is set Answer leaves the request alone; a reply would free the handle while
        // libfuse was still using it.
        std::lock_guard<std::mutex> lock(server.Lock);
        for (Request& r : server.Waiting)
            if (r.Handle == req) r.Registered = true;
        server.Changed.notify_all();
    }

    // Answers each read once its time has come and it is not held.
    void Answer() {
        std::unique_lock<std::mutex> lock(Lock);
        while (!Ending || !Waiting.empty()) {
            // Sleeps at most a second, or less if a read falls due sooner.
            Clock::time_point next = Clock::now() + std::chrono::seconds(1);
            for (auto r = Waiting.begin(); r != Waiting.end();) {
                // An unregistered read waits even while ending. Otherwise an interruption or the
                // ending overrides both hold and delay.
                if (!r->Registered ||
                    (!Ending && !r->Interrupted && (Held(*r) || r->Due > Clock::now()))) {
                    // A held read does not set the wake-up time: its due time may be past, and the
                    // loop would then spin.
                    if (!Held(*r)) next = std::min(next, r->Due);
                    ++r;
                    continue;
                }
                // Copied and erased before the lock is released, so Interrupt cannot find a handle
                // that the reply has freed.
                Request done = *r;
                r = Waiting.erase(r);
                ++Answered;
                lock.unlock();
                if (done.Interrupted) {
                    fuse_reply_err(done.Handle, EINTR);
                } else if (done.Fails) {
                    fuse_reply_err(done.Handle, EIO);
                } else {
                    // Cuts the read at the end of the file. With 1000 bytes, 4096 asked at 512
                    // give 488, and any offset from 1000 on gives an empty reply, which means end
                    // of file.
                    const size_t at = std::min<size_t>(done.Offset, Bytes.size());
                    fuse_reply_buf(done.Handle, Bytes.data() + at,
                                   std::min(done.Size, Bytes.size() - at));
                }
                lock.lock();
                // Counted after the reply has been sent, unlike Answered, which rises before it
                // and includes interrupted and failed reads.
                if (done.Fails && !done.Interrupted) ++Failed;
            }
            // Checked before waiting, since the destructor's notification may already have passed
            // and the thread would sleep for nothing.
            if (Ending && Waiting.empty()) break;
            Changed.wait_until(lock, next);
        }
    }
};

SlowFileSystem::SlowFileSystem() = default;

// The order matters: pending reads are answered while the session is still open, then the session
// is ended and unmounted so that its loop returns, and it is destroyed only once the loop's thread
// has finished with it.
SlowFileSystem::~SlowFileSystem() {
    if (!Serving) return;
    Server& server = *Serving;
    {
        std::lock_guard<std::mutex> lock(server.Lock);
        server.Ending = true;
    }
    server.Changed.notify_all();
    // After a failed Mount neither thread was started, hence the joinable checks.
    if (server.Answers.joinable()) server.Answers.join();
    if (server.Session) {
        fuse_session_exit(server.Session);
        fuse_session_unmount(server.Session);
    }
    if (server.Loop.joinable()) server.Loop.join();
    if (server.Session) fuse_session_destroy(server.Session);
    std::error_code ignored;
    // Removes the directory only when it is empty, so it has to come after the unmount.
    std::filesystem::remove(server.Directory, ignored);
}

// Returns false and fills in why when the machine cannot mount. On true, the mount exists and both
// threads have been started.
bool SlowFileSystem::Mount(const std::string& bytes, std::string& why) {
    if (access("/dev/fuse", R_OK | W_OK) != 0) {
        why = "no /dev/fuse";
        return false;
    }
    Serving = std::make_unique<Server>();
    Server& server = *Serving;
    server.Bytes = bytes;
    server.Directory = TempDir() + "/slow";
    std::filesystem::create_directories(server.Directory);
    static fuse_lowlevel_ops operations = [] {
        fuse_lowlevel_ops ops{};
        ops.lookup = Server::Lookup;
        ops.getattr = Server::GetAttributes;
        ops.open = Server::Open;
        ops.read = Server::Read;
        return ops;
    }();
    const char* argv[] = {"vantor-tests", "-o", "ro", nullptr};
    fuse_args arguments = FUSE_ARGS_INIT(3, const_cast<char**>(argv));
    server.Session = fuse_session_new(&arguments, &operations, sizeof operations, &server);
    fuse_opt_free_args(&arguments);
    if (server.Session == nullptr ||
        fuse_session_mount(server.Session, server.Directory.c_str()) != 0) {
        why = "the file system could not be mounted (root is needed)";
        // The pointer is cleared as well, so the destructor does not unmount and destroy the
        // session again.
        if (server.Session) fuse_session_destroy(server.Session);
        server.Session = nullptr;
        return false;
    }
    server.Loop = std::thread([&server] {
        fuse_loop_config* config = fuse_loop_cfg_create();
        fuse_session_loop_mt(server.Session, config);
        fuse_loop_cfg_destroy(config);
    });
    // Reads that arrive before this thread runs simply wait in the list.
    server.Answers = std::thread([&server] { server.Answer(); });
    return true;
}

std::string SlowFileSystem::FilePath() const {
    return Serving ? Serving->Directory + "/" + FileName : "";
}

void SlowFileSystem::SetDelay(unsigned milliseconds) {
    std::lock_guard<std::mutex> lock(Serving->Lock);
    Serving->DelayMs = milliseconds;
}

// Fails reads that touch any byte from "from" up to but not including "to". Their delay replaces
// the ordinary one and is not added to it.
void SlowFileSystem::FailRange(uint64_t from, uint64_t to, unsigned delayMs) {
    std::lock_guard<std::mutex> lock(Serving->Lock);
    Serving->FailFrom = from;
    Serving->FailTo = to;
    Serving->FailDelayMs = delayMs;
}

// Also catches reads already waiting, because Held compares with the current value on each pass.
void SlowFileSystem::HoldFrom(uint64_t offset) {
    std::lock_guard<std::mutex> lock(Serving->Lock);
    Serving->Hold = offset;
}

void SlowFileSystem::Release() {
    Server& server = *Serving;
    std::unique_lock<std::mutex> lock(server.Lock);
    // The handles are collected before Hold is lifted, since afterwards no read counts as held.
    // Their delays still apply, so Release may wait for those to run out.
    std::vector<fuse_req_t> held;
    for (const Server::Request& r : server.Waiting)
        if (server.Held(r)) held.push_back(r.Handle);
    server.Hold = UINT64_MAX;
    server.Changed.notify_all();
    // Returns once they are answered: a hold set next must not catch them.
    auto answered = [&] {
        for (const Server::Request& r : server.Waiting)
            if (std::find(held.begin(), held.end(), r.Handle) != held.end()) return false;
        return true;
    };
    while (!answered()) {
        // The lock is released between checks so that Answer can take the reads.
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        lock.lock();
    }
}

// Includes held reads whose delay has not run out yet, but not interrupted ones.
int SlowFileSystem::ReadsHeld() const {
    std::lock_guard<std::mutex> lock(Serving->Lock);
    int held = 0;
    for (const Server::Request& r : Serving->Waiting)
        if (Serving->Held(r)) ++held;
    return held;
}

int SlowFileSystem::ReadsWaiting() const {
    std::lock_guard<std::mutex> lock(Serving->Lock);
    return static_cast<int>(Serving->Waiting.size());
}

int SlowFileSystem::ReadsAnswered() const {
    std::lock_guard<std::mutex> lock(Serving->Lock);
    return Serving->Answered;
}

int SlowFileSystem::ReadsFailed() const {
    std::lock_guard<std::mutex> lock(Serving->Lock);
    return Serving->Failed;
}

// The highest queue length since mounting; it is not reset.
int SlowFileSystem::MostReadsAtOnce() const {
    std::lock_guard<std::mutex> lock(Serving->Lock);
    return Serving->MostAtOnce;
}
