// The server database routines on both engines: select statements from where-lists (their text, their
// typed parameters, what they match), read data sets, statements in a transaction of their own,
// counters, column definitions, data-set copies and the creation of missing tables from scripts.
#include "schema/ServerDBAccess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include "foundation/QVTypes.h"
#include "foundation/QVUtils.h"
#include "foundation/TServerSettings.h"
#include "platform/db/Connection.h"
#include "platform/db/Dialect.h"
#include "platform/db/Query.h"
#include "platform/db/testsupport/DbTestSupport.h"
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

constexpr int kPositions = 14;  // Portfolio_Positions
constexpr int kClients = 1;     // Client_Details

struct Item {
    const char* name;
    TFieldType type;
    const char* cmp;
    const char* value;
};

std::unique_ptr<TObjectList> WhereList(std::initializer_list<Item> items) {
    auto list = std::make_unique<TObjectList>(true);
    for (const Item& i : items) list->Add(std::make_unique<TWhereFldListObj>(i.name, i.type, i.cmp, i.value));
    return list;
}

TWhereFldListObj& At(TObjectList& list, int i) { return *list.ItemAs<TWhereFldListObj>(i); }

std::string Build(int recType, std::string_view fields, TObjectList* where, std::string_view order = "",
                  Query* q = nullptr, const Dialect* d = nullptr) {
    std::string sql;
    BuildSelectSQL(recType, fields, where, sql, order, q, d);
    return sql;
}

// Traces captured for the test's length.
class TraceCapture {
public:
    TraceCapture() {
        SetDebugTraceSink([this](const std::string& line) {
            std::lock_guard lock(mu_);
            lines_.push_back(line);
        });
    }
    ~TraceCapture() { SetDebugTraceSink(nullptr); }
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

const std::string kSerial15 = std::to_string(static_cast<int>(EncodeDate(2024, 3, 15)));

// Positions of three accounts; one row is a closing trade dated a second after midnight, and the
// symbols hold an empty text, a NULL and a text that looks like SQL.
class SelectDb : public testdb::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        db.SetFieldInfoSource(&CatalogueFieldInfo());
        db.ExecuteScript(TableScriptText("Portfolio_Positions", GetParam()));
        struct Row {
            const char* acct;
            TDateTime date;
            const char* symbol;  // nullptr: NULL
            int rtype;
        };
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
        Query q(&db);
        std::string text;
        BuildSelectSQL(kPositions, "PPO_Sequence", where, text, "PPO_Sequence", &q);
        if (q.SQL() != text) q.SetSQL(text);
        q.Open();
        std::vector<int> seqs;
        for (q.First(); !q.Eof(); q.Next()) seqs.push_back(q.Fields(0).AsInteger());
        if (sql) *sql = text;
        return seqs;
    }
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
        BuildSelectSQL(kPositions, c.fields, list.get(), sql, c.order, &q);
        EXPECT_EQ(sql, c.sql);
        if (q.SQL() != sql) q.SetSQL(sql);
        q.Open();
        Seqs got;
        for (q.First(); !q.Eof(); q.Next()) got.push_back(q.FieldByName("PPO_Sequence").AsInteger());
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
    BuildSelectSQL(kPositions, "*", where.get(), sql, "", &q);
    ASSERT_EQ(q.SQL(), sql);
    EXPECT_EQ(q.Parameters().Count(), 3);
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
    for (const Bad& b : {Bad{{"PPO_RType", ftInteger, "=", "1 OR 1=1"}, "\"1 OR 1=1\" of PPO_RType"},
                         Bad{{"PPO_Date", ftDate, ">", "15/03/2024"}, "\"15/03/2024\" of PPO_Date"},
                         Bad{{"PPO_Position", ftFloat, "=", "1,5"}, "\"1,5\" of PPO_Position"}}) {
        auto bad = WhereList({b.item});
        try {
            Build(kPositions, "*", bad.get(), "", &q);
            ADD_FAILURE() << "accepted " << b.item.value;
        } catch (const Exception& e) {
            EXPECT_NE(std::string(e.what()).find(b.says), std::string::npos) << e.what();
        }
    }
    for (const char* yes : {"True", "true", "-1", "1"}) {
        auto flag = WhereList({{"PPO_RType", ftBoolean, "=", yes}});
        Build(kPositions, "*", flag.get(), "", &q);
        EXPECT_TRUE(q.Parameters().ParamByName("P0").Value().AsBoolean()) << yes;
    }
    auto no = WhereList({{"PPO_RType", ftBoolean, "=", "False"}});
    Build(kPositions, "*", no.get(), "", &q);
    EXPECT_FALSE(q.Parameters().ParamByName("P0").Value().AsBoolean());
}

