/*
 * Stands between a report logic and a test: the test fills public members before the run, the
 * overridden methods answer from them, and what the logic sends back collects in other members to
 * be checked afterwards. Some setters write the members their getters read, so a value can be read
 * back, while other calls only leave a record. Fonts and chart records go out as copies, so a
 * change reaches the stored state only through the matching setter. Report has to be set before a
 * logic that needs it is built or a region can be found.
 */
#pragma once
// A report data module for tests: template settings are plain members, special options a list of
// name and value, events are recorded by name; nothing draws or runs. The report is the test's own
// (built in code), and regions are looked up in it.
#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/db/DataSet.h"
#include "platform/report/TppReport.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Strings.h"
#include "reports/framework/TBaseRepDM.h"
#include "reports/framework/rpt_Charts.h"

namespace qv::test {

// The recording lists are only appended to, so a second run on the same module adds to the first
// unless the test empties them. Data is owned; Report, Pipeline and Db are raw pointers that must
// stay valid while the module is used.
class FakeRepDM final : public TBaseRepDM {
public:
    // The first matching entry is the one used, so adding an option a second time does not
    // override it.
    std::vector<std::pair<std::string, Variant>> SplOptions;  // names ignore case
    std::vector<std::string> Events;
    std::vector<std::string> Progress;
    TRepTemplateHeaderInfo Header;
    std::unique_ptr<DataSet> Data;
    bool Unhooked = false;
    Connection* Db = nullptr;
    TppReport* Report = nullptr;  // borrowed
    std::array<float, 3> GrpSpaceAfter{};  // by TRptGHGFType
    StringList SecSortFields;              // name=value entries
    std::vector<TChartParams> Charts;      // the template's chart records, chart numbers from 1
    TppDBPipeline* Pipeline = nullptr;     // borrowed
    float DetailSpaceAfter = 0;
    ColumnLabRegionPosType ColLblPosition = ColumnLabRegionPosType::clPageHeader;
    // Answered by the getter. The setter writes Header.DetailRegionJustification instead, so a
    // test steers the logic here and reads what it set there.
    TRptAlignment DetailJustification = TRptAlignment::taLeftJustify;
    // Fonts the getters answer (null: the template has none of that kind); setters store them here too.
    std::unique_ptr<TFont> DetailFont, HeaderFont, GTFont;
    std::array<std::unique_ptr<TFont>, 3> STFonts;  // by TRptGHGFType
    std::vector<std::string> RemovedFields;       // RemoveDetailField
    std::vector<std::string> RemovedSecSortFields;
    std::vector<std::pair<std::string, bool>> BorderVisibility;
    std::vector<std::string> PageCalls;           // page set-up calls, with their values
    int PaperApplied = 0;

    // Null until the test sets Report. RecordingReport asks for it in its constructor, so it must
    // be set by then.
    TppReport* IsapiReport() override { return Report; }
    TppDBPipeline* IsapiDBPipeline() override { return Pipeline; }
    DataSet* IsapiDataSource() override { return Data.get(); }
    DataSet* RptADODataSet() override { return Data.get(); }
    // Takes ownership and frees the data set held before, so pointers obtained earlier from the
    // two accessors above are no longer valid after this call.
    void SetRptADODataSet(std::unique_ptr<DataSet> ADataSet) override { Data = std::move(ADataSet); }
    TRepTemplateHeaderInfo& TemplateHeader() override { return Header; }
    bool UnHookEvents() const override { return Unhooked; }
    Connection* DBConnection() override { return Db; }

