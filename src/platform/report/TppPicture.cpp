/*
 * Recognises a JPEG, PNG, BMP or icon by its leading bytes, reads its pixel size from the header
 * and decodes it to a cairo ARGB32 surface. FromBytes reads just the headers and keeps the encoded
 * bytes, so damaged pixel data shows up first in CreateSurface. CreateSurface runs the same header
 * readers over the kept bytes again and decodes afresh on each call. The helpers report bad input
 * as PictureError, which both methods turn into an Exception with context.
 */
#include "platform/report/TppPicture.h"

#include <cairo.h>
#include <jpeglib.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Streams.h"

namespace qv {

namespace tpppicture_detail {

// Thrown by the helpers with the bare reason; FromBytes and CreateSurface catch this type alone,
// so other exceptions pass through them unchanged.
class PictureError : public Exception {
public:
    using Exception::Exception;
};

// Little-endian: the bytes 34 12 give 0x1234. The step through unsigned char keeps bytes from 0x80
// up from being sign-extended. Nothing here checks the range, so callers call Need first.
std::uint32_t U16(std::string_view b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8;
}
std::uint32_t U32(std::string_view b, std::size_t at) { return U16(b, at) | U16(b, at + 2) << 16; }
// For bitmap sizes, where a negative height has a meaning of its own.
std::int32_t S32(std::string_view b, std::size_t at) { return static_cast<std::int32_t>(U32(b, at)); }
// Big-endian, the byte order of PNG's numbers.
std::uint32_t BE32(std::string_view b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3]));
}

void Need(std::string_view b, std::size_t bytes, const char* what) {
    if (b.size() < bytes) throw PictureError(std::string("the ") + what + " is cut short");
}

// Larger pictures are damaged headers (or bombs), not the logos and charts of a report.
constexpr int kMaxSide = 30000;
// Bounds the area as well as the sides: 10000 x 5000 passes, 10000 x 5001 does not. At 4 bytes a
// pixel a surface stays within 200 MB.
constexpr long long kMaxPixels = 50'000'000;

void CheckSize(int w, int h) {
    if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide || static_cast<long long>(w) * h > kMaxPixels)
        throw PictureError("the pixel size " + std::to_string(w) + " x " + std::to_string(h) + " is not valid");
}

// The caller owns the surface. Cairo reports failure through an error surface rather than a null
// pointer, hence the status test.
cairo_surface_t* NewSurface(int w, int h) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        throw PictureError("no memory for a picture of " + std::to_string(w) + " x " + std::to_string(h));
    }
    return s;
}

// The signature holds no zero byte, so comparing with a plain literal covers its full eight bytes.
bool IsPng(std::string_view b) { return b.size() >= 8 && b.substr(0, 8) == "\x89PNG\r\n\x1a\n"; }

void PngSize(std::string_view b, int& w, int& h) {
    // 8 bytes of signature, 4 of chunk length, 4 of chunk type, then width and height of 4 bytes
    // each.
    Need(b, 24, "PNG header");
    if (b.substr(12, 4) != "IHDR") throw PictureError("the PNG has no IHDR chunk first");
    // A side above 2147483647 turns negative here, and CheckSize then refuses it.
    w = static_cast<int>(BE32(b, 16));
    h = static_cast<int>(BE32(b, 20));
}

// --- JPEG through libjpeg-turbo; its errors jump back here and become exceptions ---

struct JpegError {
    // Must stay the first member: libjpeg knows just the address of mgr, and JpegFail casts that
    // address back to the whole JpegError.
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    // Filled before the jump, so that Fail can still quote it once the failed step has returned
    // false.
    char message[JMSG_LENGTH_MAX];
};

// Stands in for libjpeg's default error_exit, which ends the process. It must not return, as
// libjpeg does not expect to go on after an error.
void JpegFail(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    // Lands at the setjmp of the step now running, which must still be on the stack; that is why
    // each step sets its own.
    std::longjmp(err->jump, 1);
}

