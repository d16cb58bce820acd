// Reconciliation, open-lot and realized-gain records interpreted on filled parse lists: the import's
// reconciliation date, cash lines, sweeps and dropped rows, the price factor a value implies, the
// values priced from the history, the price cache with its fall-backs, the accounts of custodian
// numbers, holding days and gains of lots, and one reconciliation file through the import pass.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "finops/RecClassIntf.h"
#include "finops/TDatOps.h"
#include "finops/TFsvOps.h"
#include "finops/testsupport/FinOpsTestDb.h"
#include "foundation/ShortDateFormat.h"
#include "import/ImportStart.h"
#include "import/io_BDimp.h"
#include "import/io_ParseSpecs.h"
#include "import/testsupport/ImportFeedRun.h"
#include "import/testsupport/ParseListDb.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Variant.h"
#include "schema/fs_TabDefs.h"
#include "schema/fsv_ARCfields.h"
#include "schema/fsv_COLfields.h"
#include "schema/fsv_CRGfields.h"
#include "schema/io_Decl.h"
#include "service/BDImportIntf.h"

namespace qv::holdingrecs_test {
namespace {

using test::D;
using test::Line;
using test::N;
using test::T;
using test::Texts;
using test::Val;
constexpr int kARC = arcf::kRecType;
constexpr int kCOL = colf::kRecType;
constexpr int kCRG = crgf::kRecType;
// Record type of the rows that Security() inserts and that the factor test empties between its
// cases; kSPH is the one that Price() inserts.
constexpr int kSLF = 19;
constexpr int kSPH = 23;
// Before the test clock's day, so that no look-up takes them for future prices.
const TDateTime kThu = EncodeDate(2024, 5, 9);
// The four days run Thursday 9 to Monday 13 May 2024 with Saturday left out, so a step back from
// Sunday lands on a day without a price and has to go on to Friday.
const TDateTime kFri = EncodeDate(2024, 5, 10);
const TDateTime kSun = EncodeDate(2024, 5, 12);
const TDateTime kMon = EncodeDate(2024, 5, 13);

// The definition lines a position record is read by. A field that a test hands to Record needs its
// line here or in the test's own Spec call, which is why tests with further fields write out their
// own list.
const std::vector<Line> kPositionLines{{"ACCOUNT"}, {"DATE"}, {"SYMBOL"}, {"QUANTITY"}, {"PRICE"}, {"VALUE"}};

// Fixture for tests that feed one record at a time into a parse list and compare the staged rows.
// Security() and Price() fill the tables that interpretation looks things up in, so they have to
// run before the record that needs them.
class HoldingRecsDb : public test::ParseListDb {
protected:
    // The symbol goes in front of the caller's columns, so a test names just the columns its case
    // depends on.
    void Security(const std::string& symbol, std::vector<test::ColValue> cols = {}) {
        cols.insert(cols.begin(), {"SLF_Symbol", symbol});
        Insert(kSLF, cols);
    }
    // The day is stored as a date variant and the close as a plain number; extra columns such as
    // SPH_OpenInt follow the three that are set here.
    void Price(const std::string& symbol, TDateTime day, double close, std::vector<test::ColValue> cols = {}) {
        cols.insert(cols.begin(), {{"SPH_Symbol", symbol}, {"SPH_Date", Variant::FromDate(day)}, {"SPH_Close", close}});
        Insert(kSPH, cols);
    }
    // A position record of account A1 on Friday.
    void Position(const std::string& symbol, double qty, double price, double value) {
        // Price and value are handed over even when they are 0, and a 0 counts as not given: the
        // tests use it to make interpretation find the number itself.
        Record({T("ACCOUNT", "A1"), D("DATE", kFri), T("SYMBOL", symbol), N("QUANTITY", qty), N("PRICE", price),
                N("VALUE", value)});
    }
    // Reads the dates as day numbers in the order of the staged rows, so the comparison does not
    // depend on a date format as the texts of Staged() could.
    std::vector<TDateTime> StagedDates(std::uint8_t type, int fld) {
        std::vector<TDateTime> out;
        TWrkRec w(Store(), type);
        for (w.First(); !w.Eof(); w.Next()) out.push_back(w.TFldValue(fld).AsDouble());
        return out;
    }
    // Empties the staged rows of the three record types under test. Database rows, engine settings
    // and the import's date stay, so a loop that changes those has to reset them itself.
    void ClearStaged() { Store().ClearWrkRecs(ByteSet{kARC, kCOL, kCRG}); }
};

// Column order of the expected texts: "(CASH)|250|250|1" is quantity 250, value 250, price 1.
const std::vector<int> kSymQtyValuePrice{arcf::Symbol, arcf::ReconQty, arcf::ReconValue, arcf::ReconPrice};

// ---- reconciliation records

TEST_P(HoldingRecsDb, TheFirstDatedRecordSetsTheReconciliationDateThatUndatedRecordsTake) {
    const TDateTime today = test::kFinOpsToday;
    struct Case {
        TDateTime first, second, reconcileDate, secondRow;
    } cases[] = {
        {kFri, 0, kFri, kFri},
        {kFri, kMon, kFri, kMon},   // a later date is the record's own, not the import's
        {today, kMon, kMon, kMon},  // today is only a stand-in until a record gives a date
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + " " + std::to_string(c.second));
        ClearStaged();
        // The date outlives the staged rows, so without this reset the second case would start
        // with the date the first one set.
        engine_->ReconcileDate = 0;
        Spec(kARC, kPositionLines);
        for (const TDateTime day : {c.first, c.second})
            Record({T("ACCOUNT", "A1"), D("DATE", day), T("SYMBOL", "IBM"), N("QUANTITY", 1), N("PRICE", 5),
                    N("VALUE", 5)});
        EXPECT_EQ(engine_->ReconcileDate, c.reconcileDate);
        // The first row keeps the date it was staged with. In the third case it stays on today
        // although the second record then moves the import's date to Monday.
        EXPECT_EQ(StagedDates(kARC, arcf::ReconDate), (std::vector<TDateTime>{c.first, c.secondRow}));
    }
    // A definition without a date gives its rows the import's date.
    ClearStaged();
    // Relies on the last case above, which left the import's date at Monday; ClearStaged does not
    // touch it.
    Spec(kARC, {{"ACCOUNT"}, {"SYMBOL"}, {"QUANTITY"}, {"VALUE"}});
    Record({T("ACCOUNT", "A1"), T("SYMBOL", "IBM"), N("QUANTITY", 1), N("VALUE", 5)});
    EXPECT_EQ(StagedDates(kARC, arcf::ReconDate), std::vector<TDateTime>{kMon});
}

// The value wins when it is given, otherwise the quantity serves as both: 0 and 250 become 250 at
// 250, 40 and 0 become 40 at 40. With both at 0 nothing is left to report and the row is dropped.
// A sweep row takes the sweep symbol or becomes plain cash, depending on GEN_SWEEPS.
TEST_P(HoldingRecsDb, CashAndSweepRowsTakeTheirValueAsQuantityAtPriceOneAndEmptyOrOmittedOnesAreDropped) {
    struct Case {
        const char* symbol;
        double qty, value;
        bool genSweeps;
        Texts rows;
    } cases[] = {
        {"(CASH)", 0, 250, false, {"(CASH)|250|250|1"}},
        {"(CASH)", 40, 0, false, {"(CASH)|40|40|1"}},
        {"(CASH)", 0, 0, false, {}},
        {"**OMIT", 5, 10, false, {}},
        {"(MMF$)", 0, 75, true, {"SWVXX|75|75|1"}},
        {"(MMF$)", 0, 75, false, {"(CASH)|75|75|1"}},
    };
    // Blanks around the configured symbol must not reach the rows; the expected text is the bare
    // SWVXX.
    engine_->SWEEP_SYMBOL = " SWVXX ";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.symbol) + " " + std::to_string(c.value) + " sweeps " + std::to_string(c.genSweeps));
        ClearStaged();
        engine_->GEN_SWEEPS = c.genSweeps;
        Spec(kARC, kPositionLines);
        Position(c.symbol, c.qty, 0, c.value);
        EXPECT_EQ(Staged(kARC, kSymQtyValuePrice), c.rows);
    }
}

