// The job server over real loopback sockets: the protocol frame, the serialised kinds, the status
// files, the safety limits and the control jobs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "foundation/QVPaths.h"
#include "foundation/QVUtils.h"
#include "platform/inifile/IniFile.h"
#include "platform/host/Daemon.h"
#include "platform/net/TcpClient.h"
#include "platform/net/TcpError.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/testsupport/ProcessStatus.h"
#include "platform/rtl/testsupport/TempFolder.h"
#include "platform/zip/ZipArchive.h"
#include "service/TaskMain.h"
#include "service/TaskThrds.h"
#include "service/testsupport/ServiceTestSupport.h"

namespace qv {
namespace {

using Lines = std::vector<std::string>;
using test::RunJob;
using test::WaitUntil;

// Drives a running service as a client would: send the id line, the parameter lines and this
// end-of-data line, then compare the lines that come back. The fixture sets up an installation and
// a stepping clock, and each test starts the service itself once its settings are written. Answers
// are compared directly, while log lines, counters and status files are mostly polled, because the
// server may update them after the client has its answer. Jobs left open on purpose hold a group
// or a connection slot while a second client tries its luck.
const std::string kEOD = "Orvandel_Status_100";
// Acknowledges the end-of-data line; in these tests it is the first line of any answer that is not
// empty.
const std::string k101 = "Orvandel_Status_101";
// Closes an answer whose work went well.
const std::string k200 = "Orvandel_Status_200";
// Closes an answer whose work failed, after the 101 that only confirmed the receipt of the lines.
const std::string k201 = "Orvandel_Status_201";

// Fixture for one service on a loopback port. Svc, Port, Job and Open need Start to have run,
// because service_ is null until then.
class JobServerTest : public ::testing::Test {
protected:
    // Called by the tests and not by SetUp, so that a test can change SrvConfig or the automatic
    // task settings before the service reads them.
    void Start() { service_ = std::make_unique<test::RunningService>(); }
    void SetUp() override {}
    TQVOrvandelSvc& Svc() { return service_->Svc(); }
    std::uint16_t Port() { return service_->Port(); }
    Lines Job(const Lines& lines) { return RunJob(Port(), lines); }
    // The client side of a job that is left open.
    std::unique_ptr<TcpClient> Open(const Lines& lines) { return test::OpenJob(Port(), lines); }
    // Polls for up to five seconds, since the job may write its log line after the client has
    // received its answer.
    bool LogEventually(const std::string& text) {
        return WaitUntil([&] { return inst_.JobLogHas(text); }, std::chrono::seconds(5));
    }
    // A job-log text that starts with `start` and holds `holding` somewhere.
    bool JobLogHasLine(std::string_view start, std::string_view holding = {}) const {
        // An empty start matches every text, so JobLogHasLine("", x) searches for x anywhere in a
        // line.
        for (const std::string& t : inst_.JobLogTexts())
            if (t.starts_with(start) && t.find(holding) != std::string::npos) return true;
        return false;
    }

