/*
 * Tests file replacement, exclusive creation and renaming against a real temporary folder, with a
 * FaultyFileSystem installed to record each operation and fail a chosen one. A test puts a file in
 * place, installs the faulty file system for a scope, arms a failure and then checks three things:
 * the error, the file's content and the folder's entries. The entry check matters as much as the
 * content, because a leftover temporary file would show up only there. Some expectations depend on
 * whether the process runs as root, since only root can give a file to another owner.
 */
#include "platform/rtl/FileSystem.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>

#include "platform/rtl/FaultyFileSystem.h"
#include "platform/rtl/testsupport/TempFolder.h"

namespace fs = std::filesystem;

namespace qv {
namespace {

using test::FileTextIfAny;
using test::PutFile;

class FileSystemTest : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return tmp_.Path(name); }
    std::vector<std::string> Entries() const { return tmp_.Entries(); }
    // Returns a zeroed struct when the call fails, but the test is marked as failed at that point,
    // with the path in the message.
    static struct stat Stat(const std::string& path) {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
        return st;
    }
    test::TempFolder tmp_{"qv_fs"};
};

// The log proves the order that makes a replacement durable: content is synced before the rename
// makes it visible, and the folder is synced after it so that the new name survives too.
TEST_F(FileSystemTest, ReplacementSyncsTheFileBeforeTheRenameAndTheFolderAfter) {
    const std::string path = Path("data.ini");
    PutFile(path, "old");
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    const bool root = ::geteuid() == 0;
    // Only root can give the file away. The foreign owner forces the replacement to set an owner,
    // which adds SetOwner to the expected log; otherwise the new file already has the right one.
    if (root) {
        ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    }
    FaultyFileSystem faulty;
    {
        ScopedFileSystem scope(faulty);
        EXPECT_EQ(&TheFileSystem(), &faulty);
        ReplaceFileAtomically(path, "new content");
    }
    EXPECT_EQ(&TheFileSystem(), &PosixFileSystem());
    const std::vector<FileOp> expected = root ? std::vector{FileOp::Create, FileOp::SetOwner, FileOp::Write,
                                                            FileOp::SyncFile, FileOp::Rename, FileOp::SyncFolder}
                                              : std::vector{FileOp::Create, FileOp::Write, FileOp::SyncFile,
                                                            FileOp::Rename, FileOp::SyncFolder};
    EXPECT_EQ(faulty.Log(), expected);
    EXPECT_EQ(FileTextIfAny(path), "new content");
    EXPECT_EQ(Entries(), std::vector<std::string>{"data.ini"});
    const struct stat st = Stat(path);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (root) {
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_gid, 65534u);
    }

    // A new file takes the mode asked for exactly, or 0666 less the umask.
    ReplaceOptions exact;
    exact.newFileMode = 0604;
    ReplaceFileAtomically(Path("exact"), "x", exact);
    EXPECT_EQ(Stat(Path("exact")).st_mode & 07777, 0604u);
    // The umask belongs to the whole process, so it is pinned for one call and restored at once.
    // 0666 less 022 gives the 0644 expected below.
    const mode_t mask = ::umask(022);
    ReplaceFileAtomically(Path("default"), "x");
    ::umask(mask);
    EXPECT_EQ(Stat(Path("default")).st_mode & 07777, 0644u);
    // Not keeping the old mode: a copy takes its source's.
    exact.keepModeAndOwner = false;
    ReplaceFileAtomically(path, "copied", exact);
    EXPECT_EQ(Stat(path).st_mode & 07777, 0604u);
}

