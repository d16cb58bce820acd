#pragma once
// One running instance per lock file: an exclusive flock held for the life of the object, released by
// the kernel however the process ends. The file also says whether its last holder stopped cleanly, so
// the next one can tell a crash from a stop.
#include <memory>
#include <string>

namespace qv {

class InstanceLock {
public:
    // Opens (creating, never through a symbolic link) and locks path. Nothing when another process (or
    // another open of the file) holds the lock; raises qv::Exception with the reason when the file
    // cannot be opened or locked.
    static std::unique_ptr<InstanceLock> TryAcquire(const std::string& path);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    const std::string& Path() const { return path_; }
    // False when the previous holder marked itself running and never marked the stop.
    bool PreviousStoppedCleanly() const { return previous_clean_; }
    // Records this holder as running (its process id) or as stopped, synced to disk; raises
    // qv::Exception when the file cannot be written.
    void MarkRunning();
    void MarkStopped();

private:
    InstanceLock(std::string path, int fd);
    void Store(const std::string& text);

    std::string path_;
    int fd_;
    bool previous_clean_ = true;
};

}  // namespace qv
