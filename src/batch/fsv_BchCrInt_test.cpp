// Credit interest generation on both engines with the facade, the record classes and the valuation
// engine: cash interest from the account's rate rows, holding and currency interest from
// distribution rows, reruns, rate rows without an elapsed day, the parameter check and the
// published texts.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "batch/fsv_BchCrInt.h"
#include "batch/testsupport/BatchTestDb.h"
#include "engine/testsupport/ColValues.h"
#include "finops/testsupport/FinOpsTestDb.h"
#include "platform/db/Query.h"
#include "platform/db/testsupport/DbTestSupport.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Variant.h"

namespace qv::bchcrint_test {
namespace {

using Texts = std::vector<std::string>;
using test::ColValue;
// Record type numbers that Insert, Clear and StoredColumn take to pick the table; the column
// prefixes in the row literals must match the type passed.
constexpr int kADT = 3, kAIR = 10, kPTR = 12, kSLF = 19, kSDH = 24;
// Masks for the stored PTR_ProgCtrlBits integer. The generation passes bit numbers 15, 16 and 18
// to SetCtrlBit, so the same bits appear here already shifted.
constexpr int kForeignCashBit = 1 << 15, kForeignSecurityBit = 1 << 16, kInterestBit = 1 << 18;
// Thirty days from start to end. With a 365-day year, 3.65% on 10,000 earns exactly 1 a day, which
// keeps the expected amounts round.
const TDateTime kStart = EncodeDate(2024, 1, 1), kEnd = EncodeDate(2024, 1, 31);
// Lies before the period, so the opening balance already stands on the start day and its row is
// outside the range a run reads for replacement.
const TDateTime kSeeded = EncodeDate(2023, 12, 22);

TDateTime Jan(int day) { return EncodeDate(2024, 1, day); }
Variant D(TDateTime d) { return Variant::FromDate(d); }

// Yearly rates in percent. A rate left out is 0, so {Jan(31), 3.65} pays credit interest and
// charges nothing on a debit balance.
struct Rate {
    TDateTime date;
    double credit = 0, debit = 0, shortRate = 0;
};

// A transaction as stored.
struct Row {
    std::string tac, symbol, description;
    TDateTime date = 0;
    double qty = 0, xrate = 0;
    Currency local, amount;
    int bits = 0;
    // Code, symbol, day, local amount and amount (and quantity when there is one).
    std::string Text() const {
        std::string s = tac + " " + symbol + " " + FormatDateTime("mm/dd", date) + " l" + local.ToString() + " a" +
                        amount.ToString();
        if (qty != 0) s += " q" + FloatToStr(qty);
        return s;
    }
};

// Client C-1 with account A-1 in dollars and the interest class STD.
class CrIntDb : public test::BatchEngineDb {
protected:
    void SetUp() override {
        BatchEngineDb::SetUp();
        // Returning from the base's SetUp does not end this one: without the check a skipped or
        // failed setup would go on to insert into a database that is not ready.
        if (IsSkipped() || HasFatalFailure()) return;
        Insert(1, {{"CDT_TaxIdentifier", "C-1"}});
        Account("A-1");
    }
    void Account(const char* acct, const std::vector<ColValue>& more = {}) {
        // The interest class ties the account to the rate rows CashRate writes under the same
        // class; an account in another class would not match them.
        Insert(kADT, test::UnaccruedAccountRow(acct, test::With({{"ADT_IntClass", "STD"}}, more)));
    }
    // The account's cash balance from before the period on.
    void Cash(double balance, const char* acct = "A-1") {
        // The sign picks the code, a deposit or a withdrawal. PTR_CashBalance is stored as the
        // balance itself, which holds only while this is the account's first cash row.
        Insert(kPTR, test::TradeRow(acct, kSeeded, balance > 0 ? "DPF" : "WDF", "(CASH)", 0, balance,
                                    {{"PTR_Description", "seed"},
                                     {"PTR_LocalAmt", Currency::FromDouble(balance)},
                                     {"PTR_CashBalance", Currency::FromDouble(balance)}}));
    }
    // Rates belong to the interest class and not to an account, so each account of class STD
    // shares them.
    void CashRate(const Rate& r) {
        Insert(kAIR, {{"AIR_IntClass", "STD"},
                      {"AIR_Date", D(r.date)},
                      {"AIR_CreditRate", r.credit},
                      {"AIR_DebitRate", r.debit},
                      {"AIR_ShortRate", r.shortRate}});
    }
    // The generation reads the distribution columns as rates: amount per share as credit, quantity
    // per share as debit, reinvest price as short. The two zeros therefore mean no debit and no
    // short interest. The code decides whether a run reads the row at all: IRI and IOB are, others
    // are not.
    void HoldingRate(const char* symbol, const char* code, TDateTime date, double credit, double xrate = 1) {
        Insert(kSDH, {{"SDH_Symbol", symbol},
                      {"SDH_Date", D(date)},
                      {"SDH_DividendCode", code},
                      {"SDH_AmountPerShare", credit},
                      {"SDH_QuantityPerShare", 0.0},
                      {"SDH_ReinvestPrice", 0.0},
                      {"SDH_XRate", xrate},
                      {"SDH_TempRecord", false}});
    }
    // Client and accounts stay. The securities must go too, because a case inserts the same symbol
    // again with another currency.
    void Fresh() {
        for (int rectype : {kPTR, kAIR, kSDH, kSLF}) Clear(rectype);
    }

