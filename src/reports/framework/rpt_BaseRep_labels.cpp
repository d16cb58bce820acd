// Column labels and their captions, subtotal visibility, the report log and the hook defaults.
#include "reports/framework/rpt_BaseRep.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "finops/TFsvOps.h"
#include "foundation/QVUtils_dates.h"
#include "foundation/fs_Fins.h"
#include "platform/report/TppBand.h"
#include "platform/report/TppComponent.h"
#include "platform/report/TppReport.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Strings.h"
#include "reports/framework/RepFixup.h"
#include "reports/framework/TBaseRepDM.h"
#include "reports/framework/rpt_Procs_engine.h"
#include "reports/framework/rpt_Procs_layout.h"
#include "reports/framework/rpt_Procs_utils.h"
#include "schema/fs_Types.h"

namespace qv {

namespace rpt_baserep_labels_detail {

// Gap between columns; half of it is the side offset of labels and values.
constexpr float kColGap = ShapeInset;
// Height of a label line when no label gives a font.
constexpr float kDefaultLineHeight = 0.167f;

// The result is a snapshot, so a caller may free or move the labels while it walks the list.
std::vector<TppLabel*> LabelsByLeft(const TppRegion* Rgn) {
    std::vector<TppLabel*> out;
    for (TppComponent* c : GetRegionComponentsSortedByLeft(Rgn))
        if (auto* l = dynamic_cast<TppLabel*>(c)) out.push_back(l);
    return out;
}

// Field ids given as integer text; entries that are no number are ignored.
std::set<int> IdSet(const StringList& List) {
    std::set<int> ids;
    for (int i = 0; i < List.Count(); ++i) {
        int id = 0;
        if (TryStrToInt(Trim(List[i]), id)) ids.insert(id);
    }
    return ids;
}

// The field a column label stands for: its name after "lb_".
std::string FieldNameOf(const TppLabel& Label) {
    return Label.Name().size() > 3 ? Label.Name().substr(3) : std::string();
}

// A name for a new component: the wanted one unless another component holds it already (names are
// unique per report), then the engine's own.
void NameIfFree(TppComponent* Comp, const std::string& Name) {
    if (!Comp->Owner()->FindComponent(Name)) Comp->SetName(Name);
}

}  // namespace rpt_baserep_labels_detail

namespace baserep_lbl = rpt_baserep_labels_detail;

// Finds the date pattern a caption carries. After "fmt=" it runs to the next semicolon and is cut
// out of Caption: "Value \ed fmt=mmm yyyy;" gives "mmm yyyy" and leaves "Value \ed ;". Without
// "fmt=" the lower-cased caption up to a semicolon is the pattern, provided the caption holds both
// "mm" and "yy", and Caption stays as it is. An empty result leaves the choice of pattern to the
// caller.
std::string ExtractCaptionDateFormat(std::string& Caption) {
    const std::string lower = LowerCase(Caption);
    const std::size_t at = lower.find("fmt=");
    if (at == std::string::npos && (lower.find("mm") == std::string::npos || lower.find("yy") == std::string::npos))
        return {};
    std::string pattern = at != std::string::npos ? Caption.substr(at + 4, 100) : lower;
    if (const std::size_t semi = pattern.find(';'); semi != std::string::npos) pattern.erase(semi);
    pattern = Trim(pattern);
    if (at != std::string::npos) {
        // The search runs on a lower-cased copy and the erase on Caption itself, so any spelling
        // goes. An erase pulls the rest of the text back to p, which is why the next search starts
        // there: "fmt=dd;a Fmt=DD;b" ends as ";a ;b".
        const std::string marker = LowerCase(("fmt=" + pattern).substr(0, 40));
        for (std::size_t p = LowerCase(Caption).find(marker); p != std::string::npos;
             p = LowerCase(Caption).find(marker, p))
            Caption.erase(p, marker.size());
    }
    return pattern;
}

int TBaseReport::WriteToReportLog(const std::string& Msg, int DiagNum) {
    // Without FsvOps the message is dropped and the answer is 0, the same as when Progress returns
    // false.
    return FsvOps && FsvOps->Progress(Msg, DiagNum) ? 1 : 0;
}

std::uint8_t TBaseReport::GetTempComponentsList(std::vector<TppComponent*>&) { return 1; }
std::string TBaseReport::GetDefaultPeriodicity() { return {}; }
bool TBaseReport::IsIndentedLabel(const std::string&) { return false; }
void* TBaseReport::GetRotateObj() { return nullptr; }
void TBaseReport::HideCertainSTs(TObject*) {}
void TBaseReport::AccumulateClosedRecSTObj(const std::string&, TppBand*, TRptRecObj*) {}
void TBaseReport::ResetForNewRunTimePeriod(TDateTime, TDateTime) {}

// Expands the macros and writes the result back into the label, so a later call starts from the
// expanded text. The date pattern is taken out first because both date macros are formatted with
// it.
std::string TBaseReport::GetMassagedCaption(TppLabel* ALabel) {
    if (!ALabel) return {};
    std::string text = ALabel->Caption();
    std::string pattern = ExtractCaptionDateFormat(text);
    if (pattern.empty()) pattern = HdrDateFormat;
    text = ReplaceShortText("\\ed", FormatDateByPattern(pattern, GetRptEndDate()), text);
    text = ReplaceShortText("\\sd", FormatDateByPattern(pattern, GetRptStartDate()), text);
    const std::string& name = ALabel->Name();
    if ((ContainsText(name, "rf_AuxExchRate") || ContainsText(name, "rf_AuxValue")) &&
        text.find("~~~") != std::string::npos) {
        const std::string aux = GetSpecialOptionValue("ces_AuxCurrencies").AsString();
        if (!aux.empty()) text = ReplaceShortText("~~~", aux, text);
    }
    ALabel->SetCaption(text);
    if (text.find("####") != std::string::npos && FldNameList && !RptCurrency.empty() && name.size() > 3) {
        // The position in FldNameList serves as the field id: "lb_rf_AltValue" is looked up as
        // "rf_AltValue", found at 1305, and "Value ####" becomes "Value EUR". A field outside 1300
        // to 1399 keeps its "####".
        const int id = FldNameList->IndexOf(Utf8Truncate(name.substr(3), 40));
        if (id >= 1300 && id <= 1399) ALabel->SetCaption(ReplaceShortText("####", RptCurrency, ALabel->Caption()));
    }
    return ALabel->Caption();
}

// Expands the captions of the column-label region and refits the labels that changed. A band is
// searched for its region, a region counts only if its name starts with "rgn_collbls", and
// anything else, null included, falls back to ColLblRgn. Band and region heights can grow here but
// not shrink.
void TBaseReport::MassageColumnLabels(TObject* BandOrRegion) {
    TppRegion* rgn = nullptr;
    if (auto* band = dynamic_cast<TppBand*>(BandOrRegion)) {
        TppBand* in = band;
        if (RptDM) rgn = RptDM->GetRegionInReportOrBand("rgn_collbls", in);
    } else if (auto* region = dynamic_cast<TppRegion*>(BandOrRegion)) {
        if (StartsText("rgn_collbls", region->Name())) rgn = region;
    }
    if (!rgn) rgn = ColLblRgn;
    if (!rgn) return;
    float rh = rgn->Height;
    float bh = rgn->Band() ? rgn->Band()->Height : 0;
    for (TppLabel* label : baserep_lbl::LabelsByLeft(rgn)) {
        const float w = label->Width;
        // The massaging writes the label's text itself, so the caption before it tells a change.
        const std::string before = label->Caption();
        const std::string caption = GetMassagedCaption(label);
        if (caption != before) {
            label->SetText(caption);
            if (!IsRotated) {
                // The width saved before the text changed is put back, so the height adjustment
                // wraps the new text to the designed width.
                label->WordWrap = false;
                label->Width = w;
                TmpAdjustLabelForHeight(label, true, 0);
            }
        }
        if (label->Height > bh) {
            bh = label->Height;
            if (rgn->Band() && rgn->Band()->Height < bh) rgn->Band()->Height = bh;
        }
        if (label->Height > rh) {
            rh = label->Height;
            if (rgn->Height < rh + 0.027f) rgn->Height = rh + 0.027f;
        }
        // Aligns the label to the bottom: 0.15 high in a region of 0.2, it starts 0.03 below the
        // top. The max keeps a label that nearly fills the region from starting above it.
        label->Top = rgn->Top + std::max(0.0f, rgn->Height - label->Height - 0.02f);
    }
}

// The text in the column-label region wins over the catalogue's FieldLbl. The search ends at the
// first component of the wanted name; if that is no text component, the catalogue caption stays.
// An unknown id gives an empty string.
std::string TBaseReport::GetColumnLabelCaption(int FldId) {
    const TRptFldObj* fld = GetRptFldObjById(&RptFldsList, FldId);
    if (!fld) return {};
    std::string caption = fld->FieldLbl;
    const std::string name = "lb_" + fld->FieldIDstr;
    for (TppComponent* c : ::qv::GetRegionComponentsSortedByLeft(static_cast<const TppRegion*>(ColLblRgn)))
        if (SameText(c->Name(), name)) {
            if (auto* text = dynamic_cast<TppCustomText*>(c)) caption = text->Text();
            break;
        }
    return caption;
}

namespace rpt_baserep_labels_detail {

// Lays the column labels out in R beside their value components, in as many columns as fit.
struct DetailLabelLayout {
    TBaseReport& Rpt;
    // Source labels of the copies. They must lie outside the region being laid out, since Run
    // frees the labels it finds there.
    const std::vector<TppLabel*>& Labels;
    float LineHeight;
    // Upper limit of columns; 0 sets none.
    std::uint8_t MaxCols;
    TppTextAlignment ValueAlignment;

