#pragma once
// The fund-accounting calculator of one fund portfolio: binding, shares and NAV; participant
// transactions with the fund's and the linked clients' mirror rows; management and incentive fees;
// distributions and fee generation; NAV fix-up and share summaries. Made by the engine factory for
// the valuation engine, one per job engine, used on the job's thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "finops/FAcalcsIntf.h"
#include "foundation/QVTacCodes.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Variant.h"

namespace qv {

class StringList;
class TADOrec;
class TCDSrec;
class TFsvOps;
class TPFTrec;
class TROIcalc;
class TXDSrec;

// The participant code's mirror code in the fund portfolio: contributions DPF, withdrawn
// distributions WDF, share-sold fees their cash code; every other code itself.
TacNum FATacToFundTac(TacNum Tac);
// The fund portfolio's pseudo-symbol of a participant code ("FA~DPF", "FA~WDF", "FA~FEES" ...).
std::string FATacToPseudoSymbol(TacNum Tac);
// The description of a new mirror row: Date in the user's format, the kind text, " " and Reference.
std::string FATransKindCaption(TacNum Tac, std::string_view Reference, TDateTime Date);

// A date of a fee period as the fee descriptions carry it: always month/day/year ("MM/DD/YYYY"),
// whatever the user's date format, so that the readers below read every installation's rows.
std::string FormatFeePeriodDate(TDateTime Date);
// The billing period of a generated fee or distribution row's description ("from~to="): each side
// read as month/day/year, its separator the first non-digit, a two- or four-digit year as written
// and else RowDate's; a from-date after the to-date moves back 12 months. False without a "~" or a
// side that does not read.
bool ReadFeePeriodDates(std::string_view Description, TDateTime RowDate, TDateTime& FromDate, TDateTime& ToDate);

// What the participants' rows of one trust date are measured by: the start of the update's window
// (the active participants), the fund's principal shares and the ex-income NAV of the date.
struct TTrustDayBasis {
    TDateTime FromDate = 0;
    double FundPrincipal = 0;
    double NAV = 0;
};

// The parameters of one NAV fix-up.
struct TFANavFixupObj {
    TDateTime StartDate = 0;
    bool MarkMismatchedOnly = false;
    bool FixupMismatches = false;  // carried; the repair runs whenever MarkMismatchedOnly is false
    bool RecalcFeeAmts = false;
    bool RecalcDistribs = false;
    // From a client request's array: start date, then the four switches. False (nothing read) for
    // fewer than five values.
    bool FromParams(const Variant& Params);
};

class TCalcsFAcalcs final : public TFAcalcs {
public:
    explicit TCalcsFAcalcs(TFsvOps& iFsvOps);
    ~TCalcsFAcalcs() override;
    TCalcsFAcalcs(const TCalcsFAcalcs&) = delete;
    TCalcsFAcalcs& operator=(const TCalcsFAcalcs&) = delete;

    // ---- binding, shares and NAV (fsv_FAcalcs.cpp)
    void SetPortfolioId(std::string_view PortfolioId) override;
    std::string GetPortfolioId() const override { return FundPortfolioId; }
    void RefetchPFArecs();
    void RefetchPFCrecs();
    void SetFirstPVLdate();
    double GetNAVprice(TDateTime ADate, double& NavShares, std::uint8_t& PerturbedOrMissingPrice,
                       TacNum Tac) override;
    double GetTransShrs(std::string_view FAaccount, std::string_view FundClass, TDateTime FromDate,
                        TDateTime ToDate, Currency& DeltaInvested, double& ToDateInvShrs) override;
    double GetEndOfDayShrs(TDateTime ObjDate, std::string_view FAaccount, std::string_view FundClass,
                           double& EndDateInvShrs) override;
    double GetCumFAshares(TDateTime ObjDate, std::string_view FAaccount, std::string_view FundClass) override;
    double GetPercentOfFund(std::string_view FAacct, TDateTime Date, TADOrec* PFTrec, double& FundShrs,
                            double& AcctShrs) override;
    Currency GetAcctValueForDate(std::string_view FAacct, TDateTime Date, Currency& FundValue, double& FundShrs,
                                 double& PctOfFund, double& AcctShrs, double& DateTrnsNAV,
                                 Currency& DateAcctNetAddns, TADOrec* CurPVLRec) override;
    double CalcAveragePct(std::string_view FAacct, std::string_view FundClass, TDateTime StartDate,
                          TDateTime EndDate, double& AvgShrs, double& AvgValue) override;
    double GetDilutionFactor(std::string_view PortfolioId, TDateTime EndDate, TacNum ObjTAC) override;
    std::unique_ptr<StringList> GetAllPFAcctsList() override;
    std::unique_ptr<StringList> GetActiveAcctsList(TDateTime StartDate, TDateTime AsOfDate) override;
    void UpdateFundAcctgParticips(std::string_view PortfolioId) override;

