/*
 * Produces ready-made report templates on disk from the registered report designs.
 * MakeStandardTemplates walks the class codes, asks each design for its file name, and has
 * BuildDefaultTemplate lay out a TStdTemplate, which it then saves. BuildDefaultTemplate hands a
 * TemplateMakerDM to three fixers in turn; that module answers their questions about the report
 * but runs no query and prints nothing. The header block is the state they share: the module reads
 * and writes it by reference, BuildDefaultTemplate fills in its identity and title, and the save
 * callback copies it to the front of the file.
 */
#include "reports/framework/RepStdTemplates.h"

#include <array>
#include <exception>
#include <filesystem>
#include <memory>
#include <set>
#include <span>

#include "foundation/QVUtils.h"
#include "platform/report/TppReport.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "reports/framework/RepFixup.h"
#include "reports/framework/RepTypes_header.h"
#include "reports/framework/RepTypes_paper.h"
#include "reports/framework/TBaseRepDM.h"
#include "reports/framework/rpt_BaseRep_design.h"
#include "reports/framework/rpt_Factories.h"

namespace qv {
namespace repstdtemplates_detail {

// The data module of a template being made: the report and the header block, nothing that runs.
class TemplateMakerDM final : public TBaseRepDM {
public:
    // Borrows all three objects, which are members of the same TStdTemplate that owns this module.
    // That struct cannot be copied, so the references hold for its lifetime. On destruction the
    // report, pipeline and header go before the module, so no cleanup code here may touch them.
    TemplateMakerDM(TppReport& report, TppDBPipeline& pipeline, TRepTemplateHeaderInfo& header)
        : report_(report), pipeline_(pipeline), header_(header) {}

    TppReport* IsapiReport() override { return &report_; }
    TppDBPipeline* IsapiDBPipeline() override { return &pipeline_; }
    // Templates are laid out from the design alone, so there is no connection or data set to hand
    // out. A set given to SetRptADODataSet is freed at once, when its unique_ptr parameter goes
    // out of scope.
    DataSet* IsapiDataSource() override { return nullptr; }
    DataSet* RptADODataSet() override { return nullptr; }
    void SetRptADODataSet(std::unique_ptr<DataSet>) override {}
    TRepTemplateHeaderInfo& TemplateHeader() override { return header_; }
    bool UnHookEvents() const override { return true; }
    Connection* DBConnection() override { return nullptr; }

    // These handlers do nothing but must exist: a saved template records its events by handler
    // name, as the test shows when it reads IsapiReportOnStartPage back, and an event fired on the
    // built report has to land somewhere.
    void IsapiReportStartFirstPass(TObject*) override {}
    void IsapiReportEndFirstPass(TObject*) override {}
    void IsapiReportStartSecondPass(TObject*) override {}
    void IsapiReportEndSecondPass(TObject*) override {}
    void IsapiReportOnStartPage(TObject*) override {}
    void IsapiReportNoData(TObject*) override {}
    void HeaderBandBeforePrint(TObject*) override {}
    void HeaderBandAfterPrint(TObject*) override {}
    void HeaderBandBeforeGenerate(TObject*) override {}
    void HeaderBandAfterGenerate(TObject*) override {}
    void FooterBandBeforePrint(TObject*) override {}
    void FooterBandAfterPrint(TObject*) override {}
    void FooterBandBeforeGenerate(TObject*) override {}
    void FooterBandAfterGenerate(TObject*) override {}
    void SummaryBandBeforePrint(TObject*) override {}
    void SummaryBandAfterPrint(TObject*) override {}
    void SummaryBandBeforeGenerate(TObject*) override {}
    void SummaryBandAfterGenerate(TObject*) override {}
    void AnyDetailBandBeforeGenerate(TObject*) override {}
    void AnyDetailBandAfterGenerate(TObject*) override {}
    void AnyDetailBandBeforePrint(TObject*) override {}
    void AnyDetailBandAfterPrint(TObject*) override {}
    void AnyGroupHeaderBandBeforePrint(TObject*) override {}
    void AnyGroupHeaderBandAfterPrint(TObject*) override {}
    void AnyGroupHeaderBandBeforeGenerate(TObject*) override {}
    void AnyGroupHeaderBandAfterGenerate(TObject*) override {}
    void AnyGroupFooterBandBeforePrint(TObject*) override {}
    void AnyGroupFooterBandAfterPrint(TObject*) override {}
    void AnyGroupFooterBandBeforeGenerate(TObject*) override {}
    void AnyGroupFooterBandAfterGenerate(TObject*) override {}
    void AnyGroupFooterBandAfterBreak(TObject*) override {}
    void PageStyleBeforePrint(TObject*) override {}
    void PageStyleAfterPrint(TObject*) override {}
    void HFRegionOnPrint(TObject*) override {}
    void GenericCalc(TObject*, Variant&) override {}
    void GenericGetText(TObject*, std::string&) override {}
    void GenericOnPrint(TObject*) override {}
    void OnGenericText(TObject*, std::string&) override {}

