/*
 * Sizes and places the parts of a report's bands, in inches, from measured text. The header,
 * footer and group routines size each text first, because the region's height comes from its
 * tallest part, and then place the parts. Names steer much of this: prefixes pick a region's
 * rules, and markers such as _left or _right pick an alignment. The visibility routines decide by
 * source and page which header and footer memos and regions show. Results are written straight
 * into the components passed in, while the auto size function is shared by the whole process and
 * can be swapped.
 */
#include "reports/framework/rpt_Procs_layout.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cmath>
#include <exception>
#include <limits>

#include "foundation/QVTypes.h"
#include "foundation/QVUtils.h"
#include "platform/report/TextMetrics.h"
#include "platform/report/TppBand.h"
#include "platform/report/TppComponent.h"
#include "platform/report/TppReport.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Strings.h"
#include "reports/framework/RepFixup.h"
#include "reports/framework/TBaseRepDM.h"
#include "reports/framework/rpt_Procs_engine.h"
#include "reports/framework/rpt_Procs_utils.h"

namespace qv {

namespace rpt_procs_layout_detail {

// Line heights are measured on this fixed sample of capitals, digits and descenders, so a font
// gives one height whatever text is later set in it.
constexpr std::string_view kHeightSample = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789,gjkpqy() ";

// The engine's measure; without its fonts, an average character width stands in, as it does for
// the engine's own auto size, so that no layout routine raises.
TppTextExtent Measure(const TppFont& font, std::string_view text, float wrapWidth = 0) {
    try {
        return MeasureText(font, text, wrapWidth);
    } catch (const Exception&) {
        // Points become inches at 72 to the inch, and a font without a size counts as 10 points.
        // Twenty bytes at 10 points come to 0.55 * 0.139 * 20 = 1.53 inches; wrapped at 1 inch
        // that makes two lines, 0.32 inches high. Empty text still takes one line.
        const float em = (font.Size > 0 ? font.Size : 10.0f) / 72.0f;
        const float wide = 0.55f * em * static_cast<float>(text.size());
        if (wrapWidth <= 0) return {wide, 1.15f * em};
        return {std::min(wide, wrapWidth), 1.15f * em * std::max(1.0f, std::ceil(wide / wrapWidth))};
    }
}

bool IsUserTextRegion(const TppRegion* r) { return r && StartsText("rgn_usertext", r->Name()); }

float NumberOrZero(const std::string& text) { return static_cast<float>(StrToFloatDef(Trim(text), 0)); }

// A carriage return with a line feed after it is one break, and either of them alone is also one.
// The caller adds 1 to get the number of lines.
int LineBreakCount(std::string_view text) {
    int n = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            ++n;
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else if (text[i] == '\n') {
            ++n;
        }
    }
    return n;
}

float WidestLine(const TppMemo& memo) {
    float w = 0;
    for (const std::string& line : memo.Lines) w = std::max(w, GetTextWidthInches(memo.Font, line));
    return w;
}

// FindMemoByLCR searches memo names for these markers, so changing one here cuts off the memos
// already named with it.
std::string_view LCRName(TLCRType t) {
    switch (t) {
        case TLCRType::lcr_left: return "_left";
        case TLCRType::lcr_center: return "_center";
        case TLCRType::lcr_right: return "_right";
        case TLCRType::lcr_None: break;
    }
    return "_None";
}

// Position of the first order entry the name starts with; names not listed sort after all listed.
int OrderRank(const StringList& order, const TppRegion* r) {
    // The first fitting entry wins even when a later one fits better: with rgn_a listed before
    // rgn_ab, the region rgn_ab1 ranks with rgn_a.
    for (int i = 0; i < order.Count(); ++i)
        if (StartsText(order[i], r->Name())) return i;
    return std::numeric_limits<int>::max();
}

void EngineAutoSize(TppCustomText& text, bool on) { text.SetAutoSize(on); }

// This is never null, because ReplaceTextAutoSizeFn stores the engine's own function in place of
// null. SetTextAutoSize relies on that and calls it unchecked.
std::atomic<TTextAutoSizeFn> gAutoSizeFn{&EngineAutoSize};

// The label's size: a failed auto size is traced and otherwise ignored.
void TryAutoSize(TppLabel& label) {
    try {
        SetTextAutoSize(label, true);
    } catch (const std::exception& e) {
        if (cDebugLevel > 0) DebugTrace(std::string(" TmpAdjustLabelForHeight LblObj.AutoSize Failed: ") + e.what());
    }
}

}  // namespace rpt_procs_layout_detail

namespace rpt_layout = rpt_procs_layout_detail;

// ---- measuring

float GetFontTextHeightInches(const TppFont& Font) { return rpt_layout::Measure(Font, rpt_layout::kHeightSample).Height; }

