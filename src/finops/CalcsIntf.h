#pragma once
// What the facade and the record classes ask of the return, fee and fund-accounting calculations:
// cash-flow lists (real here), the return calculator and the fee-billing list (interfaces; the
// calculations library installs their factory at start-up, and until it does making one raises
// NotAvailableError), and the annualising helpers.
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/ByteSet.h"
#include "foundation/QVTacCodes.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Object.h"

namespace qv {

class StringList;
class TFsvOps;

// List amounts are whole ten-thousandths; summing them as doubles leaves residue below half of one.
inline bool CFAmountIsZero(double v) { return std::fabs(v) < 0.00005; }

// One entry of a cash-flow list. Amounts enter as Currency and are kept as doubles in currency units.
class TCFrecord {
public:
    TDateTime Date = 0;  // whole day
    double CFAmt = 0;    // net flow; on a valuation the object's value
    double DistAmt = 0;
    double EstTax = 0;
    double Commis = 0;
    double MgtFee = 0;
    double LiqTax = 0;
    std::uint8_t FlagBits = 0;
    std::uint8_t Srctype = 0;  // 0 a flow, 1 a valuation

    bool AllAmountsZero() const;
};

inline constexpr std::uint8_t kCFsrcFlow = 0;
inline constexpr std::uint8_t kCFsrcValuation = 1;

// An owning list of cash-flow entries in date order; among the entries of one day the flows come
// before the valuation.
class TCFlist {
public:
    TCFlist();
    ~TCFlist();
    TCFlist(TCFlist&&) noexcept;
    TCFlist& operator=(TCFlist&&) noexcept;
    // Adds one entry by date, merging it into a same-day entry of the same source type and flags; a
    // flow whose amounts are all zero dated before the last entry is dropped, and a merged flow that
    // nets to zero is removed unless it is on the last entry's day.
    void AddtoCFList(TDateTime Date, Currency NetCF, Currency ADistAmt, Currency AEstTax, Currency ACommis,
                     Currency AMgtFee, Currency ALiqTax, std::uint8_t AFlags, std::uint8_t SrcType);
    // A copy of an entry through AddtoCFList, its amounts back in Currency.
    void AddCFrec(const TCFrecord& Rec);
    // Merges another list (nullptr: nothing) into this one; with AcctValDateList the accepted dates
    // are brought in line with the account's valuation dates first.
    void AddCFList(const TCFlist* MrgCFlist, const StringList* AcctValDateList, bool HasROIstartDate);
    void PurgeExtraneousValuations();
    void PurgeNonSyncdValues();
    void ZeroFillMissingValDates();
    // The entry of the day and source type, or nullptr.
    const TCFrecord* GetCFrecForDate(TDateTime Date, std::uint8_t SrcType) const;
    // Removes the entries, not the accepted dates.
    void ClearList() { Items.clear(); }
    int Count() const { return static_cast<int>(Items.size()); }
    const TCFrecord& operator[](int i) const { return *Items.at(static_cast<std::size_t>(i)); }
    TCFrecord& operator[](int i) { return *Items.at(static_cast<std::size_t>(i)); }

    // The accepted valuation dates as whole-day serial texts, sorted, no duplicates; empty accepts all.
    std::unique_ptr<StringList> AllowedValDates;

private:
    std::vector<std::unique_ptr<TCFrecord>> Items;
};

// The month of the return series' monthly rates and statistics, in days.
inline constexpr double kDaysPerMonth = 30.4375;

// One interval of a return series.
class TDatedFloat {
public:
    TDatedFloat() { Reset(); }
    void Reset();
    // Folds the following interval Src into this one.
    void Cumulate(const TDatedFloat& Src);

