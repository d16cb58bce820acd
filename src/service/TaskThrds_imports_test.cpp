// The custodian-import task on a test installation with a fake import entry object: which files each
// definition and rep collects, the parameters of each run, the end of each imported file, the
// archive names, the service's ImportingActive and the task's status.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/QVPaths.h"
#include "foundation/QVUtils_dates.h"
#include "foundation/QVUtils_text.h"
#include "foundation/TServerSettings.h"
#include "platform/db/Connection.h"
#include "platform/inifile/IniFile.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/StringList.h"
#include "schema/ServerDBAccess.h"
#include "schema/ServerDBUsers.h"
#include "schema/TableScripts.h"
#include "schema/io_Decl.h"
#include "service/BDImportIntf.h"
#include "service/TaskThrds.h"
#include "service/testsupport/FakeBDImport.h"
#include "service/testsupport/ServiceTestSupport.h"
#include "platform/rtl/testsupport/TempFolder.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using test::FakeBDImportScript;
using test::ScopedClock;
using test::ScopedFakeBDImport;
using test::SteppingClock;
using test::TestInstallation;
using test::TestMonitor;

// Creates the missing parent folders first, because an output stream does not create folders and a
// failed open would go unnoticed here. An existing file is overwritten. The stream is a temporary,
// so the file is written and closed before the next statement runs the task.
void WriteImportFile(const std::string& path, const std::string& text = "x") {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << text;
}

// The import definition's [##FILE_RETRIEVAL##] lines.
void WriteIdi(const std::string& path, const std::vector<std::string>& lines) {
    // The header has to come first: keys of an ini file belong to the section above them. A second
    // call for the same path replaces the whole definition, which some tests use to change a
    // setting between two runs.
    std::string text = "[##FILE_RETRIEVAL##]\n";
    for (const std::string& line : lines) text += line + "\n";
    WriteImportFile(path, text);
}

// Drops the folders but keeps the order of the paths, so a comparison with its result also checks
// the order in which the files were collected.
std::vector<std::string> FileNamesOf(const std::vector<std::string>& paths) {
    std::vector<std::string> names;
    for (const std::string& p : paths) names.push_back(fs::path(p).filename().string());
    return names;
}

// Fixture for tests that run the whole scheduled task. It writes definitions and data files into
// the test installation, calls Run and then reads what the fake recorded in script_.Runs, what the
// monitor logged and what is left on disk. With no entry in script_.Results a data file gets no
// result and stays where it is, so the same file can be collected again by a later run of the same
// test.
class CustodianImportTask : public ::testing::Test {
protected:
    void SetUp() override {
        monitor_ = std::make_unique<TestMonitor>(inst_);
        inst_.SetAutoTask("CustodianImports", "SelInterfaces", "Northgate");
        // Zero switches the age filter off, so the other tests do not depend on the dates of the
        // files they create.
        inst_.SetAutoTask("CustodianImports", "IgnoreDays", "0");
    }
    // Runs while monitor_, fake_ and script_ still exist, and after every test, including those
    // whose pass raises. A pass that leaves an import object behind on its error path is therefore
    // caught as well.
    void TearDown() override { EXPECT_EQ(script_.ObjectsAlive, 0) << "a per-file object was not freed"; }

    TThreadTimer& Thread() { return monitor_->Thread(); }
    std::string Idi(const std::string& name = "Northgate") const { return GetQVScriptsPath(0) + name + ".idi"; }
    std::string Data(const std::string& name = "Northgate") const { return GetQVFileUploadPath(name); }
    // The false is the "do not run again today" argument, in the same position as in the call that
    // TThreadTimer::RunTask makes. The tests use the returned code directly: 0 for a completed
    // job, 1 when it was stopped by termination.
    std::uint8_t Run(const std::string& user = "AUTOORVANDEL", std::int32_t offset = 0, bool okToWrite = true) {
        return Thread().DoCustodianImports(kTaskTime, false, okToWrite, user, offset);
    }
    bool Has(const std::string& line) const { return monitor_->HasLine(line); }
    // The lines that hold text.
    std::vector<std::string> LinesMentioning(const std::string& text) const {
        std::vector<std::string> out;
        for (const std::string& line : monitor_->Lines())
            if (line.find(text) != std::string::npos) out.push_back(line);
        return out;
    }
    // Stores one override for a login. The name is the definition's name, an underscore and the
    // key, as in Northgate_ACCOUNT_SOURCE_FILES. The ASSERT leaves only this helper on a failure,
    // not the test that called it.
    void AddPreference(const std::string& login, const std::string& name, const std::string& value) {
        Connection db;
        db.Open(TheServerSettings().GetConnectionParams(kQuorvelDBName));
        // The table is created by the first preference of a test and not in SetUp, so a test that
        // adds none runs without the table and covers that case too.
        if (!prefs_table_) db.ExecuteScript(TableScriptText("General_UserPrefs", DbBackend::SQLite));
        prefs_table_ = true;
        StringList values;
        values.Add(name + "=" + value);
        ASSERT_EQ(SetUserPrefs(db, login, values, false), 0);
    }