float GetTextWidthInches(const TppFont& Font, std::string_view Text) { return rpt_layout::Measure(Font, Text).Width; }

// ---- ordered lists

std::vector<TppComponent*> GetBandComponentsSorted(const TppBand* Band) {
    std::vector<TppComponent*> out;
    if (!Band) return out;
    for (TppComponent* c : Band->Objects()) {
        // Two keys are at work: a region goes before the first entry of either kind with a greater
        // Top, any other component before the first non-region with a greater Left. Equal keys
        // keep the band's order.
        auto at = out.end();
        if (dynamic_cast<TppRegion*>(c)) {
            at = std::find_if(out.begin(), out.end(), [&](const TppComponent* e) { return e->Top > c->Top; });
        } else {
            at = std::find_if(out.begin(), out.end(), [&](const TppComponent* e) {
                return !dynamic_cast<const TppRegion*>(e) && e->Left > c->Left;
            });
        }
        out.insert(at, c);
    }
    return out;
}

std::vector<TppRegion*> GetReportRegions(const TppReport* Report) {
    std::vector<TppRegion*> out;
    if (!Report) return out;
    for (TppBand* band : Report->Bands())
        for (TppComponent* c : band->Objects())
            if (auto* r = dynamic_cast<TppRegion*>(c)) out.push_back(r);
    return out;
}

std::vector<TppRegion*> GetBandRegionsSortedByTop(const TppBand* Band) {
    std::vector<TppRegion*> out;
    if (!Band) return out;
    for (TppComponent* c : Band->Objects()) {
        auto* r = dynamic_cast<TppRegion*>(c);
        if (!r) continue;
        out.insert(std::find_if(out.begin(), out.end(), [&](const TppRegion* e) { return e->Top > r->Top; }), r);
    }
    // The order by Top made above now only decides between regions of equal rank, since the sort
    // by name order is stable. In a band without a name order, Top alone counts.
    SortRegionsByBandOrder(out, Band->Name());
    return out;
}

void SortRegionsByBandOrder(std::vector<TppRegion*>& Regions, std::string_view BandName) {
    const StringList* order = nullptr;
    if (StartsText("ppHeader", BandName)) order = &HeaderRegionOrder();
    else if (StartsText("ppSummary", BandName)) order = &SummaryRegionOrder();
    else if (StartsText("ppFooter", BandName)) order = &FooterRegionOrder();
    if (!order) return;
    // Stable, as exchanging neighbours until in order is.
    std::stable_sort(Regions.begin(), Regions.end(), [&](const TppRegion* a, const TppRegion* b) {
        return rpt_layout::OrderRank(*order, a) < rpt_layout::OrderRank(*order, b);
    });
}

std::vector<TppComponent*> GetRegionComponentsSortedByLeft(const TppRegion* Region) {
    std::vector<TppComponent*> out;
    if (!Region) return out;
    for (TppComponent* c : Region->Objects()) {
        if (dynamic_cast<TppRegion*>(c)) continue;
        // The strict comparison puts a component after those with the same Left, so equal
        // positions keep the region's own order.
        out.insert(std::find_if(out.begin(), out.end(), [&](const TppComponent* e) { return e->Left > c->Left; }), c);
    }
    return out;
}

std::vector<TppImage*> GetRegionImages(const TppRegion* Region) {
    std::vector<TppImage*> out;
    if (!Region) return out;
    for (TppComponent* c : Region->Objects())
        if (auto* i = dynamic_cast<TppImage*>(c)) out.push_back(i);
    return out;
}

std::vector<TppCustomText*> GetDetailTextsSortedByTagLeft(const TppRegion* Region) {
    std::vector<TppCustomText*> out;
    if (!Region || !dynamic_cast<const TppDetailBand*>(Region->Band())) return out;
    auto tagged = [](const TppCustomText* t) { return dynamic_cast<const TppComponent*>(t->TagObject); };
    for (TppComponent* c : Region->Objects()) {
        auto* t = dynamic_cast<TppCustomText*>(c);
        if (!t) continue;
        const TppComponent* key = tagged(t);
        // The key is the Left of the component in TagObject, not the text's own Left. Texts
        // without such a tag go to the end: tags at 3, none and 1, met in that order, come out as
        // 1, 3, none.
        out.insert(std::find_if(out.begin(), out.end(),
                                [&](const TppCustomText* e) {
                                    const TppComponent* other = tagged(e);
                                    return key && other && other->Left > key->Left;
                                }),
                   t);
    }
    return out;
}

TppShape* GetRegionShape(const TppRegion* Region) {
    if (!Region) return nullptr;
    for (TppComponent* c : Region->Objects())
        if (auto* s = dynamic_cast<TppShape*>(c)) return s;
    return nullptr;
}

