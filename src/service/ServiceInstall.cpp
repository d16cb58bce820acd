/*
 * Installs the service: it checks the options, writes the settings store, creates the product
 * database and its tables, adds default ini files, hands the result to a service user if there is
 * one, and writes the systemd unit. InstallService runs these steps in an order that matters:
 * options, password file and database login are tried before anything is written, and ownership
 * changes only once the files exist. The database steps read the process-wide settings holder,
 * which must be loaded inside a SettingsScope first. CreateConfiguredDatabase repeats just the
 * database step from stored settings. Failures are thrown; progress and warnings gather in the
 * caller's report.
 */
#include "service/ServiceInstall.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fmt/format.h>

#include "foundation/ProtectedValue.h"
#include "foundation/QVPaths.h"
#include "foundation/TServerSettings.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/host/SystemdUnit.h"
#include "platform/registry/Registry.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FileSystem.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Strings.h"
#include "schema/TableScripts.h"
#include "service/AutoTaskIni.h"
#include "service/IRALifeExpIni.h"
#include "service/ServiceUser.h"
#include "service/TaskMain.h"
#include "service/TaskThrds.h"

namespace qv {
namespace {

constexpr const char* kProductDatabaseName = "QuorvelDB";
// The database every PostgreSQL server has, from which another is created.
constexpr const char* kMaintenanceDatabase = "postgres";
// A password file is one short line; anything larger is not one.
constexpr std::size_t kMaxPasswordFile = 64 * 1024;

// Frees the process-wide settings holder at the end of the step, whatever happens.
struct SettingsScope {
    SettingsScope() { CreateServerSettings(); }
    ~SettingsScope() { FreeServerSettings(); }
    // A copy would free the same process-wide holder a second time when it is destroyed.
    SettingsScope(const SettingsScope&) = delete;
    SettingsScope& operator=(const SettingsScope&) = delete;
};

// Words the server for messages: host db1 with port 5432 gives "'db1' port 5432", and an empty
// host gives "the local server port 5432".
std::string ServerText(const ConnectionParams& p) {
    return fmt::format("{} port {}", p.Host.empty() ? std::string("the local server") : "'" + p.Host + "'", p.Port);
}

// Reads the first column of the first row as the answer; no row at all counts as false. The value
// is bound to :V only when it is not empty, so a statement that contains :V needs a non-empty
// value.
bool AskBool(Connection& db, const std::string& sql, const std::string& value = {}) {
    Query q(&db);
    q.SetSQL(sql);
    if (!value.empty()) q.Parameters().ParamByName("V").SetAsString(value);
    q.Open();
    return !q.Eof() && q.Fields(0).AsBoolean();
}

// The name is bound as a value and compared exactly, case included, which matches the quoted name
// that CREATE DATABASE uses.
bool DatabaseExists(Connection& db, const std::string& name) {
    return AskBool(db, "SELECT COUNT(*) > 0 FROM pg_database WHERE datname = :V", name);
}

// The tables go into the user's own database: without the right to create in its schema (and, for
// the citext extension the text columns use, in the database) the first table would fail with the
// server's bare "permission denied".
void RequireTableRights(Connection& db, const ConnectionParams& p) {
    // current_schema() is null when no schema of the search path exists, and the privilege is then
    // null too; COALESCE turns that into a plain no.
    const bool schema = AskBool(db, "SELECT COALESCE(has_schema_privilege(current_schema(), 'CREATE'), false)");
    // Once citext is installed, no right on the database itself is needed, so either half of the
    // OR is enough.
    const bool extension = AskBool(db, "SELECT EXISTS (SELECT 1 FROM pg_extension WHERE extname = 'citext') OR "
                                       "has_database_privilege(current_database(), 'CREATE')");
    if (schema && extension) return;
    throw Exception(fmt::format(
        "The PostgreSQL user '{}' may not create the product tables in the database {} on {}: the database must "
        "belong to that user. Ask the database administrator to give it to the user (ALTER DATABASE {} OWNER TO {}), "
        "then run this command again.",
        p.User, p.Database, ServerText(p), QuotedStr(p.Database, '"'), QuotedStr(p.User, '"')));
}

// A count of 0 is worded as "all tables exist", so this may be called only after the missing
// tables have been created without an error.
std::string TablesReport(const std::string& database, std::size_t created, std::size_t scripts) {
    if (created == 0)
        return fmt::format("Database {}: all {} tables exist, {} table scripts written.", database,
                           QVDataTableNames.size(), scripts);
    return fmt::format("Database {}: {} tables created, {} table scripts written.", database, created, scripts);
}

// Opens the database of params into db (true), or else the server's maintenance database into
// server (false, with why the database did not open). Raises the database's reason when neither
// opens: the server, the login or the password is wrong, and that reason says which.
bool OpenDatabaseOrServer(const ConnectionParams& params, Connection& db, Connection& server, std::string& whyNot) {
    try {
        db.Open(params);
        return true;
    } catch (const std::exception& e) {
        whyNot = e.what();
    }
    // Host, port and login stay the same and only the database name changes. If this opens, the
    // server and the login are good and the trouble lies with the product database alone.
    ConnectionParams maintenance = params;
    maintenance.Database = kMaintenanceDatabase;
    try {
        server.Open(maintenance);
    } catch (const std::exception&) {
        throw Exception(whyNot);
    }
    return false;
}

// Needs a live SettingsScope whose settings are loaded, since the backend and the connection come
// from the holder. SQLite is left to one call that makes the file, scripts and tables; PostgreSQL
// goes through the separate steps below.
void CreateDatabase(std::vector<std::string>& report) {
    TServerSettings& settings = TheServerSettings();
    const std::filesystem::path install = GetInstallPath();
    const ConnectionParams params = settings.GetConnectionParams(kProductDatabaseName);
    if (settings.GetDBBackend() == DbBackend::SQLite) {
        const CreateDatabaseResult result = CreateSqliteDatabase(params.Path, install);
        report.push_back(TablesReport(params.Path, result.TablesCreated.size(), result.ScriptsWritten.size()));
        return;
    }
    // Must come before the Open below, which would fail while the database does not exist.
    report.push_back(EnsurePostgresDatabase(params));
    const auto scripts = WriteTableScripts(install, DbBackend::PostgreSQL);
    Connection db;
    db.Open(params);
    // The rights are asked for only while there are fewer tables than the product's list. A
    // database that has them all can thus be run through again by a user who may no longer create
    // anything.
    if (db.GetTableNames().size() < QVDataTableNames.size()) RequireTableRights(db, params);
    const std::vector<std::string> created = CreateMissingTables(db);
    report.push_back(TablesReport(db.Describe(), created.size(), scripts.size()));
}

// Changes the given settings object only and stores nothing. InstallService uses it for the trial
// login and again for the real settings, so what was tried is what gets stored. With SQLite the
// server fields keep their former values.
void ApplyDatabaseOptions(TServerSettings& settings, const TDatabaseOptions& options, const std::string& password) {
    settings.SetDBBackend(options.Backend);
    if (options.Backend == DbBackend::PostgreSQL) {
        settings.SetDBMachName(options.Host);
        settings.SetDBPort(options.Port);
        settings.SetDBUName(options.User);
        settings.SetDBPwd(password);
        settings.SetDBAuthType(tMSSQLAuthType::auSQL);
    }
}

// Puts the options into the holder (loaded from the store) and writes them back.
void StoreDatabaseOptions(TServerSettings& settings, const TDatabaseOptions& options, const std::string& password,
                          std::vector<std::string>& report) {
    ApplyDatabaseOptions(settings, options, password);
    if (!settings.StoreSettings(false))
        throw Exception("Unable to write the database settings to " + RegistryFileName() +
                        ". Run the installation as a user who may write that file, or set QUORVEL_REGISTRY.");
    // The report mentions the password without its value. Port 0 stands for "not given", so it is
    // shown as the server's usual port and not as a number.
    if (options.Backend == DbBackend::SQLite)
        report.push_back("Database settings written: DBBackend SQLite.");
    else
        report.push_back(fmt::format("Database settings written: DBBackend PostgreSQL, DBMachName {}, DBPort {}, "
                                     "DBUName {}, DBPwd (scrambled).",
                                     options.Host, options.Port == 0 ? std::string("(the server's usual port)")
                                                                     : std::to_string(options.Port),
                                     options.User));
}

// Lines that cannot be read only produce warnings; the installation goes on.
void ReportUnreadableLines(const std::string& file, std::vector<std::string>& report) {
    for (const auto& p : FindUnreadableLines(file))
        report.push_back(fmt::format("Warning: {} line {}: {}; the line is kept as it stands.", file, p.line, p.what));
}

// Before anything is written into it, as it may already hold the database password.
void MakeSettingsFilePrivate(const std::string& file, std::vector<std::string>& report) {
    // O_NOFOLLOW makes a symbolic link fail with ELOOP, and O_NONBLOCK keeps a named pipe from
    // blocking the open until a writer appears. Everything after this works on the descriptor, so
    // the file that is examined is the one whose mode changes, even if the name is replaced
    // meanwhile.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // Copied at once, because building the message may itself change errno.
        const int err = errno;
        // A settings file that does not exist yet is normal on a first installation.
        if (err == ENOENT) return;
        throw Exception("Cannot open the settings file " + file + ": " +
                        (err == ELOOP ? std::string("it is a symbolic link; point QUORVEL_REGISTRY at the file itself")
                                      : std::string(std::strerror(err))) + ".");
    }
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    // Any permission bit for group or others counts as open: 0644 & 077 leaves 044, so the file
    // must be changed, while 0600 leaves 0 and passes without a report line.
    const bool open = regular && (st.st_mode & 077) != 0;
    // Another name of the file may lie outside the settings folder (one planted by whoever may write
    // there): its mode is not ours to change.
    const bool linked = open && st.st_nlink > 1;
    // Zero means either that the mode was changed or that there was nothing to change. The errno
    // is kept here because the close that follows may overwrite it.
    const int err = open && !linked && ::fchmod(fd, 0600) != 0 ? errno : 0;
    ::close(fd);
    // The mask drops the file type, so 0100644 prints as 0644. st was filled before fchmod, so
    // this is the old mode, as the messages below need.
    const std::string mode = fmt::format("{:04o}", static_cast<unsigned>(st.st_mode & 07777));
    if (!regular) throw Exception("The settings file " + file + " is no regular file.");
    if (linked)
        throw Exception("The settings file " + file + " is open to other users (mode " + mode +
                        ") and has further hard links, which may lie outside its folder, so its mode is left as it "
                        "is. Give the settings a file of their own (copy the file and move the copy over it), then "
                        "run the installation again.");
    if (err != 0)
        throw Exception("The settings file " + file + " is open to other users (mode " + mode +
                        ") and cannot be made 0600: " + std::strerror(err) +
                        ". Run the installation as root or as the file's owner.");
    if (open) report.push_back("The settings file " + file + " was mode " + mode + " and is now 0600.");
}

// The settings folder goes with the file only when it is the store's own: made by this installation or
// named for the product, and holding nothing else. A shared folder that happens to hold only the store
// (/usr/local/etc) must not pass to the service user.
bool HoldsOnlyTheStore(const std::filesystem::path& folder, const std::string& storeName, bool madeNow) {
    // Refuses the root folder and any folder directly beneath it, such as /etc, whatever its name
    // or contents.
    if (folder.parent_path() == folder.root_path()) return false;
    // An existing /etc/quorvel goes on to the content check; an existing folder of another name
    // does not.
    if (!madeNow && folder.filename() != "quorvel") return false;
    std::error_code ec;
    // A folder that cannot be opened yields no entries and sets ec, so the final return answers
    // false and not "nothing else found".
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = e.path().filename().string();
        // Comparing by prefix also admits companions of the store such as its ".lock" file.
        if (!name.starts_with(storeName) && !name.starts_with("qvprotect.key")) return false;
    }
    return !ec;
}

