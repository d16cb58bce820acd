#pragma once
// Management-fee billing: the fee object of one account and billing segment (values, basis,
// management fee, service charge, incentive fee with its high-water mark, tax and debit), the fee
// list that sorts accounts into fee groups, layers their bills over the bands of a tiered schedule
// and answers fee-group questions, and the billing stage (minimum fees, annual fees due, debit
// accounts, fee transactions on the blotter). Runs on the job thread that made the list; every
// value and deposit sum is read through the list's report aggregates.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "calcs/fsv_RptPfcalcs.h"
#include "finops/CalcsIntf.h"
#include "foundation/QVTacCodes.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"

namespace qv {

class StringList;
class TADOrec;
class TFsvOps;
class TCalcsMgmtFeeList;

// The items of a comma list of account numbers, trimmed and unquoted; blanks inside an item stay.
std::vector<std::string> FeeAccountItems(std::string_view AcctNums);
// A fee amount in cents, halves to even.
Currency FeeCents(double amount);
// A stored fee method or group number; one this code does not know bills nothing / the account alone.
TFeeMethod FeeMethodOf(int Stored);
TFeeGroup FeeGroupOf(int Stored);
// FeesPlusTax and DebitAmount from TotalFees.
void SetFeesPlusTax(TFeeObj& Obj);
// The advisor's and the manager's shares of TotalFees.
void SplitAdvisorShare(TFeeObj& Obj);
// The part of Amount a band from Floor to Ceiling charges: flat, all of it from the floor up;
// layered, the slice inside the band (a negative amount its negated slice of |Amount|).
Currency CalcAmountInRange(TFeeLayered Layered, Currency Amount, Currency Floor, Currency Ceiling);
// The factor that makes each month of Days ending on EndDate count as a twelfth of a year.
double GetUniformMonthFactor(int Days, TDateTime EndDate);
// The account's management fees (MFE, MFS) between the dates as the facade selects them, negated.
Currency SumFeeTransactions(TFsvOps& FsvOps, std::string_view AcctNum, TDateTime FromDate, TDateTime ToDate);
// The account's latest valuation before Date whose invested gain is at least MinGain (the gain bound
// as a number, whatever the user's number format); the set may be empty.
std::unique_ptr<TADOrec> FindHighWaterValuation(TFsvOps& FsvOps, std::string_view AcctNum, Currency MinGain,
                                                TDateTime Date);

// One fee-rate row of a schedule, as the fee lists' band and group searches read it.
struct TFeeRateRow {
    TDateTime EffectiveDate = 0;
    std::string FeeClass;
    TFeeMethod FeeMethod = fm_NoFee;
    TFeeLayered FeeLayering = fl_Flat;
    TFeeGroup UseGroupValues = fg_None;
    Currency MinAmount;
    double FeeRate = 0;
    Currency MinFee;
    Currency ServiceCharge;
    bool SumMinFees = false;
};
// The account's fee-rate rows for the range as GetAFRrecsForAcctNum selects them, in effective-date
// order and the bands of one date in ascending AFR_MinAmount; none without a schedule.
std::vector<TFeeRateRow> FeeRateRowsForAcct(TFsvOps& FsvOps, std::string_view AcctNum, TDateTime FromDate,
                                            TDateTime ToDate);
// The rows of Rows' latest effective date (the schedule in force at the end of their range).
std::vector<TFeeRateRow> LatestFeeRates(std::vector<TFeeRateRow> Rows);

// One entry of a run's merge list: the accounts billed together as one fee group.
struct TFeeMergeEntry {
    std::string Key;          // fee class ":" group value, shown up to 22 characters
    std::string Accts;        // the accounts as SQL text literals, comma separated
    bool SumMinFees = false;  // AFR_SumMinFees of the schedule of the group's first account
};

// One fee bill, made and owned by a fee list.
class TCalcsFeeObj final : public TFeeObj {
public:
    explicit TCalcsFeeObj(const TCalcsMgmtFeeList* iMgmtFeeList);

    // Fills the object for the account row ADTrec stands on and the schedule row AFRrecs stands on
    // (the set holds the schedule's rows in force); either may be nullptr or off a row.
    void ComputeValues(TCalcsMgmtFeeList& MFList, TADOrec* ADTrec, TADOrec* AFRrecs, TDateTime iStartDate,
                       TDateTime iEndDate, TRptPfcalcs& RptPFcalcs, std::string_view ExclSymbols, bool DoIncentFee);
    // The incentive fee (also filling the incentive fields); 0 without an incentive rate.
    Currency ComputeIncentiveFee(TCalcsMgmtFeeList& MFList, TADOrec& ADTrec, TADOrec& AFRrecs,
                                 TRptPfcalcs& RptPFcalcs, std::string_view ExclSymbols);
    // Makes this object layer LayerNum (0-based) of SrcFeeObj, charging AmtPct of its basis at FeePct;
    // MinAmt receives the band's running floor. ApplyMinFee is accepted and not consulted.
    void InitFrom(int LayerNum, const TFeeObj& SrcFeeObj, double iUniformFactor, double FeePct, double AmtPct,
                  Currency& MinAmt, bool ApplyMinFee, std::string_view iBillingRange);
    // The account's service-charge override from its latest note of type 7: 0 without one, -0.01
    // when the note is not an amount.
    Currency GetSrvcOverrideChrg();

