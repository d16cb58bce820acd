// Valuation rows on both engines: the fee and income estimates, the fund figures, deletion with the
// rows that hang off a valuation, and the computed-field pass. Account and security columns come
// from the valuation-engine double, fee lists from the calculations double.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "finops/testsupport/FakeCalcs.h"
#include "finops/testsupport/FakeEngine.h"
#include "foundation/QVUtils_dates.h"
#include "finops/RecClassIntf.h"
#include "platform/rtl/StringList.h"
#include "schema/fsv_PFTfields.h"
#include "schema/fsv_PPOfields.h"
#include "records/fsv_PPOrec.h"
#include "schema/fsv_PVLfields.h"
#include "records/fsv_PVLrec.h"
#include "records/fsv_RecClasses.h"
#include "schema/fsv_SPHfields.h"
#include "records/testsupport/RecordsTestDb.h"
#include "schema/fs_TabDefs.h"

namespace qv::pvlo_test {
namespace {

const TDateTime kToday = test::kFinOpsToday;  // Monday 20 May 2024

// Wraps a day as a date Variant, so that rows and expectations carry a date and not a bare number.
Variant D(TDateTime d) { return Variant::FromDate(d); }
// Takes the amount as text, so that a figure such as 34.56 or 0.005 reaches Currency without
// passing through a double.
Currency Money(const char* text) { return Currency::FromString(text); }

// Joins the engine-backed records database with the calculations double and adds the row builders
// and look-ups the tests share. Its tests take a backend as their parameter, so they run once for
// each engine listed at the end.
class PvloDb : public test::EngineRecordsDb {
protected:
    void SetUp() override {
        EngineRecordsDb::SetUp();
        // A skip or a fatal failure in the base SetUp ends only that function, so it has to be
        // asked for here. Without the check the double would be installed over a database that may
        // not be there.
        if (IsSkipped() || HasFatalFailure()) return;
        calcs_ = std::make_unique<test::FakeCalcsScope>();
    }
    void TearDown() override {
        // Released before the base tears down, the reverse of the order in SetUp. After an early
        // return there the pointer is still null and reset does nothing.
        calcs_.reset();
        EngineRecordsDb::TearDown();
    }

    // Inserts one Portfolio_Valuations row from the two key columns plus whatever the caller adds.
    // Columns not named stay as the insert leaves them, so a test that needs a starting figure has
    // to pass it.
    void Valuation(const char* acct, TDateTime date, std::initializer_list<test::ColValue> more = {}) {
        std::vector<test::ColValue> cols{{"PVL_ClientAccountNumber", acct}, {"PVL_Date", D(date)}};
        cols.insert(cols.end(), more.begin(), more.end());
        Insert(13, cols);
    }
    // Inserts a position with price factor and exchange rate both 1, so that a value is simply
    // price times quantity. No price or value is set; a test that needs one writes it afterwards.
    void Position(const char* acct, TDateTime date, const char* symbol, double qty = 10) {
        Insert(14, {{"PPO_ClientAccountNumber", acct}, {"PPO_Date", D(date)}, {"PPO_Symbol", symbol},
                    {"PPO_RType", 20}, {"PPO_Position", qty}, {"PPO_PriceFactor", 1.0}, {"PPO_XRate", 1.0},
                    {"PPO_ProgCtrlBits", 0}});
    }
    // The valuations of the accounts (a comma list sorts them by date, then account).
    std::unique_ptr<TPVLrec> Valuations(const char* accts) {
        // The range runs from day 0 to 30 days ahead, so it also takes in the rows the tests date
        // after today.
        return RecAs<TPVLrec>(Ops().GetPVLrecsForDateRange(accts, 0, kToday + 30, "*"));
    }
    // The valuation of an account on a day, as the only row of its set.
    std::unique_ptr<TPVLrec> ValuationOn(const char* acct, TDateTime day) {
        // When the account has no row on that day the caller still gets a record set, an empty
        // one. The deletion test relies on that, and FundFields checks for it with IsOnRecord.
        return RecAs<TPVLrec>(Ops().GetPVLrecsForDateRange(acct, day, day, "*"));
    }
    // The calls of one name made since a count taken before.
    std::vector<test::FakeEngineCall> CallsSince(const char* name, std::size_t before) {
        // The count must have been taken for the same name: it is used as an index into that
        // name's calls, and a count from another name could point past the end.
        auto calls = Script().Named(name);
        calls.erase(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(before));
        return calls;
    }
    // Compares whole lines, so a leading tab or bracket and the date at the end have to match
    // exactly.
    bool LoggedLine(const std::string& line) const { return std::find(log.begin(), log.end(), line) != log.end(); }

