// The submitter of jobs 3, 10 and 23: the real one against a recording job server on loopback, and
// the recording double that later tests install.
#include "finops/JobSubmitter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>


#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "finops/testsupport/RecordingJobSubmitter.h"
#include "foundation/SrvConfigKey.h"
#include "platform/registry/Registry.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/testsupport/TempFolder.h"
#include "service/testsupport/RecordingJobServer.h"
#include "platform/net/testsupport/ClosedPort.h"

namespace qv::jobsubmitter_test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using R = TAutoSubmitResult;
using Server = RecordingJobServer;

// Keeps the items in the order given, which the expected comma-joined lines rely on. It builds
// account lists as well as symbol lists.
StringList Symbols(std::initializer_list<const char*> items) {
    StringList l;
    for (const char* s : items) l.Add(s);
    return l;
}

// A settings store of its own (SrvConfig\ListenPort is what the default submitter reads) and a fake
// clock, so the client's pause costs no real time.
class JobSubmitterTest : public ::testing::Test {
protected:
    // folder_ is a member, so it exists before this runs and is removed only after TearDown. The
    // registry file therefore has a folder for the whole test, and the settings path is dropped
    // before the folder goes.
    void SetUp() override {
        SetRegistryFileName(folder_.Path("registry.ini"));
        SetClock(std::make_shared<FakeClock>(45000.5));
    }
    void TearDown() override {
        SetClock(nullptr);
        SetRegistryFileName("");
    }
    // Throws when the key cannot be opened, which fails the test there instead of letting it run
    // on against the default port. The key is opened anew on each call, so one test can change the
    // port repeatedly.
    void SetListenPort(std::int32_t port) {
        Registry reg(KEY_ALL_ACCESS);
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        if (!reg.OpenKey(std::string(kSrvConfigKey), true)) throw Exception("Cannot open SrvConfig");
        reg.WriteInteger("ListenPort", port);
    }

    test::TempFolder folder_{"qv_jobsubmit"};
};

// The callback takes the interface, so the same case drives the real submitter and the recording
// one.
struct JsCase {
    const char* name;
    std::function<R(TJobSubmitter&)> submit;
    std::vector<std::string> lines;  // the id line, the parameter lines, the end-of-data line
};

// The order is part of the contract: the recording test addresses submissions 0 to 6 by position
// and expects exactly seven, so a case added or moved here changes the indexes there.
const std::vector<JsCase>& JsCases() {
    static const std::vector<JsCase> cases = {
        {"download",
         [](TJobSubmitter& s) {
             // After the job number, the two download types travel as the single number 3, then
             // the flag, the symbols and the dates. The start 45000.75 arrives as 45000, without
             // its time of day, while the intraday case further down keeps the fraction of
             // 45432.5. List items that hold a blank are quoted.
             return s.SubmitDLJob(Symbols({"ACME", "BOLT"}), {DownloadDataType::dl_Current, DownloadDataType::dl_Historic},
                                  45000.75, 45010, false);
         },
         {"3", "3", "False", "ACME,BOLT", "45000", "45010", "Orvandel_Status_100"}},
        {"symbol look-up", [](TJobSubmitter& s) { return s.SubmitSymbolLookupJob(Symbols({"NEW CO", "XYZ"}), true); },
         {"10", "\"NEW CO\",XYZ", "True", "Orvandel_Status_100"}},
        {"changed security", [](TJobSubmitter& s) { return s.SubmitSLFPerturbPPOJob("tester", "ACME"); },
         {"23", "tester", "ACME", "Orvandel_Status_100"}},
        {"custodian positions",
         [](TJobSubmitter& s) { return s.SubmitReconJob("tester", Symbols({"A-1", "B 2"})); },
         {"18", "tester", "A-1,\"B 2\"", "Orvandel_Status_100"}},
        {"open lots", [](TJobSubmitter& s) { return s.SubmitOpenLotReconJob("tester", Symbols({"A-1"})); },
         {"29", "tester", "A-1", "Orvandel_Status_100"}},
        {"realized gains", [](TJobSubmitter& s) { return s.SubmitRGainsReconJob("tester", Symbols({"A-1", "C"})); },
         {"30", "tester", "A-1,C", "Orvandel_Status_100"}},
        {"intraday prices",
         [](TJobSubmitter& s) { return s.SubmitIntraDayPriceJob("tester", Symbols({"A-1", "C"}), 45432.5); },
         {"49", "tester", "A-1,C", "45432.5", "Orvandel_Status_100"}},
    };
    return cases;
}

TEST_F(JobSubmitterTest, TheDefaultSubmitterReachesTheServicesOwnJobServer) {
    Server server;
    SetListenPort(server.Port());
    // Counts submissions and connections together: the nth case must be the nth connection. A
    // submission that opened none or two would shift every later comparison.
    std::size_t connection = 0;
    for (const JsCase& c : JsCases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.submit(*CreateJobSubmitter()), R::Done);
        EXPECT_THAT(server.Received(connection++), ElementsAreArray(c.lines));
    }
}

// Runs each job through acceptance, refusal and no listener. The port setting is rewritten before
// every submission, and a fresh submitter is made for each one.
TEST_F(JobSubmitterTest, TheResultSaysWhetherTheJobServerTookTheJob) {
    for (const JsCase& c : JsCases()) {
        SCOPED_TRACE(c.name);
        {
            // Status 101 in lower case still gives Done, so the acknowledgement is matched without
            // regard to case.
            Server lowerCase({Server::Line("orvandel_status_101")});
            SetListenPort(lowerCase.Port());
            EXPECT_EQ(c.submit(*CreateJobSubmitter()), R::Done);
        }
        {
            // The connection succeeds here and only the answer refuses the job, which must stay
            // distinguishable from the failed connection below.
            Server refusing({Server::Line("Orvandel_Status_102")});
            SetListenPort(refusing.Port());
            EXPECT_EQ(c.submit(*CreateJobSubmitter()), R::NotAcknowledged);
        }
        ClosedPort nobody;
        SetListenPort(nobody.Port());
        EXPECT_EQ(c.submit(*CreateJobSubmitter()), R::NoConnection);
    }
}