    // The handlers ignore the sender, so events from two different groups leave identical entries.
    // An entry shows that the handler was called and in which order, not that anything was
    // printed.
    void IsapiReportStartFirstPass(TObject*) override { Events.push_back("IsapiReportStartFirstPass"); }
    void IsapiReportEndFirstPass(TObject*) override { Events.push_back("IsapiReportEndFirstPass"); }
    void IsapiReportStartSecondPass(TObject*) override { Events.push_back("IsapiReportStartSecondPass"); }
    void IsapiReportEndSecondPass(TObject*) override { Events.push_back("IsapiReportEndSecondPass"); }
    void IsapiReportOnStartPage(TObject*) override { Events.push_back("IsapiReportOnStartPage"); }
    void IsapiReportNoData(TObject*) override { Events.push_back("IsapiReportNoData"); }
    void HeaderBandBeforePrint(TObject*) override { Events.push_back("HeaderBandBeforePrint"); }
    void HeaderBandAfterPrint(TObject*) override { Events.push_back("HeaderBandAfterPrint"); }
    void HeaderBandBeforeGenerate(TObject*) override { Events.push_back("HeaderBandBeforeGenerate"); }
    void HeaderBandAfterGenerate(TObject*) override { Events.push_back("HeaderBandAfterGenerate"); }
    void FooterBandBeforePrint(TObject*) override { Events.push_back("FooterBandBeforePrint"); }
    void FooterBandAfterPrint(TObject*) override { Events.push_back("FooterBandAfterPrint"); }
    void FooterBandBeforeGenerate(TObject*) override { Events.push_back("FooterBandBeforeGenerate"); }
    void FooterBandAfterGenerate(TObject*) override { Events.push_back("FooterBandAfterGenerate"); }
    void SummaryBandBeforePrint(TObject*) override { Events.push_back("SummaryBandBeforePrint"); }
    void SummaryBandAfterPrint(TObject*) override { Events.push_back("SummaryBandAfterPrint"); }
    void SummaryBandBeforeGenerate(TObject*) override { Events.push_back("SummaryBandBeforeGenerate"); }
    void SummaryBandAfterGenerate(TObject*) override { Events.push_back("SummaryBandAfterGenerate"); }
    void AnyDetailBandBeforeGenerate(TObject*) override { Events.push_back("AnyDetailBandBeforeGenerate"); }
    void AnyDetailBandAfterGenerate(TObject*) override { Events.push_back("AnyDetailBandAfterGenerate"); }
    void AnyDetailBandBeforePrint(TObject*) override { Events.push_back("AnyDetailBandBeforePrint"); }
    void AnyDetailBandAfterPrint(TObject*) override { Events.push_back("AnyDetailBandAfterPrint"); }
    void AnyGroupHeaderBandBeforePrint(TObject*) override { Events.push_back("AnyGroupHeaderBandBeforePrint"); }
    void AnyGroupHeaderBandAfterPrint(TObject*) override { Events.push_back("AnyGroupHeaderBandAfterPrint"); }
    void AnyGroupHeaderBandBeforeGenerate(TObject*) override { Events.push_back("AnyGroupHeaderBandBeforeGenerate"); }
    void AnyGroupHeaderBandAfterGenerate(TObject*) override { Events.push_back("AnyGroupHeaderBandAfterGenerate"); }
    void AnyGroupFooterBandBeforePrint(TObject*) override { Events.push_back("AnyGroupFooterBandBeforePrint"); }
    void AnyGroupFooterBandAfterPrint(TObject*) override { Events.push_back("AnyGroupFooterBandAfterPrint"); }
    void AnyGroupFooterBandBeforeGenerate(TObject*) override { Events.push_back("AnyGroupFooterBandBeforeGenerate"); }
    void AnyGroupFooterBandAfterGenerate(TObject*) override { Events.push_back("AnyGroupFooterBandAfterGenerate"); }
    void AnyGroupFooterBandAfterBreak(TObject*) override { Events.push_back("AnyGroupFooterBandAfterBreak"); }
    void PageStyleBeforePrint(TObject*) override { Events.push_back("PageStyleBeforePrint"); }
    void PageStyleAfterPrint(TObject*) override { Events.push_back("PageStyleAfterPrint"); }
    void HFRegionOnPrint(TObject*) override { Events.push_back("HFRegionOnPrint"); }
    void GenericOnPrint(TObject*) override { Events.push_back("GenericOnPrint"); }
    void IsapiReportTemplateOnSaveEnd(TObject*) override { Events.push_back("IsapiReportTemplateOnSaveEnd"); }
    // The value stays as the caller passed it, as do the texts in the two handlers that follow.
    void GenericCalc(TObject*, Variant&) override { Events.push_back("GenericCalc"); }
    void GenericGetText(TObject*, std::string&) override { Events.push_back("GenericGetText"); }
    void OnGenericText(TObject*, std::string&) override { Events.push_back("OnGenericText"); }

    void ApplyRepPaperAttribsToDevicePrn() override { ++PaperApplied; }
    void ClearReportAfterExecute(const std::string&) override {}
    void FillGenericRptDataSet(const StringList*) override {}
    void GenerateReportsForGroupAccounts() override {}
    void QVProgress(const std::string& CommentStr) override { Progress.push_back(CommentStr); }
    void SetUpReportLogic() override {}

