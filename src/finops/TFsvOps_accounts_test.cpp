// Client look-ups by account number on both engines: one client field of an account's client, with an
// empty text for a text field that has no client row, and the client's rep id.
#include <gtest/gtest.h>

#include <string>

#include "finops/TFsvOps.h"
#include "finops/testsupport/FinOpsTestDb.h"
#include "schema/fs_TabDefs.h"

namespace qv::accounts_test {
namespace {

class AccountsDb : public test::FinOpsDb {
protected:
    void SetUp() override {
        FinOpsDb::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        Insert(1, {{"CDT_TaxIdentifier", "T1"}, {"CDT_RepId", "R1"}, {"CDT_LastName", "Hale"},
                   {"CDT_DateOfBirth", Variant::FromDate(EncodeDate(1960, 2, 29))}});
        Insert(3, {{"ADT_ClientAccountNumber", "A1"}, {"ADT_TaxIdentifier", "T1"}});
        Insert(3, {{"ADT_ClientAccountNumber", "A2"}, {"ADT_TaxIdentifier", "T404"}});  // no client row
        Insert(3, {{"ADT_ClientAccountNumber", "A3"}, {"ADT_TaxIdentifier", ""}});
    }
};

TEST_P(AccountsDb, ClientFieldOfAnAccountIsEmptyTextOnlyForTextFields) {
    const int repId = FieldIdByName(1, "CDT_RepId"), birth = FieldIdByName(1, "CDT_DateOfBirth");
    struct Case {
        const char* acct;
        int fld;
        bool assigned;
        std::string text;  // when assigned
    } cases[] = {
        {"A1", repId, true, "R1"},
        {"A1", FieldIdByName(1, "CDT_LastName"), true, "Hale"},
        {"A2", repId, true, ""},  // no client row: empty text
        {"A3", repId, true, ""},  // no client id
        {"NOPE", repId, true, ""},
        {"A2", birth, false, ""},  // not a text field: nothing
        {"A1", 0, false, ""},
        {"A1", 66, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.acct) + " field " + std::to_string(c.fld));
        const Variant v = Ops().GetCDTdataForAccountNum(c.acct, c.fld);
        EXPECT_EQ(!v.IsEmpty(), c.assigned);
        if (c.assigned) {
            EXPECT_EQ(v.AsString(), c.text);
        }
    }
    EXPECT_EQ(Ops().GetCDTdataForAccountNum("A1", birth).AsDate(), EncodeDate(1960, 2, 29));
    EXPECT_EQ(Ops().GetRepIdFromAccountNum("A1"), "R1");
    EXPECT_EQ(Ops().GetRepIdFromAccountNum("A2"), "");
}

QV_BOTH_BACKENDS(AccountsDb);

}  // namespace
}  // namespace qv::accounts_test