    TDateTime Date = 0;  // end of the interval
    int Days = 0;
    double PrdValue = 1.0;      // percent per solver period
    double MonthlyValue = 1.0;  // percent per kDaysPerMonth days
    double NormFactor = 1.0;    // Days / kDaysPerMonth
};

// An owning, date-ordered list of intervals.
class TDatedFloatList {
public:
    explicit TDatedFloatList(std::string iSymbol) : Symbol(std::move(iSymbol)) {}
    // Nothing when an entry of the same day and length is there; NormROI is a rate per 7 days.
    void AddToList(TDateTime NewDate, int NewDays, double NormROI, double PrdROI);
    // Appends a copy at the end, unordered.
    void AddDtdFloatToList(const TDatedFloat& SrcDatedFloat);
    void Clear() { Items.clear(); }
    int Count() const { return static_cast<int>(Items.size()); }
    const TDatedFloat& operator[](int i) const { return *Items.at(static_cast<std::size_t>(i)); }
    TDatedFloat& operator[](int i) { return *Items.at(static_cast<std::size_t>(i)); }

    std::string Symbol;

private:
    std::vector<std::unique_ptr<TDatedFloat>> Items;
};

// The cash-flow amount of one transaction as seen from one position ("*" or "" the whole account,
// "(CASH)" the base-currency cash), with its fee, commission and estimated-tax parts.
Currency TransCashFlowAmount(std::string_view PosSymbol, std::string_view TrnSymbol, std::string_view CashSymbol,
                             const TacSet& FeeTacSet, bool IsForeignCash, bool TaxWHisLocal, double XRate,
                             Currency TradeFees, Currency Commission, Currency TaxWithheld, Currency EstTaxes,
                             Currency NetAmount, TacNum Tac, Currency& FeeAmt, Currency& CommisAmt,
                             Currency& EstTaxAmt);
// Factor when Flag is set, else 1.0.
inline double FactorOrOne(bool Flag, double Factor) { return Flag ? Factor : 1.0; }

// r percent over c days re-expressed over a days: 0 when c <= 0, else ((1 + r/100)^(a/c) - 1) x 100
// through the logarithm with the exponent held within -65..65; a rate at or below -99.98 % takes the
// floor, and so does a rate that is no number (traced at a debug level above 0).
double NormalizeRate(double a, double c, double r);
// Longer than a year: the period rate takes the annual rate; shorter: the annual rate takes the period
// rate; a year exactly changes nothing.
void ApplyAIMRAnnualizing(double& PeriodRate, double& AnnualRate, double DaysPerYear, double Days);

// Marks a return or statistic that could not be computed (the value of NoValueRate); a computed value
// that happens to equal it is moved off it.
inline constexpr double RoiNotAvailable = -1.01e-07;

// The results of one CalculateROIs call, percent.
struct TROIResults {
    double PeriodROI = 0;
    double AnnualROI = 0;
    double TWPeriodROI = 0;
    double TWAnnualROI = 0;
    double NonNormIRR = 0;
    double ROIdays = 0;
};

// What ComputeChartRois gives for one chart point, percent. The current statistics keep what the
// caller put in them unless the benchmark statistics are asked for.
struct TChartROIs {
    double CumTWROI = 0;
    double PrdTWROI = 0;
    double CurAlpha = 0;
    double CurBeta = 0;
    double CurSigma = 0;
    double CurBetaIdx12MonROI = 0;
    double CumBetaIdxROI = 0;
};

// One period of a return series (a list of them owns its rows): the account's returns and statistics
// for the period, then per benchmark index position its symbol (up to 17 characters), period return
// and six statistics in the order sigma, alpha, beta, correlation, Sharpe, Treynor.
class TROISeriesRec : public TObject {
public:
    static constexpr int kIndexCount = 9;
    static constexpr int kStatCount = 6;
    TDateTime PrdStartDate = 0;
    TDateTime PrdEndDate = 0;
    double PrdIRR = 0;
    double AnnIRR = 0;
    double TWPrdROI = 0;
    double TWAnnROI = 0;
    double Alpha = 0;
    double Beta = 0;
    double Sigma = 0;
    double Correlation = 0;
    double Sharpe = 0;
    double Treynor = 0;
    std::array<std::string, kIndexCount> IndexSymbs{};
    std::array<double, kIndexCount> IndexROIs{};
    std::array<std::array<double, kStatCount>, kIndexCount> IndexStats{};
};

// One rolling-statistics entry of the return calculator: monthly figures of the investment and its
// benchmark over the months ending on a date.
class TSigmaObj : public TObject {
public:
    TDateTime PrdStartDate = 0;
    TDateTime PrdEndDate = 0;
    std::string PfSymbol;  // up to 22 characters
    std::int32_t PfDataCt = 0;
    double PfMeanROI = 0;
    double pPfSigma = 0;
    double aPfSigma = 0;
    std::string BMSymbol;  // up to 22 characters
    std::int32_t BMdataCt = 0;
    double BMmeanROI = 0;
    double pBMSigma = 0;
    double aBMSigma = 0;
    double aPFAlpha = 0;
    double aPFBeta = 0;
    double aPFRsqrd = 0;
};

// The return calculator. Its arithmetic never raises: what cannot be computed is RoiNotAvailable or 0.
// The lists it is given are read, never changed.
class TROIcalc {
public:
    TROIcalc(double riskFreeRate, double daysPerYear)
        : RiskFreeRate(riskFreeRate), DaysPerYear(daysPerYear == 0 ? 365 : daysPerYear) {}
    virtual ~TROIcalc() = default;

