// The generic import's completion of staged work records of a real store, with the security,
// account, client, rate and fund look-ups it makes on database rows: transaction and blotter amounts,
// codes, signs and control bits, the template's options, reconciliation prices, fund accounts and
// fund transactions, securities and the history rows that must name a security.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "finops/FAcalcsIntf.h"
#include "finops/PFXcalcsIntf.h"
#include "finops/TDatOps.h"
#include "finops/TFsvOps.h"
#include "finops/testsupport/FakeEngine.h"
#include "foundation/QVTacCodes.h"
#include "import/ImportStart.h"
#include "import/io_DatOps.h"
#include "import/io_GenImportPost.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Variant.h"
#include "records/fsv_TransRows.h"
#include "records/testsupport/RecordsTestDb.h"
#include "schema/fsv_ARCfields.h"
#include "schema/fsv_ATBfields.h"
#include "schema/fsv_PFAfields.h"
#include "schema/fsv_PFTfields.h"
#include "schema/fsv_PTRfields.h"
#include "schema/fsv_SDHfields.h"
#include "schema/fsv_SLCfields.h"
#include "schema/fsv_SLFfields.h"
#include "schema/fsv_SNHfields.h"
#include "schema/fsv_SPHfields.h"

namespace qv::genimportpost_test {
namespace {

using Texts = std::vector<std::string>;
using FieldValues = std::vector<std::pair<int, Variant>>;

// A whole day without a time part, so the tests can add fractions to it and see whether a step
// keeps or cuts them.
const TDateTime kDay = EncodeDate(2024, 5, 15);

// Amount columns are staged as Currency and not as double, the type in which the steps read them
// back.
Variant Money(double v) { return Variant(Currency::FromDouble(v)); }
Variant Day(TDateTime d) { return Variant::FromDate(d); }
// Blotter and transaction records hold the same kind of data under different field numbers. Going
// through this table lets one test body run against both types.
const TTransColumns& Cols(std::uint8_t type) { return type == 4 ? AtbTransColumns() : PtrTransColumns(); }

// Puts staged work records through GenImportPostProcess and reads them back. SetUp stores the
// account, securities and exchange rate the look-ups need; a test then calls Stage or StageTrade,
// Post, and Value, Num or Text. The records live in the store of the facade, so each helper can
// open its own short-lived cursor on them.
class GenPostDb : public test::RecordsDb {
protected:
    void SetUp() override {
        // Saved before anything below can replace the factory. GoogleTest runs TearDown even when
        // SetUp skips or fails, so the value must be there by then.
        saved_ = GetFinEngineFactory();
        InstallImport();
        RecordsDb::SetUp();
        // Without this the rest would insert rows into a database that the base class did not
        // bring up.
        if (IsSkipped() || HasFatalFailure()) return;
        // The engine's double for the fund calculator, the import library's store.
        engine_ = std::make_unique<test::FakeEngineScope>();
        // The factory is read after the fake engine is in place and only its MakeDatOps is
        // exchanged, so the engine's other doubles stay. NewOps must come after this for the
        // facade to get the import library's store.
        TFinEngineFactory f = GetFinEngineFactory();
        f.MakeDatOps = [](TFsvOps& ops) -> std::unique_ptr<TDatOps> { return std::make_unique<TImportDatOps>(&ops); };
        SetFinEngineFactory(std::move(f));
        ops_ = NewOps();
        // The arguments ask for a sorted list that ignores duplicates; the fund transaction test
        // relies on both.
        portfolios_.SetSorted(true);
        portfolios_.SetDuplicates(dupIgnore);
        // A1 with base currency "$" is the account of most rows. XYZ is a home security and BOLT a
        // foreign one in EUR; the EUR>$ close of 1.1 on kDay is the rate that BOLT's trades are
        // converted with.
        Insert(3, {{"ADT_ClientAccountNumber", "A1"}, {"ADT_TaxIdentifier", "T1"}, {"ADT_BaseCurrency", "$"}});
        Security("XYZ", "$", {{"SLF_PriceFactor", 1}});
        Security("BOLT", "EUR");
        Security("EUR>$", "$", {{"SLF_MaxStalePriceDays", 3}});
        Insert(23, {{"SPH_Symbol", "EUR>$"}, {"SPH_Date", Day(kDay)}, {"SPH_Close", 1.1}, {"SPH_DataSource", "Y"}});
    }
    void TearDown() override {
        // The facade goes before the engine and the database it works with, and the saved factory
        // comes back last, so the next test does not inherit this one's store.
        ops_.reset();
        engine_.reset();
        RecordsDb::TearDown();
        SetFinEngineFactory(saved_);
    }

