#include "platform/report/TextMetrics.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <limits>
#include <string>

#include "platform/rtl/Exception.h"
#include "qv/ReportFontsConf.h"

namespace qv {

namespace textmetrics_detail {

constexpr double kPixelsPerInch = 96.0;

// Unhinted metrics and unrounded positions: a text's width scales with its size.
void ApplyFontOptions(PangoContext* context) {
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    pango_context_set_round_glyph_positions(context, FALSE);
}

// The engine's font configuration, built once for the process and only read after: every
// thread's font map shares it. A failure to load is kept and raised again on each use.
struct SharedConfig {
    FcConfig* config = nullptr;
    std::string error;
};

FcConfig* ReportConfig() {
    static const SharedConfig shared = [] {
        SharedConfig s;
        try {
            s.config = NewReportFontConfig();
        } catch (const Exception& e) {
            s.error = e.what();
        }
        return s;
    }();
    if (shared.config == nullptr) throw Exception(shared.error);
    return shared.config;
}

PangoFontMap* NewMap(FcConfig* config) {
    PangoFontMap* m = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
    if (m == nullptr) throw Exception("The report engine could not make its pango font map");
    pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(m), config);  // the map takes its own reference
    return m;
}

// A font map, context and layout per thread: pango's are not thread-safe, and with one each
// report jobs measure at the same time without waiting on a lock.
struct Measurer {
    PangoFontMap* map = nullptr;
    PangoContext* context = nullptr;
    PangoLayout* layout = nullptr;

    Measurer() = default;
    Measurer(const Measurer&) = delete;
    Measurer& operator=(const Measurer&) = delete;
    ~Measurer() {
        if (layout != nullptr) g_object_unref(layout);
        if (context != nullptr) g_object_unref(context);
        if (map != nullptr) g_object_unref(map);
    }

    // Raises Exception while the fonts cannot be loaded; a later call tries again.
    void Open() {
        PangoFontMap* m = NewMap(ReportConfig());
        pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(m), kPixelsPerInch);
        PangoContext* c = pango_font_map_create_context(m);
        ApplyFontOptions(c);
        map = m;
        context = c;
        layout = pango_layout_new(context);
    }
};

Measurer& Instance() {
    thread_local Measurer measurer;
    if (measurer.layout == nullptr) measurer.Open();
    return measurer;
}

}  // namespace textmetrics_detail

std::string PangoSafeText(std::string_view text) {
    const gchar* end = nullptr;
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), &end)) return std::string(text);
    std::string out;
    std::string_view rest = text;
    while (!rest.empty()) {
        g_utf8_validate(rest.data(), static_cast<gssize>(rest.size()), &end);
        std::size_t good = static_cast<std::size_t>(end - rest.data());
        out.append(rest.substr(0, good));
        if (good < rest.size()) {
            out += '?';
            good += 1;
        }
        rest.remove_prefix(good);
    }
    return out;
}

namespace textmetrics_detail {

// The thread's layout set to the text and font; a wrap width of 0 or less wraps nothing.
PangoLayout* PrepareLayout(const TppFont& font, std::string_view text, float wrap_width) {
    PangoLayout* layout = Instance().layout;
    PangoFontDescription* desc = NewPangoFontDescription(font);
    pango_layout_set_font_description(layout, desc);
    pango_font_description_free(desc);
    std::string valid = PangoSafeText(text);
    pango_layout_set_text(layout, valid.data(), static_cast<int>(valid.size()));
    if (wrap_width > 0) {
        // Pango takes an int: a wider width (of any template's making) wraps nothing either way.
        double units = std::min(static_cast<double>(wrap_width) * kPixelsPerInch * PANGO_SCALE,
                                static_cast<double>(std::numeric_limits<int>::max()));
        pango_layout_set_width(layout, static_cast<int>(units));
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    } else {
        pango_layout_set_width(layout, -1);
    }
    return layout;
}

}  // namespace textmetrics_detail

FcConfig* NewReportFontConfig() {
    FcConfig* config = FcConfigCreate();
    if (config == nullptr ||
        !FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(kReportFontsConf), FcTrue) ||
        !FcConfigBuildFonts(config)) {
        if (config != nullptr) FcConfigDestroy(config);
        throw Exception("The report engine's font configuration could not be loaded");
    }
    return config;
}

PangoFontDescription* NewPangoFontDescription(const TppFont& font) {
    PangoFontDescription* desc = pango_font_description_new();
    pango_font_description_set_family(desc, font.Name.empty() ? "Arial" : font.Name.c_str());
    // Pango's size is an int of 1/1024 points: the clamp keeps it one, and glyphs of a sane size.
    const double size = font.Size > 0 ? std::clamp(static_cast<double>(font.Size), 1.0, 1638.0) : 10.0;
    pango_font_description_set_size(desc, static_cast<gint>(size * PANGO_SCALE + 0.5));
    pango_font_description_set_weight(desc, font.Style.Contains(fsBold) ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(desc, font.Style.Contains(fsItalic) ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    return desc;
}

TppTextExtent MeasureText(const TppFont& font, std::string_view text, float wrap_width) {
    PangoLayout* layout = textmetrics_detail::PrepareLayout(font, text, wrap_width);
    PangoRectangle logical{};
    pango_layout_get_extents(layout, nullptr, &logical);
    constexpr double scale = PANGO_SCALE * textmetrics_detail::kPixelsPerInch;
    return {static_cast<float>(logical.width / scale), static_cast<float>(logical.height / scale)};
}

float TextWidthInches(const TppFont& font, std::string_view text) { return MeasureText(font, text).Width; }

float TextHeightInches(const TppFont& font) { return MeasureText(font, "Ag").Height; }

int CountTextLines(const TppFont& font, std::string_view text, float wrap_width) {
    if (text.empty()) return 1;
    return pango_layout_get_line_count(textmetrics_detail::PrepareLayout(font, text, wrap_width));
}

PangoFontMap* NewReportFontMap() { return textmetrics_detail::NewMap(textmetrics_detail::ReportConfig()); }

void ApplyReportFontOptions(PangoContext* context) { textmetrics_detail::ApplyFontOptions(context); }

std::string ResolvedFontFamily(const TppFont& font) {
    auto& m = textmetrics_detail::Instance();
    PangoFontDescription* desc = NewPangoFontDescription(font);
    PangoFont* loaded = pango_font_map_load_font(m.map, m.context, desc);
    pango_font_description_free(desc);
    if (loaded == nullptr) return {};
    PangoFontDescription* got = pango_font_describe(loaded);
    std::string family = pango_font_description_get_family(got) != nullptr ? pango_font_description_get_family(got) : "";
    pango_font_description_free(got);
    g_object_unref(loaded);
    return family;
}

}  // namespace qv
