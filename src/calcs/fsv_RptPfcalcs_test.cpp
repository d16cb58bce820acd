// The report portfolio aggregates on both engines: selection masks, exclusion factors, position
// values, net deposits and their day weights, average values over valuation points, custodian
// values across market holidays, day-weighted adjustments and average capital.
#include "calcs/fsv_RptPfcalcs.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/testsupport/EngineTestDb.h"
#include "finops/TFsvOps.h"
#include "platform/rtl/Exception.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_PTRfields.h"

namespace qv::rptpf_test {
namespace {

// Each number selects the table whose columns carry the matching prefix, so a row inserted under
// 12 takes PTR_ columns and one under 14 takes PPO_ columns.
constexpr int kADT = 3, kARC = 5, kPTR = 12, kPVL = 13, kPPO = 14, kPLS = 15, kSLF = 19;
constexpr int kAccrualBits = (1 << 22) | (1 << 23);
// The period runs from 1 April to 1 May 2024, exactly 30 days. That 30 is the divisor behind most
// expected averages below, so moving either date changes them.
const TDateTime kStart = EncodeDate(2024, 4, 1);
const TDateTime kEnd = kStart + 30;

Variant Day(TDateTime d) { return Variant::FromDate(d); }
Variant Money(const char* text) { return Variant(Currency::FromString(text)); }
std::string Text(Currency c) { return c.ToString(); }

// What GetNetDpf and GetAvgValue give, as texts.
struct TDpf {
    std::string total, excluded, daysTimesExcl, daysTimesNet;
};
// Runs GetNetDpf with the unused selection arguments blank and turns its return value and three
// output amounts into text, so that a case compares exact decimals. A null trs leaves the
// calculator to find the transactions itself; otherwise it works on the caller's set.
TDpf NetDpf(TRptPfcalcs& calcs, TADOrec* trs, TDateTime start, TDateTime end, const char* acct, const char* symbol,
            const char* type = "", bool fee = false, const TacSet& exclTacs = {}) {
    Currency excluded, daysTimesExcl, daysTimesNet;
    const Currency total = calcs.GetNetDpf(trs, start, end, acct, "", symbol, type, "", "", "", "", excluded,
                                           daysTimesExcl, daysTimesNet, "", false, fee, exclTacs);
    return {Text(total), Text(excluded), Text(daysTimesExcl), Text(daysTimesNet)};
}
struct TAvg {
    std::string value, excl, margin, begValue;
};
// The same wrapper for GetAvgValue. endOfDay decides which valuation stands for an interval: true
// takes the one that closes it, false the one that opens it.
TAvg AvgValue(TRptPfcalcs& calcs, const char* acct, const char* symbol, TDateTime start, TDateTime end,
              bool endOfDay, bool fee = false, TValuePoints points = TValuePoints::AllValuePoints,
              TADOrec* trs = nullptr) {
    Currency excl, margin, begValue;
    const Currency value = calcs.GetAvgValue(trs, start, end, acct, "", symbol, "", "", "", "", "", excl, margin, "",
                                             false, fee, endOfDay, begValue, points, false);
    return {Text(value), Text(excl), Text(margin), Text(begValue)};
}

class RptPfDb : public test::EngineTestDb {
protected:
    void SetUp() override {
        EngineTestDb::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so it has to
        // be tested here before rows are written to a database that may not be there.
        if (IsSkipped() || HasFatalFailure()) return;
        Insert(kADT, {{"ADT_ClientAccountNumber", "A-1"}, {"ADT_TaxIdentifier", "T1"}, {"ADT_AcctIDActive", true}});
        // A-2 leaves ADT_AcctIDActive unset, unlike A-1. The position test relies on this
        // difference to show when a sub-account id filters and when it is ignored.
        Insert(kADT, {{"ADT_ClientAccountNumber", "A-2"}, {"ADT_TaxIdentifier", "T1"}});
        Insert(kSLF, {{"SLF_Symbol", "ACME"}, {"SLF_SecType", "STK"}, {"SLF_Group", "TECH"}});
        Insert(kSLF, {{"SLF_Symbol", "BOND1"}, {"SLF_SecType", "BND"}, {"SLF_SecStyle", "GOVT"},
                      {"SLF_MgmtFeeFactor", 0.8}});
        Insert(kSLF, {{"SLF_Symbol", "XYZ"}, {"SLF_SecType", "STK"}, {"SLF_MgmtFeeFactor", 0.8}});
        // The two exclusion styles: ACME loses a fixed 40 shares, so its factor depends on the
        // quantity held, while BOND1 keeps a flat half for fees and nothing at all for return on
        // investment.
        Insert(kPLS, {{"PLS_ClientAccountNumber", "A-1"}, {"PLS_Symbol", "ACME"}, {"PLS_ShrsExcludedFromFee", 40.0}});
        Insert(kPLS, {{"PLS_ClientAccountNumber", "A-1"}, {"PLS_Symbol", "BOND1"},
                      {"PLS_FeeExclusionFactor", 0.5}, {"PLS_NoROI", true}});
    }