    // The fraction .75 is 18:00. The effective date of a run is expected to be the whole day
    // 45678, so a task that passed the time on unchanged would fail the comparison.
    static constexpr TDateTime kTaskTime = 45678.75;  // a task time with a time of day
    // Starts at noon of the real current day, because the files get their dates from the real file
    // system while the task takes its "today" from this clock.
    std::shared_ptr<SteppingClock> clock_ = std::make_shared<SteppingClock>(DateOf(SystemClock().Now()) + 0.5);
    ScopedClock clock_scope_{clock_};
    // The order of these members matters, since they are destroyed in reverse: the monitor goes
    // first, then the fake, its script, the installation and last the clock. Each object outlives
    // those that were set up on top of it.
    TestInstallation inst_;
    FakeBDImportScript script_;
    ScopedFakeBDImport fake_{script_};
    std::unique_ptr<TestMonitor> monitor_;
    bool prefs_table_ = false;
};

// Two definitions give four runs. Northgate has the administrator's own files and two rep folders,
// which makes three; Harbourline adds one more without files. The archive folder is not taken for
// a rep folder in either spelling, otherwise there would be further runs.
TEST_F(CustodianImportTask, RunsTheAdministratorFirstThenEachRepFolderInNameOrderWithItsParameters) {
    inst_.SetAutoTask("CustodianImports", "SelInterfaces", "Northgate,Harbourline");
    inst_.SetAutoTask("CustodianImports", "AdminRepIdName", "BOSS");
    WriteIdi(Idi(), {"ACCOUNT_SOURCE_FILES=*.csv<ON>"});
    WriteIdi(Idi("Harbourline"), {"ACCOUNT_SOURCE_FILES=*.csv<ON>"});
    WriteImportFile(Data() + "a.csv");
    WriteImportFile(Data() + "rep_b/b.csv");
    WriteImportFile(Data() + "Rep_A/c.csv");
    for (const char* archived : {"ARCHIVED", "archived"}) WriteImportFile(Data() + archived + "/d.csv");

    EXPECT_EQ(Run("JOE", 3), 0);

    // Harbourline has no data folder: it runs once, as the administrator's run.
    ASSERT_EQ(script_.Runs.size(), 4u);
    const std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
        {"BOSS", {Data() + "a.csv"}},
        {"Rep_A", {Data() + "Rep_A/c.csv"}},
        {"rep_b", {Data() + "rep_b/b.csv"}},
        {"BOSS", {}}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        const test::FakeBDImportRun& run = script_.Runs[i];
        EXPECT_EQ(run.RepIDStr, expected[i].first);
        EXPECT_EQ(run.Files, expected[i].second);
        // Runs 0 and 3 are the administrator's, one for each definition. Both carry the name from
        // AdminRepIdName, not the name of the user who started the task.
        EXPECT_EQ(run.IsGlobAdminRepId, i == 0 || i == 3);
        EXPECT_EQ(run.BDIfspec, i < 3 ? Idi() : Idi("Harbourline"));
        EXPECT_TRUE(run.Performed);
        EXPECT_TRUE(run.ArchiveAfterImport);
        EXPECT_FALSE(run.PreviewMode || run.ReImporting || run.fInitialize || run.fDLBeforeImport);
        EXPECT_EQ(run.RunningUserName, "JOE");
        EXPECT_EQ(run.EffectiveDate, DateOf(kTaskTime));
        EXPECT_EQ(run.OffsetDays, 3);
        EXPECT_TRUE(run.HasDataFilters && run.HasServerSettings && run.HasLog && run.HasTerminated);
        // A scheduled run has no job client waiting for it, so nothing is passed as the request.
        // The single-user tests below pass their client and expect to find it here.
        EXPECT_EQ(run.Request, nullptr);
    }
    EXPECT_TRUE(Has("Starting Custodian Imports job..."));
    EXPECT_TRUE(Has("Custodian Imports IDI Spec Count : 2"));
    EXPECT_TRUE(Has("Searched for Data Files with IgnoreDays = 0 in path with filter : " + Data() +
                    "*.csv and added 1 files to list."));
    EXPECT_TRUE(Has("Initializing Custodian Imports Task for IDI Spec : " + Idi() +
                    " and for Server Data Path and Common Path using the Data Admin Rep : BOSS with 1 Data Files."));
    EXPECT_TRUE(Has("Initializing Custodian Imports Task for IDI Spec : " + Idi() + " and User : Rep_A with 1 Data Files."));
    EXPECT_TRUE(Has("Initializing Custodian Imports Task object for IDI Spec : " + Idi() +
                    " and for Server Data Path and Common Path using the Data Admin Rep : BOSS with 1 Data Files."));
    EXPECT_TRUE(Has("Initializing Custodian Imports Task object IDI Spec : " + Idi() + " and User : rep_b with 1 Data Files."));
    EXPECT_TRUE(Has("Completed Custodian Imports Task for IDI Spec : Northgate.idi and User : rep_b with 1 Data Files."));
}

