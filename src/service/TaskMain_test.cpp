// The job log, the log sink's three targets and the monitor thread's end and relaunch.
#include "service/TaskMain.h"

#include "foundation/ShortDateFormat.h"
#include "foundation/TServerSettings.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/EventLog.h"
#include "platform/inifile/IniFile.h"
#include "platform/net/TcpConnection.h"
#include "platform/net/testsupport/ClosedPort.h"
#include "platform/registry/Registry.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Format.h"
#include "schema/TGlobalBL.h"
#include "service/JobContext.h"
#include "service/TaskThrds.h"
#include "service/testsupport/ServiceTestSupport.h"

namespace qv {
namespace {

using test::ScopedClock;
using test::SteppingClock;
using test::TestInstallation;

// Drives the service's start, logging, log move, stop and monitor relaunch against a test
// installation, then checks what is left in the job log, the event log, the console and the log
// folder. Options passed to the service replace its monitor thread, its console and its root
// check, so a test decides when the monitor ends and what it throws. The installation, the clock
// and the collectors are declared ahead of the service that uses them, because destruction runs in
// reverse order and the service must go first. Conditions that depend on another thread are
// awaited with WaitUntil before they are checked.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    // A file that cannot be opened reads as an empty string, so a missing file shows up as a
    // failed comparison and not as an exception.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary, so the text is flushed and the file closed when the statement ends,
// and the service can read it on the next line. Old content is replaced.
void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// The event log's error entries while it lives, from any thread.
class EventErrors {
public:
    // The sink belongs to the whole process and holds this object's address. The object therefore
    // has to be declared before the service, so that it is still there when the service logs its
    // last entry.
    EventErrors() {
        EventLog::SetSink([this](EventKind kind, const std::string& text) {
            if (kind != EventKind::Error) return;
            std::lock_guard lock(mu_);
            texts_.push_back(text);
        });
    }
    ~EventErrors() { EventLog::SetSink(nullptr); }
    // A copy would clear the sink in its destructor while the first object still relies on it.
    EventErrors(const EventErrors&) = delete;
    EventErrors& operator=(const EventErrors&) = delete;

    // Returns a copy taken under the lock, so the caller can go through it while other threads add
    // entries.
    std::vector<std::string> Texts() const {
        std::lock_guard lock(mu_);
        return texts_;
    }

private:
    mutable std::mutex mu_;
    std::vector<std::string> texts_;
};

// A monitor thread that ends at once without a line: the job log holds only the test's own lines, and
// no wake-up of the monitor moves the test's clock.
class QuietMonitor : public TThreadTimer {
public:
    using TThreadTimer::TThreadTimer;
    // The wait belongs in this destructor and not in the base's: Execute is virtual, and the
    // thread must have left it before this part of the object is gone.
    ~QuietMonitor() override { WaitFor(); }

protected:
    void Execute() override {}
};

// Gives each test a started service whose log changes through the test's own calls. Tests may stop
// the service themselves; TearDown then calls ServiceStop a second time.
class JobLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        TQVOrvandelSvc::Options options;
        options.MonitorFactory = [](TThreadTimerContext context, bool reuse) -> std::unique_ptr<TThreadTimer> {
            return std::make_unique<QuietMonitor>(std::move(context), reuse);
        };
        // Fixed to false so that a run of the tests under root does not add the root warning to
        // the log.
        options.RunsAsRoot = [] { return false; };
        svc_ = std::make_unique<TQVOrvandelSvc>(std::move(options));
        bool ok = false;
        svc_->ServiceStart(ok);
        // A fatal failure here makes GoogleTest skip the test body, but TearDown still runs.
        ASSERT_TRUE(ok);
    }
    void TearDown() override {
        bool ok = false;
        // SetUp may have ended before the service was made, hence the test of the pointer.
        if (svc_) svc_->ServiceStop(ok);
    }

    // The order of these members matters: scoped_ is built from clock_, and svc_ comes last so
    // that it is destroyed while the installation and the clock still exist.
    TestInstallation inst_;
    std::shared_ptr<SteppingClock> clock_ = std::make_shared<SteppingClock>(EncodeDateTime(2025, 2, 3, 9, 5, 7, 0));
    ScopedClock scoped_{clock_};
    std::unique_ptr<TQVOrvandelSvc> svc_;
};

TEST(JobLogStart, OldLogBecomesThePrevCopyAndTheNewOneStartsWithItsHeader) {
    TestInstallation inst;
    // The two files get different texts to show which one survives: yesterday's log replaces the
    // older Prev_ copy and is not appended to it.
    WriteFile(inst.LogDir() + "QVJobsLog.txt", "yesterday's line\n");
    WriteFile(inst.LogDir() + "Prev_QVJobsLog.txt", "last week's line\n");
    TQVOrvandelSvc svc;
    bool ok = false;
    svc.ServiceStart(ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ReadFile(inst.LogDir() + "Prev_QVJobsLog.txt"), "yesterday's line\n");
    ASSERT_FALSE(inst.JobLogTexts().empty());
    EXPECT_EQ(inst.JobLogTexts()[0],
              "***** Quorvel/net QVOrvandel App Job execution Log - Will be cleared every Monday ****");
    svc.ServiceStop(ok);
}