    std::unique_ptr<test::FakeCalcsScope> calcs_;
};

// Each case rebuilds the tables, runs the fee pass on A-1's row alone and checks two things: the
// amount stored, and the periods for which fee lists were asked. The fee double hands out the same
// fee for both lists, so a wrong sum shows which part was taken from the wrong list.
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
        // The incentive list is to supply the incentive fee, the management list the other two.
        // With 1000, 200 and 34.56 that makes 1234.56, stored as 1235; counting the incentive fee
        // from both lists would give 1269.12.
        TFeeObj fee;  // each fee list holds this one
        const char* stored;
        // Its length is also the number of lists expected: two normally, one without fee rates,
        // none when the account does not accrue.
        std::vector<TDateTime> from;  // the fee lists' start dates: incentive fees, then management fees
    };
    // With billing every 3 months and today in May, the management period covers March to May and
    // so starts at the last day of February, the 29th in 2024.
    const TDateTime feb29 = EncodeDate(2024, 2, 29), mar31 = EncodeDate(2024, 3, 31);
    const auto fee = [](const char* mgmt, const char* service, const char* incentive) {
        TFeeObj f;
        f.MgmtFee = Money(mgmt);
        f.ServiceCharges = Money(service);
        f.IncentiveFee = Money(incentive);
        return f;
    };
    // 1234.56 goes up to 1235, while 1234.50 lies halfway and goes to the even 1234. The
    // transaction of 15 April puts the incentive start at 31 March, whereas the PCA of today does
    // not move it to 30 April. In the next case both April fees have 31 March before them, and
    // only the management list moves. The last case keeps the seeded 7.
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
        // Rows left by the case before would change both the fee periods and the list of stored
        // amounts.
        for (const char* table : {"Account_Details", "Account_FeeRate", "Portfolio_Transactions", "Portfolio_Valuations"})
            db.Execute(std::string("DELETE FROM ") + table);
        // A-0 would accrue too, but the pass starts at A-1's row.
        for (const char* acct : {"A-0", "A-1"}) {
            // A-0 accrues in all cases, so its unchanged 7 proves that the pass left it alone and
            // not that it had nothing to compute.
            const bool accrues = c.accrues || std::string(acct) == "A-0";
            // 256 is the value of bit 8, the flag that turns fee accrual on.
            Insert(3, {{"ADT_ClientAccountNumber", acct}, {"ADT_TaxIdentifier", "T1"}, {"ADT_FeeClass", "STD"},
                       {"ADT_ProgCtrlFlags", accrues ? 256 : 0}});
            // Seeded with 7 so that a row that was never touched can be told from one that was set
            // to zero.
            Valuation(acct, kToday, {{"PVL_EstIncentiveFee", 7}});
        }
        if (c.feeRates)
            Insert(7, {{"AFR_FeeClass", "STD"}, {"AFR_EffectiveDate", D(EncodeDate(2024, 1, 1))},
                       {"AFR_BillingMonths", 3}, {"AFR_FeeRate", 1.0}});
        for (const Tx& t : c.trans)
            Insert(12, {{"PTR_ClientAccountNumber", "A-1"}, {"PTR_Date", D(t.date)}, {"PTR_Symbol", "(CASH)"},
                        {"PTR_TAC", t.tac}});
        calcs_->Script.SetFeeObjects({c.fee});
        // The script keeps its calls from case to case, so the count taken here marks where this
        // case's calls begin.
        const std::size_t before = calcs_->Script.FeeListCalls().size();

        auto rows = Valuations("A-0,A-1");
        // The set is sorted by date and then account, so one step goes from A-0 to A-1. With false
        // as its second argument the pass below handles just the row it stands on.
        rows->Next();
        rows->CalcRecFields(ByteSet{pvlf::EstIncentiveFee}, false);
        EXPECT_EQ(Stored(13, "PVL_EstIncentiveFee", "PVL_ClientAccountNumber"),
                  (std::vector<std::string>{"7", c.stored}));
        auto calls = calcs_->Script.FeeListCalls();
        calls.erase(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(before));
        // Has to be fatal: the loop below uses the same index for the calls and for the expected
        // dates.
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
    // F-1 and N-1 get identical figures and differ only in the fund accounting flag, so N-1 shows
    // what must not happen to an ordinary account. The seeded NAV of 5 is far from 10,000 / 3,
    // which makes an update easy to see.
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
        // Both start out not perturbed. The one 3 days ahead is the one a changed NAV is expected
        // to mark.
        for (TDateTime day : {kToday - 100, kToday + 3})
            Insert(17, {{"PFT_PortfolioId", "F-1"}, {"PFT_FAccountNum", "P-1"}, {"PFT_Date", D(day)},
                        {"PFT_TAC", "BUY"}, {"PFT_Perturbed", false}});
    }
    // Runs the fund update on today's row and writes it back. The ASSERT leaves only this helper,
    // so a missing row is reported but the calling test carries on.
    void FundFields(const char* acct, double priorNAV, bool frozen = false) {
        auto row = ValuationOn(acct, kToday);
        ASSERT_TRUE(row->IsOnRecord());
        // Set before the update, which behaves differently for a frozen row. The default of false
        // also clears a flag stored by an earlier call.
        row->SeTFld(pvlf::IsFrozen, Variant(frozen));
        row->UpdateFundAcctgFields(priorNAV);
        row->UpdateBatch();
    }
    // Reads the field through a new record set, so it sees what reached the database and not what
    // a test still holds in memory. Declaring this name hides the inherited Stored, which the
    // using line brings back for the tests that compare whole columns.
    Variant Stored(const char* acct, int fld) { return ValuationOn(acct, kToday)->TFldValue(fld); }
    using PvloDb::Stored;
    // Collects the closes of FUNDX for the last ten days up to today, so an added row shows as an
    // extra element and an overwritten one as a changed number.
    std::vector<double> FundPrices() {
        std::vector<double> out;
        auto rows = Ops().GetSPHrecsForDateRange("FUNDX", kToday - 10, kToday, "*");
        for (rows->FsFirst(); !rows->EoforEmpty(); rows->Next()) out.push_back(rows->TFldValue(sphf::Close).AsDouble());
        return out;
    }
    bool NextFundTransPerturbed() {
        // The range begins today, which leaves out the transaction of 100 days ago and finds the
        // one 3 days ahead. An empty set counts as not perturbed.
        auto rows = Ops().GetPFTrecsForDateRange("F-1", "*", "", TacSet{}, kToday, kToday + 10, "*");
        return rows->IsOnRecord() && rows->TFldValue(pftf::Perturbed).AsBoolean();
    }
};