// Each step is failed once with a file to replace and once without. In both cases the folder must
// end as it began, even when the failure comes after the rename, at SyncFolder.
TEST_F(FileSystemTest, AFailedStepLeavesTheOldStateWhole) {
    const struct {
        FileOp op;
        int err;
        std::string reason;
    } steps[] = {
        {FileOp::Create, EACCES, "cannot create a file in " + tmp_.Dir() + ": Permission denied"},
        {FileOp::Write, ENOSPC, "No space left on device"},
        {FileOp::SyncFile, EIO, "flushing it to disk failed: Input/output error"},
        {FileOp::Rename, EACCES, "cannot put the new file in place: Permission denied"},
        {FileOp::SyncFolder, EIO, "flushing its folder to disk failed: Input/output error"},
    };
    const std::string path = Path("settings.ini");
    for (const auto& step : steps) {
        for (const bool existed : {true, false}) {
            SCOPED_TRACE(std::string(FileOpName(step.op)) + (existed ? ", replacing" : ", new file"));
            fs::remove(path);
            if (existed) PutFile(path, "[S]\nK=old\n");
            FaultyFileSystem faulty;
            ScopedFileSystem scope(faulty);
            // Fails the first call of this operation, so for Write the error comes from the first
            // of the two pieces.
            faulty.FailNth(step.op, 1, step.err);
            // The replacement is built inside the try block, so an error raised while it is being
            // created is caught and checked as well.
            try {
                FileReplacement r(path);
                r.Write("[S]\n");
                r.Write("K=new\n");
                r.Commit();
                ADD_FAILURE() << "no error";
            } catch (const FileError& e) {
                EXPECT_EQ(std::string(e.what()), "Cannot write " + path + ": " + step.reason);
                EXPECT_EQ(e.Reason(), step.reason);
                EXPECT_EQ(e.Errno(), step.err);
            }
            // An empty optional means no file at all, which differs from an empty file.
            EXPECT_EQ(FileTextIfAny(path), existed ? std::optional<std::string>("[S]\nK=old\n") : std::nullopt);
            EXPECT_EQ(Entries(), existed ? std::vector<std::string>{"settings.ini"} : std::vector<std::string>{});
        }
    }

    // A later write in the stream fails as well as the first; an uncommitted one changes nothing.
    PutFile(path, "old");
    {
        FaultyFileSystem faulty;
        ScopedFileSystem scope(faulty);
        faulty.FailNth(FileOp::Write, 2, ENOSPC);
        FileReplacement r(path);
        r.Write("part one");
        EXPECT_THROW(r.Write("part two"), FileError);
        // After a failed write the content is incomplete, so the replacement must refuse to commit
        // it.
        EXPECT_THROW(r.Commit(), Exception);
    }
    {
        // Leaves scope without Commit, so the destructor has to remove the temporary file.
        FileReplacement abandoned(path);
        abandoned.Write("never committed");
    }
    EXPECT_EQ(FileTextIfAny(path), "old");
    EXPECT_EQ(Entries(), std::vector<std::string>{"settings.ini"});
}

TEST_F(FileSystemTest, WhereNoNewFileCanBeMadeTheFileIsRewrittenInPlaceOnlyWhenAsked) {
    const std::string path = Path("status.ini");
    // The old text is longer than the new one, so a rewrite that failed to empty the file would
    // leave a visible tail.
    PutFile(path, "old and longer");
    // The inode number tells the two ways apart: a rename brings in a different file, while a
    // rewrite keeps this one.
    const ino_t inode = Stat(path).st_ino;
    FaultyFileSystem faulty;
    ScopedFileSystem scope(faulty);

    faulty.FailNth(FileOp::Create, 1, EACCES);
    EXPECT_THROW(ReplaceFileAtomically(path, "new"), FileError);
    EXPECT_EQ(FileTextIfAny(path), "old and longer");

    ReplaceOptions inPlace;
    inPlace.rewriteInPlaceIfNeeded = true;
    // The earlier failure has been used up by the first attempt, so it is armed again for this
    // one.
    faulty.FailNth(FileOp::Create, 1, EACCES);
    ReplaceFileAtomically(path, "new", inPlace);
    EXPECT_EQ(FileTextIfAny(path), "new");
    EXPECT_EQ(Stat(path).st_ino, inode);
    // Covers both attempts above: neither got as far as a rename.
    EXPECT_EQ(faulty.Calls(FileOp::Rename), 0);
    EXPECT_EQ(faulty.Log().back(), FileOp::SyncFile);  // synced all the same

    if (::geteuid() == 0) {
        // An owner the process cannot give: in place too, so the file keeps its owner.
        ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
        faulty.FailNth(FileOp::SetOwner, 1, EPERM);
        ReplaceFileAtomically(path, "newer", inPlace);
        EXPECT_EQ(FileTextIfAny(path), "newer");
        EXPECT_EQ(Stat(path).st_ino, inode);
        EXPECT_EQ(Stat(path).st_uid, 65534u);
    }
    EXPECT_EQ(Entries(), std::vector<std::string>{"status.ini"});
}