TEST(ServiceDates, AStartedServiceShowsDatesInTheShortDateSetting) {
    TestInstallation inst;
    // One-digit day and month on purpose: the start is expected to widen "d.M.yyyy" to
    // "dd.MM.yyyy", so 5 March 2024 prints as 05.03.2024.
    inst.SetSrvConfig("ShortDateFmt", "d.M.yyyy");
    // The format settings are shared by the process and the service changes them, so they are put
    // back at the end for the tests that follow.
    const FormatSettings before = ProcessFormatSettings();
    {
        test::RunningService running;
        EXPECT_TRUE(GlobalBLExists());
        EXPECT_EQ(ProcessFormatSettings().ShortDateFormat, "dd.MM.yyyy");
        EXPECT_EQ(ProcessFormatSettings().DateSeparator, '.');
        EXPECT_EQ(DateToStr(EncodeDate(2024, 3, 5)), "05.03.2024");
        EXPECT_EQ(running.Stop(), 0);
        // The global object lives from start to stop; checking it on both sides shows that the
        // stop takes it down.
        EXPECT_FALSE(GlobalBLExists());
    }
    MutableProcessFormatSettings() = before;
    SetQVShortDateFmt("");
}

TEST(JobLogStart, MissingInstallationKeyStopsTheStartWithAnEventLogError) {
    TestInstallation inst;
    {
        // The inner block ends the registry object before the service is made, so the service
        // opens the registry on its own.
        Registry reg(KEY_ALL_ACCESS);
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        reg.DeleteKey(std::string(kLicenseKeyPath));
    }
    const EventErrors events;
    TQVOrvandelSvc svc;
    EXPECT_EQ(svc.Run(), 1);
    const std::vector<std::string> errors = events.Texts();
    // Exactly one entry is expected: the reason is reported once and carries the command that
    // repairs the installation.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("qvorvandel --install"), std::string::npos) << errors[0];
}

// A monitor whose first pass starts a custodian import, as the import auto task does, and holds it.
class ImportAtFirstPollMonitor : public TThreadTimer {
public:
    using TThreadTimer::TThreadTimer;
    ~ImportAtFirstPollMonitor() override { WaitFor(); }
    // Read by the test's thread and by the event sink while the monitor runs, hence atomic.
    std::atomic<bool> Importing{false};

protected:
    void Execute() override {
        // The service's flag is set before Importing. Whoever sees Importing as true can rely on
        // the flag having been set, which the check after the start depends on.
        ImportingActive() = true;
        Importing = true;
    }
};

TEST(ServiceStartImport, AnImportStartedByTheMonitorsFirstPollKeepsItsFlag) {
    TestInstallation inst;
    ScopedClock clock(std::make_shared<SteppingClock>(EncodeDateTime(2025, 3, 4, 10, 0, 0, 0)));
    // Filled by the factory and read from the event sink, possibly on another thread. It stays
    // null until the monitor is made, so readers test the pointer first.
    std::atomic<ImportAtFirstPollMonitor*> monitor{nullptr};
    TQVOrvandelSvc::Options options;
    options.MonitorFactory = [&](TThreadTimerContext context, bool reuse) -> std::unique_ptr<TThreadTimer> {
        auto made = std::make_unique<ImportAtFirstPollMonitor>(std::move(context), reuse);
        // The address is noted before ownership passes to the service. It may be used as long as
        // the service keeps this monitor, so the test reads it before ServiceStop.
        monitor = made.get();
        return made;
    };
    options.RunsAsRoot = [] { return false; };
    TQVOrvandelSvc svc(std::move(options));
    // The start's closing event line waits until the monitor's import has begun, so whatever the
    // start still does afterwards comes after the import set its flag.
    struct SinkScope {
        explicit SinkScope(EventLog::Sink sink) { EventLog::SetSink(std::move(sink)); }
        // Runs before the service and the monitor pointer are destroyed, also when an ASSERT
        // leaves the test early. No event line can then reach a lambda whose captures are gone.
        ~SinkScope() { EventLog::SetSink(nullptr); }
    } sink([&](EventKind, const std::string& text) {
        if (text == "Quorvel/net QVOrvandel Service successfully started.")
            test::WaitUntil([&] { return monitor.load() && monitor.load()->Importing; });
    });
    bool ok = false;
    svc.ServiceStart(ok);
    ASSERT_TRUE(ok);
    // The wait in the sink can run out of time, so its result is confirmed here before the flag is
    // judged.
    ASSERT_TRUE(monitor.load() && monitor.load()->Importing);
    // A start that cleared the flag after launching the monitor would wipe out the import's mark
    // and fail here.
    EXPECT_TRUE(svc.ImportingActive);
    svc.ServiceStop(ok);
}

// ---- start-up

// A test name from a case's description.
template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& param) {
    std::string name = param.param.name;
    // GoogleTest accepts letters, digits and underscores in parameter names, so "a run that
    // stopped" becomes "a_run_that_stopped". Two descriptions must not become equal this way,
    // since the names have to be unique in a suite. The cast matters because isalnum is undefined
    // for negative char values.
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
}

// The lines the service gives its console, safe from any thread.
class ConsoleLines {
public:
    // The returned function holds this object's address, so the object must outlive the service
    // that received it.
    std::function<void(const std::string&)> Sink() {
        return [this](const std::string& text) {
            std::lock_guard lock(mu_);
            lines_.push_back(text);
        };
    }
    // Each line ends with a line feed, the last one too. A single warning therefore compares equal
    // to its text plus "\n", and no output at all gives an empty string.
    std::string All() const {
        std::lock_guard lock(mu_);
        std::string all;
        for (const std::string& l : lines_) all += l + "\n";
        return all;
    }

private:
    mutable std::mutex mu_;
    std::vector<std::string> lines_;
};

constexpr char kStoppedText[] = "Quorvel/net QVOrvandel Service stopped.";

