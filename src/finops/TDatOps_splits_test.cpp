// Merging the consecutive fills of one order among staged blotter and transaction records: which
// fills join, the summed amounts and the price they give, the price factor each lead keeps, and the
// progress lines.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "finops/TDatOps.h"
#include "finops/testsupport/FinOpsTestDb.h"
#include "foundation/QVTacCodes.h"
#include "foundation/QVUtils_dates.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "schema/fsv_ATBfields.h"
#include "schema/fsv_PTRfields.h"

namespace qv::datops_splits_test {
namespace {

// The fields of one transaction record type that the merge reads and writes.
struct Roles {
    // Record type number given to the cursor and to the merge: 12 for transactions, 4 for blotter
    // records. The rest are field ids, filled by position in the two constants below.
    std::uint8_t type;
    int acct, date, symbol, tac, price, qty, factor, commission, fees, accrued, local, tax, net;
};
constexpr Roles kTransaction{12,           ptrf::ClientAccountNumber, ptrf::Date,       ptrf::Symbol,
                             ptrf::TAC,    ptrf::TradePrc,            ptrf::Quantity,   ptrf::PriceFactor,
                             ptrf::Commission, ptrf::TradeFees,       ptrf::AccruedInt, ptrf::LocalAmt,
                             ptrf::TaxWithheld, ptrf::Amount};
constexpr Roles kBlotter{4,           atbf::BrokerDealerAcctNo, atbf::ExecDate,   atbf::Symbol,
                         atbf::TAC,   atbf::Price,              atbf::Quantity,   atbf::PriceFactor,
                         atbf::Commis, atbf::TradeFees,         atbf::AccruedInt, atbf::LocalAmt,
                         atbf::TaxWithheld, atbf::Amount};

const TDateTime kDay = EncodeDate(2024, 3, 12);

// One staged fill; money in units, the net amount equal to the local amount.
struct Fill {
    // The cases list members by position and stop early, so the defaults supply the rest:
    // commission 1, factor 1, account A-1, the base day and no fees, accrued interest or tax.
    const char* symbol;
    const char* tac;
    double qty, price, local;
    double commission = 1;
    double factor = 1;
    const char* acct = "A-1";
    int dayOffset = 0;
    double fees = 0, accrued = 0, tax = 0;
};

// A record after the merge.
struct Kept {
    // Has no net amount, because Stage sets it equal to the local amount and the sums must keep
    // the two equal.
    double qty, price, local, commission, factor;
};

Variant Money(double x) { return Variant(Currency::FromDouble(x)); }

class SplitsDb : public test::FinOpsDb {
protected:
    TDatOps& Store() { return *Ops().DatOps(); }

