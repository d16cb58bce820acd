/*
 * Lays out the components of a report band and cuts the result into the parts that fall on
 * successive pages. A TppBandPlan holds the band's components with their kinds and parents;
 * Builder sizes and shifts the visible ones from it and fills a TppBandLayout with items, spans to
 * keep whole and region spans. BestCut then finds where a page may end, HasContentFrom tells
 * whether something remains beyond that place, and EmitPart copies the slice between two cuts as
 * draw commands. EmitAll instead moves the whole layout out, so it comes last. Positions are
 * inches measured downwards from the band's top.
 */
#include "platform/report/ppPaginate.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/report/TextMetrics.h"
#include "platform/report/TppBand.h"
#include "platform/report/TppComponent.h"
#include "platform/rtl/Strings.h"

namespace qv {

namespace ppPaginate_detail {

// Slack in inches for comparing positions. Sums of shifts and line heights rarely meet a bound
// exactly in float, and without it a cut on an item's edge could count as going through the item.
constexpr float kEps = 1e-4f;

// Geometry of one component after stretching: its own shift inside its container and its size.
struct Geo {
    // How far grown siblings above push this one down; the shifts of the regions around it are
    // kept apart and added by AbsTop.
    float Shift = 0;
    float Left = 0;
    float Width = 0;
    float Height = 0;
    // Height gained over the designed one, not below zero. It pushes the siblings below and is
    // added to children that stretch with their parent.
    float Grow = 0;
    bool Visible = false;
    std::vector<std::string> Lines;  // stretching memos: their printed lines
    // Stays 0 unless the memo stretches in a dynamic band, the case in which Lines is filled too.
    float LineHeight = 0;
};

bool IsShapeOrLine(TppPrintKind k) { return k == TppPrintKind::Shape || k == TppPrintKind::Line; }
bool IsMemo(TppPrintKind k) { return k == TppPrintKind::Memo || k == TppPrintKind::DBMemo; }

// Works in two passes: LayoutContainer settles sizes and shifts for the whole tree, then Emit
// turns each visible component into a draw command and records how it may be cut. geo_ runs
// parallel to the plan's lists, so one position serves all of them. The band and the plan are held
// by reference and must outlive the builder.
class Builder {
public:
    Builder(const TppBand& band, const TppBandPlan& plan, float band_width)
        : band_(band), plan_(plan), dynamic_(band.PrintHeight == phDynamic), band_width_(band_width),
          geo_(plan.Objects.size()) {}

    TppBandLayout Build() {
        const std::size_t n = plan_.Objects.size();
        bool any = false;
        for (std::size_t i = 0; i < n; ++i) {
            bool visible = true;
            // A component shows only if it and all regions around it are visible. The walk climbs
            // through the parents and ends at -1, the band itself.
            for (int p = static_cast<int>(i); p >= 0 && visible; p = plan_.Parents[static_cast<std::size_t>(p)])
                visible = plan_.Objects[static_cast<std::size_t>(p)]->Visible;
            geo_[i].Visible = visible;
            any = any || visible;
        }
        // Has to come before any Emit, which reads the final shifts and heights of parents as well
        // as its own.
        float content_bottom = LayoutContainer(-1, 0, band_width_);
        TppBandLayout out;
        // A dynamic band grows but does not shrink below its design: with Height 1, content down
        // to 1.4 and a BottomOffset of 0.1 it becomes 1.5. It is set before the items are emitted
        // because band-level components with ParentHeight read it.
        out.Height = !dynamic_ ? band_.Height
                               : std::max(band_.Height, (any ? content_bottom : 0) + band_.BottomOffset);
        // A band of static height moves to the next page whole (unless not even a page holds it).
        if (!dynamic_) out.Keeps.push_back({0, out.Height, true});
        out.Items.reserve(n);
        for (std::size_t i = 0; i < n; ++i)
            if (geo_[i].Visible) Emit(i, out);
        return out;
    }

private:
    // These accessors need a position of 0 or more; the -1 standing for the band would turn into a
    // huge index.
    TppComponent* At(int i) const { return plan_.Objects[static_cast<std::size_t>(i)]; }
    TppPrintKind KindAt(int i) const { return plan_.Kinds[static_cast<std::size_t>(i)]; }
    int ParentAt(int i) const { return plan_.Parents[static_cast<std::size_t>(i)]; }
    Geo& GeoAt(int i) { return geo_[static_cast<std::size_t>(i)]; }

