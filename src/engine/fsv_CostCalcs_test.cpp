// The cost calculator on both engines through the job's one calculator: what it fetches and when,
// reversal pairs, the wash-sale rule with its stored carry-forward rows, the suppression of the rule
// for one call, the currency of cash symbols and the average cost per share.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/fsv_CostCalcs.h"
#include "engine/fsv_PFXcalcs.h"
#include "engine/testsupport/EngineTestDb.h"
#include "finops/PFXcalcsIntf.h"
#include "finops/RecordOps.h"
#include "finops/TFsvOps.h"
#include "finops/TPTROverlay.h"
#include "finops/testsupport/FinOpsTestDb.h"
#include "foundation/QVUtils.h"
#include "foundation/fs_Fins.h"
#include "platform/db/Query.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Format.h"
#include "records/RecordsStart.h"
#include "schema/ServerDBAccess.h"
#include "schema/fs_TabDefs.h"

namespace qv::costcalcs_test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;
using Cols = std::vector<test::ColValue>;

// The record type of transaction rows: it goes to Insert, Stored and RecTypeTableName, and the
// same 12 is passed to CalcTaxBasis for a transaction close.
constexpr int kPTR = 12;
// TDateTime counts in days, so one second is 1/86400 of it.
constexpr double kSecond = 1.0 / 86400;
const TDateTime kLotDay = EncodeDate(2024, 1, 2);
// The 73 days are 29 left in January, 29 of February and 15 of March. They come back as "Days=73"
// in the carry-forward texts below.
const TDateTime kSaleDay = EncodeDate(2024, 3, 15);  // 73 days after kLotDay

double U(Currency c) { return c.ToDouble(); }

// One stored carry-forward row.
struct Wcf {
    TDateTime date = 0;
    double amount = 0;
    std::string description;
    // The amounts are compared exactly, with no tolerance. That works because the expected values,
    // such as 500 or 250, are whole numbers that a double holds exactly.
    bool operator==(const Wcf&) const = default;
};
// GoogleTest finds this through the argument's namespace when a comparison fails, so it has to
// stay in the namespace of Wcf.
void PrintTo(const Wcf& w, std::ostream* os) {
    *os << "{" << FormatDateTime("yyyy-mm-dd", w.date) << ", " << w.amount << ", \"" << w.description << "\"}";
}

// The traces written while it lives.
class TraceCapture {
public:
    // exchange raises the debug level to 1 and keeps the level it found, in one step, for the
    // destructor to put back.
    TraceCapture() : level_(cDebugLevel.exchange(1)) {
        // The sink keeps a pointer to this object, so the object must stay where it is until the
        // destructor has removed the sink.
        SetDebugTraceSink([this](const std::string& line) { lines_.push_back(line); });
    }
    ~TraceCapture() {
        // This installs an empty sink, not the one that was there before, so two captures must not
        // overlap. The inner one would end the outer one's recording.
        SetDebugTraceSink({});
        cDebugLevel = level_;
    }
    // Counts lines, not occurrences: a line that contains the part twice counts once.
    int Count(const std::string& part) const {
        return static_cast<int>(std::count_if(lines_.begin(), lines_.end(),
                                              [&](const std::string& l) { return l.find(part) != std::string::npos; }));
    }
    // Returns copies in the order the lines were written, so a test can tell the first fetch from
    // the second by index.
    std::vector<std::string> With(const std::string& part) const {
        std::vector<std::string> out;
        for (const std::string& l : lines_)
            if (l.find(part) != std::string::npos) out.push_back(l);
        return out;
    }

private:
    int level_;
    std::vector<std::string> lines_;
};

// Account A-1 of client C-1 (tax-rate class STD, wash rule on, dollars) holding ACME, with a 30-day
// wash window; the record classes and the valuation engine installed.
class CostCalcsDb : public test::EngineTestDb {
protected:
    void SetUp() override {
        EngineTestDb::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function. Without this
        // check the inserts below would run against a database that may not be set up.
        if (IsSkipped() || HasFatalFailure()) return;
        Insert(1, {{"CDT_TaxIdentifier", "C-1"}, {"CDT_TaxRateClass", "STD"}});
        Account("A-1", {});
        // The 30 days here are what the boundary cases rest on: a purchase 30 days after the sale
        // washes and one after 31 days does not. The row's date lies before all the trades, and
        // its class STD is the one given to client C-1.
        Insert(11, {{"ATX_TaxRateClass", "STD"},
                    {"ATX_Date", Variant::FromDate(EncodeDate(2020, 1, 1))},
                    {"ATX_SecType", ""},
                    {"ATX_WashLossDays", 30}});
        Security("ACME", "USD");
    }

