/*
 * Opens a table's rows through the job's callback, clones them into the record set and reads them
 * by field id. The query constructor widens the select list, runs the query with its fall-backs,
 * then clones, sorts and positions; the other constructor clones a data set that is already open.
 * Reads go through FieldOfId, which maps ids to column indexes and rebuilds the map when other
 * rows are attached. The typed reads build on that lookup and settle what NULL, long text and zero
 * exchange rates give.
 */
#include "schema/fsv_ADOrec.h"

#include <algorithm>
#include <thread>

#include "foundation/QVTypes.h"
#include "foundation/QVUtils_dates.h"
#include "platform/db/MemDataSet.h"
#include "platform/db/Query.h"
#include "platform/db/SqlText.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Lists.h"
#include "platform/rtl/Strings.h"
#include "schema/FsvOpsIntf.h"
#include "schema/ServerDBAccess.h"
#include "schema/TGlobalBL.h"
#include "schema/fs_TabDefs.h"
#include "schema/fs_TabView.h"
#include "schema/io_ClBk.h"

namespace qv {

namespace {

// Types whose empty query is run again for the user's representative ids; the ids are 22 characters.
constexpr ByteSet kRepFallBackTypes{4, 5, 6, 7, 10, 11, 27, 28};
constexpr std::size_t kRepIdChars = 22;

// A whole column name of the text: "PTR_DateSettled" does not hold "PTR_Date".
bool HasColumnWord(std::string_view text, std::string_view column) {
    // SameText ignores case, so a list holding "ptr_date" already has "PTR_Date" and the column is
    // not added twice.
    const std::vector<std::string> words = sqltext::Words(text);
    return std::any_of(words.begin(), words.end(), [column](const std::string& w) { return SameText(w, column); });
}

// Raises instead of returning nullptr, so the constructor can use the result, and FsvOps itself,
// without further null checks.
std::unique_ptr<Query> OpenRecordRows(TFsvOpsIntf* ops, int rectype, std::string_view table, TObjectList* whereList,
                                      bool distinct, const std::string& selectList) {
    TIOCallBackType* callback = ops ? ops->CallBackObj() : nullptr;
    if (!callback)
        throw Exception("The rows of " + std::string(table) + " cannot be read: the job's database callback is not set.");
    std::unique_ptr<Query> rows = callback->GetDataSetForRectype(rectype, whereList, distinct, selectList);
    if (!rows)
        throw Exception("The rows of " + std::string(table) +
                        " cannot be read: the database connection is closed, the record type is not a table "
                        "(1..30) or the select list \"" + selectList + "\" is empty.");
    return rows;
}

// The exchange-rate columns, where a rate of 0 means "no conversion".
bool IsXRateColumn(int rectype, int fldId) {
    struct Column {
        int rectype;
        int id;
    };
    // The ids are looked up by name once, on the first call, and kept for the life of the process.
    static const std::array<Column, 3> columns = [] {
        std::array<Column, 3> c{};
        const std::pair<int, const char*> named[] = {{12, "PTR_XRate"}, {4, "ATB_XRate"}, {14, "PPO_XRate"}};
        for (std::size_t i = 0; i < c.size(); ++i)
            c[i] = {named[i].first, FieldIdByName(named[i].first, named[i].second)};
        return c;
    }();
    // The fldId > 0 test keeps a name that resolved to no id from matching an invalid field id.
    return std::any_of(columns.begin(), columns.end(),
                       [&](const Column& c) { return c.rectype == rectype && c.id == fldId && fldId > 0; });
}

}  // namespace

// ---- construction

TADOrec::TADOrec(TFsvOpsIntf* iFsvOps, std::uint8_t iRecType, TObjectList* WhereFldValList,
                 std::string SelectFldNames, bool GetDistinct)
    : Rectype(iRecType), FsvOps(iFsvOps) {
    // The header's {} fills the map with 0, which is a real column index. While no rows are
    // attached, Store() and resolved_for_ are both empty and count as the same owner, so FieldOfId
    // would not rebuild the map and would answer column 0 for every id.
    col_of_id_.fill(-1);
    if (!WhereFldValList) return;
    TGlobalBL& cache = TheGlobalBL();
    // Serves only to decide which columns to add; the sort that is applied is asked for again
    // below, once the select list is final.
    const std::string sortForAll = cache.QVBL_GetSortStrForRecType(Rectype, "*");

    // The columns the sort and the date positioning need join a named select list.
    std::string& select = SelectFldNames;
    bool latestPrior = false;
    int rowChoiceItem = -1;
    for (int i = 0; i < WhereFldValList->Count(); ++i) {
        auto* item = WhereFldValList->ItemAs<TWhereFldListObj>(i);
        if (!item) continue;
        const std::string comparator = Trim(item->WhereFieldComparator);
        // Only a named list is widened. With a sort defined and the list "PTR_Symbol", a date item
        // on PTR_Date compared with ">=" makes it "PTR_Symbol,PTR_Date". A text column must also
        // occur in the sort.
        const bool mayAdd = !sortForAll.empty() && select != "*" && !select.empty() && comparator != "=" &&
                            !HasColumnWord(select, item->WhereFieldName);
        if (item->WhereFieldType == ftDate) {
            if (comparator == "LatestPrior") latestPrior = true;
            if (comparator == "LatestPrior" || comparator == "EarliestNext") rowChoiceItem = i;
            // Under DISTINCT an extra date column would split rows that are equal on the columns
            // asked for, so it is left out.
            if (mayAdd && !GetDistinct) select += "," + item->WhereFieldName;
        } else if (mayAdd && item->WhereFieldType == ftString && HasColumnWord(sortForAll, item->WhereFieldName)) {
            select += "," + item->WhereFieldName;
        }
    }

    const std::string table = TableText();
    adoDS = OpenRecordRows(FsvOps, Rectype, table, WhereFldValList, GetDistinct, select);

    // Nothing for the rep id asked: the supervisor's rep id, then the user's own. The caller's list
    // keeps the value that was tried last.
    const int repFldId = RepIdFieldId(Rectype);
    if (kRepFallBackTypes.Has(Rectype) && repFldId > 0 && adoDS->IsEmpty()) {
        const std::string_view repColumn = FieldNameById(Rectype, repFldId);
        std::string superRep, user;
        bool idsRead = false;
        for (int i = 0; i < WhereFldValList->Count(); ++i) {
            auto* item = WhereFldValList->ItemAs<TWhereFldListObj>(i);
            if (!item || !SameText(item->WhereFieldName, repColumn)) continue;
            if (!idsRead) {
                // Read only when a matching item turns up, and once for the whole list.
                superRep = Utf8Truncate(FsvOps->GetUserPref("AuxSuperRepName", ""), kRepIdChars);
                user = Utf8Truncate(FsvOps->UserId(), kRepIdChars);
                idsRead = true;
            }
            // Taken before the item is overwritten, so both tests below compare with the caller's
            // id. Asked "A" with supervisor "S" and user "U", the query runs for "S" and, if still
            // empty, for "U"; asked "S", it runs only for "U". An id already tried is not queried
            // again.
            const std::string asked = Utf8Truncate(item->WhereFieldValStr, kRepIdChars);
            if (asked != superRep) {
                item->WhereFieldValStr = superRep;
                adoDS = OpenRecordRows(FsvOps, Rectype, table, WhereFldValList, GetDistinct, select);
                if (!adoDS->IsEmpty()) break;
            }
            if (asked != user && user != superRep) {
                item->WhereFieldValStr = user;
                adoDS = OpenRecordRows(FsvOps, Rectype, table, WhereFldValList, GetDistinct, select);
                if (!adoDS->IsEmpty()) break;
            }
        }
    }

    const std::string sort = cache.QVBL_GetSortStrForRecType(Rectype, select);
    // Shared by the first query and the "=" re-run: each Clone attaches new rows, so the lock type
    // and the sort are set again after it.
    auto useRows = [&] {
        Clone(*adoDS);
        SetLockType(ltBatchOptimistic);
        if (!sort.empty()) SetSort(sort);
    };
    useRows();
    if (latestPrior) {
        FsLast();
        // No date before the one asked: the rows of that very date.
        if (IsEmpty() && rowChoiceItem >= 0 && rowChoiceItem < WhereFldValList->Count()) {
            // The index was stored only for a non-null item, so ItemAs needs no check here. The
            // change stays in the caller's list.
            WhereFldValList->ItemAs<TWhereFldListObj>(rowChoiceItem)->WhereFieldComparator = "=";
            adoDS = OpenRecordRows(FsvOps, Rectype, table, WhereFldValList, false, select);
            useRows();
            FsLast();
        }
    } else {
        FsFirst();
    }
    // The clone shares the row store, so the rows outlive the query object.
    adoDS.reset();
    // Jobs open record sets in long loops; let the service's other threads run.
    std::this_thread::yield();
}

TADOrec::TADOrec(TFsvOpsIntf* iFsvOps, std::uint8_t iRecType, DataSet& iAdoDS)
    : Rectype(iRecType), FsvOps(iFsvOps), AssignedADOds(true) {
    col_of_id_.fill(-1);
    Clone(iAdoDS);
    // The clone has its own cursor, so the caller's row must be sought explicitly. An empty source
    // may have no valid bookmark, and then the clone stays where Clone left it.
    const Bookmark current = iAdoDS.GetBookmark();
    if (BookmarkValid(current)) GotoBookmark(current);
}

// Defined here because the header only forward-declares Query, and destroying the unique_ptr to it
// needs the full type.
TADOrec::~TADOrec() = default;

TAssignedADOrec::TAssignedADOrec(TFsvOpsIntf* iFsvOps, std::uint8_t iRecType, DataSet& iAdoDS)
    : TADOrec(iFsvOps, iRecType, iAdoDS) {}

std::string TADOrec::TableText() const {
    if (const std::string_view name = RecTypeTableName(Rectype); !name.empty()) return std::string(name);
    return "record type " + std::to_string(Rectype);
}

void TADOrec::ResolveFieldIds() {
    static_assert(kMaxFieldId < std::tuple_size_v<decltype(col_of_id_)>, "every field id needs its slot");
    col_of_id_.fill(-1);
    // Recorded before the null check, so a closed set also counts as resolved and is not resolved
    // again on each lookup.
    resolved_for_ = Store();
    if (!Store()) return;
    for (int id = 1; id < static_cast<int>(col_of_id_.size()); ++id) {
        const std::string_view name = FieldNameById(Rectype, id);
        if (name.empty()) continue;
        // A column the select list left out keeps -1, which makes FieldOfId answer nullptr.
        if (const Field* f = FindField(name))
            col_of_id_[static_cast<std::size_t>(id)] = static_cast<std::int16_t>(f->Index());
    }
}

Field* TADOrec::FieldOfId(int FldId) {
    if (FldId <= 0 || FldId >= static_cast<int>(col_of_id_.size())) return nullptr;
    const std::shared_ptr<RowStore>& rows = Store();
    // Rows attached since the last resolution (a clone, a load, a close) are resolved again.
    if (rows.owner_before(resolved_for_) || resolved_for_.owner_before(rows)) ResolveFieldIds();
    const int col = col_of_id_[static_cast<std::size_t>(FldId)];
    return col < 0 ? nullptr : &Fields(col);
}

Field& TADOrec::ColumnOfId(int FldId) {
    if (Field* f = FieldOfId(FldId)) return *f;
    throw Exception("Field '" + std::string(FieldNameById(Rectype, FldId)) + "' not found");
}

// ---- reads

Field& TADOrec::TFld(int FldId) {
    Field& f = ColumnOfId(FldId);
    if (f.DataType() == ftBoolean && IsOnRecord() && f.IsNull()) {
        if (State() == dsBrowse) Edit();
        f.SetAsBoolean(false);
    }
    return f;
}

std::string TADOrec::TFldText(int FldId) { return Trim(TFldValue(FldId).AsString()); }

Variant TADOrec::TFldValue(int FldId, int Size) {
    if (!IsOnRecord()) return Variant::Null();
    Field& f = ColumnOfId(FldId);
    const TFieldType type = f.DataType();
    if (IsTextType(type)) {
        std::string s = f.AsString();
        const int size = f.Size();
        // s.size() counts bytes, so this test is only a quick screen; a column size of 0 means no
        // limit.
        if (size > 0 && s.size() > static_cast<std::size_t>(size)) s = Utf8Truncate(s, static_cast<std::size_t>(size));
        return Variant(std::move(s));
    }
    // Text and Boolean are handled before FieldValueByType, which would hand their NULL through
    // instead of "" or False.
    if (type == ftBoolean) return Variant(f.AsBoolean());
    if (type == ftFloat) {
        const double d = f.AsFloat();
        // A NULL rate reads as 0 and so becomes 1 too. The result is then a Currency variant, not
        // a double.
        if (d == 0.0 && IsXRateColumn(Rectype, FldId)) return Variant(Currency(1));
        return Variant(d);
    }
    return FieldValueByType(f, Size);
}

Variant FieldValueByType(const Field& f, int Size) {
    switch (f.DataType()) {
        case ftSmallint:
        case ftInteger:
        case ftWord: return Variant(f.AsInteger());
        case ftLargeint:
        case ftAutoInc: return Variant(static_cast<long long>(f.AsLargeInt()));
        case ftFloat: return Variant(f.AsFloat());
        case ftCurrency:
        case ftBCD:
        case ftFMTBcd: return Variant(f.AsCurrency());
        case ftDate:
        case ftTime:
        case ftDateTime:
        case ftTimeStamp: return Variant::FromDate(f.AsDateTime());
        case ftBytes:
        case ftVarBytes: {
            Variant v = f.AsVariant();
            // With Size 4 a 16-byte block gives its first 4 bytes; with Size 0 it comes back
            // whole.
            if (Size >= 1 && v.VarType() == (varArray | varByte) && v.ArrayCount() > Size)
                v = Variant::FromBytes(v.ArrayBytes().data(), static_cast<std::size_t>(Size));
            return v;
        }
        default: return f.AsVariant();
    }
}

// An empty override means none, and the normal read applies. Otherwise the text is parsed by the
// field's schema type: for an integer field "12" gives 12, while "abc" gives 0. A text override is
// returned as given, without a cut to the column size.
Variant TADOrec::TFldValueWNullChk(int FldId, std::string_view OverrideNullStr, int Size) {
    Field& f = ColumnOfId(FldId);
    if (!f.IsNull() || OverrideNullStr.empty()) return TFldValue(FldId, Size);
    const TFieldType type = FieldTypeById(Rectype, FldId);
    if (IsTextType(type)) return Variant(std::string(OverrideNullStr));
    switch (type) {
        case ftSmallint:
        case ftInteger:
        case ftWord: return Variant(StrToIntDef(OverrideNullStr, 0));
        case ftLargeint:
        case ftAutoInc: return Variant(static_cast<long long>(StrToInt64Def(OverrideNullStr, 0)));
        case ftBoolean: return Variant(StrToBoolDef(OverrideNullStr, false));
        case ftFloat: return Variant(StrToFloatDef(OverrideNullStr, 0.0, FixedFormatSettings()));
        case ftCurrency:
        case ftBCD:
        case ftFMTBcd: return Variant(StrToCurrDef(OverrideNullStr, Currency(), FixedFormatSettings()));
        case ftDate:
        case ftTime:
        case ftDateTime:
        case ftTimeStamp: return Variant::FromDate(QVStrToFmtDateDef(OverrideNullStr, GetSQLDateFormat(), 0.0));
        default: return Variant::Null();
    }
}

bool TADOrec::TFldIsNullorBlank(int FldId) {
    Field& f = ColumnOfId(FldId);
    return f.IsNull() || f.AsString().empty();
}

TacNum TADOrec::TacVal(int FldId) {
    static constexpr ByteSet kTypesWithTacs{4, 12, 17, 24, 103};
    // Other types get kTacNone before the column is looked up, so a missing column raises only for
    // the types listed.
    if (!kTypesWithTacs.Has(Rectype)) return kTacNone;
    return TacFromCode(ColumnOfId(FldId).AsString());
}

bool TADOrec::TFindField(int FldId) { return FieldOfId(FldId) != nullptr; }

bool TADOrec::ContainsFieldSet(const ByteSet& FldSet) {
    for (int id = 0; id <= 255; ++id)
        if (FldSet.Has(id) && !FieldOfId(id)) return false;
    return true;
}

bool TADOrec::IsFrozen() {
    // The column is found by name because its id differs between tables. A type without it, or
    // rows selected without it, reads as not frozen.
    const int id = FieldIdByName(Rectype, std::string(RecTypeFieldPrefix(Rectype)) + "IsFrozen");
    const Field* f = id > 0 ? FieldOfId(id) : nullptr;
    return f && f->AsBoolean();
}

bool TADOrec::EoforEmpty() const { return Eof() || IsEmpty(); }

bool TADOrec::IsOnRecord() const { return Active() && !IsEmpty(); }

std::unique_ptr<MemDataSet> TADOrec::GetTmpADOrec() {
    if (!IsOnRecord() || Bof() || Eof()) return nullptr;
    auto copy = std::make_unique<MemDataSet>();
    // Definitions are added in column order before CreateDataSet, so index i means the same column
    // in both sets when the values are copied.
    for (int i = 0; i < FieldCount(); ++i) {
        const Field& f = Fields(i);
        copy->AddFieldDef(f.FieldName(), f.DataType(), f.Size(), f.Required());
    }
    copy->CreateDataSet();
    copy->Append();
    for (int i = 0; i < FieldCount(); ++i) copy->Fields(i).SetAsVariant(Fields(i).AsVariant());
    copy->Post();
    return copy;
}

}  // namespace qv