// The implied factor is the value divided by quantity times price. Each case has 10 at 98.5, which
// is 985: a value of 9.85 gives 0.01 and 98500 gives 100, while 98.5 would give 0.1 and is not
// taken over. Bit 12 of SLF_ProgCtrlBits keeps the stored factor as it is.
TEST_P(HoldingRecsDb, AValueThatImpliesAFactorWritesItToASecurityOfFactorOneWithoutItsLock) {
    struct Case {
        double stored;
        int bits;
        double value;
        double factor;
    } cases[] = {
        {1, 0, 9.85, 0.01},      // a bond quoted per hundred
        {1, 0, 98500, 100},
        {1, 0, 985, 1},          // the value the price gives
        {1, 0, 98.5, 1},         // a tenth is no factor
        {1, 1 << 12, 9.85, 1},   // locked
        {100, 0, 9.85, 100},     // already has one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.stored) + " bits " + std::to_string(c.bits) + " value " +
                     std::to_string(c.value));
        // Each case sets up the same symbol with another factor or lock, so the row of the case
        // before, which may have been rewritten, has to go first.
        db.Execute("DELETE FROM " + std::string(RecTypeTableName(kSLF)));
        Security("BND", {{"SLF_PriceFactor", c.stored}, {"SLF_ProgCtrlBits", c.bits}});
        Spec(kARC, kPositionLines);
        Position("BND", 10, 98.5, c.value);
        // The factor comes out of a floating-point division, hence the tolerance in place of
        // equality.
        EXPECT_NEAR(SlfNumber("BND", "SLF_PriceFactor"), c.factor, 1e-12);
    }
}