// Two traces tell how the previous run ended: the last line of its job log and the text in its
// lock file. The cases below show that either one is enough for the log to be kept: a log without
// the stop line beside a "stopped" lock, or a complete log beside a lock that still says
// "running".
struct EvidenceCase {
    const char* name;
    const char* oldLog;   // nullptr: none
    const char* oldLock;  // nullptr: none
    bool kept;
};
// GoogleTest finds this function through the argument's namespace and prints the name instead of
// the bytes of the struct.
void PrintTo(const EvidenceCase& c, std::ostream* os) { *os << c.name; }

class CrashEvidenceTest : public ::testing::TestWithParam<EvidenceCase> {};

TEST_P(CrashEvidenceTest, TheLogOfARunThatDidNotStopIsKeptBesideThePrevCopy) {
    const EvidenceCase& c = GetParam();
    TestInstallation inst;
    // The copy's name is built from this time: 4 February 2025, 09:05:07 becomes
    // "20250204-090507".
    ScopedClock clock(std::make_shared<SteppingClock>(EncodeDateTime(2025, 2, 4, 9, 5, 7, 0)));
    if (c.oldLog) WriteFile(inst.LogDir() + "QVJobsLog.txt", c.oldLog);
    if (c.oldLock) WriteFile(inst.LogDir() + "QVOrvandel.lock", c.oldLock);
    TQVOrvandelSvc::Options options;
    options.RunsAsRoot = [] { return false; };
    test::RunningService running(std::move(options));
    ASSERT_TRUE(running.Svc().IsListening());
    const std::string copy = inst.LogDir() + "QVJobsLog.crashed-20250204-090507.txt";
    // Checked in both directions, so a needless copy after an orderly stop fails as well.
    EXPECT_EQ(std::filesystem::exists(copy), c.kept);
    if (c.kept) {
        EXPECT_EQ(ReadFile(copy), c.oldLog);
    }
    if (c.oldLog) {
        // The ordinary Prev_ copy is made in both situations; the crashed copy comes in addition
        // and does not take its place.
        EXPECT_EQ(ReadFile(inst.LogDir() + "Prev_QVJobsLog.txt"), c.oldLog);
    }
    const auto texts = inst.JobLogTexts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts[0], "***** Quorvel/net QVOrvandel App Job execution Log - Will be cleared every Monday ****");
    EXPECT_EQ(inst.JobLogHas("Warning - The previous run did not stop; its job log is kept as " + copy + "."), c.kept);
    EXPECT_EQ(running.Stop(), 0);
    // The run has to end its own log with the stop line, or the next start would take it for a
    // crash.
    EXPECT_EQ(inst.JobLogTexts().back(), kStoppedText);
}

INSTANTIATE_TEST_SUITE_P(
    PreviousRuns, CrashEvidenceTest,
    ::testing::Values(EvidenceCase{"no earlier run", nullptr, nullptr, false},
                      EvidenceCase{"a run that stopped", "0202 18:00:00 - Quorvel/net QVOrvandel Service stopped.\n",
                                   "stopped\n", false},
                      EvidenceCase{"a log cut off without its stop line", "0202 18:00:00 - Submitting job\n",
                                   "stopped\n", true},
                      EvidenceCase{"a lock still marked running",
                                   "0202 18:00:00 - Quorvel/net QVOrvandel Service stopped.\n", "running pid 1\n",
                                   true}),
    CaseName<EvidenceCase>);

// Five old copies plus the one made at this start give six, so one has to go. It is the copy of 1
// January, the oldest by the stamp in its name.
TEST(CrashEvidence, OnlyTheFiveNewestCrashedLogsStay) {
    TestInstallation inst;
    ScopedClock clock(std::make_shared<SteppingClock>(EncodeDateTime(2025, 2, 4, 9, 5, 7, 0)));
    for (int day = 1; day <= 5; ++day)
        WriteFile(inst.LogDir() + "QVJobsLog.crashed-2025010" + std::to_string(day) + "-120000.txt", "old crash\n");
    // No stop line at the end, which makes the start below treat the previous run as crashed and
    // add the sixth copy.
    WriteFile(inst.LogDir() + "QVJobsLog.txt", "0202 18:00:00 - the last line before the crash\n");
    {
        test::RunningService running;
        EXPECT_EQ(running.Stop(), 0);
    }
    EXPECT_EQ(test::CrashedJobLogs(inst.LogDir()), (std::vector<std::string>{
                        "QVJobsLog.crashed-20250102-120000.txt", "QVJobsLog.crashed-20250103-120000.txt",
                        "QVJobsLog.crashed-20250104-120000.txt", "QVJobsLog.crashed-20250105-120000.txt",
                        "QVJobsLog.crashed-20250204-090507.txt"}));
}

// What a case did to the installation: the words the reason must hold, and a port it keeps taken.
struct Spoilt {
    // All of them must appear on the console and in the first event log error. The first one has a
    // second use: where a job log is expected, it must directly follow "Error - " there.
    std::vector<std::string> words;
    // Null unless the case occupies a port. The test keeps the whole Spoilt until its end, and
    // with it the port, which would otherwise be free again before the service tries to listen.
    std::shared_ptr<ClosedPort> port = nullptr;
};

struct FailedStartCase {
    const char* name;
    // Runs after the installation is complete and before the service is made. It returns the
    // expected words because they contain paths known only at run time.
    std::function<Spoilt(TestInstallation&)> spoil;
    // The failure comes once the installation is taken: the job log then says why and ends as a stop.
    bool afterTheLock;
};
void PrintTo(const FailedStartCase& c, std::ostream* os) { *os << c.name; }

