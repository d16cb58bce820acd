// Exchange-rate series and rates on a date, the forecast income of a holding over price history,
// security rows, income transactions and purchases on both database engines, and the fee macros of
// user texts over a fee list standing in for the fee calculation.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "finops/CalcsIntf.h"
#include "finops/TFsvOps.h"
#include "platform/db/Connection.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/testsupport/Dates.h"
#include "reports/framework/rpt_BaseRep.h"
#include "reports/framework/testsupport/ReportLogicTestSupport.h"
#include "schema/fs_Types.h"
#include "schema/fsv_ADOrec.h"

namespace qv::rbfx_test {
namespace {

// Each test seeds accounts and daily closes, builds a report over January 2024, lets BuildFXList
// prepare the series and then asks GetFXforDate for rates. Two sources of rates are covered: the
// series kept in FXList, and stored closes read when a pair has no series.
class ExchangeRates : public test::ReportLogicDb {
protected:
    void Account(const char* acct, const char* base) {
        // An empty base is a valid argument here; it is how a test makes an account without a
        // currency.
        Insert(3, {{"ADT_ClientAccountNumber", acct}, {"ADT_TaxIdentifier", "C1"}, {"ADT_BaseCurrency", base}});
    }
    void Close(const char* symbol, TDateTime day, double close) {
        // The symbol is either a whole pair such as "USD>EUR" or a single currency such as "GBP".
        // Closes of single currencies are combined by division, the second currency's close over
        // the first's, so GBP>EUR on 10 January is 1.10 / 1.30.
        Insert(23, {{"SPH_Symbol", symbol}, {"SPH_Date", Variant::FromDate(day)}, {"SPH_Close", close}});
    }
    // A logic over January 2024 with the group's accounts read.
    std::unique_ptr<test::RecordingReport> January(const char* accts) {
        auto rpt = MakeLogic();
        rpt->RptStartDate = D(2024, 1, 1);
        rpt->RptEndDate = D(2024, 1, 31);
        // BuildFXList takes the base currencies from these account rows, so they have to be read
        // before it is called.
        rpt->ADTrecs = rpt->FsvOps->GetADTrecs(accts, "*");
        return rpt;
    }
    // Gives null for a pair without a series. The pointer stays owned by the list entry, so it
    // must not be kept across another BuildFXList, which starts a fresh list.
    static TADOrec* Series(TBaseReport& rpt, const std::string& pair) {
        const int i = rpt.FXList->IndexOf(pair);
        if (i < 0) return nullptr;
        return rpt.FXList->ObjectAs<TBaseReport::TFXSeries>(i)->Rows.get();
    }
};

TEST_P(ExchangeRates, SeriesPerPairFromItsOwnHistoryOrSynthesisedInMemory) {
    Account("A1", "EUR");
    Account("A2", "USD");
    Account("A3", "GBP");
    // Lower case on purpose: together with A2 it must lead to one USD>EUR series, not two.
    Account("A4", "usd");
    Close("USD>EUR", D(2024, 1, 5), 0.90);  // a Friday
    Close("USD>EUR", D(2024, 1, 8), 0.92);
    Close("GBP", D(2024, 1, 2), 1.25);
    Close("GBP", D(2024, 1, 10), 1.30);
    Close("EUR", D(2024, 1, 3), 1.10);
    // The first currency of this option becomes the report currency, so EUR is the right-hand side
    // of both pairs below.
    Option("ces_RptCurrencies", Variant(std::string("EUR,GBP")));
    auto rpt = January("A1,A2,A3,A4");
    // Building the list must leave the account rows where the caller had them, because a report
    // may be in the middle of them.
    const Bookmark before = rpt->ADTrecs->GetBookmark();
    rpt->BuildFXList(D(2024, 1, 1), D(2024, 1, 31));

    EXPECT_EQ(rpt->RptCurrency, "EUR");
    const std::vector<std::string> lines = {"BuildFXList 01/01/2024-01/31/2024", "RptCurrency=EUR",
                                            "BuildFXList done"};
    // The search asks for the three lines next to each other and in this order; other progress
    // lines may come before or after.
    EXPECT_NE(std::search(dm.Progress.begin(), dm.Progress.end(), lines.begin(), lines.end()), dm.Progress.end());
    EXPECT_TRUE(rpt->ADTrecs->GetBookmark() == before);
    // Four accounts give two pairs: A1 is already in the report currency and needs none, and A2
    // and A4 share one.
    EXPECT_EQ(rpt->FXList->CommaText(), "GBP>EUR,USD>EUR");

    // The pair's own rows as they are; a synthesised series has every day to the report's end.
    ASSERT_NE(Series(*rpt, "USD>EUR"), nullptr);
    EXPECT_EQ(Series(*rpt, "USD>EUR")->RecordCount(), 2);
    ASSERT_NE(Series(*rpt, "GBP>EUR"), nullptr);
    // One row for each day from 1 to 31 January, although GBP has two closes and EUR one.
    EXPECT_EQ(Series(*rpt, "GBP>EUR")->RecordCount(), 31);

    const struct {
        const char* pair;
        TDateTime day;
        double rate;
    } cases[] = {
        {"EUR>EUR", D(2024, 1, 10), 1.0},
        {"USD>EUR", D(2024, 1, 2), 1.0},    // before the pair's first row, and EUR's
        {"USD>EUR", D(2024, 1, 7), 0.90},   // Sunday: Friday's close
        {"USD>EUR", D(2024, 1, 8), 0.92},
        {"USD>EUR", D(2024, 3, 1) + 0.5, 0.92},
        {"GBP>EUR", D(2024, 1, 1), 1.10 / 1.25},  // before either close: the first ones
        {"GBP>EUR", D(2024, 1, 9), 1.10 / 1.25},
        {"GBP>EUR", D(2024, 1, 10), 1.10 / 1.30},
        {"GBP>EUR", D(2024, 1, 31), 1.10 / 1.30},
    };
    // The GBP rate changes on 10 January, when the close moves from 1.25 to 1.30: 1.10 / 1.25 =
    // 0.88 on the 9th, about 0.846 from the 10th. The two kinds of series differ before their
    // first close: the pair's own rows give 1.0, a synthesised one carries its first closes back.
    // The March case asks past the last row, with a time of day, and still gets the last close.
    for (const auto& c : cases) EXPECT_NEAR(rpt->GetFXforDate(c.pair, c.day), c.rate, 1e-12) << c.pair;

    // Nothing was stored for the pairs: no security rows, no price rows.
    for (const char* pair : {"USD>EUR", "GBP>EUR"}) EXPECT_EQ(Slf(pair, "SLF_Symbol"), "(no row)") << pair;
    // The five closes inserted above, two for USD>EUR, two for GBP and one for EUR; a synthesised
    // series written to the table would add to them.
    EXPECT_EQ(Stored(23, "SPH_Close", "SPH_Date").size(), 5u);

    // A second build starts afresh.
    dm.SplOptions.clear();
    // With USD as the report currency, the two USD accounts need no series and the EUR and GBP
    // accounts do. No pair of the first build may be left over.
    Option("ces_RptCurrencies", Variant(std::string("USD")));
    rpt->BuildFXList(D(2024, 1, 1), D(2024, 1, 31));
    EXPECT_EQ(rpt->FXList->CommaText(), "EUR>USD,GBP>USD");
}

// Two gaps are told apart: no report currency, which leaves an empty list, and an account without
// a base currency, which loses its own pair while the other accounts keep theirs.
TEST_P(ExchangeRates, MissingCurrenciesAreLoggedAndLeaveNoSeries) {
    Account("A1", "EUR");
    Account("A2", "");
    auto rpt = January("A1,A2");
    rpt->BuildFXList(D(2024, 1, 1), D(2024, 1, 31));
    EXPECT_TRUE(rpt->RptCurrency.empty());
    EXPECT_TRUE(DmLogged("Missing Report Currency!"));
    // The list must exist even when it is empty, so that later look-ups have something to search.
    ASSERT_NE(rpt->FXList, nullptr);
    EXPECT_EQ(rpt->FXList->Count(), 0);

    // Without the accounts read the missing currency is still told.
    dm.Progress.clear();
    // The check of the report currency must not depend on account rows, so a null ADTrecs has to
    // be survived as well.
    rpt->ADTrecs.reset();
    rpt->BuildFXList(D(2024, 1, 1), D(2024, 1, 31));
    EXPECT_TRUE(DmLogged("Missing Report Currency!"));

    rpt->ADTrecs = rpt->FsvOps->GetADTrecs("A1,A2", "*");
    // An account with a blank currency can fall back on the user's base currency, so that has to
    // be blank too before A2 is reported.
    rpt->FsvOps->UserPrefs().BaseCurrency.clear();  // no default either
    Option("ces_RptCurrencies", Variant(std::string("USD")));
    rpt->BuildFXList(D(2024, 1, 1), D(2024, 1, 31));
    EXPECT_TRUE(DmLogged("Account=A2 Missing Base Currency!"));
    EXPECT_FALSE(DmLogged("Account=A1 Missing Base Currency!"));
    // A2 adds no pair, and its gap does not stop the one for A1.
    EXPECT_EQ(rpt->FXList->CommaText(), "EUR>USD");
}

// No report currency is chosen here, so the list stays empty and each rate comes from stored
// closes: those of the pair itself, else those of its two currencies, else 1.0.
TEST_P(ExchangeRates, WithoutASeriesTheStoredClosesOfThePairOrItsCurrenciesElseOne) {
    Close("GBP", D(2024, 1, 2), 1.25);
    Close("JPY", D(2024, 1, 2), 0.0067);
    Close("CHF>EUR", D(2024, 1, 4), 1.05);
    Close("ZERO", D(2024, 1, 2), 0.0);
    // Must not be used for 5 January. Unlike a synthesised series, this fallback does not carry a
    // later close back.
    Close("ZERO>GBP", D(2024, 1, 20), 3.0);  // after the asked day
    auto rpt = January("A1");
    // The closes for this pair are already stored, yet the answer is 1.0 until BuildFXList has
    // made a list.
    EXPECT_EQ(rpt->GetFXforDate("GBP>JPY", D(2024, 1, 5)), 1.0) << "no list yet";
    rpt->BuildFXList(D(2024, 1, 1), D(2024, 1, 31));
    const struct {
        const char* pair;
        TDateTime day;
        double rate;
    } cases[] = {
        {"GBP>JPY", D(2024, 1, 5), 0.00536},
        {"GBP>JPY", D(2024, 1, 2), 0.00536},
        {"GBP>JPY", D(2024, 1, 1), 1.0},  // before any close
        {"CHF>EUR", D(2024, 1, 4), 1.05},
        {"CHF>EUR", D(2024, 1, 3), 1.0},
        {"ZERO>GBP", D(2024, 1, 5), 1.0},  // a zero base close is never divided by
        {"XYZ", D(2024, 1, 5), 1.0},       // no ">" and no history
        {"AAA>BBB", D(2024, 1, 5), 1.0},
        {">JPY", D(2024, 1, 5), 1.0},
        {"", D(2024, 1, 5), 1.0},
    };
    // GBP>JPY is 0.0067 / 1.25 = 0.00536, on the day of the closes and after it. One day before
    // the first close the rate is 1.0, as it is for CHF>EUR on 3 January.
    for (const auto& c : cases) EXPECT_NEAR(rpt->GetFXforDate(c.pair, c.day), c.rate, 1e-12) << c.pair;

    // Asked per row: a currency into itself reads nothing, and a fallback reads each day once.
    const Connection* conn = rpt->FsvOps->DBConnection();
    ASSERT_NE(conn, nullptr);
    // The count is taken after the cases above, which have already asked for GBP>JPY on 5 January,
    // so the loop below is expected to run no statement at all.
    const std::uint64_t before = conn->StatementsRun();
    for (int row = 0; row < 3; ++row) {
        // The two sides differ in case and still count as the same currency.
        EXPECT_EQ(rpt->GetFXforDate("EUR>eur", D(2024, 1, 5)), 1.0);
        EXPECT_NEAR(rpt->GetFXforDate("GBP>JPY", D(2024, 1, 5)), 0.00536, 1e-12);
    }
    EXPECT_EQ(conn->StatementsRun(), before);
    // A new list reads afresh.
    Close("GBP", D(2024, 1, 4), 1.34);
    rpt->BuildFXList(D(2024, 1, 1), D(2024, 1, 31));
    // The new close gives 0.0067 / 1.34 = 0.005. A rate remembered from before the rebuild would
    // still be 0.00536.
    EXPECT_NEAR(rpt->GetFXforDate("GBP>JPY", D(2024, 1, 5)), 0.005, 1e-12);
}

// ---- forecast income: a run ending 31 Mar 2024; quarterly income on the 15th, 0.50 a share

class ForecastIncome : public test::ReportLogicDb {
protected:
    void SetUp() override {
        ReportLogicDb::SetUp();
        // A return from the base SetUp does not end this one, so a skipped or failed set-up has to
        // be checked before the database is used.
        if (IsSkipped() || HasFatalFailure()) return;
        rpt = MakeLogic();
        // Forecast periods are counted from this date: with six months each, period 0 ends on it,
        // period 1 on 30 September 2024 and period 2 on 31 March 2025.
        rpt->RptEndDate = D(2024, 3, 31);
    }
    void Quarterly(const char* symbol) {
        // 50.00 paid on 100 shares is the rate of 0.50 a share. The quarterly rhythm carries on to
        // 15 April, 15 July, 15 October and 15 January, so a six-month period holds two payments:
        // 2 x 0.50 x 100 = 100.00.
        for (TDateTime day : {D(2023, 7, 15), D(2023, 10, 15), D(2024, 1, 15)})
            Insert(12, {{"PTR_Sequence", Variant(static_cast<long long>(++seq))},
                        {"PTR_ClientAccountNumber", "A1"},
                        {"PTR_Symbol", symbol},
                        {"PTR_Date", Variant::FromDate(day)},
                        {"PTR_TAC", "DV+"},
                        {"PTR_LocalAmt", 50.0},
                        {"PTR_Amount", 50.0},
                        {"PTR_ShareBalance", 100.0},
                        {"PTR_PriceFactor", 1.0}});
    }
    void Bond(const char* symbol, TDateTime maturity, int incomeType, int valueMethod) {
        // The price factor of 0.01 scales income and proceeds alike: two payments on 100 shares
        // give 2 x 0.50 x 100 x 0.01 = 1.00, and maturity at 100.0 gives 100 x 100 x 0.01 =
        // 100.00.
        Insert(19, {{"SLF_Symbol", symbol},
                    {"SLF_PriceFactor", 0.01},
                    {"SLF_MaturityDate", Variant::FromDate(maturity)},
                    {"SLF_MaturityPrice", 100.0},
                    {"SLF_IncomeType", incomeType},
                    {"SLF_ValueMethod", valueMethod}});
    }
    std::unique_ptr<test::RecordingReport> rpt;
    // Numbers the transactions of a test. It is raised before each use, so the first row gets 1
    // and no two rows share a sequence.
    long long seq = 0;
};

TEST_P(ForecastIncome, PaymentsOfThePeriodTimesRateSharesAndPriceFactorPlusMaturities) {
    Quarterly("XYZ");
    Quarterly("BND1");
    Bond("BND1", D(2024, 8, 31), 1, 0);
    Quarterly("BND2");
    // Maturity on 31 May falls between the payments of 15 April and 15 July, so one payment is
    // left: 0.50 x 100 x 0.01 = 0.50.
    Bond("BND2", D(2024, 5, 31), 1, 0);
    Quarterly("ZCB");
    Bond("ZCB", D(2024, 6, 30), 2, 5);
    // The purchase gives the cost of the discount bond: 80.0 for 200 is 0.40 each, so 40.00 for
    // the 100 held. The amount of -81.0 differs on purpose; a cost taken from it would be 40.50.
    Insert(12, {{"PTR_Sequence", Variant(++seq)}, {"PTR_ClientAccountNumber", "A1"}, {"PTR_Symbol", "ZCB"},
                {"PTR_Date", Variant::FromDate(D(2023, 2, 1))}, {"PTR_TAC", "BUY"}, {"PTR_Quantity", 200.0},
                {"PTR_AuxBase", 80.0}, {"PTR_Amount", -81.0}});
    Quarterly("PF0");
    // A stored price factor of zero must count as one, or the forecast income would vanish.
    Insert(19, {{"SLF_Symbol", "PF0"}, {"SLF_PriceFactor", 0.0}});
    // Monthly, 0.10 a share, the last payment on its maturity, 30 Mar: back through 29 Feb the grid
    // stays on the 30th (30 Oct .. 30 Mar, six payments).
    for (TDateTime day : {D(2024, 2, 29), D(2024, 3, 30)})
        Insert(12, {{"PTR_Sequence", Variant(++seq)}, {"PTR_ClientAccountNumber", "A1"}, {"PTR_Symbol", "MON"},
                    {"PTR_Date", Variant::FromDate(day)}, {"PTR_TAC", "DV+"}, {"PTR_LocalAmt", 10.0},
                    {"PTR_Amount", 10.0}, {"PTR_ShareBalance", 100.0}, {"PTR_PriceFactor", 1.0}});
    // The price factor is 1.0 here, so six payments of 0.10 on 100 shares make 60.00.
    Insert(19, {{"SLF_Symbol", "MON"}, {"SLF_PriceFactor", 1.0}, {"SLF_MaturityDate", Variant::FromDate(D(2024, 3, 30))},
                {"SLF_MaturityPrice", 100.0}, {"SLF_IncomeType", 1}, {"SLF_ValueMethod", 0}});
    const struct {
        const char* what;
        const char* symbol;
        int prdNum;
        bool maturities;
        bool payDates;
        double income;
        TDateTime prdEnd;
    } cases[] = {
        {"15 Apr and 15 Jul", "XYZ", 1, false, true, 100.00, D(2024, 9, 30)},
        {"over the ex-dates alike", "XYZ", 1, false, false, 100.00, D(2024, 9, 30)},
        {"the next six months", "XYZ", 2, false, true, 100.00, D(2025, 3, 31)},
        {"a bond maturing in the period adds its proceeds", "BND1", 1, true, true, 1.00 + 100.00, D(2024, 9, 30)},
        {"no payment after maturity", "BND2", 1, true, true, 0.50 + 100.00, D(2024, 9, 30)},
        {"maturity left out", "BND1", 1, false, true, 1.00, D(2024, 9, 30)},
        {"a discount bond earns its gain over cost", "ZCB", 1, false, true, 100.00 - 40.00, D(2024, 9, 30)},
        {"a holding without rates", "NONE", 1, true, true, 0.00, D(2024, 9, 30)},
        {"no price factor counts one for one", "PF0", 1, false, true, 100.00, D(2024, 9, 30)},
        {"the period through the latest payment counts the earlier one too", "XYZ", 0, false, true, 100.00,
         D(2024, 3, 31)},
        {"a monthly grid on the 30th keeps its day through February", "MON", 0, false, false, 60.00,
         D(2024, 3, 31)},
    };
    for (const auto& c : cases) {
        // No security row is inserted here for XYZ or NONE, so these cases also cover a holding
        // without one.
        auto slf = rpt->FsvOps->GetSLFrec(c.symbol, "*");
        TDateTime prdEnd = 0;
        // The period's end comes back through prdEnd, which starts at 0 for each case so that a
        // value left from the case before cannot satisfy the check.
        const Currency income =
            rpt->GetFCPaymentForPeriod("A1", c.symbol, c.prdNum, 6, TDivIntLookUp::di_PortfHistoryOnly, 100.0,
                                       slf.get(), c.maturities, prdEnd, c.payDates);
        EXPECT_EQ(income, Currency::FromDouble(c.income)) << c.what;
        EXPECT_EQ(DateOf(prdEnd), c.prdEnd) << c.what;
    }
}

// ---- fee macros over a fee list standing in for the fee calculation

class FakeFeeList final : public TMgmtFeeList {
public:
    // Stands in for the fee calculation: it returns fixed fee rows and notes the arguments it was
    // called with, so a test can check both the figures and the calls.
    explicit FakeFeeList(TMgmtFeeListArgs a) : TMgmtFeeList(std::move(a)) {}
    void Clear() override { items.clear(); }
    void AddToListForAccounts(std::string_view AcctNums, TGenerateRecords Gen, bool) override {
        added = std::string(AcctNums);
        generated = Gen;
        // The rows are made to test which accounts are counted. A1, A2 and the lower-case a2
        // belong to the report; A9 does not, and its large figures would show at once in a sum.
        // The billing days differ as well, to show whose period gets printed.
        Fee("A1", 1000, 1, 10, 11, 90, "01/01/2024~03/30/2024");
        Fee("A2", 500, 0.5, 5.5, 6, 91, "01/01/2024~03/31/2024");
        Fee("A9", 9000, 9, 90, 99, 120, "elsewhere");
        Fee("a2", 500, 0, 0.25, 0.25, 91, "later");
    }
    int Count() const override { return static_cast<int>(items.size()); }
    // The checked access throws on a bad index instead of reading past the rows.
    const TFeeObj& Item(int i) const override { return items.at(static_cast<std::size_t>(i)); }
    std::string GetRelevFeeAccts(std::string_view AcctNum, TDateTime, TDateTime, int&) override {
        relevFor = std::string(AcctNum);
        // A9 is named here although the report does not hold it, so the caller has to leave its
        // row out itself.
        return "A1,A2,A9";
    }
    // Static because the list is made inside ExpandFeeMacros and the test never holds it. SetUp
    // resets this counter alone; the noted arguments below keep their values from one test to the
    // next.
    static inline int made = 0;
    static inline std::string relevFor, added, specs;
    static inline TDateTime from = 0, to = 0;
    // Starts on a value other than the expected No_Records, so the check proves that the call
    // really set it.
    static inline TGenerateRecords generated = TGenerateRecords::MFE_Records;

private:
    void Fee(const char* acct, double basis, double svc, double fee, double total, int days, const char* period) {
        TFeeObj f;
        f.AcctNum = acct;
        f.FeeBasis = Currency::FromDouble(basis);
        f.ServiceCharges = Currency::FromDouble(svc);
        f.MgmtFee = Currency::FromDouble(fee);
        f.TotalFees = Currency::FromDouble(total);
        f.BillingDays = days;
        f.BillingPeriod = period;
        items.push_back(f);
    }
    std::vector<TFeeObj> items;
};

class FeeMacros : public test::ReportLogicDb {
protected:
    void SetUp() override {
        ReportLogicDb::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // The factory is shared by the whole program, so the one in force is kept here, both to be
        // put back and as the base for the variants some tests install.
        saved_ = GetCalcsFactory();
        TCalcsFactory f = saved_;
        f.MakeMgmtFeeList = [](TMgmtFeeListArgs a) -> std::unique_ptr<TMgmtFeeList> {
            ++FakeFeeList::made;
            // The arguments are copied before they are moved into the list below; after the move
            // they could no longer be relied on.
            FakeFeeList::specs = a.MiscCustomSpecs;
            FakeFeeList::from = a.FromDate;
            FakeFeeList::to = a.ToDate;
            return std::make_unique<FakeFeeList>(std::move(a));
        };
        SetCalcsFactory(std::move(f));
        FakeFeeList::made = 0;
        rpt = MakeLogic();
        rpt->RptStartDate = D(2024, 1, 1);
        rpt->RptEndDate = D(2024, 3, 31);
        // Quoted and with a blank after the comma, while the fee list is expected to be asked
        // about a plain A1.
        rpt->QuotedAcctList = "'A1', 'A2'";
        rpt->MiscCustomSpecs = "spec";
    }
    void TearDown() override {
        SetCalcsFactory(std::move(saved_));
        ReportLogicDb::TearDown();
    }
    TCalcsFactory saved_;
    std::unique_ptr<test::RecordingReport> rpt;
};

// Sums run over the rows of A1, A2 and a2: fee 10 + 5.5 + 0.25 = 15.75, basis 1000 + 500 + 500 =
// 2000, service charges 1.5, total 11 + 6 + 0.25 = 17.25. Days and period are not summed: they
// come from A2 with 91 days, not from A1 with 90 or A9 with 120.
TEST_P(FeeMacros, FeeFiguresOfTheReportsAccountsReplaceTheirMacros) {
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"rf_MgmtFee for rf_BillingPeriod", "15.75 for 01/01/2024~03/31/2024"},
        {"Fees: rf_MgmtFees.", "Fees: 15.75."},
        {"RF_FEEBASIS+rf_servicecharges=rf_TotalFees over rf_BillingDays days", "2000+1.5=17.25 over 91 days"},
        {"rf_DebitAmount", "rf_DebitAmount"},
    };
    // The cases also cover macros in another case and rf_MgmtFees, which must be replaced whole
    // and leave no stray "s" behind the number.
    for (const auto& c : cases) EXPECT_EQ(rpt->ExpandFeeMacros(c.text), c.expected) << c.text;
    // One calculation for each text, including rf_DebitAmount, which stays as written.
    EXPECT_EQ(FakeFeeList::made, 4);
    EXPECT_EQ(FakeFeeList::relevFor, "A1");
    // The accounts named by GetRelevFeeAccts are handed on unchanged, A9 included; it is left out
    // later, when the rows are summed.
    EXPECT_EQ(FakeFeeList::added, "A1,A2,A9");
    EXPECT_EQ(FakeFeeList::generated, TGenerateRecords::No_Records);
    EXPECT_EQ(FakeFeeList::specs, "spec");
    EXPECT_EQ(FakeFeeList::from, D(2024, 1, 1));
    EXPECT_EQ(FakeFeeList::to, D(2024, 3, 31));
}