// Runs after the other files are in place, since a file made later would keep the installer as its
// owner. Warnings are collected apart so that they follow the summary line in the report.
void GiveInstallationTo(const ServiceUserIds& user, const std::filesystem::path& root, const std::string& settings,
                        bool settingsFolderMadeNow, std::vector<std::string>& report) {
    std::vector<std::string> warnings;
    GiveTreeTo(root, user, warnings);
    GiveFileTo(settings, user, 0600);
    GiveFileTo(settings + ".lock", user);
    // The result decides whether the summary mentions the key.
    const bool key = GiveFileTo(ProtectionKeyFileName(), user, 0600);
    const std::filesystem::path folder = std::filesystem::path(settings).parent_path();
    const bool ownFolder =
        HoldsOnlyTheStore(folder, std::filesystem::path(settings).filename().string(), settingsFolderMadeNow);
    // A folder that is not the store's own keeps its owner. The user is then only checked for
    // being able to get through it, and a failure is a warning, not an error.
    if (ownFolder)
        GiveFileTo(folder, user);
    else if (!UserCanReach(folder, user))
        warnings.push_back("Warning: the service user " + user.name + " cannot reach the settings folder " +
                           folder.string() + ", which holds other files and is left as it is; let the user search it.");
    const std::string keyFile = std::filesystem::absolute(ProtectionKeyFileName()).string();
    report.push_back(fmt::format("Given to the service user {} (group {}): {}/ with everything in it, the settings "
                                 "file {} (mode 0600) and its lock{}{}.",
                                 user.name, user.group, root.string(), settings,
                                 key ? ", the protection key " + keyFile + " (mode 0600)" : "",
                                 ownFolder ? ", the settings folder " + folder.string() : ""));
    report.insert(report.end(), warnings.begin(), warnings.end());
}

}  // namespace

