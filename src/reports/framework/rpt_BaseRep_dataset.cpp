// The report data set of one account group: run-time set-up, account filters, account and client rows
// with the master account, the data set's definition and row copy, computed columns and the sort of
// groups by their value totals, filter stacks, field selections, table field sets and the custodian
// look-up cache.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "finops/TFsvOps.h"
#include "foundation/ByteSet.h"
#include "foundation/QVTacCodes.h"
#include "foundation/QVTypes.h"
#include "foundation/QVUtils_dates.h"
#include "foundation/fs_Fins.h"
#include "foundation/fs_Fins_calendar.h"
#include "platform/db/DataSet.h"
#include "platform/db/Field.h"
#include "platform/db/MemDataSet.h"
#include "platform/report/TppComponent.h"
#include "platform/report/TppReport.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/Variant.h"
#include "reports/framework/RepTypes.h"
#include "reports/framework/TBaseRepDM.h"
#include "reports/framework/rpt_BaseRep.h"
#include "reports/framework/rpt_BaseRep_totals.h"
#include "reports/framework/rpt_Procs_utils.h"
#include "schema/TGlobalBL.h"
#include "schema/fs_TabDefs.h"
#include "schema/fs_TabView.h"
#include "schema/fs_Types.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_ADTfields.h"
#include "schema/fsv_PTRfields.h"

