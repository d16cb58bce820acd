// Currency revaluation on both engines with the real facade and record classes: which accounts
// convert, the amounts of every table scaled (money to four decimals, prices and rates as doubles),
// foreign-currency and cash rows, the parameter checks of the check and of the run, a database error
// half-way through an account, and the defaults and published texts.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "batch/fsv_BchCurReval.h"
#include "batch/testsupport/BatchTestDb.h"
#include "engine/testsupport/ColValues.h"
#include "finops/testsupport/FinOpsTestDb.h"
#include "platform/db/Query.h"
#include "platform/db/testsupport/DbTestSupport.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StringList.h"
#include "schema/fs_RecTypes.h"
#include "schema/fs_TabDefs.h"

namespace qv::bchcurreval_test {
namespace {

using Texts = std::vector<std::string>;
// Shared by the transactions, positions, valuations and fund rows; no expected value depends on
// which day it is.
const TDateTime kDay = EncodeDate(2024, 3, 15);
// Every amount of the fixture starts here; times 1.3 it is 13.00026.
constexpr double kStart = 10.0002;
// Together with kStart it gives a product with a fifth decimal, so a money column treated as a
// double, or the reverse, ends at a different text: 13.0003 against 13.00026.
constexpr double kFactor = 1.3;
const std::string kNone = "10.0002";      // not converted
const std::string kMoney = "13.0003";     // converted money: four decimals, to the nearest
const std::string kDouble = "13.00026";   // converted price or rate: not rounded

// Gives each named amount column the same start value, then hands over the row's keys, rates and
// other columns in more. Since amounts start equal, one expected text serves a whole group of
// columns.
std::vector<test::ColValue> Filled(std::initializer_list<const char*> columns,
                                   const std::vector<test::ColValue>& more = {}) {
    std::vector<test::ColValue> out;
    for (const char* c : columns) out.push_back({c, kStart});
    return test::With(out, more);
}

// A column's values after a run, in the order Values gives them.
struct Expected {
    // One entry covers one column over all rows of its table, so it checks the rows that must
    // change and those that must not together.
    std::uint8_t rectype;
    const char* column;
    Texts values;
};

// Accounts 1001 (client C-1) and 2002 (client C-2) in "EUR", each with a security setting, a
// valuation, a fund transaction and a fund account. 1001 has a transaction at rate 1 and one at 2, a
// cash position row at rate 2 and a security row at rate 1; 2002 one of each at rate 1.
class RevalDb : public test::BatchEngineDb {
protected:
    // Builds the two accounts that the tests convert or compare against. The order of the inserts
    // matters for tables read back by their sequence column: the expected lists rely on 1001's
    // rows coming before 2002's.
    void SetUp() override {
        BatchEngineDb::SetUp();
        // A skip or a fatal failure in the base SetUp only returns from that function, so it has
        // to be asked for here before the first insert uses the database.
        if (IsSkipped() || HasFatalFailure()) return;
        for (const char* client : {"C-1", "C-2"})
            Insert(rt::CDT, Filled({"CDT_TotalValue"}, {{"CDT_TaxIdentifier", client}}));
        Account("1001", "C-1");
        Account("2002", "C-2");
        // Written in the order the expected lists name them: 1001 at rate 1, 1001 at rate 2, then
        // 2002. Swapping two calls would swap the values in every PTR expectation.
        Trans("1001", 1.0);
        Trans("1001", 2.0);
        Trans("2002", 1.0);
        // The cash row has the foreign rate and the security row has rate 1, so the row-type rule
        // and the rate rule are told apart: 1001's first row scales its position but keeps its
        // local figures, the second does the opposite.
        Position("1001", 10, 2.0);
        Position("1001", 20, 1.0);
        Position("2002", 10, 1.0);
        // These four tables have no per-row rate, so one row per account is enough: all listed
        // amounts of 1001 scale and 2002's stay.
        for (const char* acct : {"1001", "2002"}) {
            Insert(rt::PLS, Filled({"PLS_LoPrice", "PLS_HiPrice", "PLS_PeriodicWDFAmounts"},
                                   {{"PLS_ClientAccountNumber", acct}, {"PLS_Symbol", "IBM"}}));
            Insert(rt::PVL, Filled({"PVL_Value", "PVL_Cost", "PVL_TaxableGain", "PVL_NetInvestment", "PVL_InvGain",
                                    "PVL_PeriodGain", "PVL_NAV", "PVL_CumAdditions", "PVL_CumRemovals",
                                    "PVL_MarginAvail"},
                                   {{"PVL_ClientAccountNumber", acct}, {"PVL_Date", Variant::FromDate(kDay)}}));
            Insert(rt::PFT, Filled({"PFT_Amount", "PFT_Fee", "PFT_NAVprice", "PFT_EstTax", "PFT_TaxWithHeld",
                                    "PFT_AuxAmount", "PFT_Commission"},
                                   {{"PFT_PortfolioId", acct},
                                    {"PFT_Date", Variant::FromDate(kDay)},
                                    {"PFT_FAccountNum", Variant("F-" + std::string(acct))},
                                    {"PFT_TAC", "BUY"}}));
            Insert(rt::PFA, Filled({"PFA_NetContrib", "PFA_CurValue", "PFA_CumProfit"},
                                   {{"PFA_PortfolioId", acct},
                                    {"PFA_Date", Variant::FromDate(kDay)},
                                    {"PFA_FAccountNum", Variant("F-" + std::string(acct))},
                                    {"PFA_ProgCtrlBits", 0}}));
        }
    }

