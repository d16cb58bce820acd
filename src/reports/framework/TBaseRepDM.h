#pragma once
// The report data module: owns a report, its pipeline and data source, and the template header
// block; its event handlers forward to the report logic object. The report run subsystem
// implements it; this side only states what the framework and the logic classes call.
// Fonts are the foundation's font type, as the header block stores them (FontToString).
#include <cstdint>
#include <memory>
#include <string>

#include "platform/rtl/Variant.h"
#include "reports/framework/RepTypes.h"
#include "reports/framework/RepTypes_header.h"

namespace qv {

class TObject;
class TppReport;
class TppBand;
class TppRegion;
class TppDBPipeline;
class DataSet;
class StringList;
class TChartParams;
class TChartRgnParams;
class Connection;


class TBaseRepDM {
public:
    virtual ~TBaseRepDM() = default;

    // Components and data.
    virtual TppReport* IsapiReport() = 0;
    virtual TppDBPipeline* IsapiDBPipeline() = 0;
    // The data set the data source feeds to the pipeline; null when none is attached.
    virtual DataSet* IsapiDataSource() = 0;
    virtual DataSet* RptADODataSet() = 0;
    // Stores the new report data set, attaches it to the data source and frees the one before.
    virtual void SetRptADODataSet(std::unique_ptr<DataSet> ADataSet) = 0;
    virtual TRepTemplateHeaderInfo& TemplateHeader() = 0;
    virtual bool UnHookEvents() const = 0;
    // The job's database connection, shared with the logic object's database call-back.
    virtual Connection* DBConnection() = 0;

    // Report, band and component events, each forwarded to the logic object.
    virtual void IsapiReportStartFirstPass(TObject* Sender) = 0;
    virtual void IsapiReportEndFirstPass(TObject* Sender) = 0;
    virtual void IsapiReportStartSecondPass(TObject* Sender) = 0;
    virtual void IsapiReportEndSecondPass(TObject* Sender) = 0;
    virtual void IsapiReportOnStartPage(TObject* Sender) = 0;
    virtual void IsapiReportNoData(TObject* Sender) = 0;
    virtual void HeaderBandBeforePrint(TObject* Sender) = 0;
    virtual void HeaderBandAfterPrint(TObject* Sender) = 0;
    virtual void HeaderBandBeforeGenerate(TObject* Sender) = 0;
    virtual void HeaderBandAfterGenerate(TObject* Sender) = 0;
    virtual void FooterBandBeforePrint(TObject* Sender) = 0;
    virtual void FooterBandAfterPrint(TObject* Sender) = 0;
    virtual void FooterBandBeforeGenerate(TObject* Sender) = 0;
    virtual void FooterBandAfterGenerate(TObject* Sender) = 0;
    virtual void SummaryBandBeforePrint(TObject* Sender) = 0;
    virtual void SummaryBandAfterPrint(TObject* Sender) = 0;
    virtual void SummaryBandBeforeGenerate(TObject* Sender) = 0;
    virtual void SummaryBandAfterGenerate(TObject* Sender) = 0;
    virtual void AnyDetailBandBeforeGenerate(TObject* Sender) = 0;
    virtual void AnyDetailBandAfterGenerate(TObject* Sender) = 0;
    virtual void AnyDetailBandBeforePrint(TObject* Sender) = 0;
    virtual void AnyDetailBandAfterPrint(TObject* Sender) = 0;
    virtual void AnyGroupHeaderBandBeforePrint(TObject* Sender) = 0;
    virtual void AnyGroupHeaderBandAfterPrint(TObject* Sender) = 0;
    virtual void AnyGroupHeaderBandBeforeGenerate(TObject* Sender) = 0;
    virtual void AnyGroupHeaderBandAfterGenerate(TObject* Sender) = 0;
    virtual void AnyGroupFooterBandBeforePrint(TObject* Sender) = 0;
    virtual void AnyGroupFooterBandAfterPrint(TObject* Sender) = 0;
    virtual void AnyGroupFooterBandBeforeGenerate(TObject* Sender) = 0;
    virtual void AnyGroupFooterBandAfterGenerate(TObject* Sender) = 0;
    virtual void AnyGroupFooterBandAfterBreak(TObject* Sender) = 0;
    virtual void PageStyleBeforePrint(TObject* Sender) = 0;
    virtual void PageStyleAfterPrint(TObject* Sender) = 0;
    virtual void HFRegionOnPrint(TObject* Sender) = 0;
    // Field variable calculation: the value becomes the logic's value unless events are unhooked.
    virtual void GenericCalc(TObject* Sender, Variant& Value) = 0;
    virtual void GenericGetText(TObject* Sender, std::string& Text) = 0;
    virtual void GenericOnPrint(TObject* Sender) = 0;
    virtual void OnGenericText(TObject* Sender, std::string& Text) = 0;