// Masks are split at commas, trimmed and compared without regard to case, so UPPER.CSV matches
// *.csv. The check for a companion status file does regard case: b.csv is left out because of
// b.csv.$BD, but t.txt stays in although t.txt.$bd exists.
TEST_F(CustodianImportTask, CollectsOnlyPlainFilesStillToBeImported) {
    WriteIdi(Idi(), {"ACCOUNT_SOURCE_FILES=*.csv, *.$BD ,both*<ON>", "TRANSBLOT_SOURCE_FILES=*.txt<ON>"});
    for (const char* name : {"a.csv", "UPPER.CSV", ".hidden.csv", "both.csv", "b.csv", "b.csv.$BD", "c.$BD",
                             "notes.doc", "t.txt", "t.txt.$bd"})
        WriteImportFile(Data() + name);
    fs::create_directories(Data() + "dir.csv.d");
    // This folder's name matches the mask *.csv, so a search that did not tell folders from files
    // would collect it. It also causes a run of its own, which is why only the first run is
    // examined below.
    fs::create_directories(Data() + "sub.csv");  // a rep folder: never a data file of the administrator

    Run();

    ASSERT_FALSE(script_.Runs.empty());
    // b.csv has its import status file; the ".$BD" files themselves are never data; a file that two
    // masks match is taken once; t.txt's companion is spelt in another case and does not count.
    EXPECT_EQ(FileNamesOf(script_.Runs[0].Files),
              (std::vector<std::string>{".hidden.csv", "UPPER.CSV", "a.csv", "both.csv", "t.txt"}));
    const std::string searched = "Searched for Data Files with IgnoreDays = 0 in path with filter : " + Data();
    // The four are .hidden.csv, UPPER.CSV, a.csv and both.csv. The mask both* then adds 0, because
    // both.csv is already in the list: the count is of files added, not of files matched.
    EXPECT_TRUE(Has(searched + "*.csv and added 4 files to list."));
    EXPECT_TRUE(Has(searched + "*.$BD and added 0 files to list."));
    EXPECT_TRUE(Has(searched + "both* and added 0 files to list."));
    EXPECT_TRUE(Has(searched + "*.txt and added 1 files to list."));
}

// A key with an empty value, here SECURITY, is left out of the settings, and OTHER is not one of
// the keys read. A kind is searched only if its value ends in the ON switch, in any case of
// letters. REAL_GAINS has no switch and TRANSBLOT is off, so both are passed on but not searched;
// RECONCILE is on but has no mask, so a.rec is not found.
TEST_F(CustodianImportTask, ReadsTheSevenSourceKeysAndSearchesTheKindsSwitchedOn) {
    WriteIdi(Idi(), {"ACCOUNT_SOURCE_FILES=*.acc<ON>", "TRANSBLOT_SOURCE_FILES=*.trn<OFF>",
                     "RECONCILE_SOURCE_FILES=<ON>", "SECURITY_SOURCE_FILES=", "PRICES_SOURCE_FILES=*.prc<on>",
                     "OPEN_LOT_SOURCE_FILES=*.lot<ON>", "REAL_GAINS_SOURCE_FILES=*.rg", "OTHER_SOURCE_FILES=*.x<ON>"});
    for (const char* ext : {"acc", "trn", "rec", "sec", "prc", "lot", "rg", "x"}) WriteImportFile(Data() + "a." + ext);

    Run();

    ASSERT_EQ(script_.Runs.size(), 1u);
    EXPECT_EQ(script_.Runs[0].Settings,
              (std::vector<std::string>{"ACCOUNT_SOURCE_FILES=*.acc<ON>", "TRANSBLOT_SOURCE_FILES=*.trn<OFF>",
                                        "RECONCILE_SOURCE_FILES=<ON>", "PRICES_SOURCE_FILES=*.prc<on>",
                                        "OPEN_LOT_SOURCE_FILES=*.lot<ON>", "REAL_GAINS_SOURCE_FILES=*.rg"}));
    // The files follow the order of the keys, not of their names: sorting by name would put a.lot
    // before a.prc.
    EXPECT_EQ(FileNamesOf(script_.Runs[0].Files), (std::vector<std::string>{"a.acc", "a.prc", "a.lot"}));
}

// An override replaces the definition's value for one key and one rep; other keys keep the file's
// value. R1 switches TRANSBLOT on and so gets r.trn too, while R2 has no preference and gets only
// s.acc.
TEST_F(CustodianImportTask, TakesEachRepsOverridesFromTheUserPreferences) {
    inst_.SetAutoTask("CustodianImports", "AdminRepIdName", "BOSS");
    WriteIdi(Idi(), {"ACCOUNT_SOURCE_FILES=*.acc<ON>", "TRANSBLOT_SOURCE_FILES=*.trn<OFF>"});
    for (const char* name : {"a.acc", "a.trn", "R1/r.acc", "R1/r.trn", "R2/s.acc", "R2/s.trn"})
        WriteImportFile(Data() + name);
    // The stored value carries its own double quotes. They must be taken off before the value is
    // used, or the mask would begin with a quote and the switch would not be at the end.
    AddPreference("R1", "Northgate_TRANSBLOT_SOURCE_FILES", "\"*.trn<ON>\"");
    // The administrator's run looks up preferences under the AdminRepIdName login. Its mask now
    // matches nothing, yet the run still takes place, with an empty file list.
    AddPreference("BOSS", "Northgate_ACCOUNT_SOURCE_FILES", "*.none<ON>");
    AddPreference("JOE", "Northgate_TRANSBLOT_SOURCE_FILES", "*<ON>");  // nobody's rep folder

    Run();

    ASSERT_EQ(script_.Runs.size(), 3u);
    EXPECT_EQ(script_.Runs[0].Settings,
              (std::vector<std::string>{"ACCOUNT_SOURCE_FILES=*.none<ON>", "TRANSBLOT_SOURCE_FILES=*.trn<OFF>"}));
    EXPECT_TRUE(script_.Runs[0].Files.empty());
    EXPECT_EQ(script_.Runs[1].Settings,
              (std::vector<std::string>{"ACCOUNT_SOURCE_FILES=*.acc<ON>", "TRANSBLOT_SOURCE_FILES=*.trn<ON>"}));
    EXPECT_EQ(script_.Runs[1].Files, (std::vector<std::string>{Data() + "R1/r.acc", Data() + "R1/r.trn"}));
    EXPECT_EQ(script_.Runs[2].Files, (std::vector<std::string>{Data() + "R2/s.acc"}));
}

