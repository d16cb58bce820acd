#include <gtest/gtest.h>

#include "reports/framework/testsupport/FakeRepDM.h"

namespace qv {
namespace tbaserepdm_test {

// The double stands in for the data module wherever the framework reads special options.
TEST(FakeRepDM, StoredSpecialOptionsIgnoreCaseAndMissingOnesAreUnassigned) {
    test::FakeRepDM dm;
    dm.SplOptions.push_back({"cb_ShowTotals", Variant(true)});
    TBaseRepDM& base = dm;
    EXPECT_TRUE(base.GetOneReportSplOptionValue("CB_SHOWTOTALS").AsBoolean());
    EXPECT_TRUE(base.GetOneReportSplOptionValue("cb_Other").IsEmpty());
}

}  // namespace tbaserepdm_test
}  // namespace qv
