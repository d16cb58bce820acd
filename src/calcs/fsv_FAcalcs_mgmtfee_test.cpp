// Management fees of fund participants on both engines: billing days and proration, the fee bases of
// the methods, the deposit adjustment, the fund's maximum rate with its dilution shares, equalised
// months, accounts without a fee, and the generated fee rows with their descriptions.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "calcs/testsupport/FundTestDb.h"
#include "foundation/QVTacCodes.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_dates.h"
#include "foundation/ShortDateFormat.h"
#include "records/fsv_PFArec.h"
#include "records/fsv_RecClasses.h"
#include "schema/fsv_CDSrec.h"
#include "schema/fsv_MFEfields.h"
#include "schema/fsv_PFTfields.h"

namespace qv::famgmt_test {
namespace {

using test::FDay;
using test::kFund;

// 2024 is a leap year, so the default period counts 31 + 29 + 30 = 90 days. The expected fees
// still divide by 365: 10,000 x 1 % x 90 / 365 = 24.66, where 366 would give 24.59.
const TDateTime kJan1 = EncodeDate(2024, 1, 1);
const TDateTime kMar31 = EncodeDate(2024, 3, 31);  // 90 days after kJan1

// One fee computation's arguments.
struct TFeeArgs {
    // The one argument without a default, so each case has to name it. Designated initialisers
    // must follow the declaration order of these fields, so reordering them breaks the calls
    // below.
    const char* acct;
    const char* tac = "MFE";
    TDateTime from = kJan1;
    TDateTime to = kMar31;
    double reinvestNav = 10;
    bool equalize = false;
    bool prorate = false;
    double maxPct = 0;
};

// What the fee record holds afterwards (money as texts).
struct TFee {
    // Zero means the computation left no fee record; the texts then stay empty and the numbers
    // zero, so only this count and the start date can be checked.
    int rows = 0;
    TDateTime from = 0;  // the start as the computation gave it back
    std::string period, days, method;
    std::string beg, end, avg, depositDays, depositAdj, basis, fee, dilution;
    double pctPerYr = 0, nav = 0, qty = 0;
};

// Texts make the comparison exact and show how far a value was rounded: the deposit adjustment
// keeps four places ("2222.2222"), the fee two ("-24.66"), and whole amounts carry no decimals
// ("10000").
std::string Text(const Variant& v) { return v.AsCurrency().ToString(); }

// Fixture that pins the short date format, seeds participants and dealings, and offers two ways
// into the calculation: Fee calls the fee record computation directly, Generate goes through a
// generated transaction row.
class MgmtFeeDb : public test::FundDb {
protected:
    void SetUp() override {
        FundDb::SetUp();
        savedDateFmt_ = QVShortDateFmt();
        // The billing period text follows this setting ("2024-01-10~2024-03-31"), so the expected
        // periods hold only under a fixed format. The old one is put back in TearDown, which also
        // undoes a change made inside a test.
        SetQVShortDateFmt("yyyy-MM-dd");
    }
    void TearDown() override {
        SetQVShortDateFmt(savedDateFmt_);
        FundDb::TearDown();
    }

    // A participant with its fee method and yearly percent.
    void Member(const char* acct, int method, double pct, const std::vector<test::ColValue>& more = {}) {
        Participant(acct, test::With({{"PFA_MgmtFeeMethod", method}, {"PFA_MgmtFeePct", pct}}, more));
    }
    // A dealing with the participant's shares after it.
    void Deal(TDateTime date, const char* acct, const char* tac, const char* amount, double qty, double cum,
              double nav = 10) {
        // The running share balance is stored as given, not added up from earlier dealings. A
        // caller must pass the balance after the dealing, as the dividend rows do with a quantity
        // of 0 and a balance of 1000.
        Pft(date, acct, tac, amount, qty, nav, {{"PFT_CumAcctQuantity", cum}});
    }

