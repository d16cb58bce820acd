/*
 * Turns a page into a tagged binary object and back. WritePage puts the signature, class name and
 * page properties first, then each draw command as a child object; ReadPage walks the same order
 * and refuses what does not fit. Values start with a Tag byte, names carry only a length byte, and
 * a zero byte closes lists of properties, items and children. Writer and Reader mirror each other,
 * so a property added to WriteCommand or WritePage needs its counterpart in ReadCommandProperty or
 * ReadPage. Reader::Fail reports bad input as EArchiveFormatError with the byte position.
 */
#include "platform/report/ppPageStream.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "platform/report/TppPicture.h"
#include "platform/report/ppPaginate.h"
#include "platform/rtl/TextEncodings.h"

namespace qv {
namespace ppPageStream_detail {

// The byte ahead of a value that tells its form. vaNull doubles as the end mark of a list, which
// works because the property and class names written here are not empty and so do not start with a
// zero length byte.
enum Tag : std::uint8_t {
    vaNull = 0,
    vaList = 1,
    vaInt8 = 2,
    vaInt16 = 3,
    vaInt32 = 4,
    vaString = 6,
    vaIdent = 7,
    vaFalse = 8,
    vaTrue = 9,
    vaBinary = 10,
    vaLString = 12,
    vaCollection = 14,
    vaSingle = 15,
};

constexpr char kSignature[] = "TPF0";
constexpr const char* kPageClass = "TppPage";
// Indexed by TppDrawKind.
constexpr const char* kCommandClasses[] = {"TppDrawText",  "TppDrawMemo",     "TppDrawShape",  "TppDrawLine",
                                           "TppDrawImage", "TppDrawCheckBox", "TppDrawOutline"};
// Outlines nest a level per report group; deeper than this is no page of ours.
constexpr int kMaxOutlineDepth = 64;
// Bounds no report of ours comes near; beyond them a page would make the devices loop or allocate
// without end.
constexpr float kMaxMeasure = 1000;  // inches, either way
constexpr float kMaxPaperSide = 200;  // inches
constexpr float kMaxFontSize = 1638;  // points: pango's size units then still fit an int

// Appends to a string owned by the caller, which must outlive the Writer; what is already in it
// stays.
class Writer {
public:
    explicit Writer(std::string& out) : out_(out) {}

