// Reading schedules, the schedule dates around a date, the payment per unit on a date, accrued
// interest and dividends per unit and the zero-coupon price of the security record, on both engines.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "foundation/QVTacCodes.h"
#include "foundation/QVUtils_dates.h"
#include "platform/rtl/Clock.h"
#include "records/fsv_RecClasses.h"
#include "schema/fsv_SLFfields.h"
#include "records/fsv_SLFrec.h"
#include "records/testsupport/RecordsTestDb.h"

namespace qv::slfsched_test {
namespace {

using DT = TDivDatTypes;

TDateTime D(int y, int m, int d) { return EncodeDate(y, m, d); }

// Dates are compared as text so that a failed check prints a readable date, with "0" for no date.
std::string Text(TDateTime d) {
    if (d == 0) return "0";
    int y = 0, m = 0, day = 0;
    DecodeDate(d, y, m, day);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, day);
    return buf;
}

// One security row; dates of 0 and empty texts stay NULL.
struct Sec {
    // The fields hold a row that accrues nothing and has no schedule, so a test sets only what it
    // is about.
    const char* ex = "";
    const char* pay = "";
    double rate = 0;
    // With 2 the payment comes from the rate and the schedule, and history rows are left out of
    // it.
    int gen = 2;  // -1: NULL
    TDateTime issuance = 0;
    TDateTime maturity = 0;
    TDateTime firstPmt = 0;
    int method = 0;
    double priceFactor = 1;
    double maturityPrice = 0;
    int timing = 0;
};

// Keeps one security, ACME, and gives the tests helpers for its history, its computed data and the
// clock. Each record is read back through Ops, so the tests see values that have passed through
// the database.
class SLFschedDb : public test::RecordsDb {
protected:
    // Replaces the security row and loads it again. History and computed rows are untouched, so
    // they can be written before or after this call.
    std::unique_ptr<TSLFrec> Security(const Sec& s) {
        db.Execute("DELETE FROM SecList_FixedData");
        std::vector<test::ColValue> cols = {{"SLF_Symbol", "ACME"},
                                            {"SLF_PaymentRate", s.rate},
                                            {"SLF_PriceFactor", s.priceFactor},
                                            {"SLF_AccrualMethod", s.method},
                                            {"SLF_MaturityPrice", s.maturityPrice},
                                            {"SLF_AccrualTiming", s.timing}};
        // An empty text leaves the column out of the insert, which is how it stays NULL; the
        // optional columns below follow the same rule.
        if (*s.ex) cols.push_back({"SLF_ExDivDates", s.ex});
        if (*s.pay) cols.push_back({"SLF_PaymentDates", s.pay});
        if (s.gen >= 0) cols.push_back({"SLF_DistribGeneration", s.gen});
        if (s.issuance > 0) cols.push_back({"SLF_IssueDate", Variant::FromDate(s.issuance)});
        if (s.maturity > 0) cols.push_back({"SLF_MaturityDate", Variant::FromDate(s.maturity)});
        if (s.firstPmt > 0) cols.push_back({"SLF_FirstPmtDate", Variant::FromDate(s.firstPmt)});
        Insert(19, cols);
        auto rec = RecAs<TSLFrec>(Ops().GetSLFrec("ACME", "*"));
        // A fatal assertion cannot be used in a function that returns a value, so a failed load is
        // reported here and the test goes on.
        EXPECT_TRUE(rec && rec->IsOnRecord());
        return rec;
    }
    // One date serves as both the dividend date and the ex-date, which is why the history tests
    // expect equal ex and payment dates.
    void Dividend(TDateTime date, double perShare, const char* code = "DV+") {
        Insert(24, {{"SDH_Symbol", "ACME"},
                    {"SDH_Date", Variant::FromDate(date)},
                    {"SDH_ExDate", Variant::FromDate(date)},
                    {"SDH_DividendCode", code},
                    {"SDH_AmountPerShare", perShare}});
    }
    // Clears the table first, so a second call in a test replaces the figures instead of adding a
    // row.
    void Computed(double divIntRate, TDateTime lastDivDate, double lastDivRate) {
        db.Execute("DELETE FROM SecList_ComputedData");
        Insert(20, {{"SLC_Symbol", "ACME"}, {"SLC_DivIntRate", divIntRate},
                    {"SLC_LastDivDate", Variant::FromDate(lastDivDate)}, {"SLC_LastDivRate", lastDivRate}});
    }
    // Sets the clock to noon, so a date that was not cut to whole days would show up. The cast
    // throws if the clock in use is not the fake one.
    static void SetToday(TDateTime day) { dynamic_cast<FakeClock&>(TheClock()).Set(day + 0.5); }
};

// Covers the reader that the schedule methods rely on: the text is moved to its first date in the
// clock's year, and an empty text falls back on the row's schedules.
TEST_P(SLFschedDb, AScheduleTextReadsAsTheFirstOccurrenceOfTheYear) {
    struct Case {
        const char* text;
        const char* rowPay;
        const char* rowEx;
        double priceFactor;
        int year;  // the clock's
        int mon, day, freq;
    };
    // "11/15x4" goes back from November in steps of three months to 15 February. For "06/30x52"
    // the 30th less four weeks leaves the 2nd, placed in January. Texts that cannot be read give 0
    // for all three outputs.
    const Case cases[] = {
        {"11/15x4", "", "", 1, 2024, 2, 15, 4},
        {"06/30x52", "", "", 1, 2024, 1, 2, 52},  // weeks taken off the day
        {"12/31x12", "", "", 1, 2024, 1, 31, 12},
        {"05/10x365", "", "", 1, 2024, 1, 1, 365},
        {"07/04x26", "", "", 1, 2024, 1, 4, 26},
        {"03/15x1", "", "", 1, 2024, 3, 15, 1},
        {"09/15", "", "", 0.01, 2024, 3, 15, 2},  // a bond without frequency pays twice a year
        {"09/15", "", "", 1, 2024, 9, 15, 0},
        {"02/29x1", "", "", 1, 2024, 2, 29, 1},
        {"02/29x1", "", "", 1, 2023, 0, 0, 0},  // no date in a common year
        {"13/01x4", "", "", 1, 2024, 0, 0, 0},
        {"ab/cdx4", "", "", 1, 2024, 0, 0, 0},
        {"00/00x00", "", "", 1, 2024, 0, 0, 0},
        {"01/15x65540", "", "", 1, 2024, 1, 1, 65535},  // past the count's range: the densest
        {"", "06/15X2", "01/01x4", 1, 2024, 6, 15, 2},  // the row's payment schedule
        {"  ", "06/15", "06/01x2", 1, 2024, 6, 1, 2},    // without "x" the ex-date schedule
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\" in " + std::to_string(c.year));
        // The clock has to be set first, because the year decides the result: "02/29x1" is a date
        // in 2024 and none in 2023.
        SetToday(D(c.year, 5, 20));
        Sec s;
        s.pay = c.rowPay;
        s.ex = c.rowEx;
        s.priceFactor = c.priceFactor;
        auto rec = Security(s);
        // Starting at 99 shows that the outputs are written even when the text cannot be read.
        std::uint16_t mon = 99, day = 99, freq = 99;
        rec->GetPmtMonDayFreq(c.text, mon, day, freq);
        EXPECT_EQ(mon, c.mon);
        EXPECT_EQ(day, c.day);
        EXPECT_EQ(freq, c.freq);
    }
}