// A null value deletes the entry, while an empty string would be written as such. ASSERT_TRUE
// leaves this helper alone and not the calling test, which goes on with the failure recorded.
void WriteLicenseValue(const std::string& name, const std::string* value) {
    Registry reg(KEY_ALL_ACCESS);
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey(std::string(kLicenseKeyPath), false));
    if (value)
        reg.WriteString(name, *value);
    else
        reg.DeleteValue(name);
}

const FailedStartCase kFailedStarts[] = {
    {"InstallationDir names a missing folder",
     [](TestInstallation& inst) {
         // Ends in a slash, and the same spelling is expected back in both the quoted setting and
         // the reason.
         const std::string gone = (inst.Root() / "gon").string() + "/";
         WriteLicenseValue("InstallationDir", &gone);
         return Spoilt{{"InstallationDir \"" + gone + "\"", inst.RegistryFile(),
                        "the installation folder " + gone + " does not exist", "qvorvandel --install"}};
     },
     false},
    {"the data folder setting is missing",
     [](TestInstallation& inst) {
         // Without this setting the service looks for its scripts below the installation folder,
         // so the expected path leads through install/WebScripts/QVScripts and not through the
         // data folder.
         WriteLicenseValue("UserSpecifiedBaseDataPath", nullptr);
         return Spoilt{{"Could Not Find Tasks Configuration File " + (inst.Root() / "install").string() +
                            "/WebScripts/QVScripts/AutoTask.Ini",
                        "(with no UserSpecifiedBaseDataPath) in " + inst.RegistryFile()}};
     },
     false},
    {"the log folder is missing",
     [](TestInstallation& inst) {
         // This also removes the old job log that the test wrote just before.
         std::filesystem::remove_all(inst.LogDir());
         return Spoilt{{"its log folder " + inst.LogDir() + " does not exist"}};
     },
     false},
    {"AutoTask.Ini is missing",
     [](TestInstallation& inst) {
         std::filesystem::remove(inst.ScriptsDir() + "AutoTask.Ini");
         return Spoilt{{"Could Not Find Tasks Configuration File " + inst.ScriptsDir() + "AutoTask.Ini"}};
     },
     false},
    {"the port is taken",
     [](TestInstallation& inst) {
         // The port is held first and then entered as the service's own ListenPort, so the attempt
         // to listen meets a port in use. It is the one case here that fails after the
         // installation is taken.
         auto taken = std::make_shared<ClosedPort>();
         inst.SetSrvConfig("ListenPort", taken->Port());
         return Spoilt{{"The job server cannot listen. ", "SrvConfig\\ListenPort"}, taken};
     },
     true},
};

class FailedStartTest : public ::testing::TestWithParam<FailedStartCase> {};

TEST_P(FailedStartTest, SaysWhyOnTheConsoleAndInTheEventLogAndServesNothing) {
    const FailedStartCase& c = GetParam();
    TestInstallation inst;
    ScopedClock clock(std::make_shared<SteppingClock>(EncodeDateTime(2025, 2, 4, 9, 5, 7, 0)));
    // A log that ended in an orderly way, so no crashed copy blurs the comparison of the folder.
    WriteFile(inst.LogDir() + "QVJobsLog.txt", "0202 18:00:00 - Quorvel/net QVOrvandel Service stopped.\n");
    const Spoilt spoilt = c.spoil(inst);
    const std::vector<std::string>& words = spoilt.words;
    // Taken after the spoiling, because a case may remove files or the folder itself. What is
    // compared later is the effect of the service alone.
    const auto before = test::FolderContents(inst.LogDir());
    const EventErrors events;
    ConsoleLines console;
    TQVOrvandelSvc::Options options;
    options.Console = console.Sink();
    options.RunsAsRoot = [] { return false; };
    TQVOrvandelSvc svc(std::move(options));
    // Run returns the exit code; 1 stands for a start that failed.
    EXPECT_EQ(svc.Run(), 1);
    EXPECT_FALSE(svc.IsListening());
    EXPECT_EQ(svc.AutoTasksThread(), nullptr);
    EXPECT_FALSE(GlobalBLExists());
    const std::string said = console.All();
    const auto errors = events.Texts();
    ASSERT_FALSE(errors.empty());
    for (const std::string& word : words) {
        EXPECT_NE(said.find(word), std::string::npos) << word << "\n" << said;
        EXPECT_NE(errors[0].find(word), std::string::npos) << word << "\n" << errors[0];
    }
    if (!c.afterTheLock) {
        // A start that fails before it takes the installation must leave the log folder as it was:
        // the old log is neither moved nor written to.
        EXPECT_EQ(test::FolderContents(inst.LogDir()), before);
        // The log must not turn up in the installation folder as a substitute either.
        EXPECT_FALSE(std::filesystem::exists(inst.Root() / "install" / "QVJobsLog.txt"));
        return;
    }
    const auto texts = inst.JobLogTexts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back(), kStoppedText);
    // rfind with position 0 tests for a prefix: the reason has to open the line and not merely
    // occur in it.
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&](const std::string& t) {
        return t.rfind("Error - " + words[0], 0) == 0;
    }));
}

INSTANTIATE_TEST_SUITE_P(Spoilt, FailedStartTest, ::testing::ValuesIn(kFailedStarts), CaseName<FailedStartCase>);

