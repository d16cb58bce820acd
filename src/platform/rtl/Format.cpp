/*
 * Turns integers, Booleans, floating-point numbers, Currency values and dates into text and back,
 * following the separators, names and layouts in FormatSettings. Numbers to be written first
 * become a Decimal, a string of decimal digits with an exponent, which is rounded there and then
 * laid out as general, fixed, currency or masked text. Floating-point text is rewritten into a
 * plain form before from_chars reads it, and dates and times are read by a Scanner that moves
 * through the text. The parsers come in threes: the Try function does the work and reports
 * failure, the plain one throws, and the Def one returns a fallback. Nothing is kept between
 * calls.
 */
#include "platform/rtl/Format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Strings.h"

namespace qv {
namespace {

// Returns a view into the same characters, so it lives only as long as the caller's text. Text
// made of blanks alone gives an empty view.
std::string_view TrimView(std::string_view s) {
    while (!s.empty() && IsBlankChar(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlankChar(s.back())) s.remove_suffix(1);
    return s;
}

// ---------------------------------------------------------------- decimal digits of a number
// value = 0.d1d2d3... x 10^exponent; digits has no leading or trailing zeros, empty for zero.
struct Decimal {
    // Cleared for a zero input, but RoundToDigits leaves it set when rounding removes the last
    // digit. Code that writes a sign must therefore also check that digits is not empty.
    bool negative = false;
    // 123.45 is held as "12345" with exponent 3.
    std::string digits;
    // Counts the integer digits when positive. 0.001 has digits "1" and exponent -2, and zero has
    // exponent 0.
    int exponent = 0;
};

void RoundToDigits(Decimal& d, int keep);

// The value must be finite: the search for 'e' below finds none in the text of an infinity or NaN,
// so callers turn those into SpecialText first. Precision is held to 1 to 17 significant digits.
Decimal ToDecimal(double v, int precision) {
    Decimal d;
    d.negative = std::signbit(v);
    v = std::fabs(v);
    if (v == 0.0) {
        // Negative zero is written without a sign.
        d.negative = false;
        return d;
    }
    if (precision < 1) precision = 1;
    if (precision > 17) precision = 17;
    // Eighteen digits first, then the wanted count half away from zero: rounding straight to the
    // precision would send exact ties (123456789012344.5 at 15 digits) to even.
    char buf[64];
    // 17 digits after the point make 18 significant ones. 1234.5 becomes
    // "1.23450000000000000e+03", which ends up as digits "12345" and exponent 4.
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 17);
    std::string_view s(buf, static_cast<std::size_t>(res.ptr - buf));
    const std::size_t e = s.find('e');
    for (std::size_t i = 0; i < e; ++i)
        if (IsDigitChar(s[i])) d.digits += s[i];
    int exp10 = 0;
    // from_chars refuses a leading '+', so that sign is stepped over; a '-' is left for it to
    // read.
    std::from_chars(s.data() + e + (s[e + 1] == '+' ? 2 : 1), s.data() + s.size(), exp10);
    // Scientific form has one digit before the point and Decimal has none, hence the one added.
    d.exponent = exp10 + 1;
    while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
    RoundToDigits(d, precision);
    return d;
}

// Works from the raw integer, which counts ten-thousandths, so the digits are exact and no double
// is involved. Raw 12345 gives digits "12345" and exponent 1, that is 1.2345; raw 5 gives exponent
// -3, that is 0.0005.
Decimal ToDecimal(Currency c) {
    Decimal d;
    const std::int64_t raw = c.Raw();
    d.negative = raw < 0;
    // Negating as unsigned also works for the most negative raw value, whose magnitude does not
    // fit a signed 64-bit integer.
    const std::uint64_t mag = d.negative ? 0 - static_cast<std::uint64_t>(raw) : static_cast<std::uint64_t>(raw);
    if (mag == 0) {
        d.negative = false;
        return d;
    }
    d.digits = std::to_string(mag);
    d.exponent = static_cast<int>(d.digits.size()) - 4;
    while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
    return d;
}

// Keeps `keep` significant digits, rounding half away from zero on the decimal digits.
void RoundToDigits(Decimal& d, int keep) {
    // There is nothing to cut off. This check also guarantees that the digit at index keep exists
    // below.
    if (keep >= static_cast<int>(d.digits.size())) return;
    // The cut lies before the first digit with at least one zero between them, so the value is
    // under half a unit and becomes zero. For example, 0.04 at no decimals has exponent -1, so
    // keep is -1.
    if (keep < 0) {
        d.digits.clear();
        d.exponent = 0;
        return;
    }
    // The first dropped digit decides alone. With keep at 0 this still works: 0.5 at no decimals
    // has digits "5", rounds up and becomes 1.
    const bool up = d.digits[static_cast<std::size_t>(keep)] >= '5';
    d.digits.resize(static_cast<std::size_t>(keep));
    if (up) {
        // Carries through trailing nines. 9.996 at three digits turns "999" into "000", then gets
        // a "1" in front and one more in the exponent, giving 10.
        int i = keep - 1;
        while (i >= 0 && d.digits[static_cast<std::size_t>(i)] == '9') {
            d.digits[static_cast<std::size_t>(i)] = '0';
            --i;
        }
        if (i >= 0) {
            ++d.digits[static_cast<std::size_t>(i)];
        } else {
            d.digits.insert(d.digits.begin(), '1');
            ++d.exponent;
        }
    }
    while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
    // Happens when keep is 0 and the value rounds down; zero must have exponent 0, as in
    // ToDecimal.
    if (d.digits.empty()) d.exponent = 0;
}

// Rounds to `decimals` digits after the point.
void RoundToDecimals(Decimal& d, int decimals) {
    if (d.digits.empty()) return;
    // The exponent is the number of integer digits, so adding the decimals gives the significant
    // digits to keep. 12.345 at two decimals keeps 2 + 2 = 4 and becomes 12.35; 0.00123 at four
    // keeps -2 + 4 = 2 and becomes 0.0012.
    RoundToDigits(d, d.exponent + decimals);
}

// Integer digits ("" for none) and exactly `decimals` fraction digits of a rounded decimal.
void SplitDigits(const Decimal& d, int decimals, std::string& int_part, std::string& frac_part) {
    int_part.clear();
    // Filled with zeros first, so positions that have no digit of their own are already right:
    // 0.05 at three decimals gives "050". Digits beyond the wanted decimals are dropped without
    // rounding, which is why callers round first.
    frac_part.assign(static_cast<std::size_t>(decimals > 0 ? decimals : 0), '0');
    const int n = static_cast<int>(d.digits.size());
    for (int i = 0; i < n; ++i) {
        const int pos = d.exponent - 1 - i;  // power of ten of this digit
        if (pos >= 0) {
            int_part += d.digits[static_cast<std::size_t>(i)];
        } else if (-pos <= decimals) {
            frac_part[static_cast<std::size_t>(-pos - 1)] = d.digits[static_cast<std::size_t>(i)];
        }
    }
    // Puts back the trailing zeros that Decimal does not store: 1200 is "12" with exponent 4, so
    // two zeros are added.
    if (d.exponent > n) int_part.append(static_cast<std::size_t>(d.exponent - n), '0');
}

// A separator goes after each digit that has a multiple of three digits still to its right:
// "1234567" becomes "1,234,567". A separator of '\0' turns grouping off.
std::string GroupThousands(const std::string& int_part, char sep) {
    if (sep == '\0' || int_part.size() <= 3) return int_part;
    std::string r;
    const std::size_t n = int_part.size();
    for (std::size_t i = 0; i < n; ++i) {
        r += int_part[i];
        const std::size_t left = n - 1 - i;
        if (left > 0 && left % 3 == 0) r += sep;
    }
    return r;
}

// The same words are used whatever the settings, and the sign of a NaN is ignored.
std::string SpecialText(double v) {
    if (std::isnan(v)) return "NAN";
    return v < 0 ? "-INF" : "INF";
}

// The sign does not count towards min_digits: 5 with a forced sign and two digits gives "+05",
// while -7 with no minimum gives "-7".
std::string ExponentText(int exp, bool always_sign, int min_digits) {
    std::string digits = std::to_string(exp < 0 ? -exp : exp);
    if (static_cast<int>(digits.size()) < min_digits) digits.insert(0, static_cast<std::size_t>(min_digits) - digits.size(), '0');
    if (exp < 0) return "-" + digits;
    return always_sign ? "+" + digits : digits;
}

// General format: fixed when the exponent is within the precision and not below -4, else
// scientific; trailing zeros are dropped.
std::string GeneralText(Decimal d, int precision, int exp_digits, char decimal_sep) {
    // Rounding comes before the choice of form because a carry can raise the exponent. At 15
    // digits, 999999999999999.9 becomes 1E15 rather than a 16-digit integer.
    RoundToDigits(d, precision);
    if (d.digits.empty()) return "0";
    std::string r = d.negative ? "-" : "";
    // This exponent is one above the scientific one, so -3 here is the -4 of the rule. 0.0001
    // stays fixed, and 0.00001 becomes "1E-5".
    if (d.exponent > precision || d.exponent < -3) {
        r += d.digits[0];
        if (d.digits.size() > 1) {
            r += decimal_sep;
            r.append(d.digits, 1);
        }
        r += 'E';
        r += ExponentText(d.exponent - 1, false, exp_digits);
        return r;
    }
    std::string ip, fp;
    // The digits left over after the integer part: 12.5 has 3 - 2 = 1. For 1200 the result is
    // negative and no fraction is written.
    const int decimals = static_cast<int>(d.digits.size()) - d.exponent;
    SplitDigits(d, decimals > 0 ? decimals : 0, ip, fp);
    r += ip.empty() ? "0" : ip;
    if (!fp.empty()) {
        r += decimal_sep;
        r += fp;
    }
    return r;
}

// Limits the decimals to 0 to 18 and pads the fraction to exactly that many digits. A thousand_sep
// of '\0' gives no grouping.
std::string FixedText(Decimal d, int digits, char decimal_sep, char thousand_sep) {
    if (digits < 0) digits = 0;
    if (digits > 18) digits = 18;
    RoundToDecimals(d, digits);
    std::string ip, fp;
    SplitDigits(d, digits, ip, fp);
    // A negative value that rounds to zero loses its sign: -0.004 at two decimals gives "0.00".
    std::string r = (d.negative && !d.digits.empty()) ? "-" : "";
    r += GroupThousands(ip.empty() ? "0" : ip, thousand_sep);
    if (digits > 0) {
        r += decimal_sep;
        r += fp;
    }
    return r;
}

// The amount is laid out without its sign, and the chosen pattern then places the sign or
// parentheses together with the currency string.
std::string CurrencyText(Decimal d, int digits, const FormatSettings& fs) {
    const bool negative = d.negative;
    d.negative = false;
    const std::string num = FixedText(d, digits, fs.DecimalSeparator, fs.ThousandSeparator);
    // Tested on the finished text, so that -0.004 shown as "0.00" takes the layout for positive
    // amounts.
    const bool is_zero = num.find_first_not_of("0.,") == std::string::npos;
    const std::string& c = fs.CurrencyString;
    if (!negative || is_zero) {
        // With "$" and 1.50, layout 1 gives "1.50$" and layout 3 "1.50 $". 0 and unlisted values
        // put the currency string directly in front.
        switch (fs.CurrencyFormat) {
            case 1: return num + c;
            case 2: return c + " " + num;
            case 3: return num + " " + c;
            default: return c + num;
        }
    }
    // With "$" and 1.50, layout 1 gives "-$1.50", 5 gives "-1.50$" and 15 gives "(1.50 $)". 0 and
    // unlisted values give "($1.50)".
    switch (fs.NegCurrFormat) {
        case 1: return "-" + c + num;
        case 2: return c + "-" + num;
        case 3: return c + num + "-";
        case 4: return "(" + num + c + ")";
        case 5: return "-" + num + c;
        case 6: return num + "-" + c;
        case 7: return num + c + "-";
        case 8: return "-" + num + " " + c;
        case 9: return "-" + c + " " + num;
        case 10: return num + " " + c + "-";
        case 11: return c + " " + num + "-";
        case 12: return c + " -" + num;
        case 13: return num + "- " + c;
        case 14: return "(" + c + " " + num + ")";
        case 15: return "(" + num + " " + c + ")";
        default: return "(" + c + num + ")";
    }
}

// ---------------------------------------------------------------- FormatFloat masks
// Splits a mask into its sections at ";" outside quotes.
std::vector<std::string_view> MaskSections(std::string_view format) {
    std::vector<std::string_view> r;
    std::size_t start = 0;
    char quote = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        // Inside quotes only the same quote character ends the literal. One that is not closed
        // runs to the end, taking later semicolons with it.
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == ';') {
            r.push_back(format.substr(start, i - start));
            start = i + 1;
        }
    }
    // The last section is added even when empty, so the result has at least one element and
    // FormatMasked can read the first without a check.
    r.push_back(format.substr(start));
    return r;
}

