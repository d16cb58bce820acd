// The account-extract job 24, the manual-download job 3 and the symbol look-up job 10 over real
// sockets against a running service, with the extract, the download driver and the recalculation
// service replaced by recording doubles; and the extract's account look-ups on both engines.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "foundation/QVPaths.h"
#include "foundation/TServerSettings.h"
#include "platform/db/Connection.h"
#include "platform/db/Params.h"
#include "platform/db/testsupport/DbTestSupport.h"
#include "platform/inifile/IniFile.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/StringList.h"
#include "schema/ServerDBAccess.h"
#include "schema/TableScripts.h"
#include "service/DataServiceIntf.h"
#include "service/TaskMain.h"
#include "service/TaskThrds.h"
#include "service/testsupport/FakeBatchOps.h"
#include "service/testsupport/FakeCalcRecs.h"
#include "service/testsupport/FakeDownloads.h"
#include "service/testsupport/ServiceTestSupport.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using DlLines = std::vector<std::string>;
using enum DownloadDataType;

// The status lines are spelled out here instead of taken from the service's constants, so the
// tests pin the text on the wire. 100 is the end mark the client sends; 101 acknowledges a job,
// 200 reports success and 201 failure.
const std::string kDlEOD = "Orvandel_Status_100";
const std::string kDl101 = "Orvandel_Status_101";
const std::string kDl200 = "Orvandel_Status_200";
const std::string kDl201 = "Orvandel_Status_201";
// 2025-06-03, the day of the fixture's clock.
const std::string kDlToday = "06032025";

// Works on its own copy, so the caller's list keeps its order and can still be compared unsorted.
DlLines DlSorted(DlLines v) {
    std::sort(v.begin(), v.end());
    return v;
}

// Clients (tax id, rep) and accounts (number, tax id) of the look-ups. Two clients share a rep, two
// accounts a tax id; one account has none.
void DlAddExtractRows(Connection& db) {
    // The quote in T'4 is there to break a statement that pastes values in instead of binding
    // them. T1 and T2 share the rep R1.
    for (auto [tax, rep] : {std::pair{"T1", "R1"}, {"T2", "R1"}, {"T3", "R3"}, {"T'4", "R4"}}) {
        Params p;
        p.Add("T").SetAsString(tax);
        p.Add("R").SetAsString(rep);
        db.Execute("Insert into Client_Details (CDT_TaxIdentifier, CDT_RepId) values (:T, :R)", p);
    }
    // The account numbers carry characters that are special elsewhere: a quote for SQL, a percent
    // sign for LIKE patterns and a slash for file names.
    for (auto [acct, tax] : {std::pair{"A1", "T1"}, {"A2", "T1"}, {"A3", "T2"}, {"O'Neil", "T'4"}, {"A%5", "T3"},
                             {"A/6", "T3"}}) {
        Params p;
        p.Add("A").SetAsString(acct);
        p.Add("T").SetAsString(tax);
        db.Execute("Insert into Account_Details (ADT_ClientAccountNumber, ADT_TaxIdentifier) values (:A, :T)", p);
    }
    // The tax id column is left out, so it is null and this account can lead to no client or rep.
    db.Execute("Insert into Account_Details (ADT_ClientAccountNumber) values ('NoTax')");
}

void DlCreateExtractTables(Connection& db, DbBackend backend) {
    db.SetFieldInfoSource(&CatalogueFieldInfo());
    for (const char* t : {"Client_Details", "Account_Details"}) db.ExecuteScript(TableScriptText(t, backend));
}

// A monitor thread that never polls, so the job log holds only its start lines and the jobs' lines.
class DlIdleMonitor final : public TThreadTimer {
public:
    using TThreadTimer::TThreadTimer;
    // The thread is stopped and joined here, while the object is still a DlIdleMonitor. Left to
    // the base destructor, the thread could call Poll after this class's override is gone.
    ~DlIdleMonitor() override {
        Terminate();
        WaitFor();
    }

protected:
    void Poll() override {}
};

