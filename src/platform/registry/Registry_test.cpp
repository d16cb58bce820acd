/*
 * Exercises the settings store through its public interface, against a real file in a temporary
 * folder. The fixture points the process-wide store name at that file before each test and clears
 * it afterwards, so Registry objects must be made inside the test body. Many tests write through
 * one object and read through another, which shows that the data went through the file. The later
 * ones cover hand-edited files, failing file operations, and writers racing in threads and in two
 * processes.
 */
#include "platform/registry/Registry.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <thread>

#include "platform/inifile/IniFile.h"
#include "platform/rtl/FaultyFileSystem.h"
#include "platform/rtl/testsupport/TempFolder.h"

namespace fs = std::filesystem;

namespace qv {
namespace {

// The folders above file_ do not exist at first, so a test that writes also covers their creation.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override { SetRegistryFileName(file_); }
    // The name is global to the process, so it is reset lest later tests use a folder that
    // belonged to this one.
    void TearDown() override { SetRegistryFileName(""); }
    std::string Contents() const { return test::FileText(file_); }
    // Must stay above file_, whose initializer calls tmp_.Path: members are built in the order of
    // declaration.
    test::TempFolder tmp_{"qv_reg"};
    const std::string file_ = tmp_.Path("etc/quorvel/registry.ini");  // folders made on the first write
};

TEST_F(RegistryTest, TypedValuesAndWrongTypes) {
    Registry w;
    w.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(w.OpenKey("\\Software\\Quorvel\\Quorvel_License_Key", true));
    w.WriteString("DBUName", "sa");
    w.WriteInteger("SQLCmdTimeOut", 45);
    w.WriteBool("Flag", true);

    // A second object with its own file handle, so the values are read from the store and not from
    // the writer's state.
    Registry r(KEY_READ);
    r.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(r.OpenKeyReadOnly("\\Software\\Quorvel\\Quorvel_License_Key"));
    EXPECT_EQ(r.GetDataType("DBUName"), TRegDataType::rdString);
    EXPECT_EQ(r.GetDataType("SQLCmdTimeOut"), TRegDataType::rdInteger);
    EXPECT_EQ(r.GetDataType("Missing"), TRegDataType::rdUnknown);
    EXPECT_EQ(r.ReadString("DBUName"), "sa");
    EXPECT_EQ(r.ReadInteger("SQLCmdTimeOut"), 45);
    EXPECT_TRUE(r.ReadBool("Flag"));
    EXPECT_EQ(r.ReadString("Missing"), "");  // a missing string reads as empty

    // The messages are compared in full. Each of these calls fails in a check before the file is
    // touched, so no cause follows the quoted name.
    const struct {
        std::function<void()> call;
        const char* message;
    } failures[] = {
        {[&] { r.ReadInteger("DBUName"); }, "Invalid data type for 'DBUName'"},
        {[&] { r.ReadBool("DBUName"); }, "Invalid data type for 'DBUName'"},
        {[&] { r.ReadString("SQLCmdTimeOut"); }, "Invalid data type for 'SQLCmdTimeOut'"},
        {[&] { r.ReadInteger("Missing"); }, "Failed to get data for 'Missing'"},
        {[&] { r.WriteString("DBUName", "x"); }, "Failed to set data for 'DBUName'"},  // opened read-only
    };
    for (const auto& f : failures) {
        try {
            f.call();
            // Reached only if the call returned, so a missing exception fails the test as well.
            ADD_FAILURE() << "no exception for " << f.message;
        } catch (const ERegistryException& e) {
            EXPECT_STREQ(e.what(), f.message);
        }
    }
    // The refused write must have left the old value in place, and deleting is refused by the same
    // right but with false instead of an exception.
    EXPECT_EQ(r.ReadString("DBUName"), "sa");
    EXPECT_FALSE(r.DeleteValue("DBUName"));
}

TEST_F(RegistryTest, StringsAndNamesRoundTrip) {
    Registry reg;
    // No root is set, so this runs under the default, HKEY_CURRENT_USER.
    ASSERT_TRUE(reg.OpenKey("\\Software\\Quorvel\\Odd", true));
    // Each value could be mistaken for something else on the way back: blanks and quotes an ini
    // reader may strip, a literal \x41 that looks like an escape, line breaks, type prefixes
    // inside the text, and text shaped like a header or a comment.
    const std::string values[] = {"", "a=b", "  leading", "trailing  ", "   ", "\"quoted\"", "'q'",
                                  "C:\\Quorvel\\", "\\x41", "line\r\nbreak", "str:inner", "dword:5", "Zürich €",
                                  "[Section]", "; not a comment"};
    // The empty name and "@" must stay two values, although the default value is stored as "@".
    const std::string names[] = {"", "@", "a=b", " spaced ", "[x]", ";semi", "back\\slash", "Zürich"};
    for (const auto& n : names)
        for (const auto& v : values) {
            // Each round overwrites the value of the same name, so in the end there is one entry
            // per name, however many values were tried.
            reg.WriteString(n, v);
            Registry other;
            ASSERT_TRUE(other.OpenKeyReadOnly("\\Software\\Quorvel\\Odd"));
            EXPECT_EQ(other.ReadString(n), v) << "name '" << n << "'";
        }
    reg.WriteInteger("min", INT32_MIN);
    EXPECT_EQ(reg.ReadInteger("min"), INT32_MIN);
    auto names_read = reg.GetValueNames();
    // The eight names plus "min". The order is that of first writing, hence the default value in
    // front and "min" at the back.
    EXPECT_EQ(names_read.size(), std::size(names) + 1);
    EXPECT_EQ(names_read.front(), "");
    EXPECT_EQ(names_read.back(), "min");
}

TEST_F(RegistryTest, NamesMatchWithoutCaseAndBothViewsAgree) {
    // Writer and reader ask for different registry views, and both must reach the same keys.
    Registry w(KEY_ALL_ACCESS | KEY_WOW64_32KEY);
    w.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(w.OpenKey("Software\\Quorvel\\SrvConfig", true));
    w.WriteString("ListenAddress", "127.0.0.1");

    Registry r(KEY_READ | KEY_WOW64_64KEY);
    r.SetRootKey(HKEY_LOCAL_MACHINE);
    // The trailing backslash makes an empty path part, which is dropped.
    EXPECT_TRUE(r.KeyExists("\\SOFTWARE\\quorvel\\srvconfig\\"));
    ASSERT_TRUE(r.OpenKeyReadOnly("\\SOFTWARE\\QUORVEL\\SRVCONFIG"));
    EXPECT_EQ(r.CurrentPath(), "SOFTWARE\\QUORVEL\\SRVCONFIG");  // as opened
    EXPECT_TRUE(r.ValueExists("listenaddress"));
    EXPECT_EQ(r.ReadString("LISTENADDRESS"), "127.0.0.1");

    w.WriteString("LISTENADDRESS", "0.0.0.0");  // the same value, not a second one
    EXPECT_EQ(r.ReadString("ListenAddress"), "0.0.0.0");
    // The second write used capitals, yet the name keeps the spelling it was first stored with.
    EXPECT_EQ(r.GetValueNames(), std::vector<std::string>{"ListenAddress"});

    // The other root is another tree.
    Registry user;
    EXPECT_EQ(user.RootKey(), HKEY_CURRENT_USER);
    EXPECT_FALSE(user.KeyExists("\\Software\\Quorvel\\SrvConfig"));
    EXPECT_FALSE(user.OpenKey("\\Software\\Quorvel\\SrvConfig", false));
}

TEST_F(RegistryTest, KeysNestAndDeleteWithSubKeys) {
    Registry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey("\\Software\\Quorvel", true));
    // The open key changes from the parent to the child here, so later relative paths start from
    // the child.
    ASSERT_TRUE(reg.OpenKey("Quorvel_EMail", true));  // relative to the open key
    EXPECT_EQ(reg.CurrentPath(), "Software\\Quorvel\\Quorvel_EMail");
    reg.WriteInteger("QVSrvSSLPort", 465);
    // Makes the level between as well. Neither key is opened by this, and the paths are absolute
    // because another key is open.
    EXPECT_TRUE(reg.CreateKey("\\Software\\Quorvel\\Quorvel_EMail\\Deep\\Deeper"));
    EXPECT_TRUE(reg.CreateKey("\\Software\\Quorvel\\CurrentVersion"));
    EXPECT_TRUE(reg.CreateKey("\\Software\\QuorvelOther"));