    // Runs one computation and copies the resulting record into plain values. Passing a record
    // lets a test fill a row beforehand and see which fields the computation keeps; otherwise an
    // empty one of its own is used.
    TFee Fee(const TFeeArgs& a, TCDSrec* given = nullptr) {
        TCDSrec own(&Ops(), mfef::kRecType, nullptr, false);
        TCDSrec& rec = given ? *given : own;
        // Local copies, because the computation can move the start forward for a new participant.
        // The moved date is read back from this variable into the result.
        TDateTime from = a.from, to = a.to;
        Calcs().CalcMFErecForMgmtFee(a.acct, TacFromCode(a.tac), from, to, a.reinvestNav, a.equalize, a.prorate,
                                     a.maxPct, rec);
        TFee f;
        f.rows = rec.RecordCount();
        f.from = from;
        // With no row there is nothing to read the fields from, as for a frozen participant.
        if (f.rows == 0) return f;
        f.period = rec.TFldValue(mfef::BillingPeriod).AsString();
        f.days = rec.TFldValue(mfef::BillingDays).AsString();
        f.method = rec.TFldValue(mfef::FeeMethod).AsString();
        f.beg = Text(rec.TFldValue(mfef::BegValue));
        f.end = Text(rec.TFldValue(mfef::EndValue));
        f.avg = Text(rec.TFldValue(mfef::FeeAvgValue));
        f.depositDays = Text(rec.TFldValue(mfef::DepositDays));
        f.depositAdj = Text(rec.TFldValue(mfef::DepositAdj));
        f.basis = Text(rec.TFldValue(mfef::FeeBasis));
        f.fee = Text(rec.TFldValue(mfef::MgmtFee));
        f.dilution = Text(rec.TFldValue(mfef::FADilutionAdj));
        f.pctPerYr = rec.TFldValue(mfef::FeePctPerYr).AsDouble();
        f.nav = rec.TFldValue(mfef::FAnavPrice).AsDouble();
        f.qty = rec.TFldValue(mfef::FAQuantity).AsDouble();
        return f;
    }

    // A generation over the period with the accounts' own rates.
    static TGenerateTransactions Generation(TDateTime from, TDateTime to, double nav = 10) {
        TGenerateTransactions g;
        g.FromDate = from;
        g.ToDate = to;
        // The fee row is dated the day after the period ends, so a period to 31 March gives a row
        // of 1 April, outside the days it bills.
        g.TransactionDate = to + 1;
        g.ReinvestmentNAV = nav;
        g.UseAcctRates = true;
        return g;
    }

