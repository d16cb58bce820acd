// The callback's record writes and loads: inserts with a conflict rule, deletes by field values,
// the purge, and the tax-id, account and field-value lists.
#include <array>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/ByteSet.h"
#include "foundation/QVTypes.h"
#include "foundation/fs_Fins_calendar.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Lists.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "schema/ServerDBAccess.h"
#include "schema/fs_TabDefs.h"
#include "schema/fs_TabView.h"
#include "schema/io_ClBk.h"

namespace qv {

namespace {

constexpr std::size_t kListItemChars = 40;  // tax ids and account numbers of the lists

// An array value is shown as the marker "(bytes)", since its content is not text; other values are
// shown through AsString. This is for messages, not for what is stored.
std::string DatumValueText(const Variant& v) { return v.IsArray() ? std::string("(bytes)") : v.AsString(); }

// Joins all data of the item as "name = value ; " for the error line of a failed record. Data that
// WriteData leaves out for their error code are listed too, and the text keeps its last separator.
std::string DataText(int recType, const TIODataItem& item) {
    std::string text;
    for (const auto& d : item.DataList)
        text += std::string(FieldNameById(recType, d->FieldId)) + " = " + DatumValueText(d->ItemValue) + " ; ";
    return text;
}

// Puts the look-up of the item's stored rows into q: a key field with a value equals it, bound as
// :P<i> by the field's type; one without (NULL, or a value the source lacked or could not convert,
// which is not written either) matches NULL, so that rows written with NULL keys are found again.
// The names of key fields the item holds no datum for are returned.
std::string PrepareKeyLookUp(Query& q, int recType, const std::string& table, const TFieldIdList& keys,
                             const TIODataItem& item) {
    // Indexed by field id so that a key finds its datum directly; slot 0 stays unused and ids
    // outside 1..kMaxFieldId are left out. When two data carry the same id the later one stays,
    // which is also the one that WriteData writes last.
    std::array<const TIODatum*, kMaxFieldId + 1> byId{};
    for (const auto& d : item.DataList)
        if (d->FieldId >= 1 && d->FieldId <= kMaxFieldId) byId[static_cast<std::size_t>(d->FieldId)] = d.get();
    std::string sql = "Select * from " + table + " where ";
    std::string missing;
    for (int i = 0; i < keys.Count(); ++i) {
        const int id = keys[i];
        const TIODatum* d = byId[static_cast<std::size_t>(id)];
        const std::string column(FieldNameById(recType, id));
        // The binding loop below repeats this test in the opposite sense. The two must agree:
        // otherwise a :P name would stay without a value, or a parameter would be asked for that
        // the statement does not hold.
        const bool bound = d && d->DataErrorCode == 0 && !d->ItemValue.IsEmptyOrNull();
        // The number is the key's position, not a count of bound keys. With two keys A and B and
        // no value for A the text becomes "A is null and B=:P2", and the loop below asks for P2 as
        // well.
        sql += (i ? " and " : "") + column + (bound ? "=:P" + std::to_string(i + 1) : std::string(" is null"));
        // Only an absent datum is named to the caller. A datum that is present with an error code
        // or a Null value is also looked up as NULL, but without being listed here.
        if (!d) missing += (missing.empty() ? "" : ", ") + column;
    }
    // Without key fields the condition is 1=0, so no stored row matches and the item is inserted.
    sql += keys.IsEmpty() ? "1=0;" : ";";
    // Rows of one import mostly share which keys are empty: the statement stays as it was.
    if (q.SQL() != sql) q.SetSQL(sql);
    // Runs for each item, also when the statement was kept: the parameters would otherwise still
    // hold the key values of the item before. Keys matched by "is null" have no parameter and are
    // passed over.
    for (int i = 0; i < keys.Count(); ++i) {
        const TIODatum* d = byId[static_cast<std::size_t>(keys[i])];
        if (!d || d->DataErrorCode != 0 || d->ItemValue.IsEmptyOrNull()) continue;
        Param& p = q.Parameters().ParamByName("P" + std::to_string(i + 1));
        p.SetDataType(FieldTypeById(recType, keys[i]));
        p.SetValue(d->ItemValue);
    }
    return missing;
}

// Writes the item's data into the row being edited or inserted.
void WriteData(TIOCallBackType& cb, Query& q, int recType, const ByteSet& unique, const TIODataItem& item) {
    // DataErrorCode decides what happens to a datum: 2 is reported and left out, 1 is left out and
    // reported only in some cases, and other codes are written. A field left out keeps its stored
    // value when the row is being edited. An exception from here makes the caller count the record
    // as failed.
    for (const auto& d : item.DataList) {
        const std::string name(FieldNameById(recType, d->FieldId));
        if (d->DataErrorCode == 2) {
            cb.Progress("Bad Data received. Ignoring field : " + name);
        } else if (d->DataErrorCode == 1) {
            // A field without a value is worth a line only when it is a unique one, and not when
            // its name holds "_seq": a missing sequence is normal for a new row.
            if (unique.Has(d->FieldId) && !ContainsText(name, "_seq"))
                cb.Progress("Null Data Received. Ignoring field : " + name);
        } else {
            // Checked only for data about to be written, so an unknown id that came with error
            // code 1 or 2 does not fail the record.
            if (name.empty())
                throw Exception("Field id " + std::to_string(d->FieldId) + " is no field of table " +
                                std::string(RecTypeTableName(recType)));
            q.FieldByName(name).SetAsVariant(d->ItemValue);
            // For record type 23 the close goes into SPH_Close8 as well: an item with a close of 7
            // stores 7 in both columns. When the data set has no such column, FindField gives null
            // and the second write is left out.
            if (recType == 23 && SameText(name, "SPH_Close"))
                if (Field* close8 = q.FindField("SPH_Close8")) close8->SetAsVariant(d->ItemValue);
        }
    }
}

// Failed is kept apart from NoRows because LoadRows has already reported a failure, while the
// message about missing rows is left to the caller.
enum class LoadOutcome { Rows, NoRows, Failed };

// Opens the select of BuildSelectSQL over the fields and hands each row to addRow. A failure is
// reported with the statement after errorHead.
LoadOutcome LoadRows(TIOCallBackType& cb, int recType, const StringList& fields, TObjectList* where,
                     const std::function<void(Query&)>& addRow, const std::string& errorHead) {
    // Names are trimmed and joined without spaces, for example "SPH_Symbol,SPH_Close".
    std::string fieldList;
    for (int i = 0; i < fields.Count(); ++i) fieldList += (i ? "," : "") + Trim(fields[i]);
    // Declared outside the try so that the handler can report whatever text BuildSelectSQL had
    // built by then; it is empty when the failure came earlier.
    std::string sql;
    try {
        Query q(cb.GetDBHandle());
        BuildSelectSQL(recType, fieldList, where, sql, "", &q);
        q.SetSQL(sql);  // parameters BuildSelectSQL set stay with their names
        q.Open();
        // Rows are handed over one by one, so an error in the middle of the walk returns Failed
        // with the earlier rows already in the caller's result.
        for (q.First(); !q.Eof(); q.Next()) addRow(q);
        return q.IsEmpty() ? LoadOutcome::NoRows : LoadOutcome::Rows;
    } catch (const std::exception& e) {
        cb.Progress(errorHead + sql);
        cb.Progress(std::string("Error - ") + e.what());
        return LoadOutcome::Failed;
    }
}

// Each row as one line: every column's text quoted, joined by ",".
std::function<void(Query&)> AddLine(StringList& lines) {
    // The list is captured by reference and must outlive the returned function. QuotedStr doubles
    // inner quotes, so a row of O'NEIL and 1.5 becomes 'O''NEIL','1.5'.
    return [&lines](Query& q) {
        std::string line;
        for (int c = 0; c < q.FieldCount(); ++c) line += (c ? "," : "") + QuotedStr(q.Fields(c).AsString());
        lines.Add(std::move(line));
    };
}

// Each row as its columns' values.
std::function<void(Query&)> AddValues(TIORowValues& rows) {
    // Holds the caller's container by reference, as AddLine does, and appends without clearing;
    // emptying the old rows is the job of the load's clear function.
    return [&rows](Query& q) {
        std::vector<Variant> row;
        row.reserve(static_cast<std::size_t>(q.FieldCount()));
        for (int c = 0; c < q.FieldCount(); ++c) row.push_back(q.Fields(c).AsVariant());
        rows.push_back(std::move(row));
    };
}

// The argument checks of the loads; false (reported) when the load cannot run.
bool LoadArgsGiven(TIOCallBackType& cb, const std::string& table, const StringList* fields, bool resultGiven,
                   bool valueMissing) {
    // This test comes first because the next one dereferences fields. The result is passed as a
    // bool since the loads have two result types, text lines and value rows.
    if (!fields || !resultGiven || valueMissing) {
        cb.Progress("Error - Parameters not initialized. Could not load fields from table : " + table + ".");
        return false;
    }
    if (fields->IsEmpty()) {
        cb.Progress("No fields to retrieve from table : " + table + ".");
        return false;
    }
    return true;
}

// The first column's non-blank values, cut to the list length.
void AddFirstColumn(Query& q, StringList& list) {
    // Appends to what the list already holds. Only the blank test trims: a value of two spaces is
    // dropped, while one with spaces around it is added with them.
    for (q.First(); !q.Eof(); q.Next()) {
        const std::string v = q.Fields(0).AsString();
        if (!Trim(v).empty()) list.Add(Utf8Truncate(v, kListItemChars));
    }
}

}  // namespace

// Takes the items one by one: look up stored rows by key, let the conflict action choose between
// insert, edit and leaving the row alone, write the data, post. An exception costs only its own
// record; it is reported and the run goes on. True therefore means that the run was carried out,
// even if no record could be written. False comes back for an empty list and for a record type
// without a table.
bool TIOCallBackType::InsertNewWithConflictAction(const TIODataList& DataHolder, int ItemTable,
                                                  TDataConflictActionType ConflictAction, bool UseTransPerPost) {
    const std::int64_t started = TheClock().TickMs();
    const std::string table(RecTypeTableName(ItemTable));
    if (DataHolder.empty()) {
        Progress("No records to update in table : " + table + ".");
        return false;
    }
    if (table.empty()) {
        Progress("Error - Record type " + std::to_string(ItemTable) + " has no database table. No records updated.");
        return false;
    }
    const int count = static_cast<int>(DataHolder.size());
    Progress("Updating Database for Table Type : " + table + " for " + std::to_string(count) + " Records (DCA=" +
             std::to_string(static_cast<int>(ConflictAction)) + ").....");

    // The fields that decide whether a stored row is the same record. Sequence-numbered types use
    // their match key list, the others their primary key, and PrepareKeyLookUp turns the chosen
    // list into the where clause.
    const TFieldIdList keys = IsSequenceNumberedRecType(ItemTable) ? MatchKeyFieldList(ItemTable) : PrimaryKeyFieldList(ItemTable);
    const ByteSet unique = UniqueFieldSet(ItemTable);
    // The member IODataSet is reused for all records. Whatever was open in it is closed here and
    // its statement replaced, so a caller must not keep reading from it across this call.
    Query& q = *IODataSet;
    q.Close();
    q.SetConnection(QuorvelDBHandle);
    q.SetSQL("");
    q.SetLockType(ltOptimistic);
    // dcIgnore looks for nothing: a select of no row to insert into.
    const std::string noRow = "Select * from " + table + " where 1=0;";

    int failed = 0;
    int skipped = 0;  // counted as updated, nothing written
    for (int k = 0; k < count; ++k) {
        const TIODataItem& item = *DataHolder[static_cast<std::size_t>(k)];
        // Leaves before the data set is opened, so there is nothing to close. The record counts as
        // skipped, not as failed.
        if (item.DataList.empty()) {
            Progress("Error - No Fields to update in for Record No: " + std::to_string(k) + "in table " + table +
                     ". Continuing with next record.");
            ++skipped;
            continue;
        }
        // Counts from one, so the first such line comes at k = 99. The "Record No:" messages print
        // k itself, which counts from zero.
        if ((k + 1) % 100 == 0) Progress("Record #" + std::to_string(k + 1));
        try {
            // No look-up is made here, so a stored row with the same key stays beside the new one:
            // a stored close of 3 and an item with 7 leave both rows.
            if (ConflictAction == TDataConflictActionType::dcIgnore) {
                if (q.SQL() != noRow) q.SetSQL(noRow);
                q.Open();
                q.Insert();
            } else {
                const std::string missing = PrepareKeyLookUp(q, ItemTable, table, keys, item);
                if (!missing.empty())
                    Progress("No value for the key field(s) " + missing + " in Record No: " + std::to_string(k) +
                             " for table " + table + ". It is inserted as a new record.");
                q.Open();
                // The move to the last row comes before RecordCount, so that the count covers the
                // whole result even where rows are fetched as the cursor moves. The count then
                // picks the path: 0 inserts, 1 follows the conflict action, more than 1 removes
                // the surplus.
                q.Last();
                const int matches = q.RecordCount();
                // Taken for whatever conflict action reaches the look-up. The surplus rows go, one
                // stored row stays, and the item itself is not written but counted as skipped.
                if (matches > 1) {
                    Progress(std::to_string(matches) + " Matching records found, removing extra records..");
                    // The loop has no step because Delete itself lowers RecordCount. With three
                    // matches it deletes twice and stops with one row left.
                    for (q.First(); q.RecordCount() > 1;) q.Delete();
                    q.Close();
                    ++skipped;
                    continue;
                }
                if (matches == 0) {
                    q.Insert();
                } else if (ConflictAction == TDataConflictActionType::dcOverWrite) {
                    q.Edit();
                } else if (ConflictAction == TDataConflictActionType::dcSkip) {
                    // Skipping leaves through continue and so passes by the Close at the end of
                    // the loop; the data set has to be closed here before the next record sets its
                    // statement.
                    q.Close();
                    ++skipped;
                    continue;
                }
            }
            // dcPrompt and dcFixup ask for a decision nobody is there to make: the stored row stays
            if (q.State() == dsBrowse)
                throw Exception("A stored record matches and conflict action DCA=" +
                                std::to_string(static_cast<int>(ConflictAction)) + " does not write over it.");
            // The data set is in insert or edit state here, since the check above throws when it
            // is still browsing. With UseTransPerPost each post gets a transaction of its own, so
            // a failed one is undone without touching the records before it.
            WriteData(*this, q, ItemTable, unique, item);
            if (UseTransPerPost)
                QuorvelDBHandle->Atomically([&] { q.Post(); });
            else
                q.Post();
        } catch (const std::exception& e) {
            // Also receives the exceptions thrown on purpose above and in WriteData, so a conflict
            // without a decision and an unknown field id are reported in the same form as a
            // database error.
            Progress("Error Posting record - Values : " + std::string(e.what()) + "\r\n" + DataText(ItemTable, item));
            ++failed;
        }
        // Reached after a post and after a failure alike. After a failure it also ends the
        // unfinished edit or insert, so that the next record starts from a closed data set.
        q.Close();
    }
    q.SetSQL("");
    // Skipped records count as updated here: of three records with one skipped and one failed, the
    // line says 2 out of 3. The elapsed milliseconds are divided by 86,400,000, the milliseconds
    // of a day, to give the day fraction that is formatted; 3,723,045 ms comes out as
    // 01:02:03:045.
    Progress(std::to_string(count - failed) + " Records out of " + std::to_string(count) + " updated for Table :" +
             table + " in " + FormatTimeStampMs(static_cast<double>(TheClock().TickMs() - started) / 86'400'000.0));
    Progress(std::to_string(skipped) + " Records skipped and " + std::to_string(failed) + " failed for Table :" + table);
    return true;
}

// Reuses the select builder so that deletes and loads read a where-list alike: "Select * from T
// where ..." is turned into "Delete from T where ...", and the parameters that were set on q are
// kept.
bool TIOCallBackType::ClearRecsForFldValues(int Rectype, TObjectList* WhereFldValList) {
    std::string sql;
    try {
        Query q(QuorvelDBHandle);
        BuildSelectSQL(Rectype, "*", WhereFldValList, sql, "", &q);
        // The first star is the select list's own. The text after it starts with a space, so
        // "Delete" can be put straight before it. Without a star there is no select to convert,
        // and the exception ends in the report below.
        const std::size_t star = sql.find('*');
        if (star == std::string::npos) throw Exception("No delete statement could be built from the conditions.");
        sql = "Delete" + sql.substr(star + 1);
        q.SetSQL(sql);  // the typed parameters stay
        // The delete is undone as a unit when it fails. Inside a transaction of the caller only
        // the delete is undone, and that transaction stays usable.
        QuorvelDBHandle->Atomically([&] { q.ExecSQL(); });
        return true;
    } catch (const std::exception& e) {
        Progress("Error - Could not delete records from table : " + std::string(RecTypeTableName(Rectype)) + ". " +
                 e.what() + " SqlCmd=" + sql);
        return false;
    }
}

bool TIOCallBackType::RemoveTmpRecsForRecType(int Rectype) {
    const std::string field = TempRecordFieldName(Rectype);
    if (field.empty()) return true;  // the type has no temporary rows
    TObjectList where;
    where.Add(std::make_unique<TWhereFldListObj>(field, ftBoolean, "=", "True"));
    // The result is dropped on purpose: a failed delete has already been reported through
    // Progress, and the answer stays true.
    ClearRecsForFldValues(Rectype, &where);
    return true;
}

// Since each table has its own transaction, the tables emptied before a failure stay empty and the
// later ones keep their rows. The order matters where rows of one table refer to another: a row
// that is still referred to makes the delete, and with it the purge, fail.
bool TIOCallBackType::PurgeEntireDB() {
    for (int rt = 1; rt <= 30; ++rt) {
        const std::string table(RecTypeTableName(rt));
        try {
            QuorvelDBHandle->Atomically([&] { QuorvelDBHandle->Execute("Delete from " + table + ";"); });
        } catch (const std::exception& e) {
            Progress("Error - Could not purge table : " + table + ". " + e.what());
            return false;
        }
    }
    return true;
}

// Adds to TaxIdList without clearing it, so a caller that wants only this result passes an empty
// list. True tells that rows were found; if all their ids are blank, nothing is added.
bool TIOCallBackType::BuildTaxIdListFromDB(StringList& TaxIdList, std::string_view UserRepId) {
    try {
        Query q(QuorvelDBHandle);
        if (UserRepId.empty()) {
            q.SetSQL("Select CDT_TaxIdentifier from Client_Details;");
        } else {
            q.SetSQL("Select CDT_TaxIdentifier from Client_Details where CDT_RepId = :RepId;");
            // Bound as a parameter, so a quote in the id is part of the compared text and not of
            // the statement.
            q.Parameters().ParamByName("RepId").SetAsString(UserRepId);
        }
        q.Open();
        if (q.IsEmpty()) return false;
        AddFirstColumn(q, TaxIdList);
        return true;
    } catch (const std::exception& e) {
        Progress("Error - Could not read the tax ids from table : Client_Details. " + std::string(e.what()));
        return false;
    }
}

bool TIOCallBackType::BuildAcctNumListFromDB(StringList& AcctNumList, const StringList& TaxIdList) {
    // Comes before the Clear, so a call without tax ids leaves the caller's account list as it
    // was.
    if (TaxIdList.IsEmpty()) return false;
    AcctNumList.Clear();
    try {
        TObjectList where;
        where.Add(std::make_unique<TWhereFldListObj>("ADT_TaxIdentifier", ftString, " in ", TaxIdList.CommaText()));
        StringList fields;
        fields.Add("ADT_ClientAccountNumber");
        // 3 is the record type of Account_Details. The select returns the single column named in
        // fields, which is the one AddFirstColumn reads. When no data set comes back the answer is
        // false without a message, and AcctNumList is already cleared; a data set without rows
        // still gives true.
        const std::unique_ptr<Query> q = OpenTableDataSet(QuorvelDBHandle, 3, &fields, "", ltReadOnly, &where);
        if (!q) return false;
        AddFirstColumn(*q, AcctNumList);
        return true;
    } catch (const std::exception& e) {
        Progress("Error - Could not read the account numbers from table : Account_Details. " + std::string(e.what()));
        return false;
    }
}

namespace clbk_loads_detail {

// The loads by one field value: the value is bound as a quoted text; addRow takes each row.
bool LoadForFldValue(TIOCallBackType& cb, int ItemTable, std::string_view WhereFldName, std::string_view WhereValueStr,
                     const StringList* SelectFldList, bool resultGiven, const std::function<void()>& clear,
                     const std::function<void(Query&)>& addRow, bool NotFoundMsg) {
    const std::string table(RecTypeTableName(ItemTable));
    // A field name without a value is refused, so that it does not turn into a search for an empty
    // text. No field name at all is allowed and selects the whole table, because the where-list
    // then stays empty.
    if (!LoadArgsGiven(cb, table, SelectFldList, resultGiven, !WhereFldName.empty() && WhereValueStr.empty()))
        return false;
    const std::string quoted = QuotedStr(WhereValueStr);
    TObjectList where;
    if (!WhereFldName.empty())
        where.Add(std::make_unique<TWhereFldListObj>(std::string(WhereFldName), ftString, "=", quoted));
    // Runs after the argument checks, so a refused call leaves the caller's old result in place,
    // whereas a query that finds nothing or fails leaves none of it.
    clear();
    const LoadOutcome got = LoadRows(cb, ItemTable, *SelectFldList, &where, addRow,
                                     "LoadRecsForFldValue: Could not retrieve fields from table : " + table + ". SqlCmd=");
    // Only the empty result is reported here, and only on request; a failure has had its lines
    // from LoadRows and would otherwise be reported twice.
    if (got == LoadOutcome::NoRows && NotFoundMsg) {
        if (WhereFldName.empty()) cb.Progress("No records found from table : " + table);
        else
            cb.Progress("No records found from table : " + table + " with condition : " + std::string(WhereFldName) +
                        " = " + quoted);
    }
    return got == LoadOutcome::Rows;
}

// The loads by a where-list.
bool LoadForFldValueList(TIOCallBackType& cb, int ItemTable, TObjectList* WhereFldList, const StringList* SelectFldList,
                         bool resultGiven, const std::function<void()>& clear,
                         const std::function<void(Query&)>& addRow) {
    const std::string table(RecTypeTableName(ItemTable));
    if (!LoadArgsGiven(cb, table, SelectFldList, resultGiven, false)) return false;
    // As in LoadForFldValue, the old result is dropped only once the arguments are accepted.
    clear();
    const LoadOutcome got =
        LoadRows(cb, ItemTable, *SelectFldList, WhereFldList, addRow,
                 "LoadRecsForFldValueList: Could not retrieve fields from table : " + table + ".  SqlCmd=");
    // There is no switch for this message, unlike in the load by one value, and the conditions are
    // not repeated in it.
    if (got == LoadOutcome::NoRows) cb.Progress("No records found from table : " + table);
    return got == LoadOutcome::Rows;
}

}  // namespace clbk_loads_detail

bool TIOCallBackType::LoadRecsForFldValue(int ItemTable, std::string_view WhereFldName, std::string_view WhereValueStr,
                                          const StringList* SelectFldList, StringList* ResultRecords, bool NotFoundMsg) {
    // AddLine needs a list to refer to, so a null ResultRecords passes an empty function instead.
    // Neither that function nor the clear lambda is called then, because LoadArgsGiven refuses the
    // call first.
    return clbk_loads_detail::LoadForFldValue(
        *this, ItemTable, WhereFldName, WhereValueStr, SelectFldList, ResultRecords != nullptr,
        [&] { ResultRecords->Clear(); }, ResultRecords ? AddLine(*ResultRecords) : nullptr, NotFoundMsg);
}

bool TIOCallBackType::LoadRecsForFldValueList(int ItemTable, TObjectList* WhereFldList, const StringList* SelectFldList,
                                              StringList* ResultRecords) {
    return clbk_loads_detail::LoadForFldValueList(*this, ItemTable, WhereFldList, SelectFldList,
                                                  ResultRecords != nullptr, [&] { ResultRecords->Clear(); },
                                                  ResultRecords ? AddLine(*ResultRecords) : nullptr);
}

bool TIOCallBackType::LoadRecValuesForFldValue(int ItemTable, std::string_view WhereFldName,
                                               std::string_view WhereValueStr, const StringList* SelectFldList,
                                               TIORowValues* ResultRows, bool NotFoundMsg) {
    // Differs from the text load only in the clear and row functions, so checks, statement and
    // messages are shared, including the "LoadRecsForFldValue" prefix of an error line.
    return clbk_loads_detail::LoadForFldValue(
        *this, ItemTable, WhereFldName, WhereValueStr, SelectFldList, ResultRows != nullptr,
        [&] { ResultRows->clear(); }, ResultRows ? AddValues(*ResultRows) : nullptr, NotFoundMsg);
}

bool TIOCallBackType::LoadRecValuesForFldValueList(int ItemTable, TObjectList* WhereFldList,
                                                   const StringList* SelectFldList, TIORowValues* ResultRows) {
    // Takes the path of LoadRecsForFldValueList with AddValues in place of AddLine; a null
    // ResultRows is turned away by the same argument check.
    return clbk_loads_detail::LoadForFldValueList(*this, ItemTable, WhereFldList, SelectFldList,
                                                  ResultRows != nullptr, [&] { ResultRows->clear(); },
                                                  ResultRows ? AddValues(*ResultRows) : nullptr);
}

}  // namespace qv
