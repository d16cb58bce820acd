// The server database routines on both engines: select statements from where-lists (their text, their
// typed parameters, what they match), read data sets, statements in a transaction of their own,
// counters, column definitions, data-set copies and the creation of missing tables from scripts.
#include "schema/ServerDBAccess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <utility>
#include <vector>

#include "foundation/QVTypes.h"
#include "foundation/QVPaths.h"
#include "foundation/QVUtils.h"
#include "foundation/TServerSettings.h"
#include "platform/db/Connection.h"
#include "platform/db/Dialect.h"
#include "platform/db/Query.h"
#include "platform/db/testsupport/DbTestSupport.h"
#include "platform/registry/Registry.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Lists.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/testsupport/TempFolder.h"
#include "schema/TableScripts.h"
#include "schema/fs_TabDefs.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

constexpr int kPositionsType = 14;  // Portfolio_Positions
constexpr int kClientDetailsType = 1;     // Client_Details

// The texts are plain pointers, so a value taken with c_str() needs a string that outlives the
// item. That is why the converted texts used below are named variables and not temporaries.
struct Item {
    const char* name;
    TFieldType type;
    const char* cmp;
    const char* value;
};

// The list is created as the owner of its items, so the pointer returned is all a test has to keep
// alive while the builder reads and rewrites them.
std::unique_ptr<TObjectList> WhereList(std::initializer_list<Item> items) {
    auto list = std::make_unique<TObjectList>(true);
    for (const Item& i : items) list->Add(std::make_unique<TWhereFldListObj>(i.name, i.type, i.cmp, i.value));
    return list;
}

TWhereFldListObj& At(TObjectList& list, int i) { return *list.ItemAs<TWhereFldListObj>(i); }

// By default neither a query nor a dialect is given, so the text is that of SQLite and no
// parameter is bound. Tests that look at bound values pass their own query.
std::string Build(int recType, std::string_view fields, TObjectList* where, std::string_view order = "",
                  Query* q = nullptr, const Dialect* d = nullptr) {
    std::string sql;
    BuildSelectSQL(recType, fields, where, sql, order, q, d);
    return sql;
}

// Traces captured for the test's length.
class TraceCapture {
public:
    // The sink holds a pointer to this object, so the destructor removes it before the members go.
    // Removal sets no earlier sink back, so two captures must not overlap. The mutex guards the
    // lines should a trace come from another thread.
    TraceCapture() {
        SetDebugTraceSink([this](const std::string& line) {
            std::lock_guard lock(mu_);
            lines_.push_back(line);
        });
    }
    ~TraceCapture() { SetDebugTraceSink(nullptr); }
    // The lines are joined in the order they came. Since text is only added at the end, the length
    // of one result can serve as the offset from which a later one holds new traces.
    std::string All() {
        std::lock_guard lock(mu_);
        std::string all;
        for (const auto& l : lines_) all += l + "\n";
        return all;
    }

private:
    std::mutex mu_;
    std::vector<std::string> lines_;
};

// The whole-day serial of 2024-03-15, "45366". Items that use it exercise the rewriting of serials
// into date texts.
const std::string kSerial15 = std::to_string(static_cast<int>(EncodeDate(2024, 3, 15)));

// Positions of three accounts; one row is a closing trade dated a second after midnight, and the
// symbols hold an empty text, a NULL and a text that looks like SQL.
class SelectDb : public testdb::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        // A skip or fatal failure in the base SetUp returns from that function alone, so it has to
        // be checked again here before the connection is used.
        if (IsSkipped() || HasFatalFailure()) return;
        db.SetFieldInfoSource(&CatalogueFieldInfo());
        db.ExecuteScript(TableScriptText("Portfolio_Positions", GetParam()));
        struct Row {
            const char* acct;
            TDateTime date;
            const char* symbol;  // nullptr: NULL
            int rtype;
        };
        // The order of these rows matters: no sequence number is inserted, and the expected
        // results name the rows 1 to 7 in this order. Adding a row in the middle would shift the
        // numbers in the tests below.
        const Row rows[] = {
            {"A1", EncodeDate(2024, 3, 10), "IBM", 1},
            {"A1", EncodeDate(2024, 3, 14), "IBM", 2},
            {"A1", EncodeDateTime(2024, 3, 15, 0, 0, 1, 0), "MSFT", 2},
            {"A2", EncodeDate(2024, 3, 12), "IBM", 3},
            {"O'Neil", EncodeDate(2024, 3, 1), "", 1},
            {"A3", EncodeDate(2024, 3, 13), nullptr, 2},
            {"A3", EncodeDate(2024, 3, 13), "x' OR '1'='1", 2},
        };
        for (const Row& r : rows) {
            Params p;
            p.Add("A").SetAsString(r.acct);
            p.Add("D").SetAsDateTime(r.date);
            // For a null symbol just the type is set and no value, so the row receives NULL,
            // distinct from the empty text of the O'Neil row.
            Param& sym = p.Add("S");
            if (r.symbol) sym.SetAsString(r.symbol);
            else sym.SetDataType(ftString);
            p.Add("R").SetAsInteger(r.rtype);
            db.Execute("INSERT INTO Portfolio_Positions (PPO_ClientAccountNumber, PPO_Date, PPO_Symbol, PPO_RType) "
                       "VALUES (:A, :D, :S, :R)",
                       p);
        }
    }
    // The sequence numbers of the rows the where-list selects, in their order.
    std::vector<int> Matches(TObjectList* where, std::string* sql = nullptr) {
        // BuildSelectSQL puts the statement into the query itself when it has parameters. Setting
        // it again only if it differs leaves those bound parameters alone and still serves
        // statements without any.
        Query q(&db);
        std::string text;
        BuildSelectSQL(kPositionsType, "PPO_Sequence", where, text, "PPO_Sequence", &q);
        if (q.SQL() != text) q.SetSQL(text);
        q.Open();
        std::vector<int> seqs;
        for (q.First(); !q.Eof(); q.Next()) seqs.push_back(q.Fields(0).AsInteger());
        if (sql) *sql = text;
        return seqs;
    }
    // Reads the count with a statement of its own, independent of the builder, so tests can show
    // that no value they passed removed or added a row.
    std::int64_t RowCount() {
        Query q(&db);
        q.SetSQL("SELECT COUNT(*) FROM Portfolio_Positions");
        q.Open();
        return q.Fields(0).AsLargeInt();
    }
};

using Seqs = std::vector<int>;

