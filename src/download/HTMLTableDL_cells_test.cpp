/*
 * Feeds small HTML fragments and strings to ReadHtmlTableRows and DecodeHtmlEntities and compares
 * the results with fixed expectations. Both tests walk a table of cases, and a failed case does
 * not stop the ones after it. No database or server is involved.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "download/HTMLTableDL.h"

namespace qv::htmlcells_test {

using Rows = std::vector<std::vector<std::string>>;

TEST(ReadHtmlTableRows, RowsAndCells) {
    struct Case {
        const char* name;
        const char* html;
        Rows rows;
    };
    // Expected text is UTF-8, so &#233; and &#xE9; both become the bytes C3 A9. The unclosed case
    // relies on the parser to end a cell or row where the next one begins.
    const Case cases[] = {
        {"plain", "<tr><td>01/02/2024</td><td> Stock\n  Split </td><td>3:2</td></tr>",
         {{"01/02/2024", "Stock Split", "3:2"}}},
        {"header cells and entities", "<tr><th>A &amp; B</th><td>&nbsp;x&#233;&#xE9;</td></tr>",
         {{"A & B", "x\xC3\xA9\xC3\xA9"}}},
        {"tags inside cells", "<tr><td><b>ACME</b> <a href='x'>Corp</a></td></tr>", {{"ACME Corp"}}},
        {"unclosed cells and rows", "<tr><td>a<td>b<tr><td>c", {{"a", "b"}, {"c"}}},
        {"cells before the first row are no row", "<td>x</td></tr><tr><td>y</td></tr>", {{"y"}}},
        {"a part cut out of a page", "</thead><tbody><tr><td>1</td></tr></tbody></table><p>junk",
         {{"1"}}},
        {"no rows", "<p>nothing here</p>", {}},
        {"empty", "", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(ReadHtmlTableRows(c.html), c.rows) << c.name;
}

TEST(DecodeHtmlEntities, ReferencesBecomeCharacters) {
    struct Case {
        const char* in;
        const char* out;
    };
    // In the case that stays as written, the references fail for different reasons: unknown names,
    // no digits, digits that are not hexadecimal, and code zero.
    const Case cases[] = {
        {"Procter &amp; Gamble", "Procter & Gamble"},
        {"Sabli&egrave;re G&#233;n&#xe9;rale", "Sabli\xC3\xA8re G\xC3\xA9n\xC3\xA9rale"},
        {"&lt;b&gt; &quot;x&quot;", "<b> \"x\""},
        {"AT&T; &unknown; & alone &#; &#xZZ; &#0;", "AT&T; &unknown; & alone &#; &#xZZ; &#0;"},
        {"no references", "no references"},
    };
    for (const auto& c : cases) EXPECT_EQ(DecodeHtmlEntities(c.in), c.out) << c.in;
}

}  // namespace qv::htmlcells_test
