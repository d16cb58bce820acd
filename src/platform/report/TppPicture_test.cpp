/*
 * Checks that TppPicture reads format, pixel size and pixels from picture bytes, and that an image
 * component takes its size from the picture it loads. The sample files are built in memory: Put16
 * and Put32 write the header numbers, Dib24 the bitmap body that Bmp24 and Ico wrap, while cairo
 * and libjpeg encode the PNG and JPEG samples. With32 and direct byte edits then turn good samples
 * into bad ones at known header offsets. The tests pass these bytes to FromBytes and
 * CreateSurface, which fail at different stages: the first on a header, the second on pixel data.
 */
#include "platform/report/TppPicture.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <jpeglib.h>

#include <cstdlib>

#include "platform/report/TppReport.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/testsupport/TempFolder.h"

namespace qv {
namespace {

// Appends the low 16 bits, low byte first, as BMP and ICO store numbers: 0x1234 becomes 34 12.
// Higher bits are dropped.
void Put16(std::string& s, unsigned v) {
    s += static_cast<char>(v & 255);
    s += static_cast<char>((v >> 8) & 255);
}
// The low half goes first, so the four bytes come out little-endian as well.
void Put32(std::string& s, std::uint32_t v) {
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}

// The DIB of a w x h picture, 24 bits, bottom-up, every pixel of the colour $00RRGGBB; an icon's DIB
// states twice the height and carries the AND mask after the colours.
std::string Dib24(int w, int h, std::uint32_t rgb, bool icon) {
    std::string s;
    Put32(s, 40);
    Put32(s, static_cast<std::uint32_t>(w));
    Put32(s, static_cast<std::uint32_t>(icon ? 2 * h : h));
    Put16(s, 1);
    Put16(s, 24);
    // The fields so far take 16 bytes; six zero words bring the header to the 40 bytes it states.
    for (int i = 0; i < 6; ++i) Put32(s, 0);
    // Rows are padded to a multiple of 4 bytes: for w = 5, (120 + 31) / 32 * 4 = 16, that is 15
    // colour bytes and one of padding.
    std::size_t row = ((static_cast<std::size_t>(w) * 24 + 31) / 32) * 4;
    for (int y = 0; y < h; ++y) {
        std::string line;
        for (int x = 0; x < w; ++x) {
            // Colours are stored blue, green, red, so the low byte of the colour goes first.
            line += static_cast<char>(rgb & 255);
            line += static_cast<char>((rgb >> 8) & 255);
            line += static_cast<char>((rgb >> 16) & 255);
        }
        line.resize(row, '\0');
        s += line;
    }
    // The mask has one bit per pixel and its own 4-byte row padding: 16 x 16 gives 4 * 16 = 64
    // bytes. Zero bits leave the pixels opaque.
    if (icon) s += std::string(((static_cast<std::size_t>(w) + 31) / 32) * 4 * static_cast<std::size_t>(h), '\0');
    return s;
}

// Puts the 14-byte file header before the DIB. The pixels start at 14 + 40 = 54, as 24-bit
// pictures have no palette, and a 4 x 4 picture takes 54 + 4 * 12 = 102 bytes.
std::string Bmp24(int w, int h, std::uint32_t rgb) {
    std::string dib = Dib24(w, h, rgb, false);
    std::string s = "BM";
    Put32(s, static_cast<std::uint32_t>(14 + dib.size()));
    Put32(s, 0);
    Put32(s, 14 + 40);
    return s + dib;
}

// A bottom-up BMP of other depths: 8 bits with a palette whose entry 1 is the colour, or 16 bits in
// 5-6-5 bit fields; every pixel of the colour.
std::string BmpOther(int bits, int w, int h, std::uint32_t rgb) {
    std::string head;
    Put32(head, 40);
    Put32(head, static_cast<std::uint32_t>(w));
    Put32(head, static_cast<std::uint32_t>(h));
    Put16(head, 1);
    Put16(head, static_cast<unsigned>(bits));
    Put32(head, bits == 16 ? 3 : 0);
    for (int i = 0; i < 5; ++i) Put32(head, 0);
    std::string extra;
    std::string pixel;
    if (bits == 8) {
        // All entries but entry 1 are black, so a decoder that mixes up palette indexes gives a
        // wrong colour.
        for (int i = 0; i < 256; ++i) Put32(extra, i == 1 ? rgb : 0);
        pixel = "\x01";
    } else {
        // The red, green and blue masks follow the header where a palette would otherwise stand.
        Put32(extra, 0xF800);
        Put32(extra, 0x07E0);
        Put32(extra, 0x001F);
        // Keeps the top 5, 6 and 5 bits of the channels: 0xFF0000 becomes 31 << 11 = 0xF800.
        // Colours with other low bits would not come back exactly.
        unsigned v = ((rgb >> 19) & 31) << 11 | ((rgb >> 10) & 63) << 5 | ((rgb >> 3) & 31);
        Put16(pixel, v);
    }
    std::size_t row = ((static_cast<std::size_t>(w) * static_cast<std::size_t>(bits) + 31) / 32) * 4;
    std::string data;
    for (int y = 0; y < h; ++y) {
        std::string line;
        for (int x = 0; x < w; ++x) line += pixel;
        line.resize(row, '\0');
        data += line;
    }
    std::string s = "BM";
    Put32(s, static_cast<std::uint32_t>(14 + head.size() + extra.size() + data.size()));
    Put32(s, 0);
    Put32(s, static_cast<std::uint32_t>(14 + head.size() + extra.size()));
    return s + head + extra + data;
}

// Encodes an all-blue picture. The callback gets the PNG in pieces and must append each one to the
// string passed as the closure.
std::string Png(int w, int h) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0, 0, 1);
    cairo_paint(cr);
    cairo_destroy(cr);
    std::string out;
    cairo_surface_write_to_png_stream(
        surface,
        [](void* closure, const unsigned char* data, unsigned int length) {
            static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
            return CAIRO_STATUS_SUCCESS;
        },
        &out);
    cairo_surface_destroy(surface);
    return out;
}

