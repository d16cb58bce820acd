// The base of the batch operations: the callers' defaults and published texts, the account-loop
// progress, a run without a database, and the writing of generated transactions on both engines.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "batch/fsv_BchOps.h"
#include "finops/FsvOpsWhere.h"
#include "finops/testsupport/FakeEngine.h"
#include "finops/testsupport/FinOpsTestDb.h"
#include "platform/db/Connection.h"
#include "platform/rtl/Exception.h"
#include "records/fsv_PTRrec.h"
#include "schema/fs_TabDefs.h"
#include "schema/fsv_PTRfields.h"

namespace qv::bchops_test {
namespace {

using Texts = std::vector<std::string>;
// Record type numbers of the blotter table and the transactions table, in that order, as the row
// checks and clean-ups below use them.
constexpr int kATB = 4, kPTR = 12;

// ---- the callers' view, without a database

class PlainOp : public TBatchOps {
public:
    // The smallest concrete operation: its run does nothing, so the defaults and texts of
    // TBatchOps can be checked without a callback or facade.
    PlainOp() : TBatchOps({}) {}
    void ExecuteBatchOperations(StringList&) override {}
};

// Walks one object from its untouched defaults to changed fields, so the later expectations depend
// on the assignments made halfway through.
TEST(BatchOpsView, NewOperationDefaultsAndTexts) {
    PlainOp op;
    const Variant params = op.GetBatchDlgParams();
    ASSERT_TRUE(params.IsArray());
    EXPECT_EQ(params.ArrayLowBound(), 0);
    EXPECT_EQ(params.ArrayHighBound(), 1);
    EXPECT_EQ(params.ArrayGet(0).VarType(), varInteger);
    EXPECT_EQ(params.ArrayGet(0).AsInteger(), 0);
    EXPECT_TRUE(params.ArrayGet(1).IsEmpty());
    EXPECT_EQ(op.GetProgressPct(), 0.0);
    // The text is filled beforehand to show that a successful check clears it and does not merely
    // leave it alone.
    std::string error = "left over";
    EXPECT_TRUE(op.ValidInputData(error));
    EXPECT_EQ(error, "");

    Texts names, texts;
    for (const TPublishedProp& p : op.Published()) {
        names.push_back(p.Name);
        texts.push_back(p.Get());
    }
    // The order is part of the check, since the entries are also reached by position further down.
    EXPECT_EQ(names, (Texts{"ATotRecCount", "ACurRecCount", "ADataConflictAction", "NeedAccountsSelected",
                            "SendToTransBlotterStr"}));
    EXPECT_EQ(texts, (Texts{"0", "0", "0", "True", "False"}));

    op.TotRecCount = 8;
    op.CurRecCount = 2;
    op.DataConflictAction = TDataConflictActionType::dcIgnore;
    op.SendToTransBlotter = true;
    // Two records done out of eight is 0.25: the result is a fraction, not a number from 0 to 100.
    EXPECT_EQ(op.GetProgressPct(), 0.25);
    EXPECT_EQ(op.PublishedText("ATotRecCount"), "8");
    EXPECT_EQ(op.PublishedText("ADataConflictAction"), "2");
    EXPECT_EQ(op.PublishedText("SendToTransBlotterStr"), "True");
    EXPECT_EQ(op.GetBatchDlgParams().ArrayGet(0).AsInteger(), 8);
    EXPECT_THROW(op.PublishedText("NoSuchProperty"), Exception);

    // The one writable property takes its texts back; a stray text changes nothing.
    const auto view = op.Published();
    // Position 3 is NeedAccountsSelected in the order asserted above.
    const TPublishedProp& need = view[3];
    ASSERT_TRUE(need.Set);
    need.Set("False");
    EXPECT_FALSE(op.FNeedAccountsSelected);
    // The field is already false here, so the check after this shows that the rejected text did
    // not switch it back to true.
    EXPECT_THROW(need.Set("maybe"), Exception);
    EXPECT_FALSE(op.FNeedAccountsSelected);
    // An empty Set marks an entry as read-only, so code that uses the view has to test it before
    // calling it.
    EXPECT_FALSE(view[0].Set);
}

// Appending moves the high bound from 1 to 2 and leaves the first two elements as they were. A
// variant that is no array is refused, not turned into one.
TEST(BatchOpsView, DialogArrayGrowsAndTextRenderings) {
    Variant params = PlainOp().GetBatchDlgParams();
    TBatchOps::AddToBatchParams(params, Variant(45412.0));
    ASSERT_EQ(params.ArrayHighBound(), 2);
    EXPECT_EQ(params.ArrayGet(0).AsInteger(), 0);
    EXPECT_TRUE(params.ArrayGet(1).IsEmpty());
    EXPECT_EQ(params.ArrayGet(2).AsDouble(), 45412.0);
    Variant notArray(3);
    EXPECT_THROW(TBatchOps::AddToBatchParams(notArray, Variant(1)), Exception);

    EXPECT_EQ(TBatchOps::PublishedDate(45412.75), "45412");  // the day only
    EXPECT_EQ(TBatchOps::PublishedBool(true), "True");
    EXPECT_EQ(TBatchOps::PublishedNumber(2.5), "2.5");
    EXPECT_EQ(TBatchOps::PublishedNumber(3), "3");
}

// ---- the operation's own callback and facade

class LoopOp : public TBatchOperation<> {
public:
    using TBatchOperation::TBatchOperation;
    // Counts entries into RunBatchOperations. A value of 0 after a failed run proves that the
    // database check came first.
    int Runs = 0;

protected:
    // The work is empty, so the lines logged by a run come from the loop itself.
    void RunBatchOperations(StringList& accounts) override {
        ++Runs;
        ForEachAccount(accounts, [](const std::string&) {});
    }
};

class BatchOpsDb : public test::FinOpsDb {
protected:
    // The log function captures the fixture and appends to its lines, so an operation made here
    // must not outlive the fixture. The connection is passed as a plain pointer and stays the
    // caller's.
    std::unique_ptr<LoopOp> MakeOp(Connection* connection) {
        TBatchOpsArgs args;
        args.DBConnection = connection;
        args.LogInUser.UserId = "tester";
        args.Log = [this](TObject*, const std::string& line) { lines.push_back(line); };
        return std::make_unique<LoopOp>(std::move(args));
    }
    Texts Percentages() const {
        Texts got;
        // Searching backwards from position 0 can match only at the start of the line, which makes
        // this a prefix test.
        std::copy_if(lines.begin(), lines.end(), std::back_inserter(got),
                     [](const std::string& l) { return l.rfind("PercentDone", 0) == 0; });
        return got;
    }
    Texts lines;
};

// A line follows the accounts at index 0, 10, 20 and so on, and one more closes the loop. For 25
// accounts that is 1, 11 and 21 done, so 4%, 44% and 84%, then 100%. For 7 accounts only the first
// reports, 100 / 7 cut to 14%. An empty list gives just the closing line.
TEST_P(BatchOpsDb, AccountLoopReportsAfterTheFirstAndEveryTenthAccount) {
    struct Case {
        int accounts;
        Texts expected;
    };
    const Case cases[] = {
        {0, {"PercentDone 100%"}},
        {7, {"PercentDone 14%", "PercentDone 100%"}},
        {25, {"PercentDone 4%", "PercentDone 44%", "PercentDone 84%", "PercentDone 100%"}},
    };
    auto op = MakeOp(&db);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.accounts);
        StringList accounts;
        for (int i = 0; i < c.accounts; ++i) accounts.Add("A-" + std::to_string(i));
        lines.clear();
        op->ExecuteBatchOperations(accounts);
        EXPECT_EQ(Percentages(), c.expected);
    }
    // A stray comma on the job's account line gives an entry that names no account; the facade
    // would read it as every account.
    // Quoted, as the preselected lists hand them back, they are read unquoted all the same.
    StringList accounts;
    // Of the seven entries only the first and the last name an account; entries 2 to 6 are the
    // blank and star forms, bare and quoted.
    for (const char* entry : {"A-1", "", "*", "'*'", "''", "\" \"", "'A-2'"}) accounts.Add(entry);
    std::vector<std::string> worked;
    lines.clear();
    op->ForEachAccount(accounts, [&](const std::string& acct) { worked.push_back(acct); });
    EXPECT_EQ(worked, (Texts{"A-1", "'A-2'"}));
    // The percentage comes first because it follows entry 1, before the first skipped entry is
    // reached. Seven entries never get to index 10, so there is no second percentage before the
    // closing one.
    Texts expected{"PercentDone 14%"};
    for (int entry = 2; entry <= 6; ++entry)
        expected.push_back("Entry " + std::to_string(entry) + " of the account list names no account and was skipped.");
    expected.push_back("PercentDone 100%");
    EXPECT_EQ(lines, expected);
    lines.clear();
    // Both values would round up, to 100 and 38; the expected lines show that they are truncated.
    op->ProcStatusProgress("PercentDone", 99.99);
    op->ProcStatusProgress("PercentDone", 37.9);
    EXPECT_EQ(lines, (Texts{"PercentDone 99%", "PercentDone 37%"}));
}

