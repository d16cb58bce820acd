#pragma once
// The report logic base: every report family derives from TBaseReport. One logic object serves one
// report data module and its loaded template for every account group of a run: it fills the report
// data set of a group, computes and answers the report engine's events.
//
// C++ constructors do not dispatch virtuals, so a logic object is made in two steps: the
// constructor stores its arguments, and CreateRptLogic (run by MakeReportLogic) does the rest of
// the creation, where overrides such as MassageDataRegionsLayout act.
#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "finops/CalcsIntf.h"
#include "foundation/ByteSet.h"
#include "foundation/QVTypes.h"
#include "platform/report/ReportTypes.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Object.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Variant.h"
#include "reports/framework/RepTypes.h"
#include "reports/framework/rpt_BaseRep_totals.h"

namespace qv {

class DataSet;
class MemDataSet;
class Field;
class TADOrec;
class TBaseRepDM;
class TCFlist;
class TObjectList;
class TChartRgnParams;
class TFsvOps;
class TIOCallBackType;
class TppBand;
class TppComponent;
class TppCustomText;
class TppGroup;
class TppImage;
class TppLabel;
class TppMemo;
class TppPicture;
class TppRegion;
class TppReport;
class TppShape;
class TqvLineAreaChart;
class TqvPieAndBarChart;
class TQVStrObjList;
class TROIcalc;
class TRptDateList;
class TRptPfcalcs;
class TRptSetup;
enum class TppDataType : std::uint8_t;
enum class TFieldType : std::uint8_t;
enum class TppTextAlignment : std::uint8_t;

// The data set kinds of the report data: an in-memory set for the report data set, any data set
// (a query's rows) as source.
using TADODataSet = MemDataSet;
using TADOQuery = DataSet;
using TCustomADODataSet = DataSet;

// One group break of a logic object.
class TBreakObj : public TObject {
public:
    std::string BreakFldName;   // 40: report field name of the break field, empty when none
    std::string SubTotFldName;  // 40: the group's break name as the template gives it
    std::string BrkTypeGrpStr;  // 20
    Variant BreakValue = Variant::Null();
    std::int32_t DetailCount = 0;
    std::int32_t HiddenROICt = 0;
};

// The facade with the call-back it borrows. Members go in reverse order, so Ops goes before
// CallBack; no assignment, which would free an old call-back before its facade.
struct TFacadeHandOver {
    std::unique_ptr<TIOCallBackType> CallBack;
    std::unique_ptr<TFsvOps> Ops;
    TFacadeHandOver() = default;
    TFacadeHandOver(TFacadeHandOver&&) noexcept = default;
    TFacadeHandOver& operator=(TFacadeHandOver&&) = delete;
};

// The font a visible variable or data text had before the run, kept with its OrigVisibleList entry.
class TOrigFontObj : public TObject {
public:
    explicit TOrigFontObj(const TppFont& AFont) : Font(AFont) {}
    TppFont Font;
};

// The returns of an account's selected indexes over one period: positions 0..8, the blended index
// and the two model portfolios.
struct TAcctIndexROIs {
    std::array<double, TROISeriesRec::kIndexCount> IndexROIs{};
    std::array<double, TROISeriesRec::kIndexCount> IndexAnnROIs{};
    std::array<std::string, TROISeriesRec::kIndexCount> IndexStats;
    double BlendedIdxROI = 0, BlendedIdxaROI = 0;
    double StaticModelPFROI = 0, StaticModelPFaROI = 0;
    double DynamicModelPFROI = 0, DynamicModelPFaROI = 0;
    std::string BlendedIdxStats, StaticModelStats, DynamicModelStats;
};

class TBaseReport : public TObject {
public:
    static constexpr int kFiltersStackCount = 27;

    // Stores the arguments and takes the setup; CreateRptLogic does the creation proper.
    TBaseReport(TBaseRepDM* iRptDM, TppReport* ippMainRpt, TDMInfoRec* iRunTimeParams, StringList* iSpecialParams,
                std::unique_ptr<TRptSetup> iRptSetup, std::uint8_t iPrimeTableType);
    ~TBaseReport() override;
    TBaseReport(const TBaseReport&) = delete;
    TBaseReport& operator=(const TBaseReport&) = delete;

    // The creation steps (catalogues, selection, breaks, regions, options, spacings, formats). A
    // family that has more to set up overrides it and calls this first.
    virtual void CreateRptLogic();