    // Amounts are signed from the cash side: a purchase or withdrawal is negative, a sale,
    // dividend or deposit positive. The local amount is separate and feeds only the local results.
    void Trn(const char* acct, TDateTime date, const char* symbol, const char* tac, const char* amount,
             const char* local = "0", const char* acctId = "") {
        Insert(kPTR, {{"PTR_ClientAccountNumber", acct}, {"PTR_Date", Day(date)}, {"PTR_Symbol", symbol},
                      {"PTR_TAC", tac}, {"PTR_Amount", Money(amount)}, {"PTR_LocalAmt", Money(local)},
                      {"PTR_AcctID", acctId}});
    }
    void Pos(const char* acct, TDateTime date, const char* symbol, double qty, const char* value,
             const char* acctId = "", int bits = 0, const char* accrued = "0", const char* local = "0") {
        Insert(kPPO, {{"PPO_ClientAccountNumber", acct}, {"PPO_Date", Day(date)}, {"PPO_Symbol", symbol},
                      {"PPO_AcctID", acctId}, {"PPO_Position", qty}, {"PPO_Value", Money(value)},
                      {"PPO_LocValue", Money(local)}, {"PPO_Accrued", Money(accrued)}, {"PPO_ProgCtrlBits", bits}});
    }
    void Val(const char* acct, TDateTime date, const char* value) {
        Insert(kPVL, {{"PVL_ClientAccountNumber", acct}, {"PVL_Date", Day(date)}, {"PVL_Value", Money(value)}});
    }
    // The flows of one month of account A-1; those dated on the start day or after the end are outside.
    void PeriodFlows() {
        // Day weights count from the flow to kEnd, so the offsets below are the weights: the
        // purchase weighs 20 days, the deposit 10, the withdrawal 5. This first row falls on the
        // start day, and its 777 would show at once in a total that included it.
        Trn("A-1", kStart, "(CASH)", "DPF", "777");
        Trn("A-1", kEnd - 20, "ACME", "BUY", "-400", "-360");
        Trn("A-1", kEnd - 10, "(CASH)", "DPF", "1000", "1000");
        Trn("A-1", kEnd - 5, "(CASH)", "WDF", "-300", "-300");
        // The FED row counts neither as a net deposit nor as a cash movement in the average
        // capital; 50 more in either result means it has slipped in.
        Trn("A-1", kEnd - 3, "(CASH)", "FED", "50", "50");
        Trn("A-1", kEnd - 2, "ACME", "SLL", "100", "90");
        Trn("A-1", kEnd - 1, "ACME", "DV+", "20", "18");
        // One second into the end day still belongs to the period but has no whole day left, so
        // its 5 raises totals and adds nothing to day-weighted sums.
        Trn("A-1", kEnd + EncodeTime(0, 0, 1, 0), "(CASH)", "DPF", "5", "5");
        Trn("A-1", kEnd + 1, "(CASH)", "DPF", "888");
    }