TppLine* GetRegionLine(const TppRegion* Region) {
    TppLine* found = nullptr;
    if (!Region) return nullptr;
    // The last line at the top or bottom wins here, whereas GetRegionShape returns the first shape
    // it meets. Lines at other positions are passed over.
    for (TppComponent* c : Region->Objects())
        if (auto* l = dynamic_cast<TppLine*>(c); l && (l->Position == lpTop || l->Position == lpBottom)) found = l;
    return found;
}

// ---- sizing and placing texts

int GetNameAlignment(const TppComponent* Component) {
    if (!Component) return 0;
    const std::string name = LowerCase(Component->Name());
    // A name that starts with the marker has no name part before it: not an alignment.
    auto holds = [&](std::string_view marker) {
        const std::size_t p = name.find(marker);
        return p != std::string::npos && p >= 1;
    };
    // The tests run in a fixed order, so a name holding two markers takes the one tested first,
    // wherever it stands. The short _cent covers both the center and centre spellings.
    if (holds("_left")) return 1;
    if (holds("_cent")) return 2;
    if (holds("_right")) return 3;
    return 0;
}

void PlaceTextInRegion(TppComponent* Component, float Offset) {
    if (!Component || !Component->Region()) return;
    // The text starts a tenth of its line height below the offset but never above the region's
    // top. With a height of 0.2, an offset of 0 gives 0.02 and an offset of -0.05 gives 0.
    const float h = GetFontTextHeightInches(Component->Font);
    Component->Top = Component->Region()->Top + std::max(0.0f, Offset + 0.2f * h / 2);
}

int CountWrappedLines(std::string_view Text, const TppFont& Font, float Width) {
    if (Text.empty()) return 1;
    if (Width <= 0) return 0;
    int lines = 0;
    std::size_t start = 0;
    // A line is counted at the first space where the text since the last break reaches the width,
    // and what is left over counts as one more line. If "aaa" measures 0.5 and "aaa bbb" 1.1, then
    // "aaa bbb ccc" at width 1 gives 2. This is an estimate, which AdjustMemoHeight backs up with
    // a measured height.
    for (std::size_t p = Text.find(' '); p != std::string_view::npos; p = Text.find(' ', p + 1)) {
        if (GetTextWidthInches(Font, Text.substr(start, p - start)) >= Width) {
            ++lines;
            start = p + 1;
        }
    }
    return lines + 1;
}

float AdjustMemoHeight(TppMemo* Memo, int Alignment, bool ByLines) {
    if (!Memo) return 0;
    if (!Memo->Visible) {
        Memo->Height = 0;
        return 0;
    }
    TppRegion* region = Memo->Region();
    // The region's Stretch is kept here and put back at the end, so a caller that wants it changed
    // for good must set it before the call.
    const bool regionStretch = region ? region->Stretch : false;
    if (region && !rpt_layout::IsUserTextRegion(region)) region->Stretch = true;
    Memo->ParentWidth = false;
    Memo->ParentHeight = false;
    if (region) {
        // Except for right alignment, the memo's Left counts against the available width, so
        // callers must set Left first. The limit only narrows the memo and never widens it.
        const float limit = Alignment == 3 ? region->Width / 3 : region->Width - ShapeInset - Memo->Left;
        Memo->Width = std::min(Memo->Width, limit);
    }
    Memo->WordWrap = true;
    Memo->Stretch = true;
    const float lineHeight = GetFontTextHeightInches(Memo->Font);
    if (ByLines) {
        int lines = 0;
        // Each stored line wraps on its own, and an empty one still adds one line to the sum.
        for (const std::string& line : Memo->Lines) lines += CountWrappedLines(line, Memo->Font, Memo->Width);
        Memo->Stretch = false;
        Memo->Height = std::max(Memo->Height, lineHeight * static_cast<float>(lines));
    }
    // What the memo takes when it stretches to its text at its width.
    const float stretched = Memo->Width > 0 ? rpt_layout::Measure(Memo->Font, Memo->Text(), Memo->Width).Height : 0.0f;
    // Heights only grow from here on, which is why SizeHeaderFooterMemo gives the memo a fresh
    // height before it calls this method.
    Memo->Height = std::max(Memo->Height, stretched);
    if (StartsText("Comic", Memo->Font.Name)) Memo->Height *= 1.05f;
    if (region) {
        // The region grows to hold the memo but never shrinks to it, as other parts may need the
        // height.
        if (region->Height < Memo->Height) region->Height = Memo->Height;
        region->Stretch = regionStretch;
    }
    return Memo->Height;
}

