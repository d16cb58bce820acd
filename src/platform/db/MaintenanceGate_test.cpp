// The maintenance gate on real connections of both engines: who waits, who gives up, and what a
// closing waits for.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "platform/db/Connection.h"
#include "platform/db/MaintenanceGate.h"
#include "platform/db/Query.h"
#include "platform/db/testsupport/DbTestSupport.h"
#include "platform/rtl/Exception.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

// Waits (really) for another thread's progress.
bool Eventually(const std::function<bool()>& cond) {
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// Opens the gate however a test ends.
struct GateOpener {
    ~GateOpener() { TheMaintenanceGate().Open(); }
};

class MaintenanceGateTest : public testdb::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        if (IsSkipped()) return;
        db.Execute("CREATE TABLE gate_t (v INTEGER)");
    }
    std::int64_t Count(Connection& c) {
        Query q(&c);
        q.SetSQL("SELECT COUNT(*) AS n FROM gate_t");
        q.Open();
        return q.Fields(0).AsInteger();
    }
};

TEST_P(MaintenanceGateTest, OthersWaitWhileClosedAndRunOnceOpenedTheCloserDoesNot) {
    Connection other;
    OpenAnother(other);
    GateOpener opener;
    MaintenanceGate& gate = TheMaintenanceGate();
    ASSERT_TRUE(gate.Close(5s));
    // the closing thread works on
    db.Execute("INSERT INTO gate_t (v) VALUES (1)");

    std::atomic<bool> statementDone{false}, transactionDone{false};
    auto statement = std::async(std::launch::async, [&] {
        other.Execute("INSERT INTO gate_t (v) VALUES (2)");
        statementDone = true;
    });
    Connection third;
    OpenAnother(third);
    auto transaction = std::async(std::launch::async, [&] {
        third.Atomically([&] { third.Execute("INSERT INTO gate_t (v) VALUES (3)"); });
        transactionDone = true;
    });
    ASSERT_TRUE(Eventually([&] { return gate.Waiters() == 2; }));
    EXPECT_FALSE(statementDone);
    EXPECT_FALSE(transactionDone);
    EXPECT_EQ(gate.OpenTransactions(), 0);

    gate.Open();
    statement.get();
    transaction.get();
    EXPECT_EQ(Count(db), 3);
}

TEST_P(MaintenanceGateTest, AWaiterGivesUpAfterItsCommandTimeoutWithTheReason) {
    Connection other;
    OpenAnother(other, 1);
    GateOpener opener;
    ASSERT_TRUE(TheMaintenanceGate().Close(5s));
    for (auto* work : {+[](Connection& c) { c.Execute("INSERT INTO gate_t (v) VALUES (1)"); },
                       +[](Connection& c) { c.BeginTrans(); }}) {
        try {
            std::async(std::launch::async, [&] { work(other); }).get();
            ADD_FAILURE() << "the statement ran while the gate was closed";
        } catch (const Exception& e) {
            EXPECT_NE(std::string(e.what()).find("database is being restored"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("waited 1 seconds. Try again when the restore has finished."),
                      std::string::npos)
                << e.what();
        }
    }
    EXPECT_FALSE(other.InTransaction());
    EXPECT_EQ(TheMaintenanceGate().OpenTransactions(), 0);
    TheMaintenanceGate().Open();
    EXPECT_EQ(Count(other), 0);
}

TEST_P(MaintenanceGateTest, AnOpenTransactionHoldsTheClosingAndRunsOnInsideIt) {
    Connection other;
    OpenAnother(other);
    other.BeginTrans();
    other.Execute("INSERT INTO gate_t (v) VALUES (1)");
    MaintenanceGate& gate = TheMaintenanceGate();
    GateOpener opener;
    EXPECT_EQ(gate.OpenTransactions(), 1);
    EXPECT_FALSE(std::async(std::launch::async, [&] { return gate.Close(100ms); }).get());
    // inside its transaction the other connection neither waits nor reopens
    other.Execute("INSERT INTO gate_t (v) VALUES (2)");
    other.CommitTrans();
    EXPECT_EQ(gate.OpenTransactions(), 0);
    gate.Open();

    // a transaction that ends while the closing waits lets it through
    other.BeginTrans();
    auto closing = std::async(std::launch::async, [&] { return gate.Close(10s); });
    ASSERT_TRUE(Eventually([&] { return gate.IsClosed(); }));
    other.RollbackTrans();
    EXPECT_TRUE(closing.get());
    gate.Open();
    EXPECT_EQ(Count(db), 2);
}

TEST_P(MaintenanceGateTest, AConnectionReopenedWhileTheGateIsClosedDoesNotPassItLater) {
    Connection other;
    OpenAnother(other, 1);
    MaintenanceGate& gate = TheMaintenanceGate();
    GateOpener opener;
    // a restore: other now reads an older generation
    ASSERT_TRUE(gate.Close(5s));
    gate.NoteRestored();
    gate.Open();

    // (a reopened connection has the settings of its parameters only, so no table of the test's own
    // PostgreSQL schema here)
    const auto select = [&] { other.Execute("SELECT 1"); };
    ASSERT_TRUE(gate.Close(5s));
    // on the closing thread its next statement reopens it and runs
    EXPECT_NO_THROW(select());
    // what that reopen recorded lets no other thread through the still closed gate
    EXPECT_THROW(std::async(std::launch::async, select).get(), Exception);
    gate.Open();
    EXPECT_NO_THROW(std::async(std::launch::async, select).get());
}

TEST_P(MaintenanceGateTest, ATransactionEndedOutsideTheConnectionIsCountedOnceAndNoLonger) {
    Connection other;
    OpenAnother(other);
    MaintenanceGate& gate = TheMaintenanceGate();
    GateOpener opener;
    other.BeginTrans();
    // ended by the engine, not through the connection's own commit or roll-back
    other.Execute("ROLLBACK");
    other.BeginTrans();
    EXPECT_EQ(gate.OpenTransactions(), 1);
    other.CommitTrans();
    EXPECT_EQ(gate.OpenTransactions(), 0);
    EXPECT_TRUE(gate.Close(100ms));
}

QV_BOTH_BACKENDS(MaintenanceGateTest);

}  // namespace
}  // namespace qv
