// The passes of the custodian record classes on both engines: the client accounts behind the
// custodian's account numbers, the rows they add, the open lots' market values, the realized gains'
// costs given to the closing transactions, and the reconciliation jobs (18, 29, 30) each pass hands to
// a recording job server on loopback, or to none.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "finops/FsvOpsWhere.h"
#include "platform/net/testsupport/ClosedPort.h"
#include "records/fsv_ARCrec.h"
#include "records/fsv_RecClasses.h"
#include "records/fsv_ReconRecs.h"
#include "records/testsupport/RecordsTestDb.h"
#include "schema/fsv_ARCfields.h"
#include "schema/fsv_COLfields.h"
#include "schema/fsv_CRGfields.h"
#include "schema/fsv_PTRfields.h"
#include "service/testsupport/RecordingJobServer.h"

namespace qv::reconrecs_test {
namespace {

using Lines = std::vector<std::string>;

const TDateTime kDay = test::kFinOpsToday;  // Monday 20 May 2024
// Gain() gives this date to its rows, and a matched closing that has no date of its own is
// expected to end up with it.
const TDateTime kPurchased = EncodeDate(2021, 3, 15);

Variant D(TDateTime d) { return Variant::FromDate(d); }

// Shared fixture for the three pass suites below and for the job server test at the end. It gives
// each test four securities, three prices and a job server on loopback whose traffic Jobs() reads
// back.
class ReconRecsDb : public test::EngineRecordsDb {
protected:
    void SetUp() override {
        EngineRecordsDb::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so this body
        // has to stop by itself before it touches a database that may not be set up.
        if (IsSkipped() || HasFatalFailure()) return;
        server_ = std::make_unique<RecordingJobServer>();
        // The port is known only once the server exists, so the server is created first. From here
        // on the passes under test connect to it.
        SetJobServerPort(server_->Port());
        Insert(19, {{"SLF_Symbol", "ACME"}, {"SLF_Currency", "USD"}});
        // The factor scales price into value: 10 units at 98 come to 10 x 98 x 0.01 = 9.8.
        Insert(19, {{"SLF_Symbol", "BND"}, {"SLF_Currency", "USD"}, {"SLF_PriceFactor", 0.01}});
        // The symbol equals its own currency and gets no price row below. The tests expect such a
        // row to count as cash, with a price of 1.
        Insert(19, {{"SLF_Symbol", "CAD"}, {"SLF_Currency", "CAD"}});
        Insert(19, {{"SLF_Symbol", "NEG"}, {"SLF_Currency", "USD"}, {"SLF_PriceFactor", -0.01}});
        Insert(23, {{"SPH_Symbol", "ACME"}, {"SPH_Date", D(kDay)}, {"SPH_Close", 100.0}});
        // Three days before kDay is the Friday, so valuing BND on kDay depends on the lookup
        // falling back to an earlier close.
        Insert(23, {{"SPH_Symbol", "BND"}, {"SPH_Date", D(kDay - 3)}, {"SPH_Close", 98.0}});
        Insert(23, {{"SPH_Symbol", "NEG"}, {"SPH_Date", D(kDay)}, {"SPH_Close", 20.0}});
    }
    void TearDown() override {
        server_.reset();
        EngineRecordsDb::TearDown();
    }

    // Maps a custodian's account number to a client account. The symbol matters for valuations:
    // the positions test expects one for B-2 under "B" but none for C-3 under "X".
    void SubAccount(const char* custodian, const char* client, const char* symbol = "") {
        Insert(9, {{"ASA_CustodianAcctNum", custodian}, {"ASA_ClientAccountNumber", client}, {"ASA_Symbol", symbol}});
    }
    // Opens the rows of one record type, with no condition added to the where list, and stands on
    // the first of them. Tests that step with Next() or pass false to CalcRecFields depend on that
    // position.
    template <class T>
    std::unique_ptr<T> Open(std::uint8_t rectype, const char* sort) {
        auto rec = TADOrec::Create<T>(&Ops(), rectype, &TFsvWhere(rectype).List(), std::string("*"));
        // The sort is set before FsFirst, so the first row is the first in this order, not in the
        // engine's own.
        rec->SetSort(sort);
        rec->FsFirst();
        return rec;
    }
    // Returns the lines received on each connection, in connection order. Jobs().back() is
    // therefore the job of the latest pass, and an empty result means that no pass connected at
    // all.
    std::vector<Lines> Jobs() {
        std::vector<Lines> jobs;
        for (std::size_t i = 0; i < server_->ConnectionCount(); ++i) jobs.push_back(server_->Received(i));
        return jobs;
    }
    // The four lines expected for one job: its number, the user, the accounts joined by commas
    // without blanks, and the closing status line.
    static Lines Job(const char* id, const char* accounts) { return {id, "tester", accounts, "Orvandel_Status_100"}; }

