#pragma once
// A picture of a report: the file's bytes as read (JPEG, BMP, ICO or PNG), its format and pixel
// size. The bytes are kept, so templates and pages carry the picture exactly as it came.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

typedef struct _cairo_surface cairo_surface_t;

namespace qv {

enum class TppPictureFormat : std::uint8_t { pfNone, pfJPEG, pfBMP, pfICO, pfPNG };
using enum TppPictureFormat;

class TppPicture {
public:
    // Reads the format and pixel size from the bytes; raises qv::Exception
    // "<source> is not a picture that can be read (JPEG, BMP, ICO or PNG): <reason>".
    static std::shared_ptr<const TppPicture> FromBytes(std::string bytes, std::string_view source = "stream");
    static std::shared_ptr<const TppPicture> FromFile(const std::string& path);

    TppPictureFormat Format() const { return format_; }
    int PixelWidth() const { return width_; }
    int PixelHeight() const { return height_; }
    const std::string& Bytes() const { return bytes_; }
    // The picture decoded into a new ARGB32 image surface the caller owns (cairo_surface_destroy).
    // Raises qv::Exception when the bytes cannot be decoded.
    cairo_surface_t* CreateSurface() const;

private:
    TppPicture() = default;
    std::string bytes_;
    TppPictureFormat format_ = pfNone;
    int width_ = 0;
    int height_ = 0;
};

}  // namespace qv