// The decompressor and its error manager. The steps that call into libjpeg set their own jump
// point and touch nothing of their frame after the jump, so no local is left indeterminate;
// the C++ throws all happen outside them, and the destructor frees libjpeg's pools on every path.
struct JpegReader {
    // Zeroed, so libjpeg's memory manager pointer is null until jpeg_create_decompress sets it,
    // and the destructor can run before that.
    jpeg_decompress_struct cinfo{};
    JpegError err{};
    JpegReader() {
        // Set before jpeg_create_decompress, which can itself raise an error. jpeg_std_error fills
        // in every handler, so the two replacements have to come after it.
        cinfo.err = jpeg_std_error(&err.mgr);
        err.mgr.error_exit = JpegFail;
        // Drops the warnings libjpeg would print to stderr; a warning does not stop the decoding.
        err.mgr.output_message = [](j_common_ptr) {};
    }
    // A copy's cinfo.err would still point into the object it was copied from.
    JpegReader(const JpegReader&) = delete;
    JpegReader& operator=(const JpegReader&) = delete;
    ~JpegReader() { jpeg_destroy_decompress(&cinfo); }  // nothing to free before jpeg_create_decompress
    [[noreturn]] void Fail() const { throw PictureError(std::string("the JPEG cannot be read: ") + err.message); }
};

bool JpegReadHeader(JpegReader& j, std::string_view b) {
    // Zero on the direct call; after JpegFail's jump it is 1 and the step answers false.
    if (setjmp(j.err.jump)) return false;
    jpeg_create_decompress(&j.cinfo);
    // libjpeg reads from these bytes without copying them, so they must outlive the reader's last
    // step.
    jpeg_mem_src(&j.cinfo, reinterpret_cast<const unsigned char*>(b.data()), static_cast<unsigned long>(b.size()));
    // TRUE makes a stream that holds tables but no image an error.
    jpeg_read_header(&j.cinfo, TRUE);
    return true;
}

// Decodes into the surface, which has the picture's size.
bool JpegReadPixels(JpegReader& j, cairo_surface_t* surface) {
    if (setjmp(j.err.jump)) return false;
    // Has to come after jpeg_read_header, which sets a default, and before jpeg_start_decompress,
    // which uses it. libjpeg-turbo fills the alpha byte with 255, so the pixels need no
    // premultiplying.
    j.cinfo.out_color_space = JCS_EXT_BGRA;  // the byte order of ARGB32 on little-endian machines
    jpeg_start_decompress(&j.cinfo);
    unsigned char* data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    // jpeg_read_scanlines advances output_scanline itself, which is what ends the loop.
    while (j.cinfo.output_scanline < j.cinfo.output_height) {
        JSAMPROW row = data + static_cast<std::ptrdiff_t>(j.cinfo.output_scanline) * stride;
        jpeg_read_scanlines(&j.cinfo, &row, 1);
    }
    jpeg_finish_decompress(&j.cinfo);
    return true;
}

// Reads the header (and with out, the pixels as cairo's native-endian ARGB32 rows).
void ReadJpeg(std::string_view b, int& w, int& h, cairo_surface_t** out) {
    JpegReader j;
    if (!JpegReadHeader(j, b)) j.Fail();
    w = static_cast<int>(j.cinfo.image_width);
    h = static_cast<int>(j.cinfo.image_height);
    // The size-only call leaves the limits to FromBytes, which runs CheckSize for every format.
    if (out == nullptr) return;
    CheckSize(w, h);
    // Owns the surface until release hands it to the caller, so the throw in Fail frees it.
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(NewSurface(w, h),
                                                                               cairo_surface_destroy);
    if (!JpegReadPixels(j, surface.get())) j.Fail();
    // Cairo must be told that pixels were written behind its back.
    cairo_surface_mark_dirty(surface.get());
    *out = surface.release();
}

// --- BMP and the bitmaps inside icons ---

struct Dib {
    int width = 0;
    int height = 0;       // of the picture (an icon's DIB holds twice that: colours and mask)
    // Rows are stored top row first; otherwise the bottom row comes first.
    bool top_down = false;
    int bits = 0;
    // DecodeDib takes 0 (plain pixels) and 3 (bit fields, at 16 or 32 bits).
    std::uint32_t compression = 0;
    std::size_t header_size = 0;
    std::size_t palette_entries = 0;  // of pictures up to 8 bits
    // Channel masks of 16- and 32-bit pixels (bit fields, else the fixed layouts).
    std::uint32_t red = 0, green = 0, blue = 0, alpha = 0;
};

// A channel of a pixel scaled to 8 bits.
std::uint32_t Channel(std::uint32_t v, std::uint32_t mask) {
    // An absent channel reads as 0; the search for the lowest set bit below would find none.
    if (mask == 0) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    // The mask 0x7C00 gives shift 10 and max 31, so a field of 31 becomes 255 and one of 16
    // becomes 16 * 255 / 31 = 131.
    std::uint32_t max = mask >> shift;
    return ((v & mask) >> shift) * 255 / max;
}