// The statements' text is the same on both engines; each is also run against the rows.
TEST_P(SelectDb, GoldenStatements) {
    struct Case {
        const char* what;
        std::vector<Item> items;
        std::string fields;
        std::string order;
        std::string sql;
        Seqs rows;
    };
    // In "latest prior", account A1 has 03-10 and 03-14 before 03-15, the greater is 03-14, hence
    // row 2. "earliest next alone" has no account, so the first date after 03-10 is A2's 03-12,
    // row 4. "a day and its closing trade" finds row 3, stamped one second after midnight, because
    // the bound date is the start of the day.
    const std::vector<Case> cases = {
        {"latest prior",
         {{"PPO_ClientAccountNumber", ftString, "=", "A1"}, {"PPO_Date", ftDate, "LatestPrior", kSerial15.c_str()}},
         "PPO_Sequence",
         "",
         "Select PPO_Sequence from Portfolio_Positions where PPO_ClientAccountNumber = 'A1' and PPO_Date= (select "
         "Max(PPO_Date) as Max_PPO_Date from Portfolio_Positions where PPO_Date < '2024-03-15' and "
         "PPO_ClientAccountNumber = 'A1');",
         {2}},
        {"earliest next",
         {{"PPO_Date", ftDate, "EarliestNext", "2024-03-10"}, {"PPO_ClientAccountNumber", ftString, "=", "A1"}},
         "PPO_Sequence",
         "",
         "Select PPO_Sequence from Portfolio_Positions where PPO_ClientAccountNumber = 'A1' and PPO_Date= (select "
         "Min(PPO_Date) as Min_PPO_Date from Portfolio_Positions where PPO_Date > '2024-03-10' and "
         "PPO_ClientAccountNumber = 'A1');",
         {2}},
        {"earliest next alone",
         {{"PPO_Date", ftDate, "EarliestNext", "2024-03-10"}},
         "PPO_Sequence",
         "",
         "Select PPO_Sequence from Portfolio_Positions where PPO_Date= (select Min(PPO_Date) as Min_PPO_Date from "
         "Portfolio_Positions where PPO_Date > '2024-03-10');",
         {4}},
        {"in list with an empty item",
         {{"PPO_Symbol", ftString, "in", "MSFT,,Nothing"}},
         "PPO_Sequence",
         "PPO_Sequence",
         "Select PPO_Sequence from Portfolio_Positions where (PPO_Symbol in ('MSFT','','Nothing') or PPO_Symbol is "
         "Null) ORDER BY PPO_Sequence;",
         {3, 5, 6}},
        {"empty text",
         {{"PPO_Symbol", ftString, "=", ""}},
         "PPO_Sequence",
         "PPO_Sequence",
         "Select PPO_Sequence from Portfolio_Positions where  (PPO_Symbol IS NULL  OR PPO_Symbol = '')  ORDER BY "
         "PPO_Sequence;",
         {5, 6}},
        {"not empty text",
         {{"PPO_Symbol", ftString, "<>", ""}, {"PPO_ClientAccountNumber", ftString, "=", "A3"}},
         "PPO_Sequence",
         "PPO_Sequence",
         "Select PPO_Sequence from Portfolio_Positions where  NOT  (PPO_Symbol IS NULL  OR PPO_Symbol = '')  and "
         "PPO_ClientAccountNumber = 'A3' ORDER BY PPO_Sequence;",
         {7}},
        {"integer parameter",
         {{"PPO_ClientAccountNumber", ftString, "=", "A1"},
          {"PPO_Symbol", ftString, "=", "IBM"},
          {"PPO_RType", ftInteger, "=", "2"}},
         "PPO_Sequence",
         "PPO_Sequence",
         "Select PPO_Sequence from Portfolio_Positions where PPO_ClientAccountNumber = 'A1' and PPO_Symbol = 'IBM' "
         "and PPO_RType =:P2 ORDER BY PPO_Sequence;",
         {2}},
        {"two quoted accounts",
         {{"PPO_ClientAccountNumber", ftString, "in", "'A2', 'O''Neil'"}},
         "PPO_Sequence",
         "PPO_Sequence",
         "Select PPO_Sequence from Portfolio_Positions where PPO_ClientAccountNumber in ('A2','O''Neil') ORDER BY "
         "PPO_Sequence;",
         {4, 5}},
        {"one quoted account",
         {{"PPO_ClientAccountNumber", ftString, "=", "'A2'"}},
         "PPO_Sequence",
         "PPO_Sequence",
         "Select PPO_Sequence from Portfolio_Positions where PPO_ClientAccountNumber = 'A2' ORDER BY PPO_Sequence;",
         {4}},
        {"a quote inside a name",
         {{"PPO_ClientAccountNumber", ftString, "=", "O'Neil"}},
         "PPO_Sequence",
         "PPO_Sequence",
         "Select PPO_Sequence from Portfolio_Positions where PPO_ClientAccountNumber = 'O''Neil' ORDER BY "
         "PPO_Sequence;",
         {5}},
        {"a day and its closing trade",
         {{"PPO_Date", ftDate, ">=", kSerial15.c_str()}},
         "PPO_Sequence",
         "PPO_Sequence",
         "Select PPO_Sequence from Portfolio_Positions where PPO_Date >=:P0 ORDER BY PPO_Sequence;",
         {3}},
        {"null test",
         {{"PPO_Symbol", ftString, "is", "Null"}},
         "PPO_Sequence",
         "PPO_Sequence DESC",
         "Select PPO_Sequence from Portfolio_Positions where PPO_Symbol is Null ORDER BY PPO_Sequence DESC;",
         {6}},
        {"numbers in a list",
         {{"PPO_RType", ftInteger, "in", "1, 3"}},
         "PPO_Sequence",
         "PPO_Sequence",
         "Select PPO_Sequence from Portfolio_Positions where PPO_RType in (1,3) ORDER BY PPO_Sequence;",
         {1, 4, 5}},
        {"no where-list",
         {},
         "PPO_Sequence,PPO_Symbol",
         " PPO_Sequence ",
         "Select PPO_Sequence, PPO_Symbol from Portfolio_Positions ORDER BY PPO_Sequence;",
         {1, 2, 3, 4, 5, 6, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto list = std::make_unique<TObjectList>(true);
        for (const Item& i : c.items) list->Add(std::make_unique<TWhereFldListObj>(i.name, i.type, i.cmp, i.value));
        Query q(&db);
        std::string sql;
        // The comparison is with the exact text, double blanks included, so a change of spacing in
        // the builder shows up here.
        BuildSelectSQL(kPositionsType, c.fields, list.get(), sql, c.order, &q);
        EXPECT_EQ(sql, c.sql);
        if (q.SQL() != sql) q.SetSQL(sql);
        q.Open();
        Seqs got;
        for (q.First(); !q.Eof(); q.Next()) got.push_back(q.FieldByName("PPO_Sequence").AsInteger());
        // Some cases have no order and one sorts downwards, so the rows are compared as a set; the
        // ORDER BY itself is covered by the text comparison.
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.rows);
    }
}

TEST_P(SelectDb, ParametersAreTypedByTheItemsType) {
    auto where = WhereList({{"PPO_ClientAccountNumber", ftString, "=", "A1"},
                            {"PPO_Date", ftDate, "<", "2024-03-14"},
                            {"PPO_RType", ftInteger, "=", "1"},
                            {"PPO_Position", ftFloat, "=", ""}});
    Query q(&db);
    std::string sql;
    // Four items give three parameters: the account is text and becomes a literal, so the names
    // start at P1. The empty float value becomes a NULL parameter, and with it the statement
    // returns no row.
    BuildSelectSQL(kPositionsType, "*", where.get(), sql, "", &q);
    ASSERT_EQ(q.SQL(), sql);
    EXPECT_EQ(q.Parameters().Count(), 3);
    // The item is ftDate but the parameter ends as ftDateTime, since date items are bound through
    // SetAsDateTime and no type is set afterwards.
    EXPECT_EQ(q.Parameters().ParamByName("P1").DataType(), ftDateTime);
    EXPECT_DOUBLE_EQ(q.Parameters().ParamByName("P1").Value().AsDouble(), EncodeDate(2024, 3, 14));
    EXPECT_EQ(q.Parameters().ParamByName("P2").DataType(), ftInteger);
    EXPECT_EQ(q.Parameters().ParamByName("P2").Value().AsInteger(), 1);
    EXPECT_TRUE(q.Parameters().ParamByName("P3").IsNull());  // "= NULL" matches nothing, as in SQL
    q.Open();
    EXPECT_EQ(q.RecordCount(), 0);

    // Booleans in their texts; a value that is no number, date or Boolean is refused with its column.
    struct Bad {
        Item item;
        const char* says;
    };
    // Each value fails in the reader for its type: no whole number, neither a date text nor a
    // serial, and a decimal comma. The message has to carry both the value and the column.
    for (const Bad& b : {Bad{{"PPO_RType", ftInteger, "=", "1 OR 1=1"}, "\"1 OR 1=1\" of PPO_RType"},
                         Bad{{"PPO_Date", ftDate, ">", "15/03/2024"}, "\"15/03/2024\" of PPO_Date"},
                         Bad{{"PPO_Position", ftFloat, "=", "1,5"}, "\"1,5\" of PPO_Position"}}) {
        auto bad = WhereList({b.item});
        try {
            Build(kPositionsType, "*", bad.get(), "", &q);
            ADD_FAILURE() << "accepted " << b.item.value;
        } catch (const Exception& e) {
            EXPECT_NE(std::string(e.what()).find(b.says), std::string::npos) << e.what();
        }
    }
    // The item's type decides how the value is read, not the column's, so an integer column can
    // serve here. The statement is built and bound but not opened.
    for (const char* yes : {"True", "true", "-1", "1"}) {
        auto flag = WhereList({{"PPO_RType", ftBoolean, "=", yes}});
        Build(kPositionsType, "*", flag.get(), "", &q);
        EXPECT_TRUE(q.Parameters().ParamByName("P0").Value().AsBoolean()) << yes;
    }
    auto no = WhereList({{"PPO_RType", ftBoolean, "=", "False"}});
    Build(kPositionsType, "*", no.get(), "", &q);
    EXPECT_FALSE(q.Parameters().ParamByName("P0").Value().AsBoolean());
}

// Values are matched as given, never read as SQL; a well-formed list of literals selects any of them.
TEST_P(SelectDb, InjectionIsMatchedLiterally) {
    struct Case {
        const char* cmp;
        const char* value;
        Seqs rows;
    };
    // The first value equals the symbol of row 7 and finds just that row. "''x" and "'IBM' OR 1=1"
    // begin like literals but have text after the closing quote, so they count as plain text.
    // "'IBM','MSFT'" is a complete list and finds rows 1 to 4.
    const Case cases[] = {
        {"=", "x' OR '1'='1", {7}},
        {"=", "'; DROP TABLE Portfolio_Positions; --", {}},
        {"=", "'", {}},
        {"=", "''x", {}},
        {"=", "IBM'", {}},
        {"like", "%' OR ''='", {}},
        {"in", "IBM') OR ('1'='1", {}},
        {"in", "'IBM','MSFT'", {1, 2, 3, 4}},
        {"in", "'IBM' OR 1=1", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.cmp) + " " + c.value);
        auto where = WhereList({{"PPO_Symbol", ftString, c.cmp, c.value}});
        std::string sql;
        Seqs got;
        // An exception is turned into a failure of this one case, so the row count is still
        // checked and the remaining cases still run.
        try {
            got = Matches(where.get(), &sql);
        } catch (const Exception& e) {
            ADD_FAILURE() << e.what();
        }
        EXPECT_EQ(got, c.rows) << sql;
        EXPECT_EQ(RowCount(), 7);
    }
}