    // ---- client-account mirror rows (fsv_FAcalcs_client.cpp)
    void UpdateClientPTRrecs(TXDSrec& PFTxrec) override;
    std::string GetLinkedAcctNum(std::string_view FAaccountNum, TDateTime Date) override;
    std::string GetFundSymbol(std::string_view FundClass) override;

    // ---- participant transactions and fund mirror rows (fsv_FAcalcs_mirror.cpp)
    void UpdatePfrecsForPFTChg(TXDSrec& PFTxrec, TDateTime PFTdate, TUpdateKind UpdateKind) override;
    void UpdatePFforPFTrecsAfterDate(TDateTime AfterDate) override;
    void UpdatePFrecsForImportedPFTrecs() override;
    // The fund's perturbed participant transactions of the earliest perturbed date, on the first row.
    std::unique_ptr<TADOrec> GetFirstPerturbedPFTrecs(std::string_view PortfId);
    void UpdatePFrecsForPFTDateAndTac(std::string_view PortfolioId, TDateTime PFTDate, TacNum PFTtac) override;
    void UpdateFundPTRrecs(TXDSrec& PFTxrec) override;
    Currency RecalcPTRAmtforFATrans(TDateTime PTRdate, std::string_view PTRSymbol) override;
    void PerturbPFforPFTDeletes(const std::vector<std::int64_t>& SeqNumList) override;
    void UpdateFrozenPfRecsForFundAcctg(std::string_view PortFolioId, TDateTime FreezeDate) override;
    // Freezes the participant transactions up to ToPVLrec's date (nullptr: the latest valuation
    // before today, later rows unfrozen); the count walked and the latest participant date.
    void UpdateFrozenFARecs(TADOrec* ToPVLrec, std::int32_t& PFTct, TDateTime& LastPFTdate);

    // ---- management fees (fsv_FAcalcs_mgmtfee.cpp)
    void CalcMFErecForMgmtFee(std::string_view FAacctNum, TacNum PFTTac, TDateTime& AcctFromDate,
                              TDateTime& AcctToDate, double ReinvestNAV, bool EqualizeMonths, bool ProrateForNewAccts,
                              double MaxFeePct, TCDSrec& MFErec) override;
    // Fills the generated fee row current in PFTrec and saves the set.
    void SetPFTrecForMgmtFee(TPFTrec& PFTrec, TGenerateTransactions& Gen, double MaxFeePct);
    // Fills the generated fee row with the account's assigned fees of the period (not saved).
    void SetMFAsAndPFAsForAcct(TPFTrec& PFTrec, TDateTime StartDate, TDateTime EndDate);