namespace qv {

namespace rpt_BaseRep_dataset_detail {

// Counted after FilterOption has removed the minus sign, so an exclusion filter has the same room
// as a plain one.
constexpr int kFilterTextChars = 70;
// CustodianAcctLookup cuts the account number to this length and the account id to the next one
// before joining them with "+". The same key serves the search and the later Add, so a changed
// length affects both alike.
constexpr int kAcctKeyChars = 22;
constexpr int kAcctIdKeyChars = 10;
constexpr int kRecTypePrefixChars = 4;
// Highest record type with an entry in pDBFldSets. Type rt sits at index rt - 1, so type 26 uses
// entry 25, and a larger type has to be refused before the table is indexed.
constexpr int kMaxDBFldRecType = 26;
// Size of text columns that DefineRptDataSet adds from report fields. Query columns keep the size
// of their query field, and DefineCustomRptDataSet uses the 100 below instead.
constexpr int kDefinedTextSize = 255;
constexpr int kCustomTextSize = 100;

struct AuxColumn {
    const char* Name;
    TFieldType Type;
};
// In the order they are added after the report fields.
constexpr AuxColumn kAuxColumns[] = {
    {"rf_Hide", ftSmallint},   {"rf_Order", ftSmallint},  {"rf_HideROIs", ftSmallint},  {"rf_GrpOrder", ftInteger},
    {"rf_Closed", ftSmallint}, {"rf_FirstCFdate", ftDate}, {"rf_LastCFdate", ftDate},
};

// Looks at the definitions and not at the fields, because its callers ask before CreateDataSet has
// run. SameText ignores case, so "ACCT" and "acct" count as one column.
bool HasFieldDef(MemDataSet& ds, std::string_view name) {
    for (const FieldDef& d : ds.FieldDefs())
        if (SameText(d.Name, name)) return true;
    return false;
}

// A query or report field that already carries one of these names keeps its own type and position.
// Call it after the other definitions and before CreateDataSet.
void AddAuxColumns(MemDataSet& ds) {
    for (const AuxColumn& c : kAuxColumns)
        if (!HasFieldDef(ds, c.Name)) ds.AddFieldDef(c.Name, c.Type);
}

// A filter option: "-" in front marks an exclusion; the rest is the filter.
std::string FilterOption(const Variant& value, bool& exclusion) {
    // Trimming comes first so that blanks in front of the minus sign do not hide it. "-IRA" gives
    // "IRA" with exclusion true. A lone "-" leaves an empty filter, which MatchFilterList lets
    // everything pass.
    std::string text = Trim(value.AsString());
    exclusion = !text.empty() && text.front() == '-';
    if (exclusion) text.erase(0, 1);
    return Utf8Truncate(text, kFilterTextChars);
}

// The group-column texts joined by "_".
std::string GroupKey(const std::vector<Field*>& cols) {
    // Column order matters: the texts "2" and "x" give "2_x". SetGroupOrderByValues uses the
    // result as the map key under which a group's values are added up.
    std::string key;
    for (std::size_t i = 0; i < cols.size(); ++i) {
        if (i) key += '_';
        key += cols[i]->AsString();
    }
    return key;
}

// The text up to the first blank.
std::string FirstWord(std::string_view text) {
    const std::string t = Trim(text);
    // Without a blank, find answers npos and substr returns the whole text. "rf_value DESC" gives
    // "rf_value", and an all-blank text gives an empty string.
    return t.substr(0, t.find(' '));
}

// Integer columns do not qualify. For such a value column SetGroupOrderByValues answers 1 and the
// rows keep their original sort.
bool IsGroupValueType(TFieldType t) { return t == ftFloat || t == ftCurrency || t == ftBCD; }

// The auxiliary columns a copied row resets, found once per destination.
struct ResetColumns {
    // Holds borrowed Field pointers, so use it only while the destination and its columns exist.
    // rf_GrpOrder is not reset here: it stays null after a copy until SetGroupOrderByValues writes
    // a rank.
    std::vector<Field*> Zero;
    std::vector<Field*> DayZero;
    explicit ResetColumns(DataSet& dest) {
        // A destination without one of these columns is accepted. FindField gives null for it and
        // the copy has one column less to reset.
        for (const char* name : {"rf_Hide", "rf_Order", "rf_HideROIs", "rf_Closed"})
            if (Field* f = dest.FindField(name)) Zero.push_back(f);
        for (const char* name : {"rf_FirstCFdate", "rf_LastCFdate"})
            if (Field* f = dest.FindField(name)) DayZero.push_back(f);
    }
};

// Appends a row whose columns take the source's current row column by column position.
void AppendCopiedRow(TBaseReport& logic, DataSet& src, DataSet& dest, const ResetColumns& reset) {
    dest.Append();
    // The shorter side sets the limit. A wider destination keeps its extra columns unset by this
    // loop, and a wider source loses its surplus columns.
    const int common = std::min(src.FieldCount(), dest.FieldCount());
    for (int i = 0; i < common; ++i) dest.Fields(i).SetAsVariant(logic.GetSrcFldValue(src.Fields(i)));
    // The resets must follow the copy, because a source column may land on an auxiliary one by
    // position. With source columns a, b, c and destination y, x, rf_Hide, the value of c reaches
    // rf_Hide and is then replaced by 0.
    for (Field* f : reset.Zero) f->SetAsInteger(0);
    for (Field* f : reset.DayZero) f->SetAsDateTime(0);
    dest.Post();
}

}  // namespace rpt_BaseRep_dataset_detail

namespace rbds = rpt_BaseRep_dataset_detail;

// ---- run-time set-up of a group

void TBaseReport::DoRepRuntimeSetup(TDMInfoRec& iRunTimeParams) {
    // Run once for a group's account list. The dates are cleared first, so nothing of an earlier
    // group remains if the steps below find no value.
    RptStartDate = 0;
    RptEndDate = 0;
    FirstTrnDate = 0;
    const int acctCount = SubRptAcctList ? SubRptAcctList->Count() : 0;
    // A running total that this method does not reset: two set-ups with two accounts each bring it
    // to 4, and that total is what gets logged.
    AcctsProcessed += acctCount;

    if (acctCount > 0) {
        auto trn = FsvOps->GetEarliestNextPTRrec(SubRptAcctList->CommaText(), 1, "*", TacSet{}, false, "PTR_Date");
        // The date part alone is kept, so a trade on 4 March at 18:00 gives 4 March at midnight.
        // Without a record FirstTrnDate stays 0.
        if (trn && trn->IsOnRecord()) FirstTrnDate = std::floor(trn->TFldValue(ptrf::Date).AsDate());
    }
    WriteToReportLog("Accts Processing Ct : " + std::to_string(AcctsProcessed));

    SetRptStartEndDatesForAccts(SubRptAcctList.get(), RptStartDate, RptEndDate);
    // The answers of the two getters replace what SetRptStartEndDatesForAccts put into the fields.
    // The log line and the exchange-rate range below use these final dates, so this has to stay
    // ahead of them.
    RptEndDate = GetRptEndDate();
    RptStartDate = GetRptStartDate();
    WriteToReportLog(FormatUserDate(RptStartDate) + "  " + FormatUserDate(RptEndDate));

    ResetRptDateList();
    if (ppMainRpt) ppMainRpt->NoDataBehaviors = GetNoDataBehaviors();

    HiddenLines = static_cast<std::uint8_t>(OptionInt("ccb_HideLines"));
    // These two run classes override the option. The override must come before HideGrandTotal is
    // worked out, since a value of 9 also hides the grand total whatever its own option says.
    if (RptRunClass == 102 || RptRunClass == 103) HiddenLines = 9;
    HidePrimaryGrpHdrST = OptionBool("cb_HidePrimaryGrpHdrST");
    HideGrandTotal = OptionBool("cb_HideGrandTotal") || HiddenLines == 9;
    // The option counts only for pfReport. For other run types the first half of the test is
    // already true.
    ShowSingleAcctSTs =
        RptRunType != tReportTypes::pfReport || OptionBool("cb_ShowSingleAcctSTs");
    SortGroupByValues = OptionInt("ccb_SortGroupByValues");
    PageBreakOnGroup = OptionInt("ccb_PageBreakOnGroup");
    GroupDescription = static_cast<std::uint8_t>(OptionInt("ccb_GroupDescription"));

    // State left by the previous group is cleared here, because one logic object can be set up
    // more than once. The band totals are emptied below while the bands themselves stay in
    // TotalsList.
    DetailBreaking = false;
    ChartsPrinted = false;
    ChartsGenerated = false;
    DetailIsDone = false;
    GrTotalIsdone = false;
    if (TotalsList)
        for (int g = 0; g < TotalsList->Count(); ++g) TotalsList->ClearData(g);

    VisFldNamesListInOrder.Clear();
    RptFirstFldName.clear();
    if (DetailRgn) {
        // Taken from the argument and not from parameters the object already holds, so the caller
        // decides the format for this run.
        const TQVPsRBOutputFormat fmt = iRunTimeParams.FinalOutputFormat;
        for (TppComponent* comp : GetRegionComponentsSortedByLeft(DetailRgn)) {
            auto* text = dynamic_cast<TppCustomText*>(comp);
            // Only text components that are also a variable or a database text count as detail
            // columns. Plain labels, lines and shapes are passed over.
            if (!text || (!dynamic_cast<TppVariable*>(comp) && !dynamic_cast<TppDBText*>(comp))) continue;
            VisFldNamesListInOrder.Add(LowerCase(comp->Name()));
            // This must run before hidden columns are switched on below. With a hidden rf_mktvalue
            // on the far left and a visible rf_acct next to it, the list starts with rf_mktvalue
            // but RptFirstFldName becomes rf_acct.
            if (RptFirstFldName.empty() && comp->Visible) RptFirstFldName = LowerCase(comp->Name());
            if (fmt == TQVPsRBOutputFormat::ofExcel || fmt == TQVPsRBOutputFormat::ofCSV) {
                // Excel and CSV output show hidden detail columns too. Word wrap is turned off for
                // CSV alone.
                if (!comp->Visible) comp->Visible = true;
                if (fmt == TQVPsRBOutputFormat::ofCSV) text->WordWrap = false;
            }
        }
    }
    WriteToReportLog("Free DetailObjList");

    ExcludedSymbols.clear();

    if (FieldsSelected(1300, 1397)) {
        WriteToReportLog("BuildFXList ");
        // Dates count in days, so for classes 25 and 26 the rates start 1830 days before the
        // report start. The end date is the same for all classes.
        const TDateTime from = (RptRunClass == 25 || RptRunClass == 26) ? RptStartDate - 1830 : RptStartDate;
        BuildFXList(from, RptEndDate);
        WriteToReportLog("BuildFXList Done");
    }
}

// ---- account filters

bool TBaseReport::MatchFilterList(const std::string& FilterStr, const std::string& Values, bool Exclusion) {
    const std::string filter = Trim(FilterStr);
    // An empty filter passes before Exclusion is looked at, so it never drops an account,
    // whichever way the flag stands.
    if (filter.empty()) return true;
    StringList filterItems, valueItems;
    // Both sides become item lists, split at commas and, outside quotes, at blanks. The filter A B
    // therefore matches the value B, while a quoted "A B" is one item.
    filterItems.SetCommaText(TrimQuotedList(filter));
    valueItems.SetCommaText(TrimQuotedList(Values));
    bool found = false;
    // One shared item is enough, and both loops stop at the first hit. Filter "x1,Y2" matches
    // values "Q X1" because items are compared without case.
    for (int v = 0; v < valueItems.Count() && !found; ++v)
        for (int f = 0; f < filterItems.Count() && !found; ++f) found = SameText(valueItems[v], filterItems[f]);
    // With no values at all nothing is found, so a plain filter fails and an exclusion passes.
    return Exclusion ? !found : found;
}

// The source list stays as it is: the caller gets a filtered copy that it owns. Dropped accounts
// are appended to ExcludedList, which is not cleared here.
std::unique_ptr<StringList> TBaseReport::GetFilteredGroupAcctList(const StringList& SrcAcctGrpList,
                                                                  StringList& ExcludedList) {
    auto result = std::make_unique<StringList>();
    for (int i = 0; i < SrcAcctGrpList.Count(); ++i) result->Add(SrcAcctGrpList[i]);
    result->SetSorted(SrcAcctGrpList.Sorted());
    result->SetQuoteChar(SrcAcctGrpList.QuoteChar());
    result->SetDelimiter(SrcAcctGrpList.Delimiter());
    result->SetCaseSensitive(false);

    bool typeExcl = false, codeExcl = false;
    const std::string typeFilter = rbds::FilterOption(GetSpecialOptionValue("ces_AccountTypeFilter"), typeExcl);
    const std::string codeFilter = rbds::FilterOption(GetSpecialOptionValue("ces_AccountCodeFilter"), codeExcl);
    // No filter or no accounts means nothing can be dropped, so the copy is returned without a
    // database query.
    if ((typeFilter.empty() && codeFilter.empty()) || result->IsEmpty()) return result;

    auto rows = FsvOps->GetADTrecs(result->CommaText(),
                                   "ADT_ClientAccountNumber,ADT_MiscUserFields1,ADT_MiscUserFields2,"
                                   "ADT_AccountType,ADT_AccountCode");
    // If no rows come back the accounts are kept unfiltered, in line with the rule below that an
    // account without a row is not dropped.
    if (!rows) return result;
    int i = 0;
    while (i < result->Count()) {
        // A copy is needed, because the item is deleted from the list before its text goes to
        // ExcludedList.
        const std::string acct = (*result)[i];
        bool drop = false;
        {
            // Narrows the rows to this account for the enclosing braces only. The filter has to be
            // gone before the next account is looked up, or its row would be hidden.
            TPushedFilter only(*rows,
                               BuildFieldCondition(adtf::kRecType, adtf::ClientAccountNumber, kSqlOpEquals, acct));
            // An account without a row passes both filters. It stays in the list, and the later
            // account query decides whether the group has usable rows.
            if (rows->IsOnRecord()) {
                // The code filter sees the account code plus whatever stands between brackets in
                // the second user field. Code "Q" with "x [X1] y" gives "Q,X1", and "[]" adds
                // nothing.
                std::string codes = rows->TFldText(adtf::AccountCode);
                const std::string bracketed = TextBetweenChars(rows->TFldText(adtf::MiscUserFields2), '[', ']');
                if (!bracketed.empty()) codes += "," + bracketed;
                // An account has to pass both filters, and failing either one drops it. An unused
                // filter is empty and so always passes.
                drop = !MatchFilterList(typeFilter, rows->TFldText(adtf::AccountType), typeExcl) ||
                       !MatchFilterList(codeFilter, codes, codeExcl);
            }
        }
        if (drop) {
            // Deleting moves the next account into position i, so i advances only in the other
            // branch. Advancing here as well would skip an account.
            result->Delete(i);
            ExcludedList.Add(acct);
        } else {
            ++i;
        }
    }
    return result;
}

// ---- account and client rows, master account

std::uint8_t TBaseReport::GetADTandCDTrecsForSubRptAcctList(std::unique_ptr<TADOrec>& RptADTrecs,
                                                            std::unique_ptr<TADOrec>& RptCDTrecs,
                                                            ByteSet* /*ipADTFldSet*/, ByteSet* /*ipCDTfldSet*/) {
    // Answers 1 when no account or account row is left and 0 otherwise. On 1 both record sets are
    // null, so callers must test the result before using them.
    const bool isXref = RptRunType == tReportTypes::xrefReport;
    const bool isPf = RptRunType == tReportTypes::pfReport;
    // The "*" of a cross-reference report is not empty, which also keeps the master search in the
    // loop and the fallback after it from running.
    RptMstrAcctNum = isXref ? "*" : "";
    RptMstrClientId.clear();
    RptMstrFYEnd = 0;
    RptADTrecs.reset();
    RptCDTrecs.reset();

    if (!SubRptAcctList || SubRptAcctList->IsEmpty()) {
        WriteToReportLog("You have applied a Report Account Code filter which results in no accounts being selected.");
        WriteToReportLog("Please correct your report special options settings..");
        return 1;
    }
    RptADTrecs = FsvOps->GetADTrecs(SubRptAcctList->CommaText(), "*");
    QuotedAcctList.clear();
    if (!RptADTrecs || !RptADTrecs->IsOnRecord()) {
        RptADTrecs.reset();
        WriteToReportLog("No accounts selected. Please correct your report special options settings for Exclusions..");
        return 1;
    }

    StringList accts, clients;
    const bool feeMaster = SearchesFeeMasterAcct();
    for (RptADTrecs->First(); !RptADTrecs->Eof(); RptADTrecs->Next()) {
        const std::string acct = RptADTrecs->TFldText(adtf::ClientAccountNumber);
        const std::string client = RptADTrecs->TFldText(adtf::TaxIdentifier);
        accts.Add(QuotedStr(acct));
        clients.Add(QuotedStr(client));
        // Only the first match counts, since the number is no longer empty afterwards. The fee
        // family goes by its fee-master flag, other families by IsMergeMaster.
        if (RptMstrAcctNum.empty() && isPf) {
            bool master;
            if (feeMaster) {
                master = RptADTrecs->TFldValue(adtf::FeeMstr).AsBoolean();
            } else {
                master = IsMergeMaster(*RptADTrecs);
            }
            if (master) {
                RptMstrAcctNum = acct;
                if (RptMstrClientId.empty()) RptMstrClientId = client;
            }
        }
        // Tested after the search in the same pass, so the row that has just become master
        // supplies its own fiscal year end.
        if (!RptMstrAcctNum.empty() && acct == RptMstrAcctNum)
            RptMstrFYEnd = RptADTrecs->TFldValue(adtf::FiscalYE).AsDate();
    }
    QuotedAcctList = accts.CommaText();
    // The loop ended past the last row. Going back gives the fallback below a row to read and
    // leaves the caller on the first account.
    RptADTrecs->First();
    // A pfReport without a flagged master takes the first row: number, client and fiscal year end
    // all come from that one account.
    if (isPf && RptMstrAcctNum.empty()) {
        RptMstrAcctNum = RptADTrecs->TFldText(adtf::ClientAccountNumber);
        RptMstrClientId = RptADTrecs->TFldText(adtf::TaxIdentifier);
        RptMstrFYEnd = RptADTrecs->TFldValue(adtf::FiscalYE).AsDate();
    }

    RptCDTrecs = FsvOps->GetCDTrecs(clients.CommaText(), "*");

    AcctIdxList = GetMktIndexListForAcct(RptMstrAcctNum);
    // An index that is already set wins. Otherwise the first entry of the master account's list
    // supplies it.
    if (AlphaBetaIndex.empty() && AcctIdxList && AcctIdxList->Count() > 0) {
        double pct = 0;
        std::string symbol;
        const std::string name = AcctIdxList->Names(0);
        // An entry of the form name=value is parsed by its name part, any other entry as a whole.
        // Only the symbol is used afterwards and the percentage is discarded.
        ParsePercentText(name.empty() ? (*AcctIdxList)[0] : name, pct, symbol);
        AlphaBetaIndex = Trim(symbol);
    }
    return 0;
}

// ---- the report data set

void TBaseReport::DefineRptDataSet(TADOQuery* SrcAdoQuery, TADODataSet*& ObjDataSet, const std::string& SortStr,
                                   bool InitRptDataSet) {
    WriteToReportLog("DefineRptDataSet");
    const TDateTime started = Now();

    // A set passed in is reused only while it has no definitions. Otherwise a new one is made and
    // handed to SetRptDataSet; the raw pointer stays valid because moving the unique_ptr does not
    // move the set. Pointers a caller took to the former set should not be used after this.
    if (!ObjDataSet || !ObjDataSet->FieldDefs().empty()) {
        auto fresh = std::make_unique<MemDataSet>();
        ObjDataSet = fresh.get();
        SetRptDataSet(std::move(fresh));
    }
    MemDataSet& ds = *ObjDataSet;
    // Query columns go in first and in query order. The row copy works by position, so a column
    // placed ahead of them would shift the values.
    for (int i = 0; SrcAdoQuery && i < SrcAdoQuery->FieldCount(); ++i) {
        Field& f = SrcAdoQuery->Fields(i);
        if (!rbds::HasFieldDef(ds, f.FieldName())) ds.AddFieldDef(f.FieldName(), f.DataType(), f.Size());
    }

    RepCustomFldsList = std::make_unique<StringList>(true);
    const std::string sortLower = LowerCase(SortStr);
    for (int i = 0; i < RptFldsList.Count(); ++i) {
        const TRptFldObj* fld = RptFldsList.ObjectAs<TRptFldObj>(i);
        if (!fld) continue;
        const std::string name = fld->GetFldName();
        if (SrcAdoQuery && SrcAdoQuery->FindField(name)) continue;
        // A plain substring test without case, so a name that is part of a longer name in the sort
        // also counts. In "rf_Sorted ASC, acct ASC" the field rf_Sorted is found and gets a column
        // even when it is not selected.
        const bool inSort = !name.empty() && sortLower.find(LowerCase(name)) != std::string::npos;
        // Any one of three reasons earns a column: the field is selected, its FieldID is -1, or
        // the sort names it.
        if (!DisplayField(fld->RptFldId) && fld->FieldID != -1 && !inSort) continue;
        auto clone = std::make_unique<TRptFldObj>();
        clone->CloneFrom(*fld);
        RepCustomFldsList->AddObject(name, clone.release());
    }

    // Made from the cloned fields, so it has to come before RepCustomFldsList is released further
    // down.
    TotalsList = std::make_unique<TTotalsList>(ppMainRpt, RepCustomFldsList.get());

    for (int i = 0; i < RepCustomFldsList->Count(); ++i) {
        const TRptFldObj* fld = RepCustomFldsList->ObjectAs<TRptFldObj>(i);
        // Both the field's id text and its full name are checked, so a field does not get a second
        // column under its other name.
        if (rbds::HasFieldDef(ds, fld->FieldIDstr)) continue;
        const std::string name = fld->GetFldName();
        if (rbds::HasFieldDef(ds, name)) continue;
        ds.AddFieldDef(name, fld->FieldType, fld->FieldType == ftString ? rbds::kDefinedTextSize : 0);
    }
    RepCustomFldsList.reset();

    rbds::AddAuxColumns(ds);
    ds.CreateDataSet();

    if (InitRptDataSet && SrcAdoQuery) InitializeDataSet(SrcAdoQuery, &ds);
    // Set after the rows are copied, so they are appended with no sort in force. The columns it
    // names must exist by now, which is why fields in SortStr were given one above.
    ds.SetSort(SortStr);
    WriteToReportLog("Report DefineRptDataSet done..." + FormatTimeStampMs(Now() - started));
}

// The caller owns the open, empty set. Unlike DefineRptDataSet there is no query and no sort, so a
// field needs to be selected or to have FieldID -1.
std::unique_ptr<MemDataSet> TBaseReport::DefineCustomRptDataSet(const StringList& CustFldsList) {
    auto ds = std::make_unique<MemDataSet>();
    for (int i = 0; i < CustFldsList.Count(); ++i) {
        const TRptFldObj* fld = CustFldsList.ObjectAs<TRptFldObj>(i);
        if (!fld) continue;
        const std::string name = fld->GetFldName();
        // The selection is looked up by the position of the name in FldNameList and not by the
        // object's own RptFldId.
        if (!DisplayField(GetFldNameIndex(FldNameList.get(), name)) && fld->FieldID != -1) continue;
        if (rbds::HasFieldDef(*ds, name)) continue;
        ds->AddFieldDef(name, fld->FieldType, fld->FieldType == ftString ? rbds::kCustomTextSize : 0);
    }
    rbds::AddAuxColumns(*ds);
    ds->CreateDataSet();
    return ds;
}

// Appends to what Dest already holds and leaves Src past its last row. With an empty source Dest
// stays untouched and no log line is written.
void TBaseReport::InitializeDataSet(TCustomADODataSet* Src, TADODataSet* Dest) {
    if (!Src || !Dest) return;
    Src->First();
    if (Src->Eof()) return;
    WriteToReportLog("InitializeDataSet");
    const rbds::ResetColumns reset(*Dest);
    for (; !Src->Eof(); Src->Next()) rbds::AppendCopiedRow(*this, *Src, *Dest, reset);
}

// Copies just the row on which the source stands and does not move it, so the caller must position
// the source first. The reset columns are searched again on each call; InitializeDataSet finds
// them once for a whole run.
void TBaseReport::AppendInitializeDestRecord(TCustomADODataSet* SrcAdoDataSet, TADODataSet* DestADOdataSet) {
    if (!SrcAdoDataSet || !DestADOdataSet) return;
    rbds::AppendCopiedRow(*this, *SrcAdoDataSet, *DestADOdataSet, rbds::ResetColumns(*DestADOdataSet));
}

// Each value of a row copy passes through here, so a conversion made at this point reaches both
// the full copy and the single-row copy.
Variant TBaseReport::GetSrcFldValue(const Field& SrcField) { return SrcField.AsVariant(); }

// ---- computed columns and the group-value sort

void TBaseReport::FillDataSetCustFields(TADODataSet* iObjDataSet, bool FillAllFlds) {
    if (!iObjDataSet) return;
    TADODataSet& ObjDataSet = *iObjDataSet;
    WriteToReportLog(" FillDataSetCustFields DataSet, Fields Ct=" + std::to_string(ObjDataSet.FieldCount()));
    // The sort is lifted while rows are edited. A value posted into a sorted column could move its
    // row, and the loop would then miss rows or meet them twice.
    std::string sortText = ObjDataSet.Sort();
    ObjDataSet.SetSort("");
    ObjDataSet.First();

    // Links a data set column to its report field, so names are searched once before the loop and
    // not again for each row. Failed keeps a column that throws on many rows to one log line.
    struct Computed {
        int Col;
        int RptFldId;
        std::string Name;
        bool Failed = false;
    };
    std::vector<Computed> cols;
    // The column keeps its value; its first failure is worth a line, a repeat per row is not.
    auto LogColumnFailure = [this](Computed& col, const std::string& what) {
        if (!col.Failed)
            WriteToReportLog(" FillDataSetCustFields: column " + col.Name + " could not be computed: " + what);
        col.Failed = true;
    };
    for (int c = 0; c < ObjDataSet.FieldCount(); ++c) {
        const TRptFldObj* fld = GetRptFldObjByName(&RptFldsList, ObjDataSet.Fields(c).FieldName());
        // A TType of 250 or more marks a computed field. Other report fields are recalculated only
        // with FillAllFlds, and columns without a report field, such as the auxiliary ones, are
        // skipped.
        if (fld && (FillAllFlds || fld->TType >= 250))
            cols.push_back({c, fld->RptFldId, ObjDataSet.Fields(c).FieldName()});
    }

    int rowCt = 0;
    for (; !ObjDataSet.Eof(); ObjDataSet.Next()) {
        ObjDataSet.Edit();
        for (Computed& col : cols) {
            // One try per cell: a failing column keeps its old value in this row, while the
            // remaining columns and rows are still computed and posted.
            try {
                ObjDataSet.Fields(col.Col).SetAsVariant(GetValueForFldId(col.RptFldId, true, nullptr));
            } catch (const std::exception& e) {
                LogColumnFailure(col, e.what());
            } catch (...) {
                LogColumnFailure(col, "unknown error");
            }
        }
        ObjDataSet.Post();
        ++rowCt;
        if (rowCt == 1 || rowCt % 10 == 0) WriteToReportLog(std::to_string(rowCt));
    }

    if (SortGroupByValues > 0) {
        WriteToReportLog(" FillDataSetCustFields  SortGroupByValues=" + std::to_string(SortGroupByValues));
        std::string valueCol;
        StringList secSort;
        if (RptDM) RptDM->GetAllSecSortFieldList(secSort);
        // The value column is the first secondary sort field if there is one, else the leftmost
        // detail column. If neither exists the ranking is skipped and the original sort returns.
        if (secSort.Count() > 0) {
            valueCol = rbds::FirstWord(secSort.Names(0).empty() ? secSort[0] : secSort.Names(0));
        } else if (VisFldNamesListInOrder.Count() > 0) {
            valueCol = rbds::FirstWord(VisFldNamesListInOrder[0]);
            // A detail name that contains neither "rf" nor "ppo_" gets the prefix: mktvalue
            // becomes ppo_mktvalue, while rf_value is used as it stands.
            if (valueCol.find("rf") == std::string::npos && valueCol.find("ppo_") == std::string::npos)
                valueCol = "ppo_" + valueCol;
        }
        if (!valueCol.empty()) {
            StringList items;
            // Strict splitting is needed so that blanks do not separate items: "grp ASC, rf_value
            // DESC" has to give two items and not four.
            items.SetStrictDelimiter(true);
            items.SetDelimitedText(sortText);
            StringList groupCols;
            // Takes the leading sort columns up to the chosen number of levels. The value column
            // is passed over, because it is what the groups are ranked by.
            for (int i = 0; i < items.Count() && groupCols.Count() < SortGroupByValues; ++i) {
                if (items[i].find(valueCol) != std::string::npos) continue;
                std::string item = Trim(items[i]);
                if (const std::size_t asc = UpperCase(item).find(" ASC"); asc != std::string::npos) item.resize(asc);
                groupCols.Add(item);
            }
            if (!groupCols.IsEmpty() && SetGroupOrderByValues(&ObjDataSet, groupCols, valueCol) == 0) {
                // The rank replaces the innermost group column. With two levels, "grp ASC, sub
                // ASC, rf_value ASC" loses "sub ASC," at position 9 and gets the rank in that
                // place: "grp ASC, rf_GrpOrder ASC, rf_value ASC". With one level the rank goes to
                // the very front.
                const std::string removed = LowerCase(groupCols[groupCols.Count() - 1] + " ASC,");
                std::size_t at = LowerCase(sortText).find(removed);
                if (at != std::string::npos) sortText.erase(at, removed.size());
                if (SortGroupByValues == 1)
                    sortText.insert(0, "rf_GrpOrder ASC, ");
                else
                    sortText.insert(at == std::string::npos ? 0 : at, "rf_GrpOrder ASC,");
            }
        }
    }

    // Reached whether or not the ranking worked. After a result of 1 the text is still the
    // original sort.
    ObjDataSet.SetSort(sortText);
    WriteToReportLog(" FillDataSetCustFields done");
}

// Answers 1 before touching any row when a column is missing or has an unsuitable type, and 0 once
// the ranks are written. The group with the largest total gets rank 0.
std::uint8_t TBaseReport::SetGroupOrderByValues(TADODataSet* iObjDataSet, const StringList& GroupCols,
                                                const std::string& ValueCol) {
    if (!iObjDataSet) return 1;
    TADODataSet& ObjDataSet = *iObjDataSet;
    Field* value = ObjDataSet.FindField(ValueCol);
    Field* order = ObjDataSet.FindField("rf_GrpOrder");
    if (!value || !order || !rbds::IsGroupValueType(value->DataType())) return 1;
    std::vector<Field*> groups;
    for (int i = 0; i < GroupCols.Count(); ++i) {
        Field* f = ObjDataSet.FindField(GroupCols[i]);
        if (!f || f->DataType() != ftString) return 1;
        groups.push_back(f);
    }

    // Lifts the sort itself and does not rely on FillDataSetCustFields having done so, since it
    // can also be called directly on a sorted set.
    const std::string sortText = ObjDataSet.Sort();
    ObjDataSet.SetSort("");
    // Totals by key in the order keys first appear, and each row's key slot: the second pass meets
    // the rows in the same order (no sort, and posting keeps a row in its place).
    std::vector<double> totals;
    std::vector<std::size_t> rowSlots;
    std::unordered_map<std::string, std::size_t> slot;
    for (ObjDataSet.First(); !ObjDataSet.Eof(); ObjDataSet.Next()) {
        // A new key takes the next free slot, and a known key keeps its own. Groups 1, 2, 1, 3
        // with values 10, 50, 5, 30 give the slots 0, 1, 0, 2 and the totals 15, 50, 30.
        const auto [it, added] = slot.try_emplace(rbds::GroupKey(groups), totals.size());
        if (added) totals.push_back(0.0);
        totals[it->second] += value->AsFloat();
        rowSlots.push_back(it->second);
    }
    std::vector<std::size_t> byTotal(totals.size());
    for (std::size_t i = 0; i < byTotal.size(); ++i) byTotal[i] = i;
    // Sorts slot numbers and leaves the totals in place. Because it is stable, groups with equal
    // totals stay in the order in which they first appeared.
    std::stable_sort(byTotal.begin(), byTotal.end(),
                     [&](std::size_t a, std::size_t b) { return totals[a] > totals[b]; });
    std::vector<int> rank(totals.size());
    // Turns the order round, from place to slot into slot to place. Totals 15, 50, 30 give the
    // order 1, 2, 0 and thus the ranks 2, 0, 1, so the four rows receive 2, 0, 2, 1.
    for (std::size_t r = 0; r < byTotal.size(); ++r) rank[byTotal[r]] = static_cast<int>(r);
    std::size_t row = 0;
    for (ObjDataSet.First(); !ObjDataSet.Eof() && row < rowSlots.size(); ObjDataSet.Next(), ++row) {
        ObjDataSet.Edit();
        order->SetAsInteger(rank[rowSlots[row]]);
        ObjDataSet.Post();
    }
    ObjDataSet.SetSort(sortText);
    return 0;
}

// ---- filter stacks

void TBaseReport::PushFilter(int rectype, TCustomADODataSet* AdoDataSet, const std::string& NewFilter) {
    // The number picks the stack, so a pop has to use the same number and data set as its push. A
    // null set or a number outside the table is ignored.
    if (!AdoDataSet || rectype < 0 || rectype >= static_cast<int>(FiltersStack.size())) return;
    auto& stack = FiltersStack[static_cast<std::size_t>(rectype)];
    if (!stack) stack = std::make_unique<StringList>();
    // The newest entry sits at index 0, where PopFilter takes it. Only the filter text is saved,
    // not whether filtering was on.
    stack->Insert(0, AdoDataSet->Filter());
    // Filtering is off while the text changes and comes on again with the new text. The cursor
    // then goes to the first matching row.
    AdoDataSet->SetFiltered(false);
    AdoDataSet->SetFilter(NewFilter);
    AdoDataSet->SetFiltered(true);
    AdoDataSet->First();
}

void TBaseReport::PopFilter(int rectype, TCustomADODataSet* AdoDataSet) {
    if (!AdoDataSet || rectype < 0 || rectype >= static_cast<int>(FiltersStack.size())) return;
    auto& stack = FiltersStack[static_cast<std::size_t>(rectype)];
    if (!stack || stack->IsEmpty()) return;
    // Filtering ends up on even if it was off before the push. Unlike PushFilter this does not go
    // to the first row, so a caller that wants to loop must do that itself.
    AdoDataSet->SetFiltered(false);
    AdoDataSet->SetFilter((*stack)[0]);
    AdoDataSet->SetFiltered(true);
    stack->Delete(0);
}

// ---- selection tests

bool TBaseReport::DisplayField(int RptFldId) const {
    // An id also has to lie inside the name list, so a set bit beyond it counts as not selected.
    // The sets hold 256 ids each: id 1300 is bit 20 of set 5.
    if (!FldNameList || RptFldId < 0 || RptFldId >= FldNameList->Count() || RptFldId >= 2048) return false;
    return SelectedFieldsSets[static_cast<std::size_t>(RptFldId / 256)].Has(RptFldId % 256);
}

bool TBaseReport::DisplayAnyFields(int Fld0, int Fld1, int Fld2, int Fld3, int Fld4) const {
    if (DisplayField(Fld0)) return true;
    // A zero ends the list, so ids after it are not tested: (5, 0, 7, 0, 0) looks at 5 alone. Fld0
    // is tested before this rule applies.
    for (const int id : {Fld1, Fld2, Fld3, Fld4}) {
        if (id == 0) return false;
        if (DisplayField(id)) return true;
    }
    return false;
}

// Both ends belong to the range. A start above the end gives false.
bool TBaseReport::FieldsSelected(int rf_Start, int rf_End) const {
    for (int id = rf_Start; id <= rf_End; ++id)
        if (DisplayField(id)) return true;
    return false;
}

bool TBaseReport::AnyChartsSelected(const ByteSet& ChartSet) const {
    for (int id = 0; id < 256; ++id)
        if (ChartSet.Has(id) && SelectedChartsSet.Has(id)) return true;
    return false;
}

// ---- table field sets

void TBaseReport::BuildDBFldSetsFromSelectedFlds() {
    // Only adds bits and does not clear the sets, so call it on fresh ones. pDBFldSets must point
    // to at least 26 entries.
    if (!pDBFldSets) return;
    for (int rt = 1; rt <= rbds::kMaxDBFldRecType; ++rt) {
        std::string prefix = LowerCase(RecTypeFieldPrefix(rt));
        if (prefix.size() > rbds::kRecTypePrefixChars) prefix.resize(rbds::kRecTypePrefixChars);
        // An empty prefix would be found at position 0 of each name and claim all of them for this
        // record type.
        if (prefix.empty()) continue;
        ByteSet& set = pDBFldSets[rt - 1];
        for (int i = 0; i < SelectedFldNameList.Count(); ++i) {
            const std::string entry = LowerCase(SelectedFldNameList[i]);
            // The prefix may stand inside the entry. In "st_adt_accounttype" it is found at 3, and
            // the look-up gets "adt_accounttype".
            const std::size_t at = entry.find(prefix);
            if (at == std::string::npos) continue;
            const int fldId = FieldIdByName(rt, std::string_view(entry).substr(at));
            // Id 0 means that the record type has no such field. Server look-up fields are left
            // out of the table sets.
            if (fldId != 0 && !TheGlobalBL().QVBL_IsSrvLookupFld(rt, fldId)) set.Include(fldId);
        }
    }
}

std::uint8_t TBaseReport::GetRptFldsForTableType(std::uint8_t TableType, StringList& RepFldsList) {
    // Cleared before the checks, so the caller gets an empty list and not an old one when nothing
    // applies. The result is 0 in each case.
    RepFldsList.Clear();
    if (!pDBFldSets || TableType == 0 || TableType > rbds::kMaxDBFldRecType) return 0;
    const ByteSet& set = pDBFldSets[TableType - 1];
    if (set.IsEmpty()) return 0;
    // May be null, in which case no field is held back. Names are added by rising field id, not in
    // the order of selection.
    const TTabBase* tab = TheGlobalBL().GetTabBaseFromRecType(TableType);
    for (int id = 1; id <= 127; ++id)
        if (set.Has(id) && !(tab && tab->NoReportFldSet.Has(id)))
            RepFldsList.Add(std::string(FieldNameById(TableType, id)));
    return 0;
}

// ---- custodian look-up

std::string TBaseReport::CustodianAcctLookup(const std::string& AcctNum, const std::string& AcctId,
                                             std::string& SubAcctSymb, std::string& SweepFund,
                                             std::string& SubAcctDescrip) {
    // Output arguments may hold values of an earlier call, so these two are emptied before the
    // early return for a missing id.
    SubAcctSymb.clear();
    SubAcctDescrip.clear();
    if (AcctId.empty()) return {};
    const std::string key = Utf8Truncate(AcctNum, rbds::kAcctKeyChars) + "+" + Utf8Truncate(AcctId, rbds::kAcctIdKeyChars);
    // The cache lives in SubAcctList as name=value entries. A hit is answered without the
    // database, so rows changed after the first look-up are not noticed.
    if (const int at = SubAcctList->IndexOfName(key); at >= 0) {
        StringList parts;
        parts.SetStrictDelimiter(true);
        parts.SetDelimiter(';');
        // With quoting off and strict splitting on, quotes and blanks in a description are kept as
        // plain characters.
        parts.SetQuoteChar('\0');
        parts.SetDelimitedText(SubAcctList->ValueFromIndex(at));
        auto part = [&](int i) { return i < parts.Count() ? parts[i] : std::string(); };
        SubAcctSymb = part(1);
        SweepFund = part(2);
        SubAcctDescrip = part(3);
        return part(0);
    }
    const std::string custodian = FsvOps->GetBDAcctNumFromAcctID(AcctNum, AcctId, "", SubAcctSymb, SweepFund,
                                                                 SubAcctDescrip);
    // Stored even when no custodian was found, so a repeated miss is not queried again. The entry
    // looks like "A1+S1=CUST-1;SUB;MMF;Main", and the parts must keep the order in which they are
    // read above.
    SubAcctList->Add(key + "=" + custodian + ";" + SubAcctSymb + ";" + SweepFund + ";" + SubAcctDescrip);
    return custodian;
}

}  // namespace qv
