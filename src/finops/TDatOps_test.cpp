// Work records: their fields, the factored copy to and from a record set's row, the cursor, and the
// write of a type's records into its table on both engines.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "finops/FsvOpsWhere.h"
#include "finops/TDatOps.h"
#include "finops/testsupport/FinOpsTestDb.h"
#include "platform/rtl/Exception.h"
#include "schema/TGlobalBL.h"
#include "schema/fs_TabDefs.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_PTRfields.h"
#include "schema/fsv_SLFfields.h"
#include "schema/io_Decl.h"
#include "service/JobDispatcher.h"

namespace qv::datops_test {
namespace {

// Tests work records on two levels: one record's datums and its factored copy to and from a record
// set, then the store and cursor that keep lists of records per type and write them into tables.
// The first tests run without a database, with a store that has no facade and metadata created and
// freed around each test. The database fixtures insert rows or fill the facade's own store, act on
// them, and read the result back through new queries. A datum's DataErrorCode runs through it all:
// 1 means unset, 0 means set.
int Fld(const char* name) { return FieldIdByName(12, name); }

TEST(DatRec, HoldsOneUnsetDatumPerFieldWithTheTypesStartValue) {
    const TDatRec rec(12);
    ASSERT_EQ(rec.FldList.Count(), static_cast<int>(FieldDefTableForRecType(12).size()));
    struct Case {
        const char* field;
        TFieldType type;
        Variant start;
    };
    // Integer and Boolean fields start at 0, while small integer, float, currency, date and string
    // fields start as an empty string.
    const Case cases[] = {
        {"PTR_Sequence", ftInteger, Variant(0)},       {"PTR_Lot", ftInteger, Variant(0)},
        {"PTR_Perturbed", ftBoolean, Variant(0)},      {"PTR_TaxBits", ftSmallint, Variant("")},
        {"PTR_Quantity", ftFloat, Variant("")},        {"PTR_Amount", ftCurrency, Variant("")},
        {"PTR_Date", ftDate, Variant("")},             {"PTR_Symbol", ftString, Variant("")},
    };
    for (const Case& c : cases) {
        const TIODatum& d = rec.Datum(Fld(c.field));
        EXPECT_EQ(d.FieldId, Fld(c.field)) << c.field;
        EXPECT_EQ(d.ItemDataType, c.type) << c.field;
        EXPECT_TRUE(d.ItemValue == c.start) << c.field;
        // Checked apart from the value, so that a start value which compares equal but has another
        // variant type is still caught.
        EXPECT_EQ(d.ItemValue.VarType(), c.start.VarType()) << c.field;
        EXPECT_EQ(d.DataErrorCode, 1) << c.field;
    }
    // Field ids count from 1, so 0 names no field; an id past the type's last field raises as well
    // instead of returning some default datum.
    EXPECT_THROW(rec.Datum(0), Exception);
    EXPECT_THROW(rec.Datum(56), Exception);
    // An unknown record type is no error at this level: the record simply has no datums. The write
    // to a table is stricter and raises for a type that has no table.
    EXPECT_EQ(TDatRec(99).FldList.Count(), 0);
}

// The cursor reads the metadata cache (upper-case fields) but no database.
class WrkRecTest : public ::testing::Test {
protected:
    void SetUp() override { CreateGlobalBL(); }
    void TearDown() override { FreeGlobalBL(); }
    // The null facade means no connection. The test framework builds the fixture before SetUp and
    // destroys it after TearDown, so the store is constructed before the global metadata exists
    // and outlives it.
    TDatOps store{nullptr};
};

TEST_F(WrkRecTest, WalksAppendsAndPresetsTheMatchKey) {
    TWrkRec trades(store, 12);
    EXPECT_TRUE(trades.Eof());
    EXPECT_EQ(trades.RecordCount(), 0);
    // With no current record a read raises, so callers must test Eof or append first.
    EXPECT_THROW(trades.TFldValue(ptrf::Symbol), Exception);

    // A record appended after the walk ended is current, yet the walk stays ended.
    trades.Append();
    EXPECT_TRUE(trades.Eof());
    trades.SetFld(ptrf::Symbol, Variant("ACME"), false);
    // Read straight from the stored record, since the cursor would hide the difference. The date
    // was never given, yet as a match key field it holds Null with code 0, so it counts as set
    // when records are matched.
    const TIODatum& date = static_cast<const TDatRec*>(store.RecList(12).Items(0))->Datum(ptrf::Date);
    EXPECT_TRUE(date.ItemValue.IsNull());
    EXPECT_EQ(date.DataErrorCode, 0);
    EXPECT_EQ(trades.TFldValue(ptrf::PriceFactor).AsDouble(), 1.0);  // a default-one field
    EXPECT_EQ(trades.TFldValue(ptrf::Quantity).AsDouble(), 0.0);
    EXPECT_EQ(trades.TFldValue(ptrf::AcctID).AsString(), "");
    // Outside the match key nothing is preset.
    EXPECT_EQ(static_cast<const TDatRec*>(store.RecList(12).Items(0))->Datum(ptrf::Perturbed).DataErrorCode, 1);

    trades.Append();
    trades.SetFld(ptrf::Symbol, Variant("BETA"), false);
    trades.Append();
    trades.SetFld(ptrf::Symbol, Variant("GAMMA"), false);
    std::vector<std::string> walked;
    // First is needed here because the appends left the cursor on GAMMA; without it the walk would
    // not begin at ACME.
    for (trades.First(); !trades.Eof(); trades.Next()) walked.push_back(trades.TFldValue(ptrf::Symbol).AsString());
    EXPECT_EQ(walked, (std::vector<std::string>{"ACME", "BETA", "GAMMA"}));
    EXPECT_EQ(trades.RecordCount(), 3);
    trades.Next();  // past the end it stays there
    EXPECT_TRUE(trades.Eof());

    // Another type has its own list; a type without a sequence gets no preset.
    TWrkRec securities(store, 19);
    // At its end although type 12 already holds three records in the same store.
    EXPECT_TRUE(securities.Eof());
    securities.Append();
    EXPECT_EQ(static_cast<const TDatRec*>(store.RecList(19).Items(0))->Datum(slff::Symbol).DataErrorCode, 1);
}

TEST_F(WrkRecTest, TheBaseStoreWorksOnItsListsAndLeavesStoredRowsToTheImportStore) {
    // Without the import library, what reads or deletes stored rows says so.
    const std::function<void()> unavailable[] = {
        [&] { store.LoadWrkRecsWithFld(19, slff::Symbol, "ACME", nullptr); },
        [&] { TWrkRec loading(store, 19, slff::Symbol, "ACME", nullptr); },
        [&] { store.ClearDBRecsForFldValue(19, slff::Symbol, "ACME", ""); },
        [&] { store.ClearAllDBPfRecsForAccount("A-1"); },
        [&] { store.ClearDBPFRecsForAcct("A-1"); },
        [&] { store.ClearAllDBRecsOfSet(ByteSet{8}, "R1"); },
        [&] { store.ClearEntireDatabase(); },
        [&] { store.AddDBSymbolsForWrkRecs(12); },
        [&] { store.GetorLoadWrkRecWithFld(19, slff::Symbol, Variant("ACME")); },
    };
    // The last call in the list raises only because list 19 is still empty: it searches the
    // records in memory first and turns to stored rows when none fits. Once ACME is appended
    // below, the same call succeeds.
    for (const auto& call : unavailable) EXPECT_THROW(call(), NotAvailableError);

    TWrkRec w(store, 19);
    w.Append();
    w.SetFld(slff::Symbol, Variant("ACME"), false);
    TWrkRec* found = store.GetorLoadWrkRecWithFld(19, slff::Symbol, Variant("ACME"));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->TFldValue(slff::Symbol).AsString(), "ACME");
    // A search in memory only: no match gives null, where GetorLoadWrkRecWithFld would go on to
    // the stored rows and raise here.
    EXPECT_EQ(store.GetWrkRecForFld(19, slff::Symbol, 3, Variant("BETA"), TFindType::findtype_First), nullptr);
    // Nothing to write answers false; the writes need a connection.
    EXPECT_FALSE(store.MoveWrkRecsToDB(4, TDataConflictActionType::dcOverWrite, false, 0));
    // Takes a set of record types and empties their lists in memory. The cursors w and found
    // pointed into list 19, so neither is used after this.
    store.ClearWrkRecs(ByteSet{19});
    EXPECT_EQ(store.RecList(19).Count(), 0);
    store.FreezePfRecs("A-1", ByteSet{12}, 0);  // no facade: nothing
}

TEST_F(WrkRecTest, SetsAndReadsFieldsByTheirType) {
    TWrkRec trades(store, 12);
    trades.Append();
    struct Case {
        const char* what;
        int fld;
        Variant set;
        bool allowBlanks;
        Variant read;
        int code;
    };
    // Without blanks allowed, "a 1,'x'" is upper-cased and its blank, comma and both quotes each
    // become "_", giving "A_1__X_". With blanks allowed the outer blanks are trimmed, the inner
    // blank and the comma stay, and only the quotes are replaced: "A 1,_X_". The 20-letter symbol
    // is cut to 17 characters. A code keeps three characters, or four when the first is a sign, so
    // "BUYS" becomes "BUY" but "-SLLX" becomes "-SLL".
    const Case cases[] = {
        {"upper-cased and cleaned", ptrf::ClientAccountNumber, Variant("a 1,'x'"), false, Variant("A_1__X_"), 0},
        {"blanks allowed", ptrf::ClientAccountNumber, Variant(" a 1,'x' "), true, Variant("A 1,_X_"), 0},
        {"a blank becomes _", ptrf::ClientAccountNumber, Variant("AB 12"), false, Variant("AB_12"), 0},
        {"free text as given", ptrf::Description, Variant("Bought 'em, all"), false, Variant("Bought 'em, all"), 0},
        {"cut to the column", ptrf::Symbol, Variant("ABCDEFGHIJKLMNOPQRST"), false, Variant("ABCDEFGHIJKLMNOPQ"), 0},
        {"a code keeps its sign", ptrf::TAC, Variant("+buy"), false, Variant("+BUY"), 0},
        {"a signed code keeps four characters", ptrf::TAC, Variant("-SLLX"), false, Variant("-SLL"), 0},
        {"a code is cut", ptrf::TAC, Variant("BUYS"), false, Variant("BUY"), 0},
        {"text number", ptrf::Quantity, Variant("12.5"), false, Variant(12.5), 0},
        {"unreadable number", ptrf::TradePrc, Variant("abc"), false, Variant(0.0), 0},
        {"money", ptrf::Amount, Variant(-2500.5), false, Variant(Currency::FromDouble(-2500.5)), 0},
        {"integer", ptrf::Lot, Variant("7"), false, Variant(7), 0},
        {"Boolean", ptrf::Perturbed, Variant(true), false, Variant(true), 0},
        {"no date", ptrf::AuxDate, Variant::FromDate(1), false, Variant::FromDate(0), 0},
        {"date", ptrf::Date, Variant::FromDate(EncodeDate(2024, 3, 1)), false, Variant::FromDate(EncodeDate(2024, 3, 1)), 0},
    };
    // All cases write to the same record, one after another, so values pile up; the check after
    // the loop relies on Lot still holding the 7 set here.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        trades.SetFld(c.fld, c.set, c.allowBlanks);
        EXPECT_TRUE(trades.TFldValue(c.fld) == c.read) << trades.TFldValue(c.fld).AsString();
        // Code 0 even where the input could not be used as given: "abc" is stored as 0.0 and day 1
        // as day 0, and both count as set. SetFld therefore gives no sign that a number was
        // unreadable.
        EXPECT_EQ(static_cast<const TDatRec*>(store.RecList(12).Items(0))->Datum(c.fld).DataErrorCode, c.code);
    }

