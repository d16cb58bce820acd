// Valuation rows on both engines: the fee and income estimates, the fund figures, deletion with the
// rows that hang off a valuation, and the computed-field pass. Account and security columns come
// from the valuation-engine double, fee lists from the calculations double.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "finops/testsupport/FakeCalcs.h"
#include "finops/testsupport/FakeEngine.h"
#include "foundation/QVUtils_dates.h"
#include "records/fsv_PFTfields.h"
#include "records/fsv_PVLfields.h"
#include "records/fsv_PVLrec.h"
#include "records/fsv_RecClasses.h"
#include "records/fsv_SPHfields.h"
#include "records/testsupport/RecordsTestDb.h"

namespace qv::pvlo_test {
namespace {

const TDateTime kToday = test::kFinOpsToday;  // Monday 20 May 2024

Variant D(TDateTime d) { return Variant::FromDate(d); }
Currency Money(const char* text) { return Currency::FromString(text); }

class PvloDb : public test::EngineRecordsDb {
protected:
    void SetUp() override {
        EngineRecordsDb::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        calcs_ = std::make_unique<test::FakeCalcsScope>();
    }
    void TearDown() override {
        calcs_.reset();
        EngineRecordsDb::TearDown();
    }

    void Valuation(const char* acct, TDateTime date, std::initializer_list<test::ColValue> more = {}) {
        std::vector<test::ColValue> cols{{"PVL_ClientAccountNumber", acct}, {"PVL_Date", D(date)}};
        cols.insert(cols.end(), more.begin(), more.end());
        Insert(13, cols);
    }
    void Position(const char* acct, TDateTime date, const char* symbol, double qty = 10) {
        Insert(14, {{"PPO_ClientAccountNumber", acct}, {"PPO_Date", D(date)}, {"PPO_Symbol", symbol},
                    {"PPO_RType", 20}, {"PPO_Position", qty}, {"PPO_PriceFactor", 1.0}, {"PPO_XRate", 1.0},
                    {"PPO_ProgCtrlBits", 0}});
    }
    // The valuations of the accounts (a comma list sorts them by date, then account).
    std::unique_ptr<TPVLrec> Valuations(const char* accts) {
        return RecAs<TPVLrec>(Ops().GetPVLrecsForDateRange(accts, 0, kToday + 30, "*"));
    }
    // The valuation of an account on a day, as the only row of its set.
    std::unique_ptr<TPVLrec> ValuationOn(const char* acct, TDateTime day) {
        return RecAs<TPVLrec>(Ops().GetPVLrecsForDateRange(acct, day, day, "*"));
    }
    // The calls of one name made since a count taken before.
    std::vector<test::FakeEngineCall> CallsSince(const char* name, std::size_t before) {
        auto calls = Script().Named(name);
        calls.erase(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(before));
        return calls;
    }
    bool LoggedLine(const std::string& line) const { return std::find(log.begin(), log.end(), line) != log.end(); }

