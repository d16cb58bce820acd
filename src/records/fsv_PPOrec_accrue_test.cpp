// The position record's accrued income and field edits on both engines: real security, price-history
// and transaction rows under the valuation-object double, the fixture's clock at noon of Monday 20 May
// 2024.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "finops/FsvOpsWhere.h"
#include "records/fsv_PPOrec.h"
#include "records/testsupport/RecordsTestDb.h"
#include "schema/fsv_PPOfields.h"
#include "schema/fsv_SLFfields.h"

namespace qv::ppo_accrue_test {
namespace {

// The other days are counted back from this one, so Friday and Thursday are past dates against the
// fixture's clock and Monday is the current day.
const TDateTime kMon = test::kFinOpsToday;
const TDateTime kFri = kMon - 3, kThu = kMon - 4;
// These are bit numbers for GetCtrlBit. The kBit constants below are masks for the stored column,
// so kAccruing and kBitAccruing name the same bit 22 and must change together.
constexpr int kAccruing = 22, kInValue = 23;
constexpr int kBitCashLike = 1 << 3, kBitManualAccrued = 1 << 6, kBitAccruing = 1 << 22, kBitCommitment = 1 << 24,
              kBitRecon = 1 << 25, kBitBalance = 1 << 26;
// 6 a year paid 15 January and 15 July: 3 a coupon over the 182 days of the half year, 123 of them
// up to Friday.
const double kBondPerUnit = 3.0 * 123 / 182;

// One position row. Without overrides it is 10 BOND at 10 on Friday in account A1, worth 100
// before accruals. The cases use designated initialisers, which must follow the order of these
// members.
struct Row {
    const char* symbol = "BOND";
    const char* acct = "A1";
    TDateTime date = kFri;
    int type = 20;
    double qty = 10;
    double price = 10;
    const char* source = "Y";
    double xrate = 1;
    // Takes a sum of the kBit masks, not bit numbers.
    int bits = 0;
    Currency local{};
    Currency accrued{};
    Currency cost{};
};

// Records what the edit dispatch asks of the valuation pass instead of pricing.
class ValuationProbe : public TPPOrec {
public:
    using TPPOrec::TPPOrec;
    // Holds the download type by value, because ComputeValues receives it by reference and the
    // caller may change its variable afterwards.
    struct Call {
        TDnloadType dnload;
        bool fromRecon;
    };
    // Overrides the real pricing, so a test that opens the record as this class sees which
    // valuations were requested while the row's amounts stay out of the picture.
    void ComputeValues(bool, bool, TDnloadType& DnloadType, bool PriceFromARCrecs) override {
        calls.push_back({DnloadType, PriceFromARCrecs});
    }
    std::vector<Call> calls;
};

// Each test runs against the same three accounts and the securities inserted here, and adds its
// own positions. The tests rely on what sets these rows apart, so changing a column here can
// change the meaning of a case far below.
class PPOaccrueDb : public test::EngineRecordsDb {
protected:
    void SetUp() override {
        EngineRecordsDb::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so it has to
        // be checked here before anything is inserted.
        if (IsSkipped() || HasFatalFailure()) return;
        // A1 accrues dividends, A2 refuses value accruals and A3 has dividend accrual switched
        // off. The other settings are equal, so a different result comes from the flag.
        Insert(3, {{"ADT_ClientAccountNumber", "A1"}, {"ADT_BaseCurrency", "$"}, {"ADT_DoAccrueDiv", true}});
        Insert(3, {{"ADT_ClientAccountNumber", "A2"}, {"ADT_BaseCurrency", "$"}, {"ADT_NoValueAccruals", true}});
        Insert(3, {{"ADT_ClientAccountNumber", "A3"}, {"ADT_BaseCurrency", "$"}, {"ADT_DoAccrueDiv", false}});
        // The terms common to the bonds leave out the maturity date, which lets BONDNM reuse them
        // and differ from BOND in that one column.
        const std::vector<test::ColValue> bond = {{"SLF_ExDivDates", "01/15x2"}, {"SLF_PaymentRate", 6.0},
                                                  {"SLF_DistribGeneration", 2},
                                                  {"SLF_IssueDate", Variant::FromDate(EncodeDate(2020, 1, 15))}};
        // Takes the list by value and appends the common terms and a maturity date, so each
        // security is built from its own copy.
        const auto matures = [&](std::vector<test::ColValue> cols) {
            cols.insert(cols.end(), bond.begin(), bond.end());
            cols.push_back({"SLF_MaturityDate", Variant::FromDate(EncodeDate(2030, 1, 15))});
            return cols;
        };
        Security("RATE", {{"SLF_AccrualMethod", 14}, {"SLF_MaturityPrice", 100.0}});
        Security("RATEHI", {{"SLF_AccrualMethod", 14}, {"SLF_MaturityPrice", 100.0}});
        Security("BOND", matures({{"SLF_AccrualMethod", 1}}));
        Security("BONDNM", [&] {
            std::vector<test::ColValue> cols = bond;
            cols.push_back({"SLF_AccrualMethod", 1});
            return cols;
        }());
        // Carries full bond terms on purpose: a zero accrual for it shows that method 6 did not
        // fall back on the bond rule.
        Security("DIV6", matures({{"SLF_AccrualMethod", 6}}));
        Security("DIVB", matures({{"SLF_AccrualMethod", 7}}));
        Security("NONE", {{"SLF_AccrualMethod", 0}});
        Security("MMF", {{"SLF_AccrualMethod", 11}, {"SLF_Special", 1}});
        // No accrual method is set at all, unlike NONE with its explicit 0. The first keeps a
        // stored accrual, the second clears it.
        Security("PLAIN", {});
        Security("COSTB", matures({{"SLF_AccrualMethod", 1}, {"SLF_ValueMethod", 3}}));
        // Volume is the accrue rate in percent: 5 is well below a quarter of 10 x 100, 25000 is not.
        Insert(23, {{"SPH_Symbol", "RATE"}, {"SPH_Date", Variant::FromDate(kFri)}, {"SPH_Close", 10.0},
                    {"SPH_Volume", 5.0}});
        // Differs from RATE only in the volume, so a different outcome can come only from the
        // limit on the rate.
        Insert(23, {{"SPH_Symbol", "RATEHI"}, {"SPH_Date", Variant::FromDate(kFri)}, {"SPH_Close", 10.0},
                    {"SPH_Volume", 25000.0}});
    }
    void Security(const char* symbol, std::vector<test::ColValue> more) {
        // A price factor of 1 keeps the expected values at quantity times price.
        more.insert(more.begin(), {{"SLF_Symbol", symbol}, {"SLF_Currency", "$"}, {"SLF_PriceFactor", 1.0}});
        Insert(19, more);
    }
    // The prior price is set equal to the price, and each row is a long one on the cash side, so
    // the cases differ only in what Row can express.
    void Position(const Row& r) {
        Insert(14, {{"PPO_ClientAccountNumber", r.acct}, {"PPO_Date", Variant::FromDate(r.date)},
                    {"PPO_Symbol", r.symbol}, {"PPO_RType", r.type}, {"PPO_Position", r.qty},
                    {"PPO_MktPrice", r.price}, {"PPO_PriceSource", r.source}, {"PPO_StalePriceDays", 0},
                    {"PPO_PriorPrice", r.price}, {"PPO_XRate", r.xrate}, {"PPO_ProgCtrlBits", r.bits},
                    {"PPO_PriceFactor", 1.0}, {"PPO_LocalAccrued", r.local}, {"PPO_Accrued", r.accrued},
                    {"PPO_Cost", r.cost}, {"PPO_CashMargin", "C"}, {"PPO_ShortLong", "L"}});
    }
    template <class T = TPPOrec>
    std::unique_ptr<T> Open() {
        // The condition matches each row that has an account number, which is each row Position
        // inserts. A test that needs a single date builds its own condition.
        TFsvWhere where(14);
        where.Add(ppof::ClientAccountNumber, "<>", "");
        return TADOrec::Create<T>(&Ops(), std::uint8_t{14}, &where.List(), std::string("*"));
    }
    static Currency Money(TADOrec& r, int fld) { return r.TFldValue(fld).AsCurrency(); }
    // Counts log lines that contain the text, so two occurrences in one line count once.
    int LoggedCount(const std::string& part) const {
        return static_cast<int>(
            std::count_if(log.begin(), log.end(), [&](const std::string& l) { return l.find(part) != l.npos; }));
    }
};

// Each case stores one row, computes its accrual, writes it and reads it back through a second
// record. Both the local and the base amount are checked, together with the accruing bit.
TEST_P(PPOaccrueDb, AccruedIncomeByTheSecuritysMethod) {
    // Seven stands for an earlier accrual. It comes back as 7 where the row must be left alone, as
    // 14 in base at a rate of 2, and as 0 where it must be cleared.
    const Currency seven(7);
    // 10 units at 3 x 123 / 182 give about 20.2747 in local currency, while the base amount is
    // expected in whole cents as 20.27.
    const Currency bond = Currency::FromDouble(kBondPerUnit * 10);
    struct Case {
        const char* what;
        Row row;
        Currency local, accrued;
        bool accruing;
    } cases[] = {
        {"a rate from the price history", {.symbol = "RATE", .xrate = 2}, Currency::FromDouble(0.5), Currency(1),
         false},
        {"a rate not below a quarter of the maturity value is ignored",
         {.symbol = "RATEHI", .local = seven, .accrued = seven}, seven, seven, false},
        {"an accruing rate row keeps its amount",
         {.symbol = "RATE", .xrate = 2, .bits = kBitAccruing, .local = seven}, seven, Currency(14), true},
        {"a bond", {}, bond, Currency::FromDouble(20.27), false},
        {"a bond without maturity date accrues nothing", {.symbol = "BONDNM"}, {}, {}, false},
        {"dividends replace an earlier accrual and no bond rule",
         {.symbol = "DIV6", .bits = kBitAccruing, .local = seven}, {}, {}, false},
        {"without dividend accrual an accrual balance stays",
         {.symbol = "DIV6", .acct = "A3", .xrate = 2, .bits = kBitBalance | kBitAccruing, .local = seven}, seven,
         Currency(14), true},
        {"without dividend accrual the accrual is cleared",
         {.symbol = "DIV6", .acct = "A3", .bits = kBitAccruing, .local = seven}, {}, {}, false},
        {"a bond's interest is not replaced by dividends", {.symbol = "DIVB"}, bond, Currency::FromDouble(20.27),
         false},
        {"no accrual method clears", {.symbol = "NONE", .local = seven, .accrued = seven}, {}, {}, false},
        {"no accrual method keeps a commitment",
         {.symbol = "NONE", .bits = kBitCommitment, .local = seven, .accrued = seven}, seven, seven, false},
        {"accrued entered by hand", {.bits = kBitManualAccrued, .local = seven, .accrued = seven}, seven, seven,
         false},
        {"accrued from the reconciliation", {.bits = kBitRecon, .local = seven, .accrued = seven}, seven, seven,
         false},
        {"an account without value accruals", {.acct = "A2", .local = seven, .accrued = seven}, seven, seven, false},
        {"a security without a method", {.symbol = "PLAIN", .local = seven, .accrued = seven}, seven, seven, false},
        {"an assigned amount", {.type = 13, .local = seven, .accrued = seven}, seven, seven, false},
        // Nothing has accrued: a second valuation must not add to the first one's amount.
        {"a cash equivalent's accrual is replaced",
         {.symbol = "MMF", .price = 1, .bits = kBitCashLike | kBitAccruing, .local = seven}, {}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the previous case's row, since Open would otherwise return both.
        db.Execute("DELETE FROM Portfolio_Positions");
        Position(c.row);
        auto rec = Open();
        rec->ComputeAccrued();
        // The computation has to post its own edit; a record left in edit state would fail here.
        EXPECT_EQ(rec->State(), dsBrowse);
        rec->UpdateBatch();
        // A fresh record shows what reached the database, not what the first one still holds in
        // memory.
        auto row = Open();
        EXPECT_EQ(Money(*row, ppof::LocalAccrued), c.local);
        EXPECT_EQ(Money(*row, ppof::Accrued), c.accrued);
        EXPECT_EQ(row->GetCtrlBit(kAccruing), c.accruing);
    }
}

// The expected 15 is 10 x 0.5 = 5 in cash plus 10 x 0.1 = 1 share worth 10. A result of 22 would
// mean that the earlier 7 had been added to instead of replaced.
TEST_P(PPOaccrueDb, DeclaredUnpaidDividendsReplaceAnEarlierAccrual) {
    // 10 shares held before Thursday's ex-date, paid next week: 0.5 in cash and 0.1 shares at 10 each.
    const TDateTime kWed = kThu - 1;
    Security("DIVH", {{"SLF_AccrualMethod", 6}, {"SLF_DistribGeneration", 5}});
    Insert(13, {{"PVL_ClientAccountNumber", "A1"}, {"PVL_Date", Variant::FromDate(kWed)}, {"PVL_Perturbed", false}});
    // The holding on the day before the ex-date is what entitles the account to the dividend, so
    // this row is needed beside Friday's.
    Position({.symbol = "DIVH", .date = kWed});
    // Each distribution fills one of the two amounts and leaves the other at 0, so cash and shares
    // are tested as separate rows. Both are payable after the fixture's today, hence still unpaid.
    for (const auto& [code, cash, shares] : {std::tuple{"DV+", 0.5, 0.0}, std::tuple{"SP+", 0.0, 0.1}})
        Insert(24, {{"SDH_Symbol", "DIVH"}, {"SDH_Date", Variant::FromDate(kMon + 5)},
                    {"SDH_ExDate", Variant::FromDate(kThu)}, {"SDH_DividendCode", code},
                    {"SDH_AmountPerShare", cash}, {"SDH_QuantityPerShare", shares}});
    Position({.symbol = "DIVH", .local = Currency(7)});
    // Open would also load Wednesday's row, and the checks below read the current record.
    TFsvWhere where(14);
    where.AddDate(ppof::Date, "=", kFri);
    auto rec = TADOrec::Create<TPPOrec>(&Ops(), std::uint8_t{14}, &where.List(), std::string("*"));
    rec->ComputeAccrued();
    EXPECT_EQ(Money(*rec, ppof::LocalAccrued), Currency(15));
    EXPECT_EQ(Money(*rec, ppof::Accrued), Currency(15));
    EXPECT_TRUE(rec->GetCtrlBit(kAccruing));
}

// With a cost of 900 for 10 units the price becomes 90 and the value stays 900. The accrual of
// 20.27 is still stored, but the value is not 920.27 and the in-value bit is off.
TEST_P(PPOaccrueDb, ARowPricedAtCostIsValuedAtCostWithoutItsAccrual) {
    Position({.symbol = "COSTB", .source = "", .cost = Currency(900)});
    auto rec = Open();
    // A named variable is needed because ComputeValues takes the download type by reference.
    TDnloadType dl = TDnloadType::DontDnload;
    rec->ComputeValues(true, true, dl, false);
    rec->UpdateBatch();
    auto row = Open();
    EXPECT_EQ(row->TFldValue(ppof::PriceSource).AsString(), "cost");
    EXPECT_DOUBLE_EQ(row->TFldValue(ppof::MktPrice).AsDouble(), 90);
    EXPECT_EQ(Money(*row, ppof::Accrued), Currency::FromDouble(20.27));
    EXPECT_EQ(Money(*row, ppof::Value), Currency(900));
    EXPECT_EQ(Money(*row, ppof::LocValue), Currency(900));
    EXPECT_FALSE(row->GetCtrlBit(kInValue));
    EXPECT_FALSE(Logged("failed"));
}

// The probe replaces the pricing, so this test checks how many valuations an edit asks for and
// with which arguments. Price and value edited together ask for two, a changed symbol for none.
TEST_P(PPOaccrueDb, AnEditedValuationFieldRevaluesTheRow) {
    using DL = TDnloadType;
    struct Case {
        ByteSet fields;
        TDateTime date;
        std::vector<DL> dnloads;
    } cases[] = {
        {{ppof::MktPrice}, kFri, {DL::DnloadIfNeeded}},
        {{ppof::PriorPrice}, kFri, {DL::DontDnload}},  // the user's prior price is not downloaded over
        {{ppof::Poolfactor}, kFri, {DL::DnloadIfNeeded}},
        {{ppof::MktPrice, ppof::Value}, kMon, {DL::DnloadIfNeeded, DL::DnloadIfNeeded}},
        {{ppof::Symbol}, kFri, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.date) + " " + std::to_string(c.dnloads.size()));
        db.Execute("DELETE FROM Portfolio_Positions");
        Position({.date = c.date});
        auto rec = Open<ValuationProbe>();
        rec->CalcRecFields(c.fields, true);
        // Stops the test on a wrong count, because the loop below indexes calls by the expected
        // length.
        ASSERT_EQ(rec->calls.size(), c.dnloads.size());
        for (std::size_t i = 0; i < c.dnloads.size(); ++i) {
            EXPECT_EQ(rec->calls[i].dnload, c.dnloads[i]);
            // The custodian's prices are asked for past dates only.
            EXPECT_EQ(rec->calls[i].fromRecon, c.date < kMon);
        }
    }
}

// Two rows and two edited fields of one kind must give two computations, not four. The second half
// repeats this with the accrued fields and checks the stored amounts.
TEST_P(PPOaccrueDb, EditedOptionAndAccruedFieldsAreRecomputedOnceForBoth) {
    Position({.symbol = "PLAIN"});
    Position({.symbol = "RATE", .price = 10});
    auto rec = Open();
    rec->CalcRecFields(ByteSet{ppof::OptionExpDate, ppof::ContractPrice}, true);
    EXPECT_EQ(LoggedCount("CalcRecFields options=opt_NotOption"), 2);  // one per row

    // Starts the second half from the stored rows again, placed on a fresh record.
    rec = Open();
    rec->CalcRecFields(ByteSet{ppof::LocalAccrued, ppof::Accrued}, true);
    auto rows = Open();
    for (rows->FsFirst(); !rows->Eof(); rows->Next()) {
        const bool rate = rows->TFldValue(ppof::Symbol).AsString() == "RATE";
        SCOPED_TRACE(rows->TFldValue(ppof::Symbol).AsString());
        // The rate row takes its accrual and its value includes it; the other has none to take.
        EXPECT_EQ(Money(*rows, ppof::Accrued), rate ? Currency::FromDouble(0.5) : Currency());
        EXPECT_EQ(Money(*rows, ppof::Value), rate ? Currency::FromDouble(100.5) : Currency(100));
        // The bit is on for the row without an accrual too: it tells that the accrual is included,
        // even when that is zero.
        EXPECT_TRUE(rows->GetCtrlBit(kInValue));
    }
}

// NEWSEC has a position and a transaction but no security row, so the edit has to create one and
// take its description from the transaction.
TEST_P(PPOaccrueDb, AnEditedPriceFactorBecomesTheSecuritysWithADescription) {
    Insert(12, {{"PTR_ClientAccountNumber", "A1"}, {"PTR_Date", Variant::FromDate(kThu)}, {"PTR_Symbol", "NEWSEC"},
                {"PTR_TAC", "BUY"}, {"PTR_Description", "New Security Inc"}});
    Position({.symbol = "NEWSEC"});
    auto rec = Open();
    rec->FsEdit();
    // The factor is posted before the dispatch runs. The row's value then becomes 10 x 10 x 0.5 =
    // 50.
    rec->SeTFld(ppof::PriceFactor, Variant(0.5));
    rec->FsPost();
    rec->CalcRecFields(ByteSet{ppof::PriceFactor}, false);
    // The fixture inserts ten securities, so eleven means that exactly one was added.
    EXPECT_EQ(Stored(19, "SLF_PriceFactor", "SLF_Symbol").size(), 11u);
    auto sec = Ops().GetSLFrec("NEWSEC", "*");
    ASSERT_TRUE(sec && sec->IsOnRecord());
    EXPECT_DOUBLE_EQ(sec->TFldValue(slff::PriceFactor).AsDouble(), 0.5);
    EXPECT_EQ(sec->TFldValue(slff::Description).AsString(), "New Security Inc");
    // The row is revalued with its new factor.
    EXPECT_EQ(Stored(14, "PPO_Value", "PPO_Sequence"), std::vector<std::string>{"50"});
}

// A TEST_P body runs only once its suite is instantiated, which is done here for the two engines.
QV_BOTH_BACKENDS(PPOaccrueDb);

}  // namespace
}  // namespace qv::ppo_accrue_test
