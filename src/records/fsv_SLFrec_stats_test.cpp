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
#include "schema/fsv_SLFfields.h"
#include "records/fsv_SLFrec.h"
#include "records/testsupport/RecordsTestDb.h"

namespace qv::slfstats_test {
namespace {

// Each test fills a test database with a security and its distributions or trades, opens the
// security record, calls the method under test and compares the returned values, the record's
// fields and the stored rows. Statistics and projections change only what is held in memory until
// UpdateBatch, so their tests can tell the record from the table, while the repair stores its rows
// itself. The table-driven tests reuse one symbol and empty the security and distribution tables
// before each case, so no case sees the rows of another. Ages and schedules are worked out from
// one fixed today, on which the literal dates in the expectations depend.
constexpr int kSDH = 24, kSLF = 19, kPTR = 12;
// Field numbers used to read the rows back; the inserts address the same columns by name, so the
// two must keep meaning the same columns.
constexpr int kSdhDate = 3, kSdhCode = 4, kSdhExDate = 5, kSdhAmount = 6, kSdhSource = 10, kSdhTemp = 12;

// Moving this date breaks literal expectations as well as relative ones: a payment 159 days before
// 20 May 2024 falls on 13 December 2023, which the frequency test expects as "12/13x4".
const TDateTime kToday = test::kFinOpsToday;  // Monday 20 May 2024

TDateTime Day(int y, int m, int d) { return EncodeDate(y, m, d); }

// Renders a date for comparison; zero, which the statistics use for no date, becomes "-" instead
// of being decoded.
std::string Iso(TDateTime d) {
    if (d <= 0) return "-";
    int y = 0, m = 0, dd = 0;
    DecodeDate(d, y, m, dd);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, dd);
    return buf;
}

// Rounds to six decimals before formatting, so that a remainder such as 0.5 less 0.2 compares as
// "0.3" whatever binary noise the subtraction leaves.
std::string Amt(double v) { return FloatToStr(RoundVariantTo(v, 6)); }

// The values Set12MonSDHstats hands back through its reference parameters: the sum over the
// window, the frequency times the last payment, the frequency, and the latest ex-date and payment
// date. The payment date may lie in the past: with quarterly payments up to 15 May it is 15 May,
// five days before today.
struct Stats {
    double ttm = 0, fc = 0;
    std::uint16_t freq = 0;
    TDateTime priorEx = 0, nextPmt = 0;
};

// One distribution row to insert. The tests use designated initialisers, which must name the
// fields in the order declared here, so reordering them breaks the callers.
struct Dist {
    TDateTime date;
    const char* code = "DV+";
    double amount = 0;
    // Zero means that no ex-date is given; the column is then left out of the insert.
    TDateTime exDate = 0;
    // Shares added per share held, used by the split rows: 1 is a two for one, -0.5 a one for two.
    double qty = 0;
    const char* source = "";
    bool temp = false;
};

// Shared fixture: the helpers insert rows by column name and read them back as short text lines,
// so that a whole result compares as a list of strings.
class SLFstatsDb : public test::RecordsDb {
protected:
    // Takes the columns by value because the symbol is appended to them before the insert.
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
        // The ex-date counts back from the payment, so a payment 5 days ago went ex 15 days ago.
        // Tests that place a payment near the edge of the window have to keep both dates in mind.
        for (int d : daysAgo) Distribution(symbol, {.date = kToday - d, .code = code, .amount = amount,
                                                    .exDate = kToday - d - 10});
    }
    // Each call fetches a record of its own, so a second Open shows what the table holds while the
    // first record still carries unsaved changes.
    std::unique_ptr<TSLFrec> Open(const char* symbol) {
        auto rec = RecAs<TSLFrec>(Ops().GetSLFrec(symbol, "*"));
        if (!rec || !rec->IsOnRecord()) ADD_FAILURE() << "no security row " << symbol;
        return rec;
    }
    static Stats Run(TSLFrec& rec, TDateTime end = kToday) {
        Stats s;
        // A value no case expects, so that a frequency of 0 afterwards proves the method wrote it
        // and did not merely leave the initial zero alone.
        s.freq = 99;
        const TTacClassSets& classes = TacClassSets();
        // Asks for dividends and interest together and without a forecast; the test of the
        // forecast window calls the method directly for that reason.
        rec.Set12MonSDHstats(end, classes.Dividend | classes.Interest, s.ttm, s.fc, s.freq, s.priorEx, s.nextPmt,
                             false);
        return s;
    }
    // The symbol's distribution rows as they are stored: "date code amount source[ temp]".
    std::vector<std::string> StoredRows(const char* symbol) {
        // The empty code set does not filter, so gains and splits come back beside dividends. The
        // range runs 400 days past today to take in projected rows up to the end of the year.
        auto rows = Ops().GetSDHrecsForDateRange(symbol, TacSet{}, 0, kToday + 400, "*");
        return Lines(*rows);
    }
    // Works on any record set, stored or only in memory, which lets the projection test compare
    // the returned set and the table in the same form.
    static std::vector<std::string> Lines(TADOrec& rows) {
        std::vector<std::string> out;
        for (rows.FsFirst(); !rows.EoforEmpty(); rows.Next()) {
            std::string line = Iso(rows.TFldValue(kSdhDate).AsDate()) + " " + rows.TFldValue(kSdhCode).AsString() +
                               " " + Amt(rows.TFldValue(kSdhAmount).AsDouble());
            const std::string source = rows.TFldValue(kSdhSource).AsString();
            if (!source.empty()) line += " " + source;
            // The ex-date is shown for temporary rows only; the expected lines of ordinary rows
            // therefore say nothing about theirs.
            if (rows.TFldValue(kSdhTemp).AsBoolean()) line += " temp ex " + Iso(rows.TFldValue(kSdhExDate).AsDate());
            out.push_back(line);
        }
        return out;
    }
};

