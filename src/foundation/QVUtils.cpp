#include "foundation/QVUtils.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <random>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/Variant.h"

namespace qv {

std::atomic<int> cDebugLevel{1};

// ---------------------------------------------------------------------------------------------
// Debug trace

namespace {

struct TraceState {
    std::mutex mu;
    DebugTraceSink sink;
};

TraceState& Trace() {
    static TraceState state;
    return state;
}

void WriteStderr(const std::string& line) {
    // One write per line: journald and pipes keep concurrent lines whole.
    std::string out = line;
    out += '\n';
    const char* p = out.data();
    std::size_t left = out.size();
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

}  // namespace

void DebugTrace(std::string_view text) {
    // One clock reading, rounded to the millisecond, feeds both the time and the milliseconds so
    // that a line never shows 12:00:00:1000 or a second that does not match its milliseconds.
    const TDateTime now = std::round(TheClock().Now() * kMSecsPerDay) / kMSecsPerDay;
    const FormatSettings& fs = ProcessFormatSettings();
    std::string line = FormatDateTime(fs.LongTimeFormat, now, fs);
    char ms[8];
    std::snprintf(ms, sizeof ms, ":%03d", MilliSecondOf(now));
    line += ms;
    line += " -- ";
    line.append(text);

    TraceState& st = Trace();
    std::lock_guard lock(st.mu);
    if (st.sink)
        st.sink(line);
    else
        WriteStderr(line);
}

void SetDebugTraceSink(DebugTraceSink sink) {
    TraceState& st = Trace();
    std::lock_guard lock(st.mu);
    st.sink = std::move(sink);
}

namespace {

// Optional blanks, an optional sign and decimal digits within 32 bits.
bool ParseDecimalInt(std::string_view text, int& out) {
    const std::string t = Trim(text);
    std::size_t i = 0;
    bool neg = false;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) neg = t[i++] == '-';
    if (i == t.size()) return false;
    long long v = 0;
    for (; i < t.size(); ++i) {
        if (t[i] < '0' || t[i] > '9') return false;
        v = v * 10 + (t[i] - '0');
        if (v > 2147483648LL) return false;
    }
    if (neg) v = -v;
    if (v > 2147483647LL) return false;
    out = static_cast<int>(v);
    return true;
}

}  // namespace

void ParseDebugLevelParam(const std::vector<std::string>& args) {
    for (std::size_t idx = 0; idx < args.size(); ++idx) {
        std::string temp = args[idx];
        if (temp.find("-Debug") != std::string::npos) {
            temp = StringReplace(temp, "-Debug", "", rfReplaceAll | rfIgnoreCase);
            int level = 0;
            if (!temp.empty() && ParseDecimalInt(temp, level)) cDebugLevel = level;
        }
        DebugTrace("App - Idx, TempStr, cDebugLevel - " + std::to_string(idx) + " , " + temp + " , " +
                   std::to_string(cDebugLevel.load()));
    }
}

void ParseDebugLevelParam(int argc, const char* const argv[]) {
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
    ParseDebugLevelParam(args);
}

// ---------------------------------------------------------------------------------------------
// Number conversions

std::int32_t HexToInt(std::string_view text) {
    const std::string t = UpperCase(Trim(text));
    std::uint32_t value = 0;
    std::uint32_t weight = 1;  // wraps to 0 past eight digits, as 32-bit arithmetic does
    for (auto it = t.rbegin(); it != t.rend(); ++it) {
        const char c = *it;
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit >= 0) {
            value += static_cast<std::uint32_t>(digit) * weight;
            weight *= 16;
        } else if (c == '-') {
            value = 0u - value;
        }
    }
    return static_cast<std::int32_t>(value);
}

std::string IntToHexText(std::uint32_t value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, value <= 0xFFFF ? "$%04X" : "$%08X", value);
    return buf;
}

double PowerOfTenScale(double x) {
    if (x >= 1.0 && x <= 1e9) return std::pow(10.0, std::nearbyint(std::log10(x)));
    if (x > 0.0 && x < 1.0) return 1.0 / std::pow(10.0, std::nearbyint(std::log10(1.0 / x)));
    return 1.0;
}

namespace {

constexpr double kSingleMax = 3.4028234663852886e38;

double ScaledRound6(double x) {
    // The scale of the magnitude: PowerOfTenScale gives 1 for negatives, which would round small
    // negative values to 6 absolute decimals (-1.5e-7 to 0) while their positive twins keep digits.
    const double s = PowerOfTenScale(std::fabs(x));
    return RoundVariantTo(x / s, 6) * s;
}

}  // namespace

float RoundToSingle(double x) {
    if (x == 0.0) return 0.0f;
    if (std::isnan(x)) return static_cast<float>(x);
    if (std::fabs(x) >= kSingleMax) return static_cast<float>(std::copysign(kSingleMax, x));
    return static_cast<float>(ScaledRound6(x));
}

