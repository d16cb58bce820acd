// The facade's writes on both engines: the perturb marks, the changed-security job over a real job
// server on loopback, renaming values and symbols, the duplicate test and the row counts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "finops/TFsvOps.h"
#include "finops/TFsvOps_dups.h"
#include "finops/testsupport/FakeEngine.h"
#include "finops/testsupport/FinOpsTestDb.h"
#include "platform/db/MemDataSet.h"
#include "platform/db/Query.h"
#include "platform/net/testsupport/ClosedPort.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Lists.h"
#include "schema/fs_TabDefs.h"
#include "schema/fs_TabView.h"
#include "schema/fsv_ADOrec.h"
#include "schema/io_ClBk.h"
#include "service/testsupport/RecordingJobServer.h"

namespace qv::marks_test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Texts = std::vector<std::string>;
using Cols = std::vector<test::ColValue>;

int Fld(int rectype, const char* name) { return FieldIdByName(rectype, name); }
TDateTime Day(int y, int m, int d) { return EncodeDate(y, m, d); }
Variant On(int y, int m, int d) { return Variant::FromDate(Day(y, m, d)); }

// cols with the values of changes put in (by column name) or added.
Cols With(Cols cols, const Cols& changes) {
    // The list is taken by value, so the caller's columns stay as they were. A column already
    // there keeps its place and gets the new value; any other goes to the end: With(Trade(),
    // {{"PTR_Quantity", 101.0}}) replaces the 100.0, while PTR_Strategy, which Trade() lacks,
    // becomes an eleventh entry.
    for (const test::ColValue& c : changes) {
        bool found = false;
        for (test::ColValue& have : cols)
            if (std::string(have.name) == c.name) have.value = c.value, found = true;
        if (!found) cols.push_back(c);
    }
    return cols;
}

// Fixture for the tests below, which are parameterised by database engine. Its helpers put rows in
// place and read them back by sequence number, and they build the two kinds of row the duplicate
// test tells apart: a record set and a client's in-memory copy.
class MarksDb : public test::FinOpsDb {
protected:
    test::TaggedRecClassesScope classes_;

    // The cast is to a reference, so a clock that is not the fake one raises std::bad_cast here
    // instead of letting a test measure pauses on real time.
    FakeClock& Clock() { return dynamic_cast<FakeClock&>(TheClock()); }
    // The sequence column is read in its own order and the last entry taken, which is the row just
    // inserted as long as numbers rise with each insert. The table must hold a row: back() on an
    // empty list is undefined.
    std::int64_t LastSeq(int rectype) {
        const std::string seq(SequenceFieldName(rectype));
        return std::stoll(Stored(rectype, seq, seq).back());
    }
    // The sequence numbers of the rows whose Boolean column is set.
    std::vector<std::int64_t> Marked(int rectype, const char* column) {
        const std::string seq(SequenceFieldName(rectype));
        Query q(&db);
        q.SetSQL("SELECT " + seq + ", " + column + " FROM " + std::string(RecTypeTableName(rectype)) + " ORDER BY " +
                 seq);
        q.Open();
        std::vector<std::int64_t> out;
        // The NULL check comes first so that a flag that was not filled in counts as unmarked and
        // is not read as a Boolean. Rows come out in sequence order, so a result can be compared
        // directly with an expected list.
        for (q.First(); !q.Eof(); q.Next())
            if (!q.Fields(1).IsNull() && q.Fields(1).AsBoolean()) out.push_back(q.Fields(0).AsLargeInt());
        return out;
    }
    void Position(const char* acct, TDateTime d, const char* symbol) {
        Insert(14, {{"PPO_ClientAccountNumber", acct}, {"PPO_Date", Variant::FromDate(d)}, {"PPO_Symbol", symbol}});
    }
    // A row of the type not yet saved, as a client's new row arrives: the values given on a new row.
    std::unique_ptr<TADOrec> NewRow(int rectype, const Cols& cols) {
        // The lookup by field 1, the sequence number, with -5 is there to get a set with all the
        // table's columns rather than a stored row. All of them are needed, because the duplicate
        // test raises an exception when an identifying column is absent.
        auto rec = Ops().GetADORecForValue(static_cast<std::uint8_t>(rectype), 1, "-5", "*");
        rec->FsAppend();
        for (const test::ColValue& c : cols) rec->TFld(Fld(rectype, c.name)).SetAsVariant(c.value);
        // Post only completes the append within the record set. No batch write follows, so the row
        // under test cannot turn up among the stored rows and match itself.
        rec->Post();
        return rec;
    }
    std::unique_ptr<TADOrec> StoredRow(int rectype, std::int64_t seq) {
        return Ops().GetADOrecWithSeqNum(static_cast<std::uint8_t>(rectype), seq, "*");
    }
    // A client data set holding a copy of the record set's rows, on its current row.
    static std::unique_ptr<MemDataSet> ClientCopy(TADOrec& rec) {
        // The type matters as much as the contents: the duplicate test recognises a client's row
        // by its being a MemDataSet, and then reads the sequence number from the row's old value.
        auto cds = std::make_unique<MemDataSet>();
        cds->CopyDataFrom(rec);
        cds->Last();
        return cds;
    }
    // A bought position: the identifying fields a client fills, the others left empty.
    static Cols Trade() {
        // Identifying fields missing from this list are blank on the row, and blank is compared
        // like a value: a stored trade matches only if it is blank in the same fields.
        return {{"PTR_ClientAccountNumber", "A1"}, {"PTR_Date", On(2024, 3, 4)},  {"PTR_Symbol", "ACME"},
                {"PTR_TAC", "BUY"},                {"PTR_Description", "Bought"}, {"PTR_Quantity", 100.0},
                {"PTR_TradePrc", 12.5},            {"PTR_PriceFactor", 1.0},      {"PTR_XRate", 1.0},
                {"PTR_Amount", Variant(Currency::FromDouble(-1250.0))}};
    }
};

