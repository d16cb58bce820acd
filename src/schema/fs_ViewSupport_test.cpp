// The views' named data and the SetField refinements they share.
#include "schema/fs_ViewSupport.h"

#include <gtest/gtest.h>

#include "foundation/QVTacCodes.h"
#include "foundation/ShortDateFormat.h"
#include "platform/rtl/Exception.h"
#include "schema/fs_Views.h"

namespace qv {
namespace {

constexpr TViewPickRule kRules[] = {
    {"TaxRateClass", "ATX_TaxRateClass", tListSourceTypes::tlsFromSrvDB},
    {"OneDriveID", "none", tListSourceTypes::tlsFromSrvCustom},
};
constexpr TViewCategory kCategories[] = {{"Names", "LastName, FirstNameMI"}, {"Dates", "DateClosed"}};

constexpr TViewDef kClients{
    .RecType = 1,
    .Order = "RepId, TaxIdentifier, #70",
    .Sort = "LastName, TaxIdentifier",
    .Sets = {.Required = "", .BlankZero = "TotalValue", .UpperCase = "RepId", .CustomDraw = "LastName"},
    .SelfPickLists = "ClientGroup, Family",
    .PickRules = kRules,
    .Categories = kCategories,
};

TEST(ViewDataTest, NamesResolveToIdsInTheirWrittenOrder) {
    const TViewData d = ResolveViewDef(kClients);
    EXPECT_TRUE(d.HasOrder);
    EXPECT_EQ(d.Order, (TOrderArray{4, 1, 70}));  // "#70" is the number itself
    EXPECT_EQ(d.Sort, (TSortArray{2, 1}));
    EXPECT_EQ(d.SelfPickIds, (std::vector<int>{5, 13}));
    EXPECT_EQ(d.ViewSet, ByteSet{1});
    ASSERT_EQ(d.PickRules.size(), 2u);
    EXPECT_EQ(d.PickRules[0].SrcRT, 11);
    EXPECT_EQ(d.PickRules[0].SrcFld, FieldIdByName(11, "ATX_TaxRateClass"));
    EXPECT_EQ(d.PickRules[0].DestFld, FieldIdByName(1, "CDT_TaxRateClass"));
    EXPECT_EQ(d.PickRules[1].SrcRT, 0);
    EXPECT_EQ(d.PickRules[1].SrcFld, 0);
    EXPECT_EQ(d.CategoryNames.size(), 2u);
    EXPECT_EQ(d.CategorySets[0], (ByteSet{2, 3}));
}

TEST(ViewDataTest, AnEmptySetDiffersFromAMissingOne) {
    const TViewData d = ResolveViewDef(kClients);
    auto view = CreateTabBaseForRecType(2, nullptr, false);  // any view to point at the data
    ApplyViewData(*view, d);
    ASSERT_NE(view->pRequiredFlds, nullptr);
    EXPECT_TRUE(view->pRequiredFlds->IsEmpty());
    EXPECT_EQ(view->pReadOnlyFlds, nullptr);
    EXPECT_EQ(view->pUpperCaseFlds->Count(), 1);
}

TEST(ViewDataTest, TheCustomDrawSetIsStoredWidenedByTheTextManipulationFields) {
    const TViewData d = ResolveViewDef(kClients);
    ByteSet expected{2, FieldIdByName(1, "CDT_TotalValue")};
    expected |= FieldIdsOfType(1, TFieldType::ftDate);
    auto view = CreateTabBaseForRecType(2, nullptr, false);
    ApplyViewData(*view, d);
    EXPECT_EQ(*view->pCustomDrawFldSet, expected);
}

TEST(ViewDataTest, JoinedColumnsKeepTheirSecondPrefix) {
    constexpr TViewDef accounts{.RecType = 3, .Sort = "CDT_Family, ClientAccountNumber"};
    EXPECT_EQ(ResolveViewDef(accounts).Sort.front(), FieldIdByName(3, "ADT_CDT_Family"));
}

TEST(ViewDataTest, AnUnknownNameIsRefusedWithTheViewAndTheName) {
    constexpr TViewDef bad{.RecType = 12, .Sets = {.Amount = "Amount, Amuont"}};
    try {
        ResolveViewDef(bad);
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_NE(std::string(e.what()).find("record type 12"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("PTR_Amuont"), std::string::npos) << e.what();
    }
    constexpr TViewDef badNumber{.RecType = 12, .Order = "#256"};
    EXPECT_THROW(ResolveViewDef(badNumber), Exception);
}

TEST(ViewRefinementTest, WidthsWidenUpperCaseFieldsAndReconcileTheLimits) {
    constexpr TViewDef def{.RecType = 1, .Sets = {.UpperCase = "RepId"}};
    const TViewData d = ResolveViewDef(def);
    auto view = CreateTabBaseForRecType(2, nullptr, false);
    ApplyViewData(*view, d);
    struct Case {
        int id, width, best, min, max;
    } cases[] = {
        {4, 50, 71, 25, 150},   // upper case: integer part of 50 x 1.4, plus 1
        {2, 20, 20, 10, 150},   // below the minimum: the minimum halves the width
        {2, 200, 200, 25, 800}, // above the maximum: the maximum is four times it
    };
    for (const Case& c : cases) {
        tTableFldInfo fi;
        fi.FldNumber = static_cast<std::uint8_t>(c.id);
        ApplyViewWidth(*view, fi, c.width);
        EXPECT_EQ(fi.BestColWidth, c.best) << c.id << " " << c.width;
        EXPECT_EQ(fi.MinColWidth, c.min) << c.id << " " << c.width;
        EXPECT_EQ(fi.MaxColWidth, c.max) << c.id << " " << c.width;
    }
}

TEST(ViewRefinementTest, FixedListsPickTheirEditorByTheFieldsType) {
    tTableFldInfo text;
    text.DataType = TFieldType::ftString;
    text.Alignment = TAlignment::taRightJustify;
    SetFixedListCommaText(text, ",Short_Term,Long_Term");
    ASSERT_EQ(text.ListItems.Count(), 3);
    EXPECT_EQ(text.ListItems[0], "");
    EXPECT_EQ(text.InPlaceEditor, tInPlaceEditorTypes::tqvPickList);
    EXPECT_EQ(text.ListSource, tListSourceTypes::tlsFromFS);
    EXPECT_FALSE(text.AllowAddToList);
    EXPECT_EQ(text.Alignment, TAlignment::taLeftJustify);

    tTableFldInfo number;
    number.DataType = TFieldType::ftSmallint;
    SetFixedList(number, {"Primary", "Work", "Other"});
    EXPECT_EQ(number.InPlaceEditor, tInPlaceEditorTypes::tqvLookUpComboBox);
    EXPECT_EQ(number.ListItems.Count(), 3);
}

TEST(ViewRefinementTest, TheLotListNamesTheReliefMethodsThenTheLotNumbers) {
    tTableFldInfo fi;
    SetLotList(fi);
    ASSERT_EQ(fi.ListItems.Count(), 12 + 999);
    EXPECT_EQ(fi.ListItems[0], "0=   ");
    EXPECT_EQ(fi.ListItems[1], "-1=Spc");
    EXPECT_EQ(fi.ListItems[11], "-11=Err");
    EXPECT_EQ(fi.ListItems[12], "1=1");
    EXPECT_EQ(fi.ListItems[12 + 998], "999=999");
    EXPECT_EQ(fi.InPlaceEditor, tInPlaceEditorTypes::tqvLookUpComboBox);
}

TEST(ViewRefinementTest, CodeListsAreInNumberOrderWithTheirExtrasLast) {
    tTableFldInfo fi;
    SetTacCodeList(fi, ByteSet{TacFromCode("SLL"), TacFromCode("BUY")}, {"ROI"});
    ASSERT_EQ(fi.ListItems.Count(), 3);
    EXPECT_EQ(fi.ListItems[0], "BUY");
    EXPECT_EQ(fi.ListItems[1], "SLL");
    EXPECT_EQ(fi.ListItems[2], "ROI");
    EXPECT_EQ(fi.InPlaceEditor, tInPlaceEditorTypes::tqvPickList);
}

TEST(ViewRefinementTest, MultiColumnLookUpsCarryEachColumnsWidth) {
    tTableFldInfo fi;
    SetMultiColumnLookUp(fi, tListSourceTypes::tlsFromOther,
                         {{"ADT_ClientAccountNumber", "Acct. #", 20}, {"ADT_ShortAccountName", "Short Acct Name", 50}},
                         3, "ADT_ClientAccountNumber");
    ASSERT_EQ(fi.ListItems.Count(), 2);
    EXPECT_EQ(fi.ListItems[1], "ADT_ShortAccountName=Short Acct Name");
    EXPECT_EQ(fi.ListItems.Tag(0), 20);
    EXPECT_EQ(fi.InPlaceEditor, tInPlaceEditorTypes::tqvMultiColComboBox);
    EXPECT_EQ(fi.ListSource, tListSourceTypes::tlsFromOther);
    EXPECT_EQ(fi.LookUpTableConst, 3);
    EXPECT_EQ(fi.LookUpKeyFldName, "ADT_ClientAccountNumber");
}

}  // namespace
}  // namespace qv
