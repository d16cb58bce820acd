#pragma once
// The setup base of every report kind: fills a class's field catalogue, chart catalogue, field-name
// list and special-option catalogue. A kind's setup derives from TRptSetup and overrides the two
// catalogue fillers; its designs and logic objects create a setup, let it fill their lists, and free it.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/db/FieldType.h"
#include "platform/rtl/Object.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Variant.h"
#include "reports/framework/RepTypes.h"

namespace qv {

class TQVStrObjList;

// One entry of a report logic's field-name list (indexed by report field id).
class TFldNameObj : public TObject {
public:
    std::uint8_t dbTtype = 0;
    std::int32_t dbFldId = 0;
    TFieldType FldType = TFieldType::ftUnknown;
    std::string DBFldName;    // 80
    std::uint8_t stType = 0;  // the record type of computed fields (250-255), else 0
};

// The field types a catalogue right-justifies and subtotals, and the totals list sums.
bool IsDecimalFieldType(TFieldType t);

// The pick list of ccb_DateFormat as comma text: "0=Velmark_Config" and "i=<format>" for the
// date-format choices. Built once per process, on first use; safe on any thread.
const std::string& DateFormatPickList();

// Editor classes of special options.
inline constexpr std::string_view kCheckBoxEditor = "TCxWebCheckBox";
inline constexpr std::string_view kComboBoxEditor = "TCxWebComboBox";
inline constexpr std::string_view kEditEditor = "TCxWebEdit";

class TRptSetup {
public:
    // The class code arrives as a signed 16-bit code and is kept sign-extended.
    explicit TRptSetup(std::int16_t iReportClass);
    virtual ~TRptSetup();
    TRptSetup(const TRptSetup&) = delete;
    TRptSetup& operator=(const TRptSetup&) = delete;

    std::uint8_t PrimeRecType = 0;
    std::int32_t ReportClass = 0;
    // The catalogue being filled (TRptFldObj entries); the caller owns it, and it owns its entries.
    StringList* RptFldsList = nullptr;

    // Fills every catalogue of the class: fields, the field-name list, charts, options. Any list may be
    // null, which leaves it out.
    void SetReportLists(std::uint8_t iPrimeRecType, StringList* iRptFldsList, StringList* ChartsList,
                        TQVStrObjList* FldNameList, StringList* SpOptionsList);

    // Base: stores the record type and the list and clears the list. Overrides call it, then add fields.
    virtual void SetRptFldsList(std::uint8_t iPrimeRecType, StringList* iRptFldsList, bool DesignTime);
    // Base: clears the list and adds the options every report offers. Overrides call it, then add,
    // remove or re-default options.
    virtual void SetRptOptionsList(StringList& SpOptsList);

    // The general adder: a catalogued name (letter case ignored) is updated in place and keeps its
    // serial number; the given format is always replaced.
    TRptFldObj* AddRptFld(std::int32_t RptFldId, std::uint8_t TType, std::int32_t FieldID, std::string_view Name,
                          std::string_view Label, TFieldType FieldType, bool CanBeGroup, bool CanSubtotal,
                          bool CanGrTotal, float Width, float Height, float RangeHigh, float RangeLow,
                          std::string_view Format, TRptAlignment FldJustification, bool NegColorRed, bool NegBold,
                          bool NegItalics, bool WordWrap, std::uint8_t NegFormatIndex, std::uint8_t ZeroFmtIndex,
                          std::uint8_t SepStyle, std::uint8_t DecimalType, std::uint8_t DecimalMin,
                          std::uint8_t DecimalMax, TGroupDescPositionType GroupDescPos);
    TRptFldObj* AddRangedFloatRptFld(std::int32_t RptFldId, std::uint8_t TType, std::int32_t FieldID,
                                     std::string_view Name, std::string_view Label, float Width, std::uint8_t Decimals,
                                     double LowRange, double HighRange);
    TRptFldObj* AddIntegerRptFld(std::int32_t RptFldId, std::uint8_t TType, std::int32_t FieldID,
                                 std::string_view Name, std::string_view Label, float Width);
    TRptFldObj* AddCurrencyRptFld(std::int32_t RptFldId, std::uint8_t TType, std::int32_t FieldID,
                                  std::string_view Name, std::string_view Label, float Width, std::uint8_t Decimals);
    TRptFldObj* AddFloatRptFld(std::int32_t RptFldId, std::uint8_t TType, std::int32_t FieldID,
                               std::string_view Name, std::string_view Label, float Width, std::uint8_t Decimals);
    TRptFldObj* AddROIRptFld(std::int32_t RptFldId, std::uint8_t TType, std::int32_t FieldID, std::string_view Name,
                             std::string_view Label, float Width, std::uint8_t Decimals);
    TRptFldObj* AddDateRptFld(std::int32_t RptFldId, std::uint8_t TType, std::int32_t FieldID,
                              std::string_view Name, std::string_view Label, float Width);
    TRptFldObj* AddStringRptFld(std::int32_t RptFldId, std::uint8_t TType, std::int32_t FieldID,
                                std::string_view Name, std::string_view Label, float Width, bool WordWrap);
    TRptFldObj* AddBooleanRptFld(std::int32_t RptFldId, std::uint8_t TType, std::int32_t FieldID,
                                 std::string_view Name, std::string_view Label, float Width);

    // A field id not catalogued changes nothing.
    void SetRptFldWidthAndDecimals(std::int32_t RptFldId, std::uint8_t Decimals, float Width);

    // Options stay grouped cb_, ccb_, ces_ (by their first three letters), in order of addition within a
    // group; a name already listed (letter case ignored) is reused. PickList is comma text, used only for
    // combo boxes. The list owns the TReportSpOptsDesign objects it is given.
    static TReportSpOptsDesign* AddSpecialOption(StringList& OptionsList, std::string_view Name,
                                                 std::string_view Caption, std::string_view EditorClass,
                                                 std::string_view PickList, const Variant& Default);
    static void RemoveSpecialOption(StringList& OptionsList, std::string_view Name);
    // For a ccb_ option the value is an index into its pick list; the default becomes that entry's name part.
    static void SetSpecialOptionDefault(StringList& OptionsList, std::string_view Name, const Variant& Value);

    // Removes the block from the field FromId through the field ToId in list order (ToId 0 or less:
    // through the end, numbering untouched; otherwise renumbered from 1).
    void DeleteRptFldsFromId(std::int32_t FromId, std::int32_t ToId);
    // Keeps the fields IdList names ("id" or "id=caption"), in its order, renumbered from 1.
    void SelectAndOrderRptFlds(const StringList& IdList);
    // The field-name list indexed by report field id, with "rf_Closed" at 2000 and the client texts.
    void FillFldNameList(TQVStrObjList* FldNameList);
};

}  // namespace qv
