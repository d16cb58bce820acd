// Script variables, expressions, scraped numbers and dates, escapes.
#include "download/HTMLScrapeDL_values.h"

#include <cmath>
#include <cstdint>
#include <optional>

#include "download/DSrvClBk.h"
#include "foundation/QVUtils_text.h"
#include "foundation/fs_Fins.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "schema/fs_TabDefs.h"
#include "schema/fs_TabView.h"

namespace qv {

namespace scrapevalues_detail {

constexpr std::size_t kMaxVariableName = 128;
// Bounds the field walk in InitScriptVariables, so a GetDSVariable callback that keeps returning
// true cannot make it run on without end.
constexpr int kMaxFieldIndex = 1000;
constexpr std::uint8_t kSecListRecType = 19;
constexpr int kExDivDatesField = 12;
constexpr int kPaymentDatesField = 13;

bool IsIntegerType(TFieldType t) {
    return t == ftSmallint || t == ftInteger || t == ftWord || t == ftLargeint || t == ftAutoInc;
}
// Whether the field type's column holds n.
bool IntegerFits(std::int64_t n, TFieldType t) {
    // Types without a case pass unchecked, so the caller must already know that the type is an
    // integer one.
    switch (t) {
        case ftSmallint: return n >= INT16_MIN && n <= INT16_MAX;
        case ftWord: return n >= 0 && n <= UINT16_MAX;
        case ftInteger:
        case ftAutoInc: return n >= INT32_MIN && n <= INT32_MAX;
        default: return true;
    }
}
bool IsFloatType(TFieldType t) { return t == ftFloat || t == ftCurrency || t == ftBCD || t == ftFMTBcd; }
bool IsDateType(TFieldType t) { return t == ftDate || t == ftDateTime || t == ftTimeStamp; }

// Includes the five operators EvaluateExpression splits at, so a name collected from a script
// entry ends where a piece of an expression would.
bool IsNameDelimiter(char c) {
    switch (c) {
        case ' ': case '\t': case '*': case '+': case '-': case '/': case ':': case '=': case '^':
            return true;
        default:
            return false;
    }
}

// The variable name starting at `at`: up to 128 characters, ending before the first delimiter
// after its first character.
std::size_t NameLength(std::string_view text, std::size_t at) {
    // Starting at 1 keeps a delimiter in first place as part of the name. The min below brings the
    // length to 0 when `at` is the end of the text.
    std::size_t n = 1;
    while (at + n < text.size() && n < kMaxVariableName && !IsNameDelimiter(text[at + n])) ++n;
    return std::min(n, text.size() - at);
}

std::string NumberText(double value) { return FloatToStr(value, FixedFormatSettings()); }

// Text that parses to infinity or NaN counts as unreadable, so ratios and suffix factors are
// worked out from finite operands.
bool ReadNumber(std::string_view text, double& value) {
    return TryStrToFloat(text, value, FixedFormatSettings()) && std::isfinite(value);
}

// A number written with at most 9 decimals, no trailing zeros and no trailing point.
std::string NineDecimals(double value) {
    // The fixed decimals guarantee a point, so stripping zeros stops there: 100 becomes
    // "100.000000000", then "100." and then "100". Without the point its own zeros would go too.
    std::string s = FormatFloat("0.000000000", value, FixedFormatSettings());
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    // A tiny negative value can round to zero and keep its sign.
    if (s == "-0") s = "0";
    return s;
}

bool WholeNumber(std::string_view s, int& value) {
    // Nine digits at most reach 999999999, which fits an int, so the sum below cannot overflow.
    // After a failure value may hold the digits read so far.
    if (s.empty() || s.size() > 9) return false;
    value = 0;
    for (char c : s) {
        if (!IsDigitChar(c)) return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

// Day, month name and year in any order, separated by blanks, tabs or . - , /; 0 when unreadable.
TDateTime FlexibleDate(std::string_view text, TDateTime today) {
    // Separators and runs of them split the text; a separator in front leaves an empty first part.
    std::vector<std::string> parts;
    std::string cur;
    // A gap closes a part only when another character follows, so "5. Mar," gives "5" and "mar"
    // with no empty part at the end. An empty first part makes the whole date unreadable below.
    bool afterGap = false;
    for (char c : Trim(text)) {
        if (c == ' ' || c == '\t' || c == '.' || c == '-' || c == ',' || c == '/') {
            afterGap = true;
            continue;
        }
        if (afterGap) {
            parts.push_back(LowerCase(cur));
            cur.clear();
            afterGap = false;
        }
        cur += c;
    }
    parts.push_back(LowerCase(cur));
    static constexpr std::string_view kMonths = "jan,feb,mar,apr,may,jun,jul,aug,sep,oct,nov,dec";
    // Year starts at -1 because 0 is a year that can be read, as in "00". Day and month can use 0
    // for not yet found.
    int day = 0, month = 0, year = -1;
    // Parts after the third are ignored, so a time behind the date does no harm.
    const std::size_t counted = std::min<std::size_t>(parts.size(), 3);
    for (std::size_t i = 0; i < counted; ++i) {
        const std::string& p = parts[i];
        int n = 0;
        if (!p.empty() && !IsDigitChar(p[0])) {
            // Only the first three letters count. "march" is found at offset 8, and (8 + 1) / 4 +
            // 1 gives 3. The month test has to come before the ordinal test, because "august" also
            // ends in "st".
            const std::size_t at = kMonths.find(std::string_view(p).substr(0, 3));
            if (at != std::string_view::npos) {
                if (month != 0) return 0;
                month = static_cast<int>((at + 1) / 4 + 1);
                continue;
            }
        }
        if (p.size() > 2) {
            const std::string_view suffix = std::string_view(p).substr(p.size() - 2);
            if (suffix == "th" || suffix == "nd" || suffix == "rd" || suffix == "st") {
                if (!WholeNumber(std::string_view(p).substr(0, p.size() - 2), n) || n < 1 || n > 31 || day != 0)
                    return 0;
                day = n;
                continue;
            }
        }
        if (!WholeNumber(p, n)) return 0;
        // Size decides the role: 0 or 32 and up can only be a year, and 13 to 31 is taken as the
        // day. Smaller numbers fill day, then month, then year, so "3/4/05" is 3 April 2005. A
        // second claim on a filled role makes the date unreadable.
        if (n == 0 || n >= 32) {
            if (year >= 0) return 0;
            year = n;
        } else if (n >= 13) {
            if (day != 0) return 0;
            day = n;
        } else if (day == 0) {
            day = n;
        } else if (month == 0) {
            month = n;
        } else {
            if (year >= 0) return 0;
            year = n;
        }
    }
    int ty = 0, tm = 0, td = 0;
    DecodeDate(today, ty, tm, td);
    // Missing parts come from today, so "5 Mar" falls in the current year. Two-digit years split
    // at 50: 50 becomes 2050 and 51 becomes 1951.
    if (day == 0) day = td;
    if (month == 0) month = tm;
    if (year < 0) year = ty;
    else if (year <= 50) year += 2000;
    else if (year <= 99) year += 1900;
    TDateTime out = 0;
    // Impossible combinations such as 31 February also end as 0, the value callers test for.
    return TryEncodeDate(year, month, day, out) ? out : 0;
}

TDateTime ShiftToFriday(TDateTime d) {
    switch (DayOfWeek(d)) {
        case 7: return d - 1;  // Saturday
        case 1: return d - 2;  // Sunday
        default: return d;
    }
}

// The piece without its quotes: the first quote character found and every later one like it go.
std::string Unquoted(std::string_view piece) {
    // The other kind of quote stays in the text, so "it's" in double quotes keeps its apostrophe.
    const std::size_t q = piece.find_first_of("\"'");
    if (q == std::string_view::npos) return std::string(piece);
    std::string out(piece.substr(0, q));
    for (std::size_t i = q + 1; i < piece.size(); ++i)
        if (piece[i] != piece[q]) out += piece[i];
    return out;
}

}  // namespace scrapevalues_detail

// The lambda keeps the raw CallBack pointer, so the service must outlive the context and its
// copies. With a null CallBack no lookup is set here, and InitScriptVariables reads the field
// tables when the lookup is empty.
TScriptContext MakeScriptContext(DownloadDataType DownloadType, TDateTime DownloadTime, const TDataService* CallBack) {
    TScriptContext ctx;
    ctx.DownloadType = DownloadType;
    ctx.DownloadTime = DownloadTime;
    ctx.Today = std::floor(TheClock().Now());
    ctx.DateFormat = ProcessFormatSettings();
    if (CallBack != nullptr)
        ctx.GetDSVariable = [CallBack](std::uint8_t rt, int idx, std::string& name, TFieldType& type) {
            return CallBack->GetDSVariable(rt, idx, name, type);
        };
    return ctx;
}

// Zero means there is no default record type: InitScriptVariables then loads no field list, and
// AddScriptVariable drops names that carry no record type of their own.
std::uint8_t DefaultRecTypeFor(DownloadDataType DownloadType) {
    switch (DownloadType) {
        case DownloadDataType::dl_Current:
        case DownloadDataType::dl_Historic: return 23;
        case DownloadDataType::dl_Distributions: return 24;
        case DownloadDataType::dl_Fundamentals: return 25;
        default: return 0;
    }
}

// ---- the variable list

int TScriptVariables::IndexOf(std::string_view Name) const {
    for (std::size_t i = 0; i < vars_.size(); ++i)
        if (SameText(vars_[i].name, Name)) return static_cast<int>(i);
    return -1;
}

// The pointer leads into vars_, so don't hold it across calls that add entries or clear the list.
TVariableRec* TScriptVariables::Find(std::string_view Name) {
    const int i = IndexOf(Name);
    return i < 0 ? nullptr : &vars_[static_cast<std::size_t>(i)].rec;
}

const TVariableRec* TScriptVariables::Find(std::string_view Name) const {
    const int i = IndexOf(Name);
    return i < 0 ? nullptr : &vars_[static_cast<std::size_t>(i)].rec;
}

void TScriptVariables::Clear() { vars_.clear(); }

// Builds the list in a fixed order: the two built-in entries, all fields of the default record
// type, names in the script entries that carry another record type's prefix, then the script's own
// numb_ and strg_ names. Values from an earlier run are discarded.
void TScriptVariables::InitScriptVariables(DownloadDataType DownloadType, const StringList& Entries,
                                           const TScriptContext& Ctx) {
    using namespace scrapevalues_detail;
    // Must be set before the first AddScriptVariable call, which falls back on it for the record
    // type.
    dl_type_ = DownloadType;
    vars_.clear();
    const std::uint8_t defType = DefaultRecTypeFor(DownloadType);
    // These two entries must stay at positions 0 and 1, because ResetVariables skips them by
    // index.
    vars_.push_back({kNoneVariable, TVariableRec{defType, -1, ftString, "", ""}});
    vars_.push_back({kDefaultDateVariable,
                     TVariableRec{defType, -1, ftDate, ScrapedDateText(Ctx.DownloadTime, Ctx), "0"}});

    if (defType != 0) {
        // Field numbers start at 1 and the walk ends at the first one that is not known, so fields
        // behind a gap are not loaded.
        for (int idx = 1; idx <= kMaxFieldIndex; ++idx) {
            std::string name;
            TFieldType type = ftUnknown;
            if (Ctx.GetDSVariable) {
                if (!Ctx.GetDSVariable(defType, idx, name, type)) break;
            } else {
                name = std::string(FieldNameById(defType, idx));
                if (name.empty()) break;
                type = FieldTypeById(defType, idx);
            }
            AddScriptVariable(idx, LowerCase(name), type);
        }
    }

    // Lowered once, because the searches below compare exactly and use lower-case prefixes.
    std::vector<std::string> lowered;
    lowered.reserve(static_cast<std::size_t>(Entries.Count()));
    for (int i = 0; i < Entries.Count(); ++i) lowered.push_back(LowerCase(Entries[i]));

    for (int rt = 1; rt <= 255; ++rt) {
        if (rt == defType) continue;
        const std::string prefix = LowerCase(RecTypeFieldPrefix(rt));
        // An empty prefix would match at every position of every entry.
        if (prefix.empty() || prefix.size() > 4) continue;
        for (const std::string& entry : lowered) {
            for (std::size_t at = entry.find(prefix); at != std::string::npos; at = entry.find(prefix, at + 1)) {
                const std::string name = entry.substr(at, NameLength(entry, at));
                const int id = FieldIdByName(rt, name);
                // A name with no known field is still added, with an unknown type, so that a
                // script can set it. A name met again only resets its entry.
                AddScriptVariable(id, name, id > 0 ? FieldTypeById(rt, id) : ftUnknown);
            }
        }
    }

    for (const std::string& entry : lowered) {
        std::size_t from = 0;
        for (;;) {
            std::size_t at = entry.find("numb_", from);
            TFieldType type = ftFloat;
            if (at == std::string::npos) {
                at = entry.find("strg_", from);
                type = ftString;
            }
            if (at == std::string::npos) break;
            const std::size_t len = NameLength(entry, at);
            AddScriptVariable(-1, std::string_view(entry).substr(at, len), type);
            // Resuming behind the whole name always moves forward, since the length is at least 1
            // here.
            from = at + len;
        }
    }
}

void TScriptVariables::AddScriptVariable(int FieldId, std::string_view Name, TFieldType FldType) {
    const std::string name = LowerCase(Name);
    // A known name is reset in place and keeps its record type, so this method adds no duplicates.
    if (TVariableRec* v = Find(name)) {
        v->FieldId = FieldId;
        v->FldType = FldType;
        v->ValueStr.clear();
        v->ErrStr.clear();
        return;
    }
    // For a new entry the record type and field id come from the name itself. The FieldId argument
    // counts only when an existing entry is updated.
    int fieldId = 0;
    int recType = RecTypeAndFieldIdFromName(name, fieldId);
    if (recType == 0) recType = DefaultRecTypeFor(dl_type_);
    if (recType == 0) return;
    vars_.push_back({name, TVariableRec{static_cast<std::uint8_t>(recType), fieldId, FldType, "", ""}});
}

// Returns 18 only when the name is not in the list. A value that cannot be read still returns 0
// and is stored, with its code in ErrStr: 0 for accepted, 1 for empty, 2 for unreadable.
int TScriptVariables::SetVariable(std::string_view Name, std::string_view Value, bool IsExpression,
                                  const TScriptContext& Ctx) {
    using namespace scrapevalues_detail;
    TVariableRec* v = Find(Name);
    if (v == nullptr) return 18;
    std::string value(Value);
    StripHtmlTags(value);
    if (IsExpression) {
        const bool numberMode = !IsTextType(v->FldType);
        // The variable still holds its previous value here, so an expression may build on it: with
        // numb_x at 4, "numb_x+1" gives 5.
        value = EvaluateExpression(value, numberMode, *this);
        // The result is read back as a scraped number: in the page's decimal point.
        if (numberMode && Ctx.DecimalPoint != '.')
            for (char& c : value)
                if (c == '.') c = Ctx.DecimalPoint;
    }
    // When set, this overrides the normaliser's code, which judges only the field type and not
    // whether a date was found.
    std::optional<int> code;
    if (v->RecType == kSecListRecType && (v->FieldId == kExDivDatesField || v->FieldId == kPaymentDatesField)) {
        // Stored as month/day of the first date and the count per year, the form the field is read in.
        const TDateTime d = ParseScrapedDate(value, false, Ctx);
        if (d != 0) value = FormatDateTime("mm/dd", d, FixedFormatSettings()) + "x4";
        else if (!Trim(value).empty()) code = 2;
    }
    const int normCode = NormalizeVariableValue(value, v->FldType, Ctx);
    v->ErrStr = IntToStr(code.value_or(normCode));
    v->ValueStr = std::move(value);
    return 0;
}

void TScriptVariables::ResetVariables() {
    // Starts behind the two built-in entries, so the default date keeps the value
    // InitScriptVariables gave it.
    for (std::size_t i = 2; i < vars_.size(); ++i) {
        vars_[i].rec.ValueStr.clear();
        vars_[i].rec.ErrStr.clear();
    }
}

// ---- expressions

std::string EvaluateExpression(std::string_view Expr, bool NumberMode, const TScriptVariables& Vars) {
    using namespace scrapevalues_detail;
    // The end of the text closes the last piece even when a quote was left open.
    const std::string text = Trim(Expr);
    // Works strictly from left to right without precedence: "2+3*4" gives 5 and then 20. In text
    // mode each operator merely joins its neighbours.
    std::string joined;
    double result = 0;
    char op = 0;  // none before the first piece
    bool quoted = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        const char c = i < text.size() ? text[i] : '+';
        if (i < text.size()) {
            // Operators inside quotes belong to the piece, so 'a+b' stays whole. The quote marks
            // are removed later by Unquoted.
            if (c == '"' || c == '\'') {
                quoted = !quoted;
                continue;
            }
            if (quoted || (c != '*' && c != '+' && c != '-' && c != '/' && c != '^')) continue;
        }
        const std::string_view piece = std::string_view(text).substr(start, i - start);
        std::string value;
        const TVariableRec* var = Vars.Find(piece);
        if (var != nullptr && !piece.empty())
            // A float joins as its number in full (a compact form would cut an address's digits),
            // also when the page gave no readable one.
            value = !NumberMode && IsFloatType(var->FldType) ? NineDecimals(StrToFloatDecSep(var->ValueStr, '.', 0))
                                                             : var->ValueStr;
        else
            value = Unquoted(piece);
        if (NumberMode) {
            // Unreadable or empty pieces count as 0. That makes a leading minus work: "-5" is an
            // empty piece, then 0 - 5.
            const double x = StrToFloatDecSep(value, '.', 0);
            switch (op) {
                case 0: result = x; break;
                case '+': result += x; break;
                case '-': result -= x; break;
                case '*': result *= x; break;
                // A zero divisor, which includes a variable without a value, leaves the result as
                // it was: 10/0 gives 10.
                case '/': if (x != 0) result /= x; break;
                case '^': result = std::pow(result, x); break;
                default: break;
            }
        } else {
            joined += value;
        }
        // The operator just met applies to the piece that follows it.
        op = c;
        start = i + 1;
    }
    return NumberMode ? NumberText(result) : joined;
}

// ---- normalisation

int NormalizeVariableValue(std::string& Value, TFieldType FldType, const TScriptContext& Ctx) {
    using namespace scrapevalues_detail;
    Value = Trim(Value);
    // Text is finished once trimmed and may be empty. For the other types, empty is code 1.
    if (IsTextType(FldType)) return 0;
    if (Value.empty()) return 1;

    if (IsDateType(FldType)) {
        // Only current downloads move a weekend date back to Friday; the others keep the date as
        // scraped.
        const bool shift = Ctx.DownloadType == DownloadDataType::dl_Current;
        const TDateTime d = ParseScrapedDate(Value, shift, Ctx);
        // A date that cannot be read is replaced by the text of date 0, whereas an unreadable
        // number keeps its trimmed text.
        Value = ScrapedDateText(d, Ctx);
        return d == 0 ? 2 : 0;
    }
    if (FldType == ftTime) {
        // Read as the store reads it: a time it could not read would refuse the whole record.
        TDateTime t = 0;
        return TryStrToTime(Value, t) ? 0 : 2;
    }
    if (!IsIntegerType(FldType) && !IsFloatType(FldType)) return 0;

    const std::string original = Value;
    std::string v;
    v.reserve(Value.size());
    // One pass tests each original character, so with '.' for thousands and ',' for decimals
    // "1.234,5" becomes "1234.5". Converting the decimal point first would lose it to the
    // thousands test.
    for (char c : Value)
        if (c != Ctx.ThousandsSep) v += (c == Ctx.DecimalPoint ? '.' : c);
    // Only one '$' and one '%' are dropped, and a percentage is not scaled: "5%" becomes 5.
    if (const std::size_t at = v.find('$'); at != std::string::npos) v.erase(at, 1);
    if (const std::size_t at = v.find('%'); at != std::string::npos) v.erase(at, 1);
    v = Trim(v);
    if (!v.empty()) {
        // A trailing B, K or M scales the number in front of it, so "1.5M" becomes 1500000, which
        // an integer field accepts too. If the front is not a number, the text stays and fails
        // below.
        const char last = UpCaseChar(v.back());
        const double factor = last == 'B' ? 1e9 : last == 'K' ? 1e3 : last == 'M' ? 1e6 : 0;
        double x = 0;
        if (factor != 0 && ReadNumber(Trim(std::string_view(v).substr(0, v.size() - 1)), x))
            v = NumberText(x * factor);
    }

    if (IsIntegerType(FldType)) {
        std::int64_t n = 0;
        // The integer reader also takes hexadecimal such as "$1F" or "0x1F", which must not pass
        // as a scraped number.
        if (!TryStrToInt64(v, n) || v.find_first_of("$xX") != std::string::npos || !IntegerFits(n, FldType)) {
            Value = original;
            return 2;
        }
        Value = IntToStr(n);
        return 0;
    }
    double x = 0;
    // A ratio is stored as its quotient: "3:2" becomes 1.5. A zero on the right is refused before
    // the division.
    if (const std::size_t colon = v.find(':'); colon != std::string::npos) {
        double a = 0, b = 0;
        if (!ReadNumber(std::string_view(v).substr(0, colon), a) || !ReadNumber(std::string_view(v).substr(colon + 1), b) ||
            b == 0) {
            Value = original;
            return 2;
        }
        x = a / b;
    } else if (!ReadNumber(v, x)) {
        Value = original;
        return 2;
    }
    Value = NineDecimals(x);
    return 0;
}

// ---- escapes

std::string ExpandScriptEscapes(std::string_view Text, const TEscapeValues& Values) {
    int fy = 0, fm = 0, fd = 0, ty = 0, tm = 0, td = 0;
    DecodeDate(Values.FromDate, fy, fm, fd);
    DecodeDate(Values.ToDate, ty, tm, td);
    const std::string symLower = LowerCase(Values.SymbolText);
    const std::string symUpper = UpperCase(Values.SymbolText);
    const std::string typeLower = LowerCase(Values.SecType);
    const std::string typeUpper = UpperCase(Values.SecType);

    // Only the first "\S[" (any case) may cut the symbol; the rest of the text after it is limited.
    const int firstCut = PosText("\\S[", Text) - 1;

    std::string out;
    out.reserve(Text.size() + Values.SymbolText.size());
    std::string rest;  // holds the text after a cut once it has been limited
    std::string_view t = Text;
    std::size_t i = 0;
    // Inserted text goes straight to the output and is not scanned again, so a backslash inside a
    // symbol is not expanded.
    while (i < t.size()) {
        if (t[i] != '\\' || i + 1 >= t.size()) {
            out += t[i++];
            continue;
        }
        const std::string_view at = t.substr(i);
        auto starts = [&](std::string_view p) { return at.substr(0, p.size()) == p; };
        if (starts("\\f.d")) { out += IntToStr(fd); i += 4; continue; }
        // Has to be tested before the plain month, which is its prefix. It gives the month counted
        // from zero, so January becomes 0.
        if (starts("\\f.m-1")) { out += IntToStr(fm - 1); i += 6; continue; }
        if (starts("\\f.m")) { out += IntToStr(fm); i += 4; continue; }
        if (starts("\\f.y")) { out += IntToStr(fy); i += 4; continue; }
        if (starts("\\t.d")) { out += IntToStr(td); i += 4; continue; }
        if (starts("\\t.m-1")) { out += IntToStr(tm - 1); i += 6; continue; }
        if (starts("\\t.m")) { out += IntToStr(tm); i += 4; continue; }
        if (starts("\\t.y")) { out += IntToStr(ty); i += 4; continue; }
        // The pointer comparison holds only until t is switched to rest, so at most one cut is
        // made. "a\S[3]b" with symbol ABCDE gives "aABCb", the symbol keeping its own case. Up to
        // six digits are accepted, which std::stoi can hold. A malformed bracket falls through to
        // the plain symbol escape.
        if (t.data() == Text.data() && firstCut >= 0 && i == static_cast<std::size_t>(firstCut)) {
            std::size_t j = i + 3;
            while (j < t.size() && IsDigitChar(t[j])) ++j;
            if (j > i + 3 && j < t.size() && t[j] == ']' && j - (i + 3) <= 6) {
                const int n = std::stoi(std::string(t.substr(i + 3, j - i - 3)));
                out += Utf8Truncate(Values.SymbolText, static_cast<std::size_t>(n));
                // Here t still views Text, so assigning rest cannot destroy the characters being
                // copied. Scanning then restarts at the head of the limited remainder.
                rest = Utf8Truncate(t.substr(j + 1), 255);
                t = rest;
                i = 0;
                continue;
            }
        }
        const char e = t[i + 1];
        if (e == 's') out += symLower;
        else if (e == 'S') out += symUpper;
        else if (e == 't') out += typeLower;
        else if (e == 'T') out += typeUpper;
        else {
            // For an unknown escape only the backslash is copied, and the next character is
            // scanned afresh. Two backslashes and an s therefore give one backslash and the
            // symbol.
            out += t[i++];
            continue;
        }
        i += 2;
    }
    return out;
}

// ---- dates

TDateTime ParseScrapedDate(std::string_view Text, bool ShiftWeekend, const TScriptContext& Ctx) {
    using namespace scrapevalues_detail;
    TDateTime d = 0;
    const std::string text = Trim(Text);
    if (text.empty()) return 0;
    // The context's own format comes first, so it settles the order of day and month in
    // "3/4/2024". The day-first guess in FlexibleDate applies only when that format fails.
    if (!TryStrToDate(text, d, Ctx.DateFormat)) d = FlexibleDate(text, Ctx.Today);
    d = std::floor(d);
    // Zero must not be shifted, because the result would no longer equal 0 and callers would take
    // it for a real date.
    if (d != 0 && ShiftWeekend) d = ShiftToFriday(d);
    return d;
}

// Writes with the format ParseScrapedDate tries first, so stored dates can be read back through
// it.
std::string ScrapedDateText(TDateTime Date, const TScriptContext& Ctx) { return DateToStr(Date, Ctx.DateFormat); }

}  // namespace qv
