// The trades-generation work set view (record type 103): the trades a rebalancing proposes per account
// and security, with the holdings before and after.
#include "schema/fs_ViewSupport.h"
#include "schema/fs_Views.h"

namespace qv {

namespace {
namespace atd {

// ReadOnly covers most of the work set. Among the fields left out of it are TradeQty, TradePrice,
// EstCommis, EstFee, Instructions, CashMrgn and GoodTill, so a new field that must not be edited
// has to be added there. SortType and Rtype are sort keys although they are never visible: they
// order the rows within an account ahead of Symbol.
constexpr TViewDef kDef{
    .RecType = 103,
    .ViewTypeName = "cQVAcTradesStdView",
    .ViewTypeCaption = "Trades",
    .FixedField = "ATD_Symbol",
    .Sort = "InvestmentStyle, ClientAccountNumber, SortType, Rtype, Symbol",
    .Sets =
        {
            .ReadOnly = "Sequence, RepId, Date, InvestmentStyle, GroupId, ClientAccountNumber, ShortName, Symbol, "
                        "SecType, SecGroup, SecClass, SecStyle, SecCurrency, CurrentQty, CurrentValue, "
                        "CurrentValuePC, CurEquityPct, TAC, PriceFactor, TradeAmt, NewQty, NewValue, NewValuePC, "
                        "NewEquityPct, Description, PriceType, BrokerDealerAcctNo, TradeDate, SettleDate, Cusip, "
                        "ByTypeFlag, ByClassFlag, ByGroupFlag, ByStyleFlag, ByCurrencyFlag, ByTaxIDFlag, "
                        "ByFamilyFlag, ByClientGroupFlag, ByAccountGroupFlag, TaxQualifiedOnlyFlag, AllocGrp, Rtype, "
                        "SortType, TradeType, SwapSymbol, TempRecord, IsFrozen",
            .AlwaysNonVis = "Sequence, Rtype, SortType, TempRecord, IsFrozen",
            .Amount = "CurrentValue, TradeAmt, EstCommis, EstFee, NewValue",
            .Quantity = "CurrentQty, TradeQty, NewQty",
            .Price = "TradePrice, PriceFactor",
            .Percent = "CurrentValuePC, CurEquityPct, NewValuePC, NewEquityPct",
            .UpperCase = "Symbol",
            .Clairvoy = "Symbol",
            .DefaultOne = "PriceFactor",
            .Maskable = "RepId, InvestmentStyle, GroupId, ClientAccountNumber, ShortName, Symbol, SecType, SecGroup, "
                        "SecClass, SecStyle, SecCurrency, CurrentQty, CurrentValue, CurrentValuePC, CurEquityPct, "
                        "TAC, TradeQty, TradeAmt, EstCommis, EstFee, NewQty, NewValue, NewValuePC, NewEquityPct, "
                        "Description, Instructions, CashMrgn, GoodTill, PriceType, BrokerDealerAcctNo, Cusip, "
                        "AllocGrp, SortType, TradeType, SwapSymbol",
            .CustomDraw = "ClientAccountNumber",
        },
};

// The length limits the text and the width sizes the column; they are separate settings, so
// changing one does not adjust the other.
constexpr int kDescriptionLength = 70;
constexpr int kDescriptionWidth = 140;

// The lookup runs on the first call and its result is kept. The 103 must stay equal to RecType in
// kDef, because the two are written out separately.
int DescriptionId() {
    static const int id = ViewFieldId(103, "Description");
    return id;
}

}  // namespace atd
}  // namespace

void TATDTabBase::LoadFieldSets() {
    TTabBase::LoadFieldSets();
    ApplyViewData(*this, ViewDataOf<atd::kDef>());
}

int TATDTabBase::GetFldOrderAndCaption() { return RunFirstDerivedView(*this, atd::kDef, ViewDataOf<atd::kDef>()); }

tTableFldInfo* TATDTabBase::SetField(std::string_view FieldName, std::string_view Caption, int FldNum, int Order) {
    tTableFldInfo* fi = TTabBase::SetField(FieldName, Caption, FldNum, Order);
    if (!fi) return fi;
    // Runs before the Description settings, so the MaxLength assigned below is the final one.
    ApplyWorkSetRule(*this, *fi);
    // Starts from the default for the data type; only Description replaces it, with 140. Both
    // cases then go through the one ApplyViewWidth call, so no column skips that step.
    int width = DefaultViewWidth(fi->DataType);
    if (FldNum == atd::DescriptionId()) {
        fi->MaxLength = atd::kDescriptionLength;
        width = atd::kDescriptionWidth;
    }
    ApplyViewWidth(*this, *fi, width);
    return fi;
}

}  // namespace qv
