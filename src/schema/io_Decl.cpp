#include "schema/io_Decl.h"

#include <algorithm>

#include "foundation/QVTypes.h"
#include "foundation/fs_Fins.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"

namespace qv {

TIODatum::TIODatum(std::int32_t iFieldId, Variant iValue, TFieldType iDataType, std::uint8_t iDataErrorCode)
    : FieldId(iFieldId), ItemDataType(iDataType), ItemValue(std::move(iValue)), DataErrorCode(iDataErrorCode) {}

TIODataItem::~TIODataItem() {
    while (!DataList.empty()) DataList.pop_back();
}

TIODatum& TIODataItem::Add(std::int32_t iFieldId, Variant iValue, TFieldType iDataType, std::uint8_t iDataErrorCode) {
    DataList.push_back(std::make_unique<TIODatum>(iFieldId, std::move(iValue), iDataType, iDataErrorCode));
    return *DataList.back();
}

TDataFilter::TDataFilter(std::string_view iAcctNums, std::string_view iSymbols, std::string_view iTacs,
                         std::string_view iAnyOtherData) {
    const std::string_view texts[] = {iAcctNums, iSymbols, iTacs, iAnyOtherData};
    for (std::size_t i = 0; i < FiltersLists.size(); ++i) {
        FiltersLists[i] = std::make_unique<StringList>();
        FiltersLists[i]->SetCommaText(LowerCase(texts[i]));
        if (!FiltersLists[i]->IsEmpty()) ++ActiveFiltersCount;
    }
}

TDataFilter::~TDataFilter() = default;

namespace {

// Pattern and text are short strings of the import's records.
constexpr std::size_t kFilterTextChars = 255;

// "name=position": the name must start at that 1-based character; without a position (or position 0)
// anywhere. The position is the number after the last "=", so a name may hold "=" itself; an entry
// whose tail is no number is a plain text.
bool OtherEntryMatches(std::string_view entry, std::string_view text) {
    std::string_view name = entry;
    int position = 0;
    if (const auto eq = entry.rfind('='); eq != std::string_view::npos) {
        const std::string_view tail = entry.substr(eq + 1);
        if (!tail.empty() && tail.size() <= 9 && std::all_of(tail.begin(), tail.end(), IsDigitChar)) {
            name = entry.substr(0, eq);
            position = std::stoi(std::string(tail));
        }
    }
    if (name.empty()) return false;
    if (position == 0) return text.find(name) != std::string_view::npos;
    // A text shorter than the position leaves nothing to start with the name.
    const std::size_t start = Utf8Truncate(text, static_cast<std::size_t>(position - 1)).size();
    return text.substr(start).starts_with(name);
}

}  // namespace

bool TDataFilter::PassFilter(std::string_view TextStr, TIODataFilters FilterType) const {
    if (ActiveFiltersCount == 0) return true;
    const StringList* list = FiltersLists[static_cast<std::size_t>(FilterType)].get();
    if (!list || list->IsEmpty()) return true;
    const bool other = FilterType == TIODataFilters::io_otherfilters;
    const std::string text = LowerCase(other ? std::string(TextStr) : Utf8Truncate(TextStr, kFilterTextChars));
    bool anyEntry = false;
    for (int i = 0; i < list->Count(); ++i) {
        const std::string& entry = list->Strings(i);
        if (entry.empty()) continue;
        anyEntry = true;
        if (other ? OtherEntryMatches(entry, text)
                  : WildcardMatch(Utf8Truncate(entry, kFilterTextChars), text, false))
            return true;
    }
    return !anyEntry;
}

}  // namespace qv
