// The returns step of the security computed-data row: the price-history list (splits, distributions,
// the weekend valuation), gains and relative strength, the annual range, turnover, the period
// returns, and the period return of a security (cash, return rows, rate histories, blends), on both
// engines. The return calculator is the scripted double: each CalculateROIs answers the next scripted
// return and statistics, and the flows it got are checked.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "finops/CalcsIntf.h"
#include "finops/RecordOps.h"
#include "finops/testsupport/FakeCalcs.h"
#include "foundation/QVTypes.h"
#include "foundation/QVUtils_period.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Format.h"
#include "records/fsv_RecClasses.h"
#include "records/fsv_SLCrec.h"
#include "records/testsupport/RecordsTestDb.h"
#include "schema/fsv_SLCfields.h"

namespace qv::slcr_test {
namespace {

TDateTime D(int y, int m, int d) { return EncodeDate(y, m, d); }
// A date of 0 or less prints as "none", so an unset date shows up in a failed comparison as a word
// instead of a day around 1899.
std::string Text(TDateTime d) { return d <= 0 ? "none" : FormatDateTime("yyyy-mm-dd", d); }

const TDateTime kToday = test::kFinOpsToday;  // Monday 2024-05-20
// The last trading day before kToday, with a weekend in between. Most windows below count back
// from it: 28 days give 2024-04-19, 91 days 2024-02-16 and 182 days 2023-11-17.
const TDateTime kFriday = D(2024, 5, 17);
// A NULL column is turned into this number, so expected values and NULLs go through the same
// numeric comparison. It differs from NoValueRate, which the code under test stores itself for a
// period without a return.
constexpr double kNull = -999;  // a column left NULL

// "mm-dd V 50.0000" for a valuation, "mm-dd D 0.5000" for a distribution (its distribution amount
// must equal its cash amount), joined by " | ".
std::string ListText(const TCFlist& L) {
    // Entries print in list order, without sorting, so a comparison of the text also checks the
    // order in which the list was built.
    std::string s;
    for (int i = 0; i < L.Count(); ++i) {
        const TCFrecord& e = L[i];
        char buf[64];
        // Only flow entries are checked for equal cash and distribution amounts. A mismatch adds a
        // suffix that no expected text contains, so it fails the comparison without an assertion
        // here.
        const bool flow = e.Srctype == kCFsrcFlow;
        std::snprintf(buf, sizeof buf, "%s %s %.4f%s", FormatDateTime("mm-dd", e.Date).c_str(), flow ? "D" : "V",
                      e.CFAmt, flow && e.DistAmt != e.CFAmt ? " (dist differs)" : "");
        if (!s.empty()) s += " | ";
        s += buf;
    }
    return s;
}

// Puts the flows recorded by the calculator double back into a list, so they print in the same
// notation as a built list. Only the date, the two amounts, the flags and the source type are
// carried over; the other amounts are left at zero because ListText does not read them.
std::string FlowsText(const std::vector<TCFrecord>& flows) {
    TCFlist L;
    for (const TCFrecord& e : flows)
        L.AddtoCFList(e.Date, Currency::FromDouble(e.CFAmt), Currency::FromDouble(e.DistAmt), Currency(), Currency(),
                      Currency(), Currency(), e.FlagBits, e.Srctype);
    return ListText(L);
}

// Prints the members from 0 to 7 in ascending order, as in "{0,1,3}". A member of 8 or more would
// not show.
std::string SetText(const ByteSet& s) {
    std::string t;
    for (int i = 0; i < 8; ++i)
        if (s.Has(i)) t += (t.empty() ? "" : ",") + std::to_string(i);
    return "{" + t + "}";
}

struct Price {
    TDateTime day;
    double close;
    double volume = 0;
};

// One distribution row. Dividends ("DV+") carry their value in amount, while splits ("SP+") and
// period returns ("ROI") carry theirs in qty: 1 is one extra share for each share held, or a
// return of 1 %.
struct Dist {
    TDateTime day;
    const char* code;
    double amount;
    double qty = 0;
};

class SlcrRoiDb : public test::RecordsDb {
protected:
    void SetUp() override {
        test::RecordsDb::SetUp();
        // A skip or fatal failure in the base class leaves only the base SetUp, so it has to be
        // tested here before the record operations are touched.
        if (IsSkipped() || HasFatalFailure()) return;
        // The expected figures rest on these three preferences: a 365-day year, cash earning 5 %
        // and IDXA as the market index. Tests that need other values overwrite them before they
        // load a row.
        Ops().UserPrefs().ROIdaysPerYear = 365;
        Ops().UserPrefs().RiskFreeRate = 5;
        Ops().UserPrefs().PrimaryMarketIndex = "IDXA";
    }