    // Shapes and lines that take their height from their container, such as borders. They are left
    // out when content is measured, and inside stretching regions they are cut and redrawn on each
    // part instead of being kept whole.
    bool IsFrameShape(int i) const {
        const TppComponent* c = At(i);
        return IsShapeOrLine(KindAt(i)) && (c->ParentHeight || c->StretchWithParent);
    }

    // Lays out the visible children of the container (a region's position, or -1 for the band);
    // answers the lowest bottom of the children that do not take their size from it (band
    // coordinates before the container's own shift).
    float LayoutContainer(int container, float left, float width) {
        const int n = static_cast<int>(plan_.Objects.size());
        bool any_grow = false;
        for (int i = 0; i < n; ++i) {
            if (ParentAt(i) != container || !GeoAt(i).Visible) continue;
            TppComponent* c = At(i);
            Geo& g = GeoAt(i);
            // ParentWidth replaces the left edge as well as the width. Both are in band
            // coordinates, so a child's own Left needs no region offset added.
            g.Left = c->ParentWidth ? left : c->Left;
            g.Width = c->ParentWidth ? width : c->Width;
            g.Height = c->Height;
            if (IsMemo(KindAt(i))) {
                auto* memo = static_cast<const TppMemo*>(c);
                // Other memos leave Lines empty here and are wrapped in Emit, since their line
                // count does not affect the layout.
                if (memo->Stretch && dynamic_) {
                    g.Lines = MemoPrintLines(memo->Font, memo->Lines, g.Width, memo->WordWrap);
                    g.LineHeight = TextHeightInches(memo->Font);
                    // Twelve lines of 0.2 make a memo designed 1 inch high 2.4 high; two lines
                    // leave it at 1.
                    g.Height = std::max(c->Height, g.LineHeight * static_cast<float>(g.Lines.size()));
                }
            } else if (KindAt(i) == TppPrintKind::Region) {
                auto* region = static_cast<const TppRegion*>(c);
                // Children are laid out first, even in a region that does not stretch, because
                // Emit needs their geometry. Their bottom is in band coordinates, hence the
                // subtraction of the region's Top: with Top 1, Height 1, inner 2.5 and
                // BottomOffset 0.1 the region becomes 1.6 high and grows by 0.6.
                float inner = LayoutContainer(i, g.Left, g.Width);
                if (region->Stretch && dynamic_) g.Height = std::max(c->Height, inner - c->Top + region->BottomOffset);
            }
            g.Grow = std::max(0.0f, g.Height - c->Height);
            any_grow = any_grow || g.Grow > 0;
        }
        if (any_grow) {
            // A component below a grown one moves down by the growth (and by what moved that one).
            std::vector<int> by_top;
            for (int i = 0; i < n; ++i)
                if (ParentAt(i) == container && GeoAt(i).Visible) by_top.push_back(i);
            // Going from top to bottom means that the Shift of each earlier sibling is final when
            // a later one reads it. Equal tops keep the plan's order.
            std::stable_sort(by_top.begin(), by_top.end(), [&](int a, int b) { return At(a)->Top < At(b)->Top; });
            for (std::size_t i = 0; i < by_top.size(); ++i) {
                const TppComponent* ci = At(by_top[i]);
                Geo& gi = GeoAt(by_top[i]);
                for (std::size_t j = 0; j < i; ++j) {
                    const TppComponent* cj = At(by_top[j]);
                    const Geo& gj = GeoAt(by_top[j]);
                    // Only a sibling whose designed bottom lies at or above this top pushes it, so
                    // neighbours side by side do not. The largest push wins instead of the sum: if
                    // A grows 0.4 and B below it is shifted 0.4 and grows 0.1, then C below both
                    // gets max(0.4, 0.5) = 0.5.
                    if (gj.Grow > 0 && cj->Top + cj->Height <= ci->Top + kEps)
                        gi.Shift = std::max(gi.Shift, gj.Shift + gj.Grow);
                }
            }
        }
        float bottom = 0;
        for (int i = 0; i < n; ++i) {
            // What takes its height from the container is skipped, since counting it would make
            // the container's height depend on itself. With nothing to count the answer is 0, and
            // the callers' max then keeps the designed height.
            if (ParentAt(i) != container || !GeoAt(i).Visible || IsFrameShape(i) || At(i)->ParentHeight) continue;
            const Geo& g = GeoAt(i);
            bottom = std::max(bottom, At(i)->Top + g.Shift + g.Height);
        }
        return bottom;
    }