// d starts at the bitmap header itself, without a BMP's 14-byte file header. FromBytes and
// CreateSurface both come through here, so the size reported and the size decoded agree.
Dib ReadDibHeader(std::string_view d, bool in_icon) {
    Need(d, 12, "bitmap header");
    Dib dib;
    std::uint32_t colours_used = 0;
    dib.header_size = U32(d, 0);
    // The old short header: unsigned 16-bit sizes, no compression field and no colour count.
    if (dib.header_size == 12) {
        dib.width = static_cast<int>(U16(d, 4));
        dib.height = static_cast<int>(U16(d, 6));
        dib.bits = static_cast<int>(U16(d, 10));
    } else if (dib.header_size >= 40) {
        Need(d, 40, "bitmap header");
        dib.width = S32(d, 4);
        std::int32_t h = S32(d, 8);
        // Its negation does not fit: no picture is that tall anyway.
        if (h == std::numeric_limits<std::int32_t>::min()) throw PictureError("the bitmap height is not valid");
        // A height of -600 means 600 rows stored from the top down.
        dib.top_down = h < 0;
        dib.height = h < 0 ? -h : h;
        dib.bits = static_cast<int>(U16(d, 14));
        dib.compression = U32(d, 16);
        colours_used = U32(d, 32);
    } else {
        throw PictureError("the bitmap header size " + std::to_string(dib.header_size) + " is not known");
    }
    // A stored height of 64 is a picture of 32 rows, with the mask's 32 rows after it.
    if (in_icon) dib.height /= 2;
    if (dib.bits <= 8) {
        // The palette's size places an icon's pixels: a count no palette can have is a damaged header.
        if (colours_used > 256)
            throw PictureError("the bitmap's palette of " + std::to_string(colours_used) + " colours is not valid");
        // A count of 0 means the full palette: 4 bits give 16 entries. So there is at least one
        // entry, which DecodeDib's fallback to index 0 relies on.
        dib.palette_entries = colours_used != 0 ? colours_used : std::size_t{1} << dib.bits;
    }
    // The masks sit at offset 40 whether they follow a 40-byte header or are part of a longer one.
    if (dib.compression == 3) {
        Need(d, 52, "bitmap's bit fields");
        dib.red = U32(d, 40);
        dib.green = U32(d, 44);
        dib.blue = U32(d, 48);
        dib.alpha = dib.header_size >= 56 && d.size() >= 56 ? U32(d, 52) : 0;
    } else if (dib.bits == 16) {
        // Five bits a channel, with the top bit unused.
        dib.red = 0x7C00, dib.green = 0x03E0, dib.blue = 0x001F;
    } else if (dib.bits == 32) {
        // Assumes the top byte is alpha; DecodeDib finds out from the pixels whether it is used.
        dib.red = 0xFF0000, dib.green = 0xFF00, dib.blue = 0xFF, dib.alpha = 0xFF000000u;
    }
    return dib;
}

