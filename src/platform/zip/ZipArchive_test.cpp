/*
 * Exercises writing, listing, reading and extracting archives against real files in a temporary
 * folder. Most tests are round trips: a ZipWriter fills an archive and closes it, and a ZipReader
 * then opens the finished file, so Close must come before the reader. Input that the writer would
 * not produce is built by WriteRawZip with libzip alone, and RawRead looks at the writer's output
 * the same way, which keeps a mistake shared by both classes from hiding. The parameterized
 * fixtures derive from ZipArchiveTest and differ only in their case type.
 */
#include "platform/zip/ZipArchive.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <zip.h>

#include <filesystem>

#include "platform/rtl/Clock.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/testsupport/TempFolder.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using test::FileText;
using test::PutFile;

// An entry as another tool might store it: any name, and a unix mode (a link when S_IFLNK).
struct RawEntry {
    std::string name;
    std::string content;
    std::uint32_t mode = 0;
};

// Builds an archive with libzip alone, so names our writer would never make can be tried.
void WriteRawZip(const std::string& path, const std::vector<RawEntry>& entries, const char* password = nullptr) {
    int code = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    // A fatal assertion returns from this helper only; the calling test goes on and meets the
    // missing archive itself.
    ASSERT_NE(za, nullptr);
    for (const RawEntry& e : entries) {
        // With a last argument of 0, libzip neither copies nor frees the bytes. It reads them in
        // zip_close, so the entries must outlive that call.
        zip_source_t* src = zip_source_buffer(za, e.content.data(), e.content.size(), 0);
        const zip_int64_t i = zip_file_add(za, e.name.c_str(), src, ZIP_FL_ENC_RAW);
        ASSERT_GE(i, 0) << e.name;
        // The unix mode sits in the upper 16 bits of the external attributes: S_IFLNK | 0777 is
        // 0xA1FF and is stored as 0xA1FF0000. Mode 0 sets no attributes.
        if (e.mode) zip_file_set_external_attributes(za, i, 0, ZIP_OPSYS_UNIX, e.mode << 16);
        // The password bytes go to libzip unconverted, so a test can pick the exact code page
        // bytes.
        if (password) zip_file_set_encryption(za, i, ZIP_EM_TRAD_PKWARE, password);
    }
    // libzip writes the file only here, so source, name and encryption problems can surface this
    // late.
    ASSERT_EQ(zip_close(za), 0);
}

// The content of an entry read with libzip alone and raw password bytes; nullopt when it cannot be read.
std::optional<std::string> RawRead(const std::string& path, const std::string& name, const std::string& password) {
    int code = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &code);
    if (!za) return std::nullopt;
    std::optional<std::string> out;
    // A password that fails the check gives a null handle, and the result stays nullopt.
    if (zip_file_t* f = zip_fopen_encrypted(za, name.c_str(), 0, password.c_str())) {
        std::string bytes(4096, '\0');
        // One read into 4096 bytes is enough for the few bytes the tests store; a longer entry
        // would come back cut. A negative count is a read error and also leaves nullopt.
        const zip_int64_t n = zip_fread(f, bytes.data(), bytes.size());
        if (n >= 0) out = bytes.substr(0, static_cast<std::size_t>(n));
        zip_fclose(f);
    }
    // Discarding closes the archive without any attempt to write it.
    zip_discard(za);
    return out;
}

// Keeps the archive's own order, so comparing the result also pins the order in which entries were
// stored.
std::vector<std::string> Names(const ZipReader& r) {
    std::vector<std::string> names;
    for (const ZipEntry& e : r.Entries()) names.push_back(e.Name);
    return names;
}

// GoogleTest builds a new fixture object for each test, so every test and every parameter starts
// with its own folder.
class ZipArchiveTest : public ::testing::Test {
protected:
    std::string P(const std::string& name) const { return tmp_.Path(name); }
    // Four files on three levels, one of them hidden. Only a.txt is both at the top level and
    // named .txt, which the filter test relies on.
    void MakeTree() {
        fs::create_directories(P("src/sub/deep"));
        PutFile(P("src/a.txt"), "alpha");
        PutFile(P("src/.hidden"), "h");
        PutFile(P("src/sub/b.txt"), "beta");
        PutFile(P("src/sub/deep/c.dat"), "gamma");
    }
    test::TempFolder tmp_{"qv_zip"};
};

