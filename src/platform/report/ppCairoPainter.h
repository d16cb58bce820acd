#pragma once
// Draws generated pages with cairo and pango, as generation measured them: the texts' lines as
// broken, at the engine's font configuration and options, so every device draws the same page.
#include <cairo.h>

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/report/TppPage.h"

typedef struct _PangoFontMap PangoFontMap;
typedef struct _PangoContext PangoContext;
typedef struct _PangoLayout PangoLayout;
typedef struct _PangoFont PangoFont;
typedef struct _PangoGlyphString PangoGlyphString;

namespace qv {

class TppPicture;

// One per drawing job (one thread): it keeps its own font map, a layout per font and the decoded
// pictures for the job's pages.
class TppCairoPainter {
public:
    TppCairoPainter();
    ~TppCairoPainter();
    TppCairoPainter(const TppCairoPainter&) = delete;
    TppCairoPainter& operator=(const TppCairoPainter&) = delete;

    // Draws the page's commands on cr, whose user space is points from the paper's top left
    // corner. A new cairo context (another surface) is taken up by the next call.
    void DrawPage(cairo_t* cr, const TppPage& page);

private:
    // A line shaped once: one run in one font (else Glyphs is null and the layout draws it).
    struct Run {
        PangoFont* Font = nullptr;
        PangoGlyphString* Glyphs = nullptr;
        double Width = 0;     // points
        double Baseline = 0;  // below the line's top
    };
    struct FontEntry {
        PangoLayout* Layout = nullptr;
        double LineHeight = 0;  // points
        bool Decorated = false;  // underline or strike-out: drawn by the layout
        std::unordered_map<std::string, Run> Runs;
    };
    const Run& RunOf(FontEntry& font, const std::string& line);
    static void FreeRuns(FontEntry& font);
    FontEntry& FontOf(const TppFont& font);
    cairo_surface_t* PictureOf(const std::shared_ptr<const TppPicture>& picture);
    void DrawText(const TppDrawCommand& cmd);
    void DrawShape(const TppDrawCommand& cmd);
    void DrawLine(const TppDrawCommand& cmd);
    void DrawImage(const TppDrawCommand& cmd);
    void DrawCheckBox(const TppDrawCommand& cmd);

    cairo_t* cr_ = nullptr;
    std::optional<cairo_matrix_t> matrix_;  // of the context the shaped lines were made for
    PangoFontMap* map_ = nullptr;
    PangoContext* context_ = nullptr;
    std::unordered_map<std::string, FontEntry> fonts_;
    // The font of the last text, which the next one mostly shares.
    TppFont last_font_;
    FontEntry* last_entry_ = nullptr;
    std::size_t runs_ = 0;
    // Held with the picture, so an address is never reused while the job runs.
    std::unordered_map<const TppPicture*, std::pair<std::shared_ptr<const TppPicture>, cairo_surface_t*>> pictures_;
    std::string text_;  // scratch for one line
};

}  // namespace qv
