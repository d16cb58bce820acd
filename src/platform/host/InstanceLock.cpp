/*
 * Holds an exclusive flock on a file as proof of being the one running instance, and keeps a mark
 * in that file about how the holder ended. TryAcquire reads the previous mark once, before the new
 * holder overwrites it through MarkRunning or MarkStopped.
 */
#include "platform/host/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/rtl/Exception.h"

namespace qv {
namespace {

constexpr char kRunningMark[] = "running";

std::string Reason(const std::string& what, const std::string& path, int err) {
    return what + " " + path + ": " + std::strerror(err);
}

}  // namespace

std::unique_ptr<InstanceLock> InstanceLock::TryAcquire(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) throw Exception(Reason("Cannot open the lock file", path, errno));
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved at once, because close may change errno.
        const int err = errno;
        if (err == EINTR) continue;
        ::close(fd);
        if (err == EWOULDBLOCK) return nullptr;
        throw Exception(Reason("Cannot lock", path, err));
    }
    std::unique_ptr<InstanceLock> lock(new InstanceLock(path, fd));
    char head[sizeof kRunningMark - 1] = {};
    const ssize_t n = ::pread(fd, head, sizeof head, 0);
    // "running pid 42" matches in its first seven bytes and means an unclean end; "stopped"
    // differs, and a new, empty file is too short, so both count as clean.
    lock->previous_clean_ = n != static_cast<ssize_t>(sizeof head) || std::memcmp(head, kRunningMark, sizeof head) != 0;
    return lock;
}

InstanceLock::InstanceLock(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}

// Closing releases the lock but writes no mark, so a holder that skips MarkStopped after
// MarkRunning looks like a crash.
InstanceLock::~InstanceLock() { ::close(fd_); }

void InstanceLock::MarkRunning() { Store(std::string(kRunningMark) + " pid " + std::to_string(::getpid()) + "\n"); }

void InstanceLock::MarkStopped() { Store("stopped\n"); }

void InstanceLock::Store(const std::string& text) {
    errno = EIO;  // a short write sets none
    // Written over the old mark before the rest is cut, so no moment leaves the file empty (read as clean).
    if (::pwrite(fd_, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()) ||
        ::ftruncate(fd_, static_cast<off_t>(text.size())) != 0 || ::fdatasync(fd_) != 0)
        throw Exception(Reason("Cannot write the lock file", path_, errno));
}

}  // namespace qv
