#pragma once
// What the record classes, the engine, the client requests and the reports ask of the fund-accounting
// calculator of one fund portfolio, and the parameters of one fund generation. The calculations live
// above this library and install their maker in the engine factory (MakeFAcalcs); until they do, the
// engine raises NotAvailableError for a fund portfolio.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/QVTacCodes.h"
#include "platform/db/DbTypes.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Variant.h"

namespace qv {

class StringList;
class TADOrec;
class TCDSrec;
class TXDSrec;

// The parameters of one fund generation, in the order of a client request's parameter array.
struct TGenerateTransactions {
    TDateTime FromDate = 0;
    TDateTime ToDate = 0;
    TDateTime ExDate = 0;           // the date whose shares are the basis; 0: as of ToDate
    TDateTime TransactionDate = 0;  // date of the generated rows
    bool IsEndDateTrans = false;    // cash-fee rows with shares get a copy dated the next day
    std::string TAC;                // three-letter code of the rows (up to 6 characters)
    Currency Amount, Fee, Commis, TaxWithheld;  // totals to split, or amounts per share
    double ReinvestmentNAV = 0;     // 0: the fund's NAV on TransactionDate (written back)
    double QuantityPerShare = 0;
    bool Taxable = false;
    std::string Description;
    std::string Exclusions, Inclusions;  // comma lists of participant codes
    bool UseAvgBal = false;
    bool PerShrAmts = false;
    bool UseAcctRates = false;
    bool EqualizeMonths = false;
    bool ComputeAmounts = false;
    std::int32_t AdvancedDays = 0;
    bool ExclusionsActive = false;
    bool InclusionsActive = false;
    bool SumAssigned = false;
    bool ProrateForNewAccts = false;
    bool SuppressPfLink = false;
    bool ExcludePriorFeesCB = false;

    // The 28 values of a client request in the declared order (a Variant array, or a vector).
    static TGenerateTransactions FromParams(const Variant& Params);
    static TGenerateTransactions FromParams(const std::vector<Variant>& Params);
};

// The fund-accounting calculator of one fund portfolio. The valuation engine holds one at a time and
// frees it when another fund's is asked for, so callers ask GetFAcalcs again at each use rather than
// keep the pointer. An account argument of "*" or "" means every participant, a class of "*" or ""
// every class.
class TFAcalcs {
public:
    virtual ~TFAcalcs() = default;

    // ---- binding, shares and NAV
    virtual void SetPortfolioId(std::string_view PortfolioId) = 0;
    virtual std::string GetPortfolioId() const = 0;
    // The NAV per share on Date with the valuation's share count; the flag comes back 0 (found), 1 (a
    // perturbed valuation's) or 2 (none). Tac is not used.
    virtual double GetNAVprice(TDateTime Date, double& NAVShares, std::uint8_t& PerturbedOrMissingPrice,
                               TacNum Tac) = 0;
    // The shares the participant transactions added after FromDate and before ToDate; the net amount
    // invested by them, and the shares of ToDate's own rows.
    virtual double GetTransShrs(std::string_view FAaccount, std::string_view FundClass, TDateTime FromDate,
                                TDateTime ToDate, Currency& DeltaInvested, double& ToDateInvShrs) = 0;
    // The shares held before the transactions of Date; for the whole fund the shares of Date's own
    // rows in EndDateInvShrs.
    virtual double GetEndOfDayShrs(TDateTime Date, std::string_view FAaccount, std::string_view FundClass,
                                   double& EndDateInvShrs) = 0;
    virtual double GetCumFAshares(TDateTime Date, std::string_view FAaccount, std::string_view FundClass) = 0;
    // The participant's percent of the fund on Date. PFTrec is not used.
    virtual double GetPercentOfFund(std::string_view FAacct, TDateTime Date, TADOrec* PFTrec, double& FundShrs,
                                    double& AcctShrs) = 0;
    // The value of the participant's holding at the valuation of Date (CurPVLRec when given).
    virtual Currency GetAcctValueForDate(std::string_view FAacct, TDateTime Date, Currency& FundValue,
                                         double& FundShrs, double& PctOfFund, double& AcctShrs, double& DateTrnsNAV,
                                         Currency& DateAcctNetAddns, TADOrec* CurPVLRec) = 0;
    // The time-weighted average percent of the fund from StartDate to EndDate.
    virtual double CalcAveragePct(std::string_view FAacct, std::string_view FundClass, TDateTime StartDate,
                                  TDateTime EndDate, double& AvgShrs, double& AvgValue) = 0;
    virtual double GetDilutionFactor(std::string_view PortfolioId, TDateTime EndDate, TacNum ObjTAC) = 0;
    // The fund's participant account numbers, in row order.
    virtual std::unique_ptr<StringList> GetAllPFAcctsList() = 0;
    // The participants active from StartDate to AsOfDate, sorted.
    virtual std::unique_ptr<StringList> GetActiveAcctsList(TDateTime StartDate, TDateTime AsOfDate) = 0;
    // Stores the number of participants holding shares in ADT_FundAcctgParticipants.
    virtual void UpdateFundAcctgParticips(std::string_view PortfolioId) = 0;
    // The fund symbol of a class ("" the latest class row's); also kept by the calculator.
    virtual std::string GetFundSymbol(std::string_view FundClass) = 0;
    // The client account linked to the participant, or empty. Date is not used.
    virtual std::string GetLinkedAcctNum(std::string_view FAaccount, TDateTime Date) = 0;

