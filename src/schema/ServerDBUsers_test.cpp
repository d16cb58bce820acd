// The user tables on both engines: the user record, preferences, the white list, the rep, tax-id and
// account lists, mail addresses, the symbol clause and the default permission matrix.
#include "schema/ServerDBUsers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/QVTypes.h"
#include "foundation/QVUtils.h"
#include "foundation/TServerSettings.h"
#include "platform/db/Connection.h"
#include "platform/db/Dialect.h"
#include "platform/db/Query.h"
#include "platform/db/testsupport/DbTestSupport.h"
#include "platform/registry/Registry.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Lists.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/testsupport/TempFolder.h"
#include "schema/TableScripts.h"
#include "schema/fs_TabDefs.h"
#include "schema/testsupport/TableWithoutKey.h"

namespace qv {
namespace {

// Put into the text of a statement, this would end a quoted literal and an "in" list and then drop
// table x. The tests use it as login, preference, symbol date list and account, and expect it to
// behave like any other value.
constexpr const char* kInjection = "'); DROP TABLE x; --";
constexpr int kFixedDataType = 19;  // SecList_FixedData, prefix SLF_

std::vector<std::string> Lines(const StringList& list) { return list.ToVector(); }

// The items of a ", " or "," joined list, sorted: row order is the engine's.
std::multiset<std::string> Items(const std::string& list) {
    // A multiset, so a value listed twice does not pass for one listed once. The text is split at
    // each comma, quoted or not, so the expected items must not contain one.
    std::multiset<std::string> out;
    std::size_t start = 0;
    // The bound includes the size, so an empty text gives one empty item, and so does the end of a
    // text with a trailing comma.
    while (start <= list.size()) {
        std::size_t end = list.find(',', start);
        if (end == std::string::npos) end = list.size();
        out.insert(Trim(list.substr(start, end - start)));
        start = end + 1;
    }
    return out;
}

// The base of the database fixtures, run once for each engine. SetUp creates the tables, installs
// a fake clock and adds four users; TearDown checks that table x has survived the test. The
// derived fixtures add their rows on top of these users, so changes here affect their expected
// lists as well.
class UsersDb : public testdb::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        // When the base skips or fails there is no usable database. Returning here leaves clock_
        // null, which tells TearDown to leave the database alone.
        if (IsSkipped() || HasFatalFailure()) return;
        db.SetFieldInfoSource(&CatalogueFieldInfo());
        for (const char* t : {"General_UserInfo", "General_UserPrefs", "General_UserAuthInfo", "Client_Details",
                              "Account_Details", "Portfolio_Positions"})
            db.ExecuteScript(TableScriptText(t, GetParam()));
        // The table an injected statement would drop.
        db.Execute("CREATE TABLE x (n integer)");
        // Code that sleeps through the clock then only adds to a total, which GoldenTexts reads.
        clock_ = std::make_shared<FakeClock>();
        SetClock(clock_);
        // The mixed case of the reps and the blanks around the full name are deliberate: the tests
        // expect R1;R2 and a trimmed name.
        AddUser("JOE", 3, "r1;R2", "joe@example.com", true, " Joe Bloggs ");
        AddUser("ANN", 1, "", "ann@example.com", false, "Ann");
        AddUser("O'Neil", 2, "", "oneil@example.com", false, "O'Neil");
        AddUser(kInjection, 2, "", "drop@example.com", false, "Drop");
    }
    void TearDown() override {
        if (clock_) {
            // The global clock must not go on pointing at this fixture's fake after the test.
            SetClock(nullptr);
            // Every table is still there: no value was ever read as SQL.
            const auto names = db.GetTableNames();
            EXPECT_TRUE(std::any_of(names.begin(), names.end(), [](const std::string& n) { return SameText(n, "x"); }));
        }
        // Comes last because the check above still reads the table names through db.
        DbTest::TearDown();
    }

    // Binds all values, so logins with quotes are stored as they are. The password and the account
    // state are the same for every user; the record test relies on both.
    void AddUser(const std::string& login, int level, const std::string& reps, const std::string& mail, bool copy,
                 const std::string& fullName) {
        Params p;
        p.Add("L").SetAsString(login);
        p.Add("W").SetAsString("secret");
        p.Add("U").SetAsInteger(level);
        p.Add("A").SetAsInteger(2);
        p.Add("R").SetAsString(reps);
        p.Add("M").SetAsString(mail);
        p.Add("C").SetAsBoolean(copy);
        p.Add("F").SetAsString(fullName);
        db.Execute("Insert into General_UserInfo (CUC_LoginName, CUC_Password, CUC_UserLevel, CUC_AccountInitiated, "
                   "CUC_AssignedReps, CUC_EMailID, CUC_RecvEmailCopy, CUC_UserFullName) "
                   "values (:L, :W, :U, :A, :R, :M, :C, :F)",
                   p);
    }
    // A plain insert that does not go through the preference functions under test. On a table
    // without its key it can also store the same name twice, which some tests need.
    void AddPref(const std::string& login, const std::string& name, const std::string& value) {
        Params p;
        p.Add("L").SetAsString(login);
        p.Add("N").SetAsString(name);
        p.Add("V").SetAsString(value);
        db.Execute("Insert into General_UserPrefs (CUP_LoginName, CUP_ParamName, CUP_ParamValue) values (:L, :N, :V)",
                   p);
    }
    // The stored value, or "<none>" without a row.
    std::string Pref(const std::string& login, const std::string& name) {
        Query q(&db);
        q.SetSQL("Select CUP_ParamValue from General_UserPrefs where CUP_LoginName=:L and CUP_ParamName=:N");
        q.Parameters().ParamByName("L").SetAsString(login);
        q.Parameters().ParamByName("N").SetAsString(name);
        q.Open();
        // A row with a blank value gives "", so a blank that was stored can be told from a deleted
        // row.
        return q.IsEmpty() ? "<none>" : q.Fields(0).AsString();
    }
    // Expects one row with one number. A statement the engine refuses raises an exception, and the
    // symbol clause tests use that to check their SQL.
    std::int64_t Count(const std::string& sql) {
        Query q(&db);
        q.SetSQL(sql);
        q.Open();
        return q.Fields(0).AsLargeInt();
    }
    // The table again without its key, as an older installation may hold it.
    void Unkeyed(const char* table) {
        // Dropping the table also removes the rows that SetUp added, so a test has to insert again
        // whatever it needs.
        db.Execute(std::string("DROP TABLE ") + table);
        // Cuts the comma and the PRIMARY KEY clause up to its first closing parenthesis out of the
        // normal script; the columns stay the same.
        db.ExecuteScript(std::regex_replace(TableScriptText(table, GetParam()), std::regex(",\\s*PRIMARY KEY \\([^)]*\\)"), ""));
    }