    // The participant's generated fee row, inserted into the fund's rows after the generation's
    // date as the generator does, then filled; the set is returned on that row.
    std::unique_ptr<TPFTrec> Generate(const char* acct, const char* tac, TGenerateTransactions& gen,
                                      double maxPct = 0, double nav = 0) {
        // The range opens one day before the transaction date and runs about a thousand years on,
        // which leaves it open-ended for practical purposes. The row appended next becomes the
        // current one, and that is the row the calculation fills.
        auto rows = RecAs<TPFTrec>(Ops().GetPFTrecsForDateRange(kFund, "*", "*", TacSet(), gen.TransactionDate - 1,
                                                                gen.TransactionDate + 365000, "*"));
        rows->FsAppend();
        rows->SeTFld(pftf::PortfolioId, kFund);
        rows->SeTFld(pftf::FAccountNum, acct);
        rows->SeTFld(pftf::FundClass, "");
        rows->SeTFld(pftf::Date, Variant::FromDate(gen.TransactionDate));
        rows->SeTFld(pftf::TAC, tac);
        // Zero unless a test passes a price. The tests without a fee start from this zero and
        // expect 10 afterwards, so the filling takes the generation's reinvestment NAV.
        rows->SeTFld(pftf::NAVprice, nav);
        rows->SeTFld(pftf::Perturbed, true);
        Calcs().SetPFTrecForMgmtFee(*rows, gen, maxPct);
        return rows;
    }
    // The stored rows of the participant dated the generation's date.
    std::unique_ptr<TADOrec> StoredFeeRows(const char* acct, const TGenerateTransactions& gen) {
        // The range starts a day early and ends on the transaction date; it stands for that single
        // date only because the start day itself is left out.
        return Ops().GetPFTrecsForDateRange(kFund, acct, "*", TacSet(), gen.TransactionDate - 1, gen.TransactionDate,
                                            "*");
    }

private:
    std::string savedDateFmt_;
};

// ---- billing days and proration

TEST_P(MgmtFeeDb, APeriodOfNoDaysChargesNothingAndItsDescriptionEndsAtTheEquals) {
    Member("P1", 1, 1.0);
    Deal(EncodeDate(2023, 12, 1), "P1", "BYD", "-10000", 1000, 1000);
    FundValuation(kMar31, "10000", 1000, 10);

    // Start and end are the same day. The basis is still worked out as 1000 shares at 10, but zero
    // days bring the fee to zero, and the log is expected to name the computation with the
    // account.
    const TFee f = Fee({.acct = "P1", .from = kMar31, .to = kMar31});
    EXPECT_EQ(f.days, "0");
    EXPECT_EQ(f.basis, "10000");
    EXPECT_EQ(f.fee, "0");
    EXPECT_TRUE(Logged("CalcMFErecForMgmtFee P1"));

    TGenerateTransactions gen = Generation(kMar31, kMar31);
    auto row = Generate("P1", "MFE", gen);
    EXPECT_EQ(row->TFldValue(pftf::Description).AsString(), "Mgmt Fees  03/31/24~03/31/24=");
    EXPECT_TRUE(row->TFldValue(pftf::Amount).AsCurrency().IsZero());
}

// Methods 3, 4 and 5 move the start to the first dealing on 10 January when proration is on: 21 +
// 29 + 31 = 81 days instead of 90. Method 4 then charges 12,500 x 1 % x 81 / 365 = 27.74, against
// 30.82 for the full period. Method 1, or proration switched off, leaves the start alone.
TEST_P(MgmtFeeDb, ANewParticipantIsBilledFromItsFirstDealingUnderTheValueMethodsWithProration) {
    const TDateTime first = EncodeDate(2024, 1, 10);
    for (const char* acct : {"N3", "N4", "N5", "N1"}) {
        // The digit in the account name is its fee method, so "N4" gets method 4. The basis check
        // further down reads the same digit, so renaming an account changes what is tested.
        Member(acct, acct[1] - '0', 1.0);
        Deal(first, acct, "BYD", "-10000", 1000, 1000);
    }
    FundValuation(kJan1, "50000", 5000, 10);
    FundValuation(first, "90000", 9000, 10);
    FundValuation(first + 1, "90000", 9000, 10);
    // The price rises only on the last day. N5's fee of 22.19 is 1 % x 81 / 365 of 10,000, so this
    // valuation does not lift the average, while it does set the end value of N4.
    FundValuation(kMar31, "112500", 9000, 12.5);

    struct Case {
        const char* acct;
        bool prorate;
        TDateTime from;
        const char* period;
        const char* days;
        const char* fee;
    } cases[] = {
        // 1 % over the billed days of the method's basis: the beginning value before the first
        // dealing (none), the end value of 1000 shares at 12.50, the average of 1000 shares at 10
        {"N3", true, first, "2024-01-10~2024-03-31", "81", "0"},
        {"N4", true, first, "2024-01-10~2024-03-31", "81", "-27.74"},
        {"N5", true, first, "2024-01-10~2024-03-31", "81", "-22.19"},
        {"N4", false, kJan1, "2024-01-01~2024-03-31", "90", "-30.82"},
        // the plain beginning-value method bills the whole period
        {"N1", true, kJan1, "2024-01-01~2024-03-31", "90", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.acct) + (c.prorate ? " prorated" : ""));
        const TFee f = Fee({.acct = c.acct, .reinvestNav = 12.5, .prorate = c.prorate});
        EXPECT_EQ(f.from, c.from);
        EXPECT_EQ(f.period, c.period);
        EXPECT_EQ(f.days, c.days);
        // Checks which field the method picked as its basis: the end value for 4, the average for
        // 5, the beginning value for 3 and 1. The fee text then checks the amount itself.
        EXPECT_EQ(f.basis, c.acct[1] == '4' ? f.end : c.acct[1] == '5' ? f.avg : f.beg);
        EXPECT_EQ(f.fee, c.fee);
    }

