// The position rebuild of an account and date on both engines: the base carried forward, the replay of
// the transactions since, flows, margin interest and taxes of the period, prices, option expiry, change
// detection and the carrying of a single symbol's change into later dates.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/fsv_PFXcalcs.h"
#include "engine/testsupport/ColValues.h"
#include "engine/testsupport/EngineTestDb.h"
#include "finops/RecordOps.h"
#include "finops/TFsvOps.h"
#include "finops/testsupport/FakeEngine.h"
#include "finops/testsupport/FinOpsTestDb.h"
#include "foundation/QVUtils_dates.h"
#include "platform/rtl/Exception.h"
#include "records/RecordsStart.h"
#include "records/fsv_PPOrec.h"
#include "records/fsv_PVLrec.h"
#include "records/fsv_RecClasses.h"
#include "schema/fs_TabDefs.h"
#include "schema/fsv_PPOfields.h"
#include "schema/fsv_PVLfields.h"

namespace qv::rebuild_test {
namespace {

using ::testing::UnorderedElementsAre;

// Table numbers as Insert and Clear take them: transactions, valuations, positions. The literals
// 1, 3 and 19 in the fixture are used the same way, for the client, account and security rows.
constexpr int kPTR = 12, kPVL = 13, kPPO = 14;
// Stands for "no row" in Held, so that a missing position differs from a stored 0. NaN never
// equals itself, so a missing row has to be tested with std::isnan, not EXPECT_EQ.
constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
const TDateTime kToday = test::kFinOpsToday;  // a Monday
// The tests place trades by offsets from these dates, so the gaps matter: kD1 - 4 is 6 May and
// must stay after kD0, and kD2 - 1 is 14 May and must stay after kD1.
const TDateTime kD0 = EncodeDate(2024, 4, 30), kD1 = EncodeDate(2024, 5, 10), kD2 = EncodeDate(2024, 5, 15),
                kD3 = EncodeDate(2024, 5, 17);

Currency C(double units) { return Currency::FromDouble(units); }

using test::With;

// Account A-1 of client C-1 in dollars, accruals not valued; ACME priced 12 on every day of the
// fixture from the price history; the record classes and the engine installed.
class RebuildDb : public test::EngineTestDb {
protected:
    // A skip or fatal failure in the base SetUp returns only from that function, hence the check
    // before the first insert. The opening purchase is dated 10 April, before kD0, so a rebuild
    // from a kD0 base must not count it again.
    void SetUp() override {
        EngineTestDb::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        Insert(1, {{"CDT_TaxIdentifier", "C-1"}});
        Account({});
        Security("ACME");
        DailyCloses("ACME", kD0 - 5, kToday, 12.0);
        // The account holds from an opening purchase before every date of the fixture.
        Trade(kD0 - 20, "BUY", "ACME", 100, -1000);
    }

