#pragma once
// Pick lists of the securities view that the security-type view offers as well.
#include <string>

#include "platform/rtl/StringList.h"

namespace qv {

// The first count accrual methods of a security ("None", "Act/Act", ... "Use Distrib Rec": 16 in all).
StringList AccrualMethodItems(int count);
// "Next Available", then the names of the 42 colour shades without their "cl"; built once.
const StringList& PlotColorList();
// The name of a security-type category by its number (its place in the category pick list), empty for
// a number outside the list.
std::string SltCategoryName(int Category);

}  // namespace qv