    TGenerateTransactions gen = Generation(kJan1, kMar31, 12.5);
    gen.ProrateForNewAccts = true;
    auto row = Generate("N4", "MFE", gen);
    // Here the dates have two-digit years in month/day order, whatever short format SetUp chose.
    // The rate is the one for the period, 1 % x 81 / 365 = 0.2219 %, and its text ends at 0.221
    // rather than rounding up.
    EXPECT_EQ(row->TFldValue(pftf::Description).AsString(), "Mgmt Fees  01/10/24~03/31/24=12500*0.221%");
    EXPECT_EQ(row->TFldValue(pftf::Amount).AsCurrency().ToString(), "-27.74");
}

// ---- the deposit adjustment

TEST_P(MgmtFeeDb, ContributionsBeforeThePeriodRaiseTheBeginningValueBackToThePreviousFee) {
    // 20 days before the 90-day period; a fee row 12 days before it ends the walk for D2
    for (const char* acct : {"D1", "D2"}) {
        Member(acct, 2, 1.0);
        Deal(EncodeDate(2023, 12, 12), acct, "BYD", "-10000", 1000, 1000);
        // A dividend lying between the contribution and the period. It neither ends the walk back
        // nor counts as a deposit: D1 still reports 20 days, not the 7 since this row.
        Deal(EncodeDate(2023, 12, 25), acct, "DVW", "-40", 0, 1000);
    }
    // Walking back from 1 January, D2 meets this fee row before it reaches the contribution of 12
    // December. The walk stops here with 12 days and no adjustment, so the basis stays at the
    // beginning value of 10,000.
    Deal(EncodeDate(2023, 12, 20), "D2", "MFE", "-5", 0, 1000);
    FundValuation(kJan1, "20000", 2000, 10);

    struct Case {
        const char* acct;
        const char* depositDays;
        const char* depositAdj;
        const char* basis;
        const char* fee;
    } cases[] = {
        {"D1", "20", "2222.2222", "12222.22", "-30.14"},  // 10,000 x 20 / 90 on a beginning value of 10,000
        {"D2", "12", "0", "10000", "-24.66"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.acct);
        const TFee f = Fee({.acct = c.acct});
        EXPECT_EQ(f.beg, "10000");
        EXPECT_EQ(f.depositDays, c.depositDays);
        EXPECT_EQ(f.depositAdj, c.depositAdj);
        EXPECT_EQ(f.basis, c.basis);
        EXPECT_EQ(f.fee, c.fee);
    }
}

// ---- the fund's maximum rate

TEST_P(MgmtFeeDb, AFundMaximumAboveTheParticipantsRateIsPaidBackInShares) {
    // Exactly 365 days make the rate for the period equal to the yearly rate, so 1 % of 10,000 is
    // a round 100 and the excess of 2 % over 1 % is exactly 1 %.
    const TDateTime from = EncodeDate(2023, 1, 1), to = EncodeDate(2024, 1, 1);  // 365 days
    for (const char* acct : {"M1", "M2"}) {
        Member(acct, 4, 1.0);
        Deal(EncodeDate(2022, 12, 1), acct, "BYD", "-10000", 1000, 1000);
    }
    Member("M3", 1, 1.0);
    Deal(EncodeDate(2022, 12, 1), "M3", "BYD", "-10000", 1000, 1000);
    // The start's NAV of 8, the end's 12.50 and the reinvestment NAV of 10 all differ, so each
    // result shows which price it used. The end value is 1000 x 10, the beginning value 1000 x 8,
    // and the 101.01 paid back buys 101.01 / 12.5 = 8.0808 shares.
    FundValuation(from, "30000", 3000, 8);
    FundValuation(to, "37500", 3000, 12.5);

    struct Case {
        const char* acct;
        const char* tac;
        double maxPct;
        const char* basis;
        const char* fee;
        const char* dilution;
        double nav, qty;
    } cases[] = {
        // 2 % through the NAV less the 1 % excess; (100 / 99 - 1) x 10,000 back at the end's NAV
        {"M1", "MFE", 2.0, "10000", "-100", "101.01", 12.5, 8.0808},
        {"M1", "MFE", 0.5, "10000", "-100", "0", 10, 0},
        // shares sold for the fee at the end's NAV, or at the start's for the beginning value
        {"M2", "MFS", 2.0, "10000", "-100", "0", 12.5, -8},
        {"M3", "MFS", 2.0, "8000", "-80", "0", 8, -10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.acct) + " " + c.tac + " " + std::to_string(c.maxPct));
        const TFee f = Fee({.acct = c.acct, .tac = c.tac, .from = from, .to = to, .maxPct = c.maxPct});
        EXPECT_EQ(f.days, "365");
        EXPECT_DOUBLE_EQ(f.pctPerYr, 1.0);
        EXPECT_EQ(f.basis, c.basis);
        EXPECT_EQ(f.fee, c.fee);
        EXPECT_EQ(f.dilution, c.dilution);
        EXPECT_DOUBLE_EQ(f.nav, c.nav);
        EXPECT_DOUBLE_EQ(f.qty, c.qty);
    }

