// Summing a valuation row from its positions on both engines: the row's figures and flags, the
// futures liability row, the account and client rows, the intraday signals of the calling name and
// the mark on the next valuation. Security, fund and account look-ups come from the database
// through the valuation-object double.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "finops/FsvOpsWhere.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/DateTime.h"
#include "schema/fsv_ADTfields.h"
#include "records/fsv_ADTrec.h"
#include "schema/fsv_CDTfields.h"
#include "schema/fsv_PPOfields.h"
#include "records/fsv_PPOrec.h"
#include "schema/fsv_PVLfields.h"
#include "records/fsv_PVLrec.h"
#include "records/fsv_RecClasses.h"
#include "records/testsupport/RecordsTestDb.h"
#include "schema/fs_RecTypes.h"

namespace qv::pvls_test {
namespace {

const TDateTime kToday = test::kFinOpsToday;  // Monday 20 May 2024
// Dates count in days, so three days before Monday the 20th is Friday the 17th. It serves as the
// business day before kToday, and the tests put the prior valuation there.
const TDateTime kFriday = kToday - 3;
// The value 5 sits above the low flag bits: 5 << 16 is 327680, which leaves flags such as 1, 8, 32
// and 256 clear.
constexpr int kFutures = 5 << 16;  // option-type field of the position bits

// One stored position with defaults that agree: 10 x 100 = 1000 in value, and the same cost, so no
// gain. Nothing is recomputed here, so a test that changes qty or price must set value and cost
// itself when the totals matter.
struct Pos {
    const char* symbol = "ACME";
    // The tests use 20 for securities, 10 for cash and 15 for a currency balance. Type 12 is what
    // the sum itself gives to the liability row it adds.
    int type = 20;
    double qty = 10;
    double price = 100;
    double value = 1000;
    double cost = 1000;
    // Flags of the position, not of the valuation row. The numbering differs between the two: 32
    // marks a foreign position here, but a stale price on the valuation row.
    int bits = 0;
    // A Variant rather than a double, so that a test can store Null for a position without any
    // exchange rate.
    Variant xrate = 1.0;
    int staleDays = 0;
    double prior = 0;
    const char* acct = "A-1";
    TDateTime date = kToday;
};

class PVLsumDb : public test::EngineRecordsDb {
protected:
    // Writes the position straight to the database. The value and cost go into both the base and
    // the local columns unchanged, so xrate does not scale them; a test on a foreign position
    // passes the amount already converted.
    void Position(const Pos& p) {
        Insert(rt::PPO, {{"PPO_ClientAccountNumber", p.acct}, {"PPO_Date", Variant::FromDate(p.date)},
                         {"PPO_Symbol", p.symbol}, {"PPO_SortType", "A"}, {"PPO_RType", p.type},
                         {"PPO_Position", p.qty}, {"PPO_MktPrice", p.price}, {"PPO_PriceFactor", 1.0},
                         {"PPO_XRate", p.xrate}, {"PPO_Value", Currency::FromDouble(p.value)},
                         {"PPO_LocValue", Currency::FromDouble(p.value)}, {"PPO_Cost", Currency::FromDouble(p.cost)},
                         {"PPO_LocCost", Currency::FromDouble(p.cost)}, {"PPO_ProgCtrlBits", p.bits},
                         {"PPO_StalePriceDays", p.staleDays}, {"PPO_PriorPrice", p.prior}, {"PPO_PriceSource", ""},
                         {"PPO_CumAdditions", Currency()}, {"PPO_CumRemovals", Currency()}});
    }
    // Inserts a valuation row with cleared flags and zero cash flows. Columns passed in more take
    // the place of these defaults, which is how a test stores a perturbed row or preset control
    // bits.
    void Valuation(const char* acct, TDateTime date, std::vector<test::ColValue> more = {}) {
        std::vector<test::ColValue> cols{{"PVL_ClientAccountNumber", acct}, {"PVL_Date", Variant::FromDate(date)},
                                         {"PVL_Perturbed", false},          {"PVL_ProgCtrlBits", 0},
                                         {"PVL_CumAdditions", Currency()},  {"PVL_CumRemovals", Currency()}};
        Insert(rt::PVL, test::WithColumns(std::move(cols), more));
    }
    // The client argument is the tax identifier that joins accounts to a client row. Two accounts
    // with the same one are added up together in the client's total.
    void Account(const char* acct, const char* client, std::vector<test::ColValue> more = {}) {
        std::vector<test::ColValue> cols{{"ADT_ClientAccountNumber", acct}, {"ADT_TaxIdentifier", client},
                                         {"ADT_BaseCurrency", "USD"}, {"ADT_ProgCtrlFlags", 0}};
        Insert(rt::ADT, test::WithColumns(std::move(cols), more));
    }
    // The margin factor is the share of a position's value that can be borrowed against: 0.5 on
    // 6000 gives 3000 of available margin.
    void Security(const char* symbol, double marginFactor, const char* currency = "USD") {
        Insert(rt::SLF, {{"SLF_Symbol", symbol}, {"SLF_Currency", currency}, {"SLF_MarginFactor", marginFactor}});
    }
    // Opens the rows of the range as a set owned by the caller. The set may be empty, so callers
    // check IsOnRecord. The account argument may also be a comma-separated list, as the test on
    // perturbed rows does with two accounts.
    std::unique_ptr<TPVLrec> Valuations(const char* acct, TDateTime from, TDateTime to) {
        auto rec = RecAs<TPVLrec>(Ops().GetPVLrecsForDateRange(acct, from, to, "*"));
        EXPECT_TRUE(rec);
        return rec;
    }
    // Sums the account's row of the day from the stored positions and saves it.
    void Sum(const char* acct, TDateTime day, const std::string& name = "PVLsumTest", bool updateSPH = false) {
        auto pvl = Valuations(acct, day, day);
        ASSERT_TRUE(pvl->IsOnRecord());
        // A null position set makes the sum read the day's positions itself; in that case it also
        // saves what it changes in them, such as a new liability row.
        pvl->SumPVLrecFromPPOrecs(nullptr, name, updateSPH);
        // The sum edits the current row, so being back in browse state shows that the edit was
        // posted. The posted row still waits in the set until UpdateBatch writes it to the
        // database.
        EXPECT_EQ(pvl->State(), dsBrowse);
        pvl->UpdateBatch();
    }
    // Reads the row again through a new set, so the checks see what was stored and not what the
    // summing object holds in memory.
    std::unique_ptr<TADOrec> Row(const char* acct, TDateTime day) {
        auto rec = Ops().GetPVLrecsForDateRange(acct, day, day, "*");
        EXPECT_TRUE(rec && rec->IsOnRecord());
        return rec;
    }
    std::unique_ptr<TADOrec> Acct(const char* acct) { return Ops().GetADTrec(acct, "*"); }
    std::unique_ptr<TADOrec> Positions(const char* acct, TDateTime day, const char* symbol = "*") {
        return Ops().GetPPOrecsForDateAndSymbol(acct, symbol, day, "*");
    }
    static Currency Money(TADOrec& rec, int fld) { return rec.TFldValue(fld).AsCurrency(); }
    static Currency C(double v) { return Currency::FromDouble(v); }
};

TEST_P(PVLsumDb, ARowWithNothingToSumOnlyLogsOrClearsItsBits) {
    // No current row: the log line alone.
    {
        // No valuation was inserted yet, so the set is empty and has no current row.
        auto none = Valuations("A-1", kToday, kToday);
        ASSERT_FALSE(none->IsOnRecord());
        none->SumPVLrecFromPPOrecs(nullptr, "NoRowCaller", false);
        // The opening log line without the closing one shows that the call returned before it
        // summed anything.
        EXPECT_TRUE(Logged("SumPVLrecFromPPOrecs from NoRowCaller"));
        EXPECT_FALSE(Logged("SumPVLrecFromPPOrecs done"));
    }

    // No account or no date: the row keeps its figures, loses its bits, and reaches no account.
    Account("A-1", "C-1", {{"ADT_Value", Currency(777)}});
    // A default position of A-1 on kToday, worth 1000. If the sum went ahead in spite of the empty
    // key, that figure could replace the 555 of the row or the 777 of the account.
    Position({});
    struct Case {
        const char* acct;
        TDateTime date;
    };
    for (const Case& c : {Case{"", kToday}, Case{"A-1", 0}}) {
        SCOPED_TRACE(std::string("account '") + c.acct + "' date " + std::to_string(c.date));
        db.Execute("DELETE FROM Portfolio_Valuations");
        Valuation(c.acct, c.date, {{"PVL_Value", Currency(555)}, {"PVL_ProgCtrlBits", 96}});
        // A row without an account or a date can't be fetched by account and date range, so it is
        // selected by its sequence number, which every inserted row satisfies here.
        TFsvWhere where(rt::PVL);
        where.AddTyped(pvlf::Sequence, ftLargeint, ">=", "0");
        auto pvl = TADOrec::Create<TPVLrec>(&Ops(), rt::PVL, &where.List(), std::string("*"));
        ASSERT_TRUE(pvl->IsOnRecord());
        pvl->SumPVLrecFromPPOrecs(nullptr, "EmptyCaller", false);
        EXPECT_EQ(pvl->State(), dsBrowse);
        pvl->UpdateBatch();
        auto row = TADOrec::Create(&Ops(), rt::PVL, &where.List(), std::string("*"));
        // The stored 96 is 64 + 32, so both bits must have been cleared and the change written.
        EXPECT_EQ(row->TFldValue(pvlf::ProgCtrlBits).AsInteger(), 0);
        EXPECT_EQ(Money(*row, pvlf::Value), Currency(555));
        EXPECT_EQ(Money(*Acct("A-1"), adtf::Value), Currency(777));
        EXPECT_TRUE(Acct("A-1")->TFld(adtf::ValueDate).IsNull());
    }
}

// With no positions the value is 0, and additions of 5000 less removals of 5000 leave a net
// investment of 0. The investment gain is therefore 0, and the period gain is 0 less Friday's 250,
// or -250. Had the perturbed row of the 19th served as the prior one, it would be -999.
TEST_P(PVLsumDb, AnAccountWithoutPositionsIsWorthNothingAndLosesItsPriorGain) {
    Account("A-1", "C-1");
    Valuation("A-1", kFriday,
              {{"PVL_Value", Currency(10250)}, {"PVL_NetInvestment", Currency(10000)}, {"PVL_InvGain", Currency(250)}});
    // A perturbed row is no prior valuation.
    Valuation("A-1", kToday - 1,
              {{"PVL_Value", Currency(99)}, {"PVL_InvGain", Currency(999)}, {"PVL_Perturbed", true}});
    // The figures stored beforehand tell an untouched field from a recomputed one: a percent that
    // stays at 7.5 was left alone, while one that goes from 12 to 0 was written.
    Valuation("A-1", kToday,
              {{"PVL_Value", Currency(1234)}, {"PVL_Cost", Currency(1000)}, {"PVL_CumAdditions", Currency(5000)},
               {"PVL_CumRemovals", Currency(5000)}, {"PVL_GainP", 7.5}, {"PVL_InvGainP", 3.25},
               {"PVL_PeriodGainP", 12.0}, {"PVL_Perturbed", true}});
    Sum("A-1", kToday);

    auto row = Row("A-1", kToday);
    EXPECT_EQ(Money(*row, pvlf::Value), Currency());
    EXPECT_EQ(Money(*row, pvlf::Cost), Currency());
    // Leverage divides by the value, which is 0 here; the row takes 1 instead.
    EXPECT_DOUBLE_EQ(row->TFldValue(pvlf::Leverage).AsDouble(), 1.0);
    // Cost and net investment are both 0, so there is nothing to take a percent of and the two
    // percents keep their stored figures.
    EXPECT_DOUBLE_EQ(row->TFldValue(pvlf::GainP).AsDouble(), 7.5);
    EXPECT_DOUBLE_EQ(row->TFldValue(pvlf::InvGainP).AsDouble(), 3.25);
    EXPECT_EQ(Money(*row, pvlf::NetInvestment), Currency());
    EXPECT_EQ(Money(*row, pvlf::InvGain), Currency());
    EXPECT_EQ(Money(*row, pvlf::PeriodGain), Currency(-250));
    // The loss takes the whole base of the period.
    EXPECT_DOUBLE_EQ(row->TFldValue(pvlf::PeriodGainP).AsDouble(), 0.0);
    // No margin is in use, so the whole period result falls to the part without margin.
    EXPECT_EQ(Money(*row, pvlf::NonMarginProfit), Currency(-250));
    EXPECT_FALSE(row->TFldValue(pvlf::Perturbed).AsBoolean());
    EXPECT_FALSE(row->TFldValue(pvlf::MissingPrices).AsBoolean());
    // Noon of kToday is the moment the calculation is stamped with; the tolerance of 1e-6 days is
    // under a tenth of a second.
    EXPECT_NEAR(row->TFldValue(pvlf::CalcDate).AsDate(), kToday + 0.5, 1e-6);
    EXPECT_TRUE(Logged("SumPVLrecFromPosRecs done"));
    EXPECT_TRUE(Logged("SumPVLrecFromPPOrecs done"));
}

// One portfolio that covers long, cash, negative currency, unpriced and stale positions at once.
// The value is 6000 + 2000 + 3000 - 500 + 0 + 100 = 10600, and the cost is 5000 + 2500 + 3000 -
// 500 + 400 + 100 = 10500. Changing one position shifts most figures below, as well as the account
// and client totals.
TEST_P(PVLsumDb, SumsThePositionsIntoTheRowTheAccountAndTheClient) {
    Security("ACME", 0.5);
    Security("BOLT", 0.25);
    // Flags 4, 128 and 512 are bits 2, 7 and 9, which the sum must switch off; 8 is a bit it must
    // not touch. The old perturbed date and the value of 1 must both be replaced.
    Account("A-1", "C-1",
            {{"ADT_MinimumCash", Currency(100)}, {"ADT_ProgCtrlFlags", 8 | 4 | 128 | 512},
             {"ADT_PerturbedDate", Variant::FromDate(kToday - 30)}, {"ADT_Value", Currency(1)}});
    // Valued today, so its 2000 joins the client's total and its flag 4 reaches the client's bits.
    Account("A-2", "C-1", {{"ADT_ValueDate", Variant::FromDate(kToday)}, {"ADT_Value", Currency(2000)},
                           {"ADT_ProgCtrlFlags", 4}});
    // Belongs to the same client but was last valued on Friday, so its 7000 must stay out of
    // today's total.
    Account("A-3", "C-1", {{"ADT_ValueDate", Variant::FromDate(kFriday)}, {"ADT_Value", Currency(7000)},
                           {"ADT_ProgCtrlFlags", 512}});
    // Valued today but owned by another client, so it must not count for C-1.
    Account("A-9", "C-2", {{"ADT_ValueDate", Variant::FromDate(kToday)}, {"ADT_Value", Currency(50000)}});
    Insert(rt::CDT, {{"CDT_TaxIdentifier", "C-1"}, {"CDT_LastName", "Northgate"}, {"CDT_TotalValue", Currency(1)},
                     {"CDT_ProgCtrlBits", 8}});

    Position({.symbol = "ACME", .qty = 100, .price = 60, .value = 6000, .cost = 5000, .prior = 59});
    Position({.symbol = "BOLT", .qty = 50, .price = 40, .value = 2000, .cost = 2500});
    Position({.symbol = "(CASH)", .type = 10, .qty = 3000, .price = 1, .value = 3000, .cost = 3000});
    Position({.symbol = "EUR", .type = 15, .qty = -454.55, .price = 1, .value = -500, .cost = -500, .bits = 32,
              .xrate = 1.1});
    // Without a price the position adds nothing to the value and sets the missing price flag, yet
    // its cost of 400 still counts.
    Position({.symbol = "SYMA", .qty = 10, .price = 0, .value = 0, .cost = 400});  // no price
    Position({.symbol = "SYMB", .qty = 10, .price = 10, .value = 100, .cost = 100, .staleDays = 2});
    Position({.symbol = "ACME", .value = 99999, .acct = "A-2"});  // another account's
    Valuation("A-1", kFriday,
              {{"PVL_Value", Currency(10300)}, {"PVL_NetInvestment", Currency(10000)}, {"PVL_InvGain", Currency(300)}});
    Valuation("A-1", kToday, {{"PVL_CumAdditions", Currency(10000)}});
    Sum("A-1", kToday);

    auto row = Row("A-1", kToday);
    EXPECT_EQ(Money(*row, pvlf::Value), Currency(10600));
    EXPECT_EQ(Money(*row, pvlf::Cost), Currency(10500));
    EXPECT_EQ(Money(*row, pvlf::TaxableGain), Currency(100));
    EXPECT_NEAR(row->TFldValue(pvlf::GainP).AsDouble(), 100.0 / 10500 * 100, 1e-9);
    // Cash and the negative currency balance together: 3000 - 500.
    EXPECT_EQ(Money(*row, pvlf::CashAvail), Currency(2500));
    EXPECT_EQ(Money(*row, pvlf::BrkrCashBal), Currency(2500));
    // Each security counts with its own factor: 6000 x 0.5 + 2000 x 0.25 = 3500. SYMA and SYMB
    // have no security row and add nothing.
    EXPECT_EQ(Money(*row, pvlf::MarginAvail), Currency(3500));
    // The amount borrowed is the negative currency balance of 500, which leaves 3500 - 500 = 3000
    // of margin.
    EXPECT_EQ(Money(*row, pvlf::MarginUsed), Currency(500));
    EXPECT_EQ(Money(*row, pvlf::MarginRemaining), Currency(3000));
    // Gross value adds up the positive positions alone: 6000 + 2000 + 3000 + 100. The debt of 500
    // is not netted off, so leverage comes out a little above 1.
    EXPECT_EQ(Money(*row, pvlf::GrossValue), Currency(11100));
    EXPECT_NEAR(row->TFldValue(pvlf::Leverage).AsDouble(), 11100.0 / 10600, 1e-12);
    EXPECT_EQ(Money(*row, pvlf::GlobalValue), Currency(10600));
    EXPECT_EQ(Money(*row, pvlf::NetInvestment), Currency(10000));
    // The value of 10600 less the net investment of 10000. The period gain is the change in this
    // figure since Friday: 600 - 300 = 300.
    EXPECT_EQ(Money(*row, pvlf::InvGain), Currency(600));
    EXPECT_NEAR(row->TFldValue(pvlf::InvGainP).AsDouble(), 6.0, 1e-12);
    EXPECT_EQ(Money(*row, pvlf::PeriodGain), Currency(300));
    EXPECT_NEAR(row->TFldValue(pvlf::PeriodGainP).AsDouble(), 300.0 / 10300 * 100, 1e-9);
    EXPECT_EQ(Money(*row, pvlf::MarginProfit), C(13.5135));  // 300 x 500 / 11,100
    EXPECT_EQ(Money(*row, pvlf::NonMarginProfit), C(286.4865));
    // ACME alone has a prior price: 100 units x (60 - 59).
    EXPECT_DOUBLE_EQ(row->TFldValue(pvlf::IntraDayGain).AsDouble(), 100.0);
    EXPECT_TRUE(row->TFldValue(pvlf::MissingPrices).AsBoolean());
    EXPECT_FALSE(row->TFldValue(pvlf::ValuationOnly).AsBoolean());
    EXPECT_EQ(row->TFldValue(pvlf::ProgCtrlBits).AsInteger(), 32);  // a stale price, nothing else

    auto acct = Acct("A-1");
    EXPECT_EQ(acct->TFldValue(adtf::ValueDate).AsDate(), kToday);
    EXPECT_EQ(Money(*acct, adtf::Value), Currency(10600));
    EXPECT_EQ(Money(*acct, adtf::NetContributions), Currency(10000));
    EXPECT_EQ(Money(*acct, adtf::AvailCash), Currency(2500));
    // The account's minimum cash of 100 is held back from the row's remaining margin of 3000.
    EXPECT_EQ(Money(*acct, adtf::RemainingMargin), Currency(2900));
    // Bits 1 (missing) and 10 (stale) on; 2, 7 and 9 off; others kept.
    EXPECT_EQ(acct->TFldValue(adtf::ProgCtrlFlags).AsInteger(), 8 | 2 | 1024);
    // No valuation of the account is perturbed any more, so the account drops its date.
    EXPECT_TRUE(acct->TFld(adtf::PerturbedDate).IsNull());

    // A-1 adds 10600 and A-2 adds 2000. Bit value 8 was on the client before and stays, 2 goes
    // with A-1's missing price, and 4 with the flag of A-2.
    auto client = Ops().GetCDTrec("C-1", "*");
    ASSERT_TRUE(client && client->IsOnRecord());
    EXPECT_EQ(Money(*client, cdtf::TotalValue), Currency(12600));  // valued today
    EXPECT_EQ(client->TFldValue(cdtf::ProgCtrlBits).AsInteger(), 8 | 2 | 4 | (1 << 17));

    // Nothing was stored for the positions, so the set read for the sum was not written back.
    EXPECT_EQ(Stored(rt::PPO, "PPO_Symbol", "PPO_Sequence").size(), 7u);
}

// The income is the payment rate times the quantity, over the positions of one single moment.
// Which moment it is depends on the valuations already stored, hence a case where today's row does
// not exist in the database yet.
TEST_P(PVLsumDb, TheAccountTakesTheIncomeEstimateOfTheLatestValuedPositions) {
    Account("A-1", "C-1");
    Insert(rt::SLF, {{"SLF_Symbol", "ACME"}, {"SLF_DistribGeneration", 2}, {"SLF_PaymentRate", 1.5}});
    Insert(rt::SLF, {{"SLF_Symbol", "BOLT"}, {"SLF_DistribGeneration", 2}, {"SLF_PaymentRate", 0.5}});
    struct Case {
        const char* name;
        TDateTime boltTime;  // of the day's BOLT position; ACME's is the day itself
        bool stored;         // the day's valuation row is in the database before its summing
        Currency income;
    };
    // In the second case BOLT is dated noon and ACME midnight, so BOLT alone counts: 0.5 x 4 = 2.
    // In the third the latest stored valuation is Friday's, with 100 ACME: 1.5 x 100 = 150.
    const Case cases[] = {
        {"the day's positions", kToday, true, Currency(17)},  // 1.5 x 10 + 0.5 x 4
        {"positions of two moments: the later ones", kToday + 0.5, true, Currency(2)},
        {"a valuation not stored yet: the positions of the latest valued day", kToday, false, Currency(150)},
    };
    // The account row is kept from case to case. The expected incomes all differ, so a figure left
    // over from the case before can't pass.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db.Execute("DELETE FROM Portfolio_Valuations");
        db.Execute("DELETE FROM Portfolio_Positions");
        Position({.symbol = "ACME", .qty = 100, .date = kFriday});
        Position({.symbol = "ACME", .qty = 10});
        Position({.symbol = "BOLT", .qty = 4, .date = c.boltTime});
        Valuation("A-1", kFriday);
        if (c.stored) {
            Valuation("A-1", kToday);
            Sum("A-1", kToday);
        } else {
            // The new row is appended and posted but lives only in this set while the sum runs.
            // FsFirst makes it the current row, and UpdateBatch stores it after the income has
            // been worked out.
            auto pvl = Valuations("A-1", kToday, kToday);
            pvl->FsAppend();
            pvl->SeTFld(pvlf::ClientAccountNumber, Variant("A-1"));
            pvl->SeTFld(pvlf::Date, Variant::FromDate(kToday));
            pvl->FsPost();
            pvl->FsFirst();
            pvl->SumPVLrecFromPPOrecs(nullptr, "PVLsumTest", false);
            pvl->UpdateBatch();
        }
        EXPECT_EQ(Money(*Acct("A-1"), adtf::EstIncPerYr), c.income);
    }
}

// The contract's 1000 is offset by a liability of -1000, so the value is 6000 + 3000 + 1000 - 1000
// = 9000. The contract cost nothing while the liability is booked at -1000, so the cost is 5000 +
// 3000 - 1000 = 7000.
TEST_P(PVLsumDb, AFuturesContractIsBookedAgainstALiabilityRowOnce) {
    Account("A-1", "C-1");
    Position({.symbol = "ACME", .qty = 100, .price = 60, .value = 6000, .cost = 5000});
    Position({.symbol = "(CASH)", .type = 10, .qty = 3000, .price = 1, .value = 3000, .cost = 3000});
    Position({.symbol = "FUTX", .qty = 1, .price = 1000, .value = 1000, .cost = 0, .bits = kFutures});
    Valuation("A-1", kToday);

    // The second pass meets the liability row stored by the first. It must reuse that row: a
    // second one would bring the value down to 8000 and the record count up to 2.
    for (int pass = 1; pass <= 2; ++pass) {
        SCOPED_TRACE("pass " + std::to_string(pass));
        Sum("A-1", kToday);
        auto row = Row("A-1", kToday);
        EXPECT_EQ(Money(*row, pvlf::Value), Currency(9000));
        EXPECT_EQ(Money(*row, pvlf::Cost), Currency(7000));
        auto liability = Positions("A-1", kToday, "(LIABILITY)");
        ASSERT_TRUE(liability->IsOnRecord());
        EXPECT_EQ(liability->RecordCount(), 1);
        EXPECT_EQ(liability->TFldValue(ppof::RType).AsInteger(), 12);
        EXPECT_DOUBLE_EQ(liability->TFldValue(ppof::Position).AsDouble(), -1000.0);
        EXPECT_DOUBLE_EQ(liability->TFldValue(ppof::MktPrice).AsDouble(), 1.0);
        EXPECT_EQ(Money(*liability, ppof::Value), Currency(-1000));
        EXPECT_EQ(Money(*liability, ppof::LocValue), Currency(-1000));
        EXPECT_EQ(Money(*liability, ppof::Cost), Currency(-1000));
        EXPECT_EQ(Trim(liability->TFldValue(ppof::SortType).AsString()), "A");
        // The liability's amount is booked as a removal with its negative sign, and additions stay
        // at zero.
        EXPECT_EQ(Money(*liability, ppof::CumRemovals), Currency(-1000));
        EXPECT_EQ(Money(*liability, ppof::CumAdditions), Currency());
    }
}

TEST_P(PVLsumDb, TheCallersPositionsAreSummedButNotWritten) {
    Account("A-1", "C-1");
    Position({.symbol = "ACME", .qty = 100, .price = 60, .value = 6000, .cost = 5000});
    Position({.symbol = "FUTX", .qty = 1, .price = 1000, .value = 1000, .cost = 0, .bits = kFutures});
    Valuation("A-1", kToday);
    // The set is opened here and stays owned by the test; the sum just borrows the pointer.
    auto positions = RecAs<TPPOrec>(Positions("A-1", kToday));
    auto pvl = Valuations("A-1", kToday, kToday);
    pvl->SumPVLrecFromPPOrecs(positions.get(), "MergeAccounts", true);
    pvl->UpdateBatch();
    EXPECT_TRUE(Logged("SumPVLrecFromPPOrecs from MergeAccounts"));
    // The liability already counts in the total although it is not stored: 6000 + 1000 - 1000.
    EXPECT_EQ(Money(*Row("A-1", kToday), pvlf::Value), Currency(6000));
    EXPECT_EQ(Money(*Acct("A-1"), adtf::Value), Currency(6000));

    // The liability row waits in the caller's set until the caller saves it.
    EXPECT_FALSE(Positions("A-1", kToday, "(LIABILITY)")->IsOnRecord());
    // A caller that drops the set without UpdateBatch would leave a stored valuation whose
    // liability row is not in the database.
    EXPECT_TRUE(positions->HasPendingChanges());
    positions->UpdateBatch();
    auto liability = Positions("A-1", kToday, "(LIABILITY)");
    ASSERT_TRUE(liability->IsOnRecord());
    EXPECT_EQ(Money(*liability, ppof::Value), Currency(-1000));
}

// A rate of exactly 1 on a position with bit 32 is taken for a rate that was never filled in, just
// like Null. Users with a single currency don't get the mark, and neither do positions without
// that bit.
TEST_P(PVLsumDb, AForeignPositionAtRateOneMarksAMissingRateOnlyForMultiCurrencyUsers) {
    Account("A-1", "C-1");
    Valuation("A-1", kToday);
    struct Case {
        const char* name;
        bool multiCurrency;
        int bits;
        Variant xrate;
        bool missingRate;
    };
    const Case cases[] = {
        {"single currency", false, 32, 1.0, false},
        {"multi-currency, rate 1", true, 32, 1.0, true},
        {"multi-currency, no rate", true, 32, Variant::Null(), true},
        {"multi-currency, a rate", true, 32, 1.25, false},
        {"multi-currency, base currency", true, 0, 1.0, false},
    };
    // The same valuation row is summed again in each case, so the last two cases also show that a
    // mark set by an earlier sum is cleared.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db.Execute("DELETE FROM Portfolio_Positions");
        Position({.symbol = "BEUQ", .bits = c.bits, .xrate = c.xrate});
        Ops().UserPrefs().MultiCurrencyPortfoliosOn = c.multiCurrency;
        Sum("A-1", kToday);
        // GetCtrlBit takes the number of a bit, not its value: bit 2 is the mask 4.
        EXPECT_EQ(Row("A-1", kToday)->GetCtrlBit(2), c.missingRate);
    }
}

