// The import library's work-record store on both engines: the write of a list through the job's
// callback, stored rows loaded as work records, the deletions by account, rep and value, the
// securities of staged trades, and the custodian rows made distinct.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "engine/fsv_PFXcalcs.h"
#include "finops/PFXcalcsIntf.h"
#include "finops/RecClassIntf.h"
#include "finops/TDatOps.h"
#include "finops/testsupport/FakeEngine.h"
#include "finops/testsupport/FinOpsTestDb.h"
#include "records/testsupport/RecordsTestDb.h"
#include "foundation/ByteSet.h"
#include "foundation/QVTypes.h"
#include "import/ImportStart.h"
#include "import/io_DatOps.h"
#include "platform/db/Query.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Strings.h"
#include "records/RecordsStart.h"
#include "schema/TGlobalBL.h"
#include "schema/fsv_ADTfields.h"
#include "schema/fsv_ARCfields.h"
#include "schema/fsv_ATBfields.h"
#include "schema/fsv_CDTfields.h"
#include "schema/fsv_PFTfields.h"
#include "schema/fsv_PTRfields.h"
#include "schema/fsv_SLFfields.h"
#include "schema/io_Decl.h"

namespace qv::iodatops_test {
namespace {

using Texts = std::vector<std::string>;
using DCA = TDataConflictActionType;
// A whole day with no time part, so tests can add days or small fractions to it and compare the
// result exactly.
const TDateTime kDay = EncodeDate(2024, 4, 19);

// Wraps the number as a date Variant; a plain Variant of the same double would reach the store as
// a number.
Variant D(TDateTime d) { return Variant::FromDate(d); }

// Fixture for the store tests that run against a database. It saves the engine factory before
// InstallImport can replace it and puts it back once the database is down, so set-up and tear-down
// mirror each other.
class StoreDb : public test::RecordsDb {
protected:
    void SetUp() override {
        saved_ = GetFinEngineFactory();
        InstallImport();
        RecordsDb::SetUp();  // the facade adds securities through the record classes
    }
    void TearDown() override {
        RecordsDb::TearDown();
        SetFinEngineFactory(saved_);
    }
    // The store comes from the facade, so these tests exercise the object that InstallImport
    // causes to be made and not one built by hand.
    TDatOps& Store() { return *Ops().DatOps(); }
    // A staged trade of an account: the match key as an import sets it.
    void StageTrade(const char* acct, const char* symbol, double qty, TDateTime day = kDay) {
        // The cursor is local but the record is not: Append adds it to the store's list for type
        // 12, where later cursors and writes find it. Key fields not set here stay empty, which
        // several tests rely on.
        TWrkRec w(Store(), 12);
        w.Append();
        w.SetFld(ptrf::ClientAccountNumber, Variant(acct), false);
        w.SetFld(ptrf::Date, D(day), false);
        w.SetFld(ptrf::Symbol, Variant(symbol), false);
        w.SetFld(ptrf::TAC, Variant("BUY"), false);
        w.SetFld(ptrf::Quantity, Variant(qty), false);
    }
    // Type 19 is keyed by its symbol alone, so a second staging of the same symbol addresses the
    // same stored row.
    void StageSecurity(const char* symbol, const char* description) {
        TWrkRec w(Store(), 19);
        w.Append();
        w.SetFld(slff::Symbol, Variant(symbol), false);
        w.SetFld(slff::Description, Variant(description), false);
    }
    // Selecting the constant 1 yields one text for each row, so the size of the result is the
    // number of rows stored in the table.
    int Count(int rectype) { return static_cast<int>(Stored(rectype, "1", "1").size()); }

private:
    TFinEngineFactory saved_;
};

// Types outside the staged set must fail softly on reads, finds and writes, and loudly only on
// Append, where a record would otherwise be lost.
TEST_P(StoreDb, TheFacadeMakesTheImportStoreWithTheStagedTypesOnly) {
    TDatOps& store = Store();
    ASSERT_NE(dynamic_cast<TImportDatOps*>(&store), nullptr);
    for (const int type : {1, 12, 17, 19, 28, 100, 102}) EXPECT_NE(store.FindRecList(type), nullptr) << type;
    for (const int type : {18, 29, 30, 101, 103}) EXPECT_EQ(store.FindRecList(type), nullptr) << type;
    // A type without a list reads as empty and answers nothing.
    TWrkRec none(store, 18);
    EXPECT_TRUE(none.Eof());
    EXPECT_THROW(none.Append(), Exception);
    EXPECT_EQ(store.GetWrkRecForFld(18, 2, 3, Variant("A-1"), TFindType::findtype_First), nullptr);
    // The answer is false, as for an empty list, so a caller can't tell the two cases apart from
    // the result alone.
    EXPECT_FALSE(store.MoveWrkRecsToDB(18, DCA::dcOverWrite, true, 0));
}

TEST_P(StoreDb, WritingDropsBlankKeysOfUnnumberedTypesAndEmptiesTheList) {
    StageSecurity("ACME", "Acme Corp");
    StageSecurity(" ", "Nameless");  // a blank symbol is dropped
    StageTrade("", "ACME", 10);      // a numbered type keeps a blank account
    StageTrade("A-1", "ACME", 20);
    TWrkRec finder(Store(), 19);
    // This first look-up places the type's finder on ACME before the write, so that the check
    // after the write shows what becomes of a finder whose list was emptied.
    ASSERT_NE(Store().GetWrkRecForFld(19, slff::Symbol, 3, Variant("ACME"), TFindType::findtype_First), nullptr);

    EXPECT_TRUE(Store().MoveWrkRecsToDB(19, DCA::dcOverWrite, true, 0));
    // The last argument thins the per-record log lines: with 2 just positions 2, 4 and so on are
    // logged, with 0 each record is.
    EXPECT_TRUE(Store().MoveWrkRecsToDB(12, DCA::dcOverWrite, true, 2));
    EXPECT_EQ(Stored(19, "SLF_Symbol", "SLF_Symbol"), (Texts{"ACME"}));
    EXPECT_EQ(Stored(12, "PTR_Quantity", "PTR_Quantity"), (Texts{"10", "20"}));
    // The blank account comes back as an empty text and not as NULL, unlike a description that was
    // never set.
    EXPECT_EQ(Stored(12, "PTR_ClientAccountNumber", "PTR_Quantity"), (Texts{"", "A-1"}));
    // The count is that of the staged list, taken before blank keys are dropped: 2 records are
    // announced although one security is stored.
    EXPECT_TRUE(Logged("Updating SecList_FixedData table for 2 records."));
    EXPECT_TRUE(Logged("Updating Portfolio_Transactions table for 2 records."));
    // Only the second trade's position is a multiple of 2; the security's line has every record.
    EXPECT_TRUE(Logged(" ACME Acme Corp"));
    EXPECT_FALSE(Logged(" ACME 10"));
    // A successful write consumes its list, so anything needing the staged records must read them
    // first.
    EXPECT_EQ(Store().RecList(19).Count(), 0);
    EXPECT_EQ(Store().RecList(12).Count(), 0);
    // The finder followed its list to the end.
    EXPECT_TRUE(Store().GetWrkRecForFld(19, slff::Symbol, 3, Variant("ACME"), TFindType::findtype_First) == nullptr);

    // An empty list reaches the callback, which answers false.
    EXPECT_FALSE(Store().MoveWrkRecsToDB(19, DCA::dcOverWrite, false, 0));
    EXPECT_TRUE(Logged("No records to update in table : SecList_FixedData."));
}

// With 25 records the pauses fall at positions 10 and 20, and none at the end. They add up to 2 ms
// on the fake clock, so each lasts 1 ms.
TEST_P(StoreDb, TheWriteYieldsAtEveryTenthRecordThroughTheClock) {
    // The test depends on the fixture having installed a FakeClock, which adds up the sleeps it is
    // asked for; with another clock there would be no total to read.
    auto* clock = dynamic_cast<FakeClock*>(&TheClock());
    ASSERT_NE(clock, nullptr);
    for (int i = 0; i < 25; ++i) StageSecurity(("S" + std::to_string(i)).c_str(), "Some Corp");
    const std::int64_t before = clock->TotalSleptMs();
    EXPECT_TRUE(Store().MoveWrkRecsToDB(19, DCA::dcOverWrite, false, 0));
    EXPECT_EQ(clock->TotalSleptMs() - before, 2);
    EXPECT_EQ(Count(19), 25);
}

// In SQL a comparison with NULL is not true, not even NULL = NULL, so a match that compared the
// key columns plainly would miss the stored row and add a second one for every action.
TEST_P(StoreDb, AReimportedRowFindsItsStoredRowThroughItsEmptyKeys) {
    // The trade's match key holds empty dates, written as NULL.
    struct Case {
        DCA action;
        Texts stored;
    };
    const Case cases[] = {
        {DCA::dcOverWrite, {"SECOND"}},
        {DCA::dcSkip, {"FIRST"}},
        {DCA::dcIgnore, {"FIRST", "SECOND"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.action));
        // Each action starts from an empty table; a row left by the previous case would count as a
        // conflict for the first write.
        db.Execute("DELETE FROM Portfolio_Transactions");
        for (const char* source : {"FIRST", "SECOND"}) {
            StageTrade("A-1", "ACME", 10);
            // A new cursor stands on the single record StageTrade has just added, since the write
            // of the previous round emptied the list. Import source is the one field in which the
            // two trades differ, and they still conflict, so it is no part of the match key.
            TWrkRec w(Store(), 12);
            w.SetFld(ptrf::ImportSource, Variant(source), false);
            EXPECT_TRUE(Store().MoveWrkRecsToDB(12, c.action, false, 0));
        }
        // Ordering by sequence gives the order of insertion: overwriting leaves SECOND in the one
        // row, skipping leaves FIRST, ignoring keeps both.
        EXPECT_EQ(Stored(12, "PTR_ImportSource", "PTR_Sequence"), c.stored);
    }
}

// A round trip must not change the key: empty texts and dates that were stored and loaded again
// have to match the same row, or each load and write would add a copy.
TEST_P(StoreDb, ALoadedTradeWrittenBackStaysOneRow) {
    StageTrade("A-1", "ACME", 10);  // empty texts and dates in its key
    ASSERT_TRUE(Store().MoveWrkRecsToDB(12, DCA::dcOverWrite, false, 0));
    // This constructor loads the stored rows whose field equals the value into the type's list, so
    // the next write of type 12 sends them back.
    TWrkRec loaded(Store(), 12, ptrf::ClientAccountNumber, "A-1", nullptr);
    ASSERT_EQ(loaded.RecordCount(), 1);
    loaded.SetFld(ptrf::ImportSource, Variant("AGAIN"), false);
    EXPECT_TRUE(Store().MoveWrkRecsToDB(12, DCA::dcOverWrite, false, 0));
    // The quantity checked below was not set again after loading, and it must survive the
    // overwrite unchanged.
    EXPECT_EQ(Stored(12, "PTR_ImportSource", "PTR_Sequence"), (Texts{"AGAIN"}));
    EXPECT_EQ(Stored(12, "PTR_Quantity", "PTR_Sequence"), (Texts{"10"}));
}

// An overwrite touches just the fields that were given a value. The tax identifier changes from
// C-1 to C-2, while the short name keeps its stored text because the record was offered an empty
// Variant for it.
TEST_P(StoreDb, FieldsAfterTheKeyThatWereNeverSetAreNotWritten) {
    Insert(3, {{"ADT_ClientAccountNumber", "A-1"}, {"ADT_TaxIdentifier", "C-1"}, {"ADT_ShortAccountName", "Kept"}});
    TWrkRec w(Store(), 3);
    w.Append();
    w.SetFld(adtf::ClientAccountNumber, Variant("A-1"), false);
    w.SetFld(adtf::TaxIdentifier, Variant("C-2"), false);
    w.SetFld(adtf::ShortAccountName, Variant(), false);  // offered nothing
    EXPECT_TRUE(Store().MoveWrkRecsToDB(3, DCA::dcOverWrite, false, 0));
    EXPECT_EQ(Stored(3, "ADT_TaxIdentifier", "1"), (Texts{"C-2"}));
    EXPECT_EQ(Stored(3, "ADT_ShortAccountName", "1"), (Texts{"Kept"}));
}

// One call writes several lists under one requested action, but the action is adapted to each
// type. For accounts, which the account number identifies, ignoring conflicts would add a second
// row for A-1, so they are overwritten instead.
TEST_P(StoreDb, SeveralListsIgnoreConflictsOnlyWhereRowsHaveNoNaturalKey) {
    Insert(3, {{"ADT_ClientAccountNumber", "A-1"}, {"ADT_TaxIdentifier", "C-1"}});
    Insert(12, {{"PTR_ClientAccountNumber", "A-1"}, {"PTR_Date", D(kDay)}, {"PTR_Symbol", "ACME"},
                {"PTR_TAC", "BUY"}, {"PTR_Quantity", 5.0}});
    TWrkRec acct(Store(), 3);
    acct.Append();
    acct.SetFld(adtf::ClientAccountNumber, Variant("A-1"), false);
    acct.SetFld(adtf::TaxIdentifier, Variant("C-9"), false);
    // Equal to the stored trade in account, date, symbol, action and quantity, so that it would
    // conflict under any action but dcIgnore.
    StageTrade("A-1", "ACME", 5);
    StageSecurity("ACME", "Acme Corp");  // not in the set: stays staged

    Store().MoveWrkRecsetsToDB(ByteSet{3, 12}, DCA::dcIgnore);
    EXPECT_EQ(Stored(3, "ADT_TaxIdentifier", "1"), (Texts{"C-9"}));  // overwritten, not added
    EXPECT_EQ(Count(12), 2);                                          // added as it came
    // The logged DCA shows the action in force for each table: 0 is overwrite, in place of the
    // dcIgnore asked for, and 2 is ignore.
    EXPECT_TRUE(Logged("Table Type : Account_Details for 1 Records (DCA=0)"));
    EXPECT_TRUE(Logged("Table Type : Portfolio_Transactions for 1 Records (DCA=2)"));
    EXPECT_EQ(Store().RecList(19).Count(), 1);
}

TEST_P(StoreDb, RepeatedCustodianRowsAreMovedApartByAFractionOfADay) {
    // account, symbol, date, quantity -> the date's offset stored, in steps of 0.00001 of a day
    struct Row {
        const char* acct;
        const char* symbol;
        TDateTime day;
        double qty;
        // A value of -1 marks a staged row that leaves no row of its own in the table, so the
        // check below passes over it.
        int steps;
    };
    // Declared ahead of the rows because they hold pointers into its characters; it must live as
    // long as they do.
    const std::string longAcct(23, 'L');  // longer than the 22 characters kept of the previous row
    const Row rows[] = {
        {"N-1", "ACME", kDay, 10, 0},    {"N-1", "ACME", kDay, 10, 1},    {"N-1", "ACME", kDay, 10, 2},
        {"N-1", "ACME", kDay, 11, 0},    {"N-1", "ACME", kDay, 11, 1},    {"N-1", "BETA", kDay, 11, 0},
        {"N-1", "BETA", kDay - 1, 11, 0}, {longAcct.c_str(), "ACME", kDay, 10, 0},
        {longAcct.c_str(), "ACME", kDay, 10, -1},  // left as it is, so written over its twin
    };
    TWrkRec w(Store(), 5);
    for (const Row& r : rows) {
        w.Append();
        w.SetFld(arcf::BrokerDealerAcctNo, Variant(r.acct), true);
        w.SetFld(arcf::Symbol, Variant(r.symbol), false);
        w.SetFld(arcf::ReconDate, D(r.day), false);
        w.SetFld(arcf::ReconQty, Variant(r.qty), false);
        w.SetFld(arcf::ClientAccountNumber, Variant("A-1"), false);
    }
    // This has to run before the write. Without it, the equal rows would share one key and
    // overwriting would fold them into a single stored row.
    Store().PostProcessWrkRecsToPreventUnintentionalDups(5);
    ASSERT_TRUE(Store().MoveWrkRecsToDB(5, DCA::dcOverWrite, false, 0));

    Query q(&db);
    q.SetSQL("SELECT ARC_ReconDate FROM Account_Reconcile ORDER BY ARC_Sequence");
    q.Open();
    for (const Row& r : rows) {
        if (r.steps < 0) continue;
        ASSERT_FALSE(q.Eof());
        // The tolerance of 1e-7 of a day is a hundredth of one step, enough for date rounding in
        // the database but too small to confuse neighbouring steps.
        EXPECT_NEAR(q.Fields(0).AsDateTime() - r.day, r.steps * 0.00001, 1e-7) << r.acct << " " << r.symbol << " " << r.qty;
        q.Next();
    }
    // Nine rows were staged and eight are stored: the second row of the long account replaced the
    // first.
    EXPECT_TRUE(q.Eof());
}

TEST_P(StoreDb, StoredRowsLoadWholeAndWriteBackOverTheirRow) {
    Insert(1, {{"CDT_TaxIdentifier", "C-1"}, {"CDT_LastName", "O'Neil, Ann"}, {"CDT_RepId", "R1"}});
    Insert(1, {{"CDT_TaxIdentifier", "C-2"}, {"CDT_LastName", "Other"}, {"CDT_RepId", "R1"}});

    // The cursor's load empties the list first.
    TWrkRec staged(Store(), 1);
    staged.Append();
    staged.SetFld(cdtf::TaxIdentifier, Variant("C-7"), false);
    // The count of 1 below proves that C-7, staged above through another cursor, was discarded:
    // both cursors work on the same list.
    TWrkRec clients(Store(), 1, cdtf::TaxIdentifier, "C-1", nullptr);
    ASSERT_EQ(clients.RecordCount(), 1);
    EXPECT_EQ(clients.TFldValue(cdtf::LastName).AsString(), "O'Neil, Ann");
    EXPECT_EQ(clients.TFld(cdtf::LastName).DataErrorCode, 1);
    EXPECT_EQ(clients.TFldValue(cdtf::RepId).AsString(), "R1");

    // A where-list loads what it selects, added to what is staged.
    TObjectList where;
    where.Add(std::make_unique<TWhereFldListObj>("CDT_LastName", ftString, "=", QuotedStr("Other")));
    // With field 0 and an empty value the where-list alone selects the rows. The cursor made
    // earlier sees the added record, since it shares the list.
    EXPECT_TRUE(Store().LoadWrkRecsWithFld(1, 0, "", &where));
    EXPECT_EQ(clients.RecordCount(), 2);
    // The result tells whether a row was loaded; no match is an ordinary false and not an
    // exception.
    EXPECT_FALSE(Store().LoadWrkRecsWithFld(1, cdtf::TaxIdentifier, "C-404", nullptr));

    // Found in the list, or loaded when missing; a Null value loads nothing.
    TWrkRec* found = Store().GetorLoadWrkRecWithFld(1, cdtf::TaxIdentifier, Variant("C-2"));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->TFldValue(cdtf::LastName).AsString(), "Other");
    EXPECT_EQ(Store().GetorLoadWrkRecWithFld(1, cdtf::TaxIdentifier, Variant::Null()), nullptr);
    // With the list emptied, the next request for C-1 can be met only from the database; the count
    // of 1 then shows that just this client was loaded.
    Store().ClearWrkRecs(ByteSet{1});
    TWrkRec* loaded = Store().GetorLoadWrkRecWithFld(1, cdtf::TaxIdentifier, Variant("C-1"));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->RecordCount(), 1);

