/*
 * Holds the shared logic of a report run: it reads a report template and its options into working
 * state, builds the data set the report prints from, and cleans up after each group of accounts.
 * The constructor only stores its arguments, so CreateRptLogic must run before anything else.
 * CreateFillPrecomputeExpandEtcRptDataSet then filters the accounts, reads their records, and
 * calls the fill, computation, expansion and sort steps in a fixed order. Many of those steps are
 * empty or minimal here and serve as defaults for report families. RunTimeParams and RptDM are
 * borrowed, and the run changes some of their state for a while and puts it back.
 */
#include "reports/framework/rpt_BaseRep.h"

#include <algorithm>
#include <utility>

#include "calcs/fsv_RptPfcalcs.h"
#include "finops/CalcsIntf.h"
#include "finops/TFsvOps.h"
#include "foundation/QVTypes.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_dates.h"
#include "foundation/fs_Fins.h"
#include "foundation/fs_Fins_calendar.h"
#include "platform/db/DataSet.h"
#include "platform/db/Field.h"
#include "platform/db/MemDataSet.h"
#include "platform/db/Query.h"
#include "platform/report/TppBand.h"
#include "platform/report/TppComponent.h"
#include "platform/report/TppReport.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/RestoreOnExit.h"
#include "platform/rtl/Strings.h"
#include "reports/framework/TBaseRepDM.h"
#include "reports/framework/rpt_BaseRep_setup.h"
#include "reports/framework/rpt_Charts.h"
#include "reports/framework/rpt_Procs.h"
#include "reports/framework/rpt_Procs_engine.h"
#include "reports/framework/rpt_Procs_utils.h"
#include "schema/TGlobalBL.h"
#include "schema/fs_TabDefs.h"
#include "schema/fs_Types.h"
#include "schema/fsv_ADOrec.h"
#include "schema/io_ClBk.h"

