// The position record class as far as it goes without position pricing, on both engines. Security
// and account columns come from the valuation-object double's scripted values.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "finops/FsvOpsWhere.h"
#include "finops/testsupport/FakeEngine.h"
#include "records/fsv_PPOrec.h"
#include "records/fsv_PTRrec.h"
#include "records/testsupport/RecordsTestDb.h"
#include "service/JobDispatcher.h"

namespace qv::ppo_test {
namespace {

// Portfolio_Positions
constexpr int kSymbol = 4, kSortType = 5, kRType = 6, kAcctID = 7, kCashMargin = 8, kShortLong = 9, kStrategy = 10,
              kOptionExpDate = 11, kContractPrice = 12, kPosition = 13, kMktPrice = 14, kPriceFactor = 15,
              kLocalAccrued = 16, kLocValue = 17, kAccrued = 19, kValue = 20, kLocCost = 21, kCost = 22,
              kCumAdditions = 23, kUnSettledQty = 25, kPriceSource = 27, kBits = 32;

const TDateTime kToday = test::kFinOpsToday;  // 20 May 2024
// The expiry scripted for both option securities. Rows for LONGOPTN are expected to carry it,
// whereas rows for ACME+ are expected to show 19 September 2024.
const TDateTime kExpiry = EncodeDate(2025, 9, 19);

// Fixture for the position tests. Securities and accounts live in the scripted engine, while
// positions, transactions and notes are inserted as database rows, so a test sets up the two sides
// separately.
class PPOrecDb : public test::EngineRecordsDb {
protected:
    void SetUp() override {
        EngineRecordsDb::SetUp();
        // A skip or fatal failure in the base SetUp does not end this one by itself, and engine_
        // may not be usable after it.
        if (IsSkipped() || HasFatalFailure()) return;
        // Scripts the symbol column first and then the given columns, so a security has just the
        // values a test relies on.
        const auto security = [this](const char* symbol, std::initializer_list<test::ColValue> values) {
            engine_->Script.SetSLFValue(symbol, "SLF_Symbol", Variant(symbol));
            for (const test::ColValue& v : values) engine_->Script.SetSLFValue(symbol, v.name, v.value);
        };
        // The payment rate of 1.5 is what turns a holding of 10 into the expected income of 15
        // further down, and the margin factor of 0.5 is read back unchanged.
        security("ACME", {{"SLF_Currency", "USD"}, {"SLF_MarginFactor", 0.5}, {"SLF_DistribGeneration", 2},
                         {"SLF_PaymentRate", 1.5}});
        // A security whose currency is its own symbol; the new-row test expects it to become that
        // currency's cash row, type 15.
        security("EUR", {{"SLF_Currency", "EUR"}});
        security("(CASH)", {{"SLF_Currency", "(CASH)"}});
        // Special 1 makes the security cash-like, seen as bit value 8 in the tests.
        security("MMF", {{"SLF_Currency", "USD"}, {"SLF_Special", 1}});
        // Value method 1 is expected to show up as bit value 4, valued at zero.
        security("ZRO", {{"SLF_Currency", "USD"}, {"SLF_ValueMethod", 1}});
        // Its currency differs from the accounts' USD, which gives the foreign bit 32; special 5
        // adds 512.
        security("BEUQ", {{"SLF_Currency", "GBP"}, {"SLF_PriceFactor", 0.01}, {"SLF_Special", 5}});
        // Option type 1 appears in the control bits as 1 << 16, and the in-the-money pricing flag
        // as 1 << 20.
        security("ACME+", {{"SLF_Currency", "USD"}, {"SLF_Optiontype", 1},
                          {"SLF_OptionExpireDate", Variant::FromDate(kExpiry)}, {"SLF_OptionContractPrice", 150.0},
                          {"SLF_UseITMpricing", true}});
        // The symbol ends in neither "+" nor "-", so the option type has to come from the
        // security's own column.
        security("LONGOPTN", {{"SLF_Currency", "USD"}, {"SLF_Optiontype", 2},
                              {"SLF_OptionExpireDate", Variant::FromDate(kExpiry)}, {"SLF_OptionContractPrice", 80.0}});
        engine_->Script.SetADTValue("A-1", "ADT_BaseCurrency", "USD");
        engine_->Script.SetADTValue("A-2", "ADT_BaseCurrency", "USD");
        // A-2 differs from A-1 in this flag alone, which lets the valuation test compare the same
        // holding with and without accruals in its value.
        engine_->Script.SetADTValue("A-2", "ADT_NoValueAccruals", true);
    }
    // The defaults describe a plain holding of 10 ACME in A-1 today, so a case names just what it
    // changes. Designated initializers must follow declaration order, so moving a member here
    // breaks the cases that set it out of turn.
    struct Row {
        const char* acct = "A-1";
        const char* symbol = "ACME";
        int type = 20;
        double qty = 10;
        double price = 0;
        double xrate = 1;
        int bits = 0;
        const char* source = "";
        Currency localAccrued{};
        Currency cost{};
        Currency accrued{};
        Currency value{};
        Currency additions{};
        TDateTime date = kToday;
        const char* acctId = "";
        // The tag of a side not yet decided; carrying forward turns it into "C", and the one below
        // into "L".
        const char* cashMargin = "~";
        const char* shortLong = "~";
        const char* strategy = "";
        TDateTime expiry = 0;  // Null
        double contract = 0;
    };
    // Inserts one position row. The given cost fills both Cost and LocCost, and the unsettled
    // quantity is fixed at 2 so that the carry-forward test can tell a reset from a value that was
    // zero all along.
    void Position(const Row& r) {
        std::vector<test::ColValue> cols = {
            {"PPO_ClientAccountNumber", r.acct}, {"PPO_Date", Variant::FromDate(r.date)}, {"PPO_Symbol", r.symbol},
            {"PPO_RType", r.type}, {"PPO_Position", r.qty}, {"PPO_MktPrice", r.price}, {"PPO_PriceFactor", 1.0},
            {"PPO_XRate", r.xrate}, {"PPO_ProgCtrlBits", r.bits}, {"PPO_PriceSource", r.source},
            {"PPO_LocalAccrued", r.localAccrued}, {"PPO_Cost", r.cost}, {"PPO_LocCost", r.cost},
            {"PPO_Accrued", r.accrued}, {"PPO_Value", r.value}, {"PPO_CumAdditions", r.additions},
            {"PPO_UnSettledQty", 2.0}, {"PPO_AcctID", r.acctId}, {"PPO_CashMargin", r.cashMargin},
            {"PPO_ShortLong", r.shortLong}, {"PPO_Strategy", r.strategy}, {"PPO_ContractPrice", r.contract}};
        // Leaving the column out stores Null, which the record reads back as date 0.
        if (r.expiry > 0) cols.push_back({"PPO_OptionExpDate", Variant::FromDate(r.expiry)});
        Insert(14, cols);
    }
    // Opens a fresh record set on the account's positions, narrowed to one date if a date is
    // given. Tests call it again after writing, so that they check what was stored and not what
    // the first object still holds.
    std::unique_ptr<TPPOrec> Open(const char* acct = "A-1", TDateTime date = 0) {
        TFsvWhere where(14);
        where.Add(2, "=", acct);
        if (date > 0) where.AddDate(3, "=", date);
        return TADOrec::Create<TPPOrec>(&Ops(), std::uint8_t{14}, &where.List(), std::string("*"));
    }
    // The engine's calculation object, through which tests change the smallest position size.
    TPFXcalcs& Engine() { return test::FakeEngineScope::Of(Ops()); }
};

// Appends a row for each symbol and requested type, then reads it back. The security may override
// the request: EUR asked for as type 20 is stored as type 15.
TEST_P(PPOrecDb, ANewRowTakesItsDefaultsAndWhatTheSecurityDecides) {
    const Variant none = Variant::Null();
    struct Case {
        const char* symbol;
        int postype;
        int type;
        const char* sortCashShort;  // sort type, cash/margin, short/long
        int bits;
        double factor;
        const char* storedSymbol;
        TDateTime expiry;
        double contract;
    };
    // The bits add up by cause. EUR is cash-like and foreign, 8 | 32, while BEUQ is foreign with
    // special 5, 32 | 512. The lower-case "acme+" must be stored in upper case.
    const Case cases[] = {
        {"ACME", 20, 20, "~~~", 0, 1, "ACME", 0, 0},
        {"CASH$", 10, 10, "~CL", 0, 1, "CASH$", 0, 0},                // no security row
        {"EUR", 15, 15, "*CL", 8 | 32, 1, "EUR", 0, 0},                // the currency's cash, foreign
        {"EUR", 20, 15, "~C~", 8 | 32, 1, "EUR", 0, 0},                // becomes the currency's cash row
        {"(CASH)", 10, 10, "~CL", 8, 1, "(CASH)", 0, 0},               // the account's cash is never a currency's
        {"MMF", 20, 20, "~~~", 8, 1, "MMF", 0, 0},                     // cash-like security
        {"ZRO", 20, 20, "~~~", 4, 1, "ZRO", 0, 0},                     // valued at zero
        {"BEUQ", 20, 20, "~~~", 32 | 512, 0.01, "BEUQ", 0, 0},         // foreign variable debt with a factor
        {"acme+", 20, 20, "~~~", (1 << 16) | (1 << 20), 1, "ACME+", EncodeDate(2024, 9, 19), 150},
        {"LONGOPTN", 20, 20, "~~~", 2 << 16, 1, "LONGOPTN", kExpiry, 80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.symbol) + " as " + std::to_string(c.postype));
        // Each case starts from an empty table, so the reopened record set can hold just the row
        // under test.
        db.Execute("DELETE FROM Portfolio_Positions");
        auto rec = Open();
        rec->FsAppend();
        // Called between the append and the post: the defaults go into a row that is still being
        // edited.
        rec->InitializeNotNullFlds("A-1", kToday, c.symbol, static_cast<std::uint8_t>(c.postype));
        rec->FsPost();
        rec->UpdateBatch();
        auto row = Open();
        ASSERT_TRUE(row->IsOnRecord());
        EXPECT_EQ(row->TFldValue(kRType).AsInteger(), c.type);
        // Three one-letter columns joined into one string, so "*CL" reads as sort type "*",
        // cash/margin "C" and short/long "L".
        EXPECT_EQ(row->TFldValue(kSortType).AsString() + row->TFldValue(kCashMargin).AsString() +
                      row->TFldValue(kShortLong).AsString(),
                  c.sortCashShort);
        EXPECT_EQ(row->TFldValue(kBits).AsInteger(), c.bits);
        EXPECT_DOUBLE_EQ(row->TFldValue(kPriceFactor).AsDouble(), c.factor);
        EXPECT_EQ(row->TFldValue(kSymbol).AsString(), c.storedSymbol);
        // A row without a series must read back as 0 here, whether or not the security is
        // cash-like.
        EXPECT_EQ(row->TFldValue(kOptionExpDate).AsDate(), c.expiry);
        EXPECT_DOUBLE_EQ(row->TFldValue(kContractPrice).AsDouble(), c.contract);
    }
}

// Runs InitSLFbasedstuff on rows already stored with bits, a price source or a series, to show
// which of these survive and which are replaced by what the security says.
TEST_P(PPOrecDb, TheSecurityReworksAStoredRow) {
    // Differs from both dates an option security could supply, so the result shows whether the
    // row's own expiry was kept.
    const TDateTime kHeld = EncodeDate(2024, 12, 20);
    // The option type sits in the four bits from 16 upward, so type 1 is 1 << 16 and bit 20 lies
    // just above that group.
    const int kPut = 1 << 16, kITM = 1 << 20;
    struct Case {
        const char* name;
        Row row;
        int bits;
        const char* source;
        TDateTime expiry;
        double contract;
    };
    // The MMF row loses 16, 256 and its option type and ends at 8. ACME at a price of exactly 1
    // loses 256, 4 and its source, but at 1.5 it keeps 256 and "prev". For ACME+ the contract
    // price of 99 stays while the option type agrees; a price of 0 is filled with 150 and the held
    // expiry is left alone.
    const Case cases[] = {
        {"special 1 is cash-like: no hand value, kept price or option",
         {.symbol = "MMF", .price = 1, .bits = 16 | 256 | kPut, .source = "prev"}, 8, "prev", 0, 0},
        {"a security at exactly 1.0 was priced as cash", {.price = 1, .bits = 256 | 4, .source = "prev"}, 0, "", 0, 0},
        {"a security at another price keeps it", {.price = 1.5, .bits = 256, .source = "prev"}, 256, "prev", 0, 0},
        {"value method 1", {.symbol = "ZRO", .price = 1.5}, 4, "", 0, 0},
        {"the same option type keeps its contract", {.symbol = "ACME+", .bits = kPut, .expiry = kHeld, .contract = 99},
         kPut | kITM, "", kHeld, 99},
        {"the same type without a strike takes the security's",
         {.symbol = "ACME+", .bits = kPut, .expiry = kHeld, .contract = 0}, kPut | kITM, "", kHeld, 150},
        {"another option type takes the security's series",
         {.symbol = "ACME+", .bits = 2 << 16, .expiry = kHeld, .contract = 99}, kPut | kITM, "",
         EncodeDate(2024, 9, 19), 150},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db.Execute("DELETE FROM Portfolio_Positions");
        Position(c.row);
        auto rec = Open();
        rec->InitSLFbasedstuff();
        // The test posts the row itself before writing the batch; the reopened row then shows the
        // result.
        rec->FsPost();
        rec->UpdateBatch();
        auto row = Open();
        EXPECT_EQ(row->TFldValue(kBits).AsInteger(), c.bits);
        EXPECT_EQ(row->TFldValue(kPriceSource).AsString(), c.source);
        EXPECT_EQ(row->TFldValue(kOptionExpDate).AsDate(), c.expiry);
        EXPECT_DOUBLE_EQ(row->TFldValue(kContractPrice).AsDouble(), c.contract);
    }
}

// Stores a base row for the day before and a row of its own for today, carries the base into it
// and checks today's row as stored.
TEST_P(PPOrecDb, ARowCarriedForwardAddsTheBaseAndItsAccruedBalance) {
    const TDateTime kBase = kToday - 1, kSeries = EncodeDate(2024, 9, 19);
    const Currency M40(40), M80(80);
    // The expected amounts are doubles and are turned into Currency at the comparison, so four
    // decimals count: 0.0049 must come back exactly.
    struct Case {
        const char* name;
        Row base;
        Row own;
        int type, bits;
        double qty;
        double cost, localAccrued, accrued, value, localValue;
        const char* keys;  // cash/margin, short/long, sub-account
        TDateTime expiry = 0;
        double contract = 0;
    };
    // Quantities default to 10 on both sides, hence the 20 in many cases. Accruals follow the bit:
    // 40 and 80 are copied under bit 24, 10 becomes 20 at a rate of 2 under bit 26, and 5 becomes
    // 7.5 at 1.5 under bit 22. Under bit 22 a balance of 0.0001 is not carried at all, whereas bit
    // 26 still writes 0.0049 but loses its bit.
    const Case cases[] = {
        {"a security adds its cost though it came to nil",
         {.qty = 10, .cost = Currency(1000), .additions = Currency(1000), .acctId = "X1", .strategy = "ST"},
         {.qty = -10, .additions = Currency(50)}, 20, 0, 0, 1000, 0, 0, 0, 0, "CLX1"},
        {"cash that came to nil leaves its cost",
         {.symbol = "CASH$", .type = 10, .qty = 500, .cost = Currency(500), .cashMargin = "C", .shortLong = "L"},
         {.symbol = "CASH$", .type = 10, .qty = -500}, 10, 8, 0, 0, 0, 0, 0, 0, "CL"},
        {"cash that holds something adds it",
         {.symbol = "CASH$", .type = 10, .qty = 500, .cost = Currency(500), .cashMargin = "C", .shortLong = "L"},
         {.symbol = "CASH$", .type = 10, .qty = 0}, 10, 8, 500, 500, 0, 0, 0, 0, "CL"},
        {"an assigned amount carries its value",
         {.symbol = "DPF_ASSIGNED", .type = 13, .qty = 0, .value = Currency(300)},
         {.symbol = "DPF_ASSIGNED", .type = 13, .qty = 0, .xrate = 2}, 13, 8, 0, 0, 0, 0, 300, 150, "CL"},
        {"a commitment balance", {.bits = 1 << 24, .localAccrued = M40, .accrued = M80}, {.xrate = 2}, 20, 1 << 24, 20,
         0, 40, 80, 0, 0, "CL"},
        {"a commitment that came to nothing", {.bits = 1 << 24, .accrued = Currency::FromDouble(0.0001)}, {}, 20, 0, 20,
         0, 0, 0.0001, 0, 0, "CL"},
        {"an accrual balance at the row's rate", {.bits = 1 << 26, .localAccrued = Currency(10)}, {.xrate = 2}, 20,
         1 << 26, 20, 0, 10, 20, 0, 0, "CL"},
        {"an accrual balance below half a cent", {.bits = 1 << 26, .localAccrued = Currency::FromDouble(0.0049)}, {},
         20, 0, 20, 0, 0.0049, 0.0049, 0, 0, "CL"},
        {"accruing income", {.bits = 1 << 22, .localAccrued = Currency(5)}, {.xrate = 1.5}, 20, 1 << 22, 20, 0, 5, 7.5,
         0, 0, "CL"},
        {"accruing without income", {.bits = 1 << 22, .localAccrued = Currency::FromDouble(0.0001)}, {}, 20, 1 << 22,
         20, 0, 0, 0, 0, 0, "CL"},
        {"zero value, foreign and in-the-money bits", {.bits = 4 | 32 | (1 << 20)}, {}, 20, 4 | 32 | (1 << 20), 20, 0,
         0, 0, 0, 0, "CL"},
        {"a rate of its own asks the security", {.symbol = "BEUQ"}, {.symbol = "BEUQ", .xrate = 1.3}, 20, 32, 20, 0, 0,
         0, 0, 0, "CL"},
        {"an option takes the base's series", {.symbol = "ACME+", .bits = 1 << 16, .expiry = kSeries, .contract = 150},
         {.symbol = "ACME+", .expiry = kToday, .contract = 99}, 20, 1 << 16, 20, 0, 0, 0, 0, 0, "CL", kSeries, 150},
        {"no option drops the contract", {.expiry = kSeries, .contract = 150}, {.expiry = kSeries, .contract = 150}, 20,
         0, 20, 0, 0, 0, 0, 0, "CL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db.Execute("DELETE FROM Portfolio_Positions");
        // Copied because the cases are const and the base needs yesterday's date.
        Row base = c.base;
        base.date = kBase;
        Position(base);
        Position(c.own);
        // Both rows belong to the same account, so the date is what separates the base from the
        // row being filled.
        auto prior = Open("A-1", kBase);
        auto rec = Open("A-1", kToday);
        rec->InitFromBasePos(*prior, true);
        EXPECT_NE(rec->State(), dsBrowse) << "the caller posts";
        rec->FsPost();
        rec->UpdateBatch();
        auto row = Open("A-1", kToday);
        EXPECT_EQ(row->TFldValue(kRType).AsInteger(), c.type);
        EXPECT_EQ(row->TFldValue(kBits).AsInteger(), c.bits);
        EXPECT_DOUBLE_EQ(row->TFldValue(kPosition).AsDouble(), c.qty);
        // Types up to 13 must be given a price of 1. The others show 0, the price their own row
        // was inserted with, since the base's price is not carried.
        EXPECT_DOUBLE_EQ(row->TFldValue(kMktPrice).AsDouble(), c.type <= 13 ? 1.0 : 0.0);
        EXPECT_EQ(row->TFldValue(kCost).AsCurrency(), Currency::FromDouble(c.cost));
        EXPECT_EQ(row->TFldValue(kLocCost).AsCurrency(), Currency::FromDouble(c.cost));
        EXPECT_EQ(row->TFldValue(kLocalAccrued).AsCurrency(), Currency::FromDouble(c.localAccrued));
        EXPECT_EQ(row->TFldValue(kAccrued).AsCurrency(), Currency::FromDouble(c.accrued));
        EXPECT_EQ(row->TFldValue(kValue).AsCurrency(), Currency::FromDouble(c.value));
        EXPECT_EQ(row->TFldValue(kLocValue).AsCurrency(), Currency::FromDouble(c.localValue));
        EXPECT_EQ(row->TFldValue(kCashMargin).AsString() + row->TFldValue(kShortLong).AsString() +
                      row->TFldValue(kAcctID).AsString(),
                  c.keys);
        EXPECT_EQ(row->TFldValue(kOptionExpDate).AsDate(), c.expiry);
        EXPECT_DOUBLE_EQ(row->TFldValue(kContractPrice).AsDouble(), c.contract);
        // Additions are summed for every case: 1000 from the base and 50 of the row's own give
        // 1050.
        EXPECT_EQ(row->TFldValue(kCumAdditions).AsCurrency(), c.base.additions + c.own.additions);
        // Both rows were inserted with 2, so 0 proves a reset; a sum would show 4.
        EXPECT_DOUBLE_EQ(row->TFldValue(kUnSettledQty).AsDouble(), 0.0);
        EXPECT_EQ(row->TFldValue(kSymbol).AsString(), c.base.symbol);
        EXPECT_EQ(row->TFldValue(kStrategy).AsString(), c.base.strategy);
    }
}

// Sets one position row against one transaction per case and checks the answer of MatchingTrnRec
// for the keys, the option series and the side.
TEST_P(PPOrecDb, ATransactionMatchesTheRowOfItsKeysSeriesAndSide) {
    const TDateTime kSeries = EncodeDate(2024, 9, 19);
    // Separate bits, so a case can combine them; they are taken apart again into the five bool
    // arguments of the call.
    enum : int { kAcctIdOn = 1, kCashMarginOn = 2, kStrategyOn = 4, kShortOn = 8, kTrnShort = 16 };
    // Defaults to a purchase of 5 ACME today with blank keys. As with Row, the order of the
    // members is the order the initializers must use.
    struct Trn {
        const char* symbol = "ACME";
        const char* tac = "BUY";
        double qty = 5;
        const char* acctId = "";
        const char* cashMargin = "";
        const char* strategy = "";
        TDateTime auxDate = 0;
        double auxBase = 0;
        int lot = 0;
        TDateTime date = kToday;
    };
    const auto add = [this](const Trn& t) {
        std::vector<test::ColValue> cols = {
            {"PTR_ClientAccountNumber", "A-1"}, {"PTR_Date", Variant::FromDate(t.date)}, {"PTR_Symbol", t.symbol},
            {"PTR_TAC", t.tac}, {"PTR_Quantity", t.qty}, {"PTR_AcctID", t.acctId}, {"PTR_CashMargin", t.cashMargin},
            {"PTR_Strategy", t.strategy}, {"PTR_AuxBase", Currency::FromDouble(t.auxBase)}, {"PTR_Lot", t.lot},
            {"PTR_Perturbed", false}};
        // Without a date the column stays Null, as for a closing trade that has to find its series
        // through its lot.
        if (t.auxDate > 0) cols.push_back({"PTR_AuxDate", Variant::FromDate(t.auxDate)});
        Insert(12, cols);
    };
    // The trade that opened lot 7 ten days earlier with the series the closing cases must find: 19
    // September 2024 at 150.
    const Trn opening{.symbol = "ACME+", .qty = 10, .auxDate = kSeries, .auxBase = 150, .lot = 7, .date = kToday - 10};
    // The row of that same series. The case that must fail uses the same expiry with a contract
    // price of 160.
    const Row held{.symbol = "ACME+", .expiry = kSeries, .contract = 150};
    struct Case {
        const char* name;
        Row position;
        Trn trn;
        int flags;
        bool match;
        bool withOpening = false;
        bool secondRow = false;
    };
    // The default position is 10, so a "DLV" of -5 moves shares out of a row that is not short and
    // passes in spite of its "S" tag. The same quantity as "SLL" has no such exception and needs
    // "L". A trade without quantity passes on a lone "S" row and fails once a second row exists.
    const Case cases[] = {
        {"a transaction in * takes any symbol", {}, {.symbol = "*"}, 0, true},
        {"another symbol", {}, {.symbol = "BEUQ"}, 0, false},
        {"another sub-account", {.acctId = "X1"}, {.acctId = "X2"}, kAcctIdOn, false},
        {"sub-accounts not kept", {.acctId = "X1"}, {.acctId = "X2"}, 0, true},
        {"a cash/margin not set yet", {.cashMargin = "~"}, {.cashMargin = "M"}, kCashMarginOn, true},
        {"another cash/margin", {.cashMargin = "C"}, {.cashMargin = "M"}, kCashMarginOn, false},
        {"a transaction without cash/margin", {.cashMargin = "C"}, {.cashMargin = ""}, kCashMarginOn, true},
        {"another strategy", {.strategy = "S1"}, {.strategy = "S2"}, kStrategyOn, false},
        {"an opening trade takes a row without a series", {.symbol = "ACME+"},
         {.symbol = "ACME+", .auxDate = kSeries, .auxBase = 150}, 0, true},
        {"an opening trade of the row's series", held, {.symbol = "ACME+", .auxDate = kSeries, .auxBase = 150}, 0,
         true},
        {"an opening trade of another expiry", held, {.symbol = "ACME+", .auxDate = kSeries + 7, .auxBase = 150}, 0,
         false},
        {"an opening trade of another strike", held, {.symbol = "ACME+", .auxDate = kSeries, .auxBase = 160}, 0,
         false},
        {"a close finds its series through its lot", held, {.symbol = "ACME+", .tac = "SLL", .qty = -5, .lot = 7}, 0,
         true, true},
        {"a close of another series", {.symbol = "ACME+", .expiry = kSeries, .contract = 160},
         {.symbol = "ACME+", .tac = "SLL", .qty = -5, .lot = 7}, 0, false, true},
        {"a delivery against a long position, whatever its tag", {.shortLong = "S"}, {.tac = "DLV", .qty = -5},
         kShortOn, true},
        {"a sale wants the long row", {.shortLong = "S"}, {.tac = "SLL", .qty = -5}, kShortOn, false},
        {"a short trade wants the short row", {.qty = -10, .shortLong = "S"}, {.tac = "SLS", .qty = -5},
         kShortOn | kTrnShort, true},
        {"a short trade on the long row", {.shortLong = "L"}, {.tac = "SLS", .qty = -5}, kShortOn | kTrnShort, false},
        {"no quantity on the only row", {.shortLong = "S"}, {.tac = "DV+", .qty = 0}, kShortOn, true},
        {"no quantity among several rows", {.shortLong = "S"}, {.tac = "DV+", .qty = 0}, kShortOn, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db.Execute("DELETE FROM Portfolio_Positions");
        // Transactions are cleared too, or an opening trade left by an earlier case could answer
        // for the lot.
        db.Execute("DELETE FROM Portfolio_Transactions");
        Position(c.position);
        // The extra row is there for its count alone: it brings the record set to two rows, which
        // switches the side test on for a trade without quantity.
        if (c.secondRow) Position({.symbol = "BEUQ"});
        // Inserted before the trade under test and dated earlier, so that the last transaction is
        // the one to match.
        if (c.withOpening) add(opening);
        add(c.trn);
        auto rec = Open();
        TFsvWhere where(12);
        where.Add(2, "=", "A-1");
        auto trns = TADOrec::Create<TPTRrec>(&Ops(), std::uint8_t{12}, &where.List(), std::string("*"));
        // Moves to the trade under test; in cases with an opening trade the first row would be
        // that one.
        trns->FsLast();
        EXPECT_EQ(rec->MatchingTrnRec(trns.get(), c.flags & kAcctIdOn, c.flags & kCashMarginOn, c.flags & kStrategyOn,
                                      c.flags & kShortOn, c.flags & kTrnShort),
                  c.match);
    }
    auto rec = Open();
    // The last case left positions in the table, so the record is on a row and the false comes
    // from the null transaction.
    EXPECT_FALSE(rec->MatchingTrnRec(nullptr, false, false, false, false, false));
}

// Stores a set of rows, prunes them and compares the symbols that remain, together with the answer
// whether anything was deleted.
TEST_P(PPOrecDb, DeleteZeroedRecordsKeepsOneBaseCashRowAndAccruedBalances) {
    // Remembered because the cases change the engine's value; a case with 0 puts this one back.
    const double kDefaultMin = Engine().MinPositionSize;
    // Exactly the smallest accrued balance that keeps a nil row; 0.0049 in the cases is just under
    // it.
    const Currency halfCent = Currency::FromDouble(0.005);
    struct Case {
        const char* name;
        std::vector<Row> rows;
        double minPositionSize;  // 0: the engine's own
        std::vector<std::string> kept;
        bool deleted;
    };
    // With two nil base-cash rows the first one met goes and CASH2$ stays. Accruals of 0.005 and
    // -0.005 save their rows, while MMF goes in spite of its 10 because neither accrual bit is
    // set. Quantities equal to the limit stay: 0.00001 under an engine minimum of 1e-9, and -0.01
    // under one of 0.01.
    const Case cases[] = {
        {"one base-cash row stays when all are nil",
         {{.symbol = "CASH$", .type = 10, .qty = 0}, {.symbol = "CASH2$", .type = 10, .qty = 0}, {.qty = 0}},
         0,
         {"CASH2$"},
         true},
        {"a held base-cash row outlives a nil one",
         {{.symbol = "CASH$", .type = 10, .qty = 0}, {.symbol = "CASH2$", .type = 10, .qty = 100}, {.qty = 10}},
         0,
         {"CASH2$", "ACME"},
         true},
        {"nothing to delete", {{.symbol = "CASH$", .type = 10, .qty = 0}, {.qty = 10}}, 0, {"CASH$", "ACME"}, false},
        {"accrued income keeps a nil row under bit 22 or 26",
         {{.qty = 0, .bits = 1 << 22, .accrued = halfCent},
          {.symbol = "BEUQ", .qty = 0, .bits = 1 << 26, .accrued = -halfCent},
          {.symbol = "ZRO", .qty = 0, .bits = 1 << 26, .accrued = Currency::FromDouble(0.0049)},
          {.symbol = "MMF", .qty = 0, .accrued = Currency(10)}},
         0,
         {"ACME", "BEUQ"},
         true},
        {"below 0.00001 is nil whatever the engine allows",
         {{.qty = 0.000005}, {.symbol = "BEUQ", .qty = 0.00001}, {.symbol = "ZRO", .qty = -0.00002}},
         1e-9,
         {"BEUQ", "ZRO"},
         true},
        {"the engine's smallest quantity", {{.qty = 0.005}, {.symbol = "BEUQ", .qty = -0.01}}, 0.01, {"BEUQ"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db.Execute("DELETE FROM Portfolio_Positions");
        for (const Row& r : c.rows) Position(r);
        // Must be set before the call, since DeleteZeroedRecords reads the limit once at its
        // start.
        Engine().MinPositionSize = c.minPositionSize > 0 ? c.minPositionSize : kDefaultMin;
        auto rec = Open();
        EXPECT_EQ(rec->DeleteZeroedRecords(), c.deleted);
        rec->UpdateBatch();
        // Listed by sequence number, so the expected symbols stand in the order in which the rows
        // were inserted.
        EXPECT_EQ(Stored(14, "PPO_Symbol", "PPO_Sequence"), c.kept);
    }
}

// Recalculates a stored row and checks price, local value, value and accrued, as well as the bit
// that tells whether the value includes the accrued amount.
TEST_P(PPOrecDb, RecalcPPOFldvaluesValuesSecuritiesCashAndCost) {
    struct Case {
        const char* name;
        Row row;
        double price;
        double localValue, value, accrued;
        bool accruedInValue;
    };
    const Currency three(3);
    // In A-1, 10 at 12.5 plus 3 accrued is 128 locally and 256 at a rate of 2. A-2 leaves the 3
    // out, for 125 and 250, yet still reports 6 accrued. A row priced at cost takes 900 for both
    // values, whatever its price. The cash-like MMF gives 100 + 2 = 102 and, at 1.5, 153.
    const Case cases[] = {
        {"a security with its accrued", {.price = 12.5, .xrate = 2, .localAccrued = three}, 12.5, 128, 256, 6, true},
        {"no value accruals", {.acct = "A-2", .price = 12.5, .xrate = 2, .localAccrued = three}, 12.5, 125, 250, 6,
         false},
        {"priced at cost", {.price = 12.5, .source = "Cost", .cost = Currency(900)}, 12.5, 900, 900, 0, false},
        {"base cash", {.symbol = "CASH$", .type = 10, .qty = 500.25}, 1, 500.25, 500.25, 0, true},
        {"a cash-like security", {.symbol = "MMF", .qty = 100, .xrate = 1.5, .bits = 8, .localAccrued = Currency(2)},
         1, 102, 153, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db.Execute("DELETE FROM Portfolio_Positions");
        Position(c.row);
        auto rec = Open(c.row.acct);
        rec->RecalcPPOFldvalues();
        // The method must leave no edit open, unlike InitFromBasePos, whose caller posts.
        EXPECT_EQ(rec->State(), dsBrowse);
        rec->UpdateBatch();
        auto row = Open(c.row.acct);
        EXPECT_DOUBLE_EQ(row->TFldValue(kMktPrice).AsDouble(), c.price);
        EXPECT_EQ(row->TFldValue(kLocValue).AsCurrency(), Currency::FromDouble(c.localValue));
        EXPECT_EQ(row->TFldValue(kValue).AsCurrency(), Currency::FromDouble(c.value));
        EXPECT_EQ(row->TFldValue(kAccrued).AsCurrency(), Currency::FromDouble(c.accrued));
        // Bit 23 is set where the accrued amount may enter the value, even if it is 0 as for base
        // cash, and clear for A-2 and for a row priced at cost.
        EXPECT_EQ(row->GetCtrlBit(23), c.accruedInValue);
    }
}

TEST_P(PPOrecDb, AnswersAboutTheRowItsSecurityAndItsIncome) {
    // Two different rates, so the result shows which one is used: 1000 at 0.05 gives the expected
    // 50, whereas 0.02 would give 20.
    Insert(20, {{"SLC_Symbol", "CASH$"}, {"SLC_LastDivRate", 0.02}, {"SLC_DivIntRate", 0.05}});
    struct Case {
        const char* name;
        Row row;
        bool missingPrice, cash;
        TOptionsType option;
        double margin;
        double income;
    };
    // A price counts as missing when a holding above the smallest size has neither a price nor a
    // reason to lack one: valued at zero, a kept price and a price source are such reasons. Income
    // is 10 times the rate of 1.5 for ACME of type 20, and 0 for type 21 with the same security.
    const Case cases[] = {
        {"a held security without a price", {}, true, false, opt_NotOption, 0.5, 15},
        {"below the smallest quantity", {.qty = 0.000001}, false, false, opt_NotOption, 0.5, 0},
        {"valued at zero", {.bits = 4}, false, false, opt_NotOption, 0.5, 15},
        {"a kept price", {.bits = 256}, false, false, opt_NotOption, 0.5, 15},
        {"a price source", {.source = "prev"}, false, false, opt_NotOption, 0.5, 15},
        {"priced", {.price = 12}, false, false, opt_NotOption, 0.5, 15},
        {"an option by its symbol, no computed data", {.symbol = "ACME+"}, true, false, opt_PutOption, 0, 0},
        {"an option type in the bits", {.symbol = "XYZ", .bits = 2 << 16}, true, false, opt_CallOption, 0, 0},
        {"a cash-like row is no option", {.symbol = "XYZ", .price = 1, .bits = (2 << 16) | 8}, false, true,
         opt_NotOption, 0, 0},
        {"a cash-like security by its price", {.symbol = "MMF", .price = 1}, false, true, opt_NotOption, 0, 0},
        {"base cash earns on its value", {.symbol = "CASH$", .type = 10, .qty = 1000, .price = 1}, false, true,
         opt_NotOption, 0, 0},
        {"no income for other types", {.type = 21}, true, false, opt_NotOption, 0.5, 0},
        {"a nil position needs no price", {.qty = 0}, false, false, opt_NotOption, 0.5, 0},
        {"an intraday price", {.price = 12, .bits = 1 << 13}, false, false, opt_NotOption, 0.5, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db.Execute("DELETE FROM Portfolio_Positions");
        Position(c.row);
        auto rec = Open();
        if (c.row.type == 10) {
            rec->FsEdit();
            // Base cash earns on its value and not on its quantity, so the value has to be on the
            // row before the income is asked for.
            rec->SeTFld(kValue, Variant(Currency(1000)));
            rec->FsPost();
        }
        EXPECT_EQ(rec->IsMissingPrice(), c.missingPrice);
        EXPECT_EQ(rec->IsCashSecurity(false), c.cash);
        EXPECT_EQ(rec->GetOptionType(), c.option);
        EXPECT_DOUBLE_EQ(rec->GetMarginFactor(), c.margin);
        // For base cash the case's own income figure is not used; 50 is expected instead.
        EXPECT_EQ(rec->CalcPPOIncome(), c.row.type == 10 ? Currency(50) : Currency::FromDouble(c.income));
        EXPECT_EQ(rec->IsIntraDayPrice(), (c.row.bits & (1 << 13)) != 0);
        EXPECT_EQ(rec->CostCalcs, nullptr);
    }
    // The smallest quantity held is the engine's.
    db.Execute("DELETE FROM Portfolio_Positions");
    Position({.qty = 0.5});
    auto rec = Open();
    EXPECT_TRUE(rec->IsMissingPrice());
    // The same open record now answers differently: 0.5 was a holding under the default minimum
    // and is below the new one of 1. The limit is therefore read at the call and not kept from
    // when the record was opened.
    Engine().MinPositionSize = 1;
    EXPECT_FALSE(rec->IsMissingPrice());
}

// The argument true asks whether the security is the account's sweep, false just whether it is
// cash-like. Notes are added while one record stays open, so the answer has to follow the table.
TEST_P(PPOrecDb, ASweepNoteDecidesWhetherACashLikeSecurityIsTheSweep) {
    Position({.symbol = "MMF", .price = 1});
    auto rec = Open();
    EXPECT_TRUE(rec->IsCashSecurity(true));  // no sweep note: cash-like is enough
    Insert(8, {{"ANT_ClientAccountNumber", "A-1"}, {"ANT_CreateDate", Variant::FromDate(kToday - 10)},
               {"ANT_NoteType", 8}, {"ANT_Symbol", "OTHER"}});
    // A note that names another symbol rules MMF out as the sweep, although the row is as
    // cash-like as before.
    EXPECT_FALSE(rec->IsCashSecurity(true));
    EXPECT_TRUE(rec->IsCashSecurity(false));
    // Five days newer than the note for OTHER, so the later note has to win. Its lower-case symbol
    // must still match MMF.
    Insert(8, {{"ANT_ClientAccountNumber", "A-1"}, {"ANT_CreateDate", Variant::FromDate(kToday - 5)},
               {"ANT_NoteType", 8}, {"ANT_Symbol", "mmf"}});
    EXPECT_TRUE(rec->IsCashSecurity(true));
}

// Covers the two ways CalcRecFields refreshes rows: through the symbol, which also renews the
// control bits, and through the two option columns alone.
TEST_P(PPOrecDb, CalcRecFieldsRefreshesSymbolAndOptionColumns) {
    // Stored in lower case on purpose, so that the refresh has something to change.
    Position({.symbol = "zro"});
    Position({.symbol = "ACME+"});
    auto rec = Open();
    rec->CalcRecFields(ByteSet{kSymbol}, true);
    // The test does not post or write a batch, so these values show that the call stored its
    // changes itself.
    EXPECT_EQ(Stored(14, "PPO_Symbol", "PPO_Sequence"), (std::vector<std::string>{"ZRO", "ACME+"}));
    EXPECT_EQ(Stored(14, "PPO_ProgCtrlBits", "PPO_Sequence"),
              (std::vector<std::string>{"4", std::to_string((1 << 16) | (1 << 20))}));
    // One reset for each of the two rows.
    EXPECT_EQ(engine_->Script.Count("ResetRelevantSLFrec"), 2);

    // The option columns come from the security once for both fields; no option clears them.
    rec = Open();
    rec->CalcRecFields(ByteSet{kOptionExpDate, kContractPrice}, true);
    auto rows = Open();
    for (rows->FsFirst(); !rows->Eof(); rows->Next()) {
        const bool option = rows->TFldValue(kSymbol).AsString() == "ACME+";
        SCOPED_TRACE(rows->TFldValue(kSymbol).AsString());
        // The ZRO row must have both columns empty, read as 0, while the ACME+ row is given its
        // date and the price of 150.
        EXPECT_EQ(rows->TFldValue(kOptionExpDate).AsDate(), option ? EncodeDate(2024, 9, 19) : 0);
        EXPECT_DOUBLE_EQ(rows->TFldValue(kContractPrice).AsDouble(), option ? 150 : 0);
    }
    EXPECT_TRUE(Logged("CalcRecFields options=opt_NotOption"));
}

// Parameterised tests do not run until they are instantiated; this line does so for both engines.
QV_BOTH_BACKENDS(PPOrecDb);

}  // namespace
}  // namespace qv::ppo_test