// ---- trailing statistics

TEST_P(SLFstatsDb, StatisticsRewriteTheSchedulesAndRateOfThePostedRowOnly) {
    // Starts from schedules that the history contradicts, once a year in January, so that a
    // rewrite is visible. Bits 10 and 11 are set to be cleared by the call, and bit 3 to show that
    // the other bits survive.
    Security("ACME", {{"SLF_ExDivDates", "01/01x1"}, {"SLF_PaymentDates", "01/15x1"},
                      {"SLF_ProgCtrlBits", (1 << 10) | (1 << 11) | (1 << 3)}});
    for (TDateTime pay : {Day(2023, 8, 15), Day(2023, 11, 15), Day(2024, 2, 15), Day(2024, 5, 15)})
        Distribution("ACME", {.date = pay, .amount = 0.25, .exDate = pay - 15});
    auto rec = Open("ACME");
    const Stats s = Run(*rec);

    EXPECT_DOUBLE_EQ(s.ttm, 1.0);
    // The forecast is the frequency times the last payment, 4 x 0.25. It equals the trailing sum
    // here only because the four payments are alike; the split cases tell the two apart.
    EXPECT_DOUBLE_EQ(s.fc, 1.0);
    EXPECT_EQ(s.freq, 4);
    EXPECT_EQ(Iso(s.priorEx), "2024-04-30");
    EXPECT_EQ(Iso(s.nextPmt), "2024-05-15");
    EXPECT_DOUBLE_EQ(rec->GetLastPmtPerShr(), 0.25);
    EXPECT_EQ(rec->GetDivIntFreq(), 4);
    // The record must be back in browse state: the new values are posted to the row in memory,
    // with no edit left open for the caller to finish.
    EXPECT_EQ(rec->State(), dsBrowse);
    EXPECT_EQ(rec->TFldValue(slff::ExDivDates).AsString(), "04/30x4");
    EXPECT_EQ(rec->TFldValue(slff::PaymentDates).AsString(), "05/15x4");
    // The record also keeps both schedules as plain members, and these must follow the rewritten
    // columns.
    EXPECT_EQ(rec->PaymtDateStr, "05/15x4");
    EXPECT_EQ(rec->ExPayDateStr, "04/30x4");
    EXPECT_DOUBLE_EQ(rec->TFldValue(slff::PaymentRate).AsDouble(), 1.0);
    EXPECT_EQ(rec->TFldValue(slff::ProgCtrlBits).AsInteger(), 1 << 3);
    EXPECT_EQ(rec->TFldValue(slff::DistribGeneration).AsInteger(), 5);  // was never written

    // The caller writes the row; until then the table holds what it held.
    EXPECT_EQ(Stored(kSLF, "SLF_PaymentDates", "SLF_Symbol"), (std::vector<std::string>{"01/15x1"}));
    // Read through a second record, since the first one already shows the new values.
    auto stored = Open("ACME");
    EXPECT_TRUE(stored->TFldIsNullorBlank(slff::PaymentRate));
    EXPECT_TRUE(stored->TFldIsNullorBlank(slff::DistribGeneration));
    rec->UpdateBatch();
    EXPECT_EQ(Stored(kSLF, "SLF_PaymentDates", "SLF_Symbol"), (std::vector<std::string>{"05/15x4"}));
}

