// Manual downloads (job 3) sent to a running service, fetched from a CSV service on loopback and
// stored in the installation's product database.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "download/QVComForm.h"
#include "finops/FinOpsStart.h"
#include "finops/RecClassIntf.h"
#include "finops/testsupport/FinOpsTestDb.h"
#include "foundation/QVPaths.h"
#include "foundation/TServerSettings.h"
#include "platform/db/Connection.h"
#include "platform/db/testsupport/DbTestSupport.h"
#include "platform/inifile/IniFile.h"
#include "platform/net/testsupport/TestHttpServer.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/Variant.h"
#include "records/RecordsStart.h"
#include "schema/ServerDBAccess.h"
#include "schema/TableScripts.h"
#include "schema/fs_TabDefs.h"
#include "service/DataServiceIntf.h"
#include "service/testsupport/ServiceTestSupport.h"

namespace qv::dlintf_job_test {
namespace {

using Texts = std::vector<std::string>;

// Runs download jobs end to end: a service started in the test process fetches CSV pages from a
// loopback web server, and the assertions read what landed in the product database. SetUp seeds
// one security, ACME, with its settings, service file and pages. Each test then starts a job,
// through Download or the monitor's task, and reads columns back over the fixture's own
// connection. The clock starts at noon of this date, a Monday, so the planner's date arithmetic
// gives the same result on each run.
const TDateTime kToday = EncodeDate(2024, 5, 20);

// PORT is filled in by SetUp, while SLF_Symbol is left for the loader, which turns it into ACME in
// the paths served below. ServiceId 2 selects the HTTP CSV loader, and the Datasource text comes
// back in SPH_DataSource of the stored prices.
const char* const kCsvSvc = R"([General]
ServiceId=2
Datasource=TCSV
[GlobalOptions]
DateFormat=YYYY-MM-DD
[Historic]
BaseURL=http://127.0.0.1:PORT/hist/SLF_Symbol.csv
FieldMap1=SPH_Date=1,SPH_Open,SPH_High,SPH_Low,SPH_Close,SPH_Volume
[Distributions]
BaseURL=http://127.0.0.1:PORT/div/SLF_Symbol
DateFormat=YYYY-MM-DD
FieldMap1=SDH_Date=1,SDH_AmountPerShare
)";

// The parameter is the database backend, so each test runs against both of them.
class ManualDownloadJob : public ::testing::TestWithParam<DbBackend> {
protected:
    void SetUp() override {
        // The record class makers are global state; they are kept before InstallRecordClasses
        // replaces them, so that TearDown can put them back.
        saved_makers_ = GetRecClassMakers();
        if (GetParam() == DbBackend::PostgreSQL) {
            std::string why;
            if (!product_db_.Create(why)) QV_WITHOUT_POSTGRES(why);
        }
        InstallFinOps();
        InstallRecordClasses();
        InstallDownloads();
        service_ = std::make_unique<test::RunningService>();
        // A second connection to the database the service uses: the tests seed and inspect rows
        // without going through the service.
        db_.Open(TheServerSettings().GetConnectionParams(kQuorvelDBName));
        db_.SetFieldInfoSource(&CatalogueFieldInfo());
        CreateMissingTables(db_);

        inst_.SetAutoTask("AutoDownLoad", "EnabledDownloads", "Historic,Distributions");
        inst_.SetAutoTask("AutoDownLoad", "Historic", "CsvSvc");
        inst_.SetAutoTask("AutoDownLoad", "Distributions", "CsvSvc");
        IniFile(GetQVUserScriptsPath() + kDLConfigFileName).WriteString("CsvSvc", "Activated", "1");
        // The port is known only at run time, so the service file is written here from the
        // template. The temporary stream closes at the end of the statement, before a job can read
        // the file.
        std::ofstream(GetQVUserScriptsPath() + "CsvSvc.Svc", std::ios::binary)
            << StringReplace(kCsvSvc, "PORT", std::to_string(web_.Port()));

        test::InsertRow(db_, 19, {{"SLF_Symbol", Variant(std::string("ACME"))}, {"SLF_SecType", Variant(std::string("CS"))}});
        // This row is stored without a price, so a later SLC_LatestPrice must come from the
        // statistics update.
        test::InsertRow(db_, 20, {{"SLC_Symbol", Variant(std::string("ACME"))}});
        // The third data row has a date but no values and lies inside the requested range, so it
        // tests the refusal of empty prices rather than the date limits.
        web_.AddBody("/hist/ACME.csv",
                     "Date,Open,High,Low,Close,Volume\n"
                     "2024-05-17,11,12,10,11.5,1100\n"
                     "2024-05-16,10,11,9,10.5,1000\n"
                     "2024-05-15,null,null,null,null,null\n");
        web_.AddBody("/div/ACME", "Date,Dividends\n2024-03-01,0.25\n");
    }
    void TearDown() override {
        db_.Close();
        // The service is destroyed before the web server stops and the global factories are
        // emptied, as its jobs depend on both.
        service_.reset();
        web_.Stop();
        SetDownloadDriver({});
        SetDataServiceFactory({});
        SetWebDLPanelFactory({});
        SetRecClassMakers(saved_makers_);
    }