std::string Jpeg(int w, int h) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // With a null buffer libjpeg allocates the output itself, and the caller must release it with
    // free after copying it.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(w);
    cinfo.image_height = static_cast<JDIMENSION>(h);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<unsigned char> row(static_cast<std::size_t>(w) * 3);
    for (std::size_t x = 0; x < row.size(); x += 3) row[x] = 255;  // red
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::string out(reinterpret_cast<const char*>(buffer), size);
    std::free(buffer);
    return out;
}

// An icon of the given images (each a DIB or a PNG), sizes as the directory states them.
std::string Ico(const std::vector<std::pair<int, std::string>>& images) {
    std::string s;
    Put16(s, 0);
    Put16(s, 1);
    Put16(s, static_cast<unsigned>(images.size()));
    // The first image follows the 6-byte header and one 16-byte entry per image, so with two
    // images it starts at 38; each later offset adds the sizes before it.
    std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * images.size());
    for (const auto& [side, bytes] : images) {
        s += static_cast<char>(side & 255);
        s += static_cast<char>(side & 255);
        s += std::string(2, '\0');
        Put16(s, 1);
        Put16(s, 24);
        Put32(s, static_cast<std::uint32_t>(bytes.size()));
        Put32(s, offset);
        offset += static_cast<std::uint32_t>(bytes.size());
    }
    for (const auto& image : images) s += image.second;
    return s;
}

// The bytes with the 32-bit value at the offset replaced.
std::string With32(std::string s, std::size_t at, std::uint32_t v) {
    std::string value;
    Put32(value, v);
    return s.replace(at, 4, value);
}

// A 1 x 1 icon of 8 bits whose header states the palette's colour count.
std::string IcoOf8Bits(std::uint32_t colours) {
    std::string dib = Dib24(1, 1, 0, true);
    // Offset 14 is the low byte of the bit count, turning 24 into 8; offset 32 holds the colour
    // count.
    dib[14] = 8;
    return Ico({{1, With32(dib, 32, colours)}});
}

std::uint32_t PixelAt(cairo_surface_t* s, int x, int y) {
    const unsigned char* data = cairo_image_surface_get_data(s);
    // The stride is in bytes, so the row is found before the cast to 32-bit pixels.
    return reinterpret_cast<const std::uint32_t*>(data + y * cairo_image_surface_get_stride(s))[x];
}

TEST(TppPicture, FormatsReportTheirPixelSizeAndDecode) {
    struct Case {
        const char* what;
        std::string bytes;
        TppPictureFormat format;
        int w, h;
        std::uint32_t pixel;  // ARGB32 at (1, 1)
    };
    const Case cases[] = {
        {"BMP", Bmp24(192, 96, 0x00FF00), pfBMP, 192, 96, 0xFF00FF00},
        {"BMP of 8 bits", BmpOther(8, 5, 3, 0x123456), pfBMP, 5, 3, 0xFF123456},
        {"BMP of 16-bit fields", BmpOther(16, 7, 2, 0xFF0000), pfBMP, 7, 2, 0xFFFF0000},
        {"PNG", Png(40, 30), pfPNG, 40, 30, 0xFF0000FF},
        {"JPEG", Jpeg(64, 48), pfJPEG, 64, 48, 0},
        {"ICO of a bitmap and a larger PNG", Ico({{16, Dib24(16, 16, 0xFF0000, true)}, {32, Png(32, 32)}}), pfICO, 32, 32,
         0xFF0000FF},
        {"ICO of a bitmap", Ico({{16, Dib24(16, 16, 0xFF0000, true)}}), pfICO, 16, 16, 0xFFFF0000},
    };
    // For the icon of two images, the size and the blue pixel must come from the larger PNG,
    // though the red bitmap stands first.
    for (const Case& c : cases) {
        auto p = TppPicture::FromBytes(c.bytes);
        EXPECT_EQ(p->Format(), c.format) << c.what;
        EXPECT_EQ(p->PixelWidth(), c.w) << c.what;
        EXPECT_EQ(p->PixelHeight(), c.h) << c.what;
        EXPECT_EQ(p->Bytes(), c.bytes) << c.what;
        cairo_surface_t* s = p->CreateSurface();
        ASSERT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS) << c.what;
        EXPECT_EQ(cairo_image_surface_get_width(s), c.w) << c.what;
        EXPECT_EQ(cairo_image_surface_get_height(s), c.h) << c.what;
        std::uint32_t px = PixelAt(s, 1, 1);
        // JPEG is lossy, so its table entry has no exact pixel and only nearly pure red is asked
        // for.
        if (c.format == pfJPEG) {
            EXPECT_GT((px >> 16) & 255, 240u) << "JPEG red, within its loss";
            EXPECT_LT(px & 255, 20u);
        } else {
            EXPECT_EQ(px, c.pixel) << c.what;
        }
        cairo_surface_destroy(s);
    }
}

