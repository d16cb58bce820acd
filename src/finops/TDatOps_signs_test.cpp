// The sign and amount rules an imported blotter or transaction record gets before it is written,
// with the security look-up of the facade on both engines.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "finops/TDatOps.h"
#include "finops/testsupport/FinOpsTestDb.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/Exception.h"
#include "schema/TGlobalBL.h"
#include "schema/fsv_ARCfields.h"
#include "schema/fsv_ATBfields.h"
#include "schema/fsv_PTRfields.h"

namespace qv::datops_signs_test {
namespace {

// The fields of one transaction record type that the rules read and write.
struct Roles {
    // Record type number that opens the work cursor: 12 for transactions, 4 for blotter records.
    // The members after it are field ids of that type, so one helper can serve both layouts.
    std::uint8_t type;
    int tac, symbol, description, qty, price, factor, commission, accrued, local, rate, net;
};
// The initialiser is positional: the ids must stand in the order in which Roles declares its
// members, or a rule would be checked against the wrong field.
constexpr Roles kTransaction{12,
                             ptrf::TAC,        ptrf::Symbol,   ptrf::Description, ptrf::Quantity,
                             ptrf::TradePrc,   ptrf::PriceFactor, ptrf::Commission, ptrf::AccruedInt,
                             ptrf::LocalAmt,   ptrf::XRate,    ptrf::Amount};
constexpr Roles kBlotter{4,
                         atbf::TAC,        atbf::Symbol,   atbf::Description, atbf::Quantity,
                         atbf::Price,      atbf::PriceFactor, atbf::Commis,   atbf::AccruedInt,
                         atbf::LocalAmt,   atbf::XRate,    atbf::Amount};

// A record's numbers before and after; 0 stands for a value the source did not give.
struct Values {
    // Quantity is negative for shares going out. Local and net are positive for cash coming in and
    // negative for cash paid. Net is local times rate, so a local amount of 500 at rate 1.2 gives
    // 600. The case tables fill these members by position.
    double qty, price, factor, rate, commission, local, net, accrued;
};

// `in` is staged as the source delivered it and `out` is what the record must hold after the
// rules. `what` only labels a failure.
struct Case {
    const char* what;
    const char* tac;
    const char* symbol;
    bool calcCommis;
    Values in;
    Values out;
};

// Amounts go in as Currency, not as double, so that they can be compared exactly afterwards.
Variant Money(double x) { return Variant(Currency::FromDouble(x)); }

// Appends a record and leaves the cursor on it, ready for the rules. Zeros are written too, so a
// missing amount reaches the rules as 0 and not as a field that was never set.
void Fill(TWrkRec& w, const Roles& r, const Case& c, const std::string& description) {
    w.Append();
    w.SetFld(r.tac, Variant(c.tac), false);
    w.SetFld(r.symbol, Variant(c.symbol), false);
    w.SetFld(r.description, Variant(description), false);
    w.SetFld(r.qty, Variant(c.in.qty), false);
    w.SetFld(r.price, Variant(c.in.price), false);
    w.SetFld(r.factor, Variant(c.in.factor), false);
    w.SetFld(r.rate, Variant(c.in.rate), false);
    w.SetFld(r.commission, Money(c.in.commission), false);
    w.SetFld(r.local, Money(c.in.local), false);
    w.SetFld(r.net, Money(c.in.net), false);
    w.SetFld(r.accrued, Money(c.in.accrued), false);
}

// Checks all eight numbers, including those a case expects to stay put, so a rule that touches one
// field too many also fails. Doubles may differ by rounding, but the four amounts must match
// exactly.
void ExpectValues(const TWrkRec& w, const Roles& r, const Values& want) {
    EXPECT_DOUBLE_EQ(w.TFldValue(r.qty).AsDouble(), want.qty) << "quantity";
    EXPECT_DOUBLE_EQ(w.TFldValue(r.price).AsDouble(), want.price) << "price";
    EXPECT_DOUBLE_EQ(w.TFldValue(r.factor).AsDouble(), want.factor) << "price factor";
    EXPECT_DOUBLE_EQ(w.TFldValue(r.rate).AsDouble(), want.rate) << "exchange rate";
    EXPECT_EQ(w.TFldValue(r.commission).AsCurrency(), Currency::FromDouble(want.commission)) << "commission";
    EXPECT_EQ(w.TFldValue(r.local).AsCurrency(), Currency::FromDouble(want.local)) << "local amount";
    EXPECT_EQ(w.TFldValue(r.net).AsCurrency(), Currency::FromDouble(want.net)) << "net amount";
    EXPECT_EQ(w.TFldValue(r.accrued).AsCurrency(), Currency::FromDouble(want.accrued)) << "accrued interest";
}

class SignsDb : public test::FinOpsDb {
protected:
    TDatOps& Store() { return *Ops().DatOps(); }
    test::TaggedRecClassesScope classes_;  // the security look-up opens a security record set
    // Each case as a transaction and as a blotter record: both types get the same rules.
    void RunOnBothTypes(const std::vector<Case>& cases) {
        for (const Roles* r : {&kTransaction, &kBlotter})
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(c.what) + ", record type " + std::to_string(r->type));
                // Nothing here clears the store's list between cases, so it grows. Fill appends a
                // record and the rules and checks work on that one, the cursor's current record.
                TWrkRec w(Store(), r->type);
                Fill(w, *r, c, "Trade");
                w.DoPostImportMassage(c.calcCommis);
                ExpectValues(w, *r, c.out);
            }
    }
};