    // Written back, the loaded key finds its row; only the field set again changes.
    loaded->SetFld(cdtf::RepId, Variant("R2"), false);
    EXPECT_TRUE(Store().MoveWrkRecsToDB(1, DCA::dcOverWrite, false, 0));
    // Still two clients: the write updated C-1 in place, and C-2, no longer in the list, was left
    // alone.
    EXPECT_EQ(Stored(1, "CDT_TaxIdentifier", "CDT_TaxIdentifier"), (Texts{"C-1", "C-2"}));
    EXPECT_EQ(Stored(1, "CDT_RepId", "CDT_TaxIdentifier"), (Texts{"R2", "R1"}));
    EXPECT_EQ(Stored(1, "CDT_LastName", "CDT_TaxIdentifier"), (Texts{"O'Neil, Ann", "Other"}));
}

// The limit counts characters and not bytes. The stored text has 255 characters in 510 bytes and
// the value asked for has 257; cut to 255 characters it equals the stored text, while a cut at 255
// bytes would end inside the 128th character and find nothing.
TEST_P(StoreDb, TheCursorsLoadValueIsCutAt255Characters) {
    std::string stored, given;
    for (int i = 0; i < 255; ++i) stored += "\u00e9";  // two bytes each
    given = stored + "\u00e9\u00e9";
    Insert(12, {{"PTR_ClientAccountNumber", "A-1"}, {"PTR_Date", D(kDay)}, {"PTR_Description", stored}});
    TWrkRec loaded(Store(), 12, ptrf::Description, given, nullptr);
    ASSERT_EQ(loaded.RecordCount(), 1);
    EXPECT_EQ(loaded.TFldValue(ptrf::ClientAccountNumber).AsString(), "A-1");
}