// Decodes uncompressed (and bit-field 16/32-bit) bitmaps; pixels at offset bits_at of d.
cairo_surface_t* DecodeDib(std::string_view d, const Dib& dib, std::size_t bits_at, bool icon_mask) {
    // Comes first because it bounds the sides, and with them the row and total sizes computed
    // below.
    CheckSize(dib.width, dib.height);
    if (dib.compression != 0 && !(dib.compression == 3 && (dib.bits == 16 || dib.bits == 32)))
        throw PictureError("compressed bitmaps (" + std::to_string(dib.compression) + ") are not read");
    if (dib.bits != 1 && dib.bits != 4 && dib.bits != 8 && dib.bits != 16 && dib.bits != 24 && dib.bits != 32)
        throw PictureError(std::to_string(dib.bits) + "-bit bitmaps are not read");
    std::size_t palette_at = dib.header_size + (dib.compression == 3 && dib.header_size == 40 ? 12 : 0);
    // Palette entries are blue, green, red, with a fourth unused byte except after the 12-byte
    // header.
    std::size_t entry = dib.header_size == 12 ? 3 : 4;
    // Rows are padded to 4 bytes: 10 pixels of 24 bits are 240 bits, which take 32 bytes rather
    // than 30.
    std::size_t row_bytes = ((static_cast<std::size_t>(dib.width) * static_cast<std::size_t>(dib.bits) + 31) / 32) * 4;
    // The mask has one bit a pixel with the same padding, so 48 pixels take 8 bytes.
    std::size_t mask_row = ((static_cast<std::size_t>(dib.width) + 31) / 32) * 4;
    std::size_t rows = static_cast<std::size_t>(dib.height);
    // Checks the whole pixel area, and the mask if there is one, in one go; the loops below index
    // without further checks.
    Need(d, bits_at + row_bytes * rows + (icon_mask ? mask_row * rows : 0), "bitmap's pixel data");
    if (dib.bits <= 8) Need(d, palette_at + entry * dib.palette_entries, "bitmap palette");

    // The refusals stand above this line because the raw pointer has no owner to free it if
    // something threw later.
    cairo_surface_t* surface = NewSurface(dib.width, dib.height);
    unsigned char* out = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    bool any_alpha = false;
    for (std::size_t r = 0; r < rows; ++r) {
        // The surface runs from the top down: of 3 rows stored bottom-up, output row 0 takes
        // stored row 2.
        std::size_t src_row = dib.top_down ? r : rows - 1 - r;
        std::string_view row = d.substr(bits_at + src_row * row_bytes, row_bytes);
        auto* dst = reinterpret_cast<std::uint32_t*>(out + static_cast<std::ptrdiff_t>(r) * stride);
        for (int x = 0; x < dib.width; ++x) {
            std::uint32_t argb = 0;
            auto ux = static_cast<std::size_t>(x);
            if (dib.bits <= 8) {
                std::size_t bit = ux * static_cast<std::size_t>(dib.bits);
                unsigned byte = static_cast<unsigned char>(row[bit / 8]);
                // Pixels fill a byte from its high bits down. At 4 bits, x = 3 starts at bit 12,
                // so it is byte 1 shifted by 0, the low half; x = 2 is the high half.
                unsigned index = (byte >> (8 - dib.bits - static_cast<int>(bit % 8))) & ((1u << dib.bits) - 1);
                // An index past a shortened palette takes the first colour instead of reading
                // beyond the entries.
                if (index >= dib.palette_entries) index = 0;
                std::size_t p = palette_at + index * entry;
                argb = 0xFF000000u | static_cast<std::uint32_t>(static_cast<unsigned char>(d[p + 2])) << 16 |
                       static_cast<std::uint32_t>(static_cast<unsigned char>(d[p + 1])) << 8 |
                       static_cast<unsigned char>(d[p]);
            } else if (dib.bits == 16 || dib.bits == 32) {
                std::uint32_t v = dib.bits == 16 ? U16(row, ux * 2) : U32(row, ux * 4);
                std::uint32_t a = dib.bits == 32 && dib.alpha != 0 ? Channel(v, dib.alpha) : 0;
                // Whether alpha counts is known once every pixel has been seen, so opacity and
                // premultiplying wait for the second pass.
                if (a != 0) any_alpha = true;
                argb = a << 24 | Channel(v, dib.red) << 16 | Channel(v, dib.green) << 8 | Channel(v, dib.blue);
                if (dib.bits == 16) argb |= 0xFF000000u;
            } else if (dib.bits == 24) {
                argb = 0xFF000000u | static_cast<std::uint32_t>(static_cast<unsigned char>(row[ux * 3 + 2])) << 16 |
                       static_cast<std::uint32_t>(static_cast<unsigned char>(row[ux * 3 + 1])) << 8 |
                       static_cast<unsigned char>(row[ux * 3]);
            }
            dst[x] = argb;
        }
    }
    // 32-bit bitmaps mostly leave the alpha byte 0: then they are opaque. Cairo wants premultiplied alpha.
    for (std::size_t r = 0; r < rows && dib.bits == 32; ++r) {
        auto* dst = reinterpret_cast<std::uint32_t*>(out + static_cast<std::ptrdiff_t>(r) * stride);
        for (int x = 0; x < dib.width; ++x) {
            std::uint32_t v = dst[x];
            // Decided for the whole picture: a single pixel with non-zero alpha makes the alpha of
            // all of them count, and those with 0 become transparent.
            if (!any_alpha) {
                dst[x] = v | 0xFF000000u;
                continue;
            }
            std::uint32_t a = v >> 24;
            // Scales a colour by alpha, rounded to nearest: 200 at alpha 128 gives (25600 + 127) /
            // 255 = 100.
            auto mul = [a](std::uint32_t c) { return (c * a + 127) / 255; };
            dst[x] = a << 24 | mul((v >> 16) & 255) << 16 | mul((v >> 8) & 255) << 8 | mul(v & 255);
        }
    }
    // Real alpha takes precedence over the icon's mask; the mask serves the other depths and
    // 32-bit images whose alpha is 0 throughout.
    if (icon_mask && !(dib.bits == 32 && any_alpha)) {
        // The mask's rows follow the colour rows directly and run in the same vertical order.
        std::size_t mask_at = bits_at + row_bytes * rows;
        for (std::size_t r = 0; r < rows; ++r) {
            std::size_t src_row = dib.top_down ? r : rows - 1 - r;
            std::string_view mask = d.substr(mask_at + src_row * mask_row, mask_row);
            auto* dst = reinterpret_cast<std::uint32_t*>(out + static_cast<std::ptrdiff_t>(r) * stride);
            for (int x = 0; x < dib.width; ++x) {
                auto ux = static_cast<std::size_t>(x);
                // The leftmost pixel is the highest bit: x = 10 is bit 5 of byte 1. A set bit
                // clears colour along with alpha, as premultiplied pixels require.
                if ((static_cast<unsigned char>(mask[ux / 8]) >> (7 - ux % 8)) & 1) dst[x] = 0;  // transparent
            }
        }
    }
    cairo_surface_mark_dirty(surface);
    return surface;
}