    std::shared_ptr<FakeClock> clock_;
};

// ---------------------------------------------------------------------------------------------
// The user record

TEST_P(UsersDb, GetQVUserInfoFindsOneRowWithoutCaseAndLiterally) {
    // Result 0 means exactly one row was found, 253 that there is no answer. The name is expected
    // in upper case however the login was written or stored.
    struct Case {
        const char* login;
        std::uint8_t result;
        const char* name;
    };
    // The last login would match every row if it were placed in the SQL text; as a bound value it
    // matches none.
    const Case cases[] = {
        {"JOE", 0, "JOE"},        {"joe", 0, "JOE"},           {"O'Neil", 0, "O'NEIL"},
        {kInjection, 0, "'); DROP TABLE X; --"}, {"nobody", 253, ""}, {"' or '1'='1", 253, ""},
    };
    for (const Case& c : cases) {
        std::unique_ptr<TQVUserInfo> info;
        EXPECT_EQ(GetQVUserInfo(db, c.login, info), c.result) << c.login;
        // The holder is filled exactly when the result is 0, so callers may test either one.
        EXPECT_EQ(info != nullptr, c.result == 0) << c.login;
        if (info) {
            EXPECT_EQ(info->QVUserName, c.name);
        }
    }
    std::unique_ptr<TQVUserInfo> joe;
    ASSERT_EQ(GetQVUserInfo(db, "Joe", joe), 0);
    // The row holds "secret", but the record is handed out without it.
    EXPECT_EQ(joe->Password, "");
    EXPECT_EQ(joe->QVUserLevel, 3);
    EXPECT_EQ(joe->AcctActivated, tAccountStatusType::asActivated);
    EXPECT_EQ(joe->AssignedRepStr, "R1;R2");
    EXPECT_EQ(joe->EMailStr, "joe@example.com");
    EXPECT_TRUE(joe->RecvEmailCopy);
    EXPECT_EQ(joe->QVUserFullName, "Joe Bloggs");
    EXPECT_EQ(joe->LoginMachineName, "");

    // Several rows for one login (a table without its key) are no answer either.
    Unkeyed("General_UserInfo");
    // The two logins differ only in case and so count as the same one, which makes two matching
    // rows.
    AddUser("JOE", 3, "", "", false, "");
    AddUser("joe", 4, "", "", false, "");
    EXPECT_EQ(GetQVUserInfo(db, "JOE", joe), 253);
    // The holder still had the record from the earlier call; it must be emptied, or a caller could
    // go on with old rights.
    EXPECT_EQ(joe, nullptr);
}

// A failed read and a failed connection raise different texts, and callers see them word for word.
// The first is forced by dropping the table, the second by settings that lead nowhere.
TEST_P(UsersDb, GetQVUserInfoRaisesItsTwoMessages) {
    std::unique_ptr<TQVUserInfo> info;
    db.Execute("DROP TABLE General_UserInfo");
    try {
        GetQVUserInfo(db, "JOE", info);
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Unable to retrieve UserInfo from Quorvel Database. Cannot verify RepId Authority level.");
    }
    // The second half opens its own connection and does not touch the engine under test, so one
    // run of it is enough.
    if (GetParam() != DbBackend::SQLite) return;
    // A holder pointing at a port nobody listens on.
    TServerSettings unreachable;
    unreachable.InitSettings();
    unreachable.SetDBBackend(DbBackend::PostgreSQL);
    unreachable.SetDBMachName("127.0.0.1");
    unreachable.SetDBPort(1);
    try {
        GetQVUserInfo("JOE", info, &unreachable);
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Unable to Connect To Quorvel Database. Cannot verify RepId Authority level.");
    }
}

TEST(GetQVLoginUserName, ReadsTheDesktopLoginOrNothing) {
    test::TempFolder tmp("qv_users");
    SetRegistryFileName(tmp.Path("registry.ini"));
    // The old text shows that a missing key empties the name and does not just leave it as it was.
    std::string name = "stale";
    GetQVLoginUserName(name);
    EXPECT_EQ(name, "");
    {
        // The writer lives in its own block and is gone before the name is read again.
        Registry reg(KEY_ALL_ACCESS);
        reg.SetRootKey(HKEY_CURRENT_USER);
        ASSERT_TRUE(reg.OpenKey("\\Software\\Quorvel\\Quorvel_Login_Key", true));
        reg.WriteString("QVUserName", "JOE");
    }
    GetQVLoginUserName(name);
    EXPECT_EQ(name, "JOE");
    SetRegistryFileName("");
}

// ---------------------------------------------------------------------------------------------
// Preferences