// For a trade without amounts the principal is quantity * price * factor, here 100 * 10 * 1 =
// 1000. A sale receives it less costs (995) and a purchase pays it plus costs (-1005). Run
// backwards, the same sum gives a missing price, (995 + 5) / 100 = 10, and the bond's factor, 9850
// / (10000 * 98.5) = 0.01. Accrued interest adds to what a purchase pays, 1000 + 20 = 1020, and
// takes the sign of the payment. A missing rate or factor ends up as 1.
TEST_P(SignsDb, CashAndSharesTakeTheirSignsAndMissingAmountsAreDerived) {
    // {what, code, symbol, CalcCommis, in {qty, price, factor, rate, commission, local, net, accrued}, out}
    RunOnBothTypes({
        {"a sale with costs and no amounts", "SLL", "ACME", false,
         {100, 10, 1, 0, 5, 0, 0, 0}, {-100, 10, 1, 1, 5, 995, 995, 0}},
        {"a purchase with costs and no amounts", "BUY", "ACME", false,
         {100, 10, 1, 0, 5, 0, 0, 0}, {100, 10, 1, 1, 5, -1005, -1005, 0}},
        {"a purchase signed the other way", "BUY", "ACME", false,
         {-100, 10, 1, 0, 5, 0, 1005, 0}, {100, 10, 1, 1, 5, -1005, -1005, 0}},
        {"a foreign purchase is converted at its rate", "BUY", "ACME", false,
         {100, 10, 1, 2, 0, 0, 0, 0}, {100, 10, 1, 2, 0, -1000, -2000, 0}},
        {"a deposit at a rate", "DPF", "", false,
         {0, 0, 0, 1.2, 0, 500, 0, 0}, {0, 0, 1, 1.2, 0, 500, 600, 0}},
        {"a deposit without a rate", "DPF", "", false,
         {0, 0, 0, 0, 0, 500, 0, 0}, {0, 0, 1, 1, 0, 500, 500, 0}},
        {"a bond priced per 100 of face value", "BUY", "TBOND30", false,
         {10000, 98.5, 0, 1, 0, -9850, 0, 0}, {10000, 98.5, 0.01, 1, 0, -9850, -9850, 0}},
        {"a dividend delivered as a negative", "DV+", "ACME", false,
         {100, 0, 0, 1, 0, 0, -50, 0}, {100, 0, 1, 1, 0, 50, 50, 0}},
        {"accrued interest paid with a purchase", "BUY", "ACME", false,
         {10, 100, 1, 1, 0, 0, 1020, 20}, {10, 100, 1, 1, 0, -1020, -1020, -20}},
        {"a sale without a price gets it from amount and costs", "SLL", "ACME", false,
         {100, 0, 1, 1, 5, 0, 995, 0}, {-100, 10, 1, 1, 5, 995, 995, 0}},
        // The record's own factor scales the amount even without a symbol to look up.
        {"a purchase without a symbol keeps its own factor", "BUY", "", false,
         {10000, 98.5, 0.01, 1, 0, 0, 0, 0}, {10000, 98.5, 0.01, 1, 0, -9850, -9850, 0}},
    });
}