    // Top is already in band coordinates inside a region too, so only the shifts of the regions
    // are added, not their tops. A Top of 1.2 with an own shift of 0.1 in a region shifted 0.4
    // gives 1.7. It is right only once the parents' shifts are settled.
    float AbsTop(int i) {
        float top = At(i)->Top + GeoAt(i).Shift;
        for (int p = ParentAt(i); p >= 0; p = ParentAt(p)) top += GeoAt(p).Shift;
        return top;
    }

    // Answers the band-level region around the component, or -1 if it stands directly in the band.
    int Outermost(int i) const {
        int top = -1;
        for (int p = ParentAt(i); p >= 0; p = ParentAt(p)) top = p;
        return top;
    }

    // One such region at any depth is enough. The cast relies on parents being regions, which
    // holds because the plan takes them from Region().
    bool InReprintingRegion(int i) const {
        for (int p = ParentAt(i); p >= 0; p = ParentAt(p))
            if (static_cast<const TppRegion*>(At(p))->ReprintOnOverFlow) return true;
        return false;
    }

    // Inside regions that all stretch (a KeepTogether one is kept by its own span).
    bool InStretchingRegion(int i) const {
        // False at band level as well; Emit tests for that place separately where it matters.
        if (ParentAt(i) < 0 || !dynamic_) return false;
        for (int p = ParentAt(i); p >= 0; p = ParentAt(p))
            if (!static_cast<const TppRegion*>(At(p))->Stretch) return false;
        return true;
    }

