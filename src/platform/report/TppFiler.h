#pragma once
// The two directions of the template text: one DefineProperties per class names its properties in
// their fixed order, and the writer prints them or the reader sets those the block holds.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/report/ReportTypes.h"
#include "platform/report/TppReport.h"

namespace qv {

// The names of an enumeration's values in their order, as templates spell them.
template <class E>
struct TppEnumNames;
template <>
struct TppEnumNames<TppTextAlignment> {
    static constexpr std::array<std::string_view, 4> Names{"taLeftJustified", "taRightJustified", "taCentered", "taFullJustified"};
};
template <>
struct TppEnumNames<TppDataType> {
    static constexpr std::array<std::string_view, 12> Names{"dtNotKnown", "dtString", "dtInteger", "dtLongint", "dtLargeInt", "dtSingle", "dtDouble", "dtCurrency", "dtDate", "dtDateTime", "dtBoolean", "dtMemo"};
};
template <>
struct TppEnumNames<TppPrintHeight> {
    static constexpr std::array<std::string_view, 2> Names{"phStatic", "phDynamic"};
};
template <>
struct TppEnumNames<TppPassSetting> {
    static constexpr std::array<std::string_view, 2> Names{"psOnePass", "psTwoPass"};
};
template <>
struct TppEnumNames<TppNoDataBehavior> {
    static constexpr std::array<std::string_view, 4> Names{"ndMessageDialog", "ndMessageOnPage", "ndBlankPage", "ndBlankReport"};
};
template <>
struct TppEnumNames<TppBreakType> {
    static constexpr std::array<std::string_view, 2> Names{"btDataField", "btCustomField"};
};
template <>
struct TppEnumNames<TppVarEventType> {
    static constexpr std::array<std::string_view, 6> Names{"veTraversal", "veDataPipelineTraversal", "veGroupBeforeHeader", "veGroupBeforeFooter", "veGroupEnd", "veReportStart"};
};
template <>
struct TppEnumNames<TppShapeType> {
    static constexpr std::array<std::string_view, 2> Names{"stRectangle", "stRoundRect"};
};
template <>
struct TppEnumNames<TppLinePosition> {
    static constexpr std::array<std::string_view, 4> Names{"lpTop", "lpBottom", "lpLeft", "lpRight"};
};
template <>
struct TppEnumNames<TppLineStyle> {
    static constexpr std::array<std::string_view, 2> Names{"lsSingle", "lsDouble"};
};
template <>
struct TppEnumNames<TppSystemVarType> {
    static constexpr std::array<std::string_view, 5> Names{"vtPageNo", "vtPageNoDesc", "vtPageSet", "vtPageSetDesc", "vtPageCount"};
};
template <>
struct TppEnumNames<TppDBCalcType> {
    static constexpr std::array<std::string_view, 5> Names{"dcSum", "dcCount", "dcMin", "dcMax", "dcAverage"};
};
template <>
struct TppEnumNames<TPrinterOrientation> {
    static constexpr std::array<std::string_view, 2> Names{"poPortrait", "poLandscape"};
};
template <>
struct TppEnumNames<TppUnitType> {
    static constexpr std::array<std::string_view, 5> Names{"utInches", "utMillimeters", "utScreenPixels", "utPrinterPixels", "utMMThousandths"};
};
template <>
struct TppEnumNames<TppFileType> {
    static constexpr std::array<std::string_view, 3> Names{"ftComma", "ftTab", "ftFixedLength"};
};
template <>
struct TppEnumNames<TBrushStyle> {
    static constexpr std::array<std::string_view, 3> Names{"bsSolid", "bsClear", "bsCross"};
};
template <>
struct TppEnumNames<TPenStyle> {
    static constexpr std::array<std::string_view, 6> Names{"psSolid", "psDash", "psDot", "psDashDot", "psDashDotDot", "psClear"};
};
template <>
struct TppEnumNames<TppFontPitch> {
    static constexpr std::array<std::string_view, 3> Names{"fpDefault", "fpVariable", "fpFixed"};
};
template <>
struct TppEnumNames<TppFontStyle> {
    static constexpr std::array<std::string_view, 4> Names{"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"};
};

class TppFiler {
public:
    virtual ~TppFiler() = default;
    virtual bool Reading() const = 0;

    virtual void Single(const char* name, float& value) = 0;
    virtual void Integer(const char* name, std::int64_t& value) = 0;
    void Integer(const char* name, int& value);
    virtual void Boolean(const char* name, bool& value) = 0;
    virtual void Text(const char* name, std::string& value) = 0;
    virtual void Lines(const char* name, std::vector<std::string>& value) = 0;
    virtual void Color(const char* name, TColor& value) = 0;
    virtual void Picture(const char* name, std::shared_ptr<const TppPicture>& value) = 0;

    template <class E>
    void Enum(const char* name, E& value) {
        int ordinal = static_cast<int>(value);
        EnumValue(name, ordinal, TppEnumNames<E>::Names);
        value = static_cast<E>(ordinal);
    }
    // A set held as bits over the enumeration's values.
    template <class S, class E>
    void Set(const char* name, S& value) {
        std::uint8_t bits = value.Bits();
        SetValue(name, bits, TppEnumNames<E>::Names);
        S result;
        for (std::size_t i = 0; i < TppEnumNames<E>::Names.size(); ++i)
            if (bits & (1u << i)) result.Include(static_cast<E>(i));
        value = result;
    }

    void Font(const char* prefix, TppFont& font);
    void Brush(const char* prefix, TBrush& brush);
    void Pen(const char* prefix, TPen& pen);

    // Handlers by name: the reader takes the function from the report's handler table.
    template <class F>
    void Event(const char* name, TppEvent<F>& event) {
        std::string handler = event.HandlerName();
        if (!HandlerName(name, handler)) return;
        if (handler.empty()) {
            event.Clear();
            return;
        }
        event.Set(handler, ResolveHandler<F>(handler));
    }

    // References by name, resolved by the reader once the whole tree stands.
    virtual void PipelineRef(const char* name, TppDBPipeline*& value) = 0;
    virtual void GroupRef(const char* name, TppGroup*& value) = 0;
    // The region a component sits in (set once every component of the band exists).
    virtual void RegionOf(const char* name, TppComponent& component) = 0;
    // A group or a pipeline.
    virtual void ObjectRef(const char* name, TObject*& value) = 0;

protected:
    virtual void EnumValue(const char* name, int& ordinal, std::span<const std::string_view> names) = 0;
    virtual void SetValue(const char* name, std::uint8_t& bits, std::span<const std::string_view> names) = 0;
    // Writer: prints the name when there is one, answers false. Reader: answers whether the block
    // holds the property and gives its handler name.
    virtual bool HandlerName(const char* name, std::string& handler) = 0;
    virtual const TppHandlerTable& Handlers() const = 0;
    // Raises the reader's format error for the property being read.
    [[noreturn]] virtual void Fail(const std::string& what) = 0;

private:
    template <class F>
    std::function<F> ResolveHandler(const std::string& handler) {
        const std::function<F>* fn = Handlers().template Find<F>(handler);
        if (fn == nullptr) Fail("unknown handler " + handler);
        return *fn;
    }
};

}  // namespace qv