// The search goes one level deep: sub/y.csv is taken and sub/deeper/v.csv is not. ARCHIVED and
// Expand are passed over. Files of the download folder itself come before those of its sub
// folders, and the rep's run sees only the rep's own folder.
TEST_F(CustodianImportTask, SearchesTheDownloadFolderAndItsSubFoldersForTheAdministratorOnly) {
    const std::string download = (inst_.Root() / "dl").string();
    // The blanks around the path are deliberate: the value has to be trimmed before it can be used
    // as a folder.
    WriteIdi(Idi(), {"ACCOUNT_SOURCE_FILES=*.csv<ON>", "DOWNLOAD_DIRECTORY= " + download + " "});
    for (const char* name : {"x.csv", "sub/y.csv", "ARCHIVED/z.csv", "Expand/w.csv", "sub/deeper/v.csv"})
        WriteImportFile(download + "/" + name);
    WriteImportFile(Data() + "R1/r.csv");

    Run();

    ASSERT_EQ(script_.Runs.size(), 2u);
    EXPECT_EQ(script_.Runs[0].Files, (std::vector<std::string>{download + "/x.csv", download + "/sub/y.csv"}));
    EXPECT_EQ(script_.Runs[1].Files, (std::vector<std::string>{Data() + "R1/r.csv"}));
    EXPECT_TRUE(Has("Searched for Data Files with IgnoreDays = 0 in path with filter : " + download +
                    "/sub/*.csv and added 1 files to list."));

    // A download folder of just a delimiter is no folder.
    for (const char* none : {"/", "\\", "  "}) {
        SCOPED_TRACE(none);
        monitor_->ClearLines();
        WriteIdi(Idi(), {"ACCOUNT_SOURCE_FILES=*.csv<ON>", std::string("DOWNLOAD_DIRECTORY=") + none});
        // Neither run got a result for R1/r.csv, so the file is still there to be searched for.
        // With one mask there is one search line for each folder, and a delimiter accepted as a
        // folder would show up as extra lines from the root of the file system.
        Run();
        EXPECT_EQ(LinesMentioning("Searched for Data Files").size(), 2u);  // the data folder and R1
    }
}

// A file is kept while its age in whole days is at most IgnoreDays. With 3, a file three days old
// is collected and one four days old is not. With 0 there is no limit, so even 40 days pass.
TEST_F(CustodianImportTask, IgnoreDaysKeepsTheFilesCreatedFromThatManyDaysAgo) {
    WriteIdi(Idi(), {"ACCOUNT_SOURCE_FILES=*.csv<ON>"});
    WriteImportFile(Data() + "a.csv");
    // A fresh file's creation (or, without a birth time, its last write) is its own day; the
    // task's "today" moves instead of the file.
    const TDateTime fileDay = DateOf(FileTimeToLocalDateTime(fs::last_write_time(Data() + "a.csv")));
    struct Case {
        const char* ignoreDays;
        int daysLater;
        bool collected;
    };
    for (const Case& c : {Case{"0", 40, true}, Case{"1", 0, true}, Case{"1", 1, true}, Case{"1", 2, false},
                          Case{"3", 3, true}, Case{"3", 4, false}}) {
        SCOPED_TRACE(std::string(c.ignoreDays) + " days, " + std::to_string(c.daysLater) + " days later");
        inst_.SetAutoTask("CustodianImports", "IgnoreDays", c.ignoreDays);
        // Noon keeps the clock well inside the intended day, so the age counts in whole days: a
        // file of day D and a clock at D + 2.5 make two days.
        clock_->Set(fileDay + c.daysLater + 0.5);
        // The fake appends to this list at each run, so it is emptied to let the check below count
        // only the present case.
        script_.Runs.clear();
        Run();
        ASSERT_EQ(script_.Runs.size(), 1u);
        EXPECT_EQ(script_.Runs[0].Files.size(), c.collected ? 1u : 0u);
    }
}

