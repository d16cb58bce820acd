// Writes that mark rows for recomputation, renaming a value across a table, handing the positions of
// a changed security to the job server, the duplicate test for rows that come back from a client,
// and row counts.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "finops/FsvOpsWhere.h"
#include "finops/JobSubmitter.h"
#include "finops/RecClassIntf.h"
#include "finops/TFsvOps.h"
#include "finops/TFsvOps_dups.h"
#include "finops/TFsvOps_dated_util.h"
#include "finops/TFsvOps_rename_util.h"
#include "finops/TFsvOps_rows_util.h"
#include "foundation/QVUtils.h"
#include "platform/db/Connection.h"
#include "platform/db/Dialect.h"
#include "platform/db/MemDataSet.h"
#include "platform/db/Params.h"
#include "platform/db/Query.h"
#include "platform/db/ValueText.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Strings.h"
#include "schema/ServerDBAccess.h"
#include "schema/fs_TabDefs.h"
#include "schema/fs_TabView.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_CDSrec.h"
#include "schema/io_ClBk.h"

namespace qv {

namespace {

constexpr std::uint8_t kMkValuations = 13;
constexpr std::uint8_t kMkFundTransactions = 17;
constexpr std::size_t kMkSymbolChars = 17;
constexpr int kMkSeqFld = 1;

Connection* MkConnection(const TFsvOps& ops) {
    Connection* db = ops.DBConnection();
    return db && db->Connected() ? db : nullptr;
}

void MkTrace(std::string_view where, const std::exception& e) {
    if (cDebugLevel > 0) DebugTrace("  In TFsvOps." + std::string(where) + " . Exception Msg : " + e.what());
}

// A parameter of the column's type holding a caller's text (converted when the statement runs).
void MkBindText(Param& p, TFieldType type, std::string_view value) {
    if (IsTextType(type)) {
        p.SetAsString(value);
    } else {
        p.SetDataType(type);
        p.SetValue(Variant(std::string(value)));
    }
}

bool MkIsDateType(TFieldType t) { return t == ftDate || t == ftDateTime || t == ftTimeStamp; }

// Whether a value says nothing: NULL, or the empty text, zero, False or no date that a NULL reads
// as. Stored rows hold NULL and these alike, so such a field is compared on the rows, not in SQL.
bool MkIsBlank(const Variant& v, TFieldType type) {
    if (v.IsEmptyOrNull()) return true;
    if (IsTextType(type)) return Trim(v.AsString()).empty();
    if (type == ftBoolean) return !v.AsBoolean();
    if (MkIsDateType(type)) return v.AsDate() <= 2;  // dates at or before day 2 are no date
    if (type == ftTime) return v.AsDate() == 0;
    return v.AsDouble() == 0;
}

// The text a where-list item of the column's type reads back as the same value; empty for a type
// that is compared on the rows.
std::string MkWhereText(const TFsvOps& ops, const Variant& v, TFieldType type) {
    switch (type) {
        case ftBoolean: return v.AsBoolean() ? "True" : "False";
        case ftSmallint:
        case ftInteger:
        case ftWord:
        case ftLargeint: return std::to_string(v.AsInt64());
        case ftFloat:
        case ftBCD:
        case ftFMTBcd: return dbtext::FloatText(v.AsDouble());
        case ftCurrency: return dbtext::CurrencyText(v.AsCurrency());
        case ftDate:
        case ftDateTime:
        case ftTimeStamp: return dbtext::DateTimeText(v.AsDate());
        case ftTime: return dbtext::TimeText(v.AsDate());
        default: return IsTextType(type) ? rename::ExactText(ops, v.AsString()) : std::string();
    }
}

// One identifying field of the row under test.
struct MkKeyField {
    int id = 0;
    std::string_view column;  // the catalogue's
    TFieldType type = ftUnknown;
    Variant value;
    std::string whereText;  // the value as SQL compares it; empty for a blank one or a type SQL does not
    bool onRows = false;    // compared on the stored rows rather than in SQL
};

// Whether a stored row's value matches the row under test's value of a field compared on the rows.
bool MkSameOnRow(const MkKeyField& k, const Variant& stored) {
    if (MkIsBlank(k.value, k.type)) return MkIsBlank(stored, k.type);
    if (MkIsBlank(stored, k.type)) return false;
    if (IsTextType(k.type)) return SameText(k.value.AsString(), stored.AsString());
    return k.value == stored;
}

// The field of the row under test; a row without an identifying column cannot be tested.
const Field& MkRowField(DataSet& row, std::uint8_t rectype, std::string_view column) {
    const Field* f = row.FindField(column);
    if (!f)
        throw Exception("The duplicate test of a " + std::string(RecTypeTableName(rectype)) + " row needs its column " +
                        std::string(column) + ", which the row given lacks.");
    return *f;
}

// Whether rows of the type can duplicate stored ones at all, and the data set holds a row to test.
bool MkMayDuplicate(std::uint8_t rectype, DataSet& row) {
    // Only sequence-numbered rows can duplicate one another; clients, accounts, securities and the
    // user tables never do.
    if (!IsSequenceNumberedRecType(rectype)) return false;
    // The work sets live in memory: no stored row can match.
    if (RecTypeTableName(rectype).empty()) return false;
    return row.Active() && !row.IsEmpty();
}

// The identifying fields of the row under test with its values.
std::vector<MkKeyField> MkKeyFields(const TFsvOps& ops, std::uint8_t rectype, const TFieldIdList& keys,
                                    DataSet& row) {
    const int repFld = RepIdFieldId(rectype);
    std::vector<MkKeyField> fields;
    fields.reserve(static_cast<std::size_t>(keys.Count()));
    for (const std::uint8_t id : keys) {
        MkKeyField k;
        k.id = id;
        k.column = FieldNameById(rectype, id);
        if (k.column.empty()) continue;
        k.type = FieldTypeById(rectype, id);
        k.value = MkRowField(row, rectype, k.column).AsVariant();
        if (!MkIsBlank(k.value, k.type)) k.whereText = MkWhereText(ops, k.value, k.type);
        // A representative id goes on the rows too: in SQL, a miss would be retried with the user's own.
        k.onRows = k.whereText.empty() || id == repFld;
        fields.push_back(std::move(k));
    }
    return fields;
}

// Appends to key a form of the value that another value's form equals exactly when the test counts
// the two the same: blank, the text without regard to (ASCII) case, or the text SQL compares by.
// False for a value of a type only the database compares.
bool MkAppendKey(const TFsvOps& ops, const MkKeyField& k, const Variant& v, std::string& key) {
    std::string part;
    if (MkIsBlank(v, k.type)) {
        part = "B";
    } else if (IsTextType(k.type)) {
        part = "T" + UpperCase(v.AsString());
    } else {
        const std::string text = MkWhereText(ops, v, k.type);
        if (text.empty()) return false;
        part = "V" + text;
    }
    key += std::to_string(part.size());
    key += ':';
    key += part;
    return true;
}

// The column joins the select list unless the list names it already.
void MkSelectColumn(std::string& select, std::string_view column) {
    if (dated::SelectNames(select, column)) return;
    if (!select.empty()) select += ',';
    select += column;
}

// A text SQL compares: the engines fold the case of letters beyond ASCII differently.
bool MkHasNonAscii(const MkKeyField& k) {
    if (k.onRows || !IsTextType(k.type)) return false;
    const std::string text = k.value.AsString();
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) > 127; });
}

}  // namespace

