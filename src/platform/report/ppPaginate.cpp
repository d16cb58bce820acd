#include "platform/report/ppPaginate.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "platform/report/TextMetrics.h"
#include "platform/report/TppBand.h"
#include "platform/report/TppComponent.h"
#include "platform/rtl/Strings.h"

namespace qv {

namespace ppPaginate_detail {

constexpr float kEps = 1e-4f;

// Geometry of one component after stretching: its own shift inside its container and its size.
struct Geo {
    float Shift = 0;
    float Left = 0;
    float Width = 0;
    float Height = 0;
    float Grow = 0;
    std::vector<std::string> Lines;  // stretching memos: their printed lines
    float LineHeight = 0;
};

bool EffectivelyVisible(const TppComponent* c) {
    for (const TppComponent* p = c; p != nullptr; p = p->Region())
        if (!p->Visible) return false;
    return true;
}

bool IsFrameShape(const TppComponent* c) {
    return (dynamic_cast<const TppShape*>(c) != nullptr || dynamic_cast<const TppLine*>(c) != nullptr) &&
           (c->ParentHeight || c->StretchWithParent);
}

class Builder {
public:
    Builder(const TppBand& band, float band_width)
        : band_(band), dynamic_(band.PrintHeight == phDynamic), band_width_(band_width) {}

    TppBandLayout Build() {
        const auto& objects = band_.Objects();
        // Children of each container (the band: nullptr), in z-order.
        for (TppComponent* c : objects)
            if (EffectivelyVisible(c)) kids_[c->Region()].push_back(c);
        float content_bottom = LayoutContainer(nullptr, 0, band_width_, 0);
        TppBandLayout out;
        out.Height = dynamic_ ? std::max(band_.Height, content_bottom + band_.BottomOffset) : band_.Height;
        if (kids_.empty()) out.Height = dynamic_ ? std::max(band_.Height, band_.BottomOffset) : band_.Height;
        for (TppComponent* c : objects)
            if (EffectivelyVisible(c)) Emit(c, out);
        return out;
    }

private:
    // Lays out the children of the container (a region, or the band for nullptr); answers the
    // lowest bottom of the children that do not take their size from it (container coordinates
    // before the container's own shift).
    float LayoutContainer(const TppRegion* container, float left, float width, float container_grow) {
        auto it = kids_.find(container);
        if (it == kids_.end()) return 0;
        std::vector<TppComponent*>& kids = it->second;
        bool any_grow = false;
        for (TppComponent* c : kids) {
            Geo& g = geo_[c];
            g.Left = c->ParentWidth ? left : c->Left;
            g.Width = c->ParentWidth ? width : c->Width;
            g.Height = c->Height;
            if (auto* memo = dynamic_cast<const TppMemo*>(c); memo != nullptr && memo->Stretch && dynamic_) {
                g.Lines = MemoPrintLines(memo->Font, memo->Lines, g.Width, memo->WordWrap);
                g.LineHeight = TextHeightInches(memo->Font);
                g.Height = std::max(c->Height, g.LineHeight * static_cast<float>(g.Lines.size()));
            } else if (auto* region = dynamic_cast<const TppRegion*>(c)) {
                float inner = LayoutContainer(region, g.Left, g.Width, 0);
                if (region->Stretch && dynamic_)
                    g.Height = std::max(c->Height, inner - c->Top + region->BottomOffset);
            }
            g.Grow = std::max(0.0f, g.Height - c->Height);
            any_grow = any_grow || g.Grow > 0;
        }
        if (any_grow) {
            // A component below a grown one moves down by the growth (and by what moved that one).
            std::vector<TppComponent*> by_top = kids;
            std::stable_sort(by_top.begin(), by_top.end(),
                             [](const TppComponent* a, const TppComponent* b) { return a->Top < b->Top; });
            for (std::size_t i = 0; i < by_top.size(); ++i) {
                Geo& gi = geo_[by_top[i]];
                for (std::size_t j = 0; j < i; ++j) {
                    const Geo& gj = geo_[by_top[j]];
                    if (gj.Grow > 0 && by_top[j]->Top + by_top[j]->Height <= by_top[i]->Top + kEps)
                        gi.Shift = std::max(gi.Shift, gj.Shift + gj.Grow);
                }
            }
        }
        float bottom = 0;
        for (TppComponent* c : kids) {
            if (IsFrameShape(c) || c->ParentHeight) continue;
            const Geo& g = geo_[c];
            bottom = std::max(bottom, c->Top + g.Shift + g.Height);
        }
        (void)container_grow;
        return bottom;
    }

    float AbsTop(const TppComponent* c) {
        float top = c->Top + geo_[c].Shift;
        for (const TppComponent* p = c->Region(); p != nullptr; p = p->Region()) top += geo_[p].Shift;
        return top;
    }

