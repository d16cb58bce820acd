// The security notes and news view (record type 22): dated notes per security, edited in a memo.
#include "schema/fs_ViewSupport.h"
#include "schema/fs_Views.h"

namespace qv {

namespace {
namespace snh {

// Describes record type 22 as constant data and passes it to the shared view helpers for loading
// field sets and running the view. SetField refines the column made by the base class: the note
// text gets a memo editor and a wide column, the note type a fixed list. GetColHdrHint answers for
// the date and note columns and leaves the rest to the base class. Both recognise fields through
// ids resolved once on first use.
constexpr TViewDef kDef{
    .RecType = 22,
    .ViewTypeName = "cQVSLNotesHistoryView",
    .ViewTypeCaption = "Notes & News",
    .FixedField = "SNH_Date",
    .Sort = "Symbol, Date",
    .Sets =
        {
            .AlwaysNonVis = "Sequence, TempRecord, IsFrozen",
            .UpperCase = "Symbol",
            .Clairvoy = "Symbol",
        },
};

constexpr int kNoteWidth = 450;
constexpr int kNoteTypeWidth = 200;

struct FieldIds {
    int Date = ViewFieldId(22, "Date");
    int Note = ViewFieldId(22, "Note");
    int NoteType = ViewFieldId(22, "NoteType");
};

const FieldIds& Ids() {
    static const FieldIds ids;
    return ids;
}

}  // namespace snh
}  // namespace

void TSNHTabBase::LoadFieldSets() {
    TTabBase::LoadFieldSets();
    ApplyViewData(*this, ViewDataOf<snh::kDef>());
}

int TSNHTabBase::GetFldOrderAndCaption() { return RunFirstDerivedView(*this, snh::kDef, ViewDataOf<snh::kDef>()); }

// Null from the base is returned untouched; otherwise the base's own record is changed in place.
tTableFldInfo* TSNHTabBase::SetField(std::string_view FieldName, std::string_view Caption, int FldNum, int Order) {
    tTableFldInfo* fi = TTabBase::SetField(FieldName, Caption, FldNum, Order);
    if (!fi) return fi;
    const snh::FieldIds& id = snh::Ids();
    // Starts from the data type's default, which the two branches below replace with 450 or 200.
    int width = DefaultViewWidth(fi->DataType);
    if (FldNum == id.Note) {
        fi->InPlaceEditor = tInPlaceEditorTypes::tqvMemoEdit;
        width = snh::kNoteWidth;
    } else if (FldNum == id.NoteType) {
        SetFixedList(*fi, {"Security Note", "Report Footnote", "Synthetic Index", "Extended Description", "Web Links",
                           "Reprice", "Transfer Agent", "Type Allocations", "Grp Allocations", "Class Allocations",
                           "Style Allocations"});
        width = snh::kNoteTypeWidth;
    }
    ApplyViewWidth(*this, *fi, width);
    return fi;
}

std::string TSNHTabBase::GetColHdrHint(int FldId, std::string_view FldName) const {
    const snh::FieldIds& id = snh::Ids();
    if (FldId == id.Date) return "Note Date";
    if (FldId == id.Note)
        return "The note or news text\r"
               "Double-click the cell to open the note in memo form,\r"
               "where all of it can be read and edited";
    // Columns without a hint of their own here fall back to the base class.
    return TTabBase::GetColHdrHint(FldId, FldName);
}

}  // namespace qv