    // Empties the whole account table before inserting A-1, so a test can call it again to change
    // the account's settings. Rows of other accounts have to be inserted afterwards. The engine's
    // record for A-1 is reset last, once the new row is in place.
    void Account(const std::vector<test::ColValue>& more) {
        Clear(3);
        Insert(3, test::UnaccruedAccountRow("A-1", more));
        Engine().ResetRelevantADTrec("A-1");
    }
    void Security(const char* symbol, const std::vector<test::ColValue>& more = {}) {
        Insert(19, test::PricedSecurityRow(symbol, more));
    }
    void Trade(TDateTime day, const char* tac, const char* symbol, double qty, double amount,
               const std::vector<test::ColValue>& more = {}) {
        Insert(kPTR, test::TradeRow("A-1", day, tac, symbol, qty, amount, more));
    }
    // The row starts unperturbed and without control bits, so an unforced rebuild finds no reason
    // to run. Tests pass other values through more.
    void Valuation(TDateTime day, const std::vector<test::ColValue>& more = {}) {
        Insert(kPVL, With({{"PVL_ClientAccountNumber", "A-1"},
                           {"PVL_Date", Variant::FromDate(day)},
                           {"PVL_ProgCtrlBits", 0},
                           {"PVL_Perturbed", false}},
                          more));
    }
    // The tests pass type 10 with "(CASH)" and 20 with securities. No valuation is added here; a
    // position whose date has none is an orphan that a rebuild deletes.
    void Position(TDateTime day, const char* symbol, int rtype, double qty,
                  const std::vector<test::ColValue>& more = {}) {
        Insert(kPPO, With({{"PPO_ClientAccountNumber", "A-1"},
                           {"PPO_Date", Variant::FromDate(day)},
                           {"PPO_Symbol", symbol},
                           {"PPO_RType", rtype},
                           {"PPO_Position", qty},
                           {"PPO_ProgCtrlBits", 0}},
                          more));
    }
    // A valued date holding 100 ACME and 500 in cash.
    void ValuedDate(TDateTime day) {
        // No transaction in the fixture explains the 500 in cash. Finding 500 on a later date
        // therefore shows that the balance came from this base and not from a replay of all
        // trades.
        Valuation(day);
        Position(day, "ACME", 20, 100, {{"PPO_MktPrice", 12.0}, {"PPO_XRate", 1.0}, {"PPO_PriceFactor", 1.0}});
        Position(day, "(CASH)", 10, 500);
    }

