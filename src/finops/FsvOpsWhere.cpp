/*
 * Builds the conditions of a query one by one and opens a record set over them. The Add methods
 * for fields end in AddTyped, which finds the column name from the field id and the record type,
 * then appends an item to the owned list; AddExtra appends a ready item directly. Open lends that
 * list to the record maker. The symbol loops at the end split long symbol lists and run one such
 * query for each part.
 */
#include "finops/FsvOpsWhere.h"

#include <algorithm>
#include <cmath>

#include "foundation/QVUtils_dates.h"
#include "foundation/QVUtils_text.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Strings.h"
#include "schema/fs_TabDefs.h"
#include "schema/fsv_ADOrec.h"

namespace qv {

bool IsAnyValue(std::string_view v) { return v.empty() || v == "*"; }

TFsvWhere& TFsvWhere::AddTyped(int FldId, TFieldType Type, std::string_view Comparator, std::string Value) {
    const std::string_view name = FieldNameById(rectype_, FldId);
    // An id the record type lacks raises here, since silently leaving out the condition would let
    // the query return more rows.
    if (name.empty())
        throw Exception("Record type " + std::to_string(rectype_) + " has no field " + std::to_string(FldId) + ".");
    list_.Add(std::make_unique<TWhereFldListObj>(std::string(name), Type, std::string(Comparator), std::move(Value)));
    return *this;
}

TFsvWhere& TFsvWhere::Add(int FldId, std::string_view Comparator, std::string Value) {
    return AddTyped(FldId, FieldTypeById(rectype_, FldId), Comparator, std::move(Value));
}

TFsvWhere& TFsvWhere::AddDate(int FldId, std::string_view Comparator, TDateTime Date) {
    return AddTyped(FldId, ftDate, Comparator, DateToSerialStr(Date));
}

TFsvWhere& TFsvWhere::AddAccounts(int FldId, std::string_view AcctNums) {
    const std::string accts = QuoteCommaList(AcctNums);
    if (IsAnyValue(accts)) return *this;
    // The comma in the normalised text decides: one account is compared with "=", two or more with
    // "in".
    return accts.find(',') == std::string::npos ? AddTyped(FldId, ftString, "=", accts)
                                                : AddTyped(FldId, ftString, "in", accts);
}

TFsvWhere& TFsvWhere::AddTacs(int FldId, const TacSet& Tacs) {
    if (Tacs.IsEmpty()) return *this;
    return AddTyped(FldId, ftString, "in", TacSetToSqlList(Tacs));
}

TFsvWhere& TFsvWhere::AddExtra(std::unique_ptr<TWhereFldListObj> Extra) {
    if (Extra) list_.Add(std::move(Extra));
    return *this;
}

void TFsvWhere::Drop(int FldId) {
    const std::string_view name = FieldNameById(rectype_, FldId);
    // Runs from the end because Delete moves the later items down; going forward would skip the
    // one after each deletion.
    for (int i = list_.Count() - 1; i >= 0; --i)
        if (SameText(list_.ItemAs<TWhereFldListObj>(i)->WhereFieldName, name)) list_.Delete(i);
}

TWhereFldListObj* TFsvWhere::Find(int FldId) const {
    const std::string_view name = FieldNameById(rectype_, FldId);
    for (int i = list_.Count() - 1; i >= 0; --i) {
        auto* item = list_.ItemAs<TWhereFldListObj>(i);
        if (item && SameText(item->WhereFieldName, name)) return item;
    }
    return nullptr;
}

std::unique_ptr<TADOrec> TFsvWhere::Open(TFsvOpsIntf* FsvOps, TRecClass Class, std::string_view SelectFldNames,
                                         bool GetDistinct) {
    // The maker gets a pointer to the list, which stays owned here, so this object must outlive
    // the call.
    return CreateRecOfClass(Class, TRecMakeArgs{.FsvOps = FsvOps,
                                                .RecType = rectype_,
                                                .WhereFldValList = &list_,
                                                .SelectFldNames = SelectFldNames,
                                                .GetDistinct = GetDistinct});
}

bool FoundBefore(TADOrec* rec, int DateFldId, TDateTime Bound) {
    if (!rec || !rec->IsOnRecord()) return false;
    const Variant v = rec->TFldValue(DateFldId);
    // A row without a date counts as day 0 and so as before any positive bound. Times of day are
    // cut off on both sides: 45000.75 is before 45001.0 but not before 45000.9.
    const TDateTime day = v.IsEmptyOrNull() ? 0 : std::floor(v.AsDate());
    return day < std::floor(Bound);
}

void ForEachQuotedSymbolList(const std::vector<std::string>& Symbols,
                             const std::function<void(const std::string&)>& Each) {
    // Short enough for every engine's limit on bound values.
    constexpr std::size_t kSymbolsPerQuery = 400;
    // 900 symbols give three calls, of 400, 400 and 100; an empty vector gives none.
    for (std::size_t from = 0; from < Symbols.size(); from += kSymbolsPerQuery) {
        const std::size_t to = std::min(Symbols.size(), from + kSymbolsPerQuery);
        std::string list;
        for (std::size_t i = from; i < to; ++i) list += (i == from ? "" : ",") + QuotedStr(Symbols[i]);
        Each(list);
    }
}

void ForEachRowOfSymbols(TFsvOpsIntf& FsvOps, std::uint8_t RecType, int SymbolFld,
                         const std::vector<std::string>& Symbols, std::string_view SelectFldNames,
                         const std::function<void(TADOrec&)>& Each) {
    ForEachQuotedSymbolList(Symbols, [&](const std::string& list) {
        TFsvWhere where(RecType);
        where.AddTyped(SymbolFld, ftString, "in", list);
        auto rows = where.Open(&FsvOps, TRecClass::ADOrec, SelectFldNames);
        // Each sees the record set's current row, which moves on with Next and is freed after its
        // part, so it must copy what it wants to keep. A symbol repeated in two parts has its rows
        // visited twice.
        for (rows->FsFirst(); !rows->EoforEmpty(); rows->Next()) Each(*rows);
    });
}

}  // namespace qv