    void Stage(const Roles& r, const std::vector<Fill>& fills) {
        // The records live in the store and outlast any cursor, so those of the previous case must
        // go first.
        Store().RecList(r.type).ClearList();
        TWrkRec w(Store(), r.type);
        for (const Fill& f : fills) {
            w.Append();
            w.SetFld(r.acct, Variant(f.acct), false);
            // Adding 0.25 puts the fill at 06:00, so the staged date carries a time of day that
            // the merge has to drop.
            w.SetFld(r.date, Variant::FromDate(kDay + f.dayOffset + 0.25), false);
            w.SetFld(r.symbol, Variant(f.symbol), false);
            w.SetFld(r.tac, Variant(f.tac), false);
            w.SetFld(r.qty, Variant(f.qty), false);
            w.SetFld(r.price, Variant(f.price), false);
            w.SetFld(r.factor, Variant(f.factor), false);
            w.SetFld(r.commission, Money(f.commission), false);
            w.SetFld(r.fees, Money(f.fees), false);
            w.SetFld(r.accrued, Money(f.accrued), false);
            w.SetFld(r.local, Money(f.local), false);
            w.SetFld(r.tax, Money(f.tax), false);
            // Net repeats the local amount; no case here involves an exchange rate.
            w.SetFld(r.net, Money(f.local), false);
        }
    }
    void ExpectKept(const Roles& r, const std::vector<Kept>& want) {
        // A new cursor starts at the first record, whatever position the merge ended on.
        TWrkRec w(Store(), r.type);
        // Stops this helper on a wrong count, before records are matched with the wrong
        // expectations.
        ASSERT_EQ(w.RecordCount(), static_cast<int>(want.size()));
        for (const Kept& k : want) {
            SCOPED_TRACE("record of " + std::to_string(k.qty) + " shares");
            ASSERT_FALSE(w.Eof());
            EXPECT_DOUBLE_EQ(w.TFldValue(r.qty).AsDouble(), k.qty);
            // A merged price is a quotient, such as 6008 / 600, so it is compared with a small
            // tolerance. The amounts are sums and must match exactly.
            EXPECT_NEAR(w.TFldValue(r.price).AsDouble(), k.price, 1e-9);
            EXPECT_EQ(w.TFldValue(r.local).AsCurrency(), Currency::FromDouble(k.local));
            EXPECT_EQ(w.TFldValue(r.net).AsCurrency(), Currency::FromDouble(k.local));
            EXPECT_EQ(w.TFldValue(r.commission).AsCurrency(), Currency::FromDouble(k.commission));
            EXPECT_DOUBLE_EQ(w.TFldValue(r.factor).AsDouble(), k.factor);
            w.Next();
        }
    }
    // SLS is not in this set, which lets the tests stage sales that must be left alone. DV+ is in
    // it but moves no shares, so it can lead a run yet never gains a fill.
    const ByteSet trades_ = TacSetOf({"BUY", "SLL", "DV+"});
};

TEST_P(SplitsDb, ConsecutiveFillsWithinTheToleranceBecomeOneTradeAndAFarPriceStartsItsOwnRun) {
    for (const Roles* r : {&kTransaction, &kBlotter}) {
        SCOPED_TRACE("record type " + std::to_string(r->type));
        // The progress lines collect in one log, so it is emptied before the second record type
        // repeats the run.
        log.clear();
        // Each fill costs its principal, 1.00 commission and 0.50 fees.
        Stage(*r, {{"ACME", "BUY", 100, 10.00, -1001.50, 1, 1, "A-1", 0, 0.50, 0, 0.25},
                   {"ACME", "BUY", 200, 10.01, -2003.50, 1, 1, "A-1", 0, 0.50, 0, 0.25},
                   {"ACME", "BUY", 300, 10.02, -3007.50, 1, 1, "A-1", 0, 0.50, 0, 0.25},
                   {"ACME", "BUY", 50, 11.00, -551.50, 1, 1, "A-1", 0, 0.50, 0, 0.25},
                   {"ACME", "BUY", 50, 11.02, -552.50, 1, 1, "A-1", 0, 0.50, 0, 0.25}});
        // At 1 percent the lead at 10.00 accepts a difference below 0.10, so 10.01 and 10.02 join.
        // The fill at 11.00 ends the run and leads the next, which takes 11.02 and is priced (1104
        // - 2 - 1) / 100 = 11.01.
        Store().ConsolidateSplitTransactions(r->type, trades_, 1);
        // (|local| - commission - fees) / quantity
        ExpectKept(*r, {{600, (6012.50 - 3 - 1.50) / 600, -6012.50, 3, 1}, {100, 11.01, -1104, 2, 1}});
        TWrkRec w(Store(), r->type);
        // The new cursor stands on the first merged trade: three fills with 0.50 fees and 0.25 tax
        // each.
        EXPECT_EQ(w.TFldValue(r->fees).AsCurrency(), Currency::FromDouble(1.50));
        EXPECT_EQ(w.TFldValue(r->tax).AsCurrency(), Currency::FromDouble(0.75));
        const std::string day = FormatUserDate(kDay);
        // The counts are of fills absorbed, without their leads: 2 and 1, so 3 in total although
        // five records were staged.
        EXPECT_EQ(log, (std::vector<std::string>{"Consolidating split trades..for Acct#A-1 for price variance < 1%",
                                                 "2 recs consolated..for ACME on " + day,
                                                 "1 recs consolated..for ACME on " + day, "Total Consolidated=3"}));
    }
}

// Each case breaks one joining condition and leaves the others met, so a failure points to that
// condition. The last case turns this round and shows that letter case alone does not separate
// fills.
TEST_P(SplitsDb, OnlyMatchingNeighboursOfALeadInTheSetJoinIt) {
    struct Case {
        const char* what;
        std::vector<Fill> fills;
        // The quantities within a case mostly differ, so the list shows which records survived and
        // in what order, and a merge shows up as a sum such as 300.
        std::vector<double> quantities;  // of the records left, in order
    };
    // In the tolerance case 10.11 is 0.11 away from a lead at 10, where less than 0.10 is needed.
    // In the first case the BETA fill stops the run, so the later ACME fill stays separate
    // although it matches the first one.
    const Case cases[] = {
        {"a fill of another symbol between stops the run",
         {{"ACME", "BUY", 100, 10, -1001}, {"BETA", "BUY", 10, 5, -51}, {"ACME", "BUY", 200, 10.01, -2003}},
         {100, 10, 200}},
        {"a code outside the set never merges",
         {{"ACME", "SLS", -100, 10, 999}, {"ACME", "SLS", -200, 10.01, 2001}}, {-100, -200}},
        {"a code in the set that moves no shares never merges",
         {{"ACME", "DV+", 0, 1, 50, 0}, {"ACME", "DV+", 0, 1, 60, 0}}, {0, 0}},
        {"another account", {{"ACME", "BUY", 100, 10, -1001}, {"ACME", "BUY", 200, 10, -2001, 1, 1, "A-2"}},
         {100, 200}},
        {"another day", {{"ACME", "BUY", 100, 10, -1001}, {"ACME", "BUY", 200, 10, -2001, 1, 1, "A-1", 1}},
         {100, 200}},
        {"another code of the set", {{"ACME", "BUY", 100, 10, -1001}, {"ACME", "SLL", -200, 10, 1999}}, {100, -200}},
        {"a price beyond the tolerance", {{"ACME", "BUY", 100, 10, -1001}, {"ACME", "BUY", 200, 10.11, -2023}},
         {100, 200}},
        {"a lead priced under a cent", {{"ACME", "BUY", 100, 0.005, -1.5}, {"ACME", "BUY", 200, 0.005, -2}},
         {100, 200}},
        {"letter case of account, symbol and code is ignored",
         {{"ACME", "BUY", 100, 10, -1001}, {"acme", "buy", 200, 10.01, -2003, 1, 1, "a-1"}}, {300}},
    };
    for (const Roles* r : {&kTransaction, &kBlotter})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", record type " + std::to_string(r->type));
            Stage(*r, c.fills);
            Store().ConsolidateSplitTransactions(r->type, trades_, 1);
            std::vector<double> left;
            TWrkRec w(Store(), r->type);
            // Reads through a new cursor from the top, after the merge has deleted its records.
            for (; !w.Eof(); w.Next()) left.push_back(w.TFldValue(r->qty).AsDouble());
            EXPECT_EQ(left, c.quantities);
        }
}

