#pragma once
// Work on finished PDF files: opening one (with its user password when it has one), putting the
// pages of another in front of a page, and saving it, encrypted when asked.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/rtl/Exception.h"

namespace qv {

class Stream;

// A PDF that cannot be opened or written: what() names the document and says what to do.
class EPdfError : public Exception {
public:
    using Exception::Exception;
};

// The user permissions, bit i of the permission set standing for the value of ordinal i.
enum class TPdfPermission : std::uint8_t {
    AllowCopy,
    AllowModify,
    AllowPrint,
    AllowAnnotation,
    AllowFormFill,
    AllowAccessibility,
    AllowDocAssembly,
    AllowHighResPrint
};
using TPdfPermissions = std::uint8_t;
inline constexpr TPdfPermissions kPdfAllPermissions = 255;
inline constexpr TPdfPermissions kPdfAllButModify = 253;
constexpr TPdfPermissions PdfPermissionBit(TPdfPermission p) {
    return static_cast<TPdfPermissions>(1u << static_cast<unsigned>(p));
}

// Both levels write 128-bit AES (revision 4): the 40-bit level's RC4 is broken and never written.
enum class TPdfEncryptionLevel : std::uint8_t { el40bit, el128bit };
using enum TPdfEncryptionLevel;
// "el40bit" or "el128bit", letter case ignored; raises EPdfError for any other name.
TPdfEncryptionLevel PdfEncryptionLevelFromName(std::string_view name);

struct TPdfEncryption {
    bool Enabled = false;
    TPdfEncryptionLevel Level = el128bit;
    // Empty: each save uses a fresh random one, kept nowhere, so no password gives the owner's
    // rights and the permissions bind every reader.
    std::string OwnerPassword;
    std::string UserPassword;   // empty: anyone opens the file, the permissions still hold
    TPdfPermissions Permissions = kPdfAllButModify;
};

class TppPdfDocument {
public:
    TppPdfDocument();
    ~TppPdfDocument();
    TppPdfDocument(const TppPdfDocument&) = delete;
    TppPdfDocument& operator=(const TppPdfDocument&) = delete;

    // Replaces the document. A password-protected file needs its user (or owner) password; a wrong
    // or missing one, or bytes that are no PDF, raise EPdfError naming the source and the document
    // stays empty. An encrypted document keeps its protection when saved: Encryption is set from it
    // (on, 128-bit, its user password and permissions, no owner password: see OwnerPassword).
    void LoadFromFile(const std::string& path, const std::string& password = "");
    void LoadFromStream(Stream& stream, const std::string& password = "");  // from its start
    void LoadFromBytes(std::string bytes, const std::string& name, const std::string& password = "");

    bool Loaded() const { return doc_ != nullptr; }
    int PageCount() const;
    // Puts every page of other before page `before` of this document (after before - 1 pages); a
    // position past the last page appends them. Other must stay alive until this one is saved.
    void InsertPages(const TppPdfDocument& other, int before);

    // Applied when saving; Enabled off writes the document unencrypted.
    TPdfEncryption Encryption;

    std::string SaveToBytes();
    void SaveToStream(Stream& stream);  // written at the stream's position
    // The file is written under a temporary name and put in place whole.
    void SaveToFile(const std::string& path);

private:
    struct Doc;
    Doc& Require(const char* action) const;
    std::shared_ptr<Doc> doc_;
};

}  // namespace qv