    // Sends job 3 for ACME with the kinds given as a number in text. The dates travel as day
    // numbers, and 15 to 17 May covers exactly the three rows of the price page.
    Texts Download(const std::string& kinds) {
        return test::RunJob(service_->Port(), {"3", kinds, "True", "ACME", std::to_string(EncodeDate(2024, 5, 15)),
                                               std::to_string(EncodeDate(2024, 5, 17)), "Orvandel_Status_100"});
    }
    Texts Column(int rectype, const std::string& column, const std::string& orderBy) {
        return test::StoredColumn(db_, rectype, column, orderBy);
    }

    test::TestInstallation inst_;
    test::ScopedClock clock_{std::make_shared<test::SteppingClock>(kToday + 0.5)};
    test::PostgresProductDatabase product_db_;
    TRecClassMakers saved_makers_{};
    std::unique_ptr<test::RunningService> service_;
    TestHttpServer web_;
    Connection db_;
};

TEST_P(ManualDownloadJob, HistoricPricesLandWithTheServiceTagAndUpdateTheStatistics) {
    // Kind 2 asks for historic prices alone, hence no request for the dividend page further down.
    // The latest price must be 11.5, the close of 17 May.
    EXPECT_EQ(Download("2"), Texts{"Orvandel_Status_101"});
    EXPECT_EQ(Column(23, "SPH_Date", "SPH_Date"), (Texts{"05/16/2024", "05/17/2024"})) << "the null row is refused";
    EXPECT_EQ(Column(23, "SPH_Close", "SPH_Date"), (Texts{"10.5", "11.5"}));
    EXPECT_EQ(Column(23, "SPH_DataSource", "SPH_Date"), (Texts{"TCSV", "TCSV"}));
    EXPECT_EQ(Column(20, "SLC_LatestPrice", "SLC_Symbol"), Texts{"11.5"});
    EXPECT_EQ(web_.RequestCount("/div/ACME"), 0);
    EXPECT_TRUE(inst_.JobLogHas(" Finished Manual Downloads job."));
}

TEST_P(ManualDownloadJob, RelevantInformationAlsoFetchesDistributions) {
    // Kind 16 makes the planner add both historic prices and distributions. The dividend of 1
    // March lies before the requested 15 May but is still stored, because the planner reaches back
    // about a year for a security without known distributions.
    EXPECT_EQ(Download("16"), Texts{"Orvandel_Status_101"});
    EXPECT_EQ(Column(23, "SPH_Close", "SPH_Date"), (Texts{"10.5", "11.5"}));
    EXPECT_EQ(web_.RequestCount("/div/ACME"), 1);
    EXPECT_EQ(Column(24, "SDH_AmountPerShare", "SDH_Date"), Texts{"0.25"});
}

TEST_P(ManualDownloadJob, TheDownloadTaskDownloadsTheApprovedSecurities) {
    // The task downloads for approved securities, and the seeded row has no approval yet. The
    // literal differs because PostgreSQL does not take 1 for a boolean column.
    db_.Execute("UPDATE " + std::string(RecTypeTableName(19)) + " SET SLF_ApprovalStatus = " +
                (GetParam() == DbBackend::PostgreSQL ? "true" : "1"));
    inst_.SetAutoTask("AutoDownLoad", "EnabledDownloads", "Historic");
    std::ofstream(GetQVScriptsPath(0) + "CsvSvc.Svc", std::ios::binary)
        << StringReplace(kCsvSvc, "PORT", std::to_string(web_.Port()));
    test::TestMonitor monitor(inst_, true, {}, service_->Port());
    // Day fraction 0.8 is 19:12 in the evening of the test day, after the 16:00 close.
    EXPECT_EQ(monitor.Thread().DoAutoDownLoad(kToday + 0.8, false, true, "AUTOORVANDEL", 0), 0);
    EXPECT_EQ(Column(23, "SPH_Close", "SPH_Date"), (Texts{"10.5", "11.5"}));
    EXPECT_TRUE(monitor.HasLine("Finished scheduled downloads."));
}

QV_BOTH_BACKENDS(ManualDownloadJob);

}  // namespace
}  // namespace qv::dlintf_job_test