namespace rename {

std::string ExactText(const TFsvOps& Ops, std::string_view Text) {
    const Connection* db = MkConnection(Ops);
    return db ? db->GetDialect().TextLiteral(Text) : std::string(Text);
}

TFieldRename RunFieldRename(TFsvOps& Ops, std::uint8_t RecType, int FldId, std::string_view OldValue,
                            std::string_view NewValue) {
    TFieldRename result;
    if (SequenceFieldName(RecType).empty()) return result;
    const std::string table(RecTypeTableName(RecType));
    const std::string column(FieldNameById(RecType, FldId));
    if (column.empty()) {
        result.Error = table + " has no field " + std::to_string(FldId) + "; no value was renamed.";
        return result;
    }
    if (!Ops.DBConnection()) {
        result.Error = "No value of " + column + " was renamed: the job has no database connection.";
        return result;
    }
    // Names from the catalogue, values bound: no value can end up as SQL.
    Params params;
    const TFieldType type = FieldTypeById(RecType, FldId);
    MkBindText(params.Add("NewValue"), type, NewValue);
    MkBindText(params.Add("OldValue"), type, OldValue);
    const std::string sql = "update " + table + " set " + column + "=:NewValue where " + column + "=:OldValue";
    std::int64_t affected = 0;
    Ops.CallBackObj()->ExecSQLOnQuorvelDB(sql, params, affected, result.Error);
    result.Ran = true;
    return result;
}

}  // namespace rename

