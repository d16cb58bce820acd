// The year-end tax adjustment (netting by holding period, the loss deduction limit and carryovers,
// the replaced adjustment row) and the expiry rows of lapsed options, the rows on both engines.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/fsv_PFXcalcs.h"
#include "engine/fsv_PFXcalcs_yearend.h"
#include "engine/testsupport/EngineTestDb.h"
#include "finops/RecordOps.h"
#include "finops/TFsvOps.h"
#include "finops/testsupport/FinOpsTestDb.h"
#include "foundation/QVUtils_dates.h"
#include "platform/db/Query.h"
#include "platform/rtl/Exception.h"
#include "records/RecordsStart.h"
#include "records/fsv_PPOrec.h"
#include "records/fsv_RecClasses.h"
#include "schema/fs_TabDefs.h"
#include "schema/fsv_PPOfields.h"

namespace qv::yearend_test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Record type numbers: they pick the table through RecTypeTableName, 12 for the rows with PTR_
// columns and 14 for those with PPO_ columns.
constexpr int kPTR = 12, kPPO = 14;
// A TDateTime counts in days, so one second is 1/86400 of a day.
constexpr double kSecond = 1.0 / 86400;
const TDateTime kYearEnd = EncodeDate(2023, 12, 31);
const TDateTime kSaleDay = EncodeDate(2023, 12, 15);

Currency C(double units) { return Currency::FromDouble(units); }

// ---- netting

TEST(YearEndNetting, PartsAndTheDeductionLimit) {
    // The threshold is 0.01 itself: -0.005 is dropped as noise, while -0.01 on the next line is
    // still a loss.
    EXPECT_EQ(LossPart(C(-0.005)), Currency());
    EXPECT_EQ(LossPart(C(-0.01)), C(-0.01));
    EXPECT_EQ(LossPart(C(5)), Currency());
    EXPECT_EQ(GainPart(C(0.01)), C(0.01));
    EXPECT_EQ(GainPart(C(0.0099)), Currency());
    EXPECT_EQ(GainPart(C(-5)), Currency());
    EXPECT_EQ(SmallerInMagnitude(C(-5000), C(-3000)), C(-3000));
    EXPECT_EQ(SmallerInMagnitude(C(-3000), C(-3000)), C(-3000));

    // Remaining is negative like the losses: of a 5,000 loss under a limit of 3,000, 3,000 is
    // taken, 2,000 is carried and nothing of the limit is left.
    const struct {
        double loss, remaining;
        double lossAfter, carry, remainingAfter;
    } cases[] = {{-5000, -3000, -3000, -2000, 0}, {-1000, -3000, -1000, 0, -2000}, {0, -3000, 0, 0, -3000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.loss);
        // Carry starts at -1 so that a result of 0 proves it is overwritten rather than added to
        // or left alone.
        Currency loss = C(c.loss), remaining = C(c.remaining), carry = C(-1);
        ApplyMaxLossDeduction(loss, remaining, carry);
        EXPECT_EQ(loss, C(c.lossAfter));
        EXPECT_EQ(carry, C(c.carry));
        EXPECT_EQ(remaining, C(c.remainingAfter));
    }
}

// The three nettings cover a loss larger than the gain, two losses competing for one limit, and a
// loss brought in from the year before.
TEST(YearEndNetting, LossesNetAgainstGainsAndTheLimitIsSharedInOrder) {
    // A short-term gain of 4,000 against a long-term loss of 10,000 under a 3,000 limit.
    TYearEndNetting n = NetRealizedGains({C(4000), C(-10000), {}, {}}, {}, C(3000));
    EXPECT_EQ(n.Gain.ST, Currency());
    EXPECT_EQ(n.Gain.LT, Currency());
    EXPECT_EQ(n.Loss.ST, Currency());
    // 4,000 less 10,000 leaves a loss of 6,000: 3,000 uses up the limit and the other 3,000 is
    // carried.
    EXPECT_EQ(n.Loss.LT, C(-3000));
    EXPECT_EQ(n.Carry.ST, Currency());
    EXPECT_EQ(n.Carry.LT, C(-3000));
    EXPECT_EQ(TaxAdjustmentDescription(n.Carry), "Tax Adjustments: LCO=-3000");

    // Two losses: the short-term one takes the limit first, the long-term one is carried whole.
    n = NetRealizedGains({C(-2000), C(-2500), {}, {}}, {}, C(3000));
    EXPECT_EQ(n.Loss.ST, C(-2000));
    // The short-term loss used 2,000 of the limit, so 1,000 of the 2,500 is deductible here and
    // 1,500 is carried.
    EXPECT_EQ(n.Loss.LT, C(-1000));
    EXPECT_EQ(n.Carry.LT, C(-1500));

    // A carried long-term loss offsets this year's short-term gain.
    n = NetRealizedGains({C(4000), {}, {}, {}}, {{}, C(-3000), {}, {}}, C(3000));
    // 4,000 less the 3,000 brought forward leaves a gain of 1,000, and the carried loss is used
    // up.
    EXPECT_EQ(n.Gain.ST, C(1000));
    EXPECT_EQ(n.Loss.LT, Currency());
    EXPECT_EQ(n.Carry.LT, Currency());
}

