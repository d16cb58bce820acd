// Key and generic record look-ups: rows by key or by one column value, the security, client, account,
// sub-account and local security-list rows, the adding of a missing security, and the translation of
// alternative security identifiers with the facade's cache.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "finops/FsvOpsWhere.h"
#include "finops/TFsvOps.h"
#include "foundation/QVTypes.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_text.h"
#include "platform/db/Dialect.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "schema/fs_TabDefs.h"
#include "schema/fs_TabView.h"
#include "schema/fsv_ADOrec.h"

namespace qv {

namespace {

// Argument widths; a longer argument is cut on entry.
constexpr std::size_t kLkSymbolChars = 17;
constexpr std::size_t kLkAcctChars = 22;  // accounts, rep ids, client ids
// Shared by GetASArecForAcctId and GetPLSrec, so that both compare account ids of the same cut
// length.
constexpr std::size_t kLkAcctIdChars = 10;
constexpr std::size_t kLkTypeGrpChars = 8;
constexpr std::size_t kLkShortStrChars = 255;
// Length of the leading part of a description that GetSLFrecFromDescrip searches by once the whole
// text has found nothing.
constexpr std::size_t kLkDescripPrefixChars = 15;

// Record types of the SLF_ and SLC_ columns. The other tables of these look-ups are written as
// plain numbers where used: 1 for the CDT_ columns, 3 for ADT_, 9 for ASA_, 15 for PLS_ and 21 for
// SLT_.
constexpr int kLkSLF = 19;
constexpr int kLkSLC = 20;

int LkFld(int rectype, std::string_view name) { return FieldIdByName(rectype, name); }

std::string LkCut(std::string_view text, std::size_t chars) { return Utf8Truncate(text, chars); }
// Cutting comes before trimming, so leading blanks use up part of the 17: a symbol behind three
// blanks keeps at most 14 characters of its own. Text of blanks alone ends up empty.
std::string LkTrimmedSymbol(std::string_view symbol) { return Trim(LkCut(symbol, kLkSymbolChars)); }

// The one field and the type's key columns, for the single-field reads.
std::string LkOneFieldSelect(int rectype, int fldId) { return BuildSelectFieldList(rectype, ByteSet{fldId}, false); }

// The empty value of a field type, for a read that found no row.
Variant LkEmptyValueOf(TFieldType type) {
    // Dates and times share the numeric 0 with the numbers. A type not listed gives an unset
    // Variant, which LkValueOrEmpty then hands on as it is.
    switch (type) {
        case ftString:
        case ftWideString:
        case ftFixedChar:
        case ftMemo: return Variant(std::string());
        case ftBoolean: return Variant(false);
        case ftSmallint:
        case ftInteger:
        case ftWord:
        case ftFloat:
        case ftCurrency:
        case ftBCD:
        case ftDate:
        case ftTime:
        case ftDateTime:
        case ftLargeint:
        case ftFMTBcd: return Variant(0);
        default: return Variant();
    }
}

// One field of the first row of a look-up, or the field type's empty value without a row.
Variant LkValueOrEmpty(TADOrec* rec, int rectype, int fldId) {
    // A null rec, a record set that stands on no row and a field value that is itself empty all
    // leave result empty and so get the same substitute.
    Variant result;
    if (rec && rec->IsOnRecord()) result = rec->TFldValue(fldId);
    // The type is taken from the schema by record type and field number, so it is known even when
    // no row was read.
    if (result.IsEmpty()) result = LkEmptyValueOf(FieldTypeById(rectype, fldId));
    return result;
}

// "'A','B'": each text a quoted literal, so that no item is split again at a blank or comma.
std::string LkQuotedList(const std::vector<std::string>& items) {
    std::string out;
    // The comma is added only once out holds an item, so the list has none at either end. No items
    // give an empty string; both callers make sure beforehand that there is at least one.
    for (const std::string& item : items) out += (out.empty() ? "" : ",") + QuotedStr(item, '\'');
    return out;
}

// The alternative-identifier translations of one field: "alt=symbol", sorted, duplicates ignored.
class LkAltSymbolList : public TObject {
public:
    // Lookup's binary search needs the lines in order, so sorting is switched on before the first
    // line can be added.
    LkAltSymbolList() {
        Lines.SetSorted(true);
        Lines.SetDuplicates(dupIgnore);
    }
    // The symbol of the line named alt. The lines named alt follow one another from the place where
    // "alt=" sorts, so a binary search finds them (imports ask once per imported row).
    bool Lookup(std::string_view alt, std::string& symbol) const {
        // The "=" belongs to the search text: without it a look-up of AB could stop at the line
        // ABC=XYZ and return the wrong symbol.
        const std::string prefix = std::string(alt) + "=";
        int at = 0;
        // The answer of Find is dropped, because a line goes on with the symbol after the "=" and
        // the bare prefix is not expected as a whole line. What counts is at, the place where the
        // prefix would sort.
        Lines.Find(prefix, at);
        // That place can lie behind the last line or on a line of another identifier; both mean
        // that no translation is known. The comparison disregards case, so us0000000001 finds the
        // line stored for US0000000001.
        if (at >= Lines.Count() || !StartsText(prefix, Lines[at])) return false;
        symbol = Lines.ValueFromIndex(at);
        return true;
    }
    StringList Lines;
};

}  // namespace

// ---- generic look-ups

std::unique_ptr<TADOrec> TFsvOps::GetUniqueADOrecForBookMarkValue(std::uint8_t Rectype, const Variant& BookMarkValues,
                                                                  std::string_view SelectFldNames) {
    const std::string_view key = PrimaryKeyFieldName(Rectype);
    // A type without a key column is reported by an exception that names it, whereas the value
    // look-ups below answer an empty argument with a null pointer.
    if (key.empty())
        throw Exception("Record type " + std::to_string(Rectype) + " has no key column to look a row up by.");
    // The condition gets the key field's own type, so a numeric key is compared as a number
    // although its value is passed on as text.
    TFsvWhere where(Rectype);
    where.AddTyped(LkFld(Rectype, key), FieldTypeById(Rectype, LkFld(Rectype, key)), "=", BookMarkValues.AsString());
    return where.Open(this, RecClassFor(Rectype, TRecLookupKind::UniqueForBookMark), SelectFldNames);
}

// Many of the look-ups below end here. An empty value gives a null pointer without a query, "*"
// opens the table with no condition, and any other text is compared for equality. A value that
// matches nothing still gives a record set, just one without a row, so callers have to check both
// the pointer and IsOnRecord.
std::unique_ptr<TADOrec> TFsvOps::GetADORecForValue(std::uint8_t RecType, int FldId, std::string_view ValueStr,
                                                    std::string_view SelectFldNames) {
    if (ValueStr.empty()) return nullptr;
    TFsvWhere where(RecType);
    if (!SameText(ValueStr, "*")) {
        const std::string value = LkCut(ValueStr, kLkShortStrChars);
        // In a type with a sequence column, field 1 is that number and is compared as ftLargeint.
        // In types without one, field 1 is treated as text like the other fields.
        if (FldId == 1 && !SequenceFieldName(RecType).empty())
            where.AddTyped(1, ftLargeint, "=", value);
        else
            where.AddTyped(FldId, ftString, "=", value);
    }
    return where.Open(this, RecClassFor(RecType, TRecLookupKind::ForValue), SelectFldNames);
}

// Both ends belong to the range: from A-2 to B-1 returns the rows A-2 and B-1 as well as what
// sorts between them. An empty upper end leaves the range open, but an empty lower end gives a
// null pointer without a query.
std::unique_ptr<TADOrec> TFsvOps::GetADORecsFromToValue(std::uint8_t RecType, int FldId, std::string_view FromValueStr,
                                                        std::string_view ToValueStr, std::string_view SelectFldNames) {
    if (FromValueStr.empty()) return nullptr;
    TFsvWhere where(RecType);
    where.AddTyped(FldId, ftString, ">=", LkCut(FromValueStr, kLkShortStrChars));
    if (!ToValueStr.empty()) where.AddTyped(FldId, ftString, "<=", LkCut(ToValueStr, kLkShortStrChars));
    return where.Open(this, TRecClass::ADOrec, SelectFldNames);
}

// An empty text is not read as "rows that hold something"; it gives a null pointer, as in the
// other value look-ups.
std::unique_ptr<TADOrec> TFsvOps::GetADORecsNotValue(std::uint8_t RecType, int FldId, std::string_view NotValueStr,
                                                     std::string_view SelectFldNames) {
    if (NotValueStr.empty()) return nullptr;
    TFsvWhere where(RecType);
    where.AddTyped(FldId, ftString, "<>", LkCut(NotValueStr, kLkShortStrChars));
    return where.Open(this, TRecClass::ADOrec, SelectFldNames);
}

// Accepts one key, a comma list or "*". One key without an extra item takes the path of
// GetADORecForValue and gets the record class of that path; a list or an extra item opens with the
// PrimeKeysList kind. For type 3, "A-1" therefore gives an ADOrec and "A-1,B-1" an ADTrec.
std::unique_ptr<TADOrec> TFsvOps::GetRecsForPrimeKeysList(std::uint8_t RecType, int PrimeFldId,
                                                          std::string_view PrimeKeysStr,
                                                          std::string_view SelectFldNames,
                                                          std::unique_ptr<TWhereFldListObj> MoreWhereFldListObj) {
    const std::string keys = QuoteCommaList(PrimeKeysStr);
    // The items of a longer list are quoted, so a quote followed by a comma tells that there are
    // several: 'A-1','B-1' has one, a single A-1 does not. A single key is handled as bare text
    // from here on.
    const bool oneKey = keys.find("',") == std::string::npos;
    // Nothing is lost by not passing the extra item on, as it is null on this path. Empty text and
    // "*" are dealt with by the called method.
    if (oneKey && !MoreWhereFldListObj)
        return GetADORecForValue(RecType, PrimeFldId, LkCut(keys, kLkShortStrChars), SelectFldNames);
    // With an extra item an empty list still selects nothing, and "*" leaves the keys open.
    if (keys.empty()) return nullptr;
    TFsvWhere where(RecType);
    // A single key is still bare and has to become a quoted list of one, while several keys are
    // quoted already. For "*" no key condition is added and the extra item alone narrows the rows.
    if (keys != "*") where.AddTyped(PrimeFldId, ftString, "in", oneKey ? LkQuotedList({keys}) : keys);
    where.AddExtra(std::move(MoreWhereFldListObj));
    return where.Open(this, RecClassFor(RecType, TRecLookupKind::PrimeKeysList), SelectFldNames);
}

// This method and the three after it differ only in the record type; the key is field 1 in each,
// and the extra item's ownership is passed through.
std::unique_ptr<TADOrec> TFsvOps::GetADTrecs(std::string_view AcctNums, std::string_view SelectFldNames,
                                             std::unique_ptr<TWhereFldListObj> MoreWhereFldListObj) {
    return GetRecsForPrimeKeysList(3, 1, AcctNums, SelectFldNames, std::move(MoreWhereFldListObj));
}

std::unique_ptr<TADOrec> TFsvOps::GetCDTrecs(std::string_view ClientIDs, std::string_view SelectFldNames,
                                             std::unique_ptr<TWhereFldListObj> MoreWhereFldListObj) {
    return GetRecsForPrimeKeysList(1, 1, ClientIDs, SelectFldNames, std::move(MoreWhereFldListObj));
}

std::unique_ptr<TADOrec> TFsvOps::GetSLFrecs(std::string_view Symbols, std::string_view SelectFldNames,
                                             std::unique_ptr<TWhereFldListObj> MoreWhereFldListObj) {
    return GetRecsForPrimeKeysList(kLkSLF, 1, Symbols, SelectFldNames, std::move(MoreWhereFldListObj));
}

std::unique_ptr<TADOrec> TFsvOps::GetSLCrecs(std::string_view Symbols, std::string_view SelectFldNames,
                                             std::unique_ptr<TWhereFldListObj> MoreWhereFldListObj) {
    return GetRecsForPrimeKeysList(kLkSLC, 1, Symbols, SelectFldNames, std::move(MoreWhereFldListObj));
}

// ---- securities

std::unique_ptr<TADOrec> TFsvOps::GetSLFrec(std::string_view Symbol, std::string_view SelectFldNames,
                                            bool AddMissingSLFrec, bool ApprovalStatus, std::string_view Cusip) {
    // The same trimmed text serves the look-up, the new row and the final read, so " NEWSYM " is
    // both stored and found as NEWSYM.
    const std::string symbol = LkTrimmedSymbol(Symbol);
    const int symFld = LkFld(kLkSLF, "SLF_Symbol");
    auto result = GetADORecForValue(kLkSLF, symFld, symbol, SelectFldNames);
    // An empty symbol and "*" must not reach the insert, which would store a row under that text.
    // They return what the look-up gave: a null pointer for the empty symbol, all rows for "*".
    if (IsAnyValue(symbol) || !AddMissingSLFrec || (result && result->IsOnRecord())) return result;

    result.reset();
    try {
        TFsvWhere where(kLkSLF);
        where.AddTyped(symFld, ftString, "=", symbol);
        // All columns are opened whatever the caller selected, because the fields set below have
        // to be part of the record set even when only SLF_Symbol was asked for.
        auto added = where.Open(this, TRecClass::ADOrec, "*");
        added->FsAppend();
        added->SeTFld(symFld, Variant(symbol));
        const std::string cusip = LkCut(Cusip, kLkSymbolChars);
        // Without a cusip the field is left alone, so the new row holds NULL there and not an
        // empty text.
        if (!cusip.empty()) added->SeTFld(LkFld(kLkSLF, "SLF_Cusip"), Variant(cusip));
        added->SeTFld(LkFld(kLkSLF, "SLF_ApprovalStatus"), Variant(ApprovalStatus));
        added->SeTFld(LkFld(kLkSLF, "SLF_ProgCtrlFlags"), Variant(0));
        // The row is completed in the record set first and then written out as a batch. A failure
        // in either step ends in the catch below.
        added->FsPost();
        added->UpdateBatch(arAll);
    } catch (const std::exception& e) {
        // another job may have added it meanwhile; the query below tells
        if (cDebugLevel > 0) DebugTrace(" GetSLFrec: adding " + symbol + " failed: " + e.what());
    }
    PauseMs(1);
    // Called for its effect, the adding of the SLC row; the record set it returns is dropped. It
    // has to follow the insert above, since GetSLCrec adds nothing for a symbol without a security
    // row.
    GetSLCrec(symbol, "SLC_Symbol", true);
    // Reads again with the caller's own columns, whoever added the row. If nobody did, the caller
    // gets a record set without a row.
    return GetADORecForValue(kLkSLF, symFld, symbol, SelectFldNames);
}

std::unique_ptr<TADOrec> TFsvOps::GetSLCrec(std::string_view Symbol, std::string_view SelectFldNames,
                                            bool AddMissingSLCrec) {
    const std::string symbol = LkTrimmedSymbol(Symbol);
    const int symFld = LkFld(kLkSLC, "SLC_Symbol");
    auto result = GetADORecForValue(kLkSLC, symFld, symbol, SelectFldNames);
    if (IsAnyValue(symbol) || !AddMissingSLCrec || (result && result->IsOnRecord())) return result;
    // The two methods call each other, but this call leaves out the add flag and so only reads.
    // That keeps them from calling each other in a circle and from creating a security through its
    // SLC row.
    auto security = GetSLFrec(symbol, "SLF_Symbol");
    // Without a security the caller gets the record set of the first look-up, which has no row,
    // and not a null pointer.
    if (!security || !security->IsOnRecord()) return result;

    result.reset();
    TFsvWhere where(kLkSLC);
    where.AddTyped(symFld, ftString, "=", symbol);
    // An exception from this insert reaches the caller, also when the call came through GetSLFrec,
    // whose catch ends before it calls here.
    auto added = where.Open(this, TRecClass::ADOrec, "*");
    added->FsAppend();
    added->SeTFld(symFld, Variant(symbol));
    added->FsPost();
    added->UpdateBatch(arAll);
    return GetADORecForValue(kLkSLC, symFld, symbol, SelectFldNames);
}

Variant TFsvOps::GetSLFData(std::string_view Symbol, std::uint8_t FldId) {
    const std::string symbol = LkTrimmedSymbol(Symbol);
    std::unique_ptr<TADOrec> rec;
    // A blank symbol costs no query; rec stays null and the field is treated like that of a
    // missing row.
    if (!symbol.empty()) rec = GetSLFrec(symbol, LkOneFieldSelect(kLkSLF, FldId));
    Variant result = LkValueOrEmpty(rec.get(), kLkSLF, FldId);
    // A factor read as 1 whatever the row holds would price every scaled security wrongly: 1 stands
    // in for a factor that is missing (no row, NULL) or not positive, as the factors are read
    // everywhere else.
    if (DefaultOneFieldSet(kLkSLF).Has(FldId) && !(result.IsNumeric() && result.AsDouble() > 0)) result = Variant(1);
    return result;
}

// Unlike GetSLFData, this gives an unset Variant when the symbol is blank or has no row, so a
// caller can tell a missing row from an empty text or a zero.
Variant TFsvOps::GetSLCData(std::string_view Symbol, std::uint8_t FldId) {
    const std::string symbol = LkTrimmedSymbol(Symbol);
    if (symbol.empty()) return Variant();
    auto rec = GetSLCrec(symbol, LkOneFieldSelect(kLkSLC, FldId));
    if (!rec || !rec->IsOnRecord()) return Variant();
    return rec->TFldValueWNullChk(FldId, "");
}

// A calculation that needs a further column must have it added to this list: one not named here,
// such as SLF_Currency, is no field of the record set.
std::unique_ptr<TADOrec> TFsvOps::GetSLFrecForBondCalcs(std::string_view Symbol) {
    return GetSLFrec(Symbol,
                     "SLF_ExDivDates,SLF_PaymentDates,SLF_PaymentRate,SLF_PriceFactor,SLF_IssueDate,SLF_MaturityDate,"
                     "SLF_MaturityPrice,SLF_AccrualMethod,SLF_DistribGeneration");
}

// The cusip is cut to the symbol width but not trimmed. An empty one gives a null pointer by way
// of GetADORecForValue.
std::unique_ptr<TADOrec> TFsvOps::GetSLFrecFromCusip(std::string_view Cusip, std::string_view SelectFldNames) {
    return GetADORecForValue(kLkSLF, LkFld(kLkSLF, "SLF_Cusip"), LkCut(Cusip, kLkSymbolChars), SelectFldNames);
}

// Tries the whole description first and its first 15 characters second. "ABC 5% FUND CLASS B" has
// no row of its own, so the prefix "ABC 5% FUND CLA" is tried and finds "ABC 5% FUND CLASS A".
std::unique_ptr<TADOrec> TFsvOps::GetSLFrecFromDescrip(std::string_view Description, std::string_view SelectFldNames) {
    const std::string trimmed = Trim(LkCut(Description, kLkShortStrChars));
    // A blank text has to stop here: its prefix would be empty and the pattern a bare "%", which
    // fits any description.
    if (trimmed.empty()) return nullptr;
    const int descFld = LkFld(kLkSLF, "SLF_Description");
    auto result = GetADORecForValue(kLkSLF, descFld, LkCut(Description, kLkShortStrChars), SelectFldNames);
    if (result && result->IsOnRecord()) return result;
    result.reset();
    // the prefix matches as written: its "%" and "_" are no wildcards
    TFsvWhere where(kLkSLF);
    where.AddTyped(descFld, ftString, " Like ", Dialect::LikeEscaped(LkCut(trimmed, kLkDescripPrefixChars)) + "%");
    // Several securities can share the prefix, and the record set holds all of them.
    return where.Open(this, TRecClass::SLFrec, SelectFldNames);
}

std::string TFsvOps::GetSymbolFromAltSymbol(std::string_view AltSymbol, int AltSymbFldId) {
    // The argument itself is the answer when no translation turns up, so the result alone does not
    // tell a caller whether one was found.
    std::string result = LkCut(AltSymbol, kLkSymbolChars);
    const std::string key = std::to_string(AltSymbFldId);
    // Each field has its own list, named by the field number as text, so equal texts from two
    // identifier fields cannot be mixed up.
    const int at = AltSymbolsLists.IndexOf(key);
    auto* cache = at >= 0 ? dynamic_cast<LkAltSymbolList*>(AltSymbolsLists.Objects(at)) : nullptr;
    if (!cache) {
        // An entry under this key whose object is missing or of another class is of no use as a
        // cache and makes room for a new one.
        if (at >= 0) AltSymbolsLists.Delete(at);
        auto made = std::make_unique<LkAltSymbolList>();
        cache = made.get();
        AltSymbolsLists.AddObject(key, made.release());  // the list owns its objects
    }
    if (std::string cached; cache->Lookup(AltSymbol, cached)) return cached;

    const int symFld = LkFld(kLkSLF, "SLF_Symbol");
    std::string select = "SLF_Symbol";
    if (AltSymbFldId != symFld) select += "," + std::string(FieldNameById(kLkSLF, AltSymbFldId));
    auto rec = GetADORecForValue(kLkSLF, AltSymbFldId, AltSymbol, select);
    // The row's own value is compared with the argument before it is believed. An argument of "*"
    // opens the table without a condition, and the first row of that must not pass for a
    // translation.
    if (rec && rec->IsOnRecord() && SameText(rec->TFldValue(AltSymbFldId).AsString(), AltSymbol)) {
        result = LkCut(rec->TFldValue(symFld).AsString(), kLkSymbolChars);
        // an identifier that is its own symbol costs no cache line; a miss is never cached
        if (!SameText(result, AltSymbol)) cache->Lines.Add(std::string(AltSymbol) + "=" + result);
    }
    return result;
}

// Rewrites the entries in place to "entry=value" and leaves those without a row as they were. The
// result is 1 for a null list and 0 otherwise, even when no entry was found.
std::uint8_t TFsvOps::GetSLFValueForSymbList(StringList* SymbList, int SLFfldId) {
    if (!SymbList) return 1;
    // The rows are asked for by the entries trimmed, and a row is matched to its entry as written or,
    // failing that, to the first entry that equals it once trimmed.
    std::vector<std::string> symbols;
    for (int i = 0; i < SymbList->Count(); ++i)
        if (std::string s = Trim((*SymbList)[i]); !s.empty()) symbols.push_back(std::move(s));
    if (symbols.empty()) return 0;

    const int symFld = LkFld(kLkSLF, "SLF_Symbol");
    std::string select = "SLF_Symbol";
    if (SLFfldId != symFld) select += "," + std::string(FieldNameById(kLkSLF, SLFfldId));
    TFsvWhere where(kLkSLF);
    where.AddTyped(symFld, ftString, "in", LkQuotedList(symbols));
    auto rec = where.Open(this, TRecClass::SLFrec, select);
    for (rec->FsFirst(); !rec->EoforEmpty(); rec->Next()) {
        const std::string symbol = rec->TFldValue(symFld).AsString();
        int entry = SymbList->IndexOf(symbol);
        // Runs only if IndexOf found nothing, and stops at the first hit. With the entries " ZETA"
        // and "ZETA " the one ZETA row goes to the first, and the second stays unchanged.
        for (int i = 0; entry < 0 && i < SymbList->Count(); ++i)
            if (SameText(Trim((*SymbList)[i]), symbol)) entry = i;
        if (entry < 0) continue;
        // A NULL gives an empty text, so "ZETA=" means found without a value, while an entry
        // without "=" means not found.
        const std::string value = rec->TFld(SLFfldId).IsNull() ? std::string() : rec->TFldValue(SLFfldId).AsString();
        const std::string line = (*SymbList)[entry] + "=" + value;
        // Overwriting an entry could break the order of a sorted list, so the line is taken out
        // and added again where it sorts. Positions may shift by this, which is why each row looks
        // its entry up afresh.
        if (SymbList->Sorted()) {
            SymbList->Delete(entry);
            SymbList->Add(line);
        } else {
            SymbList->Put(entry, line);
        }
    }
    return 0;
}

std::unique_ptr<TADOrec> TFsvOps::GetSLTrec(std::string_view Symbol, std::string_view TypeGrpEtc, std::uint8_t Categ,
                                            std::string_view SelectFldNames) {
    const std::string symbol = LkTrimmedSymbol(Symbol);
    std::string code = Trim(LkCut(TypeGrpEtc, kLkTypeGrpChars));
    if (symbol.empty() && code.empty()) return nullptr;
    // A given code wins, and the security is then not read at all. Without one, the code comes
    // from the security column that belongs to the category: region US and category 4 lead to the
    // row US of category 4.
    if (code.empty()) {
        // A category not listed, such as 5, has no column to take a code from. The code stays
        // empty and the query below returns all rows of that category, as it also does when the
        // security is missing.
        static constexpr std::pair<std::uint8_t, std::string_view> kCategoryColumns[] = {
            {0, "SLF_SecType"}, {1, "SLF_Group"},     {2, "SLF_SecClass"},
            {3, "SLF_SecStyle"}, {4, "SLF_SecRegion"}, {7, "SLF_Currency"}};
        for (const auto& [categ, column] : kCategoryColumns) {
            if (categ != Categ) continue;
            auto security = GetSLFrec(
                symbol, "SLF_Symbol,SLF_SecType,SLF_Group,SLF_SecClass,SLF_SecStyle,SLF_SecRegion,SLF_Currency");
            if (security && security->IsOnRecord())
                code = LkCut(security->TFldValue(LkFld(kLkSLF, column)).AsString(), kLkTypeGrpChars);
        }
    }
    TFsvWhere where(21);
    if (!IsAnyValue(code)) where.Add(LkFld(21, "SLT_TypeGrpEtc"), "=", code);
    where.Add(LkFld(21, "SLT_Category"), "=", std::to_string(Categ));
    return where.Open(this, TRecClass::ADOrec, SelectFldNames);
}

// ---- clients, accounts, sub-accounts and local security lists

std::unique_ptr<TADOrec> TFsvOps::GetCDTrec(std::string_view TaxId, std::string_view SelectFldNames) {
    return GetADORecForValue(1, LkFld(1, "CDT_TaxIdentifier"), LkCut(TaxId, kLkAcctChars), SelectFldNames);
}

std::unique_ptr<TADOrec> TFsvOps::GetADTrec(std::string_view AcctNum, std::string_view SelectFldNames) {
    return GetADORecForValue(3, LkFld(3, "ADT_ClientAccountNumber"), LkCut(AcctNum, kLkAcctChars), SelectFldNames);
}

// A blank account skips the query and is answered like a missing row, with the empty value of the
// field's type.
Variant TFsvOps::GetADTData(std::string_view AcctNum, std::uint8_t FldId) {
    const std::string acct = Trim(LkCut(AcctNum, kLkAcctChars));
    std::unique_ptr<TADOrec> rec;
    if (!acct.empty()) rec = GetADTrec(acct, LkOneFieldSelect(3, FldId));
    return LkValueOrEmpty(rec.get(), 3, FldId);
}

std::unique_ptr<TADOrec> TFsvOps::GetASArec(std::string_view BDAcctNum, std::string_view SelectFldNames) {
    return GetADORecForValue(9, LkFld(9, "ASA_CustodianAcctNum"), LkCut(BDAcctNum, kLkAcctChars), SelectFldNames);
}

std::unique_ptr<TADOrec> TFsvOps::GetASArecForAcctId(std::string_view CLAcctNum, std::string_view AcctId,
                                                     std::string_view SelectFldNames) {
    TFsvWhere where(9);
    where.Add(LkFld(9, "ASA_ClientAccountNumber"), "=", LkCut(CLAcctNum, kLkAcctChars));
    const std::string acctId = LkCut(AcctId, kLkAcctIdChars);
    // An empty account id or "*" sets no condition, so all rows of the client account are
    // returned.
    if (!IsAnyValue(acctId)) where.Add(LkFld(9, "ASA_AcctID"), "=", acctId);
    return where.Open(this, TRecClass::ADOrec, SelectFldNames);
}

std::unique_ptr<TADOrec> TFsvOps::GetPLSrec(std::string_view Account, std::string_view Symbol, std::string_view AcctId,
                                            std::string_view SelectFldNames,
                                            std::unique_ptr<TWhereFldListObj> MoreWhereFldListObj) {
    const std::string acct = LkCut(Account, kLkAcctChars);
    const std::string symbol = LkCut(Symbol, kLkSymbolChars);
    const std::string acctId = LkCut(AcctId, kLkAcctIdChars);
    // An account is required. The symbol may be left empty only if an extra item is there to
    // narrow the rows in its place.
    if (acct.empty() || (symbol.empty() && !MoreWhereFldListObj)) return nullptr;
    TFsvWhere where(15);
    where.Add(LkFld(15, "PLS_ClientAccountNumber"), "=", acct);
    if (!IsAnyValue(symbol)) where.Add(LkFld(15, "PLS_Symbol"), "=", symbol);
    TWhereFldListObj* acctIdItem = nullptr;
    if (!IsAnyValue(acctId)) {
        where.Add(LkFld(15, "PLS_AcctId"), "=", acctId);
        // The item just added is the last one, so it has to be picked up before AddExtra can put
        // another behind it. The pointer is kept to take this condition out again later.
        acctIdItem = where.List().ItemAs<TWhereFldListObj>(where.Count() - 1);
    }
    where.AddExtra(std::move(MoreWhereFldListObj));
    auto result = where.Open(this, TRecClass::ADOrec, SelectFldNames);
    // A second query is made only if an account id was asked for and matched nothing. For account
    // A-1, symbol ACME and the unknown id Z, it returns the row stored with id X.
    if (!acctIdItem || result->IsOnRecord()) return result;
    // no row of that account id: the account's row for the symbol
    result.reset();
    where.List().Remove(acctIdItem);
    // The account, the symbol and the extra item still apply here; only the account id is given
    // up, so the row may belong to a different one.
    return where.Open(this, TRecClass::ADOrec, SelectFldNames);
}

// Reads through GetPLSrec and so shares its fallback: the value can come from a row with another
// account id than the one asked for.
Variant TFsvOps::GetPLSdata(std::string_view AcctNum, std::string_view Symbol, std::string_view AcctId, int FldId) {
    const std::string acct = Trim(LkCut(AcctNum, kLkAcctChars));
    std::unique_ptr<TADOrec> rec;
    if (!acct.empty()) rec = GetPLSrec(acct, Symbol, AcctId, LkOneFieldSelect(15, FldId));
    return LkValueOrEmpty(rec.get(), 15, FldId);
}

// ---- the valuation engine's cached security row

TADOrec* TFsvOps::GetRelevantSLFrec(std::string_view Symbol, bool Refetch) {
    // The engine's pointer is passed on as it is, not as a unique_ptr like the results above, so
    // the caller does not take over the row. Without an engine a message is written and the result
    // is null, which callers must expect.
    if (TPFXcalcs* calcs = PFXcalcs()) return calcs->GetRelevantSLFrec(Symbol, Refetch);
    Progress("PFXcalcs=Nil in GetRelevantSLFrec");
    return nullptr;
}

}  // namespace qv