// Covers the endings of a file. "True" and "1" are successes and move the file to ARCHIVED
// together with its status file. "N/A" and an error text leave the file in place with a status
// file beside it. A file without a result, u.csv, gets neither a status file nor a line in the
// log.
TEST_F(CustodianImportTask, EndsEachFileByItsResult) {
    WriteIdi(Idi(), {"ACCOUNT_SOURCE_FILES=*.csv<ON>"});
    for (const char* name : {"n.csv", "t.csv", "one.csv", "e.csv", "u.csv"}) WriteImportFile(Data() + name);
    script_.Results = {{"n.csv", "N/A"}, {"t.csv", "True"}, {"one.csv", "1"}, {"e.csv", "Bad header"}};

    Run("JOE");

    const std::string archived = Data() + "ARCHIVED/";
    struct Case {
        const char* name;
        std::string statusFile;  // empty: none
        std::string where;       // where the data file is afterwards
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"n.csv", Data() + "n.csv.$BD", Data() + "n.csv",
         {"The Data File : n.csv was not completely imported. This may be due to the following reasons.",
          "  1.) The selection file did not contain data for the record types to be imported.",
          "  2.) The file filter masks may need to be fine tuned in the advanced settings for this service type.",
          "  3.) Try selecting a different file from the files list.",
          "  4.) If you determine that the import went through fine, then you may manually archive the file."}},
        {"t.csv", archived + "t.csv.$BD", archived + "t.csv",
         {"Successfully imported Data File : t.csv. Will attempt to Archive if not Re-Importing.",
          "Successfully moved Data File File : t.csv to \"ARCHIVED\" folder. " + Data() + "t.csv " + archived +
              "t.csv"}},
        {"one.csv", archived + "one.csv.$BD", archived + "one.csv",
         {"Successfully imported Data File : one.csv. Will attempt to Archive if not Re-Importing."}},
        {"e.csv", Data() + "e.csv.$BD", Data() + "e.csv",
         {"Unable to import Data File File : e.csv. Error Message : Bad header. You may try again."}},
        {"u.csv", "", Data() + "u.csv", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(fs::exists(c.where));
        for (const std::string& line : c.lines) EXPECT_TRUE(Has(line)) << line;
        if (c.statusFile.empty()) {
            EXPECT_FALSE(fs::exists(Data() + c.name + ".$BD"));
            // The blank in front of the name picks the lines that speak of the file by name, since
            // in a full path the name follows a slash.
            EXPECT_EQ(LinesMentioning(std::string(" ") + c.name).size(), 0u);
        } else {
            ASSERT_TRUE(fs::exists(c.statusFile));
            // The status file has one section for each running user, here JOE, and keeps the
            // result text as the import gave it. The default "?" tells a missing key from an empty
            // result.
            EXPECT_EQ(IniFile(c.statusFile).ReadString("JOE", "ImportResult", "?"), script_.Results[c.name]);
        }
    }
    EXPECT_TRUE(Has("****Imports Completed. Ending Status log now...****"));

    // The next collection offers only the file the pass never reached.
    script_.Runs.clear();
    // n.csv and e.csv are still in the data folder, but their status files keep them from being
    // collected again.
    Run();
    ASSERT_EQ(script_.Runs.size(), 1u);
    EXPECT_EQ(script_.Runs[0].Files, (std::vector<std::string>{Data() + "u.csv"}));
}

// The job's own run of one definition: its lists belong to the job and do not own their objects.
class OneUserImport : public CustodianImportTask {
protected:
    // Writes the files afresh, fills both lists and calls the single-user import directly, without
    // the scheduled task around it. The lists are members that are added to at each call, so a
    // test may call this repeatedly only because the import empties them before it returns;
    // otherwise the second call would pass every file and mask twice.
    std::int32_t RunOne(bool archiveAfter, bool reImporting, bool preview = false) {
        files_.SetOwnsObjects(false);
        for (const std::string& name : names_) {
            WriteImportFile(folder_ + name);
            files_.Add(folder_ + name);
        }
        masks_.Add("ACCOUNT_SOURCE_FILES=*.csv<ON>");
        TBDIParamRec params;
        params.BDIfspec = Idi();
        params.ArchiveAfterImport = archiveAfter;
        params.ReImporting = reImporting;
        params.PreviewMode = preview;
        params.UserSelectedFiles = &files_;
        params.ImportFileMasksList = &masks_;
        params.RepIDStr = "R1";
        params.RunningUserName = "ANN";
        return Thread().DoCustodianImportsForOneUser(
            params, &client_, [this](TObject* to, const std::string& text) { lines_.push_back({to, text}); }, [] {
                return false;
            });
    }
    // Finds the first line with exactly this text and then also requires that it was sent to
    // client_. A line logged for another receiver, or for none, counts as not said.
    bool Said(const std::string& text) const {
        for (const auto& [to, line] : lines_)
            if (line == text) return to == &client_;
        return false;
    }

    // Needs inst_ to exist already, which holds because the base fixture's members are built
    // before these.
    std::string folder_ = (inst_.Root() / "job").string() + "/";
    std::vector<std::string> names_ = {"a.csv", "b.csv"};
    StringList files_;
    StringList masks_;
    TObject client_;
    std::vector<std::pair<TObject*, std::string>> lines_;
};