    // ---- fields, in declaration order
    TDMInfoRec* RunTimeParams;  // borrowed
    TppReport* ppMainRpt;       // borrowed
    std::uint8_t Shape_PageStyleAll = 0;
    std::uint8_t Shape_PageStyleHeader = 0;
    std::uint8_t Shape_PageStyleBody = 0;
    std::uint8_t Shape_PageStyleFooter = 0;
    std::int32_t FirstPassPageCount = 0;
    // Chart classes come with chart rendering; shared_ptr lets this unit free them without their
    // definitions. Sole owner all the same.
    std::shared_ptr<TqvPieAndBarChart> PieOrBarChart;
    std::shared_ptr<TqvLineAreaChart> LineOrAreaChart;
    std::int32_t AcctsProcessed = 0;
    StringList OrigGroupAcctList;
    std::unique_ptr<StringList> SubAcctList;  // custodian look-up cache
    std::uint8_t RptRunClass = 0;
    tReportTypes RptRunType = tReportTypes::pfReport;
    StringList* SpecialParams;  // borrowed
    std::unique_ptr<TADOrec> ADTrecs;
    std::unique_ptr<TADOrec> CDTrecs;
    std::unique_ptr<TADOrec> ATXrecs;
    std::unique_ptr<TADOrec> SLFrecs;
    // Owned for every report kind. The facade borrows SrvDBCallBack, so the two are kept together: a
    // fund family that keeps the facade beyond the logic object takes both through ReleaseFacade.
    std::unique_ptr<TFsvOps> FsvOps;
    std::unique_ptr<TIOCallBackType> SrvDBCallBack;
    StringList BreakList{true};  // TBreakObj, one per report group in group order
    double ROIdaysPerYear = 365.0;
    double RiskFreeRate = 3.0;
    std::string AlphaBetaIndex;
    std::int32_t MinROIdays = 30;
    TppRegion* DetailRgn = nullptr;
    TppRegion* ColLblRgn = nullptr;
    TppRegion* GrTotRgn = nullptr;
    TppRegion* AfterGTRgn = nullptr;
    TppRegion* AllPageBdrRgn = nullptr;
    FormatSettings RptFormatSettings;
    FormatSettings HdrFormatSettings;
    std::unique_ptr<TQVStrObjList> ReqdCFValDateList;
    std::string RptMstrAcctNum;  // 22; "*" for cross-reference reports
    TDateTime RptMstrFYEnd = 0;
    std::shared_ptr<const TppPicture> ChartBitMap;  // drawing buffer
    std::shared_ptr<const TppPicture> ChartPic;
    std::unique_ptr<StringList> ExcludedTypesList;
    std::unique_ptr<StringList> IncludedTypesList;
    std::string PrimeSLFBreakFldName;  // 80
    std::unique_ptr<TRptDateList> RptDateList;
    bool UseSubAllocations = false;
    std::unique_ptr<TADOrec> AllPVLrecs;
    std::string ExcludedSymbols;
    std::unique_ptr<TQVStrObjList> FXList;
    std::unique_ptr<TRptPfcalcs> PfCalcs;
    TBaseRepDM* RptDM;  // borrowed
    std::uint8_t PrimeTableType;
    std::unique_ptr<TRptSetup> RptSetup;  // consumed by the creation
    std::string QuotedAcctList;
    std::unique_ptr<TSubTotLists> SubTotLists;
    std::unique_ptr<TQVStrObjList> AcctsValDatesLists;
    TUseDates UseDates = TUseDates::UseNoDates;
    TDateTime RptStartDate = 0;
    TDateTime RptEndDate = 0;
    TDateTime DataStartDate = 0;
    TDateTime FirstTrnDate = 0;
    ByteSet* pDBFldSets = nullptr;  // array, entry 0 for record type 1; the families' own table
    ByteSet* pADTFldSet = nullptr;
    ByteSet* pCDTFldSet = nullptr;
    StringList RptFldsList{true};  // TRptFldObj
    StringList ChartsList{true};   // TRptChartObj
    std::unique_ptr<TQVStrObjList> FldNameList;
    ByteSet SelectedChartsSet;
    StringList SelectedFldNameList;
    StringList OrigVisibleList{true};  // sorted, duplicates ignored; objects TOrigFontObj
    StringList OptionsList{true};      // TReportSpOptsDesign
    float BeforeChartSpacing = 0;
    TppRegion* ChartRgn = nullptr;
    std::array<std::unique_ptr<StringList>, kFiltersStackCount> FiltersStack;
    std::vector<TppRegion*> HdrRgnList;
    std::vector<TppRegion*> FooterRgnList;
    std::vector<TppRegion*> SummaryRgnList;
    std::vector<std::shared_ptr<const TppPicture>> ChartJpgList;
    std::unique_ptr<TChartRgnParams> ChartRgnParams;
    bool DetailBreaking = false;
    bool ChartsPrinted = false;
    bool ChartsGenerated = false;
    bool UsesGroupHeader = true;
    TppRegion* PageStyleAllRgn = nullptr;
    TppRegion* PageStyleBodyRgn = nullptr;
    TppRegion* PageStyleHdrRgn = nullptr;
    TppRegion* PageStyleFooterRgn = nullptr;
    StringList DetailChartNameList;  // objects TRptChartObj of ChartsList, borrowed
    std::string OrigTitle;     // 255
    std::string OrigSubTitle;  // 255
    bool DetailIsDone = false;
    bool GrTotalIsdone = false;
    bool LabelsInDetail = false;
    std::array<ByteSet, 8> SelectedFieldsSets;  // id n is bit n mod 256 of set n div 256
    std::string RptMstrClientId;  // 22
    std::uint8_t HiddenLines = 0;
    std::uint8_t GroupDescription = 0;
    bool HidePrimaryGrpHdrST = false;
    bool HideGrandTotal = false;
    bool ShowSingleAcctSTs = false;
    std::int32_t SortGroupByValues = 0;
    std::int32_t PageBreakOnGroup = 0;
    std::unique_ptr<StringList> RepCustomFldsList;
    std::unique_ptr<TTotalsList> TotalsList;
    bool IsRotated = false;
    bool IsMultiLineDetail = false;
    float BeforePrintLeft = 0;
    float SummaryBandRunTimeHgt = 0;
    std::string MiscCustomSpecs;  // 255
    std::unique_ptr<StringList> AcctIdxList;
    std::array<double, 10> GroupSpacingsArray{};  // inches, after a group band of level 0..9
    std::unique_ptr<StringList> RptSymbolsList;
    bool NeedHFCharts = false;
    StringList VisFldNamesListInOrder;
    std::string RptFirstFldName;
    bool RndCurrencyFldsBefSumming = false;
    StringList GrpEndValsList;
    std::unique_ptr<StringList> SubRptAcctList;
    TDateTime OrigRTStartDate = 0;
    TDateTime OrigRTEndDate = 0;
    TROIcalc* ROIcalc = nullptr;  // created and released by the families
    bool UseMstrAcctBaseCurrency = false;
    std::string RptCurrency;  // 4
    std::int32_t AcctSubDescrFld = -1;
    std::string FirstNonGrpSortFld;
    std::string HideDetailTypes;
    bool DoGrTotOnly = false;
    std::string HdrDateFormat;  // 40
    // The report data set while there is no data module to hold it.
    std::unique_ptr<TADODataSet> OwnRptDataSet;

