// The valuation passes on both engines: which dates of an account are rebuilt from a date (the
// perturbed look-back, the carry of a change, frozen rows, the base handed from date to date), the
// batch valuation's dates, rows, skips, status values and closing lines, the date expansion of the
// multi-date modes, and the operations on single valuation rows.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/fsv_PFXcalcs.h"
#include "engine/testsupport/ColValues.h"
#include "engine/testsupport/EngineTestDb.h"
#include "finops/TFsvOps.h"
#include "finops/testsupport/FinOpsTestDb.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_dates.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StringList.h"
#include "schema/fs_TabDefs.h"
#include "foundation/QVTacCodes.h"
#include "schema/fsv_PPOfields.h"
#include "schema/fsv_PTRfields.h"
#include "schema/fsv_PVLfields.h"

namespace qv::valuation_test {
namespace {

// Record type numbers that the cases pass to Insert, Stored and RecTypeTableName to pick a table.
constexpr int kADT = 3, kARC = 5, kPTR = 12, kPVL = 13, kPPO = 14;
const TDateTime kToday = test::kFinOpsToday;  // Monday 20 May 2024
// The start of the fixture's holding. List dates before it must not produce a valuation.
const TDateTime kFirstTrade = EncodeDate(2023, 12, 1);

Currency C(double units) { return Currency::FromDouble(units); }
TDateTime D(int y, int m, int d) { return EncodeDate(y, m, d); }

// Writes days in the same serial text form that the expansion reads and appends, so lists can be
// compared as strings.
StringList Dates(const std::vector<TDateTime>& days) {
    StringList list;
    for (TDateTime d : days) list.Add(DateToSerialStr(d));
    return list;
}

// ---- the date expansion

TEST(ValuationDates, TheMultiDateModesAddTheirDaysUpToYesterday) {
    using M = TMultiValDates;
    // Each case holds the mode, the list as given, the clock, and the days expected behind the
    // given ones. In the case up to yesterday the clock stands at noon on Monday 20 May, so the
    // window closes on Sunday the 19th and Friday the 17th is the last day added.
    const struct {
        const char* name;
        M mode;
        std::vector<TDateTime> list;
        TDateTime now;
        std::vector<TDateTime> added;
    } cases[] = {
        {"one date", M::mvd_SingleDate, {D(2024, 3, 15)}, D(2024, 4, 10), {}},
        {"no first date", M::mvd_DailyforMon, {1}, D(2024, 4, 10), {}},
        // Good Friday and the Saturday go; the Sunday month end stays.
        {"daily for the month",
         M::mvd_DailyforMon,
         {D(2024, 3, 15)},
         D(2024, 4, 10),
         {D(2024, 3, 18), D(2024, 3, 19), D(2024, 3, 20), D(2024, 3, 21), D(2024, 3, 22), D(2024, 3, 25),
          D(2024, 3, 26), D(2024, 3, 27), D(2024, 3, 28), D(2024, 3, 31)}},
        {"daily for the month, up to yesterday",
         M::mvd_DailyforMon,
         {D(2024, 5, 15)},
         kToday + 0.5,
         {D(2024, 5, 16), D(2024, 5, 17)}},
        {"a listed date is not added twice",
         M::mvd_DailyforWk,
         {D(2024, 5, 6), D(2024, 5, 8)},
         kToday,
         {D(2024, 5, 7), D(2024, 5, 9), D(2024, 5, 10)}},
        {"daily from the prior week end",
         M::mvd_DailyFmPriorWkEnd,
         {D(2024, 5, 16)},
         kToday,
         {D(2024, 5, 13), D(2024, 5, 14), D(2024, 5, 15)}},
        {"quarter ends to date",
         M::mvd_QtrEndingToCurDate,
         {D(2023, 11, 15)},
         D(2024, 7, 10),
         {D(2023, 9, 30), D(2023, 12, 31), D(2024, 3, 31), D(2024, 6, 30)}},
        {"the quarter end before the end",
         M::mvd_MonEndingFmPriorQtrEnd,
         {D(2024, 2, 10)},
         kToday,
         {D(2024, 3, 31)}},
        {"week and month ends for the year",
         M::mvd_WkMonthEnding,
         {D(2024, 4, 20)},
         kToday,
         {D(2024, 4, 26), D(2024, 4, 30), D(2024, 5, 3), D(2024, 5, 10), D(2024, 5, 17)}},
        {"month ends to date",
         M::mvd_MonEndingToCurDate,
         {D(2024, 1, 10)},
         kToday,
         {D(2024, 1, 31), D(2024, 2, 29), D(2024, 3, 31), D(2024, 4, 30)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StringList list = Dates(c.list);
        TEnginePFXcalcs::AddMultiValDates(list, c.mode, c.now);
        // The given entries come first in their own order and the added ones follow, so the
        // comparison also checks that the expansion does not sort.
        std::vector<std::string> expected = Dates(c.list).ToVector();
        for (TDateTime d : c.added) expected.push_back(DateToSerialStr(d));
        EXPECT_EQ(list.ToVector(), expected);
    }
}

// ---- the database cases

// Account A-1 of client C-1 holding 100 ACME (priced 12 every day) from kFirstTrade.
class ValuationDb : public test::EngineTestDb {
protected:
    void SetUp() override {
        EngineTestDb::SetUp();
        // The inserts need a working database, so a base set-up that skipped or failed ends here.
        if (IsSkipped() || HasFatalFailure()) return;
        Insert(1, {{"CDT_TaxIdentifier", "C-1"}});
        Account("A-1");
        Insert(19, test::PricedSecurityRow("ACME"));
        // Closes begin five days before the first trade, so prices exist around the purchase as
        // well.
        DailyCloses("ACME", kFirstTrade - 5, kToday, 12.0);
        // The purchase takes cash to -1000 while the shares are worth 1200, which is where the
        // cash and value figures in the cases come from.
        Trade("A-1", kFirstTrade, "BUY", "ACME", 100, -1000);
    }

    // Client C-1 taxed at 30 % on income, 35 % on short-term gains; ACME a stock.
    void TaxRates() {
        // Updates rows that SetUp has already inserted. With these rates a dividend of 100 is
        // taxed 30, and a short-term gain of 50 is taxed 17.50.
        db.Execute("UPDATE " + std::string(RecTypeTableName(1)) + " SET CDT_TaxRateClass = 'STD'");
        db.Execute("UPDATE " + std::string(RecTypeTableName(19)) + " SET SLF_SecType = 'STK'");
        // Dated well before the first trade, so the rates cover the trades of the cases.
        Insert(11, {{"ATX_TaxRateClass", "STD"}, {"ATX_Date", Variant::FromDate(D(2020, 1, 1))},
                    {"ATX_OrdFedRate", 30.0}, {"ATX_OrdStateRate", 0.0}, {"ATX_OrdLocalRate", 0.0},
                    {"ATX_STGainsRate", 35.0}, {"ATX_LTGainsRate", 15.0}, {"ATX_LTGainsHoldMons", 12}});
    }
    void Account(const char* acct, const std::vector<test::ColValue>& more = {}) {
        Insert(kADT, test::UnaccruedAccountRow(acct, more));
    }
    void Trade(const char* acct, TDateTime day, const char* tac, const char* symbol, double qty, double amount) {
        Insert(kPTR, test::TradeRow(acct, day, tac, symbol, qty, amount));
    }
    // Inserts a bare row with no figures. Unmarked by default, it can serve as the base of a
    // rebuild or as a date that must be left alone.
    void Valuation(TDateTime day, bool perturbed = false, const std::vector<test::ColValue>& more = {},
                   const char* acct = "A-1") {
        std::vector<test::ColValue> cols = {{"PVL_ClientAccountNumber", acct},
                                            {"PVL_Date", Variant::FromDate(day)},
                                            {"PVL_ProgCtrlBits", 0},
                                            {"PVL_Perturbed", perturbed}};
        cols.insert(cols.end(), more.begin(), more.end());
        Insert(kPVL, cols);
    }
    // Marks a stored row in the database, as a change to the account would. The day must already
    // have a valuation.
    void Mark(TDateTime day) {
        auto rows = Ops().GetPVLrecsForDateRange("A-1", day, day, "*");
        rows->SeTFld(pvlf::Perturbed, Variant(true));
        rows->UpdateBatch();
    }
    // The stored position of the symbol on the day; NaN without a row.
    double Held(TDateTime day, const char* symbol, const char* acct = "A-1") {
        // NaN equals nothing, so a missing position fails an equality check instead of passing for
        // a holding of zero.
        auto rows = Ops().GetPPOrecsForDateAndSymbol(acct, symbol, day, "*");
        return rows->IsOnRecord() ? rows->TFldValue(ppof::Position).AsDouble() : std::nan("");
    }
    // The range begins at day 2 and runs past the current day, so rows written on unexpected dates
    // show up too.
    std::vector<std::string> ValuedDays(const char* acct = "A-1") {
        auto rows = Ops().GetPVLrecsForDateRange(acct, 2, kToday + 1000, "PVL_Date");
        std::vector<std::string> days;
        for (rows->FsFirst(); !rows->EoforEmpty(); rows->Next())
            days.push_back(FormatUserDate(rows->TFldValue(pvlf::Date).AsDate()));
        return days;
    }
    Currency PvlMoney(TDateTime day, int fld) {
        auto rows = Ops().GetPVLrecsForDateRange("A-1", day, day, "*");
        return rows->TFldValue(fld).AsCurrency();
    }
    // No price download, and stale prices are accepted, so a case depends on the stored closes
    // alone.
    void RecalcFrom(TDateTime day, bool force = false) {
        Engine().RecalcPVLrecsForAcctFromDate("A-1", day, force, TDnloadType::DontDnload, true, false);
    }
    // Looks for the line that the rebuild of a day writes to the log. A case that checks a second
    // run has to clear the log first, or the lines of the earlier run would still match.
    bool Rebuilt(TDateTime day) {
        const std::string line = "RecalcPPOrecsForAcctAndDate=A-1 for " + FormatUserDate(day) + " Symbol=*";
        for (const auto& l : log)
            if (l == line) return true;
        return false;
    }
    // The status values written through the job's callback since the capture began, as "key=value".
    void CaptureStatus() {
        // Status values are read from the debug trace: the text after the marker has the form
        // key=value. The sink keeps a pointer to the fixture, so it has to be removed before the
        // fixture ends.
        SetDebugTraceSink([this](const std::string& line) {
            const std::string key = " In TIOCallBackType.ProcStatusProgress. ";
            if (const auto at = line.find(key); at != std::string::npos) status_.push_back(line.substr(at + key.size()));
        });
    }
    void TearDown() override {
        // Detaches the sink that refers to this object before the base class tears down.
        SetDebugTraceSink(nullptr);
        EngineTestDb::TearDown();
    }
    std::vector<std::string> Status(const std::string& key) const {
        std::vector<std::string> values;
        // The match includes the equals sign, so a key that is merely the beginning of another
        // does not pick up its values.
        for (const auto& s : status_)
            if (s.rfind(key + "=", 0) == 0) values.push_back(s.substr(key.size() + 1));
        return values;
    }

    std::vector<std::string> status_;
};

// Covers both empty lists. A mode that would add days is passed on purpose, so an unchanged list
// shows that the check precedes the expansion.
TEST_P(ValuationDb, AnEmptyListDoesNothing) {
    CaptureStatus();
    StringList accts, dates = Dates({D(2024, 5, 10)}), noDates;
    accts.Add("A-1");
    StringList none;
    Engine().AddOrRecalcPVLrecsForDates(none, dates, false, TDnloadType::DontDnload, true, false, false,
                                        TRecomputeTaxes::tc_NoTaxCalc, false, 0, TMultiValDates::mvd_DailyforMon,
                                        false);
    Engine().AddOrRecalcPVLrecsForDates(accts, noDates, false, TDnloadType::DontDnload, true, false, false,
                                        TRecomputeTaxes::tc_NoTaxCalc, false, 0, TMultiValDates::mvd_DailyforMon,
                                        false);
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(status_.empty());
    EXPECT_EQ(dates.Count(), 1);
    EXPECT_TRUE(ValuedDays().empty());
}

// One run with a list date before the first trade, a repeated date, a stored date, a closed
// account and a NoBatch account, followed by the reconciliation pass.
TEST_P(ValuationDb, ABatchMarksOrAddsItsDatesAndSkipsClosedAndNoBatchAccounts) {
    // The day in before lies three days ahead of the first trade: it starts the range but gets no
    // valuation.
    const TDateTime d1 = D(2024, 5, 10), d2 = D(2024, 5, 13), d3 = D(2024, 5, 15), before = kFirstTrade - 3;
    // A-2 closed after the first list date; A-3 takes no part in batch work.
    Account("A-2", {{"ADT_DateClosed", Variant::FromDate(d1 + 1)}});
    // Closed on 11 May, the account can be valued on the 10th, while the 13th and the 15th are
    // skipped.
    Account("A-3", {{"ADT_NoBatch", true}});
    Trade("A-2", kFirstTrade, "BUY", "ACME", 10, -100);
    Trade("A-3", kFirstTrade, "BUY", "ACME", 10, -100);
    Valuation(D(2024, 4, 30));
    Valuation(d2);  // already there: marked and rebuilt, not doubled
    // A reconciliation row recent enough for A-1 only.
    Insert(kARC, {{"ARC_ClientAccountNumber", "A-1"}, {"ARC_ReconDate", Variant::FromDate(d3 - 1)},
                  {"ARC_Symbol", "ACME"}});
    CaptureStatus();
    // Unsorted and with 10 May twice, so the batch has to sort and reduce the list itself.
    StringList accts, dates = Dates({d3, before, d1, d2, d1});
    for (const char* a : {"A-1", "A-2", "A-3"}) accts.Add(a);
    Engine().AddOrRecalcPVLrecsForDates(accts, dates, false, TDnloadType::DontDnload, true, false, false,
                                        TRecomputeTaxes::tc_NoTaxCalc, true, 0, TMultiValDates::mvd_SingleDate,
                                        false);

    // The stored 30 April row stays, the 10th and the 15th are added, and the 13th appears once.
    EXPECT_EQ(ValuedDays("A-1"), (std::vector<std::string>{FormatUserDate(D(2024, 4, 30)), FormatUserDate(d1),
                                                           FormatUserDate(d2), FormatUserDate(d3)}));
    EXPECT_EQ(Held(d3, "ACME"), 100);
    // 100 shares at 12 make 1200, less the 1000 paid for them: 200.
    EXPECT_EQ(PvlMoney(d2, pvlf::Value), C(1200 - 1000));
    // The rebuild starts before the first trade and passes this row too, but it has no mark and no
    // change reaches it.
    EXPECT_FALSE(Rebuilt(D(2024, 4, 30)));
    EXPECT_EQ(ValuedDays("A-2"), (std::vector<std::string>{FormatUserDate(d1)}));
    EXPECT_EQ(Held(d1, "ACME", "A-2"), 10);
    EXPECT_TRUE(ValuedDays("A-3").empty());

    const std::string closed = "Skipping Acct#A-2 due to ClosedDate=" + FormatUserDate(d1 + 1) + " or NoBatch";
    int skips = 0;
    for (const auto& l : log) skips += l == closed;
    // Two, because 13 and 15 May both lie after the close date.
    EXPECT_EQ(skips, 2);
    // The range names the earliest list date although no account is valued on it.
    EXPECT_TRUE(Logged("Recomputing valuations from " + FormatUserDate(before) + " to " + FormatUserDate(d3) +
                       " Download=Never Download"));
    EXPECT_TRUE(Logged("No batch skip A-3"));
    // The closed account still takes part in the reconciliation pass. It has no reconciliation
    // row, so it gets the message that none was found.
    EXPECT_TRUE(Logged("Reconciling A-2"));
    EXPECT_TRUE(Logged("No Recon Recs found"));
    EXPECT_TRUE(Logged("Completed Batch Valuation for 2 Accounts."));
    EXPECT_TRUE(Logged("Skipped Batch Valuation for 1 Accounts."));

    EXPECT_EQ(Status("ProcessRecNo"), (std::vector<std::string>{"A-1", "A-2", "A-3"}));
    const auto percents = Status("PercentDone");
    ASSERT_FALSE(percents.empty());
    // Valuation and reconciliation both count up, so the percentage may fall back between them. It
    // must stay within 100 and finish there.
    for (const auto& p : percents) EXPECT_LE(std::stoi(p), 100) << p;
    EXPECT_EQ(percents.back(), "100");
    // Three accounts were found, and the NoBatch one counts among them. The closing lines above
    // divide them into 2 and 1.
    EXPECT_EQ(Status("SuccessCount"), (std::vector<std::string>{"3"}));
}

// X-9 and X-8 are not in the account table. In the first case the cache has to be loaded through
// the second number, and in the other case there is no account left to value.
TEST_P(ValuationDb, AMissingFirstAccountDoesNotStopTheBatch) {
    const TDateTime d1 = D(2024, 5, 10);
    const struct {
        std::vector<const char*> accts;
        bool valued;
    } cases[] = {{{"X-9", "A-1"}, true}, {{"X-9", "X-8"}, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.accts[1]);
        // Valuations left by the previous case would otherwise satisfy the count below.
        db.Execute("DELETE FROM " + std::string(RecTypeTableName(kPVL)));
        log.clear();
        StringList accts, dates = Dates({d1});
        for (const char* a : c.accts) accts.Add(a);
        Engine().AddOrRecalcPVLrecsForDates(accts, dates, false, TDnloadType::DontDnload, true, false, false,
                                            TRecomputeTaxes::tc_NoTaxCalc, false, 0, TMultiValDates::mvd_SingleDate,
                                            false);
        EXPECT_EQ(ValuedDays().size(), c.valued ? 1u : 0u);
        EXPECT_EQ(Logged("Accounts not found"), !c.valued);
        EXPECT_EQ(Logged("Completed Batch Valuation for 1 Accounts."), c.valued);
    }
}

// The three true arguments accept stale prices, transfer the blotter and remove duplicates.
// Results of all preparation steps are then checked in the stored rows and the positions.
TEST_P(ValuationDb, ABatchPreparesItsAccountsFromTheBlotterWithoutDuplicatesAndWithTaxes) {
    TaxRates();
    const TDateTime d1 = D(2024, 5, 10), d2 = D(2024, 5, 15);
    // A purchase of 10 shares for 125, dated the day before the first valuation, so it must
    // already count on that date.
    Insert(4, {{"ATB_RepID", "R1"}, {"ATB_BrokerDealerAcctNo", "BD-1"}, {"ATB_ClientAccountNumber", "A-1"},
               {"ATB_ExecDate", Variant::FromDate(d1 - 1)}, {"ATB_TAC", "BUY"}, {"ATB_Symbol", "ACME"},
               {"ATB_Quantity", 10.0}, {"ATB_Price", 12.5}, {"ATB_Amount", C(-125)}, {"ATB_Description", "Bought"}});
    Trade("A-1", d1 + 1, "DPF", "(CASH)", 0, 5);
    Trade("A-1", d1 + 1, "DPF", "(CASH)", 0, 5);  // a duplicate
    Trade("A-1", d1 + 2, "DV+", "ACME", 0, 100);
    StringList accts, dates = Dates({d1, d2});
    accts.Add("A-1");
    Engine().AddOrRecalcPVLrecsForDates(accts, dates, false, TDnloadType::DontDnload, true, true, true,
                                        TRecomputeTaxes::tc_RecalcMissingTaxes, false, 0,
                                        TMultiValDates::mvd_SingleDate, false);
    // The transfer takes the row out of the blotter.
    EXPECT_TRUE(Stored(4, "ATB_Symbol", "ATB_Sequence").empty());
    EXPECT_TRUE(Logged("A-1: Checking for duplicates in "));
    // Two purchases, a single deposit left of the two identical ones, and the dividend.
    EXPECT_EQ(Stored(kPTR, "PTR_TAC", "PTR_Date"), (std::vector<std::string>{"BUY", "BUY", "DPF", "DV+"}));
    // The dividend has the latest date, so it is last in the list: 100 at 30 % gives 30.
    EXPECT_EQ(std::stod(Stored(kPTR, "PTR_EstTaxes", "PTR_Date").back()), 30);
    // 100 shares from the fixture plus the 10 from the blotter.
    EXPECT_EQ(Held(d1, "ACME"), 110);
    // Cash ends at -1020: both purchases, one deposit of 5 and the dividend of 100. A surviving
    // duplicate would give -1015.
    EXPECT_EQ(Held(d2, "(CASH)"), -1000 - 125 + 5 + 100);
}

// The same rows are rebuilt with the mark 100 and 130 days back, on either side of the 123-day
// look-back.
TEST_P(ValuationDb, APerturbedValuationWithinTheLookBackPullsTheRebuildBack) {
    const TDateTime from = D(2024, 5, 15);
    const struct {
        int daysBack;
        bool pulledBack;
    } cases[] = {{100, true}, {130, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.daysBack);
        // Positions are cleared along with valuations, so a position found later was written by
        // this case.
        db.Execute("DELETE FROM " + std::string(RecTypeTableName(kPVL)));
        db.Execute("DELETE FROM " + std::string(RecTypeTableName(kPPO)));
        log.clear();
        const TDateTime marked = from - c.daysBack, between = from - 50;
        // Unmarked and older than both marks, this row is the base in the first case. In the
        // second the base is the row 50 days back, so the mark lies before the rows that are read.
        Valuation(from - 150);
        Valuation(marked, true);
        Valuation(between);  // unmarked: rebuilt only as the change of the marked date carries on
        Valuation(from);
        RecalcFrom(from);
        EXPECT_EQ(Rebuilt(marked), c.pulledBack);
        EXPECT_EQ(Rebuilt(between), c.pulledBack);
        EXPECT_FALSE(Rebuilt(from - 150));
        // A date that was not rebuilt has no position row, which Held reports as NaN.
        EXPECT_EQ(std::isnan(Held(marked, "ACME")), !c.pulledBack);
    }
}

// Both deposits precede the last date, but only the one before the marked date changes its
// valuation. The other shows that the chain stops at the first rebuild without a change, even if
// later dates would come out differently.
TEST_P(ValuationDb, AChangeCarriesToTheNextDateAndNoChangeStops) {
    const TDateTime d1 = D(2024, 5, 1), d2 = D(2024, 5, 8), d3 = D(2024, 5, 15);
    const struct {
        const char* name;
        TDateTime deposit;
        double cashOnD3;
    } cases[] = {{"deposit before the marked date", d1 - 1, 5}, {"deposit after it", d1 + 1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        db.Execute("DELETE FROM " + std::string(RecTypeTableName(kPVL)));
        db.Execute("DELETE FROM " + std::string(RecTypeTableName(kPPO)));
        // Takes the previous case's deposit out, so both cases start from the same cash.
        db.Execute("DELETE FROM " + std::string(RecTypeTableName(kPTR)) + " WHERE PTR_TAC = 'DPF'");
        for (TDateTime d : {d1, d2, d3}) Valuation(d);
        // A forced run first gives all three dates settled figures, so a later rebuild can tell
        // whether something changed.
        RecalcFrom(d1, true);
        ASSERT_EQ(Held(d3, "(CASH)"), -1000);
        // Only the first date is marked; the later ones follow only a change.
        Trade("A-1", c.deposit, "DPF", "(CASH)", 0, 5);
        Mark(d1);
        // The forced run has logged a rebuild of each date, and those lines would hide which ones
        // the second run touches.
        log.clear();
        RecalcFrom(d1);
        EXPECT_TRUE(Rebuilt(d1));
        // A deposit of 5 on 30 April takes the cash of each date to -995. One on 2 May leaves 1
        // May unchanged, so the 8th is not rebuilt and the 15th stays at -1000.
        EXPECT_EQ(Rebuilt(d2), c.cashOnD3 != 0);
        EXPECT_EQ(Held(d3, "(CASH)"), -1000 + c.cashOnD3);
    }
}

// Checks that a rebuild does not receive rows from before a date that was passed over.
TEST_P(ValuationDb, ADateLeftAsItIsIsTheBaseOfTheNextRebuild) {
    const TDateTime d1 = D(2024, 5, 1), d2 = D(2024, 5, 8), d3 = D(2024, 5, 15);
    Trade("A-1", d1 + 2, "IOB", "(CASH)", 0, -7);  // margin interest of the period ending d2
    for (TDateTime d : {d1, d2, d3}) Valuation(d);
    RecalcFrom(d1, true);
    // The interest of 3 May belongs to the period from 1 to 8 May, and the following period has
    // none.
    ASSERT_EQ(PvlMoney(d2, pvlf::MarginInterest), C(7));
    ASSERT_EQ(PvlMoney(d3, pvlf::MarginInterest), C(0));
    // d1 rebuilds without a change and d2 stays: d3's period starts at d2, not at d1.
    Mark(d1);
    Mark(d3);
    log.clear();
    RecalcFrom(d1);
    EXPECT_FALSE(Rebuilt(d2));
    EXPECT_TRUE(Rebuilt(d3));
    // If the rows of 1 May were handed on across the 8th, the period would run from 1 to 15 May
    // and show 7.
    EXPECT_EQ(PvlMoney(d3, pvlf::MarginInterest), C(0));
}

// The same marked and frozen row is recomputed with the setting off and reported as skipped with
// it on.
TEST_P(ValuationDb, AFrozenValuationIsRecomputedUnlessFrozenRowsAreKept) {
    const TDateTime d1 = D(2024, 5, 1);
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep);
        db.Execute("DELETE FROM " + std::string(RecTypeTableName(kPVL)));
        db.Execute("DELETE FROM " + std::string(RecTypeTableName(kPPO)));
        log.clear();
        // Set before the run in both rounds, since the setting would otherwise carry over from the
        // previous round.
        Ops().DontRecalcFrozenValRecs = keep;
        Valuation(d1, true, {{"PVL_IsFrozen", true}});
        RecalcFrom(d1);
        EXPECT_EQ(Rebuilt(d1), !keep);
        EXPECT_EQ(Logged(FormatUserDate(d1) + " is Frozen and will not be recomputed.."), keep);
    }
}

// 31 January lies 91 days before 1 May and so within the look-back. No unmarked row precedes it,
// so the range opens at the beginning of the history.
TEST_P(ValuationDb, WithoutAnUnperturbedValuationEveryValuationIsVisited) {
    CaptureStatus();
    const TDateTime d1 = D(2024, 1, 31), d2 = D(2024, 5, 1);
    Valuation(d1, true);
    Valuation(d2, true);
    Engine().RecalcPVLrecsForAcctFromDate("A-1", d2, false, TDnloadType::DontDnload, true, true);
    EXPECT_TRUE(Rebuilt(d1));
    EXPECT_TRUE(Rebuilt(d2));
    // Two rows are divided by three: 33 and 66, then the closing 100.
    EXPECT_EQ(Status("PercentDone"), (std::vector<std::string>{"33", "66", "100"}));
    EXPECT_TRUE(Logged("Valuation Done."));
}

// The tax message must count one record, the XOP transaction. The fixture's purchase is not part
// of this computation.
TEST_P(ValuationDb, OptionExercisesGetTheirTaxesFirstUnlessTheAccountComputesNone) {
    const TDateTime d1 = D(2024, 5, 8);
    Trade("A-1", d1 - 7, "XOP", "ACME", 0, 0);
    Valuation(d1, true);
    for (bool noTaxes : {false, true}) {
        SCOPED_TRACE(noTaxes);
        db.Execute("UPDATE " + std::string(RecTypeTableName(kADT)) + " SET ADT_NoTaxComputations = " +
                   (noTaxes ? "TRUE" : "FALSE"));
        // The flag was changed directly in the table, so the cached account record has to be
        // loaded again.
        Engine().ResetRelevantADTrec("A-1");
        log.clear();
        RecalcFrom(d1, true);
        EXPECT_EQ(Logged("A-1: Recomputing Taxes in 1 records, from "), !noTaxes);
        EXPECT_TRUE(Rebuilt(d1));
    }
}

// Only the later date is marked. The earlier one serves as the base and must not be rebuilt, even
// though the run is forced.
TEST_P(ValuationDb, TheEarliestPerturbedValuationStartsAForcedRebuild) {
    const TDateTime d1 = D(2024, 5, 1), d2 = D(2024, 5, 8);
    Valuation(d1);
    Valuation(d2, true);
    Engine().UpdatePFforPerturbedPVLrecs("A-1");
    EXPECT_FALSE(Rebuilt(d1));
    EXPECT_TRUE(Rebuilt(d2));
    EXPECT_EQ(Held(d2, "ACME"), 100);
    log.clear();
    // The first run cleared the mark, so a second call finds no marked valuation and does nothing.
    Engine().UpdatePFforPerturbedPVLrecs("A-1");
    EXPECT_FALSE(Rebuilt(d2));
}

TEST_P(ValuationDb, ARepricedValuationIsSummedFromItsPositions) {
    const TDateTime d1 = D(2024, 5, 1);
    // A value of 1 that the sum from the positions must replace.
    Valuation(d1, false, {{"PVL_Value", C(1)}});
    Insert(kPPO, {{"PPO_ClientAccountNumber", "A-1"}, {"PPO_Date", Variant::FromDate(d1)}, {"PPO_Symbol", "ACME"},
                  {"PPO_RType", 20}, {"PPO_Position", 100.0}, {"PPO_Value", C(1300)}, {"PPO_MktPrice", 13.0},
                  {"PPO_XRate", 1.0}, {"PPO_PriceFactor", 1.0}, {"PPO_ProgCtrlBits", 0}});
    // Half a day is added to show that the time of day does not matter when the row is looked up.
    Engine().UpdatePVLrecForRepricedPPOrecs("A-1", d1 + 0.5, false);
    // The day's one stored position, 100 shares at 13, makes up the whole value.
    EXPECT_EQ(PvlMoney(d1, pvlf::Value), C(1300));
    // 2 May has no valuation, so the call must return without an error.
    Engine().UpdatePVLrecForRepricedPPOrecs("A-1", d1 + 1, false);  // no valuation: nothing
}

// No row exists on the removed date. The period of the next valuation now begins at the prior one,
// or at zero when there is none.
TEST_P(ValuationDb, ThePeriodSumsAfterARemovedValuation) {
    const TDateTime prior = D(2024, 4, 30), removed = D(2024, 5, 8), next = D(2024, 5, 15);
    const struct {
        const char* name;
        bool hasPrior;
        double nextNetInv, nextGain, gain, pct;
    } cases[] = {
        {"a loss of the whole base", true, 1000, -1000, -1000, 0},
        {"a gain", true, 1000, 100, 100, 10},
        {"a loss below the base", true, 1000, -250, -250, -25},
        {"no prior valuation", false, 500, 50, 50, 10},
        {"no base", false, 0, 50, 50, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        db.Execute("DELETE FROM " + std::string(RecTypeTableName(kPVL)));
        // Value and net investment are equal here, so the base comes out as the next row's net
        // investment: 1000 in the cases with a prior row.
        if (c.hasPrior)
            Valuation(prior, false, {{"PVL_Value", C(1000)}, {"PVL_NetInvestment", C(1000)}, {"PVL_InvGain", C(0)}});
        Valuation(next, false,
                  {{"PVL_NetInvestment", C(c.nextNetInv)}, {"PVL_InvGain", C(c.nextGain)},
                   {"PVL_PeriodEstTaxes", C(3)}, {"PVL_MarginInterest", C(4)}});
        // The 10 and 20 are added to the 3 and 4 stored in the next row, giving 13 and 24 in each
        // case.
        Engine().RecalcNextPVLrecPrdSums("A-1", removed, C(10), C(20));
        EXPECT_EQ(PvlMoney(next, pvlf::PeriodGain), C(c.gain));
        auto row = Ops().GetPVLrecsForDateRange("A-1", next, next, "*");
        // Without a prior row a gain of 50 on 500 gives 10 %. With no base, or a loss of the whole
        // base, the percentage is 0 while the gain itself is still stored.
        EXPECT_NEAR(row->TFldValue(pvlf::PeriodGainP).AsDouble(), c.pct, 1e-9);
        EXPECT_EQ(PvlMoney(next, pvlf::PeriodEstTaxes), C(13));
        EXPECT_EQ(PvlMoney(next, pvlf::MarginInterest), C(24));
    }
}

// Messages and percentages are checked once for two accounts and once for one, as a single account
// gets a shorter report.
TEST_P(ValuationDb, PreparingSeveralAccountsReportsItsSteps) {
    Account("A-2", {{"ADT_NoBatch", true}});
    CaptureStatus();
    StringList accts;
    accts.Add("A-1");
    accts.Add("A-2");
    Engine().PreparePortfoliosForValuations(kFirstTrade - 1, D(2024, 5, 15), accts, false, false,
                                            TRecomputeTaxes::tc_NoTaxCalc, TDnloadType::DontDnload, TacSet(), false,
                                            false);
    EXPECT_TRUE(Logged("  PreparePortfoliosForValuations from " + FormatUserDate(kFirstTrade - 1) + " to " +
                       FormatUserDate(D(2024, 5, 15)) + " for A-1"));
    EXPECT_TRUE(Logged("  ResetRelevSLFrecsForAccts - RelevSymbolsList.Count=1"));
    EXPECT_TRUE(Logged("PreparePortfoliosForValuations Done, Elapsed Time: "));
    // A-2 takes no part and reports no percentage.
    EXPECT_EQ(Status("PercentDone"), (std::vector<std::string>{"2", "4"}));

    log.clear();
    // With one account left, the opening line names it, and the closing line with the elapsed time
    // is not written.
    accts.Delete(1);
    Engine().PreparePortfoliosForValuations(kFirstTrade - 1, D(2024, 5, 15), accts, false, false,
                                            TRecomputeTaxes::tc_NoTaxCalc, TDnloadType::DontDnload, TacSet(), false,
                                            false);
    EXPECT_TRUE(Logged(" Prepare Acct A-1 for Valuation " + FormatUserDate(kFirstTrade - 1) + " to " +
                       FormatUserDate(D(2024, 5, 15))));
    EXPECT_FALSE(Logged("PreparePortfoliosForValuations Done"));
}

// Four transactions cover the cases: a blank tax, one marked current, one marked as kept, and a
// sale that closes part of a lot.
TEST_P(ValuationDb, TheTaxRecomputationFillsMissingOrAllTaxesAndLeavesKeptOnes) {
    TaxRates();
    // Changes tax and control bits directly in the table, picking the transaction by its code.
    // Each code occurs once per case.
    const auto setTrade = [&](const char* assignment, const char* tac) {
        db.Execute("UPDATE " + std::string(RecTypeTableName(kPTR)) + " SET " + assignment + " WHERE PTR_TAC = '" +
                   tac + "'");
    };
    const struct {
        TRecomputeTaxes mode;
        std::vector<std::string> taxes;  // by date: BUY, DV+ (current), DV- (kept), SLL
    } cases[] = {
        {TRecomputeTaxes::tc_RecalcMissingTaxes, {"0", "4", "9", "17.5"}},
        {TRecomputeTaxes::tc_RecalcAllTaxes, {"0", "30", "9", "17.5"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        // The purchase stays because the sale below needs its lot. The rest is inserted again, so
        // the modes do not see each other's results.
        db.Execute("DELETE FROM " + std::string(RecTypeTableName(kPTR)) + " WHERE PTR_TAC <> 'BUY'");
        // A blank tax must be filled in both modes, here with 0.
        setTrade("PTR_EstTaxes = NULL", "BUY");
        Trade("A-1", D(2024, 5, 1), "DV+", "ACME", 0, 100);
        Trade("A-1", D(2024, 5, 2), "DV-", "ACME", 0, 100);
        // The sale is placed one second after midnight.
        Trade("A-1", D(2024, 5, 3) + 1.0 / 86400, "SLL", "ACME", -10, 150);
        // Bit 23 marks the tax as current: the 4 survives when only missing taxes are filled and
        // becomes 30 when all are recomputed.
        setTrade(("PTR_EstTaxes = 4, PTR_ProgCtrlBits = " + std::to_string(1 << 23)).c_str(), "DV+");
        // Bit 10 is one of the kept bits, so the 9 survives in both modes.
        setTrade(("PTR_EstTaxes = 9, PTR_ProgCtrlBits = " + std::to_string(1 << 10)).c_str(), "DV-");
        Engine().RecalcTaxesForAcctFromDate("A-1", kFirstTrade - 1, D(2024, 5, 15), TacSet(), c.mode, false);
        // The message counts the rows read, including those whose tax is then left as it is.
        EXPECT_TRUE(Logged("A-1: Recomputing Taxes in 4 records, from " + FormatUserDate(kFirstTrade - 1) + " " +
                           FormatUserDate(D(2024, 5, 15))));
        std::vector<std::string> taxes;
        for (const auto& t : Stored(kPTR, "PTR_EstTaxes", "PTR_Date"))
            taxes.push_back(t == "NULL" ? t : FormatFloat("0.####", std::stod(t)));
        // The sale brings 150 for shares that cost 100. The gain of 50 falls within the 12-month
        // holding limit and is taxed at 35 %, which gives 17.5.
        EXPECT_EQ(taxes, c.taxes);
        // The sale keeps the basis and purchase date of its lot.
        auto sale = Ops().GetPTRRecsForDateRange("A-1", "ACME", TacSet{TacFromCode("SLL")}, D(2024, 5, 1),
                                                 D(2024, 5, 15), "*");
        ASSERT_TRUE(sale->IsOnRecord());
        // A tenth of the lot bought for 1000 was sold, so the basis is 100.
        EXPECT_EQ(sale->TFldValue(ptrf::AuxBase).AsCurrency(), C(100));
        EXPECT_EQ(DateOf(sale->TFldValue(ptrf::AuxDate).AsDate()), kFirstTrade);
    }
}

// Instantiates the parameterized cases above for both database engines. The date expansion test
// needs no database and runs once.
QV_BOTH_BACKENDS(ValuationDb);

}  // namespace
}  // namespace qv::valuation_test