    ASSERT_TRUE(reg.OpenKey("\\Software\\Quorvel", false));
    // The two deeper keys lie under the first name and add none of their own, and the sibling with
    // the longer name is not below this key at all.
    EXPECT_EQ(reg.GetKeyNames(), (std::vector<std::string>{"Quorvel_EMail", "CurrentVersion"}));
    EXPECT_TRUE(reg.HasSubKeys());

    EXPECT_TRUE(reg.DeleteKey("Quorvel_EMail"));
    EXPECT_FALSE(reg.KeyExists("\\Software\\Quorvel\\Quorvel_EMail"));
    EXPECT_FALSE(reg.KeyExists("\\Software\\Quorvel\\Quorvel_EMail\\Deep\\Deeper"));
    EXPECT_TRUE(reg.KeyExists("\\Software\\Quorvel\\CurrentVersion"));
    EXPECT_TRUE(reg.KeyExists("\\Software\\QuorvelOther"));  // a sibling sharing the prefix stays
    // A second delete finds nothing, which is reported as false and not as an error.
    EXPECT_FALSE(reg.DeleteKey("Quorvel_EMail"));
    // Looks at the raw file: the value has to be gone from disk, not merely out of reach.
    EXPECT_EQ(Contents().find("QVSrvSSLPort"), std::string::npos);