    // Fills a draw command in band coordinates and picks how the item may be divided: Fixed stays
    // whole, Lines splits between text lines and Frame may be cut anywhere. It may also add keep
    // spans and region spans, which BestCut and EmitPart rely on later.
    void Emit(std::size_t index, TppBandLayout& out) {
        const int i = static_cast<int>(index);
        const TppComponent* c = At(i);
        const TppPrintKind kind = KindAt(i);
        Geo& g = GeoAt(i);
        // Sizes that follow the region (ParentHeight, StretchWithParent), now that it is laid out.
        const int parent = ParentAt(i);
        if (c->ParentHeight) {
            // The component reaches from its own top to the bottom of its parent: in a parent at 1
            // that is 2 high, a top of 1.5 gives a height of 1.5. One that starts below that
            // bottom gets 0.
            float parent_top = parent >= 0 ? AbsTop(parent) : 0;
            float parent_height = parent >= 0 ? GeoAt(parent).Height : out.Height;
            g.Height = std::max(0.0f, parent_height - (AbsTop(i) - parent_top));
        } else if (c->StretchWithParent && parent >= 0) {
            // Keeps the designed height and adds the parent's growth: 0.5 in a region that grew by
            // 0.4 becomes 0.9.
            g.Height = c->Height + GeoAt(parent).Grow;
        }
        TppLaidItem item;
        TppDrawCommand& d = item.Cmd;
        d.ComponentName = c->Name();
        d.Left = g.Left;
        d.Top = AbsTop(i);
        d.Width = g.Width;
        d.Height = g.Height;
        d.Font = c->Font;
        d.Save = c->Save;
        d.SaveOrder = c->SaveOrder;
        item.Source = c;
        item.SourceKind = kind;
        const int outer = Outermost(i);
        // The outermost region is stored because Regions holds band-level regions only, and
        // EmitPart looks this one up there when it reprints.
        item.TopRegion = outer >= 0 ? static_cast<const TppRegion*>(At(outer)) : nullptr;
        const bool splittable_place = parent < 0 || InStretchingRegion(i);

        switch (kind) {
            case TppPrintKind::Region: {
                auto* region = static_cast<const TppRegion*>(c);
                d.Kind = dkShape;
                d.Shape = stRectangle;
                d.Brush = region->Brush;
                // Transparent only removes the fill; the border is still drawn unless its pen is
                // clear.
                if (region->Transparent) d.Brush.Style = bsClear;
                d.Pen = region->Pen;
                d.Transparent = region->Transparent;
                bool cuttable = region->Stretch && dynamic_;
                if (parent < 0) out.Regions.push_back({region, d.Top, d.Top + d.Height});
                // The true marks a region's span, which BestCut may ignore when relaxed. A region
                // that can neither stretch nor be cut where it stands is kept whole, as is one
                // with KeepTogether.
                if (!cuttable || !splittable_place || region->KeepTogether)
                    out.Keeps.push_back({d.Top, d.Top + d.Height, true});
                // Nothing of this region would be seen, so it gets no item. The return must stay
                // below the two spans above, which still govern cutting and reprinting.
                if (region->Transparent && region->Pen.Style == psClear) return;
                item.ItemKind = cuttable && splittable_place ? TppLaidItem::Frame : TppLaidItem::Fixed;
                out.Items.push_back(std::move(item));
                return;
            }
            case TppPrintKind::Memo:
            case TppPrintKind::DBMemo: {
                auto* memo = static_cast<const TppMemo*>(c);
                d.Kind = dkMemo;
                d.TextAlignment = memo->TextAlignment;
                d.WordWrap = memo->WordWrap;
                d.Transparent = memo->Transparent;
                d.Color = memo->Color;
                // The last test guarantees that a Lines item has at least one line, which
                // HasContentFrom needs when it subtracts one from the count. Its command's Lines
                // stays empty until EmitAll or EmitPart fills it.
                if (memo->Stretch && dynamic_ && !memo->KeepTogether && splittable_place && !g.Lines.empty()) {
                    item.ItemKind = TppLaidItem::Lines;
                    item.LineHeight = g.LineHeight;
                    item.LineTexts = std::move(g.Lines);
                    d.Text = JoinLines(item.LineTexts);
                } else {
                    // Lines made during layout are reused; wrapping happens here only for memos
                    // that had none.
                    d.Lines = g.Lines.empty() ? MemoPrintLines(memo->Font, memo->Lines, g.Width, memo->WordWrap)
                                              : std::move(g.Lines);
                    d.Text = JoinLines(d.Lines);
                }
                break;
            }
            case TppPrintKind::Label:
            case TppPrintKind::DBText:
            case TppPrintKind::Variable:
            case TppPrintKind::SystemVariable:
            case TppPrintKind::DBCalc:
            case TppPrintKind::Text: {
                auto* text = static_cast<const TppCustomText*>(c);
                d.Kind = dkText;
                d.Text = text->Text();
                d.Lines = TextPrintLines(text->Font, d.Text, g.Width, text->WordWrap);
                d.TextAlignment = text->TextAlignment;
                d.WordWrap = text->WordWrap;
                d.Transparent = text->Transparent;
                d.Color = text->Color;
                break;
            }
            case TppPrintKind::Image: {
                auto* image = static_cast<const TppImage*>(c);
                d.Kind = dkImage;
                d.Picture = image->Picture();
                d.Stretch = image->Stretch;
                d.MaintainAspectRatio = image->MaintainAspectRatio;
                d.Center = image->Center;
                d.Transparent = image->Transparent;
                break;
            }
            case TppPrintKind::Shape: {
                auto* shape = static_cast<const TppShape*>(c);
                d.Kind = dkShape;
                d.Shape = shape->Shape;
                d.Brush = shape->Brush;
                d.Pen = shape->Pen;
                break;
            }
            case TppPrintKind::Line: {
                auto* line = static_cast<const TppLine*>(c);
                d.Kind = dkLine;
                d.LinePosition = line->Position;
                d.LineStyle = line->Style;
                d.Weight = line->Weight;
                d.Pen = line->Pen;
                d.Brush = line->Brush;
                break;
            }
            case TppPrintKind::CheckBox:
            case TppPrintKind::DBCheckBox: {
                auto* box = static_cast<const TppCheckBox*>(c);
                d.Kind = dkCheckBox;
                d.Checked = box->Checked;
                d.Transparent = box->Transparent;
                break;
            }
            case TppPrintKind::Other: return;  // a class of its own: nothing the engine knows to draw
        }
        // Lines items get no keep span because BestCut checks them by their line boundaries. Any
        // other item that is not a frame gets a span marked false, which is respected even when
        // the cut is relaxed.
        if (item.ItemKind != TppLaidItem::Lines) {
            if (IsFrameShape(i) && InStretchingRegion(i))
                item.ItemKind = TppLaidItem::Frame;
            else
                out.Keeps.push_back({d.Top, d.Top + d.Height, false});
        }
        // Frames and Lines continue on the next part by being divided, so only Fixed items need
        // printing again.
        item.Reprint = item.ItemKind == TppLaidItem::Fixed && InReprintingRegion(i);
        out.Items.push_back(std::move(item));
    }

