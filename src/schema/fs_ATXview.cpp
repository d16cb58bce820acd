// The tax rates view (record type 11).
#include "schema/fs_ViewSupport.h"
#include "schema/fs_Views.h"

namespace qv {

namespace {

constexpr std::uint8_t kRecType = 11;

// TempRecord takes part in the sort between Date and TaxRateClass, though it is never visible, so
// rows of one representative and date are grouped by it first. The rates are in Percent, while
// MaxLossDeduction is a sum of money and so in Amount.
constexpr TViewDef kDef{
    .RecType = kRecType,
    .ViewTypeName = "cQVAcTaxRatesStdView",
    .ViewTypeCaption = "Tax Rates",
    .FixedField = "ATX_SecType",
    .Sort = "RepId, Date, TempRecord, TaxRateClass",
    .Sets =
        {
            .Required = "RepId, TaxRateClass, Date",
            .AlwaysNonVis = "Sequence, QualifDivHoldDays, OrdIncTacSet, GainsTacSet, DivTacSet, IntTacSet, "
                            "ZeroTaxTacSet, TempRecord, IsFrozen",
            .ViewNonVisible = "UseCPIndex, CPIndexSymbol, MinCPIndexHold",
            .Amount = "MaxLossDeduction",
            .Percent = "OrdFedRate, OrdStateRate, OrdLocalRate, STGainsRate, LTGainsRate, VLTGainsRate, "
                       "ULTGainsRate, DivTaxRate, QualifDivTaxRate, IntTaxRate",
            .UpperCase = "TaxRateClass, SecType",
            .Clairvoy = "TaxRateClass, SecType",
        },
};

// Periods gathers the six fields counted in months or days, so SetField can test them all with one
// Has call. To give another field the same limits, add its id to this set.
struct FieldIds {
    ByteSet Periods{ViewFieldId(kRecType, "LTGainsHoldMons"),  ViewFieldId(kRecType, "VLTGainsHoldMons"),
                    ViewFieldId(kRecType, "ULTGainsHoldMons"), ViewFieldId(kRecType, "WashLossDays"),
                    ViewFieldId(kRecType, "QualifDivHoldDays"), ViewFieldId(kRecType, "MinCPIndexHold")};
    int CrossDeductions = ViewFieldId(kRecType, "CrossDeductions");
};

}  // namespace

void TATXTabBase::LoadFieldSets() {
    TTabBase::LoadFieldSets();
    ApplyViewData(*this, ViewDataOf<kDef>());
}

int TATXTabBase::GetFldOrderAndCaption() { return RunFirstDerivedView(*this, kDef, ViewDataOf<kDef>()); }

tTableFldInfo* TATXTabBase::SetField(std::string_view FieldName, std::string_view Caption, int FldNum, int Order) {
    tTableFldInfo* fi = TTabBase::SetField(FieldName, Caption, FldNum, Order);
    if (!fi) return fi;
    static const FieldIds id;
    if (id.Periods.Has(FldNum)) {
        // Applied to hidden fields as well: QualifDivHoldDays is never visible, but its range is
        // still set.
        SetRange(*fi, 0, 999);
    } else if (FldNum == id.CrossDeductions) {
        SetFixedList(*fi, {"Fed*State*Local", "Fed*State", "State*Local", "None"});
    }
    // Reached by every field the base class returns, whether or not a branch above matched.
    ApplyViewWidth(*this, *fi, DefaultViewWidth(fi->DataType));
    return fi;
}

}  // namespace qv
