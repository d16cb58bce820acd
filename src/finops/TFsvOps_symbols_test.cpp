// Symbol reassignment and security upkeep on both engines: renaming a symbol through the thirteen
// dependent tables as one unit (with a table that refuses the rename for real), a security's own
// symbol and CUSIP, a participant account and a client id, benchmark index prices with the missing
// ones downloaded from a recording job server on loopback, and the purge of unused inactive
// securities. The clock notes every pause and whether a transaction was open at the time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "finops/RecClassIntf.h"
#include "finops/TFsvOps.h"
#include "finops/TFsvOps_rename_util.h"
#include "finops/testsupport/FinOpsTestDb.h"
#include "finops/testsupport/PauseLog.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_dates.h"
#include "platform/db/Connection.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "schema/fs_TabDefs.h"
#include "schema/fsv_ADOrec.h"
#include "service/testsupport/RecordingJobServer.h"

namespace qv::symbols_test {
namespace {

using Texts = std::vector<std::string>;

// Record type numbers, the form in which Insert, Rows and Empty name a table; the 12 here is the
// same 12 that opens kColumns.
constexpr int kCBF = 2, kADT = 3, kPTR = 12, kPFA = 16, kPFT = 17, kSLF = 19, kSLC = 20, kPFS = 30;

// Each dependent symbol column in the order the rename visits them; the last four are the histories.
struct SymbolColumn {
    int rectype;
    const char* column;
};
// The order is part of the tests: Expected counts renamed columns from the front, and the failure
// tests pick tables by position. A history placed before the ninth entry would break the split
// that kDependentCount makes.
constexpr SymbolColumn kColumns[] = {{12, "PTR_Symbol"}, {14, "PPO_Symbol"}, {15, "PLS_Symbol"}, {6, "AAL_Symbol"},
                                     {4, "ATB_Symbol"},  {5, "ARC_Symbol"},  {28, "COL_Symbol"}, {27, "CRG_Symbol"},
                                     {18, "PFC_FundSymbol"}, {23, "SPH_Symbol"}, {25, "SFH_Symbol"},
                                     {24, "SDH_Symbol"}, {22, "SNH_Symbol"}};
// The first nine entries of kColumns, which are renamed even when the histories are left out; 9
// plus the 4 histories gives kColumnCount.
constexpr int kDependentCount = 9;
// Three days before the tests' today, which makes that day Monday 20 May, and kSat the Saturday
// whose prices have to come from this Friday.
const TDateTime kFri = test::kFinOpsToday - 3;  // Friday 17 May 2024
const TDateTime kSat = test::kFinOpsToday - 2;
// Must equal the number of entries in kColumns: SymbolsStored walks the array while Expected
// counts up to this, so a mismatch makes the two vectors differ in length and compare unequal.
constexpr int kColumnCount = 13;

// Fixture for both engines. A test fills the dependent columns with RowsOf, runs one operation,
// and compares SymbolsStored either with Expected or with a snapshot taken before the call; the
// pause log tells whether the waits fell inside or outside a transaction.
class SymbolsDb : public test::FinOpsDb {
protected:
    void SetUp() override {
        test::FinOpsDb::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be checked here before the database is used.
        if (IsSkipped() || HasFatalFailure()) return;
        // The clock starts at noon of the tests' today (half a day is 0.5) and gets the database
        // so that it can note whether a transaction was open at each pause.
        pauses_ = std::make_shared<test::PauseLog>(test::kFinOpsToday + 0.5, db);
        SetClock(pauses_);
    }