// The file is moved only if ArchiveAfterImport is set and ReImporting is not. The message depends
// on the first flag alone, so a re-import logs the attempt to archive although the file stays. In
// all three cases the status file ends up next to the data file.
TEST_F(OneUserImport, ArchivesASuccessOnlyWhenAskedAndNotReImporting) {
    struct Case {
        bool archiveAfter;
        bool reImporting;
        bool moved;
        const char* line;
    };
    for (const Case& c : {Case{true, false, true, "Successfully imported Data File : a.csv. Will attempt to Archive if not Re-Importing."},
                          Case{true, true, false, "Successfully imported Data File : a.csv. Will attempt to Archive if not Re-Importing."},
                          Case{false, false, false, "Successfully imported Data File : a.csv."}}) {
        SCOPED_TRACE(std::to_string(c.archiveAfter) + std::to_string(c.reImporting));
        // The first case leaves a.csv in ARCHIVED. Without this the second case would find it
        // there and fail, although its own file was not moved.
        fs::remove_all(folder_);
        lines_.clear();
        script_.Results = {{"a.csv", "TRUE"}};
        EXPECT_EQ(RunOne(c.archiveAfter, c.reImporting), 0);
        EXPECT_TRUE(Said(c.line));
        EXPECT_EQ(fs::exists(folder_ + "ARCHIVED/a.csv"), c.moved);
        EXPECT_EQ(fs::exists(folder_ + "a.csv"), !c.moved);
        EXPECT_TRUE(fs::exists(c.moved ? folder_ + "ARCHIVED/a.csv.$BD" : folder_ + "a.csv.$BD"));
        EXPECT_TRUE(files_.IsEmpty() && masks_.IsEmpty());
    }
}

// The result for a.csv was given before the pass raised, so that file is still archived. b.csv had
// none and stays untouched, ready for another try. The lists are emptied on this path too.
TEST_F(OneUserImport, AFailedPassStillEndsTheFilesItReached) {
    script_.Results = {{"a.csv", "True"}};
    script_.Raise = "engine down";

    EXPECT_EQ(RunOne(true, false), 1);

    EXPECT_TRUE(Said("Error performing Custodian Imports Task for IDI Spec : Northgate.idi and User : R1 with 2 Data "
                     "Files. Error : engine down"));
    EXPECT_TRUE(Said("****Imports Completed. Ending Status log now...****"));
    EXPECT_TRUE(fs::exists(folder_ + "ARCHIVED/a.csv.$BD"));
    EXPECT_TRUE(fs::exists(folder_ + "b.csv"));
    EXPECT_FALSE(fs::exists(folder_ + "b.csv.$BD"));
    EXPECT_TRUE(files_.IsEmpty());
}

// The job answers by the result: a file not completely imported, or one the pass never reached,
// is no failure; an error result or a pass that raised is.
TEST_F(OneUserImport, ItsResultSaysWhetherThePassOrAFileFailed) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> results;
        bool raise;
        bool preview;
        std::int32_t expected;
    };
    // An empty result differs from no result: a.csv with "" has been reached and counts as an
    // error, while b.csv missing from the map was not reached and does not. "-1" is a success like
    // "True" and "1", and "n/a" is recognised in small letters.
    for (const Case& c : {Case{"all imported", {{"a.csv", "True"}, {"b.csv", "-1"}}, false, false, 0},
                          Case{"not complete, not reached", {{"a.csv", "n/a"}}, false, false, 0},
                          Case{"a file failed", {{"a.csv", "True"}, {"b.csv", "Account 7 is unknown"}}, false, false,
                               1},
                          Case{"an empty result", {{"a.csv", ""}}, false, false, 1},
                          Case{"the pass raised", {}, true, false, 1},
                          Case{"a preview", {}, false, true, 0},
                          Case{"a preview that raised", {}, true, true, 1}}) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder_);
        script_.Results = c.results;
        // The hook refers to the loop's current case, so it is set again in each round.
        script_.During = [&c] {
            if (c.raise) throw Exception("engine down");
        };
        EXPECT_EQ(RunOne(false, false, c.preview), c.expected);
    }
    // The case that the hook refers to ended with the loop; the hook is dropped so that no later
    // call can use it.
    script_.During = nullptr;
}

// A result is scripted for a.csv on purpose: even so, a preview must not write a status file or
// move the data file. It still logs its completion and returns 0.
TEST_F(OneUserImport, APreviewImportsAndEndsNothing) {
    script_.Results = {{"a.csv", "True"}};

    EXPECT_EQ(RunOne(true, false, true), 0);

    ASSERT_EQ(script_.Runs.size(), 1u);
    EXPECT_TRUE(script_.Runs[0].Previewed && !script_.Runs[0].Performed);
    EXPECT_EQ(script_.Runs[0].Request, &client_);
    EXPECT_TRUE(Said("****Data Preview Completed. Ending Status log now...****"));
    EXPECT_TRUE(Said("Completed Custodian Imports Task for IDI Spec : Northgate.idi and User : R1 with 2 Data Files."));
    EXPECT_TRUE(fs::exists(folder_ + "a.csv"));
    EXPECT_FALSE(fs::exists(folder_ + "a.csv.$BD"));
}

