#pragma once
// The facade's test database with the real record classes registered for the test's run.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "finops/RecClassIntf.h"
#include "finops/testsupport/FakeEngine.h"
#include "finops/testsupport/FinOpsTestDb.h"

namespace qv {
class DataSet;
class MemDataSet;
}  // namespace qv

namespace qv::test {

// A client program's copy of the record set's current row: the same columns with the row appended,
// so that its change log holds it as inserted.
std::unique_ptr<MemDataSet> ClientCopy(DataSet& stored);
// The copy of the stored row with the user's edit in its log (posted).
std::unique_ptr<MemDataSet> ClientEdit(DataSet& stored, const std::function<void(MemDataSet&)>& edit);

// A row's default columns with those of more in place of the ones of the same name (without regard
// to case) and the others of more after them.
std::vector<ColValue> WithColumns(std::vector<ColValue> defaults, const std::vector<ColValue>& more);

class RecordsDb : public FinOpsDb {
protected:
    void SetUp() override;
    void TearDown() override;

private:
    TRecClassMakers saved_{};
};

// RecordsDb whose facade ops_ is bound while the valuation-engine doubles are in place: it gets a
// FakePFXcalcs answering what Script() says.
class EngineRecordsDb : public RecordsDb {
protected:
    void SetUp() override;
    void TearDown() override;
    FakeEngineScript& Script() { return engine_->Script; }

    std::unique_ptr<FakeEngineScope> engine_;
};

// EngineRecordsDb with stored client and account rows (key columns, then any others).
class ClientAccountDb : public EngineRecordsDb {
protected:
    void Client(const std::string& taxId, std::vector<ColValue> more = {}) {
        more.push_back({"CDT_TaxIdentifier", taxId});
        Insert(1, more);
    }
    void Account(const std::string& acct, const std::string& taxId, std::vector<ColValue> more = {}) {
        more.push_back({"ADT_ClientAccountNumber", acct});
        more.push_back({"ADT_TaxIdentifier", taxId});
        Insert(3, more);
    }
};

}  // namespace qv::test
