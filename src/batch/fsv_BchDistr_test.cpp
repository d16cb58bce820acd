// Distribution generation on both engines with the facade, the record classes and the valuation
// engine: the rows each account setting gives, short positions, money-market rates, taxes,
// reinvestments and sweeps, reruns, splits with cash in lieu, descriptions, projected distributions,
// the run-wide list of symbols that need nothing, the parameter check and bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "batch/fsv_BchDistr.h"
#include "batch/testsupport/BatchTestDb.h"
#include "engine/testsupport/ColValues.h"
#include "finops/testsupport/FinOpsTestDb.h"
#include "foundation/QVUtils_dates.h"
#include "platform/db/Query.h"
#include "platform/db/testsupport/DbTestSupport.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Variant.h"

namespace qv::bchdistr_test {
namespace {

using Texts = std::vector<std::string>;
using test::ColValue;
using test::With;
constexpr int kADT = 3, kATB = 4, kPTR = 12, kPVL = 13, kPPO = 14, kPLS = 15, kSLF = 19, kSDH = 24;
constexpr int kFractionTakenBit = 1 << 1, kGeneratedBit = 1 << 21;
const TDateTime kStart = EncodeDate(2024, 1, 1), kEnd = EncodeDate(2024, 4, 30);
const TDateTime kBought = EncodeDate(2024, 1, 10);
const TDateTime kEx = EncodeDate(2024, 3, 1), kPay = EncodeDate(2024, 3, 15);

Variant D(TDateTime d) { return Variant::FromDate(d); }

struct Distrib {
    const char* symbol = "ACME";
    const char* code = "DV+";
    double amount = 0;
    double qty = 0;
    double reinvest = 0;
    bool noFrac = false;
    TDateTime pay = kPay;
    TDateTime ex = kEx;
};

// A generated transaction as stored.
struct Row {
    std::string tac, symbol, description;
    double qty = 0, price = 0;
    Currency local, amount, taxWithheld, accrued, auxBase;
    int bits = 0;
    // Code, symbol, quantity, local amount and amount, with the tax withheld when there is some.
    std::string Text() const {
        std::string s = tac + " " + symbol + " q" + FloatToStr(qty) + " l" + local.ToString() + " a" + amount.ToString();
        if (!taxWithheld.IsZero()) s += " tw" + taxWithheld.ToString();
        return s;
    }
};

// Client C-1 with account A-1 in dollars; the fixture's own trades are described "seed".
class DistrDb : public test::BatchEngineDb {
protected:
    void SetUp() override {
        BatchEngineDb::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        Insert(1, {{"CDT_TaxIdentifier", "C-1"}});
        Account("A-1");
    }
    void Account(const char* acct) { Insert(kADT, test::UnaccruedAccountRow(acct)); }
    void Security(const char* symbol, const std::vector<ColValue>& more = {}) {
        Insert(kSLF, test::SecurityRow(symbol, With({{"SLF_Description", "Acme Corp"}}, more)));
    }
    // Shares bought (sold short when negative) on the day.
    void Holding(const char* symbol, double qty, const char* acct = "A-1", TDateTime day = kBought) {
        Insert(kPTR, test::TradeRow(acct, day, qty > 0 ? "BUY" : "SLS", symbol, qty, -qty * 10,
                                    {{"PTR_Description", "seed"}, {"PTR_LocalAmt", Currency::FromDouble(-qty * 10)}}));
    }
    void Distribution(const Distrib& d) {
        std::vector<ColValue> cols{{"SDH_Symbol", d.symbol},           {"SDH_Date", D(d.pay)},
                                   {"SDH_DividendCode", d.code},       {"SDH_AmountPerShare", d.amount},
                                   {"SDH_QuantityPerShare", d.qty},    {"SDH_ReinvestPrice", d.reinvest},
                                   {"SDH_NoFracShares", d.noFrac},     {"SDH_TempRecord", false}};
        if (d.ex > 0) cols.push_back({"SDH_ExDate", D(d.ex)});
        Insert(kSDH, cols);
    }
    void Setting(const char* symbol, int distributions, const char* fund = "", const char* acct = "A-1") {
        Insert(kPLS, {{"PLS_ClientAccountNumber", acct},
                      {"PLS_Symbol", symbol},
                      {"PLS_Distributions", distributions},
                      {"PLS_MMFSymbol", fund}});
    }

