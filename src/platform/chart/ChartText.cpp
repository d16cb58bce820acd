#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <mutex>
#include <string>

#include "platform/chart/ChartCanvas.h"
#include "platform/report/TextMetrics.h"
#include "platform/rtl/Exception.h"
#include "qv/ReportFontsConf.h"

namespace qv::chart_detail {

namespace charttext_detail {

// The charts' pango font map on the report engine's font configuration. Pango font maps are not
// thread-safe: every layout is made, measured and drawn under the lock. Measures use a context that
// drawing never touches, so a text measures the same whatever was drawn before; both lay out
// unhinted, so a text drawn takes the room it measured.
struct ChartFonts {
    std::mutex mu;
    PangoFontMap* map = nullptr;
    PangoContext* measure = nullptr;
    PangoContext* draw = nullptr;

    ChartFonts() {
        FcConfig* config = FcConfigCreate();
        if (config == nullptr ||
            !FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(kReportFontsConf), FcTrue) ||
            !FcConfigBuildFonts(config))
            throw Exception("The chart engine's font configuration could not be loaded");
        map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
        if (map == nullptr) throw Exception("The chart engine could not make its pango font map");
        pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map), config);
        FcConfigDestroy(config);
        pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(map), 96.0);
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
        for (PangoContext** c : {&measure, &draw}) {
            *c = pango_font_map_create_context(map);
            pango_cairo_context_set_font_options(*c, options);
            pango_context_set_round_glyph_positions(*c, FALSE);
        }
        cairo_font_options_destroy(options);
    }
};

ChartFonts& Fonts() {
    static ChartFonts fonts;
    return fonts;
}

// The one place texts meet pango: lays the text out in the font and, with a cairo context, draws it.
TextSize LayOutText(cairo_t* cr, const TFont& font, std::string_view text, double x, double y, int angle,
                    TColor color) {
    auto& fonts = charttext_detail::Fonts();
    std::lock_guard lock(fonts.mu);
    PangoContext* context = cr != nullptr ? fonts.draw : fonts.measure;
    if (cr != nullptr) pango_cairo_update_context(cr, context);
    PangoLayout* layout = pango_layout_new(context);
    PangoFontDescription* desc = NewPangoFontDescription(font);
    pango_layout_set_font_description(layout, desc);
    pango_font_description_free(desc);
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    pango_layout_set_text(layout, valid, -1);
    g_free(valid);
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

TextSize MeasureChartText(const TFont& font, std::string_view text) {
    return charttext_detail::LayOutText(nullptr, font, text, 0, 0, 0, clDefault);
}

double LineHeight(const TFont& font) { return MeasureChartText(font, "Ag").Height; }

void DrawChartText(cairo_t* cr, const TFont& font, std::string_view text, double x, double y, int angle,
                   TColor color) {
    if (text.empty()) return;
    charttext_detail::LayOutText(cr, font, text, x, y, angle, color);
}

}  // namespace qv::chart_detail
