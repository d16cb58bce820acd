// The engine's recalculation service on both engines: the update method of the auto-task file, the
// recalculation of selected columns with the passes after it, the marks after a security change, the
// pass over an account's perturbed transactions and the filling-in of missing security descriptions;
// then jobs 21, 22 and 23 sent to a running service.
#include "engine/fsv_CalcRecs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/fsv_PFXcalcs.h"
#include "engine/testsupport/CalcRecsService.h"
#include "engine/testsupport/ColValues.h"
#include "engine/testsupport/EngineTestDb.h"
#include "finops/FinOpsStart.h"
#include "finops/RecClassIntf.h"
#include "finops/RecordOps.h"
#include "finops/TFsvOps.h"
#include "finops/testsupport/FakeEngine.h"
#include "foundation/TServerSettings.h"
#include "platform/db/Connection.h"
#include "platform/inifile/IniFile.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Variant.h"
#include "platform/rtl/testsupport/TempFolder.h"
#include "records/RecordsStart.h"
#include "schema/ServerDBAccess.h"
#include "schema/TableScripts.h"
#include "schema/io_ClBk.h"
#include "service/CalcRecsIntf.h"
#include "service/JobStatusLines.h"
#include "service/testsupport/ServiceTestSupport.h"

namespace qv::calcrecs_test {
namespace {

using Texts = std::vector<std::string>;
using test::FakeEngineCall;
using test::FakeEngineScope;

const TDateTime kToday = test::kFinOpsToday;  // Monday 20 May 2024
// The three days rise in order and all lie before kToday; the tests rely on this to tell the
// earliest row from later ones and past trades from one of today.
const TDateTime kDay1 = EncodeDate(2024, 4, 10), kDay2 = EncodeDate(2024, 4, 20), kDay3 = EncodeDate(2024, 5, 10);
// Bits 29 and 30 together give 1610612736, which still fits a positive 32-bit int, so the stored
// column can be compared with std::to_string of this constant.
constexpr int kChangedAndPerturbed = (1 << 29) | (1 << 30);

Variant D(TDateTime d) { return Variant::FromDate(d); }
std::string Iso(TDateTime d) { return FormatDateTime("yyyy-mm-dd", d); }

// "Name(arg,arg...)" of a recorded engine call; dates as yyyy-mm-dd.
std::string CallText(const FakeEngineCall& c) {
    std::string text = c.Name + "(";
    for (std::size_t i = 0; i < c.Args.size(); ++i) {
        const Variant& v = c.Args[i];
        // A comma goes before each argument but the first. Dates are formatted separately so that
        // the text does not depend on how a Variant prints a date.
        text += (i ? "," : "") + (v.VarType() == varDate ? Iso(v.AsDate()) : v.AsString());
    }
    return text + ")";
}
// The recorded calls of the given names, in order.
Texts CallsOf(const test::FakeEngineScript& script, const Texts& names, std::size_t from = 0) {
    // The script keeps its calls for as long as its scope lives, so a test notes the call count
    // before an action and passes it as from. Only calls at that index or later are looked at, and
    // their recorded order is kept.
    Texts out;
    const auto calls = script.Calls();
    for (std::size_t i = from; i < calls.size(); ++i)
        for (const std::string& name : names)
            if (calls[i].Name == name) out.push_back(CallText(calls[i]));
    return out;
}
// These are the after-update passes. Filtering by all four names at once lets a test prove that no
// pass ran, by comparing the result with an empty list.
const Texts kPasses = {"UpdatePFforPerturbedPTRrecs", "UpdateforPerturbedPPORecs", "UpdatePFforPerturbedPVLrecs",
                       "UpdatePVLrecForRepricedPPOrecs"};

// "P" for a perturbed row, "-" for the others.
std::string Marked(const std::string& column) { return "CASE WHEN " + column + " THEN 'P' ELSE '-' END"; }

// The fixture's time at noon of today; the service's 100 ms waits are counted and may run a step,
// as another job writing meanwhile.
class WaitClock final : public Clock {
public:
    // Time is read from the wrapped fake clock, so the dates the service computes do not depend on
    // the day the test runs.
    TDateTime Now() const override { return fake_.Now(); }
    std::int64_t TickMs() const override { return fake_.TickMs(); }
    void Sleep(std::chrono::milliseconds ms) override {
        // Only sleeps of exactly 100 ms are counted. The count goes up before During runs, so a
        // step that tests waits == 3 acts within the third wait, before the service looks at the
        // database again.
        if (ms.count() == 100) {
            ++waits;
            if (During) During();
        }
        fake_.Sleep(ms);
    }
    int waits = 0;
    std::function<void()> During;

private:
    FakeClock fake_{kToday + 0.5};
};

// Each test gets its own database fixture, but lines is shared by the service objects a test makes
// one after another. A test that compares the whole list after a second call has to clear it
// first.
class CalcRecsDb : public test::EngineTestDb {
protected:
    // The service on the test's connection, its progress lines kept; method, when given, is first
    // written as "ValuationReComp".
    std::unique_ptr<TEngineCalcRecs> Service(const std::string& method = "") {
        // An empty method leaves the auto-task file as it is, so a key written earlier in the same
        // test would still apply to the new service.
        if (!method.empty()) SetAutoTask("Global", "ValuationReComp", method);
        return test::MakeCalcRecs(db, lines);
    }
    int Lines(const std::string& text) const {
        int n = 0;
        // The comparison adds 1 for each line equal to the whole text. A line that merely contains
        // the text is not counted, so trailing spaces in the argument matter.
        for (const std::string& l : lines) n += l == text;
        return n;
    }

