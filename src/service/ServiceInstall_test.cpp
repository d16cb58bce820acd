// The install step over real files: the settings file made private and its unreadable lines named, the
// service user found or made, the installation given to it, and the unit that runs the service as it.
#include "service/ServiceInstall.h"

#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "foundation/ProtectedValue.h"
#include "foundation/QVUtils.h"
#include "platform/host/EventLog.h"
#include "platform/inifile/IniFile.h"
#include "platform/registry/Registry.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/testsupport/TempFolder.h"
#include "service/ServiceUser.h"

namespace fs = std::filesystem;

namespace qv {
namespace {

// Users as the test says; a made user gets the ids given for it, so no real account is touched.
class FakeUsers final : public SystemUsers {
public:
    // The pretended effective uid lets the root and non-root rules be tested whoever runs the
    // tests. It does not change what the process itself may do to files.
    explicit FakeUsers(uid_t euid) : euid_(euid) {}
    uid_t EffectiveUid() const override { return euid_; }
    std::optional<ServiceUserIds> Find(const std::string& name) const override {
        const auto it = users.find(name);
        return it == users.end() ? std::nullopt : std::optional(it->second);
    }
    // Enters the new user in users, so a later Find succeeds and a second installation has no
    // reason to make it again. madeAs carries only the ids and the group; the name comes from the
    // call.
    void CreateSystemUser(const std::string& name) override {
        made.push_back(name);
        users[name] = madeAs;
        users[name].name = name;
    }
    std::map<std::string, ServiceUserIds> users;
    // Has to be set before a call that may make a user, or the new user gets the default ids.
    ServiceUserIds madeAs;
    // Keeps each creation in order and is not cleared, so its size after two installations shows
    // whether the second made a user again.
    std::vector<std::string> made;

private:
    uid_t euid_;
};

// The parameters are ordered for reading in the tables; ServiceUserIds itself takes both names
// first and then both ids.
ServiceUserIds Ids(const std::string& name, uid_t uid, gid_t gid, const std::string& group) {
    return ServiceUserIds{name, group, uid, gid};
}

struct ResolveCase {
    const char* what;
    uid_t euid;
    std::string requested;
    bool quorvelExists;
    std::string expectUser;   // empty: none
    std::string expectError;  // part of the message; empty: none
    bool expectMade;
};

TEST(ServiceUser, WhoTheInstallationIsGivenTo) {
    // A missing account is made only when root installs and the name is quorvel, given or by
    // default. Other missing names are refused. Refused spellings include a leading dash, which a
    // command would read as an option, a line break, which would add a line of its own to the
    // unit, and a blank. A name of 32 letters is already too long.
    const ResolveCase cases[] = {
        {"root makes quorvel", 0, "", false, "quorvel", "", true},
        {"root finds quorvel", 0, "", true, "quorvel", "", false},
        {"root takes a named user", 0, "alice", false, "alice", "", false},
        {"root names a missing user", 0, "bob", false, "", "The service user bob does not exist", false},
        {"root names quorvel, missing", 0, "quorvel", false, "quorvel", "", true},
        {"not root, no name", 1000, "", false, "", "", false},
        {"not root, names itself", 1000, "me", false, "me", "", false},
        {"not root, names another", 1000, "alice", false, "", "Only root may give the installation", false},
        {"not root never makes quorvel", 1000, "quorvel", false, "", "does not exist", false},
        {"option text", 0, "-rf", false, "", "is not accepted", false},
        {"line break", 0, "x\nUser=root", false, "", "is not accepted", false},
        {"blank", 0, "a b", false, "", "is not accepted", false},
        {"too long", 0, std::string(32, 'a'), false, "", "is not accepted", false},
        {"unnamed group", 0, "nogroupname", false, "", "has no name a unit file can carry", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // New for each case, so made tells only what this case did.
        FakeUsers users(c.euid);
        users.madeAs = Ids("", 990, 990, "quorvel");
        users.users["alice"] = Ids("alice", 1001, 1001, "alice");
        // Has the uid that the non-root cases run under, so "me" is the caller's own account while
        // alice is someone else's.
        users.users["me"] = Ids("me", 1000, 100, "users");
        users.users["nogroupname"] = Ids("nogroupname", 1002, 1002, "");
        if (c.quorvelExists) users.users["quorvel"] = Ids("quorvel", 990, 990, "quorvel");
        std::vector<std::string> report;
        try {
            const auto got = ResolveServiceUser(c.requested, users, report);
            // Reached only when nothing was raised, so a case that expects an error fails here.
            EXPECT_TRUE(c.expectError.empty()) << "no error";
            EXPECT_EQ(got ? got->name : "", c.expectUser);
        } catch (const Exception& e) {
            EXPECT_NE(std::string(e.what()).find(c.expectError), std::string::npos) << e.what();
            // Needed beside the search above: an empty expectError is found in any message, so an
            // unexpected error would otherwise pass.
            EXPECT_FALSE(c.expectError.empty()) << e.what();
        }
        // Checked after success and failure alike: a refusal may not leave a new account behind.
        EXPECT_EQ(!users.made.empty(), c.expectMade);
        if (c.euid != 0 && c.requested.empty()) {
            ASSERT_EQ(report.size(), 1u);
            EXPECT_NE(report[0].find("no service user was made, and the unit names no User="), std::string::npos);
        }
    }
}

TEST(ServiceUser, SystemAndHomeFoldersAreNeverGiven) {
    // Depth alone does not decide: /run/quorvel/x and /home/alice are refused, while a folder
    // directly below /opt or /srv is accepted. The last entry leads back to /var/lib through "..".
    for (const char* refused : {"/", "/var", "/opt", "/tmp", "/var/lib", "/usr/local", "/home/alice", "/etc/quorvel",
                                "/run/quorvel/x", "/var/lib/../lib"}) {
        SCOPED_TRACE(refused);
        EXPECT_THROW(CheckFolderCanBeGiven(refused), Exception);
    }
    // The test makes none of these folders, so the answer has to come from the path and not from
    // what is on the disk. /tmp itself is refused above, a folder deeper inside it is not.
    for (const char* given : {"/var/lib/quorvel", "/opt/quorvel", "/srv/quorvel", "/usr/local/quorvel", "/tmp/x/y"}) {
        SCOPED_TRACE(given);
        EXPECT_NO_THROW(CheckFolderCanBeGiven(given));
    }
}

class InstallTest : public ::testing::Test {
protected:
    // The store path, the sinks and the debug level belong to the whole process, so they are set
    // before a test touches the store. The folders for the settings and the unit are made here,
    // but root_ is not: its existence later shows that an installation got as far as writing.
    void SetUp() override {
        SetRegistryFileName(settings_);
        EventLog::SetSink([](EventKind, const std::string&) {});
        SetDebugTraceSink([](const std::string&) {});
        cDebugLevel = 0;
        fs::create_directories(fs::path(settings_).parent_path());
        fs::create_directories(fs::path(unit_).parent_path());
        options_.Root = root_;
        options_.UnitPath = unit_;
        options_.Executable = "/usr/local/bin/qvorvandel";
    }
    // Puts the process-wide settings back, so that later tests do not use a store inside the
    // removed temporary folder.
    void TearDown() override {
        SetRegistryFileName("");
        EventLog::SetSink(nullptr);
        SetDebugTraceSink(nullptr);
        cDebugLevel = 1;
    }
    // A settings file written by hand, open to everyone, with a line the store cannot read.
    void WriteHandMadeSettings() {
        // The text without "=" is the third line, which is the number the report has to name. The
        // stream closes before chmod, which sets 0644 whatever the umask is.
        std::ofstream(settings_) << "[HKLM\\Software\\Quorvel\\SrvConfig]\nListenPort=dword:0\nAllowReboot 1\n";
        ::chmod(settings_.c_str(), 0644);
    }
    // Lets exceptions through, because the refusal test has to see them; the report is then lost.
    std::vector<std::string> Install() {
        std::vector<std::string> report;
        InstallService(options_, report);
        return report;
    }
    static bool Has(const std::vector<std::string>& report, const std::string& part) {
        for (const auto& l : report)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
    // lstat looks at a link itself, where stat would show the owner of the file it leads to. After
    // a failed call the result is all zeros, which reads as owned by root, so the expectation
    // inside is what tells the two apart.
    static struct stat Lstat(const fs::path& p) {
        struct stat st {};
        EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
        return st;
    }
    // Owner of everything under the root, and mode and owner of the settings files.
    void ExpectGiven(uid_t uid, gid_t gid, const std::set<fs::path>& except = {}) {
        // Counts the entries compared, because an empty tree would pass the loop without a single
        // check.
        std::size_t seen = 0;
        // The iterator neither follows links to folders nor returns root_ itself, which is why
        // root_ is in the list below.
        for (const auto& e : fs::recursive_directory_iterator(root_)) {
            if (except.count(e.path())) continue;
            const struct stat st = Lstat(e.path());
            EXPECT_EQ(st.st_uid, uid) << e.path();
            EXPECT_EQ(st.st_gid, gid) << e.path();
            ++seen;
        }
        EXPECT_GT(seen, 5u);  // the folders and the database are there
        // Each of these must exist. The tests that call this make the protection key with
        // ProtectValue before they install.
        for (const std::string& f : {root_, settings_, settings_ + ".lock", ProtectionKeyFileName(),
                                     fs::path(settings_).parent_path().string()}) {
            const struct stat st = Lstat(f);
            EXPECT_EQ(st.st_uid, uid) << f;
            EXPECT_EQ(st.st_gid, gid) << f;
        }
        // The mask drops the file type bits and keeps the special bits, so a set-user-id bit would
        // fail the comparison too.
        EXPECT_EQ(Lstat(settings_).st_mode & 07777, 0600u);
        EXPECT_EQ(Lstat(ProtectionKeyFileName()).st_mode & 07777, 0600u);
    }

    // Declared first because the paths below are built from it; members are initialised in the
    // order of declaration.
    test::TempFolder tmp_{"qv_install"};
    const std::string settings_ = tmp_.Path("quorvel/registry.ini");
    const std::string root_ = tmp_.Path("inst");
    const std::string unit_ = tmp_.Path("unit/qvorvandel.service");
    TInstallOptions options_;
};

TEST_F(InstallTest, AsRootTheInstallationGoesToTheServiceUser) {
    // Giving files to another user needs root, and nobody is an account whose ids can be used
    // without making one.
    if (::geteuid() != 0 || !::getpwnam("nobody")) GTEST_SKIP() << "needs root and the user nobody";
    const passwd* nobody = ::getpwnam("nobody");
    FakeUsers users(0);
    // The group name is invented while the ids are real. Finding it in the unit shows that the
    // name came from this entry and not from a lookup of the gid.
    users.madeAs = Ids("", nobody->pw_uid, nobody->pw_gid, "nobodys");
    options_.Users = &users;
    // Mode 0700 keeps the service user from passing through this folder, which has to bring the
    // warning about the program. The program file itself is not made.
    fs::create_directories(tmp_.Path("private"));
    ::chmod(tmp_.Path("private").c_str(), 0700);
    options_.Executable = tmp_.Path("private/qvorvandel");
    WriteHandMadeSettings();
    (void)ProtectValue("x");  // makes the protection key beside the settings
    // What a service user could plant in its tree: a link and a second name of a file outside it.
    const std::string outside = tmp_.Path("outside.txt");
    std::ofstream(outside) << "not the installation's";
    fs::create_directories(root_ + "/Data");
    fs::create_symlink(outside, root_ + "/Data/link");
    // A hard link is the same file under a second name, so giving away Data/hard would give away
    // outside.txt as well. It therefore keeps its owner, is exempt from ExpectGiven and has to be
    // named in a warning.
    fs::create_hard_link(outside, root_ + "/Data/hard");

    const auto report = Install();
    EXPECT_EQ(users.made, std::vector<std::string>{"quorvel"});
    ExpectGiven(nobody->pw_uid, nobody->pw_gid, {root_ + "/Data/hard"});
    EXPECT_EQ(Lstat(outside).st_uid, 0u);  // neither the link nor the hard link led outside
    EXPECT_EQ(Lstat(root_ + "/Data/link").st_uid, nobody->pw_uid);
    EXPECT_TRUE(Has(report, "Warning: " + root_ + "/Data/hard has further hard links")) << report.back();
    EXPECT_TRUE(Has(report, "Warning: " + settings_ + " line 3: in [HKLM\\Software\\Quorvel\\SrvConfig]: no name=value"));
    EXPECT_TRUE(Has(report, "The settings file " + settings_ + " was mode 0644 and is now 0600."));
    EXPECT_TRUE(Has(report, "Warning: the service user quorvel cannot reach the program " + options_.Executable));
    // The line breaks on both sides make this match the whole line, so a line that was repaired or
    // marked as a comment would not pass.
    EXPECT_NE(test::FileText(settings_).find("\nAllowReboot 1\n"), std::string::npos);  // kept as it stands
    EXPECT_NE(test::FileText(unit_).find("\nUser=quorvel\nGroup=nobodys\n"), std::string::npos) << test::FileText(unit_);

    // Run again over a tree the user now owns: nothing is made twice, and all stays given.
    const auto again = Install();
    EXPECT_EQ(users.made.size(), 1u);
    ExpectGiven(nobody->pw_uid, nobody->pw_gid, {root_ + "/Data/hard"});
    // The first run already set mode 0600, so there is no change left to report.
    EXPECT_FALSE(Has(again, "was mode"));
}

TEST_F(InstallTest, ASharedFolderThatHoldsOnlyTheSettingsStaysItsOwners) {
    if (::geteuid() != 0 || !::getpwnam("nobody")) GTEST_SKIP() << "needs root and the user nobody";
    const passwd* nobody = ::getpwnam("nobody");
    FakeUsers users(0);
    users.users["quorvel"] = Ids("quorvel", nobody->pw_uid, nobody->pw_gid, "nobodys");
    options_.Users = &users;
    // The fixture's own settings folder, quorvel, goes to the service user in the tests that call
    // ExpectGiven. This one is named etc and must not, although it too holds nothing but the
    // settings files.
    const std::string shared = tmp_.Path("etc/registry.ini");
    fs::create_directories(tmp_.Path("etc"));
    // Replaces the path from SetUp; TearDown resets it as usual.
    SetRegistryFileName(shared);
    Install();
    EXPECT_EQ(Lstat(shared).st_uid, nobody->pw_uid);
    EXPECT_EQ(Lstat(tmp_.Path("etc")).st_uid, 0u);
}

TEST_F(InstallTest, TheCurrentUserAsServiceUser) {
    // Runs with or without root, since giving files to their present owner and group needs no
    // special right. Users stays null, so the real accounts are used.
    const passwd* me = ::getpwuid(::geteuid());
    ASSERT_NE(me, nullptr);
    // Name and gid are copied before the installation, whose own account lookups may overwrite
    // what me points to.
    const std::string name = me->pw_name;
    const gid_t gid = me->pw_gid;
    options_.ServiceUser = name;  // the system's own users, as --service-user=$(id -un)
    WriteHandMadeSettings();
    (void)ProtectValue("x");
    const auto report = Install();
    ExpectGiven(::geteuid(), gid);
    EXPECT_FALSE(Has(report, "cannot reach"));
    const std::string unit = test::FileText(unit_);
    // The group name is looked up from the gid, because a user's main group need not have the
    // user's name.
    const group* g = ::getgrgid(gid);
    ASSERT_NE(g, nullptr);
    EXPECT_NE(unit.find("\nUser=" + name + "\nGroup=" + g->gr_name + "\n"), std::string::npos) << unit;
}

TEST_F(InstallTest, NotAsRootNoUserIsMadeAndTheUnitNamesNone) {
    // When the tests run as root, 1000 is given instead, so the branch for other users is taken in
    // both situations.
    FakeUsers users(::geteuid() == 0 ? 1000 : ::geteuid());
    options_.Users = &users;
    WriteHandMadeSettings();
    const auto report = Install();
    EXPECT_TRUE(users.made.empty());
    EXPECT_TRUE(Has(report, "Not run as root: no service user was made"));
    EXPECT_TRUE(Has(report, "was mode 0644 and is now 0600."));
    EXPECT_EQ(Lstat(settings_).st_mode & 07777, 0600u);
    EXPECT_EQ(test::FileText(unit_).find("User="), std::string::npos);
}

TEST_F(InstallTest, TheLifeExpectancyFileIsWrittenOnceAndAnInstallationsOwnIsKept) {
    FakeUsers users(::geteuid() == 0 ? 1000 : ::geteuid());
    options_.Users = &users;
    const auto report = Install();
    std::string path;
    for (const auto& line : report)
        if (line.rfind("Written ", 0) == 0 && line.find("IRALifeExp.ini with computed life-expectancy factors") !=
                                                  std::string::npos)
            path = line.substr(8, line.find(" with ") - 8);
    ASSERT_FALSE(path.empty());
    // rfind from position 0 tests for a beginning. The added slash keeps a neighbouring folder
    // such as inst2 from passing.
    EXPECT_EQ(path.rfind(root_ + "/", 0), 0u) << path;
    {
        const IniFile ini(path);
        double factor = 0;
        EXPECT_TRUE(TryStrToFloat(ini.ReadString("SingleBeneficiary", "72", ""), factor));
        // A loose lower bound: it shows that a usable factor was written without fixing its exact
        // value.
        EXPECT_GT(factor, 5.0);
        const std::string sixties = ini.ReadString("Spouse60to69Yrs", "75", "");
        // Nine blanks separate ten factors, one for each age from 60 to 69 in the section's name.
        EXPECT_EQ(std::count(sixties.begin(), sixties.end(), ' '), 9) << sixties;
    }

    // Replaces the file with a different, much shorter one, so that both an overwrite and an added
    // key would show in the comparison below.
    std::ofstream(path) << "[SingleBeneficiary]\n72=27.4\n";
    EXPECT_TRUE(Has(Install(), "Kept the existing " + path + "."));
    EXPECT_EQ(test::FileText(path), "[SingleBeneficiary]\n72=27.4\n");
}

TEST_F(InstallTest, ARefusedStartChangesNothing) {
    // HandMade is an ordinary file that could be used; the other two make the settings path a
    // second way to real.ini.
    enum class Settings { HandMade, SymbolicLink, HardLink };
    const struct {
        const char* what;
        std::string user;
        Settings settings;
        const char* message;
    } cases[] = {
        {"missing named user", "bob", Settings::HandMade, "The service user bob does not exist"},
        {"unsafe name", "-o", Settings::HandMade, "is not accepted"},
        {"settings file is a link", "", Settings::SymbolicLink, "it is a symbolic link"},
        {"settings file has another name", "", Settings::HardLink, "has further hard links"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeUsers users(0);  // quorvel missing: a refused settings file must leave it unmade
        options_.Users = &users;
        options_.ServiceUser = c.user;
        // Removes a link itself, not the file it leads to, so real.ini is removed separately
        // below. Otherwise a case would begin with the files of the one before.
        fs::remove(settings_);
        const std::string real = tmp_.Path("real.ini");
        fs::remove(real);
        if (c.settings == Settings::HandMade) {
            WriteHandMadeSettings();
        } else {
            // Mode 0644 is one that an installation would tighten, so a change made through either
            // link would be visible on this file.
            std::ofstream(real) << "[HKLM]\n";
            ::chmod(real.c_str(), 0644);
            if (c.settings == Settings::SymbolicLink)
                fs::create_symlink(real, settings_);
            else
                fs::create_hard_link(real, settings_);
        }
        const std::string before = test::FileText(settings_);
        try {
            Install();
            // Does not raise, so the checks after the catch still show what a wrongly accepted
            // installation changed.
            ADD_FAILURE() << "installed";
        } catch (const Exception& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
        EXPECT_EQ(test::FileText(settings_), before);
        // real.ini exists only in the two link cases; for the others Lstat would report a failure
        // of its own.
        if (c.settings != Settings::HandMade) {
            EXPECT_EQ(Lstat(real).st_mode & 07777, 0644u);  // not led elsewhere
        }
        // SetUp makes neither the root nor the unit file, so finding one would mean that the
        // refusal came too late.
        EXPECT_FALSE(fs::exists(root_));
        EXPECT_FALSE(fs::exists(unit_));
        EXPECT_TRUE(users.made.empty());
    }
}

}  // namespace
}  // namespace qv
