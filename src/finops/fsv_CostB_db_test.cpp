// Cost-basis transactions over stored rows on both engines: transactions and fund transactions read
// and written back, a closing row's time of day, blotter rows, position closes, and the cost of a
// stored transaction row.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "finops/fsv_CostB.h"
#include "finops/testsupport/FinOpsTestDb.h"
#include "platform/rtl/Exception.h"
#include "schema/fs_RecTypes.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_PFTfields.h"
#include "schema/fsv_PTRfields.h"

namespace qv::costb_db_test {
namespace {

using Cols = std::vector<test::ColValue>;

// Expected codes pass through the same TacFromCode conversion, so the comparisons are between
// TacNum values and not between strings.
TacNum T(const char* code) { return TacFromCode(code); }
Currency M(double v) { return Currency::FromDouble(v); }
Variant Money(double v) { return Variant(M(v)); }
Variant DayV(TDateTime d) { return Variant::FromDate(d); }
// Builds a control-bit word from bit numbers, the same numbering GetCtrlBit takes: Bits({8, 11})
// is 256 + 2048 = 2304. The shift is on an int, so bit numbers have to stay below 31.
int Bits(std::initializer_list<int> bits) {
    int v = 0;
    for (int b : bits) v |= 1 << b;
    return v;
}

const TDateTime kDay = EncodeDate(2024, 3, 15);
const TDateTime kOpened = EncodeDate(2023, 1, 10);
// Cut to 32 bits this would become 705032827, so a sequence number that passes through a narrower
// integer on its way in or out shows up as a missing row or a wrong OrigSeqNum.
constexpr std::int64_t kBigSeq = 5'000'000'123;  // beyond 32 bits
// Values for PTR_ProgCtrlBits that carry the kind of instrument from bit 25 up: 2 << 25 sets bit
// 26, 5 << 25 sets bits 25 and 27. A cost taken straight from a row learns the kind from here,
// since no option type is passed with it.
constexpr int kCallOption = 2 << 25, kFutures = 5 << 25;

// What a trade row of either table reads into: code, symbol, lot, quantity and price, the rates, and
// the amounts.
struct TradeFields {
    // The tests fill this struct by position, so the order of the members matters. Note that
    // localAmt comes before amount; swapping two doubles would still compile.
    const char* tac;
    const char* symbol;
    int lot;
    double quantity, price, priceFactor, xrate;
    double commission, tradeFees, accrued, localAmt, amount, taxWithheld, estTaxes;
};
// The doubles are compared exactly, not within a tolerance: quantity, price and rates must survive
// storage unchanged. The checks are EXPECTs, so one wrong column does not hide the others.
void ExpectTradeFields(const TTransRec& t, const TradeFields& e) {
    EXPECT_EQ(t.TAC, T(e.tac));
    EXPECT_EQ(t.Symbol, e.symbol);
    EXPECT_EQ(t.Lot, e.lot);
    EXPECT_EQ(t.Quantity, e.quantity);
    EXPECT_EQ(t.TradePrc, e.price);
    EXPECT_EQ(t.PriceFactor, e.priceFactor);
    EXPECT_EQ(t.Xrate, e.xrate);
    EXPECT_EQ(t.Commission, M(e.commission));
    EXPECT_EQ(t.TradeFees, M(e.tradeFees));
    EXPECT_EQ(t.AccruedInt, M(e.accrued));
    EXPECT_EQ(t.LocalAmt, M(e.localAmt));
    EXPECT_EQ(t.Amount, M(e.amount));
    EXPECT_EQ(t.TaxWithheld, M(e.taxWithheld));
    EXPECT_EQ(t.EstTaxes, M(e.estTaxes));
}

// Each test inserts its own rows, reads them through Row or Read, and writes through WriteTo.
// Sequence numbers such as 2 recur between tests, so a test counts on finding no rows left by
// another.
class CostBDb : public test::FinOpsDb {
protected:
    // Held as a member so that it lives exactly as long as the fixture object, which gtest creates
    // anew for each test.
    test::TaggedRecClassesScope classes_;