// The purchase pays 1012.50 for a principal of 1000, so 12.50 becomes commission; the sale
// receives 990, so 10 does. A gap of 0.40 is below one unit and leaves the stored 3. Accrued
// interest comes off first: 1020 - 1000 - 20 leaves nothing. The SLW case keeps its commission of
// 5 although the option is on, and gets its price from (995 + 5) / 100.
TEST_P(SignsDb, WithCalcCommisATradesCommissionIsItsGapOverThePrincipal) {
    RunOnBothTypes({
        {"a purchase dearer than its principal", "BUY", "ACME", true,
         {100, 10, 1, 1, 0, -1012.50, 0, 0}, {100, 10, 1, 1, 12.50, -1012.50, -1012.50, 0}},
        {"a gap under one unit leaves the commission", "BUY", "ACME", true,
         {100, 10, 1, 1, 3, -1000.40, 0, 0}, {100, 10, 1, 1, 3, -1000.40, -1000.40, 0}},
        {"a sale short of its principal", "SLL", "ACME", true,
         {100, 10, 1, 1, 0, 990, 0, 0}, {-100, 10, 1, 1, 10, 990, 990, 0}},
        {"accrued interest is no commission", "BUY", "ACME", true,
         {10, 100, 1, 1, 0, -1020, 0, 20}, {10, 100, 1, 1, 0, -1020, -1020, -20}},
        {"without the option the gap stays", "BUY", "ACME", false,
         {100, 10, 1, 1, 0, -1012.50, 0, 0}, {100, 10, 1, 1, 0, -1012.50, -1012.50, 0}},
        {"another trade derives its price instead", "SLW", "ACME", true,
         {100, 0, 1, 1, 5, 995, 0, 0}, {-100, 10, 1, 1, 5, 995, 995, 0}},
    });
}

TEST_P(SignsDb, TheSecurityGivesAMissingDescriptionAndPriceFactor) {
    // Type 19 is the security table. BND has factor 0.01, so a trade that wrongly took factor 1
    // would come out a hundred times too large: 985000 instead of 9850.
    Insert(19, {{"SLF_Symbol", "BND"}, {"SLF_Description", "Treasury 4% 2030"}, {"SLF_PriceFactor", 0.01}});
    Insert(19, {{"SLF_Symbol", "ACME"}, {"SLF_Description", "Acme Corp"}, {"SLF_PriceFactor", 1.0}});
    // Wraps a plain case with the description before and after, which Case and ExpectValues do not
    // cover.
    struct SecCase {
        Case trade;
        const char* descriptionIn;
        const char* descriptionOut;
    };
    // A description of "_" or of blanks counts as missing and is replaced; real words stay. The
    // factor is taken from the security only when the record has none: with its own factor of 1,
    // ten BND at 98.5 cost 985. For the unknown ZZZ the factor falls back to 1 and "_" becomes
    // empty. Cash gets price 1 only if both price and factor are missing.
    const SecCase cases[] = {
        {{"no factor and no amounts: the security's factor", "BUY", "BND", false,
          {10000, 98.5, 0, 1, 0, 0, 0, 0}, {10000, 98.5, 0.01, 1, 0, -9850, -9850, 0}},
         "_", "Treasury 4% 2030"},
        {{"the record's own factor wins", "BUY", "BND", false,
          {10, 98.5, 1, 1, 0, 0, 0, 0}, {10, 98.5, 1, 1, 0, -985, -985, 0}},
         "Own words", "Own words"},
        {{"a blank description", "BUY", "ACME", false,
          {100, 10, 0, 1, 0, 0, 0, 0}, {100, 10, 1, 1, 0, -1000, -1000, 0}},
         "   ", "Acme Corp"},
        {{"a symbol the securities lack", "BUY", "ZZZ", false,
          {100, 10, 0, 1, 0, 0, 0, 0}, {100, 10, 1, 1, 0, -1000, -1000, 0}},
         "_", ""},
        {{"cash without a price or factor is priced at 1", "DPF", "$", false,
          {0, 0, 0, 1, 0, 500, 0, 0}, {0, 1, 1, 1, 0, 500, 500, 0}},
         "Deposit", "Deposit"},
        {{"cash with a factor keeps its price", "DPF", "$", false,
          {0, 0, 1, 1, 0, 500, 0, 0}, {0, 0, 1, 1, 0, 500, 500, 0}},
         "Deposit", "Deposit"},
    };
    for (const Roles* r : {&kTransaction, &kBlotter})
        for (const SecCase& c : cases) {
            SCOPED_TRACE(std::string(c.trade.what) + ", record type " + std::to_string(r->type));
            TWrkRec w(Store(), r->type);
            Fill(w, *r, c.trade, c.descriptionIn);
            w.DoPostImportMassage(false);
            ExpectValues(w, *r, c.trade.out);
            // ExpectValues compares numbers only, so the description needs its own check.
            EXPECT_EQ(w.TFldValue(r->description).AsString(), c.descriptionOut);
        }
    // Nothing is added to the security table.
    EXPECT_EQ(Stored(19, "SLF_Symbol", "SLF_Symbol"), (std::vector<std::string>{"ACME", "BND"}));
}