    void Prices(const char* symbol, const std::vector<Price>& rows) {
        for (const Price& p : rows)
            Insert(23, {{"SPH_Symbol", symbol},
                        {"SPH_Date", Variant::FromDate(p.day)},
                        {"SPH_Close", p.close},
                        {"SPH_Volume", p.volume},
                        {"SPH_DataSource", "DL"}});
    }
    void Dists(const char* symbol, const std::vector<Dist>& rows) {
        for (const Dist& d : rows)
            Insert(24, {{"SDH_Symbol", symbol},
                        {"SDH_Date", Variant::FromDate(d.day)},
                        {"SDH_DividendCode", d.code},
                        {"SDH_AmountPerShare", d.amount},
                        {"SDH_QuantityPerShare", d.qty}});
    }
    // By default a security is an ordinary one without a benchmark. The tests use special 10 for a
    // rate history and 3 for a blend of indices, and generation 3 for a security whose return
    // comes from its ROI rows.
    void Security(const char* symbol, int special = 0, int generation = 0, const char* bench = "") {
        Insert(19, {{"SLF_Symbol", symbol},
                    {"SLF_Currency", "USD"},
                    {"SLF_Special", special},
                    {"SLF_DistribGeneration", generation},
                    {"SLF_BenchmarkIndex", bench}});
    }
    // A computed-data row; a price date of 0 stays NULL.
    void Computed(const char* symbol, TDateTime latestPriceDate = 0, double sharesOutstanding = 0) {
        std::vector<test::ColValue> cols = {{"SLC_Symbol", symbol}, {"SLC_SharesOutstanding", sharesOutstanding}};
        if (latestPriceDate > 0) cols.push_back({"SLC_LatestPriceDate", Variant::FromDate(latestPriceDate)});
        Insert(20, cols);
    }
    // Loads the whole row afresh, so changes pending on another record object are not seen until
    // that one has called UpdateBatch. A missing row is reported with EXPECT because ASSERT cannot
    // be used in a function that returns a value; callers check the pointer before they go on.
    std::unique_ptr<TSLCrec> Row(const char* symbol) {
        auto rec = RecAs<TSLCrec>(Ops().GetSLCrec(symbol, "*"));
        EXPECT_TRUE(rec && rec->IsOnRecord()) << symbol;
        return rec;
    }
    // Reads the value held by this record object, which may not be written yet; StoredNum reads
    // what reached the database.
    static double Num(TADOrec& rec, int fld) {
        const Variant v = rec.TFld(fld).AsVariant();
        return v.IsEmptyOrNull() ? kNull : v.AsDouble();
    }
    // The column as stored, from a fresh query.
    double StoredNum(const char* symbol, int fld) {
        auto rec = Row(symbol);
        return rec ? Num(*rec, fld) : kNull;
    }

