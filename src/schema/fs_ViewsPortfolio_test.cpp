// The portfolio and fund-accounting views: what each registers for its one derived view, and the
// field rules their users rely on (pick lists, look-ups, summaries, hints).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/QVTacCodes.h"
#include "schema/fs_Views.h"
#include "schema/testsupport/BuiltView.h"

namespace qv {
namespace {

using test::BuiltView;
using test::Items;

// A field name and the column it must take. The name carries its table prefix, because the test
// hands it unchanged to Field and compares the FldOrder found there.
struct PortfolioFieldOrder {
    const char* name;
    int order;
};
// One row for each record type. recType both selects the view to build and is the expected member
// of its view set. orders samples a few fields, while fixedField and calcType are compared with
// the one TViewInfoObj the view registers.
struct PortfolioViewCase {
    int recType;
    const char* viewName;
    const char* caption;
    const char* fixedField;
    int calcType;
    std::vector<PortfolioFieldOrder> orders;
};

// Builds a view for each record type and compares what registration left in info and on the view
// object with the row. Transactions is the one row that expects calcType 1.
TEST(PortfolioViewsTest, EachViewRegistersItsTableForItsStandardView) {
    const PortfolioViewCase cases[] = {
        {12, "cQVPFTransactionsStdView", "Transactions", "PTR_Symbol", 1,
         {{"PTR_TAC", 4}, {"PTR_Symbol", 8}, {"PTR_TransCurrency", 24}, {"PTR_ImportSource", 55}}},
        {13, "cQVPFValuationsStdView", "Valuations", "PVL_Value", 0, {{"PVL_Value", 4}, {"PVL_EstIncentiveFee", 46}}},
        {14, "cQVPFPositionsStdView", "Positions", "PPO_Position", 0,
         {{"PPO_PriceSource", 15}, {"PPO_Poolfactor", 61}}},
        {15, "cQVPFLocalSecurityListStdView", "Portf. Securities", "PLS_Symbol", 0,
         {{"PLS_FedTaxFactor", 17}, {"PLS_IsMarketIndex", 18}}},
        {16, "cQVPFFundAccountsStdView", "Fund Accounts", "PFA_AcctTaxId", 0,
         {{"PFA_FAccountNum", 3}, {"PFA_Date", 5}, {"PFA_IsFrozen", 11}, {"PFA_NextRedemptDate", 53}}},
        {17, "cQVPFFundAccountingTransStdView", "Fund Transactions", "PFT_TAC", 0,
         {{"PFT_PFA_AcctName", 4}, {"PFT_TAC", 7}, {"PFT_PercentofFund", 19}, {"PFT_LinkToPTR", 36}}},
        {18, "cQVPFFundClassesStdView", "Fund Params", "PFC_FundClass", 0,
         {{"PFC_FundClass", 4}, {"PFC_LockupMonths", 55}}},
        {29, "cQVPFFundLedgerStdView", "Fund Ledger", "PFL_SubCategory", 0, {{"PFL_IETac", 4}, {"PFL_IsFrozen", 25}}},
        {30, "cQVPfFundSharesStdView", "Fund Shares", "PFS_ValueAtNAV", 0,
         {{"PFS_FAccountNum", 4}, {"PFS_PFA_AcctName", 26}}},
    };
    for (const PortfolioViewCase& c : cases) {
        // The trace adds the record type to a failure message, since the checks in the loop read
        // the same for all the rows.
        SCOPED_TRACE(c.recType);
        BuiltView b(c.recType);
        // A fatal check is needed because the following lines dereference view. In gtest it
        // returns from the whole test body, so the rows after a failing one are not run.
        ASSERT_NE(b.view, nullptr);
        EXPECT_EQ(static_cast<int>(b.info.TableFldList.size()), b.view->NumFields);
        // Must stay fatal and ahead of front(), which has no defined result on an empty list. It
        // also fixes that exactly one derived view is registered.
        ASSERT_EQ(b.info.TableViews.size(), 1u);
        // A reference into b.info, so it is valid only until b is destroyed at the end of this
        // pass.
        const TViewInfoObj& v = *b.info.TableViews.front();
        EXPECT_EQ(v.ViewTypeName, c.viewName);
        EXPECT_EQ(v.ViewTypeCaption, c.caption);
        EXPECT_EQ(v.FixedField, c.fixedField);
        EXPECT_EQ(v.CalcType, c.calcType);
        for (const PortfolioFieldOrder& f : c.orders) EXPECT_EQ(b.Field(f.name).FldOrder, f.order) << f.name;
        ASSERT_NE(b.view->pViewSet, nullptr);
        // Compares whole sets: the view set must hold its own record type and nothing else. For
        // Positions that is the set with 14 as its single member.
        EXPECT_EQ(*b.view->pViewSet, ByteSet{c.recType});
    }
}

// Pins the column of all 46 position fields. Ids and columns part ways from id 15 on, because
// registered fields step over the columns kept for calculated ones: id 14 takes column 14, but id
// 15 takes column 20. Ids 27, 28 and 30 go back to fill columns 15, 17 and 16.
TEST(PortfolioViewsTest, ThePositionsViewRegistersItsFieldsInIdOrderAtTheirColumns) {
    // Columns 18, 19, 26-28, 31-36 and 39-42 belong to the desktop's calculated columns.
    constexpr int kColumnOfId[46] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 20, 21,
                                     22, 23, 24, 25, 29, 30, 37, 38, 43, 44, 15, 17, 45, 16, 46, 47,
                                     48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61};
    BuiltView b(14);
    ASSERT_NE(b.view, nullptr);
    // The order array spans registered and calculated columns together: 46 fields plus the 15
    // columns named above (2 + 3 + 6 + 4) make 61. The field list checked next holds just the 46.
    ASSERT_EQ(b.view->pOrderArray->size(), 61u);
    ASSERT_EQ(b.info.TableFldList.size(), 46u);
    // Ids count from 1 while the list and the table count from 0, hence the id - 1. For id 27 the
    // loop reads element 26 and expects column 15, which agrees with PPO_PriceSource in the test
    // above.
    for (int id = 1; id <= 46; ++id) {
        const tTableFldInfo& fi = *b.info.TableFldList[static_cast<std::size_t>(id - 1)];
        EXPECT_EQ(fi.FldNumber, id);
        EXPECT_EQ(fi.FldOrder, kColumnOfId[id - 1]) << fi.FldName;
    }
}

// The non-visible set holds field ids, not names, so each name is first turned into an id within
// its own record type. Passing the wrong record type would test an unrelated id.
TEST(PortfolioViewsTest, TheStandardViewsHideTheirLocalCurrencyFields) {
    BuiltView trans(12), pos(14);
    ASSERT_NE(trans.view, nullptr);
    ASSERT_NE(pos.view, nullptr);
    for (const char* name : {"PTR_LocalAmt", "PTR_XRate", "PTR_AuxXRate", "PTR_CommissionLocal", "PTR_TradeFeesLocal",
                             "PTR_AccruedIntLocal", "PTR_TaxWithheldLocal", "PTR_AuxAmountLocal",
                             "PTR_TransCurrency", "PTR_LocalCashBal"})
        EXPECT_TRUE(trans.view->pViewNonVisibleFlds->Has(FieldIdByName(12, name))) << name;
    for (const char* name : {"PPO_LocalAccrued", "PPO_LocValue", "PPO_XRate", "PPO_LocCost"})
        EXPECT_TRUE(pos.view->pViewNonVisibleFlds->Has(FieldIdByName(14, name))) << name;
    // The counterpart to the checks above: without it, a set that hid every field would pass as
    // well.
    EXPECT_FALSE(trans.view->pViewNonVisibleFlds->Has(FieldIdByName(12, "PTR_Amount")));
}

// Checks the list twice, once against the literal codes and once against their numbers. A new code
// therefore has to be added to expected, to the count of 48, and at the position its number gives
// it.
TEST(PortfolioViewsTest, FundTransactionCodesAreTheFundsOwnFortyEightInNumberOrder) {
    const std::vector<std::string> expected = {
        "RCV", "DLV", "BYD", "SLW", "IRI", "DRI", "DVW", "CGR", "CGW", "SGR", "SGW", "RCR",
        "RCW", "SP+", "DSR", "DSW", "EXP", "FEE", "FES", "CBA", "TXW", "TXS", "FED", "NQD",
        "MFE", "MFS", "MFD", "LQD", "MMO", "CLD", "SLD", "MIS", "PCS", "PCN", "DVA", "INA",
        "SGA", "CGA", "MFA", "PCA", "NQR", "XPS", "NQA", "PIC", "CCT", "CCC", "RCD", "MAT"};
    BuiltView b(17);
    ASSERT_NE(b.view, nullptr);
    const tTableFldInfo& tac = b.Field("PFT_TAC");
    EXPECT_EQ(Items(tac), expected);
    // Fatal, since the loop below indexes the list up to this count.
    ASSERT_EQ(tac.ListItems.Count(), 48);
    // Starts at 1 so that i - 1 is valid, giving 47 comparisons of neighbours. The comparison is
    // strict, so a code listed twice in a row fails as well as one out of order.
    for (int i = 1; i < tac.ListItems.Count(); ++i)
        EXPECT_LT(TacFromCode(tac.ListItems[i - 1]), TacFromCode(tac.ListItems[i])) << tac.ListItems[i];
    EXPECT_EQ(tac.InPlaceEditor, tInPlaceEditorTypes::tqvPickList);
    EXPECT_FALSE(tac.AllowAddToList);
}

// An expected fixed list with the way it is edited. items is compared as a whole, so order, empty
// entries and repeated entries count.
struct ListCase {
    int recType;
    const char* field;
    std::vector<std::string> items;
    tInPlaceEditorTypes editor;
    bool allowAdd;
};

TEST(PortfolioViewsTest, FixedListsOfferTheirItemsInOrder) {
    using enum tInPlaceEditorTypes;
    // Shared by the sweep and the fee frequency of the fund classes, which must offer the same six
    // choices.
    const std::vector<std::string> frequencies = {"None",         "Daily",      "Week Ending",
                                                  "Month Ending", "Qtr Ending", "Year Ending"};
    // The two management fee lists have six choices each but different wording: the fund account
    // starts with "No Mgmt. Fee", the fund class with "None". Changing one does not call for
    // changing the other. PTR_CashMargin is the one row that lets the user add a value.
    const ListCase cases[] = {
        {12, "PTR_MiscStatus", {"", "Short_Term", "Long_Term"}, tqvLookUpComboBox, false},
        {12, "PTR_CashMargin", {"C", "M"}, tqvPickList, true},
        {15, "PLS_Distributions",
         {"None", "Don't Reinvest", "Withdraw Funds", "Credit Cash", "Do Reinvest", "Buy MMF"}, tqvLookUpComboBox,
         false},
        {16, "PFA_ProfitConMethod", {"None", "Period Profit", "Gross HW Profit", "Net HW Profit"}, tqvLookUpComboBox,
         false},
        {16, "PFA_MgmtFeeMethod",
         {"No Mgmt. Fee", "Advanced Billing", "Advanced/Adjusted", "Beg. Value", "End Value", "Avg. Value"},
         tqvLookUpComboBox, false},
        {16, "PFA_OverrideEmail", {"No Email", "Email A", "Email B"}, tqvLookUpComboBox, false},
        {18, "PFC_MgmtExpSweepFreq", frequencies, tqvLookUpComboBox, false},
        {18, "PFC_MgmtFeeFreq", frequencies, tqvLookUpComboBox, false},
        {18, "PFC_DistribShareBasis", {"Ending Value", "Starting Value", "Avg. Value"}, tqvLookUpComboBox, false},
        {18, "PFC_MgmtFeeMethod",
         {"None", "Advanced", "Advanced Adjusted", "Start Value", "End Value", "Avg. Value"}, tqvLookUpComboBox,
         false},
        {29, "PFL_IETac",
         {"???", "PaidInCapital", "ReturnOfCapital", "CashRevenue", "NonCashRevenue", "CashExpense",
          "NonCashExpense", "Depreciation", "WriteOff", "Adjustment", "IncomeDistrib", "STCapGainDistr",
          "LTCapGainDistr", "???"},
         tqvPickList, false},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.field);
        BuiltView b(c.recType);
        ASSERT_NE(b.view, nullptr);
        const tTableFldInfo& fi = b.Field(c.field);
        EXPECT_EQ(Items(fi), c.items);
        EXPECT_EQ(fi.InPlaceEditor, c.editor);
        EXPECT_EQ(fi.ListSource, tListSourceTypes::tlsFromFS);
        EXPECT_EQ(fi.AllowAddToList, c.allowAdd);
    }
}

