#pragma once
// Small rules the fund calculator's files share.
#include <cmath>
#include <string>
#include <string_view>

#include "finops/TFsvOps_dated_util.h"
#include "platform/rtl/DateTime.h"
#include "schema/ServerDBAccess.h"
#include "schema/fs_TabDefs.h"
#include "schema/fsv_PFAfields.h"

namespace qv::facalcs {

// The filter on one participant's account rows dated on or before the day of PeriodEnd, whatever
// time of day that carries: the rows that hold for a fee period ending then.
inline std::string AcctRowsUpTo(std::string_view FAacctNum, TDateTime PeriodEnd) {
    return BuildFieldCondition(pfaf::kRecType, pfaf::FAccountNum, dated::kFilterEquals, FAacctNum) + " AND " +
           BuildFieldCondition(pfaf::kRecType, pfaf::Date, dated::kFilterLess, DateToSQLText(std::floor(PeriodEnd) + 1));
}

}  // namespace qv::facalcs
