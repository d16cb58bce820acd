#pragma once
// Date arithmetic and the questions the scheduler and valuations ask about dates: whether a period is
// due on a date, month and quarter ends, month steps that keep month ends, market close and price
// freshness times, epoch seconds for download requests, on/off flags, and the forced end of a service's
// processes. Business days here are Monday to Friday unless the exchange calendar is named. Stateless.
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/QVTypes.h"
#include "platform/rtl/Clock.h"

namespace qv {

// The market's offset from UTC in hours and its closing time.
inline constexpr double MarketUTCOffsetHours = -5.0;
inline constexpr std::string_view kMarketCloseTimeText = "16:00";

// The scheduler's and the report runner's period check (see the table in the source).
bool IsPeriodDueOnDate(bool enabled, TDLPeriodType period, TDateTime date);
bool IsMonthEnd(TDateTime date);
// A month end in March, June, September or December.
bool IsQuarterEnd(TDateTime date);
int QuarterOfDate(TDateTime date);
// On or after the last exchange business day of the date's month.
bool IsOnOrAfterLastBusinessDay(TDateTime date);
// Plus or minus 24 hours.
TDateTime NextDay(TDateTime date);
TDateTime PrevDay(TDateTime date);
// Moves by months (a day beyond the target month's end becomes its last day); a month end stays a
// month end. The time of day stays.
TDateTime IncMonthsKeepMonthEnd(int months, TDateTime date);
TDateTime DecMonthsKeepMonthEnd(int months, TDateTime date);
// Whole months from earlier to later; month ends and days above 28 count as the same day of the month.
std::int32_t MonthsBetweenDates(TDateTime earlier, TDateTime later);
// Days between the dates / 30.4375, negative when endDate is before startDate.
double SignedMonthSpan(TDateTime startDate, TDateTime endDate);
// The latest quarter end strictly before the date's day.
TDateTime PrevQuarterEnd(TDateTime date);
// part / |whole| x 100; 0 when |whole| <= 0.000001.
double PercentOf(double part, double whole);

// The local zone's standard offset from UTC in whole hours (daylight saving not applied), from the
// clock's zone: the smaller of the January and July offsets of the current year.
std::int32_t LocalUTCOffsetHours();
// (MarketUTCOffsetHours - LocalUTCOffsetHours) / 24.
double MarketTimeZoneDiff();
// 16:30 (the market close plus 30 minutes).
TDateTime MarketCloseTime();
// 17:00 market time in local time.
TDateTime PriceCutOffLocalTime();
// 6 hours as a fraction of a day; 4 hours once the local time of day is past the market time less
// the zone difference plus 6 hours.
double PriceRefreshInterval(std::string_view marketTimeText, double marketOffsetHours);

// The day offset of the download services' time stamps: seconds from the start of 31 December 1969,
// so 1 January 1970 gives 86400.
std::int64_t DateToEpochSeconds(TDateTime date);

// True for a text starting with "ON" or holding "<ON>", then false for "OFF" or "<OFF>" (any case;
// OFF wins); otherwise the default.
bool ParseOnOffFlag(bool defaultValue, std::string_view text);
void ApplyOnOffFlag(bool& flag, std::string_view text);

// Results of KillServiceProcess: above kShellStartedMin means the end of the processes was launched.
inline constexpr std::int32_t kShellStartedMin = 32;
inline constexpr std::int32_t kKillLaunched = 33;
inline constexpr std::int32_t kKillFailed = 0;
// Ends the processes of the service through the service-control adapter: up to five attempts, each
// failed one followed by a 2,000 ms pause. showCommand has no meaning here (no windows).
std::int32_t KillServiceProcess(const std::string& serviceName, int showCommand);

}  // namespace qv
