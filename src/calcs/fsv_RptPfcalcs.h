#pragma once
// TRptPfcalcs: the portfolio aggregates that fee runs and period reports read for an account, or
// for one symbol or one category of its securities, over a period: position values on a date, net
// deposits with their day weights, average values from the valuation rows, the custodian value on a
// date, day-weighted net deposits and the average capital in one symbol. Each can leave out the
// part of a holding that is excluded from fees or from returns. Runs on the calling job's thread;
// every record set it selects is freed before it returns, and a caller's transaction set keeps its
// filter stack and current row.
#include <string>
#include <string_view>

#include "foundation/QVTacCodes.h"
#include "foundation/QVTypes.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"

namespace qv {

class TADOrec;
class TFsvOps;

// Selection arguments: Symbol "*" or empty is the whole account, "(CASH)" the cash position; a
// category mask "*" or empty selects nothing; AcctId counts only for accounts that keep sub-accounts
// by account id. Texts longer than their kinds (symbol 17, account 22, account id 10, masks 8) are cut.
class TRptPfcalcs {
public:
    explicit TRptPfcalcs(TFsvOps& iFsvOps) : FsvOps(iFsvOps) {}

    // Whether a symbol passes a symbol mask (equal, case ignored, no wildcards) or, without one, any
    // of the category masks by its security row; a symbol without a security row passes no mask.
    bool PassSymbolorCategMask(std::string_view Symbol, std::string_view SymbMask, std::string_view SecType,
                               std::string_view SecGroup, std::string_view SecClass, std::string_view SecStyle,
                               std::string_view Currency);

    // The included share (1 whole, 0 none) of a symbol's value. ExclSymbSpecs is a comma list of
    // symbols excluded outright, compared case-sensitively; PLSrecs (may be nullptr) the account's
    // local-security rows.
    double GetExclusionFactor(TADOrec* PLSrecs, std::string_view AcctId, bool FeeExcl, bool RoiExcl,
                              std::string_view ExclSymbSpecs, double Quantity, std::string_view Symbol);

    // The value of the selected positions on Date, with their excluded part, the absolute value of a
    // negative cash position (margin) and, with DivAccr, the accrued income carried in the value.
    Currency GetPositionValue(TDateTime Date, std::string_view AcctNum, std::string_view AcctId,
                              std::string_view Symbol, std::string_view SecType, std::string_view SecGroup,
                              std::string_view SecClass, std::string_view SecStyle, std::string_view SecCurrency,
                              Currency& ExcludeAmt, Currency& MrgnAmt, std::string_view ExclSymbSpecs, bool RoiExcl,
                              bool FeeExcl, bool DivAccr, Currency& DivAccrAmt);

    // The net deposits after StartDate up to EndDate (whole days), each also weighted by its days to
    // the end; withdrawals (and proceeds) of the ExclusionTacs are not counted. CalcPTRrecs, when
    // given, is the caller's transaction set: it is filtered for the call and left as it was.
    Currency GetNetDpf(TADOrec* CalcPTRrecs, TDateTime StartDate, TDateTime EndDate, std::string_view AcctNum,
                       std::string_view AcctId, std::string_view Symbol, std::string_view SecType,
                       std::string_view SecGroup, std::string_view SecClass, std::string_view SecStyle,
                       std::string_view SecCurrency, Currency& ExcludedDeposits, Currency& DaysTimesExclusions,
                       Currency& DaysTimesNetDpf, std::string_view ExclSymbSpecs, bool RoiExcl, bool FeeExcl,
                       const TacSet& ExclusionTacs);

    // The day-weighted average value over the period from the valuation rows, net of the deposits of
    // each interval; with it the average excluded and margin amounts and the deposit-adjusted
    // beginning value. UseOpnDateDPFs has no effect.
    Currency GetAvgValue(TADOrec* CalcPTRrecs, TDateTime StartDate, TDateTime EndDate, std::string_view AcctNum,
                         std::string_view AcctId, std::string_view Symbol, std::string_view SecType,
                         std::string_view SecGroup, std::string_view SecClass, std::string_view SecStyle,
                         std::string_view SecCurrency, Currency& ExclAmt, Currency& MrgnAmt,
                         std::string_view ExclSymbSpecs, bool RoiExcl, bool FeeExcl, bool UseEndOfDayValue,
                         Currency& DpfAdjBegValue, TValuePoints ValuePoints, bool UseOpnDateDPFs);

    // The custodian-reported value of the account on EndDate (moved back over market holidays), with
    // its fee-excluded part.
    Currency GetARCValueForAcct(TDateTime EndDate, std::string_view AcctNum, Currency& EndExclusions,
                                std::string_view ExclSymbSpecs, bool FeeExcl);

    // The account's day-weighted net deposits and exclusions per day of the period; 0 without a day.
    Currency GetNetDPFAdjustments(std::string_view AcctNum, TDateTime StartDate, TDateTime EndDate,
                                  std::string_view ExclSymbols, bool UseSecExclFactors, const TacSet& ExclusionTacs,
                                  Currency& ExclusionAdj);

    // The day-weighted average capital in a symbol ("(CASH)": the account's cash) over the period, in
    // base and local currency; 0 without a day.
    Currency GetAvgCapitalBase(std::string_view AcctNum, std::string_view Symbol, TDateTime StartDate,
                               TDateTime EndDate, Currency& LocAvgCapBase);

    // |Amount| when the code raises cash and Amount is positive or lowers it and Amount is negative,
    // else -|Amount|.
    static Currency SignedCashFlow(Currency Amount, TacNum Tac);

    TFsvOps& FsvOps;  // not owned
    // Whether the account last given with an account id keeps sub-accounts by account id.
    bool AcctIdActive = false;

private:
    // Refreshes AcctIdActive for a given account id; the id that applies ("" when none does).
    std::string AcctIdThatApplies(std::string_view AcctNum, std::string_view AcctId);
};

}  // namespace qv
