/*
 * Swaps the calculator factory for one whose products give canned answers and note what they were
 * asked. A test creates a FakeCalcsScope, fills its Script, runs the code under test and then
 * reads the recorded calls back from the same Script. The doubles hold that script by reference,
 * so they must be gone before the scope is. The script's own mutex guards its queues and logs,
 * which lets doubles on several threads share it.
 */
#pragma once
// Doubles of the return calculator and the fee-billing list for tests of the record classes and the
// facade. While a FakeCalcsScope lives, CreateROIcalc makes a FakeROIcalc and CreateMgmtFeeList a
// FakeMgmtFeeList; both record each call in the scope's script and answer what it says:
// - FakeROIcalc: each CalculateROIs takes the next scripted annual return (period return the same),
//   0 when none is left, and keeps a copy of the flows it was given; it also sets the next scripted
//   statistics, when any are left (else they stay); SumDcf answers the scripted value (0 by default);
// - FakeMgmtFeeList: AddToListForAccounts fills the list with the scripted fee objects.
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "finops/CalcsIntf.h"

namespace qv::test {

// CalculateROIs fills this by position, so the order of the fields must stay in step with its
// initializer.
struct FakeROICall {
    double RiskFreeRate = 0;
    double DaysPerYear = 0;
    std::vector<TCFrecord> Flows;
    std::uint8_t ROItype = 0;
    ByteSet CalcSet;
    bool DoStats = false;
    TDateTime BaseDate = 0;
    TDateTime CloseDate = 0;
};

// Statistics one CalculateROIs call leaves in the calculator.
struct FakeROIStats {
    double Alpha = 0;
    double Beta = 0;
    double Sigma = 0;
    double Correlation = 0;
    double Sharpe = 0;
};

// Also filled by position, in FakeROIcalc::SumDcf. Of the flows only their number is kept.
struct FakeSumDcfCall {
    int StartIdx = 0;
    int EndIdx = 0;
    double Rate = 0;
    double PrdDays = 0;
    std::uint8_t ROItype = 0;
    int FlowCount = 0;
};

struct FakeFeeListCall {
    TMgmtFeeListArgs Args;
    bool DisplAvgValue = false;
    // True once Clear has been called on that list object before the recorded call; it does not go
    // back to false.
    bool Cleared = false;
    std::string AcctNums;
    TGenerateRecords GenerateRecords = TGenerateRecords::No_Records;
    bool UseMultipleDebitAccts = false;
};

// There are two kinds of answer here. Annual returns and statistics are queues that each
// calculation shortens, while the discounted sum and the fee objects are standing values, given
// again on every call until they are set anew. The readers of recorded calls return copies, so a
// test can walk them while doubles go on recording.
class FakeCalcsScript {
public:
    void PushAnnualROI(double r) {
        std::lock_guard lock(mu);
        annual.push_back(r);
    }
    void PushStats(FakeROIStats s) {
        std::lock_guard lock(mu);
        stats.push_back(s);
    }
    // The next scripted statistics; false when none is left.
    bool NextStats(FakeROIStats& out) {
        std::lock_guard lock(mu);
        // With an empty queue out is left as it was, and the caller must not use it.
        if (stats.empty()) return false;
        out = stats.front();
        stats.pop_front();
        return true;
    }
    void SetSumDcf(double v) {
        std::lock_guard lock(mu);
        sumDcf = v;
    }
    void SetFeeObjects(std::vector<TFeeObj> objs) {
        std::lock_guard lock(mu);
        fees = std::move(objs);
    }
    std::vector<FakeROICall> ROICalls() const {
        std::lock_guard lock(mu);
        return roiCalls;
    }
    std::vector<FakeSumDcfCall> SumDcfCalls() const {
        std::lock_guard lock(mu);
        return dcfCalls;
    }
    std::vector<FakeFeeListCall> FeeListCalls() const {
        std::lock_guard lock(mu);
        return feeCalls;
    }

