// Accretion of bond discounts, amortization of premiums and fee amounts of transaction rows, on both
// engines. Security rows come from the database through the valuation object's cache; the fee list
// is the calculations' double.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "finops/CalcsIntf.h"
#include "finops/testsupport/FakeCalcs.h"
#include "foundation/QVTacCodes.h"
#include "foundation/QVUtils_dates.h"
#include "platform/rtl/DateTime.h"
#include "schema/fs_TabDefs.h"
#include "schema/fsv_PTRfields.h"
#include "records/fsv_PTRrec.h"
#include "records/fsv_RecClasses.h"
#include "records/testsupport/RecordsTestDb.h"

namespace qv::acr_test {
namespace {

// Record type numbers that pick the table: the fixtures pass them to Insert and RecTypeTableName,
// and GetPTRrecWithSeqNum takes kPTR.
constexpr int kPTR = 12, kSLF = 19;

// The purchase day; the bonds mature 1,000 days later.
const TDateTime kQ = EncodeDate(2023, 3, 1);
// Adding whole numbers to a TDateTime moves it by days, so Day(0) is the purchase and Day(1000)
// the maturity that AddBond writes.
TDateTime Day(int n) { return kQ + n; }

Currency M(double v) { return Currency::FromDouble(v); }

// The defaults describe a linear bond that redeems at 100, so a case names only the fields it
// varies. The description is input too: the explicit yield cases put their rate there, after "#&".
struct Bond {
    const char* symbol = "BNDL";
    bool linear = true;
    double payRate = 0;
    const char* descrip = "Northgate 4% 2025";
    bool matures = true;
};

// One transaction row. Sales carry a negative quantity, and the day is an offset that Add turns
// into a date. Lookups go by seq, so it must be unique among the rows present at one time.
struct Trn {
    std::int64_t seq = 0;
    const char* tac = "BUY";
    int day = 0;  // after kQ
    double qty = 0;
    double price = 0;
    double amount = 0;
    int lot = 0;
    double xrate = 1;
    double auxBase = 0;
    const char* descrip = "";
    const char* symbol = "BNDL";
    const char* acct = "A-1";
};

// Fixture that writes bonds and transactions straight into the test database, so the method under
// test has to find the lot's history by its own queries.
class PTRaccreteDb : public test::RecordsDb {
protected:
    void AddBond(const Bond& b) {
        std::vector<test::ColValue> cols = {{"SLF_Symbol", b.symbol},      {"SLF_MaturityPrice", 100.0},
                                            {"SLF_PriceFactor", 1.0},      {"SLF_LinearAccretion", b.linear},
                                            {"SLF_PaymentRate", b.payRate}, {"SLF_Description", b.descrip}};
        // A bond that does not mature leaves the column out of the insert altogether instead of
        // writing a zero date.
        if (b.matures) cols.push_back({"SLF_MaturityDate", Variant::FromDate(Day(1000))});
        Insert(kSLF, cols);
    }
    void Add(const Trn& t) {
        // The amount goes into both the base and the local column and stays 0 unless a case sets
        // it. The cost of a buy therefore has to come from quantity, price and factor: 100 x 95 x
        // 1.0 = 9,500.
        Insert(kPTR, {{"PTR_Sequence", Variant(static_cast<long long>(t.seq))},
                      {"PTR_ClientAccountNumber", t.acct},
                      {"PTR_Date", Variant::FromDate(Day(t.day))},
                      {"PTR_Symbol", t.symbol},
                      {"PTR_TAC", t.tac},
                      {"PTR_Lot", t.lot},
                      {"PTR_Quantity", t.qty},
                      {"PTR_TradePrc", t.price},
                      {"PTR_PriceFactor", 1.0},
                      {"PTR_XRate", t.xrate},
                      {"PTR_Amount", M(t.amount)},
                      {"PTR_LocalAmt", M(t.amount)},
                      {"PTR_AuxBase", M(t.auxBase)},
                      {"PTR_Description", t.descrip},
                      {"PTR_Perturbed", false}});
    }
    // Fetches the row anew on each call, which lets a test compare a record it holds with what is
    // stored. The check is an EXPECT because gtest's ASSERT macros need a function that returns
    // void.
    std::unique_ptr<TPTRrec> Row(std::int64_t seq) {
        auto rec = RecAs<TPTRrec>(Ops().GetPTRrecWithSeqNum(kPTR, seq, "*"));
        EXPECT_TRUE(rec && rec->IsOnRecord()) << seq;
        return rec;
    }
};

// Builds the tag with FormatUserDate, so the expected text follows the user date format instead of
// fixing one.
std::string From(int day) { return "<accretion from " + FormatUserDate(Day(day)) + ">"; }
std::string AmortFrom(int day) { return "<amortization from " + FormatUserDate(Day(day)) + ">"; }

// Each case stores a bond, the earlier rows of the lot and the row to value as sequence 9, then
// checks both results of the call: the returned amount and the description it rewrites in place.
TEST_P(PTRaccreteDb, AccretionUpToTheRowFromTheLotsHistory) {
    const Trn buy95{.seq = 1, .qty = 100, .price = 95};
    struct Case {
        const char* name;
        Bond bond;
        std::vector<Trn> earlier;
        Trn row;  // seq 9
        // Signed: positive when a discount accretes, negative when a premium is amortized.
        double amount;
        std::string suffix;
    };
    // Received lots take their cost from the auxiliary base and the description: 9,700 with p=200
    // gives 9,500, and 9,500 with A=100 gives 9,600. In the base currency case the 100.00 of the
    // plain discount is multiplied by the exchange rate 2.
    const Case cases[] = {
        // 9,500 to 10,000 over 1,000 days: 0.50 a day
        {"discount", {}, {buy95}, {.seq = 9, .tac = "ACR", .day = 200}, 100.00, From(0)},
        {"premium", {}, {{.seq = 1, .qty = 100, .price = 105}}, {.seq = 9, .tac = "ACR", .day = 200}, -100.00,
         AmortFrom(0)},
        // starts at the first accretion with the cost raised by it: 400 over 800 days
        {"second accretion", {}, {buy95, {.seq = 2, .tac = "ACR", .day = 200, .amount = 100}},
         {.seq = 9, .tac = "ACR", .day = 400}, 100.00, From(200)},
        // 60 units left at cost 5,700: 300 over 1,000 days
        {"partly sold", {}, {buy95, {.seq = 2, .tac = "SLL", .day = 100, .qty = -40, .price = 97}},
         {.seq = 9, .tac = "ACR", .day = 200}, 60.00, From(0)},
        {"other lot", {}, {{.seq = 1, .qty = 100, .price = 95, .lot = 1}, {.seq = 2, .qty = 50, .price = 90, .lot = 2}},
         {.seq = 9, .tac = "ACR", .day = 200, .lot = 1}, 100.00, From(0)},
        {"base currency", {}, {buy95}, {.seq = 9, .tac = "ACR", .day = 200, .xrate = 2}, 200.00, From(0)},
        // 60 of 100 units accrete 500 to maturity (300), the 40 sold there close at 10,000 - 9,500 + 300
        {"sold at maturity", {}, {buy95, {.seq = 2, .tac = "SLL", .day = 1000, .qty = -40, .price = 100}},
         {.seq = 9, .tac = "ACR", .day = 1000}, 380.00, From(0)},
        // received at its cost less what was paid on it
        {"received, paid", {}, {{.seq = 1, .tac = "RCV", .qty = 100, .auxBase = 9700, .descrip = "xfer p=200"}},
         {.seq = 9, .tac = "ACR", .day = 200}, 100.00, From(0)},
        // with accretion already earned: cost 9,600, 400 over 1,000 days
        {"received, accreted", {}, {{.seq = 1, .tac = "RCV", .qty = 100, .auxBase = 9500, .descrip = "Xfer A=100"}},
         {.seq = 9, .tac = "ACR", .day = 200}, 80.00, From(0)},
        // (9,500 x 4.5% / 365 - 4 / 100 / 365.25 x 10,000) x 200 days = 15.2185
        {"explicit yield", {.linear = false, .payRate = 4, .descrip = "Northgate 4% #&4.5"}, {buy95},
         {.seq = 9, .tac = "PIN", .day = 200}, 15.22, From(0)},
        // (10,500 x 4.5% / 365 - 1.0951) x 200 = 39.876, a premium: amortized
        {"explicit yield, premium", {.linear = false, .payRate = 4, .descrip = "Northgate 4% #&4.5"},
         {{.seq = 1, .qty = 100, .price = 105}}, {.seq = 9, .tac = "AMT", .day = 200}, -39.88, AmortFrom(0)},
        // ((10,000 / 9,500) ^ (200 / 1,000) - 1) x 9,500 = 97.959
        {"compounded", {.linear = false, .payRate = 4}, {buy95}, {.seq = 9, .tac = "ACR", .day = 200}, 97.96, From(0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases reuse the same sequence numbers and the symbol BNDL, so rows left from the
        // previous case would mix into this lot's history.
        db.Execute("DELETE FROM " + std::string(RecTypeTableName(kPTR)));
        db.Execute("DELETE FROM " + std::string(RecTypeTableName(kSLF)));
        AddBond(c.bond);
        for (const Trn& t : c.earlier) Add(t);
        Add(c.row);
        // Bonds differ between cases under one symbol; a valuation object kept from the case
        // before could still answer with that case's bond.
        auto ops = NewOps();  // a fresh security cache
        auto rec = RecAs<TPTRrec>(ops->GetPTRrecWithSeqNum(kPTR, 9, "*"));
        // The lines below dereference the record. A failure here ends the whole test, not just
        // this case.
        ASSERT_TRUE(rec && rec->IsOnRecord());
        // Starts with a tag from an earlier calculation. The expected text holds only the new one,
        // so the old tag must be replaced, not added to.
        std::string descrip = "Northgate bond<accretion from 01/01/2020>";
        // This call has to come before the description check, since it is what changes descrip.
        EXPECT_EQ(rec->CalcAccretionAmount(descrip), M(c.amount));
        EXPECT_EQ(descrip, "Northgate bond" + c.suffix);
    }
}

TEST_P(PTRaccreteDb, DescriptionKeepsFiftyCharactersWithoutSplittingOne) {
    AddBond({});
    Add({.seq = 1, .qty = 100, .price = 95});
    Add({.seq = 9, .tac = "ACR", .day = 200});
    std::string descrip = std::string(44, 'B') + "\xC3\xA9";  // 45 characters, 46 bytes
    EXPECT_EQ(Row(9)->CalcAccretionAmount(descrip), M(100));
    // 45 characters plus the 5 of "<accr" make 50, which is 51 bytes. A limit counted in bytes
    // would stop one letter earlier, at "<acc".
    EXPECT_EQ(descrip, std::string(44, 'B') + "\xC3\xA9<accr");
}

// With no maturity date there is no period to spread a discount over: the stored 12.34 comes back,
// and even the old tag stays in the description.
TEST_P(PTRaccreteDb, WithoutMaturityTheRowKeepsItsAmountAndDescription) {
    AddBond({.matures = false});
    Add({.seq = 1, .qty = 100, .price = 95});
    Add({.seq = 9, .tac = "ACR", .day = 200, .amount = 12.34});
    std::string descrip = "Northgate bond<old>";
    EXPECT_EQ(Row(9)->CalcAccretionAmount(descrip), M(12.34));
    EXPECT_EQ(descrip, "Northgate bond<old>");
}

// ---- fee amounts

const TDateTime kFirst = EncodeDate(2024, 1, 2);
const TDateTime kFeeDay = EncodeDate(2024, 3, 28);

// The basis is the whole value the fee is charged on, and inRange is the slice of it that this
// percentage applies to. Objects of one tiered fee thus repeat the same basis.
TFeeObj Fee(double basis, double inRange, double pct, double fee) {
    TFeeObj o;
    o.FeeBasis = M(basis);
    o.AmountInRange = M(inRange);
    o.FeePctPerYr = pct;
    o.MgmtFee = M(fee);
    return o;
}

// Adds the calculations' double to the database fixture, so a test scripts the fee objects and
// then inspects the arguments they were requested with.
class PTRfeeDb : public PTRaccreteDb {
protected:
    void SetUp() override {
        PTRaccreteDb::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function. Without this
        // check the inserts below would run on a database that may not be ready.
        if (IsSkipped() || HasFatalFailure()) return;
        calcs_ = std::make_unique<test::FakeCalcsScope>();
        // The account's first transaction, and one of another account before it.
        AddOn(1, "DPF", kFirst, "(CASH)");
        // Dated 30 days before the F-1 row: a search that ignored the account would start the
        // period here instead of at kFirst.
        AddOn(2, "DPF", kFirst - 30, "(CASH)", "B-2");
    }
    void TearDown() override {
        // Released before the base fixture, in reverse order of SetUp. After an early return from
        // SetUp the pointer is null and the reset does nothing.
        calcs_.reset();
        PTRaccreteDb::TearDown();
    }
    // Amount 0, description "fee" and a false Perturbed are known starting values, so a test can
    // tell whether the calculation touched the row.
    void AddOn(std::int64_t seq, const char* tac, TDateTime date, const char* symbol = "", const char* acct = "F-1") {
        Insert(kPTR, {{"PTR_Sequence", Variant(static_cast<long long>(seq))},
                      {"PTR_ClientAccountNumber", acct},
                      {"PTR_Date", Variant::FromDate(date)},
                      {"PTR_Symbol", symbol},
                      {"PTR_TAC", tac},
                      {"PTR_Amount", M(0)},
                      {"PTR_LocalAmt", M(0)},
                      {"PTR_Description", "fee"},
                      {"PTR_Perturbed", false}});
    }
    test::FakeCalcsScript& Script() { return calcs_->Script; }
    std::unique_ptr<test::FakeCalcsScope> calcs_;
};

TEST_P(PTRfeeDb, FeeForThePeriodSinceThePreviousFeeRow) {
    // Two tiers of one 150,000 basis. The fees add up to 250.004, so the expected 250.00 also
    // shows the rounding to cents.
    Script().SetFeeObjects({Fee(150000, 100000, 1.0, 187.5), Fee(150000, 50000, 0.5, 62.504)});
    AddOn(9, "MFE", kFeeDay);
    auto rec = Row(9);
    rec->CalcFeeTransAmount(TacFromCode("MFE"));

    const auto calls = Script().FeeListCalls();
    ASSERT_EQ(calls.size(), 1u);
    const test::FakeFeeListCall& call = calls[0];
    EXPECT_EQ(call.Args.FsvOps, &Ops());
    // The account has no earlier fee row, so the period falls back to its first transaction.
    EXPECT_EQ(call.Args.FromDate, kFirst);
    EXPECT_EQ(call.Args.ToDate, kFeeDay);
    EXPECT_TRUE(call.Args.ExcludedSymbs.empty());
    EXPECT_TRUE(call.Args.ProfitExcludedTacs.IsEmpty());
    EXPECT_TRUE(call.Args.BaseAdjExcludedTacs.IsEmpty());
    EXPECT_EQ(call.Args.SrcMgmtFeeList, nullptr);
    EXPECT_EQ(call.Args.MiscCustomSpecs, "");
    EXPECT_FALSE(call.DisplAvgValue);
    EXPECT_TRUE(call.Cleared);
    EXPECT_EQ(call.AcctNums, "F-1");
    EXPECT_EQ(call.GenerateRecords, TGenerateRecords::No_Records);
    EXPECT_FALSE(call.UseMultipleDebitAccts);

    // 187.50 + 62.504, paid out; (1.0 x 100,000 + 0.5 x 50,000) / 150,000 = 0.8333 %
    EXPECT_EQ(rec->TFldValue(ptrf::Amount).AsCurrency(), M(-250.00));
    EXPECT_EQ(rec->TFldValue(ptrf::LocalAmt).AsCurrency(), M(-250.00));
    // The basis is shown once, as 150,000, not summed over the two objects, and the weighted rate
    // is cut to three decimals.
    EXPECT_EQ(rec->TFldValue(ptrf::Description).AsString(),
              "(Mgmt Fee, from cash)>>01/02-03/28 on $150,000.00 @0.833%");
    EXPECT_TRUE(rec->TFldValue(ptrf::Perturbed).AsBoolean());
    // Posted into the set's cache: the caller writes it.
    EXPECT_EQ(Row(9)->TFldValue(ptrf::Amount).AsCurrency(), M(0));
    // Row(9) reads the table again: it still gives 0 before this call and -250.00 after it.
    rec->UpdateBatch();
    EXPECT_EQ(Row(9)->TFldValue(ptrf::Amount).AsCurrency(), M(-250.00));
}

TEST_P(PTRfeeDb, PeriodStartsAtTheLatestEarlierRowOfTheFeeFamily) {
    const TDateTime feb15 = EncodeDate(2024, 2, 15);
    struct Case {
        const char* name;
        const char* tac;
        std::vector<std::pair<const char*, TDateTime>> earlier;
        TDateTime from;
    };
    // In the first case the older MFD, 20 days before, loses to the later MFS. In the last, the
    // MFE is nearer to the fee day than the AFS but belongs to the other family, so the period
    // still starts at the AFS.
    const Case cases[] = {
        {"earlier MFS", "MFE", {{"MFS", feb15}, {"MFD", feb15 - 20}}, feb15},
        {"advisory fee does not count", "MFE", {{"AFE", feb15}}, kFirst},
        {"same day does not count", "MFE", {{"MFS", kFeeDay}}, kFirst},
        {"advisory family", "AFE", {{"AFS", feb15}, {"MFE", feb15 + 10}}, feb15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Keeps the two rows from SetUp, because sequence 1 supplies the kFirst that two of the
        // cases fall back to.
        db.Execute("DELETE FROM " + std::string(RecTypeTableName(kPTR)) + " WHERE PTR_Sequence > 2");
        std::int64_t seq = 3;
        // The earlier rows carry a symbol while the fee row has none, so finding them cannot
        // depend on equal symbols. Numbering from 3 stays below the fee row's 9.
        for (const auto& [tac, date] : c.earlier) AddOn(seq++, tac, date, "ACME");
        AddOn(9, c.tac, kFeeDay);
        Script().SetFeeObjects({Fee(1000, 1000, 1.0, 2.5)});
        // The double's call log grows over the cases, so each one checks for a single call more
        // than before.
        const std::size_t before = Script().FeeListCalls().size();
        auto rec = Row(9);
        rec->CalcFeeTransAmount(TacFromCode(c.tac));
        const auto calls = Script().FeeListCalls();
        ASSERT_EQ(calls.size(), before + 1);
        EXPECT_EQ(calls.back().Args.FromDate, c.from);
        // rfind with position 0 matches only at the start of the text, so a result of 0 means the
        // description begins with the code's own wording.
        EXPECT_EQ(rec->TFldValue(ptrf::Description).AsString().rfind(TacDescription(TacFromCode(c.tac), false), 0), 0u);
    }
}

TEST_P(PTRfeeDb, NoFeeObjectsOrAnotherCodeLeaveTheRowAlone) {
    AddOn(9, "MFE", kFeeDay);
    AddOn(10, "EXP", kFeeDay);
    auto rec = Row(9);
    rec->CalcFeeTransAmount(TacFromCode("MFE"));
    // The list is asked for even though no objects are scripted; it is the empty answer that
    // leaves the row unchanged.
    EXPECT_EQ(Script().FeeListCalls().size(), 1u);
    EXPECT_EQ(rec->TFldValue(ptrf::Amount).AsCurrency(), M(0));
    EXPECT_EQ(rec->TFldValue(ptrf::Description).AsString(), "fee");
    EXPECT_FALSE(rec->TFldValue(ptrf::Perturbed).AsBoolean());

    Script().SetFeeObjects({Fee(1000, 1000, 1.0, 2.5)});
    Row(10)->CalcFeeTransAmount(TacFromCode("EXP"));
    // Objects are available now, yet the count stays at 1: another code returns before the fee
    // list is requested.
    EXPECT_EQ(Script().FeeListCalls().size(), 1u);
}

// With a basis of 0 the weighted average would divide by zero, so the text shows the object's own
// percentage while the fee of 10 is still charged.
TEST_P(PTRfeeDb, ZeroBaseShowsTheLastObjectsRate) {
    Script().SetFeeObjects({Fee(0, 0, 1.25, 10)});
    AddOn(9, "AFE", kFeeDay);
    auto rec = Row(9);
    rec->CalcFeeTransAmount(TacFromCode("AFE"));
    EXPECT_EQ(rec->TFldValue(ptrf::Amount).AsCurrency(), M(-10));
    const std::string text = rec->TFldValue(ptrf::Description).AsString();
    // The suffix is exactly 7 characters, and the rate appears without padding, as 1.25 and not
    // 1.250.
    EXPECT_EQ(text.substr(text.size() - 7), " @1.25%") << text;
}

// TEST_P bodies run only for fixtures that are instantiated, and the derived fixture needs its own
// line because this one does not cover it.
QV_BOTH_BACKENDS(PTRaccreteDb);
QV_BOTH_BACKENDS(PTRfeeDb);

}  // namespace
}  // namespace qv::acr_test