// The value is quantity times price times factor times rate: BND gives 1000 * 98.5 * 0.01 = 985,
// FXF gives 2 * 100 * 0.5 = 100. The expected texts list symbol, price, rate and value in the
// order of the records.
TEST_P(HoldingRecsDb, APositionWithoutValueIsPricedFromTheHistoryWithItsFactorAndRate) {
    Security("IBM");
    Price("IBM", kFri, 10);
    Security("BND", {{"SLF_PriceFactor", 0.01}});
    Price("BND", kFri, 98.5);
    Security("NOF");  // no factor stored: priced as factor 1
    Price("NOF", kFri, 20);
    // With SLF_Special 5 the rate is read from SPH_OpenInt of the price row. The stored 0.5 is
    // used as a rate, whereas the 7.0 of ODD is passed over and its rate stays 1.
    Security("FXF", {{"SLF_Special", 5}});
    Price("FXF", kFri, 100, {{"SPH_OpenInt", 0.5}});
    Security("ODD", {{"SLF_Special", 5}});
    Price("ODD", kFri, 100, {{"SPH_OpenInt", 7.0}});  // no rate: ignored
    Spec(kARC, kPositionLines);
    Position("IBM", 5, 0, 0);
    Position("BND", 1000, 0, 0);
    Position("NOF", 3, 0, 0);
    Position("FXF", 2, 0, 0);
    Position("ODD", 2, 0, 0);
    Position("SWVXX", 40, 0, 0);  // a money fund is cash
    // The history has 10 for this symbol and day, but a price on the record goes first: 5 * 11 =
    // 55.
    Position("IBM", 5, 11, 0);    // the record's own price
    EXPECT_EQ(Staged(kARC, {arcf::Symbol, arcf::ReconPrice, arcf::ReconXRate, arcf::ReconValue}),
              (Texts{"IBM|10|1|50", "BND|98.5|1|985", "NOF|20|1|60", "FXF|100|0.5|100", "ODD|100|1|200",
                     "SWVXX|1|1|40", "IBM|11|1|55"}));
}

// The history price has three decimals, so rounding shows: 1 * 10.123 is staged as 10.12 for a
// normal file and unrounded for the other.
TEST_P(HoldingRecsDb, AValueIsRoundedToTheUsersAmountDecimalsExceptForInteractiveBrokers) {
    Security("IBM");
    Price("IBM", kFri, 10.123);
    Spec(kARC, kPositionLines);
    Position("IBM", 1, 0, 0);
    // Switched between two equal records, so that nothing but the flag can account for the
    // different values.
    list_->IsInteractiveBrokers = true;
    Position("IBM", 1, 0, 0);
    EXPECT_EQ(Staged(kARC, {arcf::ReconValue}), (Texts{"10.12", "10.123"}));
}

// BND shows both conversions: the quantity 5 becomes 5000, and the price 0.985 divided by the
// factor 0.01 becomes 98.5, which agrees with the value, 5000 * 98.5 * 0.01 = 4925. IBM with
// factor 1 passes through the same flag and the same price option unchanged.
TEST_P(HoldingRecsDb, OldAmeritradeBondsAreInThousandsAndAPriceMayBeGivenTimesTheFactor) {
    Security("BND", {{"SLF_PriceFactor", 0.01}});
    Security("IBM", {{"SLF_PriceFactor", 1.0}});
    Spec(kARC, {{"ACCOUNT"}, {"DATE"}, {"SYMBOL"}, {"QUANTITY"}, {"PRICE", "%PRICEFACTOR"}, {"VALUE"}});
    list_->IsOldAmeritrade = true;
    Position("BND", 5, 0.985, 4925);
    Position("IBM", 5, 10, 50);
    EXPECT_EQ(Staged(kARC, {arcf::Symbol, arcf::ReconQty, arcf::ReconPrice}), (Texts{"BND|5000|98.5", "IBM|5|10"}));
}

TEST_P(HoldingRecsDb, TheRowCarriesTheAccountOfTheCustodianNumberWithItsShortNameAndTheRunsRep) {
    // Two steps lead to the short name: the custodian number finds the client account here, and
    // the client account finds the name in the next row.
    Insert(9, {{"ASA_CustodianAcctNum", "1234"}, {"ASA_ClientAccountNumber", "ACC1"}, {"ASA_AcctID", "S1"}});
    Insert(3, {{"ADT_ClientAccountNumber", "ACC1"}, {"ADT_ShortAccountName", "Smith IRA"}});
    // DEBLANK also removes blanks inside the number, so " 12 34 " matches the stored 1234.
    Spec(kARC, {{"ACCOUNT", "DEBLANK"}, {"DATE"}, {"SYMBOL"}, {"QUANTITY"}, {"VALUE"}});
    Record({T("ACCOUNT", " 12 34 "), D("DATE", kFri), T("SYMBOL", "IBM"), N("QUANTITY", 1), N("VALUE", 5)});
    Record({T("ACCOUNT", "9999"), D("DATE", kFri), T("SYMBOL", "IBM"), N("QUANTITY", 1), N("VALUE", 5)});
    // A number without an account row stands in for the client account itself and leaves account
    // id and short name empty. The rep comes from the run in both cases, and the rate is 1 when
    // the record gives none.
    EXPECT_EQ(Staged(kARC, {arcf::BrokerDealerAcctNo, arcf::ClientAccountNumber, arcf::AcctId,
                            arcf::AccountShortName, arcf::RepId, arcf::ReconXRate}),
              (Texts{"1234|ACC1|S1|Smith IRA|tester|1", "9999|9999|||tester|1"}));
}