// Compares lists built from transaction codes with the functions that define those codes, instead
// of with literals, so that a change to the codes does not need a second change here.
TEST(PortfolioViewsTest, CodeAndLotListsComeFromTheTransactionCodes) {
    BuiltView trans(12), classes(18), fundTrans(17);
    ASSERT_NE(trans.view, nullptr);
    ASSERT_NE(classes.view, nullptr);
    ASSERT_NE(fundTrans.view, nullptr);
    StringList offered;
    FillTacCodeList(offered);
    EXPECT_EQ(Items(trans.Field("PTR_TAC")), Items(offered));
    // The pointers lead into trans and fundTrans, which are declared at the top of the test and so
    // outlive the loop.
    for (const tTableFldInfo* lot : {&trans.Field("PTR_Lot"), &fundTrans.Field("PFT_TaxLot")}) {
        // Both lot lists have 1011 entries. The count is fatal because the next line reads index
        // 1.
        ASSERT_EQ(lot->ListItems.Count(), 12 + 999) << lot->FldName;
        EXPECT_EQ(lot->ListItems[1], "-1=Spc") << lot->FldName;
        EXPECT_EQ(lot->InPlaceEditor, tInPlaceEditorTypes::tqvLookUpComboBox) << lot->FldName;
    }
    // Pairs a fee field with the predicate that decides which codes belong in its list.
    struct {
        const char* field;
        bool (*isMember)(TacNum) noexcept;
    } const feeLists[] = {{"PFC_IncentFeeTac", IsTacProfitConcession}, {"PFC_MgmtFeeTAC", IsTacMgmtFee}};
    for (const auto& f : feeLists) {
        const tTableFldInfo& fi = classes.Field(f.field);
        int members = 0;
        // Walks the code numbers from 1 to kTacLastCode and counts those the predicate accepts,
        // which gives the expected list length without naming a code.
        for (int n = 1; n <= kTacLastCode; ++n) members += f.isMember(static_cast<TacNum>(n)) ? 1 : 0;
        // Guards against an empty match: if the predicate accepted nothing, an empty list would
        // pass the two checks that follow.
        EXPECT_GT(members, 0) << f.field;
        // Length and membership work together. A code left out changes the count, and a code that
        // does not belong fails the predicate in the loop.
        ASSERT_EQ(fi.ListItems.Count(), members) << f.field;
        for (int i = 0; i < fi.ListItems.Count(); ++i)
            EXPECT_TRUE(f.isMember(TacFromCode(fi.ListItems[i]))) << f.field << " " << fi.ListItems[i];
    }
}

