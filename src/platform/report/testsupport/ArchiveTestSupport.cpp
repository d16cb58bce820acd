/*
 * Builds one page with draw commands that differ widely, compares two pages field by field, and
 * changes page numbers directly in a page's bytes. A test can pass the first page through its own
 * storage code and hand the result to the comparison, which reports differences through
 * GoogleTest. The byte helpers know nothing of the page types: they search for the letters of a
 * page-number kind with one shared matcher, and the renumbering then walks back from each match to
 * the text in front of it.
 */
#include "platform/report/testsupport/ArchiveTestSupport.h"

#include <gtest/gtest.h>

#include <cctype>

#include "platform/report/TppPicture.h"
#include "platform/report/ppPaginate.h"
#include "platform/report/testsupport/ReportTestPictures.h"

namespace qv::test {

TppPage PageOfEveryKind() {
    TppPage page;
    page.AbsolutePageNo = 7;
    page.PageNo = 3;
    page.RequestedPage = false;
    page.MessagePage = true;
    page.LastPage = true;
    page.PaperName = "A4 210 x 297 mm";
    page.PaperWidth = 8.2677f;
    page.PaperHeight = 11.6929f;
    page.Orientation = poLandscape;

    // The memo below starts as a copy of this command, so a field set here reaches both unless the
    // memo sets it again.
    TppDrawCommand text;
    text.Kind = dkText;
    text.ComponentName = "rf_Amount";
    text.Left = 1.25f;
    text.Top = 2.5f;
    text.Width = 1.5f;
    text.Height = 0.1875f;
    text.Clip = {1.2f, 2.4f, 1.4f, 0.2f};
    text.BandKind = bkGroupFooter;
    // 40000 is above 32767, so a band number squeezed into a signed 16-bit integer would come back
    // changed.
    text.BandPrintNo = 40000;
    text.BandSave = true;
    text.RecordNo = 123456;
    text.Save = true;
    text.SaveOrder = 2;
    // In UTF-8 this is 19 characters but 24 bytes, so a length counted in characters instead of
    // bytes would cut the text short.
    text.Text = "Zürich – € 1,234.50";
    text.Lines = {"Zürich – €", "1,234.50"};
    text.Font = TppFont{"Times New Roman", 11.5f, 0x00FF8000, {fsBold, fsUnderline}, fpFixed, 120};
    text.TextAlignment = taRightJustified;
    text.WordWrap = true;
    text.Transparent = false;
    text.Color = 0x00C0C0C0;

    TppDrawCommand memo = text;
    memo.Kind = dkMemo;
    memo.ComponentName = "mmo_Notes";
    // 400 letters are more than a one-byte length can count (255), so this text and its first line
    // need a longer form of length.
    memo.Text = std::string(400, 'm') + "\nsecond line";
    memo.Lines = {std::string(400, 'm'), "second line"};
    memo.TextAlignment = taFullJustified;

    TppDrawCommand shape;
    shape.Kind = dkShape;
    shape.ComponentName = "shape_Box";
    shape.Brush = {bsCross, 0x000000FF};
    shape.Pen = {psDashDot, 0x0000FF00, 3};
    shape.Shape = stRoundRect;
    shape.BandKind = bkPageStyle;
    shape.RecordNo = -1;

    TppDrawCommand line;
    line.Kind = dkLine;
    line.ComponentName = "_line1";
    line.Pen = {psClear, 0x00FFFFFF, 0};
    line.LinePosition = lpRight;
    line.LineStyle = lsDouble;
    line.Weight = 0.75f;

    TppDrawCommand image;
    image.Kind = dkImage;
    image.ComponentName = "img_Logo";
    image.Picture = TppPicture::FromBytes(SolidPng(12, 8, 0.2, 0.6, 0.1), "test");
    image.Stretch = true;
    image.MaintainAspectRatio = false;
    image.Center = true;

    TppDrawCommand check;
    check.Kind = dkCheckBox;
    check.Checked = true;
    check.Font.Name = "Wingdings";

    TppDrawCommand outline;
    outline.Kind = dkOutline;
    // The tree is three levels deep (Client A, Account 2, Deep) and also has an entry without
    // children, so a comparison covers both nesting and empty child lists.
    outline.Outline = std::make_shared<const TppOutline>(
        TppOutline{{"Client A", 1, {{"Account 1", 1, {}}, {"Account 2", 2, {{"Deep", 2, {}}}}}}, {"Client B", 5, {}}});

    TppDrawCommand setdesc;
    setdesc.ComponentName = "SysVar1";
    setdesc.Left = 6;
    setdesc.Width = 1.5f;
    setdesc.Height = 0.2f;
    setdesc.BandKind = bkFooter;
    setdesc.Text = "Page 1 of 1";
    setdesc.SystemVarType = vtPageSetDesc;
    // The lines are computed from the command's own font, text, width and wrapping, so this has to
    // come after those fields are set.
    setdesc.Lines = TextPrintLines(setdesc.Font, setdesc.Text, setdesc.Width, setdesc.WordWrap);

    TppDrawCommand set = setdesc;
    set.ComponentName = "SysVar2";
    set.Text = "1 of 1";
    set.SystemVarType = vtPageSet;
    set.TextAlignment = taCentered;
    // The copy still holds the lines of "Page 1 of 1", so they are computed again for the new
    // text.
    set.Lines = TextPrintLines(set.Font, set.Text, set.Width, set.WordWrap);

    TppDrawCommand engine;  // the engine's own text: no component, no band
    engine.Text = "No data found.";
    engine.Lines = {engine.Text};

    // The two page-number commands stand apart with other commands between and after them, so
    // bytes that have to be copied unchanged lie between the places that get renumbered.
    page.DrawCommands = {text, memo, shape, setdesc, line, image, check, set, outline, engine};
    return page;
}

// EXPECT checks carry on after a difference, so one run lists many of them. An ASSERT leaves this
// function, but not the test that called it.
void ExpectSamePage(const TppPage& a, const TppPage& e) {
    EXPECT_EQ(a.AbsolutePageNo, e.AbsolutePageNo);
    EXPECT_EQ(a.PageNo, e.PageNo);
    EXPECT_EQ(a.RequestedPage, e.RequestedPage);
    EXPECT_EQ(a.MessagePage, e.MessagePage);
    EXPECT_EQ(a.LastPage, e.LastPage);
    EXPECT_EQ(a.PaperName, e.PaperName);
    EXPECT_EQ(a.PaperWidth, e.PaperWidth);
    EXPECT_EQ(a.PaperHeight, e.PaperHeight);
    EXPECT_EQ(a.Orientation, e.Orientation);
    // The loop indexes both lists with one counter, so unequal lengths have to stop here.
    ASSERT_EQ(a.DrawCommands.size(), e.DrawCommands.size());
    for (std::size_t i = 0; i < a.DrawCommands.size(); ++i) {
        SCOPED_TRACE("command " + std::to_string(i));
        const TppDrawCommand& x = a.DrawCommands[i];
        const TppDrawCommand& y = e.DrawCommands[i];
        EXPECT_EQ(x.Kind, y.Kind);
        EXPECT_EQ(x.ComponentName, y.ComponentName);
        EXPECT_EQ(x.Left, y.Left);
        EXPECT_EQ(x.Top, y.Top);
        EXPECT_EQ(x.Width, y.Width);
        EXPECT_EQ(x.Height, y.Height);
        EXPECT_EQ(x.Clip, y.Clip);
        EXPECT_EQ(x.BandKind, y.BandKind);
        EXPECT_EQ(x.BandPrintNo, y.BandPrintNo);
        EXPECT_EQ(x.BandSave, y.BandSave);
        EXPECT_EQ(x.RecordNo, y.RecordNo);
        EXPECT_EQ(x.Save, y.Save);
        EXPECT_EQ(x.SaveOrder, y.SaveOrder);
        EXPECT_EQ(x.Text, y.Text);
        EXPECT_EQ(x.Lines, y.Lines);
        EXPECT_EQ(x.SystemVarType, y.SystemVarType);
        EXPECT_EQ(x.Font, y.Font);
        EXPECT_EQ(x.TextAlignment, y.TextAlignment);
        EXPECT_EQ(x.WordWrap, y.WordWrap);
        EXPECT_EQ(x.Transparent, y.Transparent);
        EXPECT_EQ(x.Color, y.Color);
        EXPECT_EQ(x.Brush, y.Brush);
        EXPECT_EQ(x.Pen, y.Pen);
        EXPECT_EQ(x.Shape, y.Shape);
        EXPECT_EQ(x.LinePosition, y.LinePosition);
        EXPECT_EQ(x.LineStyle, y.LineStyle);
        EXPECT_EQ(x.Weight, y.Weight);
        // Both pictures must be present or both absent before either is dereferenced; two null
        // pointers count as equal.
        ASSERT_EQ(x.Picture != nullptr, y.Picture != nullptr);
        if (x.Picture) {
            EXPECT_EQ(x.Picture->Bytes(), y.Picture->Bytes());
            EXPECT_EQ(x.Picture->Format(), y.Picture->Format());
        }
        EXPECT_EQ(x.Stretch, y.Stretch);
        EXPECT_EQ(x.MaintainAspectRatio, y.MaintainAspectRatio);
        EXPECT_EQ(x.Center, y.Center);
        EXPECT_EQ(x.Checked, y.Checked);
        ASSERT_EQ(x.Outline != nullptr, y.Outline != nullptr);
        if (x.Outline) {
            // Compares the trees themselves, since equal pages may hold separate outline objects.
            EXPECT_EQ(*x.Outline, *y.Outline);
        }
    }
}

namespace archive_support_detail {

// Only the data is put in upper case, so the pattern has to be given in upper case: a small letter
// in it would never match. A pattern that would run past the end of the data is no match.
bool SameLetters(std::string_view data, std::size_t at, std::string_view pattern) {
    if (at + pattern.size() > data.size()) return false;
    for (std::size_t i = 0; i < pattern.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(data[at + i])) != static_cast<unsigned char>(pattern[i]))
            return false;
    return true;
}

}  // namespace archive_support_detail

