// The recalculation service's follow-ups of a client program's grid edits, on both engines: whether a
// pending insert may be applied (duplicates, frozen periods), the securities a blotter row brings,
// the layers of a fee schedule, a deleted valuation and the batch deletes.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/fsv_CalcRecs.h"
#include "engine/testsupport/CalcRecsService.h"
#include "engine/testsupport/ColValues.h"
#include "engine/testsupport/EngineTestDb.h"
#include "finops/PFXcalcsIntf.h"
#include "finops/TFsvOps.h"
#include "finops/testsupport/FakeEngine.h"
#include "platform/db/MemDataSet.h"
#include "platform/net/testsupport/ClosedPort.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Variant.h"
#include "records/testsupport/RecordsTestDb.h"
#include "schema/fs_TabDefs.h"
#include "schema/fs_TabView.h"
#include "schema/fsv_CDSrec.h"
#include "service/testsupport/RecordingJobServer.h"

namespace qv::calcedits_test {
namespace {

using Texts = std::vector<std::string>;

// The tests lean on the order of these days: kDay2 serves as the frozen, edited or deleted day,
// with kDay1 before it and kDay3 after it. A TDateTime counts in days, so kDay2 + 1 is April 21.
const TDateTime kDay1 = EncodeDate(2024, 4, 10), kDay2 = EncodeDate(2024, 4, 20), kDay3 = EncodeDate(2024, 5, 10);

Variant D(TDateTime d) { return Variant::FromDate(d); }

// Fixture shared by the tests: it builds the row sets a client program would send, and collects in
// one list the progress text of the services it makes. The helpers differ in what the database
// knows: Inserted and Deleted leave the stored row as it was, while Written changes it too, for
// follow-ups that run after the write.
class CalcEditsDb : public test::EngineTestDb {
protected:
    // Each call makes a new service over the same database and the same lines. A test that depends
    // on something a service remembers between calls, such as a cached price, has to hold on to
    // one instance.
    std::unique_ptr<TEngineCalcRecs> Service() { return test::MakeCalcRecs(db, lines); }
    // Matches any part of a line, over everything gathered since lines was last cleared. A test
    // that asks what one call reported must clear lines before that call.
    bool Logged(const std::string& text) const {
        for (const std::string& l : lines)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
    // A client's pending insert: a copy of the stored row of Rectype with sequence number seq,
    // edited by edit.
    std::unique_ptr<MemDataSet> Inserted(int rectype, const std::string& seq,
                                         const std::function<void(MemDataSet&)>& edit) {
        auto stored = Ops().GetADOrecWithSeqNum(static_cast<std::uint8_t>(rectype), std::stoll(seq), "*");
        EXPECT_TRUE(stored && stored->IsOnRecord());
        // The copy starts with the stored row's values, so without an edit it is an exact
        // duplicate of that row. The duplicate case below relies on this.
        auto ds = test::ClientCopy(*stored);
        ds->Edit();
        if (edit) edit(*ds);
        ds->Post();
        return ds;
    }
    // A client's pending delete of the stored row with sequence number seq.
    std::unique_ptr<MemDataSet> Deleted(int rectype, const std::string& seq) {
        auto stored = Ops().GetADOrecWithSeqNum(static_cast<std::uint8_t>(rectype), std::stoll(seq), "*");
        EXPECT_TRUE(stored && stored->IsOnRecord());
        auto ds = test::ClientEdit(*stored, nullptr);
        ds->Delete();
        // The deleted row drops out of sight in the client's set. Showing deleted rows and going
        // back to the first puts the set on that row again, so that the service can read which row
        // is to go.
        ds->SetShowDeleted(true);
        ds->First();
        return ds;
    }
    // The column is both the value read and the sort order, so the numbers come back ascending.
    // The tests take at(0) for the row they inserted first and at(1) for the second.
    Texts Seqs(int rectype, const std::string& column) { return Stored(rectype, column, column); }
    // A client's change of the stored row with sequence number seq, already written: the row as
    // stored now and the client's set with the change in its log.
    std::unique_ptr<MemDataSet> Written(int rectype, const std::string& seq,
                                        const std::function<void(MemDataSet&)>& edit) {
        return Written(rectype, Ops().GetADOrecWithSeqNum(static_cast<std::uint8_t>(rectype), std::stoll(seq), "*"),
                       edit);
    }
    // Takes over the stored row object and uses it for both halves: the client's set is made from
    // it, then the same object carries the change into the table.
    std::unique_ptr<MemDataSet> Written(int rectype, std::unique_ptr<TADOrec> stored,
                                        const std::function<void(MemDataSet&)>& edit) {
        EXPECT_TRUE(stored && stored->IsOnRecord());
        // The client's set has to be made before the stored row is edited. Made afterwards, it
        // would start from the new values, and its log would hold no old value to compare with.
        auto ds = test::ClientEdit(*stored, edit);
        stored->FsEdit();
        for (int i = 0; i < ds->FieldCount(); ++i) {
            const Field& f = ds->Fields(i);
            // Only columns whose value differs from the old one are copied. For a blotter quantity
            // changed from 1 to 3, that one column is written and the others are not touched.
            if (!(f.AsVariant() == f.OldValue())) stored->SeTFld(FieldIdByName(rectype, f.FieldName()), f.AsVariant());
        }
        stored->FsPost();
        // Sends the posted change to the table, so a service called next finds the new values
        // stored while the client's set still tells the old ones.
        stored->UpdateBatch(arAll);
        return ds;
    }

    Texts lines;
};

// ---- whether a pending insert may be applied

TEST_P(CalcEditsDb, AnInsertIntoTheFrozenPeriodOrADuplicateIsRefused) {
    Insert(3, test::UnaccruedAccountRow("A-1"));
    Insert(3, test::UnaccruedAccountRow("F-1", {{"ADT_FundAccounting", true}}));
    Insert(19, test::PricedSecurityRow("ACME"));
    // One frozen valuation on kDay2 per account closes that account's period up to and including
    // that day, for ordinary and fund transactions alike.
    for (const char* acct : {"A-1", "F-1"})
        Insert(13, {{"PVL_ClientAccountNumber", acct}, {"PVL_Date", D(kDay2)}, {"PVL_IsFrozen", true}});
    // The stored transaction is dated kDay3, after the frozen day. Its unchanged copy can
    // therefore be refused only as a duplicate, not as a frozen row.
    Insert(12, test::TradeRow("A-1", kDay3, "BUY", "ACME", 10, -1000));
    Insert(17, {{"PFT_PortfolioId", "F-1"},
                {"PFT_Date", D(kDay3)},
                {"PFT_FAccountNum", "P-1"},
                {"PFT_TAC", "BUY"},
                {"PFT_Amount", Currency::FromDouble(500)}});
    const std::string trade = Seqs(12, "PTR_Sequence").at(0), fund = Seqs(17, "PFT_Sequence").at(0);

    // The dates walk over the border of the frozen period: April 10 and April 20 are refused,
    // April 21 is accepted, so the frozen day itself belongs to the closed period. A changed date
    // also keeps the copy from being a duplicate.
    struct Case {
        const char* what;
        int rectype;
        const char* dateColumn;  // nullptr: the stored row's own values
        TDateTime date;
        TDontApplyErrorType result;
        const char* line;  // the progress line, or nullptr
    } cases[] = {
        {"a copy of a stored transaction", 12, nullptr, 0, TDontApplyErrorType::daErrRecIsDupMsg, nullptr},
        {"a transaction before the frozen date", 12, "PTR_Date", kDay1, TDontApplyErrorType::daErrFrozenRecMsg,
         "PTR record insert failed due to frozen records."},
        {"a transaction on the frozen date", 12, "PTR_Date", kDay2, TDontApplyErrorType::daErrFrozenRecMsg,
         "PTR record insert failed due to frozen records."},
        {"a transaction after it", 12, "PTR_Date", kDay2 + 1, TDontApplyErrorType::daErrNoErrorDoApply, nullptr},
        {"a fund transaction before the frozen date", 17, "PFT_Date", kDay1, TDontApplyErrorType::daErrFrozenRecMsg,
         "PFT record insert failed due to frozen records."},
        {"a fund transaction after it", 17, "PFT_Date", kDay3 + 1, TDontApplyErrorType::daErrNoErrorDoApply,
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lines.clear();
        // The script keeps its calls from case to case, so the check compares with the count
        // before this case and not with zero.
        const int propagatedBefore = script_.Count("UpdatePfrecsForPFTChg");
        auto ds = Inserted(c.rectype, c.rectype == 12 ? trade : fund, [&](MemDataSet& d) {
            if (c.dateColumn) d.FieldByName(c.dateColumn).SetAsDateTime(c.date);
        });
        EXPECT_EQ(Service()->ProcessRecordChanges(static_cast<std::uint8_t>(c.rectype), *ds, ukInsert), c.result);
        // Checked in both directions: a frozen refusal must leave a line, while an accepted insert
        // and a duplicate must leave none.
        EXPECT_EQ(Logged("record insert failed"), c.line != nullptr);
        if (c.line) {
            EXPECT_TRUE(Logged(c.line));
        }
        // only an accepted fund transaction goes on to its fund
        const bool propagated = c.rectype == 17 && c.result == TDontApplyErrorType::daErrNoErrorDoApply;
        EXPECT_EQ(script_.Count("UpdatePfrecsForPFTChg"), propagatedBefore + (propagated ? 1 : 0));
    }
    // a transaction in a symbol without a security row brings one
    auto unknown = Inserted(12, trade, [](MemDataSet& d) { d.FieldByName("PTR_Symbol").SetAsString("NEWCO"); });
    // The copy keeps the date kDay3, so it is not frozen, and its new symbol sets it apart from
    // the stored transaction. The security row is added during this call, before the client has
    // written its transaction.
    EXPECT_EQ(Service()->ProcessRecordChanges(12, *unknown, ukInsert), TDontApplyErrorType::daErrNoErrorDoApply);
    EXPECT_EQ(Stored(19, "SLF_Symbol", "SLF_Symbol"), (Texts{"ACME", "NEWCO"}));
    // a change of the stored row itself is no duplicate of it
    auto edit = test::ClientEdit(*Ops().GetADOrecWithSeqNum(12, std::stoll(trade), "*"),
                                 [](MemDataSet& d) { d.FieldByName("PTR_Quantity").SetAsFloat(12); });
    EXPECT_EQ(Service()->ProcessRecordChanges(12, *edit, ukModify), TDontApplyErrorType::daErrNoErrorDoApply);
}

// Descriptions and CUSIPs flow both ways between a pending blotter row and its security: whichever
// side is blank takes the other's value. The security's side is read back from the table, the
// blotter's side from the client's own set, which the service edits in place.
TEST_P(CalcEditsDb, ABlotterRowAddsItsUnknownSecurityAndSharesABlankDescriptionWithIt) {
    Insert(3, test::UnaccruedAccountRow("A-1"));
    Insert(19, test::PricedSecurityRow("ACME"));
    Insert(19, test::PricedSecurityRow("OLDCO", {{"SLF_Description", "Old Company"}, {"SLF_Cusip", "OLD000001"}}));
    // This row only serves as the pattern for the pending inserts; each case replaces its symbol,
    // description and CUSIP. It is put straight into the table and so brings no security itself.
    Insert(4, {{"ATB_ClientAccountNumber", "A-1"}, {"ATB_ExecDate", D(kDay1)}, {"ATB_Symbol", "ACME"},
               {"ATB_TAC", "BUY"}, {"ATB_Quantity", 1.0}});
    const std::string blotter = Seqs(4, "ATB_Sequence").at(0);

    struct Case {
        const char* symbol;
        const char* descr;
        const char* cusip;
        const char* securityDescr;  // the security row afterwards
        const char* securityCusip;
        const char* rowDescr;  // the blotter row's new values
        const char* rowCusip;
    } cases[] = {
        // unknown: added, with the row's description and CUSIP
        {"NEWCO", "New Company Inc", "NEW000001", "New Company Inc", "NEW000001", "New Company Inc", "NEW000001"},
        // the security lacks them: it takes the row's
        {"ACME", "Acme Corp", "ACM000001", "Acme Corp", "ACM000001", "Acme Corp", "ACM000001"},
        // the row lacks them: it takes the security's
        {"OLDCO", "", "", "Old Company", "OLD000001", "Old Company", "OLD000001"},
    };
    // The cases run on one database and nothing is cleared between them, which is why NEWCO from
    // the first case still stands in the checks after the loop.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symbol);
        auto ds = Inserted(4, blotter, [&](MemDataSet& d) {
            d.FieldByName("ATB_Symbol").SetAsString(c.symbol);
            d.FieldByName("ATB_Description").SetAsString(c.descr);
            d.FieldByName("ATB_CUSIP").SetAsString(c.cusip);
        });
        ASSERT_EQ(Service()->ProcessRecordChanges(4, *ds, ukInsert), TDontApplyErrorType::daErrNoErrorDoApply);
        auto sec = Ops().GetSLFrec(c.symbol, "*");
        ASSERT_TRUE(sec && sec->IsOnRecord());
        EXPECT_EQ(VarToStr(sec->TFldValue(FieldIdByName(19, "SLF_Description"))), c.securityDescr);
        EXPECT_EQ(VarToStr(sec->TFldValue(FieldIdByName(19, "SLF_Cusip"))), c.securityCusip);
        EXPECT_EQ(ds->FieldByName("ATB_Description").AsString(), c.rowDescr);
        EXPECT_EQ(ds->FieldByName("ATB_CUSIP").AsString(), c.rowCusip);
    }
    // the added security is approved, with its computed row
    EXPECT_EQ(Stored(19, "SLF_Symbol", "SLF_Symbol"), (Texts{"ACME", "NEWCO", "OLDCO"}));
    EXPECT_TRUE(Ops().GetSLFrec("NEWCO", "*")->TFldValue(FieldIdByName(19, "SLF_ApprovalStatus")).AsBoolean());
    // Only the security the service added has a computed row. ACME and OLDCO were put straight
    // into the table, and ACME gains none even though the service filled in its description.
    EXPECT_EQ(Stored(20, "SLC_Symbol", "SLC_Symbol"), (Texts{"NEWCO"}));
}

// A schedule is the set of rows with the same representative, fee class and effective date. The
// first three rows are layers of one schedule; each of the other three differs from it in exactly
// one of those columns and so must stay as it is.
TEST_P(CalcEditsDb, AChangedFeeMethodGoesToTheOtherLayersOfTheSameScheduleOnly) {
    struct Row {
        const char* rep;
        const char* cls;
        TDateTime date;
        double min;
    } rows[] = {{"R1", "STD", kDay1, 0}, {"R1", "STD", kDay1, 100000}, {"R1", "STD", kDay1, 500000},
                {"R1", "STD", kDay2, 0}, {"R1", "ALT", kDay1, 0},      {"R2", "STD", kDay1, 0}};
    for (const Row& r : rows)
        Insert(7, {{"AFR_RepId", r.rep},
                   {"AFR_FeeClass", r.cls},
                   {"AFR_EffectiveDate", D(r.date)},
                   {"AFR_MinAmount", Currency::FromDouble(r.min)},
                   {"AFR_FeeMethod", 1},
                   {"AFR_FeeLayering", 0},
                   {"AFR_FeeRate", 1.0}});
    // The layer starting at 0 is the one edited; those starting at 100000 and 500000 are the ones
    // expected to follow it.
    const std::string first = Seqs(7, "AFR_Sequence").at(0);
    auto ds = test::ClientEdit(*Ops().GetADOrecWithSeqNum(7, std::stoll(first), "*"), [](MemDataSet& d) {
        d.FieldByName("AFR_FeeMethod").SetAsInteger(3);
        d.FieldByName("AFR_FeeLayering").SetAsInteger(1);
        d.FieldByName("AFR_FeeRate").SetAsFloat(0.5);
    });
    ASSERT_EQ(Service()->ProcessRecordChanges(7, *ds, ukModify), TDontApplyErrorType::daErrNoErrorDoApply);
    // the edited row is the client's to write; its rate stays its own
    EXPECT_EQ(Stored(7, "AFR_FeeMethod", "AFR_Sequence"), (Texts{"1", "3", "3", "1", "1", "1"}));
    // The first value is still 0 because the edit exists only in the client's set. The second and
    // third rows take the new layering, just as they take the new method.
    EXPECT_EQ(Stored(7, "AFR_FeeLayering", "AFR_Sequence"), (Texts{"0", "1", "1", "0", "0", "0"}));
    // The client's new rate of 0.5 must appear nowhere: not in the edited row, which is not yet
    // written, and not in the other layers, which keep rates of their own.
    EXPECT_EQ(Stored(7, "AFR_FeeRate", "AFR_Sequence"), (Texts{"1", "1", "1", "1", "1", "1"}));
}

// ---- after a change was written

TEST_P(CalcEditsDb, AWrittenChangeRunsItsTypesFollowUpInTheEngine) {
    // The scope puts an engine double in place for this test, and its script records the calls, so
    // what is checked is which engine call a change leads to and not what that call computes.
    test::FakeEngineScope fake;
    Insert(1, {{"CDT_TaxIdentifier", "C-1"}});
    Insert(3, test::UnaccruedAccountRow("A-1"));
    Insert(12, test::TradeRow("A-1", kDay2, "BUY", "ACME", 10, -1000));
    struct Case {
        const char* what;
        int rectype;
        const char* column;  // edited column and its new text
        const char* value;
        const char* call;  // the engine call, with its first argument
        const char* arg;
    } cases[] = {
        {"a transaction", 12, "PTR_Quantity", "12", "PerturbDownstreamPFrecs", "12"},
        {"a client", 1, "CDT_LastName", "Smith", "ResetRelevantADTrec", ""},
        {"an account", 3, "ADT_AccountTitle", "New title", "ResetRelevantADTrec", "A-1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A type without a sequence column gives an empty name here. Its row is then looked up by
        // its bookmark value, the tax identifier C-1 or the account number A-1.
        const std::string seqColumn(SequenceFieldName(c.rectype));
        auto stored = seqColumn.empty() ? Ops().GetUniqueADOrecForBookMarkValue(
                                              static_cast<std::uint8_t>(c.rectype),
                                              Variant(c.rectype == 1 ? "C-1" : "A-1"), "*")
                                        : Ops().GetADOrecWithSeqNum(static_cast<std::uint8_t>(c.rectype),
                                                                    std::stoll(Seqs(c.rectype, seqColumn).at(0)), "*");
        ASSERT_TRUE(stored && stored->IsOnRecord());
        auto ds = test::ClientEdit(*stored, [&](MemDataSet& d) { d.FieldByName(c.column).SetAsString(c.value); });
        // Two of the cases expect the same engine call, so the earlier calls are counted first and
        // only the newest one is examined.
        const int before = fake.Script.Count(c.call);
        Service()->ProcessAfterUpdateRecord(static_cast<std::uint8_t>(c.rectype), *ds, ukModify, nullptr);
        const auto calls = fake.Script.Named(c.call);
        // This has to stop the test on a mismatch, because the next line reads the last call and
        // needs the list not to be empty.
        ASSERT_EQ(static_cast<int>(calls.size()), before + 1);
        EXPECT_EQ(VarToStr(calls.back().Args.at(0)), c.arg);
    }
}

// The participant's old and new numbers come from the client's set, and the fund from its row.
// Both are needed to find the transactions to rename: a match on the number P-1 alone would also
// change F-2.
TEST_P(CalcEditsDb, ARenumberedParticipantIsRenamedInItsFundsRowsAndTheFundCalculatorIsMadeAgain) {
    Insert(3, test::UnaccruedAccountRow("F-1", {{"ADT_FundAccounting", true}}));
    Insert(3, test::UnaccruedAccountRow("F-2", {{"ADT_FundAccounting", true}}));
    Insert(16, {{"PFA_PortfolioId", "F-1"}, {"PFA_Date", D(kDay1)}, {"PFA_FAccountNum", "P-1"}});
    // the same number in another fund is another participant
    for (const char* fund : {"F-1", "F-2"}) {
        Insert(17, {{"PFT_PortfolioId", fund},
                    {"PFT_Date", D(kDay2)},
                    {"PFT_FAccountNum", "P-1"},
                    {"PFT_TAC", "BUY"},
                    {"PFT_Amount", Currency::FromDouble(500)}});
    }
    const std::string participant = Seqs(16, "PFA_Sequence").at(0);
    auto ds = test::ClientEdit(*Ops().GetADOrecWithSeqNum(16, std::stoll(participant), "*"),
                               [](MemDataSet& d) { d.FieldByName("PFA_FAccountNum").SetAsString("P-9"); });
    auto calc = Service();
    // Asking for the fund's calculator beforehand makes sure that one exists, so the count taken
    // next can show it being replaced. The same service must then run the follow-up.
    calc->Ops().PFXcalcs()->GetFAcalcs("F-1");
    const int made = faMade_;

    calc->ProcessAfterUpdateRecord(16, *ds, ukModify, nullptr);

    EXPECT_EQ(Stored(17, "PFT_PortfolioId || ' ' || PFT_FAccountNum", "PFT_Sequence"), (Texts{"F-1 P-9", "F-2 P-1"}));
    EXPECT_EQ(faMade_, made + 1) << "the fund's accounts are read again by a new calculator";
}

// A program-only row holds the portfolio's figures for a day without a custodian account. When an
// edit moves the custodian's row, or a blotter row of its account, to the same client account, the
// two rows must become one. An edit that leaves the account alone must not set this off.
TEST_P(CalcEditsDb, ARowMovedToTheProgramAccountIsMatchedWithItsProgramOnlyRow) {
    struct Case {
        const char* what;
        int rectype;  // the edited row: the custodian row itself, or a blotter row naming its account
        const char* column;
        const char* value;
        bool matched;
    } cases[] = {
        {"a custodian row given the program account", 5, "ARC_ClientAccountNumber", "A1", true},
        {"a custodian row's quantity", 5, "ARC_ReconQty", "120", false},
        {"a blotter row given the program account", 4, "ATB_ClientAccountNumber", "A1", true},
        {"a blotter row's quantity", 4, "ATB_Quantity", "3", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both tables are emptied for each case, since a merge in one case removes a row and the
        // checks count on exactly two reconciliation rows at the start.
        Clear(4);
        Clear(5);
        // before the edit, the custodian row stands under another account unless only a quantity changes
        const char* before = c.matched ? "A-0" : "A1";
        // the program-only row comes first among the program account's rows of the day
        Insert(5, {{"ARC_BrokerDealerAcctNo", ""}, {"ARC_ClientAccountNumber", "A1"}, {"ARC_Symbol", "ACME"},
                   {"ARC_ReconDate", D(kDay2)}, {"ARC_PortfolioDate", D(kDay2)}, {"ARC_PFQty", 90.0},
                   {"ARC_PFPrice", 10.0}, {"ARC_PFValue", Currency::FromDouble(900)}});
        Insert(5, {{"ARC_BrokerDealerAcctNo", "N-1"}, {"ARC_ClientAccountNumber", before}, {"ARC_Symbol", "ACME"},
                   {"ARC_ReconDate", D(kDay2)}, {"ARC_ReconQty", 100.0}, {"ARC_ReconPrice", 10.0},
                   {"ARC_ReconValue", Currency::FromDouble(1000)}});
        // The blotter row shares broker account N-1, symbol and day with the custodian row. Those
        // are what tie the two together when only the blotter row is given the new account.
        Insert(4, {{"ATB_BrokerDealerAcctNo", "N-1"}, {"ATB_ClientAccountNumber", before}, {"ATB_ExecDate", D(kDay2)},
                   {"ATB_Symbol", "ACME"}, {"ATB_TAC", "BUY"}, {"ATB_Quantity", 1.0}});
        // The program-only row was inserted first, so the custodian row is the second in sequence
        // order.
        const std::string custodian = Seqs(5, "ARC_Sequence").at(1);
        auto ds = Written(c.rectype, c.rectype == 5 ? custodian : Seqs(4, "ATB_Sequence").at(0),
                          [&](MemDataSet& d) { d.FieldByName(c.column).SetAsString(c.value); });

        Service()->ProcessAfterUpdateRecord(static_cast<std::uint8_t>(c.rectype), *ds, ukModify, nullptr);

        const Texts rows = Stored(5, "ARC_Sequence", "ARC_Sequence");
        if (!c.matched) {
            EXPECT_EQ(rows.size(), 2u) << "nothing moved";
            continue;
        }
        EXPECT_EQ(rows, Texts{custodian}) << "the program-only row went into the custodian row";
        auto merged = Ops().GetADOrecWithSeqNum(5, std::stoll(custodian), "*");
        ASSERT_TRUE(merged && merged->IsOnRecord());
        // The custodian row was inserted without portfolio figures, so 90 and 900 can only have
        // come from the program-only row that was merged into it.
        EXPECT_EQ(merged->TFldValue(FieldIdByName(5, "ARC_PFQty")).AsDouble(), 90);
        EXPECT_EQ(merged->TFldValue(FieldIdByName(5, "ARC_PFValue")).AsCurrency().ToDouble(), 900);
    }
}

// The three custodian rows differ only in their day, so account and symbol alone would fit all of
// them. Only the row of kDay2, the day of both the blotter row and the program-only row, may
// receive the quantity of 90.
TEST_P(CalcEditsDb, ABlotterRowsProgramOnlyRowGoesToTheCustodianRowOfItsOwnDay) {
    for (const TDateTime day : {kDay1, kDay2, kDay3})
        Insert(5, {{"ARC_BrokerDealerAcctNo", "N-1"}, {"ARC_ClientAccountNumber", "A-0"}, {"ARC_Symbol", "ACME"},
                   {"ARC_ReconDate", D(day)}, {"ARC_ReconQty", 100.0}, {"ARC_ReconValue", Currency::FromDouble(1000)}});
    Insert(5, {{"ARC_BrokerDealerAcctNo", ""}, {"ARC_ClientAccountNumber", "A1"}, {"ARC_Symbol", "ACME"},
               {"ARC_ReconDate", D(kDay2)}, {"ARC_PortfolioDate", D(kDay2)}, {"ARC_PFQty", 90.0},
               {"ARC_PFValue", Currency::FromDouble(900)}});
    Insert(4, {{"ATB_BrokerDealerAcctNo", "N-1"}, {"ATB_ClientAccountNumber", "A-0"}, {"ATB_ExecDate", D(kDay2)},
               {"ATB_Symbol", "ACME"}, {"ATB_TAC", "BUY"}, {"ATB_Quantity", 1.0}});
    auto ds = Written(4, Seqs(4, "ATB_Sequence").at(0),
                      [](MemDataSet& d) { d.FieldByName("ATB_ClientAccountNumber").SetAsString("A1"); });

    Service()->ProcessAfterUpdateRecord(4, *ds, ukModify, nullptr);

    // the portfolio's figures of a day are set against the custodian's of the same day
    EXPECT_EQ(Stored(5, "ARC_PFQty", "ARC_ReconDate"), (Texts{"NULL", "90", "NULL"}));
}

// A renamed security carries its symbol into the transactions as one unit of its own, which stands
// even when the position job that follows cannot be handed on.
TEST_P(CalcEditsDb, ARenamedSecurityKeepsItsRenamedTransactionsWhenItsPositionJobCannotBeSubmitted) {
    Insert(3, test::UnaccruedAccountRow("A-1"));
    RecordingJobServer server;
    // A port on which nobody listens, so handing on the job fails in the second pass.
    ClosedPort nobody;
    const std::pair<const char*, std::uint16_t> servers[] = {{"submitted", server.Port()},
                                                             {"no job server", nobody.Port()}};
    // The pass with the working server comes first, and its job is read as number 0.
    for (const auto& [what, port] : servers) {
        SCOPED_TRACE(what);
        Clear(12);
        Clear(19);
        Clear(20);
        Insert(19, test::PricedSecurityRow("ACME", {{"SLF_PriceFactor", 1.0}}));
        Insert(12, test::TradeRow("A-1", kDay2, "BUY", "ACME", 10, -1000));
        // The port must be set before the service runs, because the follow-up submits the job
        // itself.
        SetJobServerPort(port);
        auto ds = Written(19, Ops().GetSLFrec("ACME", "*"), [](MemDataSet& d) {
            d.FieldByName("SLF_Symbol").SetAsString("ACMX");
            d.FieldByName("SLF_PriceFactor").SetAsFloat(2);
        });
        const bool submitted = port == server.Port();
        if (submitted) {
            Service()->ProcessAfterUpdateRecord(19, *ds, ukModify, nullptr);
            const Texts job = server.Received(0);
            ASSERT_GE(job.size(), 3u);
            // The job has to name the security by its new symbol, since the transactions no longer
            // carry the old one by then.
            EXPECT_EQ(job[0], "23");
            EXPECT_EQ(job[2], "ACMX");
        } else {
            try {
                Service()->ProcessAfterUpdateRecord(19, *ds, ukModify, nullptr);
                ADD_FAILURE() << "no failure reported";
            } catch (const std::exception& e) {
                // The failure must reach the caller and name the record type; a swallowed one
                // would leave the client believing that the positions are being recomputed.
                EXPECT_NE(std::string(e.what()).find("record of type 19 failed"), std::string::npos) << e.what();
            }
        }
        // Checked after both passes. If the rename shared a transaction with the submission, the
        // failed second pass would roll it back and leave ACME here.
        EXPECT_EQ(Stored(12, "PTR_Symbol", "PTR_Sequence"), Texts{"ACMX"});
    }
}

TEST_P(CalcEditsDb, AnEditedClosingPriceIsReadAgainOnceWritten) {
    Insert(19, test::PricedSecurityRow("ACME"));
    DailyCloses("ACME", kDay2, kDay2, 10);
    // One service is kept for the whole test, because the price it has cached is the very thing
    // being tested.
    auto calc = Service();
    const auto close = [&] {
        std::string source;
        TDateTime when = 0;
        TDnloadType dnload = TDnloadType::DontDnload;
        bool intraday = false;
        return calc->Ops().GetPHMktPrice(kDay2, "ACME", Variant(), false, source, when, dnload, intraday, 0, false,
                                         "");
    };
    // This first reading also fills the cache. Without it, the reading after the write would find
    // 12 at once and show nothing about the follow-up.
    ASSERT_EQ(close(), 10);
    auto ds = Written(23, Seqs(23, "SPH_Sequence").at(0),
                      [](MemDataSet& d) { d.FieldByName("SPH_Close").SetAsFloat(12); });
    EXPECT_EQ(close(), 10) << "the cached price, until the follow-up";
    calc->ProcessAfterUpdateRecord(23, *ds, ukModify, nullptr);
    EXPECT_EQ(close(), 12);
}

// ---- deletes

TEST_P(CalcEditsDb, DeletingAValuationDeletesItsPositionsAndResumsTheNextValuation) {
    // The gains run on from valuation to valuation, while taxes and interest belong to each period
    // alone. Removing the middle valuation therefore has to add its taxes and interest to the next
    // one, and measure that one's gain from the first.
    Insert(3, test::UnaccruedAccountRow("A-1"));
    Insert(3, test::UnaccruedAccountRow("A-2"));
    struct Val {
        const char* acct;
        TDateTime date;
        double invGain, taxes, margin;
    } vals[] = {{"A-1", kDay1, 100, 1, 1}, {"A-1", kDay2, 180, 50, 7}, {"A-1", kDay3, 250, 10, 3},
                {"A-2", kDay2, 0, 0, 0}};
    for (const Val& v : vals)
        Insert(13, {{"PVL_ClientAccountNumber", v.acct},
                    {"PVL_Date", D(v.date)},
                    {"PVL_Value", Currency::FromDouble(1000)},
                    {"PVL_NetInvestment", Currency::FromDouble(900)},
                    {"PVL_InvGain", Currency::FromDouble(v.invGain)},
                    {"PVL_PeriodEstTaxes", Currency::FromDouble(v.taxes)},
                    {"PVL_MarginInterest", Currency::FromDouble(v.margin)}});
    for (const auto& [acct, day, symbol] :
         {std::tuple{"A-1", kDay2, "ACME"}, {"A-1", kDay2, "(CASH)"}, {"A-1", kDay3, "ACME"}, {"A-2", kDay2, "ACME"}})
        Insert(14, {{"PPO_ClientAccountNumber", acct}, {"PPO_Date", D(day)}, {"PPO_Symbol", symbol},
                    {"PPO_Position", 1.0}});
    const std::string second = Seqs(13, "PVL_Sequence").at(1);

    // Only the client's set has lost the row; the table still holds the valuation when the service
    // is called. The re-sum must therefore look past it to the one of kDay1.
    auto ds = Deleted(13, second);
    Service()->ProcessRecordDeletes(13, *ds);

    EXPECT_EQ(Stored(14, "PPO_ClientAccountNumber || ' ' || PPO_Symbol", "PPO_Sequence"),
              (Texts{"A-1 ACME", "A-2 ACME"}))
        << "only the deleted valuation's own positions go";
    // the next valuation takes over the deleted period's taxes and interest; its gain runs from the one before
    auto next = Ops().GetPVLrecsForDateRange("A-1", kDay3, kDay3, "*");
    ASSERT_TRUE(next && next->IsOnRecord());
    const auto money = [&](const char* column) {
        return next->TFldValue(FieldIdByName(13, column)).AsCurrency().ToDouble();
    };
    // The deleted period's 50 and the next period's own 10 make 60; for the margin interest, 7 and
    // 3 make 10.
    EXPECT_DOUBLE_EQ(money("PVL_PeriodEstTaxes"), 60);
    EXPECT_DOUBLE_EQ(money("PVL_MarginInterest"), 10);
    // The gain is 250 less the 100 of kDay1, which gives 150. Measured from the deleted
    // valuation's 180 it would be 70.
    EXPECT_DOUBLE_EQ(money("PVL_PeriodGain"), 150);
}

TEST_P(CalcEditsDb, AFailingResumOfTheNextValuationKeepsTheDeletedValuationsPositionsAndSaysSo) {
    // the engine double has no period re-sum: it raises
    test::FakeEngineScope fake;
    Insert(3, test::UnaccruedAccountRow("A-1"));
    for (const TDateTime day : {kDay2, kDay3}) {
        Insert(13, {{"PVL_ClientAccountNumber", "A-1"}, {"PVL_Date", D(day)}});
        Insert(14, {{"PPO_ClientAccountNumber", "A-1"}, {"PPO_Date", D(day)}, {"PPO_Symbol", "ACME"}});
    }
    // The earlier of the two valuations is deleted, so that there is a next one to re-sum; that
    // step is where the double raises.
    auto ds = Deleted(13, Seqs(13, "PVL_Sequence").at(0));
    try {
        Service()->ProcessRecordDeletes(13, *ds);
        ADD_FAILURE() << "no failure reported";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("record of type 13 failed"), std::string::npos) << e.what();
    }
    // Deleting the positions and re-summing stand or fall together. Had the deletion been kept,
    // only the position of kDay3 would be left.
    EXPECT_EQ(Stored(14, "PPO_Symbol", "PPO_Sequence").size(), 2u) << "no position went without the re-sum";
}

TEST_P(CalcEditsDb, BatchDeletesNameTheAccountFieldAndSkipWhatIsNoSequenceNumber) {
    Insert(3, test::UnaccruedAccountRow("F-1", {{"ADT_FundAccounting", true}}));
    for (const double amount : {500.0, 250.0})
        Insert(17, {{"PFT_PortfolioId", "F-1"},
                    {"PFT_Date", D(kDay3)},
                    {"PFT_FAccountNum", "P-1"},
                    {"PFT_TAC", "BUY"},
                    {"PFT_Amount", Currency::FromDouble(amount)}});
    const Texts funds = Seqs(17, "PFT_Sequence");
    // The bounds are inclusive, so 0 to 3 makes four keys: a quoted number, a text that is no
    // number, a bare number, and a number that belongs to no stored fund transaction.
    Variant keys = VarArrayCreate(0, 3, varVariant);
    keys.ArrayPut(0, Variant("'" + funds[0] + "'"));
    keys.ArrayPut(1, Variant("1; DELETE FROM Account_Details"));
    keys.ArrayPut(2, Variant(funds[1]));
    keys.ArrayPut(3, Variant("999999"));

    std::string selField = "unset";
    // Both answers start with values the call has to replace, so a call that leaves them alone
    // fails the checks.
    bool applied = true;
    Service()->ProcessBatchDeletes(17, keys, selField, applied);
    EXPECT_EQ(selField, "PFT_PortfolioId");
    EXPECT_FALSE(applied) << "the client deletes the rows itself";
    EXPECT_TRUE(Logged("Deleting Amt=500"));
    EXPECT_TRUE(Logged("Deleting Amt=250"));
    const auto marked = script_.Named("PerturbPFforPFTDeletes");
    ASSERT_EQ(marked.size(), 1u);
    EXPECT_EQ(marked[0].Args.at(0).AsInteger(), 2) << "the two rows found, nothing else";
    // The key holding more than a number must be skipped as a whole and never become part of a
    // statement, so the account is still there.
    EXPECT_EQ(Stored(3, "ADT_ClientAccountNumber", "ADT_ClientAccountNumber"), (Texts{"F-1"}));

    // nothing to delete: the field is still named
    Service()->ProcessBatchDeletes(12, Variant("x"), selField, applied);
    EXPECT_EQ(selField, "PTR_ClientAccountNumber");

    // transactions: what follows each deleted account and symbol is marked once
    Insert(3, test::UnaccruedAccountRow("A-1"));
    // Two transactions of the same account and symbol on different days, so that marking per row
    // would give two marks where one is expected.
    for (const TDateTime day : {kDay1, kDay2}) Insert(12, test::TradeRow("A-1", day, "BUY", "ACME", 10, -1000));
    const Texts trades = Seqs(12, "PTR_Sequence");
    Variant tradeKeys = VarArrayCreate(0, 2, varVariant);
    // The later transaction is named first and a text that is no number stands between the two, so
    // the single mark must not depend on the order of the keys or on their being adjacent.
    tradeKeys.ArrayPut(0, Variant(trades[1]));
    tradeKeys.ArrayPut(1, Variant("A-1"));
    tradeKeys.ArrayPut(2, Variant(trades[0]));
    lines.clear();
    Service()->ProcessBatchDeletes(12, tradeKeys, selField, applied);
    int marks = 0;
    // A match at position 0 means that the line begins with this text; each such line adds 1 to
    // the count.
    for (const std::string& l : lines) marks += l.rfind("PerturbNextPPOforSymbol A-1 ACME", 0) == 0;
    EXPECT_EQ(marks, 1);
    EXPECT_FALSE(applied);
}

// ACME uses EQ as its security type, which protects only the row of that code in category 0. The
// row with the same code in the group category is deleted along with the unused BOND, hence a
// count of 2.
TEST_P(CalcEditsDb, SecurityTypesInUseSurviveABatchDelete) {
    Insert(19, test::PricedSecurityRow("ACME", {{"SLF_SecType", "EQ"}}));
    // category 0 is the security type, 1 the group
    for (const auto& [code, categ] : {std::pair{"EQ", 0}, {"BOND", 0}, {"EQ", 1}})
        Insert(21, {{"SLT_TypeGrpEtc", code}, {"SLT_Category", categ}});
    const Texts types = Seqs(21, "SLT_Sequence");
    Variant keys = VarArrayCreate(0, 2, varVariant);
    for (int i = 0; i < 3; ++i) keys.ArrayPut(i, Variant(types[i]));

    std::string selField = "unset";
    bool applied = false;
    Service()->ProcessBatchDeletes(21, keys, selField, applied);
    // Here the service deletes the rows itself and says so, leaving nothing for the client to
    // select and therefore an empty field name, unlike the transaction types above.
    EXPECT_TRUE(applied);
    EXPECT_EQ(selField, "");
    EXPECT_TRUE(Logged("Delete Ct=2"));
    EXPECT_EQ(Stored(21, "SLT_TypeGrpEtc", "SLT_Sequence"), (Texts{"EQ"}));
    // The code alone would not tell which of the two EQ rows is left; category 0 shows that it is
    // the security type.
    EXPECT_EQ(Stored(21, "SLT_Category", "SLT_Sequence"), (Texts{"0"}));
}

// GoogleTest runs parameterised tests only for a suite that has been instantiated, so the tests
// above depend on this line to run on either engine.
QV_BOTH_BACKENDS(CalcEditsDb);

}  // namespace
}  // namespace qv::calcedits_test
