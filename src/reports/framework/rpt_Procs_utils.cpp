/*
 * Collects the small services that reports share: region order lists, finding field and chart
 * objects by id or name, resolving report options, number masks, SQL join text and the masking of
 * account numbers. Field lookups first reduce a component name to its bare field name and then try
 * an alias. Number masks rest on four separator styles, numbered 0 to 3. The constant lists are
 * built on first use and then shared. The other functions work on their arguments, and some write
 * their result into a reference parameter.
 */
#include "reports/framework/rpt_Procs_utils.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cctype>
#include <cstdint>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "foundation/QVUtils.h"
#include "reports/framework/RepTypes.h"
#include "reports/framework/TBaseRepDM.h"
#include "schema/fs_TabDefs.h"
#include "schema/fs_Types.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_ADTfields.h"

namespace qv {

namespace rpt_procs_utils_detail {

StringList ListOf(std::initializer_list<std::string_view> items) {
    StringList l;
    for (std::string_view s : items) l.Add(std::string(s));
    return l;
}

// Indexed by the numeric value of TFieldType, so the order must follow the enum exactly; a name
// inserted in the middle would shift those after it.
constexpr std::array<std::string_view, 37> kFieldTypeNames{
    "ftUnknown", "ftString", "ftSmallint", "ftInteger", "ftWord", "ftBoolean", "ftFloat", "ftCurrency",
    "ftBCD", "ftDate", "ftTime", "ftDateTime", "ftBytes", "ftVarBytes", "ftAutoInc", "ftBlob", "ftMemo",
    "ftGraphic", "ftFmtMemo", "ftParadoxOle", "ftDBaseOle", "ftTypedBinary", "ftCursor", "ftFixedChar",
    "ftWideString", "ftLargeint", "ftADT", "ftArray", "ftReference", "ftDataSet", "ftOraBlob", "ftOraClob",
    "ftVariant", "ftInterface", "ftIDispatch", "ftGuid", "ftTimeStamp"};

// Ties a report field id to a position in SLTCategoryNames. For example, 127 leads to 7, which is
// Currency there. Positions 5, 6 and 22 are absent from the table; LookupFldIdCaptionIndex handles
// 5 and 22 itself.
struct CategoryId {
    int RptFldId;
    int Index;
};
constexpr std::array<CategoryId, 20> kCategoryIds{{{123, 0},  {124, 1},   {125, 2},  {126, 3},  {128, 4},
                                                   {127, 7},  {409, 8},   {1026, 9}, {307, 10}, {60, 11},
                                                   {66, 12},  {65, 13},   {47, 14},  {73, 15},  {406, 16},
                                                   {81, 17},  {82, 18},   {83, 19},  {84, 20},  {85, 21}}};

int CountOf(std::string_view s, char c) {
    int n = 0;
    for (char x : s) n += x == c;
    return n;
}

}  // namespace rpt_procs_utils_detail

// The list is built on the first call and lives until the program ends, so callers may keep the
// reference. The two functions after it work the same way.
const StringList& HeaderRegionOrder() {
    static const StringList l = rpt_procs_utils_detail::ListOf(
        {"rgn_topfill", "rgn_pagehdra", "rgn_pagehdrb", "rgn_pagehdrc", "rgn_pagehdrd", "rgn_pagehdre", "rgn_title",
         "rgn_subtitle", "rgn_usertext1", "rgn_chart", "rgn_groupid", "rgn_collbls"});
    return l;
}

const StringList& SummaryRegionOrder() {
    static const StringList l = rpt_procs_utils_detail::ListOf({"rgn_grandtots", "rgn_chart", "rgn_usertext2"});
    return l;
}

const StringList& FooterRegionOrder() {
    static const StringList l =
        rpt_procs_utils_detail::ListOf({"rgn_pagefootera", "rgn_pagefooterb", "rgn_pagefooterc"});
    return l;
}

// Turns the header and footer items into Key=Caption lines, in the order of HeaderFooterItems, so
// a caption can be looked up by its key.
const StringList& HFSourceList() {
    static const StringList l = [] {
        StringList r;
        for (const THeaderFooterItem& it : HeaderFooterItems)
            r.Add(std::string(it.Key) + "=" + std::string(it.Caption));
        return r;
    }();
    return l;
}

// Maps an old field name to the one to search for instead. The whole text is lower-cased, so a
// name has to be lower-cased before it is looked up here.
const StringList& FieldAliasList() {
    static const StringList l = [] {
        StringList r;
        r.SetCommaText(LowerCase("rf_LotCloseXRate=rf_LotSellXRate"));
        return r;
    }();
    return l;
}

// The position of a name is its category index, counted from 0. The two fill entries hold
// positions 5 and 6, so removing them would shift Currency and all that follows.
const std::string_view SLTCategoryNames =
    "Type,Group,Class,Style,Region,fill1,fill2,Currency,Strategy,HoldPeriod,TACs,InvestStyle,AccountCode,"
    "AccountType,AccountGroup,Custodian,AcctId,AcctUserDef1,AcctUserDef2,AcctUserDef3,AcctUserDef4,AcctUserDef5,"
    "SLTDescription";

std::string_view FieldTypeName(TFieldType t) {
    // The conversion to an unsigned type lets one comparison catch values outside the table; they
    // give an empty name.
    const auto i = static_cast<std::size_t>(t);
    return i < rpt_procs_utils_detail::kFieldTypeNames.size() ? rpt_procs_utils_detail::kFieldTypeNames[i]
                                                              : std::string_view{};
}

TRptFldObj* GetRptFldObjById(const StringList* List, int RptFldId) {
    return FindListObj<TRptFldObj>(List, [RptFldId](const TRptFldObj& o) { return o.RptFldId == RptFldId; });
}

TRptChartObj* GetRptChartObjById(const StringList* List, int ChartId) {
    return FindListObj<TRptChartObj>(List, [ChartId](const TRptChartObj& o) { return o.ChartId == ChartId; });
}

TRptChartObj* GetRptChartObjByName(const StringList* List, std::string_view ChartName) {
    return FindListObj<TRptChartObj>(List,
                                     [ChartName](const TRptChartObj& o) { return SameText(o.ChartName, ChartName); });
}

// Finds a field object by a field or component name. Each object is tried three ways: the name
// equals its id, the name equals the id with rf_ in front, or the name without decorations equals
// the id. The first object that fits wins. If none does, the alias list gives one more name to
// try.
TRptFldObj* GetRptFldObjByName(const StringList* List, std::string_view Name, bool NoAlias) {
    if (!List) return nullptr;
    const std::string stripped = StripRptFldNameDecorations(Name);
    for (int i = 0; i < List->Count(); ++i) {
        auto* o = List->ObjectAs<TRptFldObj>(i);
        // List entries that carry no field object are passed over.
        if (!o) continue;
        if (SameText(Name, o->FieldIDstr) || SameText(Name, "rf_" + o->FieldIDstr) ||
            SameText(stripped, o->FieldIDstr)) {
            // A hit also records the field's place in the list, counted from 1, in the object
            // itself. A lookup thus changes the object even though the list is const.
            o->FldSerNum = i + 1;
            return o;
        }
    }
    if (NoAlias) return nullptr;
    const std::string alias = FieldAliasList().Values(LowerCase(Name));
    // Passing true stops the second search from trying aliases again, so the recursion is one
    // level deep and an alias pointing to itself cannot loop.
    return alias.empty() ? nullptr : GetRptFldObjByName(List, alias, true);
}

// Returns the position of a field name in the list, or -1 for a null list, an empty name or no
// match. The name without decorations is tried first.
int GetFldNameIndex(const TQVStrObjList* List, std::string_view Name) {
    if (!List) return -1;
    const std::string stripped = StripRptFldNameDecorations(Name);
    if (stripped.empty()) return -1;
    int idx = List->IndexOf(stripped);
    if (idx < 0) {
        const std::size_t p = Name.find("rf_");
        // Second try with what follows the first rf_: for gt_rf_MktValue the stripped form is
        // rf_MktValue, and this looks for MktValue. The 100 is just an upper limit, as substr
        // stops at the end of the text.
        if (p != std::string_view::npos) idx = List->IndexOf(Name.substr(p + 3, 100));
    }
    return idx;
}

// Reduces a component name to its field name in fixed steps, each working on the result of the one
// before. For example, st_rf_MktValue1 loses st_ and its last character and becomes rf_MktValue.
std::string StripRptFldNameDecorations(std::string_view CompName) {
    std::string s(CompName);
    if (s.size() >= 3) {
        const std::string head = LowerCase(std::string_view(s).substr(0, 3));
        if (head == "st_" || head == "gt_" || head == "gf_" || head == "gh_") {
            s.erase(0, 3);
            // Names starting with st_, gf_ or gh_ end in one extra character, which goes too.
            // Names starting with gt_ have none, so gt_rf_Price becomes rf_Price.
            if (head != "gt_" && !s.empty()) s.pop_back();
        }
    }
    if (!s.empty() && s.back() == '_') s.pop_back();
    // A table name in front of the field, up to the first dot, is dropped.
    if (const std::size_t dot = s.find('.'); dot != std::string::npos) s.erase(0, dot + 1);
    // Keeps the last two parts of a name with more: lb_rf_MktValue becomes rf_MktValue. With at
    // least two underscores present, the second backward search always finds one.
    if (rpt_procs_utils_detail::CountOf(s, '_') >= 2) {
        const std::size_t last = s.rfind('_');
        const std::size_t before = s.rfind('_', last - 1);
        s.erase(0, before + 1);
    }
    return s;
}

// Builds a lower-case column name from up to two table prefixes and the field's name. A prefix is
// the first four characters of the name of field 1 in that record type; type 0 means no prefix.
void MakeTableFldColumnName(int RecType, int FieldId, int PrefixRecType1, std::string& ColName, int PrefixRecType2) {
    const std::string fld(FieldNameById(RecType, FieldId));
    const auto prefixOf = [](int rt) {
        return rt == 0 ? std::string() : std::string(FieldNameById(rt, 1).substr(0, 4));
    };
    std::string p1 = prefixOf(PrefixRecType1);
    // The first prefix is dropped when the field name already contains it, so it does not appear
    // twice. The second is added without such a check.
    if (!p1.empty() && ContainsText(fld, p1)) p1.clear();
    ColName = LowerCase(p1 + prefixOf(PrefixRecType2) + fld);
}

// Gives the category index of a report field and puts its name in CategoryName. Id 265 gives 22
// and SLTDescription, while id 0 gives 5, one of the fill entries. An unknown id returns -1 with
// an empty name.
int LookupFldIdCaptionIndex(int RptFldId, std::string& CategoryName) {
    int idx = -1;
    if (RptFldId == 0) idx = 5;
    else if (RptFldId == 265) idx = 22;
    else
        for (const auto& c : rpt_procs_utils_detail::kCategoryIds)
            if (c.RptFldId == RptFldId) idx = c.Index;
    StringList names;
    names.SetCommaText(SLTCategoryNames);
    CategoryName = idx >= 0 && idx < names.Count() ? names[idx] : std::string();
    return idx;
}

// Replaces a numbered placeholder at the start of a caption by the description of that index. With
// field rf_index2, the list entry at position 2 being IDX=Large Caps and the caption 2 Index
// Return, the result is Large Caps Return.
void GetIndexStatsCaption(const StringList* IndexList, std::string_view FieldName, std::string_view Caption,
                          std::string& Result) {
    // Set first, so each early return below leaves the caption as it was given.
    Result = std::string(Caption);
    if (!IndexList || FieldName.empty() || !ContainsText(FieldName, "rf_index")) return;
    const char d = FieldName.back();
    // The last character of the field name is the position in the list, and only 0 to 8 are
    // accepted.
    if (d < '0' || d > '8') return;
    const int n = d - '0';
    if (n >= IndexList->Count()) return;
    const std::string& entry = (*IndexList)[n];
    const std::size_t eq = entry.find('=');
    std::string desc = eq == std::string::npos ? std::string() : entry.substr(eq + 1);
    // An entry with nothing after its equals sign, such as IDX=, falls back to the key IDX.
    if (desc.empty() && !entry.empty()) desc = entry.substr(0, entry.size() - 1);
    for (std::string_view tail : {std::string_view(" Index"), std::string_view(" Statistics")}) {
        const std::string lead = std::string(1, d) + std::string(tail);
        // The caption must begin with the same digit as the field name ends in; otherwise it is
        // kept whole.
        if (Caption.starts_with(lead)) {
            Result = desc + std::string(Caption.substr(lead.size()));
            break;
        }
    }
    // An empty list entry with a caption that is nothing but the placeholder would leave no text,
    // so the caption is put back.
    if (Result.empty()) Result = std::string(Caption);
}

// Finds the value of a report option in steps: the value held by the data module, then the default
// from the option's design, then a neutral value chosen by the kind of option. For a ccb_ option
// the value found is a position in the pick list and is translated into the entry there.
// PickedItem, if given, tells whether that translation took place.
void GetSpecialOptionFromList(TBaseRepDM* DM, const StringList* OptionList, std::string_view OptionName,
                              Variant& Value, bool ValueSwitch, bool* PickedItem) {
    if (PickedItem) *PickedItem = false;
    if (DM) Value = DM->GetOneReportSplOptionValue(std::string(OptionName));
    const bool isCombo = ContainsText(OptionName, "ccb_");
    // A combo option needs the design object even when it already has a value, because the pick
    // list is there.
    if ((isCombo || Value.IsEmptyOrNull()) && OptionList) {
        const int i = OptionList->IndexOf(OptionName);
        if (auto* o = i >= 0 ? OptionList->ObjectAs<TReportSpOptsDesign>(i) : nullptr) {
            if (Value.IsEmptyOrNull()) Value = o->SpecialOptionDefValue;
            if (isCombo && !Value.IsEmptyOrNull()) {
                Variant asInt;
                if (Value.TryAsType(varInteger, asInt)) {
                    const int k = asInt.AsInteger();
                    // A position outside the pick list is not an error: the number stays in Value
                    // and PickedItem stays false.
                    if (k >= 0 && k < o->SpecialOptionPickList.Count()) {
                        const std::string& e = o->SpecialOptionPickList[k];
                        if (const std::size_t eq = e.find('='); eq != std::string::npos) {
                            if (PickedItem) *PickedItem = true;
                            // For a picked entry 12=Monthly, ValueSwitch true gives the text
                            // Monthly, and false gives the part before the sign, as the integer
                            // 12. A key that is no number is returned as trimmed text.
                            if (ValueSwitch) Value = e.substr(eq + 1);
                            else {
                                Variant num;
                                Value = Variant(Trim(e.substr(0, eq))).TryAsType(varInteger, num)
                                            ? num
                                            : Variant(Trim(e.substr(0, eq)));
                            }
                        }
                    }
                }
            }
        }
    }
    // Callers get a value of a fitting type even when nothing was found: 0 for ccb_ options, false
    // for cb_ options and empty text for the others.
    if (Value.IsEmptyOrNull() || (Value.IsStr() && Value.AsString().empty())) {
        if (StartsText("ccb_", OptionName)) Value = 0;
        else if (StartsText("cb_", OptionName)) Value = false;
        else Value = std::string();
    }
}

bool IsSpreadsheetOutput(const TDMInfoRec* Params) {
    return Params && (Params->FinalOutputFormat == TQVPsRBOutputFormat::ofExcel ||
                      Params->FinalOutputFormat == TQVPsRBOutputFormat::ofCSV);
}

// Text of a variant for printing. A failed conversion and one that throws both give empty text, so
// one bad value cannot stop a report.
std::string RptVarText(const Variant& v) {
    if (v.IsEmptyOrNull()) return {};
    try {
        Variant text;
        return v.TryAsType(varString, text) ? text.AsString() : std::string();
    } catch (const std::exception&) {
        return {};
    }
}

// Reorders the options before the first cb_ option so that those not in Names alternate with those
// that are, starting with the former. With A, B, C, D and Names holding C and D, the result is A,
// C, B, D. Options from the first cb_ one onwards keep their places.
void InterleaveLeadingOptions(StringList& Options, std::string_view Names) {
    int lead = 0;
    while (lead < Options.Count() && !StartsText("cb_", Options[lead])) ++lead;
    std::vector<int> named, others;
    for (int i = 0; i < lead; ++i) (ContainsText(Names, Options[i]) ? named : others).push_back(i);
    std::vector<int> order;
    // Running to the longer of the two groups lets its surplus follow at the end in its old order.
    for (std::size_t k = 0; k < std::max(named.size(), others.size()); ++k) {
        if (k < others.size()) order.push_back(others[k]);
        if (k < named.size()) order.push_back(named[k]);
    }
    // pos[i]: where original item i sits now; Move keeps each item's object.
    std::vector<int> pos(static_cast<std::size_t>(lead));
    for (int i = 0; i < lead; ++i) pos[static_cast<std::size_t>(i)] = i;
    // Fills the places from the front. Places before target are final, so the wanted item is at
    // target or behind it.
    for (int target = 0; target < lead; ++target) {
        const int cur = pos[static_cast<std::size_t>(order[static_cast<std::size_t>(target)])];
        Options.Move(cur, target);
        // Moving an item forward pushes those between target and its old place back by one, and
        // pos has to follow. The moved item is not caught by this loop and gets its new place
        // afterwards.
        for (int& p : pos)
            if (p >= target && p < cur) ++p;
        pos[static_cast<std::size_t>(order[static_cast<std::size_t>(target)])] = target;
    }
}

// Tells whether a value passes a comma-separated filter. A leading minus turns the whole list into
// exclusions: with -A,B the value B fails and C passes. An empty filter or an empty value always
// passes.
bool ValuePassesFilterList(std::string_view FilterList, std::string_view Value) {
    if (FilterList.empty() || Value.empty()) return true;
    const bool exclude = FilterList.front() == '-';
    StringList entries;
    entries.SetCommaText(exclude ? FilterList.substr(1) : FilterList);
    bool found = false;
    for (int i = 0; i < entries.Count() && !found; ++i) found = SameText(entries[i], Value);
    return exclude ? !found : found;
}

// Cuts the text at the first double slash, wherever it stands, and trims what is left.
std::string StripTrailingComment(std::string_view Text) {
    std::string s = Trim(Text);
    if (const std::size_t p = s.find("//"); p != std::string::npos) s = Trim(std::string_view(s).substr(0, p));
    return s;
}

// Numbers the separator pairs in the order of the mask tables in MakeNumberMask, so both must
// change together. A pair not listed counts as style 0, comma and point.
int GetNumberSeparatorStyle(const FormatSettings& Fmt) {
    const char t = Fmt.ThousandSeparator, d = Fmt.DecimalSeparator;
    if (t == ',' && d == '.') return 0;
    if (t == '.' && d == ',') return 1;
    if (t == ' ' && d == ',') return 2;
    if (t == ' ' && d == '.') return 3;
    return 0;
}

int CountMaskDecimals(std::string_view Mask, char& DecimalSep) {
    const std::string m = Trim(Mask);
    DecimalSep = '.';
    int n = 0;
    for (std::size_t i = m.size(); i-- > 0;) {
        const char c = m[i];
        if (c == ',' || c == '.') {
            DecimalSep = c;
            return n;
        }
        if (c == '#' || std::isdigit(static_cast<unsigned char>(c))) ++n;
    }
    return 0;
}

// Decimal type 1 means a fixed number of decimals filled up with zeros; other types show decimals
// only as far as needed.
std::string NumberDisplayFormat(std::uint8_t DecimalType, int DecimalMax, int SepStyle) {
    std::string mask;
    MakeNumberMask(DecimalType == 1, DecimalMax, mask, SepStyle);
    return mask;
}

std::string RptFldNumberFormat(const TRptFldObj& Fld) {
    return NumberDisplayFormat(Fld.DecimalTypeIndex, Fld.DecimalMax, Fld.CommonSepIndex);
}

bool IsMoneyFieldType(TFieldType T) {
    return T == TFieldType::ftCurrency || T == TFieldType::ftBCD || T == TFieldType::ftFMTBcd;
}

// Appends the decimals to a stem chosen by separator style. Zeros with 2 decimals in style 1 gives
// #.0,00, and without zeros in style 0 it gives #,#.##. A style outside 0 to 3 is treated as 0,
// and a negative count adds no places.
void MakeNumberMask(bool Zeros, int Decimals, std::string& Mask, int SepStyle) {
    static constexpr std::array<std::string_view, 4> withZeros{"#,0.", "#.0,", "# 0,", "# 0."};
    static constexpr std::array<std::string_view, 4> withoutZeros{"#,#.", "#.#,", "# #,", "# #."};
    const std::size_t s = SepStyle >= 0 && SepStyle < 4 ? static_cast<std::size_t>(SepStyle) : 0;
    Mask = std::string(Zeros ? withZeros[s] : withoutZeros[s]);
    Mask.append(static_cast<std::size_t>(std::max(Decimals, 0)), Zeros ? '0' : '#');
}

// Table name for a record type, empty for types not listed. The name goes straight into the SQL
// text, so a type used in AddJoinForTableTypes needs an entry here.
std::string_view JoinTableName(int RecType) {
    switch (RecType) {
    case 1: return "Client_Details";
    case 3: return "Account_Details";
    case 8: return "Account_Notes";
    case 11: return "Account_TaxRates";
    case 12: return "Portfolio_Transactions";
    case 13: return "Portfolio_Valuations";
    case 14: return "Portfolio_Positions";
    case 15: return "Portfolio_LocalSecurityList";
    case 16: return "Portfolio_FundAccounts";
    case 17: return "Portfolio_FundAccountingTransactions";
    case 18: return "Portfolio_FundClasses";
    case 19: return "SecList_FixedData";
    case 20: return "SecList_ComputedData";
    case 25: return "SecList_FinancialsHistory";
    case 26: return "SecList_MutualFunds";
    default: return {};
    }
}

// Compares one column of each table: types 12 and 19 with their symbol fields give
// Portfolio_Transactions.PTR_Symbol=SecList_FixedData.SLF_Symbol.
std::string MakeJoinCondition(int MainRT, std::string_view MainFld, int JoinRT, std::string_view JoinFld) {
    std::string c(JoinTableName(MainRT));
    c.append(".").append(MainFld).append("=").append(JoinTableName(JoinRT)).append(".").append(JoinFld);
    return c;
}

std::string MakeInnerJoin(int JoinRT, std::string_view Cond) {
    return "Inner Join " + std::string(JoinTableName(JoinRT)) + " On " + std::string(Cond);
}

std::string MakeLeftJoin(int JoinRT, std::string_view Cond) {
    return "Left Outer Join " + std::string(JoinTableName(JoinRT)) + " On " + std::string(Cond);
}

// Each condition gets its own parentheses, so one that contains OR cannot change how the two
// combine. The left join version below does the same.
std::string MakeInnerJoin2(int JoinRT, std::string_view Cond1, std::string_view Cond2) {
    return MakeInnerJoin(JoinRT, "(" + std::string(Cond1) + ") AND (" + std::string(Cond2) + ") ");
}

std::string MakeLeftJoin2(int JoinRT, std::string_view Cond1, std::string_view Cond2) {
    return MakeLeftJoin(JoinRT, "(" + std::string(Cond1) + ") AND (" + std::string(Cond2) + ") ");
}

// Produces the join clause that links one table to another, or empty text for a pair with no rule.
// The pair is coded as main type times 100 plus joined type, so 1219 is main type 12 with 19; this
// needs joined types below 100.
void AddJoinForTableTypes(int MainRT, int JoinRT, std::string& JoinText) {
    JoinText.clear();
    const auto inner = [&](std::string_view mf, std::string_view jf) {
        JoinText = MakeInnerJoin(JoinRT, MakeJoinCondition(MainRT, mf, JoinRT, jf));
    };
    const auto left = [&](std::string_view mf, std::string_view jf) {
        JoinText = MakeLeftJoin(JoinRT, MakeJoinCondition(MainRT, mf, JoinRT, jf));
    };
    const auto inner2 = [&](std::string_view m1, std::string_view j1, std::string_view m2, std::string_view j2) {
        JoinText = MakeInnerJoin2(JoinRT, MakeJoinCondition(MainRT, m1, JoinRT, j1),
                                  MakeJoinCondition(MainRT, m2, JoinRT, j2));
    };
    switch (MainRT * 100 + JoinRT) {
    case 103: inner("CDT_TaxIdentifier", "ADT_TaxIdentifier"); break;
    case 111: inner("CDT_TaxRateClass", "ATX_TaxRateClass"); break;
    case 301: inner("ADT_TaxIdentifier", "CDT_TaxIdentifier"); break;
    case 308: inner("ADT_ClientAccountNumber", "ANT_ClientAccountNumber"); break;
    case 312: inner("ADT_ClientAccountNumber", "PTR_ClientAccountNumber"); break;
    case 313: inner("ADT_ClientAccountNumber", "PVL_ClientAccountNumber"); break;
    case 314: inner("ADT_ClientAccountNumber", "PPO_ClientAccountNumber"); break;
    case 315: inner("ADT_ClientAccountNumber", "PLS_ClientAccountNumber"); break;
    case 316: inner("ADT_ClientAccountNumber", "PFA_PortfolioId"); break;
    case 317: inner("ADT_ClientAccountNumber", "PFT_PortfolioId"); break;
    case 1201:
    // Main types 12 and 14 share this text because the condition does not mention the main table.
    // It refers to Account_Details, so the clause from case 1203 or 1403 has to come before it in
    // the query.
    case 1401:
        // The clients reach the main table only through its accounts, joined as well.
        JoinText = MakeInnerJoin(1, MakeJoinCondition(3, "ADT_TaxIdentifier", 1, "CDT_TaxIdentifier"));
        break;
    case 1203: inner("PTR_ClientAccountNumber", "ADT_ClientAccountNumber"); break;
    // Security tables are attached with left joins, so a transaction or position whose symbol has
    // no record there stays in the result.
    case 1219: left("PTR_Symbol", "SLF_Symbol"); break;
    case 1220: left("PTR_Symbol", "SLC_Symbol"); break;
    case 1403: inner("PPO_ClientAccountNumber", "ADT_ClientAccountNumber"); break;
    case 1419: left("PPO_Symbol", "SLF_Symbol"); break;
    case 1420: left("PPO_Symbol", "SLC_Symbol"); break;
    case 1426: left("PPO_Symbol", "SMF_Symbol"); break;
    case 1425:
        // The history table is matched by date as well as by symbol, so a position gets the
        // figures of its own date.
        JoinText = MakeLeftJoin2(JoinRT, MakeJoinCondition(MainRT, "PPO_Symbol", JoinRT, "SFH_Symbol"),
                                 MakeJoinCondition(MainRT, "PPO_Date", JoinRT, "SFH_Date"));
        break;
    // Fund tables need two matching columns, since the portfolio alone would pair rows of
    // different accounts or classes.
    case 1617: inner2("PFA_PortfolioId", "PFT_PortfolioId", "PFA_FAccountNum", "PFT_FAccountNum"); break;
    case 1618: inner2("PFA_PortfolioId", "PFC_PortfolioId", "PFA_AcctClass", "PFC_FundClass"); break;
    case 1716: inner2("PFT_PortfolioId", "PFA_PortfolioId", "PFT_FAccountNum", "PFA_FAccountNum"); break;
    case 1718: inner2("PFT_PortfolioId", "PFC_PortfolioId", "PFT_FundClass", "PFC_FundClass"); break;
    default: break;
    }
}

// Hides an account number except for its last Count characters. Method 1 puts underscores, so
// 12345678 with Count 4 becomes ____5678; method 2 gives x5678; method 3 scrambles the front part.
// With DigitsOnly, methods 1 and 2 leave letters and signs in view: AB-1234567 becomes AB-___4567
// under method 1.
void ObscureAccountNumber(std::string_view AcctNum, int Count, int Method, bool KeepEnd, bool DigitsOnly,
                          std::string& Result) {
    Result = std::string(AcctNum);
    // Leading characters are never kept: no caller asks, so the number stays as it is.
    if (!KeepEnd || Method < 1 || Method > 3 || Count < 0) return;
    const int len = static_cast<int>(AcctNum.size());
    if (Method == 3) {
        // With no characters in front of the kept end there is nothing to scramble, and the number
        // is returned unchanged.
        if (len <= Count) return;
        const std::string head(AcctNum.substr(0, static_cast<std::size_t>(len - Count)));
        const std::string suffix = GetVolumeSerialSuffix();
        // The seed stays 0 if the suffix does not start with a hexadecimal number that fits into
        // 16 bits.
        std::uint16_t seed = 0;
        std::from_chars(suffix.data(), suffix.data() + suffix.size(), seed, 16);
        Result = ScrambleAccountNumber(head, seed) + "_" + std::string(AcctNum.substr(static_cast<std::size_t>(len - Count)));
        return;
    }
    const char mask = Method == 1 ? '_' : ' ';
    bool replaced = false;
    // Does not run when Count covers the whole number, so replaced stays false and no x is added.
    for (int i = 0; i < len - Count; ++i) {
        char& c = Result[static_cast<std::size_t>(i)];
        if (DigitsOnly && !std::isdigit(static_cast<unsigned char>(c))) continue;
        c = mask;
        replaced = true;
    }
    // Under method 2 this removes the leading blanks, so the result no longer shows how many
    // characters were hidden; the x then marks that something is missing.
    Result = Trim(Result);
    if (Method == 2 && replaced) Result.insert(0, "x");
}

// Merge modes 1 and 3 look at the tax id flag, modes 2 and 4 at the family flag. In any other mode
// an account is never a master.
bool IsMergeMaster(TADOrec& adt) {
    const int mergeBy = adt.TFldValue(adtf::RptMergeBy).AsInteger();
    return ((mergeBy == 1 || mergeBy == 3) && adt.TFldValue(adtf::TaxIDMStr).AsBoolean()) ||
           ((mergeBy == 2 || mergeBy == 4) && adt.TFldValue(adtf::FamilyMStr).AsBoolean());
}

}  // namespace qv
