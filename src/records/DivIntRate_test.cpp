// The facade's dividend and interest rate of a holding with the real security record class, on both
// engines: the security's statistics and schedule by distributions method, the account's trailing
// year against them, and weekly schedules.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "finops/TFsvOps.h"
#include "finops/testsupport/DivIntRateProbe.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Variant.h"
#include "records/testsupport/RecordsTestDb.h"

namespace qv::divintrate_test {
namespace {

using enum TDivIntLookUp;

constexpr int kSLF = 19, kPTR = 12, kSDH = 24;
const TDateTime kAsOf = EncodeDate(2024, 5, 1);  // before the test's today, 2024-05-20
// The quarterly dividends of the securities: 0.25 three times, then 0.30, each paid ten days after
// its ex-date.
const std::vector<TDateTime> kPayDays = {EncodeDate(2023, 6, 15), EncodeDate(2023, 9, 15), EncodeDate(2023, 12, 15),
                                         EncodeDate(2024, 3, 15)};
const std::vector<double> kPerShare = {0.25, 0.25, 0.25, 0.30};

using Rate = test::DivIntRateAnswer;


class DivIntRateDb : public test::RecordsDb {
protected:
    long long seq_ = 0;

    // A security; method < 0 leaves SLF_DistribGeneration NULL.
    void Security(const std::string& symbol, int method, bool quarterlyHistory, std::vector<test::ColValue> more = {}) {
        more.push_back({"SLF_Symbol", symbol});
        more.push_back({"SLF_DistribGeneration", method < 0 ? Variant::Null() : Variant(method)});
        Insert(kSLF, more);
        if (!quarterlyHistory) return;
        for (std::size_t i = 0; i < kPayDays.size(); ++i)
            Insert(kSDH, {{"SDH_Sequence", Variant(++seq_)},
                          {"SDH_Symbol", symbol},
                          {"SDH_Date", Variant::FromDate(kPayDays[i])},
                          {"SDH_ExDate", Variant::FromDate(kPayDays[i] - 10)},
                          {"SDH_DividendCode", "DV+"},
                          {"SDH_AmountPerShare", kPerShare[i]}});
    }
    void Pay(const std::string& acct, const std::string& symbol, TDateTime date, double localAmt,
             const char* tac = "DV+") {
        Insert(kPTR, {{"PTR_Sequence", Variant(++seq_)},
                      {"PTR_ClientAccountNumber", acct},
                      {"PTR_Symbol", symbol},
                      {"PTR_Date", Variant::FromDate(date)},
                      {"PTR_TAC", tac},
                      {"PTR_LocalAmt", localAmt},
                      {"PTR_Amount", localAmt},
                      {"PTR_ShareBalance", 100.0},
                      {"PTR_PriceFactor", 1.0}});
    }
    Rate Ask(const std::string& acct, const std::string& symbol, TDivIntLookUp lookup, TDateTime asOf = kAsOf) {
        return test::AskDivIntRate(Ops(), acct, symbol, asOf, lookup);
    }
};

TEST_P(DivIntRateDb, TheSecuritysOwnRateByDistributionsMethod) {
    struct Case {
        int method;
        double perYear;
        double latest;
        TDateTime latestDate;
    };
    const TDateTime lastEx = kPayDays.back() - 10;
    const std::vector<Case> cases = {
        // The lower of the annualised last payment (1.20) and the trailing year (1.05); the trailing
        // rate spread over the payments is the latest payment.
        {-1, 1.05, 0.2625, 0},
        {5, 1.05, 0.2625, 0},
        // The last payment annualised.
        {1, 1.20, 0.30, 0},
        {4, 1.20, 0.30, 0},
        // The same rate without the final re-annualising: the latest payment stays the schedule's
        // share of the refreshed rate, and the applicable ex-date stays.
        {6, 1.20, 0.2625, lastEx},
    };
    for (const Case& c : cases) {
        const std::string symbol = "M" + std::to_string(c.method + 1);
        Security(symbol, c.method, true);
        const Rate r = Ask("", symbol, di_SecurityRecsOnly);
        EXPECT_EQ(r.freq, 4) << c.method;
        EXPECT_NEAR(r.perYear, c.perYear, 1e-9) << c.method;
        EXPECT_NEAR(r.latest, c.latest, 1e-9) << c.method;
        EXPECT_EQ(r.latestDate, c.latestDate) << c.method;
        EXPECT_EQ(r.exDate, lastEx) << c.method;
        EXPECT_EQ(r.pmtDate, kPayDays.back()) << c.method;
    }

    // Method 2: the schedule and its rate, whatever the account received.
    Security("SCHED", 2, false,
             {{"SLF_PaymentRate", 2.0}, {"SLF_PaymentDates", "03/15x4"}, {"SLF_ExDivDates", "03/05x4"}});
    Pay("A1", "SCHED", kAsOf - 20, 90);
    for (TDivIntLookUp lookup : {di_SecurityRecsOnly, di_PfHistrAndSecurityRecs}) {
        const Rate r = Ask("A1", "SCHED", lookup);
        EXPECT_EQ(r.freq, 4);
        EXPECT_NEAR(r.perYear, 2.0, 1e-9);
        EXPECT_NEAR(r.latest, 0.5, 1e-9);
        EXPECT_EQ(r.exDate, EncodeDate(2024, 3, 5));
        EXPECT_EQ(r.pmtDate, EncodeDate(2024, 3, 15));
    }
}

TEST_P(DivIntRateDb, TheAccountsIncomeWinsOverTheSecurityByMethod) {
    struct Case {
        int method;
        double lastPayment;  // after three of 25
        double perYear;
    };
    // f x p against the trailing sum S: 4 x 0.30 = 1.20 against 1.05, and 4 x 0.20 = 0.80 against 0.95.
    const std::vector<Case> cases = {
        {1, 30, 1.20}, {4, 30, 1.05}, {5, 30, 1.05},
        {1, 20, 0.80}, {4, 20, 0.95}, {5, 20, 0.80},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const std::string symbol = "H" + std::to_string(i);
        Security(symbol, c.method, true);
        for (int q = 3; q >= 1; --q) Pay("A1", symbol, kAsOf - 10 - 91 * q, 25);
        Pay("A1", symbol, kAsOf - 10, c.lastPayment);
        const Rate r = Ask("A1", symbol, di_PfHistrAndSecurityRecs);
        EXPECT_EQ(r.freq, 4) << i;
        EXPECT_NEAR(r.perYear, c.perYear, 1e-9) << i;
        EXPECT_NEAR(r.latest, c.lastPayment / 100, 1e-9) << i;
        EXPECT_EQ(r.latestDate, kAsOf - 10) << i;
    }

    // A single payment in the window pays as often as the security's statistics say (method 1, which
    // does not take the lower trailing sum).
    Security("ONCE", 1, true);
    Pay("A1", "ONCE", kAsOf - 10, 30);
    const Rate once = Ask("A1", "ONCE", di_PfHistrAndSecurityRecs);
    EXPECT_EQ(once.freq, 4);
    EXPECT_NEAR(once.perYear, 1.20, 1e-9);
}

TEST_P(DivIntRateDb, AnAccountWithoutIncomeGetsNoRateOfTheSecuritysWhereItsHistoryCounts) {
    Security("DIV", 5, true);
    Pay("ROC", "DIV", kAsOf - 30, 50, "ROC");
    Pay("CGD", "DIV", kAsOf - 30, 50, "CGD");
    for (const char* acct : {"ROC", "CGD"}) {
        const Rate r = Ask(acct, "DIV", di_PfHistrAndSecurityRecs);
        EXPECT_EQ(r.perYear, 0) << acct;
        EXPECT_EQ(r.latest, 0) << acct;
        EXPECT_EQ(r.freq, 0) << acct;
        EXPECT_NEAR(Ask(acct, "DIV", di_SecurityRecsOnly).perYear, 1.05, 1e-9) << acct;
    }
    // No distributions at all: the security's rate stands in, unless only the history may count.
    EXPECT_NEAR(Ask("NONE", "DIV", di_PfHistrAndSecurityRecs).perYear, 1.05, 1e-9);
    EXPECT_TRUE(test::AllZero(Ask("NONE", "DIV", di_PortfHistoryOnly)));
}

TEST_P(DivIntRateDb, ASecurityWithAWeeklyScheduleGetsItsRateAndReturns) {
    Security("WEEK", 2, false, {{"SLF_PaymentRate", 0.52}, {"SLF_PaymentDates", "01/05x52"}});
    const Rate r = Ask("", "WEEK", di_SecurityRecsOnly);
    EXPECT_EQ(r.freq, 52);
    EXPECT_NEAR(r.perYear, 0.52, 1e-9);
    EXPECT_NEAR(r.latest, 0.01, 1e-9);
    EXPECT_LE(r.pmtDate, kAsOf);
    EXPECT_GT(r.pmtDate, kAsOf - 7);

    // Weekly dividend history: the statistics pay more than twelve times a year.
    Insert(kSLF, {{"SLF_Symbol", "WEEKLY"}, {"SLF_DistribGeneration", 5}});
    for (int w = 0; w < 30; ++w)
        Insert(kSDH, {{"SDH_Sequence", Variant(++seq_)},
                      {"SDH_Symbol", "WEEKLY"},
                      {"SDH_Date", Variant::FromDate(kAsOf - 3 - 7 * w)},
                      {"SDH_ExDate", Variant::FromDate(kAsOf - 5 - 7 * w)},
                      {"SDH_DividendCode", "DV+"},
                      {"SDH_AmountPerShare", 0.01}});
    const Rate weekly = Ask("", "WEEKLY", di_SecurityRecsOnly);
    EXPECT_GE(weekly.freq, 52);
    EXPECT_GT(weekly.perYear, 0);
    EXPECT_GT(weekly.pmtDate, 0);
    EXPECT_LE(weekly.pmtDate, kAsOf);
}

}  // namespace

QV_BOTH_BACKENDS(DivIntRateDb);

}  // namespace qv::divintrate_test