// The reason shows up twice: once as a log line while the operation is built, and again as the
// exception text when it is run.
TEST_P(BatchOpsDb, WithoutADatabaseTheRunFailsBeforeAnyWork) {
    Connection closed;  // the installation holds no database, so the callback cannot open one
    auto op = MakeOp(&closed);
    EXPECT_EQ(lines, Texts{"E:1; Could Not connect to Quorvel/net Database. Cannot continue."});
    EXPECT_EQ(op->CallBackObj(), nullptr);
    // The facade has no callback to pass this to, and the line count at the end confirms that
    // nothing was added.
    op->Progress("goes nowhere");
    StringList accounts;
    accounts.Add("A-1");
    try {
        op->ExecuteBatchOperations(accounts);
        // The exception is caught by hand so that its text can be compared, hence the explicit
        // failure when nothing is thrown.
        ADD_FAILURE() << "ran without a database";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "E:1; Could Not connect to Quorvel/net Database. Cannot continue.");
    }
    EXPECT_EQ(op->Runs, 0);
    EXPECT_EQ(lines.size(), 1u);
}

// An operation the dispatcher makes through its interface fails the job the same way.
TEST_P(BatchOpsDb, ADispatchedOperationWithoutADatabaseFailsTheRun) {
    // Adds no work of its own. The inherited run does nothing, so the expected exception can come
    // only from the database check.
    class Recon : public TBatchOperation<TOrvandelBatchRecon> {
    public:
        using TBatchOperation::TBatchOperation;
    };
    TBatchOpsLibrary library;
    library.BatchRecon = [](TBatchOpsArgs args) { return std::make_unique<Recon>(std::move(args)); };
    SetBatchOpsLibrary(std::move(library));
    Connection closed;
    TBatchOpsArgs args;
    args.DBConnection = &closed;
    auto op = CreateOrvandelBatchRecon(std::move(args));
    // The library is shared by the whole program, so it is emptied again as soon as the operation
    // exists; later tests then do not pick up this factory.
    SetBatchOpsLibrary({});
    op->OrvandelJobId = 18;
    StringList accounts;
    EXPECT_THROW(op->ExecuteBatchOperations(accounts), Exception);
}

