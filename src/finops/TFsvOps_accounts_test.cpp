// Account look-ups on both engines: the BD/CL mapping through the sub-account rows, the client fields
// of an account, the accounts of a client as a plain and a quoted list, fund-accounting account rows,
// the position held before a period, and rows found by the ending of a key.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "finops/TFsvOps.h"
#include "finops/testsupport/FinOpsTestDb.h"
#include "platform/db/Query.h"
#include "platform/rtl/Exception.h"
#include "schema/fs_TabDefs.h"

namespace qv::accounts_test {
namespace {

using Texts = std::vector<std::string>;

// Seeds a few linked rows and checks what the account look-ups return for hits, misses and odd
// input. AccountsDb::SetUp writes one client, T1, and three accounts that differ in their link to
// it: A1 points at T1, A2 at a client id without a row, A3 at an empty id. AccountsMappingDb runs
// that SetUp first and adds sub-account rows. Tests may insert rows of their own and then mostly
// walk a table of cases. A row added to a SetUp reaches the tests of the derived fixture too, and
// can change results such as T1's account list or the keys ending in 1.
constexpr int kCDT = 1, kADT = 3, kASA = 9, kPTR = 12;

// Resolves field numbers by name at run time, so the cases do not depend on the order of a table's
// columns.
int Fld(int rectype, const char* name) { return FieldIdByName(rectype, name); }
Variant DayV(int y, int m, int d) { return Variant::FromDate(EncodeDate(y, m, d)); }

class AccountsDb : public test::FinOpsDb {
protected:
    void SetUp() override {
        FinOpsDb::SetUp();
        // A skip or fatal failure inside FinOpsDb::SetUp returns only from that function, so it is
        // tested here; otherwise the inserts would run without the set-up they need.
        if (IsSkipped() || HasFatalFailure()) return;
        // The birth date is the one non-text client field the tests read; a leap day also shows up
        // a shifted date.
        Insert(kCDT, {{"CDT_TaxIdentifier", "T1"}, {"CDT_RepId", "R1"}, {"CDT_LastName", "Hale"},
                      {"CDT_Family", "Hale family"}, {"CDT_DateOfBirth", Variant::FromDate(EncodeDate(1960, 2, 29))}});
        Insert(kADT, {{"ADT_ClientAccountNumber", "A1"}, {"ADT_TaxIdentifier", "T1"}});
        Insert(kADT, {{"ADT_ClientAccountNumber", "A2"}, {"ADT_TaxIdentifier", "T404"}});  // no client row
        Insert(kADT, {{"ADT_ClientAccountNumber", "A3"}, {"ADT_TaxIdentifier", ""}});
    }
};

// A text field of a missing client gives an assigned "", any other field gives an unassigned
// Variant, and the cases keep these two outcomes apart.
TEST_P(AccountsDb, ClientFieldOfAnAccountIsEmptyTextOnlyForTextFields) {
    const int repId = Fld(kCDT, "CDT_RepId"), birth = Fld(kCDT, "CDT_DateOfBirth");
    // The cases with fields 0 and 66 use A1, which has a client row, so their unassigned result
    // comes from the field number and not from a missing client.
    struct Case {
        const char* acct;
        int fld;
        bool assigned;
        std::string text;  // when assigned
    } cases[] = {
        {"A1", repId, true, "R1"},
        {"A1", Fld(kCDT, "CDT_LastName"), true, "Hale"},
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
    // Checked outside the table because the cases compare text and this value is a date.
    EXPECT_EQ(Ops().GetCDTdataForAccountNum("A1", birth).AsDate(), EncodeDate(1960, 2, 29));
    EXPECT_EQ(Ops().GetRepIdFromAccountNum("A1"), "R1");
    EXPECT_EQ(Ops().GetRepIdFromAccountNum("A2"), "");
    EXPECT_EQ(Ops().GetFamilyFromAccountNum("A1"), "Hale family");
    EXPECT_EQ(Ops().GetFamilyFromAccountNum("A2"), "");
    // The tax id stands on the account row itself, so A2 returns T404 although no client row has
    // that id, while its rep id and family above are empty.
    EXPECT_EQ(Ops().GetTaxIdFromAccountNum("A2"), "T404");
    EXPECT_EQ(Ops().GetTaxIdFromAccountNum("NOPE"), "");
}

class AccountsMappingDb : public AccountsDb {
protected:
    void SetUp() override {
        AccountsDb::SetUp();
        // The early return in AccountsDb::SetUp leaves only that function, so the state is tested
        // again before the inserts.
        if (IsSkipped() || HasFatalFailure()) return;
        // B1 and B2 share account A1 but differ in sub-account id and symbol, so each condition
        // alone can pick one of them.
        SubAcct("B1", "A1", "S1", "SYMA", "SWP1", "first");
        SubAcct("B2", "A1", "S2", "SYMB", "SWP2", "second");
        SubAcct("B3", "A2", "S1", "", "(CASH)", "cash swept");
        SubAcct("B4", "GONE", "S1", "", "", "no account row");
        SubAcct(kLongBD, kLongCL, "S9", "SYML", "SWP9", "numbers of full width");
    }
    // With quotes around it the number takes 24 characters; a look-up that cut its input to 22
    // before removing the quotes would miss the row.
    static constexpr const char* kLongBD = "B123456789012345678901";  // 22 characters
    static constexpr const char* kLongCL = "C234567890123456789012";
    void SubAcct(const char* bd, const char* cl, const char* id, const char* symbol, const char* sweep,
                 const char* descrip) {
        Insert(kASA, {{"ASA_CustodianAcctNum", bd}, {"ASA_ClientAccountNumber", cl}, {"ASA_AcctID", id},
                      {"ASA_Symbol", symbol}, {"ASA_SweepFund", sweep}, {"ASA_Description", descrip}});
    }
};

// An id of "", "*" or a blank sets no condition. A1 without conditions fits both B1 and B2, and B1
// is expected. S1 with SYMB fits neither, since S1 belongs to B1 and SYMB to B2, so the account
// number itself comes back.
TEST_P(AccountsMappingDb, BDNumberOfAnAccountTakesIdAndSymbolOnlyWhenGiven) {
    struct Case {
        const char* acct;
        const char* acctId;
        const char* symbol;
        Texts out;  // BD number, sub-account symbol, sweep fund, description
    } cases[] = {
        {"A1", "", "", {"B1", "SYMA", "SWP1", "first"}},
        {"A1", "S2", "", {"B2", "SYMB", "SWP2", "second"}},
        {"A1", "*", "SYMB", {"B2", "SYMB", "SWP2", "second"}},
        {"A1", " ", "SYMA", {"B1", "SYMA", "SWP1", "first"}},
        {"'A2'", "", "", {"B3", "", "(CASH)", "cash swept"}},
        {"'C234567890123456789012'", "", "", {kLongBD, "SYML", "SWP9", "numbers of full width"}},
        // no row for all three conditions: the account itself and the symbol asked for
        {"A1", "S1", "SYMB", {"A1", "SYMB", "", ""}},
        {"'NOPE'", "X", "SYMZ", {"NOPE", "SYMZ", "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.acct) + "/" + c.acctId + "/" + c.symbol);
        // The outputs start as "old" to prove that they are overwritten even when no row is found,
        // as for 'NOPE', where sweep and description must end up empty.
        std::string symb = "old", sweep = "old", descrip = "old";
        const std::string bd = Ops().GetBDAcctNumFromAcctID(c.acct, c.acctId, c.symbol, symb, sweep, descrip);
        // The extra parentheses keep the commas inside the braces from being read as separators of
        // macro arguments.
        EXPECT_EQ((Texts{bd, symb, sweep, descrip}), c.out);
    }
}

TEST_P(AccountsMappingDb, ClientNumberOfABDNumberFallsBackToTheNumberItself) {
    struct Case {
        const char* bd;
        // The sweep symbol goes in as well as out. For the unknown Z9 a given KEEP survives, while
        // "" and (CASH) become (MMF$); for B1 the row's SWP1 replaces KEEP.
        const char* sweepIn;
        Texts out;  // CL number, account id, sweep symbol, account symbol
    } cases[] = {
        {"B2", "", {"A1", "S2", "SWP2", "SYMB"}},
        {"'B1'", "KEEP", {"A1", "S1", "SWP1", "SYMA"}},
        {"B3", "", {"A2", "S1", "(MMF$)", ""}},  // a cash sweep becomes the money-market default
        {"'B123456789012345678901'", "", {kLongCL, "S9", "SWP9", "SYML"}},
        {"Z9", "", {"Z9", "", "(MMF$)", ""}},
        {"'Z9'", "KEEP", {"Z9", "", "KEEP", ""}},
        {"Z9", "(CASH)", {"Z9", "", "(MMF$)", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.bd) + " sweep " + c.sweepIn);
        std::string acctId = "old", sweep = c.sweepIn, symbol = "old";
        const std::string cl = Ops().GetCLAcctNumFromBDAcctNum(c.bd, acctId, sweep, symbol);
        EXPECT_EQ((Texts{cl, acctId, sweep, symbol}), c.out);
    }

    // Unlike the look-up above, this one answers an unknown number with empty text instead of the
    // number itself, and "*" does not select all accounts.
    EXPECT_EQ(Ops().GetATBCLAccountNumbers("B2"), "A1");
    EXPECT_EQ(Ops().GetATBCLAccountNumbers("Z9"), "");
    EXPECT_EQ(Ops().GetATBCLAccountNumbers("*"), "");

    const int acctFld = Fld(kADT, "ADT_ClientAccountNumber");
    auto account = Ops().GetADTrecFromSubAcct("B3", "ADT_ClientAccountNumber,ADT_TaxIdentifier");
    ASSERT_TRUE(account);
    EXPECT_EQ(Column(*account, acctFld), Texts{"A2"});
    EXPECT_EQ(account->TFldValue(Fld(kADT, "ADT_TaxIdentifier")).AsString(), "T404");
    // A miss gives no record object at all, so callers must test the pointer before using it.
    EXPECT_FALSE(Ops().GetADTrecFromSubAcct("", "*"));
    EXPECT_FALSE(Ops().GetADTrecFromSubAcct("Z9", "*"));
    EXPECT_FALSE(Ops().GetADTrecFromSubAcct("B4", "*"));  // sub-account of an account without a row
}

TEST_P(AccountsDb, AccountsOfAClientComeAsAPlainOrAQuotedList) {
    // The comma and apostrophe make the plain list ambiguous: it reads like three items though it
    // holds two accounts. The quoted form doubles the apostrophe and can be split again.
    Insert(kADT, {{"ADT_ClientAccountNumber", "O'Hara, 2"}, {"ADT_TaxIdentifier", "T1"}});
    // An account with a blank number must be left out of both lists.
    Insert(kADT, {{"ADT_ClientAccountNumber", " "}, {"ADT_TaxIdentifier", "T1"}});
    EXPECT_EQ(Ops().GetAcctsForClientId("T1", false), "A1,O'Hara, 2");
    const std::string quoted = Ops().GetAcctsForClientId("T1", true);
    EXPECT_EQ(quoted, "'A1','O''Hara, 2'");
    EXPECT_EQ(Ops().GetAcctsForClientId("T404", true), "'A2'");
    EXPECT_EQ(Ops().GetAcctsForClientId("NOPE", true), "");
    // accounts without a client id are no client's
    EXPECT_EQ(Ops().GetAcctsForClientId("", false), "");

    // the quoted list reads back as exactly those accounts in SQL of the caller's
    Query q(&db);
    q.SetSQL("SELECT ADT_ClientAccountNumber FROM Account_Details WHERE ADT_ClientAccountNumber IN (" + quoted +
             ") ORDER BY ADT_ClientAccountNumber");
    q.Open();
    Texts found;
    for (q.First(); !q.Eof(); q.Next()) found.push_back(q.Fields(0).AsString());
    EXPECT_EQ(found, (Texts{"A1", "O'Hara, 2"}));
}

// The cases set the limits between 1 and 2 participants and require a value above 0: F4 has enough
// participants and still drops out at -5.
TEST_P(AccountsDb, FundAccountingRowsNeedParticipantsAndAValue) {
    struct Case {
        const char* acct;
        int participants;
        double value;
        bool found;
    } cases[] = {
        {"F1", 2, 100, true},
        {"F2", 1, 100, false},
        {"F3", 2, 0, false},
        {"F4", 3, -5, false},
    };
    for (const Case& c : cases)
        Insert(kADT, {{"ADT_ClientAccountNumber", c.acct},
                      {"ADT_FundAcctgParticipants", c.participants},
                      {"ADT_Value", c.value}});
    const int acctFld = Fld(kADT, "ADT_ClientAccountNumber");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.acct);
        auto rec = Ops().GetFundAcctgADTrecs(c.acct, "ADT_ClientAccountNumber,ADT_Value");
        // Here a miss is an empty set and not a null pointer, so the record is required in every
        // case.
        ASSERT_TRUE(rec);
        EXPECT_EQ(Column(*rec, acctFld), c.found ? Texts{c.acct} : Texts{});
    }
}

TEST_P(AccountsDb, PositionBeforeAPeriodIsInTodaysUnits) {
    test::TaggedRecClassesScope classes;
    struct Trade {
        const char* acct;
        const char* symbol;
        Variant date;
        const char* tac;
        // Quantities are signed: sales and the SP- split are stored as negative numbers.
        double qty;
    } trades[] = {
        // a 2-for-1 split of 100 on a holding of 200, and 50 bought before it
        {"A1", "SYMA", DayV(2024, 5, 10), "BUY", 50},
        {"A1", "SYMA", DayV(2024, 5, 15), "SP+", 100},
        {"A1", "SYMB", DayV(2024, 5, 10), "BUY", 7},   // another symbol
        {"A1", "SYMA", DayV(2024, 5, 21), "BUY", 9},   // after the position date
        {"A1", "SYMA", DayV(2024, 4, 20), "BUY", 11},  // on the first day outside the period
        // 3-for-2: 50 new shares on 150, 20 bought before
        {"A2", "SYMA", DayV(2024, 5, 10), "BUY", 20},
        {"A2", "SYMA", DayV(2024, 5, 15), "SP+", 50},
        // 1-for-2: 100 shares paid out of 200, 40 bought before, 10 sold after
        {"A3", "SYMA", DayV(2024, 5, 10), "BUY", 40},
        {"A3", "SYMA", DayV(2024, 5, 15), "SP-", -100},
        {"A3", "SYMA", DayV(2024, 5, 18), "SLL", -10},
        // two splits: 2-for-1 (100 on 200), then 3-for-2 (100 on 300), 10 bought before both
        {"A4", "SYMA", DayV(2024, 5, 1), "BUY", 10},
        {"A4", "SYMA", DayV(2024, 5, 5), "SP+", 100},
        {"A4", "SYMA", DayV(2024, 5, 15), "SP+", 100},
    };
    for (const Trade& t : trades)
        Insert(kPTR, {{"PTR_ClientAccountNumber", t.acct}, {"PTR_Symbol", t.symbol}, {"PTR_Date", t.date},
                      {"PTR_TAC", t.tac}, {"PTR_Quantity", t.qty}});
    const TDateTime posDate = EncodeDate(2024, 5, 20);
    struct Case {
        const char* acct;
        double position;
        // The first day is excluded: 10 days before 20 May is 10 May, so A1's purchase of that day
        // counts only from 11 days on.
        int days;
        double held;
    } cases[] = {
        {"A1", 200, 30, 100},  // 200 - 50 x 2
        {"A1", 200, 10, 200},  // the split alone is in the period: nothing earlier to convert
        {"A1", 200, 11, 100},
        {"A2", 150, 30, 120},  // 150 - 20 x 1.5
        {"A3", 90, 30, 80},    // (90 + 10) - 40 x 0.5
        {"A4", 300, 30, 270},  // 300 - 10 x 2 x 1.5
        {"NOPE", 42, 30, 42},
    };
    // A4 shows the conversion: 300 less the split's 100 is 200, a ratio of 1.5; 200 less 100 is
    // 100, a ratio of 2. The 10 bought earlier thus count as 30 today, leaving 270.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.acct) + " " + std::to_string(c.days) + " days");
        EXPECT_DOUBLE_EQ(Ops().MinHoldPeriodPosition(posDate, c.acct, "SYMA", c.position, c.days), c.held);
    }
}

// Read as a pattern, "_1" would also find A1 and AB1, "%" every account, and "%1" the name "Oak
// 21".
TEST_P(AccountsDb, KeyEndingMatchesItsWildcardCharactersLiterally) {
    Insert(kADT, {{"ADT_ClientAccountNumber", "A_1"}, {"ADT_ShortAccountName", "Pine%1"}});
    Insert(kADT, {{"ADT_ClientAccountNumber", "AB1"}, {"ADT_ShortAccountName", "Oak 21"}});
    const int acctFld = Fld(kADT, "ADT_ClientAccountNumber");
    const int nameFld = Fld(kADT, "ADT_ShortAccountName");
    struct Case {
        int fld;
        const char* ending;
        Texts accounts;
    } cases[] = {
        {acctFld, "_1", {"A_1"}},
        {acctFld, " a_1 ", {"A_1"}},  // trimmed, letter case ignored
        {acctFld, "B1", {"AB1"}},
        {acctFld, "1", {"A1", "AB1", "A_1"}},
        {acctFld, "%", {}},
        {nameFld, "%1", {"A_1"}},
        {nameFld, "' OR '1'='1", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ending);
        auto rec =
            Ops().GetADOrecForFldEndingValue(kADT, c.fld, c.ending, "ADT_ClientAccountNumber,ADT_ShortAccountName");
        ASSERT_TRUE(rec);
        Texts found = Column(*rec, acctFld);
        // The check does not depend on row order; sorting by byte value puts the underscore after
        // the capitals, hence A1, AB1, A_1.
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, c.accounts);
    }
    // A numeric column is refused with an exception instead of giving an empty set.
    EXPECT_THROW(Ops().GetADOrecForFldEndingValue(kADT, Fld(kADT, "ADT_Value"), "1", "*"), Exception);

