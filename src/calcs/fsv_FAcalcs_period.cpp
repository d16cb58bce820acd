// The billing periods that generated fee rows carry in their descriptions.
#include <cstdio>
#include <string>
#include <string_view>

#include "calcs/fsv_FAcalcs.h"
#include "service/JobDispatcher.h"

namespace qv {

std::string FormatFeePeriodDate(TDateTime Date) {
    int y = 0, m = 0, d = 0;
    DecodeDate(Date, y, m, d);
    char text[16];
    std::snprintf(text, sizeof text, "%02d/%02d/%04d", m, d, y);
    return text;
}

bool ReadFeePeriodDates(std::string_view, TDateTime, TDateTime&, TDateTime&) {
    throw NotAvailableError("ReadFeePeriodDates");
}

}  // namespace qv