// The factor is settled from the lead before its fills are added, and the merged price is divided
// by that same factor. Most cases stage a single record, which shows that a lead's factor is
// corrected even when nothing joins it.
TEST_P(SplitsDb, EachLeadKeepsAFactorTheAmountsAgreeWithAndPricesItsMergedTradeByIt) {
    struct Case {
        const char* what;
        std::vector<Fill> fills;
        std::vector<Kept> kept;
    };
    // The per-100 bond agrees with its amounts: 9850 / 10000 / 98.5 = 0.01. Merged, it is priced
    // (4925 + 4930) / 10000 / 0.01 = 98.55. Where the factor gave way to 1, 19710 / 200 gives the
    // same 98.55. The sale adds its costs back: (2000 + 2) / 200 = 10.01. Without a quantity
    // nothing can be implied, so 0.5 stays.
    const Case cases[] = {
        {"a stored 0 counts as 1", {{"ACME", "BUY", 100, 10, -1000, 0, 0}}, {{100, 10, -1000, 0, 1}}},
        {"a factor above 1 keeps its whole part", {{"ACME", "BUY", 100, 10, -100700, 0, 100.7}},
         {{100, 10, -100700, 0, 100}}},
        {"a negative factor stays", {{"ACME", "BUY", 100, 10, -1000, 0, -1}}, {{100, 10, -1000, 0, -1}}},
        {"no quantity keeps the factor", {{"ACME", "BUY", 0, 10, -1000, 0, 0.5}}, {{0, 10, -1000, 0, 0.5}}},
        {"a per-100 factor the amounts agree with stays", {{"BOND", "BUY", 10000, 98.5, -9850, 0, 0.01}},
         {{10000, 98.5, -9850, 0, 0.01}}},
        // implied 1 against 0.001: more than 500 times over
        {"a factor the amounts contradict by far gives way to 1", {{"BOND", "BUY", 100, 98.5, -9850, 0, 0.001}},
         {{100, 98.5, -9850, 0, 1}}},
        {"merged fills are priced by the factor they keep",
         {{"BOND", "BUY", 5000, 98.5, -4925, 0, 0.01}, {"BOND", "BUY", 5000, 98.6, -4930, 0, 0.01}},
         {{10000, 98.55, -9855, 0, 0.01}}},
        {"and by 1 where the factor gave way",
         {{"BOND", "BUY", 100, 98.5, -9850, 0, 0.001}, {"BOND", "BUY", 100, 98.6, -9860, 0, 0.001}},
         {{200, 98.55, -19710, 0, 1}}},
        {"sold fills are priced from their proceeds and costs",
         {{"ACME", "SLL", -100, 10, 999}, {"ACME", "SLL", -100, 10.02, 1001}}, {{-200, 10.01, 2000, 2, 1}}},
    };
    for (const Roles* r : {&kTransaction, &kBlotter})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", record type " + std::to_string(r->type));
            Stage(*r, c.fills);
            Store().ConsolidateSplitTransactions(r->type, trades_, 1);
            // A single record keeps its staged price, since the price is rewritten only after a
            // merge.
            ExpectKept(*r, c.kept);
        }
}

