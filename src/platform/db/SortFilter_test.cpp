// Sort and filter texts over rows of both engines; text compares without regard to case.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/db/testsupport/DbTestSupport.h"
#include "platform/db/testsupport/TradesTable.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"

namespace qv {
namespace {

using testdb::DbTest;

// Six rows feed the tests: five with full values and zed, which has only its account. Two rows
// share T_Qty 7 and two share T_Amount 2, so that ties show; the quote in O'Neil and the star in
// ALPHA* check that such characters work as data.
class SortFilterTest : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        // The return inside DbTest::SetUp leaves only that method, so a skip or fatal failure
        // there has to be asked for again before db is used.
        if (IsSkipped() || HasFatalFailure()) return;
        testdb::CreateTrades(db);
        q.SetConnection(&db);
        q.SetSQL("SELECT T_Seq, T_Acct, T_Qty, T_Amount, T_Date, T_Flag FROM Trades");
        q.SetLockType(ltBatchOptimistic);
        q.Open();
        struct Row {
            const char* acct;
            int qty;
            const char* amount;
            int day;
            bool flag;
        };
        const Row rows[] = {{"alpha", 5, "1.5", 1, true},   {"Beta", 7, "2", 2, false},
                            {"O'Neil", 7, "-3.25", 3, false}, {"gamma", 1, "2", 4, true},
                            {"ALPHA*", 9, "0", 5, false}};
        for (const Row& r : rows) {
            q.Append();
            q.FieldByName("T_Acct").SetAsString(r.acct);
            q.FieldByName("T_Qty").SetAsInteger(r.qty);
            q.FieldByName("T_Amount").SetAsString(r.amount);
            q.FieldByName("T_Date").SetAsDateTime(EncodeDate(2024, 1, r.day));
            q.FieldByName("T_Flag").SetAsBoolean(r.flag);
            q.Post();
        }
        // NULL columns fix where missing values sort and which conditions they fail.
        q.Append();  // a row of NULLs but for the account
        q.FieldByName("T_Acct").SetAsString("zed");
        q.Post();
        q.UpdateBatch();
        q.Open();  // read back what the database holds
    }
    // Each name is followed by a space, the last one too, so the expected texts end in a space.
    // The walk leaves the cursor past the last row; a test that edits afterwards has to position
    // it again.
    std::string Accounts() {
        std::string out;
        for (q.First(); !q.Eof(); q.Next()) out += q.FieldByName("T_Acct").AsString() + " ";
        return out;
    }
    Query q;
};
QV_BOTH_BACKENDS(SortFilterTest);

TEST_P(SortFilterTest, SortTexts) {
    // NULL comes first in ascending order and last in descending order, as zed shows. With
    // "[T_Amount] ASC, T_Acct DESC" the amounts run NULL, -3.25, 0, 1.5, 2, 2, and the tie at 2 is
    // settled by the second key, gamma before Beta. An empty sort text gives back the order in
    // which the rows were added.
    const std::pair<const char*, const char*> cases[] = {
        {"T_Acct", "alpha ALPHA* Beta gamma O'Neil zed "},
        {"t_acct DESC", "zed O'Neil gamma Beta ALPHA* alpha "},
        {"T_Qty DESC, T_Acct ASC", "ALPHA* Beta O'Neil alpha gamma zed "},
        {"[T_Amount] ASC, T_Acct DESC", "zed O'Neil ALPHA* alpha gamma Beta "},
        {"T_Date DESC", "ALPHA* gamma O'Neil Beta alpha zed "},
        {"", "alpha Beta O'Neil gamma ALPHA* zed "},
    };
    for (const auto& [sort, expected] : cases) {
        q.SetSort(sort);
        EXPECT_EQ(Accounts(), expected) << sort;
    }
    EXPECT_THROW(q.SetSort("Nope ASC"), Exception);
}

