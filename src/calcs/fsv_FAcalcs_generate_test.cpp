// Fund generations on both engines: a total split by the participants' shares or per share, the
// reinvesting participants' codes and shares, expense factors, share distributions, end-date copies,
// exclusions and inclusions by participant codes, the as-of date of the accounts and the
// representatives' shares of fees and concessions.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cmath>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "calcs/fsv_FAcalcs.h"
#include "calcs/testsupport/FundTestDb.h"
#include "finops/FAcalcsIntf.h"
#include "finops/TFsvOps.h"
#include "foundation/QVTacCodes.h"
#include "platform/rtl/Exception.h"
#include "schema/fs_TabDefs.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_PFTfields.h"
#include "schema/fsv_PTRfields.h"

namespace qv::fagen_test {
namespace {

using test::FDay;
using test::FMoney;
using test::kFund;

// Fills a test fund with participants and share purchases, runs a generation, usually for the
// first quarter of 2024, and compares the rows read back from the database with the expected
// codes, amounts, shares, control bits and descriptions. Gen builds the request, a case changes
// the switches it is about, and Rows with its variants reads what was booked. The cases of one
// test share a database, so table-driven tests clear it between runs. Participants whose terms
// matter have to be stored before RefetchPFArecs, and that call has to come before the generation.
const TDateTime kJoin = EncodeDate(2024, 1, 2);
const TDateTime kFrom = EncodeDate(2024, 1, 1);
const TDateTime kTo = EncodeDate(2024, 3, 31);
const TDateTime kEx = EncodeDate(2024, 3, 28);
const TDateTime kTrans = EncodeDate(2024, 3, 29);
// At this price the usual amounts give short share counts: 750 / 12.5 = 60 and 30 / 12.5 = 2.4.
constexpr double kNav = 12.5;

// Bits count from 0, so Bit(6) is 64 and Bit(14) is 16384; the checks combine them into masks over
// the ProgCtrlBits value.
int Bit(int n) { return 1 << n; }

// A participant transaction as the generation left it.
struct Row {
    // The amount is kept as the Currency's text, so that a rounded value such as "7.54" compares
    // exactly; shares and NAV stay doubles and are compared with a tolerance.
    std::string acct, tac, amount;
    double quantity = 0;
    double nav = 0;
    int bits = 0;
    std::string description;
    TDateTime date = 0;
};

// The base supplies the database, the Ops and Calcs objects and the insert helpers. Added here are
// the standard holders, the request and the readers of its result.
class FundGenDb : public test::FundDb {
protected:
    // The fund's participants and dealings of a former case gone.
    void Reset() {
        // Client accounts (kFundADT) are not in this list, so a test that inserts one cannot rely
        // on Reset to remove it.
        for (int rectype : {test::kFundPFA, test::kFundPFT, test::kFundPTR, test::kFundPLS, test::kFundPVL})
            Clear(rectype);
    }
    // A and B hold 300 and 100 shares since 2 January.
    void Holders(const std::vector<test::ColValue>& a = {}, const std::vector<test::ColValue>& b = {}) {
        // A holds 300 of 400 shares and so takes 3/4 of a total, B takes 1/4. The extra columns in
        // a and b go to the participant rows, not to the purchases.
        Participant("A", a);
        Participant("B", b);
        Pft(kJoin, "A", "BYD", "-3000", 300, 10, {{"PFT_CumAcctQuantity", 300.0}, {"PFT_CumTotQuantity", 300.0}});
        // The cumulative figures are written by hand: the account's counts B's own 100 shares, the
        // total runs on from A's 300 to 400. A changed quantity needs both adjusted.
        Pft(kJoin, "B", "BYD", "-1000", 100, 10, {{"PFT_CumAcctQuantity", 100.0}, {"PFT_CumTotQuantity", 400.0}});
        // Has to follow the inserts, so that the participants just stored are among the records
        // Calcs works with.
        Calcs().RefetchPFArecs();
    }
    // The participant reinvests its distributions.
    void Reinvests(const char* acct) {
        // The row is keyed by the fund's account, with the participant's account number in the
        // symbol column.
        Insert(test::kFundPLS, {{"PLS_ClientAccountNumber", kFund}, {"PLS_Symbol", acct}, {"PLS_Distributions", 4}});
    }

    static TGenerateTransactions Gen(const char* tac, const char* amount) {
        // Switches not set here keep the defaults of TGenerateTransactions; a case turns on what
        // it needs after the call.
        TGenerateTransactions g;
        g.FromDate = kFrom;
        g.ToDate = kTo;
        g.ExDate = kEx;
        g.TransactionDate = kTrans;
        g.TAC = tac;
        g.Amount = Currency::FromString(amount);
        g.ReinvestmentNAV = kNav;
        return g;
    }