    void Account(const char* acct, const std::vector<test::ColValue>& more = {}) {
        Insert(3, test::UnaccruedAccountRow(acct, more));
    }
    // The symbol is fixed to ACME, so a test that calls this needs a security row of that name if
    // the calculation is to find a price.
    void Trade(const char* acct, TDateTime day, const char* tac, double qty, double amount,
               const std::vector<test::ColValue>& more = {}) {
        Insert(12, test::TradeRow(acct, day, tac, "ACME", qty, amount, more));
    }
    // The column serves both as the value and as the sort order, so the bookmarks come back
    // ascending and the tests can address rows by index.
    Texts Seqs(int rectype, const std::string& column) { return Stored(rectype, column, column); }

    Texts lines;
};

// ---- the update method

TEST_P(CalcRecsDb, TheUpdateMethodIsReadOnceFromTheAutoTaskFile) {
    // The table pairs a raw key value with the method it must give. Values outside 1 to 3,
    // negative numbers and words all end at the immediate method.
    struct Case {
        const char* value;  // nullptr: no key
        TPortfolioUpdateMethod method;
    } cases[] = {{nullptr, TPortfolioUpdateMethod::pupd_Immediately},
                 {"1", TPortfolioUpdateMethod::pupd_PTROnPostPPOonSwitch},
                 {"2", TPortfolioUpdateMethod::pupd_PTRandPPOonSwitch},
                 {"3", TPortfolioUpdateMethod::pupd_PTRonSwitchPPOonBatchVal},
                 {"0", TPortfolioUpdateMethod::pupd_Immediately},
                 // no method of its own: the default
                 {"4", TPortfolioUpdateMethod::pupd_Immediately},
                 {"-1", TPortfolioUpdateMethod::pupd_Immediately},
                 {"two", TPortfolioUpdateMethod::pupd_Immediately}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "none");
        // A null value becomes an empty method, which writes nothing; the case then depends on the
        // key being absent from the file.
        auto calc = Service(c.value ? c.value : "");
        EXPECT_EQ(calc->PortfolioUpdateMethod, c.method);
        // a later change waits for the next job's object
        SetAutoTask("Global", "ValuationReComp", "2");
        // The call with an empty account list gives the object an occasion to look at the file
        // again after the key was changed to 2. The method must still be the one from its
        // creation.
        calc->ProcessOnClientViewOutOfFocus(12, {});
        EXPECT_EQ(calc->PortfolioUpdateMethod, c.method);
        // Without the deletion the 2 written above would remain in the file and reach a later case
        // that writes no key.
        IniFile(ScriptsDir() + "AutoTask.Ini").DeleteKey("Global", "ValuationReComp");
    }
}

// ---- recalculation of selected columns

TEST_P(CalcRecsDb, EstimatedTaxesOfSelectedTransactionsAreRecomputedByTheTransactionPassOfMethodsZeroAndOne) {
    Insert(1, {{"CDT_TaxIdentifier", "C-1"}});
    Account("A-1");
    Insert(19, test::PricedSecurityRow("ACME"));
    // Ten shares bought for 1000 cost 100 each, so the later sale of 4 shares for 480 has a cost
    // of 400 and a gain of 80 for the tax estimate to work on.
    Trade("A-1", kDay1, "BUY", 10, -1000);
    Trade("A-1", kDay3, "SLL", -4, 480);
    // Index 0 is the purchase and index 1 the sale; only the sale is selected for recalculation
    // below.
    const Texts seqs = Seqs(12, "PTR_Sequence");
    ASSERT_EQ(seqs.size(), 2u);
    for (const char* method : {"0", "1", "2", "3"}) {
        SCOPED_TRACE(method);
        // The marks are reset before each method. Otherwise the mark that method 2 leaves on the
        // sale would still be there under method 3, and the test could not tell whether method 3
        // had set it. The two engines need different literals for false.
        db.Execute("UPDATE " + std::string(RecTypeTableName(12)) +
                   " SET PTR_Perturbed = " + (GetParam() == DbBackend::SQLite ? "0" : "false"));
        // the unknown bookmark and column are passed over
        Service(method)->ComputeFields(12, {seqs[1], "999999"}, {"PTR_EstTaxes", "PTR_NoSuchColumn"}, true);
        const bool pass = std::string(method) == "0" || std::string(method) == "1";
        // The purchase was not selected, so it stays unmarked under every method. Under methods 2
        // and 3 the sale's mark waits for a later pass, which this call does not run.
        EXPECT_EQ(Stored(12, Marked("PTR_Perturbed"), "PTR_Sequence"), (Texts{"-", pass ? "-" : "P"}))
            << "the sale is marked for its tax; only the pass of methods 0 and 1 clears the mark";
    }
}

// The first selected row stands for the whole selection here: its account and date become the
// start of one recalculation. A column set without such a recalculation falls back to handling
// each row, which shows as three pricing lines for three rows.
TEST_P(CalcRecsDb, ValuationColumnsRecomputeTheFirstSelectedRowOnlyWhenTheyRecalculateWholeValuations) {
    FakeEngineScope fake;
    for (const char* acct : {"A-1", "A-2"}) Account(acct);
    // The first row belongs to the second account and carries the middle date. A service that
    // chose by account order or by earliest date, not by the order of the bookmarks, would
    // therefore record a different call.
    for (const auto& [acct, day] : {std::pair{"A-2", kDay2}, {"A-1", kDay1}, {"A-1", kDay3}})
        Insert(13, {{"PVL_ClientAccountNumber", acct}, {"PVL_Date", D(day)}, {"PVL_Perturbed", false}});
    const Texts seqs = Seqs(13, "PVL_Sequence");
    ASSERT_EQ(seqs.size(), 3u);

    struct Case {
        Texts columns;
        Texts recalculated;  // RecalcPVLrecsForAcctFromDate
        int repriced;        // valuations repriced row by row
    } cases[] = {
        {{"PVL_Value"}, {"RecalcPVLrecsForAcctFromDate(A-2," + Iso(kDay2) + ",True,0,False,True)"}, 0},
        {{"PVL_Price", "PVL_Date"}, {"RecalcPVLrecsForAcctFromDate(A-2," + Iso(kDay2) + ",True,0,False,True)"}, 0},
        // only the missing prices: every selected row
        {{"PVL_MissingPrices"}, {}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.columns[0]);
        // Calls of the earlier cases stay in the script, so each case looks only at those recorded
        // from this point on.
        const std::size_t from = fake.Script.Calls().size();
        lines.clear();
        // All three bookmarks are passed in every case; a result that names one account must come
        // from the choice of the first row, not from a shorter selection.
        Service()->ComputeFields(13, {seqs[0], seqs[1], seqs[2]}, c.columns, true);
        EXPECT_EQ(CallsOf(fake.Script, {"RecalcPVLrecsForAcctFromDate"}, from), c.recalculated);
        EXPECT_EQ(Lines("PricePPOrecs"), c.repriced);
        EXPECT_EQ(CallsOf(fake.Script, kPasses, from), Texts{}) << "valuations have no after-update pass";
    }
}

// Three kinds of type are covered: one keyed by symbol, one whose recalculation leaves its rows
// alone, and a number too large to be a type. In each part the stored rows are read back, so an
// unwanted write would show as well.
TEST_P(CalcRecsDb, TypesWithoutSequenceOrComputedFieldsRecomputeRowByRowOrNotAtAll) {
    FakeEngineScope fake;
    // Security rows are found by symbol and recomputed one by one: a new security's defaults.
    Insert(19, {{"SLF_Symbol", "ACME"}});
    Insert(19, {{"SLF_Symbol", "BOLT"}});
    Insert(19, {{"SLF_Symbol", "CASH"}});
    // The symbols serve as bookmarks. They are given out of order with one that has no row, which
    // must not stop ACME after it from being computed.
    Service()->ComputeFields(19, {"BOLT", "NOPE", "ACME"}, {"SLF_MarginFactor"}, true);
    // COALESCE turns a null factor into -1, which keeps a row never computed apart from one that
    // got its default of 1. CASH was not selected and therefore still shows -1.
    EXPECT_EQ(Stored(19, "COALESCE(SLF_MarginFactor, -1)", "SLF_Symbol"), (Texts{"1", "1", "-1"}));

    // Tax rates compute nothing: the rows stay, the cached account rows are dropped for the next
    // tax computation.
    Insert(11, {{"ATX_TaxRateClass", "FED"}, {"ATX_OrdFedRate", 35.0}});
    const Texts seqs = Seqs(11, "ATX_Sequence");
    // The security part above ran under the same script, so its calls must be left out of the tax
    // rate check.
    const std::size_t from = fake.Script.Calls().size();
    Service()->ComputeFields(11, seqs, {"ATX_OrdFedRate"}, true);
    EXPECT_EQ(CallsOf(fake.Script, {"ResetRelevantADTrec"}, from), Texts{"ResetRelevantADTrec(_m-t_)"});
    EXPECT_EQ(Stored(11, "ATX_OrdFedRate", "ATX_Sequence"), Texts{"35"});

    // A view type beyond a record type's range is no record type at all.
    EXPECT_THROW(Service()->ComputeFields(256 + 19, {"CASH"}, {"SLF_MarginFactor"}, true), Exception);
    // 256 + 19 is 275, whose low byte is 19. Had the number been cut to a byte, CASH would have
    // been recomputed as a security and would show 1 here.
    EXPECT_EQ(Stored(19, "COALESCE(SLF_MarginFactor, -1)", "SLF_Symbol"), (Texts{"1", "1", "-1"}));
}

// The selection is reduced to its distinct portfolios, the fund calculator runs for those with
// fund accounting, and one valuation is then summed again from its positions. The rows are laid
// out so that a duplicate portfolio, a plain account and an unperturbed valuation would each
// change the result if handled wrongly.
TEST_P(CalcRecsDb, FundTransactionsBringTheirPortfolioUpToDateAndResumItsEarliestPerturbedValuation) {
    Account("F-1", {{"ADT_FundAccounting", true}});
    Account("A-1");
    // F-1 comes twice, on both sides of A-1, so that running the calculator once per row, or
    // merging only neighbouring duplicates, would record too many calls.
    for (const char* id : {"F-1", "A-1", "F-1"})
        Insert(17, {{"PFT_PortfolioId", id}, {"PFT_Date", D(kDay2)}, {"PFT_TAC", "BUY"}, {"PFT_Perturbed", false}});
    // This valuation is older than the perturbed ones but carries no mark, so it has to be passed
    // over and keep its value of 1.
    Insert(13,
           {{"PVL_ClientAccountNumber", "F-1"}, {"PVL_Date", D(kDay1)}, {"PVL_Value", 1.0}, {"PVL_Perturbed", false}});
    for (TDateTime day : {kDay2, kDay3})
        Insert(13,
               {{"PVL_ClientAccountNumber", "F-1"}, {"PVL_Date", D(day)}, {"PVL_Value", 1.0}, {"PVL_Perturbed", true}});
    // The two positions fall on the date of the earlier perturbed valuation; 300 and 200 make the
    // 500 expected there.
    for (double value : {300.0, 200.0})
        Insert(14, {{"PPO_ClientAccountNumber", "F-1"},
                    {"PPO_Date", D(kDay2)},
                    {"PPO_Symbol", "ACME"},
                    {"PPO_Value", Currency::FromDouble(value)},
                    {"PPO_ProgCtrlBits", 0}});

    Service()->ComputeFields(17, Seqs(17, "PFT_Sequence"), {"PFT_Description"}, true);
    EXPECT_EQ(CallsOf(script_, {"UpdatePFforPFTrecsAfterDate", "UpdateFrozenPfRecsForFundAcctg"}),
              (Texts{"UpdatePFforPFTrecsAfterDate(" + Iso(0) + ",F-1)",
                     "UpdateFrozenPfRecsForFundAcctg(F-1," + Iso(0) + ",F-1)"}))
        << "one portfolio, once; the plain account has no fund calculator";
    // One summing line shows that the later perturbed valuation was not summed as well.
    EXPECT_EQ(Lines("SumPVLrecFromPPOrecs from "), 1);
    EXPECT_EQ(Stored(13, "PVL_Value", "PVL_Date"), (Texts{"1", "500", "1"})) << "the earliest perturbed one";
}

// ---- security changes and perturbed transactions

TEST_P(CalcRecsDb, ASecurityChangeMarksPositionsOnTheSharedConnection) {
    Insert(19, {{"SLF_Symbol", "ACME"}});
    Insert(
        14,
        {{"PPO_ClientAccountNumber", "A1"}, {"PPO_Symbol", "ACME"}, {"PPO_Date", D(kDay1)}, {"PPO_ProgCtrlBits", 0}});
    // BOLT has a position in the same account on the same day. It serves as the control: its bits
    // must stay 0 when ACME changes.
    Insert(
        14,
        {{"PPO_ClientAccountNumber", "A1"}, {"PPO_Symbol", "BOLT"}, {"PPO_Date", D(kDay1)}, {"PPO_ProgCtrlBits", 0}});
    // made as the server's jobs make it
    auto calc = CreateCalcRecs(TCalcRecsArgs{.LogInUser = "analyst",
                                             .DBConnection = &db,
                                             .Terminated = nullptr,
                                             .Log = [&](TObject*, const std::string& line) { lines.push_back(line); },
                                             .LogTarget = nullptr});
    // The factory returns the interface type; the cast proves that the engine's own class was
    // installed behind it.
    ASSERT_NE(dynamic_cast<TEngineCalcRecs*>(calc.get()), nullptr);
    calc->InitializeCalcRecs();
    EXPECT_EQ(calc->FsvOps().UserId(), "analyst");
    EXPECT_EQ(calc->DoPerturbPPOrecsForSLFChanges("ACME"), 0);
    // Sorted by symbol, ACME comes first with both bits set, 1610612736, and BOLT second with 0.
    EXPECT_EQ(Stored(14, "PPO_ProgCtrlBits", "PPO_Symbol"), (Texts{std::to_string(kChangedAndPerturbed), "0"}));
    EXPECT_EQ(lines, (Texts{"DoPerturbPPOrecsForSLFChanges for ACME", "DoPerturbPPOrecsForSLFChanges for ACME"}))
        << "the service's line and the calculator's";
    // The service has to be destroyed before the connection is checked, since its destructor is
    // where a connection it took for its own would be closed.
    calc.reset();
    EXPECT_TRUE(db.Connected()) << "the job's connection is shared, not closed";
}

// The first half runs the real calculation and looks at the stored mark; the second runs a
// scripted engine whose call throws. The caller sees the failure only as the answer 1 and a line
// in the log, not as an exception.
TEST_P(CalcRecsDb, APerturbedTransactionPassAnswersZeroWhenDoneAndOneWhenItFails) {
    Insert(1, {{"CDT_TaxIdentifier", "C-1"}});
    Account("A-1");
    Insert(19, test::PricedSecurityRow("ACME"));
    Trade("A-1", kDay1, "BUY", 10, -1000, {{"PTR_Perturbed", true}});
    EXPECT_EQ(Service()->DoUpdatePerturbedPTRrecs("A-1"), 0);
    EXPECT_EQ(Stored(12, Marked("PTR_Perturbed"), "PTR_Sequence"), Texts{"-"});
    EXPECT_EQ(lines.front(), "DoUpdatePerturbedPTRrecs for A-1");

    // The scripted engine is put in place only now, because the successful run above needs the
    // real one to clear the mark.
    FakeEngineScope fake;
    fake.Script.FailCall = "UpdatePFforPerturbedPTRrecs";
    // Failing at the first call means the pass cannot have done part of its work before the error.
    fake.Script.FailAtCall = 1;
    // The expectation below compares the complete list, so the lines of the successful run must
    // go.
    lines.clear();
    EXPECT_EQ(Service()->DoUpdatePerturbedPTRrecs("A-1"), 1);
    EXPECT_EQ(CallsOf(fake.Script, kPasses), Texts{"UpdatePFforPerturbedPTRrecs(A-1,False,2,True,-1)"});
    EXPECT_EQ(lines, (Texts{"DoUpdatePerturbedPTRrecs for A-1",
                            "DoUpdatePerturbedPTRrecs for A-1 failed: The scripted engine call "
                            "UpdatePFforPerturbedPTRrecs failed."}));
}

// ---- missing security descriptions

TEST_P(CalcRecsDb, AMissingDescriptionComesFromTheSymbolsLatestTradeBeforeToday) {
    // The test keeps its own pointer to the clock, through which it sets the hook and reads the
    // number of waits after the service is done.
    auto clock = std::make_shared<WaitClock>();
    SetClock(clock);
    Insert(19, {{"SLF_Symbol", "HAS"}, {"SLF_Description", "Has One Inc"}});
    Insert(19, {{"SLF_Symbol", "BRK"}});
    Insert(19, {{"SLF_Symbol", "BLANK"}});
    Insert(19, {{"SLF_Symbol", "RACE"}});
    Insert(19, {{"SLF_Symbol", "LATE"}});
    const auto trade = [&](const char* symbol, TDateTime day, const char* tac, const char* description) {
        Insert(12, test::TradeRow("A-1", day, tac, symbol, 1, -10, {{"PTR_Description", description}}));
    };
    trade("HAS", kDay1, "BUY", "Other Name");
    trade("BRK", kDay1, "BUY", "Berkshire Old");
    // This is the latest trade of BRK before today. The dividend after it and the purchase of
    // today are both newer, and each would win if transaction type or date were not checked.
    trade("BRK", kDay2, "SLL", "Berkshire (Class B)");
    trade("BRK", kDay3, "DV+", "Dividend, not a trade");
    trade("BRK", kToday, "BUY", "Today's, too late");
    trade("BLANK", kDay1, "BUY", "   ");
    // NEW has no security row at all, so here the row itself has to be added along with the
    // description.
    trade("NEW", kDay2, "RCV", "New Listing [when issued]");
    trade("RACE", kDay1, "BUY", "From the trade");
    trade("LATE", kDay1, "ROP", "Option exercise");
    // RACE gets its description from another job while the service waits.
    clock->During = [&] {
        // HAS already has its text and does not wait. BRK, BLANK and RACE then take waits 1, 2 and
        // 3, so the write lands while RACE itself is being waited for.
        if (clock->waits == 3)
            db.Execute("UPDATE " + std::string(RecTypeTableName(19)) +
                       " SET SLF_Description = 'Written meanwhile' WHERE SLF_Symbol = 'RACE'");
    };
    StringList symbols;
    // The list ends with a star and a quoted empty item. Neither may cause a wait or a new
    // security row.
    symbols.SetCommaText("HAS,BRK,BLANK,RACE,NEW,LATE,*,\"\"");
    Service()->CheckForAndAddMissingSymbolAndOrDescrip(symbols);

    // Blank text and the option exercise both leave the description null. RACE keeps what the
    // other job wrote, which shows that the service looks at the row again after its wait.
    EXPECT_EQ(Stored(19, "SLF_Symbol || '=' || COALESCE(SLF_Description, 'NULL')", "SLF_Symbol"),
              (Texts{"BLANK=NULL", "BRK=Berkshire (Class B)", "HAS=Has One Inc", "LATE=NULL",
                     "NEW=New Listing [when issued]", "RACE=Written meanwhile"}));
    EXPECT_EQ(Stored(19, Marked("SLF_ApprovalStatus"), "SLF_Symbol"), (Texts{"-", "-", "-", "-", "P", "-"}))
        << "the added row is approved";
    // BRK, BLANK, RACE, NEW and LATE wait once each; a sixth wait would come from HAS, the star or
    // the empty item.
    EXPECT_EQ(clock->waits, 5) << "one wait for each symbol still without a description";
    // The hook captures local variables by reference, so the clock that holds it is replaced
    // before they go out of scope.
    SetClock(std::make_shared<FakeClock>(kToday + 0.5));
}

QV_BOTH_BACKENDS(CalcRecsDb);

// ---- jobs sent to a running service

// A running service on a test installation whose product database holds every table, with the
// facade, the record classes and the engine installed; the test's own facade works on a connection of
// its own to that database.
class CalcRecsServiceDb : public ::testing::TestWithParam<DbBackend> {
protected:
    void SetUp() override {
        // The makers and the engine factory are saved before anything that may end SetUp early,
        // because GoogleTest runs TearDown in that case too and it restores them.
        saved_makers_ = GetRecClassMakers();
        saved_engine_ = GetFinEngineFactory();
        if (GetParam() == DbBackend::PostgreSQL) {
            std::string why;
            if (!product_db_.Create(why)) QV_WITHOUT_POSTGRES(why);
        }
        // The installers come before the service starts, so that its jobs find the factories
        // already in place.
        InstallFinOps();
        InstallRecordClasses();
        InstallEngine();
        service_ = std::make_unique<test::RunningService>();
        inst_.SetSrvConfig("ListenPort", static_cast<std::int32_t>(service_->Port()));
        db_.Open(TheServerSettings().GetConnectionParams(kQuorvelDBName));
        // The field catalogue is attached before the tables are created and before a test writes
        // its first row through this connection.
        db_.SetFieldInfoSource(&CatalogueFieldInfo());
        CreateMissingTables(db_);
    }
    void TearDown() override {
        db_.Close();
        // The service is stopped before the factories are cleared and restored, so no job of it
        // can reach for one that is gone.
        service_.reset();
        SetCalcRecsFactory({});
        SetFsvOpsFactory({});
        SetFinEngineFactory(saved_engine_);
        SetRecClassMakers(saved_makers_);
        SetRecordOps(nullptr);
    }