    // The script lives as long as the fixture, so its record of calls grows through a whole test.
    // Tests that loop over cases therefore note the number of calls first and look only at the
    // later ones.
    test::FakeCalcsScope calcs;
};

// ---- the price-history list

TEST_P(SlcrRoiDb, PriceListAdjustsForSplitsAndAddsDistributionsAndTheWeekendValuation) {
    struct Case {
        const char* name;
        const char* symbol;
        std::vector<Price> prices;
        std::vector<Dist> dists;
        TDateTime start, end;
        const char* list;
    };
    // Shared by the first three cases. The close drops from 104 to 52 between the 10th and the
    // 22nd, as a 2-for-1 split on the 15th would make it. Only the first case has a valid split
    // row, so only there are the earlier closes halved: 100 to 50 and 104 to 52.
    const std::vector<Price> april = {{D(2024, 4, 1), 100}, {D(2024, 4, 10), 104}, {D(2024, 4, 22), 52},
                                      {D(2024, 4, 30), 54}};
    // In the split case a quantity of 1 gives the factor 1 / (1 + 1) = 0.5, applied to what lies
    // before the 15th: the dividend of 1.0 becomes 0.5, while the 0.3 paid on the 25th stays. In
    // the weekend cases Friday's 21 is repeated on Sunday the 19th but not on Monday the 20th. A
    // start on Saturday the 6th takes Friday's 10 under the Saturday's date, and the close of 9
    // from the 4th is left out.
    const Case cases[] = {
        {"a 2-for-1 split halves the closes and the distributions before it",
         "SYMA",
         april,
         {{D(2024, 4, 5), "DV+", 1.0}, {D(2024, 4, 15), "SP+", 0, 1}, {D(2024, 4, 25), "DV+", 0.3}},
         D(2024, 4, 1),
         D(2024, 4, 30),
         "04-01 V 50.0000 | 04-05 D 0.5000 | 04-10 V 52.0000 | 04-22 V 52.0000 | 04-25 D 0.3000 | 04-30 V 54.0000"},
        {"a split quantity below -0.999 or above 1000 is ignored",
         "SYMB",
         april,
         {{D(2024, 4, 5), "DV+", 1.0}, {D(2024, 4, 12), "SP+", 0, -0.9995}, {D(2024, 4, 15), "SP+", 0, 1001}},
         D(2024, 4, 1),
         D(2024, 4, 30),
         "04-01 V 100.0000 | 04-05 D 1.0000 | 04-10 V 104.0000 | 04-22 V 52.0000 | 04-30 V 54.0000"},
        {"two distributions on one day make one entry",
         "SYMC",
         april,
         {{D(2024, 4, 5), "DV+", 0.4}, {D(2024, 4, 5), "DV+", 0.1}, {D(2024, 4, 25), "DV+", 0.3}},
         D(2024, 4, 1),
         D(2024, 4, 30),
         "04-01 V 100.0000 | 04-05 D 0.5000 | 04-10 V 104.0000 | 04-22 V 52.0000 | 04-25 D 0.3000 | 04-30 V 54.0000"},
        {"a Friday close values the Sunday the period ends on",
         "SYMD",
         {{D(2024, 5, 10), 20}, {kFriday, 21}},
         {},
         D(2024, 5, 10),
         D(2024, 5, 19),
         "05-10 V 20.0000 | 05-17 V 21.0000 | 05-19 V 21.0000"},
        {"a Friday close does not value the Monday after",
         "SYME",
         {{D(2024, 5, 10), 20}, {kFriday, 21}},
         {},
         D(2024, 5, 10),
         kToday,
         "05-10 V 20.0000 | 05-17 V 21.0000"},
        {"a period starting on a Saturday starts at Friday's close; older closes stay out",
         "SYMF",
         {{D(2024, 4, 4), 9}, {D(2024, 4, 5), 10}, {D(2024, 4, 8), 11}},
         {},
         D(2024, 4, 6),
         D(2024, 4, 8),
         "04-06 V 10.0000 | 04-08 V 11.0000"},
    };
    // Each case has its own symbol, so all rows can be inserted up front without one case's prices
    // or splits entering another's list.
    for (const Case& c : cases) {
        Computed(c.symbol);
        Prices(c.symbol, c.prices);
        Dists(c.symbol, c.dists);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto rec = Row(c.symbol);
        ASSERT_TRUE(rec);
        std::unique_ptr<TROIcalc> calc;
        // The end date comes before the start date here, the reverse of GetPHprdROI. The
        // calculator pointer is passed empty and is filled by the call.
        auto L = rec->BuildPriceHistoryCFlist(*rec, nullptr, calc, nullptr, false, true, c.end, c.start);
        EXPECT_EQ(ListText(*L), c.list);
        // The list's calculator is made with the preferences and handed back.
        ASSERT_TRUE(calc);
        EXPECT_EQ(calc->RiskFreeRate, 5);
        EXPECT_EQ(calc->DaysPerYear, 365);
    }

    // No prices: an empty list, and no calculator is made; a given calculator is kept.
    Computed("SYMG");
    auto rec = Row("SYMG");
    std::unique_ptr<TROIcalc> calc;
    // The list is dereferenced at once, so even without prices the call has to return an empty
    // list and not a null pointer.
    EXPECT_EQ(rec->BuildPriceHistoryCFlist(*rec, nullptr, calc, nullptr, false, true, kToday, kToday - 30)->Count(), 0);
    EXPECT_FALSE(calc);
    auto a = Row("SYMA");
    // Made with a rate of 1 and 360 days, unlike the preferences, and its address is remembered:
    // the call must leave the caller's calculator in place and not put a new one there.
    std::unique_ptr<TROIcalc> kept = std::make_unique<test::FakeROIcalc>(calcs.Script, 1, 360);
    TROIcalc* const givenPtr = kept.get();
    auto L = a->BuildPriceHistoryCFlist(*a, nullptr, kept, nullptr, false, true, D(2024, 4, 30), D(2024, 4, 1));
    EXPECT_GT(L->Count(), 0);
    EXPECT_EQ(kept.get(), givenPtr);
}

// ---- gains, relative strength and the annual range

TEST_P(SlcrRoiDb, GainsAndRelativeStrengthOverTheirWindows) {
    const TDateTime a = kFriday;
    struct Entry {
        // Days before the Friday that the windows end on. The lists are written oldest first, and
        // the entry 0 days back is the closing value.
        int daysBack;
        double amount;
        bool dist = false;
    };
    struct Case {
        const char* name;
        std::vector<Entry> list;
        std::vector<Entry> bench;  // empty: no benchmark list
        double gain4, gain13, gain26, gain12, strength4, strength13;
    };
    // A gain is the last value over the first one at least as old as the window: 55 / 44 gives 25
    // % for 26 weeks and, with nothing nearer to 91 days, for 13 weeks too. Strength is the gain
    // in percent divided by the benchmark's growth factor: 10 / (105 / 100) = 9.5238. In the last
    // case the zero close at 28 days and the distribution at 30 are skipped, so the four-week gain
    // starts from 44 at 35 days.
    const Case cases[] = {
        {"50 to 55 over 28 days against a benchmark from 100 to 105",
         {{28, 50}, {0, 55}},
         {{28, 100}, {0, 105}},
         10, kNull, kNull, kNull, 10 / 1.05, kNull},
        {"the 13-week strength goes to the second strength column",
         {{91, 40}, {28, 50}, {0, 55}},
         {{91, 80}, {28, 100}, {0, 105}},
         10, 37.5, kNull, kNull, 10 / 1.05, 37.5 / (105.0 / 80)},
        {"without a benchmark no strength",
         {{365, 20}, {182, 44}, {28, 50}, {0, 55}},
         {},
         10, 25, 25, 175, kNull, kNull},
        {"an entry older than a year ends the walk; a zero close and distributions are passed over",
         {{366, 20}, {35, 44}, {30, 1, true}, {28, 0}, {0, 55}},
         {{35, 100}, {0, 110}},
         25, kNull, kNull, kNull, 25 / 1.1, kNull},
    };
    Computed("SYMH");
    auto rec = Row("SYMH");
    ASSERT_TRUE(rec);
    // Builds a list from day offsets. A distribution gets the same cash and distribution amount
    // and the flow source type; other entries become valuations with no distribution amount.
    auto build = [a](const std::vector<Entry>& entries) {
        auto L = std::make_unique<TCFlist>();
        for (const Entry& e : entries) {
            const Currency v = Currency::FromDouble(e.amount);
            L->AddtoCFList(a - e.daysBack, v, e.dist ? v : Currency(), Currency(), Currency(), Currency(), Currency(),
                           0, e.dist ? kCFsrcFlow : kCFsrcValuation);
        }
        return L;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one record object, so the gain and strength columns are emptied first.
        // Otherwise a figure from the case before would pass for one that this case should have
        // left NULL.
        for (int fld = slcf::A4WeekGainP; fld <= slcf::_12MonRelStrgP; ++fld) rec->SeTFld(fld, Variant::Null());
        auto L = build(c.list);
        auto B = c.bench.empty() ? nullptr : build(c.bench);
        rec->SetGainsAndRelStrength(*L, B.get());
        // The order must follow the columns: four gains and then two strengths, read as offsets
        // from the first gain column.
        const double want[] = {c.gain4, c.gain13, c.gain26, c.gain12, c.strength4, c.strength13};
        for (int i = 0; i < 6; ++i) EXPECT_NEAR(Num(*rec, slcf::A4WeekGainP + i), want[i], 1e-9) << "column " << i;
    }

    struct Range {
        const char* name;
        std::vector<Entry> list;
        double high, low;
    };
    // The entry exactly 365 days back still counts, so its 30 is the low. The 99 at 400 days and
    // the distribution of 60 would each be a higher high than 45, which shows that both are left
    // out.
    const Range ranges[] = {
        {"the valuations of the last 365 days; older ones and distributions do not count",
         {{400, 99}, {365, 30}, {100, 45}, {50, 60, true}, {0, 40}},
         45, 30},
        {"nothing above 0: nothing written", {{10, 0}}, kNull, kNull},
    };
    for (const Range& r : ranges) {
        SCOPED_TRACE(r.name);
        rec->SeTFld(slcf::AnnualHigh, Variant::Null());
        rec->SeTFld(slcf::AnnualLow, Variant::Null());
        rec->SetAnnualHighLow(*build(r.list));
        EXPECT_EQ(Num(*rec, slcf::AnnualHigh), r.high);
        EXPECT_EQ(Num(*rec, slcf::AnnualLow), r.low);
    }
}

TEST_P(SlcrRoiDb, ReturnsStepMeasuresGainsAgainstTheMarketIndexAndStoresThem) {
    // Both rows have a latest price date of Friday, so the windows of the security and of the
    // index end on the same day.
    Computed("SYMI", kFriday);
    Computed("IDXA", kFriday);
    Prices("SYMI", {{kFriday - 28, 50}, {kFriday, 55}});
    // The index also has an older close of 90. Measured from there it would have grown by 105 / 90
    // = 1.1667 and the strength would be 8.57; the expected 9.5238 needs the close of 100 from 28
    // days back.
    Prices("IDXA", {{kFriday - 120, 90}, {kFriday - 28, 100}, {kFriday, 105}});
    auto rec = Row("SYMI");
    rec->CalcROIstuff({slcf::A4WeekGainP}, true, true, false, 0, {});
    // The returns step only changes the record object. UpdateBatch has to come before StoredNum,
    // which queries the row again.
    rec->UpdateBatch(arAll);
    EXPECT_NEAR(StoredNum("SYMI", slcf::A4WeekGainP), 10, 1e-9);
    // The four-week strength is expected in this column: 10 / 1.05 = 9.5238.
    EXPECT_NEAR(StoredNum("SYMI", slcf::_13WkRelStrgP), 9.5238, 1e-4);
    // Not asked for: the annual range stays.
    EXPECT_EQ(StoredNum("SYMI", slcf::AnnualHigh), kNull);
}

// ---- the period returns of the returns step

TEST_P(SlcrRoiDb, ReturnsStepComputesThePeriodsTheListReachesBackTo) {
    const double nv = NoValueRate;
    struct Case {
        const char* name;
        const char* symbol;
        TDateTime latestPriceDate;  // 0: today
        TDateTime historyFrom;
        SLCROICalcSet optional;
        std::vector<const char*> starts;  // the period starts handed to the calculator, in order
        double w4, w13, w26, m12, y2, qtd, ytd, y5;
    };
    // A period is computed when the first close is on or before its start; 2023-05-17 is just old
    // enough for twelve months. Expected returns are call numbers: in the five-year case four
    // weeks is call 1, the optional quarter, year and five-year returns are 2, 3 and 4, and 13
    // weeks follows as call 5. With 100 days the list starts on 2024-02-07, so the quarter from
    // 03-31 is reached but the year from 12-31 is not. Unreached periods hold NoValueRate, not
    // NULL.
    const Case cases[] = {
        {"20 days of history: no period", "SYJA", kFriday, kFriday - 20, {}, {}, nv, nv, nv, nv, nv, nv, nv, nv},
        {"40 days: four weeks", "SYJB", kFriday, kFriday - 40, {}, {"2024-04-19"}, 1, nv, nv, nv, nv, nv, nv, nv},
        {"100 days: and 13 weeks", "SYJC", kFriday, kFriday - 100, {}, {"2024-04-19", "2024-02-16"},
         1, 2, nv, nv, nv, nv, nv, nv},
        {"200 days: and 26 weeks", "SYJD", kFriday, kFriday - 200, {}, {"2024-04-19", "2024-02-16", "2023-11-17"},
         1, 2, 3, nv, nv, nv, nv, nv},
        {"a year: and twelve months", "SYJE", kFriday, D(2023, 5, 17), {},
         {"2024-04-19", "2024-02-16", "2023-11-17", "2023-05-17"}, 1, 2, 3, 4, nv, nv, nv, nv},
        {"two years: every period", "SYJF", kFriday, D(2022, 5, 17), {},
         {"2024-04-19", "2024-02-16", "2023-11-17", "2023-05-17", "2022-05-17"}, 1, 2, 3, 4, 5, nv, nv, nv},
        {"no price date: up to today", "SYJG", 0, kToday - 40, {}, {"2024-04-22"}, 1, nv, nv, nv, nv, nv, nv, nv},
        {"the optional returns where the list reaches back", "SYJH", kFriday, kFriday - 100,
         {slc_QTDroi, slc_YTDroi, slc_5YrRoi}, {"2024-04-19", "2024-03-31", "2024-02-16"},
         1, 3, nv, nv, nv, 2, nv, nv},
        {"five years of history give the five-year return", "SYJI", kFriday, D(2019, 5, 17),
         {slc_QTDroi, slc_YTDroi, slc_5YrRoi},
         {"2024-04-19", "2024-03-31", "2023-12-31", "2019-05-17", "2024-02-16", "2023-11-17", "2023-05-17",
          "2022-05-17"},
         1, 5, 6, 7, 8, 2, 3, 4},
    };
    for (const Case& c : cases) {
        Computed(c.symbol, c.latestPriceDate);
        // Follows the rule under test: without a latest price date the periods end today. The
        // four-week start then moves from 2024-04-19 to 2024-04-22.
        const TDateTime q = c.latestPriceDate > 0 ? c.latestPriceDate : kToday;
        Prices(c.symbol, {{c.historyFrom, 10}, {q - 7, 10.5}, {q, 11}});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto rec = Row(c.symbol);
        ASSERT_TRUE(rec);
        // Exactly as many returns are queued as calls are expected, numbered from 1 in order, so
        // the number found in a column tells which call filled it.
        for (std::size_t r = 1; r <= c.starts.size(); ++r) calcs.Script.PushAnnualROI(static_cast<double>(r));
        const std::size_t before = calcs.Script.ROICalls().size();
        rec->CalcROIstuff({slcf::A4WeekROI}, false, false, false, 0, c.optional);
        rec->UpdateBatch(arAll);

        const auto calls = calcs.Script.ROICalls();
        std::vector<std::string> starts;
        for (std::size_t i = before; i < calls.size(); ++i) {
            starts.push_back(Text(calls[i].BaseDate));
            EXPECT_EQ(Text(calls[i].CloseDate), Text(c.latestPriceDate > 0 ? c.latestPriceDate : kToday));
        }
        EXPECT_EQ(starts, std::vector<std::string>(c.starts.begin(), c.starts.end()));
        const double want[] = {c.w4, c.w13, c.w26, c.m12, c.y2};
        // The five period returns lie in consecutive columns from four weeks to two years, in the
        // order of the expected values.
        for (int i = 0; i < 5; ++i) EXPECT_EQ(StoredNum(c.symbol, slcf::A4WeekROI + i), want[i]) << i;
        // The three optional returns are read from the record object itself, not from stored
        // columns.
        EXPECT_EQ(rec->SecQTDRoi, c.qtd);
        EXPECT_EQ(rec->SecYTDROI, c.ytd);
        EXPECT_EQ(rec->Sec5YrROI, c.y5);
        // Statistics were not asked for.
        EXPECT_EQ(StoredNum(c.symbol, slcf::SharpeRatio), kNull);
    }
}

TEST_P(SlcrRoiDb, ReturnsStepStatisticsEndWithTheLastPeriodThatHasThem) {
    Computed("SYKA", kFriday);
    // The first close is exactly two years before the last, so all five standard periods are
    // computed and each takes one scripted return and one set of statistics.
    Prices("SYKA", {{D(2022, 5, 17), 10}, {kFriday, 11}});
    for (double r = 1; r <= 5; ++r) calcs.Script.PushAnnualROI(r);
    // 4 weeks, 13 weeks, 26 weeks, twelve months, two years; the two-year statistics are noise.
    calcs.Script.PushStats({1, 1.1, 10, 0.5, 0.1});
    calcs.Script.PushStats({2, 1.2, 20, 0.6, 0.2});
    calcs.Script.PushStats({3, 1.3, 30, 0.7, 0.3});
    calcs.Script.PushStats({4.123456789, 1.4, 40.87654321, 0.8, 0.4});
    // The deviation of 250 keeps this set from being stored, so the statistics of the twelve-month
    // call before it remain. The two-year return of 5 is still stored.
    calcs.Script.PushStats({5, 1.5, 250, 0.9, 0.5});
    auto rec = Row("SYKA");
    rec->CalcROIstuff({slcf::A4WeekROI}, true, true, true, 0, {});
    rec->UpdateBatch(arAll);
    EXPECT_EQ(StoredNum("SYKA", slcf::TwoYearROI), 5);
    // Rounded to single precision.
    EXPECT_NEAR(StoredNum("SYKA", slcf::Alpha), 4.12346, 1e-9);
    EXPECT_NEAR(StoredNum("SYKA", slcf::StdDeviation), 40.8765, 1e-9);
    EXPECT_NEAR(StoredNum("SYKA", slcf::Beta), 1.4, 1e-12);
    EXPECT_NEAR(StoredNum("SYKA", slcf::Correlation), 0.8, 1e-12);
    EXPECT_NEAR(StoredNum("SYKA", slcf::SharpeRatio), 0.4, 1e-12);
    // With statistics and the market index: the calculation set {0, 1, 2, 3} against "IDXA".
    const auto calls = calcs.Script.ROICalls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(SetText(calls.back().CalcSet), "{0,1,2,3}");
    EXPECT_EQ(calls.back().ROItype, 9);
}

TEST_P(SlcrRoiDb, ReturnsStepTurnoverColumns) {
    // For SYLA the six newest days average (5 * 3000 + 1000) / 6 = 2666.67, which is 2.6667 % of
    // 100000 shares. The eight days within the year average 18000 / 8 = 2250, or 2.25 %. The
    // volume of 50000 from 400 days back would raise the year's figure far above that if it were
    // counted.
    const TDateTime q = kFriday;
    // The month: the newest six days (the sixth is more than 30 days back); the year: eight days.
    Computed("SYLA", q, 100000);
    Prices("SYLA", {{q - 400, 1, 50000},
                    {q - 365, 10, 1000},
                    {q - 100, 10, 1000},
                    {q - 35, 10, 1000},
                    {q - 28, 10, 3000},
                    {q - 21, 10, 3000},
                    {q - 14, 10, 3000},
                    {q - 7, 10, 3000},
                    {q, 11, 3000}});
    // Without shares outstanding the averages stay volumes.
    Computed("SYLB", q);
    Prices("SYLB", {{q - 35, 10, 1000}, {q, 11, 3000}});
    // Without prices only the turnover columns change.
    Computed("SYLC", q);
    struct Case {
        const char* symbol;
        double current, average;
    };
    // Dividing by 1000 is dividing by the 100000 shares and multiplying by 100. SYLB has no
    // shares, so its current figure is the plain average (1000 + 3000) / 2 = 2000; its year
    // average and ratio are expected to be 0.
    const Case cases[] = {{"SYLA", 16000.0 / 6 / 1000, 18000.0 / 8 / 1000}, {"SYLB", 2000, 0}, {"SYLC", 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symbol);
        auto rec = Row(c.symbol);
        // Stored before the step runs, so that for SYLC, which has no prices, the 7 found
        // afterwards proves that the return columns were not overwritten.
        rec->SeTFld(slcf::A4WeekROI, Variant(7.0));
        rec->UpdateBatch(arAll);
        rec->CalcROIstuff({slcf::_10dayTurnover}, true, true, false, 0, {});
        rec->UpdateBatch(arAll);
        EXPECT_NEAR(StoredNum(c.symbol, slcf::_10dayTurnover), c.current, 1e-9);
        EXPECT_NEAR(StoredNum(c.symbol, slcf::_3MonAvgTurnover), c.average, 1e-9);
        EXPECT_NEAR(StoredNum(c.symbol, slcf::TurnoverRatio),
                    std::string(c.symbol) == "SYLA" ? c.current - c.average : 0, 1e-9);
        EXPECT_NEAR(StoredNum(c.symbol, slcf::TaxEfficiency), c.current, 1e-9);
        if (std::string(c.symbol) == "SYLC") {
            EXPECT_EQ(StoredNum(c.symbol, slcf::A4WeekROI), 7);
        }
    }
    // Turnover columns not asked for stay.
    auto rec = Row("SYLB");
    // A negative turnover cannot come out of these volumes, so finding -1 again shows that the
    // column was not written.
    rec->SeTFld(slcf::_10dayTurnover, Variant(-1.0));
    rec->UpdateBatch(arAll);
    rec->CalcROIstuff({slcf::A4WeekROI}, true, true, false, 0, {});
    rec->UpdateBatch(arAll);
    EXPECT_EQ(StoredNum("SYLB", slcf::_10dayTurnover), -1);
}

// ---- the period return of a security

TEST_P(SlcrRoiDb, PeriodReturnOfCashReturnRowsRateHistoriesAndBlends) {
    // Cash: the risk-free rate over 73 days.
    Computed("(CASH)");
    // Period returns carried as ROI rows; one on the start day belongs to the period before.
    Security("SYMR", 0, 3);
    Computed("SYMR");
    // The 50 % row lies on the start day and must not count: 1.01 * 1.02 * 1.03 = 1.061106 gives
    // 6.1106 %, while including it would give about 59 %.
    Dists("SYMR", {{D(2024, 1, 1), "ROI", 0, 50}, {D(2024, 1, 31), "ROI", 0, 1}, {D(2024, 2, 29), "ROI", 0, 2},
                   {D(2024, 3, 31), "ROI", 0, 3}});
    // An interest rate as the close.
    Security("SYMT", 10);
    Computed("SYMT");
    // Each close is the rate for the days leading up to it: 0.05 from 1 to 31 January and 0.04
    // from there to 1 March, both 30 days long. The close on the start day therefore has no days
    // to earn on.
    Prices("SYMT", {{D(2024, 1, 1), 0.05}, {D(2024, 1, 31), 0.05}, {D(2024, 3, 1), 0.04}});
    Security("SYMU", 10);
    Computed("SYMU");
    // Blends of indices defined by notes: one without notes has no return; one of cash alone earns
    // what cash earns, annualised by the blend's own rules.
    Security("SYMW", 3);
    Computed("SYMW");
    Security("SYMX", 3);
    Computed("SYMX");
    Insert(22, {{"SNH_Symbol", "SYMX"}, {"SNH_Date", Variant::FromDate(D(2023, 12, 1))}, {"SNH_NoteType", 2},
                {"SNH_Note", "Cash blend=100% (CASH)"}});

    // Simple interest within each stretch, compounded from one to the next: 1.0041096 * 1.0032877
    // = 1.0074108, a return of about 0.741 %.
    const double rate = (1 + 0.05 * 30 / 365) * (1 + 0.04 * 30 / 365);
    struct Case {
        const char* name;
        const char* symbol;
        TDateTime start, end;
        bool aimr, under1;
        double result, annual;
    };
    // The cash period is 73 days, 73 / 365 = 0.2 of a year, so 1.05 to the power 0.2 gives about
    // 0.98 % and annualises back to 5. When either flag holds back annualising for less than a
    // year, the annual return equals the period's, as in the SYMR and SYMX cases. A rate history
    // without rows and a blend without notes return 0, not NoValueRate.
    const Case cases[] = {
        {"cash over 73 days at 5 %", "(CASH)", D(2024, 1, 1), D(2024, 3, 14), false, false,
         (std::pow(1.05, 0.2) - 1) * 100, 5},
        {"ROI rows of 1, 2 and 3 %", "SYMR", D(2024, 1, 1), D(2024, 3, 31), false, false, 6.1106,
         (std::pow(1.061106, 365.0 / 90) - 1) * 100},
        {"ROI rows within a year and the under-one-year rule", "SYMR", D(2024, 1, 1), D(2024, 3, 31), false, true,
         6.1106, 6.1106},
        {"rate history compounds each close over its days", "SYMT", D(2024, 1, 1), D(2024, 3, 1), false, false,
         (rate - 1) * 100, (std::pow(rate, 365.0 / 60) - 1) * 100},
        {"rate history without rows", "SYMU", D(2024, 1, 1), D(2024, 3, 1), false, false, 0, 0},
        {"a blend without notes", "SYMW", D(2024, 1, 1), D(2024, 3, 1), true, true, 0, 0},
        {"a blend of cash", "SYMX", D(2024, 1, 1), D(2024, 3, 14), false, false, (std::pow(1.05, 0.2) - 1) * 100, 5},
        {"a blend of cash under the annualising rule", "SYMX", D(2024, 1, 1), D(2024, 3, 14), true, false,
         (std::pow(1.05, 0.2) - 1) * 100, (std::pow(1.05, 0.2) - 1) * 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto rec = Row(c.symbol);
        ASSERT_TRUE(rec);
        test::FakeROIcalc calc(calcs.Script, 5, 365);
        const std::size_t before = calcs.Script.ROICalls().size();
        // Starts at a value that no case expects, so an annual return left unset by the call shows
        // up as a failure.
        double annual = -1;
        const double r = rec->GetPHprdROI(c.start, c.end, nullptr, nullptr, calc, annual, c.aimr, c.under1, false);
        EXPECT_NEAR(r, c.result, 1e-9);
        EXPECT_NEAR(annual, c.annual, 1e-9);
        // These kinds of security get their return without CalculateROIs; a new call would mean
        // that the code had fallen through to the price list.
        EXPECT_EQ(calcs.Script.ROICalls().size(), before) << "no price-list return";
        // For cash the call also leaves the period's dates on the calculator it was given.
        if (std::string(c.symbol) == "(CASH)") {
            EXPECT_EQ(Text(calc.ROIBaseDate), "2024-01-01");
            EXPECT_EQ(Text(calc.ROICloseDate), "2024-03-14");
        }
    }
}

TEST_P(SlcrRoiDb, AYearOfNoDaysCountsAs365) {
    // Both the preference and the calculator below get 0 days. Used as it stands, 0 would break
    // the annualising, for example in 365 / 73 = 5 as the exponent for the cash case.
    Ops().UserPrefs().ROIdaysPerYear = 0;
    Computed("(CASH)");
    Security("SYMR", 0, 3);
    Computed("SYMR");
    Dists("SYMR", {{D(2024, 1, 31), "ROI", 0, 1}, {D(2024, 2, 29), "ROI", 0, 2}, {D(2024, 3, 31), "ROI", 0, 3}});
    struct Case {
        const char* symbol;
        TDateTime end;
        double result, annual;
    };
    // Both under-a-year flags are set for both symbols, yet cash is still annualised to 5 while
    // the ROI rows keep the 6.1106 of their 90 days.
    const Case cases[] = {
        {"(CASH)", D(2024, 3, 14), (std::pow(1.05, 0.2) - 1) * 100, 5},
        // Under a year the annual return is the period's, not the period's return replaced by 0.
        {"SYMR", D(2024, 3, 31), 6.1106, 6.1106},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symbol);
        auto rec = Row(c.symbol);
        ASSERT_TRUE(rec);
        test::FakeROIcalc calc(calcs.Script, 5, 0);
        double annual = -1;
        EXPECT_NEAR(rec->GetPHprdROI(D(2024, 1, 1), c.end, nullptr, nullptr, calc, annual, true, true, false), c.result,
                    1e-9);
        EXPECT_NEAR(annual, c.annual, 1e-9);
    }
}

TEST_P(SlcrRoiDb, PeriodReturnFromThePriceListWritesItsStatistics) {
    const double nv = NoValueRate;
    const TDateTime start = D(2024, 4, 1), end = D(2024, 4, 30);
    const std::vector<Price> april = {{start, 100}, {D(2024, 4, 15), 102}, {end, 104}};
    // IDXB gets the same closes as SYSA and, further down, a security row that names itself as its
    // benchmark.
    Security("SYSA", 0, 0, "IDXB");
    Computed("SYSA");
    Prices("SYSA", april);
    Computed("IDXB");
    Prices("IDXB", april);
    Security("SYSB");  // no benchmark of its own: the market index
    Computed("SYSB");
    Prices("SYSB", april);
    Security("IDXB", 0, 0, "IDXB");  // its own benchmark
    Security("SYSN");  // no prices
    Computed("SYSN");
    // ROI rows are not a security's return when it does not say so.
    Dists("SYSB", {{D(2024, 4, 10), "ROI", 0, 9}});

    // In the order alpha, beta, standard deviation, correlation, Sharpe ratio. The long fractions
    // make the rounding visible: 12.3456789 is expected back as 12.34568.
    const test::FakeROIStats stats{1.23456789, 0.9, 12.3456789, 0.8, 0.5};
    const test::FakeROIStats noisy{1, 1, 200, 1, 1};
    const test::FakeROIStats none{1, 1, NoValueRate, 1, 1};
    struct Case {
        const char* name;
        const char* symbol;
        bool doStats;
        const char* marketIndex;
        const test::FakeROIStats* script;  // nullptr: none
        const char* calcSet;               // "" : no CalculateROIs call
        double result, sigma, alpha, beta;
    };
    // Member 2 of the calculation set is present only when there is a benchmark: without one the
    // set is {0,1,3}, and alpha and beta stay NULL although the script supplies them. A deviation
    // of 200 or NoValueRate holds back alpha and beta too, but not the return of 7. An index
    // measured against itself gets alpha 0, beta 1 and correlation 1 whatever the script says.
    const Case cases[] = {
        {"without statistics the internal rate of return only", "SYSA", false, "IDXA", &stats, "{0}", 7, kNull, kNull,
         kNull},
        {"with statistics against the security's benchmark", "SYSA", true, "IDXA", &stats, "{0,1,2,3}", 7, 12.34568,
         1.234568, 0.9},
        {"with statistics and no benchmark at all", "SYSB", true, "", &stats, "{0,1,3}", 7, 12.34568, kNull, kNull},
        {"a standard deviation of 200 is not written", "SYSA", true, "IDXA", &noisy, "{0,1,2,3}", 7, kNull, kNull,
         kNull},
        {"no standard deviation is not written", "SYSA", true, "IDXA", &none, "{0,1,2,3}", 7, kNull, kNull, kNull},
        {"the benchmark measured against itself", "IDXB", true, "IDXA", &stats, "{0,1,2,3}", 7, 12.34568, 0, 1},
        {"no prices: no return", "SYSN", true, "IDXA", nullptr, "", nv, kNull, kNull, kNull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the row is loaded. SYSB names no benchmark, so an empty market index leaves
        // it with none at all; the other securities with prices name their own.
        Ops().UserPrefs().PrimaryMarketIndex = c.marketIndex;
        auto rec = Row(c.symbol);
        ASSERT_TRUE(rec);
        // Empties the statistics on the loaded row, so any figure found after the call was written
        // by that call.
        for (const int fld : {slcf::StdDeviation, slcf::SharpeRatio, slcf::Alpha, slcf::Beta, slcf::Correlation})
            rec->SeTFld(fld, Variant::Null());
        test::FakeROIcalc calc(calcs.Script, 5, 365);
        // A return is queued only when a call is expected, so the case without prices leaves
        // nothing unused in the script.
        if (*c.calcSet != '\0') calcs.Script.PushAnnualROI(7);
        if (c.script) calcs.Script.PushStats(*c.script);
        const std::size_t before = calcs.Script.ROICalls().size();
        double annual = -1;
        // With no list passed in, the method builds one from the stored closes between the two
        // dates.
        const double r = rec->GetPHprdROI(start, end, nullptr, nullptr, calc, annual, true, true, c.doStats);
        EXPECT_EQ(r, c.result);
        const auto calls = calcs.Script.ROICalls();
        // The benchmark's list is asked nothing.
        if (*c.calcSet == '\0') {
            EXPECT_EQ(calls.size(), before);
            EXPECT_EQ(annual, nv);
        } else {
            // Exactly one call is expected even when a benchmark takes part, so the benchmark's
            // own return is not computed separately.
            ASSERT_EQ(calls.size(), before + 1);
            const test::FakeROICall& call = calls.back();
            EXPECT_EQ(SetText(call.CalcSet), c.calcSet);
            EXPECT_EQ(call.ROItype, 9);
            EXPECT_EQ(call.DoStats, c.doStats);
            EXPECT_EQ(Text(call.BaseDate), "2024-04-01");
            EXPECT_EQ(Text(call.CloseDate), "2024-04-30");
            EXPECT_EQ(FlowsText(call.Flows), "04-01 V 100.0000 | 04-15 V 102.0000 | 04-30 V 104.0000");
            EXPECT_EQ(annual, 7);
        }
        EXPECT_NEAR(Num(*rec, slcf::StdDeviation), c.sigma, 1e-12);
        EXPECT_NEAR(Num(*rec, slcf::Alpha), c.alpha, 1e-12);
        EXPECT_NEAR(Num(*rec, slcf::Beta), c.beta, 1e-12);
        // Correlation is checked only where alpha is written. An expected alpha of exactly 0 marks
        // the self-benchmark case, whose correlation is 1 in place of the scripted 0.8.
        if (c.alpha != kNull) {
            EXPECT_NEAR(Num(*rec, slcf::Correlation), c.alpha == 0 ? 1 : 0.8, 1e-12);
        }
        // The caller writes the row.
        EXPECT_EQ(StoredNum(c.symbol, slcf::StdDeviation), kNull);
    }

    // A list handed in is used as it is; one that ends before the period gives no return.
    Ops().UserPrefs().PrimaryMarketIndex = "IDXA";
    // SYSN has no closes of its own, so a return can only come from the list that is handed in.
    auto rec = Row("SYSN");
    TCFlist early;
    early.AddtoCFList(D(2024, 3, 1), Currency(10), Currency(), Currency(), Currency(), Currency(), Currency(), 0,
                      kCFsrcValuation);
    test::FakeROIcalc calc(calcs.Script, 5, 365);
    double annual = 0;
    // The only entry, from 1 March, lies before the period starts on 1 April, so NoValueRate comes
    // back and no scripted return is needed.
    EXPECT_EQ(rec->GetPHprdROI(start, end, &early, nullptr, calc, annual, true, true, false), nv);
    early.AddtoCFList(end, Currency(11), Currency(), Currency(), Currency(), Currency(), Currency(), 0,
                      kCFsrcValuation);
    calcs.Script.PushAnnualROI(3);
    EXPECT_EQ(rec->GetPHprdROI(start, end, &early, nullptr, calc, annual, true, true, false), 3);
    // The entry from before the period is passed on as well: a list from the caller is not cut
    // down to the period's dates.
    EXPECT_EQ(FlowsText(calcs.Script.ROICalls().back().Flows), "03-01 V 10.0000 | 04-30 V 11.0000");
}

TEST_P(SlcrRoiDb, PeriodReturnThroughTheRecordOperationsPausesThroughTheClock) {
    Computed("(CASH)");
    auto rec = Ops().GetSLCrec("(CASH)", "*");
    ASSERT_TRUE(rec && rec->IsOnRecord());
    test::FakeROIcalc calc(calcs.Script, 5, 365);
    // The pause can only be measured on the fake clock, which adds up the requested sleep. With
    // another clock the cast gives null and the test stops here.
    auto* clock = dynamic_cast<FakeClock*>(&TheClock());
    ASSERT_NE(clock, nullptr);
    const std::int64_t slept = clock->TotalSleptMs();
    double annual = 0;
    const double r = RecordOps()->GetPHprdROI(*rec, D(2024, 1, 1), D(2024, 3, 14), nullptr, nullptr, calc, annual,
                                              false, false, false);
    EXPECT_NEAR(r, (std::pow(1.05, 0.2) - 1) * 100, 1e-9);
    EXPECT_EQ(annual, 5);
    // The call through the record operations sleeps for one millisecond per return; the result is
    // the same as when the row is asked directly.
    EXPECT_EQ(clock->TotalSleptMs() - slept, 1);

    // A record set of the wrong kind. The same entry point accepts it at compile time, so the
    // mismatch has to be found at run time and reported as an Exception that names the kind it
    // needs.
    auto security = Ops().GetSLFrecs("*", "*");
    ASSERT_TRUE(security);
    try {
        RecordOps()->GetPHprdROI(*security, D(2024, 1, 1), D(2024, 3, 14), nullptr, nullptr, calc, annual, false,
                                 false, false);
        // Reached only if nothing was thrown; without it the test would pass silently in that
        // case.
        ADD_FAILURE() << "a security record set has no period return";
    } catch (const Exception& e) {
        EXPECT_NE(std::string(e.what()).find("computed security record set"), std::string::npos) << e.what();
    }
}

// A TEST_P body runs only for the parameters its suite is instantiated with; this line supplies
// them, so each test above runs on both engines.
QV_BOTH_BACKENDS(SlcrRoiDb);

}  // namespace
}  // namespace qv::slcr_test
