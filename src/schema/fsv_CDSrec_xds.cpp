// One record under change, answering for its old and new version from a data set with a change log,
// from two record sets or from a name=value list.
#include <array>

#include "foundation/QVTacCodes.h"
#include "foundation/QVUtils.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "schema/fs_TabDefs.h"
#include "schema/fs_TabView.h"
#include "schema/fsv_CDSrec.h"

namespace qv {

namespace {

constexpr TacNum kCdsMemoTac = 59;  // MMO

// The column's new value, Empty when it has none. While the row is being edited the data-access layer
// reports only the columns assigned in this edit; a column changed by an earlier post counts as well.
Variant XdsColumnNewValue(const Field& f) {
    // Empty and Null mean different things here: Empty says the column was not touched, while a
    // Null passes straight through as a new value, so a cleared column still counts as changed. In
    // dsEdit an Empty result gets a second look. With old value 5, a 7 posted earlier and nothing
    // assigned in this edit, the current 7 differs from 5 and is returned; had it still been 5,
    // the answer would be Empty.
    Variant v = f.NewValue();
    if (!v.IsEmpty() || f.GetDataSet().State() != dsEdit) return v;
    Variant current = f.AsVariant();
    if (current == f.OldValue()) return Variant();
    return current;
}

// The value a match-key field takes when neither its new nor its old value says anything.
Variant XdsKeyDefault(int rectype, int fldId) {
    const TFieldType type = FieldTypeById(rectype, fldId);
    if (IsTextType(type)) return Variant(std::string());
    if (type == ftBoolean) return Variant(false);
    // Types other than text and boolean get a number, 1 for fields in the record type's
    // default-one set and 0 for the rest.
    return Variant(DefaultOneFieldSet(rectype).Has(fldId) ? 1 : 0);
}

}  // namespace

// The pointers are stored as given, with no copy taken, so the objects behind them must stay alive
// while this record is in use. When iOldCDS is set, reads go to it before the two record sets.
TXDSrec::TXDSrec(TFsvOpsIntf* iFsvOps, std::uint8_t iRectype, TADOrec* iOldADOrec, TADOrec* iNewADOrec,
                 TUpdateKind iUpdateKind, DataSet* iOldCDS, StringList* iNewValueList)
    : OldCDS(iOldCDS),
      OldADOrec(iOldADOrec),
      NewADOrec(iNewADOrec),
      UpdateKind(iUpdateKind),
      FsvOps(iFsvOps),
      Rectype(iRectype),
      NewValueList(iNewValueList) {}

bool TXDSrec::IsEmpty() const {
    // The old record set has no say: with no data set and no new record the answer is true,
    // whatever the old one holds.
    return (!OldCDS || OldCDS->IsEmpty()) && (!NewADOrec || NewADOrec->IsEmpty());
}

Variant TXDSrec::XFldValue(int FldId, TXDSValueType ValueType, const Variant& DefaultVal) {
    Variant result;
    if (OldCDS) {
        const Field& f = OldCDS->FieldByName(FieldNameById(Rectype, FldId));
        // vtValue and vtOldValue both mean the value before the change.
        if (ValueType == vtValue || ValueType == vtOldValue) {
            result = f.OldValue();
        } else {
            if (NewValueList) {
                // The list outranks the column, but an entry with empty text counts as no entry
                // and the column is asked next.
                const int at = NewValueList->IndexOfName(f.FieldName());
                if (at >= 0 && !NewValueList->ValueFromIndex(at).empty()) result = Variant(NewValueList->ValueFromIndex(at));
            }
            if (result.IsEmpty()) result = XdsColumnNewValue(f);
            // An unchanged column with old value 5 and default 0 gives 0 for vtNewValue but 5 for
            // vtNewOrOldValue.
            if (result.IsEmptyOrNull()) result = ValueType == vtNewValue ? DefaultVal : f.OldValue();
        }
    } else {
        // A missing record set reads as Null, which ends as DefaultVal below instead of a null
        // dereference.
        const auto read = [FldId](TADOrec* rec) { return rec ? rec->TFldValue(FldId) : Variant::Null(); };
        switch (ValueType) {
            case vtNewValue: result = read(NewADOrec); break;
            case vtNewOrOldValue:
                result = read(NewADOrec);
                if (result.IsNull()) result = read(OldADOrec);
                break;
            case vtValue:
            case vtOldValue: result = read(OldADOrec); break;
        }
    }
    // The default goes back as the caller passed it, without conversion to the field's type.
    if (result.IsEmptyOrNull()) return DefaultVal;
    return VarAsTypeDef(result, static_cast<TVarType>(FieldVarType(Rectype, FldId)), DefaultVal);
}

bool TXDSrec::XGetCtrlBit(int BitFldId, TXDSValueType ValueType, std::int32_t OldCtrlVal) {
    // Record types without a control-bits column answer false. For the others OldCtrlVal stands in
    // when the requested version has no value, so the bit is then tested in the caller's number.
    const int id = ProgCtrlBitsFieldId(Rectype);
    if (id <= 0) return false;
    return IsBitSet(XFldValue(id, ValueType, Variant(OldCtrlVal)).AsInteger(), BitFldId);
}

bool TXDSrec::FieldsChanged(const ByteSet& FieldSet) {
    // With a name list the names alone decide, and neither the data set nor the record sets are
    // looked at.
    if (NewValueList) return AnyNameInFieldSet(Rectype, FieldSet, *NewValueList);
    if (!OldCDS && !NewADOrec) return false;
    // A new record without an old one counts as changed whatever FieldSet holds. Past this line,
    // having no data set means both record sets exist, which the dereferences in the loop rely on.
    if (!OldCDS && !OldADOrec) return true;
    for (int id = 1; id <= 127; ++id) {
        const std::string_view name = FieldNameById(Rectype, id);
        // Ids must run from 1 without a gap, because the first id without a name ends the search
        // and higher ids would go unseen.
        if (name.empty()) break;
        if (!FieldSet.Has(id)) continue;
        if (UpdateKind == ukInsert || UpdateKind == ukDelete) return true;
        if (OldCDS) {
            const Field* f = OldCDS->FindField(name);
            if (!f) continue;
            // Empty means untouched and is skipped; a Null is compared, so clearing a filled
            // column is a change.
            const Variant now = XdsColumnNewValue(*f);
            if (!now.IsEmpty() && !(now == f->OldValue())) return true;
        } else if (OldADOrec->TFindField(id) && NewADOrec->TFindField(id)) {
            if (!(OldADOrec->TFldValue(id) == NewADOrec->TFldValue(id))) return true;
        }
    }
    return false;
}

void TXDSrec::SetFld(int FldId, const Variant& Value) {
    if (!OldCDS) {
        if (!NewADOrec) return;
        // The state has to be read before FsEdit, since afterwards it no longer tells whether the
        // caller was already editing. On failure an edit begun here is cancelled, while one begun
        // by the caller is left for the caller to deal with.
        const bool opened = NewADOrec->State() != dsEdit && NewADOrec->State() != dsInsert;
        NewADOrec->FsEdit();
        try {
            NewADOrec->TFld(FldId).SetAsVariant(Value);
            NewADOrec->FsPost();
        } catch (...) {
            if (opened) {
                NewADOrec->Cancel();
                NewADOrec->NeedToPost = false;
            }
            throw;
        }
        return;
    }

    DataSet& cds = *OldCDS;
    Field& target = cds.FieldByName(FieldNameById(Rectype, FldId));
    // An edit begun here is also posted or cancelled here. Inside the caller's own edit the values
    // stay pending until the caller posts.
    const bool opened = cds.State() != dsEdit && cds.State() != dsInsert;
    if (opened) cds.Edit();
    try {
        // a transaction given no code is a memo: the column holds the code of number 59
        const bool memoCode = Rectype == 12 && SameText(target.FieldName(), "PTR_TAC") && VarToStr(Value).empty();
        target.SetAsVariant(memoCode ? Variant(TacToCode(kCdsMemoTac)) : Value);
        const int seqId = SequenceFieldId(Rectype);
        // For record types with a sequence field, each other match-key column without a new value
        // is written explicitly, with its old value or, if that is Null, the type's default. An
        // untouched key with old value 7 is thus assigned 7 again.
        if (seqId > 0) {
            std::array<std::uint8_t, 255> keys{};
            FilteredMatchKeyList(Rectype, keys);
            for (const std::uint8_t keyId : keys) {
                // The array starts zero-filled, so the first 0 marks the end of the list.
                if (keyId == 0) break;
                if (keyId == seqId) continue;
                Field* key = cds.FindField(FieldNameById(Rectype, keyId));
                if (!key || !XdsColumnNewValue(*key).IsEmptyOrNull()) continue;
                Variant value = key->OldValue();
                if (value.IsNull()) value = XdsKeyDefault(Rectype, keyId);
                key->SetAsVariant(value);
            }
        }
        if (opened) cds.Post();
    } catch (...) {
        if (opened) cds.Cancel();
        throw;
    }
}

// The data set is searched first, then the new record set; the old one is not consulted. The
// result is null when neither has the column, so callers must check it.
Field* TXDSrec::GetTFld(int FldId) {
    const std::string_view name = FieldNameById(Rectype, FldId);
    if (OldCDS)
        if (Field* f = OldCDS->FindField(name)) return f;
    return NewADOrec ? NewADOrec->FindField(name) : nullptr;
}

}  // namespace qv
