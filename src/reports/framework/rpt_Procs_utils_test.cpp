/*
 * Checks the report helpers mostly through tables of inputs and expected results, so a changed
 * rule shows up as one named row. Look-ups by name, option values, number masks and disguised
 * account numbers need nothing but lists built in memory. The join clauses are checked twice from
 * one shared table: first as exact text, then by running each of them as SQL against a database.
 * Several tests put a leftover value into the output variable first, so a routine that fails to
 * write its result is caught.
 */
#include "reports/framework/rpt_Procs_utils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/db/testsupport/DbTestSupport.h"
#include "reports/framework/RepTypes.h"
#include "reports/framework/testsupport/FakeRepDM.h"
#include "schema/TableScripts.h"
#include "schema/fs_Types.h"

namespace qv {
namespace {

TEST(RptUtilsLists, StartUpListsHoldTheirEntriesInOrder) {
    EXPECT_EQ(HeaderRegionOrder().Count(), 12);
    EXPECT_EQ(HeaderRegionOrder()[0], "rgn_topfill");
    EXPECT_EQ(HeaderRegionOrder()[11], "rgn_collbls");
    EXPECT_EQ(SummaryRegionOrder().CommaText(), "rgn_grandtots,rgn_chart,rgn_usertext2");
    EXPECT_EQ(FooterRegionOrder().CommaText(), "rgn_pagefootera,rgn_pagefooterb,rgn_pagefooterc");
    // An assertion rather than an expectation, because the next check indexes into the list and
    // must not run on a shorter one.
    ASSERT_EQ(HFSourceList().Count(), 41);
    EXPECT_EQ(HFSourceList()[3], std::string(HeaderFooterItems[3].Key) + "=" + std::string(HeaderFooterItems[3].Caption));
    // Both sides of an alias are lower case, so a caller has to lower the name before looking it
    // up.
    EXPECT_EQ(FieldAliasList().Values("rf_lotclosexrate"), "rf_lotsellxrate");
}

// What remains starts at "rf_", whatever prefixes stand before it and in either case, and loses a
// closing digit or underscore: "gf_ppo_rf_MktValue1" gives "rf_MktValue". A name without
// decorations, or an empty one, comes back as it was.
TEST(RptUtilsNames, StripDecorations) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"gf_ppo_rf_MktValue1", "rf_MktValue"}, {"gt_rf_Value", "rf_Value"}, {"st_rf_Value1", "rf_Value"},
        {"ppo.rf_Cost", "rf_Cost"},             {"GH_rf_Symbol2", "rf_Symbol"}, {"rf_Cost_", "rf_Cost"},
        {"", ""},                               {"rf_Cost", "rf_Cost"}};
    for (const auto& [in, out] : cases) EXPECT_EQ(StripRptFldNameDecorations(in), out) << in;
}

// Add hands back the raw pointer so that tests can compare identity, not just names. Nothing here
// deletes the object; it stays with the list.
struct FieldList {
    StringList list{true};
    TRptFldObj* Add(const std::string& name, int id) {
        auto* o = new TRptFldObj;
        o->FieldIDstr = name;
        o->RptFldId = id;
        list.AddObject(name, o);
        return o;
    }
};

TEST(RptUtilsNames, FieldObjectsByNameAndId) {
    FieldList f;
    f.Add("rf_Symbol", 4);
    TRptFldObj* sell = f.Add("rf_LotSellXRate", 9);
    TRptFldObj* value = f.Add("MktValue", 12);
    // The alias turns the old name into rf_lotsellxrate, which matches the second entry regardless
    // of case, so its serial number becomes 2. With aliases switched off the same name finds
    // nothing.
    EXPECT_EQ(GetRptFldObjByName(&f.list, "rf_LotCloseXRate"), sell);
    EXPECT_EQ(sell->FldSerNum, 2);
    EXPECT_EQ(GetRptFldObjByName(&f.list, "rf_LotCloseXRate", true), nullptr);
    // The entry is stored as "MktValue", without "rf_", yet the prefixed upper-case name finds it:
    // neither the prefix nor the case has to agree.
    EXPECT_EQ(GetRptFldObjByName(&f.list, "RF_MKTVALUE"), value);
    EXPECT_EQ(value->FldSerNum, 3);
    EXPECT_EQ(GetRptFldObjByName(&f.list, "gf_ppo_rf_LotSellXRate1"), sell);
    EXPECT_EQ(GetRptFldObjByName(&f.list, "rf_Nothing"), nullptr);
    EXPECT_EQ(GetRptFldObjByName(nullptr, "rf_Symbol"), nullptr);
    EXPECT_EQ(GetRptFldObjById(&f.list, 12), value);
    EXPECT_EQ(GetRptFldObjById(&f.list, 13), nullptr);

    TQVStrObjList names;
    names.Add("rf_Symbol");
    names.Add("Cost");
    // Unlike the serial numbers above, this position counts from 0, and -1 stands for both an
    // unknown name and a missing list.
    EXPECT_EQ(GetFldNameIndex(&names, "st_rf_Symbol1"), 0);
    EXPECT_EQ(GetFldNameIndex(&names, "rf_Cost"), 1);
    EXPECT_EQ(GetFldNameIndex(&names, "rf_Other"), -1);
    EXPECT_EQ(GetFldNameIndex(nullptr, "rf_Cost"), -1);
}

