/*
 * Moves staged import records between in-memory lists, one per record type, and the job's
 * database, which is reached through a callback taken from FsvOps. Loading appends stored rows to
 * a list and marks their values with DataErrorCode 1; writing reads that mark to leave out
 * unchanged fields, then empties the list. The deletions bypass the lists and act on stored rows
 * by a single field's value. Without a callback, loads and writes answer false and deletions do
 * nothing.
 */
#include "import/io_DatOps.h"

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "finops/FAcalcsIntf.h"
#include "finops/PFXcalcsIntf.h"
#include "finops/TFsvOps.h"
#include "foundation/QVTypes.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "schema/fs_TabDefs.h"
#include "schema/fs_TabView.h"
#include "schema/fsv_ADOrec.h"
#include "schema/io_ClBk.h"
#include "schema/io_Decl.h"

namespace qv {

namespace iodatops_detail {

constexpr std::size_t kWhereNameChars = 40;
// Writing this type makes MoveWrkRecsToDB collect a fund id and the earliest date for the fund
// update that follows.
constexpr int kFundTransType = 17;

// A datum's value as a progress line shows it.
std::string ValueText(const Variant& v) {
    if (v.IsEmptyOrNull() || v.IsArray()) return {};
    return v.AsString();
}

// An identifying value that is missing once its blanks are gone.
bool IsBlankKey(const Variant& v) {
    const std::string text = ValueText(v);
    // An empty range satisfies all_of, so null, empty and array values count as blank along with
    // runs of spaces. A tab does not.
    return std::all_of(text.begin(), text.end(), [](char c) { return c == ' '; });
}

// Deletes the stored rows of a type whose field equals the value, in the callback's own transaction;
// a failure is the callback's to report.
void DeleteRows(TIOCallBackType& cb, int Rectype, int FieldId, std::string_view Value) {
    TObjectList where;
    where.Add(std::make_unique<TWhereFldListObj>(Utf8Truncate(FieldNameById(Rectype, FieldId), kWhereNameChars),
                                                 ftString, "=", QuotedStr(Value)));
    cb.ClearRecsForFldValues(Rectype, &where);
}

void DeleteRowsForEach(TIOCallBackType& cb, int Rectype, int FieldId, const StringList& Values) {
    for (int i = 0; i < Values.Count(); ++i) DeleteRows(cb, Rectype, FieldId, Values[i]);
}

// The portfolio tables, each keyed by the account number or fund id in field 2.
constexpr int kPfTypes[] = {12, 13, 14, 15, 16, 17, 18, 30, 29};

// The record types a staged transaction names its symbol, date and quantity in.
struct TTradeFields {
    int symbol, date, quantity;
};

// Leaves f untouched when it answers false, so callers must test the answer before using the field
// numbers.
bool TradeFieldsFor(std::uint8_t type, TTradeFields& f) {
    switch (type) {
        case 4: f = {7, 5, 13}; return true;
        case 12: f = {4, 3, 11}; return true;
        default: return false;
    }
}

// Type 18 is left out although the portfolio deletions cover its stored rows.
ByteSet StagedTypes() {
    ByteSet s = ByteSet::Range(1, 17);
    s |= ByteSet::Range(19, 28);
    s.Include(100);
    s.Include(102);
    return s;
}

}  // namespace iodatops_detail

TImportDatOps::TImportDatOps(TFsvOps* iFsvOps) : TDatOps(iFsvOps) {
    using namespace iodatops_detail;
    KeepListsOf(StagedTypes());
}

// A non-null answer also proves FsvOps non-null, which MoveWrkRecsToDB relies on when it reaches
// for the fund calculations.
TIOCallBackType* TImportDatOps::Callback() const { return FsvOps ? FsvOps->CallBackObj() : nullptr; }

// Rows are added to whatever the list already holds; nothing here clears it first. The answer is
// the callback's.
bool TImportDatOps::LoadWrkRecsWithFld(std::uint8_t RecType, std::uint8_t FldId, std::string_view FldValue,
                                       TObjectList* FldValueList) {
    TIOCallBackType* cb = Callback();
    if (!cb || !FindRecList(RecType)) return false;
    // Every column of the type's own table, in field order.
    StringList select;
    // Runs parallel to select and gives each selected column its field number. If field 2 of three
    // is joined, select holds two names and ids is {1, 3}, so row[1] lands in field 3.
    std::vector<int> ids;
    const auto fields = FieldDefTableForRecType(RecType);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::string name = Trim(fields[i].FieldIdStr);
        // The first blank name ends the table; definitions beyond it are not read.
        if (name.empty()) break;
        if (IsJoinedFieldName(name)) continue;
        select.Add(name);
        ids.push_back(static_cast<int>(i + 1));
    }
    TIORowValues rows;
    // A non-empty condition list takes precedence, and FldId and FldValue are then ignored.
    const bool got = FldValueList && FldValueList->Count() > 0
                         ? cb->LoadRecValuesForFldValueList(RecType, FldValueList, &select, &rows)
                         : cb->LoadRecValuesForFldValue(RecType, FieldNameById(RecType, FldId), FldValue, &select,
                                                        &rows, false);
    TWrkRec w(*this, RecType);
    for (auto& row : rows) {
        w.Append();
        // A row of another width keeps the record's preset values.
        if (row.size() != ids.size()) continue;
        for (std::size_t k = 0; k < ids.size(); ++k) {
            TIODatum& d = w.TFld(ids[k]);
            d.ItemValue = std::move(row[k]);
            // Marks the value as loaded. MoveWrkRecsToDB writes a field after the last key only if
            // its code is 0, so a value still carrying 1 there is not written back.
            d.DataErrorCode = 1;
        }
    }
    return got;
}

