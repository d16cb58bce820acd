#pragma once
// The drawing file devices: "PDF Document" (one PDF for the job, bookmarks from the pages'
// outlines) and "PNG Image File" (one image a page).
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/report/ppDevices.h"

typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo cairo_t;

namespace qv {

class TppCairoPainter;

// Texts are drawn with pango through the engine's font configuration; fonts are always embedded
// as subsets, so EmbedTrueTypeFonts and FontEncoding are kept for callers but change nothing.
// Bookmarks: each page's outline is the tree of its report so far; a page's tree replaces the
// one before it from the same report, and each report's tree goes in at the top level with its
// targets moved by (the page's position in the job - its absolute page number), so reports
// merged into one archive keep their own. Message pages and pages not asked for are left out.
class TppPDFDevice : public TppFileDevice {
public:
    TppPDFDevice();
    ~TppPDFDevice() override;

    static const char* ClassDeviceName() { return "PDF Document"; }
    const char* DeviceName() const override { return ClassDeviceName(); }
    void StartJob() override;
    void ReceivePage(const TppPage& page) override;
    void EndJob() override;

    // Document information.
    std::string Creator;
    std::string Author;
    std::string Subject;
    std::string Title;
    std::string Keywords;
    bool EmbedTrueTypeFonts = true;
    int FontEncoding = 0;

    int PagesWritten() const { return position_; }

private:
    static int WriteChunk(void* closure, const unsigned char* data, unsigned int length);
    void Check(const char* what);
    void AddBookmarks();
    void Release();

    cairo_surface_t* surface_ = nullptr;
    cairo_t* cr_ = nullptr;
    std::unique_ptr<TppCairoPainter> painter_;
    int position_ = 0;
    bool discard_ = false;
    std::string write_error_;
    std::map<int, std::shared_ptr<const TppOutline>> outlines_;  // by target shift
};

// One PNG a page at Resolution pixels per inch, white behind the page. With a FileName (or the
// report's TextFileName) page k of the job goes to <name>_<k><extension>; the images are kept in
// Images() as well. Files appear when the job ends well: all of them, or none when one of them
// cannot take its name.
class TppPNGDevice : public TppDevice {
public:
    TppPNGDevice();
    ~TppPNGDevice() override;

    static const char* ClassDeviceName() { return "PNG Image File"; }
    const char* DeviceName() const override { return ClassDeviceName(); }
    void StartJob() override;
    void ReceivePage(const TppPage& page) override;
    void EndJob() override;

    std::string FileName;
    double Resolution = 96;

    const std::vector<std::string>& Images() const { return images_; }
    // The file of the job's k-th page (from 1) for a file name.
    static std::string PageFileName(const std::string& file_name, int k);

private:
    std::unique_ptr<TppCairoPainter> painter_;
    std::vector<std::string> images_;
};

}  // namespace qv
