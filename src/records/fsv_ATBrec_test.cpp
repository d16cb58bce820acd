// The blotter record class: signs, the recalculation after an edit and the computed-field pass, on
// both engines. Account values come from the valuation-object double's script and the cost of open
// lots from its cost calculator; securities, prices, sub-accounts, transactions and blotter rows are
// real rows.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "finops/testsupport/FakeEngine.h"
#include "foundation/QVTacCodes.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/StringList.h"
#include "records/fsv_ATBrec.h"
#include "records/fsv_RecClasses.h"
#include "records/testsupport/RecordsTestDb.h"
#include "schema/fsv_ATBfields.h"
#include "schema/fsv_PTRfields.h"

namespace qv::atb_test {
namespace {

// Record type numbers handed to Insert and to the sequence-number queries; 4 is the blotter's own
// type.
constexpr int kATB = 4, kASA = 9, kPTR = 12, kSLF = 19, kSNH = 22, kSDH = 24, kSPH = 23;
// The control bits the pass touches, as masks. Bit 7 (128) marks a held amount and is cleared
// before a recalculation; bits 15 (32768) and 16 (65536) are the two currency bits the symbol rule
// sets or clears together.
constexpr int kBit7 = 1 << 7, kBit15 = 1 << 15, kBit16 = 1 << 16;

TDateTime Mar(int day) { return EncodeDate(2024, 3, day); }
Currency M(double v) { return Currency::FromDouble(v); }

// One stored blotter row (dates in March 2024; day 0 leaves the date empty).
struct Atb {
    std::int64_t seq = 1;
    const char* acct = "A-1";
    const char* bd = "";
    // The default, 15 March, is the trade date that the prices, rates and distributions in the
    // tests are placed around.
    int day = 15;
    const char* symbol = "ACME";
    const char* tac = "BUY";
    double qty = 0;
    double price = 0;
    // A factor of 1 leaves price times quantity as the amount, which keeps the expected sums easy
    // to follow.
    double factor = 1;
    // Add stores this in the amount and in the local amount, so the sign test can check that both
    // columns turn together.
    double amount = 0;
    double accrued = 0;
    // The rate rule takes 1 as "no rate given" and looks one up; another value, such as 1.3, keeps
    // the rule from replacing it.
    double xrate = 1;
    int bits = 0;
    const char* descr = "";
    const char* acctId = "";
    // When empty, the symbol rule falls back on the security's currency; when set, it is used
    // without reading the security.
    const char* transCurrency = "";
    bool pair = false;
    // On a delivery this is the symbol of the paired receive. The pairing needs it as well as the
    // pair flag on both rows.
    const char* importSource = "";
};

// Shared ground for the tests: account A-1 with base currency USD and the security ACME in USD. A
// test stores rows with Add, runs the rules through a record set and mostly checks through Row,
// which queries again. A value that was posted to the set but not written to the database
// therefore fails those checks.
class ATBrecDb : public test::EngineRecordsDb {
protected:
    void SetUp() override {
        EngineRecordsDb::SetUp();
        // A skip or a fatal failure in the base SetUp returns from that function alone, so it has
        // to be tested here before the script and the database are used.
        if (IsSkipped() || HasFatalFailure()) return;
        // The symbol rule compares this with the security's currency. With an empty base currency
        // no row would count as foreign and the currency bits could not be tested.
        Script().SetADTValue("A-1", "ADT_BaseCurrency", "USD");
        Security("ACME", {{"SLF_Description", "Acme Corp"}});
    }

    void Add(const Atb& a) {
        std::vector<test::ColValue> cols = {{"ATB_Sequence", Variant(static_cast<long long>(a.seq))},
                                            {"ATB_ClientAccountNumber", a.acct},
                                            {"ATB_BrokerDealerAcctNo", a.bd},
                                            {"ATB_Symbol", a.symbol},
                                            {"ATB_TAC", a.tac},
                                            {"ATB_Lot", 0},
                                            {"ATB_Quantity", a.qty},
                                            {"ATB_Price", a.price},
                                            {"ATB_PriceFactor", a.factor},
                                            {"ATB_Amount", M(a.amount)},
                                            {"ATB_LocalAmt", M(a.amount)},
                                            {"ATB_AccruedInt", M(a.accrued)},
                                            {"ATB_XRate", a.xrate},
                                            {"ATB_ProgCtrlBits", a.bits},
                                            {"ATB_Description", a.descr},
                                            {"ATB_AcctID", a.acctId},
                                            {"ATB_TransCurrency", a.transCurrency},
                                            {"ATB_IsinDLVRCVPair", a.pair},
                                            {"ATB_ImportSource", a.importSource}};
        // For day 0 the column is left out of the insert, so the row reads as undated and the date
        // rule has something to fill.
        if (a.day > 0) cols.push_back({"ATB_ExecDate", Variant::FromDate(Mar(a.day))});
        Insert(kATB, cols);
    }
    void Security(const char* symbol, const std::vector<test::ColValue>& more = {}) {
        // The tests rely on a column in "more" taking the place of the default of the same name,
        // as when EURX is given EUR instead of USD.
        Insert(kSLF, test::WithColumns({{"SLF_Symbol", symbol}, {"SLF_Currency", "USD"}, {"SLF_PriceFactor", 1.0},
                                        {"SLF_DownLoadType", 2}},
                                       more));
    }
    void Price(const char* symbol, TDateTime date, double close) {
        Insert(kSPH, {{"SPH_Symbol", symbol}, {"SPH_Date", Variant::FromDate(date)}, {"SPH_Close", close},
                      {"SPH_DataSource", "Y"}, {"SPH_TempRecord", false}});
    }
    // Lets the next case of a loop use sequence number 1 again. Securities, prices, transactions
    // and the script's answers stay as they are.
    void Clear() { db.Execute("DELETE FROM Account_TranBlotter"); }