    // Sizes that follow the region (ParentHeight, StretchWithParent), now that it is laid out.
    void FollowParent(const TppComponent* c, Geo& g) {
        const TppRegion* region = c->Region();
        float parent_top = region != nullptr ? AbsTop(region) : 0;
        float parent_height = region != nullptr ? geo_[region].Height : band_height_hint_;
        float parent_grow = region != nullptr ? geo_[region].Grow : 0;
        if (c->ParentHeight)
            g.Height = std::max(0.0f, parent_height - (AbsTop(c) - parent_top));
        else if (c->StretchWithParent)
            g.Height = c->Height + parent_grow;
    }

    static const TppRegion* OutermostRegion(const TppComponent* c) {
        const TppRegion* top = nullptr;
        for (const TppRegion* r = c->Region(); r != nullptr; r = r->Region()) top = r;
        return top;
    }

    static bool InReprintingRegion(const TppComponent* c) {
        for (const TppRegion* r = c->Region(); r != nullptr; r = r->Region())
            if (r->ReprintOnOverFlow) return true;
        return false;
    }

    // Inside regions that all stretch (a KeepTogether one is kept by its own span).
    bool InStretchingRegion(const TppComponent* c) const {
        if (c->Region() == nullptr || !dynamic_) return false;
        for (const TppRegion* r = c->Region(); r != nullptr; r = r->Region())
            if (!r->Stretch) return false;
        return true;
    }

    void Emit(const TppComponent* c, TppBandLayout& out) {
        Geo& g = geo_[c];
        if (c->Region() == nullptr) band_height_hint_ = out.Height;
        FollowParent(c, g);
        TppLaidItem item;
        TppDrawCommand& d = item.Cmd;
        d.ComponentName = c->Name();
        d.Left = g.Left;
        d.Top = AbsTop(c);
        d.Width = g.Width;
        d.Height = g.Height;
        d.Font = c->Font;
        item.Source = c;
        item.TopRegion = OutermostRegion(c);
        bool splittable_place = c->Region() == nullptr || InStretchingRegion(c);

        if (auto* region = dynamic_cast<const TppRegion*>(c)) {
            d.Kind = dkShape;
            d.Shape = stRectangle;
            d.Brush = region->Brush;
            if (region->Transparent) d.Brush.Style = bsClear;
            d.Pen = region->Pen;
            d.Transparent = region->Transparent;
            bool cuttable = region->Stretch && dynamic_;
            if (c->Region() == nullptr) out.Regions.push_back({region, d.Top, d.Top + d.Height});
            if (!cuttable || !splittable_place || region->KeepTogether)
                out.Keeps.push_back({d.Top, d.Top + d.Height, true});
            if (region->Transparent && region->Pen.Style == psClear) return;
            item.ItemKind = cuttable && splittable_place ? TppLaidItem::Frame : TppLaidItem::Fixed;
            out.Items.push_back(std::move(item));
            return;
        }
        if (auto* memo = dynamic_cast<const TppMemo*>(c)) {
            d.Kind = dkMemo;
            d.TextAlignment = memo->TextAlignment;
            d.WordWrap = memo->WordWrap;
            d.Transparent = memo->Transparent;
            d.Color = memo->Color;
            if (memo->Stretch && dynamic_ && !memo->KeepTogether && splittable_place && !g.Lines.empty()) {
                item.ItemKind = TppLaidItem::Lines;
                item.LineHeight = g.LineHeight;
                item.LineTexts = std::move(g.Lines);
                d.Text = JoinLines(item.LineTexts, 0, item.LineTexts.size());
            } else {
                d.Text = g.Lines.empty() ? JoinLines(memo->Lines, 0, memo->Lines.size())
                                         : JoinLines(g.Lines, 0, g.Lines.size());
            }
        } else if (auto* text = dynamic_cast<const TppCustomText*>(c)) {
            d.Kind = dkText;
            d.Text = text->Text();
            d.TextAlignment = text->TextAlignment;
            d.WordWrap = text->WordWrap;
            d.Transparent = text->Transparent;
            d.Color = text->Color;
        } else if (auto* image = dynamic_cast<const TppImage*>(c)) {
            d.Kind = dkImage;
            d.Picture = image->Picture();
            d.Stretch = image->Stretch;
            d.MaintainAspectRatio = image->MaintainAspectRatio;
            d.Center = image->Center;
            d.Transparent = image->Transparent;
        } else if (auto* shape = dynamic_cast<const TppShape*>(c)) {
            d.Kind = dkShape;
            d.Shape = shape->Shape;
            d.Brush = shape->Brush;
            d.Pen = shape->Pen;
        } else if (auto* line = dynamic_cast<const TppLine*>(c)) {
            d.Kind = dkLine;
            d.LinePosition = line->Position;
            d.LineStyle = line->Style;
            d.Weight = line->Weight;
            d.Pen = line->Pen;
            d.Brush = line->Brush;
        } else if (auto* box = dynamic_cast<const TppCheckBox*>(c)) {
            d.Kind = dkCheckBox;
            d.Checked = box->Checked;
            d.Transparent = box->Transparent;
        }
        if (item.ItemKind != TppLaidItem::Lines) {
            if (IsFrameShape(c) && InStretchingRegion(c))
                item.ItemKind = TppLaidItem::Frame;
            else
                out.Keeps.push_back({d.Top, d.Top + d.Height, false});
        }
        item.Reprint = item.ItemKind == TppLaidItem::Fixed && InReprintingRegion(c);
        out.Items.push_back(std::move(item));
    }

