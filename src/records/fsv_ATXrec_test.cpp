// The tax-rate record class on both engines: the row in force for a date and security type, the
// effective rate of a code and holding period, and the holding category of a closing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/QVTacCodes.h"
#include "foundation/QVTypes.h"
#include "schema/fsv_ATXfields.h"
#include "records/fsv_ATXrec.h"
#include "records/fsv_RecClasses.h"
#include "records/testsupport/RecordsTestDb.h"
#include "schema/fs_RecTypes.h"

namespace qv::atx_test {
namespace {

TDateTime D(int y, int m, int d) { return EncodeDate(y, m, d); }

using IT = TIncomeTypes;

// One tax-rate row of the user's class; rates in percent.
struct Row {
    // The early default date puts a row in force for the 2024 queries below without further setup,
    // while a query dated 2019 still finds none.
    TDateTime date = D(2020, 1, 1);
    // Empty stands for a row of every type, since Add then leaves ATX_SecType out. Neither string
    // of a Row may be null, because Add looks at its first character.
    const char* secType = "";
    // With these defaults ordinary income adds up to 30 + 5 = 35 %, a short-term gain to 35 + 5 =
    // 40 % and a long-term gain to 15 + 5 = 20 %; many of the expected values below start from
    // these sums.
    double fed = 30, state = 5, local = 0;
    double st = 35, lt = 15, vlt = 0, ult = 0;
    // A threshold of 0 leaves its category out of use: with these defaults a sale held 12 months
    // is expected at the long-term rate, although 12 is above both zeros.
    int ltMons = 12, vltMons = 0, ultMons = 0;
    double divRate = 0, qualDivRate = 0, intRate = 0;
    int cross = 0;
    const char* keywords = "";
    bool useCPI = false;
};

class ATXrecDb : public test::RecordsDb {
protected:
    void Add(const Row& r) {
        // The representative and the rate class have to match what Rates asks for, or the row is
        // stored but not read back.
        std::vector<test::ColValue> cols = {{"ATX_RepId", "tester"},
                                            {"ATX_TaxRateClass", "TOP"},
                                            {"ATX_Date", Variant::FromDate(r.date)},
                                            {"ATX_OrdFedRate", r.fed},
                                            {"ATX_OrdStateRate", r.state},
                                            {"ATX_OrdLocalRate", r.local},
                                            {"ATX_STGainsRate", r.st},
                                            {"ATX_LTGainsRate", r.lt},
                                            {"ATX_VLTGainsRate", r.vlt},
                                            {"ATX_ULTGainsRate", r.ult},
                                            {"ATX_LTGainsHoldMons", r.ltMons},
                                            {"ATX_VLTGainsHoldMons", r.vltMons},
                                            {"ATX_ULTGainsHoldMons", r.ultMons},
                                            {"ATX_DivTaxRate", r.divRate},
                                            {"ATX_QualifDivTaxRate", r.qualDivRate},
                                            {"ATX_IntTaxRate", r.intRate},
                                            {"ATX_CrossDeductions", r.cross},
                                            {"ATX_UseCPIndex", r.useCPI}};
        if (*r.secType) cols.push_back({"ATX_SecType", r.secType});
        if (*r.keywords) cols.push_back({"ATX_NotesKeywords", r.keywords});
        // The index test stores its prices under this same symbol; the two must agree for the
        // scaling to find them.
        if (r.useCPI) cols.push_back({"ATX_CPIndexSymbol", "CPIX"});
        Insert(rt::ATX, cols);
    }
    std::unique_ptr<TATXrec> Rates() { return RecAs<TATXrec>(Ops().GetATXrecsForRepId("tester", "TOP", 0, "*")); }
    // The rows of one case only.
    std::unique_ptr<TATXrec> Only(const Row& r) {
        // Every row goes first, so that a case in a loop can't pick up the row of the case before
        // it. The set is read again after the insert, because one read earlier would not be built
        // from the new row.
        db.Execute("DELETE FROM Account_TaxRates");
        Add(r);
        return Rates();
    }
    void Price(const char* symbol, TDateTime date, double close) {
        Insert(rt::SPH, {{"SPH_Symbol", symbol}, {"SPH_Date", Variant::FromDate(date)}, {"SPH_Close", close}});
    }
};

TacNum Tac(const char* code) { return TacFromCode(code); }

Row FedRow(double fed) {
    Row r;
    r.fed = fed;
    return r;
}

Row DatedRow(TDateTime date) {
    Row r;
    r.date = date;
    return r;
}

// Three rows overlap: 20 % for every type from January 2020, 40 % for "T" from June 2020 and 50 %
// for "*" from January 2021. The latest matching date wins, not the closest type: in March 2021
// "T" gets 50, although it has a row of its own.
TEST_P(ATXrecDb, TheRowInForceIsTheLatestOfTheTypeOrOfEveryType) {
    Row blank;
    blank.fed = 20;
    Row typed;
    typed.date = D(2020, 6, 1);
    typed.secType = "T";
    typed.fed = 40;
    Add(blank);
    Add(typed);
    Row star;
    star.date = D(2021, 1, 1);
    star.secType = "*";
    star.fed = 50;
    Add(star);
    // One set serves all the cases, whose dates go back and forth, so GoToATXrec has to find its
    // row wherever the previous call left the set, its end included.
    auto rates = Rates();

    const struct {
        TDateTime date;
        const char* type;
        bool found;
        double fed;
    } cases[] = {
        {D(2020, 7, 1), "T", true, 40},   // the type's own row, the later one
        {D(2020, 7, 1), "B", true, 20},   // another type: the row of every type
        {D(2020, 7, 1), "TT", true, 20},  // types compare whole
        {D(2020, 5, 31), "T", true, 20},  // before the type's row is in force
        {D(2020, 6, 1), "T", true, 40},   // in force on its own date
        {D(2021, 3, 1), "T", true, 50},   // "*" is every type, and later
        {D(2019, 1, 1), "T", false, 0},
        {D(2019, 1, 1), "", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " on " + std::to_string(c.date));
        EXPECT_EQ(rates->GoToATXrec(c.date, c.type), c.found);
        // A rate is compared only when a row was found; otherwise the set must stand at its end,
        // so that a caller can't take some other row for the one in force.
        if (c.found)
            EXPECT_EQ(rates->TFldValue(atxf::OrdFedRate).AsDouble(), c.fed);
        else
            EXPECT_TRUE(rates->Eof());
    }
}

// A threshold counts as reached in its own month: 60 months gives 60, while 119 gives 60 and not
// 120. The months are out of order so that a result carried over from the previous case would
// show.
TEST_P(ATXrecDb, HoldCategoryIsTheHighestThresholdReached) {
    Row r;
    r.ltMons = 12;
    r.vltMons = 60;
    r.ultMons = 120;
    auto rates = Only(r);
    const struct {
        int months;
        double want;
    } cases[] = {{13, 12}, {60, 60}, {6, 0}, {119, 60}, {120, 120}, {12, 12}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.months);
        EXPECT_EQ(rates->GetHoldCategory(D(2024, 1, 1), "BND", c.months), c.want);
    }
    // 130 months would reach the highest threshold, but the only row starts in 2020, after this
    // closing date.
    EXPECT_EQ(rates->GetHoldCategory(D(2019, 1, 1), "BND", 130), 0);  // no row in force
}

// Each case stores a single row and asks for one rate. The code picks the class of income first,
// the income type may then override it, and the row supplies the federal part for that class.
// Gains carry no cross deduction here: 15 + 5 gives exactly 0.20, while ordinary income, interest
// and dividends are multiplied by the factor computed below.
TEST_P(ATXrecDb, EffectiveRateByCodeClassHoldingAndIncomeType) {
    Row gains;
    gains.vltMons = 120;
    gains.vlt = 10;
    // The two keywords replace the state and local parts of a long-term gain: 15 + 3 + 1.5 = 19.5
    // %. A short-term gain ignores them and stays at 35 + 5 = 40 %.
    Row keyword = gains;
    keyword.keywords = "Misc StateCG%=3 LocalCG%=1.5";
    Row interest;
    interest.intRate = 20;
    Row dividends;
    dividends.qualDivRate = 15;
    dividends.divRate = 25;
    // Both dividend rates are 0, which means not given: the dividend falls back to the ordinary 30
    // + 5 = 35 % instead of going untaxed federally.
    Row noDivRates;

    // The factor is 0.97 and is built from the ordinary federal rate even where another rate is
    // charged: a qualified dividend gives (15 + 5) % x 0.97 = 0.194.
    const double cross = 1 - 2 * 0.3 * 0.05;  // 30 % federal, 5 % state, no local
    const struct {
        const char* what;
        Row row;
        const char* code;
        int hold;
        // For interest a federal factor of 0 removes the federal part and its share of the
        // deduction, so 20 + 5 % becomes a plain 0.05. Gains give the same 0.20 with both factors
        // at 0.
        double fed, loc;
        IT type;
        bool deferred;
        double want;
    } cases[] = {
        {"sale held 12 months is long-term", gains, "SLL", 12, 1, 1, IT::inctype_TacDefault, false, 0.20},
        {"sale held 11 months is short-term", gains, "SLL", 11, 1, 1, IT::inctype_TacDefault, false, 0.40},
        {"negative holding counts as none", gains, "SLL", -3, 1, 1, IT::inctype_TacDefault, false, 0.40},
        {"gain distribution held 1 month is long-term", gains, "CGD", 1, 1, 1, IT::inctype_TacDefault, false, 0.20},
        {"short cover stays short-term", gains, "BYC", 24, 1, 1, IT::inctype_TacDefault, false, 0.40},
        {"short cover past the very-long threshold", gains, "BYC", 130, 1, 1, IT::inctype_TacDefault, false, 0.15},
        {"gains ignore the factors and income type", gains, "SLL", 12, 0, 0, IT::inctype_NoTax, false, 0.20},
        {"long-term state and local from keywords", keyword, "SLL", 12, 1, 1, IT::inctype_TacDefault, false, 0.195},
        {"short-term keeps the ordinary state rate", keyword, "SLL", 2, 1, 1, IT::inctype_TacDefault, false, 0.40},
        {"ordinary income", gains, "RNT", 0, 1, 1, IT::inctype_TacDefault, false, 0.35 * cross},
        {"interest taxed as ordinary", gains, "IN+", 0, 1, 1, IT::inctype_Ordinary, false, 0.35 * cross},
        {"interest at its own rate, federally exempt", interest, "IN+", 0, 0, 1, IT::inctype_TacDefault, false, 0.05},
        {"interest without its own rate", gains, "IN+", 0, 1, 1, IT::inctype_TacDefault, false, 0.35 * cross},
        {"qualified dividend", dividends, "DV+", 0, 1, 1, IT::inctype_TacDefault, false, 0.20 * cross},
        {"non-qualified dividend", dividends, "NQD", 0, 1, 1, IT::inctype_TacDefault, false, 0.30 * cross},
        {"non-qualified code stays so as qualified", dividends, "NQD", 0, 1, 1, IT::inctype_QualDiv, false,
         0.30 * cross},
        {"interest taxed as qualified dividend", dividends, "IN+", 0, 1, 1, IT::inctype_QualDiv, false, 0.20 * cross},
        {"dividend taxed as interest, federally exempt", interest, "DV+", 0, 0, 1, IT::inctype_Interest, false, 0.05},
        {"dividend taxed as non-qualified", dividends, "DV+", 0, 1, 1, IT::inctype_NonQualDiv, false, 0.30 * cross},
        {"rent income type keeps the code's class", dividends, "DV+", 0, 1, 1, IT::inctype_Rent, false,
         0.20 * cross},
        {"non-qualified without dividend rates", noDivRates, "NQD", 0, 1, 1, IT::inctype_TacDefault, false,
         0.35 * cross},
        {"not taxed by income type", gains, "IN+", 0, 1, 1, IT::inctype_NoTax, false, 0},
        {"ordinary code not taxed by income type", gains, "RNT", 0, 1, 1, IT::inctype_NoTax, false, 0},
        {"code outside every class", gains, "SP+", 0, 1, 1, IT::inctype_TacDefault, false, 0},
        {"tax-deferred withdrawal", FedRow(25), "WDF", 0, 1, 1, IT::inctype_TacDefault, true,
         0.30 * (1 - 2 * 0.25 * 0.05)},
        {"tax-deferred dividend", FedRow(25), "DV+", 0, 1, 1, IT::inctype_TacDefault, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto rates = Only(c.row);
        EXPECT_NEAR(rates->GetEffectiveTaxRate(D(2024, 3, 1), "BND", Tac(c.code), c.hold, c.fed, c.loc, c.type,
                                               c.deferred),
                    c.want, 1e-12);
    }
}

// The pairwise products are f x s = 0.015, f x l = 0.006 and s x l = 0.001. Mode 0 takes each of
// them twice, 0.37 x 0.956 = 0.35372; mode 1 doubles only the first, 0.37 x 0.963; mode 2 keeps
// only state with local, 0.37 x 0.998; mode 3 deducts nothing.
TEST_P(ATXrecDb, CrossDeductionAndBlendedFactors) {
    // 30 % federal, 5 % state, 2 % local: f = 0.3, s = 0.05, l = 0.02.
    const struct {
        const char* what;
        int cross;
        // On ordinary income the factors change the deduction but not the 37 % itself. On a
        // deferred withdrawal they weight the rate: 0.5 x 30 + 7 = 22 %, multiplied again by 22 /
        // 37, gives about 0.1308.
        double fed, loc;
        bool deferred;
        double want;
    } cases[] = {
        {"deducted from one another", 0, 1, 1, false, 0.37 * (1 - 2 * (0.015 + 0.006 + 0.001))},
        {"federal and state twice", 1, 1, 1, false, 0.37 * (1 - (2 * 0.015 + 0.006 + 0.001))},
        {"state and local only", 2, 1, 1, false, 0.37 * (1 - 2 * 0.05 * 0.02)},
        {"no deduction", 3, 1, 1, false, 0.37},
        {"federally exempt: factors in the deduction only", 0, 0, 1, false, 0.37 * (1 - 2 * 0.001)},
        {"withdrawal with factors blends them", 3, 0.5, 1, true, (15 + 7) / 100.0 * (22.0 / 37)},
        {"withdrawal exempt everywhere", 3, 0, 0, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Row r;
        r.local = 2;
        r.cross = c.cross;
        auto rates = Only(r);
        // The deferred cases need a withdrawal code, because a deferred dividend is expected to
        // give 0 whatever the factors are.
        const char* code = c.deferred ? "WDF" : "RNT";
        EXPECT_NEAR(rates->GetEffectiveTaxRate(D(2024, 3, 1), "BND", Tac(code), 0, c.fed, c.loc,
                                               IT::inctype_TacDefault, c.deferred),
                    c.want, 1e-12);
    }
}

TEST_P(ATXrecDb, NothingInForceOrNoRowsGivesNoTax) {
    // The set is read before any row is added, so the rate call has to cope with an empty set.
    auto none = Rates();
    EXPECT_EQ(none->GetEffectiveTaxRate(D(2024, 3, 1), "BND", Tac("RNT"), 0, 1, 1, IT::inctype_TacDefault, false), 0);
    // The row's type equals the security type asked for, and GoToATXrec does accept such a row.
    // The effective rate is still 0, taxable or deferred, because it also depends on a row that
    // covers every type.
    Row typed;
    typed.secType = "BND";
    auto rates = Only(typed);
    // Only a row of one type: no row of every type is in force.
    EXPECT_EQ(rates->GetEffectiveTaxRate(D(2024, 3, 1), "BND", Tac("RNT"), 0, 1, 1, IT::inctype_TacDefault, false), 0);
    EXPECT_EQ(rates->GetEffectiveTaxRate(D(2024, 3, 1), "BND", Tac("WDF"), 0, 1, 1, IT::inctype_TacDefault, true), 0);
    // The row starts in 2025, after the transaction, so it does not count even though it is the
    // only one.
    auto later = Only(DatedRow(D(2025, 1, 1)));
    EXPECT_EQ(later->GetEffectiveTaxRate(D(2024, 3, 1), "", Tac("SLL"), 0, 1, 1, IT::inctype_TacDefault, false), 0);
}

TEST_P(ATXrecDb, IndexedGainsScaleTheFederalRateByTheIndex) {
    Row r;
    r.useCPI = true;
    // The set is read before the index prices exist; the test relies on the prices being looked up
    // during the rate call.
    auto rates = Only(r);
    Insert(19, {{"SLF_Symbol", "CPIX"}});
    // Twelve months before the transaction is 1 March 2023, so the ratio is 110 / 100 = 1.1 and
    // only the federal part grows: 16.5 + 5 = 21.5 %. Thirty months back is September 2021, before
    // the first price.
    Price("CPIX", D(2024, 3, 1), 110);
    Price("CPIX", D(2023, 3, 1), 100);
    // Federal 15 x 1.1 plus state 5.
    EXPECT_NEAR(rates->GetEffectiveTaxRate(D(2024, 3, 1), "BND", Tac("SLL"), 12, 1, 1, IT::inctype_TacDefault, false),
                0.215, 1e-12);
    // No index price at the start of the holding: the rate stays.
    EXPECT_NEAR(rates->GetEffectiveTaxRate(D(2024, 3, 1), "BND", Tac("SLL"), 30, 1, 1, IT::inctype_TacDefault, false),
                0.20, 1e-12);
}

}  // namespace

// TEST_P only defines the test bodies; they run once an instantiation gives them their parameters,
// here the database engines.
QV_BOTH_BACKENDS(ATXrecDb);

}  // namespace qv::atx_test