TEST_P(SignsDb, OtherRecordTypesAndFieldsNoRuleChangesAreLeftAsTheyWere) {
    TWrkRec recon(Store(), arcf::kRecType);
    recon.Append();
    // These values would tempt the transaction rules: a negative quantity, a negative amount and a
    // rate of 0. On a record of this type they must all survive.
    recon.SetFld(arcf::Symbol, Variant("ACME"), false);
    recon.SetFld(arcf::ReconQty, Variant(-100.0), false);
    recon.SetFld(arcf::ReconValue, Money(-500), false);
    recon.SetFld(arcf::PFXRate, Variant(0.0), false);
    // Refers to the record held in the store itself, so both snapshots read the stored data and
    // not the cursor's view of it.
    const TDatRec& rec = *Store().RecList(arcf::kRecType).ItemAs<TDatRec>(0);
    auto snapshot = [&rec] {
        std::vector<std::string> out;
        // Field ids start at 1, so the loop runs up to and including Count. Each entry joins value
        // and error code, since a rewrite with the same value could still change the code.
        for (int id = 1; id <= rec.FldList.Count(); ++id)
            out.push_back(rec.Datum(id).ItemValue.AsString() + "/" + std::to_string(rec.Datum(id).DataErrorCode));
        return out;
    };
    const std::vector<std::string> before = snapshot();
    recon.DoPostImportMassage(true);
    EXPECT_EQ(snapshot(), before);

    // A value the importer could not store (code 2) keeps telling so when no rule changes the field.
    TWrkRec trades(Store(), 12);
    trades.Append();
    // A dividend with only a net amount: its sign is corrected and the local amount derived, while
    // the fields listed below have nothing to gain from any rule.
    trades.SetFld(ptrf::TAC, Variant("DV+"), false);
    trades.SetFld(ptrf::Amount, Money(-50), false);
    const int failed[] = {ptrf::Commission, ptrf::TradeFees, ptrf::TaxWithheld, ptrf::Quantity};
    // The code is set directly on the field, leaving its value alone, to imitate a failed import.
    for (const int id : failed) trades.TFld(id).DataErrorCode = 2;
    trades.DoPostImportMassage(true);
    EXPECT_EQ(trades.TFldValue(ptrf::Amount).AsCurrency(), Currency(50));
    // No rate was given, so it counts as 1 and the local amount equals the net amount of 50.
    EXPECT_EQ(trades.TFldValue(ptrf::LocalAmt).AsCurrency(), Currency(50));
    // Commission keeps its code although the option was on, because a dividend is not a trade
    // whose gap could become commission.
    for (const int id : failed) EXPECT_EQ(trades.TFld(id).DataErrorCode, 2) << "field " << id;
}

// GoogleTest runs TEST_P bodies only for an instantiated suite, so the tests above depend on this
// line.
QV_BOTH_BACKENDS(SignsDb);

// Without a facade the record still gets its signs and amounts; nothing is looked up.
class SignsWithoutFacade : public ::testing::Test {
protected:
    // GoogleTest builds the fixture before SetUp and destroys it after TearDown, so `store` is
    // constructed before this call and destroyed after FreeGlobalBL.
    void SetUp() override { CreateGlobalBL(); }
    void TearDown() override { FreeGlobalBL(); }
    TDatOps store{nullptr};
};

TEST_F(SignsWithoutFacade, ARecordGetsItsRulesAndAnEmptyCursorOfAnotherTypeIsNoError) {
    TWrkRec w(store, 12);
    // The cursor has no record yet. The exception must leave it usable, because the same cursor is
    // filled next.
    EXPECT_THROW(w.DoPostImportMassage(false), Exception);  // a transaction cursor needs a current record
    // The factor of 0 cannot come from a security here, so it becomes 1 and the amounts follow:
    // 100 * 10 * 1 = 1000, paid out.
    const Case c{"", "BUY", "ACME", false, {100, 10, 0, 1, 0, 0, 0, 0}, {100, 10, 1, 1, 0, -1000, -1000, 0}};
    Fill(w, kTransaction, c, "_");
    w.DoPostImportMassage(false);
    ExpectValues(w, kTransaction, c.out);
    // The "_" placeholder is cleared even though no security can replace it.
    EXPECT_EQ(w.TFldValue(ptrf::Description).AsString(), "");

    TWrkRec recon(store, arcf::kRecType);
    // No rule applies to this type, so unlike the transaction cursor above it needs no current
    // record.
    EXPECT_NO_THROW(recon.DoPostImportMassage(true));
}

}  // namespace
}  // namespace qv::datops_signs_test
