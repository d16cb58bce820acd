// The batch-valuation work set view (record type 101): one row of totals per valuation date of a batch.
#include "schema/fs_ViewSupport.h"
#include "schema/fs_Views.h"

namespace qv {

namespace {
namespace abv {

// Order is left out and takes its default, while Sort puts the rows in date order. Set members are
// written without the table prefix, but FixedField carries it, as in ABV_NumAccts. XRate is both a
// price and a default-one column. The five period ROI columns stand in the read-only and the
// always-hidden set, so a change to one of their names has to be made in both lists.
constexpr TViewDef kDef{
    .RecType = 101,
    .ViewTypeName = "cQVSpACBatValView",
    .ViewTypeCaption = "Batch Valuations",
    .FixedField = "ABV_NumAccts",
    .Sort = "Date",
    .Sets =
        {
            .ReadOnly = "Sequence, Date, Value, NumAccts, Cost, TaxableGain, GainP, NetInvestment, InvGain, InvGainP, "
                        "PeriodGain, PeriodGainP, PeriodEstTaxes, MarginInterest, CashAvail, MarginAvail, MarginUsed, "
                        "MarginRemaining, GrossValue, Leverage, XRate, GlobalValue, MarginProfit, NonMarginProfit, "
                        "CumAdditions, CumRemovals, NetInvestChange, BefComPrdROI, BefMrgnAndFeePrdROI, "
                        "BefFeePrdROI, AftFeePrdROI, AftTaxPrdROI, MissingPrices, Perturbed, Status, DayStat, "
                        "TempRecord, IsFrozen",
            .AlwaysNonVis = "Sequence, BefComPrdROI, BefMrgnAndFeePrdROI, BefFeePrdROI, AftFeePrdROI, AftTaxPrdROI, "
                            "Status, DayStat, TempRecord, IsFrozen",
            .Amount = "Value, Cost, TaxableGain, NetInvestment, InvGain, PeriodGain, PeriodEstTaxes, MarginInterest, "
                      "CashAvail, MarginAvail, MarginUsed, MarginRemaining, GrossValue, MarginProfit, "
                      "NonMarginProfit, CumAdditions, CumRemovals, NetInvestChange",
            .Price = "XRate",
            .Percent = "GainP, InvGainP, PeriodGainP",
            .Ratio = "Leverage",
            .DefaultOne = "XRate",
            .Maskable = "MissingPrices",
        },
    .EmptyViewSet = true,
};

constexpr int kDateWidth = 75;
constexpr int kLeverageWidth = 60;

struct FieldIds {
    // Only the two columns that differ from the general rule in SetField need an id; a further
    // special column needs one here and a branch there.
    int Date = ViewFieldId(101, "Date");
    int Leverage = ViewFieldId(101, "Leverage");
};

const FieldIds& Ids() {
    // One shared instance, filled by name lookup on first use; later calls just return the
    // reference.
    static const FieldIds ids;
    return ids;
}

}  // namespace abv
}  // namespace

void TABVTabBase::LoadFieldSets() {
    TTabBase::LoadFieldSets();
    // Must follow the base call, so that this view's sets are laid over what the base has loaded.
    ApplyViewData(*this, ViewDataOf<abv::kDef>());
}

int TABVTabBase::GetFldOrderAndCaption() { return RunFirstDerivedView(*this, abv::kDef, ViewDataOf<abv::kDef>()); }

tTableFldInfo* TABVTabBase::SetField(std::string_view FieldName, std::string_view Caption, int FldNum, int Order) {
    tTableFldInfo* fi = TTabBase::SetField(FieldName, Caption, FldNum, Order);
    // A null from the base means there is no field to set up, and it is handed back to the caller
    // unchanged.
    if (!fi) return fi;
    ApplyWorkSetRule(*this, *fi);
    const abv::FieldIds& id = abv::Ids();
    // Totals of a batch are not summed again; the date column counts the valuations.
    fi->SummaryType = tQVSummaryTypes::sm_None;
    // The default width is stored in a 16-bit member, hence the cast. Date and Leverage replace it
    // below.
    fi->BestColWidth = static_cast<std::int16_t>(DefaultViewWidth(fi->DataType));
    if (FldNum == id.Date) {
        fi->SummaryType = tQVSummaryTypes::sm_ComputeCount;
        fi->BestColWidth = abv::kDateWidth;
    } else if (FldNum == id.Leverage) {
        // Leverage is a ratio, so an average is used where a sum would mean nothing: 1.0 and 1.5
        // give 1.25, not 2.5.
        fi->SummaryType = tQVSummaryTypes::sm_ComputeAvg;
        fi->BestColWidth = abv::kLeverageWidth;
    }
    return fi;
}

}  // namespace qv
