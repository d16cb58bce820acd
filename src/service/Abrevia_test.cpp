/*
 * Runs the zip helpers against archives written below a test installation's root and checks the
 * results on disk, in the name lists and in the trace lines. The fixture lays out a small source
 * tree, catches the trace output and replaces the clock with a fake one, so the helpers' pauses
 * can be added up without waiting. Encryption is read back through libzip directly, independent of
 * the reader under test.
 */
#include "service/Abrevia.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>

#include "foundation/QVUtils.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/testsupport/TempFolder.h"
#include "service/testsupport/ServiceTestSupport.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using test::FileText;
using test::PutFile;

// With eoRestorePath "sub/b.txt" is written to "sub" below the destination; the flat set leaves
// that option out, so it lands in the destination itself.
const TAbExtractOptions kAbrevWithPaths{TAbExtractOption::eoCreateDirs, TAbExtractOption::eoRestorePath};
const TAbExtractOptions kAbrevFlat{TAbExtractOption::eoCreateDirs};

StringList ZipLines(std::initializer_list<const char*> lines) {
    StringList list;
    for (const char* l : lines) list.Add(l);
    return list;
}

// The encryption method libzip reads for an entry.
int EncryptionOf(const std::string& archive, const std::string& entry) {
    int code = 0;
    zip_t* za = zip_open(archive.c_str(), ZIP_RDONLY, &code);
    // -1 stands for an archive that does not open or an entry that is not there. It equals none of
    // the methods expected below, so such a case fails the comparison.
    if (!za) return -1;
    zip_stat_t st;
    const int method = zip_stat(za, entry.c_str(), 0, &st) == 0 ? st.encryption_method : -1;
    // Discarding frees the handle without writing anything back to the archive.
    zip_discard(za);
    return method;
}

// Gives each test its own tree: "src/a.txt" holding "alpha" and "src/sub/b.txt" holding "beta",
// one file in the root and one in a sub-folder.
class AbreviaTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetDebugTraceSink([this](const std::string& line) { traces_.push_back(line); });
        fs::create_directories(P("src/sub"));
        PutFile(P("src/a.txt"), "alpha");
        PutFile(P("src/sub/b.txt"), "beta");
    }
    // The sink captured this fixture, so it has to go before traces_ is destroyed.
    void TearDown() override { SetDebugTraceSink(nullptr); }
    std::string P(const std::string& name) const { return (inst_.Root() / name).string(); }
    bool Traced(const std::string& part) const {
        for (const auto& t : traces_)
            if (t.find(part) != std::string::npos) return true;
        return false;
    }
    // The archive has the same path on each call, so a second call replaces the first archive.
    std::string ZipSrc(const std::string& password = "") {
        EXPECT_TRUE(TAbreviaWrapper().ZipFolder(P("src"), P("s.zip"), password, ""));
        return P("s.zip");
    }

    test::TestInstallation inst_;
    // Must be declared before scoped_, which is initialised from it. Pauses add to its slept
    // total, and archive entries get their times from its start value.
    std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>(EncodeDateTime(2025, 6, 3, 10, 0, 0, 0));
    test::ScopedClock scoped_{clock_};
    std::vector<std::string> traces_;
};

TEST_F(AbreviaTest, ZipFolderListsRootAndSubEntriesInTheDesktopForm) {
    const std::string zip = ZipSrc();
    // The sum of ZipFolder's three pauses: 200 + 700 + 100.
    EXPECT_EQ(clock_->TotalSleptMs(), 1000);
    EXPECT_TRUE(Traced("  In TAbreviaWrapper.ZipFolder SourceFolderPath, DestFileName = " + P("src") + ", " + zip));
    EXPECT_TRUE(Traced("TAbreviaWrapper.ZipFolder success"));
    StringList names;
    EXPECT_TRUE(TAbrevUnZipper().GetZipFilesList(names, zip, P("out"), "", "", kAbrevWithPaths));
    EXPECT_EQ(names.ToVector(), (std::vector<std::string>{"\\a.txt", "sub\\b.txt"}));
    EXPECT_EQ(EncryptionOf(zip, "a.txt"), ZIP_EM_NONE);

    // The source folder is missing, so the write fails inside ZipFolder and comes back as false,
    // not as an exception.
    EXPECT_FALSE(TAbreviaWrapper().ZipFolder(P("missing"), P("m.zip"), "", "*.*"));
    EXPECT_TRUE(Traced("TAbreviaWrapper.ZipFolder Failed"));
    // An older archive of the name does not turn a failed write into a success.
    PutFile(P("old.zip"), "an older archive");
    EXPECT_FALSE(TAbreviaWrapper().ZipFolder(P("missing"), P("old.zip"), "", "*.*"));
}