    // The row's columns with those of more in place of the same names.
    static Cols With(Cols cols, const Cols& more) {
        // A column already in the row is overwritten in place and a new name is appended, so a
        // test can change a default, such as PTR_Lot, or add a column the defaults lack, such as
        // PTR_AuxDate.
        for (const auto& m : more) {
            const auto same = std::find_if(cols.begin(), cols.end(),
                                           [&](const test::ColValue& c) { return std::string(c.name) == m.name; });
            if (same != cols.end()) same->value = m.value;
            else cols.push_back(m);
        }
        return cols;
    }
    void Account(const char* acct, const Cols& more) {
        Insert(3, With({{"ADT_ClientAccountNumber", acct},
                        {"ADT_TaxIdentifier", "C-1"},
                        {"ADT_WashLossAdj", true},
                        {"ADT_BaseCurrency", "USD"}},
                       more));
    }
    void Security(const char* symbol, const char* currency) {
        Insert(19, {{"SLF_Symbol", symbol}, {"SLF_Currency", currency}, {"SLF_SecType", "STK"}});
    }

    // One transaction row of A-1; a sale is dated 00:00:01 as closing trades are. Its sequence number.
    std::int64_t Trade(const char* tac, TDateTime date, double qty, double amount, double balance,
                       const Cols& more = {}) {
        // The transaction code alone decides this, not the sign of the quantity. A reversal
        // written as a BUY of -100 therefore gets the same time of day as the BUY it cancels.
        const bool closing = IsTacClosesLot(TacFromCode(tac));
        // Purchases carry negative amounts and sales positive ones, and the price is worked out
        // without its sign: -2,000 for 100 shares gives 20. Rows with no quantity, such as ACR or
        // WCF, get 0 so that nothing is divided by zero. The share balance is taken from the
        // caller, not computed.
        const Cols cols{{"PTR_ClientAccountNumber", "A-1"},
                  {"PTR_Symbol", "ACME"},
                  {"PTR_AcctID", ""},
                  {"PTR_Date", Variant::FromDate(date + (closing ? kSecond : 0))},
                  {"PTR_TAC", tac},
                  {"PTR_Lot", 0},
                  {"PTR_Quantity", qty},
                  {"PTR_TradePrc", qty != 0 ? std::abs(amount / qty) : 0.0},
                  {"PTR_Amount", Currency::FromDouble(amount)},
                  {"PTR_LocalAmt", Currency::FromDouble(amount)},
                  {"PTR_XRate", 1.0},
                  {"PTR_AuxBase", Currency()},
                  {"PTR_ShareBalance", balance},
                  {"PTR_ProgCtrlBits", 0},
                  {"PTR_Perturbed", false}};
        Insert(kPTR, With(cols, more));
        // Reads the highest number in the table, which is the new row's as long as numbers rise. A
        // test that sets PTR_Sequence itself must not rely on the result: when 90 is inserted
        // after 1297, this still returns 1297.
        return std::stoll(Stored(kPTR, "MAX(PTR_Sequence)", "1").front());
    }
    // The held lot: 100 shares bought for 2,000.
    std::int64_t HeldLot() { return Trade("BUY", kLotDay, 100, -2000, 100); }
    // A sale of 100 for 1,500: a loss of 500 against the held lot.
    std::int64_t LossSale(double balance = 0) { return Trade("SLL", kSaleDay, -100, 1500, balance); }

