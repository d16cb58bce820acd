#pragma once
// Fixtures of the batch operations' tests on both engines.
//
// BatchOpsDb: the facade's test database with the record classes and the valuation engine's double
// installed, and the arguments of an operation on the test connection whose lines go into `lines`.
//
// BatchEngineDb: the same with the valuation engine itself, so that generated rows are recomputed
// and positions, lots and taxes come from the stored transactions.
//
// BatchServiceDb: batch jobs as the service runs them: a test installation whose product database
// holds every table, with the facade, the record classes and the batch library installed and the
// valuation engine (its recording double, or the engine itself), then either a running service on
// loopback or a monitor thread whose task methods the test calls. The test reads and writes the
// database on a connection of its own. Everything installed is put back afterwards.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "batch/BatchStart.h"
#include "engine/fsv_PFXcalcs.h"
#include "engine/testsupport/EngineTestDb.h"
#include "finops/FinOpsStart.h"
#include "finops/PFXcalcsIntf.h"
#include "finops/RecClassIntf.h"
#include "finops/RecordOps.h"
#include "finops/testsupport/FakeEngine.h"
#include "finops/testsupport/FinOpsTestDb.h"
#include "foundation/TServerSettings.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/db/testsupport/DbTestSupport.h"
#include "records/RecordsStart.h"
#include "records/testsupport/RecordsTestDb.h"
#include "schema/FsvOpsIntf.h"
#include "schema/ServerDBAccess.h"
#include "schema/TGlobalBL.h"
#include "schema/TableScripts.h"
#include "service/BatchOpsIntf.h"
#include "service/CalcRecsIntf.h"
#include "service/testsupport/ServiceTestSupport.h"

namespace qv::test {

// The arguments of an operation of user "tester" on db whose lines go into lines.
inline TBatchOpsArgs OperationArgs(Connection& db, std::vector<std::string>& lines) {
    TBatchOpsArgs args;
    args.DBConnection = &db;
    args.LogInUser.UserId = "tester";
    args.Log = [&lines](TObject*, const std::string& line) { lines.push_back(line); };
    return args;
}

// The names and texts of the operation's own published properties, those after the base's five;
// each must be read-only.
inline void OwnPublished(TBatchOps& op, std::vector<std::string>& names, std::vector<std::string>& texts) {
    TPublishedView view = op.Published();
    view.erase(view.begin(), view.begin() + 5);
    for (const TPublishedProp& p : view) {
        names.push_back(p.Name);
        texts.push_back(p.Get());
        EXPECT_FALSE(p.Set) << p.Name;
    }
}

class BatchOpsDb : public RecordsDb {
protected:
    void SetUp() override {
        RecordsDb::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        engine_ = std::make_unique<FakeEngineScope>();
    }
    void TearDown() override {
        engine_.reset();
        RecordsDb::TearDown();
    }
    TBatchOpsArgs Args() { return OperationArgs(db, lines); }
    FakeEngineScript& Engine() { return engine_->Script; }

    std::unique_ptr<FakeEngineScope> engine_;
    std::vector<std::string> lines;
};

class BatchEngineDb : public EngineTestDb {
protected:
    TBatchOpsArgs Args() { return OperationArgs(db, lines); }
    // Whether an operation line holds needle.
    bool Said(const std::string& needle) const {
        for (const std::string& l : lines)
            if (l.find(needle) != std::string::npos) return true;
        return false;
    }
    // Runs op over the accounts with the lines of this run only.
    void RunFor(TBatchOps& op, const std::vector<std::string>& accounts) {
        StringList list;
        for (const std::string& a : accounts) list.Add(a);
        lines.clear();
        op.ExecuteBatchOperations(list);
    }
    // Calls read on each transaction of acct but the fixture's own (described "seed"), in the order
    // they were written.
    void ForEachGeneratedTrans(const char* acct, const std::function<void(Query&)>& read) {
        Query q(&db);
        q.SetSQL("SELECT * FROM Portfolio_Transactions WHERE PTR_ClientAccountNumber = :Acct AND "
                 "(PTR_Description IS NULL OR PTR_Description <> 'seed') ORDER BY PTR_Sequence");
        q.Parameters().ParamByName("Acct").SetAsString(acct);
        q.Open();
        for (q.First(); !q.Eof(); q.Next()) read(q);
    }