TEST_F(AbreviaTest, UnzipFileFlatOrWithPathsCollectsTheNames) {
    const std::string zip = ZipSrc();
    TAbrevUnZipper flat;
    StringList given;
    EXPECT_TRUE(flat.UnzipFile(zip, P("flat"), "", "*.*", &given, kAbrevFlat, TZFOverwriteMode::omAlways));
    EXPECT_EQ(FileText(P("flat/b.txt")), "beta");
    EXPECT_FALSE(fs::exists(P("flat/sub")));
    EXPECT_EQ(given.ToVector(), (std::vector<std::string>{P("flat/a.txt"), P("flat/b.txt")}));
    // The object's own list and the list handed in receive the same paths in the same order.
    EXPECT_EQ(flat.AFilesList.ToVector(), given.ToVector());
    EXPECT_TRUE(Traced("    TAbrevUnZipper.ZFOnExtractFile : " + P("flat/b.txt")));

    TAbrevUnZipper paths;
    // The mask is compared with "b.txt" alone, so it matches although the entry lies in "sub";
    // "a.txt" is left out.
    EXPECT_TRUE(paths.UnzipFile(zip, P("tree"), "", "b.*", nullptr, kAbrevWithPaths, TZFOverwriteMode::omAlways));
    EXPECT_EQ(paths.GetFileNames(), P("tree/sub/b.txt"));
    // An existing file is kept unless the mode says otherwise.
    PutFile(P("tree/sub/b.txt"), "mine");
    EXPECT_TRUE(paths.UnzipFile(zip, P("tree"), "", "", nullptr, kAbrevWithPaths, TZFOverwriteMode::omNever));
    EXPECT_EQ(FileText(P("tree/sub/b.txt")), "mine");
}

TEST_F(AbreviaTest, PasswordsOpenOnlyTheirOwnArchivesAndAesIsASetting) {
    // The password ends in a letter that takes two bytes in UTF-8, and the wrong one tried below
    // differs in that letter alone.
    const std::string zip = ZipSrc("caf\xC3\xA9");
    EXPECT_EQ(EncryptionOf(zip, "a.txt"), ZIP_EM_TRAD_PKWARE);
    TAbrevUnZipper u;
    EXPECT_THROW(u.UnzipFile(zip, P("out"), "cafe", "", nullptr, kAbrevFlat, TZFOverwriteMode::omAlways), Exception);
    // A wrong password must not leave a file behind, not even an empty one.
    EXPECT_FALSE(fs::exists(P("out/a.txt")));
    EXPECT_TRUE(u.UnzipFile(zip, P("out"), "caf\xC3\xA9", "", nullptr, kAbrevFlat, TZFOverwriteMode::omAlways));
    EXPECT_EQ(FileText(P("out/a.txt")), "alpha");

    // Switched between two archives, the setting has to take effect for the next one without
    // anything being rebuilt.
    inst_.SetSrvConfig("ZipAESEncryption", 1);
    const std::string aes = ZipSrc("pw");
    EXPECT_EQ(EncryptionOf(aes, "sub/b.txt"), ZIP_EM_AES_256);
    EXPECT_TRUE(u.UnzipFile(aes, P("aes"), "pw", "", nullptr, kAbrevFlat, TZFOverwriteMode::omAlways));
    EXPECT_EQ(FileText(P("aes/b.txt")), "beta");
}

TEST_F(AbreviaTest, ZipFilesIsTrueOnlyWhenEntriesMatchTheLines) {
    for (const char* n : {"c.txt", "d.txt", "e.txt"}) PutFile(P("src/") + n, n);
    TAbreviaWrapper w;
    // Two masks, five files.
    EXPECT_FALSE(w.ZipFiles(ZipLines({"*.txt", "sub\\*.txt"}), P("five.zip"), P("src/"), "", "", false));
    // "*.txt" finds a, c, d and e in the base folder and "sub\*.txt" finds b: five files against
    // two lines.
    EXPECT_TRUE(Traced("  End TAbreviaWrapper.ZipFiles ZipUnZipper.FileCount, SrcFileNames.Count = 5, 2"));
    // A relative and an absolute line give names of the same form, because both are stored
    // relative to the base folder.
    EXPECT_TRUE(w.ZipFiles(ZipLines({"a.txt", P("src/sub/b.txt").c_str()}), P("two.zip"), P("src"), "", "", false));
    StringList names;
    TAbrevUnZipper().GetZipFilesList(names, P("two.zip"), "", "", "", kAbrevWithPaths);
    EXPECT_EQ(names.ToVector(), (std::vector<std::string>{"\\a.txt", "sub\\b.txt"}));
    // Recursing, a bare name finds the file in a sub-folder and keeps its folder.
    EXPECT_TRUE(w.ZipFiles(ZipLines({"b.txt"}), P("rec.zip"), P("src"), "", "", true));
    names.Clear();
    TAbrevUnZipper().GetZipFilesList(names, P("rec.zip"), "", "", "", kAbrevWithPaths);
    EXPECT_EQ(names.ToVector(), std::vector<std::string>{"sub\\b.txt"});
    EXPECT_TRUE(Traced("  In TAbreviaWrapper.ZipFiles DestFileName, DestDir = " + P("two.zip") + ", " + P("src")));
}

