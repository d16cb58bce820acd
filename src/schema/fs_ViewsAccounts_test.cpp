// The client and account views: their first derived view, column orders, the accounts' categories,
// fixed lists, ranges, editors, widths and column-header hints.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "schema/fs_ViewSupport.h"
#include "schema/fs_Views.h"
#include "schema/testsupport/BuiltView.h"

namespace qv {
namespace {

using test::BuiltView;

// One row holds what a freshly built view of a record type must show. The text members point at
// string literals, which live for the whole program and let the table be constexpr.
struct AccountViewCase {
    int recType;
    // The number of registered fields, which is also the highest column when each field has one:
    // type 6 has 48 fields, and its sample field stands in column 48.
    int fields;
    const char* viewName;
    const char* caption;
    const char* fixedField;
    // Only the leading sort key is checked. It may be the fixed field as well, as in the
    // sub-accounts row.
    const char* firstSortField;
    const char* sampleField;  // and its column
    int sampleOrder;
};

// Eleven rows, for record types 1 to 11. Adding or dropping a field in one of these views changes
// its count here and may shift the sample column.
constexpr AccountViewCase kViews[] = {
    {1, 65, "cQVCliClientStdView", "Clients", "CDT_RepId", "CDT_LastName", "CDT_CellPhone", 15},
    {2, 10, "cQVCliBenefStdView", "Family", "CBF_BenefTaxID", "CBF_TaxIdentifier", "CBF_BenefNote", 8},
    {3, 123, "cQVAcAccountStdView", "Accounts", "ADT_ShortAccountName", "ADT_ClientAccountNumber",
     "ADT_CDT_Family", 113},
    {4, 59, "cQVAcTranBlotterStdView", "Trans. Blotter", "ATB_Symbol", "ATB_ClientAccountNumber",
     "ATB_ExtendedDescription", 28},
    {5, 39, "cQVAcReconcileStdView", "Reconciliations", "ARC_ReconDate", "ARC_ClientAccountNumber", "ARC_PFLot", 37},
    {6, 48, "cQVAcAllocationStdView", "Allocations", "AAL_AllocationPct", "AAL_RepId", "AAL_SLC_SharpeRatio", 48},
    {7, 42, "cQVAcFeeRateStdView", "Fee Rates", "AFR_FeeRate", "AFR_RepId", "AFR_IncentiveRate", 26},
    {8, 14, "cQVAcNotesStdView", "Account Notes", "ANT_CreateTime", "ANT_ClientAccountNumber", "ANT_NoteType", 7},
    {9, 10, "cQVAcSubAccountsStdView", "Sub-Accounts", "ASA_ClientAccountNumber", "ASA_ClientAccountNumber",
     "ASA_SweepFund", 5},
    {10, 9, "cQVAcInterestRatesStdView", "Interest Rates", "AIR_IntClass", "AIR_Date", "AIR_DebitRate", 5},
    {11, 33, "cQVAcTaxRatesStdView", "Tax Rates", "ATX_SecType", "ATX_RepId", "ATX_CrossDeductions", 27},
};

TEST(ViewsAccountsTest, EachViewBuildsItsFirstDerivedView) {
    // Each row builds its own view, so nothing carries over from one record type to the next. An
    // ASSERT that fails leaves the whole test, though, and the remaining rows do not run.
    for (const AccountViewCase& c : kViews) {
        SCOPED_TRACE(c.recType);
        BuiltView b(c.recType);
        // The factory gives null for a type without a class, so this has to stop the test before
        // the view is dereferenced further down.
        ASSERT_NE(b.view, nullptr);
        EXPECT_EQ(static_cast<int>(b.info.TableFldList.size()), c.fields);
        // Exactly one derived view must exist; the ASSERT also protects the front() call that
        // follows, which is undefined on an empty list.
        ASSERT_EQ(b.info.TableViews.size(), 1u);
        const TViewInfoObj& v = *b.info.TableViews.front();
        EXPECT_EQ(v.ViewTypeName, c.viewName);
        EXPECT_EQ(v.ViewTypeCaption, c.caption);
        EXPECT_EQ(v.FixedField, c.fixedField);
        // The blotter is the one view among these with calculation type 1.
        EXPECT_EQ(v.CalcType, c.recType == 4 ? 1 : 0);
        ASSERT_NE(b.view->pViewSet, nullptr);
        // The set must hold the view's own record type and nothing else, so an extra member fails
        // the comparison too.
        EXPECT_EQ(*b.view->pViewSet, ByteSet{c.recType});
        ASSERT_NE(b.view->pSortAry, nullptr);
        // The sort array stores field ids, not names, so the expected name is first turned into
        // the id it has within this record type.
        EXPECT_EQ(b.view->pSortAry->front(), FieldIdByName(c.recType, c.firstSortField));
        EXPECT_EQ(b.Field(c.sampleField).FldOrder, c.sampleOrder);
        // The cached form of the view (no table info) answers with the same sets.
        auto cached = CreateTabBaseForRecType(c.recType, nullptr, false);
        // This call comes before the comparisons below so that the cached view has been through
        // the same loading step as the one built for a table.
        EXPECT_EQ(cached->GetFldOrderAndCaption(), 1);
        EXPECT_EQ(cached->pRequiredFlds, b.view->pRequiredFlds);
        // The pick lists are compared by length, not item by item.
        EXPECT_EQ(cached->PickFldsList->Count(), b.view->PickFldsList->Count());
    }
}

TEST(ViewsAccountsTest, AccountsRegisterEveryFieldInIdOrderWithItsColumnAndCategory) {
    BuiltView b(3);
    // The loop below indexes 0 to 122 directly, so the size is settled first with an ASSERT.
    ASSERT_EQ(b.info.TableFldList.size(), 123u);
    for (int i = 0; i < 123; ++i) {
        const tTableFldInfo& fi = *b.info.TableFldList[static_cast<std::size_t>(i)];
        // Ids start at 1 and list positions at 0, so position 0 holds field 1 and position 122
        // holds field 123.
        EXPECT_EQ(fi.FldNumber, i + 1);
        // The column stored in the field must agree with the one found through the view's order
        // array. Changing only one of the two fails here for the field concerned, and its name is
        // printed.
        EXPECT_EQ(fi.FldOrder, OrderPosition(b.view->pOrderArray, i + 1)) << fi.FldName;
        // Text fields of the accounts share a maximum length of 100; other data types are not
        // checked for one.
        if (fi.DataType == TFieldType::ftString) {
            EXPECT_EQ(fi.MaxLength, 100) << fi.FldName;
        }
    }
    const struct {
        const char* name;
        int order;
    } kColumns[] = {{"ADT_ClientAccountNumber", 1}, {"ADT_ShortAccountName", 3},  {"ADT_GrossValue", 14},
                    {"ADT_IntraDayValue", 17},      {"ADT_IntraDayGain", 18},      {"ADT_EstIncPerYr", 19},
                    {"ADT_CDT_ClientGroup", 117},   {"ADT_FeeAssetMethod", 123}};
    // These literal columns back up the loop above, which only compares two sources with each
    // other: a wrong order array would satisfy it but not this list.
    for (const auto& c : kColumns) EXPECT_EQ(b.Field(c.name).FldOrder, c.order) << c.name;

    // A field's category number is an index into this list, so the order of the names matters as
    // much as the names: 3 stands for "Acct. Mgmt." and 5 for "Reporting".
    ASSERT_EQ(b.info.Categorylist.Count(), 6);
    EXPECT_EQ(b.info.Categorylist[0], "Identity");
    EXPECT_EQ(b.info.Categorylist[3], "Acct. Mgmt.");
    EXPECT_EQ(b.info.Categorylist[5], "Reporting");
    const struct {
        const char* name;
        int category;
    } kCategories[] = {{"ADT_ClientAccountNumber", 0}, {"ADT_AccountTitle", 0},    {"ADT_AccountGroup", 1},
                       {"ADT_UserDefined5", 1},        {"ADT_ValueDate", 2},       {"ADT_EstIncPerYr", 2},
                       {"ADT_UseAcctPfSettings", 3},   {"ADT_TaxWitholding", 3},   {"ADT_FeeClass", 4},
                       {"ADT_FeeAssetMethod", 4},      {"ADT_RptMergeBy", 5},      {"ADT_SendRptToFax", 5},
                       {"ADT_ShortAccountNotes", -1},  {"ADT_CDT_Family", -1},     {"ADT_ProgCtrlFlags", -1}};
    // Numbers 0 to 5 fall within the six categories. The value -1 lies outside the list and marks
    // a field that belongs to none, such as ADT_CDT_Family.
    for (const auto& c : kCategories) EXPECT_EQ(b.Field(c.name).CategoryNo, c.category) << c.name;
}

TEST(ViewsAccountsTest, FixedListsHoldTheirItemsInOrder) {
    // Count, first item and last item together catch a list that was cut short, extended or
    // shifted at either end. Since the stored value is an item's index, inserting an item in the
    // middle would give new meanings to the values after it: in ADT_DivProceeds "Payout" is 0 and
    // "Sweep to MMF" is 3.
    const struct {
        int recType;
        const char* field;
        int count;
        const char* first;
        const char* last;
    } kLists[] = {
        {3, "ADT_RptMergeBy", 10, "No Merge", "User Def5"},
        {8, "ANT_NoteType", 9, "Account Note", "Acct Sweep MMFund"},
        {7, "AFR_FeeMethod", 10, "No Fee", "Avg. Value (EOD)"},
        {7, "AFR_UseGroupValues", 6, "None", "Acct Code"},
        {7, "AFR_IncentFeeMethod", 3, "None", "Net HW Profit"},
        {1, "CDT_UseAddressType", 3, "Primary", "Other"},
        {1, "CDT_AttachmentType", 4, "None", "Jpeg"},
        {3, "ADT_DivProceeds", 4, "Payout", "Sweep to MMF"},
        {3, "ADT_SecurityDelivery", 3, "Reg & Ship", "Str. Name"},
        {3, "ADT_DefaultTaxLot", 6, "Unassigned", "reserved"},
        {3, "ADT_FundAcctgNAVdecimal", 11, "inactive", "MMO DLV/RCV pair"},
        {3, "ADT_FeeAssetMethod", 2, "Report Group Sum", "Fee Group Sum"},
        {6, "AAL_BuySellSpec", 5, "Unknown", "Freeze"},
        {11, "ATX_CrossDeductions", 4, "Fed*State*Local", "None"},
        {4, "ATB_Lot", 12 + 999, "0=   ", "999=999"},
    };
    for (const auto& c : kLists) {
        SCOPED_TRACE(c.field);
        BuiltView b(c.recType);
        const tTableFldInfo& fi = b.Field(c.field);
        // The last item is read at count - 1, so the count must match first. For ATB_Lot that is
        // 12 + 999 = 1011 items, with "999=999" at index 1010.
        ASSERT_EQ(fi.ListItems.Count(), c.count);
        EXPECT_EQ(fi.ListItems[0], c.first);
        EXPECT_EQ(fi.ListItems[c.count - 1], c.last);
        EXPECT_EQ(fi.InPlaceEditor, tInPlaceEditorTypes::tqvLookUpComboBox);  // the item's index is stored
        EXPECT_EQ(fi.ListSource, tListSourceTypes::tlsFromFS);
        // Fixed lists are closed to new entries, unlike the pick lists of the blotter.
        EXPECT_FALSE(fi.AllowAddToList);
    }
}

TEST(ViewsAccountsTest, BlotterBuildsOneDerivedViewWithItsOrderAndRules) {
    BuiltView b(4);
    ASSERT_EQ(b.info.TableViews.size(), 1u);
    // The first order: price and quantity before the amounts.
    EXPECT_EQ(b.Field("ATB_Quantity").FldOrder, 13);
    EXPECT_EQ(b.Field("ATB_Commis").FldOrder, 16);
    EXPECT_EQ(b.Field("ATB_TaxWithheld").FldOrder, 20);
    // The blotter has 59 fields, so this is its last column.
    EXPECT_EQ(b.Field("ATB_ImportSource").FldOrder, 59);
    // The multi-currency fields stay hidden until the user shows them.
    for (const char* name : {"ATB_LocalAmt", "ATB_XRate", "ATB_CommisLocal", "ATB_TransCurrency"})
        EXPECT_TRUE(b.view->pViewNonVisibleFlds->Has(FieldIdByName(4, name))) << name;
    // The counterpart to the loop above: the plain amount must be visible, so a set that simply
    // hid everything would fail.
    EXPECT_FALSE(b.view->pViewNonVisibleFlds->Has(FieldIdByName(4, "ATB_Amount")));

    const tTableFldInfo& cashMargin = b.Field("ATB_CashMargin");
    EXPECT_EQ(cashMargin.InPlaceEditor, tInPlaceEditorTypes::tqvPickList);
    // The pick list holds the codes themselves, and the user may add others, so the order of its
    // items carries less weight than in the index-based lists.
    EXPECT_EQ(cashMargin.ListItems.CommaText(), "C,M");
    EXPECT_TRUE(cashMargin.AllowAddToList);
    EXPECT_EQ(b.Field("ATB_TAC").InPlaceEditor, tInPlaceEditorTypes::tqvPickList);
    // The transaction codes are only required to be present; their number and text are left open.
    EXPECT_GT(b.Field("ATB_TAC").ListItems.Count(), 0);
    EXPECT_EQ(b.Field("ATB_Symbol").ListSource, tListSourceTypes::tlsFromOther);
    // Identifiers are counted, since adding up account numbers means nothing.
    for (const char* name : {"ATB_RepID", "ATB_BrokerDealerAcctNo", "ATB_ClientAccountNumber"})
        EXPECT_EQ(b.Field(name).SummaryType, tQVSummaryTypes::sm_ComputeCount) << name;
    // Prices, rates and day counts are averaged: a price of 10 and one of 20 summarise as 15,
    // where a sum of 30 would say little. Amounts, below, are summed.
    for (const char* name : {"ATB_Price", "ATB_XRate", "ATB_HoldPeriod", "ATB_SettleDays", "ATB_StopPrice"})
        EXPECT_EQ(b.Field(name).SummaryType, tQVSummaryTypes::sm_ComputeAvg) << name;
    EXPECT_EQ(b.Field("ATB_Amount").SummaryType, tQVSummaryTypes::sm_ComputeSum);
}

TEST(ViewsAccountsTest, RangesOfTheirFields) {
    const struct {
        int recType;
        const char* field;
        // Both limits are compared exactly. That works because the values are whole numbers a
        // double holds without rounding, 1e18 included.
        double min, max;
    } kRanges[] = {
        {2, "CBF_BenefPercentage", 0, 100},   {7, "AFR_DaysPerYear", 360, 373},
        {11, "ATX_LTGainsHoldMons", 0, 999},  {11, "ATX_QualifDivHoldDays", 0, 999},
        {11, "ATX_MinCPIndexHold", 0, 999},   {11, "ATX_CrossDeductions", -999, 9999},
        {6, "AAL_AllocationPct", -100, 1e18}, {6, "AAL_MinHoldPeriod", 0, 0},  // a word: no default range
    };
    // A range belongs to a field of one record type, so the view is built anew for each row, even
    // where several rows share a type.
    for (const auto& c : kRanges) {
        SCOPED_TRACE(c.field);
        BuiltView b(c.recType);
        EXPECT_EQ(b.Field(c.field).MinValue, c.min);
        EXPECT_EQ(b.Field(c.field).MaxValue, c.max);
    }
}

TEST(ViewsAccountsTest, EditorsLookUpsAndListAdditions) {
    // The views are named locals because the pointers and references taken below refer to fields
    // inside them and must not outlive them.
    BuiltView clients(1), accounts(3), subAccounts(9), notes(8), allocations(6);
    for (const tTableFldInfo* fi : {&clients.Field("CDT_TaxIdentifier"), &accounts.Field("ADT_ClientAccountNumber"),
                                    &notes.Field("ANT_Note")})
        EXPECT_EQ(fi->InPlaceEditor, tInPlaceEditorTypes::tqvButtonEdit) << fi->FldName;

    // Lists from another table that still take new entries.
    const tTableFldInfo& taxRateClass = clients.Field("CDT_TaxRateClass");
    EXPECT_EQ(taxRateClass.ListSource, tListSourceTypes::tlsFromSrvDB);
    EXPECT_TRUE(taxRateClass.AllowAddToList);
    // The fee and interest classes come from the server's database, yet the user may still type a
    // new one; the source of a list and its openness are separate settings.
    EXPECT_EQ(accounts.Field("ADT_FeeClass").ListSource, tListSourceTypes::tlsFromSrvDB);
    EXPECT_TRUE(accounts.Field("ADT_FeeClass").AllowAddToList);
    EXPECT_TRUE(accounts.Field("ADT_IntClass").AllowAddToList);
    EXPECT_EQ(clients.Field("CDT_Family").ListSource, tListSourceTypes::tlsFromSelf);
    EXPECT_TRUE(allocations.Field("AAL_Symbol").AllowAddToList);

    const tTableFldInfo& owner = accounts.Field("ADT_TaxIdentifier");
    EXPECT_EQ(owner.InPlaceEditor, tInPlaceEditorTypes::tqvMultiColComboBox);
    EXPECT_EQ(owner.ListSource, tListSourceTypes::tlsFromMaster);
    // Each item is a pair: a field of the client table before the equals sign and its caption
    // after it. An account thus shows its owner by client ID and name, drawn from the master
    // record.
    ASSERT_EQ(owner.ListItems.Count(), 3);
    EXPECT_EQ(owner.ListItems[0], "CDT_TaxIdentifier=Client ID");
    // The tag is a number kept beside the item's text, so it has to be checked separately from the
    // string.
    EXPECT_EQ(owner.ListItems.Tag(0), 50);
    EXPECT_EQ(owner.ListItems[2], "CDT_FirstNameMI=First Name");
    EXPECT_EQ(owner.ListItems.Tag(2), 100);
    const tTableFldInfo& account = subAccounts.Field("ASA_ClientAccountNumber");
    EXPECT_EQ(account.InPlaceEditor, tInPlaceEditorTypes::tqvMultiColComboBox);
    ASSERT_EQ(account.ListItems.Count(), 2);
    EXPECT_EQ(account.ListItems[1], "ADT_ShortAccountName=Short Name");

    // These three whole-unit amounts are aligned without decimals and still summed, so both
    // settings are checked together.
    for (const char* name : {"ADT_IntraDayValue", "ADT_IntraDayGain", "ADT_EstIncPerYr"}) {
        EXPECT_EQ(accounts.Field(name).DecimalAlignGrp, tDecAlignGroupTypes::dtgZeroDcml) << name;
        EXPECT_EQ(accounts.Field(name).SummaryType, tQVSummaryTypes::sm_ComputeSum) << name;
    }
}

TEST(ViewsAccountsTest, WidthsWidenUpperCaseColumnsExceptInInterestRates) {
    BuiltView reconcile(5), rates(10);
    const int text = DefaultViewWidth(TFieldType::ftString);
    // The multiplication comes before the integer division, and the order matters. A default width
    // of 33 would give 462 / 10 = 46, plus 1 = 47, while 33 / 10 * 14 + 1 would give only 43.
    EXPECT_EQ(reconcile.Field("ARC_Symbol").BestColWidth, text * 14 / 10 + 1);
    // A mixed-case text column of the same view keeps the default width, which shows that the
    // widening depends on the column and not on the data type.
    EXPECT_EQ(reconcile.Field("ARC_LongSymbol").BestColWidth, text);
    // The loop covers all columns of the interest rates, whatever their type or letter case.
    for (const auto& fi : rates.info.TableFldList) EXPECT_EQ(fi->BestColWidth, 70) << fi->FldName;
}

TEST(ViewsAccountsTest, ColumnHeaderHints) {
    const struct {
        int recType;
        const char* field;
        const char* hint;
    } kQuoted[] = {
        {1, "CDT_FirstNameMI", "First & Middle name, if client is a person."},
        {1, "CDT_SendToAltCloud", "not activated"},
        {3, "ADT_ShortAccountName", "Assign a short descriptive name for the account"},
        {4, "ATB_ExecTime", "Transaction time of day (not used)"},
        {8, "ANT_CreatorName", "Identity of note writer"},
        {9, "ASA_Description", "Optional info"},
    };
    for (const auto& c : kQuoted) {
        // Hints need no table info, so the cached form of the view, created with a null pointer,
        // is enough.
        auto view = CreateTabBaseForRecType(c.recType, nullptr, false);
        EXPECT_EQ(view->GetColHdrHint(FieldIdByName(c.recType, c.field), c.field), c.hint);
    }
    // The fields with a hint of their own get one of at most four lines; the others, and every
    // field of the fee rates, keep the base's.
    const struct {
        // Each row lists the ids whose hint differs from the base's. Giving a field its own hint,
        // or taking one away, means changing its row here, since both directions are tested.
        int recType;
        ByteSet hinted;
    } kHinted[] = {
        {1, ByteSet{1, 2, 3, 4, 8, 9, 13, 14, 35, 39, 40, 47}},
        {3, ByteSet{1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16, 36, 38, 49, 99, 112, 116, 121, 122, 123}},
        {4, ByteSet::Range(2, 27) | ByteSet{53, 57, 59}},
        {7, ByteSet{}},
        {8, ByteSet::Range(2, 11) | ByteSet{14}},
        {9, ByteSet::Range(1, 6)},
    };
    for (const auto& c : kHinted) {
        auto view = CreateTabBaseForRecType(c.recType, nullptr, false);
        // Ids run from 1 to NumFields inclusive; starting at 0 would ask for a field that does not
        // exist.
        for (int id = 1; id <= view->NumFields; ++id) {
            const std::string name(FieldNameById(c.recType, id));
            const std::string hint = view->GetColHdrHint(id, name);
            // Naming the base class switches off virtual dispatch, so this yields the general hint
            // from the very same object for comparison.
            const std::string base = view->TTabBase::GetColHdrHint(id, name);
            // A field outside the set must match the base exactly, and the loop then moves on,
            // because the checks below apply only to hints of a field's own.
            if (!c.hinted.Has(id)) {
                EXPECT_EQ(hint, base) << name;
                continue;
            }
            EXPECT_NE(hint, base) << name;
            EXPECT_FALSE(hint.empty()) << name;
            // Lines are separated by carriage returns, so three separators make four lines; a hint
            // without any counts as one line.
            EXPECT_LE(std::count(hint.begin(), hint.end(), '\r'), 3) << name;
        }
    }
}

}  // namespace
}  // namespace qv
