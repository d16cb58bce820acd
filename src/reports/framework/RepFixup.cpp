/*
 * Lays a loaded report template out again to suit the design of its report class. The constructor
 * takes the design's field and option catalogues, derives the usable widths and registers the data
 * module's handlers with the report. FixUpReport then applies the paper settings and runs the band
 * steps, which pass regions, widths and heights to one another through the object's fields. Events
 * are set by name from the report's handler table, so that table has to be filled first.
 * DoInitialFixUpReport is a separate entry for the page, style and fonts of a new template.
 */
#include "reports/framework/RepFixup.h"

#include <array>
#include <utility>

#include "foundation/QVUtils.h"
#include "platform/report/TppReport.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "reports/framework/TBaseRepDM.h"
#include "reports/framework/rpt_BaseRep_design.h"
#include "reports/framework/rpt_Factories.h"
#include "reports/framework/rpt_Procs_styles.h"
#include "reports/framework/rpt_Procs_utils.h"

namespace qv {
namespace repfixup_detail {

using NotifyMethod = void (TBaseRepDM::*)(TObject*);

struct NotifyHandler {
    const char* Name;
    NotifyMethod Method;
};

constexpr std::array kNotifyHandlers = {
    NotifyHandler{"IsapiReportStartFirstPass", &TBaseRepDM::IsapiReportStartFirstPass},
    NotifyHandler{"IsapiReportEndFirstPass", &TBaseRepDM::IsapiReportEndFirstPass},
    NotifyHandler{"IsapiReportStartSecondPass", &TBaseRepDM::IsapiReportStartSecondPass},
    NotifyHandler{"IsapiReportEndSecondPass", &TBaseRepDM::IsapiReportEndSecondPass},
    NotifyHandler{"IsapiReportOnStartPage", &TBaseRepDM::IsapiReportOnStartPage},
    NotifyHandler{"HeaderBandBeforePrint", &TBaseRepDM::HeaderBandBeforePrint},
    NotifyHandler{"HeaderBandAfterPrint", &TBaseRepDM::HeaderBandAfterPrint},
    NotifyHandler{"HeaderBandBeforeGenerate", &TBaseRepDM::HeaderBandBeforeGenerate},
    NotifyHandler{"HeaderBandAfterGenerate", &TBaseRepDM::HeaderBandAfterGenerate},
    NotifyHandler{"FooterBandBeforePrint", &TBaseRepDM::FooterBandBeforePrint},
    NotifyHandler{"FooterBandAfterPrint", &TBaseRepDM::FooterBandAfterPrint},
    NotifyHandler{"FooterBandBeforeGenerate", &TBaseRepDM::FooterBandBeforeGenerate},
    NotifyHandler{"FooterBandAfterGenerate", &TBaseRepDM::FooterBandAfterGenerate},
    NotifyHandler{"SummaryBandBeforePrint", &TBaseRepDM::SummaryBandBeforePrint},
    NotifyHandler{"SummaryBandAfterPrint", &TBaseRepDM::SummaryBandAfterPrint},
    NotifyHandler{"SummaryBandBeforeGenerate", &TBaseRepDM::SummaryBandBeforeGenerate},
    NotifyHandler{"SummaryBandAfterGenerate", &TBaseRepDM::SummaryBandAfterGenerate},
    NotifyHandler{"AnyDetailBandBeforeGenerate", &TBaseRepDM::AnyDetailBandBeforeGenerate},
    NotifyHandler{"AnyDetailBandAfterGenerate", &TBaseRepDM::AnyDetailBandAfterGenerate},
    NotifyHandler{"AnyDetailBandBeforePrint", &TBaseRepDM::AnyDetailBandBeforePrint},
    NotifyHandler{"AnyDetailBandAfterPrint", &TBaseRepDM::AnyDetailBandAfterPrint},
    NotifyHandler{"AnyGroupHeaderBandBeforePrint", &TBaseRepDM::AnyGroupHeaderBandBeforePrint},
    NotifyHandler{"AnyGroupHeaderBandAfterPrint", &TBaseRepDM::AnyGroupHeaderBandAfterPrint},
    NotifyHandler{"AnyGroupHeaderBandBeforeGenerate", &TBaseRepDM::AnyGroupHeaderBandBeforeGenerate},
    NotifyHandler{"AnyGroupHeaderBandAfterGenerate", &TBaseRepDM::AnyGroupHeaderBandAfterGenerate},
    NotifyHandler{"AnyGroupFooterBandBeforePrint", &TBaseRepDM::AnyGroupFooterBandBeforePrint},
    NotifyHandler{"AnyGroupFooterBandAfterPrint", &TBaseRepDM::AnyGroupFooterBandAfterPrint},
    NotifyHandler{"AnyGroupFooterBandBeforeGenerate", &TBaseRepDM::AnyGroupFooterBandBeforeGenerate},
    NotifyHandler{"AnyGroupFooterBandAfterGenerate", &TBaseRepDM::AnyGroupFooterBandAfterGenerate},
    NotifyHandler{"AnyGroupFooterBandAfterBreak", &TBaseRepDM::AnyGroupFooterBandAfterBreak},
    NotifyHandler{"PageStyleBeforePrint", &TBaseRepDM::PageStyleBeforePrint},
    NotifyHandler{"PageStyleAfterPrint", &TBaseRepDM::PageStyleAfterPrint},
    NotifyHandler{"HFRegionOnPrint", &TBaseRepDM::HFRegionOnPrint},
    NotifyHandler{"GenericOnPrint", &TBaseRepDM::GenericOnPrint},
};

// Stores the name together with the function, so the event knows both what to call and what it is
// called in a template. A null report or a name the table does not hold raises an exception here,
// at layout time, and leaves the event as it was.
template <class Sig, class Event>
void SetHandler(const TppReport* Report, Event& event, std::string_view name) {
    const std::function<Sig>* fn = Report ? Report->Handlers.Find<Sig>(name) : nullptr;
    if (!fn) throw Exception("The report data module has no event handler " + std::string(name));
    event.Set(std::string(name), *fn);
}

}  // namespace repfixup_detail

namespace rfd = repfixup_detail;

void AddRepDMHandlers(TBaseRepDM* DM, TppHandlerTable& Table) {
    if (!DM) return;
    // The closures keep the bare DM pointer, so the data module has to outlive the use of the
    // table. The method pointer is copied into the closure because h lasts for one turn of the
    // loop.
    for (const rfd::NotifyHandler& h : rfd::kNotifyHandlers)
        Table.Add(h.Name, std::function<TNotifySig>([DM, m = h.Method](TObject* Sender) { (DM->*m)(Sender); }));
    Table.Add("GenericCalc",
              std::function<TppCalcSig>([DM](TObject* Sender, Variant& Value) { DM->GenericCalc(Sender, Value); }));
    Table.Add("GenericGetText", std::function<TppGetTextSig>(
                                    [DM](TObject* Sender, std::string& Text) { DM->GenericGetText(Sender, Text); }));
    Table.Add("OnGenericText", std::function<TppGetTextSig>(
                                   [DM](TObject* Sender, std::string& Text) { DM->OnGenericText(Sender, Text); }));
    Table.Add("IsapiReportNoData",
              std::function<TppNoDataSig>([DM](TObject* Sender, TObject*, bool&, TppDrawCommand*, bool&) {
                  DM->IsapiReportNoData(Sender);
              }));
}

TRepFixup::TRepFixup(TBaseRepDM* iRptDM) : RptDM(iRptDM) {
    if (!RptDM) throw Exception(std::string(kRepFixupNoFieldsMsg));
    ppMainRpt = RptDM->IsapiReport();
    DetailSpaceAfter = RptDM->GetDetailSpaceAfter();
    PrimeSTSpaceAfter = RptDM->GetAnyGrpSpaceAfter(TRptGHGFType::ghgfPrime);
    SecondSTSpaceAfter = RptDM->GetAnyGrpSpaceAfter(TRptGHGFType::ghgfSec);
    OtherSTSpaceAfter = RptDM->GetAnyGrpSpaceAfter(TRptGHGFType::ghgfOther);
    DataHeight = 0;
    DataWidth = 0.1f;
    const float W = ppMainRpt ? ppMainRpt->PrinterSetup.PrintableWidth() : 0.0f;
    // With printable width 8 and inset s, detail text gets 8 - 2s - 0.1 and starts at s + 0.05,
    // which leaves the same margin on both sides. The header and footer area gets 8 - s and starts
    // at s / 2.
    DetailPrintableWidth = W - (ShapeInset + 0.05f) * 2;
    HdrFooterPrintableWidth = W - ShapeInset;
    HdrFooterLeft = ShapeInset / 2;

    RptDesign = CreateRptDesignForClass(RptDM->GetReportClass(), true);
    PauseMs(50);
    // The field list is required: later steps treat a detail field without an entry in it as
    // obsolete and remove it, so working on without a list would empty the detail region.
    if (!RptDesign || RptDesign->GetFldsListForReportClass(RptFldsList) != 0 || !RptFldsList)
        throw Exception(std::string(kRepFixupNoFieldsMsg));

    DefaultOptionList = RptDesign->GetOptionsListForReportClass();
    DefaultRptStyle = RptDesign->GetDefaultStyleTemplate();
    TopStuffHeight = 0;
    BottomStuffHeight = 0;
    FixupMethod = 2;
    ColLblRgn = nullptr;
    DetailRegion = nullptr;
    GrTotRgn = nullptr;
    DetailLeft = ShapeInset + 0.05f;
    BoxingAdj = 0;
    // Has to come before the first SetDMHandler call, which looks its names up in this table.
    if (ppMainRpt) AddRepDMHandlers(RptDM, ppMainRpt->Handlers);
    // Comes last because it moves DetailLeft and the widths set above.
    DetectGroupBoxing();
}

TRepFixup::~TRepFixup() {
    RptDesign.reset();
    DefaultOptionList.reset();
    RptFldsList.reset();
    RptDM = nullptr;
    ppMainRpt = nullptr;
}

// The first group whose header holds a visible, solid, rectangular box decides, and the return
// keeps the inset from being applied again for further boxed groups. With an adjustment b the left
// edges move in by b and the widths shrink by 2b, so the right edges move in by b as well.
void TRepFixup::DetectGroupBoxing() {
    if (!ppMainRpt) return;
    for (int i = 0; i < ppMainRpt->GroupCount(); ++i) {
        const TppGroupHeaderBand* band = ppMainRpt->Groups(i)->HeaderBand();
        const auto* shape =
            band ? dynamic_cast<const TppShape*>(band->FindObject("gh_shape_groupid" + std::to_string(i))) : nullptr;
        if (!shape || !shape->Visible || shape->Pen.Style != psSolid || shape->Shape != stRectangle) continue;
        BoxingAdj = ShapeInset / 2;
        DetailLeft += BoxingAdj;
        DetailPrintableWidth -= 2 * BoxingAdj;
        HdrFooterPrintableWidth -= 2 * BoxingAdj;
        HdrFooterLeft += BoxingAdj;
        return;
    }
}

bool TRepFixup::FixUpReport(std::uint8_t iFixupMethod, bool) {
    FixupMethod = iFixupMethod;
    Rotated = false;
    RptDM->ApplyRepPaperAttribsToDevicePrn();
    DoFixUp();
    return true;
}

// The order matters. The column labels are put in their band before the header band is stacked.
// The detail band fixes the column positions, which the totals in the summary and group footers
// copy, and the line height, which the group thresholds need. The boxing lines come after the
// regions they frame have been placed.
void TRepFixup::DoFixUp() {
    if (!ppMainRpt) return;
    if (IsMethod2or3()) SetUpReportAndPipeline();
    if (IsMethod2()) {
        const std::array<TppBand*, 5> bands = {ppMainRpt->HeaderBand(), ppMainRpt->FooterBand(),
                                               ppMainRpt->SummaryBand(), ppMainRpt->DetailBand(),
                                               ppMainRpt->PageStyle()};
        for (TppBand* band : bands)
            if (band) SetUpRegionsShapesAndLinesForBand(band, -1);
    }
    SetUpFooterBand();
    SetUpPageStyle();
    SetUpColumnLabels();
    SetUpHeaderBand();
    SetUpDetailBand();
    SetUpSummaryBand();
    SetUpGroups();
    SetUpBoxingLines();
    RemoveObsoleteSecSortFields();
}

void TRepFixup::SetUpReportAndPipeline() {
    // Without a pipeline the report keeps the one it has, while the events and the header block
    // below are still set.
    if (TppDBPipeline* pipeline = RptDM->IsapiDBPipeline()) {
        pipeline->AutoCreateFields = false;
        // The pipeline reads the module's data source; the data set behind it is the module's.
        if (pipeline->DataSource) pipeline->DataSource->SetDataSet(RptDM->IsapiDataSource());
        else if (RptDM->IsapiDataSource() && cDebugLevel > 0)
            DebugTrace("  SetUpReportAndPipeline: the pipeline has no data source; the module's data set is not attached");
        ppMainRpt->DataPipeline = pipeline;
        ppMainRpt->RegisterPipeline(pipeline);
    }
    SetDMHandler(ppMainRpt->OnStartFirstPass, "IsapiReportStartFirstPass");
    SetDMHandler(ppMainRpt->OnEndFirstPass, "IsapiReportEndFirstPass");
    SetDMHandler(ppMainRpt->OnStartSecondPass, "IsapiReportStartSecondPass");
    SetDMHandler(ppMainRpt->OnEndSecondPass, "IsapiReportEndSecondPass");
    SetDMHandler(ppMainRpt->OnStartPage, "IsapiReportOnStartPage");
    SetDMHandler(ppMainRpt->OnNoData, "IsapiReportNoData");
    ppMainRpt->CachePages = false;
    ppMainRpt->PassSetting = psOnePass;

    // The header block starts afresh, but the report class stays: the data module makes the
    // report's logic from it, and a template without it could no longer run.
    TRepTemplateHeaderInfo header;
    InitRepTemplateHeaderInfo(header);
    header.HeaderID = kRtmHeaderID;
    header.ReportClass = static_cast<std::int16_t>(RptDM->GetReportClass());
    RptDM->SetReportHeaderProps(header);
}

void TRepFixup::SetUpGroups() {
    for (int i = ppMainRpt->GroupCount() - 1; i >= 0; --i) {
        TppGroup* group = ppMainRpt->Groups(i);
        group->KeepTogether = false;
        if (TppGroupHeaderBand* header = group->HeaderBand()) SetUpGroupHeaderBand(header);
        if (TppGroupFooterBand* footer = group->FooterBand()) SetGroupFooterBandProperties(footer);
    }
    // Runs after the loop because it adds up the band heights and offsets that the loop has just
    // set.
    SetGroupNewPageThresholds();
}

// Works from the innermost group outwards with a running sum. With DataHeight 0.15 and two groups,
// each with a header of 0.3 + 0.01 and a footer of 0.2 + 0.05, group 1 gets 0.152 + 0.31 + 0.25 =
// 0.712. Group 0 gets 0.712 + 0.31 + 0.2 = 1.222, since the space after the outermost footer is
// left out.
void TRepFixup::SetGroupNewPageThresholds() {
    float a = DataHeight + 0.002f;
    for (int i = ppMainRpt->GroupCount() - 1; i >= 0; --i) {
        TppGroup* group = ppMainRpt->Groups(i);
        if (const TppGroupHeaderBand* header = group->HeaderBand()) a += header->Height + header->BottomOffset;
        if (const TppGroupFooterBand* footer = group->FooterBand()) {
            a += footer->Height;
            if (i > 0) a += footer->BottomOffset;
        }
        group->NewPageThreshold = a;
    }
}

void TRepFixup::RemoveObsoleteSecSortFields() {
    StringList fields;
    RptDM->GetAllSecSortFieldList(fields);
    // From the last, so that the indexes of the entries still to look at stay valid.
    for (int i = fields.Count() - 1; i >= 0; --i) {
        // An entry is either a bare field name or name=value; for the second form the part before
        // the equals sign is looked up.
        const std::string name =
            fields.Strings(i).find('=') == std::string::npos ? fields.Strings(i) : fields.Names(i);
        // The catalogue is keyed in lower case; the module gets the name as it stores it.
        if (!GetRptFldObjByName(RptFldsList.get(), LowerCase(Trim(name)))) RptDM->RemoveOneReportSecSortField(name, i);
    }
}

bool TRepFixup::DoInitialFixUpReport() {
    float top = 0, bottom = 0, left = 0, right = 0;
    TReportPageSizeType pageSize{};
    TPrinterOrientation orientation = poPortrait;
    int bodyFontSize = 0;
    // A design without page defaults still gets its style, but page and fonts stay as they are.
    if (!RptDesign->GetDefPageSetups(top, bottom, left, right, pageSize, orientation, bodyFontSize)) {
        ApplyDefaultStyle();
        return true;
    }
    RptDM->SetRepPageMargin(top, bottom, left, right);
    RptDM->SetRepPageSizeIndex(static_cast<int>(pageSize));
    RptDM->SetRepPageOrientationIndex(static_cast<int>(orientation));
    RptDM->ApplyRepPaperAttribsToDevicePrn();
    // The style comes before the font sizes, so that the design's body size is applied on top of
    // the fonts the style leaves.
    ApplyDefaultStyle();
    // A size of 4 or less counts as not given.
    if (bodyFontSize > 4) {
        // Takes over a font, or makes a default one when there is none, and changes its size
        // alone, so face and style are kept.
        auto sized = [bodyFontSize](std::unique_ptr<TFont> font) {
            if (!font) font = std::make_unique<TFont>();
            font->Size = bodyFontSize;
            return font;
        };
        RptDM->SetReportDetailFont(*sized(RptDM->GetReportDetailFont()));
        RptDM->SetReportHeaderFont(*sized(RptDM->GetReportHeaderFont()));
        // Total and subtotal fonts are resized when the module returns one. Unlike the detail and
        // header fonts above, they are not created here.
        if (auto gt = RptDM->GetGTFont()) RptDM->SetGTFont(*sized(std::move(gt)));
        for (TRptGHGFType kind : {TRptGHGFType::ghgfPrime, TRptGHGFType::ghgfSec, TRptGHGFType::ghgfOther})
            if (auto st = RptDM->GetAnySTFont("rgn_groupsts", kind))
                RptDM->SetAllSTFont(*sized(std::move(st)), "rgn_groupsts", kind);
    }
    return true;
}

void TRepFixup::ApplyDefaultStyle() { ApplyReportStyle(static_cast<int>(DefaultRptStyle), nullptr, RptDM); }

// The overloads differ in the event type, which selects the signature the name is looked up under.
void TRepFixup::SetDMHandler(TNotifyEvent& Event, std::string_view HandlerName) {
    rfd::SetHandler<TNotifySig>(ppMainRpt, Event, HandlerName);
}
void TRepFixup::SetDMHandler(TppCalcEvent& Event, std::string_view HandlerName) {
    rfd::SetHandler<TppCalcSig>(ppMainRpt, Event, HandlerName);
}
void TRepFixup::SetDMHandler(TppGetTextEvent& Event, std::string_view HandlerName) {
    rfd::SetHandler<TppGetTextSig>(ppMainRpt, Event, HandlerName);
}
void TRepFixup::SetDMHandler(TppNoDataEvent& Event, std::string_view HandlerName) {
    rfd::SetHandler<TppNoDataSig>(ppMainRpt, Event, HandlerName);
}

}  // namespace qv