    std::unique_ptr<RecordingJobServer> server_;
};

// ---- custodian positions

class ARCpassDb : public ReconRecsDb {
protected:
    // One custodian position on kDay. The defaults fix the differences: quantity 12.5 - 10 = 2.5,
    // and value 1000 less the value given here. The columns in more are merged over these.
    void Row(const char* custodian, const char* symbol, double value, std::vector<test::ColValue> more = {}) {
        Insert(5, test::WithColumns({{"ARC_BrokerDealerAcctNo", custodian},
                                     {"ARC_Symbol", symbol},
                                     {"ARC_ReconDate", D(kDay)},
                                     {"ARC_ReconQty", 10.0},
                                     {"ARC_ReconValue", Currency::FromDouble(value)},
                                     {"ARC_PFQty", 12.5},
                                     {"ARC_PFValue", Currency(1000)}},
                                    more));
    }
    std::unique_ptr<TARCrec> Arc() { return Open<TARCrec>(5, "ARC_BrokerDealerAcctNo, ARC_Symbol"); }
};

TEST_P(ARCpassDb, TheCustodiansAccountsFindTheirClientAccountsValuationsAndNewAccounts) {
    // New accounts are opened under this client's tax identifier. The second half of the test
    // deletes the row to show that none are opened without it.
    Insert(1, {{"CDT_TaxIdentifier", "GJITZBC"}});
    Insert(3, {{"ADT_ClientAccountNumber", "A-1"}, {"ADT_TaxIdentifier", "T-1"}});
    Insert(3, {{"ADT_ClientAccountNumber", "B-2"}, {"ADT_TaxIdentifier", "T-2"}});
    Insert(13, {{"PVL_ClientAccountNumber", "A-1"}, {"PVL_Date", D(kDay)}, {"PVL_Value", Currency(5)}});
    SubAccount("N-100", "A-1");
    SubAccount("N-300", "B-2", "B");  // a sub-account of one symbol: only accounts it begins get a valuation
    SubAccount("N-400", "C-3", "X");
    // Asking for the custodian's account number maps the row afresh, so this "OLD" must give way
    // to A-1.
    Row("N-100", "ACME", 1000, {{"ARC_ClientAccountNumber", "OLD"}});
    Row("N-100", "BND", 500);
    Row("N-200", "ACME", 700);  // no mapping: the custodian's number is the account
    Row("N-300", "ACME", 300);
    Row("N-400", "ACME", 400);

    // With true the pass covers all the opened rows; with false, as in the revaluation test below,
    // just the current one.
    Arc()->CalcRecFields(ByteSet{arcf::BrokerDealerAcctNo}, true);

    EXPECT_EQ(Stored(5, "ARC_ClientAccountNumber", "ARC_BrokerDealerAcctNo, ARC_Symbol"),
              (Lines{"A-1", "A-1", "N-200", "B-2", "C-3"}));
    // A-1 had its valuation; C-3's account does not begin with its sub-account's symbol.
    EXPECT_EQ(Stored(13, "PVL_ClientAccountNumber", "PVL_ClientAccountNumber"), (Lines{"A-1", "B-2", "N-200"}));
    // A-1 keeps its 5 although its two positions add up to 1500: an existing valuation for the day
    // is not overwritten. The two new ones carry their position's value, 300 and 700.
    EXPECT_EQ(Stored(13, "PVL_Value", "PVL_ClientAccountNumber"), (Lines{"5", "300", "700"}));
    // The rows added by the pass carry 256, which is bit 8. A-1's row was inserted without the
    // column and stays NULL, which shows again that it was left alone.
    EXPECT_EQ(Stored(13, "PVL_ProgCtrlBits", "PVL_ClientAccountNumber"), (Lines{"NULL", "256", "256"}));
    // Accounts met for the first time are opened under the marking client.
    EXPECT_EQ(Stored(3, "ADT_TaxIdentifier", "ADT_ClientAccountNumber"), (Lines{"T-1", "T-2", "GJITZBC", "GJITZBC"}));
    EXPECT_EQ(Stored(3, "ADT_ClientAccountNumber", "ADT_ClientAccountNumber"), (Lines{"A-1", "B-2", "C-3", "N-200"}));
    // A-1 has two positions but appears once, and the accounts come in sorted order. The whole
    // pass makes a single job.
    EXPECT_EQ(Jobs(), (std::vector<Lines>{Job("18", "A-1,B-2,C-3,N-200")}));

    // Without the marking client no account is opened; a row's own client account stands.
    db.Execute("DELETE FROM Client_Details");
    db.Execute("DELETE FROM Account_Reconcile");
    Row("N-500", "ACME", 50);
    Row("N-600", "ACME", 60, {{"ARC_ClientAccountNumber", " Z-9 "}});
    // This pass asks for the client account itself, not the custodian's number. A value already in
    // the row is then kept, and only the blank one of N-500 is filled, here with the custodian's
    // number because no mapping exists.
    Arc()->CalcRecFields(ByteSet{arcf::ClientAccountNumber}, true);
    EXPECT_EQ(Stored(3, "ADT_ClientAccountNumber", "ADT_ClientAccountNumber"), (Lines{"A-1", "B-2", "C-3", "N-200"}));
    EXPECT_EQ(Stored(5, "ARC_ClientAccountNumber", "ARC_BrokerDealerAcctNo"), (Lines{"N-500", " Z-9 "}));
    // The stored " Z-9 " keeps its blanks, while the job's list takes it trimmed. Both accounts
    // are handed on even though neither was opened.
    EXPECT_EQ(Jobs().back(), Job("18", "N-500,Z-9"));
}

TEST_P(ARCpassDb, TheDifferencesAndTheShortNameAreThePortfoliosAndTheAccounts) {
    Insert(3, {{"ADT_ClientAccountNumber", "A-1"}, {"ADT_TaxIdentifier", "T-1"}, {"ADT_ShortAccountName", "Smith"}});
    Insert(3, {{"ADT_ClientAccountNumber", "B-2"}, {"ADT_TaxIdentifier", "T-2"}, {"ADT_ShortAccountName", "Jones"}});
    Row("N-1", "ACME", 900, {{"ARC_ClientAccountNumber", "A-1"}});
    Row("N-1", "BND", 1100, {{"ARC_ClientAccountNumber", "A-1"}});
    Row("N-2", "ACME", 0, {{"ARC_ClientAccountNumber", "B-2"}});
    // This row has no client account, so there is no account to take a short name from and the
    // column stays NULL. Its differences are still computed.
    Row("N-3", "ACME", 0);

    Arc()->CalcRecFields(ByteSet{arcf::QtyDiff, arcf::ValDiff, arcf::AccountShortName}, true);

    const char* order = "ARC_BrokerDealerAcctNo, ARC_Symbol";
    EXPECT_EQ(Stored(5, "ARC_QtyDiff", order), (Lines{"2.5", "2.5", "2.5", "2.5"}));
    // Portfolio less custodian: 1000 - 900 = 100 and 1000 - 1100 = -100. The two rows valued at 0
    // give the full 1000, since no price was asked for and the 0 is taken as it stands.
    EXPECT_EQ(Stored(5, "ARC_ValDiff", order), (Lines{"100", "-100", "1000", "1000"}));
    EXPECT_EQ(Stored(5, "ARC_AccountShortName", order), (Lines{"Smith", "Smith", "Jones", "NULL"}));
    // No account was looked for: nothing to reconcile.
    EXPECT_TRUE(Jobs().empty());
}

TEST_P(ARCpassDb, PricesAndValuesFillInOnePassAndTheCurrentRowAlone) {
    Row("N-1", "ACME", 0, {{"ARC_ReconAccrued", Currency(5)}});
    // The row already has a price, so the first pass leaves both that price and the value of 0
    // alone. The exchange rate counts only in the second pass, which asks for the value.
    Row("N-1", "BND", 0, {{"ARC_ReconPrice", 90.0}, {"ARC_ReconXRate", 1.2}});
    Row("N-1", "CAD", 250);

    Arc()->CalcRecFields(ByteSet{arcf::ReconPrice, arcf::ValDiff}, true);
    const char* order = "ARC_Symbol";
    EXPECT_EQ(Stored(5, "ARC_ReconPrice", order), (Lines{"100", "90", "1"}));
    // ACME gets the looked-up price and with it a value: 10 x 100 + 5 accrued = 1005. CAD gets the
    // price 1 but keeps the 250 it had.
    EXPECT_EQ(Stored(5, "ARC_ReconValue", order), (Lines{"1005", "0", "250"}));
    // The differences use the values set in the same pass: 1000 - 1005 = -5 for ACME. Computing
    // them before the value would give 1000.
    EXPECT_EQ(Stored(5, "ARC_ValDiff", order), (Lines{"-5", "1000", "750"}));

    // Revaluing the second row alone: 10 x 90 x 0.01 x 1.2.
    auto arc = Arc();
    // Rows are sorted by account and symbol, so one step from ACME lands on BND.
    arc->Next();
    arc->CalcRecFields(ByteSet{arcf::ReconValue}, false);
    EXPECT_EQ(Stored(5, "ARC_ReconValue", order), (Lines{"1005", "10.8", "250"}));
    // Only the value was asked for, yet the difference follows it: 1000 - 10.8 = 989.2. The
    // unchanged neighbours show that false kept the pass to one row.
    EXPECT_EQ(Stored(5, "ARC_ValDiff", order), (Lines{"-5", "989.2", "750"}));
}

// TEST_P bodies run only for a suite that is instantiated, so each fixture that has tests needs
// its own line like this one.
QV_BOTH_BACKENDS(ARCpassDb);

// ---- open lots

class COLpassDb : public ReconRecsDb {
protected:
    // One open lot of 10 units as of kDay with 5 accrued interest. A mktValue of 0 stands for a
    // value still to be computed.
    void Lot(const char* custodian, const char* symbol, double mktValue, std::vector<test::ColValue> more = {}) {
        Insert(28, test::WithColumns({{"COL_CustodAcctNum", custodian},
                                      {"COL_Symbol", symbol},
                                      {"COL_AsOfDate", D(kDay)},
                                      {"COL_OpenQuantity", 10.0},
                                      {"COL_AccruedInt", Currency(5)},
                                      {"COL_MktValue", Currency::FromDouble(mktValue)}},
                                     more));
    }
    std::unique_ptr<TCOLrec> Col() { return Open<TCOLrec>(28, "COL_CustodAcctNum, COL_Symbol"); }
};

TEST_P(COLpassDb, LotsTakeTheirClientAccountInUpperCaseAndGoToTheOpenLotReconciliation) {
    SubAccount("n-100", "a-1");
    Lot("n-100", "ACME", 0);
    Lot("n-200", "ACME", 0, {{"COL_PfAcctNumber", " b-2 "}});
    Lot("n-300", "BND", 0, {{"COL_PfAcctNumber", "OLD"}});

    // Asking for the portfolio account fills only rows that have none: n-100 maps to a-1, which is
    // stored as A-1.
    Col()->CalcRecFields(ByteSet{colf::PfAcctNumber}, true);
    // A portfolio account the row names stands (the list takes it trimmed and upper-cased).
    EXPECT_EQ(Stored(28, "COL_PfAcctNumber", "COL_CustodAcctNum"), (Lines{"A-1", " b-2 ", "OLD"}));
    EXPECT_EQ(Jobs(), (std::vector<Lines>{Job("29", "A-1,B-2,OLD")}));

    // Asking for the custodian's number maps all three lots afresh, so " b-2 " and "OLD" are
    // replaced. With no mapping the custodian's number itself is used, in upper case: n-200
    // becomes N-200.
    Col()->CalcRecFields(ByteSet{colf::CustodAcctNum}, true);
    EXPECT_EQ(Stored(28, "COL_PfAcctNumber", "COL_CustodAcctNum"), (Lines{"A-1", "N-200", "N-300"}));
    EXPECT_EQ(Jobs().back(), Job("29", "A-1,N-200,N-300"));
}

TEST_P(COLpassDb, AMissingMarketValueIsPricedUnlessTheLotIsCash) {
    Lot("N-1", "ACME", 0);
    Lot("N-1", "BND", 0);        // 10 x 98 (three days back) x 0.01
    Lot("N-1", "CAD", 0);        // cash keeps its 0
    Lot("N-1", "NEG", 0);        // a factor that is not positive counts 1: 10 x 20
    Lot("N-1", "(CASH)", 0);
    Lot("N-1", "NOPX", 0);       // no price: the accrued interest
    Lot("N-1", "ZZZ", 321);      // a value the lot has stays
    Col()->CalcRecFields(ByteSet{colf::MktValue}, true);
    // In symbol order "(CASH)" comes first. Accrued interest of 5 is added to each priced lot:
    // ACME 10 x 100 + 5 = 1005, BND 9.8 + 5 = 14.8, NEG 200 + 5 = 205. Cash lots get no interest
    // either and stay 0.
    EXPECT_EQ(Stored(28, "COL_MktValue", "COL_Symbol"), (Lines{"0", "1005", "14.8", "0", "205", "5", "321"}));

    // The cost columns reach the portfolio's receive; the portfolio columns refresh each account once.
    Lot("N-2", "ACME", 0, {{"COL_PfAcctNumber", "B-2"}});
    Col()->CalcRecFields(ByteSet{colf::PurchDate, colf::PFOpenDate, colf::PFAmortCost}, true);
    EXPECT_TRUE(Logged("B-2 ACME "));
    // std::count compares whole log entries. Two portfolio columns are asked for, yet the account
    // is refreshed once.
    EXPECT_EQ(std::count(log.begin(), log.end(), "UpdateCOLrecsVsPfrecs for B-2"), 1);
    // The N-1 lots have no portfolio account, and an entry with nothing after "for " would mean a
    // refresh was run for a blank one.
    EXPECT_EQ(std::count(log.begin(), log.end(), "UpdateCOLrecsVsPfrecs for "), 0);
    EXPECT_TRUE(Jobs().empty());
}

QV_BOTH_BACKENDS(COLpassDb);

// ---- realized gains

class CRGpassDb : public ReconRecsDb {
protected:
    // One transaction on A-1 in ACME. Its control bits start at 0, but the base cost and auxiliary
    // date are left unset, so a transaction that the pass skips shows NULL in PTR_AuxBase.
    void Closing(const char* code, TDateTime date, double qty, std::vector<test::ColValue> more = {}) {
        Insert(12, test::WithColumns({{"PTR_ClientAccountNumber", "A-1"},
                                      {"PTR_Date", D(date)},
                                      {"PTR_Symbol", "ACME"},
                                      {"PTR_TAC", code},
                                      {"PTR_Quantity", qty},
                                      {"PTR_ProgCtrlBits", 0}},
                                     more));
    }
    // One realized gain that closes 50 units on kDay. The custodian's gain is 5000 - 4000 = 1000,
    // while the portfolio side has proceeds of 5100 but no cost yet. Columns in more replace these
    // defaults, which is how the tests below blank one at a time.
    void Gain(std::vector<test::ColValue> more = {}) {
        Insert(27, test::WithColumns({{"CRG_CustodAcctNum", "N-100"},
                                      {"CRG_PfAcctNumber", "A-1"},
                                      {"CRG_Symbol", "ACME"},
                                      {"CRG_CloseDate", D(kDay)},
                                      {"CRG_CloseQuantity", 50.0},
                                      {"CRG_PurchDate", D(kPurchased)},
                                      {"CRG_Proceeds", Currency(5000)},
                                      {"CRG_PFProceeds", Currency(5100)},
                                      {"CRG_UnAmortCost", Currency(4100)},
                                      {"CRG_AmortCost", Currency(4000)}},
                                     more));
    }
    std::unique_ptr<TCRGrec> Crg() { return Open<TCRGrec>(27, "CRG_Sequence"); }
};

TEST_P(CRGpassDb, TheCustodiansCostGoesToEveryClosingOfTheClosedSize) {
    // One second past midnight, while the gain's close date is midnight itself. The closings are
    // found only if they are matched by day, not by exact time.
    const TDateTime closing = kDay + EncodeTime(0, 0, 1, 0);
    // The transaction holds -50 and the gain 50, so size is compared without regard to sign.
    Closing("SLL", closing, -50);
    // This one has its own date and bit 11 set. It must take the cost and lose the bit but keep
    // the date, so bit 30 stays off.
    Closing("SLL", closing, -50, {{"PTR_AuxDate", D(EncodeDate(2022, 1, 3))}, {"PTR_ProgCtrlBits", 1 << 11}});
    Closing("SLL", closing, -30);           // another size
    Closing("BUY", closing, -50);           // no closing code
    Closing("SLL", kDay - 1 + EncodeTime(0, 0, 1, 0), -50);  // the day before
    Gain();

    Crg()->CalcRecFields(ByteSet{crgf::AmortCost}, true);

    const char* order = "PTR_Sequence";
    EXPECT_EQ(Stored(12, "PTR_AuxBase", order), (Lines{"4000", "4000", "NULL", "NULL", "NULL"}));
    // Custodian basis (29) on, hand basis (11) off; the purchase date (with bit 30) only where none was.
    EXPECT_EQ(Stored(12, "PTR_ProgCtrlBits", order),
              (Lines{std::to_string((1 << 29) | (1 << 30)), std::to_string(1 << 29), "0", "0", "0"}));
    // Reads the transactions back over two days with the full range of codes. Sorted by sequence,
    // the two matching closings come first, in the order they were inserted.
    auto trans = Ops().GetPTRRecsForDateRange("A-1", "ACME", TacSet::Range(0, 255), kDay - 1, kDay, "*");
    trans->SetSort("PTR_Sequence");
    trans->FsFirst();
    EXPECT_EQ(trans->TFldValue(ptrf::AuxDate).AsDate(), kPurchased);
    trans->Next();
    EXPECT_EQ(trans->TFldValue(ptrf::AuxDate).AsDate(), EncodeDate(2022, 1, 3));

    const char* crgOrder = "CRG_Sequence";
    // The custodian's costs are also copied to the portfolio columns, and the portfolio gain
    // follows: 5100 - 4000 = 1100.
    EXPECT_EQ(Stored(27, "CRG_PFAmortCost", crgOrder), Lines{"4000"});
    EXPECT_EQ(Stored(27, "CRG_PFUnAmortCost", crgOrder), Lines{"4100"});
    EXPECT_EQ(Stored(27, "CRG_PFGain", crgOrder), Lines{"1100"});
    EXPECT_EQ(Stored(27, "CRG_AmortGain", crgOrder), Lines{"1000"});
    // The custodian's account number is what the pass hands on.
    EXPECT_EQ(Jobs(), (std::vector<Lines>{Job("30", "N-100")}));
}

TEST_P(CRGpassDb, ARowWithoutWhatTheCostNeedsLeavesTheTransactionsAlone) {
    // Each case blanks one column the cost transfer depends on and leaves the rest of the default
    // gain valid, so a failure points at that one condition.
    const struct {
        const char* name;
        std::vector<test::ColValue> row;
    } cases[] = {
        {"no portfolio account", {{"CRG_PfAcctNumber", ""}}},
        {"no cost", {{"CRG_AmortCost", Variant::Null()}}},
        {"no purchase date", {{"CRG_PurchDate", Variant::Null()}}},
        {"nothing closed", {{"CRG_CloseQuantity", 0.0}}},
    };
    // It matches the default gain in account, symbol, day and size, so only the blanked column can
    // keep the cost from reaching it.
    Closing("SLL", kDay, -50);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the previous case's gain so that exactly one row is stored. The closing is kept,
        // since no case may change it.
        db.Execute("DELETE FROM Custodian_RealizedGains");
        Gain(c.row);
        Crg()->CalcRecFields(ByteSet{crgf::AmortCost}, true);
        EXPECT_EQ(Stored(12, "PTR_AuxBase", "PTR_Sequence"), Lines{"NULL"});
        EXPECT_EQ(Stored(27, "CRG_PFAmortCost", "CRG_Sequence"), Lines{"NULL"});
    }
    // Rows that hand over no cost also add no account to reconcile, so none of the four passes
    // connects.
    EXPECT_TRUE(Jobs().empty());
}

TEST_P(CRGpassDb, AccountsMapWithoutChangingCaseAndThePortfolioGainFollows) {
    // The lower-case account is expected to come through as it is, unlike in the open-lot pass,
    // which raises accounts to upper case.
    SubAccount("N-100", "a-1");
    Gain({{"CRG_PfAcctNumber", ""}, {"CRG_PFAmortCost", Currency(4500)}});
    Gain({{"CRG_CustodAcctNum", "N-200"}, {"CRG_PfAcctNumber", " b-2 "}, {"CRG_PFAmortCost", Currency(5200)}});
    Crg()->CalcRecFields(ByteSet{crgf::PfAcctNumber, crgf::PFGain}, true);
    EXPECT_EQ(Stored(27, "CRG_PfAcctNumber", "CRG_Sequence"), (Lines{"a-1", " b-2 "}));
    // Portfolio proceeds less portfolio cost: 5100 - 4500 = 600, and 5100 - 5200 = -100 for a
    // loss.
    EXPECT_EQ(Stored(27, "CRG_PFGain", "CRG_Sequence"), (Lines{"600", "-100"}));
    // When accounts are mapped the job lists client accounts, trimmed but in their own case. The
    // cost pass above lists the custodian's number instead.
    EXPECT_EQ(Jobs(), (std::vector<Lines>{Job("30", "a-1,b-2")}));
}

QV_BOTH_BACKENDS(CRGpassDb);

// ---- a job server that does not take the job

TEST_P(ReconRecsDb, AJobTheServerDoesNotTakeIsLoggedAndThePassStaysSaved) {
    SubAccount("N-1", "A-1");
    Insert(5, {{"ARC_BrokerDealerAcctNo", "N-1"}, {"ARC_Symbol", "ACME"}, {"ARC_ReconDate", D(kDay)}});
    Insert(28, {{"COL_CustodAcctNum", "N-1"}, {"COL_Symbol", "ACME"}});
    Insert(27, {{"CRG_CustodAcctNum", "N-1"}, {"CRG_Symbol", "ACME"}, {"CRG_PFProceeds", Currency(10)}});
    // One entry per record class. Each lambda opens its rows anew when called, so it reads the
    // column as it was just reset.
    const struct {
        const char* name;
        std::function<void()> pass;
        const char* stored;  // the computed column, with the record type's table
        int rectype;
        const char* work;
    } passes[] = {
        {"positions", [&] { Open<TARCrec>(5, "ARC_Sequence")->CalcRecFields({arcf::BrokerDealerAcctNo}, true); },
         "ARC_ClientAccountNumber", 5, "The reconciliation of the custodian positions of 1 account"},
        {"open lots", [&] { Open<TCOLrec>(28, "COL_Sequence")->CalcRecFields({colf::CustodAcctNum}, true); },
         "COL_PfAcctNumber", 28, "The open-lot reconciliation of 1 account"},
        {"realized gains", [&] { Open<TCRGrec>(27, "CRG_Sequence")->CalcRecFields({crgf::CustodAcctNum}, true); },
         "CRG_PfAcctNumber", 27, "The realized-gains reconciliation of 1 account"},
    };
    const struct {
        const char* name;
        // A function rather than a number, because the refusing server also has to be given its
        // answer, and only when its turn comes.
        std::function<std::uint16_t()> port;
        const char* why;
    } servers[] = {
        {"none listening", [] { return ClosedPort().Port(); }, "no connection to the job server could be made"},
        {"refusing", [this] {
             // The server accepts the connection but answers with another status line, so the
             // failure comes from the reply, not from connecting.
             server_->SetScript({RecordingJobServer::Line("Orvandel_Status_102")});
             return server_->Port();
         },
         "the job server did not acknowledge the job"},
    };
    for (const auto& s : servers) {
        // Called once per server, so the one setting serves all three passes that follow.
        SetJobServerPort(s.port());
        for (const auto& p : passes) {
            SCOPED_TRACE(std::string(s.name) + ", " + p.name);
            // Clears the column left by the previous server's round. Otherwise an A-1 stored then
            // could hide a pass that saved nothing.
            db.Execute(std::string("UPDATE ") + (p.rectype == 5    ? "Account_Reconcile"
                                                 : p.rectype == 28 ? "Custodian_OpenLots"
                                                                   : "Custodian_RealizedGains") +
                       " SET " + p.stored + " = NULL");
            // The same pass logs a failure for each server, so old entries must go before the
            // reason is checked.
            log.clear();
            p.pass();
            // The mapped account is stored although the job was not taken: the failed hand-over
            // neither undoes the pass nor throws out of it.
            EXPECT_EQ(Stored(p.rectype, p.stored, p.stored), Lines{"A-1"});
            EXPECT_TRUE(Logged(std::string(p.work) + " could not be handed to the job server: " + s.why +
                               ". Check that the service is running and listening on its job port."));
        }
    }
}

// The suites derived from this fixture have their own instantiations; this one covers only the
// test written directly on ReconRecsDb.
QV_BOTH_BACKENDS(ReconRecsDb);

}  // namespace
}  // namespace qv::reconrecs_test
