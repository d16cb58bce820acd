/*
 * Writes and reads zip archives through libzip. The writer gathers entries as libzip sources, and
 * the archive is produced in Close; a writer destroyed before that discards its work. The reader
 * lists the entries once, while it is constructed, and later reads use the index kept in each
 * ZipEntry. Both extraction calls check the whole list before they write the first file, then
 * stream each entry into a FileReplacement. Errors from libzip are raised as Exception with the
 * archive's path in the message.
 */
#include "platform/zip/ZipArchive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>

#include <fmt/format.h>

#include "platform/rtl/Clock.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/TextEncodings.h"
#include "platform/rtl/FileSystem.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// The parts of a stored name: "\" separates like "/", empty and "." parts drop out.
std::vector<std::string> ZipNameParts(std::string_view name) {
    // ".." is kept as a part, because the callers have to see it. For example "a\.//b/../c" gives
    // a, b, "..", c.
    std::vector<std::string> parts;
    std::string part;
    auto flush = [&] {
        if (!part.empty() && part != ".") parts.push_back(part);
        part.clear();
    };
    for (char c : name) {
        if (c == '/' || c == '\\')
            flush();
        else
            part += c;
    }
    // The last part has no separator after it, so it is added here; after a trailing separator
    // this does nothing.
    flush();
    return parts;
}

bool ZipIsSeparator(char c) { return c == '/' || c == '\\'; }

// "/x", "\x", "\\server\x" and "C:..." name a place of their own, whatever the destination.
bool ZipIsAbsoluteName(std::string_view name) {
    if (!name.empty() && ZipIsSeparator(name[0])) return true;
    // A letter and a colon are enough, with no slash needed, so "C:x" counts too. The cast matters
    // because isalpha is undefined for negative char values.
    return name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]));
}

// Walks parts from base (the parts of a folder below the destination); false when ".." climbs out.
bool ZipStaysInside(std::vector<std::string> base, const std::vector<std::string>& parts) {
    // With base a/b, the parts of "../../x" remove b and a and then add x, which stays inside. One
    // more ".." would find base empty and give false. The depth is tested at each step, so a path
    // that leaves and comes back is refused as well.
    for (const std::string& p : parts) {
        if (p != "..") {
            base.push_back(p);
        } else if (base.empty()) {
            return false;
        } else {
            base.pop_back();
        }
    }
    return true;
}

std::string ZipErrorText(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    // The text belongs to the error object, so it is copied before zip_error_fini releases it.
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

std::time_t ZipClockNow() {
    const TDateTime now = TheClock().Now();
    // Now() counts days in local time, so the UTC offset is taken off to get Unix time. Rounding
    // is needed because a day fraction held in a double can land just below the whole second, and
    // a plain cast would then lose that second.
    return static_cast<std::time_t>(std::llround((now - kUnixDateDelta) * kSecsPerDay)) -
           TheClock().UtcOffsetSeconds(now);
}

// Closes a libzip entry reader when it goes.
struct ZipFileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using ZipFilePtr = std::unique_ptr<zip_file_t, ZipFileCloser>;

// The password as libzip gets it: code page 1252 bytes. Raises when a character has no place there.
std::string ZipPasswordBytes(const std::string& utf8Password) {
    // In UTF-8 "é" is the two bytes C3 A9, while code page 1252 has the single byte E9. The writer
    // and the reader both convert here, so the same password gives the same key on both sides.
    if (auto bytes = ConvertEncoding("UTF-8", "CP1252", utf8Password)) return *bytes;
    throw Exception(
        "The zip password holds a character outside code page 1252 (Western European), which zip archives "
        "cannot carry; choose a password of those characters only");
}

// A buffer source that reports the given time. Classic encryption derives its check byte from the
// source's time, while the entry stores the time set on it, so the two must be one.
struct ZipTimedBuffer {
    std::string_view bytes;
    std::time_t mtime = 0;
    std::size_t pos = 0;
    zip_error_t error{};
};

// Answers the commands libzip sends to a source. The state belongs to the source once
// zip_source_function has succeeded, and the FREE command ends its life.
zip_int64_t ZipTimedBufferCallback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto* b = static_cast<ZipTimedBuffer*>(state);
    switch (cmd) {
        case ZIP_SOURCE_OPEN:
            // Each open starts again from the first byte, so the source can be read more than
            // once.
            b->pos = 0;
            return 0;
        case ZIP_SOURCE_READ: {
            // The last block is cut to what is left; after that n is 0, which tells libzip that
            // the data has ended.
            const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(len), b->bytes.size() - b->pos);
            std::memcpy(data, b->bytes.data() + b->pos, n);
            b->pos += n;
            return static_cast<zip_int64_t>(n);
        }
        case ZIP_SOURCE_CLOSE:
            return 0;
        case ZIP_SOURCE_STAT: {
            auto* st = static_cast<zip_stat_t*>(data);
            zip_stat_init(st);
            st->size = st->comp_size = b->bytes.size();
            st->mtime = b->mtime;
            st->comp_method = ZIP_CM_STORE;
            st->encryption_method = ZIP_EM_NONE;
            // libzip looks at a field only when its bit is set here, so a field filled in above
            // needs its flag as well.
            st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_MTIME | ZIP_STAT_COMP_METHOD |
                        ZIP_STAT_ENCRYPTION_METHOD;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&b->error, data, len);
        case ZIP_SOURCE_FREE:
            zip_error_fini(&b->error);
            delete b;
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            // The list must end with -1. Seeking is not offered, so libzip reads the buffer from
            // front to back.
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        default:
            zip_error_set(&b->error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
    }
}

}  // namespace