    // The cast is not checked at run time. It holds only while the installed engine is the one
    // whose calculator is a TEngineCostCalcs.
    TEngineCostCalcs& Calc(TFsvOps& ops) { return static_cast<TEngineCostCalcs&>(ops.PFXcalcs()->GetCostCalcs()); }
    TEngineCostCalcs& Calc() { return Calc(Ops()); }
    // The basis of a transaction close through the job's calculator.
    Currency Basis(std::int64_t seq, TFsvOps* ops = nullptr, bool ForTaxLots = false) {
        Currency net, loc;
        // A transaction close is named by its sequence number, with no position record and record
        // type 12. The position closes below pass 0, the record and 14 instead. The second
        // currency result is dropped here.
        Calc(ops ? *ops : Ops()).CalcTaxBasis(seq, net, loc, nullptr, 12, ForTaxLots);
        return net;
    }
    std::vector<Wcf> CarryForwards() {
        Query q(&db);
        // Reads the table itself and not the calculator's lists, so it shows what was really
        // stored, in the order of the sequence numbers.
        q.SetSQL("SELECT PTR_Date, PTR_Amount, PTR_Description FROM " + std::string(RecTypeTableName(kPTR)) +
                 " WHERE PTR_TAC = 'WCF' ORDER BY PTR_Sequence");
        q.Open();
        std::vector<Wcf> out;
        for (q.First(); !q.Eof(); q.Next())
            out.push_back({q.Fields(0).AsDateTime(), q.Fields(1).AsFloat(), q.Fields(2).AsString()});
        return out;
    }
    // "Wash Carryfwd_<sale id>-<purchase id> Q=<shares> Days=<days>" of two rows.
    static std::string WashText(std::int64_t saleSeq, TDateTime saleDay, std::int64_t buySeq, TDateTime buyDay,
                                const std::string& shares, int days) {
        const auto id = [](std::int64_t seq, TDateTime day) {
            // The sequence number is cut to its remainder by 1296, which is 36 times 36, so it
            // takes at most two base-36 digits: 71 is 1*36+35, or "1Z", and 83 is "2B". 1297 wraps
            // round to "1", so rows of one day whose numbers lie 1296 apart share an id.
            return FormatDateTime("yymmdd", day) + "_" + IntToBaseDigits(static_cast<std::uint64_t>(seq % 1296));
        };
        // The days are those from the relieved lot's purchase to the sale, not from the sale to
        // the replacement: they stay 73 whether the replacement comes 5, 10 or 30 days later.
        return "Wash Carryfwd_" + id(saleSeq, saleDay) + "-" + id(buySeq, buyDay) + " Q=" + shares +
               " Days=" + std::to_string(days);
    }
};

// ---- what is fetched

TEST_P(CostCalcsDb, TwoClosesOfOneDayFetchOnceAndTheSecondStartsWhereTheFirstStopped) {
    Trade("BUY", kLotDay, 100, -1000, 100);
    // The two lots cost 10 and 20 a share so that the basis shows which one was relieved. A second
    // close that began again at the first lot would give 1,000 instead of 2,000.
    Trade("BUY", kLotDay + 3, 100, -2000, 200);
    const std::int64_t first = Trade("SLL", kSaleDay, -100, 2500, 100);
    const std::int64_t second = Trade("SLL", kSaleDay, -100, 2500, 0);
    auto& clock = static_cast<FakeClock&>(TheClock());
    // Taken before the closes, so that only their own sleeping is counted: 2 ms in all, 1 ms for
    // each close.
    const std::int64_t slept = clock.TotalSleptMs();
    TraceCapture traces;
    EXPECT_DOUBLE_EQ(U(Basis(first)), 1000);
    EXPECT_DOUBLE_EQ(U(Basis(second)), 2000);
    // One fetch trace for two closes shows that the second worked on the rows already read for the
    // first.
    EXPECT_EQ(traces.Count("GetRelevCostPTRrecs RecCt="), 1);
    // each close yields once, through the test's clock
    EXPECT_EQ(clock.TotalSleptMs() - slept, 2);
}