TEST_F(OneUserImport, ArchivesBesideTheNamesAlreadyThere) {
    names_ = {"a.csv", "a.b.csv"};
    // The older files hold "old" and the new ones "x", so the contents show whether a file was
    // overwritten. For a.csv the numbers 0 and 1 are taken, which leaves a (2).csv; for a.b.csv
    // the first number is free.
    for (const char* taken : {"a.csv", "a (1).csv", "a.b.csv"}) WriteImportFile(folder_ + "ARCHIVED/" + taken, "old");
    script_.Results = {{"a.csv", "True"}, {"a.b.csv", "True"}};

    RunOne(true, false);

    EXPECT_EQ(test::FileText(folder_ + "ARCHIVED/a (2).csv"), "x");
    EXPECT_EQ(test::FileText(folder_ + "ARCHIVED/a.b (1).csv"), "x");
    EXPECT_EQ(test::FileText(folder_ + "ARCHIVED/a.csv"), "old");
    EXPECT_TRUE(Said("Successfully moved Data File File : a.b.csv to \"ARCHIVED\" folder. " + folder_ + "a.b.csv " +
                     folder_ + "ARCHIVED/a.b (1).csv"));
    // The status file follows the file to its new name.
    EXPECT_TRUE(fs::exists(folder_ + "ARCHIVED/a (2).csv.$BD"));
}

TEST_F(OneUserImport, AFileInTheWayOfTheArchiveFolderLeavesTheDataFileWhereItIs) {
    // A plain file of that name makes it impossible to create the folder. The import itself
    // succeeded, so its result is still recorded beside the data file, which keeps a later
    // collection from importing it twice.
    WriteImportFile(folder_ + "ARCHIVED", "not a folder");
    script_.Results = {{"a.csv", "True"}};

    RunOne(true, false);

    EXPECT_TRUE(Said("Unable to create \"ARCHIVED\" directory for Data File : a.csv"));
    EXPECT_TRUE(fs::exists(folder_ + "a.csv"));
    EXPECT_TRUE(fs::exists(folder_ + "a.csv.$BD"));
}

// The number goes before the last extension only, so a.b.csv becomes a.b (1).csv. A name without
// an extension gets it at the end, and so does .profile, whose leading dot starts no extension.
// Numbers are tried upwards from 1, so a gap is filled: with a.csv and a (2).csv taken the answer
// is a (1).csv.
TEST(FreeArchiveName, TakesTheFirstFreeNumberBeforeTheLastExtension) {
    test::TempFolder dir;
    struct Case {
        const char* name;
        std::vector<std::string> taken;
        const char* expected;
    };
    for (const Case& c : {Case{"a.csv", {}, "a.csv"}, Case{"a.csv", {"a.csv"}, "a (1).csv"},
                          Case{"a.csv", {"a.csv", "a (1).csv"}, "a (2).csv"},
                          Case{"a.csv", {"a.csv", "a (2).csv"}, "a (1).csv"},
                          Case{"a.b.csv", {"a.b.csv"}, "a.b (1).csv"}, Case{"README", {"README"}, "README (1)"},
                          Case{".profile", {".profile"}, ".profile (1)"}}) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir.Dir());
        fs::create_directories(dir.Dir());
        for (const std::string& t : c.taken) WriteImportFile(dir.Path(t));
        EXPECT_EQ(FreeArchiveName(dir.Dir(), c.name), c.expected);
        // The folder may be given with or without its closing delimiter.
        EXPECT_EQ(FreeArchiveName(dir.Dir() + "/", c.name), c.expected);
    }
}

// Checks three endings: a normal one, an error that the pass catches and logs, and an exception of
// type int that passes through the task. The flag must be cleared in each, since it would
// otherwise report an import under way when none is.
TEST_F(CustodianImportTask, ImportingActiveHoldsForTheWholeRunHoweverItEnds) {
    WriteIdi(Idi(), {"ACCOUNT_SOURCE_FILES=*.csv<ON>"});
    WriteImportFile(Data() + "a.csv");
    std::vector<bool> during;
    script_.During = [&] { during.push_back(monitor_->ImportingActive.load()); };

    Run();
    EXPECT_EQ(during, std::vector<bool>{true});
    EXPECT_FALSE(monitor_->ImportingActive);

    script_.Raise = "engine down";
    Run();
    EXPECT_FALSE(monitor_->ImportingActive);

    script_.During = [] { throw 42; };  // nothing catches this one: the task itself ends
    EXPECT_THROW(Run(), int);
    EXPECT_FALSE(monitor_->ImportingActive);
}