// What one mask section asks for. "#,##0.0#" gives int_places 4, int_min 1, frac_places 2,
// frac_min 1 and thousands set.
struct MaskInfo {
    int int_places = 0;     // digit placeholders before the decimal point
    int int_min = 0;        // digits from the first "0" before the point
    int frac_places = 0;    // placeholders after the point
    int frac_min = 0;       // up to the last "0" after the point
    bool thousands = false;
    bool scientific = false;
    bool exp_sign = false;  // "E+": always show the exponent's sign
    // The number of zeros after the exponent sign, counted up to 4; further zeros are skipped
    // without effect.
    int exp_digits = 0;
};

// First of two passes over a section. RenderMask must treat quotes, points and the exponent mark
// the same way, or the digits prepared from these counts would not match the placeholders it
// meets.
MaskInfo AnalyseMask(std::string_view m) {
    MaskInfo info;
    bool point = false;
    int first_zero = -1;
    char quote = 0;
    for (std::size_t i = 0; i < m.size(); ++i) {
        const char c = m[i];
        if (quote) {
            if (c == quote) quote = 0;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '0' || c == '#') {
            if (point) {
                ++info.frac_places;
                // Takes the position of the latest "0", so a "#" before it becomes mandatory too:
                // ".#0" asks for two decimals.
                if (c == '0') info.frac_min = info.frac_places;
            } else {
                if (c == '0' && first_zero < 0) first_zero = info.int_places;
                ++info.int_places;
            }
        } else if (c == '.') {
            point = true;
        } else if (c == ',') {
            // A comma anywhere outside quotes turns grouping on; its position does not matter.
            info.thousands = true;
        } else if ((c == 'E' || c == 'e') && i + 1 < m.size() && (m[i + 1] == '+' || m[i + 1] == '-') &&
                   !info.scientific) {
            info.scientific = true;
            info.exp_sign = m[i + 1] == '+';
            // Steps over the letter and its sign to the first exponent zero. The step back after
            // the loop makes up for the increment of the for statement.
            i += 2;
            while (i < m.size() && m[i] == '0') {
                if (info.exp_digits < 4) ++info.exp_digits;
                ++i;
            }
            --i;
        }
    }
    // Each placeholder from the first "0" to the point is mandatory: "#0#" has three places with
    // the first zero at index 1, so at least two digits are shown.
    if (first_zero >= 0) info.int_min = info.int_places - first_zero;
    return info;
}

