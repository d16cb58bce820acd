// The recalculation service's fund distributions with the real fund calculator on both engines: a
// request of the 28 values books the participants' rows, a short one books nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calcs/testsupport/FundTestDb.h"
#include "engine/testsupport/CalcRecsService.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Variant.h"

namespace qv::calcmaint_fund_test {
namespace {

using test::FDay;
using test::kFund;

const TDateTime kJoin = EncodeDate(2024, 1, 2);
const TDateTime kTrans = EncodeDate(2024, 3, 29);

// The first count values of a request for a dividend of 1000 in total for the first quarter, booked
// on kTrans at a NAV of 12.5 (values past the 28th are False).
Variant Request(int count) {
    std::vector<Variant> v = {FDay(EncodeDate(2024, 1, 1)), FDay(EncodeDate(2024, 3, 31)), FDay(EncodeDate(2024, 3, 28)),
                              FDay(kTrans), Variant(false), Variant("DVW"), Variant(1000.0), Variant(0.0),
                              Variant(0.0), Variant(0.0), Variant(12.5), Variant(0.0), Variant(true),
                              Variant("Fund Distrib DVW"), Variant(""), Variant("")};
    for (int i = 0; i < 5; ++i) v.push_back(Variant(false));
    v.push_back(Variant(0));
    for (int i = 0; i < 6; ++i) v.push_back(Variant(false));
    Variant a = Variant::CreateArray(0, count - 1, varVariant);
    for (int i = 0; i < count; ++i)
        a.ArrayPut(i, i < static_cast<int>(v.size()) ? v[static_cast<std::size_t>(i)] : Variant(false));
    return a;
}

class CalcMaintFundDb : public test::FundDb {
protected:
    std::vector<std::string> Booked() {
        return Stored(test::kFundPFT, "PFT_FAccountNum || ' ' || PFT_TAC || ' ' || CAST(PFT_Amount AS INTEGER)",
                      "PFT_FAccountNum, PFT_Date");
    }
    std::vector<std::string> lines;
};

TEST_P(CalcMaintFundDb, ADistributionRequestBooksTheParticipantsRowsOnlyWithAllItsValues) {
    Participant("A");
    Participant("B");
    Pft(kJoin, "A", "BYD", "-3000", 300, 10, {{"PFT_CumAcctQuantity", 300.0}, {"PFT_CumTotQuantity", 300.0}});
    Pft(kJoin, "B", "BYD", "-1000", 100, 10, {{"PFT_CumAcctQuantity", 100.0}, {"PFT_CumTotQuantity", 400.0}});
    const std::vector<std::string> before = Booked();
    ASSERT_EQ(before.size(), 2u);

    for (int count : {27, 29}) {
        SCOPED_TRACE(count);
        EXPECT_FALSE(test::MakeCalcRecs(db, lines)->GenerateFundAcctgDistributions(Request(count), kFund));
        EXPECT_EQ(Booked(), before) << "nothing written";
    }
    EXPECT_TRUE(test::MakeCalcRecs(db, lines)->GenerateFundAcctgDistributions(Request(28), kFund));
    EXPECT_EQ(Booked(), (std::vector<std::string>{"A BYD -3000", "A DVW 750", "B BYD -1000", "B DVW 250"}));
}

QV_BOTH_BACKENDS(CalcMaintFundDb);

}  // namespace
}  // namespace qv::calcmaint_fund_test