    void Byte(std::uint8_t b) { out_.push_back(static_cast<char>(b)); }
    void Raw(const void* p, std::size_t n) { out_.append(static_cast<const char*>(p), n); }
    // Lowest byte first on every machine: 40000 is 0x9C40 and goes out as 40 9C 00 00.
    void Le32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) Byte(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    // Our own names only: class and property names, all short.
    void Name(std::string_view s) {
        Byte(static_cast<std::uint8_t>(s.size()));
        Raw(s.data(), s.size());
    }
    void End() { Byte(vaNull); }

    // Picks the shortest form that holds the value with its sign: 100 is 02 64, but 200 is over
    // 127 and takes three bytes, 03 C8 00. Reader::IntValue extends the sign again.
    void IntValue(std::int64_t v) {
        if (v >= -128 && v <= 127) {
            Byte(vaInt8);
            Byte(static_cast<std::uint8_t>(v));
        } else if (v >= -32768 && v <= 32767) {
            Byte(vaInt16);
            Byte(static_cast<std::uint8_t>(v));
            Byte(static_cast<std::uint8_t>(v >> 8));
        } else {
            Byte(vaInt32);
            Le32(static_cast<std::uint32_t>(v));
        }
    }
    // One length byte serves up to 255 bytes of text; from 256 on the tag changes and the length
    // takes four.
    void StringValue(std::string_view s) {
        if (s.size() <= 255) {
            Byte(vaString);
            Byte(static_cast<std::uint8_t>(s.size()));
        } else {
            Byte(vaLString);
            Le32(static_cast<std::uint32_t>(s.size()));
        }
        Raw(s.data(), s.size());
    }

    void Int(std::string_view name, std::int64_t v) {
        Name(name);
        IntValue(v);
    }
    // Colours and bit sets keep their 32 bits.
    void Bits(std::string_view name, std::uint32_t v) { Int(name, static_cast<std::int32_t>(v)); }
    // Stores the float's exact bits, so nothing is lost to rounding: 1.0 is 00 00 80 3F after its
    // tag.
    void Single(std::string_view name, float v) {
        Name(name);
        Byte(vaSingle);
        Le32(std::bit_cast<std::uint32_t>(v));
    }
    void Bool(std::string_view name, bool v) {
        Name(name);
        Byte(v ? vaTrue : vaFalse);
    }
    void String(std::string_view name, std::string_view v) {
        Name(name);
        StringValue(v);
    }
    void Ident(std::string_view name, std::string_view v) {
        Name(name);
        Byte(vaIdent);
        Name(v);
    }
    void Binary(std::string_view name, std::string_view v) {
        Name(name);
        Byte(vaBinary);
        Le32(static_cast<std::uint32_t>(v.size()));
        Raw(v.data(), v.size());
    }

private:
    std::string& out_;
};

// Writes a collection of entries, each a property list with its own end mark; a node without
// children leaves Children out. An empty outline is just 0E 00, the tag and the end.
void WriteOutline(Writer& w, const TppOutline& nodes) {
    w.Byte(vaCollection);
    for (const TppOutlineNode& n : nodes) {
        w.Byte(vaList);
        w.String("Caption", n.Caption);
        w.Int("PageNo", n.PageNo);
        if (!n.Children.empty()) {
            w.Name("Children");
            WriteOutline(w, n.Children);
        }
        w.End();
    }
    w.End();
}

// Fields with a plain value are written only when they differ from a default-constructed command.
// ReadCommand starts from the same defaults, so a changed default in TppDrawCommand would alter
// the meaning of pages already stored.
void WriteCommand(Writer& w, const TppDrawCommand& c) {
    static const TppDrawCommand d;
    w.Name(kCommandClasses[static_cast<std::size_t>(c.Kind)]);
    // The object name stays empty, a single zero byte; ReadCommand takes it as a name and not as
    // an end mark.
    w.Name("");
    if (c.ComponentName != d.ComponentName) w.String("ComponentName", c.ComponentName);
    if (c.Left != d.Left) w.Single("Left", c.Left);
    if (c.Top != d.Top) w.Single("Top", c.Top);
    if (c.Width != d.Width) w.Single("Width", c.Width);
    if (c.Height != d.Height) w.Single("Height", c.Height);
    if (c.Clip != d.Clip) {
        w.Single("ClipLeft", c.Clip.Left);
        w.Single("ClipTop", c.Clip.Top);
        w.Single("ClipWidth", c.Clip.Width);
        w.Single("ClipHeight", c.Clip.Height);
    }
    if (c.BandKind != d.BandKind) w.Int("BandKind", static_cast<int>(c.BandKind));
    if (c.BandPrintNo != d.BandPrintNo) w.Int("BandPrintNo", c.BandPrintNo);
    if (c.BandSave != d.BandSave) w.Bool("BandSave", c.BandSave);
    if (c.RecordNo != d.RecordNo) w.Int("RecordNo", c.RecordNo);
    if (c.Save != d.Save) w.Bool("Save", c.Save);
    if (c.SaveOrder != d.SaveOrder) w.Int("SaveOrder", c.SaveOrder);
    // A page-number text's lines are made again from its text, which renumbering may change; one
    // too long for a short string is kept as an ordinary text.
    const bool renumberable = c.SystemVarType && c.Text.size() <= 255;
    if (!c.Lines.empty() && !renumberable) {
        w.Name("Lines");
        w.Byte(vaList);
        for (const std::string& line : c.Lines) w.StringValue(line);
        w.End();
    }
    if (c.Font.Name != d.Font.Name) w.String("FontName", c.Font.Name);
    if (c.Font.Size != d.Font.Size) w.Single("FontSize", c.Font.Size);
    if (c.Font.Color != d.Font.Color) w.Bits("FontColor", c.Font.Color);
    if (c.Font.Style != d.Font.Style) w.Int("FontStyle", c.Font.Style.Bits());
    if (c.Font.Pitch != d.Font.Pitch) w.Int("FontPitch", static_cast<int>(c.Font.Pitch));
    if (c.Font.PixelsPerInch != d.Font.PixelsPerInch) w.Int("FontPixelsPerInch", c.Font.PixelsPerInch);
    if (c.TextAlignment != d.TextAlignment) w.Int("TextAlignment", static_cast<int>(c.TextAlignment));
    if (c.WordWrap != d.WordWrap) w.Bool("WordWrap", c.WordWrap);
    if (c.Transparent != d.Transparent) w.Bool("Transparent", c.Transparent);
    if (c.Color != d.Color) w.Bits("Color", c.Color);
    if (c.Brush.Style != d.Brush.Style) w.Int("BrushStyle", static_cast<int>(c.Brush.Style));
    if (c.Brush.Color != d.Brush.Color) w.Bits("BrushColor", c.Brush.Color);
    if (c.Pen.Style != d.Pen.Style) w.Int("PenStyle", static_cast<int>(c.Pen.Style));
    if (c.Pen.Color != d.Pen.Color) w.Bits("PenColor", c.Pen.Color);
    if (c.Pen.Width != d.Pen.Width) w.Int("PenWidth", c.Pen.Width);
    if (c.Shape != d.Shape) w.Int("Shape", static_cast<int>(c.Shape));
    if (c.LinePosition != d.LinePosition) w.Int("LinePosition", static_cast<int>(c.LinePosition));
    if (c.LineStyle != d.LineStyle) w.Int("LineStyle", static_cast<int>(c.LineStyle));
    if (c.Weight != d.Weight) w.Single("Weight", c.Weight);
    if (c.Picture) w.Binary("Picture", c.Picture->Bytes());
    if (c.Stretch != d.Stretch) w.Bool("Stretch", c.Stretch);
    if (c.MaintainAspectRatio != d.MaintainAspectRatio) w.Bool("MaintainAspectRatio", c.MaintainAspectRatio);
    if (c.Center != d.Center) w.Bool("Center", c.Center);
    if (c.Checked != d.Checked) w.Bool("Checked", c.Checked);
    if (c.Outline) {
        w.Name("Outline");
        WriteOutline(w, *c.Outline);
    }
    if (renumberable) {
        // Renumbering finds the kind and rewrites the nearest short string named Text before it,
        // so the two come last, in this order, the kind ending at the properties' zero byte.
        w.Name("Text");
        // Text is written here even when empty, as the kind needs a short string ahead of it.
        w.Byte(vaString);
        w.Byte(static_cast<std::uint8_t>(c.Text.size()));
        w.Raw(c.Text.data(), c.Text.size());
        w.Ident("VarType", SystemVarTypeName(*c.SystemVarType));
    } else if (c.Text != d.Text) {
        // A page-number text over 255 bytes also lands here: its VarType is not stored, so it
        // reads back as plain text with its saved Lines.
        w.String("Text", c.Text);
    }
    w.End();  // properties
    w.End();  // children: none
}

// Walks the bytes from front to back with one position. pos_ does not pass data_.size(), as each
// step forward follows a bounds check; the views handed out point into the caller's bytes and are
// good only while those live.
class Reader {
public:
    explicit Reader(std::string_view data) : data_(data) {}

