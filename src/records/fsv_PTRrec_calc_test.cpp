// The transaction computed-field pass: the walk, its column rules (but the amount and aux-column
// rules) and its closing steps, on both engines. Account values come from the valuation-object
// double; securities, prices and transactions are real rows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "finops/testsupport/FakeEngine.h"
#include "foundation/QVTacCodes.h"
#include "platform/rtl/DateTime.h"
#include "schema/fsv_ADTfields.h"
#include "schema/fsv_PTRfields.h"
#include "records/fsv_PTRrec.h"
#include "records/fsv_RecClasses.h"
#include "records/testsupport/RecordsTestDb.h"

namespace qv::pc_test {
namespace {

constexpr int kBit4 = 1 << 4, kBit7 = 1 << 7, kBit15 = 1 << 15, kBit16 = 1 << 16, kBit23 = 1 << 23;
constexpr int kCall = 2 << 25, kPut = 1 << 25;

TDateTime Mar(int day) { return EncodeDate(2024, 3, day); }

// One stored transaction of account A-1 (dates in March 2024).
struct Trn {
    std::int64_t seq = 0;
    int day = 15;
    const char* symbol = "ACME";
    const char* tac = "BUY";
    double qty = 0;
    double price = 0;
    double amount = 0;
    int bits = 0;
    double share = 0;
    double xrate = 1;
    double auxRate = 0;
    const char* descr = "";
    double factor = 1;
    double fees = 0;
    TDateTime auxDate = 0;
    bool localFlags = false;  // commission and aux amount in local currency
};

class PTRcalcDb : public test::EngineRecordsDb {
protected:
    void SetUp() override {
        EngineRecordsDb::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        engine_->Script.SetADTValue("A-1", "ADT_BaseCurrency", "USD");
        Security("ACME", {{"SLF_Description", "Acme Corp"}});
    }