    virtual void InitROICalcVariables() = 0;
    // Element 0 of CalcSet is the internal rate of return, 1 the time-weighted return, 2 the regression
    // on the benchmark iBetaIdxSymb, 3 to 5 the other statistics. ROItype 6 counts each flow less its
    // estimated tax; 4 and 9 count flows at their cash amount.
    virtual void CalculateROIs(const TCFlist& CFlist, std::string_view iBetaIdxSymb, std::uint8_t ROItype,
                               const ByteSet& CalcSet, bool DoStats, TDateTime BaseDate, TDateTime CloseDate,
                               TROIResults& Results, bool AIMRannualize, bool Under1Yrize, bool NormStats) = 0;
    // Rebuilds the interval returns of the list, and of the benchmark list on matching intervals.
    virtual void SetROIList(const TCFlist& CFlist, const TCFlist* BetaIdxCFlist, std::uint8_t RoiType) = 0;
    // The discounted amounts of entries StartIdx..EndIdx at Rate (a fraction per PrdDays days); the
    // valuation at StartIdx counts negative, other valuations but the one at EndIdx are ignored.
    virtual double SumDcf(const TCFlist& CFlist, int StartIdx, int EndIdx, double Rate, double PrdDays,
                          std::uint8_t ROItype) = 0;
    // The time-weighted returns of one chart point ending on EndDate: over the PrdDays before it (365 a
    // year, 30 a month) and since ChartBaseDate. (Here, and in the members below, the base answers
    // as a calculator without statistics: zero returns, no text, nothing kept.)
    virtual void ComputeChartRois(const TCFlist& CFlist, std::string_view iBetaIdxSymb, bool DoBetaCalc,
                                  TDateTime ChartBaseDate, TDateTime EndDate, int PrdDays, TChartROIs& Out,
                                  bool AIMRAnnualize, bool Under1Yrize);
    // The statistics a spec such as "(a,b,c,s,sr,t)" names, as text.
    virtual std::string GetROIstats(std::string_view SpecStr);
    // Computes and keeps the rolling statistics of the months ending on EndDate under (EndDate, IdStr).
    virtual void AddRollingSigmaForDate(TDateTime EndDate, int PeriodMons, std::string_view IdStr,
                                        bool DoRegression);
    // The entry kept for IdStr and EndDate (whatever its month count), or nullptr.
    virtual const TSigmaObj* GetRollingSigmas(std::string_view IdStr, TDateTime EndDate, int PeriodMonths) const;

