// Font and colour texts as report templates and settings store them.
#include <array>
#include <cstdio>
#include <optional>

#include "foundation/QVUtils.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Strings.h"

namespace qv {
namespace {

// Red is in the low byte: 0x0000FF is clRed and 0xFF0000 is clBlue.
struct ColorName {
    TColor color;
    std::string_view name;
};

constexpr TColor kSys = 0xFF000000;  // system colours: the index of the element in the low byte

// The class library's colour names; the first name of a value is the one written.
constexpr std::array<ColorName, 52> kColorNames{{
    {0x000000, "clBlack"},          {0x000080, "clMaroon"},
    {0x008000, "clGreen"},          {0x008080, "clOlive"},
    {0x800000, "clNavy"},           {0x800080, "clPurple"},
    {0x808000, "clTeal"},           {0x808080, "clGray"},
    {0xC0C0C0, "clSilver"},         {0x0000FF, "clRed"},
    {0x00FF00, "clLime"},           {0x00FFFF, "clYellow"},
    {0xFF0000, "clBlue"},           {0xFF00FF, "clFuchsia"},
    {0xFFFF00, "clAqua"},           {0xFFFFFF, "clWhite"},
    {0xC0DCC0, "clMoneyGreen"},     {0xF0CAA6, "clSkyBlue"},
    {0xF0FBFF, "clCream"},          {0xA4A0A0, "clMedGray"},
    {kSys | 10, "clActiveBorder"},  {kSys | 2, "clActiveCaption"},
    {kSys | 12, "clAppWorkSpace"},  {kSys | 1, "clBackground"},
    {kSys | 15, "clBtnFace"},       {kSys | 20, "clBtnHighlight"},
    {kSys | 16, "clBtnShadow"},     {kSys | 18, "clBtnText"},
    {kSys | 9, "clCaptionText"},    {clDefault, "clDefault"},
    {kSys | 27, "clGradientActiveCaption"}, {kSys | 28, "clGradientInactiveCaption"},
    {kSys | 17, "clGrayText"},      {kSys | 13, "clHighlight"},
    {kSys | 14, "clHighlightText"}, {kSys | 26, "clHotLight"},
    {kSys | 11, "clInactiveBorder"}, {kSys | 3, "clInactiveCaption"},
    {kSys | 19, "clInactiveCaptionText"}, {kSys | 24, "clInfoBk"},
    {kSys | 23, "clInfoText"},      {kSys | 4, "clMenu"},
    {kSys | 30, "clMenuBar"},       {kSys | 29, "clMenuHighlight"},
    {kSys | 7, "clMenuText"},       {clNone, "clNone"},
    {kSys | 0, "clScrollBar"},      {kSys | 21, "cl3DDkShadow"},
    {kSys | 22, "cl3DLight"},       {kSys | 5, "clWindow"},
    {kSys | 6, "clWindowFrame"},    {kSys | 8, "clWindowText"},
}};

// The position is the numeric value of TFontPitch; FontToString indexes with it and StringToFont
// casts back, so a new pitch needs its name at the matching place.
constexpr std::array<std::string_view, 3> kPitchNames{"fpDefault", "fpVariable", "fpFixed"};

// Quotes the text as the caller gave it, untrimmed.
[[noreturn]] void NotAnInteger(std::string_view text) {
    throw Exception("'" + std::string(text) + "' is not a valid integer value");
}

// The ";"-separated entries; an entry that starts with "'" is quoted ('' inside is one quote).
std::vector<std::string> SplitEntries(std::string_view text) {
    std::vector<std::string> out;
    std::size_t i = 0;
    // The test is "<=" so that an empty text, or one ending in ";", still yields a last empty
    // entry. ValueOf skips such entries because they have no "=".
    while (i <= text.size()) {
        std::string entry;
        // Moves i past the quoted part, so a ";" inside the quotes does not end the entry. What
        // follows up to the next ";" is appended.
        if (i < text.size() && text[i] == '\'') entry = ExtractQuotedStr(text, i, '\'');
        const std::size_t end = std::min(text.find(';', i), text.size());
        entry.append(text.substr(i, end - i));
        out.push_back(std::move(entry));
        i = end + 1;
    }
    return out;
}

// The first entry with the name wins, in either case of letters. Only the first "=" splits, so
// later ones stay in the value. No entry gives nullopt, which differs from an entry with an empty
// value.
std::optional<std::string> ValueOf(const std::vector<std::string>& entries, std::string_view name) {
    for (const auto& e : entries) {
        const std::size_t eq = e.find('=');
        if (eq != std::string::npos && SameText(std::string_view(e).substr(0, eq), name)) return e.substr(eq + 1);
    }
    return std::nullopt;
}

}  // namespace

// A listed value gives its name, others "$" and eight hex digits: 0x123456 becomes "$00123456".
std::string ColorToString(TColor color) {
    for (const auto& c : kColorNames)
        if (c.color == color) return std::string(c.name);
    char buf[16];
    std::snprintf(buf, sizeof buf, "$%08X", color);
    return buf;
}

// Takes a colour name in either case, else a number, with blanks around it ignored; raises when it
// is neither.
TColor StringToColor(std::string_view text) {
    const std::string t = Trim(text);
    for (const auto& c : kColorNames)
        if (SameText(c.name, t)) return c.color;
    std::int64_t v = 0;
    // Colours above $7FFFFFFF (the system colours) do not fit a signed 32-bit reading.
    if (!TryStrToInt64(t, v) || v < INT32_MIN || v > UINT32_MAX) NotAnInteger(text);
    // Signed and unsigned spellings of the same 32 bits meet here: -16777211 and 4278190085 both
    // give kSys | 5, clWindow.
    return static_cast<TColor>(v);
}

// The style is written as the number of its bit set, which StringToFont takes apart again bit by
// bit.
std::string FontToString(const TFont* font) {
    if (!font) return "DEFAULT";
    return "Name=" + font->Name + ";Size=" + std::to_string(font->Size) + ";Color=" + ColorToString(font->Color) +
           ";Pitch=" + std::string(kPitchNames[static_cast<std::size_t>(font->Pitch)]) +
           ";Style=" + std::to_string(font->Style.Bits());
}

void StringToFont(TFont* font, std::string_view text) {
    // FontToString writes "DEFAULT" for no font; reading it back keeps the font as it is.
    if (!font || SameText(Trim(text), "DEFAULT")) return;
    const auto entries = SplitEntries(text);

    // The size is read before the font is touched, so a missing or unreadable size raises and
    // leaves every field as it was.
    const std::string sizeText = ValueOf(entries, "Size").value_or("");
    int size = 0;
    if (!TryStrToInt(Trim(sizeText), size)) NotAnInteger(sizeText);

    // A missing or empty name keeps the present one.
    if (auto name = ValueOf(entries, "Name"); name && !name->empty()) font->Name = *name;
    font->Size = size;
    if (auto color = ValueOf(entries, "Color")) {
        // Only the size may fail a font text: an unreadable colour leaves the colour alone.
        try {
            font->Color = StringToColor(*color);
        } catch (const Exception&) {
        }
    }
    // A pitch that matches none of the names changes nothing.
    if (auto pitch = ValueOf(entries, "Pitch")) {
        for (std::size_t i = 0; i < kPitchNames.size(); ++i)
            if (SameText(Trim(*pitch), kPitchNames[i])) font->Pitch = static_cast<TFontPitch>(i);
    }
    // Unlike name, colour and pitch, a missing or unreadable style is not skipped: it counts as 0
    // and clears the styles.
    const int style = StrToIntDef(ValueOf(entries, "Style").value_or(""), 0);
    TFontStyles styles;
    // The four low bits count and higher ones are ignored: 19 (16 + 2 + 1) sets styles 0 and 1.
    for (int bit = 0; bit < 4; ++bit)
        if (style & (1 << bit)) styles.Include(static_cast<TFontStyle>(bit));
    font->Style = styles;
}

}  // namespace qv