    // The extra columns are taken by value, since symbol and currency are appended to them before
    // the insert.
    void Security(const char* symbol, const char* currency, std::vector<test::ColValue> more = {}) {
        more.push_back({"SLF_Symbol", symbol});
        more.push_back({"SLF_Currency", currency});
        Insert(19, more);
    }
    TDatOps& Store() { return *Ops().DatOps(); }
    // Appends one record in the state the import would leave it before completion. Calls add up,
    // so a test that loops over cases calls Clear first. allowBlanks is handed on to SetFld for
    // the rows that are meant to keep empty fields.
    void Stage(std::uint8_t type, const FieldValues& values, bool allowBlanks = false) {
        TWrkRec w(Store(), type);
        w.Append();
        for (const auto& [fld, value] : values) w.SetFld(fld, value, allowBlanks);
    }
    // Replaces the whole list, so the options of one case do not reach the next.
    void Rules(const Texts& lines) {
        rules_.Clear();
        for (const std::string& l : lines) rules_.Add(l);
    }
    // Builds the arguments as an import job would and runs the completion once. The cursor is new,
    // which leaves it to each step to go to the first record itself.
    void Post(std::uint8_t type) {
        TWrkRec w(Store(), type);
        TGenImportPostArgs a;
        a.Rectype = type;
        a.WrkRecs = &w;
        a.FsvOps = &Ops();
        a.TranslateLists = &rules_;
        a.FileDate = fileDate_;
        a.PortfolioIdList = &portfolios_;
        a.CallBack = callback_.get();
        GenImportPostProcess(a);
    }
    int Count(std::uint8_t type) { return TWrkRec(Store(), type).RecordCount(); }
    // A field of a staged row, by its position.
    Variant Value(std::uint8_t type, int row, int fld) {
        // Walks from the first record because the cursor has no access by position. A row past the
        // end reports a failure and gives an empty Variant, so the test goes on to its other
        // checks.
        TWrkRec w(Store(), type);
        w.First();
        for (int i = 0; i < row && !w.Eof(); ++i) w.Next();
        EXPECT_FALSE(w.Eof()) << "row " << row;
        return w.Eof() ? Variant() : w.TFldValue(fld);
    }
    double Num(std::uint8_t type, int row, int fld) { return Value(type, row, fld).AsDouble(); }
    std::string Text(std::uint8_t type, int row, int fld) { return Value(type, row, fld).AsString(); }
    // The range covers each record type staged in these tests, so a case starts without the
    // records of the one before. Database rows are not touched.
    void Clear() { Store().ClearWrkRecs(ByteSet::Range(1, 30)); }

    // One staged transaction or blotter record.
    struct Trade {
        // The code has no default and should be named in each trade; the numbers default to 0,
        // which the completion takes as not imported and tries to derive.
        const char* tac;
        const char* symbol = "XYZ";
        double qty = 0, price = 0, commission = 0, local = 0, net = 0, rate = 0;
        TDateTime day = kDay;
    };
    // The field numbers come from the type's column table, and the account is fixed to A1, so the
    // base currency of these trades is "$".
    void StageTrade(std::uint8_t type, const Trade& t) {
        const TTransColumns& c = Cols(type);
        Stage(type, {{c.Account, Variant("A1")},
                     {c.Date, Day(t.day)},
                     {c.Symbol, Variant(t.symbol)},
                     {c.TAC, Variant(t.tac)},
                     {c.Quantity, Variant(t.qty)},
                     {c.Price, Variant(t.price)},
                     {c.Commission, Money(t.commission)},
                     {c.LocalAmt, Money(t.local)},
                     {c.Amount, Money(t.net)},
                     {c.XRate, Variant(t.rate)}});
    }

