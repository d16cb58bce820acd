/*
 * Runs the ini classes against real files in a temporary folder and compares both the values read
 * and the exact bytes left on disk. The first tests cover parsing, typed reads and quoting; the
 * later ones cover edits, encodings, failing writes, file modes and links, and concurrent use.
 * IniFile objects on one path share a cached document within the process, so the tests also change
 * files behind its back, from a child process and through injected faults. MemIniFile is checked
 * for holding its changes back until UpdateFile.
 */
#include "platform/inifile/IniFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/inifile/IniDocument.h"
#include "platform/inifile/MemIniFile.h"
#include "platform/rtl/FaultyFileSystem.h"
#include "platform/rtl/testsupport/TempFolder.h"

namespace fs = std::filesystem;

namespace qv {
namespace {

using test::FileText;
using test::PutFile;

// Each test gets its own folder, so file names can repeat between tests and Entries shows just
// what that test left behind.
class IniFileTest : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return tmp_.Path(name); }
    std::vector<std::string> Entries() const { return tmp_.Entries(); }
    test::TempFolder tmp_{"qv_ini"};
};

// The reader's rules on one file; the file ends without a newline on purpose.
TEST_F(IniFileTest, ReaderQuirks) {
    PutFile(Path("q.ini"),
        "orphan=before any section\n"
        "[Main]\n"
        "  Spaced  =   padded value   \n"
        "Dq=\"  in double quotes  \"\n"
        "Sq='single'\n"
        "Mixed=\"not a pair'\n"
        "Twice=\"\"inner\"\"\n"
        "Eq=a=b=c\n"
        "Empty=\n"
        "Dup=first\n"
        "dup=second\n"
        "; Comment=not a key\n"
        "a line without equals\n"
        "[ Other ]\n"
        "Key=other\n"
        "[main]\n"
        "Dup=third\n"
        "Later=from the repeated section\n"
        "Last=no final newline");
    IniFile ini(Path("q.ini"));
    // The text "<default>" appears nowhere in the file, so a row expecting it proves that the key
    // was not found, while the row for Empty proves that a key without a value was.
    const struct {
        const char* section;
        const char* key;
        const char* expected;
    } cases[] = {
        {"Main", "Spaced", "padded value"},
        {"MAIN", "spaced", "padded value"},
        {"Main", "Dq", "  in double quotes  "},
        {"Main", "Sq", "single"},
        {"Main", "Mixed", "\"not a pair'"},
        {"Main", "Twice", "\"inner\""},
        {"Main", "Eq", "a=b=c"},
        {"Main", "Empty", ""},
        {"Main", "Dup", "first"},
        {"Main", "; Comment", "<default>"},
        {"Main", "a line without equals", "<default>"},
        {"Other", "Key", "other"},
        {"Main", "Later", "from the repeated section"},
        {"Main", "Last", "no final newline"},
        {"", "orphan", "<default>"},
        {"Missing", "Key", "<default>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ini.ReadString(c.section, c.key, "<default>"), c.expected) << c.section << "/" << c.key;

    // ValueExists tells an empty value from a missing key, which ReadString with an empty default
    // cannot.
    EXPECT_TRUE(ini.ValueExists("main", "EMPTY"));
    EXPECT_FALSE(ini.ValueExists("Main", "a line without equals"));
    EXPECT_TRUE(ini.SectionExists("other"));
    EXPECT_FALSE(ini.SectionExists("orphan"));
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Main", "Other"}));
    // Dup stands in three lines, two under [Main] and one under [main], yet is listed once at its
    // first place; Later and Last from the repeated section follow the first section's keys.
    EXPECT_EQ(ini.ReadSection("Main"), (std::vector<std::string>{"Spaced", "Dq", "Sq", "Mixed", "Twice", "Eq",
                                                                  "Empty", "Dup", "Later", "Last"}));
}

// Export layouts read their sections as ordered lines, lines without "=" included.
TEST_F(IniFileTest, SectionLinesInOrder) {
    PutFile(Path("columns.xdi"),
        "[**fileheader**]\r\n"
        "My export caption\r\n"
        "[**Format**]\r\n"
        "Enquoted=TRUE\r\n"
        "Delimiter=\" \"\r\n"
        "[**Accounts**]\r\n"
        "ACCT_No = 10 R\r\n"
        "\r\n"
        "; skipped\r\n"
        "XFIELD1=*=\"A\"*=X=(a=b,c=\"d e\")\r\n"
        "ACCT_No=12\r\n");
    IniFile ini(Path("columns.xdi"));
    EXPECT_EQ(ini.ReadSectionValues("**FILEHEADER**"), (std::vector<std::string>{"My export caption"}));
    // Without the quotes the single blank would be trimmed away and the value would be empty.
    EXPECT_EQ(ini.ReadString("**format**", "Delimiter", ""), " ");
    // Unlike ReadSection, this keeps both ACCT_No lines. Only blanks around the first "=" go, so
    // "ACCT_No = 10 R" becomes "ACCT_No=10 R" while the later "=" signs and quotes in XFIELD1 stay
    // as they are.
    EXPECT_EQ(ini.ReadSectionValues("**Accounts**"),
              (std::vector<std::string>{"ACCT_No=10 R", "XFIELD1=*=\"A\"*=X=(a=b,c=\"d e\")", "ACCT_No=12"}));
    EXPECT_TRUE(ini.ReadSectionValues("missing").empty());
}

TEST_F(IniFileTest, TypedReads) {
    PutFile(Path("t.ini"), "");
    IniFile ini(Path("t.ini"));
    // The defaults are chosen to show a failed parse: 99 is the value of no row, and true differs
    // from the false that "0" must give. "FALSE" separates the two flag readers, since ReadBool
    // takes it for no number and returns its default true, while ReadBoolText returns false.
    const struct {
        const char* text;
        std::int32_t integer;  // default 99
        bool number_mode;      // ReadBool, default true
        bool text_mode;        // ReadBoolText, default true
    } cases[] = {
        {"42", 42, true, true},
        {"-7", -7, true, true},
        {"0", 0, false, false},
        {"-1", -1, true, true},
        {"$1F", 31, true, true},
        {"0x1f", 31, true, true},
        {"$FFFFFFFF", -1, true, true},
        {"2147483647", 2147483647, true, true},
        {"-2147483648", -2147483647 - 1, true, true},
        {"2147483648", 99, true, true},
        {"12abc", 99, true, true},
        {"", 99, true, true},
        {"True", 99, true, true},
        {"FALSE", 99, true, false},
        {"yes", 99, true, true},
    };
    for (const auto& c : cases) {
        // Each text goes through the file and back, so the typed readers see what a real write
        // leaves, not the literal itself.
        ini.WriteString("S", "K", c.text);
        EXPECT_EQ(ini.ReadInteger("S", "K", 99), c.integer) << c.text;
        EXPECT_EQ(ini.ReadBool("S", "K", true), c.number_mode) << c.text;
        EXPECT_EQ(ini.ReadBoolText("S", "K", true), c.text_mode) << c.text;
    }
    EXPECT_FALSE(ini.ReadBool("S", "Missing", false));
    ini.WriteBool("S", "B", true);
    ini.WriteInteger("S", "I", -12);
    EXPECT_EQ(ini.ReadString("S", "B", ""), "1");
    EXPECT_EQ(ini.ReadString("S", "I", ""), "-12");
}

// Values the reader would alter are quoted on write; a line break cannot start a new key or section.
TEST_F(IniFileTest, WrittenValuesReadBackAsWritten) {
    IniFile ini(Path("w.ini"));
    for (const std::string v : {"  padded  ", "\"quoted\"", "'q'", "a=b", "", "tab\t", "\"half"}) {
        // The same key is overwritten each round; the default "?" makes a lost key differ from the
        // empty value in the list.
        ini.WriteString("S", "K", v);
        EXPECT_EQ(ini.ReadString("S", "K", "?"), v);
    }
    // CR and LF each turn into one blank, so "\r\n" leaves two blanks after "one" and the lone
    // "\n" leaves one before TaskStatus.
    ini.WriteString("S", "K", "one\r\n[Global]\nTaskStatus=Finished");
    EXPECT_EQ(ini.ReadString("S", "K", ""), "one  [Global] TaskStatus=Finished");
    EXPECT_FALSE(ini.SectionExists("Global"));
    // A name holding "=" would read back as key "a" with a value starting at "b", and a key
    // without a section could not be found again, so both are refused.
    EXPECT_THROW(ini.WriteString("S", "a=b", "x"), Exception);
    EXPECT_THROW(ini.WriteString("", "K", "x"), Exception);
}

TEST_F(IniFileTest, EditsKeepTheRestOfTheFile) {
    const std::string path = Path("e.ini");
    PutFile(path, "; header comment\n[A]\nx = 1\n\n[B]\ny=2\n");
    IniFile ini(path);
    ini.WriteString("A", "X", "10");  // replaces the line, keeps the key's spelling
    ini.WriteString("A", "z", "3");   // after the section's last line, before the blank line
    ini.WriteString("C", "w", "4");   // a new section at the end
    EXPECT_EQ(FileText(path), "; header comment\n[A]\nx=10\nz=3\n\n[B]\ny=2\n\n[C]\nw=4\n");
    ini.DeleteKey("a", "Z");
    // Erasing [B] also removes the blank line after it; the blank line before it belongs to [A]
    // and stays, which leaves one blank line between [A] and [C].
    ini.EraseSection("b");
    EXPECT_EQ(FileText(path), "; header comment\n[A]\nx=10\n\n[C]\nw=4\n");
    EXPECT_FALSE(ini.ValueExists("A", "z"));
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"A", "C"}));
}

