#include "platform/inifile/IniStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "platform/inifile/IniDocument.h"
#include "platform/inifile/IniFile.h"
#include "platform/rtl/FileSystem.h"

namespace qv {

namespace ini_store {

// Not in the anonymous namespace: FileState, which has external linkage, holds one.
struct FileId {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};

    static FileId Of(const struct stat& st) {
        return FileId{true, st.st_dev, st.st_ino, st.st_size, st.st_mtim};
    }
    bool operator==(const FileId& o) const {
        return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size &&
               mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec;
    }
};

namespace {

timespec RealNow() {
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return t;
}

// File times come from a coarse clock: a change within one tick of the last one can keep the same
// mtime (and, rewritten in place, the same size and inode). A cached copy is trusted by readers only
// when the file's mtime lay well before the moment the copy was taken.
bool Settled(const timespec& mtime, const timespec& cachedAt) {
    constexpr long long kMarginNs = 25'000'000;
    const long long m = static_cast<long long>(mtime.tv_sec) * 1'000'000'000 + mtime.tv_nsec;
    const long long c = static_cast<long long>(cachedAt.tv_sec) * 1'000'000'000 + cachedAt.tv_nsec;
    return m + kMarginNs < c;
}

std::string Errno(int err) { return std::strerror(err); }

[[noreturn]] void WriteFailed(const std::string& file, const std::string& why) {
    throw EIniFileException("Unable to write to " + file + ": " + why);
}

// The canonical form of a path whose folder exists; resolved is false (and the path is only made
// absolute) while the folder is missing.
std::string Canonical(const std::string& name, bool& resolved) {
    char buf[PATH_MAX];
    resolved = false;
    if (::realpath(name.c_str(), buf)) {
        resolved = true;
        return buf;
    }
    const auto slash = name.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
    const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    if (!base.empty() && ::realpath(dir.c_str(), buf)) {
        resolved = true;
        const std::string d = buf;
        return d == "/" ? "/" + base : d + "/" + base;
    }
    if (!name.empty() && name.front() == '/') return name;
    if (::getcwd(buf, sizeof buf)) return std::string(buf) + "/" + name;
    return name;
}

// Keeps the writers of other processes out while held: flock on "<file>.lock" beside the file. The
// lock file gets the data file's owner, so a tool run as root leaves it usable by the service's user.
// Where the folder takes no new file the file's writers rewrite it in place, keeping its inode, and
// lock the file itself.
class ProcessLock {
public:
    ProcessLock(const std::string& path, const std::string& shownName) {
        const std::string lockPath = path + ".lock";
        fd_ = ::open(lockPath.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd_ >= 0) {
            struct stat data {};
            if (::geteuid() == 0 && ::stat(path.c_str(), &data) == 0) {
                const int given = ::fchown(fd_, data.st_uid, data.st_gid);
                (void)given;  // kept by root, it still locks
            }
        } else if (errno == EEXIST) {
            fd_ = ::open(lockPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        } else if (errno == EACCES || errno == EPERM) {
            fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd_ < 0 && errno == ENOENT) return;  // nothing to lock yet; the write itself will fail
        }
        if (fd_ < 0) WriteFailed(shownName, "cannot open its lock file " + lockPath + ": " + Errno(errno));
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd_);
            WriteFailed(shownName, "cannot lock " + lockPath + ": " + Errno(err));
        }
    }
    ~ProcessLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    ProcessLock(const ProcessLock&) = delete;
    ProcessLock& operator=(const ProcessLock&) = delete;

private:
    int fd_ = -1;
};

}  // namespace

struct FileState {
    std::string path;  // canonical
    std::mutex write_mu;  // serialises the writers of the file in this process
    std::mutex mu;        // guards the cached copy
    std::shared_ptr<IniDocument> doc;
    FileId id;
    timespec cached_at{};
    bool cached = false;

    struct Current {
        std::shared_ptr<IniDocument> doc;
        FileId id;
        timespec at{};
    };