    // The fund's participant transactions dated after from up to to, by account, date and code.
    std::vector<Row> Rows(TDateTime from = kTrans - 1, TDateTime to = kTrans + 1) {
        // The default window takes in the transaction date and the day after it, so end-date
        // copies show up while the purchases of January stay out.
        std::vector<Row> rows;
        auto rec = Ops().GetPFTrecsForDateRange(kFund, "*", "*", TacSet(), from, to, "*");
        for (rec->FsFirst(); rec->IsOnRecord() && !rec->Eof(); rec->Next())
            rows.push_back({rec->TFldValue(pftf::FAccountNum).AsString(), rec->TFldValue(pftf::TAC).AsString(),
                            rec->TFldValue(pftf::Amount).AsCurrency().ToString(),
                            rec->TFldValue(pftf::Quantity).AsDouble(), rec->TFldValue(pftf::NAVprice).AsDouble(),
                            rec->TFldValue(pftf::ProgCtrlBits).AsInteger(),
                            rec->TFldValue(pftf::Description).AsString(), rec->TFldValue(pftf::Date).AsDate()});
        // The query's own order is not relied on. Sorting by account, then date, puts A before B
        // and an end-date copy right behind its original, which the index checks need.
        std::sort(rows.begin(), rows.end(), [](const Row& x, const Row& y) {
            return std::tie(x.acct, x.date, x.tac) < std::tie(y.acct, y.date, y.tac);
        });
        return rows;
    }
    std::vector<Row> RowsOf(const std::string& acct) {
        // Keeps the order of Rows: with an end-date copy, index 0 is the original and index 1 the
        // copy.
        std::vector<Row> all = Rows(), mine;
        for (const Row& r : all)
            if (r.acct == acct) mine.push_back(r);
        return mine;
    }
    // A fee generation from the participants' own terms over the period, booked on its last day
    // with end-date copies; the rows of that day and the next.
    std::vector<Row> FeesFromOwnTerms(const char* tac, TDateTime from, TDateTime to, double nav) {
        // The callers insert their participants directly, without Holders, so the reload has to
        // happen here.
        Calcs().RefetchPFArecs();
        TGenerateTransactions g = Gen(tac, "0");
        g.FromDate = from;
        g.ToDate = to;
        g.ExDate = to;
        g.TransactionDate = to;
        g.ReinvestmentNAV = nav;
        // The amount passed to Gen is "0" because the fees are to come from the participants' own
        // percentages and not from a total to split.
        g.UseAcctRates = true;
        g.IsEndDateTrans = true;
        Calcs().GenerateFAdistributions(g);
        // Starts a day earlier because the lower bound is left out; the result holds the rows of
        // the booking day and their copies of the next.
        return Rows(to - 1, to + 1);
    }
    // rows[0] is acct's fee of day with its shares and rows[1] its end-date copy.
    static void ExpectFeeAndCopy(const std::vector<Row>& rows, const char* acct, TDateTime day, const char* amount,
                                 double shares, const std::string& description) {
        // Reads rows[0] and rows[1] unchecked, so the caller has to assert the row count first.
        for (std::size_t i : {0u, 1u}) {
            SCOPED_TRACE(i);
            EXPECT_EQ(rows[i].acct, acct);
            EXPECT_EQ(rows[i].date, day + static_cast<double>(i));
            EXPECT_EQ(rows[i].tac, rows[0].tac);
            EXPECT_EQ(rows[i].amount, amount);
            EXPECT_NEAR(rows[i].quantity, shares, 1e-9);
            EXPECT_EQ(rows[i].description, description);
        }
        // Bits 6 and 14 are both required on the copy; the original's bits are not checked.
        EXPECT_EQ(rows[1].bits & (Bit(6) | Bit(14)), Bit(6) | Bit(14));
    }
    // The fund's concession rows of the day after the transaction date: the mirror row (bit 19) or
    // the description, then the amount.
    std::vector<std::string> Concessions() {
        std::vector<std::string> out;
        auto rows = Ops().GetPTRRecsForDateRange(kFund, "FA~CONCES", TacSet(), kTrans, kTrans + 1, "*");
        for (rows->FsFirst(); rows->IsOnRecord() && !rows->Eof(); rows->Next())
            out.push_back((rows->GetCtrlBit(19) ? std::string("mirror")
                                                : rows->TFldValue(ptrf::Description).AsString()) +
                          " " + rows->TFldValue(ptrf::Amount).AsCurrency().ToString());
        // Descending order puts "mirror" before "Payment to", since lower-case letters sort behind
        // capitals; the expected lists are written in that order.
        std::sort(out.begin(), out.end(), std::greater<>());
        return out;
    }
    // "acct tac amount" of every generated row of the transaction date.
    std::vector<std::string> Booked() {
        // The window ends on the transaction date, so end-date copies of the next day are left
        // out.
        std::vector<std::string> out;
        for (const Row& r : Rows(kTrans - 1, kTrans)) out.push_back(r.acct + " " + r.tac + " " + r.amount);
        return out;
    }
};

// ---- the share basis and the amounts

TEST_P(FundGenDb, ATotalIsSplitByTheParticipantsSharesAndAnAmountPerShareByTheirOwn) {
    // With perShare off, amount and fee are totals for the fund; with it on, both are rates
    // multiplied by the participant's own shares.
    struct Case {
        const char* name;
        const char* amount;
        const char* fee;
        bool perShare;
        std::vector<std::string> booked;
        std::vector<std::string> fees;
    };
    // With 300 and 100 shares, 1000 splits into 750 and 250, while 0.5 per share gives 150 and 50.
    // Of 10.05 the parts 7.5375 and 2.5125 round to 7.54 and 2.51, which still add up to 10.05.
    const std::vector<Case> cases = {
        {"total", "1000", "40", false, {"A DVW 750", "B DVW 250"}, {"30", "10"}},
        {"per share", "0.5", "0.1", true, {"A DVW 150", "B DVW 50"}, {"30", "10"}},
        // Shares of an amount round to the user's amount decimals.
        {"rounded", "10.05", "0", false, {"A DVW 7.54", "B DVW 2.51"}, {"0", "0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without the reset the rows of the former case would be read back too and its purchases
        // would count twice.
        Reset();
        Holders();
        TGenerateTransactions g = Gen("DVW", c.amount);
        g.Fee = Currency::FromString(c.fee);
        g.PerShrAmts = c.perShare;
        Calcs().GenerateFAdistributions(g);
        EXPECT_EQ(Booked(), c.booked);
        std::vector<std::string> fees;
        for (const Row& r : Rows(kTrans - 1, kTrans)) {
            // Row carries no fee, so it is read again by account; this takes the record the query
            // opens on and relies on one row per participant that day.
            fees.push_back([&] {
                auto rec = Ops().GetPFTrecsForDateRange(kFund, r.acct, "*", TacSet(), kTrans - 1, kTrans, "*");
                return rec->TFldValue(pftf::Fee).AsCurrency().ToString();
            }());
            // A cash distribution of a participant who does not reinvest moves no shares.
            EXPECT_EQ(r.quantity, 0) << r.acct;
            // The mask checks three bits at once: 14 has to be set, 6 and 12 have to be clear.
            EXPECT_EQ(r.bits & (Bit(14) | Bit(6) | Bit(12)), Bit(14)) << r.acct;
            // The reinvestment NAV is expected on the row even though no shares are booked.
            EXPECT_DOUBLE_EQ(r.nav, kNav);
        }
        EXPECT_EQ(fees, c.fees);
    }
}

// Two ways to end without rows: a participant without purchases gives no shares to split by and is
// passed over quietly, while a code that does not exist raises an error.
TEST_P(FundGenDb, NoBasisGeneratesNothingAndAnUnknownCodeIsRefused) {
    Participant("A");
    TGenerateTransactions g = Gen("DVW", "1000");
    Calcs().GenerateFAdistributions(g);
    // The window is wider than the usual one, so a row booked on some other day of the period
    // would be noticed as well.
    EXPECT_TRUE(Rows(kFrom, kTo + 5).empty());

    Reset();
    Holders();
    TGenerateTransactions bad = Gen("ZZZ", "1000");
    try {
        Calcs().GenerateFAdistributions(bad);
        ADD_FAILURE() << "an unknown code was generated";
    } catch (const Exception& e) {
        // The message has to name the refused code, which is why the exception is caught here and
        // not just expected.
        EXPECT_NE(std::string(e.what()).find("\"ZZZ\" is none"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(Rows().empty());
}

// The participants' rows and the fund's own transactions have to be stored together or not at all.
// The dropped table is not put back, so Reset, which clears it, cannot be used later in this test.
TEST_P(FundGenDb, AGenerationThatFailsPartWayLeavesNoRows) {
    Holders();
    // The fund's own transactions cannot be written: the mirror step after the rows' save fails.
    db.Execute("DROP TABLE " + std::string(RecTypeTableName(test::kFundPTR)));
    TGenerateTransactions g = Gen("DVW", "1000");
    EXPECT_THROW(Calcs().GenerateFAdistributions(g), std::exception);
    EXPECT_TRUE(Rows().empty());
}

// The valuation's stated NAV of 10 has to be used, and not its value over its shares, 5000 / 400 =
// 12.5. A's 750 then buys 75 shares.
TEST_P(FundGenDb, AReinvestmentNAVOfZeroIsTheFundsNAVOfTheDayAndIsWrittenBack) {
    Holders();
    Reinvests("A");
    FundValuation(kTrans, "5000", 400, 10.0);
    TGenerateTransactions g = Gen("DVW", "1000");
    g.ReinvestmentNAV = 0;
    Calcs().GenerateFAdistributions(g);
    // The generation takes the request by reference, so the caller sees the price that was used.
    EXPECT_DOUBLE_EQ(g.ReinvestmentNAV, 10.0);
    const std::vector<Row> a = RowsOf("A");
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].tac, "DRI");
    EXPECT_DOUBLE_EQ(a[0].quantity, 75.0);
    EXPECT_DOUBLE_EQ(a[0].nav, 10.0);
}

// ---- the reinvesting participant's code and shares

TEST_P(FundGenDb, AReinvestingParticipantsCashCodeBecomesItsReinvestmentWithSharesAtTheNAV) {
    // The sign of the amount matters as well as the code: INW turns into IRI for a credit of 40
    // and into MIS for a charge of -40.
    struct Case {
        const char* tac;
        const char* amount;
        const char* reinvested;  // A's code; B keeps the generated one
        double shares;           // A's, at the reinvestment NAV
        double sharesB;
    };
    // A charge sells shares, a distribution buys them.
    const std::vector<Case> cases = {
        {"DVW", "1000", "DRI", 60, 0},    {"INW", "40", "IRI", 2.4, 0},    {"INW", "-40", "MIS", -2.4, 0},
        {"CGW", "400", "CGR", 24, 0},     {"SGW", "400", "SGR", 24, 0},    {"RCW", "400", "RCR", 24, 0},
        {"DST", "400", "DSR", 24, 0},     {"FEE", "-40", "FES", -2.4, 0},  {"OFE", "-40", "OFS", -2.4, 0},
        // Reinvestments and share-sold fees are booked in shares for everyone.
        {"DRI", "1000", "DRI", 60, 20},   {"PCS", "-40", "PCS", -2.4, -0.8}, {"MFS", "-40", "MFS", -2.4, -0.8},
    };
    // Shares are the participant's part over the NAV: A gets 1000 * 3/4 / 12.5 = 60 and B, where
    // its code books shares, 1000 * 1/4 / 12.5 = 20. For -40 that is -30 / 12.5 = -2.4 and -10 /
    // 12.5 = -0.8.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tac) + " " + c.amount);
        Reset();
        Holders();
        Reinvests("A");
        TGenerateTransactions g = Gen(c.tac, c.amount);
        Calcs().GenerateFAdistributions(g);
        const std::vector<Row> a = RowsOf("A"), b = RowsOf("B");
        // A count other than one ends the test here, before the rows are indexed.
        ASSERT_EQ(a.size(), 1u);
        ASSERT_EQ(b.size(), 1u);
        EXPECT_EQ(a[0].tac, c.reinvested);
        EXPECT_NEAR(a[0].quantity, c.shares, 1e-9);
        EXPECT_DOUBLE_EQ(a[0].nav, kNav);
        // B has no reinvestment row, so its code stays; its shares are 0 unless the code itself is
        // booked in shares.
        EXPECT_EQ(b[0].tac, c.tac);
        EXPECT_NEAR(b[0].quantity, c.sharesB, 1e-9);
    }
}

// ---- expense factors and share distributions

TEST_P(FundGenDb, AnExpenseIsScaledByTheParticipantsExpenseFactorAndDroppedAtZero) {
    // A factor applies to the participant's own part after the split and leaves the others alone.
    struct Case {
        double factorA, factorB;
        std::vector<std::string> booked;
    };
    // With factors 0.5 and 2 the parts -300 and -100 become -150 and -200, together -350 and not
    // the -400 asked for. With A at 0, B still pays -100 and does not take over A's part.
    const std::vector<Case> cases = {
        {1, 1, {"A EXP -300", "B EXP -100"}},
        {0, 1, {"B EXP -100"}},
        {0.5, 2, {"A EXP -150", "B EXP -200"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.factorA);
        Reset();
        Holders({{"PFA_ExpenseFactor", c.factorA}}, {{"PFA_ExpenseFactor", c.factorB}});
        TGenerateTransactions g = Gen("EXP", "-400");
        Calcs().GenerateFAdistributions(g);
        EXPECT_EQ(Booked(), c.booked);
    }
}

// Amount 0 with a quantity per share hands out shares alone. A reinvests but still keeps DVW,
// because there is no cash to turn into shares.
TEST_P(FundGenDb, AShareDistributionWithoutAmountBooksRoundedSharesWithBitSixAndKeepsItsCode) {
    Holders();
    Reinvests("A");
    TGenerateTransactions g = Gen("DVW", "0");
    // Gives 300 * 0.1234567 = 37.03701 shares for A and 100 * 0.1234567 = 12.34567 for B.
    g.QuantityPerShare = 0.1234567;
    Calcs().GenerateFAdistributions(g);
    const std::vector<Row> rows = Rows(kTrans - 1, kTrans);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].tac, "DVW");  // no reinvestment code for shares handed out
    EXPECT_DOUBLE_EQ(rows[0].quantity, 37.03701);
    EXPECT_DOUBLE_EQ(rows[1].quantity, 12.34567);
    for (const Row& r : rows) {
        EXPECT_EQ(r.amount, "0");
        EXPECT_TRUE(r.bits & Bit(6)) << r.acct;
    }
}

// A copy needs three things together: a cash fee code, the end-date switch and shares on the row.
// The last three cases each take one of them away.
TEST_P(FundGenDb, AnEndDateFeeWithSharesIsCopiedToTheNextDay) {
    struct Case {
        const char* tac;
        bool endDate;
        double perShare;
        bool copied;
    };
    const std::vector<Case> cases = {
        {"FEE", true, -0.01, true},
        {"FEE", false, -0.01, false},
        {"FEE", true, 0, false},     // without shares
        {"DVW", true, 0.01, false},  // no cash fee
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tac) + (c.endDate ? " end date" : "") + " " + std::to_string(c.perShare));
        Reset();
        Holders();
        TGenerateTransactions g = Gen(c.tac, "-40");
        g.IsEndDateTrans = c.endDate;
        g.QuantityPerShare = c.perShare;
        Calcs().GenerateFAdistributions(g);
        const std::vector<Row> a = RowsOf("A");
        // RowsOf also looks at the day after the transaction date, so an unwanted copy would raise
        // the count to 2.
        ASSERT_EQ(a.size(), c.copied ? 2u : 1u);
        if (!c.copied) continue;
        EXPECT_EQ(a[1].date, kTrans + 1);
        EXPECT_EQ(a[1].tac, a[0].tac);
        EXPECT_EQ(a[1].amount, a[0].amount);
        EXPECT_DOUBLE_EQ(a[1].quantity, a[0].quantity);
        // A's shares are 300 * -0.01 = -3. The check against the fixed number rules out that
        // original and copy agree on a wrong value.
        EXPECT_DOUBLE_EQ(a[1].quantity, -3.0);
        EXPECT_DOUBLE_EQ(a[1].nav, kNav);
        EXPECT_EQ(a[1].bits & (Bit(6) | Bit(14)), Bit(6) | Bit(14));
    }
}

// Both holdings grow from 100000 to 110000, a profit of 10000. P1's fee is 2000 at the maximum, of
// which 1000 comes back as 1000 / 11 shares, leaving -1000; P2 pays the full -2000.
TEST_P(FundGenDb, FeeRowsFromTheParticipantsOwnTermsAreKeptWithTheirSharesAndCopiedAtTheEndDate) {
    // P1 and P2 bought 10,000 shares each at 10; the fund gained 10 % in the quarter. P2's 20 % is
    // the fund's maximum, so P1 (10 %) gets half of its fee back in shares.
    const TDateTime bought = EncodeDate(2023, 12, 15), start = EncodeDate(2023, 12, 31), end = kTo;
    // The two percentages differ on purpose: the higher one sets the maximum, and the gap to it is
    // what returns in shares.
    Participant("P1", {{"PFA_ProfitConPct", 10.0}});
    Participant("P2", {{"PFA_ProfitConPct", 20.0}});
    Pft(bought, "P1", "BYD", "-100000", 10000, 10, {{"PFT_CumAcctQuantity", 10000.0}});
    Pft(bought, "P2", "BYD", "-100000", 10000, 10, {{"PFT_CumAcctQuantity", 10000.0}});
    FundValuation(start, "200000", 20000, 10);
    FundValuation(end, "220000", 20000, 11);
    const std::vector<Row> rows = FeesFromOwnTerms("PCN", start, end, 11);
    ASSERT_EQ(rows.size(), 3u);
    // The row and its end-date copy: the next day, the same fee and shares.
    ExpectFeeAndCopy(rows, "P1", end, "-1000", 1000.0 / 11,
                     "Profit Conces 12/31/23~03/31/24= 10000*10%-1000(in Shrs)");
    // At the maximum nothing comes back: no shares, no copy.
    EXPECT_EQ(rows[2].acct, "P2");
    // P2 sorts last and has a single row, so index 2 is its fee and not a copy.
    EXPECT_EQ(rows[2].amount, "-2000");
    EXPECT_EQ(rows[2].quantity, 0);
}

// On a fee base of 10000, M1 pays 100 and M2 pays 200. M1's excess is booked as 101.01, which is
// 100 / 0.99, and 101.01 / 12.5 gives 8.0808 shares.
TEST_P(FundGenDb, ManagementFeesFromTheParticipantsRatesPayTheFundMaximumsExcessBackInShares) {
    // A year at 1 % and 2 % under the value method; the fund's maximum is M2's 2 %, so M1 gets the
    // excess back as shares, which the end-date copy books again the next day.
    const TDateTime from = EncodeDate(2023, 1, 1), to = EncodeDate(2024, 1, 1);
    Participant("M1", {{"PFA_MgmtFeeMethod", 4}, {"PFA_MgmtFeePct", 1.0}});
    Participant("M2", {{"PFA_MgmtFeeMethod", 4}, {"PFA_MgmtFeePct", 2.0}});
    for (const char* acct : {"M1", "M2"})
        Pft(EncodeDate(2022, 12, 1), acct, "BYD", "-10000", 1000, 10, {{"PFT_CumAcctQuantity", 1000.0}});
    FundValuation(from, "16000", 2000, 8);
    FundValuation(to, "25000", 2000, 12.5);
    // The request carries a NAV of 10 while the closing valuation has 12.5, so the expected shares
    // show which of the two prices was used.
    const std::vector<Row> rows = FeesFromOwnTerms("MFE", from, to, 10);
    ASSERT_EQ(rows.size(), 3u);
    ExpectFeeAndCopy(rows, "M1", to, "-100", 8.0808, "Mgmt Fees  01/01/23~01/01/24=10000*1%-101.01(in Shrs)");
    EXPECT_EQ(rows[2].acct, "M2");
    EXPECT_EQ(rows[2].amount, "-200");
    EXPECT_EQ(rows[2].quantity, 0);
    EXPECT_EQ(rows[2].description, "Mgmt Fees  01/01/23~01/01/24=10000*2%");
}

// Checks that carrying a generation forward to later rows does not mirror a contribution into the
// linked client account a second time.
TEST_P(FundGenDb, LaterRowsFollowTheGenerationAgainWithoutASecondClientRow) {
    // The client account has to exist before A is linked to it.
    Insert(test::kFundADT, test::AccountRow("C1"));
    Holders({{"PFA_LinkedAccount", "C1"}, {"PFA_LinkedToAcct", true}});
    // A's later contribution, mirrored into C1 when it was entered.
    Pft(kTrans + 5, "A", "BYD", "-500", 40, 12.5, {{"PFT_CumAcctQuantity", 340.0}, {"PFT_Description", "Top-up"}});
    {
        // The change record gets a plain pointer to this one, so it has to outlive the update
        // call.
        auto later = Ops().GetPFTrecsForDateRange(kFund, "A", "*", TacSet(), kTrans + 4, kTrans + 5, "*");
        TXDSrec change(&Ops(), pftf::kRecType, nullptr, later.get(), ukInsert, nullptr, nullptr);
        Calcs().UpdatePfrecsForPFTChg(change, kTrans + 5, ukInsert);
    }
    // Each entry reads days after the transaction date, code and amount, as in "5 BYD -500" for
    // the contribution.
    const auto clientRows = [&] {
        std::vector<std::string> out;
        auto rows = Ops().GetPTRRecsForDateRange("C1", "*", TacSet(), kFrom, kTo + 100, "*");
        for (rows->FsFirst(); rows->IsOnRecord() && !rows->Eof(); rows->Next())
            out.push_back(std::to_string(static_cast<int>(rows->TFldValue(ptrf::Date).AsDate() - kTrans)) + " " +
                          rows->TFldValue(ptrf::TAC).AsString() + " " +
                          rows->TFldValue(ptrf::Amount).AsCurrency().ToString());
        std::sort(out.begin(), out.end());
        return out;
    };
    const auto bydSequence = [&] {
        // The sequence identifies the stored row: a contribution deleted and written anew would
        // look the same in clientRows but could differ here.
        auto rows = Ops().GetPTRRecsForDateRange("C1", "*", TacSet{TacFromCode("BYD")}, kFrom, kTo + 100, "*");
        return rows->TFldValue(ptrf::Sequence).AsInt64();
    };
    // Establishes the starting point of one mirrored contribution; without it the later comparison
    // would prove nothing.
    ASSERT_EQ(clientRows(), (std::vector<std::string>{"5 BYD -500"}));
    const std::int64_t byd = bydSequence();

    TGenerateTransactions g = Gen("DVW", "1000");
    Calcs().GenerateFAdistributions(g);
    // A's 750 is mirrored once, and the contribution is still there once.
    EXPECT_EQ(clientRows(), (std::vector<std::string>{"0 DVW 750", "5 BYD -500"}));
    EXPECT_EQ(bydSequence(), byd);
}

// ---- which participants take part

TEST_P(FundGenDb, ExclusionsAndInclusionsSelectParticipantsByTheirCodes) {
    // A list has effect when its own switch is on. Exclusions drop those who carry a listed code,
    // inclusions drop those who carry none.
    struct Case {
        const char* name;
        bool exclActive;
        const char* exclusions;
        bool inclActive;
        const char* inclusions;
        bool frozenB;
        std::vector<bool> excluded;  // A, B
    };
    // Codes match regardless of case and within comma-separated lists: "lp" finds A's "X,LP". A
    // blank list drops nobody. A frozen B is reported as excluded when a list is active, even if
    // its code is not listed.
    const std::vector<Case> cases = {
        {"no list active", false, "LP", false, "GP", true, {false, false}},
        {"excluded code", true, "lp", false, "", false, {true, false}},
        {"excluded code among others", true, "ZZ,GP", false, "", false, {false, true}},
        {"blank exclusions", true, "  ", false, "", false, {false, false}},
        {"included code", false, "", true, "GP", false, {true, false}},
        {"blank inclusions", false, "", true, "", false, {false, false}},
        {"frozen with a list active", true, "ZZ", false, "", true, {false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the participants is enough here, since these cases store no transactions.
        Clear(test::kFundPFA);
        Participant("A", {{"PFA_Codes", "X,LP"}});
        Participant("B", {{"PFA_Codes", "GP"}, {"PFA_IsFrozen", c.frozenB}});
        TGenerateTransactions g = Gen("DVW", "1000");
        g.ExclusionsActive = c.exclActive;
        g.Exclusions = c.exclusions;
        g.InclusionsActive = c.inclActive;
        g.Inclusions = c.inclusions;
        EXPECT_EQ(Calcs().IsFAacctExcluded(g, "A"), c.excluded[0]);
        EXPECT_EQ(Calcs().IsFAacctExcluded(g, "B"), c.excluded[1]);
    }
}

// With B out, A's 300 shares are the whole basis, so A gets 1000 * 300 / 300 = 1000 and not 750.
TEST_P(FundGenDb, AnExcludedParticipantGetsNoRowAndCountsNotInTheBasis) {
    Holders({{"PFA_Codes", "LP"}}, {{"PFA_Codes", "GP"}});
    TGenerateTransactions g = Gen("DVW", "1000");
    g.ExclusionsActive = true;
    g.Exclusions = "GP";
    Calcs().GenerateFAdistributions(g);
    EXPECT_EQ(Booked(), (std::vector<std::string>{"A DVW 1000"}));
}

// D closes five days after the period's end: still open on the to date, closed on an ex-date
// twelve days after it.
TEST_P(FundGenDb, WithoutAnExDateTheAccountsAndSharesAreTakenAsOfTheToDate) {
    struct Case {
        TDateTime exDate;
        bool useAvgBal;
        std::vector<std::string> booked;
    };
    // With D the basis is 500 shares and 1000 splits into 600, 200 and 200; without D it is 400
    // and splits into 750 and 250. Holdings do not change after joining, so average and closing
    // shares have to agree.
    const std::vector<Case> cases = {
        {0, true, {"A DVW 600", "B DVW 200", "D DVW 200"}},
        {0, false, {"A DVW 600", "B DVW 200", "D DVW 200"}},
        // D closed its account before the ex-date.
        {kTo + 12, true, {"A DVW 750", "B DVW 250"}},
        {kTo + 12, false, {"A DVW 750", "B DVW 250"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.exDate << (c.useAvgBal ? " average" : " shares"));
        Reset();
        // D is stored before Holders runs, so the reload inside Holders picks it up too.
        Participant("D", {{"PFA_CloseDate", FDay(kTo + 5)}});
        Pft(kJoin, "D", "BYD", "-1000", 100, 10, {{"PFT_CumAcctQuantity", 100.0}, {"PFT_CumTotQuantity", 500.0}});
        Holders();
        // Average holdings count from the valuation after the participants joined.
        for (TDateTime d : {kFrom, kFrom + 31, kTo}) FundValuation(d, "5000", 500, 10.0);
        TGenerateTransactions g = Gen("DVW", "1000");
        g.ExDate = c.exDate;
        g.UseAvgBal = c.useAvgBal;
        Calcs().GenerateFAdistributions(g);
        EXPECT_EQ(Booked(), c.booked);
    }
}

// ---- representatives

TEST_P(FundGenDb, ARepresentativeGetsItsPercentOfTheDaysFeeTotal) {
    // R holds no shares and so takes no part in the split; its row comes from its own percentage
    // of the fee total.
    struct Case {
        const char* tac;
        const char* caption;
        double shares;  // the representative's
    };
    // Of -1000, 20 percent gives 200 and 5 percent gives 50. At 12.5 that is 16 and 4 shares,
    // while the cash concession PCN books none.
    const std::vector<Case> cases = {
        {"PCS", "Profit Conces 01/01/2024~03/31/2024=-1000*20%", 16},
        {"PCN", "Profit Conces 01/01/2024~03/31/2024=-1000*20%", 0},
        {"MFS", "Mgmt Fees 01/01/2024~03/31/2024=-1000*5%", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tac);
        Reset();
        Holders();
        Participant("R", {{"PFA_IsMgmtOrRep", true},
                          {"PFA_RepPctOfConcession", 20.0},
                          {"PFA_RepPctOfFees", 5.0},
                          {"PFA_AllowedLvrg", 1.5}});
        // Holders reloaded the participants before R was stored, so a second reload is needed.
        Calcs().RefetchPFArecs();
        TGenerateTransactions g = Gen(c.tac, "-1000");
        Calcs().GenerateFAdistributions(g);
        const std::vector<Row> r = RowsOf("R");
        ASSERT_EQ(r.size(), 1u);
        const bool concession = c.tac[0] == 'P';
        EXPECT_EQ(r[0].tac, c.tac);
        EXPECT_EQ(r[0].amount, concession ? "200" : "50");
        EXPECT_NEAR(r[0].quantity, c.shares, 1e-9);
        EXPECT_EQ(r[0].description, c.caption);
        EXPECT_EQ(r[0].bits & (Bit(12) | Bit(14)), Bit(12) | Bit(14));
        auto pft = Ops().GetPFTrecsForDateRange(kFund, "R", "*", TacSet(), kTrans - 1, kTrans, "*");
        // R's allowed leverage of 1.5 has to arrive on the transaction as its margin factor.
        EXPECT_DOUBLE_EQ(pft->TFldValue(pftf::MrgnFactor).AsDouble(), 1.5);

        // The fund's concession row nets the representative's share; a cash concession pays that
        // share out beside it, and later passes over the day keep both.
        const std::vector<std::string> concessions =
            std::string(c.tac) == "PCN" ? std::vector<std::string>{"mirror -800", "Payment to: R; -200"}
            : concession                ? std::vector<std::string>{"mirror -800"}
                                        : std::vector<std::string>{};
        EXPECT_EQ(Concessions(), concessions);
        // Run twice on purpose: a repeated pass must neither net the representative's 200 again
        // nor add a second payment row.
        Calcs().UpdatePFrecsForPFTDateAndTac(kFund, kTrans, TacFromCode(c.tac));
        Calcs().UpdatePFrecsForPFTDateAndTac(kFund, kTrans, TacFromCode(c.tac));
        // Goes over the days after the purchases as well, which include the generated day.
        Calcs().UpdatePFforPFTrecsAfterDate(kJoin);
        EXPECT_EQ(Concessions(), concessions);
    }
}

// One reason per case: MFE gives no representative's share even at 5 percent, a percentage of 0
// leaves nothing to book, and a frozen representative is passed over.
TEST_P(FundGenDb, NoRepresentativeRowForAManagementFeeOrAZeroShare) {
    struct Case {
        const char* tac;
        double pctOfFees;
        bool frozen;
    };
    const std::vector<Case> cases = {{"MFE", 5, false}, {"MFS", 0, false}, {"MFS", 5, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tac);
        Reset();
        Holders();
        Participant("R", {{"PFA_IsMgmtOrRep", true}, {"PFA_RepPctOfFees", c.pctOfFees}, {"PFA_IsFrozen", c.frozen}});
        Calcs().RefetchPFArecs();
        TGenerateTransactions g = Gen(c.tac, "-1000");
        Calcs().GenerateFAdistributions(g);
        EXPECT_TRUE(RowsOf("R").empty());
    }
}

// The parameterised tests above run through this instantiation; without it they would be compiled
// but not executed.
QV_BOTH_BACKENDS(FundGenDb);

}  // namespace
}  // namespace qv::fagen_test
