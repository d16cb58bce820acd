// The position record class as far as it goes without position pricing, on both engines. Security
// and account columns come from a valuation-object double that answers from tables of values.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "finops/FsvOpsWhere.h"
#include "finops/PFXcalcsIntf.h"
#include "platform/rtl/Strings.h"
#include "records/fsv_PPOrec.h"
#include "records/testsupport/RecordsTestDb.h"
#include "service/JobDispatcher.h"

namespace qv::ppo_test {
namespace {

using Values = std::map<std::string, std::map<int, Variant>>;  // upper-case key -> field id -> value

struct EngineData {
    Values slf, adt;
    std::vector<std::string> slfResets;
};

class PpoEngine final : public TPFXcalcs {
public:
    PpoEngine(TFsvOps& ops, std::shared_ptr<EngineData> data) : TPFXcalcs(ops), data_(std::move(data)) {}
    Variant GetSLFValue(std::string_view Symbol, int FldId, const Variant& DefValue) override {
        return Lookup(data_->slf, Symbol, FldId, DefValue);
    }
    Variant GetADTValue(std::string_view AcctNum, int FldId, const Variant& DefValue) override {
        return Lookup(data_->adt, AcctNum, FldId, DefValue);
    }
    void ResetRelevantSLFrec(std::string_view Symbol) override { data_->slfResets.emplace_back(Symbol); }
    void PerturbNextPPOforSymbol(std::string_view, std::string_view, bool, TDateTime) override {}
    TADOrec* GetRelevantADTrec(std::string_view, bool, std::string_view) override { return nullptr; }
    void ResetRelevantADTrec(std::string_view) override {}
    TADOrec* GetRelevantSLFrec(std::string_view, bool) override { return nullptr; }
    void ResetRelevSLFrecsForAccts(const StringList&, TDateTime, TDateTime) override {}
    TFAcalcs* GetFAcalcs(std::string_view) override { return nullptr; }
    void RecalcPVLrecsForAcctFromDate(std::string_view, TDateTime, bool, TDnloadType, bool, bool) override {}
    void UpdatePFforPerturbedPTRrecs(std::string_view, bool, TDnloadType, bool, std::int64_t) override {}
    void UpdatePFforPerturbedPVLrecs(std::string_view) override {}
    void PerturbDownstreamPFrecs(TXDSrec&) override {}
    void UpdateDBforComputedPTRchanges(TADOrec*, TADOrec*, TUpdateKind, bool) override {}
    void FixupPriceFactors(std::string_view) override {}
    void InsertSweepTransactions(std::string_view, std::string_view, std::string_view, TDateTime, TDateTime) override {}

private:
    static Variant Lookup(const Values& v, std::string_view key, int fld, const Variant& def) {
        const auto row = v.find(UpperCase(key));
        if (row == v.end()) return def;
        const auto value = row->second.find(fld);
        return value == row->second.end() ? def : value->second;
    }
    std::shared_ptr<EngineData> data_;
};

// Portfolio_Positions
constexpr int kSymbol = 4, kSortType = 5, kRType = 6, kCashMargin = 8, kShortLong = 9, kOptionExpDate = 11,
              kContractPrice = 12, kMktPrice = 14, kPriceFactor = 15, kLocValue = 17, kAccrued = 19, kValue = 20,
              kBits = 32;
// SecList_Fixed and Account_Details
constexpr int kSlfSymbol = 1, kSlfCurrency = 8, kSlfMarginFactor = 10, kSlfPaymentRate = 14, kSlfPriceFactor = 15,
              kSlfOptiontype = 22, kSlfExpire = 24, kSlfContract = 25, kSlfSpecial = 55, kSlfITM = 59,
              kSlfValueMethod = 73, kSlfDistrib = 74, kAdtBaseCurrency = 49, kAdtNoValueAccruals = 64;

const TDateTime kToday = test::kFinOpsToday;  // 20 May 2024
const TDateTime kExpiry = EncodeDate(2025, 9, 19);

class PPOrecDb : public test::RecordsDb {
protected:
    void SetUp() override {
        RecordsDb::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        data_ = std::make_shared<EngineData>();
        data_->slf = {
            {"IBM", {{kSlfSymbol, "IBM"}, {kSlfCurrency, "USD"}, {kSlfMarginFactor, 0.5}, {kSlfDistrib, 2},
                     {kSlfPaymentRate, 1.5}}},
            {"EUR", {{kSlfSymbol, "EUR"}, {kSlfCurrency, "EUR"}}},
            {"MMF", {{kSlfSymbol, "MMF"}, {kSlfCurrency, "USD"}, {kSlfSpecial, 1}}},
            {"ZRO", {{kSlfSymbol, "ZRO"}, {kSlfCurrency, "USD"}, {kSlfValueMethod, 1}}},
            {"BNDX", {{kSlfSymbol, "BNDX"}, {kSlfCurrency, "GBP"}, {kSlfPriceFactor, 0.01}, {kSlfSpecial, 5}}},
            {"IBM+", {{kSlfSymbol, "IBM+"}, {kSlfCurrency, "USD"}, {kSlfOptiontype, 1},
                      {kSlfExpire, Variant::FromDate(kExpiry)}, {kSlfContract, 150.0}, {kSlfITM, true}}},
            {"LONGOPTN", {{kSlfSymbol, "LONGOPTN"}, {kSlfCurrency, "USD"}, {kSlfOptiontype, 2},
                          {kSlfExpire, Variant::FromDate(kExpiry)}, {kSlfContract, 80.0}}},
        };
        data_->adt = {{"A-1", {{kAdtBaseCurrency, "USD"}}},
                      {"A-2", {{kAdtBaseCurrency, "USD"}, {kAdtNoValueAccruals, true}}}};
        auto data = data_;
        SetFinEngineFactory(TFinEngineFactory{
            .MakePFXcalcs = [data](TFsvOps& ops) { return std::make_unique<PpoEngine>(ops, data); },
            .MakeCostCalcs = nullptr,
            .MakePTLcalcs = nullptr,
            .MakeDatOps = nullptr});
        ops_ = NewOps();
    }
    void TearDown() override {
        ops_.reset();
        SetFinEngineFactory({});
        RecordsDb::TearDown();
    }
    struct Row {
        const char* acct = "A-1";
        const char* symbol = "IBM";
        int type = 20;
        double qty = 10;
        double price = 0;
        double xrate = 1;
        int bits = 0;
        const char* source = "";
        Currency localAccrued{};
        Currency cost{};
    };
    void Position(const Row& r) {
        Insert(14, {{"PPO_ClientAccountNumber", r.acct}, {"PPO_Date", Variant::FromDate(kToday)},
                    {"PPO_Symbol", r.symbol}, {"PPO_RType", r.type}, {"PPO_Position", r.qty},
                    {"PPO_MktPrice", r.price}, {"PPO_PriceFactor", 1.0}, {"PPO_XRate", r.xrate},
                    {"PPO_ProgCtrlBits", r.bits}, {"PPO_PriceSource", r.source},
                    {"PPO_LocalAccrued", r.localAccrued}, {"PPO_Cost", r.cost}, {"PPO_Value", Currency(0)}});
    }
    std::unique_ptr<TPPOrec> Open(const char* acct = "A-1") {
        TFsvWhere where(14);
        where.Add(2, "=", acct);
        return TADOrec::Create<TPPOrec>(&Ops(), std::uint8_t{14}, &where.List(), std::string("*"));
    }
    std::shared_ptr<EngineData> data_;
};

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
    const Case cases[] = {
        {"IBM", 20, 20, "~~~", 0, 1, "IBM", 0, 0},
        {"CASH$", 10, 10, "~CL", 0, 1, "CASH$", 0, 0},                // no security row
        {"EUR", 15, 15, "*CL", 8 | 32, 1, "EUR", 0, 0},                // the currency's cash, foreign
        {"EUR", 20, 15, "~C~", 8 | 32, 1, "EUR", 0, 0},                // becomes the currency's cash row
        {"MMF", 20, 20, "~~~", 8, 1, "MMF", 0, 0},                     // cash-like security
        {"ZRO", 20, 20, "~~~", 4, 1, "ZRO", 0, 0},                     // valued at zero
        {"BNDX", 20, 20, "~~~", 32 | 512, 0.01, "BNDX", 0, 0},         // foreign variable debt with a factor
        {"ibm+", 20, 20, "~~~", (1 << 16) | (1 << 20), 1, "IBM+", EncodeDate(2024, 9, 19), 150},
        {"LONGOPTN", 20, 20, "~~~", 2 << 16, 1, "LONGOPTN", kExpiry, 80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.symbol) + " as " + std::to_string(c.postype));
        db.Execute("DELETE FROM Portfolio_Positions");
        auto rec = Open();
        rec->FsAppend();
        rec->InitializeNotNullFlds("A-1", kToday, c.symbol, static_cast<std::uint8_t>(c.postype));
        rec->FsPost();
        rec->UpdateBatch();
        auto row = Open();
        ASSERT_TRUE(row->IsOnRecord());
        EXPECT_EQ(row->TFldValue(kRType).AsInteger(), c.type);
        EXPECT_EQ(row->TFldValue(kSortType).AsString() + row->TFldValue(kCashMargin).AsString() +
                      row->TFldValue(kShortLong).AsString(),
                  c.sortCashShort);
        EXPECT_EQ(row->TFldValue(kBits).AsInteger(), c.bits);
        EXPECT_DOUBLE_EQ(row->TFldValue(kPriceFactor).AsDouble(), c.factor);
        EXPECT_EQ(row->TFldValue(kSymbol).AsString(), c.storedSymbol);
        EXPECT_EQ(row->TFldValue(kOptionExpDate).AsDate(), c.expiry);
        EXPECT_DOUBLE_EQ(row->TFldValue(kContractPrice).AsDouble(), c.contract);
    }
}

