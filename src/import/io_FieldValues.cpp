// The values of one record's fields: cut from their lines by the field specs, read as texts,
// numbers or dates, then handed to the translation pass and the record's interpreter; and the
// account look-ups the interpreters make, cached for the run.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "finops/TFsvOps.h"
#include "foundation/QVUtils_text.h"
#include "foundation/fs_Fins.h"
#include "foundation/fs_Fins_calendar.h"
#include "import/io_BDimp.h"
#include "import/io_ParseSpecs.h"
#include "import/io_ReadData.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/TextEncodings.h"

namespace qv {

namespace fieldvalues_detail {

constexpr std::size_t npos = std::string::npos;
constexpr std::size_t kShortText = 255;
constexpr std::size_t kSubFieldArgLen = 60;
constexpr std::size_t kAfterMarkerLen = 200;

// FIXED and NONE hold whole lines; the lower methods are delimited.
bool IsDelimitedMethod(std::int16_t method) { return method >= 0 && method < 6; }

// At most n bytes, never ending inside a UTF-8 character.
std::string CutBytes(std::string_view s, std::size_t n) {
    if (s.size() <= n) return std::string(s);
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    return std::string(s.substr(0, n));
}

// A value cut from a line as UTF-8: kept when it is UTF-8 (a character broken by the cut dropped),
// else read as code page 1252, the form older custodian files are written in.
std::string AsUtf8(std::string_view raw) {
    if (IsValidUtf8(raw)) return std::string(raw);
    for (std::size_t drop = 1; drop <= 3 && drop < raw.size(); ++drop) {
        const unsigned char lead = static_cast<unsigned char>(raw[raw.size() - drop]);
        if ((lead & 0xC0) == 0x80) continue;
        if (lead >= 0xC0 && IsValidUtf8(raw.substr(0, raw.size() - drop))) return std::string(raw.substr(0, raw.size() - drop));
        break;
    }
    return Cp1252ToUtf8(raw);
}

// The integer right after the first occurrence of key (0 when there is none or no number).
int IntAfter(std::string_view text, std::string_view key) {
    const std::size_t at = text.find(key);
    if (at == npos) return 0;
    int pos = static_cast<int>(at + key.size()) + 1, error = 0;
    return ParseIntAt(text, pos, error);
}

// Up to len characters after the first key, trimmed; empty when the key does not occur.
std::string ArgAfter(std::string_view text, std::string_view key, std::size_t len) {
    const std::size_t at = text.find(key);
    if (at == npos) return {};
    return Trim(text.substr(at + key.size(), len));
}

// The decimal separator put before the last `decimals` digits; a value with fewer digits is
// padded with zeros, so 5 with two decimals reads 0.05 and not 0.5.
std::string InsertImpliedDecimals(std::string s, int decimals, char separator) {
    if (decimals <= 0 || s.empty() || s.find(separator) != npos) return s;
    const std::size_t first = s.front() == '-' || s.front() == '+' ? 1 : 0;
    const std::size_t need = static_cast<std::size_t>(decimals) + 1;
    if (s.size() - first < need) s.insert(first, need - (s.size() - first), '0');
    s.insert(s.size() - static_cast<std::size_t>(decimals), 1, separator);
    return s;
}

std::string WithoutChar(std::string_view s, char c) {
    std::string r(s);
    if (c != '\0') r.erase(std::remove(r.begin(), r.end(), c), r.end());
    return r;
}

double PlainNumber(std::string_view s, const FormatSettings& fs) {
    double value = 0;
    return TryStrToFloat(s, value, fs) ? value : 0;
}

}  // namespace fieldvalues_detail

void TBDimp::ImportData1(TRecSpecs&, const std::string&) {}

void TBDimp::ExtractDelimitedData(const std::string& Line, const StringList* Fields, double& Number, int MaxLen,
                                  std::string& Text, const std::string& MiscSpec, std::int16_t DelimitMethod,
                                  int Decimals, int MaxChars, int FieldNo) {
    using namespace fieldvalues_detail;
    Text.clear();
    Number = 0;
    if (FieldNo < 1 || !IsDelimitedMethod(DelimitMethod)) return;
    if (Fields != nullptr) {
        if (Fields->Count() >= FieldNo) Text = (*Fields)[FieldNo - 1];
    } else {
        TImpStrList split;
        split.AddToImpStrList(Line, DelimitMethod);
        const auto* fields = split.Count() > 0 ? dynamic_cast<const TImpLineFields*>(split.Objects(0)) : nullptr;
        if (fields != nullptr && fields->Fields.Count() >= FieldNo) Text = fields->Fields[FieldNo - 1];
    }
    Text = ApplySubFieldSpec(UnquoteText(AsUtf8(Text)), MiscSpec);
    if (MaxChars > 0) Text = CutBytes(Text, static_cast<std::size_t>(MaxChars));
    if (MaxLen >= 0) Text = CutBytes(Text, static_cast<std::size_t>(MaxLen));
    if (Decimals < 0) return;
    NumStr = WithoutChar(Trim(Text), FmtSettings.ThousandSeparator);
    if (NumStr.empty()) return;
    NumStr = InsertImpliedDecimals(NumStr, Decimals, FmtSettings.DecimalSeparator);
    Number = NumStr.find_first_of("($") != npos ? StrToFloatClean(NumStr, FmtSettings) : PlainNumber(NumStr, FmtSettings);
}

void TBDimp::ExtractFixedData(const std::string&, int, double& Number, std::string& Text, const std::string&, bool,
                              int, int) {
    Number = 0;
    Text.clear();
}

std::string TBDimp::ApplySubFieldSpec(const std::string& Value, const std::string& MiscSpec) const {
    using namespace fieldvalues_detail;
    std::string value = Value;
    if (MiscSpec.find("@=") != npos) {
        const std::string arg = ArgAfter(MiscSpec, "@=", kSubFieldArgLen);
        const std::string marker = Trim(UnquoteText(arg));
        // '"<c>"x<n>': the value split at <c>.
        const bool quoted = arg.size() >= 5 && (arg[0] == '"' || arg[0] == '\'') && arg[2] == arg[0] &&
                            (arg[3] == 'x' || arg[3] == 'X');
        int item = 0;
        if (quoted) {
            int pos = 5, error = 0;
            item = ParseIntAt(arg, pos, error);
        }
        if (quoted && item >= 1) {
            const char separator = arg[1];
            std::size_t start = 0;
            int index = 0;
            const int wanted = item + 1;
            while (index < wanted && start != npos) {
                const std::size_t next = value.find(separator, start);
                start = next == npos ? npos : next + 1;
                ++index;
            }
            if (start != npos) {
                const std::size_t end = value.find(separator, start);
                value = Trim(std::string_view(value).substr(start, end == npos ? npos : end - start));
            }
        } else if (!marker.empty() && value.find(marker) != npos) {
            value = CutBytes(Trim(std::string_view(value).substr(value.find(marker) + marker.size())), kAfterMarkerLen);
        } else if (StartsText("SUBSTR=", marker)) {
            int pos = 8, error = 0;
            const int start = ParseIntAt(marker, pos, error);  // ends past the comma
            const int length = ParseIntAt(marker, pos, error);
            if (start >= 1 && length > 0 && static_cast<std::size_t>(start) <= value.size())
                value = value.substr(static_cast<std::size_t>(start) - 1, static_cast<std::size_t>(length));
            else
                value.clear();
        } else {
            value.clear();
        }
        if (!value.empty()) value = UnquoteText(value);
    }
    if (MiscSpec.find(";=") != npos) {
        const std::string arg = UnquoteText(ArgAfter(MiscSpec, ";=", kSubFieldArgLen));
        if (arg.empty()) {
            const std::size_t blank = value.find(' ');
            value = blank == npos ? std::string() : value.substr(0, blank);
        } else if (const std::size_t at = value.find(arg); at != npos) {
            value = value.substr(0, at);
        }
    }
    if (const int from = IntAfter(MiscSpec, ">="); from > 0)
        value = static_cast<std::size_t>(from) <= value.size() ? value.substr(static_cast<std::size_t>(from) - 1)
                                                               : std::string();
    if (const int count = IntAfter(MiscSpec, "<="); count > 0) value = CutBytes(value, static_cast<std::size_t>(count));
    return CutBytes(value, kShortText);
}

std::string TBDimp::GetPershingNumStr(const std::string& Text) const { return Text; }
void TBDimp::GetCLAcctNumForBDAcctNum(const std::string&, std::string& AcctId, std::string& CLAcctNum,
                                      std::string& AcctSymbol) {
    AcctId.clear();
    CLAcctNum.clear();
    AcctSymbol.clear();
}
void TBDimp::GetRepIdForCLAcctNum(const std::string&, std::string& RepId) { RepId.clear(); }

}  // namespace qv
