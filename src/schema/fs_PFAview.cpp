// The fund accounts view (record type 16).
#include "schema/fs_ViewSupport.h"
#include "schema/fs_Views.h"

namespace qv {

namespace {

using enum tListSourceTypes;

// Where two columns take their choices from. PortfolioId is offered client account numbers.
// AcctClass is offered fund classes, with PFC_PortfolioId paired with PFA_PortfolioId as the
// filter, so the classes are those of the row's own fund. The array stands before kDef because
// kDef refers to it.
constexpr TViewPickRule kPickRules[] = {
    {"PortfolioId", "ADT_ClientAccountNumber", tlsFromMaster},
    {"AcctClass", "PFC_FundClass", tlsFromSrvDBFiltered, "PFC_PortfolioId", "PFA_PortfolioId"},
};

// Unlike views that leave Order out, this one spells out its column order, so a new field needs a
// place there too. The CDT_ columns and Address are read-only here. The four DefaultOne fields are
// those whose lists in SetField open with a "No ..." entry; counting from zero, entry one is
// Primary Addr., Home Phone, Home Fax or Email A. They are also in AlwaysNonVis.
constexpr TViewDef kDef{
    .RecType = 16,
    .ViewTypeName = "cQVPFFundAccountsStdView",
    .ViewTypeCaption = "Fund Accounts",
    .FixedField = "PFA_AcctTaxId",
    .Order = "Sequence, PortfolioId, FAccountNum, AcctTaxId, Date, AcctType, AcctClass, AcctName, LinkedToAcct, "
             "LinkedAccount, IsFrozen, NetContrib, ValueDate, CurShares, CurValue, PctOfFund, CumProfit, "
             "AllowedLvrg, OpenDate, CloseDate, TaxRateClass, TaxWithHoldRate, OverrideFundRates, ProfitConMethod, "
             "ProfitConBasePct, ProfitConPct, MgmtFeeMethod, MgmtFeePct, ExpenseFactor, RepAccount, "
             "RepPctOfConcession, RepPctOfFees, RepPctOfCommis, TrustMFeePctOfPrincip, TrustAdmFeePctofPrincip, "
             "TrustExpensePctofPrincip, OverrideAddress, OverridePhone, OverrideFax, OverrideEmail, Codes, "
             "DivReinvest, STCGReinvest, LTCGReinvest, IntReinvest, OtherReinvest, HotIssuesNotOk, MarginNotOk, "
             "IsMgmtOrRep, TrustPandIbyShares, ProgCtrlBits, TempRecord, NextRedemptDate, NextMaxRedemptAmt, "
             "CDT_CellPhone, CDT_EmailA, CDT_CliSkypeID, Address, CDT_Citizenship",
    .Sort = "PortfolioId, FAccountNum",
    .Sets =
        {
            .Required = "PortfolioId, Date, FAccountNum",
            .ReadOnly = "ValueDate, CurShares, PctOfFund, OpenDate, CDT_CellPhone, CDT_EmailA, CDT_CliSkypeID, "
                        "Address, CDT_Citizenship",
            .AlwaysNonVis = "Sequence, OverrideAddress, OverridePhone, OverrideFax, OverrideEmail, HotIssuesNotOk, "
                            "MarginNotOk, ProgCtrlBits, TempRecord, IsFrozen",
            .ViewNonVisible = "TaxWithHoldRate, RepAccount, RepPctOfConcession, RepPctOfFees, RepPctOfCommis, "
                              "TrustMFeePctOfPrincip, TrustAdmFeePctofPrincip, TrustExpensePctofPrincip, "
                              "OverrideAddress, OverridePhone, OverrideFax, OverrideEmail, Codes, DivReinvest, "
                              "STCGReinvest, LTCGReinvest, IntReinvest, OtherReinvest, IsMgmtOrRep, "
                              "TrustPandIbyShares, NextRedemptDate, NextMaxRedemptAmt",
            .Amount = "NetContrib, CurValue, CumProfit",
            .Percent = "ProfitConBasePct, ProfitConPct, MgmtFeePct, RepPctOfConcession, RepPctOfFees, "
                       "RepPctOfCommis",
            .Ratio = "AllowedLvrg, TaxWithHoldRate, ExpenseFactor",
            .UpperCase = "PortfolioId, FAccountNum, LinkedAccount, AcctType, AcctClass",
            .Clairvoy = "PortfolioId, LinkedAccount, RepAccount, Codes",
            .DefaultOne = "OverrideAddress, OverridePhone, OverrideFax, OverrideEmail",
            .Maskable = "PortfolioId, Date, FAccountNum, LinkedAccount, AcctTaxId, AcctType, AcctClass, AcctName, "
                        "NetContrib, CurValue, CumProfit, TaxRateClass, RepAccount, Codes, ValueDate, OpenDate, "
                        "CloseDate, NextRedemptDate, NextMaxRedemptAmt, CDT_CellPhone, CDT_EmailA, "
                        "CDT_CliSkypeID, Address, CDT_Citizenship",
            .CustomDraw = "PortfolioId, Date, FAccountNum, LinkedAccount, AcctTaxId, AcctType, AcctClass, "
                          "NetContrib, CurValue, CumProfit, TaxRateClass, ProfitConBasePct, ProfitConPct, "
                          "MgmtFeePct, ExpenseFactor, RepPctOfConcession, RepPctOfFees, RepPctOfCommis, "
                          "TrustMFeePctOfPrincip, TrustAdmFeePctofPrincip, TrustExpensePctofPrincip, LinkedToAcct, "
                          "CDT_CellPhone, CDT_EmailA, CDT_CliSkypeID, Address, CDT_Citizenship",
            .NeedsEditControls = "FAccountNum, LinkedAccount, LinkedToAcct",
        },
    .SelfPickLists = "AcctType",
    .PickRules = kPickRules,
};

// One width for each column of this view, whatever its data type.
constexpr int kWidth = 40;
// Table numbers for the multi-column look-ups in SetField. Each must go with columns of its own
// table: 3 with the ADT_ account columns, 1 with the CDT_ client columns.
constexpr int kAccountsTable = 3;
constexpr int kClientsTable = 1;

// Field numbers of the columns that get a look-up or a fixed list in SetField.
struct TRuleIds {
    // Keeps record type 16 in one place for the member initialisers below; it has to agree with
    // kDef.RecType.
    static int Id(std::string_view name) { return ViewFieldId(16, name); }
    int LinkedAccount = Id("LinkedAccount");
    int AcctTaxId = Id("AcctTaxId");
    int ProfitConMethod = Id("ProfitConMethod");
    int MgmtFeeMethod = Id("MgmtFeeMethod");
    int OverrideAddress = Id("OverrideAddress");
    int OverridePhone = Id("OverridePhone");
    int OverrideFax = Id("OverrideFax");
    int OverrideEmail = Id("OverrideEmail");
};

// The ids are resolved when the first field is set up and reused afterwards. Initialisation of a
// local static is thread-safe in C++.
const TRuleIds& Ids() {
    static const TRuleIds ids;
    return ids;
}

}  // namespace

// This view's sets are applied after the base class has loaded its own, so they can add to or
// replace them.
void TPFATabBase::LoadFieldSets() {
    TTabBase::LoadFieldSets();
    ApplyViewData(*this, ViewDataOf<kDef>());
}

int TPFATabBase::GetFldOrderAndCaption() { return RunFirstDerivedView(*this, kDef, ViewDataOf<kDef>()); }

// Sets the field up through the base, then attaches the look-up or fixed list that belongs to it.
// A field with no branch here only gets the common width. Choices for PortfolioId, AcctClass and
// AcctType are declared in kDef instead and need no branch.
tTableFldInfo* TPFATabBase::SetField(std::string_view FieldName, std::string_view Caption, int FldNum, int Order) {
    tTableFldInfo* fi = TTabBase::SetField(FieldName, Caption, FldNum, Order);
    // The branches and the width call below all dereference the field, so null goes back at once.
    if (!fi) return fi;
    const TRuleIds& ids = Ids();
    if (FldNum == ids.LinkedAccount) {
        // The last argument names the account number column, which is also the first one shown;
        // the two name columns help the user recognise the account.
        SetMultiColumnLookUp(*fi, tlsFromOther,
                             {{"ADT_ClientAccountNumber", "Acct. #", 20},
                              {"ADT_ShortAccountName", "Short Acct Name", 50},
                              {"ADT_AccountTitle", "Acct. Title", 50}},
                             kAccountsTable, "ADT_ClientAccountNumber");
    } else if (FldNum == ids.AcctTaxId) {
        // Follows the same pattern against the client table: the client is found by tax identifier
        // or name, and CDT_TaxIdentifier is the key column.
        SetMultiColumnLookUp(*fi, tlsFromOther,
                             {{"CDT_TaxIdentifier", "Client Id", 50},
                              {"CDT_LastName", "Last Name", 50},
                              {"CDT_FirstNameMI", "First Name", 50}},
                             kClientsTable, "CDT_TaxIdentifier");
    } else if (FldNum == ids.ProfitConMethod) {
        // The order of entries matters in these fixed lists, because a choice is known by its
        // position. Inserting an entry in the middle would shift the meaning of those after it.
        SetFixedList(*fi, {"None", "Period Profit", "Gross HW Profit", "Net HW Profit"});
    } else if (FldNum == ids.MgmtFeeMethod) {
        SetFixedList(*fi, {"No Mgmt. Fee", "Advanced Billing", "Advanced/Adjusted", "Beg. Value", "End Value",
                           "Avg. Value"});
    } else if (FldNum == ids.OverrideAddress) {
        SetFixedList(*fi, {"No Addr.", "Primary Addr.", "Work Addr", "Other Addr."});
    } else if (FldNum == ids.OverridePhone) {
        SetFixedList(*fi, {"No Phone", "Home Phone", "Work Phone", "Cell Phone"});
    } else if (FldNum == ids.OverrideFax) {
        SetFixedList(*fi, {"No Fax", "Home Fax", "Work Fax", "Cell Fax"});
    } else if (FldNum == ids.OverrideEmail) {
        SetFixedList(*fi, {"No Email", "Email A", "Email B"});
    }
    // Outside the chain on purpose: fields with a list and fields without one both pass through
    // here.
    ApplyViewWidth(*this, *fi, kWidth);
    return fi;
}

// Gives the hint text for a column header. Unlike SetField, it matches literal field numbers and
// not numbers looked up by name, so renumbering the fields of this record type means updating
// these cases by hand.
std::string TPFATabBase::GetColHdrHint(int FldId, std::string_view FldName) const {
    switch (FldId) {
        case 17:
            // The carriage returns split the hint into one line per method.
            return "No Concession: Incentive fees are zero\r"
                   "Period Profit: fees on the profit of each period\r"
                   "HW Profit: fees only on profit above the high-water mark";
        // Four consecutive fields share the one text, which sends the user to the client record to
        // change them.
        case 30:
        case 31:
        case 32:
        case 33: return "This field can be edited in Client record table";
        default: return TTabBase::GetColHdrHint(FldId, FldName);
    }
}

}  // namespace qv