TEST_P(HoldingRecsDb, AnEmptyExcludedOrFilteredAccountAndAFilteredSymbolAddNoRow) {
    TDataFilter filter("A*", "IBM", "", "");
    // The engine holds the address of a local object, so the pointer is taken back at the end of
    // the test, before the filter goes out of scope.
    engine_->BDIparams.DataFilters = &filter;
    // A9 matches the mask A*, so it is the exclusion list and not the filter that keeps it out.
    engine_->AcctExclusionsList.Add("A9");
    Spec(kARC, kPositionLines);
    for (const char* account : {"", " ", "A9", "B1", "A1"})
        Record({T("ACCOUNT", account), D("DATE", kFri), T("SYMBOL", "IBM"), N("QUANTITY", 1), N("VALUE", 5)});
    // The account is one that passes, which leaves the symbol filter as the reason for the missing
    // row.
    Record({T("ACCOUNT", "A1"), D("DATE", kFri), T("SYMBOL", "MSFT"), N("QUANTITY", 1), N("VALUE", 5)});
    EXPECT_EQ(Staged(kARC, {arcf::BrokerDealerAcctNo, arcf::Symbol}), Texts{"A1|IBM"});
    engine_->BDIparams.DataFilters = nullptr;
}

// The file repeats an account's balance on each of its positions. The cash line is staged ahead of
// the account's first position and not again for the second; otherwise A1 would show 500 twice.
TEST_P(HoldingRecsDb, FidelityGivesEachAccountOneCashLineFromTheBalanceOnItsPositions) {
    Spec(kARC, {{"ACCOUNT"}, {"DATE"}, {"SYMBOL"}, {"QUANTITY"}, {"VALUE"}, {"CASHBAL"}});
    const auto position = [&](const char* account, const char* symbol, double balance) {
        Record({T("ACCOUNT", account), D("DATE", kFri), T("SYMBOL", symbol), N("QUANTITY", 1), N("VALUE", 5),
                N("CASHBAL", balance)});
    };
    list_->IsFidelity = true;
    position("A1", "IBM", 500);
    position("A1", "MSFT", 500);
    position("A2", "IBM", 300);
    EXPECT_EQ(Staged(kARC, {arcf::BrokerDealerAcctNo, arcf::Symbol, arcf::ReconQty, arcf::ReconValue}),
              (Texts{"A1|(CASH)|500|500", "A1|IBM|1|5", "A1|MSFT|1|5", "A2|(CASH)|300|300", "A2|IBM|1|5"}));
    // The cash line has no date of its own in the file and takes that of the position it was made
    // from.
    EXPECT_EQ(StagedDates(kARC, arcf::ReconDate).front(), kFri);

    ClearStaged();
    list_->IsFidelity = false;
    // A new account is used, because A1 and A2 have had their cash line and would show none for
    // that reason alone.
    position("A3", "IBM", 500);
    EXPECT_EQ(Staged(kARC, {arcf::Symbol}), Texts{"IBM"});
}

TEST_P(HoldingRecsDb, ARecordThatFailsHalfWayLeavesNoRowAndTheAccountsNextRecordStillGetsItsCashLine) {
    Spec(kARC, {{"ACCOUNT"}, {"DATE"}, {"SYMBOL"}, {"QUANTITY"}, {"VALUE"}, {"CASHBAL"}, {"LOCAL_VALUE"}});
    list_->IsFidelity = true;
    // The largest double in LOCAL_VALUE makes the record throw after its work has begun. Neither
    // the position nor the cash line made for it may stay behind, so the count below must be 0.
    EXPECT_ANY_THROW(Record({T("ACCOUNT", "A1"), D("DATE", kFri), T("SYMBOL", "IBM"), N("QUANTITY", 1),
                             N("VALUE", 5), N("CASHBAL", 500), N("LOCAL_VALUE", std::numeric_limits<double>::max())}));
    EXPECT_EQ(TWrkRec(Store(), kARC).RecordCount(), 0);
    // The same account again: it must not count as served by the record that failed, or its cash
    // line would be lost for the whole file.
    Record({T("ACCOUNT", "A1"), D("DATE", kFri), T("SYMBOL", "IBM"), N("QUANTITY", 1), N("VALUE", 5),
            N("CASHBAL", 500), N("LOCAL_VALUE", 5)});
    EXPECT_EQ(Staged(kARC, {arcf::Symbol, arcf::ReconValue}), (Texts{"(CASH)|500", "IBM|5"}));
}