    TGenerateTransactions gen = Generation(from, to);
    // Generate makes no Post call of its own, yet one stored row is expected afterwards. Its
    // shares were worked out at 12.50, while its price is the generation's reinvestment NAV of 10.
    Generate("M1", "MFE", gen, 2.0);
    auto stored = StoredFeeRows("M1", gen);
    ASSERT_EQ(stored->RecordCount(), 1);
    EXPECT_EQ(stored->TFldValue(pftf::Description).AsString(), "Mgmt Fees  01/01/23~01/01/24=10000*1%-101.01(in Shrs)");
    EXPECT_EQ(stored->TFldValue(pftf::Amount).AsCurrency().ToString(), "-100");
    EXPECT_EQ(stored->TFldValue(pftf::AuxAmount).AsCurrency().ToString(), "101.01");
    EXPECT_DOUBLE_EQ(stored->TFldValue(pftf::Quantity).AsDouble(), 8.0808);
    EXPECT_DOUBLE_EQ(stored->TFldValue(pftf::NAVprice).AsDouble(), 10);
    EXPECT_TRUE(stored->TFldValue(pftf::Perturbed).AsBoolean());
}

// ---- equalised months

TEST_P(MgmtFeeDb, EqualisedMonthsChargeTwelfthsOfTheYearlyRate) {
    // A yearly 1.2 % is 0.1 % a month, so on 10,000 the fee in tens gives the months counted: 13
    // months charge 130. Whole months need matching days or two month ends, as 31 January to 30
    // April; otherwise actual days over 365 apply, 101 days giving 33.21.
    Member("E1", 4, 1.2);
    Deal(EncodeDate(2022, 12, 1), "E1", "BYD", "-10000", 1000, 1000);

    struct Case {
        TDateTime from, to;
        bool equalize;
        double maxPct;
        const char* fee;
        const char* dilution;
    } cases[] = {
        // 10,000 at 1.2 % a year: 10 a month
        {EncodeDate(2024, 1, 31), EncodeDate(2024, 4, 30), true, 0, "-30", "0"},     // month ends
        {EncodeDate(2023, 11, 15), EncodeDate(2024, 2, 15), true, 0, "-30", "0"},    // across the year end
        {EncodeDate(2023, 3, 15), EncodeDate(2024, 4, 15), true, 0, "-130", "0"},    // more than a year
        {EncodeDate(2024, 1, 10), EncodeDate(2024, 4, 20), true, 0, "-33.21", "0"},  // no whole months: 101 days
        {EncodeDate(2024, 1, 31), EncodeDate(2024, 4, 30), false, 0, "-29.59", "0"},  // 90 days
        // the excess counts the same months: 0.3 % of the 0.6 % charged comes back
        {EncodeDate(2024, 1, 31), EncodeDate(2024, 4, 30), true, 2.4, "-30", "30.09"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(FormatDateMDY(false, c.from) + "~" + FormatDateMDY(false, c.to) + (c.equalize ? " equalised" : ""));
        // In the last case the excess is 1.2 % x 3 / 12 = 0.3 %, and (100 / 99.7 - 1) x 10,000 =
        // 30.09. Counting it by the 90 days instead would give 29.68, so the text tells the two
        // apart.
        const TFee f = Fee({.acct = "E1", .from = c.from, .to = c.to, .equalize = c.equalize, .maxPct = c.maxPct});
        EXPECT_EQ(f.basis, "10000");
        EXPECT_EQ(f.fee, c.fee);
        EXPECT_EQ(f.dilution, c.dilution);
    }
}

// ---- accounts without a fee

TEST_P(MgmtFeeDb, AFrozenOrNotYetOpenedParticipantGetsNoFeeAndAnEmptyRow) {
    Member("F1", 1, 1.0, {{"PFA_IsFrozen", true}});
    // The opening date lies after the period's end on 31 March. Both accounts do have shares and a
    // valuation, so only the frozen flag or this date can be what stops the fee.
    Member("F2", 1, 1.0, {{"PFA_Date", FDay(EncodeDate(2024, 6, 1))}});
    for (const char* acct : {"F1", "F2"}) Deal(EncodeDate(2023, 12, 1), acct, "BYD", "-10000", 1000, 1000);
    FundValuation(kJan1, "20000", 2000, 10);

    for (const char* acct : {"F1", "F2"}) {
        SCOPED_TRACE(acct);
        EXPECT_EQ(Fee({.acct = acct}).rows, 0);
        // a caller's row stays as it was
        TCDSrec given(&Ops(), mfef::kRecType, nullptr, false);
        given.FsAppend();
        given.TFld(mfef::MgmtFee).SetAsCurrency(Currency(-1));
        given.Post();
        // The marker of -1 must survive: the computation leaves a given row untouched instead of
        // writing a zero fee over it. The generated row below is filled all the same, with zero
        // amounts and a description that ends at the equals sign.
        EXPECT_EQ(Fee({.acct = acct}, &given).fee, "-1");

        TGenerateTransactions gen = Generation(kJan1, kMar31, 10);
        auto row = Generate(acct, "MFE", gen);
        EXPECT_TRUE(row->TFldValue(pftf::Amount).AsCurrency().IsZero());
        EXPECT_TRUE(row->TFldValue(pftf::AuxAmount).AsCurrency().IsZero());
        EXPECT_DOUBLE_EQ(row->TFldValue(pftf::Quantity).AsDouble(), 0);
        EXPECT_DOUBLE_EQ(row->TFldValue(pftf::NAVprice).AsDouble(), 10);
        EXPECT_EQ(row->TFldValue(pftf::Description).AsString(), "Mgmt Fees  01/01/24~03/31/24=");
    }
}

// Z0 has no method, Z1 has a zero percent and Z6 a method without a basis. Z1 still reports its
// basis of 10,000, whereas the other two report 0. Z7 is the counter-example whose fee does
// replace shares and price.
TEST_P(MgmtFeeDb, NoFeeKeepsTheSharesAndNavAndMethodsOutsideTheTableBillNothing) {
    Member("Z0", 0, 1.0);
    Member("Z1", 1, 0.0);
    Member("Z6", 6, 1.0);
    Member("Z7", 1, 1.0);
    for (const char* acct : {"Z0", "Z1", "Z6", "Z7"}) Deal(EncodeDate(2023, 12, 1), acct, "BYD", "-10000", 1000, 1000);
    FundValuation(kJan1, "40000", 4000, 10);

    struct Case {
        const char* acct;
        const char* tac;
        double maxPct;
        const char* basis;
        const char* fee;
        double nav, qty;
    } cases[] = {
        {"Z0", "MFS", 0, "0", "0", 12, 7},
        {"Z1", "MFS", 0, "10000", "0", 12, 7},
        {"Z6", "MFS", 0, "0", "0", 12, 7},
        {"Z6", "MFE", 2.0, "0", "0", 12, 7},
        // a fee sells shares at the start's NAV
        {"Z7", "MFS", 0, "10000", "-24.66", 10, -2.466},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.acct) + " " + c.tac);
        TCDSrec given(&Ops(), mfef::kRecType, nullptr, false);
        given.FsAppend();
        // Values that no calculation here would produce. Without a fee the 7 shares stay, but the
        // price of 3 gives way to the reinvestment NAV of 12. With one, both are replaced: -24.66
        // / 10 = -2.466 shares.
        given.TFld(mfef::FAQuantity).SetAsFloat(7);
        given.TFld(mfef::FAnavPrice).SetAsFloat(3);
        given.Post();
        const TFee f = Fee({.acct = c.acct, .tac = c.tac, .reinvestNav = 12, .maxPct = c.maxPct}, &given);
        // The computation has to reuse the row it was given; appending a second one would make
        // this count 2.
        EXPECT_EQ(f.rows, 1);
        EXPECT_EQ(f.basis, c.basis);
        EXPECT_EQ(f.fee, c.fee);
        EXPECT_DOUBLE_EQ(f.nav, c.nav);
        EXPECT_DOUBLE_EQ(f.qty, c.qty);
    }
}