struct IconEntry {
    // A view into the icon's bytes, valid as long as they are.
    std::string_view image;
    int width = 0;
    int height = 0;
};

// The largest image of the icon.
IconEntry BestIcon(std::string_view b) {
    // A 6-byte header with the image count at offset 4, then 16 bytes of directory for each image.
    Need(b, 6, "icon header");
    std::uint32_t count = U16(b, 4);
    if (count == 0) throw PictureError("the icon holds no image");
    Need(b, 6 + 16 * static_cast<std::size_t>(count), "icon directory");
    IconEntry best;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::size_t e = 6 + 16 * static_cast<std::size_t>(i);
        std::uint32_t size = U32(b, e + 8);
        std::uint32_t offset = U32(b, e + 12);
        // Compares by subtraction because the 32-bit sum could wrap: offset 100 plus size
        // 0xFFFFFFC0 would come to 36. One bad entry rejects the whole icon.
        if (offset > b.size() || size > b.size() - offset) throw PictureError("an icon image lies outside the file");
        IconEntry entry;
        entry.image = b.substr(offset, size);
        // The size comes from the image itself, not from the directory entry.
        if (IsPng(entry.image)) {
            PngSize(entry.image, entry.width, entry.height);
        } else {
            Dib dib = ReadDibHeader(entry.image, true);
            entry.width = dib.width;
            entry.height = dib.height;
        }
        // With equal areas the earlier image stays. The sizes are still unchecked here, hence the
        // 64-bit product. If no area is above 0, the result stays empty and CheckSize in FromBytes
        // refuses it.
        if (static_cast<long long>(entry.width) * entry.height > static_cast<long long>(best.width) * best.height)
            best = entry;
    }
    return best;
}

// Cairo pulls the bytes through the callback during this one call, so the closure can live on the
// stack. The caller owns the result.
cairo_surface_t* DecodePng(std::string_view b) {
    struct Source {
        std::string_view bytes;
        std::size_t pos = 0;
    } src{b};
    cairo_surface_t* s = cairo_image_surface_create_from_png_stream(
        [](void* closure, unsigned char* data, unsigned int length) {
            auto* in = static_cast<Source*>(closure);
            // pos never passes the end, so the subtraction cannot wrap; a request for more than is
            // left becomes a read error.
            if (in->bytes.size() - in->pos < length) return CAIRO_STATUS_READ_ERROR;
            std::memcpy(data, in->bytes.data() + in->pos, length);
            in->pos += length;
            return CAIRO_STATUS_SUCCESS;
        },
        &src);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        std::string why = cairo_status_to_string(cairo_surface_status(s));
        cairo_surface_destroy(s);
        throw PictureError("the PNG cannot be read: " + why);
    }
    // Later drawing wants ARGB32 whatever the PNG held.
    if (cairo_image_surface_get_format(s) != CAIRO_FORMAT_ARGB32) {
        cairo_surface_t* argb = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cairo_image_surface_get_width(s),
                                                           cairo_image_surface_get_height(s));
        // Painting onto the fresh, fully transparent surface converts the pixels and leaves their
        // look unchanged.
        cairo_t* cr = cairo_create(argb);
        cairo_set_source_surface(cr, s, 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_destroy(s);
        s = argb;
    }
    return s;
}

}  // namespace tpppicture_detail

