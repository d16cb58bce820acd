/*
 * Runs CompressBackupFolder on real folders below a temporary directory and checks the zips, the
 * copies and the trace lines it leaves. The fixture builds small backup folders, fixes the date
 * with a fake clock and collects traces through the debug sink. Ages are thus counted from
 * 2025-06-10, and the folder names in the tests are chosen to fit that day.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/QVUtils.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/testsupport/TempFolder.h"
#include "platform/zip/ZipArchive.h"
#include "service/fsv_ServerDB.h"
#include "service/testsupport/ServiceTestSupport.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using test::FileText;
using test::PutFile;

class CompressBackupTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetDebugTraceSink([this](const std::string& line) { traces_.push_back(line); });
    }
    // The sink holds a pointer to this fixture, so it has to be removed before the fixture is
    // destroyed.
    void TearDown() override { SetDebugTraceSink(nullptr); }
    // A backup folder as the backup run leaves it.
    std::string Backup(const std::string& name) {
        fs::create_directories(tmp_.Path("Backups/" + name + "/DataBase"));
        PutFile(tmp_.Path("Backups/" + name + "/Status.ini"), "[Status]\n");
        // The folder's name is part of the content, so a test can tell that the right folder went
        // into the zip.
        PutFile(tmp_.Path("Backups/" + name + "/DataBase/QuorvelDB.sqlite"), "db " + name);
        // Returned with a trailing slash, so the tests also cover its removal before the name is
        // taken apart.
        return tmp_.Path("Backups/" + name) + "/";
    }
    std::string Zip(const std::string& name) const { return tmp_.Path("Backups/" + name + ".zip"); }
    bool Traced(const std::string& text) const {
        // Comparing the end is enough, so text that the trace puts in front of a line does not
        // matter.
        return std::find(traces_.begin(), traces_.end(), text) != traces_.end() ||
               std::any_of(traces_.begin(), traces_.end(), [&](const std::string& t) { return t.ends_with(text); });
    }

    test::TempFolder tmp_{"qv_compress"};
    // Has to be declared before scoped_, which is built from it; members are built in the order of
    // their declaration.
    std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>(EncodeDateTime(2025, 6, 10, 12, 0, 0, 0));
    test::ScopedClock scoped_{clock_};
    std::vector<std::string> traces_;
};

TEST_F(CompressBackupTest, OnlyFoldersOlderThanTheAgeAreZipped) {
    // Exactly 7 days before the clock's date, and the next folder is 8 days before it: the two
    // sides of the limit "more than 7".
    const std::string sevenDays = Backup("250603-1000");
    const std::string eightDays = Backup("250602-2359");
    EXPECT_FALSE(CompressBackupFolder(sevenDays, "", 7, false));
    EXPECT_FALSE(fs::exists(Zip("250603-1000")));
    EXPECT_TRUE(CompressBackupFolder(eightDays, "", 7, false));
    const ZipReader zip(Zip("250602-2359"));
    EXPECT_EQ(zip.Read(*zip.Find("DataBase/QuorvelDB.sqlite")), "db 250602-2359");
    EXPECT_NE(zip.Find("Status.ini"), nullptr);
    // Zipping leaves the backup folder itself in place.
    EXPECT_TRUE(fs::is_directory(eightDays));
    // -1: whatever the age, today's too.
    EXPECT_TRUE(CompressBackupFolder(Backup("250610-0900"), "", -1, false));
    EXPECT_TRUE(fs::exists(Zip("250610-0900")));
    // One name without a date, one with month 13, and one with nothing before the hyphen. With age
    // -1, only the date check can refuse them.
    for (const std::string name : {"Archive", "251340-1000", "-1000"})
        EXPECT_FALSE(CompressBackupFolder(Backup(name), "", -1, false)) << name;
}

TEST_F(CompressBackupTest, TheCopyNeverReplacesAFileAndDeletesTheLocalZipOnlyAfterIt) {
    fs::create_directories(tmp_.Path("Offsite"));
    EXPECT_TRUE(CompressBackupFolder(Backup("250501-1000"), tmp_.Path("Offsite"), 7, true));
    EXPECT_TRUE(Traced(" Copying 250501-1000.zip to " + tmp_.Path("Offsite") + "/"));
    EXPECT_FALSE(fs::exists(Zip("250501-1000")));
    // The two files are Status.ini and the database, read here from the copy because the local zip
    // is gone.
    EXPECT_EQ(ZipReader(tmp_.Path("Offsite/250501-1000.zip")).FileCount(), 2u);

    // Takes the name in advance, so the copy must fail. Neither this file nor the new local zip
    // may then be lost.
    PutFile(tmp_.Path("Offsite/250502-1000.zip"), "older copy");
    EXPECT_FALSE(CompressBackupFolder(Backup("250502-1000"), tmp_.Path("Offsite/"), 7, true));
    EXPECT_EQ(FileText(tmp_.Path("Offsite/250502-1000.zip")), "older copy");
    EXPECT_TRUE(fs::exists(Zip("250502-1000")));
    // The exact listing also shows that the refused copy left no partly written file beside the
    // others.
    EXPECT_EQ(tmp_.Entries("Offsite"), (std::vector<std::string>{"250501-1000.zip", "250502-1000.zip"}));

    // A copy-to folder that does not exist: the zip alone decides.
    EXPECT_TRUE(CompressBackupFolder(Backup("250503-1000"), tmp_.Path("Gone"), 7, true));
    EXPECT_TRUE(fs::exists(Zip("250503-1000")));
}

}  // namespace
}  // namespace qv
