// Job 32 on a running service with the import library's entry object: a definition of the scripts
// folder and data files of its upload folder, imported and previewed over a loopback connection.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "finops/FinOpsStart.h"
#include "finops/PFXcalcsIntf.h"
#include "finops/RecClassIntf.h"
#include "foundation/QVPaths.h"
#include "foundation/QVUtils.h"
#include "foundation/TServerSettings.h"
#include "import/ImportStart.h"
#include "platform/db/Connection.h"
#include "platform/db/testsupport/DbTestSupport.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/testsupport/TempFolder.h"
#include "records/RecordsStart.h"
#include "schema/ServerDBAccess.h"
#include "schema/TableScripts.h"
#include "service/BDImportIntf.h"
#include "service/JobStatusLines.h"
#include "service/testsupport/ServiceTestSupport.h"

namespace qv::bdimport_test {
namespace {

using Texts = std::vector<std::string>;
constexpr TDateTime kJobToday = 45811.0;  // 3 June 2025

// The job takes each list as a single argument, so StringList does the joining and any quoting.
std::string CommaText(const Texts& items) {
    StringList list;
    for (const std::string& item : items) list.Add(item);
    return list.CommaText();
}

class ImportJobDb : public ::testing::TestWithParam<DbBackend> {
protected:
    void SetUp() override {
        // Saved before the Install calls below replace these process-wide factories; TearDown puts
        // them back for the next test.
        saved_engine_ = GetFinEngineFactory();
        saved_makers_ = GetRecClassMakers();
        if (GetParam() == DbBackend::PostgreSQL) {
            std::string why;
            if (!product_db_.Create(why)) QV_WITHOUT_POSTGRES(why);
        }
        InstallFinOps();
        InstallRecordClasses();
        InstallImport();
        // Started after the factories are installed, so that a job finds them, and before the
        // test's own connection is opened.
        service_ = std::make_unique<test::RunningService>();
        db_.Open(TheServerSettings().GetConnectionParams(kQuorvelDBName));
        db_.SetFieldInfoSource(&CatalogueFieldInfo());
        CreateMissingTables(db_);

        // The definition has to lie in the scripts folder: the engine refuses one from anywhere
        // else.
        definition_ = GetQVScriptsPath(0) + "Feed.idi";
        test::PutFile(definition_, "[##FILE_RETRIEVAL##]\r\nRECONCILE_SOURCE_FILES=pos*.csv<ON>\r\n"
                                   "[##POSITION_RECONCILE##]\r\nFILE_SPECS=pos*.csv\r\nACCOUNT=1\r\nSYMBOL=2\r\n");
        data_ = IdiDataFolder(definition_);
        std::filesystem::create_directories(data_);
        // Three rows give the "Records Read=3" line. other.txt does not match pos*.csv, so the
        // same run also has a file that fails to import.
        test::PutFile(data_ + "pos.csv", "A1,ACME\r\nA2,ACME\r\nA3,IBM\r\n");
        test::PutFile(data_ + "other.txt", "nothing for this feed\r\n");
    }
    // The service goes before the factories are reset, so no job can still be using them. The
    // import and Fsv factories are emptied, while the engine factory and record makers return to
    // what SetUp saved.
    void TearDown() override {
        db_.Close();
        service_.reset();
        SetBDImportFactory({});
        SetFsvOpsFactory({});
        SetFinEngineFactory(saved_engine_);
        SetRecClassMakers(saved_makers_);
    }
    // The arguments are positional: job number, preview flag, definition, and so on up to the end
    // marker. Only the preview flag differs between the two tests.
    Texts Job(bool preview) {
        return test::RunJob(service_->Port(),
                            {"32", preview ? "True" : "False", definition_, "False", "False", "False",
                             CommaText({data_ + "pos.csv", data_ + "other.txt"}), "",
                             CommaText({"RECONCILE_SOURCE_FILES=pos*.csv<ON>"}), "False", "ANN", "R1", "", "0", "",
                             "", "", "", std::string(kEndOfData)});
    }
    static bool Has(const Texts& lines, const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    // For lines whose tail varies. The blank that ends "Records Read=3 " keeps a count such as 31
    // from matching.
    static bool HasStarting(const Texts& lines, const std::string& start) {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; });
    }

    test::TestInstallation inst_;
    // The fraction is part of a day: 0.4 is 9.6 hours, so the clock starts at 09:36.
    test::ScopedClock clock_{std::make_shared<test::SteppingClock>(kJobToday + 0.4)};
    test::PostgresProductDatabase product_db_;
    TFinEngineFactory saved_engine_;
    TRecClassMakers saved_makers_{};
    std::unique_ptr<test::RunningService> service_;
    Connection db_;
    std::string definition_;
    std::string data_;
};

TEST_P(ImportJobDb, AnImportReadsTheFeedAndAnswersEachFilesOutcome) {
    // Trace lines are sent only above debug level 0. The old level is put back before the first
    // assertion, so a failing check cannot leave it raised.
    const int savedLevel = cDebugLevel.exchange(1);
    const Texts got = Job(false);
    cDebugLevel = savedLevel;

    // Fatal on purpose: front() and back() below need a filled vector.
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ(got.front(), std::string(kAcknowledged));
    EXPECT_EQ(got.back(), std::string(kJobSucceeded));
    for (const char* line : {"  after TBDImport.Create", "  after TBDImport.InitializeBDIImports",
                             "  In TBDImport.PerformImports after BDimp:=TBDimp.Create", "Imports starting..",
                             "# Selected Files=2", "Imports done..", "Successfully imported Data File : pos.csv.",
                             "The Data File : other.txt was not completely imported. This may be due to the following "
                             "reasons.",
                             "Finished Quorvel/net Custodian Data Import job."})
        EXPECT_TRUE(Has(got, line)) << line;
    EXPECT_TRUE(HasStarting(got, "Records Read=3 "));
    EXPECT_TRUE(HasStarting(got, "Completed Custodian Imports Task for IDI Spec : Feed.idi"));
    // The job does not archive: the files stay, with their status files beside them.
    EXPECT_TRUE(std::filesystem::exists(data_ + "pos.csv") && std::filesystem::exists(data_ + "pos.csv.$BD"));
    // A file that was not imported gets its status file too.
    EXPECT_TRUE(std::filesystem::exists(data_ + "other.txt.$BD"));
}

TEST_P(ImportJobDb, APreviewSendsTheFilesLinesAndImportsNothing) {
    const Texts got = Job(true);
    EXPECT_EQ(got.back(), std::string(kJobSucceeded));
    for (const char* line : {"A1,ACME<br>", "A3,IBM<br>", "nothing for this feed<br>",
                             "Finished Quorvel/net Custodian Preview Import job."})
        EXPECT_TRUE(Has(got, line)) << line;
    // Neither the engine's start line nor a status file may appear, which shows that the preview
    // left the import path alone.
    EXPECT_FALSE(Has(got, "Imports starting.."));
    EXPECT_FALSE(std::filesystem::exists(data_ + "pos.csv.$BD"));
}

QV_BOTH_BACKENDS(ImportJobDb);

}  // namespace
}  // namespace qv::bdimport_test