// False means the argument is none of the database options and error stays empty. True means it
// was recognised, and error then tells whether its value was refused: "--db-port=70000" returns
// true with an error and leaves Port alone, while "--db-port" without "=" returns false. The split
// is at the first "=", so a value may contain more of them.
bool ParseDatabaseOption(std::string_view arg, TDatabaseOptions& options, std::string& error) {
    error.clear();
    const auto eq = arg.find('=');
    if (!arg.starts_with("--") || eq == std::string_view::npos) return false;
    const std::string_view name = arg.substr(0, eq);
    const std::string value(arg.substr(eq + 1));
    if (name == "--backend") {
        options.Given = true;
        if (!TryParseDBBackend(value, options.Backend))
            error = "--backend=" + value + " names no database this service can use; give --backend=SQLite or "
                    "--backend=PostgreSQL.";
    } else if (name == "--db-host") {
        options.Host = Trim(value);
        if (options.Host.empty()) error = "--db-host needs the PostgreSQL server's host name, address or socket folder.";
    } else if (name == "--db-port") {
        int port = 0;
        // Port 0 is refused here, which keeps 0 free to mean "not given" in CheckDatabaseOptions
        // and the report.
        if (!TryStrToInt(value, port) || port < 1 || port > 65535)
            error = "--db-port=" + value + " is no port; give a whole number from 1 to 65535 (PostgreSQL's usual port "
                    "is 5432).";
        else
            options.Port = port;
    } else if (name == "--db-user") {
        // Kept exactly as typed, unlike the host, because blanks can belong to a PostgreSQL role
        // name.
        options.User = value;
        if (options.User.empty()) error = "--db-user needs the PostgreSQL user (role) the service logs in as.";
    } else if (name == "--db-password-file") {
        options.PasswordFile = value;
        if (options.PasswordFile.empty()) error = "--db-password-file needs the file that holds the password.";
    } else {
        return false;
    }
    return true;
}

