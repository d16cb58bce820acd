// The return calculator's benchmark on both engines: made through the calculations' factory, loaded
// from the facade around the investment's dates, given the valuation dates it lacks, and kept while
// the symbol and the dates it covers still serve.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "calcs/CalcsStart.h"
#include "calcs/fsv_ROIcalc.h"
#include "finops/CalcsIntf.h"
#include "finops/PFXcalcsIntf.h"
#include "finops/testsupport/FinOpsTestDb.h"
#include "platform/db/testsupport/DbTestSupport.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"

namespace qv::roidb_test {
namespace {

TDateTime D(int y, int m, int d) { return EncodeDate(y, m, d); }

}  // namespace

class RoiDb : public test::FinOpsDb {
protected:
    void SetUp() override {
        FinOpsDb::SetUp();
        saved_ = GetCalcsFactory();
        savedEngine_ = GetFinEngineFactory();
        InstallCalcs();
    }
    void TearDown() override {
        SetCalcsFactory(std::move(saved_));
        SetFinEngineFactory(std::move(savedEngine_));
        FinOpsDb::TearDown();
    }
    void Price(TDateTime day, double close) {
        Insert(23, {{"SPH_Symbol", "IDX"}, {"SPH_Date", Variant::FromDate(day)}, {"SPH_Close", close}});
    }
    static TCFlist Valuations(const std::vector<std::pair<TDateTime, double>>& rows) {
        TCFlist l;
        for (const auto& [day, value] : rows)
            l.AddtoCFList(day, Currency::FromDouble(value), {}, {}, {}, {}, {}, 0, kCFsrcValuation);
        return l;
    }
    static std::vector<TDateTime> Dates(const TCFlist& l) {
        std::vector<TDateTime> out;
        for (int i = 0; i < l.Count(); ++i) out.push_back(l[i].Date);
        return out;
    }
    static double CloseOn(const TCFlist& l, TDateTime day) {
        for (int i = 0; i < l.Count(); ++i)
            if (l[i].Date == day && l[i].Srctype == kCFsrcValuation) return l[i].CFAmt;
        return -1;
    }

    TCalcsFactory saved_;
    TFinEngineFactory savedEngine_;
    test::TaggedRecClassesScope tagged_;
};

TEST_P(RoiDb, TheBenchmarkIsLoadedAroundTheListAndTakesTheValuationDatesItLacks) {
    // Index closes every day from 25 December to 10 February, but none on Saturday 13 January.
    for (TDateTime day = D(2023, 12, 25); day <= D(2024, 2, 10); day += 1)
        if (day != D(2024, 1, 13)) Price(day, 100 + (day - D(2023, 12, 25)));

    std::unique_ptr<TROIcalc> made = CreateROIcalc(Ops(), 1, 365);
    auto* calc = dynamic_cast<TCalcsROIcalc*>(made.get());
    ASSERT_NE(calc, nullptr);

    const TCFlist investment = Valuations({{D(2024, 1, 3), 1000}, {D(2024, 1, 13), 1010}, {D(2024, 1, 31), 1030}});
    TROIResults r;
    calc->CalculateROIs(investment, "IDX", 4, ByteSet{1, 2}, true, 0, 0, r, false, false, false);
    ASSERT_TRUE(calc->BetaIdxCFlist);
    const std::vector<TDateTime> loaded = Dates(*calc->BetaIdxCFlist);
    ASSERT_FALSE(loaded.empty());
    EXPECT_EQ(loaded.front(), D(2023, 12, 30));
    EXPECT_EQ(loaded.back(), D(2024, 2, 4));
    EXPECT_EQ(calc->BetaIdxSymb, "IDX");
    // The Saturday the index lacks is valued at its Friday's close.
    EXPECT_DOUBLE_EQ(CloseOn(*calc->BetaIdxCFlist, D(2024, 1, 13)), CloseOn(*calc->BetaIdxCFlist, D(2024, 1, 12)));
    // The benchmark's intervals end on the investment's valuation dates.
    ASSERT_EQ(calc->IdxROIList.Count(), 3);
    EXPECT_EQ(calc->IdxROIList[1].Date, D(2024, 1, 13));
    EXPECT_EQ(calc->IdxROIList[2].Date, D(2024, 1, 31));
    EXPECT_EQ(calc->IdxROIList[2].Days, 18);
    EXPECT_NEAR(calc->IdxROIList[2].PrdValue, (CloseOn(*calc->BetaIdxCFlist, D(2024, 1, 31)) /
                                                   CloseOn(*calc->BetaIdxCFlist, D(2024, 1, 13)) - 1) * 100, 1e-9);

    // The same symbol in another case over covered dates keeps the loaded list.
    Price(D(2024, 1, 13), 5000);
    calc->CalculateROIs(investment, "idx", 4, ByteSet{1, 2}, true, 0, 0, r, false, false, false);
    EXPECT_DOUBLE_EQ(CloseOn(*calc->BetaIdxCFlist, D(2024, 1, 13)), CloseOn(*calc->BetaIdxCFlist, D(2024, 1, 12)));
    // A period beyond what it covers loads it again.
    const TCFlist longer = Valuations({{D(2024, 1, 3), 1000}, {D(2024, 1, 13), 1010}, {D(2024, 2, 9), 1040}});
    calc->CalculateROIs(longer, "IDX", 4, ByteSet{1, 2}, true, 0, 0, r, false, false, false);
    EXPECT_DOUBLE_EQ(CloseOn(*calc->BetaIdxCFlist, D(2024, 1, 13)), 5000);
    EXPECT_EQ(Dates(*calc->BetaIdxCFlist).back(), D(2024, 2, 10));

    // No symbol: no benchmark, and no benchmark intervals.
    calc->CalculateROIs(investment, " ", 4, ByteSet{1, 2}, true, 0, 0, r, false, false, false);
    EXPECT_FALSE(calc->BetaIdxCFlist);
    EXPECT_EQ(calc->IdxROIList.Count(), 0);
    EXPECT_EQ(calc->fBeta, RoiNotAvailable);
}

QV_BOTH_BACKENDS(RoiDb);

}  // namespace qv::roidb_test
