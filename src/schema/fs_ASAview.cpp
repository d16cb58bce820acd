// The sub-accounts view (record type 9).
#include "schema/fs_ViewSupport.h"
#include "schema/fs_Views.h"

namespace qv {

namespace {

constexpr std::uint8_t kRecType = 9;

// Designated initializers must follow the order in which the members are declared, so a new entry
// has to go in its proper place. Both required fields are also the sort keys, account first and
// custodian number second.
constexpr TViewDef kDef{
    .RecType = kRecType,
    .ViewTypeName = "cQVAcSubAccountsStdView",
    .ViewTypeCaption = "Sub-Accounts",
    .FixedField = "ASA_ClientAccountNumber",
    .Sort = "ClientAccountNumber, CustodianAcctNum",
    .Sets =
        {
            .Required = "CustodianAcctNum, ClientAccountNumber",
            .AlwaysNonVis = "TempRecord, IsFrozen",
            .UpperCase = "CustodianAcctNum, ClientAccountNumber, AcctID, Symbol, SweepFund",
            .Clairvoy = "CustodianAcctNum, ClientAccountNumber, AcctID, SweepFund, Description",
        },
};

}  // namespace

void TASATabBase::LoadFieldSets() {
    TTabBase::LoadFieldSets();
    ApplyViewData(*this, ViewDataOf<kDef>());
}

int TASATabBase::GetFldOrderAndCaption() { return RunFirstDerivedView(*this, kDef, ViewDataOf<kDef>()); }

tTableFldInfo* TASATabBase::SetField(std::string_view FieldName, std::string_view Caption, int FldNum, int Order) {
    tTableFldInfo* fi = TTabBase::SetField(FieldName, Caption, FldNum, Order);
    if (!fi) return fi;
    // A single id is needed here, so a static local replaces a struct of ids; it is looked up
    // once, on the first field that is not null.
    static const int clientAccountNumber = ViewFieldId(kRecType, "ClientAccountNumber");
    if (FldNum == clientAccountNumber) {
        // The list is filled from ADT_ fields, not from this view's own ASA_ record: the account
        // number comes first, with the short name beside it to tell accounts apart.
        SetMultiColumnLookUp(*fi, tListSourceTypes::tlsFromMaster,
                             {{"ADT_ClientAccountNumber", "QV Acct. #", 50},
                              {"ADT_ShortAccountName", "Short Name", 100}});
    }
    ApplyViewWidth(*this, *fi, DefaultViewWidth(fi->DataType));
    return fi;
}

// Ids 1 to 6 are written as literals, unlike the lookup by name in SetField, so renumbering the
// record's fields means changing these cases by hand.
std::string TASATabBase::GetColHdrHint(int FldId, std::string_view FldName) const {
    switch (FldId) {
        case 1: return "Number of the sub-account at the custodian";
        case 2: return "Account the sub-account belongs to";
        case 3: return "Account id of the holdings kept in the sub-account";
        case 4: return "Symbol that stands for the sub-account";
        case 5: return "Symbol of the fund that sweeps the sub-account's cash";
        case 6: return "Optional info";
        default: return TTabBase::GetColHdrHint(FldId, FldName);
    }
}

}  // namespace qv
