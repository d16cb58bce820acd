// Weighted benchmarks on both engines: the index lists of notes and their weights, the blend's return
// over one note and chained over several, the synthetic price series, an index's cash-flow list, and
// the benchmark symbols of accounts and rep ids.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "finops/CalcsIntf.h"
#include "finops/RecordOps.h"
#include "finops/TFsvOps.h"
#include "finops/WtdIndexList.h"
#include "finops/testsupport/FakeCalcs.h"
#include "finops/testsupport/FinOpsTestDb.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/StringList.h"
#include "schema/fsv_SLCfields.h"
#include "schema/fsv_SPHfields.h"

namespace qv::wi_test {
namespace {

TDateTime D(int y, int m, int d) { return EncodeDate(y, m, d); }
Variant Day(TDateTime d) { return Variant::FromDate(d); }

// What a component's price-history return answers, and the statistics it leaves.
struct ScriptedReturn {
    double period = 0;
    double annual = 0;
    double alpha = 0, beta = 0, sigma = 0, correlation = 0, sharpe = 0;
};

struct ReturnCall {
    std::string symbol;
    TDateTime start = 0, end = 0;
    bool aimr = false, under1 = false, stats = false;
};

// The record classes' price-history return, scripted per symbol (keyed "SYMBOL" or
// "SYMBOL@start-serial").
class ScriptedRecordOps final : public TRecordOps {
public:
    void FillReconPrice(TADOrec&, TFillReconKind) override { throw Exception("not scripted"); }
    Currency ForeignCashAmt(TADOrec&, std::string_view, bool) override { throw Exception("not scripted"); }
    double SecIdRecAccruedDivPerUnit(TADOrec&, TDateTime, TDateTime&) override { throw Exception("not scripted"); }
    double GetPHprdROI(TADOrec& SLCrec, TDateTime StartDate, TDateTime EndDate, const TCFlist*, const TCFlist*,
                       TROIcalc& ROIc, double& AnnualROI, bool AIMRize, bool Under1Yrize, bool DoStats) override {
        const std::string symbol = SLCrec.TFldValue(slcf::Symbol).AsString();
        calls.push_back({symbol, StartDate, EndDate, AIMRize, Under1Yrize, DoStats});
        auto it = answers.find(symbol + "@" + std::to_string(static_cast<long long>(StartDate)));
        if (it == answers.end()) it = answers.find(symbol);
        if (it == answers.end()) {
            AnnualROI = NoValueRate;
            return NoValueRate;
        }
        const ScriptedReturn& r = it->second;
        ROIc.fAlpha = r.alpha;
        ROIc.fBeta = r.beta;
        ROIc.fSigma = r.sigma;
        ROIc.fCorrelation = r.correlation;
        ROIc.fSharpe = r.sharpe;
        AnnualROI = r.annual;
        return r.period;
    }

    std::map<std::string, ScriptedReturn> answers;
    std::vector<ReturnCall> calls;
};

class WtdIndexDb : public test::FinOpsDb {
protected:
    void SetUp() override {
        FinOpsDb::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        recordOps_ = std::make_shared<ScriptedRecordOps>();
        SetRecordOps(recordOps_);
    }
    void TearDown() override {
        SetRecordOps(nullptr);
        FinOpsDb::TearDown();
    }

    ScriptedRecordOps& Returns() { return *recordOps_; }
    // A component with computed data (the blend reads its return only when it has).
    void Component(const char* symbol, ScriptedReturn r) {
        Insert(20, {{"SLC_Symbol", symbol}});
        Returns().answers[symbol] = r;
    }
    void SecurityNote(const char* symbol, TDateTime day, const char* note, int type = 2) {
        Insert(22, {{"SNH_Symbol", symbol}, {"SNH_Date", Day(day)}, {"SNH_NoteType", type}, {"SNH_Note", note}});
    }
    void AccountNote(const char* acct, TDateTime day, const char* subject, int type = 2) {
        Insert(8, {{"ANT_ClientAccountNumber", acct},
                   {"ANT_CreateDate", Day(day)},
                   {"ANT_NoteType", type},
                   {"ANT_Subject", subject}});
    }
    void Prices(const char* symbol, const std::vector<std::pair<TDateTime, double>>& rows) {
        for (const auto& [day, close] : rows)
            Insert(23, {{"SPH_Symbol", symbol}, {"SPH_Date", Day(day)}, {"SPH_Close", close}});
    }
    // The synthetic rows as "yyyy-mm-dd=value".
    static std::map<TDateTime, double> Series(TADOrec& rec) {
        std::map<TDateTime, double> out;
        for (rec.FsFirst(); !rec.EoforEmpty(); rec.Next())
            out[rec.TFldValue(sphf::Date).AsDate()] = rec.TFldValue(sphf::Close).AsDouble();
        return out;
    }