// The pair is named market currency, ">", base currency, and the security is kept in the base
// currency. Equal currencies need no pair, so USD>USD must not be set up; "(no row)" is the text
// for a symbol that is not in the table.
TEST_P(HoldingRecsDb, DifferingMarketAndBaseCurrenciesSetUpTheirCurrencyPairAsAnFxSecurity) {
    Spec(kARC, {{"ACCOUNT"}, {"DATE"}, {"SYMBOL"}, {"QUANTITY"}, {"VALUE"}, {"MktCurrency"}, {"BaseCurrency"}});
    Record({T("ACCOUNT", "A1"), D("DATE", kFri), T("SYMBOL", "SAP"), N("QUANTITY", 1), N("VALUE", 5),
            T("MktCurrency", "EUR"), T("BaseCurrency", "USD")});
    Record({T("ACCOUNT", "A1"), D("DATE", kFri), T("SYMBOL", "IBM"), N("QUANTITY", 1), N("VALUE", 5),
            T("MktCurrency", "USD"), T("BaseCurrency", "USD")});
    EXPECT_EQ(Slf("EUR>USD", "SLF_SecType"), "FX");
    EXPECT_EQ(Slf("EUR>USD", "SLF_Currency"), "USD");
    EXPECT_EQ(Slf("USD>USD", "SLF_Symbol"), "(no row)");
}

// ---- the price cache

TEST_P(HoldingRecsDb, APriceAskedTwiceForOneSymbolAndDayIsLookedUpOnce) {
    Security("IBM");
    Price("IBM", kFri, 10);
    Spec(kARC, kPositionLines);
    EXPECT_EQ(list_->GetReconPrice("IBM", kFri), 10);
    // Not from the facade's own cache either.
    engine_->FsvOps->ClearPriceLists();
    // The statement counter keeps running, so the test takes its difference; 0 means the second
    // answer came from the parse list's own cache.
    const std::uint64_t before = db.StatementsRun();
    EXPECT_EQ(list_->GetReconPrice("IBM", kFri), 10);
    EXPECT_EQ(db.StatementsRun() - before, 0u);
}

// P3 is asked for Sunday: Sunday and Saturday give nothing, and Friday accepts Thursday's price
// because the security allows one stale day. The answer is then cached under Friday, the day that
// was finally asked, while P2 is cached under Monday although its price is Sunday's. A failed
// search is cached too, as price 0.
TEST_P(HoldingRecsDb, AMissingPriceFallsBackToTheDayBeforeAndThenToThePreviousBusinessDay) {
    struct Case {
        const char* what;
        const char* symbol;
        TDateTime priceDay;  // 0: none
        int maxStale;
        TDateTime asked;
        double price;
        TDateTime cachedAs;  // the day a later request is served from the cache
    } cases[] = {
        {"on the day", "P1", kFri, 0, kFri, 7, kFri},
        {"the day before", "P2", kSun, 0, kMon, 7, kMon},
        {"the previous business day", "P3", kThu, 1, kSun, 7, kFri},
        {"none", "P4", 0, 0, kMon, 0, kMon},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case has its own symbol, so a price cached by an earlier one cannot answer for it.
        Security(c.symbol, {{"SLF_MaxStalePriceDays", c.maxStale}});
        if (c.priceDay > 0) Price(c.symbol, c.priceDay, 7);
        Spec(kARC, kPositionLines);
        engine_->FsvOps->ClearPriceLists();
        EXPECT_EQ(list_->GetReconPrice(c.symbol, c.asked), c.price);
        // Cleared a second time, since the request just made has filled the facade's cache again
        // and would hide a miss in the list's own.
        engine_->FsvOps->ClearPriceLists();
        const std::uint64_t before = db.StatementsRun();
        EXPECT_EQ(list_->GetReconPrice(c.symbol, c.cachedAs), c.price);
        EXPECT_EQ(db.StatementsRun() - before, 0u);
    }
}

TEST_P(HoldingRecsDb, CachedPricesOfSymbolsEndingInDigitsStayApartFromDatesWithoutLeadingZeros) {
    // The format is a global setting, so it is put back at the end for the tests that follow. The
    // checks in between are EXPECTs, which do not leave the function on a mismatch.
    const std::string savedFormat = QVShortDateFmt();
    SetQVShortDateFmt("M/d/yyyy");
    Security("AB1");
    Price("AB1", EncodeDate(2023, 1, 5), 1);
    Security("AB");
    Price("AB", EncodeDate(2023, 11, 5), 2);
    Spec(kARC, kPositionLines);
    // "AB1" + "1/5/2023" is the text of "AB" + "11/5/2023".
    EXPECT_EQ(list_->GetReconPrice("AB1", EncodeDate(2023, 1, 5)), 1);
    // If both requests shared one cache key, this one would return the 1 of AB1.
    EXPECT_EQ(list_->GetReconPrice("AB", EncodeDate(2023, 11, 5)), 2);
    SetQVShortDateFmt(savedFormat);
}

// ---- open lots and realized gains