// Windows programs write code page 1252 with CR LF: both survive, and untouched bytes stay as they were.
TEST_F(IniFileTest, Cp1252AndCrLfRoundTrip) {
    const std::string path = Path("cp.ini");
    std::string high;
    // The counter is an int because a char could not step past 0xFF to end the loop. The range
    // includes bytes that code page 1252 leaves undefined, and these must survive too.
    for (int b = 0x80; b <= 0xFF; ++b) high += static_cast<char>(b);
    const std::string original = "[Z\xfcrich]\r\nCity=Z\xfcrich\r\nAll=" + high + "\r\nN=1";
    PutFile(path, original);
    IniFile ini(path);
    EXPECT_EQ(ini.ReadString("Zürich", "City", ""), "Zürich");
    // Set reports no change here, so Modify skips the write.
    ini.WriteString("Zürich", "N", "1");  // unchanged value: no write
    EXPECT_EQ(FileText(path), original);
    // The section is found although "Ü" differs in case, and the euro sign is stored as the single
    // byte 0x80. The last line still ends without a newline.
    ini.WriteString("ZÜRICH", "N", "2 €");
    EXPECT_EQ(FileText(path), "[Z\xfcrich]\r\nCity=Z\xfcrich\r\nAll=" + high + "\r\nN=2 \x80");
    // The document keeps its code page instead of switching to UTF-8, so the letter is replaced by
    // "?".
    ini.WriteString("Zürich", "Greek", "α");  // not in the code page
    EXPECT_EQ(IniFile(path).ReadString("Zürich", "Greek", ""), "?");
}

