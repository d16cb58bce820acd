// Lot relief over transactions held in memory: which lots a close may relieve, splits, the look-ahead
// past the close, FIFO, LIFO and average cost, the netting of earlier sales, gains and holding
// classes, and the cash and foreign-cash paths.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/fsv_CostCalcs.h"
#include "engine/testsupport/EngineTestDb.h"
#include "finops/RecClassIntf.h"
#include "finops/TFsvOps.h"
#include "finops/TPTROverlay.h"
#include "finops/testsupport/FinOpsTestDb.h"
#include "foundation/QVPaths.h"
#include "foundation/QVTacCodes.h"
#include "foundation/QVUtils.h"
#include "foundation/TServerSettings.h"
#include "platform/db/MemDataSet.h"
#include "platform/registry/Registry.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/testsupport/TempFolder.h"
#include "records/RecordsStart.h"
#include "records/fsv_ATXrec.h"
#include "records/fsv_PTRrec_calc.h"
#include "schema/fs_RecTypes.h"
#include "schema/fs_TabDefs.h"
#include "schema/fsv_PTRfields.h"

namespace qv::lots_test {
namespace {

// TDateTime counts in days, so one second is 1/86400. It is enough to sort a close after whole-day
// rows of its own date.
constexpr double kSecond = 1.0 / 86400;
// Day numbers in the cases count from here: day 73 is 13 May 2023 and day 83 is 23 May 2023.
const TDateTime kDay0 = EncodeDate(2023, 3, 1);

// One transaction of a case: code, day after kDay0, signed quantity, net amount, lot.
struct Tx {
    const char* tac;
    int day;
    double qty;
    // Signed as a cash flow: a purchase has positive shares and a negative amount, a sale the
    // reverse. A receipt or delivery may carry 0.
    double amount;
    // A close left at 0 is relieved first in, first out. Negative values are method codes such as
    // kLotLifo and kLotAverage, not lot numbers.
    int lot = 0;
};

// Amounts compare as units: failures then show them as numbers.
double U(Currency c) { return c.ToDouble(); }

// Tax rates read from memory: the protected constructor takes rows the test holds.
class MemATXrec : public TATXrec {
public:
    MemATXrec(TFsvOps& ops, DataSet& rows) : TATXrec(&ops, rt::ATX, rows) {}
};

// The settings of an installation of the test's own, which a facade reads when it is made; no traces.
class Installation {
protected:
    // The exchange saves the global level and silences traces in one step. The registry file must
    // be named before the settings are created and loaded, because they are to come from the
    // test's own folder.
    Installation() : savedLevel_(cDebugLevel.exchange(0)) {
        SetRegistryFileName(folder_.Path("registry.ini"));
        CreateServerSettings();
        WriteInstallationRoots(folder_.Path("install"), folder_.Path("data"));
        TheServerSettings().LoadSettings();
    }
    // Undoes the constructor's global changes. This body runs before folder_ is destroyed, so the
    // settings are released while their files still exist.
    ~Installation() {
        FreeServerSettings();
        SetRegistryFileName("");
        cDebugLevel = savedLevel_;
    }
    int savedLevel_;
    // Members are built before the constructor body runs, so the folder is there when the body
    // asks for paths in it.
    test::TempFolder folder_{"qv_lots"};
};

// A facade bound to no database and its calculator; the transactions of a case live in memory.
class LotRelief : public ::testing::Test, protected Installation {
protected:
    // Installation is a base class, so its settings are in place before the members ops and calc
    // are constructed, and stay until after those are destroyed.
    LotRelief() {
        calc.CBSymbol = "ACME";
        // With the wash rule off, gains are plain proceeds less cost, unless a case stores a
        // carry-forward row itself.
        calc.CBWashRuleEnabled = false;
    }

    // Builds a row from the calculator's current symbol and currency settings. A case that changes
    // those must do so before calling Build, or its rows carry the old values.
    std::unique_ptr<TTransRec> Make(const Tx& t, bool isClose) {
        auto tr = std::make_unique<TTransRec>(rt::PTR, calc.CBSecCurrency, calc.CBForeignCashAcctg, opt_NotOption);
        tr->TAC = TacFromCode(t.tac);
        tr->Symbol = calc.CBSymbol;
        // A closing row keeps its time of day; the others are whole days.
        tr->Date = kDay0 + t.day + (isClose ? kSecond : 0);
        tr->CostDate = tr->Date;
        tr->Lot = t.lot;
        tr->Quantity = t.qty;
        tr->Amount = Currency::FromDouble(t.amount);
        // Local and base amounts start out equal, so net and loc agree unless a case sets an
        // exchange rate.
        tr->LocalAmt = tr->Amount;
        // The price per share is taken without its sign: 100 shares for -1000 give 10. A row of no
        // shares gets 0 instead of a division by zero.
        tr->TradePrc = t.qty != 0 ? std::fabs(t.amount / t.qty) : 0;
        tr->IsShort = IsTacShortOrBorrow(tr->TAC);
        // Numbers rise in the order the rows are made, which Build keeps the same as list order. A
        // case that needs a late entry overwrites the number afterwards.
        tr->OrigSeqNum = ++seq_;
        return tr;
    }