TEST_F(JobSubmitterTest, TheOwnJobServersPortComesFromTheListenPortSetting) {
    EXPECT_EQ(OwnJobServerPort(), 1998);  // no setting
    SetListenPort(2050);
    EXPECT_EQ(OwnJobServerPort(), 2050);
    SetListenPort(0);  // any free port: only the listener knows it
    EXPECT_EQ(OwnJobServerPort(), 1998);
    // Above 65535, the highest TCP port, so the setting is ignored and the default comes back.
    SetListenPort(70000);
    EXPECT_EQ(OwnJobServerPort(), 1998);
}

TEST_F(JobSubmitterTest, TheRecordingSubmitterKeepsEachSubmissionAndAnswersItsScript) {
    // A real server listens throughout, so that the zero connection count at the end of the scope
    // proves the recorder never used the network.
    Server server;
    SetListenPort(server.Port());
    {
        test::RecordingJobSubmitterScope scope;
        scope.Recorder().ScriptResults({R::NoConnection});
        // The one scripted answer goes to the download. It is recorded all the same, so a failed
        // result does not keep a submission out of the list.
        for (const JsCase& c : JsCases()) c.submit(*CreateJobSubmitter());
        const auto subs = scope.Submissions();
        // ASSERT rather than EXPECT: the lines below index up to 6 and must not run on a shorter
        // list.
        ASSERT_EQ(subs.size(), 7u);
        EXPECT_EQ(subs[0].Job, 3);
        EXPECT_THAT(subs[0].Symbols, ElementsAre("ACME", "BOLT"));
        EXPECT_EQ(subs[0].DownloadType,
                  DownloadDataTypeSet({DownloadDataType::dl_Current, DownloadDataType::dl_Historic}));
        // The recorder keeps the argument as passed, with its time of day, unlike the line sent to
        // a server.
        EXPECT_EQ(subs[0].StartDate, 45000.75);
        EXPECT_EQ(subs[0].EndDate, 45010);
        EXPECT_FALSE(subs[0].UseUserDates);
        EXPECT_EQ(subs[1].Job, 10);
        EXPECT_THAT(subs[1].Symbols, ElementsAre("NEW CO", "XYZ"));
        EXPECT_TRUE(subs[1].ApprovalCode);
        EXPECT_EQ(subs[2].Job, 23);
        EXPECT_EQ(subs[2].UserName, "tester");
        EXPECT_EQ(subs[2].Symbol, "ACME");
        for (std::size_t i = 3; i < 7; ++i) EXPECT_EQ(subs[i].UserName, "tester");
        // The extra parentheses keep the commas inside the braces from being read as separate
        // macro arguments.
        EXPECT_EQ((std::vector<int>{subs[3].Job, subs[4].Job, subs[5].Job, subs[6].Job}),
                  (std::vector<int>{18, 29, 30, 49}));
        EXPECT_THAT(subs[3].Accounts, ElementsAre("A-1", "B 2"));
        EXPECT_THAT(subs[6].Accounts, ElementsAre("A-1", "C"));
        EXPECT_EQ(subs[6].IntraDayDT, 45432.5);
        // The first answer was scripted; the rest are Done.
        scope.Recorder().Clear();
        // Two answers for three submissions: the third falls back to Done. The count of 3 also
        // shows that Clear removed the seven earlier submissions.
        scope.Recorder().ScriptResults({R::NotAcknowledged, R::NoConnection});
        EXPECT_EQ(CreateJobSubmitter()->SubmitSLFPerturbPPOJob("u", "A"), R::NotAcknowledged);
        EXPECT_EQ(CreateJobSubmitter()->SubmitSLFPerturbPPOJob("u", "B"), R::NoConnection);
        EXPECT_EQ(CreateJobSubmitter()->SubmitSLFPerturbPPOJob("u", "C"), R::Done);
        EXPECT_EQ(scope.Recorder().Count(), 3u);
        EXPECT_EQ(server.ConnectionCount(), 0u);
    }
    // Gone with its scope: the real submitter again.
    EXPECT_FALSE(JobSubmitterFactory());
    // The server started at the top now gets its first connection, so the default submitter is
    // back in use and not merely reported as such.
    EXPECT_EQ(CreateJobSubmitter()->SubmitSLFPerturbPPOJob("tester", "ACME"), R::Done);
    EXPECT_EQ(server.ConnectionCount(), 1u);
}

// Only "B" may reach the outer recorder: its count of 1 shows both that "A" stayed with the inner
// scope and that the outer one was reinstated rather than the default.
TEST_F(JobSubmitterTest, ANestedRecordingScopePutsTheOuterOneBack) {
    test::RecordingJobSubmitterScope outer;
    {
        test::RecordingJobSubmitterScope inner;
        CreateJobSubmitter()->SubmitSymbolLookupJob(Symbols({"A"}), false);
        EXPECT_EQ(inner.Recorder().Count(), 1u);
    }
    CreateJobSubmitter()->SubmitSymbolLookupJob(Symbols({"B"}), false);
    EXPECT_EQ(outer.Recorder().Count(), 1u);
    EXPECT_THAT(outer.Submissions()[0].Symbols, ElementsAre("B"));
}

}  // namespace
}  // namespace qv::jobsubmitter_test