// A running service on a test installation whose clock stands at 2025-06-03 10:00.
class DlJobTest : public ::testing::Test {
protected:
    void SetUp() override {
        TQVOrvandelSvc::Options options;
        options.MonitorFactory = [](TThreadTimerContext context, bool reuse) -> std::unique_ptr<TThreadTimer> {
            return std::make_unique<DlIdleMonitor>(std::move(context), reuse);
        };
        service_ = std::make_unique<test::RunningService>(std::move(options));
        // Waits for the monitor's start line, so it is already in the log when a test takes its
        // first LogSize and cannot turn up among the lines of a job.
        ASSERT_TRUE(test::WaitUntil([&] { return inst_.JobLogHas("Timer Enabled, monitoring every 00:01:00 seconds."); }));
    }
    std::uint16_t Port() { return service_->Port(); }
    DlLines Job(const DlLines& lines) { return test::RunJob(Port(), lines, std::chrono::seconds(5)); }
    // The product database with the look-ups' tables and rows.
    void FillProductDb() {
        // Opens the same database the service finds through its settings. It is not part of SetUp
        // because some tests need the product database without tables or without a file.
        TServerSettings settings;
        settings.InitSettings();
        ASSERT_TRUE(settings.LoadSettings());
        Connection db;
        db.Open(settings.GetConnectionParams(kQuorvelDBName));
        DlCreateExtractTables(db, DbBackend::SQLite);
        DlAddExtractRows(db);
    }
    // The job-log texts from index `from` on, without the dispatcher's "Submitting" lines.
    DlLines LogFrom(std::size_t from) const {
        // The index counts all log lines, the "Submitting" ones included, because LogSize counts
        // them too. Filtering comes after the cut; filtering first would shift the index.
        const DlLines all = inst_.JobLogTexts();
        DlLines out;
        for (std::size_t i = from; i < all.size(); ++i)
            if (!all[i].starts_with("Submitting Orvandel Job: ")) out.push_back(all[i]);
        return out;
    }
    std::size_t LogSize() const { return inst_.JobLogTexts().size(); }

    // Members are destroyed in reverse order, so the service goes down first, while the
    // installation and the stepped clock it runs on are still there. A new member the service
    // depends on belongs above service_.
    test::TestInstallation inst_;
    test::ScopedClock clock_{std::make_shared<test::SteppingClock>(EncodeDateTime(2025, 6, 3, 10, 0, 0, 0))};
    std::unique_ptr<test::RunningService> service_;
};

// ---- job 24

class DlExtractJobTest : public DlJobTest {
protected:
    // Builds the job's lines: job number, type, user, the array, then the end mark. The array
    // starts with its highest index, not its length, so one item is announced as 0 and three items
    // as 2.
    DlLines Extract(const std::string& type, const DlLines& items) {
        DlLines lines{"24", type, "ann", std::to_string(static_cast<int>(items.size()) - 1)};
        lines.insert(lines.end(), items.begin(), items.end());
        lines.push_back(kDlEOD);
        return Job(lines);
    }
};

// Sends each case through the socket and checks what reached the extract double: the zip name, the
// accounts and the rep ids. Type 3 takes the items as account numbers; type 1 takes them as tax
// ids and finds their accounts.
TEST_F(DlExtractJobTest, NamesTheZipForItsAccountsAndLooksUpTheirClients) {
    FillProductDb();
    struct Case {
        const char* type;
        DlLines items;
        std::string file;
        DlLines accounts;  // in the order given (type 3), else sorted
        DlLines repIds;    // sorted
    };
    // One account is named in the zip, several are counted. In a name, dots, slashes, blanks,
    // brackets and equals signs become underscores while the quote stays, so ../A1 gives ___A1.
    // Type 3 passes its items on unchecked: A1 twice counts as 2, and an account without a row is
    // still listed. Type 1 with T1 and T2 finds A1, A2 and A3, hence 3Accts. Type 7 finds nothing,
    // yet the job succeeds with 0Accts.
    const Case cases[] = {
        {"3", {"A1"}, "Ext-A1-" + kDlToday + ".zip", {"A1"}, {"R1"}},
        // two of the accounts share a tax id: its client once; two clients share a rep: kept twice
        {"3", {"A1", "A2", "A3"}, "Ext-3Accts-" + kDlToday + ".zip", {"A1", "A2", "A3"}, {"R1", "R1"}},
        {"3", {"A1", "A1"}, "Ext-2Accts-" + kDlToday + ".zip", {"A1", "A1"}, {"R1"}},
        {"3", {"A/6"}, "Ext-A_6-" + kDlToday + ".zip", {"A/6"}, {"R3"}},
        {"3", {"../A1"}, "Ext-___A1-" + kDlToday + ".zip", {"../A1"}, {}},
        {"3", {"O'Neil"}, "Ext-O'Neil-" + kDlToday + ".zip", {"O'Neil"}, {"R4"}},
        {"3", {"A%5", "NoTax"}, "Ext-2Accts-" + kDlToday + ".zip", {"A%5", "NoTax"}, {"R3"}},
        // a value pasted into the statement would match every row
        {"3", {"x') or ('1'='1"}, "Ext-x'__or__'1'_'1-" + kDlToday + ".zip", {"x') or ('1'='1"}, {}},
        {"1", {"T1", "T2"}, "Ext-3Accts-" + kDlToday + ".zip", {"A1", "A2", "A3"}, {"R1", "R1"}},
        {"1", {"T'4"}, "Ext-O'Neil-" + kDlToday + ".zip", {"O'Neil"}, {"R4"}},
        {"7", {"A1"}, "Ext-0Accts-" + kDlToday + ".zip", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type + std::string(" ") + c.items[0]);
        // A new recorder for each case, so the check for exactly one extract sees this case's call
        // and not those of earlier ones.
        test::RecordingBatchOps ops;
        const std::size_t from = LogSize();
        EXPECT_EQ(Extract(c.type, c.items), (DlLines{kDl101, kDl200}));
        const auto extracts = ops.Extracts();
        ASSERT_EQ(extracts.size(), 1u);
        const auto& e = extracts[0];
        EXPECT_EQ(e.BasePath, GetAcctArchivedPath());
        EXPECT_EQ(e.ZipExtFileName, c.file);
        EXPECT_TRUE(e.ZipExtract);
        EXPECT_FALSE(e.ScramblePersonalInfo);
        EXPECT_FALSE(e.IncludePricingInfo);
        // Accounts found by tax id come back in the database's order, so they are sorted before
        // comparing. Accounts given by number must keep the order of the request.
        EXPECT_EQ(c.type == std::string("1") ? DlSorted(e.Accounts) : e.Accounts, c.accounts);
        EXPECT_EQ(DlSorted(e.RepIds), c.repIds);
        EXPECT_EQ(LogFrom(from), (DlLines{"Extracted Accounts into file name : " + GetAcctArchivedPath() + c.file,
                                          "Successfully extracted accounts."}));
    }
}