    // Puts a break between lines and none at the end, so an empty list gives an empty text.
    static std::string JoinLines(const std::vector<std::string>& lines) {
        std::string s;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (i > 0) s += '\n';
            s += lines[i];
        }
        return s;
    }

    const TppBand& band_;
    const TppBandPlan& plan_;
    bool dynamic_;
    float band_width_;
    std::vector<Geo> geo_;
};

// Whether a cut at c falls between two lines. Above, below or on an edge of the item it does no
// harm. Inside, the distance to the nearest line boundary must be under 0.001 inch: with a top of
// 1 and lines of 0.2, 1.6 gives k = 3 and passes, while 1.65 gives 3.25, is 0.05 off and is
// refused.
bool LinesAllowCut(const TppLaidItem& item, float c) {
    if (c <= item.Cmd.Top + kEps || c >= item.Bottom() - kEps) return true;
    float k = (c - item.Cmd.Top) / item.LineHeight;
    return std::fabs(k - std::round(k)) * item.LineHeight < kEps * 10;
}

}  // namespace ppPaginate_detail

// Fills each line word by word and breaks before the word that no longer fits. If ten equally wide
// letters fit, "one two three four" becomes "one two" and "three four". Empty lines and lines that
// fit are kept as they are, and without wrapping or with no positive width the input comes back
// unchanged.
std::vector<std::string> MemoPrintLines(const TppFont& font, const std::vector<std::string>& lines, float width,
                                        bool word_wrap) {
    if (!word_wrap || width <= 0) return lines;
    std::vector<std::string> out;
    for (const std::string& line : lines) {
        if (line.empty() || TextWidthInches(font, line) <= width) {
            out.push_back(line);
            continue;
        }
        std::string current;
        std::size_t i = 0;
        while (i < line.size()) {
            std::size_t end = line.find(' ', i);
            if (end == std::string::npos) end = line.size();
            std::string word = line.substr(i, end - i);
            std::string candidate = current.empty() ? word : current + " " + word;
            // The first word is taken whatever its width, so a word too wide for the line stands
            // alone and unbroken. Without the test for an empty line, a blank line would be
            // printed before it.
            if (!current.empty() && TextWidthInches(font, candidate) > width) {
                out.push_back(std::move(current));
                current = std::move(word);
            } else {
                current = std::move(candidate);
            }
            // Steps over the space; after the last word this goes past the end and stops the loop.
            i = end + 1;
        }
        out.push_back(std::move(current));
    }
    return out;
}