    // An empty symbol means the cash. The dates pass the parameter check, the end falling on the
    // payment date.
    std::unique_ptr<TCreditInterestGen> Op(const char* symbol = "") {
        auto op = std::make_unique<TCreditInterestGen>(Args());
        op->StartDate = kStart;
        op->EndDate = kEnd;
        op->PaymentDate = kEnd;
        op->AssetSymbol = symbol;
        return op;
    }
    void Run(TCreditInterestGen& op, const Texts& accounts = {"A-1"}) { RunFor(op, accounts); }

    // Every transaction of the account but the fixture's own, in the order written.
    std::vector<Row> Rows(const char* acct = "A-1") {
        std::vector<Row> out;
        // Reads the stored table rather than the operation's record set, so only what was really
        // written counts. Written order is not date order: a row entered before a run comes first
        // even with a later date.
        ForEachGeneratedTrans(acct, [&out](Query& q) {
            Row r;
            r.tac = q.FieldByName("PTR_TAC").AsString();
            r.symbol = q.FieldByName("PTR_Symbol").AsString();
            r.description = q.FieldByName("PTR_Description").AsString();
            r.date = q.FieldByName("PTR_Date").AsDateTime();
            r.qty = q.FieldByName("PTR_Quantity").AsFloat();
            r.xrate = q.FieldByName("PTR_XRate").AsFloat();
            r.local = q.FieldByName("PTR_LocalAmt").AsCurrency();
            r.amount = q.FieldByName("PTR_Amount").AsCurrency();
            r.bits = q.FieldByName("PTR_ProgCtrlBits").AsInteger();
            out.push_back(r);
        });
        return out;
    }
    // The description carries the days counted, the balance and the rate, so comparing these texts
    // also checks what the amount was computed from.
    Texts RowTexts(const char* acct = "A-1") {
        Texts out;
        for (const Row& r : Rows(acct)) out.push_back(r.Text() + " " + r.description);
        return out;
    }
};

// Cash interest from the account's rate rows, each row counting from the previous one's date.
TEST_P(CrIntDb, CashInterestFromTheRateRows) {
    struct Case {
        const char* name;
        double balance;
        std::vector<Rate> rates;
        bool debitOnly;
        Texts rows;
    };
    // Interest is balance x rate x days / 365. First case: 10,000 x 3.65% x 10 days = 10, then
    // 10,010 x 7.3% x 20 days = 40.04; the second balance includes the first row because that was
    // written before the second was computed. The debit case is 10,000 x 7.3% x 30 days = 60,
    // taken off. Debit only still leaves a marked row of zero. In the last two cases the first
    // rate row yields nothing and the second counts 30 days from January 1.
    const Case cases[] = {
        {"two rate rows give two rows, the second from the first's date",
         10000,
         {{Jan(11), 3.65, 7.3}, {Jan(31), 7.3, 7.3}},
         false,
         {"IOB (CASH) 01/11 l10 a10 >>01/01-01/11 Credit Cash= $10,000.00 @3.65%",
          "IOB (CASH) 01/31 l40.04 a40.04 >>01/11-01/31 Credit Cash= $10,010.00 @7.3%"}},
        {"a debit balance pays the debit rate", -10000, {{Jan(31), 2, 7.3}}, false,
         {"IOB (CASH) 01/31 l-60 a-60 >>01/01-01/31 -Debit Cash= $10,000.00 @7.3%"}},
        {"debit only earns no credit interest", 10000, {{Jan(31), 3.65, 7.3}}, true,
         {"IOB (CASH) 01/31 l0 a0 >>01/01-01/31"}},
        {"a rate row in force from before the start still counts from the start", 10000,
         {{EncodeDate(2023, 12, 15), 3.65}, {Jan(31), 3.65}}, false,
         {"IOB (CASH) 01/31 l30 a30 >>01/01-01/31 Credit Cash= $10,000.00 @3.65%"}},
        // The rate in force on the start day comes first: no day has passed for it.
        {"a rate row on the start day makes no row", 10000, {{kStart, 3.65}, {Jan(31), 3.65}}, false,
         {"IOB (CASH) 01/31 l30 a30 >>01/01-01/31 Credit Cash= $10,000.00 @3.65%"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Interest rows left from the case before would raise the balance, and its rates would add
        // rows.
        Fresh();
        Cash(c.balance);
        for (const Rate& r : c.rates) CashRate(r);
        auto op = Op();
        op->DebitOnly = c.debitOnly;
        // The nameless entry must be reported and passed over without keeping A-1 from its
        // interest.
        Run(*op, {"", "A-1"});
        EXPECT_EQ(RowTexts(), c.rows);
        for (const Row& r : Rows()) {
            EXPECT_EQ(r.bits & kInterestBit, kInterestBit) << r.Text();
            EXPECT_EQ(r.bits & (kForeignCashBit | kForeignSecurityBit), 0) << r.Text();
        }
        // The run writes the default symbol back into the parameter, so the published text shows
        // it too.
        EXPECT_EQ(op->AssetSymbol.str(), "(CASH)");
        EXPECT_EQ(op->PublishedText("AAssetSymbol"), "(CASH)");
        // The start date moves along the rate rows during an account. Were it left at January 31,
        // the next account of the list would find no days to pay for.
        EXPECT_EQ(op->StartDate, kStart) << "put back after the account";
        EXPECT_TRUE(Said("Entry 1 of the account list names no account and was skipped."));
        // Counts the rate rows read, not the rows made: the last two cases report 2 and write 1.
        EXPECT_TRUE(Said("Int. Rec. Ct=" + std::to_string(c.rates.size())));
        EXPECT_TRUE(Said("Inserting Cr/Db interest for A-1 and (CASH)"));
    }
    // Belongs to the rate row dated on the start day, where no day lies between it and the
    // previous interest date.
    EXPECT_TRUE(Said("A-1 0 Days"));
}

// A rerun replaces the cash's interest rows of the period and leaves a currency's and the ones
// entered by hand; without a rate row it removes nothing.
TEST_P(CrIntDb, ARerunReplacesTheCashInterestRows) {
    Cash(10000);
    CashRate({Jan(11), 3.65});
    CashRate({Jan(31), 7.3});
    // Carries the interest mark, so only its symbol keeps it from being replaced by the cash run.
    Insert(kPTR, test::TradeRow("A-1", Jan(15), "IOB", "EUR", 0, 3, {{"PTR_Description", ">>01/01-01/15 EUR"}}));
    // The opposite case: the cash's own symbol and code, kept only because its description lacks
    // the mark.
    Insert(kPTR, test::TradeRow("A-1", Jan(20), "IOB", "(CASH)", 0, 5, {{"PTR_Description", "bank interest"}}));
    auto first = Op();
    Run(*first);
    const Texts once = RowTexts();
    // Two rows entered by hand and one for each of the two rate rows.
    ASSERT_EQ(once.size(), 4u);
    EXPECT_EQ(once[0], "IOB EUR 01/15 l0 a3 >>01/01-01/15 EUR");
    EXPECT_EQ(once[1], "IOB (CASH) 01/20 l0 a5 bank interest");

    auto again = Op();
    Run(*again);
    // Equal texts show that the old rows were gone before the new ones were computed; otherwise
    // the rows would double or earn interest on the earlier interest.
    EXPECT_EQ(RowTexts(), once);

    // With no rate row the account is left before the removal step, so the earlier interest
    // survives.
    Clear(kAIR);
    auto noRates = Op();
    Run(*noRates);
    EXPECT_EQ(RowTexts(), once);
    EXPECT_TRUE(Said("Int. Rec. Ct=0"));
}

// A rerun into the blotter takes the first run's row out of the transactions table, and the later
// cash balances no longer count it.
TEST_P(CrIntDb, ABlotterRerunRecomputesWithoutTheReplacedRow) {
    Cash(10000);
    CashRate({Jan(31), 3.65});
    // Dated after the period, so no run touches the row itself; its stored balance, 10,000 - 100 =
    // 9,900, shows whether a recomputation reached the later rows.
    Insert(kPTR, test::TradeRow("A-1", EncodeDate(2024, 2, 5), "WDF", "(CASH)", 0, -100,
                                {{"PTR_Description", "seed"}, {"PTR_CashBalance", Currency::FromDouble(9900)}}));
    const auto laterBalance = [this] {
        // Ordered by date, the last value is that of the February withdrawal.
        return test::StoredColumn(db, kPTR, "PTR_CashBalance", "PTR_Date").back();
    };
    auto first = Op();
    Run(*first);
    ASSERT_EQ(RowTexts(), Texts{"IOB (CASH) 01/31 l30 a30 >>01/01-01/31 Credit Cash= $10,000.00 @3.65%"});
    // 10,000 + 30 interest - 100 withdrawn.
    EXPECT_EQ(laterBalance(), "9930");

    auto again = Op();
    // Removal still works on the transactions table while the new row goes to the blotter, so the
    // 30 leaves the balances and is not put back.
    again->SendToTransBlotter = true;
    Run(*again);
    EXPECT_TRUE(Rows().empty());
    EXPECT_EQ(Stored(4, "ATB_Description", "ATB_Sequence"), Texts{">>01/01-01/31 Credit Cash= $10,000.00 @3.65%"});
    // Back from 9,930. Sending a row to the blotter recomputes nothing, so this depends on the
    // run's own recomputation for the removed row.
    EXPECT_EQ(laterBalance(), "9900");
}

// A holding's interest from its distribution rows: IRI rows whose quantity is the interest, marked
// foreign when the holding is in another currency than the account; a rerun gives the same rows.
TEST_P(CrIntDb, HoldingInterestFromDistributionRows) {
    struct Case {
        const char* name;
        const char* currency;
        int foreignBits;
        Texts rows;
    };
    // 10,000 shares x 3.65% x 10 days = 10, then 10,010 x 3.65% x 20 days = 20.02, since the first
    // interest was added to the holding. The amounts are the same in both currencies: a holding
    // that is not itself a currency is only marked foreign, not converted.
    const Case cases[] = {
        {"in the account's currency", "$", 0,
         {"IRI MMF 01/11 l10 a10 q10 >>01/01-01/11 Credit Cash= $10,000.00 @3.65%",
          "IRI MMF 01/31 l20.02 a20.02 q20.02 >>01/11-01/31 Credit Cash= $10,010.00 @3.65%"}},
        {"in another currency", "EUR", kForeignSecurityBit,
         {"IRI MMF 01/11 l10 a10 q10 >>01/01-01/11 Credit Cash= $10,000.00 @3.65%",
          "IRI MMF 01/31 l20.02 a20.02 q20.02 >>01/11-01/31 Credit Cash= $10,010.00 @3.65%"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        Insert(kSLF, test::SecurityRow("MMF", {{"SLF_Currency", c.currency}}));
        Insert(kPTR, test::TradeRow("A-1", kSeeded, "BUY", "MMF", 10000, -10000,
                                    {{"PTR_Description", "seed"}, {"PTR_ShareBalance", 10000.0}}));
        HoldingRate("MMF", "IRI", Jan(11), 3.65);
        HoldingRate("MMF", "IRI", Jan(31), 3.65);
        // Bears the same rate, so reading it by mistake would show as a third row and as a count
        // of 3 below.
        HoldingRate("MMF", "DV+", Jan(20), 3.65);  // not an interest row
        auto op = Op("MMF");
        Run(*op);
        EXPECT_EQ(RowTexts(), c.rows);
        for (const Row& r : Rows())
            EXPECT_EQ(r.bits & (kForeignCashBit | kForeignSecurityBit | kInterestBit), c.foreignBits | kInterestBit);
        EXPECT_TRUE(Said("SDH rec ct=2"));
        EXPECT_TRUE(Said("Inserting Cr/Db interest for A-1 and MMF"));
        // The security's currency differs from its symbol, so the foreign-cash branch must not be
        // entered.
        EXPECT_FALSE(Said("IsFornCash"));

        auto again = Op("MMF");
        Run(*again);
        EXPECT_EQ(RowTexts(), c.rows);
    }
}

// A currency holding needs foreign-cash accounting; with it the row carries the rate of the
// distribution row and a rerun replaces it.
TEST_P(CrIntDb, ACurrencyHoldingNeedsForeignCashAccounting) {
    Account("A-2", {{"ADT_ForeignCashAcctg", true}});
    // A security whose currency is its own symbol is what makes the run treat it as foreign cash.
    Insert(kSLF, test::SecurityRow("EUR", {{"SLF_Currency", "EUR"}}));
    // Both accounts hold the same 10,000, worth 11,000 at 1.1, so the accounting setting alone
    // explains the different outcome.
    for (const char* acct : {"A-1", "A-2"})
        Insert(kPTR, test::TradeRow(acct, kSeeded, "DFC", "EUR", 0, 11000,
                                    {{"PTR_Description", "seed"},
                                     {"PTR_LocalAmt", Currency::FromDouble(10000)},
                                     {"PTR_ShareBalance", 10000.0},
                                     {"PTR_ProgCtrlBits", kForeignCashBit}}));
    // The distribution row is coded IOB, yet the interest it produces is written as IRI.
    HoldingRate("EUR", "IOB", Jan(11), 3.65, 1.1);

    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "first run" : "rerun");
        auto op = Op("EUR");
        Run(*op, {"A-1", "A-2"});
        EXPECT_TRUE(Said("IsFornCash EUR"));
        EXPECT_TRUE(Said("IsFornCash not allowed"));
        // A-1 is left before anything is read or inserted, and the list goes on to A-2.
        EXPECT_FALSE(Said("Inserting Cr/Db interest for A-1 and EUR"));
        EXPECT_TRUE(Rows("A-1").empty());
        const std::vector<Row> rows = Rows("A-2");
        // Still one row after the rerun: the earlier IRI row was found by its mark and replaced.
        ASSERT_EQ(rows.size(), 1u);
        // 10,000 x 3.65% x 10 days = 10 in the currency; times 1.1 gives the amount of 11.
        EXPECT_EQ(rows[0].Text(), "IRI EUR 01/11 l10 a11 q10");
        EXPECT_DOUBLE_EQ(rows[0].xrate, 1.1);
        EXPECT_EQ(rows[0].bits & (kForeignCashBit | kForeignSecurityBit | kInterestBit),
                  kForeignCashBit | kForeignSecurityBit | kInterestBit);
    }
}

TEST_P(CrIntDb, TheDatesAreChecked) {
    // The fixed test clock may carry a time of day, while the constructor takes dates without one.
    const TDateTime today = std::floor(test::kFinOpsToday);
    {
        TCreditInterestGen op(Args());
        EXPECT_EQ(op.StartDate, today);
        EXPECT_EQ(op.EndDate, today);
        EXPECT_EQ(op.PaymentDate, today);
        EXPECT_TRUE(op.AssetSymbol.empty());
    }
    struct Case {
        const char* name;
        TDateTime start, end, payment;
        bool valid;
        TDateTime startAfter;
    };
    // Only equal start and end dates are adjusted, and before the check; a rejected period keeps
    // the start it was given. A start of 0 counts as not set.
    const Case cases[] = {
        {"today throughout starts a day earlier", today, today, today, true, today - 1},
        {"equal start and end start a day earlier", kEnd, kEnd, kEnd, true, kEnd - 1},
        {"a period ending on the payment date", kStart, kEnd, kEnd, true, kStart},
        {"an end after the payment date", kStart, kEnd, kEnd - 1, false, kStart},
        {"a start after the end", kEnd, kStart, kEnd, false, kEnd},
        {"no start", 0, kEnd, kEnd, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto op = Op();
        op->StartDate = c.start;
        op->EndDate = c.end;
        op->PaymentDate = c.payment;
        // Earlier lines would otherwise answer the check that nothing was said.
        lines.clear();
        // A leftover text shows that a successful check empties the message.
        std::string msg = "stale";
        EXPECT_EQ(op->ValidInputData(msg), c.valid);
        EXPECT_EQ(msg, c.valid ? "" : "Valid start, end and payment dates must be specified.");
        EXPECT_EQ(op->StartDate, c.startAfter);
        EXPECT_FALSE(Said("Valid start")) << "given back, not said";
    }
}

TEST_P(CrIntDb, PublishedTexts) {
    auto op = Op("MMF");
    op->CreditOnly = true;
    // Half a day is added to show that the payment date is published with its time and not cut to
    // the day.
    op->PaymentDate = kEnd + 0.5;
    EXPECT_EQ(op->PublishedText("StartDateStr"), TBatchOps::PublishedNumber(kStart));
    EXPECT_EQ(op->PublishedText("EndDateStr"), TBatchOps::PublishedNumber(kEnd));
    EXPECT_EQ(op->PublishedText("AAssetSymbol"), "MMF");
    EXPECT_EQ(op->PublishedText("PaymentDateStr"), TBatchOps::PublishedNumber(kEnd + 0.5));
    EXPECT_EQ(op->PublishedText("CreditOnlyStr"), "True");
    EXPECT_EQ(op->PublishedText("DebitOnlyStr"), "False");
    Texts names, texts;
    // Leaves the base's entries aside; the names must come in the order AddPublished appends them.
    test::OwnPublished(*op, names, texts);
    EXPECT_EQ(names, (Texts{"StartDateStr", "EndDateStr", "AAssetSymbol", "PaymentDateStr", "CreditOnlyStr",
                            "DebitOnlyStr"}));
}

}  // namespace

// Parameterized tests need an instantiation to run; this one gives them both database backends.
QV_BOTH_BACKENDS(CrIntDb);

}  // namespace qv::bchcrint_test