TEST_P(UsersDb, GetUserPrefsWithAndWithoutALogin) {
    AddPref("JOE", "WhiteSymbolList", "IBM;\"BRK B\"");
    AddPref("JOE", "Quoted", "'A';'B'");
    AddPref("JOE", "Blank", "");
    AddPref("ANN", "Colour", "red");
    AddPref("JOE", "Colour", "green");
    AddPref("O'Neil", "Colour", "blue");

    StringList names;
    // Four cases in one list: a value with quotes inside, a name without a row, a value made of
    // quoted parts, and a stored blank.
    for (const char* n : {"WhiteSymbolList", "NoSuchPref", "Quoted", "Blank"}) names.Add(n);
    EXPECT_EQ(GetUserPrefs(db, "joe", names), 0);
    // Each line is replaced in place. A stored blank ends as "Blank=", while a name without a row
    // keeps its bare name, so the two can be told apart.
    EXPECT_EQ(Lines(names),
              (std::vector<std::string>{"WhiteSymbolList=IBM;\"BRK B\"", "NoSuchPref", "Quoted='A';'B'", "Blank="}));

    StringList all;
    all.Add("Colour");
    all.Add("NoSuchPref");
    // A blank login means all logins: their values for one name come back joined by semicolons.
    EXPECT_EQ(GetUserPrefs(db, "  ", all), 0);
    ASSERT_EQ(all[0].rfind("Colour=", 0), 0u) << all[0];
    StringList colours;
    colours.SetDelimiter(';');
    colours.SetDelimitedText(all[0].substr(7));
    const std::vector<std::string> got = colours.ToVector();
    // Compared as a set, because the order of the rows is up to the engine. The seven characters
    // cut off above are "Colour=".
    EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), (std::set<std::string>{"red", "green", "blue"}));
    EXPECT_EQ(all[1], "NoSuchPref");

    std::string value;
    EXPECT_EQ(GetUserPrefValue(db, "JOE", "Colour", value), 0);
    EXPECT_EQ(value, "green");
    // For a single value a stored blank is answered like a missing row, with -1, although the list
    // call above does tell them apart.
    EXPECT_EQ(GetUserPrefValue(db, "JOE", "Blank", value), -1);
    EXPECT_EQ(GetUserPrefValue(db, "ZED", "Colour", value), -1);
    EXPECT_EQ(value, "");

    StringList quoted;
    EXPECT_EQ(GetPrefValuesForAllLogins(db, "Quoted", quoted), 0);
    // One stored text with two quoted parts becomes two lines, and each keeps its quotes.
    EXPECT_EQ(Lines(quoted), (std::vector<std::string>{"'A'", "'B'"}));
    EXPECT_EQ(GetPrefValuesForAllLogins(db, "", quoted), 1);

    StringList empty;
    // From here on the failure codes: 2 for no names, 3 for a closed connection and 4 for a failed
    // read. GetPrefValuesForAllLogins has its own numbering, with 1 for a blank name and 2 for a
    // closed connection.
    EXPECT_EQ(GetUserPrefs(db, "JOE", empty), 2);
    Connection closed;
    EXPECT_EQ(GetUserPrefs(closed, "JOE", names), 3);
    EXPECT_EQ(GetPrefValuesForAllLogins(closed, "Colour", quoted), 2);
    db.Execute("DROP TABLE General_UserPrefs");
    EXPECT_EQ(GetUserPrefs(db, "JOE", names), 4);
    EXPECT_EQ(GetPrefValuesForAllLogins(db, "Colour", quoted), 4);
}

TEST_P(UsersDb, OneQueryReadsWhatTheNameByNameReadsDo) {
    // Older databases hold the table without its key, so that a login may hold a name twice.
    db.Execute("DROP TABLE General_UserPrefs");
    db.ExecuteScript(test::TableScriptWithoutPrimaryKey("General_UserPrefs", GetParam()));
    // The values cover the ways in which one query could differ from many: inner quotes, outer
    // quotes, a blank, a name stored twice in different case, and text that looks like SQL.
    AddPref("JOE", "WhiteSymbolList", "IBM;\"BRK B\"");
    AddPref("JOE", "Quoted", "'A';'B'");
    AddPref("JOE", "Wrapped", "'inside'");
    AddPref("JOE", "Blank", "");
    AddPref("JOE", "Twice", "one");
    AddPref("JOE", "twice", "two");
    AddPref("ANN", "Colour", "red");
    AddPref("JOE", "Colour", "green");
    AddPref("O'Neil", "Colour", "blue");
    AddPref(kInjection, "Quoted", kInjection);
    // "quoted" differs in case from the stored name and "Colour" is asked for twice; both must be
    // answered as separate reads would answer them.
    const std::vector<std::string> names = {"WhiteSymbolList", "quoted", "Wrapped", "Blank", "Twice",
                                            "Colour",          "NoSuchPref", "Colour", kInjection};
    for (const std::string login : {"JOE", "joe", "ANN", "ZED", "", kInjection}) {
        StringList one, each;
        for (const std::string& n : names) {
            one.Add(n);
            each.Add(n);
        }
        // Both calls must succeed, or the comparison below would only hold two untouched lists
        // against each other.
        ASSERT_EQ(GetUserPrefsInOneQuery(db, login, one), 0) << login;
        ASSERT_EQ(GetUserPrefs(db, login, each), 0) << login;
        // Comparing the two calls would not notice an error they share, so a few lines are also
        // checked against fixed texts.
        if (login == "joe") {
            EXPECT_EQ(one[2], "Wrapped=inside");
            EXPECT_EQ(one[4], "Twice");  // two rows: no value
            EXPECT_EQ(one[5], "Colour=green");
        }
        if (!login.empty()) {
            EXPECT_EQ(Lines(one), Lines(each)) << login;
            continue;
        }
        // Without a login the values of every login are joined in the engine's row order.
        ASSERT_EQ(one.Count(), each.Count());
        for (int i = 0; i < one.Count(); ++i) {
            StringList a, b;
            for (auto [from, to] : {std::pair{&one, &a}, {&each, &b}}) {
                to->SetDelimiter(';');
                to->SetDelimitedText((*from)[i]);
            }
            const auto av = a.ToVector(), bv = b.ToVector();
            EXPECT_EQ(std::multiset<std::string>(av.begin(), av.end()),
                      std::multiset<std::string>(bv.begin(), bv.end()))
                << names[static_cast<std::size_t>(i)];
        }
    }

    StringList empty;
    EXPECT_EQ(GetUserPrefsInOneQuery(db, "JOE", empty), 2);
    StringList names2;
    names2.Add("Colour");
    Connection closed;
    EXPECT_EQ(GetUserPrefsInOneQuery(closed, "JOE", names2), 3);
    db.Execute("DROP TABLE General_UserPrefs");
    EXPECT_EQ(GetUserPrefsInOneQuery(db, "JOE", names2), 4);
    // After a failed read the list still holds the bare name, ready for another try.
    EXPECT_EQ(Lines(names2), (std::vector<std::string>{"Colour"}));
    // A failed read inside the caller's transaction leaves the transaction usable.
    db.Atomically([&] {
        // PostgreSQL refuses further statements in a transaction once one has failed, unless it
        // goes back to a savepoint. Creating the table and inserting a row after two failures
        // shows that the transaction still works.
        EXPECT_EQ(GetUserPrefsInOneQuery(db, "JOE", names2), 4);
        EXPECT_EQ(GetUserPrefs(db, "JOE", names2), 4);
        db.ExecuteScript(TableScriptText("General_UserPrefs", GetParam()));
        AddPref("JOE", "Colour", "green");
    });
    EXPECT_EQ(GetUserPrefsInOneQuery(db, "JOE", names2), 0);
    EXPECT_EQ(Lines(names2), (std::vector<std::string>{"Colour=green"}));
}

