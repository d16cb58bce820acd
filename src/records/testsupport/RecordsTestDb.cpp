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

}  // namespace qv::test