    // ---- virtual operations, in slot order
    virtual std::unique_ptr<TRptRecObj> CreateNewRptRecObj(TppBand* iObjBand, TDateTime FromDate, TDateTime ToDate);
    virtual void DoRepRuntimeSetup(TDMInfoRec& iRunTimeParams);  // rpt_BaseRep_dataset.cpp
    virtual std::uint8_t FillRptDataSet(TADOQuery* SrcAdoQuery) = 0;
    virtual void FillDataSetCustFields(TADODataSet* ObjDataSet, bool FillAllFlds);  // rpt_BaseRep_dataset.cpp
    virtual std::uint8_t ExpandRptDataSet(TADOQuery* SrcAdoQuery);
    virtual void MassageRptDataSetFinalSort(TADODataSet* RptDataSet);
    virtual TDateTime GetDataStartDate();
    virtual TDateTime GetRptStartDate();
    virtual std::string GetProtectedAccountNumber(const std::string& FullAcctNum);
    virtual std::string GetMassagedTitle(const std::string& iOrigTitle, TDateTime StartDate, TDateTime EndDate);
    virtual std::string GetMassagedUserText(const std::string& OrigText, bool TryLoadTextFile);
    virtual Variant GetValueForSpCalcSTField(int RptFldId, int BrkFldId, TppBand* Band, const Variant& Value);
    virtual Variant GetValueForFldId(int RptFldId, bool ComputeTmpFlds, TppBand* Band);
    virtual Variant GetValueForTotalField(int RptFldId, int BrkFldId, TppBand* Band, const Variant& Value);
    virtual Variant GetValueForFieldObj(TObject* SenderField, const Variant& Value);
    virtual void DoPreRptComputations(TADOQuery* SrcAdoQuery);
    virtual std::uint8_t GetTempComponentsList(std::vector<TppComponent*>& iCompList);
    virtual void OnStartOfFirstPass(TObject* Sender);
    virtual void OnEndOfFirstPass(TObject* Sender);
    virtual void OnBeforeGenerateHeaderBand(TObject* Sender);
    virtual void OnBeforePrintPageStyle(TObject* Sender);
    virtual void OnAfterPrintPageStyle(TObject* Sender);
    virtual void OnBeforePrintHeaderBand(TObject* Sender);
    virtual void OnAfterPrintHeaderBand(TObject* Sender);
    virtual void OnBeforeGenerateFooterBand(TObject* Sender);
    virtual void OnBeforePrintFooterBand(TObject* Sender);
    virtual void OnAfterPrintFooterBand(TObject* Sender);
    virtual void OnDetailBandBeforeGenerate(TObject* Sender);
    virtual void OnDetailBandAfterGenerate(TObject* Sender);
    virtual void OnDetailBandBeforePrint(TObject* Sender);
    virtual void OnDetailBandAfterPrint(TObject* Sender);
    virtual void OnBeforeGenerateSummaryBand(TObject* Sender);
    virtual void OnAfterGenerateSummaryBand(TObject* Sender);
    virtual void OnBeforePrintSummaryBand(TObject* Sender);
    virtual void OnAfterPrintSummaryBand(TObject* Sender);
    virtual void OnGroupHeaderBandBeforeGenerate(TObject* Sender);
    virtual void OnGroupHeaderBandAfterGenerate(TObject* Sender);
    virtual void OnGroupHeaderBandBeforePrint(TObject* Sender);
    virtual void OnGroupHeaderBandAfterPrint(TObject* Sender);
    virtual void OnGroupFooterBandBeforeGenerate(TObject* Sender);
    virtual void OnGroupFooterBandBeforePrint(TObject* Sender, bool HideCertSTs);
    virtual void OnGroupFooterBandAfterPrint(TObject* Sender);
    virtual void OnGroupFooterBandBeforeBreak(TObject* Sender);
    virtual void OnGroupFooterBandAfterBreak(TObject* Sender);
    virtual void OnEndOfSecondPass(TObject* Sender);
    virtual void OnStartPage(TObject* Sender);
    virtual bool AllowBlankAsZeroSTField(const std::string& FieldName);
    virtual void SetCustomFontVisProperties(TppCustomText* Sender);
    virtual void RestoreOrigPropsForBand(TppBand* ObjBand);
    virtual std::string GetDescriptionForBreakFld(TppGroup* BrkGrp, const Variant& BreakFldValue);
    virtual std::string GetTextForFieldVar(TObject* Sender, const std::string& Value);
    virtual Variant GetRptDataSetDBFldValue(int RptFldId);
    virtual TDateTime GetPlotEndDate();
    virtual std::string GetRptQuotedAcctList();
    virtual std::string GetCurrentDetailSymbol();
    virtual bool IsIndentedLabel(const std::string& FldName);
    virtual void MassageRptDataSetForSecTypes();
    virtual void HideCertainSTs(TObject* Sender);
    virtual Variant GetCliAcctFldValue(std::uint8_t Rectype, int FldId, const std::string& AcctNum);
    virtual void AccumulateClosedRecSTObj(const std::string& SubtotId, TppBand* ObjBand, TRptRecObj* DetailRecObj);
    virtual float SetUpHeaderRegions(TppBand* Band, float& Spacing);
    // rpt_BaseRep_dataset.cpp
    virtual std::uint8_t GetADTandCDTrecsForSubRptAcctList(std::unique_ptr<TADOrec>& RptADTrecs,
                                                           std::unique_ptr<TADOrec>& RptCDTrecs,
                                                           ByteSet* ipADTFldSet, ByteSet* ipCDTfldSet);
    virtual bool GenerateChartForImage(TppImage* Image, std::vector<std::shared_ptr<const TppPicture>>& PicList,
                                       bool SizeFromImage);
    virtual Variant GetSrcFldValue(const Field& SrcField);          // rpt_BaseRep_dataset.cpp
    virtual void InitializeDataSet(TCustomADODataSet* Src, TADODataSet* Dest);  // rpt_BaseRep_dataset.cpp
    virtual std::string ExpandTextMacros(DataSet* RecSet, const std::string& Text);
    virtual TppDataType GetPrintComponentDataType(TppComponent* Component);
    virtual TRptFieldCustomDataRec* GetFieldCustRecord(TObject* Sender);
    virtual void MassageDataRegionsLayout();
    virtual std::string GetDefaultPeriodicity();
    virtual std::string GetMassagedCaption(TppLabel* ALabel);
    virtual void MassageColumnLabels(TObject* BandOrRegion);
    virtual void BuildDBFldSetsFromSelectedFlds();  // rpt_BaseRep_dataset.cpp
    virtual void* GetRotateObj();
    virtual void GetIndexROIspecs(StringList*& iIndexROIList, TROIcalc*& iROIcalc, bool& iGIPSAnnualize,
                                  bool& iNeverAnnLessThan1yr, StringList*& iOrigIdxStatsLabelsList) = 0;
    virtual Variant GetMstrAcctFldValue(std::uint8_t Rectype, int FldId);
    virtual void ResetForNewRunTimePeriod(TDateTime StartDate, TDateTime EndDate);
    // The management-fee family finds its master account by the fee master flag.
    virtual bool SearchesFeeMasterAcct() const;