TEST(ServiceStartAsRoot, WarnsInTheJobLogAndOnTheConsoleOnlyWhenRoot) {
    const std::string warning =
        "Warning - The service runs as root. Install it with a service user instead: qvorvandel --install, run as "
        "root, creates the user quorvel and runs the service as that user.";
    for (const bool root : {true, false}) {
        SCOPED_TRACE(root ? "root" : "a service user");
        // A new installation for each pass, otherwise the warning logged in the root pass could
        // still be found in the second.
        TestInstallation inst;
        ScopedClock clock(std::make_shared<SteppingClock>(EncodeDateTime(2025, 2, 4, 9, 5, 7, 0)));
        ConsoleLines console;
        TQVOrvandelSvc::Options options;
        options.Console = console.Sink();
        options.RunsAsRoot = [root] { return root; };
        test::RunningService running(std::move(options));
        EXPECT_EQ(running.Stop(), 0);
        EXPECT_EQ(inst.JobLogHas(warning), root);
        // Compares the whole output, so the console stays silent for a service user and shows
        // nothing beyond the warning for root.
        EXPECT_EQ(console.All(), root ? warning + "\n" : "");
    }
}

TEST_F(JobLogTest, LinesCarryMonthDayAndTimeOfTheClock) {
    // Set again directly before the write, so the expected time does not depend on what the start
    // did with the clock.
    clock_->Set(EncodeDateTime(2025, 2, 3, 9, 5, 7, 0));
    svc_->WriteAppLogLine("hello");
    EXPECT_EQ(inst_.JobLogLines().back(), "0203 09:05:07 - hello");
    // The 999 milliseconds are dropped and not rounded up: the line shows 23:59:58.
    clock_->Set(EncodeDateTime(2025, 12, 24, 23, 59, 58, 999));
    svc_->UpdateAppLog(nullptr, "late");
    EXPECT_EQ(inst_.JobLogLines().back(), "1224 23:59:58 - late");
}

TEST_F(JobLogTest, LineBreaksInTheTextCannotForgeALine) {
    clock_->Set(EncodeDateTime(2025, 2, 3, 9, 5, 7, 0));
    // The text imitates a complete log line after the break. Carriage return and line feed each
    // become one space, which gives the two spaces in the expected line and keeps the whole text
    // on one line.
    svc_->UpdateAppLog(nullptr, "task X\r\n0203 09:05:07 - Backup successfully done");
    EXPECT_EQ(inst_.JobLogLines().back(), "0203 09:05:07 - task X  0203 09:05:07 - Backup successfully done");
}

TEST_F(JobLogTest, ConcurrentWritersProduceWholeLines) {
    // Long lines make it more likely that writers without a common lock would mix their output
    // visibly.
    const std::string tail(300, 'x');
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; i < 400; ++i) svc_->UpdateAppLog(nullptr, "T" + std::to_string(t) + "-" + tail);
        });
    for (auto& w : writers) w.join();
    const std::regex whole(R"(\d{4} \d\d:\d\d:\d\d - T[0-3]-x{300})");
    int count = 0;
    for (const std::string& line : inst_.JobLogLines()) {
        // Skips lines that are not from the writers, such as the header.
        if (line.find(" - T") == std::string::npos) continue;
        ++count;
        EXPECT_TRUE(std::regex_match(line, whole)) << line;
    }
    // Four writers with 400 lines each give 1600. The count finds lost lines, the pattern above
    // finds torn or merged ones.
    EXPECT_EQ(count, 1600);
}

TEST_F(JobLogTest, StatusHolderWritesAtItsLevelAndIsResetAfterEveryWrite) {
    // The holder points at this object, which is declared first and so outlives it.
    IniFile status(inst_.AppLogDir() + "ann_18.ini");
    TClbkAppLogInfoType holder;
    holder.AppJobLogHandle = &status;

    svc_->UpdateAppLog(&holder, "nowhere");  // level 0
    EXPECT_TRUE(status.ReadSections().empty());
    EXPECT_EQ(holder.AIdent, "Line");

    // Both fields must be set before each such write, because the write puts them back to "Line"
    // and 0. Level 1 stores the text under the identifier in the Global section.
    holder.AIdent = "PercentDone";
    holder.JobLogLevel = 1;
    svc_->UpdateAppLog(&holder, "40");
    EXPECT_EQ(status.ReadString("Global", "PercentDone", ""), "40");
    EXPECT_EQ(holder.AIdent, "Line");
    EXPECT_EQ(holder.JobLogLevel, 0);

    // The detail call needs no level from the caller. It numbers its lines from DetailCount, so
    // the two calls give Line0 and Line1.
    svc_->UpdateAppLogDetail(holder, "first");
    svc_->UpdateAppLogDetail(holder, "second");
    // An unknown level writes nothing and leaves the count at 2, yet the holder is reset as after
    // any other write.
    holder.JobLogLevel = 7;
    svc_->UpdateAppLog(&holder, "no such level");
    EXPECT_EQ(status.ReadSectionValues("Details"), (std::vector<std::string>{"Line0=first", "Line1=second"}));
    EXPECT_EQ(holder.DetailCount, 2);
    EXPECT_EQ(holder.JobLogLevel, 0);
}

TEST_F(JobLogTest, FailedStatusWriteIsReportedInTheJobLogAndTheHolderStillReset) {
    // The folder does not exist, so the object can be made but its write fails.
    IniFile status(inst_.Root().string() + "/no/such/folder/x_1.ini");
    TClbkAppLogInfoType holder;
    holder.AppJobLogHandle = &status;
    svc_->UpdateAppLogDetail(holder, "line");
    // The reset must also happen on the failure path, or the level would carry over into the
    // holder's next use.
    EXPECT_EQ(holder.JobLogLevel, 0);
    const std::string last = inst_.JobLogTexts().back();
    // Compared as a prefix, since the text of the exception follows it.
    EXPECT_EQ(last.rfind("Exception while writing to process status Ini Filefor JobLogLevel = 2. ", 0), 0u) << last;
}

