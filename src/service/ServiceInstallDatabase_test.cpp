// The installation's database options, the password file, and the creation of the configured
// database on both engines (PostgreSQL in the tests' throw-away cluster).
#include "service/ServiceInstall.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "foundation/QVUtils.h"
#include "foundation/TServerSettings.h"
#include "platform/db/Connection.h"
#include "platform/db/testsupport/DbTestSupport.h"
#include "platform/registry/Registry.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Strings.h"
#include "schema/TableScripts.h"
#include "platform/rtl/testsupport/TempFolder.h"
#include "service/testsupport/ServiceTestSupport.h"

// Checks the installation's database side at three levels. The option parser, the joint option
// check and the password file are called directly with tables of cases; RunProgram starts the real
// program as a child on a test store; PostgresSetup calls InstallService and
// CreateConfiguredDatabase in this process with a role it makes itself. Refusals are compared by
// parts of their message, because the message tells the user what to give, and password text is
// searched for wherever it could show up. RunProgram copies environ to give the child a changed
// environment.
extern char** environ;

namespace qv {
namespace {

// Installs for the user who runs the tests, so a run as root never makes the system's service user.
TInstallOptions OwnInstallOptions() {
    TInstallOptions options;
    // An effective uid without an account entry gives null; ServiceUser then stays empty and the
    // installation picks its default. The name is copied at once because getpwuid returns storage
    // that a later lookup may overwrite.
    if (const passwd* me = ::getpwuid(::geteuid())) options.ServiceUser = me->pw_name;
    return options;
}

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// The temporary stream closes at the end of its statement, so the text is on disk before the mode
// changes, even to one that forbids writing. chmod is used because the umask would strip bits such
// as the 02 of 0602 at creation. Without root a file left at 0400 cannot be opened for writing
// again, so callers that reuse a path remove the file first.
void WriteFileMode(const fs::path& p, const std::string& text, mode_t mode) {
    std::ofstream(p, std::ios::binary) << text;
    ::chmod(p.c_str(), mode);
}

// The message of what call raises; "" when it raises nothing.
template <typename F>
std::string FailureOf(F call) {
    // Turns a raise into text that can be compared. Only exceptions derived from std::exception
    // are caught; another type would leave this function and fail the test. A raise with an empty
    // message would look like success.
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

TEST(InstallDatabaseOptions, EachUnusableOptionIsRefusedSayingWhatToGive) {
    // The error is a part of the message, not all of it. The last three rows must pass: the
    // backend name is taken in lower case too, no option at all is fine, and a PostgreSQL set
    // without --db-port is complete.
    const struct {
        std::vector<std::string> args;
        std::string error;  // "" when the options may be used
    } cases[] = {
        {{"--backend=Oracle"}, "--backend=Oracle names no database this service can use; give --backend=SQLite or"},
        {{"--backend=PostgreSQL", "--db-port=0"}, "--db-port=0 is no port"},
        {{"--backend=PostgreSQL", "--db-port=54x2"}, "--db-port=54x2 is no port"},
        {{"--backend=PostgreSQL", "--db-port=65536"}, "whole number from 1 to 65535"},
        {{"--backend=PostgreSQL", "--db-host="}, "--db-host needs"},
        {{"--backend=PostgreSQL", "--db-host=db1"}, "also needs --db-user=USER, --db-password-file=FILE"},
        {{"--backend=PostgreSQL"}, "also needs --db-host=HOST, --db-user=USER, --db-password-file=FILE"},
        {{"--backend=SQLite", "--db-user=qv"}, "--backend=SQLite takes no --db-host"},
        {{"--db-host=db1", "--db-user=qv"}, "go with --backend=PostgreSQL"},
        {{"--backend=sqlite"}, ""},
        {{}, ""},
        {{"--backend=postgresql", "--db-host=db1", "--db-user=qv", "--db-password-file=/p"}, ""},
    };
    for (const auto& c : cases) {
        TDatabaseOptions options;
        std::string error;
        for (const auto& arg : c.args) {
            // A database option with an unusable value still counts as taken: the parser returns
            // true and puts the reason in error. False would mean that the argument is not a
            // database option.
            ASSERT_TRUE(ParseDatabaseOption(arg, options, error)) << arg;
            // Leaves only the inner loop, so the first refusal is the one compared and no later
            // argument can replace it.
            if (!error.empty()) break;
        }
        // The joint check is asked only when each argument was accepted alone. With
        // --backend=PostgreSQL and --db-host=db1 both parse without error, and only this call can
        // name the missing user and password file.
        if (error.empty()) error = CheckDatabaseOptions(options);
        if (c.error.empty())
            EXPECT_EQ(error, "") << ::testing::PrintToString(c.args);
        else
            EXPECT_THAT(error, HasSubstr(c.error)) << ::testing::PrintToString(c.args);
    }

    // Parses one whole command line into the same options, as an installation would. error is
    // shared by the arguments, so it must still be empty after each of them.
    TDatabaseOptions o;
    std::string error;
    for (const char* arg : {"--backend=PostgreSQL", "--db-host=/run/postgresql", "--db-port=5433", "--db-user=qv",
                            "--db-password-file=/etc/quorvel/db.pw"})
        ASSERT_TRUE(ParseDatabaseOption(arg, o, error) && error.empty()) << arg << ": " << error;
    EXPECT_TRUE(o.Given);
    EXPECT_EQ(o.Backend, DbBackend::PostgreSQL);
    // A host that is a folder path is kept as given: it names the folder of the server's socket
    // instead of a machine.
    EXPECT_EQ(o.Host, "/run/postgresql");
    EXPECT_EQ(o.Port, 5433);
    EXPECT_EQ(o.User, "qv");
    EXPECT_EQ(o.PasswordFile, "/etc/quorvel/db.pw");
    // Near misses must be left to the caller: --database= is a different option from the --db-
    // ones, and --backend without "=" carries no value.
    for (const char* other : {"--root=/x", "--database=/x.sqlite", "--backend", "-Debug2"})
        EXPECT_FALSE(ParseDatabaseOption(other, o, error)) << other;
}

TEST(PasswordFile, TheFirstLineOfAPrivateFileIsThePasswordAndNoMessageShowsIt) {
    const test::TestInstallation inst;
    const fs::path file = inst.Root() / "db.pw";
    // Modes are judged by mode & 077: 0600 and 0400 give 0 and pass, 0640 gives 040 and 0602 gives
    // 02, and both are refused. Only the line end is cut, with or without a carriage return;
    // blanks around the text belong to the password. An empty first line is refused even when a
    // later line has text.
    const struct {
        std::string text;
        mode_t mode;
        std::string password;  // "" when refused
        std::string error;
    } cases[] = {
        {"Pw-secret\n", 0600, "Pw-secret", ""},
        {"Pw-secret", 0400, "Pw-secret", ""},
        {"Pw-secret\r\nsecond line\n", 0600, "Pw-secret", ""},
        {" Pw secret \n", 0600, " Pw secret ", ""},
        {"Pw-secret\n", 0640, "", "may be read or written by other users (mode 0640); make it private to its owner: "
                                  "chmod 600 " + file.string()},
        {"Pw-secret\n", 0602, "", "(mode 0602)"},
        {"\nPw-secret\n", 0600, "", "holds no password on its first line"},
        {"", 0600, "", "holds no password"},
        {std::string(70000, 'P'), 0600, "", "too large"},
    };
    for (const auto& c : cases) {
        // The second case leaves the file at mode 0400. Without root, writing over it would fail
        // silently and the next case would read the old text.
        fs::remove(file);
        WriteFileMode(file, c.text, c.mode);
        // Made anew for each case. When the read raises, the assignment does not happen and this
        // stays empty, which is what the refused cases expect.
        std::string password;
        const std::string error = FailureOf([&] { password = ReadPasswordFile(file.string()); });
        EXPECT_EQ(password, c.password) << c.text;
        if (c.error.empty()) {
            EXPECT_EQ(error, "");
        } else {
            EXPECT_THAT(error, HasSubstr(c.error));
            // This also covers text that was never accepted: with a blank first line, the message
            // may not quote the second line either.
            EXPECT_THAT(error, Not(HasSubstr("Pw-secret")));
        }
    }
    EXPECT_THAT(FailureOf([&] { ReadPasswordFile((inst.Root() / "missing.pw").string()); }),
                HasSubstr("Cannot open the password file"));
    // A folder can be opened for reading on Linux, so a successful open alone does not prove that
    // there is a file to read.
    EXPECT_THAT(FailureOf([&] { ReadPasswordFile(inst.Root().string()); }), HasSubstr("is not a regular file"));
}

// exitCode stays -1 when the program could not be started, and is -1 as well when a signal ended
// it, so neither can be taken for an exit code of the program.
struct ProgramRun {
    int exitCode = -1;
    std::string out;
};

// Runs the service program with QUORVEL_REGISTRY set to the installation's store; stdout and stderr
// together.
ProgramRun RunProgram(const test::TestInstallation& inst, std::vector<std::string> args) {
    // The path goes first because argv[0] is both the file to start and the name the program sees.
    // The pointers taken from args below stay valid only as long as args is not changed again.
    args.insert(args.begin(), QVORVANDEL_PATH);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string registry = "QUORVEL_REGISTRY=" + inst.RegistryFile();
    std::vector<char*> env;
    // An inherited entry is left out instead of being followed by a second one: with two entries
    // of one name, getenv usually finds the first, and the child would work on another store.
    for (char** e = environ; *e; ++e)
        if (!std::string_view(*e).starts_with("QUORVEL_REGISTRY=")) env.push_back(*e);
    // posix_spawn takes pointers to non-const characters but does not write to them. registry has
    // to live until the spawn call, since env holds only its address.
    env.push_back(const_cast<char*>(registry.c_str()));
    env.push_back(nullptr);
    const std::string outPath = (inst.Root() / "program.out").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The order of the two actions matters: descriptor 1 must be the file before 2 is made a copy
    // of it. As copies they share one write position, so neither stream overwrites the other's
    // lines.
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    ProgramRun r;
    // posix_spawn returns the error number itself, 0 for success, and does not search PATH.
    const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return r;
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The output is read only after waitpid, when the child has ended and the file is complete.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = test::FileText(outPath);
    return r;
}

TEST(CreateDbCommand, WithoutAFileCreatesTheConfiguredSQLiteDatabaseAndASecondRunChangesNothing) {
    const test::TestInstallation inst;
    const fs::path database = inst.Root() / "data" / "DataBase" / "QuorvelDB.sqlite";
    fs::remove(database);  // the test installation comes with an empty one
    const ProgramRun first = RunProgram(inst, {"--create-db", "-Debug0"});
    EXPECT_EQ(first.exitCode, 0) << first.out;
    // The full path in the message shows that the child took its settings from the store given
    // through QUORVEL_REGISTRY.
    EXPECT_THAT(first.out, HasSubstr("Database " + database.string() + ": 35 tables created"));
    EXPECT_TRUE(fs::exists(database));
    const ProgramRun second = RunProgram(inst, {"--create-db", "-Debug0"});
    EXPECT_EQ(second.exitCode, 0) << second.out;
    EXPECT_THAT(second.out, HasSubstr(": all 35 tables exist"));

    // Settings that cannot be used say why, and nothing is made.
    {
        // The block ends the Registry object before the child process opens the same store.
        Registry reg(KEY_ALL_ACCESS);
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(reg.OpenKey(std::string(kLicenseKeyPath), false));
        reg.WriteString("DBBackend", "Oracle");
    }
    const ProgramRun refused = RunProgram(inst, {"--create-db", "-Debug0"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_THAT(refused.out, HasSubstr("DBBackend \"Oracle\""));

    // The store still says Oracle here. Exit code 2 instead of 1 shows that the command line is
    // refused before the stored settings matter.
    const ProgramRun misplaced = RunProgram(inst, {"--create-db", "--backend=PostgreSQL"});
    EXPECT_EQ(misplaced.exitCode, 2);
    EXPECT_THAT(misplaced.out, HasSubstr("go with --install"));
}

// A role and the product database in the throw-away cluster, dropped again at the end. Tests run in
// parallel, so one test alone uses the product database's name in the cluster.
class PostgresSetup : public ::testing::Test {
protected:
    // The lock is taken before anything touches QuorvelDB, a name that the whole cluster shares.
    // The drops clear what a broken-off run left behind.
    void SetUp() override {
        std::string why;
        if (!testdb::PostgresParams(admin_params_, why)) QV_WITHOUT_POSTGRES(why);
        product_lock_ = std::make_unique<testdb::ProductDatabaseLock>();
        admin_.Open(admin_params_);
        // Roles belong to the whole cluster, so the process id keeps the roles of parallel test
        // programs apart.
        role_ = "qv_setup_" + std::to_string(::getpid());
        // The database goes before the role, because PostgreSQL refuses to drop a role that still
        // owns a database. FORCE ends sessions that would block the drop, and the quotes keep the
        // capital letters of the name.
        Admin("DROP DATABASE IF EXISTS \"QuorvelDB\" WITH (FORCE)");
        Admin("DROP ROLE IF EXISTS " + role_);
        Admin("CREATE ROLE " + role_ + " LOGIN NOCREATEDB PASSWORD 'Pw-of-the-role'");
        WriteFileMode(inst_.Root() / "db.pw", std::string(kPassword) + "\n", 0600);
        options_.Root = (inst_.Root() / "install").string();
        options_.UnitPath = (inst_.Root() / "qvorvandel.service").string();
        options_.Executable = "/usr/bin/qvorvandel";
        options_.Database.Given = true;
        options_.Database.Backend = DbBackend::PostgreSQL;
        options_.Database.Host = admin_params_.Host;
        options_.Database.Port = admin_params_.Port;
        options_.Database.User = role_;
        options_.Database.PasswordFile = (inst_.Root() / "db.pw").string();
        SetDebugTraceSink([this](const std::string& line) { trace_ += line + "\n"; });
    }
    void TearDown() override {
        // The sink set in SetUp holds a pointer to this fixture, so it is replaced first, before
        // the early return can be taken.
        SetDebugTraceSink([](const std::string&) {});
        // TearDown runs even when SetUp stopped early for want of a server; there is then no
        // connection to clean up with.
        if (!admin_.Connected()) return;
        Admin("DROP DATABASE IF EXISTS \"QuorvelDB\" WITH (FORCE)");
        Admin("DROP ROLE IF EXISTS " + role_);
    }
    void Admin(const std::string& sql) { admin_.Execute(sql); }
    // The report lines and the failure of an installation.
    std::string Install() {
        // Only the lines of the latest call are kept, including those reported before a failure.
        report_.clear();
        const std::string error = FailureOf([&] { InstallService(options_, report_); });
        return error;
    }
    std::string CreateDb() {
        report_.clear();
        return FailureOf([&] { CreateConfiguredDatabase(report_); });
    }
    std::string Report() const {
        std::string all;
        for (const auto& l : report_) all += l + "\n";
        return all;
    }
    // trace_ is not emptied between calls, so each check covers the whole test so far. The
    // settings file is read as plain text, so an unscrambled password in it would be found.
    void ExpectNoPasswordShown(const std::string& error) {
        for (const std::string& text : {error, Report(), trace_, test::FileText(inst_.RegistryFile())})
            EXPECT_THAT(text, Not(HasSubstr(kPassword)));
    }

    static constexpr const char* kPassword = "Pw-0f-the-setup";
    test::TestInstallation inst_;
    // Declared before admin_, so it is destroyed after it: the connection closes while the lock is
    // still held.
    std::unique_ptr<testdb::ProductDatabaseLock> product_lock_;
    ConnectionParams admin_params_;
    Connection admin_;
    std::string role_;
    TInstallOptions options_ = OwnInstallOptions();
    std::vector<std::string> report_;
    std::string trace_;
};

// The stages build on each other. The first installation fails at the database but leaves the
// login in the store, and the CreateDb calls that follow have nothing but those stored settings to
// work with.
TEST_F(PostgresSetup, InstallStoresTheLoginAndMakesTheDatabaseWhenTheUserMayOtherwiseSaysWhatToAskFor) {
    // A user who may not create databases: the settings are written, the administrator's step is named.
    std::string error = Install();
    EXPECT_THAT(error, HasSubstr("The PostgreSQL database QuorvelDB does not exist on '" + admin_params_.Host + "'"));
    EXPECT_THAT(error, HasSubstr("the user '" + role_ + "' may not create databases"));
    EXPECT_THAT(error, HasSubstr("createdb -O " + role_ + " QuorvelDB"));
    ExpectNoPasswordShown(error);
    {
        Registry reg(KEY_READ);
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(reg.OpenKeyReadOnly(std::string(kLicenseKeyPath)));
        EXPECT_EQ(reg.ReadString("DBBackend"), "PostgreSQL");
        EXPECT_EQ(reg.ReadString("DBMachName"), admin_params_.Host);
        EXPECT_EQ(reg.ReadInteger("DBPort"), admin_params_.Port);
        EXPECT_EQ(reg.ReadString("DBUName"), role_);
        // The stored value is scrambled, so it is turned back before it is compared.
        EXPECT_EQ(UnscrambleString(reg.ReadString("DBPwd")), kPassword);
    }

    // The administrator made it but gave it to nobody: the tables cannot go in, and the message says so.
    Admin("CREATE DATABASE \"QuorvelDB\"");
    error = CreateDb();
    EXPECT_THAT(error, HasSubstr("may not create the product tables in the database QuorvelDB"));
    EXPECT_THAT(error, HasSubstr("ALTER DATABASE \"QuorvelDB\" OWNER TO \"" + role_ + "\""));

    Admin("ALTER DATABASE \"QuorvelDB\" OWNER TO " + role_);
    EXPECT_EQ(CreateDb(), "");
    EXPECT_THAT(Report(), HasSubstr("Database QuorvelDB exists on"));
    EXPECT_THAT(Report(), HasSubstr(": 35 tables created"));
    EXPECT_EQ(CreateDb(), "");
    EXPECT_THAT(Report(), HasSubstr(": all 35 tables exist"));

    // A user who may create databases gets one of its own, with the tables, in one command.
    Admin("DROP DATABASE \"QuorvelDB\" WITH (FORCE)");
    Admin("ALTER ROLE " + role_ + " CREATEDB");
    error = Install();
    EXPECT_EQ(error, "");
    EXPECT_THAT(Report(), HasSubstr("Database QuorvelDB created on"));
    EXPECT_THAT(Report(), HasSubstr(": 35 tables created"));
    EXPECT_TRUE(fs::exists(options_.UnitPath));
    ExpectNoPasswordShown(error);

    // Logs in as the role instead of the administrator, so the tables are counted as the service's
    // own login sees them, against the product's table list instead of a fixed number.
    Connection product;
    ConnectionParams p = admin_params_;
    p.Database = "QuorvelDB";
    p.User = role_;
    product.Open(p);
    EXPECT_EQ(product.GetTableNames().size(), QVDataTableNames.size());
}

// What the installation refuses before it writes anything: a password file others may read, and a
// login the server does not accept (which must not replace a stored login that works).
TEST(InstallRefusals, ARefusedPasswordFileOrLoginChangesNothing) {
    const test::TestInstallation inst;
    const fs::path pw = inst.Root() / "db.pw";
    TInstallOptions options = OwnInstallOptions();
    options.Root = (inst.Root() / "fresh").string();
    options.UnitPath = (inst.Root() / "qvorvandel.service").string();
    ConnectionParams server;
    std::string why;
    const bool withPostgres = testdb::PostgresParams(server, why);
    // The first case must fail on the file mode, so its host is never needed. The second has an
    // acceptable file and a real server, but a role the server does not know.
    const struct {
        mode_t mode;
        std::string host;
        std::string user;
        std::string words;
    } cases[] = {
        {0644, "db1.example", "qv", "chmod 600 " + pw.string()},
        {0600, server.Host, "qv_no_such_role", "Nothing was written; check --db-host, --db-port, --db-user and"},
    };
    for (const auto& c : cases) {
        // Without a server only the login case is left out; the file mode case still runs.
        if (c.host.empty() && !withPostgres) continue;
        fs::remove(pw);
        WriteFileMode(pw, "Pw-secret\n", c.mode);
        // The values follow the member order of TDatabaseOptions: Given, Backend, Host, Port,
        // User, PasswordFile. A member added in between would shift them.
        options.Database = {true, DbBackend::PostgreSQL, c.host, server.Port, c.user, pw.string()};
        const std::string before = test::FileText(inst.RegistryFile());
        std::vector<std::string> report;
        const std::string error = FailureOf([&] { InstallService(options, report); });
        EXPECT_THAT(error, HasSubstr(c.words));
        EXPECT_THAT(error, Not(HasSubstr("Pw-secret")));
        // An empty report shows that the refusal came before the first step that reports an
        // outcome.
        EXPECT_TRUE(report.empty());
        EXPECT_EQ(test::FileText(inst.RegistryFile()), before);
        EXPECT_FALSE(fs::exists(options.Root));
        EXPECT_FALSE(fs::exists(options.UnitPath));
    }
    // Comes last so that the file mode case has been checked before the absence of a server is
    // noted.
    if (!withPostgres) QV_WITHOUT_POSTGRES(why);
}

}  // namespace
}  // namespace qv