// A clock whose pauses stop the job, as a cancelled run would.
class StoppingClock final : public Clock {
public:
    TDateTime Now() const override { return kDay; }
    std::int64_t TickMs() const override { return 0; }
    // The write pauses through the clock at its tenth record, so throwing here interrupts it in
    // the middle without a change to the store.
    void Sleep(std::chrono::milliseconds) override { throw Exception("stopped"); }
};

TEST_P(StoreDb, AWriteStoppedHalfWayStillEmptiesTheList) {
    // Twelve records are enough to reach the pause at the tenth and still leave some unwritten.
    for (int i = 0; i < 12; ++i) StageSecurity(("S" + std::to_string(i)).c_str(), "Some Corp");
    SetClock(std::make_shared<StoppingClock>());
    EXPECT_THROW(Store().MoveWrkRecsToDB(19, DCA::dcOverWrite, false, 0), Exception);
    // The clock is shared by the whole program, so the throwing one is replaced before the store
    // is used again.
    SetClock(std::make_shared<FakeClock>());
    EXPECT_EQ(Store().RecList(19).Count(), 0);
    // No row is left of those handled before the stop: an interrupted write leaves nothing behind
    // in the table.
    EXPECT_EQ(Count(19), 0);
    // The store goes on as before.
    StageSecurity("ACME", "Acme Corp");
    EXPECT_TRUE(Store().MoveWrkRecsToDB(19, DCA::dcOverWrite, false, 0));
    EXPECT_EQ(Stored(19, "SLF_Symbol", "SLF_Symbol"), (Texts{"ACME"}));
}