TEST_P(SLFstatsDb, WithoutStatisticsTheRowKeepsItsSchedulesAndRate) {
    const Variant none = Variant::Null();
    // A case gives the stored settings and whether the statistics may replace the entered
    // schedules and rate. A Null generation or rate means that the column is left out of the
    // insert, which differs from storing a zero.
    struct Case {
        const char* name;
        Variant generation;
        TDateTime maturity;  // 0: none
        bool keepBit;
        Variant rate;
        int payments;
        int generationAfter;
        bool rewritten;
    };
    const TDateTime bond = Day(2030, 6, 30);
    // A bond whose generation is 5 or Null ends at 2, while one at 1 keeps it. The keep bit
    // protects the entered values only when there is a rate: with the bit set and no rate, the row
    // is rewritten after all.
    const Case cases[] = {
        {"one payment in the window", none, 0, false, none, 1, 5, false},
        {"kept as entered with a rate", 1, 0, true, 3.0, 4, 1, false},
        {"kept as entered, but no rate yet", 1, 0, true, none, 4, 1, true},
        {"a bond derived from its history", 5, bond, false, 3.0, 4, 2, false},
        {"a bond with no derivation chosen", none, bond, false, 3.0, 4, 2, false},
        {"a bond paying by its schedule history", 1, bond, false, 3.0, 4, 1, false},
        {"rate and schedule as entered", 2, 0, false, 3.0, 4, 2, false},
        {"history statistics", 4, 0, false, 3.0, 4, 4, true},
        // 1 January 1900 is no date: not a bond.
        {"a maturity date of day 2", none, Day(1900, 1, 1), false, 3.0, 4, 5, true},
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
        if (c.maturity > 0) cols.push_back({"SLF_MaturityDate", Variant::FromDate(c.maturity)});
        Security("ACME", cols);
        // Four payments 91 days apart, all within the year; cutting the list to one entry leaves
        // only the payment of five days ago, too little to derive a schedule from.
        std::vector<int> daysAgo{5, 96, 187, 278};
        daysAgo.resize(static_cast<std::size_t>(c.payments));
        Payments("ACME", "DV+", 0.5, daysAgo);
        auto rec = Open("ACME");
        const Stats s = Run(*rec);
        EXPECT_EQ(rec->TFldValue(slff::DistribGeneration).AsInteger(), c.generationAfter);
        // Any text other than the starting one counts as rewritten; the exact texts are checked in
        // the tests that use fixed histories.
        EXPECT_EQ(rec->TFldValue(slff::PaymentDates).AsString() != "01/15x1", c.rewritten);
        EXPECT_EQ(rec->TFldValue(slff::ExDivDates).AsString() != "01/01x1", c.rewritten);
        // The call must leave the keep bit as it was, also in the case where it rewrites the row
        // in spite of it.
        EXPECT_EQ(rec->GetCtrlBit(27), c.keepBit);
        if (c.rewritten) {
            // Four payments of 0.5 give 2.0, which differs from the entered 3.0, so the rate was
            // really replaced.
            EXPECT_DOUBLE_EQ(rec->TFldValue(slff::PaymentRate).AsDouble(), 2.0);
            EXPECT_EQ(s.freq, 4);
            continue;
        }
        // A row that is not rewritten must not gain a rate either: a Null rate stays Null and does
        // not turn into a zero.
        EXPECT_EQ(rec->TFldIsNullorBlank(slff::PaymentRate), c.rate.IsNull());
        EXPECT_EQ(s.ttm, 0);
        EXPECT_EQ(s.fc, 0);
        EXPECT_EQ(s.freq, 0);
        EXPECT_EQ(s.priorEx, 0);
        EXPECT_EQ(s.nextPmt, 0);
        // The record's own copies of the statistics must be zero too, not only the values handed
        // back.
        EXPECT_EQ(rec->GetTTMDivIntRate(), 0);
        EXPECT_EQ(rec->GetLastPmtPerShr(), 0);
    }
}