// The second creation must report false and leave the first content alone, so a caller can tell
// that it lost the race.
TEST_F(FileSystemTest, ExclusiveCreationMakesOneCompleteFile) {
    const std::string path = Path("key");
    EXPECT_TRUE(CreateFileExclusively(path, "first", 0600));
    EXPECT_FALSE(CreateFileExclusively(path, "second", 0600));
    EXPECT_EQ(FileTextIfAny(path), "first");
    EXPECT_EQ(Stat(path).st_mode & 07777, 0600u);
    EXPECT_EQ(Entries(), std::vector<std::string>{"key"});

    // The name appears at the Link step. A failure up to and including it leaves nothing, while
    // one at SyncFolder comes too late to take the file back.
    const struct {
        FileOp op;
        bool fileStays;
    } steps[] = {{FileOp::Create, false}, {FileOp::Write, false}, {FileOp::SyncFile, false},
                 {FileOp::Link, false},   {FileOp::SyncFolder, true}};
    for (const auto& step : steps) {
        SCOPED_TRACE(FileOpName(step.op));
        fs::remove(path);
        FaultyFileSystem faulty;
        ScopedFileSystem scope(faulty);
        faulty.FailNth(step.op, 1, EIO);
        EXPECT_THROW(CreateFileExclusively(path, "key bytes", 0600), FileError);
        // Once it has its name it is whole, and another process may already use it.
        EXPECT_EQ(FileTextIfAny(path), step.fileStays ? std::optional<std::string>("key bytes") : std::nullopt);
        EXPECT_EQ(Entries().size(), step.fileStays ? 1u : 0u);
    }
}

TEST_F(FileSystemTest, RenameSyncsTheFolderAndSaysWhatFailed) {
    PutFile(Path("log.txt"), "current");
    PutFile(Path("Prev_log.txt"), "previous");
    FaultyFileSystem faulty;
    ScopedFileSystem scope(faulty);
    // EXDEV is what a rename across file systems gives; here it stands for a rename that fails
    // with both files untouched.
    faulty.FailNth(FileOp::Rename, 1, EXDEV);
    try {
        RenameFile(Path("log.txt"), Path("Prev_log.txt"));
        ADD_FAILURE() << "no error";
    } catch (const FileError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot rename " + Path("log.txt") + " to " + Path("Prev_log.txt") + ": " +
                                             std::strerror(EXDEV));
    }
    EXPECT_EQ(FileTextIfAny(Path("Prev_log.txt")), "previous");
    RenameFile(Path("log.txt"), Path("Prev_log.txt"));
    EXPECT_EQ(FileTextIfAny(Path("Prev_log.txt")), "current");
    EXPECT_EQ(Entries(), std::vector<std::string>{"Prev_log.txt"});
    // The failed rename is logged too, but no folder sync follows it; only the second, successful
    // rename is synced.
    EXPECT_EQ(faulty.Log(), (std::vector{FileOp::Rename, FileOp::Rename, FileOp::SyncFolder}));
}

}  // namespace
}  // namespace qv
