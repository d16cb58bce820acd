#pragma once
// Filling cash-flow lists in tests and writing one as a short text that a failed expectation shows.
#include <cmath>
#include <cstdint>
#include <string>

#include "finops/CalcsIntf.h"
#include "platform/rtl/DateTime.h"

namespace qv::test {

// The day the texts count from.
inline TDateTime CFBase() { return EncodeDate(2024, 1, 1); }

inline void CFFlow(TCFlist& l, TDateTime d, double amt, std::uint8_t flags = 0, double tax = 0) {
    l.AddtoCFList(d, Currency::FromDouble(amt), Currency(), Currency::FromDouble(tax), Currency(), Currency(),
                  Currency(), flags, kCFsrcFlow);
}
inline void CFVal(TCFlist& l, TDateTime d, double amt, std::uint8_t flags = 0) {
    l.AddtoCFList(d, Currency::FromDouble(amt), Currency(), Currency(), Currency(), Currency(), Currency(), flags,
                  kCFsrcValuation);
}

// "day:src:amount" per entry, days counted from CFBase(), amounts rounded to whole units.
inline std::string CFShape(const TCFlist& l) {
    std::string out;
    for (int i = 0; i < l.Count(); ++i) {
        if (!out.empty()) out += " ";
        out += std::to_string(static_cast<int>(l[i].Date - CFBase())) + ":" + std::to_string(l[i].Srctype) + ":" +
               std::to_string(static_cast<long long>(std::llround(l[i].CFAmt)));
    }
    return out;
}

}  // namespace qv::test
