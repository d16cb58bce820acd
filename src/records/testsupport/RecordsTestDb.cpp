#include "records/testsupport/RecordsTestDb.h"

#include "finops/RecordOps.h"
#include "records/RecordsStart.h"

namespace qv::test {

void RecordsDb::SetUp() {
    saved_ = GetRecClassMakers();
    InstallRecordClasses();
    FinOpsDb::SetUp();
}

void RecordsDb::TearDown() {
    FinOpsDb::TearDown();
    SetRecClassMakers(saved_);
    SetRecordOps(nullptr);
}

void EngineRecordsDb::SetUp() {
    RecordsDb::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    engine_ = std::make_unique<FakeEngineScope>();
    ops_ = NewOps();
}

void EngineRecordsDb::TearDown() {
    ops_.reset();
    engine_.reset();
    RecordsDb::TearDown();
}

}  // namespace qv::test