    // Takes the position from pos_, which is why the tag checks step back over a wrong tag first:
    // the message then names the tag's own byte.
    [[noreturn]] void Fail(const std::string& what) const {
        throw EArchiveFormatError(what + " at byte " + std::to_string(pos_));
    }
    bool Done() const { return pos_ == data_.size(); }
    std::uint8_t Byte() {
        if (pos_ >= data_.size()) Fail("the page object ends early");
        return static_cast<std::uint8_t>(data_[pos_++]);
    }
    std::uint8_t Peek() {
        if (pos_ >= data_.size()) Fail("the page object ends early");
        return static_cast<std::uint8_t>(data_[pos_]);
    }
    std::string_view Take(std::uint64_t n) {
        // Compared by subtraction, which cannot wrap since pos_ is within the data; a false length
        // is caught here before anything is copied or allocated.
        if (n > data_.size() - pos_) Fail("a value runs past the end of the page object");
        std::string_view s = data_.substr(pos_, n);
        pos_ += n;
        return s;
    }
    std::uint32_t Le32() {
        std::string_view b = Take(4);
        std::uint32_t v = 0;
        // Starts at the highest byte, so 40 9C 00 00 builds up to 0x9C40, which is 40000.
        for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(b[static_cast<std::size_t>(i)]);
        return v;
    }
    std::string_view Name() { return Take(Byte()); }
    // The zero byte that ends a list of properties, items or children.
    bool EndOfList() {
        if (Peek() != vaNull) return false;
        ++pos_;
        return true;
    }
    void Expect(std::uint8_t tag, const char* what) {
        if (Byte() != tag) {
            --pos_;
            Fail(std::string("expected ") + what);
        }
    }