    void Insert(int rectype, const std::vector<test::ColValue>& cols) { test::InsertRow(db_, rectype, cols); }
    // Sends the job and waits until its status file says it is finished; the service's answers.
    Texts Job(const Texts& lines) {
        const std::string status = inst_.AppLogDir() + "tester_" + lines[0] + ".ini";
        // Several jobs with the same number share one status file. Without erasing the section,
        // the Finished of the previous job would end the wait at once.
        IniFile(status).EraseSection("Global");
        const Texts answers = test::RunJob(service_->Port(), lines);
        // The acknowledgement does not mean that the work is done, so the test polls the file;
        // otherwise it could read the tables or the script too early.
        EXPECT_TRUE(test::WaitUntil([&] {
            return IniFile(status).ReadString("Global", "TaskStatus", "") == "Finished";
        })) << lines[0];
        return answers;
    }

    test::TestInstallation inst_;
    test::ScopedClock clock_{std::make_shared<test::SteppingClock>(kToday + 0.5)};
    test::PostgresProductDatabase product_db_;
    TRecClassMakers saved_makers_{};
    TFinEngineFactory saved_engine_;
    std::unique_ptr<test::RunningService> service_;
    Connection db_;
};

// The same three messages, plus one for the position view, are sent under each method. What moves
// between methods is when the transaction pass runs: straight after the click for 0 and 1, on
// leaving the transaction view for 2 and 3.
TEST_P(CalcRecsServiceDb, EachUpdateMethodRunsItsPassesForClickAndViewJobs) {
    FakeEngineScope fake;
    for (const auto& [acct, day] : {std::pair{"A-2", kDay1}, {"A-1", kDay2}, {"A-1", kDay3}})
        Insert(12, test::TradeRow(acct, day, "BUY", "ACME", 1, -10));
    const Texts seqs = test::StoredColumn(db_, 12, "PTR_Sequence", "PTR_Sequence");
    ASSERT_EQ(seqs.size(), 3u);
    const std::string eod(kEndOfData);
    // The number before each list is the index of its last item: 2 stands for the three bookmarks
    // and 0 for the single column. The end marker closes the message.
    const Texts click = {"21", "12", "tester", "2", seqs[0], seqs[1], seqs[2], "0", "PTR_Description", eod};
    const auto left = [&](const char* view) {
        // The 1 again announces two lines. A-1 carries its date as a whole day number, while A-2
        // has none and is later expected with date zero.
        return Texts{"22", view, "tester", "1", "A-1=" + std::to_string(static_cast<int>(kDay3)), "A-2", eod};
    };
    const std::string transactionPass = "UpdatePFforPerturbedPTRrecs(";
    // The rows start with A-2 and name A-1 twice, yet one pass per account is expected, in account
    // order.
    const Texts clickPasses = {transactionPass + "A-1,False,2,True,-1)", transactionPass + "A-2,False,2,True,-1)"};
    const Texts repriced = {"UpdatePVLrecForRepricedPPOrecs(A-1," + Iso(kDay3) + ",True)",
                            "UpdatePVLrecForRepricedPPOrecs(A-2," + Iso(0) + ",True)"};
    const Texts valuationPass = {"UpdatePFforPerturbedPVLrecs(A-1)", "UpdatePFforPerturbedPVLrecs(A-2)"};
    struct Case {
        const char* method;
        Texts afterClick;
        Texts afterLeavingTransactions;
        Texts afterLeavingValuations;
    } cases[] = {
        {"0", clickPasses, {}, {}},
        {"1", clickPasses, {"UpdateforPerturbedPPORecs(A-1,2)", "UpdateforPerturbedPPORecs(A-2,2)"}, valuationPass},
        {"2", {}, {transactionPass + "A-1,True,2,True,-1)", transactionPass + "A-2,True,2,True,-1)"}, valuationPass},
        {"3", {}, {transactionPass + "A-1,False,2,True,-1)", transactionPass + "A-2,False,2,True,-1)"}, valuationPass},
    };
    const Texts kAck = {std::string(kAcknowledged)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        inst_.SetAutoTask("Global", "ValuationReComp", c.method);
        // The start is taken anew before every job, so each expectation covers exactly one
        // message.
        std::size_t from = fake.Script.Calls().size();
        EXPECT_EQ(Job(click), kAck);
        EXPECT_EQ(CallsOf(fake.Script, kPasses, from), c.afterClick);
        from = fake.Script.Calls().size();
        EXPECT_EQ(Job(left("12")), kAck);
        EXPECT_EQ(CallsOf(fake.Script, kPasses, from), c.afterLeavingTransactions);
        from = fake.Script.Calls().size();
        EXPECT_EQ(Job(left("13")), kAck);
        EXPECT_EQ(CallsOf(fake.Script, kPasses, from), c.afterLeavingValuations);
        // the position view reprices with every method; a line without "=" is the account alone
        from = fake.Script.Calls().size();
        EXPECT_EQ(Job(left("14")), kAck);
        EXPECT_EQ(CallsOf(fake.Script, kPasses, from), repriced);
    }
}

// The positions and valuations of the two holders are staggered in time, so that the test can tell
// the earliest valuation of all from the earliest one that the changed position affects.
TEST_P(CalcRecsServiceDb, ASecurityChangeJobMarksEachHoldersEarliestPositionAndValuation) {
    Insert(19, {{"SLF_Symbol", "ACME"}, {"SLF_PriceFactor", 1.0}});
    for (const auto& [acct, day] : {std::pair{"A1", kDay2}, {"A1", kDay3}, {"A2", kDay1}})
        Insert(
            14,
            {{"PPO_ClientAccountNumber", acct}, {"PPO_Symbol", "ACME"}, {"PPO_Date", D(day)}, {"PPO_ProgCtrlBits", 0}});
    // A1 has a valuation before its first position on kDay2 and one after it; the valuation of A2
    // follows its position of kDay1.
    for (const auto& [acct, day] : {std::pair{"A1", kDay1}, {"A1", kDay3}, {"A2", kDay2}})
        Insert(13, {{"PVL_ClientAccountNumber", acct}, {"PVL_Date", D(day)}, {"PVL_Perturbed", false}});

    EXPECT_EQ(Job({"23", "tester", "ACME", std::string(kEndOfData)}), Texts{std::string(kAcknowledged)});
    const std::string both = std::to_string(kChangedAndPerturbed);
    // Only the kDay2 position of A1 is marked, not the later one, so one mark per account is the
    // starting point for what follows.
    EXPECT_EQ(test::StoredColumn(db_, 14, "PPO_ClientAccountNumber || ' ' || PPO_ProgCtrlBits",
                                 "PPO_ClientAccountNumber, PPO_Date"),
              (Texts{"A1 " + both, "A1 0", "A2 " + both}));
    // The kDay1 valuation of A1 precedes its first ACME position and stays clear; the mark goes to
    // kDay3. For A2 the valuation of kDay2 is the first one after its position.
    EXPECT_EQ(test::StoredColumn(db_, 13, Marked("PVL_Perturbed"), "PVL_ClientAccountNumber, PVL_Date"),
              (Texts{"-", "P", "P"}));
    // The progress lines are looked for in the same file that holds the job status, and the whole
    // text is printed when one is absent.
    const std::string text = test::FileText(inst_.AppLogDir() + "tester_23.ini");
    for (const char* line : {"DoPerturbPPOrecsForSLFChanges for ACME",
                             "Successfully finished executing Symbol Change Perturb PPO Job for Symbol and User "
                             "Name : ACME, tester"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
}

QV_BOTH_BACKENDS(CalcRecsServiceDb);

}  // namespace
}  // namespace qv::calcrecs_test