TEST_P(SplitsDb, AnEmptyListOrAnotherTypeChangesNothingAndSaysNothing) {
    log.clear();
    // Nothing has been staged yet, so the merge returns before its opening line.
    Store().ConsolidateSplitTransactions(12, trades_, 1);
    EXPECT_TRUE(log.empty());

    // Custodian positions carry no trades to merge, whatever their fields hold.
    TWrkRec recon(Store(), 5);
    // Two identical blank records: with equal neighbours in the list, the unchanged count shows
    // that the record type alone stops the merge.
    recon.Append();
    recon.Append();
    Store().ConsolidateSplitTransactions(5, trades_, 1);
    EXPECT_EQ(recon.RecordCount(), 2);
    EXPECT_TRUE(log.empty());

    // Nothing of the set: only the opening and closing lines.
    Stage(kTransaction, {{"ACME", "SLS", -100, 10, 999}, {"ACME", "SLS", -100, 10, 999}});
    Store().ConsolidateSplitTransactions(12, trades_, 0.5);
    ExpectKept(kTransaction, {{-100, 10, 999, 1, 1}, {-100, 10, 999, 1, 1}});
    // The opening line is written once the list has a record, even if none qualifies, and the
    // closing line then reports 0.
    EXPECT_EQ(log, (std::vector<std::string>{"Consolidating split trades..for Acct#A-1 for price variance < 0.5%",
                                             "Total Consolidated=0"}));
}

// GoogleTest runs the TEST_P bodies above only for an instantiated suite, so they depend on this
// line.
QV_BOTH_BACKENDS(SplitsDb);

}  // namespace
}  // namespace qv::datops_splits_test
