#include "records/fsv_RecClasses.h"

#include <algorithm>
#include <vector>

#include "finops/FsvOpsWhere.h"
#include "finops/TFsvOps.h"
#include "platform/rtl/Strings.h"

namespace qv {

TFsvOps& FsvOpsOf(const TADOrec& rec) {
    auto* ops = dynamic_cast<TFsvOps*>(rec.FsvOps);
    if (!ops) throw Exception("The record set of " + std::to_string(rec.Rectype) + " has no operations facade.");
    return *ops;
}

void ForEachRecRow(TADOrec& rec, bool DoAllRecs, const std::function<void()>& Step) {
    if (!rec.IsOnRecord()) return;
    if (!DoAllRecs) {
        if (!rec.Eof()) Step();
        return;
    }
    std::vector<Bookmark> rows;
    for (rec.FsFirst(); !rec.Eof(); rec.Next()) rows.push_back(rec.GetBookmark());
    for (const Bookmark& row : rows) {
        if (!rec.BookmarkValid(row)) continue;
        rec.GotoBookmark(row);
        Step();
    }
}

void ForEachRowOfSymbols(TFsvOps& ops, std::uint8_t RecType, int SymbolFld, const std::vector<std::string>& Symbols,
                         std::string_view SelectFldNames, const std::function<void(TADOrec&)>& Each) {
    // Short enough for every engine's limit on bound values.
    constexpr std::size_t kSymbolsPerQuery = 400;
    for (std::size_t from = 0; from < Symbols.size(); from += kSymbolsPerQuery) {
        const std::size_t to = std::min(Symbols.size(), from + kSymbolsPerQuery);
        std::string list;
        for (std::size_t i = from; i < to; ++i) list += (i == from ? "" : ",") + QuotedStr(Symbols[i]);
        TFsvWhere where(RecType);
        where.AddTyped(SymbolFld, ftString, "in", list);
        auto rows = where.Open(&ops, TRecClass::ADOrec, SelectFldNames);
        for (rows->FsFirst(); !rows->EoforEmpty(); rows->Next()) Each(*rows);
    }
}

}  // namespace qv
