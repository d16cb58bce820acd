// The accounts view (record type 3).
#include "schema/fs_ViewSupport.h"
#include "schema/fs_Views.h"

namespace qv {

namespace {

// Used for the definition and for each id lookup in FieldIds, so that both refer to the same
// record type.
constexpr std::uint8_t kRecType = 3;

// Sources for the two class columns, whose values come from other tables: FeeClass is picked from
// the fee rates' own class column. The source is named with its table prefix, the target without
// one. SetField below also lets the user add to the lists of these same two columns, so a change
// of columns here usually needs one there.
constexpr TViewPickRule kPickRules[] = {
    {"FeeClass", "AFR_FeeClass", tListSourceTypes::tlsFromSrvDB},
    {"IntClass", "AIR_IntClass", tListSourceTypes::tlsFromSrvDB},
};

// Named groups of the view's columns, each column in one group at most. The groups do not cover
// the whole view: GrossValue and CustodianId, for example, are in none. They also name columns
// that kDef always hides, such as UseAcctPfSettings and SendRptToFax. Spelling has to agree with
// the lists in kDef, so TaxWitholding must stay as it is unless it is changed everywhere at once.
constexpr TViewCategory kCategories[] = {
    {"Identity", "ClientAccountNumber, TaxIdentifier, ShortAccountName, AccountTitle"},
    {"Groupings", "AccountGroup, InvestmentStyle, AccountType, AccountCode, IsTaxDeferred, Custodian, IntClass, "
                  "UserDefined1, UserDefined2, UserDefined3, UserDefined4, UserDefined5"},
    {"Values", "ValueDate, Value, NetContributions, AvailCash, MinimumCash, RemainingMargin, IntraDayActive, "
               "IntraDayDate, IntraDayValue, IntraDayGain, EstIncPerYr"},
    {"Acct. Mgmt.", "AccountInActive, UseAcctPfSettings, DateOpened, DateClosed, MaxMarginPct, MaxShortsPct, "
                    "MgmtFeeDiscountPct, TaxWithholdPct, IRATaxWHPct, TransferCode, Discretionary, SalesProceeds, "
                    "DivProceeds, SecurityDelivery, TaxWitholding"},
    {"Billing", "FeeClass, BillingSymbol, FeeExcludedValue, FeesDue, UseFeeGrpOverride, AccountFeeGrp, "
                "FeeAssetMethod"},
    {"Reporting", "RptMergeBy, NoReports, ReportConsolidation, OverrideAddressType, UseAddressType, OverrideFaxType, "
                  "SendRptToHomeFax, SendRptToWorkFax, SendRptToOtherFax, OverrideEMailType, SendRptToEmailA, "
                  "SendRptToEmailB, SendRptToPrinter, SendRptToEMail, SendRptToFax"},
};

// The whole static description of the view; the code after it adds only what depends on a single
// column. Plain names are the account's own columns, while those starting with CDT_ belong to the
// client and keep their prefix in every list. A column can be in both the always-hidden and the
// view-hidden set, as ReportConsolidation and CGIndex are, so taking it out of one leaves it in
// the other. Only the account number and TaxIdentifier are required. The rules and categories it
// refers to must be declared above it and be constexpr too, since this object is a constant
// expression.
constexpr TViewDef kDef{
    .RecType = kRecType,
    .ViewTypeName = "cQVAcAccountStdView",
    .ViewTypeCaption = "Accounts",
    .FixedField = "ADT_ShortAccountName",
    .Order = "ClientAccountNumber, TaxIdentifier, ShortAccountName, DateOpened, DateClosed, AccountTitle, "
             "AccountGroup, InvestmentStyle, AccountType, AccountCode, IsTaxDeferred, ValueDate, Value, GrossValue, "
             "IntraDayActive, IntraDayDate, IntraDayValue, IntraDayGain, EstIncPerYr, NetContributions, AvailCash, "
             "MinimumCash, RemainingMargin, MaxMarginPct, MaxShortsPct, MgmtFeeDiscountPct, TaxWithholdPct, "
             "IRATaxWHPct, TransferCode, Discretionary, SalesProceeds, DivProceeds, SecurityDelivery, "
             "TaxWitholding, Custodian, CustodianId, IntClass, FeeClass, BillingSymbol, FeeExcludedValue, FeesDue, "
             "RptMergeBy, ROIStartDate, ROIEndDate, ShortAccountNotes, CashEquivSymbols, MiscUserFields1, "
             "MiscUserFields2, MiscUserFields3, AccountInActive, NoBatch, UseAcctPfSettings, TaxIDMStr, FamilyMStr, "
             "FeeMstr, NoReports, ReportConsolidation, BaseCurrency, FiscalYE, TaxAdjust, LossCarryover, CGIndex, "
             "PrimaryMarketIndex, SecondaryIndex1, SecondaryIndex2, SecondaryIndex3, SecondaryIndex4, "
             "SecondaryIndex5, SecondaryIndex6, SecondaryIndex7, SecondaryIndex8, NoTaxComputations, "
             "NoValueAccruals, DoAccrueDiv, ForeignCashAcctg, AcctIDActive, CashMarginActive, ShortAcctg, "
             "WashLossAdj, StrategyActive, TaxQualified, DefaultTaxLot, UseAcctIndices, UseAcctSchedRpts, "
             "OverrideAddressType, UseAddressType, OverrideFaxType, SendRptToHomeFax, SendRptToWorkFax, "
             "SendRptToOtherFax, OverrideEMailType, SendRptToEmailA, SendRptToEmailB, SendRptToPrinter, "
             "SendRptToEMail, SendRptToFax, OverridePrices, ProgCtrlFlags, AllocMergeBy, BillingAcctNum, "
             "FundAccounting, TrustAccounting, FundAcctgNAVdecimal, FundAcctgQtydecimal, FundAcctgParticipants, "
             "TempRecord, IsFrozen, UserDefined1, UserDefined2, UserDefined3, UserDefined4, UserDefined5, "
             "CDT_Family, CDT_LastName, CDT_FirstNameMI, CDT_DateOfBirth, CDT_ClientGroup, OptionCashAcctg, "
             "PerturbedDate, BaseCurTaxWH, UseFeeGrpOverride, AccountFeeGrp, FeeAssetMethod",
    .Sort = "ClientAccountNumber",
    .Sets =
        {
            .Required = "ClientAccountNumber, TaxIdentifier",
            .ReadOnly = "ValueDate, Value, NetContributions, AvailCash, RemainingMargin, IntraDayDate, "
                        "IntraDayValue, IntraDayGain, EstIncPerYr",
            .AlwaysNonVis = "UseAcctPfSettings, ReportConsolidation, CGIndex, FundAcctgQtydecimal, OverrideFaxType, "
                            "SendRptToHomeFax, SendRptToWorkFax, SendRptToOtherFax, SendRptToFax, ProgCtrlFlags, "
                            "TempRecord, IsFrozen, CustodianId",
            .ViewNonVisible = "RemainingMargin, ShortAccountNotes, CashEquivSymbols, MiscUserFields1, "
                              "MiscUserFields2, MiscUserFields3, MaxMarginPct, MaxShortsPct, MgmtFeeDiscountPct, "
                              "TransferCode, Discretionary, SalesProceeds, DivProceeds, SecurityDelivery, "
                              "TaxWitholding, Custodian, IntClass, BillingSymbol, FeeExcludedValue, FeesDue, "
                              "TaxIDMStr, FamilyMStr, FeeMstr, ReportConsolidation, BaseCurrency, FiscalYE, "
                              "TaxAdjust, LossCarryover, CGIndex, PrimaryMarketIndex, SecondaryIndex1, "
                              "SecondaryIndex2, SecondaryIndex3, SecondaryIndex4, SecondaryIndex5, SecondaryIndex6, "
                              "SecondaryIndex7, SecondaryIndex8, NoTaxComputations, NoValueAccruals, DoAccrueDiv, "
                              "ForeignCashAcctg, AcctIDActive, CashMarginActive, TrustAccounting, FundAccounting, "
                              "ShortAcctg, WashLossAdj, StrategyActive, TaxQualified, DefaultTaxLot, "
                              "FundAcctgNAVdecimal, FundAcctgQtydecimal, FundAcctgParticipants, "
                              "OverrideAddressType, UseAddressType, OverrideFaxType, SendRptToHomeFax, "
                              "SendRptToWorkFax, SendRptToOtherFax, OverrideEMailType, SendRptToEmailA, "
                              "SendRptToEmailB, SendRptToPrinter, SendRptToEMail, SendRptToFax, BillingAcctNum, "
                              "UserDefined1, UserDefined2, UserDefined3, UserDefined4, UserDefined5, "
                              "OptionCashAcctg, BaseCurTaxWH, GrossValue, UseFeeGrpOverride, AccountFeeGrp, "
                              "FeeAssetMethod",
            .Amount = "Value, NetContributions, AvailCash, MinimumCash, FeesDue, GrossValue, IntraDayValue, "
                      "IntraDayGain, EstIncPerYr",
            .Percent = "MaxMarginPct, MaxShortsPct, MgmtFeeDiscountPct, TaxWithholdPct, IRATaxWHPct",
            .UpperCase = "ClientAccountNumber, PrimaryMarketIndex, SecondaryIndex1, SecondaryIndex2, "
                         "SecondaryIndex3, SecondaryIndex4, SecondaryIndex5, SecondaryIndex6, SecondaryIndex7, "
                         "SecondaryIndex8",
            .Clairvoy = "ClientAccountNumber, TaxIdentifier, AccountGroup, AccountTitle, InvestmentStyle, "
                        "AccountType, Custodian, TaxIDMStr, FamilyMStr, FeeMstr, PrimaryMarketIndex, "
                        "SecondaryIndex1, SecondaryIndex2, SecondaryIndex3, SecondaryIndex4, SecondaryIndex5, "
                        "SecondaryIndex6, SecondaryIndex7, SecondaryIndex8, UserDefined1, UserDefined2, "
                        "UserDefined3, UserDefined4, UserDefined5",
            .Maskable = "ClientAccountNumber, TaxIdentifier, AccountGroup, AccountInActive, DateOpened, DateClosed, "
                        "ValueDate, Value, AvailCash, InvestmentStyle, ShortAccountNotes, AccountType, AccountCode, "
                        "IsTaxDeferred, Custodian, IntClass, FeeClass, RptMergeBy, NoBatch, NoReports, "
                        "BaseCurrency, FiscalYE, ROIStartDate, CDT_DateOfBirth, ROIEndDate, PerturbedDate, "
                        "IntraDayActive, UseFeeGrpOverride, AccountFeeGrp, FeeAssetMethod, IntraDayDate, "
                        "IntraDayValue, IntraDayGain",
            .CustomDraw = "ClientAccountNumber, TaxIdentifier, AccountGroup, ShortAccountName, AccountTitle, "
                          "ValueDate, ShortAccountNotes, MiscUserFields1, FeeClass, RptMergeBy, ROIStartDate, "
                          "CDT_Family, CDT_LastName, CDT_FirstNameMI, CDT_DateOfBirth, CDT_ClientGroup, ROIEndDate, "
                          "IntraDayActive, AccountFeeGrp, FeeAssetMethod, IntraDayDate, IntraDayValue, "
                          "IntraDayGain, EstIncPerYr",
            .NeedsEditControls = "ClientAccountNumber",
        },
    .SelfPickLists = "AccountGroup, InvestmentStyle, MiscUserFields1, MiscUserFields2, MiscUserFields3, "
                     "AccountType, AccountCode, Custodian, BaseCurrency",
    .PickRules = kPickRules,
    .Categories = kCategories,
};

// Catalogue ids of the columns that SetField or SetAccountFixedList treats specially, found by
// name when the object is built. Code that compares against these members follows along if the
// catalogue numbers its fields differently. A new special column needs a member here and a branch
// in one of those two functions.
struct FieldIds {
    int ClientAccountNumber = ViewFieldId(kRecType, "ClientAccountNumber");
    int TaxIdentifier = ViewFieldId(kRecType, "TaxIdentifier");
    int IntClass = ViewFieldId(kRecType, "IntClass");
    int FeeClass = ViewFieldId(kRecType, "FeeClass");
    int IntraDayValue = ViewFieldId(kRecType, "IntraDayValue");
    int IntraDayGain = ViewFieldId(kRecType, "IntraDayGain");
    int EstIncPerYr = ViewFieldId(kRecType, "EstIncPerYr");
    int TransferCode = ViewFieldId(kRecType, "TransferCode");
    int Discretionary = ViewFieldId(kRecType, "Discretionary");
    int SalesProceeds = ViewFieldId(kRecType, "SalesProceeds");
    int DivProceeds = ViewFieldId(kRecType, "DivProceeds");
    int SecurityDelivery = ViewFieldId(kRecType, "SecurityDelivery");
    int RptMergeBy = ViewFieldId(kRecType, "RptMergeBy");
    int ReportConsolidation = ViewFieldId(kRecType, "ReportConsolidation");
    int DefaultTaxLot = ViewFieldId(kRecType, "DefaultTaxLot");
    int FundAcctgNAVdecimal = ViewFieldId(kRecType, "FundAcctgNAVdecimal");
    int UseAddressType = ViewFieldId(kRecType, "UseAddressType");
    int AccountFeeGrp = ViewFieldId(kRecType, "AccountFeeGrp");
    int FeeAssetMethod = ViewFieldId(kRecType, "FeeAssetMethod");
};

// The fixed pick lists.
void SetAccountFixedList(const FieldIds& id, int fld, tTableFldInfo& fi) {
    // At most one branch runs, and a column that matches none leaves fi untouched. SetField relies
    // on this, as it passes every column it has not handled itself, dates and amounts included.
    if (fld == id.TransferCode) {
        SetFixedList(fi, {"JTWROS", "JTIC", "CUST", "JTIE"});
    } else if (fld == id.Discretionary) {
        SetFixedList(fi, {"None", "Ltd", "Full"});
    } else if (fld == id.SalesProceeds) {
        SetFixedList(fi, {"Remit", "Hold", "COD"});
    } else if (fld == id.DivProceeds) {
        SetFixedList(fi, {"Payout", "Pay Monthly", "Credit Cash", "Sweep to MMF"});
    } else if (fld == id.SecurityDelivery) {
        SetFixedList(fi, {"Reg & Ship", "Reg & Hold", "Str. Name"});
    } else if (fld == id.RptMergeBy) {
        // The last five choices are the counterparts of the columns UserDefined1 to UserDefined5,
        // so the two have to stay in step if the number of user columns changes.
        SetFixedList(fi, {"No Merge", "Client Id", "Family", "Client Grp", "Acct. Grp", "User Def1", "User Def2",
                          "User Def3", "User Def4", "User Def5"});
    } else if (fld == id.ReportConsolidation) {
        // The first choice reads as a phrase with the column it belongs to, and means that no
        // consolidation takes place.
        SetFixedList(fi, {"Do not", "by TaxId", "by Family"});
    } else if (fld == id.DefaultTaxLot) {
        // The lot methods come from a shared helper and not from a literal list here, so a change
        // to them is made in that helper.
        SetLotMethodList(fi);
    } else if (fld == id.FundAcctgNAVdecimal) {
        // Labelled "Fixups": the items are the data fix-ups, not decimals.
        SetFixedList(fi, {"inactive", "RCV/DLV_Prices", "Valuation_Prices", "Fixup Splits", "MMF Quantities",
                          "Set Tax Lots", "Recalc Perturbs", "Fixup Price Factors", "Transfer out Acct.",
                          "Recalc Trns Xrates", "MMO DLV/RCV pair"});
    } else if (fld == id.UseAddressType) {
        SetFixedList(fi, {"Primary", "Work", "Other"});
    } else if (fld == id.AccountFeeGrp) {
        // The same six choices in the same order as UseGroupValues in the fee rates view. An
        // account can override the fee grouping with this column, so change both lists together.
        SetFixedList(fi, {"None", "ClientId", "Family", "Client Grp", "Acct Grp", "Acct Code"});
    } else if (fld == id.FeeAssetMethod) {
        SetFixedList(fi, {"Report Group Sum", "Fee Group Sum"});
    }
}

}  // namespace

void TADTTabBase::LoadFieldSets() {
    // The base sets are loaded first and the account sets applied afterwards; in the other order
    // the base would run over the view's own sets.
    TTabBase::LoadFieldSets();
    ApplyViewData(*this, ViewDataOf<kDef>());
}

// Passes the same definition that LoadFieldSets uses, so column order, captions and column sets
// all come from kDef. The result of the shared routine is returned as it is.
int TADTTabBase::GetFldOrderAndCaption() { return RunFirstDerivedView(*this, kDef, ViewDataOf<kDef>()); }

tTableFldInfo* TADTTabBase::SetField(std::string_view FieldName, std::string_view Caption, int FldNum, int Order) {
    tTableFldInfo* fi = TTabBase::SetField(FieldName, Caption, FldNum, Order);
    // Everything below writes through fi, so a null from the base ends the work here and goes back
    // to the caller.
    if (!fi) return fi;
    // Created when the first valid field arrives and kept for the life of the program. The lookups
    // by name therefore happen once, and each later call only compares integers.
    static const FieldIds id;
    if (FldNum == id.ClientAccountNumber) {
        // This is also the one column that kDef lists under NeedsEditControls, so the two settings
        // belong together.
        fi->InPlaceEditor = tInPlaceEditorTypes::tqvButtonEdit;
    } else if (FldNum == id.TaxIdentifier) {
        // The user chooses the owning client from a list that shows the names beside the id.
        // TaxIdentifier is presented as "Client ID" here, in line with its header hint below, and
        // the list is taken from the client columns, as the CDT_ prefix shows.
        SetMultiColumnLookUp(*fi, tListSourceTypes::tlsFromMaster,
                             {{"CDT_TaxIdentifier", "Client ID", 50},
                              {"CDT_LastName", "Last Name", 100},
                              {"CDT_FirstNameMI", "First Name", 100}});
    } else if (FldNum == id.IntClass || FldNum == id.FeeClass) {
        // The pick rules above supply the existing classes. This flag lets a class be entered that
        // is not among them yet, for instance before its first rate record has been written.
        fi->AllowAddToList = true;
    } else if (FldNum == id.IntraDayValue || FldNum == id.IntraDayGain || FldNum == id.EstIncPerYr) {
        // These three get a sum and share one alignment group without decimals. Value and the
        // other amounts are not handled here and keep the summary type the base method gave them.
        fi->DecimalAlignGrp = tDecAlignGroupTypes::dtgZeroDcml;
        fi->SummaryType = tQVSummaryTypes::sm_ComputeSum;
    } else {
        // The remaining columns all pass through here; those without a fixed list come back
        // unchanged.
        SetAccountFixedList(id, FldNum, *fi);
    }
    // Runs for every column, whichever branch was taken above, with a width derived from the data
    // type. Keep it after the branches, so that it sees the field fully set up.
    ApplyViewWidth(*this, *fi, DefaultViewWidth(fi->DataType));
    return fi;
}

std::string TADTTabBase::GetColHdrHint(int FldId, std::string_view FldName) const {
    // The labels are catalogue field numbers of record type 3 written out, because a case label
    // must be a compile-time constant and the members of FieldIds are filled at run time. If the
    // catalogue is renumbered, SetField adapts by itself but these labels must be corrected by
    // hand, or a hint will appear over the wrong column.
    switch (FldId) {
        // The only hint here in two parts: a short title, a carriage return, then the explanation.
        case 1: return "Account number\rThe account's own number in this system";
        case 2: return "Client ID of the client who owns the account";
        case 3: return "Account group, for selecting and merging accounts";
        case 4: return "Marks an account that is no longer active";
        case 6: return "Assign a short descriptive name for the account";
        case 7: return "Date the account was opened";
        case 8: return "Date the account was closed";
        case 9: return "Full title of the account, as reports show it";
        case 10: return "Date of the account's latest valuation";
        case 11: return "Value of the account on the value date";
        case 12: return "Contributions less withdrawals";
        case 13: return "Cash available in the account";
        case 14: return "Cash the account keeps at least";
        case 16: return "Investment style (model) of the account";
        case 36: return "Custodian that holds the account's assets";
        case 38: return "Fee class whose fee rates bill the account";
        case 49: return "Currency the account is valued in";
        case 99: return "Start date of the return (ROI) period";
        case 112: return "End date of the return (ROI) period";
        case 116: return "Follow the account's value during the day";
        case 121: return "Value of the account during the day";
        case 122: return "Gain of the account during the day";
        case 123: return "Estimated income per year";
        // A column without a text of its own, such as number 5, gets the base class's hint, so a
        // missing label is not an error.
        default: return TTabBase::GetColHdrHint(FldId, FldName);
    }
}

}  // namespace qv