    // A column (or expression) of every row, sorted without regard to case: the engines' collations
    // order punctuation differently.
    Texts Rows(int rectype, const std::string& expr) {
        Texts out = Stored(rectype, expr, "1");
        // Compares in upper case first and by the raw text only on a tie, so the order is the same
        // on each run: "(cash)" comes first, "keep me" before "KEEPME" because a space sorts
        // before M, and "~closed~ACME" last.
        std::sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) {
            const std::string ua = UpperCase(a), ub = UpperCase(b);
            return ua != ub ? ua < ub : a < b;
        });
        return out;
    }
    void Empty(int rectype) { db.Execute("DELETE FROM " + std::string(RecTypeTableName(rectype))); }
    void EmptyDependents() {
        for (const SymbolColumn& c : kColumns) Empty(c.rectype);
    }
    // One row holding the symbol in every dependent column.
    void RowsOf(const std::string& symbol) {
        // Called for ABC and then OTHER, this leaves two rows per table, so a rename that forgot
        // its WHERE clause would show up as a changed OTHER.
        for (const SymbolColumn& c : kColumns) Insert(c.rectype, {{c.column, symbol}});
    }
    // The symbols of each dependent column, in table order.
    std::vector<Texts> SymbolsStored() {
        std::vector<Texts> out;
        for (const SymbolColumn& c : kColumns) out.push_back(Rows(c.rectype, c.column));
        return out;
    }
    // What SymbolsStored reads after ABC was renamed to XYZ in the first `renamed` columns.
    static std::vector<Texts> Expected(int renamed) {
        std::vector<Texts> out;
        // Expected(9) gives nine times OTHER, XYZ and then four times ABC, OTHER; Expected(0) is
        // the untouched state. The pairs are written in the sorted order that Rows returns.
        for (int i = 0; i < kColumnCount; ++i)
            out.push_back(i < renamed ? Texts{"OTHER", "XYZ"} : Texts{"ABC", "OTHER"});
        return out;
    }
    // The database refuses to give the column's rows one symbol twice, and one row holds XYZ already.
    void RefuseSecondXYZ(const SymbolColumn& c) {
        // The XYZ row makes the later change of ABC to XYZ a duplicate, so the engine itself
        // raises in the middle of the rename. The index name is fixed, so only one column can
        // refuse at a time.
        Insert(c.rectype, {{c.column, "XYZ"}});
        db.Execute("CREATE UNIQUE INDEX symbols_test_once ON " + std::string(RecTypeTableName(c.rectype)) + " (" +
                   c.column + ")");
    }
    void Security(const char* symbol, std::vector<test::ColValue> more = {}) {
        more.insert(more.begin(), test::ColValue{"SLF_Symbol", symbol});
        Insert(kSLF, more);
    }
    // Returns the message, or a fixed text when nothing was raised, so that a failed search prints
    // something readable. Exceptions of other types are not caught and fail the test.
    std::string Thrown(const std::function<void()>& call) {
        try {
            call();
        } catch (const Exception& e) {
            return e.what();
        }
        return "(nothing raised)";
    }

    test::TaggedRecClassesScope classes_;
    // Shared with the installed clock, so a test can read and clear what the clock has recorded.
    std::shared_ptr<test::PauseLog> pauses_;
};

// ---- renaming a symbol in the dependent tables

TEST_P(SymbolsDb, TheDependentRenameRewritesTheHistoriesOnlyWhenAskedAndPausesAfterItsCommit) {
    struct Case {
        bool excludeHistories;
        int renamed;
    };
    for (const Case c : {Case{true, kDependentCount}, Case{false, kColumnCount}}) {
        SCOPED_TRACE(c.excludeHistories ? "histories left out" : "histories included");
        EmptyDependents();
        RowsOf("ABC");
        RowsOf("OTHER");
        // Cleared after the rows are written, so the totals below count the pauses of the rename
        // alone.
        pauses_->Clear();
        Ops().ReassignDependentSymbol("ABC", "XYZ", c.excludeHistories);
        EXPECT_EQ(SymbolsStored(), Expected(c.renamed));
        // Total(true) adds up the pauses taken with a transaction open, Total(false) the others.
        // The second must be 200 for each renamed column: 1800 without the histories, 2600 with
        // them.
        EXPECT_EQ(pauses_->Total(true), 0) << "no pause while the renames hold the tables";
        EXPECT_EQ(pauses_->Total(false), 200 * c.renamed);
        EXPECT_EQ(rename::DependentSymbolRenames(c.excludeHistories), c.renamed) << "what a caller's unit owes";
    }

    // Nothing to rename: nothing changes and nothing waits.
    pauses_->Clear();
    // The last case above left XYZ and OTHER in all thirteen columns, so a rename of XYZ to an
    // empty symbol that did run would be seen.
    const std::vector<Texts> before = SymbolsStored();
    for (const auto& [from, to] : {std::pair{"", "XYZ"}, std::pair{"XYZ", ""}, std::pair{"XYZ", "XYZ"}})
        Ops().ReassignDependentSymbol(from, to, false);
    EXPECT_EQ(SymbolsStored(), before);
    EXPECT_TRUE(pauses_->Taken().empty());
}