    // The order of these three members counts: they are built downwards and destroyed upwards, so
    // the service stops while its clock and its folders still exist.
    test::TestInstallation inst_;
    // Replaces the clock behind TheClock(), so service time starts at 10:00 on 3 June 2025 and not
    // at the real time.
    test::ScopedClock clock_{std::make_shared<test::SteppingClock>(EncodeDateTime(2025, 6, 3, 10, 0, 0, 0))};
    std::unique_ptr<test::RunningService> service_;
};

TEST_F(JobServerTest, EndOfDataLineIsComparedWithoutCase) {
    Start();
    // The end-of-data line has the right text in mixed case and is still acknowledged.
    EXPECT_EQ(Job({"6", "False", "orvandel_STATUS_100"}), Lines{k101});
    EXPECT_TRUE(LogEventually("Finished set Automatic tasks service to False"));
    EXPECT_TRUE(inst_.JobLogHas("Submitting Orvandel Job: tChangeAutoTasksStatusJob"));
    EXPECT_FALSE(Svc().AutoTasksThread()->TimerEnabled());
}

TEST_F(JobServerTest, WrongEndOfDataGetsNoAcknowledgement) {
    Start();
    // The number differs from the expected 100, so the connection closes without a single line of
    // answer.
    EXPECT_EQ(Job({"6", "True", "Orvandel_Status_99"}), Lines{});
    EXPECT_TRUE(LogEventually("Error - End of Data message not received for Change AutoTasks Status job. Cannot continue."));
}

TEST_F(JobServerTest, EmptyOrForeignIdTakesTheUnhandledSteps) {
    Start();
    // An empty id line counts as job -1. The end-of-data line is still read and acknowledged,
    // although no such job exists.
    EXPECT_EQ(Job({"", kEOD}), Lines{k101});
    EXPECT_TRUE(LogEventually("Error - UnImplemented Job Id: -1"));
    EXPECT_TRUE(inst_.JobLogHas("Submitting Orvandel Job: Orvandel JobId is invalid"));
    // A kind the dispatch table hands to the batch runners but that has none: the first parameter
    // line is taken as the end-of-data line.
    EXPECT_EQ(Job({"46", "ann", kEOD}), Lines{});
    EXPECT_TRUE(LogEventually("Error - UnImplemented Job Id: 46"));
    EXPECT_TRUE(LogEventually("Error - End of Data message not received for UnImplemented Job Id. Cannot continue."));
    // For an unknown id the line right after it is taken as end of data. Here that is the real
    // one, so 101 comes back, unlike with job 46 above.
    EXPECT_EQ(Job({"77", kEOD}), Lines{k101});
}

TEST_F(JobServerTest, Job9IsClosedWithoutReadingAnything) {
    Start();
    // Only the id is sent. If the server waited for more lines, the connection would stay open and
    // no end would be seen here.
    auto client = Open({"9"});
    EXPECT_EQ(test::ReadUntilClosed(*client), Lines{});
    EXPECT_TRUE(inst_.JobLogHas("Submitting Orvandel Job: tUpdateQuorvelPrgmJob"));
}

TEST_F(JobServerTest, Job13SendsTheLogDotStuffedThen200) {
    Start();
    // The monitor log already holds its header line, so the test appends and expects the header
    // first in the answer.
    const std::string monitorLog = inst_.LogDir() + "QVOrvandelLog.txt";
    std::ofstream(monitorLog, std::ios::app) << ".hidden\n..two\nplain\n";
    // A lone "." ends the list, so a log line that starts with a dot gets one more: ".hidden"
    // travels as "..hidden" and "..two" as "...two". The Windows folder in the request plays no
    // part, only the file name does.
    EXPECT_EQ(Job({"13", "C:\\Quorvel\\Server\\QVOrvandelLog.txt", kEOD}),
              (Lines{k101, "***** Quorvel/net QVOrvandel Log - Will be moved everyday ****", "..hidden", "...two",
                     "plain", ".", k200}));
    // Empties the log. The next request names no file, gets the monitor log and so receives a list
    // with nothing before its ".".
    std::ofstream(monitorLog, std::ios::trunc).flush();
    EXPECT_EQ(Job({"13", "", kEOD}), (Lines{k101, ".", k200}));
    const Lines jobs = Job({"13", "/var/log/qvjobslog.TXT", kEOD});
    // The least is 101, one log line, "." and 200. The jobs log cannot be empty, since the service
    // has logged these very jobs.
    ASSERT_GE(jobs.size(), 4u);
    EXPECT_EQ(jobs.back(), k200);
}

// What job 13 cannot serve gets its reason as the one line of the list, in the job log too, and 201.
TEST_F(JobServerTest, Job13RefusesWhatItCannotServe) {
    Start();
    const std::string secret = (inst_.Root() / "secret.txt").string();
    std::ofstream(secret) << "root:top secret\n";
    // The link bears a name job 13 accepts, so the refusal has to come from the kind of file and
    // not from its name.
    ASSERT_EQ(::symlink(secret.c_str(), (inst_.LogDir() + "Prev_QVOrvandelLog.txt").c_str()), 0);
    // mkfifo fails when the name is taken, so a file that may be there is removed first.
    std::filesystem::remove(inst_.LogDir() + "Prev_QVJobsLog.txt");
    // Opening a pipe for reading normally blocks until someone writes to it, so a server that
    // simply opened it could hang.
    ASSERT_EQ(::mkfifo((inst_.LogDir() + "Prev_QVJobsLog.txt").c_str(), 0600), 0);
    struct Case {
        const char* name;
        const char* why;
    };
    // The first three names fail on the name itself. The last two pass it, the final one in lower
    // case too, and fail on what lies behind the name.
    for (const Case& c : {Case{"../registry.ini", "only QVOrvandelLog.txt and QVJobsLog.txt"},
                          Case{"AutoTask.Ini", "only QVOrvandelLog.txt and QVJobsLog.txt"},
                          Case{"/etc/passwd", "only QVOrvandelLog.txt and QVJobsLog.txt"},
                          Case{"Prev_QVOrvandelLog.txt", "it is a symbolic link"},
                          Case{"prev_qvjobslog.txt", "it is not a regular file"}}) {
        const Lines got = Job({"13", c.name, kEOD});
        // Four lines: 101, the reason, the "." that ends the list, and 201. The protocol frame
        // stays whole although nothing could be read.
        ASSERT_EQ(got.size(), 4u) << c.name;
        EXPECT_EQ(got[0], k101);
        EXPECT_EQ(got[1].rfind("Error - Cannot read the log ", 0), 0u) << got[1];
        EXPECT_NE(got[1].find(c.why), std::string::npos) << got[1];
        EXPECT_EQ(got[2], ".");
        EXPECT_EQ(got[3], k201);
        // The client's reason must stand in the job log word for word.
        EXPECT_TRUE(LogEventually(got[1])) << got[1];
    }
}

// The monitor log grown to `bytes`, in lines of the log's own kind; returns the number of lines.
std::size_t GrowMonitorLog(const test::TestInstallation& inst, std::size_t bytes) {
    // Opened for appending, so the header the service wrote stays and is counted as the first
    // line.
    std::ofstream log(inst.LogDir() + "QVOrvandelLog.txt", std::ios::app | std::ios::binary);
    std::size_t lines = 1;  // the header
    for (std::size_t written = 0; written < bytes; ++lines) {
        // The two escaped bytes are one UTF-8 letter, so bytes and characters differ. The first
        // line is "Task 1" with 43 bytes, and its line end makes 44.
        const std::string line = fmt::format("0603 10:00:00 - Task {} of Z\xC3\xBCrich finished.", lines);
        log << line << '\n';
        written += line.size() + 1;
    }
    // One for the header plus one for each line written, which is the number of lines job 13 has
    // to send.
    return lines;
}

TEST_F(JobServerTest, Job13SendsALargeLogWithoutCopyingIt) {
    Start();
    const std::size_t lines = GrowMonitorLog(inst_, 24 * 1024 * 1024);
    // VmHWM is the peak of the process's resident memory and does not fall by itself, so the
    // difference shows how far the transfer pushed it up. It is unused when the check below is
    // compiled out.
    [[maybe_unused]] const long before = test::ProcessStatusKb("VmHWM");
    auto client = Open({"13", "", kEOD});
    ASSERT_EQ(client->ReadLn(std::chrono::seconds(10)), k101);
    std::size_t received = 0;
    // The client lives in the same process, so it counts the lines and drops them; keeping them
    // would raise the peak that is being measured.
    for (std::string line; (line = client->ReadLn(std::chrono::seconds(10))) != ".";) ++received;
    EXPECT_EQ(client->ReadLn(std::chrono::seconds(10)), k200);
    EXPECT_EQ(received, lines);
    // The whole log in memory once would be 24 MiB; the service keeps a few chunks of it. (AddressSanitizer
    // holds freed memory back, the client's lines among it, so the peak says nothing there.)
#ifndef __SANITIZE_ADDRESS__
    EXPECT_LT(test::ProcessStatusKb("VmHWM") - before, 8 * 1024) << "KiB more at the peak";
#endif
}

TEST_F(JobServerTest, Job13EndsAClientThatTakesTheLogTooSlowly) {
    // One second is the time allowed for each chunk of the answer, which keeps the test short.
    inst_.SetSrvConfig("LineTimeOutSecs", 1);
    Start();
    // The log has to be far larger than what the socket buffers can take in, otherwise the server
    // would finish sending and never wait for the client.
    GrowMonitorLog(inst_, 16 * 1024 * 1024);
    auto client = Open({"13", "", kEOD});
    ASSERT_EQ(client->ReadLn(std::chrono::seconds(10)), k101);
    // A few bytes at each turn of the wait: never quiet for a second, yet far from a chunk a second.
    const std::string ended = "took less than 65536 bytes of the answer within 1 seconds for Orvandel Job: "
                              "tReadOrvandelLogFileJob. The job was ended (SrvConfig\\LineTimeOutSecs).";
    std::size_t taken = 0;
    char bytes[32];
    // The condition does the slow reading itself: each poll takes 32 bytes and then looks for the
    // log line.
    EXPECT_TRUE(WaitUntil(
        [&] {
            client->ReadBytes(bytes, sizeof bytes, std::chrono::seconds(10));
            taken += sizeof bytes;
            return JobLogHasLine("", ended);
        },
        std::chrono::seconds(30)));
    // Less than 1 MiB of the 16 MiB was taken, so the job was ended early and not after the whole
    // log had gone out.
    EXPECT_LT(taken, 1024u * 1024u);
}

TEST_F(JobServerTest, Kind21JobsRunOneAfterTheOther) {
    Start();
    // An array is announced by its highest index, so "-1" is an empty one. The second array and
    // the end-of-data line are held back, which keeps this job in its group.
    auto first = Open({"21", "3", "ann", "-1"});
    // The second job may start only once the first is counted, or it could enter the group before
    // it.
    ASSERT_TRUE(WaitUntil([&] { return Svc().GetClientOnClickThreadsRunning() == 1; }));
    // A complete job: highest index 0 means one item, "bm1", followed by an empty second array.
    auto second = Open({"21", "3", "bob", "0", "bm1", "-1", kEOD});
    EXPECT_THROW(second->ReadLn(std::chrono::milliseconds(300)), TcpError);  // still waiting for the group

    // Completes the first job. Its connection then ends, the group is freed, and the second job
    // can enter.
    first->WriteLn("-1");
    first->WriteLn(kEOD);
    EXPECT_EQ(test::ReadUntilClosed(*first), Lines{k101});
    EXPECT_EQ(test::ReadUntilClosed(*second), Lines{k101});
    // The group is left on the disconnect event, which may come after the client has seen the end
    // of the connection, hence the wait.
    EXPECT_TRUE(WaitUntil([&] { return Svc().GetClientOnClickThreadsRunning() == 0; }));

    const IniFile status(inst_.AppLogDir() + "bob_21.ini");
    EXPECT_EQ(status.ReadString("Global", "TaskName", ""), "Client On Click");
    // The one bookmark "bm1" is the record count.
    EXPECT_EQ(status.ReadString("Global", "TaskRecCount", ""), "1");
    EXPECT_EQ(status.ReadString("Global", "TaskStatus", ""), "Finished");
    const Lines details = status.ReadSectionValues("Details");
    ASSERT_EQ(details.size(), 2u);
    EXPECT_EQ(details[0],
              "Line0=Setting up CalcRecs for executing ClientOnCalcclick Job for View and User Name : 3, bob. "
              "BookMarkList Item Count = 1, SelColList Item Count = 0");
    // Only the start is compared, because the rest is the text of the exception.
    EXPECT_EQ(details[1].rfind("Line1=Unable to execute Client On Calc Click job. Error due to Exception : ", 0), 0u);
}

struct BatchValCase {
    const char* batchJobsBy;
    // True when a second job is answered while the first is still open.
    bool overlaps;
};
// GoogleTest finds this by its name and prints the case with it when a test fails.
void PrintTo(const BatchValCase& c, std::ostream* os) { *os << "BatchJobsBy=" << c.batchJobsBy; }

class BatchValTest : public JobServerTest, public ::testing::WithParamInterface<BatchValCase> {};

// Runs two jobs of kind 16 against each other. The first stops after the user name and stays open;
// whether the second is answered before the first goes away depends on BatchJobsBy.
TEST_P(BatchValTest, Kind16IsSerialisedOnlyWhenBatchJobsByIsZero) {
    inst_.SetAutoTask("Global", "BatchJobsBy", GetParam().batchJobsBy);
    Start();
    // Sixteen option lines follow the account list in the second job.
    const Lines options(16, "0");
    auto first = Open({"16", "ann"});
    ASSERT_TRUE(WaitUntil([&] { return inst_.JobLogHas("Submitting Orvandel Job: tManualBatchValJob"); }));
    TheClock().Sleep(std::chrono::milliseconds(150));  // the first job passes its group step, if any
    ASSERT_TRUE(WaitUntil([&] { return !GetParam().overlaps ? Svc().GetManualBatchValThreadsRunning() == 1 : true; }));
    Lines second{"16", "bob", "A1,A2"};
    second.insert(second.end(), options.begin(), options.end());
    second.push_back(kEOD);
    auto other = Open(second);
    if (GetParam().overlaps) {
        EXPECT_EQ(other->ReadLn(std::chrono::seconds(10)), k101);
        // With overlapping allowed the job never enters the group, so the counter stays at 0
        // although a job is open.
        EXPECT_EQ(Svc().GetManualBatchValThreadsRunning(), 0);
    } else {
        // No answer within 300 milliseconds means that the second job still waits for its turn.
        EXPECT_THROW(other->ReadLn(std::chrono::milliseconds(300)), TcpError);
    }
    // Dropping the unfinished first job must free the group just as a normal end does, otherwise
    // the read below would time out.
    first->Disconnect();
    if (!GetParam().overlaps) {
        EXPECT_EQ(other->ReadLn(std::chrono::seconds(10)), k101);
    }
    const IniFile status(inst_.AppLogDir() + "bob_16.ini");
    // The 101 comes before the work is done, so the final status is polled and not read once.
    EXPECT_TRUE(WaitUntil([&] { return status.ReadString("Global", "TaskStatus", "") == "Finished"; }));
    // "A1,A2" holds two accounts.
    EXPECT_EQ(status.ReadString("Global", "TaskRecCount", ""), "2");
}

// "0" serialises the jobs, "1" lets them overlap.
INSTANTIATE_TEST_SUITE_P(BatchJobsBy, BatchValTest, ::testing::Values(BatchValCase{"0", false}, BatchValCase{"1", true}));

TEST_F(JobServerTest, StatusFileRunsFromActiveToFinishedWithNumberedDetails) {
    Start();
    // The quotes keep "A 2" together as one item, so the list counts three accounts and not four.
    EXPECT_EQ(Job({"18", "ann", "A1,\"A 2\",A3", kEOD}), Lines{k101});
    const IniFile status(inst_.AppLogDir() + "ann_18.ini");
    EXPECT_EQ(status.ReadString("Global", "TaskName", ""), "tManualReconJob");
    EXPECT_EQ(status.ReadString("Global", "TaskRecCount", ""), "3");
    EXPECT_EQ(status.ReadString("Global", "TaskStatus", ""), "Finished");
    EXPECT_EQ(status.ReadString("Global", "PercentDone", ""), "0");
    // The defaults make a missing key fail: "x" is no number, and a StopTime of 0 would lie before
    // any start.
    EXPECT_LE(StrToFloat(status.ReadString("Global", "StartTime", "x")),
              StrToFloat(status.ReadString("Global", "StopTime", "0")));
    // Detail lines are numbered from 0 without a gap, in a section apart from the status values.
    EXPECT_EQ(status.ReadSection("Details"), (Lines{"Line0", "Line1", "Line2"}));

    // A bad end-of-data line leaves one detail line and a finished file, and no answer.
    EXPECT_EQ(Job({"23", "ann", "IBM", "oops"}), Lines{});
    const IniFile bad(inst_.AppLogDir() + "ann_23.ini");
    EXPECT_EQ(bad.ReadSectionValues("Details"),
              Lines{"Line0=Error - End of Data message not received for Symbol Change Perturb PPO job. Cannot continue."});
    EXPECT_EQ(bad.ReadString("Global", "TaskStatus", ""), "Finished");
}

// PrepareManualJobLog throws on a user name with a slash before it touches any path. The job then
// ends without an answer, no file appears outside the log folder, and the group it had entered is
// free again.
TEST_F(JobServerTest, UserNameCannotLeadTheStatusFileOutOfItsFolder) {
    Start();
    EXPECT_EQ(Job({"18", "../../evil", "A1", kEOD}), Lines{});
    EXPECT_FALSE(std::filesystem::exists(inst_.Root() / "evil_18.ini"));
    // the group is left when the server sees the disconnect, which may come after the client's end of data
    EXPECT_TRUE(WaitUntil([&] { return Svc().GetManualReconThreadsRunning() == 0; }));
}

TEST_F(JobServerTest, StrictIntegerLineEndsTheJob) {
    Start();
    // "three" stands where a number is required. The job ends there, without even a 101.
    EXPECT_EQ(Job({"24", "three", "ann", "-1", kEOD}), Lines{});
    // The same job with valid lines is acknowledged and then fails in its work: 101 followed by
    // 201.
    EXPECT_EQ(Job({"24", "3", "ann", "0", "A1", kEOD}), (Lines{k101, k201}));
    EXPECT_TRUE(LogEventually("Error - Unable to extract accounts."));
}

TEST_F(JobServerTest, OverLongLineEndsTheJobAndIsLogged) {
    Start();
    // The limit itself is still allowed: 81920 characters pass, one more ends the job. It is five
    // times the connection's initial limit, as set in the connect event.
    EXPECT_EQ(Job({"12", std::string(81920, 'a'), kEOD}), Lines{k101});
    EXPECT_EQ(Job({"12", std::string(81921, 'a'), kEOD}), Lines{});
    EXPECT_TRUE(WaitUntil([&] { return JobLogHasLine("Error - A line longer than 81920 characters was received"); }));
}

// Job 24 reads an array of accounts; the lines after its id line.
TEST_F(JobServerTest, ArraysAndAllTheLinesOfAJobAreCapped) {
    Start();
    // Sends the head, then the item repeatedly, then the end of data, and returns all the answer
    // lines.
    const auto send = [&](const Lines& head, std::size_t items, const std::string& item) {
        auto client = Open(head);
        // The server may close the connection while the client is still writing. That write error
        // is expected, and the answer is read all the same.
        try {
            for (std::size_t i = 0; i < items; ++i) client->WriteLn(item);
            client->WriteLn(kEOD);
        } catch (const TcpError&) {
            // the server stopped reading
        }
        return test::ReadUntilClosed(*client);
    };
    const std::string job = " for Orvandel Job: tExtractAccountsJob. The job was ended.";
    struct Case {
        const char* high;
        std::size_t items;
        std::size_t itemLength;
        Lines answer;
        std::string logged;
    };
    // The count is the highest index plus one: 99999 gives 100000 items and passes, 100000 gives
    // one too many. A negative index such as -5 is an empty array. 2147483647 gives 2147483648,
    // one more than a signed 32-bit number holds. In the last case each line is under the line
    // limit, but 900 times 80000 makes 72000000 bytes, above the total of 67108864.
    for (const Case& c : {
             Case{"-5", 0, 1, {k101, k201}, ""},
             Case{"99999", 100000, 1, {k101, k201}, ""},
             Case{"100000", 0, 1, {}, "Error - An array of 100001 items (at most 100000 are accepted) was announced by "},
             Case{"2147483647", 0, 1, {}, "Error - An array of 2147483648 items (at most 100000 are accepted) was announced by "},
             // 900 lines of 80,000 characters: more than 64 MiB in all.
             Case{"899", 900, 80000, {}, "Error - More than 67108864 bytes of lines were received from "},
         }) {
        EXPECT_EQ(send({"24", "3", "ann", c.high}, c.items, std::string(c.itemLength, 'A')), c.answer) << c.high;
        // An empty text marks the accepted cases, which have no refusal to look for.
        if (c.logged.empty()) continue;
        EXPECT_TRUE(WaitUntil([&] { return JobLogHasLine(c.logged, job); })) << c.logged;
    }
}

TEST_F(JobServerTest, SilentClientTimesOut) {
    inst_.SetSrvConfig("LineTimeOutSecs", 1);
    Start();
    // Sends the id and then nothing more, so the server waits for the parameter line until its one
    // second is over.
    auto client = Open({"6"});
    EXPECT_EQ(test::ReadUntilClosed(*client), Lines{});
    EXPECT_TRUE(WaitUntil([&] { return JobLogHasLine("Error - No line was received from 127.0.0.1:"); }));
}

TEST_F(JobServerTest, PeerOutsideTheAllowListIsRefusedAndLogged) {
    inst_.SetSrvConfig("AllowedClients", "10.0.0.0/8, bogus");
    Start();
    EXPECT_EQ(Job({"6", "True", kEOD}), Lines{});
    EXPECT_TRUE(WaitUntil([&] { return JobLogHasLine("Error - Refused connection from 127.0.0.1:"); }));
    EXPECT_TRUE(inst_.JobLogHas(
        "Error - SrvConfig\\AllowedClients entry \"bogus\" is no address or address block; it is ignored."));
    // The refusal comes before the id line is handled, so no job is recorded as submitted.
    EXPECT_FALSE(inst_.JobLogHas("Submitting Orvandel Job: tChangeAutoTasksStatusJob"));
}

TEST_F(JobServerTest, ConnectionCapRefusesTheExtraPeer) {
    inst_.SetSrvConfig("MaxConnections", 1);
    Start();
    // Takes the only slot and keeps it, since the job is still waiting for its next line.
    auto holder = Open({"6"});
    // Opening the client does not mean that the server has counted it yet; without this wait the
    // next job could get the slot.
    ASSERT_TRUE(WaitUntil([&] { return Svc().ConnectionCount() == 1; }));
    EXPECT_EQ(Job({"6", "True", kEOD}), Lines{});
    EXPECT_TRUE(WaitUntil([&] { return JobLogHasLine("", "connections are open already"); }));
}

struct ControlCase {
    Lines send;
    Lines answer;
    // Texts the job log must hold, in no particular order. An empty list means that only the
    // answer is checked.
    Lines logged;
};
// Prints the sent lines, so a failed case can be recognised by its job id and parameters.
void PrintTo(const ControlCase& c, std::ostream* os) {
    *os << "job";
    for (const auto& l : c.send) *os << " " << l;
}

class ControlJobTest : public JobServerTest, public ::testing::WithParamInterface<ControlCase> {};

TEST_P(ControlJobTest, AnswersAndLogs) {
    Start();
    const ControlCase& c = GetParam();
    EXPECT_EQ(Job(c.send), c.answer);
    for (const std::string& line : c.logged) EXPECT_TRUE(LogEventually(line)) << line;
}

// Each case gives the lines sent, the complete answer and the log texts to look for. A 101 alone
// does not mean success: job 2 with index "-1" or "one" is acknowledged and its failure shows only
// in the log. Jobs 25 and 31 send their progress as lines between 101 and the closing 201. The
// first line of job 31 contains the name of the computer, so it is put together when the suite is
// registered.
INSTANTIATE_TEST_SUITE_P(
    Jobs, ControlJobTest,
    ::testing::Values(
        ControlCase{{"2", "Global", "AutoTasksTime", "-1", kEOD},
                    {k101},
                    {"Changing Automatic downloads configuration...",
                     "Error - Invalid Start Time Index specified. Cannot Refresh Start Time."}},
        ControlCase{{"2", "Global", "AutoTasksTime", "one", kEOD},
                    {k101},
                    {"Error - Invalid Start Time Index specified. Cannot Refresh Start Time."}},
        ControlCase{{"2", "Global", "AutoTasksTime", "1", kEOD},
                    {k101},
                    {"Set new task Time : 7:50 PM.", "Changed Automatic downloads configuration."}},
        ControlCase{{"7", "-1", "0", "ann", kEOD}, {k101}, {"Finished setting Run all Automatic tasks flag to True"}},
        ControlCase{{"11", "BackUps", "True", "True", "ann", kEOD},
                    {k101},
                    {"Finished Setting Run Automatic task flag to True for Task : BackUps"}},
        ControlCase{{"12", "Other.txt", kEOD}, {k101}, {"Moving Quorvel/net QVOrvandel Log to back up now..."}},
        ControlCase{{"12", "qvjobslog.txt", kEOD}, {k101}, {"Moved Quorvel/net QVOrvandel Jobs App log."}},
        ControlCase{{"14", kEOD}, {k101}, {}},
        ControlCase{{"17", kEOD}, {k101}, {"Trying to reboot windows...", "Error - Cannot reboot windows."}},
        ControlCase{{"19", "yes", "ann", kEOD}, {k101}, {"Finished Re-setting all Automatic tasks flag to True"}},
        ControlCase{{"20", "BackUps", "0", kEOD},
                    {k101},
                    {"Finished Re-setting Automatic task flag to False for Task : BackUps"}},
        ControlCase{{"27", "ann", kEOD},
                    {k101},
                    // No control panel is configured (SrvConfig\ControlPanelPath): none runs to be closed.
                    {"ATaskUserName=ann", "Velmark Closed..",
                     "Unable to Extract Velmark.Exe from Hot fix File : QuorvelHotFix.zip",
                     "The control panel program to replace is not set (SrvConfig\\ControlPanelPath).",
                     "Finished Applying Velmark Hot Fix."}},
        ControlCase{{"1", "45000.5", "False", "ann", "True", "2", kEOD},
                    {k101, k200},
                    {"Quorvel/net Backup successfully done. Additional steps now..."}},
        ControlCase{{"1", "45000,5", "False", "ann", "True", kEOD}, {k101, k200}, {}},
        ControlCase{{"1", "0", "False", "ann", kEOD}, {k101, k200}, {}},
        ControlCase{{"25", "7", "True", "ann", kEOD},
                    {k101, "Starting manual generate Report Set job...ATaskName = 7",
                     "Report generation is not available in this version of the server.",
                     "Error : Unable to generate report set. Code - 1", k201},
                    {}},
        ControlCase{{"49", "ann", "A1", "45000,25", kEOD}, {k101, k201}, {"Intraday Prices fetch failed"}},
        ControlCase{{"31", "QVDataServerSvc", "Data server", "0", "True", kEOD},
                    {k101, "Checking if Data server(QVDataServerSvc) service is present on machine : " + GetComputerNameUpper() + "...ActionCode is : 0",
                     "Error - Unable to find Quorvel/net Service : QVDataServerSvc",
                     "Finished Quorvel/net Server Check Service job.", k201},
                    {}}));

TEST_F(JobServerTest, ControlJobsSetTheMonitorFlags) {
    Start();
    // The flags live in the monitor thread's object, so the test asks this object and not the log.
    const auto thread = Svc().AutoTasksThread();
    EXPECT_EQ(Job({"7", "True", "False", "ann", kEOD}), Lines{k101});
    // The monitor polls on the stepping clock and may take the run-all up at once: then it has cleared
    // the request and marked the day as run. Either state shows that the job set the flags; before
    // it both are off.
    EXPECT_TRUE(WaitUntil([&] { return thread->RunAllAutoTasksNow() || thread->DontRunAgainToday(); },
                          std::chrono::seconds(5)));
    EXPECT_EQ(Job({"12", "QVOrvandelLog.txt", kEOD}), Lines{k101});
    // Job 12 does not move the monitor log itself but leaves a request for the monitor, and this
    // flag is that request.
    EXPECT_TRUE(thread->ClearOrvandelLogNow());
    // Changes the time only in the settings file. Job 2 with index 1 then has to load it into the
    // monitor's list.
    inst_.SetAutoTask("Global", "AutoTasksTime", "9:15 AM");
    EXPECT_EQ(Job({"2", "Global", "AutoTasksTime", "1", kEOD}), Lines{k101});
    EXPECT_EQ(thread->GetStartTime(1).FString, "9:15 AM");
    // An index outside the start-time list ends the job with its list error.
    EXPECT_EQ(Job({"2", "Global", "AutoTasksTime", "2", kEOD}), Lines{k101});
    // The failed request for index 2 must leave the valid entry as it was.
    EXPECT_EQ(thread->GetStartTime(1).FString, "9:15 AM");
}

// Sends job 27 twice with the same archive, first writable for the group and then for its owner
// only. The program may change only the second time, and must then keep its file mode and leave
// nothing else in its folder.
TEST_F(JobServerTest, Job27ReplacesTheControlPanelOnlyFromAPrivateHotFix) {
    const std::filesystem::path panel = inst_.Root() / "panel";
    std::filesystem::create_directories(panel);
    const std::string program = (panel / "Velmark.Exe").string();
    // The content tells later which version is in place.
    test::PutFile(program, "old");
    ::chmod(program.c_str(), 0755);
    inst_.SetSrvConfig("ControlPanelPath", program);
    Start();
    const std::string archive = GetQVFileDLPath() + "QuorvelHotFix.zip";
    {
        ZipWriter w(archive);
        w.AddBytes("readme.txt", "notes");
        // Inside the archive the program has a folder with a backslash and other letter case than
        // the file on disk, and it has to be found all the same.
        w.AddBytes("Quorvel\\VELMARK.exe", "new");
        w.Close();
    }
    ::chmod(archive.c_str(), 0664);
    EXPECT_EQ(Job({"27", "ann", kEOD}), Lines{k101});
    EXPECT_TRUE(LogEventually("The hot fix file " + archive + " can be written by other users."));
    // The refusal must come before the old program is deleted.
    EXPECT_EQ(test::FileText(program), "old");

    ::chmod(archive.c_str(), 0644);
    EXPECT_EQ(Job({"27", "ann", kEOD}), Lines{k101});
    ASSERT_TRUE(LogEventually("Extracted Velmark.Exe from Hot Fix file : QuorvelHotFix.zip"));
    const Lines texts = inst_.JobLogTexts();
    // The old program is deleted before the new one counts as extracted. If the "Deleted" line is
    // missing, find returns the end and the comparison below fails.
    const auto deleted = std::find(texts.begin(), texts.end(), "Deleted " + program);
    EXPECT_LT(deleted, std::find(texts.begin(), texts.end(), "Extracted Velmark.Exe from Hot Fix file : QuorvelHotFix.zip"));
    EXPECT_EQ(test::FileText(program), "new");
    struct stat st {};
    ASSERT_EQ(::stat(program.c_str(), &st), 0);
    // The new file must carry the old one's mode, so that it can still be run.
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    // Exactly one entry in the folder: no temporary or backup file stays behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(panel), std::filesystem::directory_iterator()), 1);
}

TEST_F(JobServerTest, Job15ActivatesTheSavedMailSettings) {
    Start();
    EXPECT_EQ(Job({"15", "smtp.example.com", kEOD}), Lines{k101});
    // A newly built TEmailInfo picks up the saved settings, so it shows what the job stored and
    // not what it held in memory.
    const TEmailInfo info;
    EXPECT_EQ(info.EmailActiveStatus, tAccountStatusType::asActivated);
}

TEST_F(JobServerTest, PauseClosesTheListenerAndContinueReopensIt) {
    Start();
    // Post only hands over the request; the service carries it out later, so the state of the
    // listener is polled.
    Svc().Control().Post(ControlRequest::Pause);
    ASSERT_TRUE(WaitUntil([&] { return !Svc().IsListening(); }));
    TcpClient client;
    // The port must really be closed, not just reported so: a new client cannot connect.
    EXPECT_THROW(client.Connect("127.0.0.1", Port(), std::chrono::seconds(2)), TcpError);
    // Pausing covers the automatic tasks as well as the listener.
    EXPECT_TRUE(Svc().AutoTasksThread()->GetSuspended());
    Svc().Control().Post(ControlRequest::Continue);
    ASSERT_TRUE(WaitUntil([&] { return Svc().IsListening(); }));
    EXPECT_FALSE(Svc().AutoTasksThread()->GetSuspended());
    // A whole job after the restart shows that the reopened listener serves clients again.
    EXPECT_EQ(Job({"14", kEOD}), Lines{k101});
}

TEST_F(JobServerTest, FindActiveJobContextFindsTheOldestRunningJobOfAKind) {
    Start();
    // Comes first among the connections but has no job record, so the search has to pass over it.
    auto waiting = Open({});  // no id line yet: no job record
    auto older = Open({"6"});
    // Waits until the older job is registered before the newer one is opened; otherwise the two
    // could arrive in either order.
    ASSERT_TRUE(WaitUntil([&] { return Svc().ConnectionCount() == 2 && inst_.JobLogHas("Submitting Orvandel Job: tChangeAutoTasksStatusJob"); }));
    auto newer = Open({"6"});
    ASSERT_TRUE(WaitUntil([&] { return Svc().ConnectionCount() == 3; }));
    std::shared_ptr<TcpConnection> found;
    ASSERT_TRUE(WaitUntil([&] { return Svc().FindActiveJobContext(6, found); }));
    // No job of kind 1 is running. The earlier find is still in the variable, and the call has to
    // clear it, as the next line checks.
    EXPECT_FALSE(Svc().FindActiveJobContext(1, found));
    EXPECT_EQ(found, nullptr);
    ASSERT_TRUE(Svc().FindActiveJobContext(6, found));
    // The id is kept because the variable is overwritten by the next searches.
    const std::uint64_t first = found->Id();
    older->Disconnect();
    // Once the older job has gone, the same search must give the newer one, which has another
    // connection id.
    ASSERT_TRUE(WaitUntil([&] { return Svc().FindActiveJobContext(6, found) && found->Id() != first; }));
}

}  // namespace
}  // namespace qv