// A LIKE pattern is bound, never written into the statement: its "%" and "_" are wildcards unless
// escaped, and an empty pattern keeps the NULL-or-empty rule of an empty text.
TEST_P(SelectDb, LikePatternsAreBoundWithTheirEscapes) {
    const std::string injected = "x' OR '1'='1";
    struct Case {
        std::vector<Item> items;
        Seqs rows;
    };
    // The escaped texts are kept in variables because the cases below hold pointers into them.
    const std::string escaped = Dialect::LikeEscaped(injected);
    const std::string underscore = Dialect::LikeEscaped("I_M");
    // "I_M" finds the three IBM rows through its wildcard, while its escaped form asks for a real
    // underscore and finds none. The last case joins a pattern with a row choice: the IBM rows
    // before 03-15 are 1, 2 and 4, the latest date is 03-14, so row 2 remains.
    const Case cases[] = {
        {{{"PPO_Symbol", ftString, "like", "x' OR %"}}, {7}},
        {{{"PPO_Symbol", ftString, " Like ", escaped.c_str()}}, {7}},
        {{{"PPO_Symbol", ftString, "like", "I_M"}}, {1, 2, 4}},
        {{{"PPO_Symbol", ftString, "like", underscore.c_str()}}, {}},
        {{{"PPO_Symbol", ftString, "like", "'ms%'"}}, {3}},
        {{{"PPO_Symbol", ftString, "Not Like", "i%"}, {"PPO_ClientAccountNumber", ftString, "=", "A1"}}, {3}},
        {{{"PPO_Symbol", ftString, "like", ""}}, {5, 6}},
        {{{"PPO_Symbol", ftString, "not like", ""}}, {1, 2, 3, 4, 7}},
        {{{"PPO_Symbol", ftString, "like", "i%"}, {"PPO_Date", ftDate, "LatestPrior", kSerial15.c_str()}}, {2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.items.front().cmp + std::string(" ") + c.items.front().value);
        auto where = std::make_unique<TObjectList>(true);
        for (const Item& i : c.items) where->Add(std::make_unique<TWhereFldListObj>(i.name, i.type, i.cmp, i.value));
        std::string sql;
        EXPECT_EQ(Matches(where.get(), &sql), c.rows) << sql;
        // The bound pattern shows in the statement as a parameter name, so this piece of it must
        // not appear in the text.
        EXPECT_EQ(sql.find("OR '1'"), std::string::npos) << sql;
    }
    EXPECT_EQ(RowCount(), 7);
}

TEST_P(SelectDb, TextMatchesWithoutCase) {
    struct Case {
        Item item;
        Seqs rows;
    };
    // The stored texts are "A2", "O'Neil" and "MSFT", and the values differ from them in case.
    // Equality, list and pattern are tried separately because each is written by its own branch of
    // the builder.
    const Case cases[] = {
        {{"PPO_ClientAccountNumber", ftString, "=", "a2"}, {4}},
        {{"PPO_ClientAccountNumber", ftString, "in", "a2,o'neil"}, {4, 5}},
        {{"PPO_ClientAccountNumber", ftString, "Like", "o'n%"}, {5}},
        {{"PPO_Symbol", ftString, "like", "ms%"}, {3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item.value);
        auto where = WhereList({c.item});
        EXPECT_EQ(Matches(where.get()), c.rows);
    }
}

// A Boolean list is written in the engine's own literals; its empty item matches the rows never set.
TEST_P(SelectDb, BooleanListsMatchOnBothEngines) {
    // Rows 1 and 2 receive true and false. The other five keep a NULL flag, which makes "false"
    // and "never set" distinguishable in the results.
    for (const auto& [seq, on] : {std::pair{1, true}, std::pair{2, false}}) {
        Params p;
        p.Add("F").SetAsBoolean(on);
        p.Add("S").SetAsInteger(seq);
        db.Execute("UPDATE Portfolio_Positions SET PPO_IsFrozen = :F WHERE PPO_Sequence = :S", p);
    }
    struct Case {
        const char* value;
        Seqs rows;
    };
    // "False," finds row 2 and the five NULL rows. "0,1" finds the two rows that were set and no
    // NULL row, having no empty item. "," holds empty items alone and becomes a plain NULL test.
    const Case cases[] = {
        {"False,", {2, 3, 4, 5, 6, 7}},
        {"True", {1}},
        {"0,1", {1, 2}},
        {",", {3, 4, 5, 6, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        auto where = WhereList({{"PPO_IsFrozen", ftBoolean, "in", c.value}});
        std::string sql;
        EXPECT_EQ(Matches(where.get(), &sql), c.rows) << sql;
    }
}

QV_BOTH_BACKENDS(SelectDb);

TEST(BuildSelectSQL, WritesBackTheTrimmedComparatorAndTheConvertedDate) {
    auto where = WhereList({{"PPO_ClientAccountNumber", ftString, " = ", "A1"},
                            {"PPO_Date", ftDate, "LatestPrior ", kSerial15.c_str()},
                            {"PPO_OptionExpDate", ftDate, "<", "45000.5"}});
    // The builder changes the caller's items in place, so a where-list used again later already
    // holds the trimmed comparators and date texts. The second item shows both changes at once.
    Build(kPositionsType, "*", where.get());
    EXPECT_EQ(At(*where, 0).WhereFieldComparator, "=");
    EXPECT_EQ(At(*where, 0).WhereFieldValStr, "A1");
    EXPECT_EQ(At(*where, 1).WhereFieldComparator, "LatestPrior");
    EXPECT_EQ(At(*where, 1).WhereFieldValStr, "2024-03-15");
    EXPECT_EQ(At(*where, 2).WhereFieldValStr, "45000.5");  // not a whole-day serial: left alone
}

TEST(BuildSelectSQL, RefusesWhatIsNoColumnOrKnownForm) {
    struct Case {
        const char* fields;
        const char* order;
        Item item;
    };
    const Item ok{"PPO_Symbol", ftString, "=", "IBM"};
    // Most cases change one part of a valid call and leave the rest valid, so each refusal has a
    // single cause. "PPO_Symbol," fails on the empty item after the comma, and LatestPrior fails
    // because its item is text. "False,maybe" passes the name and comparator checks and throws
    // later, when its list is written.
    const Case refused[] = {
        {"PPO_Symbol; DROP TABLE Client_Details", "", ok},
        {"PPO_Nothing", "", ok},
        {"(select CUC_Password from General_UserInfo)", "", ok},
        {"", "", ok},
        {"PPO_Symbol,", "", ok},
        {"count(distinct PPO_Symbol) from Client_Details --", "", ok},
        {"Distinct PPO_Symbol, 1", "", ok},
        {"*", "PPO_Date; DELETE FROM Portfolio_Positions", ok},
        {"*", "PPO_Date DESCENDING", ok},
        {"*", "1", ok},
        {"*", "", {"PPO_Symbol = 'x' or 1", ftString, "=", "IBM"}},
        {"*", "", {"PPO_Symbol", ftString, "= 'x' or 1 =", "IBM"}},
        {"*", "", {"PPO_Symbol", ftString, "is", "not null or 1=1"}},
        {"*", "", {"PPO_Symbol", ftString, "LatestPrior", "IBM"}},
        {"*", "", {"PPO_IsFrozen", ftBoolean, "in", "False,maybe"}},  // the engines read "maybe" apart
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(std::string(c.fields) + " | " + c.order + " | " + c.item.name + " " + c.item.cmp);
        auto where = WhereList({c.item});
        // A filled text goes in so that the test can tell a cleared result from one that was never
        // touched.
        std::string sql = "stale";
        EXPECT_THROW(BuildSelectSQL(kPositionsType, c.fields, where.get(), sql, c.order, nullptr), Exception);
        EXPECT_EQ(sql, "");
    }
    // 31 lies in the gap between the table types 1 to 30 and the General tables from 50, so it has
    // no table name.
    EXPECT_THROW(Build(31, "*", nullptr), Exception);

    // The routines' own forms pass.
    auto where = WhereList({{"PPO_Symbol", ftString, "=", "IBM"}});
    EXPECT_EQ(Build(kPositionsType, "Count(*)", where.get()),
              "Select Count(*) from Portfolio_Positions where PPO_Symbol = 'IBM';");
    EXPECT_EQ(Build(kPositionsType, "count(distinct PPO_Symbol)", nullptr),
              "Select count(distinct PPO_Symbol) from Portfolio_Positions;");
    // The comma in the field list gets a blank after it, while the order is written as given,
    // lower-case column name included.
    EXPECT_EQ(Build(kPositionsType, "Distinct PPO_Symbol,PPO_Date", nullptr, "ppo_symbol asc, PPO_Date DESC"),
              "Select Distinct PPO_Symbol, PPO_Date from Portfolio_Positions ORDER BY ppo_symbol asc, PPO_Date DESC;");
    EXPECT_EQ(Build(50, "CUC_LoginName", nullptr), "Select CUC_LoginName from General_UserInfo;");
    EXPECT_EQ(Build(kClientDetailsType, "*", nullptr), "Select * from Client_Details;");
}

TEST(DateToSQLText, IgnoresTheProcessDateFormat) {
    // The format settings belong to the whole process, so they are saved here and put back at the
    // end. The checks in between are of the kind that continues after a failure, so the last line
    // is reached.
    const FormatSettings saved = ProcessFormatSettings();
    MutableProcessFormatSettings().ShortDateFormat = "dd/MM/yyyy";
    MutableProcessFormatSettings().DateSeparator = '/';
    EXPECT_EQ(DateToSQLText(EncodeDate(2024, 3, 15)), "2024-03-15");
    EXPECT_EQ(DateToSQLText(EncodeDateTime(2024, 3, 15, 0, 0, 1, 0)), "2024-03-15");
    EXPECT_EQ(GetSQLDateFormat(), "yyyy-MM-dd");
    MutableProcessFormatSettings() = saved;
}

// ---------------------------------------------------------------------------------------------
// Read data sets, statements in a transaction, counters

TEST_P(SelectDb, OpenTableDataSetChecksItsArgumentsAndOpensTheStatement) {
    StringList fields;
    fields.Add("PPO_Sequence");
    fields.Add("PPO_Symbol");
    StringList none;
    Connection closed;
    struct Nil {
        Connection* c;
        int recType;
        const StringList* fields;
    };
    // Each of these gives a null result and no exception: no connection, one that was never
    // opened, the types 0, 31 and 50, and a missing or empty field list. Type 50 is refused here
    // although BuildSelectSQL accepts it.
    for (const Nil& n : {Nil{nullptr, kPositionsType, &fields}, Nil{&closed, kPositionsType, &fields}, Nil{&db, 0, &fields},
                         Nil{&db, 31, &fields}, Nil{&db, 50, &fields}, Nil{&db, kPositionsType, nullptr},
                         Nil{&db, kPositionsType, &none}})
        EXPECT_EQ(OpenTableDataSet(n.c, n.recType, n.fields, "", ltReadOnly, nullptr), nullptr) << n.recType;

    // "a1" matches account A1 regardless of case, and PPO_RType 2 leaves rows 2 and 3. With the
    // descending order row 3 comes first, hence MSFT.
    auto where = WhereList({{"PPO_ClientAccountNumber", ftString, "=", "a1"}, {"PPO_RType", ftInteger, "=", "2"}});
    const auto ds = OpenTableDataSet(&db, kPositionsType, &fields, "PPO_Sequence DESC", ltBatchOptimistic, where.get());
    ASSERT_NE(ds, nullptr);
    EXPECT_EQ(ds->LockType(), ltBatchOptimistic);
    EXPECT_EQ(ds->FieldNames(), (std::vector<std::string>{"PPO_Sequence", "PPO_Symbol"}));
    ASSERT_EQ(ds->RecordCount(), 2);
    EXPECT_EQ(ds->FieldByName("PPO_Symbol").AsString(), "MSFT");

    // The record set's distinct form arrives as one item.
    StringList distinct;
    distinct.Add("Distinct PPO_ClientAccountNumber");
    // The seven rows belong to four accounts: A1, A2, O'Neil and A3.
    EXPECT_EQ(OpenTableDataSet(&db, kPositionsType, &distinct, "", ltReadOnly, nullptr)->RecordCount(), 4);

    EXPECT_FALSE(IsDataSetAtEnd(ds.get()));
    Query closedQuery(&db);
    auto nothing = WhereList({{"PPO_Symbol", ftString, "=", "none"}});
    // No data set, one that is not open and one without rows all count as at the end, so a caller
    // can loop on this test without checking for null first.
    EXPECT_TRUE(IsDataSetAtEnd(nullptr));
    EXPECT_TRUE(IsDataSetAtEnd(&closedQuery));
    EXPECT_TRUE(IsDataSetAtEnd(OpenTableDataSet(&db, kPositionsType, &fields, "", ltReadOnly, nothing.get()).get()));
}

TEST_P(SelectDb, GetDataSetForQuerySetsItsOwnTimeOut) {
    EXPECT_EQ(GetDataSetForQuery(nullptr, "SELECT 1", ltReadOnly), nullptr);
    Connection closed;
    EXPECT_EQ(GetDataSetForQuery(&closed, "SELECT 1", ltReadOnly), nullptr);

    // The connection's own time-out is noted so that the test can show that the value 5 given to
    // one query does not stay on the connection.
    const int before = db.CommandTimeout();
    TraceCapture traces;
    const auto ds = GetDataSetForQuery(&db, "SELECT PPO_Symbol FROM Portfolio_Positions WHERE PPO_Sequence = 3",
                                       ltOptimistic, 5);
    ASSERT_NE(ds, nullptr);
    EXPECT_EQ(ds->FieldByName("PPO_Symbol").AsString(), "MSFT");
    EXPECT_EQ(ds->LockType(), ltOptimistic);
    EXPECT_NE(traces.All().find("  Alert:In GetDataSetForQuery - Setting Custom SQL CommandTimeOut = 5"),
              std::string::npos);
    EXPECT_EQ(db.CommandTimeout(), before);
    // A statement that the engine refuses throws, unlike a missing or closed connection, which
    // gives null.
    EXPECT_THROW(GetDataSetForQuery(&db, "SELECT nothing FROM Portfolio_Positions", ltReadOnly), Exception);
}

TEST_P(SelectDb, ExecSQLInTransCommitsOrLeavesNothing) {
    EXPECT_FALSE(ExecSQLInTrans(nullptr, nullptr, "DELETE FROM Portfolio_Positions"));
    // The connection may be given directly or, as further down, come from the query. This change
    // is committed, and the count at the end of the test relies on it.
    EXPECT_TRUE(ExecSQLInTrans(nullptr, &db, "UPDATE Portfolio_Positions SET PPO_RType = 9 WHERE PPO_Sequence = 1"));
    EXPECT_FALSE(db.InTransaction());

    // The second row would break the key: neither is written.
    Query q(&db);
    // Sequence 100 is free and 1 is taken, so the statement fails on its second row. The count of
    // 7 shows that the first row was not kept either.
    EXPECT_FALSE(ExecSQLInTrans(&q, nullptr,
                                "INSERT INTO Portfolio_Positions (PPO_Sequence, PPO_Symbol) VALUES (100, 'N'), (1, 'N')"));
    EXPECT_FALSE(db.InTransaction());
    EXPECT_FALSE(q.Active());
    EXPECT_EQ(RowCount(), 7);
    EXPECT_FALSE(ExecSQLInTrans(&q, nullptr, "UPDATE Portfolio_Positions SET PPO_Nothing = 1"));

    // Inside the caller's transaction a failure leaves the caller's work, and the caller decides.
    db.BeginTrans();
    EXPECT_TRUE(ExecSQLInTrans(nullptr, &db, "DELETE FROM Portfolio_Positions WHERE PPO_Sequence = 7"));
    // PostgreSQL normally refuses further statements in a transaction once one has failed. The
    // count of 6 that follows therefore shows both that the earlier delete is still in force and
    // that the transaction remains usable.
    EXPECT_FALSE(ExecSQLInTrans(nullptr, &db, "DELETE FROM Portfolio_Nothing"));
    ASSERT_TRUE(db.InTransaction());
    EXPECT_EQ(RowCount(), 6);
    db.RollbackTrans();
    EXPECT_EQ(RowCount(), 7);

    auto where = WhereList({{"PPO_RType", ftInteger, "=", "9"}});
    std::int64_t n = 0;
    EXPECT_TRUE(GetTableRecordCount(&db, kPositionsType, n, where.get()));
    EXPECT_EQ(n, 1);
}

TEST_P(SelectDb, Counters) {
    // The start value is one no counter returns, so the check shows that the variable was really
    // written.
    std::int64_t n = -5;
    EXPECT_TRUE(GetTableRecordCount(&db, kPositionsType, n, nullptr));
    EXPECT_EQ(n, 7);
    auto a1 = WhereList({{"PPO_ClientAccountNumber", ftString, "=", "A1"}});
    EXPECT_TRUE(GetTableRecordCount(&db, kPositionsType, n, a1.get()));
    EXPECT_EQ(n, 3);
    Connection closed;
    // A failed record count leaves 0, while the distinct counts below leave -1. Callers that look
    // at the number alone have to know which one they asked for.
    EXPECT_FALSE(GetTableRecordCount(&closed, kPositionsType, n, nullptr));
    EXPECT_EQ(n, 0);

    auto accounts = WhereList({{"PPO_ClientAccountNumber", ftString, "like", "A%"}});
    // The column counted is the one the where item names: A1, A2 and A3 match the pattern, which
    // gives 3. With two items or no list there is no single column to count, so the call returns
    // false.
    EXPECT_TRUE(GetWhereFieldDistinctCount(&db, kPositionsType, n, accounts.get()));
    EXPECT_EQ(n, 3);
    auto two = WhereList({{"PPO_ClientAccountNumber", ftString, "=", "A1"}, {"PPO_RType", ftInteger, "=", "2"}});
    EXPECT_FALSE(GetWhereFieldDistinctCount(&db, kPositionsType, n, two.get()));
    EXPECT_EQ(n, -1);
    n = 0;
    EXPECT_FALSE(GetWhereFieldDistinctCount(&db, kPositionsType, n, nullptr));
    EXPECT_EQ(n, -1);

    EXPECT_TRUE(GetFieldDistinctCount(&db, kPositionsType, n, "PPO_Symbol"));
    EXPECT_EQ(n, 4);  // IBM, MSFT, the empty text and the quoted one; NULL is not counted
    EXPECT_FALSE(GetFieldDistinctCount(&db, kPositionsType, n, " "));
    EXPECT_EQ(n, -1);
    // A blank name is answered with false, but a name that is not a column reaches the field-list
    // check and throws.
    EXPECT_THROW(GetFieldDistinctCount(&db, kPositionsType, n, "PPO_Symbol) from Client_Details --"), Exception);
}

// ---------------------------------------------------------------------------------------------
// Connections from the settings holder

// A settings store in a folder of its own whose data folder holds the SQLite database.
class SettingsFolder {
public:
    // The registry is pointed at a file in the temporary folder before a key is opened, and both
    // paths are written before the settings are loaded, since loading is what picks them up. The
    // destructor sets the file name back, because it applies to the whole process.
    SettingsFolder() {
        SetRegistryFileName(tmp_.Path("registry.ini"));
        Registry reg(KEY_ALL_ACCESS);
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        EXPECT_TRUE(reg.OpenKey(kLicenseKeyPath, true));
        reg.WriteString("InstallationDir", tmp_.Dir());
        reg.WriteString("UserSpecifiedBaseDataPath", tmp_.Dir());
        settings.InitSettings();
        EXPECT_TRUE(settings.LoadSettings()) << settings.GetLoadError();
    }
    ~SettingsFolder() { SetRegistryFileName(""); }
    std::string DatabaseFile() const { return GetQVSQLDataBasePath(settings) + "QuorvelDB.sqlite"; }
    const std::string& Dir() const { return tmp_.Dir(); }

    TServerSettings settings;

private:
    test::TempFolder tmp_{"qv_sdb"};
};

class OpenDb : public testdb::DbTest {
protected:
    // Settings that reach this test's engine, and the database name they open.
    std::string PointAtEngine(TServerSettings& s) {
        // For SQLite the database file is created here, so the settings lead to an existing
        // database. For PostgreSQL the server and login of the test fixture are copied in, with
        // password authentication chosen to match them.
        s.SetDBBackend(GetParam());
        if (GetParam() == DbBackend::SQLite) {
            CreateSqliteDatabase(folder_.DatabaseFile(), folder_.Dir());
            return kQuorvelDBName;
        }
        s.SetDBMachName(params.Host);
        s.SetDBPort(params.Port);
        s.SetDBAuthType(tMSSQLAuthType::auSQL);
        s.SetDBUName(params.User);
        s.SetDBPwd(params.Password);
        return params.Database;
    }
    SettingsFolder folder_;
};

TEST_P(OpenDb, OpensOnceFromTheSettingsAndNeverTracesThePassword) {
    TServerSettings& s = folder_.settings;
    const std::string name = PointAtEngine(s);
    // A password that cannot occur in a trace by chance, so that searching the captured text for
    // it is conclusive.
    s.SetDBPwd("Secret#4711");
    const TServerSettings before = s;
    // Traces are wanted here, so the level is raised and the former one kept for the end of the
    // test.
    const int level = cDebugLevel.exchange(1);

    {
        // SQLite: no such file; PostgreSQL: no such database.
        TraceCapture traces;
        std::unique_ptr<Connection> c;
        Query q;
        // On failure the connection object is still handed back, though not connected, so that the
        // caller can describe what was tried.
        EXPECT_FALSE(GetAndOpenDBHandle(c, &q, true, "NoSuchDatabase", s));
        ASSERT_NE(c, nullptr);
        EXPECT_FALSE(c->Connected());
        const std::string all = traces.All();
        EXPECT_NE(all.find("GetAndOpenDBHandle..trying SQL Auth"), std::string::npos) << all;
        EXPECT_NE(all.find("  In GetAndOpenDBHandle . Exception Msg : "), std::string::npos) << all;
        EXPECT_NE(all.find("DB connection failed with: " + c->Describe()), std::string::npos) << all;
        EXPECT_NE(all.find("Result=False"), std::string::npos) << all;
        EXPECT_EQ(all.find("Secret#4711"), std::string::npos) << all;
    }
    // The PostgreSQL server needs the real password for the attempt that is meant to succeed.
    if (GetParam() == DbBackend::PostgreSQL) s.SetDBPwd(params.Password);
    {
        TraceCapture traces;
        Connection c;
        Query q;
        ASSERT_TRUE(GetAndOpenDBHandle(c, &q, true, name, s));
        EXPECT_EQ(q.GetConnection(), &c);
        const std::string all = traces.All();
        EXPECT_NE(all.find("In GetAndOpenDBHandle  Connected := True"), std::string::npos) << all;
        EXPECT_NE(all.find("Successfully connected to DB with: " + c.Describe()), std::string::npos) << all;
        // Result columns read with the catalogue's spelling and type.
        q.SetSQL("SELECT 'IBM' AS ppo_symbol");
        q.Open();
        EXPECT_EQ(q.Fields(0).FieldName(), "PPO_Symbol");

        // Connected already: not reopened, whatever the settings say now.
        TServerSettings broken = s;
        // Both the host and the engine are made wrong, so a new attempt to connect could not
        // succeed. The true result must come from the open connection, which is also given to the
        // second query.
        broken.SetDBMachName("no-such-host.invalid");
        broken.SetDBBackend(GetParam() == DbBackend::SQLite ? DbBackend::PostgreSQL : DbBackend::SQLite);
        Query other;
        EXPECT_TRUE(TryOpenDBHandle(c, &other, true, name, broken));
        EXPECT_EQ(other.GetConnection(), &c);
        // The search starts at the length of the earlier snapshot, so it covers only what was
        // traced by the second call.
        EXPECT_EQ(traces.All().find("Successfully connected", all.size()), std::string::npos);
    }
    cDebugLevel = level;
    EXPECT_EQ(s.GetDBAuthType(), before.GetDBAuthType());
    EXPECT_EQ(s.GetDBUName(), before.GetDBUName());
}

QV_BOTH_BACKENDS(OpenDb);

// Its own connection comes from the settings holder.
TEST(GetFieldDefFromDB, ReadsTheColumnFromTheDatabase) {
    SettingsFolder folder;
    // Without a database file the connection cannot be opened, and the answer is null and no
    // exception.
    EXPECT_EQ(GetFieldDefFromDB(folder.settings, kPositionsType, 4), nullptr);  // no database yet
    CreateSqliteDatabase(folder.DatabaseFile(), folder.Dir());
    // The fourth column is asked for by number. The definition keeps that number in FieldNo, while
    // its Index is 0.
    const auto def = GetFieldDefFromDB(folder.settings, kPositionsType, 4);
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->Name, "PPO_Symbol");
    EXPECT_EQ(def->DataType, ftString);
    EXPECT_EQ(def->Size, 17);
    EXPECT_EQ(def->FieldNo, 4);
    EXPECT_EQ(def->Index, 0);
    EXPECT_FALSE(def->DisplayName.empty());
    const auto date = GetFieldDefFromDB(folder.settings, kPositionsType, 3);
    ASSERT_NE(date, nullptr);
    EXPECT_EQ(date->DataType, ftDate);
    // Column 126 does not exist in the table and type 99 has no table; both are answered with
    // null.
    EXPECT_EQ(GetFieldDefFromDB(folder.settings, kPositionsType, 126), nullptr);
    EXPECT_EQ(GetFieldDefFromDB(folder.settings, 99, 1), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Data-set copies

class CloneTest : public ::testing::Test {
protected:
    void SetUp() override {
        source.AddFieldDef("Name", ftString, 10);
        source.AddFieldDef("N", ftInteger);
        source.CreateDataSet();
        for (int i = 1; i <= 3; ++i) {
            source.Append();
            source.FieldByName("Name").SetAsString("row" + std::to_string(i));
            source.FieldByName("N").SetAsInteger(i);
            source.Post();
        }
        // The downward sort makes the expected order row3, row2, row1, different from the order of
        // entry, so a copy that loses the sort is noticed. Last then leaves the cursor on N = 1,
        // which a later check uses to see whether copying moved it.
        source.SetSort("N DESC");
        source.Last();
    }
    // Walking the rows moves the data set's cursor to its end, so this is used on the copies and
    // not on the source. Values are read as text, so the integer 7 is compared as "7".
    static std::vector<std::string> Column(MemDataSet& ds, const char* name) {
        std::vector<std::string> out;
        for (ds.First(); !ds.Eof(); ds.Next()) out.push_back(ds.FieldByName(name).AsString());
        return out;
    }
    MemDataSet source;
};

TEST_F(CloneTest, CopiesStructureRowsAndSort) {
    EXPECT_EQ(CloneDataSetWithField(nullptr, Variant(), "", false, ftString, 0), nullptr);

    // The fourth argument asks for the structure alone: the new field is there with its size of 6,
    // but no rows are copied.
    const auto shape = CloneDataSetWithField(&source, Variant(), "Extra", true, ftString, 6);
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->FieldNames(), (std::vector<std::string>{"Name", "N", "Extra"}));
    EXPECT_EQ(shape->FieldByName("Extra").Size(), 6);
    EXPECT_TRUE(shape->IsEmpty());

    const auto plain = CloneDataSetWithField(&source, Variant(), "", false, ftUnknown, 0);
    EXPECT_EQ(Column(*plain, "Name"), (std::vector<std::string>{"row3", "row2", "row1"}));
    EXPECT_FALSE(plain->HasPendingChanges());
    EXPECT_EQ(source.FieldByName("N").AsInteger(), 1);  // the source's cursor did not move

    // An existing text field is widened and filled; a new one is added and filled.
    const auto widened = CloneDataSetWithField(&source, Variant("a longer text"), "name", false, ftString, 5);
    EXPECT_EQ(widened->FieldByName("Name").Size(), 15);
    EXPECT_EQ(Column(*widened, "Name"), (std::vector<std::string>(3, "a longer text")));
    const auto added = CloneDataSetWithField(&source, Variant(7), "Flag", false, ftInteger, 0);
    EXPECT_EQ(Column(*added, "Flag"), (std::vector<std::string>(3, "7")));
    EXPECT_EQ(Column(*added, "N"), (std::vector<std::string>{"3", "2", "1"}));
    // A NULL value fills nothing: the rows keep their own names.
    const auto empty = CloneDataSetWithField(&source, Variant::Null(), "Name", false, ftString, 0);
    EXPECT_EQ(Column(*empty, "Name"), (std::vector<std::string>{"row3", "row2", "row1"}));

    // A filtered source gives the rows it shows.
    source.SetFilter("N > 1");
    source.SetFiltered(true);
    EXPECT_EQ(CloneDataSetWithField(&source, Variant(), "", false, ftUnknown, 0)->RecordCount(), 2);
}

// ---------------------------------------------------------------------------------------------
// Missing tables from their scripts

class FixTablesDb : public testdb::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        // As the base may have skipped the test, nothing below is set up then. The settings have
        // to exist before the installation folder is set, and the scripts are written under that
        // same folder, where the tables' creation looks for them.
        if (IsSkipped() || HasFatalFailure()) return;
        CreateServerSettings();
        TheServerSettings().SetInstallationDir(install_.Dir());
        WriteTableScripts(install_.Dir(), GetParam());
        level_ = cDebugLevel.exchange(1);
    }
    void TearDown() override {
        cDebugLevel = level_;
        FreeServerSettings();
        DbTest::TearDown();
    }
    fs::path Script(std::size_t index) const {
        return TableScriptPath(install_.Dir(), QVDataTableNames[index], GetParam());
    }
    // The table names are read anew from the database each time. The comparison ignores case
    // because PostgreSQL folds unquoted names to lower case.
    bool Has(std::string_view table) const {
        const auto names = db.GetTableNames();
        return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return SameText(n, table); });
    }
    test::TempFolder install_{"qv_install"};
    int level_ = 1;
};

