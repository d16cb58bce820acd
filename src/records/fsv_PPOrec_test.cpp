// The position record class as far as it goes without position pricing, on both engines. Security
// and account columns come from the valuation-object double's scripted values.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "finops/FsvOpsWhere.h"
#include "finops/testsupport/FakeEngine.h"
#include "records/fsv_PPOrec.h"
#include "records/testsupport/RecordsTestDb.h"
#include "service/JobDispatcher.h"

namespace qv::ppo_test {
namespace {

// Portfolio_Positions
constexpr int kSymbol = 4, kSortType = 5, kRType = 6, kCashMargin = 8, kShortLong = 9, kOptionExpDate = 11,
              kContractPrice = 12, kMktPrice = 14, kPriceFactor = 15, kLocValue = 17, kAccrued = 19, kValue = 20,
              kBits = 32;

const TDateTime kToday = test::kFinOpsToday;  // 20 May 2024
const TDateTime kExpiry = EncodeDate(2025, 9, 19);

class PPOrecDb : public test::EngineRecordsDb {
protected:
    void SetUp() override {
        EngineRecordsDb::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        const auto security = [this](const char* symbol, std::initializer_list<test::ColValue> values) {
            engine_->Script.SetSLFValue(symbol, "SLF_Symbol", Variant(symbol));
            for (const test::ColValue& v : values) engine_->Script.SetSLFValue(symbol, v.name, v.value);
        };
        security("ACME", {{"SLF_Currency", "USD"}, {"SLF_MarginFactor", 0.5}, {"SLF_DistribGeneration", 2},
                         {"SLF_PaymentRate", 1.5}});
        security("EUR", {{"SLF_Currency", "EUR"}});
        security("MMF", {{"SLF_Currency", "USD"}, {"SLF_Special", 1}});
        security("ZRO", {{"SLF_Currency", "USD"}, {"SLF_ValueMethod", 1}});
        security("BEUQ", {{"SLF_Currency", "GBP"}, {"SLF_PriceFactor", 0.01}, {"SLF_Special", 5}});
        security("ACME+", {{"SLF_Currency", "USD"}, {"SLF_Optiontype", 1},
                          {"SLF_OptionExpireDate", Variant::FromDate(kExpiry)}, {"SLF_OptionContractPrice", 150.0},
                          {"SLF_UseITMpricing", true}});
        security("LONGOPTN", {{"SLF_Currency", "USD"}, {"SLF_Optiontype", 2},
                              {"SLF_OptionExpireDate", Variant::FromDate(kExpiry)}, {"SLF_OptionContractPrice", 80.0}});
        engine_->Script.SetADTValue("A-1", "ADT_BaseCurrency", "USD");
        engine_->Script.SetADTValue("A-2", "ADT_BaseCurrency", "USD");
        engine_->Script.SetADTValue("A-2", "ADT_NoValueAccruals", true);
    }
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
        {"ACME", 20, 20, "~~~", 0, 1, "ACME", 0, 0},
        {"CASH$", 10, 10, "~CL", 0, 1, "CASH$", 0, 0},                // no security row
        {"EUR", 15, 15, "*CL", 8 | 32, 1, "EUR", 0, 0},                // the currency's cash, foreign
        {"EUR", 20, 15, "~C~", 8 | 32, 1, "EUR", 0, 0},                // becomes the currency's cash row
        {"MMF", 20, 20, "~~~", 8, 1, "MMF", 0, 0},                     // cash-like security
        {"ZRO", 20, 20, "~~~", 4, 1, "ZRO", 0, 0},                     // valued at zero
        {"BEUQ", 20, 20, "~~~", 32 | 512, 0.01, "BEUQ", 0, 0},         // foreign variable debt with a factor
        {"acme+", 20, 20, "~~~", (1 << 16) | (1 << 20), 1, "ACME+", EncodeDate(2024, 9, 19), 150},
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
        {"an option by its symbol, no computed data", {.symbol = "ACME+"}, true, false, opt_PutOption, 0, 0},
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
    Position({.symbol = "ACME+"});
    auto rec = Open();
    TDnloadType dl = TDnloadType::DnloadIfNeeded;
    EXPECT_THROW(rec->ComputeValues(true, true, dl, false), NotAvailableError);
    EXPECT_THROW(rec->GetAndSetStalePrice(kToday), NotAvailableError);
    EXPECT_THROW(rec->CalcRecFields(ByteSet{kSymbol, kMktPrice}, true), NotAvailableError);
    EXPECT_EQ(rec->State(), dsBrowse);
    EXPECT_EQ(Stored(14, "PPO_ProgCtrlBits", "PPO_Symbol"), (std::vector<std::string>{"0", "0"}));

    rec->CalcRecFields(ByteSet{kSymbol}, true);
    EXPECT_EQ(Stored(14, "PPO_Symbol", "PPO_Sequence"), (std::vector<std::string>{"ZRO", "ACME+"}));
    EXPECT_EQ(Stored(14, "PPO_ProgCtrlBits", "PPO_Sequence"),
              (std::vector<std::string>{"4", std::to_string((1 << 16) | (1 << 20))}));
    EXPECT_EQ(engine_->Script.Count("ResetRelevantSLFrec"), 2);

    // The option columns come from the security once for both fields; no option clears them.
    rec = Open();
    rec->CalcRecFields(ByteSet{kOptionExpDate, kContractPrice}, true);
    auto rows = Open();
    for (rows->FsFirst(); !rows->Eof(); rows->Next()) {
        const bool option = rows->TFldValue(kSymbol).AsString() == "ACME+";
        SCOPED_TRACE(rows->TFldValue(kSymbol).AsString());
        EXPECT_EQ(rows->TFldValue(kOptionExpDate).AsDate(), option ? EncodeDate(2024, 9, 19) : 0);
        EXPECT_DOUBLE_EQ(rows->TFldValue(kContractPrice).AsDouble(), option ? 150 : 0);
    }
    EXPECT_TRUE(Logged("CalcRecFields options=opt_NotOption"));
}

QV_BOTH_BACKENDS(PPOrecDb);

}  // namespace
}  // namespace qv::ppo_test
