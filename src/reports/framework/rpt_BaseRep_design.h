#pragma once
// The design base of every report kind: its catalogues, default field selection, grouping and totals,
// titles, template name, page set-up and default header/footer texts. Designs are made by
// MakeRptDesign, which runs the creation step after construction so that a kind's overrides
// (GetReportTitle, SetupDesign) take part in it. The base class itself stands for class 0, which is
// never set up.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/QVUtils.h"
#include "platform/report/ReportTypes.h"
#include "platform/rtl/StringList.h"
#include "reports/framework/RepTypes.h"
#include "reports/framework/rpt_Charts.h"

namespace qv {

class TBaseRptDesign {
public:
    // Stores the class and its kind and makes the default lists; Create does the rest.
    TBaseRptDesign(std::int16_t iReportClass, bool DoSetup);
    virtual ~TBaseRptDesign();
    TBaseRptDesign(const TBaseRptDesign&) = delete;
    TBaseRptDesign& operator=(const TBaseRptDesign&) = delete;

    // The creation step: title, title dates and, when set up, the catalogues and SetupDesign.
    void Create();

    std::int32_t ReportClass = 0;
    // Catalogues, made only when the design is set up and handed over to whoever asks for them.
    std::unique_ptr<StringList> RptFldsList;  // TRptFldObj
    std::unique_ptr<StringList> ChartsList;   // TRptChartObj
    std::unique_ptr<StringList> OptionsList;  // option name -> TReportSpOptsDesign
    std::string OptionsTitle;
    StringList DefSelectedFlds;
    StringList DefGroupFlds;
    StringList DefSortFlds;
    StringList DefSubTotFlds;
    StringList DefGrTotFlds;
    StringList DefCharts{true};
    TPrinterOrientation DefPageOrientation = TPrinterOrientation::poPortrait;
    std::unique_ptr<TChartRgnParams> ChartRgnParams;
    tReportTypes ReportType = tReportTypes::pfReport;
    // 0 no dates in the subtitle, 1 end date only, 2 start and end date.
    std::uint8_t TitleDates = 2;

    // Base: nothing (class 0). A kind's design fills its catalogues through its setup class and its
    // default lists (typically through AddDefaultFieldById).
    virtual void SetupDesign();
    // Hands the catalogue over; 1 (and null) when the design has none.
    virtual std::uint8_t GetFldsListForReportClass(std::unique_ptr<StringList>& ReportFldList);
    // Each fills "FieldIDstr=DBFieldIdStr" for the catalogued fields that qualify; result 0.
    virtual std::uint8_t GetFldsListForGrouping(StringList& ReportGrpFldList);
    virtual std::uint8_t GetFldsListForSecondarySorting(StringList& SortFldList);
    virtual std::uint8_t GetFldsListForSubTotaling(StringList& ReportSubTotFldList);
    virtual std::uint8_t GetFldsListForGrandTotaling(StringList& ReportGrandTotFldList);
    virtual std::string GetReportTitle();
    virtual std::string GetReportSubTitle(std::uint8_t ATitleDates);
    virtual std::uint8_t GetChartListForReportClass(std::unique_ptr<StringList>& ChrtList);
    // Hands the option catalogue over (null when none) with the options page title; result 0.
    virtual std::uint8_t GetSpecialOptsDesignForReportClass(std::unique_ptr<StringList>& SpOptsDesignList,
                                                            std::string& PageTitle);
    // The defaults of one header/footer text item. DefFont always receives a new font.
    virtual std::uint8_t GetRptDefaultTextFontsEtc(int RegionId, TLCRType LeftCtrRgt, std::string& DefText,
                                                   std::unique_ptr<TFont>& DefFont, bool& ASelected,
                                                   std::uint8_t& SelectItem, float& DefSpaceBefore,
                                                   float& DefSpaceAfter, float& DefIndent,
                                                   TppTextAlignment& DefTextAlignment, bool Primary);
    virtual bool HasCharts();
    virtual std::string GetRTMname();
    virtual TReportStyles GetDefaultStyleTemplate();
    virtual bool GetDefPageSetups(float& TopMargin, float& BottomMargin, float& LeftMargin, float& RightMargin,
                                  TReportPageSizeType& PageSizeType, TPrinterOrientation& PageOrientation,
                                  int& BodyFontSize);
    virtual bool IsAfterGTField(std::int32_t RptFldId);

    // The option catalogue, handed over (null when none).
    std::unique_ptr<StringList> GetOptionsListForReportClass();
    // 8 x the longest caption among options whose editor class starts with SpOptionType; 0 when none.
    int GetSpecialOptionsLabelWidth(std::string_view SpOptionType) const;
    // Made with its defaults on first call; the design keeps it.
    TChartRgnParams* GetDesignChartRgnParams();

    StringList& GetDefaultSelectedFlds() { return DefSelectedFlds; }
    StringList& GetDefaultGroupFlds() { return DefGroupFlds; }
    StringList& GetDefaultSortFlds() { return DefSortFlds; }
    StringList& GetSubTotalFlds() { return DefSubTotFlds; }
    StringList& GetGrandTotalFlds() { return DefGrTotFlds; }
    StringList& GetDefaultCharts() { return DefCharts; }

    // Null when not catalogued (or the catalogue was handed over).
    TRptFldObj* GetRptFldObjForFldName(std::string_view FldName) const;
    // Empty when not catalogued.
    std::string GetRptFldStrForRptFldId(std::int32_t RptfldId) const;
    // Adds the catalogued field's name to the default selection (once) and, when asked, to the subtotal
    // and grand-total lists (repeats kept). Null when the id is not catalogued.
    TRptFldObj* AddDefaultFieldById(std::int32_t RptfldId, bool DoSubTotal, bool DoGrTotal);

protected:
    bool DoSetup_ = false;
};

// Constructs a design and runs its creation step.
template <typename T = TBaseRptDesign, typename... Args>
std::unique_ptr<T> MakeRptDesign(std::int16_t iReportClass, bool DoSetup, Args&&... args) {
    auto design = std::make_unique<T>(iReportClass, DoSetup, std::forward<Args>(args)...);
    design->Create();
    return design;
}

}  // namespace qv
