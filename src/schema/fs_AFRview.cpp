// The fee rates view (record type 7).
#include "schema/fs_ViewSupport.h"
#include "schema/fs_Views.h"

namespace qv {

namespace {

constexpr std::uint8_t kRecType = 7;

// Sort places the rates of one RepId by date, then by class and, within a class, by rising
// MinAmount, so the steps of a layered fee stand together in order. FeeRate is in the ratio set,
// not the percent set. SecGroup, SecClass, SecRegion and Currency are in both hidden sets, so
// showing one of them means removing it from each. FeeClass is upper case and picks from its own
// column; the accounts view picks from that column as well.
constexpr TViewDef kDef{
    .RecType = kRecType,
    .ViewTypeName = "cQVAcFeeRateStdView",
    .ViewTypeCaption = "Fee Rates",
    .FixedField = "AFR_FeeRate",
    .Order = "Sequence, RepId, FeeClass, EffectiveDate, FeeMethod, FeeLayering, UseGroupValues, MinAmount, FeeRate, "
             "TaxRateOnFee, MinFee, ServiceCharge, DaysPerYear, BillingMonths, AssumeUniformPeriods, UseSecFactors, "
             "SumMinFees, MonthEndValsOnly, UseMinPercentLayering, MultiDateFeeDetail, NonMergedFeeRates, "
             "NonProRatedEndValue, BillGrossValue, IncentFeeMethod, IncentiveBase, IncentiveRate, HighwaterProfits, "
             "NonTimeProratedIncentBase, BillDate, AdvisorName, AdvisorPctOfFee, DownMktThreshhold, DownMktFeeRate, "
             "AssetType, SecGroup, SecClass, SecRegion, Currency, AccruedFees, MinPercentage, TempRecord, IsFrozen",
    .Sort = "RepId, EffectiveDate, TempRecord, FeeClass, MinAmount",
    .Sets =
        {
            .Required = "RepId, FeeClass, EffectiveDate, FeeMethod, FeeLayering, UseGroupValues, MinAmount, FeeRate",
            .AlwaysNonVis = "Sequence, MinPercentage, UseMinPercentLayering, NonTimeProratedIncentBase, "
                            "NonMergedFeeRates, TempRecord, IsFrozen, AssetType, SecGroup, SecClass, SecRegion, "
                            "Currency",
            .ViewNonVisible = "DownMktThreshhold, DownMktFeeRate, SecGroup, SecClass, SecRegion, Currency, "
                              "BillDate, AdvisorName, AdvisorPctOfFee",
            .Amount = "MinAmount, MinFee, ServiceCharge",
            .Percent = "DownMktThreshhold, AdvisorPctOfFee",
            .Ratio = "FeeRate, IncentiveRate, IncentiveBase, DownMktFeeRate",
            .UpperCase = "FeeClass",
            .Clairvoy = "FeeClass",
            .DefaultOne = "FeeMethod",
            .DefaultZero = "FeeLayering, UseGroupValues",
        },
    .SelfPickLists = "FeeClass",
};

// Only columns with a fixed list or a range need an id; the rest are described by kDef alone.
struct FieldIds {
    int FeeMethod = ViewFieldId(kRecType, "FeeMethod");
    int FeeLayering = ViewFieldId(kRecType, "FeeLayering");
    int UseGroupValues = ViewFieldId(kRecType, "UseGroupValues");
    int IncentFeeMethod = ViewFieldId(kRecType, "IncentFeeMethod");
    int DaysPerYear = ViewFieldId(kRecType, "DaysPerYear");
};

}  // namespace

void TAFRTabBase::LoadFieldSets() {
    TTabBase::LoadFieldSets();
    // Applied after the base sets, so that the lists of kDef come last.
    ApplyViewData(*this, ViewDataOf<kDef>());
}

int TAFRTabBase::GetFldOrderAndCaption() { return RunFirstDerivedView(*this, kDef, ViewDataOf<kDef>()); }

tTableFldInfo* TAFRTabBase::SetField(std::string_view FieldName, std::string_view Caption, int FldNum, int Order) {
    tTableFldInfo* fi = TTabBase::SetField(FieldName, Caption, FldNum, Order);
    // Nothing can be set up without a field; the caller receives the null.
    if (!fi) return fi;
    static const FieldIds id;
    if (FldNum == id.FeeMethod) {
        // Counted from 0, item 1 is "Avg. Value (BOD)", and kDef has FeeMethod in its default-one
        // set. Add new methods at the end, so that the positions of the existing ones do not move.
        SetFixedList(*fi, {"No Fee", "Avg. Value (BOD)", "Start Value", "End Value", "Advanced Fee",
                           "Adj. Start Value", "Adj. End Value", "Adj. Advanced", "Recon Value", "Avg. Value (EOD)"});
    } else if (FldNum == id.FeeLayering) {
        SetFixedList(*fi, {"Flat", "Layered"});
    } else if (FldNum == id.UseGroupValues) {
        // Matches the AccountFeeGrp list of the accounts view item for item; keep the two alike.
        SetFixedList(*fi, {"None", "ClientId", "Family", "Client Grp", "Acct Grp", "Acct Code"});
    } else if (FldNum == id.IncentFeeMethod) {
        SetFixedList(*fi, {"None", "Gross HW Profit", "Net HW Profit"});
    } else if (FldNum == id.DaysPerYear) {
        // The bounds are 360 and 373: a year of 365 days lies between them, while 252 trading days
        // falls below the lower one.
        SetRange(*fi, 360, 373);
    }
    // Common to all columns, including those that took no branch.
    ApplyViewWidth(*this, *fi, DefaultViewWidth(fi->DataType));
    return fi;
}

// No column of the fee rates has a hint of its own.
std::string TAFRTabBase::GetColHdrHint(int FldId, std::string_view FldName) const {
    return TTabBase::GetColHdrHint(FldId, FldName);
}

}  // namespace qv