TEST_P(CostCalcsDb, APositionCloseSeesNothingAfterItsDateEvenAfterATransactionCloseOfThatDay) {
    HeldLot();
    const std::int64_t sale = Trade("SLL", kSaleDay, -50, 1000, 50);
    // A receipt ten days later whose cost dates from before the position.
    Trade("RCV", kSaleDay + 10, 30, 0, 80,
          {{"PTR_AuxDate", Variant::FromDate(kLotDay + 1)}, {"PTR_AuxBase", Currency(600)}});
    Insert(14, {{"PPO_ClientAccountNumber", "A-1"},
                {"PPO_Date", Variant::FromDate(kSaleDay)},
                {"PPO_Symbol", "ACME"},
                {"PPO_RType", 20},
                {"PPO_Position", 50.0},
                {"PPO_MktPrice", 20.0},
                {"PPO_Value", Currency(1000)},
                {"PPO_ProgCtrlBits", 0}});
    TraceCapture traces;
    // This close has to come first. It leaves rows fetched up to 90 days past the sale in the
    // calculator, the receipt among them, and the position close that follows must not work from
    // those.
    Basis(sale);
    auto position = Ops().GetPPOrecsForDateAndSymbol("A-1", "ACME", kSaleDay, "*");
    ASSERT_TRUE(position && position->IsOnRecord());
    Currency net, loc;
    Calc().CalcTaxBasis(0, net, loc, position.get(), 14, false);
    // Half of the held lot is left: 50 shares at 20 make 1,000.
    EXPECT_DOUBLE_EQ(U(net), 1000);
    // The held lot and the sale netted against it: the receipt is past the position's date.
    ASSERT_NE(Calc().LotList(), nullptr);
    // The receipt's cost date is kLotDay + 1, a date no other row has, so a lot of that date would
    // mean the receipt was let in.
    for (const auto& lot : *Calc().LotList()) EXPECT_NE(lot->Date, kLotDay + 1);
    EXPECT_EQ(Calc().LotList()->Count(), 2);
    const auto fetches = traces.With("  GetRelevCostPTRrecs A-1");
    // The second fetch is the point here: the position close reads again with its own end date,
    // although the account and symbol are the same.
    ASSERT_EQ(fetches.size(), 2u);
    EXPECT_THAT(fetches[0], HasSubstr(DateToSQLText(kSaleDay + 90)));
    EXPECT_THAT(fetches[1], HasSubstr(DateToSQLText(kSaleDay)));
    EXPECT_THAT(fetches[1], ::testing::Not(HasSubstr(DateToSQLText(kSaleDay + 90))));
}