TEST_P(UsersDb, SetAndDeleteUserPrefsAnswerTheirCodes) {
    // The value of "Colour" is filled in by the loop below; "Size" stays the same and has quotes
    // and a semicolon that must be stored untouched.
    StringList values;
    values.Add("Colour=");
    values.Add("Size='large';'x'");
    // Inserted first, then updated.
    for (auto [perRow, colour] : {std::pair{false, "red"}, {true, kInjection}}) {
        // The first round inserts with perRow false, the second updates with perRow true, so both
        // ways of saving are used.
        values.Put(0, "Colour=" + std::string(colour));
        EXPECT_EQ(SetUserPrefs(db, "JOE", values, perRow), 0);
        EXPECT_EQ(Pref("JOE", "Colour"), colour);
        EXPECT_EQ(Pref("JOE", "Size"), "'large';'x'");
    }
    // Still two rows after two saves: the second round changed the existing ones and added none.
    EXPECT_EQ(Count("Select Count(*) from General_UserPrefs"), 2);
    EXPECT_EQ(SetUserPrefValue(db, "joe", "Colour", true, "blue"), 0);  // the same row without case
    EXPECT_EQ(Pref("JOE", "Colour"), "blue");
    // The save must end the transaction it works in. The same check after the failures at the end
    // covers the error path.
    EXPECT_FALSE(db.InTransaction());

    StringList none;
    Connection closed;
    // The codes go in order of the checks: 1 for a blank login, 2 for an empty list, 3 for a
    // closed connection. Saving and deleting share these three.
    EXPECT_EQ(SetUserPrefs(db, " ", values, false), 1);
    EXPECT_EQ(SetUserPrefs(db, "JOE", none, false), 2);
    EXPECT_EQ(SetUserPrefs(closed, "JOE", values, false), 3);
    EXPECT_EQ(DeleteUserPrefs(db, "", values, false), 1);
    EXPECT_EQ(DeleteUserPrefs(db, "JOE", none, false), 2);
    EXPECT_EQ(DeleteUserPrefs(closed, "JOE", values, false), 3);

    StringList names;
    names.Add("Colour");
    EXPECT_EQ(DeleteUserPrefs(db, "JOE", names, true), 0);
    EXPECT_EQ(Pref("JOE", "Colour"), "<none>");
    EXPECT_EQ(DeleteUserPrefValue(db, "JOE", "Size"), 0);
    EXPECT_EQ(Count("Select Count(*) from General_UserPrefs"), 0);

    // Two rows for one name: 5, and nothing is written.
    Unkeyed("General_UserPrefs");
    AddPref("JOE", "Colour", "red");
    AddPref("JOE", "Colour", "green");
    EXPECT_EQ(SetUserPrefValue(db, "JOE", "Colour", false, "blue"), 5);
    // Neither of the two rows may have been changed, since it is unclear which one was meant.
    EXPECT_EQ(Count("Select Count(*) from General_UserPrefs where CUP_ParamValue='blue'"), 0);

    db.Execute("DROP TABLE General_UserPrefs");
    // With the table gone, saving answers 6 and deleting answers 4, so a caller cannot read the
    // codes of one as those of the other.
    EXPECT_EQ(SetUserPrefs(db, "JOE", values, true), 6);
    EXPECT_EQ(DeleteUserPrefs(db, "JOE", names, true), 4);
    EXPECT_FALSE(db.InTransaction());
}

// ---------------------------------------------------------------------------------------------
// The white list

TEST_P(UsersDb, WhiteSymbolListSqlQuotesValidSymbolsOnly) {
    // Without a stored list the result is the quoted blank, which still fits between the
    // parentheses of an "in".
    std::string sql;
    GetWhiteSymbolListSQL(db, "JOE", sql);
    EXPECT_EQ(sql, "' '");

    // Symbols appear bare, in double quotes, in single quotes and in tripled double quotes. All
    // come out in the same SQL form, while BAD'X is left out for the quote inside it.
    AddPref("JOE", "WhiteSymbolList", "IBM;\"BRK B\";'MSFT';BAD'X;\"\"\"X Y\"\"\"");
    AddPref("ANN", "WhiteSymbolList", "AAPL;x');DROP");
    // Turns tracing on and keeps the former level, which is global and is put back below.
    const int level = cDebugLevel.exchange(1);
    std::vector<std::string> traces;
    SetDebugTraceSink([&](const std::string& line) { traces.push_back(line); });
    GetWhiteSymbolListSQL(db, "joe", sql);
    EXPECT_EQ(sql, "'IBM','BRK B','MSFT','X Y'");
    // A blank login gathers the symbols of all logins, so JOE's and ANN's lists are both read.
    GetWhiteSymbolListSQL(db, "", sql);
    // ";" parts the stored text, so "DROP" is a symbol of its own.
    EXPECT_EQ(Items(sql), Items("'IBM','BRK B','MSFT','X Y','AAPL','DROP'"));
    // The sink holds a reference to the local vector and has to be removed before the test ends.
    SetDebugTraceSink(nullptr);
    cDebugLevel = level;
    // Left-out symbols are traced one by one. JOE's list is read by both calls and ANN's by the
    // second alone, which gives 2 + 1 = 3.
    const auto leftOut = std::count_if(traces.begin(), traces.end(), [](const std::string& l) {
        return l.find("GetWhiteSymbolListSQL - left out the invalid symbol") != std::string::npos;
    });
    EXPECT_EQ(leftOut, 3);  // BAD'X twice, x') once
}