namespace qv {

namespace rpt_BaseRep_detail {

void Trace(std::string_view text) {
    if (cDebugLevel > 0) DebugTrace(text);
}

// The text of a visible component as its OrigVisibleList entry keeps it, and the font it keeps.
void AddOrigVisibleEntry(StringList& list, TppComponent* c) {
    // Each entry has the form name=text with the name in lower case, so a label lblTitle with
    // caption Holdings is kept as "lbltitle=Holdings". Lookups must use the lower-case name.
    const std::string key = LowerCase(c->Name()) + "=";
    if (dynamic_cast<TppDBText*>(c) || dynamic_cast<TppVariable*>(c)) {
        // Data-bound text and variables have no fixed text to keep, so the value stays empty and a
        // copy of the font goes along as the entry's object. The release gives up ownership here,
        // leaving the list entry as the holder.
        list.AddObject(key, std::make_unique<TOrigFontObj>(c->Font).release());
    } else if (auto* memo = dynamic_cast<TppMemo*>(c)) {
        list.Add(key + memo->Text());
    } else if (auto* label = dynamic_cast<TppLabel*>(c)) {
        list.Add(key + label->Caption());
    } else {
        list.Add(key);
    }
}

// Turns a stored comma-separated option into a list. The text is put in upper case first, so a
// type entered as "cs" is listed as "CS" and comparisons should use upper case. An empty option is
// expected to give a list that callers test with Count, not a null pointer.
std::unique_ptr<StringList> TypesListFromOption(const std::string& value) {
    auto list = std::make_unique<StringList>();
    list->SetCommaText(StripTrailingComment(TrimQuotedList(UpperCase(value))));
    return list;
}

}  // namespace rpt_BaseRep_detail

// Takes ownership of the setup object but only borrows the data module, report and parameters. The
// real preparation waits for CreateRptLogic, because hooks called from a constructor would reach
// the base versions and not a derived family's.
TBaseReport::TBaseReport(TBaseRepDM* iRptDM, TppReport* ippMainRpt, TDMInfoRec* iRunTimeParams,
                         StringList* iSpecialParams, std::unique_ptr<TRptSetup> iRptSetup, std::uint8_t iPrimeTableType)
    : RunTimeParams(iRunTimeParams),
      ppMainRpt(ippMainRpt),
      SpecialParams(iSpecialParams),
      RptDM(iRptDM),
      PrimeTableType(iPrimeTableType),
      RptSetup(std::move(iRptSetup)) {}

// Resets the whole working state, then derives it from the template, in an order that matters: the
// setup fills the field names, which the component and group scans look up, and the regions are
// found before the layout hooks and spacings use them.
void TBaseReport::CreateRptLogic() {
    using namespace rpt_BaseRep_detail;
    // The class has to be read now, since the setup object is freed further down. Only the low
    // byte is kept, so 261 would become 5; without a setup the class is 0.
    const std::int32_t setupClass = RptSetup ? RptSetup->ReportClass : 0;
    RptRunClass = static_cast<std::uint8_t>(setupClass & 0xFF);
    RptRunType = ReportIdToReportKind(static_cast<std::int16_t>(RptRunClass), kUnknownClassReportKind);
    ROIcalc = nullptr;
    AllPVLrecs.reset();
    AcctsValDatesLists.reset();
    SubRptAcctList.reset();
    OrigGroupAcctList.Clear();
    if (RunTimeParams && RunTimeParams->GroupedAccountsList)
        for (int i = 0; i < RunTimeParams->GroupedAccountsList->Count(); ++i)
            OrigGroupAcctList.Add((*RunTimeParams->GroupedAccountsList)[i]);
    // These copies let ReportGroupDoneCleanUp put the caller's dates back after a run has changed
    // them.
    OrigRTStartDate = RunTimeParams ? RunTimeParams->StartDate : 0;
    OrigRTEndDate = RunTimeParams ? RunTimeParams->EndDate : 0;
    UseDates = TUseDates::UseNoDates;
    DataStartDate = OrigRTStartDate;
    FirstTrnDate = 0;
    FsvOps = std::make_unique<TFsvOps>(Utf8Truncate(RunTimeParams ? RunTimeParams->iUserName : std::string(), 255));
    TBaseRepDM* dm = RptDM;
    // The lambda captures the data module pointer and not this object, so the call-back keeps
    // working after ReleaseFacade has handed it on, as long as the data module lives.
    SrvDBCallBack = std::make_unique<TIOCallBackType>(
        nullptr, [dm](TObject*, const std::string& text) { if (dm) dm->QVProgress(text); },
        TCallBackTerminateFuncType{}, dm ? dm->DBConnection() : nullptr);
    // The facade gets a plain pointer, so the call-back object must outlive it; the destructor
    // frees them in that order.
    FsvOps->SetCallback(SrvDBCallBack.get());
    // One pass always; the engine's own pagination keeps groups apart.
    if (ppMainRpt) {
        ppMainRpt->PassSetting = psOnePass;
        for (int g = 0; g < std::min(2, ppMainRpt->GroupCount()); ++g) ppMainRpt->Groups(g)->KeepTogether = false;
    }
    RptDateList = std::make_unique<TRptDateList>();
    pDBFldSets = pADTFldSet = pCDTFldSet = nullptr;
    ADTrecs.reset();
    CDTrecs.reset();
    ATXrecs.reset();
    SLFrecs.reset();
    SubTotLists.reset();
    AcctIdxList.reset();
    for (auto& stack : FiltersStack) stack = std::make_unique<StringList>();
    RptFldsList.Clear();
    ChartsList.Clear();
    FldNameList = std::make_unique<TQVStrObjList>();
    ClearGroupValueCaches();
    SelectedFldNameList.Clear();
    OptionsList.Clear();
    SelectedChartsSet = ByteSet();
    HdrRgnList.clear();
    FooterRgnList.clear();
    SummaryRgnList.clear();
    PieOrBarChart.reset();
    LineOrAreaChart.reset();
    ChartRgnParams.reset();
    ChartRgn = DetailRgn = AllPageBdrRgn = nullptr;
    RptSymbolsList.reset();
    LabelsInDetail = false;
    UsesGroupHeader = true;
    BeforeChartSpacing = 0;
    HiddenLines = GroupDescription = 0;
    HidePrimaryGrpHdrST = HideGrandTotal = ShowSingleAcctSTs = false;
    // DetailRgn stays null when the detail band has no region named rgn_data, and later users must
    // test for that.
    if (ppMainRpt && ppMainRpt->DetailBand())
        if ((DetailRgn = dynamic_cast<TppRegion*>(ppMainRpt->DetailBand()->FindObject("rgn_data"))))
            DetailRgn->Stretch = true;
    if (ppMainRpt && ppMainRpt->PageStyle() && RptDM) {
        TppBand* band = nullptr;
        AllPageBdrRgn = RptDM->GetRegionInReportOrBand("Rgn_AllPageBorder", band);
    }
    DetailChartNameList.Clear();
    OrigVisibleList.Clear();
    // Sorting has to be on before the first entry is added, because a string list applies its
    // duplicate rule only while it is sorted.
    OrigVisibleList.SetSorted(true);
    OrigVisibleList.SetDuplicates(dupIgnore);
    if (ppMainRpt)
        for (TppBand* band : ppMainRpt->Bands()) {
            // A hidden band is skipped with all its components, even those marked visible
            // themselves.
            if (!band->Visible) continue;
            OrigVisibleList.Add(LowerCase(band->Name()) + "=");
            for (TppComponent* c : band->Objects())
                if (c->Visible) AddOrigVisibleEntry(OrigVisibleList, c);
        }
    // The calculator holds a reference to the facade, so it must be created after it and freed
    // before it.
    PfCalcs = std::make_unique<TRptPfcalcs>(*FsvOps);
    RptStartDate = RptEndDate = 0;
    QuotedAcctList.clear();
    OrigTitle.clear();
    OrigSubTitle.clear();
    Shape_PageStyleAll = Shape_PageStyleHeader = Shape_PageStyleBody = Shape_PageStyleFooter = 0;
    if (RptSetup) {
        // The setup's only job here is to fill these lists; it is freed straight after. Everything
        // below that looks up a field name depends on this call having run.
        RptSetup->SetReportLists(PrimeTableType, &RptFldsList, &ChartsList, FldNameList.get(), &OptionsList);
        RptSetup.reset();
    }
    Trace("  In TBaseReport.Create, after RptSetup.SetReportLists etc...");
    for (auto& set : SelectedFieldsSets) set = ByteSet();
    if (ppMainRpt)
        for (TppBand* band : ppMainRpt->Bands())
            for (TppComponent* c : band->Objects()) {
                const std::string name = Utf8Truncate(LowerCase(c->Name()), 255);
                // Components are tied to report fields purely by name: a component whose
                // lower-case name is in FldNameList marks that field as selected. Other components
                // are ignored.
                if (const int n = FldNameList->IndexOf(name); n >= 0) {
                    SetSelectedFieldBit(n);
                    SelectedFldNameList.Add(name);
                }
            }
    PrimeSLFBreakFldName.clear();
    BreakList.Clear();
    // Builds one break object per template group, in group order. A group's break name is added to
    // the selected names even when it matches no known field, but BreakFldName is filled and the
    // field bit set only when the lookup succeeds.
    if (ppMainRpt)
        for (int g = 0; g < ppMainRpt->GroupCount(); ++g) {
            auto brk = std::make_unique<TBreakObj>();
            brk->SubTotFldName = Utf8Truncate(ppMainRpt->Groups(g)->BreakName, 40);
            if (SelectedFldNameList.IndexOf(brk->SubTotFldName) < 0) SelectedFldNameList.Add(brk->SubTotFldName);
            if (const int id = GetFldNameIndex(FldNameList.get(), ppMainRpt->Groups(g)->BreakName); id >= 0) {
                brk->BreakFldName = Utf8Truncate((*FldNameList)[id], 40);
                SetSelectedFieldBit(id);
            }
            // The first group that breaks on a field starting with SLF_ wins; later ones do not
            // replace it.
            if (PrimeSLFBreakFldName.empty() && StartsText("SLF_", brk->BreakFldName))
                PrimeSLFBreakFldName = brk->BreakFldName;
            // The name is copied before the call because the order in which arguments are
            // evaluated is not fixed: reading it through brk in the same call as release could
            // meet a null pointer.
            std::string name = brk->SubTotFldName;
            BreakList.AddObject(std::move(name), brk.release());
        }
    FirstNonGrpSortFld.clear();
    HideDetailTypes.clear();
    if (RptDM) {
        StringList sortFlds;
        RptDM->GetAllSecSortFieldList(sortFlds);
        // Only the first secondary sort field is remembered by name, while the loop below makes
        // sure each of them counts as selected, without adding a name twice.
        if (sortFlds.Count() > 0) FirstNonGrpSortFld = sortFlds.Names(0);
        for (int i = 0; i < sortFlds.Count(); ++i)
            if (const std::string name = sortFlds.Names(i); SelectedFldNameList.IndexOf(name) < 0)
                SelectedFldNameList.Add(name);
    }
    Trace("  In TBaseReport.Create, after Breaks, sorting etc...");
    if (RptDM) {
        // A null band makes the lookup search all bands of the report. The parameter is a
        // reference that the call can fill with the band it found, so a separate variable is used.
        TppBand* none = nullptr;
        ColLblRgn = RptDM->GetRegionInReportOrBand("rgn_collbls", none);
        TppBand* summary = ppMainRpt ? ppMainRpt->SummaryBand() : nullptr;
        GrTotRgn = RptDM->GetRegionInReportOrBand("rgn_grandtots", summary);
        // Read again because the previous call takes the band by reference and may have changed
        // it.
        summary = ppMainRpt ? ppMainRpt->SummaryBand() : nullptr;
        AfterGTRgn = RptDM->GetRegionInReportOrBand("rgn_aftergt", summary);
        // Fetches the page style band afresh for each lookup, since each call may overwrite the
        // variable. Without a page style the band is null and the search covers the whole report.
        auto pageStyle = [this](const char* name) {
            TppBand* band = ppMainRpt ? ppMainRpt->PageStyle() : nullptr;
            return RptDM->GetRegionInReportOrBand(name, band);
        };
        PageStyleAllRgn = pageStyle("Rgn_AllPageBorder");
        PageStyleBodyRgn = pageStyle("Rgn_AllBodyBorder");
        PageStyleHdrRgn = pageStyle("Rgn_AllHeaderBorder");
        PageStyleFooterRgn = pageStyle("Rgn_AllFooterBorder");
    }
    Trace("  In TBaseReport.Create, after GetRegionInReportOrBand...");
    RepCustomFldsList.reset();
    TotalsList.reset();
    ROIdaysPerYear = 365.0;
    RiskFreeRate = 3.0;
    AlphaBetaIndex.clear();
    MinROIdays = 30;
    SummaryBandRunTimeHgt = 0;
    // Text files are written row by row, never turned.
    IsRotated = OptionBool("cb_RotatedOrientation") &&
                !(RunTimeParams && RunTimeParams->OutputDest == "TextFile");
    IsMultiLineDetail = OptionBool("cb_MultiLineDetail");
    SetupChartRegion();
    Trace("  In TBaseReport.Create, after SetupChartRegion...");
    MassageDataRegionsLayout();
    ExcludedTypesList = TypesListFromOption(GetSpecialOptionValue("ces_ExcludedSecTypes").AsString());
    if (ExcludedTypesList->Count() > 0)
        WriteToReportLog("\nTYPE EXCLUSIONS ACTIVE!!: " + ExcludedTypesList->CommaText() + "\n");
    IncludedTypesList = TypesListFromOption(GetSpecialOptionValue("ces_IncludedSecTypes").AsString());
    if (IncludedTypesList->Count() > 0)
        WriteToReportLog("\nTYPE INCLUSIONS ACTIVE!!: " + IncludedTypesList->CommaText() + "\n");
    MiscCustomSpecs = Utf8Truncate(GetSpecialOptionValue("ces_MiscCustomSpecs").AsString(), 255);
    Trace("  In TBaseReport.Create, after GetSpecialOptionValue etc");
    UseSubAllocations = false;
    // Spacings in inches, the engine's units.
    for (int i = 0; i < 10; ++i) {
        // The spacing shrinks with each group level, then the template's own space is added and
        // the sum clamped. With a detail height of 0.5, level 0 gives 0.3 / 1 - 0.05 = 0.25, level
        // 1 gives 0.05, level 2 gives 0.01, and level 3 falls below zero and becomes 0. A negative
        // template value can still pull the result down to -0.03.
        double s = 0;
        if (DetailRgn) {
            s = DetailRgn->Height * 0.6 / (2 * i + 1) - 0.05;
            if (s < 0) s = 0;
        }
        const TRptGHGFType kind = i == 0 ? TRptGHGFType::ghgfPrime : i == 1 ? TRptGHGFType::ghgfSec
                                                                             : TRptGHGFType::ghgfOther;
        if (RptDM) s += RptDM->GetAnyGrpSpaceAfter(kind);
        GroupSpacingsArray[static_cast<std::size_t>(i)] = std::clamp(s, -0.03, 0.3);
    }
    RptFormatSettings = GlobalBLExists() ? TheGlobalBL().QVGlbFormatSettings() : ProcessFormatSettings();
    // Header and body start with the same format; the option below changes only the header's copy,
    // so body dates keep the general setting.
    HdrFormatSettings = RptFormatSettings;
    WriteToReportLog("Body Date FormatSettings=" + RptFormatSettings.ShortDateFormat);
    HdrDateFormat = Utf8Truncate(RptFormatSettings.ShortDateFormat, 40);
    {
        const int n = OptionInt("ccb_DateFormat");
        const auto choices = DateFormatChoices();
        // Choice 0 means no override, and an index past the end is ignored. With five choices, 1
        // to 4 take effect.
        if (n > 0 && n < choices->Count()) {
            HdrDateFormat = Utf8Truncate((*choices)[n], 40);
            WriteToReportLog("Header/Title Date FormatSettings=" + HdrDateFormat);
            HdrFormatSettings.ShortDateFormat = HdrDateFormat;
            HdrFormatSettings.LongDateFormat = HdrDateFormat;
        }
    }
    ReqdCFValDateList.reset();
    ChartBitMap.reset();
    ChartPic.reset();
    FirstPassPageCount = 0;
    AcctsProcessed = 0;
    Trace("  Ending TBaseReport.Create");
    RndCurrencyFldsBefSumming = OptionBool("cb_RndCurrencyFldsBefSumming");
    GrpEndValsList.Clear();
    VisFldNamesListInOrder.Clear();
    SubAcctList = std::make_unique<StringList>();
    RptFirstFldName.clear();
    UseMstrAcctBaseCurrency = OptionBool("cb_UseMstrAcctBaseCurrency");
    FXList.reset();
    RptCurrency.clear();
    // Asking with UseEqValue set avoids the replacement of non-numeric text by 0, which would lose
    // the field name needed here.
    AcctSubDescrFld = FieldIdByName(3, GetSpecialOptionValue("ccb_AcctSubDescrFld", true).AsString());
    if (AcctSubDescrFld == 0) AcctSubDescrFld = -1;  // the families read -1 as "no sub-description"
    HideDetailTypes = GetSpecialOptionValue("ces_HideDetailTypes").AsString();
    if (ppMainRpt) ppMainRpt->NoDataBehaviors = GetNoDataBehaviors();
    DoGrTotOnly = false;
}

TBaseReport::~TBaseReport() {
    WriteToReportLog("TBaseReport.Destroy");
    // The cleanup writes the original dates back through RunTimeParams and, for a rotated report,
    // replaces the data module's data set, so both borrowed objects must still be alive when the
    // report is destroyed.
    ReportGroupDoneCleanUp();
    SubTotLists.reset();
    ChartPic.reset();
    ChartBitMap.reset();
    RptDateList.reset();
    OrigVisibleList.Clear();
    for (auto& stack : FiltersStack) stack.reset();
    RptFldsList.Clear();
    ChartsList.Clear();
    FldNameList.reset();
    SelectedFldNameList.Clear();
    OptionsList.Clear();
    BreakList.Clear();
    DetailChartNameList.Clear();
    ExcludedTypesList.reset();
    IncludedTypesList.reset();
    SubAcctList.reset();
    SubRptAcctList.reset();
    OrigGroupAcctList.Clear();
    GrpEndValsList.Clear();
    VisFldNamesListInOrder.Clear();
    FXList.reset();
    RemoveLogoImages();
    // The borrowers go before what they borrow.
    PfCalcs.reset();
    FsvOps.reset();
    SrvDBCallBack.reset();
}

// Hands the facade and its call-back over together, because the facade keeps a plain pointer to
// the call-back. Moving the owners does not move the objects, so that pointer stays valid.
// Afterwards this report has neither and cannot start another run.
TFacadeHandOver TBaseReport::ReleaseFacade() {
    PfCalcs.reset();  // it refers to the facade
    TFacadeHandOver out;
    out.Ops = std::move(FsvOps);
    out.CallBack = std::move(SrvDBCallBack);
    return out;
}

// Spreads field numbers over sets of 256 bits: field 300 goes to set 1, bit 44. Negative numbers
// and numbers beyond the last set are ignored.
void TBaseReport::SetSelectedFieldBit(int RptFldId) {
    if (RptFldId < 0 || RptFldId >= 256 * static_cast<int>(SelectedFieldsSets.size())) return;
    SelectedFieldsSets[static_cast<std::size_t>(RptFldId / 256)].Include(RptFldId % 256);
}

// ---- run sequence

std::uint8_t TBaseReport::CreateFillPrecomputeExpandEtcRptDataSet(TADOQuery* SrcAdoQuery) {
    // Returns 0 when the data set has been prepared and 1 when no account is left to report on.
    // Exceptions from the steps pass through to the caller.
    const TDateTime started = TheClock().Now();
    WriteToReportLog("DoRepRuntimeSetup - Creating, Filling, PreComputing, Expanding RptDataSet...");
    {
        StringList excluded;
        // Stands in for a missing account list; it is static so that the reference below always
        // has a living object to refer to.
        static const StringList kNoAccounts;
        const StringList& group =
            RunTimeParams && RunTimeParams->GroupedAccountsList ? *RunTimeParams->GroupedAccountsList : kNoAccounts;
        SubRptAcctList.reset();
        SubRptAcctList = GetFilteredGroupAcctList(group, excluded);
        WriteToReportLog("Accts Excluded by Report Filter: " + excluded.CommaText());
    }
    WriteToReportLog("ExcludedAcctList freed..");
    if (!SubRptAcctList) SubRptAcctList = std::make_unique<StringList>();
    SubRptAcctList->SetCaseSensitive(false);
    ADTrecs.reset();
    CDTrecs.reset();
    ClearGroupValueCaches();
    WriteToReportLog("GetADTandCDTrecsForSubRptAcctList..");
    const std::uint8_t read = GetADTandCDTrecsForSubRptAcctList(ADTrecs, CDTrecs, pADTFldSet, pCDTFldSet);
    // Leaves before any runtime setup or fill when reading failed or no account survived the
    // filter. The steps below need a non-null RunTimeParams and at least one account record.
    if (read != 0 || !ADTrecs || ADTrecs->IsEmpty() || QuotedAcctList.empty()) {
        WriteToReportLog("All Accounts Filtered or Marked No Report");
        return 1;
    }
    WriteToReportLog("ReloadAcctLogoImages");
    ReloadAcctLogoImages();
    WriteToReportLog("DoRepRuntimeSetup");
    DoRepRuntimeSetup(*RunTimeParams);
    std::string taxClasses;
    if (CDTrecs) {
        // Collects the non-empty tax classes as a quoted list with a comma before each, so A and B
        // give ,'A','B' and the first comma is cut off afterwards. Repeated classes are not
        // removed.
        for (CDTrecs->First(); !CDTrecs->Eof(); CDTrecs->Next())
            if (Field* f = CDTrecs->FindField("CDT_TaxRateClass"))
                if (const std::string cls = Utf8Truncate(f->AsString(), 40); !cls.empty())
                    taxClasses += "," + QuotedStr(cls);
        // The loop leaves the cursor at the end, so it is moved back for the next reader.
        CDTrecs->First();
    }
    if (!taxClasses.empty()) taxClasses.erase(0, 1);
    ATXrecs.reset();
    ATXrecs = FsvOps->GetATXrecsForTaxRateClassesAndEndDate(taxClasses, GetRptEndDate());
    // The family sees the filtered accounts as the group's, whatever way it leaves.
    WriteToReportLog("CreateFillPrecomputeExpandEtcRptDataSet.FillRptDataSet");
    {
        // Remembers the caller's list and puts the pointer back on every way out, including an
        // exception. SubRptAcctList must not be replaced inside this block, because RunTimeParams
        // points at it meanwhile.
        RestoreOnExit<StringList*> keepGroup(RunTimeParams->GroupedAccountsList);
        RunTimeParams->GroupedAccountsList = SubRptAcctList.get();
        // Foreign-cash moves a family shows end with its fill, also when it fails half-way: the rest
        // of the run reads the stored transactions.
        struct TDropMovesOnExit {
            TBaseReport& rep;
            // Locals are destroyed in reverse order, so this runs while GroupedAccountsList still
            // points at the filtered accounts. It also runs while an exception is passing, so
            // nothing may be thrown out of it.
            ~TDropMovesOnExit() { rep.MergeTempTransRecs(); }
        } dropMoves{*this};
        FillRptDataSet(SrcAdoQuery);
        if (TADODataSet* ds = GetRptDataSet(); ds && ds->Active() && ds->RecordCount() > 0)
            WriteToReportLog("GetRptDataSet.RecordCount=" + IntToStr(ds->RecordCount()), 1);
        // A fill that leaves the source query closed gets it opened here, provided it has SQL
        // text, because the computation and expansion steps receive it too.
        if (auto* q = dynamic_cast<Query*>(SrcAdoQuery); q && !q->Active() && !q->SQL().empty()) q->Open();
        // An early drawing from the freshly filled data. ChartsGenerated is left unset, so the
        // charts are drawn again below from the expanded and sorted rows.
        if (ChartRgn && !ChartsGenerated && ChartJpgList.empty()) GenerateChartsForRgn(ChartRgn, ChartJpgList);
        DoPreRptComputations(SrcAdoQuery);
        FillDataSetCustFields(GetRptDataSet(), false);
        WriteToReportLog("  B4 calling ExpandRptDataSet");
        ExpandRptDataSet(SrcAdoQuery);
        WriteToReportLog("ExpandRptDataSet done", 1);
        // The source can be closed only now, since expansion was the last step to be given it.
        if (SrcAdoQuery && SrcAdoQuery->Active()) SrcAdoQuery->Close();
        MassageRptDataSetFinalSort(GetRptDataSet());
        if (ChartRgn && !ChartsGenerated) {
            // The early pictures are cleared from the region first, and the list is emptied before
            // the second drawing so that it does not hold both sets.
            ReleaseChartRgnImages();
            if (TADODataSet* ds = GetRptDataSet(); ds && ds->Active() && ds->RecordCount() > 0) {
                WriteToReportLog("GenerateChartsForRgn");
                ChartJpgList.clear();
                GenerateChartsForRgn(ChartRgn, ChartJpgList);
                if (!ChartJpgList.empty()) PlaceChartsInHdrFtrRegion(ChartRgn);
                // Set once drawing has been tried, even if it gave no picture. With an empty data
                // set the flag stays as it was.
                ChartsGenerated = true;
            }
        }
        SetSummaryBandRunTimeHgt();
    }
    WriteToReportLog("Report Pre computations done..." + FormatTimeStampMs(TheClock().Now() - started));
    return 0;
}

// Runs between groups and again from the destructor, so each step must tolerate being repeated on
// state that is already empty. Template-derived lists such as BreakList and FldNameList are kept,
// because only CreateRptLogic rebuilds them.
void TBaseReport::ReportGroupDoneCleanUp() {
    if (RunTimeParams) {
        RunTimeParams->StartDate = OrigRTStartDate;
        RunTimeParams->EndDate = OrigRTEndDate;
    }
    // A rotated report gets a new, empty data set in place of the one it used; other reports keep
    // theirs.
    if (IsRotated && RptDM) {
        if (TADODataSet* ds = GetRptDataSet()) ds->Close();
        SetRptDataSet(std::make_unique<TADODataSet>());
    }
    CDTrecs.reset();
    ADTrecs.reset();
    ClearGroupValueCaches();
    ATXrecs.reset();
    SLFrecs.reset();
    AcctIdxList.reset();
    RptSymbolsList.reset();
    RestoreHdrRgnDesign();
    HdrRgnList.clear();
    FooterRgnList.clear();
    SummaryRgnList.clear();
    ChartJpgList.clear();
    if (ChartRgn) ReleaseChartRgnImages();
    PieOrBarChart.reset();
    LineOrAreaChart.reset();
    ChartRgnParams.reset();
    RepCustomFldsList.reset();
    TotalsList.reset();
    ReqdCFValDateList.reset();
    AllPVLrecs.reset();
    AcctsValDatesLists.reset();
    RptSetup.reset();
    DetailRowShape = nullptr;
    DetailRowShapeFound = false;
}

void TBaseReport::ResetRptDateList() {
    if (!RptDateList) RptDateList = std::make_unique<TRptDateList>();
    RptDateList->Clear();
    const std::string periodicity = GetSpecialOptionValue("ces_Periodicity").AsString();
    std::string labels = Trim(GetSpecialOptionValue("ces_PeriodUserLabels").AsString());
    // The periodicity is appended to the user's labels only when both are present, so labels "Now"
    // and periodicity "M" give "Now,M".
    if (const std::string prds = Trim(periodicity); !labels.empty() && !prds.empty()) labels += "," + prds;
    RptDateList->MakeRptDates(GetDataStartDate(), GetRptEndDate(), FirstTrnDate, periodicity, RptMstrFYEnd, labels);
    if (RptDateList->Count() <= 1) return;
    // Periods wholly before the data start go; the first kept one starts no earlier than the data.
    TDateTime d = std::trunc(RptDateList->GetEarliestStartDate()) + 1 - 1.0 / 86400000.0;
    // Here d is the last millisecond of the first period's opening day, so a data start on that
    // same day leaves the list alone. With periods starting on days 100, 130 and 160 and data from
    // day 140, the first is deleted; 160 is too late to delete another, so the period from 130
    // gets FirstTrnDate as its start. The last period is never deleted.
    while (RptDateList->Count() > 1 && d < DataStartDate) {
        const TRptDateObj& second = RptDateList->Items(1);
        if (second.FromDateVal != 0 && second.FromDateVal <= DataStartDate) {
            RptDateList->Delete(0);
            d = RptDateList->Items(0).FromDateVal;
        } else {
            RptDateList->SetFromDate(0, FirstTrnDate);
            break;
        }
    }
}

// Gives Null, which is a different state from an unassigned Variant.
void TBaseReport::GetEmptyVarValue(TObject*, Variant& Value) { Value = Variant::Null(); }

// ---- accessors and the report log

TADODataSet* TBaseReport::GetRptDataSet() {
    // The data module's data set wins when there is one; the report's own is used only without a
    // module. The result is null if nothing is held or if the held set is of another type, so
    // callers must test it.
    return RptDM ? dynamic_cast<TADODataSet*>(RptDM->RptADODataSet()) : OwnRptDataSet.get();
}

void TBaseReport::SetRptDataSet(std::unique_ptr<TADODataSet> ADataSet) {
    if (ADataSet && ADataSet.get() == GetRptDataSet()) {
        // Passing the held object on would make its holder free it while storing it again.
        // Releasing the pointer leaves the existing owner as the only one.
        static_cast<void>(ADataSet.release());  // already held
        return;
    }
    if (RptDM)
        RptDM->SetRptADODataSet(std::move(ADataSet));
    else
        OwnRptDataSet = std::move(ADataSet);
}

Variant TBaseReport::GetSpecialOptionValue(const std::string& SpecialOptionName, bool UseEqValue) {
    Variant value;
    bool picked = false;
    GetSpecialOptionFromList(RptDM, &OptionsList, SpecialOptionName, value, UseEqValue, &picked);
    // A picked item whose name part is no number reads 0; a stored text that picks no item stays, to
    // be reported by its reader.
    Variant number;
    // The conversion is only a test and number is thrown away: a picked "12" stays the text "12",
    // while a picked "abc" becomes 0.
    if (picked && !UseEqValue && value.IsStr() && !value.TryAsType(varInteger, number)) value = 0;
    return value;
}

namespace rpt_BaseRep_detail {

// The option's value as the kind asked, else false or 0 with a line naming the option.
Variant OptionOfKind(TBaseReport& logic, const std::string& name, TVarType kind, const Variant& empty) {
    const Variant stored = logic.GetSpecialOptionValue(name);
    // A missing value is an ordinary case and gives the default silently; only a stored value that
    // cannot be converted gets a log line.
    if (stored.IsEmptyOrNull()) return empty;
    Variant out;
    if (stored.TryAsType(kind, out)) return out;
    logic.WriteToReportLog(name + ": stored value '" + stored.AsString() + "' is not valid; the default is used");
    return empty;
}

}  // namespace rpt_BaseRep_detail

bool TBaseReport::OptionBool(const std::string& SpecialOptionName) {
    return rpt_BaseRep_detail::OptionOfKind(*this, SpecialOptionName, varBoolean, false).AsBoolean();
}

int TBaseReport::OptionInt(const std::string& SpecialOptionName) {
    return rpt_BaseRep_detail::OptionOfKind(*this, SpecialOptionName, varInteger, 0).AsInteger();
}

TDateTime TBaseReport::GetRptEndDate() { return RptEndDate; }

// ---- base virtuals

std::unique_ptr<TRptRecObj> TBaseReport::CreateNewRptRecObj(TppBand* iObjBand, TDateTime, TDateTime) {
    auto obj = std::make_unique<TRptRecObj>(this);
    obj->ObjBand = iObjBand;
    // An object created without a band counts as a detail object.
    obj->IsDetailRptObj = !iObjBand || dynamic_cast<TppDetailBand*>(iObjBand) != nullptr;
    return obj;
}

std::uint8_t TBaseReport::ExpandRptDataSet(TADOQuery*) { return 0; }
void TBaseReport::MassageRptDataSetFinalSort(TADODataSet*) {}
TDateTime TBaseReport::GetDataStartDate() { return DataStartDate; }
TDateTime TBaseReport::GetRptStartDate() { return RptStartDate; }

void TBaseReport::DoPreRptComputations(TADOQuery*) {
    // Frees the old lists before the new ones are built; assignment alone would keep both alive
    // during construction.
    SubTotLists.reset();
    SubTotLists = std::make_unique<TSubTotLists>(this);
}

void TBaseReport::OnBeforeGenerateSummaryBand(TObject*) {}
void TBaseReport::OnAfterGenerateSummaryBand(TObject*) {}
void TBaseReport::OnBeforePrintSummaryBand(TObject*) {}
void TBaseReport::OnAfterPrintSummaryBand(TObject*) {}
TDateTime TBaseReport::GetPlotEndDate() { return RptEndDate; }
std::string TBaseReport::GetRptQuotedAcctList() { return QuotedAcctList; }
std::string TBaseReport::GetCurrentDetailSymbol() { return {}; }
// No chart drawn until region charts are filled.
bool TBaseReport::GenerateChartForImage(TppImage*, std::vector<std::shared_ptr<const TppPicture>>&, bool) {
    return false;
}
void TBaseReport::MassageDataRegionsLayout() {}
bool TBaseReport::SearchesFeeMasterAcct() const { return false; }

// ---- hooks of later work

void TBaseReport::SetupChartRegion() {}
void TBaseReport::ReloadAcctLogoImages() {}
void TBaseReport::RemoveLogoImages() {}

void TBaseReport::ReleaseChartRgnImages() {
    if (!ChartRgn) return;
    // Only images placed directly in the region are cleared; the components themselves stay in the
    // layout.
    for (TppComponent* c : ChartRgn->Objects())
        if (auto* image = dynamic_cast<TppImage*>(c)) image->Clear();
}

// The chart steps here do nothing. As SetupChartRegion is empty too, ChartRgn keeps the null given
// by CreateRptLogic, and the run skips its chart branches while it is null.
void TBaseReport::GenerateChartsForRgn(TppRegion*, std::vector<std::shared_ptr<const TppPicture>>&) {}
void TBaseReport::PlaceChartsInHdrFtrRegion(TppRegion*) {}
void TBaseReport::SetSummaryBandRunTimeHgt() {}

std::vector<TppComponent*> TBaseReport::GetRegionComponentsSortedByLeft(TppRegion* Rgn) {
    std::vector<TppComponent*> out;
    if (!Rgn) return out;
    // Works on a copy, so the region's own component order does not change. The stable sort keeps
    // components with equal Left in their original order, and a null region gives an empty result.
    out = Rgn->Objects();
    std::stable_sort(out.begin(), out.end(), [](const TppComponent* a, const TppComponent* b) { return a->Left < b->Left; });
    return out;
}

}  // namespace qv
