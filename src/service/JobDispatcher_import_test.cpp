// The custodian preview and import job over real loopback sockets, with a fake import entry object:
// the parameter lines and what the import gets of them, the answers, the folders the definition and
// the selected files must lie in, and the service's ImportingActive.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/QVPaths.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/StringList.h"
#include "service/TaskMain.h"
#include "service/testsupport/FakeBDImport.h"
#include "service/testsupport/ServiceTestSupport.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using ImpLines = std::vector<std::string>;

// The marker the client sends last; the three below are what the service answers: acknowledged,
// succeeded and failed. They are spelled out instead of taken from the dispatcher, so a change of
// the wire text makes these tests fail.
const std::string kImpEOD = "Orvandel_Status_100";
const std::string kImp101 = "Orvandel_Status_101";
const std::string kImp200 = "Orvandel_Status_200";
const std::string kImp201 = "Orvandel_Status_201";
const std::string kImpStarted = "Received all parameters Starting Quorvel/net Custodian Data Import task...";
const std::string kImpPreviewStarted = "Received all parameters Starting Quorvel/net Custodian Data Preview task...";
const std::string kImpDone = "Finished Quorvel/net Custodian Data Import job.";
const std::string kImpPreviewDone = "Finished Quorvel/net Custodian Preview Import job.";
const std::string kImpFailed = "Finished Quorvel/net Custodian Data Import job but with Errors. Please check log.";
const std::string kImpPreviewFailed =
    "Finished Quorvel/net Custodian Data Preview job but with Errors. Please check log.";
// A whole number, while the fixture's clock starts at 0.4 past it, so a date that kept its time of
// day would not compare equal.
constexpr TDateTime kImpToday = 45811.0;  // 3 June 2025