    static std::string JoinLines(const std::vector<std::string>& lines, std::size_t from, std::size_t to) {
        std::string s;
        for (std::size_t i = from; i < to; ++i) {
            if (i > from) s += '\n';
            s += lines[i];
        }
        return s;
    }

    const TppBand& band_;
    bool dynamic_;
    float band_width_;
    float band_height_hint_ = 0;
    std::unordered_map<const TppRegion*, std::vector<TppComponent*>> kids_;
    std::unordered_map<const TppComponent*, Geo> geo_;
};

bool LinesAllowCut(const TppLaidItem& item, float c) {
    if (c <= item.Cmd.Top + kEps || c >= item.Bottom() - kEps) return true;
    float k = (c - item.Cmd.Top) / item.LineHeight;
    return std::fabs(k - std::round(k)) * item.LineHeight < kEps * 10;
}

}  // namespace ppPaginate_detail

std::vector<std::string> MemoPrintLines(const TFont& font, const std::vector<std::string>& lines, float width,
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
            if (!current.empty() && TextWidthInches(font, candidate) > width) {
                out.push_back(std::move(current));
                current = std::move(word);
            } else {
                current = std::move(candidate);
            }
            i = end + 1;
        }
        out.push_back(std::move(current));
    }
    return out;
}

TppBandLayout LayoutBand(const TppBand& band, float band_width) {
    return ppPaginate_detail::Builder(band, band_width).Build();
}

float TppBandLayout::BestCut(float from, float limit, bool relaxed) const {
    using ppPaginate_detail::kEps;
    auto legal = [&](float c) {
        for (const TppKeepSpan& k : Keeps) {
            if (relaxed && k.Region) continue;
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
    for (const TppLaidItem& item : Items) {
        consider(item.Cmd.Top);
        consider(item.Bottom());
        if (item.ItemKind == TppLaidItem::Lines && item.LineHeight > 0 && limit > item.Cmd.Top) {
            float k = std::floor((std::min(limit, item.Bottom()) - item.Cmd.Top + kEps) / item.LineHeight);
            consider(item.Cmd.Top + k * item.LineHeight);
        }
    }
    for (const TppKeepSpan& k : Keeps) {
        consider(k.Top);
        consider(k.Bottom);
    }
    return std::min(best, limit);
}

const TppRegion* TppBandLayout::RegionAcross(float at) const {
    using ppPaginate_detail::kEps;
    for (const TppRegionSpan& r : Regions)
        if (r.Top + kEps < at && at < r.Bottom - kEps) return r.Region;
    return nullptr;
}

void TppBandLayout::EmitPart(float from, float cut, float y, std::vector<TppDrawCommand>& out,
                             std::vector<const TppLaidItem*>* sources) const {
    using ppPaginate_detail::kEps;
    auto put = [&](const TppLaidItem& item, TppDrawCommand cmd) {
        out.push_back(std::move(cmd));
        if (sources != nullptr) sources->push_back(&item);
    };
    for (const TppLaidItem& item : Items) {
        const TppDrawCommand& d = item.Cmd;
        switch (item.ItemKind) {
            case TppLaidItem::Fixed:
                if (d.Top >= from - kEps && d.Top < cut - kEps) {
                    TppDrawCommand cmd = d;
                    cmd.Top = y + (d.Top - from);
                    put(item, std::move(cmd));
                } else if (item.Reprint && d.Top < from - kEps && item.TopRegion != nullptr) {
                    for (const TppRegionSpan& r : Regions) {
                        if (r.Region != item.TopRegion || !(r.Top + kEps < from && from < r.Bottom - kEps)) continue;
                        TppDrawCommand cmd = d;
                        cmd.Top = y + (d.Top - r.Top);
                        put(item, std::move(cmd));
                    }
                }
                break;
            case TppLaidItem::Lines: {
                std::size_t first = item.LineTexts.size();
                std::size_t last = 0;
                for (std::size_t k = 0; k < item.LineTexts.size(); ++k) {
                    float t = d.Top + static_cast<float>(k) * item.LineHeight;
                    if (t >= from - kEps && t < cut - kEps) {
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
                float top = d.Top + static_cast<float>(first) * item.LineHeight;
                cmd.Top = y + (top - from);
                cmd.Height = static_cast<float>(last - first) * item.LineHeight;
                put(item, std::move(cmd));
                break;
            }
            case TppLaidItem::Frame: {
                float top = std::max(d.Top, from);
                float bottom = std::min(item.Bottom(), cut);
                if (bottom < top + kEps && !(d.Height <= kEps && d.Top >= from - kEps && d.Top < cut - kEps)) break;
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