TEST(TppPicture, BytesThatAreNoPictureFailNamingTheSource) {
    std::string bmp = Bmp24(4, 4, 0);
    std::string bad_width = bmp;
    // Bytes 18 to 21 of a BMP hold the width: 14 bytes of file header and 4 of the DIB's size
    // field come before it.
    bad_width[18] = bad_width[19] = bad_width[20] = bad_width[21] = '\0';
    std::string jpeg = Jpeg(8, 8);
    // The cut icon keeps 30 bytes: 22 of header and directory and 8 of the image. The icon bytes
    // need an explicit length because they contain zeros. The lowest 32-bit height has no positive
    // counterpart, so it cannot be negated as a top-down height.
    const std::pair<const char*, std::string> cases[] = {
        {"foreign bytes", "TPF0 a stored form"},
        {"empty", ""},
        {"cut BMP header", bmp.substr(0, 20)},
        {"BMP of width 0", bad_width},
        {"cut JPEG", jpeg.substr(0, 20)},
        {"icon without images", std::string("\0\0\1\0\0\0", 6)},
        {"icon image outside the file", Ico({{16, Dib24(16, 16, 0, true)}}).substr(0, 30)},
        {"icon palette of -2 colours", IcoOf8Bits(0xFFFFFFFE)},
        {"icon palette of 257 colours", IcoOf8Bits(257)},
        {"BMP of the lowest height", With32(bmp, 22, 0x80000000u)},
    };
    for (const auto& [what, bytes] : cases) {
        try {
            TppPicture::FromBytes(bytes, "logo.bmp");
            ADD_FAILURE() << what;
        } catch (const Exception& e) {
            EXPECT_NE(std::string(e.what()).find("logo.bmp is not a picture that can be read"), std::string::npos)
                << what << ": " << e.what();
        }
    }
    // Pictures whose header reads but whose pixels do not fail when decoded (and free what the decoder held).
    std::string bad_scan = jpeg;
    std::size_t sos = bad_scan.find("\xFF\xDA");
    ASSERT_NE(sos, std::string::npos);
    // After the marker come two length bytes, the component count and the component's id, so its
    // table selector is at offset 6.
    bad_scan[sos + 6] = '\x33';  // the first component's Huffman tables: ones the file does not define
    // The shortened BMP keeps its header but lacks 10 of the last row's 12 bytes.
    for (const std::string& bytes : {bmp.substr(0, bmp.size() - 10), bad_scan}) {
        auto cut = TppPicture::FromBytes(bytes);
        EXPECT_THROW(cairo_surface_destroy(cut->CreateSurface()), Exception);
    }
}

TEST(TppPicture, ImageComponentSizesToThePicture) {
    test::TempFolder dir;
    test::PutFile(dir.Path("logo.bmp"), Bmp24(192, 96, 0xFFFFFF));
    TppReport r;
    auto* img = r.Add<TppImage>(r.HeaderBand());
    img->Width = 3;
    img->LoadFromFile(dir.Path("logo.bmp"));
    EXPECT_EQ(img->Width, 3) << "without AutoSize the size stays";
    img->SetAutoSize(true);
    EXPECT_FLOAT_EQ(img->Width, 2.0f);
    EXPECT_FLOAT_EQ(img->Height, 1.0f);
    img->LoadFromBytes(Png(48, 96));
    EXPECT_FLOAT_EQ(img->Width, 0.5f);
    EXPECT_FLOAT_EQ(img->Height, 1.0f);
    EXPECT_THROW(img->LoadFromFile(dir.Path("missing.jpg")), Exception);
    EXPECT_EQ(img->Picture()->Format(), pfPNG) << "a failed load keeps the picture";
}

}  // namespace
}  // namespace qv