TEST_P(SymbolsDb, ATableThatRefusesTheRenameLeavesEveryDependentRowAsItWas) {
    // The first table, one in the middle and the last history: whatever ran before is undone.
    const SymbolColumn refusing[] = {kColumns[0], kColumns[6], kColumns[kColumnCount - 1]};
    // Position 0 fails with nothing to undo, position 6 after six tables were updated, and
    // position 12 after twelve.
    for (const SymbolColumn& c : refusing) {
        SCOPED_TRACE(c.column);
        EmptyDependents();
        RowsOf("ABC");
        RowsOf("OTHER");
        RefuseSecondXYZ(c);
        // The snapshot includes the extra XYZ row of the refusing table, which is why Expected(0)
        // cannot be used here.
        const std::vector<Texts> before = SymbolsStored();
        log.clear();
        pauses_->Clear();
        // The histories have to be included, or the rename would never reach the last column of
        // the list and nothing would be raised.
        const std::string message = Thrown([&] { Ops().ReassignDependentSymbol("ABC", "XYZ", false); });
        const std::string table(RecTypeTableName(c.rectype));
        EXPECT_NE(message.find("Symbol ABC could not be renamed to XYZ: the update of " + table + " failed"),
                  std::string::npos)
            << message;
        EXPECT_NE(message.find("No dependent row was changed."), std::string::npos) << message;
        EXPECT_EQ(SymbolsStored(), before);
        EXPECT_TRUE(Logged("Renaming ABC to XYZ failed on " + table + ": ")) << "the table and the database's message";
        EXPECT_FALSE(pauses_->Took(200)) << "nothing was renamed";
        // The rename opened its own transaction here, so a failure must also close it; one left
        // open would swallow the writes that follow.
        EXPECT_FALSE(db.InTransaction());
        // The next round creates an index of the same name, and this table has to accept the
        // rename again.
        db.Execute("DROP INDEX symbols_test_once");
    }
}

TEST_P(SymbolsDb, AFailedRenameAfterTheSecurityWasStoredSaysTheSecurityCarriesTheNewSymbol) {
    RowsOf("ABC");
    // Position 3 lies among the first nine columns, so the rename meets it although the histories
    // are left out.
    RefuseSecondXYZ(kColumns[3]);
    // The security row was stored under its new symbol by its own writer first.
    Security("XYZ");
    const std::string message = Thrown([&] { Ops().ReassignDependentSymbol("ABC", "XYZ", true); });
    EXPECT_NE(message.find("No dependent row was changed, but the security already carries the new symbol XYZ "
                           "while its dependent rows still carry ABC."),
              std::string::npos)
        << message;
    // PTR is visited before the refusing table, so finding ABC there shows that an update already
    // made was taken back.
    EXPECT_EQ(Rows(kPTR, "PTR_Symbol"), Texts{"ABC"});
}

TEST_P(SymbolsDb, InsideTheCallersTransactionTheRenameNeitherPausesNorSpoilsIt) {
    RowsOf("ABC");
    db.BeginTrans();
    Ops().ReassignDependentSymbol("ABC", "XYZ", false);
    // A pause at this point would hold the caller's locks for its whole length, so the rename
    // leaves the waiting to whoever commits; rename::DependentSymbolRenames gives the count for
    // it.
    EXPECT_TRUE(pauses_->Taken().empty()) << "the pauses are the transaction owner's";
    db.CommitTrans();
    for (const Texts& symbols : SymbolsStored()) EXPECT_EQ(symbols, Texts{"XYZ"});

    // A refused rename undoes its own part only; the caller's work goes on and commits. A security
    // row in the caller's transaction is the caller's to judge.
    EmptyDependents();
    RowsOf("ABC");
    RefuseSecondXYZ(kColumns[7]);
    db.BeginTrans();
    // The same state as in the previous test, except that this XYZ row is still uncommitted. The
    // message must therefore leave out the sentence about the security already carrying the new
    // symbol.
    Security("XYZ");
    const std::string message = Thrown([&] { Ops().ReassignDependentSymbol("ABC", "XYZ", false); });
    EXPECT_NE(message.find("No dependent row was changed."), std::string::npos) << message;
    EXPECT_EQ(message.find("already carries"), std::string::npos) << message;
    ASSERT_TRUE(db.InTransaction());
    // Written after the refusal to show that the caller's transaction still takes work: XYZ from
    // before the failure and LATER from after it are both there once it commits.
    Security("LATER");
    db.CommitTrans();
    EXPECT_EQ(Rows(kSLF, "SLF_Symbol"), (Texts{"LATER", "XYZ"}));
    EXPECT_EQ(Rows(kPTR, "PTR_Symbol"), Texts{"ABC"});
    EXPECT_FALSE(pauses_->Took(200));
}