    // The currency can be overridden to store an account with an empty base currency, which the
    // run without symbols needs.
    void Account(const char* acct, const char* client, const char* currency = "EUR") {
        Insert(rt::ADT,
               test::AccountRow(acct, Filled({"ADT_Value", "ADT_NetContributions", "ADT_AvailCash", "ADT_MinimumCash",
                                              "ADT_RemainingMargin"},
                                             {{"ADT_TaxIdentifier", client}, {"ADT_BaseCurrency", currency}})));
    }
    // The rate decides which columns the conversion touches: at 1 the trade price and local amount
    // are scaled, at any other rate the rate itself is. Quantity and amount are not in the list
    // below; they come from the two kStart arguments.
    void Trans(const char* acct, double rate) {
        Insert(rt::PTR, test::TradeRow(acct, kDay, "BUY", "IBM", kStart, kStart,
                                       Filled({"PTR_Commission", "PTR_TradeFees", "PTR_AccruedInt", "PTR_TaxWithheld",
                                               "PTR_EstTaxes", "PTR_CashBalance", "PTR_AuxBase", "PTR_AuxXRate",
                                               "PTR_TradePrc", "PTR_LocalAmt"},
                                              {{"PTR_XRate", rate}})));
    }
    // Row type 10 is what the conversion looks at to scale the position as an amount; the symbol
    // is set to match but plays no part in that choice.
    void Position(const char* acct, int rtype, double rate) {
        Insert(rt::PPO, Filled({"PPO_Position", "PPO_Accrued", "PPO_Value", "PPO_Cost", "PPO_CumAdditions",
                                "PPO_CumRemovals", "PPO_UnSettledAmt", "PPO_MktPrice", "PPO_ContractPrice",
                                "PPO_LocCost", "PPO_LocValue"},
                               {{"PPO_ClientAccountNumber", acct},
                                {"PPO_Date", Variant::FromDate(kDay)},
                                {"PPO_Symbol", rtype == 10 ? "(CASH)" : "IBM"},
                                {"PPO_RType", rtype},
                                {"PPO_XRate", rate}}));
    }
    // Changes the currency by plain SQL and leaves the amounts alone, so a test can set up an
    // account the conversion must refuse while its values stay at 10.0002.
    void SetBaseCurrency(const char* acct, const std::string& currency) {
        Query q(&db);
        q.SetSQL("UPDATE " + std::string(RecTypeTableName(rt::ADT)) +
                 " SET ADT_BaseCurrency = :C WHERE ADT_ClientAccountNumber = :A");
        q.Parameters().ParamByName("C").SetAsString(currency);
        q.Parameters().ParamByName("A").SetAsString(acct);
        q.ExecSQL();
    }

