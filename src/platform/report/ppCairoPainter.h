#pragma once
// Draws generated pages with cairo and pango, as generation measured them: the texts' lines as
// broken, at the engine's font configuration and options, so every device draws the same page.
#include <memory>
#include <string>
#include <unordered_map>

#include "platform/report/TppPage.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;
typedef struct _PangoFontMap PangoFontMap;
typedef struct _PangoContext PangoContext;
typedef struct _PangoLayout PangoLayout;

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
    struct FontEntry {
        PangoLayout* Layout = nullptr;
        double LineHeight = 0;  // points
    };
    FontEntry& FontOf(const TFont& font);
    cairo_surface_t* PictureOf(const std::shared_ptr<const TppPicture>& picture);
    void DrawText(const TppDrawCommand& cmd);
    void DrawShape(const TppDrawCommand& cmd);
    void DrawLine(const TppDrawCommand& cmd);
    void DrawImage(const TppDrawCommand& cmd);
    void DrawCheckBox(const TppDrawCommand& cmd);

    cairo_t* cr_ = nullptr;
    PangoFontMap* map_ = nullptr;
    PangoContext* context_ = nullptr;
    std::unordered_map<std::string, FontEntry> fonts_;
    // Held with the picture, so an address is never reused while the job runs.
    std::unordered_map<const TppPicture*, std::pair<std::shared_ptr<const TppPicture>, cairo_surface_t*>> pictures_;
    std::string text_;  // scratch for one line
};

}  // namespace qv