    // The stored rows of the sequence numbers, as the class the facade makes, in the blotter's order.
    std::unique_ptr<TATBrec> Rows(const std::vector<std::int64_t>& seqs) {
        StringList list;
        for (std::int64_t s : seqs) list.Add(std::to_string(s));
        auto rec = RecAs<TATBrec>(Ops().GetADOrecsWithSeqNums(kATB, list, "*"));
        // EXPECT rather than ASSERT, because the fatal assertions can be used only in functions
        // that return void.
        EXPECT_TRUE(rec && rec->IsOnRecord());
        return rec;
    }
    // Queries anew on each call, so two calls for the same number give two independent record
    // sets, and neither sees what the other has posted but not written.
    std::unique_ptr<TATBrec> Row(std::int64_t seq) {
        auto rec = RecAs<TATBrec>(Ops().GetADOrecWithSeqNum(kATB, seq, "*"));
        EXPECT_TRUE(rec && rec->IsOnRecord()) << seq;
        return rec;
    }
    // One pass over the single row of seq.
    void CalcOn(std::int64_t seq, const ByteSet& flds) { Row(seq)->CalcRecFields(flds, false); }
    double Num(std::int64_t seq, int fld) { return Row(seq)->TFldValue(fld).AsDouble(); }
    Currency Money(std::int64_t seq, int fld) { return Row(seq)->TFldValue(fld).AsCurrency(); }
    std::string Text(std::int64_t seq, int fld) { return Row(seq)->TFldValue(fld).AsString(); }
    int Bits(std::int64_t seq) { return Row(seq)->TFldValue(atbf::ProgCtrlBits).AsInteger(); }
    // How often the pass asked the valuation object for a symbol's security row.
    int SecurityReads(const std::string& symbol) {
        // The script's call log covers the whole test, so the count adds up over passes; take it
        // before running another pass over the same symbols.
        int n = 0;
        for (const test::FakeEngineCall& c : Script().Named("GetRelevantSLFrec"))
            if (!c.Args.empty() && c.Args[0].AsString() == symbol) ++n;
        return n;
    }
};

TEST_P(ATBrecDb, SignsFollowTheCodeClassAndTheRowIsPosted) {
    struct Case {
        const char* name;
        Atb row;
        double qty, amount, accrued;
    };
    // Expected values are quantity, amount and accrued interest. A sale stored as 100, -500 and -3
    // becomes -100, 500 and 3. For the dividend just the money turns, -12 to 12, and the quantity
    // of -5 stays. For the delivery just the shares turn, and the amount of -40 stays.
    const Case cases[] = {
        {"a sale brings cash in and takes shares out", {.tac = "SLL", .qty = 100, .amount = -500, .accrued = -3}, -100,
         500, 3},
        {"a purchase the other way round", {.tac = "BUY", .qty = -10, .amount = 200, .accrued = 4}, 10, -200, -4},
        {"a dividend only brings cash in", {.tac = "DV+", .qty = -5, .amount = -12}, -5, 12, 0},
        {"a delivery only takes shares out", {.tac = "DLV", .qty = 100, .amount = -40}, -100, -40, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clear();
        Add(c.row);
        auto rec = Row(1);
        // Posts to this record set without writing the database. The pass run further down on the
        // same sequence number therefore starts from the signs as they were inserted, not from the
        // ones corrected here.
        rec->ResetQtyAndAmtSignsForTac();
        EXPECT_EQ(rec->State(), dsBrowse) << "posted, not left in edit";
        EXPECT_DOUBLE_EQ(rec->TFldValue(atbf::Quantity).AsDouble(), c.qty);
        EXPECT_EQ(rec->TFldValue(atbf::Amount).AsCurrency(), M(c.amount));
        EXPECT_EQ(rec->TFldValue(atbf::LocalAmt).AsCurrency(), M(c.amount));
        EXPECT_EQ(rec->TFldValue(atbf::AccruedInt).AsCurrency(), M(c.accrued));
        // The code's rule in the pass writes the same.
        CalcOn(1, ByteSet{atbf::TAC});
        // The code's rule does not ask for a recalculation, so the zero price of these rows cannot
        // disturb the amount.
        EXPECT_DOUBLE_EQ(Num(1, atbf::Quantity), c.qty);
        EXPECT_EQ(Money(1, atbf::Amount), M(c.amount));
    }
}

TEST_P(ATBrecDb, AnAmountEditSolvesTheQuantityFirstAndOtherEditsTheAmount) {
    struct Case {
        const char* name;
        Atb row;
        int changed;
        // Decides whether the change reaches the database: the recalculation writes the set when
        // it is given an old row and otherwise leaves the change posted in memory.
        bool withOldRow;
        double qty, price, amount;
    };
    // After an amount edit the quantity is solved first: 60 / 5 = 12 shares. After other edits the
    // amount is solved first: 10 shares at 6 give -60, and a fee edit with no fee stored gives 10
    // x 5 = -50 in place of -60. The money-market and mark-to-market rows return before anything
    // is computed, so -50 stays although 10 x 6 would be 60.
    const Case cases[] = {
        {"the amount: the quantity follows", {.qty = 10, .price = 5, .amount = -60}, atbf::Amount, false, 12, 5, -60},
        {"the price: the amount follows", {.qty = 10, .price = 6, .amount = -50}, atbf::Price, false, 10, 6, -60},
        {"the fees: the amount follows, unlike a transaction's", {.qty = 10, .price = 5, .amount = -60},
         atbf::TradeFees, false, 10, 5, -50},
        {"a mark-to-market row is never recalculated", {.tac = "MTM", .qty = 10, .price = 6, .amount = -50},
         atbf::Price, true, 10, 6, -50},
        {"nor a money-market row", {.tac = "MMO", .qty = 10, .price = 6, .amount = -50}, atbf::Price, true, 10, 6,
         -50},
        {"with the old row the change is written", {.qty = 10, .price = 6, .amount = -50}, atbf::Price, true, 10, 6,
         -60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clear();
        Add(c.row);
        auto rec = Row(1);
        // The method tests this pointer for null and reads nothing from the row, so a plain second
        // copy is enough.
        auto old = Row(1);
        rec->RecalcRecFldValues(c.changed, c.withOldRow ? old.get() : nullptr, true);
        EXPECT_DOUBLE_EQ(rec->TFldValue(atbf::Quantity).AsDouble(), c.qty);
        EXPECT_DOUBLE_EQ(rec->TFldValue(atbf::Price).AsDouble(), c.price);
        EXPECT_EQ(rec->TFldValue(atbf::Amount).AsCurrency(), M(c.amount));
        // Says something just for the cases with an old row; for the others the condition is false
        // whatever the set holds.
        EXPECT_FALSE(rec->HasPendingChanges() && c.withOldRow) << "an old row has the set written";
        // Without an old row the stored amount is still the inserted one, even where the set in
        // memory shows the new figure.
        EXPECT_EQ(Money(1, atbf::Amount), M(c.withOldRow ? c.amount : c.row.amount));
    }
    // The pass recalculates after the amount's rule with the amount as the edited column.
    Clear();
    // Bit 7 starts set so that its clearing shows. The amount rule asks for a recalculation, and
    // the pass clears the bit just before it solves 60 / 5 = 12.
    Add({.qty = 10, .price = 5, .amount = -60, .bits = kBit7});
    CalcOn(1, ByteSet{atbf::Amount});
    EXPECT_DOUBLE_EQ(Num(1, atbf::Quantity), 12);
    EXPECT_EQ(Bits(1), 0) << "a recalculated row no longer holds its amount";
    Clear();
    // The amount rule asks for a recalculation here too, but the pass skips it for this code, and
    // the clearing of bit 7 along with it. The price of 5 is not zero, so the price rule does
    // nothing.
    Add({.tac = "MTM", .qty = 10, .price = 5, .amount = -60, .bits = kBit7});
    CalcOn(1, ByteSet{atbf::Amount, atbf::Price});
    EXPECT_DOUBLE_EQ(Num(1, atbf::Quantity), 10);
    EXPECT_EQ(Bits(1), kBit7);
}

TEST_P(ATBrecDb, AZeroPriceComesFromTheMarketForTradesOnlyAndTheMoneyFollows) {
    // Dated on the default trade day. BOLT below gets no price row, which makes it the security
    // the market cannot price.
    Price("ACME", Mar(15), 42.5);
    Security("BOLT");
    Security("REIN");
    // Two neighbouring days, to pin down the query's exclusive start. A trade on the 15th asks
    // from the 14th to the 15th and must get 0.75; if the 14th were included, 0.6 could be taken
    // instead.
    for (const auto& [day, perShare] : {std::pair{14, 0.6}, std::pair{15, 0.75}})
        Insert(kSDH, {{"SDH_Symbol", "REIN"}, {"SDH_Date", Variant::FromDate(Mar(day))}, {"SDH_DividendCode", "DRI"},
                      {"SDH_AmountPerShare", perShare}});
    struct Case {
        const char* name;
        Atb row;
        double price;
        double amount;
    };
    // The purchase ends at 10 x 42.5 = 425, negative because cash goes out, and the reinvestment
    // at 4 x 0.75 = 3. The row with a price leaves the rule at once. The dividend is neither a
    // reinvestment nor in the market-priced set, so no recalculation is asked for and its 12
    // stays.
    const Case cases[] = {
        {"a purchase takes the market's price", {.qty = 10}, 42.5, -425},
        {"a price present stays", {.qty = 10, .price = 40, .amount = -400}, 40, -400},
        {"a dividend is not priced", {.tac = "DV+", .qty = 10, .amount = 12}, 0, 12},
        {"a purchase without a market price keeps none", {.symbol = "BOLT", .qty = 10}, 0, 0},
        {"a reinvestment at the day's distribution", {.symbol = "REIN", .tac = "DRI", .qty = 4}, 0.75, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clear();
        Add(c.row);
        // Price is the one column asked for; the amount changes because the price rule requests a
        // recalculation of the row.
        CalcOn(1, ByteSet{atbf::Price});
        EXPECT_DOUBLE_EQ(Num(1, atbf::Price), c.price);
        EXPECT_EQ(Money(1, atbf::Amount), M(c.amount));
    }
}

TEST_P(ATBrecDb, AccountColumnsComeFromTheAccountAndItsCustodianNumber) {
    Script().SetADTValue("A-1", "ADT_ShortAccountName", "SMITHJ");
    // Ties custodian number NG-77 to account A-2 and sub-account S1. The account differs from A-1
    // so that a replaced account number can be told from an untouched one.
    Insert(kASA, {{"ASA_CustodianAcctNum", "NG-77"}, {"ASA_ClientAccountNumber", "A-2"}, {"ASA_AcctID", "S1"}});
    struct Case {
        const char* name;
        Atb row;
        // The same custodian number gives different results depending on the columns asked for, so
        // the set is part of the case.
        ByteSet flds;
        const char* bd;
        const char* acct;
        const char* acctId;
    };
    // Asked for the account, the rule fills the account id as well, but just when it is empty: X9
    // stays. Asked for the account id itself, it replaces X9 with S1 and leaves account A-1 alone.
    // A-5 has no sub-account row, so the number serves as the account and no id is written.
    const Case cases[] = {
        {"the account's short name", {.acct = "A-1"}, ByteSet{atbf::BrokerDealerAcctNo}, "SMITHJ", "A-1", ""},
        {"an account without one keeps the custodian number", {.acct = "A-9", .bd = "NG-5"},
         ByteSet{atbf::BrokerDealerAcctNo}, "NG-5", "A-9", ""},
        {"the account and sub-account of the custodian number", {.acct = "", .bd = "NG-77"},
         ByteSet{atbf::ClientAccountNumber}, "NG-77", "A-2", "S1"},
        {"an account id typed stays", {.acct = "", .bd = "NG-77", .acctId = "X9"}, ByteSet{atbf::ClientAccountNumber},
         "NG-77", "A-2", "X9"},
        {"the account id alone is replaced", {.acct = "A-1", .bd = "NG-77", .acctId = "X9"}, ByteSet{atbf::AcctID},
         "NG-77", "A-1", "S1"},
        {"a custodian number without sub-account is the account", {.acct = "", .bd = "A-5"},
         ByteSet{atbf::ClientAccountNumber, atbf::AcctID}, "A-5", "A-5", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clear();
        Add(c.row);
        CalcOn(1, c.flds);
        EXPECT_EQ(Text(1, atbf::BrokerDealerAcctNo), c.bd);
        EXPECT_EQ(Text(1, atbf::ClientAccountNumber), c.acct);
        EXPECT_EQ(Text(1, atbf::AcctID), c.acctId);
    }
}

TEST_P(ATBrecDb, TheSymbolRuleFindsTheSecurityAndSetsOnlyTheCurrencyBits) {
    // EURX is a security quoted in euros, while EUR below is the currency held as a symbol. The
    // first gets bit 16 alone, the second bits 15 and 16.
    Security("EURX", {{"SLF_Currency", "EUR"}});
    Security("EUR", {{"SLF_Currency", "EUR"}});
    Security("ACMEC", {{"SLF_Optiontype", 2}});
    struct Case {
        const char* name;
        Atb row;
        const char* symbol;
        const char* descr;
        int bits;
    };
    // Both bits are written whenever a currency is known, which is how a USD security drops stale
    // ones. The unknown symbol has no currency and (CASH) leaves the rule earlier, so those rows
    // keep bit 16. The row found by its description takes the symbol and the security's own text;
    // the code's text would come from the description rule, which is not asked for.
    const Case cases[] = {
        {"found by its description, without the code's text", {.symbol = "", .descr = "Acme Corp"}, "ACME",
         "Acme Corp", 0},
        {"a security in another currency", {.symbol = "EURX"}, "EURX", "", kBit16},
        {"the currency itself", {.symbol = "EUR", .tac = "DPF"}, "EUR", "", kBit15 | kBit16},
        {"the row's own currency wins", {.transCurrency = "GBP"}, "ACME", "", kBit16},
        {"a home security loses stale bits", {.bits = kBit15 | kBit16}, "ACME", "", 0},
        {"an option gets no option bits", {.symbol = "ACMEC"}, "ACMEC", "", 0},
        {"an unknown symbol keeps its bits", {.symbol = "NOSLF", .bits = kBit16}, "NOSLF", "", kBit16},
        {"cash keeps its bits", {.symbol = "(CASH)", .tac = "DPF", .bits = kBit16}, "(CASH)", "", kBit16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clear();
        Add(c.row);
        CalcOn(1, ByteSet{atbf::Symbol});
        EXPECT_EQ(Text(1, atbf::Symbol), c.symbol);
        EXPECT_EQ(Text(1, atbf::Description), c.descr);
        EXPECT_EQ(Bits(1), c.bits);
    }
}

TEST_P(ATBrecDb, QuantityFactorFeesAccrualRateAndDescriptionRules) {
    Security("MMKXX");
    Security("BOND", {{"SLF_PriceFactor", 0.01}, {"SLF_Description", "Bond 2030"}});
    // A negative factor, to show that a value which is not positive is replaced by 1 and not
    // copied.
    Security("NEGF", {{"SLF_PriceFactor", -5.0}});
    Security("EURX", {{"SLF_Currency", "EUR"}});
    Security("EUR>USD", {{"SLF_MaxStalePriceDays", 10}});
    // The one stored rate is dated 12 March: three days before the default trade date and six
    // before the case dated the 18th.
    Price("EUR>USD", Mar(12), 1.1);
    // Gives the securities stored so far, ACME among them, the type that the fee note below is
    // keyed by. ZBOND is inserted afterwards and does not get it.
    db.Execute("UPDATE SecList_FixedData SET SLF_SecType = 'EQ'");
    // The fee rate is 22.9 per million of value. For 100 shares at 50 that is 5,000 x 22.9 /
    // 1,000,000 = 0.1145, and the expected fee is the next full cent, 0.12.
    Insert(kSNH, {{"SNH_Symbol", "SEC_FEE"}, {"SNH_Date", Variant::FromDate(EncodeDate(2024, 2, 1))},
                  {"SNH_NoteType", 0}, {"SNH_Note", "EQ=22.9"}});
    // 6 a year paid 15 January and 15 July, 0.01 a unit: 60 of 182 days of a 3 coupon by 15 March.
    Security("ZBOND", {{"SLF_ExDivDates", "01/15x2"},
                     {"SLF_PaymentRate", 6.0},
                     {"SLF_DistribGeneration", 2},
                     {"SLF_AccrualMethod", 1},
                     {"SLF_PriceFactor", 0.01},
                     {"SLF_IssueDate", Variant::FromDate(EncodeDate(2020, 1, 15))},
                     {"SLF_MaturityDate", Variant::FromDate(EncodeDate(2030, 1, 15))}});
    struct Case {
        const char* name;
        Atb row;
        ByteSet flds;
        // The column to read back, which need not be the one the rule was asked for; want is its
        // expected value.
        int fld;
        double want;
    };
    // The cash symbol takes the absolute amount as units, 250, and the code's class then signs it.
    // The accrual is 3 x 60 / 182 = 0.989 per unit, times 1,000 units and the factor 0.01, which
    // is 9.89: paid on the purchase and received on the sale. Where no security is found, the
    // factor and accrual rules leave the stored 3 and -1 in place.
    const Case cases[] = {
        {"a cash symbol takes one unit per currency unit", {.symbol = "MMKXX", .amount = -250},
         ByteSet{atbf::Quantity}, atbf::Quantity, 250},
        {"signed by its code", {.symbol = "MMKXX", .tac = "SLL", .amount = 250}, ByteSet{atbf::Quantity},
         atbf::Quantity, -250},
        {"not for the account's cash", {.symbol = "(CASH)", .tac = "DPF", .amount = 250}, ByteSet{atbf::Quantity},
         atbf::Quantity, 0},
        {"not for a security", {.amount = -250}, ByteSet{atbf::Quantity}, atbf::Quantity, 0},
        {"the security's price factor", {.symbol = "BOND", .factor = 3}, ByteSet{atbf::PriceFactor},
         atbf::PriceFactor, 0.01},
        {"one that is not positive counts as 1", {.symbol = "NEGF", .factor = 3}, ByteSet{atbf::PriceFactor},
         atbf::PriceFactor, 1},
        {"no security, no change", {.symbol = "NOSLF", .factor = 3}, ByteSet{atbf::PriceFactor}, atbf::PriceFactor,
         3},
        {"a purchase pays the regulatory fee too", {.qty = 100, .price = 50}, ByteSet{atbf::TradeFees},
         atbf::TradeFees, 0.12},
        {"a sale pays it", {.tac = "SLL", .qty = -100, .price = 50}, ByteSet{atbf::TradeFees}, atbf::TradeFees, 0.12},
        {"a dividend does not", {.tac = "DV+", .qty = 100, .price = 50}, ByteSet{atbf::TradeFees}, atbf::TradeFees,
         0},
        {"a purchase pays the accrual", {.symbol = "ZBOND", .qty = 1000, .price = 98}, ByteSet{atbf::AccruedInt},
         atbf::AccruedInt, -9.89},
        {"a sale receives it", {.symbol = "ZBOND", .tac = "SLL", .qty = -1000, .price = 98}, ByteSet{atbf::AccruedInt},
         atbf::AccruedInt, 9.89},
        {"no security, no accrual", {.symbol = "NOSLF", .qty = 10, .accrued = -1}, ByteSet{atbf::AccruedInt},
         atbf::AccruedInt, -1},
        {"the rate of three days before", {.symbol = "EURX", .qty = 10, .price = 20}, ByteSet{atbf::XRate},
         atbf::XRate, 1.1},
        {"a rate given stays", {.symbol = "EURX", .qty = 10, .price = 20, .xrate = 1.3}, ByteSet{atbf::XRate},
         atbf::XRate, 1.3},
        {"a rate of six days before is not the trade's", {.day = 18, .symbol = "EURX", .qty = 10, .price = 20},
         ByteSet{atbf::XRate}, atbf::XRate, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clear();
        Add(c.row);
        CalcOn(1, c.flds);
        // Fees and accrued interest are money columns and are compared as Currency, to the exact
        // cent; the rest are compared as doubles.
        const bool money = c.fld == atbf::TradeFees || c.fld == atbf::AccruedInt;
        if (money) EXPECT_EQ(Money(1, c.fld), M(c.want));
        else EXPECT_DOUBLE_EQ(Num(1, c.fld), c.want);
    }
    // The fee comes off a sale's proceeds, whatever the number of rows in the set.
    Clear();
    // The fee of 0.12 works against the account on both sides: 5,000 - 0.12 = 4,999.88 received
    // for the sale and 5,000 + 0.12 = 5,000.12 paid for the purchase.
    Add({.seq = 1, .tac = "SLL", .qty = -100, .price = 50, .amount = 5000});
    Add({.seq = 2, .tac = "BUY", .qty = 100, .price = 50, .amount = -5000});
    Rows({1, 2})->CalcRecFields(ByteSet{atbf::TradeFees}, true);
    EXPECT_EQ(Money(1, atbf::Amount), M(4999.88));
    EXPECT_EQ(Money(2, atbf::Amount), M(-5000.12));
    // The security's description and the code's text; a row without security keeps its own.
    Clear();
    // Both rows start with typed text. The rule overwrites it where the security is found and
    // returns early for NOSLF.
    Add({.seq = 1, .descr = "typed"});
    Add({.seq = 2, .symbol = "NOSLF", .descr = "typed"});
    Rows({1, 2})->CalcRecFields(ByteSet{atbf::Description}, true);
    EXPECT_EQ(Text(1, atbf::Description), "Acme Corp (Buy security)");
    EXPECT_EQ(Text(2, atbf::Description), "typed");
}

TEST_P(ATBrecDb, APassThatDatesEveryRowVisitsEachRowOnce) {
    Security("BOLT", {{"SLF_Description", "Bolt Inc"}});
    Security("SYMA", {{"SLF_Description", "Syma Ltd"}});
    // Undated rows sort first; dated today they would move behind the dated one.
    Add({.seq = 1, .day = 0, .symbol = "ACME"});
    // The one dated row. Its date must survive, since the date rule fills empty dates only.
    Add({.seq = 2, .day = 1, .symbol = "BOLT"});
    Add({.seq = 3, .day = 0, .symbol = "SYMA"});
    auto rows = Rows({1, 2, 3});
    rows->CalcRecFields(ByteSet{atbf::ExecDate, atbf::Description}, true);
    EXPECT_EQ(rows->Sort(), "") << "the key columns change: the sort order is cleared";
    // The description rule asks for the security once per row and the symbols all differ, so a
    // count of 1 means one visit; a skipped row would give 0 and a repeated one 2. This has to
    // stand before the second pass below, which asks again.
    for (const char* symbol : {"ACME", "BOLT", "SYMA"}) EXPECT_EQ(SecurityReads(symbol), 1) << symbol;
    EXPECT_EQ(Row(1)->TFldValue(atbf::ExecDate).AsDate(), test::kFinOpsToday);
    EXPECT_EQ(Row(2)->TFldValue(atbf::ExecDate).AsDate(), Mar(1));
    EXPECT_EQ(Row(3)->TFldValue(atbf::ExecDate).AsDate(), test::kFinOpsToday);
    EXPECT_EQ(Text(3, atbf::Description), "Syma Ltd (Buy security)");
    // Other columns leave the order alone.
    auto sorted = Rows({1, 2, 3});
    // The description is not one of the three key columns that make the pass clear the sort order.
    sorted->CalcRecFields(ByteSet{atbf::Description}, true);
    EXPECT_NE(sorted->Sort(), "");
}

// The stored columns of every transaction, as text.
std::vector<std::string> TransactionsSnapshot(TFsvOps& ops) {
    // The delivery rule edits or appends a transaction in memory to work out the cost and then
    // cancels it. Comparing this list from before and after a pass shows that none of that was
    // stored.
    std::vector<std::string> out;
    auto rec = ops.GetPTRRecsForDateRange("*", "*", TacSet(), 0, EncodeDate(2030, 1, 1), "*");
    for (rec->FsFirst(); !rec->Eof(); rec->Next())
        for (int id = 1; id <= ptrf::ImportSource; ++id) out.push_back(rec->TFldValue(id).AsString());
    return out;
}

// Adds what a delivery needs: ACME-N, the symbol its paired receive comes in under, and one
// earlier purchase of the delivered shares.
class ATBdeliveryDb : public ATBrecDb {
protected:
    void SetUp() override {
        ATBrecDb::SetUp();
        // The same check as in the base fixture, since a return there does not stop this function.
        if (IsSkipped() || HasFatalFailure()) return;
        Security("ACME-N");
        // 100 shares at 40, dated well before the default trade day, so the delivery finds it as
        // the latest earlier transaction. The row must come through the tests unchanged.
        Insert(kPTR, {{"PTR_Sequence", 7}, {"PTR_ClientAccountNumber", "A-1"},
                      {"PTR_Date", Variant::FromDate(EncodeDate(2024, 1, 10))}, {"PTR_Symbol", "ACME"},
                      {"PTR_TAC", "BUY"}, {"PTR_Quantity", 100.0}, {"PTR_TradePrc", 40.0},
                      {"PTR_Amount", M(-4000)}, {"PTR_ShareBalance", 100.0}, {"PTR_Perturbed", false}});
    }
    // The lots a receive of the delivered shares would bring in: 100 bought on 10 January for 4,000.
    void LotsCost4000() {
        // The lot and the step carry the same date and cost, 10 January and 4,000. The tests call
        // this before a pass that is expected to cost lots.
        test::FakeCostStep step;
        TOpenLot lot;
        lot.Date = EncodeDate(2024, 1, 10);
        lot.LotQty = lot.RemQty = 100;
        lot.LotCost = Currency(4000);
        step.Lots.push_back(lot);
        step.LotDate = lot.Date;
        step.NetOpenCost = Currency(4000);
        Script().AddCostStep(step);
    }
};

TEST_P(ATBdeliveryDb, ADeliveryCarriesItsLotsCostAndItsPairedReceiveTheCostAndAPrice) {
    struct Case {
        const char* name;
        double rcvAmount, rcvFactor;
        // Sets the pair flag on the receive. The delivery's own flag is always on in this test, so
        // the last case shows that one side is not enough.
        bool rcvPaired;
        double wantAmount, wantPrice, wantFactor;
    };
    // An empty amount becomes -(-4,500) = 4,500, and over 100 shares the price is 45. A factor of
    // 2 halves it to 22.5; a factor of 0 counts as 1 and is stored so. The given 4,200 is kept and
    // yields 42. An unmarked receive is left before any edit, so its amount and price stay 0.
    const Case cases[] = {
        {"an empty amount is minus the delivery's", 0, 1, true, 4500, 45, 1},
        {"the price is per unit of the factor", 0, 2, true, 4500, 22.5, 2},
        {"a factor of nothing becomes 1", 0, 0, true, 4500, 45, 1},
        {"an amount given stays", 4200, 1, true, 4200, 42, 1},
        {"a receive not marked as the pair's is left alone", 0, 1, false, 0, 0, 1},
    };
    const std::vector<std::string> before = TransactionsSnapshot(Ops());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clear();
        Add({.seq = 1, .symbol = "ACME", .tac = "DLV", .qty = -100, .price = 45, .amount = -4500, .pair = true,
             .importSource = "ACME-N"});
        // Same account and day as the delivery and a receive code: the pairing query looks for
        // exactly these under the delivery's import source.
        Add({.seq = 2, .symbol = "ACME-N", .tac = "RCV", .qty = 100, .factor = c.rcvFactor, .amount = c.rcvAmount,
             .pair = c.rcvPaired});
        LotsCost4000();
        // The log keeps growing from case to case, so the difference is what counts.
        const int costs = Script().Count("CalcTaxBasis");
        // The set holds the delivery alone. The paired receive is reached by a query of its own
        // and written at once, without a copy in this set to update.
        CalcOn(1, ByteSet{atbf::AuxDate, atbf::AuxAmount});
        EXPECT_EQ(Script().Count("CalcTaxBasis") - costs, 1) << "the two columns cost the lots once";
        // The cost leaves with the delivery as -4,000 and arrives on the paired receive as 4,000.
        EXPECT_EQ(Money(1, atbf::AuxAmount), M(-4000));
        EXPECT_EQ(Row(1)->TFldValue(atbf::AuxDate).AsDate(), EncodeDate(2024, 1, 10));
        EXPECT_EQ(Money(2, atbf::AuxAmount), M(c.rcvPaired ? 4000 : 0));
        EXPECT_EQ(Row(2)->TFldValue(atbf::AuxDate).AsDate(), c.rcvPaired ? EncodeDate(2024, 1, 10) : 0);
        EXPECT_EQ(Money(2, atbf::Amount), M(c.wantAmount));
        EXPECT_DOUBLE_EQ(Num(2, atbf::Price), c.wantPrice);
        EXPECT_DOUBLE_EQ(Num(2, atbf::PriceFactor), c.wantFactor);
    }
    // The receive was made up from the latest earlier transaction and never stored.
    const test::FakeEngineCall cost = Script().Named("CalcTaxBasis").back();
    EXPECT_EQ(cost.Args[0].AsInt64(), 0) << "a position's basis, not a closing row's";
    EXPECT_EQ(cost.Args[1].AsInteger(), 14);
    EXPECT_EQ(TransactionsSnapshot(Ops()), before);
}

TEST_P(ATBdeliveryDb, WithoutAnEarlierTransactionTheReceiveIsANewRowThatIsNeverStored) {
    // Moves the one transaction to the delivery's own day. It is then not earlier, so the rule
    // must append a fresh receive in memory instead of editing a found row.
    db.Execute("UPDATE Portfolio_Transactions SET PTR_Date = '2024-03-15'");
    const std::vector<std::string> before = TransactionsSnapshot(Ops());
    Add({.seq = 1, .tac = "DLV", .qty = -100, .amount = -4500});
    LotsCost4000();
    // Asks for the amount column without the date column, the one combination in which the amount
    // column runs the shared rule itself.
    CalcOn(1, ByteSet{atbf::AuxAmount});
    EXPECT_EQ(Money(1, atbf::AuxAmount), M(-4000));
    EXPECT_EQ(TransactionsSnapshot(Ops()), before);
    EXPECT_EQ(Stored(kPTR, "PTR_Sequence", "PTR_Sequence"), std::vector<std::string>{"7"});
    // Other codes have no aux rule; a row without account costs nothing.
    Clear();
    // The sale is turned away by its code and the second row by its empty account, both before any
    // lots are costed. No cost answer is scripted for this pass.
    Add({.seq = 1, .tac = "SLL", .qty = -100, .amount = 4500});
    Add({.seq = 2, .acct = "", .tac = "DLV", .qty = -100});
    const int costs = Script().Count("CalcTaxBasis");
    Rows({1, 2})->CalcRecFields(ByteSet{atbf::AuxDate, atbf::AuxAmount}, true);
    EXPECT_EQ(Script().Count("CalcTaxBasis"), costs);
    EXPECT_EQ(Money(1, atbf::AuxAmount), Currency());
}

TEST_P(ATBdeliveryDb, APassOverBothRowsOfThePairEndsWithWhatThePairingWroteInEitherOrder) {
    // A market price that differs from the pairing's 45, so the final price tells which rule had
    // the last word.
    Price("ACME-N", Mar(15), 44);
    for (const bool receiveFirst : {false, true}) {
        SCOPED_TRACE(receiveFirst ? "the receive first" : "the delivery first");
        Clear();
        // Swapping the sequence numbers changes which row the pass reaches first. Delivery first:
        // the pairing puts 45 on the receive, and the price rule later finds a price and stops.
        // Receive first: the price rule puts 44 in the set, and the pairing must then replace it
        // there as well as in the database.
        Add({.seq = receiveFirst ? 2 : 1, .symbol = "ACME", .tac = "DLV", .qty = -100, .price = 45, .amount = -4500,
             .pair = true, .importSource = "ACME-N"});
        // No price and no amount, so the market's price rule and the pairing both have something
        // to fill.
        Add({.seq = receiveFirst ? 1 : 2, .symbol = "ACME-N", .tac = "RCV", .qty = 100, .pair = true});
        const std::int64_t rcv = receiveFirst ? 1 : 2;
        LotsCost4000();
        auto rows = Rows({1, 2});
        rows->CalcRecFields(ByteSet{atbf::Price, atbf::AuxDate, atbf::AuxAmount}, true);
        // Read from the database after the set's own final write. If the set's copy had not taken
        // the pairing's values, that write would have put its older ones back.
        EXPECT_DOUBLE_EQ(Num(rcv, atbf::Price), 45) << "the delivery's value, not the market's";
        EXPECT_EQ(Money(rcv, atbf::Amount), M(4500));
        EXPECT_EQ(Money(rcv, atbf::AuxAmount), M(4000));
        // The caller's set holds what was written.
        for (rows->FsFirst(); !rows->Eof(); rows->Next())
            if (rows->TFldValue(atbf::Sequence).AsInt64() == rcv) break;
        // The loop stops on the receive, so these reads are from the caller's set and not from a
        // new query.
        EXPECT_DOUBLE_EQ(rows->TFldValue(atbf::Price).AsDouble(), 45);
        EXPECT_EQ(rows->TFldValue(atbf::AuxAmount).AsCurrency(), M(4000));
    }
}

}  // namespace

// GoogleTest runs a TEST_P suite only where it is instantiated, and each fixture is a suite of its
// own, so the derived fixture needs its own line too.
QV_BOTH_BACKENDS(ATBrecDb);
QV_BOTH_BACKENDS(ATBdeliveryDb);

}  // namespace qv::atb_test