TEST_P(FeeMacros, ATextWithoutFeeMacrosRunsNoCalculation) {
    // rf_BillingPeriod alone does not start a calculation, although it is filled in when a fee
    // macro stands in the same text. A macro broken by a blank is plain text.
    for (const char* text : {"", "Billing for rf_BillingPeriod", "rf_Mgmt Fee"})
        EXPECT_EQ(rpt->ExpandFeeMacros(text), text);
    EXPECT_EQ(FakeFeeList::made, 0);
}

TEST_P(FeeMacros, WithoutAFeeCalculationTheTextStaysAndTheFailureIsLogged) {
    TCalcsFactory none = saved_;
    // An empty factory entry is one way to have no fee calculation; the throwing one further down
    // is the other. Both must leave the text as it was.
    none.MakeMgmtFeeList = nullptr;
    SetCalcsFactory(std::move(none));
    EXPECT_EQ(rpt->ExpandFeeMacros("rf_MgmtFee"), "rf_MgmtFee");
    EXPECT_TRUE(DmLogged("The fee macros of a user text were left as written: "));
    EXPECT_TRUE(DmLogged(". Check the fee schedule of account A1."));

    TCalcsFactory failing = saved_;
    failing.MakeMgmtFeeList = [](TMgmtFeeListArgs) -> std::unique_ptr<TMgmtFeeList> {
        throw std::runtime_error("no schedule");
    };
    SetCalcsFactory(std::move(failing));
    EXPECT_EQ(rpt->ExpandFeeMacros("Fees: rf_TotalFees"), "Fees: rf_TotalFees");
    // The text of the exception goes into the log line between the two fixed parts.
    EXPECT_TRUE(DmLogged("left as written: no schedule. Check"));
}

QV_BOTH_BACKENDS(ExchangeRates);
QV_BOTH_BACKENDS(ForecastIncome);
// The fee figures come from the fake list and not from either engine, so a single engine is enough
// here.
INSTANTIATE_TEST_SUITE_P(OneEngine, FeeMacros, ::testing::Values(DbBackend::SQLite), testdb::BackendName);

}  // namespace
}  // namespace qv::rbfx_test