    TRptPfcalcs Calcs() { return TRptPfcalcs(Ops()); }
};

TEST_P(RptPfDb, SymbolAndCategoryMasks) {
    TRptPfcalcs calcs = Calcs();
    struct Case {
        const char *symbol, *mask, *type, *group, *cls, *style, *currency;
        bool passes;
    };
    // An empty mask and "*" both mean no restriction. A symbol mask overrides the categories;
    // without one, a single matching category is enough, which is why BOND1 passes on its style
    // although its type is not STK.
    const Case cases[] = {
        {"ACME", "", "", "", "", "", "", true},
        {"ACME", "*", "*", "*", "*", "*", "*", true},
        {"", "", "STK", "", "", "", "", false},
        {"acme", " ACME ", "BND", "", "", "", "", true},  // the symbol mask decides, case ignored
        {"ACMEX", "ACME", "", "", "", "", "", false},      // no wildcards
        {"ACME", "", "", "TECH", "", "", "", true},
        {"BOND1", "", "STK", "", "", "GOVT", "", true},  // any category given
        {"BOND1", "", "STK", "TECH", "", "", "", false},
        {"NOSEC", "", "STK", "", "", "", "", false},  // no security row
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.symbol) + "/" + c.mask + "/" + c.type + "/" + c.group + "/" + c.style);
        EXPECT_EQ(calcs.PassSymbolorCategMask(c.symbol, c.mask, c.type, c.group, c.cls, c.style, c.currency),
                  c.passes);
    }
}

TEST_P(RptPfDb, ExclusionFactors) {
    TRptPfcalcs calcs = Calcs();
    const std::unique_ptr<TADOrec> pls = Ops().GetPLSrec("A-1", "*", "", "*");
    struct Case {
        bool fee, roi;
        const char* specs;
        double qty;
        const char* symbol;
        double factor;
    };
    // The factor is the share that still counts: 1 - 40/100 = 0.6 for 100 ACME shares. It stops at
    // 0 when 40 exceeds the 30 held, and a zero quantity gives 1 instead of a division. A symbol
    // on the list goes to 0 only when a fee or return exclusion is asked for, and the return ban
    // on BOND1 outweighs its fee factor of 0.5.
    const Case cases[] = {
        {true, false, "", 100, "ACME", 0.6},  // 40 of 100 shares excluded
        {true, false, "", 30, "ACME", 0.0},   // more excluded than held
        {true, false, "", 0, "ACME", 1.0},
        {true, false, "XYZ,BOND1", 0, "BOND1", 0.0},  // listed: wholly out despite its factor
        {true, false, " ACME,XYZ ", 100, "ACME", 0.0},
        {true, false, "acme", 100, "ACME", 0.6},  // the list is case-sensitive
        {true, false, "", 0, "BOND1", 0.5},
        {false, true, "", 0, "BOND1", 0.0},  // no return
        {true, true, "", 0, "BOND1", 0.0},
        {true, false, "", 0, "XYZ", 0.8},  // the security's fee factor
        {false, true, "", 0, "XYZ", 1.0},
        {false, false, "ACME", 100, "ACME", 1.0},
        {true, false, "*", 100, "*", 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.symbol) + " specs '" + c.specs + "' qty " + std::to_string(c.qty) +
                     (c.fee ? " fee" : "") + (c.roi ? " roi" : ""));
        EXPECT_DOUBLE_EQ(calcs.GetExclusionFactor(pls.get(), "", c.fee, c.roi, c.specs, c.qty, c.symbol), c.factor);
    }
    // Without exclusion rows nothing is held back, even though ACME has a share exclusion in the
    // database: the factor comes from the set passed in.
    EXPECT_DOUBLE_EQ(calcs.GetExclusionFactor(nullptr, "", true, false, "", 100, "ACME"), 1.0);
}

