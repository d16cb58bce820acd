// Engine upkeep on both engines: margin factors, the valuation purge and its retention rules, money-
// market sweeps, batch position changes, the price-factor repair, the missing-prices list and fund
// distributions.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/fsv_PFXcalcs.h"
#include "engine/testsupport/ColValues.h"
#include "engine/testsupport/EngineTestDb.h"
#include "finops/testsupport/FinOpsTestDb.h"
#include "foundation/QVUtils_dates.h"
#include "finops/FAcalcsIntf.h"
#include "finops/TFsvOps.h"
#include "foundation/QVTacCodes.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/StringList.h"
#include "schema/fs_TabDefs.h"
#include "schema/fsv_PPOfields.h"
#include "schema/fsv_PTRfields.h"
#include "schema/fsv_PVLfields.h"

namespace qv::upkeep_test {
namespace {

// Record type numbers that Insert, Clear, Stored and RecTypeTableName take to pick a table. The
// batch test also uses a bare 23, the table with the SPH_ columns.
constexpr int kADT = 3, kASA = 9, kPTR = 12, kPVL = 13, kPPO = 14, kSLF = 19;
TDateTime D(int y, int m, int d) { return EncodeDate(y, m, d); }
Currency C(double units) { return Currency::FromDouble(units); }

StringList List(std::initializer_list<const char*> items) {
    StringList l;
    for (const char* i : items) l.Add(i);
    return l;
}
// Uses the same formatter as ValuedDays, so the two vectors can be compared directly.
std::vector<std::string> Days(std::initializer_list<TDateTime> days) {
    std::vector<std::string> v;
    for (TDateTime d : days) v.push_back(FormatUserDate(d));
    return v;
}

// Gives the tests two accounts and short row builders. The backend comes from the test parameter,
// so a test here must not depend on the behaviour of one database.
class UpkeepDb : public test::EngineTestDb {
protected:
    void SetUp() override {
        EngineTestDb::SetUp();
        // A skip or fatal failure in the base returns only from the base's SetUp. Without this
        // check the inserts would still run on a database that may not be ready.
        if (IsSkipped() || HasFatalFailure()) return;
        Insert(1, {{"CDT_TaxIdentifier", "C-1"}});
        Insert(kADT, test::UnaccruedAccountRow("A-1"));
        Insert(kADT, test::UnaccruedAccountRow("A-2"));
    }
    void TearDown() override {
        // The sink set by CaptureStatus holds a pointer to this fixture. It has to go before the
        // fixture is destroyed, or a later trace line would write into a dead object.
        SetDebugTraceSink(nullptr);
        EngineTestDb::TearDown();
    }
    // Rows start unperturbed and with no control bits. The extra columns may name one already
    // given here, as the purge test does with PVL_Perturbed.
    void Valuation(const char* acct, TDateTime day, const std::vector<test::ColValue>& more = {}) {
        Insert(kPVL, test::With({{"PVL_ClientAccountNumber", acct},
                                 {"PVL_Date", Variant::FromDate(day)},
                                 {"PVL_ProgCtrlBits", 0},
                                 {"PVL_Perturbed", false}},
                                more));
    }
    std::vector<std::string> ValuedDays(const char* acct) {
        // The range reaches well past today, so rows dated after a purge date are returned too and
        // a test can see that they survived.
        auto rows = Ops().GetPVLrecsForDateRange(acct, 2, test::kFinOpsToday + 1000, "PVL_Date");
        std::vector<std::string> days;
        for (rows->FsFirst(); !rows->EoforEmpty(); rows->Next())
            days.push_back(FormatUserDate(rows->TFldValue(pvlf::Date).AsDate()));
        return days;
    }
    void Trade(const char* acct, TDateTime day, const char* tac, const char* symbol, double qty, double amount,
               const std::vector<test::ColValue>& more = {}) {
        Insert(kPTR, test::TradeRow(acct, day, tac, symbol, qty, amount, more));
    }
    // The status values written through the job's callback since the capture began, as "key=value".
    void CaptureStatus() {
        // Keeps just the text behind the key and ignores other trace lines. Nothing written before
        // the call is captured, so it belongs right before the engine call under test.
        SetDebugTraceSink([this](const std::string& line) {
            const std::string key = " In TIOCallBackType.ProcStatusProgress. ";
            if (const auto at = line.find(key); at != std::string::npos) status_.push_back(line.substr(at + key.size()));
        });
    }
    std::vector<std::string> status_;

    // A-1 bought 10,000 of a bond maturing at 100 in 2030, priced per 100.
    void HoldBond() {
        // At maturity the holding is worth 10,000 x 100 x 0.01 = 10,000. It was bought for 10,000
        // x 95 x 0.01 = 9,500, which leaves 500 to accrete.
        Insert(kSLF, test::SecurityRow("BND", {{"SLF_MaturityDate", Variant::FromDate(D(2030, 6, 30))},
                                               {"SLF_AccrualMethod", 1},
                                               {"SLF_MaturityPrice", 100.0},
                                               {"SLF_PriceFactor", 0.01}}));
        Trade("A-1", D(2023, 12, 1), "BUY", "BND", 10000, -9500, {{"PTR_TradePrc", 95.0}, {"PTR_PriceFactor", 0.01}});
    }
    // The database refuses every `event` ("DELETE", "UPDATE") on the table, as a failing write would.
    void RefuseWrites(const std::string& event, std::string_view table) {
        // The refusal is set up in the database and not in the engine, so the engine meets it as a
        // real error in the middle of its work.
        testdb::RefuseWrites(db, GetParam(), "uk_refuse", std::string(table), event);
    }