    // ---- run sequence
    // 0 when the report data set is ready, 1 when the group has nothing to report.
    std::uint8_t CreateFillPrecomputeExpandEtcRptDataSet(TADOQuery* SrcAdoQuery);
    void ReportGroupDoneCleanUp();
    void ResetRptDateList();
    bool GetIsRotated() const { return IsRotated; }
    void GetEmptyVarValue(TObject* FieldVar, Variant& Value);

    // ---- accessors and the report log
    // The only way to keep the facade beyond the logic object: hands over the facade with its
    // call-back and drops the calculator that refers to it. The logic object writes no report log
    // lines afterwards, so a family calls it last (in its destructor).
    TFacadeHandOver ReleaseFacade();
    TBaseRepDM* GetRptDM() const { return RptDM; }
    TADODataSet* GetRptDataSet();
    // Makes ADataSet the data module's report data set (without a data module, the logic object's
    // own); the one before is freed.
    void SetRptDataSet(std::unique_ptr<TADODataSet> ADataSet);
    StringList* GetRptFldsList() { return &RptFldsList; }
    TQVStrObjList* GetFldNameList() { return FldNameList.get(); }
    StringList* GetChartsList() { return &ChartsList; }
    // The stored value, else the catalogue default; empty check box false, choice 0, text empty. A
    // choice reads as its number, or with UseEqValue as the text after "=".
    Variant GetSpecialOptionValue(const std::string& SpecialOptionName, bool UseEqValue = false);
    // A check box or a choice number; a stored value that does not read so is logged with the
    // option's name and taken as false or 0.
    bool OptionBool(const std::string& SpecialOptionName);
    int OptionInt(const std::string& SpecialOptionName);
    // Hands the line to the facade's progress call; a line with a diagnostic number other than 0 is
    // written only in diagnostics mode, with the number appended.
    int WriteToReportLog(const std::string& Msg, int DiagNum = 0);
    TDateTime GetRptEndDate();
    void SetRptStartEndDatesForAccts(const StringList* AcctNums, TDateTime& StartDate, TDateTime& EndDate);

