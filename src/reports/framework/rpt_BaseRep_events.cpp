// The report logic's answers to the engine's report, page-style and band events.
#include <cmath>
#include <cstddef>
#include <string>
#include <string_view>

#include "foundation/QVUtils.h"
#include "platform/db/DataSet.h"
#include "platform/db/Field.h"
#include "platform/db/MemDataSet.h"
#include "platform/report/TppBand.h"
#include "platform/report/TppComponent.h"
#include "platform/report/TppReport.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Strings.h"
#include "reports/framework/TBaseRepDM.h"
#include "reports/framework/rpt_BaseRep.h"
#include "reports/framework/rpt_Procs_engine.h"
#include "reports/framework/rpt_Procs_layout.h"
#include "reports/framework/rpt_Procs_utils.h"

namespace qv {

namespace rpt_events_detail {

// Tries each kind of sender in turn, because the handlers receive only a TObject. A null sender or
// another type gives an empty name, since dynamic_cast then yields null.
std::string SenderName(const TObject* Sender) {
    if (const auto* c = dynamic_cast<const TppComponent*>(Sender)) return c->Name();
    if (const auto* b = dynamic_cast<const TppBand*>(Sender)) return b->Name();
    if (const auto* g = dynamic_cast<const TppGroup*>(Sender)) return g->Name();
    if (const auto* r = dynamic_cast<const TppReport*>(Sender)) return r->Name;
    return {};
}

void TraceEvent(std::string_view Handler, const TObject* Sender) {
    // The level is tested first, so the casts and string building cost nothing while tracing is
    // off.
    if (cDebugLevel > 0) DebugTrace(std::string(Handler) + " " + SenderName(Sender));
}

// True for 1 in an "rf_Hide" column; a row without the column is shown.
bool RowIsHidden(DataSet* ds) {
    // The order matters: the column is looked up only in an open dataset that has a row.
    if (!ds || !ds->Active() || ds->IsEmpty()) return false;
    const Field* f = ds->FindField("rf_Hide");
    if (!f) return false;
    const Variant v = f->AsVariant();
    // Null counts as shown, and so does a number other than 1: a value of 2 leaves the row
    // printed.
    return !v.IsEmptyOrNull() && VarAsTypeDef(v, varDouble, 0.0).AsDouble() == 1.0;
}

// Lets callers use FieldByName afterwards without meeting a missing column. It does not check that
// there is a row.
bool HasColumn(DataSet* ds, std::string_view Name) { return ds && ds->Active() && ds->FindField(Name); }

// A rotated report's row whose label is indented: its first column is shifted while it prints.
bool RotatedRowIsIndented(TBaseReport& Rep, DataSet* ds) {
    return HasColumn(ds, "RptFldName") && Rep.IsIndentedLabel(ds->FieldByName("RptFldName").AsString());
}

bool IsVisibleIn(const TppRegion* Rgn, const TppBand* Band) { return Rgn && Rgn->Band() == Band && Rgn->Visible; }

TppRegion* RegionByPrefix(const TppBand* Band, const std::string& Prefix) {
    // Null both when no name matches and when the match is not a region, so callers need a single
    // test.
    return dynamic_cast<TppRegion*>(FindComponentByNamePrefix(Band->Objects(), Prefix));
}

// An account group's bands print when it has several accounts or single accounts show theirs.
bool AccountGroupBandsPrint(const TBaseReport& Rep) {
    // A missing account list counts like a single account, which leaves the decision to
    // ShowSingleAcctSTs.
    return (Rep.SubRptAcctList && Rep.SubRptAcctList->Count() > 1) || Rep.ShowSingleAcctSTs;
}

}  // namespace rpt_events_detail

// ---- hidden lines

bool TBaseReport::HiddenLinesHideDetailRows(std::uint8_t HiddenLines) {
    // Values 1 and 6 to 9 suppress the rows. 0 and 2 to 5 leave them, though 2 to 5 still suppress
    // subtotals in HiddenLinesHideSubtotals.
    return HiddenLines == 1 || (HiddenLines >= 6 && HiddenLines <= 9);
}

bool TBaseReport::HiddenLinesHideSubtotals(std::uint8_t HiddenLines, int Level) {
    // Level counts from 0. Value 3, for example, drops only the subtotals of level 1, and 6 drops
    // the same ones along with the detail rows; 5, 8 and 9 drop them at every level.
    switch (HiddenLines) {
        case 2: return Level == 0;
        case 3: case 6: return Level == 1;
        case 4: case 7: return Level == 2;
        case 5: case 8: case 9: return true;
        default: return false;
    }
}

bool TBaseReport::IsAccountBreakFieldName(const std::string& Name) {
    // Matches part of the name without regard to case, so a prefixed break field such as
    // "adt_clientaccountnumber" counts too.
    return ContainsText(Name, "ClientAccountNumber") || ContainsText(Name, "AccountTitle") ||
           ContainsText(Name, "ShortAccountName");
}

TADODataSet* TBaseReport::RptDataSetWithRows() {
    TADODataSet* ds = GetRptDataSet();
    // Folds missing, closed and empty into null, so a caller that gets a pointer can read the
    // current row at once.
    return ds && ds->Active() && !ds->IsEmpty() ? ds : nullptr;
}

// ---- report and page style

void TBaseReport::OnStartOfFirstPass(TObject* Sender) { rpt_events_detail::TraceEvent("OnStartOfFirstPass", Sender); }

void TBaseReport::OnEndOfFirstPass(TObject* Sender) {
    rpt_events_detail::TraceEvent("OnEndOfFirstPass", Sender);
    // Taken at the end of the pass, when the pages have been counted, and kept for use after it.
    if (ppMainRpt) FirstPassPageCount = ppMainRpt->AbsolutePageCount;
}

void TBaseReport::OnEndOfSecondPass(TObject* Sender) { rpt_events_detail::TraceEvent("OnEndOfSecondPass", Sender); }

void TBaseReport::OnStartPage(TObject* Sender) {
    rpt_events_detail::TraceEvent("OnStartPage", Sender);
    // The first page starts a print job: row colours alternate from its first row.
    if (ppMainRpt && ppMainRpt->AbsolutePageNo <= 1) {
        // Clearing the flag as well makes the next coloured row look up its shape again, so a
        // pointer from an earlier run is not reused.
        DetailRowsPrinted = 0;
        DetailRowShapeFound = false;
    }
    // Sets the footer band's height for this page; OnBeforePrintPageStyle uses that height to
    // divide the page.
    SetPageFooterStuff();
}

void TBaseReport::OnBeforePrintPageStyle(TObject* Sender) {
    rpt_events_detail::TraceEvent("OnBeforePrintPageStyle", Sender);
    if (!ppMainRpt) return;
    float spacing = 0;
    // Running the header layout here and again when the header band prints is harmless, because
    // each run starts from the recorded design values.
    const float h = SetUpHeaderRegions(ppMainRpt->HeaderBand(), spacing);
    const TppFooterBand* footer = ppMainRpt->FooterBand();
    const float footerHeight = footer ? footer->Height : 0.0f;
    const float footerOffset = footer ? footer->BottomOffset : 0.0f;
    // The body takes what header and footer leave. With 10.5 printable, a header of 1.5 and a
    // footer of 0.5 it is 8.5 high, and the footer region starts at 10.
    const float body = ppMainRpt->PrinterSetup.PrintableHeight() - footerHeight - h;
    if (PageStyleAllRgn) {
        PageStyleAllRgn->Height = footerHeight + h + body - footerOffset;
        // Each region is brought to the front in turn, so the header, body and footer regions end
        // up above this one that spans the page.
        PageStyleAllRgn->BringToFront();
    }
    if (PageStyleHdrRgn) {
        // Subtracting its own top makes the region end exactly at h, where the body region begins.
        PageStyleHdrRgn->Height = h - PageStyleHdrRgn->Top;
        PageStyleHdrRgn->BringToFront();
    }
    if (PageStyleBodyRgn) {
        PageStyleBodyRgn->Top = h;
        PageStyleBodyRgn->Height = body;
        PageStyleBodyRgn->BringToFront();
    }
    if (PageStyleFooterRgn) {
        PageStyleFooterRgn->Top = h + body;
        PageStyleFooterRgn->Height = footerHeight - footerOffset;
        PageStyleFooterRgn->BringToFront();
        // Shown only when the whole-page region exists and is hidden. The expression can turn the
        // region off but never on again.
        PageStyleFooterRgn->Visible =
            PageStyleFooterRgn->Visible && PageStyleAllRgn && !PageStyleAllRgn->Visible;
    }
}

void TBaseReport::OnAfterPrintPageStyle(TObject* Sender) { rpt_events_detail::TraceEvent("OnAfterPrintPageStyle", Sender); }

// ---- header

void TBaseReport::OnPrintRegion(TObject* Sender) { rpt_events_detail::TraceEvent("OnPrintRegion", Sender); }

void TBaseReport::RecordHdrRgnDesign() {
    // Entries run parallel to HdrRgnList by index, and a null region keeps an empty entry so the
    // positions still agree.
    HdrRgnDesign.assign(HdrRgnList.size(), {});
    for (std::size_t i = 0; i < HdrRgnList.size(); ++i) {
        TppRegion* rgn = HdrRgnList[i];
        if (!rgn) continue;
        THdrRgnDesign& d = HdrRgnDesign[i];
        d.BottomOffset = rgn->BottomOffset;
        // StartsText takes the prefix first, whereas ContainsText takes the searched text first.
        // Swapping the arguments compiles and silently changes the test.
        if (StartsText("rgn_usertext", rgn->Name())) {
            // Both the memo and its unexpanded text are kept, because SetUpHeaderRegions
            // overwrites the text with the expanded one.
            d.UserTextMemo = dynamic_cast<TppMemo*>(FindComponentInRegion(rgn, "usertext_before", false));
            if (d.UserTextMemo) d.UserText = d.UserTextMemo->Text();
        }
    }
}

void TBaseReport::RestoreHdrRgnDesign() {
    // Values are put back only while both lists have the same length, since a record of another
    // length could not be matched by index.
    if (HdrRgnDesign.size() == HdrRgnList.size()) {
        for (std::size_t i = 0; i < HdrRgnList.size(); ++i) {
            if (!HdrRgnList[i]) continue;
            const THdrRgnDesign& d = HdrRgnDesign[i];
            HdrRgnList[i]->BottomOffset = d.BottomOffset;
            if (d.UserTextMemo) d.UserTextMemo->SetText(d.UserText);
        }
    }
    // The empty record makes the next SetUpHeaderRegions call record the design again, even though
    // the region list itself is kept.
    HdrRgnDesign.clear();
}

float TBaseReport::SetUpHeaderRegions(TppBand* Band, float& Spacing) {
    // Stacks the header's regions from the top and returns how far the page, title and fill
    // regions reach, less half the gap below them; Spacing receives the whole gap. A title 0.4
    // high with an offset of 0.2, followed by a visible column label region, gives 0.6 - 0.1 = 0.5
    // and a Spacing of 0.2. A band other than the report's header gives 0 for both.
    Spacing = 0;
    float result = 0;
    if (!Band || !ppMainRpt || Band != ppMainRpt->HeaderBand()) return result;
    // Limits title, subtitle, user text and charts to page 1.
    const bool firstPage = ppMainRpt->PageNo == 1;
    // The sorted list is built once and then reused, so the stacking order stays the same even
    // though the loop rewrites every Top.
    if (HdrRgnList.empty()) {
        HdrRgnList = GetBandRegionsSortedByTop(Band);
        RecordHdrRgnDesign();
    } else if (HdrRgnDesign.size() != HdrRgnList.size()) {
        RecordHdrRgnDesign();
    }

    float run = 0;
    // Stays true until a page region is visible, so FillPageRegion is told which one comes first
    // on the page.
    bool firstPageRegion = true;
    TppRegion* lastTop = nullptr;
    TppRegion* topFill = nullptr;
    // Set by the first visible region that is not a top one. From then on the result is frozen,
    // while run keeps growing to place the rest.
    bool stopped = false;
    const std::size_t count = HdrRgnList.size();
    for (std::size_t i = 0; i < count; ++i) {
        TppRegion* rgn = HdrRgnList[i];
        if (!rgn) continue;
        const THdrRgnDesign& design = HdrRgnDesign[i];
        // Undoes what the previous page did: offsets may have been widened to 0.1 or set to 0, and
        // those values must not serve as the design.
        rgn->BottomOffset = design.BottomOffset;
        const std::string& name = rgn->Name();
        // "rgn_subtitle" counts as a top region as well, because it contains "title".
        const bool isTop = StartsText("rgn_page", name) || ContainsText(name, "title") || StartsText("rgn_topfill", name);
        rgn->Top = run;
        if (StartsText("rgn_topfill", name)) {
            topFill = rgn;
            rgn->BottomOffset = 0;
        } else if (StartsText("rgn_page", name)) {
            FillPageRegion(rgn, firstPageRegion);
            if (rgn->Visible) firstPageRegion = false;
        } else if (SameText(name, "rgn_title")) {
            // Keeping the old Visible in the condition means a region switched off by the user's
            // design is never switched on here.
            rgn->Visible = rgn->Visible && firstPage && RptDM && !RptDM->GetReportTitle().empty();
            if (rgn->Visible) FillTitleRegion(rgn);
        } else if (SameText(name, "rgn_subtitle")) {
            rgn->Visible = rgn->Visible && firstPage && RptDM && !RptDM->GetReportSubTitle().empty();
            if (rgn->Visible) FillTitleRegion(rgn);
        } else if (StartsText("rgn_usertext", name)) {
            rgn->Visible = rgn->Visible && firstPage;
            TppMemo* memo = design.UserTextMemo;
            if (rgn->Visible && memo) {
                // Starts from the recorded text and not from the memo, which may already hold the
                // expanded text of an earlier call. A non-empty text without a final line break
                // then gets one.
                std::string text = GetMassagedUserText(design.UserText, true);
                if (!text.empty() && !text.ends_with("\r\n")) text += "\r\n";
                InsertSignatureImages(rgn, memo);
                rgn->StretchWithParent = true;
                rgn->KeepTogether = false;
                memo->SetText(text);
                if (RptDM) RptDM->SetReportHeaderUserText(text);
                LayoutHeaderFooterRegion(rgn, RptDM, false, 0);
            }
        }
        // A separate test from the chain above. It decides on ChartRgn itself, which also has to
        // sit in this same band and have charts to show.
        if (StartsText("rgn_chart", name) && ChartRgn) {
            ChartRgn->Visible =
                NeedHFCharts && firstPage && rgn->Band() == ChartRgn->Band() && !ChartJpgList.empty();
        }
        if (StartsText("rgn_groupidmstr", name)) {
            // Takes the region out of the layout: hidden, without an offset and almost flat, so it
            // adds nothing to run.
            rgn->Visible = false;
            rgn->BottomOffset = 0;
            rgn->Height = 0.001f;
        }

        if (rgn->Visible) {
            if (isTop) {
                lastTop = rgn;
            } else if (!stopped && lastTop && lastTop->BottomOffset < 0.1f) {
                // Guarantees at least 0.1 below the last top region: a designed offset of 0.04
                // adds 0.06 to run. Larger offsets are left alone.
                run += 0.1f - lastTop->BottomOffset;
                lastTop->BottomOffset = 0.1f;
            }
            run += rgn->Height + rgn->BottomOffset;
            if (!stopped) {
                if (isTop) {
                    // Moves on with each visible top region, so the last one before the first
                    // other region decides the value.
                    result = run;
                } else {
                    stopped = true;
                    if (lastTop) {
                        result -= lastTop->BottomOffset / 2;
                        Spacing = lastTop->BottomOffset;
                    }
                }
            }
        } else if (rgn->Top > 0.01f) {
            // Hidden regions keep their order just above the visible ones.
            rgn->Top -= static_cast<float>(count - i) * 0.0001f;
        }
    }
    if (Band->BottomOffset > 0) result += Band->BottomOffset;
    // The heights are results of float arithmetic, so they are compared with a tolerance. On a
    // match the column labels start at twice the fill height, for example at 1.0 for a fill of
    // 0.5.
    if (topFill && std::fabs(topFill->Height - result) < 1e-4f && ColLblRgn) ColLblRgn->Top = 2 * topFill->Height;
    return result;
}

void TBaseReport::OnBeforeGenerateHeaderBand(TObject* Sender) {
    rpt_events_detail::TraceEvent("OnBeforeGenerateHeaderBand", Sender);
}

void TBaseReport::OnBeforePrintHeaderBand(TObject* Sender) {
    rpt_events_detail::TraceEvent("OnBeforePrintHeaderBand", Sender);
    auto* band = dynamic_cast<TppBand*>(Sender);
    if (!band) return;
    const bool hasRows = RptDataSetWithRows() != nullptr;
    // Comes before the layout, so that regions changed by their label texts are stacked as they
    // now stand.
    if (hasRows) MassageColumnLabels(band);
    float spacing = 0;
    SetUpHeaderRegions(band, spacing);
    if (ColLblRgn && ColLblRgn->Band() == band) {
        // Labels are dropped when there are no rows, when the region holds fewer than five
        // objects, or when HiddenLines is 9.
        if (!hasRows || ColLblRgn->Objects().size() < 5 || HiddenLines == 9) {
            ColLblRgn->Visible = false;
        } else if (!IsRotated && IsSpreadsheetOutput(RunTimeParams) &&
                   (RptRunType == tReportTypes::xrefReport || RptRunType == tReportTypes::fundXrReport)) {
            // A spreadsheet wants its column labels once.
            ColLblRgn->Visible = RunTimeParams->CurrPageCount < 2;
        }
    }
    // Hides a chart that would run into the footer: top 3 and height 6 reach 9.05 with the margin,
    // too far for a footer region starting at 9. That position was set by OnBeforePrintPageStyle.
    if (band->Visible && rpt_events_detail::IsVisibleIn(ChartRgn, band) && PageStyleFooterRgn &&
        ChartRgn->Top + ChartRgn->Height + 0.05f > PageStyleFooterRgn->Top)
        ChartRgn->Visible = false;
}

void TBaseReport::OnAfterPrintHeaderBand(TObject* Sender) {
    rpt_events_detail::TraceEvent("OnAfterPrintHeaderBand", Sender);
    auto* band = dynamic_cast<TppBand*>(Sender);
    if (!band) return;
    RestoreOrigPropsForBand(band);
    // Done after the restore, which could otherwise bring the chart region back on a page other
    // than the first.
    if (ChartRgn && ChartRgn->Band() == band && ppMainRpt && ppMainRpt->PageNo != 1) ChartRgn->Visible = false;
}

// ---- footer

void TBaseReport::SetPageFooterStuff() {
    // Stacks the footer regions like the header's and sizes the band to fit, so it must run before
    // anything that reads the footer height.
    TppFooterBand* band = ppMainRpt ? ppMainRpt->FooterBand() : nullptr;
    if (!band) return;
    if (FooterRgnList.empty()) FooterRgnList = GetBandRegionsSortedByTop(band);
    // The band is dynamic only while its regions are moved. It becomes static again before its
    // final height is assigned.
    band->PrintHeight = phDynamic;
    float sum = 0;
    for (TppRegion* rgn : FooterRgnList) {
        if (!rgn) continue;
        const std::string& name = rgn->Name();
        rgn->Top = sum;
        rgn->KeepTogether = true;
        if (StartsText("rgn_page", name)) {
            FillPageRegion(rgn, false);
        } else if (SameText(name, "rgn_QVnetfooter")) {
            // Only a region that holds this memo is affected, and classes 98, 99 and 100 keep it
            // visible.
            if (FindComponentInRegion(rgn, "mmo_quorvel", false) && RptRunClass != 98 && RptRunClass != 99 &&
                RptRunClass != 100)
                rgn->Visible = false;
        } else if (StartsText("rgn_footerbuffer", name)) {
            rgn->Visible = true;
            // Gives the buffer a tiny offset in place of zero; an offset set in the design is
            // kept.
            if (rgn->BottomOffset == 0) rgn->BottomOffset = 0.001f;
        }
        // Hidden regions take no room. Heights of 0.3 and 0.2 with an offset of 0.05 each give
        // 0.6, whatever lies hidden between them.
        if (rgn->Visible) sum += rgn->Height + rgn->BottomOffset;
        else rgn->Height = 0;
    }
    band->PrintHeight = phStatic;
    band->Height = sum + band->BottomOffset;
}

void TBaseReport::OnBeforeGenerateFooterBand(TObject* Sender) {
    rpt_events_detail::TraceEvent("OnBeforeGenerateFooterBand", Sender);
}
void TBaseReport::OnBeforePrintFooterBand(TObject* Sender) { rpt_events_detail::TraceEvent("OnBeforePrintFooterBand", Sender); }

void TBaseReport::OnAfterPrintFooterBand(TObject* Sender) {
    rpt_events_detail::TraceEvent("OnAfterPrintFooterBand", Sender);
    RestoreOrigPropsForBand(dynamic_cast<TppBand*>(Sender));
}

// ---- detail

void TBaseReport::OnDetailBandBeforeGenerate(TObject* Sender) {
    using namespace rpt_events_detail;
    TraceEvent("OnDetailBandBeforeGenerate", Sender);
    // Skipped once a break has been found. The flag is cleared again in OnDetailBandAfterGenerate.
    if (!DetailBreaking) CheckDetailBreaking();
    if (DetailChartNameList.Count() > 0) PlaceChartsInDetailRegion();
    TADODataSet* ds = GetRptDataSet();
    const bool hide = RowIsHidden(ds) || HiddenLinesHideDetailRows(HiddenLines);
    if (hide && DetailRgn) {
        DetailRgn->Visible = false;
        // These reports may need the row even when it is marked as hidden, so the region is shown
        // again if there is an "rf_Col0" column or the output is a text file.
        const bool keepsRows = IsRotated || (RptRunClass >= 70 && RptRunClass <= 76) || RptRunClass == 149;
        if (keepsRows && (HasColumn(ds, "rf_Col0") || (RunTimeParams && RunTimeParams->OutputDest == "TextFile")))
            DetailRgn->Visible = true;
    }
    if (IsRotated && RptDataSetWithRows() && RotatedRowIsIndented(*this, ds)) {
        auto* band = dynamic_cast<TppBand*>(Sender);
        TppComponent* col0 = band ? band->FindObject("rf_Col0") : nullptr;
        if (col0 && HasColumn(ds, "rf_Col0")) {
            // The old position is kept so that OnDetailBandAfterPrint can put it back. Without
            // that, each indented row would shift the column another 0.1 to the right.
            BeforePrintLeft = col0->Left;
            col0->Left += 0.1f;
        }
    }
}

void TBaseReport::OnDetailBandAfterGenerate(TObject* Sender) {
    rpt_events_detail::TraceEvent("OnDetailBandAfterGenerate", Sender);
    // Rotated reports leave before the totals are touched, and DetailBreaking keeps its value for
    // them.
    if (IsRotated) return;
    DetailBreaking = false;
    TADODataSet* ds = RptDataSetWithRows();
    if (!TotalsList || !ds) return;
    const StringList& names = TotalsList->TotNamesList;
    for (int i = 0; i < names.Count(); ++i) {
        // Entries are name=field pairs and the value part is the column. A missing column or a
        // null adds 0, so i still addresses the right total.
        const Field* f = ds->FindField(names.ValueFromIndex(i));
        const Variant v = f ? f->AsVariant() : Variant();
        // Nothing here asks whether the row is visible, so rows left out of the printout still
        // count in the totals.
        TotalsList->CumulateField(i, VarAsTypeDef(v, varDouble, 0.0));
    }
}

void TBaseReport::OnDetailBandBeforePrint(TObject* Sender) {
    using namespace rpt_events_detail;
    TraceEvent("OnDetailBandBeforePrint", Sender);
    DetailIsDone = false;
    TADODataSet* ds = RptDataSetWithRows();
    if (!ds && DetailRgn) DetailRgn->Visible = false;
    auto* band = dynamic_cast<TppBand*>(Sender);
    if (!IsMultiLineDetail && band && RunTimeParams && RptDM)
        LayoutDetailTexts(band, *RunTimeParams, RptDM->GetDetailSpaceAfter());
    if (DetailRgn && DetailRgn->Visible) {
        // Counts only rows that are shown, so the colours keep alternating correctly across hidden
        // ones.
        ++DetailRowsPrinted;
        if (RptDM && RptDM->GetDetailColorStyleType() == TDetailRegionStyleType::AlternatingDetailColor) {
            if (!DetailRowShapeFound) {
                TppReport* dmReport = RptDM->IsapiReport();
                DetailRowShape = dmReport ? dynamic_cast<TppShape*>(dmReport->FindComponent("shape_data")) : nullptr;
                // Set even when no shape was found, so the search is not repeated for each row of
                // a report without one.
                DetailRowShapeFound = true;
            }
            // The counter was raised just before, so the first row is number 1 and white, and the
            // second gets the alternate colour.
            if (TppShape* shape = DetailRowShape)
                shape->Brush.Color = DetailRowsPrinted % 2 ? kWhite : RptDM->GetDetailAlternateColor();
        }
    }
    const bool hidden = RowIsHidden(ds) || (DetailRgn && !DetailRgn->Visible);
    // Every break level counts the row. The group footers later use the count to recognise groups
    // with no printed row or just one.
    if (!hidden)
        for (int i = 0; i < BreakList.Count(); ++i)
            if (auto* brk = BreakList.ObjectAs<TBreakObj>(i)) ++brk->DetailCount;
    if (void* rotate = GetRotateObj()) RotationBeforePrint(rotate);
}

void TBaseReport::OnDetailBandAfterPrint(TObject* Sender) {
    using namespace rpt_events_detail;
    TraceEvent("OnDetailBandAfterPrint", Sender);
    auto* band = dynamic_cast<TppBand*>(Sender);
    RestoreOrigPropsForBand(band);
    TADODataSet* ds = RptDataSetWithRows();
    // Uses the same indent test as OnDetailBandBeforeGenerate, so only a column that was shifted
    // is moved back. A null dataset simply fails the test.
    if (IsRotated && band && RotatedRowIsIndented(*this, ds))
        if (auto* col0 = dynamic_cast<TppCustomText*>(band->FindObject("rf_Col0"))) col0->Left = BeforePrintLeft;
    if (void* rotate = GetRotateObj()) RotationAfterPrint(rotate);
}

// ---- group headers

void TBaseReport::OnGroupHeaderBandBeforeGenerate(TObject* Sender) {
    rpt_events_detail::TraceEvent("OnGroupHeaderBandBeforeGenerate", Sender);
}
void TBaseReport::OnGroupHeaderBandAfterGenerate(TObject* Sender) {
    rpt_events_detail::TraceEvent("OnGroupHeaderBandAfterGenerate", Sender);
}
void TBaseReport::OnGroupHeaderBandAfterPrint(TObject* Sender) {
    rpt_events_detail::TraceEvent("OnGroupHeaderBandAfterPrint", Sender);
}

void TBaseReport::OnGroupHeaderBandBeforePrint(TObject* Sender) {
    rpt_events_detail::TraceEvent("OnGroupHeaderBandBeforePrint", Sender);
    // Restoring comes first, since the visibility and offset set below would otherwise be
    // overwritten by the saved values.
    RestoreOrigPropsForBand(dynamic_cast<TppBand*>(Sender));
    auto* band = dynamic_cast<TppGroupHeaderBand*>(Sender);
    if (!band) return;
    band->Visible = true;
    const int n = GetGroupIndexForBand(band);
    if (TppRegion* rgn = rpt_events_detail::RegionByPrefix(band, "rgn_groupid" + IntToStr(n))) {
        // A level without subtotals loses its header too. Half the region's height is left as the
        // band's offset.
        if (HiddenLinesHideSubtotals(HiddenLines, n)) {
            band->BottomOffset = rgn->Height / 2;
            band->Visible = false;
        } else {
            band->BottomOffset = 0;
        }
        if ((HidePrimaryGrpHdrST && n == 0) || !rgn->Visible) band->Visible = false;
    }
    TppGroup* group = band->Group();
    const std::string descrip = GetDescriptionForBreakFld(group, Variant::Null());
    if (group && IsAccountBreakFieldName(group->BreakName)) {
        // Replaces the decision made so far: for account breaks the number of accounts counts, not
        // the hidden-line setting.
        band->Visible = rpt_events_detail::AccountGroupBandsPrint(*this);
        // Needs both the leading star and the closed mark, while the group footer is hidden by the
        // star alone.
        if (descrip.starts_with('*') && ContainsText(descrip, "~CLOSED~")) band->Visible = false;
    }
}

// ---- group footers

void TBaseReport::OnGroupFooterBandBeforeGenerate(TObject* Sender) {
    rpt_events_detail::TraceEvent("OnGroupFooterBandBeforeGenerate", Sender);
}

void TBaseReport::OnGroupFooterBandBeforePrint(TObject* Sender, bool HideCertSTs) {
    rpt_events_detail::TraceEvent("OnGroupFooterBandBeforePrint", Sender);
    auto* band = dynamic_cast<TppGroupFooterBand*>(Sender);
    if (!band) return;
    const int n = GetGroupIndexForBand(band);
    TppRegion* rgn = rpt_events_detail::RegionByPrefix(band, "rgn_groupsts" + IntToStr(n));
    // n indexes both BreakList and GroupSpacingsArray, so it is bounded before either is read. A
    // band without a known group is skipped.
    if (rgn && n >= 0 && n < BreakList.Count() && n <= 9) {
        const auto* brk = BreakList.ObjectAs<TBreakObj>(n);
        // A missing break object counts as a group without rows.
        const int rows = brk ? brk->DetailCount : 0;
        const auto level = static_cast<std::size_t>(n);
        // Levels run from 0 outside to the count less one inside: with three groups, n = 2 is the
        // innermost.
        const bool innermost = ppMainRpt && n + 1 == ppMainRpt->GroupCount();
        // Only a starting value, as the rules below may still hide the region.
        if (OptionBool("cb_MultiLineDetail")) rgn->Visible = true;
        if (!IsRotated) {
            AlignTotalAndDetailColumns(rgn);
            LayoutGroupRegion(rgn, true, rgn->Height / 10, rgn->Height / 10);
        }
        // In these modes the detail rows are hidden and therefore not counted, so a count of 0
        // does not mean the group is empty.
        const bool keptByLevelRule = HiddenLines == 1 || HiddenLines == 6 || HiddenLines == 7;
        const bool hide = HiddenLinesHideSubtotals(HiddenLines, n) || (rows == 0 && !keptByLevelRule);
        if (hide) {
            band->BottomOffset = 0;
            rgn->Visible = false;
        } else {
            // With exactly one row a subtotal would only repeat it. The first option applies to
            // all levels, the second only to the innermost group.
            const bool oneLine =
                (OptionBool("cb_HideOneLineSTs") || (OptionBool("cb_HideInnerOneLineSTs") && innermost)) &&
                rows == 1 && HiddenLines != 1;
            if (oneLine) {
                // The spacing stays although the subtotal goes, so neighbouring groups do not run
                // together.
                band->BottomOffset = static_cast<float>(GroupSpacingsArray[level]);
                rgn->Visible = false;
            } else if (HiddenLines == 1) {
                band->BottomOffset = innermost ? 0.0f : static_cast<float>(GroupSpacingsArray[level]);
            } else {
                band->BottomOffset = static_cast<float>(GroupSpacingsArray[level]);
            }
        }
        // Applied last, so it overrules the cases above. It hides only the region, and the band
        // keeps the offset already chosen.
        if ((HidePrimaryGrpHdrST && n == 0) || (rows == 0 && !FieldsSelected(690, 693))) rgn->Visible = false;
    }
    if (!RptDataSetWithRows()) band->Visible = false;
    TppGroup* group = band->Group();
    if (group && IsAccountBreakFieldName(group->BreakName)) {
        // Assigned outright and after the test for rows, so for account breaks this result
        // replaces the earlier one.
        band->Visible = rpt_events_detail::AccountGroupBandsPrint(*this);
        if (GetDescriptionForBreakFld(group, Variant::Null()).starts_with('*')) band->Visible = false;
    }
    if (HideCertSTs) HideCertainSTs(band);
}

void TBaseReport::OnGroupFooterBandAfterPrint(TObject* Sender) {
    rpt_events_detail::TraceEvent("OnGroupFooterBandAfterPrint", Sender);
    if (auto* band = dynamic_cast<TppGroupFooterBand*>(Sender)) RestoreOrigPropsForBand(band);
}

void TBaseReport::OnGroupFooterBandBeforeBreak(TObject* Sender) {
    rpt_events_detail::TraceEvent("OnGroupFooterBandBeforeBreak", Sender);
}

void TBaseReport::OnGroupFooterBandAfterBreak(TObject* Sender) {
    rpt_events_detail::TraceEvent("OnGroupFooterBandAfterBreak", Sender);
    // The sender of this event is the group and not its band, unlike in the print handlers.
    auto* group = dynamic_cast<TppGroup*>(Sender);
    if (!group || !ppMainRpt) return;
    for (int i = 0; i < BreakList.Count() && i < ppMainRpt->GroupCount(); ++i) {
        // The group's level is found by comparing footer bands. Only that level is reset, so outer
        // groups go on counting their rows.
        if (ppMainRpt->Groups(i)->FooterBand() != group->FooterBand()) continue;
        if (auto* brk = BreakList.ObjectAs<TBreakObj>(i)) {
            brk->DetailCount = 0;
            brk->HiddenROICt = 0;
        }
    }
}

// ---- total columns

void TBaseReport::AlignTotalAndDetailColumns(TppRegion* SubTotRgn) {
    // Finds a total's detail column through its name and copies position, width, alignment and
    // wrapping, so both line up. "st_MktValue1" leads to "MktValue" in the detail band, and so
    // does "gt_MktValue". Totals without a matching column stay where they are.
    if (!SubTotRgn || !ppMainRpt || !ppMainRpt->DetailBand()) return;
    const bool grand = SameText(SubTotRgn->Name(), "rgn_grandtots");
    const std::string_view prefix = grand ? "gt_" : "st_";
    for (TppComponent* c : SubTotRgn->Objects()) {
        auto* total = dynamic_cast<TppCustomText*>(c);
        if (!total || !(dynamic_cast<TppVariable*>(c) || dynamic_cast<TppDBText*>(c))) continue;
        const std::string lower = LowerCase(c->Name());
        const std::size_t at = lower.find(prefix);
        if (at == std::string::npos) continue;
        // The prefix is found in the lower-case copy but cut from the original name, which works
        // because both have the same length.
        std::string field = c->Name().substr(at + prefix.size());
        if (!grand) {
            if (field.empty()) continue;
            // Only one character is removed, which fits the levels 0 to 9 that
            // OnGroupFooterBandBeforePrint accepts.
            field.pop_back();  // the level digit
        }
        if (field.empty()) continue;
        TppComponent* detail = ppMainRpt->DetailBand()->FindObject(field);
        if (!detail) continue;
        total->Left = detail->Left;
        total->Width = detail->Width;
        // Text and memo columns are separate classes with the same two settings, so each needs its
        // own cast. Other components pass on only position and width.
        if (const auto* text = dynamic_cast<const TppCustomText*>(detail)) {
            total->TextAlignment = text->TextAlignment;
            total->WordWrap = text->WordWrap;
        } else if (const auto* memo = dynamic_cast<const TppMemo*>(detail)) {
            total->TextAlignment = memo->TextAlignment;
            total->WordWrap = memo->WordWrap;
        }
    }
}

// ---- hooks of later work

bool TBaseReport::InsertSignatureImages(TppRegion*, TppComponent*) { return false; }
void TBaseReport::PlaceChartsInDetailRegion() {}
void TBaseReport::RotationBeforePrint(void*) {}
void TBaseReport::RotationAfterPrint(void*) {}

}  // namespace qv
