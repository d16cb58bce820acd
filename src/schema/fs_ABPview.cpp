// The batch-position work set view (record type 102, and 106, which shares its table): the positions
// of the accounts of a batch, with their values, costs and gains.
#include "schema/fs_ViewSupport.h"
#include "schema/fs_Views.h"

namespace qv {

namespace {
namespace abp {

// Designated initialisers must follow the member order of TViewDef, and a member left out, such as
// Order here, takes its default. The object is constexpr at namespace scope because the methods
// below pass it as a template argument to ViewDataOf. A column may stand in several sets: Cost is
// read-only, an amount and sortable. The read-only set does not cover the whole view: MktPrice,
// PriceFactor, XRate, Accrued and Value are among the columns left out of it.
constexpr TViewDef kDef{
    .RecType = 102,
    .ViewTypeName = "cQVSpACBatPosView",
    .ViewTypeCaption = "Batch Positions",
    .FixedField = "ABP_Symbol",
    .Sort = "SortType, RType, Description",
    .Sets =
        {
            .ReadOnly = "Sequence, ClientAccountNumber, AcctShortName, Date, SortType, RType, Symbol, AcctID, "
                        "CashMargin, ShortLong, Strategy, Description, Position, PriceSource, StaleDays, ValuePct, "
                        "LocCost, Cost, UnitCost, Gain, GainPct, CumAdditions, CumRemovals, BondPrincipal, "
                        "OptionType, OptionExpDate, ContractPrice, SecType, SecGroup, SecClass, SecStyle, "
                        "SecRegion, SecCurrency, ProgCtrlBits, Status, Changes, TempRecord, IsFrozen",
            .AlwaysNonVis = "Sequence, Date, RType, ProgCtrlBits, Status, IsFrozen",
            .BlankZero = "Accrued",
            .Amount = "LocalAccrued, LocValue, Accrued, Value, AnnIncome, LocCost, Cost, UnitCost, Gain, CumAdditions, "
                      "CumRemovals, BondPrincipal",
            .Quantity = "Position",
            .Price = "MktPrice, PriceFactor, XRate, ContractPrice",
            .Percent = "ValuePct, YieldPct, GainPct",
            .UpperCase = "ClientAccountNumber, Symbol, AcctID, CashMargin, ShortLong, Strategy",
            .DefaultOne = "PriceFactor, XRate",
            .Maskable = "ClientAccountNumber, AcctShortName, SortType, Symbol, AcctID, CashMargin, ShortLong, "
                        "Strategy, Description, PriceSource, OptionType, SecType, SecGroup, SecClass, SecStyle, "
                        "SecRegion, SecCurrency",
            .Sortable = "Sequence, ClientAccountNumber, AcctShortName, Date, RType, Symbol, AcctID, CashMargin, "
                        "ShortLong, Strategy, Description, Position, MktPrice, PriceSource, StaleDays, PriceFactor, "
                        "LocalAccrued, LocValue, XRate, Accrued, Value, ValuePct, AnnIncome, YieldPct, LocCost, "
                        "Cost, UnitCost, Gain, GainPct, CumAdditions, CumRemovals, BondPrincipal, OptionType, "
                        "OptionExpDate, ContractPrice, SecType, SecGroup, SecClass, SecStyle, SecRegion, "
                        "SecCurrency, ProgCtrlBits, Status, Changes, TempRecord, IsFrozen",
            .CustomDraw = "MktPrice",
        },
    .EmptyViewSet = true,
};

constexpr int kDescriptionLength = 80;
constexpr int kDescriptionWidth = 200;

struct FieldIds {
    // Columns that get a sum. ValuePct can be added, as shares of 60 and 40 give 100, but UnitCost
    // stays out: unit costs of 50 and 80 add up to 130, which is the cost of nothing.
    ByteSet Summed{ViewFieldId(102, "Accrued"),     ViewFieldId(102, "Value"), ViewFieldId(102, "ValuePct"),
                   ViewFieldId(102, "Cost"),        ViewFieldId(102, "Gain"),  ViewFieldId(102, "CumAdditions"),
                   ViewFieldId(102, "CumRemovals")};
    int GainPct = ViewFieldId(102, "GainPct");
    int Description = ViewFieldId(102, "Description");
};

const FieldIds& Ids() {
    // Built on the first call, so the name lookups run once and not at program start. The language
    // makes this initialisation thread-safe.
    static const FieldIds ids;
    return ids;
}

}  // namespace abp
}  // namespace

void TABPTabBase::LoadFieldSets() {
    // The base method goes first, so that this view's column sets are applied on top of its
    // result.
    TTabBase::LoadFieldSets();
    ApplyViewData(*this, ViewDataOf<abp::kDef>());
}

int TABPTabBase::GetFldOrderAndCaption() { return RunFirstDerivedView(*this, abp::kDef, ViewDataOf<abp::kDef>()); }

tTableFldInfo* TABPTabBase::SetField(std::string_view FieldName, std::string_view Caption, int FldNum, int Order) {
    tTableFldInfo* fi = TTabBase::SetField(FieldName, Caption, FldNum, Order);
    if (!fi) return fi;
    // The shared work set rule runs before the settings below, so for summary type and width the
    // assignments here have the last word.
    ApplyWorkSetRule(*this, *fi);
    const abp::FieldIds& id = abp::Ids();
    fi->SummaryType = tQVSummaryTypes::sm_None;
    fi->BestColWidth = static_cast<std::int16_t>(DefaultViewWidth(fi->DataType));
    // The three cases exclude each other; a column in none of them keeps no summary and the
    // default width of its data type.
    if (id.Summed.Has(FldNum)) {
        fi->SummaryType = tQVSummaryTypes::sm_ComputeSum;
    } else if (FldNum == id.GainPct) {
        fi->SummaryType = tQVSummaryTypes::sm_ComputeAvg;
    } else if (FldNum == id.Description) {
        // Sets the text limit to 80 and replaces the default width just assigned.
        fi->MaxLength = abp::kDescriptionLength;
        fi->BestColWidth = abp::kDescriptionWidth;
    }
    return fi;
}

}  // namespace qv
