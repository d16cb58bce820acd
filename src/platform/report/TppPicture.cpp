#include "platform/report/TppPicture.h"

#include "platform/rtl/Exception.h"

namespace qv {

std::shared_ptr<const TppPicture> TppPicture::FromBytes(std::string bytes, std::string_view source) {
    (void)bytes;
    throw Exception(std::string(source) + " is not a picture that can be read (JPEG, BMP, ICO or PNG)");
}

std::shared_ptr<const TppPicture> TppPicture::FromFile(const std::string& path) { return FromBytes({}, path); }

cairo_surface_t* TppPicture::CreateSurface() const { return nullptr; }

}  // namespace qv