// Returns an empty string when the options fit together, otherwise the message for the user.
// Server options are refused without a backend and with SQLite. PostgreSQL needs host, user and
// password file, and all that are missing are named at once: with only a host given, the list
// reads "--db-user=USER, --db-password-file=FILE".
std::string CheckDatabaseOptions(const TDatabaseOptions& options) {
    const bool serverGiven =
        !options.Host.empty() || options.Port != 0 || !options.User.empty() || !options.PasswordFile.empty();
    if (!options.Given)
        return serverGiven ? "--db-host, --db-port, --db-user and --db-password-file go with --backend=PostgreSQL."
                           : "";
    if (options.Backend == DbBackend::SQLite)
        return serverGiven ? "--backend=SQLite takes no --db-host, --db-port, --db-user or --db-password-file; the "
                             "database is a file in the installation's Data/DataBase folder."
                           : "";
    std::vector<std::string> missing;
    if (options.Host.empty()) missing.emplace_back("--db-host=HOST");
    if (options.User.empty()) missing.emplace_back("--db-user=USER");
    if (options.PasswordFile.empty()) missing.emplace_back("--db-password-file=FILE");
    if (missing.empty()) return "";
    std::string list;
    for (const auto& m : missing) list += (list.empty() ? "" : ", ") + m;
    return "--backend=PostgreSQL also needs " + list + " (and --db-port=PORT when the server does not listen on 5432).";
}