// Writing and reading back is not exact: the fraction is cut off, not rounded, so -2,000.75 comes
// back as -2,000.
TEST(YearEndNetting, CarryoversAreWrittenInWholeUnitsAndReadBackByTheirOwnKeyword) {
    const TTaxBuckets carry{C(-2000.75), {}, C(-40), C(-7)};
    const std::string text = TaxAdjustmentDescription(carry);
    EXPECT_EQ(text, "Tax Adjustments: SCO=-2000 VLCO=-40 ULCO=-7");
    const TTaxBuckets read = CarryoversFromDescription(text);
    EXPECT_EQ(read.ST, C(-2000));
    EXPECT_EQ(read.LT, Currency());  // not read out of " VLCO="
    EXPECT_EQ(read.VLT, C(-40));
    EXPECT_EQ(read.ULT, C(-7));
    EXPECT_EQ(TaxAdjustmentDescription({}), "Tax Adjustments:");
    // A text that names no carryover, such as an empty one, reads as zeros and raises no error.
    EXPECT_EQ(CarryoversFromDescription("").LT, Currency());
}

// ---- the rows

// Account A-1 of client C-1 (tax-rate class STD: long term from 12 months, short-term gains taxed at
// 20 %, long-term at 10 %, losses deductible up to 3,000); the record classes and the engine installed.
class YearEndDb : public test::EngineTestDb {
protected:
    void SetUp() override {
        EngineTestDb::SetUp();
        // GoogleTest's skip and fatal failure only return from the function they occur in, so the
        // base set-up has to be checked here before rows are inserted.
        if (IsSkipped() || HasFatalFailure()) return;
        Insert(1, {{"CDT_TaxIdentifier", "C-1"}, {"CDT_TaxRateClass", "STD"}});
        Insert(3, {{"ADT_ClientAccountNumber", "A-1"}, {"ADT_TaxIdentifier", "C-1"}, {"ADT_BaseCurrency", "USD"}});
        // The rate row is tied to the client by its tax-rate class and dated before all the sales
        // of these tests.
        Insert(11, {{"ATX_TaxRateClass", "STD"},
                    {"ATX_Date", Variant::FromDate(EncodeDate(2020, 1, 1))},
                    {"ATX_SecType", ""},
                    {"ATX_LTGainsHoldMons", 12},
                    {"ATX_STGainsRate", 20.0},
                    {"ATX_LTGainsRate", 10.0},
                    {"ATX_MaxLossDeduction", 3000.0}});
    }

    // A sale of 100 ACME for Amount against a lot of Basis acquired on Acquired, dated as closing
    // trades are.
    void Sale(double amount, double basis, TDateTime acquired, double estTax = 0, int bits = 0) {
        // The gain is amount less basis. The date is one second past midnight, so code that
        // compares it with a bare day for equality would miss the sale.
        Insert(kPTR, {{"PTR_ClientAccountNumber", "A-1"},
                      {"PTR_Symbol", "ACME"},
                      {"PTR_Date", Variant::FromDate(kSaleDay + kSecond)},
                      {"PTR_TAC", "SLL"},
                      {"PTR_Quantity", -100.0},
                      {"PTR_Amount", C(amount)},
                      {"PTR_AuxBase", C(basis)},
                      {"PTR_AuxDate", Variant::FromDate(acquired)},
                      {"PTR_EstTaxes", C(estTax)},
                      {"PTR_ShareBalance", 0.0},
                      {"PTR_ProgCtrlBits", bits},
                      {"PTR_Perturbed", false}});
    }
    // Stands in both for a generated adjustment and for a tax payment booked by hand, since both
    // carry the code ETX and only the description tells them apart.
    void Adjustment(TDateTime day, const char* description, double estTax) {
        Insert(kPTR, {{"PTR_ClientAccountNumber", "A-1"},
                      {"PTR_Date", Variant::FromDate(day)},
                      {"PTR_TAC", "ETX"},
                      {"PTR_Description", description},
                      {"PTR_EstTaxes", C(estTax)},
                      {"PTR_ProgCtrlBits", 0},
                      {"PTR_Perturbed", false}});
    }