// ---- a security's own symbol, CUSIP and long symbol

TEST_P(SymbolsDb, TheSecurityChangesItsSymbolCusipOrLongSymbolAndItsDependentsFollowTheSymbolOnly) {
    struct Case {
        const char* name;
        const char *imp, *impCusip, *newSymbol, *newCusip, *longSymbol;
        std::string result;
        Texts security;  // SLF_Symbol|SLF_Cusip|SLF_LongSymbol of the rows, by symbol
        int renamed;     // dependent columns renamed to XYZ
    };
    // The result joins the parts that changed, and the CUSIP and option parts keep their leading
    // space even when no symbol part precedes them. Case is ignored when old and new are compared,
    // so abc to ABC renames no dependents and c1 to C1 is no change. An empty new CUSIP leaves the
    // stored one, as in the long symbol case, but an empty new symbol stops the whole change,
    // CUSIP included.
    const Case cases[] = {
        {"a new symbol and CUSIP", "ABC", "C1", "XYZ", "C2", "", "ABC>XYZ C1>C2", {"OTHER|C9|NULL", "XYZ|C2|NULL"},
         kDependentCount},
        {"the symbol in other case with a new CUSIP", "abc", "C1", "ABC", "C2", "", " C1>C2",
         {"ABC|C2|NULL", "OTHER|C9|NULL"}, 0},
        {"a long symbol only", "ABC", "C1", "ABC", "", "ABC 240621C100", " option=ABC 240621C100",
         {"ABC|C1|ABC 240621C100", "OTHER|C9|NULL"}, 0},
        {"nothing to change", "ABC", "c1", "abc", "C1", "", "", {"ABC|C1|NULL", "OTHER|C9|NULL"}, 0},
        {"no security row", "NOSUCH", "C1", "XYZ", "C2", "", "", {"ABC|C1|NULL", "OTHER|C9|NULL"}, 0},
        {"a symbol another security holds", "ABC", "C1", "OTHER", "", "", "", {"ABC|C1|NULL", "OTHER|C9|NULL"}, 0},
        {"a star is a symbol, not every security", "*", "C1", "XYZ", "C2", "", "", {"ABC|C1|NULL", "OTHER|C9|NULL"},
         0},
        {"an empty new symbol", "ABC", "C1", "", "C2", "", "", {"ABC|C1|NULL", "OTHER|C9|NULL"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EmptyDependents();
        Empty(kSLF);
        Security("ABC", {{"SLF_Cusip", "C1"}});
        Security("OTHER", {{"SLF_Cusip", "C9"}});
        RowsOf("ABC");
        RowsOf("OTHER");
        log.clear();
        pauses_->Clear();
        EXPECT_EQ(Ops().ReAssignSecuritySymbol(c.imp, c.impCusip, c.newSymbol, c.newCusip, c.longSymbol), c.result);
        // COALESCE is needed because joining text with NULL gives NULL, which would hide the
        // symbol and CUSIP of a row without a long symbol.
        EXPECT_EQ(Rows(kSLF, "SLF_Symbol || '|' || SLF_Cusip || '|' || COALESCE(SLF_LongSymbol, 'NULL')"),
                  c.security);
        // The symbol-keyed histories never follow here.
        std::vector<Texts> expected = Expected(c.renamed);
        // In the first case this is Expected(9): the nine dependent columns read XYZ while the
        // four histories still hold ABC.
        EXPECT_EQ(SymbolsStored(), expected);
        // The returned text doubles as the log line, so an empty result must come with an empty
        // log.
        if (c.result.empty())
            EXPECT_TRUE(log.empty()) << log.front();
        else
            EXPECT_TRUE(Logged(c.result));
        EXPECT_EQ(pauses_->Total(true), 0);
        EXPECT_EQ(pauses_->Total(false), 200 * c.renamed);
    }
}

TEST_P(SymbolsDb, ARefusedDependentRenameLeavesTheSecurityRowAsItWasToo) {
    Security("ABC", {{"SLF_Cusip", "C1"}});
    RowsOf("ABC");
    RefuseSecondXYZ(kColumns[5]);
    const std::vector<Texts> before = SymbolsStored();
    const std::string message = Thrown([&] { Ops().ReAssignSecuritySymbol("ABC", "C1", "XYZ", "C2", ""); });
    EXPECT_NE(message.find("Symbol ABC could not be renamed to XYZ: the update of " +
                           std::string(RecTypeTableName(kColumns[5].rectype)) + " failed"),
              std::string::npos)
        << message;
    // The wording differs from that of the plain dependent rename because the security row belongs
    // to the same unit here and is undone with the rest.
    EXPECT_NE(message.find("Neither the security row nor any dependent row was changed."), std::string::npos);
    EXPECT_EQ(Rows(kSLF, "SLF_Symbol || '|' || SLF_Cusip"), Texts{"ABC|C1"});
    EXPECT_EQ(SymbolsStored(), before);
    EXPECT_FALSE(Logged("ABC>XYZ"));
}

// ---- a participant account and a client id

TEST_P(SymbolsDb, AParticipantAccountIsRenamedInItsFundOnlyAndSavedAlsoWhenAStepFails) {
    // Writes one account row, two transaction rows and one share row for a participant. The
    // undated transaction is there to show that a rename does not pass over rows without a date.
    const auto participant = [&](const char* fund, const char* acct) {
        Insert(kPFA, {{"PFA_PortfolioId", fund}, {"PFA_FAccountNum", acct}});
        Insert(kPFT, {{"PFT_PortfolioId", fund}, {"PFT_FAccountNum", acct},
                      {"PFT_Date", Variant::FromDate(test::kFinOpsToday - 30)}});
        Insert(kPFT, {{"PFT_PortfolioId", fund}, {"PFT_FAccountNum", acct}});  // not dated
        Insert(kPFS, {{"PFS_PortfolioId", fund}, {"PFS_FAccountNum", acct},
                      {"PFS_Date", Variant::FromDate(test::kFinOpsToday - 1)}});
    };
    participant("F1", "P1");
    participant("F1", "P2");
    participant("F2", "Q1");
    // The same account number in another fund; it must still read F2/P1 after P1 is renamed in F1.
    Insert(kPFT, {{"PFT_PortfolioId", "F2"}, {"PFT_FAccountNum", "P1"}});
    const auto stored = [&](int rectype) {
        const std::string prefix(RecTypeFieldPrefix(rectype));
        return Rows(rectype, prefix + "PortfolioId || '/' || " + prefix + "FAccountNum");
    };

    // Nothing to rename, or a star that no row holds.
    for (const auto& [from, to] :
         {std::pair{"", "P9"}, std::pair{"P1", ""}, std::pair{"P1", "P1"}, std::pair{"*", "P9"}})
        Ops().ReassignDependentFundAcctNum("F1", from, to);
    EXPECT_EQ(stored(kPFA), (Texts{"F1/P1", "F1/P2", "F2/Q1"}));
    EXPECT_EQ(stored(kPFT), (Texts{"F1/P1", "F1/P1", "F1/P2", "F1/P2", "F2/P1", "F2/Q1", "F2/Q1"}));

    Ops().ReassignDependentFundAcctNum("F1", "P1", "P9");
    EXPECT_EQ(stored(kPFA), (Texts{"F1/P2", "F1/P9", "F2/Q1"}));
    EXPECT_EQ(stored(kPFT), (Texts{"F1/P2", "F1/P2", "F1/P9", "F1/P9", "F2/P1", "F2/Q1", "F2/Q1"}));
    EXPECT_EQ(stored(kPFS), (Texts{"F1/P2", "F1/P9", "F2/Q1"}));

    // The share rows cannot be read: the account and transaction rows are saved all the same.
    db.Execute("DROP TABLE " + std::string(RecTypeTableName(kPFS)));
    // Unlike the symbol rename, this one is not undone as a whole: P2 has become P8 in the account
    // and transaction tables although the call raised at the share table.
    EXPECT_THROW(Ops().ReassignDependentFundAcctNum("F1", "P2", "P8"), Exception);
    EXPECT_EQ(stored(kPFA), (Texts{"F1/P8", "F1/P9", "F2/Q1"}));
    EXPECT_EQ(stored(kPFT), (Texts{"F1/P8", "F1/P8", "F1/P9", "F1/P9", "F2/P1", "F2/Q1", "F2/Q1"}));
}

// A plain record set whose writes raise once a number of them have gone through.
int gWritesAllowed = 0;
class RaisingRec : public TADOrec {
public:
    using TADOrec::TADOrec;
    bool SeTFld(int FldId, const Variant& Value, bool ReplaceNullOnly) override {
        // The counter is tested before it is lowered: with 1 allowed, the first write passes and
        // leaves 0, and the second raises before the base class sees the value.
        if (gWritesAllowed-- <= 0) throw Exception("The write was refused.");
        return TADOrec::SeTFld(FldId, Value, ReplaceNullOnly);
    }
};
// Has the form the table of record class makers expects and passes the arguments on unchanged;
// only the class being created differs.
std::unique_ptr<TADOrec> MakeRaising(const TRecMakeArgs& a) {
    return TADOrec::Create<RaisingRec>(a.FsvOps, a.RecType, a.WhereFldValList, std::string(a.SelectFldNames),
                                       a.GetDistinct);
}

TEST_P(SymbolsDb, AClientIdIsRenamedAsClientAndAsBeneficiaryAndWhatWasRenamedIsSavedWhenTheLoopFails) {
    // C1 appears as client in two rows and as beneficiary in a third, so one call has to change
    // both columns. The star row tests whether a star is taken literally.
    const auto reset = [&] {
        Empty(kCBF);
        for (const auto& [client, benef] : {std::pair{"C1", "B1"}, std::pair{"C1", "B2"}, std::pair{"C2", "C1"},
                                            std::pair{"C3", "B3"}, std::pair{"*", "B4"}})
            Insert(kCBF, {{"CBF_TaxIdentifier", client}, {"CBF_BenefTaxID", benef}});
    };
    const auto stored = [&] {
        return Rows(kCBF, "CBF_TaxIdentifier || '/' || CBF_BenefTaxID");
    };
    const Texts untouched{"*/B4", "C1/B1", "C1/B2", "C2/C1", "C3/B3"};
    reset();
    for (const auto& [from, to] : {std::pair{"", "C9"}, std::pair{"C1", ""}, std::pair{"C1", "C1"}})
        Ops().ReassignCBFClientIdOrBenifId(from, to);
    EXPECT_EQ(stored(), untouched);

    Ops().ReassignCBFClientIdOrBenifId("C1", "C9");
    EXPECT_EQ(stored(), (Texts{"*/B4", "C2/C9", "C3/B3", "C9/B1", "C9/B2"}));
    reset();
    Ops().ReassignCBFClientIdOrBenifId("*", "C8");
    EXPECT_EQ(stored(), (Texts{"C1/B1", "C1/B2", "C2/C1", "C3/B3", "C8/B4"})) << "a star is an id here";

    // The second write of the client rows fails: the first is saved, the beneficiary step never runs.
    reset();
    // Starts from the makers in force and replaces a single slot, so the other record classes are
    // still created as before.
    TRecClassMakers makers = GetRecClassMakers();
    makers[static_cast<std::size_t>(TRecClass::ADOrec)] = &MakeRaising;
    SetRecClassMakers(makers);
    gWritesAllowed = 1;
    EXPECT_THROW(Ops().ReassignCBFClientIdOrBenifId("C1", "C9"), Exception);
    // Which of the two C1 rows is written first is not fixed, so the rows are counted by client:
    // one now under C9, one still under C1, and the beneficiary C1 of client C2 untouched.
    const Texts after = stored();
    EXPECT_EQ(std::count(after.begin(), after.end(), "C2/C1"), 1);
    EXPECT_EQ(std::count_if(after.begin(), after.end(), [](const std::string& s) { return s.rfind("C9/", 0) == 0; }),
              1);
    EXPECT_EQ(std::count_if(after.begin(), after.end(), [](const std::string& s) { return s.rfind("C1/", 0) == 0; }),
              1);
}

// ---- benchmark index prices

class BenchmarkDb : public SymbolsDb {
protected:
    // Adds a loopback job server, a writer that stores prices when a download is asked for, two
    // accounts with overlapping indices and prices for two of them. The server is built first
    // because the writer takes a reference to it.
    void SetUp() override {
        SymbolsDb::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        server_ = std::make_unique<RecordingJobServer>();
        writer_ = std::make_unique<test::DownloadPriceWriter>(*server_, OtherConnection());
        SetJobServerPort(server_->Port());
        // Indices of their own in A1; the rep's preferences are not asked.
        Insert(kADT, {{"ADT_ClientAccountNumber", "A1"}, {"ADT_UseAcctIndices", true},
                      {"ADT_PrimaryMarketIndex", "IDXA"}, {"ADT_SecondaryIndex1", "60% IDXB"},
                      {"ADT_SecondaryIndex3", "NOSEC"}});
        // Repeats the first account's index in lower case, to show that the two spellings count as
        // one when both accounts are priced together.
        Insert(kADT, {{"ADT_ClientAccountNumber", "A2"}, {"ADT_UseAcctIndices", true},
                      {"ADT_PrimaryMarketIndex", "idxa"}, {"ADT_SecondaryIndex1", "IDXC"}});
        for (const auto& [symbol, description] :
             {std::pair{"IDXA", "Wide Index"}, std::pair{"IDXB", "Bond Index"}, std::pair{"IDXC", "Small Caps"}})
            Security(symbol, {{"SLF_Currency", "$"}, {"SLF_Description", description}});
        test::WritePriceRow(db, {"IDXA", kFri, 4500.5});
        test::WritePriceRow(db, {"IDXB", kFri - 1, 99});  // the day before: no price of the day
    }
    void TearDown() override {
        // The server goes before the writer, and both before the base fixture. Left to the
        // destructors the order would be the reverse, since members are destroyed last declared
        // first.
        server_.reset();
        writer_.reset();
        SymbolsDb::TearDown();
    }
    static Texts Entries(const StringList& list) {
        Texts out;
        for (int i = 0; i < list.Count(); ++i) out.push_back(list[i]);
        return out;
    }

    std::unique_ptr<RecordingJobServer> server_;
    std::unique_ptr<test::DownloadPriceWriter> writer_;
};

TEST_P(BenchmarkDb, TheMissingIndicesAreDownloadedForTheBusinessDayAndPricedAgain) {
    writer_->Writes({{"IDXB", kFri, 101.25}, {"IDXC", kFri, 12}});
    const auto list = Ops().PriceBenchMarkIndices("A1,A2", kSat, TDnloadType::DnloadIfNeeded, 31);
    EXPECT_EQ(Entries(*list), (Texts{"'IDXA'=4500.5/Wide Index", "'IDXB'=101.25/Bond Index", "'NOSEC'=0/",
                                     "'IDXC'=12/Small Caps"}));
    // Asserted, not just expected, because the next check reads the first connection.
    ASSERT_EQ(server_->ConnectionCount(), 1u);
    EXPECT_EQ(server_->Received(0), (Texts{"3", "6", "True", "IDXB,IDXC", DateToSerialStr(kFri - 31),
                                           DateToSerialStr(kFri), "Orvandel_Status_100"}));
    EXPECT_EQ(writer_->Error(), "");
    EXPECT_TRUE(pauses_->Took(7 * 2 + 5)) << "the short wait for the download";
    EXPECT_TRUE(Logged("Pricing Benchmark Indices for " + FormatUserDate(kSat)));
    EXPECT_TRUE(Logged("Pricing Benchmark Indices for " + FormatUserDate(kFri) + ": 'IDXA','IDXB','NOSEC','IDXC'"));
}

TEST_P(BenchmarkDb, NoDownloadIsAskedWhenEveryIndexIsPricedOrDownloadsAreOff) {
    struct Case {
        const char* accounts;
        TDnloadType dnload;
        Texts entries;
    };
    // Without a download IDXB stays at 0, and the 99 of the day before is not used in its place.
    // For A2 alone the entry keeps that account's spelling, 'idxa', while price and description
    // are still found under IDXA.
    const Case cases[] = {
        {"A1", TDnloadType::DontDnload, {"'IDXA'=4500.5/Wide Index", "'IDXB'=0/Bond Index", "'NOSEC'=0/"}},
        {"A1", TDnloadType::DontDLorFetch, {"'IDXA'=4500.5/Wide Index", "'IDXB'=0/Bond Index", "'NOSEC'=0/"}},
        {"A2", TDnloadType::DontDnload, {"'idxa'=4500.5/Wide Index", "'IDXC'=0/Small Caps"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.accounts) + " " + std::to_string(static_cast<int>(c.dnload)));
        EXPECT_EQ(Entries(*Ops().PriceBenchMarkIndices(c.accounts, kSat, c.dnload, 31)), c.entries);
    }
    // Every index of the account priced on the day (no security row: nothing to download either).
    db.Execute("UPDATE " + std::string(RecTypeTableName(kADT)) +
               " SET ADT_SecondaryIndex1 = NULL WHERE ADT_ClientAccountNumber = 'A1'");
    EXPECT_EQ(Entries(*Ops().PriceBenchMarkIndices("A1", kSat, TDnloadType::AlwaysDownload, 31)),
              (Texts{"'IDXA'=4500.5/Wide Index", "'NOSEC'=0/"}));
    // Accounts without indices: an empty list.
    EXPECT_EQ(Ops().PriceBenchMarkIndices("NONE", kSat, TDnloadType::AlwaysDownload, 31)->Count(), 0);
    // Checked once at the end, so it covers each call of this test, the one for an account without
    // indices included.
    EXPECT_EQ(server_->ConnectionCount(), 0u);
}

// ---- purging inactive securities

TEST_P(SymbolsDb, OnlyInactiveSecuritiesThatNoTransactionUsesArePurgedWithTheirComputedData) {
    const TDateTime used = EncodeDate(2024, 2, 14);
    // Two entries parted by a semicolon, the second in quotes because it contains a space. It
    // protects the security stored as "keep me", so the list is matched without regard to case.
    SetUserPref("WhiteSymbolList", "KEEPME;\"KEEP ME\"", "someone");
    // Both purge types must give the same result, so the three tables are emptied and filled again
    // for each.
    for (const std::uint8_t purgeType : {std::uint8_t{0}, std::uint8_t{3}}) {
        SCOPED_TRACE(purgeType);
        for (const int rectype : {kSLF, kSLC, kPTR}) Empty(rectype);
        for (const char* symbol :
             {"USED", "UNUSED", "~closed~ACME", "KEEPME", "keep me", "ACTIVE", "(cash)", "GONE2"}) {
            // Only ACTIVE is approved. The symbol is turned into a std::string first because ==
            // between two char pointers would compare addresses.
            Security(symbol, {{"SLF_ApprovalStatus", std::string(symbol) == "ACTIVE"}});
            Insert(kSLC, {{"SLC_Symbol", symbol}});
        }
        // The latest use is the one told, whatever the case of its symbol.
        for (const TDateTime day : {used - 30, used})
            Insert(kPTR, {{"PTR_ClientAccountNumber", "A7"},
                          {"PTR_Symbol", day == used ? "used" : "USED"},
                          {"PTR_Date", Variant::FromDate(day)}});
        log.clear();
        Ops().PurgeInactiveSecurityRecords(purgeType);
        // UNUSED and GONE2 are gone. USED is held by its transactions, ACTIVE by its approval and
        // the two keep-me spellings by the preference, while "(cash)" and "~closed~ACME" stay
        // although they are inactive, unused and not listed.
        const Texts kept{"(cash)", "ACTIVE", "keep me", "KEEPME", "USED", "~closed~ACME"};
        EXPECT_EQ(Rows(kSLF, "SLF_Symbol"), kept);
        EXPECT_EQ(Rows(kSLC, "SLC_Symbol"), kept);
        EXPECT_TRUE(Logged("Cannot Delete USED used in Acct#A7 on " + FormatUserDate(used)));
        // Only the security held back by a transaction is reported; the other kept ones and the
        // two deletions write nothing to the log.
        EXPECT_EQ(log.size(), 1u);
    }
}

// TEST_P cases run only once their suite is instantiated, and a derived fixture is a suite of its
// own, so BenchmarkDb needs its own line.
QV_BOTH_BACKENDS(SymbolsDb);
QV_BOTH_BACKENDS(BenchmarkDb);

}  // namespace
}  // namespace qv::symbols_test