TEST_P(FixTablesDb, CreatesTheMissingTablesOnce) {
    TraceCapture traces;
    int calls = 0;
    Query q;
    ASSERT_TRUE(CheckAndFixQVDataTables(&q, db, [&] { ++calls; }));
    // The callback runs once for each table created. The traces count the same 35 tables from 0,
    // so the last one is number 34.
    EXPECT_EQ(calls, 35);
    EXPECT_EQ(q.GetConnection(), &db);
    EXPECT_EQ(db.GetTableNames().size(), 35u);
    const std::string all = traces.All();
    EXPECT_NE(all.find("CheckAndFixQVDataTables"), std::string::npos);
    EXPECT_NE(all.find("Creating Quorvel/net Database Table - Client_Details (0 Of 35)."), std::string::npos);
    EXPECT_NE(all.find("Creating Quorvel/net Database Table - General_SchedReportAccts (34 Of 35)."),
              std::string::npos);

    // Nothing is missing now: no script is read again.
    db.Execute("INSERT INTO Client_Details (CDT_TaxIdentifier) VALUES ('T1')");
    // With the script folder gone, a second run can succeed only if it reads no script. The row
    // inserted before shows that the existing table was left alone.
    fs::remove_all(Script(0).parent_path());
    EXPECT_TRUE(CheckAndFixQVDataTables(nullptr, db));
    EXPECT_EQ(db.GetTableNames().size(), 35u);
    std::int64_t n = 0;
    EXPECT_TRUE(GetTableRecordCount(&db, kClientDetailsType, n, nullptr));
    EXPECT_EQ(n, 1);

    Connection closed;
    EXPECT_FALSE(CheckAndFixQVDataTables(nullptr, closed));
}