TEST_P(HoldingRecsDb, AnOpenLotHoldsTheDaysFromItsPurchaseOrAcquisitionToItsAsOfDate) {
    const TDateTime jun30 = EncodeDate(2024, 6, 30);
    // The days are a plain date difference: 1 January to 30 June 2024 is 181, 1 June to 30 June is
    // 29. Days given by the file win over the computed ones, so 12 stays 12. Without either date
    // the result is 0.
    struct Case {
        TDateTime asOf, purchased, acquired;
        double daysGiven;
        int days;
    } cases[] = {
        {jun30, EncodeDate(2024, 1, 1), 0, 0, 181},
        {jun30, 0, EncodeDate(2024, 6, 1), 0, 29},
        {jun30, EncodeDate(2024, 1, 1), 0, 12, 12},
        {0, EncodeDate(2024, 5, 1), 0, 0, 19},  // as of today
        {jun30, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.asOf) + " " + std::to_string(c.purchased) + " " + std::to_string(c.acquired));
        ClearStaged();
        Spec(kCOL, {{"COL_AsOfDate"}, {"COL_CustodAcctNum"}, {"COL_Symbol"}, {"COL_OpenQuantity"}, {"COL_MktValue"},
                    {"COL_PurchDate"}, {"COL_AcquisDate"}, {"COL_DaysHeld"}});
        Record({D("COL_AsOfDate", c.asOf), T("COL_CustodAcctNum", "a1"), T("COL_Symbol", "IBM"),
                N("COL_OpenQuantity", 10), N("COL_MktValue", 100), D("COL_PurchDate", c.purchased),
                D("COL_AcquisDate", c.acquired), N("COL_DaysHeld", c.daysGiven)});
        EXPECT_EQ(Staged(kCOL, {colf::DaysHeld}), Texts{std::to_string(c.days)});
    }
    // Each case clears the staged rows first, so what is left here is the single row of the last
    // case.
    EXPECT_EQ(StagedDates(kCOL, colf::AsOfDate), std::vector<TDateTime>{jun30});
    // The account was given as "a1" and is staged in capitals; with no account row for it, the
    // same number fills the portfolio account.
    EXPECT_EQ(Staged(kCOL, {colf::CustodAcctNum, colf::PfAcctNumber, colf::RepId}), Texts{"A1|A1|tester"});
}

// The priced value includes the accrued interest: 10000 * 98.5 * 0.01 + 12.5 = 9862.5. The gains
// are that value less each cost, 862.5 and 362.5. The lot number 3.7 is cut to 3, not rounded.
TEST_P(HoldingRecsDb, AnOpenLotWithoutMarketValueIsPricedAndItsGainsAreTakenFromTheValue) {
    Security("BND", {{"SLF_PriceFactor", 0.01}});
    Price("BND", kFri, 98.5);
    Spec(kCOL, {{"COL_AsOfDate"}, {"COL_CustodAcctNum"}, {"COL_Symbol"}, {"COL_OpenQuantity"}, {"COL_MktValue"},
                {"COL_AccruedInt"}, {"COL_AmortCost"}, {"COL_UnAmortCost"}, {"COL_AmortGain"}, {"COL_CBFullyKnown"},
                {"COL_CBtaxable"}, {"COL_EquivQVLot"}});
    Record({D("COL_AsOfDate", kFri), T("COL_CustodAcctNum", "A1"), T("COL_Symbol", "BND"), N("COL_OpenQuantity", 10000),
            N("COL_AccruedInt", 12.5), N("COL_AmortCost", 9000), N("COL_UnAmortCost", 9500), T("COL_CBFullyKnown", "y"),
            T("COL_CBtaxable", "N"), N("COL_EquivQVLot", 3.7)});
    // Cash needs no quantity in the file, as it takes the value, 300. A gain given by the file is
    // kept (1), and the other is computed against a missing cost of 0, hence 300.
    Record({D("COL_AsOfDate", kFri), T("COL_CustodAcctNum", "A1"), T("COL_Symbol", "(CASH)"), N("COL_MktValue", 300),
            N("COL_AmortGain", 1)});
    EXPECT_EQ(Staged(kCOL, {colf::Symbol, colf::OpenQuantity, colf::MktValue, colf::AmortGain, colf::UnAmortGain,
                            colf::CBFullyKnown, colf::CBtaxable, colf::EquivQVLot}),
              (Texts{"BND|10000|9862.5|862.5|362.5|True|False|3", "(CASH)|300|300|1|300|False|False|0"}));
}

// RY gets the code appended; the longer SHOPIFY stays as it is, and BCE:CA already carries a code
// and must not get a second one. For Interactive Brokers the symbol TD with code CAN is left
// alone.
TEST_P(HoldingRecsDb, AShortSymbolIsQualifiedByTheLotsCountryCode) {
    engine_->USECOUNTRYCODE = true;
    Spec(kCOL, {{"COL_AsOfDate"}, {"COL_CustodAcctNum"}, {"COL_Symbol"}, {"COL_MktValue"}, {"COL_CTRYCODE"}});
    for (const char* symbol : {"RY", "SHOPIFY", "BCE:CA"})
        Record({D("COL_AsOfDate", kFri), T("COL_CustodAcctNum", "A1"), T("COL_Symbol", symbol), N("COL_MktValue", 1),
                T("COL_CTRYCODE", "CA")});
    list_->IsInteractiveBrokers = true;
    Record({D("COL_AsOfDate", kFri), T("COL_CustodAcctNum", "A1"), T("COL_Symbol", "TD"), N("COL_MktValue", 1),
            T("COL_CTRYCODE", "CAN")});
    EXPECT_EQ(Staged(kCOL, {colf::Symbol}), (Texts{"RY:CA", "SHOPIFY", "BCE:CA", "TD"}));
}

