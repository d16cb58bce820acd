/*
 * Paints a page's draw commands onto a cairo context: commands measure in inches, cairo's user
 * space in points. DrawPage first takes up a changed context, then passes the commands in list
 * order to the Draw method for their kind, so later ones cover earlier ones. Text goes through two
 * caches: FontOf keeps a pango layout and line height per font, and RunOf keeps shaped lines
 * inside that font's entry. PictureOf keeps decoded pictures in the same way. The Draw methods
 * share cr_, so a change of clip, pen or scale is wrapped in cairo_save and cairo_restore.
 */
#include "platform/report/ppCairoPainter.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

#include "platform/report/TextMetrics.h"
#include "platform/report/TppPicture.h"
#include "platform/rtl/Exception.h"

namespace qv {

namespace ppCairoPainter_detail {

constexpr double kPt = 72.0;          // points per inch
constexpr double kPxToPt = 72.0 / 96;  // pen widths are pixels at 96 per inch

// Red sits in the lowest byte and blue in the third: 0xFF8000 gives red 0, green 128/255 and blue
// 1.
void SetColor(cairo_t* cr, TColor c) {
    cairo_set_source_rgb(cr, (c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, ((c >> 16) & 0xFF) / 255.0);
}

void Box(cairo_t* cr, const TppBox& b) { cairo_rectangle(cr, b.Left * kPt, b.Top * kPt, b.Width * kPt, b.Height * kPt); }

void ClipTo(cairo_t* cr, const TppBox& b) {
    Box(cr, b);
    cairo_clip(cr);
}

bool HasArea(const TppBox& b) { return b.Width > 0 && b.Height > 0; }

// The command's own box, where generation set no clip box.
TppBox ClipOf(const TppDrawCommand& cmd) {
    return HasArea(cmd.Clip) ? cmd.Clip : TppBox{cmd.Left, cmd.Top, cmd.Width, cmd.Height};
}

// A pen as cairo strokes it: false when it draws nothing.
bool SetPen(cairo_t* cr, TPenStyle style, TColor color, double width) {
    // A clear pen returns before cr is touched. Otherwise colour, width and dash stay set on cr,
    // so callers save and restore around the call.
    if (style == psClear) return false;
    SetColor(cr, color);
    cairo_set_line_width(cr, width);
    // Dash lengths grow with the pen but not below a width of 1, so thin dashes stay visible. A
    // 0.75 point psDash pen gets 6 * 1 * 1.5 = 9 on and 3 off; a 2 point one gets 18 and 6.
    const double u = width < 1 ? 1 : width;
    static constexpr double dash[] = {6, 2}, dot[] = {1, 1}, dash_dot[] = {3, 2, 1, 2}, dash_dot_dot[] = {3, 1, 1, 1, 1, 1};
    auto set = [&](const double* pattern, int n) {
        double scaled[6];
        for (int i = 0; i < n; ++i) scaled[i] = pattern[i] * u * 1.5;
        cairo_set_dash(cr, scaled, n, 0);
    };
    switch (style) {
        case psDash: set(dash, 2); break;
        case psDot: set(dot, 2); break;
        case psDashDot: set(dash_dot, 4); break;
        case psDashDotDot: set(dash_dot_dot, 6); break;
        // Solid has to clear the dash explicitly, since cairo keeps the last pattern in its state.
        default: cairo_set_dash(cr, nullptr, 0, 0); break;
    }
    return true;
}

double PenWidth(const TPen& pen) { return std::max(1, pen.Width) * kPxToPt; }

// Calls line(at) for each line of a hatch ruled from origin every 8 pixels that falls in [lo, hi].
template <class Line>
void HatchLines(double origin, double lo, double hi, Line line) {
    constexpr double step = 8 * kPxToPt;
    constexpr double kMaxLines = 10'000;  // far more than a page's width shows
    // Written as a negated comparison so that a NaN bound returns here too, as does an empty
    // range.
    if (!(hi >= lo)) return;
    // Lines are numbered from origin, not from lo, so a clipped shape keeps its pattern in place.
    // With origin 10, lo 12 and hi 30 the step is 6 points: first = ceil(2/6) = 1 and last =
    // floor(20/6) = 3, giving lines at 16, 22 and 28.
    const double first = std::ceil((lo - origin) / step), last = std::floor((hi - origin) / step);
    if (!(last >= first)) return;
    // The bound is applied while the count is still a double, which keeps the conversion to int in
    // range.
    const auto n = static_cast<int>(std::min(last - first + 1, kMaxLines));
    for (int i = 0; i < n; ++i) line(origin + (first + i) * step);
}

// The separators keep name and size apart: without them "F1" at size 12 and "F11" at size 2 would
// both read "F112". Colour is left out, so texts differing only in colour share an entry and its
// shaped lines; DrawText sets the colour itself.
std::string FontKey(const TppFont& f) {
    std::string key = f.Name;
    key += '\x1f';
    key += std::to_string(f.Size);
    key += '\x1f';
    key += static_cast<char>('0' + f.Style.Bits());
    return key;
}

}  // namespace ppCairoPainter_detail

TppCairoPainter::TppCairoPainter() {
    map_ = NewReportFontMap();
    context_ = pango_font_map_create_context(map_);
    ApplyReportFontOptions(context_);
    // User space is points: a point size is that many units.
    pango_cairo_context_set_resolution(context_, ppCairoPainter_detail::kPt);
}

TppCairoPainter::~TppCairoPainter() {
    // Each entry owns its layout and, through its runs, glyph copies and font references, so both
    // are released here.
    for (auto& [key, entry] : fonts_) {
        FreeRuns(entry);
        g_object_unref(entry.Layout);
    }
    for (auto& [key, held] : pictures_) cairo_surface_destroy(held.second);
    g_object_unref(context_);
    g_object_unref(map_);
}

void TppCairoPainter::DrawPage(cairo_t* cr, const TppPage& page) {
    if (cr != cr_) {
        cr_ = cr;
        cairo_matrix_t m;
        cairo_get_matrix(cr_, &m);
        // Only scale and rotation are compared. A mere shift leaves glyph shapes and advances
        // alone, so the shaped lines stay usable. On the first call matrix_ is empty and the
        // result is false.
        const bool same = matrix_ && m.xx == matrix_->xx && m.yy == matrix_->yy && m.xy == matrix_->xy &&
                          m.yx == matrix_->yx;
        matrix_ = m;
        // The context follows the surface's transformation and font options; layouts take it up,
        // and lines shaped for another scale are shaped again.
        pango_cairo_update_context(cr_, context_);
        ApplyReportFontOptions(context_);
        // Layouts cache what they worked out from the context, so each one has to be told that it
        // changed, even when the matrix is the same.
        for (auto& [key, entry] : fonts_) {
            if (!same) FreeRuns(entry);
            pango_layout_context_changed(entry.Layout);
        }
        if (!same) runs_ = 0;
    }
    for (const TppDrawCommand& cmd : page.DrawCommands) {
        switch (cmd.Kind) {
            case dkText:
            case dkMemo: DrawText(cmd); break;
            case dkShape: DrawShape(cmd); break;
            case dkLine: DrawLine(cmd); break;
            case dkImage: DrawImage(cmd); break;
            case dkCheckBox: DrawCheckBox(cmd); break;
            case dkOutline: break;  // bookmarks, for devices that keep them
        }
    }
}

// Runs drawn by the layout hold null in both pointers, hence the checks. The method is static and
// can't lower runs_, so callers that empty the fonts' runs reset the count themselves.
void TppCairoPainter::FreeRuns(FontEntry& font) {
    for (auto& [text, run] : font.Runs) {
        if (run.Glyphs != nullptr) pango_glyph_string_free(run.Glyphs);
        if (run.Font != nullptr) g_object_unref(run.Font);
    }
    font.Runs.clear();
}

TppCairoPainter::FontEntry& TppCairoPainter::FontOf(const TppFont& font) {
    // The kept pointer stays valid as fonts_ grows: an unordered_map doesn't move its elements on
    // rehash, and nothing erases from fonts_.
    if (last_entry_ != nullptr && font == last_font_) return *last_entry_;
    auto [it, added] = fonts_.try_emplace(ppCairoPainter_detail::FontKey(font));
    FontEntry& entry = it->second;
    last_font_ = font;
    last_entry_ = &entry;
    if (!added) return entry;
    entry.Decorated = font.Style.Contains(fsUnderline) || font.Style.Contains(fsStrikeOut);
    entry.Layout = pango_layout_new(context_);
    PangoFontDescription* desc = NewPangoFontDescription(font);
    pango_layout_set_font_description(entry.Layout, desc);
    pango_font_description_free(desc);
    if (entry.Decorated) {
        PangoAttrList* attrs = pango_attr_list_new();
        if (font.Style.Contains(fsUnderline)) pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
        if (font.Style.Contains(fsStrikeOut)) pango_attr_list_insert(attrs, pango_attr_strikethrough_new(TRUE));
        pango_layout_set_attributes(entry.Layout, attrs);
        pango_attr_list_unref(attrs);
    }
    // One sample with a capital and a descender gives the height by which every line in this font
    // advances, empty lines included. Pango counts in 1/PANGO_SCALE units, so 14336 / 1024 is 14
    // points.
    pango_layout_set_text(entry.Layout, "Ag", 2);
    PangoRectangle logical{};
    pango_layout_get_extents(entry.Layout, nullptr, &logical);
    entry.LineHeight = static_cast<double>(logical.height) / PANGO_SCALE;
    return entry;
}

// Shaping is most of a text's cost, and report columns repeat their values: each font keeps the
// lines it shaped (up to a bound for the job).
const TppCairoPainter::Run& TppCairoPainter::RunOf(FontEntry& font, const std::string& line) {
    constexpr std::size_t kMaxRuns = 50'000;
    auto found = font.Runs.find(line);
    if (found != font.Runs.end()) return found->second;
    // The bound counts lines over all fonts, and reaching it empties all of them. Any Run
    // reference returned earlier is then dead, so a caller must finish with one run before asking
    // for the next, as DrawText does.
    if (runs_ >= kMaxRuns) {
        for (auto& [key, entry] : fonts_) FreeRuns(entry);
        runs_ = 0;
    }
    // Pango needs valid UTF-8. The check also fails on an embedded zero byte, and such a line is
    // shaped from its PangoSafeText form instead.
    if (g_utf8_validate(line.data(), static_cast<gssize>(line.size()), nullptr)) {
        pango_layout_set_text(font.Layout, line.data(), static_cast<int>(line.size()));
    } else {
        text_ = PangoSafeText(line);
        pango_layout_set_text(font.Layout, text_.data(), static_cast<int>(text_.size()));
    }
    Run run;
    PangoRectangle logical{};
    pango_layout_get_extents(font.Layout, nullptr, &logical);
    run.Width = static_cast<double>(logical.width) / PANGO_SCALE;
    run.Baseline = static_cast<double>(pango_layout_get_baseline(font.Layout)) / PANGO_SCALE;
    PangoLayoutLine* first = pango_layout_get_line_readonly(font.Layout, 0);
    // Glyphs can be kept only when one run in one font makes up the whole line. They are copied,
    // and the font referenced, because the layout drops its own with the next text it is given.
    if (!font.Decorated && pango_layout_get_line_count(font.Layout) == 1 && first != nullptr &&
        first->runs != nullptr && first->runs->next == nullptr) {
        auto* item = static_cast<PangoGlyphItem*>(first->runs->data);
        run.Font = static_cast<PangoFont*>(g_object_ref(item->item->analysis.font));
        run.Glyphs = pango_glyph_string_copy(item->glyphs);
    }
    ++runs_;
    // Stored under the original bytes, not the converted text, so the same line is found again.
    // The map's copy of the two pointers is now the owner, released by FreeRuns.
    return font.Runs.emplace(line, run).first->second;
}

void TppCairoPainter::DrawText(const TppDrawCommand& cmd) {
    using namespace ppCairoPainter_detail;
    const TppBox clip = ClipOf(cmd);
    // The background comes before the check for empty lines, so a text without lines still fills
    // its box.
    if (!cmd.Transparent) {
        SetColor(cr_, cmd.Color);
        Box(cr_, clip);
        cairo_fill(cr_);
    }
    if (cmd.Lines.empty()) return;
    FontEntry& font = FontOf(cmd.Font);
    const double left = cmd.Left * kPt;
    const double width = cmd.Width * kPt;
    // Lines are measured first: a text inside its box needs no clip.
    bool clipped = font.LineHeight * static_cast<double>(cmd.Lines.size()) > clip.Height * kPt + 0.01 ||
                   cmd.Left < clip.Left - 1e-4f || cmd.Top < clip.Top - 1e-4f ||
                   cmd.Left + cmd.Width > clip.Left + clip.Width + 1e-4f;
    // The test above allows a small tolerance for rounding. Three lines of 14 points need 42, so a
    // clip box 0.5 inch (36 points) high sets clipped. The clip itself waits for the first line
    // that needs it and then holds for the rest.
    bool saved = false;
    SetColor(cr_, cmd.Font.Color);
    double y = cmd.Top * kPt;
    for (const std::string& line : cmd.Lines) {
        if (!line.empty()) {
            const Run& run = RunOf(font, line);
            const double w = run.Width;
            // With a width of 100 and a run of 60, right alignment shifts x by 40 and centring by
            // 20. A run of 120 centred starts 10 points left of the box; being wider than the box,
            // it turns the clip on below.
            double x = left;
            if (cmd.TextAlignment == taRightJustified)
                x = left + width - w;
            else if (cmd.TextAlignment == taCentered)
                x = left + (width - w) / 2;
            if (!saved && (clipped || w > width + 0.01)) {
                cairo_save(cr_);
                ClipTo(cr_, clip);
                saved = true;
            }
            if (run.Glyphs != nullptr) {
                // Glyph strings are placed by their baseline, while the layout below is placed by
                // its top left corner, so only this branch adds Baseline.
                cairo_move_to(cr_, x, y + run.Baseline);
                pango_cairo_show_glyph_string(cr_, run.Font, run.Glyphs);
            } else {
                // Several runs (fallback fonts, decorations): the layout draws the line.
                text_ = PangoSafeText(line);
                // The text has to be set again: if RunOf found the line in its cache, the layout
                // still holds whatever was shaped last.
                pango_layout_set_text(font.Layout, text_.data(), static_cast<int>(text_.size()));
                cairo_move_to(cr_, x, y);
                pango_cairo_show_layout(cr_, font.Layout);
            }
        }
        y += font.LineHeight;
    }
    if (saved) cairo_restore(cr_);
}

void TppCairoPainter::DrawShape(const TppDrawCommand& cmd) {
    using namespace ppCairoPainter_detail;
    const double pen = PenWidth(cmd.Pen);
    const bool stroke = cmd.Pen.Style != psClear;
    // The pen stays inside the box.
    const double inset = stroke ? pen / 2 : 0;
    const double x = cmd.Left * kPt + inset, y = cmd.Top * kPt + inset;
    // A one pixel pen is 0.75 points wide, so a 72 point side shrinks to 71.25. A box thinner than
    // its pen ends at zero instead of a negative size.
    const double w = std::max(0.0, cmd.Width * kPt - 2 * inset), h = std::max(0.0, cmd.Height * kPt - 2 * inset);
    // Filling, clipping and stroking each consume cairo's current path, so it is built anew for
    // each of them.
    auto path = [&] {
        if (cmd.Shape == stRoundRect) {
            // The corner radius is a quarter of the shorter side: 40 by 20 gives 5. The arcs run
            // clockwise from the top right corner, and cairo joins each to the next with a
            // straight edge.
            const double r = std::min(w, h) / 4;
            cairo_new_sub_path(cr_);
            cairo_arc(cr_, x + w - r, y + r, r, -M_PI / 2, 0);
            cairo_arc(cr_, x + w - r, y + h - r, r, 0, M_PI / 2);
            cairo_arc(cr_, x + r, y + h - r, r, M_PI / 2, M_PI);
            cairo_arc(cr_, x + r, y + r, r, M_PI, 3 * M_PI / 2);
            cairo_close_path(cr_);
        } else {
            cairo_rectangle(cr_, x, y, w, h);
        }
    };
    cairo_save(cr_);
    ClipTo(cr_, ClipOf(cmd));
    if (cmd.Brush.Style == bsSolid) {
        SetColor(cr_, cmd.Brush.Color);
        path();
        cairo_fill(cr_);
    } else if (cmd.Brush.Style == bsCross) {
        // Clipping to the shape itself keeps hatch lines out of rounded corners.
        path();
        cairo_clip(cr_);
        SetColor(cr_, cmd.Brush.Color);
        cairo_set_line_width(cr_, kPxToPt);
        // Only the lines inside the clip and the page are drawn, and never more than a bound: a box
        // far off the page or many pages wide stays cheap.
        double cx0 = 0, cy0 = 0, cx1 = 0, cy1 = 0;
        cairo_clip_extents(cr_, &cx0, &cy0, &cx1, &cy1);
        HatchLines(x, std::max(x, cx0), std::min(x + w, cx1), [&](double gx) {
            cairo_move_to(cr_, gx, y);
            cairo_line_to(cr_, gx, y + h);
        });
        HatchLines(y, std::max(y, cy0), std::min(y + h, cy1), [&](double gy) {
            cairo_move_to(cr_, x, gy);
            cairo_line_to(cr_, x + w, gy);
        });
        cairo_stroke(cr_);
        // Cairo's clip can only shrink, so the hatch's clip is reset and the command's set again.
        // Otherwise the outline would lose the half of its width that lies outside the path.
        cairo_reset_clip(cr_);
        ClipTo(cr_, ClipOf(cmd));
    }
    if (stroke && SetPen(cr_, cmd.Pen.Style, cmd.Pen.Color, pen)) {
        path();
        cairo_stroke(cr_);
    }
    cairo_restore(cr_);
}

void TppCairoPainter::DrawLine(const TppDrawCommand& cmd) {
    using namespace ppCairoPainter_detail;
    const double weight = cmd.Weight > 0 ? cmd.Weight : kPxToPt;
    cairo_save(cr_);
    if (!SetPen(cr_, cmd.Pen.Style, cmd.Pen.Color, weight)) {
        cairo_restore(cr_);
        return;
    }
    const double l = cmd.Left * kPt, t = cmd.Top * kPt, r = (cmd.Left + cmd.Width) * kPt,
                 b = (cmd.Top + cmd.Height) * kPt;
    // The line lies inside the box at its edge; a double line adds a second one a weight further in.
    const int count = cmd.LineStyle == lsDouble ? 2 : 1;
    for (int i = 0; i < count; ++i) {
        // With a weight of 1 the centres lie at 0.5 and 2.5, so the two lines cover 0 to 1 and 2
        // to 3 with a gap of one weight between them.
        const double off = weight / 2 + i * 2 * weight;
        switch (cmd.LinePosition) {
            case lpTop:
                cairo_move_to(cr_, l, t + off);
                cairo_line_to(cr_, r, t + off);
                break;
            case lpBottom:
                cairo_move_to(cr_, l, b - off);
                cairo_line_to(cr_, r, b - off);
                break;
            case lpLeft:
                cairo_move_to(cr_, l + off, t);
                cairo_line_to(cr_, l + off, b);
                break;
            case lpRight:
                cairo_move_to(cr_, r - off, t);
                cairo_line_to(cr_, r - off, b);
                break;
        }
    }
    cairo_stroke(cr_);
    cairo_restore(cr_);
}

cairo_surface_t* TppCairoPainter::PictureOf(const std::shared_ptr<const TppPicture>& picture) {
    auto it = pictures_.find(picture.get());
    if (it != pictures_.end()) return it->second.second;
    cairo_surface_t* surface = picture->CreateSurface();
    // The surface belongs to pictures_ and is destroyed with the painter, so callers only borrow
    // it.
    pictures_.emplace(picture.get(), std::make_pair(picture, surface));
    return surface;
}

void TppCairoPainter::DrawImage(const TppDrawCommand& cmd) {
    using namespace ppCairoPainter_detail;
    // Sizes of zero or less stop here, before they become divisors in the stretch below.
    if (!cmd.Picture || cmd.Picture->PixelWidth() <= 0 || cmd.Picture->PixelHeight() <= 0) return;
    cairo_surface_t* image = PictureOf(cmd.Picture);
    const double pw = cmd.Picture->PixelWidth(), ph = cmd.Picture->PixelHeight();
    const double bw = cmd.Width * kPt, bh = cmd.Height * kPt;
    // Unstretched, a picture's pixels are screen pixels (96 per inch).
    double sx = kPxToPt, sy = kPxToPt;
    if (cmd.Stretch) {
        if (bw <= 0 || bh <= 0) return;  // nothing to show; a zero scale would break the drawing
        sx = bw / pw;
        sy = bh / ph;
        // The smaller scale makes the whole picture fit. 200 by 100 pixels in a 72 point square
        // give 0.36 and 0.72; using 0.36 for both draws 72 by 36, and Center then moves it down by
        // 18.
        if (cmd.MaintainAspectRatio) sx = sy = std::min(sx, sy);
    }
    double x = cmd.Left * kPt, y = cmd.Top * kPt;
    if (cmd.Center) {
        x += (bw - pw * sx) / 2;
        y += (bh - ph * sy) / 2;
    }
    cairo_save(cr_);
    // The clip is set before the transformation because its box is in page points. Translating
    // before scaling likewise keeps x and y in points.
    ClipTo(cr_, ClipOf(cmd));
    cairo_translate(cr_, x, y);
    cairo_scale(cr_, sx, sy);
    cairo_set_source_surface(cr_, image, 0, 0);
    cairo_paint(cr_);
    cairo_restore(cr_);
}

void TppCairoPainter::DrawCheckBox(const TppDrawCommand& cmd) {
    using namespace ppCairoPainter_detail;
    const double side = std::min(cmd.Width, cmd.Height) * kPt;
    const double x = cmd.Left * kPt, y = cmd.Top * kPt;
    cairo_save(cr_);
    SetPen(cr_, psSolid, cmd.Font.Color, kPxToPt);
    // Half a pen's inset keeps the frame inside the square: a side of 12 strokes a square of 11.25
    // starting at 0.375.
    cairo_rectangle(cr_, x + kPxToPt / 2, y + kPxToPt / 2, side - kPxToPt, side - kPxToPt);
    cairo_stroke(cr_);
    if (cmd.Checked) {
        // The tick is a tenth of the side thick, but at least one pixel: 1.2 points for a side of
        // 12, and 0.75 for sides under 7.5.
        cairo_set_line_width(cr_, std::max(kPxToPt, side / 10));
        cairo_move_to(cr_, x + side * 0.2, y + side * 0.55);
        cairo_line_to(cr_, x + side * 0.42, y + side * 0.78);
        cairo_line_to(cr_, x + side * 0.8, y + side * 0.25);
        cairo_stroke(cr_);
    }
    cairo_restore(cr_);
}

}  // namespace qv
