/*
 * Paints a cairo image surface in one colour and encodes it as a PNG in memory, so a test needs no
 * picture file.
 */
#include "platform/report/testsupport/ReportTestPictures.h"

#include <cairo.h>

namespace qv::test {

std::string SolidPng(int width, int height, double red, double green, double blue) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, red, green, blue);
    cairo_paint(cr);
    cairo_destroy(cr);
    std::string out;
    cairo_surface_write_to_png_stream(
        surface,
        [](void* closure, const unsigned char* data, unsigned int length) {
            // Cairo hands over the PNG in pieces, so each is appended to the string behind the
            // closure pointer.
            static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
            return CAIRO_STATUS_SUCCESS;
        },
        &out);
    cairo_surface_destroy(surface);
    return out;
}

}  // namespace qv::test