// Walks the mask again, putting digits at their placeholders and copying the literals.
std::string RenderMask(std::string_view m, const MaskInfo& info, const std::string& int_digits,
                       const std::string& frac_digits, const std::string& exponent, const FormatSettings& fs) {
    std::string r;
    const int L = static_cast<int>(int_digits.size());
    int int_seen = 0;
    int frac_seen = 0;
    bool point = false;
    bool point_written = false;
    bool exponent_done = false;
    char quote = 0;
    auto emit_int_digit = [&](int rpos) {  // rpos: 0 is the units digit
        // Positions beyond the number's own digits write nothing, which is how a "#" without a
        // digit disappears.
        if (rpos < 0 || rpos >= L) return;
        r += int_digits[static_cast<std::size_t>(L - 1 - rpos)];
        if (info.thousands && rpos > 0 && rpos % 3 == 0) r += fs.ThousandSeparator;
    };
    for (std::size_t i = 0; i < m.size(); ++i) {
        const char c = m[i];
        if (quote) {
            if (c == quote) quote = 0;
            else r += c;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '0' || c == '#') {
            if (!point) {
                const int pos = info.int_places - 1 - int_seen;  // units placeholder is 0
                // The first placeholder also takes the digits for which the mask has no room, so
                // 1234 with mask "0" is written in full. With mask "###" and the number 5, the
                // first two placeholders write nothing.
                if (int_seen == 0) {
                    for (int rp = L - 1; rp >= pos; --rp) emit_int_digit(rp);
                } else if (pos < L) {
                    emit_int_digit(pos);
                }
                ++int_seen;
            } else {
                if (frac_seen < static_cast<int>(frac_digits.size())) {
                    // The separator waits for the first fraction digit, so 5 with mask "0.##"
                    // gives "5" without a dangling point.
                    if (!point_written) {
                        r += fs.DecimalSeparator;
                        point_written = true;
                    }
                    r += frac_digits[static_cast<std::size_t>(frac_seen)];
                }
                ++frac_seen;
            }
        } else if (c == '.') {
            if (!point) {
                point = true;
                // With no integer placeholders the integer digits still come out before the point.
                if (info.int_places == 0)
                    for (int rp = L - 1; rp >= 0; --rp) emit_int_digit(rp);
            } else {
                // Only the first point separates the parts; later ones are copied as text.
                r += c;
            }
        } else if (c == ',') {
            // only marks that thousands are wanted
        } else if ((c == 'E' || c == 'e') && i + 1 < m.size() && (m[i + 1] == '+' || m[i + 1] == '-') &&
                   info.scientific && !exponent_done) {
            // The same first exponent mark that AnalyseMask took, with the same digits skipped.
            exponent_done = true;
            // The letter keeps the case it has in the mask, and the prepared exponent text brings
            // its own sign and padding.
            r += c;
            r += exponent;
            i += 2;
            while (i < m.size() && m[i] == '0') ++i;
            --i;
        } else {
            r += c;
        }
    }
    return r;
}