// Two routines delete by account. Both are checked against a second account with the same kinds of
// rows, so a missing or too wide condition would show.
TEST_P(StoreDb, AnAccountsPortfolioRowsAreDeletedAndNoOtherRows) {
    const auto seed = [&] {
        for (const char* acct : {"A-1", "B-2"}) {
            Insert(12, {{"PTR_ClientAccountNumber", acct}, {"PTR_Date", D(kDay)}, {"PTR_Symbol", "ACME"}});
            Insert(13, {{"PVL_ClientAccountNumber", acct}, {"PVL_Date", D(kDay)}});
            Insert(14, {{"PPO_ClientAccountNumber", acct}, {"PPO_Date", D(kDay)}, {"PPO_Symbol", "ACME"}});
            Insert(5, {{"ARC_ClientAccountNumber", acct}, {"ARC_Symbol", "ACME"}});
        }
    };
    seed();
    // An empty account must delete nothing; taken as a value it could hit rows stored without an
    // account.
    Store().ClearAllDBPfRecsForAccount("");
    EXPECT_EQ(Count(12), 2);
    Store().ClearAllDBPfRecsForAccount("A-1");
    for (const int type : {12, 13, 14}) EXPECT_EQ(Count(type), 1) << type;
    EXPECT_EQ(Count(5), 2);  // not a portfolio table

    // Only the portfolio tables are emptied before the second seeding; the reconcile rows stay, as
    // they are not counted again.
    db.Execute("DELETE FROM Portfolio_Transactions");
    db.Execute("DELETE FROM Portfolio_Valuations");
    db.Execute("DELETE FROM Portfolio_Positions");
    seed();
    Store().ClearDBPFRecsForAcct("B-2");
    EXPECT_EQ(Stored(12, "PTR_ClientAccountNumber", "1"), (Texts{"A-1"}));
    EXPECT_EQ(Stored(14, "PPO_ClientAccountNumber", "1"), (Texts{"A-1"}));
    EXPECT_TRUE(Logged("Clearing PVL & PPO records for Account#=B-2"));
    EXPECT_TRUE(Logged("Clearing PTR records for Account#=B-2"));

    // One value, quote and all, stays a value.
    Insert(19, {{"SLF_Symbol", "O'X"}});
    Insert(19, {{"SLF_Symbol", "OX"}});
    // The last argument does not narrow the match: O'X is deleted although its row holds no such
    // text.
    Store().ClearDBRecsForFldValue(19, slff::Symbol, "O'X", "ignored");
    // The whole text is compared as one symbol, so it equals none and OX survives.
    Store().ClearDBRecsForFldValue(19, slff::Symbol, "' OR 1=1 --", "");
    EXPECT_EQ(Stored(19, "SLF_Symbol", "1"), (Texts{"OX"}));
}