double SingleToRoundedDouble(float x) {
    if (x == 0.0f) return 0.0;
    if (!std::isfinite(x)) return x;
    return ScaledRound6(static_cast<double>(x));
}

Currency RoundCurrencyTo(Currency value, std::uint8_t decimals) {
    return Currency::FromDouble(RoundVariantTo(value.ToDouble(), decimals));
}

double RoundVariantTo(double value, std::uint8_t decimals) {
    if (std::isnan(value)) return value;
    value = std::clamp(value, -kSingleMax, kSingleMax);
    const int d = decimals > 20 ? 2 : decimals;
    const double scale = std::pow(10.0, d);
    // nearbyint honours the default rounding mode: to nearest, ties to even.
    return std::nearbyint(value * scale) / scale;
}

double RoundVariantTo(const Variant& value, std::uint8_t decimals) {
    if (value.IsEmptyOrNull()) return 0.0;
    Variant d;
    if (!value.TryAsType(varDouble, d)) return 0.0;
    return RoundVariantTo(d.AsDouble(), decimals);
}

double SignOf(double x) { return x < 0.0 ? -1.0 : 1.0; }

namespace {

bool IsNumericTarget(TVarType t) {
    switch (t) {
        case varSmallint: case varInteger: case varSingle: case varDouble: case varCurrency:
        case varDate: case varShortInt: case varByte: case varWord: case varLongWord: case varInt64:
        case varUInt64:
            return true;
        default:
            return false;
    }
}

bool IsBlankText(const Variant& v) { return v.IsStr() && Trim(v.AsString()).empty(); }

// The default converted to the target; an Empty default stays Empty. Raises when it cannot be.
Variant ConvertDefault(const Variant& def, TVarType varType) {
    if (def.IsEmpty()) return def;
    return def.AsType(varType);
}

}  // namespace

Variant VarAsTypeDef(const Variant& value, TVarType varType, const Variant& defaultValue) {
    if (value.IsEmptyOrNull()) return ConvertDefault(defaultValue, varType);
    if (IsBlankText(value)) {
        if (IsNumericTarget(varType)) return ConvertDefault(defaultValue, varType);
        if (varType == varBoolean) return defaultValue;
    }
    Variant out;
    if (value.TryAsType(varType, out)) return out;
    return ConvertDefault(defaultValue, varType);
}

namespace {

// Fixed decimals with trailing zeros and then a trailing separator removed when trim is set.
std::string FixedText(double x, int decimals, bool trim) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, x);
    std::string s = buf;
    if (trim && s.find('.') != std::string::npos) {
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
    }
    // A value that reads as zero keeps no sign ("-0").
    if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
    const char sep = ProcessFormatSettings().DecimalSeparator;
    if (sep != '.') std::replace(s.begin(), s.end(), '.', sep);
    return s;
}

}  // namespace

std::string FloatToCompactStr(double x) {
    if (!std::isfinite(x)) return "????";
    const double a = std::fabs(x);
    if (a < 1e-9) return "0";
    if (a < 1.0) return FixedText(x, 7, true);
    if (a < 10.0) return FixedText(x, 3, true);
    if (a < 1e3) return FixedText(std::nearbyint(x), 0, false);
    if (a < 1e6) return FixedText(x / 1e3, 1, true) + "K";
    if (a < 1e9) return FixedText(x / 1e6, 1, true) + "M";
    if (a < 1e12) return FixedText(x / 1e9, 1, false) + "B";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3E", x);
    std::string s = buf;
    const std::size_t e = s.find('E');
    std::string mant = s.substr(0, e);
    while (mant.back() == '0') mant.pop_back();
    if (mant.back() == '.') mant.pop_back();
    const char sep = ProcessFormatSettings().DecimalSeparator;
    if (sep != '.') std::replace(mant.begin(), mant.end(), '.', sep);
    return mant + s.substr(e);
}

// ---------------------------------------------------------------------------------------------
// Stored-password scrambler.
//
// Printable ASCII (32..126) maps onto itself, so a scrambled value is plain ASCII in the settings
// store and in AutoTask.Ini. The text is reversed by characters and each printable character moves
// through the 95-character ring by the call's shift and its position; the shift is the trailing
// letter or digit. The shift is chosen so that the value never starts with a blank, a quote, ";" or
// "#", which ini readers would trim, unquote or take for a comment.
//
// Characters outside printable ASCII (tabs, UTF-8 sequences of accented letters) are not moved:
// they keep their bytes and only change place with the reversal, so such a password reads back
// unchanged and the stored text stays valid UTF-8, but those characters sit there in clear.