    // ---- report data set (rpt_BaseRep_dataset.cpp)
    // The accounts of SrcAcctGrpList passing the type and code filters (the caller owns the list);
    // the dropped ones go to ExcludedList.
    std::unique_ptr<StringList> GetFilteredGroupAcctList(const StringList& SrcAcctGrpList, StringList& ExcludedList);
    bool MatchFilterList(const std::string& FilterStr, const std::string& Values, bool Exclusion);
    void DefineRptDataSet(TADOQuery* SrcAdoQuery, TADODataSet*& ObjDataSet, const std::string& SortStr,
                          bool InitRptDataSet);
    std::unique_ptr<TADODataSet> DefineCustomRptDataSet(const StringList& CustFldsList);
    void AppendInitializeDestRecord(TCustomADODataSet* SrcAdoDataSet, TADODataSet* DestADOdataSet);
    // 0 when the groups were ranked by their value totals, 1 when nothing changed.
    std::uint8_t SetGroupOrderByValues(TADODataSet* ObjDataSet, const StringList& GroupCols,
                                       const std::string& ValueCol);
    void PushFilter(int rectype, TCustomADODataSet* AdoDataSet, const std::string& NewFilter);
    void PopFilter(int rectype, TCustomADODataSet* AdoDataSet);
    bool DisplayField(int RptFldId) const;
    bool DisplayAnyFields(int Fld0, int Fld1, int Fld2, int Fld3, int Fld4) const;
    bool FieldsSelected(int rf_Start, int rf_End) const;
    bool AnyChartsSelected(const ByteSet& ChartSet) const;
    std::uint8_t GetRptFldsForTableType(std::uint8_t TableType, StringList& RepFldsList);
    std::string CustodianAcctLookup(const std::string& AcctNum, const std::string& AcctId, std::string& SubAcctSymb,
                                    std::string& SweepFund, std::string& SubAcctDescrip);

    // ---- field values (rpt_BaseRep_values.cpp)
    // Writes Value into the current row's column of the field; a field without a column is left alone.
    void SetRptDataSetFldToValue(TADODataSet* RptDataSet, int RptFldId, const Variant& Value);
    // The field's column name in the report data set; empty for position-list fields and unknown ids.
    std::string GetFldNameFromRptFldId(int RptFldId);
    // Value unchanged unless Null; Null reads as the empty value of the field's type.
    Variant GetNullValue(int RptFldId, TFieldType FldType, const Variant& Value);
    // The address block of a client; iAddrType below 0 picks the relevant type.
    std::string GetRelevAddr(TADOrec* iCDTrecs, TADOrec* iADTrecs, bool UseMstrAcct, std::int16_t iAddrType);
    // The run's session cache folder.
    std::string GetCacheFolderPath();