std::string ZipEntry::FileName() const {
    const auto parts = ZipNameParts(Name);
    return parts.empty() ? std::string() : parts.back();
}

std::string ZipEntry::Folder() const {
    auto parts = ZipNameParts(Name);
    // A folder entry is its own folder: "a/b/" gives "a/b", as does the file "a/b/c.txt".
    if (!IsFolder && !parts.empty()) parts.pop_back();
    std::string folder;
    for (const std::string& p : parts) folder += (folder.empty() ? "" : "/") + p;
    return folder;
}

// ---- writing

ZipWriter::ZipWriter(const std::string& archivePath, const std::string& password, ZipEncryption encryption)
    : path_(archivePath), encryption_(encryption) {
    if (!password.empty()) password_ = ZipPasswordBytes(password);
    int code = 0;
    // With ZIP_TRUNCATE an existing archive's entries are ignored, but the file on disk is
    // replaced only when zip_close succeeds.
    za_ = zip_open(path_.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!za_) throw Exception(fmt::format("Cannot create the zip archive {}: {}", path_, ZipErrorText(code)));
}

ZipWriter::~ZipWriter() {
    if (za_) zip_discard(za_);
}

void ZipWriter::Fail(const std::string& what) const {
    throw Exception(fmt::format("Cannot write the zip archive {}: {}", path_, what));
}

// Takes over the source: after zip_file_add succeeds the archive owns it, and before that a
// failure has to free it here. Because of ZIP_FL_OVERWRITE, adding a name that is already present
// replaces the earlier entry.
std::uint64_t ZipWriter::Add(const std::string& entryName, zip_source_t* source, std::uint32_t mode) {
    if (!source) Fail(zip_strerror(za_));
    const zip_int64_t index = zip_file_add(za_, entryName.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(source);
        Fail(fmt::format("{}: {}", entryName, zip_strerror(za_)));
    }
    const auto i = static_cast<zip_uint64_t>(index);
    // Unix mode above, the DOS "archive" attribute below, as unix zip tools write them.
    const zip_uint32_t attributes = ((S_IFREG | (mode & 0777)) << 16) | 0x20;
    if (zip_file_set_external_attributes(za_, i, 0, ZIP_OPSYS_UNIX, attributes) < 0)
        Fail(fmt::format("{}: {}", entryName, zip_strerror(za_)));
    if (!password_.empty()) {
        const zip_uint16_t method = encryption_ == ZipEncryption::Aes256 ? ZIP_EM_AES_256 : ZIP_EM_TRAD_PKWARE;
        if (zip_file_set_encryption(za_, i, method, password_.c_str()) < 0)
            Fail(fmt::format("{}: {}", entryName, zip_strerror(za_)));
    }
    return i;
}