    // Writers trust a cached copy that matches the file: the writers of this process are serialised,
    // and those of other processes may race anyway. Under the process lock a writer takes the care a
    // reader takes, as another process's write may have kept the file's size and time stamp.
    Current Load(const std::string& shownName, bool forWrite, bool processLocked = false) {
        const timespec started = RealNow();
        struct stat st {};
        FileId now;
        if (::stat(path.c_str(), &st) == 0) {
            now = FileId::Of(st);
        } else if (errno != ENOENT && errno != ENOTDIR) {
            if (forWrite) WriteFailed(shownName, Errno(errno));
            return {std::make_shared<IniDocument>(), now, started};
        }
        {
            std::lock_guard lock(mu);
            if (cached && id == now && ((forWrite && !processLocked) || Settled(id.mtime, cached_at)))
                return {doc, id, cached_at};
        }
        Current cur{std::make_shared<IniDocument>(), FileId{}, started};
        if (now.exists) {
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                const int err = errno;
                if (err != ENOENT && forWrite) WriteFailed(shownName, "cannot read it first: " + Errno(err));
                if (err != ENOENT) return cur;
            } else {
                std::string bytes;
                bool ok = ::fstat(fd, &st) == 0;
                if (ok) {
                    cur.id = FileId::Of(st);
                    bytes.reserve(static_cast<std::size_t>(st.st_size));
                    char buf[65536];
                    for (;;) {
                        const ssize_t n = ::read(fd, buf, sizeof buf);
                        if (n < 0 && errno == EINTR) continue;
                        if (n < 0) ok = false;
                        if (n <= 0) break;
                        bytes.append(buf, static_cast<std::size_t>(n));
                    }
                }
                const int err = errno;
                ::close(fd);
                if (!ok) {
                    if (forWrite) WriteFailed(shownName, "cannot read it first: " + Errno(err));
                    return {std::make_shared<IniDocument>(), FileId{}, started};
                }
                *cur.doc = IniDocument::Parse(bytes);
            }
        }
        Store(cur.doc, cur.id, started);
        return cur;
    }

    // Writes the bytes in place of the file (FileSystem.h), keeping its mode and owner; where that cannot
    // be done atomically (a folder that takes no new file, an owner the process cannot give) the file is
    // rewritten in place.
    FileId Write(const std::string& shownName, std::string_view bytes, int newFileMode) {
        ReplaceOptions options;
        options.newFileMode = newFileMode;
        options.rewriteInPlaceIfNeeded = true;
        try {
            return FileId::Of(ReplaceFileAtomically(path, bytes, options));
        } catch (const FileError& e) {
            WriteFailed(shownName, e.Reason());
        }
    }

    void Store(std::shared_ptr<IniDocument> d, const FileId& i, const timespec& at) {
        std::lock_guard lock(mu);
        doc = std::move(d);
        id = i;
        cached_at = at;
        cached = true;
    }
};

namespace {

std::mutex g_states_mu;
std::unordered_map<std::string, std::weak_ptr<FileState>> g_states;
std::size_t g_prune_at = 64;

std::shared_ptr<FileState> StateFor(const std::string& path) {
    std::lock_guard lock(g_states_mu);
    auto& slot = g_states[path];
    auto state = slot.lock();
    if (!state) {
        state = std::make_shared<FileState>();
        state->path = path;
        slot = state;
    }
    if (g_states.size() >= g_prune_at) {
        std::erase_if(g_states, [](const auto& kv) { return kv.second.expired(); });
        g_prune_at = std::max<std::size_t>(64, g_states.size() * 2);
    }
    return state;
}

}  // namespace

Handle::Handle(std::string fileName) : file_name_(std::move(fileName)) {}
Handle::~Handle() = default;

std::shared_ptr<FileState> Handle::State() {
    std::lock_guard lock(mu_);
    if (!state_ || !resolved_) {
        bool resolved = false;
        const std::string path = Canonical(file_name_, resolved);
        if (!state_ || state_->path != path) state_ = StateFor(path);
        resolved_ = resolved;
    }
    return state_;
}

std::shared_ptr<const IniDocument> Handle::Read() { return State()->Load(file_name_, false).doc; }

void Handle::Modify(const std::function<bool(IniDocument&)>& edit, int newFileMode, bool lockAcrossProcesses) {
    const auto state = State();
    FileState& st = *state;
    std::lock_guard writer(st.write_mu);
    std::optional<ProcessLock> processLock;
    if (lockAcrossProcesses) processLock.emplace(st.path, file_name_);
    auto cur = st.Load(file_name_, true, lockAcrossProcesses);
    // Edit the cached copy itself when nobody else holds it; readers meanwhile re-read the file,
    // which stays unchanged until the rename.
    std::shared_ptr<IniDocument> work;
    {
        std::lock_guard lock(st.mu);
        if (st.cached && st.doc == cur.doc && cur.doc.use_count() == 2) {
            st.doc.reset();
            st.cached = false;
            work = std::move(cur.doc);
        }
    }
    if (!work) work = std::make_shared<IniDocument>(*cur.doc);
    if (!edit(*work)) {
        st.Store(std::move(work), cur.id, cur.at);
        return;
    }
    const timespec at = RealNow();
    const FileId id = st.Write(file_name_, work->Serialize(), newFileMode);
    st.Store(std::move(work), id, at);
}

void Handle::Replace(const IniDocument& doc, int newFileMode) {
    const auto state = State();
    FileState& st = *state;
    std::lock_guard writer(st.write_mu);
    const timespec at = RealNow();
    const FileId id = st.Write(file_name_, doc.Serialize(), newFileMode);
    st.Store(std::make_shared<IniDocument>(doc), id, at);
}

}  // namespace ini_store
}  // namespace qv
