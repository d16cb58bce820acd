// Benchmarks of the report logic: the index list of an account, index returns through the real
// return calculator with the per-report cache, the blended index from account notes, the model
// portfolios from allocation rows, and return series over a cash-flow list, on both database engines;
// the series period ends and widening in memory.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "calcs/fsv_ROIcalc.h"
#include "finops/CalcsIntf.h"
#include "finops/TFsvOps.h"
#include "foundation/QVTypes.h"
#include "platform/report/TppReport.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Lists.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/testsupport/Dates.h"
#include "reports/framework/rpt_BaseRep.h"
#include "reports/framework/testsupport/ReportLogicTestSupport.h"
#include "schema/fs_TabDefs.h"

namespace qv::rbbench_test {
namespace {

// The real calculator behind a counter of its return calculations; its results are copied out
// after every call, as the callers read them from the calculator they hold.
class CountingROIcalc final : public TROIcalc {
public:
    // The ops pointer goes to the inner calculator only. The base part gets the same 0 and 365 and
    // mainly holds the figures that Sync copies into it.
    explicit CountingROIcalc(TFsvOps* ops) : TROIcalc(0, 365), Inner(ops, 0, 365) {}
    void InitROICalcVariables() override {
        Inner.InitROICalcVariables();
        Sync();
    }
    // The type and the flow total are set afresh on each call, so after a series they describe its
    // last calculation, while the counter keeps adding up. Only entries of source kCFsrcFlow are
    // summed; valuations in the same list are left out. Results is filled by the inner calculator
    // directly through the reference, so Sync need not copy it.
    void CalculateROIs(const TCFlist& CFlist, std::string_view iBetaIdxSymb, std::uint8_t ROItype,
                       const ByteSet& CalcSet, bool DoStats, TDateTime BaseDate, TDateTime CloseDate,
                       TROIResults& Results, bool AIMRannualize, bool Under1Yrize, bool NormStats) override {
        ++Calculations;
        LastType = ROItype;
        LastFlows = 0;
        for (int i = 0; i < CFlist.Count(); ++i)
            if (CFlist[i].Srctype == kCFsrcFlow) LastFlows += CFlist[i].CFAmt;
        Inner.CalculateROIs(CFlist, iBetaIdxSymb, ROItype, CalcSet, DoStats, BaseDate, CloseDate, Results,
                            AIMRannualize, Under1Yrize, NormStats);
        Sync();
    }
    // This call, SumDcf and GetROIstats pass straight through: they are not counted and copy no
    // figures out.
    void SetROIList(const TCFlist& CFlist, const TCFlist* BetaIdxCFlist, std::uint8_t RoiType) override {
        Inner.SetROIList(CFlist, BetaIdxCFlist, RoiType);
    }
    double SumDcf(const TCFlist& CFlist, int StartIdx, int EndIdx, double Rate, double PrdDays,
                  std::uint8_t ROItype) override {
        return Inner.SumDcf(CFlist, StartIdx, EndIdx, Rate, PrdDays, ROItype);
    }
    std::string GetROIstats(std::string_view SpecStr) override { return Inner.GetROIstats(SpecStr); }

