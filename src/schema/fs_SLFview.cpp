// The securities view (record type 19): identifiers, classification, payment, option, bond and
// download settings of each security, numbered into nine categories for every caller.
#include "schema/fs_SLFview.h"

#include <iterator>
#include <string>

#include "schema/fs_ViewSupport.h"
#include "schema/fs_Views.h"

namespace qv {

namespace {
namespace slf {

// BenchmarkIndex names a field with the prefix of another table as its source, while
// OverrideQuoteService has "none" there and relies on its source type. Fields with a pick rule are
// not in SelfPickLists and get no fixed list in SetField, so each pick list is set up in one
// place.
constexpr TViewPickRule kPickRules[] = {
    {"BenchmarkIndex", "SLT_BenchmarkIndex", tListSourceTypes::tlsFromOther},
    {"OverrideQuoteService", "none", tListSourceTypes::tlsFromSrvCustom},
};

// The nine categories hold 84 of the 88 fields named in kDef.Order. The four left out are
// ProgCtrlFlags, ProgCtrlBits, TempRecord and IsFrozen, and all four are in AlwaysNonVis. A new
// field that users should find under a heading therefore has to be added both here and to Order.
constexpr TViewCategory kCategories[] = {
    {"General Specs",
     "Symbol, Cusip, SecType, Group, SecClass, SecStyle, SecRegion, Currency, TaxLotMethod, Description, "
     "BenchmarkIndex, MinShrDcml, Special, ValueMethod, ISIN, SEDOL, PriceInclPoolfactor, PrivateFundStatus"},
    {"Payments",
     "ExDivDates, PaymentDates, PaymentRate, NextExDate, NextRecDate, NextPmtDate, AccrualMethod, TaxStatus, "
     "IncomeType, PendingDiv, DistribGeneration, HybridIncome"},
    {"Factors",
     "MarginFactor, MgmtFeeFactor, PriceFactor, VolumeDivisor, FedTaxFactor, LocalTaxFactor, TaxWithHFactor, "
     "CapGainTaxFactor"},
    {"Option/Contract Specs",
     "Optiontype, AssetSymbol, OptionExpireDate, OptionContractPrice, UseITMpricing, OptionStyle, OptionCap, "
     "LongSymbol, Parent_ISIN, Parent_SEDOL, Parent_Cusip"},
    {"Mutual Fund Specs", "MutFundFirmId, MutFundNumber"},
    {"Bond Specs",
     "IssueDate, MaturityDate, CallDate1, CallDate2, CallDate3, MaturityPrice, Call1Price, Call2Price, Call3Price, "
     "LinearAccretion, VarIntRateSymbol, BondYTMCalcType, NoPrice, BondPutDate, BondPutPrice, FirstPmtDate, "
     "AccrualTiming"},
    {"Ratings", "BondRating1, BondRating2, BondRating3, RatingDate1, RatingDate2, RatingDate3"},
    {"Quote Downloads", "MaxStalePriceDays, OverrideQuoteService, DownLoadType, DownloadFreq"},
    {"Other Specs", "SettleDays, PlotColor, ApprovalStatus, TrailingStopPct, RecrdUpdateDate, CommisSched"},
};

// Unlike the other views here, this one spells out its field order, and that order is not the
// order of the categories: Special comes ninth in Order but thirteenth in its category. Sets may
// overlap, as with PendingDiv, which is in AlwaysNonVis, ViewNonVisible, BlankZero and Price.
// ExDivDates and PaymentDates are listed in PayDates as well as in Maskable and CustomDraw. As the
// long lists are joined from several literals, each piece but the last must end in a comma and a
// space.
constexpr TViewDef kDef{
    .RecType = 19,
    .ViewTypeName = "cQVSLFixedDataView",
    .ViewTypeCaption = "Security ID",
    .FixedField = "SLF_Cusip",
    .Order = "Symbol, Cusip, SecType, Group, SecClass, SecStyle, SecRegion, Currency, Special, ApprovalStatus, "
             "Description, BenchmarkIndex, TaxLotMethod, MarginFactor, MgmtFeeFactor, ExDivDates, PaymentDates, "
             "PaymentRate, PriceFactor, VolumeDivisor, FedTaxFactor, LocalTaxFactor, TaxWithHFactor, Optiontype, "
             "AssetSymbol, OptionExpireDate, OptionContractPrice, MutFundFirmId, MutFundNumber, BondRating1, "
             "BondRating2, BondRating3, IssueDate, MaturityDate, CallDate1, CallDate2, CallDate3, NextExDate, "
             "NextRecDate, NextPmtDate, MaxStalePriceDays, MaturityPrice, Call1Price, Call2Price, Call3Price, "
             "AccrualMethod, LinearAccretion, VarIntRateSymbol, OverrideQuoteService, SettleDays, MinShrDcml, "
             "PlotColor, TaxStatus, IncomeType, DownLoadType, DownloadFreq, BondYTMCalcType, ProgCtrlFlags, "
             "UseITMpricing, TrailingStopPct, TempRecord, IsFrozen, RecrdUpdateDate, PendingDiv, BondPutDate, "
             "BondPutPrice, RatingDate1, RatingDate2, RatingDate3, CommisSched, ProgCtrlBits, ValueMethod, "
             "DistribGeneration, HybridIncome, OptionStyle, OptionCap, LongSymbol, ISIN, SEDOL, Parent_ISIN, "
             "Parent_SEDOL, Parent_Cusip, FirstPmtDate, AccrualTiming, NoPrice, PriceInclPoolfactor, "
             "CapGainTaxFactor, PrivateFundStatus",
    .Sort = "Symbol",
    .Sets =
        {
            .AlwaysNonVis = "VolumeDivisor, NextExDate, NextRecDate, NextPmtDate, TaxStatus, ProgCtrlFlags, "
                            "TrailingStopPct, TempRecord, IsFrozen, PendingDiv, ProgCtrlBits",
            .ViewNonVisible = "MutFundFirmId, MutFundNumber, BondRating1, BondRating2, BondRating3, IssueDate, "
                              "MaturityDate, CallDate1, CallDate2, CallDate3, NextExDate, NextRecDate, NextPmtDate, "
                              "MaturityPrice, Call1Price, Call2Price, Call3Price, AccrualMethod, LinearAccretion, "
                              "VarIntRateSymbol, OverrideQuoteService, SettleDays, PlotColor, NoPrice, "
                              "RecrdUpdateDate, PendingDiv, BondPutDate, BondPutPrice, RatingDate1, RatingDate2, "
                              "RatingDate3, CommisSched, HybridIncome",
            .BlankZero = "OptionContractPrice, MaturityPrice, Call1Price, Call2Price, Call3Price, PendingDiv, "
                         "BondPutPrice",
            .Price = "OptionContractPrice, MaturityPrice, Call1Price, Call2Price, Call3Price, PendingDiv, "
                     "BondPutPrice, OptionCap",
            .Ratio = "MarginFactor, MgmtFeeFactor, PaymentRate, PriceFactor, FedTaxFactor, LocalTaxFactor, "
                     "TaxWithHFactor",
            .Integer = "VolumeDivisor, MaxStalePriceDays, SettleDays, MinShrDcml",
            .UpperCase = "Symbol, BenchmarkIndex, AssetSymbol",
            .Clairvoy = "Symbol, SecType, Group, SecClass, SecStyle, Currency, BenchmarkIndex, AssetSymbol",
            .DefaultOne = "MarginFactor, MgmtFeeFactor, PriceFactor, VolumeDivisor, FedTaxFactor, LocalTaxFactor",
            .Maskable = "Symbol, Cusip, SecType, Group, SecClass, SecStyle, SecRegion, Currency, TaxLotMethod, "
                        "MarginFactor, MgmtFeeFactor, ExDivDates, PaymentDates, PaymentRate, PriceFactor, "
                        "FedTaxFactor, LocalTaxFactor, TaxWithHFactor, Description, BenchmarkIndex, Optiontype, "
                        "AssetSymbol, OptionExpireDate, MutFundFirmId, MutFundNumber, BondRating1, BondRating2, "
                        "BondRating3, IssueDate, MaturityDate, CallDate1, CallDate2, CallDate3, NextExDate, "
                        "NextRecDate, NextPmtDate, VarIntRateSymbol, OverrideQuoteService, DownLoadType, "
                        "UseITMpricing, ApprovalStatus, RecrdUpdateDate, BondPutDate, RatingDate1, RatingDate2, "
                        "RatingDate3, CommisSched, ValueMethod, DistribGeneration, LongSymbol, ISIN, SEDOL, "
                        "Parent_ISIN, Parent_SEDOL, Parent_Cusip, FirstPmtDate",
            .CustomDraw = "Symbol, SecType, Group, SecClass, SecStyle, SecRegion, Currency, TaxLotMethod, "
                          "MarginFactor, ExDivDates, PaymentDates, PaymentRate, PriceFactor, Description, "
                          "Optiontype, AssetSymbol, OptionExpireDate, OptionContractPrice, IssueDate, MaturityDate, "
                          "CallDate1, CallDate2, CallDate3, MaturityPrice, Call1Price, Call2Price, Call3Price, "
                          "AccrualMethod, MinShrDcml",
            .NeedsEditControls = "Symbol, Currency, IssueDate, MaturityDate, MinShrDcml",
            .PayDates = "ExDivDates, PaymentDates",
        },
    .SelfPickLists = "MutFundFirmId, SecType, Group, SecClass, SecStyle, SecRegion, Currency",
    .PickRules = kPickRules,
    .Categories = kCategories,
};

// Every field of this view starts with these; text columns are therefore 40 long.
constexpr int kStartWidth = 60;
// These two are written into each field's entry by SetField, whereas the width of 60 is only
// handed to ApplyViewWidth.
constexpr int kStartMaxWidth = 40;
constexpr int kStartMaxLength = 40;

// Holds the numbers of just those fields that SetField or GetColHdrHint treats specially. The
// names must be spelled as in kDef, including the small t of Optiontype and the capital L of
// DownLoadType, and the 19 must equal kDef.RecType.
struct FieldIds {
    int Symbol = ViewFieldId(19, "Symbol");
    int Currency = ViewFieldId(19, "Currency");
    int Description = ViewFieldId(19, "Description");
    int BenchmarkIndex = ViewFieldId(19, "BenchmarkIndex");
    int MaxStalePriceDays = ViewFieldId(19, "MaxStalePriceDays");
    int MinShrDcml = ViewFieldId(19, "MinShrDcml");
    int AccrualTiming = ViewFieldId(19, "AccrualTiming");
    int TaxLotMethod = ViewFieldId(19, "TaxLotMethod");
    int Optiontype = ViewFieldId(19, "Optiontype");
    int AccrualMethod = ViewFieldId(19, "AccrualMethod");
    int PlotColor = ViewFieldId(19, "PlotColor");
    int TaxStatus = ViewFieldId(19, "TaxStatus");
    int IncomeType = ViewFieldId(19, "IncomeType");
    int DownLoadType = ViewFieldId(19, "DownLoadType");
    int DownloadFreq = ViewFieldId(19, "DownloadFreq");
    int Special = ViewFieldId(19, "Special");
    int BondYTMCalcType = ViewFieldId(19, "BondYTMCalcType");
    int ValueMethod = ViewFieldId(19, "ValueMethod");
    int DistribGeneration = ViewFieldId(19, "DistribGeneration");
    int HybridIncome = ViewFieldId(19, "HybridIncome");
    int OptionStyle = ViewFieldId(19, "OptionStyle");
    int PrivateFundStatus = ViewFieldId(19, "PrivateFundStatus");
};

const FieldIds& Ids() {
    // Built on first use and kept, so the 22 lookups by name are not repeated for each field or
    // each column hint.
    static const FieldIds ids;
    return ids;
}

// The order matters, because AccrualMethodItems hands out the first entries only: a count of 14
// ends at "Dont Change" and leaves out the two "Use ... Rec" entries. Places 7 to 10 repeat the
// day counts of places 1 to 4 with pending dividends added. "Reserved" keeps place 5 occupied;
// removing it would move every later entry up by one.
constexpr std::string_view kAccrualMethods[] = {
    "None",         "Act/Act",      "Act/365",      "Act/360",      "30/360",       "Reserved",
    "Pending Div.", "Act/Act+Pndg", "Act/365+Pndg", "Act/360+Pndg", "30/360+Pndg",  "CashEquiv365",
    "CashEquiv360", "Dont Change",  "Use Price Rec", "Use Distrib Rec",
};

const StringList& AccrualMethods() {
    // Takes the size from the array, so an entry added there reaches this list without a change
    // here.
    static const StringList items = AccrualMethodItems(static_cast<int>(std::size(kAccrualMethods)));
    return items;
}

}  // namespace slf
}  // namespace

// Returns a fresh list that the caller owns. The count is capped at the array's size, so 20 gives
// the same 16 entries as 16, and zero or a negative count gives an empty list.
StringList AccrualMethodItems(int count) {
    StringList items;
    for (int i = 0; i < count && i < static_cast<int>(std::size(slf::kAccrualMethods)); ++i)
        items.Add(std::string(slf::kAccrualMethods[i]));
    return items;
}

// Place 0 is "Next Available", so the shade at index n of ColorShades stands at place n + 1, and
// the 42 shades make a list of 43 entries.
const StringList& PlotColorList() {
    static const StringList items = [] {
        StringList l;
        l.Add("Next Available");
        for (const TColorShade& shade : ColorShades) {
            std::string_view name = shade.Name;
            // The test keeps a name without the prefix whole. A shade called "clNavy" would be
            // listed as "Navy", while one called "Navy" would stay as it is and not lose its first
            // two letters.
            if (name.starts_with("cl")) name.remove_prefix(2);
            l.Add(std::string(name));
        }
        return l;
    }();
    return items;
}

void TSLFTabBase::LoadFieldSets() {
    TTabBase::LoadFieldSets();
    // Runs after the base class has loaded its own sets, and takes the view's sets, pick rules and
    // categories from kDef.
    ApplyViewData(*this, ViewDataOf<slf::kDef>());
}

int TSLFTabBase::GetFldOrderAndCaption() { return RunFirstDerivedView(*this, slf::kDef, ViewDataOf<slf::kDef>()); }

// Works in three steps on the entry from the base class: the starting limits, then at most one
// rule chosen by FldNum, then the width. Because the rules form a single else-if chain, a field
// that needs two settings must have both in its own branch, as DistribGeneration does.
tTableFldInfo* TSLFTabBase::SetField(std::string_view FieldName, std::string_view Caption, int FldNum, int Order) {
    tTableFldInfo* fi = TTabBase::SetField(FieldName, Caption, FldNum, Order);
    if (!fi) return fi;
    const slf::FieldIds& id = slf::Ids();
    // Both limits replace whatever the base class put there. They must be set before the chain, or
    // the shorter MaxLength of DistribGeneration would be overwritten with 40.
    fi->MaxColWidth = slf::kStartMaxWidth;
    fi->MaxLength = slf::kStartMaxLength;

    // Entries in the fixed lists below should keep their order, since inserting one shifts all
    // that follow. In the list for Special, " reserved1 " and " reserved2 " hold places 6 and 7,
    // so that "Accruing Expense" stays at place 8. BenchmarkIndex differs from the fixed lists:
    // its choices come from kPickRules, and AllowAddToList lets the user enter a value that is not
    // yet among them.
    if (FldNum == id.Symbol || FldNum == id.Currency || FldNum == id.Description)
        fi->InPlaceEditor = tInPlaceEditorTypes::tqvButtonEdit;
    else if (FldNum == id.BenchmarkIndex)
        fi->AllowAddToList = true;
    else if (FldNum == id.MaxStalePriceDays)
        SetRange(*fi, 0, 999);
    else if (FldNum == id.MinShrDcml)
        SetRange(*fi, 0, 9);
    else if (FldNum == id.AccrualTiming)
        SetRange(*fi, -3, 3);
    else if (FldNum == id.TaxLotMethod)
        SetLotMethodList(*fi);
    else if (FldNum == id.Optiontype)
        SetFixedList(*fi, {"None", "Put", "Call", "QESO", "CFD", "Future", "NESO"});
    else if (FldNum == id.AccrualMethod)
        SetFixedListItems(*fi, slf::AccrualMethods());
    else if (FldNum == id.PlotColor)
        SetFixedListItems(*fi, PlotColorList());
    else if (FldNum == id.TaxStatus)
        SetFixedList(*fi, {"All Levels", "Fed Only", "S&Loc Only", "No Tax"});
    else if (FldNum == id.IncomeType)
        SetFixedList(*fi, {"TAC default", "Ord. Income", "Interest", "Non-Qual. Div.", "Qual. Div", "Non-Taxed",
                           "Rental", "Amortizing Debt"});
    else if (FldNum == id.DownLoadType)
        SetFixedList(*fi, {"Use Symbol", "Use Cusip", "No Download", "Use LongSymbol", "Use ISIN", "Use SEDOL"});
    else if (FldNum == id.DownloadFreq)
        SetFixedList(*fi, {"Every Day", "Week-Ending", "Month-Ending", "Qtr-Ending"});
    else if (FldNum == id.Special)
        SetFixedList(*fi, {"   ", "Money Mkt Fund", "Mkt. Index", "Synthetic Index", "Model Portfolio",
                           "Var. Debt Security", " reserved1 ", " reserved2 ", "Accruing Expense",
                           "Amortizing Expense", "Interest Rate", "Cash Div Money Mkt Fund"});
    else if (FldNum == id.BondYTMCalcType)
        SetFixedList(*fi, {"Semi-annual", "Annual"});
    else if (FldNum == id.ValueMethod)
        SetFixedList(*fi, {"Close Quote", "Zero Price", "Unit Price", "Cost Price", "Prev Pos", "ZCB Accrued Price"});
    else if (FldNum == id.DistribGeneration) {
        // The only field whose limit departs from 40. Its longest entry, "Lower of TTM/Last
        // (default)", has 27 characters and fits within 30; a longer entry would need a higher
        // limit.
        fi->MaxLength = 30;
        SetFixedList(*fi, {"Exclude", "Recent Distrib Hist.", "Use SecId Rate", "DistrPrice>Index ROI",
                           "TTMonth Distr Hist.", "Lower of TTM/Last (default)", "Portf. History only"});
    } else if (FldNum == id.HybridIncome)
        SetFixedList(*fi, {"N/A", "INT+ROC", "DIV+ROC", "DST+ROC"});
    else if (FldNum == id.OptionStyle)
        SetFixedList(*fi, {"N/A", "American", "European", ""});
    else if (FldNum == id.PrivateFundStatus)
        SetFixedList(*fi, {"N/A", "Family", "Hedge"});

    // Every field asks for 60 here, whatever its data type, whereas the other views derive the
    // width from the type.
    ApplyViewWidth(*this, *fi, slf::kStartWidth);
    return fi;
}

// Gives three fields a hint of their own and leaves the rest to the base class. The field is
// recognised by FldId alone; FldName is only passed on. Lines within a hint are separated by a
// carriage return.
std::string TSLFTabBase::GetColHdrHint(int FldId, std::string_view FldName) const {
    const slf::FieldIds& id = slf::Ids();
    if (FldId == id.Symbol)
        return "Security symbol, the key of the security\r"
               "Editing it here renames only this row: to change a symbol throughout\r"
               "the database use the symbol change function of the security list";
    // Describes the choices that SetField offers for this field, so the wording has to follow when
    // an entry of that list is added, dropped or made the default.
    if (FldId == id.DistribGeneration)
        return "How expected distributions are generated for this security:\r"
               "from recent or trailing-twelve-month distribution history, from the rate on this record,\r"
               "from the price index return, or from the portfolio history only;\r"
               "\"Exclude\" generates none, the lower of TTM and last is the default";
    // The limits in this text repeat the SetRange call for AccrualTiming in SetField, and the two
    // must be changed together.
    if (FldId == id.AccrualTiming)
        return "Accrual timing offset in days, -3 to 3\r"
               "Moves the day income starts and stops accruing relative to the payment schedule";
    return TTabBase::GetColHdrHint(FldId, FldName);
}

}  // namespace qv