    // The list over the transactions before the close, the close and those after it; the close is
    // returned for a case to adjust before Relieve.
    TTransRec& Build(const std::vector<Tx>& before, const Tx& close, const std::vector<Tx>& after = {}) {
        // Rows are appended before, close, after, so indexes into CBTransList follow the case's
        // own order until relief runs. The list is then handed to the new TOpenLotList, and
        // references from a previous Build end with the old one.
        auto trans = std::make_unique<TCBTransList>();
        for (const Tx& t : before) trans->Append(Make(t, false));
        close_ = trans->Append(Make(close, true));
        for (const Tx& t : after) trans->Append(Make(t, false));
        // The fetch end is the moment of the close, including its extra second. Rows passed in
        // "after" may be dated later than this.
        calc.CBFetchEndDate = close_->Date;
        lots = std::make_unique<TOpenLotList>(calc, false, std::move(trans));
        return *close_;
    }

    // Another close of the same list, after the last one.
    TTransRec& NextClose(const Tx& close) {
        // The previous close stays in the list, so it counts as an earlier disposal when the new
        // one is relieved.
        close_ = lots->CBTransList->Append(Make(close, true));
        calc.CBFetchEndDate = close_->Date;
        return *close_;
    }

    // Overwrites the members net and loc and returns net, so a case can check loc straight after
    // the call.
    Currency Relieve(bool ForTaxLots = false) {
        lots->CalcTaxBaseForTrn(close_, net, loc, ForTaxLots);
        return net;
    }

    // Adds up the shares this close took from the lots. Lots it did not touch add 0.
    double RelievedQty() const {
        double q = 0;
        for (const auto& lot : *lots) q += lot->LotQty;
        return q;
    }

