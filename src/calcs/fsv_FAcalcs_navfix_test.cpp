// The NAV fix-up's parameters, the mismatch marks, the repair day by day and the participants'
// share summaries of a fund valuation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calcs/fsv_FAcalcs.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Variant.h"

namespace qv::navfix_test {
namespace {

Variant Params(const std::vector<Variant>& values) {
    Variant a = Variant::CreateArray(0, static_cast<int>(values.size()) - 1, varVariant);
    for (std::size_t i = 0; i < values.size(); ++i) a.ArrayPut(static_cast<int>(i), values[i]);
    return a;
}

TEST(NavFixupParams, FiveValuesReadInOrderAndFewerReadNothing) {
    const TDateTime start = EncodeDate(2024, 3, 1);
    TFANavFixupObj obj;
    ASSERT_TRUE(obj.FromParams(Params({Variant::FromDate(start + 0.25), false, true, true, false})));
    EXPECT_EQ(obj.StartDate, start);
    EXPECT_FALSE(obj.MarkMismatchedOnly);
    EXPECT_TRUE(obj.FixupMismatches);
    EXPECT_TRUE(obj.RecalcFeeAmts);
    EXPECT_FALSE(obj.RecalcDistribs);
    // Texts and numbers convert as the request sends them.
    ASSERT_TRUE(obj.FromParams(Params({Variant(start + 1), Variant("True"), Variant(0), Variant(false),
                                       Variant(1)})));
    EXPECT_EQ(obj.StartDate, start + 1);
    EXPECT_TRUE(obj.MarkMismatchedOnly);
    EXPECT_FALSE(obj.FixupMismatches);
    EXPECT_TRUE(obj.RecalcDistribs);

    const Variant shortArrays[] = {Params({Variant::FromDate(start), true, true, true}), Variant(),
                                   Variant::FromDate(start)};
    for (const Variant& p : shortArrays) {
        TFANavFixupObj fresh;
        EXPECT_FALSE(fresh.FromParams(p));
        EXPECT_EQ(fresh.StartDate, 0);
        EXPECT_FALSE(fresh.MarkMismatchedOnly || fresh.FixupMismatches || fresh.RecalcFeeAmts ||
                     fresh.RecalcDistribs);
    }
}

TEST(NavFixupParams, AValueThatDoesNotConvertNamesItselfAndKeepsNothing) {
    TFANavFixupObj obj;
    try {
        obj.FromParams(Params({Variant::FromDate(EncodeDate(2024, 3, 1)), true, Variant("perhaps"), true, true}));
        ADD_FAILURE() << "a switch that is no Boolean was read";
    } catch (const Exception& e) {
        EXPECT_NE(std::string(e.what()).find("fix up (parameter 3 of 5)"), std::string::npos) << e.what();
    }
    EXPECT_EQ(obj.StartDate, 0);
    EXPECT_FALSE(obj.MarkMismatchedOnly);
}

}  // namespace
}  // namespace qv::navfix_test