// Values are matched as given, never read as SQL; a well-formed list of literals selects any of them.
TEST_P(SelectDb, InjectionIsMatchedLiterally) {
    struct Case {
        const char* cmp;
        const char* value;
        Seqs rows;
    };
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
        try {
            got = Matches(where.get(), &sql);
        } catch (const Exception& e) {
            ADD_FAILURE() << e.what();
        }
        EXPECT_EQ(got, c.rows) << sql;
        EXPECT_EQ(RowCount(), 7);
    }
}

TEST_P(SelectDb, TextMatchesWithoutCase) {
    struct Case {
        Item item;
        Seqs rows;
    };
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

QV_BOTH_BACKENDS(SelectDb);

TEST(BuildSelectSQL, WritesBackTheTrimmedComparatorAndTheConvertedDate) {
    auto where = WhereList({{"PPO_ClientAccountNumber", ftString, " = ", "A1"},
                            {"PPO_Date", ftDate, "LatestPrior ", kSerial15.c_str()},
                            {"PPO_OptionExpDate", ftDate, "<", "45000.5"}});
    Build(kPositions, "*", where.get());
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
        {"*", "", {"PPO_Date", ftDate, "LatestPrior", "2024-01-01"}},  // nothing else to choose among
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(std::string(c.fields) + " | " + c.order + " | " + c.item.name + " " + c.item.cmp);
        auto where = WhereList({c.item});
        std::string sql = "stale";
        EXPECT_THROW(BuildSelectSQL(kPositions, c.fields, where.get(), sql, c.order, nullptr), Exception);
        EXPECT_EQ(sql, "");
    }
    EXPECT_THROW(Build(31, "*", nullptr), Exception);

    // The routines' own forms pass.
    auto where = WhereList({{"PPO_Symbol", ftString, "=", "IBM"}});
    EXPECT_EQ(Build(kPositions, "Count(*)", where.get()),
              "Select Count(*) from Portfolio_Positions where PPO_Symbol = 'IBM';");
    EXPECT_EQ(Build(kPositions, "count(distinct PPO_Symbol)", nullptr),
              "Select count(distinct PPO_Symbol) from Portfolio_Positions;");
    EXPECT_EQ(Build(kPositions, "Distinct PPO_Symbol,PPO_Date", nullptr, "ppo_symbol asc, PPO_Date DESC"),
              "Select Distinct PPO_Symbol, PPO_Date from Portfolio_Positions ORDER BY ppo_symbol asc, PPO_Date DESC;");
    EXPECT_EQ(Build(50, "CUC_LoginName", nullptr), "Select CUC_LoginName from General_UserInfo;");
    EXPECT_EQ(Build(kClients, "*", nullptr), "Select * from Client_Details;");
}

TEST(DateToSQLText, IgnoresTheProcessDateFormat) {
    const FormatSettings saved = ProcessFormatSettings();
    MutableProcessFormatSettings().ShortDateFormat = "dd/MM/yyyy";
    MutableProcessFormatSettings().DateSeparator = '/';
    EXPECT_EQ(DateToSQLText(EncodeDate(2024, 3, 15)), "2024-03-15");
    EXPECT_EQ(DateToSQLText(EncodeDateTime(2024, 3, 15, 0, 0, 1, 0)), "2024-03-15");
    EXPECT_EQ(GetSQLDateFormat(), "yyyy-MM-dd");
    MutableProcessFormatSettings() = saved;
}

}  // namespace
}  // namespace qv
