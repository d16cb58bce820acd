// The account-history arithmetic of the dividend and interest rate on both engines, for a symbol
// without a security row (so only the account's income counts): payments per year from the gap
// between the last payments, same-day payments added, an unusually large latest payment replaced,
// price factors, the trailing window and the payment-date grid.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "finops/TFsvOps.h"
#include "finops/testsupport/DivIntRateProbe.h"
#include "finops/testsupport/FinOpsTestDb.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Variant.h"
#include "service/JobDispatcher.h"

namespace qv::divrates_test {
namespace {

constexpr int kPTR = 12;
const TDateTime kToday = test::kFinOpsToday;  // 2024-05-20

struct Payment {
    int daysBefore;  // before the as-of date
    double localAmt;
    double shares = 100;
    double priceFactor = 1;
    const char* tac = "DV+";
};

using Rate = test::DivIntRateAnswer;

class DivRatesDb : public test::FinOpsDb {
protected:
    test::TaggedRecClassesScope classes_;
    long long seq_ = 0;

    void Pay(const char* acct, TDateTime date, const Payment& p) {
        Insert(kPTR, {{"PTR_Sequence", Variant(++seq_)},
                      {"PTR_ClientAccountNumber", acct},
                      {"PTR_Symbol", "NOSEC"},
                      {"PTR_Date", Variant::FromDate(date)},
                      {"PTR_TAC", p.tac},
                      {"PTR_LocalAmt", p.localAmt},
                      {"PTR_Amount", p.localAmt},
                      {"PTR_ShareBalance", p.shares},
                      {"PTR_PriceFactor", p.priceFactor}});
    }
    Rate Ask(const char* acct, TDateTime asOf, TDivIntLookUp lookup = TDivIntLookUp::di_PfHistrAndSecurityRecs) {
        return test::AskDivIntRate(Ops(), acct, "NOSEC", asOf, lookup);
    }
};

TEST_P(DivRatesDb, PaymentsPerYearAndTheLatestPaymentFromTheAccountsIncome) {
    const TDateTime asOf = EncodeDate(2024, 5, 1);
    struct Case {
        const char* what;
        std::vector<Payment> payments;  // in the order entered
        std::uint16_t freq;
        double latest;
        int latestDaysBefore;
    };
    const std::vector<Case> cases = {
        {"quarterly, 91 days apart", {{192, 25}, {101, 25}, {10, 25}}, 4, 0.25, 10},
        {"monthly, 30 days apart", {{70, 10}, {40, 10}, {10, 10}}, 12, 0.10, 10},
        {"a single payment", {{10, 40}}, 1, 0.40, 10},
        {"over 188 days apart", {{250, 30}, {10, 30}}, 1, 0.30, 10},
        {"two payments on one day are one", {{101, 25}, {10, 20}, {10, 5}}, 4, 0.25, 10},
        {"a large latest payment is replaced by the one before", {{101, 25}, {10, 60}}, 4, 0.25, 10},
        {"a latest payment up to twice the one before stays", {{101, 25}, {10, 45}}, 4, 0.45, 10},
        {"divided by the latest price factor", {{101, 25, 100, 1}, {10, 25, 100, 0.5}}, 4, 0.50, 10},
        {"no shares: nothing per share", {{101, 25}, {10, 25, 0}}, 4, 0, 10},
        {"interest counts as income", {{101, 25, 100, 1, "IN+"}, {10, 25, 100, 1, "IN+"}}, 4, 0.25, 10},
        {"rows of the window only", {{370, 99}, {101, 25}, {10, 25}}, 4, 0.25, 10},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const std::string acct = "H" + std::to_string(i);
        for (const Payment& p : c.payments) Pay(acct.c_str(), asOf - p.daysBefore, p);
        const Rate r = Ask(acct.c_str(), asOf);
        EXPECT_EQ(r.freq, c.freq) << c.what;
        EXPECT_NEAR(r.latest, c.latest, 1e-9) << c.what;
        EXPECT_NEAR(r.perYear, c.freq * c.latest, 1e-9) << c.what;
        EXPECT_EQ(r.latestDate, asOf - c.latestDaysBefore) << c.what;
    }
}

TEST_P(DivRatesDb, NothingKnownGivesZeros) {
    const TDateTime asOf = EncodeDate(2024, 5, 1);
    Pay("ROC", asOf - 10, {10, 25, 100, 1, "ROC"});
    for (const char* acct : {"ROC", "NONE", "", "*"}) {
        for (auto lookup : {TDivIntLookUp::di_PfHistrAndSecurityRecs, TDivIntLookUp::di_PortfHistoryOnly})
            EXPECT_TRUE(test::AllZero(Ask(acct, asOf, lookup))) << acct;
    }
}

TEST_P(DivRatesDb, TheApplicablePaymentDateIsOnTheGridOfTheLatestPaymentBeforeTheAsOfDate) {
    Pay("Q", EncodeDate(2022, 10, 15), {0, 25});
    Pay("Q", EncodeDate(2023, 1, 15), {0, 25});
    const Rate r = Ask("Q", EncodeDate(2023, 8, 20));
    EXPECT_EQ(r.freq, 4);
    EXPECT_EQ(r.latestDate, EncodeDate(2023, 1, 15));
    EXPECT_EQ(r.pmtDate, EncodeDate(2023, 7, 15));
    EXPECT_EQ(r.exDate, EncodeDate(2023, 1, 15));

    // Month ends stay month ends.
    Pay("M", EncodeDate(2023, 10, 31), {0, 25});
    Pay("M", EncodeDate(2023, 11, 30), {0, 25});
    EXPECT_EQ(Ask("M", EncodeDate(2024, 3, 10)).pmtDate, EncodeDate(2024, 2, 29));

    // Weekly payments have no month grid: the latest payment's date stands.
    for (int w = 3; w >= 0; --w) Pay("W", EncodeDate(2024, 4, 30) - 7 * w, {0, 1});
    const Rate weekly = Ask("W", EncodeDate(2024, 5, 3));
    EXPECT_EQ(weekly.freq, 52);
    EXPECT_EQ(weekly.pmtDate, EncodeDate(2024, 4, 30));
}

TEST_P(DivRatesDb, AFutureAsOfDateLooksBackAYearFromToday) {
    // From a year before today; the as-of date's own year would hold neither payment.
    Pay("F", kToday - 366, {0, 90});
    Pay("F", kToday - 300, {0, 25});
    const Rate r = Ask("F", kToday + 200);
    EXPECT_EQ(r.freq, 1);
    EXPECT_EQ(r.latestDate, kToday - 300);
    EXPECT_NEAR(r.perYear, 0.25, 1e-9);
}

TEST_P(DivRatesDb, ASecurityRowNeedsTheSecurityRecordClass) {
    // The statistics come from the security record class: without it the rate is not made up.
    Insert(19, {{"SLF_Symbol", "NOSEC"}});
    Pay("A1", EncodeDate(2024, 4, 1), {0, 25});
    EXPECT_THROW(Ask("A1", EncodeDate(2024, 5, 1)), NotAvailableError);
}

}  // namespace

QV_BOTH_BACKENDS(DivRatesDb);

}  // namespace qv::divrates_test