TEST_F(CustodianImportTask, ATerminatedThreadStopsBetweenDefinitionsWithoutAStatus) {
    inst_.SetAutoTask("CustodianImports", "SelInterfaces", "Northgate,Harbourline");
    WriteIdi(Idi(), {"ACCOUNT_SOURCE_FILES=*.csv<ON>"});
    WriteImportFile(Data() + "R1/a.csv");
    // The request to stop arrives during the administrator's run, the first of two for this
    // definition. R1 is still imported, because termination is looked at between definitions and
    // not between reps.
    script_.During = [&] { Thread().Terminate(); };

    EXPECT_EQ(Run(), 1);

    // The definition under way finishes its reps; the next one never starts.
    ASSERT_EQ(script_.Runs.size(), 2u);
    EXPECT_EQ(script_.Runs[1].RepIDStr, "R1");
    EXPECT_FALSE(Has("Finished Custodian Imports job."));
    EXPECT_EQ(IniFile(inst_.ScriptsDir() + "AutoTask.Ini").ReadString("CustodianImports", "LastTaskDate", "none"),
              "none");
    EXPECT_FALSE(monitor_->ImportingActive);
}

// The job's own result differs from that of a single-user import: a file with an error result
// makes DoCustodianImportsForOneUser return 1, but the scheduled task still records success and
// returns 0.
TEST_F(CustodianImportTask, RecordsASuccessWhateverTheFilesGave) {
    WriteIdi(Idi(), {"ACCOUNT_SOURCE_FILES=*.csv<ON>"});
    WriteImportFile(Data() + "e.csv");
    script_.Results = {{"e.csv", "Bad header"}};

    EXPECT_EQ(Run(), 0);

    const IniFile ini(inst_.ScriptsDir() + "AutoTask.Ini");
    EXPECT_EQ(ini.ReadString("CustodianImports", "LastTaskDate", ""), DateToSerialStr(kTaskTime));
    EXPECT_EQ(ini.ReadString("CustodianImports", "IsTaskDoneOk", ""), "1");
    EXPECT_EQ(ini.ReadString("CustodianImports", "TaskAttemptDoneCount", ""), "1");
    EXPECT_EQ(monitor_->Lines().back(), "Finished Custodian Imports job.");

    // Without write permission the status keys go.
    EXPECT_EQ(Run("AUTOORVANDEL", 0, false), 0);
    EXPECT_FALSE(IniFile(inst_.ScriptsDir() + "AutoTask.Ini").ValueExists("CustodianImports", "LastTaskDate"));
}

// The name is joined to the scripts folder to form the path of the definition, so "../" would lead
// out of that folder. Each such name is skipped with a line in the log; the remaining definitions
// still run and the job returns 0.
TEST_F(CustodianImportTask, RefusesADefinitionNameWithAFolderPart) {
    inst_.SetAutoTask("CustodianImports", "SelInterfaces", "../Northgate,sub/Northgate,Northgate");
    WriteIdi(Idi(), {"ACCOUNT_SOURCE_FILES=*.csv<ON>"});

    EXPECT_EQ(Run(), 0);

    ASSERT_EQ(script_.Runs.size(), 1u);
    EXPECT_EQ(script_.Runs[0].BDIfspec, Idi());
    EXPECT_EQ(LinesMentioning("Skipped Custodian Imports definition : ").size(), 2u);
}

TEST_F(CustodianImportTask, ReadIdiSettingPrefersTheUsersStoredOverride) {
    WriteIdi(Idi(), {"ACCOUNT_SOURCE_FILES=file value"});
    const auto read = [&](const std::string& user, const std::string& path, const std::string& key) {
        // Starts from a value that no case expects, so a call that left the variable untouched
        // would be noticed, also where the right answer is an empty text.
        std::string value = "stale";
        ReadIdiSetting(user, path, "##FILE_RETRIEVAL##", value, &TheServerSettings(), key);
        return value;
    };
    // No preference table yet: the file's value.
    EXPECT_EQ(read("R1", Idi(), "ACCOUNT_SOURCE_FILES"), "file value");

    AddPreference("R1", "Northgate_ACCOUNT_SOURCE_FILES", "\"quoted\"");
    // An override that is stored but empty still wins over the file: R2 reads "" and not "file
    // value". Only a user without an entry, like R9, falls back to the file.
    AddPreference("R2", "Northgate_ACCOUNT_SOURCE_FILES", "");
    // Quotes are removed only as a pair, so a value with just an opening quote is returned
    // unchanged.
    AddPreference("R3", "Northgate_ACCOUNT_SOURCE_FILES", "\"half");
    struct Case {
        const char* user;
        std::string path;
        const char* key;
        const char* expected;
    };
    // The name of the override is built from the file name of the path, so without a path neither
    // source can answer and the value is empty. An empty key gives the same, while an empty user
    // simply reads the file.
    for (const Case& c : {Case{"R1", Idi(), "ACCOUNT_SOURCE_FILES", "quoted"},
                          Case{"R2", Idi(), "ACCOUNT_SOURCE_FILES", ""},
                          Case{"R3", Idi(), "ACCOUNT_SOURCE_FILES", "\"half"},
                          Case{"R9", Idi(), "ACCOUNT_SOURCE_FILES", "file value"},
                          Case{"", Idi(), "ACCOUNT_SOURCE_FILES", "file value"},
                          Case{"R1", Idi(), "", ""},
                          Case{"R1", "", "ACCOUNT_SOURCE_FILES", ""}}) {
        SCOPED_TRACE(std::string(c.user) + "/" + c.key + "/" + c.path);
        EXPECT_EQ(read(c.user, c.path, c.key), c.expected);
    }
}

}  // namespace
}  // namespace qv
