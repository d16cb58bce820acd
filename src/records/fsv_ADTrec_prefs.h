#pragma once
// The account columns that follow the login user's preferences, each with the preference's value.
#include <vector>

#include "platform/rtl/Variant.h"

namespace qv {

class TFSUserPrefs;

struct TAcctPrefValue {
    int FldId = 0;
    Variant Value;
};

// The eleven option columns. The "No..." preferences are copied as they stand, not negated.
std::vector<TAcctPrefValue> AcctOptionPrefValues(const TFSUserPrefs& Prefs);
// The primary and the eight secondary index columns.
std::vector<TAcctPrefValue> AcctIndexPrefValues(const TFSUserPrefs& Prefs);

}  // namespace qv
