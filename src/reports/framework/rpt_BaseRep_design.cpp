/*
 * Supplies the default design of a report: its field, chart and option lists, title and subtitle
 * text, fonts per region, and page setup. The constructor only records the class number and its
 * report kind; Create then sets the title values and, when setup was requested, allocates the
 * lists and calls SetupDesign. The grouping, sorting and totaling queries filter the field list
 * while this object still holds it. The getters that take a unique_ptr, and
 * GetOptionsListForReportClass, move a list out for good, so anything that reads that list has to
 * run before them.
 */
#include "reports/framework/rpt_BaseRep_design.h"

#include <algorithm>

#include "platform/rtl/Strings.h"
#include "reports/framework/rpt_Procs_utils.h"

namespace qv {

namespace rpt_design_detail {

// Matches floating, currency, decimal and date types. Other types can still reach the secondary
// sort list through a field's CanBeGroup or CanSubtotal flag.
bool IsSortableType(TFieldType t) {
    return t == TFieldType::ftFloat || t == TFieldType::ftCurrency || t == TFieldType::ftBCD ||
           t == TFieldType::ftDate || t == TFieldType::ftFMTBcd;
}

// Classes whose subtitle shows the end date only.
bool IsEndDateOnlyClass(int c) {
    return (c >= 10 && c <= 22) || c == 40 || c == 41 || c == 45 || (c >= 115 && c <= 117) || c == 160 ||
           c == 194 || c == 197;
}

// The first range has no lower bound, so zero and negative class numbers also count.
bool IsPortfolioOrFundClass(int c) { return c <= 109 || (c >= 190 && c <= 210); }

template <typename Test>
std::uint8_t FillNameList(const StringList* Flds, StringList& Out, Test test) {
    // Clearing comes before the null test, so a caller never keeps stale entries: with no source
    // list, Out ends up empty and the result is still 0. Entries read "FieldIDstr=DBFieldIdStr",
    // in source order.
    Out.Clear();
    if (!Flds) return 0;
    for (int i = 0; i < Flds->Count(); ++i)
        if (const auto* f = Flds->ObjectAs<TRptFldObj>(i); f && test(*f))
            Out.Add(f->FieldIDstr + "=" + f->DBFieldIdStr);
    return 0;
}

std::uint8_t SideSelectItem(TLCRType Side) {
    switch (Side) {
    case TLCRType::lcr_left: return 16;
    case TLCRType::lcr_center: return 4;
    case TLCRType::lcr_right: return 3;
    default: return 0;
    }
}

constexpr TColor kGrey = 0x808080;

}  // namespace rpt_design_detail

TBaseRptDesign::TBaseRptDesign(std::int16_t iReportClass, bool DoSetup)
    : ReportClass(iReportClass),
      ReportType(ReportIdToReportKind(iReportClass, kUnknownClassReportKind)),
      DoSetup_(DoSetup) {}

TBaseRptDesign::~TBaseRptDesign() = default;

void TBaseRptDesign::Create() {
    OptionsTitle = GetReportTitle() + " Options";
    const int c = ReportClass;
    // 1 means end date only, 2 means start and end date. Classes 90 to 92 get 1 here although
    // IsEndDateOnlyClass does not include them, so class 91 starts with 1 and class 50 with 2.
    TitleDates = rpt_design_detail::IsEndDateOnlyClass(c) || (c >= 90 && c <= 92) ? 1 : 2;
    DefPageOrientation = TPrinterOrientation::poPortrait;
    // Without setup the three lists stay null, which is why the methods below test them before
    // use.
    if (!DoSetup_) return;
    RptFldsList = std::make_unique<StringList>(true);
    ChartsList = std::make_unique<StringList>(true);
    OptionsList = std::make_unique<StringList>(true);
    // A class number of zero or less gets allocated but unfilled lists.
    if (ReportClass > 0) SetupDesign();
}

void TBaseRptDesign::SetupDesign() {}

// Ownership passes to the caller. A second call yields a null list and returns 1, and from then on
// the grouping, sorting and totaling queries produce empty lists.
std::uint8_t TBaseRptDesign::GetFldsListForReportClass(std::unique_ptr<StringList>& ReportFldList) {
    ReportFldList = std::move(RptFldsList);
    return ReportFldList ? 0 : 1;
}

std::uint8_t TBaseRptDesign::GetFldsListForGrouping(StringList& ReportGrpFldList) {
    return rpt_design_detail::FillNameList(RptFldsList.get(), ReportGrpFldList,
                                           [](const TRptFldObj& f) { return f.CanBeGroup; });
}

std::uint8_t TBaseRptDesign::GetFldsListForSecondarySorting(StringList& SortFldList) {
    return rpt_design_detail::FillNameList(RptFldsList.get(), SortFldList, [](const TRptFldObj& f) {
        return f.CanBeGroup || f.CanSubtotal || rpt_design_detail::IsSortableType(f.FieldType);
    });
}

std::uint8_t TBaseRptDesign::GetFldsListForSubTotaling(StringList& ReportSubTotFldList) {
    return rpt_design_detail::FillNameList(RptFldsList.get(), ReportSubTotFldList,
                                           [](const TRptFldObj& f) { return f.CanSubtotal; });
}

std::uint8_t TBaseRptDesign::GetFldsListForGrandTotaling(StringList& ReportGrandTotFldList) {
    return rpt_design_detail::FillNameList(RptFldsList.get(), ReportGrandTotFldList,
                                           [](const TRptFldObj& f) { return f.CanGrTotal; });
}

std::string TBaseRptDesign::GetReportTitle() { return "Report Title"; }

std::string TBaseRptDesign::GetReportSubTitle(std::uint8_t ATitleDates) {
    // This override runs before the zero test, so class 40 yields "\ed" even when the caller
    // passes 0 or 2.
    if (rpt_design_detail::IsEndDateOnlyClass(ReportClass)) ATitleDates = 1;
    if (ATitleDates == 0) return {};
    // Any nonzero value other than 2 gives the end date alone.
    return ATitleDates == 2 ? "\\sd - \\ed" : "\\ed";
}

std::uint8_t TBaseRptDesign::GetChartListForReportClass(std::unique_ptr<StringList>& ChrtList) {
    ChrtList = std::move(ChartsList);
    return ChrtList ? 0 : 1;
}

// Returns 0 even if the list was already taken, unlike the field and chart getters, so callers
// must check the pointer itself. It empties the same member as GetOptionsListForReportClass:
// whichever runs first gets the list. PageTitle is a copy and stays available on later calls.
std::uint8_t TBaseRptDesign::GetSpecialOptsDesignForReportClass(std::unique_ptr<StringList>& SpOptsDesignList,
                                                                std::string& PageTitle) {
    SpOptsDesignList = std::move(OptionsList);
    PageTitle = OptionsTitle;
    return 0;
}

// Every output first gets a baseline value, then the switch changes only what differs for the
// region. Region numbers without a case, such as 14, therefore keep plain black Arial 8 with no
// text and nothing selected.
std::uint8_t TBaseRptDesign::GetRptDefaultTextFontsEtc(int RegionId, TLCRType LeftCtrRgt, std::string& DefText,
                                                       std::unique_ptr<TFont>& DefFont, bool& ASelected,
                                                       std::uint8_t& SelectItem, float& DefSpaceBefore,
                                                       float& DefSpaceAfter, float& DefIndent,
                                                       TppTextAlignment& DefTextAlignment, bool Primary) {
    using rpt_design_detail::kGrey;
    DefText.clear();
    ASelected = false;
    SelectItem = 0;
    DefFont = std::make_unique<TFont>();
    TFont& font = *DefFont;
    font.Name = "Arial";
    font.Size = 8;
    font.Color = clBlack;
    font.Style = {};
    DefSpaceBefore = 0.03f;
    DefSpaceAfter = 0.03f;
    DefIndent = 0.4f;
    DefTextAlignment = TppTextAlignment::taCentered;

    const bool centre = LeftCtrRgt == TLCRType::lcr_center;
    const bool pfOrFund = rpt_design_detail::IsPortfolioOrFundClass(ReportClass);
    const TFontStyles bold{TFontStyle::fsBold};
    const TFontStyles boldItalic{TFontStyle::fsBold, TFontStyle::fsItalic};
    switch (RegionId) {
    case 0:
        font.Size = 14;
        font.Style = boldItalic;
        ASelected = true;
        DefText = GetReportTitle();
        break;
    case 1: {
        font.Size = 12;
        font.Style = boldItalic;
        ASelected = true;
        // This needs OptionsList to be still held here; once it has been moved out, the check is
        // skipped and the date range stays. Setting TitleDates to 0 changes the object, so later
        // calls for this region also leave the text empty.
        if (TitleDates == 2 && ReportClass >= 70 && ReportClass <= 72 && OptionsList) {
            const int at = OptionsList->IndexOf("ces_Periodicity");
            const auto* o = at >= 0 ? OptionsList->ObjectAs<TReportSpOptsDesign>(at) : nullptr;
            // A list of periods has no single start date to show.
            if (o && o->SpecialOptionDefValStr().find(',') != std::string::npos) TitleDates = 0;
        }
        if (TitleDates != 0) DefText = GetReportSubTitle(TitleDates);
        break;
    }
    case 2:
    case 3: font.Style = {TFontStyle::fsItalic}; break;
    case 4:
        font.Size = 13;
        font.Style = boldItalic;
        if (centre && pfOrFund) {
            SelectItem = 1;
            ASelected = true;
        }
        break;
    case 5:
    case 8: font.Style = bold; break;
    case 6:
        font.Style = bold;
        if (centre && pfOrFund) {
            SelectItem = 1;
            DefText = "cdt_FirstNameMI cdt_LastName Accounts";
            ASelected = true;
        }
        break;
    case 7:
        font.Style = bold;
        // Narrower than the test for region 6: class 50 gets default text there but none here,
        // while class 200 gets it in both.
        if (centre && ReportClass >= 190 && ReportClass <= 210) {
            SelectItem = 1;
            DefText = "rf_PFC_FundSymbol - rf_PFA_FAccountNum";
            ASelected = true;
        }
        break;
    case 9:
        font.Style = bold;
        ASelected = true;
        SelectItem = rpt_design_detail::SideSelectItem(LeftCtrRgt);
        break;
    case 10:
        font.Style = bold;
        font.Color = kGrey;
        // Regions 10 and 11 report a select item but leave ASelected false, whereas region 9 sets
        // both.
        SelectItem = rpt_design_detail::SideSelectItem(LeftCtrRgt);
        break;
    case 11:
        font.Style = boldItalic;
        font.Color = kGrey;
        SelectItem = rpt_design_detail::SideSelectItem(LeftCtrRgt);
        break;
    case 12: font.Color = clBlack; break;
    case 13:
        font.Color = kGrey;
        font.Style.Include(TFontStyle::fsBold);
        break;
    case 15:
        // The only region where Primary matters: primary text is bold in a darker grey, other text
        // is lighter and not bold.
        if (Primary) {
            font.Color = 0x6F6F6F;
            font.Style.Include(TFontStyle::fsBold);
        } else {
            font.Color = 0x9F9F9F;
        }
        break;
    case 17:
        font.Color = clBlack;
        font.Style.Include(TFontStyle::fsBold);
        break;
    case 18: font.Style.Include(TFontStyle::fsBold); break;
    default: break;
    }
    return 0;
}

bool TBaseRptDesign::HasCharts() { return true; }

std::string TBaseRptDesign::GetRTMname() {
    return ReportRtmFileName(static_cast<std::uint8_t>(ReportType), GetReportTitle());
}

TReportStyles TBaseRptDesign::GetDefaultStyleTemplate() { return TReportStyles::rps_None; }

bool TBaseRptDesign::GetDefPageSetups(float& TopMargin, float& BottomMargin, float& LeftMargin, float& RightMargin,
                                      TReportPageSizeType& PageSizeType, TPrinterOrientation& PageOrientation,
                                      int& BodyFontSize) {
    TopMargin = BottomMargin = LeftMargin = RightMargin = 0.25f;
    PageSizeType = TReportPageSizeType::psUSStandardLetter;
    PageOrientation = TPrinterOrientation::poPortrait;
    // The member is kept in step with the value returned to the caller.
    DefPageOrientation = PageOrientation;
    BodyFontSize = 8;
    return true;
}

bool TBaseRptDesign::IsAfterGTField(std::int32_t /*RptFldId*/) { return false; }

std::unique_ptr<StringList> TBaseRptDesign::GetOptionsListForReportClass() { return std::move(OptionsList); }

// The width is 8 units per character of the longest matching description, so a longest text of 12
// characters gives 96. With no match, or after the options list has been moved out, the result is
// 0.
int TBaseRptDesign::GetSpecialOptionsLabelWidth(std::string_view SpOptionType) const {
    std::size_t longest = 0;
    if (OptionsList)
        for (int i = 0; i < OptionsList->Count(); ++i)
            if (const auto* o = OptionsList->ObjectAs<TReportSpOptsDesign>(i);
                o && StartsText(SpOptionType, o->SpecialOptionType))
                longest = std::max(longest, o->SpecialOptionDesc.size());
    return 8 * static_cast<int>(longest);
}

// Created on first request and then reused, so repeated calls return the same object. This class
// keeps ownership; callers must not delete the pointer.
TChartRgnParams* TBaseRptDesign::GetDesignChartRgnParams() {
    if (!ChartRgnParams) ChartRgnParams = std::make_unique<TChartRgnParams>();
    return ChartRgnParams.get();
}

TRptFldObj* TBaseRptDesign::GetRptFldObjForFldName(std::string_view FldName) const {
    return GetRptFldObjByName(RptFldsList.get(), FldName);
}

std::string TBaseRptDesign::GetRptFldStrForRptFldId(std::int32_t RptfldId) const {
    const TRptFldObj* f = GetRptFldObjById(RptFldsList.get(), RptfldId);
    return f ? f->FieldIDstr : std::string();
}

// Looks the field up by id, so the field list must be filled and still held here. An unknown id
// returns null and leaves the default lists untouched. Selecting the same field again does not add
// a second entry to DefSelectedFlds.
TRptFldObj* TBaseRptDesign::AddDefaultFieldById(std::int32_t RptfldId, bool DoSubTotal, bool DoGrTotal) {
    TRptFldObj* f = GetRptFldObjById(RptFldsList.get(), RptfldId);
    if (!f) return nullptr;
    if (DefSelectedFlds.IndexOf(f->FieldIDstr) < 0) DefSelectedFlds.Add(f->FieldIDstr);
    if (DoSubTotal) DefSubTotFlds.Add(f->FieldIDstr);
    if (DoGrTotal) DefGrTotFlds.Add(f->FieldIDstr);
    return f;
}

}  // namespace qv