TEST_P(UsersDb, UpdateWhiteSymbolListModes) {
    // Mode 1 adds a symbol, 0 removes it and 2 clears the list; another mode such as 7 changes
    // nothing. The result is 1 for a change, 0 for none and 2 for a symbol to remove that is not
    // in the list.
    struct Step {
        const char* symbol;
        int mode;
        std::uint8_t result;
        const char* stored;
    };
    // Each step works on what the one before it stored, so the order matters and a new step
    // changes what the following ones must expect. A symbol is found without regard to case, one
    // with a blank is stored in double quotes, and removing the last symbol deletes the row.
    const Step steps[] = {
        {"IBM", 1, 1, "IBM"},
        {"IBM", 1, 0, "IBM"},
        {"ibm", 1, 0, "IBM"},
        {"BRK B", 1, 1, "IBM;\"BRK B\""},
        {"XYZ", 0, 2, "IBM;\"BRK B\""},
        {"IBM", 0, 1, "\"BRK B\""},
        // A first symbol in quotes keeps the ones after it.
        {"MSFT", 1, 1, "\"BRK B\";MSFT"},
        {"O'X", 1, 1, "\"BRK B\";MSFT;O'X"},
        {"", 7, 0, "\"BRK B\";MSFT;O'X"},
        {"", 2, 1, "<none>"},
        {"A", 1, 1, "A"},
        {"A", 0, 1, "<none>"},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(UpdateWhiteSymbolList(db, "JOE", s.symbol, true, s.mode), s.result) << s.symbol << " " << s.mode;
        EXPECT_EQ(Pref("JOE", "WhiteSymbolList"), s.stored) << s.symbol << " " << s.mode;
    }
    // A save that fails is reported as no change.
    db.Execute("DROP TABLE General_UserPrefs");
    EXPECT_EQ(UpdateWhiteSymbolList(db, "JOE", "IBM", false, 1), 0);
}

// ---------------------------------------------------------------------------------------------
// Reps, tax ids, accounts and mail addresses

class RepsDb : public UsersDb {
protected:
    void SetUp() override {
        // The users must exist first. The check after it repeats the base's, since returning from
        // the base's SetUp does not stop this one.
        UsersDb::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        struct Client {
            const char* taxId;
            const char* rep;
            bool inactive;
        };
        // With the reps R1, R2 and JOE, the login JOE reaches T1, T2 and T'4 but not T3. T2 is
        // inactive and shows whether such clients are counted.
        for (const Client& c : {Client{"T1", "R1", false}, Client{"T2", "R2", true}, Client{"T3", "OTHER", false},
                                Client{"T'4", "JOE", false}}) {
            Params p;
            p.Add("T").SetAsString(c.taxId);
            p.Add("R").SetAsString(c.rep);
            p.Add("I").SetAsBoolean(c.inactive);
            db.Execute("Insert into Client_Details (CDT_TaxIdentifier, CDT_RepId, CDT_ClientInActive) values (:T, :R, :I)",
                       p);
        }
        // One account for each tax id, so a wrong step between reps, tax ids and accounts shows up
        // as a wrong or missing account.
        for (auto [acct, tax] : {std::pair{"A1", "T1"}, {"O'Neil", "T2"}, {"A3", "T3"}, {kInjection, "T'4"}}) {
            Params p;
            p.Add("A").SetAsString(acct);
            p.Add("T").SetAsString(tax);
            db.Execute("Insert into Account_Details (ADT_ClientAccountnumber, ADT_TaxIdentifier) values (:A, :T)", p);
        }
    }
    TServerSettings settings_;
};

TEST_P(RepsDb, RepListsAddTheLoginAndFallBackToTheQuotedBlank) {
    // Each login stands for one selection: ANN has chosen sub-reps, O'Neil chose that type but no
    // reps, the third wants none, and JOE's value is not a number and counts as the default.
    AddPref("ANN", "SubRepsSelType", "1");
    AddPref("ANN", "SelSubReps", "S1;S2");
    AddPref("O'Neil", "SubRepsSelType", "1");
    AddPref(kInjection, "SubRepsSelType", "0");
    AddPref("JOE", "SubRepsSelType", "x");
    struct Case {
        const char* login;
        bool quoted;
        const char* repIds;
        const char* subReps;
    };
    // The last two columns differ only for ANN and O'Neil, whose type 1 leaves out the login.
    // O'Neil gets the quoted blank, as nothing was chosen. The empty login has no reps and is not
    // added itself, and ZED, who has no row, still gets its own name.
    const Case cases[] = {
        {"JOE", true, "'R1','R2','JOE'", "'R1','R2','JOE'"},
        {"JOE", false, "R1,R2,JOE", "R1,R2,JOE"},
        {"joe", true, "'R1','R2','joe'", "'R1','R2','joe'"},
        {"ANN", true, "'ANN'", "'S1','S2'"},
        {"O'Neil", true, "'O''Neil'", "' '"},
        {kInjection, true, "'''); DROP TABLE x; --'", "'''); DROP TABLE x; --'"},
        {"", true, "' '", "' '"},
        {"ZED", false, "ZED", "ZED"},
    };
    for (const Case& c : cases) {
        std::string reps;
        GetUserRepIDList(db, settings_, c.login, reps, c.quoted);
        EXPECT_EQ(reps, c.repIds) << c.login;
        GetSubRepIDCDM(db, settings_, c.login, reps, c.quoted);
        EXPECT_EQ(reps, c.subReps) << c.login;
    }
    std::string assigned = "unchanged";
    GetUserAssignedReps(db, settings_, "nobody", assigned);
    // No row leaves the caller's text alone, which is why GetUserRepIDList starts from an empty
    // string.
    EXPECT_EQ(assigned, "unchanged");
    GetUserAssignedReps(db, settings_, "joe", assigned);
    EXPECT_EQ(assigned, "R1;R2");
}

TEST_P(RepsDb, TaxIdsAndAccountsAreBoundItemByItem) {
    std::string list;
    // Active clients only: T2 of rep R2 is missing here and appears in the next call, which
    // includes inactive ones.
    GetTaxIDsForRepIdCDM(db, "JOE", list, false, true);
    EXPECT_EQ(Items(list), Items("'T1', 'T''4'"));
    GetTaxIDsForRepIdCDM(db, "JOE", list, true, false);
    EXPECT_EQ(Items(list), Items("T1, T2, T'4"));
    GetTaxIDsForRepIdCDM(db, "ZED", list, true, true);
    // ZED is its own only rep and has no clients, so the list falls back to the quoted blank.
    EXPECT_EQ(list, "' '");

    struct Case {
        const char* accounts;
        const char* taxIds;
    };
    // The same accounts in the accepted spellings. The raw text in the fifth row is not a list of
    // quoted literals, so it is read as a comma list and finds no account; as a proper literal in
    // the fourth row it finds T'4.
    const Case cases[] = {
        {"'A1', 'O''Neil'", "T1, T2"},
        {"A1,A3", "T1, T3"},
        {"\"A1\",'A3'", "T1, T3"},
        {"'''); DROP TABLE x; --'", "T'4"},
        {kInjection, "' '"},
        {"", "' '"},
    };
    for (const Case& c : cases) {
        GetTaxIDsForAccounts(db, c.accounts, false, list);
        EXPECT_EQ(Items(list), Items(c.taxIds)) << c.accounts;
    }
    GetAccountsForTaxIDs(db, "'T''4'", true, list);
    // The result is quoted with its inner quote doubled, so it can be placed in another "in" list
    // or passed back to GetTaxIDsForAccounts.
    EXPECT_EQ(list, "'''); DROP TABLE x; --'");
    GetAccountsForRepId(db, "JOE", list, false, false);
    // O'Neil's account belongs to the inactive client T2: the way from reps to accounts includes
    // inactive clients. A3 belongs to a rep JOE does not have.
    EXPECT_EQ(Items(list), Items(std::string("A1, O'Neil, ") + kInjection));
    GetAccountsForRepId(db, "", list, true, true);
    // With all accounts asked for, the empty login does not matter and A3 is listed too.
    EXPECT_EQ(Items(list), Items(std::string("'A1', 'O''Neil', 'A3', '''); DROP TABLE x; --'")));
    GetFieldValueList(db, 3, "ADT_TaxIdentifier", list, true, " where ADT_ClientAccountnumber = 'A3'");
    EXPECT_EQ(list, "'T3'");
    // An unknown column is an error in the statement; it is traced, and the caller sees the same
    // blank as for no rows.
    GetFieldValueList(db, 3, "NoSuchColumn", list, true, "");
    EXPECT_EQ(list, "' '");
}

