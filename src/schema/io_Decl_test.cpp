#include "schema/io_Decl.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/rtl/StringList.h"

namespace qv {
namespace {

using enum TIODataFilters;

TEST(DataFilter, ListsAreLowerCasedAndCounted) {
    const TDataFilter filter("A1,B2", "", "BUY SELL", "");
    EXPECT_EQ(filter.ActiveFiltersCount, 2);
    EXPECT_EQ(filter.FiltersLists[0]->CommaText(), "a1,b2");
    EXPECT_TRUE(filter.FiltersLists[1]->IsEmpty());
    // A comma text splits at blanks outside quotes too.
    EXPECT_EQ(filter.FiltersLists[2]->Count(), 2);
    EXPECT_EQ(filter.FiltersLists[2]->Strings(1), "sell");
}

struct FilterCase {
    const char* accts;
    const char* symbols;
    const char* tacs;
    const char* other;
    TIODataFilters kind;
    std::string text;
    bool passes;
};

TEST(DataFilter, PassFilter) {
    const std::string long255(255, 'a');
    const FilterCase cases[] = {
        // No active filter, and an empty list of the asked kind, let everything through.
        {"", "", "", "", io_acctfilters, "anything", true},
        {"123*", "", "", "", io_symbolfilters, "ibm", true},
        // Wildcard kinds, without regard to case.
        {"123*,9?9", "", "", "", io_acctfilters, "12345", true},
        {"123*,9?9", "", "", "", io_acctfilters, "919", true},
        {"123*,9?9", "", "", "", io_acctfilters, "9119", false},
        {"", "IBM", "", "", io_symbolfilters, "ibm", true},
        {"", "ibm", "", "", io_symbolfilters, "IBM", true},
        {"", "ibm", "", "", io_symbolfilters, "ibm2", false},
        {"", "", "buy,sel*", "", io_tacfilters, "SELL", true},
        {"", "", "buy,sel*", "", io_tacfilters, "div", false},
        // Wildcard texts are cut to 255 characters: the "b" beyond them is never seen.
        {"*b", "", "", "", io_acctfilters, long255 + "b", false},
        {"a*", "", "", "", io_acctfilters, long255 + "b", true},
        // Other data: name=position needs the name at that 1-based character.
        {"", "", "", "abc=3", io_otherfilters, "xxabc", true},
        {"", "", "", "abc=3", io_otherfilters, "abcxx", false},
        {"", "", "", "abc=3", io_otherfilters, "xxABCyy", true},
        {"", "", "", "abc=3", io_otherfilters, "xabc", false},
        {"", "", "", "abc=3", io_otherfilters, "xx", false},
        {"", "", "", "abc=2", io_otherfilters, "\xC3\xA9" "abc", true},  // characters, not bytes
        // Without a position, or with position 0, anywhere.
        {"", "", "", "abc", io_otherfilters, "zzabczz", true},
        {"", "", "", "abc=0", io_otherfilters, "zzabc", true},
        {"", "", "", "abc", io_otherfilters, "ab", false},
        // A tail that is no number leaves the entry a plain text.
        {"", "", "", "a=b", io_otherfilters, "xa=by", true},
        {"", "", "", "a=b", io_otherfilters, "ab", false},
        // The first entry satisfied passes.
        {"", "", "", "abc=3,def", io_otherfilters, "def", true},
        // A list of empty entries holds nothing to fail on.
        {"", "", "", ",", io_otherfilters, "xyz", true},
        {",", "", "", "", io_acctfilters, "xyz", true},
    };
    for (const FilterCase& c : cases) {
        const TDataFilter filter(c.accts, c.symbols, c.tacs, c.other);
        EXPECT_EQ(filter.PassFilter(c.text, c.kind), c.passes)
            << "filters \"" << c.accts << "\" \"" << c.symbols << "\" \"" << c.tacs << "\" \"" << c.other
            << "\", kind " << static_cast<int>(c.kind) << ", text \"" << c.text.substr(0, 20) << "\"";
    }
}

}  // namespace
}  // namespace qv
