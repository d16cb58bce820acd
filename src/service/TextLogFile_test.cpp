#include "service/TextLogFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "platform/rtl/FaultyFileSystem.h"
#include "platform/rtl/testsupport/TempFolder.h"

namespace qv {
namespace {

using test::FileText;
using test::PutFile;

TEST(TextLogFile, MoveToPrevReplacesTheCopyAndSyncsTheFolderOrLeavesBothAsTheyWere) {
    test::TempFolder tmp("qv_textlog");
    TextLogFile log(tmp.Path("QVJobsLog.txt"));
    PutFile(log.PrevPath(), "last week\n");
    log.OpenNew();
    log.WriteLine("today");
    log.Close();

    FaultyFileSystem faulty;
    ScopedFileSystem scope(faulty);
    faulty.FailNth(FileOp::Rename, 1, EIO);
    EXPECT_FALSE(log.MoveToPrev());
    EXPECT_EQ(FileText(log.Path()), "today\n");
    EXPECT_EQ(FileText(log.PrevPath()), "last week\n");

    EXPECT_TRUE(log.MoveToPrev());
    EXPECT_EQ(FileText(log.PrevPath()), "today\n");
    EXPECT_FALSE(std::filesystem::exists(log.Path()));
    EXPECT_EQ(faulty.Log(), (std::vector{FileOp::Rename, FileOp::Rename, FileOp::SyncFolder}));
    EXPECT_FALSE(log.MoveToPrev());  // nothing left to move
}

}  // namespace
}  // namespace qv