    TFsvOps& FsvOps() const;
};

// A fee billing run (or a fee-group query) over a period.
class TCalcsMgmtFeeList final : public TMgmtFeeList {
public:
    // The period, exclusions and custom specifications come from args (FsvOps is required); with a
    // source list its dates, period texts, uniform factor and time shift are copied.
    explicit TCalcsMgmtFeeList(TMgmtFeeListArgs args);
    ~TCalcsMgmtFeeList() override;

    void Clear() override;
    void AddToListForAccounts(std::string_view AcctNums, TGenerateRecords GenerateRecords,
                              bool UseMultipleDebitAccts) override;
    int Count() const override { return static_cast<int>(Items.size()); }
    const TFeeObj& Item(int i) const override { return *Items.at(static_cast<std::size_t>(i)); }
    std::string GetRelevFeeAccts(std::string_view AcctNum, TDateTime RptStartDate, TDateTime RptEndDate,
                                 int& AcctFeeMethod) override;

    TFeeGroup GetFeeGrpForAcctNum(std::string_view AcctNum, TDateTime StartDate, TDateTime EndDate,
                                  int& AcctFeeMethod, int& AssetMeth, bool& AcctOverride);
    // The rate (percent) the account's fee group earns on its combined basis, returned in GrpBasis.
    double GetFeeRateForAcctUsingAcctGroup(std::string_view AcctNum, TDateTime FeeStartDate, TDateTime FeeEndDate,
                                           Currency& GrpBasis);

    // ---- steps of a run (public for the run's own tests)
    // The fee groups of the accounts (a comma list) with a schedule in force at the period's end, in
    // the order of their first account.
    std::vector<TFeeMergeEntry> BuildMergeList(std::string_view AcctNums);
    // The billed period, its texts and the uniform factor from the schedule rows (nullptr: none).
    void SetFeePeriod(std::string_view AcctNums, TADOrec* AFRrows, TDateTime FromDate, TDateTime ToDate);
    // The fee objects of one merge entry (a fee group), layered, in a new list copying this one's settings.
    std::unique_ptr<TCalcsMgmtFeeList> GetFeeSubListForAcctGrp(std::string_view Key, std::string_view AcctNums,
                                                               TDateTime FromDate, TDateTime ToDate);
    // Entries "rate=fraction" per band of the account's schedule at Date for Amount; Ranges receives
    // the band texts.
    std::unique_ptr<StringList> BuildFeeLayers(std::string_view AcctNum, StringList& Ranges, Currency Amount,
                                               TDateTime Date);
    // Turns List's computed objects into layer objects (or applies the flat rate and service-charge-
    // only schedules); AcctRowCount is the number of the group's account rows.
    void ApplyFeeLayers(TCalcsMgmtFeeList& List, int AcctRowCount);
    Currency GetFeeBasisForAcctGroup(std::string_view AcctNums, int FeeMethod, TDateTime StartDate,
                                     TDateTime EndDate);

    // ---- billing stage
    // Applies G's minimum fee (per account when SumMinFees, else over the group) and moves G's
    // objects to the end of this list.
    void ApplyMinFeesAndTakeGroup(TCalcsMgmtFeeList& G, bool SumMinFees);
    // ADT_FeesDue of the account from its objects in G, written at once. Call it before G's objects
    // are taken: the minimum fees leave what it sums as it was.
    void StoreAnnualFeesDue(std::string_view AcctNum, const TCalcsMgmtFeeList& G);
    // Spreads debits over the paying accounts the objects' debit accounts name.
    void SplitDebitAccounts();
    // Writes the fee and incentive rows of the list to the blotter in one batch.
    void GenerateFeeRecords(TGenerateRecords GenerateRecords);

    // A new object of this list (not yet added).
    std::unique_ptr<TCalcsFeeObj> NewFeeObj() const { return std::make_unique<TCalcsFeeObj>(this); }

    TFsvOps& FsvOps;
    std::unique_ptr<TRptPfcalcs> RptPfCalcs;
    TDateTime SpecdFromDate = 0, SpecdToDate = 0;
    TDateTime FeeBaseDate = 0, FeeCloseDate = 0;
    TDateTime AdjBaseDate = 0, AdvCloseDate = 0;
    std::string FullBillingPeriod;    // 40
    std::string IncentBillingPeriod;  // 40
    std::uint16_t FullBillingDays = 0;
    bool UseUniformPrd = false;
    std::string ExcludedSymbs;
    TacSet ProfitExcludedTacs;
    TacSet BaseAdjExcludedTacs;
    bool ServiceFeeAsPct = false;
    bool ProrateServiceFee = false;
    std::int32_t FeeObjCt = 0;
    TDateTime FirstPTRdate = 0;
    std::string MiscCustRptSpecs;

    std::vector<std::unique_ptr<TCalcsFeeObj>> Items;

private:
    // The accounts whose first transaction date FirstPTRdate last read: a group sets its period once
    // per account and segment, over the same accounts.
    std::string firstPtrAccts_;
    bool firstPtrRead_ = false;
};

}  // namespace qv