// Record types 4, 5 and 27 to 29 are the gaps in the expected list. A field list that is empty
// stands for all fields of the table, so a name in it would narrow the extract.
TEST_F(DlExtractJobTest, TheExtractGetsEveryTableButTheBlotterReconciliationAndCustodianOnesWithAllFields) {
    FillProductDb();
    test::RecordingBatchOps ops;
    ASSERT_EQ(Extract("3", {"A1"}), (DlLines{kDl101, kDl200}));
    const auto extracts = ops.Extracts();
    ASSERT_EQ(extracts.size(), 1u);
    std::vector<int> types;
    for (const auto& t : extracts[0].Tables) {
        types.push_back(t.RecType);
        EXPECT_TRUE(t.Fields.empty()) << t.RecType;
    }
    EXPECT_EQ(types, (std::vector<int>{1, 2, 3, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24,
                                       25, 26, 30}));
}

// Each block makes the job fail at a different point. The client sees the same pair of answers,
// 101 then 201, so only the log tells the causes apart. The blocks depend on their order: the
// first needs a database without tables and the last ruins the archive folder.
TEST_F(DlExtractJobTest, FailuresAnswer201AndSayWhy) {
    const std::string zip = GetAcctArchivedPath() + "Ext-A1-" + kDlToday + ".zip";
    {
        // the product database has no tables yet
        const std::size_t from = LogSize();
        test::RecordingBatchOps ops;
        EXPECT_EQ(Extract("3", {"A1"}), (DlLines{kDl101, kDl201}));
        const DlLines log = LogFrom(from);
        ASSERT_EQ(log.size(), 2u);
        // Only the start is compared, since the rest of the line is the database's own error text.
        EXPECT_TRUE(log[0].starts_with("Unable to read the accounts to extract. Error : ")) << log[0];
        EXPECT_EQ(log[1], "Error - Unable to extract accounts.");
        EXPECT_TRUE(ops.Extracts().empty());
    }
    // From here on the look-ups succeed, so the blocks below fail for the cause they set up and
    // not for missing tables.
    FillProductDb();
    {
        test::RecordingBatchOps ops;
        // A nonzero result counts as failure. The number itself shows up neither in the log nor in
        // the answer.
        ops.SetExtractResult(3);
        const std::size_t from = LogSize();
        EXPECT_EQ(Extract("3", {"A1"}), (DlLines{kDl101, kDl201}));
        EXPECT_EQ(LogFrom(from),
                  (DlLines{"Unable to extract data into file :  " + zip, "Error - Unable to extract accounts."}));
    }
    {
        // the extract library is missing from this server
        const std::size_t from = LogSize();
        // No RecordingBatchOps is alive in this block, so the service meets the state of a server
        // without the extract library. That adds a log line of its own ahead of the two that a
        // failed extract leaves.
        EXPECT_EQ(Extract("3", {"A1"}), (DlLines{kDl101, kDl201}));
        EXPECT_EQ(LogFrom(from), (DlLines{"Error - Account extraction is not available in this version of the server.",
                                          "Unable to extract data into file :  " + zip,
                                          "Error - Unable to extract accounts."}));
    }
    {
        // the account archive folder cannot be made
        const std::string folder = GetAcctArchivedPath();
        // The folder is replaced by a plain file of the same name; substr cuts the trailing
        // separator to get that name. A folder that was merely missing could be created again and
        // would not fail.
        fs::remove_all(folder);
        std::ofstream(folder.substr(0, folder.size() - 1)) << "in the way";
        test::RecordingBatchOps ops;
        const std::size_t from = LogSize();
        EXPECT_EQ(Extract("3", {"A1"}), (DlLines{kDl101, kDl201}));
        EXPECT_EQ(LogFrom(from),
                  (DlLines{"Unable to create Extract Folder : " + folder, "Error - Unable to extract accounts."}));
        EXPECT_TRUE(ops.Extracts().empty());
    }
}