    // Empty and Null are not stored: the value stays, the datum is marked unset.
    for (const Variant& nothing : {Variant(), Variant::Null()}) {
        // Lot was 7 with code 0 before this. Afterwards the 7 can still be read, so whoever needs
        // to know whether a field is set must look at DataErrorCode and not at the value.
        trades.SetFld(ptrf::Lot, nothing, true);
        EXPECT_EQ(trades.TFldValue(ptrf::Lot).AsInteger(), 7);
        EXPECT_EQ(static_cast<const TDatRec*>(store.RecList(12).Items(0))->Datum(ptrf::Lot).DataErrorCode, 1);
    }
    EXPECT_THROW(trades.SetFld(99, Variant(1), false), Exception);
}

class DatRecDb : public test::FinOpsDb {
protected:
    // Opens a new record set on each call, so a test that calls it again after a write sees what
    // was really stored. A narrower column list yields rows that lack fields of the type.
    std::unique_ptr<TADOrec> Trades(const char* select = "*") {
        TFsvWhere where(12);
        where.AddAccounts(Fld("PTR_ClientAccountNumber"), "A-1");
        return where.Open(&Ops(), TRecClass::ADOrec, select);
    }
};

TEST_P(DatRecDb, CopiesATransactionOutWithAFactorAndBackIntoAnAppendedRow) {
    Insert(12, {{"PTR_ClientAccountNumber", "A-1"},
                {"PTR_Date", Variant::FromDate(EncodeDate(2024, 3, 1))},
                {"PTR_Symbol", "ACME"},
                {"PTR_TAC", "BUY"},
                {"PTR_Lot", 3},
                {"PTR_Description", "Bought 100"},
                {"PTR_Quantity", 100.0},
                {"PTR_TradePrc", 25.005},
                {"PTR_Amount", Currency::FromDouble(-2500.5)}});
    auto rows = Trades();
    ASSERT_EQ(rows->RecordCount(), 1);
    // Kept to show later that the appended row received a higher number of its own.
    const std::int64_t firstSeq = rows->TFldValue(Fld("PTR_Sequence")).AsInt64();

    TDatRec rec(12);
    // Lot and Commission are in the set on purpose: an integer field must not be scaled even when
    // listed, and a Null must not turn into a number by multiplication.
    const ByteSet factored{static_cast<std::uint8_t>(Fld("PTR_Quantity")), static_cast<std::uint8_t>(Fld("PTR_Amount")),
                           static_cast<std::uint8_t>(Fld("PTR_Lot")), static_cast<std::uint8_t>(Fld("PTR_Commission"))};
    // Reading applies the factor to listed float and currency fields: 100 * 2 = 200 and -2500.5 *
    // 2 = -5001, while TradePrc is not listed and stays 25.005.
    rec.MoveDataToFromADODataSet(*rows, TtoFromDS::tf_FromDS, 2.0, factored);
    EXPECT_DOUBLE_EQ(rec.Datum(Fld("PTR_Quantity")).ItemValue.AsDouble(), 200.0);
    EXPECT_EQ(rec.Datum(Fld("PTR_Amount")).ItemValue.AsCurrency(), Currency::FromDouble(-5001));
    EXPECT_DOUBLE_EQ(rec.Datum(Fld("PTR_TradePrc")).ItemValue.AsDouble(), 25.005);  // not in the set
    EXPECT_EQ(rec.Datum(Fld("PTR_Lot")).ItemValue.AsInteger(), 3);                   // not a numeric kind
    EXPECT_TRUE(rec.Datum(Fld("PTR_Commission")).ItemValue.IsNull());                // Null stays Null
    EXPECT_EQ(rec.Datum(Fld("PTR_Symbol")).ItemValue.AsString(), "ACME");
    EXPECT_EQ(rec.Datum(Fld("PTR_Date")).ItemValue.AsDate(), EncodeDate(2024, 3, 1));
    // The sequence field is neither read nor marked set; nor are the others marked.
    EXPECT_TRUE(rec.Datum(1).ItemValue == Variant(0));
    EXPECT_EQ(rec.Datum(Fld("PTR_Quantity")).DataErrorCode, 1);

    // The new row must be current before the copy, or the values would go into the row just read.
    // Post and UpdateBatch then have to run before the second query can find it.
    rows->Append();
    // The factor 5 differs from the earlier 2 so that a wrong scaling would show: the quantity
    // would be stored as 1000 instead of 200.
    rec.MoveDataToFromADODataSet(*rows, TtoFromDS::tf_ToDS, 5.0, factored);  // no factor on the way in
    rows->Post();
    rows->UpdateBatch();

    auto stored = Trades();
    // Sorting by sequence puts the appended row last, which is where FsLast goes.
    stored->SetSort("PTR_Sequence");
    ASSERT_EQ(stored->RecordCount(), 2);
    stored->FsLast();
    // The work record still holds 0 in its sequence field, so the higher number comes from the
    // database and not from the copy.
    EXPECT_GT(stored->TFldValue(Fld("PTR_Sequence")).AsInt64(), firstSeq);
    EXPECT_DOUBLE_EQ(stored->TFldValue(Fld("PTR_Quantity")).AsDouble(), 200.0);
    EXPECT_EQ(stored->TFldValue(Fld("PTR_Amount")).AsCurrency(), Currency::FromDouble(-5001));
    EXPECT_DOUBLE_EQ(stored->TFldValue(Fld("PTR_TradePrc")).AsDouble(), 25.005);
    EXPECT_EQ(stored->TFldValue(Fld("PTR_Lot")).AsInteger(), 3);
    EXPECT_EQ(stored->TFldValue(Fld("PTR_Description")).AsString(), "Bought 100");
    EXPECT_EQ(stored->TFldValue(Fld("PTR_Date")).AsDate(), EncodeDate(2024, 3, 1));
    EXPECT_TRUE(stored->TFld(Fld("PTR_Commission")).IsNull());
}