// Deletion by rep works on fixed groups of record types. The set passed must equal a group
// exactly, and a set with one type too few or too many deletes nothing.
TEST_P(StoreDb, ARepsRowsGoOnlyForAWholeGroupOfTables) {
    const auto seed = [&] {
        db.Execute("DELETE FROM Client_Details");
        db.Execute("DELETE FROM Account_Details");
        db.Execute("DELETE FROM Portfolio_Transactions");
        db.Execute("DELETE FROM Account_Notes");
        // Only the client row carries the rep. An account points to its client by tax identifier,
        // and trades and notes carry just the account number, so their rep has to be reached
        // through those links.
        for (const auto& [client, acct, rep] : {std::tuple{"C-1", "A-1", "R1"}, std::tuple{"C-2", "B-2", "R2"}}) {
            Insert(1, {{"CDT_TaxIdentifier", client}, {"CDT_RepId", rep}});
            Insert(3, {{"ADT_ClientAccountNumber", acct}, {"ADT_TaxIdentifier", client}});
            Insert(12, {{"PTR_ClientAccountNumber", acct}, {"PTR_Date", D(kDay)}, {"PTR_Symbol", "ACME"}});
            Insert(8, {{"ANT_ClientAccountNumber", acct}, {"ANT_CreateDate", D(kDay)}});
        }
    };
    ByteSet clients = ByteSet::Range(1, 11);
    clients.Include(27).Include(28);
    ByteSet portfolios = ByteSet::Range(12, 17);
    portfolios.Include(30).Include(100);
    ByteSet oneOff = portfolios;
    oneOff.Exclude(100);
    ByteSet oneMore = ByteSet{8};
    oneMore.Include(9);
    struct Case {
        const char* what;
        ByteSet set;
        const char* rep;
        Texts clientsLeft, tradesLeft, notesLeft;
    };
    // Both the client and the portfolio group remove the rep's clients, trades and notes, whereas
    // the notes group removes notes only. The security group is not tied to a rep and leaves these
    // tables as they were, and so does a blank rep.
    const Case cases[] = {
        {"client group", clients, "R1", {"C-2"}, {"B-2"}, {"B-2"}},
        {"portfolio group", portfolios, "R1", {"C-2"}, {"B-2"}, {"B-2"}},
        {"notes group", ByteSet{8}, "R2", {"C-1", "C-2"}, {"A-1", "B-2"}, {"A-1"}},
        {"one member off", oneOff, "R1", {"C-1", "C-2"}, {"A-1", "B-2"}, {"A-1", "B-2"}},
        {"one member more", oneMore, "R1", {"C-1", "C-2"}, {"A-1", "B-2"}, {"A-1", "B-2"}},
        {"security group", ByteSet::Range(19, 22), "R1", {"C-1", "C-2"}, {"A-1", "B-2"}, {"A-1", "B-2"}},
        {"no rep", clients, " ", {"C-1", "C-2"}, {"A-1", "B-2"}, {"A-1", "B-2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        seed();
        Store().ClearAllDBRecsOfSet(c.set, c.rep);
        EXPECT_EQ(Stored(1, "CDT_TaxIdentifier", "CDT_TaxIdentifier"), c.clientsLeft);
        EXPECT_EQ(Stored(12, "PTR_ClientAccountNumber", "PTR_ClientAccountNumber"), c.tradesLeft);
        EXPECT_EQ(Stored(8, "ANT_ClientAccountNumber", "ANT_ClientAccountNumber"), c.notesLeft);
    }
    // The accounts go with the client group.
    EXPECT_EQ(Stored(3, "ADT_ClientAccountNumber", "1"), (Texts{"A-1", "B-2"}));
    seed();
    Store().ClearAllDBRecsOfSet(clients, "R2");
    EXPECT_EQ(Stored(3, "ADT_ClientAccountNumber", "1"), (Texts{"A-1"}));

    Store().ClearEntireDatabase();
    for (const int type : {1, 3, 8, 12}) EXPECT_EQ(Count(type), 0) << type;
}

// Each distinct symbol gets at most one new security however often it was traded. Of the staged
// symbols ACME is added once for its three dates, OLD exists already and keeps its description,
// and ZERO and NODATE fail the quantity and date conditions.
TEST_P(StoreDb, EverySymbolTradedWithADateAndAQuantityGetsOneSecurity) {
    Insert(19, {{"SLF_Symbol", "OLD"}, {"SLF_Description", "Stays"}});
    StageTrade("A-1", "ACME", 10, kDay);
    StageTrade("A-1", "ACME", 20, kDay + 1);
    StageTrade("A-1", "ACME", 30, kDay + 2);
    StageTrade("A-1", "OLD", 5);
    StageTrade("A-1", "ZERO", 0);
    // Day 0 stands for no date.
    StageTrade("A-1", "NODATE", 5, 0);
    Store().AddDBSymbolsForWrkRecs(12);
    EXPECT_EQ(Stored(19, "SLF_Symbol", "SLF_Symbol"), (Texts{"ACME", "OLD"}));
    // The new security carries its symbol without a description; the helper shows the NULL column
    // as the text "NULL".
    EXPECT_EQ(Stored(19, "SLF_Description", "SLF_Symbol"), (Texts{"NULL", "Stays"}));

    TWrkRec blotter(Store(), 4);
    blotter.Append();
    blotter.SetFld(atbf::Symbol, Variant("BLOT"), false);
    blotter.SetFld(atbf::ExecDate, D(kDay), false);
    blotter.SetFld(atbf::Quantity, Variant(1.0), false);
    // The blotter type has its own symbol, date and quantity fields, so the routine must pick the
    // fields by record type; a type it has no fields for adds nothing.
    Store().AddDBSymbolsForWrkRecs(4);
    Store().AddDBSymbolsForWrkRecs(5);  // no symbols there
    EXPECT_EQ(Stored(19, "SLF_Symbol", "SLF_Symbol"), (Texts{"ACME", "BLOT", "OLD"}));

    // A symbol traded on many dates is fetched once: as many statements as for one trade of it.
    const auto statementsFor = [&](int trades) {
        Store().ClearWrkRecs(ByteSet{12});
        for (int i = 0; i < trades; ++i) StageTrade("A-1", "OLD", 5, kDay + i);
        const std::uint64_t before = Ops().DBConnection()->StatementsRun();
        Store().AddDBSymbolsForWrkRecs(12);
        return Ops().DBConnection()->StatementsRun() - before;
    };
    const std::uint64_t once = statementsFor(1);
    // Guards the comparison below: if nothing ran in either pass, 0 would equal 0 and prove
    // nothing.
    EXPECT_GT(once, 0u);
    EXPECT_EQ(statementsFor(3), once);
}

// A store whose facade has no callback must answer false or do nothing. Unlike a real write, the
// refused one keeps its list, so the staged record is not lost.
TEST_P(StoreDb, WithoutACallbackNothingReachesTheDatabase) {
    TFsvOps unbound("tester");
    TImportDatOps store(&unbound);
    TWrkRec w(store, 19);
    w.Append();
    w.SetFld(slff::Symbol, Variant("ACME"), false);
    EXPECT_FALSE(store.MoveWrkRecsToDB(19, DCA::dcOverWrite, true, 0));
    EXPECT_EQ(store.RecList(19).Count(), 1);
    EXPECT_FALSE(store.LoadWrkRecsWithFld(19, slff::Symbol, "ACME", nullptr));
    store.ClearAllDBPfRecsForAccount("A-1");
    store.ClearDBPFRecsForAcct("A-1");
    store.ClearEntireDatabase();
    EXPECT_TRUE(log.empty());
}

// A parameterised test runs only where its suite is instantiated, so each fixture derived from
// this one needs a line of its own.
QV_BOTH_BACKENDS(StoreDb);

// The valuation engine's double, which hands out a recording fund calculator.
class StoreFundDb : public StoreDb {
protected:
    void SetUp() override {
        // The scope opens before the base fixture saves the engine factory and closes after the
        // base has restored it, so the two nest and unwind in reverse order.
        engine_ = std::make_unique<test::FakeEngineScope>();
        StoreDb::SetUp();
    }
    void TearDown() override {
        StoreDb::TearDown();
        engine_.reset();
    }
    // Valid only between SetUp and TearDown, as the scope does not exist outside them.
    test::FakeEngineScript& Script() { return engine_->Script; }

private:
    std::unique_ptr<test::FakeEngineScope> engine_;
};

// Writing participant transactions also triggers one fund update. The fund is that of the last
// record, F-2, while the date is the earliest in the whole list, kDay - 3, which here comes from a
// record of F-1. The date 0 is passed over; otherwise it would be the earliest.
TEST_P(StoreFundDb, ParticipantTransactionsBringTheLastFundUpToDateFromTheEarliestDate) {
    Insert(3, {{"ADT_ClientAccountNumber", "F-2"}, {"ADT_TaxIdentifier", "C-1"}, {"ADT_FundAccounting", true}});
    TWrkRec w(Store(), 17);
    for (const auto& [fund, day] : {std::pair{"F-1", kDay}, {"F-1", kDay - 3}, {"F-2", TDateTime(0)}}) {
        w.Append();
        w.SetFld(pftf::PortfolioId, Variant(fund), false);
        w.SetFld(pftf::Date, D(day), false);
    }
    EXPECT_TRUE(Store().MoveWrkRecsToDB(17, DCA::dcOverWrite, false, 0));
    EXPECT_EQ(Count(17), 3);
    const auto asked = Script().Named("GetFAcalcs");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].Args[0].AsString(), "F-2");
    const auto updated = Script().Named("UpdatePFforPFTrecsAfterDate");
    ASSERT_EQ(updated.size(), 1u);
    EXPECT_EQ(updated[0].Args[0].AsDate(), kDay - 3);

    // Without a dated record the fund is left alone.
    w.Append();
    w.SetFld(pftf::PortfolioId, Variant("F-1"), false);
    // The record has no date, so there is no day to update from: it is written, but the number of
    // updates stays at 1.
    EXPECT_TRUE(Store().MoveWrkRecsToDB(17, DCA::dcOverWrite, false, 0));
    EXPECT_EQ(Script().Count("UpdatePFforPFTrecsAfterDate"), 1);
}