// Chooses a section, rounds the value to that section's places, prepares the digit strings and
// lets RenderMask merge them with the literals. raw is read only for infinities and NaN.
std::string FormatMasked(std::string_view format, Decimal value, bool is_nan_or_inf, double raw,
                         const FormatSettings& fs) {
    if (is_nan_or_inf) return SpecialText(raw);
    const std::vector<std::string_view> sections = MaskSections(format);
    // Pick the section from the value as rounded by the first section, so that a value that
    // rounds to zero is shown as zero.
    auto rounded_for = [&](std::string_view sec, Decimal d) {
        // A scientific section counts significant digits, so its rounding depends on all the
        // placeholders; a fixed one depends on the decimals alone.
        const MaskInfo mi = AnalyseMask(sec);
        if (mi.scientific) RoundToDigits(d, std::max(1, mi.int_places + mi.frac_places));
        else RoundToDecimals(d, mi.frac_places);
        return d;
    };
    std::string_view sec = sections[0];
    bool show_minus = value.negative;
    {
        const Decimal first = rounded_for(sections[0], value);
        // With "0.00;(0.00);zero", -0.001 rounds to zero and selects "zero". Without a third
        // section the first is used, and the minus is dropped either way.
        if (first.digits.empty()) {
            if (sections.size() >= 3 && !sections[2].empty()) sec = sections[2];
            show_minus = false;
            value.negative = false;
        } else if (value.negative && sections.size() >= 2 && !sections[1].empty()) {
            // The negative section carries its own marking, so no minus is added: -1.5 with
            // "0.00;(0.00)" gives "(1.50)". An empty second section falls back to the first one
            // with a minus.
            sec = sections[1];
            show_minus = false;
        }
    }
    const MaskInfo info = AnalyseMask(sec);
    // A section without digit placeholders is plain text, written without the number or a minus.
    if (info.int_places == 0 && info.frac_places == 0) return RenderMask(sec, info, "", "", "", fs);
    // From 1E18 upwards the mask is given up, literals included, and the value is written in
    // general form with 15 digits.
    if (!info.scientific && value.exponent > 18) return GeneralText(value, 15, 0, fs.DecimalSeparator);

    std::string int_digits, frac_digits, exponent;
    if (info.scientific) {
        const int total = std::max(1, info.int_places + info.frac_places);
        // Rounding must come before the exponent is worked out, since a carry changes it: 9.999
        // with "0.00E+00" becomes "1.00E+01".
        RoundToDigits(value, total);
        const int int_count = std::max(1, info.int_places);
        int exp = 0;
        // The exponent is what remains after int_count digits are placed before the point. 12345
        // with "0.00E+00" rounds to "123" with exponent 5, so 5 - 1 = 4 gives "1.23E+04"; with
        // "00.0E+0" it is 5 - 2 = 3, giving "12.3E+3".
        if (!value.digits.empty()) exp = value.exponent - int_count;
        Decimal m = value;
        m.exponent = value.digits.empty() ? 0 : int_count;
        std::string ip, fp;
        SplitDigits(m, info.frac_places, ip, fp);
        int_digits = ip;
        frac_digits = fp;
        exponent = ExponentText(exp, info.exp_sign, info.exp_digits);
    } else {
        RoundToDecimals(value, info.frac_places);
        SplitDigits(value, info.frac_places, int_digits, frac_digits);
    }
    // Leading zeros the "0" placeholders ask for, and trailing fraction zeros beyond the last "0".
    if (static_cast<int>(int_digits.size()) < info.int_min)
        int_digits.insert(0, static_cast<std::size_t>(info.int_min) - int_digits.size(), '0');
    while (static_cast<int>(frac_digits.size()) > info.frac_min && frac_digits.back() == '0') frac_digits.pop_back();
    std::string r = RenderMask(sec, info, int_digits, frac_digits, exponent, fs);
    // The minus goes before the whole section, literals included: -1.5 with "$0.00" gives
    // "-$1.50".
    return show_minus ? "-" + r : r;
}

// ---------------------------------------------------------------- number parsing
// Reads a locale number text into a plain ASCII form for from_chars: sign, digits, ".", exponent.
bool NormaliseFloatText(std::string_view text, char decimal_sep, std::string& out) {
    // Blanks are accepted around the number but not within it. With ',' as the decimal separator,
    // " +1,5E3 " becomes "1.5e3".
    text = TrimView(text);
    out.clear();
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        // A leading '+' is dropped because from_chars does not accept one.
        if (text[i] == '-') out += '-';
        ++i;
    }
    bool digits = false, point = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (IsDigitChar(c)) {
            out += c;
            digits = true;
        } else if (c == decimal_sep && !point) {
            out += '.';
            point = true;
        } else {
            // Anything else ends the mantissa, thousand separators included, so a grouped number
            // is refused by the checks that follow.
            break;
        }
    }
    // At least one digit is needed on either side of the point: ".5" and "5." pass, "." and "-" do
    // not.
    if (!digits) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        out += 'e';
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) out += text[i++];
        bool exp_digits = false;
        for (; i < text.size() && IsDigitChar(text[i]); ++i) {
            out += text[i];
            exp_digits = true;
        }
        if (!exp_digits) return false;
    }
    return i == text.size();
}

// Whether a plain number text (as NormaliseFloatText writes it) is below 1 in size.
bool BelowOne(std::string_view plain) {
    std::size_t i = plain.empty() || plain[0] != '-' ? 0 : 1;
    std::int64_t magnitude = 0;  // power of ten just above the first significant digit
    bool found = false, point = false;
    for (; i < plain.size() && plain[i] != 'e'; ++i) {
        const char c = plain[i];
        if (c == '.') {
            point = true;
        } else if (!found && c == '0') {
            // Zeros right after the point move the first significant digit down: "0.0012" ends at
            // -2, since it equals 0.12 x 10^-2.
            if (point) --magnitude;
        } else {
            found = true;
            if (!point) ++magnitude;
        }
    }
    // A mantissa of nothing but zeros is zero whatever its exponent.
    if (!found) return true;
    if (i < plain.size()) {
        ++i;
        bool neg = false;
        if (i < plain.size() && (plain[i] == '+' || plain[i] == '-')) neg = plain[i++] == '-';
        std::int64_t e = 0;
        // Once the value reaches 100000000, further digits are passed over, so an absurdly long
        // exponent cannot overflow while its sign still decides the answer.
        for (; i < plain.size(); ++i)
            if (e < 100000000) e = e * 10 + (plain[i] - '0');
        // "12.5e-3" has magnitude 2 - 3 = -1 and so is below one, while "1" has magnitude 1 and is
        // not.
        magnitude += neg ? -e : e;
    }
    return magnitude <= 0;
}

// Being marked noreturn, it lets callers use their result variable right after the check: that
// line is reached only when parsing has set it.
[[noreturn]] void Invalid(std::string_view text, const char* what) {
    throw Exception("'" + std::string(text) + "' is not a valid " + what);
}

// ---------------------------------------------------------------- FormatDateTime
void AppendNumber(std::string& r, int value, int digits) {
    // digits is a minimum that does not count the sign: 7 at two digits gives "07", and 12 at one
    // digit stays "12".
    std::string s = std::to_string(value < 0 ? -value : value);
    if (static_cast<int>(s.size()) < digits) s.insert(0, static_cast<std::size_t>(digits) - s.size(), '0');
    if (value < 0) r += '-';
    r += s;
}

struct DateParts {
    int year, month, day, hour, min, sec, msec, dow;  // dow: 1 = Sunday
};

// at must not lie past the end of s, because the unsigned subtraction would wrap round; callers
// pass a position inside the text or exactly at its end.
bool StartsWithNoCase(std::string_view s, std::size_t at, std::string_view what) {
    if (s.size() - at < what.size()) return false;
    for (std::size_t i = 0; i < what.size(); ++i)
        if (UpCaseChar(s[at + i]) != UpCaseChar(what[i])) return false;
    return true;
}

