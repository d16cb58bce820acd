// Key and generic look-ups of the facade, on both engines.
#include <gtest/gtest.h>

#include "finops/TFsvOps.h"
#include "finops/testsupport/FinOpsTestDb.h"
#include "schema/fs_TabDefs.h"

namespace qv::lookups_test {
namespace {

class LookupsDb : public test::FinOpsDb {};

TEST_P(LookupsDb, ReadsOneAccountFieldOrTheTypesEmptyValue) {
    Insert(3, {{"ADT_ClientAccountNumber", "A-1"}, {"ADT_TaxIdentifier", "T1"}, {"ADT_IntClass", "GOLD"}});
    const int intClass = FieldIdByName(3, "ADT_IntClass");
    EXPECT_EQ(Ops().GetADTData("A-1 ", static_cast<std::uint8_t>(intClass)).AsString(), "GOLD");
    const Variant missing = Ops().GetADTData("NOPE", static_cast<std::uint8_t>(intClass));
    EXPECT_TRUE(missing.IsStr());
    EXPECT_EQ(missing.AsString(), "");
}

QV_BOTH_BACKENDS(LookupsDb);

}  // namespace
}  // namespace qv::lookups_test