// ---- marking rows perturbed

void TFsvOps::PerturbNextPFTrecAfterDate(std::string_view PortfolioId, TDateTime Date, std::string_view FAAcctNum) {
    static const int dateFld = dated::Fld(kMkFundTransactions, "PFT_Date");
    static const int perturbedFld = dated::Fld(kMkFundTransactions, "PFT_Perturbed");
    // The sequence column is what the write finds the row again by.
    auto next = GetNextPFTrecAfterDate(PortfolioId, FAAcctNum, "", TacSet(), Date,
                                       "PFT_Sequence,PFT_Date,PFT_Perturbed");
    if (!next || !next->IsOnRecord()) return;
    next->FsFirst();
    if (next->TFldValue(dateFld).AsDate() <= Date) return;
    next->SeTFld(perturbedFld, Variant(true));
    next->UpdateBatch(arAll);
}

void TFsvOps::PerturbAPVLRecForDate(std::string_view AcctNum, TDateTime ADate) {
    static const int perturbedFld = dated::Fld(kMkValuations, "PVL_Perturbed");
    auto day = GetPVLrecsForDateRange(AcctNum, ADate, ADate, "*");
    if (!day || !day->IsOnRecord()) return;
    day->SeTFld(perturbedFld, Variant(true));
    day->UpdateBatch(arAll);
}

void TFsvOps::SubmitPerturbPPOrecsForSLFChangesJob(std::string_view Symbol) {
    const std::string symbol = Utf8Truncate(Symbol, kMkSymbolChars);
    if (TPFXcalcs* calcs = PFXcalcs()) calcs->GetRelevantSLFrec(symbol, true);
    TAutoSubmitResult result = TAutoSubmitResult::Done;
    {
        const std::unique_ptr<TJobSubmitter> submitter = CreateJobSubmitter();
        result = submitter->SubmitSLFPerturbPPOJob(UserId(), symbol);
        PauseMs(15);
    }
    // The submitter reports trouble by its result; the positions would silently stay stale.
    if (result != TAutoSubmitResult::Done)
        throw Exception(AutoSubmitFailureText("The recomputation of the positions holding " + symbol, result));
}

// ---- renaming values

std::string TFsvOps::ChangeFieldValueFromOldToNew(std::uint8_t RecType, int FldId, std::string_view OldValue,
                                                  std::string_view NewValue) {
    const rename::TFieldRename renamed = rename::RunFieldRename(*this, RecType, FldId, OldValue, NewValue);
    if (renamed.Ran) PauseMs(rename::kPauseMs);
    return renamed.Error;
}

int TFsvOps::ChangeSymbFldValue(std::uint8_t RecType, std::string_view OldSymb, std::string_view NewSymb) {
    const int symbolFld = SymbolFieldId(RecType);
    if (OldSymb.empty() || NewSymb.empty() || symbolFld <= 0) return 0;
    std::string select(FieldNameById(RecType, symbolFld));
    if (const std::string_view seq = SequenceFieldName(RecType); !seq.empty()) select = std::string(seq) + "," + select;
    // The batch write finds each row again by the table's key.
    for (const std::uint8_t key : PrimaryKeyFieldList(RecType)) {
        const std::string_view name = FieldNameById(RecType, key);
        if (!name.empty() && !dated::SelectNames(select, name)) select += "," + std::string(name);
    }
    // Only the rows holding that very symbol: "*" is a symbol here, not every row.
    TFsvWhere where(RecType);
    where.AddTyped(symbolFld, ftString, "=", rename::ExactText(*this, OldSymb));
    auto rows = where.Open(this, RecClassFor(RecType, TRecLookupKind::ForValue), select);
    // Renamed rows may move within the set's sort order: visit them by bookmark.
    const std::vector<Bookmark> marks = rowset::Bookmarks(*rows);
    const Variant newSymbol{std::string(NewSymb)};
    int changed = 0;
    for (const Bookmark& bm : marks) {
        rows->GotoBookmark(bm);
        if (rows->SeTFld(symbolFld, newSymbol)) ++changed;
    }
    if (changed > 0) rows->UpdateBatch(arAll);
    PauseMs(100);
    return changed;
}