    // Copies the page set-up from the header block to the printer settings, so a change made
    // through SetRepPageMargin or SetRepPageSizeIndex reaches the report only when this runs. A
    // PageOrientation of 1 means landscape and every other value portrait. The margins are
    // assigned after the paper size, so the header's margins are the ones that stand.
    void ApplyRepPaperAttribsToDevicePrn() override {
        TppPrinter& p = report_.PrinterSetup;
        ApplyReportPaperSize(header_.ReportClass, p, static_cast<TReportPageSizeType>(header_.PageSize),
                             header_.PageOrientation == 1 ? poLandscape : poPortrait);
        p.MarginTop = header_.TopMargin;
        p.MarginBottom = header_.BottomMargin;
        p.MarginLeft = header_.LeftMargin;
        p.MarginRight = header_.RightMargin;
    }
    void ClearReportAfterExecute(const std::string&) override {}
    void FillGenericRptDataSet(const StringList*) override {}
    void GenerateReportsForGroupAccounts() override {}
    // Progress lines are collected rather than shown, since nobody watches the build.
    void QVProgress(const std::string& CommentStr) override { Progress.push_back(CommentStr); }
    void SetUpReportLogic() override {}

    void GetAllSecSortFieldList(StringList&) override {}
    void RemoveOneReportSecSortField(const std::string&, int) override {}
    float GetAnyGrpSpaceAfter(TRptGHGFType AKind) override {
        switch (AKind) {
            case TRptGHGFType::ghgfPrime: return header_.PrimeGroupSpaceAfter;
            case TRptGHGFType::ghgfSec: return header_.SecondGroupSpaceAfter;
            case TRptGHGFType::ghgfOther: return header_.OtherGroupSpaceAfter;
        }
        // Reached only by a value outside the three group kinds.
        return 0;
    }
    std::uint8_t GetCurrentChartCount() override { return 0; }
    std::unique_ptr<TChartParams> GetChartItemParams(int) override { return nullptr; }
    void SetChartItemParams(const TChartParams&) override {}
    std::unique_ptr<TChartRgnParams> GetChartRgnParams() override { return nullptr; }
    ColumnLabRegionPosType GetColumnLabelsregionPosition() override { return ColumnLabRegionPosType::clPageHeader; }
    // The header block stores its enum settings as single bytes, hence the casts in this getter,
    // its setter and the colour style pair below. An enum value above 255 would not survive the
    // round trip.
    TRptAlignment GetDetailRegionJustification() override {
        return static_cast<TRptAlignment>(header_.DetailRegionJustification);
    }
    void SetDetailRegionJustification(TRptAlignment AJustification) override {
        header_.DetailRegionJustification = static_cast<std::uint8_t>(AJustification);
    }
    float GetDetailSpaceAfter() override { return header_.DetailSpaceAfter; }
    TDetailRegionStyleType GetDetailColorStyleType() override {
        return static_cast<TDetailRegionStyleType>(header_.DetailColorStyleType);
    }
    void SetDetailColorStyleType(TDetailRegionStyleType AStyle) override {
        header_.DetailColorStyleType = static_cast<std::uint8_t>(AStyle);
    }
    TColor GetDetailAlternateColor() override { return header_.DetailAlternateBandColor; }
    void SetDetailAlternateColor(TColor AColor) override { header_.DetailAlternateBandColor = AColor; }
    void SetDetailBandColor(TColor AColor) override { header_.DetailAlternateBandColor = AColor; }
    std::string GetTitleSpaceAfterStr() override { return FloatToStr(header_.TitleSpaceAfter); }
    std::string GetSubTitleSpaceAfterStr() override { return FloatToStr(header_.SubTitleSpaceAfter); }
    std::string GetHeaderUserTextSpaceAfterStr() override { return FloatToStr(header_.HeaderUserTextSpaceAfter); }
    std::string GetHeaderUserTextSpaceBeforeStr() override { return FloatToStr(header_.HeaderUserTextSpaceBefore); }
    std::string GetHeaderUserTextIndentMarginStr() override { return FloatToStr(header_.HeaderUserTextIndentMargin); }
    std::string GetFooterUserTextSpaceBeforeStr() override { return FloatToStr(header_.FooterUserTextSpaceBefore); }
    std::string GetFooterUserTextIndentMarginStr() override { return FloatToStr(header_.FooterUserTextIndentMargin); }
    float GetHeaderLabelSpacing() override { return header_.HeaderLabelSpacing; }
    bool GetIsReportFixed() override { return header_.ReportFixed == 1; }
    Variant GetOneReportSplOptionValue(const std::string&) override { return {}; }
    // ABand is both input and output. The band passed in, which may be null, is searched first,
    // then each band of the report; on a hit elsewhere ABand is moved to the band that holds the
    // region. When nothing matches, ABand keeps its value and the answer is null. An object of
    // that name that is not a region counts as no match.
    TppRegion* GetRegionInReportOrBand(const std::string& ARegionName, TppBand*& ABand) override {
        auto inBand = [&](TppBand* band) {
            return band ? dynamic_cast<TppRegion*>(band->FindObject(ARegionName)) : nullptr;
        };
        if (TppRegion* r = inBand(ABand)) return r;
        for (TppBand* band : report_.Bands())
            if (TppRegion* r = inBand(band)) {
                ABand = band;
                return r;
            }
        return nullptr;
    }
    std::uint16_t GetReportClass() override { return static_cast<std::uint16_t>(header_.ReportClass); }
    // Each call parses the header's font text into a new font that the caller owns. Changing that
    // font does not change the template; it has to go back through SetReportDetailFont, which
    // stores it as text again.
    std::unique_ptr<TFont> GetReportDetailFont() override { return FontOf(std::string(header_.DetailFontStr)); }
    void SetReportDetailFont(const TFont& AFont) override { header_.DetailFontStr = FontToString(&AFont); }
    std::unique_ptr<TFont> GetReportHeaderFont() override { return FontOf(std::string(header_.HeaderFontStr)); }
    void SetReportHeaderFont(const TFont& AFont) override { header_.HeaderFontStr = FontToString(&AFont); }
    // A new template has no grand-total or subtotal controls yet.
    std::unique_ptr<TFont> GetGTFont() override { return nullptr; }
    void SetGTFont(const TFont&) override {}
    std::unique_ptr<TFont> GetAnySTFont(const std::string&, TRptGHGFType) override { return nullptr; }
    void SetAllSTFont(const TFont&, const std::string&, TRptGHGFType) override {}
    std::string GetReportSummaryUserText() override { return {}; }
    void SetReportSummaryUserText(const std::string&) override {}
    std::string GetReportTitle() override { return {}; }
    std::string GetReportSubTitle() override { return {}; }
    bool IsStandardReport(const std::string&) override { return false; }
    void IsapiReportTemplateOnSaveEnd(TObject*) override {}
    int RemoveDetailField(const std::string&) override { return 0; }
    // A report without a page style, or a name the style does not hold, is passed over silently.
    void SetAnyBorderVisibility(const std::string& ARegionName, bool AVisible) override {
        if (report_.PageStyle())
            if (TppComponent* c = report_.PageStyle()->FindObject(ARegionName)) c->Visible = AVisible;
    }
    // Assigns through the reference, so the whole Header of the owning TStdTemplate is replaced,
    // its class and title included.
    void SetReportHeaderProps(const TRepTemplateHeaderInfo& iReportHeaderRec) override { header_ = iReportHeaderRec; }
    void SetReportHeaderUserText(const std::string&) override {}
    void SetRepPageMargin(double TopMar, double BottomMar, double LeftMar, double RightMar) override {
        header_.TopMargin = static_cast<float>(TopMar);
        header_.BottomMargin = static_cast<float>(BottomMar);
        header_.LeftMargin = static_cast<float>(LeftMar);
        header_.RightMargin = static_cast<float>(RightMar);
    }
    // Page size and orientation are kept as one byte each, so an index outside 0 to 255 would be
    // stored as a different one.
    void SetRepPageSizeIndex(int APageSize) override { header_.PageSize = static_cast<std::uint8_t>(APageSize); }
    void SetRepPageOrientationIndex(int APageOrientation) override {
        header_.PageOrientation = static_cast<std::uint8_t>(APageOrientation);
    }

