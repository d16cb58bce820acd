#pragma once
// The fixed texts values take inside the database and in persisted files: dates as
// 'YYYY-MM-DD' or 'YYYY-MM-DD HH:MM:SS.zzz', numbers with "." and enough digits to read back
// exactly. Nothing here depends on the format settings.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/Clock.h"
#include "platform/rtl/Currency.h"

namespace qv::dbtext {

// A whole day as "YYYY-MM-DD", any other value as "YYYY-MM-DD HH:MM:SS.zzz" (sep between).
std::string DateTimeText(TDateTime dt, char sep = ' ');
// "HH:MM:SS", with ".zzz" when the value has milliseconds.
std::string TimeText(TDateTime dt);
// "YYYY-MM-DD", "YYYY-MM-DD HH:MM[:SS[.fraction]]" (blank or "T" between) or
// "HH:MM[:SS[.fraction]]"; the fraction is rounded to the millisecond. A trailing "Z" is allowed.
bool ParseDateTime(std::string_view text, TDateTime& out);

// The shortest text that reads back as the same double ("0.1", "1e+20", "-0").
std::string FloatText(double v);
bool ParseFloat(std::string_view text, double& out);
bool ParseInt(std::string_view text, std::int64_t& out);
// Plain decimal text of a currency with four decimals ("12.3400").
std::string CurrencyText(Currency c);
// The double that reads back as the same amount, for SQLite, which keeps amounts as doubles:
// every amount up to about 9 x 10^11 with four decimals has one, only some larger ones do.
// Raises for an amount that has none, rather than store another.
double AmountAsDouble(Currency c);

std::string HexEncode(std::string_view bytes, bool upper = false);
bool HexDecode(std::string_view hex, std::string& out);

}  // namespace qv::dbtext
