// The security record's computed columns and defaults on both engines: type defaults, descriptions,
// option kinds, the bond price-scale repair, history source marking, and the symbol look-ups one
// pass hands to a recording job server on loopback.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "finops/FsvOpsWhere.h"
#include "foundation/QVUtils_dates.h"
#include "platform/rtl/Format.h"
#include "records/fsv_RecClasses.h"
#include "schema/fsv_SLFfields.h"
#include "records/fsv_SLFrec.h"
#include "records/testsupport/RecordsTestDb.h"
#include "schema/fs_TabDefs.h"
#include "service/testsupport/RecordingJobServer.h"

namespace qv::slfcalc_test {
namespace {

// The code under test asks Date() for today, so the expectations on today's trades, later prices
// and the twelve-month schedule hold only while Date() returns this day.
const TDateTime kToday = test::kFinOpsToday;  // Monday 20 May 2024
const TDateTime kMaturity = EncodeDate(2030, 11, 15);
const TDateTime kExpiry = EncodeDate(2024, 9, 20);
// Stores a real NULL, which the defaults treat differently from a zero or an empty text.
const Variant kNull = Variant::Null();

// Marks the number as a date for the database. Day arithmetic such as kToday - 5 is done on the
// plain value before it is wrapped.
Variant D(TDateTime d) { return Variant::FromDate(d); }

// Each test has a database and a job server of its own, so job counts start at zero in every test.
// Results are read back from stored rows, not from the record that was calculated.
class SLFcalcDb : public test::RecordsDb {
protected:
    void SetUp() override {
        RecordsDb::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be checked here before going on. server_ then stays null, which TearDown's reset()
        // accepts.
        if (IsSkipped() || HasFatalFailure()) return;
        server_ = std::make_unique<RecordingJobServer>();
        // Has to come before the first pass that computes descriptions, since those passes submit
        // look-up jobs.
        SetJobServerPort(server_->Port());
    }
    void TearDown() override {
        server_.reset();
        RecordsDb::TearDown();
    }

    // The column list is taken by value, so putting the symbol in front leaves the caller's case
    // table unchanged.
    void Security(const char* symbol, std::vector<test::ColValue> cols = {}) {
        cols.insert(cols.begin(), {"SLF_Symbol", symbol});
        Insert(19, cols);
    }
    // The securities in symbol order (all of them for "*").
    std::unique_ptr<TSLFrec> Open(const std::string& symbol = "*") {
        TFsvWhere where(19);
        if (symbol != "*") where.Add(slff::Symbol, "=", symbol);
        auto rec = RecAs<TSLFrec>(where.Open(&Ops(), TRecClass::SLFrec, "*"));
        // The sort fixes both the order in which a pass gathers its look-ups and the row that
        // Next() reaches; FsFirst() then makes the lowest symbol the current row.
        rec->SetSort("SLF_Symbol");
        rec->FsFirst();
        return rec;
    }
    // CalcRecFields on the one security and the row as stored afterwards.
    std::unique_ptr<TSLFrec> Calc(const std::string& symbol, const ByteSet& flds) {
        // The calculating record set is dropped at the end of this statement and a new one is
        // opened, so a value that CalcRecFields did not write through UpdateBatch would show up as
        // missing.
        Open(symbol)->CalcRecFields(flds, false);
        return Open(symbol);
    }
    // The lines of each job the server was sent, in order.
    std::vector<std::vector<std::string>> Jobs() {
        std::vector<std::vector<std::string>> jobs;
        // Each submitted job is one connection, so the number of connections is the number of
        // jobs.
        for (std::size_t i = 0; i < server_->ConnectionCount(); ++i) jobs.push_back(server_->Received(i));
        return jobs;
    }
    // The symbols are the second of a job's four lines, as one comma list.
    static std::vector<std::string> LookUp(const std::string& symbols) {
        return {"10", symbols, "False", "Orvandel_Status_100"};
    }