// Samples the summary rule at its edges as well as inside it: ids 4 and 33 are the ends of the
// range, while ids 1, 40 and 46 lie outside it and show what a field gets there.
TEST(PortfolioViewsTest, ValuationSummariesCoverTheValuationFiguresOnly) {
    using enum tQVSummaryTypes;
    struct {
        const char* field;
        tQVSummaryTypes summary;
    } const cases[] = {
        {"PVL_Sequence", sm_None},          // id 1: the base's
        {"PVL_ClientAccountNumber", sm_ComputeCount},
        {"PVL_Date", sm_None},
        {"PVL_Value", sm_ComputeAvg},       // id 4: a balance, averaged
        {"PVL_TaxableGain", sm_ComputeSum},
        {"PVL_GainP", sm_ComputeAvg},
        {"PVL_NonMarginProfit", sm_ComputeSum},
        {"PVL_AftTaxPrdROI", sm_ComputeAvg},  // id 33, the last the rule covers
        {"PVL_BrkrCashBal", sm_ComputeSum},   // id 40: a currency field keeps the base's sum
        {"PVL_EstIncentiveFee", sm_None},     // id 46
    };
    BuiltView b(13);
    ASSERT_NE(b.view, nullptr);
    for (const auto& c : cases) EXPECT_EQ(b.Field(c.field).SummaryType, c.summary) << c.field;
    EXPECT_EQ(b.Field("PVL_IntraDayGain").DecimalAlignGrp, tDecAlignGroupTypes::dtgZeroDcml);
}

