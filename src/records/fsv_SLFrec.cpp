/*
 * Reads payment schedule texts into month, day and payments a year, and resets the trailing
 * statistics of a security record. A text passed in wins over the row's payment schedule, which
 * wins over its ex-date schedule. The outputs start at 0 and are set only after the date has
 * proved valid, so callers can take 0 as no schedule.
 */
#include "records/fsv_SLFrec.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/rtl/Strings.h"
#include "schema/fsv_SLFfields.h"

namespace qv {

namespace {

constexpr std::size_t kSlfScheduleChars = 40;

// Up to `most` digits from pos on (pos moves past them); 0 when there are none.
int SlfReadDigits(std::string_view text, std::size_t& pos, std::size_t most) {
    int value = 0;
    std::size_t taken = 0;
    while (pos < text.size() && taken < most && IsDigitChar(text[pos])) {
        // Once the value reaches 100000 further digits are passed over but not added, so a long
        // run cannot overflow.
        if (value < 100000) value = value * 10 + (text[pos] - '0');
        ++pos;
        ++taken;
    }
    return value;
}

}  // namespace

void TSLFrec::AfterCreate() {
    TADOrec::AfterCreate();
    ClearSDHstats();
}

void TSLFrec::ClearSDHstats() {
    SDH12MonEndDate = 0;
    SDH12MonCGDistRate = 0;
    SDHTTMDivIntRate = 0;
    LastPmtPerShr = 0;
    DivIntFreq = 0;
}

bool TSLFrec::IsFiveCharXSymbol(std::string_view Symbol) {
    return Symbol.size() == 5 && (Symbol[4] == 'X' || Symbol[4] == 'x');
}

void TSLFrec::GetPmtMonDayFreq(std::string_view PaymentDateStr, std::uint16_t& PmtMon, std::uint16_t& PmtDay,
                               std::uint16_t& PmtFreq) {
    PmtMon = PmtDay = PmtFreq = 0;
    std::string text = Utf8Truncate(PaymentDateStr, kSlfScheduleChars);
    if (Trim(text).empty()) {
        text = LowerCase(TFldValue(slff::PaymentDates).AsString());
        if (Trim(text).empty() || text.find('x') == std::string::npos)
            text = LowerCase(TFldValue(slff::ExDivDates).AsString());
    }
    std::size_t pos = 0;
    int month = SlfReadDigits(text, pos, 2);
    // Skips one separator, whatever character it is.
    ++pos;
    int day = SlfReadDigits(text, pos, 2);
    ++pos;
    int freq = pos < text.size() ? SlfReadDigits(text, pos, text.size()) : 0;
    TDateTime probe = 0;
    if (month <= 0 || day <= 0 || !TryEncodeDate(YearOf(Date()), month, day, probe)) return;
    // A schedule without a count is taken as semi-annual when the price factor is 0.01.
    if (freq == 0 && TFldValue(slff::PriceFactor).AsDouble() == 0.01) freq = 2;
    if (freq >= 2 && freq <= 12 && 12 % freq == 0) {
        // Steps back to the first payment month of the year: "12/15x4" has a step of 3 and goes
        // 12, 9, 6, 3.
        const int step = 12 / freq;
        while (month > step) month -= step;
    } else {
        if (freq > 12) month = 1;
        if (freq == 52)
            while (day > 7) day -= 7;
        if (freq >= 365) day = 1;
    }
    PmtMon = static_cast<std::uint16_t>(month);
    PmtDay = static_cast<std::uint16_t>(day);
    // A count past the 16-bit range stays the densest, never wrapping round to a few a year.
    PmtFreq = static_cast<std::uint16_t>(std::min(freq, 65535));
}

}  // namespace qv
