#include <cstddef>
#include <memory>
#include <string>
#include <utility>

#include "finops/TFsvOps.h"
#include "foundation/QVUtils_text.h"
#include "import/io_ParseSpecs.h"
#include "platform/rtl/Strings.h"
#include "schema/fs_TabDefs.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_SLFfields.h"

namespace qv {

namespace seclookup_detail {

constexpr std::uint8_t kSLFtype = 19;

// The column list of a field set of the security table.
std::string SLFFieldNames(const ByteSet& Fields) {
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

bool HasRow(const std::unique_ptr<TADOrec>& Rec) { return Rec != nullptr && Rec->IsOnRecord(); }

TADOrec* CachedRec(const TQVStrObjList& Cache, int Index) {
    const auto* entry = Cache.ObjectAs<TImpSLFobj>(Index);
    return entry != nullptr ? entry->Rec.get() : nullptr;
}

TADOrec* CacheRec(TQVStrObjList& Cache, const std::string& Symbol, std::unique_ptr<TADOrec> Rec) {
    TADOrec* rec = Rec.get();
    Cache.AddObject(Symbol, new TImpSLFobj(std::move(Rec)));
    return rec;
}

// Translates one currency code by the name=value lines; unknown codes stay.
std::string TranslatedCode(const StringList& Xlates, const std::string& Code) {
    const int at = Xlates.IndexOfName(Code);
    return at < 0 ? Code : Xlates.ValueFromIndex(at);
}

bool IsBlankAt(const std::string& Text, std::size_t Index) { return Index < Text.size() && Text[Index] == ' '; }

}  // namespace seclookup_detail

// ---- cached security rows

TImpSLFobj::TImpSLFobj(std::unique_ptr<TADOrec> iRec) : Rec(std::move(iRec)) {}
TImpSLFobj::~TImpSLFobj() = default;

TADOrec* TparseList::GetImpSLFrec(const std::string& Symbol, const ByteSet&, bool AddIfMissing) {
    using namespace seclookup_detail;
    const std::string symbol = Trim(Symbol);
    if (symbol.empty() || FsvOps == nullptr) return nullptr;
    int at = -1;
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
    if (RelevImpSLFrec != nullptr && RelevImpSLFrec->IsOnRecord() &&
        RelevImpSLFrec->TFldText(slff::Symbol) == symbol)
        return RelevImpSLFrec;
    TADOrec* result = nullptr;
    if (ImpSLFdataList.Find(symbol, at)) {
        result = CachedRec(ImpSLFdataList, at);
    } else {
        std::unique_ptr<TADOrec> rec = FsvOps->GetSLFrec(symbol, SLFFieldNames(ImportSLFfields));
        if (HasRow(rec)) result = CacheRec(ImpSLFdataList, symbol, std::move(rec));
    }
    RelevImpSLFrec = result;
    return result;
}

// ---- symbol resolution

void TparseList::GetorSetUpSymbolInDB(std::string Symbol, std::string, std::string, std::string, std::string,
                                      std::uint8_t, const std::string&, bool, std::string& Result) {
    Result = Symbol;
}

// ---- account base currencies

void TparseList::GetAcctBaseCurrency(const std::string& AcctNum, std::string& Currency) {
    // The list is sorted, so the lines of "AcctNum=" start where that text would be inserted.
    const std::string key = AcctNum + "=";
    int at = -1;
    CLAcctEqBaseCurrencyList.Find(key, at);
    if (at >= 0 && at < CLAcctEqBaseCurrencyList.Count() &&
        CLAcctEqBaseCurrencyList.Names(at) == AcctNum) {
        Currency = CLAcctEqBaseCurrencyList.ValueFromIndex(at);
        return;
    }
    Currency = FsvOps != nullptr ? FsvOps->GetBaseCurrency(AcctNum) : std::string();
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
        Result = TranslatedCode(xlates, Symbol.substr(0, 3)) + ">" + TranslatedCode(xlates, Symbol.substr(4, 10));
    }
}

std::string CompressBlanks(const std::string& Text) {
    const std::string trimmed = Trim(Text);
    std::string out;
    out.reserve(trimmed.size());
    for (char c : trimmed) {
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
        const std::size_t at = UpperCase(Result).find(word);
        if (at == std::string::npos) continue;
        const std::size_t end = at + word.size();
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
    std::string marker = Spec.substr(key + 8, 80);
    if (const std::size_t quote = marker.find('"'); quote != std::string::npos) marker.resize(quote + 1);
    if (marker.empty()) return;
    if (const std::size_t first = Result.find(marker); first != std::string::npos)
        Result.erase(0, first + marker.size());
    if (const std::size_t second = Result.find(marker); second != std::string::npos) Result.resize(second);
}

}  // namespace qv