    // EUR into USD by kFactor. The precision is 0: no value may be rounded to it.
    std::unique_ptr<TCurrencyRevaluation> Op(const char* from = "EUR", const char* to = "USD",
                                             double factor = kFactor) {
        // Each call returns a new operation on the fixture's arguments, so cases with different
        // symbols or factors share no parameters.
        auto op = std::make_unique<TCurrencyRevaluation>(Args());
        op->OldCurrencySymbol = from;
        op->NewCurrencySymbol = to;
        op->ConversionFactor = factor;
        op->DecimalPrecision = 0;
        return op;
    }
    // Goes through the batch entry point and does not call ValidInputData, so a run with bad
    // parameters reaches the operation's own symbol check. Only the listed accounts are handed
    // over; by default 2002 is left out and serves as the control.
    static void Run(TCurrencyRevaluation& op, const Texts& accts = {"1001"}) {
        StringList list;
        for (const std::string& a : accts) list.Add(a);
        op.ExecuteBatchOperations(list);
    }

    // A column of every row of the table in the order the rows were written (accounts and clients by
    // their key), numbers as their shortest text.
    Texts Values(std::uint8_t rectype, const std::string& column) {
        // Accounts and clients are sorted by their key, other tables by a sequence column built
        // from the four-character prefix: "PTR_Amount" gives "PTR_Sequence". The column name must
        // therefore start with a three-letter table prefix and an underscore.
        const std::string order = rectype == rt::ADT   ? "ADT_ClientAccountNumber"
                                  : rectype == rt::CDT ? "CDT_TaxIdentifier"
                                                       : column.substr(0, 4) + "Sequence";
        Query q(&db);
        q.SetSQL("SELECT " + column + " FROM " + std::string(RecTypeTableName(rectype)) + " ORDER BY " + order);
        q.Open();
        Texts out;
        // A null gets its own text, so a column that was never written cannot pass as 0. Money and
        // doubles are both read as floats, which makes 13.0003 and 13.00026 comparable as texts.
        for (q.First(); !q.Eof(); q.Next()) {
            const Field& f = q.Fields(0);
            out.push_back(f.IsNull() ? "NULL" : FloatToStr(f.AsFloat()));
        }
        return out;
    }
    // Uses a non-fatal check with the column name added, so one wrong column does not hide the
    // others.
    void ExpectValues(const std::vector<Expected>& cases) {
        for (const Expected& c : cases) EXPECT_EQ(Values(c.rectype, c.column), c.values) << c.column;
    }
    Texts Currencies() { return Stored(rt::ADT, "ADT_BaseCurrency", "ADT_ClientAccountNumber"); }
    // The trailing space and missing account number make this match the progress line of whichever
    // account was converted.
    bool Converted() const { return Said("Converted "); }
};

// Converted values of account 1001 and its client, the other account's left as they were.
const std::vector<Expected> kEveryTable = {
    {rt::ADT, "ADT_Value", {kMoney, kNone}},
    {rt::ADT, "ADT_NetContributions", {kMoney, kNone}},
    {rt::ADT, "ADT_AvailCash", {kMoney, kNone}},
    {rt::ADT, "ADT_MinimumCash", {kMoney, kNone}},
    {rt::ADT, "ADT_RemainingMargin", {kMoney, kNone}},
    {rt::CDT, "CDT_TotalValue", {kMoney, kNone}},
    {rt::PLS, "PLS_LoPrice", {kDouble, kNone}},
    {rt::PLS, "PLS_HiPrice", {kDouble, kNone}},
    {rt::PLS, "PLS_PeriodicWDFAmounts", {kMoney, kNone}},
    {rt::PTR, "PTR_Commission", {kMoney, kMoney, kNone}},
    {rt::PTR, "PTR_TradeFees", {kMoney, kMoney, kNone}},
    {rt::PTR, "PTR_AccruedInt", {kMoney, kMoney, kNone}},
    {rt::PTR, "PTR_TaxWithheld", {kMoney, kMoney, kNone}},
    {rt::PTR, "PTR_Amount", {kMoney, kMoney, kNone}},
    {rt::PTR, "PTR_EstTaxes", {kMoney, kMoney, kNone}},
    {rt::PTR, "PTR_CashBalance", {kMoney, kMoney, kNone}},
    {rt::PTR, "PTR_AuxBase", {kMoney, kMoney, kNone}},
    {rt::PTR, "PTR_AuxXRate", {kDouble, kDouble, kNone}},
    {rt::PTR, "PTR_Quantity", {kNone, kNone, kNone}},
    {rt::PPO, "PPO_Accrued", {kMoney, kMoney, kNone}},
    {rt::PPO, "PPO_Value", {kMoney, kMoney, kNone}},
    {rt::PPO, "PPO_Cost", {kMoney, kMoney, kNone}},
    {rt::PPO, "PPO_CumAdditions", {kMoney, kMoney, kNone}},
    {rt::PPO, "PPO_CumRemovals", {kMoney, kMoney, kNone}},
    {rt::PPO, "PPO_UnSettledAmt", {kMoney, kMoney, kNone}},
    {rt::PVL, "PVL_Value", {kMoney, kNone}},
    {rt::PVL, "PVL_Cost", {kMoney, kNone}},
    {rt::PVL, "PVL_TaxableGain", {kMoney, kNone}},
    {rt::PVL, "PVL_NetInvestment", {kMoney, kNone}},
    {rt::PVL, "PVL_InvGain", {kMoney, kNone}},
    {rt::PVL, "PVL_PeriodGain", {kMoney, kNone}},
    {rt::PVL, "PVL_NAV", {kDouble, kNone}},
    {rt::PVL, "PVL_CumAdditions", {kMoney, kNone}},
    {rt::PVL, "PVL_CumRemovals", {kMoney, kNone}},
    {rt::PVL, "PVL_MarginAvail", {kMoney, kNone}},
    {rt::PFT, "PFT_Amount", {kMoney, kNone}},
    {rt::PFT, "PFT_Fee", {kMoney, kNone}},
    {rt::PFT, "PFT_NAVprice", {kDouble, kNone}},
    {rt::PFT, "PFT_EstTax", {kMoney, kNone}},
    {rt::PFT, "PFT_TaxWithHeld", {kMoney, kNone}},
    {rt::PFT, "PFT_AuxAmount", {kMoney, kNone}},
    {rt::PFT, "PFT_Commission", {kMoney, kNone}},
    {rt::PFA, "PFA_NetContrib", {kMoney, kNone}},
    {rt::PFA, "PFA_CurValue", {kMoney, kNone}},
    {rt::PFA, "PFA_CumProfit", {kMoney, kNone}},
};

// The quantity is the one column in the table list expected to stay at 10.0002 for 1001 too: it
// counts units and is not an amount.
TEST_P(RevalDb, EveryAmountOfTheAccountIsScaledInEveryTable) {
    auto op = Op();
    Run(*op);
    EXPECT_EQ(Currencies(), (Texts{"USD", "EUR"}));
    ExpectValues(kEveryTable);
    // The counts are rows passed through, not rows with a changed rate or price: both transactions
    // of 1001 count, the one at rate 2 included.
    EXPECT_TRUE(Said("Converted 1001 Transactions=2 Valuations=1 Positions=2"));
    EXPECT_EQ(lines.back(), "PercentDone 100%");
}

// Traces the rate rule. A transaction at rate 2 goes to 2 * 1.3 = 2.6 and keeps its trade price
// and local amount, while one at rate 1 keeps the rate and scales both. The choice must be made on
// the rate as read before scaling.
TEST_P(RevalDb, ForeignRowsChangeOnlyTheirRateAndOnlyCashRowsTheirPosition) {
    auto op = Op();
    Run(*op);
    // Transactions: 1001 at rate 1, 1001 at rate 2, 2002. Positions: 1001's cash row at rate 2, its
    // security row at rate 1, 2002's.
    ExpectValues({
                     {rt::PTR, "PTR_XRate", {"1", "2.6", "1"}},
                     {rt::PTR, "PTR_TradePrc", {kDouble, kNone, kNone}},
                     {rt::PTR, "PTR_LocalAmt", {kMoney, kNone, kNone}},
                     {rt::PPO, "PPO_Position", {kDouble, kNone, kNone}},
                     {rt::PPO, "PPO_XRate", {"2.6", "1", "1"}},
                     {rt::PPO, "PPO_MktPrice", {kNone, kDouble, kNone}},
                     {rt::PPO, "PPO_ContractPrice", {kNone, kDouble, kNone}},
                     {rt::PPO, "PPO_LocCost", {kNone, kMoney, kNone}},
                     {rt::PPO, "PPO_LocValue", {kNone, kMoney, kNone}},
    });
}

// The old symbol is compared exactly and the new one without regard to case, so the two
// comparisons need separate cases.
TEST_P(RevalDb, AccountsNotExactlyInTheOldCurrencyOrAlreadyInTheNewAreLeftAlone) {
    struct Case {
        const char* name;
        const char* base;
        const char* from;
        const char* to;
    };
    // In the last case the base "eur" equals the old symbol exactly, so the first comparison lets
    // it through; it is left alone because "eur" and "EUR" are the same new currency when case is
    // ignored.
    const Case cases[] = {
        {"already in the new currency", "USD", "EUR", "USD"},
        {"in a third currency", "GBP", "EUR", "USD"},
        {"the old symbol in another case", "eur", "EUR", "USD"},
        {"the old symbol, but the new one in another case", "eur", "eur", "EUR"},
    };
    // The cases can share one database because none of them converts anything: the amounts stay at
    // their start and only the base currency is set anew each time.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lines.clear();
        SetBaseCurrency("1001", c.base);
        auto op = Op(c.from, c.to);
        Run(*op);
        EXPECT_EQ(Currencies(), (Texts{c.base, "EUR"}));
        EXPECT_EQ(Values(rt::ADT, "ADT_Value"), (Texts{kNone, kNone}));
        EXPECT_EQ(Values(rt::PTR, "PTR_Amount"), (Texts{kNone, kNone, kNone}));
        EXPECT_FALSE(Converted());
    }
}

// The symbols are checked before the factor, so with both missing and a factor of 1 the symbol
// message is the one reported.
TEST_P(RevalDb, TheCheckWantsBothSymbolsAndAFactorOtherThanOne) {
    struct Case {
        const char* name;
        const char* from;
        const char* to;
        double factor;
        std::string message;  // empty: valid
    };
    const Case cases[] = {
        {"factor 1", "EUR", "USD", 1.0, "Conversion factor = 1.0.  No conversion needed."},
        {"no old symbol", "", "USD", kFactor, "Valid Old and New currency symbols must be specified."},
        {"a blank new symbol", "EUR", "  ", kFactor, "Valid Old and New currency symbols must be specified."},
        {"both missing and factor 1", "", "", 1.0, "Valid Old and New currency symbols must be specified."},
        {"valid", "EUR", "USD", kFactor, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lines.clear();
        auto op = Op(c.from, c.to, c.factor);
        // Starts with text in it to show that a valid check ends with an empty message. The
        // override writes the message only on failure, so the emptying has to come from the base
        // check it calls first.
        std::string message = "left over";
        EXPECT_EQ(op->ValidInputData(message), c.message.empty());
        EXPECT_EQ(message, c.message);
        // A failure is said once through Progress with the same text as the message; a valid check
        // says nothing.
        EXPECT_EQ(lines, c.message.empty() ? Texts{} : Texts{c.message});
    }
}

TEST_P(RevalDb, ARunWithoutBothSymbolsFailsAndConvertsNothing) {
    // An account without a currency, which an empty old symbol would otherwise match.
    Account("3003", "C-1", "");
    // Covers a missing old symbol, a missing new one and a blank one, which counts as missing
    // because the symbols are trimmed first.
    const std::pair<const char*, const char*> symbols[] = {{"", "USD"}, {"EUR", ""}, {" ", "USD"}};
    for (const auto& [from, to] : symbols) {
        SCOPED_TRACE(std::string(from) + "->" + to);
        lines.clear();
        auto op = Op(from, to);
        // The exception must come before the first account is looked at, so 1001, which does match
        // "EUR" in the second case, stays unconverted as well.
        EXPECT_THROW(Run(*op, {"1001", "3003"}), Exception);
        EXPECT_TRUE(Said("Valid Old and New currency symbols must be specified."));
        EXPECT_FALSE(Converted());
        EXPECT_EQ(Currencies(), (Texts{"EUR", "EUR", ""}));
        EXPECT_EQ(Values(rt::PTR, "PTR_Amount"), (Texts{kNone, kNone, kNone}));
    }
}

// A factor of 1 is turned down by the check but not by the run: the currency changes, each row is
// still visited and counted, and 10.0002 * 1 leaves the amounts as they were.
TEST_P(RevalDb, AFactorOfOneStillPutsTheAccountIntoTheNewCurrency) {
    auto op = Op("EUR", "USD", 1.0);
    Run(*op);
    EXPECT_EQ(Currencies(), (Texts{"USD", "EUR"}));
    EXPECT_EQ(Values(rt::PTR, "PTR_Amount"), (Texts{kNone, kNone, kNone}));
    EXPECT_TRUE(Said("Converted 1001 Transactions=2 Valuations=1 Positions=2"));
}

TEST_P(RevalDb, AClientWithTwoConvertedAccountsHasItsTotalConvertedOnce) {
    // C-1 holds 1001 and 3003, 10.0002 each; its total is their sum. Converted one run at a time, the
    // total still ends at the sum of the converted values.
    Account("3003", "C-1");
    // The fixture gave the client 10.0002, the value of one account; with two accounts its total
    // has to be raised to their sum first.
    Query q(&db);
    q.SetSQL("UPDATE " + std::string(RecTypeTableName(rt::CDT)) +
             " SET CDT_TotalValue = 20.0004 WHERE CDT_TaxIdentifier = 'C-1'");
    q.ExecSQL();
    // Each run adds its account's change, 13.0003 - 10.0002 = 3.0001: 20.0004 becomes 23.0005,
    // then 26.0006. Multiplying the total by the factor in both runs would give about 33.8.
    Run(*Op(), {"1001"});
    Run(*Op(), {"3003"});
    EXPECT_EQ(Values(rt::ADT, "ADT_Value"), (Texts{kMoney, kNone, kMoney}));
    EXPECT_EQ(Values(rt::CDT, "CDT_TotalValue"), (Texts{"26.0006", kNone}));
}

// Shows that the account is the unit of the transaction: an error undoes the failing account,
// keeps those finished before it, and leaves data that the same run can be repeated on.
TEST_P(RevalDb, ADatabaseErrorInTheValuationsLeavesTheAccountWhollyUnconvertedUntilARerun) {
    const std::string valuations(RecTypeTableName(rt::PVL));
    // Refuses updates of 1001's valuation rows alone, so 2002 passes through the same table
    // without an error.
    testdb::RefuseWrites(db, GetParam(), "reval_refused", valuations, "UPDATE",
                         "OLD.PVL_ClientAccountNumber = '1001'");
    auto op = Op();
    // 2002 converts first and stays converted; 1001 fails in its valuations, after its account,
    // transactions and positions were changed.
    EXPECT_THROW(Run(*op, {"2002", "1001"}), Exception);
    // Read in account order, not run order: 1001 is first and back in "EUR", although its currency
    // was set before the valuations failed.
    EXPECT_EQ(Currencies(), (Texts{"EUR", "USD"}));
    EXPECT_TRUE(Said("Converted 2002 Transactions=1 Valuations=1 Positions=1"));
    EXPECT_FALSE(Said("Converted 1001"));
    // The first row of each table belongs to 1001 or its client C-1. The tables are ones converted
    // before the failure, plus the valuations themselves, so each must show the start value again.
    for (const auto& [rectype, column] : {std::pair{rt::ADT, "ADT_Value"}, {rt::CDT, "CDT_TotalValue"},
                                         {rt::PTR, "PTR_Amount"}, {rt::PPO, "PPO_Value"}, {rt::PVL, "PVL_Value"}})
        EXPECT_EQ(Values(rectype, column).front(), kNone) << column;

    // The same operation object is used for the second run, which works because converting changes
    // none of its parameters.
    testdb::AllowWrites(db, GetParam(), "reval_refused", valuations);
    lines.clear();
    Run(*op, {"2002", "1001"});
    // The base currency is what marks an account as done: 2002 no longer matches the old symbol
    // and is passed over, so the list can be repeated without removing finished accounts.
    EXPECT_EQ(Currencies(), (Texts{"USD", "USD"}));
    // 2002, already in the new currency, says nothing.
    EXPECT_EQ(lines, (Texts{"PercentDone 50%", "Converted 1001 Transactions=2 Valuations=1 Positions=2",
                            "PercentDone 100%"}));
    // Each account scaled once.
    EXPECT_EQ(Values(rt::PVL, "PVL_Value"), (Texts{kMoney, kMoney}));
    // A second scaling of 2002 would show here as 16.9004 instead of 13.0003.
    EXPECT_EQ(Values(rt::PTR, "PTR_Amount"), (Texts{kMoney, kMoney, kMoney}));
}

// Uses a bare operation for the defaults, since Op sets all four parameters. With these defaults
// the symbols are empty and the factor is 1, so an operation left unset cannot pass the check.
TEST_P(RevalDb, DefaultsAndPublishedTexts) {
    TCurrencyRevaluation fresh(Args());
    EXPECT_EQ(fresh.OldCurrencySymbol.str(), "");
    EXPECT_EQ(fresh.NewCurrencySymbol.str(), "");
    EXPECT_EQ(fresh.ConversionFactor, 1.0);
    EXPECT_EQ(fresh.DecimalPrecision, 2);

    // The symbol type cuts longer text without an error: the new symbol keeps its first seventeen
    // characters, "a symbol longer t". The cut text is what would be stored as the account's
    // currency.
    auto op = Op("EUR", "a symbol longer than seventeen", 1.25);
    // A value other than the default 2 and Op's 0, so the published text can only come from this
    // assignment.
    op->DecimalPrecision = 4;
    Texts names, texts;
    test::OwnPublished(*op, names, texts);
    // The names are compared in the order AddPublished pushes them, so adding, renaming or
    // reordering an entry there fails here.
    EXPECT_EQ(names, (Texts{"AOldCurrencySymbol", "ANewCurrencySymbol", "ConversionFactorStr", "DecimalPrecisionStr"}));
    EXPECT_EQ(op->PublishedText("AOldCurrencySymbol"), "EUR");
    EXPECT_EQ(op->PublishedText("ANewCurrencySymbol"), "a symbol longer t");
    EXPECT_EQ(op->PublishedText("ConversionFactorStr"), "1.25");
    EXPECT_EQ(op->PublishedText("DecimalPrecisionStr"), "4");
}

// Runs every test above once per database engine; the parameter is the engine that GetParam passes
// on when writes are refused or allowed.
QV_BOTH_BACKENDS(RevalDb);

}  // namespace
}  // namespace qv::bchcurreval_test