QV_BOTH_BACKENDS(StoreFundDb);

// The engine's writer of imported transactions over this store.
class StoreEngineDb : public StoreDb {
protected:
    void SetUp() override {
        saved_ = GetFinEngineFactory();
        InstallEngine();
        StoreDb::SetUp();
    }
    void TearDown() override {
        StoreDb::TearDown();
        SetFinEngineFactory(saved_);
    }

private:
    TFinEngineFactory saved_;
};

TEST_P(StoreEngineDb, ImportedTransactionsAreCountedBeforeTheWriteEmptiesTheirList) {
    Insert(1, {{"CDT_TaxIdentifier", "C-1"}});
    Insert(3, {{"ADT_ClientAccountNumber", "A-1"}, {"ADT_TaxIdentifier", "C-1"}, {"ADT_BaseCurrency", "$"}});
    Insert(19, {{"SLF_Symbol", "ACME"}, {"SLF_Currency", "$"}, {"SLF_PriceFactor", 1.0}});
    StageTrade("A-1", "ACME", 10, kDay - 2);
    StageTrade("A-1", "ACME", 20, kDay - 1);
    TWrkRec trades(Store(), 12);
    ASSERT_NE(Ops().PFXcalcs(), nullptr);
    // The result must be taken before the list is written: the write empties it, so a count read
    // afterwards would be 0 and not 2.
    EXPECT_EQ(Ops().PFXcalcs()->MoveWrkRecsToPTRrecs(trades), 2);
    EXPECT_EQ(trades.RecordCount(), 0);
    EXPECT_EQ(Stored(12, "PTR_Quantity", "PTR_Sequence"), (Texts{"10", "20"}));
    EXPECT_TRUE(Logged("Updating Portfolio_Transactions table for 2 records."));
}