TEST_P(RepsDb, UserEmailIdsReplaceTheLogins) {
    StringList logins;
    // The logins come as SQL literals. The second is in another case than the stored one and is
    // still found, while the last has no row and adds no address.
    for (const char* l : {"'JOE'", "'o''neil'", "'''); DROP TABLE x; --'", "'NOBODY'"}) logins.Add(l);
    EXPECT_TRUE(GetUserEmailIDs(db, logins));
    const std::vector<std::string> mails = logins.ToVector();
    EXPECT_EQ(std::set<std::string>(mails.begin(), mails.end()),
              (std::set<std::string>{"joe@example.com", "oneil@example.com", "drop@example.com"}));
    Connection closed;
    // On a closed connection the addresses from the first call must be gone, although the result
    // is still true.
    EXPECT_TRUE(GetUserEmailIDs(closed, logins));
    EXPECT_TRUE(logins.IsEmpty());
    logins.Add("'JOE'");
    db.Execute("DROP TABLE General_UserInfo");
    // A failed read is not swallowed here, unlike in the list functions above.
    EXPECT_THROW(GetUserEmailIDs(db, logins), Exception);
}

// ---------------------------------------------------------------------------------------------
// The symbol clause

class SymbolClauseDb : public RepsDb {
protected:
    void SetUp() override {
        // Builds on the users, clients and accounts of both base fixtures; the rep lists in the
        // expected clauses come from there.
        RepsDb::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // The clause helper runs each clause on the engine, so all tables a clause can name must
        // exist, even though they stay empty.
        for (const char* t : {"SecList_FixedData", "Portfolio_Transactions", "Account_TranBlotter",
                              "Account_Reconcile", "Account_Allocation"})
            db.ExecuteScript(TableScriptText(t, GetParam()));
        struct Row {
            const char* acct;
            TDateTime date;
            const char* symbol;
        };
        // OLD is not from A1's latest day and must not appear. " IBM " has to be trimmed, X'Y
        // needs its quote doubled, and the blank symbol on the same day must be skipped.
        for (const Row& r : {Row{"A1", EncodeDate(2024, 3, 10), "OLD"}, Row{"A1", EncodeDate(2024, 3, 14), " IBM "},
                             Row{"O'Neil", EncodeDate(2024, 3, 1), "X'Y"}, Row{"O'Neil", EncodeDate(2024, 3, 1), ""}}) {
            Params p;
            p.Add("A").SetAsString(r.acct);
            p.Add("D").SetAsDateTime(r.date);
            p.Add("S").SetAsString(r.symbol);
            db.Execute("Insert into Portfolio_Positions (PPO_ClientAccountNumber, PPO_Date, PPO_Symbol, PPO_RType) "
                       "values (:A, :D, :S, 1)",
                       p);
        }
    }
    // Builds a clause with fixed dates, from 1 to 15 March 2024, and runs it once. A test that
    // attaches condition objects, or wants to see how the list was changed, passes its own list as
    // given.
    std::string Clause(int dateMode, std::initializer_list<const char*> accounts, bool whiteList, const char* login,
                       bool repList, bool aux, bool byList, StringList* given = nullptr) {
        StringList own;
        StringList& list = given ? *given : own;
        for (const char* a : accounts) list.Add(a);
        std::string clause;
        GetSLFetchQueryStr(kFixedDataType, settings_, db, dateMode, EncodeDate(2024, 3, 15), EncodeDate(2024, 3, 1),
                           list, whiteList, login, repList, aux, byList, clause);
        // Whatever the form, the clause is valid SQL on the engine.
        Count("Select Count(*) from SecList_FixedData where " + clause);
        return clause;
    }
};