// Splits at line feeds, dropping a carriage return before each, and then wraps. "a\r\nb\n" gives
// "a", "b" and an empty line, and an empty text gives one empty line, not none.
std::vector<std::string> TextPrintLines(const TppFont& font, std::string_view text, float width, bool word_wrap) {
    std::vector<std::string> lines;
    if (text.find_first_of("\r\n") == std::string_view::npos) {
        lines.emplace_back(text);
    } else {
        for (std::size_t at = 0;;) {
            std::size_t end = text.find('\n', at);
            std::string_view line = text.substr(at, end == std::string_view::npos ? text.size() - at : end - at);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            lines.emplace_back(line);
            if (end == std::string_view::npos) break;
            at = end + 1;
        }
    }
    if (!word_wrap || width <= 0) return lines;
    return MemoPrintLines(font, lines, width, true);
}

// The first matching test decides, so a class derived from one of these gets its base's kind
// unless it is tested earlier. Emit casts by this answer without checking, so a kind must be
// returned only for objects that really are of that class.
TppPrintKind PrintKindOf(const TppComponent& c) {
    // Derived classes before their bases.
    if (dynamic_cast<const TppRegion*>(&c)) return TppPrintKind::Region;
    if (dynamic_cast<const TppLabel*>(&c)) return TppPrintKind::Label;
    if (dynamic_cast<const TppDBText*>(&c)) return TppPrintKind::DBText;
    if (dynamic_cast<const TppVariable*>(&c)) return TppPrintKind::Variable;
    if (dynamic_cast<const TppSystemVariable*>(&c)) return TppPrintKind::SystemVariable;
    if (dynamic_cast<const TppDBCalc*>(&c)) return TppPrintKind::DBCalc;
    // Catches the remaining descendants of TppCustomText, so it has to follow the five tests
    // above.
    if (dynamic_cast<const TppCustomText*>(&c)) return TppPrintKind::Text;
    if (dynamic_cast<const TppDBMemo*>(&c)) return TppPrintKind::DBMemo;
    if (dynamic_cast<const TppMemo*>(&c)) return TppPrintKind::Memo;
    if (dynamic_cast<const TppDBCheckBox*>(&c)) return TppPrintKind::DBCheckBox;
    if (dynamic_cast<const TppCheckBox*>(&c)) return TppPrintKind::CheckBox;
    if (dynamic_cast<const TppImage*>(&c)) return TppPrintKind::Image;
    if (dynamic_cast<const TppShape*>(&c)) return TppPrintKind::Shape;
    if (dynamic_cast<const TppLine*>(&c)) return TppPrintKind::Line;
    return TppPrintKind::Other;
}

// Builds three lists of equal length in the band's order, where a parent is the position of the
// component's region. Objects are plain pointers to the band's components, so the plan is usable
// only while those exist. The value -1 stands for no region, or for one that is not among the
// band's objects.
TppBandPlan TppBandPlan::Of(const TppBand& band) {
    TppBandPlan plan;
    plan.Objects = band.Objects();
    plan.Kinds.reserve(plan.Objects.size());
    plan.Parents.reserve(plan.Objects.size());
    for (const TppComponent* c : plan.Objects) {
        plan.Kinds.push_back(PrintKindOf(*c));
        auto it = std::find(plan.Objects.begin(), plan.Objects.end(), c->Region());
        plan.Parents.push_back(c->Region() == nullptr || it == plan.Objects.end()
                                   ? -1
                                   : static_cast<int>(it - plan.Objects.begin()));
    }
    return plan;
}

// Tells whether the same components stand in the same order and in the same regions. The lists are
// compared first because the loop uses one index for both. Sizes, texts and visibility are not
// compared, as LayoutBand reads them from the components on each run.
bool TppBandPlan::Matches(const TppBand& band) const {
    const auto& objects = band.Objects();
    if (objects != Objects) return false;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const TppRegion* region = objects[i]->Region();
        if (Parents[i] < 0 ? region != nullptr : Objects[static_cast<std::size_t>(Parents[i])] != region) return false;
    }
    return true;
}

// The plan has to match the band, since positions and casts are taken from it unchecked. The
// layout points to the components and does not own them.
TppBandLayout LayoutBand(const TppBand& band, const TppBandPlan& plan, float band_width) {
    return ppPaginate_detail::Builder(band, plan, band_width).Build();
}