void ZipWriter::AddFile(const std::string& sourcePath, const std::string& entryName) {
    struct stat st {};
    if (::stat(sourcePath.c_str(), &st) != 0) Fail(fmt::format("{}: {}", sourcePath, std::strerror(errno)));
    if (!S_ISREG(st.st_mode)) Fail(sourcePath + " is not a file");
    // libzip reads the file's content during Close, so the file has to stay in place until then.
    // Start 0 and length 0 stand for the whole file.
    Add(entryName, zip_source_file(za_, sourcePath.c_str(), 0, 0), st.st_mode);
}

void ZipWriter::AddBytes(const std::string& entryName, std::string bytes) {
    // The source holds only a view of the bytes, and libzip reads them in Close, so buffers_ keeps
    // them alive until then.
    const std::string& kept = buffers_.emplace_back(std::move(bytes));
    auto* state = new ZipTimedBuffer{kept, ZipClockNow()};
    zip_error_init(&state->error);
    zip_source_t* source = zip_source_function(za_, ZipTimedBufferCallback, state);
    // Without a source nobody will send the FREE command, so the state is released here. Add then
    // sees the null source and raises with libzip's reason.
    if (!source) {
        zip_error_fini(&state->error);
        delete state;
    }
    Add(entryName, source, 0644);
}

std::size_t ZipWriter::AddFolder(const std::string& folder, const ZipFileFilter& filter, bool recurse,
                                 const std::string& storedPrefix) {
    std::error_code ec;
    const fs::path base = fs::path(folder).lexically_normal();
    // The archive may lie inside the folder being added. Its path is resolved in the weak form
    // because the file need not exist yet.
    const fs::path self = fs::weakly_canonical(path_, ec);
    std::vector<fs::path> files;
    try {
        auto take = [&](const fs::directory_entry& e) {
            // Symbolic links are passed over, and folders are not stored as entries, so an empty
            // folder leaves no trace in the archive.
            if (e.is_symlink() || !e.is_regular_file()) return;
            if (!filter || filter(e.path().filename().string())) files.push_back(e.path());
        };
        if (recurse) {
            for (const auto& e : fs::recursive_directory_iterator(base)) take(e);
        } else {
            for (const auto& e : fs::directory_iterator(base)) take(e);
        }
    } catch (const fs::filesystem_error& e) {
        Fail(fmt::format("{}: {}", folder, e.code().message()));
    }
    // Directory iteration has no defined order; sorting gives the entries the same order on each
    // run.
    std::sort(files.begin(), files.end());
    std::size_t added = 0;
    for (const fs::path& f : files) {
        if (fs::weakly_canonical(f, ec) == self) continue;
        // The prefix is joined as it stands, so it needs its own slash: "docs/" with a/b.txt below
        // the folder gives "docs/a/b.txt", while "docs" would give "docsa/b.txt".
        AddFile(f.string(), storedPrefix + f.lexically_relative(base).generic_string());
        ++added;
    }
    return added;
}

// Must be called for the archive to be written. A second call does nothing.
void ZipWriter::Close() {
    if (!za_) return;
    if (zip_close(za_) < 0) {
        // A failed zip_close leaves the handle open, so it is discarded here. The reason is copied
        // first because its text belongs to the handle, and za_ is cleared so that the destructor
        // does not discard it again.
        const std::string why = zip_strerror(za_);
        zip_discard(za_);
        za_ = nullptr;
        Fail(why);
    }
    za_ = nullptr;
}

// ---- reading

ZipReader::ZipReader(const std::string& archivePath, const std::string& password)
    : path_(archivePath), password_(password.empty() ? std::string() : ZipPasswordBytes(password)) {
    int code = 0;
    za_ = zip_open(path_.c_str(), ZIP_RDONLY, &code);
    if (!za_) Fail("Cannot open the zip archive", ZipErrorText(code));
    Load();
}

ZipReader::ZipReader(UniqueFd fd, const std::string& archivePath, const std::string& password)
    : path_(archivePath), password_(password.empty() ? std::string() : ZipPasswordBytes(password)) {
    int code = 0;
    za_ = zip_fdopen(fd.Get(), 0, &code);
    if (!za_) Fail("Cannot open the zip archive", ZipErrorText(code));
    // On success libzip owns the descriptor and closes it with the archive, so UniqueFd has to let
    // go. On failure it is still ours, and UniqueFd keeps it.
    fd.Release();
    Load();
}