void PositionUserText(TppMemo* Memo, TBaseRepDM* DM) {
    if (!Memo || !Memo->Region()) return;
    TppRegion* region = Memo->Region();
    float top = region->Top;
    // In a region that does not stretch, a visible memo rests on the bottom edge; one taller than
    // the region starts at its top instead.
    if (Memo->Visible && !region->Stretch) top = region->Top + std::max(0.0f, region->Height - Memo->Height);
    // In the two user text regions the space set in the data module replaces the position found
    // above. With a region at 1 and 0.5 high, a memo 0.4 high and a space of 0.25, the memo starts
    // at 1.25 and ends at 1.65, so the region grows to 0.65. A space that is not a number counts
    // as 0.
    if (StartsText("rgn_usertext1", region->Name()))
        top = region->Top + (DM ? rpt_layout::NumberOrZero(DM->GetHeaderUserTextSpaceBeforeStr()) : 0.0f);
    else if (StartsText("rgn_usertext2", region->Name()))
        top = region->Top + (DM ? rpt_layout::NumberOrZero(DM->GetFooterUserTextSpaceBeforeStr()) : 0.0f);
    Memo->Top = top;
    const float bottom = Memo->Top + Memo->Height;
    if (bottom > region->Top + region->Height) region->Height = bottom - region->Top;
}

void TmpAdjustLabelForHeight(TppLabel* Label, bool AlignToBottom, float MinHeight) {
    if (!Label) return;
    TppRegion* region = Label->Region();
    const bool regionStretch = region ? region->Stretch : false;
    const float oldWidth = Label->Width;
    const float oldLeft = Label->Left;
    const float h = std::max(std::fabs(GetFontTextHeightInches(Label->Font)), MinHeight);
    Label->ParentHeight = false;
    Label->CharWrap = false;
    Label->WordWrap = false;
    Label->Height = h;
    // Auto size is used here as a probe: if the label comes out wider than it was, its caption
    // does not fit on one line at the old width.
    rpt_layout::TryAutoSize(*Label);
    if (Label->Width > oldWidth && oldWidth > 0) {
        Label->SetAutoSize(false);
        const float textWidth = GetTextWidthInches(Label->Font, Label->Text());
        const float autoHeight = Label->Height;
        Label->Width = oldWidth;
        Label->WordWrap = true;
        // A caption 2.3 inches wide in a 1 inch label gives 2 + 1 = 3 lines. The height found by
        // auto size can raise that count, which covers captions with line breaks of their own. At
        // a line height of 0.15 the label becomes 0.15 * 3 * 1.06 + 0.005 = 0.482 high.
        int lines = static_cast<int>(textWidth / oldWidth) + 1;
        if (h > 0) lines = std::max(lines, static_cast<int>(std::lround(autoHeight / h)));
        Label->Height = h * static_cast<float>(lines) * 1.06f + 0.005f;
    } else {
        // Auto size fits the caption's own line height; the label keeps at least the minimum.
        Label->Height = std::max(Label->Height, h);
    }
    Label->SetAutoSize(false);
    // Auto size may have changed the width and the position, and the label must keep its place in
    // the layout, so both return to their old values.
    Label->Width = oldWidth;
    Label->Left = oldLeft;
    if (!region) return;
    // The extra 0.01 means the region always ends up a little higher than the label, so a label
    // aligned to the bottom never starts exactly at the region's top.
    region->Height = std::max(region->Height, Label->Height + 0.01f);
    const float room = region->Height - Label->Height;
    Label->Top = region->Top + (AlignToBottom && room > 0 ? room : 0.0f);
    region->Stretch = regionStretch;
}

