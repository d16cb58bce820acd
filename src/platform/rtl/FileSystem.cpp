/*
 * Implements file access over POSIX calls that return 0 or an errno value, and builds whole-file
 * replacement on it. A FileReplacement writes to a temporary file beside the target, syncs and
 * closes it, then swaps, renames or links it into place and syncs the folder. Where allowed, it
 * falls back to rewriting the target itself, and an empty temp_ marks that case. Errors from the
 * lower layer become a FileError after the temporary file is discarded. TheFileSystem picks the
 * layer used, which a ScopedFileSystem can override for the whole process.
 */
#include "platform/rtl/FileSystem.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

namespace qv {

void UniqueFd::Reset(int fd) noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

namespace {

class PosixFile final : public WritableFile {
public:
    explicit PosixFile(int fd) : fd_(fd) {}
    ~PosixFile() override {
        if (fd_ >= 0) ::close(fd_);
    }
    // A write may take only part of the data: if 6 of 10 bytes go out, the loop offers the
    // remaining 4. A result of 0 becomes EIO, as retrying it could loop forever. On an error,
    // earlier parts may already be in the file.
    int Append(std::string_view bytes) override {
        while (!bytes.empty()) {
            const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return errno;
            if (n == 0) return EIO;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return 0;
    }
    int Sync() override { return ::fsync(fd_) == 0 ? 0 : errno; }
    int SetMode(mode_t mode) override { return ::fchmod(fd_, mode) == 0 ? 0 : errno; }
    int SetOwner(uid_t uid, gid_t gid) override { return ::fchown(fd_, uid, gid) == 0 ? 0 : errno; }
    int Stat(struct stat& st) override { return ::fstat(fd_, &st) == 0 ? 0 : errno; }
    int Close() override {
        const int rc = ::close(fd_);
        // Cleared whatever close returned, so the destructor cannot close a number that has since
        // been given to another file.
        fd_ = -1;
        // After EINTR the descriptor is gone all the same, and the data was handed over.
        return rc == 0 || errno == EINTR ? 0 : errno;
    }

private:
    int fd_;
};

int Opened(int fd, std::unique_ptr<WritableFile>& out) {
    if (fd < 0) return errno;
    out = std::make_unique<PosixFile>(fd);
    return 0;
}

class Posix final : public FileSystem {
public:
    int CreateExclusive(const std::string& path, mode_t mode, std::unique_ptr<WritableFile>& out) override {
        return Opened(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode), out);
    }
    int OpenForRewrite(const std::string& path, std::unique_ptr<WritableFile>& out) override {
        // Without O_CREAT a missing file is an error. O_TRUNC drops the old content at opening,
        // but the file keeps its inode, owner and mode.
        return Opened(::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC), out);
    }
    int Rename(const std::string& from, const std::string& to) override {
        return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    }
    int Exchange(const std::string& a, const std::string& b) override {
        // Both names must exist; otherwise the call gives ENOENT.
        return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0 ? 0 : errno;
    }
    int Link(const std::string& from, const std::string& to) override {
        return ::link(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    }
    int SyncFolder(const std::string& folder) override {
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return errno;
        // Saved before close, which may change errno.
        int err = ::fsync(fd) == 0 ? 0 : errno;
        ::close(fd);
        // Some file systems cannot sync a folder; their renames are as durable as they get.
        if (err == EINVAL) err = 0;
        return err;
    }
    int Remove(const std::string& path) override { return ::unlink(path.c_str()) == 0 ? 0 : errno; }
};

std::atomic<FileSystem*> g_override{nullptr};

// "a.txt" gives ".", "/a.txt" gives "/" and "/x/a.txt" gives "/x".
std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Unique within the process by the counter, across processes by the pid and a random seed.
std::string TempNameFor(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    static const unsigned seed = std::random_device{}();
    char suffix[48];
    // At most 4 characters, three times 8 hex digits and the terminator, 29 bytes, so the buffer
    // is large enough for 32-bit values.
    std::snprintf(suffix, sizeof suffix, ".tmp%x%x%x", static_cast<unsigned>(::getpid()), seed,
                  counter.fetch_add(1));
    const auto slash = path.rfind('/');
    const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    // "/x/a.txt" becomes "/x/.a.txt.tmp..." in the same folder, because a rename or link cannot
    // cross file systems.
    return path.substr(0, base) + "." + path.substr(base) + suffix;
}

// The cause of a failed step for FileError: what failed, then the system's word for why.
std::string FailureReason(const std::string& what, int err) {
    return what.empty() ? std::strerror(err) : what + ": " + std::strerror(err);
}

}  // namespace

FileError::FileError(const std::string& message, std::string path, std::string reason, int err)
    : Exception(message), path_(std::move(path)), reason_(std::move(reason)), errno_(err) {}

FileSystem& PosixFileSystem() {
    static Posix posix;
    return posix;
}

FileSystem& TheFileSystem() {
    FileSystem* fs = g_override.load(std::memory_order_acquire);
    return fs ? *fs : PosixFileSystem();
}

// Each scope restores what it found, so nested scopes must end in reverse order.
ScopedFileSystem::ScopedFileSystem(FileSystem& fs) : previous_(g_override.exchange(&fs)) {}

ScopedFileSystem::~ScopedFileSystem() { g_override.store(previous_); }

// ---------------------------------------------------------------- FileReplacement

FileReplacement::FileReplacement(std::string path, const ReplaceOptions& options)
    : fs_(TheFileSystem()), path_(std::move(path)), folder_(FolderOf(path_)) {
    struct stat old {};
    // Anything but an existing regular file counts as nothing to replace: no mode or owner is
    // copied and no rewrite in place is tried.
    replaces_file_ = ::stat(path_.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    const bool keep = replaces_file_ && options.keepModeAndOwner;
    const bool mayRewrite = replaces_file_ && options.rewriteInPlaceIfNeeded;
    // Discard leaves temp_ empty, which later tells Commit that there is nothing to rename.
    auto rewriteInPlace = [&] {
        Discard();
        if (const int err = fs_.OpenForRewrite(path_, file_)) Fail("", err);
    };

    // A kept mode may be wider than the new file should be while it is written.
    const mode_t createMode =
        keep ? 0600 : options.newFileMode < 0 ? 0666 : static_cast<mode_t>(options.newFileMode & 07777);
    for (int attempt = 0;; ++attempt) {
        temp_ = TempNameFor(path_);
        const int err = fs_.CreateExclusive(temp_, createMode, file_);
        if (err == 0) break;
        // The name was not created here, so it is forgotten before Discard could remove another's
        // file. A name collision is retried up to 16 times.
        temp_.clear();
        if (err == EEXIST && attempt < 16) continue;
        if (mayRewrite && (err == EACCES || err == EPERM || err == EROFS)) {
            rewriteInPlace();
            return;
        }
        Fail("cannot create a file in " + folder_, err);
    }
    if (keep) {
        struct stat mine {};
        if (const int err = file_->Stat(mine)) Fail("", err);
        // If the owner cannot be kept and rewriting is not allowed, the new file goes on with its
        // present owner.
        if ((mine.st_uid != old.st_uid || mine.st_gid != old.st_gid) && file_->SetOwner(old.st_uid, old.st_gid) != 0 &&
            mayRewrite) {
            // Renaming would hand the file to this process's user.
            rewriteInPlace();
            return;
        }
        // The mode follows the owner, since changing the owner can clear the set-user-ID and
        // set-group-ID bits.
        if (const int err = file_->SetMode(old.st_mode & 07777)) Fail("", err);
    } else if (options.newFileMode >= 0) {
        // The umask may have narrowed the mode at creation: 0666 under umask 022 gives 0644.
        // Setting it again gives exactly the requested bits.
        if (const int err = file_->SetMode(static_cast<mode_t>(options.newFileMode & 07777))) Fail("", err);
    }
}

FileReplacement::~FileReplacement() { Discard(); }

void FileReplacement::Discard() {
    file_.reset();
    if (!temp_.empty()) fs_.Remove(temp_);
    temp_.clear();
}

void FileReplacement::Fail(const std::string& what, int err) {
    // Cleans up before throwing, because a constructor that throws does not get its destructor
    // run. It also closes the file, so a later Write or Commit stops at RequireOpen.
    Discard();
    const std::string reason = FailureReason(what, err);
    throw FileError("Cannot write " + path_ + ": " + reason, path_, reason, err);
}

void FileReplacement::RequireOpen() const {
    if (!file_) throw Exception("The new content of " + path_ + " was already committed or has failed.");
}

void FileReplacement::Write(std::string_view bytes) {
    RequireOpen();
    if (const int err = file_->Append(bytes)) Fail("", err);
}

// The data is synced before any name points to it, so a crash after the rename does not expose an
// unwritten file. Stat needs the descriptor and so comes before Close.
struct stat FileReplacement::Finish() {
    RequireOpen();
    struct stat st {};
    if (const int err = file_->Sync()) Fail("flushing it to disk failed", err);
    if (const int err = file_->Stat(st)) Fail("", err);
    const int err = file_->Close();
    file_.reset();
    if (err) Fail("", err);
    return st;
}

struct stat FileReplacement::Commit() {
    const struct stat st = Finish();
    if (temp_.empty()) return st;  // rewritten in place
    // Swapped in, the old file keeps the temporary name until the folder is synced and can go back.
    int err = replaces_file_ ? fs_.Exchange(temp_, path_) : ENOENT;
    // A target that was not a regular file at construction starts with ENOENT, which leads to the
    // plain rename below. So swapped means that temp_ now names the old file.
    const bool swapped = err == 0;
    // Not there any more, or a file system that cannot swap names: a plain rename.
    if (err == ENOENT || err == EINVAL || err == ENOSYS || err == EOPNOTSUPP) err = fs_.Rename(temp_, path_);
    if (err) Fail("cannot put the new file in place", err);
    if ((err = fs_.SyncFolder(folder_))) {
        // Put the old state back; whatever then has the temporary name goes with it. Renamed over a file
        // where names cannot be swapped, the new content stays.
        if (swapped)
            fs_.Exchange(temp_, path_);
        else if (!replaces_file_)
            fs_.Rename(path_, temp_);
        Fail("flushing its folder to disk failed", err);
    }
    // Only a swap leaves a file under the temporary name; after a plain rename that name is gone.
    if (swapped) fs_.Remove(temp_);
    temp_.clear();
    return st;
}

// Returns false, dropping the new content, when the path already exists.
bool FileReplacement::CommitIfMissing() {
    RequireOpen();
    if (temp_.empty()) throw Exception("The new content of " + path_ + " was written in place.");
    Finish();
    // Link fails with EEXIST on an existing name, where a rename would replace it, so check and
    // creation are one step.
    if (const int err = fs_.Link(temp_, path_)) {
        if (err == EEXIST) {
            Discard();
            return false;
        }
        Fail("cannot put the new file in place", err);
    }
    // Removes the temporary name before the folder sync, so that one sync covers both changes; the
    // content lives on under path_.
    Discard();
    if (const int err = fs_.SyncFolder(folder_)) Fail("flushing its folder to disk failed", err);
    return true;
}

// ---------------------------------------------------------------- whole files

struct stat ReplaceFileAtomically(const std::string& path, std::string_view bytes, const ReplaceOptions& options) {
    FileReplacement r(path, options);
    r.Write(bytes);
    return r.Commit();
}

bool CreateFileExclusively(const std::string& path, std::string_view bytes, mode_t mode) {
    ReplaceOptions options;
    options.newFileMode = static_cast<int>(mode);
    // The mode comes from the argument, even if a file already has that name.
    options.keepModeAndOwner = false;
    FileReplacement r(path, options);
    r.Write(bytes);
    return r.CommitIfMissing();
}

void RenameFile(const std::string& from, const std::string& to) {
    FileSystem& fs = TheFileSystem();
    auto fail = [&](const std::string& what, int err) {
        const std::string reason = FailureReason(what, err);
        throw FileError("Cannot rename " + from + " to " + to + ": " + reason, to, reason, err);
    };
    if (const int err = fs.Rename(from, to)) fail("", err);
    const std::string folder = FolderOf(to);
    // By now the rename has happened and is not undone if a sync fails. A move between folders
    // changes both, so each is synced.
    if (const int err = fs.SyncFolder(folder)) fail("flushing its folder to disk failed", err);
    if (FolderOf(from) != folder)
        if (const int err = fs.SyncFolder(FolderOf(from))) fail("flushing its folder to disk failed", err);
}

}  // namespace qv