// Runs inside the constructors. When a constructor throws, the destructor does not run, so the
// handle has to be discarded here.
void ZipReader::Load() {
    try {
        ListEntries();
    } catch (...) {
        zip_discard(za_);
        za_ = nullptr;
        throw;
    }
}

void ZipReader::ListEntries() {
    // libzip uses this default password for the entries opened later, which is why the read calls
    // pass none.
    if (!password_.empty()) zip_set_default_password(za_, password_.c_str());
    const zip_int64_t count = zip_get_num_entries(za_, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t st;
        if (zip_stat_index(za_, index, 0, &st) != 0) Fail("Cannot list the zip archive", zip_strerror(za_));
        ZipEntry e;
        e.Index = static_cast<std::size_t>(i);
        e.Name = st.name ? st.name : "";
        e.Size = st.size;
        e.CompressedSize = st.comp_size;
        e.ModTime = st.mtime;
        e.Encrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
        // A zip archive marks a folder by the separator at the end of its name; a backslash is
        // accepted too.
        e.IsFolder = !e.Name.empty() && ZipIsSeparator(e.Name.back());
        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        // The upper 16 bits are a Unix mode only when the entry says it was made on Unix. For
        // example octal 100755 there means a regular file with permissions 0755.
        if (zip_file_get_external_attributes(za_, index, 0, &opsys, &attributes) == 0 && opsys == ZIP_OPSYS_UNIX) {
            const std::uint32_t mode = attributes >> 16;
            e.IsSymlink = (mode & S_IFMT) == S_IFLNK;
            e.UnixMode = mode & 0777;
        }
        entries_.push_back(std::move(e));
    }
}

ZipReader::~ZipReader() {
    if (za_) zip_discard(za_);
}

void ZipReader::Fail(const std::string& what, const std::string& why) const {
    throw Exception(fmt::format("{} {}: {}", what, path_, why));
}

std::size_t ZipReader::FileCount() const {
    // Links count as files here; only folder entries are left out.
    return static_cast<std::size_t>(
        std::count_if(entries_.begin(), entries_.end(), [](const ZipEntry& e) { return !e.IsFolder; }));
}

const ZipEntry* ZipReader::Find(const std::string& name) const {
    // The match is on the stored name, exact in case and separators, and the first of several
    // equal names wins. The pointer leads into the reader's own list, so it must not outlive the
    // reader.
    for (const ZipEntry& e : entries_)
        if (e.Name == name) return &e;
    return nullptr;
}

