// Mergers on both engines over the valuation engine (the tendered shares' lots relieved and their
// cost carried to the new security, taxable and not, the blotter, second runs, foreign securities,
// the parameter check), and the freezing of accounts by date.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "batch/fsv_BchMerger.h"
#include "batch/testsupport/BatchTestDb.h"
#include "engine/testsupport/ColValues.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/StringList.h"

namespace qv::bchmerger_test {
namespace {

using Texts = std::vector<std::string>;
using Cols = std::vector<test::ColValue>;
constexpr int kATB = 4, kPTR = 12, kPVL = 13, kPPO = 14, kPFT = 17;
const TDateTime kLotDay = EncodeDate(2023, 3, 15);
const TDateTime kMergerDay = EncodeDate(2024, 5, 10);

// Each stored row of the record type as one text of the columns (or expressions), in the order the
// rows were written, from row `from` (counted from 0) on.
Texts RowTexts(Connection& db, int rectype, const Texts& columns, const std::string& seq, std::size_t from = 0) {
    Texts rows;
    for (const std::string& column : columns) {
        const Texts values = test::StoredColumn(db, rectype, column, seq);
        rows.resize(values.size());
        for (std::size_t i = 0; i < values.size(); ++i) rows[i] += (rows[i].empty() ? "" : " ") + values[i];
    }
    return Texts(rows.begin() + static_cast<std::ptrdiff_t>(std::min(from, rows.size())), rows.end());
}

// ---- mergers

// Client C-1 of tax class STD (30 % ordinary, 15 % long-term gains); OLD and NEW are dollar stocks,
// NEWE a euro stock worth 1.1 dollars a euro on the merger day. Holding() gives an account OLD
// shares bought on kLotDay, recomputed by the engine.
class MergerDb : public test::BatchEngineDb {
protected:
    void SetUp() override {
        BatchEngineDb::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        Insert(1, {{"CDT_TaxIdentifier", "C-1"}, {"CDT_TaxRateClass", "STD"}});
        Insert(11, {{"ATX_TaxRateClass", "STD"}, {"ATX_Date", Variant::FromDate(EncodeDate(2020, 1, 1))},
                    {"ATX_OrdFedRate", 30.0}, {"ATX_OrdStateRate", 0.0}, {"ATX_OrdLocalRate", 0.0},
                    {"ATX_STGainsRate", 35.0}, {"ATX_LTGainsRate", 15.0}, {"ATX_LTGainsHoldMons", 12}});
        Insert(19, test::SecurityRow("OLD", {{"SLF_Description", "Old Co"}}));
        Insert(19, test::SecurityRow("NEW", {{"SLF_Description", "New Co"}}));
        Insert(19, test::SecurityRow("NEWE", {{"SLF_Description", "New Euro"}, {"SLF_Currency", "EUR"}}));
        Insert(19, test::SecurityRow("EUR>$", {{"SLF_MaxStalePriceDays", 3}}));
        Insert(23, {{"SPH_Symbol", "EUR>$"}, {"SPH_Date", Variant::FromDate(kMergerDay)}, {"SPH_Close", 1.1},
                    {"SPH_DataSource", "Y"}});
    }