    std::vector<std::string> lines;
};

class BatchServiceDb : public ::testing::TestWithParam<DbBackend> {
protected:
    // EngineWork: the valuation engine does the work; otherwise its double records it (Engine()).
    // Skips the PostgreSQL case without the tests' cluster.
    void Prepare(bool EngineWork) {
        saved_makers_ = GetRecClassMakers();
        saved_factory_ = GetFinEngineFactory();
        if (GetParam() == DbBackend::PostgreSQL) {
            std::string why;
            if (!product_db_.Create(why)) QV_WITHOUT_POSTGRES(why);
        }
        InstallFinOps();
        InstallRecordClasses();
        if (EngineWork)
            InstallEngine();
        else
            engine_ = std::make_unique<FakeEngineScope>();
        InstallBatchOps();
    }
    void StartService() {
        service_ = std::make_unique<RunningService>();
        OpenDb();
    }
    void StartMonitor() {
        monitor_ = std::make_unique<TestMonitor>(inst_);
        CreateGlobalBL();  // as the service's start-up does
        OpenDb();
    }
    void TearDown() override {
        db_.Close();
        service_.reset();
        if (monitor_) {
            monitor_.reset();
            FreeGlobalBL();
        }
        engine_.reset();
        SetBatchOpsLibrary({});
        SetFinEngineFactory(saved_factory_);
        SetCalcRecsFactory({});
        SetFsvOpsFactory({});
        SetRecClassMakers(saved_makers_);
        SetRecordOps(nullptr);
    }

    // Wraps each runner of the batch library so that Result tells what it answered.
    void RecordResults() {
        TBatchOpsLibrary library = BatchOpsLibrary();
        for (auto& [id, runner] : library.Runners) {
            runner = [this, inner = runner](std::int32_t job, TObject* context,
                                            std::unique_ptr<TClbkAppLogInfoType> holder,
                                            const TCallBackTerminateFuncType& terminated,
                                            const TCallBackFuncType& log) -> std::int32_t {
                try {
                    const std::int32_t r = inner(job, context, std::move(holder), terminated, log);
                    Record(job, std::to_string(r));
                    return r;
                } catch (const std::exception& e) {
                    Record(job, std::string("raised: ") + e.what());
                    throw;
                }
            };
        }
        SetBatchOpsLibrary(std::move(library));
    }
    // What the runner of the job last answered ("0", "-35") or raised ("raised: ...").
    std::string Result(int job) {
        std::lock_guard lock(results_mu_);
        return results_.count(job) ? results_[job] : "(not run)";
    }

    FakeEngineScript& Engine() { return engine_->Script; }
    // The test's own connection to the product database.
    Connection& Db() { return db_; }
    void Insert(int rectype, const std::vector<ColValue>& cols) { InsertRow(db_, rectype, cols); }
    // A column of every row, in the order the rows were written.
    std::vector<std::string> Stored(int rectype, const std::string& column) {
        return StoredColumn(db_, rectype, column, std::string(column.substr(0, 4)) + "Sequence");
    }

    TestInstallation inst_;
    ScopedClock clock_{std::make_shared<SteppingClock>(kFinOpsToday + 0.5)};
    PostgresProductDatabase product_db_;
    std::unique_ptr<RunningService> service_;
    std::unique_ptr<TestMonitor> monitor_;

private:
    void Record(int job, const std::string& what) {
        std::lock_guard lock(results_mu_);
        results_[job] = what;
    }
    void OpenDb() {
        db_.Open(TheServerSettings().GetConnectionParams(kQuorvelDBName));
        db_.SetFieldInfoSource(&CatalogueFieldInfo());
        CreateMissingTables(db_);
    }

    std::unique_ptr<FakeEngineScope> engine_;
    std::mutex results_mu_;
    std::map<int, std::string> results_;
    TRecClassMakers saved_makers_{};
    TFinEngineFactory saved_factory_;
    Connection db_;
};

}  // namespace qv::test