// Returns the first line of the file. Type and mode are checked on the open descriptor, so the
// file that passed the checks is the file that is read.
std::string ReadPasswordFile(const std::string& path) {
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!file.Valid()) throw Exception("Cannot open the password file " + path + ": " + std::strerror(errno) + ".");
    const int fd = file.Get();
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        throw Exception("The password file " + path + " is not a regular file.");
    // A password others can read is no secret; refuse it before it goes anywhere.
    if ((st.st_mode & 077) != 0)
        throw Exception(fmt::format("The password file {} may be read or written by other users (mode {:04o}); make "
                                    "it private to its owner: chmod 600 {}",
                                    path, st.st_mode & 07777, path));
    // One byte more than the limit, so that an oversized file shows itself: 65,536 bytes are
    // accepted, while a longer file fills all 65,537 and is refused below.
    std::string text(kMaxPasswordFile + 1, '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        // A read broken off by a signal is repeated, and a short read continues at got until the
        // end of the file or a full buffer.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw Exception("Cannot read the password file " + path + ": " + std::strerror(errno) + ".");
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    // Without a newline, find gives npos and got is the smaller, so the whole content is taken.
    // For "abc\r\ndef" this yields "abc\r" and the next step drops the "\r". The buffer is wiped
    // before the size and empty checks, so their exceptions leave no password in it.
    std::string password = text.substr(0, std::min(got, text.find('\n')));
    ::explicit_bzero(text.data(), text.size());
    if (!password.empty() && password.back() == '\r') password.pop_back();
    if (got > kMaxPasswordFile) throw Exception("The password file " + path + " is too large to hold one password.");
    if (password.empty()) throw Exception("The password file " + path + " holds no password on its first line.");
    return password;
}