TEST(RptUtilsNames, ChartsByIdAndName) {
    StringList charts(true);
    auto* pie = new TRptChartObj(7, TchartStyles{}, "", "", "Allocation Pie", "", "", "");
    charts.AddObject("Allocation Pie", pie);
    EXPECT_EQ(GetRptChartObjById(&charts, 7), pie);
    EXPECT_EQ(GetRptChartObjById(&charts, 8), nullptr);
    EXPECT_EQ(GetRptChartObjByName(&charts, "allocation PIE"), pie);
    EXPECT_EQ(GetRptChartObjByName(&charts, "Bar"), nullptr);
}

TEST(RptUtilsNames, ColumnNamesAndCategoryCaptions) {
    std::string col;
    // Field 4 of record type 12 is ptr_symbol. Naming type 3 as a prefix, in either prefix
    // argument, puts "adt_" in front; naming the field's own type adds nothing.
    MakeTableFldColumnName(12, 4, 3, col);
    EXPECT_EQ(col, "adt_ptr_symbol");
    MakeTableFldColumnName(12, 4, 12, col);
    EXPECT_EQ(col, "ptr_symbol");
    MakeTableFldColumnName(12, 4, 0, col, 3);
    EXPECT_EQ(col, "adt_ptr_symbol");

    struct Case {
        int id, index;
        const char* name;
    };
    for (const Case& c : {Case{127, 7, "Currency"}, Case{0, 5, "fill1"}, Case{999, -1, ""}, Case{123, 0, "Type"},
                          Case{85, 21, "AcctUserDef5"}, Case{265, 22, "SLTDescription"}}) {
        // Id 999 has no entry and must empty the name as well as return -1, so the variable starts
        // with text that would otherwise survive.
        std::string name = "stale";
        EXPECT_EQ(LookupFldIdCaptionIndex(c.id, name), c.index) << c.id;
        EXPECT_EQ(name, c.name) << c.id;
    }
}

// The digit ending the field name picks the index, counted from 0. For rf_Index0 the entry
// "SPX=S&P 500" supplies the part after "=", which replaces "0 Index" in the caption. "EAFEx" has
// no "=" and appears as "EAFE". A position past the list, a caption of another form or a field
// that isn't an index field leaves the caption alone.
TEST(RptUtilsNames, IndexStatsCaption) {
    StringList idx;
    idx.Add("SPX=S&P 500");
    idx.Add("EAFEx");
    struct Case {
        const char *field, *caption, *out;
    };
    for (const Case& c : {Case{"rf_Index0", "0 Index Return", "S&P 500 Return"},
                          Case{"rf_INDEX1", "1 Statistics of risk", "EAFE of risk"},
                          Case{"rf_Index1", "Other", "Other"}, Case{"rf_Index5", "5 Index", "5 Index"},
                          Case{"rf_Value0", "0 Index", "0 Index"}}) {
        std::string out;
        GetIndexStatsCaption(&idx, c.field, c.caption, out);
        EXPECT_EQ(out, c.out) << c.field;
    }
}