TEST_P(RptPfDb, PositionValuesWithExclusionsMarginAndAccruals) {
    const TDateTime d = kStart + 3;
    Pos("A-1", d, "ACME", 100, "1000", "X1", kAccrualBits, "12.5");
    Pos("A-1", d, "BOND1", 50, "500", "X2", 1 << 22, "7");
    Pos("A-1", d, "(CASH)", -200, "-200");
    // Decoys: the next day's 9999 and the 700 of A-2 under the same sub-account id must not leak
    // into the results for A-1 on day d.
    Pos("A-1", d + 1, "ACME", 100, "9999", "X1");
    Pos("A-2", d, "ACME", 10, "700", "X1");
    TRptPfcalcs calcs = Calcs();
    struct Case {
        const char *acct, *acctId, *symbol, *type, *specs;
        bool fee;
        const char *value, *excluded, *margin;
    };
    // The whole account is 1000 + 500 - 200 = 1300, and the negative cash is also reported as a
    // positive margin of 200. With fees, 0.4 x 1000 + 0.5 x 500 = 650 is excluded; listing BOND1
    // takes all of its 500 out, giving 400 + 500 = 900. The value itself stays gross in every
    // case.
    const Case cases[] = {
        {"A-1", "", "*", "", "", false, "1300", "0", "200"},
        {"A-1", "", "", "", "", true, "1300", "650", "200"},
        {"A-1", "", "*", "", "BOND1", true, "1300", "900", "200"},
        {"A-1", "", "*", "BND", "", false, "500", "0", "0"},
        {"A-1", "", "ACME", "", "", true, "1000", "400", "0"},
        {"A-1", "X2", "*", "", "", false, "500", "0", "0"},
        {"A-2", "X9", "*", "", "", false, "700", "0", "0"},  // an account without sub-accounts ignores the id
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.acct) + " id " + c.acctId + " " + c.symbol + " " + c.type + " " + c.specs);
        Currency excluded, margin, accrued;
        const Currency value = calcs.GetPositionValue(d, c.acct, c.acctId, c.symbol, c.type, "", "", "", "", excluded,
                                                      margin, c.specs, false, c.fee, false, accrued);
        EXPECT_EQ(Text(value), c.value);
        EXPECT_EQ(Text(excluded), c.excluded);
        EXPECT_EQ(Text(margin), c.margin);
        EXPECT_TRUE(accrued.IsZero());
    }
    Currency excluded, margin, accrued;
    // With the accrual flag on, ACME's 12.5 is reported because its row has both bits set. BOND1
    // has only bit 22, so its 7 stays out.
    calcs.GetPositionValue(d, "A-1", "", "*", "", "", "", "", "", excluded, margin, "", false, false, true, accrued);
    EXPECT_EQ(Text(accrued), "12.5");  // only income accrued into the value
}

