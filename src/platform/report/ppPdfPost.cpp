/*
 * Opens finished PDFs through qpdf, merges pages between them and writes the result, encrypted
 * when asked. Every load ends in LoadFromBytes, which builds a new Doc and stores it in doc_ only
 * once qpdf has parsed it, so a failed load leaves the object empty. Loading also resets
 * Encryption and refills it from an encrypted file, so callers change those settings after loading
 * and before saving. Both savers go through SaveToBytes, which builds the whole output in memory
 * before the stream or the target file is touched.
 */
#include "platform/report/ppPdfPost.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/rtl/FileSystem.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"

namespace qv {

// qpdf reads a memory file in place: the bytes live as long as the document, and so does every
// document whose pages were inserted, since the copied pages still read their streams from it.
struct TppPdfDocument::Doc {
    std::string name;
    // Declared before pdf and therefore destroyed after it, as qpdf keeps pointing into this
    // buffer.
    std::string bytes;
    QPDF pdf;
    // Holds a share in each inserted document, so the TppPdfDocument it came from may be reloaded
    // or destroyed before this one is saved.
    std::vector<std::shared_ptr<Doc>> page_sources;
};

namespace ppPdfPost_detail {

// Asks qpdf for each right and sets the bit of the same ordinal. A file that forbids only
// modification gives 255 - 2 = 253, which is kPdfAllButModify.
TPdfPermissions PermissionsOf(QPDF& pdf) {
    TPdfPermissions p = 0;
    auto set = [&p](TPdfPermission which, bool on) {
        if (on) p |= PdfPermissionBit(which);
    };
    set(TPdfPermission::AllowCopy, pdf.allowExtractAll());
    set(TPdfPermission::AllowModify, pdf.allowModifyOther());
    set(TPdfPermission::AllowPrint, pdf.allowPrintLowRes());
    set(TPdfPermission::AllowAnnotation, pdf.allowModifyAnnotation());
    set(TPdfPermission::AllowFormFill, pdf.allowModifyForm());
    set(TPdfPermission::AllowAccessibility, pdf.allowAccessibility());
    set(TPdfPermission::AllowDocAssembly, pdf.allowModifyAssembly());
    set(TPdfPermission::AllowHighResPrint, pdf.allowPrintHighRes());
    return p;
}

bool Has(TPdfPermissions set, TPdfPermission p) { return (set & PdfPermissionBit(p)) != 0; }

// An owner password nobody knows: 128 bits from the system's entropy source, as hex.
std::string FreshOwnerPassword() {
    unsigned char bytes[16];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        // getrandom may deliver fewer bytes than asked, so each round fills only what is left
        // after got. A call interrupted by a signal is simply repeated.
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0)
            throw EPdfError(std::string("Cannot make an owner password for the encrypted PDF: ") + std::strerror(errno) +
                            ". Set the owner password.");
        got += static_cast<std::size_t>(n);
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string password;
    for (unsigned char b : bytes) {
        // High half first: the byte 0x3f becomes "3f". Sixteen bytes give 32 characters, the full
        // password length that revision 4 encryption takes into account.
        password += kHex[b >> 4];
        password += kHex[b & 15];
    }
    return password;
}

}  // namespace ppPdfPost_detail

TPdfEncryptionLevel PdfEncryptionLevelFromName(std::string_view name) {
    if (SameText(name, "el40bit")) return el40bit;
    if (SameText(name, "el128bit")) return el128bit;
    throw EPdfError("Unknown PDF encryption level \"" + std::string(name) + "\": use el40bit or el128bit.");
}

TppPdfDocument::TppPdfDocument() = default;
TppPdfDocument::~TppPdfDocument() = default;

void TppPdfDocument::LoadFromFile(const std::string& path, const std::string& password) {
    // Dropped before the file is read, so an unreadable path also leaves no earlier document
    // behind.
    doc_.reset();
    std::string bytes;
    try {
        bytes = ReadFileBytes(path);
    } catch (const Exception& e) {
        throw EPdfError("Cannot open the PDF " + path + ": " + e.Message());
    }
    LoadFromBytes(std::move(bytes), path, password);
}

void TppPdfDocument::LoadFromStream(Stream& stream, const std::string& password) {
    // Reads from the start wherever the caller left the position. The stream has no path, so error
    // messages show "(stream)" instead.
    stream.SetPosition(0);
    LoadFromBytes(stream.ReadAll(), "(stream)", password);
}

void TppPdfDocument::LoadFromBytes(std::string bytes, const std::string& name, const std::string& password) {
    doc_.reset();
    Encryption = {};
    auto doc = std::make_shared<Doc>();
    doc->name = name;
    // Moved to its final place before parsing: qpdf does not copy the buffer, so it must not move
    // afterwards.
    doc->bytes = std::move(bytes);
    try {
        // qpdf can repair some damage and would print a warning for each repair; only errors that
        // stop the load are reported, as exceptions.
        doc->pdf.setSuppressWarnings(true);
        doc->pdf.processMemoryFile(name.c_str(), doc->bytes.data(), doc->bytes.size(), password.c_str());
    } catch (const QPDFExc& e) {
        // A password problem gets its own message, since the file may be intact. This handler has
        // to stand before the one for std::exception, from which QPDFExc derives.
        if (e.getErrorCode() == qpdf_e_password)
            throw EPdfError("Cannot open the PDF " + name +
                            ": it is password-protected and the password given is wrong or missing.");
        throw EPdfError("Cannot open the PDF " + name + ": " + e.getMessageDetail() +
                        ". Check that it is a complete PDF file.");
    } catch (const std::exception& e) {
        throw EPdfError("Cannot open the PDF " + name + ": " + e.what() + ". Check that it is a complete PDF file.");
    }
    if (doc->pdf.isEncrypted()) {
        Encryption.Enabled = true;
        Encryption.Level = el128bit;
        // Taken from the file and not from the password argument, which may have been the owner's.
        // Saving again then still asks readers for the same user password.
        Encryption.UserPassword = doc->pdf.getTrimmedUserPassword();
        Encryption.Permissions = ppPdfPost_detail::PermissionsOf(doc->pdf);
    }
    // The new document becomes visible only here, after everything that can throw.
    doc_ = std::move(doc);
}