    // ---- group descriptions, group changes and run dates (rpt_BaseRep_groups.cpp)
    std::string GetRptSLTdescrip(TppGroup* BrkGrp, const std::string& TypeGrpEtc, int Categ);
    std::string GetAcctNumForBrkGroup(TppGroup* BrkGroup);
    bool ShowGroupBandDescr(TppBand* AGrpBand);
    void CheckDetailBreaking();

    // ---- titles, text macros and page regions (rpt_BaseRep_macros.cpp)
    std::string GetTextMassagedForDates(const std::string& OrigText, TDateTime StartDate, TDateTime EndDate);
    // Empty when no candidate folder holds the file, or when the name may not be looked up.
    std::string FindFilePathForFileName(const std::string& AFileName);
    std::string GetAcctNoteText(const std::string& AcctNum, int NoteType, TDateTime ADate);
    void FillTitleRegion(TppRegion* TitleRgn);
    void FillPageRegion(TppRegion* PageRgn, bool AddSpace);
    // The memo's position: 0 none, 1 left, 2 centre, 3 right.
    std::uint8_t FillPageRegionMemo(TppRegion* Rgn, TppMemo* Memo);
    std::string FillValueIntoTemplate(const std::string& Template, const std::string& Value);
    // Alignment 1 left, 3 right, any other centre; offsets in inches.
    void PlaceImageFileInRegion(TppRegion* Rgn, TppImage* Image, float LeftOffset, float TopOffset, int Alignment,
                                double Scale, const std::string& FileName);

    // ---- print-time formatting (rpt_BaseRep_format.cpp)
    void OnPrintRptFldObject(TObject* Sender);

    // ---- column labels, captions and subtotal visibility (rpt_BaseRep_labels.cpp)
    std::string GetColumnLabelCaption(int FldId);
    void PutColumnLabelsInDetail(std::uint8_t MaxCols, TppTextAlignment ValueAlignment);
    // STOkList and HideFldIdList hold field ids as integer text.
    void HideSTFields(const StringList& STOkList, const StringList& HideFldIdList);
    // -1 when no group's name holds GrpName.
    int GetGroupBandNumberByName(const std::string& GrpName);
    std::string GetRptHdrFormatDateStr(TDateTime ADate);

    // ---- data filters and record look-ups (rpt_BaseRep_filters.cpp)
    // The extra conditions of the main query from the symbol and account-id filters, each line to be
    // appended in order; null when neither applies.
    std::unique_ptr<StringList> GetMoreSQLStuffForSymbolsAndAcctId(std::uint8_t Rectype);
    Variant GetSLFvalue(const std::string& Symbol, int SLFfld, const Variant& DefValue);
    // Positioned on the symbol; borrowed.
    TADOrec* GetRelevantSLFrec(const std::string& Symbol, bool Refetch);
    Variant GetValueForPLSField(const std::string& AcctNum, const std::string& Symbol, int RptFldId,
                                const std::string& AcctId);
    std::string GetMasterValueForAcct(const std::string& AccountNum, int Rectype, TADOrec* RepAccountDataSet,
                                      int FldId);
    std::string GetSecurityNoteText(const std::string& Symbol, int FldId);
    std::string GetBreakFldDataSetName(std::uint8_t Level);
    void AccumulateGroupEndValue(int Level, StringList& List, const std::string& ValueFldName, DataSet& ADataSet);
    double GetGroupEndValue(std::uint8_t Level, const std::string& ValueName);
    TppNoDataBehaviors GetNoDataBehaviors();
    virtual void OnNoData(TObject* Sender, TObject* aDialog, bool& aShowDialog, TppDrawCommand* aDrawCommand,
                          bool& aAddDrawCommand);

    // ---- band events (rpt_BaseRep_events.cpp; the handlers are among the virtual operations)
    // The page footer layout at the start of a page.
    void SetPageFooterStuff();
    void AlignTotalAndDetailColumns(TppRegion* SubTotRgn);
    static bool IsAccountBreakFieldName(const std::string& Name);
    // What option "ccb_HideLines" (0..9) takes out: the detail rows, and the subtotal regions of a
    // group level (0 outermost). Any other value hides nothing.
    static bool HiddenLinesHideDetailRows(std::uint8_t HiddenLines);
    static bool HiddenLinesHideSubtotals(std::uint8_t HiddenLines, int Level);
    // Print of a header or footer region.
    void OnPrintRegion(TObject* Sender);