// Shows the pattern across three tables: an identifying field is counted, running balances and
// cumulative quantities are averaged, and amounts are summed.
TEST(PortfolioViewsTest, TransactionAndPositionSummaries) {
    using enum tQVSummaryTypes;
    struct {
        int recType;
        const char* field;
        tQVSummaryTypes summary;
    } const cases[] = {
        {12, "PTR_Sequence", sm_ComputeCount},
        {12, "PTR_PriceFactor", sm_None},
        {12, "PTR_CashBalance", sm_ComputeAvg},
        {12, "PTR_Amount", sm_ComputeSum},
        {12, "PTR_Commission", sm_ComputeSum},  // the base's sum for currency
        {14, "PPO_ClientAccountNumber", sm_ComputeCount},
        {14, "PPO_Value", sm_ComputeSum},
        {14, "PPO_Cost", sm_ComputeSum},
        {14, "PPO_LocValue", sm_None},  // every other position field
        {17, "PFT_FAccountNum", sm_ComputeCount},
        {17, "PFT_CumTotQuantity", sm_ComputeAvg},
        {17, "PFT_Date", sm_None},
        {17, "PFT_Amount", sm_ComputeSum},
    };
    // A fresh view is built for each row, as rows of different record types are mixed. The field
    // name is added to the message in place of a trace.
    for (const auto& c : cases) {
        BuiltView b(c.recType);
        ASSERT_NE(b.view, nullptr);
        EXPECT_EQ(b.Field(c.field).SummaryType, c.summary) << c.field;
    }
}