    // Account acct holding shares of OLD that cost `cost`; more rows of the account follow as given.
    void Holding(const char* acct, double shares, double cost, const std::vector<Cols>& more = {}) {
        Insert(3, test::AccountRow(acct));
        Trade(acct, kLotDay, "BUY", shares, -cost);
        for (const Cols& row : more) {
            Insert(kPTR, row);
            ++fixtureRows_;
        }
        Ops().PFXcalcs()->UpdatePFforPerturbedPTRrecs(acct, true, TDnloadType::DontDnload, true, -1);
    }
    // The same after clearing every transaction: each case of a table in an account of its own, as
    // the account rows stay.
    void OnlyHolding(const char* acct, double shares, double cost) {
        Clear(kPTR);
        fixtureRows_ = 0;
        Holding(acct, shares, cost);
    }
    void Trade(const char* acct, TDateTime day, const char* tac, double shares, double amount) {
        Insert(kPTR, test::TradeRow(acct, day, tac, "OLD", shares, amount,
                                    {{"PTR_LocalAmt", Currency::FromDouble(amount)},
                                     {"PTR_TradePrc", std::abs(amount / shares)},
                                     {"PTR_Lot", 0},
                                     {"PTR_XRate", 1.0},
                                     {"PTR_Perturbed", true}}));
        ++fixtureRows_;
    }
    // 100 % of OLD at 50 into 0.8 NEW with 5.00 cash a share, on kMergerDay.
    std::unique_ptr<TMergerTransGeneration> Merger() {
        auto op = std::make_unique<TMergerTransGeneration>(Args());
        op->MergerDate = kMergerDay;
        op->TenderedSymbol = "OLD";
        op->TenderPrice = 50;
        op->MergedSymbol = "NEW";
        op->MergedQtyRcvd = 0.8;
        op->CashReceived = 5;
        return op;
    }
    void Run(TMergerTransGeneration& op, const Texts& accounts = {"A-1"}) { RunFor(op, accounts); }
    // The generated transactions: account, code, symbol, quantity, price, amount, local amount, tax,
    // aux date and basis, blotter, manual-tax and foreign bits, rate, description.
    Texts Booked() {
        return RowTexts(db, kPTR,
                        {"PTR_ClientAccountNumber", "PTR_TAC", "PTR_Symbol", "PTR_Quantity", "PTR_TradePrc",
                         "PTR_Amount", "PTR_LocalAmt", "PTR_EstTaxes", "PTR_AuxDate", "PTR_AuxBase",
                         "COALESCE(PTR_ProgCtrlBits, 0) & 65793", "PTR_XRate", "PTR_Description"},
                        "PTR_Sequence", fixtureRows_);
    }
    Texts InBlotter() {
        return RowTexts(db, kATB,
                        {"ATB_ClientAccountNumber", "ATB_TAC", "ATB_Symbol", "ATB_Quantity", "ATB_Price",
                         "ATB_Amount", "ATB_AuxDate", "ATB_AuxAmount", "COALESCE(ATB_ProgCtrlBits, 0) & 65793",
                         "ATB_Description"},
                        "ATB_Sequence");
    }

