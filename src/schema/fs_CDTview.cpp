// The clients view (record type 1).
#include "schema/fs_ViewSupport.h"
#include "schema/fs_Views.h"

namespace qv {

namespace {

constexpr std::uint8_t kRecType = 1;

// Tax rate classes are picked from the ATX_ record, the one shown in the tax rates view, so a
// client's class can be matched to rates kept there.
constexpr TViewPickRule kPickRules[] = {
    {"TaxRateClass", "ATX_TaxRateClass", tListSourceTypes::tlsFromSrvDB},
};

// A field is usually named in several lists, and each mention has to use the same spelling:
// Otheraddress, with its small a, is written that way in both Order and ViewNonVisible. Fields
// missing from ViewNonVisible, such as CellPhone and the primary address, are not hidden by it.
// The cloud and messaging fields, from OneDriveID to CliAltMsgSvc, are listed in NewOrRenamed too,
// so renaming one means changing it there as well.
constexpr TViewDef kDef{
    .RecType = kRecType,
    .ViewTypeName = "cQVCliClientStdView",
    .ViewTypeCaption = "Clients",
    .FixedField = "CDT_RepId",
    .Order = "TaxIdentifier, RepId, LastName, FirstNameMI, ClientGroup, ClientInActive, DateClosed, FormalTitle, "
             "Salutation, DateOfBirth, Citizenship, StateResidency, Family, FamilyMember, CellPhone, HomePhone, "
             "WorkPhone, PrimaryAddress, PrimaryCity, PrimaryState, PrimaryPostal, WorkAddress, WorkCity, "
             "WorkState, WorkPostal, Otheraddress, OtherCity, OtherState, OtherPostal, HomeFax, OneDriveID, "
             "AltCloudID, EMailA, EMailB, TaxRateClass, TotalValue, UseAddressType, SendRptToHomeFax, SendToOneDrv, "
             "SendToAltCloud, SendRptToEmailA, SendRptToEmailB, SendRptToPrinter, SendRptToEMail, SendRptToFax, "
             "UsePassword, ReportPwd, AttachmentType, ShortClientNotes, ProgCtrlBits, TempRecord, IsFrozen, "
             "UserDef1, UserDef2, UserDef3, UserDef4, UserDef5, UserDef6, UserDef7, UserDef8, UserDef9, RepFeePct, "
             "CliSkypeID, CliAltSvcID, CliAltMsgSvc",
    .Sort = "LastName, FirstNameMI, TaxIdentifier",
    .Sets =
        {
            .Required = "TaxIdentifier, RepId",
            .ReadOnly = "TotalValue",
            .AlwaysNonVis = "ProgCtrlBits, TempRecord, IsFrozen",
            .ViewNonVisible = "HomePhone, WorkPhone, WorkAddress, WorkCity, WorkState, WorkPostal, Otheraddress, "
                              "OtherCity, OtherState, OtherPostal, HomeFax, OneDriveID, AltCloudID, EMailA, EMailB, "
                              "UseAddressType, SendRptToHomeFax, SendToOneDrv, SendToAltCloud, SendRptToEmailA, "
                              "SendRptToEmailB, SendRptToPrinter, SendRptToEMail, SendRptToFax, UsePassword, "
                              "ReportPwd, AttachmentType, ShortClientNotes, UserDef1, UserDef2, UserDef3, UserDef4, "
                              "UserDef5, UserDef6, UserDef7, UserDef8, UserDef9, RepFeePct, CliSkypeID, "
                              "CliAltSvcID, CliAltMsgSvc",
            .Percent = "RepFeePct",
            .Clairvoy = "TaxIdentifier, RepId, FormalTitle, Family, FamilyMember, TaxRateClass, UserDef1, UserDef2, "
                        "UserDef3",
            .Phone = "HomePhone, WorkPhone, CellPhone, HomeFax",
            .Maskable = "TaxIdentifier, LastName, RepId, ClientInActive, DateClosed, DateOfBirth, Citizenship, "
                        "StateResidency, Family, PrimaryState, PrimaryPostal, WorkState, WorkPostal, OtherState, "
                        "OtherPostal, ShortClientNotes",
            .CustomDraw = "TaxIdentifier, LastName, FirstNameMI, RepId, ClientGroup, FormalTitle, Salutation, "
                          "Citizenship, Family, HomePhone, WorkPhone, CellPhone, PrimaryAddress, PrimaryCity, "
                          "PrimaryState, PrimaryPostal, WorkAddress, WorkCity, WorkState, WorkPostal, OtherCity, "
                          "OtherState, OtherPostal, OneDriveID, AltCloudID, EMailA, EMailB, ShortClientNotes, "
                          "CliSkypeID, CliAltSvcID, CliAltMsgSvc",
            .NeedsEditControls = "TaxIdentifier",
            .NewOrRenamed = "OneDriveID, AltCloudID, SendToOneDrv, SendToAltCloud, CliSkypeID, CliAltSvcID, "
                            "CliAltMsgSvc",
        },
    .SelfPickLists = "ClientGroup, FormalTitle, Citizenship, StateResidency, Family",
    .PickRules = kPickRules,
};

// Only the fields that SetField treats specially need an id here; the rest are described by kDef
// alone.
struct FieldIds {
    int TaxIdentifier = ViewFieldId(kRecType, "TaxIdentifier");
    int Family = ViewFieldId(kRecType, "Family");
    int TaxRateClass = ViewFieldId(kRecType, "TaxRateClass");
    int UseAddressType = ViewFieldId(kRecType, "UseAddressType");
    int AttachmentType = ViewFieldId(kRecType, "AttachmentType");
};

}  // namespace

// The client sets go on after the base class has loaded its own, so that they have the last word.
void TCDTTabBase::LoadFieldSets() {
    TTabBase::LoadFieldSets();
    ApplyViewData(*this, ViewDataOf<kDef>());
}

// Takes kDef twice, as it stands and as ViewDataOf builds it; passing another view's data here
// would mix two records.
int TCDTTabBase::GetFldOrderAndCaption() { return RunFirstDerivedView(*this, kDef, ViewDataOf<kDef>()); }

// Pick lists reach a client field in two ways: Family and TaxRateClass have theirs declared in
// kDef, whereas UseAddressType and AttachmentType get fixed lists here. A field that matches no
// branch keeps what the base class set, apart from the width.
tTableFldInfo* TCDTTabBase::SetField(std::string_view FieldName, std::string_view Caption, int FldNum, int Order) {
    tTableFldInfo* fi = TTabBase::SetField(FieldName, Caption, FldNum, Order);
    if (!fi) return fi;
    static const FieldIds id;
    if (FldNum == id.TaxIdentifier) {
        fi->InPlaceEditor = tInPlaceEditorTypes::tqvButtonEdit;
    } else if (FldNum == id.Family || FldNum == id.TaxRateClass) {
        // Only the flag is set, because the lists come from kDef: Family through SelfPickLists and
        // TaxRateClass through the pick rule. The other self-filled lists, such as ClientGroup, do
        // not get the flag here.
        fi->AllowAddToList = true;
    } else if (FldNum == id.UseAddressType) {
        // The three choices match the three groups of address fields in Order: PrimaryAddress,
        // WorkAddress and Otheraddress with their city, state and postal fields.
        SetFixedList(*fi, {"Primary", "Work", "Other"});
    } else if (FldNum == id.AttachmentType) {
        SetFixedList(*fi, {"None", "PDF", "Bitmap", "Jpeg"});
    }
    // Comes after the branches and outside them, so fields with a special editor or list get their
    // width too.
    ApplyViewWidth(*this, *fi, DefaultViewWidth(fi->DataType));
    return fi;
}

// The numbers are field ids, not places in kDef.Order: RepId is second in Order but has id 4, and
// LastName is third but has id 2. Copying positions from Order would therefore put hints on the
// wrong columns. Ids without a case, such as 5 to 7, fall through to the base class, which also
// receives FldName; the cases here do not use it.
std::string TCDTTabBase::GetColHdrHint(int FldId, std::string_view FldName) const {
    switch (FldId) {
        case 1:
            // Each \r starts a new part of the hint, so this text has three: a title, what the
            // identifier is, and what refers to it.
            return "Client ID\rThe client's own identifier (a tax id or a code);\rthe client's accounts refer to it";
        case 2: return "Last name of the client,\ror the name of an organisation";
        case 3: return "First & Middle name, if client is a person.";
        case 4: return "Id of the representative who serves the client";
        case 8: return "Formal title (Mr., Mrs., Dr. ...)\rused in addresses on reports";
        case 9: return "Salutation used in letters and on report covers";
        case 13: return "Family or household the client belongs to;\rreports may merge the family's accounts";
        case 14: return "The client's relation within the family";
        case 35: return "Tax rate class whose rates the client's taxes use\r(see the tax rates)";
        case 39: return "Save the client's reports to the cloud drive";
        case 40: return "not activated";
        case 47: return "Password that protects the client's report files";
        default: return TTabBase::GetColHdrHint(FldId, FldName);
    }
}

}  // namespace qv