void SizeHeaderFooterMemo(TppMemo* Memo) {
    if (!Memo) return;
    Memo->Stretch = false;
    std::string text = Memo->Text();
    float scale = 1;
    std::string spec = text;
    // The check rewrites its argument, so it gets a copy and the memo's text stays as it was. A
    // memo that names a picture shrinks to almost nothing, as its text is not meant to take up
    // room.
    if (IsImageFileSpec(spec, 255, scale)) {
        Memo->Width = 0.1f;
        Memo->Height = 0;
        return;
    }
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 13) text.pop_back();
    // Trailing line ends and other characters up to code 13 are gone by now, so blank last lines
    // add no height. The unsigned cast in the loop keeps bytes of 128 and above from counting as
    // negative and being cut.
    Memo->SetText(text);

    TppRegion* region = Memo->Region();
    const bool brand = SameText(Memo->Name(), "mmo_quorvel");
    if (brand) {
        Memo->TextAlignment = taCentered;
        // The font must be complete before the width and the line height are measured from it
        // below.
        Memo->Font.Name = "Times New Roman";
        Memo->Font.Size = 7;
        Memo->Font.Style = {fsBold, fsItalic};
        Memo->Font.Color = 0xC0C0C0;
        Memo->Width = GetTextWidthInches(Memo->Font, Memo->Lines.empty() ? std::string() : Memo->Lines.front());
        if (region) Memo->Left = region->Left + (region->Width - Memo->Width) / 2;
    }
    const bool userText = rpt_layout::IsUserTextRegion(region);
    const float lineHeight = GetFontTextHeightInches(Memo->Font);
    // A user text memo keeps its width because its text wraps; any other memo becomes as wide as
    // its longest line.
    if (!userText) Memo->Width = rpt_layout::WidestLine(*Memo) + 0.05f;
    // Two lines at a line height of 0.15 give 0.005 + 1.04 * 0.15 * 2 = 0.317.
    Memo->Height = 0.005f + 1.04f * lineHeight * static_cast<float>(Memo->Lines.size());
    if (!region) return;
    if (!userText) Memo->Top = region->Top;

    if (StartsText("rgn_page", region->Name())) {
        int align = GetNameAlignment(Memo);
        // A page memo whose name has no alignment marker is centred.
        if (align == 0) align = 2;
        if (align == 1) {
            Memo->Left = region->Left + 0.05f;
            AdjustMemoHeight(Memo, align, true);
            Memo->TextAlignment = taLeftJustified;
        } else if (align == 3) {
            Memo->Left = region->Width - (Memo->Width + 0.05f);
            Memo->TextAlignment = taRightJustified;
        } else {
            Memo->Left = region->Left + (region->Width - (Memo->Width - 0.05f)) / 2;
            Memo->TextAlignment = taCentered;
        }
    } else if (StartsText("rgn_title", region->Name()) || StartsText("rgn_subtitle", region->Name())) {
        // This leaves 0.2 inches free on each side: a region 7.5 wide gives a memo 7.1 wide. Left
        // is set before AdjustMemoHeight, which takes it off the width limit.
        Memo->Width = region->Width - 0.4f;
        Memo->Left = region->Left + 0.2f;
        // Inside the region: a title region need not stand at the top of its band.
        Memo->Top = region->Top + 0.4f * lineHeight;
        AdjustMemoHeight(Memo, GetNameAlignment(Memo), true);
    } else if (userText) {
        region->KeepTogether = false;
        Memo->ParentWidth = false;
        Memo->Stretch = true;
        // Set before AdjustMemoHeight, which puts back the value it found, so the region still
        // stretches afterwards.
        region->Stretch = true;
        AdjustMemoHeight(Memo, GetNameAlignment(Memo), true);
        if (Memo->TextAlignment == taCentered) Memo->Left = region->Left + (region->Width - Memo->Width) / 2;
        region->OverFlowOffset = 0.1f;
        region->ReprintOnOverFlow = true;
        // LayoutHeaderFooterRegion reads the region's Visible after sizing its memos, so a hidden
        // footer text also brings its region down to the minimum height.
        if (StartsText("rgn_usertext2", region->Name())) region->Visible = Memo->Visible;
    }
}

void LayoutHeaderFooterRegion(TppRegion* Region, TBaseRepDM* DM, bool Stretch, int LineRule) {
    if (!Region) return;
    if (StartsText("rgn_topfill", Region->Name())) {
        Region->Height = 1.5f * BorderGap;
        return;
    }
    // These regions are not sized here and keep the height and settings they came with.
    if (StartsText("rgn_collbls", Region->Name()) || StartsText("rgn_footerbuffer", Region->Name())) return;
    if (Stretch) Region->Stretch = true;
    Region->ParentWidth = false;
    Region->Pen.Style = psClear;

    float height = 0;
    TppShape* shape = nullptr;
    TppLine* line = nullptr;
    const std::vector<TppComponent*> parts = GetRegionComponentsSortedByLeft(Region);
    // The work takes two passes over the same list: the first sizes the memos and finds the
    // tallest part, the second places the parts once the region's height is known.
    for (TppComponent* c : parts) {
        if (auto* memo = dynamic_cast<TppMemo*>(c)) {
            SizeHeaderFooterMemo(memo);
            height = std::max(height, memo->Height);
        } else if (auto* label = dynamic_cast<TppLabel*>(c)) {
            // A label is also a TppCustomText, so this test must come before that one; otherwise
            // its height would be worked out again from the font.
            height = std::max(height, label->Height);
        } else if (auto* image = dynamic_cast<TppImage*>(c)) {
            if (image->Visible) height = std::max(height, image->Height);
        } else if (auto* text = dynamic_cast<TppCustomText*>(c)) {
            height = std::max(height, GetFontTextHeightInches(text->Font) *
                                          static_cast<float>(1 + rpt_layout::LineBreakCount(text->Text())));
        } else if (auto* s = dynamic_cast<TppShape*>(c)) {
            shape = s;
        } else if (auto* l = dynamic_cast<TppLine*>(c); l && (l->Position == lpTop || l->Position == lpBottom)) {
            line = l;
        }
    }
    float lineExtra = 0;
    if (line) {
        line->ParentWidth = true;
        // The room for the line is taken whether or not the line shows, so hiding it through
        // LineRule leaves the height of the region unchanged.
        lineExtra = line->Style == lsDouble ? 0.05f : 0.02f;
        if (LineRule > 1) line->Visible = false;
    }
    float extra = lineExtra;
    // The border's pen width counts in 96ths of an inch. A tallest part of 0.2, a double line and
    // a border of width 1 give 0.2 + 0.05 + 0.0104 = 0.2604.
    if (shape && shape->Visible && shape->Pen.Style != psClear) extra += static_cast<float>(shape->Pen.Width) / 96.0f;
    // This replaces any height the memos gave the region while they were sized. A hidden region
    // keeps 0.03 rather than zero.
    Region->Height = Region->Visible ? std::max(0.03f, height + extra) : 0.03f;

    for (TppComponent* c : parts) {
        if (auto* memo = dynamic_cast<TppMemo*>(c)) {
            // This sets the final Top of each memo, replacing the one from the first pass, and may
            // still raise the region's height.
            PositionUserText(memo, DM);
        } else if (c == line) {
            if (!StartsText("rgn_usertext2", Region->Name())) line->Top = Region->Top;
        } else if (!dynamic_cast<TppImage*>(c) && !dynamic_cast<TppLabel*>(c)) {
            // Shapes and other texts start below the line's room. Images and labels are not moved
            // and keep their own Top.
            c->Top = Region->Top + lineExtra;
        }
    }
}

