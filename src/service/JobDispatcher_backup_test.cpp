// Job 1 over the socket: its lines, and one backup at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>

#include "platform/rtl/DateTime.h"
#include "service/testsupport/ServiceTestSupport.h"

namespace qv {
namespace {

using BkJobLines = std::vector<std::string>;

// Sends job 1 to a running service and checks the client's answers, the job log and the backup
// folders. After the job number come the date-time serial, the synchronous flag, the user, the
// override flag, a backup type if overridden, and the end-of-data line. The synchronous flag
// decides whether the progress lines go to the client or to the job log, so the tests look for
// them in one or the other. Backups land under bk in the test installation.
class BackUpJobTest : public ::testing::Test {
protected:
    void SetUp() override {
        inst_.SetAutoTask("BackUps", "BackUpFolder", (inst_.Root() / "bk").string());
        service_ = std::make_unique<test::RunningService>();
    }
    // Where in the job log a text first stands after position `from`; -1 when it does not stand there.
    long IndexOf(const std::string& text, long from = -1) const {
        const BkJobLines texts = inst_.JobLogTexts();
        for (long i = from + 1; i < static_cast<long>(texts.size()); ++i)
            if (texts[i] == text) return i;
        return -1;
    }

    test::TestInstallation inst_;
    test::ScopedClock clock_{std::make_shared<test::SteppingClock>(EncodeDateTime(2025, 6, 3, 10, 0, 0, 0))};
    std::unique_ptr<test::RunningService> service_;
};

TEST_F(BackUpJobTest, TwoBackupsSubmittedAtOnceRunOneAfterTheOther) {
    // Auxiliary files only: the product's services are not touched.
    const BkJobLines first = {"1", "45811.5", "False", "ann", "True", "2", "Orvandel_Status_100"};
    // The serials name the folders, not the clock: 45811 is 3 June 2025, .5 is 12:00 and .6 is
    // 14:24, hence 250603-1200 and 250603-1424.
    const BkJobLines second = {"1", "45811.6", "False", "bob", "True", "2", "Orvandel_Status_100"};
    // Either job may enter the group first, so the checks below name neither user.
    auto a = std::async(std::launch::async, [&] { return test::RunJob(service_->Port(), first); });
    auto b = std::async(std::launch::async, [&] { return test::RunJob(service_->Port(), second); });
    const BkJobLines done = {"Orvandel_Status_101", "Orvandel_Status_200"};
    EXPECT_EQ(a.get(), done);
    EXPECT_EQ(b.get(), done);
    const long start1 = IndexOf("Starting Quorvel/net backup...");
    // Searching on from start1 finds the other job's equal line.
    const long start2 = IndexOf("Starting Quorvel/net backup...", start1);
    ASSERT_GE(start1, 0);
    ASSERT_GE(start2, 0);
    // The finished lines name the folder: find the first one after the first start.
    long firstEnd = -1;
    const BkJobLines texts = inst_.JobLogTexts();
    for (long i = start1 + 1; i < static_cast<long>(texts.size()) && firstEnd < 0; ++i)
        if (texts[i].starts_with("Finished Quorvel/net backup job.")) firstEnd = i;
    ASSERT_GE(firstEnd, 0);
    // Overlapping backups would log start, start, finish, and start2 would then lie before
    // firstEnd.
    EXPECT_GT(start2, firstEnd);
    EXPECT_TRUE(std::filesystem::exists(inst_.Root() / "bk" / "250603-1200" / "WebScripts"));
    EXPECT_TRUE(std::filesystem::exists(inst_.Root() / "bk" / "250603-1424" / "WebScripts"));
}

TEST_F(BackUpJobTest, ASynchronousBackupReportsToItsClient) {
    const BkJobLines got = test::RunJob(service_->Port(), {"1", "45811.5", "True", "ann", "True", "2", "Orvandel_Status_100"});
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ(got.front(), "Orvandel_Status_101");
    EXPECT_EQ(got[1], "Starting Quorvel/net backup...");
    EXPECT_EQ(got.back(), "Orvandel_Status_200");
    EXPECT_EQ(std::count(got.begin(), got.end(), " All Operations appeared to be successful.."), 1);
    // A synchronous run reports to its client instead of the job log, not to both.
    EXPECT_EQ(IndexOf("Starting Quorvel/net backup..."), -1);
}

TEST_F(BackUpJobTest, ABadEndOfDataLineGetsItsErrorLineAndNoBackup) {
    const struct {
        BkJobLines lines;
        std::string received;
    } cases[] = {
        {{"1", "45811.5", "True", "ann", "False", "Orvandel_Status_99"}, "Orvandel_Status_99"},
        {{"1", "45811.5", "True", "ann", "True", "2", "extra"}, "extra"},
        {{"1", "45811.5", "True", "ann", "True", "two", "Orvandel_Status_1"}, "Orvandel_Status_1"},
    };
    for (const auto& c : cases) {
        const BkJobLines got = test::RunJob(service_->Port(), c.lines);
        EXPECT_EQ(got, BkJobLines{"Error - End of Data message not received for Backup job. Cannot continue. TempStr = " +
                             c.received});
    }
    // Checked after all three cases: a backup started by one of them would have made this folder.
    EXPECT_FALSE(std::filesystem::exists(inst_.Root() / "bk"));
}

}  // namespace
}  // namespace qv
