// The security's trailing distribution statistics, projected distribution rows and the fund
// distribution repair, on both engines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "finops/TFsvOps.h"
#include "foundation/QVTacCodes.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_dates.h"
#include "platform/rtl/Format.h"
#include "records/fsv_RecClasses.h"
#include "records/fsv_SLFfields.h"
#include "records/fsv_SLFrec.h"
#include "records/testsupport/RecordsTestDb.h"

namespace qv::slfstats_test {
namespace {

constexpr int kSDH = 24, kSLF = 19, kPTR = 12;
constexpr int kSdhDate = 3, kSdhCode = 4, kSdhExDate = 5, kSdhAmount = 6, kSdhSource = 10, kSdhTemp = 12;

const TDateTime kToday = test::kFinOpsToday;  // Monday 20 May 2024

TDateTime Day(int y, int m, int d) { return EncodeDate(y, m, d); }

std::string Iso(TDateTime d) {
    if (d <= 0) return "-";
    int y = 0, m = 0, dd = 0;
    DecodeDate(d, y, m, dd);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, dd);
    return buf;
}

std::string Amt(double v) { return FloatToStr(RoundVariantTo(v, 6)); }

struct Stats {
    double ttm = 0, fc = 0;
    std::uint16_t freq = 0;
    TDateTime priorEx = 0, nextPmt = 0;
};

struct Dist {
    TDateTime date;
    const char* code = "DV+";
    double amount = 0;
    TDateTime exDate = 0;
    double qty = 0;
    const char* source = "";
    bool temp = false;
};

class SLFstatsDb : public test::RecordsDb {
protected:
    void Security(const char* symbol, std::vector<test::ColValue> cols = {}) {
        cols.push_back({"SLF_Symbol", symbol});
        Insert(kSLF, cols);
    }
    void Distribution(const char* symbol, const Dist& d) {
        std::vector<test::ColValue> cols{{"SDH_Symbol", symbol},
                                         {"SDH_Date", Variant::FromDate(d.date)},
                                         {"SDH_DividendCode", d.code},
                                         {"SDH_AmountPerShare", d.amount},
                                         {"SDH_QuantityPerShare", d.qty},
                                         {"SDH_DataSource", d.source},
                                         {"SDH_TempRecord", d.temp}};
        if (d.exDate > 0) cols.push_back({"SDH_ExDate", Variant::FromDate(d.exDate)});
        Insert(kSDH, cols);
    }
    // Payments of `amount` the given numbers of days before today, ex ten days before each.
    void Payments(const char* symbol, const char* code, double amount, const std::vector<int>& daysAgo) {
        for (int d : daysAgo) Distribution(symbol, {.date = kToday - d, .code = code, .amount = amount,
                                                    .exDate = kToday - d - 10});
    }
    std::unique_ptr<TSLFrec> Open(const char* symbol) {
        auto rec = RecAs<TSLFrec>(Ops().GetSLFrec(symbol, "*"));
        if (!rec || !rec->IsOnRecord()) ADD_FAILURE() << "no security row " << symbol;
        return rec;
    }
    static Stats Run(TSLFrec& rec, TDateTime end = kToday) {
        Stats s;
        s.freq = 99;
        const TTacClassSets& classes = TacClassSets();
        rec.Set12MonSDHstats(end, classes.Dividend | classes.Interest, s.ttm, s.fc, s.freq, s.priorEx, s.nextPmt,
                             false);
        return s;
    }
    // The symbol's distribution rows as they are stored: "date code amount source[ temp]".
    std::vector<std::string> StoredRows(const char* symbol) {
        auto rows = Ops().GetSDHrecsForDateRange(symbol, TacSet{}, 0, kToday + 400, "*");
        return Lines(*rows);
    }
    static std::vector<std::string> Lines(TADOrec& rows) {
        std::vector<std::string> out;
        for (rows.FsFirst(); !rows.EoforEmpty(); rows.Next()) {
            std::string line = Iso(rows.TFldValue(kSdhDate).AsDate()) + " " + rows.TFldValue(kSdhCode).AsString() +
                               " " + Amt(rows.TFldValue(kSdhAmount).AsDouble());
            const std::string source = rows.TFldValue(kSdhSource).AsString();
            if (!source.empty()) line += " " + source;
            if (rows.TFldValue(kSdhTemp).AsBoolean()) line += " temp ex " + Iso(rows.TFldValue(kSdhExDate).AsDate());
            out.push_back(line);
        }
        return out;
    }
};

// ---- trailing statistics

TEST_P(SLFstatsDb, StatisticsRewriteTheSchedulesAndRateOfThePostedRowOnly) {
    Security("ACME", {{"SLF_ExDivDates", "01/01x1"}, {"SLF_PaymentDates", "01/15x1"},
                      {"SLF_ProgCtrlBits", (1 << 10) | (1 << 11) | (1 << 3)}});
    for (TDateTime pay : {Day(2023, 8, 15), Day(2023, 11, 15), Day(2024, 2, 15), Day(2024, 5, 15)})
        Distribution("ACME", {.date = pay, .amount = 0.25, .exDate = pay - 15});
    auto rec = Open("ACME");
    const Stats s = Run(*rec);

    EXPECT_DOUBLE_EQ(s.ttm, 1.0);
    EXPECT_DOUBLE_EQ(s.fc, 1.0);
    EXPECT_EQ(s.freq, 4);
    EXPECT_EQ(Iso(s.priorEx), "2024-04-30");
    EXPECT_EQ(Iso(s.nextPmt), "2024-05-15");
    EXPECT_DOUBLE_EQ(rec->GetLastPmtPerShr(), 0.25);
    EXPECT_EQ(rec->GetDivIntFreq(), 4);
    EXPECT_EQ(rec->State(), dsBrowse);
    EXPECT_EQ(rec->TFldValue(slff::ExDivDates).AsString(), "04/30x4");
    EXPECT_EQ(rec->TFldValue(slff::PaymentDates).AsString(), "05/15x4");
    EXPECT_EQ(rec->PaymtDateStr, "05/15x4");
    EXPECT_EQ(rec->ExPayDateStr, "04/30x4");
    EXPECT_DOUBLE_EQ(rec->TFldValue(slff::PaymentRate).AsDouble(), 1.0);
    EXPECT_EQ(rec->TFldValue(slff::ProgCtrlBits).AsInteger(), 1 << 3);
    EXPECT_EQ(rec->TFldValue(slff::DistribGeneration).AsInteger(), 5);  // was never written

    // The caller writes the row; until then the table holds what it held.
    EXPECT_EQ(Stored(kSLF, "SLF_PaymentDates", "SLF_Symbol"), (std::vector<std::string>{"01/15x1"}));
    auto stored = Open("ACME");
    EXPECT_TRUE(stored->TFldIsNullorBlank(slff::PaymentRate));
    EXPECT_TRUE(stored->TFldIsNullorBlank(slff::DistribGeneration));
    rec->UpdateBatch();
    EXPECT_EQ(Stored(kSLF, "SLF_PaymentDates", "SLF_Symbol"), (std::vector<std::string>{"05/15x4"}));
}

TEST_P(SLFstatsDb, WithoutStatisticsTheRowKeepsItsSchedulesAndRate) {
    const Variant none = Variant::Null();
    struct Case {
        const char* name;
        Variant generation;
        bool bond;
        bool keepBit;
        Variant rate;
        int payments;
        int generationAfter;
        bool rewritten;
    };
    const Case cases[] = {
        {"one payment in the window", none, false, false, none, 1, 5, false},
        {"kept as entered with a rate", 1, false, true, 3.0, 4, 1, false},
        {"kept as entered, but no rate yet", 1, false, true, none, 4, 1, true},
        {"a bond derived from its history", 5, true, false, 3.0, 4, 2, false},
        {"a bond with no derivation chosen", none, true, false, 3.0, 4, 2, false},
        {"a bond paying by its schedule history", 1, true, false, 3.0, 4, 1, false},
        {"rate and schedule as entered", 2, false, false, 3.0, 4, 2, false},
        {"history statistics", 4, false, false, 3.0, 4, 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db.Execute("DELETE FROM SecList_FixedData");
        db.Execute("DELETE FROM SecList_DividendHistory");
        std::vector<test::ColValue> cols{{"SLF_ExDivDates", "01/01x1"},
                                         {"SLF_PaymentDates", "01/15x1"},
                                         {"SLF_ProgCtrlBits", c.keepBit ? 1 << 27 : 0}};
        if (!c.generation.IsNull()) cols.push_back({"SLF_DistribGeneration", c.generation});
        if (!c.rate.IsNull()) cols.push_back({"SLF_PaymentRate", c.rate});
        if (c.bond) cols.push_back({"SLF_MaturityDate", Variant::FromDate(Day(2030, 6, 30))});
        Security("ACME", cols);
        std::vector<int> daysAgo{5, 96, 187, 278};
        daysAgo.resize(static_cast<std::size_t>(c.payments));
        Payments("ACME", "DV+", 0.5, daysAgo);
        auto rec = Open("ACME");
        const Stats s = Run(*rec);
        EXPECT_EQ(rec->TFldValue(slff::DistribGeneration).AsInteger(), c.generationAfter);
        EXPECT_EQ(rec->TFldValue(slff::PaymentDates).AsString() != "01/15x1", c.rewritten);
        EXPECT_EQ(rec->TFldValue(slff::ExDivDates).AsString() != "01/01x1", c.rewritten);
        EXPECT_EQ(rec->GetCtrlBit(27), c.keepBit);
        if (c.rewritten) {
            EXPECT_DOUBLE_EQ(rec->TFldValue(slff::PaymentRate).AsDouble(), 2.0);
            EXPECT_EQ(s.freq, 4);
            continue;
        }
        EXPECT_EQ(rec->TFldIsNullorBlank(slff::PaymentRate), c.rate.IsNull());
        EXPECT_EQ(s.ttm, 0);
        EXPECT_EQ(s.fc, 0);
        EXPECT_EQ(s.freq, 0);
        EXPECT_EQ(s.priorEx, 0);
        EXPECT_EQ(s.nextPmt, 0);
        EXPECT_EQ(rec->GetTTMDivIntRate(), 0);
        EXPECT_EQ(rec->GetLastPmtPerShr(), 0);
    }
}

TEST_P(SLFstatsDb, SplitsRestateTheSumsAccumulatedBeforeThem) {
    struct Case {
        const char* name;
        TDateTime splitDate;
        double qty;
        double ttm, lastPmt;
    };
    const Case cases[] = {
        {"two for one after two payments", Day(2023, 12, 1), 1, 0.75, 0.25},
        {"two for one after the last payment", Day(2024, 5, 16), 1, 0.5, 0.125},
        {"one for two", Day(2023, 12, 1), -0.5, 1.5, 0.25},
        {"at the limit, ignored", Day(2023, 12, 1), -0.9999, 1.0, 0.25},
        {"below the limit, ignored", Day(2023, 12, 1), -3, 1.0, 0.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db.Execute("DELETE FROM SecList_FixedData");
        db.Execute("DELETE FROM SecList_DividendHistory");
        Security("ACME");
        for (TDateTime pay : {Day(2023, 8, 15), Day(2023, 11, 15), Day(2024, 2, 15), Day(2024, 5, 15)})
            Distribution("ACME", {.date = pay, .amount = 0.25, .exDate = pay - 15});
        Distribution("ACME", {.date = c.splitDate, .code = "SP+", .qty = c.qty});
        auto rec = Open("ACME");
        const Stats s = Run(*rec);
        EXPECT_NEAR(s.ttm, c.ttm, 1e-12);
        EXPECT_NEAR(rec->GetLastPmtPerShr(), c.lastPmt, 1e-12);
        EXPECT_EQ(s.freq, 4);
        EXPECT_NEAR(s.fc, 4 * c.lastPmt, 1e-12);
        EXPECT_NEAR(rec->TFldValue(slff::PaymentRate).AsDouble(), c.ttm, 1e-12);
    }
}

TEST_P(SLFstatsDb, FrequencyAndLastPaymentFollowTheHistory) {
    struct Case {
        const char* name;
        const char* code;
        double amount;
        std::vector<int> daysAgo;
        std::vector<Dist> more;
        int freq;
        double lastPmt, ttm;
        const char* payText;
    };
    std::vector<int> monthly52, monthly53, interest;
    for (int k = 0; k < 12; ++k) {
        monthly52.push_back(52 + 26 * k);
        monthly53.push_back(53 + 26 * k);
        interest.push_back(10 + 30 * k);
    }
    const Case cases[] = {
        {"quarterly, paid 159 days ago", "DV+", 0.25, {159, 189, 219, 249}, {}, 4, 0.25, 1.0, "12/13x4"},
        {"quarterly, paid 160 days ago: stale", "DV+", 0.25, {160, 190, 220, 250}, {}, 4, 0, 1.0, "12/12x4"},
        {"monthly, paid 52 days ago", "DV+", 0.1, monthly52, {}, 12, 0.1, 1.2, "03/29x12"},
        {"monthly, paid 53 days ago: stale", "DV+", 0.1, monthly53, {}, 12, 0, 1.2, "03/28x12"},
        // The last payment was booked in two rows of one day: one payment of their sum.
        {"one payment in two dividend rows", "DV+", 0.25, {96, 187, 278},
         {{.date = kToday - 5, .amount = 0.15, .exDate = kToday - 15},
          {.date = kToday - 5, .amount = 0.10, .exDate = kToday - 15}},
         4, 0.25, 1.0, "05/15x4"},
        {"one payment in a dividend and an interest row", "DV+", 0.25, {96, 187, 278},
         {{.date = kToday - 5, .amount = 0.15, .exDate = kToday - 15},
          {.date = kToday - 5, .code = "IN+", .amount = 0.10, .exDate = kToday - 15}},
         4, 0.25, 1.0, "05/15x4"},
        // Without dividends the interest payments give the frequency; no dividend is recent.
        {"monthly interest only", "IN+", 0.1, interest, {}, 12, 0, 1.2, "05/10x12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db.Execute("DELETE FROM SecList_FixedData");
        db.Execute("DELETE FROM SecList_DividendHistory");
        Security("ACME");
        Payments("ACME", c.code, c.amount, c.daysAgo);
        for (const Dist& d : c.more) Distribution("ACME", d);
        auto rec = Open("ACME");
        const Stats s = Run(*rec);
        EXPECT_EQ(s.freq, c.freq);
        EXPECT_NEAR(rec->GetLastPmtPerShr(), c.lastPmt, 1e-12);
        EXPECT_NEAR(s.fc, c.freq * c.lastPmt, 1e-12);
        EXPECT_NEAR(s.ttm, c.ttm, 1e-12);
        EXPECT_EQ(rec->TFldValue(slff::PaymentDates).AsString(), c.payText);
    }
}

QV_BOTH_BACKENDS(SLFstatsDb);

}  // namespace
}  // namespace qv::slfstats_test