    std::unique_ptr<test::FakeEngineScope> engine_;
    StringList rules_;
    StringList portfolios_;
    // Stays 0, meaning no file date, unless a test sets it before Post.
    TDateTime fileDate_ = 0;

private:
    TFinEngineFactory saved_;
};

// Transactions first, then blotter rows; the expected values are the same for both.
constexpr std::uint8_t kTradeTypes[] = {12, 4};

// ---- transactions and blotter rows

TEST_P(GenPostDb, TradesGetTheirCodesAmountsAndSignsByOneProcedureForBothTypes) {
    // Checks that codes, signs, amounts and rates are worked out alike for both types. Local and
    // net amount are tied by the rate: 500 local at 1.2 gives 600 net, and 600 net at 1.2 gives
    // 500 local. BOLT's 500 at the stored rate of 1.1 gives 550.
    struct Expect {
        const char* tac;
        const char* symbol;
        double qty, local, net, commission, rate;
        // 0 unless the case is a reversal, which is marked by -10.
        int lot = 0;
    };
    struct Case {
        Trade in;
        Expect out;
    } cases[] = {
        // The local amount from quantity, price and commission (1005, an outflow for a buy).
        {{.tac = "BUY", .qty = 100, .price = 10, .commission = 5}, {"BUY", "XYZ", 100, -1005, -1005, 5, 1}},
        {{.tac = "SLL", .qty = 100, .price = 10, .commission = 5}, {"SLL", "XYZ", -100, 1005, 1005, 5, 1}},
        // A reversal: the sale with amounts, quantity and commission turned, lot -10.
        {{.tac = "-SLL", .qty = 100, .price = 10, .commission = 5}, {"SLL", "XYZ", 100, -1005, -1005, -5, 1, -10}},
        // The net amount from the local one; a rate of 0 (or 1 on a foreign security) is looked up.
        {{.tac = "DV+", .local = 500, .rate = 1.2}, {"DV+", "XYZ", 0, 500, 600, 0, 1.2}},
        {{.tac = "DV+", .symbol = "BOLT", .local = 500, .rate = 0}, {"DV+", "BOLT", 0, 500, 550, 0, 1.1}},
        {{.tac = "DV+", .symbol = "BOLT", .local = 500, .rate = 1}, {"DV+", "BOLT", 0, 500, 550, 0, 1.1}},
        {{.tac = "DV+", .local = 500, .rate = 1}, {"DV+", "XYZ", 0, 500, 500, 0, 1}},
        // The local amount from the net one through a rate above 1.
        {{.tac = "DV+", .net = 600, .rate = 1.2}, {"DV+", "XYZ", 0, 500, 600, 0, 1.2}},
        // An unknown code is a memo with its amounts as imported.
        {{.tac = "ZZZ", .qty = 3, .net = 77}, {"MMO", "XYZ", 3, 0, 77, 0, 0}},
        // The cash line: receipts and deliveries are deposits and withdrawals.
        {{.tac = "RCV", .symbol = "(CASH)", .local = 250}, {"DPF", "(CASH)", 0, 250, 250, 0, 1}},
        {{.tac = "DLV", .symbol = "(CASH)", .local = 250}, {"WDF", "(CASH)", 0, -250, -250, 0, 1}},
        {{.tac = "DPF", .symbol = "(CASH)", .local = 250}, {"DPF", "(CASH)", 0, 250, 250, 0, 1}},
        // Cash-only codes go to the cash line, a tax withheld on a security stays on it.
        {{.tac = "DPF", .local = 250}, {"DPF", "(CASH)", 0, 250, 250, 0, 1}},
        {{.tac = "TXW", .net = -15}, {"TXW", "XYZ", 0, -15, -15, 0, 1}},
        {{.tac = "TXW", .symbol = "", .net = -15}, {"TXW", "(CASH)", 0, -15, -15, 0, 1}},
    };
    for (const std::uint8_t type : kTradeTypes) {
        const TTransColumns& c = Cols(type);
        for (const Case& k : cases) {
            SCOPED_TRACE(std::to_string(type) + " " + k.in.tac + " " + k.in.symbol);
            Clear();
            StageTrade(type, k.in);
            Post(type);
            // Asserted and not just expected, because the reads below need the row at position 0.
            ASSERT_EQ(Count(type), 1);
            EXPECT_EQ(Text(type, 0, c.TAC), k.out.tac);
            EXPECT_EQ(Text(type, 0, c.Symbol), k.out.symbol);
            EXPECT_DOUBLE_EQ(Num(type, 0, c.Quantity), k.out.qty);
            EXPECT_DOUBLE_EQ(Num(type, 0, c.LocalAmt), k.out.local);
            EXPECT_DOUBLE_EQ(Num(type, 0, c.Amount), k.out.net);
            EXPECT_DOUBLE_EQ(Num(type, 0, c.Commission), k.out.commission);
            EXPECT_DOUBLE_EQ(Num(type, 0, c.XRate), k.out.rate);
            EXPECT_EQ(Value(type, 0, c.Lot).AsInteger(), k.out.lot);
        }
    }
    // The log is not cleared between the cases, so one check after the loops covers the lines
    // written by any of them.
    EXPECT_TRUE(Logged("Xrate=1.1"));
    EXPECT_TRUE(Logged("ADTcurrency=$"));
}

// Four rows go in and two remain: "!" drops its row with or without the minus sign of a reversal.
// The SLL then stands at position 0 and the BUY at position 1.
TEST_P(GenPostDb, DroppedAndClosingRowsOnTheCashLine) {
    StageTrade(12, {.tac = "!", .symbol = "GONE"});
    StageTrade(12, {.tac = "-!", .symbol = "GONE"});
    StageTrade(12, {.tac = "SLL", .symbol = "(CASH)", .qty = 100, .price = 1});
    StageTrade(12, {.tac = "BUY", .symbol = "(CASH)", .qty = 100, .price = 1});
    Post(12);
    ASSERT_EQ(Count(12), 2);
    // A closing row moves one second on; the date keeps that time.
    EXPECT_EQ(Text(12, 0, ptrf::TAC), "SLL");
    // 0.0000116 of a day is about one second, as 1 / 86400 is 0.00001157. The BUY below, staged
    // for the same day, keeps its date unchanged.
    EXPECT_DOUBLE_EQ(Num(12, 0, ptrf::Date), kDay + 0.0000116);
    EXPECT_DOUBLE_EQ(Num(12, 1, ptrf::Date), kDay);
    // A dropped row leaves no security behind.
    EXPECT_EQ(Slf("GONE", "SLF_Symbol"), "(no row)");
    EXPECT_TRUE(Logged(" Post imp done "));
    EXPECT_TRUE(Logged("Post import stuff.."));
}

TEST_P(GenPostDb, TheSecurityIsCompletedAndGivesTheControlBits) {
    // A second account whose base currency is "USD" and not "$", needed for the case where the
    // currency's letters occur in the symbol EURUSD.
    Insert(3, {{"ADT_ClientAccountNumber", "U1"}, {"ADT_TaxIdentifier", "T1"}, {"ADT_BaseCurrency", "USD"}});
    // The factor of 0 is there to be replaced, and the CUSIP lets a row find OPT without naming
    // it.
    Security("OPT", "$", {{"SLF_Optiontype", 3}, {"SLF_PriceFactor", 0}, {"SLF_Cusip", "123456789"}});
    Security("EURUSD", "EUR");
    struct Case {
        const char* acct;
        const char* symbol;
        const char* transCurrency;
        double priceFactor;
        const char* storedSymbol;
        // The expected control bits as a whole, so an extra bit fails the case too. Option type 3
        // shifted by 25 is 100663296. Bit 16 appears where the security's currency differs from
        // the account's, as with BOLT in EUR against "$"; XYZ in "$" has none.
        std::int64_t bits;
    } cases[] = {
        // By its CUSIP; option type into bits 25-28, an empty factor made 1.
        {"A1", "123456789", "", 0, "OPT", std::int64_t{3} << 25},
        {"A1", "BOLT", "", 0, "BOLT", std::int64_t{1} << 16},
        // The account's currency in a foreign symbol.
        {"U1", "EURUSD", "", 0, "EURUSD", (std::int64_t{1} << 16) | (std::int64_t{1} << 15)},
        // A new security takes the row's currency and factor.
        {"A1", "NEWB", "GBP", 100, "NEWB", std::int64_t{1} << 16},
        {"A1", "XYZ", "", 0, "XYZ", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symbol);
        Clear();
        Stage(12, {{ptrf::ClientAccountNumber, Variant(c.acct)},
                   {ptrf::Date, Day(kDay)},
                   {ptrf::Symbol, Variant(c.symbol)},
                   {ptrf::TAC, Variant("BUY")},
                   {ptrf::Quantity, Variant(10.0)},
                   {ptrf::TradePrc, Variant(2.0)},
                   {ptrf::PriceFactor, Variant(c.priceFactor)},
                   {ptrf::TransCurrency, Variant(c.transCurrency)},
                   {ptrf::Description, Variant("Bought " + std::string(c.symbol))}});
        // Also writes to the security table, which Clear leaves alone; the checks after the loop
        // read what the cases stored there.
        Post(12);
        EXPECT_EQ(Text(12, 0, ptrf::Symbol), c.storedSymbol);
        EXPECT_EQ(Value(12, 0, ptrf::ProgCtrlBits).AsInt64(), c.bits);
    }
    EXPECT_EQ(Slf("OPT", "SLF_PriceFactor"), "1");
    // The description was staged with the imported text, so it shows the CUSIP even though the
    // row's symbol has become OPT.
    EXPECT_EQ(Slf("OPT", "SLF_Description"), "Bought 123456789");
    EXPECT_EQ(Slf("NEWB", "SLF_Currency"), "GBP");
    EXPECT_EQ(Slf("NEWB", "SLF_PriceFactor"), "100");
    // BOLT's row came with an empty currency, and that must not blank the stored one.
    EXPECT_EQ(Slf("BOLT", "SLF_Currency"), "EUR");
}

TEST_P(GenPostDb, ABlotterRowTakesItsClientAccountAndItsSymbolFromTheCusip) {
    // Links the broker's number B1 to client account A1. The staged rows carry just B1, so A1 can
    // only come from here.
    Insert(9, {{"ASA_CustodianAcctNum", "B1"}, {"ASA_ClientAccountNumber", "A1"}});
    // Three ways a file may leave the symbol out; in each the CUSIP field has to supply it.
    for (const char* symbol : {"", "NULL", "_"}) {
        SCOPED_TRACE(symbol);
        Clear();
        Stage(4, {{atbf::BrokerDealerAcctNo, Variant("B1")},
                  {atbf::ExecDate, Day(kDay)},
                  {atbf::Symbol, Variant(symbol)},
                  {atbf::CUSIP, Variant("XYZ")},
                  {atbf::TAC, Variant("DV+")},
                  {atbf::Amount, Money(10)}});
        Post(4);
        EXPECT_EQ(Text(4, 0, atbf::ClientAccountNumber), "A1");
        EXPECT_EQ(Text(4, 0, atbf::Symbol), "XYZ");
    }
}

TEST_P(GenPostDb, EmptyMatchKeyFieldsAreFilledByTheirType) {
    // Just a code and an amount are staged, so account, date, symbol and the rest of the match key
    // start out empty.
    Stage(12, {{ptrf::TAC, Variant("DPF")}, {ptrf::Amount, Money(100)}});
    Post(12);
    // Texts (cut to their columns), numbers and dates of the match key; the values it has stay.
    EXPECT_EQ(Text(12, 0, ptrf::AcctID), "MISSING");
    EXPECT_EQ(Text(12, 0, ptrf::CashMargin), "MISS");
    EXPECT_EQ(Text(12, 0, ptrf::Description), "missing");
    // Compared with the fixed day of the test clock, so the result does not depend on when the
    // test runs.
    EXPECT_DOUBLE_EQ(Num(12, 0, ptrf::AuxDate), test::kFinOpsToday);
    // Not "missing": DPF is a cash-only code, so the row has its symbol from the cash line.
    EXPECT_EQ(Text(12, 0, ptrf::Symbol), "(CASH)");
    EXPECT_DOUBLE_EQ(Num(12, 0, ptrf::Amount), 100);
    EXPECT_EQ(Value(12, 0, ptrf::Lot).AsInteger(), 0);
}

// ---- the template's options

TEST_P(GenPostDb, TheTranslationListsOptions) {
    // Pairs of cases with and without an option, so each effect is tied to the option itself.
    // Under cash flow only, a BUY of -500 gets quantity 500 and an SLL of 500 gets -500. With
    // CalcCommissions, 1012.5 less the principal of 100 x 10 leaves a commission of 12.5.
    struct Case {
        Texts rules;
        const char* tac;
        double local;
        double commission;
        double qty, wantQty, wantCommission;
    } cases[] = {
        // Cash flow only: the quantity from the local amount, wherever the option stands.
        {{"CASHFLOWONLY", "PTR_TAC", "B=BUY", "****"}, "BUY", -500, 0, 0, 500, 0},
        {{"PTR_TAC", "CASHFLOWONLY=yes"}, "SLL", 500, 0, 0, -500, 0},
        {{"PTR_TAC", "B=BUY"}, "BUY", -500, 0, 0, 0, 0},
        // Commissions from the gap between the amount and the principal.
        {{"CalcCommissions"}, "BUY", -1012.5, 0, 100, 100, 12.5},
        {{}, "BUY", -1012.5, 0, 100, 100, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rules.empty() ? "" : c.rules.front());
        Clear();
        Rules(c.rules);
        // A price is given only along with a quantity. The cash flow cases have neither, so their
        // quantity can come from nothing but the local amount.
        StageTrade(12, {.tac = c.tac, .qty = c.qty, .price = c.qty != 0 ? 10.0 : 0.0, .local = c.local, .rate = 1});
        Post(12);
        EXPECT_DOUBLE_EQ(Num(12, 0, ptrf::Quantity), c.wantQty);
        EXPECT_DOUBLE_EQ(Num(12, 0, ptrf::Commission), c.wantCommission);
    }
}

TEST_P(GenPostDb, ConsolidationTakesItsPrecisionAndCodesFromTheList) {
    // The second price decides whether two trades merge. 10.02 against 10 is 0.2% off, inside
    // 0.25% but outside 0.1%; 10.04 is 0.4% off and merges under the 0.5% that applies when the
    // rule names a code instead of a number. RCV rows merge when the rule names RCV and stay apart
    // when it gives just a precision.
    struct Case {
        const char* rule;
        const char* tac;
        double secondPrice;
        int rows;
        const char* logged;
    } cases[] = {
        {"CONSOLIDATE=0.25", "BYC", 10.02, 1, "for price variance < 0.25%"},
        {"CONSOLIDATE=0.1", "BUY", 10.02, 2, "for price variance < 0.1%"},
        {"CONSOLIDATE=RCV", "RCV", 10.04, 1, "for price variance < 0.5%"},
        {"CONSOLIDATE=0.25", "RCV", 10.02, 2, "for price variance < 0.25%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.rule) + " " + c.tac);
        Clear();
        // Cleared for each case, since the variance line of an earlier case could otherwise
        // satisfy the check.
        log.clear();
        Rules({c.rule});
        StageTrade(12, {.tac = c.tac, .qty = 10, .price = 10, .rate = 1});
        StageTrade(12, {.tac = c.tac, .qty = 10, .price = c.secondPrice, .rate = 1});
        Post(12);
        EXPECT_EQ(Count(12), c.rows);
        EXPECT_TRUE(Logged("  In DoPostImportStuff  -  Before ConsolidateSplitTransactions"));
        EXPECT_TRUE(Logged(c.logged));
    }
    // A code in the text joins the set: its rows get the set's price-factor rule (whole factors).
    for (const char* rule : {"CONSOLIDATE=DV+", "CONSOLIDATE=0.25"}) {
        SCOPED_TRACE(rule);
        Clear();
        Rules({rule});
        Stage(12, {{ptrf::ClientAccountNumber, Variant("A1")},
                   {ptrf::Date, Day(kDay)},
                   {ptrf::Symbol, Variant("XYZ")},
                   {ptrf::TAC, Variant("DV+")},
                   {ptrf::PriceFactor, Variant(2.5)},
                   {ptrf::Amount, Money(10)},
                   {ptrf::XRate, Variant(1.0)}});
        Post(12);
        // With DV+ named in the rule the factor 2.5 is cut to 2. The numeric rule leaves DV+ out
        // of the set, so its factor stays 2.5.
        EXPECT_DOUBLE_EQ(Num(12, 0, ptrf::PriceFactor), std::string(rule).ends_with("DV+") ? 2 : 2.5);
    }
}

// ---- reconciliation rows

TEST_P(GenPostDb, ReconciliationRowsGetPricesDatesAndAccounts) {
    // Two securities that differ from XYZ in the factor alone: 0.5 doubles the derived price, and
    // 0 cannot be divided by.
    Security("HALF", "$", {{"SLF_PriceFactor", 0.5}});
    Security("NOFAC", "$", {{"SLF_PriceFactor", 0}});
    fileDate_ = kDay;
    struct Case {
        const char* symbol;
        // The first five cases share a value of 10100 with 100 accrued on 100 units, so 10000 /
        // 100 gives 100 at factor 1 and 200 at factor 0.5. Where the factor is 0 or the security
        // is unknown the price stays 0.
        double qty, price, value, accrued;
        double wantQty, wantPrice;
    } cases[] = {
        {"XYZ", 100, 0, 10100, 100, 100, 100},
        {"HALF", 100, 0, 10100, 100, 100, 200},
        {"XYZ", 100, 7, 10100, 100, 100, 7},    // a price as imported stays
        {"NOFAC", 100, 0, 10100, 100, 100, 0},  // no usable factor
        {"NOSEC", 100, 0, 10100, 100, 100, 0},
        {"(CASH)", 0, 0, 2500, 0, 2500, 1},     // cash: the value is the quantity at 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symbol);
        Clear();
        // Date and client account are left out on purpose; the checks below expect them from the
        // file date and the broker's number.
        Stage(5, {{arcf::BrokerDealerAcctNo, Variant("B1")},
                  {arcf::Symbol, Variant(c.symbol)},
                  {arcf::ReconQty, Variant(c.qty)},
                  {arcf::ReconPrice, Variant(c.price)},
                  {arcf::ReconValue, Money(c.value)},
                  {arcf::ReconAccrued, Money(c.accrued)}});
        // A row marked "~" is to be dropped, which is why one record is counted after two were
        // staged.
        Stage(5, {{arcf::Symbol, Variant("~")}});
        Post(5);
        ASSERT_EQ(Count(5), 1);
        EXPECT_DOUBLE_EQ(Num(5, 0, arcf::ReconQty), c.wantQty);
        EXPECT_DOUBLE_EQ(Num(5, 0, arcf::ReconPrice), c.wantPrice);
        EXPECT_DOUBLE_EQ(Num(5, 0, arcf::ReconDate), kDay);
        EXPECT_EQ(Text(5, 0, arcf::ClientAccountNumber), "B1");
    }
}

// ---- fund accounts and fund transactions

TEST_P(GenPostDb, FundAccountsMakeAndCompleteTheirClientRows) {
    // A client who is already stored with a last name and another representative; both must
    // outlast the import, while the empty first name gets filled.
    Insert(1, {{"CDT_TaxIdentifier", "T9"}, {"CDT_LastName", "Kept"}, {"CDT_RepId", "other"}});
    // Has no tax id, so the account number P-1 becomes the key of a new client row.
    Stage(16, {{pfaf::PortfolioId, Variant("F1")},
               {pfaf::FAccountNum, Variant("P-1")},
               {pfaf::AcctName, Variant("Mary Ann Smith")},
               {pfaf::Address, Variant("12 Main St Boston MA 02110")},
               {pfaf::CDT_EmailA, Variant("mary@example.org")}},
          true);
    // Points to the stored client T9 through its tax id, not through the account number P-2.
    Stage(16, {{pfaf::PortfolioId, Variant("F1")},
               {pfaf::FAccountNum, Variant("P-2")},
               {pfaf::AcctTaxId, Variant("T9")},
               {pfaf::AcctName, Variant("John Q Doe")}},
          true);
    // Without an account number the row is passed over, so no client named "No Account" may turn
    // up in the lists below.
    Stage(16, {{pfaf::PortfolioId, Variant("F1")}, {pfaf::AcctName, Variant("No Account")}}, true);
    Post(16);
    EXPECT_EQ(Text(16, 0, pfaf::AcctTaxId), "P-1");
    // The client rows are read in order of tax id, so in each pair of texts the first belongs to
    // the new P-1 and the second to T9. "NULL" stands for a column that was not filled.
    EXPECT_EQ(Stored(1, "CDT_TaxIdentifier", "CDT_TaxIdentifier"), (Texts{"P-1", "T9"}));
    // The new row belongs to the user who runs the import; the stored one keeps its
    // representative.
    EXPECT_EQ(Stored(1, "CDT_RepId", "CDT_TaxIdentifier"), (Texts{"tester", "other"}));
    EXPECT_EQ(Stored(1, "CDT_FirstNameMI", "CDT_TaxIdentifier"), (Texts{"Mary Ann", "John Q"}));
    // The last name too is filled only when empty.
    EXPECT_EQ(Stored(1, "CDT_LastName", "CDT_TaxIdentifier"), (Texts{"Smith", "Kept"}));
    EXPECT_EQ(Stored(1, "CDT_EMailA", "CDT_TaxIdentifier"), (Texts{"mary@example.org", "NULL"}));
    EXPECT_EQ(Stored(1, "CDT_PrimaryAddress", "CDT_TaxIdentifier"), (Texts{"12 Main St", "NULL"}));
    EXPECT_EQ(Stored(1, "CDT_PrimaryCity", "CDT_TaxIdentifier"), (Texts{"Boston", "NULL"}));
    EXPECT_EQ(Stored(1, "CDT_PrimaryState", "CDT_TaxIdentifier"), (Texts{"MA", "NULL"}));
    EXPECT_EQ(Stored(1, "CDT_PrimaryPostal", "CDT_TaxIdentifier"), (Texts{"02110", "NULL"}));
    EXPECT_TRUE(Logged("Creating CDTrec=P-1"));
    // The count is that of the staged records, including the one without an account.
    EXPECT_TRUE(Logged("PFArec post import..WrkRec Ct=3"));
    EXPECT_TRUE(Logged("PFArec done"));
}

TEST_P(GenPostDb, FundTransactionsGetTheirNavAndQuantity) {
    // F1 is set up with fund accounting, while A1 from SetUp is not, which gives the test one
    // portfolio with a calculator and one without.
    Insert(3, {{"ADT_ClientAccountNumber", "F1"}, {"ADT_TaxIdentifier", "T1"}, {"ADT_FundAccounting", true}});
    // Answers 20 for any date and code, so a NAV of 20 in a row shows that the calculator was
    // asked.
    engine_->Script.FANAVprice = [](const std::string&, TDateTime, TacNum, double&, std::uint8_t&) { return 20.0; };
    // Set on the calculator before Post; the step has to fetch the same one for its 2 decimals to
    // show in F1's quantities.
    Ops().PFXcalcs()->GetFAcalcs("F1")->QtyDecimal = 2;
    // Takes the fund, the code, the amount as the file would have it, and a NAV where 0 means none
    // was given.
    const auto stage = [&](const char* fund, const char* tac, double amount, double nav) {
        Stage(17, {{pftf::PortfolioId, Variant(fund)},
                   {pftf::FAccountNum, Variant("P-1")},
                   {pftf::Date, Day(kDay)},
                   {pftf::TAC, Variant(tac)},
                   {pftf::Amount, Money(amount)},
                   {pftf::NAVprice, Variant(nav)}});
    };
    stage("F1", "BUY", 1000, 0);   // the calculator's NAV
    stage("F1", "SLL", -500, 30);  // its own NAV; the calculator's decimals
    stage("A1", "BUY", 100, 3);    // no calculator: 5 decimals
    stage("A1", "BUY", 100, 0);    // no calculator: NAV 1
    Post(17);
    // Amounts carry the cash direction and quantities the share direction, so they are opposite in
    // sign. The quantities are 1000 / 20 = 50, 500 / 30 rounded to -16.67, 100 / 3 rounded to
    // 33.33333, and 100 / 1 = 100.
    struct Row {
        double amount, nav, qty;
    } rows[] = {{-1000, 20, 50}, {500, 30, -16.67}, {-100, 3, 33.33333}, {-100, 1, 100}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_DOUBLE_EQ(Num(17, i, pftf::Amount), rows[i].amount);
        EXPECT_DOUBLE_EQ(Num(17, i, pftf::NAVprice), rows[i].nav);
        EXPECT_DOUBLE_EQ(Num(17, i, pftf::Quantity), rows[i].qty);
        EXPECT_TRUE(Value(17, i, pftf::Perturbed).AsBoolean());
    }
    // F1 was met first and each fund has two rows, so this shows both the sorting and the dropping
    // of duplicates.
    EXPECT_EQ(portfolios_.CommaText(), "A1,F1");
    EXPECT_TRUE(Logged("Set FAcalcs for F1"));
    EXPECT_TRUE(Logged("FAcalcs=Nil"));
    EXPECT_TRUE(Logged("PFTrec post import..Done"));
}

// ---- securities and their data

TEST_P(GenPostDb, SecuritiesAreApprovedAndDatedNow) {
    // Approval is staged as false to show that the step overwrites a value and does not just fill
    // a gap.
    Stage(19, {{slff::Symbol, Variant("NEW1")}, {slff::ApprovalStatus, Variant(false)}});
    Post(19);
    EXPECT_TRUE(Value(19, 0, slff::ApprovalStatus).AsBoolean());
    // The test clock stands at noon, hence the half day; the time of day is kept in the update
    // date.
    EXPECT_DOUBLE_EQ(Num(19, 0, slff::RecrdUpdateDate), test::kFinOpsToday + 0.5);
}

TEST_P(GenPostDb, HistoryRowsMustNameASecurityByItsSymbolOrCusip) {
    Security("IBM", "$", {{"SLF_Cusip", "459200101"}});
    // A file date with a time, 18:00, which tells the types that keep the time from those that
    // store the day alone.
    fileDate_ = kDay + 0.75;
    struct Case {
        std::uint8_t type;
        int symbolFld;
        const char* symbol;
        TDateTime date;
        // A null pointer and an empty text differ here: null means the row must be gone, whatever
        // symbol it was staged with.
        const char* wantSymbol;  // nullptr: dropped
        TDateTime wantDate;
    } cases[] = {
        {24, sdhf::Symbol, "459200101", 0, "IBM", kDay},     // a known CUSIP; the file's day
        {24, sdhf::Symbol, "999999999", kDay, nullptr, 0},  // an unknown one
        {24, sdhf::Symbol, "XYZ", kDay + 0.5, "XYZ", kDay},
        {23, sphf::Symbol, "IBM", 0, "IBM", kDay},
        {22, snhf::Symbol, "IBM", 0, "IBM", kDay + 0.75},  // notes keep the time of day
        {22, snhf::Symbol, "", kDay, nullptr, 0},
        {20, slcf::Symbol, "459200101", 0, nullptr, 0},  // computed data: no CUSIP look-up
        {20, slcf::Symbol, "XYZ", 0, "XYZ", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + c.symbol);
        Clear();
        // The message about a missing security must come from the case at hand, not from an
        // earlier one.
        log.clear();
        // Computed data has its symbol in field 1 and its date is not touched by the step, so none
        // is staged.
        if (c.type == 20) {
            Stage(20, {{c.symbolFld, Variant(c.symbol)}});
        } else {
            Stage(c.type, {{c.symbolFld, Variant(c.symbol)}, {3, Day(c.date)}});
        }
        Post(c.type);
        if (c.wantSymbol == nullptr) {
            EXPECT_EQ(Count(c.type), 0);
            // For the empty symbol the line starts with the blank before "not found", and the same
            // expression still matches it.
            EXPECT_TRUE(Logged(std::string(c.symbol) + " not found in SecurityID records..skipping import"));
            continue;
        }
        ASSERT_EQ(Count(c.type), 1);
        EXPECT_EQ(Text(c.type, 0, c.symbolFld), c.wantSymbol);
        if (c.type != 20) {
            EXPECT_DOUBLE_EQ(Num(c.type, 0, 3), c.wantDate);
        }
    }
}

// Type 8 has no step of its own. The record must survive, and the opening and closing log lines
// are written all the same.
TEST_P(GenPostDb, OtherRecordTypesStayAsTheyAre) {
    Stage(8, {{2, Variant("A1")}});
    Post(8);
    EXPECT_EQ(Count(8), 1);
    EXPECT_TRUE(Logged("Post import stuff.."));
    EXPECT_TRUE(Logged(" Post imp done "));
}

// Supplies the parameters for the TEST_P cases above, which GoogleTest does not run without an
// instantiation.
QV_BOTH_BACKENDS(GenPostDb);

}  // namespace
}  // namespace qv::genimportpost_test