TEST_F(ZipArchiveTest, FolderIsStoredRelativeWithHiddenFilesAndFilter) {
    MakeTree();
    // The link would be a fifth entry if links were followed or stored; the count of 4 below shows
    // it is skipped.
    fs::create_symlink("/etc/hostname", P("src/link"));
    {
        ZipWriter w(P("all.zip"));
        // The trailing slash here and its absence in the second half must both give names relative
        // to the folder, without a leading separator.
        EXPECT_EQ(w.AddFolder(P("src/"), nullptr, true), 4u);
        w.Close();
    }
    ZipReader all(P("all.zip"));
    EXPECT_EQ(Names(all), (std::vector<std::string>{".hidden", "a.txt", "sub/b.txt", "sub/deep/c.dat"}));
    EXPECT_EQ(all.Read(*all.Find("sub/deep/c.dat")), "gamma");
    EXPECT_EQ(all.Find("sub/deep/c.dat")->Folder(), "sub/deep");
    EXPECT_EQ(all.Find("sub/deep/c.dat")->FileName(), "c.dat");
    EXPECT_FALSE(all.Find("a.txt")->Encrypted);

    ZipWriter flat(P("txt.zip"));
    // .hidden fails the filter, and sub/b.txt would pass it but is not reached without recursion.
    // That leaves a.txt, stored as "pre/" + "a.txt".
    EXPECT_EQ(flat.AddFolder(P("src"), [](const std::string& n) { return n.ends_with(".txt"); }, false, "pre/"), 1u);
    flat.AddBytes("mem/n.txt", "from memory");
    flat.Close();
    ZipReader txt(P("txt.zip"));
    EXPECT_EQ(Names(txt), (std::vector<std::string>{"pre/a.txt", "mem/n.txt"}));
    EXPECT_EQ(txt.Read(*txt.Find("mem/n.txt")), "from memory");
}

TEST_F(ZipArchiveTest, BackslashNamesAreFoldersWhenListedAndWritten) {
    // The third entry ends with a separator, so it is a folder entry: it is listed but not counted
    // as a file, hence 2 of 3.
    WriteRawZip(P("win.zip"), {{"a.txt", "A"}, {"sub\\b.txt", "B"}, {"sub\\", ""}});
    ZipReader r(P("win.zip"));
    EXPECT_EQ(r.FileCount(), 2u);
    EXPECT_EQ(r.Find("sub\\b.txt")->Folder(), "sub");
    EXPECT_EQ(r.Find("sub\\b.txt")->FileName(), "b.txt");
    EXPECT_EQ(r.Find("a.txt")->Folder(), "");

    // Neither out nor out/sub exists yet; the default options create both. The folder entry adds
    // no path to the result.
    EXPECT_EQ(r.Extract(P("out"), {}), (std::vector<std::string>{P("out/a.txt"), P("out/sub/b.txt")}));
    EXPECT_EQ(FileText(P("out/sub/b.txt")), "B");

    ZipExtractOptions flat;
    flat.RestorePaths = false;
    r.Extract(P("flat"), flat);
    // Without stored paths, sub\b.txt loses its folder and lands beside a.txt.
    EXPECT_EQ(tmp_.Entries("flat"), (std::vector<std::string>{"a.txt", "b.txt"}));

    ZipExtractOptions one;
    one.Select = [](const ZipEntry& e) { return e.FileName() == "b.txt"; };
    one.CreateFolders = false;
    // Without folder creation the missing destination is an error, not a quiet nothing.
    EXPECT_THROW(r.Extract(P("none"), one), Exception);
    EXPECT_FALSE(fs::exists(P("none")));
}

// existingIsOlder places the file on disk an hour before or after the archived time; replaced is
// the expected outcome.
struct OverwriteCase {
    ZipOverwrite mode;
    bool existingIsOlder;
    bool replaced;
};

class ZipOverwriteTest : public ZipArchiveTest, public ::testing::WithParamInterface<OverwriteCase> {};