TEST_P(MarksDb, PerturbMarksGoOnTheNextFundTransactionAndOnTheDaysValuation) {
    // Writes an unmarked fund transaction and returns its sequence number, which is how the marks
    // are checked later.
    const auto fund = [&](const char* acct, TDateTime d) {
        Insert(17, {{"PFT_PortfolioId", "F1"}, {"PFT_FAccountNum", acct}, {"PFT_Date", Variant::FromDate(d)},
                    {"PFT_Perturbed", false}});
        return LastSeq(17);
    };
    fund("P1", Day(2024, 3, 1));
    const std::int64_t next1 = fund("P1", Day(2024, 3, 5));
    const std::int64_t next2 = fund("P1", Day(2024, 3, 5));
    fund("P1", Day(2024, 3, 10));
    fund("P2", Day(2024, 3, 2));

    // The search starts after 1 March, so the row of that very day stays unmarked and the next day
    // with rows is 5 March. Two rows share that date and just one is to be marked; which of them
    // comes first is left open, so either is accepted below.
    Ops().PerturbNextPFTrecAfterDate("F1", Day(2024, 3, 1), "P1");
    const auto marked = Marked(17, "PFT_Perturbed");
    ASSERT_EQ(marked.size(), 1u) << "one row of the next day only";
    EXPECT_TRUE(marked[0] == next1 || marked[0] == next2);
    // Nothing follows: nothing changes.
    Ops().PerturbNextPFTrecAfterDate("F1", Day(2024, 3, 10), "P1");
    // P2's only row lies on the given date itself, and only a strictly later one may be marked.
    // P1's rows of 5 and 10 March are later but belong to another account, so they must not be
    // picked up either.
    Ops().PerturbNextPFTrecAfterDate("F1", Day(2024, 3, 2), "P2");
    EXPECT_EQ(Marked(17, "PFT_Perturbed"), marked);

    const auto valuation = [&](const char* acct, TDateTime d) {
        Insert(13, {{"PVL_ClientAccountNumber", acct}, {"PVL_Date", Variant::FromDate(d)}, {"PVL_Perturbed", false}});
        return LastSeq(13);
    };
    valuation("A1", Day(2024, 3, 4));
    const std::int64_t day = valuation("A1", Day(2024, 3, 5));
    valuation("A2", Day(2024, 3, 5));
    // The valuation is looked up with the same day as start and end of the range. A1's row of 4
    // March and A2's row of 5 March each differ in one of the two conditions and must stay
    // unmarked.
    Ops().PerturbAPVLRecForDate("A1", Day(2024, 3, 5));
    EXPECT_EQ(Marked(13, "PVL_Perturbed"), std::vector<std::int64_t>{day});
    Ops().PerturbAPVLRecForDate("A1", Day(2024, 3, 6));  // no valuation that day
    EXPECT_EQ(Marked(13, "PVL_Perturbed"), std::vector<std::int64_t>{day});
}

