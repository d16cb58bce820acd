// The data files of a run: masks with date letters, rename patterns, collecting the selected files,
// expanding archives beside them, and converting files of fixed-length records into lines. Files and
// archives are written by the tests into a temporary feed folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "finops/testsupport/FinOpsTestDb.h"
#include "import/io_BDimp.h"
#include "import/io_Files.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/testsupport/TempFolder.h"
#include "platform/zip/ZipArchive.h"
#include "schema/io_Decl.h"

namespace qv::files_test {
namespace {

namespace fs = std::filesystem;
using Texts = std::vector<std::string>;

// The first table calls MatchFileMask directly, one mask against one bare name. The second goes
// through MatchFileMaskList, which uppercases both sides, cuts the folder off and tries the masks
// in turn until one matches.
TEST(FileMasks, DateLettersStandForAValidDateAndListsTakeAnyOfTheirMasks) {
    // Shared by both tables; in the second, mask holds a comma-separated list and name may be a
    // whole path.
    struct Case {
        const char* mask;
        const char* name;
        bool matches;
    };
    const std::vector<Case> cases{
        {"POSMMDDYY.CSV", "POS123124.CSV", true},
        {"POSMMDDYY.CSV", "POS133124.CSV", false},  // month 13: no date, and no plain match
        {"POSMMDDYY.CSV", "POS123124.TXT", false},
        {"POSYYYYMMDD.CSV", "POS20240229.CSV", true},
        {"DAILYMMDDYY.CSV", "XAILZ123124.CSV", true},  // letters outside the date stand for any character too
        {"*.CSV", "A.CSV", true},
        {"*.csv", "A.CSV", true},  // case ignored
        {"*.DAT", "X.BAT", false},        // no date in the mask: its letters stay letters
        {"DATA.CSV", "XATA.CSV", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mask) + " " + c.name);
        EXPECT_EQ(MatchFileMask(c.mask, c.name), c.matches);
    }

    // White space is removed from each piece after the split, so the tab and blank before *.TXT do
    // no harm. The empty list and " , " yield only empty pieces, which are skipped rather than
    // treated as masks that match everything.
    const std::vector<Case> lists{
        {"*.CSV, *.TXT", "a.txt", true},
        {"*.CSV,\t *.TXT", "/feed/2024/a.txt", true},  // the name part of a path
        {"*.CSV", "/feed.csv/a.txt", false},
        {"POSMMDDYY.CSV", "/feed/pos010224.csv", true},
        {"", "a.txt", false},
        {" , ", "a.txt", false},
    };
    for (const Case& c : lists) {
        SCOPED_TRACE(std::string(c.mask) + " " + c.name);
        EXPECT_EQ(MatchFileMaskList(c.mask, c.name), c.matches);
    }
}

// The cut is after the last separator of either kind, so "dir/" leaves an empty name.
TEST(FileMasks, ArchiveEntriesLoseTheirStoredFoldersWhicheverSlashTheyUse) {
    EXPECT_EQ(ArchiveEntryFileName("2024/pos.csv"), "pos.csv");
    EXPECT_EQ(ArchiveEntryFileName("/tmp/x/Expand/pos.csv"), "pos.csv");
    EXPECT_EQ(ArchiveEntryFileName("a\\b\\c.txt"), "c.txt");
    EXPECT_EQ(ArchiveEntryFileName("c.txt"), "c.txt");
    EXPECT_EQ(ArchiveEntryFileName("dir/"), "");
}

// The engine needs a facade; the files themselves lie in a feed folder of the test.
class FilesEngine : public test::FinOpsDb {
protected:
    // A skip or fatal failure in the base SetUp returns only from that function, so it is checked
    // again here before the engine is built. The engine gets a pointer to selected_, which lets
    // each test fill the list afterwards. Clearing the log last leaves just the lines a test
    // causes itself.
    void SetUp() override {
        FinOpsDb::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        TBDIParamRec params;
        params.RepIDStr = "tester";
        params.UserSelectedFiles = &selected_;
        engine_ = std::make_unique<TBDimp>(params, callback_.get());
        log.clear();
    }
    // The engine was given the raw callback_ pointer, so it is destroyed before the base fixture
    // is torn down. After a skipped SetUp engine_ is still null, and the reset does nothing.
    void TearDown() override {
        engine_.reset();
        FinOpsDb::TearDown();
    }
    // Without a name this is the folder with its trailing "/", the form the import code uses for
    // folders.
    std::string Feed(const std::string& name = {}) const { return feed_.Dir() + "/" + name; }
    // Parent folders are created first, so a name such as "r/DATA.CSV" needs no preparation.
    void Put(const std::string& name, const std::string& bytes) const {
        fs::create_directories(fs::path(Feed(name)).parent_path());
        test::PutFile(Feed(name), bytes);
    }
    // Filename, parent (name part) and flags of every collected entry.
    Texts Collected() const {
        Texts out;
        // List order is kept, so the expectations also check that files out of archives are
        // appended behind the files collected before them.
        for (int i = 0; i < engine_->ImpFiles.Count(); ++i) {
            const TFileNameObj& f = engine_->ImpFiles.File(i);
            out.push_back(f.Filename + " <" + fs::path(f.ParentFilename).filename().string() + ">" +
                          (f.Expanded ? " E" : "") + (f.Compressed ? " C" : ""));
        }
        return out;
    }
    // Compares whole lines, so leading blanks count: an extracted entry is logged with three, a
    // failed unzip with one.
    bool Has(const std::string& line) const { return std::find(log.begin(), log.end(), line) != log.end(); }