TEST_P(RptPfDb, NetDepositsAndTheirDayWeights) {
    PeriodFlows();
    TRptPfcalcs calcs = Calcs();
    struct Case {
        const char *symbol, *type;
        TacSet exclTacs;
        const char *total, *daysTimes;
    };
    // For the whole account only external flows count: 1000 - 300 + 5 = 705, weighted 10000 - 1500
    // + 0 = 8500. For ACME the sign turns, since money leaving cash enters the security: 400 - 100
    // - 20 = 280, weighted 8000 - 200 - 20 = 7780. Cash takes both sides, 705 - 280 = 425 and 8500
    // - 7780 = 720.
    const Case cases[] = {
        {"*", "", {}, "705", "8500"},  // a deposit of 1,000 ten days before the end weighs 10,000
        {"", "*", {}, "705", "8500"},
        {"*", "", {TacFromCode("WDF")}, "1005", "10000"},
        {"ACME", "", {}, "280", "7780"},
        {"ACME", "", {TacFromCode("DV+")}, "300", "7800"},
        {"*", "STK", {}, "280", "7780"},
        {"*", "BND", {}, "0", "0"},
        {"(CASH)", "", {}, "425", "720"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.symbol) + " " + c.type);
        const TDpf r = NetDpf(calcs, nullptr, kStart, kEnd, "A-1", c.symbol, c.type, false, c.exclTacs);
        EXPECT_EQ(r.total, c.total);
        EXPECT_EQ(r.daysTimesNet, c.daysTimes);
        EXPECT_EQ(r.excluded + " " + r.daysTimesExcl, "0 0");
    }

    // A tenth of the cash counts no more: of its deposits and of the cash that ACME's trades move.
    Insert(kPLS, {{"PLS_ClientAccountNumber", "A-1"}, {"PLS_Symbol", "(CASH)"}, {"PLS_FeeExclusionFactor", 0.9}});
    // ACME's share exclusion needs a quantity, which flows lack: only the cash part is excluded.
    TDpf r = NetDpf(calcs, nullptr, kStart, kEnd, "A-1", "ACME", "", true);
    // The excluded amount keeps the sign of the cash movement, so it is negative here while the
    // total for ACME is positive. The calculator was created before the cash exclusion row was
    // inserted, yet it has to apply it.
    EXPECT_EQ(r.excluded, "-28");        // (-400 + 100 + 20) x 0.1
    EXPECT_EQ(r.daysTimesExcl, "-778");  // -800 + 20 + 2
    r = NetDpf(calcs, nullptr, kStart, kEnd, "A-1", "*", "", true);
    EXPECT_EQ(r.excluded, "70.5");  // a tenth of the deposits and withdrawals of cash
    EXPECT_EQ(r.daysTimesExcl, "850");

    Currency adj;
    // The weighted sums of the previous call spread over the period: 8500 / 30 = 283.3333 and, for
    // the excluded part, 850 / 30 = 28.3333.
    EXPECT_EQ(Text(calcs.GetNetDPFAdjustments("A-1", kStart, kEnd, "", true, {}, adj)), "283.3333");
    EXPECT_EQ(Text(adj), "28.3333");
    // A period of no days has no divisor; both results must be zero, including the output that
    // still holds 28.3333 from the call before.
    EXPECT_EQ(Text(calcs.GetNetDPFAdjustments("A-1", kEnd, kEnd, "", true, {}, adj)), "0");
    EXPECT_TRUE(adj.IsZero());
}

TEST_P(RptPfDb, ACallersTransactionSetKeepsItsFiltersAndRow) {
    PeriodFlows();
    // Large enough that its day weight cannot be held: the call fails midway.
    Trn("A-2", EncodeDate(1950, 1, 1), "(CASH)", "DPF", "100000000000");
    std::unique_ptr<TADOrec> set = Ops().GetPTRRecsForDateRange("A-1,A-2", "", {}, 0, kEnd + 10, "*");
    // The filter would hide the withdrawal, and stepping off the first row makes a plain rewind
    // detectable. Both are recorded before the calls so that they can be compared afterwards.
    set->PushFilter("PTR_TAC = 'DPF'");
    set->Next();
    const std::string filter = set->Filter();
    const std::string row = set->TFldValue(ptrf::Sequence).AsString();
    TRptPfcalcs calcs = Calcs();
    const auto unchanged = [&] {
        EXPECT_EQ(set->FilterDepth(), 1);
        EXPECT_EQ(set->Filter(), filter);
        EXPECT_TRUE(set->Filtered());
        EXPECT_EQ(set->TFldValue(ptrf::Sequence).AsString(), row);
    };
    const TDpf r = NetDpf(calcs, set.get(), kStart, kEnd, "A-1", "*");
    // Under the caller's own filter the total would be 1000 + 5 = 1005. Getting 705 shows that the
    // calculation sets the filter aside and then puts it back.
    EXPECT_EQ(r.total + " " + r.daysTimesNet, "705 8500");
    unchanged();
    // Start 0 brings the 1950 deposit into range: 100 billion times some 27,000 days is about
    // 2.7e15. The set must be restored on the exception path as well, so the cleanup cannot sit
    // only at the normal end of the call.
    EXPECT_THROW(NetDpf(calcs, set.get(), 0, kEnd, "A-2", "*"), Exception);
    unchanged();
}

