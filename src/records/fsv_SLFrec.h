#pragma once
// The security record class (record type 19): the ex-date and payment schedules and the dates they
// give around any date, trailing twelve-month distribution statistics, the payment per unit on a
// date, accrued interest and dividends per unit, projected dividend rows, the repair of fund
// distributions booked as dividends, the zero-coupon accreted price, defaults and computed fields.
// All operations work on the current row. The statistics of the last computation are kept per
// object and never stored.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "finops/CalcsIntf.h"
#include "foundation/ByteSet.h"
#include "foundation/QVTacCodes.h"
#include "foundation/QVTypes.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "schema/fsv_ADOrec.h"

namespace qv {

class TSLFrec : public TADOrec {
public:
    using TADOrec::TADOrec;

    void AfterCreate() override;
    void CalcRecFields(const ByteSet& FldSet, bool DoAllRecs) override;
    // SLF_AccrualMethod reads as actual/actual while bond flows are built for a row without a method.
    Variant TFldValue(int FldId, int Size = 0) override;

    // ---- schedules
    // Month, day and payments a year of a schedule text (empty: the row's payment schedule, else its
    // ex-date schedule), normalised to the year's first occurrence; all 0 without a schedule.
    void GetPmtMonDayFreq(std::string_view PaymentDateStr, std::uint16_t& PmtMon, std::uint16_t& PmtDay,
                          std::uint16_t& PmtFreq);
    // The latest payment date on or before PrdEndDate (0: today) and the latest ex-date on or before
    // it; the days between them.
    int GetApplicExPayDates(TDateTime PrdEndDate, TDateTime& ApplicExDate, TDateTime& ApplicPayDate,
                            std::uint16_t& Freq);
    // The schedule date of the type relative to ObjDate; 0 when there is none.
    TDateTime ApplicableDivIntDateFromSecIdSpec(TDateTime ObjDate, TDivDatTypes DivDateType, std::uint16_t& PmtFreq);
    bool PaymentInDateRange(TDateTime PrdStartDate, TDateTime PrdEndDate, TDivDatTypes DivDateType);

    // ---- statistics and rates
    // Trailing statistics up to EndDate; may rewrite the schedule columns and SLF_PaymentRate of the
    // current row (posted, never written to the database here).
    void Set12MonSDHstats(TDateTime EndDate, const TacSet& TacSet, double& TTMPmtRatePerYr, double& FCPmtRatePerYr,
                          std::uint16_t& PmtFreq, TDateTime& PriorExDate, TDateTime& NextPmtDate, bool IsForecast);
    double GetApplicPmtRateForDate(TDateTime ObjDate, const TacSet& TACset, TDateTime& ApplicExDate,
                                   TDateTime& ApplicPmtDate, std::uint16_t& Frequency, double& PriorPmtPerShare,
                                   double& TTMDivIntRate, double& FCDivIntRate, bool IsForecast);
    // AcctNum, Qty and LotNum are accepted and not used.
    double AccruedIntPerUnit(TDateTime ObjDate, std::string_view AcctNum, double Qty, std::int32_t LotNum,
                             bool ZeroIfPmtDate);
    double SecIdRecAccruedDivPerUnit(TDateTime ObjDate, TDateTime& ExDate);
    // A dividend-history record set holding the projected rows (not written), or nullptr.
    std::unique_ptr<TADOrec> MakeTempSDHrecsForDateRange(TDateTime StartDate, TDateTime EndDate);
    void FixupMutualFundDistribs(TDateTime EndDate, std::string& Result);
    double CalcZCBAccruedPrice(TDateTime CurDate, double UnitAvgCost);

    // ---- bonds and loans (10,000 units; amounts per unit in the row's prices)
    // Whether ADate is a coupon date. Freq 0 or RefDate not above 0 first initialises the three from
    // the schedule (RefDate in the year before the clock's year).
    bool IsCouponDate(double& CouponPerPeriod, int& Freq, TDateTime& RefDate, TDateTime ADate);
    // The flows of 10,000 units bought on StartDate and redeemed on RedeemDate: the two valuations and
    // the income between, with estimated taxes. Owned by the caller.
    std::unique_ptr<TCFlist> BuildBondCashFlows(TDateTime StartDate, TDateTime RedeemDate, double StartPrice,
                                                double RedeemPrice);
    // The Macaulay duration in years at Rate (a fraction a year).
    double CalcCFlistDuration(const TCFlist* CFlist, double Rate, TDateTime StartDate, TDateTime RedeemDate);
    // Yield (percent), duration (years) and net present value per unit. UseSemiAnnual is accepted and
    // not consulted: the user preference decides.
    void CalcBondYtm(TDateTime StartDate, TDateTime RedeemDate, double StartPrice, double RedeemPrice,
                     double& YieldToMaturity, double& Duration, double& NetPresVal, bool AfterTax, bool UseSemiAnnual);
    // The interest and principal of the level payment of an amortising loan on DistDate; outputs keep
    // their values unless the row is a loan with a payment schedule.
    void GetAnnuityFactor(TDateTime DistDate, double LoanUnits, Currency& LoanFaceValue, Currency& RemaingPrincip,
                          Currency& PrincipPmt, Currency& IntPmt, double& MaturityYrs, double& TenureMons,
                          double& CurPrdFloat);

    // ---- helpers
    void ClearSDHstats();
    // One column's default (FldId 0: every column) where it is Null, or always with Force; posts.
    void SetSLFFieldDefaults(int FldId, bool Force);
    void MarkSecHistSourceChanged(std::string_view Symbol, std::uint8_t HistRecType, int DateFldId, int SourceFldId,
                                  int SymbolFldId);
    static bool IsFiveCharXSymbol(std::string_view Symbol);

    TDateTime GetSDH12MonEndDate() const { return SDH12MonEndDate; }
    double GetTTMDivIntRate() const { return SDHTTMDivIntRate; }
    double GetLastPmtPerShr() const { return LastPmtPerShr; }
    std::int32_t GetDivIntFreq() const { return DivIntFreq; }
    double GetCGDistRate() const { return SDH12MonCGDistRate; }

    TDateTime SDH12MonEndDate = 0;
    double SDH12MonCGDistRate = 0;
    double SDHTTMDivIntRate = 0;
    double LastPmtPerShr = 0;
    std::int32_t DivIntFreq = 0;
    TDateTime ApplicExDate = 0;
    TDateTime ApplicPmtDate = 0;
    std::string PaymtDateStr;
    std::string ExPayDateStr;

private:
    // While bond flows are built: the accrual method SLF_AccrualMethod reads as (0: the row's own). Never
    // written to the row, so nothing reaches the database and the row stays as its owner left it.
    int BondAccrualMethod = 0;

    // The inner step of Set12MonSDHstats over the dividend rows of the window.
    void Compute12MonSDHstats(TADOrec& SDHrecs, TDateTime EndDate, const TacSet& TacSet, int WindowDays,
                              double& TTMPmtRatePerYr, double& FCPmtRatePerYr, std::uint16_t& PmtFreq,
                              TDateTime& PriorExDate, TDateTime& NextPmtDate);
};

}  // namespace qv