    // The casts bring back the sign: byte FE becomes -2, and D4 FE becomes 0xFED4, which is -300.
    // Each form fits 32 bits, so Int loses nothing.
    std::int64_t IntValue() {
        switch (Byte()) {
            case vaInt8: return static_cast<std::int8_t>(Byte());
            case vaInt16: {
                std::string_view b = Take(2);
                return static_cast<std::int16_t>(static_cast<std::uint8_t>(b[0]) |
                                                 (static_cast<std::uint8_t>(b[1]) << 8));
            }
            case vaInt32: return static_cast<std::int32_t>(Le32());
            default: --pos_; Fail("expected an integer");
        }
    }
    int Int() { return static_cast<int>(IntValue()); }
    // Sizes and widths: never below 0.
    int Count() {
        const int v = Int();
        if (v < 0) Fail("a negative size");
        return v;
    }
    // Accepts 0 up to and including most; NaN has already been refused in Single, so the two
    // comparisons cover the rest.
    float Size(float most = kMaxMeasure, const char* what = "a measure out of range") {
        const float v = Single();
        if (v < 0) Fail("a negative size");
        if (v > most) Fail(what);
        return v;
    }
    // A position or extent on the page, in inches.
    float Measure() {
        const float v = Single();
        if (std::fabs(v) > kMaxMeasure) Fail("a measure out of range");
        return v;
    }
    // Undoes Writer::Bits: 0xFFFFFFFF was stored as -1 in a single byte and is widened back to all
    // 32 bits.
    std::uint32_t Bits() { return static_cast<std::uint32_t>(static_cast<std::int32_t>(IntValue())); }
    template <class E>
    E Enum(E last) {
        // The range is checked ahead of the cast, with last as the highest number allowed. An
        // enumerator added beyond it must be named at the call, or stored pages using it are
        // refused.
        const std::int64_t v = IntValue();
        if (v < 0 || v > static_cast<std::int64_t>(last)) Fail("a value out of its range");
        return static_cast<E>(v);
    }
    float Single() {
        Expect(vaSingle, "a single");
        const float v = std::bit_cast<float>(Le32());
        if (!std::isfinite(v)) Fail("a measure that is not a finite number");
        return v;
    }
    bool Bool() {
        switch (Byte()) {
            case vaTrue: return true;
            case vaFalse: return false;
            default: --pos_; Fail("expected a Boolean");
        }
    }
    std::string String() {
        std::string_view s;
        switch (Byte()) {
            case vaString: s = Take(Byte()); break;
            case vaLString: s = Take(Le32()); break;
            default: --pos_; Fail("expected a text");
        }
        if (!IsValidUtf8(s)) Fail("a text that is not UTF-8");
        return std::string(s);
    }
    std::string_view Ident() {
        Expect(vaIdent, "a name");
        return Name();
    }
    std::string Binary() {
        Expect(vaBinary, "bytes");
        return std::string(Take(Le32()));
    }

private:
    std::string_view data_;
    std::size_t pos_ = 0;
};

// The depth limit bounds the recursion: the top level is 1 and Children at level 65 are refused.
// Properties may come in any order, and a repeated one overwrites, except Children, whose entries
// are added.
void ReadOutline(Reader& r, TppOutline& nodes, int depth) {
    if (depth > kMaxOutlineDepth) r.Fail("an outline nested too deep");
    r.Expect(vaCollection, "an outline");
    while (!r.EndOfList()) {
        r.Expect(vaList, "an outline entry");
        // The reference stays good through the inner loop because nested entries go into
        // n.Children and nodes does not grow until the next entry.
        TppOutlineNode& n = nodes.emplace_back();
        while (!r.EndOfList()) {
            const std::string_view name = r.Name();
            if (name == "Caption") n.Caption = r.String();
            else if (name == "PageNo") n.PageNo = r.Int();
            else if (name == "Children") ReadOutline(r, n.Children, depth + 1);
            else r.Fail("unknown outline property \"" + std::string(name) + "\"");
        }
    }
}

// Reads the value that follows a name; the properties may come in any order. A repeated property
// overwrites the earlier value, while repeated Lines add up. The enumerator passed to Enum is the
// highest one accepted.
void ReadCommandProperty(Reader& r, std::string_view name, TppDrawCommand& c) {
    if (name == "ComponentName") c.ComponentName = r.String();
    else if (name == "Left") c.Left = r.Measure();
    else if (name == "Top") c.Top = r.Measure();
    else if (name == "Width") c.Width = r.Measure();
    else if (name == "Height") c.Height = r.Measure();
    else if (name == "ClipLeft") c.Clip.Left = r.Measure();
    else if (name == "ClipTop") c.Clip.Top = r.Measure();
    else if (name == "ClipWidth") c.Clip.Width = r.Measure();
    else if (name == "ClipHeight") c.Clip.Height = r.Measure();
    else if (name == "BandKind") c.BandKind = r.Enum(bkFooter);
    else if (name == "BandPrintNo") c.BandPrintNo = r.Int();
    else if (name == "BandSave") c.BandSave = r.Bool();
    else if (name == "RecordNo") c.RecordNo = r.Int();
    else if (name == "Save") c.Save = r.Bool();
    else if (name == "SaveOrder") c.SaveOrder = r.Int();
    else if (name == "Lines") {
        r.Expect(vaList, "a list of lines");
        while (!r.EndOfList()) c.Lines.push_back(r.String());
    } else if (name == "FontName") c.Font.Name = r.String();
    else if (name == "FontSize") c.Font.Size = r.Size(kMaxFontSize, "a font size out of range");
    else if (name == "FontColor") c.Font.Color = r.Bits();
    else if (name == "FontStyle") {
        // Four styles, one bit each: 5 has bits 0 and 2 set and includes styles 0 and 2, while 16
        // is refused. The set is emptied first so that a default style does not linger.
        const std::int64_t bits = r.IntValue();
        if (bits < 0 || bits > 15) r.Fail("a font style out of its range");
        c.Font.Style = {};
        for (int s = 0; s < 4; ++s)
            if (bits & (1 << s)) c.Font.Style.Include(static_cast<TppFontStyle>(s));
    } else if (name == "FontPitch") c.Font.Pitch = r.Enum(fpFixed);
    else if (name == "FontPixelsPerInch") c.Font.PixelsPerInch = r.Count();
    else if (name == "TextAlignment") c.TextAlignment = r.Enum(taFullJustified);
    else if (name == "WordWrap") c.WordWrap = r.Bool();
    else if (name == "Transparent") c.Transparent = r.Bool();
    else if (name == "Color") c.Color = r.Bits();
    else if (name == "BrushStyle") c.Brush.Style = r.Enum(bsCross);
    else if (name == "BrushColor") c.Brush.Color = r.Bits();
    else if (name == "PenStyle") c.Pen.Style = r.Enum(psClear);
    else if (name == "PenColor") c.Pen.Color = r.Bits();
    else if (name == "PenWidth") c.Pen.Width = r.Count();
    else if (name == "Shape") c.Shape = r.Enum(stRoundRect);
    else if (name == "LinePosition") c.LinePosition = r.Enum(lpRight);
    else if (name == "LineStyle") c.LineStyle = r.Enum(lsDouble);
    else if (name == "Weight") c.Weight = r.Size();
    else if (name == "Picture") {
        // Format errors pass through with the message they already carry; other exceptions of type
        // Exception are turned into a format error by Fail, so a broken picture counts as a broken
        // page.
        try {
            c.Picture = TppPicture::FromBytes(r.Binary(), "the page's picture");
        } catch (const EArchiveFormatError&) {
            throw;
        } catch (const Exception& e) {
            r.Fail(e.Message());
        }
    } else if (name == "Stretch") c.Stretch = r.Bool();
    else if (name == "MaintainAspectRatio") c.MaintainAspectRatio = r.Bool();
    else if (name == "Center") c.Center = r.Bool();
    else if (name == "Checked") c.Checked = r.Bool();
    else if (name == "Outline") {
        TppOutline outline;
        ReadOutline(r, outline, 1);
        c.Outline = std::make_shared<const TppOutline>(std::move(outline));
    } else if (name == "Text") c.Text = r.String();
    else if (name == "VarType") {
        const std::string_view kind = r.Ident();
        TppSystemVarType type{};
        if (!SystemVarTypeFromName(kind, type)) r.Fail("unknown page-number kind \"" + std::string(kind) + "\"");
        c.SystemVarType = type;
    } else {
        r.Fail("unknown draw command property \"" + std::string(name) + "\"");
    }
}

// The place of the class name in kCommandClasses is the kind, so k equal to the table's size means
// no match. Reordering the table or TppDrawKind alone would give commands the wrong kind.
TppDrawCommand ReadCommand(Reader& r) {
    const std::string_view cls = r.Name();
    TppDrawCommand c;
    std::size_t k = 0;
    while (k < std::size(kCommandClasses) && cls != kCommandClasses[k]) ++k;
    if (k == std::size(kCommandClasses)) r.Fail("unknown draw command class \"" + std::string(cls) + "\"");
    c.Kind = static_cast<TppDrawKind>(k);
    r.Name();  // object name: none written
    while (!r.EndOfList()) {
        const std::string_view name = r.Name();
        ReadCommandProperty(r, name, c);
    }
    // Properties and children are two lists with an end mark each; commands take no children, so
    // the second must end at once.
    if (!r.EndOfList()) r.Fail("a draw command with children");
    // Waits until all properties are in, since the font, width, wrapping and text may come in any
    // order. Lines stored with such a text are replaced.
    if (c.SystemVarType) c.Lines = TextPrintLines(c.Font, c.Text, c.Width, c.WordWrap);
    return c;
}

// Appends to out. Unlike those of a command, the page's own nine properties are written each time,
// defaults included.
void WritePage(const TppPage& page, std::string& out) {
    Writer w(out);
    // Four characters without the array's closing zero, which would read as an empty class name.
    w.Raw(kSignature, 4);
    w.Name(kPageClass);
    w.Name("");
    w.Int("AbsolutePageNo", page.AbsolutePageNo);
    w.Int("PageNo", page.PageNo);
    w.Bool("RequestedPage", page.RequestedPage);
    w.Bool("MessagePage", page.MessagePage);
    w.Bool("LastPage", page.LastPage);
    w.String("PaperName", page.PaperName);
    w.Single("PaperWidth", page.PaperWidth);
    w.Single("PaperHeight", page.PaperHeight);
    w.Int("Orientation", static_cast<int>(page.Orientation));
    w.End();
    for (const TppDrawCommand& c : page.DrawCommands) WriteCommand(w, c);
    w.End();
}

// Expects exactly one page object in bytes. Properties that are absent keep the defaults of
// TppPage, and unknown ones are refused rather than skipped.
TppPage ReadPage(std::string_view bytes) {
    if (bytes.size() < 4 || bytes.substr(0, 4) != kSignature)
        throw EArchiveFormatError("the page does not begin with \"TPF0\"");
    Reader r(bytes);
    r.Take(4);
    if (r.Name() != kPageClass) r.Fail("the object is not a page");
    r.Name();
    TppPage page;
    while (!r.EndOfList()) {
        const std::string_view name = r.Name();
        if (name == "AbsolutePageNo") page.AbsolutePageNo = r.Int();
        else if (name == "PageNo") page.PageNo = r.Int();
        else if (name == "RequestedPage") page.RequestedPage = r.Bool();
        else if (name == "MessagePage") page.MessagePage = r.Bool();
        else if (name == "LastPage") page.LastPage = r.Bool();
        else if (name == "PaperName") page.PaperName = r.String();
        else if (name == "PaperWidth") page.PaperWidth = r.Size(kMaxPaperSide, "a paper size out of range");
        else if (name == "PaperHeight") page.PaperHeight = r.Size(kMaxPaperSide, "a paper size out of range");
        else if (name == "Orientation") page.Orientation = r.Enum(poLandscape);
        else r.Fail("unknown page property \"" + std::string(name) + "\"");
    }
    while (!r.EndOfList()) page.DrawCommands.push_back(ReadCommand(r));
    // The end mark of the children must be the last byte; a second object or padding after it is
    // refused.
    if (!r.Done()) r.Fail("bytes after the end of the page object");
    return page;
}

}  // namespace ppPageStream_detail

void WritePageObject(const TppPage& page, std::string& out) { ppPageStream_detail::WritePage(page, out); }

TppPage ReadPageObject(std::string_view bytes) { return ppPageStream_detail::ReadPage(bytes); }

}  // namespace qv