TEST_P(RptPfDb, AverageValueCountsADepositByHowValuesAreTaken) {
    Val("A-1", kStart, "1000");
    Val("A-1", kEnd, "2000");
    Trn("A-1", kEnd - 10, "(CASH)", "DPF", "1000");
    TRptPfcalcs calcs = Calcs();
    // End-of-day values already hold the deposit, opening values have yet to earn it.
    const TAvg endOfDay = AvgValue(calcs, "A-1", "*", kStart, kEnd, true);
    EXPECT_EQ(endOfDay.value, "1666.6667");  // (30 x 2000 - 10000) / 30
    // The deposit's day-weighted part of the average, 10 x 1000 / 30. It is the same in both
    // modes; only its sign in the average changes.
    EXPECT_EQ(endOfDay.begValue, "333.3333");
    const TAvg opening = AvgValue(calcs, "A-1", "*", kStart, kEnd, false);
    EXPECT_EQ(opening.value, "1333.3333");  // (30 x 1000 + 10000) / 30
    EXPECT_EQ(opening.begValue, "333.3333");
}

TEST_P(RptPfDb, AverageValueOverValuePoints) {
    // The span is 44 days, 29 to the end of February and 15 more. Neither 15 March nor the two
    // mid-month valuations are month ends, but 15 March still closes the last interval because the
    // period ends there.
    const TDateTime start = EncodeDate(2024, 1, 31), end = EncodeDate(2024, 3, 15);
    Val("A-1", start, "1000");
    Val("A-1", EncodeDate(2024, 2, 15), "5000");
    Val("A-1", EncodeDate(2024, 2, 29), "2000");
    Val("A-1", EncodeDate(2024, 3, 10), "9000");
    Val("A-1", end, "3000");
    TRptPfcalcs calcs = Calcs();
    struct Case {
        bool endOfDay;
        TValuePoints points;
        const char* avg;
    };
    // Each sum is divided by 44, so the first is 150000 / 44 = 3409.0909. Skipping the points 5000
    // and 9000 merges their intervals into the neighbouring ones; the days still add up to 44.
    const Case cases[] = {
        {false, TValuePoints::AllValuePoints, "3409.0909"},  // 15 x 1000 + 14 x 5000 + 10 x 2000 + 5 x 9000
        {false, TValuePoints::MonthEndValPts, "1340.9091"},  // 29 x 1000 + 15 x 2000
        {true, TValuePoints::AllValuePoints, "4727.2727"},   // 15 x 5000 + 14 x 2000 + 10 x 9000 + 5 x 3000
        {true, TValuePoints::MonthEndValPts, "2340.9091"},   // 29 x 2000 + 15 x 3000
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.endOfDay ? "end of day" : "opening") +
                     (c.points == TValuePoints::MonthEndValPts ? " month ends" : " all"));
        EXPECT_EQ(AvgValue(calcs, "A-1", "", start, end, c.endOfDay, false, c.points).value, c.avg);
    }
}