TEST(RptUtilsOptions, SpecialOptionValues) {
    StringList opts(true);
    auto add = [&](const std::string& name, Variant def, std::string pick = {}) {
        auto* o = new TReportSpOptsDesign;
        o->SpecialOptionName = name;
        o->SpecialOptionDefValue = std::move(def);
        if (!pick.empty()) o->SpecialOptionPickList.SetCommaText(pick);
        opts.AddObject(name, o);
    };
    add("cb_Flag", Variant());
    add("cb_On", true);
    add("ccb_Size", 1, "10=Ten,20=Twenty");
    add("ces_Text", "dflt");
    test::FakeRepDM dm;
    dm.SplOptions.emplace_back("ces_Text", Variant("mine"));

    // One variable is passed through the calls below, so each call must replace what the previous
    // one left. The value held by the data module wins over the default: "mine", not "dflt". An
    // on/off option with no default still has to end up as an ordinal false.
    Variant v;
    GetSpecialOptionFromList(&dm, &opts, "ces_Text", v, false);
    EXPECT_EQ(v.AsString(), "mine");
    GetSpecialOptionFromList(&dm, &opts, "cb_Flag", v, false);
    EXPECT_TRUE(v.IsOrdinal());
    EXPECT_FALSE(v.AsBoolean());
    GetSpecialOptionFromList(&dm, &opts, "cb_On", v, false);
    EXPECT_TRUE(v.AsBoolean());
    // The default 1 is a position in the pick list, counted from 0, so it selects "20=Twenty". The
    // switch decides which half comes back: true gives the text "Twenty", false gives 20.
    GetSpecialOptionFromList(&dm, &opts, "ccb_Size", v, true);
    EXPECT_EQ(v.AsString(), "Twenty");
    GetSpecialOptionFromList(&dm, &opts, "ccb_Size", v, false);
    EXPECT_EQ(v.AsInteger(), 20);
    // Emptied first because the value is also an input; the 20 from the previous call must not
    // pass for the answer to a missing option.
    v = Variant();
    GetSpecialOptionFromList(nullptr, nullptr, "ccb_Missing", v, false);
    EXPECT_EQ(v.AsInteger(), 0);
    v = Variant();
    GetSpecialOptionFromList(nullptr, nullptr, "ces_Missing", v, false);
    EXPECT_EQ(v.AsString(), "");
}

TEST(RptUtilsOptions, LeadingOptionsInterleaveAndKeepTheirObjects) {
    StringList opts(true);
    for (const char* n : {"A", "B", "C", "D", "cb_X", "E"}) opts.AddObject(n, new TReportSpOptsDesign);
    // Taken before the reordering, to prove that the object moves along with its name.
    TObject* objA = opts.Objects(0);
    // The two named options leave the front and each follows one of the options behind them: C
    // then A, D then B. The rest keep their order.
    InterleaveLeadingOptions(opts, "A,B");
    EXPECT_EQ(opts.CommaText(), "C,A,D,B,cb_X,E");
    EXPECT_EQ(opts.Objects(1), objA);
}

// A leading "-" turns the list into exclusions: "-abc,def" rejects ABC but passes xyz. Without it
// only listed values pass, except that an empty list passes everything and an empty value passes
// even "abc". Case is ignored.
TEST(RptUtilsOptions, FiltersAndComments) {
    struct Case {
        const char *list, *value;
        bool passes;
    };
    for (const Case& c : {Case{"-abc,def", "ABC", false}, Case{"abc,def", "xyz", false}, Case{"", "xyz", true},
                          Case{"abc,def", "DEF", true}, Case{"-abc,def", "xyz", true}, Case{"abc", "", true}})
        EXPECT_EQ(ValuePassesFilterList(c.list, c.value), c.passes) << c.list << " / " << c.value;
    EXPECT_EQ(StripTrailingComment("  a,b , c // the list "), "a,b , c");
    EXPECT_EQ(StripTrailingComment(" plain "), "plain");
}

TEST(RptUtilsNumbers, MasksAndSeparators) {
    std::string mask;
    // True writes the decimals as zeros, which always show; false writes "#", which hides trailing
    // zeros. With no decimals the decimal separator still closes the mask, as in "#.0,".
    MakeNumberMask(true, 2, mask, 0);
    EXPECT_EQ(mask, "#,0.00");
    MakeNumberMask(false, 3, mask, 2);
    EXPECT_EQ(mask, "# #,###");
    MakeNumberMask(true, 0, mask, 1);
    EXPECT_EQ(mask, "#.0,");

    struct Case {
        const char* mask;
        int count;
        char sep;
    };
    // Outer blanks are not counted as places: " #.##0,000 " has 3. A mask without separators
    // reports 0 places and ".", so the separator is set in that case too.
    for (const Case& c : {Case{"#,##0.00", 2, '.'}, Case{" #.##0,000 ", 3, ','}, Case{"#0", 0, '.'}}) {
        char sep = '?';
        EXPECT_EQ(CountMaskDecimals(c.mask, sep), c.count) << c.mask;
        EXPECT_EQ(sep, c.sep) << c.mask;
    }

    struct Style {
        char thousands, decimal;
        int style;
    };
    // The four styles are pairs of thousands and decimal separators. A pair outside them, such as
    // an apostrophe with a point, falls back to style 0.
    for (const Style& s : {Style{',', '.', 0}, Style{'.', ',', 1}, Style{' ', ',', 2}, Style{' ', '.', 3},
                           Style{'\'', '.', 0}}) {
        FormatSettings f;
        f.ThousandSeparator = s.thousands;
        f.DecimalSeparator = s.decimal;
        EXPECT_EQ(GetNumberSeparatorStyle(f), s.style);
    }
}

