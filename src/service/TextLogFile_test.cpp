#include "service/TextLogFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/rtl/FaultyFileSystem.h"

namespace qv {
namespace {

std::string Read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(TextLogFile, MoveToPrevReplacesTheCopyAndSyncsTheFolderOrLeavesBothAsTheyWere) {
    char tmpl[] = "/tmp/qv_textlog_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    TextLogFile log(std::string(tmpl) + "/QVJobsLog.txt");
    std::ofstream(log.PrevPath()) << "last week\n";
    log.OpenNew();
    log.WriteLine("today");
    log.Close();

    FaultyFileSystem faulty;
    ScopedFileSystem scope(faulty);
    faulty.FailNth(FileOp::Rename, 1, EIO);
    EXPECT_FALSE(log.MoveToPrev());
    EXPECT_EQ(Read(log.Path()), "today\n");
    EXPECT_EQ(Read(log.PrevPath()), "last week\n");

    EXPECT_TRUE(log.MoveToPrev());
    EXPECT_EQ(Read(log.PrevPath()), "today\n");
    EXPECT_FALSE(std::filesystem::exists(log.Path()));
    EXPECT_EQ(faulty.Log(), (std::vector{FileOp::Rename, FileOp::Rename, FileOp::SyncFolder}));
    EXPECT_FALSE(log.MoveToPrev());  // nothing left to move
    std::filesystem::remove_all(tmpl);
}

}  // namespace
}  // namespace qv
