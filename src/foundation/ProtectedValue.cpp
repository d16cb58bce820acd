/*
 * Encrypts and decrypts short secrets under one key that is read from its file for each call and
 * wiped from memory afterwards. Protecting makes the key file if there is none, then packs a
 * random nonce, the cipher text and the tag into one blob and writes it as base64 behind the
 * prefix. Unprotecting takes the same steps backwards but never makes a key, because a new one
 * could not open an old value. Both directions must agree on the blob layout, the cipher and the
 * additional data, or values already stored become unreadable.
 */
#include "foundation/ProtectedValue.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/registry/Registry.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FileSystem.h"

namespace qv {
namespace {

// AES-256 needs a 32-byte key, and 12 bytes is the default nonce length of GCM, so no call below
// sets it. A clear text of 5 bytes gives a blob of 12 + 5 + 16 = 33 bytes, or 44 base64
// characters.
constexpr std::size_t kKeyLen = 32;
constexpr std::size_t kNonceLen = 12;
constexpr std::size_t kTagLen = 16;
// Binds every cipher text to this format, so a blob of another use or version never decrypts as one.
constexpr std::string_view kAad = "QVOrvandel protected value 1";

// The destructor wipes the key on every way out of a function, exceptions included.
// OPENSSL_cleanse is used because a plain memset before the end of life may be optimised away.
struct Key {
    std::array<unsigned char, kKeyLen> bytes{};
    ~Key() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

struct CtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CtxPtr = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

[[noreturn]] void Fail(const std::string& what) {
    throw Exception(what + " Enter the password again and save the settings.");
}

// Reads errno, so it belongs directly after the failed system call.
std::string SysError(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno) + ".";
}

// False when the file does not exist; raises when it exists but is no usable key.
bool ReadKeyFile(const std::string& path, Key& key) {
    // O_NOFOLLOW makes a symbolic link an error other than ENOENT, so a link is refused and not
    // taken for a missing key. O_CLOEXEC keeps the descriptor out of programs started later.
    const UniqueFd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!f.Valid()) {
        if (errno == ENOENT) return false;
        throw Exception(SysError("Cannot open the protection key file", path));
    }
    // Checks the open descriptor and not the path, so the answer is about the very file that is
    // read below, even if the name is changed meanwhile.
    struct stat st {};
    if (::fstat(f.Get(), &st) != 0 || !S_ISREG(st.st_mode))
        throw Exception("The protection key file " + path + " is not a regular file.");
    // A key others can read or change protects nothing.
    if ((st.st_mode & 077) != 0) {
        // Mode 0644, for example, has 044 in the group and other bits and is reported as "0644";
        // four octal digits and the terminator fit in the buffer.
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        throw Exception("The protection key file " + path + " is open to other users (mode " + mode +
                        "); it must be private to its owner: chmod 600 " + path);
    }
    // The buffer has one byte more than a key, so a file that is too long shows up as 33 bytes
    // read instead of passing as 32. The loop is needed because a read may return less than asked
    // or be interrupted.
    std::array<unsigned char, kKeyLen + 1> buf{};
    std::size_t got = 0;
    while (got < buf.size()) {
        const ssize_t n = ::read(f.Get(), buf.data() + got, buf.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw Exception(SysError("Cannot read the protection key file", path));
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    // The length is judged first but raised last, so the buffer is wiped for a file of the wrong
    // length too.
    const bool ok = got == kKeyLen;
    std::memcpy(key.bytes.data(), buf.data(), kKeyLen);
    OPENSSL_cleanse(buf.data(), buf.size());
    if (!ok) throw Exception("The protection key file " + path + " is damaged (it must hold 32 bytes).");
    return true;
}

// Creates the key atomically: it appears complete under its name, and of processes starting together
// exactly one key wins.
void LoadOrCreateKey(const std::string& path, Key& key) {
    // An existing key is never replaced, since every value protected under it would be lost; a
    // damaged one raises here.
    if (ReadKeyFile(path, key)) return;
    Key fresh;
    if (RAND_bytes(fresh.bytes.data(), static_cast<int>(kKeyLen)) != 1)
        throw Exception("Cannot make a protection key: the random source failed.");
    bool created = false;
    try {
        created = CreateFileExclusively(
            path, std::string_view(reinterpret_cast<const char*>(fresh.bytes.data()), kKeyLen), 0600);
    } catch (const FileError& e) {
        throw Exception("Cannot create the protection key file " + path + ": " + e.Reason() + ".");
    }
    if (!created) {  // another process made it first: use that one
        if (!ReadKeyFile(path, key)) throw Exception(SysError("Cannot read the protection key file", path));
        return;
    }
    // Reached only when this call made the file, so the key in memory is the one on disk.
    key.bytes = fresh.bytes;
}

// EVP_EncodeBlock writes a terminating zero after the text, hence the extra byte: 33 bytes need 44
// characters plus 1, and the resize drops it again.
std::string Base64Encode(const unsigned char* p, std::size_t n) {
    std::string out(4 * ((n + 2) / 3) + 1, '\0');
    const int len = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), p, static_cast<int>(n));
    out.resize(static_cast<std::size_t>(len));
    return out;
}

// Checks the text strictly before decoding, because EVP_DecodeBlock itself skips blanks and line
// ends around it.
bool Base64Decode(std::string_view text, std::vector<unsigned char>& out) {
    if (text.empty() || text.size() % 4 != 0) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // An equals sign is allowed only as the last character or as the last two: "QQ==" passes,
        // "QQ=A" does not.
        const bool pad = c == '=' && i + 2 >= text.size() && (i + 1 == text.size() || text[i + 1] == '=');
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || pad)) return false;
    }
    out.assign(text.size() / 4 * 3, 0);
    const int len = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                    static_cast<int>(text.size()));
    if (len < 0) return false;
    // EVP_DecodeBlock counts padding as zero bytes: "QQ==" decodes to 3 bytes, of which 2 are
    // padding, so 1 remains.
    std::size_t pads = 0;
    if (text.back() == '=') ++pads;
    if (text.size() >= 2 && text[text.size() - 2] == '=') ++pads;
    out.resize(static_cast<std::size_t>(len) - pads);
    return true;
}

}  // namespace