    struct Row {
        TDateTime date = 0;
        std::string tac, symbol, description;
        double quantity = 0, amount = 0, estTax = 0;
        bool perturbed = false;
        int bits = 0;
    };
    // The condition is pasted into the SQL as it stands. Rows come back in sequence order, so a
    // test can rely on their position.
    std::vector<Row> Rows(const std::string& where) {
        Query q(&db);
        q.SetSQL("SELECT PTR_Date, PTR_TAC, PTR_Symbol, PTR_Description, PTR_Quantity, PTR_Amount, PTR_EstTaxes, "
                 "PTR_Perturbed, PTR_ProgCtrlBits FROM " +
                 std::string(RecTypeTableName(kPTR)) + " WHERE " + where + " ORDER BY PTR_Sequence");
        q.Open();
        std::vector<Row> out;
        // Row is filled by position, so the selected columns, the field numbers and Row's members
        // must stay in the same order.
        for (q.First(); !q.Eof(); q.Next())
            out.push_back({q.Fields(0).AsDateTime(), q.Fields(1).AsString(), q.Fields(2).AsString(),
                           q.Fields(3).AsString(), q.Fields(4).AsFloat(), q.Fields(5).AsFloat(), q.Fields(6).AsFloat(),
                           q.Fields(7).AsBoolean(), static_cast<int>(q.Fields(8).AsInteger())});
        return out;
    }
    std::vector<Row> Adjustments() { return Rows("PTR_TAC = 'ETX'"); }
};

// Held 14 months, the gain of 1,000 is taxed at 10 %, and 100 less the 50 booked leaves 50. Held
// 11 months it is taxed at 20 %, and 200 less 50 leaves 150.
TEST_P(YearEndDb, TheHoldingPeriodDecidesTheRateAndBookedTaxesAreTakenOff) {
    const struct {
        TDateTime acquired;
        const char* held;
        double adjustment;  // 1,000 gain at 10 % or 20 %, less 50 booked
    } cases[] = {{EncodeDate(2022, 10, 10), "14", 50}, {EncodeDate(2023, 1, 10), "11", 150}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.held);
        // Without this the sale and adjustment of the first case would enter the second.
        db.Execute("DELETE FROM " + std::string(RecTypeTableName(kPTR)));
        Sale(3000, 2000, c.acquired, 50);
        // Noon of the last day is passed in, and the row is expected at midnight: the time of day
        // must be dropped.
        Engine().GenerateEndOfYrTaxAdjustmentPTRrec("A-1", kYearEnd + 0.5);
        const auto rows = Adjustments();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].date, kYearEnd);
        EXPECT_EQ(rows[0].description, "Tax Adjustments:");
        EXPECT_DOUBLE_EQ(rows[0].estTax, c.adjustment);
        EXPECT_TRUE(rows[0].perturbed);
        // The run also stores the hold period, in whole months, on the sale itself. The second
        // value belongs to the adjustment row, which has none.
        EXPECT_THAT(Stored(kPTR, "PTR_HoldPeriod", "PTR_Sequence"), ElementsAre(c.held, "NULL"));
    }
}

