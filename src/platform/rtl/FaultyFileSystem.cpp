/*
 * Puts a counting and failing layer over another file system. Each counted operation first goes
 * through Step, which numbers the call, logs its kind and answers 0 or a planned errno value; a
 * planned error returns before the base sees the call. Opened files are wrapped too, so their
 * writes, syncs and owner changes share the same counters, plans and log under one mutex. Wrapped
 * files refer back to this object, which must outlive them.
 */
#include "platform/rtl/FaultyFileSystem.h"

namespace qv {

class FaultyFileSystem::File final : public WritableFile {
public:
    File(FaultyFileSystem& owner, std::unique_ptr<WritableFile> base) : owner_(owner), base_(std::move(base)) {}
    int Append(std::string_view bytes) override {
        if (const int err = owner_.Step(FileOp::Write)) return err;
        return base_->Append(bytes);
    }
    int Sync() override {
        if (const int err = owner_.Step(FileOp::SyncFile)) return err;
        return base_->Sync();
    }
    // SetMode, Stat and Close skip Step, so they are neither counted nor logged and cannot be made
    // to fail.
    int SetMode(mode_t mode) override { return base_->SetMode(mode); }
    int SetOwner(uid_t uid, gid_t gid) override {
        if (const int err = owner_.Step(FileOp::SetOwner)) return err;
        return base_->SetOwner(uid, gid);
    }
    int Stat(struct stat& st) override { return base_->Stat(st); }
    int Close() override { return base_->Close(); }

private:
    FaultyFileSystem& owner_;
    std::unique_ptr<WritableFile> base_;
};

const char* FileOpName(FileOp op) {
    switch (op) {
        case FileOp::Create: return "create";
        case FileOp::Write: return "write";
        case FileOp::SyncFile: return "sync file";
        case FileOp::SetOwner: return "set owner";
        case FileOp::Rename: return "rename";
        case FileOp::Link: return "link";
        case FileOp::SyncFolder: return "sync folder";
    }
    return "?";
}

FaultyFileSystem::FaultyFileSystem(FileSystem& base) : base_(base) {}

void FaultyFileSystem::FailNth(FileOp op, int n, int err) {
    std::lock_guard lock(mu_);
    // The plan stores an absolute call number: with 3 writes already made, n = 2 is kept as call
    // 5.
    plans_.push_back({op, calls_[static_cast<std::size_t>(op)] + n, err});
}

int FaultyFileSystem::Calls(FileOp op) const {
    std::lock_guard lock(mu_);
    return calls_[static_cast<std::size_t>(op)];
}

std::vector<FileOp> FaultyFileSystem::Log() const {
    std::lock_guard lock(mu_);
    return log_;
}

int FaultyFileSystem::Step(FileOp op) {
    std::lock_guard lock(mu_);
    // A call that is made to fail still counts and is logged, so the numbers of later plans do not
    // shift.
    const int call = ++calls_[static_cast<std::size_t>(op)];
    log_.push_back(op);
    for (const Plan& p : plans_)
        if (p.op == op && p.at == call) return p.err;
    return 0;
}

int FaultyFileSystem::Opened(int err, std::unique_ptr<WritableFile>& out) {
    // The base's file moves into the wrapper, which then takes its place in out.
    if (err == 0) out = std::make_unique<File>(*this, std::move(out));
    return err;
}

int FaultyFileSystem::CreateExclusive(const std::string& path, mode_t mode, std::unique_ptr<WritableFile>& out) {
    if (const int err = Step(FileOp::Create)) return err;
    // Both functions take out by reference, so the base has filled it by the time Opened runs.
    return Opened(base_.CreateExclusive(path, mode, out), out);
}

int FaultyFileSystem::OpenForRewrite(const std::string& path, std::unique_ptr<WritableFile>& out) {
    if (const int err = Step(FileOp::Create)) return err;
    return Opened(base_.OpenForRewrite(path, out), out);
}

int FaultyFileSystem::Rename(const std::string& from, const std::string& to) {
    if (const int err = Step(FileOp::Rename)) return err;
    return base_.Rename(from, to);
}

int FaultyFileSystem::Exchange(const std::string& a, const std::string& b) {
    if (const int err = Step(FileOp::Rename)) return err;
    return base_.Exchange(a, b);
}

int FaultyFileSystem::Link(const std::string& from, const std::string& to) {
    if (const int err = Step(FileOp::Link)) return err;
    return base_.Link(from, to);
}

int FaultyFileSystem::SyncFolder(const std::string& folder) {
    if (const int err = Step(FileOp::SyncFolder)) return err;
    return base_.SyncFolder(folder);
}

// Removal bypasses Step, so cleaning up after a planned failure does not show in the log.
int FaultyFileSystem::Remove(const std::string& path) { return base_.Remove(path); }

}  // namespace qv