// An empty list succeeds without a single line. A failed extract must return false and end with
// the line that stops the transfer.
TEST_P(BatchOpsDb, AnEmptyExtractNeedsNothingAndAFailedOneStopsTheTransfer) {
    auto op = MakeOp(&db);
    lines.clear();
    EXPECT_TRUE(op->ExtractAndSaveAccts(StringList()));
    EXPECT_TRUE(lines.empty());
    StringList accounts;
    accounts.SetCommaText("A-1,B-2");
    EXPECT_FALSE(op->ExtractAndSaveAccts(accounts));
    ASSERT_FALSE(lines.empty());
    // Only the first and last lines are pinned, which leaves room for lines the extractor itself
    // may log in between.
    EXPECT_EQ(lines.front(), "Extracting 2 accounts before Transfer operation. May take a while...");
    EXPECT_EQ(lines.back(), " Unable to Auto-Extract Accounts. Cannot continue with Transfer.");
}

// ---- writing generated transactions

class GeneratedRowsDb : public BatchOpsDb {
protected:
    void SetUp() override {
        BatchOpsDb::SetUp();
        // The base set-up may skip or fail without leaving this function, so its outcome is tested
        // before anything is built on the database.
        if (IsSkipped() || HasFatalFailure()) return;
        engine_ = std::make_unique<test::FakeEngineScope>();
        op_ = MakeOp(&db);
    }
    void TearDown() override {
        // Releases in the reverse order of SetUp: the operation goes while the fake engine and the
        // database are still there. After an early return from SetUp both pointers are null and
        // the resets do nothing.
        op_.reset();
        engine_.reset();
        BatchOpsDb::TearDown();
    }
    // A record set holding no stored row, with the generated rows pending in it.
    struct Row {
        const char* acct;
        const char* symbol;
        // Becomes control bit 0 of the row, the bit that sends it to the blotter.
        bool flagged;
    };
    // The filter matches no stored account, so the set opens empty and holds just the rows
    // appended here. Post completes each row within the set; the table sees none of them until the
    // batch update of the code under test.
    std::unique_ptr<TPTRrec> Pending(std::initializer_list<Row> rows) {
        TFsvWhere where(kPTR);
        where.Add(ptrf::ClientAccountNumber, "=", "NO-SUCH");
        auto rec = TADOrec::Create<TPTRrec>(&op_->FsvOps(), std::uint8_t{kPTR}, &where.List(), std::string("*"));
        for (const Row& r : rows) {
            rec->FsAppend();
            rec->SeTFld(ptrf::ClientAccountNumber, Variant(r.acct));
            rec->SeTFld(ptrf::Symbol, Variant(r.symbol));
            rec->SeTFld(ptrf::TAC, Variant("BUY"));
            rec->SeTFld(ptrf::Date, Variant::FromDate(test::kFinOpsToday));
            rec->SeTFld(ptrf::Quantity, Variant(10.0));
            // The value 1 has only bit 0 set, which is kBlotterFlagBit; 0 leaves every bit clear.
            rec->SeTFld(ptrf::ProgCtrlBits, Variant(r.flagged ? 1 : 0));
            rec->SeTFld(ptrf::Perturbed, Variant(true));
            rec->Post();
        }
        return rec;
    }
    Texts StoredSymbols() { return Stored(kPTR, "PTR_Symbol", "PTR_Symbol"); }
    Texts BlotterSymbols() { return Stored(kATB, "ATB_Symbol", "ATB_Symbol"); }
    // Returns the accounts in the order the engine was called, and on the way checks that each
    // call carried the fixed arguments of UpdateNewPTRrecsToDB.
    Texts Recomputed() {
        Texts accts;
        for (const test::FakeEngineCall& c : engine_->Script.Named("UpdatePFforPerturbedPTRrecs")) {
            accts.push_back(c.Args.at(0).AsString());
            EXPECT_TRUE(c.Args.at(1).AsBoolean());  // positions too
            EXPECT_EQ(c.Args.at(2).AsInteger(), static_cast<int>(TDnloadType::DontDnload));
            EXPECT_TRUE(c.Args.at(3).AsBoolean());  // taxes
            EXPECT_EQ(c.Args.at(4).AsInt64(), -1);
        }
        return accts;
    }

