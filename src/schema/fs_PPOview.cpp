// The positions view (record type 14).
#include "schema/fs_ViewSupport.h"
#include "schema/fs_Views.h"

namespace qv {

namespace {

// The order keeps places (#47 ... #61) for columns the desktop calculates, so a position's column is not
// its field id. The hidden set also holds the local-currency fields (LocalAccrued, LocValue, XRate,
// LocCost): the standard view shows base-currency figures.
constexpr TViewDef kDef{
    .RecType = 14,
    .ViewTypeName = "cQVPFPositionsStdView",
    .ViewTypeCaption = "Positions",
    .FixedField = "PPO_Position",
    .Order = "Sequence, ClientAccountNumber, Date, Symbol, SortType, RType, AcctID, CashMargin, ShortLong, Strategy, "
             "OptionExpDate, ContractPrice, Position, MktPrice, PriceSource, StalePriceDays, PriorPrice, #47, #48, "
             "PriceFactor, LocalAccrued, LocValue, XRate, Accrued, Value, #49, #50, #51, LocCost, Cost, #52, #53, "
             "#54, #55, #56, #57, CumAdditions, CumRemovals, #58, #59, #60, #61, UnSettledQty, UnSettledAmt, "
             "AftTaxPrdROI, MarginFactor, ProgCtrlBits, TempRecord, IsFrozen, SLF_Description, SLF_SecType, "
             "SLF_Group, SLF_SecClass, SLC_LastDivDate, SLC_DivIntRate, SLC_YieldPercent, SLC_AnnualHigh, "
             "SLC_AnnualLow, SLC_PriceEarningsRatio, SLC_PriceSalesRatio, Poolfactor",
    .Sort = "Date, SortType, RType, Symbol",
    .Sets =
        {
            .Required = "ClientAccountNumber, Date, Symbol, CashMargin, ShortLong",
            .ReadOnly = "ClientAccountNumber, Date, Symbol, SortType, RType, AcctID, CashMargin, ShortLong, "
                        "Strategy, OptionExpDate, ContractPrice, Position, LocCost, Cost, CumAdditions, "
                        "CumRemovals, PriceSource, AftTaxPrdROI, StalePriceDays, MarginFactor, ProgCtrlBits, "
                        "TempRecord, IsFrozen",
            .AlwaysNonVis = "Sequence, RType, AftTaxPrdROI, ProgCtrlBits, TempRecord, IsFrozen",
            .ViewNonVisible = "AcctID, CashMargin, ShortLong, Strategy, OptionExpDate, ContractPrice, CumAdditions, "
                              "CumRemovals, UnSettledQty, UnSettledAmt, MarginFactor, ProgCtrlBits, #58, #59, #60, "
                              "#61, LocalAccrued, LocValue, XRate, LocCost",
            .BlankZero = "LocalAccrued, Accrued",
            .Amount = "LocalAccrued, LocValue, Accrued, Value, LocCost, Cost, CumAdditions, CumRemovals, "
                      "UnSettledAmt, AftTaxPrdROI",
            .Quantity = "Position, UnSettledQty",
            .Price = "ContractPrice, MktPrice, PriceFactor, XRate, PriorPrice",
            .Ratio = "MarginFactor",
            .UpperCase = "ClientAccountNumber, Symbol, AcctID, CashMargin, ShortLong, Strategy",
            .DefaultOne = "PriceFactor, XRate, Poolfactor",
            .Maskable = "ClientAccountNumber, Symbol, SortType, AcctID, CashMargin, ShortLong, Strategy, MktPrice, "
                        "Accrued, Value, PriceSource, SLF_Description, SLF_SecType, SLF_Group, SLF_SecClass",
            .Sortable = "Sequence, ClientAccountNumber, Date, Symbol, SortType, RType, AcctID, CashMargin, "
                        "ShortLong, Strategy, OptionExpDate, ContractPrice, Position, MktPrice, PriceFactor, "
                        "LocalAccrued, LocValue, XRate, Accrued, Value, LocCost, Cost, CumAdditions, CumRemovals, "
                        "UnSettledQty, UnSettledAmt, PriceSource, PriorPrice, AftTaxPrdROI, StalePriceDays, "
                        "MarginFactor, ProgCtrlBits, TempRecord, IsFrozen, SLF_Description, SLF_SecType, "
                        "SLF_Group, SLF_SecClass, SLC_LastDivDate, SLC_DivIntRate, SLC_YieldPercent, "
                        "SLC_AnnualHigh, SLC_AnnualLow, SLC_PriceEarningsRatio, SLC_PriceSalesRatio, Poolfactor",
            .CustomDraw = "ClientAccountNumber, Date, Symbol, SortType, RType, AcctID, CashMargin, ShortLong, "
                          "Strategy, OptionExpDate, ContractPrice, Position, MktPrice, PriceFactor, LocalAccrued, "
                          "LocValue, XRate, Accrued, Value, LocCost, Cost, CumAdditions, CumRemovals, "
                          "UnSettledQty, UnSettledAmt, PriceSource, PriorPrice, AftTaxPrdROI, StalePriceDays, "
                          "MarginFactor, ProgCtrlBits, TempRecord, SLF_Description, SLF_SecType, SLF_Group, "
                          "SLF_SecClass, SLC_LastDivDate, SLC_DivIntRate, SLC_YieldPercent, SLC_AnnualHigh, "
                          "SLC_AnnualLow, SLC_PriceEarningsRatio, SLC_PriceSalesRatio",
            .NeedsEditControls = "MktPrice, PriceFactor, LocalAccrued, LocValue, XRate, Accrued, Value",
        },
};

// A fixed width for every column here; SetField doesn't look at the data type.
constexpr int kWidth = 75;

// Holds the ids that SetField tests. Each is found by name under record type 14, which must agree
// with kDef.RecType, so the rules still hit the right field if its id changes. The hint switch in
// GetColHdrHint has no such link and uses literal numbers.
struct TRuleIds {
    static int Id(std::string_view name) { return ViewFieldId(14, name); }
    int ClientAccountNumber = Id("ClientAccountNumber");
    int Symbol = Id("Symbol");
    // Only the base-currency figures are totalled. LocValue and LocCost are in each security's own
    // currency, so lines of 100 EUR and 100 JPY would add up to a meaningless 200.
    ByteSet Sum{Id("Value"), Id("Cost")};
};

// The static local is created on the first call, which the language makes safe against concurrent
// first use. Every later call returns the same constant object.
const TRuleIds& Ids() {
    static const TRuleIds ids;
    return ids;
}

}  // namespace

// The base loads its sets before the view's data is applied, so ApplyViewData works on a tab that
// is already filled. Keep this order.
void TPPOTabBase::LoadFieldSets() {
    TTabBase::LoadFieldSets();
    ApplyViewData(*this, ViewDataOf<kDef>());
}

// Uses the same kDef and the same ViewDataOf instantiation as LoadFieldSets, so the field sets and
// the column order come from one definition.
int TPPOTabBase::GetFldOrderAndCaption() { return RunFirstDerivedView(*this, kDef, ViewDataOf<kDef>()); }

// The base creates the field info, then the summary, the editor and the width are set on it.
// Unlike a rule that touches only chosen fields, the summary is reset for every field, so whatever
// the base chose is lost.
tTableFldInfo* TPPOTabBase::SetField(std::string_view FieldName, std::string_view Caption, int FldNum, int Order) {
    tTableFldInfo* fi = TTabBase::SetField(FieldName, Caption, FldNum, Order);
    // Without field info there is nothing to adjust, and the null goes back to the caller.
    if (!fi) return fi;
    const TRuleIds& ids = Ids();
    // Positions are summed only where a total means something.
    fi->SummaryType = tQVSummaryTypes::sm_None;
    // The account column is counted, Value and Cost are summed, and all others stay at sm_None.
    // Position, for example, matches neither test: 100 shares of one security and 50 units of
    // another have no useful total. A column that needs a summary must be added here or to the Sum
    // set.
    if (FldNum == ids.ClientAccountNumber)
        fi->SummaryType = tQVSummaryTypes::sm_ComputeCount;
    else if (ids.Sum.Has(FldNum))
        fi->SummaryType = tQVSummaryTypes::sm_ComputeSum;
    // A separate test, because the editor has nothing to do with the summary: Symbol gets the link
    // and still keeps sm_None. It is also in kDef's ReadOnly set.
    if (FldNum == ids.Symbol) fi->InPlaceEditor = tInPlaceEditorTypes::tqvHyperLink;
    // Runs for every field, including those that matched no rule above.
    ApplyViewWidth(*this, *fi, kWidth);
    return fi;
}

// Gives the view's own hint where there is one and otherwise falls back to the base. FldName is
// used only for that fallback.
std::string TPPOTabBase::GetColHdrHint(int FldId, std::string_view FldName) const {
    // The cases are field ids, not places in kDef's Order. The price source, for example, is case
    // 27, while PriceSource is the 15th name in Order. Moving a column in Order needs no change
    // here, but renumbering a field does.
    switch (FldId) {
        case 2: return "Portfolio account holding the position";
        case 3: return "Date of the valuation the position belongs to";
        case 4: return "Security identifier, usually the trading ticker symbol";
        // The carriage return is part of the returned text and divides the hint into two lines.
        case 5: return "Sort key of the security type\rorders the positions in reports";
        case 7: return "Sub-account the position is held in";
        case 8: return "C: cash account, M: margin account";
        case 9: return "L: long position, S: short position";
        case 10: return "Investment strategy the position is assigned to";
        case 13: return "Number of shares or units held";
        case 14: return "Market price used for the valuation";
        // Cases 16, 17 and 21 describe figures in the security's currency; 19, 20 and 22 are their
        // counterparts in the account's base currency. The first group is hidden in the standard
        // view but still has hints for when it is shown.
        case 16: return "Accrued interest or dividends\rin the currency of the security";
        case 17: return "Market value in the currency of the security";
        case 18: return "Exchange rate from the local currency\rto the account's base currency";
        case 19: return "Accrued interest or dividends\rin the account's base currency";
        case 20: return "Market value in the account's base currency";
        case 21: return "Tax cost basis in the currency of the security";
        case 22: return "Tax cost basis in the account's base currency";
        case 23: return "Total cost of shares added to the position";
        case 24: return "Total proceeds of shares removed from the position";
        case 27: return "Where the market price came from";
        case 28: return "Market price at the prior close";
        case 30: return "Days since the market price was last updated";
        // Cases 35 to 46 describe columns that carry security data rather than figures of the
        // position itself.
        case 35: return "Description from Security table";
        case 36: return "Security type from Security table";
        case 37: return "Security group from Security table";
        case 38: return "Security class from Security table";
        case 39: return "Date of the last dividend\rfrom Security statistics";
        case 40: return "Dividend or interest paid per year\rfrom Security statistics";
        case 41: return "Current yield in percent\rfrom Security statistics";
        case 42: return "Highest price of the last twelve months\rfrom Security statistics";
        case 43: return "Lowest price of the last twelve months\rfrom Security statistics";
        case 44: return "Price to earnings ratio\rfrom Security statistics";
        case 45: return "Price to sales ratio\rfrom Security statistics";
        case 46: return "Share of the principal still outstanding\r(pool factor of asset-backed bonds)";
        // Ids without a text of their own, such as 6, 11, 12 and 15, and the calculated columns
        // from 47 up, get the base's hint.
        default: return TTabBase::GetColHdrHint(FldId, FldName);
    }
}

}  // namespace qv