TEST_F(DlExtractJobTest, AProductDatabaseThatCannotBeOpenedFailsTheJob) {
    TServerSettings settings;
    settings.InitSettings();
    ASSERT_TRUE(settings.LoadSettings());
    const std::string file = settings.GetConnectionParams(kQuorvelDBName).Path;
    // The -wal and -shm files are SQLite's side files and go with the database. Removing a file
    // that does not exist is no error for fs::remove, so it does not matter which of them are
    // there.
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(file + suffix);
    test::RecordingBatchOps ops;
    const std::size_t from = LogSize();
    EXPECT_EQ(Extract("3", {"A1"}), (DlLines{kDl101, kDl201}));
    EXPECT_EQ(LogFrom(from), (DlLines{"Could not connect to Quorvel/net Database.", "Error - Unable to extract accounts."}));
    EXPECT_TRUE(ops.Extracts().empty());
}

// The last line sent is the real end mark less its final digit, so a check by prefix or a shorter
// comparison would be caught. The client gets no answer at all, not even the acknowledgement.
TEST_F(DlExtractJobTest, BadEndOfDataIsLoggedAndNothingIsExtracted) {
    test::RecordingBatchOps ops;
    const std::size_t from = LogSize();
    EXPECT_EQ(Job({"24", "3", "ann", "0", "A1", "Orvandel_Status_10"}), DlLines{});
    EXPECT_EQ(LogFrom(from), DlLines{"Error - End of Data message not received for Extract Accounts job. Cannot continue."});
    EXPECT_TRUE(ops.Extracts().empty());
}

// ---- the extract's look-ups on both engines

class DlExtractListsTest : public testdb::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        // A skip or fatal failure inside the base SetUp returns from that function alone. Without
        // this test the code below would go on to use a database that may not be open.
        if (IsSkipped() || HasFatalFailure()) return;
        DlCreateExtractTables(db, GetParam());
        DlAddExtractRows(db);
    }
};

