// Security look-up of the record interpretation: the per-import cache of security rows, the
// resolution of an imported symbol into the stored one, the account base currencies and the
// helpers the record interpreters share (texts, currency pairs, writing a cached row).
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "finops/TFsvOps.h"
#include "foundation/QVTypes.h"
#include "foundation/QVUtils_text.h"
#include "import/io_BDimp.h"
#include "import/io_ParseSpecs.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/Variant.h"
#include "schema/fs_TabDefs.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_SLFfields.h"

namespace qv {

namespace seclookup_detail {

// The record type FieldNameById takes for the security table; GetorSetUpSymbolInDB knows option
// records by the same number.
constexpr std::uint8_t kSLFtype = 19;

// The column list of a field set of the security table.
std::string SLFFieldNames(const ByteSet& Fields) {
    // Walks the field ids from 1 to 255 in ascending order, so equal sets give equal lists. An id
    // without a name is left out, as an empty entry would break the column list.
    std::string names;
    for (int id = 1; id < 256; ++id) {
        if (!Fields.Has(id)) continue;
        const std::string_view name = FieldNameById(kSLFtype, id);
        if (name.empty()) continue;
        if (!names.empty()) names += ',';
        names += name;
    }
    return names;
}

// Field sizes of the resolution's inputs.
constexpr std::size_t kSymbolChars = 16;
constexpr std::size_t kCtryCodeChars = 5;
constexpr std::size_t kCurrencyChars = 4;

// Security control bits: 23 the row was stored under an option's long symbol, 28 its dependants were
// moved to the option's compact symbol.
constexpr int kBitStoredAsLong = 23;
constexpr int kBitMovedToOption = 28;

// The columns StoreLongSymbol and TakeDerivedOptionSymbol read or write through their rows; a
// further field used there has to be added here.
constexpr std::string_view kLongSymbolFields = "SLF_Symbol,SLF_Cusip,SLF_ProgCtrlBits,SLF_LongSymbol";

// A look-up can return no row set or one that stands on no record, and both count as not found.
bool HasRow(const std::unique_ptr<TADOrec>& Rec) { return Rec != nullptr && Rec->IsOnRecord(); }

// Writes to the database only when the CUSIP differs and the field took the new value, so repeated
// records of one security cause no repeated writes. A failed write raises.
void SetCusipOf(TADOrec& Rec, const std::string& Cusip) {
    if (Rec.TFldText(slff::Cusip) == Cusip) return;
    if (Rec.SeTFld(slff::Cusip, Variant(Cusip))) WriteImportedRow(Rec);
}

// Null when the entry has no object or no row set. The pointer belongs to the cache and is valid
// as long as the entry is.
TADOrec* CachedRec(const TQVStrObjList& Cache, int Index) {
    const auto* entry = Cache.ObjectAs<TImpSLFobj>(Index);
    return entry != nullptr ? entry->Rec.get() : nullptr;
}

// The row set the cache holds for Symbol once Rec is added (a list ignoring duplicates frees Rec).
TADOrec* CacheRec(TQVStrObjList& Cache, const std::string& Symbol, std::unique_ptr<TADOrec> Rec) {
    // The row set is fetched again by the index the list returns and not taken from the pointer
    // passed in, which may already be freed when the list held the symbol before.
    return CachedRec(Cache, Cache.AddObject(Symbol, new TImpSLFobj(std::move(Rec))));
}

// Translates one currency code by the name=value lines; unknown codes stay.
std::string TranslatedCode(const StringList& Xlates, const std::string& Code) {
    const int at = Xlates.IndexOfName(Code);
    return at < 0 ? Code : Xlates.ValueFromIndex(at);
}

// False beyond the end of the text, so a caller for whom the end counts as a word boundary has to
// test for it separately.
bool IsBlankAt(const std::string& Text, std::size_t Index) { return Index < Text.size() && Text[Index] == ' '; }

}  // namespace seclookup_detail

// ---- cached security rows

TImpSLFobj::TImpSLFobj(std::unique_ptr<TADOrec> iRec) : Rec(std::move(iRec)) {}
// Defined here, where TADOrec is a complete type, as the unique_ptr needs that to delete the row
// set.
TImpSLFobj::~TImpSLFobj() = default;

// Source and Rows record which row set, and how many rows of it, the two sets of texts were built
// from. AllSymbolsIndex compares them to decide whether the index still fits.
struct TAllSymbolsIndex {
    const TADOrec* Source = nullptr;
    int Rows = 0;
    std::unordered_set<std::string> Symbols;  // upper-cased
    std::unordered_set<std::string> Cusips;
};

// Looks in three places in order: the row returned last, the cache, the database. With
// AddIfMissing it goes straight to the database and replaces the cached entry. The columns are
// those of ImportSLFfields. The result belongs to the cache, so callers must neither free it nor
// hold it across a later adding call for the same symbol.
TADOrec* TparseList::GetImpSLFrec(const std::string& Symbol, const ByteSet&, bool AddIfMissing) {
    using namespace seclookup_detail;
    const std::string symbol = Trim(Symbol);
    if (symbol.empty() || FsvOps == nullptr) return nullptr;
    int at = -1;
    // The old entry has to go first: the list can ignore a duplicate, and then the freshly read
    // row set would be freed and the outdated one returned.
    if (AddIfMissing) {
        if (ImpSLFdataList.Find(symbol, at)) {
            // The row set is freed with its entry; the last-returned pointer must not outlive it.
            if (RelevImpSLFrec == CachedRec(ImpSLFdataList, at)) RelevImpSLFrec = nullptr;
            ImpSLFdataList.DeleteItemAndObj(at);
        }
        std::unique_ptr<TADOrec> rec = FsvOps->GetSLFrec(symbol, SLFFieldNames(ImportSLFfields), true, true, "");
        if (!HasRow(rec)) return nullptr;
        return CacheRec(ImpSLFdataList, symbol, std::move(rec));
    }
    // Records of one security often follow each other, and this answers them without a search. The
    // row must still stand on a record and its stored symbol must equal the requested one exactly;
    // otherwise the cache decides.
    if (RelevImpSLFrec != nullptr && RelevImpSLFrec->IsOnRecord() &&
        RelevImpSLFrec->TFldText(slff::Symbol) == symbol)
        return RelevImpSLFrec;
    TADOrec* result = nullptr;
    if (ImpSLFdataList.Find(symbol, at)) {
        result = CachedRec(ImpSLFdataList, at);
    } else {
        // Only a found row is cached, so an unknown symbol is asked for again each time and is
        // seen as soon as it has been set up.
        std::unique_ptr<TADOrec> rec = FsvOps->GetSLFrec(symbol, SLFFieldNames(ImportSLFfields));
        if (HasRow(rec)) result = CacheRec(ImpSLFdataList, symbol, std::move(rec));
    }
    // Also set when nothing was found, so the pointer does not keep showing the security of an
    // earlier record.
    RelevImpSLFrec = result;
    return result;
}

// ---- symbol resolution

void TparseList::GetorSetUpSymbolInDB(std::string Symbol, std::string AltSymbol, std::string Cusip,
                                      std::string Description, std::string CtryCode, std::uint8_t RecType,
                                      const std::string& Currency, bool CheckAllSymbols, std::string& Result) {
    using namespace seclookup_detail;
    // Result starts as the imported text and is replaced step by step; Symbol is a copy and can be
    // rewritten freely. The order matters: the texts are normalized, then checked against the
    // all-symbols list, then translated and given a country suffix, and only then looked up or set
    // up in the database.
    Result = Symbol;
    if (Symbol.empty()) return;
    const TBDimp& bdi = *pBdi;
    const std::size_t cusipMin = bdi.CUSIPMinLength;
    // Cut to the column's size, because SymbolOfCusip compares it with the stored currency for
    // equality.
    const std::string currency = Utf8Truncate(Currency, kCurrencyChars);

    CtryCode = Utf8Truncate(CtryCode, kCtryCodeChars);
    // An empty country code switches off the ":" suffix below. For Interactive Brokers, text that
    // is not two characters long is not taken as a country code.
    if (!bdi.USECOUNTRYCODE || (IsInteractiveBrokers && Utf8Length(CtryCode) != 2)) CtryCode.clear();
    Symbol = Utf8Truncate(UpperCase(MakeSafeName(Symbol)), kSymbolChars);
    Cusip = Utf8Truncate(UpperCase(Trim(Cusip)), kSymbolChars);

    // A CUSIP that extends the symbol by its check digit is the better key.
    if (Utf8Length(Cusip) == 9 && Utf8Length(Symbol) == 8 && Cusip.starts_with(Symbol)) Symbol = Cusip;

    // A listed symbol goes on. An unlisted one goes on too, unless it is at least CUSIPMinLength
    // long, CUSIPs are to be translated and the list does not have it as a CUSIP either; then
    // Result comes back empty and the database is not asked.
    if (CheckAllSymbols && AllSymbolsDS != nullptr) {
        const TAllSymbolsIndex& all = AllSymbolsIndex();
        if (all.Symbols.contains(UpperCase(Symbol))) {
            Result = Symbol;
        } else if (Utf8Length(Symbol) >= cusipMin && bdi.CUSIP_TO_SYMBOL && !all.Cusips.contains(Symbol)) {
            Result.clear();
            return;
        }
    }
    if (bdi.ISECID_TO_SYMBOL && Utf8Length(Symbol) >= cusipMin && FsvOps != nullptr)
        Symbol = FsvOps->GetSymbolFromAltSymbol(Symbol, slff::Parent_Cusip);
    // Turns a short symbol such as IBM with the country CA into IBM:CA. Longer texts, which may be
    // CUSIPs, and symbols that already hold a colon are left alone.
    if (!Symbol.empty() && Utf8Length(Symbol) <= 5 && !CtryCode.empty() && Symbol.find(':') == std::string::npos)
        Symbol = Utf8Truncate(Symbol + ":" + CtryCode, kSymbolChars);

    Cusip = RemoveAllText(MakeSafeName(Cusip), "_");
    AltSymbol = Utf8Truncate(MakeSafeName(AltSymbol), kSymbolChars);
    Result = Symbol;
    // The translation above can leave the symbol empty, and nothing below can work without a
    // symbol or without the database.
    if (Result.empty() || FsvOps == nullptr) return;
    Description = Trim(Description);

    // An option with a long description is settled here and skips the CUSIP steps. If the
    // description yields a compact option symbol, that becomes the result; if not, the symbol
    // stays and the description is stored as its long symbol.
    if (RecType == 19 && Utf8Length(Description) > 15) {
        std::string derived;
        NormalizeOptionSymbolAndRename(Description, derived);
        if (derived != Description && IsCompactOptionSymbol(derived))
            Result = TakeDerivedOptionSymbol(Symbol, derived);
        else
            StoreLongSymbol(Symbol, Cusip, Description);
        return;
    }

    if (Utf8Length(Trim(Symbol)) >= cusipMin && bdi.CUSIP_TO_SYMBOL) {
        // For Fidelity the stored row is changed to carry the CUSIP as its symbol, so Result stays
        // as it is. Otherwise the row stays and Result changes to the symbol found for the CUSIP.
        if (IsFidelity)
            FidelityCusipAsSymbol(Symbol);
        else
            Result = SymbolOfCusip(Symbol, currency, Result);
    }
    // This text stands for no particular security, so the alternative symbol takes its place. If
    // that is empty, the look-ups by Result return null, the adding one included.
    if (Result == "(MMF$)") Result = AltSymbol;

    if (TADOrec* rec = GetImpSLFrec(Result, {}, false); rec != nullptr) {
        // A CUSIP equal to the symbol is stored only when it is long enough to be one; a file that
        // repeats a ticker such as IBM in its CUSIP column does not overwrite the field with it.
        if ((!Cusip.empty() && Cusip != Symbol) || (Cusip == Symbol && Utf8Length(Cusip) >= cusipMin))
            SetCusipOf(*rec, Cusip);
        return;
    }

    // Other record types keep the symbol even though the database does not know it. Option records
    // go on only when securities not held are not to be ignored.
    if (!(RecType == 4 || RecType == 5 || (RecType == 19 && !bdi.IGNOR_NOT_HELD))) return;
    if (!Cusip.empty()) {
        // The security may be stored under its CUSIP as symbol. Finding it avoids a second row for
        // it, and its blank CUSIP field is filled on the way.
        if (TADOrec* byCusip = GetImpSLFrec(Cusip, {}, false); byCusip != nullptr) {
            Result = Cusip;
            if (byCusip->TFldIsNullorBlank(slff::Cusip) && Utf8Length(Cusip) >= cusipMin) SetCusipOf(*byCusip, Cusip);
            return;
        }
    }
    // Only a symbol the all-symbols list did not vouch for is set up as a new security.
    if (CheckAllSymbols) return;
    try {
        if (TADOrec* added = GetImpSLFrec(Result, {}, true); added != nullptr && !Cusip.empty())
            SetCusipOf(*added, Cusip);
    } catch (const std::exception& e) {
        // The record keeps its symbol; the security is set up by a later import.
        pBdi->Progress("The new security " + Result + " could not be stored: " + e.what());
    }
}

// Works on its own row set instead of a cached one. A second read with the extra flag follows when
// the first finds no row; if the row set is still on no record, a row is appended and given its
// key. A missing row set raises, since there is nothing to write to.
void TparseList::StoreLongSymbol(const std::string& Symbol, const std::string& Cusip, const std::string& Description) {
    using namespace seclookup_detail;
    std::unique_ptr<TADOrec> rec = FsvOps->GetSLFrec(Symbol, kLongSymbolFields);
    if (!HasRow(rec)) rec = FsvOps->GetSLFrec(Symbol, kLongSymbolFields, true);
    if (rec == nullptr) throw Exception("The security " + Symbol + " could not be read to store its description.");
    if (!rec->IsOnRecord()) {
        rec->FsAppend();
        rec->SeTFld(slff::Symbol, Variant(Symbol));
    }
    std::string longSymbol = Description;
    // Quotes of all three kinds become "_", so the stored text cannot open or close a quoted text
    // where it is used later.
    for (char& c : longSymbol)
        if (c == '"' || c == '\'' || c == '`') c = '_';
    rec->SeTFld(slff::LongSymbol, Variant(longSymbol));
    if (!Cusip.empty() && Cusip != Symbol) rec->SeTFld(slff::Cusip, Variant(Cusip));
    WriteImportedRow(*rec);
}

std::string TparseList::TakeDerivedOptionSymbol(const std::string& Symbol, const std::string& Derived) {
    using namespace seclookup_detail;
    FsvOps->GetSLFrec(Derived, "SLF_Symbol,SLF_Cusip,SLF_LongSymbol", true);
    // A security imported under the derived symbol itself has nothing to move, and its computed row stays.
    if (Symbol.empty() || SameText(Symbol, Derived) || Utf8Length(Derived) <= 8) return Derived;
    std::unique_ptr<TADOrec> old = FsvOps->GetSLFrec(Symbol, kLongSymbolFields);
    // The move is for rows stored under a long symbol whose dependants have not been moved yet. In
    // all other cases the derived symbol is returned without changing the old row.
    if (!HasRow(old) || !old->GetCtrlBit(kBitStoredAsLong) || old->GetCtrlBit(kBitMovedToOption)) return Derived;
    // Bit 28 marks the move as done, so it is set only after the dependants moved: a failed move
    // raises with the bit clear and the next import of the security tries again.
    FsvOps->ReassignDependentSymbol(Symbol, Derived, false);
    // The computed row of the old symbol is deleted once its dependants are gone. This comes
    // before the bit is set, so a failure here also leaves the move to be tried again.
    if (std::unique_ptr<TADOrec> computed = FsvOps->GetSLCrec(Symbol, "SLC_Symbol"); HasRow(computed)) {
        computed->FsDelete();
        WriteImportedRow(*computed);
    }
    old->SetCtrlBit(kBitMovedToOption, true);
    WriteImportedRow(*old);
    return Derived;
}

void TparseList::FidelityCusipAsSymbol(const std::string& Symbol) {
    using namespace seclookup_detail;
    // Looks for a row stored under the first eight characters, the CUSIP without its check digit:
    // for 123456789 that is 12345678. Such a row, if its CUSIP is blank, is given the full text as
    // both symbol and CUSIP.
    std::unique_ptr<TADOrec> rec = FsvOps->GetSLFrec(Copy(Symbol, 1, 8), "SLF_Symbol,SLF_Cusip");
    if (!HasRow(rec) || !rec->TFldIsNullorBlank(slff::Cusip)) return;
    // A row under the full CUSIP already exists, and renaming this one would give two rows the
    // same symbol.
    if (HasRow(FsvOps->GetSLFrec(Symbol, "SLF_Symbol"))) return;
    rec->SeTFld(slff::Cusip, Variant(Symbol));
    rec->SeTFld(slff::Symbol, Variant(Symbol));
    WriteImportedRow(*rec);
}

std::string TparseList::SymbolOfCusip(const std::string& Cusip, const std::string& Currency,
                                      const std::string& Default) {
    using namespace seclookup_detail;
    std::string result = Default;
    std::unique_ptr<TADOrec> rows = FsvOps->GetSLFrecFromCusip(Cusip, "SLF_Symbol,SLF_Cusip,SLF_Currency");
    if (rows == nullptr) return result;
    // A row in the wanted currency ends the search. Without one, or with no currency given, the
    // last row decides: with ABC in USD and then ABD in CAD, USD gives ABC and an empty currency
    // gives ABD. The default survives only when there are no rows.
    for (rows->First(); !rows->Eof(); rows->Next()) {
        result = rows->TFldText(slff::Symbol);
        // A security keyed by its own CUSIP is no other symbol for it.
        if (result == rows->TFldText(slff::Cusip)) continue;
        if (!Currency.empty() && rows->TFldText(slff::Currency) == Currency) break;
    }
    return result;
}

bool TparseList::IsCompactOptionSymbol(const std::string& Symbol) {
    // Parsing is tried only on texts with an underscore, which saves the parse and a possible
    // exception for ordinary symbols.
    if (Symbol.find('_') == std::string::npos) return false;
    std::string root;
    double strike = 0;
    TDateTime expiry = 0;
    try {
        return ParseCompactOptionSymbol(Symbol, root, strike, expiry) != 0;
    } catch (const std::exception&) {
        return false;  // no real expiry date: no option
    }
}

// Expects AllSymbolsDS to be set, which the caller checks. The reference returned stays valid
// until the next call that rebuilds the index.
const TAllSymbolsIndex& TparseList::AllSymbolsIndex() {
    const int rows = AllSymbolsDS->RecordCount();
    // Rebuilt when the row set is another one or its row count has changed; otherwise the look-ups
    // of all records share one pass over the rows.
    if (AllSymbolsIdx == nullptr || AllSymbolsIdx->Source != AllSymbolsDS.get() || AllSymbolsIdx->Rows != rows) {
        auto index = std::make_shared<TAllSymbolsIndex>();
        index->Source = AllSymbolsDS.get();
        index->Rows = rows;
        // Runs the row set to its end, so its position is not kept. The new index is assigned
        // after the loop, and an exception on the way leaves the old one in place.
        for (AllSymbolsDS->First(); !AllSymbolsDS->Eof(); AllSymbolsDS->Next()) {
            index->Symbols.insert(UpperCase(AllSymbolsDS->TFldText(slff::Symbol)));
            index->Cusips.insert(AllSymbolsDS->TFldText(slff::Cusip));
        }
        AllSymbolsIdx = std::move(index);
    }
    return *AllSymbolsIdx;
}

// ---- account base currencies

void TparseList::GetAcctBaseCurrency(const std::string& AcctNum, std::string& Currency) {
    // The list is sorted, so the lines of "AcctNum=" start where that text would be inserted.
    const std::string key = AcctNum + "=";
    int at = -1;
    CLAcctEqBaseCurrencyList.Find(key, at);
    // The position may be past the end or belong to another account, so the name is compared
    // before the value is used.
    if (at >= 0 && at < CLAcctEqBaseCurrencyList.Count() &&
        CLAcctEqBaseCurrencyList.Names(at) == AcctNum) {
        Currency = CLAcctEqBaseCurrencyList.ValueFromIndex(at);
        return;
    }
    Currency = FsvOps != nullptr ? FsvOps->GetBaseCurrency(AcctNum) : std::string();
    // An empty currency is stored as well, so an account without one is not asked for again on
    // each record.
    CLAcctEqBaseCurrencyList.Add(key + Currency);
}

// ---- text helpers

void TranslateCurrencySymbol(const std::string& Symbol, const std::string& XlateList, std::string& Result) {
    using namespace seclookup_detail;
    StringList xlates;
    xlates.SetCommaText(XlateList);
    Result = Symbol;
    const std::size_t dot = Symbol.find('.');
    if (dot == std::string::npos) {
        Result = TranslatedCode(xlates, Symbol);
    } else if (dot == 3 && Symbol.size() > 6) {
        // Splits a pair at the dot and translates both halves, so EUR.USD gives EUR>USD when
        // neither code is in the list. A text such as BRK.B has its dot in the same place but is
        // too short, and stays as it is.
        Result = TranslatedCode(xlates, Symbol.substr(0, 3)) + ">" + TranslatedCode(xlates, Symbol.substr(4, 10));
    }
}

std::string CurrencyPairSymbol(const TparseList& List, std::string& MktCurr, std::string& BaseCurr,
                               std::size_t CurrencyChars) {
    // Both currencies are changed in place for the caller, not just in the returned symbol. The
    // translation goes through a separate text because it can be longer than the field.
    if (List.IsInteractiveBrokers) {
        std::string t;
        TranslateCurrencySymbol(MktCurr, List.CurrencySymbsXlates, t);
        MktCurr = Utf8Truncate(t, CurrencyChars);
        TranslateCurrencySymbol(BaseCurr, List.CurrencySymbsXlates, t);
        BaseCurr = Utf8Truncate(t, CurrencyChars);
    }
    // There is no pair when a currency is missing or both are the same, and the empty result tells
    // the caller so.
    if (MktCurr.empty() || BaseCurr.empty() || MktCurr == BaseCurr) return {};
    return MktCurr + ">" + BaseCurr;
}

// On a failed write the pending changes are cancelled before the exception goes on. The row set
// may be a cached one, and the changes left in it would be sent again with the next write.
void WriteImportedRow(TADOrec& Rec) {
    try {
        Rec.UpdateBatch(arAll);
    } catch (...) {
        Rec.CancelBatch(arAll);
        throw;
    }
}

std::string RecordCountryCode(const TparseList& List, const std::string& Value) {
    std::string code = Utf8Truncate(MakeSafeName(Trim(Value)), 17);
    // The same rule GetorSetUpSymbolInDB applies to its country code, so the record and the
    // symbol's suffix agree.
    if (List.IsInteractiveBrokers && Utf8Length(code) != 2) code.clear();
    return code;
}

double ImportMarketPrice(const TparseList& List, const std::string& Symbol, TDateTime Day, TDateTime& Found) {
    std::string source;
    TDateTime when = 0;
    // Keeps the look-up from downloading a price. FsvOps is used without a check here, so the
    // caller must have one.
    TDnloadType lookupOnly = TDnloadType::DontDnload;
    bool intraday = false;
    const double price = List.FsvOps->GetPHMktPrice(Day, Symbol, Variant(0.0), false, source, when, lookupOnly,
                                                    intraday, 0, false, List.pBdi->SOURCE_ID);
    // The time of day is dropped, so callers can compare the result with a plain date.
    Found = DateOf(when);
    return price;
}

std::string CompressBlanks(const std::string& Text) {
    const std::string trimmed = Trim(Text);
    std::string out;
    out.reserve(trimmed.size());
    for (char c : trimmed) {
        // Keeps the first blank of a run and drops the rest. Other white space inside the text is
        // copied unchanged.
        if (c == ' ' && !out.empty() && out.back() == ' ') continue;
        out += c;
    }
    return out;
}

void RemoveNonNameWords(const std::string& Name, const StringList& Words, std::string& Result) {
    using namespace seclookup_detail;
    Result = Name;
    for (int i = 0; i < Words.Count(); ++i) {
        const std::string word = UnquoteText(Words[i]);
        if (word.empty()) continue;
        // The name is upper-cased for the search and the word is not, so the words have to be
        // given in upper case. Each word works on the name as shortened by the words before it.
        const std::size_t at = UpperCase(Result).find(word);
        if (at == std::string::npos) continue;
        const std::size_t end = at + word.size();
        // The match must be a whole word, with a blank or the end of the name on either side, so
        // INC is not cut out of INCOME.
        if ((at > 0 && !IsBlankAt(Result, at - 1)) || (end < Result.size() && !IsBlankAt(Result, end))) continue;
        std::string shorter = Result;
        shorter.erase(at, word.size());
        shorter = Trim(shorter);
        // A name is never cut to one word or none.
        if (!shorter.empty() && shorter.find(' ') != std::string::npos) Result = std::move(shorter);
    }
}

void ExtractBetween(const std::string& Value, const std::string& Spec, std::string& Result) {
    Result = Value;
    const std::size_t key = Spec.find("BETWEEN=");
    if (key == std::string::npos) return;
    // The marker starts right after the eight characters of the key and runs up to and including
    // the first double quote, or to the end of the specification, at most 80 bytes.
    std::string marker = Spec.substr(key + 8, 80);
    if (const std::size_t quote = marker.find('"'); quote != std::string::npos) marker.resize(quote + 1);
    if (marker.empty()) return;
    // Cuts everything through the first marker and then everything from the next one. With a
    // double quote as marker, a "b" c becomes b. With one marker in the value the text after it
    // remains, and with none the whole value.
    if (const std::size_t first = Result.find(marker); first != std::string::npos)
        Result.erase(0, first + marker.size());
    if (const std::size_t second = Result.find(marker); second != std::string::npos) Result.resize(second);
}

}  // namespace qv
