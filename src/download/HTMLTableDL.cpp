// The HTML-table loader.
#include "download/HTMLTableDL.h"

#include <memory>
#include <set>

#include "download/DSrvClBk.h"
#include "download/DSrvDecl.h"
#include "foundation/QVTacCodes.h"
#include "foundation/QVUtils_text.h"
#include "foundation/fs_Fins.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Strings.h"
#include "schema/fs_TabDefs.h"

namespace qv {

namespace htmltable_detail {

// Fetches web pages for the loader's symbols, cuts out the part between two script-given markers
// and turns its tags or table rows into data items. The symbol look-up makes one request per
// symbol and keeps an item only when the page names that same symbol. The distributions download
// walks back through older pages by moving the end date. Both collect items under the product's
// own symbol and hand them to the callback in a single DataAvailable call at the end, with these
// record types. A cancelled look-up still delivers what it has, a cancelled distributions run
// delivers nothing.
constexpr std::uint8_t kSecListType = 19;
constexpr std::uint8_t kDividendType = 24;

// Replaces every occurrence of what (case ignored) by with.
std::string ReplaceAllText(std::string_view text, std::string_view what, std::string_view with) {
    return StringReplace(text, what, with, rfReplaceAll | rfIgnoreCase);
}

// The page part between the markers: from TableStart (kept when included) to before TableEnd found
// after it; false when TableStart is not in the page.
bool PagePart(const std::string& page, const std::string& tableStart, const std::string& tableEnd, bool included,
              std::string& part) {
    std::size_t at = page.find(tableStart);
    if (at == std::string::npos) return false;
    std::size_t from = included ? at : at + tableStart.size();
    // The search starts behind the start marker, so the marker's own text can't match as the end.
    // With "[" and "]" the page "x[b]y" gives "[b" when included, else "b". Without an end marker
    // the rest of the page is taken.
    std::size_t end = tableEnd.empty() ? std::string::npos : page.find(tableEnd, at + tableStart.size());
    part = page.substr(from, end == std::string::npos ? std::string::npos : end - from);
    return true;
}

bool IsAmountCode(std::string_view code) {
    static const std::set<std::string, std::less<>> codes{"DV+", "CGD", "SGD", "ROC", "DST", "NQD"};
    return codes.count(UpperCase(code)) > 0;
}

// A number as the callback reads it back (its decimal separator).
std::string NumberText(double value, char decimalChar) {
    // Fixed settings guarantee a point here whatever the process uses, so the replacement below
    // finds it. The format writes at most ten decimals and no grouping.
    std::string text = FormatFloat("0.##########", value, FixedFormatSettings());
    if (decimalChar != '.')
        for (char& c : text)
            if (c == '.') c = decimalChar;
    return text;
}

void AddDatum(TDataItem& item, std::uint8_t recType, int fieldId, std::string value) {
    item.AddDatum(fieldId, std::move(value), FieldTypeById(recType, fieldId));
}

}  // namespace htmltable_detail

// Numbers written by DoDistributions take the callback's DcmlChar, not this one.
THTMLTableDL::THTMLTableDL() { DcmlChar = '.'; }

// Adds no check of its own for the table markers or the field map; the download methods test for
// an empty TableStart themselves.
std::uint8_t THTMLTableDL::ValidateScript(int& ErrorNumber, int& ErrorLine, std::string& ErrMessage,
                                          DownloadDataType& ErrDownloadType) {
    return TCSVDataDL::ValidateScript(ErrorNumber, ErrorLine, ErrMessage, ErrDownloadType);
}

std::uint8_t THTMLTableDL::DoSymbolLookUp(const StringList& ASecValues) {
    using namespace htmltable_detail;
    FCallBack->Progress("Processing Symbol lookup using HTTP Html download.");
    const std::string tableStart = ASecValues.Values("TableStart");
    const std::string tableEnd = ASecValues.Values("TableEnd");
    StringList fieldMap;
    fieldMap.SetCommaText(ASecValues.Values("FieldMap1"));
    // Without a field map there are no columns to read, so tag mode applies even if the script
    // doesn't ask for it.
    const bool tagMode = SameText(Trim(ASecValues.Values("UsesTags")), "True") || fieldMap.Count() == 0;
    TDataItemList results;
    // An empty marker would match at the start of any page, so nothing is requested without one.
    if (tableStart.empty()) return 0;

    for (TDLspecRec* spec : OwnSpecs()) {
        if (FCallBack->Terminated()) break;
        const std::string symbol = spec->DLSymbol;
        std::string requestSymbol = symbol;
        std::string templ = ASecValues.Values("BaseURL");
        // "^ABC" is requested as "%5EABC", the caret in its URL form, with at most 15 characters
        // after it. symbol keeps the caret, since the page's symbol is compared with it.
        if (!symbol.empty() && symbol[0] == '^') {
            templ = ReplaceAllText(templ, "=S&", "=I&");
            requestSymbol = "%5E" + symbol.substr(1, 15);
        } else if (!EndsText(".X", symbol)) {
            // A five-character symbol without a dot that ends in X, such as ABCDX, gets "=M&". One
            // with a dot uses FornURL instead, except that a ".X" ending keeps BaseURL unchanged.
            if (symbol.find('.') == std::string::npos && symbol.size() == 5 && UpCaseChar(symbol.back()) == 'X')
                templ = ReplaceAllText(templ, "=S&", "=M&");
            if (symbol.find('.') != std::string::npos) templ = ASecValues.Values("FornURL");
        }
        const std::string url = ReplaceAllText(templ, "SLF_Symbol", requestSymbol);
        std::string page;
        if (FCallBack->GetURLbody(url, symbol, page, "SymbLookUp", templ) != 0) continue;
        std::string part;
        // Tag mode keeps the start marker in the part, so a field's start tag may overlap it.
        if (!PagePart(page, tableStart, tableEnd, tagMode, part)) continue;

        auto item = std::make_unique<TDataItem>();
        item->Symbol = spec->Symbol;  // stored under the product's symbol, never the download one
        // Stays false when the script has no SLF_Symbol entry or the page shows another symbol;
        // the item is then dropped with whatever values it has gathered.
        bool found = false;
        if (tagMode) {
            for (int i = 0; i < ASecValues.Count(); ++i) {
                const std::string name = Trim(ASecValues.Names(i));
                if (!StartsText("SLF_", name)) continue;
                const std::string tags = ASecValues.ValueFromIndex(i);
                // The entry reads start|end. Without a bar the whole text is the start tag and the
                // end tag is empty, which yields no value.
                std::size_t bar = tags.find('|');
                const std::string startTag = UnquoteText(Trim(tags.substr(0, bar)));
                const std::string endTag =
                    bar == std::string::npos ? std::string() : UnquoteText(Trim(tags.substr(bar + 1)));
                std::string value;
                std::size_t at = startTag.empty() ? std::string::npos : part.find(startTag);
                if (at != std::string::npos) {
                    std::string rest = part.substr(at + startTag.size());
                    std::size_t end = endTag.empty() ? std::string::npos : rest.find(endTag);
                    if (end != std::string::npos && end > 1) value = DecodeHtmlEntities(Trim(rest.substr(0, end)));
                    value = Trim(value);
                }
                if (SameText(name, "SLF_Symbol")) {
                    if (!SameText(value, symbol)) break;
                    found = true;
                    continue;
                }
                int id = FieldIdByName(kSecListType, name);
                if (id > 0 && !value.empty()) AddDatum(*item, kSecListType, id, value);
            }
        } else {
            const std::vector<std::vector<std::string>> rows = ReadHtmlTableRows(part);
            for (const auto& row : rows) {
                // Collected per row, because the map may list other fields before SLF_Symbol; they
                // move into the item only once the row's symbol has matched.
                std::vector<std::unique_ptr<TDatum>> values;
                bool matched = false;
                for (int e = 0; e < fieldMap.Count(); ++e) {
                    const std::string name = Trim(fieldMap.Names(e));
                    // Columns count from 1. A missing or unreadable number gives 0, and 0 or a
                    // column beyond the row reads as an empty cell.
                    const int column = StrToIntDef(Trim(fieldMap.ValueFromIndex(e)), 0);
                    const std::string cell =
                        column >= 1 && column <= static_cast<int>(row.size()) ? row[static_cast<std::size_t>(column - 1)]
                                                                              : std::string();
                    if (SameText(name, "SLF_Symbol")) {
                        if (!SameText(cell, symbol)) break;
                        matched = true;
                        continue;
                    }
                    int id = FieldIdByName(kSecListType, name);
                    if (id > 0 && !cell.empty())
                        values.push_back(std::make_unique<TDatum>(id, cell, FieldTypeById(kSecListType, id), 0));
                }
                if (!matched) continue;  // values of another symbol's row are not kept
                for (auto& v : values) item->DataList.push_back(std::move(v));
                found = true;
                break;
            }
        }
        if (found) results.push_back(std::move(item));
    }
    FCallBack->DataAvailable(&results, kSecListType);
    return 0;
}

// Field order in FieldMap1 matters: a row's code is read only after its date, and amount or
// quantity only after the code, so the map must list SDH_Date, then SDH_DividendCode, then the
// figures.
std::uint8_t THTMLTableDL::DoDistributions(const StringList& ASecValues) {
    using namespace htmltable_detail;
    const std::string tableStart = ASecValues.Values("TableStart");
    if (tableStart.empty()) return 0;
    FCallBack->Progress("Processing distributions and Splits downloads using HTTP Html download.");
    const std::string tableEnd = ASecValues.Values("TableEnd");
    const std::string baseURL = ASecValues.Values("BaseURL");
    StringList fieldMap, divCodes;
    fieldMap.SetCommaText(ASecValues.Values("FieldMap1"));
    divCodes.SetCommaText(ASecValues.Values("DivCodes"));
    const std::string divisorText = ASecValues.Values("Divisor");
    const char divisor = divisorText.empty() ? '\0' : divisorText[0];
    const bool zeroMonthIndex = StrToBoolDef(Trim(ASecValues.Values("ZeroMonthIndex")), false);
    const int padLen = StrToIntDef(Trim(ASecValues.Values("PadSymbolLen")), 0);
    const int maxItemsPerPage = StrToIntDef(Trim(ASecValues.Values("MaxItemsPerPage")), 0);
    std::string monthAbbrevs = ASecValues.Values("MonthAbbrevs");
    if (monthAbbrevs.empty()) monthAbbrevs = kDefaultMonthAbbrevs;
    const std::string dateFormat = ASecValues.Values("DateFormat");
    const FormatSettings& numberFormat = ProcessFormatSettings();

    // Field ids of the map's entries, with their 1-based columns.
    struct Entry {
        int fieldId;
        std::string name;
        int column;
    };
    std::vector<Entry> entries;
    for (int e = 0; e < fieldMap.Count(); ++e) {
        const std::string name = Trim(fieldMap.Names(e));
        entries.push_back({FieldIdByName(kDividendType, name), name, StrToIntDef(Trim(fieldMap.ValueFromIndex(e)), 0)});
    }

    TDataItemList results;
    bool cancelled = false;
    for (TDLspecRec* spec : OwnSpecs()) {
        const std::string symbol = PadText(spec->DLSymbol, padLen, 1, ' ');
        const TDateTime start = spec->StartDate;
        TDateTime end = spec->EndDate;
        TDateTime oldestSoFar = 0;  // oldest dated row of the pages before
        for (int page = 0; page < kMaxDistributionPages; ++page) {
            std::string url;
            BuildRequestURL(baseURL, symbol, start, end, zeroMonthIndex, DistrDLCrumbCode, url);
            std::string body;
            // The result is not looked at: a body without the start marker ends this symbol's
            // pages just below.
            FCallBack->GetURLbody(url, symbol, body, "_", baseURL);
            std::string part;
            if (!PagePart(body, tableStart, tableEnd, false, part)) break;
            // Counts rows with a valid date even if they are not stored for lack of a code,
            // because this number tells whether the page was full.
            int datedRows = 0;
            TDateTime lastRowDate = 0, oldestOnPage = 0;
            for (const auto& row : ReadHtmlTableRows(part)) {
                auto item = std::make_unique<TDataItem>();
                item->Symbol = spec->Symbol;  // stored under the product's symbol, never the padded one
                std::string code;
                int tac = 0;
                bool dated = false;
                for (const Entry& entry : entries) {
                    if (entry.column < 1 || entry.column > static_cast<int>(row.size())) continue;
                    const std::string& cell = row[static_cast<std::size_t>(entry.column - 1)];
                    if (cell.empty()) continue;
                    if (SameText(entry.name, "SDH_Date")) {
                        try {
                            TDateTime d = ParseServiceDate(cell, dateFormat, monthAbbrevs);
                            if (d > 0) {
                                item->DataDate = d;
                                lastRowDate = d;
                                if (oldestOnPage == 0 || d < oldestOnPage) oldestOnPage = d;
                                dated = true;
                                ++datedRows;
                            }
                        } catch (const std::exception&) {
                            StringList rowList;
                            for (const auto& c : row) rowList.Add(c);
                            FCallBack->Progress("Invalid Date. Ignoring record :" + rowList.CommaText());
                            // With the date and code cleared and dated false, the later entries
                            // can't fill the code again, and the row is dropped at the end.
                            code.clear();
                            item->DataDate = 0;
                            dated = false;
                        }
                    } else if (SameText(entry.name, "SDH_DividendCode")) {
                        if (!dated) continue;
                        const std::string lowCell = LowerCase(cell);
                        // The first text found in the cell wins, so a longer text must come before
                        // one it contains: "dividend" listed ahead of "special dividend" would
                        // take both. Empty texts are skipped because they match any cell.
                        for (int p = 0; p < divCodes.Count(); ++p) {
                            const std::string text = LowerCase(divCodes.Names(p));
                            if (text.empty() || lowCell.find(text) == std::string::npos) continue;
                            code = divCodes.ValueFromIndex(p);
                            item->DividendCode = code;
                            AddDatum(*item, kDividendType, entry.fieldId, code);
                            tac = TacFromCode(code);
                            break;
                        }
                    } else if (SameText(entry.name, "SDH_AmountPerShare")) {
                        if (code.empty() || !IsAmountCode(code)) continue;
                        AddDatum(*item, kDividendType, entry.fieldId,
                                 NumberText(StrToFloatClean(cell, numberFormat), FCallBack->DcmlChar));
                    } else if (SameText(entry.name, "SDH_QuantityPerShare")) {
                        if (tac != TacFromCode("SP+")) continue;
                        double quantity = 0;
                        // With ":" as divisor "3:2" gives 3/2 - 1 = 0.5, the shares added per
                        // share held. A cell without the divisor is taken as that quantity
                        // directly.
                        std::size_t at = divisor ? cell.find(divisor) : std::string::npos;
                        if (at != std::string::npos) {
                            double a = StrToFloatClean(cell.substr(0, at), numberFormat);
                            double b = StrToFloatClean(cell.substr(at + 1), numberFormat);
                            // No ratio can be formed, so the quantity is left out, but the row is
                            // still stored with its date and code.
                            if (b == 0) continue;
                            quantity = a / b - 1;
                        } else {
                            quantity = StrToFloatClean(cell, numberFormat);
                        }
                        AddDatum(*item, kDividendType, entry.fieldId, NumberText(quantity, FCallBack->DcmlChar));
                    }
                }
                if (item->DataDate > 0 && !code.empty()) results.push_back(std::move(item));
            }
            PauseMs(5);
            // Cancelling also discards the symbols already finished, since DataAvailable is then
            // not called.
            if (FCallBack->Terminated()) {
                cancelled = true;
                break;
            }
            // A next, older page only after a full page that reached further back than the pages
            // before; a page that repeats itself or brings nothing older ends the symbol.
            if (maxItemsPerPage <= 0 || datedRows < maxItemsPerPage) break;
            if (oldestSoFar != 0 && oldestOnPage >= oldestSoFar) break;
            oldestSoFar = oldestOnPage;
            // The page was full, so lastRowDate is set. The next request ends the day before it,
            // 44999 after 45000, and paging stops once that falls before the start date.
            end = lastRowDate - 1;
            if (end < start) break;
        }
        if (cancelled) break;
    }
    if (!cancelled) FCallBack->DataAvailable(&results, kDividendType);
    return 0;
}

}  // namespace qv