// 64 marks a weekend and 128 a holiday on a weekday. The weekend goes first, so 1 January 2022, a
// Saturday, gets 64 alone.
TEST_P(PVLsumDb, AWeekendOrAHolidayMarksTheRowOnceEach) {
    Account("A-1", "C-1");
    struct Case {
        const char* name;
        TDateTime date;
        int bits;
    };
    const Case cases[] = {
        {"Saturday", EncodeDate(2024, 5, 18), 64},
        {"Sunday", EncodeDate(2024, 5, 19), 64},
        {"a weekday holiday", EncodeDate(2024, 5, 27), 128},
        {"a holiday on a Saturday", EncodeDate(2022, 1, 1), 64},
        {"a business day", EncodeDate(2024, 5, 21), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both marks are on beforehand, so each case also proves that the mark which does not
        // apply is removed; on a business day both go.
        Valuation("A-1", c.date, {{"PVL_ProgCtrlBits", 64 | 128}});
        Sum("A-1", c.date);
        EXPECT_EQ(Row("A-1", c.date)->TFldValue(pvlf::ProgCtrlBits).AsInteger(), c.bits);
    }
}

// The base is the prior value plus the change in net investment. With new money it is 5000 +
// (10000 - 5000) = 10000, and a gain of 200 is 2 percent. Once the loss reaches the base, or the
// base is 0, the percent is 0 while the gain itself keeps its full amount.
TEST_P(PVLsumDb, ThePeriodGainIsAPercentOfItsBaseUnlessTheLossTakesItAll) {
    Account("A-1", "C-1");
    struct Case {
        const char* name;
        double priorValue, priorNetInv, priorInvGain;
        double additions;
        double value;
        double gain, percent;
    };
    const Case cases[] = {
        {"a gain", 10000, 10000, 0, 10000, 10500, 500, 5.0},
        {"a smaller loss", 10000, 10000, 0, 10000, 9800, -200, -2.0},
        {"a loss of the whole base", 10000, 10000, 0, 10000, 0, -10000, 0.0},
        {"a loss beyond the base", 10000, 10000, 0, 10000, -500, -10500, 0.0},
        {"new money counts in the base", 5000, 5000, 0, 10000, 10200, 200, 2.0},
        {"no base", 0, 0, 0, 0, 300, 300, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db.Execute("DELETE FROM Portfolio_Valuations");
        db.Execute("DELETE FROM Portfolio_Positions");
        // A prior value of 0 stands for no prior valuation at all, so the period starts from
        // nothing.
        if (c.priorValue != 0)
            Valuation("A-1", kFriday, {{"PVL_Value", C(c.priorValue)}, {"PVL_NetInvestment", C(c.priorNetInv)},
                                       {"PVL_InvGain", C(c.priorInvGain)}});
        // The stored 99 makes sure that an expected 0 was really written and is not just an empty
        // field.
        Valuation("A-1", kToday, {{"PVL_CumAdditions", C(c.additions)}, {"PVL_PeriodGainP", 99.0}});
        // A single cash position makes the portfolio worth exactly the case's value, including the
        // negative one.
        Position({.symbol = "(CASH)", .type = 10, .qty = c.value, .price = 1, .value = c.value, .cost = c.value});
        Sum("A-1", kToday);
        auto row = Row("A-1", kToday);
        EXPECT_EQ(Money(*row, pvlf::PeriodGain), C(c.gain));
        EXPECT_NEAR(row->TFldValue(pvlf::PeriodGainP).AsDouble(), c.percent, 1e-9);
    }
}

// The caller's name doubles as a parameter. The word intraday in any letter case makes today's row
// valuation-only, and a number after the equals sign gives the account's intraday stamp. The stamp
// needs both word and number, so renaming a caller can change what the sum does.
TEST_P(PVLsumDb, TheCallingNameCarriesTheIntradaySignals) {
    // Today is Tuesday 9 December 2025, day 46000.
    const TDateTime today = 46000;
    // The signals are judged against the current day, so the clock must be moved before any sum
    // runs.
    SetClock(std::make_shared<FakeClock>(today + 0.6));
    Account("A-1", "C-1");
    Position({.symbol = "(CASH)", .type = 10, .qty = 700, .price = 1, .value = 700, .cost = 700, .date = today});
    Position({.symbol = "(CASH)", .type = 10, .qty = 600, .price = 1, .value = 600, .cost = 600, .date = today - 1});
    Valuation("A-1", today);
    Valuation("A-1", today - 1);
    const Variant none = Variant::Null();
    struct Case {
        const char* name;
        TDateTime day;
        bool valuationOnly;
        Variant stamp;  // ADT_IntraDayDate, Null when untouched
    };
    // A stamp past today is cut to the last minute of today, so 46001 and 46003.25 both end as
    // 46001 less one minute. A sum for yesterday still stamps the account, but its row is not
    // valuation-only.
    const Case cases[] = {
        {"intraday=46000.5", today, true, Variant::FromDate(46000.5)},
        {"IntraDay=46000.5", today, true, Variant::FromDate(46000.5)},
        {"=46000.5", today, false, none},
        {"=intraday", today, true, none},
        {"intraday=soon", today, true, none},
        {"SumForIntradayPrices", today, true, none},
        {"intraday=46001", today, true, Variant::FromDate(46001 - kOneMinute)},
        {"intraday=46003.25", today, true, Variant::FromDate(46001 - kOneMinute)},
        {"intraday=45999.5", today - 1, false, Variant::FromDate(45999.5)},  // a business day, not today
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with an unstamped account. Without this, the stamp and bit 9 of an
        // earlier case could stay and pass for a new one, and a value date of today could get in
        // the way of the case that sums yesterday.
        db.Execute("UPDATE Account_Details SET ADT_IntraDayDate = NULL, ADT_ValueDate = NULL, ADT_ProgCtrlFlags = 0");
        // The statement above changes the table behind the record objects, so the calculator's
        // account record is reset before the next sum.
        Ops().PFXcalcs()->ResetRelevantADTrec("");
        Sum("A-1", c.day, c.name);
        EXPECT_EQ(Row("A-1", c.day)->TFldValue(pvlf::ValuationOnly).AsBoolean(), c.valuationOnly);
        auto acct = Acct("A-1");
        // Bit 9 goes together with the stamp: it is on exactly when the account received an
        // intraday date.
        EXPECT_EQ(acct->GetCtrlBit(9), !c.stamp.IsNull());
        if (c.stamp.IsNull()) {
            EXPECT_TRUE(acct->TFld(adtf::IntraDayDate).IsNull());
        } else {
            EXPECT_NEAR(acct->TFldValue(adtf::IntraDayDate).AsDate(), c.stamp.AsDate(), 1e-7);
            // The intraday value comes from the summed day: 700 is today's cash and 600 is
            // yesterday's.
            EXPECT_EQ(Money(*acct, adtf::IntraDayValue), Currency(c.day == today ? 700 : 600));
        }
    }
}

// On a weekend the intraday figures come from the stored row of the last market day, while the
// account's ordinary value still comes from the Saturday row just summed. The very different
// amounts, 8888 and 700, show which row fed which field.
TEST_P(PVLsumDb, AnIntradayWeekendRowShowsTheMarketDaysValuation) {
    // Saturday 13 December 2025; the market day is Friday 12 December.
    const TDateTime saturday = 46004, friday = 46003;
    SetClock(std::make_shared<FakeClock>(saturday + 0.5));
    Account("A-1", "C-1");
    Position({.symbol = "(CASH)", .type = 10, .qty = 700, .price = 1, .value = 700, .cost = 700, .date = saturday});
    Valuation("A-1", friday, {{"PVL_Value", Currency(8888)}, {"PVL_IntraDayGain", 12.5}, {"PVL_ProgCtrlBits", 32}});
    Valuation("A-1", saturday);
    Sum("A-1", saturday, "intraday=46004.5");
    auto acct = Acct("A-1");
    EXPECT_TRUE(acct->GetCtrlBit(9));
    EXPECT_TRUE(acct->GetCtrlBit(12));
    // The name asks for Saturday noon, 46004.5, but the stamp becomes the market day itself,
    // 46003.
    EXPECT_EQ(acct->TFldValue(adtf::IntraDayDate).AsDate(), friday);
    EXPECT_EQ(Money(*acct, adtf::IntraDayValue), Currency(8888));
    EXPECT_DOUBLE_EQ(acct->TFldValue(adtf::IntraDayGain).AsDouble(), 12.5);
    EXPECT_EQ(Money(*acct, adtf::Value), Currency(700));
}

// The account follows a valuation unless it already holds a later one or the day lies in a future
// month. Saturday 1 June is still accepted, because it directly follows Friday 31 May, the last
// business day of the current month; Monday 3 June is not.
TEST_P(PVLsumDb, TheAccountKeepsALaterValuationAndIgnoresNextMonths) {
    struct Case {
        const char* name;
        TDateTime valueDate;  // the account's, 0 for none
        TDateTime day;
        bool updated;
    };
    const Case cases[] = {
        {"valued later", kToday + 1, kToday, false},
        {"valued the same day", kToday, kToday, true},
        {"next month", 0, EncodeDate(2024, 6, 3), false},
        {"a Saturday after this month's last business day", 0, EncodeDate(2024, 6, 1), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db.Execute("DELETE FROM Account_Details");
        db.Execute("DELETE FROM Portfolio_Valuations");
        db.Execute("DELETE FROM Portfolio_Positions");
        const Variant valueDate = c.valueDate > 0 ? Variant::FromDate(c.valueDate) : Variant::Null();
        Account("A-1", "C-1", {{"ADT_Value", Currency(5)}, {"ADT_ValueDate", valueDate}});
        // The account row was deleted and inserted anew by plain SQL, so the calculator must not
        // go on with the record of the previous case.
        Ops().PFXcalcs()->ResetRelevantADTrec("");
        Position({.symbol = "(CASH)", .type = 10, .qty = 700, .price = 1, .value = 700, .cost = 700, .date = c.day});
        Valuation("A-1", c.day);
        Sum("A-1", c.day);
        // The valuation row is summed in every case; the date rule decides just whether the
        // account takes the result.
        EXPECT_EQ(Money(*Row("A-1", c.day), pvlf::Value), Currency(700));
        EXPECT_EQ(Money(*Acct("A-1"), adtf::Value), Currency(c.updated ? 700 : 5));
    }
}

// Bit 1 marks a figure still to be stored; 256 goes with a price and 4096 with an exchange rate. A
// rate is filed in the price history under the currency's own symbol, so BEUQ's 1.08 becomes the
// close of EUR. With bit 8 also on, BOLT is passed over and keeps its mark.
TEST_P(PVLsumDb, HandEnteredPricesGoIntoThePriceHistoryWhenAsked) {
    Account("A-1", "C-1");
    Security("ACME", 0);
    Security("BEUQ", 0, "EUR");
    Security("BOLT", 0);
    Ops().UserPrefs().BaseCurrency = "USD";
    Position({.symbol = "ACME", .price = 61.5, .bits = 1 | 256});
    Position({.symbol = "BEUQ", .bits = 1 | 4096, .xrate = 1.08});
    Position({.symbol = "BOLT", .price = 33, .bits = 1 | 8 | 256});  // nothing is stored for it
    Valuation("A-1", kToday);

    // The run without storing has to go first: the second run clears the marks, and after it there
    // would be nothing left to show that false leaves them alone.
    Sum("A-1", kToday, "NoPriceStore", false);
    EXPECT_TRUE(Stored(rt::SPH, "SPH_Symbol", "SPH_Symbol").empty());
    EXPECT_EQ(Stored(rt::PPO, "PPO_ProgCtrlBits", "PPO_Symbol"), (std::vector<std::string>{"257", "4097", "265"}));

    Sum("A-1", kToday, "PriceStore", true);
    EXPECT_TRUE(Logged("XrateSymbol=EUR"));
    auto acme = Ops().GetSPHrecsForDateRange("ACME", kToday, kToday, "*");
    ASSERT_TRUE(acme && acme->IsOnRecord());
    EXPECT_DOUBLE_EQ(acme->TFldValue(FieldIdByName(rt::SPH, "SPH_Close")).AsDouble(), 61.5);
    auto eur = Ops().GetSPHrecsForDateRange("EUR", kToday, kToday, "*");
    ASSERT_TRUE(eur && eur->IsOnRecord());
    EXPECT_DOUBLE_EQ(eur->TFldValue(FieldIdByName(rt::SPH, "SPH_Close")).AsDouble(), 1.08);
    EXPECT_FALSE(Ops().GetSPHrecsForDateRange("BOLT", kToday, kToday, "*")->IsOnRecord());
    // The stored marks are cleared and the positions written back.
    EXPECT_EQ(Stored(rt::PPO, "PPO_ProgCtrlBits", "PPO_Symbol"), (std::vector<std::string>{"256", "4096", "265"}));
}

// The next valuation of a fund is marked in the set when it is there; the call then returns true
// and leaves the saving to the caller. When the set ends before it, the row is marked directly in
// the database and the result is false, so false does not mean that nothing was marked.
TEST_P(PVLsumDb, PerturbNextPVLrecMarksAFundsNextValuation) {
    Account("F-1", "C-1", {{"ADT_FundAccounting", true}});
    Account("A-1", "C-1");
    // Both accounts get rows on the same three days, so in a set of both the following row can
    // belong to the wrong account.
    for (const char* acct : {"F-1", "A-1"})
        for (TDateTime d : {kFriday, kToday, kToday + 1}) Valuation(acct, d);
    struct Case {
        const char* name;
        bool failSafe;
        const char* acct;
        const char* setAccts;    // the accounts of the set; nullptr: acct alone
        TDateTime from, to, at;  // the set's range and the date of its current row (acct's)
        bool result;
        TDateTime markedInSet;   // 0: none
        TDateTime markedStored;  // 0: none
    };
    const Case cases[] = {
        {"switched off", false, "F-1", nullptr, kToday, kToday, kToday, false, 0, 0},
        {"no fund", true, "A-1", nullptr, kToday, kToday, kToday, false, 0, 0},
        {"a set of one row", true, "F-1", nullptr, kToday, kToday, kToday, false, 0, kToday + 1},
        {"a longer set", true, "F-1", nullptr, kFriday, kToday + 1, kFriday, true, kToday, 0},
        {"the last row of a longer set", true, "F-1", nullptr, kFriday, kToday, kToday, false, 0, kToday + 1},
        // By date, then account: the row after the fund's is the other account's of the next day.
        {"a set of two accounts", true, "F-1", "A-1,F-1", kFriday, kToday + 1, kFriday, true, kToday, 0},
        {"the fund's last row in a set of two accounts", true, "F-1", "A-1,F-1", kFriday, kToday, kToday, false, 0,
         kToday + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Marks made directly in the database outlast their case and must be removed before the
        // next one.
        db.Execute("UPDATE Portfolio_Valuations SET PVL_Perturbed = false");
        Ops().FailSafePerturbedFlags = c.failSafe;
        auto set = Valuations(c.setAccts ? c.setAccts : c.acct, c.from, c.to);
        // Captures the set by reference and reads whatever row is current at the time of the call,
        // so it serves for finding the start row, checking the position and listing the marks.
        const auto acctOf = [&set] { return Trim(set->TFldValue(pvlf::ClientAccountNumber).AsString()); };
        while (set->TFldValue(pvlf::Date).AsDate() != c.at || acctOf() != c.acct) set->Next();
        EXPECT_EQ(set->PerturbNextPVLrec(), c.result);
        // The search for the next row must leave the caller on the row where it started. This is
        // checked before the loop below moves the cursor.
        EXPECT_EQ(set->TFldValue(pvlf::Date).AsDate(), c.at);
        EXPECT_EQ(acctOf(), c.acct);
        std::vector<std::string> marked;  // account and date of the set's marked rows
        for (set->FsFirst(); !set->Eof(); set->Next())
            if (set->TFldValue(pvlf::Perturbed).AsBoolean())
                marked.push_back(acctOf() + " " + std::to_string(set->TFldValue(pvlf::Date).AsDate()));
        EXPECT_EQ(marked, c.markedInSet ? std::vector<std::string>{std::string(c.acct) + " " +
                                                                   std::to_string(c.markedInSet)}
                                        : std::vector<std::string>{});
        // A fresh read of the stored rows. A mark made in the set was never saved here, so it must
        // not show up.
        auto stored = Ops().GetPerturbedPVLrecs(c.acct, "PVL_Date", false);
        EXPECT_EQ(Column(*stored, pvlf::Date).size(), c.markedStored ? 1u : 0u);
        if (c.markedStored) {
            stored->FsFirst();
            EXPECT_EQ(stored->TFldValue(pvlf::Date).AsDate(), c.markedStored);
        }
        // The other account must stay unmarked in every case, including those where its row comes
        // next in the set.
        EXPECT_TRUE(Column(*Ops().GetPerturbedPVLrecs("A-1", "PVL_Date", false), pvlf::Date).empty());
    }
}

// The account's date may move back to the earliest perturbed valuation but not forward: a date ten
// days back stays, while today's gives way to Friday. Null and day 0 both count as no date, and
// without perturbed rows the date is cleared.
TEST_P(PVLsumDb, SetPerturbedDateTakesTheEarliestPerturbedValuation) {
    Account("A-1", "C-1");
    struct Case {
        const char* name;
        bool perturbedRows;
        Variant current;
        Variant expected;
    };
    const Variant none = Variant::Null();
    const Variant earliest = Variant::FromDate(kFriday);
    const Case cases[] = {
        {"no perturbed valuation", false, Variant::FromDate(kToday - 10), none},
        {"an earlier date stays", true, Variant::FromDate(kToday - 10), Variant::FromDate(kToday - 10)},
        {"a later date gives way", true, Variant::FromDate(kToday), earliest},
        {"no date", true, none, earliest},
        {"day 0", true, Variant::FromDate(0), earliest},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db.Execute("DELETE FROM Portfolio_Valuations");
        if (c.perturbedRows) {
            // The later row is inserted first, so taking the first row in storage order would give
            // the wrong date.
            Valuation("A-1", kToday, {{"PVL_Perturbed", true}});
            Valuation("A-1", kFriday, {{"PVL_Perturbed", true}});
        }
        // An older valuation that is not perturbed; it must not be picked although its date is the
        // earliest.
        Valuation("A-1", kFriday - 7);
        TFsvWhere where(rt::ADT);
        where.Add(adtf::ClientAccountNumber, "=", "A-1");
        auto adt = RecAs<TADTrec>(where.Open(&Ops(), TRecClass::ADTrec, "*"));
        ASSERT_TRUE(adt && adt->IsOnRecord());
        // The starting date is set in the record and not in the table, so SetPerturbedDate has to
        // work from the pending value. UpdateBatch then stores the outcome for the check.
        adt->SeTFld(adtf::PerturbedDate, c.current);
        adt->SetPerturbedDate();
        adt->UpdateBatch();
        auto stored = Acct("A-1");
        if (c.expected.IsNull()) {
            EXPECT_TRUE(stored->TFld(adtf::PerturbedDate).IsNull());
        } else {
            EXPECT_EQ(stored->TFldValue(adtf::PerturbedDate).AsDate(), c.expected.AsDate());
        }
    }
}

// Tests written with TEST_P run only once they are instantiated with parameters; this line does so
// for both database engines.
QV_BOTH_BACKENDS(PVLsumDb);

}  // namespace
}  // namespace qv::pvls_test