    // A case of a table starts without the previous case's rows.
    void Fresh() {
        for (int rectype : {kPTR, kSLF, kSDH, kPLS, kPPO, kPVL}) Clear(rectype);
    }
    // Only the fixture's own trades stay.
    void ClearGenerated() { db.Execute("DELETE FROM Portfolio_Transactions WHERE PTR_Description <> 'seed'"); }

    std::unique_ptr<TDistrGen> Op() {
        auto op = std::make_unique<TDistrGen>(Args());
        op->StartDate = kStart;
        op->EndDate = kEnd;
        return op;
    }
    void Run(TDistrGen& op, const Texts& accounts = {"A-1"}) { RunFor(op, accounts); }

    // Every transaction of the account but the fixture's, in the order written.
    std::vector<Row> Generated(const char* acct = "A-1") {
        std::vector<Row> out;
        ForEachGeneratedTrans(acct, [&out](Query& q) {
            Row r;
            r.tac = q.FieldByName("PTR_TAC").AsString();
            r.symbol = q.FieldByName("PTR_Symbol").AsString();
            r.description = q.FieldByName("PTR_Description").AsString();
            r.qty = q.FieldByName("PTR_Quantity").AsFloat();
            r.price = q.FieldByName("PTR_TradePrc").AsFloat();
            r.local = q.FieldByName("PTR_LocalAmt").AsCurrency();
            r.amount = q.FieldByName("PTR_Amount").AsCurrency();
            r.taxWithheld = q.FieldByName("PTR_TaxWithheld").AsCurrency();
            r.accrued = q.FieldByName("PTR_AccruedInt").AsCurrency();
            r.auxBase = q.FieldByName("PTR_AuxBase").AsCurrency();
            r.bits = q.FieldByName("PTR_ProgCtrlBits").AsInteger();
            out.push_back(r);
        });
        return out;
    }
    Texts GeneratedTexts(const char* acct = "A-1") {
        Texts out;
        for (const Row& r : Generated(acct)) out.push_back(r.Text());
        return out;
    }
    int CountLines(const std::string& line) const {
        return static_cast<int>(std::count(lines.begin(), lines.end(), line));
    }
    // Whether the wanted lines came in this order (others between them).
    bool SaidInOrder(const Texts& wanted) const {
        auto at = lines.begin();
        for (const std::string& w : wanted) {
            at = std::find(at, lines.end(), w);
            if (at == lines.end()) return false;
            ++at;
        }
        return true;
    }
};

// One distribution of ACME (or of the case's symbol) on 100 shares under each account setting.
TEST_P(DistrDb, TheRowsOfEachSettingAndPosition) {
    struct Case {
        const char* name;
        std::vector<ColValue> security;  // ACME's columns; none at all for "NOSEC"
        double shares;
        int setting;  // 0: no per-account row
        const char* fund;
        Distrib distrib;
        Texts rows;
    };
    const Case cases[] = {
        {"as paid", {}, 100, 0, "", {.amount = 0.5}, {"DV+ ACME q0 l50 a50"}},
        {"to cash", {}, 100, 3, "", {.amount = 0.5}, {"DV+ ACME q0 l50 a50"}},
        {"withdrawn", {}, 100, 2, "", {.amount = 0.5}, {"DVW ACME q0 l50 a50"}},
        {"a short position turns DV+ into DV-", {}, -100, 0, "", {.amount = 0.5}, {"DV- ACME q0 l-50 a-50"}},
        {"and IN+ into IN-", {}, -100, 0, "", {.code = "IN+", .amount = 0.5}, {"IN- ACME q0 l-50 a-50"}},
        {"tax withheld", {{"SLF_TaxWithHFactor", 0.15}}, 100, 0, "", {.amount = 1.0}, {"DV+ ACME q0 l85 a85 tw15"}},
        {"reinvested", {}, 100, 4, "", {.amount = 1.0, .reinvest = 25}, {"DRI ACME q4 l100 a100"}},
        {"reinvested with a price factor", {{"SLF_PriceFactor", 2.0}}, 100, 4, "", {.amount = 0.5, .reinvest = 25},
         {"DRI ACME q2 l100 a100"}},
        {"swept", {}, 100, 5, "MMFXX", {.amount = 0.5}, {"DV+ ACME q0 l50 a50", "BUY MMFXX q50 l-50 a-50"}},
        {"swept into itself reinvests", {}, 100, 5, "acme", {.amount = 1.0, .reinvest = 25}, {"DRI ACME q4 l100 a100"}},
        {"a sweep without a fund stays in cash", {}, 100, 5, "", {.amount = 0.5}, {"DV+ ACME q0 l50 a50"}},
        {"swept into itself without a price to reinvest at buys nothing", {}, 100, 5, "ACME", {.amount = 1.0},
         {"DRI ACME q0 l100 a100"}},
        {"a security without its row: price factor 1, no tax", {}, 100, 0, "", {.symbol = "NOSEC", .amount = 0.5},
         {"DV+ NOSEC q0 l50 a50"}},
        {"money market 5.0 is an annual percent over 30 days", {}, 1000, 0, "",
         {.symbol = "CASXX", .amount = 5.0, .pay = EncodeDate(2024, 3, 31)}, {"DV+ CASXX q0 l4.11 a4.11"}},
        {"money market 0.4 is used as it is", {}, 1000, 0, "", {.symbol = "CASXX", .amount = 0.4},
         {"DV+ CASXX q0 l400 a400"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        const char* symbol = c.distrib.symbol;
        if (std::string(symbol) != "NOSEC") Security(symbol, c.security);
        Holding(symbol, c.shares);
        Distribution(c.distrib);
        if (c.setting > 0) Setting(symbol, c.setting, c.fund);
        auto op = Op();
        Run(*op);
        EXPECT_EQ(GeneratedTexts(), c.rows);
        for (const Row& r : Generated()) {
            EXPECT_TRUE(r.bits & kGeneratedBit) << r.Text();
            if (r.tac == "BUY") {
                EXPECT_EQ(r.description, "*Sweep_From_ACME");
                EXPECT_EQ(r.price, 1.0);
            }
            if (r.tac == "DRI" && c.distrib.reinvest > 0) {
                EXPECT_EQ(r.price, 25.0);
            }
        }
    }
}

TEST_P(DistrDb, AZeroPositionBeforeTheExDateGivesNoRowAndNoLine) {
    Security("ACME");
    Holding("ACME", 100, "A-1", kEx);  // bought on the ex-date itself
    Distribution({.amount = 0.5});
    auto op = Op();
    Run(*op);
    EXPECT_TRUE(Generated().empty());
    EXPECT_FALSE(Said("A-1 ACME "));
    EXPECT_FALSE(Said("records inserted."));
    EXPECT_TRUE(Said("1 Distributions for ACME"));
}

// The run's lines for one account with two paying symbols; the inserted count is the account's
// running total.
TEST_P(DistrDb, TheRunsLines) {
    Security("ACME");
    Security("BOLT");
    Holding("ACME", 100);
    Holding("BOLT", 10);
    Distribution({.amount = 0.5});
    Distribution({.symbol = "BOLT", .amount = 2});
    auto op = Op();
    Run(*op);
    EXPECT_TRUE(SaidInOrder({"Processing Acct#A-1 for " + FormatUserDate(kStart) + " - " + DateToStr(kEnd),
                             "Relev. Symbols=(CASH),ACME,BOLT", "Users Symbols=", "Symbols Excluded",
                             "Processing (CASH)", "Processing ACME", "ACME distributions from Distribution history records.",
                             "1 Distributions for ACME", "ACME   SDH Tac=DV+", "CurPLS=Nil/Empty",
                             "A-1 ACME " + FormatUserDate(kPay) + " DV+ 0.5", "UpdateNewPTRrecsToDB", "Accts=A-1",
                             "UpdateNewPTRrecsToDB done", "1 records inserted.", "Processing BOLT",
                             "A-1 BOLT " + FormatUserDate(kPay) + " DV+ 2", "2 records inserted.", "PercentDone 100%"}));
    EXPECT_EQ(GeneratedTexts(), (Texts{"DV+ ACME q0 l50 a50", "DV+ BOLT q0 l20 a20"}));
}

TEST_P(DistrDb, Descriptions) {
    const struct {
        const char* name;
        const char* description;
        std::string expected;
    } cases[] = {
        {"the security's description after shares and rate", "Acme Corp", "*100shrs@0.25 Acme Corp"},
        {"a short text takes the code's description", "", "*100shrs@0.25  (cash Dividend received)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        Security("ACME", {{"SLF_Description", c.description}});
        Holding("ACME", 100);
        Distribution({.amount = 0.25});
        auto op = Op();
        Run(*op);
        const std::vector<Row> rows = Generated();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].description, c.expected);
    }
}

// A second run over the same range replaces the first run's rows and their sweep purchases; sweeps
// of another code paid the same day, and a purchase of the fund of the user's own, stay.
TEST_P(DistrDb, ARerunLeavesOneRowPerDistributionAndOneSweep) {
    Security("ACME");
    Security("MMFXX");
    Holding("ACME", 100);
    Insert(kPTR, test::TradeRow("A-1", kPay, "BUY", "MMFXX", 7, -7, {{"PTR_Description", "own purchase"}}));
    Distribution({.amount = 0.5});
    Distribution({.code = "CGD", .amount = 0.2});
    Setting("ACME", 5, "MMFXX");
    const Texts once{"own purchase", "DV+ ACME q0 l50 a50", "BUY MMFXX q50 l-50 a-50", "CGD ACME q0 l20 a20",
                     "BUY MMFXX q20 l-20 a-20"};
    const auto stored = [&] {
        Texts out;
        for (const Row& r : Generated()) out.push_back(r.description == "own purchase" ? r.description : r.Text());
        std::sort(out.begin(), out.end());
        return out;
    };
    Texts expected = once;
    std::sort(expected.begin(), expected.end());
    for (int run = 1; run <= 3; ++run) {
        SCOPED_TRACE(run);
        Run(*Op());
        EXPECT_EQ(stored(), expected);
    }
    // Without its history row the gain is not paid again, and its sweep stays with it although it
    // comes first among the fund's purchases of the day.
    db.Execute("DELETE FROM SecList_DividendHistory WHERE SDH_DividendCode = 'CGD'");
    Run(*Op());
    EXPECT_EQ(stored(), expected);
}

// A rerun after the account stopped sweeping takes the sweep purchase back, and the fund's later rows
// no longer count it.
TEST_P(DistrDb, ARerunWithoutTheSweepTakesThePurchaseBack) {
    Security("ACME");
    Security("MMFXX");
    Holding("ACME", 100);
    Insert(kPTR, test::TradeRow("A-1", kBought, "BUY", "MMFXX", 7, -7,
                                {{"PTR_Description", "seed"}, {"PTR_ShareBalance", 7.0}}));
    Insert(kPTR, test::TradeRow("A-1", kPay + 10, "SLL", "MMFXX", -1, 1,
                                {{"PTR_Description", "seed"}, {"PTR_Perturbed", true}}));
    Distribution({.amount = 0.5});
    Setting("ACME", 5, "MMFXX");
    Run(*Op());
    const auto laterBalance = [&] {
        return test::StoredColumn(db, kPTR, "PTR_ShareBalance", "PTR_Sequence")[2];
    };
    EXPECT_EQ(laterBalance(), "56");
    db.Execute("UPDATE Portfolio_LocalSecurityList SET PLS_Distributions = 3");
    Run(*Op());
    EXPECT_EQ(GeneratedTexts(), Texts{"DV+ ACME q0 l50 a50"});
    EXPECT_EQ(laterBalance(), "6");
}

// The replaced sweep is deleted in one unit with the distribution's rows: a rerun whose write fails
// leaves the first run's row and its sweep as they were.
TEST_P(DistrDb, AFailedRerunKeepsTheSweepWithItsRow) {
    Security("ACME");
    Holding("ACME", 100);
    Distribution({.amount = 0.5});
    Setting("ACME", 5, "MMFXX");
    Run(*Op());
    const Texts first{"DV+ ACME q0 l50 a50", "BUY MMFXX q50 l-50 a-50"};
    EXPECT_EQ(GeneratedTexts(), first);
    testdb::RefuseWrites(db, GetParam(), "qv_test_no_rows", "Portfolio_Transactions", "INSERT");
    EXPECT_THROW(Run(*Op()), Exception);
    testdb::AllowWrites(db, GetParam(), "qv_test_no_rows", "Portfolio_Transactions");
    EXPECT_EQ(GeneratedTexts(), first);
}

// Without overwriting, a rerun adds its rows beside the first run's.
TEST_P(DistrDb, OtherConflictActionsReplaceNothing) {
    Security("ACME");
    Holding("ACME", 100);
    Distribution({.amount = 0.5});
    Run(*Op());
    auto op = Op();
    op->DataConflictAction = TDataConflictActionType::dcSkip;
    Run(*op);
    EXPECT_EQ(GeneratedTexts(), (Texts{"DV+ ACME q0 l50 a50", "DV+ ACME q0 l50 a50"}));
}

TEST_P(DistrDb, BlotterModeSendsTheRowsToTheBlotter) {
    Security("ACME");
    Holding("ACME", 100);
    Distribution({.amount = 0.5});
    Setting("ACME", 5, "MMFXX");
    auto op = Op();
    op->SendToTransBlotter = true;
    Run(*op);
    EXPECT_TRUE(Generated().empty());
    EXPECT_EQ(Stored(kATB, "ATB_TAC", "ATB_Sequence"), (Texts{"DV+", "BUY"}));
    EXPECT_EQ(Stored(kATB, "ATB_Symbol", "ATB_Sequence"), (Texts{"ACME", "MMFXX"}));
}

// A rerun into the blotter takes the first run's row out of the transactions table; the account's
// later rows no longer count it.
TEST_P(DistrDb, ABlotterRerunRecomputesWithoutTheReplacedRow) {
    Security("ACME");
    Insert(kPTR, test::TradeRow("A-1", kBought, "BUY", "ACME", 100, -1000,
                                {{"PTR_Description", "seed"}, {"PTR_ShareBalance", 100.0}}));
    Insert(kPTR, test::TradeRow("A-1", kPay + 10, "SLL", "ACME", -10, 100,
                                {{"PTR_Description", "seed"}, {"PTR_Perturbed", true}}));
    Distribution({.code = "SP+", .qty = 0.5});
    const auto laterBalance = [&] { return test::StoredColumn(db, kPTR, "PTR_ShareBalance", "PTR_Sequence")[1]; };
    Run(*Op());
    EXPECT_EQ(GeneratedTexts(), Texts{"SP+ ACME q50 l0 a0"});
    EXPECT_EQ(laterBalance(), "140");
    auto op = Op();
    op->SendToTransBlotter = true;
    Run(*op);
    EXPECT_TRUE(Generated().empty());
    EXPECT_EQ(Stored(kATB, "ATB_TAC", "ATB_Sequence"), Texts{"SP+"});
    EXPECT_EQ(laterBalance(), "90");
}

// Distribution rows keep the account's cash rules in a multi-currency installation: no foreign
// bit, the day's rate of the security.
TEST_P(DistrDb, AForeignDistributionIsNoForeignOnlyRow) {
    SetUserPref("User_MultiCurrencyPortfolios", "True");
    Security("EURCO", {{"SLF_Currency", "EUR"}});
    Holding("EURCO", 100);
    Distribution({.symbol = "EURCO", .amount = 0.5});
    Run(*Op());
    ASSERT_EQ(Generated().size(), 1u);
    EXPECT_EQ(Generated()[0].bits & (1 << 16), 0);
}

TEST_P(DistrDb, SplitsAndCashInLieu) {
    struct Case {
        const char* name;
        const char* symbol;
        bool noFrac;
        Texts rows;
        bool fractionTaken;
    };
    const Case cases[] = {
        {"whole shares only: the fraction leaves the split row", "ACME", true,
         {"SP+ ACME q151 l3020 a3020", "CIL ACME q0 l10 a10"}, true},
        {"whole shares only, the fraction stays in the row", "ACME", false,
         {"SP+ ACME q151.5 l3030 a3030", "CIL ACME q-0.5 l10 a10"}, false},
        {"a fund's ticker keeps its fraction", "ACMEX", false, {"SP+ ACMEX q151.5 l0 a0"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        Security(c.symbol, {{"SLF_MinShrDcml", 0}});
        Holding(c.symbol, 101);
        Distribution({.symbol = c.symbol, .code = "SP+", .qty = 1.5, .reinvest = 20, .noFrac = c.noFrac});
        auto op = Op();
        Run(*op);
        EXPECT_EQ(GeneratedTexts(), c.rows);
        const std::vector<Row> rows = Generated();
        if (rows.size() == 2) {
            EXPECT_EQ((rows[1].bits & kFractionTakenBit) != 0, c.fractionTaken);
        }
    }
}

// A loan's payment: interest and principal reach the cash balance together.
TEST_P(DistrDb, ALoanPaymentCarriesInterestAndPrincipal) {
    Security("LOAN1", {{"SLF_Description", "Loan to Acme"},
                       {"SLF_IncomeType", 7},
                       {"SLF_PaymentDates", "01/15x12"},
                       {"SLF_PaymentRate", 12.0},
                       {"SLF_IssueDate", D(EncodeDate(2024, 1, 15))},
                       {"SLF_MaturityDate", D(EncodeDate(2025, 1, 15))},
                       {"SLF_MaturityPrice", 100.0},
                       {"SLF_PriceFactor", 1.0}});
    Holding("LOAN1", 10);
    Account("A-2");
    Holding("LOAN1", 10, "A-2");
    Distribution({.symbol = "LOAN1", .code = "IN+", .amount = 1.0});
    auto op = Op();
    Run(*op, {"A-1", "A-2"});
    // The second account's payment is worked out from the same security row.
    EXPECT_EQ(GeneratedTexts("A-2"), GeneratedTexts());
    const std::vector<Row> rows = Generated();
    ASSERT_EQ(rows.size(), 1u);
    const Row& r = rows[0];
    EXPECT_EQ(r.tac, "RIP");
    // The level payment of 1,000 over twelve months at 1 % a month.
    EXPECT_NEAR((r.accrued + r.auxBase.Abs()).ToDouble(), 88.85, 0.005);
    EXPECT_GT(r.accrued, Currency());
    EXPECT_EQ(r.local, r.accrued + r.auxBase.Abs());
    EXPECT_EQ(r.amount, r.local);
    EXPECT_EQ(r.auxBase, Currency::FromDouble(r.qty));
    EXPECT_LT(r.qty, 0);
    EXPECT_EQ(r.description.rfind("Loan to Acme.. Rem Bal=", 0), 0u) << r.description;
}

// A security that asks for its own dates and rate gets rows from them when its history has none.
TEST_P(DistrDb, DistributionsFromTheSecuritysOwnDatesAndRate) {
    const struct {
        const char* name;
        bool historyRow;
        Texts rows;
    } cases[] = {
        {"projected from the schedule", false, {"DV+ ACME q0 l25 a25"}},
        {"the history row first", true, {"DV+ ACME q0 l40 a40"}},
    };
    Account("A-2");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        Security("ACME", {{"SLF_DistribGeneration", 2},
                          {"SLF_ExDivDates", "02/01x4"},
                          {"SLF_PaymentDates", "02/15x4"},
                          {"SLF_PaymentRate", 1.0}});
        Holding("ACME", 100);
        // A second account holding the symbol gets the same rows from what the first one read.
        Holding("ACME", 100, "A-2");
        if (c.historyRow) Distribution({.amount = 0.4});
        auto op = Op();
        Run(*op, {"A-1", "A-2"});
        EXPECT_TRUE(Said("ACME distributions from security records dates & rates spec."));
        EXPECT_EQ(GeneratedTexts(), c.rows);
        EXPECT_EQ(GeneratedTexts("A-2"), c.rows);
    }
    // Projections are never stored.
    EXPECT_EQ(Stored(kSDH, "SDH_AmountPerShare", "SDH_Sequence"), Texts{"0.4"});
}

// Suppressed symbols, types and symbol lists over two accounts: a symbol found to need nothing is
// looked at once per run.
TEST_P(DistrDb, SymbolSelectionOverTheRun) {
    Account("B-2");
    Security("ACME", {{"SLF_SecType", "STK"}});
    Security("BOND", {{"SLF_SecType", "BND"}});
    Security("FUNDX", {{"SLF_SecType", "MF"}});
    Security("QUIET", {{"SLF_SecType", "STK"}, {"SLF_DistribGeneration", 1}});
    for (const char* acct : {"A-1", "B-2"})
        for (const char* symbol : {"ACME", "BOND", "FUNDX", "QUIET"}) Holding(symbol, 10, acct);
    for (const char* symbol : {"ACME", "BOND", "FUNDX", "QUIET"}) Distribution({.symbol = symbol, .amount = 1});

    const struct {
        const char* name;
        const char* symbols;
        TIncludeExcludeAction action;
        Texts symbolsPaid;
        int suppressedLines;  // once per run, not once per account
    } cases[] = {
        {"everything", "", TIncludeExcludeAction::ieExclude, {"ACME", "BOND", "FUNDX"}, 1},
        {"types included", "types=STK,BND", TIncludeExcludeAction::ieInclude, {"ACME", "BOND"}, 1},
        {"types excluded", "TYPES=mf", TIncludeExcludeAction::ieExclude, {"ACME", "BOND"}, 1},
        {"symbols included", "bond,FUNDX", TIncludeExcludeAction::ieInclude, {"BOND", "FUNDX"}, 0},
        {"symbols excluded", "ACME", TIncludeExcludeAction::ieExclude, {"BOND", "FUNDX"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClearGenerated();
        auto op = Op();
        op->Symbols = c.symbols;
        op->SymbsIncludeExclude = c.action;
        Run(*op, {"A-1", "B-2"});
        for (const char* acct : {"A-1", "B-2"}) {
            Texts paid;
            for (const Row& r : Generated(acct)) paid.push_back(r.symbol);
            EXPECT_EQ(paid, c.symbolsPaid) << acct;
        }
        EXPECT_EQ(CountLines("QUIET suppressed due to \"NoDistrib\" setting in Security List"), c.suppressedLines);
    }
}

TEST_P(DistrDb, DefaultsPublishedTextsAndTheDateCheck) {
    auto op = std::make_unique<TDistrGen>(Args());
    EXPECT_EQ(op->StartDate, test::kFinOpsToday);
    EXPECT_EQ(op->EndDate, test::kFinOpsToday);
    EXPECT_EQ(op->SymbsIncludeExclude, TIncludeExcludeAction::ieExclude);
    EXPECT_FALSE(op->AdjustForSettleDays);
    std::string error = "left over";
    EXPECT_TRUE(op->ValidInputData(error));
    EXPECT_EQ(error, "");

    op->StartDate = kEnd;
    op->EndDate = kStart;
    op->Symbols = "ACME,BOLT";
    op->SymbsIncludeExclude = TIncludeExcludeAction::ieInclude;
    op->AdjustForSettleDays = true;
    Texts names, texts;
    for (const TPublishedProp& p : op->Published()) {
        names.push_back(p.Name);
        texts.push_back(p.Get());
    }
    EXPECT_EQ(Texts(names.begin() + 5, names.end()),
              (Texts{"StartDateStr", "EndDateStr", "ASymbols", "SymbsIncludeExcludeStr", "AdjustForSettleDaysStr"}));
    EXPECT_EQ(Texts(texts.begin() + 5, texts.end()),
              (Texts{DateToSerialStr(kEnd), DateToSerialStr(kStart), "ACME,BOLT", "0", "-1"}));
    op->AdjustForSettleDays = false;
    EXPECT_EQ(op->PublishedText("AdjustForSettleDaysStr"), "0");

    lines.clear();
    EXPECT_FALSE(op->ValidInputData(error));
    EXPECT_EQ(error, "Date Specification Error: Start Date must preceed End Date!");
    EXPECT_EQ(lines, Texts{"Date Specification Error: Start Date must preceed End Date!"});
}

TEST_P(DistrDb, SettlementDaysMoveThePositionDateBack) {
    Security("ACME", {{"SLF_SettleDays", 3}});
    Holding("ACME", 100, "A-1", kEx - 2);  // after the ex-date less the settlement days
    Distribution({.amount = 0.5});
    Run(*Op());
    EXPECT_EQ(GeneratedTexts(), (Texts{"DV+ ACME q0 l50 a50"}));
    ClearGenerated();
    auto op = Op();
    op->AdjustForSettleDays = true;
    Run(*op);
    EXPECT_TRUE(Said("SettleDays=3"));
    EXPECT_TRUE(Generated().empty());
}

TEST_P(DistrDb, BadInput) {
    Account("B-2");
    Security("ACME");
    Security("BOLT");
    Holding("ACME", 100);
    Holding("BOLT", 100);
    Holding("BOLT", 100, "B-2");
    Distribution({});  // neither amount nor quantity
    Distribution({.symbol = "BOLT", .amount = 0.5});

    // An account that does not exist gets nothing; a distribution without amount and quantity is
    // skipped with a line and the run goes on.
    Run(*Op(), {"NO-SUCH", "A-1"});
    EXPECT_TRUE(Generated("NO-SUCH").empty());
    EXPECT_TRUE(Said("No Amount or Quantity per share, skipping symbol..for " + FormatUserDate(kPay)));
    EXPECT_EQ(GeneratedTexts(), (Texts{"DV+ BOLT q0 l50 a50"}));

    // A database error ends the run; what earlier accounts got stays.
    ClearGenerated();
    testdb::RefuseWrites(db, GetParam(), "qv_test_no_b2", "Portfolio_Transactions", "INSERT",
                         "NEW.PTR_ClientAccountNumber = 'B-2'");
    auto op = Op();
    EXPECT_THROW(Run(*op, {"A-1", "B-2"}), Exception);
    testdb::AllowWrites(db, GetParam(), "qv_test_no_b2", "Portfolio_Transactions");
    EXPECT_EQ(GeneratedTexts(), (Texts{"DV+ BOLT q0 l50 a50"}));
    EXPECT_TRUE(Generated("B-2").empty());
}

QV_BOTH_BACKENDS(DistrDb);

}  // namespace
}  // namespace qv::bchdistr_test
