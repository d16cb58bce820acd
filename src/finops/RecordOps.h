#pragma once
// Record-class operations the facade calls. The record-class library implements them and registers
// them at start-up; without it every operation raises NotAvailableError.
#include <cstdint>
#include <memory>
#include <string_view>

#include "foundation/QVTacCodes.h"
#include "foundation/QVTypes.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"

namespace qv {

class TADOrec;
class TCFlist;
class TROIcalc;

// How a reconciliation row's missing price is filled.
enum class TFillReconKind : std::uint8_t { FillfromSPH, fillfromPF, RecalcValue, fillPriceHist };
using enum TFillReconKind;

class TRecordOps {
public:
    virtual ~TRecordOps() = default;
    // TARCrec.FillReconPrice on the current row of a reconciliation record set.
    virtual void FillReconPrice(TADOrec& ARCrec, TFillReconKind FillKind) = 0;
    // TPTRrec.ForeignCashAmt on the current row of a transaction record set.
    virtual Currency ForeignCashAmt(TADOrec& PTRrec, std::string_view FornCashSymbol, bool FornCashAcctgActive) = 0;
    // TSLFrec.SecIdRecAccruedDivPerUnit on the current row of a security record set.
    virtual double SecIdRecAccruedDivPerUnit(TADOrec& SLFrec, TDateTime ObjDate, TDateTime& ExDate) = 0;
    // The valuation and position steps of intraday pricing; each raises NotAvailableError unless the
    // record classes are registered.
    // TPVLrec.SumPVLrecFromPPOrecs on the current row of a valuation set (PPOrecs a position set or none).
    virtual void SumPVLrecFromPPOrecs(TADOrec& PVLrec, TADOrec* PPOrecs, std::string_view CallingFcnName,
                                      bool UpdateSPHforManualPrices);
    // TPVLrec.DeleteWithDependents on the current row of a valuation set.
    virtual void DeleteWithDependents(TADOrec& PVLrec);
    // TPPOrec.RecalcPPOFldvalues on the current row of a position set.
    virtual void RecalcPPOFldvalues(TADOrec& PPOrec);
    // The position steps of the reconciliation, on the current row of a position set.
    // TPPOrec.InitializeNotNullFlds (leaves the row in edit state).
    virtual void InitializeNotNullFlds(TADOrec& PPOrec, std::string_view AcctNum, TDateTime ValDate,
                                       std::string_view Symbol, std::uint8_t Postype);
    // TPPOrec.InitSLFbasedstuff.
    virtual void InitSLFbasedstuff(TADOrec& PPOrec);
    // TPPOrec.ComputeValues.
    virtual void ComputeValues(TADOrec& PPOrec, bool OverridePrices, bool StalePriceOk, TDnloadType& DnloadType,
                               bool PriceFromARCrecs);
    // TSLCrec.GetPHprdROI on the current row of a computed-data set: the period return in percent, or
    // NoValueRate. CFlist and ABIdxCFList may be nullptr.
    virtual double GetPHprdROI(TADOrec& SLCrec, TDateTime StartDate, TDateTime EndDate, const TCFlist* CFlist,
                               const TCFlist* ABIdxCFList, TROIcalc& ROIc, double& AnnualROI, bool AIMRize,
                               bool Under1Yrize, bool DoStats);
    // TSLCrec.CalcSLCForDate on the current row of a computed-data set, without the return steps
    // unless DoROIcalcs; the row is posted, not written.
    virtual void CalcSLCForDate(TADOrec& SLCrec, TDateTime EDate, double EPrice, bool DoROIcalcs, bool DoStats);
    // The distribution statistics and schedule dates of TSLFrec, on the current row of a security set.
    // TSLFrec.Set12MonSDHstats (the row keeps what it rewrites; nothing is written to the database).
    virtual void Set12MonSDHstats(TADOrec& SLFrec, TDateTime EndDate, const TacSet& TacSet, double& TTMPmtRatePerYr,
                                  double& FCPmtRatePerYr, std::uint16_t& PmtFreq, TDateTime& PriorExDate,
                                  TDateTime& NextPmtDate, bool IsForecast);
    // The cached statistics of the last computation: GetLastPmtPerShr, GetTTMDivIntRate, GetDivIntFreq.
    virtual double GetLastPmtPerShr(TADOrec& SLFrec);
    virtual double GetTTMDivIntRate(TADOrec& SLFrec);
    virtual std::int32_t GetDivIntFreq(TADOrec& SLFrec);
    // TSLFrec.GetApplicExPayDates: the days from the ex-date to the payment date.
    virtual int GetApplicExPayDates(TADOrec& SLFrec, TDateTime PrdEndDate, TDateTime& ApplicExDate,
                                    TDateTime& ApplicPayDate, std::uint16_t& Freq);
    // TSLFrec.GetApplicPmtRateForDate: the payment per unit applicable on ObjDate.
    virtual double GetApplicPmtRateForDate(TADOrec& SLFrec, TDateTime ObjDate, const TacSet& TACset,
                                           TDateTime& ApplicExDate, TDateTime& ApplicPmtDate,
                                           std::uint16_t& Frequency, double& PriorPmtPerShare, double& TTMDivIntRate,
                                           double& FCDivIntRate, bool IsForecast);
};

// Set at start-up by the record-class library (tests set doubles); nullptr brings the stand-in back.
void SetRecordOps(std::shared_ptr<TRecordOps> ops);
// The registered operations (the stand-in raises NotAvailableError from each).
std::shared_ptr<TRecordOps> RecordOps();

}  // namespace qv
