// Account records: the client, account and sub-account rows an account record writes (tax ids,
// clients kept, names, addresses, user locks, sub-account ids and symbols, renumbering, skipped
// accounts), the sub-account symbol of a description and one account file through the import pass.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "finops/TFsvOps.h"
#include "finops/testsupport/FinOpsTestDb.h"
#include "records/testsupport/RecordsTestDb.h"
#include "import/io_BDimp.h"
#include "import/testsupport/ImportFeedRun.h"
#include "import/io_ParseSpecs.h"
#include "foundation/QVPaths.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/testsupport/TempFolder.h"
#include "records/RecordsStart.h"
#include "schema/fsv_ADOrec.h"
#include "schema/io_Decl.h"

namespace qv::acctrecs_test {
namespace {

using Texts = std::vector<std::string>;

// Field ids of the account-record section.
enum : int {
    // These ids are the first argument of Field and belong to the record, not to the tables. The
    // title is field 5 here, yet the tests read it back as column 9 of the account row. Ids that
    // one or two tests use are written as bare numbers there.
    kAcct = 1, kShortName = 2, kFirst = 3, kLast = 4, kTitle = 5, kAddr1 = 7, kAddr2 = 8, kCity = 11,
    kState = 12, kPostal = 13, kWorkPhone = 29, kTaxId = 38, kRepId = 41, kAux2 = 59, kAcctSymbol = 61,
    kNewAcct = 62, kSubAcctDescr = 64, kCountry = 67
};

// Holds one import engine for the whole test and one record spec that is replaced for each record.
// Anything set on the engine, such as its source id, exclusion list or filter, therefore carries
// over to the following records of the same test, while flags set on the list go with it.
class AcctRecsDb : public test::RecordsDb {
protected:
    void SetUp() override {
        RecordsDb::SetUp();
        // A skip or fatal failure in the base set-up only returns from that call, so it has to be
        // tested here before an engine is built on a database that may not be there.
        if (IsSkipped() || HasFatalFailure()) return;
        TBDIParamRec params;
        params.RepIDStr = "REP1";
        engine_ = std::make_unique<TBDimp>(params, callback_.get());
        engine_->SOURCE_ID = "FEED";
        NewRecord();
    }
    void TearDown() override {
        // Torn down in reverse order of construction: the list was built with a raw pointer to the
        // engine, so it goes first, and the base class ends last. After an early return from SetUp
        // both pointers are null and the resets do nothing.
        list_.reset();
        engine_.reset();
        RecordsDb::TearDown();
    }

    // A fresh record spec of the account section.
    void NewRecord() { list_ = std::make_unique<TparseList>(engine_.get(), FieldNameListFor(3)); }
    // One field of the record as the reader leaves it.
    void Field(int fldId, const std::string& value, const std::string& misc = {}, TDateTime date = 0) {
        auto spec = std::make_unique<TParseSpec>();
        spec->ParseRecType = 3;
        spec->FldId = static_cast<std::int16_t>(fldId);
        // Each field carries the id of the one added before it, 0 for the first, so the order of
        // the Field calls is part of the record.
        spec->PrevFldId = list_->Count() ? list_->Spec(list_->Count() - 1).FldId : 0;
        spec->StartPos = 1;
        // A date above 0 makes this a date field, whose value travels in DateValue; callers then
        // pass an empty text. With the default of 0 it is a text field.
        spec->Decimal = date > 0 ? kSpecDate : kSpecText;
        // The option text goes into both members, as for a field whose options have not been
        // altered since they were read.
        spec->MiscSpecs = spec->OrigMiscSpec = misc;
        spec->StrValue = value;
        spec->DateValue = date;
        list_->Add(std::move(spec));

    }
    // Imports the list as it stands and does not empty it. A further record needs NewRecord first,
    // or its fields would be added behind the old ones.
    void Import() { list_->ImportAccountRecord(); }
    // One record of the given fields, imported.
    void ImportRecord(const std::vector<std::pair<int, std::string>>& fields) {
        // Drops whatever Field had added before. The pairs carry neither options nor dates, so
        // tests that need those call NewRecord, Field and Import themselves.
        NewRecord();
        for (const auto& [id, value] : fields) Field(id, value);
        Import();
    }
    void Source(const std::string& id) {
        // The id is set on the engine first, then the current list sets up its variables again.
        // Call this after NewRecord and before Import, since it acts on the list in place at that
        // moment.
        engine_->SOURCE_ID = id;
        list_->InitializeParseListVariables();
    }
    // One text per stored row, in the order of the key column named last, not in the order of
    // insertion. Expected lists in the tests must follow that order: client JONES comes before
    // client T1 even though T1 was inserted first.
    Texts Clients(const std::string& column) { return Stored(1, column, "CDT_TaxIdentifier"); }
    Texts Accounts(const std::string& column) { return Stored(3, column, "ADT_ClientAccountNumber"); }
    Texts Subs(const std::string& column) { return Stored(9, column, "ASA_CustodianAcctNum"); }
    // Sets a user lock on a stored row: record type 1 takes the client by tax id, any other value
    // the account by number. Bits are numbered separately for the two tables.
    void Lock(int rectype, const std::string& key, int bit) {
        auto rec = rectype == 1 ? Ops().GetCDTrec(key, "*") : Ops().GetADTrec(key, "*");
        // The assertion leaves only this helper when the row is missing; the calling test runs on
        // and fails at its own expectations.
        ASSERT_TRUE(rec && rec->IsOnRecord());
        rec->SetCtrlBit(bit, true);
        rec->FsPost();
        rec->UpdateBatch(arAll);
    }
    // Puts a client row into the table directly, without the import, so a test can start from data
    // that was there before the record came.
    void Client(const std::string& taxId, std::initializer_list<test::ColValue> more = {}) {
        std::vector<test::ColValue> cols{{"CDT_TaxIdentifier", taxId}};
        cols.insert(cols.end(), more.begin(), more.end());
        Insert(1, cols);
    }
    // The tax id given here is what ties the account to its client row; tests insert that client
    // beforehand.
    void Account(const std::string& acct, const std::string& taxId, std::initializer_list<test::ColValue> more = {}) {
        std::vector<test::ColValue> cols{{"ADT_ClientAccountNumber", acct}, {"ADT_TaxIdentifier", taxId}};
        cols.insert(cols.end(), more.begin(), more.end());
        Insert(3, cols);
    }