// Calls AccountExtractLists directly, without service or sockets, so the same expectations run
// against SQLite and PostgreSQL.
TEST_P(DlExtractListsTest, LooksUpAccountsAndRepIdsWithTheItemsBound) {
    // More items than one statement binds, with a repeat and a case variant of a match far apart.
    DlLines many{"A1"};
    // The F values match no row. They only push the real matches at both ends of the list far
    // enough apart to be bound in different statements.
    for (int i = 0; i < 1200; ++i) many.push_back("F" + std::to_string(i));
    many.push_back("A1");
    many.push_back("a1");
    DlLines manyTaxIds{"T1"};
    for (int i = 0; i < 1200; ++i) manyTaxIds.push_back("F" + std::to_string(i));
    manyTaxIds.push_back("t1");
    struct Case {
        int type;
        DlLines items;
        DlLines accounts;  // sorted
        DlLines repIds;    // sorted
    };
    // Type 3 hands back its items even if no row matches, as with "none", which then adds no rep.
    // Type 1 lists accounts that exist, and the repeated T1 does not list A1 and A2 twice. Types 0
    // and 2 give empty lists. The injected text matches nothing as a bound value.
    const Case cases[] = {
        {3, {"A1", "A2", "A3"}, {"A1", "A2", "A3"}, {"R1", "R1"}},
        {3, {"O'Neil", "NoTax", "none"}, {"NoTax", "O'Neil", "none"}, {"R4"}},
        {3, {"x') or ('1'='1"}, {"x') or ('1'='1"}, {}},
        {3, {}, {}, {}},
        {1, {"T1", "T2", "T1"}, {"A1", "A2", "A3"}, {"R1", "R1"}},
        {1, {"T'4", "T3"}, {"A%5", "A/6", "O'Neil"}, {"R3", "R4"}},
        {1, {"x') or ('1'='1"}, {}, {}},
        {0, {"A1"}, {}, {}},
        {2, {"T1"}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        StringList accounts, repIds;
        AccountExtractLists(db, c.type, c.items, accounts, repIds);
        // The expected accounts are sorted here as well, so a case need not be written in byte
        // order, where capitals come before small letters.
        EXPECT_EQ(DlSorted(accounts.ToVector()), DlSorted(c.accounts));
        EXPECT_EQ(DlSorted(repIds.ToVector()), c.repIds);
    }
    StringList accounts, repIds;
    AccountExtractLists(db, 3, many, accounts, repIds);
    // The account list is as long as the input, 1203 items, with repeats and fillers kept. The rep
    // ids are different: A1 is matched by the first statement and by the last, yet its client is
    // read once.
    EXPECT_EQ(accounts.Count(), static_cast<int>(many.size()));
    EXPECT_EQ(repIds.ToVector(), DlLines{"R1"});
    // Cleared so that the checks below see the result of the next call alone.
    accounts.Clear();
    repIds.Clear();
    AccountExtractLists(db, 1, manyTaxIds, accounts, repIds);
    // T1 and t1 sit at opposite ends of the list and match the same rows. A1 and A2 must still
    // come out once each, although removing exact repeats from the input would not join the two
    // spellings.
    EXPECT_EQ(DlSorted(accounts.ToVector()), (DlLines{"A1", "A2"}));
    EXPECT_EQ(repIds.ToVector(), DlLines{"R1"});
}

// Two values that the column takes as equal, bound in different statements of a long list, still
// read their row once: the engine's comparison decides, whatever it folds. A PostgreSQL cluster
// with a Unicode locale folds accented capitals in its case-blind text; a case-blind Unicode
// collation on the column stands in for it here.
TEST_P(DlExtractListsTest, ARowMatchedFromTwoStatementsOfALongListIsReadOnce) {
    if (GetParam() == DbBackend::PostgreSQL) {
        // The collation has to be nondeterministic, or PostgreSQL would treat strings with
        // different bytes as different. Level 2 ignores case but keeps accents, so É equals é but
        // not e.
        db.Execute(
            "CREATE COLLATION dl_case_blind (provider = icu, locale = 'und-u-ks-level2', deterministic = false)");
        db.Execute("ALTER TABLE Account_Details ALTER COLUMN ADT_TaxIdentifier TYPE text COLLATE dl_case_blind");
    }
    Params p;
    p.Add("A").SetAsString("Acc-\xC3\xA9");
    // The literal is split because a hex escape takes in as many hex digits as follow; written as
    // one, the 1 would become part of the escape.
    p.Add("T").SetAsString("\xC3\xA9" "1");  // "é1"
    db.Execute("Insert into Account_Details (ADT_ClientAccountNumber, ADT_TaxIdentifier) values (:A, :T)", p);
    DlLines items{"\xC3\x89" "1"};  // "É1", then more values than one statement binds
    // 600 fillers keep the capital form at the start and the small form at the end in separate
    // statements. None of them equals the stored tax id, because each has a dash and a number
    // added.
    for (int i = 0; i < 600; ++i) items.push_back("\xC3\x89" "1-" + std::to_string(i));
    items.push_back("\xC3\xA9" "1");
    StringList accounts, repIds;
    AccountExtractLists(db, 1, items, accounts, repIds);
    // One entry is expected even where both spellings match the row. Comparing the items byte by
    // byte would not be enough, as the two forms differ in their bytes.
    EXPECT_EQ(accounts.ToVector(), DlLines{"Acc-\xC3\xA9"});
}

QV_BOTH_BACKENDS(DlExtractListsTest);

// ---- job 3 and the manual downloads

class DlDownloadJobTest : public DlJobTest {
protected:
    void SetDL(const std::string& key, const std::string& value) { inst_.SetAutoTask("AutoDownLoad", key, value); }
    // Marks a service as activated in the user scripts folder's configuration file. Being named
    // under a kind in the AutoDownLoad section is a separate condition, and a service needs both
    // to be used.
    static void Activate(const std::string& service) {
        IniFile(GetQVUserScriptsPath() + kDLConfigFileName).WriteString(service, "Activated", "1");
    }
    static void UserSvcFile(const std::string& service) {
        // What counts is that the file exists: it makes the service's path point to the user
        // scripts folder instead of the program's.
        std::ofstream(GetQVUserScriptsPath() + service + ".Svc") << "[Service]\n";
    }
    static void ClearScripts() {
        // Removes the activations and .Svc files of the case before, which would otherwise
        // activate services or change paths in the next one. A configuration file that does not
        // exist yet is no error here.
        fs::remove(GetQVUserScriptsPath() + kDLConfigFileName);
        for (const auto& e : fs::directory_iterator(GetQVUserScriptsPath()))
            if (e.path().extension() == ".Svc") fs::remove(e.path());
    }
    DlLines Download(const std::string& kinds, const std::string& symbols = "IBM") {
        // The dates are day numbers, and with the user-dates flag False they are only there to
        // fill their lines.
        return Job({"3", kinds, "False", symbols, "45000", "45001", kDlEOD});
    }

    // Constructed before SetUp runs, so the fake is in place by the time the service starts.
    test::ScopedFakeDataService data_service_;
};

// Checks how the requested kinds, the enabled kinds, the service named for each kind and the
// activations combine into the list given to the download driver, and which log lines explain a
// service left out.
TEST_F(DlDownloadJobTest, PairsTheRequestedKindsWithTheActivatedServices) {
    struct Service {
        std::string Name;
        bool UserFile;  // its .Svc file is in the user scripts folder, else the program's
        DownloadDataTypeSet Kinds;
    };
    struct Case {
        const char* name;
        std::string kinds;
        std::string enabled, current, historic, distributions;
        DlLines activated;
        DlLines userFiles;
        DlLines log;
        bool called;
        std::vector<Service> services;
        DownloadDataTypeSet passed;
    };
    const std::string finished = " Finished Manual Downloads job.";
    const std::string noneActivated =
        "Could not start Manual downloads. Download services were selected but none were activated.Please first "
        "activate download services.";
    // Builds the log line expected for one service and one kind. A service left out is reported
    // once per kind it was tried for.
    const auto notActivated = [](const std::string& service, const std::string& type) {
        return "Download service not activated : '" + service + "'. This service will not be processed. Download Type : '" +
               type + "'";
    };
    const std::string initializing = "Initializing Manual download job request...ADLTypes = ";
    // Kinds are sent as bits: 1 current, 2 historic, 4 distributions, 16 relevant information, 32
    // symbol look-up. So 33 asks for current and look-up, and 6 for historic and distributions. A
    // current service is also tried for look-ups, which is why SvcOff is reported twice although 3
    // does not ask for them. The driver still runs when the sole service has an invalid name, with
    // an empty service list, but not when no service is paired with a kind.
    const Case cases[] = {
        {"current", "1", "Current", "SvcA", "", "", {"SvcA"}, {"SvcA"},
         {initializing + "dl_Current", finished}, true, {{"SvcA", true, {dl_Current}}}, {dl_Current}},
        {"current and look-up", "33", "Current", "SvcA", "", "", {"SvcA"}, {},
         {initializing + "dl_SymbolLookUp,dl_Current", finished}, true,
         {{"SvcA", false, {dl_Current, dl_SymbolLookUp}}}, {dl_Current, dl_SymbolLookUp}},
        // relevant information takes the distributions and historic services, and only them
        {"relevant information", "16", "Current,Historic,Distributions", "SvcC", "SvcH", "SvcD",
         {"SvcC", "SvcH", "SvcD"}, {"SvcD"}, {initializing + "dl_RelevantInfo", finished}, true,
         {{"SvcD", true, {dl_RelevantInfo, dl_Distributions}},
          {"SvcH", false, {dl_RelevantInfo, dl_Distributions, dl_Historic}}},
         {dl_RelevantInfo, dl_Distributions, dl_Historic}},
        {"one service for two kinds", "6", "Historic, Distributions", "", "SvcA", "SvcA", {"SvcA"}, {},
         {initializing + "dl_Historic,dl_Distributions", finished}, true,
         {{"SvcA", false, {dl_Distributions, dl_Historic}}}, {dl_Distributions, dl_Historic}},
        {"a service not activated", "3", "Current,Historic", "SvcOff", "SvcA", "", {"SvcA"}, {},
         {initializing + "dl_Current,dl_Historic", notActivated("SvcOff", "Current"),
          notActivated("SvcOff", "SymbolLookUp"), finished},
         true, {{"SvcA", false, {dl_Current, dl_Historic}}}, {dl_Current, dl_Historic}},
        {"a service name that is a path", "1", "Current", "../SvcA", "", "", {"../SvcA"}, {},
         {initializing + "dl_Current",
          "Download service name is not valid : '../SvcA'. This service will not be processed. Download Type : 'Current'",
          "Download service name is not valid : '../SvcA'. This service will not be processed. Download Type : "
          "'SymbolLookUp'",
          finished},
         true, {}, {dl_Current}},
        {"no service for the kinds", "1", "Historic", "SvcA", "SvcA", "", {"SvcA"}, {},
         {initializing + "dl_Current", noneActivated}, false, {}, {}},
        {"nothing enabled", "1", "", "SvcA", "", "", {"SvcA"}, {},
         {initializing + "dl_Current",
          "Could not start Manual downloads. No download service selected. Please first select download services."},
         false, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearScripts();
        // All four keys are written each time, empty ones too, so no value of an earlier case
        // remains.
        SetDL("EnabledDownloads", c.enabled);
        SetDL("Current", c.current);
        SetDL("Historic", c.historic);
        SetDL("Distributions", c.distributions);
        for (const auto& s : c.activated) Activate(s);
        for (const auto& s : c.userFiles) UserSvcFile(s);
        test::RecordingDownloadDriver driver;
        const std::size_t from = LogSize();
        // The answer is the same whether or not a download starts, so the log and the driver's
        // record carry the result.
        EXPECT_EQ(Download(c.kinds), DlLines{kDl101});
        EXPECT_EQ(LogFrom(from), c.log);
        const auto calls = driver.Calls();
        ASSERT_EQ(calls.size(), c.called ? 1u : 0u);
        // Nothing reached the driver, so there is no call to look into; going on would index an
        // empty list.
        if (!c.called) continue;
        EXPECT_TRUE(calls[0].Manual);
        EXPECT_EQ(calls[0].Kinds, c.passed);
        ASSERT_EQ(calls[0].Services.size(), c.services.size());
        // Compared by position, so the order of the services is checked too: for relevant
        // information the distributions service comes before the historic one.
        for (std::size_t i = 0; i < c.services.size(); ++i) {
            const auto& want = c.services[i];
            EXPECT_EQ(calls[0].Services[i].Name, want.Name);
            EXPECT_EQ(calls[0].Services[i].Path,
                      (want.UserFile ? GetQVUserScriptsPath() : GetQVScriptsPath(0)) + want.Name + ".Svc");
            EXPECT_EQ(calls[0].Services[i].Kinds, want.Kinds) << want.Name;
        }
    }
}

TEST_F(DlDownloadJobTest, ReadsItsLinesIntoTheDownload) {
    SetDL("EnabledDownloads", "Current");
    SetDL("Current", "SvcA");
    Activate("SvcA");
    // Midnight, though the fixture's clock stands at 10:00: a date that falls back to today
    // arrives without its time of day.
    const TDateTime today = EncodeDateTime(2025, 6, 3, 0, 0, 0, 0);
    struct Case {
        DlLines lines;
        DownloadDataTypeSet kinds;
        bool useUserDates;
        DlLines symbols;
        TDateTime start, end;
    };
    // 37 is 32 + 4 + 1: look-up, distributions and current. 45010.75 loses its time of day and
    // becomes 45010. In the second case "maybe" reads as false, the blank line gives no symbols,
    // "none" is no date and becomes today, and -5 becomes 0. 257 is 256 + 1, and bit 8 lies beyond
    // the eight kinds, which leaves current.
    const Case cases[] = {
        {{"37", "True", "IBM,\"A B\",MSFT", "45000", "45010.75"}, {dl_Current, dl_Distributions, dl_SymbolLookUp},
         true, {"IBM", "A B", "MSFT"}, 45000.0, 45010.0},
        {{"1", "maybe", "", "none", "-5"}, {dl_Current}, false, {}, today, 0.0},
        {{"257", "1", "*", "45000", "45000"}, {dl_Current}, true, {"*"}, 45000.0, 45000.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines[0] + " " + c.lines[1]);
        test::RecordingDownloadDriver driver;
        DlLines job{"3"};
        job.insert(job.end(), c.lines.begin(), c.lines.end());
        job.push_back(kDlEOD);
        EXPECT_EQ(Job(job), DlLines{kDl101});
        const auto calls = driver.Calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].Kinds, c.kinds);
        EXPECT_EQ(calls[0].UseUserDates, c.useUserDates);
        EXPECT_EQ(calls[0].Symbols, c.symbols);
        EXPECT_DOUBLE_EQ(calls[0].Date, c.start);
        EXPECT_DOUBLE_EQ(calls[0].EndDate, c.end);
    }
}