// Chooses the format by signature, never by a file extension; source serves just to name the
// picture in the error.
std::shared_ptr<const TppPicture> TppPicture::FromBytes(std::string bytes, std::string_view source) {
    using namespace tpppicture_detail;  // NOLINT: function scope only
    std::shared_ptr<TppPicture> p(new TppPicture);
    std::string_view b = bytes;
    try {
        if (b.size() >= 3 && b.substr(0, 3) == "\xFF\xD8\xFF") {
            p->format_ = pfJPEG;
            ReadJpeg(b, p->width_, p->height_, nullptr);
        } else if (IsPng(b)) {
            p->format_ = pfPNG;
            PngSize(b, p->width_, p->height_);
        } else if (b.size() >= 2 && b.substr(0, 2) == "BM") {
            p->format_ = pfBMP;
            // The 14-byte file header and the first field of the bitmap header, so that the substr
            // below starts inside the data. ReadDibHeader checks the rest.
            Need(b, 18, "bitmap header");
            Dib dib = ReadDibHeader(b.substr(14), false);
            p->width_ = dib.width;
            p->height_ = dib.height;
        } else if (b.size() >= 4 && b.substr(0, 4) == std::string_view("\0\0\1\0", 4)) {
            p->format_ = pfICO;
            IconEntry e = BestIcon(b);
            p->width_ = e.width;
            p->height_ = e.height;
        } else {
            throw PictureError("the bytes are no JPEG, BMP, ICO or PNG");
        }
        // The one size check for PNGs, alone or inside an icon: DecodePng has none of its own.
        CheckSize(p->width_, p->height_);
    } catch (const PictureError& e) {
        throw Exception(std::string(source) + " is not a picture that can be read (JPEG, BMP, ICO or PNG): " + e.what());
    }
    // Moved last, because b and the icon entry view these bytes until here.
    p->bytes_ = std::move(bytes);
    return p;
}

std::shared_ptr<const TppPicture> TppPicture::FromFile(const std::string& path) {
    return FromBytes(ReadFileBytes(path), path);
}

// Makes a new surface on each call, which the caller must release with cairo_surface_destroy.
cairo_surface_t* TppPicture::CreateSurface() const {
    using namespace tpppicture_detail;  // NOLINT: function scope only
    std::string_view b = bytes_;
    try {
        switch (format_) {
            case pfJPEG: {
                int w = 0;
                int h = 0;
                cairo_surface_t* s = nullptr;
                ReadJpeg(b, w, h, &s);
                return s;
            }
            case pfPNG: return DecodePng(b);
            case pfBMP: {
                std::string_view d = b.substr(14);
                Dib dib = ReadDibHeader(d, false);
                std::uint32_t bits_at = U32(b, 10);
                // The file counts the offset from its own start, while d begins 14 bytes later: 54
                // becomes 40. The test also keeps the subtraction below from wrapping.
                if (bits_at < 14 + dib.header_size) throw PictureError("the bitmap's pixel offset is not valid");
                return DecodeDib(d, dib, bits_at - 14, false);
            }
            case pfICO: {
                // The same bytes give the same choice as in FromBytes, so the surface matches the
                // width and height kept there.
                IconEntry e = BestIcon(b);
                if (IsPng(e.image)) return DecodePng(e.image);
                Dib dib = ReadDibHeader(e.image, true);
                // An icon's image has no pixel offset, so the pixels are taken to follow header
                // and palette: 40 + 4 * 16 = 104 for a full 4-bit palette.
                std::size_t palette = dib.bits <= 8 ? 4 * dib.palette_entries : 0;
                return DecodeDib(e.image, dib, dib.header_size + palette, true);
            }
            // Leaves the switch for the throw at the end, as a picture without a format has
            // nothing to decode.
            case pfNone: break;
        }
    } catch (const PictureError& e) {
        throw Exception(std::string("The picture cannot be decoded: ") + e.what());
    }
    throw Exception("The picture is empty");
}

}  // namespace qv