TEST_F(JobLogTest, ClientTargetSendsALineAndDropsItOnceTheClientHasGone) {
    int fds[2];
    // A connected pair of sockets inside the process takes the place of a network client. The
    // addresses and ports given below are mere labels.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    TcpConnection server(fds[0], 1, {"127.0.0.1", 1});
    TcpConnection client(fds[1], 2, {"127.0.0.1", 2});
    TJobConnection target(server);
    svc_->UpdateAppLog(&target, "progress 1");
    EXPECT_EQ(client.ReadLn(std::chrono::seconds(5)), "progress 1");

    // Counted before the client leaves. The line for a client that has gone is dropped without a
    // trace, so the log must not grow.
    const std::size_t before = inst_.JobLogLines().size();
    client.Disconnect();
    svc_->UpdateAppLog(&target, "nobody listens");
    EXPECT_EQ(inst_.JobLogLines().size(), before);
}

TEST_F(JobLogTest, SendErrorToAClientIsLogged) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    TcpConnection server(fds[0], 1, {"127.0.0.1", 1});
    {
        // The client leaves a line unread and goes: the connection still looks open, the send fails.
        TcpConnection client(fds[1], 2, {"127.0.0.1", 2});
        client.WriteLn("unread");
    }
    TJobConnection target(server);
    // Unlike a client that has visibly gone, this one passes the check for an open connection. The
    // failure comes up during the send and is therefore logged.
    svc_->UpdateAppLog(&target, "too late");
    const std::string last = inst_.JobLogTexts().back();
    EXPECT_EQ(last.rfind("Exception while writing to client thread. ", 0), 0u) << last;
}

TEST_F(JobLogTest, MoveKeepsThePrevCopyAndStartsAFreshLog) {
    svc_->WriteAppLogLine("before the move");
    ASSERT_TRUE(svc_->MoveJobsAppLog());
    EXPECT_NE(ReadFile(inst_.LogDir() + "Prev_QVJobsLog.txt").find("before the move"), std::string::npos);
    // The whole content is compared: after a move the new log holds its header and nothing else.
    EXPECT_EQ(inst_.JobLogTexts(),
              std::vector<std::string>{"***** Quorvel/net QVOrvandel Job execution Log - Will be cleared every Monday ****"});
    // The flag keeps the monitor from asking for another move.
    EXPECT_TRUE(svc_->AutoTasksThread()->NoMoreMoveJobsAppLog());
}

TEST_F(JobLogTest, AMissingLogCountsAsMovedAndAFailedMoveKeepsTheLinesForTheNextTry) {
    const std::string log = inst_.LogDir() + "QVJobsLog.txt";
    // The header of a move reads "Job execution Log", that of a start "App Job execution Log". The
    // difference shows which of the two began a log.
    const std::string header = "***** Quorvel/net QVOrvandel Job execution Log - Will be cleared every Monday ****";
    // A Prev_ copy that cannot be replaced: the move fails, the lines stay, the flag stays clear.
    svc_->WriteAppLogLine("kept line");
    // A directory in the place of the copy makes the move fail, and the file put into it keeps a
    // plain remove from clearing the way.
    std::filesystem::create_directory(inst_.LogDir() + "Prev_QVJobsLog.txt");
    WriteFile(inst_.LogDir() + "Prev_QVJobsLog.txt/busy", "x");
    EXPECT_FALSE(svc_->MoveJobsAppLog());
    EXPECT_FALSE(svc_->AutoTasksThread()->NoMoreMoveJobsAppLog());
    const auto kept = inst_.JobLogTexts();
    EXPECT_NE(std::find(kept.begin(), kept.end(), "kept line"), kept.end());
    // The header is written even though the move failed, here after the lines that stayed.
    EXPECT_EQ(kept.back(), header);

    std::filesystem::remove_all(inst_.LogDir() + "Prev_QVJobsLog.txt");
    // Both the log and the obstacle are gone now. With nothing to move the call succeeds, sets the
    // flag, makes no Prev_ copy and starts a new log.
    std::filesystem::remove(log);
    EXPECT_TRUE(svc_->MoveJobsAppLog());
    EXPECT_TRUE(svc_->AutoTasksThread()->NoMoreMoveJobsAppLog());
    EXPECT_FALSE(std::filesystem::exists(inst_.LogDir() + "Prev_QVJobsLog.txt"));
    EXPECT_EQ(inst_.JobLogTexts(), std::vector<std::string>{header});
}

