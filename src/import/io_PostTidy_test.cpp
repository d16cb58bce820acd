// The tidying steps over staged blotter and reconciliation records of a real store, with the
// look-ups they make on database rows: sweep rows, duplicates, descriptions and short names,
// journal pairs and the pricing of receipts, currency-pair trades, the cash line and the summing of
// reconciliation rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "finops/TDatOps.h"
#include "finops/TFsvOps.h"
#include "finops/testsupport/OpenedCounter.h"
#include "finops/testsupport/PauseLog.h"
#include "import/io_BDimp.h"
#include "import/testsupport/ParseListDb.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Variant.h"
#include "schema/fs_TabDefs.h"
#include "schema/fsv_ARCfields.h"
#include "schema/fsv_ATBfields.h"

namespace qv::posttidy_test {
namespace {

using test::Texts;

// The shared day of the staged rows, the market price row and the test clock. Cases that need
// another day use kDay + 1, so changing it moves both sides of a comparison together.
const TDateTime kDay = EncodeDate(2024, 5, 15);

// One staged blotter record; fields left at their defaults are not set.
struct Blot {
    // Has no default, so each staged record must name its code, while every other member may be
    // left out.
    const char* tac;
    const char* symbol = "XYZ";
    double amount = 0;
    double qty = 0;
    const char* bd = "B1";
    const char* cl = "A1";
    TDateTime day = kDay;
    const char* description = "";
    double xrate = 1;
};

// One staged reconciliation row.
struct Recon {
    const char* symbol;
    double qty = 0;
    double accrued = 0;
    double value = 0;
    const char* bd = "B1";
    TDateTime day = kDay;
};

// Amounts go through Currency, which keeps four decimals, so 10 and 10.0001 remain different
// values when records are compared.
Variant Money(double v) { return Variant(Currency::FromDouble(v)); }

// Tests stage work records in the store, insert the database rows a step will look up, run one
// step on engine_, and read the store back as texts. The staged records and the database rows are
// separate: ClearRows empties only the former.
class PostTidyDb : public test::ParseListDb {
protected:
    // Appends one record and fills it field by field. LocalAmt gets the same value as Amount, so a
    // test that needs them to differ must overwrite LocalAmt afterwards. Price, the extended
    // description and the control bits are not set here, which is why untouched records read back
    // as 0 or empty.
    void Stage(const Blot& b) {
        TWrkRec w(Store(), atbf::kRecType);
        w.Append();
        w.SetFld(atbf::BrokerDealerAcctNo, Variant(b.bd), false);
        w.SetFld(atbf::ClientAccountNumber, Variant(b.cl), false);
        w.SetFld(atbf::ExecDate, Variant::FromDate(b.day), false);
        w.SetFld(atbf::Symbol, Variant(b.symbol), false);
        w.SetFld(atbf::TAC, Variant(b.tac), false);
        w.SetFld(atbf::Quantity, Variant(b.qty), false);
        w.SetFld(atbf::Amount, Money(b.amount), false);
        w.SetFld(atbf::LocalAmt, Money(b.amount), false);
        w.SetFld(atbf::XRate, Variant(b.xrate), false);
        w.SetFld(atbf::Description, Variant(b.description), true);
    }
    void Stage(const std::vector<Blot>& rows) {
        for (const Blot& b : rows) Stage(b);
    }
    // The client account is fixed at A1, so reconciliation rows can differ only in custodian
    // account, symbol, day and figures.
    void StageRecon(const Recon& r) {
        TWrkRec w(Store(), arcf::kRecType);
        w.Append();
        w.SetFld(arcf::BrokerDealerAcctNo, Variant(r.bd), true);
        w.SetFld(arcf::ClientAccountNumber, Variant("A1"), false);
        w.SetFld(arcf::Symbol, Variant(r.symbol), false);
        w.SetFld(arcf::ReconDate, Variant::FromDate(r.day), false);
        w.SetFld(arcf::ReconQty, Variant(r.qty), false);
        w.SetFld(arcf::ReconAccrued, Money(r.accrued), false);
        w.SetFld(arcf::ReconValue, Money(r.value), false);
    }
    // Gives one text per record in store order, with the fields joined by a bar in the order asked
    // for. Expected lists therefore check the position of generated records as well as their
    // content.
    Texts Rows(const std::vector<int>& fields) { return Staged(atbf::kRecType, fields); }
    // Clears both record types so that the cases of a loop do not see each other's rows. Database
    // rows, engine settings and the log survive, and a test that depends on those has to reset
    // them itself.
    void ClearRows() { Store().ClearWrkRecs(ByteSet{atbf::kRecType, arcf::kRecType}); }
    // Links a custodian account to a client account and its fund. An empty fund still inserts the
    // row, which is a different case from having no row at all.
    void SubAccount(const char* bd, const char* cl, const char* fund) {
        Insert(9, {{"ASA_CustodianAcctNum", bd}, {"ASA_ClientAccountNumber", cl}, {"ASA_SweepFund", fund}});
    }
    // Queries of the type's table fail from now on.
    void HideTable(int type) {
        // The table is renamed and nothing here renames it back, so a type can be hidden only once
        // within a test and stays hidden for its later cases.
        const std::string table(RecTypeTableName(type));
        db.Execute("ALTER TABLE " + table + " RENAME TO " + table + "_hidden");
    }
    // Counts lines equal to the whole text, not lines that contain it. The comparison binds
    // tighter than the addition, so each match adds 1.
    int LoggedTimes(const std::string& line) const {
        int n = 0;
        for (const std::string& l : log) n += l == line;
        return n;
    }
};

// Control-bit values as the records carry them: 22 alone (swept) and 21 with 22 (a sweep row).
const std::string kSwept = std::to_string(1 << 22);
// Bits 21 and 22 together make 2097152 + 4194304 = 6291456; kSwept is the 4194304 alone. Rows
// gives the control bits as a decimal number, hence the texts.
const std::string kSweepRow = std::to_string((1 << 21) | (1 << 22));

// ---- money-fund sweeps

TEST_P(PostTidyDb, CashInAndOutOfASweptAccountIsFollowedByItsFundTradeOnce) {
    // The fund MMF1 is registered for B1 while the call passes SWVXX, so the expected MMF1 rows
    // prove which of the two wins.
    SubAccount("B1", "A1", "MMF1");
    Stage({{.tac = "DV+", .amount = 50, .description = "Dividend"},
           {.tac = "WDF", .symbol = "(CASH)", .amount = -200},
           {.tac = "DPF", .symbol = "(CASH)", .amount = 0},  // no amount: nothing to sweep
           {.tac = "RCV", .amount = 70, .qty = 7}});         // no cash transaction
    // The sub-account's fund stands before the sweep symbol.
    engine_->SweepMoneyFunds("SWVXX");
    const std::vector<int> fields{atbf::TAC,   atbf::Symbol,   atbf::Quantity,    atbf::Price,
                                  atbf::Amount, atbf::LocalAmt, atbf::Description, atbf::ProgCtrlBits,
                                  atbf::BrokerDealerAcctNo, atbf::ClientAccountNumber};
    // Each generated row follows its source and offsets it: 50 of income buys 50 units at price 1
    // for -50, and a withdrawal of -200 sells -200 units for +200. The description of the
    // generated row ends in the symbol of the source row. Records that are not swept keep control
    // bits of 0.
    const Texts swept{"DV+|XYZ|0|0|50|50|Dividend|" + kSwept + "|B1|A1",
                      "BUY|MMF1|50|1|-50|-50|**MMF_SWEEP**=XYZ|" + kSweepRow + "|B1|A1",
                      "WDF|(CASH)|0|0|-200|-200||" + kSwept + "|B1|A1",
                      "SLL|MMF1|-200|1|200|200|**MMF_SWEEP**=(CASH)|" + kSweepRow + "|B1|A1",
                      "DPF|(CASH)|0|0|0|0||0|B1|A1",
                      "RCV|XYZ|7|0|70|70||0|B1|A1"};
    EXPECT_EQ(Rows(fields), swept);
    // Two generated rows join the four staged ones, and all six must carry the same execution
    // date.
    EXPECT_EQ(Rows({atbf::ExecDate}), Texts(6, Variant::FromDate(kDay).AsString()));
    EXPECT_TRUE(Logged("Sweeping Money Funds"));

    // By now the sources and the generated rows all carry bit 22. A second pass must neither add a
    // trade nor change a field.
    engine_->SweepMoneyFunds("SWVXX");
    EXPECT_EQ(Rows(fields), swept) << "a record is swept at most once";
}

TEST_P(PostTidyDb, TheSweepSymbolAndTheSubAccountsFundDecideWhatIsGenerated) {
    // Only B3 has a sub-account row in this test. The cases that stay on the default B1 find none,
    // so the passed sweep symbol alone decides for them.
    SubAccount("B3", "A3", "");  // a sub-account without a fund keeps the sweep symbol
    struct Case {
        const char* what;
        const char* sweep;
        Blot row;
        // A single entry means no trade was generated, though the code may have changed, as from
        // IN+ to IRI. Two entries mean the source followed by its fund trade. Reinvested income
        // also gets a quantity equal to its amount, 30 for 30.
        Texts rows;  // code|symbol|quantity|amount
    } cases[] = {
        {"interest on the fund itself is reinvested", "MMF1", {.tac = "IN+", .symbol = "MMF1", .amount = 30},
         {"IRI|MMF1|30|30"}},
        {"a dividend on it too", "MMF1", {.tac = "DV+", .symbol = "MMF1", .amount = 12}, {"DRI|MMF1|12|12"}},
        {"other cash income keeps its code", "MMF1", {.tac = "NQD", .symbol = "MMF1", .amount = 5}, {"NQD|MMF1|5|5"}},
        {"a trade in the fund is no sweep", "MMF1", {.tac = "BUY", .symbol = "MMF1", .amount = -40, .qty = 40},
         {"BUY|MMF1|40|-40"}},
        {"the sweep symbol without blanks is the fund", " MMF1 ", {.tac = "DV+", .amount = 50, .bd = "B3"},
         {"DV+|XYZ|0|50", "BUY|MMF1|50|-50"}},
        {"cash is no fund", "(CASH)", {.tac = "DV+", .amount = 50}, {"DV+|XYZ|0|50"}},
        {"nor is NONE", "NONE", {.tac = "DV+", .amount = 50}, {"DV+|XYZ|0|50"}},
        {"nor is nothing", "", {.tac = "WDF", .amount = -50}, {"WDF|XYZ|0|-50"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearRows();
        Stage(c.row);
        engine_->SweepMoneyFunds(c.sweep);
        EXPECT_EQ(Rows({atbf::TAC, atbf::Symbol, atbf::Quantity, atbf::Amount}), c.rows);
    }
}

// ---- duplicates

TEST_P(PostTidyDb, AnAnchorRemovesOneLaterDuplicateUnlessTheScanGoesAcrossAccounts) {
    // Three equal records are needed to tell the two modes apart; with only two, both would leave
    // one.
    const Blot dividend{.tac = "DV+", .amount = 10, .description = "Div"};
    for (const bool across : {false, true}) {
        SCOPED_TRACE(across);
        ClearRows();
        Stage({dividend, dividend, dividend});
        engine_->RemoveDuplicates(across);
        // Within accounts the first record removes one duplicate and the third copy survives,
        // leaving 3 - 1 = 2. Across accounts both later copies go, leaving 1.
        EXPECT_EQ(Rows({atbf::TAC}).size(), across ? 1u : 3u - 1u);
    }
    // The step logs its name once per call, and the log is not cleared between the two passes of
    // the loop.
    EXPECT_EQ(LoggedTimes("RemoveDuplicates"), 2);
}

TEST_P(PostTidyDb, OnlyRecordsEqualInEveryComparedFieldAreDuplicates) {
    // Each case changes one field of this record, so a count of 2 pins that field as part of the
    // comparison.
    const Blot base{.tac = "DV+", .amount = 10, .qty = 1, .description = "Div"};
    struct Case {
        const char* what;
        Blot other;
        // 1 when the second record was removed as a duplicate, 2 when both stay. The amount case
        // differs by 0.0001, the smallest step Currency can hold. The client account is the one
        // changed field that still leaves 1, since it is not compared.
        std::size_t left;
    } cases[] = {
        {"the same", base, 1},
        {"another description case", {.tac = "DV+", .amount = 10, .qty = 1, .description = "DIV"}, 2},
        {"another quantity", {.tac = "DV+", .amount = 10, .qty = 2, .description = "Div"}, 2},
        {"another amount", {.tac = "DV+", .amount = 10.0001, .qty = 1, .description = "Div"}, 2},
        {"another code", {.tac = "DV-", .amount = 10, .qty = 1, .description = "Div"}, 2},
        {"another custodian account", {.tac = "DV+", .amount = 10, .qty = 1, .bd = "B2", .description = "Div"}, 2},
        {"another day", {.tac = "DV+", .amount = 10, .qty = 1, .day = kDay + 1, .description = "Div"}, 2},
        {"another client account only", {.tac = "DV+", .amount = 10, .qty = 1, .cl = "A2", .description = "Div"},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearRows();
        Stage({base, c.other});
        engine_->RemoveDuplicates(true);
        EXPECT_EQ(Rows({atbf::TAC}).size(), c.left);
    }
}

TEST_P(PostTidyDb, WithoutAcrossAccountsTheScanStopsAtAnotherSymbol) {
    // Sorted on the time before the symbol: the second dividend lies behind a record of another symbol.
    for (const bool across : {false, true}) {
        SCOPED_TRACE(across);
        ClearRows();
        Stage({{.tac = "DV+", .symbol = "AAA", .amount = 10}, {.tac = "DV+", .symbol = "BBB", .amount = 10},
               {.tac = "DV+", .symbol = "AAA", .amount = 10}});
        // A new TWrkRec stands on the first record, so the loop can write at once and step on with
        // Next.
        TWrkRec w(Store(), atbf::kRecType);
        // With these times the order is AAA at 0.1, BBB at 0.1, AAA at 0.2. Sorting by symbol
        // first would put the two AAA records side by side and the test would no longer show where
        // the scan stops.
        for (double t : {0.1, 0.1, 0.2}) {
            w.SetFld(atbf::ExecTime, Variant::FromDate(t), false);
            w.Next();
        }
        engine_->RemoveDuplicates(across);
        // BBB ends the scan within accounts, so all 3 records remain. Across accounts the scan
        // passes it and removes the second AAA, leaving 2.
        EXPECT_EQ(Rows({atbf::Symbol}).size(), across ? 2u : 3u);
    }
}

// ---- descriptions and short names

TEST_P(PostTidyDb, ShortNamesReplaceTheCustodianAccountAndKeepItInTheExtendedDescription) {
    Insert(3, {{"ADT_ClientAccountNumber", "A1"}, {"ADT_ShortAccountName", "Smith"}});
    Insert(3, {{"ADT_ClientAccountNumber", "A2"}, {"ADT_ShortAccountName", "Jones"}});
    // Ties B7 to client A2, so a record of B7 whose own client A9 has no short name ends up with
    // the name of A2, Jones.
    SubAccount("B7", "A2", "");
    Stage({{.tac = "DPF", .bd = "87654321", .cl = "A1"},
           {.tac = "DPF", .bd = "A1", .cl = "A1"},    // the same number: no suffix
           {.tac = "DPF", .bd = "B7", .cl = "A9"},    // no short name of its own: its custodian account's
           {.tac = "DPF", .bd = "555", .cl = "A8"}});  // none found: as it was
    {
        TWrkRec w(Store(), atbf::kRecType);
        // Only the first record gets a note. It shows that the old account number is appended
        // after a backslash and does not overwrite existing text; the B7 record shows the same
        // suffix on an empty field.
        w.SetFld(atbf::ExtendedDescription, Variant("note"), true);
    }
    engine_->FillBlankDescriptionsAndAssignShortAcctNames();
    // The store upper-cases custodian account numbers.
    EXPECT_EQ(Rows({atbf::BrokerDealerAcctNo, atbf::ExtendedDescription, atbf::ClientAccountNumber}),
              (Texts{"SMITH|note\\87654321|A1", "SMITH||A1", "JONES|\\B7|A9", "555||A8"}));
    EXPECT_TRUE(Logged("FillBlankDescriptionsAndAssignShortAcctNames"));
    EXPECT_TRUE(Logged("FillBlankDescriptionsAndAssignShortAcctNames done"));
}

TEST_P(PostTidyDb, BlankDescriptionsTakeTheSecuritysAndLookUpDescripReplacesAll) {
    Insert(19, {{"SLF_Symbol", "XYZ"}, {"SLF_Description", "Xyz Corp"}});
    // A security row without a description: the look-up succeeds but has nothing to give, so the
    // record stays blank.
    Insert(19, {{"SLF_Symbol", "NODESC"}});
    // The two lists differ only in the second row, where the look-up replaces "Mine". A
    // description of blanks counts as empty in both modes, and "Kept" survives even with the
    // look-up on because QQQ has no security row to replace it.
    struct Case {
        bool lookup;
        Texts rows;
    } cases[] = {
        {false, {"XYZ|Xyz Corp", "XYZ|Mine", "XYZ|Xyz Corp", "NODESC|", "QQQ|", "QQQ|Kept"}},
        {true, {"XYZ|Xyz Corp", "XYZ|Xyz Corp", "XYZ|Xyz Corp", "NODESC|", "QQQ|", "QQQ|Kept"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lookup);
        ClearRows();
        // Set for each case because the engine, and with it the flag, lives on across the loop.
        engine_->LOOKUP_DESCRIP = c.lookup;
        Stage({{.tac = "DV+"}, {.tac = "DV+", .description = "Mine"}, {.tac = "DV+", .description = "  "},
               {.tac = "DV+", .symbol = "NODESC"}, {.tac = "DV+", .symbol = "QQQ"},
               {.tac = "DV+", .symbol = "QQQ", .description = "Kept"}});
        engine_->FillBlankDescriptionsAndAssignShortAcctNames();
        EXPECT_EQ(Rows({atbf::Symbol, atbf::Description}), c.rows);
    }
}

TEST_P(PostTidyDb, EachSymbolAndAccountIsLookedUpOnce) {
    Insert(3, {{"ADT_ClientAccountNumber", "A1"}, {"ADT_ShortAccountName", "Smith"}});
    Insert(3, {{"ADT_ClientAccountNumber", "A2"}, {"ADT_ShortAccountName", "Jones"}});
    Insert(19, {{"SLF_Symbol", "XYZ"}, {"SLF_Description", "Xyz Corp"}});
    SubAccount("B7", "A2", "MMF1");
    // Staging the same pair twice gives four records with two symbols and two accounts, so a
    // look-up made per record would show up as doubled counts.
    for (int i = 0; i < 2; ++i)
        Stage({{.tac = "DV+", .amount = 5}, {.tac = "DV+", .symbol = "QQQ", .amount = 5, .bd = "B7", .cl = "A9"}});
    test::OpenedCounter queries;
    // B1 has no sub-account and "(CASH)" is no fund, so only the B7 records get fund trades. Those
    // carry a description of their own, which is why MMF1 adds no security query to the counts
    // below.
    engine_->SweepMoneyFunds("(CASH)");
    EXPECT_EQ(queries.Take(9), 2) << "one per custodian account";
    // Reading a count also resets it, so the call without a type shows that no other query was
    // made since, and the counts below start from zero.
    EXPECT_EQ(queries.Take(), 0);
    engine_->FillBlankDescriptionsAndAssignShortAcctNames();
    EXPECT_EQ(queries.Take(19), 2) << "XYZ and QQQ, QQQ without a row";
    EXPECT_EQ(queries.Take(3), 3) << "A1, A9 without a name and A2 that B7 belongs to";
    // Only B7 needs its sub-account: the client A1 has a short name of its own, so B1 is never
    // asked for.
    EXPECT_EQ(queries.Take(9), 1);
    EXPECT_EQ(queries.Take(), 0);
}

// ---- journals and receipts without an amount

TEST_P(PostTidyDb, AWithdrawalAndADepositOfEqualSizeOnOneDayAccountAndSymbolVanish) {
    // The amounts have opposite signs, -500 against 500, and must match exactly in size: 499.99
    // keeps both records. The pair need not be adjacent, and the order of the two does not matter.
    // The last case checks that the walk goes on correctly after removing records, as the second
    // pair directly follows the first.
    struct Case {
        const char* what;
        std::vector<Blot> rows;
        Texts left;  // code|amount
    } cases[] = {
        {"a journal", {{.tac = "WDF", .amount = -500}, {.tac = "DPF", .amount = 500}}, {}},
        {"deposit first", {{.tac = "DPF", .amount = 500}, {.tac = "WDF", .amount = -500}}, {}},
        {"other sizes", {{.tac = "WDF", .amount = -500}, {.tac = "DPF", .amount = 499.99}},
         {"WDF|-500", "DPF|499.99"}},
        {"another day", {{.tac = "WDF", .amount = -500}, {.tac = "DPF", .amount = 500, .day = kDay + 1}},
         {"WDF|-500", "DPF|500"}},
        {"another account", {{.tac = "WDF", .amount = -500}, {.tac = "DPF", .amount = 500, .bd = "B2"}},
         {"WDF|-500", "DPF|500"}},
        {"a record between",
         {{.tac = "WDF", .amount = -500}, {.tac = "FEE", .amount = -5}, {.tac = "DPF", .amount = 500}},
         {"FEE|-5"}},
        {"two journals in a row",
         {{.tac = "WDF", .amount = -500},
          {.tac = "DPF", .amount = 500},
          {.tac = "WDF", .amount = -300},
          {.tac = "DPF", .amount = 300},
          {.tac = "FEE", .amount = -5}},
         {"FEE|-5"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearRows();
        Stage(c.rows);
        engine_->PurgeJournalTransactions();
        EXPECT_EQ(Rows({atbf::TAC, atbf::Amount}), c.left);
    }
    EXPECT_TRUE(Logged("PurgeJournalTransactions"));
}

TEST_P(PostTidyDb, AReceiptDeliveryOrGiftWithoutAnAmountIsPricedAtTheDaysMarketPrice) {
    Insert(19, {{"SLF_Symbol", "XYZ"}, {"SLF_PriceFactor", 1.0}});
    // The only price row. NOPX has a security row but no price, so its amount must stay 0 and must
    // not inherit the 25 of the record before it.
    Insert(23, {{"SPH_Symbol", "XYZ"}, {"SPH_Date", Variant::FromDate(kDay)}, {"SPH_Close", 25.0}});
    Insert(19, {{"SLF_Symbol", "NOPX"}, {"SLF_PriceFactor", 1.0}});
    Stage({{.tac = "RCV", .qty = 10},
           {.tac = "RCV", .symbol = "NOPX", .qty = 10},  // after a priced one: no price of its own
           {.tac = "DLV", .qty = -4},
           {.tac = "TDG", .qty = 2, .xrate = 2},
           {.tac = "RCV", .qty = 3, .xrate = 0},  // no rate: 1
           {.tac = "RCV", .amount = 100, .qty = 10},
           {.tac = "BUY", .qty = 10}});
    engine_->PurgeJournalTransactions();
    // The amount is quantity times close times rate: 10 x 25 = 250, -4 x 25 = -100, 2 x 25 x 2 =
    // 100 and 3 x 25 = 75. The missing rate is also written back as 1. The receipt that already
    // has 100 is left alone, and so is the purchase, whose code is not among those priced.
    EXPECT_EQ(Rows({atbf::TAC, atbf::Symbol, atbf::Amount, atbf::XRate}),
              (Texts{"RCV|XYZ|250|1", "RCV|NOPX|0|1", "DLV|XYZ|-100|1", "TDG|XYZ|100|2", "RCV|XYZ|75|1",
                     "RCV|XYZ|100|1", "BUY|XYZ|0|1"}));
}

// ---- currency trades of Interactive Brokers

TEST_P(PostTidyDb, CurrencyPairTradesBecomeCurrencyPurchasesAndSales) {
    engine_->FsvOps->UserPrefs().BaseCurrency = "USD";
    // Gives A2 a base currency that overrides the USD of the preferences, so the same pair can be
    // tested as a cross trade and as a trade against the base.
    Insert(3, {{"ADT_ClientAccountNumber", "A2"}, {"ADT_BaseCurrency", "EUR"}});
    // Stage writes one value to both amounts, so this goes to the record just appended, the last
    // one, and sets the local amount apart. The bookmark it returns lets a test find the record
    // again after more have been staged.
    const auto stage = [&](const char* tac, const char* symbol, double qty, double local, double amount,
                           const char* cl = "A1") {
        Stage({.tac = tac, .symbol = symbol, .amount = amount, .qty = qty, .cl = cl, .description = "FX"});
        TWrkRec w(Store(), atbf::kRecType);
        w.Last();
        w.SetFld(atbf::LocalAmt, Money(local), false);
        return w.GetBM();
    };
    engine_->SOURCE_ID = "INTBROK";
    stage("BUY", "USD>EUR", 1000, -1000, -1000);
    stage("SLL", "EUR>USD", -500, 500, 540);
    // Neither side is USD, so this trade has to become two records: a sale of 1000 EUR and a
    // purchase of 860 GBP. The rates fit together: 860 at 1.25 is 1075, and 1075 over the 1000 EUR
    // gives the 1.075 on the sale.
    const int cross = stage("BUY", "EUR>GBP", 1000, -860, -1080);
    {
        TWrkRec w(Store(), atbf::kRecType);
        // A new TWrkRec starts at the first record, so it must move to the cross trade before
        // writing.
        w.GoToBM(cross);
        w.SetFld(atbf::XRate, Variant(1.25), false);
        w.SetFld(atbf::Price, Variant(0.86), false);
        w.SetFld(atbf::Commis, Money(2), false);
        w.SetFld(atbf::TradeFees, Money(1), false);
        w.SetFld(atbf::OtherFeesLocal, Variant(true), false);
        // Set on purpose, so that the check at the end can show it cleared on both records of the
        // cross trade.
        w.SetCtrlBit(16, true);
    }
    // No currency before the sign: the trade is not converted and keeps its code and symbol.
    stage("BUY", ">EUR", 10, -10, -10);
    // A well-formed pair under a code that is neither a purchase nor a sale also stays as it is.
    stage("DPF", "EUR>USD", 0, 50, 50);
    stage("BUY", "EUR>GBP", 1000, -860, -1080, "A2");  // an account of its own base currency
    engine_->MassageInteractiveBrokerCurrencyTrades();
    EXPECT_TRUE(Logged("MassageInteractiveBrokerCurrencyTrades"));
    // code|symbol|quantity|price|local|net|rate|client account
    EXPECT_EQ(Rows({atbf::TAC, atbf::Symbol, atbf::Quantity, atbf::Price, atbf::LocalAmt, atbf::Amount, atbf::XRate,
                    atbf::ClientAccountNumber}),
              (Texts{
                  "BFC|EUR|1000|1|-1000|-1000|1|A1",    // USD>EUR
                  "SFC|EUR|-500|1|500|540|1|A1",        // EUR>USD
                  "SFC|EUR|-1000|1|1000|1075|1.075|A1", // EUR>GBP: the sale of the first currency, new
                  "BFC|GBP|860|1|-860|-1077|1.25|A1",   // and the purchase, less the commission
                  "BUY|>EUR|10|0|-10|-10|1|A1",
                  "DPF|EUR>USD|0|0|50|50|1|A1",
                  "BFC|GBP|1000|1|-1000|-1080|1|A2",    // EUR>GBP in an account kept in EUR
              }));
    // Six records were staged and the cross trade adds one. The new record must take over the
    // description too.
    EXPECT_EQ(Rows({atbf::Description}), Texts(7, "FX"));
    // Covers the first four records. Bit 15 is set only on the two that came from the cross trade,
    // at index 2 and 3, and bit 16 is clear on all four.
    TWrkRec w(Store(), atbf::kRecType);
    for (int i = 0; i < 4; ++i, w.Next())
        EXPECT_EQ(std::make_pair(w.GetCtrlBit(15), w.GetCtrlBit(16)), std::make_pair(i >= 2, false)) << i;
}

TEST_P(PostTidyDb, OtherSourcesKeepTheirCurrencyPairs) {
    engine_->FsvOps->UserPrefs().BaseCurrency = "USD";
    // The source must match as a whole and in upper case: neither the lower-case form nor a longer
    // name that begins the same way starts the conversion.
    for (const char* source : {"intbrok", "INTBROKER", ""}) {
        SCOPED_TRACE(source);
        ClearRows();
        // Without this a line logged in an earlier pass could decide the check at the end of the
        // loop.
        log.clear();
        engine_->SOURCE_ID = source;
        Stage({.tac = "BUY", .symbol = "USD>EUR", .amount = -1000, .qty = 1000});
        engine_->MassageInteractiveBrokerCurrencyTrades();
        EXPECT_EQ(Rows({atbf::TAC, atbf::Symbol}), Texts{"BUY|USD>EUR"});
        EXPECT_FALSE(Logged("MassageInteractiveBrokerCurrencyTrades"));
    }
}

// ---- reconciliation rows

TEST_P(PostTidyDb, TheCustodiansCashLineBecomesCashOrTheSweepFund) {
    // Only B1 gets a fund; B2 falls back to the engine's sweep symbol.
    SubAccount("B1", "A1", "MMF1");
    struct Case {
        bool sweeps;
        const char* sweepSymbol;
        // With sweeps off even B1 becomes "(CASH)" although it has a fund. With sweeps on the
        // blanks around the sweep symbol are dropped. The symbol is matched whole and without
        // regard to case, so "Cash07" is replaced and "CASH071" is not.
        Texts symbols;  // of B1 (a sub-account fund), B2 (none), and a symbol that only begins so
    } cases[] = {
        {false, "SWVXX", {"(CASH)", "(CASH)", "CASH071"}},
        {true, " SWVXX ", {"MMF1", "SWVXX", "CASH071"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sweeps);
        ClearRows();
        engine_->GEN_SWEEPS = c.sweeps;
        engine_->SWEEP_SYMBOL = c.sweepSymbol;
        StageRecon({.symbol = "Cash07", .bd = "B1"});
        StageRecon({.symbol = "CASH07", .bd = "B2"});
        StageRecon({.symbol = "CASH071", .bd = "B3"});
        engine_->FixCash07ReconSymbols();
        EXPECT_EQ(Staged(arcf::kRecType, {arcf::Symbol}), c.symbols);
    }
}

TEST_P(PostTidyDb, ReconciliationRowsOfOnePositionAreSummedIntoOne) {
    // The three rows of B1, XYZ and kDay are deliberately not adjacent. They sum to 30 + 10 + 20 =
    // 60 in quantity, 3 + 1 + 2 = 6 accrued and 300 + 100 + 200 = 600 in value.
    StageRecon({.symbol = "XYZ", .qty = 30, .accrued = 3, .value = 300});
    StageRecon({.symbol = "ABC", .qty = 5, .value = 50});
    StageRecon({.symbol = "XYZ", .qty = 10, .accrued = 1, .value = 100});
    // Another day is another position, and so is another custodian account two rows below; neither
    // may be added to the sum.
    StageRecon({.symbol = "XYZ", .qty = 7, .value = 70, .day = kDay + 1});
    StageRecon({.symbol = "XYZ", .qty = 20, .accrued = 2, .value = 200});
    StageRecon({.symbol = "XYZ", .qty = 1, .value = 10, .bd = "B2"});
    engine_->ConsolidateReconRecords();
    Texts rows = Staged(arcf::kRecType, {arcf::BrokerDealerAcctNo, arcf::Symbol, arcf::ReconQty, arcf::ReconAccrued,
                                         arcf::ReconValue});
    // Sorted so that the test fixes the content of the result and not the order in which the step
    // leaves the records.
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (Texts{"B1|ABC|5|0|50", "B1|XYZ|60|6|600", "B1|XYZ|7|0|70", "B2|XYZ|1|0|10"}));
    // Five XYZ rows were staged, so the rows that are merged away are logged as well as those that
    // remain.
    EXPECT_EQ(LoggedTimes("XYZ"), 5) << "each record's symbol is logged";
    EXPECT_TRUE(Logged("ConsolidateReconRecords"));
    EXPECT_TRUE(Logged("ConsolidateReconRecords done"));
}

// ---- long walks, empty lists and failing look-ups

TEST_P(PostTidyDb, LongWalksYieldBeforeEvery50thRecordAndLogTheirCount) {
    auto pauses = std::make_shared<test::PauseLog>(kDay, db);
    // The engine's pauses now go to this clock, which records them so they can be counted.
    SetClock(pauses);
    struct Case {
        const char* what;
        // A plain function pointer suffices because the lambdas capture nothing; the engine is
        // passed in.
        void (*step)(TBDimp&);
    } cases[] = {
        {"sweeps", [](TBDimp& e) { e.SweepMoneyFunds("(CASH)"); }},
        {"duplicates", [](TBDimp& e) { e.RemoveDuplicates(false); }},
        {"journals", [](TBDimp& e) { e.PurgeJournalTransactions(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearRows();
        // The amounts run from -1 to -101, so no two records are duplicates and every step walks
        // the full list without removing any.
        for (int i = 0; i < 101; ++i) Stage({.tac = "FEE", .amount = -(i + 1.0)});
        // Drops whatever was recorded before the step, so only its own pauses are counted.
        pauses->Clear();
        c.step(*engine_);
        ASSERT_EQ(pauses->Taken().size(), 3u);
        for (const auto& p : pauses->Taken()) EXPECT_EQ(p.ms, 1);
    }
    // The 101 records of the last case are still staged, and this step is checked through the
    // counts it logs instead of its pauses.
    log.clear();
    engine_->FillBlankDescriptionsAndAssignShortAcctNames();
    EXPECT_EQ(LoggedTimes("50") + LoggedTimes("100"), 2);
}

TEST_P(PostTidyDb, AnEmptyListEndsEveryStepBeforeItLooksAnythingUp) {
    // Any look-up would fail on the missing tables.
    for (const int type : {3, 9, 19, 23}) HideTable(type);
    // These two settings keep the currency and cash-line steps from being skipped merely because
    // of the source or because sweeps are off; the empty list has to be what ends them.
    engine_->SOURCE_ID = "INTBROK";
    engine_->GEN_SWEEPS = true;
    engine_->SweepMoneyFunds("(CASH)");
    engine_->RemoveDuplicates(true);
    engine_->FillBlankDescriptionsAndAssignShortAcctNames();
    engine_->PurgeJournalTransactions();
    engine_->MassageInteractiveBrokerCurrencyTrades();
    engine_->FixCash07ReconSymbols();
    engine_->ConsolidateReconRecords();
    EXPECT_TRUE(Rows({atbf::TAC}).empty());
    EXPECT_TRUE(Staged(arcf::kRecType, {arcf::Symbol}).empty());
    // The closing line is missing because both steps return before their walk when there are no
    // records.
    EXPECT_FALSE(Logged("FillBlankDescriptionsAndAssignShortAcctNames done"));
    EXPECT_FALSE(Logged("ConsolidateReconRecords done"));
}

TEST_P(PostTidyDb, AFailingLookUpReachesTheCallerAndTheRecordsStay) {
    struct Case {
        const char* what;
        // The record type whose table is hidden, chosen as one the step must query for the staged
        // record.
        int table;
        void (*step)(TBDimp&);
    } cases[] = {
        {"sweeps", 9, [](TBDimp& e) { e.SweepMoneyFunds("(CASH)"); }},
        {"short names", 3, [](TBDimp& e) { e.FillBlankDescriptionsAndAssignShortAcctNames(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearRows();
        // A dividend with an amount is income that would be swept, so the sweep step cannot avoid
        // its look-up.
        Stage({.tac = "DV+", .amount = 50, .description = "Div"});
        // Table 9 remains hidden while the second case runs, since nothing restores it.
        HideTable(c.table);
        EXPECT_ANY_THROW(c.step(*engine_));
        // Checks that the exception left no half-done work: no fund trade was added, and the
        // custodian account was not replaced by a short name.
        EXPECT_EQ(Rows({atbf::TAC, atbf::Amount, atbf::BrokerDealerAcctNo}), Texts{"DV+|50|B1"});
    }
}

// Tests written with TEST_P run only once their suite is instantiated, so this line has to stay
// for any of the tests above to execute.
QV_BOTH_BACKENDS(PostTidyDb);

}  // namespace
}  // namespace qv::posttidy_test