    // Declared before the operation, so that even without TearDown the operation would be
    // destroyed first.
    std::unique_ptr<test::FakeEngineScope> engine_;
    std::unique_ptr<LoopOp> op_;
};

// In the mixed case ACME and CORN are copied to the blotter and then deleted from the set, which
// leaves BOLT alone for the transactions table. With no flagged row the blotter stays empty and
// both rows are stored.
TEST_P(GeneratedRowsDb, BlotterModeSendsFlaggedRowsToTheBlotterAndRecomputesNothing) {
    struct Case {
        const char* name;
        std::initializer_list<Row> rows;
        Texts stored, blotter;
    };
    const Case cases[] = {
        {"none flagged", {{"A-1", "ACME", false}, {"B-2", "BOLT", false}}, {"ACME", "BOLT"}, {}},
        {"some flagged", {{"A-1", "ACME", true}, {"A-1", "BOLT", false}, {"B-2", "CORN", true}}, {"BOLT"},
         {"ACME", "CORN"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one database, so both tables are emptied before each; otherwise the rows
        // of the first case would show up in the second.
        db.Execute("DELETE FROM " + std::string(RecTypeTableName(kPTR)));
        db.Execute("DELETE FROM " + std::string(RecTypeTableName(kATB)));
        auto rec = Pending(c.rows);
        lines.clear();
        op_->UpdateNewPTRrecsToDB(*rec, true, arAll);
        EXPECT_EQ(StoredSymbols(), c.stored);
        EXPECT_EQ(BlotterSymbols(), c.blotter);
        EXPECT_FALSE(rec->HasPendingChanges());
        EXPECT_EQ(lines.front(), "UpdateNewPTRrecsToDB");
        EXPECT_EQ(lines.back(), "UpdateNewPTRrecsToDB done");
    }
    // Checked once after the loop, as the recorded engine calls cover both cases.
    EXPECT_EQ(Recomputed(), Texts{});
}

// With inserts into the blotter table refused, the copy raises before the loop that deletes
// flagged rows and before the write of the rest. That is why all three rows remain and both tables
// stay empty.
TEST_P(GeneratedRowsDb, AFailingBlotterWriteRaisesWithEveryRowStillPending) {
    testdb::RefuseWrites(db, GetParam(), "qv_test_no_blotter", std::string(RecTypeTableName(kATB)), "INSERT");
    auto rec = Pending({{"A-1", "ACME", true}, {"A-1", "BOLT", false}, {"B-2", "CORN", true}});
    EXPECT_THROW(op_->UpdateNewPTRrecsToDB(*rec, true, arAll), Exception);
    EXPECT_EQ(rec->RecordCount(), 3);
    EXPECT_TRUE(rec->HasPendingChanges());
    EXPECT_EQ(StoredSymbols(), Texts{});
    EXPECT_EQ(BlotterSymbols(), Texts{});

    // Once the blotter takes rows again, the same set goes through whole.
    testdb::AllowWrites(db, GetParam(), "qv_test_no_blotter", std::string(RecTypeTableName(kATB)));
    // Repeats the call on the same set, with nothing rebuilt, to show that the failed attempt left
    // it usable.
    op_->UpdateNewPTRrecsToDB(*rec, true, arAll);
    EXPECT_EQ(StoredSymbols(), Texts{"BOLT"});
    EXPECT_EQ(BlotterSymbols(), (Texts{"ACME", "CORN"}));
}

// B-2 has two rows and comes first, yet the sorted list without duplicates gives A-1 and then B-2,
// one recompute each.
TEST_P(GeneratedRowsDb, TableModeRecomputesEachTouchedAccountOnce) {
    auto rec = Pending({{"B-2", "ACME", false}, {"A-1", "BOLT", false}, {"B-2", "CORN", false}});
    lines.clear();
    op_->UpdateNewPTRrecsToDB(*rec, false, arAll);
    EXPECT_EQ(StoredSymbols(), (Texts{"ACME", "BOLT", "CORN"}));
    EXPECT_EQ(Recomputed(), (Texts{"A-1", "B-2"}));
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Accts=A-1,B-2"), lines.end());
}

TEST_P(GeneratedRowsDb, CurrentRowModeWritesAndRecomputesThatRowAlone) {
    auto rec = Pending({{"A-1", "ACME", false}, {"B-2", "BOLT", false}, {"C-3", "CORN", false}});
    // The cursor position is the input here: arCurrent takes the row it stands on, so one step
    // from the first row selects BOLT. The rows of ACME and CORN are neither written nor
    // recomputed.
    rec->FsFirst();
    rec->Next();  // B-2's row
    lines.clear();
    op_->UpdateNewPTRrecsToDB(*rec, false, arCurrent);
    EXPECT_EQ(StoredSymbols(), Texts{"BOLT"});
    EXPECT_EQ(Recomputed(), Texts{"B-2"});
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Accts=B-2"), lines.end());
}

// Parameterised tests run only for suites that are instantiated. The derived fixture is a suite of
// its own and needs its own line.
QV_BOTH_BACKENDS(BatchOpsDb);
QV_BOTH_BACKENDS(GeneratedRowsDb);

}  // namespace
}  // namespace qv::bchops_test
