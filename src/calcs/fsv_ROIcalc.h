#pragma once
// The return calculator: the dollar-weighted return of a cash-flow list (the internal rate of return of
// its flows, the starting value an investment and the ending value a withdrawal), the time-weighted
// return chained over the intervals between its valuation points, and the risk statistics of those
// intervals against a benchmark index. Rates are fractions inside the solver and percent elsewhere;
// the solver hands its rates back per 7 days. One thread at a time; results of the last call stay in
// the fields.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "finops/CalcsIntf.h"
#include "platform/rtl/DateTime.h"

namespace qv {

class TFsvOps;
class TQVStrObjList;

// min(x, 1e7) rounded to 6 decimals, so RoiNotAvailable reads as 0.
double RoundRoiValue(double x);

// The growth factor of the intervals chained from BaseDate through CloseDate; Open tells whether any
// interval (or the list's start on or after BaseDate) opened the chain.
double ChainTimeWeighted(const TDatedFloatList& List, TDateTime BaseDate, TDateTime CloseDate, bool& Open);

// ---- statistics of interval series

// The index of the first entry dated on or after Date; false when there is none.
bool FindFirstOnOrAfter(const TDatedFloatList& List, int& Index, TDateTime Date);
// The compounded return per month of 30.4375 days of the entries from the first on or after FirstDate
// through LastDate (the plain compounded return when the dates span no day).
double GetSigmaForDataList(const TDatedFloatList& List, TDateTime FirstDate, TDateTime LastDate);
// The deviation of the interval returns from their mean between the entries on or after BaseDate and
// CloseDate, per Days (0: the span found) with NormStats; false, Sigma RoiNotAvailable, with fewer than
// six intervals.
bool GetSigmaForPeriod(const TDatedFloatList& List, double& Sigma, TDateTime& FirstDate, TDateTime BaseDate,
                       TDateTime CloseDate, TDateTime& LastDate, int& Count, double& Mean, double Days,
                       bool NormStats);
// Sigma of the investment and its regression on the index over intervals paired by date; beta, alpha
// and correlation stay RoiNotAvailable with fewer than nine pairs.
void CalcRegressionStats(const TDatedFloatList& IdxList, const TDatedFloatList& PfList, double& IdxMean,
                         bool NormStats, TDateTime CloseDate, TDateTime BaseDate, double Days, double& Correlation,
                         double& Sigma, double& Beta, double& Alpha, double& PfMean);

class TCalcsROIcalc final : public TROIcalc {
public:
    // iFsvOps loads benchmark prices; without one no benchmark is ever loaded.
    TCalcsROIcalc(TFsvOps* iFsvOps, double iRiskFreeRate, double iDaysPerYear);
    ~TCalcsROIcalc() override;
    TCalcsROIcalc(const TCalcsROIcalc&) = delete;
    TCalcsROIcalc& operator=(const TCalcsROIcalc&) = delete;

    void InitROICalcVariables() override;
    double SumDcf(const TCFlist& CFlist, int StartIdx, int EndIdx, double Rate, double PrdDays,
                  std::uint8_t ROItype) override;
    // The internal rate of return of entries StartIdx..EndIdx per 7 days in percent; RawRate gets it per
    // solver period (28 days, 1 day for spans of a week, a year for spans of ten years). NoFlows: nothing
    // to solve. Guess is a fraction per solver period.
    double SolveIRR(const TCFlist& CFlist, std::uint8_t ROItype, int StartIdx, int EndIdx, bool& Converged,
                    bool& NoFlows, double& RawRate, double Guess);
    void SetROIList(const TCFlist& CFlist, const TCFlist* BetaIdxCFlist, std::uint8_t RoiType) override;
    // DoBetaCalc also matches the benchmark's intervals; it turns false without a benchmark list.
    void SetROIList(const TCFlist& CFlist, const TCFlist* BetaIdxCFlist, std::uint8_t RoiType, bool& DoBetaCalc);
    void CalculateROIs(const TCFlist& CFlist, std::string_view iBetaIdxSymb, std::uint8_t ROItype,
                       const ByteSet& CalcSet, bool DoStats, TDateTime BaseDate, TDateTime CloseDate,
                       TROIResults& Results, bool AIMRannualize, bool Under1Yrize, bool NormStats) override;
    void ComputeChartRois(const TCFlist& CFlist, std::string_view iBetaIdxSymb, bool DoBetaCalc,
                          TDateTime ChartBaseDate, TDateTime EndDate, int PrdDays, TChartROIs& Out,
                          bool AIMRAnnualize, bool Under1Yrize) override;
    // Growth rate per NormDays in percent between two positive values, 4 decimals.
    static double QuickIrr(TDateTime InitDate, TDateTime EndDate, double InitVal, double EndVal, double NormDays);

    std::string GetROIstats(std::string_view SpecStr) override;
    // Rebuilds SigmaPfROIList and SigmaBMROIList as monthly series of the two lists.
    void AddRollingSigmaROIs(const TDatedFloatList* PfROIlist, const TDatedFloatList* BMRoiList);
    void AddRollingSigmaForDate(TDateTime EndDate, int PeriodMons, std::string_view IdStr,
                                bool DoRegression) override;
    const TSigmaObj* GetRollingSigmas(std::string_view IdStr, TDateTime EndDate, int PeriodMonths) const override;

    TDatedFloatList ROIList{"investment"};
    TDatedFloatList IdxROIList{"index"};
    std::uint16_t Attempts = 0;  // iterations of the last solver run
    std::unique_ptr<TDatedFloatList> SigmaPfROIList;
    std::unique_ptr<TDatedFloatList> SigmaBMROIList;

private:
    class WorkList;
    void CalcROIsOnList(WorkList& List, std::string_view iBetaIdxSymb, std::uint8_t ROItype, const ByteSet& CalcSet,
                        bool DoStats, TDateTime BaseDate, TDateTime CloseDate, TROIResults& Results,
                        bool AIMRannualize, bool Under1Yrize, bool NormStats);
    void LoadBetaIdx(const TCFlist& CFlist, std::string_view iBetaIdxSymb, TDateTime BaseDate, TDateTime CloseDate);
    void SyncBetaIdxToValDates(const TCFlist& CFlist);
    void CalcStatistics(TDateTime BaseDate, TDateTime CloseDate, double Days, double TWPeriodROI,
                        double TWAnnualROI, bool NormStats);

    TFsvOps* pFsvOps;  // not owned
    std::unique_ptr<TQVStrObjList> RollingSigmaList;
};

}  // namespace qv
