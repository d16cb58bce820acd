#include "service/fsv_ServerDB.h"

#include <gtest/gtest.h>

#include "foundation/QVUtils.h"
#include "service/testsupport/ServiceTestSupport.h"

namespace qv {
namespace {

TEST(ServerHelpers, StatusFileNameIsUserJobAndExtension) {
    EXPECT_EQ(GetJobStatusFileName("ann", 18), "ann_18.ini");
    EXPECT_EQ(GetJobStatusFileName("", 21), "_21.ini");
}

struct DebugCase {
    std::vector<std::string> params;
    int level;
};
void PrintTo(const DebugCase& c, std::ostream* os) {
    for (const auto& p : c.params) *os << p << " ";
}

class DebugParamTest : public ::testing::TestWithParam<DebugCase> {};

TEST_P(DebugParamTest, SetsTheTraceLevel) {
    SetDebugTraceSink([](const std::string&) {});
    cDebugLevel = 1;
    SetDebugLevelFromParams(GetParam().params);
    EXPECT_EQ(cDebugLevel, GetParam().level);
    cDebugLevel = 1;
    SetDebugTraceSink(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Params, DebugParamTest,
                         ::testing::Values(DebugCase{{"-Debug3"}, 3}, DebugCase{{"-debug2"}, 2},
                                           DebugCase{{"-DEBUG 0"}, 0}, DebugCase{{"-Debug"}, 1},
                                           DebugCase{{"-Debugx"}, 1}, DebugCase{{"--root=/x", "-Debug4"}, 4},
                                           DebugCase{{"-Debug2", "-Debug5"}, 5}));

TEST(ServerHelpers, RebootIsRefusedUnlessTheSettingAllowsIt) {
    test::TestInstallation inst;
    std::string why;
    EXPECT_FALSE(RebootWindows(&why));
    EXPECT_NE(why.find("SrvConfig\\AllowReboot"), std::string::npos) << why;
}

}  // namespace
}  // namespace qv
