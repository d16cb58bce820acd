// The estimated tax of transactions on both engines: income and distributions by code, the basis,
// holding period and gain of closing trades, money funds, tax-deferred accounts, average cost, taxes
// typed in by hand, option exercises and their underlying purchase, and the rows and accounts that
// get no computation.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/fsv_PFXcalcs.h"
#include "engine/testsupport/EngineTestDb.h"
#include "finops/TFsvOps.h"
#include "finops/testsupport/FinOpsTestDb.h"
#include "foundation/QVTacCodes.h"
#include "schema/fs_TabDefs.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_PTRfields.h"

namespace qv::tax_test {
namespace {

using Cols = std::vector<test::ColValue>;

// The record type of transaction rows, used both for inserting and for reading back.
constexpr int kPTR = 12;
constexpr double kSecond = 1.0 / 86400;
// Masks for the stored control bits. Those for the typed-in tax and for current taxes match the
// bit numbers 8 and 23 that the computation uses.
constexpr std::int32_t kBitCash = 1 << 18, kBitForeignSecurity = 1 << 16, kBitManualTax = 1 << 8,
                       kBitTaxesCurrent = 1 << 23;
// The two days are exactly one year apart, so that a sale on the second falls one day short of 12
// months and a sale the day after reaches them.
const TDateTime kLotDay = EncodeDate(2023, 3, 15);
const TDateTime kSaleDay = EncodeDate(2024, 3, 15);

Currency C(double units) { return Currency::FromDouble(units); }
double U(Currency c) { return c.ToDouble(); }

// What one computation gives back.
struct TaxOut {
    Currency tax;
    // This and the other odd starting values are ones the computation does not return, so an
    // output left unset shows up in the comparisons.
    TDateTime purchDate = -1;
    Currency base;
    double auxXrate = -1;
    std::uint8_t bits = 0xFF;
};

// Client C-1 of tax-rate class STD with account A-1 in dollars; rates from 2020: ordinary 30 %,
// short-term gains 35 %, long-term 15 % from 12 months. ACME is a dollar stock.
class TaxDb : public test::EngineTestDb {
protected:
    void SetUp() override {
        EngineTestDb::SetUp();
        // The base class may have skipped or failed the set-up, and the inserts below would then
        // run without a usable database.
        if (IsSkipped() || HasFatalFailure()) return;
        Insert(1, {{"CDT_TaxIdentifier", "C-1"}, {"CDT_TaxRateClass", "STD"}});
        Account({});
        Rates(EncodeDate(2020, 1, 1), 30);
        Security("ACME");
    }

    // Lets a test replace single defaults: a column of the same name takes the new value, a new
    // name is appended. Without the replacement an insert would name a column twice.
    static Cols With(Cols cols, const Cols& more) {
        for (const auto& m : more) {
            bool replaced = false;
            for (auto& c : cols)
                if (std::string(c.name) == m.name) {
                    c.value = m.value;
                    replaced = true;
                }
            if (!replaced) cols.push_back(m);
        }
        return cols;
    }
    void Account(const Cols& more) {
        // The old row goes first, so a test can call this again with other settings and still have
        // one account A-1.
        db.Execute("DELETE FROM " + std::string(RecTypeTableName(3)));
        Insert(3, With({{"ADT_ClientAccountNumber", "A-1"}, {"ADT_TaxIdentifier", "C-1"}, {"ADT_BaseCurrency", "$"}},
                       more));
        // The engine keeps the account it last read; without this it would go on using the
        // settings from before the change.
        Engine().ResetRelevantADTrec("A-1");
    }
    // Only the ordinary rate and the start day vary; the gains rates stay at 35 % and 15 %, so a
    // change in an expected gains tax never comes from here.
    void Rates(TDateTime day, double ordinary) {
        Insert(11, {{"ATX_TaxRateClass", "STD"},
                    {"ATX_Date", Variant::FromDate(day)},
                    {"ATX_OrdFedRate", ordinary},
                    {"ATX_OrdStateRate", 0.0},
                    {"ATX_OrdLocalRate", 0.0},
                    {"ATX_STGainsRate", 35.0},
                    {"ATX_LTGainsRate", 15.0},
                    {"ATX_LTGainsHoldMons", 12}});
    }
    void Security(const char* symbol, const Cols& more = {}) {
        Insert(19, With({{"SLF_Symbol", symbol}, {"SLF_Currency", "$"}, {"SLF_SecType", "STK"}}, more));
    }
    // One transaction of A-1, a closing one dated 00:00:01 as they are stored; its sequence number.
    std::int64_t Trade(const char* tac, TDateTime day, double qty, double amount, const Cols& more = {},
                       const char* symbol = "ACME") {
        // The offset puts a close after the purchases of the same day, which are dated at
        // midnight.
        const bool closing = IsTacClosesLot(TacFromCode(tac));
        Insert(kPTR, With({{"PTR_ClientAccountNumber", "A-1"},
                           {"PTR_Symbol", symbol},
                           {"PTR_AcctID", ""},
                           {"PTR_Date", Variant::FromDate(day + (closing ? kSecond : 0))},
                           {"PTR_TAC", tac},
                           {"PTR_Lot", 0},
                           {"PTR_Quantity", qty},
                           {"PTR_TradePrc", qty != 0 ? std::abs(amount / qty) : 0.0},
                           {"PTR_Amount", C(amount)},
                           {"PTR_LocalAmt", C(amount)},
                           {"PTR_XRate", 1.0},
                           {"PTR_AuxBase", Currency()},
                           {"PTR_ProgCtrlBits", 0},
                           {"PTR_Perturbed", false}},
                          more));
        // The row just inserted has the highest number, as the sequence grows with each insert.
        return std::stoll(Stored(kPTR, "MAX(PTR_Sequence)", "1").front());
    }
    void ClearTrades() { db.Execute("DELETE FROM " + std::string(RecTypeTableName(kPTR))); }