TEST_F(IniFileTest, NewFilesAreUtf8WithLf) {
    const std::string path = Path("new.ini");
    IniFile ini(path);
    // Reading a missing file gives defaults and raises no error; the write below creates the file.
    EXPECT_EQ(ini.ReadString("S", "K", "none"), "none");
    ini.WriteString("S", "K", "Zürich");
    EXPECT_EQ(FileText(path), "[S]\nK=Zürich\n");
}

TEST_F(IniFileTest, WritesAreSeenAtOnceByOtherObjectsAndProcesses) {
    const std::string path = Path("shared.ini");
    // Both objects resolve to the same canonical path and so share one FileState, which is how b
    // sees a's write without any call in between.
    IniFile a(path), b(path);
    EXPECT_EQ(b.ReadString("S", "K", ""), "");
    a.WriteString("S", "K", "from a");
    EXPECT_EQ(b.ReadString("S", "K", ""), "from a");
    b.WriteString("S", "K", "from b");
    EXPECT_EQ(a.ReadString("S", "K", ""), "from b");

    // A program that rewrites the file in place, with the same size.
    PutFile(path, "[S]\nK=from c\n");
    // "from c" is as long as "from b", so the size cannot reveal the change. Even with an equal
    // time stamp the copy is read again, because a time stamp this recent does not yet count as
    // settled.
    EXPECT_EQ(a.ReadString("S", "K", ""), "from c");

    // The child reports through its exit code alone, as failed expectations recorded there would
    // not reach the parent. The code starts at 1, so an exception or a wrong read counts as
    // failure, and _exit keeps the child from running the fixture's destructors and the rest of
    // the test program.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int rc = 1;
        try {
            IniFile c(path);
            if (c.ReadString("S", "K", "") == "from c") {
                c.WriteString("S", "Child", "written by the child");
                rc = 0;
            }
        } catch (...) {
        }
        ::_exit(rc);
    }
    int status = 0;
    // Waiting first guarantees that the child's write has finished before the parent reads.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(a.ReadString("S", "Child", ""), "written by the child");
    EXPECT_EQ(a.ReadString("S", "K", ""), "from c");
}

