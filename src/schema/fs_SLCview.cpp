// The security statistics view (record type 20): prices, returns, bond and financial figures computed
// or downloaded per security, numbered into six categories for every caller.
#include "schema/fs_ViewSupport.h"
#include "schema/fs_Views.h"

namespace qv {

namespace {
namespace slc {

// Adjacent literals are joined by the language, so the comma and space before a closing quote are
// needed: without them "AnnualHigh, " and "AnnualLow" would become the single name
// AnnualHighAnnualLow. TaxEfficiency, ProgCtrlBits, TempRecord, IsFrozen and EffectiveMatDate
// appear in the sets of kDef but in no category here. The array must stand before kDef, which
// refers to it. Names differ from those of the financials history: InstitPercent here is
// InstitutionalPct there, so lists cannot be copied between the two views.
constexpr TViewCategory kCategories[] = {
    {"General",
     "Symbol, LatestPriceDate, LatestPrice, DivIntRate, ROCrate, LastDivDate, LastDivRate, YieldPercent, AnnualHigh, "
     "AnnualLow"},
    {"Performance",
     "A4WeekGainP, A13WeekGainP, A26WeekGainP, TwelveMonGainP, 13WkRelStrgP, 12MonRelStrgP, A4WeekROI, A13WeekROI, "
     "A26WeekROI, TwelveMonROI, TwoYearROI, SharpeRatio, Alpha, Beta, StdDeviation, Correlation"},
    {"Turnover", "10dayTurnover, 3MonAvgTurnover, TurnoverRatio"},
    {"Bond Stats",
     "YieldToCall1P, YieldToCall2P, YieldToMaturityP, YieldToRedemptP, AfterTaxYTR, DurationToMat, DurationToRed, "
     "BondConvexity, NetPresentValue, AfterTaxNPV"},
    {"Financials",
     "LastEarningsDate, EarningsPerShare, SalesPerShare, EBITDAperShr, BookValuePerShare, CashPerShare, "
     "FreeCFPerShr, CurrentRatio, DebtEquity, DebtvsMktCap, DebtvsRevenue, DebtvsEarnings, SharesOutstanding, "
     "InstitPercent, InsiderPercent, FCEarningsPerShr, FCSalesPerShr, PriceEarningsRatio, PriceSalesRatio, "
     "ThreeYrEarnGrowthP, ThreeYrSaleGrowthP, OneYrEarnGrowthP, OneYrSalesGrowthP, FCEarningsGrowthP, "
     "FCSalesGrowthP, PriceVsEpriseValue, Revenue, MarketCap"},
    {"Other",
     "DataSource, UserDef1, UserDef2, UserDef3, UserDef4, UserDef5, UserDef6, UserDef7, UserDef8, UserDef9, "
     "UserDef10"},
};

// Designated initialisers must follow the order in which the struct declares its members, so a new
// set goes in its declared place and not at the end; a set left out keeps its default. A field is
// repeated in every set that applies to it: YieldPercent is in BlankZero, Percent, Maskable,
// CustomDraw and NeedsEditControls, and renaming it means changing all five and its category.
// Other fields, such as LatestPrice, Beta and DebtEquity, have a category but are in none of the
// sets, so kDef says nothing more about them.
constexpr TViewDef kDef{
    .RecType = 20,
    .ViewTypeName = "cQVSLStdComputedDataView",
    .ViewTypeCaption = "Statistics",
    .FixedField = "SLC_LatestPriceDate",
    .Sort = "Symbol",
    .Sets =
        {
            .ReadOnly = "Symbol",
            .AlwaysNonVis = "TaxEfficiency, ProgCtrlBits, TempRecord, IsFrozen",
            .ViewNonVisible = "A4WeekGainP, A13WeekGainP, A26WeekGainP, TwelveMonGainP, 13WkRelStrgP, "
                              "12MonRelStrgP, A4WeekROI, 10dayTurnover, 3MonAvgTurnover, TurnoverRatio, "
                              "TaxEfficiency, YieldToCall1P, YieldToCall2P, AfterTaxYTR, BondConvexity, "
                              "NetPresentValue, AfterTaxNPV, EBITDAperShr, FreeCFPerShr, InsiderPercent, "
                              "FCEarningsPerShr, FCSalesPerShr, ThreeYrEarnGrowthP, ThreeYrSaleGrowthP, "
                              "OneYrEarnGrowthP, OneYrSalesGrowthP, FCEarningsGrowthP, FCSalesGrowthP, Revenue, "
                              "DataSource, UserDef1, UserDef2, UserDef3, UserDef4, UserDef5, UserDef6, UserDef7, "
                              "UserDef8, UserDef9, UserDef10, ProgCtrlBits, EffectiveMatDate",
            .BlankZero = "ROCrate, YieldPercent, A4WeekGainP, A13WeekGainP, A26WeekGainP, TwelveMonGainP, "
                         "13WkRelStrgP, 12MonRelStrgP, A4WeekROI, A13WeekROI, A26WeekROI, TwelveMonROI, TwoYearROI, "
                         "SharpeRatio, Alpha, TurnoverRatio, TaxEfficiency, YieldToCall1P, YieldToCall2P, "
                         "YieldToMaturityP, YieldToRedemptP, AfterTaxYTR, DurationToMat, DurationToRed, "
                         "SharesOutstanding, InstitPercent, PriceEarningsRatio, PriceSalesRatio, "
                         "ThreeYrEarnGrowthP, ThreeYrSaleGrowthP, OneYrEarnGrowthP, OneYrSalesGrowthP, "
                         "FCEarningsGrowthP, FCSalesGrowthP, MarketCap",
            .Amount = "NetPresentValue, EarningsPerShare, SalesPerShare, EBITDAperShr, BookValuePerShare, "
                      "CashPerShare, FreeCFPerShr, CurrentRatio, FCEarningsPerShr, FCSalesPerShr, "
                      "PriceEarningsRatio, PriceSalesRatio",
            .Quantity = "ROCrate, LastDivRate",
            .Price = "AfterTaxNPV",
            .Percent = "YieldPercent, A4WeekGainP, A13WeekGainP, A26WeekGainP, TwelveMonGainP, 13WkRelStrgP, "
                       "12MonRelStrgP, A4WeekROI, A13WeekROI, A26WeekROI, TwelveMonROI, TwoYearROI, SharpeRatio, "
                       "Alpha, TurnoverRatio, TaxEfficiency, YieldToCall1P, YieldToCall2P, YieldToMaturityP, "
                       "YieldToRedemptP, AfterTaxYTR, DurationToMat, DurationToRed, InstitPercent, "
                       "ThreeYrEarnGrowthP, ThreeYrSaleGrowthP, OneYrEarnGrowthP, OneYrSalesGrowthP, "
                       "FCEarningsGrowthP, FCSalesGrowthP",
            .Integer = "SharesOutstanding, InstitPercent",
            .UpperCase = "Symbol",
            .Clairvoy = "Symbol",
            .LargeNumAsString = "SharesOutstanding, Revenue, MarketCap",
            .Maskable = "Symbol, LatestPriceDate, LastDivDate, YieldPercent, A4WeekGainP, A13WeekGainP, "
                        "A26WeekGainP, TwelveMonGainP, 13WkRelStrgP, 12MonRelStrgP, A4WeekROI, A13WeekROI, "
                        "A26WeekROI, TwelveMonROI, TwoYearROI, SharpeRatio, Alpha, TurnoverRatio, TaxEfficiency, "
                        "YieldToCall1P, YieldToCall2P, YieldToMaturityP, YieldToRedemptP, AfterTaxYTR, "
                        "DurationToMat, DurationToRed, NetPresentValue, LastEarningsDate, EarningsPerShare, "
                        "SalesPerShare, EBITDAperShr, BookValuePerShare, CashPerShare, FreeCFPerShr, CurrentRatio, "
                        "InstitPercent, FCEarningsPerShr, FCSalesPerShr, PriceEarningsRatio, PriceSalesRatio, "
                        "ThreeYrEarnGrowthP, ThreeYrSaleGrowthP, OneYrEarnGrowthP, OneYrSalesGrowthP, "
                        "FCEarningsGrowthP, FCSalesGrowthP, DataSource, EffectiveMatDate",
            .CustomDraw = "Symbol, LatestPriceDate, DivIntRate, ROCrate, LastDivDate, LastDivRate, YieldPercent, "
                          "A4WeekGainP, A13WeekGainP, A26WeekGainP, TwelveMonGainP, 13WkRelStrgP, 12MonRelStrgP, "
                          "A4WeekROI, A13WeekROI, A26WeekROI, TwelveMonROI, TwoYearROI, SharpeRatio, Alpha, "
                          "TurnoverRatio, TaxEfficiency, YieldToCall1P, YieldToCall2P, YieldToMaturityP, "
                          "YieldToRedemptP, AfterTaxYTR, DurationToMat, DurationToRed, LastEarningsDate, "
                          "SharesOutstanding, InstitPercent, PriceEarningsRatio, PriceSalesRatio, "
                          "ThreeYrEarnGrowthP, ThreeYrSaleGrowthP, OneYrEarnGrowthP, OneYrSalesGrowthP, "
                          "FCEarningsGrowthP, FCSalesGrowthP, MarketCap",
            .NeedsEditControls = "LatestPriceDate, ROCrate, LastDivDate, YieldPercent, A4WeekGainP, A13WeekGainP, "
                                 "A26WeekGainP, TwelveMonGainP, 13WkRelStrgP, 12MonRelStrgP, A4WeekROI, "
                                 "A13WeekROI, A26WeekROI, TwelveMonROI, TwoYearROI, SharpeRatio, Alpha, "
                                 "TurnoverRatio, TaxEfficiency, YieldToCall1P, YieldToCall2P, YieldToMaturityP, "
                                 "YieldToRedemptP, AfterTaxYTR, DurationToMat, DurationToRed, LastEarningsDate, "
                                 "SharesOutstanding, InstitPercent, PriceEarningsRatio, PriceSalesRatio, "
                                 "ThreeYrEarnGrowthP, ThreeYrSaleGrowthP, OneYrEarnGrowthP, OneYrSalesGrowthP, "
                                 "FCEarningsGrowthP, FCSalesGrowthP, MarketCap",
        },
    .Categories = kCategories,
};

}  // namespace slc
}  // namespace

void TSLCTabBase::LoadFieldSets() {
    // The base class loads its sets first, so that ApplyViewData works on an object whose common
    // sets are already in place.
    TTabBase::LoadFieldSets();
    // kDef is a template argument here, which gives this view its own instantiation of ViewDataOf,
    // apart from those of the other views. For that it has to remain a compile-time constant; a
    // definition put together at run time could not be passed this way.
    ApplyViewData(*this, ViewDataOf<slc::kDef>());
}

// The definition and the data must come from the same kDef, since the shared routine receives them
// as separate arguments. Its result is returned unchanged.
int TSLCTabBase::GetFldOrderAndCaption() { return RunFirstDerivedView(*this, slc::kDef, ViewDataOf<slc::kDef>()); }

// Adds no pick list, range or editor to any field, which is why this view needs no table of field
// numbers: beyond the base class and the width, what sets its fields apart is written in kDef. A
// field that needs a rule of its own would be tested by FldNum between the null check and the
// width, as the distribution and financials history views do.
tTableFldInfo* TSLCTabBase::SetField(std::string_view FieldName, std::string_view Caption, int FldNum, int Order) {
    tTableFldInfo* fi = TTabBase::SetField(FieldName, Caption, FldNum, Order);
    // The caller has to expect null too, because a null from the base class is handed on.
    if (!fi) return fi;
    // Uses the data type of the entry just returned, so fields of the same type ask for the same
    // width here, whatever their category.
    ApplyViewWidth(*this, *fi, DefaultViewWidth(fi->DataType));
    return fi;
}

}  // namespace qv