TEST_P(SymbolClauseDb, GoldenTexts) {
    // With the account list set, the dates are ignored and held positions are not read, so IBM
    // does not appear although A1 holds it.
    EXPECT_EQ(Clause(0, {"A1"}, false, "", false, false, true),
              "(SLF_Symbol In (Select Distinct PTR_Symbol from Portfolio_Transactions where "
              "(PTR_ClientAccountNumber In ('A1'))))");
    // The pause at the end of each clause, counted by the fake clock; this was the first call.
    EXPECT_EQ(clock_->TotalSleptMs(), 1);

    // Held symbols of each account's last day, trimmed and quoted, with the white list.
    AddPref("JOE", "WhiteSymbolList", "MSFT");
    // The accounts are gone through from the last to the first, so X'Y of O'Neil comes before IBM
    // of A1. Both follow MSFT from the stored white list.
    EXPECT_EQ(Clause(2, {"A1", "O'Neil"}, true, "JOE", false, false, false),
              "(SLF_Symbol In (Select Distinct PTR_Symbol from Portfolio_Transactions where "
              "((PTR_ClientAccountNumber In ('A1','O''Neil')) and (PTR_Date>='2024-03-01' and "
              "PTR_Date<='2024-03-15' ))) Or (SLF_Symbol In ('MSFT','X''Y','IBM')))");
    // Mode 1 has a lower date bound and no upper one. The account has no positions and the white
    // list is off, so there is no second part.
    EXPECT_EQ(Clause(1, {kInjection}, false, "", false, false, false),
              "(SLF_Symbol In (Select Distinct PTR_Symbol from Portfolio_Transactions where "
              "((PTR_ClientAccountNumber In ('''); DROP TABLE x; --')) and (PTR_Date>='2024-03-01'))))");

    // Date mode 0: each account's own condition; lines without one are dropped.
    StringList accounts(true);
    // No account, no white list and no auxiliary tables: the clause selects just the blank symbol
    // and is still valid.
    EXPECT_EQ(Clause(0, {}, false, "", false, false, false, &accounts), "(SLF_Symbol In (' '))");
    // The list was made as an owner, so release() hands the object over to it.
    accounts.AddObject("A3", std::make_unique<TVariantRecType>(Variant("and (PTR_Date>='2024-03-02')")).release());
    accounts.Add("A4");
    // A3 brings its own condition; A4 has none and vanishes. The rep list is quoted and includes
    // the login, and the same one is used for all three auxiliary tables.
    EXPECT_EQ(Clause(0, {}, false, "JOE", true, true, false, &accounts),
              "(SLF_Symbol In (Select Distinct PTR_Symbol from Portfolio_Transactions where "
              "((PTR_ClientAccountNumber='A3') and (PTR_Date>='2024-03-02'))))"
              " Or (SLF_Symbol In (Select distinct ATB_Symbol from Account_TranBlotter where ATB_RepID in ( "
              "'R1','R2','JOE')))"
              " Or (SLF_Symbol In (Select distinct ARC_Symbol from Account_Reconcile where ARC_RepID in ( "
              "'R1','R2','JOE')))"
              " Or (SLF_Symbol In (Select distinct AAL_Symbol from Account_Allocation where AAL_RepID in ( "
              "'R1','R2','JOE')))");
    // The caller's list itself is rewritten: the account has become its condition and A4 is gone.
    // Such a list cannot be passed in again as plain accounts.
    EXPECT_EQ(Lines(accounts), (std::vector<std::string>{"((PTR_ClientAccountNumber='A3') and (PTR_Date>='2024-03-02'))"}));
    EXPECT_EQ(accounts.Objects(0), nullptr);

    // No trade condition left: the white list alone still forms a valid clause.
    accounts.Clear();
    // Without the rep list the auxiliary tables are limited to the login alone, 'JOE', although R1
    // and R2 are assigned to it.
    EXPECT_EQ(Clause(0, {}, true, "JOE", false, true, false, &accounts),
              "(SLF_Symbol In ('MSFT'))"
              " Or (SLF_Symbol In (Select distinct ATB_Symbol from Account_TranBlotter where ATB_RepID in ( 'JOE')))"
              " Or (SLF_Symbol In (Select distinct ARC_Symbol from Account_Reconcile where ARC_RepID in ( 'JOE')))"
              " Or (SLF_Symbol In (Select distinct AAL_Symbol from Account_Allocation where AAL_RepID in ( 'JOE')))");
}

// ---------------------------------------------------------------------------------------------
// Permissions

TEST(DefaultPerms, MatrixOfFiveLevels) {
    TObjectList perms(true);
    ASSERT_TRUE(BuildDefaultPermsList(perms));
    // For each of the five levels 37 table views and 22 single features, 295 objects in all.
    ASSERT_EQ(perms.Count(), 5 * (37 + 22));
    int rows = 0;
    // Holds plain pointers into perms, which owns the objects and outlives the map.
    std::map<std::tuple<int, int>, const TStdPermsObj*> byKey;
    for (const TObject* o : perms) {
        const auto* p = dynamic_cast<const TStdPermsObj*>(o);
        ASSERT_NE(p, nullptr);
        // A table view is stored as five rows and a single feature as one: 37 x 5 + 22 = 207 rows
        // per level, and 5 x 207 = 1035.
        rows += dynamic_cast<const TTableViewPermsObj*>(p) ? 5 : 1;
        EXPECT_EQ(p->FeatureSeqNo, -1);
        byKey[{p->UserLevel, p->FeaturePermNo}] = p;
    }
    EXPECT_EQ(rows, DefaultPermissionRowCount());
    EXPECT_EQ(DefaultPermissionRowCount(), 1035);

    using enum TFeatureStateValue;
    // An unknown level or number throws from at(); a feature that is not a table view gives null.
    auto view = [&](int level, int type) { return dynamic_cast<const TTableViewPermsObj*>(byKey.at({level, type})); };
    struct Case {
        int level, type;
        TFeatureStateValue feature, insert, freeze;
    };
    // Inserting and freezing are set apart by level and kind of table: for type 19, level 2 may
    // not insert but level 5 may. Deleting is expected to follow inserting in all these cases.
    const Case cases[] = {
        {1, 1, feaUserEnabled, feaUserEnabled, feaUserDisabled},   // clients
        {2, 19, feaUserEnabled, feaUserDisabled, feaUserEnabled},  // securities
        {4, 30, feaUserEnabled, feaUserDisabled, feaUserEnabled},  // fund accounting
        {5, 19, feaUserEnabled, feaUserEnabled, feaUserEnabled},
        {1, 100, feaUserEnabled, feaUserEnabled, feaUserDisabled},  // a work set
    };
    for (const Case& c : cases) {
        const TTableViewPermsObj* v = view(c.level, c.type);
        ASSERT_NE(v, nullptr) << c.type;
        EXPECT_EQ(v->FeatureAvailState, c.feature) << c.level << "/" << c.type;
        EXPECT_EQ(v->InsertFeatureState, c.insert) << c.level << "/" << c.type;
        EXPECT_EQ(v->DeleteFeatureState, c.insert) << c.level << "/" << c.type;
        EXPECT_EQ(v->FreezeFeatureState, c.freeze) << c.level << "/" << c.type;
    }
    EXPECT_EQ(view(3, 19)->FeatureDescription, TableCaptions[19]);
    // Work sets are numbered from 100, so 106 takes its caption from index 6.
    EXPECT_EQ(view(3, 106)->FeatureDescription, WorkTypeCaptions[6]);
    EXPECT_EQ(byKey.at({1, 150})->FeatureDescription, "Run Std Reports");
    EXPECT_EQ(byKey.at({1, 171})->FeatureDescription, "Edit Custom Reports");
    // Feature 165 is off at level 4 and on at level 5, while 168 is already on at level 4.
    EXPECT_EQ(byKey.at({4, 165})->FeatureAvailState, feaUserDisabled);
    EXPECT_EQ(byKey.at({5, 165})->FeatureAvailState, feaUserEnabled);
    EXPECT_EQ(byKey.at({4, 168})->FeatureAvailState, feaUserEnabled);
    // A single feature must not be built as a table view, or it would be saved as five rows.
    EXPECT_EQ(dynamic_cast<const TTableViewPermsObj*>(byKey.at({1, 150})), nullptr);
}