    // Never reset, so tests take the count before a request and compare it afterwards. An
    // unchanged count is their proof that an answer came from the cache.
    int Calculations = 0;
    std::uint8_t LastType = 0;
    double LastFlows = 0;

private:
    // Callers read these as plain fields of the TROIcalc they hold, and a field read cannot be
    // forwarded to Inner as a virtual call can. A further result field that callers read needs a
    // line here, or they would see the base part's own value.
    void Sync() {
        fAlpha = Inner.fAlpha;
        fBeta = Inner.fBeta;
        fSigma = Inner.fSigma;
        fCorrelation = Inner.fCorrelation;
        fSharpe = Inner.fSharpe;
        fTreynor = Inner.fTreynor;
        ROIBaseDate = Inner.ROIBaseDate;
        ROICloseDate = Inner.ROICloseDate;
    }
    TCalcsROIcalc Inner;
};

// A family handing out its cache, its calculator and statistics specs.
class BenchFamily final : public test::RecordingReport {
public:
    using RecordingReport::RecordingReport;
    using TBaseReport::SetSelectedFieldBit;
    // The pointers handed out lead to members of this object, so they are good only while it
    // lives. Without a Calc the caller's calculator pointer is left as it came in. Both
    // annualizing flags are switched off, which keeps the returns comparable with the direct
    // calculation in the blended index test.
    void GetIndexROIspecs(StringList*& iIndexROIList, TROIcalc*& iROIcalc, bool& iGIPSAnnualize,
                          bool& iNeverAnnLessThan1yr, StringList*& iOrigIdxStatsLabelsList) override {
        iIndexROIList = &Cache;
        if (Calc) iROIcalc = Calc;
        iGIPSAnnualize = false;
        iNeverAnnLessThan1yr = false;
        iOrigIdxStatsLabelsList = &Specs;
    }
    // Entries are found by name: the index symbol, the start date and the end date as whole
    // numbers, joined by "~". The list belongs to the logic object, so a new one starts with an
    // empty cache.
    StringList Cache;
    StringList Specs;
    TROIcalc* Calc = nullptr;
};

// Receives the by-reference outputs of GetIndexROIForPeriod. The defaults mean that an output the
// call leaves alone reads as an empty text or a zero return.
struct Outputs {
    std::string Descrip, Symbol, Stats;
    double Ann = 0, Period = 0;
};

// Seeds securities, daily prices and the account A1, then builds one logic object per test or per
// case. Tests ask for returns through Roi and watch Calcs to tell a calculation from a cache hit.
class BenchDb : public test::ReportLogicDb {
protected:
    void SetUp() override {
        ReportLogicDb::SetUp();
        // A skip or fatal failure in the base SetUp ends only that function, not this one. Without
        // the check the inserts below would run against a database that was not set up.
        if (IsSkipped() || HasFatalFailure()) return;
        Security("SPX", "S&P 500");
        Security("AGG", "Aggregate Bond");
        Security("LOSS", "Falling Index");
        // Has its security rows but gets no price in the loop below, which makes its return
        // unavailable until a test adds prices.
        Security("NOPX", "No Prices");
        // The prices start a month before and end some days after the default period of January 1
        // to March 31, so both of its ends have a close.
        for (TDateTime day = D(2023, 12, 1); day <= D(2024, 4, 5); day += 1) {
            // Days since the first price, used as the exponent, so each index grows at a constant
            // daily rate. On January 1 k is 31 and SPX closes at about 103.15. Over the 90 days to
            // March 31 the closes of SPX rise by about 9.4%, those of AGG by about 2.7%, and those
            // of LOSS fall by about 16.5%.
            const double k = day - D(2023, 12, 1);
            Price("SPX", day, 100 * std::pow(1.001, k));
            Price("AGG", day, 50 * std::pow(1.0003, k));
            Price("LOSS", day, 100 * std::pow(0.998, k));
        }
        // The primary index becomes position 0 of the index list and SecondaryIndex1 to 5 become
        // positions 1 to 5. They cover a symbol with a weight, a blank, a mix of two symbols, a
        // plain symbol, a falling index and one without prices. Tests refer to them by these
        // numbers, so reordering them breaks the expectations.
        Insert(3, {{"ADT_ClientAccountNumber", "A1"},
                   {"ADT_UseAcctIndices", true},
                   {"ADT_InvestmentStyle", "GROWTH"},
                   {"ADT_PrimaryMarketIndex", "SPX (60%)"},
                   {"ADT_SecondaryIndex1", ""},
                   {"ADT_SecondaryIndex2", "60% SPX, 40% AGG"},
                   {"ADT_SecondaryIndex3", "AGG"},
                   {"ADT_SecondaryIndex4", "LOSS"},
                   {"ADT_SecondaryIndex5", "NOPX"}});
    }
    // The symbol is entered in two tables, with description and currency only in the first.
    void Security(const char* symbol, const char* descrip) {
        Insert(19, {{"SLF_Symbol", symbol}, {"SLF_Description", descrip}, {"SLF_Currency", "USD"}});
        Insert(20, {{"SLC_Symbol", symbol}});
    }
    void Price(const char* symbol, TDateTime day, double close) {
        Insert(23, {{"SPH_Symbol", symbol}, {"SPH_Date", Variant::FromDate(day)}, {"SPH_Close", close}});
    }
    void BlendNote(TDateTime day, const char* subject) {
        // Static, so the sequence keeps rising across tests and cases, and a note never reuses a
        // number even after earlier notes were deleted.
        static int seq = 0;
        Insert(8, {{"ANT_Sequence", ++seq},
                   {"ANT_ClientAccountNumber", "A1"},
                   {"ANT_CreateDate", Variant::FromDate(day)},
                   {"ANT_Subject", subject},
                   {"ANT_Symbol", ""},
                   {"ANT_NoteType", 2}});
    }
    // The style GROWTH matches the investment style of A1, which ties these rows to the account.
    // Rows sharing a date together form one allocation, so their percentages should add up to 100.
    void Allocation(TDateTime day, const char* symbol, double pct) {
        Insert(6, {{"AAL_RepId", ""},
                   {"AAL_InvestmentStyle", "GROWTH"},
                   {"AAL_AllocationDate", Variant::FromDate(day)},
                   {"AAL_Symbol", symbol},
                   {"AAL_AllocationPct", pct}});
    }
    // A logic object of the master account A1 with its index list and a counting calculator.
    std::unique_ptr<BenchFamily> Logic() {
        // Each logic object gets a template of its own.
        reports_.push_back(std::make_unique<TppReport>());
        // dm.Report is a bare pointer; reports_ owns the template. Growing the vector moves the
        // owning pointers but not the templates, so earlier addresses stay good.
        dm.Report = reports_.back().get();
        test::BuildSmallTemplate(*dm.Report);
        auto rpt = MakeReportLogic<BenchFamily>(&dm, &params);
        rpt->RptMstrAcctNum = "A1";
        rpt->AcctIdxList = rpt->GetMktIndexListForAcct("A1");
        // This destroys the calculator of the logic object made before, to which that object still
        // points. Use only one logic object at a time: make the next one after the last is
        // finished with.
        calc_ = std::make_unique<CountingROIcalc>(rpt->FsvOps.get());
        // The same calculator is set both as the one GetIndexROIspecs hands out and as the
        // object's own, so calculations by either route reach the one counter.
        rpt->Calc = calc_.get();
        rpt->ROIcalc = calc_.get();
        return rpt;
    }
    // Asks for one return of A1. In these tests n from 0 to 5 is a position in the index list, 10
    // the blended index, 11 the static model and 12 the dynamic model.
    Outputs Roi(BenchFamily& rpt, int n, TDateTime from = D(2024, 1, 1), TDateTime to = D(2024, 3, 31)) {
        Outputs o;
        TROIcalc* calc = nullptr;
        rpt.GetIndexROIForPeriod("A1", n, from, to, calc, o.Descrip, o.Symbol, o.Stats, o.Ann, o.Period);
        return o;
    }
    int Calcs() const { return calc_->Calculations; }

