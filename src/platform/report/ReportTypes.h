#pragma once
// Value types of the band report engine: measures, colours, fonts, brushes, pens, the enumerations
// of its settings, and the event slots. Geometry is in inches held as singles; colours are $BBGGRR.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>

#include "platform/rtl/Object.h"

namespace qv {

class Stream;
class Variant;
struct TppDrawCommand;

using TColor = std::uint32_t;  // $BBGGRR, as the product's other programs store colours
inline constexpr TColor kWhite = 0xFFFFFF;

enum class TppTextAlignment : std::uint8_t { taLeftJustified, taRightJustified, taCentered, taFullJustified };
using enum TppTextAlignment;

enum class TppDataType : std::uint8_t {
    dtNotKnown, dtString, dtInteger, dtLongint, dtLargeInt, dtSingle, dtDouble, dtCurrency, dtDate, dtDateTime,
    dtBoolean, dtMemo  // after the others: stored templates name the types, older ordinals stay
};
using enum TppDataType;

enum class TppPrintHeight : std::uint8_t { phStatic, phDynamic };
using enum TppPrintHeight;

enum class TppPassSetting : std::uint8_t { psOnePass, psTwoPass };
using enum TppPassSetting;

enum class TppNoDataBehavior : std::uint8_t { ndMessageDialog, ndMessageOnPage, ndBlankPage, ndBlankReport };
using enum TppNoDataBehavior;

// A set of no-data behaviours, one bit per value.
class TppNoDataBehaviors {
public:
    TppNoDataBehaviors() = default;
    TppNoDataBehaviors(std::initializer_list<TppNoDataBehavior> items) {
        for (auto b : items) Include(b);
    }
    bool Contains(TppNoDataBehavior b) const { return (bits_ & Bit(b)) != 0; }
    void Include(TppNoDataBehavior b) { bits_ |= Bit(b); }
    void Exclude(TppNoDataBehavior b) { bits_ &= static_cast<std::uint8_t>(~Bit(b)); }
    bool Empty() const { return bits_ == 0; }
    std::uint8_t Bits() const { return bits_; }
    bool operator==(const TppNoDataBehaviors&) const = default;

private:
    static std::uint8_t Bit(TppNoDataBehavior b) { return static_cast<std::uint8_t>(1u << static_cast<unsigned>(b)); }
    std::uint8_t bits_ = 0;
};

enum class TppBreakType : std::uint8_t { btDataField, btCustomField };
using enum TppBreakType;

// When a variable calculates and when it is reset.
enum class TppVarEventType : std::uint8_t {
    veTraversal, veDataPipelineTraversal, veGroupBeforeHeader, veGroupBeforeFooter, veGroupEnd, veReportStart
};
using enum TppVarEventType;

enum class TppShapeType : std::uint8_t { stRectangle, stRoundRect };
using enum TppShapeType;

enum class TppLinePosition : std::uint8_t { lpTop, lpBottom, lpLeft, lpRight };
using enum TppLinePosition;

enum class TppLineStyle : std::uint8_t { lsSingle, lsDouble };
using enum TppLineStyle;

enum class TppSystemVarType : std::uint8_t { vtPageNo, vtPageNoDesc, vtPageSet, vtPageSetDesc, vtPageCount };
using enum TppSystemVarType;

enum class TppDBCalcType : std::uint8_t { dcSum, dcCount, dcMin, dcMax, dcAverage };
using enum TppDBCalcType;

enum class TPrinterOrientation : std::uint8_t { poPortrait, poLandscape };
using enum TPrinterOrientation;

enum class TppUnitType : std::uint8_t { utInches, utMillimeters, utScreenPixels, utPrinterPixels, utMMThousandths };
using enum TppUnitType;

// The text-file device's layout: comma-delimited, tab-delimited or fixed-width columns.
enum class TppFileType : std::uint8_t { ftComma, ftTab, ftFixedLength };
using enum TppFileType;

enum class TBrushStyle : std::uint8_t { bsSolid, bsClear, bsCross };
using enum TBrushStyle;

enum class TPenStyle : std::uint8_t { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear };
using enum TPenStyle;

// The engine's own font: fractional sizes and the device resolution, unlike the foundation's TFont
// of the stored settings, which converts to and from its text form.
enum class TppFontPitch : std::uint8_t { fpDefault, fpVariable, fpFixed };
using enum TppFontPitch;

enum class TppFontStyle : std::uint8_t { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using enum TppFontStyle;

class TppFontStyles {
public:
    TppFontStyles() = default;
    TppFontStyles(std::initializer_list<TppFontStyle> items) {
        for (auto s : items) Include(s);
    }
    bool Contains(TppFontStyle s) const { return (bits_ & Bit(s)) != 0; }
    void Include(TppFontStyle s) { bits_ |= Bit(s); }
    void Exclude(TppFontStyle s) { bits_ &= static_cast<std::uint8_t>(~Bit(s)); }
    bool Empty() const { return bits_ == 0; }
    std::uint8_t Bits() const { return bits_; }
    bool operator==(const TppFontStyles&) const = default;

private:
    static std::uint8_t Bit(TppFontStyle s) { return static_cast<std::uint8_t>(1u << static_cast<unsigned>(s)); }
    std::uint8_t bits_ = 0;
};

struct TppFont {
    std::string Name = "Arial";
    float Size = 10;  // points
    TColor Color = 0;
    TppFontStyles Style;
    TppFontPitch Pitch = fpDefault;
    int PixelsPerInch = 96;  // 0 counts as 96
    bool operator==(const TppFont&) const = default;
};

struct TBrush {
    TBrushStyle Style = bsSolid;
    TColor Color = kWhite;
    bool operator==(const TBrush&) const = default;
};

struct TPen {
    TPenStyle Style = psSolid;
    TColor Color = 0;
    int Width = 1;  // pixels at 96 per inch
    bool operator==(const TPen&) const = default;
};

// An event slot: the handler and, when it was given one, its name. Templates store the name and
// the report's handler table gives the function back on loading; a handler set without a name is
// a run-time hook and is not saved.
template <class F>
class TppEvent {
public:
    using Handler = std::function<F>;
    TppEvent() = default;
    TppEvent(Handler fn) : fn_(std::move(fn)) {}  // NOLINT: assigning a function sets an unnamed handler
    TppEvent& operator=(Handler fn) {
        fn_ = std::move(fn);
        name_.clear();
        return *this;
    }
    void Set(std::string name, Handler fn) {
        name_ = std::move(name);
        fn_ = std::move(fn);
    }
    void Clear() {
        name_.clear();
        fn_ = nullptr;
    }
    const std::string& HandlerName() const { return name_; }
    const Handler& Function() const { return fn_; }
    explicit operator bool() const { return static_cast<bool>(fn_); }
    template <class... A>
    void operator()(A&&... args) const {
        if (fn_) fn_(std::forward<A>(args)...);
    }

private:
    std::string name_;
    Handler fn_;
};

// Event signatures. Sender is the band, group, component, report or template raising the event.
using TNotifySig = void(TObject* Sender);
using TppGetTextSig = void(TObject* Sender, std::string& Text);
using TppCalcSig = void(TObject* Sender, Variant& Value);
// aDialog is the message dialog (none on a server); aDrawCommand the message text drawn on the page.
using TppNoDataSig = void(TObject* Sender, TObject* aDialog, bool& aShowDialog, TppDrawCommand* aDrawCommand,
                          bool& aAddDrawCommand);
using TppStreamSig = void(TObject* Sender, Stream& aStream);

using TNotifyEvent = TppEvent<TNotifySig>;
using TppGetTextEvent = TppEvent<TppGetTextSig>;
using TppCalcEvent = TppEvent<TppCalcSig>;
using TppNoDataEvent = TppEvent<TppNoDataSig>;
using TppStreamEvent = TppEvent<TppStreamSig>;

}  // namespace qv