TEST_P(SLFstatsDb, SplitsRestateTheSumsAccumulatedBeforeThem) {
    // A split divides what was summed before it by 1 + qty, to state old payments in today's
    // shares; later payments count as they are.
    struct Case {
        const char* name;
        TDateTime splitDate;
        double qty;
        double ttm, lastPmt;
    };
    // With four payments of 0.25, a two for one after the second gives 0.5 / 2 + 0.5 = 0.75, and a
    // one for two gives 0.5 / 0.5 + 0.5 = 1.5. After the last payment, the split halves the sum to
    // 0.5 and the last payment to 0.125. A quantity of -0.9999 or less is ignored, which also
    // keeps the divisor away from zero.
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
        // The forecast uses the restated last payment: after the split of 16 May it is 4 x 0.125 =
        // 0.5.
        EXPECT_NEAR(s.fc, 4 * c.lastPmt, 1e-12);
        // The rate written to the row is the trailing sum, not the forecast: 0.75 in the first
        // case, where the forecast is 1.0.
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
    // Twelve payments each. The two dividend lists step by 26 days because 30 would put the oldest
    // 52 + 330 = 382 days back, outside the year; with 26 it is 338 days back, or 339 for the
    // other list.
    std::vector<int> monthly52, monthly53, interest;
    for (int k = 0; k < 12; ++k) {
        monthly52.push_back(52 + 26 * k);
        monthly53.push_back(53 + 26 * k);
        interest.push_back(10 + 30 * k);
    }
    // The frequency equals the number of payment days, not of rows. Age affects only the last
    // payment: past 159 days for four a year, or 52 for twelve, it becomes 0 and takes the
    // forecast with it, while the trailing sum, the frequency and the schedule text stay.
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
        // For a stale history and for interest alone the last payment is 0, so the forecast must
        // be 0 although the frequency is not.
        EXPECT_NEAR(s.fc, c.freq * c.lastPmt, 1e-12);
        EXPECT_NEAR(s.ttm, c.ttm, 1e-12);
        EXPECT_EQ(rec->TFldValue(slff::PaymentDates).AsString(), c.payText);
    }
}