    std::vector<std::string> Progress;

private:
    static std::unique_ptr<TFont> FontOf(std::string_view text) {
        auto font = std::make_unique<TFont>();
        StringToFont(font.get(), text);
        return font;
    }

    TppReport& report_;
    TppDBPipeline& pipeline_;
    TRepTemplateHeaderInfo& header_;
};

}  // namespace repstdtemplates_detail

// Defined here and not in the header, where TBaseRepDM is only forward declared: deleting through
// the unique_ptr needs the complete type.
TStdTemplate::TStdTemplate() = default;
TStdTemplate::~TStdTemplate() = default;

std::unique_ptr<TStdTemplate> BuildDefaultTemplate(std::int16_t ReportClass) {
    auto t = std::make_unique<TStdTemplate>();
    TRepTemplateHeaderInfo& header = t->Header;
    // The initialiser runs first so that it cannot wipe the id and class set after it. The class
    // must be in the header before the first fixer is made, because the fixers get nothing but the
    // data module, and its GetReportClass reads this field.
    InitRepTemplateHeaderInfo(header);
    header.HeaderID = kRtmHeaderID;
    header.ReportClass = ReportClass;
    // The module keeps references into *t. They stay good after the return, since only the
    // unique_ptr moves and the struct stays where it is on the heap.
    t->DM = std::make_unique<repstdtemplates_detail::TemplateMakerDM>(t->Report, t->Pipeline, header);
    std::string title;
    // Each step gets its own fixer, as each takes the page it lays out for from the report when it
    // is made. The standard regions come first, so that the style finds them; the last pass lays
    // them out for the design's page and keeps the header block the style wrote.
    {
        TRepFixup fixer(t->DM.get());
        // Taken from the design because the module's own GetReportTitle answers an empty string.
        // It is copied to a local since the fixer ends with this block.
        title = fixer.RptDesign->GetReportTitle();
        fixer.FixUpReport(2);
    }
    {
        TRepFixup fixer(t->DM.get());
        fixer.DoInitialFixUpReport();
    }
    {
        TRepFixup fixer(t->DM.get());
        fixer.FixUpReport(1);
    }
    // Written after the three passes because a pass may replace the whole block through
    // SetReportHeaderProps, which would lose a title set earlier. ReportFixed at 1 is what makes
    // GetIsReportFixed answer true.
    header.ReportDesc = title;
    header.ReportFixed = 1;
    return t;
}

int MakeStandardTemplates(const std::string& Folder, bool Force, std::vector<std::string>& Report) {
    // The error_code form keeps the library from throwing its own error, so the caller gets the
    // message below instead. A folder that is already there is no error. This failure ends the
    // run, while a failure of a single class is only counted.
    std::error_code ec;
    std::filesystem::create_directories(Folder, ec);
    if (ec)
        throw Exception("Cannot create the templates folder " + Folder + ": " + ec.message() +
                        ". Check that the installation folder exists and may be written.");
    int failed = 0;
    // File names this run has written or kept: a later class of the same name must not replace
    // the first class's template.
    std::set<std::string> done;
    // The order of these codes decides which class owns a shared file name: the first one that
    // succeeds.
    for (std::int16_t code : RegisteredRptDesignClassCodes()) {
        if (code <= 0) continue;  // the base design stands for no report kind
        // Declared outside the try block so that the warning can name the file. It is still empty
        // if making the design is what failed.
        std::string fileName;
        try {
            // This design is made only to learn its file name; the layout uses the one the fixers
            // hold.
            auto design = CreateRptDesignForClass(code, false);
            fileName = design ? design->GetRTMname() : std::string();
            // Names are compared in lower case, so two that differ only in case count as one file
            // and cannot overwrite each other on a file system that ignores case. Classes without
            // a design or a file name are skipped here too, with no line in Report.
            if (fileName.empty() || done.contains(LowerCase(fileName))) continue;
            const std::filesystem::path path = std::filesystem::path(Folder) / fileName;
            if (!Force && std::filesystem::exists(path)) {
                // A kept file is entered as well; otherwise each later class of the same name
                // would add its own "Kept" line.
                done.insert(LowerCase(fileName));
                Report.push_back("Kept " + path.string());
                continue;
            }
            std::unique_ptr<TStdTemplate> t = BuildDefaultTemplate(code);
            // Leaves room for the header block at the start of the file, with the template written
            // behind it.
            t->Report.Template.Offset = static_cast<std::int64_t>(TRepTemplateHeaderInfo::Size);
            // Runs once the template is in the stream, then goes back to position 0 and fills the
            // reserved room. The record must not be longer than TRepTemplateHeaderInfo::Size, or
            // it would overwrite the start of the template. The header is captured by reference,
            // which holds because t lives until after SaveToFile returns.
            t->Report.Template.OnSaveEnd = [&header = t->Header](TObject*, Stream& stream) {
                const auto bytes = RecordBytes(header);
                stream.SetPosition(0);
                stream.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
            };
            t->Report.Template.SaveToFile(path.string());
            // Entered only after the save has succeeded. If it throws, the name stays free and a
            // later class that shares it gets its turn.
            done.insert(LowerCase(fileName));
            Report.push_back("Wrote " + path.string());
        } catch (const std::exception& e) {
            // One broken design costs only its own template: the failure is counted, described in
            // Report, and the loop goes on.
            ++failed;
            Report.push_back("Warning: the template of report class " + std::to_string(code) +
                             (fileName.empty() ? std::string() : " (" + fileName + ")") + " was not written: " +
                             e.what());
        }
    }
    return failed;
}

}  // namespace qv
