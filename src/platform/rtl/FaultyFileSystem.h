#pragma once
// A file system for tests: passes every call to a real one, records the kinds of call made, and fails
// the n-th call of a chosen kind with an errno value.
#include <array>
#include <mutex>
#include <vector>

#include "platform/rtl/FileSystem.h"

namespace qv {

// Create: CreateExclusive and OpenForRewrite; Rename: Rename and Exchange. Removal never fails.
enum class FileOp { Create, Write, SyncFile, SetOwner, Rename, Link, SyncFolder };
inline constexpr std::size_t kFileOpCount = 7;
const char* FileOpName(FileOp op);
// The steps of replacing a file through the seam (new file, its data, its sync, the rename, the folder's
// sync), each of which a test fails in turn to see that the old file stays whole.
inline constexpr FileOp kReplacementSteps[] = {FileOp::Create, FileOp::Write, FileOp::SyncFile, FileOp::Rename,
                                               FileOp::SyncFolder};

class FaultyFileSystem final : public FileSystem {
public:
    explicit FaultyFileSystem(FileSystem& base = PosixFileSystem());

    // The n-th call of the kind from now on (1: the next) fails with err; the others go through.
    void FailNth(FileOp op, int n, int err);
    int Calls(FileOp op) const;
    // The kinds of call made so far, in order.
    std::vector<FileOp> Log() const;

    int CreateExclusive(const std::string& path, mode_t mode, std::unique_ptr<WritableFile>& out) override;
    int OpenForRewrite(const std::string& path, std::unique_ptr<WritableFile>& out) override;
    int Rename(const std::string& from, const std::string& to) override;
    int Exchange(const std::string& a, const std::string& b) override;
    int Link(const std::string& from, const std::string& to) override;
    int SyncFolder(const std::string& folder) override;
    int Remove(const std::string& path) override;

private:
    class File;
    // 0, or the error planned for this call.
    int Step(FileOp op);
    int Opened(int err, std::unique_ptr<WritableFile>& out);

    struct Plan {
        FileOp op;
        int at;
        int err;
    };
    FileSystem& base_;
    mutable std::mutex mu_;
    std::array<int, kFileOpCount> calls_{};
    std::vector<Plan> plans_;
    std::vector<FileOp> log_;
};

}  // namespace qv