    void Add(const Trn& t) {
        std::vector<test::ColValue> cols = {{"PTR_Sequence", Variant(static_cast<long long>(t.seq))},
                                            {"PTR_ClientAccountNumber", "A-1"},
                                            {"PTR_Symbol", t.symbol},
                                            {"PTR_TAC", t.tac},
                                            {"PTR_Lot", 0},
                                            {"PTR_Description", t.descr},
                                            {"PTR_Quantity", t.qty},
                                            {"PTR_TradePrc", t.price},
                                            {"PTR_PriceFactor", t.factor},
                                            {"PTR_TradeFees", Currency::FromDouble(t.fees)},
                                            {"PTR_Amount", Currency::FromDouble(t.amount)},
                                            {"PTR_LocalAmt", Currency::FromDouble(t.amount)},
                                            {"PTR_XRate", t.xrate},
                                            {"PTR_AuxXRate", t.auxRate},
                                            {"PTR_ShareBalance", t.share},
                                            {"PTR_Perturbed", false},
                                            {"PTR_CommissionLocal", t.localFlags},
                                            {"PTR_AuxAmountLocal", t.localFlags},
                                            {"PTR_ProgCtrlBits", t.bits}};
        if (t.day > 0) cols.push_back({"PTR_Date", Variant::FromDate(Mar(t.day))});
        if (t.auxDate > 0) cols.push_back({"PTR_AuxDate", Variant::FromDate(t.auxDate)});
        Insert(12, cols);
    }
    void Security(const char* symbol, const std::vector<test::ColValue>& more = {}) {
        Insert(19, test::WithColumns({{"SLF_Symbol", symbol}, {"SLF_Currency", "USD"}, {"SLF_PriceFactor", 1.0},
                                      {"SLF_DownLoadType", 2}},
                                     more));
    }
    void Price(const char* symbol, TDateTime date, double close) {
        Insert(23, {{"SPH_Symbol", symbol}, {"SPH_Date", Variant::FromDate(date)}, {"SPH_Close", close},
                    {"SPH_DataSource", "Y"}, {"SPH_TempRecord", false}});
    }
    // Every row of A-1 in date order, as the class the facade makes.
    std::unique_ptr<TPTRrec> Rows() {
        auto rec = RecAs<TPTRrec>(Ops().GetPTRRecsForDateRange("A-1", "*", TacSet(), 0, EncodeDate(2030, 1, 1), "*"));
        EXPECT_TRUE(rec && rec->IsOnRecord());
        return rec;
    }
    // The row of a sequence number, fresh from the database.
    std::unique_ptr<TPTRrec> Row(std::int64_t seq) {
        auto rec = RecAs<TPTRrec>(Ops().GetPTRrecWithSeqNum(12, seq, "*"));
        EXPECT_TRUE(rec && rec->IsOnRecord()) << seq;
        return rec;
    }
    // One call on the row of seq (the current row of a set of every row).
    std::unique_ptr<TPTRrec> CalcOn(std::int64_t seq, const ByteSet& flds, bool dontPerturb = false) {
        auto rec = Rows();
        for (rec->FsFirst(); !rec->Eof(); rec->Next())
            if (rec->TFldValue(ptrf::Sequence).AsInt64() == seq) break;
        EXPECT_FALSE(rec->Eof()) << seq;
        rec->CalcPTRRecFields(flds, false, dontPerturb, true);
        EXPECT_EQ(rec->TFldValue(ptrf::Sequence).AsInt64(), seq) << "the set stays on the row it was called for";
        return rec;
    }
    int Bits(std::int64_t seq) { return Row(seq)->TFldValue(ptrf::ProgCtrlBits).AsInteger(); }
    bool Perturbed(std::int64_t seq) { return Row(seq)->TFldValue(ptrf::Perturbed).AsBoolean(); }
    double Num(std::int64_t seq, int fld) { return Row(seq)->TFldValue(fld).AsDouble(); }
    Currency Money(std::int64_t seq, int fld) { return Row(seq)->TFldValue(fld).AsCurrency(); }
    // How often the balance pass asked for the account's foreign-cash switch.
    int BalancePassReads() {
        int n = 0;
        for (const test::FakeEngineCall& c : engine_->Script.Named("GetADTValue"))
            if (c.Args.size() > 1 && c.Args[1].AsInteger() == adtf::ForeignCashAcctg) ++n;
        return n;
    }

};

// Every column of a row but the two the mark touches, as text.
std::vector<std::string> Snapshot(TPTRrec& rec) {
    std::vector<std::string> out;
    for (int id = 1; id <= 55; ++id)
        if (id != ptrf::Perturbed && id != ptrf::ProgCtrlBits) out.push_back(rec.TFldValue(id).AsString());
    return out;
}

TEST_P(PTRcalcDb, EstimatedTaxesAloneClearBit23AndMarkEveryRowChangingNoColumn) {
    for (bool dontPerturb : {false, true}) {
        SCOPED_TRACE(dontPerturb ? "DontPerturb" : "perturbing");
        db.Execute("DELETE FROM Portfolio_Transactions");
        Add({.seq = 1, .day = 4, .qty = 100, .price = 10, .amount = -1000, .bits = kBit23 | kBit16, .share = 100});
        Add({.seq = 2, .day = 8, .tac = "SLL", .qty = -40, .price = 12, .amount = 480, .bits = kBit23, .share = 60});
        std::vector<std::vector<std::string>> before;
        for (std::int64_t seq : {1, 2}) before.push_back(Snapshot(*Row(seq)));

        auto rows = Rows();
        rows->CalcPTRRecFields(ByteSet{ptrf::EstTaxes}, true, dontPerturb, true);
        EXPECT_FALSE(rows->HasPendingChanges());
        EXPECT_EQ(Snapshot(*Row(1)), before[0]);
        EXPECT_EQ(Snapshot(*Row(2)), before[1]);
        EXPECT_EQ(Bits(1), kBit16);
        EXPECT_EQ(Bits(2), 0);
        EXPECT_EQ(Perturbed(1), !dontPerturb);
        EXPECT_EQ(Perturbed(2), !dontPerturb);
    }
    EXPECT_EQ(BalancePassReads(), 0) << "nothing changed: no balance pass";
}

TEST_P(PTRcalcDb, AQuantityComesFromTheClosedPositionOrTheCashAmount) {
    struct Case {
        const char* name;
        std::vector<Trn> rows;
        std::int64_t on;
        double qty;
        double amount;
        bool perturbed;
    };
    const Case cases[] = {
        {"a sale without quantity closes the position of the symbol's previous row",
         {{.seq = 1, .day = 1, .qty = 300, .price = 10, .amount = -3000, .share = 300},
          {.seq = 2, .day = 5, .symbol = "BOLT", .qty = 50, .price = 2, .amount = -100, .share = 50},
          {.seq = 3, .day = 15, .tac = "SLL", .price = 11}},
         3, -300, 3300, true},
        {"the first row of the set has nothing to close",
         {{.seq = 1, .day = 1, .tac = "SLL", .price = 11}, {.seq = 2, .day = 5, .qty = 300, .share = 300}},
         1, 0, 0, true},
        {"a cash symbol takes one unit per currency unit, signed by its code",
         {{.seq = 1, .symbol = "MMKXX", .tac = "BUY", .amount = -250}}, 1, 250, -250, false},
        {"a cash symbol's short sale", {{.seq = 1, .symbol = "MMKXX", .tac = "SLS", .amount = -250}}, 1, -250, 250,
         false},
        {"a quantity present stays", {{.seq = 1, .symbol = "MMKXX", .qty = 7, .amount = -250}}, 1, 7, -250, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db.Execute("DELETE FROM Portfolio_Transactions");
        for (const Trn& t : c.rows) Add(t);
        CalcOn(c.on, ByteSet{ptrf::Quantity});
        EXPECT_DOUBLE_EQ(Num(c.on, ptrf::Quantity), c.qty);
        EXPECT_EQ(Money(c.on, ptrf::Amount), Currency::FromDouble(c.amount));
        EXPECT_EQ(Perturbed(c.on), c.perturbed);
    }
}

TEST_P(PTRcalcDb, APriceOfZeroComesFromTheMarketOrTheOptionsIntrinsicValue) {
    Price("ACME", Mar(15), 42.5);
    Security("ACMEC", {{"SLF_Optiontype", 2}, {"SLF_UseITMpricing", true}, {"SLF_AssetSymbol", "BOLT"},
                       {"SLF_OptionExpireDate", Variant::FromDate(EncodeDate(2024, 6, 21))},
                       {"SLF_OptionContractPrice", 50.0}, {"SLF_PriceFactor", 100.0}});
    Security("ACMEP", {{"SLF_Optiontype", 1}, {"SLF_UseITMpricing", true}, {"SLF_AssetSymbol", "BOLT"},
                       {"SLF_OptionExpireDate", Variant::FromDate(EncodeDate(2024, 6, 21))},
                       {"SLF_OptionContractPrice", 50.0}});
    Security("BOLT");
    Price("BOLT", Mar(15), 55);
    Security("REIN");
    // The distributions around the trade's day are not its own.
    for (const auto& [day, perShare] : {std::pair{14, 0.6}, std::pair{15, 0.75}, std::pair{16, 0.9}})
        Insert(24, {{"SDH_Symbol", "REIN"}, {"SDH_Date", Variant::FromDate(Mar(day))}, {"SDH_DividendCode", "DRI"},
                    {"SDH_AmountPerShare", perShare}});
    struct Case {
        const char* name;
        Trn row;
        double price;
        double factor;
    };
    const Case cases[] = {
        {"a buy without a price takes the market's", {.seq = 1, .qty = 10}, 42.5, 1},
        {"a price present stays", {.seq = 1, .qty = 10, .price = 40}, 40, 1},
        {"an in-the-money call", {.seq = 1, .symbol = "ACMEC", .qty = 1, .bits = kCall}, 5, 100},
        {"an out-of-the-money put", {.seq = 1, .symbol = "ACMEP", .qty = 1, .bits = kPut}, 0, 1},
        {"an option without its option bits is no option", {.seq = 1, .symbol = "ACMEC", .qty = 1}, 0, 100},
        {"a reinvestment at the day's distribution", {.seq = 1, .symbol = "REIN", .tac = "DRI", .qty = 4}, 0.75, 1},
        {"a loan's payment at par", {.seq = 1, .symbol = "REIN", .tac = "RIP", .qty = 4}, 1, 1},
        {"a deposit is not priced", {.seq = 1, .tac = "DPF", .qty = 10}, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db.Execute("DELETE FROM Portfolio_Transactions");
        Add(c.row);
        CalcOn(1, ByteSet{ptrf::TradePrc});
        EXPECT_DOUBLE_EQ(Num(1, ptrf::TradePrc), c.price);
        EXPECT_DOUBLE_EQ(Num(1, ptrf::PriceFactor), c.factor);
    }
    // The recalculated money follows the price.
    db.Execute("DELETE FROM Portfolio_Transactions");
    Add({.seq = 1, .qty = 10});
    CalcOn(1, ByteSet{ptrf::TradePrc});
    EXPECT_EQ(Money(1, ptrf::Amount), Currency(-425));
}

TEST_P(PTRcalcDb, AClosingTradeIsDatedOneSecondAfterMidnightAndAnEmptyDateToday) {
    Add({.seq = 1, .tac = "SLL", .qty = -5});
    Add({.seq = 2, .tac = "BUY", .qty = 5});
    Add({.seq = 3, .day = 0, .tac = "DPF"});
    Rows()->CalcPTRRecFields(ByteSet{ptrf::Date}, true, false, true);
    // The dated queries do not select a row without a date.
    Row(3)->CalcPTRRecFields(ByteSet{ptrf::Date}, false, false, true);
    int h = 0, m = 0, s = 0, ms = 0;
    const TDateTime closing = Row(1)->TFldValue(ptrf::Date).AsDate();
    DecodeTime(closing, h, m, s, ms);
    EXPECT_EQ(DateOf(closing), Mar(15));
    EXPECT_EQ(h * 3600 + m * 60 + s, 1) << ms;
    EXPECT_EQ(Row(2)->TFldValue(ptrf::Date).AsDate(), Mar(15));
    EXPECT_EQ(Row(3)->TFldValue(ptrf::Date).AsDate(), test::kFinOpsToday);
    EXPECT_TRUE(Perturbed(3));
    EXPECT_FALSE(Perturbed(1)) << "a date rule asks for no recalculation";
    // A second pass leaves the time as it is.
    Rows()->CalcPTRRecFields(ByteSet{ptrf::Date}, true, false, true);
    EXPECT_EQ(Row(1)->TFldValue(ptrf::Date).AsDate(), closing);
}

TEST_P(PTRcalcDb, ARateIsTakenOnlyWhenItIsDatedWithinFourDaysOfTheTrade) {
    Security("EURX", {{"SLF_Currency", "EUR"}});
    Security("EUR>USD", {{"SLF_MaxStalePriceDays", 10}});
    struct Case {
        const char* name;
        int rateDay;
        double xrate, auxRate;
        double wantX, wantAux;
        ByteSet flds{ptrf::XRate, ptrf::AuxXRate};
    };
    const Case cases[] = {
        {"six days away: the old rates stay", 9, 1, 0, 1, 1},
        {"three days away", 12, 1, 0, 1.1, 1.1},
        {"a rate given stays, so does the aux rate given", 12, 1.3, 1.25, 1.3, 1.25},
        {"an aux rate of 1 is no rate", 12, 1.3, 1, 1.3, 1.1},
        {"the aux rate alone finds the trade's rate too", 12, 1, 0, 1.1, 1.1, ByteSet{ptrf::AuxXRate}},
        {"the aux rate alone, six days away", 9, 1, 0, 1, 1, ByteSet{ptrf::AuxXRate}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db.Execute("DELETE FROM Portfolio_Transactions");
        db.Execute("DELETE FROM SecList_PriceHistory");
        Ops().ClearPriceLists();
        Price("EUR>USD", Mar(c.rateDay), 1.1);
        Add({.seq = 1, .symbol = "EURX", .qty = 10, .price = 20, .xrate = c.xrate, .auxRate = c.auxRate});
        CalcOn(1, c.flds);
        EXPECT_DOUBLE_EQ(Num(1, ptrf::XRate), c.wantX);
        EXPECT_DOUBLE_EQ(Num(1, ptrf::AuxXRate), c.wantAux);
    }
}

TEST_P(PTRcalcDb, AnAmountHeldStaysUntilTheRowIsRecalculatedForAnotherReason) {
    Price("ACME", Mar(15), 42.5);
    // The amount rule leaves a held amount alone: the amount and its bit stay.
    Add({.seq = 1, .qty = 10, .price = 40, .amount = 100, .bits = kBit7});
    CalcOn(1, ByteSet{ptrf::Amount});
    EXPECT_EQ(Money(1, ptrf::Amount), Currency(100));
    EXPECT_EQ(Bits(1), kBit7);
    EXPECT_FALSE(Perturbed(1));
    // A new price recalculates the row: the bit goes and the amount follows the price.
    db.Execute("DELETE FROM Portfolio_Transactions");
    Add({.seq = 1, .qty = 10, .amount = 100, .bits = kBit7});
    CalcOn(1, ByteSet{ptrf::TradePrc, ptrf::Amount});
    EXPECT_EQ(Bits(1), 0);
    EXPECT_EQ(Money(1, ptrf::Amount), Currency(-425));
}

TEST_P(PTRcalcDb, OnlyDoUpdateBatchWritesAndTheBalancePassRunsOncePerCall) {
    Price("ACME", Mar(15), 42.5);
    Add({.seq = 1, .day = 1, .symbol = "(CASH)", .tac = "DPF", .amount = 10000});
    Add({.seq = 2, .day = 4, .qty = 10});
    Add({.seq = 3, .day = 15, .qty = 20});
    Price("ACME", Mar(4), 40);

    auto rows = Rows();
    rows->CalcPTRRecFields(ByteSet{ptrf::TradePrc}, true, false, false);
    EXPECT_TRUE(rows->HasPendingChanges());
    EXPECT_DOUBLE_EQ(Num(2, ptrf::TradePrc), 0) << "nothing reaches the database";
    rows->FsFirst();
    rows->Next();
    EXPECT_DOUBLE_EQ(rows->TFldValue(ptrf::TradePrc).AsDouble(), 40) << "the set holds the change";
    const int oneCall = BalancePassReads();
    EXPECT_GT(oneCall, 0);

    db.Execute("UPDATE Portfolio_Transactions SET PTR_CashBalance = 0");
    const int before = BalancePassReads();
    Rows()->CalcPTRRecFields(ByteSet{ptrf::TradePrc}, true, false, true);
    EXPECT_DOUBLE_EQ(Num(2, ptrf::TradePrc), 40);
    EXPECT_DOUBLE_EQ(Num(3, ptrf::TradePrc), 42.5);
    EXPECT_EQ(Money(1, ptrf::CashBalance), Currency(10000));
    EXPECT_EQ(Money(2, ptrf::CashBalance), Currency(9600));
    EXPECT_EQ(Money(3, ptrf::CashBalance), Currency(8750));
    EXPECT_EQ(BalancePassReads() - before, oneCall) << "one balance pass for the three rows";
    EXPECT_TRUE(Perturbed(2));
    EXPECT_TRUE(Perturbed(1)) << "every row handled is marked once a row was recalculated";
}

TEST_P(PTRcalcDb, TheSymbolRuleFindsTheSecurityAndSetsItsCurrencyAndOptionBits) {
    Security("EURX", {{"SLF_Currency", "EUR"}});
    Security("EUR", {{"SLF_Currency", "EUR"}});
    Security("ACMEC", {{"SLF_Optiontype", 2}});
    struct Case {
        const char* name;
        Trn row;
        const char* symbol;
        const char* descr;
        int bits;
        const char* transCurrency;
        bool localFlags;
        bool balancePass;
    };
    const Case cases[] = {
        {"found by its description", {.seq = 1, .symbol = "", .descr = "Acme Corp"}, "ACME", "Acme Corp (Buy security)",
         0, "", false, false},
        {"the security's spelling", {.seq = 1, .symbol = "acme", .descr = "x"}, "ACME", "x", 0, "", false, false},
        {"a security in another currency", {.seq = 1, .symbol = "EURX"}, "EURX", "", kBit16, "EUR", true, true},
        {"the currency itself", {.seq = 1, .symbol = "EUR", .tac = "DPF"}, "EUR", "", kBit15 | kBit16, "EUR", true,
         true},
        {"a home security loses stale bits and local flags", {.seq = 1, .bits = kBit16 | kBit4}, "ACME", "", kBit4, "",
         false, true},
        {"an option", {.seq = 1, .symbol = "ACMEC"}, "ACMEC", "", kCall, "", false, false},
        {"an unknown symbol keeps its local flags", {.seq = 1, .symbol = "NOSLF"}, "NOSLF", "", 0, "", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db.Execute("DELETE FROM Portfolio_Transactions");
        Trn trn = c.row;
        trn.localFlags = true;
        Add(trn);
        const int reads = BalancePassReads();
        CalcOn(1, ByteSet{ptrf::Symbol});
        auto row = Row(1);
        EXPECT_EQ(row->TFldValue(ptrf::Symbol).AsString(), c.symbol);
        EXPECT_EQ(row->TFldValue(ptrf::Description).AsString(), c.descr);
        EXPECT_EQ(row->TFldValue(ptrf::ProgCtrlBits).AsInteger(), c.bits);
        EXPECT_EQ(row->TFldValue(ptrf::TransCurrency).AsString(), c.transCurrency);
        EXPECT_EQ(row->TFldValue(ptrf::CommissionLocal).AsBoolean(), c.localFlags);
        EXPECT_EQ(row->TFldValue(ptrf::AuxAmountLocal).AsBoolean(), c.localFlags);
        EXPECT_EQ(BalancePassReads() > reads, c.balancePass) << "a change of bit 15 or 16 asks for the balances";
    }
}

TEST_P(PTRcalcDb, LotDescriptionTaxHoldPeriodAndCurrencyRules) {
    Security("BOND", {{"SLF_PriceFactor", 0.01}, {"SLF_Description", "Bond 2030"}});
    Security("EURX", {{"SLF_Currency", "EUR"}});
    Security("NEGF", {{"SLF_PriceFactor", -5.0}});
    engine_->Script.SetADTValue("A-1", "ADT_DefaultTaxLot", 1);
    Add({.seq = 1, .day = 1, .qty = 10});
    db.Execute("UPDATE Portfolio_Transactions SET PTR_Lot = 3 WHERE PTR_Sequence = 1");
    Add({.seq = 2, .qty = 5, .descr = "typed"});
    Add({.seq = 3, .symbol = "(CASH)", .tac = "DPF", .amount = 50, .descr = "Cash in"});
    Add({.seq = 4, .symbol = "BOND", .tac = "SLL", .qty = -1000, .price = 98, .factor = 0.01,
         .auxDate = EncodeDate(2023, 1, 10)});
    Add({.seq = 5, .symbol = "EURX", .tac = "WCF", .qty = 100, .price = 50, .descr = "carried",
         .auxDate = EncodeDate(2024, 4, 1)});
    Add({.seq = 6, .symbol = "NEGF", .tac = "DV+", .amount = 12});
    const ByteSet flds{ptrf::Lot, ptrf::Description, ptrf::PriceFactor, ptrf::TaxWithheld, ptrf::HoldPeriod,
                       ptrf::TransCurrency};
    for (int pass = 0; pass < 2; ++pass) Rows()->CalcPTRRecFields(flds, true, false, true);

    // A new specific lot after the account's latest one; a sale takes the default method.
    EXPECT_EQ(Row(2)->TFldValue(ptrf::Lot).AsInteger(), 4);
    EXPECT_EQ(Row(4)->TFldValue(ptrf::Lot).AsInteger(), kLotSpecific);
    EXPECT_EQ(Row(3)->TFldValue(ptrf::Lot).AsInteger(), 0);
    // The security's description and the code's text, once however often the pass runs.
    EXPECT_EQ(Row(2)->TFldValue(ptrf::Description).AsString(), "Acme Corp (Buy security)");
    EXPECT_EQ(Row(3)->TFldValue(ptrf::Description).AsString(), "Cash in (Deposit funds)");
    EXPECT_EQ(Row(4)->TFldValue(ptrf::Description).AsString(), "Bond 2030 (Sell security held long)");
    EXPECT_EQ(Row(5)->TFldValue(ptrf::Description).AsString(), "carried");
    // The security's factor, 1 for one that is not positive.
    EXPECT_DOUBLE_EQ(Num(4, ptrf::PriceFactor), 0.01);
    EXPECT_DOUBLE_EQ(Num(6, ptrf::PriceFactor), 1);
    EXPECT_TRUE(Logged("PF=0.01"));
    EXPECT_TRUE(Logged("PF=-5"));
    // 0.1 % of the gross of a trade.
    EXPECT_EQ(Money(4, ptrf::TaxWithheld), Currency::FromDouble(0.98));
    EXPECT_EQ(Money(6, ptrf::TaxWithheld), Currency());
    // Whole months from the aux date to the day before the trade; none for an aux date after it.
    EXPECT_EQ(Row(4)->TFldValue(ptrf::HoldPeriod).AsInteger(), 14);
    EXPECT_TRUE(Row(5)->FieldByName("PTR_HoldPeriod").IsNull());
    EXPECT_TRUE(Row(2)->FieldByName("PTR_HoldPeriod").IsNull());
    EXPECT_EQ(Row(5)->TFldValue(ptrf::TransCurrency).AsString(), "EUR");
    EXPECT_EQ(Row(2)->TFldValue(ptrf::TransCurrency).AsString(), "");
}

TEST_P(PTRcalcDb, AccruedInterestIsTheSecuritysPerUnitAccrualOfTheQuantity) {
    // 6 a year paid 15 January and 15 July, 0.01 a unit: 60 of 182 days of a 3 coupon by 15 March.
    const std::vector<test::ColValue> bond = {{"SLF_ExDivDates", "01/15x2"},
                                              {"SLF_PaymentRate", 6.0},
                                              {"SLF_DistribGeneration", 2},
                                              {"SLF_AccrualMethod", 1},
                                              {"SLF_PriceFactor", 0.01},
                                              {"SLF_IssueDate", Variant::FromDate(EncodeDate(2020, 1, 15))},
                                              {"SLF_MaturityDate", Variant::FromDate(EncodeDate(2030, 1, 15))}};
    Security("BND", bond);
    std::vector<test::ColValue> option = bond;
    option.push_back({"SLF_Optiontype", 2});
    Security("BNDC", option);
    struct Case {
        const char* name;
        Trn row;
        double stored;
        double want;
        bool recalc;
    };
    const Case cases[] = {
        {"a purchase pays the accrual", {.seq = 1, .symbol = "BND", .qty = 1000, .price = 98}, 0, -9.89, true},
        {"a sale receives it", {.seq = 1, .symbol = "BND", .tac = "SLL", .qty = -1000, .price = 98}, 0, 9.89, true},
        {"a cent's difference asks for no recalculation", {.seq = 1, .symbol = "BND", .qty = 1000, .price = 98},
         -9.88, -9.89, false},
        {"held by its bit", {.seq = 1, .symbol = "BND", .qty = 1000, .price = 98, .bits = kBit4}, -1, -1, false},
        {"not for an option", {.seq = 1, .symbol = "BNDC", .qty = 10, .price = 5}, -1, -1, false},
        {"not without a security", {.seq = 1, .symbol = "NOSLF", .qty = 10, .price = 5}, -1, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db.Execute("DELETE FROM Portfolio_Transactions");
        Add(c.row);
        db.Execute("UPDATE Portfolio_Transactions SET PTR_AccruedInt = " + std::to_string(c.stored));
        CalcOn(1, ByteSet{ptrf::AccruedInt});
        EXPECT_EQ(Money(1, ptrf::AccruedInt), Currency::FromDouble(c.want));
        EXPECT_EQ(Perturbed(1), c.recalc);
    }
}

TEST_P(PTRcalcDb, TheBalancePassRunsForTheBalancesAskedForWhenTheyChanged) {
    Add({.seq = 1, .day = 1, .qty = 300, .price = 10, .amount = -3000, .share = 300});
    Add({.seq = 2, .day = 15, .tac = "SLL", .price = 11, .share = 999});
    struct Case {
        const char* name;
        ByteSet flds;
        bool pass;
        double share;
    };
    const Case cases[] = {
        {"the local-cash balance is always asked for", ByteSet{ptrf::LocalCashBal}, true, 999},
        {"share balances when the quantity changed", ByteSet{ptrf::Quantity, ptrf::ShareBalance}, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int reads = BalancePassReads();
        CalcOn(2, c.flds);
        EXPECT_EQ(BalancePassReads() > reads, c.pass);
        EXPECT_DOUBLE_EQ(Num(2, ptrf::ShareBalance), c.share);
        EXPECT_TRUE(Perturbed(2) || c.share == 999);
    }
}

TEST_P(PTRcalcDb, OnlyASingleSaleGetsTheRegulatoryFee) {
    db.Execute("UPDATE SecList_FixedData SET SLF_SecType = 'EQ'");
    Insert(22, {{"SNH_Symbol", "SEC_FEE"}, {"SNH_Date", Variant::FromDate(EncodeDate(2024, 2, 1))},
                {"SNH_NoteType", 0}, {"SNH_Note", "EQ=22.9"}});
    Add({.seq = 1, .day = 1, .qty = 300, .price = 10, .amount = -3000, .share = 300});
    Add({.seq = 2, .day = 15, .tac = "SLL", .qty = -100, .price = 50, .amount = 5000, .fees = 1.23});
    Rows()->CalcPTRRecFields(ByteSet{ptrf::TradeFees}, true, false, true);
    EXPECT_EQ(Money(2, ptrf::TradeFees), Currency::FromDouble(1.23)) << "a two-row set keeps its fees";
    EXPECT_FALSE(Perturbed(2));

    // 22.9 a million of 5,000 is 0.1145, charged 0.12.
    Row(2)->CalcPTRRecFields(ByteSet{ptrf::TradeFees}, false, false, true);
    EXPECT_EQ(Money(2, ptrf::TradeFees), Currency::FromDouble(0.12));
    EXPECT_EQ(Money(2, ptrf::Amount), Currency::FromDouble(4999.88)) << "the fee comes off the proceeds";
    EXPECT_TRUE(Perturbed(2));
    // A purchase pays none.
    Row(1)->CalcPTRRecFields(ByteSet{ptrf::TradeFees}, false, false, true);
    EXPECT_EQ(Money(1, ptrf::TradeFees), Currency());
}

TEST_P(PTRcalcDb, AClosedCapitalCommitmentTakesItsQuantityFromThePositionAndStaysMarked) {
    Insert(14, {{"PPO_ClientAccountNumber", "A-1"}, {"PPO_Date", Variant::FromDate(Mar(14))}, {"PPO_Symbol", "ACME"},
                {"PPO_Position", 10.0}, {"PPO_MktPrice", 2.0}, {"PPO_LocalAccrued", Currency(500)}});
    Add({.seq = 1, .tac = "CCC", .qty = 40});
    CalcOn(1, ByteSet{ptrf::Quantity}, true);
    EXPECT_DOUBLE_EQ(Num(1, ptrf::Quantity), 250);
    EXPECT_DOUBLE_EQ(Num(1, ptrf::TradePrc), 2);
    EXPECT_DOUBLE_EQ(std::fabs(Money(1, ptrf::LocalAmt).ToDouble()), 500);
    EXPECT_TRUE(Perturbed(1)) << "a new quantity is marked even under DontPerturb";
}

}  // namespace

QV_BOTH_BACKENDS(PTRcalcDb);

}  // namespace qv::pc_test