    std::vector<std::unique_ptr<TppReport>> reports_;
    std::unique_ptr<CountingROIcalc> calc_;
};

TEST_P(BenchDb, TheIndexListKeepsPositionsAndDescribesEachParsedSymbol) {
    auto rpt = Logic();
    const StringList& list = *rpt->GetAcctIdxList();
    // Each entry is the text as entered, "=", and the description. "SPX (60%)" keeps its weight in
    // the name yet is described as SPX, a blank position is a bare "=", and the mix of two symbols
    // has no description of its own.
    const std::vector<std::string> expected{"SPX (60%)=S&P 500", "=", "60% SPX, 40% AGG=", "AGG=Aggregate Bond",
                                            "LOSS=Falling Index", "NOPX=No Prices"};
    // Stops the test before the loop below could index past the end of a shorter list.
    ASSERT_GE(list.Count(), static_cast<int>(expected.size()));
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(list[static_cast<int>(i)], expected[i]) << i;
    for (int i = static_cast<int>(expected.size()); i < list.Count(); ++i) EXPECT_EQ(list[i], "=");

    struct Case {
        int n;
        std::string symbol, descrip;
    };
    // The blank second position leaves the later ones at their own numbers.
    for (const Case& c : std::vector<Case>{{0, "SPX", "S&P 500"}, {1, "", ""}, {3, "AGG", "Aggregate Bond"}}) {
        const Outputs o = Roi(*rpt, c.n);
        EXPECT_EQ(o.Symbol, c.symbol) << c.n;
        EXPECT_EQ(o.Descrip, c.descrip) << c.n;
        // Compares two conditions: the return must be zero exactly when the symbol is blank.
        EXPECT_EQ(o.Period == 0, c.symbol.empty()) << c.n;
    }

    // "*" outside an account report takes the user's preferred indexes.
    rpt->RptRunType = tReportTypes::xrefReport;
    // The preferred primary index goes to position 0 and the first secondary one to position 1, as
    // with an account's own indexes.
    rpt->FsvOps->UserPrefs().PrimaryMarketIndex = "AGG";
    rpt->FsvOps->UserPrefs().SecondaryIndex[0] = "LOSS";
    auto prefs = rpt->GetMktIndexListForAcct("*");
    ASSERT_GE(prefs->Count(), 2);
    EXPECT_EQ((*prefs)[0], "AGG=Aggregate Bond");
    EXPECT_EQ((*prefs)[1], "LOSS=Falling Index");
    // In an account report it is the master account.
    rpt->RptRunType = tReportTypes::pfReport;
    EXPECT_EQ((*rpt->GetMktIndexListForAcct("*"))[0], "SPX (60%)=S&P 500");
}

TEST_P(BenchDb, RepeatedRequestsAreServedFromTheCacheUnlessNotMeaningful) {
    auto rpt = Logic();
    // The inner quotes keep the text with its space as a single item of the comma list.
    rpt->Specs.SetCommaText("\"Statistics (s)\"");
    rpt->SetSelectedFieldBit(953);

    struct Case {
        int n;
        bool positive;
        bool nmf;
    };
    // A gain, a loss and an index without prices. The loss is there because a cache that took only
    // positive returns for valid would calculate it again.
    for (const Case& c : std::vector<Case>{{0, true, false}, {4, false, false}, {5, false, true}}) {
        const int before = Calcs();
        const Outputs first = Roi(*rpt, c.n);
        if (c.nmf) {
            EXPECT_EQ(first.Period, RoiNotAvailable) << c.n;
        } else {
            EXPECT_GT(Calcs(), before) << c.n;
            EXPECT_EQ(first.Period > 0, c.positive) << c.n;
        }
        const int afterFirst = Calcs();
        // Prices arriving later show that the marker is computed again, not served.
        if (c.nmf)
            for (TDateTime day = D(2023, 12, 1); day <= D(2024, 4, 5); day += 1) Price("NOPX", day, 10 + day / 1e4);
        const Outputs again = Roi(*rpt, c.n);
        if (c.nmf) {
            // The added prices rise by 0.0001 a day from about 14, so the return computed now is
            // small but above zero.
            EXPECT_GT(again.Period, 0);
            // The comparisons below expect an unchanged answer, which this case must not give.
            continue;
        }
        EXPECT_EQ(again.Period, first.Period) << c.n;
        EXPECT_EQ(again.Ann, first.Ann) << c.n;
        EXPECT_EQ(again.Descrip, first.Descrip) << c.n;
        EXPECT_EQ(again.Stats, first.Stats) << c.n;
        // A loss is served as any return.
        EXPECT_EQ(Calcs(), afterFirst) << c.n;
    }
    // Position 0 shows its statistics.
    EXPECT_FALSE(Roi(*rpt, 0).Stats.empty());
    // One entry per key, also for the index asked for again.
    EXPECT_EQ(rpt->Cache.IndexOfName("NOPX~" + std::to_string(static_cast<int>(D(2024, 1, 1))) + "~" +
                                     std::to_string(static_cast<int>(D(2024, 3, 31)))),
              rpt->Cache.Count() - 1);
    // The entry now holds the computed return and serves it.
    const int served = Calcs();
    // First asked for when it had no prices, position 5 must now come from the entry that replaced
    // the marker.
    EXPECT_GT(Roi(*rpt, 5).Period, 0);
    EXPECT_EQ(Calcs(), served);

    // Another period is another request.
    const int before = Calcs();
    // The closes of SPX rise by about 6.1% over the 59 days to February 29 against 9.4% to March
    // 31, so equal returns would mean that the key ignores the end date.
    EXPECT_NE(Roi(*rpt, 0, D(2024, 1, 1), D(2024, 2, 29)).Period, Roi(*rpt, 0).Period);
    EXPECT_GT(Calcs(), before);
}

TEST_P(BenchDb, TheAccountsReturnsFillTheSelectedPositionsOnly) {
    auto rpt = Logic();
    rpt->SetSelectedFieldBit(928);  // position 0's return
    rpt->SetSelectedFieldBit(944);  // position 3's annual return
    TAcctIndexROIs rois;
    rpt->ComputeAcctIndexROIs("A1", rois, D(2024, 1, 1), D(2024, 3, 31));
    EXPECT_EQ(rois.IndexROIs[0], Roi(*rpt, 0).Period);
    EXPECT_EQ(rois.IndexAnnROIs[3], Roi(*rpt, 3).Ann);
    // LOSS has a return clearly below zero in this period, so a zero here shows that the
    // unselected position was not filled.
    EXPECT_EQ(rois.IndexROIs[4], 0);
    EXPECT_EQ(rois.BlendedIdxROI, 0);
    EXPECT_FALSE(DmLogged("Blended Index Calcs"));
}

TEST_P(BenchDb, TheBlendedIndexTakesTheNoteInForceOrElseTheIndexList) {
    // The flags say which notes to insert. The master account defaults to A1, so only the last
    // case names another value, the empty one.
    struct Case {
        const char* name;
        bool inPeriod, earlier;
        std::string descrip;
        std::string mstr = "A1";
    };
    // The names of the index list joined by commas, with the blank second position left out. It is
    // the description expected when no note applies.
    const std::string indexList = "SPX (60%),60% SPX, 40% AGG,AGG,LOSS,NOPX";
    const std::vector<Case> cases{
        {"note in the period", true, false, "60% SPX, 40% AGG"},
        {"earlier note", false, true, "60% SPX, 40% AGG"},
        {"no note", false, false, indexList},
        // Without a master account no note is read, not even another account's.
        {"no master account", true, false, indexList, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one database, so a note of the case before would otherwise still be in
        // force in this one.
        db.Execute("DELETE FROM " + std::string(RecTypeTableName(8)));
        if (c.inPeriod) BlendNote(D(2024, 1, 15), "Blend=60% SPX, 40% AGG");
        if (c.earlier) BlendNote(D(2023, 6, 30), "Blend=60% SPX, 40% AGG");
        auto rpt = Logic();
        // Set only after Logic has built the index list for A1, so the list is still there to fall
        // back on while the note lookup has no account.
        rpt->RptMstrAcctNum = c.mstr;
        const Outputs o = Roi(*rpt, 10);
        EXPECT_EQ(o.Descrip, c.descrip);
        EXPECT_TRUE(DmLogged("Blended Index Calcs"));
        if (o.Descrip != indexList) {
            StringList blend;
            blend.Add("60% SPX");
            blend.Add("40% AGG");
            // A calculator apart from calc_, so working out the expected value leaves the count
            // behind Calcs unchanged.
            CountingROIcalc fresh(rpt->FsvOps.get());
            double ann = 0;
            const double expected =
                rpt->FsvOps->ComputeWtdIndexROIs(blend, D(2024, 1, 1), D(2024, 3, 31), fresh, ann, false, false, false);
            EXPECT_NEAR(o.Period, expected, 1e-9);
            EXPECT_GT(o.Period, 0);
        }
        const int before = Calcs();
        EXPECT_EQ(Roi(*rpt, 10).Period, o.Period);
        EXPECT_EQ(Calcs(), before);
    }
}

TEST_P(BenchDb, ModelPortfoliosComeFromTheAllocationsInForce) {
    // Wholly SPX from mid-December, wholly AGG from mid-February: three rows of one date are one note.
    Allocation(D(2023, 12, 15), "SPX", 100);
    // 50, 30 and 20 add up to 100, all in AGG, so the model's return must equal that of AGG alone.
    // Reading a single row as the whole allocation would show in the description checked below.
    Allocation(D(2024, 2, 15), "AGG", 50);
    Allocation(D(2024, 2, 15), "AGG", 30);
    Allocation(D(2024, 2, 15), "AGG", 20);
    auto rpt = Logic();
    // The two parts meet on February 15, the date of the second allocation, so that they can be
    // chained without a gap or an overlap.
    const Outputs spx = Roi(*rpt, 0, D(2024, 1, 1), D(2024, 2, 15));
    const Outputs agg = Roi(*rpt, 3, D(2024, 2, 15), D(2024, 3, 31));
    const Outputs aggWhole = Roi(*rpt, 3);

    // The static model applies the latest allocation to the whole period. It therefore matches AGG
    // from January 1, although SPX was in force until mid-February.
    const Outputs stat = Roi(*rpt, 11);
    EXPECT_TRUE(DmLogged("Static Model Index Calcs"));
    EXPECT_EQ(stat.Descrip, "50% AGG,30% AGG,20% AGG");
    EXPECT_NEAR(stat.Period, aggWhole.Period, 1e-6);

    // The dynamic model chains the allocation in force at the start with the later one, by date.
    const Outputs dyn = Roi(*rpt, 12);
    EXPECT_TRUE(DmLogged("Dynamic Model Index Calcs"));
    // Percentages become growth factors, are multiplied and turned back. By the closes, SPX gains
    // about 4.6% in its 45 days and AGG about 1.36% in the next 45: 1.046 * 1.0136 - 1 is about
    // 6.0%, against about 2.7% for the static model.
    EXPECT_NEAR(dyn.Period, ((1 + spx.Period / 100) * (1 + agg.Period / 100) - 1) * 100, 1e-6);
    EXPECT_NE(dyn.Period, stat.Period);

    // Both are kept apart in the cache and served from it; the notes are never written.
    const int before = Calcs();
    EXPECT_EQ(Roi(*rpt, 11).Period, stat.Period);
    EXPECT_EQ(Roi(*rpt, 12).Period, dyn.Period);
    EXPECT_EQ(Calcs(), before);
    EXPECT_TRUE(Stored(22, "SNH_Note", "SNH_Note").empty());
}

TEST_P(BenchDb, CompositesWithoutDefinitionsAreKeptAsZero) {
    // A1 has no allocations and, without an index list, nothing defines a blend either.
    auto rpt = Logic();
    // Takes away the fallback that the blended index uses when there is no note.
    rpt->AcctIdxList.reset();
    struct Case {
        int n;
        const char* log;
    };
    for (const Case& c : std::vector<Case>{{10, "Blended Index Calcs"}, {11, "Static Model Index Calcs"},
                                           {12, "Dynamic Model Index Calcs"}}) {
        SCOPED_TRACE(c.n);
        // Clears the log so that the count below covers this composite only.
        dm.Progress.clear();
        // The second pass must be served from the cache. One log line for two requests shows that
        // a zero is stored as a result and not taken for a missing entry.
        for (int i = 0; i < 2; ++i) {
            const Outputs o = Roi(*rpt, c.n);
            EXPECT_EQ(o.Period, 0);
            EXPECT_EQ(o.Descrip, "");
        }
        EXPECT_EQ(DmLoggedCount(c.log), 1);
    }
    const int entries = rpt->Cache.Count();
    EXPECT_EQ(entries, 3);

    // A model of no account ("*" would merge every account's allocations) gives 0 and leaves no trace.
    dm.Progress.clear();
    TROIcalc* calc = nullptr;
    Outputs o;
    // Called directly because Roi always asks for A1.
    rpt->GetIndexROIForPeriod("*", 11, D(2024, 1, 1), D(2024, 3, 31), calc, o.Descrip, o.Symbol, o.Stats, o.Ann,
                              o.Period);
    EXPECT_EQ(o.Period, 0);
    EXPECT_FALSE(DmLogged("Model Index Calcs"));
    EXPECT_EQ(rpt->Cache.Count(), entries);
}

// ---- return series

TCFlist Valuations(TDateTime from, TDateTime to, int step, double growth) {
    // Builds valuations from 1000 upwards, multiplied by growth at each step. The last date is
    // included only if a step lands on it: January 31 to May 30, 2024 in steps of 30 days gives
    // five valuations, the second on March 1.
    TCFlist l;
    double v = 1000;
    for (TDateTime day = from; day <= to; day += step, v *= growth)
        l.AddtoCFList(day, Currency::FromDouble(v), {}, {}, {}, {}, {}, 0, kCFsrcValuation);
    return l;
}

TEST_P(BenchDb, SeriesPeriodsEndWhereThePeriodicityAllowsAndBypassTheCache) {
    auto rpt = Logic();
    // asked is the periodicity passed in and widened the one expected back. Empty ends mean that
    // only the widening is checked, not the rows.
    struct Case {
        const char* name;
        TCFlist list;
        TSeriesPrdType asked, widened;
        std::vector<TDateTime> ends;
    };
    std::vector<Case> cases;
    // January 1, 2024 is a Monday, so the ends are the Fridays. The valuations after January 26
    // reach no further week end and give no row.
    cases.push_back({"weekly over daily", Valuations(D(2024, 1, 1), D(2024, 1, 31), 1, 1.001),
                     TSeriesPrdType::sptWeekly, TSeriesPrdType::sptWeekly,
                     {D(2024, 1, 5), D(2024, 1, 12), D(2024, 1, 19), D(2024, 1, 26)}});
    TCFlist monthly;
    // The last valuation, on May 15, has none after it in a later month, so it ends no period and
    // four rows remain.
    for (int m = 1; m <= 5; ++m)
        monthly.AddtoCFList(D(2024, m, 15), Currency::FromDouble(1000 + 10 * m), {}, {}, {}, {}, {}, 0,
                            kCFsrcValuation);
    cases.push_back({"monthly over the 15th", std::move(monthly), TSeriesPrdType::sptMonthly,
                     TSeriesPrdType::sptMonthly,
                     {D(2024, 1, 15), D(2024, 2, 15), D(2024, 3, 15), D(2024, 4, 15)}});
    cases.push_back({"daily over month ends", Valuations(D(2024, 1, 31), D(2024, 5, 30), 30, 1.01),
                     TSeriesPrdType::sptDaily, TSeriesPrdType::sptMonthly, {}});
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy, because the call changes it when the valuations are too far apart for the
        // periodicity asked for.
        TSeriesPrdType prd = c.asked;
        TROIcalc* calc = calc_.get();
        const int cached = rpt->Cache.Count();
        auto rows = ComputeROISeries(*rpt, calc, c.list, D(2024, 1, 1), D(2024, 12, 31), "", prd, ByteSet{0});
        EXPECT_EQ(prd, c.widened);
        ASSERT_FALSE(rows->IsEmpty());
        EXPECT_EQ(rpt->Cache.Count(), cached);
        if (c.ends.empty()) continue;
        ASSERT_EQ(rows->Count(), static_cast<int>(c.ends.size()));
        // The rows must join up: the first starts at the first valuation and each later one at the
        // end of the row before. In the monthly case the first valuation itself ends a period, so
        // the first row has the same start and end and its index return is not compared.
        TDateTime start = c.list[0].Date;
        for (int i = 0; i < rows->Count(); ++i) {
            const auto* row = rows->ItemAs<TROISeriesRec>(i);
            EXPECT_EQ(row->PrdStartDate, start) << i;
            EXPECT_EQ(row->PrdEndDate, c.ends[static_cast<std::size_t>(i)]) << i;
            start = row->PrdEndDate;
            // Symbols are filled in for positions that were not asked for as well; only the
            // returns depend on the set passed in.
            EXPECT_EQ(row->IndexSymbs[0], "SPX (60%)");
            EXPECT_EQ(row->IndexSymbs[3], "AGG");
            // Position 0 is asked for, position 3 is not.
            if (row->PrdEndDate > row->PrdStartDate) {
                EXPECT_NEAR(row->IndexROIs[0], Roi(*rpt, 0, row->PrdStartDate, row->PrdEndDate).Period, 1e-9);
            }
            EXPECT_EQ(row->IndexROIs[3], 0);
        }
        // The cache filled above is the test's own asking.
        rpt->Cache.Clear();
    }
}

TEST_P(BenchDb, SeriesWithoutAValuationAfterTheBaseIsEmptyAndFlowsCountOnce) {
    auto rpt = Logic();
    TROIcalc* calc = calc_.get();
    TSeriesPrdType prd = TSeriesPrdType::sptMonthly;
    // These valuations all lie before the base date of January 1, 2024. The result is then an
    // empty list, not a null pointer.
    TCFlist early = Valuations(D(2023, 1, 31), D(2023, 6, 30), 30, 1.01);
    EXPECT_TRUE(ComputeROISeries(*rpt, calc, early, D(2024, 1, 1), D(2024, 12, 31), "", prd, ByteSet{})->IsEmpty());

    // Two flows between valuations that end no weekly period reach the final calculation once.
    TCFlist l = Valuations(D(2024, 1, 1), D(2024, 1, 12), 1, 1.001);
    // Two flows equal in date and amount must both survive; they differ only in the argument
    // before the source.
    l.AddtoCFList(D(2024, 1, 3), Currency::FromDouble(100), {}, {}, {}, {}, {}, 0, kCFsrcFlow);
    l.AddtoCFList(D(2024, 1, 3), Currency::FromDouble(100), {}, {}, {}, {}, {}, 1, kCFsrcFlow);
    // Set again because the call above works on the same variable and may have widened it.
    prd = TSeriesPrdType::sptWeekly;
    auto rows = ComputeROISeries(*rpt, calc, l, D(2024, 1, 1), D(2024, 12, 31), "", prd, ByteSet{});
    EXPECT_FALSE(rows->IsEmpty());
    EXPECT_EQ(calc_->LastType, 5);
    // 100 + 100. A total of 100 would mean that the equal flows were merged, 400 that they were
    // carried over twice.
    EXPECT_NEAR(calc_->LastFlows, 200, 1e-9);
}

// TEST_P bodies run only once they are instantiated. This line does it for the whole fixture, so a
// new TEST_P on BenchDb needs no registration of its own.
QV_BOTH_BACKENDS(BenchDb);

}  // namespace

// ---- period ends and widening, in memory

TEST(RoiSeries, PeriodEnds) {
    using P = TSeriesPrdType;
    // val is the valuation being judged and next the date of the one after it; equal dates stand
    // for the last valuation.
    struct Case {
        P prd;
        TDateTime next, val;
        bool end;
    };
    // Matters for the full period, which ends at the valuation whose successor lies after this
    // date: December 31 followed by January 1 ends it, December 30 followed by December 31 does
    // not.
    const TDateTime close = D(2024, 12, 31);
    const std::vector<Case> cases{
        {P::sptDaily, D(2024, 1, 3), D(2024, 1, 2), true},
        {P::sptWeekly, D(2024, 1, 6), D(2024, 1, 5), true},     // a Friday
        {P::sptWeekly, D(2024, 1, 4), D(2024, 1, 3), false},    // a Wednesday
        {P::sptWeekly, D(2024, 1, 10), D(2024, 1, 3), true},    // a week to the next valuation
        {P::sptMonthly, D(2024, 2, 29), D(2024, 1, 31), true},  // a month end
        {P::sptMonthly, D(2024, 2, 15), D(2024, 1, 15), true},  // the next one in another month
        {P::sptMonthly, D(2024, 1, 20), D(2024, 1, 15), false},
        {P::sptMonthly, D(2024, 1, 15), D(2024, 1, 15), false},  // the last valuation
        {P::sptQuarterly, D(2024, 4, 15), D(2024, 3, 15), true},
        {P::sptQuarterly, D(2024, 5, 15), D(2024, 4, 15), false},
        {P::sptAnnually, D(2025, 1, 15), D(2024, 12, 31), true},
        {P::sptAnnually, D(2025, 1, 15), D(2024, 12, 15), true},  // December before January
        {P::sptAnnually, D(2024, 7, 15), D(2024, 6, 15), false},
        {P::sptFullPeriod, D(2025, 1, 1), D(2024, 12, 31), true},
        {P::sptFullPeriod, D(2024, 12, 31), D(2024, 12, 30), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(roi_series::IsSeriesPeriodEnd(c.prd, c.next, c.val, close), c.end)
            << static_cast<int>(c.prd) << " " << c.val;
}

TEST(RoiSeries, WideningMovesOneStepPerGap) {
    using P = TSeriesPrdType;
    // gaps are the days between successive valuations.
    struct Case {
        std::vector<int> gaps;
        P asked, result;
    };
    // Each gap can widen by one step at most, when it exceeds the limit of the periodicity reached
    // so far: 4 days for daily, 10 for weekly, 34 for monthly, 96 for quarterly. Three gaps of 30
    // go from daily to weekly to monthly and stop there, as 30 is not above 34. A single gap of
    // 100 could not reach annual; it takes four.
    const std::vector<Case> cases{
        {{1, 1, 1}, P::sptDaily, P::sptDaily},
        {{30, 30, 30}, P::sptDaily, P::sptMonthly},  // a month is no wider than 34 days
        {{30}, P::sptDaily, P::sptWeekly},
        {{100, 100, 100, 100}, P::sptDaily, P::sptAnnually},
        {{91}, P::sptMonthly, P::sptQuarterly},
        // The thresholds are exceeded, not met.
        {{4}, P::sptDaily, P::sptDaily},
        {{10}, P::sptWeekly, P::sptWeekly},
        {{34}, P::sptMonthly, P::sptMonthly},
        {{96}, P::sptQuarterly, P::sptQuarterly},
        {{400}, P::sptFullPeriod, P::sptFullPeriod},
    };
    for (const Case& c : cases) {
        TCFlist l;
        TDateTime day = D(2024, 1, 1);
        l.AddtoCFList(day, Currency::FromDouble(100), {}, {}, {}, {}, {}, 0, kCFsrcValuation);
        for (int gap : c.gaps) {
            // A flow between valuations is no valuation.
            l.AddtoCFList(day + 1, Currency::FromDouble(5), {}, {}, {}, {}, {}, 0, kCFsrcFlow);
            day += gap;
            l.AddtoCFList(day, Currency::FromDouble(100), {}, {}, {}, {}, {}, 0, kCFsrcValuation);
        }
        // The first gap labels a failure, so a case needs at least one gap.
        EXPECT_EQ(roi_series::WidenSeriesPeriodicity(l, c.asked), c.result) << c.gaps.front();
    }
}

}  // namespace qv::rbbench_test