TEST(RptUtilsAccounts, ObscureAccountNumber) {
    struct Case {
        const char* number;
        int method;
        bool keepEnd, digitsOnly;
        const char* out;
    };
    // Four characters are kept at the end. Method 2 puts one "x" for the hidden part, while method
    // 1 writes an underscore for each hidden character, dash included: 11 characters less 4 gives
    // 7. A number no longer than the kept part, like "1234", is returned whole.
    for (const Case& c : {Case{"1234-567890", 2, true, false, "x7890"}, Case{"1234-567890", 2, true, true, "x-  7890"},
                          Case{"12345", 2, true, false, "x2345"}, Case{"1234", 2, true, false, "1234"},
                          Case{"1234-567890", 1, true, false, "_______7890"},
                          Case{"1234-567890", 0, true, false, "1234-567890"},
                          Case{"1234-567890", 2, false, false, "1234-567890"}}) {
        std::string out;
        ObscureAccountNumber(c.number, 4, c.method, c.keepEnd, c.digitsOnly, out);
        EXPECT_EQ(out, c.out) << c.number << " method " << c.method;
    }
    // Method 3 is checked by its properties instead of an exact text: the same number must give
    // the same result each time, end in "_7890" and no longer contain its opening digits.
    std::string a, b;
    ObscureAccountNumber("1234-567890", 4, 3, true, false, a);
    ObscureAccountNumber("1234-567890", 4, 3, true, false, b);
    EXPECT_EQ(a, b);
    EXPECT_TRUE(a.ends_with("_7890")) << a;
    EXPECT_EQ(a.find("1234-56"), std::string::npos) << a;
}

// Joins on two columns put each condition in parentheses and end with a blank, while those on one
// column do neither. The comparison is exact, so that last blank counts.
const char* const kFundJoin =
    "Inner Join Portfolio_FundClasses On (Portfolio_FundAccounts.PFA_PortfolioId=Portfolio_FundClasses.PFC_PortfolioId)"
    " AND (Portfolio_FundAccounts.PFA_AcctClass=Portfolio_FundClasses.PFC_FundClass) ";

