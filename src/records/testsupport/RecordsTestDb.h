#pragma once
// The facade's test database with the real record classes registered for the test's run.
#include <memory>

#include "finops/RecClassIntf.h"
#include "finops/testsupport/FakeEngine.h"
#include "finops/testsupport/FinOpsTestDb.h"

namespace qv::test {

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

}  // namespace qv::test