bool TImportDatOps::MoveWrkRecsToDB(std::uint8_t Rtype, TDataConflictActionType DataConflictAction, bool ShowProgress,
                                    int ProgressModCt) {
    using namespace iodatops_detail;
    TIOCallBackType* cb = Callback();
    TRecList* list = FindRecList(Rtype);
    if (!cb || !list) return false;
    const bool sequenced = IsSequenceNumberedRecType(Rtype);
    const TFieldIdList keys = sequenced ? MatchKeyFieldList(Rtype) : PrimaryKeyFieldList(Rtype);
    // Taken from the end of the key list, so the list must be in ascending order for this to be
    // the highest key. With keys {2, 3}, fields 1 to 3 are written whatever their code and field 4
    // only with code 0. Without keys, 0 leaves the code alone to decide.
    const int lastKey = keys.IsEmpty() ? 0 : keys[keys.Count() - 1];
    const int count = list->Count();
    if (ShowProgress)
        cb->Progress("Updating " + std::string(RecTypeTableName(Rtype)) + " table for " + std::to_string(count) +
                     " records.");

    TIODataList data;
    data.reserve(static_cast<std::size_t>(count));
    std::string fundId;
    TDateTime earliest = 0;
    bool result = false;
    try {
        std::vector<std::unique_ptr<TIODatum>> taken;
        for (int pos = 1; pos <= count; ++pos) {
            if (pos % 10 == 0) PauseMs(1);
            TDatRec& rec = *static_cast<TDatRec*>(list->Items(pos - 1));
            const int fields = rec.FldList.Count();
            bool blankKey = false;
            for (const std::uint8_t id : keys) {
                if (id > fields) continue;
                TIODatum& d = rec.Datum(id);
                if (IsBlankKey(d.ItemValue)) blankKey = true;
                // A loaded value is written back as the key it is, so that it finds its stored row.
                if (d.DataErrorCode == 1 && !d.ItemValue.IsEmptyOrNull()) d.DataErrorCode = 0;
            }
            // The skipped record keeps its datums, which go when the list is cleared.
            if (blankKey && !sequenced) continue;
            // The datums move from the record (freed with the list below) into the row written.
            taken.clear();
            taken.reserve(static_cast<std::size_t>(fields));
            // Ownership must be off before Clear, or the list would delete datums that taken now
            // owns. The reserve above keeps emplace_back from allocating, so no exception can
            // strike while both sides hold the pointers.
            rec.FldList.SetOwnsObjects(false);
            for (int f = 0; f < fields; ++f) taken.emplace_back(static_cast<TIODatum*>(rec.FldList.Items(f)));
            rec.FldList.Clear();
            rec.FldList.SetOwnsObjects(true);
            auto item = std::make_unique<TIODataItem>();
            item->DataList.reserve(taken.size());
            // Datums left out stay in taken and are freed by the next clear or when the block
            // ends.
            for (auto& d : taken)
                if (d->FieldId <= lastKey || d->DataErrorCode == 0) item->DataList.push_back(std::move(d));
            if (item->DataList.empty()) continue;
            // Testing for 0 first avoids a division by zero and shows every row. With 50, records
            // 50, 100 and so on are shown; pos counts dropped records too.
            if (ShowProgress && !blankKey && (ProgressModCt == 0 || pos % ProgressModCt == 0)) {
                std::string line;
                for (const auto& d : item->DataList) line += " " + ValueText(d->ItemValue);
                cb->Progress(line);
            }
            // fundId ends as the last non-dropped row's field 2 while earliest spans all rows, so
            // the two belong together when the list holds one fund.
            if (Rtype == kFundTransType)
                for (const auto& d : item->DataList) {
                    if (d->FieldId == 2) fundId = Trim(ValueText(d->ItemValue));
                    if (d->FieldId != 3 || d->ItemValue.IsEmptyOrNull()) continue;
                    // A value that cannot be converted becomes day 0, which the next line treats
                    // as no date. Days 45010, 0 and 45003 give 45003.
                    const TDateTime day = VarAsTypeDef(d->ItemValue, varDate, Variant::FromDate(0)).AsDate();
                    if (day != 0 && (earliest == 0 || day < earliest)) earliest = day;
                }
            data.push_back(std::move(item));
        }
        result = cb->InsertNewWithConflictAction(data, Rtype, DataConflictAction, true);
    } catch (...) {
        // Records already handled have lost their datums, so the list is emptied on failure too
        // before the exception travels on.
        list->ClearList();
        throw;
    }
    list->ClearList();
    // The finder may still stand on a record just freed, so it is sent back to the start of the
    // emptied list.
    if (TWrkRec* finder = Finder(Rtype)) finder->First();

    // Runs whatever result holds, but not after an exception.
    if (Rtype == kFundTransType && !fundId.empty() && earliest > 0)
        if (TPFXcalcs* pfx = FsvOps->PFXcalcs())
            if (TFAcalcs* fund = pfx->GetFAcalcs(fundId)) fund->UpdatePFforPFTrecsAfterDate(earliest);
    return result;
}

