// Every view class over its whole table: each registers every field of its table once, in field-id
// order, with its column position, for one derived view.
#include "schema/fs_Views.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/rtl/Exception.h"

namespace qv {
namespace {

struct WholeTableCase {
    int recType;
    int fields;       // fields of the table
    int orderLength;  // entries of the column order; 0: none (every field in field-id order)
};

// Order lengths count the entries the calculated columns take beyond the table (positions).
constexpr WholeTableCase kWholeTables[] = {
    {1, 65, 65},   {2, 10, 0},   {3, 123, 123}, {4, 59, 59},   {5, 39, 0},    {6, 48, 0},   {7, 42, 42},
    {8, 14, 14},   {9, 10, 0},   {10, 9, 9},    {11, 33, 0},   {12, 55, 55},  {13, 46, 0},  {14, 46, 61},
    {15, 25, 25},  {16, 59, 59}, {17, 36, 36},  {18, 55, 0},   {19, 88, 88},  {20, 83, 0},  {21, 25, 0},
    {22, 9, 0},    {23, 14, 0},  {24, 14, 0},   {25, 22, 0},   {26, 120, 0},  {27, 51, 0},  {28, 47, 0},
    {29, 25, 25},  {30, 26, 26}, {100, 32, 0},  {101, 39, 0},  {102, 47, 0},  {103, 57, 0},  {105, 51, 0},
    {106, 47, 0},
};

// Each pass builds its view over a fresh table info, so the single derived view it expects cannot
// be left over from the type before. The ASSERT checks guard later lines that would dereference a
// null view or index a short field list.
TEST(ViewsTest, EveryViewRegistersEveryFieldOfItsTableForOneDerivedView) {
    for (const WholeTableCase& c : kWholeTables) {
        SCOPED_TRACE(c.recType);
        tTableInfoObj info;
        info.TableType = static_cast<std::uint8_t>(c.recType);
        auto view = CreateTabBaseForRecType(c.recType, &info, true);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->RecType, c.recType);
        EXPECT_EQ(view->NumFields, c.fields);
        ASSERT_EQ(view->GetFldOrderAndCaption(), 0);
        EXPECT_EQ(info.TableViews.size(), 1u);
        ASSERT_EQ(static_cast<int>(info.TableFldList.size()), c.fields);
        // A missing order array counts as length 0. Type 14 has 46 fields but 61 entries, so 15
        // entries belong to calculated columns.
        EXPECT_EQ(view->pOrderArray != nullptr ? static_cast<int>(view->pOrderArray->size()) : 0, c.orderLength);
        std::set<int> orders;
        for (int i = 0; i < c.fields; ++i) {
            const tTableFldInfo& fi = *info.TableFldList[static_cast<std::size_t>(i)];
            EXPECT_EQ(fi.FldNumber, i + 1);
            EXPECT_EQ(fi.FldName, FieldNameById(c.recType, i + 1));
            // A field without a position above 0 falls back to its own id: with no order array,
            // field 7 must get order 7.
            EXPECT_EQ(fi.FldOrder, OrderPosition(view->pOrderArray, i + 1) > 0
                                       ? OrderPosition(view->pOrderArray, i + 1)
                                       : i + 1);
            orders.insert(fi.FldOrder);
        }
        // The set drops repeated orders, so a collision leaves it smaller than the field count.
        EXPECT_EQ(static_cast<int>(orders.size()), c.fields) << "two fields share a column";
        ASSERT_NE(view->pViewSet, nullptr);
        // For these four types the view set must exist but have no members.
        const bool emptyViewSet = c.recType == 100 || c.recType == 101 || c.recType == 102 || c.recType == 106;
        EXPECT_EQ(*view->pViewSet, emptyViewSet ? ByteSet{} : ByteSet{c.recType});
        ASSERT_NE(view->pSortAry, nullptr);
        EXPECT_FALSE(view->pSortAry->empty());
    }
}

TEST(ViewsTest, TypesWithoutAViewClassGiveNone) {
    // Several probes border ids in kWholeTables: 31 follows 30, 104 lies between 103 and 105, and
    // 107 follows 106.
    for (int rt : {0, 31, 50, 53, 104, 107, 255}) {
        EXPECT_FALSE(HasViewClass(rt)) << rt;
        EXPECT_EQ(CreateTabBaseForRecType(rt, nullptr, false), nullptr) << rt;
    }
}

TEST(ViewsTest, TheDesktopProgramsViewsAreRefused) {
    tTableInfoObj info;
    info.TableType = 4;
    // The first test builds type 4 without setting this value, so the refusal must come from it.
    info.CallingProg = 1;
    EXPECT_THROW(CreateTabBaseForRecType(4, &info, true), Exception);
}

}  // namespace
}  // namespace qv
