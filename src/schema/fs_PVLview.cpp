// The valuations view (record type 13).
#include "schema/fs_ViewSupport.h"
#include "schema/fs_Views.h"

namespace qv {

namespace {

// ReadOnly leaves out Date and BrkrCashBal, among others. Order isn't given and keeps its default,
// so the column order isn't spelled out in this definition.
constexpr TViewDef kDef{
    .RecType = 13,
    .ViewTypeName = "cQVPFValuationsStdView",
    .ViewTypeCaption = "Valuations",
    .FixedField = "PVL_Value",
    .Sort = "ClientAccountNumber, Date",
    .Sets =
        {
            .ReadOnly = "Sequence, ClientAccountNumber, Value, Cost, TaxableGain, GainP, NetInvestment, InvGain, "
                        "InvGainP, PeriodGain, PeriodGainP, PeriodEstTaxes, MarginInterest, CashAvail, MarginAvail, "
                        "MarginUsed, MarginRemaining, GrossValue, Leverage, XRate, GlobalValue, NAVShares, "
                        "MarginProfit, NonMarginProfit, NAV, CumAdditions, CumRemovals, IntraDayGain, "
                        "BefMrgnAndFeePrdROI, BefFeePrdROI, AftFeePrdROI, AftTaxPrdROI, TempRecord, IsFrozen",
            .AlwaysNonVis = "Sequence, BefMrgnAndFeePrdROI, BefFeePrdROI, AftFeePrdROI, AftTaxPrdROI, TempRecord, "
                            "CalcRelVerDate, ProgCtrlBits",
            .ViewNonVisible = "MarginProfit, NonMarginProfit, CumAdditions, CumRemovals, BrkrCashBal, "
                              "AccruedDividends, ValueWoAccrual, EstIncentiveFee",
            .Amount = "Value, Cost, TaxableGain, NetInvestment, InvGain, PeriodGain, PeriodEstTaxes, MarginInterest, "
                      "CashAvail, MarginAvail, MarginUsed, MarginRemaining, GrossValue, MarginProfit, "
                      "NonMarginProfit, CumAdditions, CumRemovals, IntraDayGain, BrkrCashBal, EstIncentiveFee",
            .Quantity = "NAVShares, NAV",
            .Price = "XRate, NAV",
            .Percent = "GainP, InvGainP, PeriodGainP, BefMrgnAndFeePrdROI, BefFeePrdROI, AftFeePrdROI, AftTaxPrdROI",
            .Ratio = "Leverage",
            .UpperCase = "ClientAccountNumber",
            .DefaultOne = "XRate",
            .Maskable = "ClientAccountNumber, MissingPrices",
            .CustomDraw = "ClientAccountNumber, Date, Value, TaxableGain, NetInvestment, InvGain, PeriodGain, "
                          "PeriodEstTaxes, MarginInterest, MarginAvail, MarginRemaining, MarginProfit, "
                          "NonMarginProfit, MissingPrices, ValuationOnly, CalcDate",
        },
};

// The summary rules cover the valuation figures up to this id; later columns keep the base's summary.
constexpr int kLastSummarizedId = 33;

// Finds the ids by name under record type 13, the same number as kDef.RecType. SetField mixes them
// with the literal limits 4 and kLastSummarizedId, which don't follow if fields are renumbered.
struct TRuleIds {
    static int Id(std::string_view name) { return ViewFieldId(13, name); }
    int ClientAccountNumber = Id("ClientAccountNumber");
    int Date = Id("Date");
    int IntraDayGain = Id("IntraDayGain");
    // Charges that belong to one period can be added up: margin interest of 5 and then 7 makes 12.
    // Account totals such as Value are left out, since each valuation states the whole again.
    ByteSet Sum{Id("TaxableGain"), Id("PeriodEstTaxes"), Id("MarginInterest"), Id("MarginProfit"),
                Id("NonMarginProfit")};
};

// One shared object, filled on the first call.
const TRuleIds& Ids() {
    static const TRuleIds ids;
    return ids;
}

}  // namespace

// Base sets first, then this view's data on top of them.
void TPVLTabBase::LoadFieldSets() {
    TTabBase::LoadFieldSets();
    ApplyViewData(*this, ViewDataOf<kDef>());
}

int TPVLTabBase::GetFldOrderAndCaption() { return RunFirstDerivedView(*this, kDef, ViewDataOf<kDef>()); }

// Adjusts the info the base returns: decimal alignment for one field, a summary for ids up to
// kLastSummarizedId, and a width for all.
tTableFldInfo* TPVLTabBase::SetField(std::string_view FieldName, std::string_view Caption, int FldNum, int Order) {
    tTableFldInfo* fi = TTabBase::SetField(FieldName, Caption, FldNum, Order);
    if (!fi) return fi;
    const TRuleIds& ids = Ids();
    // Stands apart from the summary rules, so IntraDayGain still goes through them afterwards.
    if (FldNum == ids.IntraDayGain) fi->DecimalAlignGrp = tDecAlignGroupTypes::dtgZeroDcml;
    // The limit itself is included: id 33 is still covered, id 34 keeps the base's summary. From
    // id 4 up, whatever isn't in Sum is averaged; values of 1000 and 1020 on two dates give 1010,
    // where a sum of 2020 would count the account twice. Id 1 matches no branch and also keeps the
    // base's summary.
    if (FldNum <= kLastSummarizedId) {
        if (FldNum == ids.ClientAccountNumber)
            fi->SummaryType = tQVSummaryTypes::sm_ComputeCount;
        else if (FldNum == ids.Date)
            fi->SummaryType = tQVSummaryTypes::sm_None;
        else if (ids.Sum.Has(FldNum))
            fi->SummaryType = tQVSummaryTypes::sm_ComputeSum;
        else if (FldNum >= 4)
            fi->SummaryType = tQVSummaryTypes::sm_ComputeAvg;
    }
    ApplyViewWidth(*this, *fi, DefaultViewWidth(fi->DataType));
    return fi;
}

// The case numbers are field ids and must be changed by hand if the fields are renumbered.
std::string TPVLTabBase::GetColHdrHint(int FldId, std::string_view FldName) const {
    switch (FldId) {
        case 2: return "Portfolio account valued";
        case 3: return "Date of the valuation";
        case 4: return "Market value of the account\rincluding cash and accruals";
        case 5: return "Tax cost basis of the holdings";
        // With a value of 1200 and a cost of 1000, the taxable gain is 200, or 20 percent. The
        // same value against a net investment of 960 gives an investment gain of 240, or 25
        // percent.
        case 6: return "Value less Tax Cost Basis";
        case 7: return "Taxable gain as a percentage of cost";
        case 8: return "Net amount invested\rdeposits less withdrawals since inception";
        case 9: return "Value less Net Investment";
        case 10: return "Investment gain as a percentage\rof the net investment";
        // If the account was worth 1000, took in a deposit of 100 and is now worth 1150, the
        // period gain is 50, or 5 percent of the 1000 at the start.
        case 11: return "Gain of the period since the prior valuation\rafter deposits and withdrawals";
        case 12: return "Period gain as a percentage\rof the value at the start of the period";
        case 13: return "Estimated taxes on the gains of the period";
        case 14: return "Margin interest charged in the period";
        case 15: return "Cash available for trading";
        case 21: return "Exchange rate of the account's base currency";
        case 27: return "Cash and securities added to the account in total";
        case 28: return "Cash and securities removed from the account in total";
        case 29: return "Gain of the day from price changes\rsince the prior close";
        case 41: return "When this valuation was calculated";
        // Ids 16 to 20, 22 to 26 and 30 to 40, among others, have no text here and use the base's.
        default: return TTabBase::GetColHdrHint(FldId, FldName);
    }
}

}  // namespace qv