    std::size_t fixtureRows_ = 0;
};

TEST_P(MergerDb, BooksTheTenderedAndReceivedRowsWithTheCostCarriedOver) {
    using Set = std::function<void(TMergerTransGeneration&)>;
    struct Case {
        const char* what;
        const char* acct;
        double held, cost;
        Set set;
        Texts booked;
    };
    const Case cases[] = {
        {"non-taxable, the cash a dividend: the receipt carries the lots' date and cost", "A-1", 100, 3000,
         [](auto&) {},
         {"A-1 DLV OLD -100 50 -5000 -5000 0 03/15/2023 -3000 256 1 Old Co",
          "A-1 RCV NEW 80 56.25 4500 4500 0 03/15/2023 3000 256 1 New Co",
          "A-1 DV+ OLD NULL NULL 500 NULL 150 NULL NULL 0 1 Old Co"}},
        {"the cash a return of capital, the rows described by the caller", "A-2", 100, 3000,
         [](auto& op) {
             op.IsCashTaxable = false;
             op.Description = "Old/New merger";
         },
         {"A-2 DLV OLD -100 50 -5000 -5000 0 03/15/2023 -3000 256 1 Old/New merger",
          "A-2 RCV NEW 80 56.25 4500 4500 0 03/15/2023 3000 256 1 Old/New merger",
          "A-2 ROC OLD NULL NULL 500 NULL 0 NULL NULL 0 1 Old/New merger"}},
        // The sale's proceeds come in and its gain is taxed; the purchase pays for the new shares, so
        // the cash is what is left of the proceeds and no cash row pays it a second time.
        {"taxable: a sale and a purchase", "A-3", 100, 3000, [](auto& op) { op.IsTaxable = true; },
         {"A-3 SLL OLD -100 50 5000 5000 300 03/15/2023 -3000 0 1 Old Co",
          "A-3 BUY NEW 80 56.25 -4500 -4500 NULL NULL NULL 0 1 New Co"}},
        {"half of 101 shares, two new shares each", "A-4", 101, 3030,
         [](auto& op) {
             op.PctTendered = 50;
             op.MergedQtyRcvd = 2;
         },
         {"A-4 DLV OLD -50.5 50 -2525 -2525 0 03/15/2023 -1515 256 1 Old Co",
          "A-4 RCV NEW 101 22.5 2272.5 2272.5 0 03/15/2023 1515 256 1 New Co",
          "A-4 DV+ OLD NULL NULL 252.5 NULL 75.75 NULL NULL 0 1 Old Co"}},
        {"shares only", "A-5", 100, 3000,
         [](auto& op) {
             op.CashReceived = 0;
             op.MergedQtyRcvd = 0.5;
         },
         {"A-5 DLV OLD -100 50 -5000 -5000 0 03/15/2023 -3000 256 1 Old Co",
          "A-5 RCV NEW 50 100 5000 5000 0 03/15/2023 3000 256 1 New Co"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OnlyHolding(c.acct, c.held, c.cost);
        auto op = Merger();
        c.set(*op);
        Run(*op, {c.acct});
        EXPECT_EQ(Booked(), c.booked);
        EXPECT_EQ(InBlotter(), Texts{});
    }
}

TEST_P(MergerDb, AccountsWithoutTheTenderedSharesOnTheDayGetNothing) {
    Holding("A-1", 100, 3000);
    Holding("B-2", 100, 3000, {test::TradeRow("B-2", kMergerDay - 5, "SLL", "OLD", -100, 4000)});
    auto op = Merger();
    Run(*op, {"B-2", "NO-SUCH", "A-1"});
    const Texts booked = Booked();
    ASSERT_EQ(booked.size(), 3u);
    for (const std::string& row : booked) EXPECT_EQ(row.substr(0, 4), "A-1 ");
    EXPECT_EQ(lines.back(), "PercentDone 100%");
    EXPECT_TRUE(Said("PercentDone 33%"));
}

// A second run tenders again from what the first left; the new shares of each run carry the cost
// of the lots that run relieved.
TEST_P(MergerDb, ASecondRunTendersFromWhatIsLeft) {
    struct Case {
        const char* acct;
        double pct;
        Texts second;
    };
    const Case cases[] = {
        {"A-1", 100, {}},
        {"A-2", 50,
         {"A-2 DLV OLD -25 50 -1250 -1250 0 03/15/2023 -750 256 1 Old Co",
          "A-2 RCV NEW 20 56.25 1125 1125 0 03/15/2023 750 256 1 New Co",
          "A-2 DV+ OLD NULL NULL 125 NULL 37.5 NULL NULL 0 1 Old Co"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pct);
        OnlyHolding(c.acct, 100, 3000);
        auto op = Merger();
        op->PctTendered = c.pct;
        Run(*op, {c.acct});
        fixtureRows_ += Booked().size();
        Run(*op, {c.acct});
        EXPECT_EQ(Booked(), c.second);
    }
}

// The tendered row relieves its lots in the transactions table and then moves to the blotter with
// the rows received.
TEST_P(MergerDb, WithTheBlotterEveryGeneratedRowEndsThereWithTheCostCarriedOver) {
    // A later row's running share balance shows whether the account was recomputed without the
    // tendered row once it left the table.
    Holding("A-1", 100, 3000, {test::TradeRow("A-1", kMergerDay + 5, "BUY", "OLD", 10, -600, {{"PTR_Perturbed", true}})});
    auto op = Merger();
    op->SendToTransBlotter = true;
    Run(*op);
    EXPECT_EQ(Booked(), Texts{});
    EXPECT_EQ(Stored(kPTR, "PTR_TAC", "PTR_Sequence"), (Texts{"BUY", "BUY"}));
    EXPECT_EQ(Stored(kPTR, "PTR_ShareBalance", "PTR_Sequence"), (Texts{"100", "110"}));
    // The blotter's copies do not keep the flag that sent them there.
    EXPECT_EQ(InBlotter(), (Texts{"A-1 DLV OLD -100 50 -5000 03/15/2023 -3000 256 Old Co",
                                  "A-1 RCV NEW 80 56.25 4500 03/15/2023 3000 256 New Co",
                                  "A-1 DV+ OLD NULL NULL 500 NULL NULL 0 Old Co"}));
}

TEST_P(MergerDb, AForeignSecurityInAMultiCurrencyInstallationGetsItsBitAndTheDaysRate) {
    struct Case {
        const char* acct;
        const char* pref;
        Texts booked;
    };
    const Case cases[] = {
        {"A-1", "True",
         {"A-1 DLV OLD -100 50 -5000 -5000 0 03/15/2023 -3000 256 1 Old Co",
          "A-1 RCV NEWE 80 62.5 5000 5000 0 03/15/2023 3000 65792 1.1 New Euro"}},
        {"A-2", "False",
         {"A-2 DLV OLD -100 50 -5000 -5000 0 03/15/2023 -3000 256 1 Old Co",
          "A-2 RCV NEWE 80 62.5 5000 5000 0 03/15/2023 3000 256 1 New Euro"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pref);
        OnlyHolding(c.acct, 100, 3000);
        SetUserPref("User_MultiCurrencyPortfolios", c.pref);
        auto op = Merger();
        op->MergedSymbol = "NEWE";
        op->CashReceived = 0;
        Run(*op, {c.acct});
        EXPECT_EQ(Booked(), c.booked);
    }
}

TEST_P(MergerDb, TheParameterCheckRefusesAndTheRunThenWritesNothing) {
    using Set = std::function<void(TMergerTransGeneration&)>;
    const std::string tendered = "A tendered symbol with non-zero tender price must be specified";
    struct Case {
        const char* what;
        Set set;
        std::string message;
    };
    const Case cases[] = {
        {"no merger date", [](auto& op) { op.MergerDate = 0; }, "A valid merger date must be specified"},
        {"an empty tendered symbol", [](auto& op) { op.TenderedSymbol = "  "; }, tendered},
        {"no tender price", [](auto& op) { op.TenderPrice = 0; }, tendered},
        {"an empty merged symbol", [](auto& op) { op.MergedSymbol = ""; },
         "A merged symbol with non-zero merge value must be specified"},
    };
    Holding("A-1", 100, 3000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto op = Merger();
        c.set(*op);
        lines.clear();
        std::string error = "left over";
        EXPECT_FALSE(op->ValidInputData(error));
        EXPECT_EQ(error, c.message);
        EXPECT_EQ(lines, Texts{c.message});
        EXPECT_THROW(Run(*op), Exception);
        EXPECT_EQ(lines, Texts{c.message});
        EXPECT_EQ(Booked(), Texts{});
    }
    std::string error = "left over";
    EXPECT_TRUE(Merger()->ValidInputData(error));
    EXPECT_EQ(error, "");
}

TEST_P(MergerDb, DefaultsAndPublishedTexts) {
    TMergerTransGeneration op(Args());
    EXPECT_EQ(op.MergerDate, test::kFinOpsToday);  // today, the clock's noon dropped
    op.TenderedSymbol = "ABCDEFGHIJKLMNOPQRSTU";
    op.MergedSymbol = "NEW";
    op.TenderPrice = 50.25;
    op.CashReceived = 2.5;
    op.MergedQtyRcvd = 0.8;
    Texts names, texts;
    test::OwnPublished(op, names, texts);
    EXPECT_EQ(names, (Texts{"MergerDateStr", "PctTenderedStr", "ATenderedSymbol", "TenderPriceStr", "AMergedSymbol",
                            "MergedQtyRcvdStr", "CashReceivedStr", "ADescription", "MergedValueStr",
                            "IsCashTaxableStr", "IsTaxableStr"}));
    EXPECT_EQ(texts, (Texts{"45432", "100", "ABCDEFGHIJKLMNOPQ", "50.25", "NEW", "0.8", "2.5", "", "", "True",
                            "False"}));
}

// ---- freezing by date

const TDateTime kFreezeDay = EncodeDate(2024, 2, 29);

class FreezeDb : public test::BatchEngineDb {
protected:
    // A transaction of acct on day, its frozen flag as given (Null: never written).
    void Trans(const char* acct, TDateTime day, const Variant& frozen) {
        Insert(kPTR, test::TradeRow(acct, day, "BUY", "OLD", 1, -10, {{"PTR_IsFrozen", frozen}}));
    }
    void Run(TFreezePortfoliosByDate& op, const Texts& accounts) { RunFor(op, accounts); }
    Texts Flags(int rectype, const char* column) {
        return test::StoredColumn(db, rectype, std::string(column) + "_IsFrozen", std::string(column) + "_Sequence");
    }
};

TEST_P(FreezeDb, ANewObjectProposesTheLastDayOfThePreviousMonth) {
    const struct {
        TDateTime today;
        TDateTime proposed;
        const char* text;
    } cases[] = {
        {EncodeDate(2024, 3, 15), EncodeDate(2024, 2, 29), "45351"},
        {EncodeDate(2023, 3, 15), EncodeDate(2023, 2, 28), "44985"},
        {EncodeDate(2024, 1, 1), EncodeDate(2023, 12, 31), "45291"},
        {EncodeDate(2024, 5, 31), EncodeDate(2024, 4, 30), "45412"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        SetClock(std::make_shared<FakeClock>(c.today + 0.5));
        TFreezePortfoliosByDate op(Args());
        EXPECT_EQ(op.NewFreezeDate, c.proposed);
        EXPECT_TRUE(op.UnfreezeDownstream);
        EXPECT_EQ(op.PublishedText("NewFreezeDateStr"), c.text);
    }
}

// Going back from the freeze date the flags are set up to the newest row already frozen; every row
// after the freeze day is unfrozen. Another account's rows stay as they are.
TEST_P(FreezeDb, FreezesBackToTheNewestFrozenRowAndUnfreezesEveryLaterRow) {
    const Variant yes(true), no(false), never = Variant::Null();
    const TDateTime F = kFreezeDay;
    struct Case {
        const char* what;
        std::vector<std::pair<TDateTime, Variant>> rows;
        Texts flags;
    };
    const Case cases[] = {
        {"nothing frozen yet", {{F - 30, never}, {F, no}, {F + 1, yes}}, {"True", "True", "False"}},
        {"the newest row up to the date is frozen", {{F - 30, no}, {F - 1, yes}, {F + 5, yes}},
         {"False", "True", "False"}},
        {"the walk ends at the first frozen row", {{F - 60, no}, {F - 30, yes}, {F - 1, no}, {F, no}},
         {"False", "True", "True", "True"}},
        {"rows out of date order", {{F, no}, {F - 30, yes}, {F - 1, no}, {F - 60, no}},
         {"True", "True", "True", "False"}},
        // a closing trade of the freeze day is stored a second past midnight
        {"a row of the freeze day with a time of day", {{F + kOneSecond, no}, {F + 1, yes}}, {"True", "False"}},
        {"nothing up to the date", {{F + 1, yes}, {F + 400, yes}}, {"False", "False"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Clear(kPTR);
        Trans("B-2", F - 1, no);
        Trans("B-2", F + 1, yes);
        for (const auto& [day, frozen] : c.rows) Trans("A-1", day, frozen);
        TFreezePortfoliosByDate op(Args());
        op.NewFreezeDate = F;
        Run(op, {"A-1"});
        Texts want{"False", "True"};
        want.insert(want.end(), c.flags.begin(), c.flags.end());
        EXPECT_EQ(Flags(kPTR, "PTR"), want);
    }
}

TEST_P(FreezeDb, EachAccountsFourTablesAreFrozen) {
    const TDateTime F = kFreezeDay;
    for (const char* acct : {"A-1", "B-2"}) {
        Trans(acct, F - 1, false);
        Trans(acct, F + 1, true);
        for (TDateTime day : {F - 1, F + 1}) {
            Insert(kPVL, {{"PVL_ClientAccountNumber", acct}, {"PVL_Date", Variant::FromDate(day)},
                          {"PVL_IsFrozen", day > F}});
            Insert(kPPO, {{"PPO_ClientAccountNumber", acct}, {"PPO_Date", Variant::FromDate(day)},
                          {"PPO_Symbol", "OLD"}, {"PPO_IsFrozen", day > F}});
            Insert(kPFT, {{"PFT_PortfolioId", acct}, {"PFT_Date", Variant::FromDate(day)}, {"PFT_IsFrozen", day > F}});
        }
    }
    TFreezePortfoliosByDate op(Args());
    op.NewFreezeDate = F;
    Run(op, {"A-1", "NO-SUCH-ACCOUNT"});
    EXPECT_EQ(lines, (Texts{"Freezing 2 Accounts to :02/29/2024", "A-1 Frozen to 02/29/2024", "PercentDone 50%",
                            "NO-SUCH-ACCOUNT Frozen to 02/29/2024", "PercentDone 100%"}));
    const Texts frozen{"True", "False", "False", "True"};  // A-1's rows, then B-2's as they were
    EXPECT_EQ(Flags(kPTR, "PTR"), frozen);
    EXPECT_EQ(Flags(kPVL, "PVL"), frozen);
    EXPECT_EQ(Flags(kPPO, "PPO"), frozen);
    EXPECT_EQ(Flags(kPFT, "PFT"), frozen);
}

// The tables are frozen one after the other: a failing write ends the run with the tables before it
// done and none after it touched.
TEST_P(FreezeDb, AFailingTableEndsTheRunWithTheEarlierTablesFrozen) {
    const TDateTime F = kFreezeDay;
    Trans("A-1", F - 1, false);
    Insert(kPVL, {{"PVL_ClientAccountNumber", "A-1"}, {"PVL_Date", Variant::FromDate(F - 1)}, {"PVL_IsFrozen", false}});
    Insert(kPPO, {{"PPO_ClientAccountNumber", "A-1"}, {"PPO_Date", Variant::FromDate(F - 1)}, {"PPO_Symbol", "OLD"},
                  {"PPO_IsFrozen", false}});
    testdb::RefuseWrites(db, GetParam(), "qv_test_no_pvl", "Portfolio_Valuations", "UPDATE");
    TFreezePortfoliosByDate op(Args());
    op.NewFreezeDate = F;
    EXPECT_THROW(Run(op, {"A-1"}), Exception);
    testdb::AllowWrites(db, GetParam(), "qv_test_no_pvl", "Portfolio_Valuations");
    EXPECT_EQ(Flags(kPTR, "PTR"), Texts{"True"});
    EXPECT_EQ(Flags(kPVL, "PVL"), Texts{"False"});
    EXPECT_EQ(Flags(kPPO, "PPO"), Texts{"False"});
}

QV_BOTH_BACKENDS(MergerDb);
QV_BOTH_BACKENDS(FreezeDb);

}  // namespace
}  // namespace qv::bchmerger_test
