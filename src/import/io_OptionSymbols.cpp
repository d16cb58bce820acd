// Imported option symbols: the long forms a custodian file writes are turned into the compact symbol
// the product keeps options under, a security stored earlier under the long form is renamed to it,
// and type, expiry and strike are read back out of a compact (or exchange-form) symbol.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/QVTacCodes_symbols.h"
#include "foundation/QVTypes.h"
#include "import/io_ParseSpecs.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Strings.h"
#include "schema/fsv_ADOrec.h"

namespace qv::optsyms_detail {

// Symbols of this length or shorter are never long option forms.
constexpr std::size_t kCompactChars = 15;

// Whether a symbol can only be a long option form: a stock symbol, or an already compact one, is
// left as it is without a look-up.
bool MayBeLongOption(const std::string& Symbol, bool TDAmeritrade) {
    if (Utf8Length(Symbol) <= kCompactChars) return false;
    if (TDAmeritrade) return Symbol.find('_') == std::string::npos;
    // Outside TD Ameritrade an option form ends in strike digits or holds the month-name "@".
    return static_cast<unsigned char>(Symbol.back()) < 'A' || Symbol.find('@') != std::string::npos;
}

// TD Ameritrade writes some options as descriptions ("ROOT Mmm DD YYYY strike PUT").
bool IsDescriptiveForm(const std::string& Symbol, bool TDAmeritrade) {
    if (!TDAmeritrade) return false;
    const std::string upper = UpperCase(Symbol);
    return upper.find(" PUT") != std::string::npos || upper.find(" CALL") != std::string::npos;
}

[[noreturn]] void RaiseNoDate(const std::string& Symbol, const std::string& Why) {
    throw Exception("The option symbol \"" + Symbol + "\" has no valid expiry date: " + Why + ".");
}

// The decimal number of Text, which must be all digits.
int DateNumber(const std::string& Symbol, std::string_view What, const std::string& Text) {
    bool digits = !Text.empty();
    for (const char c : Text) digits = digits && c >= '0' && c <= '9';
    if (!digits) RaiseNoDate(Symbol, std::string(What) + " \"" + Text + "\" is not a number");
    return StrToInt(Text);
}

// A month or day of the compact form: "1"-"9", then "A" for 10 up to "V" for 31.
int CompactDigit(char c) { return c >= '1' && c <= '9' ? c - '0' : static_cast<unsigned char>(c) - 55; }

}  // namespace qv::optsyms_detail

namespace qv {

void TparseList::NormalizeOptionSymbolAndRename(const std::string& Symbol, std::string& NewSymbol) {
    using namespace optsyms_detail;
    const std::string symbol = Trim(Symbol);
    NewSymbol = symbol;
    if (!MayBeLongOption(symbol, IsTDAmeritrade)) return;
    NewSymbol = NormalizeImportOptionSymbol(symbol, IsDescriptiveForm(symbol, IsTDAmeritrade), "");
}

std::unique_ptr<TADOrec> TparseList::OpenSecurityByLongSymbol(const std::string&) { return nullptr; }

int TparseList::ParseCompactOptionSymbol(const std::string& Symbol, std::string& Root, double& Strike,
                                         TDateTime& Expiry) {
    using namespace optsyms_detail;
    Root.clear();
    Strike = 0;
    Expiry = 0;
    const std::string symbol = Trim(Symbol);
    std::size_t sep = symbol.find('_');
    const bool compact = sep != std::string::npos;
    if (!compact) sep = symbol.find(' ');
    if (sep == std::string::npos) return 0;
    Root = symbol.substr(0, sep);

    const std::string rest = Trim(std::string_view(symbol).substr(sep + 1, 30));
    // The type letter follows the date: YY M D in the compact form, YYMMDD in the exchange form.
    const std::size_t typeAt = compact ? 4 : 6;
    if (rest.size() <= typeAt) return 0;
    const char type = rest[typeAt];
    if (type != 'C' && type != 'P') return 0;

    int year = DateNumber(symbol, "the year", rest.substr(0, 2));
    year += year < 70 ? 2000 : 1900;
    int month = 0;
    int day = 0;
    if (compact) {
        month = CompactDigit(rest[2]);
        day = CompactDigit(rest[3]);
    } else {
        month = DateNumber(symbol, "the month", rest.substr(2, 2));
        day = DateNumber(symbol, "the day", rest.substr(4, 2));
    }
    if (!TryEncodeDate(year, month, day, Expiry)) {
        Expiry = 0;
        RaiseNoDate(symbol, "year " + std::to_string(year) + ", month " + std::to_string(month) + ", day " +
                                std::to_string(day) + " is no date");
    }
    double strike = 0;
    if (!TryStrToFloat(rest.substr(typeAt + 1, 20), strike, FixedFormatSettings())) strike = 0;
    Strike = strike / 1000;
    return type == 'P' ? 1 : 2;
}

}  // namespace qv