// For a transaction the first field is a number given by the database and is skipped. A security's
// first field is its symbol, the key itself, so skipping it would append a row without a key.
TEST_P(DatRecDb, AKeyedTypesFirstFieldIsCopiedBothWays) {
    Insert(19, {{"SLF_Symbol", "ACME"}, {"SLF_Cusip", "123456789"}});
    auto rows = TFsvWhere(19).Add(slff::Symbol, "=", "ACME").Open(&Ops(), TRecClass::ADOrec, "*");
    ASSERT_TRUE(rows->IsOnRecord());
    TDatRec rec(19);
    rec.MoveDataToFromADODataSet(*rows, TtoFromDS::tf_FromDS, 1.0, ByteSet{});
    EXPECT_EQ(rec.Datum(slff::Symbol).ItemValue.AsString(), "ACME");
    // Only the symbol changes, so finding the cusip under BETA later proves that the other values
    // travelled through the record.
    rec.Datum(slff::Symbol).ItemValue = Variant("BETA");
    rows->Append();
    rec.MoveDataToFromADODataSet(*rows, TtoFromDS::tf_ToDS, 1.0, ByteSet{});
    rows->Post();
    rows->UpdateBatch();
    auto beta = TFsvWhere(19).Add(slff::Symbol, "=", "BETA").Open(&Ops(), TRecClass::ADOrec, "*");
    ASSERT_TRUE(beta->IsOnRecord());
    EXPECT_EQ(beta->TFldValue(slff::Cusip).AsString(), "123456789");
}