    std::unique_ptr<RecordingJobServer> server_;
};

// ---- defaults

TEST_P(SLFcalcDb, TypeColumnsComeFromTheFirstCodesTypeRowElseFromTheDefaults) {
    // The columns not passed as arguments are the same in each type row, so only the price factor,
    // lot method and margin tell which row was used.
    const auto type = [this](const char* code, int categ, double factor, int lotMethod, Variant margin) {
        Insert(21, {{"SLT_TypeGrpEtc", code},     {"SLT_Category", categ},          {"SLT_PriceFactor", factor},
                    {"SLT_TaxLotMethod", lotMethod}, {"SLT_MarginFactor", margin},   {"SLT_FeeFactor", 0.75},
                    {"SLT_VolumeDivisor", 100.0},  {"SLT_FedTaxFactor", 0.9},       {"SLT_LocalTaxFactor", 0.8},
                    {"SLT_TaxWithHFactor", 0.15},  {"SLT_BenchmarkIndex", "IDX"},   {"SLT_AccrualMethod", 4}});
    };
    type("STK", 0, 2.5, 3, 0.5);
    type("GRW", 1, 3.5, 2, 0.6);
    type("EUR", 7, 4.5, 1, 0.7);
    type("EUR", 5, 9.5, 9, 0.9);  // a currency code under the region's neighbour is not the currency's type
    // Only the margin is null here. The choice between type row and default is made for each
    // column: the factor 5.5 is still copied while the margin becomes 1.
    type("BLK", 0, 5.5, 4, kNull);

    struct Case {
        const char* name;
        std::vector<test::ColValue> codes;
        double factor;
        int lotMethod;
        double margin, fee, volume, fedTax, localTax, withheld;
        const char* benchmark;
        int accrual;
    };
    // The first code that is not blank decides. STK wins over EUR, giving 2.5 and not 4.5; a type
    // of one space is trimmed to nothing, so GRW is tried next. ZZZ ends the search although it
    // has no type row, so GRW's 3.5 is not used and the defaults apply. SetSLFFieldDefaults has no
    // default for BenchmarkIndex, which is why "OWN" survives in the last two cases.
    const Case cases[] = {
        {"the security type", {{"SLF_SecType", "STK"}, {"SLF_Currency", "EUR"}}, 2.5, 3, 0.5, 0.75, 100, 0.9, 0.8,
         0.15, "IDX", 4},
        {"the group when the type is blank", {{"SLF_SecType", " "}, {"SLF_Group", "GRW"}}, 3.5, 2, 0.6, 0.75, 100, 0.9,
         0.8, 0.15, "IDX", 4},
        {"the currency under its own category", {{"SLF_Currency", "EUR"}}, 4.5, 1, 0.7, 0.75, 100, 0.9, 0.8, 0.15,
         "IDX", 4},
        {"a blank in the type row takes the default", {{"SLF_SecType", "BLK"}}, 5.5, 4, 1, 0.75, 100, 0.9, 0.8, 0.15,
         "IDX", 4},
        {"a code without a type row", {{"SLF_SecType", "ZZZ"}, {"SLF_Group", "GRW"}}, 1, 0, 1, 1, 1, 1, 1, 0, "OWN", 0},
        {"no codes, a bond", {{"SLF_MaturityDate", D(kMaturity)}}, 0.01, 0, 1, 1, 1, 1, 1, 0, "OWN", 0},
    };
    const ByteSet flds{slff::TaxLotMethod,   slff::MarginFactor,   slff::MgmtFeeFactor, slff::PriceFactor,
                       slff::VolumeDivisor,  slff::FedTaxFactor,   slff::LocalTaxFactor, slff::TaxWithHFactor,
                       slff::BenchmarkIndex, slff::AccrualMethod};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db.Execute("DELETE FROM SecList_FixedData");
        std::vector<test::ColValue> cols = c.codes;
        // Every column starts with a value that no type row or default supplies. A column the pass
        // skipped would still read 7, and the cases also show that entered values are replaced,
        // not just nulls.
        for (test::ColValue v : std::vector<test::ColValue>{
                 {"SLF_PriceFactor", 7.0},   {"SLF_MarginFactor", 7.0}, {"SLF_MgmtFeeFactor", 7.0},
                 {"SLF_TaxLotMethod", 7},    {"SLF_VolumeDivisor", 7.0}, {"SLF_FedTaxFactor", 7.0},
                 {"SLF_LocalTaxFactor", 7.0}, {"SLF_TaxWithHFactor", 7.0}, {"SLF_BenchmarkIndex", "OWN"},
                 {"SLF_AccrualMethod", 7}})
            cols.push_back(v);
        Security("ACME", cols);
        auto row = Calc("ACME", flds);
        EXPECT_DOUBLE_EQ(row->TFldValue(slff::PriceFactor).AsDouble(), c.factor);
        EXPECT_EQ(row->TFldValue(slff::TaxLotMethod).AsInteger(), c.lotMethod);
        EXPECT_DOUBLE_EQ(row->TFldValue(slff::MarginFactor).AsDouble(), c.margin);
        EXPECT_DOUBLE_EQ(row->TFldValue(slff::MgmtFeeFactor).AsDouble(), c.fee);
        EXPECT_DOUBLE_EQ(row->TFldValue(slff::VolumeDivisor).AsDouble(), c.volume);
        EXPECT_DOUBLE_EQ(row->TFldValue(slff::FedTaxFactor).AsDouble(), c.fedTax);
        EXPECT_DOUBLE_EQ(row->TFldValue(slff::LocalTaxFactor).AsDouble(), c.localTax);
        EXPECT_DOUBLE_EQ(row->TFldValue(slff::TaxWithHFactor).AsDouble(), c.withheld);
        EXPECT_EQ(row->TFldValue(slff::BenchmarkIndex).AsString(), c.benchmark);
        EXPECT_EQ(row->TFldValue(slff::AccrualMethod).AsInteger(), c.accrual);
    }
}

// A column id of 0 walks all columns, a positive id touches that one, and force decides whether
// values already set are overwritten.
TEST_P(SLFcalcDb, SetSLFFieldDefaultsFillsNullsOrForcesAndPosts) {
    struct Case {
        const char* name;
        std::vector<test::ColValue> cols;
        int fldId;
        bool force;
        Variant factor, maturityPrice, margin, lotMethod, approval, generation;
    };
    // A stock keeps a null redemption price, since that default exists only with a maturity date.
    // In the last case the null redemption price becomes 100 and takes the price factor with it,
    // from 0.001 to 0.01, although force is off and the factor was already set. Forcing one column
    // leaves the others as they were, nulls included.
    const Case cases[] = {
        {"every null of a bond", {{"SLF_MaturityDate", D(kMaturity)}}, 0, false, 0.01, 100.0, 1.0, 0, true, 5},
        {"every null of a stock", {}, 0, false, 1.0, kNull, 1.0, 0, true, 5},
        {"set values stay",
         {{"SLF_PriceFactor", 2.0}, {"SLF_MarginFactor", 0.5}, {"SLF_TaxLotMethod", 3}, {"SLF_ApprovalStatus", false},
          {"SLF_DistribGeneration", 1}},
         0, false, 2.0, kNull, 0.5, 3, false, 1},
        {"forced, one column", {{"SLF_PriceFactor", 2.0}, {"SLF_MarginFactor", 0.5}}, slff::MarginFactor, true, 2.0,
         kNull, 1.0, kNull, kNull, kNull},
        {"forced, every column",
         {{"SLF_PriceFactor", 2.0}, {"SLF_MarginFactor", 0.5}, {"SLF_DistribGeneration", 1},
          {"SLF_MaturityDate", D(kMaturity)}, {"SLF_MaturityPrice", 98.0}},
         0, true, 0.01, 100.0, 1.0, 0, true, 5},
        {"a maturity date of day 2 is none", {{"SLF_MaturityDate", D(2)}}, 0, false, 1.0, kNull, 1.0, 0, true, 5},
        {"a bond's redemption price sets the factor",
         {{"SLF_MaturityDate", D(kMaturity)}, {"SLF_PriceFactor", 0.001}}, slff::MaturityPrice, false, 0.01, 100.0,
         kNull, kNull, kNull, kNull},
    };
    // Reads the field through FieldByName because TFldValue turns a null Boolean into False, which
    // would hide an approval status left null. Comparing as text lets one helper serve numbers,
    // Booleans and nulls.
    const auto expectValue = [](TSLFrec& row, int fld, const Variant& want, const char* what) {
        SCOPED_TRACE(what);
        const Field& f = row.FieldByName(FieldNameById(19, fld));
        if (want.IsNull()) EXPECT_TRUE(f.IsNull());
        else EXPECT_EQ(f.AsVariant().AsString(), want.AsString());
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db.Execute("DELETE FROM SecList_FixedData");
        Security("BOLT", c.cols);
        auto rec = Open("BOLT");
        rec->SetSLFFieldDefaults(c.fldId, c.force);
        // The method posts its own edit, so the caller gets the record back outside edit mode.
        EXPECT_EQ(rec->State(), dsBrowse);
        // SetSLFFieldDefaults posts the row but does not write the batch. Without this call the
        // record opened next would show the old values.
        rec->UpdateBatch();
        auto row = Open("BOLT");
        expectValue(*row, slff::PriceFactor, c.factor, "price factor");
        expectValue(*row, slff::MaturityPrice, c.maturityPrice, "maturity price");
        expectValue(*row, slff::MarginFactor, c.margin, "margin factor");
        expectValue(*row, slff::TaxLotMethod, c.lotMethod, "lot method");
        expectValue(*row, slff::ApprovalStatus, c.approval, "approval");
        expectValue(*row, slff::DistribGeneration, c.generation, "distribution generation");
    }
}

TEST_P(SLFcalcDb, SymbolIsUpperCasedAndANullDistributionGenerationBecomesFive) {
    Security("acme");
    // Already upper case and with a generation set, so this row shows what the pass must leave
    // alone.
    Security("BOLT", {{"SLF_DistribGeneration", 2}});
    Open()->CalcRecFields({slff::Symbol, slff::DistribGeneration}, true);
    EXPECT_EQ(Stored(19, "SLF_Symbol", "SLF_Symbol"), (std::vector<std::string>{"ACME", "BOLT"}));
    EXPECT_EQ(Stored(19, "SLF_DistribGeneration", "SLF_Symbol"), (std::vector<std::string>{"5", "2"}));
}

TEST_P(SLFcalcDb, ScheduleColumnsAreRefreshedFromHistoryUnlessTheMethodKeepsThem) {
    constexpr int kBit27 = 1 << 27, kBits10And11 = (1 << 10) | (1 << 11);
    struct Case {
        const char* symbol;
        Variant generation;
        double rate;
        const char* payments;
        const char* exDates;
        int bits;
        const char* storedGeneration;
    };
    // Methods 5 and null are refreshed, 2 and 0 keep the entered schedule, rate and control bits.
    // DIVB starts with a null method and ends with 5 stored, although the pass asks for the
    // payment rate alone.
    const Case cases[] = {
        {"DIVA", 5, 1.0, "02/15x4", "02/05x4", 0, "5"},
        {"DIVB", kNull, 1.0, "02/15x4", "02/05x4", 0, "5"},
        {"DIVC", 2, 3.0, "01/01x1", "01/01x1", kBit27 | kBits10And11, "2"},
        {"DIVD", 0, 3.0, "01/01x1", "01/01x1", kBit27 | kBits10And11, "0"},
    };
    for (const Case& c : cases) {
        Security(c.symbol, {{"SLF_DistribGeneration", c.generation}, {"SLF_PaymentRate", 3.0},
                            {"SLF_ProgCtrlBits", kBit27 | kBits10And11}, {"SLF_PaymentDates", "01/01x1"},
                            {"SLF_ExDivDates", "01/01x1"}});
        // Four quarterly payments of 0.25 within the twelve months before today give a rate of 1.0
        // in place of the entered 3.0. The earliest month of the cycle is February, hence 02/15x4,
        // and ex-dates ten days earlier give 02/05x4.
        for (const TDateTime paid : {EncodeDate(2023, 8, 15), EncodeDate(2023, 11, 15), EncodeDate(2024, 2, 15),
                                     EncodeDate(2024, 5, 15)})
            Insert(24, {{"SDH_Symbol", c.symbol}, {"SDH_Date", D(paid)}, {"SDH_ExDate", D(paid - 10)},
                        {"SDH_DividendCode", "DV+"}, {"SDH_AmountPerShare", 0.25}});
    }
    // One of the three schedule columns is enough: the rate, the payment dates and the ex-dates
    // are refreshed together, once per row.
    Open()->CalcRecFields({slff::PaymentRate}, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symbol);
        auto row = Open(c.symbol);
        EXPECT_DOUBLE_EQ(row->TFldValue(slff::PaymentRate).AsDouble(), c.rate);
        // The schedules as they read: month, day and payments a year.
        const auto schedule = [&row](int fld) {
            std::uint16_t month = 0, day = 0, freq = 0;
            row->GetPmtMonDayFreq(row->TFldValue(fld).AsString(), month, day, freq);
            return fmt::format("{:02}/{:02}x{}", month, day, freq);
        };
        EXPECT_EQ(schedule(slff::PaymentDates), c.payments);
        EXPECT_EQ(schedule(slff::ExDivDates), c.exDates);
        EXPECT_EQ(row->TFldValue(slff::ProgCtrlBits).AsInteger(), c.bits);
        EXPECT_EQ(row->FieldByName("SLF_DistribGeneration").AsVariant().AsString(), c.storedGeneration);
    }
}

