#pragma once
// The settings store in place of the Windows registry: one ini-format file holding a section per key
// path under its root ("[HKLM\Software\Quorvel\SrvConfig]"), each value stored with its type. Key paths
// and value names compare without case; both registry views (the KEY_WOW64_* flags) read the same file.
// The file is $QUORVEL_REGISTRY, else /etc/quorvel/registry.ini; it is created with mode 0600. Every
// write is a read-modify-write of the whole file under a lock shared with other processes
// ("registry.ini.lock" beside it), replaced atomically and synced, so concurrent writers lose no update.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/Exception.h"

namespace qv {

class IniFile;

using HKEY = std::uintptr_t;
inline constexpr HKEY HKEY_CURRENT_USER = 0x80000001;
inline constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002;

using REGSAM = std::uint32_t;
inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_NOTIFY = 0x0010;
inline constexpr REGSAM KEY_CREATE_LINK = 0x0020;
inline constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
inline constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr REGSAM KEY_WRITE = 0x20006;
inline constexpr REGSAM KEY_EXECUTE = KEY_READ;
inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

enum class TRegDataType { rdUnknown, rdString, rdExpandString, rdInteger, rdBinary };

// Raised by typed reads of a value of another type ("Invalid data type for '<name>'"), reads of a
// missing integer ("Failed to get data for '<name>'"), writes that fail ("Failed to set data for
// '<name>'"), and CreateKey failures ("Failed to create key <path>").
class ERegistryException : public Exception {
public:
    using Exception::Exception;
};

class Registry {
public:
    explicit Registry(REGSAM access = KEY_ALL_ACCESS);
    ~Registry();
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    HKEY RootKey() const { return root_; }
    // Closes the open key.
    void SetRootKey(HKEY root);
    REGSAM Access() const { return access_; }
    void SetAccess(REGSAM access) { access_ = access; }
    // The open key's path below the root, without a leading "\"; empty when none is open.
    std::string CurrentPath() const;

    // A path starting with "\" is taken from the root, any other from the open key (or the root).
    // Opens with Access(); false when the key is missing and canCreate is false, or the path is invalid.
    bool OpenKey(std::string_view key, bool canCreate);
    bool OpenKeyReadOnly(std::string_view key);
    void CloseKey();
    bool KeyExists(std::string_view key) const;
    bool CreateKey(std::string_view key);
    // Deletes the key with all its sub-keys; false when it did not exist.
    bool DeleteKey(std::string_view key);

    // Value operations act on the open key ("" is the key's default value).
    bool ValueExists(std::string_view name) const;
    bool DeleteValue(std::string_view name);
    TRegDataType GetDataType(std::string_view name) const;
    // A missing value gives "".
    std::string ReadString(std::string_view name) const;
    std::int32_t ReadInteger(std::string_view name) const;
    bool ReadBool(std::string_view name) const;
    void WriteString(std::string_view name, std::string_view value);
    void WriteExpandString(std::string_view name, std::string_view value);
    void WriteInteger(std::string_view name, std::int32_t value);
    void WriteBool(std::string_view name, bool value);
    std::vector<std::string> GetValueNames() const;
    std::vector<std::string> GetKeyNames() const;
    bool HasSubKeys() const;

private:
    bool Resolve(std::string_view key, std::string& section) const;
    void RequireOpen(std::string_view name) const;
    void RequireWrite(std::string_view name) const;
    void WriteTyped(std::string_view name, std::string stored);

    HKEY root_ = HKEY_CURRENT_USER;
    REGSAM access_;
    REGSAM open_access_ = 0;
    std::string current_;   // section of the open key ("HKLM\Software\..."), empty when none
    std::string path_;      // the open key's path below the root
    std::unique_ptr<IniFile> store_;
};

using TRegistry = Registry;

// The store file in use: the one set for tests, else $QUORVEL_REGISTRY, else /etc/quorvel/registry.ini.
std::string RegistryFileName();
// Sets the store file for the process ("" goes back to the environment or the default).
void SetRegistryFileName(std::string path);

// A line of a store file that the store reads as no key or value (a hand edit gone wrong). The store
// keeps such lines as they stand when it rewrites the file.
struct RegistryFileProblem {
    std::size_t line = 0;  // 1-based
    std::string what;      // names the section or value where there is one, never a value's data
};
// The unreadable lines of the store file in file order; none for a missing file.
std::vector<RegistryFileProblem> FindUnreadableLines(const std::string& file);

}  // namespace qv
