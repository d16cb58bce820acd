// The mutual-fund profiles view (record type 26): costs, composition, holdings and risk figures per
// fund; most of them are kept out of the grid.
#include "schema/fs_ViewSupport.h"
#include "schema/fs_Views.h"

namespace qv {

namespace {
namespace smf {

// Describes record type 26 as constant data for the shared view helpers, which receive the same
// kDef both when field sets are loaded and when the view is run. The name lists in it are
// independent of each other, so one field can be hidden and still have a format: EquityPct is in
// AlwaysNonVis and in Percent. SetField takes the column the base class made and only settles its
// width, by data type except for two fields recognised by id. Those ids are resolved once, on
// first use, and then shared.
constexpr TViewDef kDef{
    .RecType = 26,
    .ViewTypeName = "cQVSLStdMutualFundsView",
    .ViewTypeCaption = "Fund Profiles",
    .FixedField = "SMF_Description",
    .Sort = "Symbol",
    .Sets =
        {
            .AlwaysNonVis =
                "LastStatDate, EquityPct, FixedPct, PreferredPct, ConvertiblesPct, CashPct, AvgPriceEarnings, "
                "AvgPriceBook, AvgPriceSales, AvgPriceCF, RiskRating, YearsExp, PctDownYears, WorstYear, Worst3Years, "
                "YTDReturn, 3moReturn, 1YrReturn, 3YrReturn, 5YrReturn, 3moRankPct, 1YrRankPct, 3YrRankPct, "
                "5YrRankPct, 3YrAlpha, 5YrAlpha, 10YrAlpha, 3YrBeta, 5YrBeta, 10YrBeta, 3YrStdDev, 5YrStdDev, "
                "10YrStdDev, 3YrSharpe, 5YrSharpe, 10YrSharpe, 3YrTreynor, 5YrTreynor, 10YrTreynor, 3YrRSqrd, "
                "5YrRSqrd, 10YrRSqrd, Holding1, HoldingPct1, HoldingYTDPct1, Holding2, HoldingPct2, HoldingYTDPct2, "
                "Holding3, HoldingPct3, HoldingYTDPct3, Holding4, HoldingPct4, HoldingYTDPct4, Holding5, "
                "HoldingPct5, HoldingYTDPct5, Holding6, HoldingPct6, HoldingYTDPct6, Holding7, HoldingPct7, "
                "HoldingYTDPct7, Holding8, HoldingPct8, HoldingYTDPct8, Holding9, HoldingPct9, HoldingYTDPct9, "
                "HoldingA, HoldingPctA, HoldingYTDPctA, UtilsSectorPct, BusSvcSectorPct, FinSectorPct, "
                "TelecomSectorPct, MediaSectorPct, ConsumerSectorPct, EnergySectorPct, HardwareSectorPct, "
                "HealthSectorPct, SoftwareSectorPct, ConsumerSrvsSectorPct, IndustMatlsSectorPct, OtherSectorPct, "
                "Fixed_USGovtPct, Fixed_AAAPct, Fixed_AAPct, Fixed_APct, Fixed_BBBPct, Fixed_BBPct, Fixed_BPct, "
                "Fixed_BelowBPct, Fixed_OtherPct, DataSource, TempRecord, IsFrozen, GrossDlrConcessPct, HousePct, "
                "RepPct, TwelveBOneSched",
            .Amount = "AvgPriceEarnings, AvgPriceBook, AvgPriceSales, AvgPriceCF",
            .Percent =
                "ExpenseRatioPct, 12B1FeePct, FrontLoadPct, DeferredLoadPct, EquityPct, FixedPct, PreferredPct, "
                "ConvertiblesPct, CashPct, PctDownYears, YTDReturn, 3moReturn, 1YrReturn, 3YrReturn, 5YrReturn, "
                "3moRankPct, 1YrRankPct, 3YrRankPct, 5YrRankPct, 3YrAlpha, 5YrAlpha, 10YrAlpha, 3YrBeta, 5YrBeta, "
                "10YrBeta, 3YrStdDev, 5YrStdDev, 10YrStdDev, 3YrSharpe, 5YrSharpe, 10YrSharpe, 3YrTreynor, "
                "5YrTreynor, 10YrTreynor, 3YrRSqrd, 5YrRSqrd, HoldingPct1, HoldingYTDPct1, HoldingPct2, "
                "HoldingYTDPct2, HoldingPct3, HoldingYTDPct3, HoldingPct4, HoldingYTDPct4, HoldingPct5, "
                "HoldingYTDPct5, HoldingPct6, HoldingYTDPct6, HoldingPct7, HoldingYTDPct7, HoldingPct8, "
                "HoldingYTDPct8, HoldingPct9, HoldingYTDPct9, HoldingPctA, HoldingYTDPctA, UtilsSectorPct, "
                "BusSvcSectorPct, FinSectorPct, TelecomSectorPct, MediaSectorPct, ConsumerSectorPct, "
                "EnergySectorPct, HardwareSectorPct, HealthSectorPct, SoftwareSectorPct, ConsumerSrvsSectorPct, "
                "IndustMatlsSectorPct, OtherSectorPct, Fixed_USGovtPct, Fixed_AAAPct, Fixed_AAPct, Fixed_APct, "
                "Fixed_BBBPct, Fixed_BBPct, Fixed_BPct, Fixed_BelowBPct, Fixed_OtherPct, GrossDlrConcessPct, "
                "HousePct, RepPct",
            .UpperCase = "Symbol",
            .Clairvoy = "Symbol, Holding1, Holding2, Holding3, Holding4, Holding5, Holding6, Holding7, Holding8, "
                        "Holding9, HoldingA",
        },
};

// These two widths replace the data type's default in SetField; other columns keep the default.
constexpr int kSymbolWidth = 50;
constexpr int kDataSourceWidth = 40;

// Each member is resolved by name for record type 26, so the names here must match the field
// catalogue. SetField then compares plain integers instead of strings for each column.
struct FieldIds {
    int Symbol = ViewFieldId(26, "Symbol");
    int DataSource = ViewFieldId(26, "DataSource");
};

// The ids are resolved on the first call, not during static initialization, and C++ lets only one
// thread build them.
const FieldIds& Ids() {
    static const FieldIds ids;
    return ids;
}

}  // namespace smf
}  // namespace

// The base class loads its sets first, and the sets from kDef are then applied to the same object.
void TSMFTabBase::LoadFieldSets() {
    TTabBase::LoadFieldSets();
    ApplyViewData(*this, ViewDataOf<smf::kDef>());
}

int TSMFTabBase::GetFldOrderAndCaption() { return RunFirstDerivedView(*this, smf::kDef, ViewDataOf<smf::kDef>()); }

// Returns the very column record the base class made, changed in place, or null when the base made
// none.
tTableFldInfo* TSMFTabBase::SetField(std::string_view FieldName, std::string_view Caption, int FldNum, int Order) {
    tTableFldInfo* fi = TTabBase::SetField(FieldName, Caption, FldNum, Order);
    if (!fi) return fi;
    const smf::FieldIds& id = smf::Ids();
    // The default is worked out first, so a field that matches neither id below still has a valid
    // width to apply.
    int width = DefaultViewWidth(fi->DataType);
    if (FldNum == id.Symbol)
        width = smf::kSymbolWidth;
    else if (FldNum == id.DataSource)
        width = smf::kDataSourceWidth;
    // One call at the end serves all cases, so an override only has to change the local width and
    // cannot skip this step.
    ApplyViewWidth(*this, *fi, width);
    return fi;
}

}  // namespace qv
