#pragma once
// Zip archives on libzip: written from folders, files and buffers; listed; read entry by entry; and
// extracted only after every entry has been checked to stay inside the destination. Passwords come as
// UTF-8 text and are used in code page 1252, the form the desktop program and common zip tools expect.
// Failures raise qv::Exception naming the archive and giving libzip's reason.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <list>
#include <string>
#include <vector>

#include "platform/rtl/FileSystem.h"

struct zip;
struct zip_source;

namespace qv {

// Classic is the traditional PKWARE scheme every zip reader opens; AES-256 is the WinZip scheme.
enum class ZipEncryption : std::uint8_t { Classic, Aes256 };
enum class ZipOverwrite : std::uint8_t { Always, Never, IfNewer, IfOlder };

struct ZipEntry {
    std::size_t Index = 0;
    std::string Name;  // as stored; "\" and "/" both separate folders
    std::uint64_t Size = 0;
    std::uint64_t CompressedSize = 0;
    std::time_t ModTime = 0;
    bool Encrypted = false;
    bool IsFolder = false;   // a folder entry (its name ends with a separator)
    bool IsSymlink = false;  // a link entry (unix mode in its external attributes)
    std::uint32_t UnixMode = 0;  // permission bits stored by a unix tool; 0 when none

    // The last part of the name, and the parts before it joined by "/" ("" at the root).
    std::string FileName() const;
    std::string Folder() const;
};

// Takes a file's name (without its folder) for an archive.
using ZipFileFilter = std::function<bool(const std::string& fileName)>;

// A new archive, written at Close (libzip writes beside the file and renames it into place, so an
// existing archive is replaced whole or not at all). An archive with no entries is not written, and
// an existing file of that name is removed. Destroyed without Close, nothing is written.
class ZipWriter {
public:
    explicit ZipWriter(const std::string& archivePath, const std::string& password = {},
                       ZipEncryption encryption = ZipEncryption::Classic);
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // Entry names use "/"; an entry of the same name is replaced.
    void AddFile(const std::string& sourcePath, const std::string& entryName);
    void AddBytes(const std::string& entryName, std::string bytes);
    // Every regular file below folder (hidden ones included; links are skipped) whose name the filter
    // takes, stored as storedPrefix + its path relative to folder. The archive itself is never added.
    // Returns the number of files added.
    std::size_t AddFolder(const std::string& folder, const ZipFileFilter& filter, bool recurse,
                          const std::string& storedPrefix = {});
    void Close();

private:
    // Returns the new entry's index.
    std::uint64_t Add(const std::string& entryName, ::zip_source* source, std::uint32_t mode);
    [[noreturn]] void Fail(const std::string& what) const;

    std::string path_;
    std::string password_;
    ZipEncryption encryption_;
    zip* za_ = nullptr;
    std::list<std::string> buffers_;  // AddBytes content, read by libzip at Close
};

struct ZipExtractOptions {
    bool RestorePaths = true;   // false: every file goes straight into the destination
    bool CreateFolders = true;  // missing folders below (and including) the destination are made
    ZipOverwrite Overwrite = ZipOverwrite::Always;
    // Which entries to write; none: every one.
    std::function<bool(const ZipEntry&)> Select;
};

// An archive open for reading; the password (UTF-8) opens its encrypted entries.
class ZipReader {
public:
    explicit ZipReader(const std::string& archivePath, const std::string& password = {});
    // An archive the caller has opened (and checked); the reader takes the descriptor.
    ZipReader(UniqueFd fd, const std::string& archivePath, const std::string& password = {});
    ~ZipReader();
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    const std::vector<ZipEntry>& Entries() const { return entries_; }
    // The files (folder entries left out).
    std::size_t FileCount() const;
    const ZipEntry* Find(const std::string& name) const;
    std::string Read(const ZipEntry& entry) const;

    // Raises, naming the first entry that is absolute, climbs out with "..", or is a link whose target
    // leaves the destination.
    void CheckEntries() const;
    // Checks every entry, then writes the selected files (each beside its target, renamed over it) with
    // the entry's time and stored mode (never writable by group or others; a replaced file keeps its
    // own). Read-only files in the way are replaced. Link entries are written as files
    // holding their target. Returns the paths written.
    std::vector<std::string> Extract(const std::string& destFolder, const ZipExtractOptions& options) const;
    // Checks every entry, then writes one entry's content in place of targetPath.
    void ExtractTo(const ZipEntry& entry, const std::string& targetPath) const;

private:
    [[noreturn]] void Fail(const std::string& what, const std::string& why) const;
    void Load();
    void ListEntries();
    void WriteEntry(const ZipEntry& entry, const std::string& targetPath) const;

    std::string path_;
    std::string password_;
    zip* za_ = nullptr;
    std::vector<ZipEntry> entries_;
};

}  // namespace qv