// Three ways for the job to stop before the driver is called. A bad end mark leaves the client
// without an answer; the two later stops happen after the acknowledgement, so the client still
// gets 101.
TEST_F(DlDownloadJobTest, StopsWithoutTheAutoTaskFileOrACallbackAndAtABadEndOfData) {
    SetDL("EnabledDownloads", "Current");
    SetDL("Current", "SvcA");
    Activate("SvcA");
    test::RecordingDownloadDriver driver;
    std::size_t from = LogSize();
    // The end mark has one digit too many here, so a check that only looks at the start of the
    // line would wrongly accept it.
    EXPECT_EQ(Job({"3", "1", "False", "IBM", "0", "0", "Orvandel_Status_1000"}), DlLines{});
    EXPECT_EQ(LogFrom(from), DlLines{"Error - End of Data message not received for Manual Download job. Cannot continue."});

    // Takes the place of the fixture's fake with a data service whose callback refuses to start,
    // while the services stay selected and activated, so the callback is the only thing that stops
    // the download.
    SetDataServiceFactory([](TObject* request, TCallBackTerminateFuncType terminated, TCallBackFuncType log) {
        struct Failing : TDataServiceBase {
            using TDataServiceBase::TDataServiceBase;
            bool InitializeCallBack() override { return false; }
        };
        return std::unique_ptr<TDataServiceBase>(std::make_unique<Failing>(request, std::move(terminated), std::move(log)));
    });
    from = LogSize();
    EXPECT_EQ(Download("1"), DlLines{kDl101});
    EXPECT_EQ(LogFrom(from), (DlLines{"Initializing Manual download job request...ADLTypes = dl_Current",
                                      "Unable to initialize Quorvel/net Callback Service. Manual download not started."}));

    const std::string autoTasks = inst_.ScriptsDir() + "AutoTask.Ini";
    // The failing factory is still set, yet the log names the missing file and not the callback.
    // The file is therefore looked for before the callback is started.
    fs::remove(autoTasks);
    from = LogSize();
    EXPECT_EQ(Download("1"), DlLines{kDl101});
    EXPECT_EQ(LogFrom(from), (DlLines{"Initializing Manual download job request...ADLTypes = dl_Current",
                                      "Error - Could Not Find Auto Tasks Configuration File : " + autoTasks}));
    // One driver covers all three stops, so this shows that none of them reached a download.
    EXPECT_TRUE(driver.Calls().empty());
}