TEST_P(ZipOverwriteTest, ReplacesByModeEvenReadOnlyFiles) {
    const OverwriteCase c = GetParam();
    PutFile(P("new.txt"), "archived");
    {
        ZipWriter w(P("a.zip"));
        w.AddFile(P("new.txt"), "t.txt");
        w.Close();
    }
    const ZipReader r(P("a.zip"));
    // The time is read back from the archive, not from new.txt, because zip entry times are kept
    // in two-second steps and may differ from the file's own.
    const std::time_t archived = r.Find("t.txt")->ModTime;
    fs::create_directories(P("out"));
    PutFile(P("out/t.txt"), "existing");
    ::chmod(P("out/t.txt").c_str(), 0444);
    // An hour either way is far beyond that rounding, so older and newer are never in doubt.
    const std::time_t existing = archived + (c.existingIsOlder ? -3600 : 3600);
    const struct timespec times[2] = {{existing, 0}, {existing, 0}};
    // Set after the content is written, since writing would move the modification time to now.
    ASSERT_EQ(::utimensat(AT_FDCWD, P("out/t.txt").c_str(), times, 0), 0);

    ZipExtractOptions o;
    o.Overwrite = c.mode;
    EXPECT_EQ(r.Extract(P("out"), o).size(), c.replaced ? 1u : 0u);
    EXPECT_EQ(FileText(P("out/t.txt")), c.replaced ? "archived" : "existing");
    // No temporary file may remain beside the target, whether it was replaced or kept.
    EXPECT_EQ(tmp_.Entries("out"), std::vector<std::string>{"t.txt"});
    struct stat st {};
    ASSERT_EQ(::stat(P("out/t.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, c.replaced ? archived : existing);
}

// Always meets a newer file and Never an older one, the cases in which IfNewer would decide the
// other way. IfNewer and IfOlder are each tried in both directions.
INSTANTIATE_TEST_SUITE_P(Modes, ZipOverwriteTest,
                         ::testing::Values(OverwriteCase{ZipOverwrite::Always, false, true},
                                           OverwriteCase{ZipOverwrite::Never, true, false},
                                           OverwriteCase{ZipOverwrite::IfNewer, true, true},
                                           OverwriteCase{ZipOverwrite::IfNewer, false, false},
                                           OverwriteCase{ZipOverwrite::IfOlder, false, true},
                                           OverwriteCase{ZipOverwrite::IfOlder, true, false}));

struct PasswordCase {
    ZipEncryption encryption;
    std::string password;
};

class ZipPasswordTest : public ZipArchiveTest, public ::testing::WithParamInterface<PasswordCase> {};

// The readers with a bad password are built outside the try block: opening and listing must work
// without the right password, and only reading the content may raise.
TEST_P(ZipPasswordTest, OpensOnlyWithTheSamePassword) {
    const PasswordCase c = GetParam();
    {
        ZipWriter w(P("p.zip"), c.password, c.encryption);
        w.AddBytes("s.txt", "secret");
        w.Close();
    }
    const ZipReader good(P("p.zip"), c.password);
    ASSERT_TRUE(good.Entries()[0].Encrypted);
    EXPECT_EQ(good.Read(good.Entries()[0]), "secret");
    for (const std::string& other : {std::string("wrong"), std::string()}) {
        const ZipReader bad(P("p.zip"), other);
        try {
            (void)bad.Read(bad.Entries()[0]);
            ADD_FAILURE() << "read with '" << other << "'";
        } catch (const Exception& e) {
            EXPECT_NE(std::string(e.what()).find(P("p.zip")), std::string::npos) << e.what();
        }
    }
    // Nothing half-written where a wrong password stops the extraction.
    fs::create_directories(P("out"));
    // The existing file shows that a failed extraction neither truncates the old content nor
    // leaves a partial file next to it.
    PutFile(P("out/s.txt"), "old");
    EXPECT_THROW(ZipReader(P("p.zip"), "wrong").Extract(P("out"), {}), Exception);
    EXPECT_EQ(FileText(P("out/s.txt")), "old");
    EXPECT_EQ(tmp_.Entries("out"), std::vector<std::string>{"s.txt"});
}

// Both schemes run with a plain ASCII password and with one holding "é" (C3 A9 in UTF-8), which
// has to survive the conversion.
INSTANTIATE_TEST_SUITE_P(Schemes, ZipPasswordTest,
                         ::testing::Values(PasswordCase{ZipEncryption::Classic, "pass"},
                                           PasswordCase{ZipEncryption::Aes256, "pass"},
                                           PasswordCase{ZipEncryption::Classic, "caf\xC3\xA9!"},
                                           PasswordCase{ZipEncryption::Aes256, "caf\xC3\xA9!"}));

TEST_F(ZipArchiveTest, BufferEntriesTakeTheClocksTimeAndStillOpenWithTheirPassword) {
    // A classic entry's check byte comes from its time, so the stored time and the encrypted header must
    // agree; twelve hours apart, at least one of these differs from the machine's own time.
    for (const TDateTime at : {EncodeDateTime(2024, 12, 31, 3, 0, 0, 0), EncodeDateTime(2024, 12, 31, 15, 0, 0, 0)}) {
        SCOPED_TRACE(at);
        auto clock = std::make_shared<FakeClock>(at);
        // The fake clock stays in place through both AddBytes and Close, so it covers the time
        // whichever of them asks for it.
        SetClock(clock);
        {
            ZipWriter w(P("p.zip"), "pass");
            w.AddBytes("s.txt", "secret");
            w.Close();
        }
        SetClock(nullptr);
        const ZipReader r(P("p.zip"), "pass");
        // A TDateTime counts days, so the difference times 86400 gives seconds: 3:00 on the first
        // date is 20088.125 days, or 1735614000. The fractions .125 and .625 are exact in binary,
        // so equality holds without a tolerance.
        EXPECT_EQ(r.Entries()[0].ModTime, (at - EncodeDateTime(1970, 1, 1, 0, 0, 0, 0)) * 86400);
        EXPECT_EQ(r.Read(r.Entries()[0]), "secret");
    }
}

TEST_F(ZipArchiveTest, PasswordsTravelInCodePage1252) {
    {
        ZipWriter w(P("p.zip"), "caf\xC3\xA9");
        w.AddBytes("s.txt", "secret");
        w.Close();
    }
    // The desktop program types "é" as the single byte 0xE9.
    EXPECT_EQ(RawRead(P("p.zip"), "s.txt", "caf\xE9"), "secret");
    // The UTF-8 bytes are another password. The traditional scheme checks a password by one byte of
    // its header, so a wrong one passes that check once in 256 archives and reads garbage instead.
    EXPECT_NE(RawRead(P("p.zip"), "s.txt", "caf\xC3\xA9"), "secret");
    // The opposite direction: 0x80 is the euro sign in code page 1252, and E2 82 AC is the same
    // sign in UTF-8. A hex escape takes in every hex digit that follows, so the next letter must
    // not be one of a to f.
    WriteRawZip(P("raw.zip"), {{"r.txt", "raw"}}, "\x80uro");
    const ZipReader r(P("raw.zip"), "\xE2\x82\xACuro");
    EXPECT_EQ(r.Read(r.Entries()[0]), "raw");
    try {
        // The Greek capital omega (CE A9) has no place in code page 1252. The constructor itself
        // must raise, before anything is added.
        ZipWriter w(P("q.zip"), "\xCE\xA9mega");
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_NE(std::string(e.what()).find("code page 1252"), std::string::npos) << e.what();
    }
}

// For a link entry, content is the link's target and mode carries S_IFLNK; otherwise mode is 0.
struct HostileCase {
    std::string name;
    std::string content;
    std::uint32_t mode;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// HostileCase. Failures then show the entry name instead of raw bytes.
void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class ZipHostileTest : public ZipArchiveTest, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(ZipHostileTest, RefusesTheWholeArchiveAndWritesNothing) {
    const HostileCase c = GetParam();
    // The hostile entry comes last, so checking each entry just before writing it would already
    // have left first.txt behind.
    WriteRawZip(P("h.zip"), {{"first.txt", "ok"}, {"sub/second.txt", "ok"}, {c.name, c.content, c.mode}});
    // dest lies two levels down: "../x" would land in base and "..\..\x" in the temporary folder
    // itself, the places examined at the end.
    fs::create_directories(P("base/dest"));
    const ZipReader r(P("h.zip"));
    // The archive is refused even when stored paths are dropped and the name's last part alone
    // would stay inside.
    for (bool paths : {true, false}) {
        ZipExtractOptions o;
        o.RestorePaths = paths;
        try {
            r.Extract(P("base/dest"), o);
            ADD_FAILURE() << "extracted";
        } catch (const Exception& e) {
            EXPECT_NE(std::string(e.what()).find("\"" + c.name + "\""), std::string::npos) << e.what();
        }
        // Extracting the harmless first entry on its own is refused too, because the whole archive
        // is checked first.
        EXPECT_THROW(r.ExtractTo(r.Entries()[0], P("base/dest/one.txt")), Exception);
    }
    EXPECT_EQ(tmp_.Entries("base"), std::vector<std::string>{"dest"});
    EXPECT_TRUE(tmp_.Entries("base/dest").empty());
    EXPECT_FALSE(fs::exists(P("x")));
}

// Climbing names with either separator, one that goes down before it climbs, rooted, drive and
// network share names, and two links. From sub, the first ".." of "../../x" reaches the
// destination and the second leaves it.
INSTANTIATE_TEST_SUITE_P(
    Names, ZipHostileTest,
    ::testing::Values(HostileCase{"../x", "x", 0}, HostileCase{"..\\..\\x", "x", 0},
                      HostileCase{"sub/../../x", "x", 0}, HostileCase{"/etc/x", "x", 0},
                      HostileCase{"\\x", "x", 0}, HostileCase{"C:\\x", "x", 0},
                      HostileCase{"\\\\server\\share\\x", "x", 0},
                      HostileCase{"sub/link", "../../x", S_IFLNK | 0777},
                      HostileCase{"link", "/etc/passwd", S_IFLNK | 0777}));

TEST_F(ZipArchiveTest, ALinkInsideIsWrittenAsAFileHoldingItsTarget) {
    // From sub, "../a.txt" resolves to a.txt in the destination, so this link passes the check.
    WriteRawZip(P("l.zip"), {{"sub/link", "../a.txt", S_IFLNK | 0777}, {"a.txt", "A"}});
    ZipReader(P("l.zip")).Extract(P("out"), {});
    EXPECT_FALSE(fs::is_symlink(P("out/sub/link")));
    EXPECT_EQ(FileText(P("out/sub/link")), "../a.txt");
}

TEST_F(ZipArchiveTest, StoredModesAreKeptButNeverWritableByOthers) {
    // Write permission for group and others (022) is taken away: 0775 becomes 0755 and 0666
    // becomes 0644, while the execute bits stay.
    WriteRawZip(P("m.zip"), {{"tool", "#!/bin/sh\n", S_IFREG | 0775}, {"open.txt", "o", S_IFREG | 0666}});
    ZipReader(P("m.zip")).Extract(P("out"), {});
    struct stat st {};
    ASSERT_EQ(::stat(P("out/tool").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    ASSERT_EQ(::stat(P("out/open.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST_F(ZipArchiveTest, FailuresNameTheArchiveAndTheReason) {
    try {
        ZipReader r(P("missing.zip"));
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot open the zip archive " + P("missing.zip") + ": No such file");
    }
    PutFile(P("text.zip"), "not an archive");
    EXPECT_THROW(ZipReader r(P("text.zip")), Exception);
    // The missing folder goes unnoticed until Close, where the file is written. An entry is
    // needed, since an empty archive is not written at all.
    ZipWriter w(P("no/such/folder/a.zip"));
    w.AddBytes("a.txt", "a");
    try {
        w.Close();
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_NE(std::string(e.what()).find("Cannot write the zip archive " + P("no/such/folder/a.zip")),
                  std::string::npos)
            << e.what();
    }
    ZipWriter missing(P("m.zip"));
    // A missing source file is reported by AddFile, while the caller still knows which file it
    // was, and not later by Close.
    EXPECT_THROW(missing.AddFile(P("gone.txt"), "gone.txt"), Exception);
}

}  // namespace
}  // namespace qv