TEST_P(DatRecDb, ACursorTakesTheSetValuesOfAStoredRow) {
    Insert(12, {{"PTR_ClientAccountNumber", "A-1"},
                {"PTR_Date", Variant::FromDate(EncodeDate(2024, 3, 1))},
                {"PTR_Symbol", "acme"},
                {"PTR_Quantity", 100.0}});
    auto rows = Trades();
    ASSERT_TRUE(rows->IsOnRecord());
    TDatOps store{nullptr};
    TWrkRec w(store, 12);
    w.Append();
    w.SetFld(ptrf::Commission, Variant(9.5), false);
    // Unlike MoveDataToFromADODataSet, this passes the row's values through SetFld, so they are
    // cleaned and marked as set, and columns that are NULL are passed over.
    w.LoadExistingDBvalues(rows.get());
    EXPECT_EQ(w.TFldValue(ptrf::Symbol).AsString(), "ACME");  // through SetFld, so upper-cased
    EXPECT_DOUBLE_EQ(w.TFldValue(ptrf::Quantity).AsDouble(), 100.0);
    EXPECT_EQ(w.TFldValue(ptrf::Date).AsDate(), EncodeDate(2024, 3, 1));
    EXPECT_DOUBLE_EQ(w.TFldValue(ptrf::Commission).AsDouble(), 9.5);  // NULL in the row: kept
    EXPECT_EQ(w.TFld(1).DataErrorCode, 1);                             // the sequence is not taken

    // A record set of another type, or none, gives nothing.
    TWrkRec sec(store, 19);
    sec.Append();
    // The rows are transactions and the cursor is on securities. Field ids mean different columns
    // in the two types, so nothing may be copied.
    sec.LoadExistingDBvalues(rows.get());
    sec.LoadExistingDBvalues(nullptr);
    EXPECT_EQ(sec.TFld(slff::Cusip).DataErrorCode, 1);
}