void FormatInto(std::string& r, std::string_view f, const DateParts& p, const FormatSettings& fs, int depth) {
    // Formats nested inside the settings' own formats stop two levels down, so settings that
    // name themselves cannot recurse without end.
    if (depth > 2) return;
    // The last format letter seen. Separators and quoted text leave it alone, so in "hh:mm" the
    // "mm" still follows an hour and means minutes.
    char last_token = ' ';
    // Once set by an hour, it holds for the rest of this format; a nested format starts afresh.
    bool use12 = false;
    std::size_t i = 0;
    const std::size_t n = f.size();
    // Measures the run of one letter in either case and moves past it. The length of the run
    // selects the form to write.
    auto count_run = [&](char c) {
        std::size_t k = i;
        while (k < n && UpCaseChar(f[k]) == c) ++k;
        const int count = static_cast<int>(k - i);
        i = k;
        return count;
    };
    while (i < n) {
        const char raw = f[i];
        char token = UpCaseChar(raw);
        if (token >= 'A' && token <= 'Z') {
            // Only the first M run after an hour becomes minutes: last_token then turns to 'N', so
            // a further M means the month again.
            if (token == 'M' && last_token == 'H') token = 'N';
            last_token = token;
        }
        switch (token) {
            case 'Y': {
                const int c = count_run('Y');
                if (c <= 2) AppendNumber(r, p.year % 100, 2);
                else AppendNumber(r, p.year, 4);
                break;
            }
            case 'M': {
                const int c = count_run('M');
                // A month outside 1 to 12 is written as a number, since it has no entry in the
                // name arrays.
                if (p.month < 1 || p.month > 12) {
                    AppendNumber(r, p.month, c >= 2 ? 2 : 1);
                } else if (c <= 2) {
                    AppendNumber(r, p.month, c);
                } else if (c == 3) {
                    r += fs.ShortMonthNames[static_cast<std::size_t>(p.month - 1)];
                } else {
                    r += fs.LongMonthNames[static_cast<std::size_t>(p.month - 1)];
                }
                break;
            }
            case 'D': {
                const int c = count_run('D');
                if (c <= 2) {
                    AppendNumber(r, p.day, c);
                } else if (c == 3 || c == 4) {
                    // A weekday outside 1 to 7 writes nothing rather than reading past the name
                    // arrays.
                    if (p.dow >= 1 && p.dow <= 7)
                        r += (c == 3 ? fs.ShortDayNames : fs.LongDayNames)[static_cast<std::size_t>(p.dow - 1)];
                } else if (c == 5) {
                    FormatInto(r, fs.ShortDateFormat, p, fs, depth + 1);
                } else {
                    FormatInto(r, fs.LongDateFormat, p, fs, depth + 1);
                }
                break;
            }
            case 'H': {
                int c = count_run('H');
                // An am/pm marker later in the format (before the next hour letter) makes the
                // clock a 12-hour one.
                char q = 0;
                for (std::size_t k = i; k < n; ++k) {
                    const char ch = f[k];
                    if (q) {
                        if (ch == q) q = 0;
                        continue;
                    }
                    if (ch == '"' || ch == '\'') {
                        q = ch;
                    } else if (ch == 'h' || ch == 'H') {
                        // The next hour letter will look for a marker of its own, so this search
                        // ends there. Any letter 'a' outside quotes ends it too, marker or not.
                        break;
                    } else if (ch == 'a' || ch == 'A') {
                        if (StartsWithNoCase(f, k, "AM/PM") || StartsWithNoCase(f, k, "A/P") ||
                            StartsWithNoCase(f, k, "AMPM"))
                            use12 = true;
                        break;
                    }
                }
                int h = p.hour;
                // Midnight is 12 on this clock and 13 becomes 1; hours 1 to 12 stay as they are.
                if (use12) {
                    if (h == 0) h = 12;
                    else if (h > 12) h -= 12;
                }
                AppendNumber(r, h, c > 2 ? 2 : c);
                break;
            }
            case 'N': {
                // The token may stand for an 'm' read as minutes, so the run is counted by the
                // letter the format really holds. Counting 'N' there would find none and leave i
                // where it is, looping without end.
                const int c = count_run(UpCaseChar(raw) == 'M' ? 'M' : 'N');
                AppendNumber(r, p.min, c > 2 ? 2 : c);
                break;
            }
            case 'S': {
                const int c = count_run('S');
                AppendNumber(r, p.sec, c > 2 ? 2 : c);
                break;
            }
            case 'Z': {
                const int c = count_run('Z');
                AppendNumber(r, p.msec, c > 3 ? 3 : c);
                break;
            }
            case 'T': {
                const int c = count_run('T');
                FormatInto(r, c == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat, p, fs, depth + 1);
                break;
            }
            case 'C': {
                count_run('C');
                FormatInto(r, fs.ShortDateFormat, p, fs, depth + 1);
                // At exactly midnight the time is left out, so a pure date shows no zeros after
                // it.
                if (p.hour != 0 || p.min != 0 || p.sec != 0 || p.msec != 0) {
                    r += ' ';
                    FormatInto(r, fs.LongTimeFormat, p, fs, depth + 1);
                }
                break;
            }
            case 'A': {
                if (StartsWithNoCase(f, i, "AM/PM")) {
                    // The marker keeps the letter case the format gives it.
                    r.append(f.substr(p.hour >= 12 ? i + 3 : i, 2));
                    i += 5;
                } else if (StartsWithNoCase(f, i, "A/P")) {
                    // Picks the letter before or after the slash, so its case also comes from the
                    // format.
                    r += f[p.hour >= 12 ? i + 2 : i];
                    i += 3;
                } else if (StartsWithNoCase(f, i, "AMPM")) {
                    r += p.hour >= 12 ? fs.TimePMString : fs.TimeAMString;
                    i += 4;
                } else if (StartsWithNoCase(f, i, "AAAA")) {
                    // Four letters are tested before three, because "AAA" would match the start of
                    // "AAAA" as well.
                    if (p.dow >= 1 && p.dow <= 7) r += fs.LongDayNames[static_cast<std::size_t>(p.dow - 1)];
                    i += 4;
                } else if (StartsWithNoCase(f, i, "AAA")) {
                    if (p.dow >= 1 && p.dow <= 7) r += fs.ShortDayNames[static_cast<std::size_t>(p.dow - 1)];
                    i += 3;
                } else {
                    r += raw;
                    ++i;
                }
                break;
            }
            case '/':
                // A separator of '\0' means none, so nothing is written.
                if (fs.DateSeparator != '\0') r += fs.DateSeparator;
                ++i;
                break;
            case ':':
                if (fs.TimeSeparator != '\0') r += fs.TimeSeparator;
                ++i;
                break;
            case '"':
            case '\'': {
                // Quoted text is copied without its quotes, and only the same quote character
                // closes it. Without a closing one, the rest of the format is literal.
                const std::size_t close = f.find(raw, i + 1);
                if (close == std::string_view::npos) {
                    r.append(f.substr(i + 1));
                    i = n;
                } else {
                    r.append(f.substr(i + 1, close - i - 1));
                    i = close + 1;
                }
                break;
            }
            default:
                r += raw;
                ++i;
        }
    }
}