// Puts one schedule date question in each row, with the frequency that must come back, and covers
// days on, before and after a schedule date.
TEST_P(SLFschedDb, ScheduleDatesOfEachTypeAroundADate) {
    struct Case {
        const char* what;
        Sec sec;
        TDateTime obj;
        DT type;
        TDateTime want;
        int freq;
    };
    // Dates on the 15th of March, June, September and December; several securities below are
    // copies of this one with a single field changed.
    Sec quarterly;
    quarterly.ex = "03/15x4";
    Sec monthEnd;
    monthEnd.ex = "11/30x4";  // February, May, August and November ends
    Sec febEnd;
    febEnd.ex = "02/28x1";
    // Read as 30 April and 31 October, so it shows a month end that changes length from one date
    // to the next.
    Sec aprOct;
    aprOct.ex = "10/31x2";
    Sec weekly;
    weekly.ex = "06/30x52";
    // Two weeks between ex-date and payment date make it visible which of the two schedules was
    // read.
    Sec split;
    split.ex = "03/01x4";
    split.pay = "03/15x4";
    Sec payOnly;
    payOnly.pay = "03/15x4";
    // Maturity falls between the June and September dates, so only a day after 15 June meets the
    // cap.
    Sec capped = quarterly;
    capped.maturity = D(2024, 7, 1);
    // The first payment date is later than the June date, which it must replace, and earlier than
    // the December one, which it must leave alone.
    Sec first = quarterly;
    first.firstPmt = D(2024, 9, 15);
    // The next three place issuance around the prior date of 15 March: 14 days before it, inside
    // the 28-day limit; 43 days before it, outside; and after it.
    Sec newBond = quarterly;
    newBond.issuance = D(2024, 3, 1);
    Sec olderBond = quarterly;
    olderBond.issuance = D(2024, 2, 1);
    Sec laterBond = quarterly;
    laterBond.issuance = D(2024, 4, 1);
    Sec blank;
    // The all-zero text must behave as no schedule, which returns the day itself with frequency 1.
    Sec emptied;
    emptied.ex = "00/00x00";
    // Neither part can be read, so both the date and the frequency are 0, in contrast to the
    // missing schedules above.
    Sec unreadable;
    unreadable.ex = "13/45x4";
    Sec dense;
    dense.ex = "05/10x400";  // read as 1 January, more than daily: never stepped
    // Take "next across the year": from 15 March 2026 the walk goes back to 15 December 2024,
    // which is before 20 December, and one step forward gives 15 March 2025. The record rows are
    // one day before the ex-date, and "no schedule" also drops the time of day.
    const Case cases[] = {
        {"next ex", quarterly, D(2024, 5, 20), DT::ddt_NextExDivDate, D(2024, 6, 15), 4},
        {"next ex on the day", quarterly, D(2024, 6, 15), DT::ddt_NextExDivDate, D(2024, 6, 15), 4},
        {"prior ex", quarterly, D(2024, 5, 20), DT::ddt_PriorExDivDate, D(2024, 3, 15), 4},
        {"prior ex is before the day", quarterly, D(2024, 6, 15), DT::ddt_PriorExDivDate, D(2024, 3, 15), 4},
        {"next across the year", quarterly, D(2024, 12, 20), DT::ddt_NextExDivDate, D(2025, 3, 15), 4},
        {"prior across the year", quarterly, D(2025, 1, 10), DT::ddt_PriorExDivDate, D(2024, 12, 15), 4},
        {"leap February end", monthEnd, D(2024, 1, 10), DT::ddt_NextExDivDate, D(2024, 2, 29), 4},
        {"month end after February", monthEnd, D(2024, 3, 1), DT::ddt_NextExDivDate, D(2024, 5, 31), 4},
        {"common February end", monthEnd, D(2023, 3, 15), DT::ddt_PriorExDivDate, D(2023, 2, 28), 4},
        {"prior month end", monthEnd, D(2024, 10, 1), DT::ddt_PriorExDivDate, D(2024, 8, 31), 4},
        {"annual February end, leap", febEnd, D(2024, 1, 1), DT::ddt_NextExDivDate, D(2024, 2, 29), 1},
        {"annual February end, common", febEnd, D(2025, 3, 1), DT::ddt_PriorExDivDate, D(2025, 2, 28), 1},
        {"30 April from a 31st", aprOct, D(2024, 1, 15), DT::ddt_NextExDivDate, D(2024, 4, 30), 2},
        {"31 October", aprOct, D(2024, 12, 1), DT::ddt_PriorExDivDate, D(2024, 10, 31), 2},
        // Next and prior weekly dates on one grid (Mondays, from 2 January 2023).
        {"weekly next", weekly, D(2024, 5, 20), DT::ddt_NextExDivDate, D(2024, 5, 27), 52},
        {"weekly prior", weekly, D(2024, 5, 20), DT::ddt_PriorExDivDate, D(2024, 5, 13), 52},
        {"weekly next between", weekly, D(2024, 5, 22), DT::ddt_NextExDivDate, D(2024, 5, 27), 52},
        {"weekly prior between", weekly, D(2024, 5, 22), DT::ddt_PriorExDivDate, D(2024, 5, 20), 52},
        {"payment schedule", split, D(2024, 5, 20), DT::ddt_NextPmtDate, D(2024, 6, 15), 4},
        {"ex schedule", split, D(2024, 5, 20), DT::ddt_NextExDivDate, D(2024, 6, 1), 4},
        {"ex from payments", payOnly, D(2024, 5, 20), DT::ddt_NextExDivDate, D(2024, 6, 15), 4},
        {"next record", split, D(2024, 5, 20), DT::ddt_NextRecordDate, D(2024, 5, 31), 4},
        {"capped after maturity", capped, D(2024, 6, 20), DT::ddt_NextExDivDate, D(2024, 7, 2), 4},
        {"record capped", capped, D(2024, 6, 20), DT::ddt_NextRecordDate, D(2024, 7, 1), 4},
        {"not capped before", capped, D(2024, 5, 20), DT::ddt_NextPmtDate, D(2024, 6, 15), 4},
        {"first payment", first, D(2024, 5, 20), DT::ddt_NextPmtDate, D(2024, 9, 15), 4},
        {"first payment, ex", first, D(2024, 5, 20), DT::ddt_NextExDivDate, D(2024, 9, 15), 4},
        {"past the first payment", first, D(2024, 10, 1), DT::ddt_NextPmtDate, D(2024, 12, 15), 4},
        {"close to issuance", newBond, D(2024, 5, 20), DT::ddt_PriorPmtDate, D(2024, 3, 1), 4},
        {"record close to issuance", newBond, D(2024, 5, 20), DT::ddt_PriorRecordDate, D(2024, 2, 29), 4},
        {"ex close to issuance", newBond, D(2024, 5, 20), DT::ddt_PriorExDivDate, D(2024, 3, 15), 4},
        {"per schedule close to issuance", newBond, D(2024, 5, 20), DT::ddt_PriorPmtDatePerSpec, D(2024, 3, 15), 4},
        {"far from issuance", olderBond, D(2024, 5, 20), DT::ddt_PriorPmtDate, D(2024, 3, 15), 4},
        {"before issuance", laterBond, D(2024, 5, 20), DT::ddt_PriorPmtDate, D(2024, 4, 1), 4},
        {"no schedule", blank, D(2024, 5, 20) + 0.4, DT::ddt_NextPmtDate, D(2024, 5, 20), 1},
        {"emptied schedule", emptied, D(2024, 5, 20), DT::ddt_PriorExDivDate, D(2024, 5, 20), 1},
        {"unreadable schedule", unreadable, D(2024, 5, 20), DT::ddt_PriorExDivDate, 0, 0},
        {"denser than daily, next", dense, D(2024, 5, 20), DT::ddt_NextExDivDate, D(2026, 1, 1), 400},
        {"denser than daily, prior", dense, D(2024, 5, 20), DT::ddt_PriorExDivDate, D(2023, 1, 1), 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto rec = Security(c.sec);
        std::uint16_t freq = 99;
        // Compared as text, so a mismatch shows two dates and not two day numbers.
        EXPECT_EQ(Text(rec->ApplicableDivIntDateFromSecIdSpec(c.obj, c.type, freq)), Text(c.want));
        EXPECT_EQ(freq, c.freq);
    }
}

// Checks both dates, the shared frequency and the days between them, including schedules that are
// missing or cannot be read.
TEST_P(SLFschedDb, ApplicExPayDatesAreTheLatestOnOrBeforeThePeriodEnd) {
    struct Case {
        const char* what;
        const char* ex;
        const char* pay;
        TDateTime end;
        TDateTime wantEx, wantPay;
        int freq, days;
    };
    // In the fortnightly row, 5 January 2023 plus 27 steps of 14 days is 18 January 2024, and 9
    // January 2023 moves the same way to 22 January, 4 days later. In "ex after payment day" the
    // ex-date has to go back to December, because 20 March lies after the payment.
    const Case cases[] = {
        // Weekly dates run from 2 January of the year before (a Monday in 2023): Monday 20 May.
        {"weekly", "06/30x52", "06/30x52", D(2024, 5, 20), D(2024, 5, 20), D(2024, 5, 20), 52, 0},
        {"weekly before the end", "06/30x52", "", D(2024, 5, 19), D(2024, 5, 13), D(2024, 5, 13), 52, 0},
        {"fortnightly", "01/05x26", "01/09x26", D(2024, 2, 1), D(2024, 1, 18), D(2024, 1, 22), 26, 4},
        {"daily", "01/01x365", "", D(2024, 5, 20), D(2024, 5, 20), D(2024, 5, 20), 365, 0},
        {"quarterly", "03/01x4", "03/15x4", D(2024, 5, 20), D(2024, 3, 1), D(2024, 3, 15), 4, 14},
        {"into the last year", "03/01x4", "03/15x4", D(2024, 2, 10), D(2023, 12, 1), D(2023, 12, 15), 4, 14},
        {"ex after payment day", "03/20x4", "03/15x4", D(2024, 5, 20), D(2023, 12, 20), D(2024, 3, 15), 4, 86},
        {"payment takes the ex-date", "03/15x4", "13/01x4", D(2024, 5, 20), D(2024, 3, 15), D(2024, 3, 15), 4, 0},
        {"leap day in a common year", "02/29x1", "", D(2025, 6, 1), D(2025, 2, 28), D(2025, 2, 28), 1, 0},
        {"quarterly from a February 30", "11/30x4", "", D(2024, 10, 1), D(2024, 8, 31), D(2024, 8, 31), 4, 0},
        {"no schedule", "", "", D(2024, 5, 20), 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sec s;
        s.ex = c.ex;
        s.pay = c.pay;
        auto rec = Security(s);
        // The -1 values must be overwritten, with 0 where there is no schedule.
        TDateTime ex = -1, pay = -1;
        std::uint16_t freq = 99;
        EXPECT_EQ(rec->GetApplicExPayDates(c.end, ex, pay, freq), c.days);
        EXPECT_EQ(Text(ex), Text(c.wantEx));
        EXPECT_EQ(Text(pay), Text(c.wantPay));
        EXPECT_EQ(freq, c.freq);
    }
    // 0 is today, 20 May 2024.
    Sec s;
    // Today is a Monday on this weekly grid, so the payment date found is today itself.
    s.ex = "06/30x52";
    auto rec = Security(s);
    TDateTime ex = 0, pay = 0;
    std::uint16_t freq = 0;
    rec->GetApplicExPayDates(0, ex, pay, freq);
    EXPECT_EQ(Text(pay), "2024-05-20");
}

// The dates lie around 15 June, the next one of a quarterly schedule. The default method 2 keeps
// the history out of it.
TEST_P(SLFschedDb, PaymentInDateRangeCountsAfterTheStartUpToTheEnd) {
    Sec s;
    s.ex = "03/15x4";
    auto rec = Security(s);
    EXPECT_TRUE(rec->PaymentInDateRange(D(2024, 5, 20), D(2024, 6, 30), DT::ddt_NextPmtDate));
    // The period ends on the payment date, which still counts.
    EXPECT_TRUE(rec->PaymentInDateRange(D(2024, 5, 20), D(2024, 6, 15), DT::ddt_NextPmtDate));
    EXPECT_FALSE(rec->PaymentInDateRange(D(2024, 5, 20), D(2024, 6, 14), DT::ddt_NextPmtDate));
    // The payment date is the start of the period, which does not count.
    EXPECT_FALSE(rec->PaymentInDateRange(D(2024, 6, 15), D(2024, 6, 30), DT::ddt_NextPmtDate));
}

// Follows one scheduled security through the rate, then through computed data that is recent, too
// old or without a trailing rate, and ends with a bond.
TEST_P(SLFschedDb, ScheduledSecuritiesPayTheirRateOverTheFrequency) {
    // Gathers the result and the outputs of one call, so that each case can check the ones that
    // matter to it.
    struct Out {
        double result;
        TDateTime ex, pay;
        int freq;
        double prior, ttm, fc;
    };
    const auto rateOn = [](TSLFrec& rec, TDateTime obj) {
        Out o{};
        // The method needs a reference to a 16-bit number, so the frequency is received here and
        // copied afterwards.
        std::uint16_t freq = 0;
        o.result = rec.GetApplicPmtRateForDate(obj, TacClassSets().Dividend, o.ex, o.pay, freq, o.prior, o.ttm, o.fc,
                                               false);
        o.freq = freq;
        return o;
    };
    Sec s;
    s.ex = "03/01x4";
    s.pay = "03/15x4";
    s.rate = 2.0;
    {
        auto rec = Security(s);
        const Out o = rateOn(*rec, D(2024, 6, 1));
        // The annual 2.0 over four payments; the trailing and forecast rates checked below stay
        // annual.
        EXPECT_DOUBLE_EQ(o.result, 0.5);
        EXPECT_EQ(Text(o.ex), "2024-06-01");  // on or before the day
        // The payment due on 15 June is still ahead, so the last one before 1 June is in March.
        EXPECT_EQ(Text(o.pay), "2024-03-15");
        EXPECT_EQ(o.freq, 4);
        EXPECT_DOUBLE_EQ(o.prior, 0.5);
        EXPECT_DOUBLE_EQ(o.ttm, 2.0);
        EXPECT_DOUBLE_EQ(o.fc, 2.0);
        EXPECT_TRUE(Logged("GetApplicPmtRateForDate=" + FormatUserDate(D(2024, 6, 1))));
        EXPECT_TRUE(Logged("UseSDHrates Frequency=4"));
        EXPECT_TRUE(Logged("UseSDHrates Done"));
    }
    // Compounding securities take the computed data's forecast once a recent payment backs it.
    s.gen = 3;
    Computed(1.8, D(2024, 5, 1), 2.4);
    {
        auto rec = Security(s);
        const Out o = rateOn(*rec, D(2024, 5, 20));
        // The last dividend is 19 days old, well within the 365 / 4 + 20 = 111 days allowed.
        EXPECT_DOUBLE_EQ(o.result, 2.4);
        EXPECT_EQ(Text(o.pay), "2024-05-01");
        EXPECT_DOUBLE_EQ(o.fc, 2.4);
    }
    // Now the last dividend is 201 days old, past the 111 allowed.
    Computed(1.8, D(2023, 11, 1), 2.4);
    {
        auto rec = Security(s);
        const Out o = rateOn(*rec, D(2024, 5, 20));
        EXPECT_DOUBLE_EQ(o.result, 0.5);  // the payment is too old
        EXPECT_EQ(Text(o.pay), "2024-03-15");
        // The forecast still comes from the computed data, although the payment itself does not.
        EXPECT_DOUBLE_EQ(o.fc, 2.4);
    }
    Computed(0, D(2024, 5, 1), 2.4);
    {
        auto rec = Security(s);
        EXPECT_DOUBLE_EQ(rateOn(*rec, D(2024, 5, 20)).result, 0.5);  // no trailing rate, no forecast
    }
    // A bond never reads the computed data; without a schedule the dates stay the day itself.
    Sec bond;
    // Method 3 would let another security read the computed data, so the bond is what keeps it out
    // here.
    bond.gen = 3;
    bond.rate = 5.0;
    bond.maturity = D(2030, 1, 15);
    Computed(1.8, D(2024, 5, 1), 2.4);
    auto rec = Security(bond);
    const Out o = rateOn(*rec, D(2024, 5, 20));
    EXPECT_DOUBLE_EQ(o.result, 5.0);
    // A missing schedule counts as one payment a year, so the rate of 5.0 is not divided.
    EXPECT_EQ(o.freq, 1);
    // The ex-date is asked for the day after, and without a schedule that day comes back
    // unchanged; the payment date is asked for the day itself.
    EXPECT_EQ(Text(o.ex), "2024-05-21");
    EXPECT_EQ(Text(o.pay), "2024-05-20");
}

// Runs the same history through each distribution method; the outputs other than the result must
// not depend on the method.
TEST_P(SLFschedDb, HistorySecuritiesPayByTheirDistributionMethod) {
    // Quarterly 0.50 then 0.60 on 15 May: 2.10 over the trailing year, four payments a year.
    Dividend(D(2023, 8, 15), 0.5);
    Dividend(D(2023, 11, 15), 0.5);
    Dividend(D(2024, 2, 15), 0.5);
    Dividend(D(2024, 5, 15), 0.6);
    struct Case {
        int gen;
        double want;
    };
    // The trailing 2.10 over four payments is 0.525, below the last payment of 0.60, so method 5
    // agrees with method 4 here.
    const Case cases[] = {
        {1, 0.6},     // the last payment
        {4, 0.525},   // the trailing rate over the frequency
        {5, 0.525},   // the smaller of the two
        {-1, 0.525},  // NULL reads as 5
        {0, 0.6},     // the last payment, the trailing rate not divided
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("distribution method " + std::to_string(c.gen));
        Sec s;
        s.gen = c.gen;
        s.rate = 9.9;  // never used while the history pays
        auto rec = Security(s);
        TDateTime ex = 0, pay = 0;
        std::uint16_t freq = 0;
        double prior = 0, ttm = 0, fc = 0;
        EXPECT_NEAR(rec->GetApplicPmtRateForDate(D(2024, 5, 20), TacClassSets().Dividend, ex, pay, freq, prior, ttm,
                                                 fc, false),
                    c.want, 1e-12);
        EXPECT_EQ(freq, 4);
        EXPECT_NEAR(prior, 0.6, 1e-12);
        EXPECT_NEAR(ttm, 2.1, 1e-12);
        // The forecast is the last payment of 0.60 at four payments a year.
        EXPECT_NEAR(fc, 2.4, 1e-12);
        EXPECT_EQ(Text(ex), "2024-05-15");
        EXPECT_EQ(Text(pay), "2024-05-15");
    }
}

// With no history rows a method 5 security falls back on its rate, and with a rate of 0 on the
// computed data.
TEST_P(SLFschedDb, WithoutHistoryTheRateOrTheComputedDataPays) {
    const auto rateOn = [](TSLFrec& rec, TDateTime& ex, TDateTime& pay) {
        std::uint16_t freq = 0;
        double prior = 0, ttm = 0, fc = 0;
        return rec.GetApplicPmtRateForDate(D(2024, 5, 20), TacClassSets().Dividend, ex, pay, freq, prior, ttm, fc,
                                           false);
    };
    Sec s;
    s.gen = 5;
    s.rate = 1.2;
    // Starting from -1 shows that both dates are reset to 0 when nothing sets them.
    TDateTime ex = -1, pay = -1;
    // The record is a temporary that lives until the end of the statement, long enough for the
    // call that uses it.
    EXPECT_DOUBLE_EQ(rateOn(*Security(s), ex, pay), 1.2);  // no frequency to divide by
    EXPECT_EQ(ex, 0);
    EXPECT_EQ(pay, 0);
    EXPECT_TRUE(Logged("UseSDHrates Frequency=0"));

    // The rate has to be 0 for the computed data to be reached, since method 5 reads it only when
    // nothing else pays.
    s.rate = 0;
    Computed(1.0, D(2024, 5, 1), 2.0);
    // Without a frequency just the 20 days of grace remain, and 1 May is 19 days before 20 May.
    EXPECT_DOUBLE_EQ(rateOn(*Security(s), ex, pay), 2.0);
    EXPECT_EQ(Text(pay), "2024-05-01");
    // No ex-date was found, so it takes over the payment date that the computed data set.
    EXPECT_EQ(Text(ex), "2024-05-01");
    Computed(1.0, D(2024, 4, 29), 2.0);  // 21 days: too old without a frequency
    EXPECT_DOUBLE_EQ(rateOn(*Security(s), ex, pay), 0);
}

// The row has no schedule, so a payment can be found only if the history has filled one in first.
TEST_P(SLFschedDb, PaymentInDateRangeRefreshesTheScheduleFromHistoryFirst) {
    Dividend(D(2023, 8, 15), 0.5);
    Dividend(D(2023, 11, 15), 0.5);
    Dividend(D(2024, 2, 15), 0.5);
    Dividend(D(2024, 5, 15), 0.6);
    Sec s;  // no schedule of its own
    s.gen = 2;
    // Method 2 skips the history. Without a schedule the next date is the start itself, which lies
    // outside the period.
    EXPECT_FALSE(Security(s)->PaymentInDateRange(D(2024, 5, 20), D(2024, 8, 20), DT::ddt_NextPmtDate));
    s.gen = 5;
    auto rec = Security(s);
    // The history puts the next quarterly date on 15 August, inside the period.
    EXPECT_TRUE(rec->PaymentInDateRange(D(2024, 5, 20), D(2024, 8, 20), DT::ddt_NextPmtDate));
    // The schedule drawn from the history is now on the record itself and not just used for the
    // answer.
    EXPECT_FALSE(rec->TFldIsNullorBlank(slff::PaymentDates));
    // Ends one day before that 15 August date.
    EXPECT_FALSE(rec->PaymentInDateRange(D(2024, 5, 20), D(2024, 8, 14), DT::ddt_NextPmtDate));
}

// Takes one bond through each accrual method on one day, then through the edges: before issuance,
// on the next date and after maturity.
TEST_P(SLFschedDb, AccruedInterestPerUnitByMethod) {
    // 6 a year paid 15 January and 15 July: 3 a coupon over the 182 days of the first half of 2024.
    Sec bond;
    bond.ex = "01/15x2";
    bond.rate = 6.0;
    bond.issuance = D(2020, 1, 15);
    bond.maturity = D(2030, 1, 15);
    // These rows matter to method 15 alone. The one on the prior date and the one the day after
    // the 15th of April are left out, so 0.1 + 0.2 remains.
    Dividend(D(2024, 1, 15), 0.4);
    Dividend(D(2024, 2, 1), 0.1);
    Dividend(D(2024, 4, 15), 0.2, "IN+");
    Dividend(D(2024, 4, 16), 0.8);
    // The last two fields have defaults, so most rows state just the method, the day and the
    // result.
    struct Case {
        int method;
        TDateTime obj;
        double want;
        int timing = 0;
        TDateTime maturity = D(2030, 1, 15);
    };
    const TDateTime apr15 = D(2024, 4, 15);
    // From 15 January to 15 April there are 91 actual days and 90 days of 30/360. The coupon of
    // 3.0 is shared over 182 actual days, 365 / 2 = 182.5 or 360 / 2 = 180. On 15 July the next
    // date is the day itself and the prior one is still January, which gives the whole coupon.
    const Case cases[] = {
        {0, apr15, 0},
        {6, apr15, 0},
        {1, apr15, 3.0 * 91 / 182},
        {7, apr15, 3.0 * 91 / 182},
        {1, apr15, 3.0 * 93 / 182, 2},  // accrual timing adds days
        {2, apr15, 3.0 * 91 / 182.5},
        {8, apr15, 3.0 * 91 / 182.5},
        {3, apr15, 3.0 * 91 / 180},
        {9, apr15, 3.0 * 91 / 180},
        {4, apr15, 3.0 * 90 / 180},
        {10, apr15, 3.0 * 90 / 180},
        {15, apr15, 0.3},  // history rows after the prior date up to the day
        {5, apr15, 0},
        {1, D(2019, 12, 1), 0},  // before issuance
        {1, D(2024, 7, 15), 3.0},  // a full coupon on the next date
        // On or after maturity the day counts stop; 30/360 still counts.
        {1, apr15, 0, 0, D(2024, 3, 1)},
        {4, apr15, 3.0 * 90 / 180, 0, D(2024, 3, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("method " + std::to_string(c.method) + " on " + Text(c.obj));
        Sec s = bond;
        s.method = c.method;
        s.timing = c.timing;
        s.maturity = c.maturity;
        auto rec = Security(s);
        // The account, the quantity and the number after it are arbitrary here, since the method
        // ignores them.
        EXPECT_NEAR(rec->AccruedIntPerUnit(c.obj, "A-1", 100, 0, false), c.want, 1e-12);
    }
    // Method 1 and method 4 each have their own test for the payment date, so both are tried.
    for (int method : {1, 4}) {
        SCOPED_TRACE("on the next date with ZeroIfPmtDate, method " + std::to_string(method));
        Sec s = bond;
        s.method = method;
        auto rec = Security(s);
        EXPECT_EQ(rec->AccruedIntPerUnit(D(2024, 7, 15), "", 0, 0, true), 0);
        // One day earlier the flag has no effect.
        EXPECT_GT(rec->AccruedIntPerUnit(D(2024, 7, 14), "", 0, 0, true), 0);
    }
}

// Reaches the 30/360 count through method 4, with the rate chosen so that the accrued amount shows
// the number of days.
TEST_P(SLFschedDb, ThirtyThreeSixtyTakesTheFebruaryRuleLast) {
    struct Case {
        const char* schedule;  // annual, so the prior date is the start
        TDateTime obj;
        int days;
    };
    // From 31 January to 1 March the start becomes 30, so the count is 60 + 1 - 30 = 31. From 31
    // March to 31 May both ends become 30, which gives 60.
    const Case cases[] = {
        {"01/31x1", D(2023, 3, 1), 31},
        {"02/28x1", D(2023, 3, 31), 31},  // 28 February of a common year is its month end
        {"01/15x1", D(2023, 4, 15), 90},
        {"03/31x1", D(2023, 5, 31), 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.schedule) + " to " + Text(c.obj));
        Sec s;
        s.ex = c.schedule;
        s.rate = 3.6;  // once a year: 0.01 a day
        // Method 4 counts days without asking for a maturity date, so none is set.
        s.method = 4;
        auto rec = Security(s);
        EXPECT_NEAR(rec->AccruedIntPerUnit(c.obj, "", 0, 0, false), c.days * 0.01, 1e-12);
    }
}

TEST_P(SLFschedDb, AZeroCouponAccruesItsAnnualRateFromIssuance) {
    // A schedule without frequency gives no coupons.
    Sec zero;
    // A frequency of 0 yields no schedule dates, and together with issuance and maturity it leads
    // to the zero-coupon branch.
    zero.ex = "01/15x0";
    // Divided by 365 this is 0.01 a day, so the expected values read as days: 140 up to 20 May
    // 2024.
    zero.rate = 3.65;
    zero.method = 1;
    zero.issuance = D(2024, 1, 1);
    zero.maturity = D(2025, 1, 1);  // 366 days
    auto rec = Security(zero);
    EXPECT_NEAR(rec->AccruedIntPerUnit(D(2024, 5, 20), "", 0, 0, false), 140 * 0.01, 1e-12);
    // More than a year after maturity the accrual stays at the 366 days of the full period.
    EXPECT_NEAR(rec->AccruedIntPerUnit(D(2026, 6, 1), "", 0, 0, false), 366 * 0.01, 1e-12);

    // A bond left to the default distribution method has no statistics and pays no coupons.
    zero.ex = "";
    // A NULL method goes through the history, which has no rows here, so the frequency is 0 again
    // and the full annual rate is used.
    zero.gen = -1;
    rec = Security(zero);
    EXPECT_NEAR(rec->AccruedIntPerUnit(D(2024, 5, 20), "", 0, 0, false), 140 * 0.01, 1e-12);
}

// Ex-dates on the 1st and payments on the 15th leave two weeks in which the dividend is declared
// but not yet paid.
TEST_P(SLFschedDb, DeclaredDividendsAccrueFromTheExDateUntilPaid) {
    Sec stock;
    stock.ex = "03/01x4";
    stock.pay = "03/15x4";
    stock.rate = 2.0;
    struct Case {
        const char* what;
        TDateTime obj;
        double want;
        TDateTime ex;
    };
    // On 15 June the payment date is reached and nothing accrues any more. On 20 May the latest
    // ex-date is 1 March, and its payment on 15 March is already past.
    const Case cases[] = {
        {"between ex and payment", D(2024, 6, 5), 0.5, D(2024, 6, 1)},
        {"on the ex-date", D(2024, 6, 1), 0.5, D(2024, 6, 1)},
        {"on the payment date", D(2024, 6, 15), 0, D(2024, 6, 1)},
        {"after payment", D(2024, 5, 20), 0, D(2024, 3, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto rec = Security(stock);
        TDateTime ex = -1;
        EXPECT_DOUBLE_EQ(rec->SecIdRecAccruedDivPerUnit(c.obj, ex), c.want);
        // The ex-date is returned even in the rows where nothing accrues.
        EXPECT_EQ(Text(ex), Text(c.ex));
    }
    TDateTime ex = -1;
    // A quarter of one third has no end in decimals, so the rounding becomes visible.
    stock.rate = 1.0 / 3;
    EXPECT_DOUBLE_EQ(Security(stock)->SecIdRecAccruedDivPerUnit(D(2024, 6, 5), ex), 0.0833333);  // 7 decimals

    // A bond only with dividend accrual.
    Sec bond = stock;
    bond.rate = 2.0;
    bond.maturity = D(2030, 1, 1);
    EXPECT_EQ(Security(bond)->SecIdRecAccruedDivPerUnit(D(2024, 6, 5), ex), 0);
    // The bond leaves before the schedule is read, so the ex-date is reset and not left at its
    // former value.
    EXPECT_EQ(ex, 0);
    bond.method = 6;
    EXPECT_DOUBLE_EQ(Security(bond)->SecIdRecAccruedDivPerUnit(D(2024, 6, 5), ex), 0.5);

    // Without a rate the payment on the payment date decides.
    stock.rate = 0;
    stock.gen = 3;
    Computed(1.0, D(2024, 3, 15), 1.2);
    // The last dividend of 15 March is 92 days before the payment date, within the 111 allowed, so
    // the computed rate is paid.
    EXPECT_DOUBLE_EQ(Security(stock)->SecIdRecAccruedDivPerUnit(D(2024, 6, 5), ex), 1.2);
    EXPECT_EQ(Text(ex), "2024-06-01");
}

// Covers both sources of the rate, cost and payment rate, and the days and prices for which no
// rate is worked out.
TEST_P(SLFschedDb, ZeroCouponPriceAccretesToTheMaturityPrice) {
    struct Case {
        const char* what;
        double maturityPrice;
        double cost;
        double rate;
        TDateTime cur;
        double want;
    };
    const TDateTime maturity = D(2025, 5, 20);  // 365 days after 20 May 2024
    // A maturity price of zero or less gives 0 whatever the cost. On the maturity day the maturity
    // price comes back directly, before a rate over zero days could be formed.
    const Case cases[] = {
        {"no maturity price", 0, 95, 0, D(2024, 5, 20), 0},
        {"negative maturity price", -100, 95, 0, D(2024, 5, 20), 0},
        {"from cost", 100, 95, 0, D(2024, 5, 20), 99.95},
        {"from the rate", 100, 0, 3.6, D(2024, 5, 20), 100 - 365 / 360.0 * 0.036},
        {"on the maturity day", 100, 95, 0, maturity, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sec s;
        s.maturityPrice = c.maturityPrice;
        s.rate = c.rate;
        s.maturity = maturity;
        EXPECT_NEAR(Security(s)->CalcZCBAccruedPrice(c.cur, c.cost), c.want, 1e-9);
    }
}

}  // namespace

// Parameterized tests run only once their suite is instantiated, so the cases above depend on this
// line.
QV_BOTH_BACKENDS(SLFschedDb);

}  // namespace qv::slfsched_test