    // Fetches one row with all its columns. The check is an EXPECT because ASSERT cannot be used
    // in a function that returns a value. Callers dereference the result at once, so the row must
    // have been inserted before.
    std::unique_ptr<TADOrec> Row(std::uint8_t rectype, std::int64_t seq) {
        auto rec = Ops().GetADOrecWithSeqNum(rectype, seq, "*");
        // The record type is an 8-bit integer, which a stream would print as a character; the cast
        // makes the message show its number.
        EXPECT_TRUE(rec && rec->IsOnRecord()) << "row " << seq << " of record type " << int(rectype);
        return rec;
    }
    // Builds a transaction for a EUR security under foreign-cash accounting and fills it from the
    // stored row. closeSeq names the row to be treated as the closing one; the default of 0
    // matches none of the rows used here.
    TTransRec Read(std::uint8_t rectype, std::int64_t seq, std::int64_t closeSeq = 0,
                   TOptionsType option = opt_NotOption) {
        TTransRec t(rectype, "EUR", true, option);
        t.DSRecToTranRec(*Row(rectype, seq), closeSeq);
        return t;
    }
    // TranRecToDSrec changes the record in memory, and UpdateBatch is what sends the changes to
    // the database. Tests then fetch the row again, so they check what was stored and not what the
    // record object still holds.
    void WriteTo(const TTransRec& t, std::uint8_t rectype, std::int64_t seq) {
        auto rec = Row(rectype, seq);
        t.TranRecToDSrec("B2", "Y2", *rec);
        rec->UpdateBatch();
    }
    // A sale of a foreign security with every column the conversion reads set.
    void SourceSale(std::int64_t seq) {
        // The amounts agree with each other: 1010 local at a rate of 1.25 is 1262.5. The hold
        // period of 5 deliberately does not fit the two dates, which tells a value read from the
        // row apart from one worked out on writing. Bit 11, the mark of a hand-entered basis, is
        // left out.
        Insert(rt::PTR, {{"PTR_Sequence", static_cast<long long>(seq)},
                         {"PTR_ClientAccountNumber", "A1"},
                         {"PTR_Date", DayV(kDay)},
                         {"PTR_Symbol", "ACME"},
                         {"PTR_AcctID", "X1"},
                         {"PTR_TAC", "SLL"},
                         {"PTR_Lot", 3},
                         {"PTR_Description", "Sold part"},
                         {"PTR_Quantity", -40.0},
                         {"PTR_TradePrc", 25.5},
                         {"PTR_PriceFactor", 2.0},
                         {"PTR_Commission", Money(9.95)},
                         {"PTR_TradeFees", Money(1.25)},
                         {"PTR_AccruedInt", Money(3.5)},
                         {"PTR_LocalAmt", Money(1010)},
                         {"PTR_TaxWithheld", Money(2.5)},
                         {"PTR_XRate", 1.25},
                         {"PTR_Amount", Money(1262.5)},
                         {"PTR_EstTaxes", Money(40)},
                         {"PTR_ShareBalance", 60.0},
                         {"PTR_AuxDate", DayV(kOpened)},
                         {"PTR_AuxBase", Money(800)},
                         {"PTR_AuxXRate", 1.2},
                         {"PTR_HoldPeriod", 5},
                         {"PTR_CommissionLocal", true},
                         {"PTR_TradeFeesLocal", false},
                         {"PTR_AccruedIntLocal", true},
                         {"PTR_TaxWithheldLocal", true},
                         {"PTR_AuxAmountLocal", false},
                         {"PTR_TaxWHinEstTax", true},
                         {"PTR_IsShort", true},
                         {"PTR_IsinDLVRCVPair", true},
                         {"PTR_TempRecord", true},
                         {"PTR_TradeId", 77},
                         {"PTR_ProgCtrlBits", Bits({8, 16, 18, 23, 29})}});
    }
    // A row of another account to write a transaction into.
    void Target(std::int64_t seq, int ctrlBits = 0) {
        // The values differ from those of SourceSale, so a column that the write leaves alone can
        // be recognised: commission 1, aux basis 555, hold period 99. ctrlBits sets the marks that
        // protect some of these columns.
        Insert(rt::PTR, {{"PTR_Sequence", static_cast<long long>(seq)},
                         {"PTR_ClientAccountNumber", "B9"},
                         {"PTR_Date", DayV(kDay - 40)},
                         {"PTR_Symbol", "OTHER"},
                         {"PTR_TAC", "BUY"},
                         {"PTR_Quantity", 1.0},
                         {"PTR_Commission", Money(1)},
                         {"PTR_AuxDate", DayV(kDay - 50)},
                         {"PTR_AuxBase", Money(555)},
                         {"PTR_HoldPeriod", 99},
                         {"PTR_ProgCtrlBits", ctrlBits}});
    }
};

// Follows one row through both conversions: stored sale to TTransRec, then TTransRec into a row
// that belongs to another account. Both directions are checked field by field, because a few
// values are worked out anew or left alone on the way back.
TEST_P(CostBDb, ATransactionRowReadsIntoTheTransactionAndWritesBackToAnotherRow) {
    SourceSale(kBigSeq);
    Target(2);
    const TTransRec t = Read(rt::PTR, kBigSeq);
    EXPECT_EQ(t.Date, kDay);
    ExpectTradeFields(t, {"SLL", "ACME", 3, -40, 25.5, 2, 1.25, 9.95, 1.25, 3.5, 1010, 1262.5, 2.5, 40});
    EXPECT_EQ(t.ShareBalance, 60);
    EXPECT_FALSE(t.IsForeignCurrency);
    EXPECT_TRUE(t.IsForeignSecurity);
    EXPECT_TRUE(t.ForeignOnlyTransaction);
    EXPECT_TRUE(t.IsCashOrMoneyFund);
    EXPECT_EQ(t.TransCurrency, "EUR");
    EXPECT_EQ(t.Description, "Sold part");
    // A plain SLL with a negative quantity is not short by its code, so the result comes from
    // PTR_IsShort on the row.
    EXPECT_TRUE(t.IsShort) << "forced short";
    EXPECT_EQ(t.AuxDate, kOpened);
    EXPECT_EQ(t.AuxBase, M(800));
    EXPECT_EQ(t.AuxXrate, 1.2);
    EXPECT_TRUE(t.CommisLocal && t.AccruedIntLocal && t.TaxWHLocal);
    EXPECT_FALSE(t.TradeFeesLocal || t.AuxAmtLocal);
    // Reading takes the stored period as it is, although the dates would give 14 months. The
    // calculation happens on writing.
    EXPECT_EQ(t.HoldPeriod, 5);
    EXPECT_TRUE(t.TaxesUpdated);
    EXPECT_TRUE(t.ManualEstTaxes);
    EXPECT_TRUE(t.IsCustodianCost);
    EXPECT_FALSE(t.ManualAuxBase);
    EXPECT_TRUE(t.TaxWHinEstTax);
    // The cost date is the trade date here, even though the row also carries an aux date of
    // 2023-01-10.
    EXPECT_EQ(t.CostDate, kDay);
    EXPECT_EQ(t.OrigSeqNum, kBigSeq);
    EXPECT_TRUE(t.IsDLVRCVpair);
    // PTR_TempRecord is set on the row, so that column alone does not turn this flag on. The trade
    // id is read all the same.
    EXPECT_FALSE(t.IsTmpFornCurTr) << "not foreign cash";
    EXPECT_EQ(t.FornCurTrdId, 77);

    WriteTo(t, rt::PTR, 2);
    auto back = Row(rt::PTR, 2);
    TADOrec& r = *back;
    EXPECT_EQ(r.TFldValue(ptrf::ClientAccountNumber).AsString(), "B2");
    EXPECT_EQ(r.TFldValue(ptrf::AcctID).AsString(), "Y2");
    EXPECT_EQ(r.TFldValue(ptrf::Symbol).AsString(), "ACME");
    EXPECT_EQ(r.TFldValue(ptrf::Date).AsDate(), kDay);
    EXPECT_EQ(r.TFldValue(ptrf::TAC).AsString(), "SLL");
    EXPECT_EQ(r.TFldValue(ptrf::Lot).AsInteger(), 3);
    EXPECT_EQ(r.TFldValue(ptrf::Quantity).AsDouble(), -40);
    EXPECT_EQ(r.TFldValue(ptrf::TradePrc).AsDouble(), 25.5);
    EXPECT_EQ(r.TFldValue(ptrf::PriceFactor).AsDouble(), 2);
    EXPECT_EQ(r.TFldValue(ptrf::XRate).AsDouble(), 1.25);
    EXPECT_EQ(r.TFldValue(ptrf::LocalAmt).AsCurrency(), M(1010));
    EXPECT_EQ(r.TFldValue(ptrf::Amount).AsCurrency(), M(1262.5));
    EXPECT_EQ(r.TFldValue(ptrf::TaxWithheld).AsCurrency(), M(2.5));
    EXPECT_EQ(r.TFldValue(ptrf::EstTaxes).AsCurrency(), M(40));
    EXPECT_EQ(r.TFldValue(ptrf::AuxBase).AsCurrency(), M(800));
    EXPECT_TRUE(r.TFldValue(ptrf::TaxWithheldLocal).AsBoolean());
    EXPECT_EQ(r.TFldValue(ptrf::AuxDate).AsDate(), kOpened);
    // From 2023-01-10 to 2024-03-14 there are 14 full months and four days over. Neither the 5
    // held in the transaction nor the 99 of the target row may remain.
    EXPECT_EQ(r.TFldValue(ptrf::HoldPeriod).AsInteger(), 14) << "months from the cost date to the day before the sale";
    EXPECT_EQ(r.TFldValue(ptrf::Description).AsString(), "Sold part");
    // The target started with no control bits, so the ones found here were carried over by the
    // transaction.
    EXPECT_TRUE(r.GetCtrlBit(23) && r.GetCtrlBit(8) && r.GetCtrlBit(29));
    EXPECT_FALSE(r.GetCtrlBit(11));
    EXPECT_TRUE(r.TFldValue(ptrf::TaxWHinEstTax).AsBoolean());
    // Commissions, fees, accrued interest and their local flags are the row's own.
    EXPECT_EQ(r.TFldValue(ptrf::Commission).AsCurrency(), M(1));
    // The source sale has this flag set and the target never set it, so a copied flag would fail
    // here.
    EXPECT_FALSE(r.TFldValue(ptrf::CommissionLocal).AsBoolean());
}

// Each case writes nearly the same transaction into a freshly inserted row and varies the marks on
// that row, the code or the aux date. It shows which of the row's own values win over the
// transaction's.
TEST_P(CostBDb, TheTargetRowsMarksKeepItsBasisAndDates) {
    // targetBits, tac and auxDate are inputs; auxBase, storedAuxDate and holdPeriod are what the
    // row must hold afterwards. The aux basis offered is 800 in each case, so an expected 555
    // means that the row kept its own. Likewise 99 is the row's old hold period.
    struct Case {
        const char* what;
        int targetBits;
        const char* tac;
        TDateTime auxDate;
        double auxBase;
        TDateTime storedAuxDate;  // 0: NULL
        int holdPeriod;           // -1: NULL
    } cases[] = {
        {"no marks: basis, date and holding period are written", 0, "SLL", kOpened, 800, kOpened, 14},
        {"a hand-entered basis stays", Bits({11}), "SLL", kOpened, 555, kOpened, 14},
        {"a custodian basis stays", Bits({29}), "SLL", kOpened, 555, kOpened, 14},
        {"the user's aux date and holding period stay", Bits({10}), "SLL", kDay - 50, 800, kDay - 50, 99},
        {"no aux date clears it", 0, "SLL", 0, 800, 0, 99},
        {"a code that opens lots keeps its holding period", 0, "BUY", kOpened, 800, kOpened, 99},
        {"a cost date after the sale gives no holding period", 0, "SLL", kDay + 40, 800, kDay + 40, -1},
    };
    // Incremented before use, so the seven cases take rows 11 to 17 and none meets a row that an
    // earlier case has changed.
    std::int64_t seq = 10;
    for (const Case& c : cases) {
        Target(++seq, c.targetBits);
        // Built by hand and not read from a row, so it carries no basis marks of its own. That
        // matters for the last check of the loop.
        TTransRec t(rt::PTR, "USD", false, opt_NotOption);
        t.Date = kDay;
        t.TAC = T(c.tac);
        t.Quantity = -40;
        t.AuxDate = c.auxDate;
        t.AuxBase = M(800);
        WriteTo(t, rt::PTR, seq);
        auto r = Row(rt::PTR, seq);
        EXPECT_EQ(r->TFldValue(ptrf::AuxBase).AsCurrency(), M(c.auxBase)) << c.what;
        if (c.storedAuxDate == 0) EXPECT_TRUE(r->TFld(ptrf::AuxDate).IsNull()) << c.what;
        else EXPECT_EQ(r->TFldValue(ptrf::AuxDate).AsDate(), c.storedAuxDate) << c.what;
        if (c.holdPeriod < 0) EXPECT_TRUE(r->TFld(ptrf::HoldPeriod).IsNull()) << c.what;
        else EXPECT_EQ(r->TFldValue(ptrf::HoldPeriod).AsInteger(), c.holdPeriod) << c.what;
        // The old marks have to be consulted before they are replaced. With bit 11 on the row, the
        // basis of 555 is kept, and then the bit itself is overwritten by the transaction's, which
        // is not set.
        EXPECT_FALSE(r->GetCtrlBit(11) || r->GetCtrlBit(29)) << c.what << ": the marks are the transaction's";
    }
}

// A write that fails part of the way must not leave a half-filled record. The record fetched here
// lacks the account column, while symbol and quantity are present and could have been changed
// before or after the failure.
TEST_P(CostBDb, ARowThatRefusesAColumnIsLeftAsItWas) {
    Target(2);
    auto narrow = Ops().GetADOrecWithSeqNum(rt::PTR, 2, "PTR_Sequence, PTR_Symbol, PTR_Quantity");
    // ASSERT stops the test here, since the code below dereferences the record.
    ASSERT_TRUE(narrow && narrow->IsOnRecord());
    TTransRec t(rt::PTR, "USD", false, opt_NotOption);
    t.Symbol = "ACME";
    t.Quantity = 5;
    try {
        t.TranRecToDSrec("B2", "", *narrow);
        // Reached when no exception came. ADD_FAILURE records the failure without throwing, so the
        // handler below does not see it.
        ADD_FAILURE() << "the refused column was not reported";
    } catch (const Exception& e) {
        // The message must name the column, which also rules out an Exception raised for some
        // other reason.
        EXPECT_NE(std::string(e.what()).find("PTR_ClientAccountNumber"), std::string::npos) << e.what();
    }
    // The edit has to be cancelled before the exception leaves: the record is back in browse state
    // with nothing pending, and the symbol is still the old one. Otherwise a later UpdateBatch
    // could store part of the transaction.
    EXPECT_EQ(narrow->State(), dsBrowse);
    EXPECT_FALSE(narrow->HasPendingChanges());
    EXPECT_EQ(narrow->TFldValue(ptrf::Symbol).AsString(), "OTHER");
}

TEST_P(CostBDb, AClosingRowKeepsItsTimeOfDay) {
    // One second past midnight is about 0.0000116 of a day, small but far above the tolerance of
    // 1e-9 used below, which is less than a tenth of a millisecond.
    const TDateTime close = EncodeDateTime(2024, 3, 15, 0, 0, 1, 0);
    Insert(rt::PTR, {{"PTR_Sequence", 7LL},
                     {"PTR_ClientAccountNumber", "A1"},
                     {"PTR_Date", DayV(close)},
                     {"PTR_Symbol", "ACME"},
                     {"PTR_TAC", "SLL"},
                     {"PTR_Quantity", -10.0}});
    // The closing sequence number equals the row's own, and that is what keeps the time. The same
    // row read with 0 is an ordinary transaction, and its date is cut back to midnight.
    const TTransRec asClose = Read(rt::PTR, 7, 7);
    EXPECT_NEAR(asClose.Date, close, 1e-9);
    EXPECT_NE(asClose.Date, kDay);
    EXPECT_EQ(asClose.OrigSeqNum, 7);
    const TTransRec asOther = Read(rt::PTR, 7, 0);
    EXPECT_EQ(asOther.Date, kDay);
}

TEST_P(CostBDb, AFundTransactionReadsAndWritesBack) {
    // Six in the morning. Unlike an ordinary PTR row, a fund row keeps its time although Read
    // passes no closing sequence number.
    const TDateTime date = kDay + 0.25;  // not cut
    // Fund columns go by other names: PFT_FAccountNum becomes the symbol, PFT_NAVprice the price,
    // PFT_Fee the trade fees and PFT_CumAcctQuantity the share balance. Control bits are numbered
    // per table too: bits 9 and 11 here go with TaxesUpdated and ManualEstTaxes, flags the PTR
    // sale has without either bit.
    Insert(rt::PFT, {{"PFT_Sequence", 3LL},
                     {"PFT_PortfolioId", "F1"},
                     {"PFT_Date", DayV(date)},
                     {"PFT_FAccountNum", "P-1"},
                     {"PFT_TAC", "SLL"},
                     {"PFT_TaxLot", 2},
                     {"PFT_Quantity", -10.0},
                     {"PFT_NAVprice", 11.5},
                     {"PFT_Commission", Money(1)},
                     {"PFT_Fee", Money(2)},
                     {"PFT_Amount", Money(115)},
                     {"PFT_TaxWithHeld", Money(3)},
                     {"PFT_EstTax", Money(4)},
                     {"PFT_CumAcctQuantity", 90.0},
                     {"PFT_Description", "Redeemed"},
                     {"PFT_AuxDate", DayV(kOpened)},
                     {"PFT_AuxAmount", Money(100)},
                     {"PFT_HoldPeriod", 9},
                     {"PFT_TaxWHinEstTax", true},
                     {"PFT_ProgCtrlBits", Bits({9, 11})}});
    // The target has its own code and dates and no control bits, so each value checked after the
    // write must come from the transaction.
    Insert(rt::PFT, {{"PFT_Sequence", 4LL}, {"PFT_PortfolioId", "F9"}, {"PFT_Date", DayV(kDay - 9)},
                     {"PFT_TAC", "BUY"}, {"PFT_AuxDate", DayV(kDay - 9)}});
    TTransRec t = Read(rt::PFT, 3);
    EXPECT_NEAR(t.Date, date, 1e-9);
    EXPECT_EQ(t.TAC, T("SLL"));
    EXPECT_EQ(t.Symbol, "P-1");
    EXPECT_EQ(t.Lot, 2);
    EXPECT_EQ(t.Quantity, -10);
    EXPECT_EQ(t.TradePrc, 11.5);
    EXPECT_EQ(t.Commission, M(1));
    EXPECT_EQ(t.TradeFees, M(2));
    EXPECT_EQ(t.Amount, M(115));
    EXPECT_EQ(t.TaxWithheld, M(3));
    EXPECT_EQ(t.EstTaxes, M(4));
    EXPECT_EQ(t.ShareBalance, 90);
    EXPECT_EQ(t.Description, "Redeemed");
    EXPECT_EQ(t.AuxDate, kOpened);
    EXPECT_EQ(t.AuxBase, M(100));
    EXPECT_EQ(t.HoldPeriod, 9);
    EXPECT_TRUE(t.TaxesUpdated && t.ManualEstTaxes && t.TaxWHinEstTax);
    EXPECT_FALSE(t.IsShort) << "fund transactions are never short";
    EXPECT_EQ(t.OrigSeqNum, 3);

    // The first argument, an account number for a PTR row, lands in the portfolio id of a fund
    // row.
    WriteTo(t, rt::PFT, 4);
    auto r = Row(rt::PFT, 4);
    EXPECT_EQ(r->TFldValue(pftf::PortfolioId).AsString(), "B2");
    // The time of day survives the way back as well, so nothing is cut in either direction.
    EXPECT_NEAR(r->TFldValue(pftf::Date).AsDate(), date, 1e-9);
    EXPECT_EQ(r->TFldValue(pftf::TAC).AsString(), "SLL");
    EXPECT_EQ(r->TFldValue(pftf::FAccountNum).AsString(), "P-1");
    EXPECT_EQ(r->TFldValue(pftf::TaxLot).AsInteger(), 2);
    EXPECT_EQ(r->TFldValue(pftf::Quantity).AsDouble(), -10);
    EXPECT_EQ(r->TFldValue(pftf::NAVprice).AsDouble(), 11.5);
    EXPECT_EQ(r->TFldValue(pftf::Commission).AsCurrency(), M(1));
    EXPECT_EQ(r->TFldValue(pftf::Fee).AsCurrency(), M(2));
    EXPECT_EQ(r->TFldValue(pftf::Amount).AsCurrency(), M(115));
    EXPECT_EQ(r->TFldValue(pftf::TaxWithHeld).AsCurrency(), M(3));
    EXPECT_EQ(r->TFldValue(pftf::EstTax).AsCurrency(), M(4));
    EXPECT_EQ(r->TFldValue(pftf::CumAcctQuantity).AsDouble(), 90);
    EXPECT_EQ(r->TFldValue(pftf::Description).AsString(), "Redeemed");
    EXPECT_EQ(r->TFldValue(pftf::AuxDate).AsDate(), kOpened);
    EXPECT_EQ(r->TFldValue(pftf::AuxAmount).AsCurrency(), M(100));
    EXPECT_TRUE(r->GetCtrlBit(9) && r->GetCtrlBit(11));
    EXPECT_TRUE(r->TFldValue(pftf::TaxWHinEstTax).AsBoolean());

    // The row now holds the 2023 date from the first write. A zero aux date has to replace it with
    // NULL; leaving the column alone would keep the old date.
    t.AuxDate = 0;
    WriteTo(t, rt::PFT, 4);
    EXPECT_TRUE(Row(rt::PFT, 4)->TFld(pftf::AuxDate).IsNull());
}

TEST_P(CostBDb, ABlotterRowIsNeverShortAndKeepsItsOwnSequence) {
    const TDateTime exec = kDay + 0.5;
    // The row pushes towards short in three ways: the code SLS, a negative quantity and
    // ATB_IsShort. With bit 15 set and 16 not, it reads as foreign currency and not foreign
    // security, the reverse of the PTR sale, which has 16 and not 15.
    Insert(rt::ATB, {{"ATB_Sequence", 5LL},
                     {"ATB_ClientAccountNumber", "A1"},
                     {"ATB_ExecDate", DayV(exec)},
                     {"ATB_Symbol", "ACME"},
                     {"ATB_TAC", "SLS"},
                     {"ATB_Lot", 4},
                     {"ATB_Quantity", -100.0},
                     {"ATB_Price", 10.5},
                     {"ATB_PriceFactor", 3.0},
                     {"ATB_XRate", 1.1},
                     {"ATB_Commis", Money(7)},
                     {"ATB_TradeFees", Money(0.5)},
                     {"ATB_AccruedInt", Money(2)},
                     {"ATB_LocalAmt", Money(1000)},
                     {"ATB_Amount", Money(1100)},
                     {"ATB_TaxWithheld", Money(1.5)},
                     {"ATB_EstTaxes", Money(6)},
                     {"ATB_AuxDate", DayV(kOpened)},
                     {"ATB_AuxAmount", Money(900)},
                     {"ATB_HoldPeriod", 8},
                     {"ATB_CommisLocal", false},
                     {"ATB_OtherFeesLocal", true},
                     {"ATB_AccruedIntLocal", false},
                     {"ATB_TaxWithheldLocal", true},
                     {"ATB_AuxAmountLocal", true},
                     {"ATB_IsShort", true},
                     {"ATB_ProgCtrlBits", Bits({8, 11, 15, 23})}});
    // 99 differs from the row's sequence of 5, so using it by mistake would show in OrigSeqNum.
    const TTransRec t = Read(rt::ATB, 5, 99);
    EXPECT_FALSE(t.IsShort);
    EXPECT_EQ(t.OrigSeqNum, 5) << "the closing sequence number is not applied";
    EXPECT_NEAR(t.Date, exec, 1e-9) << "not cut";
    // The amounts fit the rate again: 1000 local at 1.1 is 1100. ATB_Price and ATB_Commis feed the
    // same fields as their PTR counterparts.
    ExpectTradeFields(t, {"SLS", "ACME", 4, -100, 10.5, 3, 1.1, 7, 0.5, 2, 1000, 1100, 1.5, 6});
    EXPECT_TRUE(t.IsForeignCurrency);
    EXPECT_FALSE(t.IsForeignSecurity);
    EXPECT_TRUE(t.ForeignOnlyTransaction);
    EXPECT_EQ(t.AuxDate, kOpened);
    EXPECT_EQ(t.AuxBase, M(900));
    EXPECT_TRUE(t.TradeFeesLocal && t.TaxWHLocal && t.AuxAmtLocal);
    EXPECT_FALSE(t.CommisLocal || t.AccruedIntLocal);
    EXPECT_EQ(t.HoldPeriod, 8);
    EXPECT_TRUE(t.TaxesUpdated && t.ManualEstTaxes && t.ManualAuxBase);
}

// Covers both signs of a position, a missing row and the refusal to write. The closing trade takes
// the opposite sign of the holding, so position and trade add up to zero.
TEST_P(CostBDb, APositionClosesAsASaleOfTheWholePositionAndIsNeverWrittenBack) {
    const TDateTime posDate = EncodeDate(2024, 3, 31);
    Insert(rt::PPO, {{"PPO_Sequence", 1LL},
                     {"PPO_ClientAccountNumber", "A1"},
                     {"PPO_Date", DayV(posDate)},
                     {"PPO_Symbol", "ACME"},
                     {"PPO_Position", -200.0},
                     {"PPO_MktPrice", 12.5},
                     {"PPO_Value", Money(-2500)},
                     {"PPO_Accrued", Money(-10)}});
    Insert(rt::PPO, {{"PPO_Sequence", 2LL},
                     {"PPO_ClientAccountNumber", "A1"},
                     {"PPO_Date", DayV(posDate)},
                     {"PPO_Symbol", "BETA"},
                     {"PPO_Position", 300.0},
                     {"PPO_Value", Money(600)}});
    TTransRec cover(rt::PPO, "USD", false, opt_NotOption);
    cover.PosRecToTranRec(Row(rt::PPO, 1).get());
    EXPECT_EQ(cover.TAC, T("BYC"));
    EXPECT_EQ(cover.Quantity, 200);
    EXPECT_EQ(cover.Lot, -12);
    // A tenth of a day is 02:24, later than the midnight to which ordinary PTR trades of that day
    // are cut.
    EXPECT_NEAR(cover.Date, posDate + 0.1, 1e-9);
    EXPECT_EQ(cover.Symbol, "ACME");
    EXPECT_EQ(cover.TradePrc, 12.5);
    // The value less the accrued interest: -2500 - (-10) = -2490.
    EXPECT_EQ(cover.Amount, M(-2490));
    EXPECT_EQ(cover.TransCurrency, "USD");
    EXPECT_TRUE(cover.IsTmpTR);

    TTransRec sale(rt::PPO, "USD", false, opt_NotOption);
    sale.PosRecToTranRec(Row(rt::PPO, 2).get());
    EXPECT_EQ(sale.TAC, T("SLL"));
    EXPECT_EQ(sale.Quantity, -300);
    // A null row is accepted and leaves the transaction as the previous call filled it.
    sale.PosRecToTranRec(nullptr);
    EXPECT_EQ(sale.Quantity, -300) << "nothing for no row";

    Target(3);
    auto rec = Row(rt::PTR, 3);
    // The target is a valid PTR row with all its columns, so the write could succeed. It is
    // skipped because of the transaction, which is a temporary position close, and it is skipped
    // silently, without an exception.
    cover.TranRecToDSrec("A1", "", *rec);
    EXPECT_FALSE(rec->HasPendingChanges());
    EXPECT_EQ(rec->TFldValue(ptrf::Symbol).AsString(), "OTHER");
}

// Two routes must give the same cost: GetPTRrecTranCost works on the stored row, GetTranCost on
// the transaction read from it. Each case is checked against the same expected base and local cost
// on both.
TEST_P(CostBDb, TheCostOfAStoredRowIsTheCostOfItsTransaction) {
    // The kind of instrument is given twice, in ctrlBits for the row and in option for the
    // transaction, and the two must agree. Worked cases: 1005 less 5 accrued is 1000; a foreign
    // buy of 1100 at 1.1 is 1000 local; the received option has its cost date on the trade day, so
    // its amount of 800 counts and not the basis of 500.
    struct Case {
        const char* what;
        const char* tac;
        int ctrlBits;
        TOptionsType option;
        double amount, localAmt, accrued, auxBase, xrate;
        TDateTime auxDate;
        bool isShort;
        double cost, localCost;
    } cases[] = {
        {"a buy with accrued interest bought", "BUY", 0, opt_NotOption, -1005, -1005, -5, 0, 1, 0, false, 1000, 1000},
        {"a buy with a custodian basis", "BUY", 0, opt_NotOption, -1005, -1005, -5, 990, 1, 0, false, 990, 990},
        {"a foreign buy without a local amount", "BUY", 0, opt_NotOption, -1100, 0, 0, 0, 1.1, 0, false, 1100, 1000},
        {"a received option dated after its cost date", "RCV", kCallOption, opt_CallOption, 800, 800, 0, 500, 1, kDay,
         false, 800, 800},
        {"a futures buy has no accrued interest", "BUY", kFutures, opt_FutContract, -1005, -1005, -5, 0, 1, 0, false,
         1005, 1005},
        {"a sale flagged short", "SLL", 0, opt_NotOption, 1500, 1500, 0, 0, 1, 0, true, -1500, -1500},
        {"a hand-entered zero basis", "RCV", Bits({11}), opt_NotOption, 800, 800, 0, 0, 1, 0, false, 0, 0},
    };
    std::int64_t seq = 20;
    for (const Case& c : cases) {
        Cols cols{{"PTR_Sequence", static_cast<long long>(++seq)},
                  {"PTR_ClientAccountNumber", "A1"},
                  {"PTR_Date", DayV(kDay)},
                  {"PTR_Symbol", "ACME"},
                  {"PTR_TAC", c.tac},
                  {"PTR_Quantity", 100.0},
                  {"PTR_Amount", Money(c.amount)},
                  {"PTR_LocalAmt", Money(c.localAmt)},
                  {"PTR_AccruedInt", Money(c.accrued)},
                  {"PTR_AuxBase", Money(c.auxBase)},
                  {"PTR_XRate", c.xrate},
                  {"PTR_IsShort", c.isShort},
                  {"PTR_ProgCtrlBits", c.ctrlBits}};
        // With no aux date the column is left out of the insert, so the row holds no date at all
        // instead of a zero one.
        if (c.auxDate != 0) cols.push_back({"PTR_AuxDate", DayV(c.auxDate)});
        Insert(rt::PTR, cols);

        // Separate variables, so that the local cost of one route cannot stand in for that of the
        // other.
        Currency rowLocal, trLocal;
        EXPECT_EQ(GetPTRrecTranCost(*Row(rt::PTR, seq), rowLocal), M(c.cost)) << c.what;
        EXPECT_EQ(rowLocal, M(c.localCost)) << c.what;
        const TTransRec t = Read(rt::PTR, seq, 0, c.option);
        EXPECT_EQ(t.GetTranCost(trLocal), M(c.cost)) << c.what;
        EXPECT_EQ(trLocal, M(c.localCost)) << c.what;
    }
}

// Parameterised tests run when they are instantiated. This supplies the engines for the TEST_P
// bodies above.
QV_BOTH_BACKENDS(CostBDb);

}  // namespace
}  // namespace qv::costb_db_test
