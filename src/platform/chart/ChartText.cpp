#include <cairo.h>
#include <pango/pangocairo.h>

#include <mutex>
#include <string>

#include "platform/chart/ChartCanvas.h"
#include "platform/report/TextMetrics.h"

namespace qv::chart_detail {

namespace charttext_detail {

// The charts' own pango font map, made by the report engine on its font configuration. Pango font
// maps are not thread-safe: every layout is made, measured and drawn under the lock. Measures use a
// context that drawing never touches, so a text measures the same whatever was drawn before; both
// lay out with the report engine's font options, so a text drawn takes the room it measured.
struct ChartFonts {
    std::mutex mu;
    PangoFontMap* map = nullptr;
    PangoContext* measure = nullptr;
    PangoContext* draw = nullptr;

    ChartFonts() {
        map = NewReportFontMap();
        pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(map), 96.0);
        for (PangoContext** c : {&measure, &draw}) {
            *c = pango_font_map_create_context(map);
            ApplyReportFontOptions(*c);
            // Chart pixels are grey-smoothed whatever the surface would choose.
            cairo_font_options_t* options = cairo_font_options_copy(pango_cairo_context_get_font_options(*c));
            cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
            pango_cairo_context_set_font_options(*c, options);
            cairo_font_options_destroy(options);
        }
    }
};

ChartFonts& Fonts() {
    static ChartFonts fonts;
    return fonts;
}

// The one place texts meet pango: lays the text out in the font and, with a cairo context, draws it.
TextSize LayOutText(cairo_t* cr, const TppFont& font, std::string_view text, double x, double y, int angle,
                    TColor color) {
    auto& fonts = charttext_detail::Fonts();
    std::lock_guard lock(fonts.mu);
    PangoContext* context = cr != nullptr ? fonts.draw : fonts.measure;
    if (cr != nullptr) pango_cairo_update_context(cr, context);
    PangoLayout* layout = pango_layout_new(context);
    PangoFontDescription* desc = NewPangoFontDescription(font);
    pango_layout_set_font_description(layout, desc);
    pango_font_description_free(desc);
    const std::string valid = PangoSafeText(text);
    pango_layout_set_text(layout, valid.data(), static_cast<int>(valid.size()));
    PangoRectangle logical{};
    pango_layout_get_extents(layout, nullptr, &logical);
    TextSize size{static_cast<double>(logical.width) / PANGO_SCALE, static_cast<double>(logical.height) / PANGO_SCALE};
    if (cr != nullptr) {
        cairo_save(cr);
        cairo_translate(cr, x, y);
        if (angle != 0) cairo_rotate(cr, -angle * G_PI / 180.0);
        SetColor(cr, color == clDefault ? font.Color : color);
        pango_cairo_update_layout(cr, layout);
        cairo_move_to(cr, -static_cast<double>(logical.x) / PANGO_SCALE, 0);
        pango_cairo_show_layout(cr, layout);
        cairo_restore(cr);
    }
    g_object_unref(layout);
    return size;
}

}  // namespace charttext_detail

TextSize MeasureChartText(const TppFont& font, std::string_view text) {
    return charttext_detail::LayOutText(nullptr, font, text, 0, 0, 0, clDefault);
}

double LineHeight(const TppFont& font) { return MeasureChartText(font, "Ag").Height; }

void DrawChartText(cairo_t* cr, const TppFont& font, std::string_view text, double x, double y, int angle,
                   TColor color) {
    if (text.empty()) return;
    charttext_detail::LayOutText(cr, font, text, x, y, angle, color);
}

}  // namespace qv::chart_detail