void LayoutGroupRegion(TppRegion* Region, bool LineAtTop, float SpaceAfter, float ExtraHeight) {
    if (!Region) return;
    Region->StretchWithParent = false;
    Region->Stretch = true;
    TppShape* shape = nullptr;
    TppLine* line = nullptr;
    std::vector<TppCustomText*> texts;
    float height = 0;
    float extra = ExtraHeight;
    // A copy: bringing a text to the front reorders the region's list.
    const std::vector<TppComponent*> parts = Region->Objects();
    for (TppComponent* c : parts) {
        if (auto* l = dynamic_cast<TppLine*>(c); l && (l->Position == lpTop || l->Position == lpBottom)) {
            line = l;
        } else if (auto* s = dynamic_cast<TppShape*>(c)) {
            shape = s;
        } else if (auto* text = dynamic_cast<TppCustomText*>(c)) {
            texts.push_back(text);
            text->BringToFront();
            if (auto* label = dynamic_cast<TppLabel*>(text)) {
                // This may raise the region's height and set the label's Top, but both are written
                // again below, from the tallest text and by PlaceTextInRegion.
                TmpAdjustLabelForHeight(label, true, 0);
            } else {
                text->Height = GetFontTextHeightInches(text->Font) * (text->WordWrap ? 1.1f : 1.0f);
            }
            height = std::max(height, text->Height);
        }
    }
    // Without a shape this is the final height: SpaceAfter, ExtraHeight and the line's weight take
    // effect only through the shape below.
    Region->Height = height;
    if (line) {
        line->Position = LineAtTop ? lpTop : lpBottom;
        line->ParentHeight = true;
        line->SendToBack();
        // The weight is in points, so a visible line of weight 1 adds 1 / 72 = 0.0139 inches. A
        // hidden line adds nothing.
        if (line->Visible) extra += line->Weight / 72.0f;
    }
    for (TppCustomText* text : texts) PlaceTextInRegion(text, 0);
    if (shape) {
        shape->ParentHeight = false;
        // The extra is counted above and below the text. With an extra of 0.06, a text height of
        // 0.2 and a SpaceAfter of 0.1, the shape is 0.32 high and the region takes 0.32, as that
        // exceeds 0.3.
        shape->Height = 2 * extra + height;
        Region->Height = std::max(SpaceAfter + height, shape->Height);
        // The shape goes to the back after the line did, so it lies behind the line and the texts
        // and covers neither.
        shape->SendToBack();
    }
}