TEST_P(RptPfDb, AverageValueOfAnAccountOpenedInThePeriod) {
    // No account here has a valuation on kStart, so the days before the first one need a rule of
    // their own. The accounts differ in whether the first deposit falls on the valuation day, a
    // day earlier, or comes from a caller's set with no closing valuation.
    Val("A-1", kStart + 5, "1000");
    Val("A-1", kEnd, "1000");
    Trn("A-1", kStart + 5, "(CASH)", "DPF", "1000");
    Trn("A-2", kStart + 4, "(CASH)", "DPF", "1000");
    Val("A-2", kStart + 5, "1000");
    Val("A-2", kEnd, "1000");
    Trn("A-3", kStart + 5, "(CASH)", "DPF", "1000");
    Val("A-3", kStart + 5, "1000");
    TRptPfcalcs calcs = Calcs();
    // The cases hold only a raw pointer to this set, so it has to outlive the loop.
    const std::unique_ptr<TADOrec> a3 = Ops().GetPTRRecsForDateRange("A-3", "", {}, kStart, kEnd, "*");
    struct Case {
        const char* acct;
        TADOrec* trs;
        bool endOfDay;
        const char* avg;
    };
    const Case cases[] = {
        {"A-1", nullptr, false, "862.069"},    // first valuation on the first transaction's day: 25 x 1000 / 29
        {"A-1", nullptr, true, "1000"},        // 5 x 1000 + 25 x 1000, over 30 days
        {"A-2", nullptr, false, "833.3333"},   // the deposit came a day before the first valuation
        {"A-3", a3.get(), false, "833.3333"},  // neither date known: 25 x 1000 deposited / 30
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.acct) + (c.endOfDay ? " end of day" : ""));
        EXPECT_EQ(AvgValue(calcs, c.acct, "*", kStart, kEnd, c.endOfDay, false, TValuePoints::AllValuePoints, c.trs)
                      .value,
                  c.avg);
    }
}

TEST_P(RptPfDb, AverageValueOfASymbolWithExclusionsAndTheBeginningValue) {
    // The account valuations supply the three dates, while ACME's amounts come from its position
    // rows; the 5000 appears in none of the ACME results.
    for (const TDateTime d : {kStart, kStart + 10, kEnd}) {
        Val("A-1", d, "5000");
        Pos("A-1", d, "(CASH)", 0, "-100");
    }
    Pos("A-1", kStart, "ACME", 100, "600");
    Pos("A-1", kStart + 10, "ACME", 100, "900");
    Pos("A-1", kEnd, "ACME", 100, "1200");
    TRptPfcalcs calcs = Calcs();
    // End of day: the opening interval of no day gives the beginning value, then 10 x 900 + 20 x 1200.
    const TAvg acme = AvgValue(calcs, "A-1", "ACME", kStart, kEnd, true, true);
    // 10 x 900 + 20 x 1200 = 33000, over 30 days 1100. The opening 600 has no interval to weigh
    // in, so it is visible only as the beginning value.
    EXPECT_EQ(acme.value, "1100");
    EXPECT_EQ(acme.begValue, "600");
    EXPECT_EQ(acme.excl, "440");  // 40 % of ACME excluded from fees
    EXPECT_EQ(acme.margin, "0");
    // The whole account with fee exclusions: its cash counts as margin every day.
    const TAvg account = AvgValue(calcs, "A-1", "*", kStart, kEnd, false, true);
    // Cash of -100 on all three dates averages to a margin of 100, with the sign turned.
    EXPECT_EQ(account.margin, "100");
    EXPECT_EQ(account.begValue, "0");
}

TEST_P(RptPfDb, AverageValueOfTwoValuationsOnTheFirstDayTakesTheFirstAsBeginning) {
    Val("A-1", kStart, "1000");
    Val("A-1", kStart, "1500");
    Val("A-1", kEnd, "4000");
    TRptPfcalcs calcs = Calcs();
    const TAvg avg = AvgValue(calcs, "A-1", "*", kStart, kEnd, false);
    // The later valuation of the first day opens the 30-day interval, so 30 x 1500 / 30 = 1500,
    // and the 1000 survives only as the beginning value.
    EXPECT_EQ(avg.value, "1500");
    EXPECT_EQ(avg.begValue, "1000");
    // No whole day: the last value.
    EXPECT_EQ(AvgValue(calcs, "A-1", "*", kEnd, kEnd, false).value, "4000");
}