TEST_P(DatRecDb, AColumnTheRowsLackRaisesTheirError) {
    Insert(12, {{"PTR_ClientAccountNumber", "A-1"}, {"PTR_Date", Variant::FromDate(EncodeDate(2024, 3, 1))}, {"PTR_Symbol", "ACME"}});
    // Two columns only, so the copy meets fields of type 12 that the record set does not have.
    auto rows = Trades("PTR_Symbol,PTR_Quantity");
    ASSERT_TRUE(rows->IsOnRecord());
    TDatRec rec(12);
    for (TtoFromDS way : {TtoFromDS::tf_FromDS, TtoFromDS::tf_ToDS}) {
        // The row is put in edit mode first, so that the error on the way in comes from the
        // missing column and not from writing to a row that is not being edited.
        if (way == TtoFromDS::tf_ToDS) rows->Edit();
        try {
            rec.MoveDataToFromADODataSet(*rows, way, 1.0, ByteSet{});
            // Without this line a copy that raised nothing would pass the test unnoticed.
            ADD_FAILURE() << "no error";
        } catch (const Exception& e) {
            EXPECT_NE(std::string(e.what()).find("not found"), std::string::npos) << e.what();
        }
    }
}

TEST_P(DatRecDb, TheFacadeHoldsOneWorkRecordListPerType) {
    TDatOps* store = Ops().DatOps();
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->FsvOps, &Ops());
    // RecList returns a reference to the store's own list. Comparing addresses shows that a second
    // call yields the same list, not a copy, and that type 4 has another.
    TObjectList& trades = store->RecList(12);
    EXPECT_EQ(&store->RecList(12), &trades);
    EXPECT_NE(&store->RecList(4), &trades);
}