    // ---- incentive fees (fsv_FAcalcs_incent.cpp)
    Currency GetAcctProfitBetwDates(std::string_view FAacctNum, TDateTime& StartDate, TDateTime EndDate,
                                    TDateTime& PriorIncentDate, bool UsePriorIncentDate, Currency& BegValue,
                                    Currency& EndValue, Currency& CumInvested) override;
    // The participant's profit above the hurdle from StartDate to EndDate (PFA_ProfitConMethod of
    // the current participant-account row), with the hurdle amount.
    Currency GetProfitOverHurdle(std::string_view FAacctNum, TDateTime StartDate, TDateTime EndDate,
                                 double HurdlePct, Currency& HurdleAmt);
    void CalcPCNrecForIncentFee(std::string_view FAacctNum, TacNum PFTTac, TDateTime FromDate, TDateTime ToDate,
                                bool SumAssigned, bool ExcludePriorFees, double MaxConcessPct, TCDSrec& PCNrec,
                                double& NetConcessPct) override;
    // Fills the generated PCS, PCN or PCA row current in PFTrec; left in edit state.
    void SetPFTrecForIncentFee(TPFTrec& PFTrec, TGenerateTransactions& Gen, double MaxConcessPct);

    // ---- distributions and fee generation (fsv_FAcalcs_generate.cpp)
    void GenerateFAdistributions(TGenerateTransactions& Gen) override;
    bool IsFAacctExcluded(const TGenerateTransactions& Gen, std::string_view FAacct);
    void InsertRepFeePFTrecs(TGenerateTransactions& Gen, const StringList& Accounts);

    // ---- NAV fix-up and share summaries (fsv_FAcalcs_navfix.cpp)
    void MarkNAVmismatchedPFTrecs(TDateTime StartDate) override;
    void FixupNAVmismatchedPFTrecs(const Variant& FixupParams) override;
    void UpdatePFSrecsForPVLrec(TADOrec& PVLrec) override;

    // ---- trust accounting (fsv_FAcalcs_trust.cpp)
    // Books the participants' parts of the trust's income of the dates after the earlier of the two
    // dates up to the later one, replacing the rows booked for them before.
    void UpdateTrustFundPandI(TDateTime Date, TDateTime PriorDate) override;
    // One income category's rows of Date for every active participant, appended to PFTrecs (not
    // saved); fee and expense codes book none. Writes the participants' income shares to their
    // account rows, saves and reloads those.
    void InsertPFTrec(TacNum Tac, TADOrec& PFTrecs, Currency Amount, TDateTime Date, const TTrustDayBasis& Basis);
    // The participant's ("*": the whole fund's) principal and income shares at the end of EndDate.
    void GetPrincipalAndIncomeShares(std::string_view FAacct, double& PrincipalShares, TDateTime EndDate,
                                     double& IncomeShares);
    // The shares of the participant's category Categ up to ADate (up to its row SeqNum when not 0),
    // with the category's money by kind; the account's shares and value from the window's last row.
    double GetPensionContribCategShares(std::string_view FAacct, char Categ, TDateTime ADate, std::uint32_t SeqNum,
                                        double& AcctQtyToDate, Currency& AcctBalToDate, Currency& ContribsToDate,
                                        Currency& RemovalsToDate, Currency& FeesToDate, Currency& IncomeToDate,
                                        Currency& OtherToDate);
    std::uint8_t InsertAssignedIncomePPOrecs(TADOrec& CurPPOrecs, TDateTime PPOdate) override;

    TFsvOps& FsvOps;                     // the job's facade; not owned
    std::unique_ptr<TADOrec> PFCrecs;    // the bound fund's class rows
    std::unique_ptr<TADOrec> PFArecs;    // the bound fund's participant-account rows
    std::unique_ptr<TADOrec> PrevPFSrecs;
    std::unique_ptr<TROIcalc> ROIcalc;
    std::string FundPortfolioId;         // up to 22 characters
    std::string FundSymbol;              // up to 17 characters; empty until GetFundSymbol
    TDateTime CurEODdate = 0;
    double CurEODShares = 0;
    std::uint8_t NavPrecision = 5;
    bool FAtransactionsDelinked = false;
};

}  // namespace qv