    double NextAnnual(FakeROICall call) {
        std::lock_guard lock(mu);
        // The call is recorded before the queue is looked at, so it is kept even when no return is
        // left. After pushing 0.1 and 0.2, three calls answer 0.1, 0.2 and 0, and all three are in
        // the log.
        roiCalls.push_back(std::move(call));
        if (annual.empty()) return 0;
        const double r = annual.front();
        annual.pop_front();
        return r;
    }
    double SumDcf(FakeSumDcfCall call) {
        std::lock_guard lock(mu);
        dcfCalls.push_back(call);
        return sumDcf;
    }
    std::vector<TFeeObj> FeeListFilled(FakeFeeListCall call) {
        std::lock_guard lock(mu);
        feeCalls.push_back(std::move(call));
        return fees;
    }

private:
    // Mutable so that the const readers can lock it too.
    mutable std::mutex mu;
    std::deque<double> annual;
    std::deque<FakeROIStats> stats;
    double sumDcf = 0;
    std::vector<TFeeObj> fees;
    std::vector<FakeROICall> roiCalls;
    std::vector<FakeSumDcfCall> dcfCalls;
    std::vector<FakeFeeListCall> feeCalls;
};

class FakeROIcalc final : public TROIcalc {
public:
    FakeROIcalc(FakeCalcsScript& script, double riskFree, double days) : TROIcalc(riskFree, days), script_(script) {}
    void InitROICalcVariables() override {}
    void CalculateROIs(const TCFlist& CFlist, std::string_view, std::uint8_t ROItype, const ByteSet& CalcSet,
                       bool DoStats, TDateTime BaseDate, TDateTime CloseDate, TROIResults& Results, bool, bool,
                       bool) override {
        FakeROICall call{RiskFreeRate, DaysPerYear, {}, ROItype, CalcSet, DoStats, BaseDate, CloseDate};
        // The entries are copied one by one because the caller's list may change or be gone by the
        // time the test looks at the recorded call.
        for (int i = 0; i < CFlist.Count(); ++i) call.Flows.push_back(CFlist[i]);
        // Resets the caller's structure first, so no figure from an earlier calculation survives
        // next to the two set below.
        Results = TROIResults{};
        Results.AnnualROI = script_.NextAnnual(std::move(call));
        Results.PeriodROI = Results.AnnualROI;
        // A set of statistics is taken whatever DoStats says, so a script needs one set per
        // calculation, not one per calculation that asks for statistics.
        if (FakeROIStats s; script_.NextStats(s)) {
            fAlpha = s.Alpha;
            fBeta = s.Beta;
            fSigma = s.Sigma;
            fCorrelation = s.Correlation;
            fSharpe = s.Sharpe;
        }
    }
    void SetROIList(const TCFlist&, const TCFlist*, std::uint8_t) override {}
    double SumDcf(const TCFlist& CFlist, int StartIdx, int EndIdx, double Rate, double PrdDays,
                  std::uint8_t ROItype) override {
        return script_.SumDcf(FakeSumDcfCall{StartIdx, EndIdx, Rate, PrdDays, ROItype, CFlist.Count()});
    }

private:
    FakeCalcsScript& script_;
};

class FakeMgmtFeeList final : public TMgmtFeeList {
public:
    FakeMgmtFeeList(FakeCalcsScript& script, TMgmtFeeListArgs args) : TMgmtFeeList(std::move(args)), script_(script) {}
    void Clear() override {
        items_.clear();
        cleared_ = true;
    }
    void AddToListForAccounts(std::string_view AcctNums, TGenerateRecords GenerateRecords,
                              bool UseMultipleDebitAccts) override {
        // Args and DisplAvgValue are read at this moment, so changes made to them after
        // construction show in the record.
        FakeFeeListCall call{Args, DisplAvgValue, cleared_, std::string(AcctNums), GenerateRecords,
                             UseMultipleDebitAccts};
        // Replaces the items instead of adding to them: two calls in a row leave the scripted fees
        // once, not twice.
        items_ = script_.FeeListFilled(std::move(call));
    }
    int Count() const override { return static_cast<int>(items_.size()); }
    // An index out of range raises; a negative one becomes a huge unsigned number and raises as
    // well.
    const TFeeObj& Item(int i) const override { return items_.at(static_cast<std::size_t>(i)); }
    std::string GetRelevFeeAccts(std::string_view AcctNum, TDateTime, TDateTime, int& AcctFeeMethod) override {
        // The account is answered as its own fee account with method 0, whatever the dates.
        AcctFeeMethod = 0;
        return std::string(AcctNum);
    }

private:
    FakeCalcsScript& script_;
    std::vector<TFeeObj> items_;
    bool cleared_ = false;
};

class FakeCalcsScope {
public:
    // The former factory is saved before the new one is installed. The lambdas below capture this,
    // so the scope must stay at its address and outlive every use of the factory.
    FakeCalcsScope() : saved_(GetCalcsFactory()) {
        TCalcsFactory f;
        f.MakeROIcalc = [this](TFsvOps&, double riskFree, double days) {
            return std::make_unique<FakeROIcalc>(Script, riskFree, days);
        };
        f.MakeMgmtFeeList = [this](TMgmtFeeListArgs args) {
            return std::make_unique<FakeMgmtFeeList>(Script, std::move(args));
        };
        SetCalcsFactory(std::move(f));
    }
    // Scopes that are nested must end in reverse order, or an inner one would put back a factory
    // whose scope is already gone.
    ~FakeCalcsScope() { SetCalcsFactory(std::move(saved_)); }
    FakeCalcsScope(const FakeCalcsScope&) = delete;
    FakeCalcsScope& operator=(const FakeCalcsScope&) = delete;

    FakeCalcsScript Script;

private:
    TCalcsFactory saved_;
};

}  // namespace qv::test