TEST_F(AbreviaTest, StreamsSelectionsAndLookups) {
    StringStream one("first");
    MemoryStream two;
    two.WriteString("second");
    TAbreviaWrapper w;
    EXPECT_TRUE(w.ZipFilesFromStream({{"one.txt", &one}, {"dir\\two.txt", &two}}, P("m.zip"), P(""), "", ""));
    // The one pause before the archive is reopened for counting; writing from streams has no
    // others.
    EXPECT_EQ(clock_->TotalSleptMs(), 500);
    // The lookup ignores case and accepts "\" although the entry was stored with "/".
    EXPECT_EQ(w.GetTextStream(P("m.zip"), "DIR\\Two.txt")->DataString(), "second");
    EXPECT_THROW(w.GetTextStream(P("m.zip"), "three.txt"), Exception);

    TArchiveItem item;
    EXPECT_TRUE(w.GetObjFileSpecs(P("m.zip"), "two.txt", item));
    EXPECT_EQ(item.StoredPath, "dir");
    EXPECT_EQ(item.UncompressedSize, 6u);
    // TDateTime counts days, so 3.0 / 86400 is three seconds. Zip times move in steps of two
    // seconds, and the clock itself goes on by half a second.
    EXPECT_NEAR(item.FileModificationDateTime, EncodeDateTime(2025, 6, 3, 10, 0, 0, 0), 3.0 / 86400);
    EXPECT_FALSE(w.GetObjFileSpecs(P("m.zip"), "nope.txt", item));

    // The first line matches nothing; the second matches "one.txt" by file name although its
    // folder is not in the archive.
    EXPECT_TRUE(w.AreFilesInZipFile(ZipLines({"x/none.txt", "C:\\any\\ONE.TXT"}), P("m.zip"), "", "", ""));
    EXPECT_FALSE(w.AreFilesInZipFile(ZipLines({"none.txt"}), P("m.zip"), "", "", ""));
    EXPECT_FALSE(w.PrintAllZipFiles(ZipLines({"one.txt"}), P("m.zip"), "", "", ""));

    TAbrevUnZipper u;
    const StringList include = ZipLines({"two.txt"});
    EXPECT_TRUE(u.UnzipSelFilesWExclusion(&include, nullptr, P("m.zip"), P("sel"), "", "*.*", kAbrevWithPaths,
                                          TZFOverwriteMode::omAlways));
    EXPECT_EQ(u.GetFileNames(), P("sel/dir/two.txt"));
    const StringList exclude = ZipLines({"two.txt"});
    // With no include list, everything the exclude list does not name is extracted.
    EXPECT_TRUE(u.UnzipSelFilesWExclusion(nullptr, &exclude, P("m.zip"), P("exc"), "", "*.*", kAbrevFlat,
                                          TZFOverwriteMode::omAlways));
    EXPECT_TRUE(fs::exists(P("exc/one.txt")));
    EXPECT_FALSE(fs::exists(P("exc/two.txt")));
    // An archive that does not exist is an exception, not a false.
    EXPECT_THROW(TAbreviaWrapper().UnzipFiles(ZipLines({"*.txt"}), P("none.zip"), P("x"), "", ""), Exception);
    EXPECT_TRUE(TAbreviaWrapper().UnzipFiles(ZipLines({"dir\\*.txt"}), P("m.zip"), P("uf"), "", ""));
    EXPECT_TRUE(fs::exists(P("uf/dir/two.txt")));
    EXPECT_FALSE(fs::exists(P("uf/one.txt")));
}

// The process's zone for one test, as a POSIX rule (no zone files needed).
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* tz) {
        // The old value is copied before setenv, which may invalidate the pointer that getenv
        // returned.
        if (const char* old = std::getenv("TZ")) old_ = old;
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    // An empty old_ means TZ was not set before, so it is removed again rather than set to an
    // empty value.
    ~ScopedTimeZone() {
        if (old_)
            ::setenv("TZ", old_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    // A copy would restore the zone a second time, possibly in the middle of another test.
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::optional<std::string> old_;
};

// The rule puts the system one hour ahead of UTC, and two hours in summer, which covers 3 June.
// The tolerance of three seconds leaves no room for a shift by a whole hour between writing and
// reading.
TEST_F(AbreviaTest, EntryTimesReadBackInTheClocksZoneWhateverTheSystemZone) {
    const ScopedTimeZone berlin("CET-1CEST,M3.5.0,M10.5.0/3");
    StringStream one("first");
    TAbreviaWrapper w;
    ASSERT_TRUE(w.ZipFilesFromStream({{"one.txt", &one}}, P("t.zip"), P(""), "", ""));
    TArchiveItem item;
    ASSERT_TRUE(w.GetObjFileSpecs(P("t.zip"), "one.txt", item));
    EXPECT_NEAR(item.FileModificationDateTime, EncodeDateTime(2025, 6, 3, 10, 0, 0, 0), 3.0 / 86400);
}

}  // namespace
}  // namespace qv
