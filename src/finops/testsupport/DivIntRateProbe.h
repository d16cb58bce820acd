#pragma once
// The outputs of one GetDivIntRate call, for tests that compare them.
#include <cstdint>
#include <string_view>

#include "finops/TFsvOps.h"
#include "platform/rtl/DateTime.h"

namespace qv::test {

struct DivIntRateAnswer {
    std::uint16_t freq = 0;
    TDateTime latestDate = 0, exDate = 0, pmtDate = 0;
    double perYear = 0, latest = 0;
};

// Every output 0: nothing is known of the holding's income.
inline bool AllZero(const DivIntRateAnswer& r) {
    return r.freq == 0 && r.latestDate == 0 && r.exDate == 0 && r.pmtDate == 0 && r.perYear == 0 && r.latest == 0;
}

// Asks with every output set to a value the call must overwrite.
inline DivIntRateAnswer AskDivIntRate(TFsvOps& ops, std::string_view acct, std::string_view symbol, TDateTime asOf,
                                      TDivIntLookUp lookup) {
    DivIntRateAnswer r;
    r.freq = 99;
    r.latestDate = r.exDate = r.pmtDate = -1;
    r.perYear = r.latest = -1;
    ops.GetDivIntRate(acct, symbol, asOf, lookup, r.freq, r.latestDate, r.exDate, r.pmtDate, r.perYear, r.latest,
                      false);
    return r;
}

}  // namespace qv::test