// ---- job 10

class DlSymbolLookUpJobTest : public DlJobTest {
protected:
    void SetUp() override {
        // The base SetUp comes first: it starts the service, and the settings below are then
        // written to the installation that service uses.
        DlJobTest::SetUp();
        // The current-price service would serve a download; a symbol look-up alone forms no pair for it.
        inst_.SetAutoTask("AutoDownLoad", "EnabledDownloads", "Current");
        inst_.SetAutoTask("AutoDownLoad", "Current", "SvcA");
        IniFile(GetQVUserScriptsPath() + kDLConfigFileName).WriteString("SvcA", "Activated", "1");
    }
    test::ScopedFakeDataService data_service_;
    test::RecordingDownloadDriver driver_;
};

TEST_F(DlSymbolLookUpJobTest, AddsMissingSecuritiesAndDownloadsNothing) {
    // The script is declared before the fake that refers to it, so it is destroyed after it and
    // its record can be read up to the end of the test.
    test::FakeCalcRecsScript script;
    test::ScopedFakeCalcRecs fake(script);
    const std::size_t from = LogSize();
    EXPECT_EQ(Job({"10", "IBM,\"A B\"", "False", kDlEOD}), DlLines{kDl101});
    // One engine serves the whole job: it is initialized first and then given the symbols, with
    // the quoted "A B" kept as one symbol.
    EXPECT_EQ(script.Made(), 1);
    const auto calls = script.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].Name, "InitializeCalcRecs");
    EXPECT_EQ(calls[1].Name, "CheckForAndAddMissingSymbolAndOrDescrip");
    EXPECT_EQ(calls[1].First, (DlLines{"IBM", "A B"}));
    // The job passes no user, connection or log target, but it does pass the two callbacks,
    // through which the engine can log and learn that the service is stopping.
    EXPECT_EQ(calls[1].Args.LogInUser, "");
    EXPECT_EQ(calls[1].Args.DBConnection, nullptr);
    EXPECT_EQ(calls[1].Args.LogTarget, nullptr);
    EXPECT_TRUE(calls[1].Args.Terminated && calls[1].Args.Log);
    EXPECT_TRUE(driver_.Calls().empty());
    // The download request that follows the look-up finds no pair and logs that line. It does not
    // throw, so the job goes on to report success.
    EXPECT_EQ(LogFrom(from),
              (DlLines{"Could not start Manual downloads. Download services were selected but none were "
                       "activated.Please first activate download services.",
                       "Successfully finished executing Symbol LookUp job for SymbolList : IBM,\"A B\""}));
}