// ---- the duplicate test

bool TFsvOps::RecIsDuplicate(std::uint8_t RecType, DataSet& DataSetRec, TUpdateKind UpdateKind) {
    if (!MkMayDuplicate(RecType, DataSetRec)) return false;
    const bool clientRows = dynamic_cast<MemDataSet*>(&DataSetRec) != nullptr;
    const std::string_view seqColumn = SequenceFieldName(RecType);

    // The row's own sequence number: for client rows the one it was read with.
    std::int64_t ownSeq = -1;
    if (const Field* seq = seqColumn.empty() ? nullptr : DataSetRec.FindField(seqColumn)) {
        if (clientRows) {
            TXDSrec change(this, RecType, nullptr, nullptr, UpdateKind, &DataSetRec, nullptr);
            ownSeq = change.XFldValue(kMkSeqFld, vtOldValue, Variant(-1)).AsInt64();
        } else if (!seq->IsNull()) {
            ownSeq = seq->AsLargeInt();
        }
    }
    if (clientRows && ownSeq >= 0) {
        // An edit of a stored row is not a duplicate of itself.
        auto stored = GetADOrecWithSeqNum(RecType, ownSeq, seqColumn);
        if (stored && stored->IsOnRecord()) return false;
    }

    const TFieldIdList keys = MatchKeyFieldList(RecType);
    if (keys.IsEmpty()) return false;
    const std::vector<MkKeyField> fields = MkKeyFields(*this, RecType, keys, DataSetRec);
    TFsvWhere where(RecType);
    std::string select(seqColumn);
    for (const MkKeyField& k : fields) {
        if (k.onRows) {
            MkSelectColumn(select, k.column);
        } else {
            where.Add(k.id, "=", k.whereText);
        }
    }
    if (where.Count() == 0) where.AddTyped(kMkSeqFld, ftLargeint, "is not", "null");
    auto matches = where.Open(this, TRecClass::ADOrec, select);

    const auto matchesOnRow = [&] {
        for (const MkKeyField& k : fields)
            if (k.onRows && !MkSameOnRow(k, matches->FieldByName(k.column).AsVariant())) return false;
        return true;
    };
    for (matches->FsLast(); matches->IsOnRecord() && !matches->Bof(); matches->Prior()) {
        if (!matchesOnRow()) continue;
        if (UpdateKind == ukInsert) return true;
        const Field* seq = seqColumn.empty() ? nullptr : matches->FindField(seqColumn);
        if (!seq || seq->AsLargeInt() != ownSeq) return true;
    }
    return false;
}

TNewRowDuplicates::TNewRowDuplicates(TFsvOps& Ops, std::uint8_t RecType, std::vector<int> GroupFlds)
    : ops_(Ops), rectype_(RecType), groupFlds_(std::move(GroupFlds)), keys_(MatchKeyFieldList(RecType)) {}

TNewRowDuplicates::~TNewRowDuplicates() = default;

