// Account transfers on both engines with the real facade, record classes, valuation engine and
// extract: deliveries and receipts of the positions, the shared-out history and what the source keeps,
// the percentage rules, cash, sub-account splits and ids, step-up, the runs that stop early, and the
// defaults and published texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "batch/fsv_BchXfer.h"
#include "batch/testsupport/BatchTestDb.h"
#include "engine/testsupport/ColValues.h"
#include "finops/testsupport/FinOpsTestDb.h"
#include "foundation/QVPaths.h"
#include "foundation/TServerSettings.h"
#include "platform/db/MemDataSet.h"
#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "platform/rtl/StringList.h"
#include "platform/zip/ZipArchive.h"
#include "schema/ServerDBAccess.h"
#include "schema/TableScripts.h"
#include "schema/fs_TabDefs.h"
#include "service/testsupport/ServiceTestSupport.h"

namespace qv::bchxfer_test {
namespace {

namespace fs = std::filesystem;
using Texts = std::vector<std::string>;
// Record type numbers, as Insert, RecTypeTableName and RecTypeFieldPrefix take them. Rows read
// through kPTR have PTR_ columns, those read through kATB have ATB_ columns.
constexpr int kATB = 4, kPTR = 12, kPVL = 13, kPPO = 14;
// The expected texts and WHERE clauses below spell these days out as literals (04/28/2024 is
// kBuyDay - 3, 05/11/2024 is kXferDay + 1), so moving either constant means changing those too.
const TDateTime kBuyDay = EncodeDate(2024, 5, 1);
const TDateTime kXferDay = EncodeDate(2024, 5, 10);

// Each stored row of the record type as one text of the columns (or expressions), in the order the
// rows were written.
Texts RowTexts(Connection& db, int rectype, const Texts& columns, const std::string& where = "") {
    // Builds one SELECT over the record type's own table and sorts by its sequence column. The
    // order of the result is therefore part of what a test checks: a receipt written before its
    // delivery would fail the comparison.
    Query q(&db);
    std::string sql = "SELECT ";
    for (std::size_t i = 0; i < columns.size(); ++i) sql += (i ? ", " : "") + columns[i];
    const std::string prefix(RecTypeFieldPrefix(rectype));
    sql += " FROM " + std::string(RecTypeTableName(rectype)) + (where.empty() ? "" : " WHERE " + where) +
           " ORDER BY " + prefix + "Sequence";
    q.SetSQL(sql);
    q.Open();
    Texts out;
    for (q.First(); !q.Eof(); q.Next()) {
        std::string row;
        // NULL is spelled out so that a missing value differs from 0 or an empty text: cash rows
        // have a NULL quantity, a dividend row has 0.
        for (std::size_t i = 0; i < columns.size(); ++i)
            row += (i ? " " : "") + (q.Fields(static_cast<int>(i)).IsNull() ? std::string("NULL")
                                                                           : q.Fields(static_cast<int>(i)).AsString());
        out.push_back(row);
    }
    return out;
}

// Client C-1 with the source 1001 and the destinations 2001 to 2003; the dollar stocks IBM and MSFT
// priced every day. The test database is the installation's product database, so the transfer's
// extract reads what the test wrote.
class XferDb : public test::BatchEngineDb {
protected:
    // Builds on the base fixture's database, then moves to the product database before any row is
    // inserted; rows written earlier would stay behind in the database that was left.
    void SetUp() override {
        BatchEngineDb::SetUp();
        // A skip or a fatal failure inside a called function returns from that function alone, so
        // it has to be asked about here, and again after UseProductDatabase.
        if (IsSkipped() || HasFatalFailure()) return;
        UseProductDatabase();
        if (IsSkipped() || HasFatalFailure()) return;
        Insert(1, {{"CDT_TaxIdentifier", "C-1"}});
        for (const char* a : {"1001", "2001", "2002", "2003"}) Insert(3, test::AccountRow(a));
        for (const char* s : {"IBM", "MSFT"}) Insert(19, test::PricedSecurityRow(s));
        // The closes differ from the prices most tests buy at, which keeps value and cost apart in
        // the expected rows: 50 IBM bought at 10 cost 500 but are delivered at 50 * 12 = 600.
        DailyCloses("IBM", kBuyDay - 5, kXferDay + 20, 12);
        DailyCloses("MSFT", kBuyDay - 5, kXferDay + 20, 20);
    }