// The work-record store's write of the type's records into its table.
class WrkRecsToDb : public test::FinOpsDb {
protected:
    TDatOps& Store() { return *Ops().DatOps(); }
    // A transaction work record of A-1 on 1 March 2024.
    void AddTrade(const char* symbol, double qty, double shareBalance) {
        // The cursor is gone when this method returns, but the record stays, since the store's
        // list owns it.
        TWrkRec w(Store(), 12);
        w.Append();
        w.SetFld(ptrf::ClientAccountNumber, Variant("A-1"), false);
        w.SetFld(ptrf::Date, Variant::FromDate(EncodeDate(2024, 3, 1)), false);
        w.SetFld(ptrf::Symbol, Variant(symbol), false);
        w.SetFld(ptrf::TAC, Variant("BUY"), false);
        w.SetFld(ptrf::Quantity, Variant(qty), false);
        w.SetFld(ptrf::ShareBalance, Variant(shareBalance), false);
        w.SetFld(ptrf::Perturbed, Variant(true), false);
    }
    // "symbol quantity balance perturbed" of every stored transaction, by sequence.
    std::vector<std::string> Rows() {
        // The columns are fetched by separate queries. Entry i belongs to the same row in each
        // only because all are ordered by the unique sequence; another order could mix values of
        // different rows.
        std::vector<std::string> out;
        const auto symbols = Stored(12, "PTR_Symbol", "PTR_Sequence");
        const auto qty = Stored(12, "PTR_Quantity", "PTR_Sequence");
        const auto bal = Stored(12, "PTR_ShareBalance", "PTR_Sequence");
        for (std::size_t i = 0; i < symbols.size(); ++i) out.push_back(symbols[i] + " " + qty[i] + " " + bal[i]);
        return out;
    }
    // A stored row equal in its match key to AddTrade("ACME", 100, ...): every key column left NULL but
    // the ones AddTrade sets (a work record holds blanks there).
    void StoreAcme() {
        // The price factor and exchange rate are stored as 1, because a work record presets
        // default-one fields to 1 and NULL would not match that. The share balance of 5 lies
        // outside the match key and tells this row from the one AddTrade writes.
        Insert(12, {{"PTR_ClientAccountNumber", "A-1"},
                    {"PTR_Date", Variant::FromDate(EncodeDate(2024, 3, 1))},
                    {"PTR_Symbol", "ACME"},
                    {"PTR_TAC", "BUY"},
                    {"PTR_Quantity", 100.0},
                    {"PTR_PriceFactor", 1.0},
                    {"PTR_XRate", 1.0},
                    {"PTR_ShareBalance", 5.0}});
    }
};