// ---- descriptions and option kinds

TEST_P(SLFcalcDb, DescriptionsAreCapitalisedGetTheirSuffixOrTheLatestTradesText) {
    const auto trade = [this](TDateTime date, const char* tac, const char* symbol, const char* text) {
        Insert(12, {{"PTR_ClientAccountNumber", "A-1"}, {"PTR_Date", D(date)}, {"PTR_Symbol", symbol},
                    {"PTR_TAC", tac}, {"PTR_Description", text}});
    };
    // For NEWCO the sale of 10 May has to win: it is later than the buy of 2 May, while the
    // dividend, the exercise and today's buy are passed over. The trade's text is taken as it
    // stands, because capitalising happens before the trade is looked up.
    trade(EncodeDate(2024, 5, 2), "BUY", "NEWCO", "newco common shares");
    trade(EncodeDate(2024, 5, 10), "SLL", "NEWCO", "Newco Common");
    trade(EncodeDate(2024, 5, 13), "DV+", "NEWCO", "Newco dividend");
    trade(EncodeDate(2024, 5, 14), "XOP", "NEWCO", "Newco exercise");
    trade(kToday, "BUY", "NEWCO", "Newco today");
    trade(kToday, "BUY", "TODAYCO", "Todayco today");

    struct Case {
        const char* name;
        const char* symbol;
        std::vector<test::ColValue> cols;
        std::string description;
        bool lookedUp;
    };
    const std::string maturity = FormatUserDate(kMaturity);
    const std::string expiry = FormatUserDate(kExpiry);
    // A rate or strike already in the text suppresses the suffix, and the security is then looked
    // up instead, as UST31 shows with 4.25. A text that already holds "exp:" in any letter case
    // gets neither suffix nor look-up. An empty text is still looked up, even when a trade then
    // supplies the description.
    const Case cases[] = {
        {"a bond",
         "UST30",
         {{"SLF_Description", "us TREASURY note"}, {"SLF_PaymentRate", 4.25}, {"SLF_MaturityDate", D(kMaturity)},
          {"SLF_MaturityPrice", 100.0}},
         "Us Treasury Note @4.25 Exp:" + maturity,
         false},
        {"a bond whose text holds its rate",
         "UST31",
         {{"SLF_Description", "ust 4.25 2030"}, {"SLF_PaymentRate", 4.25}, {"SLF_MaturityDate", D(kMaturity)},
          {"SLF_MaturityPrice", 100.0}},
         "Ust 4.25 2030",
         true},
        {"an option",
         "ACME+",
         {{"SLF_Description", "acme put"}, {"SLF_Optiontype", 1}, {"SLF_OptionExpireDate", D(kExpiry)},
          {"SLF_OptionContractPrice", 150.0}},
         "Acme Put @150 Exp:" + expiry,
         false},
        {"a suffix already there", "UST32", {{"SLF_Description", "ust @4.25 exp:11/15/2030"}, {"SLF_MaturityDate",
         D(kMaturity)}, {"SLF_MaturityPrice", 100.0}}, "Ust @4.25 Exp:11/15/2030", false},
        {"a stock", "ACME", {{"SLF_Description", "acme-bolt & co.ltd"}}, "Acme-Bolt & Co.Ltd", true},
        {"no text: the latest trade before today", "NEWCO", {}, "Newco Common", true},
        {"no text and only a trade of today", "TODAYCO", {}, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db.Execute("DELETE FROM SecList_FixedData");
        Security(c.symbol, c.cols);
        // The server keeps the jobs of all earlier cases, so each case is judged by how many were
        // added.
        const std::size_t jobsBefore = server_->ConnectionCount();
        auto row = Calc(c.symbol, {slff::Description});
        EXPECT_EQ(row->TFldValue(slff::Description).AsString(), c.description);
        const std::vector<std::vector<std::string>> jobs = Jobs();
        if (c.lookedUp) {
            // An ASSERT, since jobs.back() below must not be reached with an empty list.
            ASSERT_EQ(jobs.size(), jobsBefore + 1);
            EXPECT_EQ(jobs.back(), LookUp(c.symbol));
        } else {
            EXPECT_EQ(jobs.size(), jobsBefore);
        }
    }
}

TEST_P(SLFcalcDb, TheOptionKindIsTheSymbolsOrAKindItsTextCannotShow) {
    struct Case {
        const char* symbol;
        Variant stored;
        int kind;
    };
    // A stored kind outside 0 to 6 becomes 0, then a kind recognised from the symbol replaces
    // whatever is left. So 9 ends as 0, the 4 of ACMECFD stays, and the 2 of ACME^ gives way to 3.
    const Case cases[] = {
        {"ACME+", 0, 1},      // put by its marker
        {"ACME-", kNull, 2},  // call by its marker
        {"ACME^", 2, 3},      // the marker wins over a stored kind
        {"ACME", 9, 0},       // no kind past the last
        {"ACMECFD", 4, 4},    // a contract for difference is no symbol form
        {"BOLT", kNull, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symbol);
        db.Execute("DELETE FROM SecList_FixedData");
        Security(c.symbol, {{"SLF_Optiontype", c.stored}});
        // Asks for the expiry date but checks the kind: any of the three option columns sets it.
        EXPECT_EQ(Calc(c.symbol, {slff::OptionExpireDate})->TFldValue(slff::Optiontype).AsInteger(), c.kind);
        // The integer alone cannot tell a null from a stored 0, and BOLT's null has to be written
        // as 0.
        EXPECT_FALSE(Open(c.symbol)->FieldByName("SLF_Optiontype").IsNull());
    }
}

// ---- history tables

TEST_P(SLFcalcDb, BondPricesAreBroughtOntoTheScaleOfTheNewest) {
    struct Price {
        int daysAgo;
        Variant close;
        const char* repaired;
    };
    struct Case {
        const char* name;
        double maturityPrice;
        std::vector<Price> prices;
    };
    // Prices are walked from the newest back, and each repaired price is the reference for the
    // next. In the first case 98.5 / 0.985 is 100, above the threshold of 80, so 0.985 becomes
    // 98.5; 97 fits and stays; 97 / 0.96 is about 101, giving 96. Tomorrow's price of 1.0 lies
    // past the date range and is neither changed nor used as reference. Zero and null closes are
    // skipped, so 99 is still the reference for 0.98.
    const Case cases[] = {
        {"per unit onto per 100",
         100,
         {{-1, 1.0, "1"}, {0, 98.5, "98.5"}, {3, 0.985, "98.5"}, {5, 97.0, "97"}, {9, 0.96, "96"}}},
        {"per 100 onto per unit", 100, {{1, 0.99, "0.99"}, {4, 98.0, "0.98"}, {6, 0.97, "0.97"}}},
        {"a day without a price keeps the scale", 100, {{1, 99.0, "99"}, {2, 0.0, "0"}, {3, kNull, "NULL"},
                                                        {4, 0.98, "98"}}},
        {"no redemption price, no repair", 0, {{1, 99.0, "99"}, {2, 0.98, "0.98"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db.Execute("DELETE FROM SecList_FixedData");
        db.Execute("DELETE FROM SecList_PriceHistory");
        Security("BND30", {{"SLF_MaturityDate", D(kMaturity)}, {"SLF_MaturityPrice", c.maturityPrice}});
        std::vector<std::string> want;
        for (const Price& p : c.prices) {
            Insert(23, {{"SPH_Symbol", "BND30"}, {"SPH_Date", D(kToday - p.daysAgo)}, {"SPH_Close", p.close}});
            // Expected values are collected in insertion order, to line up with the stored rows
            // read by sequence below.
            want.push_back(p.repaired);
        }
        // Another security's price inside the same date range, which the repair must not touch.
        Insert(23, {{"SPH_Symbol", "OTHER"}, {"SPH_Date", D(kToday - 3)}, {"SPH_Close", 0.5}});
        want.push_back("0.5");
        Calc("BND30", {slff::MaturityPrice});
        std::vector<std::string> got;
        for (const std::string& close : Stored(23, "SPH_Close", "SPH_Sequence"))
            got.push_back(close == "NULL" ? close : FloatToStr(std::stod(close)));
        EXPECT_EQ(got, want);
    }
}

TEST_P(SLFcalcDb, ADownloadTypeChangeMarksTheNamedSourcesOfEveryHistoryTable) {
    Security("ACME");
    // A source of at most one character is left alone, so "#", the empty text and "Q" stay, while
    // "Feedco" and "QS" become "~".
    const char* const sources[] = {"Feedco", "#", "", "Q", "QS"};
    for (const char* s : sources) {
        Insert(23, {{"SPH_Symbol", "ACME"}, {"SPH_Date", D(kToday - 5)}, {"SPH_DataSource", s}});
        Insert(24, {{"SDH_Symbol", "ACME"}, {"SDH_Date", D(kToday - 5)}, {"SDH_DataSource", s}});
        Insert(25, {{"SFH_Symbol", "ACME"}, {"SFH_Date", D(kToday - 5)}, {"SFH_DataSource", s}});
    }
    // Dated tomorrow, past the range that ends today, so this source keeps its name; the BOLT row
    // below keeps its own because the symbol differs.
    Insert(23, {{"SPH_Symbol", "ACME"}, {"SPH_Date", D(kToday + 1)}, {"SPH_DataSource", "Later"}});
    Insert(24, {{"SDH_Symbol", "BOLT"}, {"SDH_Date", D(kToday - 5)}, {"SDH_DataSource", "Other"}});
    Calc("ACME", {slff::DownLoadType});
    const std::vector<std::string> marked{"~", "#", "", "Q", "~"};
    std::vector<std::string> prices = marked, dividends = marked;
    prices.push_back("Later");
    dividends.push_back("Other");
    EXPECT_EQ(Stored(23, "SPH_DataSource", "SPH_Sequence"), prices);
    EXPECT_EQ(Stored(24, "SDH_DataSource", "SDH_Sequence"), dividends);
    EXPECT_EQ(Stored(25, "SFH_DataSource", "SFH_Sequence"), marked);
}

// ---- symbol look-ups

TEST_P(SLFcalcDb, APassLooksUpItsSymbolsInOneJob) {
    // Inserted out of order on purpose of the check below: the job lists the symbols in the record
    // set's sort order. BND30 gets a bond suffix and so is not in the list.
    Security("SYMA", {{"SLF_Description", "syma inc"}});
    Security("BOLT", {{"SLF_Description", "bolt corp"}});
    Security("BND30", {{"SLF_Description", "bond"}, {"SLF_PaymentRate", 5.0}, {"SLF_MaturityDate", D(kMaturity)},
                       {"SLF_MaturityPrice", 100.0}});
    Security("ACME", {{"SLF_Description", "acme"}});
    Open()->CalcRecFields({slff::Symbol, slff::Description}, true);
    EXPECT_EQ(Jobs(), (std::vector<std::vector<std::string>>{LookUp("ACME,BOLT,SYMA")}));
    EXPECT_EQ(Stored(19, "SLF_Description", "SLF_Symbol"),
              (std::vector<std::string>{"Acme", "Bond @5 Exp:" + FormatUserDate(kMaturity), "Bolt Corp", "Syma Inc"}));

    // The current row alone; and a pass without a description to look up sends nothing.
    auto rec = Open();
    // In symbol order the rows are ACME, BND30, BOLT and SYMA, so two steps reach BOLT. It is
    // looked up again although the first pass already did so, because symbols are remembered only
    // within one pass.
    rec->Next();
    rec->Next();
    rec->CalcRecFields({slff::Description}, false);
    Open()->CalcRecFields({slff::DistribGeneration}, true);
    EXPECT_EQ(Jobs(), (std::vector<std::vector<std::string>>{LookUp("ACME,BOLT,SYMA"), LookUp("BOLT")}));

    // A job server that does not take the job: said in the job's log, the computed columns kept.
    server_->SetScript({RecordingJobServer::Line("Orvandel_Status_201")});
    // Changed directly in the table so that the next pass has a text to capitalise; otherwise the
    // last check could not tell a stored result from the old one.
    db.Execute("UPDATE SecList_FixedData SET SLF_Description = 'syma again' WHERE SLF_Symbol = 'SYMA'");
    Open()->CalcRecFields({slff::Description}, true);
    // The refused job still counts as a connection. Its three symbols are ACME, BOLT and SYMA, as
    // BND30's text now holds its suffix.
    EXPECT_EQ(Jobs().size(), 3u);
    EXPECT_TRUE(Logged("The symbol look-up for 3 securities could not be handed to the job server"));
    // The batch is written before the look-up is submitted, so a refused job cannot undo the
    // description.
    EXPECT_EQ(Stored(19, "SLF_Description", "SLF_Symbol").back(), "Syma Again");
}

TEST_P(SLFcalcDb, ALookUpListTooLongForOneJobLineIsSplitAcrossJobs) {
    // 4,600 symbols of 17 characters: one comma list would be 82,799 characters.
    db.Execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4600) "
               "INSERT INTO SecList_FixedData (SLF_Symbol, SLF_Description) "
               "SELECT 'LOOKUPSYMBOL' || CAST(10000 + i AS TEXT), 'Acme' FROM n");
    Open()->CalcRecFields({slff::Description}, true);
    const std::vector<std::vector<std::string>> jobs = Jobs();
    ASSERT_EQ(jobs.size(), 2u);
    std::string all;
    for (const std::vector<std::string>& job : jobs) {
        // Stops the test before the lines are indexed if a job came in short.
        ASSERT_EQ(job.size(), 4u);
        EXPECT_EQ(job[0], "10");
        EXPECT_LE(job[1].size(), 81920u);
        all += (all.empty() ? "" : ",") + job[1];
    }
    // Each symbol takes 17 characters plus a comma, so 4,551 of them make 81,917 characters; one
    // more would make 81,935 and pass the limit of 81,920. The other 49 go into the second job.
    EXPECT_EQ(jobs[0][1].size(), 4551u * 18 - 1);
    std::string want;
    for (int i = 1; i <= 4600; ++i) want += (i > 1 ? ",LOOKUPSYMBOL" : "LOOKUPSYMBOL") + std::to_string(10000 + i);
    // Joined again, the two lists must equal the full sequence, which shows that no symbol is
    // lost, repeated or moved at the split. The numbers all have five digits, so text order and
    // numeric order agree.
    EXPECT_EQ(all, want);
}

// Supplies the engine parameter to the TEST_P bodies above; GoogleTest runs none of them without
// an instantiation.
QV_BOTH_BACKENDS(SLFcalcDb);

}  // namespace
}  // namespace qv::slfcalc_test
