#pragma once
// The facade's test database with the real record classes registered for the test's run.
#include "finops/RecClassIntf.h"
#include "finops/testsupport/FinOpsTestDb.h"

namespace qv::test {

class RecordsDb : public FinOpsDb {
protected:
    void SetUp() override;
    void TearDown() override;

private:
    TRecClassMakers saved_{};
};

}  // namespace qv::test