TEST_P(CostCalcsDb, AReversalAndTheRowItCancelsAreLeftOutOfTheRelief) {
    struct Case {
        const char* name;
        double counterAmount;  // the reversal's amount
        double basis;
    };
    // With 1,000 the reversal matches the first purchase and both drop out, so the sale relieves
    // the 2,000 lot. With 999 the amounts differ, the first purchase stays and its 1,000 is the
    // basis.
    const Case cases[] = {
        {"the pair cancels the first purchase", 1000, 2000},
        {"a reversal of another amount cancels nothing", 999, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db.Execute("DELETE FROM " + std::string(RecTypeTableName(kPTR)));
        Trade("BUY", kLotDay, 100, -1000, 100);
        Trade("BUY", kLotDay, -100, c.counterAmount, 0, {{"PTR_Lot", kLotReversal}});
        Trade("BUY", kLotDay + 1, 100, -2000, 100);
        const std::int64_t sale = Trade("SLL", kLotDay + 10, -100, 2500, 0);
        // Each case takes a new job, because a calculator kept from the case before could still
        // hold rows that have since been deleted. The temporary job lives until the end of this
        // statement, past the call that uses it.
        EXPECT_DOUBLE_EQ(U(Basis(sale, NewOps().get())), c.basis);
        // only in the fetched rows
        EXPECT_THAT(Stored(kPTR, "PTR_Lot", "PTR_Sequence"), ElementsAre("0", "-10", "0", "0"));
    }
}

// ---- wash sales

TEST_P(CostCalcsDb, ALossSaleWithReplacementSharesInTheWindowCarriesTheLossForward) {
    struct Case {
        const char* name;
        int buyDay;  // after the sale
        double buyQty;
        double washed;  // shares
        int buyLot = 0;
    };
    const Case cases[] = {
        {"100 bought ten days later wash the whole loss", 10, 100, 100},
        {"40 bought wash 40 of the 100", 10, 40, 40},
        {"a purchase 30 days later is in the window", 30, 100, 100},
        {"a purchase 31 days later is not", 31, 100, 0},
        // what it has given is read back from the table, which still holds the row of the run before
        {"a numbered purchase", 10, 100, 100, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db.Execute("DELETE FROM " + std::string(RecTypeTableName(kPTR)));
        HeldLot();
        const std::int64_t sale = LossSale();
        const std::int64_t buy =
            Trade("BUY", kSaleDay + c.buyDay, c.buyQty, -16 * c.buyQty, c.buyQty, {{"PTR_Lot", c.buyLot}});
        auto ops = NewOps();
        // loss per share 5
        EXPECT_DOUBLE_EQ(U(Basis(sale, ops.get())), 2000 - 5 * c.washed);
        const TOpenLotList* lots = Calc(*ops).LotList();
        ASSERT_NE(lots, nullptr);
        EXPECT_EQ(lots->WashRecCt, c.washed > 0 ? 1 : 0);
        if (c.washed == 0) {
            EXPECT_TRUE(CarryForwards().empty());
            continue;
        }
        // The row is dated on the purchase's day, not the sale's, and its amount is the loss
        // carried over: 500 for 100 shares, 200 for 40.
        const std::vector<Wcf> expected{{kSaleDay + c.buyDay, 5 * c.washed,
                                         WashText(sale, kSaleDay, buy, kSaleDay + c.buyDay,
                                                  c.washed == 100 ? "100" : "40", 73)}};
        EXPECT_EQ(CarryForwards(), expected);
        EXPECT_EQ((*lots)[0].WashedShrs, c.washed);
        EXPECT_DOUBLE_EQ(U((*lots)[0].WashCostAdj), 5 * c.washed);
        // Again on the same calculator, and in a job of its own that reads the stored row back: the
        // same basis and one row of the same text.
        EXPECT_DOUBLE_EQ(U(Basis(sale, ops.get(), true)), 2000 - 5 * c.washed);
        // The new job finds the carry-forward already stored. If it took that row as shares used
        // up by some other sale, nothing would be left to wash and the basis would go back to
        // 2,000.
        auto rerun = NewOps();
        EXPECT_DOUBLE_EQ(U(Basis(sale, rerun.get())), 2000 - 5 * c.washed);
        EXPECT_EQ(CarryForwards(), expected);
    }
}

// A report showing the account's foreign-cash moves computes the wash from what it shows, so none of
// it is stored.
TEST_P(CostCalcsDb, AWashComputedWhileTheAccountsMovesAreShownStoresNoCarryForward) {
    HeldLot();
    const std::int64_t sale = LossSale();
    Trade("BUY", kSaleDay + 10, 100, -1600, 100);
    auto ops = NewOps();
    auto overlay = std::make_unique<TPTROverlay>();
    overlay->AddAccount("A-1");
    ops->SetPTROverlay(std::move(overlay));
    // The basis still has the wash in it; only the storing is held back.
    EXPECT_DOUBLE_EQ(U(Basis(sale, ops.get())), 2000 - 5 * 100);
    EXPECT_TRUE(CarryForwards().empty());
    ops->SetPTROverlay(nullptr);
    // The same sale in a job with no overlay does store its row, which shows that the overlay was
    // what held it back.
    EXPECT_DOUBLE_EQ(U(Basis(sale, NewOps().get())), 2000 - 5 * 100);
    EXPECT_EQ(CarryForwards().size(), 1u);
}

TEST_P(CostCalcsDb, AFullyUsedPurchaseLeavesTheRestOfTheSaleToTheNextOne) {
    HeldLot();
    const std::int64_t sale = LossSale();
    const std::int64_t first = Trade("BUY", kSaleDay + 5, 50, -800, 50);
    const std::int64_t second = Trade("BUY", kSaleDay + 10, 50, -800, 100);
    // Each purchase of 50 takes 50 shares of the loss at 5 a share, so there are two rows of 250,
    // each on its own purchase's day.
    const std::vector<Wcf> expected{
        {kSaleDay + 5, 250, WashText(sale, kSaleDay, first, kSaleDay + 5, "50", 73)},
        {kSaleDay + 10, 250, WashText(sale, kSaleDay, second, kSaleDay + 10, "50", 73)}};
    // The second run starts with both rows in the table. It must reach the same split and leave
    // the rows as they are, neither adding any nor charging the first purchase twice.
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        auto ops = NewOps();
        EXPECT_DOUBLE_EQ(U(Basis(sale, ops.get())), 1500) << "the whole loss of 500 is washed";
        EXPECT_EQ(CarryForwards(), expected);
    }
}

TEST_P(CostCalcsDb, ACoverAtALossWithAReplacementShortSaleCarriesTheLossForward) {
    Trade("SLS", kLotDay, -100, 2000, -100);
    const std::int64_t cover = Trade("BYC", kSaleDay, 100, -2500, 0);
    const std::int64_t again = Trade("SLS", kSaleDay + 5, -100, 2300, -100);
    // The cover cost 2,500 against 2,000 of short proceeds: the whole loss of 500 is washed.
    EXPECT_DOUBLE_EQ(U(Basis(cover)), -2500);
    EXPECT_EQ(CarryForwards(),
              (std::vector<Wcf>{{kSaleDay + 5, 500, WashText(cover, kSaleDay, again, kSaleDay + 5, "100", 73)}}));
}

TEST_P(CostCalcsDb, APurchaseBeforeTheSaleReplacesOnlySharesHeldBeforeTheWindow) {
    struct SplitRow {
        const char* tac;
        double qty;
    };
    struct Case {
        const char* name;
        std::vector<SplitRow> split;  // rows of one day in the window, before the purchase
        double saleQty;               // the held lot's shares then
    };
    // The window opens on February 14, 30 days before the sale. The split and the purchase both
    // fall inside it, while the held lot of January 2 lies before it.
    const TDateTime splitDay = EncodeDate(2024, 2, 20);
    const TDateTime buyDay = EncodeDate(2024, 3, 5);
    const Case cases[] = {
        {"held before the window", {}, 100},
        {"held, and doubled by a split in one row", {{"SP+", 100}}, 200},
        {"held, and doubled by a split in two rows", {{"SP-", -100}, {"SP+", 200}}, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db.Execute("DELETE FROM " + std::string(RecTypeTableName(kPTR)));
        HeldLot();
        double balance = 100;
        // The balance is raised inside the call, so each row is stored with the balance after it:
        // 0 and then 200 for the split in two rows. Split rows have no amount, since they change
        // the shares and not the cost.
        for (const SplitRow& row : c.split) Trade(row.tac, splitDay, row.qty, 0, balance += row.qty);
        const std::int64_t buy = Trade("BUY", buyDay, 100, -800, balance + 100);
        // The whole held lot (2,000) for 1,500: 100 of its shares are replaced.
        const std::int64_t sale = Trade("SLL", kSaleDay, -c.saleQty, 1500, 100);
        // The loss per share depends on the split. Unsplit it is 500 / 100 = 5, so 100 replaced
        // shares give 1,500. After doubling it is 500 / 200 = 2.5, and the basis is 1,750.
        EXPECT_DOUBLE_EQ(U(Basis(sale, NewOps().get())), 2000 - 500 / c.saleQty * 100);
        const auto rows = CarryForwards();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].description, WashText(sale, kSaleDay, buy, buyDay, "100", 73));
    }

    // Nothing held before the window: the purchase is the lot the sale relieves.
    db.Execute("DELETE FROM " + std::string(RecTypeTableName(kPTR)));
    Trade("BUY", buyDay, 100, -2000, 100);
    const std::int64_t sale = LossSale();
    // The sale uses up the very shares bought inside the window, so there is no replacement and
    // the full 2,000 stays as basis.
    EXPECT_DOUBLE_EQ(U(Basis(sale, NewOps().get())), 2000);
    EXPECT_TRUE(CarryForwards().empty());
}