void TImportDatOps::ClearDBRecsForFldValue(std::uint8_t Rectype, std::uint8_t FieldId, std::string_view FieldValue,
                                           std::string_view) {
    using namespace iodatops_detail;
    if (TIOCallBackType* cb = Callback()) DeleteRows(*cb, Rectype, FieldId, FieldValue);
}

void TImportDatOps::ClearAllDBPfRecsForAccount(std::string_view Account) {
    using namespace iodatops_detail;
    TIOCallBackType* cb = Callback();
    if (!cb || Account.empty()) return;
    for (const int type : kPfTypes) DeleteRows(*cb, type, 2, Account);
}

// Covers the same tables as kPfTypes, reordered so that 13 and 14 follow the first progress line
// and the rest the second.
void TImportDatOps::ClearDBPFRecsForAcct(std::string_view AcctNum) {
    using namespace iodatops_detail;
    TIOCallBackType* cb = Callback();
    if (!cb) return;
    const std::string acct(AcctNum);
    for (const int type : {13, 14, 12, 15, 16, 17, 18, 30, 29}) {
        if (type == 13) cb->Progress("Clearing PVL & PPO records for Account#=" + acct);
        if (type == 12) cb->Progress("Clearing PTR records for Account#=" + acct);
        DeleteRows(*cb, type, 2, acct);
    }
}