namespace {

constexpr int kRingBase = 32;
constexpr int kRingSize = 95;
constexpr std::string_view kShiftChars = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

int Offset(int shift, std::size_t pos) {
    return static_cast<int>((static_cast<std::size_t>(shift) + pos * 7 + 3) % kRingSize);
}

bool IsRingChar(unsigned char c) { return c >= kRingBase && c < kRingBase + kRingSize; }

// Byte length of the character at i: a whole UTF-8 sequence, else one byte.
std::size_t SequenceLen(std::string_view s, std::size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = 1;
    if (b >= 0xC2 && b <= 0xDF) n = 2;
    else if (b >= 0xE0 && b <= 0xEF) n = 3;
    else if (b >= 0xF0 && b <= 0xF4) n = 4;
    if (n == 1 || i + n > s.size()) return 1;
    for (std::size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
    return n;
}

std::vector<std::string_view> SplitChars(std::string_view s) {
    std::vector<std::string_view> out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = SequenceLen(s, i);
        out.push_back(s.substr(i, n));
        i += n;
    }
    return out;
}

char Move(unsigned char c, int by) {
    return static_cast<char>(kRingBase + (c - kRingBase + by) % kRingSize);
}

// The scrambled body for a shift: the characters reversed, printable ones moved.
std::string ScrambleBody(const std::vector<std::string_view>& chars, int shift) {
    std::string out;
    std::size_t pos = 0;
    for (auto it = chars.rbegin(); it != chars.rend(); ++it, ++pos) {
        const auto c = static_cast<unsigned char>((*it)[0]);
        if (it->size() == 1 && IsRingChar(c))
            out += Move(c, Offset(shift, pos));
        else
            out.append(*it);
    }
    return out;
}

bool SafeLeadChar(char c) { return std::string_view(" \"';#").find(c) == std::string_view::npos; }

}  // namespace

std::string ScrambleString(std::string_view text) {
    if (text.empty()) return {};
    thread_local std::mt19937 rng{std::random_device{}()};
    const auto chars = SplitChars(text);
    const int count = static_cast<int>(kShiftChars.size());
    int shift = std::uniform_int_distribution<int>(0, count - 1)(rng);
    std::string body;
    // Each shift gives the lead character another value, so at most five shifts are unsafe.
    for (int tries = 1;; ++tries) {
        body = ScrambleBody(chars, shift);
        if (SafeLeadChar(body[0]) || tries == count) break;
        shift = (shift + 1) % count;
    }
    body += kShiftChars[static_cast<std::size_t>(shift)];
    return body;
}

std::string UnscrambleString(std::string_view text) {
    if (text.empty()) return {};
    const std::size_t shiftPos = kShiftChars.find(text.back());
    // Not a value this scrambler wrote: give it back as it stands.
    if (shiftPos == std::string_view::npos) return std::string(text);
    const int shift = static_cast<int>(shiftPos);
    const auto chars = SplitChars(text.substr(0, text.size() - 1));
    std::string out;
    out.reserve(text.size());
    for (std::size_t k = chars.size(); k-- > 0;) {
        const auto c = static_cast<unsigned char>(chars[k][0]);
        if (chars[k].size() == 1 && IsRingChar(c))
            out += Move(c, kRingSize - Offset(shift, k));
        else
            out.append(chars[k]);
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Account-number disguiser. The generator and shuffle are our own (not the standard library's
// distributions, whose output may differ between library versions): disguised numbers appear in
// file names and mails and must stay the same across builds.

namespace {

class SeededGenerator {
public:
    explicit SeededGenerator(std::uint16_t seed) : state_(0x9E3779B9u ^ (seed * 2654435761u)) {}
    std::uint32_t Next() {
        state_ = state_ * 1664525u + 1013904223u;
        return state_ >> 8;
    }
    std::uint32_t Below(std::uint32_t n) { return Next() % n; }

private:
    std::uint32_t state_;
};

constexpr std::string_view kAccountAlphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

int AlphabetIndex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    return c - 'A' + 10;
}

}  // namespace

std::string ScrambleAccountNumber(std::string_view text, std::uint16_t seed) {
    std::string reduced;
    for (char c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')) reduced += c;
    }
    if (reduced.size() <= 3) return std::string(text);

    std::rotate(reduced.rbegin(), reduced.rbegin() + 1, reduced.rend());
    SeededGenerator gen(seed);
    std::array<char, 36> alphabet{};
    std::copy(kAccountAlphabet.begin(), kAccountAlphabet.end(), alphabet.begin());
    for (std::size_t i = alphabet.size() - 1; i > 0; --i)
        std::swap(alphabet[i], alphabet[gen.Below(static_cast<std::uint32_t>(i + 1))]);
    const char letter = static_cast<char>('A' + gen.Below(26));
    reduced.insert(reduced.begin() + static_cast<std::ptrdiff_t>(seed % (reduced.size() + 1)), letter);
    for (char& c : reduced) c = alphabet[static_cast<std::size_t>(AlphabetIndex(c))];
    return reduced;
}

}  // namespace qv