// Answers the lowest legal cut after from and up to limit, or from itself if there is none, which
// tells the caller that nothing fits. With an item kept whole from 1 to 2 and a limit of 1.5, the
// limit is refused and the cut falls at 1. When relaxed, region spans are ignored but those of
// single items are not.
float TppBandLayout::BestCut(float from, float limit, bool relaxed) const {
    using ppPaginate_detail::kEps;
    auto legal = [&](float c) {
        for (const TppKeepSpan& k : Keeps) {
            if (relaxed && k.Region) continue;
            // Only a cut strictly inside a span is refused; one on its top or bottom edge is fine.
            if (k.Top + kEps < c && c < k.Bottom - kEps) return false;
        }
        for (const TppLaidItem& item : Items)
            if (item.ItemKind == TppLaidItem::Lines && !ppPaginate_detail::LinesAllowCut(item, c)) return false;
        return true;
    };
    float best = from;
    auto consider = [&](float c) {
        if (c > best + kEps && c <= limit + kEps && legal(c)) best = c;
    };
    consider(limit);
    // If the limit itself is not legal, the next legal place above it lies on the edge of some
    // item, span or text line, so trying those edges is enough. Their order does not matter
    // because consider keeps the lowest.
    for (const TppLaidItem& item : Items) {
        consider(item.Cmd.Top);
        consider(item.Bottom());
        if (item.ItemKind == TppLaidItem::Lines && item.LineHeight > 0 && limit > item.Cmd.Top) {
            // The last line boundary that fits: with a top of 1, lines of 0.2 and a limit of 1.75,
            // k is floor(3.75) = 3 and the candidate is 1.6.
            float k = std::floor((std::min(limit, item.Bottom()) - item.Cmd.Top + kEps) / item.LineHeight);
            consider(item.Cmd.Top + k * item.LineHeight);
        }
    }
    for (const TppKeepSpan& k : Keeps) {
        consider(k.Top);
        consider(k.Bottom);
    }
    // The tolerance in consider may let a candidate pass the limit by a hair; this takes it back.
    return std::min(best, limit);
}

// Places the whole band with its top at y. The commands are moved out, so the layout must not be
// emitted or measured again afterwards. The sources point into Items and last only as long as the
// layout does.
void TppBandLayout::EmitAll(float y, std::vector<TppDrawCommand>& out, std::vector<const TppLaidItem*>* sources) {
    for (TppLaidItem& item : Items) {
        TppDrawCommand& d = item.Cmd;
        if (item.ItemKind == TppLaidItem::Lines) {
            // The height is that of the printed lines, as in EmitPart, not the memo's designed
            // height, which may be larger.
            d.Height = static_cast<float>(item.LineTexts.size()) * item.LineHeight;
            d.Lines = item.LineTexts;
        }
        d.Top += y;
        out.push_back(std::move(d));
        if (sources != nullptr) sources->push_back(&item);
    }
}

// Uses the same rules as EmitPart: a Fixed item belongs to the part its top falls in, so one that
// merely reaches past the cut does not count, while a Frame counts as long as it extends below.
bool TppBandLayout::HasContentFrom(float at) const {
    using ppPaginate_detail::kEps;
    for (const TppLaidItem& item : Items) {
        switch (item.ItemKind) {
            case TppLaidItem::Fixed:
                if (item.Cmd.Top >= at - kEps) return true;
                break;
            case TppLaidItem::Lines:
                // The start of the last line decides: five lines of 0.2 from 1 start their last at
                // 1.8, so a cut at 1.8 leaves content and one at 2.0 does not.
                if (item.Cmd.Top + static_cast<float>(item.LineTexts.size() - 1) * item.LineHeight >= at - kEps)
                    return true;
                break;
            case TppLaidItem::Frame:
                if (item.Bottom() > at + kEps) return true;
                break;
        }
    }
    return false;
}

