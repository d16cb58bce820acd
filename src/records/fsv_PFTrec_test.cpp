// Participant transactions of a fund on both engines: the NAV price and quantity rules, the quantity
// from an amount, the running share balances, tax lots, the row rules that ask the fund calculator
// and the engine, and two funds sharing one job's calculator slot. The fund calculator is the
// engine double's, answering by fund.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "finops/FsvOpsWhere.h"
#include "finops/testsupport/FakeEngine.h"
#include "foundation/QVTacCodes.h"
#include "foundation/QVUtils_dates.h"
#include "platform/db/Query.h"
#include "platform/rtl/Exception.h"
#include "schema/fsv_ADTfields.h"
#include "records/fsv_PFArec.h"
#include "schema/fsv_PFTfields.h"
#include "schema/fsv_PVLfields.h"
#include "records/fsv_RecClasses.h"
#include "records/testsupport/RecordsTestDb.h"
#include "schema/fs_TabDefs.h"

namespace qv::pft_test {
namespace {

// Runs the participant-transaction rules against real tables and checks what ends up stored. A
// test scripts the engine double, rewrites the transaction table, opens a set in date and sequence
// order and calls a rule on it. The columns are then read back through a separate query, keyed by
// sequence, so a value that lives only in the set does not count. The double's call log is the
// second witness: it shows which questions were asked, for which fund and day. That log keeps
// growing through the cases of one test, so cases that check calls compare against a count taken
// beforehand.
constexpr const char* kFundA = "FUNDA";
constexpr const char* kFundB = "FUNDB";
const TDateTime kToday = test::kFinOpsToday;  // Monday 20 May 2024
const TDateTime kD0 = EncodeDate(2024, 5, 1);
const TDateTime kD1 = EncodeDate(2024, 5, 2);
const TDateTime kD2 = EncodeDate(2024, 5, 3);
const TDateTime kD3 = EncodeDate(2024, 5, 6);
const TDateTime kD4 = EncodeDate(2024, 5, 7);
// A balance still at 7 after a pass was not rewritten, which is how the cases tell untouched rows
// from computed ones.
constexpr double kStale = 7;  // balances stored before a pass

// The cases name only the fields they care about and take the rest from these defaults. Designated
// initialisers must follow the declaration order, so moving a field here stops the case tables
// from compiling.
struct Txn {
    int seq = 0;
    const char* fund = kFundA;
    const char* acct = "P1";
    TDateTime date = kD1;
    const char* tac = "RCV";
    double qty = 0;
    double amount = 0;
    double nav = 0;
    double fee = 0;
    double commission = 0;
    double tax = 0;
    double cumAcct = kStale;
    int lot = 0;
    int bits = 0;
    bool noQtyCalc = false;
};

class PFTrecDb : public test::EngineRecordsDb {
protected:
    // A skip or fatal failure in the base set-up only returns from that function, so it has to be
    // checked here before the script is used.
    void SetUp() override {
        EngineRecordsDb::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // Asking for the calculator of a portfolio that keeps no fund accounting raises, so both
        // funds are marked as keeping it. The test with the account PLAIN relies on that account
        // being left out.
        Script().SetADTValue(kFundA, "ADT_FundAccounting", true);
        Script().SetADTValue(kFundB, "ADT_FundAccounting", true);
    }

    // The fund total and the percentage start stale on every row; only the participant balance can
    // be chosen, to give a pass an earlier balance to start from. Perturbed starts false, so a
    // true value later was set by the rule.
    void Add(const Txn& t) {
        Insert(pftf::kRecType,
               {{"PFT_Sequence", t.seq}, {"PFT_PortfolioId", t.fund}, {"PFT_FAccountNum", t.acct},
                {"PFT_FundClass", ""}, {"PFT_Date", Variant::FromDate(t.date)}, {"PFT_TAC", t.tac},
                {"PFT_Quantity", t.qty}, {"PFT_Amount", Currency::FromDouble(t.amount)}, {"PFT_NAVprice", t.nav},
                {"PFT_Fee", Currency::FromDouble(t.fee)}, {"PFT_Commission", Currency::FromDouble(t.commission)},
                {"PFT_TaxWithHeld", Currency::FromDouble(t.tax)}, {"PFT_CumAcctQuantity", t.cumAcct},
                {"PFT_CumTotQuantity", kStale}, {"PFT_PercentofFund", kStale}, {"PFT_TaxLot", t.lot},
                {"PFT_ProgCtrlBits", t.bits}, {"PFT_Perturbed", false}, {"PFT_NoQtyCalc", t.noQtyCalc}});
    }
    // Empties the table for all funds, so each case can number its transactions from 1 again. Sets
    // opened earlier do not follow the change; open a new one afterwards.
    void Reset(const std::vector<Txn>& rows) {
        db.Execute("DELETE FROM Portfolio_FundAccountingTransactions");
        for (const Txn& t : rows) Add(t);
    }

