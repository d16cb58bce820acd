// The recalculation service's follow-ups of a client's participant-account edits with the real fund
// calculator on both engines: the fund's count of participants holding shares follows the written
// change.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calcs/testsupport/FundTestDb.h"
#include "engine/testsupport/CalcRecsService.h"
#include "platform/db/MemDataSet.h"
#include "records/testsupport/RecordsTestDb.h"
#include "schema/fsv_ADTfields.h"

namespace qv::calcedits_fund_test {
namespace {

using test::kFund;
using test::kFundADT;
using test::kFundPFA;

class CalcEditsFundDb : public test::FundDb {
protected:
    int Holders() {
        return std::stoi(Stored(kFundADT, "ADT_FundAcctgParticipants", "ADT_ClientAccountNumber").at(0));
    }
    std::vector<std::string> lines;
};

TEST_P(CalcEditsFundDb, TheFundsCountOfHoldersFollowsAWrittenParticipantChange) {
    Participant("A", {{"PFA_CurShares", 100.0}});
    Participant("B", {{"PFA_CurShares", 50.0}});
    auto calc = test::MakeCalcRecs(db, lines);
    calc->Ops().PFXcalcs()->GetFAcalcs(kFund);  // bound before the edit, as in a client's session

    // a third holder comes
    auto stored = calc->Ops().GetADOrecWithSeqNum(
        kFundPFA, std::stoll(Stored(kFundPFA, "PFA_Sequence", "PFA_Sequence").at(0)), "*");
    ASSERT_TRUE(stored && stored->IsOnRecord());
    auto added = test::ClientCopy(*stored);
    added->Edit();
    added->FieldByName("PFA_FAccountNum").SetAsString("C");
    added->FieldByName("PFA_CurShares").SetAsFloat(30);
    added->Post();
    ASSERT_EQ(calc->ProcessRecordChanges(kFundPFA, *added, ukInsert), TDontApplyErrorType::daErrNoErrorDoApply);
    Participant("C", {{"PFA_CurShares", 30.0}});  // the client's write
    calc->ProcessAfterUpdateRecord(kFundPFA, *added, ukInsert, nullptr);
    EXPECT_EQ(Holders(), 3);

    // the second one goes
    auto second = calc->Ops().GetADOrecWithSeqNum(
        kFundPFA, std::stoll(Stored(kFundPFA, "PFA_Sequence", "PFA_Sequence").at(1)), "*");
    ASSERT_TRUE(second && second->IsOnRecord());
    auto gone = test::ClientEdit(*second, nullptr);
    gone->Delete();
    gone->SetShowDeleted(true);
    gone->First();
    ASSERT_EQ(calc->ProcessRecordChanges(kFundPFA, *gone, ukDelete), TDontApplyErrorType::daErrNoErrorDoApply);
    db.Execute("DELETE FROM " + std::string(RecTypeTableName(kFundPFA)) + " WHERE PFA_FAccountNum = 'B'");
    calc->ProcessAfterUpdateRecord(kFundPFA, *gone, ukDelete, nullptr);
    EXPECT_EQ(Holders(), 2);
}

QV_BOTH_BACKENDS(CalcEditsFundDb);

}  // namespace
}  // namespace qv::calcedits_fund_test
