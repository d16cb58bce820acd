/*
 * Runs AddTempForeignCashTrans and MergeTempTransRecs against a database and compares the
 * transactions a report's facade shows with those stored. Tests insert accounts, opening positions
 * and trades through the fixture, point a report at a group with Logic, build the overlay, and
 * read the currency trades back as lines of text through Moves. StoredTable reads the table past
 * the facade, so anything leaking from the overlay into storage shows as a difference. Trades must
 * be inserted before AddTempForeignCashTrans, which computes the moves from the rows stored at
 * that moment.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "finops/TFsvOps.h"
#include "finops/TPTROverlay.h"
#include "foundation/QVTacCodes.h"
#include "platform/db/Query.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/StringList.h"
#include "reports/framework/rpt_BaseRep.h"
#include "reports/framework/testsupport/ReportLogicTestSupport.h"
#include "schema/fs_RecTypes.h"
#include "schema/fs_TabDefs.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_PTRfields.h"

namespace qv {
namespace fcash_test {

// Bits of PTR_ProgCtrlBits. Either one makes a security trade the source of a currency move; bit
// 15 is also set on rows built in memory and on both parts of a split, and Moves prints it.
constexpr int kMove = 1 << 15;
constexpr int kSource = 1 << 16;
const TDateTime kDay = EncodeDate(2024, 2, 15);

// A sale has a negative quantity and positive local and amount values, a purchase the reverse. A
// move's amount is recomputed from local at the rate of 1.1 that Add stores, so 900 local gives
// 990 even where the trade says 1000. The trade's own amount only decides, by being zero, that the
// trade is skipped.
struct Trade {
    const char* symbol;
    const char* tac;
    double qty;
    double local;
    double amount;
    // Cases about a currency's own sales and purchases pass 0 here, so those rows are walked for
    // their short flags without being sources themselves.
    int bits = kMove;
    double commission = 0;
    TDateTime date = kDay;
};

// %g drops trailing zeros and keeps six significant digits, so 5.0 prints as 5; larger expected
// values would turn into rounded or exponent text.
std::string Num(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

class ForeignCash : public test::ReportLogicDb {
protected:
    void SetUp() override {
        test::ReportLogicDb::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so without
        // this check the inserts below would still run.
        if (IsSkipped() || HasFatalFailure()) return;
        Security("SAP", "EUR");
        Security("VOD", "GBP");
        Security("IBM", "USD");
        Security("NOCUR", "");
        // Symbol and currency are equal here, which is the condition under which a row with a
        // quantity counts as a currency move already and is not moved again.
        Security("EUR", "EUR");
    }

    void TearDown() override {
        rpt_.reset();
        test::ReportLogicDb::TearDown();
    }

    void Security(const char* symbol, const char* currency) {
        Insert(rt::SLF, {{"SLF_Symbol", symbol}, {"SLF_Currency", currency}});
    }
    // The base currency is USD, so trades in USD securities give no move. With foreignCash false
    // the account is left out of the overlay altogether.
    void Account(const std::string& acct, bool foreignCash = true) {
        Insert(rt::ADT, {{"ADT_ClientAccountNumber", acct},
                         {"ADT_BaseCurrency", "USD"},
                         {"ADT_ForeignCashAcctg", foreignCash}});
    }
    // Dated before the 2024 trades so that the currency's running balance starts from it; an
    // account without such a row starts at 0.
    void Position(const std::string& acct, const char* symbol, double position) {
        Insert(rt::PPO, {{"PPO_ClientAccountNumber", acct},
                         {"PPO_Date", Variant::FromDate(EncodeDate(2023, 12, 31))},
                         {"PPO_Symbol", symbol},
                         {"PPO_Position", position}});
    }
    // The last three parameters serve the purge, which deletes a row only if flag, lot and
    // description all match.
    void Add(const std::string& acct, const Trade& t, bool temp = false, int lot = 0,
             const char* description = "") {
        Insert(rt::PTR, {{"PTR_Sequence", ++seq_},
                         {"PTR_ClientAccountNumber", acct},
                         {"PTR_Date", Variant::FromDate(t.date)},
                         {"PTR_Symbol", t.symbol},
                         {"PTR_TAC", t.tac},
                         {"PTR_Lot", lot},
                         {"PTR_Description", description},
                         {"PTR_Quantity", t.qty},
                         {"PTR_LocalAmt", t.local},
                         {"PTR_Amount", t.amount},
                         {"PTR_XRate", 1.1},
                         {"PTR_Commission", t.commission},
                         {"PTR_ProgCtrlBits", t.bits},
                         {"PTR_IsShort", false},
                         {"PTR_TempRecord", temp},
                         {"PTR_TradeId", 0}});
    }

    // Moves of a security in EUR that cancel: no row, but the account's EUR trades are walked.
    void CancellingMoves(const std::string& acct) {
        // Both rows need a move bit and a non-zero amount, or they would be skipped before EUR is
        // noted. Their local amounts, 10 and -10, sum to 0, so no row is added, yet EUR joins the
        // currencies whose trades are checked for splits and short flags.
        Add(acct, {"SAP", "SLL", -1, 10, 11, kMove, 0, EncodeDate(2024, 1, 2)});
        Add(acct, {"SAP", "BUY", 1, -10, -11, kMove, 0, EncodeDate(2024, 1, 2)});
    }

    // The test's one logic object, over the group of these accounts.
    test::RecordingReport& Logic(const std::vector<std::string>& accts) {
        // The report is kept for the whole test, and later calls replace only its accounts and
        // dates. An overlay from an earlier case stays in place until AddTempForeignCashTrans or
        // MergeTempTransRecs drops it.
        if (!rpt_) rpt_ = MakeLogic();
        test::RecordingReport* rpt = rpt_.get();
        rpt->SubRptAcctList = std::make_unique<StringList>();
        for (const std::string& a : accts) rpt->SubRptAcctList->Add(a);
        rpt->RptStartDate = params.StartDate;
        rpt->RptEndDate = params.EndDate;
        return *rpt;
    }

    // The currency trades of the account in the symbol as the facade shows them.
    static std::vector<std::string> Moves(TBaseReport& rpt, const std::string& acct, const char* symbol) {
        auto rec = rpt.FsvOps->GetPTRRecsForDateRange(acct, symbol, TacSetOf({"BUY", "SLL", "BFC", "SFC"}),
                                                      EncodeDate(2024, 1, 1), EncodeDate(2024, 3, 31), "*");
        // Fixes the order the expected lists rely on: of a split sale, the short part of -50 comes
        // before the long part of -100.
        rec->SetSort("PTR_Quantity DESC");
        std::vector<std::string> out;
        for (rec->FsFirst(); !rec->EoforEmpty(); rec->Next()) {
            // The stored half of a split keeps this flag false and prints as stored, while its
            // short half exists in memory alone and prints as temp.
            const bool temp = rec->TFldValue(ptrf::TempRecord).AsBoolean();
            out.push_back(rec->TFldText(ptrf::TAC) + " " + Num(rec->TFldValue(ptrf::Quantity).AsDouble()) +
                          " local " + Num(rec->TFldValue(ptrf::LocalAmt).AsCurrency().ToDouble()) + " amount " +
                          Num(rec->TFldValue(ptrf::Amount).AsCurrency().ToDouble()) + " comm " +
                          Num(rec->TFldValue(ptrf::Commission).AsCurrency().ToDouble()) +
                          (rec->TFldValue(ptrf::IsShort).AsBoolean() ? " short" : " long") + " trade " +
                          rec->TFldText(ptrf::TradeId) + (temp ? " temp" : " stored") +
                          (rec->GetCtrlBit(15) ? " bit15" : ""));
        }
        return out;
    }

    // Every stored transaction with every column.
    std::vector<std::string> StoredTable() {
        // Queries the database directly, because a read through the facade would include the
        // overlay.
        Query q(&db);
        q.SetSQL("SELECT * FROM " + std::string(RecTypeTableName(rt::PTR)) + " ORDER BY PTR_Sequence");
        q.Open();
        std::vector<std::string> rows;
        for (q.First(); !q.Eof(); q.Next()) {
            std::string row;
            // NULL is spelled out so that a column changing between null and empty text still
            // makes the rows differ.
            for (int i = 0; i < q.FieldCount(); ++i)
                row += (q.Fields(i).IsNull() ? std::string("NULL") : q.Fields(i).AsString()) + "|";
            rows.push_back(row);
        }
        return rows;
    }

    // Starts from 0 in each test, so a test can name a row by its place in the insert order.
    int seq_ = 0;
    std::unique_ptr<test::RecordingReport> rpt_;
};

TEST_P(ForeignCash, SecurityTradesInAForeignCurrencyMoveThatCurrency) {
    struct Case {
        const char* what;
        std::vector<Trade> trades;
        std::vector<std::string> eur;
        std::vector<std::string> gbp;
        bool foreignCash = true;
    };
    // In the first case local 900 gives a quantity of 0 - 900 = -900, which is negative and so a
    // BFC; the balance falls from 0 to -900 and the whole row is short. The purchase gives +450,
    // an SFC that lifts the balance above 0 and stays long.
    const Case cases[] = {
        {"a sale flagged as a move", {{"SAP", "SLL", -10, 900, 1000}},
         {"BFC -900 local 900 amount 990 comm 0 short trade 0 temp bit15"}, {}},
        {"the other move flag", {{"SAP", "SLL", -5, 450, 500, kSource}},
         {"BFC -450 local 450 amount 495 comm 0 short trade 0 temp bit15"}, {}},
        {"a purchase sells the currency", {{"SAP", "BUY", 5, -450, -500}},
         {"SFC 450 local -450 amount -495 comm 0 long trade 0 temp bit15"}, {}},
        {"no move flag", {{"SAP", "SLL", -10, 900, 1000, 0}}, {}, {}},
        {"no amount", {{"SAP", "SLL", -10, 900, 0}}, {}, {}},
        {"rows of a day cancel", {{"SAP", "SLL", -10, 900, 1000}, {"SAP", "BUY", 10, -900, -1000}}, {}, {}},
        {"rows of a day are summed", {{"SAP", "SLL", -10, 900, 1000}, {"SAP", "SLL", -1, 100, 110}},
         {"BFC -1000 local 1000 amount 1100 comm 0 short trade 0 temp bit15"}, {}},
        {"currencies sharing a day keep a row each", {{"SAP", "SLL", -10, 900, 1000}, {"VOD", "SLL", -3, 300, 330}},
         {"BFC -900 local 900 amount 990 comm 0 short trade 0 temp bit15"},
         {"BFC -300 local 300 amount 330 comm 0 short trade 0 temp bit15"}},
        {"the base currency", {{"IBM", "SLL", -10, 900, 1000}}, {}, {}},
        {"a security without a currency", {{"NOCUR", "SLL", -10, 900, 1000}}, {}, {}},
        {"the currency's own row", {{"EUR", "INT", 5, 100, 110}}, {}, {}},
        {"no foreign cash accounting", {{"SAP", "SLL", -10, 900, 1000}}, {}, {}, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Rows of earlier cases stay in the table, so a separate account keeps them out of this
        // case's sums and balance.
        const std::string acct = "FC" + std::to_string(++n);
        Account(acct, c.foreignCash);
        for (const Trade& t : c.trades) Add(acct, t);
        TBaseReport* rpt = &Logic({acct});
        rpt->AddTempForeignCashTrans();
        EXPECT_EQ(Moves(*rpt, acct, "EUR"), c.eur);
        EXPECT_EQ(Moves(*rpt, acct, "GBP"), c.gbp);
        rpt->MergeTempTransRecs();
        // Empty again because no case stores a EUR row with one of the four codes Moves reads; the
        // stored INT row is not among them.
        EXPECT_TRUE(Moves(*rpt, acct, "EUR").empty());
    }
}

TEST_P(ForeignCash, ACurrencySaleThatChangesSidesIsSplitIntoALongAndAShortPart) {
    struct Case {
        const char* what;
        double position;
        Trade trade;
        std::vector<std::string> expected;
    };
    // First case: 100 - 150 = -50, so 50 is short and 100 long, and the commission of 15 divides
    // into 15 x 100/150 = 10 and the remaining 5. In the other cases one part would be zero or the
    // balance keeps its side, so at most the short flag changes and trade number and bits stay as
    // stored. A sale ending at exactly 0 is still long.
    const Case cases[] = {
        {"100 then a sale of 150", 100, {"EUR", "SLL", -150, 150, 165, 0, 15},
         {"SLL -50 local 50 amount 55 comm 5 short trade 1 temp bit15",
          "SLL -100 local 100 amount 110 comm 10 long trade 1 stored bit15"}},
        {"from 0 below zero sells short whole", 0, {"EUR", "SLL", -150, 150, 165, 0, 15},
         {"SLL -150 local 150 amount 165 comm 15 short trade 0 stored"}},
        {"down to exactly 0", 150, {"EUR", "SLL", -150, 150, 165, 0, 15},
         {"SLL -150 local 150 amount 165 comm 15 long trade 0 stored"}},
        {"a sale while short", -10, {"EUR", "SLL", -20, 20, 22, 0},
         {"SLL -20 local 20 amount 22 comm 0 short trade 0 stored"}},
        {"a purchase covering a short", -50, {"EUR", "BUY", 30, -30, -33, 0},
         {"BUY 30 local -30 amount -33 comm 0 short trade 0 stored"}},
        {"a purchase from flat", 0, {"EUR", "BUY", 30, -30, -33, 0},
         {"BUY 30 local -30 amount -33 comm 0 long trade 0 stored"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string acct = "SH" + std::to_string(++n);
        Account(acct);
        if (c.position != 0) Position(acct, "EUR", c.position);
        Add(acct, c.trade);
        // The case's own trade carries no move bit, so without this pair EUR would not be walked
        // and no flag or split would appear.
        CancellingMoves(acct);
        TBaseReport* rpt = &Logic({acct});
        rpt->AddTempForeignCashTrans();
        EXPECT_EQ(Moves(*rpt, acct, "EUR"), c.expected);
        rpt->MergeTempTransRecs();
    }
}

// The counter belongs to the account, and currencies are walked in sorted order, so EUR takes 1
// and GBP takes 2. Both parts of a split share its number.
TEST_P(ForeignCash, TheSplitsOfAnAccountAreCountedAcrossItsCurrencies) {
    Account("F1");
    for (const char* currency : {"EUR", "GBP"}) {
        Position("F1", currency, 100);
        Add("F1", {currency, "SLL", -150, 150, 165, 0});
    }
    Security("GBP", "GBP");
    TBaseReport* rpt = &Logic({"F1"});
    CancellingMoves("F1");
    // Does for GBP what CancellingMoves does for EUR: the two rows cancel but bring the currency
    // into the walk.
    Add("F1", {"VOD", "SLL", -1, 10, 11, kMove, 0, EncodeDate(2024, 1, 2)});
    Add("F1", {"VOD", "BUY", 1, -10, -11, kMove, 0, EncodeDate(2024, 1, 2)});
    rpt->AddTempForeignCashTrans();
    EXPECT_EQ(Moves(*rpt, "F1", "EUR"),
              (std::vector<std::string>{"SLL -50 local 50 amount 55 comm 0 short trade 1 temp bit15",
                                        "SLL -100 local 100 amount 110 comm 0 long trade 1 stored bit15"}));
    EXPECT_EQ(Moves(*rpt, "F1", "GBP"),
              (std::vector<std::string>{"SLL -50 local 50 amount 55 comm 0 short trade 2 temp bit15",
                                        "SLL -100 local 100 amount 110 comm 0 long trade 2 stored bit15"}));
    rpt->MergeTempTransRecs();
}

TEST_P(ForeignCash, TheStoredTableIsTheSameBeforeBetweenAndAfterWhileReadersSeeTheMoves) {
    Account("F1");
    Account("P1", false);
    Position("F1", "EUR", 100);
    // The insert order matters: these take sequences 1 and 2, the VOD sale 3, the EUR sale 4 and
    // the P1 sale 5, which the Moved checks below refer to.
    CancellingMoves("F1");
    Add("F1", {"VOD", "SLL", -3, 300, 330});
    Add("F1", {"EUR", "SLL", -150, 150, 165, 0, 15, EncodeDate(2024, 3, 1)});
    Add("P1", {"SAP", "SLL", -10, 900, 1000});
    const std::vector<std::string> before = StoredTable();

    TBaseReport* rpt = &Logic({"F1", "P1"});
    rpt->AddTempForeignCashTrans();
    EXPECT_EQ(StoredTable(), before);
    // The facade's reads between the two calls show the split sale and the move.
    EXPECT_EQ(Moves(*rpt, "F1", "EUR"),
              (std::vector<std::string>{"SLL -50 local 50 amount 55 comm 5 short trade 1 temp bit15",
                                        "SLL -100 local 100 amount 110 comm 10 long trade 1 stored bit15"}));
    EXPECT_EQ(Moves(*rpt, "F1", "GBP"),
              (std::vector<std::string>{"BFC -300 local 300 amount 330 comm 0 short trade 0 temp bit15"}));
    // P1 is in the group but has foreign cash accounting off, so its SAP sale shows no EUR move.
    EXPECT_TRUE(Moves(*rpt, "P1", "EUR").empty());
    // The trades whose money the moves show, which the cost calculator must not move again.
    const TPTROverlay* overlay = rpt->FsvOps->PTROverlay();
    ASSERT_NE(overlay, nullptr);
    EXPECT_TRUE(overlay->Moved(3));   // the VOD sale
    EXPECT_FALSE(overlay->Moved(4));  // the currency's own sale
    EXPECT_FALSE(overlay->Moved(5));  // another account's
    // A reader that writes its batch back writes none of it.
    auto rec = rpt->FsvOps->GetPTRRecsForDateRange("F1,P1", "*", TacSet(), 0, EncodeDate(2024, 12, 31), "*");
    // The reader sees sale 4 with a quantity of -100, but that must not count as an edit of the
    // row; otherwise UpdateBatch would store the overlay's values.
    EXPECT_FALSE(rec->HasPendingChanges());
    rec->UpdateBatch();
    EXPECT_EQ(StoredTable(), before);

    rpt->MergeTempTransRecs();
    EXPECT_EQ(StoredTable(), before);
    // With the overlay gone, the sale is whole again with its full commission, and the short part
    // has disappeared.
    EXPECT_EQ(Moves(*rpt, "F1", "EUR"),
              (std::vector<std::string>{"SLL -150 local 150 amount 165 comm 15 long trade 0 stored"}));
}

TEST_P(ForeignCash, LeftoverTemporaryRowsOfTheGroupArePurgedOthersKept) {
    Account("F1");
    Account("F2");
    const Trade t{"EUR", "BFC", -5, 5, 5.5};
    // Sequence 1, the only row here that meets all the purge's conditions; each of the next four
    // fails exactly one of them.
    Add("F1", t, true, -4, "**TEMP!**");   // a leftover
    Add("F1", t, true, 3, "**TEMP!**");    // flagged, another lot
    Add("F1", t, true, -4, "user's note");  // flagged, another description
    Add("F1", t, false, -4, "**TEMP!**");  // not flagged
    Add("F2", t, true, -4, "**TEMP!**");   // outside the group
    // A group without accounts (or with blank entries only) purges nothing.
    for (const std::vector<std::string>& none : {std::vector<std::string>{}, std::vector<std::string>{" ", ""}}) {
        // No account is left after trimming, so AddTempForeignCashTrans returns before it reaches
        // the purge.
        TBaseReport* rpt = &Logic(none);
        rpt->AddTempForeignCashTrans();
        EXPECT_EQ(Stored(rt::PTR, "PTR_Sequence", "PTR_Sequence"),
                  (std::vector<std::string>{"1", "2", "3", "4", "5"}));
        rpt->MergeTempTransRecs();
    }
    // The blank entry is dropped and F1 alone is purged, which removes row 1 and keeps F2's
    // matching row 5.
    TBaseReport* rpt = &Logic({"F1", " "});
    rpt->AddTempForeignCashTrans();
    EXPECT_EQ(Stored(rt::PTR, "PTR_Sequence", "PTR_Sequence"), (std::vector<std::string>{"2", "3", "4", "5"}));
    rpt->MergeTempTransRecs();
}

// A family that shows the moves and then fails before it merges them.
class FailingFamily : public test::RecordingReport {
public:
    using RecordingReport::RecordingReport;
    bool OverlaidInFill = false;
    std::uint8_t FillRptDataSet(TADOQuery*) override {
        AddTempForeignCashTrans();
        // Recorded before the throw, because a missing overlay after the run proves something only
        // if there was one during the fill.
        OverlaidInFill = FsvOps->PTROverlay() != nullptr;
        throw Exception("the family could not fill its data set");
    }
};

TEST_P(ForeignCash, AFamilyFailingBeforeTheMergeLeavesTheRestOfTheRunTheStoredRows) {
    Account("F1");
    Add("F1", {"SAP", "SLL", -10, 900, 1000});
    Group({"F1"});
    test::BuildSmallTemplate(report);
    auto logic = MakeReportLogic<FailingFamily>(&dm, &params);
    logic->Rows = test::RecordingReport::AcctRows::FromFacade;
    // The fill throws before any merge, so the run itself has to drop the overlay while still
    // letting the exception reach the caller.
    EXPECT_THROW(logic->CreateFillPrecomputeExpandEtcRptDataSet(nullptr), Exception);
    EXPECT_TRUE(logic->OverlaidInFill);
    EXPECT_EQ(logic->FsvOps->PTROverlay(), nullptr);
    // Only the SAP sale is stored, so a EUR row here would have to come from a surviving overlay.
    EXPECT_TRUE(Moves(*logic, "F1", "EUR").empty());
}

// TEST_P bodies run only for a suite instantiated with parameters, so the tests above depend on
// this line.
QV_BOTH_BACKENDS(ForeignCash);

}  // namespace fcash_test
}  // namespace qv