void LayoutDetailTexts(TppBand* DetailBand, const TDMInfoRec& Info, float Spacing) {
    if (!DetailBand) return;
    // The first component with this prefix must be the region itself. If it is of another type,
    // the cast gives null and the band stays untouched.
    auto* region = dynamic_cast<TppRegion*>(FindComponentByNamePrefix(DetailBand->Objects(), "rgn_data"));
    if (!region) return;
    Spacing = std::clamp(Spacing, -0.03f, 0.3f);
    // The HTML device draws bands edge to edge; a hair of overlap hides the seam.
    DetailBand->BottomOffset = ContainsText(Info.iDeviceType, "html") ? -0.005f : 0.0f;
    region->Stretch = true;
    region->SendToBack();
    const std::vector<TppComponent*> parts = region->Objects();
    for (TppComponent* c : parts) {
        if (auto* text = dynamic_cast<TppCustomText*>(c)) {
            const float h = GetFontTextHeightInches(text->Font);
            int lines = 1;
            // Only a wrapping text without a display format can take more than one line here, and
            // the width must be positive because it is the divisor below.
            if (text->WordWrap && text->DisplayFormat.empty() && text->Width > 0) {
                const float ratio = GetTextWidthInches(text->Font, text->Text()) / text->Width;
                if (ratio > 1) {
                    const float whole = std::floor(ratio);
                    // A started line counts as a whole one: a ratio of 2.4 gives 3 lines, while
                    // exactly 2 gives 2.
                    lines = std::max(1, static_cast<int>(whole)) + (ratio > whole ? 1 : 0);
                }
            }
            // The first line takes the plain height and each further one 7% more: three lines at
            // 0.15 give 0.15 + 2 * 0.15 * 1.07 = 0.471. A single line takes 1.02 * 0.15 = 0.153.
            float height = h + static_cast<float>(lines - 1) * h * 1.07f;
            if (lines == 1 || height < h) height = 1.02f * h;
            text->Height = height + Spacing / 2;
            // A spacing of 0.1 with a line height of 0.15 gives (0.1 + 0.03) * 0.4 = 0.052. At the
            // lowest spacing, -0.03, the same text starts at 0.
            text->Top = (Spacing + 0.2f * h) * 0.4f;
        } else if (dynamic_cast<TppShape*>(c)) {
            c->ParentHeight = true;
        } else if (auto* l = dynamic_cast<TppLine*>(c); l && (l->Position == lpTop || l->Position == lpBottom)) {
            l->ParentHeight = true;
        }
    }
}

void SetTextAutoSize(TppCustomText& Text, bool On) { rpt_layout::gAutoSizeFn.load()(Text, On); }

TTextAutoSizeFn ReplaceTextAutoSizeFn(TTextAutoSizeFn Fn) {
    // Returns the function that was in place, so a caller can put it back later; passing null
    // restores the engine's own. The exchange is atomic, but the change applies to the whole
    // process at once.
    return rpt_layout::gAutoSizeFn.exchange(Fn ? Fn : &rpt_layout::EngineAutoSize);
}

// ---- header and footer texts

TPageHFRec* GetRegionPageHFRec(const TppRegion* Region) {
    // The pointer leads into the region's tag object: it is valid only as long as that object
    // lives, and writing through it changes the region's own settings. A region with another kind
    // of tag, or none, gives null.
    auto* holder = Region ? dynamic_cast<TPageHFRecObj*>(Region->TagObject) : nullptr;
    return holder ? &holder->Rec : nullptr;
}

TppMemo* FindMemoByLCR(const TppRegion* Region, TLCRType Position) {
    if (!Region) return nullptr;
    const std::string_view marker = rpt_layout::LCRName(Position);
    // The marker may stand anywhere in the name, and the first memo in the region's order wins.
    for (TppComponent* c : Region->Objects())
        if (auto* m = dynamic_cast<TppMemo*>(c); m && ContainsText(m->Name(), marker)) return m;
    return nullptr;
}

int GetMemoSourceIndex(const TppMemo* Memo) {
    if (!Memo) return 0;
    // The key is the memo's caption. A memo saved before memos had captions carries its key as its
    // text, so a memo without a caption is read that way to keep such templates printing their items.
    const int i = HFSourceList().IndexOfName(Trim(Memo->Caption.empty() ? Memo->Text() : Memo->Caption));
    // Entry 0 of the source list stands for no source, so an unknown name and that entry both give
    // 0. Callers test for a result above 0.
    return i > 0 ? i : 0;
}

int GetRegionLCRSourceIndex(const TppRegion* Region, TLCRType Position) {
    return GetMemoSourceIndex(FindMemoByLCR(Region, Position));
}

TppMemo* FindMemoByNamePrefix(const TppRegion* Region, std::string_view Prefix) {
    if (!Region) return nullptr;
    for (TppComponent* c : Region->Objects())
        if (auto* m = dynamic_cast<TppMemo*>(c); m && (Prefix.empty() || StartsText(Prefix, m->Name()))) return m;
    return nullptr;
}

bool RegionHasVisibleContent(const TppRegion* Region) {
    if (!Region) return false;
    for (const TppComponent* c : Region->Objects()) {
        // Names that begin with Label do not count as content, whatever the component's type.
        if (!c->Visible || StartsText("Label", c->Name())) continue;
        // Only type and visibility are looked at, so a visible text counts even when it is empty.
        // Lines and shapes alone do not make content.
        if (dynamic_cast<const TppCustomText*>(c) || dynamic_cast<const TppMemo*>(c) ||
            dynamic_cast<const TppImage*>(c) || dynamic_cast<const TppCheckBox*>(c))
            return true;
    }
    return false;
}