// ---- sums of assigned fees

TEST_P(MgmtFeeDb, SummingAssignedFeesPaysOutTheirTotalsOverThePeriod) {
    Member("S1", 1, 1.0);
    Deal(EncodeDate(2024, 1, 20), "S1", "MFA", "-50", 0, 0);
    Deal(EncodeDate(2024, 2, 20), "S1", "MFA", "-30", 0, 0);
    // Dated on the last day, which still counts, unlike a row on the start day. The period
    // therefore holds -80 of MFA and -20 of PCA.
    Deal(EncodeDate(2024, 3, 31), "S1", "PCA", "-20", 0, 0);
    Deal(kJan1, "S1", "MFA", "-1000", 0, 0);  // on the start day: outside the period
    // a day-first installation still writes month/day/year periods
    SetQVShortDateFmt("dd.MM.yyyy");

    struct Case {
        const char* tac;
        const char* amount;
        const char* aux;
        double qty;
        const char* description;
    } cases[] = {
        {"MFS", "-80", "0", -8, "Sum MFA Fees 01/01/2024~03/31/2024"},
        {"MFE", "-80", "-100", -10, "Sum MFA Fees 01/01/2024~03/31/2024"},
        {"MFD", "-80", "0", 0, "Sum MFA Fees 01/01/2024~03/31/2024"},
        {"PCS", "-20", "0", -2, "Sum PCA fees 01/01/2024~03/31/2024"},
        {"PCN", "-20", "-100", -10, "Sum PCA fees 01/01/2024~03/31/2024"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tac);
        TGenerateTransactions gen = Generation(kJan1, kMar31);
        gen.SumAssigned = true;
        auto row = Generate("S1", c.tac, gen, 0, 10);
        EXPECT_EQ(row->TFldValue(pftf::Amount).AsCurrency().ToString(), c.amount);
        EXPECT_EQ(row->TFldValue(pftf::AuxAmount).AsCurrency().ToString(), c.aux);
        EXPECT_DOUBLE_EQ(row->TFldValue(pftf::Quantity).AsDouble(), c.qty);
        EXPECT_EQ(row->TFldValue(pftf::Description).AsString(), c.description);
        // filled, not saved: the generator saves it
        EXPECT_EQ(StoredFeeRows("S1", gen)->RecordCount(), 0);
    }
    // a positive total paid back in shares says so
    Deal(EncodeDate(2024, 2, 1), "S1", "PCA", "250", 0, 0);
    TGenerateTransactions gen = Generation(kJan1, kMar31);
    gen.SumAssigned = true;
    auto row = Generate("S1", "MFE", gen, 0, 10);
    EXPECT_EQ(row->TFldValue(pftf::Description).AsString(), "Sum MFA Fees 01/01/2024~03/31/2024-150(in Shrs)");
}

// TEST_P only defines the tests; they run once a parameter set is instantiated for the fixture,
// which happens here for both database engines.
QV_BOTH_BACKENDS(MgmtFeeDb);

}  // namespace
}  // namespace qv::famgmt_test