// ---------------------------------------------------------------- date and time scanning
struct Scanner {
    // The text is only viewed, and pos moves forward as parts are taken. Number, Char and Text
    // skip spaces first, and when they fail they may have moved past those spaces but nothing
    // else.
    std::string_view s;
    std::size_t pos = 0;

    void Blanks() {
        while (pos < s.size() && s[pos] == ' ') ++pos;
    }
    bool AtEnd() const { return pos >= s.size(); }
    // Up to four digits (the value stops growing at 1000 or more).
    bool Number(int& value, int& count) {
        Blanks();
        std::size_t i = pos;
        int v = 0;
        // Digits that follow 1000 or more stay for the next read. Leading zeros do not use up the
        // limit: "00123" is read whole, with count 5.
        while (i < s.size() && IsDigitChar(s[i]) && v < 1000) {
            v = v * 10 + (s[i] - '0');
            ++i;
        }
        if (i == pos) return false;
        count = static_cast<int>(i - pos);
        pos = i;
        value = v;
        return true;
    }
    bool Char(char c) {
        Blanks();
        if (pos < s.size() && s[pos] == c) {
            ++pos;
            return true;
        }
        return false;
    }
    bool Text(std::string_view t) {
        // An empty text would match anywhere, so a blank am/pm setting is treated as no match.
        if (t.empty()) return false;
        Blanks();
        if (StartsWithNoCase(s, pos, t)) {
            pos += t.size();
            return true;
        }
        return false;
    }
};

enum class DateOrder { MDY, DMY, YMD };

// The first E, Y, M or D in the format decides: "dd.mm.yyyy" gives DMY and "yyyy-mm-dd" gives YMD.
// A format with none of them counts as MDY.
DateOrder GetDateOrder(std::string_view format) {
    for (char c : format) {
        switch (UpCaseChar(c)) {
            case 'E':
            case 'Y': return DateOrder::YMD;
            case 'M': return DateOrder::MDY;
            case 'D': return DateOrder::DMY;
            default: break;
        }
    }
    return DateOrder::MDY;
}

// Reads two or three numbers in the order of ShortDateFormat and leaves the rest of the text for
// the caller, so a time may follow. Whether the day exists is left to TryEncodeDate.
bool ScanDate(Scanner& sc, TDateTime& out, const FormatSettings& fs) {
    const DateOrder order = GetDateOrder(fs.ShortDateFormat);
    int n1, n2, n3, l1, l2, l3;
    int y, m, d;
    if (!(sc.Number(n1, l1) && sc.Char(fs.DateSeparator) && sc.Number(n2, l2))) return false;
    if (sc.Char(fs.DateSeparator)) {
        if (!sc.Number(n3, l3)) return false;
        int year_len;
        switch (order) {
            case DateOrder::MDY: y = n3; year_len = l3; m = n1; d = n2; break;
            case DateOrder::DMY: y = n3; year_len = l3; m = n2; d = n1; break;
            default: y = n1; year_len = l1; m = n2; d = n3; break;
        }
        // Judged by the digits typed, not by the value, so "0024" stays the year 24.
        if (year_len <= 2) {
            // Places a short year in the hundred years that start at century_base. With a current
            // year of 2024 and a window of 50 the base is 1974: 80 becomes 1980, while 30 first
            // becomes 1930 and then 2030. With a window of 0 the current century is used.
            const int century_base = CurrentYear() - fs.TwoDigitYearCenturyWindow;
            y += century_base / 100 * 100;
            if (fs.TwoDigitYearCenturyWindow > 0 && y < century_base) y += 100;
        }
    } else {
        // Without a third number the current year is taken, and the YMD order reads the two
        // numbers as month and day.
        y = CurrentYear();
        if (order == DateOrder::DMY) {
            d = n1;
            m = n2;
        } else {
            m = n1;
            d = n2;
        }
    }
    // One trailing separator is allowed, as in "31.12.".
    sc.Char(fs.DateSeparator);
    sc.Blanks();
    return TryEncodeDate(y, m, d, out);
}

// Tries the settings' own strings first and then the plain AM and PM. base becomes the hours to
// add, 0 or 12, and stays as it was when no marker is found.
bool ScanAmPm(Scanner& sc, const FormatSettings& fs, int& base) {
    if (sc.Text(fs.TimeAMString) || sc.Text("AM")) {
        base = 0;
        return true;
    }
    if (sc.Text(fs.TimePMString) || sc.Text("PM")) {
        base = 12;
        return true;
    }
    return false;
}

bool ScanTime(Scanner& sc, TDateTime& out, const FormatSettings& fs) {
    // -1 means that no marker has been seen. One may stand before the time or after it, and the
    // second look is taken only when the first found nothing.
    int base = -1;
    if (ScanAmPm(sc, fs, base)) sc.Blanks();
    int hour, min = 0, sec = 0, msec = 0, junk;
    // Only the hour is required: minutes, seconds and the fraction each need the part before them,
    // and a separator must be followed by a number.
    if (!sc.Number(hour, junk)) return false;
    if (sc.Char(fs.TimeSeparator)) {
        if (!sc.Number(min, junk)) return false;
        if (sc.Char(fs.TimeSeparator)) {
            if (!sc.Number(sec, junk)) return false;
            if (sc.Char(fs.DecimalSeparator)) {
                int digits;
                if (!sc.Number(msec, digits)) return false;
                // A fraction of a second: ".5" is 500 ms, not 5.
                if (digits == 1) msec *= 100;
                else if (digits == 2) msec *= 10;
                else if (digits == 4) msec /= 10;
            }
        }
    }
    if (base < 0) ScanAmPm(sc, fs, base);
    if (base >= 0) {
        // With a marker the hour must be 1 to 12. 12 counts as 0 before base is added, so 12 AM is
        // hour 0 and 12 PM is hour 12.
        if (hour == 0 || hour > 12) return false;
        if (hour == 12) hour = 0;
        hour += base;
    }
    sc.Blanks();
    return TryEncodeTime(hour, min, sec, msec, out);
}