// The purchase date is known in both records, so the 0 days come from the missing close date and
// not from a missing purchase. The second record counts 1 January to 31 March 2024, 90 days. The
// amortized gain is 1200 - 1000 = 200; without an unamortized cost the other gain is the full
// 1200. The custodian id FILE is not taken over.
TEST_P(HoldingRecsDb, ARealizedGainWithoutCloseDateIsKeptUnderDayOneWithNoDaysHeld) {
    Spec(kCRG, {{"CRG_AsOfDate"}, {"CRG_CustodAcctNum"}, {"CRG_Symbol"}, {"CRG_CloseDate"}, {"CRG_PurchDate"},
                {"CRG_Proceeds"}, {"CRG_AmortCost"}, {"CRG_CustodianId"}});
    for (const TDateTime closed : {0.0, EncodeDate(2024, 3, 31)})
        Record({D("CRG_AsOfDate", kFri), T("CRG_CustodAcctNum", "A1"), T("CRG_Symbol", "IBM"),
                D("CRG_CloseDate", closed), D("CRG_PurchDate", EncodeDate(2024, 1, 1)), N("CRG_Proceeds", 1200),
                N("CRG_AmortCost", 1000), T("CRG_CustodianId", "FILE")});
    EXPECT_EQ(StagedDates(kCRG, crgf::CloseDate), (std::vector<TDateTime>{1, EncodeDate(2024, 3, 31)}));
    EXPECT_EQ(Staged(kCRG, {crgf::DaysHeld, crgf::AmortGain, crgf::UnAmortGain, crgf::RepId, crgf::CustodianId}),
              (Texts{"0|200|1200|tester|n/a", "90|200|1200|tester|n/a"}));

    // The placeholder reaches the table, where the close date is part of the row's key.
    Store().MoveWrkRecsToDB(kCRG, TDataConflictActionType::dcIgnore, false, 0);
    // Ordered by close date, so the row under day one comes first.
    EXPECT_EQ(Stored(kCRG, "CRG_DaysHeld", "CRG_CloseDate"), (Texts{"0", "90"}));
    EXPECT_EQ(Stored(kCRG, "CRG_CloseDate", "CRG_CloseDate"),
              (Texts{Variant::FromDate(1).AsString(), Variant::FromDate(EncodeDate(2024, 3, 31)).AsString()}));
}

TEST_P(HoldingRecsDb, ASchwabNumberTheAccountsDoNotKnowIsLookedUpWithoutLeadingZeros) {
    // One account is stored without leading zeros and one with them, so both the number as given
    // and the stripped one have something to find.
    Insert(9, {{"ASA_CustodianAcctNum", "12345"}, {"ASA_ClientAccountNumber", "ACC5"}});
    Insert(9, {{"ASA_CustodianAcctNum", "00777"}, {"ASA_ClientAccountNumber", "ACC7"}});
    // The number is tried as it stands first: 00777 is found and keeps its zeros, while 00012345
    // is found only as 12345. A number unknown in both forms is staged stripped, 0999 as 999.
    // Without either Schwab flag the zeros stay.
    struct Case {
        std::uint8_t type;
        bool schwab, core;
        const char* number;
        const char* row;  // custodian number | client account
    } cases[] = {
        {kCOL, true, false, "00012345", "12345|ACC5"},
        {kCRG, false, true, "00012345", "12345|ACC5"},
        {kCOL, true, false, "00777", "00777|ACC7"},  // known as it is
        {kCOL, true, false, "0999", "999|999"},
        {kCOL, false, false, "00012345", "00012345|00012345"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.number) + " type " + std::to_string(c.type));
        ClearStaged();
        const std::string prefix = c.type == kCOL ? "COL_" : "CRG_";
        // Named strings rather than temporaries, because the definition lines and the record are
        // given pointers into them.
        const std::string acct = prefix + "CustodAcctNum", symbol = prefix + "Symbol", asOf = prefix + "AsOfDate";
        Spec(c.type, {{asOf.c_str()}, {acct.c_str()}, {symbol.c_str()}});
        list_->IsCSchwab = c.schwab;
        list_->IsCRSchwabCore = c.core;
        Record({D(asOf.c_str(), kFri), T(acct.c_str(), c.number), T(symbol.c_str(), "IBM")});
        // The portfolio account's field number is taken from the type's own list, while the
        // custodian number below uses the COL constant for both types.
        const int pfFld = c.type == kCOL ? colf::PfAcctNumber : crgf::PfAcctNumber;
        EXPECT_EQ(Staged(c.type, {colf::CustodAcctNum, pfFld}), Texts{c.row});
    }
}

