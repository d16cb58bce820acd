/*
 * Runs SplitCSVLine and SplitBodyLines over short texts and compares the whole list of cells or
 * lines, so a lost or extra empty one shows as well.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "download/HttpCSVDL.h"

namespace qv::httpcsvlines_test {

std::vector<std::string> Cells(std::string_view line, char delimiter = ',') {
    StringList cells;
    SplitCSVLine(line, delimiter, cells);
    return cells.ToVector();
}

using V = std::vector<std::string>;

TEST(SplitCSVLine, CellsOfOneLine) {
    struct Case {
        const char* line;
        char delimiter;
        V cells;
    };
    // A trailing delimiter opens one more empty cell, as in a,,b, with its four; a blank or empty
    // line gives none.
    const Case cases[] = {
        {"ACME,12.5,100", ',', {"ACME", "12.5", "100"}},
        {"\"ACME\",\"Acme, Inc.\",3", ',', {"ACME", "Acme, Inc.", "3"}},
        {"\"say \"\"hi\"\"\",x", ',', {"say \"hi\"", "x"}},
        {"  a ,  \" b \" ,c  \r", ',', {"a", "b", "c"}},
        {"\xEF\xBB\xBF" "Date,Open", ',', {"Date", "Open"}},
        {"a,,b,", ',', {"a", "", "b", ""}},
        {"ACME;171,50;01.02.2024", ';', {"ACME", "171,50", "01.02.2024"}},
        {"\"unterminated, still one", ',', {"unterminated, still one"}},
        {"   ", ',', {}},
        {"", ',', {}},
    };
    for (const auto& c : cases) EXPECT_EQ(Cells(c.line, c.delimiter), c.cells) << c.line;
}

TEST(SplitBodyLines, LineBreaksOfABody) {
    StringList lines;
    SplitBodyLines("a,1\r\nb,2\nc,3\n", lines);
    EXPECT_EQ(lines.ToVector(), (V{"a,1", "b,2", "c,3"}));
    // The same list is passed again, so the empty body also shows that old lines are cleared.
    SplitBodyLines("", lines);
    EXPECT_EQ(lines.Count(), 0);
    SplitBodyLines("one", lines);
    EXPECT_EQ(lines.ToVector(), (V{"one"}));
}

}  // namespace qv::httpcsvlines_test