    std::unique_ptr<test::FakeCalcsScope> calcs_;
};

TEST_P(PvloDb, EstimatedFeesComeFromTheirFeePeriodsAndAreStoredInWholeUnits) {
    struct Tx {
        const char* tac;
        TDateTime date;
    };
    struct Case {
        const char* name;
        bool accrues;   // account bit 8
        bool feeRates;  // fee-rate rows in force, billed every 3 months
        std::vector<Tx> trans;
        TFeeObj fee;  // each fee list holds this one
        const char* stored;
        std::vector<TDateTime> from;  // the fee lists' start dates: incentive fees, then management fees
    };
    const TDateTime feb29 = EncodeDate(2024, 2, 29), mar31 = EncodeDate(2024, 3, 31);
    const auto fee = [](const char* mgmt, const char* service, const char* incentive) {
        TFeeObj f;
        f.MgmtFee = Money(mgmt);
        f.ServiceCharges = Money(service);
        f.IncentiveFee = Money(incentive);
        return f;
    };
    const Case cases[] = {
        {"cents round up", true, true, {}, fee("1000", "200", "34.56"), "1235", {0, feb29}},
        {"a half rounds to even", true, true, {}, fee("1000", "200", "34.50"), "1234", {0, feb29}},
        {"no fee rates: the incentive fees alone", true, false, {}, fee("1000", "200", "1234.56"), "1235", {0}},
        {"an incentive fee starts its period at the month end before it",
         true,
         true,
         {{"PCS", EncodeDate(2024, 4, 15)}, {"PCA", kToday}},
         fee("0", "0", "10"),
         "10",
         {mar31, feb29}},
        {"a fee booked in the billing period starts it at the month end before it",
         true,
         true,
         {{"MFS", EncodeDate(2024, 4, 20)}, {"MFE", EncodeDate(2024, 4, 10)}, {"AFE", feb29}},
         fee("5", "0", "0"),
         "5",
         {0, mar31}},
        {"no fee accrual on the account: nothing", false, true, {}, fee("1000", "200", "34.56"), "7", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* table : {"Account_Details", "Account_FeeRate", "Portfolio_Transactions", "Portfolio_Valuations"})
            db.Execute(std::string("DELETE FROM ") + table);
        // A-0 would accrue too, but the pass starts at A-1's row.
        for (const char* acct : {"A-0", "A-1"}) {
            const bool accrues = c.accrues || std::string(acct) == "A-0";
            Insert(3, {{"ADT_ClientAccountNumber", acct}, {"ADT_TaxIdentifier", "T1"}, {"ADT_FeeClass", "STD"},
                       {"ADT_ProgCtrlFlags", accrues ? 256 : 0}});
            Valuation(acct, kToday, {{"PVL_EstIncentiveFee", 7}});
        }
        if (c.feeRates)
            Insert(7, {{"AFR_FeeClass", "STD"}, {"AFR_EffectiveDate", D(EncodeDate(2024, 1, 1))},
                       {"AFR_BillingMonths", 3}, {"AFR_FeeRate", 1.0}});
        for (const Tx& t : c.trans)
            Insert(12, {{"PTR_ClientAccountNumber", "A-1"}, {"PTR_Date", D(t.date)}, {"PTR_Symbol", "(CASH)"},
                        {"PTR_TAC", t.tac}});
        calcs_->Script.SetFeeObjects({c.fee});
        const std::size_t before = calcs_->Script.FeeListCalls().size();

        auto rows = Valuations("A-0,A-1");
        rows->Next();
        rows->CalcRecFields(ByteSet{pvlf::EstIncentiveFee}, false);
        EXPECT_EQ(Stored(13, "PVL_EstIncentiveFee", "PVL_ClientAccountNumber"),
                  (std::vector<std::string>{"7", c.stored}));
        auto calls = calcs_->Script.FeeListCalls();
        calls.erase(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(before));
        ASSERT_EQ(calls.size(), c.from.size());
        for (std::size_t i = 0; i < calls.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(calls[i].Args.FromDate, c.from[i]);
            EXPECT_EQ(calls[i].Args.ToDate, kToday);
            EXPECT_EQ(calls[i].AcctNums, "A-1");
            EXPECT_EQ(calls[i].GenerateRecords, TGenerateRecords::No_Records);
            EXPECT_FALSE(calls[i].DisplAvgValue);
            EXPECT_FALSE(calls[i].UseMultipleDebitAccts);
        }
    }
    EXPECT_TRUE(Logged("TPVLrec.CalcRecFields"));
}

// A fund F-1 valued at 10,000 with 3 NAV shares on its row of today.
class PvloFundDb : public PvloDb {
protected:
    void SetUp() override {
        PvloDb::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        Insert(3, {{"ADT_ClientAccountNumber", "F-1"}, {"ADT_TaxIdentifier", "T1"}, {"ADT_FundAccounting", true}});
        Insert(3, {{"ADT_ClientAccountNumber", "N-1"}, {"ADT_TaxIdentifier", "T1"}});
        for (const char* acct : {"F-1", "N-1"})
            Valuation(acct, kToday, {{"PVL_Value", Currency(10000)}, {"PVL_NAVShares", 3.0}, {"PVL_NAV", 5.0}});
        FundTransactions();
    }
    // The fund's first transaction long ago and one after the valuation's day.
    void FundTransactions() {
        for (TDateTime day : {kToday - 100, kToday + 3})
            Insert(17, {{"PFT_PortfolioId", "F-1"}, {"PFT_FAccountNum", "P-1"}, {"PFT_Date", D(day)},
                        {"PFT_TAC", "BUY"}, {"PFT_Perturbed", false}});
    }
    void FundFields(const char* acct, double priorNAV, bool frozen = false) {
        auto row = ValuationOn(acct, kToday);
        ASSERT_TRUE(row->IsOnRecord());
        row->SeTFld(pvlf::IsFrozen, Variant(frozen));
        row->UpdateFundAcctgFields(priorNAV);
        row->UpdateBatch();
    }
    Variant Stored(const char* acct, int fld) { return ValuationOn(acct, kToday)->TFldValue(fld); }
    using PvloDb::Stored;
    std::vector<double> FundPrices() {
        std::vector<double> out;
        auto rows = Ops().GetSPHrecsForDateRange("FUNDX", kToday - 10, kToday, "*");
        for (rows->FsFirst(); !rows->EoforEmpty(); rows->Next()) out.push_back(rows->TFldValue(sphf::Close).AsDouble());
        return out;
    }
    bool NextFundTransPerturbed() {
        auto rows = Ops().GetPFTrecsForDateRange("F-1", "*", "", TacSet{}, kToday, kToday + 10, "*");
        return rows->IsOnRecord() && rows->TFldValue(pftf::Perturbed).AsBoolean();
    }
};

TEST_P(PvloFundDb, TheNAVComesFromTheFundSharesAndMovesTheNextFundTransaction) {
    struct Case {
        const char* name;
        const char* acct;
        int navDecimals;         // of a class row in force; -1 none
        bool classFromTomorrow;  // a class row of no decimals that takes effect after the day
        double priorNAV;
        double nav;
        bool perturbed;  // the next fund transaction
    };
    const double third = 10000.0 / 3;
    const Case cases[] = {
        {"no class row: the NAV as it comes", "F-1", -1, false, 5, third, true},
        {"rounded to the class's NAV decimals", "F-1", 2, false, 5, 3333.33, true},
        {"an unchanged NAV leaves the fund transactions", "F-1", 2, false, 3333.33, 3333.33, false},
        {"a class row of tomorrow is not in force", "F-1", -1, true, 5, third, true},
        {"not a fund: nothing", "N-1", 2, false, 1, 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db.Execute("DELETE FROM Portfolio_FundClasses");
        db.Execute("DELETE FROM Portfolio_FundAccountingTransactions");
        FundTransactions();
        db.Execute("UPDATE Portfolio_Valuations SET PVL_NAV = 5, PVL_NAVShares = 3");
        log.clear();
        if (c.navDecimals >= 0)
            Insert(18, {{"PFC_PortfolioId", c.acct}, {"PFC_FundClass", ""}, {"PFC_EffectiveDate", D(kToday - 30)},
                        {"PFC_FundAcctgNAVdecimal", c.navDecimals}});
        if (c.classFromTomorrow)
            Insert(18, {{"PFC_PortfolioId", c.acct}, {"PFC_FundClass", ""}, {"PFC_EffectiveDate", D(kToday + 1)},
                        {"PFC_FundAcctgNAVdecimal", 0}});
        FundFields(c.acct, c.priorNAV);
        EXPECT_NEAR(Stored(c.acct, pvlf::NAV).AsDouble(), c.nav, 1e-9);
        EXPECT_DOUBLE_EQ(Stored(c.acct, pvlf::NAVShares).AsDouble(), 3);
        EXPECT_EQ(NextFundTransPerturbed(), c.perturbed);
        EXPECT_EQ(Logged("UpdateFundAcctgFields for " + std::string(c.acct)), std::string(c.acct) == "F-1");
    }
}

TEST_P(PvloFundDb, UnknownFundSharesLeaveNoNAV) {
    // The fund's calculator is held, but the account no longer answers as a fund.
    ASSERT_NE(test::FakeEngineScope::Of(Ops()).GetFAcalcs("F-1"), nullptr);
    Script().SetADTValue("F-1", "ADT_FundAccounting", false);
    FundFields("F-1", 5);
    auto row = ValuationOn("F-1", kToday);
    EXPECT_TRUE(row->TFld(pvlf::NAV).IsNull());
    EXPECT_TRUE(row->TFld(pvlf::NAVShares).IsNull());
    EXPECT_TRUE(Logged("UpdateFundAcctgFields for F-1"));
    EXPECT_FALSE(Logged("FundAcctgActive..updating F.A. data"));
}

TEST_P(PvloFundDb, TheFundsPriceRowTakesTheNAVAndAFailedShareUpdateLetsTheWorkGoOn) {
    Script().FAFundSymbols[""] = "FUNDX";
    Script().FAUpdatePFSThrows = true;
    Script().SetADTValue("F-1", "ADT_TrustAccounting", true);
    Valuation("F-1", kToday - 3, {{"PVL_Value", Currency(9000)}});
    Insert(23, {{"SPH_Symbol", "FUNDX"}, {"SPH_Date", D(kToday - 3)}, {"SPH_Close", 3000.0}});

    // No price row of the day: one is added.
    FundFields("F-1", 5);
    EXPECT_EQ(FundPrices(), (std::vector<double>{3000, 10000.0 / 3}));
    EXPECT_TRUE(Logged("Doing FAcalcs"));
    EXPECT_TRUE(LoggedLine("UpdatePFSrecsForPVLrec failed."));
    ASSERT_EQ(Script().Count("UpdatePFSrecsForPVLrec"), 1);
    const auto trust = Script().Named("UpdateTrustFundPandI");
    ASSERT_EQ(trust.size(), 1u);
    EXPECT_EQ(trust[0].Args[0].AsDate(), kToday);
    EXPECT_EQ(trust[0].Args[1].AsDate(), kToday - 3);

    // The row of the day is set; the earlier day keeps its close.
    {
        auto row = ValuationOn("F-1", kToday);
        row->SeTFld(pvlf::Value, Variant(Currency(6000)));
        row->UpdateBatch();
    }
    FundFields("F-1", 5);
    EXPECT_EQ(FundPrices(), (std::vector<double>{3000, 2000}));
}

TEST_P(PvloFundDb, AFrozenRowOfAnEarlierDayLeavesTheFundsOtherRows) {
    Script().FAFundSymbols[""] = "FUNDX";
    Valuation("F-1", kToday + 1, {{"PVL_Value", Currency(9000)}});
    FundFields("F-1", 5, true);
    EXPECT_NEAR(Stored("F-1", pvlf::NAV).AsDouble(), 10000.0 / 3, 1e-9);
    EXPECT_FALSE(Logged("Doing FAcalcs"));
    EXPECT_EQ(Script().Count("UpdatePFSrecsForPVLrec"), 0);
    EXPECT_EQ(Stored(23, "COUNT(*)", "1"), (std::vector<std::string>{"0"}));

    // Not frozen, it still updates the shares and the price, but not the participants.
    Script().FAParticipants = {"P-1"};
    FundFields("F-1", 5);
    EXPECT_TRUE(Logged("Doing FAcalcs"));
    EXPECT_EQ(Script().Count("UpdatePFSrecsForPVLrec"), 1);
    EXPECT_EQ(Script().Count("GetAllPFAcctsList"), 0);
    EXPECT_EQ(Stored(23, "COUNT(*)", "1"), (std::vector<std::string>{"1"}));
}

TEST_P(PvloDb, DeleteWithDependentsRemovesThePositionsAndFundSharesOfItsDayOnly) {
    for (TDateTime day : {kToday - 1, kToday}) Valuation("A-1", day);
    Position("A-1", kToday - 1, "OLD");
    Position("A-1", kToday, "ACME");
    Position("A-1", kToday, "BOLT");
    Position("A-2", kToday, "ACME");
    const auto shares = [this](const char* portfolio, TDateTime day, const char* participant) {
        Insert(30, {{"PFS_PortfolioId", portfolio}, {"PFS_Date", D(day)}, {"PFS_FAccountNum", participant}});
    };
    shares("A-1", kToday - 1, "P-OLD");
    shares("A-1", kToday, "P-1");
    shares("A-1", kToday, "P-2");
    shares("A-2", kToday, "P-3");

    auto rows = ValuationOn("A-1", kToday);
    rows->DeleteWithDependents();
    EXPECT_EQ(Stored(14, "PPO_Symbol", "PPO_Sequence"), (std::vector<std::string>{"OLD", "ACME"}));
    EXPECT_EQ(Stored(14, "PPO_ClientAccountNumber", "PPO_Sequence"), (std::vector<std::string>{"A-1", "A-2"}));
    EXPECT_EQ(Stored(30, "PFS_FAccountNum", "PFS_Sequence"), (std::vector<std::string>{"P-OLD", "P-3"}));
    // The valuation row goes with the caller's batch update.
    EXPECT_EQ(Stored(13, "COUNT(*)", "1"), (std::vector<std::string>{"2"}));
    rows->UpdateBatch();
    EXPECT_EQ(Stored(13, "COUNT(*)", "1"), (std::vector<std::string>{"1"}));

    auto none = ValuationOn("A-3", kToday);
    EXPECT_NO_THROW(none->DeleteWithDependents());
}

TEST_P(PvloDb, TheComputedPassRecalculatesEachAccountOnceAndPassesOverOnesThatMustNotBe) {
    for (const char* acct : {"A-1", "A-2", "A-3", "A-4"}) Valuation(acct, kToday - 1);
    for (const char* acct : {"A-1", "A-4"}) Valuation(acct, kToday);
    Script().SetADTValue("A-2", "ADT_NoBatch", true);
    Script().SetADTValue("A-3", "ADT_DateClosed", D(kToday - 5));
    Script().SetADTValue("A-4", "ADT_DateClosed", D(kToday + 10));  // closes later: still valued
    struct Case {
        const char* name;
        ByteSet flds;
        bool doAll;
        std::vector<std::string> recalculated;
        std::vector<std::string> skipped;
    };
    const Case cases[] = {
        {"every row", ByteSet{pvlf::Perturbed}, true, {"A-1", "A-4"}, {"A-2", "A-3"}},
        {"the current row alone", ByteSet{pvlf::Date, pvlf::Value}, false, {"A-1"}, {}},
        {"other columns end the pass", ByteSet{pvlf::Cost}, true, {}, {}},
    };
    const std::string day = FormatUserDate(kToday - 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        const std::size_t before = Script().Named("RecalcPVLrecsForAcctFromDate").size();
        const std::size_t resets = Script().Named("ResetRelevSLFrecsForAccts").size();
        auto rows = Valuations("A-1,A-2,A-3,A-4");
        rows->CalcRecFields(c.flds, c.doAll);
        std::vector<std::string> recalculated;
        for (const auto& call : CallsSince("RecalcPVLrecsForAcctFromDate", before)) {
            recalculated.push_back(call.Args[0].AsString());
            EXPECT_EQ(call.Args[1].AsDate(), kToday - 1);
            EXPECT_TRUE(call.Args[2].AsBoolean());                                    // forced
            EXPECT_EQ(call.Args[3].AsInteger(), static_cast<int>(TDnloadType::DnloadIfNeeded));
            EXPECT_FALSE(call.Args[4].AsBoolean());                                   // no stale prices
            EXPECT_TRUE(call.Args[5].AsBoolean());                                    // progress shown
            EXPECT_TRUE(LoggedLine(") TPVLrec.RecalcPVLrecsForAcctFromDate A#:" + recalculated.back() + " " + day));
        }
        EXPECT_EQ(recalculated, c.recalculated);
        const auto refetched = CallsSince("ResetRelevSLFrecsForAccts", resets);
        ASSERT_EQ(refetched.size(), c.recalculated.size());
        for (std::size_t i = 0; i < refetched.size(); ++i) {
            EXPECT_EQ(refetched[i].List, std::vector<std::string>{c.recalculated[i]});
            EXPECT_EQ(refetched[i].Args[1].AsDate(), kToday);
        }
        for (const char* acct : {"A-2", "A-3"}) {
            const bool skipped = std::count(c.skipped.begin(), c.skipped.end(), acct) > 0;
            EXPECT_EQ(LoggedLine("\tSkipping " + std::string(acct) + " for " + day +
                                 " due to ClosedDate or No Batch condition"),
                      skipped)
                << acct;
        }
        EXPECT_EQ(Logged(" ElapsedTime: "), !c.recalculated.empty());
    }
    EXPECT_GE(Script().Count("ResetRelevantADTrec"), 3);
}

TEST_P(PvloDb, EstimatedIncomeSumsThePositionsOfTheRowsDayAndIsNothingForAFutureRow) {
    Script().SetSLFValue("ACME", "SLF_DistribGeneration", 2);
    Script().SetSLFValue("ACME", "SLF_PaymentRate", 1.5);
    Script().SetSLFValue("BOLT", "SLF_DistribGeneration", 2);
    Script().SetSLFValue("BOLT", "SLF_PaymentRate", 0.5);
    for (TDateTime day : {kToday - 10, kToday, kToday + 1}) Valuation("A-1", day);
    for (TDateTime day : {kToday, kToday + 1}) {
        Position("A-1", day, "ACME", 10);
        Position("A-1", day, "BOLT", 4);
    }
    struct Case {
        const char* name;
        TDateTime day;
        Currency income;
    };
    const Case cases[] = {
        {"the positions of the day", kToday, Currency(17)},
        {"a future row", kToday + 1, Currency()},
        {"before any positions", kToday - 10, Currency()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ValuationOn("A-1", c.day)->CalcPVLEstIncome(), c.income);
    }
}

QV_BOTH_BACKENDS(PvloDb);
QV_BOTH_BACKENDS(PvloFundDb);

}  // namespace
}  // namespace qv::pvlo_test