// Three records per type: a blank account, a definition that has no account line, and an empty
// symbol. The first two add nothing; the third has an account, so it is kept with the symbol N/A.
TEST_P(HoldingRecsDb, ALotOrGainWithoutCustodianAccountAddsNoRow) {
    for (const std::uint8_t type : {kCOL, kCRG}) {
        SCOPED_TRACE(type);
        const std::string prefix = type == kCOL ? "COL_" : "CRG_";
        const std::string acct = prefix + "CustodAcctNum", symbol = prefix + "Symbol";
        Spec(type, {{acct.c_str()}, {symbol.c_str()}});
        Record({T(acct.c_str(), "  "), T(symbol.c_str(), "IBM")});
        Spec(type, {{symbol.c_str()}});
        Record({T(symbol.c_str(), "IBM")});
        Spec(type, {{acct.c_str()}, {symbol.c_str()}});
        Record({T(acct.c_str(), "A1"), T(symbol.c_str(), "")});
        EXPECT_EQ(Staged(type, {colf::CustodAcctNum, colf::Symbol}), Texts{"A1|N/A"});
    }
}

// A TEST_P runs only once its fixture is instantiated, and that is done per fixture: the derived
// one below needs its own line.
QV_BOTH_BACKENDS(HoldingRecsDb);

// ---- through the import pass

class HoldingRecsPassDb : public HoldingRecsDb {
protected:
    // The current factory has to be read before InstallImport, because TearDown puts that one back
    // for the tests of other fixtures.
    void SetUp() override {
        saved_ = GetFinEngineFactory();
        InstallImport();
        HoldingRecsDb::SetUp();
    }
    // Reverse order of SetUp: the base fixture is torn down while the import's factories are still
    // in place.
    void TearDown() override {
        HoldingRecsDb::TearDown();
        SetBDImportFactory({});
        SetFinEngineFactory(saved_);
    }

private:
    TFinEngineFactory saved_;
};

// The IBM line has neither price nor value and takes both from the history, 10 * 10 = 100. The
// undated cash line is kept with 250, and the omitted symbol and the empty cash line are dropped,
// so four lines leave two stored rows.
TEST_P(HoldingRecsPassDb, AReconciliationFileIsWrittenByTheRun) {
    Security("IBM");
    Price("IBM", kFri, 10);
    const std::string feed = folder_.Path("feed/");
    // Delivered today: the first dated record gives the import its date.
    const auto files = test::RunImportFeed(
        {.Definition = "[##FILE_RETRIEVAL##]\r\nRECONCILE_SOURCE_FILES=pos*.csv<ON>\r\n"
                       "[##GLOBAL_SWITCHES##]\r\nDATE_FORMAT=MM/DD/YYYY\r\nDATE_IN_FILENAME=POSMMDDYYYY.CSV\r\n"
                       "[##POSITION_RECONCILE##]\r\nFILE_SPECS=pos*.csv\r\nDATE=1,D\r\nACCOUNT=2\r\nSYMBOL=3\r\n"
                       "QUANTITY=4\r\nPRICE=5\r\nVALUE=6\r\n",
         .Masks = {"RECONCILE_SOURCE_FILES=pos*.csv<ON>"},
         .Files = {{"pos05202024.csv", "05/10/2024,A1,IBM,10,,0\r\n,A1,(CASH),0,,250\r\n05/10/2024,A1,**OMIT,1,1,1\r\n"
                                       ",A1,(CASH),0,,0\r\n"}}},
        feed, callback_.get());

    EXPECT_EQ(files, Texts{feed + "pos05202024.csv=TRUE"});
    // Each query is ordered by symbol, and "(" sorts before letters, so the cash row is the first
    // text in each of these pairs.
    EXPECT_EQ(Stored(kARC, "ARC_Symbol", "ARC_Symbol"), (Texts{"(CASH)", "IBM"}));
    EXPECT_EQ(Stored(kARC, "ARC_ReconQty", "ARC_Symbol"), (Texts{"250", "10"}));
    EXPECT_EQ(Stored(kARC, "ARC_ReconPrice", "ARC_Symbol"), (Texts{"1", "10"}));
    EXPECT_EQ(Stored(kARC, "ARC_ReconValue", "ARC_Symbol"), (Texts{"250", "100"}));
    EXPECT_EQ(Stored(kARC, "ARC_BrokerDealerAcctNo", "ARC_Symbol"), (Texts{"A1", "A1"}));
    const std::string fri = Variant::FromDate(kFri).AsString();
    // The undated cash row also has Friday, the date of the first record, and not 20 May from the
    // file's name.
    EXPECT_EQ(Stored(kARC, "ARC_ReconDate", "ARC_Symbol"), (Texts{fri, fri}));
}

QV_BOTH_BACKENDS(HoldingRecsPassDb);

}  // namespace
}  // namespace qv::holdingrecs_test