    std::unique_ptr<TADOrec> Row(std::int64_t seq, const char* columns = "*") {
        // A shorter column list gives a row like one from a caller's partial set, which the
        // computation has to read again.
        return Ops().GetADOrecWithSeqNum(kPTR, seq, columns);
    }
    // Wash sales are off here, so the tests see plain gains. The row passed in is the one that
    // receives the marks of an exercise; a test that checks them must keep it.
    TaxOut Tax(TADOrec* rec, std::int64_t closeSeq = 0) {
        TaxOut o;
        o.tax = Engine().CalcTrTax(rec, o.purchDate, o.base, o.auxXrate, o.bits, false, closeSeq);
        return o;
    }
    // The temporary row lives until the call returns, which is enough where no marks are looked
    // at.
    TaxOut Tax(std::int64_t seq) { return Tax(Row(seq).get()); }
    // Reads the stored row afresh, so it shows what was saved and not what a set in memory holds.
    Currency Money(std::int64_t seq, int fld) { return Row(seq)->TFldValue(fld).AsCurrency(); }
    std::int32_t Bits(std::int64_t seq) { return Row(seq)->TFldValue(ptrf::ProgCtrlBits).AsInteger(); }
};

// ---- codes that close no lot

TEST_P(TaxDb, PurchasesIncomeAndDistributionsByCode) {
    // The purchase of 12.3456 accrued gives 3.7037 as it is not rounded to cents. The dividend of
    // 100 with 10 withheld is 30 % of 110. IN+ counts 100 less 20 and gives 24, while IN- ignores
    // the same basis and gives 30.
    const struct {
        const char* what;
        const char* tac;
        double amount, accrued, auxBase, withheld;
        int hold;
        Cols more;
        double want;
    } cases[] = {
        {"purchase: the accrued interest paid, unrounded", "BUY", -1000, 12.3456, 0, 0, 0, {}, 3.7037},
        {"purchase paying nothing but its price", "BUY", -1000, 0, 0, 0, 0, {}, 0},
        {"a typed-in tax of a purchase gives way", "BUY", -1000, 10, 0, 0, 0,
         {{"PTR_EstTaxes", C(99)}, {"PTR_ProgCtrlBits", kBitManualTax}}, 3},
        {"dividend with the tax withheld counted", "DV+", 100, 0, 0, 10, 0, {}, 33},
        {"dividend rounded to the amount decimals", "DV+", 100.07, 0, 0, 0, 0, {}, 30.02},
        {"a typed-in dividend tax stays", "DV+", 100, 0, 0, 0, 0,
         {{"PTR_EstTaxes", C(5)}, {"PTR_ProgCtrlBits", kBitManualTax}}, 5},
        {"interest less its negative basis", "IN+", 100, 0, -20, 0, 0, {}, 24},
        {"interest paid out keeps a negative basis out", "IN-", 100, 0, -20, 0, 0, {}, 30},
        {"return of capital on its basis", "ROC", 500, 0, 200, 0, 0, {}, 60},
        {"return of capital without a basis", "ROC", 500, 0, 0, 0, 0, {}, 0},
        {"long-term distribution without hold period: 12 months", "CLD", 1000, 0, 0, 0, 0, {}, 150},
        {"long-term distribution held 6 months", "CLD", 1000, 0, 0, 0, 6, {}, 350},
        {"short-term distribution", "SLD", 1000, 0, 0, 0, 0, {}, 350},
        {"a code outside the table gets nothing, withheld tax or not", "TXW", -100, 0, 0, 100, 0, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts without earlier trades, so nothing from the last one can serve as a lot
        // or be picked up as the newest row.
        ClearTrades();
        const std::int64_t seq = Trade(c.tac, kSaleDay, 0, c.amount,
                                       With({{"PTR_AccruedInt", C(c.accrued)},
                                             {"PTR_AuxBase", C(c.auxBase)},
                                             {"PTR_TaxWithheld", C(c.withheld)},
                                             {"PTR_HoldPeriod", c.hold}},
                                            c.more));
        EXPECT_DOUBLE_EQ(U(Tax(seq).tax), c.want);
    }
}

// The exemption bits are reported next to the tax and do not change it here: the expected tax
// stays 30 until income type 5 brings it to 0. Income type 2 lands on bit 3 (2 + 2 - 1).
TEST_P(TaxDb, TaxBitsFromTheSecurityAndTheAccountsLocalRow) {
    const struct {
        const char* what;
        Cols security;
        bool localRow;
        Variant localFactor;
        std::uint8_t bits;
        double tax;
    } cases[] = {
        {"fully taxed", {}, false, Variant(), 0, 30},
        {"federally exempt", {{"SLF_FedTaxFactor", 0.0}}, false, Variant(), 1 << 0, 30},
        {"locally exempt", {{"SLF_LocalTaxFactor", 0.0}}, false, Variant(), 1 << 1, 30},
        {"exempt by the account's local row", {}, true, Variant(0.0), 1 << 1, 30},
        {"a local row without a factor keeps the security's", {{"SLF_LocalTaxFactor", 0.0}}, true, Variant(),
         1 << 1, 30},
        {"taxed as interest", {{"SLF_IncomeType", 2}}, false, Variant(), 1 << 3, 30},
        {"not taxed", {{"SLF_IncomeType", 5}}, false, Variant(), 1 << 6, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Security and local row are both replaced per case; a local row left over would override
        // the factor of the next security.
        db.Execute("DELETE FROM " + std::string(RecTypeTableName(19)));
        db.Execute("DELETE FROM " + std::string(RecTypeTableName(15)));
        Security("ACME", c.security);
        // Makes the engine drop the ACME it has kept, so the attributes of this case are the ones
        // read.
        Engine().ResetRelevantSLFrec("ACME");
        if (c.localRow)
            Insert(15,
                   {{"PLS_ClientAccountNumber", "A-1"}, {"PLS_Symbol", "ACME"}, {"PLS_LocalTaxFactor", c.localFactor}});
        ClearTrades();
        const TaxOut o = Tax(Trade("DV+", kSaleDay, 0, 100));
        EXPECT_EQ(o.bits, c.bits);
        EXPECT_DOUBLE_EQ(U(o.tax), c.tax);
    }
}

TEST_P(TaxDb, RatesAreThoseInForceOnEachTransactionsDay) {
    // The second set of rates starts on 1 January 2024, between the two dividends: 30 % applies to
    // the one of 2023 and 40 % to the one of 2024.
    Rates(EncodeDate(2024, 1, 1), 40);
    const std::int64_t before = Trade("DV+", EncodeDate(2023, 6, 1), 0, 100);
    const std::int64_t after = Trade("DV+", EncodeDate(2024, 6, 1), 0, 100);
    // One engine for all three: the rows selected for one day must not answer for another.
    EXPECT_DOUBLE_EQ(U(Tax(before).tax), 30);
    EXPECT_DOUBLE_EQ(U(Tax(after).tax), 40);
    // Going back to the first day is the real check: the rows now held are those of 2024 and must
    // be selected anew.
    EXPECT_DOUBLE_EQ(U(Tax(before).tax), 30);
}

// ---- closing trades

TEST_P(TaxDb, ASaleIsHeldFromItsLotUpToTheDayBeforeIt) {
    // The gain is 500 each time. Up to the day before the anniversary sale it was held 11 months,
    // so 35 % gives 175; one day more makes 12 months and 15 % gives 75. In the last case 3.50 on
    // the accrued interest is added to the 75.
    const struct {
        const char* what;
        TDateTime saleDay;
        double amount, accrued;
        double want;
    } cases[] = {
        {"sold on the anniversary: 11 months, short-term", kSaleDay, 1500, 0, 175},
        {"sold the day after: 12 months, long-term", kSaleDay + 1, 1500, 0, 75},
        {"the accrued interest at the sale's own rate, not as gain", kSaleDay + 1, 1510, 10, 78.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ClearTrades();
        Trade("BUY", kLotDay, 100, -1000);
        const TaxOut o = Tax(Trade("SLL", c.saleDay, -100, c.amount, {{"PTR_AccruedInt", C(c.accrued)}}));
        EXPECT_DOUBLE_EQ(U(o.tax), c.want);
        // The purchase date comes back without the time of day that the closing row carries.
        EXPECT_EQ(o.purchDate, kLotDay);
        EXPECT_DOUBLE_EQ(U(o.base), 1000);
        EXPECT_EQ(o.auxXrate, 1.0);
    }
}

TEST_P(TaxDb, ADomesticMoneyFundSaleIsTaxedOnItsAccruedInterestOnly) {
    // All three cases use the same security; what makes it a money fund, domestic or foreign, is
    // in the bits of the transaction rows.
    Security("FUND1");
    const struct {
        const char* what;
        std::int32_t bits;
        double tax, base;
    } cases[] = {
        {"domestic money fund: no basis", kBitCash, 3.5, 0},
        {"foreign money fund: basis and gain", kBitCash | kBitForeignSecurity, 4.7, 1000},
        {"a security", 0, 4.7, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ClearTrades();
        Trade("BUY", kLotDay, 1000, -1000, {{"PTR_ProgCtrlBits", c.bits}}, "FUND1");
        // Of the 1018 received, 10 are accrued interest, which leaves 1008 against a cost of 1000.
        // The tax is 3.50 on the interest and 1.20 on the gain, 4.70 in all.
        const std::int64_t sale = Trade("SLL", kSaleDay + 20, -1000, 1018,
                                        {{"PTR_AccruedInt", C(10)}, {"PTR_ProgCtrlBits", c.bits}}, "FUND1");
        const TaxOut o = Tax(sale);
        // The sale's 35 % of the accrued 10; a long-term gain of 8 adds 15 % of it.
        EXPECT_DOUBLE_EQ(U(o.tax), c.tax);
        EXPECT_DOUBLE_EQ(U(o.base), c.base);
        // Without a relief the date stays at the zero that the row had, and so does the basis.
        EXPECT_EQ(o.purchDate, c.base != 0 ? kLotDay : 0);
    }
}

TEST_P(TaxDb, AnAverageCostSaleIsHeldFromTheLatestLotStillInThePool) {
    // The three purchases cost 1000, 3000 and 2000 for 300 shares, so the average is 20. Selling
    // 150 at 40 gains 3000, selling 50 gains 1000, both at the short-term rate because of the date
    // that decides.
    const struct {
        const char* what;
        double qty;
        TDateTime held;
        double tax;
    } cases[] = {
        // the first lot whole and half of the second: held 11 months from the second, short-term
        // (from the first it would be long-term)
        {"a sale reaching into the second lot", -150, kLotDay + 31, 0.35 * 3000},
        // the first lot never decides: the relief's own date, the latest lot's, stays
        {"a sale within the first lot", -50, kLotDay + 61, 0.35 * 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ClearTrades();
        Trade("BUY", kLotDay, 100, -1000, {{"PTR_Lot", kLotAverage}});
        Trade("BUY", kLotDay + 31, 100, -3000, {{"PTR_Lot", kLotAverage}});
        Trade("BUY", kLotDay + 61, 100, -2000, {{"PTR_Lot", kLotAverage}});
        // The pool costs 20 a share; the sale gets 40.
        const TaxOut o = Tax(Trade("SLL", kSaleDay + 1, c.qty, -40 * c.qty, {{"PTR_Lot", kLotAverage}}));
        EXPECT_DOUBLE_EQ(U(o.base), -20 * c.qty);
        EXPECT_EQ(o.purchDate, c.held);
        EXPECT_DOUBLE_EQ(U(o.tax), c.tax);
    }
}

TEST_P(TaxDb, ATaxTypedInAsZeroStaysZeroWithItsBitAndTheBasis) {
    // The sale has a gain of 500 that would be taxed, so a result of zero shows that the typed-in
    // value was respected.
    Trade("BUY", kLotDay, 100, -1000);
    const TaxOut o = Tax(Trade("SLL", kSaleDay + 1, -100, 1500,
                               {{"PTR_EstTaxes", Currency()}, {"PTR_ProgCtrlBits", kBitManualTax}}));
    EXPECT_DOUBLE_EQ(U(o.tax), 0);
    // Bit 6 comes from the typed-in zero here, not from the security, which has no income type.
    EXPECT_EQ(o.bits, 1 << 6);
    EXPECT_DOUBLE_EQ(U(o.base), 1000);
    EXPECT_EQ(o.purchDate, kLotDay);
}

TEST_P(TaxDb, ACustodiansBasisIsTakenAsItStands) {
    // The purchase in the books cost 1000. A basis of 1100 in the result proves that the lots were
    // not consulted.
    Trade("BUY", kLotDay, 100, -1000);
    const TaxOut o = Tax(Trade("SLL", kSaleDay + 1, -100, 1500,
                               {{"PTR_AuxBase", C(1100)},
                                {"PTR_AuxDate", Variant::FromDate(kLotDay)},
                                {"PTR_ProgCtrlBits", 1 << 29}}));
    EXPECT_DOUBLE_EQ(U(o.base), 1100);
    EXPECT_DOUBLE_EQ(U(o.tax), 60);  // 15 % of 400
}

TEST_P(TaxDb, AGiftOfSharesIsTaxedOnItsAmountWithTheBasisOfItsLotsAndNoWashSale) {
    // A loss against the first lot with a replacement bought within the wash window.
    Account({{"ADT_WashLossAdj", true}});
    // A wash window of 30 days takes in the replacement bought five days before the gift, so the
    // rule would apply if it were not suppressed.
    db.Execute("UPDATE " + std::string(RecTypeTableName(11)) + " SET ATX_WashLossDays = 30");
    Trade("BUY", kLotDay, 100, -2000, {{"PTR_ShareBalance", 100.0}});
    Trade("BUY", kSaleDay - 5, 100, -1000, {{"PTR_ShareBalance", 200.0}});
    // The reference is taken before the computation so that the same calculator can be checked
    // afterwards.
    TCostCalcs& calcs = Engine().GetCostCalcs();
    const TaxOut o = Tax(Trade("TDG", kSaleDay, -100, -1500, {{"PTR_ShareBalance", 100.0}}));
    // The tax follows the sign of the amount: -1500 at the short-term 35 % is -525. The gain or
    // loss on the shares has no part in it.
    EXPECT_DOUBLE_EQ(U(o.tax), -0.35 * 1500);
    // The cost of the first lot alone, with no loss moved to or from the replacement purchase.
    EXPECT_DOUBLE_EQ(U(o.base), 2000);
    // The calculator's date: that of the latest lot it holds.
    EXPECT_EQ(o.purchDate, kSaleDay - 5);
    // The computation sets this mode for its relief; it must be back at its old value, or later
    // sales on the same engine would skip the wash rule.
    EXPECT_FALSE(calcs.SuppressWashRule);
}

// ---- tax-deferred accounts

TEST_P(TaxDb, ATaxDeferredAccountPaysOnWithdrawalsOnly) {
    // The sale below has a gain of 500. Its tax must be zero, while the basis and date are still
    // reported.
    Account({{"ADT_IsTaxDeferred", true}});
    Trade("BUY", kLotDay, 100, -1000);
    const TaxOut sale = Tax(Trade("SLL", kSaleDay, -100, 1500));
    EXPECT_DOUBLE_EQ(U(sale.tax), 0);
    EXPECT_DOUBLE_EQ(U(sale.base), 1000);
    EXPECT_EQ(sale.purchDate, kLotDay);

    EXPECT_DOUBLE_EQ(U(Tax(Trade("DV+", kSaleDay, 0, 100)).tax), 0);
    // Withdrawn cash is taxed at the ordinary rate, as a positive tax; a typed-in one gives way.
    const TaxOut withdrawal = Tax(Trade("WDF", kSaleDay, 0, -1000,
                                        {{"PTR_EstTaxes", C(7)}, {"PTR_ProgCtrlBits", kBitManualTax},
                                         {"PTR_AuxBase", C(50)}}));
    EXPECT_DOUBLE_EQ(U(withdrawal.tax), 300);
    EXPECT_DOUBLE_EQ(U(withdrawal.base), 0);
}

// ---- option exercises

TEST_P(TaxDb, AnExerciseFeedsTheOnePurchaseOfTheUnderlyingOnItsDay) {
    // Type 2 is an ordinary option in this computation, so the contract price of 25 must not show
    // up in the result; the cost of the option comes from the exercise row.
    Security("ACMEC", {{"SLF_Optiontype", 2}, {"SLF_AssetSymbol", "ACME"}, {"SLF_OptionContractPrice", 25.0}});
    // The first two cases have exactly one purchase with current taxes on the day of the exercise.
    // Each of the others breaks one of these conditions, and the purchase must then stay as it
    // was.
    const struct {
        const char* what;
        std::vector<std::pair<const char*, double>> buys;  // code and days before the exercise
        bool taxesCurrent;
        bool adjusted;
    } cases[] = {
        {"one purchase", {{"BUY", 0}}, true, true},
        {"one purchase on delivery", {{"BYD", 0}}, true, true},
        {"one purchase whose tax is not current", {{"BUY", 0}}, false, false},
        {"two purchases", {{"BUY", 0}, {"BYD", 0}}, true, false},
        {"a purchase of the day before", {{"BUY", 1}}, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ClearTrades();
        std::vector<std::int64_t> buys;
        for (const auto& [tac, daysBefore] : c.buys)
            buys.push_back(Trade(tac, kSaleDay - daysBefore, 100, -1000,
                                 {{"PTR_ProgCtrlBits", c.taxesCurrent ? kBitTaxesCurrent : 0}}));
        // The exercise starts out marked as current, so that both outcomes can be seen: the mark
        // kept when the purchase is adjusted, cleared when it is not.
        const std::int64_t xop = Trade("XOP", kSaleDay, -1, 500,
                                       {{"PTR_AuxBase", C(200)}, {"PTR_ProgCtrlBits", kBitTaxesCurrent}}, "ACMEC");
        // The caller's set holds a few columns only: the marks go into it, the rest is read afresh.
        auto callers = Row(xop, "PTR_Sequence,PTR_ProgCtrlBits");
        const TaxOut o = Tax(callers.get());
        const std::int32_t marks = callers->TFldValue(ptrf::ProgCtrlBits).AsInteger();
        // The edit that set the marks was opened by the computation, so it must also have been
        // posted.
        EXPECT_EQ(callers->State(), dsBrowse);
        if (c.adjusted) {
            EXPECT_DOUBLE_EQ(U(o.tax), 0);
            // The 1000 paid for the shares plus the 200 that the option cost.
            EXPECT_DOUBLE_EQ(U(Money(buys.front(), ptrf::AuxBase)), 1200);
            EXPECT_EQ(marks, kBitTaxesCurrent | kBitManualTax);
        } else {
            EXPECT_DOUBLE_EQ(U(o.tax), 90);  // 30 % of 500 less the option's cost of 200
            for (const std::int64_t b : buys) EXPECT_DOUBLE_EQ(U(Money(b, ptrf::AuxBase)), 0);
            // The current mark was cleared and no mark for a typed-in tax was set, so nothing
            // remains.
            EXPECT_EQ(marks, 0);
        }
        // The stored exercise itself is the caller's to write.
        EXPECT_EQ(Bits(xop), kBitTaxesCurrent);
    }
}

TEST_P(TaxDb, EmployeeOptionsAreExercisedAtTheirStrike) {
    // Type 3 is the qualified option and type 6 the non-qualified one. Apart from that the two
    // securities are alike, so the type alone makes the difference.
    Security("ACMEQ", {{"SLF_Optiontype", 3}, {"SLF_AssetSymbol", "ACME"}, {"SLF_OptionContractPrice", 25.0}});
    Security("ACMEN", {{"SLF_Optiontype", 6}, {"SLF_AssetSymbol", "ACME"}, {"SLF_OptionContractPrice", 25.0}});
    const struct {
        const char* what;
        const char* symbol;
        int optionType;
        double tax;
        std::int32_t marks;  // besides the option type
    } cases[] = {
        // a qualified option is not taxed at the exercise and leaves the purchase alone
        {"qualified", "ACMEQ", 3, 0, kBitTaxesCurrent},
        // a non-qualified one pays the ordinary rate on the amount; with no purchase found the tax
        // is not current
        {"non-qualified", "ACMEN", 6, 150, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ClearTrades();
        // Three days before the exercise is outside the range searched, so the purchase is not
        // found for the non-qualified option. The qualified one does not search at all.
        const std::int64_t buy = Trade("BUY", kSaleDay - 3, 100, -1000, {{"PTR_ProgCtrlBits", kBitTaxesCurrent}});
        const std::int64_t xop = Trade("XOP", kSaleDay, -1, 500, {{"PTR_ProgCtrlBits", kBitTaxesCurrent}}, c.symbol);
        auto callers = Row(xop);
        const TaxOut o = Tax(callers.get());
        // The non-qualified option pays 30 % on the full 500. The strike is not taken off first.
        EXPECT_DOUBLE_EQ(U(o.tax), c.tax);
        EXPECT_DOUBLE_EQ(U(o.base), 25);
        // The option type is written into the caller's row as a number from bit 25 on, next to the
        // mark that says whether the taxes are current.
        EXPECT_EQ(callers->TFldValue(ptrf::ProgCtrlBits).AsInteger(), c.marks | (c.optionType << 25));
        EXPECT_DOUBLE_EQ(U(Money(buy, ptrf::AuxBase)), 0);
    }
}

// ---- no computation

TEST_P(TaxDb, RowsAndAccountsWithoutAComputation) {
    Trade("BUY", kLotDay, 100, -1000);
    // The row has a basis, a date and a tax of its own, which differ from what the lots would
    // give. A computation that ran by mistake, or handed the old values back, would be noticed.
    const std::int64_t sale = Trade("SLL", kSaleDay, -100, 1500,
                                    {{"PTR_AuxBase", C(77)}, {"PTR_AuxDate", Variant::FromDate(kLotDay + 5)},
                                     {"PTR_EstTaxes", C(9)}});
    const auto expectNothing = [&](TADOrec* rec) {
        const TaxOut o = Tax(rec);
        EXPECT_DOUBLE_EQ(U(o.tax), 0);
        EXPECT_EQ(o.purchDate, 0);
        EXPECT_DOUBLE_EQ(U(o.base), 0);
        EXPECT_EQ(o.auxXrate, 1.0);
        EXPECT_EQ(o.bits, 0);
    };
    {
        SCOPED_TRACE("no rows");
        expectNothing(nullptr);
        // No row has this number, so the set exists but is not on a record, which is a different
        // case from a null pointer.
        auto none = Row(sale + 100);
        expectNothing(none.get());
    }
    {
        SCOPED_TRACE("a position row");
        auto positions = Ops().GetPPOrecsForDateAndSymbol("A-1", "*", kSaleDay, "*");
        Insert(14, {{"PPO_ClientAccountNumber", "A-1"}, {"PPO_Date", Variant::FromDate(kSaleDay)},
                    {"PPO_Symbol", "ACME"}, {"PPO_Position", 100.0}});
        positions = Ops().GetPPOrecsForDateAndSymbol("A-1", "*", kSaleDay, "*");
        // Without a row the next check would pass for the wrong reason, as an empty set also gives
        // no tax.
        ASSERT_TRUE(positions->IsOnRecord());
        expectNothing(positions.get());
    }
    {
        SCOPED_TRACE("an account without tax computations");
        Account({{"ADT_NoTaxComputations", true}});
        auto row = Row(sale);
        expectNothing(row.get());
        EXPECT_EQ(row->State(), dsBrowse);
        // The switch turns the computation off; it must not clear what is already stored in the
        // row.
        EXPECT_DOUBLE_EQ(U(Money(sale, ptrf::AuxBase)), 77);
        EXPECT_EQ(Row(sale)->TFldValue(ptrf::AuxDate).AsDate(), kLotDay + 5);
        EXPECT_DOUBLE_EQ(U(Money(sale, ptrf::EstTaxes)), 9);
    }
}

TEST_P(TaxDb, ABlotterRowIsReadByItsOwnColumns) {
    // The columns of blotter rows have other names and numbers than those of transactions. 30 % of
    // 200 comes out only if amount, code, date and account are each found in the right place.
    Insert(4, {{"ATB_ClientAccountNumber", "A-1"},
               {"ATB_ExecDate", Variant::FromDate(kSaleDay)},
               {"ATB_Symbol", "ACME"},
               {"ATB_TAC", "DV+"},
               {"ATB_Amount", C(200)},
               {"ATB_ProgCtrlBits", 0}});
    auto rows = Ops().GetADOrecWithSeqNum(4, std::stoll(Stored(4, "MAX(ATB_Sequence)", "1").front()), "*");
    EXPECT_DOUBLE_EQ(U(Tax(rows.get()).tax), 60);
}

// ---- a pass that vouches for its rows being as saved

TEST_P(TaxDb, APassOfSavedRowsReadsAgainEveryRowItCannotVouchFor) {
    const std::int64_t seq = Trade("DV+", kSaleDay, 0, 100);
    // While this object lives, the engine takes unchanged rows as they are and does not read them
    // again.
    const TTaxRowsAsSaved pass(&Engine());
    const struct {
        const char* what;
        const char* columns;
        bool changed;
    } cases[] = {
        {"a row as saved", "*", false},
        {"a row changed in its set and not saved", "*", true},
        {"a row of a set without every column", "PTR_Sequence, PTR_ClientAccountNumber, PTR_Amount", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto row = Row(seq, c.columns);
        // The amount in memory becomes 200 but is not saved. The expected 30 is the tax of the
        // stored 100, which shows that the row was read again; the changed one would give 60.
        if (c.changed) {
            row->FsEdit();
            row->SeTFld(ptrf::Amount, Variant(C(200)));
            row->FsPost();
        }
        EXPECT_DOUBLE_EQ(U(Tax(row.get()).tax), 30);
    }
}

TEST_P(TaxDb, WhatAPassKeptGoesWhenItEndsOrItsRowsAreReadAgain) {
    // A second class with an ordinary rate of 50 %, so that a change of class shows in the tax of
    // the same dividend.
    Insert(11, {{"ATX_TaxRateClass", "HI"},
                {"ATX_Date", Variant::FromDate(EncodeDate(2020, 1, 1))},
                {"ATX_OrdFedRate", 50.0},
                {"ATX_OrdStateRate", 0.0},
                {"ATX_OrdLocalRate", 0.0}});
    const std::int64_t acme = Trade("DV+", kSaleDay, 0, 100);
    // NEWCO has no security row yet. The computation then uses its defaults, which tax the
    // dividend in full.
    const std::int64_t newco = Trade("DV+", kSaleDay, 0, 100, {}, "NEWCO");
    {
        SCOPED_TRACE("the client's tax-rate class, in the next pass");
        {
            // The inner block ends the pass before the class is changed. What was kept about the
            // client has to go with it.
            const TTaxRowsAsSaved pass(&Engine());
            EXPECT_DOUBLE_EQ(U(Tax(acme).tax), 30);
        }
        db.Execute("UPDATE " + std::string(RecTypeTableName(1)) + " SET CDT_TaxRateClass = 'HI'");
        const TTaxRowsAsSaved pass(&Engine());
        EXPECT_DOUBLE_EQ(U(Tax(acme).tax), 50);
    }
    {
        SCOPED_TRACE("the account's settings, read again within the pass");
        const TTaxRowsAsSaved pass(&Engine());
        EXPECT_DOUBLE_EQ(U(Tax(acme).tax), 50);
        // Account also resets the account in the engine, so the change must be seen although the
        // pass is still running.
        Account({{"ADT_NoTaxComputations", true}});
        EXPECT_DOUBLE_EQ(U(Tax(acme).tax), 0);
        // Restores the account for the next block, which needs tax computations again.
        Account({});
    }
    {
        SCOPED_TRACE("a security missing until it is added and read again");
        const TTaxRowsAsSaved pass(&Engine());
        EXPECT_DOUBLE_EQ(U(Tax(newco).tax), 50);
        // Income type 5 makes the dividend untaxed, so the result shows at once whether the new
        // row or the remembered absence was used.
        Security("NEWCO", {{"SLF_IncomeType", 5}});
        Engine().ResetRelevantSLFrec("NEWCO");
        EXPECT_DOUBLE_EQ(U(Tax(acme).tax), 50);  // another security in between
        // The zero tax and bit 6 both come from the added row. A security remembered as missing
        // would still give 50.
        const TaxOut o = Tax(newco);
        EXPECT_EQ(o.bits, 1 << 6);
        EXPECT_DOUBLE_EQ(U(o.tax), 0);
    }
}

// Runs the whole suite on both database engines, so each expectation above has to hold on either.
QV_BOTH_BACKENDS(TaxDb);

}  // namespace
}  // namespace qv::tax_test