TEST_P(PPOrecDb, RecalcPPOFldvaluesValuesSecuritiesCashAndCost) {
    struct Case {
        const char* name;
        Row row;
        double price;
        double localValue, value, accrued;
        bool accruedInValue;
    };
    const Currency three(3);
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
        EXPECT_EQ(rec->State(), dsBrowse);
        rec->UpdateBatch();
        auto row = Open(c.row.acct);
        EXPECT_DOUBLE_EQ(row->TFldValue(kMktPrice).AsDouble(), c.price);
        EXPECT_EQ(row->TFldValue(kLocValue).AsCurrency(), Currency::FromDouble(c.localValue));
        EXPECT_EQ(row->TFldValue(kValue).AsCurrency(), Currency::FromDouble(c.value));
        EXPECT_EQ(row->TFldValue(kAccrued).AsCurrency(), Currency::FromDouble(c.accrued));
        EXPECT_EQ(row->GetCtrlBit(23), c.accruedInValue);
    }
}

TEST_P(PPOrecDb, AnswersAboutTheRowItsSecurityAndItsIncome) {
    Insert(20, {{"SLC_Symbol", "CASH$"}, {"SLC_LastDivRate", 0.02}, {"SLC_DivIntRate", 0.05}});
    struct Case {
        const char* name;
        Row row;
        bool missingPrice, cash;
        TOptionsType option;
        double margin;
        double income;
    };
    const Case cases[] = {
        {"a held security without a price", {}, true, false, opt_NotOption, 0.5, 15},
        {"below the smallest quantity", {.qty = 0.000001}, false, false, opt_NotOption, 0.5, 0},
        {"valued at zero", {.bits = 4}, false, false, opt_NotOption, 0.5, 15},
        {"a kept price", {.bits = 256}, false, false, opt_NotOption, 0.5, 15},
        {"a price source", {.source = "prev"}, false, false, opt_NotOption, 0.5, 15},
        {"priced", {.price = 12}, false, false, opt_NotOption, 0.5, 15},
        {"an option by its symbol, no computed data", {.symbol = "IBM+"}, true, false, opt_PutOption, 0, 0},
        {"an option type in the bits", {.symbol = "XYZ", .bits = 2 << 16}, true, false, opt_CallOption, 0, 0},
        {"a cash-like row is no option", {.symbol = "XYZ", .price = 1, .bits = (2 << 16) | 8}, false, true,
         opt_NotOption, 0, 0},
        {"a cash-like security by its price", {.symbol = "MMF", .price = 1}, false, true, opt_NotOption, 0, 0},
        {"base cash earns on its value", {.symbol = "CASH$", .type = 10, .qty = 1000, .price = 1}, false, true,
         opt_NotOption, 0, 0},
        {"no income for other types", {.type = 21}, true, false, opt_NotOption, 0.5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db.Execute("DELETE FROM Portfolio_Positions");
        Position(c.row);
        auto rec = Open();
        if (c.row.type == 10) {
            rec->FsEdit();
            rec->SeTFld(kValue, Variant(Currency(1000)));
            rec->FsPost();
        }
        EXPECT_EQ(rec->IsMissingPrice(), c.missingPrice);
        EXPECT_EQ(rec->IsCashSecurity(false), c.cash);
        EXPECT_EQ(rec->GetOptionType(), c.option);
        EXPECT_DOUBLE_EQ(rec->GetMarginFactor(), c.margin);
        EXPECT_EQ(rec->CalcPPOIncome(), c.row.type == 10 ? Currency(50) : Currency::FromDouble(c.income));
    }
}

TEST_P(PPOrecDb, ASweepNoteDecidesWhetherACashLikeSecurityIsTheSweep) {
    Position({.symbol = "MMF", .price = 1});
    auto rec = Open();
    EXPECT_TRUE(rec->IsCashSecurity(true));  // no sweep note: cash-like is enough
    Insert(8, {{"ANT_ClientAccountNumber", "A-1"}, {"ANT_CreateDate", Variant::FromDate(kToday - 10)},
               {"ANT_NoteType", 8}, {"ANT_Symbol", "OTHER"}});
    EXPECT_FALSE(rec->IsCashSecurity(true));
    EXPECT_TRUE(rec->IsCashSecurity(false));
    Insert(8, {{"ANT_ClientAccountNumber", "A-1"}, {"ANT_CreateDate", Variant::FromDate(kToday - 5)},
               {"ANT_NoteType", 8}, {"ANT_Symbol", "mmf"}});
    EXPECT_TRUE(rec->IsCashSecurity(true));
}

TEST_P(PPOrecDb, CalcRecFieldsRefreshesSymbolAndOptionColumnsAndLeavesPricingForLater) {
    Position({.symbol = "zro"});
    Position({.symbol = "IBM+"});
    auto rec = Open();
    TDnloadType dl = TDnloadType::DnloadIfNeeded;
    EXPECT_THROW(rec->ComputeValues(true, true, dl, false), NotAvailableError);
    EXPECT_THROW(rec->GetAndSetStalePrice(kToday), NotAvailableError);
    EXPECT_THROW(rec->CalcRecFields(ByteSet{kSymbol, kMktPrice}, true), NotAvailableError);
    EXPECT_EQ(rec->State(), dsBrowse);
    EXPECT_EQ(Stored(14, "PPO_ProgCtrlBits", "PPO_Symbol"), (std::vector<std::string>{"0", "0"}));

    rec->CalcRecFields(ByteSet{kSymbol}, true);
    EXPECT_EQ(Stored(14, "PPO_Symbol", "PPO_Sequence"), (std::vector<std::string>{"ZRO", "IBM+"}));
    EXPECT_EQ(Stored(14, "PPO_ProgCtrlBits", "PPO_Sequence"),
              (std::vector<std::string>{"4", std::to_string((1 << 16) | (1 << 20))}));
    EXPECT_EQ(data_->slfResets.size(), 2u);

    // The option columns come from the security once for both fields; no option clears them.
    rec = Open();
    rec->CalcRecFields(ByteSet{kOptionExpDate, kContractPrice}, true);
    auto rows = Open();
    for (rows->FsFirst(); !rows->Eof(); rows->Next()) {
        const bool option = rows->TFldValue(kSymbol).AsString() == "IBM+";
        SCOPED_TRACE(rows->TFldValue(kSymbol).AsString());
        EXPECT_EQ(rows->TFldValue(kOptionExpDate).AsDate(), option ? EncodeDate(2024, 9, 19) : 0);
        EXPECT_DOUBLE_EQ(rows->TFldValue(kContractPrice).AsDouble(), option ? 150 : 0);
    }
    EXPECT_TRUE(Logged("CalcRecFields options=opt_NotOption"));
}

QV_BOTH_BACKENDS(PPOrecDb);

}  // namespace
}  // namespace qv::ppo_test