TEST_P(MarksDb, TheChangedSecurityJobReachesTheJobServerOnceTheSecurityRowIsRefetched) {
    test::FakeEngineScope engine;
    auto ops = NewOps("analyst");
    RecordingJobServer server;
    SetJobServerPort(server.Port());
    ops->SubmitPerturbPPOrecsForSLFChangesJob("ACME");
    EXPECT_THAT(server.Received(0), ElementsAre("23", "analyst", "ACME", "Orvandel_Status_100"));
    // The fake engine keeps the calls made to it by name, so the test can see that the security
    // row was asked for exactly once, with the symbol and with the flag set that requests a fresh
    // read.
    const auto fetched = engine.Script.Named("GetRelevantSLFrec");
    ASSERT_EQ(fetched.size(), 1u);
    EXPECT_EQ(fetched[0].Args[0].AsString(), "ACME");
    EXPECT_TRUE(fetched[0].Args[1].AsBoolean()) << "fetched afresh";

    // A submission the job server did not take reaches the caller.
    RecordingJobServer refusing({RecordingJobServer::Line("Orvandel_Status_102")});
    ClosedPort nobody;
    // Two ways to fail: a server that answers with another status than the usual one, and a port
    // where no connection is accepted. The submitter reports both by its result, which the method
    // has to turn into an exception.
    const std::pair<const char*, std::uint16_t> failing[] = {{"refused", refusing.Port()},
                                                             {"nobody listens", nobody.Port()}};
    for (const auto& [what, port] : failing) {
        SCOPED_TRACE(what);
        SetJobServerPort(port);
        // ADD_FAILURE records the failure without throwing, so it cannot be mistaken for the
        // expected exception. The message must name the symbol, since that tells the caller which
        // positions were left stale.
        try {
            ops->SubmitPerturbPPOrecsForSLFChangesJob("BOLT");
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_THAT(e.what(), HasSubstr("BOLT"));
        }
    }
    // The refused submission still arrived complete, so the exception came from the server's
    // answer and not from a request that was never sent.
    EXPECT_THAT(refusing.Received(0), ElementsAre("23", "analyst", "BOLT", "Orvandel_Status_100"));
}

TEST_P(MarksDb, RenamingAValueChangesOnlyTheRowsHoldingItAndGivesTheDatabasesError) {
    // A value with quotes and a condition in it. Pasted into the update's text it would make the
    // where clause true for all three rows; bound as a parameter it equals only the one row that
    // holds exactly this text.
    const char* injected = "x' OR '1'='1";
    for (const char* s : {injected, "ACME", "BOLT"}) Insert(12, {{"PTR_ClientAccountNumber", "A1"}, {"PTR_Symbol", s}});
    const int symbol = Fld(12, "PTR_Symbol");
    // The clock's total may already include earlier pauses, so only the difference across the call
    // is checked.
    const std::int64_t slept = Clock().TotalSleptMs();
    EXPECT_EQ(Ops().ChangeFieldValueFromOldToNew(12, symbol, injected, "SAFE"), "");
    EXPECT_GE(Clock().TotalSleptMs() - slept, 200) << "the pause goes through the clock";
    EXPECT_EQ(Stored(12, "PTR_Symbol", "PTR_Sequence"), (Texts{"SAFE", "ACME", "BOLT"}));
    // The same text now serves as the new value, which covers the other bound parameter: it must
    // be stored character for character.
    EXPECT_EQ(Ops().ChangeFieldValueFromOldToNew(12, symbol, "BOLT", injected), "");
    EXPECT_EQ(Stored(12, "PTR_Symbol", "PTR_Sequence"), (Texts{"SAFE", "ACME", injected}));

    // A table without a sequence column is left alone.
    Insert(3, {{"ADT_ClientAccountNumber", "A1"}, {"ADT_IntClass", "GOLD"}});
    // The rename returns before any SQL is built and leaves the error empty. An empty result
    // therefore means that no error was reported, not that a row was changed.
    EXPECT_EQ(Ops().ChangeFieldValueFromOldToNew(3, Fld(3, "ADT_IntClass"), "GOLD", "LEAD"), "");
    EXPECT_EQ(Stored(3, "ADT_IntClass", "ADT_ClientAccountNumber"), Texts{"GOLD"});

    // A sequence number taken already: the database refuses, and says why.
    const Texts seqs = Stored(12, "PTR_Sequence", "PTR_Sequence");
    // Field 1 is the sequence number itself. Giving the first row the second row's number makes
    // the database reject the update, and its message has to come back as the result, appear in
    // the log and leave the numbers unchanged.
    const std::string error = Ops().ChangeFieldValueFromOldToNew(12, 1, seqs[0], seqs[1]);
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(Logged(error));
    EXPECT_EQ(Stored(12, "PTR_Sequence", "PTR_Sequence"), seqs);
    // The field number is looked up in the catalogue first; without a column name the method
    // returns its own message and runs no statement.
    EXPECT_THAT(Ops().ChangeFieldValueFromOldToNew(12, 127, "a", "b"), HasSubstr("no field 127"));
    // A value the column's type cannot hold is refused in the returned text, not raised.
    EXPECT_THAT(Ops().ChangeFieldValueFromOldToNew(12, Fld(12, "PTR_Lot"), "many", "2"), HasSubstr("many"));
}