    void Run(TppRegion* R) const;
    // The charts of the detail rows beside the labels; answers the columns left for the labels.
    int PlaceCharts(float& ColW, float& RgnHeight, float& ChartHeight, int& Charts) const;
};

// Reserves the right side of the detail region for charts: half its width less a gap if two label
// columns and a gap fit into half, else a third. The columns that fit in the rest are counted as a
// fraction c. Its whole part is returned and the remainder widens the chart, so c = 2.4 gives 2
// columns and a chart wider by 0.4 of ColW.
int DetailLabelLayout::PlaceCharts(float& ColW, float& RgnHeight, float& ChartHeight, int& Charts) const {
    TppRegion* D = Rpt.DetailRgn;
    const float width = D->Width;
    const float h = width / 4.5f;
    RgnHeight = h;
    ChartHeight = h;
    float cw = 2 * ColW + kColGap > (width - kColGap) / 2 ? width / 3 : width / 2 - kColGap;
    float cl = D->Left + width - cw - kColGap / 2;
    const float c = (cl - D->Left - kColGap / 2) / (kColGap / 2 + ColW);
    const int n = static_cast<int>(std::trunc(c));
    if (n > 0) {
        cw += (c - std::trunc(c)) * ColW;
        cl = D->Left + width - cw - kColGap / 2;
    }
    Charts = 0;
    for (int i = 0; i < Rpt.DetailChartNameList.Count(); ++i) {
        const auto* chart = Rpt.DetailChartNameList.ObjectAs<TRptChartObj>(i);
        if (!chart) continue;
        // An image that bears the chart's name is reused and moved into the detail region. If a
        // component of another type holds the name, a new image is made and keeps the engine's
        // name.
        TppImage* image = dynamic_cast<TppImage*>(D->Owner()->FindComponent(chart->ChartName));
        if (!image) {
            image = D->Owner()->Add<TppImage>(D->Band(), D);
            NameIfFree(image, chart->ChartName);
        } else {
            image->SetRegion(D);
        }
        image->UserName = chart->ChartName;
        image->Visible = true;
        image->Width = cw;
        image->Left = cl;
        image->Height = h - 0.04f;
        // Charts stack at a pitch of h + 0.02 and are h - 0.04 high: for h = 1 they cover 0.04 to
        // 1.00 and 1.06 to 2.02.
        image->Top = D->Top + 0.04f + static_cast<float>(Charts) * (h + 0.02f);
        ++Charts;
    }
    return n;
}

// Works in passes, because the column width depends on all pairs of label and value: copy and
// measure the labels, fix the columns, place the labels, then fit each value to its label. The
// horizontal measures come from the detail region even when R is the grand-total region.
void DetailLabelLayout::Run(TppRegion* R) const {
    TppRegion* D = Rpt.DetailRgn;
    TppReport* owner = R->Owner();
    R->Stretch = true;
    if (R != Rpt.GrTotRgn) R->StretchWithParent = true;
    for (TppLabel* old : LabelsByLeft(R)) owner->FreeComponent(old);

    float top = R->Top + 1.0f / 150;
    float colW = kColGap;
    float widest = 0;
    std::vector<TppLabel*> made;
    for (const TppLabel* L : Labels) {
        auto* label = owner->Add<TppLabel>(R->Band(), R);
        NameIfFree(label, L->Name() + R->Name());
        label->SetCaption(L->Caption());
        label->UserName = L->UserName;
        label->Font = L->Font;
        label->Width = GetTextWidthInches(label->Font, label->Caption()) + 0.05f;
        // A new label of the engine has no height of its own: one line of its font.
        label->Height = LineHeight;
        widest = std::max(widest, label->Width);
        label->Transparent = true;
        label->Visible = true;
        // A single column to begin with; this place stands only if no column fits and n ends as 0.
        label->Left = D->Left + kColGap / 2;
        label->Top = top;
        top += LineHeight;
        if (const TppComponent* value = FindComponentInRegion(R, FieldNameOf(*L), false))
            colW = std::max(colW, label->Width + value->Width + 0.02f);
        made.push_back(label);
    }

    int n = 1;
    float rgnHeight = R->Height;
    float chartHeight = 0;
    int charts = 0;
    if (colW > 0) {
        if (R == D && Rpt.DetailChartNameList.Count() > 0) {
            n = PlaceCharts(colW, rgnHeight, chartHeight, charts);
        } else {
            // The fraction beyond the whole columns is shared out: c = 3.5 with colW = 2 gives 3
            // columns of about 2.33. They still fit, since c already counted more gaps than the
            // whole columns use.
            const float c = (D->Width - kColGap / 2) / (kColGap / 2 + colW);
            n = static_cast<int>(std::trunc(c));
            if (n > 0) colW = colW * c / static_cast<float>(n);
        }
    }
    if (MaxCols != 0 && MaxCols < n) {
        // The remaining columns take over the width of those dropped: 6 columns of 1.0 held to 4
        // become 1.5 each.
        colW = static_cast<float>(n) * colW / MaxCols;
        n = MaxCols;
    }
    if (n > 0) {
        const int count = static_cast<int>(made.size());
        // Rounds up, so 10 labels in 4 columns make 3 rows and the last column holds one label.
        int rows = (count + n - 1) / n;
        rgnHeight = static_cast<float>(rows) * LineHeight + 0.04f;
        if (const float chartsNeed = static_cast<float>(charts) * (chartHeight + 0.04f); chartsNeed > rgnHeight) {
            rgnHeight = chartsNeed;
            // Charts taller than the rows set the height, and the rows are recounted to fill it: a
            // height of 1.04 with lines of 0.3 holds 3 rows.
            rows = static_cast<int>(std::trunc((rgnHeight - 0.04f) / LineHeight));
        }
        rows = std::max(rows, 1);
        for (int i = 0; i < count; ++i) {
            TppLabel* label = made[static_cast<std::size_t>(i)];
            // Fills a column downwards before the next one starts: with 3 rows, index 4 goes to
            // column 1, row 1.
            label->Left = D->Left + kColGap / 2 + (kColGap / 2 + colW) * static_cast<float>(i / rows);
            label->Top = D->Top + 0.04f + static_cast<float>(i % rows) * LineHeight;
            // Heights are the region's own, tops the band's.
            rgnHeight = std::max(rgnHeight, label->Top + label->Height - R->Top);
        }
    }

    for (std::size_t i = 0; i < made.size(); ++i) {
        TppLabel* label = made[i];
        // made[i] is the copy of Labels[i]. The field name has to come from the source label,
        // because the copy's name has the region's name added or is the engine's own.
        TppComponent* value = FindComponentInRegion(R, FieldNameOf(*Labels[i]), false);
        if (!value) continue;
        value->Top = label->Top;
        if (auto* text = dynamic_cast<TppCustomText*>(value)) text->TextAlignment = ValueAlignment;
        else if (auto* memo = dynamic_cast<TppMemo*>(value)) memo->TextAlignment = ValueAlignment;
        value->Visible = true;
        // Right-justified values begin behind their own label and end with the column. Otherwise
        // the labels share the widest width, so the values line up on the left: colW 2.0 and
        // widest 0.8 give a value 1.2 wide.
        if (ValueAlignment == taRightJustified) {
            const float offset = label->Width + kColGap / 2;
            value->Width = colW - offset;
            value->Left = label->Left + offset;
        } else {
            label->Width = widest;
            value->Width = colW - widest;
            value->Left = label->Left + widest;
        }
    }
    if (R == D) R->Stretch = false;
    R->Height = rgnHeight;
    R->BottomOffset = BorderGap / 2;
}

}  // namespace rpt_baserep_labels_detail

// Copies the column labels beside the detail values, then brings the group bands into line and
// lays out the grand totals. The source labels stay where they are.
void TBaseReport::PutColumnLabelsInDetail(std::uint8_t MaxCols, TppTextAlignment ValueAlignment) {
    // Group bands stop being restored once labels are in the detail: only when they really are.
    if (!ColLblRgn || !DetailRgn) return;
    LabelsInDetail = true;
    const std::vector<TppLabel*> labels = baserep_lbl::LabelsByLeft(ColLblRgn);
    const float lineHeight =
        labels.empty() ? baserep_lbl::kDefaultLineHeight : GetFontTextHeightInches(labels.front()->Font);
    if (TppShape* shape = GetRegionShape(DetailRgn)) {
        shape->ParentWidth = true;
        shape->Shape = stRectangle;
    }
    const baserep_lbl::DetailLabelLayout layout{*this, labels, lineHeight, MaxCols, ValueAlignment};
    layout.Run(DetailRgn);

    if (ppMainRpt)
        for (int g = 0; g < ppMainRpt->GroupCount(); ++g) {
            TppGroup* group = ppMainRpt->Groups(g);
            if (TppBand* header = group->HeaderBand())
                for (TppComponent* c : header->Objects()) {
                    if (auto* region = dynamic_cast<TppRegion*>(c)) {
                        region->Width = DetailRgn->Width;
                        if (TppShape* shape = GetRegionShape(region)) shape->ParentWidth = true;
                    }
                    if (StartsText("gh_description", c->Name())) c->Left = DetailRgn->Left + baserep_lbl::kColGap / 2;
                }
            if (TppBand* footer = group->FooterBand())
                for (TppComponent* c : footer->Objects())
                    if (dynamic_cast<TppRegion*>(c) && StartsText("rgn_groupst", c->Name())) c->Visible = false;
        }

    if (GrTotRgn && GrTotRgn->Visible) {
        // A further call finds the region hidden and does not lay it out again.
        GrTotRgn->Visible = false;
        layout.Run(GrTotRgn);
    }
}

// Hides listed subtotals in the footers of the groups before the first one whose break field is in
// STOkList. Nothing is shown again here, so a subtotal hidden earlier stays hidden.
void TBaseReport::HideSTFields(const StringList& STOkList, const StringList& HideFldIdList) {
    if (!ppMainRpt) return;
    const std::set<int> okIds = baserep_lbl::IdSet(STOkList);
    const std::set<int> hideIds = baserep_lbl::IdSet(HideFldIdList);
    // The group count means no group is exempt. With groups on fields 12 and 13 and 13 in STOkList
    // it becomes 1, and only group 0 can lose subtotals.
    int exemptFrom = ppMainRpt->GroupCount();
    for (int g = 0; g < ppMainRpt->GroupCount(); ++g) {
        const int id = GetFldNameIndex(FldNameList.get(), ppMainRpt->Groups(g)->BreakName);
        if (id >= 0 && okIds.contains(id)) {
            exemptFrom = g;
            break;
        }
    }
    for (int g = 0; g < exemptFrom; ++g) {
        TppBand* footer = ppMainRpt->Groups(g)->FooterBand();
        if (!footer) continue;
        for (TppComponent* c : footer->Objects()) {
            if (!c->Visible || !StartsText("st_", c->Name())) continue;
            // The component name is reduced to its field name before the lookup; a subtotal whose
            // field is not found stays visible.
            const int id = GetFldNameIndex(FldNameList.get(), StripRptFldNameDecorations(c->Name()));
            if (id >= 0 && hideIds.contains(id)) c->Visible = false;
        }
    }
}

int TBaseReport::GetGroupBandNumberByName(const std::string& GrpName) {
    // The first group whose name contains GrpName wins; an empty name or no match gives -1.
    if (!ppMainRpt || GrpName.empty()) return -1;
    for (int g = 0; g < ppMainRpt->GroupCount(); ++g)
        if (ContainsText(ppMainRpt->Groups(g)->Name(), GrpName)) return g;
    return -1;
}

std::string TBaseReport::GetRptHdrFormatDateStr(TDateTime ADate) {
    // HdrFormatSettings gives both the pattern and the separators: "dd/MM/yyyy" with '.' as
    // DateSeparator prints 31.12.2024.
    return FormatDateTime(HdrFormatSettings.ShortDateFormat, ADate, HdrFormatSettings);
}

}  // namespace qv
