#pragma once
// Ini files with the semantics of the Windows ini functions the product's files were written for.
// Name and value rules: IniDocument.h.
//
// IniFile writes through: every write reaches the file at once, atomically and synced to disk (a file
// replacement, FileSystem.h; the new file keeps the old one's mode and owner), so any other object or
// process reads it at once and a crash or power loss leaves the old or the new file, never a mix or none.
// Writers of one file are serialised process-wide (and across processes with LockAcrossProcesses); a
// read costs one stat() while the file is unchanged (a file changed within the last few milliseconds is
// re-read, as its time stamp cannot yet tell a further change). Where the folder takes no new file, or
// the file's owner cannot be kept, the file is rewritten in place instead.
// A missing file reads as empty; the first write creates it (UTF-8, LF line ends).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "platform/rtl/Exception.h"

namespace qv {

class IniDocument;
namespace ini_store {
class Handle;
}

// A file that could not be written.
class EIniFileException : public Exception {
public:
    using Exception::Exception;
};

// What every ini object offers; callers that only read and write values take this.
class CustomIniFile {
public:
    explicit CustomIniFile(std::string fileName);
    virtual ~CustomIniFile();
    CustomIniFile(const CustomIniFile&) = delete;
    CustomIniFile& operator=(const CustomIniFile&) = delete;

    const std::string& FileName() const { return file_name_; }

    virtual std::string ReadString(std::string_view section, std::string_view ident,
                                   std::string_view defaultValue) const = 0;
    // Decimal, or hexadecimal with "$" or "0x"; anything else (also out of 32-bit range) gives the default.
    std::int32_t ReadInteger(std::string_view section, std::string_view ident, std::int32_t defaultValue) const;
    // A number, non-zero meaning true; any other text gives the default.
    bool ReadBool(std::string_view section, std::string_view ident, bool defaultValue) const;
    // As ReadBool, and the words True and False in any case are taken too.
    bool ReadBoolText(std::string_view section, std::string_view ident, bool defaultValue) const;

    virtual void WriteString(std::string_view section, std::string_view ident, std::string_view value) = 0;
    void WriteInteger(std::string_view section, std::string_view ident, std::int32_t value);
    // Written as "1" or "0".
    void WriteBool(std::string_view section, std::string_view ident, bool value);

    virtual void EraseSection(std::string_view section) = 0;
    virtual void DeleteKey(std::string_view section, std::string_view ident) = 0;

    // Section names in file order.
    virtual std::vector<std::string> ReadSections() const = 0;
    // Key names of the section in file order.
    virtual std::vector<std::string> ReadSection(std::string_view section) const = 0;
    // The section's lines in order ("name=value", and lines without "=" as they stand).
    virtual std::vector<std::string> ReadSectionValues(std::string_view section) const = 0;
    virtual bool SectionExists(std::string_view section) const = 0;
    virtual bool ValueExists(std::string_view section, std::string_view ident) const = 0;

    // Writes pending changes to the file (IniFile has none).
    virtual void UpdateFile() = 0;

private:
    std::string file_name_;
};

class IniFile final : public CustomIniFile {
public:
    explicit IniFile(std::string fileName);
    ~IniFile() override;

    std::string ReadString(std::string_view section, std::string_view ident,
                           std::string_view defaultValue) const override;
    void WriteString(std::string_view section, std::string_view ident, std::string_view value) override;
    void EraseSection(std::string_view section) override;
    void DeleteKey(std::string_view section, std::string_view ident) override;
    std::vector<std::string> ReadSections() const override;
    std::vector<std::string> ReadSection(std::string_view section) const override;
    std::vector<std::string> ReadSectionValues(std::string_view section) const override;
    bool SectionExists(std::string_view section) const override;
    bool ValueExists(std::string_view section, std::string_view ident) const override;
    void UpdateFile() override;

    // The file's current content (re-read when the file changed since the last look).
    std::shared_ptr<const IniDocument> Snapshot() const;
    // Runs several edits on the current content under the file's writer lock and writes the result once
    // (nothing is written when the edit returns false or throws).
    void Modify(const std::function<bool(IniDocument&)>& edit);
    // Mode of a file this object creates (default 0666 less the umask).
    void SetNewFileMode(mode_t mode);
    // Every edit also holds an advisory lock (flock) on "<file>.lock" beside the file, made with mode
    // 0600, so the read-modify-write of another process cannot lose this one's change. Readers need none.
    void LockAcrossProcesses() { lock_across_processes_ = true; }

private:
    std::unique_ptr<ini_store::Handle> handle_;
    int new_file_mode_ = -1;
    bool lock_across_processes_ = false;
};

using TCustomIniFile = CustomIniFile;
using TIniFile = IniFile;

}  // namespace qv
