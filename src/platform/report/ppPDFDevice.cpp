/*
 * Turns report pages into files through cairo: one device streams a single PDF to its output, the
 * other renders each page to PNG bytes in memory. Both take StartJob, then ReceivePage for each
 * page, then EndJob, and leave the drawing to a TppCairoPainter. PDF bytes leave through
 * WriteChunk while the job runs, and a failed write waits in write_error_ until Check raises it.
 * PNG files are written only in EndJob, from the images gathered so far.
 */
#include "platform/report/ppPDFDevice.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "platform/report/TextMetrics.h"
#include "platform/report/ppCairoPainter.h"
#include "platform/rtl/FileSystem.h"

namespace qv {

namespace ppPDFDevice_detail {

constexpr double kPt = 72.0;

// Adds the nodes depth first: the id cairo returns for an entry becomes the parent of its
// children, so an entry must be added before its subtree.
void AddNodes(cairo_surface_t* surface, int parent, const TppOutline& nodes, int shift, int pages) {
    for (const TppOutlineNode& node : nodes) {
        // With shift 3, PageNo 2 links to page 5; in a job of 4 pages the clamp holds it at 4. The
        // inner max keeps the clamp's bounds in order when no page was written.
        int target = std::clamp(node.PageNo + shift, 1, std::max(1, pages));
        std::string link = "page=" + std::to_string(target);
        std::string caption = PangoSafeText(node.Caption);
        int id = cairo_pdf_surface_add_outline(surface, parent, caption.c_str(), link.c_str(),
                                               static_cast<cairo_pdf_outline_flags_t>(0));
        AddNodes(surface, id, node.Children, shift, pages);
    }
}

}  // namespace ppPDFDevice_detail

TppPDFDevice::TppPDFDevice() = default;

// Destroying an unfinished surface makes cairo write out the rest of the document, so discard_
// goes up first and WriteChunk swallows those bytes.
TppPDFDevice::~TppPDFDevice() {
    discard_ = true;
    Release();
}

int TppPDFDevice::WriteChunk(void* closure, const unsigned char* data, unsigned int length) {
    auto* self = static_cast<TppPDFDevice*>(closure);
    if (self->discard_) return CAIRO_STATUS_SUCCESS;
    try {
        self->WriteOutput(std::string_view(reinterpret_cast<const char*>(data), length));
        return CAIRO_STATUS_SUCCESS;
    } catch (const std::exception& e) {
        // Cairo's callback must not throw: the error is raised after the cairo call.
        if (self->write_error_.empty()) self->write_error_ = e.what();
        return CAIRO_STATUS_WRITE_ERROR;
    }
}

// The stored message comes first because cairo itself knows only that a write failed. The context
// is asked before the surface, as drawing errors stick to the context.
void TppPDFDevice::Check(const char* what) {
    if (!write_error_.empty()) throw Exception(write_error_);
    cairo_status_t status = cr_ != nullptr ? cairo_status(cr_) : CAIRO_STATUS_SUCCESS;
    if (status == CAIRO_STATUS_SUCCESS && surface_ != nullptr) status = cairo_surface_status(surface_);
    if (status != CAIRO_STATUS_SUCCESS)
        throw Exception(std::string("The PDF document could not be ") + what + ": " + cairo_status_to_string(status));
}

void TppPDFDevice::Release() {
    if (cr_ != nullptr) cairo_destroy(cr_);
    if (surface_ != nullptr) cairo_surface_destroy(surface_);
    cr_ = nullptr;
    surface_ = nullptr;
    painter_.reset();
}

void TppPDFDevice::StartJob() {
    // A job left open without EndJob is thrown away here; discard_ falls again before the new
    // surface can write.
    discard_ = true;
    Release();
    discard_ = false;
    write_error_.clear();
    outlines_.clear();
    position_ = 0;
    OpenOutput();
    // The size is set again for each page before it is drawn.
    surface_ = cairo_pdf_surface_create_for_stream(
        [](void* closure, const unsigned char* data, unsigned int length) {
            return static_cast<cairo_status_t>(WriteChunk(closure, data, length));
        },
        this, 8.5 * 72, 11 * 72);
    cr_ = cairo_create(surface_);
    Check("started");
    auto meta = [&](cairo_pdf_metadata_t key, const std::string& value) {
        if (!value.empty()) cairo_pdf_surface_set_metadata(surface_, key, PangoSafeText(value).c_str());
    };
    meta(CAIRO_PDF_METADATA_TITLE, Title);
    meta(CAIRO_PDF_METADATA_AUTHOR, Author);
    meta(CAIRO_PDF_METADATA_SUBJECT, Subject);
    meta(CAIRO_PDF_METADATA_KEYWORDS, Keywords);
    meta(CAIRO_PDF_METADATA_CREATOR, Creator);
    painter_ = std::make_unique<TppCairoPainter>();
}

void TppPDFDevice::ReceivePage(const TppPage& page) {
    if (page.MessagePage || !page.RequestedPage) return;
    if (surface_ == nullptr) throw Exception("The PDF Document device received a page outside a job");
    // Counted before the outline shift is taken: the fifth page written, with AbsolutePageNo 2,
    // gives shift 3.
    ++position_;
    cairo_pdf_surface_set_size(surface_, page.PaperWidth * ppPDFDevice_detail::kPt,
                               page.PaperHeight * ppPDFDevice_detail::kPt);
    painter_->DrawPage(cr_, page);
    cairo_show_page(cr_);
    for (const TppDrawCommand& cmd : page.DrawCommands)
        if (cmd.Kind == dkOutline && cmd.Outline) outlines_[position_ - page.AbsolutePageNo] = cmd.Outline;
    Check("written");
}

void TppPDFDevice::AddBookmarks() {
    for (const auto& [shift, outline] : outlines_)
        ppPDFDevice_detail::AddNodes(surface_, CAIRO_PDF_OUTLINE_ROOT, *outline, shift, position_);
}

// Ends in one of two ways: CloseOutput after a finished document, or DropOutput when there is no
// surface, the job failed or an exception came up.
void TppPDFDevice::EndJob() {
    if (surface_ == nullptr) {
        DropOutput();
        return;
    }
    if (JobFailed()) {
        discard_ = true;
        Release();
        DropOutput();
        return;
    }
    try {
        // Bookmarks wait until now because their targets are clamped to the final page count, and
        // they must be in before the surface is finished.
        AddBookmarks();
        cairo_surface_finish(surface_);
        Check("finished");
    } catch (...) {
        discard_ = true;
        Release();
        DropOutput();
        throw;
    }
    Release();
    CloseOutput();
}

// --- PNG ---

TppPNGDevice::TppPNGDevice() = default;
TppPNGDevice::~TppPNGDevice() = default;

// Splits at the last dot of the file name proper: out/report.png with k 3 gives out/report_3.png,
// while dir.v1/page has its dot before the slash and gives dir.v1/page_3.
std::string TppPNGDevice::PageFileName(const std::string& file_name, int k) {
    std::size_t slash = file_name.rfind('/');
    std::size_t dot = file_name.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) dot = file_name.size();
    return file_name.substr(0, dot) + "_" + std::to_string(k) + file_name.substr(dot);
}