// Returns the report line for a database that already exists or was just created, so it can be
// repeated. The connections here serve only the check and the creation; CreateDatabase opens its
// own afterwards.
std::string EnsurePostgresDatabase(const ConnectionParams& params) {
    Connection db;
    Connection server;
    std::string whyNot;
    if (OpenDatabaseOrServer(params, db, server, whyNot))
        return fmt::format("Database {} exists on {}.", params.Database, ServerText(params));
    // There but not to be opened (no right to connect, say): the first reason says why.
    if (DatabaseExists(server, params.Database)) throw Exception(whyNot);
    // A superuser may create databases even without the rolcreatedb flag, hence both columns.
    if (!AskBool(server, "SELECT rolcreatedb OR rolsuper FROM pg_roles WHERE rolname = current_user"))
        throw Exception(fmt::format(
            "The PostgreSQL database {} does not exist on {}, and the user '{}' may not create databases. Ask "
            "the database administrator to create it for that user (as the postgres user: createdb -O {} {}), "
            "then run this command again.",
            params.Database, ServerText(params), params.User, params.User, params.Database));
    try {
        // PostgreSQL takes no bound parameter for this name, so it goes in as a quoted identifier.
        // It also refuses the statement inside a transaction block, so none may be open on this
        // connection.
        server.Execute("CREATE DATABASE " + QuotedStr(params.Database, '"'));
    } catch (const std::exception& e) {
        // Made by another run meanwhile: just as good.
        if (!DatabaseExists(server, params.Database))
            throw Exception(fmt::format("Creating the PostgreSQL database {} on {} failed: {}", params.Database,
                                        ServerText(params), e.what()));
    }
    return fmt::format("Database {} created on {}.", params.Database, ServerText(params));
}

// Works from the stored settings alone. It can be run again after the administrator has created
// the database or granted the rights that the messages above ask for.
void CreateConfiguredDatabase(std::vector<std::string>& report) {
    SettingsScope scope;
    TServerSettings& settings = TheServerSettings();
    settings.InitSettings();
    if (!settings.LoadSettings()) throw Exception(settings.GetLoadError());
    CreateDatabase(report);
}

