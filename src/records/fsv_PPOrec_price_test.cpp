// The position record's valuation pass on both engines: real security, price-history, reconciliation
// and transaction rows, the valuation-object double over them, and the fixture's clock at noon of
// Monday 20 May 2024.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "finops/FsvOpsWhere.h"
#include "platform/rtl/Clock.h"
#include "records/fsv_PPOrec.h"
#include "records/testsupport/RecordsTestDb.h"
#include "schema/fs_TabDefs.h"
#include "schema/fsv_PPOfields.h"

namespace qv::ppo_price_test {
namespace {

// Stores securities, closes, reconciliation rows and positions, runs the valuation over a
// position, and compares the price, source, age, rate, accrued interest and value it leaves. Most
// tests go through Valued, which writes the row and reads it back; the fixed-method and
// stale-price tests read the open record instead. Open selects by symbol alone, so the looping
// tests that reuse a symbol empty the positions table before each case. All dates are offsets from
// the fixture's Monday, so the expected ages hold only while that day stays a Monday.
const TDateTime kMon = test::kFinOpsToday;
const TDateTime kFri = kMon - 3, kThu = kMon - 4, kWed = kMon - 5;
constexpr int kBitIntraday = 1 << 13, kBitForeign = 1 << 5, kBitReconAccrued = 1 << 25;

// The defaults describe a position that needs no repricing: 10 units at 10.0, dated Friday, with a
// source, no stale days and a prior price of 9. A case names only what it changes. Designated
// initialisers must follow declaration order, so a reordered field breaks the cases below.
struct Row {
    const char* symbol = "ACME";
    TDateTime date = kFri;
    int type = 20;
    double qty = 10;
    // A Variant rather than a double, so that a case can store Null, which is a different input
    // from a price of 0.
    Variant price = Variant(10.0);
    const char* source = "Y";
    int stale = 0;
    double prior = 9;
    double xrate = 1;
    int bits = 0;
    double factor = 1;
    Currency cost{};
    const char* acctId = "";
    Variant pool = Variant::Null();
};

class PPOpriceDb : public test::EngineRecordsDb {
protected:
    // ACME closes at 11 on Thursday and 12 on Friday, while a default row holds 10 and 9. The four
    // numbers differ, so an assertion can tell a kept price from a fetched one.
    void SetUp() override {
        EngineRecordsDb::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so without
        // this check the inserts would still run.
        if (IsSkipped() || HasFatalFailure()) return;
        Insert(3, {{"ADT_ClientAccountNumber", "A1"}, {"ADT_BaseCurrency", "$"}});
        Security("ACME");
        Price("ACME", kThu, 11);
        Price("ACME", kFri, 12);
    }
    // Takes the extra columns by value because it adds to them: symbol and a five-day stale limit
    // go in front, and a dollar currency at the end unless the caller named one.
    void Security(const char* symbol, std::vector<test::ColValue> more = {}) {
        more.insert(more.begin(), {{"SLF_Symbol", symbol}, {"SLF_MaxStalePriceDays", 5}});
        bool currency = false;
        // Looks for the caller's own currency first, so that the column is not listed twice in the
        // insert.
        for (const auto& c : more) currency = currency || std::string(c.name) == "SLF_Currency";
        if (!currency) more.push_back({"SLF_Currency", "$"});
        Insert(19, more);
    }
    void Price(const char* symbol, TDateTime day, double close, std::vector<test::ColValue> more = {}) {
        more.insert(more.begin(), {{"SPH_Symbol", symbol}, {"SPH_Date", Variant::FromDate(day)}, {"SPH_Close", close},
                                   {"SPH_DataSource", "Y"}});
        Insert(23, more);
    }
    void Position(const Row& r) {
        Insert(14, {{"PPO_ClientAccountNumber", "A1"}, {"PPO_Date", Variant::FromDate(r.date)},
                    {"PPO_Symbol", r.symbol}, {"PPO_RType", r.type}, {"PPO_Position", r.qty},
                    {"PPO_MktPrice", r.price}, {"PPO_PriceSource", r.source}, {"PPO_StalePriceDays", r.stale},
                    {"PPO_PriorPrice", r.prior}, {"PPO_XRate", r.xrate}, {"PPO_ProgCtrlBits", r.bits},
                    {"PPO_PriceFactor", r.factor}, {"PPO_Cost", r.cost}, {"PPO_AcctID", r.acctId},
                    {"PPO_Poolfactor", r.pool}, {"PPO_CashMargin", "C"}, {"PPO_ShortLong", "L"}});
    }
    // The value is passed separately, not computed from quantity and price, because the gap
    // between them carries meaning: 10 at 50 with a value of 520 leaves 20 of accrued interest.
    // The default day matches the default position's Friday.
    void Recon(const char* symbol, double qty, double price, double value, double xrate = 0, double accrued = 0,
               const char* acctId = "", TDateTime day = kFri) {
        Insert(5, {{"ARC_ClientAccountNumber", "A1"}, {"ARC_Symbol", symbol}, {"ARC_ReconDate", Variant::FromDate(day)},
                   {"ARC_ReconQty", qty}, {"ARC_ReconPrice", price}, {"ARC_ReconValue", value},
                   {"ARC_ReconXRate", xrate}, {"ARC_ReconAccrued", accrued}, {"ARC_AcctId", acctId},
                   {"ARC_ProgCtrlBits", 0}});
    }
    // Filters on the symbol only, so a symbol with positions on several dates returns them all and
    // the caller has to move to the one it wants.
    std::unique_ptr<TPPOrec> Open(const char* symbol) {
        TFsvWhere where(14);
        where.Add(ppof::Symbol, "=", symbol);
        return TADOrec::Create<TPPOrec>(&Ops(), std::uint8_t{14}, &where.List(), std::string("*"));
    }
    // Values the symbol's row and reads it back.
    std::unique_ptr<TPPOrec> Valued(const char* symbol, bool fromRecon = false, bool override = false) {
        auto rec = Open(symbol);
        TDnloadType dl = TDnloadType::DontDnload;
        rec->ComputeValues(override, true, dl, fromRecon);
        rec->UpdateBatch();
        // Opens a second record, so the assertions see what UpdateBatch stored and not the values
        // still held in the first one.
        return Open(symbol);
    }
    static double Num(TADOrec& r, int fld) { return r.TFldValue(fld).AsDouble(); }
    // The cast is to a reference, so it throws std::bad_cast if the installed clock is not the
    // fake one.
    FakeClock& Clock() { return dynamic_cast<FakeClock&>(TheClock()); }
};

// A stale count, a missing prior price, the intraday bit, or a zero or Null price each send the
// row to the market's 12. A zero survives only with the source "#" or "#v". The prior price is
// replaced only when it is 0, and then by Thursday's 11. For Tuesday the 21st, Friday's close
// counts as 2 days old, not the 4 calendar days between them.
TEST_P(PPOpriceDb, APriceIsKeptOnlyWhileItIsCurrent) {
    struct Case {
        const char* what;
        Row row;
        double price;
        int stale;
        double prior;
    } cases[] = {
        {"current", {}, 10, 0, 9},
        {"stale", {.stale = 2}, 12, 0, 9},
        {"no prior price", {.prior = 0}, 12, 0, 11},
        {"intraday", {.bits = kBitIntraday}, 12, 0, 9},
        {"a manual zero", {.price = Variant(0.0), .source = "#"}, 0, 0, 9},
        {"a manual zero of a valuation", {.price = Variant(0.0), .source = "#v"}, 0, 0, 9},
        {"missing", {.price = Variant(0.0), .source = ""}, 12, 0, 9},
        {"never priced", {.price = Variant::Null()}, 12, 0, 9},
        {"after today", {.date = kMon + 1}, 12, 2, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        db.Execute("DELETE FROM Portfolio_Positions");
        // Clearing the price lists along with the positions makes each case start from the stored
        // prices and its own row.
        Ops().ClearPriceLists();
        Position(c.row);
        auto row = Valued("ACME");
        EXPECT_DOUBLE_EQ(Num(*row, ppof::MktPrice), c.price);
        EXPECT_EQ(row->TFldValue(ppof::StalePriceDays).AsInteger(), c.stale);
        EXPECT_DOUBLE_EQ(Num(*row, ppof::PriorPrice), c.prior);
        // Checked for every case, though only one sets the bit: a valued row must never come out
        // marked intraday.
        EXPECT_EQ(row->TFldValue(ppof::ProgCtrlBits).AsInteger() & kBitIntraday, 0);
        // Quantity 10 and factor 1 make the value ten times the price, so 12 gives 120 and a
        // manual zero gives 0.
        EXPECT_EQ(row->TFldValue(ppof::Value).AsCurrency(), Currency::FromDouble(10 * c.price));
    }
    // A security without an accrual method accrues nothing, and the step does not fail.
    EXPECT_FALSE(Logged(" ComputeAccrued failed ACME"));
}

// The security row has the same columns as ACME's; what differs is the symbol, five letters ending
// in X, the usual form of a US fund ticker. Its only close is Thursday's, so Friday's row waits
// once, then settles for 20 at an age of one day.
TEST_P(PPOpriceDb, AMutualFundWithoutTodaysPriceIsAskedOnceMoreAfterAPause) {
    Security("ABCDX");
    Price("ABCDX", kThu, 20);
    Position({.symbol = "ABCDX", .date = kFri, .price = Variant(0.0), .source = ""});
    // The slept time is a running total, so the pause is measured as a difference. The fake clock
    // records the 2500 ms.
    const std::int64_t before = Clock().TotalSleptMs();
    auto row = Valued("ABCDX");
    EXPECT_EQ(Clock().TotalSleptMs() - before, 2500);
    EXPECT_DOUBLE_EQ(Num(*row, ppof::MktPrice), 20);
    EXPECT_EQ(row->TFldValue(ppof::StalePriceDays).AsInteger(), 1);
}

// No price is stored under ACME+, so 12 and 11 can only be ACME's Friday and Thursday closes, and
// the source comes along with them.
TEST_P(PPOpriceDb, AnOptionPricedInTheMoneyTakesItsUnderlyingsPricesAndCashIsAtOne) {
    Security("ACME+", {{"SLF_Optiontype", 2}, {"SLF_AssetSymbol", "ACME"}, {"SLF_UseITMpricing", true}});
    Position({.symbol = "ACME+", .price = Variant(0.0), .source = "", .prior = 0, .bits = (2 << 16) | (1 << 20)});
    auto option = Valued("ACME+");
    EXPECT_DOUBLE_EQ(Num(*option, ppof::MktPrice), 12);
    EXPECT_DOUBLE_EQ(Num(*option, ppof::PriorPrice), 11);
    EXPECT_EQ(option->TFldValue(ppof::PriceSource).AsString(), "Y");

    // Starts with no price and three stale days to show that both are overwritten: cash ends at
    // price 1 and age 0, bit 3 is set, and 250 units are worth 250.
    Position({.symbol = "(CASH)", .type = 10, .qty = 250, .price = Variant(0.0), .source = "", .stale = 3});
    auto cash = Valued("(CASH)");
    EXPECT_DOUBLE_EQ(Num(*cash, ppof::MktPrice), 1);
    EXPECT_EQ(cash->TFldValue(ppof::StalePriceDays).AsInteger(), 0);
    EXPECT_NE(cash->TFldValue(ppof::ProgCtrlBits).AsInteger() & (1 << 3), 0);
    EXPECT_EQ(cash->TFldValue(ppof::Value).AsCurrency(), Currency::FromDouble(250));
}

// At cost, the price is the cost divided by quantity times factor: 150 / (10 * 2) = 7.5. With
// quantity 0 there is nothing to divide by, so NILCOST keeps its 7 and its source. CARRY takes
// Wednesday's 8 and is two days old on Friday.
TEST_P(PPOpriceDb, FixedValueMethodsPriceWithoutTheMarket) {
    Security("ZRO", {{"SLF_ValueMethod", 1}});
    Security("UNIT", {{"SLF_ValueMethod", 2}});
    Security("ATCOST", {{"SLF_ValueMethod", 3}});
    Security("NILCOST", {{"SLF_ValueMethod", 3}});
    Security("CARRY", {{"SLF_ValueMethod", 4}});
    Security("ZCB", {{"SLF_ValueMethod", 5}});
    Position({.symbol = "ZRO"});
    Position({.symbol = "UNIT"});
    Position({.symbol = "ATCOST", .factor = 2, .cost = Currency::FromDouble(150)});
    Position({.symbol = "NILCOST", .qty = 0, .price = Variant(7.0)});
    Position({.symbol = "CARRY", .date = kWed, .price = Variant(8.0), .source = "Y"});
    // Dated like the earlier CARRY position; the two belong to the same previous day and should
    // move together.
    Insert(13, {{"PVL_ClientAccountNumber", "A1"}, {"PVL_Date", Variant::FromDate(kWed)}});
    Position({.symbol = "CARRY"});
    // The close is 0 and only the open holds a price, so 95.5 proves which column this method
    // falls to.
    Price("ZCB", kFri, 0, {{"SPH_Open", 95.5}});
    Position({.symbol = "ZCB"});
    struct Case {
        const char* symbol;
        double price;
        const char* source;
        int stale;
    } cases[] = {
        {"ZRO", 0, "zero", 0},      {"UNIT", 1, "unit", 0}, {"ATCOST", 7.5, "cost", 0},
        {"NILCOST", 7, "Y", 0},     {"CARRY", 8, "prev", 2}, {"ZCB", 95.5, "Y", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symbol);
        auto rec = Open(c.symbol);
        // CARRY has a Wednesday and a Friday row, and the query promises no order, so the loop
        // steps to Friday's. Valued would not do here, since it works on whichever row comes
        // first.
        for (; !rec->Eof() && rec->TFldValue(ppof::Date).AsDate() != kFri; rec->Next()) {
        }
        TDnloadType dl = TDnloadType::DontDnload;
        rec->ComputeValues(false, true, dl, false);
        EXPECT_DOUBLE_EQ(Num(*rec, ppof::MktPrice), c.price);
        EXPECT_EQ(rec->TFldValue(ppof::PriceSource).AsString(), c.source);
        EXPECT_EQ(rec->TFldValue(ppof::StalePriceDays).AsInteger(), c.stale);
    }
}

// A custodian rate of 1 or 0 does not replace the row's 0.9, but a foreign row without a custodian
// rate takes the market's 1.1. A reconciliation row for another sub-account is passed over, giving
// the market's 12, unless the position names no sub-account.
TEST_P(PPOpriceDb, TheCustodiansReconciliationPricesAndRatesTheRow) {
    Security("BOLT", {{"SLF_Currency", "EUR"}});
    Security("EUR>$");
    Price("EUR>$", kFri, 1.1);
    // With factor 0.01, 10000 at 101.5 is worth 10150, which agrees with the first BND case, so
    // the price stands. The second reports 1015000, the product without the factor, so the price
    // becomes 10150 and 10000 * 10150 * 0.01 gives that value again.
    Security("BND", {{"SLF_PriceFactor", 0.01}});
    struct Case {
        const char* what;
        const char* symbol;
        double reconPrice, reconValue, reconRate, reconAccrued;
        const char* reconAcctId;
        const char* rowAcctId;
        double price;
        const char* source;
        double xrate;
        Currency accrued;
    } cases[] = {
        {"rate 1 keeps the row's", "ACME", 50, 500, 1.0, 0, "", "", 50, "rcon", 0.9, {}},
        {"a rate of its own", "BOLT", 50, 500, 1.25, 0, "", "", 50, "rcon", 1.25, {}},
        {"no rate: the market's", "BOLT", 50, 500, 0, 0, "", "", 50, "rcon", 1.1, {}},
        {"accrued", "ACME", 50, 520, 0, 20, "S1", "S1", 50, "rcon", 0.9, Currency::FromDouble(20)},
        {"another sub-account", "ACME", 50, 500, 0, 0, "S2", "S1", 12, "Y", 0.9, {}},
        {"for a row without one", "ACME", 50, 500, 0, 0, "S2", "", 50, "rcon", 0.9, {}},
        {"quoted with the factor", "BND", 101.5, 10150, 0, 0, "", "", 101.5, "rcon", 0.9, {}},
        {"quoted without it", "BND", 101.5, 1015000, 0, 0, "", "", 10150, "rcon", 0.9, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        db.Execute("DELETE FROM Portfolio_Positions");
        // Cases share symbols and the date, so a reconciliation row left from the previous case
        // could price this one.
        db.Execute("DELETE FROM " + std::string(RecTypeTableName(5)));
        const double qty = std::string(c.symbol) == "BND" ? 10000 : 10;
        // Price 0 with no source forces a new price, and 0.9 differs from each custodian and
        // market rate, so a kept rate is recognisable.
        Position({.symbol = c.symbol, .qty = qty, .price = Variant(0.0), .source = "", .xrate = 0.9,
                  .bits = std::string(c.symbol) == "BOLT" ? kBitForeign : 0, .acctId = c.rowAcctId});
        Recon(c.symbol, qty, c.reconPrice, c.reconValue, c.reconRate, c.reconAccrued, c.reconAcctId);
        auto row = Valued(c.symbol, true);
        EXPECT_DOUBLE_EQ(Num(*row, ppof::MktPrice), c.price);
        EXPECT_EQ(row->TFldValue(ppof::PriceSource).AsString(), c.source);
        EXPECT_DOUBLE_EQ(Num(*row, ppof::XRate), c.xrate);
        EXPECT_EQ(row->TFldValue(ppof::Accrued).AsCurrency(), c.accrued);
        // The bit has to follow the amount both ways: set with the accrued 20, clear when nothing
        // was accrued.
        EXPECT_EQ((row->TFldValue(ppof::ProgCtrlBits).AsInteger() & kBitReconAccrued) != 0, c.accrued != Currency());
    }
}

// A trade six days before the position still prices it, at 33 with source "prev" and age 6; at
// seven days it no longer counts and the row stays at 0 with an empty source.
TEST_P(PPOpriceDb, AnUnpricedReconciledRowTakesItsOpeningTradeOfTheWeek) {
    Security("NEWCO");
    Recon("ACME", 10, 12, 120);  // the date is reconciled, NEWCO has no custodian price
    struct Case {
        double age;
        double price;
    } cases[] = {{6, 33}, {7, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.age);
        db.Execute("DELETE FROM Portfolio_Positions");
        // The six-day trade must be gone before the seven-day case, or it would price that row
        // too.
        db.Execute("DELETE FROM " + std::string(RecTypeTableName(12)));
        // The trade carries accrued interest of -4 and the position is expected to show 4, so the
        // sign turns on the way.
        Insert(12, {{"PTR_ClientAccountNumber", "A1"}, {"PTR_Date", Variant::FromDate(kFri - c.age)},
                    {"PTR_Symbol", "NEWCO"}, {"PTR_TAC", "BUY"}, {"PTR_Quantity", 10.0}, {"PTR_TradePrc", 33.0},
                    {"PTR_XRate", 1.0}, {"PTR_AccruedInt", Currency::FromDouble(-4)}, {"PTR_ProgCtrlBits", 0}});
        Position({.symbol = "NEWCO", .price = Variant(0.0), .source = ""});
        auto row = Valued("NEWCO", true);
        EXPECT_DOUBLE_EQ(Num(*row, ppof::MktPrice), c.price);
        EXPECT_EQ(row->TFldValue(ppof::PriceSource).AsString(), c.price > 0 ? "prev" : "");
        EXPECT_EQ(row->TFldValue(ppof::Accrued).AsCurrency(), Currency::FromDouble(c.price > 0 ? 4 : 0));
        EXPECT_EQ(row->TFldValue(ppof::StalePriceDays).AsInteger(), c.price > 0 ? 6 : 0);
    }
}

// A past row keeps 0.7 unless it has the foreign bit or is foreign cash of type 15, which needs no
// bit. A row after today takes Monday's 1.2, except variable debt, which keeps its own rate. Base
// cash goes to 1.0 whatever it held.
TEST_P(PPOpriceDb, ThePastKeepsItsRateUnlessTheRowIsForeign) {
    Security("BOLT", {{"SLF_Currency", "EUR"}});
    Security("EUR", {{"SLF_Currency", "EUR"}});
    Security("EUR>$");
    Price("EUR>$", kFri, 1.1);
    Price("EUR>$", kMon, 1.2);  // asked for a date after today
    Security("POOL", {{"SLF_Currency", "EUR"}, {"SLF_Special", 5}});
    struct Case {
        const char* what;
        Row row;
        double xrate;
    } cases[] = {
        {"past", {.symbol = "BOLT", .xrate = 0.7}, 0.7},
        {"past, foreign", {.symbol = "BOLT", .xrate = 0.7, .bits = kBitForeign}, 1.1},
        {"past, foreign cash", {.symbol = "EUR", .type = 15, .xrate = 0.7}, 1.1},
        {"after today", {.symbol = "BOLT", .date = kMon + 1, .xrate = 0.7}, 1.2},
        {"variable debt", {.symbol = "POOL", .date = kMon + 1, .xrate = 0.7}, 0.7},
        {"base cash", {.symbol = "(CASH)", .date = kMon, .type = 10, .xrate = 0.7}, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        db.Execute("DELETE FROM Portfolio_Positions");
        Position(c.row);
        auto row = Valued(c.row.symbol);
        EXPECT_DOUBLE_EQ(Num(*row, ppof::XRate), c.xrate);
    }
    // Among the BOLT cases only the past foreign one ends at 1.1, so this entry can come from no
    // other.
    EXPECT_TRUE(Logged("BOLT Xrate=1.1"));
}

// The unscaled value is 10 * 10 = 100. A factor of 0.5 halves it and a stored 0 really makes it 0,
// while 4.0 and Null leave it alone. Zero and Null must therefore not be treated alike.
TEST_P(PPOpriceDb, AVariableDebtValueTakesItsPoolFactor) {
    Security("POOL", {{"SLF_Special", 5}});
    struct Case {
        Variant pool;
        double value;
    } cases[] = {{Variant(0.5), 50}, {Variant(0.0), 0}, {Variant(4.0), 100}, {Variant::Null(), 100}};
    for (const Case& c : cases) {
        // Null is labelled separately so that the trace never converts it to a number.
        SCOPED_TRACE(c.pool.IsNull() ? std::string("Null") : std::to_string(c.pool.AsDouble()));
        db.Execute("DELETE FROM Portfolio_Positions");
        Position({.symbol = "POOL", .pool = c.pool});
        auto row = Valued("POOL");
        EXPECT_EQ(row->TFldValue(ppof::Value).AsCurrency(), Currency::FromDouble(c.value));
    }
}

// Saturday the 18th falls back to Friday, and the latest close is Wednesday's 5, hence age 2 and
// value 10 * 5 = 50. The age runs from the Friday, not from the date passed in.
TEST_P(PPOpriceDb, AStalePriceIsTheLatestStoredOneWithItsAgeInDays) {
    Security("OLD");
    Price("OLD", kWed, 5);
    Position({.symbol = "OLD", .price = Variant(0.0), .source = ""});
    Position({.symbol = "ACME"});
    auto rec = Open("OLD");
    EXPECT_TRUE(rec->GetAndSetStalePrice(kMon - 2));  // a Saturday: Friday's price is asked for
    EXPECT_DOUBLE_EQ(Num(*rec, ppof::MktPrice), 5);
    EXPECT_EQ(rec->TFldValue(ppof::StalePriceDays).AsInteger(), 2);
    EXPECT_EQ(rec->TFldValue(ppof::Value).AsCurrency(), Currency::FromDouble(50));
    auto priced = Open("ACME");
    // False means the row was left alone: ACME already has a price, so it stays at 10 although the
    // market has 12.
    EXPECT_FALSE(priced->GetAndSetStalePrice(kMon - 2));
    EXPECT_DOUBLE_EQ(Num(*priced, ppof::MktPrice), 10);
}

// Parameterised tests run only once the suite is instantiated; this line does it for both engines,
// so a new TEST_P on this fixture needs no registration of its own.
QV_BOTH_BACKENDS(PPOpriceDb);

}  // namespace
}  // namespace qv::ppo_price_test