// The NAV is value over shares, 10,000 / 3 = 3333.33..., rounded only if a class row in force
// gives decimals. The next fund transaction is marked when the result differs from the prior NAV
// passed in, which is why one case passes exactly 3333.33 and expects no mark.
TEST_P(PvloFundDb, TheNAVComesFromTheFundSharesAndMovesTheNextFundTransaction) {
    struct Case {
        const char* name;
        const char* acct;
        int navDecimals;         // of a class row in force; -1 no row, -2 a row without decimals
        // Its 0 decimals would turn the NAV into 3333, so using this row too early would show at
        // once.
        bool classFromTomorrow;  // a class row of no decimals that takes effect after the day
        double priorNAV;
        double nav;
        bool perturbed;  // the next fund transaction
    };
    const double third = 10000.0 / 3;
    const Case cases[] = {
        {"no class row: the NAV as it comes", "F-1", -1, false, 5, third, true},
        {"rounded to the class's NAV decimals", "F-1", 2, false, 5, 3333.33, true},
        {"a class without NAV decimals leaves it unrounded", "F-1", -2, false, 5, third, true},
        {"an unchanged NAV leaves the fund transactions", "F-1", 2, false, 3333.33, 3333.33, false},
        {"a class row of tomorrow is not in force", "F-1", -1, true, 5, third, true},
        {"not a fund: nothing", "N-1", 2, false, 1, 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db.Execute("DELETE FROM Portfolio_FundClasses");
        // A case may have marked the later transaction as perturbed, so both are deleted and
        // inserted again unmarked.
        db.Execute("DELETE FROM Portfolio_FundAccountingTransactions");
        FundTransactions();
        // Puts back the starting figures, since the case before has stored its own NAV.
        db.Execute("UPDATE Portfolio_Valuations SET PVL_NAV = 5, PVL_NAVShares = 3");
        // The check for the update's log line would otherwise be met by a line from an earlier
        // case.
        log.clear();
        if (c.navDecimals >= 0)
            Insert(18, {{"PFC_PortfolioId", c.acct}, {"PFC_FundClass", ""}, {"PFC_EffectiveDate", D(kToday - 30)},
                        {"PFC_FundAcctgNAVdecimal", c.navDecimals}});
        if (c.navDecimals == -2)
            Insert(18, {{"PFC_PortfolioId", c.acct}, {"PFC_FundClass", ""}, {"PFC_EffectiveDate", D(kToday - 30)}});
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

// When the share count cannot be had, the NAV and the shares are to become Null. Leaving the
// seeded 5 and 3 would pass off old figures as current, and a zero would read as a real price.
TEST_P(PvloFundDb, UnknownFundSharesLeaveNoNAV) {
    // The fund's calculator is held, but the account no longer answers as a fund.
    ASSERT_NE(test::FakeEngineScope::Of(Ops()).GetFAcalcs("F-1"), nullptr);
    // Has to come after the GetFAcalcs call above, which needs the account to be a fund in order
    // to hand out a calculator.
    Script().SetADTValue("F-1", "ADT_FundAccounting", false);
    FundFields("F-1", 5);
    auto row = ValuationOn("F-1", kToday);
    EXPECT_TRUE(row->TFld(pvlf::NAV).IsNull());
    EXPECT_TRUE(row->TFld(pvlf::NAVShares).IsNull());
    EXPECT_TRUE(Logged("UpdateFundAcctgFields for F-1"));
    EXPECT_FALSE(Logged("FundAcctgActive..updating F.A. data"));
}

// Today's row is the fund's latest, so the update goes on to the share rows, the price row, the
// participants and the trust figures. The share step is made to throw, and the other results must
// still appear. A second run with a new value then checks that the price row is overwritten and
// not added twice.
TEST_P(PvloFundDb, TheFundsPriceRowTakesTheNAVAndAFailedShareUpdateLetsTheWorkGoOn) {
    Script().FAFundSymbols[""] = "FUNDX";
    Script().FAUpdatePFSThrows = true;
    // Trust accounting brings in the UpdateTrustFundPandI call, which is expected to get this day
    // and the day of the valuation before it, 3 days earlier.
    Script().SetADTValue("F-1", "ADT_TrustAccounting", true);
    Valuation("F-1", kToday - 3, {{"PVL_Value", Currency(9000)}});
    // A price row of an earlier day, there to show that its close of 3000 is left alone.
    Insert(23, {{"SPH_Symbol", "FUNDX"}, {"SPH_Date", D(kToday - 3)}, {"SPH_Close", 3000.0}});
    Script().FAParticipants = {"P-1", "P-2"};  // P-2 has no participant row
    Insert(16, {{"PFA_PortfolioId", "F-1"}, {"PFA_FAccountNum", "P-1"}, {"PFA_Date", D(kToday - 100)}});

    // No price row of the day: one is added.
    FundFields("F-1", 5);
    // The engine double records no participant update as such, so it is read from the accounts for
    // which end-of-day shares were asked. Repeats are dropped, as the number of questions per
    // participant does not matter here.
    std::vector<std::string> updated;  // the participants whose row was recomputed
    for (const auto& call : Script().Named("GetEndOfDayShrs"))
        if (std::find(updated.begin(), updated.end(), call.Args[1].AsString()) == updated.end())
            updated.push_back(call.Args[1].AsString());
    EXPECT_EQ(updated, std::vector<std::string>{"P-1"});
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
        // The block ends this record set before FundFields opens its own on the same row. The new
        // value gives 6000 / 3 = 2000 as the next close.
        auto row = ValuationOn("F-1", kToday);
        row->SeTFld(pvlf::Value, Variant(Currency(6000)));
        row->UpdateBatch();
    }
    FundFields("F-1", 5);
    EXPECT_EQ(FundPrices(), (std::vector<double>{3000, 2000}));
}

// A valuation of tomorrow makes today's row an earlier one. Frozen, the row takes its own NAV but
// no share update or price row follows. Run again unfrozen, it brings both, while the participants
// are left out because a later valuation exists.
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
    // The count covers both runs, so 1 means that the call came from the unfrozen one.
    EXPECT_EQ(Script().Count("UpdatePFSrecsForPVLrec"), 1);
    EXPECT_EQ(Script().Count("GetAllPFAcctsList"), 0);
    EXPECT_EQ(Stored(23, "COUNT(*)", "1"), (std::vector<std::string>{"1"}));
}

// The same symbols and kinds of rows exist for the day before and for a second account, so a
// delete that missed either the date or the account in its condition would take too much. Of four
// positions and four share rows, two of each must remain.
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
    // The dependents are gone from the database as soon as this returns, while the valuation row
    // itself is only marked in the set.
    rows->DeleteWithDependents();
    EXPECT_EQ(Stored(14, "PPO_Symbol", "PPO_Sequence"), (std::vector<std::string>{"OLD", "ACME"}));
    EXPECT_EQ(Stored(14, "PPO_ClientAccountNumber", "PPO_Sequence"), (std::vector<std::string>{"A-1", "A-2"}));
    EXPECT_EQ(Stored(30, "PFS_FAccountNum", "PFS_Sequence"), (std::vector<std::string>{"P-OLD", "P-3"}));
    // The valuation row goes with the caller's batch update.
    EXPECT_EQ(Stored(13, "COUNT(*)", "1"), (std::vector<std::string>{"2"}));
    rows->UpdateBatch();
    EXPECT_EQ(Stored(13, "COUNT(*)", "1"), (std::vector<std::string>{"1"}));

    // An empty set has no day or account to delete for, and the call must then do nothing.
    auto none = ValuationOn("A-3", kToday);
    EXPECT_NO_THROW(none->DeleteWithDependents());
}