// out is set only when scan takes the whole text.
bool ScanWhole(bool (*scan)(Scanner&, TDateTime&, const FormatSettings&), std::string_view text, TDateTime& out,
               const FormatSettings& fs) {
    Scanner sc{text};
    TDateTime v;
    if (!scan(sc, v, fs) || !sc.AtEnd()) return false;
    out = v;
    return true;
}

}  // namespace

// ================================================================ integers
std::string IntToStr(std::int64_t value) { return std::to_string(value); }

// The loop body runs at least once, so 0 gives "0". digits pads up to 32 places but does not cut:
// 255 at four gives "00FF", and 0x1234 at two stays "1234".
std::string IntToHex(std::uint64_t value, int digits) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string r;
    do {
        r.insert(r.begin(), kHex[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    if (digits > 32) digits = 32;
    if (static_cast<int>(r.size()) < digits) r.insert(0, static_cast<std::size_t>(digits) - r.size(), '0');
    return r;
}

// Accepts leading blanks, a sign and a hexadecimal prefix of "$", "x" or "0x", so "-$10" is -16.
// Trailing blanks are refused, and out is written only on success.
bool TryStrToInt64(std::string_view text, std::int64_t& out) {
    std::size_t i = 0;
    while (i < text.size() && IsBlankChar(text[i])) ++i;
    bool neg = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) neg = text[i++] == '-';
    int base = 10;
    if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // Catches empty text as well as a sign or prefix with no digits after it.
    if (i >= text.size()) return false;
    // Accumulate the magnitude as unsigned so the most negative value fits.
    std::uint64_t mag = 0;
    const std::uint64_t limit = neg ? static_cast<std::uint64_t>(INT64_MAX) + 1 : static_cast<std::uint64_t>(INT64_MAX);
    for (; i < text.size(); ++i) {
        const char c = text[i];
        int v;
        if (IsDigitChar(c)) v = c - '0';
        else if (base == 16 && UpCaseChar(c) >= 'A' && UpCaseChar(c) <= 'F') v = UpCaseChar(c) - 'A' + 10;
        else return false;
        // Tests for overflow before multiplying, since afterwards it could not be seen. For
        // 9223372036854775808 the last step has mag 922337203685477580 against a bound of
        // 922337203685477579, so it is refused unless the number is negative.
        if (mag > (limit - static_cast<std::uint64_t>(v)) / static_cast<std::uint64_t>(base)) return false;
        mag = mag * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(v);
    }
    // Subtracting as unsigned gives the right bit pattern for the most negative value too.
    out = neg ? static_cast<std::int64_t>(0 - mag) : static_cast<std::int64_t>(mag);
    return true;
}

// The range is checked on the number itself, so "$FFFFFFFF" is 4294967295 and is refused rather
// than read as -1.
bool TryStrToInt(std::string_view text, int& out) {
    std::int64_t v;
    if (!TryStrToInt64(text, v) || v < INT32_MIN || v > INT32_MAX) return false;
    out = static_cast<int>(v);
    return true;
}

int StrToInt(std::string_view text) {
    int v;
    if (!TryStrToInt(text, v)) Invalid(text, "integer value");
    return v;
}

int StrToIntDef(std::string_view text, int def) {
    int v;
    return TryStrToInt(text, v) ? v : def;
}

std::int64_t StrToInt64(std::string_view text) {
    std::int64_t v;
    if (!TryStrToInt64(text, v)) Invalid(text, "integer value");
    return v;
}

std::int64_t StrToInt64Def(std::string_view text, std::int64_t def) {
    std::int64_t v;
    return TryStrToInt64(text, v) ? v : def;
}

// ================================================================ Booleans
bool TryStrToBool(std::string_view text, bool& out) {
    // Numbers are tried first, and any value other than zero is true: "-1" and "0.5" are true, "0"
    // is false. The words are compared only when the text is not a number.
    double d;
    if (TryStrToFloat(text, d)) {
        out = d != 0.0;
        return true;
    }
    const std::string_view t = TrimView(text);
    if (SameText(t, "True")) {
        out = true;
        return true;
    }
    if (SameText(t, "False")) {
        out = false;
        return true;
    }
    return false;
}

bool StrToBool(std::string_view text) {
    bool b;
    if (!TryStrToBool(text, b)) Invalid(text, "boolean value");
    return b;
}

bool StrToBoolDef(std::string_view text, bool def) {
    bool b;
    return TryStrToBool(text, b) ? b : def;
}

// The short forms "-1" and "0" can be read back by TryStrToBool as numbers.
std::string BoolToStr(bool b, bool use_bool_strs) {
    if (use_bool_strs) return b ? "True" : "False";
    return b ? "-1" : "0";
}

// ================================================================ floating point
std::string FloatToStr(double value, const FormatSettings& fs) {
    if (!std::isfinite(value)) return SpecialText(value);
    // Fifteen significant digits hide the noise of binary fractions: 0.1 + 0.2 is written as
    // "0.3".
    return GeneralText(ToDecimal(value, 15), 15, 0, fs.DecimalSeparator);
}

// digits depends on the format: for ffGeneral and ffExponent it is the least number of exponent
// digits, and for the fixed kinds it is the number of decimals.
std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits, const FormatSettings& fs) {
    if (!std::isfinite(value)) return SpecialText(value);
    if (precision < 1) precision = 1;
    if (precision > 17) precision = 17;
    const Decimal d = ToDecimal(value, precision);
    switch (format) {
        case ffGeneral: return GeneralText(d, precision, std::clamp(digits, 0, 4), fs.DecimalSeparator);
        case ffExponent: {
            // Zero has no digits to index, so its text is built by hand: precision 3 and two
            // exponent digits give "0.00E+00".
            if (d.digits.empty()) {
                std::string r = "0";
                if (precision > 1) r += fs.DecimalSeparator + std::string(static_cast<std::size_t>(precision - 1), '0');
                return r + "E+" + std::string(static_cast<std::size_t>(std::clamp(digits, 1, 4)), '0');
            }
            std::string mant = d.digits;
            // Restores the trailing zeros that Decimal leaves out: 1.5 at precision 4 gives the
            // mantissa "1.500".
            mant.resize(static_cast<std::size_t>(precision), '0');
            std::string r = d.negative ? "-" : "";
            r += mant[0];
            if (precision > 1) {
                r += fs.DecimalSeparator;
                r.append(mant, 1);
            }
            return r + "E" + ExponentText(d.exponent - 1, true, std::clamp(digits, 0, 4));
        }
        case ffFixed:
        case ffNumber:
        case ffCurrency:
            // The integer part needs more digits than the precision vouches for, so general form
            // is used instead of filling up with zeros: 1234567 at precision 3 gives "1.23E6".
            if (d.exponent > precision) return GeneralText(d, precision, 0, fs.DecimalSeparator);
            if (format == ffCurrency) return CurrencyText(d, digits, fs);
            return FixedText(d, digits, fs.DecimalSeparator, format == ffNumber ? fs.ThousandSeparator : '\0');
    }
    return {};
}