TEST_P(RptPfDb, CustodianValueOnTheLastDayThatIsNoMarketHoliday) {
    const auto arc = [&](TDateTime date, const char* symbol, double qty, const char* value) {
        Insert(kARC, {{"ARC_ClientAccountNumber", "A-1"}, {"ARC_BrokerDealerAcctNo", "B-1"}, {"ARC_Symbol", symbol},
                      {"ARC_ReconDate", Day(date)}, {"ARC_ReconQty", qty}, {"ARC_ReconValue", Money(value)}});
    };
    // The 111 of the Friday catches a search that also skips weekends: only holidays are passed
    // over, so the Saturday rows are the ones wanted.
    arc(EncodeDate(2022, 12, 30), "ACME", 100, "111");
    arc(EncodeDate(2022, 12, 31), "ACME", 100, "1000");  // a Saturday
    arc(EncodeDate(2022, 12, 31), "BOND1", 10, "500");
    arc(EncodeDate(2023, 1, 2), "ACME", 100, "9999");  // New Year observed; the Sunday before is New Year's Day
    arc(EncodeDate(2024, 5, 17), "ACME", 100, "777");
    arc(EncodeDate(2024, 5, 18), "ACME", 100, "300");
    TRptPfcalcs calcs = Calcs();
    // Set beforehand so that the later check proves the call itself changes the flag.
    calcs.AcctIdActive = true;
    Currency excluded;
    // From Monday 2 January the search steps back past two holidays to 31 December: 1000 + 500 =
    // 1500. The 9999 booked on the holiday is ignored.
    EXPECT_EQ(Text(calcs.GetARCValueForAcct(EncodeDate(2023, 1, 2), "A-1", excluded, "", true)), "1500");
    EXPECT_EQ(Text(excluded), "650");  // 40 of 100 ACME shares and half of BOND1
    EXPECT_FALSE(calcs.AcctIdActive);
    EXPECT_EQ(Text(calcs.GetARCValueForAcct(EncodeDate(2024, 5, 18), "A-1", excluded, "", false)), "300");
    EXPECT_TRUE(excluded.IsZero());
}

TEST_P(RptPfDb, AverageCapitalOfASymbolAndOfCash) {
    PeriodFlows();
    // Opening positions are the capital at kStart and carry the full 30 days. The deposit of 777
    // on that day is not added again.
    Pos("A-1", kStart, "ACME", 100, "1000", "", 0, "0", "900");
    Pos("A-1", kStart, "(CASH)", 2000, "2000", "", 0, "0", "2000");
    TRptPfcalcs calcs = Calcs();
    Currency local;
    // 30 x 1000 + 20 x 400 - 2 x 100 - 1 x 20 (the dividend is a proceed)
    EXPECT_EQ(Text(calcs.GetAvgCapitalBase("A-1", "ACME", kStart, kEnd, local)), "1259.3333");
    // The same weights on the local amounts: 30 x 900 + 20 x 360 - 2 x 90 - 1 x 18 = 34002, and a
    // thirtieth of that is 1133.4.
    EXPECT_EQ(Text(local), "1133.4");
    // 30 x 2000 + 10 x 1000 - 5 x 300 - 20 x 400 + 2 x 100 + 1 x 20; the fee deposit is no simple cash
    EXPECT_EQ(Text(calcs.GetAvgCapitalBase("A-1", "(CASH)", kStart, kEnd, local)), "2024");
    // 60000 + 10000 - 1500 - 7200 + 180 + 18 = 61498, divided by 30. Only the trade legs differ
    // from the base currency sum.
    EXPECT_EQ(Text(local), "2049.9333");
    EXPECT_EQ(Text(calcs.GetAvgCapitalBase("A-1", "ACME", kEnd, kEnd, local)), "0");
    EXPECT_TRUE(local.IsZero());
}

// The TEST_P bodies above run only through an instantiation, which this line provides.
QV_BOTH_BACKENDS(RptPfDb);

}  // namespace
}  // namespace qv::rptpf_test