    // Every transaction of the funds, in date and sequence order.
    std::unique_ptr<TPFTrec> Open(const std::string& funds = kFundA) {
        // The funds may be a comma-separated list, which puts rows of several funds into one set.
        TFsvWhere where(pftf::kRecType);
        where.AddAccounts(pftf::PortfolioId, funds);
        auto rec = RecAs<TPFTrec>(where.Open(&Ops(), TRecClass::PFTrec, "*"));
        // The same order as kRowOrder. Running balances depend on it, because two transactions of
        // one day are told apart by sequence alone.
        rec->SetSort("PFT_Date ASC, PFT_Sequence ASC");
        rec->FsFirst();
        return rec;
    }
    static void Goto(TADOrec& rec, int seq) {
        for (rec.FsFirst(); !rec.Eof(); rec.Next())
            if (rec.TFldValue(pftf::Sequence).AsInteger() == seq) return;
        // FAIL returns from this helper only. The test is marked failed but carries on with the
        // set past its last row.
        FAIL() << "no transaction " << seq;
    }

    // One column of every stored transaction, by sequence.
    std::map<int, double> StoredNum(const std::string& column) {
        Query q(&db);
        q.SetSQL("SELECT PFT_Sequence, " + column + " FROM Portfolio_FundAccountingTransactions");
        q.Open();
        std::map<int, double> out;
        // Dates are fetched as date values, so that a date column can be compared as a number like
        // the others.
        const bool date = q.Fields(1).DataType() == ftDate || q.Fields(1).DataType() == ftDateTime;
        for (q.First(); !q.Eof(); q.Next())
            out[q.Fields(0).AsInteger()] = date ? q.Fields(1).AsDateTime() : q.Fields(1).AsFloat();
        return out;
    }
    // Also false when the sequence does not exist, so only a true result proves anything about the
    // row.
    bool StoredPerturbed(int seq) {
        Query q(&db);
        q.SetSQL("SELECT PFT_Sequence, PFT_Perturbed FROM Portfolio_FundAccountingTransactions");
        q.Open();
        for (q.First(); !q.Eof(); q.Next())
            if (q.Fields(0).AsInteger() == seq) return q.Fields(1).AsBoolean();
        return false;
    }
    // Looks at the first valuation only, whatever its fund or day. The caller must leave exactly
    // one row in the table for the answer to mean something.
    bool ValuationPerturbed() {
        Query q(&db);
        q.SetSQL("SELECT PVL_Perturbed FROM Portfolio_Valuations");
        q.Open();
        return !q.Eof() && q.Fields(0).AsBoolean();
    }