    // With the default 100 units and a factor of 1 the position is worth 100 times its price.
    // PPO_Value is not filled in from that; a test that needs it passes it in `more`.
    void Position(const char* acct, TDateTime day, const char* symbol, double price,
                  const std::vector<test::ColValue>& more = {}) {
        Insert(kPPO, test::With({{"PPO_ClientAccountNumber", acct},
                                 {"PPO_Date", Variant::FromDate(day)},
                                 {"PPO_Symbol", symbol},
                                 {"PPO_RType", 20},
                                 {"PPO_Position", 100.0},
                                 {"PPO_MktPrice", price},
                                 {"PPO_PriceFactor", 1.0},
                                 {"PPO_XRate", 1.0},
                                 {"PPO_ProgCtrlBits", 0}},
                                more));
    }
};

// ---- margin and leverage factors

TEST_P(UpkeepDb, MarginFactorsWeighTheDaysOfEachAccountsValuations) {
    Insert(kADT, test::UnaccruedAccountRow("A-3"));  // no valuations
    // A-1 never borrows; A-2 owes 250 on 1,000 for ten days.
    Valuation("A-1", D(2024, 3, 1), {{"PVL_Value", C(1000)}, {"PVL_CashAvail", C(100)}, {"PVL_Leverage", 1.0}});
    Valuation("A-1", D(2024, 3, 11),
              {{"PVL_Value", C(1000)}, {"PVL_CashAvail", C(50)}, {"PVL_MarginInterest", C(5)}, {"PVL_Leverage", 1.0}});
    // This row closes the period from 11 March and opens none, so its interest of 7 must not
    // appear in the paid total.
    Valuation("A-1", D(2024, 3, 21), {{"PVL_Value", C(1000)}, {"PVL_MarginInterest", C(7)}, {"PVL_Leverage", 1.0}});
    Valuation("A-2", D(2024, 3, 1), {{"PVL_Value", C(1000)}, {"PVL_CashAvail", C(-250)}, {"PVL_Leverage", 1.25}});
    Valuation("A-2", D(2024, 3, 11), {{"PVL_Value", C(1000)}, {"PVL_CashAvail", C(-250)}, {"PVL_Leverage", 1.25}});
    // Worked for both accounts: A-1 has 1,000 for 20 days and A-2 has 1,000 + 250 borrowed for 10,
    // so the average is (20,000 + 12,500) / 20 = 1,625. Leverage sets the same 32,500 against
    // 30,000 of own value. The time-weighted factors take 250/1,250 = 0.2 and 250/1,000 = 0.25 for
    // 10 of 20 days. An account with no valuations gives plain factors of 1 and time-weighted ones
    // of 0.
    const struct {
        const char* accts;
        double mgn, twMgn, lvrg, twLvrg, paid;
    } cases[] = {
        // The interest of the rows that open a period counts: 0 + 5.
        {"A-1", 1 + 5.0 / 1000, 1.0, 1.0, 1.0, 5},
        {"A-1,A-2", 1 + 5.0 / 1625, 1 + 0.2 * 10 / 20, 32500.0 / 30000, 1 + 0.25 * 10 / 20, 5},
        {"A-3", 1.0, 0, 1.0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.accts);
        auto accounts = Ops().GetADTrecs(c.accts, "*");
        // No case expects -1, so an output that the engine leaves unset fails the comparison.
        double mgn = -1, twMgn = -1, lvrg = -1, twLvrg = -1;
        Currency paid = C(-1);
        Engine().GetPfMrgnFactors(*accounts, D(2024, 3, 1), D(2024, 3, 31), mgn, twMgn, lvrg, twLvrg, paid);
        EXPECT_NEAR(mgn, c.mgn, 1e-12);
        EXPECT_NEAR(twMgn, c.twMgn, 1e-12);
        EXPECT_NEAR(lvrg, c.lvrg, 1e-12);
        EXPECT_NEAR(twLvrg, c.twLvrg, 1e-12);
        EXPECT_EQ(paid, C(c.paid));
    }
}

// ---- valuation purge

TEST_P(UpkeepDb, EachRetentionPeriodKeepsItsPeriodEnds) {
    // Monday 1 January (the first valuation), Fri 5, Sun 7, Wed 10, Wed 31 January, Wed 14 February,
    // Fri 29 March (two days before the month's end, the next row in April), Wed 3 and Wed 10 April.
    const std::vector<TDateTime> rows = {D(2024, 1, 1),  D(2024, 1, 5),  D(2024, 1, 7), D(2024, 1, 10), D(2024, 1, 31),
                                         D(2024, 2, 14), D(2024, 3, 29), D(2024, 4, 3), D(2024, 4, 10)};
    using P = TDLPeriodType;
    // Indexes 0 and 8, the first valuation and the last one before the purge date, stay under each
    // period, even dlpNone. Weekly drops 5 January, as Sunday the 7th follows it, and 14 February,
    // a Wednesday whose next row falls on a Friday. Monthly keeps 29 March because the next row is
    // already in April.
    const struct {
        P period;
        std::vector<int> kept;  // indexes into rows
    } cases[] = {
        {P::dlpDaily, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
        // a Sunday, a next row on the same weekday or earlier, and the month ends
        {P::dlpWeekly, {0, 2, 3, 4, 6, 7, 8}},
        {P::dlpMonthly, {0, 4, 6, 8}},
        {P::dlpQuarterly, {0, 6, 8}},
        {P::dlpAnnual, {0, 6, 8}},
        {P::dlpNone, {0, 8}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.period));
        // A purge deletes rows, so the whole set is written again for each period.
        Clear(kPVL);
        for (TDateTime d : rows) Valuation("A-1", d);
        Engine().PurgeValuations(List({"A-1"}), D(2024, 5, 1), c.period);
        std::vector<std::string> expected;
        for (int i : c.kept) expected.push_back(FormatUserDate(rows[i]));
        EXPECT_EQ(ValuedDays("A-1"), expected);
    }
}

// A retained valuation takes over the period sums of the purged rows before it, back to the
// previous retained one. Two accounts with the same 29 March but different next rows show that one
// account's dates do not decide for the other.
TEST_P(UpkeepDb, APurgeFoldsPeriodSumsForwardAndJudgesEachAccountOnItsOwnRows) {
    const TDateTime priorTo = D(2024, 5, 1);
    Valuation("A-1", D(2024, 3, 15));
    Valuation("A-1", D(2024, 3, 20),
              {{"PVL_PeriodGain", C(50)}, {"PVL_MarginInterest", C(3)}, {"PVL_PeriodEstTaxes", C(7)},
               {"PVL_NonMarginProfit", C(1)}, {"PVL_Perturbed", true}});
    // 29 March: the next valuation is 31 March, so it ends nothing; its bad margin profit stays behind.
    Valuation("A-1", D(2024, 3, 29), {{"PVL_PeriodGain", C(10)}, {"PVL_MarginProfit", C(2e10)}});
    // Receives what 20 and 29 March leave behind. The 1 April and 15 April rows that follow are
    // purged as well, and their turn ends at 24 April.
    Valuation("A-1", D(2024, 3, 31), {{"PVL_PeriodGain", C(5)}, {"PVL_MarginProfit", C(4)}});
    Valuation("A-1", D(2024, 4, 1));
    Valuation("A-1", D(2024, 4, 15));
    Valuation("A-1", D(2024, 4, 24));  // the last up to the purge date
    // Lies after the purge date, so the purge must not touch it although it is no month end.
    Valuation("A-1", D(2024, 5, 10));
    // A-2's 29 March is followed by 2 April: less than three days before the month's end, it stays.
    Valuation("A-2", D(2024, 3, 15));
    Valuation("A-2", D(2024, 3, 29));
    Valuation("A-2", D(2024, 4, 2));
    Valuation("A-2", D(2024, 4, 24));
    // One position on a day that is purged and one on a day that is kept, to show that positions
    // share the fate of their valuation.
    Position("A-1", D(2024, 3, 20), "ACME", 12);
    Position("A-1", D(2024, 3, 31), "ACME", 12);
    CaptureStatus();
    Engine().PurgeValuations(List({"A-1", "A-2"}), priorTo, TDLPeriodType::dlpMonthly);

    EXPECT_EQ(ValuedDays("A-1"), Days({D(2024, 3, 15), D(2024, 3, 31), D(2024, 4, 24), D(2024, 5, 10)}));
    EXPECT_EQ(ValuedDays("A-2"), Days({D(2024, 3, 15), D(2024, 3, 29), D(2024, 4, 24)}));
    auto monthEnd = Ops().GetPVLrecsForDateRange("A-1", D(2024, 3, 31), D(2024, 3, 31), "*");
    ASSERT_TRUE(monthEnd->IsOnRecord());
    // 50 from 20 March, 10 from 29 March and its own 5 make 65. The gain of 29 March is carried
    // even though its margin profit is not.
    EXPECT_EQ(monthEnd->TFldValue(pvlf::PeriodGain).AsCurrency(), C(65));
    EXPECT_EQ(monthEnd->TFldValue(pvlf::MarginInterest).AsCurrency(), C(3));
    EXPECT_EQ(monthEnd->TFldValue(pvlf::PeriodEstTaxes).AsCurrency(), C(7));
    EXPECT_EQ(monthEnd->TFldValue(pvlf::MarginProfit).AsCurrency(), C(4));
    EXPECT_EQ(monthEnd->TFldValue(pvlf::NonMarginProfit).AsCurrency(), C(1));
    // The flag was set on 20 March only. It has to move along with the sums, or the mark would be
    // lost with the purged row.
    EXPECT_TRUE(monthEnd->TFldValue(pvlf::Perturbed).AsBoolean());
    // The position of 20 March went with its valuation, which leaves the one of 31 March.
    EXPECT_EQ(Stored(kPPO, "PPO_Date", "PPO_Date").size(), 1u);

    // The logged start is 14 March, the day before the account's first valuation.
    EXPECT_TRUE(Logged("A-1: Purging from " + FormatUserDate(D(2024, 3, 14)) + " to " + FormatUserDate(priorTo)));
    // The same date gets both verdicts: False for A-1, whose next row is 31 March, and True for
    // A-2, whose next row is 2 April.
    EXPECT_TRUE(Logged(FormatUserDate(D(2024, 3, 29)) + " IsRetainDate=False PriorToDate=" + FormatUserDate(priorTo)));
    EXPECT_TRUE(Logged(FormatUserDate(D(2024, 3, 29)) + " IsRetainDate=True PriorToDate=" + FormatUserDate(priorTo)));
    EXPECT_TRUE(Logged("Purging A-1 " + FormatUserDate(D(2024, 3, 20))));
    // Two accounts move the progress in steps of 50. The order is part of the check: the closing
    // 100 and the success count come after the last account.
    EXPECT_EQ(status_, (std::vector<std::string>{"PercentDone=50", "PercentDone=100", "PercentDone=100",
                                                 "SuccessCount=2"}));
}

// The purge changes three things for a dropped day: the sums on the next retained row, the
// positions and the valuation itself. The last step fails here, and the earlier ones must be
// undone with it.
TEST_P(UpkeepDb, APurgeThatCannotFinishLeavesTheAccountAsItWas) {
    Valuation("A-1", D(2024, 3, 15));
    Valuation("A-1", D(2024, 3, 20), {{"PVL_PeriodGain", C(50)}});
    Valuation("A-1", D(2024, 3, 31));
    Valuation("A-1", D(2024, 4, 24));
    Position("A-1", D(2024, 3, 20), "ACME", 12);
    // The valuation rows refuse to go, after the purged row's positions have been deleted.
    RefuseWrites("DELETE", RecTypeTableName(kPVL));
    EXPECT_THROW(Engine().PurgeValuations(List({"A-1"}), D(2024, 5, 1), TDLPeriodType::dlpMonthly), Exception);
    EXPECT_EQ(ValuedDays("A-1"), Days({D(2024, 3, 15), D(2024, 3, 20), D(2024, 3, 31), D(2024, 4, 24)}));
    EXPECT_EQ(Stored(kPPO, "PPO_Symbol", "PPO_Sequence"), (std::vector<std::string>{"ACME"}));
    // The 50 of 20 March must not stay folded in while its own row survives, or a later purge
    // would add it a second time. The row was entered without a gain, so it has to read as zero
    // again.
    EXPECT_EQ(Ops().GetPVLrecsForDateRange("A-1", D(2024, 3, 31), D(2024, 3, 31), "*")
                  ->TFldValue(pvlf::PeriodGain)
                  .AsCurrency(),
              Currency());
}

// ---- money-market sweeps

class SweepDb : public UpkeepDb {
protected:
    // One sweep transaction as stored. `marked` is true only if both control bits, 21 and 22, are
    // set.
    struct SweepRow {
        std::string day, symbol, tac;
        double qty;
        Currency amount, local;
        bool marked;
    };
    std::vector<SweepRow> Sweeps() {
        auto rows = Ops().GetPTRRecsForDateRange("A-1", "*", TacSet(), 0, test::kFinOpsToday, "*");
        std::vector<SweepRow> out;
        for (rows->FsFirst(); !rows->EoforEmpty(); rows->Next()) {
            // Sweeps are told from ordinary trades by this description alone, so a change to the
            // text in the engine would make the helper return nothing.
            if (rows->TFldValue(ptrf::Description).AsString() != "**MMF_SWEEP**") continue;
            // A fund unit costs 1, which is why the tests expect quantity and amount to be equal
            // in size and opposite in sign.
            EXPECT_EQ(rows->TFldValue(ptrf::TradePrc).AsDouble(), 1.0);
            out.push_back({FormatUserDate(rows->TFldValue(ptrf::Date).AsDate()), rows->TFldValue(ptrf::Symbol).AsString(),
                           rows->TFldValue(ptrf::TAC).AsString(), rows->TFldValue(ptrf::Quantity).AsDouble(),
                           rows->TFldValue(ptrf::Amount).AsCurrency(), rows->TFldValue(ptrf::LocalAmt).AsCurrency(),
                           rows->GetCtrlBit(21) && rows->GetCtrlBit(22)});
        }
        return out;
    }
};

TEST_P(SweepDb, EachDaysNetCashIsSweptOnceAndARerunReplacesTheSweeps) {
    const TDateTime d1 = D(2024, 5, 6), d2 = D(2024, 5, 7), d3 = D(2024, 5, 8), d4 = D(2024, 5, 9);
    Insert(kSLF, test::SecurityRow("ACME"));
    // 6 May nets 1,000 - 400 = 600 and 9 May nets 150. The 500 of 7 May leaves again on 8 May, so
    // two sweeps are expected.
    Trade("A-1", d1, "DPF", "(CASH)", 0, 1000);
    Trade("A-1", d1, "BUY", "ACME", 40, -400);
    Trade("A-1", d2, "DPF", "(CASH)", 0, 500);  // undone the next day: no sweep
    Trade("A-1", d3, "WDF", "(CASH)", 0, -500);
    Trade("A-1", d4, "SLL", "ACME", -10, 150);
    // A cash-like fund, then one that is no cash symbol: each rerun replaces what the last one wrote.
    for (const char* fund : {"SWPXX", "SWPXX", "VFUND", "VFUND"}) {
        SCOPED_TRACE(fund);
        // Nothing is cleared between the rounds. If a run failed to remove earlier sweeps, the
        // count would grow past two, also in the third round, where the fund changes from SWPXX to
        // VFUND.
        Engine().InsertSweepTransactions("A-1", "", fund, d1 - 1, d4);
        const auto sweeps = Sweeps();
        ASSERT_EQ(sweeps.size(), 2u);
        EXPECT_EQ(sweeps[0].day, FormatUserDate(d1));
        EXPECT_EQ(sweeps[0].symbol, fund);
        EXPECT_EQ(sweeps[0].tac, "BUY");
        EXPECT_EQ(sweeps[0].qty, 600);
        // Buying the fund uses up the cash, so the amount is negative while the quantity is
        // positive.
        EXPECT_EQ(sweeps[0].amount, C(-600));
        EXPECT_EQ(sweeps[0].local, C(-600));
        EXPECT_TRUE(sweeps[0].marked);
        EXPECT_EQ(sweeps[1].day, FormatUserDate(d4));
        EXPECT_EQ(sweeps[1].tac, "BUY");
        EXPECT_EQ(sweeps[1].amount, C(-150));
    }
    // The recomputation took up every row the sweeps wrote or changed.
    EXPECT_FALSE(Ops().GetPerturbedPTRrecs("A-1", "*", -1)->IsOnRecord());
}

// Another fund takes the cash: no sweep of the first fund replaces the one removed, yet its position
// that the old sweep built is marked for rebuild.
TEST_P(SweepDb, ASweepRemovedWithoutReplacementMarksItsFundPositionForRebuild) {
    const TDateTime d1 = D(2024, 5, 6), d2 = D(2024, 5, 10);
    Trade("A-1", d1, "DPF", "(CASH)", 0, 1000);
    Valuation("A-1", d1);
    Valuation("A-1", d2);
    Engine().InsertSweepTransactions("A-1", "", "SWPXX", d1 - 1, d2);
    // Entered by hand after the first run, with 1,000 units to match the swept cash, so that the
    // second run finds a position of the old fund to mark.
    Position("A-1", d1, "SWPXX", 1, {{"PPO_Position", 1000.0}});
    Engine().InsertSweepTransactions("A-1", "", "VFUND", d1 - 1, d2);
    const auto sweeps = Sweeps();
    ASSERT_EQ(sweeps.size(), 1u);
    EXPECT_EQ(sweeps[0].symbol, "VFUND");
    auto old = Ops().GetPPOrecsForDateAndSymbol("A-1", "SWPXX", d1, "*");
    ASSERT_TRUE(old->IsOnRecord());
    // Bit 30 is the rebuild mark. No trade in SWPXX remains after the second run, so the mark has
    // to come from the removal of the old sweep.
    EXPECT_TRUE(old->GetCtrlBit(30));
}

TEST_P(SweepDb, ANetOutflowSellsTheFundAndTheSubAccountNamesIt) {
    const TDateTime d1 = D(2024, 5, 6);
    Trade("A-1", d1, "WDF", "(CASH)", 0, -300);
    // With no fund in the call and no sub-account row to supply one, the run must write nothing
    // and must not throw.
    Engine().InsertSweepTransactions("A-1", "", "", d1 - 1, d1);
    EXPECT_TRUE(Sweeps().empty());

    // From here the fund comes from ASA_SweepFund, because the second call again passes an empty
    // fund.
    Insert(kASA, {{"ASA_CustodianAcctNum", "B-1"}, {"ASA_ClientAccountNumber", "A-1"}, {"ASA_AcctID", "*"},
                  {"ASA_SweepFund", "SUBXX"}});
    Engine().InsertSweepTransactions("A-1", "", "", d1 - 1, d1);
    const auto sweeps = Sweeps();
    ASSERT_EQ(sweeps.size(), 1u);
    EXPECT_EQ(sweeps[0].symbol, "SUBXX");
    EXPECT_EQ(sweeps[0].tac, "SLL");
    // The withdrawal left the cash 300 short, so 300 units are sold: the quantity is negative and
    // the amount brings in +300.
    EXPECT_EQ(sweeps[0].qty, -300);
    EXPECT_EQ(sweeps[0].amount, C(300));
}

// ---- batch position changes

TEST_P(UpkeepDb, BatchChangesRepriceThePositionsOfTheDateAndTheirValuation) {
    const TDateTime day = D(2024, 5, 17);
    // Marks the cases that must write no price history. It is tested with isnan because NaN is not
    // equal even to itself.
    const double nan = std::nan("");
    // In a change line the ninth field holds the price as "14=", the eleventh the price factor as
    // "15=" and the twelfth a manual value. The expected value is position x price x factor: 100 x
    // 12.5 = 1,250, or 100 x 12 x 0.5 = 600. A manual value works backwards: 10,000 / 100 gives
    // the price of 100.
    const struct {
        const char* name;
        const char* line;
        double price, factor, slfFactor, sphClose;
        const char* source;
        double value;
        bool manualBit, keptBit;
    } cases[] = {
        {"a manual value", "A-1,ACME,,,,#v,0,0,,,,10000,", 100, 1, 1, nan, "#v", 10000, true, false},
        {"a manual price with its history row", "A-1,ACME,,,,#,256,3,14=12.5,18=1,,,16=0", 12.5, 1, 1, 12.5, "#",
         1250, false, true},
        {"a price factor goes to the security too", "A-1,ACME,,,,#,0,0,,,15=0.5,,", 12, 0.5, 0.5, nan, "DL", 600,
         false, false},
        {"an unreadable price changes nothing", "A-1,ACME,,,,#,,,14=1z.5,18=abc,15=z,,16=q", 12, 1, 1, nan, "DL",
         1200, false, false},
        {"a misnamed price item changes nothing", "A-1,ACME,,,,#,,,18=13,,,,", 12, 1, 1, nan, "DL", 1200, false,
         false},
        {"another symbol's positions stay", "A-1,BETA,,,,#,0,0,14=99,,,,", 12, 1, 1, 99, "DL", 1200, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases change positions, valuation, security and price history, so these tables are
        // emptied to give each case the same start.
        for (int t : {kPPO, kPVL, kSLF, 23}) Clear(t);
        Insert(kSLF, test::SecurityRow("ACME"));
        Insert(kSLF, test::SecurityRow("BETA"));
        Position("A-1", day, "ACME", 12, {{"PPO_Value", C(1200)}, {"PPO_LocValue", C(1200)}, {"PPO_PriceSource", "DL"}});
        Valuation("A-1", day, {{"PVL_Value", C(1200)}});
        Engine().UpdatePositionsForBatchPosChanges(List({"A-1"}), day, List({c.line}));

        auto pos = Ops().GetPPOrecsForDateAndSymbol("A-1", "ACME", day, "*");
        ASSERT_TRUE(pos->IsOnRecord());
        EXPECT_DOUBLE_EQ(pos->TFldValue(ppof::MktPrice).AsDouble(), c.price);
        EXPECT_DOUBLE_EQ(pos->TFldValue(ppof::PriceFactor).AsDouble(), c.factor);
        EXPECT_EQ(Trim(pos->TFldValue(ppof::PriceSource).AsString()), c.source);
        EXPECT_EQ(pos->TFldValue(ppof::Value).AsCurrency(), C(c.value));
        EXPECT_EQ(pos->GetCtrlBit(4), c.manualBit);
        EXPECT_EQ(pos->GetCtrlBit(8), c.keptBit);
        // SecurityRow sets no price factor, so an untouched security reads back as NULL and not as
        // 1. Only the case with "15=0.5" may change it.
        EXPECT_EQ(Stored(kSLF, "SLF_PriceFactor", "SLF_Symbol").front(), c.slfFactor == 1 ? "NULL" : "0.5");
        // Looks at the history of any symbol. That is why the BETA case expects a close of 99
        // although the account holds no BETA position.
        const auto closes = Stored(23, "SPH_Close", "SPH_Date");
        if (std::isnan(c.sphClose))
            EXPECT_TRUE(closes.empty());
        else
            EXPECT_EQ(closes, (std::vector<std::string>{FormatFloat("0.####", c.sphClose)}));
        // The account holds just this one position, so its valuation has to show the same value
        // after the change.
        EXPECT_EQ(Ops().GetPVLrecsForDateRange("A-1", day, day, "*")->TFldValue(pvlf::Value).AsCurrency(),
                  C(c.value));
    }
}

TEST_P(UpkeepDb, AChangeForEveryAccountReachesTheListedAccountsMatchingItsFilter) {
    const TDateTime day = D(2024, 5, 17);
    Insert(kSLF, test::SecurityRow("ACME"));
    Position("A-1", day, "ACME", 12, {{"PPO_AcctID", "X1"}});
    Position("A-1", day, "ACME", 12, {{"PPO_AcctID", "X2"}});
    Position("A-2", day, "ACME", 12, {{"PPO_AcctID", "X1"}});
    Position("A-3", day, "ACME", 12, {{"PPO_AcctID", "X1"}});  // not listed
    // "*" stands for the accounts in the list, not for those in the database, and X1 in the third
    // field limits the change to positions with that PPO_AcctID.
    Engine().UpdatePositionsForBatchPosChanges(List({"A-1", "A-2"}), day, List({"*,ACME,X1,,,#v,0,0,14=13,,,,"}));
    // In the order written: A-1/X1 changes, A-1/X2 fails the filter, A-2/X1 changes, and A-3/X1
    // matches the filter but is not in the list.
    EXPECT_EQ(Stored(kPPO, "PPO_MktPrice", "PPO_Sequence"), (std::vector<std::string>{"13", "12", "13", "12"}));
    auto kept = Ops().GetPPOrecsForDateAndSymbol("A-2", "ACME", day, "*");
    EXPECT_TRUE(kept->GetCtrlBit(8));  // a manual value for every account only keeps the price
    EXPECT_FALSE(kept->GetCtrlBit(4));
    EXPECT_TRUE(Logged("UpdatePositionsForBatchPosChanges ChgCt=1"));
    EXPECT_TRUE(Logged("Filter=PPO_AcctID='X1'  Ct=2"));
}

// ---- bond accretion and amortisation

TEST_P(UpkeepDb, ABondBelowItsMaturityValueAccretesOnTheScheduleDatesOnly) {
    HoldBond();
    const TDateTime q = D(2024, 3, 31);
    // `spec` picks the schedule: 1 yearly, 2 quarterly, 3 monthly, 4 none. At a cost of 10,000 the
    // bond already stands at its maturity value, so nothing is left to accrete. Monthly gives one
    // row like quarterly, because 31 March is the only month end with a valuation.
    const struct {
        const char* name;
        std::uint8_t spec;
        double cost;
        bool adjusted;
    } cases[] = {
        {"at its maturity value", 2, 10000, false},
        {"no schedule", 4, 9500, false},
        {"yearly: no 31 December in the period", 1, 9500, false},
        {"quarterly", 2, 9500, true},
        {"monthly", 3, 9500, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Clear(kPVL);
        Clear(kPPO);
        // Clearing the whole table would also delete the purchase that HoldBond wrote once before
        // the loop.
        db.Execute("DELETE FROM " + std::string(RecTypeTableName(kPTR)) + " WHERE PTR_TAC IN ('ACR','AMT')");
        Valuation("A-1", q);
        Valuation("A-1", D(2024, 4, 15));  // in no schedule
        Position("A-1", q, "BND", 95, {{"PPO_Position", 10000.0}, {"PPO_PriceFactor", 0.01}, {"PPO_Cost", C(c.cost)},
                                       {"PPO_LocCost", C(c.cost)}});
        // The account is quoted here and bare in the rerun below; both forms have to work.
        EXPECT_EQ(Engine().AddBondAmortTransactions("'A-1'", c.spec, D(2024, 1, 1), D(2024, 4, 30)), c.adjusted);
        auto acr = Ops().GetPTRRecsForDateRange("A-1", "BND", TacSetFromCommaText("ACR,AMT"), 0, test::kFinOpsToday,
                                                "*");
        if (!c.adjusted) {
            EXPECT_FALSE(acr->IsOnRecord());
            continue;
        }
        ASSERT_EQ(acr->RecordCount(), 1);
        EXPECT_EQ(acr->TFldValue(ptrf::TAC).AsString(), "ACR");
        EXPECT_EQ(DateOf(acr->TFldValue(ptrf::Date).AsDate()), q);
        const Currency amount = acr->TFldValue(ptrf::Amount).AsCurrency();
        // Only the sign is fixed here. The exact amount is not checked, but the position's cost
        // must rise by precisely what the transaction says.
        EXPECT_GT(amount, Currency());
        auto pos = Ops().GetPPOrecsForDateAndSymbol("A-1", "BND", q, "*");
        EXPECT_EQ(pos->TFldValue(ppof::Cost).AsCurrency(), C(9500) + amount);
        EXPECT_EQ(pos->TFldValue(ppof::LocCost).AsCurrency(), C(9500) + amount);
        // A rerun finds its row: the cost moves by no more than the amount changed.
        EXPECT_TRUE(Engine().AddBondAmortTransactions("A-1", c.spec, D(2024, 1, 1), D(2024, 4, 30)));
        EXPECT_EQ(Ops().GetPPOrecsForDateAndSymbol("A-1", "BND", q, "*")->TFldValue(ppof::Cost).AsCurrency(),
                  C(9500) + amount);
        // The rerun must update the row it finds; a second row would count the accretion twice.
        EXPECT_EQ(Ops().GetPTRRecsForDateRange("A-1", "BND", TacSetFromCommaText("ACR,AMT"), 0, test::kFinOpsToday,
                                               "*")
                      ->RecordCount(),
                  1);
    }
}

TEST_P(UpkeepDb, AnAccretionWhoseCostCannotBeWrittenIsNotKept) {
    HoldBond();
    const TDateTime q = D(2024, 3, 31);
    Valuation("A-1", q);
    Position("A-1", q, "BND", 95, {{"PPO_Position", 10000.0}, {"PPO_PriceFactor", 0.01}, {"PPO_Cost", C(9500)},
                                   {"PPO_LocCost", C(9500)}});
    // Else a rerun would find the accretion and move the cost by nothing.
    RefuseWrites("UPDATE", RecTypeTableName(kPPO));
    EXPECT_THROW(Engine().AddBondAmortTransactions("A-1", 2, D(2024, 1, 1), D(2024, 4, 30)), Exception);
    // The transaction and the cost change stand or fall together, so the refused update must leave
    // no accretion row behind.
    EXPECT_FALSE(Ops().GetPTRRecsForDateRange("A-1", "BND", TacSetFromCommaText("ACR,AMT"), 0, test::kFinOpsToday, "*")
                     ->IsOnRecord());
}

// ---- price-factor repair

TEST_P(UpkeepDb, ANewPriceFactorRescalesTransactionPricesAndLowPositionPrices) {
    Insert(kSLF, test::SecurityRow("BND", {{"SLF_PriceFactor", 0.01}}));
    Insert(kSLF, test::SecurityRow("ACME"));
    // The price is rescaled by old factor / new factor: 0.95 x 1 / 0.01 = 95. The next trade
    // already carries 0.01 and must keep its 96.
    Trade("A-1", D(2024, 1, 10), "BUY", "BND", 100, -95, {{"PTR_TradePrc", 0.95}, {"PTR_PriceFactor", 1.0}});
    Trade("A-1", D(2024, 1, 12), "BUY", "BND", 100, -96, {{"PTR_TradePrc", 96.0}, {"PTR_PriceFactor", 0.01}});
    Trade("A-1", D(2024, 1, 15), "BUY", "ACME", 10, -120, {{"PTR_TradePrc", 12.0}, {"PTR_PriceFactor", 1.0}});
    Position("A-1", D(2024, 1, 31), "BND", 1.05);  // under the old factor
    Position("A-1", D(2024, 2, 29), "BND", 98);   // already a price per 100
    // Its factor is already right, so the ratio of the factors would change nothing. The low price
    // itself shows the error, and 0.9 becomes 90.
    Position("A-1", D(2024, 3, 28), "BND", 0.9, {{"PPO_PriceFactor", 0.01}});  // entered without the factor
    // Just as low a price, but ACME has a factor of 1, so it must stay at 1.5.
    Position("A-1", D(2024, 3, 28), "ACME", 1.5);
    Engine().FixupPriceFactors("A-1");

    EXPECT_EQ(Stored(kPTR, "PTR_TradePrc", "PTR_Sequence"), (std::vector<std::string>{"95", "96", "12"}));
    EXPECT_EQ(Stored(kPTR, "PTR_PriceFactor", "PTR_Sequence"), (std::vector<std::string>{"0.01", "0.01", "1"}));
    std::vector<std::string> prices;
    // Dividing by 0.01 is not exact in binary, so prices are rounded to four decimals before they
    // are compared as text.
    for (const auto& p : Stored(kPPO, "PPO_MktPrice", "PPO_Sequence")) prices.push_back(FormatFloat("0.####", std::stod(p)));
    EXPECT_EQ(prices, (std::vector<std::string>{"105", "98", "90", "1.5"}));
    EXPECT_EQ(Stored(kPPO, "PPO_PriceFactor", "PPO_Sequence"), (std::vector<std::string>{"0.01", "0.01", "0.01", "1"}));
    EXPECT_TRUE(Logged("FixupPriceFactors for A-1 SymbolCt=2"));
    EXPECT_TRUE(Logged("BND SLFPriceFactor=0.01"));
    EXPECT_TRUE(Logged("BNDPTR done "));
    EXPECT_TRUE(Logged("BNDPPO done "));
    // The valuations are recalculated from 10 January, the date of the BND trade whose price was
    // rescaled.
    EXPECT_TRUE(Logged("RecalcPVLrecsForAcctFromDate A-1 " + FormatUserDate(D(2024, 1, 10))));
    EXPECT_TRUE(Logged("FixupPriceFactors for A-1 done"));
}

// A factor never written (Null or 0) stands for 1: the prices are rescaled, not wiped.
TEST_P(UpkeepDb, ARepairTakesAMissingPriceFactorAsOne) {
    Insert(kSLF, test::SecurityRow("BND", {{"SLF_PriceFactor", 0.01}}));
    Trade("A-1", D(2024, 1, 10), "BUY", "BND", 100, -97,
          {{"PTR_TradePrc", 0.97}, {"PTR_PriceFactor", Variant::Null()}});
    // Taken literally, a factor of 0 would turn the price into 0.98 x 0 / 0.01 = 0. Read as 1 it
    // gives 98.
    Trade("A-1", D(2024, 1, 11), "BUY", "BND", 100, -98, {{"PTR_TradePrc", 0.98}, {"PTR_PriceFactor", 0.0}});
    Position("A-1", D(2024, 1, 31), "BND", 1.05, {{"PPO_PriceFactor", 0.0}});
    Engine().FixupPriceFactors("A-1");
    EXPECT_EQ(Stored(kPTR, "PTR_TradePrc", "PTR_Sequence"), (std::vector<std::string>{"97", "98"}));
    EXPECT_EQ(Stored(kPTR, "PTR_PriceFactor", "PTR_Sequence"), (std::vector<std::string>{"0.01", "0.01"}));
    EXPECT_NEAR(std::stod(Stored(kPPO, "PPO_MktPrice", "PPO_Sequence").at(0)), 105, 1e-9);
}

// ---- fund distributions

TEST_P(UpkeepDb, DistributionsRunOnlyForAFundPortfolio) {
    Insert(kADT, test::UnaccruedAccountRow("F-1", {{"ADT_FundAccounting", true}}));
    TGenerateTransactions gen;
    gen.TAC = "DVI";
    // A-1 lacks the ADT_FundAccounting flag, so the script must not be called and no error is
    // expected.
    Engine().GenerateFAdistributions(gen, "A-1");
    EXPECT_EQ(script_.Count("GenerateFAdistributions"), 0);
    Engine().GenerateFAdistributions(gen, "F-1");
    ASSERT_EQ(script_.Count("GenerateFAdistributions"), 1);
    // The transaction code travels as the script's first argument.
    EXPECT_EQ(script_.Named("GenerateFAdistributions")[0].Args[0].AsString(), "DVI");
}

// ---- missing prices

// Days ascend; a day's symbols keep the order their rows were written in.
TEST_P(UpkeepDb, MissingPricesAreListedPerDayInRowOrder) {
    const TDateTime d1 = D(2024, 5, 10), d2 = D(2024, 5, 13);
    // The later day is written first, and ZED before ACME, so neither the order of writing the
    // days nor an alphabetical sort would give the expected list.
    Position("A-1", d2, "ZED", 0);
    Position("A-1", d1, "ACME", 0);
    Position("A-1", d1, "PRICED", 12.5);
    Position("A-1", d2, "ACME", 0);
    Position("A-1", d1, "BETA", 0);
    Position("A-2", d1, "OTHER", 0);  // another account's
    // A market price of 0 counts as missing, so PRICED at 12.5 is left out.
    auto list = Engine().GetMissingPricesList("A-1");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->ToVector(), (std::vector<std::string>{FormatUserDate(d1) + "=ACME,BETA",
                                                          FormatUserDate(d2) + "=ZED,ACME"}));
    // The entries are name=value pairs with the formatted date as name, so a caller can look up
    // one day's symbols directly.
    EXPECT_EQ(list->Values(FormatUserDate(d1)), "ACME,BETA");

    // An account without positions gives an empty list and not a null pointer, so callers need no
    // null check for that case.
    auto none = Engine().GetMissingPricesList("A-3");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->IsEmpty());
}

// Parameterised tests run only once their suite is instantiated. SweepDb is a suite of its own
// despite its base class, so it needs the second line.
QV_BOTH_BACKENDS(UpkeepDb);
QV_BOTH_BACKENDS(SweepDb);

}  // namespace
}  // namespace qv::upkeep_test