std::string FormatFloat(std::string_view format, double value, const FormatSettings& fs) {
    if (format.empty()) return FloatToStr(value, fs);
    const bool special = !std::isfinite(value);
    // An infinity or NaN must not reach ToDecimal, so an empty Decimal takes its place and
    // FormatMasked writes the text from value itself.
    return FormatMasked(format, special ? Decimal{} : ToDecimal(value, 15), special, value, fs);
}

std::string FormatCurr(std::string_view format, Currency value, const FormatSettings& fs) {
    if (format.empty()) return CurrToStr(value, fs);
    // The Currency digits go to the mask exactly, without passing through a double.
    return FormatMasked(format, ToDecimal(value), false, 0.0, fs);
}

bool TryStrToFloat(std::string_view text, double& out, const FormatSettings& fs) {
    std::string plain;
    if (!NormaliseFloatText(text, fs.DecimalSeparator, plain)) return false;
    double v = 0;
    const auto res = std::from_chars(plain.data(), plain.data() + plain.size(), v);
    if (res.ptr != plain.data() + plain.size()) return false;
    // The syntax was right but the value does not fit a double: "1e-400" is read as zero with its
    // sign kept, while "1e400" is refused.
    if (res.ec == std::errc::result_out_of_range) {
        // A number too small for a double reads as zero; one too large stays invalid.
        if (!BelowOne(plain)) return false;
        v = plain[0] == '-' ? -0.0 : 0.0;
    } else if (res.ec != std::errc() || !std::isfinite(v)) {
        return false;
    }
    out = v;
    return true;
}

double StrToFloat(std::string_view text, const FormatSettings& fs) {
    double v;
    if (!TryStrToFloat(text, v, fs)) Invalid(text, "floating point value");
    return v;
}

double StrToFloatDef(std::string_view text, double def, const FormatSettings& fs) {
    double v;
    return TryStrToFloat(text, v, fs) ? v : def;
}

// ================================================================ Currency
std::string CurrToStr(Currency value, const FormatSettings& fs) {
    std::string s = value.ToString();
    // ToString puts a '.' before the decimals, so that one character is replaced when the settings
    // want another.
    if (fs.DecimalSeparator != '.') {
        const std::size_t p = s.find('.');
        if (p != std::string::npos) s[p] = fs.DecimalSeparator;
    }
    return s;
}

bool TryStrToCurr(std::string_view text, Currency& out, const FormatSettings& fs) {
    return Currency::TryFromString(text, out, fs.DecimalSeparator);
}

Currency StrToCurr(std::string_view text, const FormatSettings& fs) {
    Currency c;
    if (!TryStrToCurr(text, c, fs)) Invalid(text, "floating point value");
    return c;
}

Currency StrToCurrDef(std::string_view text, Currency def, const FormatSettings& fs) {
    Currency c;
    return TryStrToCurr(text, c, fs) ? c : def;
}

// ================================================================ dates and times
std::string FormatDateTime(std::string_view format, TDateTime dt, const FormatSettings& fs) {
    DateParts p{};
    // The value is split up once here, and nested formats reuse the same parts.
    DecodeDateTime(dt, p.year, p.month, p.day, p.hour, p.min, p.sec, p.msec);
    p.dow = DayOfWeek(dt);
    std::string r;
    // An empty format means "c": the short date, followed by the long time unless it is midnight.
    FormatInto(r, format.empty() ? std::string_view("c") : format, p, fs, 0);
    return r;
}

// Five d's stand for the settings' ShortDateFormat, and the "tt" used by TimeToStr stands for
// LongTimeFormat.
std::string DateToStr(TDateTime dt, const FormatSettings& fs) { return FormatDateTime("ddddd", dt, fs); }
std::string TimeToStr(TDateTime dt, const FormatSettings& fs) { return FormatDateTime("tt", dt, fs); }
std::string DateTimeToStr(TDateTime dt, const FormatSettings& fs) { return FormatDateTime("c", dt, fs); }

// The date must take up the whole text, so a date followed by a time is refused here;
// TryStrToDateTime accepts both.
bool TryStrToDate(std::string_view text, TDateTime& out, const FormatSettings& fs) {
    return ScanWhole(ScanDate, text, out, fs);
}

TDateTime StrToDate(std::string_view text, const FormatSettings& fs) {
    TDateTime d;
    if (!TryStrToDate(text, d, fs)) Invalid(text, "date");
    return d;
}

TDateTime StrToDateDef(std::string_view text, TDateTime def, const FormatSettings& fs) {
    TDateTime d;
    return TryStrToDate(text, d, fs) ? d : def;
}

bool TryStrToTime(std::string_view text, TDateTime& out, const FormatSettings& fs) {
    return ScanWhole(ScanTime, text, out, fs);
}

TDateTime StrToTime(std::string_view text, const FormatSettings& fs) {
    TDateTime t;
    if (!TryStrToTime(text, t, fs)) Invalid(text, "time");
    return t;
}

TDateTime StrToTimeDef(std::string_view text, TDateTime def, const FormatSettings& fs) {
    TDateTime t;
    return TryStrToTime(text, t, fs) ? t : def;
}

bool TryStrToDateTime(std::string_view text, TDateTime& out, const FormatSettings& fs) {
    Scanner sc{text};
    TDateTime d, t = 0;
    // A date may stand alone, and t then stays 0. If text remains after it, that must be a time
    // reaching the end.
    if (ScanDate(sc, d, fs) && (sc.AtEnd() || (ScanTime(sc, t, fs) && sc.AtEnd()))) {
        out = ComposeDateTime(d, t);
        return true;
    }
    // Starts again from the beginning of the text, so a time alone such as "12:30" is accepted
    // when the date reading fails.
    return TryStrToTime(text, out, fs);
}

TDateTime StrToDateTime(std::string_view text, const FormatSettings& fs) {
    TDateTime v;
    if (!TryStrToDateTime(text, v, fs)) Invalid(text, "date and time");
    return v;
}

}  // namespace qv
