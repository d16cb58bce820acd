/*
 * Checks the list's text formats, name=value updates, sorting and duplicate rules, object
 * ownership and file round trips with GoogleTest. ListOf builds lists with default settings, and
 * the tests change those settings afterwards. The comma text tables run under SCOPED_TRACE, so a
 * failure shows the text it came from. Ownership is followed through a counter handed to Tracked
 * objects. Within a test the later expectations often rest on the state left by earlier steps, so
 * the order of the statements matters.
 */
#include "platform/rtl/StringList.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/testsupport/TempFolder.h"
#include "platform/rtl/testsupport/Tracked.h"

namespace qv {
namespace {

using Items = std::vector<std::string>;

// The list is unsorted and no duplicate rule has been set, so empty and repeated strings are kept
// in the order given.
StringList ListOf(const Items& items) {
    StringList l;
    for (const auto& s : items) l.Add(s);
    return l;
}

TEST(StringListCommaText, WritesAndReadsBack) {
    struct Case {
        Items items;
        std::string text;
    };
    // Each text is compared with the output and also parsed back, so only the exact form that
    // CommaText writes can stand here. Looser spellings belong in ReadsLooseText.
    const Case cases[] = {
        {{}, ""},
        {{"a", "b"}, "a,b"},
        {{""}, "\"\""},  // the one-empty-item list is two double quotes, not an empty text
        {{"a", "", "b"}, "a,,b"},
        {{"a", ""}, "a,"},
        {{"", "a"}, ",a"},
        {{"a b", "c"}, "\"a b\",c"},
        {{"x,y"}, "\"x,y\""},
        {{"say \"hi\""}, "\"say \"\"hi\"\"\""},
        {{"tab\there", "nl\nx"}, "\"tab\there\",\"nl\nx\""},
        {{"\"", "'"}, "\"\"\"\",'"},
        {{"caf\xC3\xA9", "na\xC3\xAFve"}, "caf\xC3\xA9,na\xC3\xAFve"},  // UTF-8 bytes are not blanks
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ListOf(c.items).CommaText(), c.text);
        StringList back;
        back.SetCommaText(c.text);
        EXPECT_EQ(back.ToVector(), c.items);
    }
}

TEST(StringListCommaText, ReadsLooseText) {
    struct Case {
        std::string text;
        Items items;
    };
    // In the last case the length 3 carries the NUL into the string; a bare literal would end at
    // the a and prove nothing.
    const Case cases[] = {
        {"a b", {"a", "b"}},  // blanks outside quotes split
        {"  a , b  ", {"a", "b"}},
        {"\"a, b\" c", {"a, b", "c"}},
        {"a,\r\nb", {"a", "b"}},
        {"\"abc", {"abc"}},  // an unclosed quote runs to the end
        {"\"ab\"cd", {"ab", "cd"}},
        {",", {"", ""}},
        {"   ", {}},
        {std::string("a\0b", 3), {"a"}},  // NUL ends the text
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        StringList l;
        l.SetCommaText(c.text);
        EXPECT_EQ(l.ToVector(), c.items);
    }
    // The list's own delimiter settings are not used by comma text and survive it.
    StringList l;
    l.SetDelimiter(';');
    l.SetCommaText("a;b,c");
    EXPECT_EQ(l.ToVector(), (Items{"a;b", "c"}));
    EXPECT_EQ(l.Delimiter(), ';');
    // StrictDelimiter still governs comma text: blanks neither split nor get quoted.
    l.SetStrictDelimiter(true);
    l.SetCommaText("a b,c");
    EXPECT_EQ(l.ToVector(), (Items{"a b", "c"}));
    EXPECT_EQ(l.CommaText(), "a b,c");
}

TEST(StringListDelimitedText, SemicolonAndSingleQuote) {
    StringList l = ListOf({"O'Neil", "a b", "x;y", ""});
    l.SetDelimiter(';');
    l.SetQuoteChar('\'');
    // O'Neil is quoted for its quote, which is doubled, a b for its blank and x;y for the
    // delimiter. The empty last item shows only as the closing semicolon.
    EXPECT_EQ(l.DelimitedText(), "'O''Neil';'a b';'x;y';");
    l.SetStrictDelimiter(true);
    // Blanks no longer separate in strict mode, so a b loses its quotes and the other items stay
    // as they were.
    EXPECT_EQ(l.DelimitedText(), "'O''Neil';a b;'x;y';");

    StringList r;
    r.SetDelimiter(';');
    r.SetQuoteChar('\'');
    r.SetDelimitedText("a b;'c;d'; e");
    EXPECT_EQ(r.ToVector(), (Items{"a", "b", "c;d", "e"}));
    r.SetStrictDelimiter(true);
    r.SetDelimitedText("a b;'c;d'; e");
    // In strict mode the blank after the last semicolon belongs to the item, where the loose parse
    // above skipped it.
    EXPECT_EQ(r.ToVector(), (Items{"a b", "c;d", " e"}));

    // The work list of the preference reader: ";" with double quotes; an empty value reads as
    // one empty item and writes as two double quotes.
    StringList prefs;
    prefs.SetDelimiter(';');
    prefs.SetDelimitedText("\"\"");
    EXPECT_EQ(prefs.ToVector(), Items{""});
    EXPECT_EQ(prefs.DelimitedText(), "\"\"");
    prefs.SetDelimitedText("IBM;\"BRK B\";MSFT");
    EXPECT_EQ(prefs.ToVector(), (Items{"IBM", "BRK B", "MSFT"}));
    EXPECT_EQ(prefs.CommaText(), "IBM,\"BRK B\",MSFT");
}

TEST(StringListNameValue, ValuesNamesAndUpdates) {
    StringList l = ListOf({"Host=example", "Port=25", "plain", "Empty="});
    EXPECT_EQ(l.Values("host"), "example");  // names ignore case unless CaseSensitive
    EXPECT_EQ(l.Values("Missing"), "");
    EXPECT_EQ(l.Names(2), "");
    EXPECT_EQ(l.ValueFromIndex(2), "");
    EXPECT_EQ(l.Names(3), "Empty");
    EXPECT_EQ(l.IndexOfName("PORT"), 1);
    // A line without separator reports an empty name, yet it cannot be found by its own text as a
    // name.
    EXPECT_EQ(l.IndexOfName("plain"), -1);

    l.SetValue("Port", "587");
    EXPECT_EQ(l.Strings(1), "Port=587");
    l.SetValue("User", "me=you");
    EXPECT_EQ(l.Values("User"), "me=you");  // only the first "=" separates
    l.SetValue("Host", "");                  // an empty value deletes the line
    EXPECT_EQ(l.IndexOfName("Host"), -1);
    // Four lines at first, User makes five, and deleting Host brings the count back to four.
    EXPECT_EQ(l.Count(), 4);

    l.SetCaseSensitive(true);
    EXPECT_EQ(l.Values("port"), "");

    StringList sorted = ListOf({"b=2", "c=3"});
    sorted.SetSorted(true);
    sorted.SetValue("a", "1");
    // On a sorted list the changed line is taken out and added again, since Put would raise.
    sorted.SetValue("c", "4");
    EXPECT_EQ(sorted.ToVector(), (Items{"a=1", "b=2", "c=4"}));
}

TEST(StringListSorting, DuplicatesAndSearch) {
    StringList l;
    l.SetSorted(true);
    EXPECT_EQ(l.Add("pear"), 0);
    EXPECT_EQ(l.Add("Apple"), 0);
    EXPECT_EQ(l.Add("fig"), 1);
    EXPECT_EQ(l.Add("APPLE"), 0);  // ignored by default, the existing index comes back
    EXPECT_EQ(l.ToVector(), (Items{"Apple", "fig", "pear"}));
    EXPECT_EQ(l.IndexOf("PEAR"), 2);
    EXPECT_EQ(l.IndexOf("kiwi"), -1);
    int at = -1;
    EXPECT_FALSE(l.Find("kiwi", at));
    EXPECT_EQ(at, 2);
    EXPECT_THROW(l.Insert(0, "x"), Exception);
    EXPECT_THROW(l.Put(0, "x"), Exception);

    l.SetDuplicates(dupError);
    EXPECT_THROW(l.Add("fig"), Exception);
    l.SetDuplicates(dupAccept);
    l.Add("fig");
    // Three strings stood before; the refused fig left nothing behind, so the accepted one makes
    // four.
    EXPECT_EQ(l.Count(), 4);

    // With sorting off, the change of case rule below moves nothing, and the order checked
    // afterwards comes from Sort.
    l.SetSorted(false);
    l.SetCaseSensitive(true);
    l.Sort();
    EXPECT_EQ(l.ToVector(), (Items{"Apple", "fig", "fig", "pear"}));

    // Unsorted lists accept duplicates unless a rule was set on purpose.
    StringList u = ListOf({"a", "a"});
    EXPECT_EQ(u.Count(), 2);
    u.SetDuplicates(dupIgnore);
    // The comparison ignores case, so A matches the first a and is not stored. The two equal
    // strings already there stay, as setting a rule removes nothing.
    EXPECT_EQ(u.Add("A"), 0);
    EXPECT_EQ(u.Count(), 2);
}

TEST(StringListSorting, CustomSortSeesCurrentIndexes) {
    StringList l = ListOf({"10", "9", "100", "1"});
    l.AddTag("x", 0);
    l.CustomSort([](const StringList& list, int a, int b) {
        return static_cast<int>(list[a].size()) - static_cast<int>(list[b].size());
    });
    // The lengths are 2, 1, 3, 1 and 1. The three strings of length 1 keep their order 9, 1, x,
    // which shows that the sort is stable.
    EXPECT_EQ(l.ToVector(), (Items{"9", "1", "x", "10", "100"}));
}

TEST(StringListObjects, OwnershipFreesExactlyOnce) {
    int freed = 0;
    {
        StringList owner(true);
        owner.AddObject("a", new Tracked(&freed));
        owner.AddObject("b", new Tracked(&freed));
        owner.AddObject("c", new Tracked(&freed));
        owner.Delete(0);
        EXPECT_EQ(freed, 1);
        // Delete(0) moved b up to index 0 and c to index 1, which is why Extract(1) below returns
        // c's object.
        owner.PutObject(0, new Tracked(&freed));  // replaces and frees b's object
        EXPECT_EQ(freed, 2);
        std::unique_ptr<TObject> kept(owner.Extract(1));
        EXPECT_EQ(freed, 2);
        kept.reset();
        EXPECT_EQ(freed, 3);

        StringList copy(owner);  // a copy never owns
        EXPECT_FALSE(copy.OwnsObjects());
        EXPECT_EQ(copy.Objects(0), owner.Objects(0));
        // The copy drops its pointer without freeing, so the object stays alive for owner.
        copy.Clear();
        EXPECT_EQ(freed, 3);

        owner.SetSorted(true);
        owner.AddObject("b", new Tracked(&freed));  // duplicate ignored: its object is freed
        EXPECT_EQ(freed, 4);
        StringList moved(std::move(owner));
        EXPECT_EQ(moved.Count(), 1);
    }
    // Five objects were created for the owning list and each is freed once. The last goes with
    // moved at the closing brace; owner still carries its owning flag there, but the move left it
    // empty.
    EXPECT_EQ(freed, 5);

    StringList plain;
    // t lives on the stack, so a delete by the list would be an error; the counter staying at 5
    // shows that Clear left it alone.
    Tracked t(&freed);
    plain.AddObject("t", &t);
    plain.Clear();
    EXPECT_EQ(freed, 5);
    EXPECT_EQ(plain.IndexOfObject(&t), -1);
    EXPECT_THROW(plain.Objects(0), Exception);
}

TEST(StringListFiles, SaveAndLoadText) {
    const test::TempFolder tmp("qv_sl");
    const std::string path = tmp.Path("list.txt");

    // The empty string in the middle has to survive the trip as a line of its own.
    StringList l = ListOf({"first", "", "caf\xC3\xA9"});
    l.SaveToFile(path);
    StringList back;
    back.LoadFromFile(path);
    EXPECT_EQ(back.ToVector(), l.ToVector());

    // Mixes the three kinds of line break behind a byte-order mark and leaves the last line
    // without a break.
    test::PutFile(path, "\xEF\xBB\xBFone\r\ntwo\rthree\nfour");
    back.LoadFromFile(path);
    EXPECT_EQ(back.ToVector(), (Items{"one", "two", "three", "four"}));

    MemoryStream ms;
    l.SaveToStream(ms);
    // Goes back to the start so that the read covers what was just written.
    ms.SetPosition(0);
    back.LoadFromStream(ms);
    EXPECT_EQ(back.ToVector(), l.ToVector());

    EXPECT_THROW(back.LoadFromFile(tmp.Path("missing.txt")), Exception);
}

}  // namespace
}  // namespace qv