    ASSERT_TRUE(reg.OpenKey("\\Software\\Quorvel\\CurrentVersion", false));
    // Deletes a parent of the open key by absolute path, which must close the open key too.
    EXPECT_TRUE(reg.DeleteKey("\\Software\\Quorvel"));
    EXPECT_EQ(reg.CurrentPath(), "");  // the open key went with it
    // With no key open the write has no section to go to and throws; it must not bring the deleted
    // key back.
    EXPECT_THROW(reg.WriteString("x", "y"), ERegistryException);
}

TEST_F(RegistryTest, StoreFileIsPrivate) {
    Registry reg;
    // The object asks for full access, so this also passes the check for a writable store, which
    // has to leave no file or folder behind.
    EXPECT_FALSE(reg.OpenKey("\\Software\\Quorvel", false));
    EXPECT_FALSE(fs::exists(file_));  // reading creates nothing
    ASSERT_TRUE(reg.OpenKey("\\Software\\Quorvel", true));
    reg.WriteString("Secret", "x");
    struct stat st {};
    ASSERT_EQ(::stat(file_.c_str(), &st), 0);
    // Masked with 07777 so that the special bits count too, while the file type bits are left out.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(::stat(fs::path(file_).parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    // The lock file is made beside the store and must be just as private.
    ASSERT_EQ(::stat((file_ + ".lock").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // The exact text pins the file format: header, then name, type prefix and data, with no blanks
    // around "=".
    EXPECT_NE(Contents().find("[HKCU\\Software\\Quorvel]\nSecret=str:x\n"), std::string::npos) << Contents();
}

TEST_F(RegistryTest, PathFromEnvironment) {
    // Drops the fixture's override, which would otherwise hide the environment variable.
    SetRegistryFileName("");
    const std::string env = tmp_.Path("env.ini");
    ::setenv("QUORVEL_REGISTRY", env.c_str(), 1);
    EXPECT_EQ(RegistryFileName(), env);
    ::unsetenv("QUORVEL_REGISTRY");
    // Only the name is compared. No Registry is made while the default applies, so the system's
    // own file is not touched.
    EXPECT_EQ(RegistryFileName(), "/etc/quorvel/registry.ini");
    SetRegistryFileName(file_);
    EXPECT_EQ(RegistryFileName(), file_);
}

TEST_F(RegistryTest, HandWrittenStoreReads) {
    fs::create_directories(fs::path(file_).parent_path());
    // Four things the store would not write itself: a value without a type and with blanks around
    // "=", an unsigned dword, a malformed one, and a section without its parent.
    std::ofstream(file_) << "[HKLM\\Software\\Quorvel\\Quorvel_License_Key]\n"
                            "InstallationDir = /opt/quorvel/\n"
                            "SQLCmdTimeOut=dword:4294967295\n"
                            "Broken=dword:12x\n"
                            "[HKLM\\Software\\Quorvel\\Only\\Deep]\n";
    Registry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKeyReadOnly("\\Software\\Quorvel\\Quorvel_License_Key"));
    EXPECT_EQ(reg.ReadString("InstallationDir"), "/opt/quorvel/");
    // 4294967295 has all 32 bits set, which is -1 as a signed number.
    EXPECT_EQ(reg.ReadInteger("SQLCmdTimeOut"), -1);
    EXPECT_THROW(reg.ReadInteger("Broken"), ERegistryException);
    EXPECT_TRUE(reg.KeyExists("\\Software\\Quorvel\\Only"));  // implied by its sub-key
    ASSERT_TRUE(reg.OpenKeyReadOnly("\\Software\\Quorvel"));
    // "Only" has no section of its own; its name comes from the first level of the deeper one.
    EXPECT_EQ(reg.GetKeyNames(), (std::vector<std::string>{"Quorvel_License_Key", "Only"}));
}

TEST_F(RegistryTest, UnreadableLinesAreNamedAndKeptOnWrite) {
    struct Case {
        const char* text;
        std::vector<std::pair<std::size_t, const char*>> problems;  // line, part of the text
    };
    // The first text is odd but valid: a bare root in lower case, a default value and an untyped
    // value must raise no report. The second breaks one rule after another, and the number beside
    // each line is the one expected in the report.
    const Case cases[] = {
        {"; a comment\n\n[HKLM\\Software\\Quorvel\\SrvConfig]\nListenPort=dword:1998\n@=str:default\n"
         "Plain=hand written\n[hkcu]\n",
         {}},
        {"stray words\n"                            // 1
         "DBPwd=secret\n"                           // 2
         "[HKLM\\Software\\Quorvel\\SrvConfig]\n"   // 3
         "ListenPort=dword:1998\n"                  // 4
         "ListenAddress 127.0.0.1\n"                // 5
         "[HKLM\\Software\\Quorvel\\Other\n"        // 6
         "listenport=dword:2000\n"                  // 7
         "Timeout=dword:60s\n"                      // 8
         "=str:nameless\n"                          // 9
         "[Software\\Quorvel]\n"                    // 10
         "Lost=str:x\n"                             // 11
         "[HKLM\\Software\\Quorvel\\SRVCONFIG]\n"   // 12
         "LISTENPORT=dword:1\n",                    // 13
         {{1, "before the first section"},
          {2, "value \"DBPwd\" before the first section"},
          {5, "in [HKLM\\Software\\Quorvel\\SrvConfig]: no name=value line"},
          {6, "no name=value line"},
          {7, "value \"listenport\" appears again; the one on line 4 is read"},
          {8, "value \"Timeout\" is marked dword: but holds no 32-bit whole number"},
          {9, "a value without a name"},
          {10, "section [Software\\Quorvel] is no key of the settings store"},
          {13, "value \"LISTENPORT\" appears again; the one on line 4 is read"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        fs::create_directories(fs::path(file_).parent_path());
        std::ofstream(file_, std::ios::trunc) << c.text;
        // Run before and after the write, so the write must neither mend nor move a faulty line.
        const auto check = [&] {
            const auto found = FindUnreadableLines(file_);
            // An ASSERT in a lambda leaves only the lambda. It guards the loop below against
            // reading past the shorter list.
            ASSERT_EQ(found.size(), c.problems.size());
            for (std::size_t i = 0; i < found.size(); ++i) {
                EXPECT_EQ(found[i].line, c.problems[i].first) << found[i].what;
                EXPECT_NE(found[i].what.find(c.problems[i].second), std::string::npos) << found[i].what;
                EXPECT_EQ(found[i].what.find("secret"), std::string::npos);  // never a value's data
            }
        };
        check();
        // The store keeps such lines through a write elsewhere in the file: nothing is lost.
        Registry reg;
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(reg.OpenKey("\\Software\\Quorvel\\SrvConfig", true));
        // The key and the value exist in both texts, so this replaces a line and adds none, and
        // the line numbers stay valid for the second check.
        reg.WriteInteger("ListenPort", 2001);
        for (const char* kept : {"stray words", "ListenAddress 127.0.0.1", "Timeout=dword:60s", "Lost=str:x"})
            if (std::string(c.text).find(kept) != std::string::npos) {
                EXPECT_NE(Contents().find(kept), std::string::npos) << kept;
            }
        check();
    }
    // A store that was never written is no problem to report.
    EXPECT_TRUE(FindUnreadableLines(tmp_.Path("missing.ini")).empty());
}

TEST_F(RegistryTest, ConcurrentWritersLoseNoValue) {
    // Six threads with 40 values each must leave 240. A write based on an outdated copy of the
    // file would drop another thread's values and lower the count.
    constexpr int kThreads = 6, kValues = 40;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            // Each thread has its own object and so its own IniFile; they meet only at the file
            // and its lock.
            Registry reg;
            reg.SetRootKey(HKEY_LOCAL_MACHINE);
            // No assertion is made in the thread. If the key cannot be opened, the values are
            // missing and the count below fails.
            if (!reg.OpenKey("\\Software\\Quorvel\\Shared", true)) return;
            for (int v = 0; v < kValues; ++v) reg.WriteInteger("T" + std::to_string(t) + "_" + std::to_string(v), v);
        });
    for (auto& th : threads) th.join();
    Registry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKeyReadOnly("\\Software\\Quorvel\\Shared"));
    EXPECT_EQ(reg.GetValueNames().size(), static_cast<std::size_t>(kThreads * kValues));
    // 39 is the last value each thread writes, as counting starts at 0.
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(reg.ReadInteger("T" + std::to_string(t) + "_39"), 39);
}

TEST_F(RegistryTest, AFailedWriteKeepsEveryValue) {
    Registry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey("\\Software\\Quorvel\\SrvConfig", true));
    reg.WriteString("DBServer", "db.example.org");
    reg.WriteInteger("Port", 1998);
    // The whole text is kept, so any change by a failed write shows, not only one in the two
    // values.
    const std::string before = Contents();

    // Fails every step of the file replacement in turn, as the old contents have to survive
    // whichever one breaks.
    for (const FileOp op : kReplacementSteps) {
        SCOPED_TRACE(FileOpName(op));
        FaultyFileSystem faulty;
        ScopedFileSystem scope(faulty);
        faulty.FailNth(op, 1, ENOSPC);
        try {
            reg.WriteString("DBServer", "other.example.org");
            ADD_FAILURE() << "no error";
        } catch (const ERegistryException& e) {
            // Position 0 means the message starts with this text: the registry's own part first,
            // then the cause passed on from the file layer.
            EXPECT_EQ(std::string(e.what()).find("Failed to set data for 'DBServer': Unable to write to " + file_),
                      0u)
                << e.what();
            EXPECT_NE(std::string(e.what()).find(std::strerror(ENOSPC)), std::string::npos) << e.what();
        }
        // Set again for the delete, which goes through the same steps but reports a failure by
        // returning false.
        faulty.FailNth(op, 1, ENOSPC);
        EXPECT_FALSE(reg.DeleteValue("Port"));
        EXPECT_EQ(Contents(), before);
        EXPECT_EQ(reg.ReadString("DBServer"), "db.example.org");
        EXPECT_EQ(reg.ReadInteger("Port"), 1998);
    }
    EXPECT_EQ(tmp_.Entries("etc/quorvel"),
              (std::vector<std::string>{"registry.ini", "registry.ini.lock"}));  // no temporary file left
}