    // Reopens db on the database the server settings name for the product. On PostgreSQL that
    // database is created first and the settings reloaded, because GetConnectionParams further
    // down answers from them.
    void UseProductDatabase() {
        if (GetParam() == DbBackend::PostgreSQL) {
            std::string why;
            if (!product_.Create(why)) QV_WITHOUT_POSTGRES(why);
            Registry reg(KEY_ALL_ACCESS);
            reg.SetRootKey(HKEY_LOCAL_MACHINE);
            ASSERT_TRUE(reg.OpenKey(std::string(kLicenseKeyPath), true));
            // Has to be in the registry before LoadSettings runs, or the loaded settings would not
            // reflect it.
            reg.WriteInteger("DBAuthType", static_cast<int>(tMSSQLAuthType::auSQL));
            TheServerSettings().LoadSettings();
            Query q(&db);
            // The schema's name is asked for and the schema dropped while db is still connected to
            // the first database; after db.Open below the connection points elsewhere.
            q.SetSQL("SELECT current_schema()");
            q.Open();
            const std::string schema = q.Fields(0).AsString();
            q.Close();
            db.Execute("DROP SCHEMA " + schema + " CASCADE");
        }
        ConnectionParams p = TheServerSettings().GetConnectionParams(kQuorvelDBName);
        p.CreateIfMissing = true;
        // SQLite creates a missing database file but not the folders above it.
        if (p.Backend == DbBackend::SQLite) fs::create_directories(fs::path(p.Path).parent_path());
        db.Open(p);
        CreateMissingTables(db);
    }

    // Stores one transaction row and computes nothing from it; the tests call Recompute after
    // their trades and before Value. Purchases have a negative amount, so the price is the
    // absolute quotient: 100 shares for -1000 give 10. A quantity of 0, as for cash and dividends,
    // gives price 0 instead of a division by zero.
    void Trade(const char* acct, TDateTime day, const char* tac, const char* symbol, double qty, double amount,
               const std::vector<test::ColValue>& more = {}) {
        Insert(kPTR, test::TradeRow(acct, day, tac, symbol, qty, amount,
                                    test::With({{"PTR_LocalAmt", Currency::FromDouble(amount)},
                                                {"PTR_TradePrc", qty != 0 ? std::abs(amount / qty) : 0.0},
                                                {"PTR_XRate", 1.0},
                                                {"PTR_Perturbed", true}},
                                               more)));
    }
    void Recompute(const char* acct) {
        Ops().PFXcalcs()->UpdatePFforPerturbedPTRrecs(acct, true, TDnloadType::DontDnload, true, -1);
    }
    // Values the account on each day (the transfer needs its positions on the transfer date).
    void Value(const char* acct, const std::vector<TDateTime>& days) {
        // The engine takes its dates as texts of whole day numbers, so kXferDay goes in as "45422"
        // and a time of day would be cut off.
        StringList accts, dates;
        accts.Add(acct);
        for (const TDateTime d : days) dates.Add(std::to_string(static_cast<int>(d)));
        Ops().PFXcalcs()->AddOrRecalcPVLrecsForDates(accts, dates, false, TDnloadType::DontDnload, true, false, false,
                                                     TRecomputeTaxes::tc_NoTaxCalc, false, 0,
                                                     TMultiValDates::mvd_SingleDate, false);
    }
    // Gives a fresh operation with three destinations named, whatever their percentages: one left
    // at 0 takes no part, so Op(50) writes rows for 2001 alone. A run can change the operation's
    // own members, such as XferTransHist, which is a reason to build a new one for each run.
    std::unique_ptr<TBatchAcctTransfers> Op(double a, double b = 0, double c = 0) {
        auto op = std::make_unique<TBatchAcctTransfers>(Args());
        op->XferDate = kXferDay;
        op->FXferSourceAcct = "1001";
        op->FDestAccountA = "2001";
        op->FDestAccountB = "2002";
        op->FDestAccountC = "2003";
        op->PercentA = a;
        op->PercentB = b;
        op->PercentC = c;
        return op;
    }
    // The account list stays empty because the operation names its accounts itself. The lines are
    // cleared first so that Said, lines.front() and lines.back() speak of this run and not of one
    // before it.
    void Run(TBatchAcctTransfers& op) {
        StringList list;
        lines.clear();
        op.ExecuteBatchOperations(list);
    }
    // Asks the facade for the position instead of reading rows, so a check through it also covers
    // the recomputation after the transfer.
    double Held(const char* acct, const char* symbol, TDateTime day) {
        return Ops().GetPortfolioPosition(acct, day, symbol, "", "", "", "");
    }
    Texts Rows(const std::string& where) {
        return RowTexts(db, kPTR,
                        {"PTR_ClientAccountNumber", "PTR_Date", "PTR_TAC", "PTR_Symbol", "PTR_AcctID", "PTR_Quantity",
                         "PTR_Amount", "PTR_AuxBase", "PTR_Description"},
                        where);
    }

