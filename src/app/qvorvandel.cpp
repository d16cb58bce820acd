// QVOrvandel: the background task server.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "batch/BatchStart.h"
#include "import/ImportStart.h"
#include "calcs/CalcsStart.h"
#include "download/QVComForm.h"
#include "engine/fsv_PFXcalcs.h"
#include "finops/FinOpsStart.h"
#include "foundation/QVPaths.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_dates.h"
#include "foundation/TServerSettings.h"
#include "platform/host/Daemon.h"
#include "platform/host/EventLog.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Strings.h"
#include "qv/Version.h"
#include "records/RecordsStart.h"
#include "reports/framework/RepStdTemplates.h"
#include "schema/TableScripts.h"
#include "service/ServiceInstall.h"
#include "service/fsv_ServerDB.h"
#include "service/TaskMain.h"

namespace {

// Parses the command line into flags and install options, then takes one path: create a database,
// write report templates, install the service, or, with no command given, run it in the
// foreground. Combinations are checked after the parsing loop, and a refused command line returns
// 2 before a step has begun; a step that fails returns 1. Steps that collect messages run through
// RunReportedStep, which prints what they gathered and turns an exception into the exit code. The
// service path registers its parts first, then builds the service object and hands it the -Debug
// arguments.
void PrintHelp() {
    std::puts(
        "Usage: qvorvandel [options]\n"
        "\n"
        "Background task server: runs scheduled auto tasks and the jobs that client\n"
        "programs send over TCP port 1998. Without a command it runs the service in the\n"
        "foreground until SIGTERM or SIGINT (SIGUSR1 pauses it, SIGUSR2 continues).\n"
        "The settings file is $QUORVEL_REGISTRY, else /etc/quorvel/registry.ini.\n"
        "\n"
        "Options:\n"
        "  --install [--root=DIR] [--unit=PATH] [--service-user=NAME] [-Debug<n>]\n"
        "                write the installation's settings (folders below DIR, default\n"
        "                /var/lib/quorvel), create its folders, its database and AutoTask.Ini,\n"
        "                and write the systemd unit (default\n"
        "                /etc/systemd/system/qvorvandel.service), which passes -Debug<n> on.\n"
        "                As root it gives the installation to the service user NAME, an\n"
        "                existing user (without the option: quorvel, made as a system user\n"
        "                when missing), and the unit runs the service as that user. Not as\n"
        "                root, no user is made and NAME can only be yourself\n"
        "    --backend=SQLite | --backend=PostgreSQL --db-host=HOST [--db-port=PORT]\n"
        "        --db-user=USER --db-password-file=FILE\n"
        "                with --install: the database to use. For PostgreSQL the login is\n"
        "                stored (the password, the first line of FILE, which must be private\n"
        "                to its owner, scrambled) and the database QuorvelDB is created when\n"
        "                missing and the user may create databases. The installation gets\n"
        "                the standard report templates (see --make-templates); existing\n"
        "                ones are kept\n"
        "  --version     print the version and exit\n"
        "  --help        print this text and exit\n"
        "  -Debug<n>     set the trace level (default 1)\n"
        "  --create-db   create or complete the database the settings name: the SQLite\n"
        "                file, or the PostgreSQL database (made when missing) and its tables\n"
        "  --make-templates [--force]\n"
        "                write the default template of each report class into the web\n"
        "                reports folder of the installation the settings name; an existing\n"
        "                template is kept unless --force is given\n"
        "  --create-db --database=PATH\n"
        "                write the table scripts beside the SQLite database file PATH and\n"
        "                create the product tables it lacks; a second run changes nothing");
}

// Runs a step that reports each of its outcomes, printing them (warnings on stderr) also when it fails.
int RunReportedStep(const char* failure, const std::function<void(std::vector<std::string>&)>& step) {
    // Declared outside the try block so that lines a step added before it threw are still printed.
    std::vector<std::string> report;
    int result = 0;
    std::string why;
    try {
        step(report);
    } catch (const std::exception& e) {
        why = e.what();
        result = 1;
    }
    // The leading word "Warning", in exactly this spelling, is what sends a line to stderr, so a
    // step that words a warning differently puts it on stdout.
    for (const auto& line : report) std::fprintf(line.starts_with("Warning") ? stderr : stdout, "%s\n", line.c_str());
    // The reason comes after the report, so a message may refer to "the warnings above". The
    // failure text brings its own ": ", which lets CreateDb pass an empty one and get "qvorvandel:
    // reason".
    if (result != 0) std::fprintf(stderr, "qvorvandel: %s%s\n", failure, why.c_str());
    return result;
}

// With a file: writes the SQLite table scripts into the database file's folder (the installation
// folder stands in until the settings are read) and creates the missing tables.
// Without a file: the database the settings configure.
int CreateDb(const std::string& database) {
    // An empty path means that --database= was not given or had nothing after it.
    if (database.empty()) return RunReportedStep("", qv::CreateConfiguredDatabase);
    try {
        // Made absolute first because a bare file name has no parent path: "data.db" run in /srv/x
        // becomes /srv/x/data.db, whose folder /srv/x then takes the scripts.
        const std::filesystem::path file = std::filesystem::absolute(database);
        const auto result = qv::CreateSqliteDatabase(file, file.parent_path(), [](const std::string& table) {
            std::printf("Creating table %s\n", table.c_str());
        });
        std::printf("%zu table scripts written to %s\n", result.ScriptsWritten.size(),
                    (file.parent_path() / qv::TableScriptFolderName(qv::DbBackend::SQLite)).c_str());
        if (result.TablesCreated.empty())
            std::printf("All %zu tables exist in %s; nothing created.\n", qv::QVDataTableNames.size(), file.c_str());
        else
            std::printf("%zu tables created in %s\n", result.TablesCreated.size(), file.c_str());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qvorvandel: %s\n", e.what());
        return 1;
    }
}

// The standard templates into the installation's web reports folder.
void WriteStandardTemplates(bool force, std::vector<std::string>& report, bool failuresFail) {
    const std::string folder = qv::GetWebReportsPath();
    // The report may already hold lines of the installation, so growth is what shows whether the
    // templates step said something; testing for an empty report would miss that case.
    const std::size_t before = report.size();
    const int failed = qv::MakeStandardTemplates(folder, force, report);
    if (report.size() == before)
        report.push_back("No report class has its design in this program yet: no template written to " + folder + ".");
    // With failuresFail the count of failed templates becomes an exception and so exit code 1. The
    // installation passes false: its warnings stay in the report and it carries on.
    if (failed > 0 && failuresFail)
        throw qv::Exception(std::to_string(failed) + " templates could not be written; see the warnings above.");
}

// Writes the templates as a command of its own. The settings are created and loaded first because
// they name the installation whose web reports folder is filled.
int MakeTemplates(bool force) {
    return RunReportedStep("writing the templates failed: ", [&](std::vector<std::string>& report) {
        qv::CreateServerSettings();
        // The guard stands between creating the settings and the calls that can throw, so they are
        // freed when loading fails, when a template fails and on the normal way out.
        struct FreeSettings {
            ~FreeSettings() { qv::FreeServerSettings(); }
        } freeSettings;
        qv::TServerSettings& settings = qv::TheServerSettings();
        settings.InitSettings();
        // LoadSettings tells of failure by its return value; throwing its error text here hands it
        // to RunReportedStep, which prints it and returns 1.
        if (!settings.LoadSettings()) throw qv::Exception(settings.GetLoadError());
        WriteStandardTemplates(force, report, true);
    });
}

// The program's own path, for the unit it installs.
std::string ExecutablePath(const char* argv0) {
    std::error_code ec;
    // On Linux this link names the running binary however it was called. The error_code form does
    // not throw; when the link cannot be read, argv[0] is made absolute against the current folder
    // instead.
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::absolute(argv0).string() : self.string();
}

int Install(const qv::TInstallOptions& options) {
    return RunReportedStep("installation failed: ",
                           [&](std::vector<std::string>& report) { qv::InstallService(options, report); });
}

int RunService(const std::vector<std::string>& params) {
    // Process-wide start-up, before any other thread runs.
    qv::LoadUserLocale();
    qv::InstallFinOps();
    qv::InstallRecordClasses();
    qv::InstallEngine();  // with the recalculation service the jobs reach
    qv::InstallCalcs();
    qv::InstallBatchOps();
    qv::InstallImport();  // the work-record store of the imports
    qv::InstallDownloads();  // the download callback and the web downloader of the jobs
    qv::EventLog::Open(std::string(qv::kServiceName));
    qv::DebugTrace(std::string("Quorvel/net QVOrvandel ") + qv::kVersion + " starting, process " +
                   std::to_string(::getpid()));
    qv::TQVOrvandelSvc::Options options;
    options.StartParams = params;
    // Built after the registrations above, since the jobs it runs reach the engine, the import
    // store and the downloader through them.
    qv::TQVOrvandelSvc svc(std::move(options));
    // In place before Run, because the default action of SIGTERM, SIGUSR1 and SIGUSR2 is to end
    // the process at once, without an orderly stop or pause.
    svc.Control().InstallSignalHandlers();
    const int result = svc.Run();
    if (svc.HasLingeringJobs()) {
        // Job threads still run and use the service: end without freeing anything.
        std::fflush(nullptr);
        // Returning would destroy svc under the threads that still use it. _Exit skips destructors
        // and exit handlers, and need not write out buffered output, hence the fflush before it.
        std::_Exit(result);
    }
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    qv::ParseDebugLevelParam(argc, argv);
    bool createDb = false;
    bool install = false;
    bool makeTemplates = false;
    bool force = false;
    std::string database;
    qv::TInstallOptions installOptions;
    installOptions.Executable = ExecutablePath(argv[0]);
    std::vector<std::string> params;
    bool databaseOptions = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--create-db") {
            createDb = true;
        } else if (arg.starts_with("--database=")) {
            // The offset is the length of the prefix, 11 for "--database="; the same holds for 7
            // and 15 below, so renaming an option means changing its number too.
            database = std::string(arg.substr(11));
        } else if (arg == "--install") {
            install = true;
        } else if (arg == "--make-templates") {
            makeTemplates = true;
        } else if (arg == "--force") {
            force = true;
        } else if (arg.starts_with("--root=")) {
            installOptions.Root = std::string(arg.substr(7));
        } else if (arg.starts_with("--unit=")) {
            installOptions.UnitPath = std::string(arg.substr(7));
        } else if (arg.starts_with("--service-user=")) {
            installOptions.ServiceUser = std::string(arg.substr(15));
            if (installOptions.ServiceUser.empty()) {
                std::fputs("qvorvandel: --service-user= needs the name of the user the service runs as.\n", stderr);
                return 2;
            }
        } else if (std::string why; qv::ParseDatabaseOption(arg, installOptions.Database, why)) {
            if (!why.empty()) {
                std::fprintf(stderr, "qvorvandel: %s\n", why.c_str());
                return 2;
            }
            databaseOptions = true;
        } else if (arg == "--version") {
            std::printf("qvorvandel %s\n", qv::kVersion);
            return 0;
        } else if (arg == "--help" || arg == "-h") {
            PrintHelp();
            return 0;
        } else if (qv::StartsText("-Debug", arg)) {
            // Kept twice: params goes to a service started by this very call, ServiceArgs into the
            // unit that --install writes, so "--install -Debug3" makes the installed service start
            // with -Debug3.
            params.emplace_back(arg);
            installOptions.ServiceArgs.emplace_back(arg);
        } else {
            std::fprintf(stderr, "qvorvandel: unknown option \"%s\"; see qvorvandel --help.\n", argv[i]);
            return 2;
        }
    }
    // Tested after the loop, when all arguments are known, so the options may stand before or
    // after --install.
    if (databaseOptions && !install) {
        std::fputs("qvorvandel: --backend and the --db-... options go with --install.\n", stderr);
        return 2;
    }
    if (install) {
        // Looks at the database options together, which cannot be done while they are still
        // arriving one by one.
        if (const std::string why = qv::CheckDatabaseOptions(installOptions.Database); !why.empty()) {
            std::fprintf(stderr, "qvorvandel: %s\n", why.c_str());
            return 2;
        }
    }
    if (createDb && makeTemplates) {
        std::fputs("qvorvandel: --create-db and --make-templates are separate steps; run them one after the other.\n",
                   stderr);
        return 2;
    }
    if (createDb) return CreateDb(database);
    if (force && !makeTemplates) {
        std::fputs("qvorvandel: --force goes with --make-templates.\n", stderr);
        return 2;
    }
    if (makeTemplates && install) {
        std::fputs("qvorvandel: --install writes the templates itself; give --make-templates alone.\n", stderr);
        return 2;
    }
    if (makeTemplates) return MakeTemplates(force);
    // Handed over as a callback, so that InstallService decides when the templates are written.
    // The first false keeps existing templates, the last lets the installation go on when some
    // cannot be written.
    installOptions.InstallFiles = [](std::vector<std::string>& report) { WriteStandardTemplates(false, report, false); };
    if (install) return Install(installOptions);
    return RunService(params);
}