    double RiskFreeRate = 0;
    double DaysPerYear = 365;
    TDateTime ROIBaseDate = 0;
    TDateTime ROICloseDate = 0;
    double fAlpha = 0, fBeta = 0, fSigma = 0, fCorrelation = 0, fSharpe = 0, fTreynor = 0;
    double fBetaIdx12MonROI = 0, fCumBetaIdxROI = 0;
    // The benchmark whose prices BetaIdxCFlist holds (up to 17 characters); nullptr when none is loaded.
    std::string BetaIdxSymb;
    std::unique_ptr<TCFlist> BetaIdxCFlist;
};

// Fee-record generation of a fee list.
enum class TGenerateRecords : std::uint8_t {
    No_Records, MMO_Records, MFE_Records, MFS_Records, MFD_Records, MFEandPCN, MFEandPCA, MFAandPCA
};

// How a fee schedule row bills (shared with the fee-schedule screens).
enum TFeeMethod : std::uint8_t {
    fm_NoFee, fm_AvgBODValFee, fm_BegValFee, fm_EndValFee, fm_AdvFee, fm_BegValAdjFee, fm_EndValAdjFee,
    fm_AdvAdjFee, fm_ReconValue, fm_AvgEODValFee
};
// fl_Flat: one rate, chosen by the band the whole basis falls in; fl_Layered: each band at its own rate.
enum TFeeLayered : std::uint8_t { fl_Flat, fl_Layered };
// Which accounts' values are billed together.
enum TFeeGroup : std::uint8_t { fg_None, fg_TaxId, fg_Family, fg_ClientGrp, fg_AcctGrp, fg_AcctCode };
enum TFeeAssetMethod : std::uint8_t { am_RptGrpSum, am_FeeGrpSum };

// The advisor's share of a fee.
struct TAdvisorRec {
    std::string AdvisorName;
    double AdvisorPctOfFee = 0;  // percent of the fee
    Currency AdvisorShareOfFee;
    Currency MgrShareOfFee;
};

class TMgmtFeeList;

// The fee bill of one account for one billing period under one fee-schedule row (or one band of it).
// Text fields are cut to the lengths given when assigned.
class TFeeObj {
public:
    TFeeObj() { BillingDate = TodayFromClock(); }
    virtual ~TFeeObj() = default;
    TFeeObj(const TFeeObj&) = default;
    TFeeObj& operator=(const TFeeObj&) = default;

    // Every field from StartDate on back to 0 or empty, except SecFactor 1, DaysPerYr 365 and
    // BillingDate today (whole day, from the clock); the list and the identity fields stay.
    void ResetDetailVariables();
    static TDateTime TodayFromClock();