void SetHeaderFooterVisibility(TppRegion* Region, bool FirstPage, bool LastPage) {
    if (!Region) return;
    if (StartsText("rgn_QVnetfooter", Region->Name())) {
        // This region shows on every page, whatever its sources or page settings are.
        Region->Visible = true;
        if (auto* memo = dynamic_cast<TppMemo*>(FindComponentInRegion(Region, "mmo_quorvel", false)))
            memo->SetText("Quorvel/net");
        return;
    }
    bool shown = false;
    for (TLCRType position : {TLCRType::lcr_left, TLCRType::lcr_center, TLCRType::lcr_right}) {
        TppMemo* memo = FindMemoByLCR(Region, position);
        if (!memo) continue;
        // A memo is only ever switched off here. One hidden by an earlier call stays hidden until
        // a caller makes it visible again.
        memo->Visible = memo->Visible && GetMemoSourceIndex(memo) > 0;
        shown = shown || memo->Visible;
    }
    if (shown) {
        if (const TPageHFRec* rec = GetRegionPageHFRec(Region)) {
            // With only OtherPageVis set, a three-page report shows the region on page 2 alone. On
            // a report of one page, which is both first and last, either FirstPageVis or
            // LastPageVis is enough. Without a record, a memo with a source is enough on any page.
            if (rec->FirstPageVis && FirstPage)
                shown = true;
            else if (rec->OtherPageVis)
                shown = (!FirstPage && !LastPage) || (rec->LastPageVis && LastPage);
            else
                shown = rec->LastPageVis && LastPage;
        }
    }
    Region->Visible = shown;
}

void SetBrandFooterMemo(TppMemo* Memo, bool Visible) {
    if (!Memo) return;
    if (!SameText(Memo->Name(), "mmo_quorvel")) {
        try {
            // SizeHeaderFooterMemo and SetHeaderFooterVisibility know this memo by its name, so
            // one that keeps another name misses their special handling.
            Memo->SetName("mmo_quorvel");
        } catch (const std::exception&) {
            // Another component holds the name: this memo keeps its own.
        }
    }
    Memo->SetText("Quorvel/net");
    Memo->Font.Name = "Bookman Old Style";
    Memo->Font.Size = 7;
    Memo->Font.Style = {fsBold, fsItalic};
    Memo->Font.Color = 0x808080;
    Memo->TextAlignment = taCentered;
    Memo->Transparent = true;
    Memo->Visible = Visible;
    // The text set above is not empty, so there is a first line to measure. The font must already
    // be set, and the centring below needs this width.
    Memo->Width = GetTextWidthInches(Memo->Font, Memo->Lines.front());
    if (TppRegion* region = Memo->Region()) {
        Memo->Top = region->Top;
        Memo->Left = region->Left + (region->Width - Memo->Width) / 2;
    }
}

bool IsImageFileSpec(std::string& Spec, std::size_t MaxLen, float& Scale) {
    // The scale is reset even when the result is false, whereas Spec is changed only when the
    // result is true.
    Scale = 1;
    std::string text = Trim(Spec);
    const std::size_t dot = text.rfind('.');
    if (dot == std::string::npos) return false;
    // The extension alone decides, ignoring case. The file itself is not looked for.
    const std::string ext = LowerCase(std::string_view(text).substr(dot));
    static constexpr std::array<std::string_view, 4> kPictureExtensions{".jpg", ".jpeg", ".ico", ".bmp"};
    if (std::find(kPictureExtensions.begin(), kPictureExtensions.end(), ext) == kPictureExtensions.end()) return false;
    // A leading percentage scales the picture: "50% logo.bmp" gives a scale of 0.5 and leaves
    // "logo.bmp" in Spec.
    if (const std::size_t pct = text.find('%'); pct != std::string::npos) {
        std::size_t digits = 0;
        while (digits < pct && (std::isdigit(static_cast<unsigned char>(text[digits])) || text[digits] == '.'))
            ++digits;
        double percent = 0;
        // A scale that is no positive number leaves the picture at its size.
        if (digits > 0 && TryStrToFloat(text.substr(0, digits), percent, FormatSettings{}) && percent > 0)
            Scale = static_cast<float>(percent / 100);
        // The percentage is cut off only when a space follows the sign. Without one it stays as
        // part of the file name, though the scale still applies.
        if (pct + 1 < text.size() && text[pct + 1] == ' ') text = Trim(std::string_view(text).substr(pct + 1));
    }
    Spec = Utf8Truncate(text, MaxLen);
    return true;
}

}  // namespace qv