void ImpWriteFile(const fs::path& path, const std::string& text = "x") {
    // Creates the missing parent folders first, because opening a stream does not. An existing
    // file is overwritten, which lets a test replace the definition made in SetUp.
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// Uses the list class's own quoting, so a name with a space such as "R1/b 1.csv" stays one entry
// when the service splits the line.
std::string ImpCommaText(const std::vector<std::string>& items) {
    StringList list;
    for (const std::string& item : items) list.Add(item);
    return list.CommaText();
}

// A path as a Windows client writes it.
std::string ImpBackslashed(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

// Each test starts from JobLines, changes single lines by index, sends them with Job and then
// compares two things: the lines the client got back and the runs that the fake import recorded in
// script_. The definition, data and download folders are real ones below a test installation,
// since the job checks paths on disk.
class CustodianImportJobTest : public ::testing::Test {
protected:
    void SetUp() override {
        service_ = std::make_unique<test::RunningService>();
        scripts_ = GetQVScriptsPath(0);
        // The data folder goes by the definition's name, so Northgate.idi pairs with the Northgate
        // folder.
        data_ = GetQVFileUploadPath("Northgate");
        // Ends with a slash because the tests append file names directly, as they do with the
        // other two folders.
        download_ = (inst_.Root() / "feeds").string() + "/";
        WriteIdi(scripts_ + "Northgate.idi", "DOWNLOAD_DIRECTORY=" + download_);
        ImpWriteFile(data_ + "a.csv");
        // The space in the name and the sub-folder put list quoting and rep folders to the test.
        ImpWriteFile(data_ + "R1/b 1.csv");
    }
    void TearDown() override {
        // The service is stopped before the count is read, so no job can still be holding per-file
        // objects.
        service_.reset();
        EXPECT_EQ(script_.ObjectsAlive, 0) << "a per-file object was not freed";
    }

    static void WriteIdi(const std::string& path, const std::string& retrievalLine) {
        // The second argument is a complete line of the retrieval section, or empty to leave the
        // section without one.
        ImpWriteFile(path, "[##FILE_RETRIEVAL##]\nACCOUNT_SOURCE_FILES=*.csv<ON>\n" + retrievalLine + "\n");
    }
    // The job's lines: lines[n] is parameter line n, lines[0] the job id, lines[18] the end of data.
    ImpLines JobLines() const {
        return {"32",
                "False",
                scripts_ + "Northgate.idi",
                "False",
                "False",
                "False",
                ImpCommaText({data_ + "a.csv"}),
                "",
                "",
                "False",
                "ANN",
                "R1",
                "45678",
                "0",
                "",
                "",
                "",
                "",
                kImpEOD};
    }
    ImpLines Job(const ImpLines& lines) { return test::RunJob(service_->Port(), lines); }
    // The job refused what it was given: its error line and 201, and no import ran.
    void ExpectRefused(const ImpLines& got, const std::string& start, const std::string& holding) {
        // A refusal is exactly four lines: acknowledgement, start line, error and failure answer.
        // The assertion is fatal because the checks below index into the list.
        ASSERT_EQ(got.size(), 4u);
        EXPECT_EQ(got[0], kImp101);
        EXPECT_EQ(got[1], kImpStarted);
        // A search limited to position 0 is a "starts with" test; the rest of the message is
        // covered by the holding text.
        EXPECT_EQ(got[2].rfind(start, 0), 0u) << got[2];
        EXPECT_NE(got[2].find(holding), std::string::npos) << got[2];
        EXPECT_EQ(got[3], kImp201);
        EXPECT_TRUE(script_.Runs.empty());
        // Waits for the log line instead of assuming that it can be read as soon as the client has
        // its answers.
        EXPECT_TRUE(test::WaitUntil([&] { return inst_.JobLogHas(got[2]); }));
    }

    test::TestInstallation inst_;
    // The 0.4 is 09:36 in the morning, which shows that the default date loses its time.
    test::ScopedClock clock_{std::make_shared<test::SteppingClock>(kImpToday + 0.4)};
    test::FakeBDImportScript script_;
    // Built on script_, so it must be declared after it; members are destroyed in reverse order
    // and the script outlives the fake.
    test::ScopedFakeBDImport fake_{script_};
    std::unique_ptr<test::RunningService> service_;
    std::string scripts_;
    std::string data_;
    std::string download_;
};

TEST_F(CustodianImportJobTest, EveryLineReachesTheImportRecord) {
    ImpLines lines = JobLines();
    lines[3] = "True";   // re-importing
    // A number other than zero also counts as true.
    lines[5] = "-1";     // download before import
    lines[6] = ImpCommaText({data_ + "a.csv", data_ + "R1/b 1.csv"});
    lines[7] = "R1,R2";
    lines[8] = ImpCommaText({"ACCOUNT_SOURCE_FILES=*.csv<ON>", "PRICES_SOURCE_FILES=p*.txt<ON>"});
    lines[9] = "true";
    lines[10] = "Ann Lee";
    lines[11] = "R2";
    lines[12] = "45678.75";
    // The fraction is there to be dropped: the run must record 45678.0.
    lines[13] = "-3";
    lines[14] = "ACC-1,ACC-2";
    lines[15] = "XYZ";
    lines[16] = "BUY,SLL";
    lines[17] = "OPT=3";
    // Keyed by the bare file name. "True" stands for an imported file, so the pass ends without
    // errors.
    script_.Results = {{"a.csv", "True"}, {"b 1.csv", "True"}};

    const ImpLines got = Job(lines);

    const std::string rep = " and for Server Data Path and Common Path using the Data Admin Rep : R2";
    // The whole conversation is compared, so the import's own progress lines must arrive in order
    // between the job's start line and its closing line.
    EXPECT_EQ(got, (ImpLines{kImp101, kImpStarted,
                             "Initializing Custodian Imports Task object for IDI Spec : " + scripts_ + "Northgate.idi" +
                                 rep + " with 2 Data Files.",
                             "Completed Custodian Imports Task for IDI Spec : Northgate.idi" + rep +
                                 " with 2 Data Files.",
                             "****Imports Completed. Ending Status log now...****",
                             "Successfully imported Data File : a.csv.", "Successfully imported Data File : b 1.csv.",
                             kImpDone, kImp200}));
    ASSERT_EQ(script_.Runs.size(), 1u);
    const test::FakeBDImportRun& run = script_.Runs[0];
    EXPECT_TRUE(run.Performed && !run.Previewed);
    // The job passes its client connection, through which the import sends the progress lines seen
    // above.
    EXPECT_NE(run.Request, nullptr);
    EXPECT_TRUE(run.HasLog && run.HasTerminated);
    EXPECT_EQ(run.BDIfspec, scripts_ + "Northgate.idi");
    EXPECT_FALSE(run.PreviewMode);
    EXPECT_TRUE(run.ReImporting);
    EXPECT_FALSE(run.fInitialize);
    EXPECT_TRUE(run.fDLBeforeImport);
    EXPECT_FALSE(run.ArchiveAfterImport);
    EXPECT_EQ(run.Files, (std::vector<std::string>{data_ + "a.csv", data_ + "R1/b 1.csv"}));
    EXPECT_EQ(run.AssignedReps, (std::vector<std::string>{"R1", "R2"}));
    EXPECT_EQ(run.Settings,
              (std::vector<std::string>{"ACCOUNT_SOURCE_FILES=*.csv<ON>", "PRICES_SOURCE_FILES=p*.txt<ON>"}));
    EXPECT_TRUE(run.HasServerSettings);
    EXPECT_TRUE(run.IsGlobAdminRepId);
    EXPECT_EQ(run.RunningUserName, "Ann Lee");
    EXPECT_EQ(run.RepIDStr, "R2");
    EXPECT_EQ(run.EffectiveDate, 45678.0);
    EXPECT_EQ(run.OffsetDays, -3);
    ASSERT_TRUE(run.HasDataFilters);
    // The comma-separated text ends up as separate entries in lower case, so "ACC-1,ACC-2" becomes
    // acc-1 and acc-2.
    EXPECT_EQ(run.Filters[0], (std::vector<std::string>{"acc-1", "acc-2"}));
    EXPECT_EQ(run.Filters[1], (std::vector<std::string>{"xyz"}));
    EXPECT_EQ(run.Filters[2], (std::vector<std::string>{"buy", "sll"}));
    EXPECT_EQ(run.Filters[3], (std::vector<std::string>{"opt=3"}));
    // The job does not archive; the import's status files are written beside the data files.
    EXPECT_TRUE(fs::exists(data_ + "a.csv") && fs::exists(data_ + "a.csv.$BD"));
}

TEST_F(CustodianImportJobTest, BlankOrForeignLinesTakeTheirDefaults) {
    ImpLines lines = JobLines();
    // These are the five flag lines. Blank means true for each of them, so the job also turns from
    // an import into a preview.
    for (int flag : {1, 3, 4, 5, 9}) lines[flag] = "";
    lines[12] = "";
    // Text that is no integer gives an offset of 0.
    lines[13] = "three";
    Job(lines);
    ASSERT_EQ(script_.Runs.size(), 1u);
    const test::FakeBDImportRun& run = script_.Runs[0];
    EXPECT_TRUE(run.PreviewMode && run.Previewed && !run.Performed);
    EXPECT_TRUE(run.ReImporting && run.fInitialize && run.fDLBeforeImport && run.IsGlobAdminRepId);
    EXPECT_FALSE(run.ArchiveAfterImport);
    // Today without the clock's 0.4, since the fallback is cut to the whole day.
    EXPECT_EQ(run.EffectiveDate, kImpToday);
    EXPECT_EQ(run.OffsetDays, 0);
    EXPECT_TRUE(run.AssignedReps.empty() && run.Settings.empty());
    for (const auto& filter : run.Filters) EXPECT_TRUE(filter.empty());

    struct Case {
        const char* text;
        TDateTime date;
    };
    // A decimal comma is read like a point and blanks around the number are ignored. "-2" is a
    // number but negative, so it becomes 0. A date with slashes and the huge 9e9 both fall back to
    // today.
    for (const Case& c : {Case{"45678", 45678.0}, Case{"45678,5", 45678.0}, Case{" 45679 ", 45679.0},
                          Case{"-2", 0.0}, Case{"06/03/2025", kImpToday}, Case{"9e9", kImpToday}}) {
        SCOPED_TRACE(c.text);
        // The fake adds to the runs it already has, so they are cleared for the count below to
        // mean this case alone.
        script_.Runs.clear();
        lines = JobLines();
        lines[12] = c.text;
        Job(lines);
        ASSERT_EQ(script_.Runs.size(), 1u);
        EXPECT_EQ(script_.Runs[0].EffectiveDate, c.date);
    }
}

// 200 only when the pass ran and every file it reached was imported or left incomplete.
TEST_F(CustodianImportJobTest, AnswersByTheOutcomeOfThePass) {
    // The results map gives the outcome per file name, and raise makes the pass throw instead. The
    // last three fields are the lines expected at the start and end of the conversation.
    struct Case {
        const char* name;
        bool preview;
        std::map<std::string, std::string> results;
        bool raise;
        std::string started;
        std::string finished;
        std::string answer;
    };
    // "True" and "N/A" both lead to 200. Another text is taken as the file's error and leads to
    // 201, as does an exception, whether importing or previewing.
    for (const Case& c : {Case{"imported", false, {{"a.csv", "True"}}, false, kImpStarted, kImpDone, kImp200},
                          Case{"not completely imported", false, {{"a.csv", "N/A"}}, false, kImpStarted, kImpDone,
                               kImp200},
                          Case{"a file failed", false, {{"a.csv", "Account ACC-9 is unknown"}}, false, kImpStarted,
                               kImpFailed, kImp201},
                          Case{"the pass raised", false, {}, true, kImpStarted, kImpFailed, kImp201},
                          Case{"previewed", true, {}, false, kImpPreviewStarted, kImpPreviewDone, kImp200},
                          Case{"the preview raised", true, {}, true, kImpPreviewStarted, kImpPreviewFailed,
                               kImp201}}) {
        SCOPED_TRACE(c.name);
        // The import leaves this status file beside the data file, so it is removed to start each
        // case from the same folder. Removing a file that does not exist is no error.
        fs::remove(data_ + "a.csv.$BD");
        script_.Runs.clear();
        script_.Results = c.results;
        // The hook runs inside the pass, so the exception travels through the job's own handler.
        // It holds a reference to the current case and is therefore replaced in each round.
        script_.During = [&c] {
            if (c.raise) throw Exception("engine down");
        };
        ImpLines lines = JobLines();
        lines[1] = c.preview ? "True" : "False";
        const ImpLines got = Job(lines);
        // The number of lines between start and end varies with the outcome, so just the first two
        // and the last two are compared.
        ASSERT_GE(got.size(), 4u);
        EXPECT_EQ(got[0], kImp101);
        EXPECT_EQ(got[1], c.started);
        EXPECT_EQ(got[got.size() - 2], c.finished);
        EXPECT_EQ(got.back(), c.answer);
        // A pass that threw counts as a run too: the import was reached and not refused
        // beforehand.
        EXPECT_EQ(script_.Runs.size(), 1u);
    }
    // The last hook refers to a case that no longer exists after the loop, so it must not stay in
    // the script.
    script_.During = nullptr;
}

TEST_F(CustodianImportJobTest, AWrongEndOfDataLineEndsTheJobWithItsText) {
    for (const char* preview : {"False", "True"}) {
        SCOPED_TRACE(preview);
        ImpLines lines = JobLines();
        lines[1] = preview;
        lines[18] = "Orvandel_Status_99";
        const std::string kind = std::string(preview) == "True" ? "Preview" : "Import";
        EXPECT_EQ(Job(lines), ImpLines{"Error - End of Data message not received for Custodian Data " + kind +
                                       " job. Cannot continue. TempStr = Orvandel_Status_99"});
    }
    EXPECT_TRUE(script_.Runs.empty());
}

TEST_F(CustodianImportJobTest, TheDefinitionMustBeAnIdiFileOfTheScriptsFolder) {
    const fs::path elsewhere = inst_.Root() / "elsewhere";
    // A real definition outside the scripts folder, so the refusals below are due to where it lies
    // and not to a missing file.
    WriteIdi((elsewhere / "Northgate.idi").string(), "");
    // Both links have names inside the scripts folder but lead out of it, which a comparison of
    // the path text alone would not notice.
    fs::create_symlink(elsewhere / "Northgate.idi", scripts_ + "Linked.idi");
    fs::create_directory_symlink(elsewhere, scripts_ + "LinkedFolder");
    ImpWriteFile(scripts_ + "notes.txt");
    // A folder with the right ending, to show that the name is not enough: the definition must be
    // a file.
    fs::create_directories(scripts_ + "Folder.idi");
    const std::string outside = (elsewhere / "Northgate.idi").string();
    const std::string upAndOut = fs::path(outside).lexically_relative(scripts_).string();
    // Makes sure that the relative path really climbs out of the scripts folder; otherwise the
    // cases built from it would prove nothing.
    ASSERT_EQ(upAndOut.rfind("../", 0), 0u);
    // The first group leaves the folder: by absolute path, by "..", with backslashes, through
    // links, and through a folder that does not exist. The others lie inside or name nothing, and
    // fail as missing, with the wrong ending, as a folder, or blank.
    for (const std::string& definition :
         {outside, upAndOut, scripts_ + upAndOut, ImpBackslashed(upAndOut), std::string("Linked.idi"),
          std::string("LinkedFolder/Northgate.idi"), scripts_ + "Missing/../LinkedFolder/Northgate.idi",
          std::string("Missing.idi"), std::string("notes.txt"), std::string("Folder.idi"), std::string("")}) {
        SCOPED_TRACE(definition);
        script_.Runs.clear();
        ImpLines lines = JobLines();
        lines[2] = definition;
        ExpectRefused(Job(lines), "Error - The import definition \"" + definition + "\" was refused",
                      "it must be an existing .idi file inside the scripts folder " + scripts_ +
                          ". The import was not run.");
    }
}

TEST_F(CustodianImportJobTest, ABareDefinitionNameIsTakenFromTheScriptsFolder) {
    ImpLines lines = JobLines();
    // No folder at all, yet the import must receive the full path.
    lines[2] = "Northgate.idi";
    EXPECT_EQ(Job(lines).back(), kImp200);
    ASSERT_EQ(script_.Runs.size(), 1u);
    EXPECT_EQ(script_.Runs[0].BDIfspec, scripts_ + "Northgate.idi");
}

TEST_F(CustodianImportJobTest, SelectedFilesMustLieInTheDataOrDownloadFolder) {
    const fs::path elsewhere = inst_.Root() / "elsewhere";
    ImpWriteFile(elsewhere / "x.csv");
    // The link lies in the data folder and its target does not, so it has to be refused.
    fs::create_symlink(elsewhere / "x.csv", data_ + "link.csv");
    ImpWriteFile(download_ + "daily/d.csv");
    const std::string folders = "it must lie inside the definition's data folder " + data_ +
                                " or its download folder " + download_ + ". The import was not run.";
    const std::string outside = (elsewhere / "x.csv").string();
    const std::string upAndOut = fs::path(outside).lexically_relative(data_).string();
    // A file that exists in another definition's data folder, which this definition must not
    // reach.
    ImpWriteFile(GetQVFileUploadPath("Other") + "a.csv");
    for (const std::string& file :
         {outside, upAndOut, data_ + upAndOut, std::string("../Other/a.csv"), std::string("..\\Other\\a.csv"),
          ImpBackslashed(data_ + upAndOut), GetQVFileUploadPath("Other") + "a.csv", data_ + "link.csv",
          std::string("")}) {
        SCOPED_TRACE(file);
        script_.Runs.clear();
        ImpLines lines = JobLines();
        // The bad file follows a good one, so the absence of a run shows that one refused entry
        // stops the whole job.
        lines[6] = ImpCommaText({data_ + "a.csv", file});
        // The message quotes the name as the client wrote it, not the path it was resolved to.
        ExpectRefused(Job(lines), "Error - The selected data file \"" + file + "\" was refused", folders);
    }

    // Inside: the data folder and its rep folders, a bare name of the data folder (also written with
    // "\"), the download folder and its sub-folders. The import gets each as a plain path.
    script_.Runs.clear();
    ImpLines lines = JobLines();
    lines[6] = ImpCommaText({"a.csv", data_ + "R1/b 1.csv", "R1\\b 1.csv", download_ + "daily/./d.csv"});
    EXPECT_EQ(Job(lines).back(), kImp200);
    ASSERT_EQ(script_.Runs.size(), 1u);
    // The second and third entries are two spellings of one file. Both come out as the same path
    // and both are kept, since the job does not merge duplicates.
    EXPECT_EQ(script_.Runs[0].Files, (std::vector<std::string>{data_ + "a.csv", data_ + "R1/b 1.csv",
                                                               data_ + "R1/b 1.csv", download_ + "daily/d.csv"}));
}

TEST_F(CustodianImportJobTest, WithoutADownloadFolderOnlyTheDataFolderServes) {
    // Replaces the definition from SetUp. A directory given as just "/" counts as no download
    // folder, which the shorter refusal text below confirms.
    WriteIdi(scripts_ + "Northgate.idi", "DOWNLOAD_DIRECTORY=/");
    // The file exists, so it can be refused only for its folder.
    ImpWriteFile(download_ + "d.csv");
    ImpLines lines = JobLines();
    lines[6] = ImpCommaText({download_ + "d.csv"});
    ExpectRefused(Job(lines), "Error - The selected data file \"" + download_ + "d.csv\" was refused",
                  "it must lie inside the definition's data folder " + data_ + ". The import was not run.");
}

// Only the custodian-import task sets and clears the flag.
TEST_F(CustodianImportJobTest, LeavesImportingActiveAsItFoundIt) {
    // Both starting values are needed: true shows that the job does not clear the flag, false that
    // it does not leave it set.
    for (const bool active : {true, false}) {
        SCOPED_TRACE(active);
        service_->Svc().ImportingActive = active;
        script_.Runs.clear();
        EXPECT_EQ(Job(JobLines()).back(), kImp200);
        EXPECT_EQ(script_.Runs.size(), 1u);
        // Read after the final answer has arrived, when the import itself is over.
        EXPECT_EQ(service_->Svc().ImportingActive.load(), active);
    }
}

}  // namespace
}  // namespace qv
