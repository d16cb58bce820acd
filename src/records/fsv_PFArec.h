#pragma once
// The record classes of the fund-accounting tables: participant share summaries (PFS), participant
// accounts (PFA), fund classes (PFC) and participant transactions (PFT). Each keeps the portfolio id
// of its first row; the fund calculator is asked of the valuation engine at each use, for the
// current row's own portfolio, because the engine frees a fund's calculator as soon as another
// fund's is requested.
#include <memory>
#include <string>
#include <string_view>

#include "foundation/ByteSet.h"
#include "platform/rtl/DateTime.h"
#include "schema/fsv_ADOrec.h"

namespace qv {

class TFAcalcs;

// What the four classes share: the first row's portfolio id and the calculator look-up.
class TFundAcctgRec : public TADOrec {
public:
    using TADOrec::TADOrec;
    void AfterCreate() override;
    // The portfolio id of the first row when the set was opened; empty without one.
    const std::string& PortfolioId() const { return PortfolioId_; }
    // The current row's portfolio id; the first row's when the current row has none.
    std::string RowPortfolioId();
    // The fund calculator of RowPortfolioId(); nullptr when that portfolio keeps no fund
    // accounting. Not to be kept: the engine frees it when another fund's calculator is asked for.
    TFAcalcs* FAcalcs();

protected:
    // The portfolio-id column of the class's table.
    virtual int PortfolioIdFld() const = 0;
    std::string PortfolioId_;
};

class TPFSrec : public TFundAcctgRec {
public:
    using TFundAcctgRec::TFundAcctgRec;
    // Zeroes the current row's shares and value columns and posts it.
    void ResetQtyValueFields();
    void CalcRecFields(const ByteSet& FldSet, bool DoAllRecs) override;

protected:
    int PortfolioIdFld() const override;
};

class TPFArec : public TFundAcctgRec {
public:
    // Adds PFA_IsFrozen to a column list that names neither "*" nor it.
    TPFArec(TFsvOpsIntf* iFsvOps, std::uint8_t iRecType, TObjectList* WhereFldValList = nullptr,
            std::string SelectFldNames = "*", bool GetDistinct = false);
    void CalcRecFields(const ByteSet& FldSet, bool DoAllRecs) override;
    // Recomputes and writes the current participant row's value columns and dates, then the fund's
    // participant count.
    void UpdateFundPFArec();

protected:
    int PortfolioIdFld() const override;
};

class TPFCrec : public TFundAcctgRec {
public:
    // Adds the portfolio id, effective date and class columns a column list lacks.
    TPFCrec(TFsvOpsIntf* iFsvOps, std::uint8_t iRecType, TObjectList* WhereFldValList = nullptr,
            std::string SelectFldNames = "*", bool GetDistinct = false);

protected:
    int PortfolioIdFld() const override;
};

class TPFTrec : public TFundAcctgRec {
public:
    using TFundAcctgRec::TFundAcctgRec;
    void CalcRecFields(const ByteSet& FldSet, bool DoAllRecs) override;
    // Rewrites running share balances and fund percentages from CurDate on. FundAcct: "" the fund
    // totals only, "*" the current participant and the fund, any other the current participant
    // only. FundClass is not used. Always true.
    bool RecalcPFTShareBalances(TDateTime CurDate, std::string_view FundClass, std::string_view FundAcct);
    // Recomputes the columns that depend on the edited one, writes the row and reports the change.
    void RecalcRecFldValues(int ChangedFldId, TADOrec* OldADOrec);
    // The account row of the current row's portfolio (all columns); the caller frees it.
    std::unique_ptr<TADOrec> GetFundADTrec();

    // Steps of the computed columns (public for the tests).
    void AssignPFTTaxLot();
    std::int32_t GetNextPFTTaxLot();
    void CalcPFTQuantityFromAmount();

protected:
    int PortfolioIdFld() const override;
};

}  // namespace qv