    void GetAllSecSortFieldList(StringList& ASecSortFieldsList) override { ASecSortFieldsList.Assign(SecSortFields); }
    // Notes the name only: SecSortFields keeps its entry, so the list method above still answers
    // with the removed field.
    void RemoveOneReportSecSortField(const std::string& SecSortFieldName, int) override {
        RemovedSecSortFields.push_back(SecSortFieldName);
    }
    float GetAnyGrpSpaceAfter(TRptGHGFType AKind) override {
        // The enum's ordinal is the index, and at() throws std::out_of_range for an ordinal past 2
        // instead of reading beyond the array.
        return GrpSpaceAfter.at(static_cast<std::size_t>(AKind));
    }
    // The number of records, not the highest chart number: records numbered 1 and 4 give 2. The
    // cast keeps the low eight bits, so 256 records would read as 0.
    std::uint8_t GetCurrentChartCount() override { return static_cast<std::uint8_t>(Charts.size()); }
    std::unique_ptr<TChartParams> GetChartItemParams(int ChartNo) override {
        // Searches by ChartNo, not by position, and gives the caller a copy to own. With charts 1
        // and 2 stored, asking for 3 gives null.
        for (const TChartParams& c : Charts)
            if (c.ChartNo == ChartNo) return std::make_unique<TChartParams>(c);
        return nullptr;
    }
    void SetChartItemParams(const TChartParams& AParams) override {
        // Replaces the record with the same number, or appends it when there is none. Setting a
        // new chart 2 twice therefore leaves one record, holding the second set of values.
        for (TChartParams& c : Charts)
            if (c.ChartNo == AParams.ChartNo) {
                c = AParams;
                return;
            }
        Charts.push_back(AParams);
    }
    // Throws even when Charts has entries, so a test that reaches this call stops here instead of
    // going on with a null pointer.
    std::unique_ptr<TChartRgnParams> GetChartRgnParams() override { throw Exception("FakeRepDM has no charts"); }
    ColumnLabRegionPosType GetColumnLabelsregionPosition() override { return ColLblPosition; }
    TRptAlignment GetDetailRegionJustification() override { return DetailJustification; }
    void SetDetailRegionJustification(TRptAlignment AJustification) override {
        Header.DetailRegionJustification = static_cast<std::uint8_t>(AJustification);
    }
    float GetDetailSpaceAfter() override { return DetailSpaceAfter; }
    TDetailRegionStyleType GetDetailColorStyleType() override {
        return static_cast<TDetailRegionStyleType>(Header.DetailColorStyleType);
    }
    void SetDetailColorStyleType(TDetailRegionStyleType AStyle) override {
        Header.DetailColorStyleType = static_cast<std::uint8_t>(AStyle);
    }
    TColor GetDetailAlternateColor() override { return Header.DetailAlternateBandColor; }
    // Both keep the one detail colour of the header, as the real module does.
    void SetDetailAlternateColor(TColor AColor) override { Header.DetailAlternateBandColor = AColor; }
    void SetDetailBandColor(TColor AColor) override { Header.DetailAlternateBandColor = AColor; }
    std::string GetTitleSpaceAfterStr() override { return "0"; }
    std::string GetSubTitleSpaceAfterStr() override { return "0"; }
    std::string GetHeaderUserTextSpaceAfterStr() override { return "0"; }
    std::string HeaderUserTextSpaceBefore = "0";
    std::string GetHeaderUserTextSpaceBeforeStr() override { return HeaderUserTextSpaceBefore; }
    std::string GetHeaderUserTextIndentMarginStr() override { return "0"; }
    std::string FooterUserTextSpaceBefore = "0";
    std::string GetFooterUserTextSpaceBeforeStr() override { return FooterUserTextSpaceBefore; }
    std::string GetFooterUserTextIndentMarginStr() override { return "0"; }
    float HeaderLabelSpacing = 0;
    float GetHeaderLabelSpacing() override { return HeaderLabelSpacing; }
    bool GetIsReportFixed() override { return false; }
    Variant GetOneReportSplOptionValue(const std::string& OptionName) override {
        // Takes the first name that matches: entries ("Opt", 1) and ("OPT", 2) give 1 for "opt".
        // An unknown name gives an empty Variant, not an exception.
        for (const auto& [name, value] : SplOptions)
            if (SameText(name, OptionName)) return value;
        return {};
    }
    TppRegion* GetRegionInReportOrBand(const std::string& ARegionName, TppBand*& ABand) override {
        if (!Report) return nullptr;
        // A null band counts as a miss. So does a component of that name that is not a region,
        // because the cast then yields null and the search goes on.
        auto inBand = [&](TppBand* band) { return band ? dynamic_cast<TppRegion*>(band->FindObject(ARegionName)) : nullptr; };
        // The given band first, then every band, as the logic expects of a data module.
        if (TppRegion* r = inBand(ABand)) return r;
        for (TppBand* band : Report->Bands())
            if (TppRegion* r = inBand(band)) {
                // The caller's band changes only when the region turns up in another one. Passing
                // the detail band for a region that sits in the header band returns with ABand on
                // the header band; after a miss it is unchanged.
                ABand = band;
                return r;
            }
        return nullptr;
    }
    std::uint16_t ReportClass = 0;
    std::uint16_t GetReportClass() override { return ReportClass; }
    std::unique_ptr<TFont> GetReportDetailFont() override { return CopyFont(DetailFont); }
    void SetReportDetailFont(const TFont& AFont) override {
        // Text form and font object are written together, so the header and GetReportDetailFont
        // agree. Assigning DetailFont directly leaves the header's string as it was.
        Header.DetailFontStr = FontToString(&AFont);
        DetailFont = std::make_unique<TFont>(AFont);
    }
    std::unique_ptr<TFont> GetReportHeaderFont() override { return CopyFont(HeaderFont); }
    void SetReportHeaderFont(const TFont& AFont) override {
        Header.HeaderFontStr = FontToString(&AFont);
        HeaderFont = std::make_unique<TFont>(AFont);
    }
    std::unique_ptr<TFont> GetGTFont() override { return CopyFont(GTFont); }
    // Kept as an object only; no string in Header changes, unlike with the two setters above.
    void SetGTFont(const TFont& AFont) override { GTFont = std::make_unique<TFont>(AFont); }
    std::unique_ptr<TFont> GetAnySTFont(const std::string&, TRptGHGFType AghgfType) override {
        // The name argument plays no part: a font set for one name is the answer for every name of
        // the same kind. An ordinal past 2 throws.
        return CopyFont(STFonts.at(static_cast<std::size_t>(AghgfType)));
    }
    void SetAllSTFont(const TFont& AFont, const std::string&, TRptGHGFType AghgfType) override {
        STFonts.at(static_cast<std::size_t>(AghgfType)) = std::make_unique<TFont>(AFont);
    }
    std::string GetReportSummaryUserText() override { return {}; }
    void SetReportSummaryUserText(const std::string&) override {}
    std::string Title, SubTitle;
    std::string GetReportTitle() override { return Title; }
    std::string GetReportSubTitle() override { return SubTitle; }
    bool IsStandardReport(const std::string&) override { return false; }
    int RemoveDetailField(const std::string& FieldName) override {
        // The report is left alone: the field's component stays in its band, and the result is 0
        // whatever the name.
        RemovedFields.push_back(FieldName);
        return 0;
    }
    // Records the call and, as a real module does, shows or hides the page style's region.
    void SetAnyBorderVisibility(const std::string& ARegionName, bool AVisible) override {
        // Recorded before the lookup, so the call shows up even without a report, a page style or
        // a component of that name.
        BorderVisibility.emplace_back(ARegionName, AVisible);
        if (Report && Report->PageStyle())
            if (TppComponent* c = Report->PageStyle()->FindObject(ARegionName)) c->Visible = AVisible;
    }
    // Overwrites the whole header, including colours and font strings that earlier setters put
    // there. The font objects are separate members and keep their values.
    void SetReportHeaderProps(const TRepTemplateHeaderInfo& iReportHeaderRec) override { Header = iReportHeaderRec; }
    std::string HeaderUserText;
    void SetReportHeaderUserText(const std::string& AText) override { HeaderUserText = AText; }
    void SetRepPageMargin(double TopMar, double BottomMar, double LeftMar, double RightMar) override {
        // The order is top, bottom, left, right, and a test has to compare the text in that order.
        // Size and orientation calls go into the same list, so their sequence shows too.
        PageCalls.push_back("Margin " + FloatToStr(TopMar) + " " + FloatToStr(BottomMar) + " " + FloatToStr(LeftMar) +
                            " " + FloatToStr(RightMar));
    }
    void SetRepPageSizeIndex(int APageSize) override { PageCalls.push_back("Size " + std::to_string(APageSize)); }
    void SetRepPageOrientationIndex(int APageOrientation) override {
        PageCalls.push_back("Orientation " + std::to_string(APageOrientation));
    }
    // The caller owns the result and may change it without touching the stored font.
    static std::unique_ptr<TFont> CopyFont(const std::unique_ptr<TFont>& font) {
        return font ? std::make_unique<TFont>(*font) : nullptr;
    }
};

}  // namespace qv::test