// There is no rollback: when a step throws, what earlier steps wrote stays, and the lines already
// in the report show how far the run came.
void InstallService(const TInstallOptions& options, std::vector<std::string>& report) {
    if (const std::string why = CheckDatabaseOptions(options.Database); !why.empty()) throw Exception(why);
    // Before anything is written, so that a refused file changes nothing.
    const std::string password =
        options.Database.PasswordFile.empty() ? std::string() : ReadPasswordFile(options.Database.PasswordFile);
    if (options.Database.Given && options.Database.Backend == DbBackend::PostgreSQL) {
        // A login the server refuses must not replace the stored one; tried as it will be stored.
        TServerSettings login;
        login.InitSettings();
        ApplyDatabaseOptions(login, options.Database, password);
        Connection db;
        Connection server;
        std::string whyNot;
        try {
            // The result is ignored on purpose: a missing database is fine here as long as the
            // server accepts the login, because CreateDatabase makes it later.
            OpenDatabaseOrServer(login.GetConnectionParams(kProductDatabaseName), db, server, whyNot);
        } catch (const std::exception& e) {
            throw Exception(std::string(e.what()) + " Nothing was written; check --db-host, --db-port, --db-user and the "
                                                    "password file.");
        }
    }
    std::error_code ec;
    // weakly_canonical resolves links in the part of the path that exists and accepts a remainder
    // that does not, so the folder need not be there yet.
    const std::filesystem::path root = std::filesystem::weakly_canonical(std::filesystem::absolute(options.Root), ec);
    if (ec || root.empty()) throw Exception("The installation folder \"" + options.Root + "\" cannot be used: " + ec.message());
    const std::string rootText = root.string();
    SystemUsers& users = options.Users ? *options.Users : TheSystemUsers();
    // Checked ahead of the writes, so a folder that cannot be handed over stops the run while the
    // settings are still untouched.
    if (!options.ServiceUser.empty() || users.EffectiveUid() == 0) CheckFolderCanBeGiven(root);
    const std::string settingsFile = std::filesystem::absolute(RegistryFileName()).string();
    // Must be recorded before any step that could create the folder; HoldsOnlyTheStore later needs
    // to know whether this run made it.
    const bool settingsFolderMadeNow = !std::filesystem::exists(std::filesystem::path(settingsFile).parent_path(), ec);
    ReportUnreadableLines(settingsFile, report);
    MakeSettingsFilePrivate(settingsFile, report);
    // After the settings file is accepted, so that a refused one leaves no user made.
    const std::optional<ServiceUserIds> user = ResolveServiceUser(options.ServiceUser, users, report);

    WriteInstallationRoots(rootText, (root / "Data").string());
    TQVOrvandelSvc::ServiceAfterInstall();
    report.push_back(fmt::format("Settings written to {}: installation {}/, data {}/Data/.", RegistryFileName(),
                                 rootText, rootText));

    // Opened after the roots are written, so that LoadSettings below reads a store that already
    // contains them.
    SettingsScope scope;
    TServerSettings& settings = TheServerSettings();
    settings.InitSettings();
    if (!settings.LoadSettings()) throw Exception(settings.GetLoadError());
    // The options are laid over the loaded settings, so only the database fields change. Without a
    // backend option the stored database settings stay in force.
    if (options.Database.Given) StoreDatabaseOptions(settings, options.Database, password, report);
    try {
        CreateDatabase(report);
    } catch (const std::exception& e) {
        throw Exception(std::string("Creating the product database failed: ") + e.what() +
                        (settings.GetDBBackend() == DbBackend::PostgreSQL
                             ? " The database settings are written."
                             : " Check the database folder and its permissions, and run the installation again."));
    }

    const std::string autoTasks = GetQVUserScriptsPath() + std::string(kAutoTaskFileName);
    // An existing file is kept, so a repeated installation does not overwrite what was edited in
    // it; the same holds for the life-expectancy file.
    report.push_back(WriteDefaultAutoTaskIni(autoTasks) ? "Written " + autoTasks + " with the default settings."
                                                        : "Kept the existing " + autoTasks + ".");
    const std::string lifeExp = GetQVScriptsPath(0) + std::string(kIRALifeExpFileName);
    report.push_back(WriteDefaultIRALifeExpIni(lifeExp)
                         ? "Written " + lifeExp + " with computed life-expectancy factors (replace it with the "
                                                  "official tables where they are required)."
                         : "Kept the existing " + lifeExp + ".");

    // Optional. It runs before the hand-over so that what it places under the root passes to the
    // service user as well.
    if (options.InstallFiles) options.InstallFiles(report);

    SystemdUnitOptions unit;
    unit.description = std::string(kServiceDisplayName);
    unit.executable = options.Executable;
    unit.arguments = options.ServiceArgs;
    // The absolute path, so the service finds the same store whatever its working directory is.
    unit.registryPath = settingsFile;
    // Without a service user, ownership stays as it is and the unit names no user or group.
    if (user) {
        GiveInstallationTo(*user, root, settingsFile, settingsFolderMadeNow, report);
        // Only a warning, because the program lies wherever the caller put it and the user may
        // still be given access later.
        if (!UserCanReach(std::filesystem::path(options.Executable).parent_path(), *user))
            report.push_back("Warning: the service user " + user->name + " cannot reach the program " +
                             options.Executable + " that the unit starts; put the program where the user may run "
                             "it (for example /usr/local/bin) and install again from there.");
        unit.user = user->name;
        unit.group = user->group;
    }
    try {
        // Written last, so a failure in any earlier step leaves no new unit for a half-made
        // installation.
        WriteSystemdUnit(options.UnitPath, unit);
    } catch (const std::exception& e) {
        throw Exception(std::string(e.what()) + ". Run the installation as root, or give --unit=PATH for a unit file "
                                                "elsewhere.");
    }
    report.push_back("Service unit written to " + options.UnitPath +
                     (user ? " (User=" + user->name + ", Group=" + user->group + ")." : "."));
}

}  // namespace qv