    test::TempFolder feed_{"qv_feed"};
    // Declared before engine_, which points to it: members are destroyed in reverse order, so the
    // list outlives the engine.
    StringList selected_;
    std::unique_ptr<TBDimp> engine_;
};

class FilesSQLite : public FilesEngine {};
// With a single backend value, each TEST_P below runs once.
INSTANTIATE_TEST_SUITE_P(SQLite, FilesSQLite, ::testing::Values(DbBackend::SQLite), testdb::BackendName);

// RenameFileTo first tests the part before ">" against the name, then fills in the date, then the
// "#" letter, and last the ".*" extension. Each row stops at or passes one of these steps, and
// refusals must leave both the file and its name alone.
TEST_P(FilesSQLite, RenamePatternsTakeTheDataDateAFreeLetterAndTheKeptExtension) {
    struct Case {
        const char* pattern;
        const char* file;
        Texts existing;  // besides the file
        const char* renamed;  // "" when the file keeps its name
    };
    // Month 12, day 31 and year 24 all differ, so swapped parts would show. The digits are 241231
    // or 123124; YMMDD drops the first to give 41231, and MMDDY joins 1231 with the last digit to
    // give 12314.
    const TDateTime lastDay = EncodeDate(2024, 12, 31);
    const std::vector<Case> cases{
        {"DONE_YYYYMMDD.*", "DATA.CSV", {}, "DONE_20241231.CSV"},
        {"D_YYMMDD.TXT", "DATA.CSV", {}, "D_241231.TXT"},
        {"D_YMMDD.TXT", "DATA.CSV", {}, "D_41231.TXT"},
        {"D_MMDDYY.TXT", "DATA.CSV", {}, "D_123124.TXT"},
        {"D_MMDDY.TXT", "DATA.CSV", {}, "D_12314.TXT"},
        {"D_mmdd.TXT", "DATA.CSV", {}, "D_1231.TXT"},
        {"ARCH#.CSV", "DATA.CSV", {}, "ARCHA.CSV"},
        {"ARCH#.CSV", "DATA.CSV", {"ARCHA.CSV"}, "ARCHB.CSV"},
        {"*.CSV>ARCHIVED.CSV", "a.csv", {}, "ARCHIVED.CSV"},
        {"*.CSV>ARCHIVED.CSV", "a.txt", {}, ""},
        {">ARCHIVED.CSV", "a.txt", {}, "ARCHIVED.CSV"},
        {"TAKEN.CSV", "DATA.CSV", {"TAKEN.CSV"}, ""},  // an existing file is never replaced
        {"data.csv", "DATA.CSV", {}, ""},
        {"../OUT.CSV", "DATA.CSV", {}, ""},  // the file stays in its folder
        {"  ", "DATA.CSV", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " " + c.file);
        // Each case starts in an empty folder. An ARCHIVED.CSV left by the "*.CSV>" row would
        // otherwise block the ">ARCHIVED.CSV" row, because a taken name refuses the rename.
        fs::remove_all(Feed("r"));
        Put("r/" + std::string(c.file), "x");
        for (const std::string& other : c.existing) Put("r/" + other, "other");
        std::string fileName = Feed("r/") + c.file;
        // A leftover value shows that NewName is cleared even when the call returns early, as it
        // does for the blank pattern.
        std::string newName = "stale";
        engine_->ImpFiles.RenameFileTo(fileName, c.pattern, newName, lastDay);
        if (*c.renamed) {
            EXPECT_EQ(newName, Feed("r/") + c.renamed);
            EXPECT_EQ(fileName, newName);
            EXPECT_EQ(test::FileText(newName), "x");
            EXPECT_FALSE(fs::exists(Feed("r/") + c.file));
        } else {
            EXPECT_EQ(newName, "");
            EXPECT_EQ(fileName, Feed("r/") + c.file);
            EXPECT_EQ(test::FileText(fileName), "x");
        }
        // The renamed file holds "x" and the others "other", so an overwritten neighbour would be
        // noticed by its content. In the second ARCH# row the letter moves from A to B because
        // ARCHA.CSV is there.
        for (const std::string& other : c.existing) EXPECT_EQ(test::FileText(Feed("r/") + other), "other");
    }
}

TEST_P(FilesSQLite, WithoutADataDateTheFilesOwnDateNamesIt) {
    Put("DATA.CSV", "x");
    // Noon UTC of 5 March 2023 is that day in every zone the tests run in.
    const auto noon = std::chrono::sys_days{std::chrono::year{2023} / 3 / 5} + std::chrono::hours{12};
    // The file system keeps its times on file_clock, so the calendar time has to be converted
    // before it is set.
    fs::last_write_time(Feed("DATA.CSV"), std::chrono::file_clock::from_sys(std::chrono::sys_seconds{noon}));
    std::string fileName = Feed("DATA.CSV");
    std::string newName;
    // A data date of 0 means none is known. The file's own time is used next, and today's date
    // only if that is 0 too.
    engine_->ImpFiles.RenameFileTo(fileName, "D_YYYYMMDD.CSV", newName, 0);
    EXPECT_EQ(newName, Feed("D_20230305.CSV"));
    // The six-digit text is kept in the list object even though this pattern takes the eight-digit
    // form.
    EXPECT_EQ(engine_->ImpFiles.YYMMDDStr, "230305");
}

// Each selected line is cut at its "=" and used as a path or mask. Of the names *.csv could find,
// the hidden file and the folder dir.csv are left out, a.csv is already listed, and b.CSV is added
// because case is ignored. The missing file adds nothing and raises nothing.
TEST_P(FilesSQLite, SelectedFilesAreCollectedOnceAndMasksKeepTheirFolder) {
    Put("a.csv", "1,2\r\n");
    Put("b.CSV", "1,2\r\n");
    Put(".hidden.csv", "1,2\r\n");
    Put("c.txt", "x");
    fs::create_directories(Feed("dir.csv"));
    selected_.Add(Feed("a.csv") + "=");
    selected_.Add(Feed("a.csv"));  // twice
    selected_.Add(Feed("*.csv") + "=N/A");
    selected_.Add(Feed("missing.csv"));
    // A record type other than 0 makes the run log its table name, before the file count.
    engine_->CurRecType = 5;
    engine_->ExpandSubDir = "stale";
    engine_->CollectImportFiles("unused", false);
    EXPECT_EQ(Collected(), (Texts{Feed("a.csv") + " <>", Feed("b.CSV") + " <>"}));
    EXPECT_EQ(engine_->ExpandSubDir, "");
    EXPECT_TRUE(Has("  ImpFiles.Count=2"));
    EXPECT_NE(log.front().find("Record Type: "), std::string::npos);

    // The result counts entries added, not files found: three files match, but two are already in
    // the list.
    EXPECT_EQ(engine_->AddMatchingFiles(Feed("*.*"), {}), 1);  // c.txt; the rest are there
    // Collecting appends to the list, so it is emptied before the second run. With Single set, the
    // path given is used and the selected files are ignored.
    engine_->ImpFiles.Clear();
    engine_->CollectImportFiles(Feed("c.txt"), true);
    EXPECT_EQ(Collected(), Texts{Feed("c.txt") + " <>"});
}

// Entries are listed by bare name with their archive as parent. They carry the Expanded flag,
// which makes the walk pass over them; that is why inner.zip has E but no C.
TEST_P(FilesSQLite, APasswordArchiveExpandsFlatBesideItselfAndItsEntriesArentExpandedAgain) {
    {
        ZipWriter zip(Feed("pos.zip"), "secret");
        zip.AddBytes("2024/pos.csv", "A,1\r\n");
        zip.AddBytes("inner.zip", "not read as an archive");
        zip.Close();
    }
    Put("plain.csv", "1\r\n");
    // The archive's own folder is removed and created again before unzipping, so this text must
    // not be what is read later.
    Put("Expand/pos.zip/pos.csv", "left by an earlier run");
    engine_->DECRYPTION_PW = "secret";
    selected_.Add(Feed("pos.zip"));
    selected_.Add(Feed("pos.zip") + "=");  // selected twice, expanded once
    selected_.Add(Feed("plain.csv"));
    engine_->CollectImportFiles({}, false);
    EXPECT_EQ(Collected(), (Texts{Feed("pos.zip") + " <> C", Feed("plain.csv") + " <>", "pos.csv <pos.zip> E",
                                  "inner.zip <pos.zip> E"}));
    EXPECT_EQ(engine_->ExpandSubDir, Feed("Expand/"));
    EXPECT_EQ(test::FileText(Feed("Expand/pos.zip/pos.csv")), "A,1\r\n");
    // Entry 2 is the first one behind the two selected files. Its Filename is only "pos.csv"; the
    // place to read it comes from ExpandedPath.
    EXPECT_EQ(CollectedFilePath(*engine_, engine_->ImpFiles.File(2)), Feed("Expand/pos.zip/pos.csv"));
    EXPECT_TRUE(Has("Unzipping " + Feed("pos.zip") + " to " + Feed("Expand/pos.zip/")));
    EXPECT_TRUE(Has(Feed("pos.zip") + " unzipped to " + Feed("Expand/pos.zip/")));
    EXPECT_TRUE(Has("   pos.csv"));
    // The password is handed to the unzipper and must not turn up in any progress line.
    for (const std::string& line : log) EXPECT_EQ(line.find("secret"), std::string::npos) << line;

    engine_->DeleteExpandFolderFiles(Feed());  // not an expansion folder: left alone
    EXPECT_TRUE(fs::exists(Feed("plain.csv")));
    // The path contains "Expand/", which the call requires before it deletes anything. The
    // contents go, including the archive's folder, while the archive beside it stays.
    engine_->DeleteExpandFolderFiles(engine_->ExpandSubDir);
    EXPECT_EQ(feed_.Entries("Expand"), Texts{});
    EXPECT_TRUE(fs::exists(Feed("pos.zip")));
}

// An entry is a duplicate only if name and parent both match, so both pos.csv files are listed.
// Each archive unpacks into a folder named after itself, which keeps the second from overwriting
// the first.
TEST_P(FilesSQLite, SameNamedFilesOfTwoArchivesAreEachKeptAndReadFromTheirOwnArchive) {
    for (const char* day : {"0102", "0103"}) {
        ZipWriter zip(Feed(std::string("pos") + day + ".zip"));
        zip.AddBytes("pos.csv", std::string("day ") + day);
        zip.Close();
    }
    selected_.Add(Feed("pos0102.zip"));
    selected_.Add(Feed("pos0103.zip"));
    engine_->CollectImportFiles({}, false);
    EXPECT_EQ(Collected(), (Texts{Feed("pos0102.zip") + " <> C", Feed("pos0103.zip") + " <> C",
                                  "pos.csv <pos0102.zip> E", "pos.csv <pos0103.zip> E"}));
    EXPECT_EQ(test::FileText(CollectedFilePath(*engine_, engine_->ImpFiles.File(2))), "day 0102");
    EXPECT_EQ(test::FileText(CollectedFilePath(*engine_, engine_->ImpFiles.File(3))), "day 0103");
    // Both archives share one Expand folder, so it is remembered once and emptied once. The
    // entries' paths lead nowhere afterwards, so the files have to be read before this call.
    engine_->ClearExpandFolders();
    EXPECT_EQ(feed_.Entries("Expand"), Texts{});
    EXPECT_TRUE(engine_->ExpandSubDir.empty());
}

// Files under 12 bytes are skipped without being opened: 10 and 11 bytes stop there, 12 bytes
// reach the unzipper and fail in it. Whichever way a row fails, the file must end up with its own
// name and bytes.
TEST_P(FilesSQLite, ArchivesThatCannotBeExpandedAreLoggedAndKeptUnread) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* unzipMask;
        bool runExe;
        Texts logged;
    };
    const std::string tenBytes = "0123456789";
    const std::string notAZip = "this is not a zip archive at all";
    {
        ZipWriter zip(Feed("whole.zip"));
        zip.AddBytes("a.csv", std::string(400, 'a'));
        zip.Close();
    }
    const std::string wholeZip = test::FileText(Feed("whole.zip"));
    // A ZIP file keeps its directory at the end, so the first half alone cannot be opened as an
    // archive.
    const std::string truncatedZip = wholeZip.substr(0, wholeZip.size() / 2);
    const std::vector<Case> cases{
        {"x.zip", tenBytes, "", false, {"@x.zip is empty or almost empty and is being skipped..size=10"}},
        {"x.dat", tenBytes, "*.DAT", false,
         {"@x.dat temporarily renamed to @x.dat.zip",
          "@x.dat.zip is empty or almost empty and is being skipped..size=10", "@x.dat restored"}},
        {"e.zip", tenBytes + "a", "", false, {"@e.zip is empty or almost empty and is being skipped..size=11"}},
        {"f.zip", tenBytes + "ab", "", false, {" Unable to unzip file: @f.zip file may be corrupt!"}},
        {"t.zip", notAZip, "", false, {" Unable to unzip file: @t.zip file may be corrupt!"}},
        {"cut.zip", truncatedZip, "", false, {" Unable to unzip file: @cut.zip file may be corrupt!"}},
        {"t.dat", notAZip, "*.dat", false,
         {" Unable to unzip file: @t.dat.zip file may be corrupt!", "@t.dat restored"}},
        {"s.exe", notAZip, "", true, {"Could not decompress @s.exe"}},
        {"s.exe", notAZip, "", false, {"Decomped=False"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // This also removes whole.zip, whose bytes were read into memory before the loop.
        fs::remove_all(feed_.Dir());
        fs::create_directories(feed_.Dir());
        Put(c.name, c.bytes);
        engine_->ImpFiles.Clear();
        engine_->UNZIPMASK = c.unzipMask;
        engine_->RUN_EXE_FILES = c.runExe;
        log.clear();
        engine_->CollectImportFiles(Feed(c.name), true);
        for (std::string line : c.logged) {
            // "@" in the expected lines stands for the feed folder, whose path is known only at
            // run time.
            for (auto at = line.find('@'); at != std::string::npos; at = line.find('@')) line.replace(at, 1, Feed());
            EXPECT_TRUE(Has(line)) << line;
        }
        // Compressed is set before the size check and the unzipping, so it holds for skipped and
        // failed files as well.
        EXPECT_EQ(Collected(), Texts{Feed(c.name) + " <> C"});
        EXPECT_EQ(test::FileText(Feed(c.name)), c.bytes);  // its own name and content
        EXPECT_FALSE(fs::exists(Feed(c.name) + ".zip"));
    }
}

TEST_P(FilesSQLite, AProgramIsOpenedAsAnArchiveWhenTheDefinitionSaysSo) {
    {
        ZipWriter zip(Feed("self.exe"));
        zip.AddBytes("pos.csv", "A,1\r\n");
        zip.Close();
    }
    // UNZIPEXE makes the program count as a zip, and that branch comes before the one for
    // RUN_EXE_FILES. With both set, the file is therefore unzipped.
    engine_->UNZIPEXE = true;
    engine_->RUN_EXE_FILES = true;
    engine_->CollectImportFiles(Feed("self.exe"), true);
    EXPECT_EQ(Collected(), (Texts{Feed("self.exe") + " <> C", "pos.csv <self.exe> E"}));
    EXPECT_FALSE(Has("Could not decompress " + Feed("self.exe")));
}

// The file is called pos.dat.zip only while it is being unzipped. The expansion folder and the
// entries' parent are taken from the name it was collected under, so both say pos.dat.
TEST_P(FilesSQLite, AnArchiveTheUnzipMaskNamesIsExpandedUnderItsOwnNameAndGetsItBack) {
    {
        ZipWriter zip(Feed("pos.dat"));
        zip.AddBytes("pos.csv", "A,1\r\n");
        zip.Close();
    }
    const std::string bytes = test::FileText(Feed("pos.dat"));
    engine_->UNZIPMASK = " *.DAT ";
    engine_->CollectImportFiles(Feed("pos.dat"), true);
    EXPECT_EQ(Collected(), (Texts{Feed("pos.dat") + " <> C", "pos.csv <pos.dat> E"}));
    EXPECT_TRUE(Has(Feed("pos.dat") + " temporarily renamed to " + Feed("pos.dat.zip")));
    EXPECT_TRUE(Has(Feed("pos.dat.zip") + " unzipped to " + Feed("Expand/pos.dat/")));
    EXPECT_TRUE(Has(Feed("pos.dat") + " restored"));
    EXPECT_EQ(test::FileText(Feed("pos.dat")), bytes);
    EXPECT_EQ(feed_.Entries(), (Texts{"Expand", "pos.dat"}));
}

TEST_P(FilesSQLite, AnEntryLeavingTheExpansionFolderRefusesTheArchiveAndEndsTheExpansion) {
    {
        ZipWriter zip(Feed("evil.zip"));
        zip.AddBytes("good.csv", "1\r\n");
        zip.AddBytes("../evil.csv", "2\r\n");
        zip.Close();
    }
    {
        ZipWriter zip(Feed("later.zip"));
        zip.AddBytes("later.csv", "3\r\n");
        zip.Close();
    }
    selected_.Add(Feed("evil.zip"));
    selected_.Add(Feed("later.zip"));
    engine_->CollectImportFiles({}, false);
    EXPECT_TRUE(Has(" Unable to unzip file: " + Feed("evil.zip") + " file may be corrupt!"));
    EXPECT_FALSE(fs::exists(Feed("evil.csv")));
    EXPECT_FALSE(fs::exists(Feed("Expand/good.csv")));
    // The later archive is not examined.
    EXPECT_EQ(Collected(), (Texts{Feed("evil.zip") + " <> C", Feed("later.zip") + " <>"}));
    EXPECT_FALSE(fs::exists(Feed("Expand/later.csv")));
}

// Records are gathered in a replacement that takes the file's place only on Commit. In the Z row
// the first record has already been converted when the unknown type raises, yet the file keeps its
// old bytes.
TEST_P(FilesSQLite, FixedLengthRecordsBecomeLinesAndAnUnknownTypeKeepsTheFile) {
    struct Case {
        Texts entries;
        std::string bytes;
        std::string converted;  // "" when the conversion raises
        const char* error;
    };
    // With two entries the first byte of a record selects its length: A takes 5 bytes, B takes 3.
    // With one entry the bytes are not looked at. In the last row, after efgh, the end check meets
    // \r\n, finds "i" behind it and goes back, so the next four bytes, \r\nij, form a record.
    const std::vector<Case> cases{
        {{"\"A\",5", "\"B\",3"}, "A1234B12", "A1234\r\nB12\r\n", ""},
        {{"\"A\",5", "\"B\",3"}, "A1234B12\r\n", "A1234\r\nB12\r\n", ""},  // a last line end is no record
        {{"\"A\",5", "\"B\",3"}, "A1234B12A12", "A1234\r\nB12\r\nA12\r\n", ""},  // a short last record is kept
        {{"\"A\",5", "\"B\",3"}, "A1234Z99", "", "Record type unrecognized: Z"},
        {{"\"A\",4"}, "abcdefghij", "abcd\r\nefgh\r\nij\r\n", ""},  // one entry: every record its length
        {{"\"A\",4"}, "abcdefgh\r\n\x1a", "abcd\r\nefgh\r\n", ""},
        {{"\"A\",4"}, "abcdefgh\r\nij", "abcd\r\nefgh\r\n\r\nij\r\n", ""},  // line ends within the data stay
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        // A new list for each case, since AddToList would add to the entries of the case before.
        engine_->LINE_LENGTHS = std::make_unique<TLineLengths>();
        for (const std::string& e : c.entries) engine_->LINE_LENGTHS->AddToList(e);
        Put("rj.dat", c.bytes);
        log.clear();
        if (c.converted.empty()) {
            try {
                engine_->GetMassagedRaymondJamesFileSpec(Feed("rj.dat"));
                ADD_FAILURE() << "no error";
            } catch (const Exception& e) {
                EXPECT_EQ(std::string(e.what()), c.error);
            }
            EXPECT_EQ(test::FileText(Feed("rj.dat")), c.bytes);
        } else {
            EXPECT_EQ(engine_->GetMassagedRaymondJamesFileSpec(Feed("rj.dat")), Feed("rj.dat"));
            EXPECT_EQ(test::FileText(Feed("rj.dat")), c.converted);
            EXPECT_TRUE(Has("GetMassagedRaymondJamesFileSpec"));
        }
        EXPECT_EQ(feed_.Entries(), Texts{"rj.dat"});  // nothing left beside it
    }
}

// A file is left as it is when there is no length list, or when its first line is at most two
// bytes longer than the first entry's length. Here that line is A1234, 5 bytes against a limit of
// 7, so converting a file twice does no harm.
TEST_P(FilesSQLite, ConvertedOrUnlistedFilesAreReadAsTheyAre) {
    Put("rj.dat", "A1234\r\nB12\r\n");
    EXPECT_EQ(engine_->GetMassagedRaymondJamesFileSpec(Feed("rj.dat")), Feed("rj.dat"));
    EXPECT_EQ(log, Texts{"LINE_LENGTHS=Nil"});

    engine_->LINE_LENGTHS = std::make_unique<TLineLengths>();
    engine_->LINE_LENGTHS->AddToList("\"A\",5");
    engine_->LINE_LENGTHS->AddToList("\"B\",3");
    log.clear();
    engine_->GetMassagedRaymondJamesFileSpec(Feed("rj.dat"));
    EXPECT_EQ(log, (Texts{"LINE_LENGTHS.Count=2", "Already converted, Initial Line Length=5"}));
    EXPECT_EQ(test::FileText(Feed("rj.dat")), "A1234\r\nB12\r\n");

    // Progress every hundred records.
    std::string many;
    // The run of 750 bytes has no line break, so it is converted. The byte count covers the data
    // without the added line ends: 100 records of 3 bytes give 300. The last 50 records get no
    // progress line.
    for (int i = 0; i < 250; ++i) many += "B12";
    Put("many.dat", many);
    log.clear();
    engine_->GetMassagedRaymondJamesFileSpec(Feed("many.dat"));
    EXPECT_TRUE(Has("RecCt=100  bytes 300"));
    EXPECT_TRUE(Has("RecCt=200  bytes 600"));
}

}  // namespace
}  // namespace qv::files_test