    // Created on PostgreSQL alone. As a member it lasts for the whole test, during which db is
    // connected to it.
    test::PostgresProductDatabase product_;
};


// ---- deliveries and the history

// 1001 bought 100 IBM for 1000 and holds 500 cash, valued on kXferDay; later it earns a dividend and
// buys MSFT.
class XferHoldingDb : public XferDb {
protected:
    void SetUp() override {
        XferDb::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // The deposit pays for the purchase: 1500 - 1000 leaves the 500 in cash that the transfers
        // share out.
        Trade("1001", kBuyDay, "DPF", "(CASH)", 0, 1500);
        Trade("1001", kBuyDay, "BUY", "IBM", 100, -1000);
        // This row and the next are dated after the transfer, so they stay out of the delivered
        // positions and move only as history.
        Trade("1001", kXferDay + 3, "DV+", "IBM", 0, 50);
        Trade("1001", kXferDay + 5, "BUY", "MSFT", 10, -200);
        Recompute("1001");
        Value("1001", {kXferDay});
        // Taken last, when the fixture's four trades are stored, so that a higher sequence number
        // marks a row as written by a run.
        fixture_ = MaxSeq();
    }
    std::string MaxSeq() {
        Query q(&db);
        q.SetSQL("SELECT MAX(PTR_Sequence) FROM " + std::string(RecTypeTableName(kPTR)));
        q.Open();
        return q.Fields(0).AsString();
    }
    // Account, code, symbol, sub-account id, quantity, amount and cost basis of the rows the run wrote.
    Texts Written() {
        // Shows new rows only. History the source keeps is scaled in its old rows, below the
        // limit, and needs a query of its own.
        return RowTexts(db, kPTR,
                        {"PTR_ClientAccountNumber", "PTR_TAC", "PTR_Symbol", "PTR_AcctID", "PTR_Quantity",
                         "PTR_Amount", "PTR_AuxBase"},
                        "PTR_Sequence > " + fixture_);
    }
    // Kept as text because it goes straight into the WHERE clauses.
    std::string fixture_;
};

// Runs one transfer per case on the same holdings and compares every row written, in order, so
// amounts, signs, cost basis and booking sequence are checked together.
TEST_P(XferHoldingDb, DeliveriesShareEachPositionOut) {
    using Set = std::function<void(TBatchAcctTransfers&)>;
    struct Case {
        const char* what;
        Set set;
        Texts written;
    };
    // Each destination's deliveries are booked before its receipts; a delivery's cost carries its sign.
    const Texts half = {"1001 WDF (CASH) 1001 NULL -250 -250", "1001 DLV IBM 1001 -50 -600 -500",
                        "2001 DPF (CASH) 1001 NULL 250 250", "2001 RCV IBM 1001 50 600 500"};
    // The position is 100 IBM that cost 10 each and close at 12, plus 500 in cash. Half of it is
    // 50 shares worth 600 that cost 500, and 250 in cash.
    const Case cases[] = {
        {"half to A", [](TBatchAcctTransfers& op) { op.PercentA = 50; }, half},
        {"60/40",
         [](TBatchAcctTransfers& op) {
             // B's 40 percent is taken of the position on the transfer date, not of what A left:
             // 40 shares, not 40 percent of the remaining 60.
             op.PercentA = 60;
             op.PercentB = 40;
         },
         {"1001 WDF (CASH) 1001 NULL -300 -300", "1001 DLV IBM 1001 -60 -720 -600", "2001 DPF (CASH) 1001 NULL 300 300",
          "2001 RCV IBM 1001 60 720 600", "1001 WDF (CASH) 1001 NULL -200 -200", "1001 DLV IBM 1001 -40 -480 -400",
          "2002 DPF (CASH) 1001 NULL 200 200", "2002 RCV IBM 1001 40 480 400"}},
        // 99.99 counts as 100: each third is cut to whole shares, and cash to cents.
        {"thirds",
         [](TBatchAcctTransfers& op) {
             // The percentages add up to 99.99 and each share is 33.33 / 99.99, exactly a third:
             // 500 / 3 is cut to 166.66, where 33.33 percent of 500 would be 166.65.
             op.PercentA = op.PercentB = op.PercentC = 33.33;
         },
         {"1001 WDF (CASH) 1001 NULL -166.66 -166.66", "1001 DLV IBM 1001 -33 -396 -330",
          "2001 DPF (CASH) 1001 NULL 166.66 166.66", "2001 RCV IBM 1001 33 396 330",
          "1001 WDF (CASH) 1001 NULL -166.66 -166.66", "1001 DLV IBM 1001 -33 -396 -330",
          "2002 DPF (CASH) 1001 NULL 166.66 166.66", "2002 RCV IBM 1001 33 396 330",
          "1001 WDF (CASH) 1001 NULL -166.66 -166.66", "1001 DLV IBM 1001 -33 -396 -330",
          "2003 DPF (CASH) 1001 NULL 166.66 166.66", "2003 RCV IBM 1001 33 396 330"}},
        {"step-up: the receipt costs what it is worth",
         [](TBatchAcctTransfers& op) {
             // With step-up, delivery and receipt alternate position by position. The receipt's
             // basis is the 600 the shares are worth, while the delivery shows the position's cost
             // share of 500 without a minus sign.
             op.PercentA = 50;
             op.StepUpCostBase = true;
         },
         {"1001 WDF (CASH) 1001 NULL -250 -250", "2001 DPF (CASH) 1001 NULL 250 250", "1001 DLV IBM 1001 -50 -600 500",
          "2001 RCV IBM 1001 50 600 600"}},
        // The job runs what the check would refuse.
        {"60/30 unchecked",
         [](TBatchAcctTransfers& op) {
             // A total of 90 is not stretched to 100: B gets 30 shares, not a third of the
             // position, and the source keeps 10 shares and 50 in cash.
             op.PercentA = 60;
             op.PercentB = 30;
         },
         {"1001 WDF (CASH) 1001 NULL -300 -300", "1001 DLV IBM 1001 -60 -720 -600", "2001 DPF (CASH) 1001 NULL 300 300",
          "2001 RCV IBM 1001 60 720 600", "1001 WDF (CASH) 1001 NULL -150 -150", "1001 DLV IBM 1001 -30 -360 -300",
          "2002 DPF (CASH) 1001 NULL 150 150", "2002 RCV IBM 1001 30 360 300"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case must start from the fixture's rows. Those of the case before are deleted
        // directly in the table, so the source is then recomputed without them.
        db.Execute("DELETE FROM " + std::string(RecTypeTableName(kPTR)) + " WHERE PTR_Sequence > " + fixture_);
        Recompute("1001");
        auto op = Op(0);
        c.set(*op);
        Run(*op);
        EXPECT_EQ(Written(), c.written) << ::testing::PrintToString(lines);
        EXPECT_TRUE(Said("Transfer Done"));
        EXPECT_EQ(lines.back(), "PercentDone 100%");
    }
}

// Checks both sides of a shared history row: the copy the destination gets and the reduced
// original.
TEST_P(XferHoldingDb, HistoryMovesTheDestinationsShareAndTheSourceKeepsTheRest) {
    auto op = Op(50);
    op->XferTransHist = true;
    Run(*op);
    EXPECT_EQ(Written(), (Texts{"1001 WDF (CASH) 1001 NULL -250 -250", "1001 DLV IBM 1001 -50 -600 -500",
                                "2001 DPF (CASH) 1001 NULL 250 250", "2001 RCV IBM 1001 50 600 500",
                                "2001 DV+ IBM NULL 0 25 NULL", "2001 BUY MSFT NULL 5 -100 NULL"}))
        << ::testing::PrintToString(lines);
    // The dividend of 50 and the purchase of 10 MSFT are halved in place. Both parts together must
    // give the original amounts again.
    EXPECT_EQ(RowTexts(db, kPTR, {"PTR_TAC", "PTR_Symbol", "PTR_Quantity", "PTR_Amount"},
                       "PTR_ClientAccountNumber = '1001' AND PTR_Date > '2024-05-10'"),
              (Texts{"DV+ IBM 0 25", "BUY MSFT 5 -100"}));
    EXPECT_TRUE(Said("Remaining % = 50"));
    // The days after the last trade show deliveries and history combined: IBM comes from the
    // delivered position, MSFT from the shared purchase.
    EXPECT_EQ(Held("1001", "IBM", kXferDay + 10), 50);
    EXPECT_EQ(Held("1001", "MSFT", kXferDay + 10), 5);
    EXPECT_EQ(Held("2001", "IBM", kXferDay + 10), 50);
    EXPECT_EQ(Held("2001", "MSFT", kXferDay + 10), 5);
}

// Above 100 the destinations share everything out and the source keeps nothing, not a negative
// share of its history.
TEST_P(XferHoldingDb, SixtySixtyLeavesTheSourceNoNegativeRows) {
    // The total is 120, so each destination takes 60 / 120, a half: 25 of the dividend and 5 MSFT.
    auto op = Op(60, 60);
    op->XferTransHist = true;
    Run(*op);
    EXPECT_TRUE(Said("Remaining % = 0"));
    // Rows of which nothing remains are gone from the source, not kept with zero amounts.
    EXPECT_EQ(RowTexts(db, kPTR, {"PTR_TAC"},
                       "PTR_ClientAccountNumber = '1001' AND PTR_Date > '2024-05-10'"),
              Texts{});
    EXPECT_EQ(RowTexts(db, kPTR, {"PTR_ClientAccountNumber", "PTR_TAC", "PTR_Quantity", "PTR_Amount"},
                       "PTR_Date > '2024-05-10'"),
              (Texts{"2001 DV+ 0 25", "2001 BUY 5 -100", "2002 DV+ 0 25", "2002 BUY 5 -100"}));
    EXPECT_EQ(Held("1001", "MSFT", kXferDay + 10), 0);
    EXPECT_EQ(Held("1001", "IBM", kXferDay + 10), 0);
}

// On that day the source holds nothing that could be delivered, so the original rows move under
// their own codes and no DLV or RCV row appears.
TEST_P(XferHoldingDb, ATransferDateBeforeTheFirstTransactionMovesTheWholeHistory) {
    auto op = Op(100);
    op->XferDate = kBuyDay - 1;
    Run(*op);
    EXPECT_TRUE(Said("All transactions will be moved to Destination accounts.."));
    // Op leaves this off; the run itself switches it on when the date lies before the first
    // transaction.
    EXPECT_TRUE(op->XferTransHist);
    EXPECT_EQ(RowTexts(db, kPTR, {"PTR_TAC", "PTR_Symbol", "PTR_Quantity", "PTR_Amount"},
                       "PTR_ClientAccountNumber = '2001'"),
              (Texts{"DPF (CASH) 0 1500", "BUY IBM 100 -1000", "DV+ IBM 0 50", "BUY MSFT 10 -200"}));
    EXPECT_EQ(RowTexts(db, kPTR, {"PTR_TAC"}, "PTR_ClientAccountNumber = '1001'"), Texts{});
    EXPECT_EQ(Held("2001", "IBM", kXferDay), 100);
}

// Each case meets a different check ahead of the first booking. Nothing is written, so the cases
// need no clean-up between them.
TEST_P(XferHoldingDb, RunsThatStopBeforeAnyRow) {
    struct Case {
        const char* what;
        std::function<void(TBatchAcctTransfers&)> set;
        const char* said;
    };
    // 2003 is an existing account without trades, the fixture valued 1001 on kXferDay but not the
    // day after, and Op(50) gives B and C no percentage, so clearing A's leaves none at all.
    const Case cases[] = {
        {"no transactions", [](TBatchAcctTransfers& op) { op.FXferSourceAcct = "2003"; },
         "2003 not found or contains no transactions. Exiting.."},
        {"no valuation", [](TBatchAcctTransfers& op) { op.XferDate = kXferDay + 1; },
         "No source valuation record found for Transfer Date=05/11/2024. Source Account must have valuation date "
         "for transfer date unless transfer date is before first transaction."},
        {"no percentage", [](TBatchAcctTransfers& op) { op.PercentA = 0; },
         "No Destination Percentages indicated for any accounts..exiting procedure.."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto op = Op(50);
        c.set(*op);
        Run(*op);
        EXPECT_TRUE(Said(c.said)) << ::testing::PrintToString(lines);
        EXPECT_EQ(Written(), Texts{});
    }
}

// The archive holds the accounts as they were; when it cannot be written nothing changes.
TEST_P(XferHoldingDb, TheExtractComesFirstAndItsFailureChangesNothing) {
    // The name counts the four accounts Op fills in, while the message checked below counts five,
    // the empty destination D included. The date in it is the test's today, 05/20/2024.
    const std::string archive = GetAcctArchivedPath() + "Ext-4Accts-05202024-1200.zip";
    Run(*Op(50));
    ASSERT_TRUE(fs::exists(archive)) << ::testing::PrintToString(lines);
    const ZipReader reader(archive);
    Texts saved;
    for (const ZipEntry& e : reader.Entries())
        if (e.Name == "Portfolio_Transactions.xml") {
            MemDataSet rows;
            rows.LoadFromXml(reader.Read(e));
            for (rows.First(); !rows.Eof(); rows.Next())
                saved.push_back(rows.FieldByName("PTR_ClientAccountNumber").AsString() + " " +
                                rows.FieldByName("PTR_TAC").AsString());
        }
    // Sorted because the order of rows inside the archive is not what is tested. The four codes
    // are the fixture's own trades; a DLV or RCV among them would mean the extract came too late.
    std::sort(saved.begin(), saved.end());
    EXPECT_EQ(saved, (Texts{"1001 BUY", "1001 BUY", "1001 DPF", "1001 DV+"}));
    EXPECT_EQ(lines.front(), "Extracting 5 accounts before Transfer operation. May take a while...");

    db.Execute("DELETE FROM " + std::string(RecTypeTableName(kPTR)) + " WHERE PTR_Sequence > " + fixture_);
    // Replaces the archive folder by a plain file of the same name, the path less its trailing
    // separator, so that no archive can be written there.
    fs::remove_all(GetAcctArchivedPath());
    std::ofstream(GetAcctArchivedPath().substr(0, GetAcctArchivedPath().size() - 1)) << "in the way";
    Run(*Op(50));
    EXPECT_EQ(lines.back(), " Unable to Auto-Extract Accounts. Cannot continue with Transfer.");
    // The first progress line is missing too, which shows that the run ended before the transfer
    // proper began.
    EXPECT_FALSE(Said("PercentDone 0%"));
    EXPECT_EQ(Written(), Texts{});
}

// ---- positions of their own

// 1001 bought IBM in two lots and MSFT once, and IBM again after the transfer date. The first
// destination's deliveries relieve the oldest lots, the second's what the first left; each receipt
// takes the purchase date and cost of the lots its delivery relieved, and each delivery the same cost
// with its own sign.
TEST_P(XferDb, ReceiptsTakeThePurchaseDateAndCostOfTheLotsTheirDeliveriesRelieved) {
    // The lots are 50 IBM at 10 and 50 at 14. With 50/50 the first destination takes the whole
    // older lot, cost 500, and the second the newer, cost 700; an average would give 600 to both.
    // The single MSFT lot is halved to 100 each.
    Trade("1001", kBuyDay - 3, "DPF", "(CASH)", 0, 2000);
    Trade("1001", kBuyDay - 3, "BUY", "IBM", 50, -500);
    Trade("1001", kBuyDay - 1, "BUY", "MSFT", 10, -200);
    Trade("1001", kBuyDay, "BUY", "IBM", 50, -700);
    // Gives the source a row after the transfer whose share balance reveals whether the deliveries
    // are still booked.
    Trade("1001", kXferDay + 5, "BUY", "IBM", 10, -120);
    Recompute("1001");
    Value("1001", {kXferDay});
    const Texts receipts = {"2001 RCV IBM 50 04/28/2024 500", "2001 RCV MSFT 5 04/30/2024 100",
                            "2002 RCV IBM 50 05/01/2024 700", "2002 RCV MSFT 5 04/30/2024 100"};
    const Texts deliveries = {"1001 DLV IBM -50 04/28/2024 -500", "1001 DLV MSFT -5 04/30/2024 -100",
                              "1001 DLV IBM -50 05/01/2024 -700", "1001 DLV MSFT -5 04/30/2024 -100"};
    struct Case {
        bool blotter;
        Texts booked, inBlotter;
        const char* laterBalance;  // the source's IBM after the later purchase
    };
    // With the blotter nothing stays booked, and the source is recomputed without the deliveries;
    // the deliveries of both destinations follow the receipts there.
    Texts bothInBlotter = receipts;
    bothInBlotter.insert(bothInBlotter.end(), deliveries.begin(), deliveries.end());
    // The blotter case has to come first. It leaves no delivery or receipt in the transactions
    // table, so the booked case finds the holdings whole; the loop itself does not clear that
    // table.
    const Case cases[] = {
        {true, {}, bothInBlotter, "110"},
        {false,
         {deliveries[0], deliveries[1], receipts[0], receipts[1], deliveries[2], deliveries[3], receipts[2],
          receipts[3]},
         {},
         "10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blotter ? "blotter" : "booked");
        // Empties the blotter of the previous case, since the booked case expects nothing there.
        db.Execute("DELETE FROM " + std::string(RecTypeTableName(kATB)));
        auto op = Op(50, 50);
        op->SendToTransBlotter = c.blotter;
        Run(*op);
        EXPECT_EQ(RowTexts(db, kPTR,
                           {"PTR_ClientAccountNumber", "PTR_TAC", "PTR_Symbol", "PTR_Quantity", "PTR_AuxDate",
                            "PTR_AuxBase"},
                           "PTR_TAC IN ('DLV', 'RCV')"),
                  c.booked)
            << ::testing::PrintToString(lines);
        // The blotter keeps the cost in ATB_AuxAmount, where the transactions table has
        // PTR_AuxBase.
        EXPECT_EQ(RowTexts(db, kATB,
                           {"ATB_ClientAccountNumber", "ATB_TAC", "ATB_Symbol", "ATB_Quantity", "ATB_AuxDate",
                            "ATB_AuxAmount"},
                           "ATB_TAC IN ('DLV', 'RCV')"),
                  c.inBlotter);
        // With the deliveries booked, 100 - 100 + 10 leaves 10; with them moved to the blotter the
        // source still shows 100 + 10 = 110.
        EXPECT_EQ(RowTexts(db, kPTR, {"PTR_ShareBalance"},
                           "PTR_ClientAccountNumber = '1001' AND PTR_Date > '2024-05-10'"),
                  Texts{c.laterBalance});
        EXPECT_TRUE(Said("Transfer Done"));
    }
}

// A split is cut toward zero at its decimals, cash at cents, so that the destinations never take
// more than the source holds: thirds of 200 shares and of 500 in cash, and of a later purchase.
TEST_P(XferDb, SplitsNeverDeliverMoreThanIsHeld) {
    // Leaves 2900 - 2400 = 500 in cash beside the 200 IBM.
    Trade("1001", kBuyDay, "DPF", "(CASH)", 0, 2900);
    Trade("1001", kBuyDay, "BUY", "IBM", 200, -2400);
    Trade("1001", kXferDay + 5, "BUY", "MSFT", 200, -4000);
    Recompute("1001");
    Value("1001", {kXferDay});
    // A third of 200 is 66.67. Rounded to 67, three destinations would take 201 shares; cut to 66
    // they take 198.
    auto op = Op(33.33, 33.33, 33.33);
    op->XferTransHist = true;
    Run(*op);
    EXPECT_EQ(RowTexts(db, kPTR, {"PTR_ClientAccountNumber", "PTR_TAC", "PTR_Symbol", "PTR_Quantity", "PTR_Amount"},
                       "PTR_ClientAccountNumber = '2001'"),
              (Texts{"2001 DPF (CASH) NULL 166.66", "2001 RCV IBM 66 792", "2001 BUY MSFT 66 -1320"}))
        << ::testing::PrintToString(lines);
    for (const char* acct : {"2002", "2003"}) {
        SCOPED_TRACE(acct);
        EXPECT_EQ(RowTexts(db, kPTR, {"PTR_TAC", "PTR_Quantity", "PTR_Amount"},
                           "PTR_ClientAccountNumber = '" + std::string(acct) + "'"),
                  (Texts{"DPF NULL 166.66", "RCV 66 792", "BUY 66 -1320"}));
    }
    EXPECT_EQ(Held("1001", "IBM", kXferDay + 10), 2);
    // Three times 166.66 is 499.98, which leaves 0.02. The day is the transfer date because the
    // later MSFT purchase draws on the cash, and the tolerance covers binary fractions.
    EXPECT_NEAR(Held("1001", "(CASH)", kXferDay), 0.02, 1e-9);
    // Of the later purchase the source keeps what the three shares left.
    EXPECT_EQ(RowTexts(db, kPTR, {"PTR_TAC", "PTR_Symbol", "PTR_Quantity", "PTR_Amount"},
                       "PTR_ClientAccountNumber = '1001' AND PTR_Symbol = 'MSFT'"),
              (Texts{"BUY MSFT 2 -40"}));
}

// Covers two limits at once: a position too small to split, and a source number too long to be
// written whole as the sub-account id, where 1001 in the tests above is.
TEST_P(XferDb, SmallPositionsGoWholeAndLongSourcesGiveTheirLastTwoCharacters) {
    Insert(3, test::AccountRow("ACCT-0000012"));
    // Half of 0.0005 is not delivered: the full 0.0005 goes to the destination despite the 50
    // percent. The 10.5 IBM do split, into 5.25, so fractions of a share are kept here.
    Trade("ACCT-0000012", kBuyDay, "BUY", "MSFT", 0.0005, -0.01);
    Trade("ACCT-0000012", kBuyDay, "BUY", "IBM", 10.5, -105);
    Recompute("ACCT-0000012");
    Value("ACCT-0000012", {kXferDay});
    auto op = Op(50);
    op->FXferSourceAcct = "ACCT-0000012";
    Run(*op);
    EXPECT_EQ(RowTexts(db, kPTR, {"PTR_ClientAccountNumber", "PTR_TAC", "PTR_Symbol", "PTR_AcctID", "PTR_Quantity"},
                       "PTR_TAC IN ('DLV', 'RCV')"),
              (Texts{"ACCT-0000012 DLV IBM 12 -5.25", "ACCT-0000012 DLV MSFT 12 -0.0005", "2001 RCV IBM 12 5.25",
                     "2001 RCV MSFT 12 0.0005"}))
        << ::testing::PrintToString(lines);
}

// The new account numbers join the source and the sub-account id with an underscore, and each
// receives the trades that carry its id.
TEST_P(XferDb, AcctIdInSmallLettersSplitsTheSourceBySubAccount) {
    Trade("1001", kBuyDay, "BUY", "IBM", 10, -100, {{"PTR_AcctID", "S1"}});
    Trade("1001", kBuyDay, "BUY", "MSFT", 5, -100, {{"PTR_AcctID", "S2"}});
    Recompute("1001");
    Value("1001", {kXferDay});
    auto op = Op(50);
    op->FXferAcctId = "acctid";
    Run(*op);
    EXPECT_EQ(RowTexts(db, kPTR, {"PTR_ClientAccountNumber", "PTR_Symbol"}, "PTR_ClientAccountNumber <> '1001'"),
              (Texts{"1001_S1 IBM", "1001_S2 MSFT"}))
        << ::testing::PrintToString(lines);
    // The ordinary transfer did not run, and the rows above show nothing for 2001 although Op gave
    // it 50 percent.
    EXPECT_FALSE(Said("Transferring.."));
}

// ---- the check, defaults and texts

TEST_P(XferDb, TheCheckAnswersByMessage) {
    // Each case changes the source, the percentages or destination B of an otherwise valid
    // operation; an empty error text means the input is accepted.
    struct Case {
        const char* source;
        double a, b, c;
        const char* dest;  // destination B
        const char* error;
    };
    // The blank source is echoed in its message, hence the three spaces at the end of that text.
    // An unknown B and an empty B get the same answer once B has a percentage.
    const Case cases[] = {
        {"1001", 60, 40, 0, "2002", ""},
        {"1001", 60, 30, 0, "2002", "Percentages must sum to 100% if more than one account"},
        {"1001", 30, 0, 0, "2002", ""},  // destination A alone takes any share
        {"1001", 33.3, 33.3, 33.4, "2002", ""},
        {"  ", 100, 0, 0, "2002", "A valid Source Account must be specified =   "},
        {"1001", 50, 50, 0, "9999", "Destination Account B not found"},
        {"1001", 50, 50, 0, "", "Destination Account B not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " " + c.dest + " " + c.error);
        auto op = Op(c.a, c.b, c.c);
        op->FXferSourceAcct = c.source;
        op->FDestAccountB = c.dest;
        lines.clear();
        // Starts with a text in it, so an accepted input has to clear the message and not merely
        // leave it alone.
        std::string error = "left over";
        EXPECT_EQ(op->ValidInputData(error), std::string(c.error).empty());
        EXPECT_EQ(error, c.error);
        // A refusal is also written to the run's lines, exactly once.
        if (*c.error) {
            EXPECT_EQ(lines, Texts{c.error});
        }
    }
}

TEST_P(XferDb, DefaultsAndPublishedTexts) {
    // Built directly because Op would overwrite the defaults checked here.
    TBatchAcctTransfers op(Args());
    EXPECT_EQ(op.XferDate, test::kFinOpsToday);
    EXPECT_FALSE(op.FNeedAccountsSelected);
    // Five empty accounts still give four commas, so a reader can tell the accounts apart by
    // position.
    EXPECT_EQ(op.GetSelectedAccounts(), ",,,,");
    op.PercentA = 33.5;
    op.FXferSourceAcct = "1001";
    // The space makes the comma text put this name in double quotes, while its published text
    // stays plain.
    op.FDestAccountC = "O'NEIL 1";
    op.StepUpCostBase = true;
    Texts names, texts;
    for (const TPublishedProp& p : op.Published()) {
        names.push_back(p.Name);
        texts.push_back(p.Get());
    }
    // The order matters as well as the names, since the index used below counts on it. The first
    // five entries come from the base class.
    EXPECT_EQ(names, (Texts{"ATotRecCount", "ACurRecCount", "ADataConflictAction", "NeedAccountsSelected",
                            "SendToTransBlotterStr", "XferDateStr", "PercentAStr", "PercentBStr", "PercentCStr",
                            "PercentDStr", "XferSourceAcct", "XferSymbol", "XferAcctId", "DestAccountA",
                            "DestAccountB", "DestAccountC", "DestAccountD", "XferTransHistStr", "StepUpCostBaseStr"}));
    // The date is published as its day number, 45432 for 05/20/2024, and the flags as True or
    // False.
    EXPECT_EQ(texts, (Texts{"0", "0", "0", "False", "False", "45432", "33.5", "0", "0", "0", "1001", "", "", "",
                            "", "O'NEIL 1", "", "False", "True"}));
    const auto view = op.Published();
    // Entry 13, counted from 0, is DestAccountA. Setting it must reach the operation itself, not a
    // copy inside the view.
    view[13].Set("2001");
    EXPECT_EQ(op.FDestAccountA, "2001");
    EXPECT_EQ(op.GetSelectedAccounts(), "1001,2001,,\"O'NEIL 1\",");
}

// A TEST_P body runs only when its fixture is instantiated, so a new fixture in this suite needs a
// line of its own here.
QV_BOTH_BACKENDS(XferHoldingDb);
QV_BOTH_BACKENDS(XferDb);

}  // namespace
}  // namespace qv::bchxfer_test