// A pick list is described in two places, the view's TPickFields rule and the field's own info.
// The test checks both, since the list source must agree between them.
TEST(PortfolioViewsTest, PickListsTakeTheirValuesFromTheirSource) {
    using enum tListSourceTypes;
    // The names are resolved to record types and ids inside the loop, so a row does not depend on
    // field numbers. Where the list comes from the field itself, source repeats field.
    struct {
        int recType;
        const char* field;
        const char* source;
        tListSourceTypes listSource;
        const char* srcFilter;   // nullptr: unfiltered
        const char* destFilter;
        bool allowAdd;
    } const cases[] = {
        {12, "PTR_Symbol", "SLF_Symbol", tlsFromOther, nullptr, nullptr, true},
        {12, "PTR_Strategy", "PTR_Strategy", tlsFromSelf, nullptr, nullptr, true},
        {16, "PFA_PortfolioId", "ADT_ClientAccountNumber", tlsFromMaster, nullptr, nullptr, false},
        {16, "PFA_AcctClass", "PFC_FundClass", tlsFromSrvDBFiltered, "PFC_PortfolioId", "PFA_PortfolioId", false},
        {17, "PFT_PortfolioId", "ADT_ClientAccountNumber", tlsFromMaster, nullptr, nullptr, false},
        {18, "PFC_PortfolioId", "ADT_ClientAccountNumber", tlsFromMaster, nullptr, nullptr, false},
        {29, "PFL_SubCategory", "PFL_SubCategory", tlsFromSelf, nullptr, nullptr, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        BuiltView b(c.recType);
        ASSERT_NE(b.view, nullptr);
        const TPickFields* rule = b.view->GetAPickListItem(c.recType, c.field);
        // Fatal because the rule is dereferenced below; a null here means that the view has no
        // pick rule for the field.
        ASSERT_NE(rule, nullptr);
        // The source type comes from the name's prefix, and the source id is then looked up in
        // that type, not in the view's. PFA_AcctClass belongs to type 16, yet its source
        // PFC_FundClass is a field of type 18.
        const int srcType = RecTypeFromFieldName(c.source);
        EXPECT_EQ(rule->SrcRT, srcType);
        EXPECT_EQ(rule->SrcFld, FieldIdByName(srcType, c.source));
        EXPECT_EQ(rule->ListSource, c.listSource);
        // An unfiltered rule must hold 0 in its three filter members. For PFA_AcctClass the source
        // filter PFC_PortfolioId is resolved in type 18 and the destination filter PFA_PortfolioId
        // in type 16, so the two ids belong to different tables.
        const int filterType = c.destFilter != nullptr ? RecTypeFromFieldName(c.destFilter) : 0;
        EXPECT_EQ(rule->SrcFilterFld, c.srcFilter != nullptr ? FieldIdByName(srcType, c.srcFilter) : 0);
        EXPECT_EQ(rule->DestFilterRT, filterType);
        EXPECT_EQ(rule->DestFilterFld, c.destFilter != nullptr ? FieldIdByName(filterType, c.destFilter) : 0);
        const tTableFldInfo& fi = b.Field(c.field);
        EXPECT_EQ(fi.InPlaceEditor, tInPlaceEditorTypes::tqvPickList);
        EXPECT_EQ(fi.ListSource, c.listSource);
        EXPECT_EQ(fi.AllowAddToList, c.allowAdd);
    }
}

// An item has the form "field=column heading", and widths holds one width for each item in the
// same order. In the rows below, key is the field named in the first item.
struct LookUpCase {
    int recType;
    const char* field;
    std::vector<std::string> items;
    std::vector<int> widths;
    int table;
    const char* key;
};

// The same account look-up serves fund transactions and fund shares, so their rows differ in the
// field alone. Both point to table 16, the fund accounts.
TEST(PortfolioViewsTest, AccountFieldsLookUpTheirMasterInSeveralColumns) {
    const LookUpCase cases[] = {
        {16, "PFA_LinkedAccount",
         {"ADT_ClientAccountNumber=Acct. #", "ADT_ShortAccountName=Short Acct Name", "ADT_AccountTitle=Acct. Title"},
         {20, 50, 50}, 3, "ADT_ClientAccountNumber"},
        {16, "PFA_AcctTaxId", {"CDT_TaxIdentifier=Client Id", "CDT_LastName=Last Name", "CDT_FirstNameMI=First Name"},
         {50, 50, 50}, 1, "CDT_TaxIdentifier"},
        {17, "PFT_FAccountNum", {"PFA_FAccountNum=FA Acct#", "PFA_AcctName=Acct Name"}, {50, 100}, 16,
         "PFA_FAccountNum"},
        {30, "PFS_FAccountNum", {"PFA_FAccountNum=FA Acct#", "PFA_AcctName=Acct Name"}, {50, 100}, 16,
         "PFA_FAccountNum"},
    };
    for (const LookUpCase& c : cases) {
        SCOPED_TRACE(c.field);
        BuiltView b(c.recType);
        ASSERT_NE(b.view, nullptr);
        const tTableFldInfo& fi = b.Field(c.field);
        EXPECT_EQ(Items(fi), c.items);
        std::vector<int> widths;
        // The column width travels as the item's tag, not in its text. Collecting the tags into a
        // vector lets one comparison check the number of columns, their widths and their order.
        for (int i = 0; i < fi.ListItems.Count(); ++i) widths.push_back(static_cast<int>(fi.ListItems.Tag(i)));
        EXPECT_EQ(widths, c.widths);
        EXPECT_EQ(fi.InPlaceEditor, tInPlaceEditorTypes::tqvMultiColComboBox);
        EXPECT_EQ(fi.ListSource, tListSourceTypes::tlsFromOther);
        EXPECT_EQ(fi.LookUpTableConst, c.table);
        EXPECT_EQ(fi.LookUpKeyFldName, c.key);
    }
}

// Rows with a null hint expect the fallback text, built as the label, a space and the field name
// in parentheses.
TEST(PortfolioViewsTest, ColumnHintsGiveTheirOwnTextOrTheLabel) {
    struct {
        int recType;
        const char* field;
        const char* hint;  // nullptr: the base's label and name
    } const cases[] = {
        {12, "PTR_Symbol", "Security identifier, usually the trading ticker symbol"},
        {12, "PTR_AcctID", nullptr},
        {13, "PVL_TaxableGain", "Value less Tax Cost Basis"},
        {13, "PVL_GlobalValue", nullptr},
        {14, "PPO_SLF_Description", "Description from Security table"},
        {14, "PPO_RType", nullptr},
        {16, "PFA_OverrideAddress", "This field can be edited in Client record table"},
        {16, "PFA_OverrideEmail", "This field can be edited in Client record table"},
        {16, "PFA_Codes", nullptr},
    };
    for (const auto& c : cases) {
        BuiltView b(c.recType);
        ASSERT_NE(b.view, nullptr);
        // The id is resolved from the name because GetColHdrHint takes both, and they have to
        // refer to the same field.
        const int id = FieldIdByName(c.recType, c.field);
        const std::string expected = c.hint != nullptr ? std::string(c.hint)
                                                       : FieldLabelById(c.recType, id) + " (" + c.field + ")";
        EXPECT_EQ(b.view->GetColHdrHint(id, c.field), expected) << c.field;
    }
    // This hint has several lines, so it is split and checked apart from the table above.
    BuiltView funds(16);
    ASSERT_NE(funds.view, nullptr);
    const std::string method =
        funds.view->GetColHdrHint(FieldIdByName(16, "PFA_ProfitConMethod"), "PFA_ProfitConMethod");
    StringList lines;
    lines.SetDelimiter('\r');
    // The hint's lines contain spaces themselves, as the first one does, so the carriage return
    // has to be the sole separator for the count of three to hold.
    lines.SetStrictDelimiter(true);
    lines.SetDelimitedText(method);
    ASSERT_EQ(lines.Count(), 3);
    EXPECT_EQ(lines[0], "No Concession: Incentive fees are zero");
}

}  // namespace
}  // namespace qv