TEST_P(CostCalcsDb, NoCarryForwardForAGainOrAPositionClose) {
    HeldLot();
    Trade("BUY", kSaleDay - 5, 100, -1600, 200);
    const std::int64_t gain = Trade("SLL", kSaleDay, -50, 1500, 150);
    // The 50 shares come from the held lot at 20, so the basis is 1,000 against proceeds of 1,500.
    // A gain is not washed even with a purchase five days earlier.
    EXPECT_DOUBLE_EQ(U(Basis(gain)), 1000);
    ASSERT_NE(Calc().LotList()->CloseTr, nullptr);
    EXPECT_EQ(Calc().LotList()->CloseTr->WashSaleId, 0);
    // The whole position at a loss (lot -12) with a replacement bought five days before.
    Insert(14, {{"PPO_ClientAccountNumber", "A-1"},
                {"PPO_Date", Variant::FromDate(kSaleDay + 1)},
                {"PPO_Symbol", "ACME"},
                {"PPO_RType", 20},
                {"PPO_Position", 150.0},
                {"PPO_MktPrice", 10.0},
                {"PPO_Value", Currency(1500)},
                {"PPO_ProgCtrlBits", 0}});
    auto position = Ops().GetPPOrecsForDateAndSymbol("A-1", "ACME", kSaleDay + 1, "*");
    ASSERT_TRUE(position && position->IsOnRecord());
    Currency net, loc;
    Calc().CalcTaxBasis(0, net, loc, position.get(), 14, false);
    // What is left is 50 shares at 20 and 100 at 16: 1,000 + 1,600 = 2,600 against a value of
    // 1,500. The loss stays whole, as a position close washes nothing.
    EXPECT_DOUBLE_EQ(U(net), 2600);
    EXPECT_TRUE(CarryForwards().empty());
}