TEST_P(UsersDb, CheckUserLevelPermissionsTableCompletesOnlyWhatIsMissing) {
    const std::string kCount = "Select Count(*) from General_UserAuthInfo";
    // All columns of all rows in a fixed order, so that comparing two texts compares the whole
    // table.
    auto rowsText = [&] {
        Query q(&db);
        q.SetSQL("Select * from General_UserAuthInfo order by CUA_UserLevel, CUA_TableFeatureNumber, CUA_FeatureAction");
        q.Open();
        std::string all;
        for (q.First(); !q.Eof(); q.Next())
            for (int i = 0; i < q.FieldCount(); ++i) all += q.Fields(i).AsString() + (i + 1 < q.FieldCount() ? "," : "\n");
        return all;
    };
    int calls = 0;
    const TProcessMessagesFunc pm = [&] { ++calls; };
    std::string message;
    Query q(&db);
    ASSERT_TRUE(CheckUserLevelPermissionsTable(&q, db, message, pm, false)) << message;
    EXPECT_EQ(Count(kCount), 1035);
    // The callback runs once for each row written, here for the full set of 1035.
    EXPECT_EQ(calls, 1035);

    // Complete: nothing changes, not even a row edited since.
    db.Execute("Update General_UserAuthInfo set CUA_FeatureState = 0 where CUA_UserLevel = 2 and "
               "CUA_TableFeatureNumber = 150");
    // Taken after the edit, so the later comparisons also show that a changed permission is kept.
    const std::string before = rowsText();
    calls = 0;
    // Neither a query nor a callback is required.
    ASSERT_TRUE(CheckUserLevelPermissionsTable(nullptr, db, message, nullptr, false)) << message;
    EXPECT_EQ(rowsText(), before);

    // One row missing: only that one is written, into the right columns.
    db.Execute("Delete from General_UserAuthInfo where CUA_UserLevel = 3 and CUA_TableFeatureNumber = 19 and "
               "CUA_FeatureAction = 1");
    EXPECT_EQ(Count(kCount), 1034);
    ASSERT_TRUE(CheckUserLevelPermissionsTable(&q, db, message, pm, false)) << message;
    // Equal to the text from before the deletion: the missing row is back with its default, and
    // the edited row of level 2 is still as edited.
    EXPECT_EQ(rowsText(), before);
    Query row(&db);
    row.SetSQL("Select * from General_UserAuthInfo where CUA_UserLevel = 3 and CUA_TableFeatureNumber = 19 and "
               "CUA_FeatureAction = 1");
    row.Open();
    ASSERT_EQ(row.RecordCount(), 1);
    EXPECT_EQ(row.FieldByName("CUA_FeatureState").AsInteger(), static_cast<int>(TFeatureStateValue::feaUserDisabled));
    // The default objects carry -1 as their sequence number, and the table holds null for it.
    EXPECT_TRUE(row.FieldByName("CUA_FeatureSeqNo").IsNull());

    // Clearing first puts the defaults back.
    ASSERT_TRUE(CheckUserLevelPermissionsTable(&q, db, message, nullptr, true)) << message;
    // The edited row was the one with state 0, so none is left once the defaults are written
    // again.
    EXPECT_EQ(Count("Select Count(*) from General_UserAuthInfo where CUA_FeatureState = 0"), 0);
    EXPECT_EQ(Count(kCount), 1035);
    EXPECT_FALSE(db.InTransaction());
}

TEST_P(UsersDb, PermissionFailuresLeaveTheTableAsItWas) {
    std::string message;
    TObjectList perms(true);
    ASSERT_TRUE(SetDefaultPermsListForULevel(perms, 2, nullptr));
    ASSERT_TRUE(SavePermissionsListIntoDB(db, nullptr, perms, nullptr, false, nullptr, message)) << message;
    // One level alone: 37 x 5 + 22 = 207 rows.
    EXPECT_EQ(Count("Select Count(*) from General_UserAuthInfo"), 207);

    // The same rows again into a table told it was cleared: the key refuses them, all are rolled back.
    db.Execute("Delete from General_UserAuthInfo where CUA_UserLevel = 2 and CUA_TableFeatureNumber = 171");
    // The first true says the table was just cleared, which is not so: 206 of these rows are still
    // there, and the key refuses a second copy.
    EXPECT_FALSE(SavePermissionsListIntoDB(db, nullptr, perms, nullptr, true, nullptr, message));
    EXPECT_EQ(message.rfind("Unable to Create Table - General_UserAuthInfo. Error - ", 0), 0u) << message;
    // 206 and not 207: the row for feature 171, which had no counterpart in the table, was rolled
    // back with the others.
    EXPECT_EQ(Count("Select Count(*) from General_UserAuthInfo"), 206);
    EXPECT_FALSE(db.InTransaction());

    db.Execute("DROP TABLE General_UserAuthInfo");
    EXPECT_FALSE(CheckUserLevelPermissionsTable(nullptr, db, message, nullptr, false));
    // Only the start of the message is compared, since what follows is the engine's own text.
    EXPECT_EQ(message.rfind("Unable to Open User authorization levels Table. Error - ", 0), 0u) << message;
    // With clearing asked for, the missing table is noticed one step earlier and gives a different
    // message.
    EXPECT_FALSE(CheckUserLevelPermissionsTable(nullptr, db, message, nullptr, true));
    EXPECT_EQ(message.rfind("Unable to clear User authorization levels Table. Error - ", 0), 0u) << message;
    EXPECT_FALSE(db.InTransaction());
}

// Tests written with TEST_P do not run until their fixture is instantiated, and a derived fixture
// does not inherit that from its base, so each of the three needs its own line.
QV_BOTH_BACKENDS(UsersDb);
QV_BOTH_BACKENDS(RepsDb);
QV_BOTH_BACKENDS(SymbolClauseDb);

}  // namespace
}  // namespace qv