// The set starts with yesterday's rows of four accounts, followed by today's of A-1 and A-4. A
// recalculation runs forward from its start date, so an account is handed to the engine once, from
// its earliest row. A-2 is excluded by its no-batch flag and A-3 by a closing date already past.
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
    // In the second case A-2 and A-3 are never reached, so no skip line is expected for them
    // either. In the third the requested column is not one that this pass computes.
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
        // The engine script is not cleared between cases, so both kinds of calls are counted from
        // here.
        const std::size_t resets = Script().Named("ResetRelevSLFrecsForAccts").size();
        auto rows = Valuations("A-1,A-2,A-3,A-4");
        rows->CalcRecFields(c.flds, c.doAll);
        std::vector<std::string> recalculated;
        for (const auto& call : CallsSince("RecalcPVLrecsForAcctFromDate", before)) {
            recalculated.push_back(call.Args[0].AsString());
            // Yesterday, also for A-1 and A-4, which have a row of today as well.
            EXPECT_EQ(call.Args[1].AsDate(), kToday - 1);
            EXPECT_TRUE(call.Args[2].AsBoolean());                                    // forced
            EXPECT_EQ(call.Args[3].AsInteger(), static_cast<int>(TDnloadType::DnloadIfNeeded));
            EXPECT_FALSE(call.Args[4].AsBoolean());                                   // no stale prices
            EXPECT_TRUE(call.Args[5].AsBoolean());                                    // progress shown
            EXPECT_TRUE(LoggedLine(") TPVLrec.RecalcPVLrecsForAcctFromDate A#:" + recalculated.back() + " " + day));
        }
        EXPECT_EQ(recalculated, c.recalculated);
        // The security rows are expected to be reset once per recalculated account, in the same
        // order and with today as the date.
        const auto refetched = CallsSince("ResetRelevSLFrecsForAccts", resets);
        ASSERT_EQ(refetched.size(), c.recalculated.size());
        for (std::size_t i = 0; i < refetched.size(); ++i) {
            EXPECT_EQ(refetched[i].List, std::vector<std::string>{c.recalculated[i]});
            EXPECT_EQ(refetched[i].Args[1].AsDate(), kToday);
        }
        for (const char* acct : {"A-2", "A-3"}) {
            // Checked in both directions: a line must be there for a skipped account and must be
            // missing where the pass did not visit it.
            const bool skipped = std::count(c.skipped.begin(), c.skipped.end(), acct) > 0;
            EXPECT_EQ(LoggedLine("\tSkipping " + std::string(acct) + " for " + day +
                                 " due to ClosedDate or No Batch condition"),
                      skipped)
                << acct;
        }
        // The elapsed time is logged only when something was recalculated.
        EXPECT_EQ(Logged(" ElapsedTime: "), !c.recalculated.empty());
    }
    EXPECT_GE(Script().Count("ResetRelevantADTrec"), 3);
}

