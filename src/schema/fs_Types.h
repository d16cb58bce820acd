#pragma once
// The table-info objects that views fill (one per field, one per derived view, one per table), the
// owning string list used across the system and the small account holder of work lists.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/ByteSet.h"
#include "foundation/QVTypes.h"
#include "foundation/QVUtils.h"
#include "platform/db/FieldType.h"
#include "platform/rtl/Lists.h"
#include "platform/rtl/Object.h"
#include "platform/rtl/StringList.h"

namespace qv {

// A colour from its red, green and blue parts (red in the low byte).
constexpr TColor RGB(int r, int g, int b) {
    return static_cast<TColor>(r) | static_cast<TColor>(g) << 8 | static_cast<TColor>(b) << 16;
}

enum class TAlignment : std::uint8_t { taLeftJustify, taRightJustify, taCenter };
enum class TEditCharCase : std::uint8_t { ecNormal, ecUpperCase, ecLowerCase };

// Display metadata of one field of a table view.
class tTableFldInfo : public TObject {
public:
    tTableFldInfo();

    TFieldType DataType = TFieldType::ftUnknown;
    std::string FldName;
    std::string FldCaption;
    std::uint8_t FldNumber = 0;  // field id
    std::uint8_t FldOrder = 0;   // column position, 1-based
    bool Visible = true;
    bool OverrideUserVisibility = false;
    std::string ValidatorMask;
    double DefaultValue = 0.0;
    double MinValue = 0.0;
    double MaxValue = 0.0;
    std::int16_t MaxLength = 0;
    ByteSet AllowedCharSet;  // every character at creation
    bool ReadOnly = false;
    std::int16_t Precision = 19;
    bool Required = false;
    TAlignment Alignment = TAlignment::taLeftJustify;
    TAlignment HeaderAlignment = TAlignment::taCenter;
    tDecAlignGroupTypes DecimalAlignGrp = tDecAlignGroupTypes::dtgDefault;
    TEditCharCase Charcase = TEditCharCase::ecNormal;
    bool NotMaskable = false;
    bool NotSortable = false;
    bool Clairvoyant = false;
    bool StripTrailingDecZeros = false;
    bool DisplayLargeNumAsShortName = false;
    std::int16_t BestColWidth = 25;
    std::int16_t MaxColWidth = 150;
    std::int16_t MinColWidth = 25;
    tQVSummaryTypes SummaryType = tQVSummaryTypes::sm_None;
    std::int8_t CategoryNo = -1;  // no category
    tInPlaceEditorTypes InPlaceEditor = tInPlaceEditorTypes::tqvDefault;
    tListSourceTypes ListSource = tListSourceTypes::tlsFromMaster;
    bool AllowAddToList = true;
    StringList ListItems;  // fixed pick-list items; a multi-column look-up keeps each column's width as its tag
    bool IsCalcField = false;
    bool IsLookUpField = false;
    std::uint8_t LookUpTableConst = 0;
    std::string LookUpKeyFldName;
    std::string LookUpResFldName;
    std::string NewFldName;
    std::string NullSetting;
};

using TTableFldList = std::vector<std::unique_ptr<tTableFldInfo>>;

// One derived view of a table.
class TViewInfoObj : public TObject {
public:
    std::string ViewTypeName;
    std::string ViewTypeCaption;
    std::string FixedField;
    std::int32_t FixedFieldIndex = 0;
    TTableFldList TableFldList;
    std::uint8_t CalcType = 0;
    std::int32_t CustomObjectTag = 0;
};

// The table info a view registers its fields into. CallingProg 0 is this server; 1 marks the desktop
// program, whose further derived views this server does not build.
class tTableInfoObj : public TObject {
public:
    tTableInfoObj();

    std::uint8_t TableType = 0;  // record type
    std::vector<std::unique_ptr<TViewInfoObj>> TableViews;
    TTableFldList TableFldList;
    StringList Categorylist;
    std::uint8_t CallingProg = 0;
    std::string FixedField;
    TFont BaseGridFont;
    TColor BaseGridColor;
    TColor FrozenGridColor;
    StringList CustomDrawFieldList;
    TObject* CurrentGridCanvas = nullptr;  // not owned
};

// A joined (looked-up) column of a record type.
class TFldRecObj : public TObject {
public:
    std::string FieldIdStr;
    std::string FieldLbl;
    TFieldType FieldType = TFieldType::ftUnknown;
    std::int32_t FldLength = 0;
};

// One account of a work list.
class TThreadInfoRec : public TObject {
public:
    explicit TThreadInfoRec(std::string_view acctNum);
    std::string AcctNum;  // at most 22 characters
};

// A string list whose items own their attached objects.
class TQVStrObjList : public StringList {
public:
    TQVStrObjList();
    // Frees the object of item J (when it has one) and deletes the item; an invalid J raises the list's
    // index error.
    void DeleteItemAndObj(int J);
};

// Grid and chart colour shades: name and colour, blue-green-red as six hexadecimal digits.
struct TColorShade {
    std::string_view Name;  // "clDarkYellow"
    std::string_view Hex;   // "30CCCC"
};
inline constexpr int kColorShadeCount = 42;
extern const TColorShade ColorShades[kColorShadeCount];
// The named plot colour table: plot colour number n (1 to 42) of a security or a security type is
// entry n - 1 here.
inline constexpr const TColorShade (&PlotColorTable)[kColorShadeCount] = ColorShades;
// The colour of shade 0..41 (the chart code picks by index); clNone outside.
TColor ColorShadeValue(int index);

}  // namespace qv