TEST_P(FixTablesDb, StopsAtAMissingOrFailingScriptAndKeepsTheTablesMade) {
    // The sixth script, index 5, is taken away. Tables are made in the order of QVDataTableNames,
    // so the run keeps those before it and never gets to index 6, although that script is present.
    fs::remove(Script(5));
    {
        TraceCapture traces;
        EXPECT_FALSE(CheckAndFixQVDataTables(nullptr, db));
        EXPECT_NE(traces.All().find("Unable to find the Table SQL file : " + Script(5).string()), std::string::npos)
            << traces.All();
    }
    EXPECT_TRUE(Has(QVDataTableNames[4]));
    EXPECT_FALSE(Has(QVDataTableNames[5]));
    EXPECT_FALSE(Has(QVDataTableNames[6]));

    // The script's first statement runs, its second fails: the table it made is rolled back.
    std::ofstream(Script(5)) << "CREATE TABLE " << QVDataTableNames[5] << " (x integer);\nCREATE TABLE Broken (;\n";
    {
        // Index 5 is still the first missing table, so the run comes straight to the broken
        // script. The tables before it were made by the earlier run and are unaffected by the
        // rollback.
        TraceCapture traces;
        EXPECT_FALSE(CheckAndFixQVDataTables(nullptr, db));
        EXPECT_NE(traces.All().find("Unable to Create Table - " + std::string(QVDataTableNames[5]) + ". Error - "),
                  std::string::npos)
            << traces.All();
    }
    EXPECT_FALSE(db.InTransaction());
    EXPECT_FALSE(Has(QVDataTableNames[5]));
    EXPECT_TRUE(Has(QVDataTableNames[4]));

    // With the scripts restored, another run picks up at the missing tables and completes the 35,
    // so a failed run needs no cleaning up before it is repeated.
    WriteTableScripts(install_.Dir(), GetParam());
    EXPECT_TRUE(CheckAndFixQVDataTables(nullptr, db));
    EXPECT_EQ(db.GetTableNames().size(), 35u);
}

QV_BOTH_BACKENDS(FixTablesDb);

}  // namespace
}  // namespace qv