    // Runs one unchained rebuild: the base pointers start empty, so the engine has to find the
    // base itself, and whatever it leaves in them is dropped. The result is true when the stored
    // rows changed, and false both for an identical rebuild and for a date that is refused.
    bool Rebuild(TDateTime day, const char* symbol = "*", bool force = true) {
        std::unique_ptr<TPPOrec> basePositions;
        std::unique_ptr<TPVLrec> baseValuation;
        TDnloadType dl = TDnloadType::DontDnload;
        return Engine().RecalcPPOrecsForAcctAndDate("A-1", false, day, basePositions, baseValuation, dl, symbol,
                                                    force, true);
    }
    // The stored position of the symbol on the day; NaN without a row.
    double Held(TDateTime day, const char* symbol) {
        auto rows = Ops().GetPPOrecsForDateAndSymbol("A-1", symbol, day, "*");
        return rows->IsOnRecord() ? rows->TFldValue(ppof::Position).AsDouble() : kNone;
    }
    // The returned object exists even when no valuation is stored, so callers test IsOnRecord.
    // PvlMoney skips that test and is meant for dates known to have a valuation.
    std::unique_ptr<TPVLrec> ValuationOn(TDateTime day) {
        return RecAs<TPVLrec>(Ops().GetPVLrecsForDateRange("A-1", day, day, "*"));
    }
    Currency PvlMoney(TDateTime day, int fld) { return ValuationOn(day)->TFldValue(fld).AsCurrency(); }
    // A symbol stored twice appears twice here, so comparing with UnorderedElementsAre also proves
    // that no duplicate rows are left.
    std::vector<std::string> SymbolsOn(TDateTime day) {
        auto rows = Ops().GetPPOrecsForDateAndSymbol("A-1", "*", day, "*");
        return Column(*rows, ppof::Symbol);
    }
    // Only a valuation on the day, no positions anywhere.
    void FreshValuation(TDateTime day) {
        // Both tables are cleared for every date, so nothing from an earlier loop pass can serve
        // as a base. The transactions stay.
        Clear(kPVL);
        Clear(kPPO);
        Valuation(day);
    }
};

TEST_P(RebuildDb, DatesThatAreNotRebuilt) {
    // An account without its row.
    std::unique_ptr<TPPOrec> p;
    std::unique_ptr<TPVLrec> v;
    TDnloadType dl = TDnloadType::DontDnload;
    EXPECT_FALSE(Engine().RecalcPPOrecsForAcctAndDate("B-9", false, kD1, p, v, dl, "*", true, true));
    EXPECT_TRUE(Logged("B-9 has no account record. Bypassing Position computations.."));
    EXPECT_TRUE(Stored(kPVL, "PVL_Date", "PVL_Date").empty());

    // A valuation taken from a reconciliation.
    Valuation(kD1, {{"PVL_ProgCtrlBits", 1 << 8}});
    // A quantity of 7 matches no trade; a rebuild would replace it with 100. Still reading 7
    // proves that the date was left alone, here and in the unforced case below, which keeps this
    // row.
    Position(kD1, "ACME", 20, 7);
    EXPECT_FALSE(Rebuild(kD1));
    EXPECT_EQ(Held(kD1, "ACME"), 7);

    // Nothing perturbed on the date and the rebuild not forced.
    Clear(kPVL);
    Valuation(kD1);
    EXPECT_FALSE(Rebuild(kD1, "*", false));
    EXPECT_EQ(Held(kD1, "ACME"), 7);
}

// The base has no cash row, yet the rebuilt date gets one with 0. Had the opening purchase been
// replayed on top of the base, ACME would be 200 and cash -1000.
TEST_P(RebuildDb, TheBaseIsCarriedForwardWithACashRow) {
    Valuation(kD0);
    Position(kD0, "ACME", 20, 100, {{"PPO_MktPrice", 12.0}, {"PPO_XRate", 1.0}, {"PPO_PriceFactor", 1.0}});
    EXPECT_TRUE(Rebuild(kD1));
    EXPECT_THAT(SymbolsOn(kD1), UnorderedElementsAre("ACME", "(CASH)"));
    EXPECT_EQ(Held(kD1, "ACME"), 100);
    EXPECT_EQ(Held(kD1, "(CASH)"), 0);
    EXPECT_EQ(PvlMoney(kD1, pvlf::MarginInterest), Currency());
    EXPECT_TRUE(Logged("RecalcPPOrecsForAcctAndDate=A-1 for " + FormatUserDate(kD1) + " Symbol=*"));
    EXPECT_TRUE(Logged("RecalcPPOrecsForAcctAndDate done for AcctNum A-1"));
}

TEST_P(RebuildDb, ChainedDatesHandTheirRowsOn) {
    ValuedDate(kD0);
    Trade(kD2 - 1, "BUY", "ACME", 10, -100);
    std::unique_ptr<TPPOrec> positions;
    std::unique_ptr<TPVLrec> valuation;
    TDnloadType dl = TDnloadType::DontDnload;
    TEnginePFXcalcs& e = Engine();
    // With chaining on, both pointers work in and out: they go in empty and come back owning the
    // rows of kD1, ready to be the base of the next date.
    EXPECT_TRUE(e.RecalcPPOrecsForAcctAndDate("A-1", true, kD1, positions, valuation, dl, "*", true, true));
    ASSERT_TRUE(positions && valuation);
    EXPECT_EQ(valuation->TFldValue(pvlf::Date).AsDate(), kD1);
    // The next date starts from the rows handed back, not from the stored ones.
    Clear(kPPO);
    // The call takes the kD1 rows as its base and replaces them with those of kD2. The purchase of
    // 14 May lies between the two dates, so 100 + 10 = 110.
    EXPECT_TRUE(e.RecalcPPOrecsForAcctAndDate("A-1", true, kD2, positions, valuation, dl, "*", true, true));
    EXPECT_EQ(Held(kD2, "ACME"), 110);
    ASSERT_TRUE(valuation);
    EXPECT_EQ(valuation->TFldValue(pvlf::Date).AsDate(), kD2);

    // A single symbol never chains: whatever came in is freed.
    e.RecalcPPOrecsForAcctAndDate("A-1", true, kD2, positions, valuation, dl, "ACME", true, true);
    EXPECT_FALSE(positions || valuation);
}

// The only trade is on 15 May, after kD1, so on 10 May the account did not exist yet. The rebuild
// deletes the positions and the valuation and still returns true, because stored rows changed. The
// fixture's opening purchase has to be cleared first, or the account would count as open since
// April.
TEST_P(RebuildDb, AnAccountOpenedLaterLosesTheDate) {
    Clear(kPTR);
    Trade(kD1 + 5, "BUY", "ACME", 10, -100);
    ValuedDate(kD1);
    EXPECT_TRUE(Rebuild(kD1));
    EXPECT_TRUE(SymbolsOn(kD1).empty());
    EXPECT_FALSE(ValuationOn(kD1)->IsOnRecord());
}

// The quantities 999, 1, 2 and 3 are markers that would show if a bad row survived or was used.
// The orphan is later than kD0 but must not become the base: ACME ends at 100 and cash at 500,
// both from kD0.
TEST_P(RebuildDb, OrphansDuplicateCashRowsAndBlankSymbolsGo) {
    ValuedDate(kD0);
    Position(kD0 + 3, "ACME", 20, 999);  // no valuation on that date
    Valuation(kD1);
    Position(kD1, "(CASH)", 10, 1);
    Position(kD1, "(CASH)", 10, 2);
    Position(kD1, "", 20, 3);
    EXPECT_TRUE(Rebuild(kD1));
    EXPECT_TRUE(std::isnan(Held(kD0 + 3, "ACME")));
    EXPECT_THAT(SymbolsOn(kD1), UnorderedElementsAre("ACME", "(CASH)"));
    EXPECT_EQ(Held(kD1, "(CASH)"), 500);
    EXPECT_EQ(Held(kD1, "ACME"), 100);
}

TEST_P(RebuildDb, ATinyBasePositionIsCarriedOnlyWithAccruedIncome) {
    // The tested quantity, 0.0000005, is half the minimum size set here, so on quantity alone the
    // row would be dropped. An accrued amount of 0.01, stored together with bit 22, keeps it.
    Ops().UserPrefs().QtyDecPlaces = 4;
    Engine().MinPositionSize = 0.000001;
    Security("BND");
    const struct {
        double accrued;
        int bits;
        bool carried;
    } cases[] = {{0, 0, false}, {0.01, 1 << 22, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.carried);
        FreshValuation(kD0);
        // BND has no transactions, so a row on kD1 can come only from this base position.
        Position(kD0, "BND", 20, 0.0000005,
                 {{"PPO_LocalAccrued", C(c.accrued)}, {"PPO_Accrued", C(c.accrued)}, {"PPO_ProgCtrlBits", c.bits}});
        Rebuild(kD1);
        EXPECT_EQ(std::isnan(Held(kD1, "BND")), !c.carried);
    }
}

// The paired receipt adds its 10 shares but not its 100 to the additions, while the paired deposit
// counts: 250, not 350. Margin interest takes the charge of -12.50 as a positive amount and leaves
// out the credit of 3, or it would be 9.50. Taxes are netted: 30 - 10 = 20.
TEST_P(RebuildDb, FlowsMarginInterestAndTaxesOfThePeriod) {
    ValuedDate(kD0);
    Trade(kD1 - 4, "RCV", "ACME", 10, 100, {{"PTR_IsinDLVRCVPair", true}});
    Trade(kD1 - 3, "DPF", "(CASH)", 0, 250, {{"PTR_IsinDLVRCVPair", true}});
    Trade(kD1 - 2, "IOB", "(CASH)", 0, -12.50);
    Trade(kD1 - 2, "IOB", "(CASH)", 0, 3);
    Trade(kD1 - 1, "ETX", "", 0, 0, {{"PTR_EstTaxes", C(30)}});
    Trade(kD1 - 1, "ETX", "", 0, 0, {{"PTR_EstTaxes", C(-10)}});  // a tax credit
    EXPECT_TRUE(Rebuild(kD1));
    EXPECT_EQ(PvlMoney(kD1, pvlf::CumAdditions), C(250));
    EXPECT_EQ(PvlMoney(kD1, pvlf::MarginInterest), C(12.50));
    EXPECT_EQ(PvlMoney(kD1, pvlf::PeriodEstTaxes), C(20));
    EXPECT_EQ(Held(kD1, "ACME"), 110);

    // The cash alone, twice: the period sums, not doubled.
    for (int run = 0; run < 2; ++run) {
        // A cash-only rebuild must compute the period sums afresh and replace the stored ones.
        // Adding to them would turn 12.50 into 25 on the first run.
        SCOPED_TRACE(run);
        Rebuild(kD1, "(CASH)");
        EXPECT_EQ(PvlMoney(kD1, pvlf::MarginInterest), C(12.50));
        EXPECT_EQ(PvlMoney(kD1, pvlf::PeriodEstTaxes), C(20));
    }
}

// All three rebuilds are forced, so the false in the middle comes from comparing new rows with
// stored ones, not from skipping the work. The deposit of 5 then changes the cash and the result
// is true again.
TEST_P(RebuildDb, AnIdenticalRebuildChangesNothing) {
    ValuedDate(kD0);
    Valuation(kD1);
    EXPECT_TRUE(Rebuild(kD1));
    EXPECT_FALSE(Rebuild(kD1));
    Trade(kD1 - 1, "DPF", "(CASH)", 0, 5);
    EXPECT_TRUE(Rebuild(kD1));
}

TEST_P(RebuildDb, OnlyTheFundsOwnCalculatorAddsAssignedIncome) {
    Account({{"ADT_FundAccounting", true}});
    // Inserted after Account, which empties the table. P-2 needs its own fund row so that a
    // calculator for another account can be obtained below.
    Insert(3, {{"ADT_ClientAccountNumber", "P-2"}, {"ADT_TaxIdentifier", "C-1"}, {"ADT_FundAccounting", true}});
    ValuedDate(kD0);
    Valuation(kD1);
    ASSERT_NE(Engine().GetFAcalcs("A-1"), nullptr);
    Rebuild(kD1);
    const auto calls = script_.Named("InsertAssignedIncomePPOrecs");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].Args[0].AsDate(), kD1);
    EXPECT_EQ(calls[0].Args[1].AsString(), "A-1");