    // ---- exchange rates, income forecasts and fee texts (rpt_BaseRep_fx.cpp)
    // The object of an FXList entry: the pair's daily rates (SPH_Symbol, SPH_Date, SPH_Close), as read
    // or synthesised; synthesised rows stay in memory.
    class TFXSeries : public TObject {
    public:
        explicit TFXSeries(std::unique_ptr<TADOrec> ARows);
        ~TFXSeries() override;
        TFXSeries(const TFXSeries&) = delete;
        TFXSeries& operator=(const TFXSeries&) = delete;
        std::unique_ptr<TADOrec> Rows;
        // Whole days and closes of Rows in date order, built on first use and again when the row
        // count changes.
        std::vector<std::pair<TDateTime, double>> Days;
        int DaysOfCount = -1;
    };
    virtual void BuildFXList(TDateTime StartDate, TDateTime EndDate);
    double GetFXforDate(const std::string& FXsymbol, TDateTime ADate);
    // SLFrec may be null.
    Currency GetFCPaymentForPeriod(const std::string& AcctNum, const std::string& Symbol, int PrdNum,
                                   int MonthsPerPrd, TDivIntLookUp DivIntLookup, double EndshrQty, TADOrec* SLFrec,
                                   bool IncludeMaturities, TDateTime& PrdEndDate, bool UsePayDatePrd);
    // The fee macros of a user text.
    virtual std::string ExpandFeeMacros(const std::string& Text);

    // ---- benchmarks and index returns (rpt_BaseRep_bench.cpp)
    std::unique_ptr<StringList> GetMktIndexListForAcct(const std::string& AcctNum);
    StringList* GetAcctIdxList() { return AcctIdxList.get(); }
    // Without UseCache the return is computed afresh and not stored (the periods of a series).
    void GetIndexROIForPeriod(const std::string& AcctNum, int IndexNum, TDateTime StartDate, TDateTime EndDate,
                              TROIcalc*& ioROIcalc, std::string& Descrip, std::string& Symbol, std::string& Stats,
                              double& AnnROI, double& PeriodROI, bool UseCache = true);
    void ComputeAcctIndexROIs(const std::string& AcctNum, TAcctIndexROIs& ROIs, TDateTime StartDate,
                              TDateTime EndDate);

    // ---- temporary foreign-cash transactions (rpt_BaseRep_fcash.cpp)
    void AddTempForeignCashTrans();
    void MergeTempTransRecs();

    // ---- hooks of later work: each does nothing, answers empty or keeps the run's dates until filled
    void SetupChartRegion();          // the chart region stays as the template has it
    void ReloadAcctLogoImages();      // no logos reloaded
    void RemoveLogoImages();          // no logos to remove
    void ReleaseChartRgnImages();     // the chart region's pictures are dropped
    // No chart images made yet.
    void GenerateChartsForRgn(TppRegion* Rgn, std::vector<std::shared_ptr<const TppPicture>>& PicList);
    void PlaceChartsInHdrFtrRegion(TppRegion* Rgn);  // nothing placed
    void SetSummaryBandRunTimeHgt();                 // keeps SummaryBandRunTimeHgt
    // The region's data components, left to right.
    std::vector<TppComponent*> GetRegionComponentsSortedByLeft(TppRegion* Rgn);
    // No signature images yet: the text is left as it is and the answer is false.
    bool InsertSignatureImages(TppRegion* Rgn, TppComponent* TextComp);
    void PlaceChartsInDetailRegion();          // no detail charts placed
    void RotationBeforePrint(void* RotateObj);  // the rotated layout's cells keep their fonts
    void RotationAfterPrint(void* RotateObj);   // the detail region keeps its height

private:
    // The master account's latest title note (type 4) up to today; read once per group and day.
    struct TMstrTitleNote {
        bool Read = false;
        bool Has = false;
        std::string Acct;
        TDateTime Day = 0;
        std::string Note;
    };
    TMstrTitleNote MstrTitleNote;
    std::string GetMstrAcctNoteForTitle();
    // The report field id of the prime table's account number, looked up once per field-name list.
    struct TAcctRptFldCache {
        const void* List = nullptr;
        int Count = -1;
        std::uint8_t Prime = 0;
        int Id = -1;
    };
    TAcctRptFldCache AcctRptFldCache;
    int GetPrimeAcctRptFldId();
    // The rows of one account or client the group's rows lack, read alone so that the group's record
    // sets are never replaced; the last one read is kept for the rows that follow.
    struct TOneKeyRows {
        bool Read = false;
        std::string Key;
        std::unique_ptr<TADOrec> Rows;
    };
    TOneKeyRows ADTrecsOneAcct;
    TOneKeyRows CDTrecsOneClient;
    // Rows of Key read alone (kept in Cache); null for "*", a list, no such row or no facade.
    TADOrec* ReadOneKeyRows(TOneKeyRows& Cache, std::uint8_t Rectype, const std::string& Key);
    // Drops the caches above that describe a group.
    void ClearGroupValueCaches();
    // Writes a refusal of a file or folder name to the report log the first time it is met.
    void LogRefusedNameOnce(const std::string& Line);
    // The rep id of the run's first grouped account, read once for that account.
    std::string RepIdOfGroupedAccts();
    std::set<std::string> LoggedRefusedNames;
    std::string RepIdAcct;
    std::string RepIdOfAcct;
    bool RepIdRead = false;

