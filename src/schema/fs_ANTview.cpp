// The account notes view (record type 8).
#include "schema/fs_ViewSupport.h"
#include "schema/fs_Views.h"

namespace qv {

namespace {

// Both kDef and the ViewFieldId lookups take the record type from here, so the ids compared in
// SetField belong to the same record as the view.
constexpr std::uint8_t kRecType = 8;

// Adjacent string literals are joined into one list, so a piece that continues must end in a comma
// and a space; without them "Symbol, " and "Subject" would run together as SymbolSubject.
// FixedField carries the ANT_ prefix, while the lists use bare field names.
constexpr TViewDef kDef{
    .RecType = kRecType,
    .ViewTypeName = "cQVAcNotesStdView",
    .ViewTypeCaption = "Account Notes",
    .FixedField = "ANT_CreateTime",
    .Order = "Sequence, ClientAccountNumber, CreateDate, CreateTime, SessionDate, SessionTime, NoteType, Symbol, "
             "Subject, Note, CreatorName, Continuation, IsFrozen, TempRecord",
    .Sort = "ClientAccountNumber, CreateDate",
    .Sets =
        {
            .AlwaysNonVis = "Sequence, TempRecord, IsFrozen",
            .ViewNonVisible = "CreateTime, SessionDate, SessionTime, Continuation, TempRecord, IsFrozen, CreatorName",
            .UpperCase = "ClientAccountNumber",
            .Clairvoy = "ClientAccountNumber",
        },
};

struct FieldIds {
    int Note = ViewFieldId(kRecType, "Note");
    int NoteType = ViewFieldId(kRecType, "NoteType");
};

}  // namespace

void TANTTabBase::LoadFieldSets() {
    TTabBase::LoadFieldSets();
    ApplyViewData(*this, ViewDataOf<kDef>());
}

int TANTTabBase::GetFldOrderAndCaption() { return RunFirstDerivedView(*this, kDef, ViewDataOf<kDef>()); }

tTableFldInfo* TANTTabBase::SetField(std::string_view FieldName, std::string_view Caption, int FldNum, int Order) {
    tTableFldInfo* fi = TTabBase::SetField(FieldName, Caption, FldNum, Order);
    if (!fi) return fi;
    // Built on the first call that gets a field back, then reused, so the lookups by name run once
    // and not for every column.
    static const FieldIds id;
    if (FldNum == id.Note) {
        fi->InPlaceEditor = tInPlaceEditorTypes::tqvButtonEdit;
    } else if (FldNum == id.NoteType) {
        SetFixedList(*fi, {"Account Note", "Report Footnote", "Blended Index", "Inv. Style Change",
                           "Report Client Title", "Fee Debit Accts Spec.", "Emailed Report",
                           "Service Charge Override", "Acct Sweep MMFund"});
    }
    ApplyViewWidth(*this, *fi, DefaultViewWidth(fi->DataType));
    return fi;
}

// The cases are field ids, not positions in kDef.Order: NoteType stands seventh in Order, yet its
// hint is under 10, and 7 is the subject. Ids without a case, such as 1, 12 and 13, get the base
// class hint.
std::string TANTTabBase::GetColHdrHint(int FldId, std::string_view FldName) const {
    switch (FldId) {
        case 2: return "Account the note belongs to";
        case 3: return "Date the note was written";
        case 4: return "Time the note was written";
        case 5: return "Date of the session the note records";
        case 6: return "Time of the session the note records";
        case 7: return "Subject of the note,\ror the specification of a blended index";
        case 8: return "Symbol or investment style the note is about";
        case 9: return "Text of the note";
        case 10: return "Kind of note: account note, report footnote ...";
        case 11: return "The note continues the one before it";
        case 14: return "Identity of note writer";
        default: return TTabBase::GetColHdrHint(FldId, FldName);
    }
}

}  // namespace qv