    // ---- participant transactions and their mirror rows
    virtual void UpdatePfrecsForPFTChg(TXDSrec& PFTxrec, TDateTime PFTdate, TUpdateKind UpdateKind) = 0;
    // Recomputes balances, taxes and mirror rows after AfterDate (0: from the first perturbed row).
    virtual void UpdatePFforPFTrecsAfterDate(TDateTime AfterDate) = 0;
    virtual void UpdatePFrecsForImportedPFTrecs() = 0;
    // Rebuilds the fund's mirror row of one participant date and code.
    virtual void UpdatePFrecsForPFTDateAndTac(std::string_view PortfolioId, TDateTime Date, TacNum Tac) = 0;
    virtual void UpdateFundPTRrecs(TXDSrec& PFTxrec) = 0;
    // The amount of the fund's mirror row in Symbol on Date, from the participant transactions.
    virtual Currency RecalcPTRAmtforFATrans(TDateTime Date, std::string_view Symbol) = 0;
    // Marks what follows the participant transactions about to be deleted.
    virtual void PerturbPFforPFTDeletes(const std::vector<std::int64_t>& SeqNums) = 0;
    virtual void UpdateFrozenPfRecsForFundAcctg(std::string_view PortfolioId, TDateTime FreezeDate) = 0;
    // Writes or moves the client-account transactions mirroring a participant transaction.
    virtual void UpdateClientPTRrecs(TXDSrec& Change) = 0;

    // ---- fees, generation and NAV fix-up
    // One participant's management fee into the current row of MFErec (record type 105).
    virtual void CalcMFErecForMgmtFee(std::string_view FAacctNum, TacNum PFTTac, TDateTime& AcctFromDate,
                                      TDateTime& AcctToDate, double ReinvestNAV, bool EqualizeMonths,
                                      bool ProrateForNewAccts, double MaxFeePct, TCDSrec& MFErec) = 0;
    // One participant's incentive fee into the current row of PCNrec (record type 105).
    virtual void CalcPCNrecForIncentFee(std::string_view FAacctNum, TacNum PFTTac, TDateTime FromDate,
                                        TDateTime ToDate, bool SumAssigned, bool ExcludePriorFees,
                                        double MaxConcessPct, TCDSrec& PCNrec, double& NetConcessPct) = 0;
    // The participant's profit after StartDate up to EndDate.
    virtual Currency GetAcctProfitBetwDates(std::string_view FAacctNum, TDateTime& StartDate, TDateTime EndDate,
                                            TDateTime& PriorIncentDate, bool UsePriorIncentDate, Currency& BegValue,
                                            Currency& EndValue, Currency& CumInvested) = 0;
    virtual void GenerateFAdistributions(TGenerateTransactions& Gen) = 0;
    virtual void MarkNAVmismatchedPFTrecs(TDateTime StartDate) = 0;
    // FixupParams: start date, mark-only, fix-up, recompute fees, recompute distributions.
    virtual void FixupNAVmismatchedPFTrecs(const Variant& FixupParams) = 0;
    // Recomputes the participants' share summaries of one fund valuation row; may raise.
    virtual void UpdatePFSrecsForPVLrec(TADOrec& PVLrec) = 0;

    // ---- trust accounting
    // Books the participants' principal and income parts of the trust's income dated after PriorDate
    // up to Date, replacing the rows booked for those dates before.
    virtual void UpdateTrustFundPandI(TDateTime Date, TDateTime PriorDate) = 0;
    // Appends the fund's assigned-income positions of PPOdate to the fund's rows; the number appended.
    virtual std::uint8_t InsertAssignedIncomePPOrecs(TADOrec& CurPPOrecs, TDateTime PPOdate) = 0;

    std::uint8_t QtyDecimal = 5;  // share decimals of the fund
    TDateTime FirstPVLdate = 0;   // the fund's first valuation
};

}  // namespace qv