    std::unique_ptr<TBDimp> engine_;
    std::unique_ptr<TparseList> list_;

private:
};

// ---- rows of a new account

TEST_P(AcctRecsDb, ANewAccountWithoutNamesGetsAPlaceholderClientAndItsDefaults) {
    engine_->FsvOps->UserPrefs().PrimaryMarketIndex = "SPX";
    // The array counts from 0 and the columns from 1, so element 7 is expected in
    // ADT_SecondaryIndex8.
    engine_->FsvOps->UserPrefs().SecondaryIndex[7] = "EAFE";
    Field(kTaxId, "000-00-0000"); Field(kAcct, "12345678");
    Import();

    // The placeholder id is "A#", the account number and the representative of the run: "A#" +
    // "12345678" + "REP1".
    EXPECT_EQ(Clients("CDT_TaxIdentifier"), Texts{"A#12345678REP1"});
    EXPECT_EQ(Clients("CDT_LastName"), Texts{"<no name>"});
    EXPECT_EQ(Clients("CDT_RepId"), Texts{"REP1"});
    EXPECT_EQ(Accounts("ADT_TaxIdentifier"), Texts{"A#12345678REP1"});
    // The short name is the last name followed by the last four characters of the account number,
    // here "<no name>" + "5678".
    EXPECT_EQ(Accounts("ADT_ShortAccountName"), Texts{"<no name>5678"});
    EXPECT_EQ(Accounts("ADT_Custodian"), Texts{"FEED"});
    EXPECT_EQ(Accounts("ADT_PrimaryMarketIndex"), Texts{"SPX"});
    EXPECT_EQ(Accounts("ADT_SecondaryIndex8"), Texts{"EAFE"});
    // The record brings no date, so column 7 of the new account is filled with the fixture's
    // current day.
    EXPECT_EQ(Ops().GetADTData("12345678", 7).AsDate(), test::kFinOpsToday);
    // The custodian number is its own sub-account, identified by the source.
    EXPECT_EQ(Subs("ASA_ClientAccountNumber"), Texts{"12345678"});
    EXPECT_EQ(Subs("ASA_AcctID"), Texts{"FEED"});
    EXPECT_EQ(Subs("ASA_Symbol"), Texts{" "});

    // The placeholder id is cut to 22 characters.
    ImportRecord({{kAcct, "ABCDEFGHIJKLMNOPQRSTUVWXYZ"}});
    // "A#", 26 letters and "REP1" would make 32 characters. The cut at 22 leaves "A#" and the
    // letters A to T, so the representative no longer appears in the id.
    EXPECT_EQ(Accounts("ADT_TaxIdentifier"), (Texts{"A#12345678REP1", "A#ABCDEFGHIJKLMNOPQRST"}));
}

// The id already on the account wins over the one in the record, and no second client is made. The
// record's names still go into the client that is kept, which is why OLD becomes SMITH.
TEST_P(AcctRecsDb, AnAccountWithATaxIdKeepsItsClientAgainstAnotherOne) {
    Client("111-11-1111", {{"CDT_LastName", "OLD"}});
    Account("A1", "111-11-1111");
    ImportRecord({{kAcct, "A1"}, {kTaxId, "222-22-2222"}, {kLast, "SMITH"}});

    EXPECT_EQ(Clients("CDT_TaxIdentifier"), Texts{"111-11-1111"});
    EXPECT_EQ(Clients("CDT_LastName"), Texts{"SMITH"});
    EXPECT_EQ(Accounts("ADT_TaxIdentifier"), Texts{"111-11-1111"});
}

TEST_P(AcctRecsDb, ACustodianNumberMappedToAnAccountWritesThatAccount) {
    Client("T1");
    Account("A1", "T1");
    Insert(9, {{"ASA_CustodianAcctNum", "C1"}, {"ASA_ClientAccountNumber", "A1"}, {"ASA_AcctID", "X"}});
    // C1 is looked up among the sub-accounts before anything is written and leads to A1, so the
    // title lands on A1 and no account C1 appears.
    ImportRecord({{kAcct, "C1"}, {kTitle, "THE SMITH ACCOUNT"}});

    EXPECT_EQ(Accounts("ADT_ClientAccountNumber"), Texts{"A1"});
    EXPECT_EQ(Accounts("ADT_AccountTitle"), Texts{"THE SMITH ACCOUNT"});
    EXPECT_EQ(Subs("ASA_CustodianAcctNum"), Texts{"C1"});
    // The mapped account keeps its client: no client is made of the record's names or number.
    EXPECT_EQ(Accounts("ADT_TaxIdentifier"), Texts{"T1"});
    EXPECT_EQ(Clients("CDT_TaxIdentifier"), Texts{"T1"});

    // A custodian number mapped to no account number writes nothing.
    Insert(9, {{"ASA_CustodianAcctNum", "C2"}, {"ASA_ClientAccountNumber", ""}});
    // The record has a tax id of its own, yet T2 must not turn up among the clients either: the
    // whole record is dropped, not just its account row.
    ImportRecord({{kAcct, "C2"}, {kTaxId, "T2"}});
    EXPECT_EQ(Accounts("ADT_ClientAccountNumber"), Texts{"A1"});
    EXPECT_EQ(Clients("CDT_TaxIdentifier"), Texts{"T1"});
}

TEST_P(AcctRecsDb, AnExcludedOrFilteredAccountWritesNothing) {
    engine_->AcctExclusionsList.Add("X1");
    // The pattern is lower case and the accepted account is K1, so the filter ignores case. X2 is
    // not on the exclusion list and is stopped by the filter.
    TDataFilter filter("k*", "", "", "");
    // The engine gets the address of this local filter, so the filter has to outlive the imports
    // below.
    engine_->BDIparams.DataFilters = &filter;
    for (const char* acct : {"X1", "X2", ""}) {
        SCOPED_TRACE(acct);
        ImportRecord({{kAcct, acct}, {kLast, "SMITH"}});
        EXPECT_TRUE(Clients("CDT_TaxIdentifier").empty());
        EXPECT_TRUE(Accounts("ADT_ClientAccountNumber").empty());
        EXPECT_TRUE(Subs("ASA_CustodianAcctNum").empty());
    }
    // An account that passes both checks is written by the same engine, which shows that the empty
    // tables above come from the account numbers and not from a halted import.
    ImportRecord({{kAcct, "K1"}, {kLast, "SMITH"}});
    EXPECT_EQ(Accounts("ADT_ClientAccountNumber"), Texts{"K1"});
}

TEST_P(AcctRecsDb, AStarKeyTakesNoOtherRow) {
    // A look-up by "*" would select every row: as a key of the record it counts as blank.
    Client("T1", {{"CDT_LastName", "OLD"}});
    Account("A1", "T1");
    Insert(9, {{"ASA_CustodianAcctNum", "C1"}, {"ASA_ClientAccountNumber", "A1"}, {"ASA_Description", "KEPT"}});
    ImportRecord({{kAcct, "*"}, {kLast, "SMITH"}});
    // The star tax id counts as blank, so the client id is made of the names. With neither first
    // name nor birth date that leaves "JONES". The star in field 63 likewise must not lead to the
    // row of C1, whose description stays KEPT.
    ImportRecord({{kAcct, "N1"}, {kTaxId, "*"}, {kLast, "JONES"}, {63, "*"}, {kSubAcctDescr, "NEW"}});

    EXPECT_EQ(Accounts("ADT_TaxIdentifier"), (Texts{"T1", "JONES"}));
    EXPECT_EQ(Clients("CDT_LastName"), (Texts{"JONES", "OLD"}));
    EXPECT_EQ(Subs("ASA_ClientAccountNumber"), (Texts{"A1", "N1"}));
    EXPECT_EQ(Subs("ASA_Description"), (Texts{"KEPT", "NEW"}));
}

TEST_P(AcctRecsDb, AccountNumbersAndTitlesAreCleanedByTheirOptions) {
    // DEBLANK takes blanks out, " 12 34 " giving "1234"; without it an inner blank or a quote
    // becomes an underscore, as in "56_78" and "9_0". NOADDR, in either case of letters, cuts the
    // title where the street or box begins; without it the address stays in.
    struct Case {
        const char* acct;
        const char* acctOpt;
        const char* title;
        const char* titleOpt;
        std::string wantAcct, wantTitle;
    } cases[] = {
        {" 12 34 ", "DEBLANK", "JOHN  SMITH, 1 MAIN ST", "NOADDR", "1234", "JOHN SMITH"},
        {"56 78", "", "JOHN SMITH, PO Box 5", "noaddr", "56_78", "JOHN SMITH"},
        {"9'0", "", "JOHN SMITH, 1 MAIN ST", "", "9_0", "JOHN SMITH, 1 MAIN ST"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.acct);
        NewRecord();
        Field(kAcct, c.acct, c.acctOpt);
        Field(kTitle, c.title, c.titleOpt);
        Import();
        // The row is fetched by the cleaned number, so this one expectation checks both the number
        // and the title.
        EXPECT_EQ(VarToStr(Ops().GetADTData(c.wantAcct, 9)), c.wantTitle);
    }
}

// ---- names

TEST_P(AcctRecsDb, NamesFollowTheirOptionsAndFallBackOnTheTitle) {
    // Words on this list are passed over when a name is taken from a title: "JOHN SMITH TRUST"
    // gives SMITH as the last name, not TRUST.
    engine_->NonNamesList.Add("TRUST");
    // FIRSTMIONLY first takes what follows a comma, then cuts at the last blank: "SMITH, JOHN A"
    // becomes "JOHN A", then "JOHN". With no blank left to cut at, only the initial remains, so
    // "JOHN" gives "J". LASTONLY takes the part before a comma or, without one, the last
    // capitalised word.
    struct Case {
        const char* what;
        std::string first, firstOpt, last, lastOpt, title;
        std::string wantFirst, wantLast;
    } cases[] = {
        {"first initial only", "JOHN", "FIRSTMIONLY", "SMITH", "", "", "J", "SMITH"},
        {"first name up to its last blank", "JOHN A", "FIRSTMIONLY", "SMITH", "", "", "JOHN", "SMITH"},
        {"first name after the comma", "SMITH, JOHN A", "FIRSTMIONLY", "SMITH", "", "", "JOHN", "SMITH"},
        {"last name before the comma", "", "", "SMITH, JOHN", "LASTONLY", "", "", "SMITH"},
        {"last capitalised word", "", "", "john Q Public", "LASTONLY", "", "", "Public"},
        {"names from the title less non-names", "", "", "", "", "JOHN SMITH TRUST", "JOHN", "SMITH"},
        {"a one-word title names nobody", "", "", "", "", "SMITH", "", "<no name>"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new account number for each case keeps the account row of an earlier case out of the
        // result.
        const std::string acct = "N" + std::to_string(++n);
        NewRecord();
        Field(kAcct, acct);
        // An empty text in the table means the field is absent from the record, not present and
        // blank. The title cases depend on this to reach the fallback.
        if (!c.first.empty()) Field(kFirst, c.first, c.firstOpt);
        if (!c.last.empty()) Field(kLast, c.last, c.lastOpt);
        if (!c.title.empty()) Field(kTitle, c.title);
        Import();
        auto client = Ops().GetCDTdataForAccountNum(acct, 3);
        EXPECT_EQ(client.AsString(), c.wantFirst);
        EXPECT_EQ(Ops().GetCDTdataForAccountNum(acct, 2).AsString(), c.wantLast);
    }
}

TEST_P(AcctRecsDb, NameFromTitleTakesTheLastLetterWordOrTheFirstWordOfARange) {
    engine_->NonNamesList.Add("TRUST");
    // The range counts from 1 and includes its end; 18 is the full length of this title. True asks
    // for the last word, false for the first.
    EXPECT_EQ(list_->NameFromTitle("JOHN Q SMITH TRUST", 1, 18, true), "SMITH");
    EXPECT_EQ(list_->NameFromTitle("JOHN SMITH 2", 1, 12, true), "SMITH");
    // A single word is not accepted as a last name, because nothing would be left for the first
    // name.
    EXPECT_EQ(list_->NameFromTitle("SMITH", 1, 5, true), "");
    // Leading blanks are skipped, but the blank that ends the word is returned with it. When the
    // range ends with the word, as in the next call, there is none.
    EXPECT_EQ(list_->NameFromTitle("  JOHN Q SMITH", 1, 8, false), "JOHN ");
    EXPECT_EQ(list_->NameFromTitle("JOHN", 1, 4, false), "JOHN");
}

// ---- addresses

TEST_P(AcctRecsDb, AddressLinesAreJoinedAndTheLastLineSplitIntoEmptyFields) {
    // Address lines are joined with " ~~" when city, state and postal code come in their own
    // fields. Without them the last line is split instead: "Springfield il 62701-1234" gives the
    // city, the state in capitals and the postal code. A lone first line is not split, except at
    // the "~" marks of the INTBROK source.
    struct Case {
        const char* what;
        std::vector<std::pair<int, std::string>> fields;
        bool interactiveBrokers;
        Texts want;  // address, city, state, postal
        int imports = 1;
    } cases[] = {
        {"lines joined when the rest is given",
         {{kAddr1, "1 MAIN ST"}, {kAddr2, "APT 4"}, {kCity, "BOSTON"}, {kState, "MA"}, {kPostal, "02134"}},
         false,
         {"1 MAIN ST ~~APT 4", "BOSTON", "MA", "02134"},
         2},
        {"city and state from the state field", {{kAddr1, "1 MAIN ST"}, {kState, "Boston, MA"}, {kPostal, "02134"}},
         false, {"1 MAIN ST", "Boston", "MA", "02134"}},
        {"the last line split", {{kAddr1, "1 MAIN ST"}, {kAddr2, "Springfield il 62701-1234"}}, false,
         {"1 MAIN ST", "Springfield", "IL", "62701-1234"}},
        {"the country fills an empty state", {{kAddr1, "1 MAIN ST"}, {kCity, "PARIS"}, {kPostal, "75001"}, {kCountry, "FR"}},
         false, {"1 MAIN ST", "PARIS", "FR", "75001"}},
        {"interactive brokers' separators", {{kAddr1, "1 MAIN ST~BOSTON~MA~02134"}}, true,
         {"1 MAIN ST", "BOSTON", "MA", "02134"}, 2},
        {"a one-line address is the street", {{kAddr1, "1 MAIN ST"}}, false, {"1 MAIN ST", "", "", ""}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string acct = "P" + std::to_string(++n);
        for (int pass = 0; pass < c.imports; ++pass) {  // a re-import gives the same rows
            NewRecord();
            // Set on every pass, because the engine would otherwise keep the source id of the case
            // before.
            Source(c.interactiveBrokers ? "INTBROK" : "FEED");
            Field(kAcct, acct);
            for (const auto& [id, value] : c.fields) Field(id, value);
            Import();
            Texts got;
            // Columns 18 to 21 of the client row are read in the order of the expected texts:
            // address, city, state, postal code. Unless the old address is replaced, a second pass
            // would append its lines again.
            for (const int fld : {18, 19, 20, 21}) got.push_back(Ops().GetCDTdataForAccountNum(acct, fld).AsString());
            EXPECT_EQ(got, c.want) << "pass " << pass;
        }
    }
}

TEST_P(AcctRecsDb, TheFirstLineEmptiesTheBlockUnlessItIsLockedAndFilled) {
    Client("T1", {{"CDT_PrimaryAddress", "OLD ST"}, {"CDT_PrimaryCity", "OLDTOWN"}});
    Account("A1", "T1");
    // An empty first address line does clear the stored address, unlike a blank name, title or
    // phone, which leaves the old value alone.
    ImportRecord({{kAcct, "A1"}, {kAddr1, ""}});
    EXPECT_EQ(Clients("CDT_PrimaryAddress"), Texts{""});

    ImportRecord({{kAcct, "A1"}, {kAddr1, "2 NEW ST"}});
    // The address is filled before the lock is set. The lock holds only for a field with content,
    // so the order of these two steps decides the result.
    Lock(1, "T1", 12);
    ImportRecord({{kAcct, "A1"}, {kAddr1, "3 OTHER ST"}});
    EXPECT_EQ(Clients("CDT_PrimaryAddress"), Texts{"2 NEW ST"});
}

// ---- user locks and single fields

TEST_P(AcctRecsDb, LockedFieldsStayAndALockedEmptyFieldIsFilled) {
    Client("T1", {{"CDT_WorkPhone", "555-1000"}});
    Account("A1", "T1", {{"ADT_ShortAccountName", "KEEP"}});
    Lock(1, "T1", 10);
    // The title is still empty when the account is locked, so FIRST TITLE goes in; SECOND TITLE
    // then finds a filled field and is refused.
    Lock(3, "A1", 4);
    ImportRecord({{kAcct, "A1"}, {kWorkPhone, "555-2000"}, {kTitle, "FIRST TITLE"}, {kShortName, "OTHER"}});
    EXPECT_EQ(Clients("CDT_WorkPhone"), Texts{"555-1000"});
    EXPECT_EQ(Accounts("ADT_AccountTitle"), Texts{"FIRST TITLE"});
    EXPECT_EQ(Accounts("ADT_ShortAccountName"), Texts{"KEEP"});

    ImportRecord({{kAcct, "A1"}, {kTitle, "SECOND TITLE"}, {kWorkPhone, ""}});
    EXPECT_EQ(Accounts("ADT_AccountTitle"), Texts{"FIRST TITLE"});
}

TEST_P(AcctRecsDb, ABlankValueNeverClearsAField) {
    Client("T1", {{"CDT_LastName", "SMITH"}, {"CDT_HomePhone", "555"}, {"CDT_PrimaryState", "MA"}});
    Account("A1", "T1", {{"ADT_AccountTitle", "TITLE"}});
    // "Boston," is split at its comma into a city and an empty state. The city is written, while
    // the empty part counts as blank and MA stays.
    ImportRecord({{kAcct, "A1"}, {kLast, ""}, {kTitle, " "}, {28, ""}, {kState, "Boston,"}});
    EXPECT_EQ(Clients("CDT_LastName"), Texts{"SMITH"});
    EXPECT_EQ(Clients("CDT_HomePhone"), Texts{"555"});
    // A city without a state after its comma leaves the state.
    EXPECT_EQ(Clients("CDT_PrimaryCity"), Texts{"Boston"});
    EXPECT_EQ(Clients("CDT_PrimaryState"), Texts{"MA"});
    EXPECT_EQ(Accounts("ADT_AccountTitle"), Texts{"TITLE"});
}

TEST_P(AcctRecsDb, TheRepresentativeIsTakenOnlyWhenAssignedToTheRun) {
    StringList assigned;
    assigned.Add("REP2");
    engine_->BDIparams.AssignedRepsList = &assigned;
    // REP9 is not on the assigned list, so the new client gets REP1, the representative of the
    // run. REP2 is on the list and replaces it on the next import.
    ImportRecord({{kAcct, "A1"}, {kRepId, "REP9"}});
    EXPECT_EQ(Clients("CDT_RepId"), Texts{"REP1"});
    ImportRecord({{kAcct, "A1"}, {kRepId, "REP2"}});
    EXPECT_EQ(Clients("CDT_RepId"), Texts{"REP2"});
}

// The same account is imported twice. The second currency does not replace EUR, and the note
// "[A1]" is not added a second time.
TEST_P(AcctRecsDb, ABaseCurrencyAndAnAdviserNoteAreSetOnce) {
    for (const char* currency : {"EUR", "USD"}) {
        NewRecord();
        Source("ADVCHX");
        Field(kAcct, "A1");
        Field(65, currency);
        Field(56, "", "", EncodeDate(2020, 1, 2));
        Import();
    }
    EXPECT_EQ(Accounts("ADT_BaseCurrency"), Texts{"EUR"});
    EXPECT_TRUE(Ops().GetADTData("A1", 66).AsBoolean());
    EXPECT_EQ(Accounts("ADT_ShortAccountNotes"), Texts{"[A1]"});
    // Column 7 takes the date of field 56 here, in place of the current day that a new account
    // gets without one.
    EXPECT_EQ(Ops().GetADTData("A1", 7).AsDate(), EncodeDate(2020, 1, 2));
}

// ---- sub-accounts

TEST_P(AcctRecsDb, TheSubAccountIdIsCutToSevenAndItsSymbolTakesTheFundOfTheFirm) {
    Insert(19, {{"SLF_Symbol", "FUNDX"}, {"SLF_MutFundFirmId", "AB12"}, {"SLF_MutFundNumber", "123"}});
    NewRecord();
    // The firm comes from the field's option and the fund number from its value. The two together
    // find the fund row, and its symbol FUNDX is stored instead of "123". The nine-character id is
    // cut to "ABCDEFG".
    Field(kAcct, "A1"); Field(kAux2, "ABCDEFGHI"); Field(kAcctSymbol, "123", "FUNDFIRM=AB12"); Field(kSubAcctDescr, "Main");
    Import();
    EXPECT_EQ(Subs("ASA_AcctID"), Texts{"ABCDEFG"});
    EXPECT_EQ(Subs("ASA_Symbol"), Texts{"FUNDX"});
    EXPECT_EQ(Subs("ASA_Description"), Texts{"Main"});

    std::string symbol;
    // When the firm has no fund of that number, or the firm itself is unknown as in the next call,
    // the number comes back as the symbol and overwrites what the variable held.
    list_->GetMutFundSymbol("AB12", "12345", symbol);
    EXPECT_EQ(symbol, "12345");
    list_->GetMutFundSymbol("ZZ99", "123", symbol);
    EXPECT_EQ(symbol, "123");
}

TEST_P(AcctRecsDb, ANewAccountNumberRenamesTheAccountOrRenumbersIt) {
    Client("T1");
    Account("A1", "T1");
    // The account is renamed to B1, and the old number stays as a custodian number that maps to
    // it. Later records that still arrive under A1 can thus find B1.
    ImportRecord({{kAcct, "A1"}, {kNewAcct, "B1"}});
    EXPECT_EQ(Accounts("ADT_ClientAccountNumber"), Texts{"B1"});
    EXPECT_EQ(Subs("ASA_CustodianAcctNum"), Texts{"A1"});
    EXPECT_EQ(Subs("ASA_ClientAccountNumber"), Texts{"B1"});

    // A renumbering definition renumbers and writes nothing else of the record.
    Account("A2", "T1");
    NewRecord();
    // The flag belongs to the list, so it must be set after NewRecord has built it and before the
    // import.
    list_->IsAcctNumChg = true;
    Field(kAcct, "A2"); Field(kTitle, "NOT WRITTEN"); Field(kNewAcct, "B2");
    Import();
    EXPECT_EQ(Accounts("ADT_ClientAccountNumber"), (Texts{"B1", "B2"}));
    EXPECT_EQ(Accounts("ADT_AccountTitle"), (Texts{"NULL", "NULL"}));
}

// The record gives no sweep fund, so the import issues a command for the account, which takes the
// fund from the cash row. The fund ends up on both the account and the sub-account, while the
// sub-account's own symbol still comes from the record.
TEST_P(AcctRecsDb, ASchwabSubAccountWithoutSweepRunsTheAccountsSweepCommand) {
    // The custodian's cash row names the sweep fund.
    Insert(5, {{"ARC_BrokerDealerAcctNo", "S1"}, {"ARC_ClientAccountNumber", "S1"}, {"ARC_Symbol", "MMDA$"},
               {"ARC_ReconQty", 100.0}, {"ARC_AcctId", "X1"}});
    NewRecord();
    Source("CSCHWAB");
    Field(kAcct, "S1");
    Field(kAcctSymbol, "SWP");
    Import();
    EXPECT_TRUE(Logged("FixupFunction=-1 for Acct#S1"));
    EXPECT_EQ(Accounts("ADT_MiscUserFields3"), Texts{"MMDA$"});
    EXPECT_EQ(Subs("ASA_CustodianAcctNum"), Texts{"S1"});
    EXPECT_EQ(Subs("ASA_SweepFund"), Texts{"MMDA$"});
    EXPECT_EQ(Subs("ASA_Symbol"), Texts{"SWP"});

    // With its sweep fund set the command is not given again.
    log.clear();
    NewRecord();
    Source("CSCHWAB");
    Field(kAcct, "S1");
    Import();
    EXPECT_FALSE(Logged("FixupFunction=-1"));
}

// The "A#" id marks a placeholder, so unlike a real tax id it gives way to the one in the record.
// A new client row is made as a copy of the old, phone and name included; the old row stays and
// the account moves to the new one.
TEST_P(AcctRecsDb, ARealTaxIdTakesOverAPlaceholderClientAsACopy) {
    Client("A#1", {{"CDT_LastName", "SMITH"}, {"CDT_HomePhone", "555"}});
    Account("1", "A#1");
    ImportRecord({{kAcct, "1"}, {kTaxId, "999-99-9999"}, {kLast, "JONES"}});
    EXPECT_EQ(Clients("CDT_TaxIdentifier"), (Texts{"999-99-9999", "A#1"}));
    EXPECT_EQ(Clients("CDT_HomePhone"), (Texts{"555", "555"}));
    // Another client's row takes no names of the record.
    EXPECT_EQ(Clients("CDT_LastName"), (Texts{"SMITH", "SMITH"}));
    EXPECT_EQ(Accounts("ADT_TaxIdentifier"), Texts{"999-99-9999"});
}

TEST_P(AcctRecsDb, WithoutATaxIdTheClientIdIsMadeOfTheNamesAndTheYearOfBirth) {
    NewRecord();
    Field(kAcct, "A1");
    Field(kLast, "VAN DYKE");
    Field(kFirst, "JO");
    Field(36, "", "", EncodeDate(1985, 3, 4));
    Field(37, "ignored");
    Import();
    // Last name without its blank, first name and two digits of the birth year: "VANDYKE" + "JO" +
    // "85". The text of field 37 leaves no trace.
    EXPECT_EQ(Clients("CDT_TaxIdentifier"), Texts{"VANDYKEJO85"});
    EXPECT_EQ(Ops().GetCDTdataForAccountNum("A1", 10).AsDate(), EncodeDate(1985, 3, 4));
}

TEST_P(AcctRecsDb, TheSubAccountSymbolOfADescription) {
    Insert(9, {{"ASA_CustodianAcctNum", "C1"}, {"ASA_ClientAccountNumber", "A1"}, {"ASA_Symbol", "MMF1"},
               {"ASA_Description", "Money Market Fund"}});
    Insert(9, {{"ASA_CustodianAcctNum", "C2"}, {"ASA_ClientAccountNumber", "A1"}, {"ASA_Symbol", "BOND"},
               {"ASA_Description", "Bond Ladder"}});
    Insert(9, {{"ASA_CustodianAcctNum", "C3"}, {"ASA_ClientAccountNumber", "A2"}, {"ASA_Symbol", "OTHER"},
               {"ASA_Description", "Nothing alike"}});
    const std::pair<std::string, std::string> cases[] = {
        {"market fund", "MMF1"},      // contained
        {"BOND INCOME", "BOND"},       // first word
        {"Money Ladder", "BOND"},      // second word after the first word's place
        {"Cash Sweep", "Cash Sweep"},  // nothing matches
    };
    // Matching ignores case and goes from strict to loose: the whole description inside a stored
    // one, then its words. If all fail, the description itself is returned, so the caller gets a
    // text in any case.
    for (const auto& [descr, want] : cases) EXPECT_EQ(list_->GetSubAcctSymbolForDescr("A1", descr), want) << descr;
}

// ---- one account file through the import pass

TEST_P(AcctRecsDb, AnAccountFileWritesItsAccountsThroughThePass) {
    // The rows of this test come from the feed run, which reads its record layout from the
    // definition text, so the fixture's hand-built list is not needed.
    list_.reset();
    test::RunImportFeed({.Definition = "[##FILE_RETRIEVAL##]\r\nACCOUNT_SOURCE_FILES=acc*.csv<ON>\r\n"
                                       "[##GLOBAL_SWITCHES##]\r\nSOURCE_ID=FEED\r\n[##ACCOUNT_RECORDS##]\r\n"
                                       "FILE_SPECS=acc*.csv\r\nACCOUNT_NUMBER=1\r\nLAST_NAME=2\r\nFIRST_NAME=3\r\n"
                                       "TAX_ID=4\r\n",
                         .Masks = {"ACCOUNT_SOURCE_FILES=acc*.csv<ON>"},
                         .Files = {{"acc.csv", "11111111,SMITH,JOHN,123-45-6789\r\n22222222,DOE,JANE,987-65-4321\r\n"}},
                         .RepId = "REP1"},
                        folder_.Path("feed/"), callback_.get());

    EXPECT_EQ(Accounts("ADT_ClientAccountNumber"), (Texts{"11111111", "22222222"}));
    EXPECT_EQ(Accounts("ADT_TaxIdentifier"), (Texts{"123-45-6789", "987-65-4321"}));
    EXPECT_EQ(Clients("CDT_LastName"), (Texts{"SMITH", "DOE"}));
    EXPECT_EQ(Clients("CDT_FirstNameMI"), (Texts{"JOHN", "JANE"}));
    // With both names known, the short name is the last name, three letters of the first name and
    // the last four digits of the account: "SMITH" + "JOH" + "1111".
    EXPECT_EQ(Accounts("ADT_ShortAccountName"), (Texts{"SMITHJOH1111", "DOEJAN2222"}));
}

// Bodies written with TEST_P run only once their suite is instantiated with parameters, so
// removing this line would leave every test above unexecuted.
QV_BOTH_BACKENDS(AcctRecsDb);

}  // namespace
}  // namespace qv::acctrecs_test
