/*
 * Builds the surroundings that service tests run in: a clock that moves without real waiting, a
 * temporary installation, a monitor thread, a running service and small job clients.
 * TestInstallation comes first, because the monitor and the database fixture read or write
 * settings through the registry file it selects. The fixtures change process-wide state such as
 * the clock, the registry file and the event sinks, and their destructors reset it, so two
 * installations cannot be used side by side in one process. The clients talk to the service over
 * loopback TCP, and WaitUntil polls in real time.
 */
#include "service/testsupport/ServiceTestSupport.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <random>

#include "foundation/QVPaths.h"
#include "foundation/QVUtils.h"
#include "foundation/TServerSettings.h"
#include "platform/db/Connection.h"
#include "platform/db/testsupport/DbTestSupport.h"
#include "platform/host/Daemon.h"
#include "platform/host/EventLog.h"
#include "platform/inifile/IniFile.h"
#include "platform/net/TcpClient.h"
#include "platform/net/TcpError.h"
#include "platform/registry/Registry.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/testsupport/TempFolder.h"
#include "schema/ServerDBAccess.h"
#include "service/AutoTaskIni.h"

namespace qv::test {

// ---- clock

SteppingClock::SteppingClock(TDateTime start) : now_(start) {}

TDateTime SteppingClock::Now() const {
    std::lock_guard lock(mu_);
    return now_;
}

std::int64_t SteppingClock::TickMs() const {
    std::lock_guard lock(mu_);
    return tick_;
}

// Moves the date, the tick count and the slept total together under one lock, so a single reader
// never sees half a step.
void SteppingClock::Sleep(std::chrono::milliseconds ms) {
    {
        std::lock_guard lock(mu_);
        // TDateTime counts days, and a day has 86400000 ms: a sleep of 43200000 ms adds 0.5, or
        // twelve hours.
        now_ += static_cast<double>(ms.count()) / 86400000.0;
        tick_ += ms.count();
        slept_ += ms.count();
    }
    // A short real pause outside the lock lets other threads run, so a loop that sleeps on this
    // clock does not spin at full speed. Sleeps of 1 ms or less pass zero.
    std::this_thread::sleep_for(std::chrono::microseconds(ms.count() > 1 ? 200 : 0));
}

void SteppingClock::Set(TDateTime now) {
    std::lock_guard lock(mu_);
    // Changes the date alone. Ticks and the slept total stay, so a test can jump the calendar
    // without making elapsed time jump too.
    now_ = now;
}

std::int64_t SteppingClock::TotalSleptMs() const {
    std::lock_guard lock(mu_);
    return slept_;
}

ScopedClock::ScopedClock(std::shared_ptr<Clock> clock) { SetClock(std::move(clock)); }

// Sets null rather than the clock that was installed before, so nested scopes do not restore the
// outer one.
ScopedClock::~ScopedClock() { SetClock(nullptr); }

// ---- installation

namespace {

std::filesystem::path NewTempFolder() {
    std::random_device rd;
    const auto base = std::filesystem::temp_directory_path();
    for (;;) {
        auto p = base / ("qvsvc-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
        // create_directory returns false when the folder already exists, and the loop then draws
        // another number. The folder returned is therefore newly made by this call.
        if (std::filesystem::create_directory(p)) return p;
    }
}

void WriteSrvConfig(const std::function<void(Registry&)>& write) {
    Registry reg(KEY_ALL_ACCESS);
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    // The true argument lets the key be created, so the first write to a fresh registry file
    // works.
    if (!reg.OpenKey(std::string(kSrvConfigKey), true)) throw Exception("Cannot open SrvConfig");
    write(reg);
}

}  // namespace

TestInstallation::TestInstallation() : root_(NewTempFolder()) {
    // Must come before the writes below, which would otherwise go to whatever registry file was
    // set before.
    SetRegistryFileName(RegistryFile());
    EventLog::SetSink([](EventKind, const std::string&) {});
    SetDebugTraceSink([](const std::string&) {});
    cDebugLevel = 0;
    WriteInstallationRoots((root_ / "install").string(), (root_ / "data").string());
    // The actual port is known once the service listens; RunningService asks the service for it.
    SetSrvConfig("ListenPort", 0);
    WriteDefaultAutoTaskIni(ScriptsDir() + "AutoTask.Ini");
    // An empty product database: the monitor thread opens its connection at construction.
    TServerSettings settings;
    // A local settings object, read after the roots are written. The global one is left for
    // TestMonitor to create.
    settings.InitSettings();
    if (!settings.LoadSettings()) throw Exception("The test installation's settings cannot be read");
    ConnectionParams params = settings.GetConnectionParams(kQuorvelDBName);
    params.CreateIfMissing = true;
    // The folder has to exist before the open, which creates the database file in it.
    std::filesystem::create_directories(std::filesystem::path(params.Path).parent_path());
    Connection db;
    db.Open(params);
}

TestInstallation::~TestInstallation() {
    // Undoes the process-wide changes first, then deletes the folder. The debug level goes to 1,
    // not to the value it had before.
    SetRegistryFileName("");
    EventLog::SetSink(nullptr);
    SetDebugTraceSink(nullptr);
    cDebugLevel = 1;
    std::error_code ec;
    // The error_code overload keeps a failed delete from throwing out of the destructor.
    std::filesystem::remove_all(root_, ec);
}

// The trailing slash matters: callers append a file name directly, as JobLogLines does.
std::string TestInstallation::LogDir() const { return (root_ / "data" / "LogFiles").string() + "/"; }
std::string TestInstallation::ScriptsDir() const { return (root_ / "data" / "QVScripts").string() + "/"; }
std::string TestInstallation::AppLogDir() const { return LogDir(); }
std::string TestInstallation::RegistryFile() const { return (root_ / "registry.ini").string(); }

void TestInstallation::SetSrvConfig(const std::string& name, const std::string& value) {
    WriteSrvConfig([&](Registry& reg) { reg.WriteString(name, value); });
}

void TestInstallation::SetSrvConfig(const std::string& name, std::int32_t value) {
    WriteSrvConfig([&](Registry& reg) { reg.WriteInteger(name, value); });
}

void TestInstallation::SetAutoTask(const std::string& section, const std::string& key, const std::string& value) {
    IniFile(ScriptsDir() + "AutoTask.Ini").WriteString(section, key, value);
}

std::vector<std::string> TestInstallation::JobLogLines() const {
    std::vector<std::string> lines;
    // A log that does not exist yet gives an empty list, not an error, so this can be polled
    // before the first job.
    std::ifstream in(LogDir() + "QVJobsLog.txt");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> TestInstallation::JobLogTexts() const {
    std::vector<std::string> texts;
    // Drops the first 16 characters, so a 20-character line yields its last 4. A shorter line is
    // kept whole.
    for (const std::string& line : JobLogLines()) texts.push_back(line.size() >= 16 ? line.substr(16) : line);
    return texts;
}

bool TestInstallation::JobLogHas(const std::string& text) const {
    for (const std::string& t : JobLogTexts())
        if (t == text) return true;
    return false;
}

// ---- monitor thread

TestMonitor::TestMonitor(TestInstallation& inst, bool loadTasks, Factory factory, std::uint16_t port) {
    // Uses the global settings, loaded from the installation's registry, so values set with
    // SetSrvConfig before this point are the ones read.
    CreateServerSettings();
    TheServerSettings().InitSettings();
    if (!TheServerSettings().LoadSettings()) throw Exception("The test installation's settings cannot be read");
    TThreadTimerContext context;
    context.LogFilesPath = inst.LogDir();
    context.UserScriptsPath = inst.ScriptsDir();
    // The callback can run on the monitor's thread while a test reads the lines, hence the lock.
    context.UpdateAppLog = [this](TObject*, const std::string& text) {
        std::lock_guard lock(mu_);
        lines_.push_back(text);
    };
    context.Settings = &TheServerSettings();
    // A port of 0 means none was given, and 1998 is reported instead.
    context.OwnJobServer = [port] { return std::pair<std::string, std::uint16_t>("127.0.0.1", port ? port : 1998); };
    context.ImportingActive = &ImportingActive;
    // The context is moved into the thread object, so it must be complete by this point.
    thread_ = factory ? factory(std::move(context)) : std::make_unique<TThreadTimer>(std::move(context), false);
    if (!thread_->GetThreadCreated()) throw Exception("The test monitor thread could not be created");
    if (loadTasks) {
        thread_->AddStartTime("AutoTasksTime", "7:50 PM");
        thread_->DoLoadAutoTasks();
    }
}

TestMonitor::~TestMonitor() {
    if (thread_) {
        thread_->Terminate();
        // Waits for the thread to end before the members go, because UpdateAppLog still writes to
        // lines_ through this.
        thread_->WaitFor();
    }
}

std::vector<std::string> TestMonitor::Lines() const {
    std::lock_guard lock(mu_);
    return lines_;
}

bool TestMonitor::HasLine(const std::string& text) const { return CountLine(text) > 0; }

int TestMonitor::CountLine(const std::string& text) const {
    std::lock_guard lock(mu_);
    return static_cast<int>(std::count(lines_.begin(), lines_.end(), text));
}

void TestMonitor::ClearLines() {
    std::lock_guard lock(mu_);
    lines_.clear();
}

// ---- running service

PostgresProductDatabase::PostgresProductDatabase() = default;

PostgresProductDatabase::~PostgresProductDatabase() {
    // Nothing may escape a destructor, so a failed drop is swallowed. The connection check skips
    // the drop when Create stopped before opening.
    try {
        if (admin_.Connected()) admin_.Execute("DROP DATABASE IF EXISTS \"QuorvelDB\" WITH (FORCE)");
    } catch (const std::exception&) {
        // the cluster goes with the run
    }
}

bool PostgresProductDatabase::Create(std::string& why_not) {
    ConnectionParams pg;
    // Without a usable server it returns false with the reason in why_not, before the lock, the
    // database or the registry is touched.
    if (!testdb::PostgresParams(pg, why_not)) return false;
    // The database name is fixed, so the lock is taken before the drop: another holder's database
    // must not be removed while in use.
    lock_ = std::make_unique<testdb::ProductDatabaseLock>();
    admin_.Open(pg);
    // Clears a database left by an earlier run. FORCE ends sessions still connected to it, which
    // would otherwise make the drop fail.
    admin_.Execute("DROP DATABASE IF EXISTS \"QuorvelDB\" WITH (FORCE)");
    admin_.Execute("CREATE DATABASE \"QuorvelDB\"");
    // Points the installation's settings at the new database. Settings loaded before this call do
    // not see the change.
    Registry reg(KEY_ALL_ACCESS);
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    if (!reg.OpenKey(std::string(kLicenseKeyPath), true)) throw Exception("Cannot open the license key");
    reg.WriteString("DBBackend", "PostgreSQL");
    reg.WriteString("DBMachName", pg.Host);
    reg.WriteInteger("DBPort", pg.Port);
    reg.WriteString("DBUName", pg.User);
    return true;
}

RunningService::RunningService(TQVOrvandelSvc::Options options)
    : svc_(std::make_unique<TQVOrvandelSvc>(std::move(options))) {
    thread_ = std::thread([this] { result_ = svc_->Run(); });
    // Also stops waiting when the service has terminated, so a failed start does not use up the
    // whole time-out.
    if (!WaitUntil([this] { return svc_->IsListening() || svc_->GetTerminatedStatus(); }))
        throw Exception("The service did not start listening");
    port_ = svc_->Port();
}

RunningService::~RunningService() { Stop(); }

int RunningService::Stop() {
    if (!stopped_) {
        // Set first, so a later call, the destructor's included, skips the stop request and
        // returns the same result.
        stopped_ = true;
        svc_->Control().Post(ControlRequest::Stop);
        // The join makes result_ readable here: the service thread writes it when Run returns.
        if (thread_.joinable()) thread_.join();
    }
    return result_;
}

std::map<std::string, std::string> FolderContents(const std::string& dir) {
    std::map<std::string, std::string> files;
    std::error_code ec;
    // With the error_code a folder that cannot be opened gives an empty map instead of an
    // exception.
    for (const auto& e : std::filesystem::directory_iterator(dir, ec))
        files[e.path().filename()] = FileText(e.path().string());
    return files;
}

std::vector<std::string> CrashedJobLogs(const std::string& dir) {
    std::vector<std::string> names;
    // The map is ordered by name, so the names come back sorted.
    for (const auto& [name, text] : FolderContents(dir))
        if (name.rfind("QVJobsLog.crashed-", 0) == 0) names.push_back(name);
    return names;
}

std::vector<std::string> RunJob(std::uint16_t port, const std::vector<std::string>& lines,
                                std::chrono::milliseconds timeout) {
    TcpClient client;
    client.Connect("127.0.0.1", port, std::chrono::seconds(5));
    std::vector<std::string> received;
    try {
        for (const std::string& line : lines) client.WriteLn(line);
    } catch (const TcpError& e) {
        // The server may close before it has read everything (a refused peer, a job that reads nothing).
        if (e.Kind() != TcpErrorKind::ClosedByPeer) throw;
    }
    try {
        // The server's close is the normal way out. Other errors are raised again, so a time-out
        // is not mistaken for a finished job. The time-out applies to each line, not to the whole
        // job.
        for (;;) received.push_back(client.ReadLn(timeout));
    } catch (const TcpError& e) {
        if (e.Kind() != TcpErrorKind::ClosedByPeer) throw;
    }
    return received;
}

// Leaves the connection open and hands it to the caller, for tests that act while a job is under
// way. Unlike RunJob, it lets a close during writing raise.
std::unique_ptr<TcpClient> OpenJob(std::uint16_t port, const std::vector<std::string>& lines) {
    auto client = std::make_unique<TcpClient>();
    client->Connect("127.0.0.1", port, std::chrono::seconds(5));
    for (const std::string& line : lines) client->WriteLn(line);
    return client;
}

std::vector<std::string> ReadUntilClosed(TcpClient& client, std::chrono::milliseconds timeout) {
    std::vector<std::string> got;
    try {
        for (;;) got.push_back(client.ReadLn(timeout));
    } catch (const TcpError&) {
    }
    return got;
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    // The condition is tested before the deadline, so it is checked at least once even with a
    // time-out of zero. Time comes from steady_clock, so a SteppingClock does not shorten the
    // wait.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace qv::test
