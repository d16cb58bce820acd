/*
 * Builds what a report offers its designer: the list of printable fields with their default look,
 * the list of special options with their editors, and a list of field names indexed by field id.
 * SetRptFldsList has to come first, because it stores the caller's list and the prime record type
 * that the later methods work on. The typed adders start from one base profile through AddRptFld,
 * then override what their type needs and compute the number format last. Fields can afterwards be
 * cut, picked and reordered. The lists belong to the caller and take over the objects put into
 * them.
 */
#include "reports/framework/rpt_BaseRep_setup.h"

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "foundation/QVTypes.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_dates.h"
#include "foundation/ShortDateFormat.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Strings.h"
#include "reports/framework/rpt_Charts.h"
#include "reports/framework/rpt_Procs_utils.h"
#include "schema/fs_TabDefs.h"
#include "schema/fs_Types.h"

namespace qv {

namespace rpt_setup_detail {

// The catalogue's thousands-separator style. Its format settings are never filled, so the style is
// that of empty settings, which is 0.
int SeparatorStyle() { return 0; }

// Compares without regard to case and gives the first match, or -1 when there is none.
int IndexOfNameText(const StringList& list, std::string_view name) {
    for (int i = 0; i < list.Count(); ++i)
        if (SameText(list[i], name)) return i;
    return -1;
}

// Puts each choice in the form "number=text", where the number is its position, and replaces the
// text of choice 0. The third choice, for example, becomes "2=" followed by its text. The result
// is comma text because AddSpecialOption takes its pick lists that way.
std::string BuildDateFormatPickList() {
    std::unique_ptr<StringList> choices = DateFormatChoices();
    for (int i = 0; i < choices->Count(); ++i)
        choices->Put(i, i == 0 ? std::string("0=Velmark_Config") : IntToStr(i) + "=" + (*choices)[i]);
    return choices->CommaText();
}

constexpr std::string_view kGroupLevels = "0=None,1=Primary_Group,2=Secondary_Grp,3=Tertiary_Grp,4=Quaternary_Grp";

// A field name with a fixed id, which is also its index in the field name list.
struct ClientName {
    int Id;
    std::string_view Name;
};
// The ids have gaps, and slots without an entry here stay as they are. All ids lie below
// kClosedFldId, so their slots exist once FillFldNameList has padded the list.
constexpr std::array<ClientName, 15> kClientNames{{{501, "rf_ClientLastCmaFirstName"},
                                                   {502, "rf_ClientFirstLastName"},
                                                   {503, "rf_ClientFormalName"},
                                                   {505, "rf_ClientBirthMonthAndDay"},
                                                   {506, "rf_ClientAge"},
                                                   {510, "rf_ClientPrimaryAddress"},
                                                   {511, "rf_ClientWorkAddress"},
                                                   {512, "rf_ClientOtherAddress"},
                                                   {513, "rf_ClientPhones"},
                                                   {514, "rf_ClientFaxes"},
                                                   {515, "rf_ClientEmail"},
                                                   {517, "rf_ClientAccountsListing"},
                                                   {520, "rf_MailAddress"},
                                                   {521, "rf_NameMailAddress"},
                                                   {522, "rf_TitleMailAddress"}}};

// The slot of rf_Closed in the field name list. Report field ids have to stay below it, since the
// entry is appended after padding and lands here only if the list is not already longer.
constexpr int kClosedFldId = 2000;

}  // namespace rpt_setup_detail

// Integers do not count as decimal. The answer decides in AddRptFld whether a field is
// right-justified, starts with subtotals on and gets a number format.
bool IsDecimalFieldType(TFieldType t) {
    return t == TFieldType::ftFloat || t == TFieldType::ftCurrency || t == TFieldType::ftBCD ||
           t == TFieldType::ftFMTBcd;
}

const std::string& DateFormatPickList() {
    // Built on the first call and kept until the process ends, so the returned reference stays
    // valid. Initialisation of a local static is also safe when several threads arrive at once.
    static const std::string pickList = rpt_setup_detail::BuildDateFormatPickList();
    return pickList;
}

TRptSetup::TRptSetup(std::int16_t iReportClass) : ReportClass(iReportClass) {
    // The pick list never changes, so it is built once for the process rather than per setup.
    (void)DateFormatPickList();
}

TRptSetup::~TRptSetup() = default;

// The order matters: the field list has to be stored before FillFldNameList reads it. A null
// options list leaves out the options, and a null name list leaves out the names.
void TRptSetup::SetReportLists(std::uint8_t iPrimeRecType, StringList* iRptFldsList, StringList* ChartsList,
                               TQVStrObjList* FldNameList, StringList* SpOptionsList) {
    SetRptFldsList(iPrimeRecType, iRptFldsList, false);
    FillFldNameList(FldNameList);
    if (cDebugLevel > 0) DebugTrace("  In TRptSetup.SetReportLists, Before TChartSetup.Create etc...");
    TChartSetup().SetRptChartsList(ChartsList, ReportClass);
    if (SpOptionsList) SetRptOptionsList(*SpOptionsList);
}

// Keeps the caller's pointer and not a copy, so the list must outlive its use by this setup. It is
// emptied here, ready for the adders. A null list is accepted and makes AddRptFld and the typed
// adders return null.
void TRptSetup::SetRptFldsList(std::uint8_t iPrimeRecType, StringList* iRptFldsList, bool /*DesignTime*/) {
    PrimeRecType = iPrimeRecType;
    RptFldsList = iRptFldsList;
    if (RptFldsList) RptFldsList->Clear();
}

// Starts from an empty list, so options added by the caller beforehand are lost; changes for a
// single report belong after this call. The order of the calls counts only within one name prefix,
// because AddSpecialOption keeps the prefixes sorted.
void TRptSetup::SetRptOptionsList(StringList& SpOptsList) {
    StringList& l = SpOptsList;
    l.Clear();
    // One default for each kind of editor: false for a check box, the entry numbered 0 for a combo
    // box, and an empty text for an edit field.
    const Variant off(false);
    const Variant none("0");
    const Variant blank(std::string{});
    // A class without a known kind falls back to kUnknownClassReportKind, which then decides about
    // the options below that depend on the kind.
    const tReportTypes kind = ReportIdToReportKind(static_cast<std::int16_t>(ReportClass), kUnknownClassReportKind);
    const int c = ReportClass;
    // Class 8 and the ranges 90 to 100, 150 to 152 and 160 to 180, ends included, get no symbol
    // and account id filters. Class 152 goes without them, for example, while 153 has them.
    const bool symbolFilters =
        !(c == 8 || (c >= 90 && c <= 100) || (c >= 150 && c <= 152) || (c >= 160 && c <= 180));

    AddSpecialOption(l, "cb_HideOneLineSTs", "Hide 1-Line Subtotals", kCheckBoxEditor, {}, off);
    AddSpecialOption(l, "cb_HideInnerOneLineSTs", "Hide Inner 1-Line Subtotals", kCheckBoxEditor, {}, off);
    AddSpecialOption(l, "cb_HidePrimaryGrpHdrST", "Hide Primary Grp Hdr & SubTotals", kCheckBoxEditor, {}, off);
    AddSpecialOption(l, "cb_HideGrandTotal", "Hide Grand Total", kCheckBoxEditor, {}, off);
    if (kind == tReportTypes::pfReport)
        AddSpecialOption(l, "cb_ShowSingleAcctSTs", "Show Single Acct. S/Ts", kCheckBoxEditor, {}, off);
    if (kind == tReportTypes::xrefReport || kind == tReportTypes::fundXrReport)
        AddSpecialOption(l, "cb_DontAdjustStartEndDates", "Do Not Adjust Run Dates for data", kCheckBoxEditor, {},
                         off);
    AddSpecialOption(l, "cb_RndCurrencyFldsBefSumming", "Round money before summing", kCheckBoxEditor, {}, off);
    AddSpecialOption(l, "ccb_NoDataBehavior", "No Data Behavior", kComboBoxEditor,
                     "0=\"No_Data\"_Message,1=Empty_Page,2=No_Page_Out", none);
    AddSpecialOption(l, "ccb_HideLines", "Hide Lines", kComboBoxEditor,
                     "0=None,1=Details,2=First_STs,3=Second_STs,4=Third_STs,5=All_SubTotals,6=Detail+2ndST,"
                     "7=Detail+3rdST,8=Detail+SubTotals,9=EntireTable",
                     none);
    AddSpecialOption(l, "ccb_DateFormat", "Header/Title/Footer Date Format", kComboBoxEditor, DateFormatPickList(),
                     none);
    AddSpecialOption(l, "ccb_GroupDescription", "Group Descriptions", kComboBoxEditor,
                     "0=GroupID+Description,1=Description_Only,2=GroupID_Only", none);
    AddSpecialOption(l, "ccb_SortGroupByValues", "Sort Group By Values", kComboBoxEditor,
                     rpt_setup_detail::kGroupLevels, none);
    AddSpecialOption(l, "ccb_PageBreakOnGroup", "Page Break on Group", kComboBoxEditor,
                     rpt_setup_detail::kGroupLevels, none);
    AddSpecialOption(l, "ces_AccountTypeFilter", "Account Type Filter", kEditEditor, {}, blank);
    AddSpecialOption(l, "ces_AccountCodeFilter", "Account Code Filter", kEditEditor, {}, blank);
    AddSpecialOption(l, "ces_MiscCustomSpecs", "Misc. User Custom Specs", kEditEditor, {}, blank);
    AddSpecialOption(l, "ces_ChartFilters", "Chart Filters", kEditEditor, {}, blank);
    if (symbolFilters) {
        AddSpecialOption(l, "ces_SymbolFilter", "Symbols Filter", kEditEditor, {}, blank);
        AddSpecialOption(l, "ces_AcctIdFilter", "Acct_Id Filter", kEditEditor, {}, blank);
    }
    // Although added last, this option ends up after the other ccb_ entries and ahead of the ces_
    // ones.
    AddSpecialOption(l, "ccb_AcctSubDescrFld", "Acct. Sub-Descrip. Field", kComboBoxEditor,
                     "0=None,1=ADT_InvestmentStyle,2=ADT_AccountType,3=ADT_UserDefined1,4=ADT_UserDefined2,"
                     "5=ADT_UserDefined3",
                     none);
}

// Adds a field, or overwrites the one already listed under the same name, so adding a name twice
// gives no duplicate. The returned object belongs to the list; callers may adjust it but must not
// delete it. Without a list the result is null.
TRptFldObj* TRptSetup::AddRptFld(std::int32_t RptFldId, std::uint8_t TType, std::int32_t FieldID,
                                 std::string_view Name, std::string_view Label, TFieldType FieldType, bool CanBeGroup,
                                 bool CanSubtotal, bool CanGrTotal, float Width, float Height, float RangeHigh,
                                 float RangeLow, std::string_view /*Format*/, TRptAlignment FldJustification,
                                 bool NegColorRed, bool NegBold, bool NegItalics, bool WordWrap,
                                 std::uint8_t NegFormatIndex, std::uint8_t ZeroFmtIndex, std::uint8_t SepStyle,
                                 std::uint8_t /*DecimalType*/, std::uint8_t DecimalMin, std::uint8_t DecimalMax,
                                 TGroupDescPositionType GroupDescPos) {
    using namespace rpt_setup_detail;
    if (!RptFldsList) return nullptr;
    std::string name = LowerCase(Utf8Truncate(Name, 40));
    std::string label = Utf8Truncate(Label, 40);
    // Only record types below 250 with a positive field id have a definition in the table
    // catalogue. Types from 250 up are stored as STtype further down and keep their name as the
    // column name.
    const bool tableField = TType < 250 && FieldID > 0;
    if (tableField) {
        // The catalogue only fills gaps: a name, label or type given by the caller wins. The type
        // has to be settled here, because grouping, justification, decimals and format below
        // depend on it.
        const TFieldRec def = GetFieldDefRecord(TType, FieldID);
        if (name.empty()) name = LowerCase(def.FieldIdStr);
        if (label.empty()) label = Utf8Truncate(def.FieldLbl, 40);
        if (FieldType == TFieldType::ftUnknown) FieldType = def.FieldType;
    }

    TRptFldObj* f = GetRptFldObjByName(RptFldsList, name);
    if (!f) {
        auto made = std::make_unique<TRptFldObj>();
        f = made.get();
        RptFldsList->AddObject(name, made.release());
        // Serial numbers start at 1 and follow the order of adding. A field that is overwritten
        // keeps its number and place.
        f->FldSerNum = RptFldsList->Count();
    }
    f->RptFldId = RptFldId;
    f->TType = TType;
    f->FieldID = FieldID;
    f->FieldIDstr = name;
    f->FieldLbl = label;
    f->FieldType = FieldType;
    f->STtype = TType >= 250 ? TType : 0;

    f->DBFieldIdStr = name;
    if (tableField) {
        const int prime = PrimeRecType;
        // The field's own record type, or a type above 11 under a prime type below 12, is named
        // without reference to the prime type. Prime 3 with type 16 comes here, for example,
        // whereas prime 12 with type 16 goes to the last branch. Types in none of the branches,
        // such as 4, keep the plain field name.
        if (TType == prime || (prime < 12 && TType > 11)) {
            MakeTableFldColumnName(TType, FieldID, 0, f->DBFieldIdStr, 0);
        } else if (TType == 1) {
            // Type 1 passes 3 as its last argument unless the prime type is itself 3, so prime 8
            // gives 3 and prime 3 gives 0.
            MakeTableFldColumnName(TType, FieldID, prime, f->DBFieldIdStr, prime == 3 ? 0 : 3);
        } else if (TType == 2 || TType == 3 || TType == 5 || TType == 8 || TType == 9 || (TType >= 12 && TType <= 20) ||
                   TType == 26) {
            MakeTableFldColumnName(TType, FieldID, prime, f->DBFieldIdStr, 0);
        }
    }

    // Only text fields may group here, whatever the caller asks. The date and boolean adders
    // therefore switch grouping on themselves afterwards.
    f->CanBeGroup = CanBeGroup && FieldType == TFieldType::ftString;
    f->CanSubtotal = CanSubtotal;
    f->CanGrTotal = CanGrTotal;
    f->Width = Width;
    f->Height = Height;
    f->RangeHigh = RangeHigh;
    f->RangeLow = RangeLow;
    f->HiRangeAction = "raNoAction";
    f->LowRangeAction = "raNoAction";
    f->HiRangeTextFontStr.clear();
    f->LowRangeTextFontStr.clear();

    // A decimal type overrides the justification passed in and starts with its subtotal on. An
    // integer field starts with it off, even when CanSubtotal allows one.
    const bool decimal = IsDecimalFieldType(FieldType);
    f->FldJustification = decimal ? TRptAlignment::taRightJustify : FldJustification;
    f->NegColorRed = NegColorRed;
    f->NegBold = NegBold;
    f->NegItalics = NegItalics;
    f->WordWrap = WordWrap;
    f->NegFormatIndex = NegFormatIndex;
    f->ZeroFmtIndex = ZeroFmtIndex;
    f->ReverseSign = false;
    f->NormalCase = false;
    f->DoSubtotal = decimal;

    f->CommonSepIndex = static_cast<std::uint8_t>(SeparatorStyle());
    // Money fields get two decimals whatever was passed. AddCurrencyRptFld sets its caller's
    // number after this.
    if (IsMoneyFieldType(FieldType)) {
        f->DecimalTypeIndex = 1;
        f->DecimalMax = 2;
    } else {
        f->DecimalTypeIndex = 0;
        f->DecimalMax = DecimalMax;
    }
    f->DecimalMin = DecimalMin;
    f->GroupDescPos = GroupDescPos;

    // The format follows from the settled type: a number pattern for decimals, the configured
    // short date for dates, and none for other types, integers included. AddIntegerRptFld adds its
    // own pattern later.
    if (decimal)
        f->Format = NumberDisplayFormat(f->DecimalTypeIndex, f->DecimalMax, SepStyle);
    else if (FieldType == TFieldType::ftDate)
        f->Format = Utf8Truncate(QVShortDateFmt(), 80);
    else
        f->Format.clear();
    return f;
}

namespace rpt_setup_detail {

// The profile every typed adder starts from.
TRptFldObj* AddBaseProfile(TRptSetup& s, std::int32_t RptFldId, std::uint8_t TType, std::int32_t FieldID,
                           std::string_view Name, std::string_view Label, TFieldType FieldType) {
    // The arguments go by position: no grouping, subtotal and grand total allowed, 0.5 wide and
    // 0.25 high, no range, left-justified, negatives in red, word wrap on, up to 4 decimals, and
    // the group description in the group header. The result is null when no field list is set,
    // which is why each typed adder checks it before going on.
    return s.AddRptFld(RptFldId, TType, FieldID, Name, Label, FieldType, false, true, true, 0.5f, 0.25f, 0, 0, {},
                       TRptAlignment::taLeftJustify, true, false, false, true, 0, 0, 0, 0, 0, 4,
                       TGroupDescPositionType::gdpGroupHeader);
}

// Right-justified number without negative emphasis; the caller sets the decimals.
void SetPlainNumber(TRptFldObj& f, float Width) {
    // Also undoes the red negatives and word wrap of the base profile. An adder that wants one of
    // them back has to set it after this call, as the currency adder does.
    f.Width = Width;
    f.FldJustification = TRptAlignment::taRightJustify;
    f.NegColorRed = false;
    f.NegBold = false;
    f.NegItalics = false;
    f.ReverseSign = false;
    f.WordWrap = false;
    f.NormalCase = false;
    f.NegFormatIndex = 1;
    f.ZeroFmtIndex = 0;
}

// Call this after the other number settings. AddRptFld has already built a format from the
// profile's 4 decimals, and the format here is worked out anew from the entry as it stands.
void SetDecimals(TRptFldObj& f, std::uint8_t DecimalType, std::uint8_t Decimals) {
    f.DecimalTypeIndex = DecimalType;
    f.DecimalMin = 0;
    f.DecimalMax = Decimals;
    f.CommonSepIndex = static_cast<std::uint8_t>(SeparatorStyle());
    f.Format = RptFldNumberFormat(f);
}

}  // namespace rpt_setup_detail

// A limit of 0 means that there is none. With 0 and 100, only values above the range get the
// out-of-range message, so a limit of exactly 0 cannot be expressed.
TRptFldObj* TRptSetup::AddRangedFloatRptFld(std::int32_t RptFldId, std::uint8_t TType, std::int32_t FieldID,
                                            std::string_view Name, std::string_view Label, float Width,
                                            std::uint8_t Decimals, double LowRange, double HighRange) {
    using namespace rpt_setup_detail;
    TRptFldObj* f = AddBaseProfile(*this, RptFldId, TType, FieldID, Name, Label, TFieldType::ftFloat);
    if (!f) return nullptr;
    SetPlainNumber(*f, Width);
    f->RangeHigh = static_cast<float>(HighRange);
    f->RangeLow = static_cast<float>(LowRange);
    f->HiRangeAction = HighRange != 0 ? "raOutOfRangeMsg" : "raNoAction";
    f->LowRangeAction = LowRange != 0 ? "raOutOfRangeMsg" : "raNoAction";
    SetDecimals(*f, 0, Decimals);
    return f;
}

TRptFldObj* TRptSetup::AddFloatRptFld(std::int32_t RptFldId, std::uint8_t TType, std::int32_t FieldID,
                                      std::string_view Name, std::string_view Label, float Width,
                                      std::uint8_t Decimals) {
    // Both limits are 0, so neither end of the range triggers an action.
    return AddRangedFloatRptFld(RptFldId, TType, FieldID, Name, Label, Width, Decimals, 0, 0);
}

TRptFldObj* TRptSetup::AddIntegerRptFld(std::int32_t RptFldId, std::uint8_t TType, std::int32_t FieldID,
                                        std::string_view Name, std::string_view Label, float Width) {
    using namespace rpt_setup_detail;
    TRptFldObj* f = AddBaseProfile(*this, RptFldId, TType, FieldID, Name, Label, TFieldType::ftInteger);
    if (!f) return nullptr;
    SetPlainNumber(*f, Width);
    // An integer leaves AddRptFld without a format, so this call gives it one with no decimals.
    SetDecimals(*f, 1, 0);
    return f;
}

TRptFldObj* TRptSetup::AddCurrencyRptFld(std::int32_t RptFldId, std::uint8_t TType, std::int32_t FieldID,
                                         std::string_view Name, std::string_view Label, float Width,
                                         std::uint8_t Decimals) {
    using namespace rpt_setup_detail;
    TRptFldObj* f = AddBaseProfile(*this, RptFldId, TType, FieldID, Name, Label, TFieldType::ftCurrency);
    if (!f) return nullptr;
    SetPlainNumber(*f, Width);
    // Has to follow SetPlainNumber, which turns the red off.
    f->NegColorRed = true;
    SetDecimals(*f, 1, Decimals);
    return f;
}

TRptFldObj* TRptSetup::AddROIRptFld(std::int32_t RptFldId, std::uint8_t TType, std::int32_t FieldID,
                                    std::string_view Name, std::string_view Label, float Width,
                                    std::uint8_t Decimals) {
    using namespace rpt_setup_detail;
    TRptFldObj* f = AddBaseProfile(*this, RptFldId, TType, FieldID, Name, Label, TFieldType::ftFloat);
    if (!f) return nullptr;
    SetPlainNumber(*f, Width);
    // Both actions are set directly, not derived from the limits as in AddRangedFloatRptFld. With
    // the limits below, 250 is in range while -150 and 12000 are not.
    f->HiRangeAction = "raOutOfRangeMsg";
    f->LowRangeAction = "raOutOfRangeMsg";
    f->RangeHigh = 9999;
    f->RangeLow = -100;
    f->SufixStr = "%";
    SetDecimals(*f, 1, Decimals);
    return f;
}

TRptFldObj* TRptSetup::AddDateRptFld(std::int32_t RptFldId, std::uint8_t TType, std::int32_t FieldID,
                                     std::string_view Name, std::string_view Label, float Width) {
    using namespace rpt_setup_detail;
    TRptFldObj* f = AddBaseProfile(*this, RptFldId, TType, FieldID, Name, Label, TFieldType::ftDate);
    if (!f) return nullptr;
    // Set on the finished entry, because AddRptFld refuses grouping for anything but text.
    f->CanBeGroup = true;
    f->Width = Width;
    f->HiRangeAction = "raOutOfRangeMsg";
    f->LowRangeAction = "raOutOfRangeMsg";
    f->RangeHigh = 999999;
    f->RangeLow = 0;
    f->FldJustification = TRptAlignment::taCenter;
    f->NegColorRed = false;
    f->NegBold = false;
    f->NegItalics = false;
    f->WordWrap = false;
    f->Format = Utf8Truncate(QVShortDateFmt(), 80);
    f->ZeroFmtIndex = 1;
    return f;
}

TRptFldObj* TRptSetup::AddStringRptFld(std::int32_t RptFldId, std::uint8_t TType, std::int32_t FieldID,
                                       std::string_view Name, std::string_view Label, float Width, bool WordWrap) {
    TRptFldObj* f = rpt_setup_detail::AddBaseProfile(*this, RptFldId, TType, FieldID, Name, Label,
                                                     TFieldType::ftString);
    if (!f) return nullptr;
    // The base profile asks for no grouping, so it is switched on here; wrapping is left to the
    // caller.
    f->CanBeGroup = true;
    f->Width = Width;
    f->FldJustification = TRptAlignment::taLeftJustify;
    f->WordWrap = WordWrap;
    f->Format.clear();
    return f;
}

TRptFldObj* TRptSetup::AddBooleanRptFld(std::int32_t RptFldId, std::uint8_t TType, std::int32_t FieldID,
                                        std::string_view Name, std::string_view Label, float Width) {
    TRptFldObj* f = rpt_setup_detail::AddBaseProfile(*this, RptFldId, TType, FieldID, Name, Label,
                                                     TFieldType::ftBoolean);
    if (!f) return nullptr;
    // Grouping is set afterwards, as for dates. Justification and word wrap stay as the base
    // profile gives them: left-justified and wrapping.
    f->CanBeGroup = true;
    f->Width = Width;
    f->Format.clear();
    return f;
}

// Adjusts a field that is already in the list; an id that is not found changes nothing. The new
// number of decimals is stored for any type, but the format is rebuilt only for decimal types, so
// an integer field still prints without decimals.
void TRptSetup::SetRptFldWidthAndDecimals(std::int32_t RptFldId, std::uint8_t Decimals, float Width) {
    using namespace rpt_setup_detail;
    TRptFldObj* f = GetRptFldObjById(RptFldsList, RptFldId);
    if (!f) return;
    f->Width = Width;
    f->DecimalMax = Decimals;
    if (IsDecimalFieldType(f->FieldType)) {
        f->CommonSepIndex = static_cast<std::uint8_t>(SeparatorStyle());
        f->Format = RptFldNumberFormat(*f);
    }
}

// Adds an option, or updates the one of that name in place, so a report can call this again to
// change a caption, default or pick list. Names are compared without regard to case. The returned
// object belongs to the list.
TReportSpOptsDesign* TRptSetup::AddSpecialOption(StringList& OptionsList, std::string_view Name,
                                                 std::string_view Caption, std::string_view EditorClass,
                                                 std::string_view PickList, const Variant& Default) {
    using namespace rpt_setup_detail;
    const auto make = [&] {
        auto made = std::make_unique<TReportSpOptsDesign>();
        made->SpecialOptionName = std::string(Name);
        return made;
    };
    TReportSpOptsDesign* o = nullptr;
    if (const int at = IndexOfNameText(OptionsList, Name); at >= 0) {
        o = OptionsList.ObjectAs<TReportSpOptsDesign>(at);
        // A name can be in the list without an object; it then gets a new one and keeps its place.
        if (!o) {
            auto made = make();
            o = made.get();
            OptionsList.PutObject(at, made.release());
        }
    } else {
        // Options are grouped by the first three letters of their name, giving the order cb_, ccb,
        // ces. A new one goes before the first entry with a greater prefix, or at the end, so
        // options with the same prefix keep the order of adding. This relies on the list already
        // being sorted by prefix.
        const std::string group = LowerCase(Name.substr(0, 3));
        int before = OptionsList.Count();
        for (int i = 0; i < OptionsList.Count(); ++i)
            if (LowerCase(std::string_view(OptionsList[i]).substr(0, 3)) > group) {
                before = i;
                break;
            }
        auto made = make();
        o = made.get();
        OptionsList.InsertObject(before, std::string(Name), made.release());
    }
    o->SpecialOptionDesc = std::string(Caption);
    o->SpecialOptionType = std::string(EditorClass);
    o->SpecialOptionDefValue = Default;

    int width = 8 * static_cast<int>(Default.AsString().size());
    // The integer division rounds down to a multiple of 50, with at least 250. An empty default
    // gives 250, and one of 43 characters gives 344 and so 300.
    if (StartsText("ces_", Name)) width = std::max(width, 250) / 50 * 50;
    if (SameText(EditorClass, kComboBoxEditor) && !PickList.empty()) {
        StringList& items = o->SpecialOptionPickList;
        items.SetCommaText(PickList);
        int longest = 0;
        for (int i = 0; i < items.Count(); ++i) {
            // An entry without a number gets its position, so a third entry "Details" becomes
            // "2=Details". The longest entry is measured after this, with the number included.
            if (items[i].find('=') == std::string::npos) items.Put(i, IntToStr(i) + "=" + items[i]);
            longest = std::max(longest, static_cast<int>(items[i].size()));
        }
        width = std::max({width, 8 * longest, 100});
        // Rounds down to a multiple of 25 and then adds 20. For the group levels the longest entry
        // has 16 characters: 8 * 16 = 128 becomes 125, and the width is 145. The smallest possible
        // result is 120.
        width = width / 25 * 25 + 20;
    }
    o->SpecialOptionControlWidth = width;
    return o;
}

// A name that is not in the list is passed over, so a report may remove an option that its class
// never had.
void TRptSetup::RemoveSpecialOption(StringList& OptionsList, std::string_view Name) {
    if (const int at = rpt_setup_detail::IndexOfNameText(OptionsList, Name); at >= 0) OptionsList.Delete(at);
}

void TRptSetup::SetSpecialOptionDefault(StringList& OptionsList, std::string_view Name, const Variant& Value) {
    const int at = rpt_setup_detail::IndexOfNameText(OptionsList, Name);
    if (at < 0) return;
    auto* o = OptionsList.ObjectAs<TReportSpOptsDesign>(at);
    if (!o) return;
    // For a combo box a whole number from 0 up is a position in the pick list, and the part before
    // "=" of that entry is stored, so 5 for ccb_HideLines gives "5". A position past the end
    // leaves the default unchanged. Text that is no number, and negative numbers, are stored as
    // given.
    if (StartsText("ccb_", Name)) {
        int index = 0;
        if (TryStrToInt(Value.AsString(), index) && index >= 0) {
            if (index < o->SpecialOptionPickList.Count())
                o->SpecialOptionDefValue = Variant(o->SpecialOptionPickList.Names(index));
            return;
        }
    }
    o->SpecialOptionDefValue = Value;
}

// The range runs by place in the list and not by the size of the ids, with both ends included. For
// ids 10, 40, 20, 30, a call with 40 and 20 leaves 10 and 30. An unknown FromId deletes nothing; a
// ToId of 0 or less, or one not found from there on, deletes to the end.
void TRptSetup::DeleteRptFldsFromId(std::int32_t FromId, std::int32_t ToId) {
    if (!RptFldsList) return;
    StringList& l = *RptFldsList;
    int from = -1;
    for (int i = 0; i < l.Count() && from < 0; ++i)
        if (auto* f = l.ObjectAs<TRptFldObj>(i); f && f->RptFldId == FromId) from = i;
    if (from < 0) return;
    int to = l.Count() - 1;
    if (ToId > 0)
        for (int i = from; i < l.Count(); ++i)
            if (auto* f = l.ObjectAs<TRptFldObj>(i); f && f->RptFldId == ToId) {
                to = i;
                break;
            }
    // Going backwards keeps the positions still to be deleted valid.
    for (int i = to; i >= from; --i) l.Delete(i);
    // Without a ToId only the tail is gone, so the remaining serial numbers still run without a
    // gap. Otherwise fields may have moved up and are numbered again from 1.
    if (ToId <= 0) return;
    for (int i = 0; i < l.Count(); ++i)
        if (auto* f = l.ObjectAs<TRptFldObj>(i)) f->FldSerNum = i + 1;
}

// Keeps only the fields named in IdList, in its order. An entry is either "id" or "id=label", and
// the second form also replaces the label. With fields 1, 2 and 3 and the entries "3" and
// "1=Total", field 3 comes first, then field 1 labelled Total, and field 2 is destroyed, so
// pointers to it held elsewhere become invalid.
void TRptSetup::SelectAndOrderRptFlds(const StringList& IdList) {
    if (!RptFldsList) return;
    StringList& l = *RptFldsList;
    std::vector<std::unique_ptr<TObject>> attached(static_cast<std::size_t>(IdList.Count()));
    while (l.Count() > 0) {
        // Taking the object out passes it to this pointer, so whatever is not moved to an entry
        // below is freed at the end of the round.
        std::unique_ptr<TObject> obj(l.Extract(0));
        auto* f = dynamic_cast<TRptFldObj*>(obj.get());
        if (!f) continue;
        const std::string id = IntToStr(f->RptFldId);
        int entry = IdList.IndexOf(id);
        if (entry < 0) {
            entry = IdList.IndexOfName(id);
            if (entry >= 0) f->FieldLbl = Utf8Truncate(IdList.ValueFromIndex(entry), 80);
        }
        // A second field of the same id finds its entry taken and goes as unlisted fields do.
        if (entry >= 0 && !attached[static_cast<std::size_t>(entry)]) attached[static_cast<std::size_t>(entry)] = std::move(obj);
    }
    for (auto& obj : attached) {
        if (!obj) continue;
        // The plain cast is enough, because only objects that passed the dynamic_cast above were
        // stored.
        auto* f = static_cast<TRptFldObj*>(obj.get());
        l.AddObject(f->FieldIDstr, obj.release());
        // An entry that matched no field was skipped, so the numbers still run from 1 without a
        // gap.
        f->FldSerNum = l.Count();
    }
}

// Fills the list so that an entry's index is its report field id. The list is not cleared first:
// names already there stay unless a field with the same id replaces them. Without a field list
// only rf_Closed and the fixed client names are added.
void TRptSetup::FillFldNameList(TQVStrObjList* FldNameList) {
    using namespace rpt_setup_detail;
    if (!FldNameList) return;
    TQVStrObjList& names = *FldNameList;
    const int count = RptFldsList ? RptFldsList->Count() : 0;
    for (int i = 0; i < count; ++i) {
        const auto* f = RptFldsList->ObjectAs<TRptFldObj>(i);
        // Ids below 0 have no slot in a list indexed by id.
        if (!f || f->RptFldId < 0) continue;
        auto entry = std::make_unique<TFldNameObj>();
        entry->dbTtype = f->TType;
        entry->dbFldId = f->FieldID;
        entry->FldType = f->FieldType;
        // A field without a column name falls back to its own name.
        entry->DBFldName = Utf8Truncate(f->DBFieldIdStr.empty() ? f->FieldIDstr : f->DBFieldIdStr, 80);
        entry->stType = f->STtype;
        // The slot may exist as padding or from an earlier field; of two fields with the same id
        // the later one wins.
        if (f->RptFldId < names.Count()) {
            names.PutObject(f->RptFldId, entry.release());
            names.Put(f->RptFldId, f->FieldIDstr);
        } else {
            while (names.Count() < f->RptFldId) names.Add({});
            // The padding has brought the count up to the id, so the appended entry gets exactly
            // that index. With 3 entries and id 5, blanks fill 3 and 4 and the field lands at 5.
            names.AddObject(f->FieldIDstr, entry.release());
        }
    }
    while (names.Count() < kClosedFldId) names.Add({});
    auto closed = std::make_unique<TFldNameObj>();
    closed->dbTtype = 255;
    closed->dbFldId = kClosedFldId;
    closed->FldType = TFieldType::ftSmallint;
    closed->DBFldName = "rf_Closed";
    names.AddObject("rf_Closed", closed.release());
    // This comes last so that a report field already using one of these ids keeps its name. Only
    // the name is written; no TFldNameObj is attached, so code that reads the object of such a
    // slot must allow for none.
    for (const ClientName& c : kClientNames)
        if (c.Id < names.Count() && names[c.Id].empty()) names.Put(c.Id, std::string(c.Name));
}

}  // namespace qv