    // Asking for P-2 makes its calculator the current one. The rebuild of A-1 must then not call
    // it, so the count stays at the 1 from the first rebuild.
    ASSERT_NE(Engine().GetFAcalcs("P-2"), nullptr);
    Rebuild(kD1);
    EXPECT_EQ(script_.Count("InsertAssignedIncomePPOrecs"), 1);
}

// The change of 10 shares is applied to each later date instead of rebuilding it: 100 becomes 110
// on kD2, and kD3, which had no ACME row, gets one holding just the 10. Value on kD2 rises by 10 *
// 12 = 120; the 100 paid is not taken off, because only ACME is rebuilt.
TEST_P(RebuildDb, ASingleSymbolChangeMovesEveryLaterDate) {
    ValuedDate(kD0);
    Rebuild(kD1);
    Rebuild(kD2);
    Valuation(kD3);
    Position(kD3, "(CASH)", 10, 500);  // ACME missing on the last date
    const Currency valueBefore = PvlMoney(kD2, pvlf::Value);
    Trade(kD1 - 1, "BUY", "ACME", 10, -100);
    EXPECT_TRUE(Rebuild(kD1, "ACME"));
    EXPECT_EQ(Held(kD1, "ACME"), 110);
    EXPECT_EQ(Held(kD2, "ACME"), 110);
    EXPECT_EQ(Held(kD3, "ACME"), 10);
    EXPECT_EQ(PvlMoney(kD2, pvlf::Value) - valueBefore, C(120));
}