// RecSet must equal one of the sets below exactly; a subset or a larger set deletes nothing. The
// client and portfolio sets lead to the same deletions.
void TImportDatOps::ClearAllDBRecsOfSet(const ByteSet& RecSet, std::string_view UserRepId) {
    using namespace iodatops_detail;
    TIOCallBackType* cb = Callback();
    if (!cb || Trim(UserRepId).empty()) return;
    ByteSet clients = ByteSet::Range(1, 11);
    clients.Include(27);
    clients.Include(28);
    ByteSet portfolios = ByteSet::Range(12, 17);
    portfolios.Include(30);
    portfolios.Include(100);
    const ByteSet securities = ByteSet::Range(19, 22);
    const ByteSet notes{8};

    // Accounts are looked up from the tax ids, so the tax ids must be filled first.
    const auto repAccounts = [&](StringList& taxIds, StringList& accounts) {
        cb->BuildTaxIdListFromDB(taxIds, UserRepId);
        cb->BuildAcctNumListFromDB(accounts, taxIds);
    };
    if (RecSet == clients || RecSet == portfolios) {
        StringList taxIds, accounts;
        repAccounts(taxIds, accounts);
        // Both lists are complete before the first deletion, since they are read from the database
        // being cleared. Account-keyed rows of these types go before the tax-id rows of types 2
        // and 1.
        for (const int type : {12, 13, 14, 15, 16, 17, 18, 30, 29, 9}) DeleteRowsForEach(*cb, type, 2, accounts);
        DeleteRowsForEach(*cb, 5, 12, accounts);
        DeleteRowsForEach(*cb, 4, 4, accounts);
        DeleteRowsForEach(*cb, 8, 2, accounts);
        DeleteRowsForEach(*cb, 3, 1, accounts);
        DeleteRowsForEach(*cb, 2, 1, taxIds);
        DeleteRowsForEach(*cb, 1, 1, taxIds);
        DeleteRowsForEach(*cb, 28, 34, accounts);
        DeleteRowsForEach(*cb, 27, 38, accounts);
    } else if (RecSet == securities) {
        // The symbols come from the unused-symbol list, not from the rep, whose id matters here
        // only in not being blank.
        StringList symbols;
        BuildUnUsedSymbolListFromDB(symbols);
        for (const auto& [type, field] : {std::pair{26, 1}, {25, 2}, {24, 2}, {23, 2}, {22, 2}, {20, 1}, {19, 1}})
            DeleteRowsForEach(*cb, type, field, symbols);
    } else if (RecSet == notes) {
        StringList taxIds, accounts;
        repAccounts(taxIds, accounts);
        DeleteRowsForEach(*cb, 8, 2, accounts);
    }
}

void TImportDatOps::ClearEntireDatabase() {
    if (TIOCallBackType* cb = Callback()) cb->PurgeEntireDB();
}

void TImportDatOps::AddDBSymbolsForWrkRecs(std::uint8_t Rectype) {
    using namespace iodatops_detail;
    TTradeFields f{};
    if (!TradeFieldsFor(Rectype, f) || !FsvOps) return;
    std::set<std::string> done;
    TWrkRec w(*this, Rectype);
    for (w.First(); !w.Eof(); w.Next()) {
        const std::string symbol = Trim(w.TFldValue(f.symbol).AsString());
        // A symbol joins done only once a record has passed the date and quantity tests. If the
        // first record of a symbol has quantity 0 and the second 100, the second still requests
        // it, and later ones are skipped.
        if (symbol.empty() || done.count(symbol) != 0) continue;
        if (w.TFldValue(f.date).AsDate() <= 0 || w.TFldValue(f.quantity).AsDouble() == 0) continue;
        FsvOps->GetSLFrec(symbol, "SLF_Symbol,SLF_ApprovalStatus", true, true, "");
        done.insert(symbol);
    }
}

}  // namespace qv