TEST_F(DlSymbolLookUpJobTest, BlankSymbolsEndTheJobBeforeAnythingElseIsRead) {
    test::FakeCalcRecsScript script;
    test::ScopedFakeCalcRecs fake(script);
    std::size_t from = LogSize();
    // The server closes at once: it waits for no further line.
    EXPECT_EQ(Job({"10", " \t "}), DlLines{});
    EXPECT_EQ(LogFrom(from), DlLines{"Error - Blank symbol received for Symbol LookUp job. Cannot continue."});
    from = LogSize();
    // A valid status line that is not the end mark is refused like any other text.
    EXPECT_EQ(Job({"10", "IBM", "True", "Orvandel_Status_101"}), DlLines{});
    EXPECT_EQ(LogFrom(from), DlLines{"Error - End of Data message not received for Symbol LookUp job. Cannot continue."});
    // The count covers both jobs above: neither got as far as creating the engine.
    EXPECT_EQ(script.Made(), 0);
}

TEST_F(DlSymbolLookUpJobTest, AFailureOfTheLookUpIsLogged) {
    const std::string failed = "Unable to execute Symbol LookUp job. Error due to Exception : ";
    {
        // the valuation engine is missing from this server
        const std::size_t from = LogSize();
        // No ScopedFakeCalcRecs is alive here, so creating the engine fails as on a server without
        // it. The job is acknowledged before that, which is why the client still sees 101.
        EXPECT_EQ(Job({"10", "IBM", "True", kDlEOD}), DlLines{kDl101});
        EXPECT_EQ(LogFrom(from),
                  DlLines{failed + "Security data look-up is not available in this version of the server."});
    }
    {
        test::FakeCalcRecsScript script;
        // Lets InitializeCalcRecs pass and throws at the second call, so the failure comes from
        // the look-up itself and takes the job's general handler, which logs it and throws it on.
        script.During = [](const std::string& name) {
            if (name == "CheckForAndAddMissingSymbolAndOrDescrip") throw Exception("The securities cannot be read.");
        };
        test::ScopedFakeCalcRecs fake(script);
        const std::size_t from = LogSize();
        EXPECT_EQ(Job({"10", "IBM", "True", kDlEOD}), DlLines{kDl101});
        // Exactly one line is expected: passing the exception on adds no second line to the job
        // log, and the success line is not written.
        EXPECT_EQ(LogFrom(from), DlLines{failed + "The securities cannot be read."});
    }
    EXPECT_TRUE(driver_.Calls().empty());
}

}  // namespace
}  // namespace qv