int CountVtPage(std::string_view bytes) {
    int n = 0;
    // Counts starting positions of the six letters, so a longer name such as "vtPageSetDesc"
    // counts once.
    for (std::size_t i = 0; i < bytes.size(); ++i) n += archive_support_detail::SameLetters(bytes, i, "VTPAGE") ? 1 : 0;
    return n;
}

// Builds a new string and leaves the input alone; copied marks how much of the input is already
// dealt with. For page 2 of 12, a length byte of 11 with "Page 1 of 1" becomes 12 with "Page 2 of
// 12", and the bytes after it move up by one.
std::string RenumberPageBytes(std::string_view d, int n, int count) {
    using archive_support_detail::SameLetters;
    const std::string_view text_tag("TEXT\x06", 5);
    std::string out;
    std::size_t copied = 0;
    std::size_t p = 0;
    while (p < d.size()) {
        if (!SameLetters(d, p, "VTPAGE")) {
            ++p;
            continue;
        }
        const std::size_t zero = d.find('\0', p);
        // Without a zero byte the kind runs to the end of the data. The names below are compared
        // with letter case, and a kind that equals none of them gets a single blank as its text.
        const std::string_view kind = d.substr(p, zero == std::string_view::npos ? std::string_view::npos : zero - p);
        const std::string nn = std::to_string(n);
        const std::string cc = std::to_string(count);
        std::string text = " ";
        if (kind == "vtPageNo") text = nn;
        else if (kind == "vtPageNoDesc") text = "Page " + nn;
        else if (kind == "vtPageSet") text = nn + " of " + cc;
        else if (kind == "vtPageSetDesc") text = "Page " + nn + " of " + cc;
        else if (kind == "vtPageCount") text = cc;
        // The search starts five bytes back, the length of the tag, so that the tag cannot overlap
        // the kind, and it goes backwards to reach the nearest text first.
        std::size_t t = p >= 5 ? p - 5 : 0;
        while (t > 0 && !SameLetters(d, t, text_tag)) --t;
        EXPECT_TRUE(SameLetters(d, t, text_tag)) << "no text before the kind";
        // Read as unsigned, so that a length above 127 does not turn negative.
        const std::size_t old_len = static_cast<unsigned char>(d[t + 5]);
        // Copies everything since the last replacement up to and including the tag; the new length
        // and text then take the place of the old ones.
        out.append(d.substr(copied, t + 5 - copied));
        out.push_back(static_cast<char>(text.size()));
        out += text;
        // Skips the five tag bytes, the length byte and the old text in the input.
        copied = t + 6 + old_len;
        p += 12;
    }
    // The rest after the last replacement; with no match at all this is the whole input,
    // unchanged.
    out.append(d.substr(copied));
    return out;
}

}  // namespace qv::test