TEST_P(WrkRecsToDb, WritesNewRowsAndTreatsAStoredMatchByTheConflictAction) {
    using DCA = TDataConflictActionType;
    struct Case {
        const char* what;
        DCA action;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {"replaced", DCA::dcOverWrite, {"ACME 100 250", "BETA 10 10"}},
        {"kept", DCA::dcSkip, {"ACME 100 5", "BETA 10 10"}},
        {"nobody to ask", DCA::dcPrompt, {"ACME 100 5", "BETA 10 10"}},
        {"never looked for", DCA::dcIgnore, {"ACME 100 5", "ACME 100 250", "BETA 10 10"}},
    };
    // The stored row and the first trade agree in their key but have balances of 5 and 250, so the
    // balance left in the table shows which one won. With dcIgnore no match is sought and both
    // rows remain.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both sides are emptied for each case: rows stay in the table, and the records stay in
        // the store after a write and would otherwise be written again.
        db.Execute("DELETE FROM Portfolio_Transactions");
        Store().RecList(12).Clear();
        StoreAcme();
        AddTrade("ACME", 100, 250);
        AddTrade("BETA", 10, 10);
        AddTrade("ACME", 50, 50);  // another quantity is another row
        auto want = c.rows;
        want.push_back("ACME 50 50");
        // The first entry stays in place and the rest are sorted on both sides, so the order in
        // which new rows were numbered does not matter.
        std::sort(want.begin() + 1, want.end());
        Store().MoveWrkRecsToDB(12, c.action, false, 0);
        auto got = Rows();
        std::sort(got.begin() + 1, got.end());
        EXPECT_EQ(got, want);
        // The records stay in the store.
        EXPECT_EQ(Store().RecList(12).Count(), 3);
    }
    // The new rows were numbered by the database and carry the record's values.
    auto rows = Ops().GetADORecsNotValue(12, ptrf::Symbol, "ACME", "*");
    ASSERT_TRUE(rows->IsOnRecord());
    EXPECT_GT(rows->TFldValue(ptrf::Sequence).AsInt64(), 0);
    EXPECT_TRUE(rows->TFldValue(ptrf::Perturbed).AsBoolean());
    EXPECT_EQ(rows->TFldValue(ptrf::Date).AsDate(), EncodeDate(2024, 3, 1));
}

TEST_P(WrkRecsToDb, AFailingRecordWritesNothingAtAll) {
    db.Execute("CREATE UNIQUE INDEX OneTradeId ON Portfolio_Transactions (PTR_TradeId)");
    AddTrade("ACME", 100, 1);
    AddTrade("BETA", 10, 1);
    AddTrade("GAMMA", 10, 1);
    TWrkRec w(Store(), 12);
    // All three records get trade id 7. ACME alone would fit the unique index, then BETA breaks
    // it, so an empty table afterwards means that ACME's row was rolled back too.
    for (w.First(); !w.Eof(); w.Next()) w.SetFld(ptrf::TradeId, Variant(7), false);  // the second clashes
    EXPECT_THROW(Store().MoveWrkRecsToDB(12, TDataConflictActionType::dcOverWrite, false, 0), std::exception);
    EXPECT_TRUE(Rows().empty());
}

TEST_P(WrkRecsToDb, OtherTypesGoByTheirKeyAndProgressIsReported) {
    // The description differs from the new one, so the match can only rest on the symbol.
    Insert(19, {{"SLF_Symbol", "ACME"}, {"SLF_Description", "Old name"}, {"SLF_Currency", "$"}});
    TWrkRec w(Store(), 19);
    for (const char* symbol : {"ACME", "BETA", "GAMMA"}) {
        w.Append();
        w.SetFld(slff::Symbol, Variant(symbol), false);
        w.SetFld(slff::Description, Variant(std::string(symbol) + " Corp"), false);
    }
    // Progress is on with a step of 2: three records give one line, after the second, and no
    // closing line for the third.
    Store().MoveWrkRecsToDB(19, TDataConflictActionType::dcOverWrite, true, 2);
    EXPECT_EQ(Stored(19, "SLF_Description", "SLF_Symbol"), (std::vector<std::string>{"ACME Corp", "BETA Corp", "GAMMA Corp"}));
    EXPECT_TRUE(Logged("2 of 3 records written to SecList_FixedData"));
    EXPECT_FALSE(Logged("3 of 3"));

    // Nothing to write is no error; a type without a table is.
    Store().MoveWrkRecsToDB(4, TDataConflictActionType::dcOverWrite, true, 1);
    // The list of type 101 is empty as well, yet this raises: the missing table is noticed even
    // when there is nothing to write.
    EXPECT_THROW(Store().MoveWrkRecsToDB(101, TDataConflictActionType::dcOverWrite, false, 0), Exception);
}

// Suites written with TEST_P run only when instantiated, so a new database fixture needs its own
// line here. The tests without a database are not parameterised and need none.
QV_BOTH_BACKENDS(DatRecDb);
QV_BOTH_BACKENDS(WrkRecsToDb);

}  // namespace
}  // namespace qv::datops_test