    std::string result;
    // On a miss the result still receives the text that was typed, so false is the only sign that
    // no row was found.
    EXPECT_FALSE(Ops().KeyFieldValueChange(kADT, acctFld, "Q9", result));
    EXPECT_EQ(result, "Q9");
    EXPECT_TRUE(Logged("KeyFieldValueChange"));
    EXPECT_TRUE(Ops().KeyFieldValueChange(kADT, acctFld, "_1", result));
    EXPECT_EQ(result, "A_1");
    EXPECT_TRUE(Logged("LookupResult=A_1"));
    // found by another column, the answer is the row's key; the first of several rows
    Insert(kADT, {{"ADT_ClientAccountNumber", "D7"}, {"ADT_ShortAccountName", "Ash 5"}});
    // Inserted after D7, so expecting C7 shows that the first row goes by key and not by
    // insertion.
    Insert(kADT, {{"ADT_ClientAccountNumber", "C7"}, {"ADT_ShortAccountName", "Elm 5"}});
    EXPECT_TRUE(Ops().KeyFieldValueChange(kADT, nameFld, "5", result));
    EXPECT_EQ(result, "C7");
}

// Tests written with TEST_P run only for fixtures that are instantiated, and the derived fixture
// needs its own line.
QV_BOTH_BACKENDS(AccountsDb);
QV_BOTH_BACKENDS(AccountsMappingDb);

}  // namespace
}  // namespace qv::accounts_test