    // Running.
    virtual void ApplyRepPaperAttribsToDevicePrn() = 0;
    virtual void ClearReportAfterExecute(const std::string& AcctListText) = 0;
    virtual void FillGenericRptDataSet(const StringList* MoreSqlStuff) = 0;
    virtual void GenerateReportsForGroupAccounts() = 0;
    virtual void QVProgress(const std::string& CommentStr) = 0;
    virtual void SetUpReportLogic() = 0;

    // Template settings.
    virtual void GetAllSecSortFieldList(StringList& ASecSortFieldsList) = 0;
    virtual void RemoveOneReportSecSortField(const std::string& SecSortFieldName, int SecSortFieldIndex) = 0;
    virtual float GetAnyGrpSpaceAfter(TRptGHGFType AKind) = 0;
    virtual std::uint8_t GetCurrentChartCount() = 0;
    // Chart number from 1; null when the template has no chart of that number.
    virtual std::unique_ptr<TChartParams> GetChartItemParams(int ChartNo) = 0;
    virtual void SetChartItemParams(const TChartParams& AParams) = 0;
    virtual std::unique_ptr<TChartRgnParams> GetChartRgnParams() = 0;
    virtual ColumnLabRegionPosType GetColumnLabelsregionPosition() = 0;
    virtual TRptAlignment GetDetailRegionJustification() = 0;
    virtual void SetDetailRegionJustification(TRptAlignment AJustification) = 0;
    virtual float GetDetailSpaceAfter() = 0;
    virtual TDetailRegionStyleType GetDetailColorStyleType() = 0;
    virtual void SetDetailColorStyleType(TDetailRegionStyleType AStyle) = 0;
    virtual TColor GetDetailAlternateColor() = 0;
    virtual void SetDetailAlternateColor(TColor AColor) = 0;
    virtual void SetDetailBandColor(TColor AColor) = 0;
    virtual std::string GetTitleSpaceAfterStr() = 0;
    virtual std::string GetSubTitleSpaceAfterStr() = 0;
    virtual std::string GetHeaderUserTextSpaceAfterStr() = 0;
    virtual std::string GetHeaderUserTextSpaceBeforeStr() = 0;
    virtual std::string GetHeaderUserTextIndentMarginStr() = 0;
    virtual std::string GetFooterUserTextSpaceBeforeStr() = 0;
    virtual std::string GetFooterUserTextIndentMarginStr() = 0;
    // Inches between the column labels and what follows them.
    virtual float GetHeaderLabelSpacing() = 0;
    virtual bool GetIsReportFixed() = 0;
    // The stored value of a special option; unassigned when the template does not store it.
    virtual Variant GetOneReportSplOptionValue(const std::string& OptionName) = 0;
    // With ABand null, searches the report's bands and returns the band holding the region.
    virtual TppRegion* GetRegionInReportOrBand(const std::string& ARegionName, TppBand*& ABand) = 0;
    virtual std::uint16_t GetReportClass() = 0;
    virtual std::unique_ptr<TFont> GetReportDetailFont() = 0;
    virtual void SetReportDetailFont(const TFont& AFont) = 0;
    virtual std::unique_ptr<TFont> GetReportHeaderFont() = 0;
    virtual void SetReportHeaderFont(const TFont& AFont) = 0;
    // Null when the template has no grand-total or subtotal control.
    virtual std::unique_ptr<TFont> GetGTFont() = 0;
    virtual void SetGTFont(const TFont& AFont) = 0;
    virtual std::unique_ptr<TFont> GetAnySTFont(const std::string& HdrOrSTControlName, TRptGHGFType AghgfType) = 0;
    virtual void SetAllSTFont(const TFont& AFont, const std::string& HdrOrSTControlName,
                              TRptGHGFType AghgfType) = 0;
    virtual std::string GetReportSummaryUserText() = 0;
    virtual void SetReportSummaryUserText(const std::string& AText) = 0;
    virtual std::string GetReportTitle() = 0;
    virtual std::string GetReportSubTitle() = 0;
    virtual bool IsStandardReport(const std::string& TemplateFileName) = 0;
    virtual void IsapiReportTemplateOnSaveEnd(TObject* Sender) = 0;
    virtual int RemoveDetailField(const std::string& FieldName) = 0;
    virtual void SetAnyBorderVisibility(const std::string& ARegionName, bool AVisible) = 0;
    virtual void SetReportHeaderProps(const TRepTemplateHeaderInfo& iReportHeaderRec) = 0;
    virtual void SetReportHeaderUserText(const std::string& AText) = 0;
    virtual void SetRepPageMargin(double TopMar, double BottomMar, double LeftMar, double RightMar) = 0;
    virtual void SetRepPageSizeIndex(int APageSize) = 0;
    virtual void SetRepPageOrientationIndex(int APageOrientation) = 0;
};

}  // namespace qv