TEST_P(SLFstatsDb, TheWindowFollowsTheMethodAndTheForecast) {
    // Quarterly 0.25, and 0.30 declared (ex three days ago) and paid in 20 days.
    struct Case {
        const char* name;
        int generation;
        TDateTime end;
        bool forecast;
        int freq;
        double lastPmt, ttm;
        TDateTime nextPmt;
    };
    // The five payments add up to 4 x 0.25 + 0.30 = 1.3. With the end 90 days on, the payment of
    // 278 days ago lies 368 days before it and drops out, leaving 3 x 0.25 + 0.30 = 1.05 and a
    // frequency of 4.
    const Case cases[] = {
        // Up to the end date only: the declared payment is not in.
        {"recent rows only", 4, kToday, false, 4, 0.25, 1.0, kToday - 5},
        // Rows up to 170 days on: paid after the end, but ex before it.
        {"declared payments count", 1, kToday, false, 5, 0.30, 1.3, kToday + 20},
        // A year before a later end leaves the oldest payment out...
        {"later end", 5, kToday + 90, false, 4, 0.30, 1.05, kToday + 20},
        // ...which a forecast keeps, its window reaching back a year from today.
        {"later end, forecast", 5, kToday + 90, true, 5, 0.30, 1.3, kToday + 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db.Execute("DELETE FROM SecList_FixedData");
        db.Execute("DELETE FROM SecList_DividendHistory");
        Security("ACME", {{"SLF_DistribGeneration", c.generation}});
        Payments("ACME", "DV+", 0.25, {5, 96, 187, 278});
        // The payment day lies after today and the ex-date before it, so the row tells a window
        // that goes by payment date from one that also admits declared payments.
        Distribution("ACME", {.date = kToday + 20, .amount = 0.30, .exDate = kToday - 3});
        auto rec = Open("ACME");
        Stats s;
        const TTacClassSets& classes = TacClassSets();
        rec->Set12MonSDHstats(c.end, classes.Dividend | classes.Interest, s.ttm, s.fc, s.freq, s.priorEx, s.nextPmt,
                              c.forecast);
        EXPECT_EQ(s.freq, c.freq);
        EXPECT_NEAR(rec->GetLastPmtPerShr(), c.lastPmt, 1e-12);
        EXPECT_NEAR(s.ttm, c.ttm, 1e-12);
        EXPECT_EQ(Iso(s.nextPmt), Iso(c.nextPmt));
    }
}

// ---- projected rows

TEST_P(SLFstatsDb, ProjectedRowsFollowThePaymentScheduleInTheReturnedSetOnly) {
    const Variant none = Variant::Null();
    struct Case {
        const char* name;
        const char* exDates;
        const char* payDates;
        Variant maturity;
        int incomeType;
        std::vector<std::string> rows;
    };
    // Each amount is the yearly rate of 1.0 divided by the frequency, 0.25 for four a year. The
    // rent case has no ex schedule, so its ex-date is the payment day, and its month-end schedule
    // gives 30 June and 30 September but 31 December again. A weekly schedule yields an empty set.
    const Case cases[] = {
        {"quarterly dividends", "02/01x4", "02/15x4", none, 0,
         {"2024-08-15 DV+ 0.25 temp ex 2024-08-01", "2024-11-15 DV+ 0.25 temp ex 2024-11-01"}},
        {"a bond's interest up to maturity", "02/01x4", "11/15x4", Variant::FromDate(Day(2024, 10, 31)), 0,
         {"2024-08-15 IN+ 0.25 temp ex 2024-08-01"}},
        {"rent", "", "03/31x4", none, 6,
         {"2024-06-30 RNT 0.25 temp ex 2024-06-30", "2024-09-30 RNT 0.25 temp ex 2024-09-30",
          "2024-12-31 RNT 0.25 temp ex 2024-12-31"}},
        {"weekly", "05/03x52", "05/03x52", none, 0, {}},
        {"a maturity date of day 2 is none", "02/01x4", "02/15x4", Variant::FromDate(Day(1900, 1, 1)), 0,
         {"2024-08-15 DV+ 0.25 temp ex 2024-08-01", "2024-11-15 DV+ 0.25 temp ex 2024-11-01"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db.Execute("DELETE FROM SecList_FixedData");
        db.Execute("DELETE FROM SecList_DividendHistory");
        std::vector<test::ColValue> cols{{"SLF_ExDivDates", c.exDates}, {"SLF_PaymentDates", c.payDates},
                                         {"SLF_PaymentRate", 1.0}, {"SLF_IncomeType", c.incomeType}};
        if (!c.maturity.IsNull()) cols.push_back({"SLF_MaturityDate", c.maturity});
        Security("ACME", cols);
        // An earlier projection in the range and a real payment.
        Distribution("ACME", {.date = Day(2024, 8, 15), .amount = 0.2, .temp = true});
        Distribution("ACME", {.date = Day(2024, 6, 3), .amount = 0.3});
        const std::vector<std::string> before = StoredRows("ACME");

        auto rec = Open("ACME");
        auto projected = rec->MakeTempSDHrecsForDateRange(kToday, Day(2024, 12, 31));
        ASSERT_TRUE(projected);
        EXPECT_EQ(Lines(*projected), c.rows);
        // Building the projection must not touch the table: neither the new rows nor the removal
        // of the old temporary one may show yet.
        EXPECT_EQ(StoredRows("ACME"), before);

        // The owner decides to keep them: the earlier projection gives way.
        projected->UpdateBatch();
        std::vector<std::string> after{"2024-06-03 DV+ 0.3"};
        after.insert(after.end(), c.rows.begin(), c.rows.end());
        // Both lists are sorted because the order of the stored rows is not what is being tested.
        std::sort(after.begin(), after.end());
        std::vector<std::string> stored = StoredRows("ACME");
        std::sort(stored.begin(), stored.end());
        EXPECT_EQ(stored, after);
    }
    EXPECT_TRUE(Logged("MakeTempSDHrecsForDateRange for " + FormatUserDate(kToday) + " ~ " +
                       FormatUserDate(Day(2024, 12, 31))));
    // For the bond the logged range ends at its maturity, 31 October, and not at the requested 31
    // December.
    EXPECT_TRUE(Logged("MakeTempSDHrecsForDateRange for " + FormatUserDate(kToday) + " ~ " +
                       FormatUserDate(Day(2024, 10, 31))));

    // Schedule-driven distributions are never projected.
    db.Execute("UPDATE SecList_FixedData SET SLF_DistribGeneration = 0");
    // Uses the security left by the last case, whose schedule did give rows before. The answer is
    // a null pointer, unlike the empty set a weekly schedule gives, so callers have to tell the
    // two apart.
    EXPECT_EQ(Open("ACME")->MakeTempSDHrecsForDateRange(kToday, Day(2024, 12, 31)), nullptr);
}

// ---- fund distribution repair

class FixupDb : public SLFstatsDb {
protected:
    // Buys carry a negative amount and gain payments a positive one with no quantity; the gain per
    // share is the amount divided by the shares held.
    void Trade(const char* acct, const char* symbol, TDateTime date, const char* tac, double qty, double amount) {
        Insert(kPTR, {{"PTR_ClientAccountNumber", acct}, {"PTR_Symbol", symbol}, {"PTR_Date", Variant::FromDate(date)},
                      {"PTR_TAC", tac}, {"PTR_Quantity", qty}, {"PTR_Amount", Currency::FromDouble(amount)}});
    }
    // Opens the record afresh each time, so a second run works from the rows the first one stored.
    std::string Fixup(const char* symbol) {
        std::string result;
        Open(symbol)->FixupMutualFundDistribs(0, result);
        return result;
    }
};

TEST_P(FixupDb, GainDistributionsBookedAsDividendsAreRecodedOrSplitOff) {
    // The two accounts hold 100 and 200 shares, so gains of 50 and 100 both mean 0.5 a share, and
    // 20 and 40 both mean 0.2.
    Security("ACMEX");
    Trade("A-1", "ACMEX", Day(2023, 9, 1), "BUY", 100, -1000);
    Trade("A-2", "ACMEX", Day(2023, 9, 1), "BUY", 200, -2000);
    // Before the latest gain distribution on file: left alone.
    Trade("A-1", "ACMEX", Day(2024, 1, 20), "CGD", 0, 40);
    // Would match, as 40 / 100 = 0.4, but it is older than the gain row of 1 February, which marks
    // where the repair starts.
    Distribution("ACMEX", {.date = Day(2024, 1, 20), .amount = 0.4});
    Distribution("ACMEX", {.date = Day(2024, 2, 1), .code = "CGD", .amount = 0.1});
    // A whole match, paid to both accounts.
    Trade("A-1", "ACMEX", Day(2024, 3, 15), "CGD", 0, 50);
    Trade("A-2", "ACMEX", Day(2024, 3, 15), "CGD", 0, 100);
    // The gain of 0.5 is the whole row, so the row keeps its amount and only its code changes to
    // CGD.
    Distribution("ACMEX", {.date = Day(2024, 3, 15), .amount = 0.5});
    // A dividend with a short-term gain in one row: the gain is split off once.
    Trade("A-1", "ACMEX", Day(2024, 4, 15), "SGD", 0, 20);
    Trade("A-2", "ACMEX", Day(2024, 4, 15), "SGD", 0, 40);
    // Only 0.2 of the 0.5 is gain: the dividend row is cut to 0.3 and a new SGD row takes the 0.2,
    // marked with the source "#".
    Distribution("ACMEX", {.date = Day(2024, 4, 15), .amount = 0.5});
    // Entered by hand: never touched.
    Trade("A-1", "ACMEX", Day(2024, 4, 30), "CGD", 0, 30);
    // The amount matches in full, 30 / 100 = 0.3, so only the source mark keeps this row from
    // being recoded.
    Distribution("ACMEX", {.date = Day(2024, 4, 30), .amount = 0.3, .source = "#"});
    // More gain than the row holds: left whole, never a negative remainder.
    Trade("A-1", "ACMEX", Day(2024, 5, 10), "CGD", 0, 50);
    // The gain works out at 0.5 a share, just above the 0.4999 of the row; the two are compared
    // without a tolerance wide enough to bridge that gap.
    Distribution("ACMEX", {.date = Day(2024, 5, 10), .amount = 0.4999});

    // The result names only the latest repair: the row of 15 March was recoded too but does not
    // appear in the text.
    const std::string expected = "FixupMutualFundDistribs=ACMEX " + FormatUserDate(Day(2024, 4, 15)) + " SGD";
    EXPECT_EQ(Fixup("ACMEX"), expected);
    EXPECT_TRUE(Logged(expected));
    std::vector<std::string> stored = StoredRows("ACMEX");
    EXPECT_EQ(stored, (std::vector<std::string>{"2024-01-20 DV+ 0.4", "2024-02-01 CGD 0.1", "2024-03-15 CGD 0.5",
                                                "2024-04-15 DV+ 0.3", "2024-04-15 SGD 0.2 #", "2024-04-30 DV+ 0.3 #",
                                                "2024-05-10 DV+ 0.4999"}));
    auto split = Ops().GetSDHrecsForDateRange("ACMEX", TacSet{TacFromCode("SGD")}, 0, kToday, "*");
    ASSERT_TRUE(split && split->IsOnRecord());
    // The dividend row was stored without an ex-date, and the row split off from it gets the
    // payment day as its own.
    EXPECT_EQ(Iso(split->TFldValue(kSdhExDate).AsDate()), "2024-04-15");

    // A second run finds nothing left to repair.
    log.clear();
    EXPECT_EQ(Fixup("ACMEX"), "FixupMutualFundDistribs=ACMEX");
    EXPECT_TRUE(Logged("FixupMutualFundDistribs=ACMEX"));
    EXPECT_EQ(StoredRows("ACMEX"), stored);
}

TEST_P(FixupDb, OnlyFundSymbolsAreRepaired) {
    // All three symbols get the same holding, gain and dividend, a full match at 50 / 100 = 0.5,
    // so only the form of the symbol decides whether the row is recoded.
    for (const char* symbol : {"ACME", "BOLTXX", "SYMAx"}) {
        Security(symbol);
        Trade("A-1", symbol, Day(2023, 9, 1), "BUY", 100, -1000);
        Trade("A-1", symbol, Day(2024, 3, 15), "CGD", 0, 50);
        Distribution(symbol, {.date = Day(2024, 3, 15), .amount = 0.5});
    }
    // A symbol that is not a fund's gets a result ending in "N/A", and its row must stay a
    // dividend.
    EXPECT_EQ(Fixup("ACME"), "FixupMutualFundDistribs=ACME=N/A");
    EXPECT_EQ(Fixup("BOLTXX"), "FixupMutualFundDistribs=BOLTXX=N/A");
    EXPECT_EQ(StoredRows("ACME"), (std::vector<std::string>{"2024-03-15 DV+ 0.5"}));
    EXPECT_EQ(StoredRows("BOLTXX"), (std::vector<std::string>{"2024-03-15 DV+ 0.5"}));
    EXPECT_FALSE(Logged("FixupMutualFundDistribs=ACME"));
    // The last letter in either case.
    EXPECT_EQ(Fixup("SYMAx"), "FixupMutualFundDistribs=SYMAx " + FormatUserDate(Day(2024, 3, 15)) + " CGD");
}

QV_BOTH_BACKENDS(SLFstatsDb);
// Needs its own instantiation: a parameterised GoogleTest suite does not take over that of its
// base class, and without one these tests would not run.
QV_BOTH_BACKENDS(FixupDb);

}  // namespace
}  // namespace qv::slfstats_test