namespace {

// Streams one entry's bytes to sink in blocks; raises through fail with libzip's reason.
template <class Sink, class FailFn>
void ZipReadEntry(zip_t* za, const ZipEntry& entry, Sink&& sink, FailFn&& fail) {
    // fail must throw, since the loop goes on to use the file. The view given to sink covers a
    // reused buffer and is valid only during that call. A wrong password or damaged data can show
    // up here or as a negative count from a later zip_fread.
    ZipFilePtr file(zip_fopen_index(za, entry.Index, 0));
    if (!file) fail(zip_strerror(za));
    std::array<char, 64 * 1024> buffer;
    for (;;) {
        const zip_int64_t n = zip_fread(file.get(), buffer.data(), buffer.size());
        if (n < 0) fail(zip_file_strerror(file.get()));
        if (n == 0) break;
        sink(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    }
}

}  // namespace

std::string ZipReader::Read(const ZipEntry& entry) const {
    std::string bytes;
    ZipReadEntry(
        za_, entry, [&](std::string_view b) { bytes.append(b); },
        [&](const std::string& why) { Fail(fmt::format("Cannot read \"{}\" from the zip archive", entry.Name), why); });
    return bytes;
}

// Looks at the whole archive before anything is written, so one bad entry refuses it all instead
// of leaving half an extraction behind.
void ZipReader::CheckEntries() const {
    for (const ZipEntry& e : entries_) {
        std::string why;
        const auto parts = ZipNameParts(e.Name);
        if (parts.empty() && !e.IsFolder) {
            why = "has no name";
        } else if (ZipIsAbsoluteName(e.Name)) {
            why = "has an absolute path";
        } else if (std::find(parts.begin(), parts.end(), "..") != parts.end()) {
            why = "climbs out of the destination folder with \"..\"";
        } else if (e.IsSymlink && e.Size > 4096) {
            why = "is a link with an over-long target";
        } else if (e.IsSymlink) {
            const std::string target = Read(e);
            // A link's target is relative to the folder that holds the link, so its own name is
            // dropped first. For "a/b/link" the walk starts at a/b: "../x" leads to a/x and
            // passes, while "../../../x" climbs out.
            auto folder = parts;
            if (!folder.empty()) folder.pop_back();
            if (ZipIsAbsoluteName(target) || !ZipStaysInside(folder, ZipNameParts(target)))
                why = fmt::format("is a link to \"{}\", outside the destination folder", target);
        }
        if (!why.empty())
            Fail("Cannot extract the zip archive",
                 fmt::format("the entry \"{}\" {}; nothing was extracted", e.Name, why));
    }
}

void ZipReader::WriteEntry(const ZipEntry& entry, const std::string& targetPath) const {
    ReplaceOptions options;
    // The archive's own bits, but never writable by other users: the files may be programs users run.
    if (entry.UnixMode != 0) options.newFileMode = static_cast<int>(entry.UnixMode & ~(S_IWGRP | S_IWOTH));
    auto fail = [&](const std::string& why) {
        Fail(fmt::format("Cannot extract \"{}\" from the zip archive", entry.Name), why);
    };
    try {
        FileReplacement file(targetPath, options);
        ZipReadEntry(za_, entry, [&](std::string_view b) { file.Write(b); }, fail);
        // Commit comes after the last block, so an error while reading the entry throws before the
        // new content is committed.
        file.Commit();
    } catch (const FileError& e) {
        fail(e.what());
    }
    // The time is set after Commit, when the file is at its final path. The result is not checked,
    // so a file whose time cannot be set still counts as extracted. IfNewer and IfOlder compare
    // against this time on a later extraction.
    if (entry.ModTime > 0) {
        const struct timespec times[2] = {{entry.ModTime, 0}, {entry.ModTime, 0}};
        ::utimensat(AT_FDCWD, targetPath.c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
}

std::vector<std::string> ZipReader::Extract(const std::string& destFolder, const ZipExtractOptions& options) const {
    // The check covers entries that Select would leave out as well.
    CheckEntries();
    std::error_code ec;
    const fs::path dest(destFolder);
    auto needFolder = [&](const fs::path& folder) {
        // The error of create_directories is not looked at; the is_directory test below decides,
        // and it also covers the case where folders may not be made.
        if (options.CreateFolders) fs::create_directories(folder, ec);
        if (!fs::is_directory(folder, ec))
            Fail("Cannot extract the zip archive", fmt::format("the folder {} does not exist and cannot be made",
                                                               folder.string()));
    };
    needFolder(dest);
    std::vector<std::string> written;
    for (const ZipEntry& e : entries_) {
        if (options.Select && !options.Select(e)) continue;
        if (e.IsFolder) {
            if (options.RestorePaths && options.CreateFolders && !e.Folder().empty()) needFolder(dest / e.Folder());
            continue;
        }
        // Without RestorePaths the files land side by side in the destination, so "a/x" and "b/x"
        // share one target. The later one then meets the earlier one as an existing file, and the
        // Overwrite choice decides.
        const fs::path target = options.RestorePaths ? dest / e.Folder() / e.FileName() : dest / e.FileName();
        needFolder(target.parent_path());
        struct stat st {};
        // lstat sees a link itself, so a link that points nowhere still counts as existing. For
        // IfNewer and IfOlder equal times leave the file alone.
        if (::lstat(target.c_str(), &st) == 0) {
            const bool write = options.Overwrite == ZipOverwrite::Always ||
                               (options.Overwrite == ZipOverwrite::IfNewer && e.ModTime > st.st_mtime) ||
                               (options.Overwrite == ZipOverwrite::IfOlder && e.ModTime < st.st_mtime);
            if (!write) continue;
        }
        WriteEntry(e, target.string());
        // Files that were skipped are not listed, so the result holds just the paths that were
        // written.
        written.push_back(target.string());
    }
    return written;
}

// Writes to the path the caller chose, whatever the entry's name, and applies no Overwrite rule.
// The whole archive is still checked first, so a bad entry elsewhere in it stops this one too.
void ZipReader::ExtractTo(const ZipEntry& entry, const std::string& targetPath) const {
    CheckEntries();
    WriteEntry(entry, targetPath);
}

}  // namespace qv