    // ---- private state of the filters (rpt_BaseRep_filters.cpp)
    // Where each symbol of SLFrecs stands, made again when the rows, their filter or their count change,
    // or when the rows hold a symbol the index misses.
    struct TSLFIndex;
    std::shared_ptr<TSLFIndex> SLFIndex;
    // SLFrecs positioned on the symbol (exactly, or ignoring case); false when it has no such row.
    bool LocateInSLFrecs(const std::string& Symbol, bool IgnoreCase);

    // ---- private state of the band events (rpt_BaseRep_events.cpp)
    // Detail rows printed in the current print job, for alternating row colours.
    std::int64_t DetailRowsPrinted = 0;
    // The row shape of alternating colours, looked up once per print job.
    TppShape* DetailRowShape = nullptr;
    bool DetailRowShapeFound = false;
    TADODataSet* RptDataSetWithRows();
    // A header region as the template designed it, recorded when HdrRgnList is built: every layout
    // starts from it, so laying out twice gives the same header and the user text is expanded once.
    struct THdrRgnDesign {
        float BottomOffset = 0;
        TppMemo* UserTextMemo = nullptr;
        std::string UserText;
    };
    std::vector<THdrRgnDesign> HdrRgnDesign;
    void RecordHdrRgnDesign();
    // Puts the header regions back as designed and forgets the record.
    void RestoreHdrRgnDesign();

    // ---- private state of exchange rates and fee texts (rpt_BaseRep_fx.cpp)
    // Stored closes on or before a day, by symbol and whole day (none: no such close); emptied by
    // BuildFXList.
    struct TFXStoredCloses;
    std::shared_ptr<TFXStoredCloses> FXStoredCloses;
    bool StoredFXCloseOnOrBefore(const std::string& Symbol, TDateTime Day, double& Close);

    // ---- private state of benchmarks (rpt_BaseRep_bench.cpp)
    // The model portfolio's definitions from the account's allocation rows: one in-memory note per
    // allocation date (SNH_Date), never saved.
    std::unique_ptr<TADOrec> GetModelNoteRecs(const std::string& AcctNum, TDateTime FromDate, TDateTime ToDate);

protected:
    void SetSelectedFieldBit(int RptFldId);
};

// The date pattern a caption carries after "fmt=" up to ";" (or the whole caption when it holds both
// "mm" and "yy"); the "fmt=" part is taken out of Caption. Empty when there is none.
std::string ExtractCaptionDateFormat(std::string& Caption);

// The valuation dates of each account (whole-day serials as integer text, in valuation order),
// within the accounts' return dates when asked; the caller owns the list.
std::unique_ptr<TQVStrObjList> GetValuationDatesByAccount(TBaseReport& Report, const StringList& Accounts,
                                                          bool WithinROIDates, TDateTime& EarliestROIStart,
                                                          TDateTime DefaultStart);

// A return series (TROISeriesRec rows) over consecutive sub-periods of CFlist; Periodicity comes back
// widened to what the valuations allow. The caller owns the list.
std::unique_ptr<TObjectList> ComputeROISeries(TBaseReport& Report, TROIcalc*& ioROIcalc, TCFlist& CFlist,
                                              TDateTime BaseDate, TDateTime CloseDate,
                                              const std::string& BetaIdxSymb, TSeriesPrdType& Periodicity,
                                              const ByteSet& IndexSet);
namespace roi_series {
bool IsSeriesPeriodEnd(TSeriesPrdType Periodicity, TDateTime NextValDate, TDateTime ValDate, TDateTime CloseDate);
TSeriesPrdType WidenSeriesPeriodicity(const TCFlist& CFlist, TSeriesPrdType Periodicity);
}  // namespace roi_series

// Constructs a logic object of a family and runs its creation steps.
template <class T, class... Args>
std::unique_ptr<T> MakeReportLogic(Args&&... args) {
    auto logic = std::make_unique<T>(std::forward<Args>(args)...);
    logic->CreateRptLogic();
    return logic;
}

}  // namespace qv