// An empty text means the two record types have no join.
struct JoinCase {
    int main, joined;
    const char* text;
};
// Built on first use and shared by both join tests, so a new pair added here is checked as text
// and as SQL. Security tables use outer joins, which keep a transaction or position whose symbol
// has no match. For types 12 and 14 joined to 1, the condition starts from Account_Details, not
// from the main table.
const std::vector<JoinCase>& JoinCases() {
    static const std::vector<JoinCase> cases{
        {1, 3, "Inner Join Account_Details On Client_Details.CDT_TaxIdentifier=Account_Details.ADT_TaxIdentifier"},
        {1, 11, "Inner Join Account_TaxRates On Client_Details.CDT_TaxRateClass=Account_TaxRates.ATX_TaxRateClass"},
        {3, 1, "Inner Join Client_Details On Account_Details.ADT_TaxIdentifier=Client_Details.CDT_TaxIdentifier"},
        {3, 8, "Inner Join Account_Notes On Account_Details.ADT_ClientAccountNumber=Account_Notes.ANT_ClientAccountNumber"},
        {3, 12, "Inner Join Portfolio_Transactions On Account_Details.ADT_ClientAccountNumber=Portfolio_Transactions.PTR_ClientAccountNumber"},
        {3, 13, "Inner Join Portfolio_Valuations On Account_Details.ADT_ClientAccountNumber=Portfolio_Valuations.PVL_ClientAccountNumber"},
        {3, 14, "Inner Join Portfolio_Positions On Account_Details.ADT_ClientAccountNumber=Portfolio_Positions.PPO_ClientAccountNumber"},
        {3, 15, "Inner Join Portfolio_LocalSecurityList On Account_Details.ADT_ClientAccountNumber=Portfolio_LocalSecurityList.PLS_ClientAccountNumber"},
        {3, 16, "Inner Join Portfolio_FundAccounts On Account_Details.ADT_ClientAccountNumber=Portfolio_FundAccounts.PFA_PortfolioId"},
        {3, 17, "Inner Join Portfolio_FundAccountingTransactions On Account_Details.ADT_ClientAccountNumber=Portfolio_FundAccountingTransactions.PFT_PortfolioId"},
        {12, 1, "Inner Join Client_Details On Account_Details.ADT_TaxIdentifier=Client_Details.CDT_TaxIdentifier"},
        {12, 3, "Inner Join Account_Details On Portfolio_Transactions.PTR_ClientAccountNumber=Account_Details.ADT_ClientAccountNumber"},
        {12, 19, "Left Outer Join SecList_FixedData On Portfolio_Transactions.PTR_Symbol=SecList_FixedData.SLF_Symbol"},
        {12, 20, "Left Outer Join SecList_ComputedData On Portfolio_Transactions.PTR_Symbol=SecList_ComputedData.SLC_Symbol"},
        {14, 1, "Inner Join Client_Details On Account_Details.ADT_TaxIdentifier=Client_Details.CDT_TaxIdentifier"},
        {14, 3, "Inner Join Account_Details On Portfolio_Positions.PPO_ClientAccountNumber=Account_Details.ADT_ClientAccountNumber"},
        {14, 19, "Left Outer Join SecList_FixedData On Portfolio_Positions.PPO_Symbol=SecList_FixedData.SLF_Symbol"},
        {14, 20, "Left Outer Join SecList_ComputedData On Portfolio_Positions.PPO_Symbol=SecList_ComputedData.SLC_Symbol"},
        {14, 26, "Left Outer Join SecList_MutualFunds On Portfolio_Positions.PPO_Symbol=SecList_MutualFunds.SMF_Symbol"},
        {14, 25, "Left Outer Join SecList_FinancialsHistory On (Portfolio_Positions.PPO_Symbol=SecList_FinancialsHistory.SFH_Symbol)"
                 " AND (Portfolio_Positions.PPO_Date=SecList_FinancialsHistory.SFH_Date) "},
        {16, 17, "Inner Join Portfolio_FundAccountingTransactions On (Portfolio_FundAccounts.PFA_PortfolioId=Portfolio_FundAccountingTransactions.PFT_PortfolioId)"
                 " AND (Portfolio_FundAccounts.PFA_FAccountNum=Portfolio_FundAccountingTransactions.PFT_FAccountNum) "},
        {16, 18, kFundJoin},
        {17, 16, "Inner Join Portfolio_FundAccounts On (Portfolio_FundAccountingTransactions.PFT_PortfolioId=Portfolio_FundAccounts.PFA_PortfolioId)"
                 " AND (Portfolio_FundAccountingTransactions.PFT_FAccountNum=Portfolio_FundAccounts.PFA_FAccountNum) "},
        {17, 18, "Inner Join Portfolio_FundClasses On (Portfolio_FundAccountingTransactions.PFT_PortfolioId=Portfolio_FundClasses.PFC_PortfolioId)"
                 " AND (Portfolio_FundAccountingTransactions.PFT_FundClass=Portfolio_FundClasses.PFC_FundClass) "},
        {3, 3, ""},
        {13, 3, ""},
        {12, 14, ""},
        {0, 3, ""}};
    return cases;
}

TEST(RptUtilsJoins, TextsByteForByte) {
    for (const JoinCase& c : JoinCases()) {
        std::string text = "stale";
        AddJoinForTableTypes(c.main, c.joined, text);
        EXPECT_EQ(text, c.text) << c.main << " with " << c.joined;
    }
}

class RptUtilsJoinDb : public testdb::DbTest {};

// Every join must be valid SQL over the product tables on both engines.
TEST_P(RptUtilsJoinDb, EveryJoinRunsAsACount) {
    // The queries name the product tables, which have to exist before the first one opens.
    CreateMissingTables(db);
    for (const JoinCase& c : JoinCases()) {
        if (!*c.text) continue;
        std::string from(JoinTableName(c.main));
        // The clients reach a transaction or position table through its accounts.
        if ((c.main == 12 || c.main == 14) && c.joined == 1) {
            // For 12 with 1 this gives Portfolio_Transactions joined to Account_Details, the table
            // that the client join then refers to. Without it the SQL would name a table absent
            // from its FROM clause.
            std::string accounts;
            AddJoinForTableTypes(c.main, 3, accounts);
            from += " " + accounts;
        }
        Query q(&db);
        q.SetSQL("SELECT COUNT(*) FROM " + from + " " + c.text);
        // Only the running matters; the count is not looked at, so empty tables will do. A failure
        // prints its SQL and the loop goes on to the next pair.
        EXPECT_NO_THROW(q.Open()) << q.SQL();
    }
}
QV_BOTH_BACKENDS(RptUtilsJoinDb);

}  // namespace
}  // namespace qv