TEST_F(IniFileTest, AFailedWriteLeavesTheOldFileWhole) {
    const std::string path = Path("status.ini");
    IniFile ini(path);
    ini.WriteString("Global", "TaskStatus", "Active");
    const std::string before = FileText(path);

    // Every step of a file replacement is made to fail in turn, and after each one the old content
    // must be intact.
    for (const FileOp op : kReplacementSteps) {
        SCOPED_TRACE(FileOpName(op));
        FaultyFileSystem faulty;
        ScopedFileSystem scope(faulty);
        faulty.FailNth(op, 1, EIO);
        try {
            ini.WriteString("Global", "TaskStatus", "Finished");
            ADD_FAILURE() << "no error";
        } catch (const EIniFileException& e) {
            // Position 0 means that the message starts with this text; the next check looks for
            // the system's own wording of the error.
            EXPECT_EQ(std::string(e.what()).find("Unable to write to " + path + ": "), 0u) << e.what();
            EXPECT_NE(std::string(e.what()).find(std::strerror(EIO)), std::string::npos) << e.what();
        }
        // The fault is armed anew before each write, so that WriteString, EraseSection and
        // MemIniFile's UpdateFile all meet it.
        faulty.FailNth(op, 1, EIO);
        EXPECT_THROW(ini.EraseSection("Global"), EIniFileException);
        MemIniFile mem(path);
        mem.WriteString("Global", "TaskStatus", "Saved");
        faulty.FailNth(op, 1, EIO);
        EXPECT_THROW(mem.UpdateFile(), EIniFileException);

        EXPECT_EQ(FileText(path), before);
        // Modify may have edited the cached document itself, but it takes that copy out of the
        // cache first. After the failure this read therefore loads "Active" from the file and not
        // the unsaved "Finished".
        EXPECT_EQ(ini.ReadString("Global", "TaskStatus", ""), "Active");
        EXPECT_EQ(IniFile(path).ReadString("Global", "TaskStatus", ""), "Active");
        EXPECT_EQ(Entries(), std::vector<std::string>{"status.ini"});  // no temporary file left
    }
    // With the faults out of scope the same object must still be able to write.
    ini.WriteString("Global", "TaskStatus", "Finished");
    EXPECT_EQ(IniFile(path).ReadString("Global", "TaskStatus", ""), "Finished");
}