// Gives a const object's methods access to the mutable Doc, which qpdf needs even for reading
// pages. The action completes the error message, as in "No PDF document is loaded to save."
TppPdfDocument::Doc& TppPdfDocument::Require(const char* action) const {
    if (!doc_) throw EPdfError(std::string("No PDF document is loaded to ") + action + ".");
    return *doc_;
}

int TppPdfDocument::PageCount() const {
    if (!doc_) return 0;
    return static_cast<int>(QPDFPageDocumentHelper(doc_->pdf).getAllPages().size());
}

void TppPdfDocument::InsertPages(const TppPdfDocument& other, int before) {
    Doc& doc = Require("insert pages into");
    // Compares the shared Doc, not the file name: the same file loaded into two objects can be
    // inserted. Both being empty was already refused by the call above.
    if (other.doc_ == doc_) throw EPdfError("Cannot insert the PDF " + doc.name + " into itself.");
    Doc& source = other.Require("insert pages from");
    if (before < 1)
        throw EPdfError("Cannot insert pages before page " + std::to_string(before) + " of the PDF " + doc.name +
                        ": pages count from 1.");
    try {
        QPDFPageDocumentHelper target(doc.pdf);
        std::vector<QPDFPageObjectHelper> pages = target.getAllPages();
        std::vector<QPDFPageObjectHelper> inserted = QPDFPageDocumentHelper(source.pdf).getAllPages();
        // With 3 pages, before = 4 or 9 appends, while before = 3 takes pages[2] as the reference.
        if (static_cast<std::size_t>(before) > pages.size()) {
            for (auto& p : inserted) target.addPage(p, false);
        } else {
            const QPDFPageObjectHelper ref = pages[static_cast<std::size_t>(before - 1)];
            // Each page goes directly in front of the same reference page, so the order is kept:
            // B1 and then B2 before A3 gives B1 B2 A3.
            for (auto& p : inserted) target.addPageAt(p, true, ref);
        }
    } catch (const std::exception& e) {
        throw EPdfError("Cannot insert the pages of the PDF " + source.name + " into " + doc.name + ": " + e.what());
    }
    // The copied pages still read their streams from the other Doc, so it must live until this
    // document is gone.
    doc.page_sources.push_back(other.doc_);
}

std::string TppPdfDocument::SaveToBytes() {
    Doc& doc = Require("save");
    try {
        QPDFWriter w(doc.pdf);
        w.setOutputMemory();
        // qpdf would otherwise carry over the encryption of the loaded file; with this off, the
        // Encryption field alone decides, and clearing Enabled removes the protection.
        w.setPreserveEncryption(false);
        if (Encryption.Enabled) {
            const TPdfPermissions p = Encryption.Permissions;
            using ppPdfPost_detail::Has;
            // High resolution counts only together with AllowPrint: bit 4 alone gives low
            // resolution, 4 + 128 gives full, and 128 alone gives no printing.
            const qpdf_r3_print_e print = !Has(p, TPdfPermission::AllowPrint) ? qpdf_r3p_none
                                          : Has(p, TPdfPermission::AllowHighResPrint) ? qpdf_r3p_full
                                                                                      : qpdf_r3p_low;
            // Without an owner password the user password would open with the owner's rights and
            // the permissions would bind nobody: the owner gets one nobody knows.
            const std::string owner = Encryption.OwnerPassword.empty() ? ppPdfPost_detail::FreshOwnerPassword()
                                                                       : Encryption.OwnerPassword;
            // Either level gets AES-128: the RC4 of the 40-bit level is broken, and readers open AES.
            w.setR4EncryptionParametersInsecure(
                Encryption.UserPassword.c_str(), owner.c_str(),
                Has(p, TPdfPermission::AllowAccessibility), Has(p, TPdfPermission::AllowCopy),
                Has(p, TPdfPermission::AllowDocAssembly), Has(p, TPdfPermission::AllowAnnotation),
                Has(p, TPdfPermission::AllowFormFill), Has(p, TPdfPermission::AllowModify), print,
                /*encrypt_metadata=*/true, /*use_aes=*/true);
        }
        // The buffer exists only after write has finished, and the encryption has to be set before
        // it.
        w.write();
        const std::shared_ptr<Buffer> out = w.getBufferSharedPointer();
        return std::string(reinterpret_cast<const char*>(out->getBuffer()), out->getSize());
    } catch (const std::exception& e) {
        throw EPdfError("Cannot write the PDF " + doc.name + ": " + e.what());
    }
}

void TppPdfDocument::SaveToStream(Stream& stream) { stream.WriteString(SaveToBytes()); }

// The bytes are complete before the replacement begins, so a PDF that cannot be written leaves the
// old file alone. Errors of the replacement itself pass through without being turned into
// EPdfError.
void TppPdfDocument::SaveToFile(const std::string& path) { ReplaceFileAtomically(path, SaveToBytes()); }

}  // namespace qv