    test::TaggedRecClassesScope tagged_;
    test::FakeCalcsScript calcScript_;
    std::shared_ptr<ScriptedRecordOps> recordOps_;
};

StringList Items(std::initializer_list<const char*> items) {
    StringList l;
    for (const char* i : items) l.Add(i);
    return l;
}

// ---- weights and the blend's return

TEST_P(WtdIndexDb, WeightsComeInEitherOrderAndNormaliseToTheirSum) {
    Component("AAA", {10, 5, 1, 1.0, 10, 0.5, 2});
    Component("BBB", {20, 8, 3, 2.0, 20, 1.0, 4});
    struct Case {
        const char* name;
        StringList items;
        double period, annual, beta;
    };
    const Case cases[] = {
        {"weight first", Items({"60% AAA", "40% BBB"}), 14, 6.2, 1.4},
        {"weight last, with labels", Items({"AAA 60%=Large caps", "BBB 40% = Small caps"}), 14, 6.2, 1.4},
        {"weights of 30 and 30 average the returns", Items({"30% AAA", "30% BBB"}), 15, 6.5, 1.5},
        {"a bare symbol weighs nothing", Items({"AAA", "40% BBB"}), 20, 8, 2},
        {"no weight at all gives nothing", Items({"AAA", "BBB"}), 0, 0, 0},
        {"a component without computed data keeps its weight", Items({"50% AAA", "50% NONE"}), 5, 2.5, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeROIcalc calc(calcScript_, 3, 365);
        calc.fBeta = 99;
        double annual = -1;
        const double period =
            Ops().ComputeWtdIndexROIs(c.items, D(2023, 1, 1), D(2024, 1, 1), calc, annual, false, false, true);
        EXPECT_NEAR(period, c.period, 1e-9);
        EXPECT_NEAR(annual, c.annual, 1e-9);
        EXPECT_NEAR(calc.fBeta, c.beta, 1e-9);
    }
    // Each component's return is its own, without annualising rules, with the statistics asked for.
    ASSERT_FALSE(Returns().calls.empty());
    const ReturnCall& first = Returns().calls.front();
    EXPECT_EQ(first.symbol, "AAA");
    EXPECT_EQ(first.start, D(2023, 1, 1));
    EXPECT_EQ(first.end, D(2024, 1, 1));
    EXPECT_FALSE(first.aimr);
    EXPECT_FALSE(first.under1);
    EXPECT_TRUE(first.stats);
}

TEST_P(WtdIndexDb, TheBlendsAnnualisingRules) {
    Component("AAA", {4, 8});
    struct Case {
        const char* name;
        TDateTime end;
        bool aimr, under1;
        double period, annual;
    };
    const Case cases[] = {
        {"half a year, as computed", D(2023, 7, 2), false, false, 4, 8},
        {"half a year under the under-one-year rule", D(2023, 7, 2), false, true, 4, 4},
        {"half a year under the annualising rule", D(2023, 7, 2), true, false, 4, 4},
        {"two years under the annualising rule", D(2025, 1, 1), true, false, 8, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeROIcalc calc(calcScript_, 3, 365);
        double annual = 0;
        EXPECT_NEAR(Ops().ComputeWtdIndexROIs(Items({"100% AAA"}), D(2023, 1, 1), c.end, calc, annual, c.aimr,
                                              c.under1, false),
                    c.period, 1e-9);
        EXPECT_NEAR(annual, c.annual, 1e-9);
    }
}

// ---- index notes

TEST_P(WtdIndexDb, DefinitionsByDateFromSecurityAndAccountNotes) {
    SecurityNote("BLND", D(2023, 1, 1), "Balanced=\"60% AAA\", \"40% BBB\"");
    SecurityNote("BLND", D(2023, 6, 1), "70% AAA, 30% BBB");
    SecurityNote("BLND", D(2023, 9, 1), "80% AAA, 20% BBB");
    SecurityNote("BLND", D(2023, 12, 1), "90% AAA, 10% BBB");
    SecurityNote("BLND", D(2023, 3, 1), "a plain note", 1);
    AccountNote("A1", D(2023, 2, 1), "Mine=50% AAA,50% CCC");
    AccountNote("A1", D(2023, 10, 1), "Mine=40% AAA,60% CCC");

    auto entries = [](TQVStrObjList& defs) {
        std::vector<std::pair<TDateTime, std::string>> out;
        for (int i = 0; i < defs.Count(); ++i)
        {
            std::string items;
            for (const std::string& item : defs.ObjectAs<TIndexListObj>(i)->Items.ToVector()) items += item + "|";
            out.emplace_back(std::stod(defs[i]), items);
        }
        return out;
    };
    // Security notes: from after the start; the first note after the end is the last one read.
    auto sec = Ops().GetWtdIndexListsFromNotes(22, "BLND", D(2023, 1, 1), D(2023, 7, 1));
    EXPECT_EQ(entries(*sec), (std::vector<std::pair<TDateTime, std::string>>{
                                 {D(2023, 6, 1), "70% AAA|30% BBB|"}}));
    sec = Ops().GetWtdIndexListsFromNotes(22, "BLND", D(2022, 12, 31), D(2023, 1, 1));
    EXPECT_EQ(entries(*sec), (std::vector<std::pair<TDateTime, std::string>>{
                                 {D(2023, 1, 1), "60% AAA|40% BBB|"}}));
    // Account notes: the dates after the start up to the end.
    auto acct = Ops().GetWtdIndexListsFromNotes(8, "A1", 2, D(2023, 12, 31));
    EXPECT_EQ(entries(*acct), (std::vector<std::pair<TDateTime, std::string>>{
                                  {D(2023, 2, 1), "50% AAA|50% CCC|"},
                                  {D(2023, 10, 1), "40% AAA|60% CCC|"}}));
    EXPECT_EQ(Ops().GetWtdIndexListsFromNotes(13, "A1", 2, D(2023, 12, 31))->Count(), 0);
    EXPECT_EQ(Ops().GetWtdIndexListsFromNotes(22, "", 2, D(2023, 12, 31))->Count(), 0);
}

TEST_P(WtdIndexDb, OneNoteChargesItsFeeProRata) {
    Component("AAA", {20, 9.5});
    SecurityNote("BLND", D(2021, 1, 1), "Charged=100% AAA, fee=1%");
    auto notes = Ops().GetSNHrecs("BLND", 2, D(2030, 1, 1), 2, "SNH_Date,SNH_Note", false);
    test::FakeROIcalc calc(calcScript_, 3, 365);
    double annual = 0;
    const double period = Ops().ComputeWtdIndexROIsForNoterecs(notes.get(), D(2022, 5, 20), D(2024, 5, 20), calc,
                                                               annual, false, false, true);
    EXPECT_NEAR(period, 20 - 731.0 / 365, 1e-9);
    EXPECT_NEAR(annual, 8.5, 1e-9);
    // The fee is no component.
    for (const ReturnCall& c : Returns().calls) EXPECT_EQ(c.symbol, "AAA");

    // A start not before the end, and no notes, give nothing.
    annual = -1;
    EXPECT_EQ(Ops().ComputeWtdIndexROIsForNoterecs(notes.get(), D(2024, 5, 20), D(2024, 5, 20), calc, annual, false,
                                                   false, true),
              0);
    EXPECT_EQ(annual, 0);
    annual = -1;
    EXPECT_EQ(Ops().ComputeWtdIndexROIsForNoterecs(nullptr, D(2022, 5, 20), D(2024, 5, 20), calc, annual, false, false,
                                                   true),
              0);
    EXPECT_EQ(annual, 0);
}

TEST_P(WtdIndexDb, SeveralNotesChainTheirSubPeriods) {
    Component("AAA", {5, 0, 2, 1.0, 10, 0.5, 1});
    Component("BBB", {10, 0, 4, 2.0, 20, 1.0, 2});
    Component("CCC", {50, 0});
    AccountNote("A1", D(2022, 12, 1), "First=100% AAA");
    AccountNote("A1", D(2023, 7, 1), "Second=100% BBB");
    AccountNote("A1", D(2024, 3, 1), "Late=100% CCC");
    auto notes = Ops().GetANTrecs("A1", "*", "*", 2, D(2030, 1, 1), 2, "*", false);
    test::FakeROIcalc calc(calcScript_, 3, 365);
    double annual = 0;
    const double period = Ops().ComputeWtdIndexROIsForNoterecs(notes.get(), D(2023, 1, 1), D(2024, 1, 1), calc, annual,
                                                               false, false, true);
    EXPECT_NEAR(period, (1.05 * 1.10 - 1) * 100, 1e-9);
    EXPECT_NEAR(annual, period, 1e-9);  // a year of 365 days
    // The note in force at the start covers until the next one; a note after the end is never used.
    ASSERT_EQ(Returns().calls.size(), 2u);
    EXPECT_EQ(Returns().calls[0].symbol, "AAA");
    EXPECT_EQ(Returns().calls[0].start, D(2023, 1, 1));
    EXPECT_EQ(Returns().calls[0].end, D(2023, 7, 1));
    EXPECT_EQ(Returns().calls[1].symbol, "BBB");
    EXPECT_EQ(Returns().calls[1].start, D(2023, 7, 1));
    EXPECT_EQ(Returns().calls[1].end, D(2024, 1, 1));
    // Statistics weighted by days, alpha compounded like the return.
    const double w1 = 181.0 / 365, w2 = 184.0 / 365;
    EXPECT_NEAR(calc.fBeta, w1 * 1 + w2 * 2, 1e-9);
    EXPECT_NEAR(calc.fSigma, w1 * 10 + w2 * 20, 1e-9);
    EXPECT_NEAR(calc.fAlpha, (1.02 * 1.04 - 1) * 100, 1e-9);
    // The note row current afterwards is the last one used.
    EXPECT_EQ(notes->TFldValue(7).AsString(), "Second=100% BBB");

    // Under a year, the under-one-year rule gives the annual return the period's.
    annual = 0;
    const double half = Ops().ComputeWtdIndexROIsForNoterecs(notes.get(), D(2023, 1, 1), D(2023, 10, 1), calc, annual,
                                                             false, true, false);
    EXPECT_NEAR(annual, half, 1e-9);
}

// ---- synthetic prices

TEST_P(WtdIndexDb, TheSyntheticSeriesFollowsItsComponentsAndFillsTheDaysBetween) {
    // Mon 1 Jan 2024 to Fri 12 Jan; BBB has no Friday price on the 5th but one on Sunday the 7th.
    std::vector<std::pair<TDateTime, double>> aaa, bbb;
    const TDateTime weekdays[] = {D(2024, 1, 1), D(2024, 1, 2), D(2024, 1, 3), D(2024, 1, 4),  D(2024, 1, 5),
                                  D(2024, 1, 8), D(2024, 1, 9), D(2024, 1, 10), D(2024, 1, 11), D(2024, 1, 12)};
    for (int i = 0; i < 10; ++i) {
        aaa.emplace_back(weekdays[i], 10 + i * 10.0 / 9);  // 10 up to 20
        if (weekdays[i] != D(2024, 1, 5)) bbb.emplace_back(weekdays[i], 50 + i * 50.0 / 9);  // 50 up to 100
    }
    bbb.emplace_back(D(2024, 1, 7), 80);
    Prices("AAA", aaa);
    Prices("BBB", bbb);
    SecurityNote("BLND", D(2023, 12, 1), "Half and half=50% AAA, 50% BBB");

    auto synth = Ops().GetSyntheticSPHrecs("BLND", D(2024, 1, 1), D(2024, 1, 16), false);
    const std::map<TDateTime, double> s = Series(*synth);
    // Every day from the start to the last synthetic row, none after it.
    ASSERT_EQ(s.size(), 12u);
    EXPECT_EQ(s.begin()->first, D(2024, 1, 1));
    EXPECT_EQ(s.rbegin()->first, D(2024, 1, 12));
    // The first valued day is the base; both components doubled by the last day.
    EXPECT_DOUBLE_EQ(s.at(D(2024, 1, 2)), 1.0);
    EXPECT_DOUBLE_EQ(s.at(D(2024, 1, 1)), 1.0);
    EXPECT_NEAR(s.at(D(2024, 1, 12)), 2.0, 1e-12);
    // The Friday moved to Sunday, valued at AAA's Friday close and BBB's Sunday close; Friday and
    // Saturday carry Thursday's value.
    const double thu = 0.5 * (10 + 3 * 10.0 / 9) / 10 + 0.5 * (50 + 3 * 50.0 / 9) / 50;
    EXPECT_NEAR(s.at(D(2024, 1, 4)), thu, 1e-12);
    EXPECT_NEAR(s.at(D(2024, 1, 5)), thu, 1e-12);
    EXPECT_NEAR(s.at(D(2024, 1, 6)), thu, 1e-12);
    EXPECT_NEAR(s.at(D(2024, 1, 7)), 0.5 * (10 + 4 * 10.0 / 9) / 10 + 0.5 * 80.0 / 50, 1e-12);
    // The rows carry the blend's symbol and are never stored.
    synth->FsFirst();
    EXPECT_EQ(synth->TFldValue(sphf::Symbol).AsString(), "BLND");
    EXPECT_EQ(Stored(23, "SPH_Symbol", "SPH_Symbol").size(), aaa.size() + bbb.size());
    EXPECT_TRUE(Logged("FillSyntheticSPHrecs done. Synth SPHrecs Ct=12"));
    EXPECT_TRUE(Logged("SyncdDateList.Count=10"));
}

TEST_P(WtdIndexDb, ARebalancedBlendContinuesFromItsValue) {
    std::vector<std::pair<TDateTime, double>> aaa, ccc;
    for (int i = 0; i < 10; ++i) {
        const TDateTime day = D(2024, 3, 4) + i;  // Mon 4 Mar to Wed 13 Mar, every day
        aaa.emplace_back(day, 100 + 10 * i);
        ccc.emplace_back(day, 10 + i);
    }
    Prices("AAA", aaa);
    Prices("CCC", ccc);
    // An early definition no longer in force, the one in force at the start, and a rebalancing one.
    AccountNote("A1", D(2024, 1, 1), "Old=100% CCC");
    AccountNote("A1", D(2024, 2, 1), "Start=100% AAA");
    AccountNote("A1", D(2024, 3, 8), "Switch=100% CCC, fee=1%");

    auto synth = Ops().GetSyntheticSPHrecs("A1", D(2024, 3, 4), D(2024, 3, 13), true);
    const std::map<TDateTime, double> s = Series(*synth);
    ASSERT_EQ(s.size(), 10u);
    EXPECT_DOUBLE_EQ(s.at(D(2024, 3, 5)), 1.0);
    const double atSwitch = 140.0 / 100;  // AAA from the 4th to the 8th
    EXPECT_NEAR(s.at(D(2024, 3, 8)), atSwitch, 1e-12);
    // From the switch on, CCC's moves from its close on the switch day.
    EXPECT_NEAR(s.at(D(2024, 3, 9)), atSwitch * 15 / 14, 1e-12);
    EXPECT_NEAR(s.at(D(2024, 3, 13)), atSwitch * 19 / 14, 1e-12);

    // Without definitions, an empty series.
    EXPECT_EQ(Ops().GetSyntheticSPHrecs("NOBLEND", D(2024, 3, 4), D(2024, 3, 13), false)->RecordCount(), 0);
}

TEST_P(WtdIndexDb, AnIndexsPriceListHoldsItsClosesAsValuationsAndItsDistributionsAsFlows) {
    Prices("IDX", {{D(2024, 1, 2), 100}, {D(2024, 1, 3), 101.5}});
    Insert(24, {{"SDH_Symbol", "IDX"}, {"SDH_Date", Day(D(2024, 1, 3))}, {"SDH_DividendCode", "DIV"},
                {"SDH_AmountPerShare", 0.25}});
    auto list = Ops().GetPriceHistCFList("IDX", D(2024, 1, 1), D(2024, 1, 5));
    ASSERT_TRUE(list);
    ASSERT_EQ(list->Count(), 3);
    EXPECT_EQ((*list)[0].Date, D(2024, 1, 2));
    EXPECT_EQ((*list)[0].Srctype, kCFsrcValuation);
    EXPECT_DOUBLE_EQ((*list)[0].CFAmt, 100);
    EXPECT_EQ((*list)[1].Date, D(2024, 1, 3));
    EXPECT_EQ((*list)[1].Srctype, kCFsrcFlow);
    EXPECT_DOUBLE_EQ((*list)[1].CFAmt, 0.25);
    EXPECT_DOUBLE_EQ((*list)[1].DistAmt, 0.25);
    EXPECT_EQ((*list)[2].Srctype, kCFsrcValuation);
    EXPECT_DOUBLE_EQ((*list)[2].CFAmt, 101.5);
    EXPECT_FALSE(Ops().GetPriceHistCFList("  ", D(2024, 1, 1), D(2024, 1, 5)));

    // A blend's list is its synthetic series.
    Insert(19, {{"SLF_Symbol", "BLND"}, {"SLF_Special", 3}});
    SecurityNote("BLND", D(2023, 12, 1), "All=100% IDX");
    auto blend = Ops().GetPriceHistCFList("BLND", D(2024, 1, 1), D(2024, 1, 5));
    ASSERT_TRUE(blend);
    ASSERT_EQ(blend->Count(), 3);
    EXPECT_EQ((*blend)[0].Date, D(2024, 1, 1));
    EXPECT_EQ((*blend)[2].Date, D(2024, 1, 3));
    EXPECT_DOUBLE_EQ((*blend)[2].CFAmt, 1.0);
}

// ---- benchmark symbols of accounts and rep ids

TEST_P(WtdIndexDb, BenchmarkSymbolsOfAccountsAndRepIds) {
    Insert(1, {{"CDT_TaxIdentifier", "C1"}, {"CDT_RepId", "REP1"}});
    Insert(1, {{"CDT_TaxIdentifier", "C2"}, {"CDT_RepId", "rep1"}});
    Insert(1, {{"CDT_TaxIdentifier", "C3"}, {"CDT_RepId", "REP2"}});
    Insert(3, {{"ADT_ClientAccountNumber", "OWN"}, {"ADT_TaxIdentifier", "C1"}, {"ADT_UseAcctIndices", true},
               {"ADT_PrimaryMarketIndex", "SP500"}, {"ADT_SecondaryIndex1", "EAFE"}, {"ADT_SecondaryIndex2", "sp500"},
               {"ADT_SecondaryIndex3", ""}, {"ADT_SecondaryIndex4", "AGG"}});
    Insert(3, {{"ADT_ClientAccountNumber", "A1"}, {"ADT_TaxIdentifier", "C1"}, {"ADT_UseAcctIndices", false}});
    Insert(3, {{"ADT_ClientAccountNumber", "A2"}, {"ADT_TaxIdentifier", "C2"}});
    Insert(3, {{"ADT_ClientAccountNumber", "A3"}, {"ADT_TaxIdentifier", "C3"}});
    SetUserPref("User_PrimaryMarketIndex", "RUSSELL2000INDEXX", "REP1");
    SetUserPref("User_SecondaryIndex1", "AGG", "REP1");
    SetUserPref("User_SecondaryIndex1", "CHIEFIDX", "CHIEF");
    SetUserPref("User_PrimaryMarketIndex", "CHIEFPRIME", "CHIEF");
    SetUserPref("User_PrimaryMarketIndex", "NDX", "REP2");
    SetUserPref("AuxSuperRepName", "CHIEF");
    Ops().SetUserPrefs();

    auto own = Ops().GetIndicesForAccounts("OWN");
    // A repeat in other case is left out; a blank index keeps its place.
    EXPECT_EQ(own->ToVector(), (std::vector<std::string>{"SP500", "EAFE", "blankindex2", "AGG", "blankindex4",
                                                          "blankindex5", "blankindex6", "blankindex7"}));
    // The rep's preferences once for both of its clients, at most 16 characters; what the rep lacks
    // comes from the super rep.
    auto reps = Ops().GetIndicesForAccounts("A1,A2");
    EXPECT_EQ(reps->ToVector(), (std::vector<std::string>{"RUSSELL2000INDEX", "AGG", "blankindex2", "blankindex3",
                                                           "blankindex4", "blankindex5", "blankindex6",
                                                           "blankindex7", "blankindex8"}));

    auto byRep = Ops().GetIndicesForRepId("REP2");
    EXPECT_EQ(byRep->ToVector(), (std::vector<std::string>{"blankindex2", "blankindex3", "blankindex4", "blankindex5",
                                                            "blankindex6", "blankindex7", "blankindex8", "CHIEFIDX",
                                                            "NDX"}));
    // Every client of the rep, whatever the case of its rep id: the accounts of both are read.
    EXPECT_EQ(Ops().GetIndicesForRepId("rep1")->ToVector(),
              (std::vector<std::string>{"AGG", "blankindex10", "blankindex11", "blankindex12", "blankindex13",
                                        "blankindex14", "blankindex15", "blankindex2", "blankindex4", "blankindex5",
                                        "blankindex6", "blankindex7", "blankindex9", "EAFE", "RUSSELL2000INDEX",
                                        "SP500"}));
    EXPECT_EQ(Ops().GetIndicesForRepId("")->Count(), 0);
}

QV_BOTH_BACKENDS(WtdIndexDb);

}  // namespace
}  // namespace qv::wi_test
