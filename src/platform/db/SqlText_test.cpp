/*
 * Checks the SQL text functions on literal inputs, without a database. One test covers parameter
 * rewriting and the names it collects, the other the main table lookup and script splitting.
 */
#include "platform/db/SqlText.h"

#include <gtest/gtest.h>

namespace qv::sqltext {
namespace {

TEST(SqlText, ParametersSkipLiteralsCommentsAndCasts) {
    struct Case {
        const char* sql;
        const char* rewritten;
        std::vector<std::string> names;
    };
    // The second case shows that :UN and :un share number 1 and keep the first spelling. In the
    // comment case only :a and :d count, so :d becomes ?2 although :b and :c stand before it.
    const Case cases[] = {
        {"select * from T where A = :P0 and B = :p1", "select * from T where A = ?1 and B = ?2", {"P0", "p1"}},
        {"where A = :UN or B = :un", "where A = ?1 or B = ?1", {"UN"}},
        {"where A = ':x' and B = \":y\" and C = :z", "where A = ':x' and B = \":y\" and C = ?1", {"z"}},
        {"where A = 'it''s :no' and B = :yes", "where A = 'it''s :no' and B = ?1", {"yes"}},
        {"select x::text, :a from t -- :b\n/* :c */ where y = :d",
         "select x::text, ?1 from t -- :b\n/* :c */ where y = ?2", {"a", "d"}},
        {"select '10:30:00', a:b from t", "select '10:30:00', a:b from t", {}},
        {"select ':unterminated", "select ':unterminated", {}},
    };
    for (const Case& c : cases) {
        const ParamScan s = RewriteParams(c.sql, '?');
        EXPECT_EQ(s.sql, c.rewritten) << c.sql;
        EXPECT_EQ(s.names, c.names) << c.sql;
    }
    // The third placeholder goes back to $1, since x already has a number.
    EXPECT_EQ(RewriteParams("a = :x and b = :y and c = :x", '$').sql, "a = $1 and b = $2 and c = $1");
}

TEST(SqlText, MainTableAndScriptSplitting) {
    EXPECT_EQ(MainTable("Select A, (select max(x) from Other) from Portfolio_Transactions where 1=1"),
              "Portfolio_Transactions");
    EXPECT_EQ(MainTable("select * from main.\"Account_Details\" a join X on 1=1"), "Account_Details");
    EXPECT_EQ(MainTable("INSERT INTO Client_Details (a) VALUES (1)"), "Client_Details");
    EXPECT_EQ(MainTable("update T set a = 'from X'"), "T");
    EXPECT_EQ(MainTable("select 1"), "");
    // Doubled quotes inside a quoted name are read as one, and the FROM lookup takes the name with
    // its blank as a single word.
    EXPECT_EQ(MainTable("select * from \"Odd \"\"Name\"\"\" where 1=1"), "Odd \"Name\"");
    EXPECT_EQ(MainTable("select * from \"\""), "");

    // The comment and the empty statement between semicolons leave no entry, and the semicolon in
    // 'x;y' does not split.
    const auto st = SplitStatements("create table a (x text); -- c;\ninsert into a values ('x;y');\n\n;  ");
    ASSERT_EQ(st.size(), 2u);
    EXPECT_EQ(st[0], "create table a (x text)");
    EXPECT_EQ(st[1], "insert into a values ('x;y')");
}

}  // namespace
}  // namespace qv::sqltext