QV_BOTH_BACKENDS(StoreEngineDb);

// The lists alone: no database.
class StoreLists : public ::testing::Test {
protected:
    void SetUp() override { CreateGlobalBL(); }
    void TearDown() override { FreeGlobalBL(); }
    TImportDatOps store{nullptr};
};

TEST_F(StoreLists, TheFinderLandsOnTheFirstOrLastMatchAndStaysWithoutOne) {
    TWrkRec w(store, 12);
    for (const auto& [symbol, qty] : {std::pair{"ACME", 10.0}, {"BETA", 20.0}, {"ACME", 30.0}}) {
        w.Append();
        w.SetFld(ptrf::Symbol, Variant(symbol), false);
        w.SetFld(ptrf::Quantity, Variant(qty), false);
    }
    struct Case {
        int field, condition;
        Variant value;
        TFindType find;
        double qty;  // of the record found, 0 for none
    };
    // The results show the condition codes at work on the quantities 10, 20 and 30: 3 is equal, 4
    // less, 5 greater, 6 at most, 7 at least. So the first above 10 is 20, and the last below 30
    // is also 20. Code 9 matches nothing, even with a symbol that is present.
    const Case cases[] = {
        {ptrf::Symbol, 3, Variant("ACME"), TFindType::findtype_First, 10},
        {ptrf::Symbol, 3, Variant("ACME"), TFindType::findtype_Last, 30},
        {ptrf::Quantity, 5, Variant(10.0), TFindType::findtype_First, 20},
        {ptrf::Quantity, 4, Variant(30.0), TFindType::findtype_Last, 20},
        {ptrf::Quantity, 7, Variant(30.0), TFindType::findtype_First, 30},
        {ptrf::Quantity, 6, Variant(10.0), TFindType::findtype_Last, 10},
        {ptrf::Symbol, 3, Variant("GAMMA"), TFindType::findtype_First, 0},
        {ptrf::Symbol, 9, Variant("ACME"), TFindType::findtype_First, 0},
    };
    TWrkRec* finder = nullptr;
    for (const Case& c : cases) {
        TWrkRec* got = store.GetWrkRecForFld(12, static_cast<std::uint8_t>(c.field),
                                             static_cast<std::uint8_t>(c.condition), c.value, c.find);
        if (c.qty == 0) {
            // The order of the cases matters: both searches without a match come after the one
            // that left the finder on quantity 10, and that is the position expected to remain.
            EXPECT_EQ(got, nullptr) << c.condition;
            // The finder keeps the position of the last match.
            ASSERT_NE(finder, nullptr);
            EXPECT_EQ(finder->TFldValue(ptrf::Quantity).AsDouble(), 10.0);
            continue;
        }
        ASSERT_NE(got, nullptr) << c.condition;
        // The caller gets a shared finder and not a cursor of its own, so the next search of the
        // same type moves the record an earlier caller still holds.
        EXPECT_TRUE(finder == nullptr || got == finder);  // one finder per type
        finder = got;
        EXPECT_FALSE(got->Eof());
        EXPECT_EQ(got->TFldValue(ptrf::Quantity).AsDouble(), c.qty) << c.condition;
    }
    // Emptying a list leaves the finder where it was; the base store works on lists the same way.
    store.ClearWrkRecs(ByteSet{12, 18});
    EXPECT_EQ(store.RecList(12).Count(), 0);
    StringList unused;
    unused.Add("KEEP");
    // Without a database the call still answers true and leaves the caller's list as it was.
    EXPECT_TRUE(store.BuildUnUsedSymbolListFromDB(unused));
    EXPECT_EQ(unused.Count(), 1);
}

}  // namespace
}  // namespace qv::iodatops_test
