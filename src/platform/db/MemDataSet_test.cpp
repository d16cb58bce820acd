/*
 * Checks MemDataSet through its public calls: index order, unique keys, the change log, copies and
 * clones, refused values and sorting. The fixture opens a data set with three indexes and four
 * rows, and the tests on it compare Ids, which lists the visible rows in cursor order, with a
 * literal string. Ids leaves the cursor at the end, so tests move to a row again before reading or
 * editing it. The sort test builds its own rows and checks each order against std::stable_sort.
 */
#include "platform/db/MemDataSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Strings.h"

namespace qv {
namespace {

void AddRow(MemDataSet& m, int id, const char* name, const char* amount, int day) {
    m.Append();
    m.FieldByName("ID").SetAsInteger(id);
    m.FieldByName("Name").SetAsString(name);
    m.FieldByName("Amount").SetAsString(amount);
    m.FieldByName("Day").SetAsDateTime(EncodeDate(2024, 5, day));
    m.Post();
}

std::string Ids(DataSet& d) {
    std::string out;
    for (d.First(); !d.Eof(); d.Next()) out += d.FieldByName("ID").AsString() + " ";
    return out;
}

class MemDataSetTest : public ::testing::Test {
protected:
    void SetUp() override {
        m.AddFieldDef("ID", ftInteger, 0, true);
        m.AddFieldDef("Name", ftString, 10);
        m.AddFieldDef("Amount", ftCurrency);
        m.AddFieldDef("Day", ftDate);
        m.AddIndex("PK", "ID", ixPrimary | ixUnique);
        m.AddIndex("ByName", "Name");
        m.AddIndex("ByAmountDesc", "Amount;Name", 0, "Amount");
        m.CreateDataSet();
        AddRow(m, 1, "pear", "2", 3);
        AddRow(m, 2, "Apple", "10.5", 1);
        AddRow(m, 3, "fig", "2", 2);
        AddRow(m, 4, "banana", "-1", 4);
    }
    MemDataSet m;
};

TEST_F(MemDataSetTest, IndexesOrderRowsAndRefuseDuplicateKeys) {
    // ByName ignores case, giving Apple, banana, fig, pear. ByAmountDesc sorts only Amount
    // descending: 10.5 comes first, then the tie at 2 is settled by ascending Name, fig (3) before
    // pear (1), and -1 is last.
    const std::pair<const char*, const char*> orders[] = {
        {"ByName", "2 4 3 1 "}, {"ByAmountDesc", "2 3 1 4 "}, {"PK", "1 2 3 4 "}, {"", "1 2 3 4 "}};
    for (const auto& [index, ids] : orders) {
        m.SetIndexName(index);
        EXPECT_EQ(Ids(m), ids) << index;
    }
    m.SetIndexFieldNames("Day;ID");
    EXPECT_EQ(Ids(m), "2 3 1 4 ");
    EXPECT_THROW(m.SetIndexName("Nope"), Exception);

    m.SetIndexName("ByName");
    m.Append();
    m.FieldByName("ID").SetAsInteger(3);
    m.FieldByName("Name").SetAsString("kiwi");
    EXPECT_THROW(m.Post(), Exception);
    // A refused Post leaves the insert open, so a free ID can be set and the same row posted; kiwi
    // then falls between fig and pear.
    m.FieldByName("ID").SetAsInteger(5);
    m.Post();  // a new row takes its place in the index
    EXPECT_EQ(Ids(m), "2 4 3 5 1 ");
    m.First();  // Apple, ID 2: keeping its own key is no violation, taking another's is
    m.Edit();
    m.FieldByName("Name").SetAsString("apricot");
    m.Post();
    m.Edit();
    m.FieldByName("ID").SetAsInteger(1);
    EXPECT_THROW(m.Post(), Exception);
    m.Cancel();

    // a text longer than the field is cut to its size, never inside a character
    m.Edit();
    // The size counts bytes: this character takes two, so six of them (12 bytes) are cut to five
    // (10 bytes).
    m.FieldByName("Name").SetAsString("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9");
    EXPECT_EQ(m.FieldByName("Name").AsString(), "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9");
    m.FieldByName("Name").SetAsString("abcdefghijkl");
    EXPECT_EQ(m.FieldByName("Name").AsString(), "abcdefghij");
    m.Cancel();
}

TEST_F(MemDataSetTest, OldAndNewValuesOfChangedRows) {
    // The fixture's rows are themselves fresh inserts; merging makes them the unchanged state that
    // later statuses are measured against and that CancelUpdates returns to.
    m.MergeChangeLog();
    m.First();
    m.Edit();
    m.FieldByName("Name").SetAsString("plum");
    m.Post();
    EXPECT_EQ(m.UpdateStatus(), usModified);
    EXPECT_EQ(m.UpdateKind(), ukModify);
    EXPECT_EQ(m.FieldByName("Name").OldValue().AsString(), "pear");
    EXPECT_EQ(m.FieldByName("Name").NewValue().AsString(), "plum");
    // Empty, rather than 2, marks a field that the edit left alone; its value is still found in
    // OldValue.
    EXPECT_TRUE(m.FieldByName("Amount").NewValue().IsEmpty());
    EXPECT_EQ(m.FieldByName("Amount").OldValue().AsCurrency(), Currency(2));

    m.Next();
    m.Delete();  // Apple
    AddRow(m, 9, "date", "7", 9);
    EXPECT_EQ(m.UpdateStatus(), usInserted);
    EXPECT_EQ(m.UpdateKind(), ukInsert);
    EXPECT_TRUE(m.FieldByName("Name").OldValue().IsNull());
    EXPECT_EQ(m.FieldByName("Name").NewValue().AsString(), "date");
    EXPECT_EQ(Ids(m), "1 3 4 9 ");

    m.SetShowDeleted(true);
    EXPECT_EQ(Ids(m), "1 2 3 4 9 ");
    m.First();
    m.Next();
    EXPECT_EQ(m.UpdateKind(), ukDelete);
    EXPECT_EQ(m.FieldByName("Name").OldValue().AsString(), "Apple");
    m.SetShowDeleted(false);

    // One call undoes three kinds of change: plum turns back to pear, Apple returns and row 9
    // goes.
    m.CancelUpdates();
    EXPECT_EQ(Ids(m), "1 2 3 4 ");
    m.First();
    EXPECT_EQ(m.FieldByName("Name").AsString(), "pear");
    EXPECT_EQ(m.UpdateStatus(), usUnmodified);
    EXPECT_FALSE(m.HasPendingChanges());
}

TEST_F(MemDataSetTest, CopiesAreApartAndClonesShareRows) {
    MemDataSet copy;
    copy.CopyDataFrom(m);
    copy.First();
    copy.Delete();
    EXPECT_EQ(Ids(copy), "2 3 4 ");
    EXPECT_EQ(Ids(m), "1 2 3 4 ");
    EXPECT_EQ(copy.IndexDefs().size(), 3u);

    m.SetIndexName("ByName");
    m.SetFilter("Amount = 2");
    m.SetFiltered(true);
    auto clone = std::make_unique<MemDataSet>();
    // The clone takes over both the filter and the ByName order: fig (3) and pear (1) have amount
    // 2, and fig sorts first.
    clone->CloneCursor(m, true);
    EXPECT_EQ(Ids(*clone), "3 1 ");
    MemDataSet plain;
    plain.CloneCursor(m);
    EXPECT_EQ(Ids(plain), "1 2 3 4 ");

    // a change through one cursor is seen through the others, and the rows outlive the source
    plain.First();
    plain.Next();  // Apple
    plain.Edit();
    // With amount 2, Apple now passes m's filter, and ByName puts it ahead of fig and pear.
    plain.FieldByName("Amount").SetAsInteger(2);
    plain.Post();
    EXPECT_EQ(Ids(m), "2 3 1 ");
    {
        MemDataSet gone;
        // Rows live as long as some cursor holds them: gone is destroyed at the end of the block,
        // m and plain are closed after it, and clone still reads all four.
        gone.CloneCursor(m);
        clone = std::make_unique<MemDataSet>();
        clone->CloneCursor(gone);
    }
    m.Close();
    plain.Close();
    EXPECT_EQ(Ids(*clone), "1 2 3 4 ");
    // unique keys still hold through a clone
    clone->Append();
    clone->FieldByName("ID").SetAsInteger(4);
    EXPECT_THROW(clone->Post(), Exception);
}

TEST_F(MemDataSetTest, RefusedValuesAndRowsGoneElsewhereChangeNothing) {
    m.First();  // pear, amount 2, day 3
    m.Edit();
    m.FieldByName("Day").Clear();
    // Each refused value must leave its field as it was: Amount stays 2 and counts as untouched,
    // and Day stays NULL from the Clear before. 1e30 is far beyond an integer field's range.
    EXPECT_THROW(m.FieldByName("Amount").SetAsString("abc"), Exception);
    EXPECT_THROW(m.FieldByName("Day").SetAsVariant(Variant("not a date")), Exception);
    EXPECT_THROW(m.FieldByName("ID").SetAsVariant(Variant(1e30)), Exception);
    EXPECT_EQ(m.FieldByName("Amount").AsCurrency(), Currency(2));
    EXPECT_TRUE(m.FieldByName("Day").IsNull());
    EXPECT_TRUE(m.FieldByName("Amount").NewValue().IsEmpty());
    m.Post();
    EXPECT_EQ(m.FieldByName("ID").AsInteger(), 1);

    // a second cursor deletes the row this one edits, and rows around an insert
    MemDataSet other;
    other.CloneCursor(m);
    m.First();
    m.Next();  // Apple
    m.Edit();
    m.FieldByName("Name").SetAsString("melon");
    other.First();
    other.Next();
    other.Delete();
    // The row was deleted through other after m began editing it, so there is nothing left to post
    // to; Cancel must then bring m back to the remaining rows.
    EXPECT_THROW(m.Post(), Exception);
    m.Cancel();
    EXPECT_EQ(Ids(m), "1 3 4 ");
    m.First();
    EXPECT_EQ(m.FieldByName("Name").AsString(), "pear");
    m.Last();
    m.Insert();
    m.FieldByName("ID").SetAsInteger(8);
    // Deletes IDs 1, 3 and 4, so the row m was on when it began the insert is gone by the time it
    // posts; the new row must still be stored.
    for (int i = 0; i < 3; ++i) {
        other.First();
        other.Delete();
    }
    m.Post();
    EXPECT_EQ(Ids(m), "8 ");

    MemDataSet f;
    f.AddFieldDef("F", ftFloat);
    f.CreateDataSet();
    f.Append();
    // A float field holds 1e30, but a signed 64-bit integer ends near 9.2e18, so only the integer
    // read is refused.
    f.FieldByName("F").SetAsFloat(1e30);
    f.Post();
    EXPECT_THROW(f.FieldByName("F").AsLargeInt(), Exception);
}

TEST(MemDataSet, RequiredFieldsAndStates) {
    MemDataSet m;
    EXPECT_THROW(m.CreateDataSet(), Exception);
    m.AddFieldDef("K", ftInteger, 0, true);
    m.AddFieldDef("V", ftString, 5);
    m.CreateDataSet();
    EXPECT_TRUE(m.IsEmpty());
    EXPECT_THROW(m.FieldByName("V").SetAsString("x"), Exception);  // not editing
    m.Edit();  // on an empty data set: inserts
    EXPECT_EQ(m.State(), dsInsert);
    m.FieldByName("V").SetAsString("x");
    try {
        m.Post();
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Field 'K' must have a value");
    }
    // The refused Post left the insert open, so the missing key can still be given, here as text
    // converted to the integer 7.
    m.FieldByName("K").SetAsString("7");
    m.Next();  // moving posts the edit
    EXPECT_EQ(m.State(), dsBrowse);
    EXPECT_EQ(m.RecordCount(), 1);
    // K is required, yet leaving an untouched insert must neither throw nor add a row.
    m.Insert();
    m.Next();  // an untouched new row is dropped
    EXPECT_EQ(m.RecordCount(), 1);
    m.First();
    EXPECT_EQ(m.FieldByName("K").AsInteger(), 7);
    EXPECT_THROW(m.FieldByName("V").AsInteger(), Exception);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// Sorting packs the first key of each row into a short prefix; whatever the prefix, the order must be
// the one the plain comparison gives: texts sharing long prefixes and differing in case, negative
// numbers and zeros of both signs, NULLs, descending keys, and ties kept in the order rows were added.
TEST(MemDataSetSort, PrefixedSortAgreesWithThePlainComparison) {
    MemDataSet m;
    m.AddFieldDef("Seq", ftInteger);
    m.AddFieldDef("Txt", ftString, 40);
    m.AddFieldDef("Num", ftFloat);
    m.AddFieldDef("Amt", ftCurrency);
    m.CreateDataSet();
    struct Row {
        const char* txt;  // nullptr: NULL
        double num;
        const char* amt;  // nullptr: NULL
    };
    // Rows 0, 1 and 8 hold the same text apart from case, with numbers -2.5, 0.0 and 0.0. By Txt
    // and Num they come out as 0, 1, 8 ascending but 1, 8, 0 descending: the full tie of 1 and 8
    // keeps its order either way.
    const std::vector<Row> rows = {
        {"ACCOUNT-000017", -2.5, "3"},   {"account-000017", 0.0, "-3"},  {"ACCOUNT-000016", -0.0, "0"},
        {"ACCOUNT_00001", 7.0, nullptr}, {nullptr, -1e300, "1"},         {"ACCOUNT-00001", 1e-300, "-1"},
        {"Account-000017x", 2.5, "2"},   {"", -7.0, "2"},                {"ACCOUNT-000017", 0.0, "3"},
        {"zz", 3.0, "-922337203685477"}, {"ACCOUNT", -0.0, "922337203685477"}, {nullptr, 0.0, nullptr}};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        m.Append();
        m.FieldByName("Seq").SetAsInteger(static_cast<int>(i));
        if (rows[i].txt) m.FieldByName("Txt").SetAsString(rows[i].txt);
        m.FieldByName("Num").SetAsFloat(rows[i].num);
        if (rows[i].amt) m.FieldByName("Amt").SetAsString(rows[i].amt);
        m.Post();
    }
    auto order = [&](const char* sort) {
        m.SetSort(sort);
        std::vector<int> seq;
        for (m.First(); !m.Eof(); m.Next()) seq.push_back(m.FieldByName("Seq").AsInteger());
        return seq;
    };
    // The reference: a stable sort by the same keys, compared value by value (NULL first).
    auto reference = [&](auto key_less) {
        std::vector<int> seq(rows.size());
        for (std::size_t i = 0; i < seq.size(); ++i) seq[i] = static_cast<int>(i);
        std::stable_sort(seq.begin(), seq.end(), key_less);
        return seq;
    };
    auto text_cmp = [&](int a, int b) {
        const char* x = rows[static_cast<std::size_t>(a)].txt;
        const char* y = rows[static_cast<std::size_t>(b)].txt;
        // NULL against a text gives 0 - 1 = -1, so NULL sorts first; two NULLs give 0 and leave
        // the choice to the next key.
        if (!x || !y) return (x != nullptr) - (y != nullptr);
        return CompareText(x, y);
    };
    auto num_cmp = [&](int a, int b) {
        const double x = rows[static_cast<std::size_t>(a)].num, y = rows[static_cast<std::size_t>(b)].num;
        // 0.0 and -0.0 are neither less nor greater, so they tie: Num ASC gives 4 7 0 1 2 8 10 11
        // 5 6 9 3, with the five zeros in the order they were added.
        return x < y ? -1 : x > y ? 1 : 0;
    };
    auto amt_cmp = [&](int a, int b) {
        const char* x = rows[static_cast<std::size_t>(a)].amt;
        const char* y = rows[static_cast<std::size_t>(b)].amt;
        if (!x || !y) return (x != nullptr) - (y != nullptr);
        const double dx = std::stod(x), dy = std::stod(y);
        return dx < dy ? -1 : dx > dy ? 1 : 0;
    };
    EXPECT_EQ(order("Txt ASC, Num ASC"), reference([&](int a, int b) {
                  const int c = text_cmp(a, b);
                  return c != 0 ? c < 0 : num_cmp(a, b) < 0;
              }));
    EXPECT_EQ(order("Txt DESC, Num DESC"), reference([&](int a, int b) {
                  const int c = text_cmp(a, b);
                  // Descending turns the sign test round instead of reversing the finished list,
                  // which would reverse ties as well; NULL texts come last here.
                  return c != 0 ? c > 0 : num_cmp(a, b) > 0;
              }));
    EXPECT_EQ(order("Num ASC"), reference([&](int a, int b) { return num_cmp(a, b) < 0; }));
    EXPECT_EQ(order("Amt DESC, Txt ASC"), reference([&](int a, int b) {
                  const int c = amt_cmp(a, b);
                  return c != 0 ? c > 0 : text_cmp(a, b) < 0;
              }));
}

}  // namespace
}  // namespace qv