// The netting is 4,000 less 10,000, a loss of 6,000, of which 3,000 is deducted and 3,000 carried.
TEST_P(YearEndDb, ARebuildReplacesTheAdjustmentAndACarriedLossIsRecorded) {
    Sale(9000, 5000, EncodeDate(2023, 6, 1));    // short-term gain 4,000
    Sale(5000, 15000, EncodeDate(2020, 6, 1));   // long-term loss 10,000
    // Were this gain of 7,000 counted, the year would end with a gain of 1,000 instead of a loss.
    Sale(8000, 1000, EncodeDate(2020, 6, 1), 0, 256);  // tax fixed: no gain
    Adjustment(EncodeDate(2023, 6, 30), "manual", 25);  // booked in the year
    Engine().GenerateEndOfYrTaxAdjustmentPTRrec("A-1", kYearEnd);
    // The second run must neither add a row nor count the first run's adjustment as tax already
    // booked, which would change the amount.
    Engine().GenerateEndOfYrTaxAdjustmentPTRrec("A-1", kYearEnd);
    const auto rows = Rows("PTR_TAC = 'ETX' AND PTR_Description <> 'manual'");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].description, "Tax Adjustments: LCO=-3000");
    // -3,000 deductible at 10 %, less the 25 booked
    EXPECT_DOUBLE_EQ(rows[0].estTax, -325);
    // One manual row and one generated row: the replacement leaves the entry booked by hand in
    // place.
    EXPECT_EQ(Adjustments().size(), 2u);
}

// With the carryover 4,000 less 3,000 is taxed at 20 %, giving 200; without it the whole 4,000 is,
// giving 800.
TEST_P(YearEndDb, LastYearsCarriedLossEntersTheNettingWhenCarryoverIsOn) {
    Adjustment(EncodeDate(2022, 12, 31), "Tax Adjustments: LCO=-3000", 0);
    Sale(9000, 5000, EncodeDate(2023, 6, 1));  // short-term gain 4,000
    const struct {
        bool carryover;
        double adjustment;
    } cases[] = {{true, 200}, {false, 800}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.carryover);
        db.Execute("DELETE FROM " + std::string(RecTypeTableName(3)));
        Insert(3, {{"ADT_ClientAccountNumber", "A-1"}, {"ADT_TaxIdentifier", "C-1"}, {"ADT_LossCarryover", c.carryover}});
        // Comes after the account row is swapped and before the run, which has to see the new
        // ADT_LossCarryover.
        Engine().ResetRelevantADTrec("");
        Engine().GenerateEndOfYrTaxAdjustmentPTRrec("A-1", kYearEnd);
        // The date limit keeps last year's adjustment out of the count; it must stay, as both
        // cases read it.
        const auto rows = Rows("PTR_TAC = 'ETX' AND PTR_Date >= '2023-01-01'");
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].description, "Tax Adjustments:");
        EXPECT_DOUBLE_EQ(rows[0].estTax, c.adjustment);
    }
}

TEST_P(YearEndDb, NothingToAdjustWritesNothingAndAZeroDateDoesNothing) {
    Adjustment(kYearEnd, "Tax Adjustments: SCO=-5", 10);
    // With a zero date the existing row must survive, so the engine has to return before it
    // deletes anything.
    Engine().GenerateEndOfYrTaxAdjustmentPTRrec("A-1", 0);
    EXPECT_EQ(Adjustments().size(), 1u);
    // The stale adjustment goes and, with no gains and no carryover, none takes its place.
    Engine().GenerateEndOfYrTaxAdjustmentPTRrec("A-1", kYearEnd);
    EXPECT_TRUE(Adjustments().empty());
}

// ---- option expiry

constexpr const char* kOption = "ACME240119C";
const TDateTime kExpiry = EncodeDate(2024, 1, 19);
// The position is dated six days after the expiry, so the contracts have already lapsed when the
// engine sees them.
const TDateTime kValDay = EncodeDate(2024, 1, 25);

class OptionExpiryDb : public YearEndDb {
protected:
    // Stores the position anew and reads it back as a record, so that each call starts from an
    // open position even after an earlier run has set one to 0.
    std::unique_ptr<TPPOrec> Position(double position) {
        db.Execute("DELETE FROM " + std::string(RecTypeTableName(kPPO)));
        Insert(kPPO, {{"PPO_ClientAccountNumber", "A-1"},
                      {"PPO_Date", Variant::FromDate(kValDay)},
                      {"PPO_Symbol", kOption},
                      {"PPO_RType", 20},
                      {"PPO_AcctID", "IRA"},
                      {"PPO_CashMargin", "M"},
                      {"PPO_Strategy", "HEDGE"},
                      {"PPO_Position", position},
                      {"PPO_OptionExpDate", Variant::FromDate(kExpiry)},
                      {"PPO_ProgCtrlBits", 0}});
        auto rec = RecAs<TPPOrec>(Ops().GetPPOrecsForDateAndSymbol("A-1", kOption, kValDay, "*"));
        // GoogleTest's ASSERT macros work only in functions that return void, hence the exception.
        if (!rec || !rec->IsOnRecord()) throw Exception("The option's position row was not read.");
        return rec;
    }
    std::vector<Row> Expiries() { return Rows("PTR_Symbol = '" + std::string(kOption) + "'"); }
};