    // Declaration order matters: calc is built on ops, and lots on calc, so they are constructed
    // in this order and destroyed in reverse.
    TFsvOps ops{"tester"};
    TEngineCostCalcs calc{ops, rt::PTR, false};
    std::unique_ptr<TOpenLotList> lots;
    Currency net, loc;

private:
    // Points into the transaction list held by lots and is valid until the next Build replaces
    // that list.
    TTransRec* close_ = nullptr;
    std::int64_t seq_ = 0;
};

// ---- which lots a close relieves

TEST_F(LotRelief, TheCloseLotCodeDecidesWhichLotsItMeets) {
    struct Case {
        const char* name;
        std::vector<int> openLots;  // one buy of 10 shares for 100 each
        int closeLot;
        bool forTaxLots;
        int lotCount;
        double cost;
    };
    const Case cases[] = {
        {"a numbered close meets its number and specific lots", {5, -1, 0, 7}, 5, false, 2, 200},
        {"with ForTaxLots the unnumbered lots too", {5, -1, 0, 7}, 5, true, 3, 300},
        {"a BAvg lot meets an Avg close", {-9}, -4, false, 1, 100},
        {"an Avg lot does not meet a BAvg close", {-4}, -9, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Tx> buys;
        // One buy a day, starting at day 0. The cast is needed because braces do not allow
        // narrowing from size_t to int.
        for (std::size_t i = 0; i < c.openLots.size(); ++i)
            buys.push_back({"BUY", static_cast<int>(i), 10, -100, c.openLots[i]});
        // The sale of 40 shares is as large as the four lots together, so the quantity never holds
        // relief back. Cost then shows which lots matched: two matching lots give 20 shares and
        // 200, the other 20 shares finding no lot.
        Build(buys, {"SLL", 10, -40, 480, c.closeLot});
        EXPECT_DOUBLE_EQ(U(Relieve(c.forTaxLots)), c.cost);
        EXPECT_EQ(lots->Count(), c.lotCount);
        // Every share cost 10, so the cost divided by 10 is the number of shares relieved.
        EXPECT_DOUBLE_EQ(RelievedQty(), c.cost / 10);
    }
}

// ---- splits and the replay window

TEST_F(LotRelief, ASplitOfOneDayDoublesTheEarlierLotsAtTheirCost) {
    // Two ways of recording the same two-for-one split of 100 shares. Both must lead to the same
    // single lot, with no extra lot for the split rows themselves.
    const std::vector<Tx> splitRows[] = {
        {{"SP-", 5, -100, 0}, {"SP+", 5, 200, 0}},  // the whole position out, the new one in
        {{"SP+", 5, 100, 0}},                       // the added shares
    };
    for (const auto& rows : splitRows) {
        SCOPED_TRACE(rows.size());
        std::vector<Tx> before = {{"BUY", 0, 100, -1000}};
        before.insert(before.end(), rows.begin(), rows.end());
        Build(before, {"SLL", 10, -50, 400});
        // The 100 shares for 1000 become 200 at 5 each. Selling 50 costs 250 and leaves 150 shares
        // carrying 750.
        EXPECT_DOUBLE_EQ(U(Relieve()), 250);
        ASSERT_EQ(lots->Count(), 1);
        const TOpenLot& lot = (*lots)[0];
        EXPECT_DOUBLE_EQ(lot.SplFactor, 2);
        EXPECT_DOUBLE_EQ(lot.LotQty, 50);
        EXPECT_DOUBLE_EQ(lot.RemQty, 150);
        EXPECT_DOUBLE_EQ(U(lot.RemCost), 750);
    }
}

TEST_F(LotRelief, AReceiptEntersTheLotsUpToThirtyDaysAfterTheCloseButIsNotWhatItSold) {
    struct Case {
        int daysAfter, closeLot, lotCount;
    };
    // The close is one second into day 10, so a receipt on day 40 lies just inside thirty days and
    // one on day 41 just outside.
    for (const Case& c : {Case{30, 0, 2}, Case{31, 0, 1}, Case{30, kLotLifo, 2}}) {
        SCOPED_TRACE(testing::Message() << c.daysAfter << " days, lot " << c.closeLot);
        Build({{"BUY", 0, 100, -1000}}, {"SLL", 10, -100, 1200, c.closeLot}, {{"RCV", 10 + c.daysAfter, 20, 0}});
        // The receipt has no cost. If LIFO could take its 20 shares, the basis would be 80 shares
        // at 10, or 800; it stays 1000 because shares received later cannot have been sold.
        EXPECT_DOUBLE_EQ(U(Relieve()), 1000);
        EXPECT_EQ(lots->Count(), c.lotCount);
    }
}

// ---- relief order

TEST_F(LotRelief, FifoAndLifoRelieveFromOppositeEnds) {
    struct Case {
        const char* name;
        int closeLot;
        double cost;
        double firstQty, secondQty;
    };
    const Case cases[] = {
        {"FIFO takes 60 % of the first lot", 0, 600, 60, 0},
        {"LIFO takes the later lot whole and 10 of the first", kLotLifo, 850, 10, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first lot costs 10 a share and the second 15. FIFO takes 60 at 10 for 600; LIFO
        // takes 50 at 15 and 10 at 10 for 850.
        Build({{"BUY", 0, 100, -1000}, {"BUY", 1, 50, -750}}, {"SLL", 5, -60, 900, c.closeLot});
        EXPECT_DOUBLE_EQ(U(Relieve()), c.cost);
        EXPECT_DOUBLE_EQ(U(loc), c.cost);
        // Both lots stay in the list in purchase order whichever method is used, and a lot that
        // was not relieved is there with a LotQty of 0.
        ASSERT_EQ(lots->Count(), 2);
        EXPECT_DOUBLE_EQ((*lots)[0].LotQty, c.firstQty);
        EXPECT_DOUBLE_EQ((*lots)[1].LotQty, c.secondQty);
    }
}

TEST_F(LotRelief, APurchaseOfTheCloseDayEnteredAfterItStillComesBeforeIt) {
    // The sale needs both purchases: 100 shares at 10 and 20 at 20 make 1400. The first lot alone
    // would cover 100 of the 120 shares.
    Build({{"BUY", 0, 100, -1000}, {"BUY", 5, 50, -1000}}, {"SLL", 5, -120, 1800});
    (*lots->CBTransList)[1].OrigSeqNum = 100;  // entered after the sale, dated on its day
    EXPECT_DOUBLE_EQ(U(Relieve()), 1400);
}

TEST_F(LotRelief, AverageCostRelievesAtThePooledCostLeftByEarlierSales) {
    // The pool is 200 shares for 3000, or 15 each. The earlier sale removes 100 shares and 1500,
    // so the next 50 cost 750. Its proceeds of 1800 play no part in the basis.
    Build({{"BUY", 0, 100, -1000, kLotAverage}, {"BUY", 1, 100, -2000, kLotAverage},
           {"SLL", 2, -100, 1800, kLotAverage}},
          {"SLL", 3, -50, 900, kLotAverage});
    EXPECT_DOUBLE_EQ(U(Relieve()), 750);
    EXPECT_DOUBLE_EQ(U(loc), 750);
}

TEST_F(LotRelief, EachCloseOfAListIsRelievedByItsOwnMethod) {
    Build({{"BUY", 0, 100, -1000}, {"BUY", 1, 100, -2000}}, {"SLL", 2, -50, 900, kLotAverage});
    // The buys carry no average code; the method comes from the close. The pool of 200 shares for
    // 3000 gives 15 a share, 750 for 50.
    EXPECT_DOUBLE_EQ(U(Relieve()), 750);
    // The averaged sale is now an earlier disposal; a FIFO sale after it takes the first lot's rest.
    NextClose({"SLL", 3, -50, 900});
    // The averaged sale used up 50 shares of the first lot when netted, so this sale takes the
    // other 50 at 10.
    EXPECT_DOUBLE_EQ(U(Relieve()), 500);
}

TEST_F(LotRelief, AnEarlierSaleIsNettedAgainstTheEarliestLots) {
    for (const bool forTaxLots : {false, true}) {
        SCOPED_TRACE(forTaxLots);
        // The earlier 150 shares use all of the first lot and 50 of the second. The close takes 30
        // more at 20 for 600, which leaves 20 shares costing 400.
        Build({{"BUY", 0, 100, -1000}, {"BUY", 1, 100, -2000}, {"SLL", 2, -150, 2400}}, {"SLL", 3, -30, 600});
        // The second sale starts where the first stopped: half-way into the second lot.
        EXPECT_DOUBLE_EQ(U(Relieve(forTaxLots)), 600);
        // The count matches the three rows before the close, the earlier sale included. The
        // purchases keep indexes 0 and 1.
        ASSERT_EQ(lots->Count(), 3);
        const TOpenLot& first = (*lots)[0];
        EXPECT_DOUBLE_EQ(first.RemQty, 0);
        EXPECT_DOUBLE_EQ(first.LotQty, 0);
        EXPECT_DOUBLE_EQ(U(first.LotCost), 0);
        EXPECT_DOUBLE_EQ((*lots)[1].LotQty, 30);
        EXPECT_DOUBLE_EQ((*lots)[1].RemQty, 20);
        EXPECT_DOUBLE_EQ(U((*lots)[1].RemCost), 400);
    }
}

TEST_F(LotRelief, ASaleBeyondTheHoldingTakesTheRestFromTheNextPurchase) {
    // The first sale exceeds the holding by 50 shares, and these are charged to the purchase of
    // day 2. Of its 100 shares 50 remain, the close takes 30 at 20 for 600, and 20 are left at
    // 400.
    Build({{"BUY", 0, 100, -1000}, {"SLL", 1, -150, 1500}, {"BUY", 2, 100, -2000}}, {"SLL", 3, -30, 600});
    EXPECT_DOUBLE_EQ(U(Relieve()), 600);
    ASSERT_EQ(lots->Count(), 3);
    EXPECT_DOUBLE_EQ((*lots)[2].RemQty, 20);
    EXPECT_DOUBLE_EQ(U((*lots)[2].RemCost), 400);
}

TEST_F(LotRelief, ADeliveryOfNoSharesHasNoBasis) {
    // A close of zero shares must give zero in both currencies even though an open lot of 100
    // shares is available to it.
    Build({{"BUY", 0, 100, -1000}}, {"DLV", 5, 0, 0});
    EXPECT_DOUBLE_EQ(U(Relieve()), 0);
    EXPECT_DOUBLE_EQ(U(loc), 0);
}

// ---- gains

TEST_F(LotRelief, ATaxTypedInAsZeroMeansNoGainUnlessTheBasisIsTheCustodians) {
    struct Case {
        bool manualTax, custodianCost;
        double gain;
    };
    // Without flags the gain is 1500 less 1000. The manual-tax flag alone brings it to 0; together
    // with a custodian cost the computed 500 stands.
    for (const Case& c : {Case{false, false, 500}, Case{true, false, 0}, Case{true, true, 500}}) {
        SCOPED_TRACE(testing::Message() << c.manualTax << c.custodianCost);
        // The reference is to the row inside the list, so flags set here are seen by Relieve. No
        // tax amount is set with them.
        TTransRec& close = Build({{"BUY", 0, 100, -1000}}, {"SLL", 5, -100, 1500});
        close.ManualEstTaxes = c.manualTax;
        close.IsCustodianCost = c.custodianCost;
        Relieve();
        ASSERT_EQ(lots->Count(), 1);
        EXPECT_DOUBLE_EQ(U((*lots)[0].CapGain), c.gain);
    }
}

TEST_F(LotRelief, ACarryForwardGivesTheSoldLotAndTheReplacementLotTheirGains) {
    // The sale of day 73 lost 5 a share on the lot of day 0; the purchase of day 83 replaced the sold
    // shares. The wash rule is off: the stored carry-forward alone adjusts the lots, as in a report.
    const auto carry = [](const char* shares, double amount) {
        // The row has no shares; its amount is the disallowed loss. The text travels beside it in
        // a pair because Tx has no description field.
        Tx t{"WCF", 83, 0, amount};
        // For 100 shares this gives "Wash Carryfwd_230513_1Z-230523_2B Q=100 Days=73", which names
        // the day of the sale, the day of the replacement and the number of shares.
        return std::make_pair(t, "Wash Carryfwd_" + FormatDateTime("yymmdd", kDay0 + 73) + "_1Z-" +
                                     FormatDateTime("yymmdd", kDay0 + 83) + "_2B Q=" + shares +
                                     " Days=73");
    };
    struct Case {
        const char* name;
        std::vector<Tx> before;
        Tx close;
        std::pair<Tx, std::string> wcf;
        int lotDay;  // of the lot the close relieves
        double gain;
    };
    // Sale cases: 1500 - 2000 + 500 = 0, and for half the lot 750 - 1000 + 250 = 0. Replacement
    // cases: the cost rises to 1600 + 500, so 1700 - 2100 = -400; for 50 of 100 shares it is 800 +
    // 250, so 850 - 1050 = -200.
    const Case cases[] = {
        {"the sale itself, of the whole lot: the loss is all disallowed",
         {{"BUY", 0, 100, -2000}}, {"SLL", 73, -100, 1500}, carry("100", 500), 0, 0},
        {"the sale itself, of half the lot", {{"BUY", 0, 100, -2000}}, {"SLL", 73, -50, 750}, carry("50", 250), 0, 0},
        {"the replacement lot sold whole: its cost is raised by the loss",
         {{"BUY", 0, 100, -2000}, {"SLL", 73, -100, 1500}, {"BUY", 83, 100, -1600}}, {"SLL", 100, -100, 1700},
         carry("100", 500), 83, -400},
        {"the replacement shares sold out of a larger lot",
         {{"BUY", 0, 50, -1000}, {"SLL", 73, -50, 750}, {"BUY", 83, 100, -1600}}, {"SLL", 100, -50, 850},
         carry("50", 250), 83, -200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The carry-forward is dated day 83. It follows a close on day 73 but precedes one on day
        // 100, so the close's day decides which list it joins.
        std::vector<Tx> before = c.before, after;
        (c.close.day < c.wcf.first.day ? after : before).push_back(c.wcf.first);
        Build(before, c.close, after);
        // Make cannot set a description, so it is filled in between Build and Relieve, before the
        // lots are adjusted.
        for (const auto& tr : lots->CBTransList->Items)
            if (tr->TAC == TacFromCode("WCF")) tr->Description = c.wcf.second;
        Relieve();
        const TOpenLot* relieved = nullptr;
        // The code is compared as well as the date because the carry-forward row shares day 83
        // with the replacement purchase.
        for (const auto& lot : *lots)
            if (lot->Date == kDay0 + c.lotDay && lot->OPTAC == TacFromCode("BUY")) relieved = lot.get();
        ASSERT_NE(relieved, nullptr);
        EXPECT_DOUBLE_EQ(U(relieved->CapGain), c.gain);
    }
}

TEST_F(LotRelief, HoldingClassAndTaxOfTheLotsComeFromTheRatesInForce) {
    MemDataSet rates;
    // The fields come from the schema's own table, so the rows in memory have the layout TATXrec
    // expects. They must be defined before the data set is created.
    for (const TFieldRec& f : FieldDefTableForRecType(rt::ATX))
        rates.AddFieldDef(std::string(f.FieldIdStr), f.FieldType);
    rates.CreateDataSet();
    rates.Append();
    // Dated before kDay0, so this one row of rates is in force on the dates of both cases.
    rates.FieldByName("ATX_Date").SetAsVariant(Variant::FromDate(EncodeDate(2020, 1, 1)));
    rates.FieldByName("ATX_STGainsRate").SetAsVariant(35.0);
    rates.FieldByName("ATX_LTGainsRate").SetAsVariant(15.0);
    rates.FieldByName("ATX_LTGainsHoldMons").SetAsVariant(12);
    rates.Post();
    rates.First();
    struct Case {
        const char* name;
        Tx open, close;
        double holdCategory, gain, tax;
    };
    // The long-term sale gains 500, taxed at 15 % for 75. The cover gains 1000 - 800 = 200, taxed
    // at 35 % for 70, although it too comes 730 days after the opening. The category is the
    // holding period of 12 months, or 0 for short term.
    const Case cases[] = {
        {"a sale two years on is long term", {"BUY", 0, 100, -1000}, {"SLL", 730, -100, 1500}, 12, 500, 75},
        {"a cover is short term however long the short", {"SLS", 0, -100, 1000}, {"BYC", 730, 100, -800}, 0, 200,
         70},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calc.ATXrecs = std::make_unique<MemATXrec>(ops, rates);
        Build({c.open}, c.close);
        Relieve();
        ASSERT_EQ(lots->Count(), 1);
        const TOpenLot& lot = (*lots)[0];
        EXPECT_DOUBLE_EQ(lot.HoldCategory, c.holdCategory);
        EXPECT_DOUBLE_EQ(U(lot.CapGain), c.gain);
        EXPECT_DOUBLE_EQ(U(lot.FCestTaxes), c.tax);
    }
}

// ---- cash and foreign cash

TEST_F(LotRelief, CashAndMoneyFundsAreRelievedAtFaceValue) {
    // Cash is given by its symbol alone, while the money fund also needs the flag. Both are set
    // before Build, which copies the symbol into the rows.
    for (const auto& [symbol, moneyFund] : {std::pair{"(CASH)", false}, std::pair{"MMKXX", true}}) {
        SCOPED_TRACE(symbol);
        calc.CBSymbol = symbol;
        calc.CBisMMFsymb = moneyFund;
        Build({{"BUY", 0, 1000, -1000}}, {"SLL", 5, -250, 250});
        EXPECT_DOUBLE_EQ(U(Relieve()), 250);
        EXPECT_DOUBLE_EQ(U(loc), 250);
    }
}

TEST_F(LotRelief, AForeignCashCloseIsRelievedFromThePooledHoldingAndLeavesNoTemporaryRow) {
    // These settings must precede Build, because Make constructs each row with the security's
    // currency.
    calc.CBSymbol = "EUR";
    calc.CBSecCurrency = "EUR";
    calc.CBIsForeignCash = true;
    TTransRec& close = Build({{"BFC", 0, 1000, -1100}}, {"SFC", 5, -400, 460});
    TTransRec& bought = (*lots->CBTransList)[0];
    bought.Xrate = 1.1;  // 1.1 of the base currency per euro
    // Make leaves the currency fields of a row alone, so the case marks both rows as euro
    // transactions before relief.
    for (TTransRec* tr : {&bought, &close}) {
        tr->IsForeignCurrency = true;
        tr->TransCurrency = "EUR";
    }
    // Taken before relief, so that a row added for the calculation and not removed again would
    // show as a difference.
    const int count = lots->CBTransList->Count();
    // The pool is 1000 euros at 1.1, so 400 euros cost 440 in the base currency and 400 at face
    // value. The proceeds of 460 do not enter into it.
    EXPECT_DOUBLE_EQ(U(Relieve()), 440);
    EXPECT_DOUBLE_EQ(U(loc), 400);
    EXPECT_EQ(lots->CBTransList->Count(), count);
    // A lot still pointing at a temporary row after its removal would hold a dangling pointer.
    for (const auto& lot : *lots) EXPECT_EQ(lot->OpenTrRec, nullptr);
}

// ---- stored transactions

// The facade's test database with the record classes the lot code reads rows through.
class StoredLots : public test::FinOpsDb {
protected:
    // The record class makers are global, so the current ones are saved before being replaced. The
    // base set-up then runs with the new ones installed.
    void SetUp() override {
        saved_ = GetRecClassMakers();
        InstallRecordClasses();
        FinOpsDb::SetUp();
    }
    // Reverse order of SetUp: the database is taken down while its record classes are still
    // installed, then the saved makers return.
    void TearDown() override {
        FinOpsDb::TearDown();
        SetRecClassMakers(saved_);
    }
    // The row's sequence number.
    std::int64_t Add(const Tx& t, const char* acctId = "X1", bool closing = false) {
        Insert(rt::PTR, {{"PTR_ClientAccountNumber", "A-1"},
                         {"PTR_Symbol", "ACME"},
                         {"PTR_AcctID", acctId},
                         {"PTR_Date", Variant::FromDate(kDay0 + t.day + (closing ? kSecond : 0))},
                         {"PTR_TAC", t.tac},
                         {"PTR_Lot", t.lot},
                         {"PTR_Quantity", t.qty},
                         {"PTR_Amount", Currency::FromDouble(t.amount)},
                         {"PTR_LocalAmt", Currency::FromDouble(t.amount)},
                         {"PTR_XRate", 1.0},
                         {"PTR_AuxBase", Currency()},
                         {"PTR_ProgCtrlBits", 0}});
        // The highest stored number is taken as the new row's. This holds as long as numbers rise
        // and nothing else inserts in between.
        return std::stoll(Stored(rt::PTR, "MAX(PTR_Sequence)", "1").front());
    }

    TRecClassMakers saved_{};
};

TEST_P(StoredLots, TheReplayedListLeavesOutTheCloseLaterClosesMemosAndOtherSubAccounts) {
    const std::int64_t buy = Add({"BUY", 0, 100, -1000});
    Add({"MMO", 1, 0, 0});
    Add({"BUY", 1, 50, -500}, "X2");
    const std::int64_t sale = Add({"SLL", 2, -20, 240});
    const std::int64_t close = Add({"SLL", 5, -30, 360}, "X1", true);
    // A second sale at the same moment as the close. It must not appear in the list, just like the
    // sale on day 7.
    Add({"SLL", 5, -10, 120}, "X1", true);
    const std::int64_t later = Add({"BUY", 6, 40, -480});
    Add({"SLL", 7, -5, 60}, "X1", true);
    // Entered after the close, dated on its day: a whole day sorts before the close's time of day.
    const std::int64_t sameDay = Add({"BUY", 5, 10, -120});

    TEngineCostCalcs calc(Ops(), rt::PTR, false);
    calc.CBAccount = "A-1";
    calc.CBSymbol = "ACME";
    calc.CBAcctId = "X1";
    calc.CBAcctIDActive = true;
    // The range runs 90 days past the close, so it brings in the later rows that the list then has
    // to sort out.
    calc.TrnRecs = Ops().GetPTRRecsForDateRange("A-1", "ACME", TacSet(), 0, kDay0 + 95, "*");
    // The calculator gets a bare pointer to this row, so closeRow has to stay in scope while calc
    // and lots are used.
    auto closeRow = Ops().GetPTRrecWithSeqNum(rt::PTR, close, "*");
    calc.CloseTrRec = closeRow.get();
    TOpenLotList lots(calc, false);

    std::vector<std::int64_t> seqs;
    for (const auto& tr : lots.CBTransList->Items) seqs.push_back(tr->OrigSeqNum);
    // Order follows the dates, not the entry numbers: sameDay was stored last but stands before
    // the purchase of day 6.
    EXPECT_EQ(seqs, (std::vector<std::int64_t>{buy, sale, sameDay, later}));
    // The close was left out of the replayed list; this call adds it at the very end, even behind
    // the purchase dated after it.
    lots.SetCloseTrnsRec(close);
    ASSERT_NE(lots.CloseTr, nullptr);
    EXPECT_EQ(lots.CloseTr->OrigSeqNum, close);
    EXPECT_EQ(lots.CBTransList->IndexOf(lots.CloseTr), lots.CBTransList->Count() - 1);
}

TEST_P(StoredLots, ReportsShowTheSalesBehindAShortPositionAndThePurchasesCoveringAShortSale) {
    // Prices differ by row so that a cost reveals its source: the short sales are at 10 and 11 a
    // share, and so are the purchases.
    Add({"SLS", 1, -100, 1000});
    Add({"SLS", 3, -50, 550});
    Add({"BUY", 4, 40, -400});
    Add({"BUY", 6, 100, -1100});
    Insert(rt::PPO, {{"PPO_ClientAccountNumber", "A-1"},
                     {"PPO_Date", Variant::FromDate(kDay0 + 3)},
                     {"PPO_Symbol", "ACME"},
                     {"PPO_RType", 20},
                     {"PPO_Position", -80.0},
                     {"PPO_ProgCtrlBits", 0}});
    TEngineCostCalcs calc(Ops(), rt::PTR, false);
    struct Lot {
        double day, qty, cost;
        // Equality is exact on doubles, which works here because days, shares and costs all come
        // out as whole numbers.
        bool operator==(const Lot&) const = default;
    };
    const auto lotsOf = [](const TOpenLotList& list) {
        std::vector<Lot> out;
        // The cost has the opposite sign to the stored amount: negative for the short sales,
        // positive for the purchases.
        for (const auto& lot : list) out.push_back({lot->Date - kDay0, lot->LotQty, U(lot->LotCost)});
        return out;
    };

    // 80 short: the later sale whole, then 30 % of the earlier one, from the last back.
    TOpenLotList shortLots(calc, false, nullptr);
    auto position = Ops().GetPPOrecsForDateAndSymbol("A-1", "ACME", kDay0 + 3, "*");
    ASSERT_TRUE(position && position->IsOnRecord());
    shortLots.AddShortPositionsToList(*position);
    // The 50 shares of day 3 are used whole for 550, and the remaining 30 come from day 1 at 10
    // each for 300.
    EXPECT_EQ(lotsOf(shortLots), (std::vector<Lot>{{3, -50, -550}, {1, -30, -300}}));

    // 100 short from day 1: the first purchase whole, then 60 % of the next.
    TOpenLotList covers(calc, false, nullptr);
    // The range ends on day 1, so it picks up the first short sale and not the one of day 3.
    auto shortSale = Ops().GetPTRRecsForDateRange("A-1", "ACME", TacSetFromCommaText("SLS"), kDay0, kDay0 + 1, "*");
    ASSERT_TRUE(shortSale && shortSale->IsOnRecord());
    covers.AddShortTransToList(*shortSale, kDay0 + 10);
    // The 100 shares are covered by 40 for 400 and then 60 of the next 100, at 60 % of 1100, which
    // is 660.
    EXPECT_EQ(lotsOf(covers), (std::vector<Lot>{{4, 40, 400}, {6, 60, 660}}));
}

// Parameterised tests do not run until their suite is instantiated. This serves all TEST_P cases
// of StoredLots.
QV_BOTH_BACKENDS(StoredLots);

// The calculator over stored rows with the valuation engine, which reads the account's settings.
class CurrencyLots : public test::EngineTestDb {};

TEST_P(CurrencyLots, ACurrencysLotsFollowTheRunsOverlayAndComeBackWhenItIsDropped) {
    const TDateTime day = EncodeDate(2024, 2, 1), later = EncodeDate(2024, 2, 15);
    Insert(rt::ADT, {{"ADT_ClientAccountNumber", "FC-1"},
                     {"ADT_TaxIdentifier", "T-1"},
                     {"ADT_BaseCurrency", "USD"},
                     {"ADT_ForeignCashAcctg", true}});
    Insert(rt::SLF, {{"SLF_Symbol", "EUR"}, {"SLF_Currency", "EUR"}});
    Insert(rt::SLF, {{"SLF_Symbol", "SAP"}, {"SLF_Currency", "EUR"}});
    // The base amount is derived from the local one at 1.1, matching the stored rate. The bits let
    // a case mark a trade in a foreign security.
    const auto row = [&](const char* symbol, const char* tac, TDateTime date, double qty, double local, int bits) {
        Insert(rt::PTR, {{"PTR_ClientAccountNumber", "FC-1"},
                         {"PTR_Symbol", symbol},
                         {"PTR_Date", Variant::FromDate(date)},
                         {"PTR_TAC", tac},
                         {"PTR_Lot", 0},
                         {"PTR_Quantity", qty},
                         {"PTR_Amount", Currency::FromDouble(local * 1.1)},
                         {"PTR_LocalAmt", Currency::FromDouble(local)},
                         {"PTR_XRate", 1.1},
                         {"PTR_TransCurrency", "EUR"},
                         {"PTR_IsShort", false},
                         {"PTR_ProgCtrlBits", bits}});
        return std::stoll(Stored(rt::PTR, "MAX(PTR_Sequence)", "1").front());
    };
    row("EUR", "BFC", EncodeDate(2023, 12, 15), 100, -100, 0);
    // Sells 150 euros when 100 were bought, so 50 of them go short. The overlay later shows this
    // as two rows.
    const std::int64_t sale = row("EUR", "SLL", day, -150, 150, 0);
    // Paid in euros: the calculator makes a currency move of it unless the overlay shows one.
    const std::int64_t source = row("SAP", "SLL", later, -10, 900, 1 << kPtrCalcBitForeignSecurity);
    // The position agrees with the rows the overlay shows: 100 - 100 - 50 - 900 = -950.
    Insert(rt::PPO, {{"PPO_ClientAccountNumber", "FC-1"},
                     {"PPO_Date", Variant::FromDate(EncodeDate(2024, 3, 31))},
                     {"PPO_Symbol", "EUR"},
                     {"PPO_RType", 20},
                     {"PPO_Position", -950.0},
                     {"PPO_ProgCtrlBits", 0}});

    // What the foreign-cash report shows: the sale split 100 long and 50 short, and the trade's move.
    auto overlay = std::make_unique<TPTROverlay>();
    overlay->AddAccount("FC-1");
    // The stored sale is cut to its long part of 100; the short 50 are added below as a temporary
    // row of the same day.
    overlay->Change(sale, ptrf::Quantity, Variant(-100.0));
    overlay->Change(sale, ptrf::LocalAmt, Variant(Currency::FromDouble(100)));
    const auto temp = [&](const char* tac, TDateTime date, double qty, bool isShort) {
        overlay->Add({{ptrf::ClientAccountNumber, Variant("FC-1")},
                      {ptrf::Date, Variant::FromDate(date)},
                      {ptrf::Symbol, Variant("EUR")},
                      {ptrf::TAC, Variant(tac)},
                      {ptrf::Lot, Variant(kLotAverage)},
                      {ptrf::Quantity, Variant(qty)},
                      {ptrf::LocalAmt, Variant(Currency::FromDouble(-qty))},
                      {ptrf::XRate, Variant(1.1)},
                      {ptrf::IsShort, Variant(isShort)},
                      {ptrf::TempRecord, Variant(true)}});
    };
    temp("SLL", day, -50, true);
    temp("BFC", later, -900, true);
    // Tells the calculator that the trade's currency move is already in the overlay. Otherwise it
    // would make its own and the move would count twice.
    overlay->MarkMoved(source);

    // Builds a new calculator and list on each call, so the result reflects whichever overlay is
    // set at that moment.
    const auto transOf = [&] {
        TEngineCostCalcs calc(Ops(), rt::PTR, false);
        auto position = Ops().GetPPOrecsForDateAndSymbol("FC-1", "EUR", EncodeDate(2024, 3, 31), "*");
        calc.ReInitializeForAcctSymbolEtc(-1, rt::PPO, position.get(), false);
        TOpenLotList lots(calc, false);
        std::vector<std::string> out;
        for (const auto& tr : lots.CBTransList->Items) {
            // The %g format prints whole quantities without decimals, which keeps the expected
            // strings short.
            char qty[32];
            std::snprintf(qty, sizeof qty, "%g", tr->Quantity);
            out.push_back(TacToCode(tr->TAC) + " " + qty + (tr->IsTmpFornCurTr ? " made" : ""));
        }
        return out;
    };
    // Without an overlay the sale is whole, and the euro move of the share sale is one the
    // calculator made itself, hence the suffix.
    const std::vector<std::string> stored = {"BFC 100", "SLL -150", "BFC 900 made"};
    EXPECT_EQ(transOf(), stored);
    // Ownership passes to the facade here, so neither overlay nor the temp helper may be used
    // afterwards.
    Ops().SetPTROverlay(std::move(overlay));
    EXPECT_EQ(transOf(), (std::vector<std::string>{"BFC 100", "SLL -50", "SLL -100", "BFC -900"}));
    // Dropping the overlay must bring back exactly the first result, which shows that the stored
    // rows were never changed.
    Ops().SetPTROverlay(nullptr);
    EXPECT_EQ(transOf(), stored);
}

QV_BOTH_BACKENDS(CurrencyLots);

}  // namespace
}  // namespace qv::lots_test