TEST_P(SortFilterTest, FilterTexts) {
    // A star is a wildcard after LIKE but an ordinary character after "=". A NULL fails a
    // comparison, so zed is absent from "T_Flag = False" and is found with IS NULL. In the last
    // case the doubled quotes keep the whole text one literal, which equals no account.
    const std::pair<const char*, const char*> cases[] = {
        {"T_Acct = 'ALPHA'", "alpha "},
        {"T_Acct = 'o''neil'", "O'Neil "},
        {"T_Acct <> 'alpha' AND T_Qty >= 7", "Beta O'Neil ALPHA* "},
        {"(T_Acct = 'beta' OR T_Acct = 'GAMMA') AND NOT T_Flag = True", "Beta "},
        {"T_Acct LIKE 'al*'", "alpha ALPHA* "},
        {"T_Acct LIKE '%''n%'", "O'Neil "},
        {"T_Acct NOT LIKE '*a*'", "O'Neil zed "},
        {"T_Qty IS NULL", "zed "},
        {"T_Qty IS NOT NULL AND T_Qty < 6", "alpha gamma "},
        {"T_Amount IN (2, -3.25)", "Beta O'Neil gamma "},
        {"T_Date >= '2024-01-04'", "gamma ALPHA* "},
        {"T_Flag = False", "Beta O'Neil ALPHA* "},
        {"T_Acct = 'ALPHA*'", "ALPHA* "},
        {"T_Acct = 'x'' OR ''1''=''1'", ""},
    };
    q.SetFiltered(true);
    for (const auto& [filter, expected] : cases) {
        q.SetFilter(filter);
        EXPECT_EQ(Accounts(), expected) << filter;
        const std::string_view e(expected);
        // No account contains a space, so the spaces in the expected text count the rows: "Beta
        // O'Neil ALPHA* " stands for 3.
        EXPECT_EQ(q.RecordCount(), static_cast<int>(std::count(e.begin(), e.end(), ' '))) << filter;
    }
    // Missing operands, open literals, unknown columns, values of the wrong type and unclosed
    // parentheses have to be refused when the text is set, not later while rows are read.
    for (const char* bad : {"T_Acct = ", "T_Acct = 'open", "Nope = 1", "T_Qty = 'abc'", "(T_Qty = 1"})
        EXPECT_THROW(q.SetFilter(bad), Exception) << bad;
    q.SetFiltered(false);
    EXPECT_EQ(q.RecordCount(), 6);
}

TEST_P(SortFilterTest, BookmarksFiltersAndPostedRows) {
    q.SetSort("T_Acct");
    q.First();
    q.Next();  // ALPHA*
    // The marked row has T_Qty 9, so the filter below hides it. Its bookmark is invalid only while
    // the row is hidden and must work again once the filter is off.
    const Bookmark bm = q.GetBookmark();
    q.SetFilter("T_Qty = 7");
    q.SetFiltered(true);
    EXPECT_FALSE(q.BookmarkValid(bm));
    EXPECT_THROW(q.GotoBookmark(bm), Exception);
    // a posted row that leaves the filter leaves the view, and one that stays is re-sorted
    q.First();
    // The first of the two visible rows is Beta; renamed to zzz it has to move behind O'Neil.
    q.Edit();
    q.FieldByName("T_Acct").SetAsString("zzz");
    q.Post();
    EXPECT_EQ(Accounts(), "O'Neil zzz ");
    q.First();
    // O'Neil is first now, and quantity 8 no longer meets T_Qty = 7, so only zzz remains.
    q.Edit();
    q.FieldByName("T_Qty").SetAsInteger(8);
    q.Post();
    EXPECT_EQ(Accounts(), "zzz ");
    q.SetFiltered(false);
    EXPECT_TRUE(q.BookmarkValid(bm));
    q.GotoBookmark(bm);
    EXPECT_EQ(q.FieldByName("T_Acct").AsString(), "ALPHA*");
    EXPECT_FALSE(q.Bof());
}