// A long position of 5 is closed by a sale of -5 and a short one of -3 by a purchase of 3, both
// for an amount of 0.
TEST_P(OptionExpiryDb, AnExpiredPositionIsClosedOnceAtNothing) {
    Ops().GenerateExpiredOptions = true;
    const struct {
        double position;
        const char* tac;
    } cases[] = {{5, "SLL"}, {-3, "BYC"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tac);
        db.Execute("DELETE FROM " + std::string(RecTypeTableName(kPTR)));
        // The second run gets the same open position again and must recognize the expiry row of
        // the first instead of adding another.
        for (int run = 0; run < 2; ++run) {
            auto pos = Position(c.position);
            Engine().InsertOptionExpireTransaction("A-1", *pos);
            EXPECT_EQ(pos->TFldValue(ppof::Position).AsDouble(), 0);
        }
        const auto rows = Expiries();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].date, kExpiry);
        EXPECT_EQ(rows[0].tac, c.tac);
        EXPECT_EQ(rows[0].quantity, -c.position);
        EXPECT_EQ(rows[0].amount, 0);
        EXPECT_EQ(rows[0].description, "*Expired option*");
        EXPECT_TRUE(rows[0].perturbed);
        EXPECT_EQ(rows[0].bits, 128);
    }
    // Each case empties the table first, so only the short position's row is left here. Its three
    // values are taken over from the position row.
    EXPECT_THAT(Stored(kPTR, "PTR_AcctID || '/' || PTR_CashMargin || '/' || PTR_Strategy", "1"),
              ElementsAre("IRA/M/HEDGE"));
    EXPECT_TRUE(Logged("InsertOptionExpireTransaction 0 " + std::string(kOption) + " " + FormatUserDate(kExpiry)));
}

// The switch governs only the stored row: the position in memory goes to 0 either way.
TEST_P(OptionExpiryDb, WithTheSwitchOffNothingIsWrittenAndTheContractsStillLapse) {
    auto pos = Position(5);
    Engine().InsertOptionExpireTransaction("A-1", *pos);
    EXPECT_EQ(pos->TFldValue(ppof::Position).AsDouble(), 0);
    EXPECT_TRUE(Expiries().empty());
}

TEST_P(OptionExpiryDb, AStaleExpiryRowIsDeletedAndASaleNearTheExpiryIsKept) {
    Ops().GenerateExpiredOptions = true;
    const auto trade = [&](TDateTime day, const char* description, double balance) {
        Insert(kPTR, {{"PTR_ClientAccountNumber", "A-1"},
                      {"PTR_Symbol", kOption},
                      {"PTR_Date", Variant::FromDate(day)},
                      {"PTR_TAC", "SLL"},
                      {"PTR_Quantity", -5.0},
                      {"PTR_Amount", Currency()},
                      {"PTR_Description", description},
                      {"PTR_ShareBalance", balance},
                      {"PTR_ProgCtrlBits", 0}});
    };
    // The capitals differ from the "*Expired option*" the engine writes, and the row must still be
    // replaced.
    trade(kExpiry, "*EXPIRED option*", 2);
    // This sale has the same code, quantity and amount as an expiry row. It leaves a balance of 0,
    // and the test expects no new expiry row beside it.
    trade(kExpiry - 1, "sold", 0);
    auto pos = Position(7);
    Engine().InsertOptionExpireTransaction("A-1", *pos);
    EXPECT_EQ(pos->TFldValue(ppof::Position).AsDouble(), 0);
    const auto rows = Expiries();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].description, "sold");
}

// A TEST_P body runs only for a suite that is instantiated, and a derived fixture is a suite of
// its own, so each fixture needs its line.
QV_BOTH_BACKENDS(YearEndDb);
QV_BOTH_BACKENDS(OptionExpiryDb);

}  // namespace
}  // namespace qv::yearend_test
