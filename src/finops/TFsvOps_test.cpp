// The facade object: construction, binding and the progress sink.
#include "finops/TFsvOps.h"

#include <gtest/gtest.h>

#include "finops/testsupport/FinOpsTestDb.h"

namespace qv::fsvops_test {
namespace {

class FsvOpsDb : public test::FinOpsDb {};

TEST_P(FsvOpsDb, ProgressGoesToTheCallbackOnceBound) {
    TFsvOps unbound("tester");
    EXPECT_FALSE(unbound.Progress("dropped"));
    EXPECT_TRUE(Ops().Progress("a line"));
    EXPECT_TRUE(Logged("a line"));
    EXPECT_FALSE(Logged("dropped"));
}

QV_BOTH_BACKENDS(FsvOpsDb);

}  // namespace
}  // namespace qv::fsvops_test