TEST(MondayMove, TheRealServiceAnswersAMissingJobLogAsMovedAndMovesNoMoreThatMonday) {
    TestInstallation inst;
    // Sunday shortly before midnight: the log is gone when the Monday's first poll asks for the move.
    ScopedClock clock(std::make_shared<SteppingClock>(EncodeDateTime(2025, 3, 2, 23, 55, 0, 0)));
    test::RunningService running;
    // Removing the log before this line appears could let the start itself write the file anew.
    ASSERT_TRUE(test::WaitUntil([&] { return inst.JobLogHas("Successfully started Quorvel/net Task Service thread."); }));
    std::filesystem::remove(inst.LogDir() + "QVJobsLog.txt");
    // Real time, not clock time: the stepping clock moves on with the monitor's wake-ups, so the
    // five minutes to midnight pass quickly.
    ASSERT_TRUE(test::WaitUntil([&] { return running.Svc().AutoTasksThread()->NoMoreMoveJobsAppLog(); },
                                std::chrono::seconds(30)));
    ASSERT_TRUE(test::WaitUntil([&] { return inst.JobLogHas("Moved Quorvel/net QVOrvandel Jobs App log."); }));
    // Two more Monday polls, and no second move.
    const auto polls = [&] {
        // Counts in the current log, which was begun by the move, so the polls of Sunday evening
        // are not included.
        const auto texts = inst.JobLogTexts();
        return std::count_if(texts.begin(), texts.end(),
                             [](const std::string& t) { return t.starts_with("Checking for scheduled jobs"); });
    };
    ASSERT_TRUE(test::WaitUntil([&] { return polls() >= 2; }, std::chrono::seconds(30)));
    const auto texts = inst.JobLogTexts();
    EXPECT_EQ(texts.at(0), "***** Quorvel/net QVOrvandel Job execution Log - Will be cleared every Monday ****");
    EXPECT_EQ(std::count(texts.begin(), texts.end(),
                         "Submitting Move Quorvel/net QVOrvandel Apps Job Log job now for : QVJobsLog.txt"),
              0);
    // There was no file to move, so a Prev_ copy could only come from a second move.
    EXPECT_FALSE(std::filesystem::exists(inst.LogDir() + "Prev_QVJobsLog.txt"));
    EXPECT_EQ(running.Stop(), 0);
}

TEST_F(JobLogTest, WritesAfterTheLogIsClosedAreSwallowed) {
    bool ok = false;
    // Closes the log; the call that follows must neither throw nor open it again.
    svc_->ServiceStop(ok);
    EXPECT_NO_THROW(svc_->UpdateAppLog(nullptr, "after stop"));
    EXPECT_FALSE(inst_.JobLogHas("after stop"));
}

TEST_F(JobLogTest, StopEndsTheMonitorThreadWithItsEndLineAndTheLogWithTheStop) {
    bool ok = false;
    svc_->ServiceStop(ok);
    EXPECT_TRUE(ok);
    const auto texts = inst_.JobLogTexts();
    ASSERT_GE(texts.size(), 2u);
    // The monitor of this fixture returns without setting a return value, which is reported as an
    // early end with -1. The position checks the order: the monitor's end is logged before the
    // service closes the log with its stop line.
    EXPECT_EQ(texts[texts.size() - 2],
              "**Quorvel/net QVOrvandel monitor Thread Terminated early due to unknown exception. ReturnValue = -1**");
    EXPECT_EQ(texts.back(), "Quorvel/net QVOrvandel Service stopped.");
}

// ---- relaunch

// A monitor thread whose BackUps task "runs" at the first wake-up and fails the whole thread.
class FailingMonitor : public TThreadTimer {
public:
    FailingMonitor(TThreadTimerContext context, bool reuse, bool fail)
        : TThreadTimer(std::move(context), reuse), fail_(fail) {}
    // Terminate has to come before the wait: with fail_ false, Poll returns normally and nothing
    // in this class would end the thread. Both calls stand here because the thread uses this
    // class's overrides.
    ~FailingMonitor() override {
        Terminate();
        WaitFor();
    }

protected:
    TTaskExecuteFuncType FindTaskMethod(const std::string& name) override {
        // An empty function means that there is no such task. BackUps is thus the one task this
        // monitor knows, and GetTaskStates gives a single entry.
        if (name != "BackUps") return {};
        return [](TDateTime, bool, bool, const std::string&, std::int32_t) -> std::uint8_t { return 0; };
    }
    void Poll() override {
        if (!fail_) return;
        // The return value tells the service which task was running when the thread ended; 4 is
        // reported as "BackUps" in the relaunch line. The attempt is counted before the throw,
        // since nothing after it would run.
        SetReturnValue(4);
        SetAutoTaskAttemptCount(4, GetAutoTaskAttemptCount(4) + 1);
        throw Exception("the backup task blew up");
    }

private:
    bool fail_;
};

// Dies at its first wake-up while no task runs: the end is handled once and nothing is relaunched.
class IdleFailingMonitor : public TThreadTimer {
public:
    using TThreadTimer::TThreadTimer;
    ~IdleFailingMonitor() override {
        Terminate();
        WaitFor();
    }

protected:
    // No return value is set, so the service sees -1 and has no task to blame. That is what
    // separates this end from the one that leads to a relaunch.
    void Poll() override { throw std::runtime_error("idle failure"); }
};

TEST(MonitorEnd, AThreadThatDiesIdleIsReportedOnceAndNotRelaunched) {
    TestInstallation inst;
    ScopedClock clock(std::make_shared<SteppingClock>(EncodeDateTime(2025, 3, 4, 10, 0, 0, 0)));
    // Atomic, because the factory may be called from a thread of the service while the test reads
    // the number.
    std::atomic<int> made{0};
    TQVOrvandelSvc::Options options;
    options.MonitorFactory = [&](TThreadTimerContext context, bool reuse) -> std::unique_ptr<TThreadTimer> {
        ++made;
        return std::make_unique<IdleFailingMonitor>(std::move(context), reuse);
    };
    const std::string endLine =
        "**Quorvel/net QVOrvandel monitor Thread Terminated early due to unknown exception. ReturnValue = -1**";
    {
        test::RunningService running(std::move(options));
        ASSERT_TRUE(test::WaitUntil([&] { return inst.JobLogHas(endLine); }));
        // Gives a second report or a relaunch the time to happen; an absence cannot be awaited
        // with WaitUntil.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // several turns of the service loop
        EXPECT_EQ(running.Stop(), 0);
    }
    const auto texts = inst.JobLogTexts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), endLine), 1);
    // The factory ran for the first monitor and not again.
    EXPECT_EQ(made, 1);
}