    // The fund calculator double answers by fund: FUNDA's NAV is 10, FUNDB's 20; the fund's shares
    // before a day come from fundShares, a participant's from holdings.
    void ScriptCalculator(std::map<TDateTime, double> fundShares = {}, std::map<std::string, double> holdings = {}) {
        // Day and transaction code are ignored, so a price identifies the fund that answered: 10
        // can only come from FUNDA's calculator.
        Script().FANAVprice = [](const std::string& id, TDateTime, TacNum, double& shares, std::uint8_t&) {
            shares = 1000;
            return id == kFundA ? 10.0 : 20.0;
        };
        // The maps are captured by value because the script outlives this call. For account "*"
        // FUNDA answers 100 on a day that is not listed and FUNDB always answers 1000; a
        // participant that is not listed holds 0.
        Script().FAEndOfDayShrs = [fundShares, holdings](const std::string& id, TDateTime date,
                                                         const std::string& acct, const std::string&) {
            if (acct == "*") {
                if (id == kFundB) return 1000.0;
                const auto it = fundShares.find(date);
                return it == fundShares.end() ? 100.0 : it->second;
            }
            const auto it = holdings.find(acct);
            return it == holdings.end() ? 0.0 : it->second;
        };
    }
};

// ---- NAV price and quantity

TEST_P(PFTrecDb, NavPriceAndQuantityRulesTakeTheFundsAnswers) {
    // P1's 120 shares serve the liquidation case, where they must replace the stored quantity of
    // -5.
    ScriptCalculator({}, {{"P1", 120}});
    struct Case {
        const char* name;
        Txn row;
        int fld;
        double qty, nav, amount;
    };
    // The liquidation gives 120 x 10 = 1200, and fee 2, commission 5 and tax 1 bring the amount to
    // 1208. The contribution swaps its stored NAV of 7 for 10, so 1050 buys 105 shares. With the
    // Quantity rule the stored 10.5 stands and 1050 / 10.5 gives 100, unless the row forbids the
    // calculation and keeps its 3.
    const Case cases[] = {
        {"a liquidation takes the whole previous-day holding",
         {.seq = 1, .tac = "LQD", .qty = -5, .amount = 0, .nav = 1, .fee = 2, .commission = 5, .tax = 1},
         pftf::Quantity, -120, 10, 1208},
        {"a fund fee keeps its NAV price", {.seq = 1, .tac = "FEE", .amount = -70, .nav = 7}, pftf::NAVprice, 0, 7, -70},
        {"so does another fee", {.seq = 1, .tac = "OFE", .amount = -70, .nav = 7}, pftf::NAVprice, 0, 7, -70},
        {"and a management fee", {.seq = 1, .tac = "MFE", .amount = -70, .nav = 7}, pftf::NAVprice, 0, 7, -70},
        {"and a profit concession", {.seq = 1, .tac = "PCN", .amount = -70, .nav = 7}, pftf::NAVprice, 0, 7, -70},
        {"a contribution takes the day's NAV and its shares", {.seq = 1, .tac = "RCV", .amount = 1050, .nav = 7},
         pftf::NAVprice, 105, 10, 1050},
        {"a quantity from the amount", {.seq = 1, .tac = "RCV", .amount = 1050, .nav = 10.5}, pftf::Quantity, 100,
         10.5, 1050},
        {"no quantity calculation", {.seq = 1, .tac = "RCV", .qty = 3, .amount = 1050, .nav = 10.5, .noQtyCalc = true},
         pftf::Quantity, 3, 10.5, 1050},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset({c.row});
        // The log still holds the calls of earlier cases, so only the difference belongs to this
        // one.
        const int navCalls = Script().Count("GetNAVprice");
        Open()->CalcRecFields(ByteSet{c.fld}, false);
        EXPECT_DOUBLE_EQ(StoredNum("PFT_Quantity")[1], c.qty);
        EXPECT_DOUBLE_EQ(StoredNum("PFT_NAVprice")[1], c.nav);
        EXPECT_DOUBLE_EQ(StoredNum("PFT_Amount")[1], c.amount);
        // The rows store a NAV of 1, 7 or 10.5, so an expected 10 must have come from the
        // calculator, with exactly one question. The other cases must not ask at all.
        const bool asksNav = c.nav == 10;
        EXPECT_EQ(Script().Count("GetNAVprice") - navCalls, asksNav ? 1 : 0);
    }
    // The holding is the participant's of the day before, of every class.
    bool asked = false;
    // Each call for P1 overwrites the result, so the last one decides. The arguments are day,
    // participant, class and, at the end, the fund whose calculator answered.
    for (const test::FakeEngineCall& call : Script().Named("GetEndOfDayShrs"))
        if (call.Args[1].AsString() == "P1")
            asked = call.Args[0].AsDate() == kD1 - 1 && call.Args[2].AsString() == "*" &&
                    call.Args[3].AsString() == kFundA;
    EXPECT_TRUE(asked);
}

TEST_P(PFTrecDb, AQuantityFromTheAmountFollowsTheCodesSignsAndTheFundsDecimals) {
    struct Case {
        const char* name;
        Txn row;
        double qty;
    };
    // Charges are taken out before dividing by the NAV. Cash in with a fee gives (1000 - 10) / 10
    // = 99 shares, and a purchase of 1000 including 10 commission gives 99 too. A sale that
    // brought 1000 after a fee of 10 was worth 1010, so 101 shares leave. 1000 / 3 is cut to three
    // decimals, 333.333. Without a NAV price there is nothing to divide by and the quantity stays
    // 0.
    const Case cases[] = {
        {"cash and shares in", {.seq = 1, .tac = "RCV", .amount = 1000, .nav = 10, .fee = 10}, 99},
        {"cash out, shares in", {.seq = 1, .tac = "BUY", .amount = -1000, .nav = 10, .commission = 10}, 99},
        {"cash in, shares out", {.seq = 1, .tac = "SLL", .amount = 1000, .nav = 10, .fee = 10}, -101},
        {"cash and shares out", {.seq = 1, .tac = "DLV", .amount = -500, .nav = 10}, -50},
        {"a signed quantity with a negative amount", {.seq = 1, .tac = "SP+", .amount = -300, .nav = 10}, -30},
        {"a signed quantity with a positive amount", {.seq = 1, .tac = "SP+", .amount = 300, .nav = 10}, 30},
        {"rounded to the fund's share decimals", {.seq = 1, .tac = "RCV", .amount = 1000, .nav = 3}, 333.333},
        {"the same quantity again", {.seq = 1, .tac = "RCV", .qty = 100, .amount = 1000, .nav = 10}, 100},
        {"a closing by the fund", {.seq = 1, .tac = "CLD", .qty = 5, .amount = -500, .nav = 10}, 5},
        {"a fee moves no shares", {.seq = 1, .tac = "FEE", .amount = -50, .nav = 10}, 0},
        {"no NAV price", {.seq = 1, .tac = "RCV", .amount = 1000}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset({c.row});
        // One clean valuation on the transaction's day, so a mark found afterwards was made by
        // this case.
        db.Execute("DELETE FROM Portfolio_Valuations");
        Insert(pvlf::kRecType, {{"PVL_ClientAccountNumber", kFundA}, {"PVL_Date", Variant::FromDate(kD1)},
                                {"PVL_Perturbed", false}});
        auto rec = Open();
        rec->CalcPFTQuantityFromAmount();
        // Changes the set still holds must be written before the query can read them.
        rec->UpdateBatch();
        EXPECT_DOUBLE_EQ(StoredNum("PFT_Quantity")[1], c.qty);
        // Only a new quantity marks the fund's valuation of the day.
        EXPECT_EQ(ValuationPerturbed(), c.qty != c.row.qty);
    }
}

// ---- share balances

TEST_P(PFTrecDb, ShareBalancesRewriteTheParticipantTheFundOrBoth) {
    // P2 held 20 shares before the first day; P1 sells all but 1e-8 of its 10 shares.
    const std::vector<Txn> rows = {
        {.seq = 6, .acct = "P2", .date = kD0, .qty = 20, .cumAcct = 20},
        {.seq = 1, .acct = "P1", .date = kD1, .qty = 10},
        {.seq = 2, .acct = "P2", .date = kD1, .qty = 30},
        {.seq = 3, .acct = "P1", .date = kD2, .tac = "SLL", .qty = -9.99999999},
        {.seq = 4, .acct = "P2", .date = kD3, .qty = 5},
    };
    // The fund's opening shares per day. Day one runs 20 + 10 = 30, then 30 + 30 = 60; day two 60
    // - 9.99999999 = 50.00000001. Day three gives 50 + 5 = 55, not 55.00000001, which shows that a
    // new day opens with the calculator's answer and not with the carried total.
    ScriptCalculator({{kD1, 20}, {kD2, 60}, {kD3, 50}});
    const double s = kStale;
    struct Case {
        const char* name;
        int current;
        const char* fundAcct;
        TDateTime firstValuation;
        std::vector<double> acct, total, percent;  // transactions 1 to 4
        std::vector<TDateTime> fundDaysAsked;
    };
    // Percentages use the total at the end of the day: transaction 1 is 10 / 60, not 10 / 30.
    // Where only the fund is recomputed, the stale balance of 7 is what gets divided. P1's
    // leftover of 1e-8 shares counts as nothing, hence balance and percentage 0. P2 goes on from
    // its earlier 20 to 50 and 55. Before the first valuation day one runs 7 + 10 = 17 and 17 + 30
    // = 47, and day two goes on from that 47.
    const Case cases[] = {
        {"the fund totals only", 1, "", kD0, {s, s, s, s}, {30, 60, 50.00000001, 55},
         {s / 60 * 100, s / 60 * 100, s / 50.00000001 * 100, s / 55 * 100}, {kD1, kD2, kD3}},
        {"the participant and the fund", 1, "*", kD0, {10, s, 0, s}, {30, 60, 50.00000001, 55},
         {10.0 / 60 * 100, s / 60 * 100, 0, s / 55 * 100}, {kD1, kD2, kD3}},
        {"one participant", 1, "P1", kD0, {10, s, 0, s}, {s, s, s, s}, {s, s, s, s}, {}},
        {"another participant from its earlier balance", 2, "P2", kD0, {s, 50, s, 55}, {s, s, s, s}, {s, s, s, s}, {}},
        // Up to the first valuation a day opens with the fund's shares of the day before: the first
        // day with those stored on the latest earlier row (the stale 7 here).
        {"before the fund's first valuation", 1, "*", kD2, {10, s, 0, s}, {17, 47, 37.00000001, 55},
         {10.0 / 47 * 100, s / 47 * 100, 0, s / 55 * 100}, {kD3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset(rows);
        // Each case looks for a message with the same text, so one left by an earlier case would
        // satisfy it.
        log.clear();
        auto rec = Open();
        // Set on the live calculator before the pass. Only FUNDA is asked for in this test, so the
        // pass works with this same object; a request for another fund would free it.
        Ops().PFXcalcs()->GetFAcalcs(kFundA)->FirstPVLdate = c.firstValuation;
        // Serves below as the index of the first call made by this case.
        const int before = Script().Count("GetEndOfDayShrs");
        Goto(*rec, c.current);
        // The last argument chooses the scope: "" rewrites the fund totals only, "*" the current
        // row's participant and the fund, and an account number that participant alone.
        EXPECT_TRUE(rec->RecalcPFTShareBalances(0, "", c.fundAcct));

        const auto acct = StoredNum("PFT_CumAcctQuantity");
        const auto total = StoredNum("PFT_CumTotQuantity");
        const auto percent = StoredNum("PFT_PercentofFund");
        for (int seq = 1; seq <= 4; ++seq) {
            SCOPED_TRACE("transaction " + std::to_string(seq));
            const auto i = static_cast<std::size_t>(seq - 1);
            // The tolerance is smaller than the 1e-8 shares P1 keeps, so a balance that was not
            // brought to 0 would fail here.
            EXPECT_NEAR(acct.at(seq), c.acct[i], 1e-9);
            EXPECT_NEAR(total.at(seq), c.total[i], 1e-9);
            EXPECT_NEAR(percent.at(seq), c.percent[i], 1e-9);
        }
        // The earlier balance is read, never rewritten.
        EXPECT_DOUBLE_EQ(acct.at(6), 20);
        std::vector<TDateTime> asked;
        const auto calls = Script().Named("GetEndOfDayShrs");
        for (std::size_t i = static_cast<std::size_t>(before); i < calls.size(); ++i) {
            // Account and class are both "*": a pass asks for the fund's shares as a whole, never
            // for one participant's.
            EXPECT_EQ(calls[i].Args[1].AsString() + calls[i].Args[2].AsString(), "**");
            asked.push_back(calls[i].Args[0].AsDate());
        }
        // One question per day, though day one has two transactions, and none when only a
        // participant is recomputed.
        EXPECT_EQ(asked, c.fundDaysAsked);
        // The set itself shows what was stored.
        Goto(*rec, 1);
        EXPECT_NEAR(rec->TFldValue(pftf::CumAcctQuantity).AsDouble(), c.acct[0], 1e-9);
        EXPECT_NEAR(rec->TFldValue(pftf::CumTotQuantity).AsDouble(), c.total[0], 1e-9);
        // The message appears only when participant balances were part of the pass, and carries
        // the current row's date. The std::string makes this a comparison of text and not of
        // pointers.
        EXPECT_EQ(Logged("RecalcPFTShareBalances " + FormatUserDate(kD1)), std::string(c.fundAcct) != "");
    }
}

TEST_P(PFTrecDb, ATransactionWithoutAParticipantLeavesTheParticipantsAlone) {
    // An empty participant account would select every participant of the fund.
    ScriptCalculator();
    Script().FAFundSymbols[""] = "ZFUND";
    Insert(19, {{"SLF_Symbol", "ZFUND"}, {"SLF_MarginFactor", 0.4}});
    // P1 is a manager. If the empty account matched any participant, this flag would turn up on
    // transaction 2.
    Insert(16, {{"PFA_PortfolioId", kFundA}, {"PFA_FAccountNum", "P1"}, {"PFA_IsMgmtOrRep", true}});
    Reset({{.seq = 1, .acct = "P1", .date = kD1, .qty = 10, .cumAcct = 10},
           {.seq = 2, .acct = "", .date = kD2, .qty = 5},
           {.seq = 3, .acct = "P1", .date = kD3, .qty = 4},
           {.seq = 4, .acct = "P2", .date = kD4, .qty = 3}});
    // Add leaves this column out, so it is filled here. 0.9 differs from the security's 0.4, which
    // shows whether the rule wrote anything.
    db.Execute("UPDATE Portfolio_FundAccountingTransactions SET PFT_MrgnFactor = 0.9");
    auto rec = Open();
    Goto(*rec, 2);
    rec->CalcRecFields(ByteSet{pftf::FAccountNum, pftf::CumTotQuantity, pftf::MrgnFactor}, false);

    // Transaction 3 stays stale although P1 has an earlier balance of 10: the pass must not slip
    // over to another participant's rows.
    EXPECT_EQ(StoredNum("PFT_CumAcctQuantity"), (std::map<int, double>{{1, 10}, {2, kStale}, {3, kStale}, {4, kStale}}));
    // The fund total is still carried on from the current row. Each day opens with 100, giving
    // 105, 104 and 103, while transaction 1 lies before the start and is left alone.
    EXPECT_EQ(StoredNum("PFT_CumTotQuantity"), (std::map<int, double>{{1, kStale}, {2, 105}, {3, 104}, {4, 103}}));
    EXPECT_EQ(StoredNum("PFT_ProgCtrlBits").at(2), 0);  // no participant's flag taken
    EXPECT_DOUBLE_EQ(StoredNum("PFT_MrgnFactor").at(2), 0.9);
    EXPECT_TRUE(Logged("A transaction of fund FUNDA dated " + FormatUserDate(kD2) +
                       " has no participant account number; no participant's running share balance was recomputed."));
}

TEST_P(PFTrecDb, AnAccountBalanceRuleCarriesThePassOnOverTheFollowingRows) {
    ScriptCalculator();
    const std::vector<Txn> rows = {
        {.seq = 1, .acct = "P1", .date = kD1, .qty = 10},
        {.seq = 2, .acct = "P2", .date = kD2, .qty = 4},
        {.seq = 3, .acct = "P2", .date = kD3, .qty = 6},
    };
    struct Case {
        const char* name;
        int fld;
        std::vector<double> acct;
    };
    // The set stands on P1's row. The participant rule also brings P2 up to date, 4 and then 4 + 6
    // = 10; the fund total rule computes the participant balance of its own row only.
    const Case cases[] = {
        {"participant balances", pftf::CumAcctQuantity, {10, 4, 10}},
        {"fund balances stay on the row", pftf::CumTotQuantity, {10, kStale, kStale}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset(rows);
        auto rec = Open();
        rec->CalcRecFields(ByteSet{c.fld}, false);
        const auto acct = StoredNum("PFT_CumAcctQuantity");
        for (int seq = 1; seq <= 3; ++seq)
            EXPECT_DOUBLE_EQ(acct.at(seq), c.acct[static_cast<std::size_t>(seq - 1)]) << "transaction " << seq;
        // Both rules carry the fund total through to the last day, which opens with 100 shares and
        // adds 6.
        EXPECT_DOUBLE_EQ(StoredNum("PFT_CumTotQuantity").at(3), 100 + 6);
    }
}

// ---- tax lots

TEST_P(PFTrecDb, TaxLotsFollowTheFundSecuritysMethod) {
    struct Case {
        const char* name;
        int method;  // the fund security's SLF_TaxLotMethod; 0: no security row
        std::vector<Txn> rows;
        std::vector<int> lots;
    };
    // A method of 3 is stored as -3 on rows that move shares, while the fee keeps its lot 9. With
    // -1 each participant counts its own incoming transactions: P1 gets 1, 2 and 3, P2 gets 1 and
    // 2, and P1's sale loses its lot 4 and goes to 0. Without a security the stored 5 is reset to
    // 0.
    const Case cases[] = {
        {"a method of its own",
         3,
         {{.seq = 1, .date = kD1, .tac = "RCV"}, {.seq = 2, .date = kD2, .tac = "SLL"},
          {.seq = 3, .date = kD2, .tac = "FEE", .lot = 9}},
         {-3, -3, 9}},
        {"numbered lots per participant",
         -1,
         {{.seq = 1, .acct = "P1", .date = kD1, .tac = "RCV"}, {.seq = 2, .acct = "P2", .date = kD1, .tac = "RCV"},
          {.seq = 3, .acct = "P1", .date = kD2, .tac = "BUY"}, {.seq = 4, .acct = "P2", .date = kD3, .tac = "RCV"},
          {.seq = 5, .acct = "P1", .date = kD3, .tac = "SLL", .lot = 4}, {.seq = 6, .acct = "P1", .date = kD4, .tac = "RCV"}},
         {1, 1, 2, 2, 0, 3}},
        {"no fund security", 0, {{.seq = 1, .date = kD1, .tac = "RCV", .lot = 5}}, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The securities go too, or the method of the case before would still be found.
        db.Execute("DELETE FROM " + std::string(RecTypeTableName(19)));
        if (c.method != 0) Insert(19, {{"SLF_Symbol", kFundA}, {"SLF_TaxLotMethod", c.method}});
        Reset(c.rows);
        // With true the rule runs over every row of the set, not just the current one.
        Open()->CalcRecFields(ByteSet{pftf::TaxLot}, true);
        const auto lots = StoredNum("PFT_TaxLot");
        for (std::size_t i = 0; i < c.lots.size(); ++i)
            EXPECT_EQ(lots.at(static_cast<int>(i + 1)), c.lots[i]) << "transaction " << i + 1;
        // The look-up adds no security.
        EXPECT_EQ(Stored(19, "SLF_Symbol", "SLF_Symbol").size(), c.method != 0 ? 1u : 0u);
    }
}

// ---- rules that ask the calculator and the engine

TEST_P(PFTrecDb, RowRulesDateLinkedAccountEstimatedTaxAndMarginFactor) {
    ScriptCalculator();
    // P1 alone has a linked client account, so exactly one transaction may be mirrored.
    Script().FALinkedAccts["P1"] = "C-100";
    Script().FAFundSymbols[""] = "ZFUND";
    Insert(19, {{"SLF_Symbol", "ZFUND"}, {"SLF_MarginFactor", 0.4}});
    // Inserts one participant of FUNDA. P4 gets none on purpose, to show what a rule does when the
    // look-up finds nothing.
    const auto participant = [this](const char* acct, bool mgmt, bool marginNotOk, bool frozen) {
        Insert(16, {{"PFA_PortfolioId", kFundA}, {"PFA_FAccountNum", acct}, {"PFA_IsMgmtOrRep", mgmt},
                    {"PFA_MarginNotOk", marginNotOk}, {"PFA_IsFrozen", frozen}});
    };
    participant("P1", true, false, false);
    participant("P2", false, true, false);
    participant("P3", false, false, true);
    // Bit 11 must be gone from transaction 1 after the pass. Bit 12 follows the participant's
    // manager flag: it is set for P1, cleared for P2 and left as stored for P4.
    const int bit11 = 1 << 11, bit12 = 1 << 12;
    Reset({{.seq = 1, .acct = "P1", .date = 0, .bits = bit11},
           {.seq = 2, .acct = "P2", .date = kD2, .bits = bit12},
           {.seq = 3, .acct = "P3", .date = kD2},
           {.seq = 4, .acct = "P4", .date = kD3, .bits = bit12}});
    db.Execute("UPDATE Portfolio_FundAccountingTransactions SET PFT_MrgnFactor = 0.9");

    // Four rules in one pass. The margin factor depends on the participant row as well as on the
    // security, so its outcomes below differ although all rows share one security.
    Open()->CalcRecFields(ByteSet{pftf::Date, pftf::FAccountNum, pftf::EstTax, pftf::MrgnFactor}, true);

    const auto date = StoredNum("PFT_Date");
    // A transaction without a date gets today's; one that has a date keeps it.
    EXPECT_DOUBLE_EQ(date.at(1), kToday);
    EXPECT_DOUBLE_EQ(date.at(2), kD2);
    for (int seq = 1; seq <= 4; ++seq) EXPECT_TRUE(StoredPerturbed(seq)) << "transaction " << seq;
    const auto bits = StoredNum("PFT_ProgCtrlBits");
    EXPECT_EQ(bits.at(1), bit12);  // the estimate is due again; a manager
    EXPECT_EQ(bits.at(2), 0);      // not a manager
    EXPECT_EQ(bits.at(4), bit12);  // no participant row: the flag stays
    const auto margin = StoredNum("PFT_MrgnFactor");
    EXPECT_DOUBLE_EQ(margin.at(1), 0.4);
    EXPECT_DOUBLE_EQ(margin.at(2), 0);    // its margin is not good
    EXPECT_DOUBLE_EQ(margin.at(3), 0.9);  // a frozen participant row
    EXPECT_DOUBLE_EQ(margin.at(4), 0.9);  // no participant row

    // Only the linked participant's transaction is mirrored; every one updates the fund's rows.
    const auto mirrored = Script().Named("UpdateClientPTRrecs");
    // Fatal, because the first entry is indexed next.
    ASSERT_EQ(mirrored.size(), 1u);
    EXPECT_EQ(mirrored[0].Args[0].AsInteger(), 17);                                  // fund transactions
    EXPECT_EQ(mirrored[0].Args[1].AsInteger(), static_cast<int>(TUpdateKind::ukInsert));
    const auto updates = Script().Named("UpdatePFrecsForPFTDateAndTac");
    ASSERT_EQ(updates.size(), 4u);
    EXPECT_EQ(updates[0].Args[0].AsString(), kFundA);
    // Today's date and not the stored 0: the date is filled in before the fund's rows are updated.
    EXPECT_EQ(updates[0].Args[1].AsDate(), kToday);
    EXPECT_EQ(updates[0].Args[2].AsInteger(), TacFromCode("RCV"));
}

TEST_P(PFTrecDb, AnEditRecomputesTheRowAndReportsIt) {
    // The flag in the script answers the calculator; this stored account row is what GetFundADTrec
    // finds at the end.
    Insert(3, {{"ADT_ClientAccountNumber", kFundA}, {"ADT_FundAccounting", true}});
    Reset({{.seq = 1, .tac = "BUY", .qty = 100, .amount = -1000, .nav = 10}});
    // Two separate sets on the same transaction. The first keeps the values from before the edit,
    // which the recalculation needs for comparison.
    auto old = Open();
    auto rec = Open();
    // Entered as a positive amount. The purchase code turns it into -2000, and at a NAV of 10 that
    // makes 200 shares.
    rec->SeTFld(pftf::Amount, Variant(Currency(2000)));
    rec->RecalcRecFldValues(pftf::Amount, old.get());

    EXPECT_DOUBLE_EQ(StoredNum("PFT_Amount").at(1), -2000);  // a purchase pays out
    EXPECT_DOUBLE_EQ(StoredNum("PFT_Quantity").at(1), 200);
    EXPECT_TRUE(StoredPerturbed(1));
    const auto reported = Script().Named("UpdateDBforComputedPFTchanges");
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].Args[0].AsInteger(), static_cast<int>(ukModify));
    // Compares the pointers themselves: the report must be given these two sets, the old one
    // first.
    EXPECT_EQ(reported[0].Recs, (std::vector<const TADOrec*>{old.get(), rec.get()}));

    auto fund = rec->GetFundADTrec();
    ASSERT_TRUE(fund->IsOnRecord());
    EXPECT_EQ(fund->TFldValue(adtf::ClientAccountNumber).AsString(), kFundA);
}

TEST_P(PFTrecDb, ATransactionOfAnAccountWithoutFundAccountingSaysSo) {
    Reset({{.seq = 1, .fund = "PLAIN", .amount = 1000}});
    auto rec = Open("PLAIN");
    // FAIL returns and does not throw, so reaching it cannot be mistaken for the expected
    // exception. Only part of the message is compared, which leaves the rest of its wording free.
    try {
        rec->CalcRecFields(ByteSet{pftf::NAVprice}, false);
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_NE(std::string(e.what()).find("\"PLAIN\" cannot be computed: that account keeps no fund accounting"),
                  std::string::npos)
            << e.what();
    }
}

// ---- two funds in one job

TEST_P(PFTrecDb, EachRowIsComputedWithItsOwnFundsCalculator) {
    ScriptCalculator();
    // A set of fund A used again after fund B's calculator replaced A's.
    Reset({{.seq = 1, .fund = kFundA, .amount = 1000}, {.seq = 2, .fund = kFundB, .acct = "P9", .amount = 1000}});
    auto setA = Open(kFundA);
    auto setB = Open(kFundB);
    setA->CalcRecFields(ByteSet{pftf::NAVprice}, false);
    setB->CalcRecFields(ByteSet{pftf::NAVprice}, false);
    // Set A goes on with an edit after its calculator was freed, so it has to ask for a new one
    // instead of using the old reference.
    setA->SeTFld(pftf::Amount, Variant(Currency(2000)));
    setA->CalcRecFields(ByteSet{pftf::NAVprice}, false);
    // The job keeps one calculator. Fund B's request frees A's, and A's second request frees B's;
    // the one now in use is not on the list.
    EXPECT_EQ(Script().FreedFAcalcs(), (std::vector<std::string>{kFundA, kFundB}));
    EXPECT_EQ(StoredNum("PFT_NAVprice"), (std::map<int, double>{{1, 10}, {2, 20}}));
    // 2000 / 10 = 200 shares for A and 1000 / 20 = 50 for B. On top of the openings of 100 and
    // 1000 that makes fund totals of 300 and 1050.
    EXPECT_EQ(StoredNum("PFT_Quantity"), (std::map<int, double>{{1, 200}, {2, 50}}));
    EXPECT_EQ(StoredNum("PFT_CumTotQuantity"), (std::map<int, double>{{1, 300}, {2, 1050}}));

    // One set holding rows of both funds.
    Reset({{.seq = 1, .fund = kFundA, .date = kD1, .amount = 1000},
           {.seq = 2, .fund = kFundB, .acct = "P9", .date = kD1, .amount = 1000},
           {.seq = 3, .fund = kFundA, .acct = "P2", .date = kD2, .amount = 500}});
    const std::size_t navBefore = Script().Named("GetNAVprice").size();
    Open("FUNDA,FUNDB")->CalcRecFields(ByteSet{pftf::NAVprice}, true);
    EXPECT_EQ(StoredNum("PFT_NAVprice"), (std::map<int, double>{{1, 10}, {2, 20}, {3, 10}}));
    EXPECT_EQ(StoredNum("PFT_Quantity"), (std::map<int, double>{{1, 100}, {2, 50}, {3, 50}}));
    // Fund A reaches 100 + 100 = 200 on day one and opens day two at 100 again, giving 150. Fund
    // B's row in between must not enter A's total.
    EXPECT_EQ(StoredNum("PFT_CumTotQuantity"), (std::map<int, double>{{1, 200}, {2, 1050}, {3, 150}}));
    std::vector<std::string> answeredBy;
    const auto nav = Script().Named("GetNAVprice");
    // The last argument names the fund whose calculator answered. A, B, A shows that the
    // calculator is changed from row to row within one set.
    for (std::size_t i = navBefore; i < nav.size(); ++i) answeredBy.push_back(nav[i].Args.back().AsString());
    EXPECT_EQ(answeredBy, (std::vector<std::string>{kFundA, kFundB, kFundA}));
}

// TEST_P bodies run only once they are instantiated; this does it for each of the two database
// engines.
QV_BOTH_BACKENDS(PFTrecDb);

}  // namespace
}  // namespace qv::pft_test