// Two processes start writing a new store at the same moment; each read-modify-write holds the lock.
TEST_F(RegistryTest, TwoProcessesWritingAtOnceLoseNoUpdate) {
    constexpr int kUpdates = 200;
    // Serves as a starting gun: both processes block on reading one byte until the parent writes
    // two.
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    auto writer = [&](const std::string& prefix) {
        char c = 0;
        if (::read(go[0], &c, 1) != 1) return false;
        // Made after the fork and after the signal, so each process opens the store on its own and
        // both may try to create the folders at the same time.
        Registry reg;
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        if (!reg.OpenKey("\\Software\\Quorvel\\Shared", true)) return false;
        for (int i = 0; i < kUpdates; ++i) reg.WriteInteger(prefix + std::to_string(i), i);
        return true;
    };
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Failure is the default, so an exception in the child also ends in a nonzero status. The
        // child then leaves by _exit, which runs no destructors, so the shared temporary folder is
        // left to the parent.
        int rc = 1;
        try {
            rc = writer("Child") ? 0 : 1;
        } catch (...) {
        }
        ::_exit(rc);
    }
    // One byte for each process. The parent takes its own in the writer call that follows.
    ASSERT_EQ(::write(go[1], "gg", 2), 2);
    const bool parentOk = writer("Parent");
    int status = 0;
    // The child must have finished before the values are counted.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(go[0]);
    ::close(go[1]);
    EXPECT_TRUE(parentOk);
    // Checked first, because the exit status means something only if the child was not killed by a
    // signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    Registry reg(KEY_READ);
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKeyReadOnly("\\Software\\Quorvel\\Shared"));
    // 200 updates from each side under different prefixes, so 400 names if neither overwrote the
    // other's work.
    EXPECT_EQ(reg.GetValueNames().size(), 2u * kUpdates);
    for (const std::string prefix : {"Parent", "Child"})
        for (int i = 0; i < kUpdates; ++i) ASSERT_EQ(reg.ReadInteger(prefix + std::to_string(i)), i) << prefix << i;
}

}  // namespace
}  // namespace qv
