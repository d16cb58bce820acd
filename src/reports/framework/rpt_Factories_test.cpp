/*
 * Checks the class table, design creation and logic creation against the real process-wide
 * registry. Scoped helpers register makers on construction and remove them on destruction, so one
 * test's makers do not reach the next. A fake clock makes the pause in design creation measurable,
 * and the logic made here records its name and its destruction so the tests can tell which maker
 * ran and whether the object was freed.
 */
#include "reports/framework/rpt_Factories.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/rtl/Clock.h"
#include "reports/framework/testsupport/FixupTestSupport.h"
#include "reports/framework/testsupport/ReportLogicTestSupport.h"

namespace qv {
namespace rptfactories_test {

using test::FakeRepDM;
using test::ScopedFixupDesign;

// Installs the fake clock for one scope and passes null to SetClock at the end, so later tests do
// not keep using it. Copying is disabled because a copy's destructor would uninstall the clock
// early.
struct FakeClockScope {
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    FakeClockScope() { SetClock(clock); }
    ~FakeClockScope() { SetClock(nullptr); }
    FakeClockScope(const FakeClockScope&) = delete;
    FakeClockScope& operator=(const FakeClockScope&) = delete;
};

// A logic class of the table, made by its registered maker; it notes its name and when it is freed.
class NamedLogic : public test::RecordingReport {
public:
    NamedLogic(TBaseRepDM* dm, TDMInfoRec* params, std::string name, bool* freed)
        : RecordingReport(dm, params), Name(std::move(name)), freed_(freed) {}
    ~NamedLogic() override {
        if (freed_) *freed_ = true;
    }
    std::string Name;

private:
    // Not owned and may be null; when set, the flag must outlive the logic object, whose
    // destructor writes to it.
    bool* freed_;
};

// Keeps a logic maker registered for the lifetime of the object. The destructor removes the name
// and does not bring back a maker that was there before.
class ScopedLogic {
public:
    explicit ScopedLogic(std::string name, bool* freed = nullptr) : name_(std::move(name)) {
        // The maker captures its own copy of the name, so it does not depend on this object's
        // member.
        RegisterRptLogicMaker(name_, [n = name_, freed](TBaseRepDM* dm, TppReport*, TDMInfoRec* params, StringList*) {
            return std::unique_ptr<TBaseReport>(std::make_unique<NamedLogic>(dm, params, n, freed));
        });
    }
    ~ScopedLogic() { RegisterRptLogicMaker(name_, nullptr); }
    ScopedLogic(const ScopedLogic&) = delete;
    ScopedLogic& operator=(const ScopedLogic&) = delete;

private:
    std::string name_;
};

TEST(RptFactories, TheTableNamesTheClassesOfACode) {
    struct Case {
        int code;
        const char* design;
        const char* logic;
    };
    // Covers a code inside a range (13 in 10..15), the upper end of one (36), gaps, a row without
    // logic (127), and the values just outside the table, -1 and 222.
    const Case cases[] = {
        {0, "TBaseRptDesign", ""},
        {1, "TValChgDesign", "TrptValChg"},
        {2, "", ""},
        {13, "TPositionsDesign", "TrptPositions"},
        {36, "TIncomeExpenseDesign", "TRptIncomeExpense"},
        {41, "TIncomeFCdesign", "TrptCashEventsFC"},
        {45, "TIncomeFCdesign", "TrptIncomeFC"},
        {76, "TPfROICumulativePerfDesign", "TPortfROICumulative"},
        {110, "TProfitDesign", "TrptProfit"},
        {111, "TPositionsDesign", "TrptXrefPositions"},
        {127, "TXRefBondHistDesign", ""},
        {154, "TXrefROIbySecDesign", "TrptROIbySec"},
        {221, "TFAMgmtFeeDesign", "TRptFAMgmtFee"},
        {222, "", ""},
        {-1, "", ""},
        {65536 + 41, "TIncomeFCdesign", "TrptCashEventsFC"},  // taken as 16 bits
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RptDesignClassName(c.code), c.design) << c.code;
        EXPECT_EQ(RptLogicClassName(c.code), c.logic) << c.code;
    }
    const auto codes = RptTableClassCodes();
    // The sum of Hi - Lo + 1 over the rows; it changes whenever a row is added or a range is
    // widened.
    EXPECT_EQ(codes.size(), 119u);
    EXPECT_TRUE(std::is_sorted(codes.begin(), codes.end()));
}

TEST(RptFactories, DesignsComeFromTheMakersOfTheirNames) {
    FakeClockScope clock;
    ScopedFixupDesign bondHist("TXRefBondHistDesign");
    ScopedFixupDesign positions("TPositionsDesign");

    auto d127 = CreateRptDesignForClass(127, true);
    ASSERT_TRUE(d127);
    EXPECT_TRUE(dynamic_cast<test::FixupTestDesign*>(d127.get()));
    EXPECT_EQ(d127->ReportClass, 127);
    EXPECT_TRUE(d127->RptFldsList);
    // Checked before the next creation, because the fake clock adds up each pause.
    EXPECT_EQ(clock.clock->TotalSleptMs(), 10);

    // Class 0 is the base design, never set up whatever the caller asks.
    auto d0 = CreateRptDesignForClass(0, true);
    ASSERT_TRUE(d0);
    // Compares the exact dynamic type, so a derived design would fail here.
    EXPECT_EQ(typeid(*d0), typeid(TBaseRptDesign));
    EXPECT_FALSE(d0->RptFldsList);

    EXPECT_FALSE(CreateRptDesignForClass(222, true));
    EXPECT_FALSE(CreateRptDesignForClass(-1, true));
    // In the table, but no family has registered its design yet.
    EXPECT_FALSE(CreateRptDesignForClass(1, true));
    // Class 0 comes from the built-in maker, 127 from one scoped maker and the rest from the
    // TPositionsDesign rows. The exact list holds only while no other design maker is registered
    // in the test process.
    EXPECT_EQ(RegisteredRptDesignClassCodes(), (std::vector<std::int16_t>{0, 10, 11, 12, 13, 14, 15, 111, 115, 116, 127}));
}

TEST(RptFactories, LogicsPairWithTheirDesignsAndNeedGroupedAccounts) {
    ScopedLogic cashEvents("TrptCashEventsFC"), xrefPositions("TrptXrefPositions"), cumulative("TPortfROICumulative");
    TppReport report;
    FakeRepDM dm;
    dm.Report = &report;
    StringList accounts;
    accounts.Add("A1");
    TDMInfoRec params;
    params.GroupedAccountsList = &accounts;

    struct Case {
        std::uint16_t code;
        const char* logic;  // "" none
    };
    // Code 40 shares its design class with 41 but names another logic class, which has no maker
    // here. 0xFFFF narrows to -1 and matches no row.
    for (const Case& c : {Case{41, "TrptCashEventsFC"}, Case{111, "TrptXrefPositions"},
                          Case{76, "TPortfROICumulative"}, Case{127, ""}, Case{0, ""}, Case{40, ""},
                          Case{222, ""}, Case{0xFFFF, ""}}) {
        dm.ReportClass = c.code;
        // Starts with stale text to show that success clears it and failure replaces it.
        std::string msg = "left from before";
        auto logic = CreateRptLogicForClass(&dm, &report, &params, nullptr, msg);
        if (*c.logic) {
            ASSERT_TRUE(logic) << c.code;
            EXPECT_EQ(dynamic_cast<NamedLogic&>(*logic).Name, c.logic);
            EXPECT_EQ(msg, "");
        } else {
            EXPECT_FALSE(logic) << c.code;
            EXPECT_EQ(msg, "Error: Report Logic not yet implemented for this report") << c.code;
        }
    }
}

TEST(RptFactories, ALogicForARunWithoutGroupedAccountsIsFreed) {
    bool freed = false;
    ScopedLogic cashEvents("TrptCashEventsFC", &freed);
    TppReport report;
    FakeRepDM dm;
    dm.Report = &report;
    dm.ReportClass = 41;
    StringList none;
    TDMInfoRec params;
    params.GroupedAccountsList = &none;
    std::string msg;
    EXPECT_FALSE(CreateRptLogicForClass(&dm, &report, &params, nullptr, msg));
    // Shows that the maker did run and its object was destroyed; the null result and the message
    // alone would look the same if no maker were registered.
    EXPECT_TRUE(freed);
    EXPECT_EQ(msg, "Error: Report Logic not yet implemented for this report");
}

}  // namespace rptfactories_test
}  // namespace qv