// The two purchases add 10 + 5 = 15 shares, worth 15 * 12 = 180. Carrying one sub-account's change
// alone would give 120 or 60. The fixture's purchase is cleared because it names no sub-account.
TEST_P(RebuildDb, ASingleSymbolChangeInSeveralSubAccountsIsSummed) {
    Account({{"ADT_AcctIDActive", true}});
    Clear(kPTR);
    Trade(kD0 - 20, "BUY", "ACME", 100, -1000, {{"PTR_AcctID", "IRA"}});
    Trade(kD0 - 20, "BUY", "ACME", 100, -1000, {{"PTR_AcctID", "TAX"}});
    Valuation(kD0);
    Rebuild(kD0);
    Rebuild(kD1);
    Rebuild(kD2);
    const Currency d1Before = PvlMoney(kD1, pvlf::Value), d2Before = PvlMoney(kD2, pvlf::Value);
    Trade(kD1 - 1, "BUY", "ACME", 10, -100, {{"PTR_AcctID", "IRA"}});
    Trade(kD1 - 1, "BUY", "ACME", 5, -50, {{"PTR_AcctID", "TAX"}});
    EXPECT_TRUE(Rebuild(kD1, "ACME"));
    EXPECT_EQ(PvlMoney(kD1, pvlf::Value) - d1Before, C(180));
    EXPECT_EQ(PvlMoney(kD2, pvlf::Value) - d2Before, C(180));
}

