#pragma once
// Measuring text in inches through pango at 96 pixels per inch, with the engine's own font
// configuration (fonts.conf of this folder): Arial and MS Sans Serif are Liberation Sans, Times New
// Roman Liberation Serif, Courier New Liberation Mono, and the other names the templates use map to
// fixed substitutes, so measures never depend on the machine's font settings. Each thread measures
// on a pango context of its own, without a lock.
#include <string>
#include <string_view>

#include "platform/report/ReportTypes.h"

typedef struct _PangoFontDescription PangoFontDescription;
typedef struct _PangoFontMap PangoFontMap;
typedef struct _PangoContext PangoContext;
typedef struct _FcConfig FcConfig;

namespace qv {

struct TppTextExtent {
    float Width = 0;
    float Height = 0;
};

// These raise Exception when the engine's fonts cannot be loaded.
// Width of the text on one line (line breaks start new lines; the widest counts).
float TextWidthInches(const TppFont& font, std::string_view text);
// Height of one line of the font.
float TextHeightInches(const TppFont& font);
// The text laid out in the font; a wrap width above 0 breaks lines at word ends to fit it.
TppTextExtent MeasureText(const TppFont& font, std::string_view text, float wrap_width = 0);
// Lines the text takes at the wrap width (1 for an empty text).
int CountTextLines(const TppFont& font, std::string_view text, float wrap_width);

// A new fontconfig configuration of the engine's own fonts (FcConfigDestroy); raises Exception
// when it cannot be loaded.
FcConfig* NewReportFontConfig();
// A new description of the font for pango (pango_font_description_free).
PangoFontDescription* NewPangoFontDescription(const TppFont& font);
// The family the engine draws a font name with ("Arial" -> "Liberation Sans").
std::string ResolvedFontFamily(const TppFont& font);

// For drawing texts as they were measured: a new pango cairo font map on the engine's font
// configuration, for one thread's own use (g_object_unref when done; pango font maps are not
// thread-safe, so each drawing job makes its own), and the engine's font options and glyph
// placing for a context made from it.
PangoFontMap* NewReportFontMap();
// Pango takes only valid UTF-8: stray bytes become "?".
std::string PangoSafeText(std::string_view text);
void ApplyReportFontOptions(PangoContext* context);

}  // namespace qv