TEST_P(SortFilterTest, APostedRowKeepsOrTakesItsPlaceInTheSort) {
    // Both record numbers are 1-based positions in the view after sort and filter are applied. The
    // defaults sort by T_Qty ascending without a filter.
    struct Case {
        int recNo;           // the row edited, in T_Qty order
        const char* column;  // the value set
        Variant value;
        const char* order;
        int recNoAfter;
        const char* sort = "T_Qty";
        const char* filter = "";
    };
    // Ascending, the start is zed NULL, gamma 1, alpha 5, Beta 7, O'Neil 7, ALPHA* 9. Setting
    // record 2 (gamma) to 8 puts it between O'Neil and ALPHA*, which is record 5. Equal keys fall
    // back on read order: in the descending case where ALPHA* drops to 7, it lands behind Beta and
    // O'Neil, at record 3.
    const Case cases[] = {
        {4, "T_Flag", true, "zed gamma alpha Beta O'Neil ALPHA* ", 4},     // outside the sort: it stays
        {5, "T_Qty", 7, "zed gamma alpha Beta O'Neil ALPHA* ", 5},         // the same key: read order kept
        {4, "T_Qty", 7, "zed gamma alpha Beta O'Neil ALPHA* ", 4},
        {2, "T_Qty", 8, "zed alpha Beta O'Neil gamma ALPHA* ", 5},         // down
        {6, "T_Qty", 0, "zed ALPHA* gamma alpha Beta O'Neil ", 2},         // up
        {1, "T_Qty", 10, "gamma alpha Beta O'Neil ALPHA* zed ", 6},        // the first to the last
        {6, "T_Qty", Variant::Null(), "ALPHA* zed gamma alpha Beta O'Neil ", 1},  // the last to the first
        // descending: NULL last, equal keys still in read order
        {2, "T_Flag", true, "ALPHA* Beta O'Neil alpha gamma zed ", 2, "T_Qty DESC"},
        {3, "T_Qty", 7, "ALPHA* Beta O'Neil alpha gamma zed ", 3, "T_Qty DESC"},
        {5, "T_Qty", 7, "ALPHA* Beta O'Neil gamma alpha zed ", 4, "T_Qty DESC"},
        {1, "T_Qty", 7, "Beta O'Neil ALPHA* alpha gamma zed ", 3, "T_Qty DESC"},
        {6, "T_Qty", 10, "zed ALPHA* Beta O'Neil alpha gamma ", 1, "T_Qty DESC"},
        // a filtered cursor: the rows it shows keep their order among themselves
        {1, "T_Flag", true, "alpha Beta O'Neil ALPHA* ", 1, "T_Qty", "T_Qty >= 5"},
        {1, "T_Qty", 8, "Beta O'Neil alpha ALPHA* ", 3, "T_Qty", "T_Qty >= 5"},
        {4, "T_Qty", 6, "alpha ALPHA* Beta O'Neil ", 2, "T_Qty", "T_Qty >= 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.recNo) + " " + c.column + " " + c.sort + " " + c.filter);
        // Posts are held in the batch and this test never calls UpdateBatch, so opening again
        // gives every case the same six stored rows.
        q.Open();
        q.SetSort(c.sort);
        q.SetFilter(c.filter);
        q.SetFiltered(*c.filter != '\0');
        q.First();
        // First stands on record 1, hence one step fewer than the record number.
        q.MoveBy(c.recNo - 1);
        q.Edit();
        q.FieldByName(c.column).SetAsVariant(c.value);
        q.Post();
        // RecNo has to be read before Accounts, which moves the cursor off the edited row.
        EXPECT_EQ(q.RecNo(), c.recNoAfter);
        EXPECT_EQ(Accounts(), c.order);
        // a second cursor over the same rows sees the row in its place too
        Query clone;
        // The clone is given its own sort and filter, so its order is worked out separately from
        // the one q updated on Post.
        clone.Clone(q);
        clone.SetSort(c.sort);
        clone.SetFilter(c.filter);
        clone.SetFiltered(*c.filter != '\0');
        std::string seen;
        for (clone.First(); !clone.Eof(); clone.Next()) seen += clone.FieldByName("T_Acct").AsString() + " ";
        EXPECT_EQ(seen, c.order);
    }
}

}  // namespace
}  // namespace qv