void TppPNGDevice::StartJob() {
    images_.clear();
    painter_ = std::make_unique<TppCairoPainter>();
}

void TppPNGDevice::ReceivePage(const TppPage& page) {
    if (page.MessagePage || !page.RequestedPage) return;
    if (!painter_) throw Exception("The PNG Image File device received a page outside a job");
    const double dpi = Resolution > 0 ? Resolution : 96;
    // A page of 8.5 by 11 inches at 96 pixels per inch gives 816 by 1056. The floor of 1 keeps a
    // page without a size from asking for an empty image.
    const double wd = std::max(1.0, std::round(page.PaperWidth * dpi)), hd = std::max(1.0, std::round(page.PaperHeight * dpi));
    // An image is held whole in memory: a page beyond the budget is refused before any is allocated.
    constexpr double kMaxPixels = 64e6;
    if (!(wd * hd <= kMaxPixels))
        throw Exception("Page " + std::to_string(page.AbsolutePageNo) +
                        " is too large for a PNG image: its paper at the device's Resolution is over 64 million "
                        "pixels; use a lower Resolution or a smaller paper size");
    const int w = static_cast<int>(wd), h = static_cast<int>(hd);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    cairo_t* cr = cairo_create(surface);
    // A new image surface starts out black, so the paper is painted white before anything is
    // drawn.
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    // The painter gets the same 72 units per inch as in a PDF; at 96 pixels per inch the factor is
    // 1.33.
    cairo_scale(cr, dpi / 72.0, dpi / 72.0);
    std::string png;
    try {
        painter_->DrawPage(cr, page);
    } catch (...) {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
        throw;
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_status_t status = cairo_surface_write_to_png_stream(
        surface,
        [](void* closure, const unsigned char* data, unsigned int length) {
            static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
            return CAIRO_STATUS_SUCCESS;
        },
        &png);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS)
        throw Exception(std::string("Page ") + std::to_string(page.AbsolutePageNo) +
                        " could not be made a PNG image: " + cairo_status_to_string(status));
    images_.push_back(std::move(png));
}

void TppPNGDevice::EndJob() {
    painter_.reset();
    if (JobFailed()) {
        images_.clear();
        return;
    }
    std::string name = !FileName.empty() ? FileName : Report() != nullptr ? Report()->TextFileName : std::string();
    if (name.empty()) return;  // kept in memory only
    // Every image is written before any takes its name.
    std::vector<std::unique_ptr<FileReplacement>> files;
    for (std::size_t k = 0; k < images_.size(); ++k) {
        files.push_back(std::make_unique<FileReplacement>(PageFileName(name, static_cast<int>(k) + 1)));
        files.back()->Write(images_[k]);
    }
    // If the third Commit throws, placed is 2 and files 0 and 1 are removed.
    std::size_t placed = 0;
    try {
        for (; placed < files.size(); ++placed) files[placed]->Commit();
    } catch (...) {
        // Part of a job's pages would pass for all of them: those already in place go again.
        for (std::size_t k = 0; k < placed; ++k) (void)TheFileSystem().Remove(files[k]->Path());
        throw;
    }
}

}  // namespace qv