// Ten ACME at 1.5 and four BOLT at 0.5 make 15 + 2 = 17. The day after today holds the same
// positions, so its zero comes from the date and not from missing rows.
TEST_P(PvloDb, EstimatedIncomeSumsThePositionsOfTheRowsDayAndIsNothingForAFutureRow) {
    Insert(19, {{"SLF_Symbol", "ACME"}, {"SLF_DistribGeneration", 2}, {"SLF_PaymentRate", 1.5}});
    Insert(19, {{"SLF_Symbol", "BOLT"}, {"SLF_DistribGeneration", 2}, {"SLF_PaymentRate", 0.5}});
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

// Sums one day with a security for each way of finding a rate, then compares it with the sum of
// the positions' own CalcPPOIncome. The two ways must agree, so a change to how a rate is chosen
// has to be made for both.
TEST_P(PvloDb, EstimatedIncomeOfAWholeDayIsWhatEachPositionEarnsByItsSecuritysMethod) {
    // Payment rate (2), last dividend (1), dividend or interest rate (4), the larger of the two (5,
    // also without a security row or with no method), any other method nothing.
    struct Sec {
        const char* symbol;
        Variant method;  // Null: no security row
        double paymentRate;
        Variant lastDiv, divInt;  // Null: no computed row
    };
    // The unused rates are set to other numbers, mostly 9, so that picking the wrong column
    // changes the total. SYMB has no security row and takes the larger of 0.5 and 0.25, which is 5
    // on ten units.
    const Sec secs[] = {
        {"ACME", 2, 1.5, 9.0, 9.0},
        {"BOLT", 1, 9.0, 2.0, 3.0},
        {"SYMA", 4, 9.0, 2.0, 3.0},
        {"SYMB", Variant::Null(), 0, 0.5, 0.25},
        {"SYMC", 0, 9.0, Variant::Null(), Variant::Null()},  // a row, its method Null
        {"SYMD", 3, 9.0, 2.0, 3.0},
        {"SYME", 2, 2.0, Variant::Null(), Variant::Null()},
        {"(CASH)", Variant::Null(), 0, 0.0, 0.05},
    };
    for (const Sec& sec : secs) {
        // Null is already taken for "no security row", so a method of 0 in the table stands for a
        // row whose method column is Null.
        if (!sec.method.IsNull())
            Insert(19, {{"SLF_Symbol", sec.symbol},
                        {"SLF_DistribGeneration", sec.method.AsInteger() == 0 ? Variant::Null() : sec.method},
                        {"SLF_PaymentRate", sec.paymentRate}});
        if (!sec.lastDiv.IsNull())
            Insert(20, {{"SLC_Symbol", sec.symbol}, {"SLC_LastDivRate", sec.lastDiv}, {"SLC_DivIntRate", sec.divInt}});
    }
    Valuation("A-1", kToday);
    // The last symbol is in lower case while its security row is SYME; its 20 in the total shows
    // that the look-up disregards case.
    for (const char* symbol : {"ACME", "BOLT", "SYMA", "SYMB", "SYMC", "SYMD", "syme"}) Position("A-1", kToday, symbol);
    // Cash earns its rate on the value: 1000 at 0.05 gives 50.
    Insert(14, {{"PPO_ClientAccountNumber", "A-1"}, {"PPO_Date", D(kToday)}, {"PPO_Symbol", "(CASH)"},
                {"PPO_RType", 10}, {"PPO_Position", 1000.0}, {"PPO_Value", Currency(1000)}, {"PPO_ProgCtrlBits", 0}});
    // Must add nothing. At the cash rate the -500 would take 25 off the total.
    Insert(14, {{"PPO_ClientAccountNumber", "A-1"}, {"PPO_Date", D(kToday)}, {"PPO_Symbol", "(LIABILITY)"},
                {"PPO_RType", 12}, {"PPO_Position", -500.0}, {"PPO_Value", Currency(-500)}, {"PPO_ProgCtrlBits", 0}});

    // 15 + 20 + 30 + 5 + 0 + 0 + 20 on ten units each, and 5 % on the cash.
    EXPECT_EQ(ValuationOn("A-1", kToday)->CalcPVLEstIncome(), Currency(140));
    // The same as each position's own look-up gives.
    Currency oneByOne;
    auto positions = RecAs<TPPOrec>(Ops().GetPPOrecsForDateAndSymbol("A-1", "*", kToday, "*"));
    for (positions->FsFirst(); !positions->Eof(); positions->Next()) oneByOne += positions->CalcPPOIncome();
    EXPECT_EQ(oneByOne, Currency(140));
}

// Applies a set of deltas to a known row and checks the moved and the derived columns. In the
// first case the period's gain is 600 less the net flow of 200, so 400; the base is 10,600 - 200 =
// 10,400 and the percentage 600 / 10,400 = 5.769. Cash of -200 becomes margin used, which gives a
// gross value of 10,800 and a leverage of 1.02.
TEST_P(PvloDb, APositionChangeMovesTheRowByItsDeltasInOrder) {
    struct Deltas {
        // Eight amounts of one type go into the call side by side, so a swapped pair would still
        // compile. The first case therefore gives each a different size.
        const char *value, *cost, *cash, *estTax, *mrgnInt, *addns, *removals, *mrgnAvail;
        bool missing, intraday, stale;
    };
    struct Expect {
        int fld;
        double value;
    };
    struct Case {
        const char* name;
        Deltas d;
        std::vector<Expect> expect;
        bool calcDateNow;
    };
    // The second case adds 20,000 to a row worth 10,000.005, so value less net flow falls below
    // zero and the old 1.5 % stays. The margin interest of 999999999 is not added but leaves the
    // column at 0. ProgCtrlBits goes from 32 to 0 because the change is not stale, while the first
    // case keeps the bit.
    const Case cases[] = {
        {"a priced change with flows",
         {"600", "400", "-700", "5", "50", "300", "100", "250", true, false, true},
         {{pvlf::Value, 10600}, {pvlf::Cost, 8400}, {pvlf::MarginInterest, 150}, {pvlf::CashAvail, -200},
          {pvlf::BrkrCashBal, -200}, {pvlf::PeriodEstTaxes, 15}, {pvlf::CumAdditions, 9300},
          {pvlf::CumRemovals, 1100}, {pvlf::MarginAvail, 3250}, {pvlf::MarginUsed, 200},
          {pvlf::MarginRemaining, 3050}, {pvlf::GrossValue, 10800}, {pvlf::Leverage, 1.02},
          // The taxable gain moves by the period's gain (400), not by value less cost (200).
          {pvlf::TaxableGain, 2400}, {pvlf::GainP, 28.57}, {pvlf::NetInvestment, 8200}, {pvlf::InvGain, 2400},
          {pvlf::InvGainP, 29.27}, {pvlf::PeriodGain, 600}, {pvlf::PeriodGainP, 5.769}, {pvlf::GlobalValue, 21200},
          {pvlf::ProgCtrlBits, 32}},
         true},
        {"a tiny intraday change with a large deposit and a corrupt margin interest",
         {"0.005", "0", "0.004", "0", "999999999", "20000", "0", "0", false, true, false},
         {{pvlf::Value, 10000.005}, {pvlf::MarginInterest, 0}, {pvlf::CashAvail, 500.004}, {pvlf::MarginUsed, 0},
          {pvlf::GrossValue, 10000.005}, {pvlf::Leverage, 1.0}, {pvlf::TaxableGain, -17999.995},
          {pvlf::GainP, -225.0}, {pvlf::NetInvestment, 28000}, {pvlf::InvGain, -17999.995},
          {pvlf::InvGainP, -64.29}, {pvlf::PeriodGain, -19799.995},
          // A base of the value less the net flow below 0 leaves the percentage.
          {pvlf::PeriodGainP, 1.5}, {pvlf::ProgCtrlBits, 0}},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db.Execute("DELETE FROM Portfolio_Valuations");
        Valuation("A-1", kToday,
                  {{"PVL_Value", Currency(10000)}, {"PVL_Cost", Currency(8000)}, {"PVL_CashAvail", Currency(500)},
                   {"PVL_BrkrCashBal", Currency(500)}, {"PVL_MarginInterest", Currency(100)},
                   {"PVL_PeriodEstTaxes", Currency(10)}, {"PVL_CumAdditions", Currency(9000)},
                   {"PVL_CumRemovals", Currency(1000)}, {"PVL_NetInvestment", Currency(8000)},
                   {"PVL_TaxableGain", Currency(2000)}, {"PVL_PeriodGain", Currency(200)}, {"PVL_PeriodGainP", 1.5},
                   {"PVL_MarginAvail", Currency(3000)}, {"PVL_XRate", 2.0}, {"PVL_ProgCtrlBits", 32},
                   {"PVL_Perturbed", true}, {"PVL_CalcDate", D(kToday - 1)}});
        log.clear();
        auto row = ValuationOn("A-1", kToday);
        const Deltas& d = c.d;
        row->UpdatePVLrecForPPOchange(Money(d.value), Money(d.cost), Money(d.cash), Money(d.estTax), Money(d.mrgnInt),
                                      Money(d.addns), Money(d.removals), Money(d.mrgnAvail), d.missing, d.intraday,
                                      d.stale, "Caller");
        // The method must finish its own edit and leave the row browsing; sending it to the
        // database stays with the caller.
        EXPECT_EQ(row->State(), dsBrowse);
        row->UpdateBatch();
        auto stored = ValuationOn("A-1", kToday);
        for (const Expect& e : c.expect) {
            SCOPED_TRACE(std::string(FieldNameById(13, e.fld)));
            EXPECT_NEAR(stored->TFldValue(e.fld).AsDouble(), e.value, 1e-9);
        }
        EXPECT_EQ(stored->TFldValue(pvlf::MissingPrices).AsBoolean(), d.missing);
        EXPECT_EQ(stored->TFldValue(pvlf::ValuationOnly).AsBoolean(), d.intraday);
        // The row was inserted as perturbed, so this shows that the update clears the mark.
        EXPECT_FALSE(stored->TFldValue(pvlf::Perturbed).AsBoolean());
        EXPECT_EQ(stored->TFldValue(pvlf::CalcDate).AsDate(), c.calcDateNow ? Now() : kToday - 1);
        EXPECT_TRUE(LoggedLine("UpdatePVLrecForPPOchange from Caller=" + FormatUserDate(kToday)));
    }
}

// Prices a position from a table, as position pricing would, and records how it was asked.
struct PvloPriceScript {
    // A symbol that is not listed has no price, which Find reports as 0.
    std::map<std::string, double> Prices;       // what a pricing pass finds
    std::map<std::string, double> StalePrices;  // what the stale-price look-up finds
    // One line of text per call, in order, so that a test can compare the whole sequence at once.
    std::vector<std::string> Calls;
};
// One script for the whole process, because the records are built by a maker function deep inside
// the code under test and cannot be handed one. PvloPricedPositions empties it.
PvloPriceScript& PriceScript() {
    static PvloPriceScript script;
    return script;
}

// Replaces the three ways in which a valuation gets its positions priced. Each override notes its
// call and then takes the price from the script, so no market data is needed; all else stays with
// TPPOrec.
class PvloPricedPPOrec : public TPPOrec {
public:
    using TPPOrec::TPPOrec;
    void ComputeValues(bool OverridePrices, bool StalePriceOk, TDnloadType& DnloadType,
                       bool PriceFromARCrecs) override {
        // The four digits are the arguments in order. "1101" means prices overridden, stale prices
        // accepted, download type 0 and prices from reconciliation rows; "1100" differs in the
        // last one.
        PriceScript().Calls.push_back("ComputeValues " + Symbol() + " " + std::to_string(OverridePrices) +
                                      std::to_string(StalePriceOk) + std::to_string(static_cast<int>(DnloadType)) +
                                      std::to_string(PriceFromARCrecs));
        Price(Find(PriceScript().Prices));
    }
    void CalcRecFields(const ByteSet& FldSet, bool DoAllRecs) override {
        // Only a request for the market price is answered from the script. Other computed fields
        // still need the true calculation.
        if (!FldSet.Has(ppof::MktPrice)) return TPPOrec::CalcRecFields(FldSet, DoAllRecs);
        // Noted once for the pass, however many rows it goes over.
        PriceScript().Calls.push_back("CalcRecFields");
        ForEachRecRow(*this, DoAllRecs, [this] { Price(Find(PriceScript().Prices)); });
        // Writes the prices to the database, where record sets opened later can find them.
        UpdateBatch();
    }
    // False tells the caller that no old price exists, and the position is then left as it was. On
    // success the day count is set to 3, which marks the price as stale.
    bool GetAndSetStalePrice(TDateTime) override {
        PriceScript().Calls.push_back("GetAndSetStalePrice " + Symbol());
        const double price = Find(PriceScript().StalePrices);
        if (price <= 0) return false;
        Price(price);
        SeTFld(ppof::StalePriceDays, Variant(3));
        return true;
    }

private:
    std::string Symbol() { return TFldValue(ppof::Symbol).AsString(); }
    double Find(const std::map<std::string, double>& prices) {
        const auto it = prices.find(Symbol());
        return it == prices.end() ? 0.0 : it->second;
    }
    // Both values are price times quantity with no factor or rate, which fits the 1s that Position
    // stores. Ten ACME at 12 give 120; a price of 0 sets the value to 0 and does not keep the old
    // one.
    void Price(double price) {
        FsEdit();
        const Currency value = Currency::FromDouble(price * TFldValue(ppof::Position).AsDouble());
        SeTFld(ppof::MktPrice, Variant(price));
        SeTFld(ppof::LocValue, Variant(value));
        SeTFld(ppof::Value, Variant(value));
        FsPost();
    }
};

// Positions are made as PvloPricedPPOrec while it lives.
class PvloPricedPositions {
public:
    // Swaps a single entry in a copy of the maker table and keeps the table as found for the
    // destructor. It also empties the price script, so a test has to fill in its prices after
    // making this object.
    PvloPricedPositions() : saved_(GetRecClassMakers()) {
        TRecClassMakers makers = saved_;
        makers[static_cast<std::size_t>(TRecClass::PPOrec)] = [](const TRecMakeArgs& a) -> std::unique_ptr<TADOrec> {
            return TADOrec::Create<PvloPricedPPOrec>(a.FsvOps, a.RecType, a.WhereFldValList,
                                                     std::string(a.SelectFldNames), a.GetDistinct);
        };
        SetRecClassMakers(makers);
        PriceScript() = PvloPriceScript{};
    }
    // Puts the saved table back even when a test ends early, so that later tests get ordinary
    // positions again.
    ~PvloPricedPositions() { SetRecClassMakers(saved_); }
    // A copy would restore the makers a second time, possibly while the first object is still in
    // use.
    PvloPricedPositions(const PvloPricedPositions&) = delete;
    PvloPricedPositions& operator=(const PvloPricedPositions&) = delete;

private:
    TRecClassMakers saved_;
};

// The row's value is the sum of all its positions, repriced or not: with only ACME listed, 120 is
// added to BOLT's old 50 for 170. Without a list BOLT is priced too, finds nothing and falls to 0.
// In the missing-price case the stale look-up is asked for BOLT alone and gives 5 x 9 = 45, hence
// 165 and the stale bit.
TEST_P(PvloDb, RepricingPricesThePositionsAndSumsTheRowOverAllOfThem) {
    PvloPricedPositions priced;
    PriceScript().Prices = {{"ACME", 12}};
    PriceScript().StalePrices = {{"BOLT", 9}};
    struct Case {
        const char* name;
        bool missingOnly;
        std::vector<std::string> repriceList;  // empty: none given
        TDateTime day;
        std::vector<std::string> calls;
        std::vector<std::string> values;  // ACME, BOLT as stored
        double valuation;
        bool stale;
    };
    const Case cases[] = {
        {"the listed symbols", false, {"ACME"}, kToday, {"ComputeValues ACME 1101"}, {"120", "50"}, 170, false},
        {"every position of a future day, not from reconciliation rows", false, {}, kToday + 2,
         {"ComputeValues ACME 1100", "ComputeValues BOLT 1100"}, {"120", "0"}, 120, false},
        {"missing and stale prices: stale prices for what pricing left missing", true, {}, kToday,
         {"CalcRecFields", "GetAndSetStalePrice BOLT"}, {"120", "45"}, 165, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* table : {"Portfolio_Valuations", "Portfolio_Positions"})
            db.Execute(std::string("DELETE FROM ") + table);
        PriceScript().Calls.clear();
        // The value of 1 matches none of the expected sums, so a row that was not summed again is
        // noticed.
        Valuation("A-1", c.day, {{"PVL_Value", Currency(1)}});
        Position("A-1", c.day, "ACME", 10);
        Position("A-1", c.day, "BOLT", 5);
        {
            // BOLT was priced at 10 once.
            auto bolt = Ops().GetPPOrecsForDateAndSymbol("A-1", "BOLT", c.day, "*");
            // Position stores no value, so the earlier pricing is written by hand: 5 units at 10.
            bolt->SeTFld(ppof::Value, Variant(Currency(50)));
            bolt->UpdateBatch();
        }
        StringList list;
        for (const std::string& s : c.repriceList) list.Add(s);
        auto row = ValuationOn("A-1", c.day);
        // No list is passed as a null pointer, which means all positions, and not as an empty
        // list.
        row->PricePPOrecs(c.missingOnly, c.repriceList.empty() ? nullptr : &list);
        row->UpdateBatch();
        EXPECT_EQ(PriceScript().Calls, c.calls);
        EXPECT_EQ(Stored(14, "PPO_Value", "PPO_Symbol"), c.values);
        auto stored = ValuationOn("A-1", c.day);
        EXPECT_DOUBLE_EQ(stored->TFldValue(pvlf::Value).AsDouble(), c.valuation);
        // Bit 5 is the 32 that the position-change test sees in ProgCtrlBits.
        EXPECT_EQ(stored->GetCtrlBit(5), c.stale);
        EXPECT_TRUE(LoggedLine("PricePPOrecs"));
    }
}

// Asking for MissingPrices reprices the positions in place, without the engine's recalculation
// that the Perturbed and Value columns lead to. A-1 and A-3 go from 1 to 10 x 12 = 120. A-2 lies
// between them, so its skip must not end the pass.
TEST_P(PvloDb, TheMissingPricePassRepricesEachRowAndPassesOverANoBatchAccount) {
    PvloPricedPositions priced;
    PriceScript().Prices = {{"ACME", 12}};
    for (const char* acct : {"A-1", "A-2", "A-3"}) {
        Valuation(acct, kToday, {{"PVL_Value", Currency(1)}});
        Position(acct, kToday, "ACME", 10);
    }
    Script().SetADTValue("A-2", "ADT_NoBatch", true);
    auto rows = Valuations("A-1,A-2,A-3");
    rows->CalcRecFields(ByteSet{pvlf::MissingPrices}, true);
    EXPECT_EQ(Stored(13, "PVL_Value", "PVL_ClientAccountNumber"), (std::vector<std::string>{"120", "1", "120"}));
    EXPECT_EQ(Script().Count("RecalcPVLrecsForAcctFromDate"), 0);
    EXPECT_TRUE(LoggedLine("\tSkipping A-2 for " + FormatUserDate(kToday) + " due to ClosedDate or No Batch condition"));
}

// A TEST_P body runs only through an instantiation of its own fixture. The derived fund fixture is
// not covered by this line and needs the one below.
QV_BOTH_BACKENDS(PvloDb);
QV_BOTH_BACKENDS(PvloFundDb);

}  // namespace
}  // namespace qv::pvlo_test
