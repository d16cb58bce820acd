// The security, custodian and work-set views: their derived view, text lengths, categories, fixed
// lists, widths, date masks and hints as this server builds them.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "foundation/QVTacCodes.h"
#include "foundation/ShortDateFormat.h"
#include "platform/rtl/StringList.h"
#include "schema/fs_ViewSupport.h"
#include "schema/fs_Views.h"

namespace qv {
namespace {

// A view built for a table info of its type, with its fields registered.
struct BuiltView {
    // The order matters: the table type is set first, then the view is created over the address of
    // info, and GetFldOrderAndCaption fills in the fields. If no view is created, result keeps its
    // -1, so a test that asserts result == 0 also catches a null view.
    explicit BuiltView(int recType) {
        // TableType is one byte wide. The highest record type used here is 106, well within its
        // limit of 255.
        info.TableType = static_cast<std::uint8_t>(recType);
        view = CreateTabBaseForRecType(recType, &info, true);
        if (view != nullptr) result = view->GetFldOrderAndCaption();
    }
    // Finds a field by its name without the table prefix, so "Symbol" serves different tables. The
    // lookup relies on the list being in id order: id 1 is element 0.
    const tTableFldInfo& Field(std::string_view nameWithoutPrefix) const {
        const int id = ViewFieldId(info.TableType, nameWithoutPrefix);
        // EXPECT is used because gtest's ASSERT macros cannot return from a function that has a
        // result. If the id is 0, the index below wraps to the largest size_t and at() throws, so
        // the test stops instead of reading outside the list.
        EXPECT_GT(id, 0) << nameWithoutPrefix;
        return *info.TableFldList.at(static_cast<std::size_t>(id - 1));
    }
    // Declared before view, and so destroyed after it. The view was created with this object's
    // address, which is why a BuiltView should stay where it was constructed.
    tTableInfoObj info;
    std::unique_ptr<TTabBase> view;
    int result = -1;
};

// Copies the list into a vector, so that a whole list can be compared in one check and used with
// the standard algorithms.
std::vector<std::string> Items(const StringList& list) {
    std::vector<std::string> items;
    for (int i = 0; i < list.Count(); ++i) items.push_back(list[i]);
    return items;
}

// Covers the security, custodian and work-set record types in one table. Types 102 and 106 have
// identical rows apart from their number, because both present the batch positions through the
// same derived view.
TEST(SecurityViewsTest, EachViewBuildsItsOneDerivedViewOverItsTable) {
    // fixedField carries its table prefix because it is compared with the registered name, whereas
    // sample omits it because it goes through Field.
    struct Case {
        int recType;
        int fields;
        const char* viewName;
        const char* fixedField;
        const char* sample;  // a field and the column it takes
        int sampleOrder;
        bool emptyViewSet;
    };
    const Case cases[] = {
        {19, 88, "cQVSLFixedDataView", "SLF_Cusip", "Special", 9, false},
        {20, 83, "cQVSLStdComputedDataView", "SLC_LatestPriceDate", "MarketCap", 68, false},
        {21, 25, "cQVSLTypesView", "SLT_Category", "PlotColor", 20, false},
        {22, 9, "cQVSLNotesHistoryView", "SNH_Date", "NoteType", 7, false},
        {23, 14, "cQVSLPriceHistoryView", "SPH_Date", "Close8", 14, false},
        {24, 14, "cQVSLDividendHistoryView", "SDH_DividendCode", "DividendCode", 4, false},
        {25, 22, "cQVSLStdFinancialsHistoryView", "SFH_PeriodSize", "PeriodSize", 4, false},
        {26, 120, "cQVSLStdMutualFundsView", "SMF_Description", "TwelveBOneSched", 120, false},
        {27, 51, "cQVCustodianRGainsTable", "CRG_CloseDate", "PFLot", 41, false},
        {28, 47, "cQVCustodianOpenLotTable", "COL_OpenQuantity", "ADT_IsTaxDeferred", 47, false},
        {100, 32, "cQVSpPFTaxLotView", "PTL_Date", "CloseQty", 12, true},
        {101, 39, "cQVSpACBatValView", "ABV_NumAccts", "IsIntraDay", 39, true},
        {102, 47, "cQVSpACBatPosView", "ABP_Symbol", "Description", 12, true},
        {103, 57, "cQVAcTradesStdView", "ATD_Symbol", "AccrPerUnit", 57, false},
        {105, 51, "cQVSpMgmtFeeView", "MFE_AcctNum", "RepId", 2, false},
        {106, 47, "cQVSpACBatPosView", "ABP_Symbol", "Description", 12, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.recType);
        BuiltView b(c.recType);
        ASSERT_NE(b.view, nullptr);
        // Fatal, because the field list and view list read below are filled by this step.
        ASSERT_EQ(b.result, 0);
        EXPECT_EQ(static_cast<int>(b.info.TableFldList.size()), c.fields);
        ASSERT_EQ(b.info.TableViews.size(), 1u);
        EXPECT_EQ(b.info.TableViews[0]->ViewTypeName, c.viewName);
        EXPECT_EQ(b.info.TableViews[0]->FixedField, c.fixedField);
        EXPECT_EQ(b.Field(c.sample).FldOrder, c.sampleOrder);
        ASSERT_NE(b.view->pViewSet, nullptr);
        // Checked in both directions: types 100, 101, 102 and 106 must have an empty set, and the
        // others a non-empty one.
        EXPECT_EQ(b.view->pViewSet->IsEmpty(), c.emptyViewSet);
        if (!c.emptyViewSet) {
            // Tests membership alone, so a set that also holds other record types would pass.
            EXPECT_TRUE(b.view->pViewSet->Has(c.recType));
        }
    }
}

// The length rule is applied without regard to data type: the loop expects 40 for number and date
// fields too. SLF_DistribGeneration is the one exception, with 30.
TEST(SecurityViewsTest, SecurityTextFieldsAreFortyLongUnlikeOtherTables) {
    BuiltView slf(19);
    ASSERT_EQ(slf.result, 0);
    // Counts the string fields so that the final check can show the rule really met text columns;
    // more than 20 are required.
    int texts = 0;
    for (const auto& fi : slf.info.TableFldList) {
        SCOPED_TRACE(fi->FldName);
        if (fi->FldName == "SLF_DistribGeneration")
            EXPECT_EQ(fi->MaxLength, 30);
        else
            EXPECT_EQ(fi->MaxLength, 40);
        if (fi->DataType == TFieldType::ftString) ++texts;
    }
    EXPECT_GT(texts, 20);
    // The statistics table, type 20, is the contrast: its text fields allow 100 characters, so the
    // limit of 40 must not spread to it.
    BuiltView slc(20);
    EXPECT_EQ(slc.Field("Symbol").MaxLength, 100);
    EXPECT_EQ(slc.Field("DataSource").MaxLength, 100);
}

// Checks the category names, their order and how many fields fall into each. Moving a field
// between categories changes two counts here, and adding one changes the field total in the first
// test as well.
TEST(SecurityViewsTest, SecuritiesAndStatisticsNumberTheirCategories) {
    struct Category {
        const char* name;
        int fields;
    };
    struct Case {
        int recType;
        std::vector<Category> categories;
        // The number is an index into categories, so "OptionStyle" with 3 means "Option/Contract
        // Specs".
        std::vector<std::pair<const char*, int>> samples;  // field, category (-1: none)
    };
    // The counts do not add up to the number of fields, since some have no category. Type 19 has
    // 84 of its 88 fields in a category, and type 20 has 78 of 83.
    const Case cases[] = {
        {19,
         {{"General Specs", 18},
          {"Payments", 12},
          {"Factors", 8},
          {"Option/Contract Specs", 11},
          {"Mutual Fund Specs", 2},
          {"Bond Specs", 17},
          {"Ratings", 6},
          {"Quote Downloads", 4},
          {"Other Specs", 6}},
         {{"Symbol", 0}, {"PrivateFundStatus", 0}, {"DistribGeneration", 1}, {"CapGainTaxFactor", 2},
          {"OptionStyle", 3}, {"MutFundNumber", 4}, {"AccrualTiming", 5}, {"RatingDate3", 6},
          {"DownloadFreq", 7}, {"CommisSched", 8}, {"ProgCtrlFlags", -1}, {"ProgCtrlBits", -1}}},
        {20,
         {{"General", 10}, {"Performance", 16}, {"Turnover", 3}, {"Bond Stats", 10}, {"Financials", 28}, {"Other", 11}},
         {{"Symbol", 0}, {"Correlation", 1}, {"TurnoverRatio", 2}, {"AfterTaxNPV", 3}, {"MarketCap", 4},
          {"UserDef10", 5}, {"TaxEfficiency", -1}, {"EffectiveMatDate", -1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.recType);
        BuiltView b(c.recType);
        ASSERT_EQ(b.result, 0);
        // Fatal, because the names are later read by index up to the expected number of
        // categories.
        ASSERT_EQ(b.info.Categorylist.Count(), static_cast<int>(c.categories.size()));
        std::vector<int> counts(c.categories.size());
        // Fields with -1 are skipped. A number beyond the expected categories makes at() throw, so
        // it cannot be counted silently in the wrong place.
        for (const auto& fi : b.info.TableFldList)
            if (fi->CategoryNo >= 0) ++counts.at(static_cast<std::size_t>(fi->CategoryNo));
        for (std::size_t k = 0; k < c.categories.size(); ++k) {
            EXPECT_EQ(b.info.Categorylist[static_cast<int>(k)], c.categories[k].name);
            EXPECT_EQ(counts[k], c.categories[k].fields) << c.categories[k].name;
        }
        for (const auto& [field, category] : c.samples) EXPECT_EQ(b.Field(field).CategoryNo, category) << field;
    }
}

// Short lists are compared whole. Long ones are checked by their length and a few positions, which
// is enough to notice an entry inserted or dropped before a sampled one.
TEST(SecurityViewsTest, FixedListsOfTheSecurityViews) {
    BuiltView slf(19);
    ASSERT_EQ(slf.result, 0);
    const tTableFldInfo& style = slf.Field("OptionStyle");
    // The empty fourth entry is part of the list and must be kept.
    EXPECT_EQ(Items(style.ListItems), (std::vector<std::string>{"N/A", "American", "European", ""}));
    EXPECT_EQ(style.InPlaceEditor, tInPlaceEditorTypes::tqvLookUpComboBox);
    EXPECT_EQ(style.ListSource, tListSourceTypes::tlsFromFS);
    EXPECT_FALSE(style.AllowAddToList);

    const tTableFldInfo& special = slf.Field("Special");
    ASSERT_EQ(special.ListItems.Count(), 12);
    // Three spaces, not an empty string. Together with the padded entry at index 6, this shows
    // that list texts are stored untrimmed.
    EXPECT_EQ(special.ListItems[0], "   ");
    EXPECT_EQ(special.ListItems[6], " reserved1 ");
    EXPECT_EQ(special.ListItems[11], "Cash Div Money Mkt Fund");

    const tTableFldInfo& accrual = slf.Field("AccrualMethod");
    // The security's own list has 16 methods, while the list for security types further down stops
    // at 11. The two are separate lists and must not be merged.
    ASSERT_EQ(accrual.ListItems.Count(), 16);
    EXPECT_EQ(accrual.ListItems[15], "Use Distrib Rec");
    EXPECT_EQ(Items(slf.Field("TaxLotMethod").ListItems),
              (std::vector<std::string>{"Unassigned", "Specific", "FIFO", "LIFO", "Average", "reserved"}));

    // The plot colours: "Next Available", then seven shades of each of six colours.
    const std::vector<std::string> colours = Items(slf.Field("PlotColor").ListItems);
    // One entry plus 6 colours of 7 shades gives 43. The first colour starts at index 1, the
    // second at 1 + 7 = 8, and the last shade is at index 42.
    ASSERT_EQ(colours.size(), 43u);
    EXPECT_EQ(colours[0], "Next Available");
    EXPECT_EQ(colours[1], "DarkYellow");
    EXPECT_EQ(colours[8], "DarkGreen");
    EXPECT_EQ(colours[42], "SmokeGray");

    BuiltView slt(21);
    ASSERT_EQ(slt.result, 0);
    // Security types must offer the same colours in the same order as the securities.
    EXPECT_EQ(Items(slt.Field("PlotColor").ListItems), colours);
    const std::vector<std::string> typeAccruals = Items(slt.Field("AccrualMethod").ListItems);
    ASSERT_EQ(typeAccruals.size(), 11u);
    EXPECT_EQ(typeAccruals.front(), "None");
    EXPECT_EQ(typeAccruals.back(), "30/360+Pndg");
    const tTableFldInfo& category = slt.Field("Category");
    ASSERT_EQ(category.ListItems.Count(), 23);
    EXPECT_EQ(category.ListItems[0], "Type");
    EXPECT_EQ(category.ListItems[22], "SLTDescription");
}

// Covers editors, value ranges, list sources and widths that the security view sets for single
// fields.
TEST(SecurityViewsTest, SecurityFieldRules) {
    BuiltView slf(19);
    ASSERT_EQ(slf.result, 0);
    for (const char* name : {"Symbol", "Currency", "Description"})
        EXPECT_EQ(slf.Field(name).InPlaceEditor, tInPlaceEditorTypes::tqvButtonEdit) << name;
    struct Range {
        const char* field;
        double min, max;
    };
    // The lower limit is not 0 throughout: AccrualTiming runs from -3 to 3.
    const Range ranges[] = {{"MaxStalePriceDays", 0, 999}, {"MinShrDcml", 0, 9}, {"AccrualTiming", -3, 3}};
    for (const Range& r : ranges) {
        EXPECT_EQ(slf.Field(r.field).MinValue, r.min) << r.field;
        EXPECT_EQ(slf.Field(r.field).MaxValue, r.max) << r.field;
    }
    // Picked from the security types, which a new index may join; the quote service from the server.
    const tTableFldInfo& benchmark = slf.Field("BenchmarkIndex");
    EXPECT_EQ(benchmark.InPlaceEditor, tInPlaceEditorTypes::tqvPickList);
    EXPECT_EQ(benchmark.ListSource, tListSourceTypes::tlsFromOther);
    EXPECT_TRUE(benchmark.AllowAddToList);
    EXPECT_EQ(slf.Field("OverrideQuoteService").ListSource, tListSourceTypes::tlsFromSrvCustom);
    EXPECT_EQ(slf.Field("SecType").ListSource, tListSourceTypes::tlsFromSelf);
    EXPECT_EQ(slf.Field("PaymentDates").ValidatorMask, "99/99x99");

    // Every field starts 60 wide; an upper-case one is widened, and the limit follows the width.
    EXPECT_EQ(slf.Field("Cusip").BestColWidth, 60);
    // The limit is four times the width: 4 x 60 = 240.
    EXPECT_EQ(slf.Field("Cusip").MaxColWidth, 240);
    // Upper-case columns are widened by the formula width * 14 / 10 + 1, so 60 becomes 84 + 1 =
    // 85.
    EXPECT_EQ(slf.Field("Symbol").BestColWidth, 85);
}

// Widths differ from one table to the next even for fields of the same name: CustodianId is 60
// wide in the realized gains view, type 27, and 30 in the open lot view, type 28.
TEST(SecurityViewsTest, HistoryAndCustodianFieldRules) {
    BuiltView smf(26);
    ASSERT_EQ(smf.result, 0);
    EXPECT_EQ(smf.Field("Symbol").BestColWidth, 71);  // 50, upper case
    EXPECT_EQ(smf.Field("DataSource").BestColWidth, 40);

    BuiltView snh(22);
    EXPECT_EQ(snh.Field("Note").InPlaceEditor, tInPlaceEditorTypes::tqvMemoEdit);
    EXPECT_EQ(snh.Field("Note").BestColWidth, 450);
    EXPECT_EQ(snh.Field("NoteType").ListItems.Count(), 11);
    EXPECT_EQ(snh.Field("NoteType").BestColWidth, 200);

    BuiltView sfh(25);
    // The list holds two period sizes, and the order of the entries is part of the check.
    EXPECT_EQ(Items(sfh.Field("PeriodSize").ListItems), (std::vector<std::string>{"3 months", "12 months"}));
    EXPECT_EQ(sfh.Field("InstitutionalPct").MaxValue, 100);

    BuiltView crg(27);
    EXPECT_EQ(crg.Field("CustodianId").BestColWidth, 60);
    EXPECT_EQ(crg.Field("RGtaxable").BestColWidth, 25);
    EXPECT_EQ(crg.Field("PfCloseTAC").InPlaceEditor, tInPlaceEditorTypes::tqvPickList);
    // Filled by the shared function, so the closing code offers exactly the general list of
    // transaction codes, in its order.
    StringList offered;
    FillTacCodeList(offered);
    EXPECT_EQ(Items(crg.Field("PfCloseTAC").ListItems), Items(offered));
    // 1011 entries, the same length as the lot lists of the portfolio views.
    EXPECT_EQ(crg.Field("PFLot").ListItems.Count(), 12 + 999);

    BuiltView col(28);
    EXPECT_EQ(col.Field("RepId").BestColWidth, 30);
    EXPECT_EQ(col.Field("CustodianId").BestColWidth, 30);
    EXPECT_EQ(col.Field("Washed").BestColWidth, 25);
    EXPECT_EQ(col.Field("PFLot").InPlaceEditor, tInPlaceEditorTypes::tqvLookUpComboBox);
}

// The list is made of codes in rising number order with "ROI" added at the end, outside that
// order. The test checks the order, then samples of what belongs and what does not, and last the
// rule itself over all code numbers.
TEST(SecurityViewsTest, DistributionCodesAreIncomeSplitAndAdjustmentCodesThenROI) {
    BuiltView sdh(24);
    ASSERT_EQ(sdh.result, 0);
    const std::vector<std::string> codes = Items(sdh.Field("DividendCode").ListItems);
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes.back(), "ROI");
    // Starting from 0 also requires the first code to have a positive number.
    int previous = 0;
    // Written as i + 1 < size so that the final "ROI" is left out of the order check.
    for (std::size_t i = 0; i + 1 < codes.size(); ++i) {
        const int tac = TacFromCode(codes[i]);
        EXPECT_GT(tac, previous) << codes[i] << " out of number order";
        previous = tac;
    }
    for (const char* code : {"DST", "CBA", "ACL", "ROC"})
        EXPECT_NE(std::find(codes.begin(), codes.end(), code), codes.end()) << code;
    // Purchases, sales and fees are not distributions and must stay out of the list.
    for (const char* code : {"BUY", "SLL", "FEE"})
        EXPECT_EQ(std::find(codes.begin(), codes.end(), code), codes.end()) << code;
    // Works in one direction: a dividend, split or long-term gain code has to be in the list, but
    // the list may hold other codes too, such as the adjustments.
    for (int n = 1; n <= kTacLastCode; ++n) {
        const auto tac = static_cast<TacNum>(n);
        if (IsTacDividend(tac) || IsTacSplit(tac) || IsTacLongTermGainDist(tac)) {
            EXPECT_NE(std::find(codes.begin(), codes.end(), TacToCode(tac)), codes.end()) << TacToCode(tac);
        }
    }
}

// Puts the program's date format back after each test.
class WorkSetViewsTest : public ::testing::Test {
protected:
    // The date format is shared by the whole program, so a test that changes it would otherwise
    // alter the masks seen by tests that run later.
    void SetUp() override { saved_ = QVShortDateFmt(); }
    // gtest runs this even after a fatal failure in the test body, so the restoring belongs here
    // and not at the end of a test.
    void TearDown() override { SetQVShortDateFmt(saved_); }
    std::string saved_;
};

// Two mask rules exist side by side. Work-set types 100 to 106 use the format text unchanged,
// while the other tables replace its letters with nines and keep the separators: "dd.MM.yyyy"
// becomes "99.99.9999".
TEST_F(WorkSetViewsTest, WorkSetDatesTakeTheDateFormatItselfAsMaskOthersItsNines) {
    // Has to come before the views are built, because the masks are written into the field info
    // during registration.
    SetQVShortDateFmt("dd.MM.yyyy");
    struct Case {
        int recType;
        const char* dateField;
        const char* mask;
    };
    const Case cases[] = {
        {100, "Date", "dd.MM.yyyy"},      {101, "Date", "dd.MM.yyyy"},        {102, "OptionExpDate", "dd.MM.yyyy"},
        {103, "TradeDate", "dd.MM.yyyy"}, {105, "PriorIncentDate", "dd.MM.yyyy"}, {106, "OptionExpDate", "dd.MM.yyyy"},
        {23, "Date", "99.99.9999"},       {19, "MaturityDate", "99.99.9999"},  {28, "AsOfDate", "99.99.9999"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.recType);
        BuiltView b(c.recType);
        ASSERT_EQ(b.result, 0);
        EXPECT_EQ(b.Field(c.dateField).ValidatorMask, c.mask);
    }
    BuiltView ptl(100);
    // A text column gets no date mask.
    EXPECT_EQ(ptl.Field("Symbol").ValidatorMask, "");
}

// Compares the batch views, which take widths as given, with trade generation, which widens
// upper-case columns.
TEST_F(WorkSetViewsTest, BatchViewsSetWidthsAsGivenAndTheirOwnSummaries) {
    BuiltView abv(101);
    ASSERT_EQ(abv.result, 0);
    EXPECT_EQ(abv.Field("Date").SummaryType, tQVSummaryTypes::sm_ComputeCount);
    EXPECT_EQ(abv.Field("Date").BestColWidth, 75);
    EXPECT_EQ(abv.Field("Leverage").SummaryType, tQVSummaryTypes::sm_ComputeAvg);
    EXPECT_EQ(abv.Field("Leverage").BestColWidth, 60);
    // Worth pinning because other views sum currency columns by default, while this one leaves
    // them without a summary.
    EXPECT_EQ(abv.Field("Value").SummaryType, tQVSummaryTypes::sm_None);  // a currency column

    BuiltView abp(102);
    ASSERT_EQ(abp.result, 0);
    for (const char* name : {"Accrued", "Value", "ValuePct", "Cost", "Gain", "CumAdditions", "CumRemovals"})
        EXPECT_EQ(abp.Field(name).SummaryType, tQVSummaryTypes::sm_ComputeSum) << name;
    EXPECT_EQ(abp.Field("GainPct").SummaryType, tQVSummaryTypes::sm_ComputeAvg);
    // The value in local currency is not summed, unlike Value above.
    EXPECT_EQ(abp.Field("LocValue").SummaryType, tQVSummaryTypes::sm_None);
    EXPECT_EQ(abp.Field("Description").MaxLength, 80);
    EXPECT_EQ(abp.Field("Description").BestColWidth, 200);
    // Upper-case columns are not widened here.
    EXPECT_EQ(abp.Field("Symbol").BestColWidth, DefaultViewWidth(TFieldType::ftString));

    // Trade generation and fees do widen.
    BuiltView atd(103);
    EXPECT_EQ(atd.Field("Description").MaxLength, 70);
    EXPECT_EQ(atd.Field("Description").BestColWidth, 140);
    // Integer arithmetic, so the multiplication has to come before the division: 14 / 10 on its
    // own would give 1 and the column would hardly grow.
    EXPECT_EQ(atd.Field("Symbol").BestColWidth, DefaultViewWidth(TFieldType::ftString) * 14 / 10 + 1);
    BuiltView mfe(105);
    EXPECT_EQ(mfe.Field("RepId").BestColWidth, 30);
}

// Type 106 must behave as type 102 does. A change to the batch position fields has to reach both,
// and the loop names the field on which they differ.
TEST_F(WorkSetViewsTest, TheSecondBatchPositionTypeAnswersLikeTheFirst) {
    BuiltView first(102);
    BuiltView second(106);
    ASSERT_EQ(first.result, 0);
    ASSERT_EQ(second.result, 0);
    // The one thing that must differ: the second view keeps its own record type instead of taking
    // over 102.
    EXPECT_EQ(second.view->RecType, 106);
    EXPECT_EQ(second.view->NumFields, first.view->NumFields);
    EXPECT_EQ(second.view->pReadOnlyFlds, first.view->pReadOnlyFlds);
    EXPECT_EQ(second.view->pSortAry, first.view->pSortAry);
    EXPECT_EQ(second.view->PickFldsList->Count(), first.view->PickFldsList->Count());
    // Fatal, because one index runs through both lists below.
    ASSERT_EQ(second.info.TableFldList.size(), first.info.TableFldList.size());
    for (std::size_t i = 0; i < first.info.TableFldList.size(); ++i) {
        const tTableFldInfo& a = *first.info.TableFldList[i];
        const tTableFldInfo& b = *second.info.TableFldList[i];
        SCOPED_TRACE(a.FldName);
        EXPECT_EQ(b.FldName, a.FldName);
        EXPECT_EQ(b.FldOrder, a.FldOrder);
        EXPECT_EQ(b.DataType, a.DataType);
        EXPECT_EQ(b.MaxLength, a.MaxLength);
        EXPECT_EQ(b.BestColWidth, a.BestColWidth);
        EXPECT_EQ(b.SummaryType, a.SummaryType);
        EXPECT_EQ(b.ValidatorMask, a.ValidatorMask);
        EXPECT_EQ(b.ReadOnly, a.ReadOnly);
        EXPECT_EQ(b.Visible, a.Visible);
        EXPECT_EQ(b.Required, a.Required);
        EXPECT_EQ(b.DecimalAlignGrp, a.DecimalAlignGrp);
    }
}

// A field with its own hint gets that text in place of the label and name, so both parts are
// checked: the new text is there, and the usual ending in parentheses is not.
TEST(SecurityViewsTest, HeaderHintsOfTheSecurityAndNoteViews) {
    BuiltView slf(19);
    for (const char* name : {"Symbol", "DistribGeneration", "AccrualTiming"}) {
        const int id = ViewFieldId(19, name);
        const std::string hint = slf.view->GetColHdrHint(id, std::string("SLF_") + name);
        // These three hints have more than one line, separated by carriage returns. Looking for
        // the separator avoids repeating the long texts here.
        EXPECT_NE(hint.find('\r'), std::string::npos) << name << ": " << hint;
        EXPECT_EQ(hint.find(" (SLF_"), std::string::npos) << name << ": " << hint;
    }
    EXPECT_NE(slf.view->GetColHdrHint(1, "SLF_Symbol").find("throughout"), std::string::npos);
    // Any other field keeps the label and the name.
    EXPECT_EQ(slf.view->GetColHdrHint(2, "SLF_Cusip"), "Cusip (SLF_Cusip)");

    BuiltView snh(22);
    // The note date has its own one-line hint without the field name, whereas NoteType below still
    // gets the usual form.
    EXPECT_EQ(snh.view->GetColHdrHint(3, "SNH_Date"), "Note Date");
    EXPECT_NE(snh.view->GetColHdrHint(4, "SNH_Note").find("memo form"), std::string::npos);
    EXPECT_EQ(snh.view->GetColHdrHint(7, "SNH_NoteType"), "Note Type (SNH_NoteType)");
}

}  // namespace
}  // namespace qv
