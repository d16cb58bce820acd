// The record set's navigation, edits, conditional writes, filter stack and control bits.
#include <cmath>
#include <cstdlib>

#include "foundation/QVUtils.h"
#include "platform/db/Query.h"
#include "platform/db/RowStore.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Strings.h"
#include "schema/FsvOpsIntf.h"
#include "schema/TGlobalBL.h"
#include "schema/fs_TabDefs.h"
#include "schema/fs_TabView.h"
#include "schema/fsv_ADOrec.h"
#include "schema/io_ClBk.h"

namespace qv {

namespace {

// Transactions, blotter rows and positions keep their control bits as a non-negative number.
constexpr ByteSet kAbsCtrlBitTypes{4, 12, 14};

// The absolute value is taken of the whole number, after the caller has changed its bits. A
// negative number therefore changes in more bits than the sign: -7 is stored as 7.
void StoreCtrlBits(Field& f, int rectype, std::int32_t bits) {
    // Widened first so that the lowest number stays itself, as a 32-bit absolute value does.
    if (kAbsCtrlBitTypes.Has(rectype)) bits = static_cast<std::int32_t>(std::llabs(static_cast<long long>(bits)));
    f.SetAsInteger(bits);
}

// The message of the exception being handled.
std::string CurrentErrorText() {
    // The bare throw needs an exception in flight, so call this only from inside a catch block.
    // Elsewhere it would end the program.
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

}  // namespace

// ---- navigation and editing

void TADOrec::FsFirst() {
    if (IsOnRecord()) First();
}

void TADOrec::FsLast() {
    if (IsOnRecord()) Last();
}

// NeedToPost marks an edit that was opened here. An edit or insert already open is left alone and
// the flag untouched, so FsPost does not post work that somebody else began. The flag follows
// Edit, so an Edit that throws leaves no post owed.
void TADOrec::FsEdit() {
    if (State() == dsEdit || State() == dsInsert) return;
    Edit();
    NeedToPost = true;
}

// The flag is dropped even when no edit is open any more, for instance after a Cancel. If Post
// throws, the flag stays set and the post is still owed.
void TADOrec::FsPost() {
    if (NeedToPost && (State() == dsEdit || State() == dsInsert)) Post();
    NeedToPost = false;
}

void TADOrec::fsPostReEdit() {
    FsPost();
    FsEdit();
}

// The new row is left in insert state and NeedToPost is not set, so a caller who wants the row
// kept has to call Post.
void TADOrec::FsInsert(bool AtEnd) {
    if (AtEnd) Append();
    else Insert();
    const ByteSet ones = DefaultOneFieldSet(Rectype);
    for (int id = 1; id <= kMaxFieldId; ++id) {
        Field* f = ones.Has(id) ? FieldOfId(id) : nullptr;
        if (!f) continue;
        // The one is written in the column's own kind of number. A column of a type not listed
        // here keeps what the insert gave it.
        switch (f->DataType()) {
            case ftFloat: f->SetAsFloat(1.0); break;
            case ftCurrency:
            case ftBCD:
            case ftFMTBcd: f->SetAsCurrency(Currency(1)); break;
            case ftSmallint:
            case ftInteger:
            case ftLargeint: f->SetAsInteger(1); break;
            default: break;
        }
    }
    const auto set = [this](std::string_view column, auto&& assign) {
        if (Field* f = FindField(column)) assign(*f);
    };
    // Dates count in days, so rounding down cuts the time: noon of a day becomes its midnight.
    const TDateTime today = std::floor(TheClock().Now());
    switch (Rectype) {
        case 16: set("PFA_ValueDate", [today](Field& f) { f.SetAsDateTime(today); }); break;
        case 17: set("PFT_AuxDate", [](Field& f) { f.Clear(); }); break;
        case 18: set("PFC_EffectiveDate", [today](Field& f) { f.SetAsDateTime(today); }); break;
        case 23: set("SPH_TempRecord", [](Field& f) { f.SetAsBoolean(false); }); break;
        default: break;
    }
}

void TADOrec::FsDelete() {
    if (IsOnRecord()) Delete();
}

// ---- writes

void TADOrec::ReportSetFailure(int FldId, std::string_view reason) const {
    // Runs inside the catch blocks of SeTFld and SeTFldIf, which answer with false. An exception
    // while building or sending the message is swallowed so that it cannot replace that answer.
    try {
        std::string name(FieldNameById(Rectype, FldId));
        if (name.empty()) name = "with id " + std::to_string(FldId);
        const std::string text = "Could not set field " + name + " of " + TableText() + ": " + std::string(reason) +
                                 ". The field was left as it was.";
        if (TIOCallBackType* callback = FsvOps ? FsvOps->CallBackObj() : nullptr) callback->Progress(text);
        else DebugTrace(text);
    } catch (...) {
    }
}

// Inside an edit or insert of the caller's, the value is only assigned, and posting stays with the
// caller. Otherwise the method opens, fills and posts an edit of its own. A failure is reported
// and gives false.
bool TADOrec::SeTFld(int FldId, const Variant& Value, bool ReplaceNullOnly) {
    bool opened = false;
    try {
        Field& f = ColumnOfId(FldId);
        // A field that already holds a value counts as success, since there was nothing to fill.
        if (ReplaceNullOnly && !f.IsNull()) return true;
        const bool upper = Value.IsStr() && TheGlobalBL().QVBL_GetUpperCaseFieldSet(Rectype).Has(FldId);
        const Variant value = upper ? Variant(UpperCase(Value.AsString())) : Value;
        if (State() == dsEdit || State() == dsInsert) {
            f.SetAsVariant(value);
            return true;
        }
        FsEdit();
        opened = true;
        f.SetAsVariant(value);
        FsPost();
        return true;
    } catch (...) {
        // Only an edit opened by this call is cancelled. Cancelling the caller's would throw away
        // the other changes made in it.
        if (opened) {
            Cancel();
            NeedToPost = false;
        }
        ReportSetFailure(FldId, CurrentErrorText());
    }
    return false;
}

bool TADOrec::SeTFldIf(int FldId, const Variant& Value, TioUpdateAction UpdateAction) {
    switch (UpdateAction) {
        case TioUpdateAction::iou_ReplaceBlank: return SeTFld(FldId, Value, true);
        case TioUpdateAction::iou_ReplaceAny: return SeTFld(FldId, Value);
        // Null is skipped and answered with true, as a write that was not needed.
        case TioUpdateAction::iou_ReplaceAnyByNonBlank: return Value.IsNull() || SeTFld(FldId, Value);
        case TioUpdateAction::iou_AppendString: {
            std::string current;
            // This read happens before SeTFld and its own catch, so a column the rows lack has to
            // be caught and reported here.
            try {
                current = VarToStr(TFldValue(FldId));
            } catch (...) {
                ReportSetFailure(FldId, CurrentErrorText());
                return false;
            }
            return SeTFld(FldId, Variant(current + " " + VarToStr(Value)));
        }
    }
    return false;
}

// ---- filters

void TADOrec::PushFilter(std::string_view NewFilter) {
    // The row to come back to when the new filter still shows it.
    Bookmark returnTo;
    if (!NewFilter.empty() && IsOnRecord() && !Bof() && !Eof()) returnTo = GetBookmark();
    // False means that only the state was saved. The filter and the current row are then unchanged
    // and need no repositioning.
    if (!PushFilterLevel(*this, FilterList, NewFilter)) return;
    FsFirst();
    if (!returnTo.Empty() && IsOnRecord() && BookmarkValid(returnTo)) {
        try {
            GotoBookmark(returnTo);
        } catch (const std::exception&) {
            // the first row of the filter stays current
        }
    }
}

// Saves the filter text and the row as a level, then applies the new filter. A blank filter saves
// the level only and gives false, while "Clr_Filters" applies an empty text, which shows every
// row.
bool PushFilterLevel(DataSet& ds, std::vector<std::unique_ptr<TFilterRec>>& FilterList, std::string_view NewFilter) {
    auto level = std::make_unique<TFilterRec>();
    level->OrigFilter = ds.Filter();
    level->OrigBM = ds.GetBookmark();
    const bool clearAll = NewFilter == "Clr_Filters";
    const std::string filter = clearAll ? std::string() : Trim(NewFilter);
    if (!clearAll && filter.empty()) {
        FilterList.push_back(std::move(level));
        return false;
    }
    const bool wasFiltered = ds.Filtered();
    try {
        ds.SetFiltered(false);
        ds.SetFilter(filter);
        ds.SetFiltered(true);
    } catch (const std::exception& e) {
        // switching filtering moves to the first row: the row goes back to where it was
        ds.SetFilter(level->OrigFilter);
        ds.SetFiltered(wasFiltered);
        if (ds.BookmarkValid(level->OrigBM)) ds.GotoBookmark(level->OrigBM);
        throw Exception("The filter \"" + filter + "\" cannot be applied: " + e.what());
    }
    // The level is pushed only after the filter was accepted, so a filter that throws leaves the
    // stack at its old depth.
    FilterList.push_back(std::move(level));
    return true;
}

void TADOrec::PopFilter(bool RestoreBM) {
    const std::unique_ptr<TFilterRec> level = PopFilterLevel(*this, FilterList);
    if (level && RestoreBM && IsOnRecord() && BookmarkValid(level->OrigBM)) GotoBookmark(level->OrigBM);
}

// A level holds no on/off state: a saved text that is not empty is switched on again, and an empty
// one leaves filtering off. An empty stack gives null, also with filtering off.
std::unique_ptr<TFilterRec> PopFilterLevel(DataSet& ds, std::vector<std::unique_ptr<TFilterRec>>& FilterList) {
    ds.SetFiltered(false);
    if (FilterList.empty()) return nullptr;
    std::unique_ptr<TFilterRec> level = std::move(FilterList.back());
    FilterList.pop_back();
    ds.SetFilter(level->OrigFilter);
    if (!level->OrigFilter.empty()) ds.SetFiltered(true);
    return level;
}

// ---- control bits

bool TADOrec::GetCtrlBit(int BitFldId) {
    const Field* f = FieldOfId(ProgCtrlBitsFieldId(Rectype));
    return f && IsOnRecord() && IsBitSet(f->AsInteger(), BitFldId);
}

void TADOrec::SetCtrlBit(int BitFldId, bool SetToOn) {
    Field* f = FieldOfId(ProgCtrlBitsFieldId(Rectype));
    if (!f || !IsOnRecord()) return;
    // The edit stays open with a post owed, so several bits can be changed before one FsPost.
    FsEdit();
    StoreCtrlBits(*f, Rectype, SetOrClearBit(f->AsInteger(), BitFldId, SetToOn));
}

// One common bit is enough: with 0x0F stored, the mask 0x18 gives true because of bit 3.
bool TADOrec::CtrlBitsAreSet(std::int32_t BitsMask) {
    const Field* f = FieldOfId(ProgCtrlBitsFieldId(Rectype));
    return f && IsOnRecord() && (f->AsInteger() & BitsMask) != 0;
}

void TADOrec::SetProgCtrlNibble(int BitId, int Nibble) {
    Field* f = FieldOfId(ProgCtrlBitsFieldId(Rectype));
    if (!f || !IsOnRecord()) return;
    FsEdit();
    StoreCtrlBits(*f, Rectype, SetNibble(f->AsInteger(), BitId, Nibble));
}

void TADOrec::KeepChangesUnwritten(std::string WriteRefusal) {
    // A row still in edit is posted first, so that its change is among those AcceptAll takes in.
    if (Active() && State() != TDataSetState::dsBrowse) Post();
    if (!Store()) return;
    Store()->AcceptAll();
    if (WriteRefusal.empty()) return;
    // Without its table no way of writing (a caller's DataSet reference included) reaches the rows.
    Store()->writer.reset();
    write_refusal_ = std::move(WriteRefusal);
}

void TADOrec::UpdateBatch(TAffectRecords which) {
    if (!write_refusal_.empty()) {
        // Posting first puts an open edit among the changes asked about next. Without pending
        // changes the refusal is not raised and the call goes on.
        if (Active() && State() != TDataSetState::dsBrowse) Post();
        if (HasPendingChanges()) throw Exception(write_refusal_);
    }
    DataSet::UpdateBatch(which);
}

}  // namespace qv