TEST_P(CostCalcsDb, WashIdsAreMatchedAsWritten) {
    // The sale's id is 240315_1Z (sequence 71). Another carry-forward on the purchase's day has used
    // 100 of the purchase's shares when it names the purchase, else none.
    struct Case {
        const char* name;
        std::int64_t buySeq;
        double buyQty;
        const char* other;
        const char* made;
    };
    // In the first case an SQL "_" would also match the X and take the other row for this sale's
    // own; it must count only as 100 of the purchase's 200 shares used. In the second, 1297 gives
    // the id "1", and a plain prefix search would find it in "1Z" and treat all 100 shares as
    // used.
    const Case cases[] = {
        {"a \"_\" of the id is no wildcard in the stored-row search", 83, 200,
         "Wash Carryfwd_240315X1Z-240402_2B Q=100 Days=1", "Wash Carryfwd_240315_1Z-240402_2B Q=100 Days=73"},
        {"a one-digit id is not the start of a two-digit one", 1297, 100,
         "Wash Carryfwd_240310_5-240402_1Z Q=100 Days=1", "Wash Carryfwd_240315_1Z-240402_1 Q=100 Days=73"},
    };
    const TDateTime buyDay = EncodeDate(2024, 4, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db.Execute("DELETE FROM " + std::string(RecTypeTableName(kPTR)));
        // The sequence numbers are set by hand because the ids in the expected texts are built
        // from them.
        Trade("BUY", kLotDay, 100, -2000, 100, {{"PTR_Sequence", 10}});
        Trade("SLL", kSaleDay, -100, 1500, 0, {{"PTR_Sequence", 71}});
        Trade("BUY", buyDay, c.buyQty, -16 * c.buyQty, c.buyQty, {{"PTR_Sequence", c.buySeq}});
        Trade("WCF", buyDay, 0, 300, 0, {{"PTR_Sequence", 90}, {"PTR_Description", c.other}});
        EXPECT_DOUBLE_EQ(U(Basis(71, NewOps().get())), 1500);
        // The other row must come through unchanged beside the new one. The order of the two is
        // left open.
        EXPECT_THAT(CarryForwards(), UnorderedElementsAre(Wcf{buyDay, 300, c.other}, Wcf{buyDay, 500, c.made}));
    }
}

TEST_P(CostCalcsDb, ACallWithTheRuleSuppressedWashesNothingAndTheModesComeBackAfterAFailure) {
    HeldLot();
    const std::int64_t sale = LossSale();
    Trade("BUY", kSaleDay + 10, 100, -1600, 100);
    TEngineCostCalcs& calc = Calc();
    EXPECT_TRUE(calc.AllowWashRec);
    {
        // The account's settings are loaded in this call; the suppression must outlive the load.
        TCostCalcsModes modes(calc, false, true, true);
        EXPECT_DOUBLE_EQ(U(Basis(sale)), 2000);
    }
    EXPECT_TRUE(CarryForwards().empty());
    // The account's own setting was loaded as on during the suppressed call. Suppression is kept
    // apart from it, so the next close on this calculator washes again and gives 1,500.
    EXPECT_TRUE(calc.CBWashRuleEnabled);
    EXPECT_DOUBLE_EQ(U(Basis(sale)), 1500);
    EXPECT_EQ(CarryForwards().size(), 1u);

    db.Execute("DROP TABLE " + std::string(RecTypeTableName(kPTR)));
    try {
        // The flags passed differ from the values checked after the catch, so a mode that was not
        // put back would show. The object is destroyed while the exception unwinds, before the
        // handler is entered.
        TCostCalcsModes modes(calc, true, false, true);
        Basis(sale + 1);
        ADD_FAILURE() << "a close read from a missing table was not reported";
    } catch (const std::exception&) {
    }
    EXPECT_FALSE(calc.IsRptCostBasis);
    EXPECT_TRUE(calc.AllowWashRec);
    EXPECT_FALSE(calc.SuppressWashRule);
}

// ---- security and account settings