TEST_F(IniFileTest, WriteKeepsModeOwnerAndLinks) {
    const std::string path = Path("kept.ini");
    PutFile(path, "[S]\nK=1\n");
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    // Only root can give a file to another user, so ownership is checked only when the test runs
    // as root.
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    }
    const std::string link = Path("link.ini");
    fs::create_symlink(path, link);

    // The path is resolved through the link before writing, so the replacement lands on the target
    // file and the link remains a link.
    IniFile(link).WriteString("S", "K", "2");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (root) {
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_gid, 65534u);
    }
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(FileText(path), "[S]\nK=2\n");

    IniFile fresh(Path("secret.ini"));
    // Must come before the first write, since the mode is applied only when the file is created.
    fresh.SetNewFileMode(0600);
    fresh.WriteString("S", "K", "v");
    ASSERT_EQ(::stat(Path("secret.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(IniFileTest, WriteIntoMissingFolderSaysWhere) {
    IniFile ini(Path("no/such/folder/x.ini"));
    // A missing folder reads like a missing file; only the write reports it.
    EXPECT_EQ(ini.ReadString("S", "K", "dflt"), "dflt");
    try {
        ini.WriteString("S", "K", "v");
        FAIL() << "no exception";
    } catch (const EIniFileException& e) {
        EXPECT_NE(std::string(e.what()).find("Unable to write to " + Path("no/such/folder/x.ini")), std::string::npos)
            << e.what();
    }
}

// Eight threads write 50 keys each, every write being a read, edit and replacement of the whole
// file. If two of them overlapped, one thread's key would be missing from the counts at the end.
TEST_F(IniFileTest, ConcurrentWritersLoseNothing) {
    const std::string path = Path("busy.ini");
    constexpr int kThreads = 8, kKeys = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            IniFile own(path);  // each thread its own object, as each job opens its own
            for (int k = 0; k < kKeys; ++k)
                own.WriteInteger("T" + std::to_string(t), "Line" + std::to_string(k), k);
        });
    // A reader meanwhile sees whole files only: sections come and never go.
    std::atomic<bool> done{false};
    // The file may not exist yet, which counts as zero sections. After that a smaller count than
    // before would mean that a half-written or older file was read.
    std::thread reader([&] {
        IniFile watcher(path);
        std::size_t seen = 0;
        while (!done) {
            const auto sections = watcher.ReadSections().size();
            EXPECT_GE(sections, seen);
            seen = sections;
        }
    });
    // The writers are joined before the flag is set, so the reader keeps watching for as long as
    // anything is written.
    for (auto& th : threads) th.join();
    done = true;
    reader.join();
    IniFile check(path);
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(check.ReadSection("T" + std::to_string(t)).size(), static_cast<std::size_t>(kKeys));
        EXPECT_EQ(check.ReadInteger("T" + std::to_string(t), "Line49", -1), 49);
    }
}

TEST_F(IniFileTest, MemIniFileWritesOnlyOnUpdate) {
    const std::string path = Path("mem.ini");
    // A lone 0xE9 byte is not valid UTF-8, so the file is read as code page 1252, and the update
    // below must write that encoding back.
    PutFile(path, "[S]\r\nK=\xe9t\xe9\r\n");
    MemIniFile mem(path);
    EXPECT_EQ(mem.ReadString("s", "k", ""), "été");
    PutFile(path, "[S]\r\nK=changed on disk\r\n");
    EXPECT_EQ(mem.ReadString("S", "K", ""), "été");  // read once

    mem.WriteString("S", "New", "ü");
    EXPECT_EQ(FileText(path), "[S]\r\nK=changed on disk\r\n");
    // The whole document in memory is written, so the value changed on disk in the meantime is
    // overwritten by the one read at first.
    mem.UpdateFile();
    EXPECT_EQ(FileText(path), "[S]\r\nK=\xe9t\xe9\r\nNew=\xfc\r\n");
    EXPECT_EQ(IniFile(path).ReadString("S", "New", ""), "ü");
}

}  // namespace
}  // namespace qv