    const TMgmtFeeList* MgmtFeeList = nullptr;  // the owning list, not owned
    std::string AcctNum;                        // 22
    std::string ClientId;                       // 22
    std::string Family;                         // 22
    std::string AcctGroup;                      // 22
    std::string CliGroup;                       // 22
    std::string ShortAccountName;               // 30
    TDateTime StartDate = 0, EndDate = 0;
    std::string FeeClass;  // 20
    TFeeMethod FeeMethod = fm_NoFee;
    TFeeLayered FeeLayered = fl_Flat;
    TFeeGroup FeeUseGroup = fg_None;
    std::string FeeGroup;  // 20
    bool FeeUseUniformPrd = false;
    std::string SecCategory;    // 40
    std::string BillingPeriod;  // 40: first and last billed day joined by "~"
    std::int32_t BillingDays = 0;
    Currency FeeBegValue, FeeEndValue, FeeAvgValue;
    Currency NetDeposits;
    double DepositDays = 0;
    Currency DepositAdj;
    Currency Exclusions;
    double SecFactor = 1;  // surcharge factor above 1, basis share below 1
    Currency FeeBasis;
    Currency MinAmount;
    std::string BillingRange;  // 40
    Currency AmountInRange;
    double FeePctPerYr = 0, FeePctPerDay = 0;
    Currency MgmtFee;
    Currency MinFee;
    Currency ServiceCharges;
    Currency PrdProfit;
    TDateTime PriorIncentDate = 0;
    Currency PriorIncentValue, PriorCumProfit, CurrentCumProfit;
    Currency IncentiveBase;
    Currency ProfitOverBase;
    Currency HighWaterProfit;
    double IncentivePct = 0;
    Currency IncentiveFee;
    Currency TotalFees;
    double TaxRateOnFees = 0;
    Currency FeesPlusTax;
    double DaysPerYr = 365;
    Currency AvailCash;
    std::string IncentPeriod;  // 40
    std::string BaseCurrency;  // 4
    std::string DebitAccount;  // 22
    Currency DebitAmount;
    double DiscountPct = 0;
    std::uint16_t FullBillingDays = 0;
    TDateTime BillingDate = 0;
    TDateTime AcctOpenDate = 0;
    double AdjBillingDays = 0;
    TAdvisorRec AdvisorRec;
    Currency GroupBasis;
    double GrpAvgFeePct = 0;
    std::int32_t BillingMons = 0;
    TDateTime FeeBaseDate = 0, FeeCloseDate = 0;
};

// What a fee list is made with.
struct TMgmtFeeListArgs {
    TFsvOps* FsvOps = nullptr;  // not owned
    TDateTime FromDate = 0;
    TDateTime ToDate = 0;
    std::string ExcludedSymbs;  // symbol exclusion specification, up to 255 characters
    TacSet ProfitExcludedTacs;
    TacSet BaseAdjExcludedTacs;
    const class TMgmtFeeList* SrcMgmtFeeList = nullptr;  // not owned
    std::string MiscCustomSpecs;
};

// The fee-billing list of a period: owns its fee objects, in billing order (the objects of one
// account consecutive).
class TMgmtFeeList {
public:
    explicit TMgmtFeeList(TMgmtFeeListArgs args) : Args(std::move(args)) {}
    virtual ~TMgmtFeeList() = default;
    virtual void Clear() = 0;
    // AcctNums is a comma list (items may be quoted); with No_Records the list only computes.
    virtual void AddToListForAccounts(std::string_view AcctNums, TGenerateRecords GenerateRecords,
                                      bool UseMultipleDebitAccts) = 0;
    virtual int Count() const = 0;
    virtual const TFeeObj& Item(int i) const = 0;
    // The accounts (comma list) whose fee basis is shared with AcctNum, by its fee group at
    // RptStartDate; AcctFeeMethod receives the schedule's fee method.
    virtual std::string GetRelevFeeAccts(std::string_view AcctNum, TDateTime RptStartDate, TDateTime RptEndDate,
                                         int& AcctFeeMethod) = 0;

    bool DisplAvgValue = false;
    // Fee transactions count 28 days later in the incentive profit.
    bool MFETimeShiftForIncentProfit = false;
    // Equal-month factor: 1 unless the schedule assumes uniform periods.
    double UniformFactor = 1;
    TMgmtFeeListArgs Args;
};

// How the calculations' objects are made. An empty member leaves that object unavailable.
struct TCalcsFactory {
    std::function<std::unique_ptr<TROIcalc>(TFsvOps&, double RiskFreeRate, double DaysPerYear)> MakeROIcalc;
    std::function<std::unique_ptr<TMgmtFeeList>(TMgmtFeeListArgs)> MakeMgmtFeeList;
};
// Set at start-up by the calculations library (tests set doubles); an empty factory undoes it.
void SetCalcsFactory(TCalcsFactory factory);
TCalcsFactory GetCalcsFactory();
// Raise NotAvailableError until a factory is installed.
std::unique_ptr<TROIcalc> CreateROIcalc(TFsvOps& FsvOps, double RiskFreeRate, double DaysPerYear);
std::unique_ptr<TMgmtFeeList> CreateMgmtFeeList(TMgmtFeeListArgs args);

}  // namespace qv
