#pragma once
// The one way a file is written in place of another, and the file-system calls it is made of, behind an
// interface that tests replace (FaultyFileSystem.h fails any call). A replacement writes a temporary
// file beside the target, syncs it, puts it in place with one rename and syncs the folder, so after a
// failure or a power loss the target holds its old content or the new one, whole.
#include <sys/stat.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/rtl/Exception.h"

namespace qv {

// Owns one open descriptor (or none: -1) and closes it when it goes.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int Get() const noexcept { return fd_; }
    bool Valid() const noexcept { return fd_ >= 0; }
    // Gives the descriptor up without closing it.
    int Release() noexcept { return std::exchange(fd_, -1); }
    void Reset(int fd = -1) noexcept;

private:
    int fd_ = -1;
};

// A file that could not be written: what() says which and why ("Cannot write /x/y.ini: No space left
// on device").
class FileError : public Exception {
public:
    FileError(const std::string& message, std::string path, std::string reason, int err);
    const std::string& Path() const { return path_; }
    // The cause alone, for callers that put it into a message of their own.
    const std::string& Reason() const { return reason_; }
    int Errno() const { return errno_; }

private:
    std::string path_;
    std::string reason_;
    int errno_;
};

// A file open for writing. Each call returns 0 or an errno value.
class WritableFile {
public:
    WritableFile() = default;
    WritableFile(const WritableFile&) = delete;
    WritableFile& operator=(const WritableFile&) = delete;
    virtual ~WritableFile() = default;
    virtual int Append(std::string_view bytes) = 0;
    virtual int Sync() = 0;
    virtual int SetMode(mode_t mode) = 0;
    virtual int SetOwner(uid_t uid, gid_t gid) = 0;
    virtual int Stat(struct stat& st) = 0;
    virtual int Close() = 0;
};

// The calls a file replacement makes. Each returns 0 or an errno value.
class FileSystem {
public:
    FileSystem() = default;
    FileSystem(const FileSystem&) = delete;
    FileSystem& operator=(const FileSystem&) = delete;
    virtual ~FileSystem() = default;
    // A file that must not exist yet (EEXIST), made with mode less the umask.
    virtual int CreateExclusive(const std::string& path, mode_t mode, std::unique_ptr<WritableFile>& out) = 0;
    // An existing file, emptied, written from its start.
    virtual int OpenForRewrite(const std::string& path, std::unique_ptr<WritableFile>& out) = 0;
    virtual int Rename(const std::string& from, const std::string& to) = 0;
    // Swaps two names at once; EINVAL where the file system cannot.
    virtual int Exchange(const std::string& a, const std::string& b) = 0;
    // A second name for a file; EEXIST when `to` exists.
    virtual int Link(const std::string& from, const std::string& to) = 0;
    virtual int SyncFolder(const std::string& folder) = 0;
    virtual int Remove(const std::string& path) = 0;
};

// The process's file system: the POSIX one unless a ScopedFileSystem is in place.
FileSystem& TheFileSystem();
FileSystem& PosixFileSystem();

// Puts a file system in place of the process's for its lifetime (tests); scopes nest. Install before,
// and remove after, the threads that write files.
class ScopedFileSystem {
public:
    explicit ScopedFileSystem(FileSystem& fs);
    ~ScopedFileSystem();
    ScopedFileSystem(const ScopedFileSystem&) = delete;
    ScopedFileSystem& operator=(const ScopedFileSystem&) = delete;

private:
    FileSystem* previous_;
};

struct ReplaceOptions {
    // Mode of a file that did not exist (or whose mode is not kept); -1: 0666 less the umask.
    int newFileMode = -1;
    // A replaced file's mode and owner pass to the new one (the owner where the process may give it).
    bool keepModeAndOwner = true;
    // Where the folder takes no new file, or the owner cannot be kept, rewrite the existing file in place
    // instead (synced, but not atomic: a failure part-way leaves it incomplete).
    bool rewriteInPlaceIfNeeded = false;
};

// A new content for a file, written as it comes and put in place by Commit(). Destroyed without a
// commit, it removes its temporary file and the target stays as it was. Raises FileError.
class FileReplacement {
public:
    explicit FileReplacement(std::string path, const ReplaceOptions& options = {});
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    const std::string& Path() const { return path_; }
    void Write(std::string_view bytes);
    // Syncs the new file, renames it over the target and syncs the folder; when that last step fails the
    // old content is put back. Returns the status of the file now in place.
    struct stat Commit();
    // As Commit, but only where the target does not exist: false (and nothing changed) when it does.
    // Once the file has its name it stays, even when the folder cannot be synced.
    bool CommitIfMissing();

private:
    [[noreturn]] void Fail(const std::string& what, int err);
    void RequireOpen() const;
    struct stat Finish();
    void Discard();

    FileSystem& fs_;
    std::string path_;
    std::string folder_;
    std::string temp_;  // the new file; empty when gone, or while the target is rewritten in place
    std::unique_ptr<WritableFile> file_;
    bool replaces_file_ = false;  // the target is a regular file
};

// Writes bytes in place of the file at path (see FileReplacement); returns the status of the new file.
struct stat ReplaceFileAtomically(const std::string& path, std::string_view bytes, const ReplaceOptions& options = {});
// Creates path with bytes and mode, complete the moment it appears; false when path already exists.
bool CreateFileExclusively(const std::string& path, std::string_view bytes, mode_t mode);
// Renames a file (replacing `to`) and syncs the folder. Raises FileError.
void RenameFile(const std::string& from, const std::string& to);

}  // namespace qv