TEST_P(RebuildDb, AnOldIntradayPriceIsRestoredOnlyToday) {
    Account({{"ADT_AcctIDActive", true}});
    for (TDateTime day : {kD1, kToday}) {
        SCOPED_TRACE(FormatUserDate(day));
        FreshValuation(day);
        // The stored row's account id is not the transaction's, so the rebuilt row starts unpriced.
        Position(day, "ACME", 20, 100,
                 {{"PPO_AcctID", "IRA"}, {"PPO_MktPrice", 15.0}, {"PPO_XRate", 1.0}, {"PPO_ProgCtrlBits", 1 << 13}});
        Rebuild(day);
        auto rows = Ops().GetPPOrecsForDateAndSymbol("A-1", "ACME", day, "*");
        ASSERT_TRUE(rows->IsOnRecord());
        // An old date takes its price from the history instead.
        EXPECT_EQ(rows->TFldValue(ppof::MktPrice).AsDouble(), day == kToday ? 15.0 : 12.0);
        if (day != kToday) {
            EXPECT_FALSE(rows->GetCtrlBit(13));
        }
    }
}

// The age is counted back from the rebuilt date: 10 days before kD1 is 30 April and the row
// disappears, 100 days before is 31 January and the 5 contracts are carried on. The limit itself
// is not tested.
TEST_P(RebuildDb, AnOptionExpiredWithinNinetyDaysLapses) {
    const struct {
        int daysAgo;
        double held;
    } cases[] = {{10, kNone}, {100, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.daysAgo);
        FreshValuation(kD0);
        Position(kD0, "ACM-", 20, 5,
                 {{"PPO_OptionExpDate", Variant::FromDate(kD1 - c.daysAgo)}, {"PPO_MktPrice", 1.0},
                  {"PPO_XRate", 1.0}});
        Rebuild(kD1);
        const double held = Held(kD1, "ACM-");
        if (std::isnan(c.held)) EXPECT_TRUE(std::isnan(held));
        else EXPECT_EQ(held, c.held);
    }
}

// From 1 June 2021 to 10 May 2024 is just under three years, so yearly chunks need three fetches,
// the last one shorter. The second deposit falls exactly two years after the first; counted in two
// neighbouring chunks it would give 200 instead of 150.
TEST_P(RebuildDb, TheCashAloneIsReplayedInYearChunks) {
    Clear(kPTR);
    const TDateTime first = EncodeDate(2021, 6, 1);
    Trade(first, "DPF", "(CASH)", 0, 100);
    Trade(EncodeDate(2023, 6, 1), "DPF", "(CASH)", 0, 50);
    Valuation(kD1);
    Rebuild(kD1, "(CASH)");
    EXPECT_EQ(Held(kD1, "(CASH)"), 150);
    int fetches = 0;
    // Counts log lines by their text, so rewording that message in the engine's data layer breaks
    // this test even if the fetching is unchanged.
    for (const auto& line : log) fetches += line.find("FsvOps.GetPTRRecsForDateRange #1=A-1") != std::string::npos;
    EXPECT_EQ(fetches, 3);
}

// Supplies the parameters for the TEST_P cases above, which need an instantiation to run; each
// case runs once per backend.
QV_BOTH_BACKENDS(RebuildDb);

}  // namespace
}  // namespace qv::rebuild_test
