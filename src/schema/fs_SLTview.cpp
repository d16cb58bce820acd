// The security types and categories view (record type 21): the types, groups, classes and other
// categories securities are filed under, with the factors and settings each passes on.
#include "schema/fs_SLFview.h"
#include "schema/fs_ViewSupport.h"
#include "schema/fs_Views.h"

namespace qv {

namespace {
namespace slt {

// Describes record type 21 as constant data and hands it to the shared view helpers. Loading the
// field sets and running the view both draw on the same kDef through ViewDataOf, so a change to
// the definition reaches both. SetField lets the base class make the column first, then attaches a
// pick list by field id and applies a width. The field ids and the accrual items are built on
// first use and shared by every tab after that. SltCategoryName splits the same category text that
// feeds the Category column's pick list.
constexpr TViewDef kDef{
    .RecType = 21,
    .ViewTypeName = "cQVSLTypesView",
    .ViewTypeCaption = "Types/Categories",
    .FixedField = "SLT_Category",
    .Sort = "Category, TypeGrpEtc",
    .Sets =
        {
            .Required = "TypeGrpEtc, Category",
            .AlwaysNonVis = "Sequence, VolumeDivisor, TempRecord, IsFrozen, RptOrder, RptROI",
            .Amount = "MinTradeAmt",
            .Quantity = "MinTradeQty",
            .Ratio = "PriceFactor, FeeFactor, MarginFactor, FedTaxFactor, LocalTaxFactor, TaxWithHFactor",
            .Clairvoy = "TypeGrpEtc",
            .DefaultOne = "PriceFactor, VolumeDivisor, FeeFactor",
            .CustomDraw = "PriceFactor, VolumeDivisor, FeeFactor, CashFactor, TaxLotMethod, AccrualMethod, "
                          "MarginFactor, FedTaxFactor, LocalTaxFactor, TaxWithHFactor, MinTradeAmt, MinTradeQty, "
                          "MinHoldDays, SettleDays, RptHide, RptROI",
            .NeedsEditControls = "PriceFactor, VolumeDivisor, FeeFactor, CashFactor, TaxLotMethod, AccrualMethod, "
                                 "MarginFactor, FedTaxFactor, LocalTaxFactor, TaxWithHFactor, MinTradeAmt, "
                                 "MinTradeQty, MinHoldDays, SettleDays, RptHide, RptROI",
        },
    .SelfPickLists = "TypeGrpEtc, BenchmarkIndex",
};

// A type passes on the accrual methods up to the pending ones; the rest only make sense per security.
constexpr int kTypeAccrualMethods = 11;

// The position in this text is the category number, counted from 0: "Type" is 0, "Currency" is 7
// and "SLTDescription" is 22. fill1 and fill2 keep places 5 and 6, so removing them would renumber
// everything after them.
constexpr std::string_view kCategoryList =
    "Type,Group,Class,Style,Region,fill1,fill2,Currency,Strategy,HoldPeriod,TACs,InvestStyle,AccountCode,"
    "AccountType,AccountGroup,Custodian,AcctId,AcctUserDef1,AcctUserDef2,AcctUserDef3,AcctUserDef4,AcctUserDef5,"
    "SLTDescription";

struct FieldIds {
    int Category = ViewFieldId(21, "Category");
    int TaxLotMethod = ViewFieldId(21, "TaxLotMethod");
    int AccrualMethod = ViewFieldId(21, "AccrualMethod");
    int PlotColor = ViewFieldId(21, "PlotColor");
};

// The local static puts the look-ups off until the first call instead of running them during
// static initialization.
const FieldIds& Ids() {
    static const FieldIds ids;
    return ids;
}

const StringList& AccrualMethods() {
    static const StringList items = AccrualMethodItems(kTypeAccrualMethods);
    return items;
}

}  // namespace slt
}  // namespace

// The text is split once, on the first call. Numbers outside the list give an empty string: 22
// gives "SLTDescription", while -1 and 23 give nothing.
std::string SltCategoryName(int Category) {
    static const StringList names = [] {
        StringList list;
        list.SetCommaText(slt::kCategoryList);
        return list;
    }();
    return Category >= 0 && Category < names.Count() ? names[Category] : std::string();
}

void TSLTTabBase::LoadFieldSets() {
    TTabBase::LoadFieldSets();
    ApplyViewData(*this, ViewDataOf<slt::kDef>());
}

int TSLTTabBase::GetFldOrderAndCaption() { return RunFirstDerivedView(*this, slt::kDef, ViewDataOf<slt::kDef>()); }

tTableFldInfo* TSLTTabBase::SetField(std::string_view FieldName, std::string_view Caption, int FldNum, int Order) {
    tTableFldInfo* fi = TTabBase::SetField(FieldName, Caption, FldNum, Order);
    // The base may return null, and the code below dereferences fi, so null goes straight back to
    // the caller.
    if (!fi) return fi;
    const slt::FieldIds& id = slt::Ids();
    if (FldNum == id.Category)
        SetFixedListCommaText(*fi, slt::kCategoryList);
    else if (FldNum == id.TaxLotMethod)
        SetLotMethodList(*fi);
    else if (FldNum == id.AccrualMethod)
        SetFixedListItems(*fi, slt::AccrualMethods());
    else if (FldNum == id.PlotColor)
        SetFixedListItems(*fi, PlotColorList());
    ApplyViewWidth(*this, *fi, DefaultViewWidth(fi->DataType));
    return fi;
}

}  // namespace qv