std::string ProtectionKeyFileName() {
    const std::filesystem::path store(RegistryFileName());
    // A store name without a folder has an empty parent path, and the key then goes in the current
    // folder.
    const std::filesystem::path dir = store.parent_path();
    return ((dir.empty() ? std::filesystem::path(".") : dir) / "qvprotect.key").string();
}

bool IsProtectedValue(std::string_view stored) { return stored.starts_with(kProtectedValuePrefix); }

std::string ProtectValue(std::string_view clear) {
    Key key;
    LoadOrCreateKey(ProtectionKeyFileName(), key);
    std::vector<unsigned char> blob(kNonceLen + clear.size() + kTagLen);
    // GCM must not see the same nonce twice under one key, so each call draws a new one;
    // protecting the same text twice thus gives two different results.
    if (RAND_bytes(blob.data(), static_cast<int>(kNonceLen)) != 1)
        throw Exception("Cannot protect the value: the random source failed.");
    CtxPtr ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    int fin = 0;
    // The order is fixed by GCM: the additional data first, passed with a null output, then the
    // text, and the tag only after the final step. Cipher text is as long as clear text, so the
    // tag starts at kNonceLen + clear.size(). The chain stops at the first failure, a null context
    // included.
    const bool ok =
        ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.bytes.data(), blob.data()) == 1 &&
        EVP_EncryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(kAad.data()),
                          static_cast<int>(kAad.size())) == 1 &&
        EVP_EncryptUpdate(ctx.get(), blob.data() + kNonceLen, &len,
                          reinterpret_cast<const unsigned char*>(clear.data()), static_cast<int>(clear.size())) == 1 &&
        EVP_EncryptFinal_ex(ctx.get(), blob.data() + kNonceLen + len, &fin) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagLen),
                            blob.data() + kNonceLen + clear.size()) == 1;
    if (!ok) throw Exception("Cannot protect the value: the cipher failed.");
    return std::string(kProtectedValuePrefix) + Base64Encode(blob.data(), blob.size());
}

std::string UnprotectValue(std::string_view stored) {
    if (!IsProtectedValue(stored)) Fail("The stored value is not in protected form.");
    std::vector<unsigned char> blob;
    // The size check also keeps the subtraction for cipherLen from wrapping below zero. A blob of
    // exactly 28 bytes is valid and holds an empty text.
    if (!Base64Decode(stored.substr(kProtectedValuePrefix.size()), blob) || blob.size() < kNonceLen + kTagLen)
        Fail("The stored protected value is damaged.");
    const std::string path = ProtectionKeyFileName();
    Key key;
    if (!ReadKeyFile(path, key))
        Fail("The stored protected value cannot be read: the protection key file " + path + " is missing.");
    const std::size_t cipherLen = blob.size() - kNonceLen - kTagLen;
    std::string clear(cipherLen, '\0');
    CtxPtr ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    int fin = 0;
    // The expected tag must be set before the final step, which compares it; until that succeeds
    // the text in clear is unproven.
    const bool ok =
        ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.bytes.data(), blob.data()) == 1 &&
        EVP_DecryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(kAad.data()),
                          static_cast<int>(kAad.size())) == 1 &&
        EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(clear.data()), &len,
                          blob.data() + kNonceLen, static_cast<int>(cipherLen)) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagLen),
                            blob.data() + kNonceLen + cipherLen) == 1 &&
        EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(clear.data()) + len, &fin) == 1;
    // GCM hands out text before the tag is checked, so a failed result is wiped before raising.
    if (!ok) {
        OPENSSL_cleanse(clear.data(), clear.size());
        Fail("The stored protected value does not match the protection key file " + path +
             " (the key was replaced or the value is damaged).");
    }
    return clear;
}

}  // namespace qv