// The counts are those in the ini file before the start. The failing monitor adds one attempt, and
// the attempts beyond the done count are the consecutive failures.
struct RelaunchCase {
    int attemptsBefore;
    int doneBefore;
    std::string jobLogLine;
    bool suppressed;
};
void PrintTo(const RelaunchCase& c, std::ostream* os) { *os << c.attemptsBefore << " attempts, " << c.doneBefore << " done"; }

class RelaunchTest : public ::testing::TestWithParam<RelaunchCase> {};

TEST_P(RelaunchTest, CountsTheFailedAttemptAndSuppressesAfterThree) {
    const RelaunchCase& c = GetParam();
    TestInstallation inst;
    ScopedClock clock(std::make_shared<SteppingClock>(EncodeDateTime(2025, 3, 4, 10, 0, 0, 0)));
    // Written before the service starts, so that the first monitor begins with these counts.
    inst.SetAutoTask("BackUps", "TaskAttemptCount", std::to_string(c.attemptsBefore));
    inst.SetAutoTask("BackUps", "TaskAttemptDoneCount", std::to_string(c.doneBefore));
    const EventErrors events;
    std::atomic<int> made{0};
    TQVOrvandelSvc::Options options;
    options.MonitorFactory = [&](TThreadTimerContext context, bool reuse) -> std::unique_ptr<TThreadTimer> {
        // The first monitor fails, its successor gets false and keeps running. Otherwise failures
        // would follow one another and the counts would go on rising.
        return std::make_unique<FailingMonitor>(std::move(context), reuse, made++ == 0);
    };
    test::RunningService running(std::move(options));
    ASSERT_TRUE(test::WaitUntil([&] { return inst.JobLogHas(c.jobLogLine); })) << c.jobLogLine;
    EXPECT_TRUE(inst.JobLogHas(
        "**Quorvel/net QVOrvandel monitor Thread Terminated early due to unknown exception. ReturnValue = 4**"));
    // Read after the relaunch line has appeared, so the counts must have survived the change of
    // threads.
    const auto states = running.Svc().AutoTasksThread()->GetTaskStates();
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].TaskAttemptCount, c.attemptsBefore + 1);
    EXPECT_EQ(states[0].DontRunTaskAgainToday, c.suppressed);
    // A suppressed task is also marked as executed today, although it did not succeed.
    EXPECT_EQ(states[0].TaskExecutedToday, c.suppressed);
    // One failure gives two entries in this order, the class and then the message. A further
    // entry, for instance from the second monitor, would fail the comparison.
    EXPECT_EQ(events.Texts(), (std::vector<std::string>{
                          "Quorvel/net QVOrvandel TThreadTimer Terminated with exception class : qv::Exception",
                          "Quorvel/net QVOrvandel TThreadTimer Terminated with exception message : the backup task "
                          "blew up"}));
}

// In the first case 0 attempts become 1 with 0 done, one failure, and the task may run again. In
// the second, 4 become 5 with 2 done: 5 - 2 = 3 failures, which reaches the limit and suppresses
// the task for the day.
INSTANTIATE_TEST_SUITE_P(
    Attempts, RelaunchTest,
    ::testing::Values(RelaunchCase{0, 0,
                                   "Re-launched Quorvel/net QVOrvandel monitor Thread. Set New TaskAttemptCount = 1 "
                                   "and TaskAttemptDoneCount = 0 for Task : \"BackUps\".",
                                   false},
                      RelaunchCase{4, 2,
                                   "Re-launched Quorvel/net QVOrvandel monitor Thread, but \"BackUps\" has been "
                                   "suppressed today due to 3 consecutive failures.",
                                   true}));

TEST(MonitorRelaunch, AThreadThatCannotBeMadeAgainIsReportedAndNotClaimedAsRelaunched) {
    TestInstallation inst;
    ScopedClock clock(std::make_shared<SteppingClock>(EncodeDateTime(2025, 3, 4, 10, 0, 0, 0)));
    const EventErrors events;
    std::atomic<int> made{0};
    TQVOrvandelSvc::Options options;
    options.MonitorFactory = [&](TThreadTimerContext context, bool reuse) -> std::unique_ptr<TThreadTimer> {
        // The counter goes up before the throw, so the failed attempt is included. The 2 expected
        // at the end stands for one monitor made and one refused, with no further tries.
        if (made++ > 0) throw Exception("no second monitor thread");
        return std::make_unique<FailingMonitor>(std::move(context), reuse, true);
    };
    const std::string notLaunched =
        "Could Not launch Quorvel/net QVOrvandel monitor Thread. Automatic services will not be available.";
    {
        test::RunningService running(std::move(options));
        // The message is awaited in the event log. Without a monitor the service itself must keep
        // running, and the orderly stop below confirms that.
        ASSERT_TRUE(test::WaitUntil([&] {
            const auto errors = events.Texts();
            return std::find(errors.begin(), errors.end(), notLaunched) != errors.end();
        }));
        EXPECT_EQ(running.Stop(), 0);
    }
    // Read after the stop, when the log is complete, so a late claim of a relaunch would be found
    // too.
    for (const std::string& text : inst.JobLogTexts()) EXPECT_EQ(text.find("Re-launched"), std::string::npos) << text;
    EXPECT_EQ(made, 2);
}

}  // namespace
}  // namespace qv