TEST_P(MarksDb, RenamingASymbolRewritesEveryRowOfThatSymbolAndCountsThem) {
    Position("A1", Day(2024, 3, 1), "ACME");
    Position("A1", Day(2024, 3, 2), "ACME");
    Position("A2", Day(2024, 3, 1), "ACME");
    Position("A1", Day(2024, 3, 1), "BOLT");
    Position("A1", Day(2024, 3, 1), "*");
    struct Case {
        const char* from;
        const char* to;
        int changed;
    };
    // The cases run in order on the same rows. The two with an empty name must change nothing, or
    // the third would not find its 3 ACME rows. "*" has to match only the row that literally holds
    // it: 1 row, where a wildcard would take all 5.
    const Case cases[] = {{"", "ZETA", 0}, {"ACME", "", 0}, {"ACME", "ZETA", 3}, {"*", "STAR", 1}, {"NONE", "X", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        EXPECT_EQ(Ops().ChangeSymbFldValue(14, c.from, c.to), c.changed);
    }
    EXPECT_EQ(Stored(14, "PPO_Symbol", "PPO_Sequence"), (Texts{"ZETA", "ZETA", "ZETA", "BOLT", "STAR"}));

    // A table keyed by the symbol itself.
    Insert(19, {{"SLF_Symbol", "BOLT"}});
    Insert(19, {{"SLF_Symbol", "ACME"}});
    // Here the renamed column is also the key by which the batch write finds the row again, so the
    // write has to locate it by its old symbol, BOLT, while storing the new one.
    EXPECT_EQ(Ops().ChangeSymbFldValue(19, "BOLT", "BOLX"), 1);
    EXPECT_EQ(Stored(19, "SLF_Symbol", "SLF_Symbol"), (Texts{"ACME", "BOLX"}));
}

TEST_P(MarksDb, ANewRowIsADuplicateWhenAStoredOneAgreesOnEveryIdentifyingField) {
    Insert(12, Trade());
    struct Case {
        const char* what;
        Cols changes;
        bool duplicate;
    };
    // Each case is the stored trade with one field changed. A column outside the match key does
    // not affect the answer, a filled strategy does not match a blank one, and the description
    // full of quotes and a comma must be compared as one text, not as a list of two values.
    const Case cases[] = {
        {"equal on every identifying field", {}, true},
        {"a field outside the key differs", {{"PTR_Perturbed", true}}, true},
        {"another quantity", {{"PTR_Quantity", 101.0}}, false},
        {"another day", {{"PTR_Date", On(2024, 3, 5)}}, false},
        {"a strategy where the stored row has none", {{"PTR_Strategy", "GROWTH"}}, false},
        {"a description that looks like quoted texts", {{"PTR_Description", "'Bought','Sold'"}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto row = NewRow(12, With(Trade(), c.changes));
        EXPECT_EQ(Ops().RecIsDuplicate(12, *row, ukInsert), c.duplicate);
        // For a client's row the test first looks for a stored row with its old sequence number
        // and answers false if there is one. A new row has none, so it must pass that step and get
        // the same answer as the record set.
        auto fromClient = ClientCopy(*row);
        EXPECT_EQ(Ops().RecIsDuplicate(12, *fromClient, ukInsert), c.duplicate) << "as a client's new row";
    }

    // Nothing to select by: the empty fields still have to agree.
    Insert(13, {{"PVL_ClientAccountNumber", ""}});
    // With all identifying fields blank there is no value to put in the where clause. The query
    // then takes all rows that have a sequence number and compares the blanks row by row, where
    // the stored empty text and a NULL count as the same.
    EXPECT_TRUE(Ops().RecIsDuplicate(13, *NewRow(13, {}), ukInsert));
    EXPECT_FALSE(Ops().RecIsDuplicate(13, *NewRow(13, {{"PVL_Date", On(2024, 3, 4)}}), ukInsert));

    // Accounts are never tested.
    Insert(3, {{"ADT_ClientAccountNumber", "A1"}});
    // An equal account is stored, yet the answer is false: record types without sequence numbering
    // are turned away before any query.
    EXPECT_FALSE(Ops().RecIsDuplicate(3, *NewRow(3, {{"ADT_ClientAccountNumber", "A1"}}), ukInsert));

    // Another representative's row is not the user's own: the test never falls back to it.
    const Cols recon = {{"ARC_RepId", "tester"}, {"ARC_BrokerDealerAcctNo", "NG-1"}, {"ARC_ReconDate", On(2024, 3, 4)},
                        {"ARC_Symbol", "ACME"},  {"ARC_ReconQty", 100.0}};
    Insert(5, recon);
    EXPECT_TRUE(Ops().RecIsDuplicate(5, *NewRow(5, recon), ukInsert));
    // The representative id is compared on the rows read, not in SQL, because an SQL lookup that
    // finds nothing for "other" would be repeated with the user's own id and would then find the
    // tester row.
    EXPECT_FALSE(Ops().RecIsDuplicate(5, *NewRow(5, With(recon, {{"ARC_RepId", "other"}})), ukInsert));
}

TEST_P(MarksDb, AChangedRowIsADuplicateOnlyOfAnotherStoredRow) {
    Insert(12, Trade());
    const std::int64_t first = LastSeq(12);
    Insert(12, Trade());
    const std::int64_t twin = LastSeq(12);
    Insert(12, With(Trade(), {{"PTR_Quantity", 200.0}}));
    const std::int64_t single = LastSeq(12);

    for (const TUpdateKind kind : {ukModify, ukDelete}) {
        SCOPED_TRACE(static_cast<int>(kind));
        // A stored row finds itself among the matches, and that match is skipped by its sequence
        // number. The first trade still has its twin, so it is a duplicate; the one with quantity
        // 200 finds only itself.
        EXPECT_TRUE(Ops().RecIsDuplicate(12, *StoredRow(12, first), kind));
        EXPECT_FALSE(Ops().RecIsDuplicate(12, *StoredRow(12, single), kind));
    }

    // From a client, a modify of a stored row is not a duplicate of itself, twin or not ...
    auto edited = ClientCopy(*StoredRow(12, first));
    edited->Edit();
    edited->FieldByName("PTR_Perturbed").SetAsBoolean(true);
    edited->Post();
    // The client's copy carries the number it was read with. While a row with that number is
    // stored, the answer is false before the identifying fields are looked at, so the twin plays
    // no part yet.
    EXPECT_FALSE(Ops().RecIsDuplicate(12, *edited, ukModify));
    // ... unless that row is gone meanwhile: then the twin counts.
    db.Execute("DELETE FROM Portfolio_Transactions WHERE PTR_Sequence = " + std::to_string(first));
    EXPECT_TRUE(Ops().RecIsDuplicate(12, *edited, ukModify));
    db.Execute("DELETE FROM Portfolio_Transactions WHERE PTR_Sequence = " + std::to_string(twin));
    EXPECT_FALSE(Ops().RecIsDuplicate(12, *edited, ukModify));
}

TEST_P(MarksDb, WithMultiCustodianPricingPricesOfOneDayFromTwoSourcesAreNoDuplicates) {
    constexpr int kPrices = 23;
    // The match key is set through a free function and not on an ops object, so a change would
    // carry over into later tests. The destructor puts the entry back even when the test leaves
    // early through an exception.
    struct Restore {
        ~Restore() { SetMatchKeyFieldListEntry(kPrices, 2, 0); }
    } restore;
    SetMatchKeyFieldListEntry(kPrices, 2, 0);
    Insert(kPrices, {{"SPH_Symbol", "ACME"}, {"SPH_Date", On(2024, 3, 4)}, {"SPH_DataSource", "NG"}, {"SPH_Close", 10.0}});
    const auto price = [&](const char* source) {
        return NewRow(kPrices, {{"SPH_Symbol", "ACME"}, {"SPH_Date", On(2024, 3, 4)}, {"SPH_DataSource", source},
                                {"SPH_Close", 10.5}});
    };
    // The closing prices differ, 10.5 against 10.0, and so do the sources, but neither is part of
    // the match key at this point: symbol and date alone make the row a duplicate.
    EXPECT_TRUE(Ops().RecIsDuplicate(kPrices, *price("XC"), ukInsert)) << "switch off";

    SetAutoTask("Global", "MultiCustodianPricing", "True");
    // The setting is stored before this second ops object is created, and the checks go through
    // that object. The source now counts: XC no longer matches the stored NG price, while another
    // NG price still does.
    auto multi = NewOps();
    EXPECT_FALSE(multi->RecIsDuplicate(kPrices, *price("XC"), ukInsert));
    EXPECT_TRUE(multi->RecIsDuplicate(kPrices, *price("NG"), ukInsert));
}

TEST_P(MarksDb, ABatchOfNewRowsGetsTheRowByRowAnswers) {
    constexpr int kBlotter = 4;
    const Cols bought = {{"ATB_RepID", "R1"},        {"ATB_BrokerDealerAcctNo", "NG-1"},
                         {"ATB_ClientAccountNumber", "A1"}, {"ATB_ExecDate", On(2024, 3, 4)},
                         {"ATB_Symbol", "ACME"},     {"ATB_TAC", "BUY"},
                         {"ATB_Quantity", 100.0},    {"ATB_XRate", 1.0},
                         {"ATB_Amount", Variant(Currency::FromDouble(-1250.0))},
                         {"ATB_Description", "Bought"}};
    Insert(kBlotter, bought);
    Insert(kBlotter, With(bought, {{"ATB_Description", "Dépôt"}}));
    Insert(kBlotter, With(bought, {{"ATB_BrokerDealerAcctNo", ""}, {"ATB_Symbol", "BOLT"}}));
    Insert(kBlotter, With(bought, {{"ATB_ClientAccountNumber", "A2"}, {"ATB_Symbol", "CORE"}}));

    struct Case {
        const char* what;
        Cols changes;
        std::optional<bool> duplicate;  // none: as each engine compares the text
    };
    // The answers depend on the four rows stored above. The BOLT row has no custodian account and
    // the CORE row belongs to A2, so each can be matched only by a row that repeats that
    // difference.
    const Case cases[] = {
        {"equal on every identifying field", {}, true},
        {"a text in another case", {{"ATB_Symbol", "acme"}}, true},
        {"a representative id in another case", {{"ATB_RepID", "r1"}}, true},
        {"another representative", {{"ATB_RepID", "R2"}}, false},
        {"a trailing blank", {{"ATB_Symbol", "ACME "}}, false},
        {"another amount", {{"ATB_Amount", Variant(Currency::FromDouble(-1250.01))}}, false},
        {"another day", {{"ATB_ExecDate", On(2024, 3, 5)}}, false},
        {"a strategy where the stored row has none", {{"ATB_Strategy", "GROWTH"}}, false},
        {"no custodian account where the stored one is empty",
         {{"ATB_BrokerDealerAcctNo", Variant::Null()}, {"ATB_Symbol", "BOLT"}},
         true},
        {"a custodian account where the stored one is empty", {{"ATB_Symbol", "BOLT"}}, false},
        {"another account's row", {{"ATB_Symbol", "CORE"}}, false},
        {"that account's own", {{"ATB_ClientAccountNumber", "A2"}, {"ATB_Symbol", "CORE"}}, true},
        {"a text beyond ASCII", {{"ATB_Description", "Dépôt"}}, true},
        {"the same in other capitals", {{"ATB_Description", "DÉPÔT"}}, std::nullopt},
    };
    // One test for the whole batch, as a copy makes it: each group read once serves the later rows.
    TNewRowDuplicates batch(Ops(), kBlotter, {Fld(kBlotter, "ATB_RepID"), Fld(kBlotter, "ATB_BrokerDealerAcctNo"),
                                              Fld(kBlotter, "ATB_ClientAccountNumber")});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto row = NewRow(kBlotter, With(bought, c.changes));
        // The row-by-row test is the reference. Where the engines fold capitals beyond ASCII
        // differently no fixed answer is given, but the batch must still agree with it, which it
        // does by handing such texts over to that test.
        const bool rowByRow = Ops().RecIsDuplicate(kBlotter, *row, ukInsert);
        if (c.duplicate) {
            EXPECT_EQ(rowByRow, *c.duplicate);
        }
        // Rows are grouped by the group fields they have a value for. The plain case reads the
        // stored rows of R1, NG-1 and A1; with the custodian account NULL the group is R1 and A1
        // alone, which also takes in the BOLT row. A group is read once, so rows stored later
        // would not be seen; here all are stored beforehand.
        EXPECT_EQ(batch.IsDuplicate(*row), rowByRow);
        EXPECT_EQ(batch.IsDuplicate(*ClientCopy(*row)), rowByRow) << "as a client's new row";
    }
}

TEST_P(MarksDb, CountsOfRowsAndOfDistinctValues) {
    Position("A1", Day(2024, 3, 1), "ACME");
    Position("A1", Day(2024, 3, 1), "BOLT");
    Position("A2", Day(2024, 3, 1), "ACME");
    Position("A2", Day(2024, 3, 2), "ACME");
    const int account = Fld(14, "PPO_ClientAccountNumber");
    const int symbol = Fld(14, "PPO_Symbol");

    // The list is created as owner of its conditions. The calls below pass only a raw pointer from
    // a temporary, which lives until the whole expression has been evaluated, long enough for the
    // count.
    const auto where = [](const char* column, const char* value) {
        auto list = std::make_unique<TObjectList>(true);
        list->Add(std::make_unique<TWhereFldListObj>(column, ftString, "=", value));
        return list;
    };
    EXPECT_EQ(Ops().GetDBRecordCountForRecType(14, nullptr), 4);
    EXPECT_EQ(Ops().GetDBRecordCountForRecType(14, where("PPO_ClientAccountNumber", "A1").get()), 2);
    // A count that cannot run is reported as 0, the same as no matching rows, whereas the distinct
    // counts below give -1 for that.
    EXPECT_EQ(Ops().GetDBRecordCountForRecType(14, where("NoSuchColumn", "A1").get()), 0) << "cannot run";

    struct Distinct {
        const char* field;
        std::int64_t count;
    };
    // A blank column name gives 0 without a query. A name that is not a column of the table,
    // including one that continues with SQL text, is rejected when the select is built and gives
    // -1.
    const Distinct distinct[] = {
        {"PPO_Symbol", 2}, {"", 0}, {"  ", 0}, {"NoSuchColumn", -1}, {"PPO_Symbol) from Client_Details --", -1}};
    for (const Distinct& c : distinct) {
        SCOPED_TRACE(c.field);
        EXPECT_EQ(Ops().GetUniqueDBRecordCountForRecType(14, c.field), c.count);
    }

    struct ForValue {
        int distinctFld;
        int forFld;
        const char* value;
        std::int64_t count;
    };
    // A2 has two rows but both are ACME, so its distinct count is 1; ACME's three rows belong to
    // two accounts, which gives 2. A field number without a column gives 0 before any query, and
    // the value with quotes is bound, so it simply matches no row.
    const ForValue forValue[] = {{symbol, account, "A1", 2},        {symbol, account, "A2", 1},
                                 {account, symbol, "ACME", 2},      {symbol, account, "x' OR '1'='1", 0},
                                 {0, account, "A1", 0},             {symbol, 127, "A1", 0}};
    for (const ForValue& c : forValue) {
        SCOPED_TRACE(std::to_string(c.distinctFld) + "/" + std::to_string(c.forFld) + "=" + c.value);
        EXPECT_EQ(Ops().GetUniqueDBRecordCountForFldVal(14, c.distinctFld, c.forFld, c.value), c.count);
    }
}

// Parameterised tests run only once they are instantiated; this does it for both database engines.
QV_BOTH_BACKENDS(MarksDb);

}  // namespace
}  // namespace qv::marks_test