bool TNewRowDuplicates::IsDuplicate(DataSet& Row) {
    if (!MkMayDuplicate(rectype_, Row)) return false;
    // A client's rows carry the sequence number they were read with; the row-by-row test knows them.
    if (keys_.IsEmpty() || dynamic_cast<MemDataSet*>(&Row)) return ops_.RecIsDuplicate(rectype_, Row, ukInsert);
    const std::vector<MkKeyField> fields = MkKeyFields(ops_, rectype_, keys_, Row);
    std::string key;
    bool inSql = false;
    for (const MkKeyField& k : fields) {
        if (MkHasNonAscii(k) || !MkAppendKey(ops_, k, k.value, key))
            return ops_.RecIsDuplicate(rectype_, Row, ukInsert);
        inSql = inSql || !k.onRows;
    }

    // The group's stored rows: those that hold the row's values of the group fields it has. Each of
    // them is also one of the row's fields, so no stored row that agrees with the row is left out.
    std::vector<const MkKeyField*> selectBy;
    std::string group;
    for (const int id : groupFlds_) {
        const auto k = std::find_if(fields.begin(), fields.end(), [id](const MkKeyField& f) { return f.id == id; });
        if (k == fields.end() || k->whereText.empty()) continue;
        selectBy.push_back(&*k);
        group += std::to_string(id) + '=' + std::to_string(k->whereText.size()) + ':' + k->whereText;
    }
    // Without a value to select by, the row-by-row test's own query is as narrow as any.
    if (selectBy.empty() || !inSql) return ops_.RecIsDuplicate(rectype_, Row, ukInsert);

    auto known = stored_.find(group);
    if (known == stored_.end()) {
        TFsvWhere where(rectype_);
        for (const MkKeyField* k : selectBy) where.Add(k->id, "=", k->whereText);
        std::string select(SequenceFieldName(rectype_));
        for (const MkKeyField& k : fields) MkSelectColumn(select, k.column);
        auto rows = where.Open(&ops_, TRecClass::ADOrec, select);
        std::unordered_set<std::string> keys;
        for (rows->FsFirst(); rows->IsOnRecord() && !rows->Eof(); rows->Next()) {
            // The types are the row's, whose values all had a key.
            std::string storedKey;
            for (const MkKeyField& k : fields) MkAppendKey(ops_, k, rows->FieldByName(k.column).AsVariant(), storedKey);
            keys.insert(std::move(storedKey));
        }
        known = stored_.emplace(std::move(group), std::move(keys)).first;
    }
    return known->second.count(key) > 0;
}

// ---- counts

std::int64_t TFsvOps::GetDBRecordCountForRecType(std::uint8_t RecType, TObjectList* WhereFldValList) {
    Connection* db = MkConnection(*this);
    if (!db) return 0;
    std::int64_t count = 0;
    try {
        ReadKeepingTransaction(*db, [&] { GetTableRecordCount(db, RecType, count, WhereFldValList); });
    } catch (const std::exception& e) {
        MkTrace("GetDBRecordCountForRecType", e);
        return 0;
    }
    return count;
}

std::int64_t TFsvOps::GetUniqueDBRecordCountForRecType(std::uint8_t RecType, std::string_view AFieldName) {
    if (Trim(AFieldName).empty()) return 0;
    Connection* db = MkConnection(*this);
    if (!db) return -1;
    std::int64_t count = -1;
    try {
        // The select builder accepts only a column of the table here.
        ReadKeepingTransaction(*db, [&] { GetFieldDistinctCount(db, RecType, count, AFieldName); });
    } catch (const std::exception& e) {
        MkTrace("GetUniqueDBRecordCountForRecType", e);
        return -1;
    }
    return count;
}

std::int64_t TFsvOps::GetUniqueDBRecordCountForFldVal(std::uint8_t RecType, int DistinctFldId, int ForFldEqId,
                                                      std::string_view ForFldValue) {
    const std::string_view table = RecTypeTableName(RecType);
    const std::string_view distinctColumn = FieldNameById(RecType, DistinctFldId);
    const std::string_view forColumn = FieldNameById(RecType, ForFldEqId);
    if (table.empty()) return -1;
    if (distinctColumn.empty() || forColumn.empty()) return 0;
    Connection* db = MkConnection(*this);
    if (!db) return -1;
    std::int64_t count = -1;
    try {
        Query q(db);
        q.SetSQL("SELECT count(distinct " + std::string(distinctColumn) + ") FROM " + std::string(table) + " WHERE " +
                 std::string(forColumn) + " = :ForValue");
        MkBindText(q.Parameters().ParamByName("ForValue"), FieldTypeById(RecType, ForFldEqId), ForFldValue);
        ReadKeepingTransaction(*db, [&] {
            q.Open();
            if (!q.IsEmpty()) count = q.Fields(0).AsLargeInt();
            q.Close();
        });
    } catch (const std::exception& e) {
        MkTrace("GetUniqueDBRecordCountForFldVal", e);
        return -1;
    }
    return count;
}

}  // namespace qv