TEST_P(CostCalcsDb, ACashSymbolTakesTheAccountCurrencyAndACurrencySymbolIsForeignCash) {
    struct Case {
        const char* name;
        const char* symbol;
        bool foreignCashAcctg;
        const char* currency;
        bool foreignCash;
    };
    const Case cases[] = {
        {"the account's cash under foreign cash accounting", "(CASH)", true, "EUR", false},
        {"the account's cash otherwise has no security currency", "(CASH)", false, "", false},
        {"a currency held as a security", "GBP", true, "GBP", true},
    };
    Security("GBP", "GBP");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has an account of its own, such as "B-(CASH)1" and "B-(CASH)0", so its rows do
        // not mix with another case's and the table need not be cleared.
        const std::string acct = std::string("B-") + c.symbol + (c.foreignCashAcctg ? "1" : "0");
        Account(acct.c_str(), {{"ADT_BaseCurrency", "EUR"}, {"ADT_ForeignCashAcctg", c.foreignCashAcctg}});
        const std::int64_t seq = Trade("SLL", kSaleDay, -10, 10, 0,
                                       {{"PTR_ClientAccountNumber", acct.c_str()}, {"PTR_Symbol", c.symbol}});
        auto ops = NewOps();
        // Called for what it loads: the settings checked below are members that the calculator
        // fills during a close. The basis itself is ignored.
        Basis(seq, ops.get());
        const TEngineCostCalcs& calc = Calc(*ops);
        EXPECT_EQ(calc.CBAcctCurrency, "EUR");
        EXPECT_EQ(calc.CBSecCurrency, c.currency);
        EXPECT_EQ(calc.CBIsForeignCash, c.foreignCash);
        EXPECT_TRUE(calc.CBisMMFsymb);
    }
}

TEST_P(CostCalcsDb, AverageCostPerShareCountsTheAverageCostLotsOnly) {
    const auto lotOf = [](TTransRec& tr, int lotCode) {
        auto lot = std::make_unique<TOpenLot>();
        lot->Date = tr.Date;
        lot->OPTAC = tr.TAC;
        lot->OPLot = lotCode;
        lot->OpTr_Amount = tr.Amount;
        lot->OpTr_Quantity = tr.Quantity;
        // The lot only points at the transaction, so the record has to outlive the lot.
        lot->OpenTrRec = &tr;
        return lot;
    };
    // Owns the records the lots point to. Holding them by unique_ptr keeps their addresses fixed
    // while the vector grows, and it is declared before the lot lists so that it is destroyed
    // after them.
    std::vector<std::unique_ptr<TTransRec>> trans;
    const auto tr = [&](const char* tac, double qty, double amount) -> TTransRec& {
        trans.push_back(std::make_unique<TTransRec>(12, "USD", false, opt_NotOption));
        TTransRec& t = *trans.back();
        t.TAC = TacFromCode(tac);
        t.Date = kLotDay;
        t.Quantity = qty;
        t.Amount = Currency::FromDouble(amount);
        t.LocalAmt = t.Amount;
        return t;
    };
    TOpenLots averaged;
    averaged.push_back(lotOf(tr("BUY", 100, -1000), kLotAverage));
    averaged.push_back(lotOf(tr("BUY", 100, -5000), kLotFifo));  // not an average-cost lot
    averaged.push_back(lotOf(tr("BUY", 100, -3000), kLotBAverage));
    averaged.push_back(lotOf(tr("SLL", -50, 1500), kLotAverage));  // relieved at the average of 20
    averaged.push_back(lotOf(tr("ACR", 0, 30), kLotAverage));
    double amort = 0, amortPerShare = 0;
    // The two averaged purchases make 4,000 for 200 shares, or 20 each. The sale takes out 50 * 20
    // = 1,000, not its proceeds of 1,500, leaving 3,000 for 150. The ACR row adds its 30 with no
    // shares, which gives 3,030 / 150 = 20.2.
    EXPECT_DOUBLE_EQ(Calc().GetAverageCostPerShare(averaged, amort, amortPerShare), 3030.0 / 150);
    EXPECT_DOUBLE_EQ(amort, 30);
    EXPECT_DOUBLE_EQ(amortPerShare, 30.0 / 150);

    TOpenLots none;
    none.push_back(lotOf(tr("BUY", 100, -1000), kLotFifo));
    none.push_back(lotOf(tr("BUY", 100, -1000), 5));
    // With no average-cost lot the result is 0. The two output values still hold 30 and 0.2 from
    // the call above, so finding 0 in them shows that they are reset and not just left alone.
    EXPECT_EQ(Calc().GetAverageCostPerShare(none, amort, amortPerShare), 0);
    EXPECT_EQ(amort, 0);
    EXPECT_EQ(amortPerShare, 0);
}

// TEST_P only defines the tests; they need this instantiation of the fixture to run, here on both
// database engines.
QV_BOTH_BACKENDS(CostCalcsDb);

}  // namespace
}  // namespace qv::costcalcs_test