// Answers the band-level region that a cut at this place would divide, or null. A cut on a
// region's edge does not divide it.
const TppRegion* TppBandLayout::RegionAcross(float at) const {
    using ppPaginate_detail::kEps;
    for (const TppRegionSpan& r : Regions)
        if (r.Top + kEps < at && at < r.Bottom - kEps) return r.Region;
    return nullptr;
}

// Copies what lies between from and cut, with from landing at y on the page. The layout stays
// unchanged, so it can be called for one part after another, each starting at the cut of the one
// before. Both bounds are moved up by the same tolerance, so a Fixed item or text line near a cut
// goes into exactly one of the two parts.
void TppBandLayout::EmitPart(float from, float cut, float y, std::vector<TppDrawCommand>& out,
                             std::vector<const TppLaidItem*>* sources) const {
    using ppPaginate_detail::kEps;
    // The first part also holds what lies above the band's top.
    const float low = from <= 0 ? -std::numeric_limits<float>::max() : from - kEps;
    auto put = [&](const TppLaidItem& item, TppDrawCommand cmd) {
        out.push_back(std::move(cmd));
        if (sources != nullptr) sources->push_back(&item);
    };
    for (const TppLaidItem& item : Items) {
        const TppDrawCommand& d = item.Cmd;
        switch (item.ItemKind) {
            case TppLaidItem::Fixed:
                if (d.Top >= low && d.Top < cut - kEps) {
                    TppDrawCommand cmd = d;
                    cmd.Top = y + (d.Top - from);
                    put(item, std::move(cmd));
                } else if (item.Reprint && d.Top < from - kEps && item.TopRegion != nullptr) {
                    // The item was printed in an earlier part but its region continues across
                    // from, so it is repeated at its old distance from the region's top: with the
                    // region at 1, the item at 1.2 and y at 0.5, it lands at 0.7.
                    for (const TppRegionSpan& r : Regions) {
                        if (r.Region != item.TopRegion || !(r.Top + kEps < from && from < r.Bottom - kEps)) continue;
                        TppDrawCommand cmd = d;
                        cmd.Top = y + (d.Top - r.Top);
                        put(item, std::move(cmd));
                    }
                }
                break;
            case TppLaidItem::Lines: {
                // These start values mean that no line was found; the test after the loop relies
                // on first not being below last in that case.
                std::size_t first = item.LineTexts.size();
                std::size_t last = 0;
                for (std::size_t k = 0; k < item.LineTexts.size(); ++k) {
                    float t = d.Top + static_cast<float>(k) * item.LineHeight;
                    if (t >= low && t < cut - kEps) {
                        first = std::min(first, k);
                        last = k + 1;
                    }
                }
                if (first >= last) break;
                TppDrawCommand cmd = d;
                cmd.Text.clear();
                for (std::size_t k = first; k < last; ++k) {
                    if (k > first) cmd.Text += '\n';
                    cmd.Text += item.LineTexts[k];
                }
                cmd.Lines.assign(item.LineTexts.begin() + static_cast<std::ptrdiff_t>(first),
                                 item.LineTexts.begin() + static_cast<std::ptrdiff_t>(last));
                float top = d.Top + static_cast<float>(first) * item.LineHeight;
                cmd.Top = y + (top - from);
                cmd.Height = static_cast<float>(last - first) * item.LineHeight;
                put(item, std::move(cmd));
                break;
            }
            case TppLaidItem::Frame: {
                // The frame is clipped to the part: one from 1 to 4 cut at 3 is drawn 2 high first
                // and then 1 high from the top of the next part. The first part does not clip what
                // starts above the band.
                float top = from <= 0 ? d.Top : std::max(d.Top, from);
                float bottom = std::min(item.Bottom(), cut);
                // Skips a frame with no visible height in this part. One that is flat by itself,
                // such as a horizontal line, is still drawn, in the part its top falls in.
                if (bottom < top + kEps && !(d.Height <= kEps && d.Top >= low && d.Top < cut - kEps)) break;
                TppDrawCommand cmd = d;
                cmd.Top = y + (top - from);
                cmd.Height = std::max(0.0f, bottom - top);
                put(item, std::move(cmd));
                break;
            }
        }
    }
}

}  // namespace qv
