/*
 * Writes a text log line by line through a POSIX file descriptor and keeps older logs under other
 * names. One of the open methods must come before WriteLine: OpenNew starts a fresh file,
 * OpenAppend continues the existing one. MoveToPrev and KeepCrashedCopy work on the path rather
 * than on the descriptor, and both sync the file before it gets its other name. KeepCrashedCopy
 * also removes the oldest copies beyond the number asked for.
 */
#include "service/TextLogFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FileSystem.h"

namespace qv {
namespace {

// The log's last lines reach the disk before it takes its new name.
void SyncFile(const std::string& path) {
    // Done as far as possible: a file that cannot be opened is skipped, and the rename or link
    // goes ahead.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// An empty part counts as no digits, so a name that ends in a bare hyphen is rejected.
bool AllDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The order of a crashed copy from the part after its prefix ("20250203-090507" or "...-2" + ext);
// nothing for a name of another form.
std::optional<std::tuple<std::string, int>> CrashedCopyOrder(std::string_view rest, std::string_view ext) {
    if (rest.size() < ext.size() || rest.substr(rest.size() - ext.size()) != ext) return std::nullopt;
    rest.remove_suffix(ext.size());
    // The length is tested first, so the accesses at 8 and 9 stay inside the text: eight digits, a
    // hyphen and six digits make 15.
    if (rest.size() < 15 || rest[8] != '-' || !AllDigits(rest.substr(0, 8)) || !AllDigits(rest.substr(9, 6)))
        return std::nullopt;
    // A copy without a number is the first of its second; KeepCrashedCopy numbers the next one 2.
    int n = 1;
    if (rest.size() > 15) {
        // At most 24 characters leave eight digits for the number, which std::stoi can hold
        // without overflow.
        if (rest[15] != '-' || !AllDigits(rest.substr(16)) || rest.size() > 24) return std::nullopt;
        n = std::stoi(std::string(rest.substr(16)));
    }
    // The stamp has a fixed width, so comparing it as text gives the order in time. The number is
    // compared as an integer, which puts 10 after 9.
    return std::tuple{std::string(rest.substr(0, 15)), n};
}

[[noreturn]] void FailCopy(const std::string& from, const std::string& to, int err) {
    const std::string reason = std::strerror(err);
    throw FileError("Cannot keep " + from + " as " + to + ": " + reason, to, reason, err);
}

}  // namespace

TextLogFile::TextLogFile(std::string path) : path_(std::move(path)) {}

TextLogFile::~TextLogFile() { Close(); }

// For logs/app.log this is logs/Prev_app.log.
std::string TextLogFile::PrevPath() const {
    const std::filesystem::path p(path_);
    return (p.parent_path() / ("Prev_" + p.filename().string())).string();
}

// Closes a file still open first, so no descriptor is lost. With O_APPEND each write goes to the
// current end of the file. After a failure `fd_` is negative and WriteLine refuses to write.
void TextLogFile::Open(int flags) {
    Close();
    fd_ = ::open(path_.c_str(), flags | O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd_ < 0)
        throw Exception(fmt::format("Cannot open the log file {}: {}", path_, std::strerror(errno)));
}

void TextLogFile::OpenNew() {
    Close();
    // A new file rather than an emptied one: a crashed copy may be another name of this one.
    const int err = TheFileSystem().Remove(path_);
    // Once the old file is gone, O_EXCL insists on creating a new one. If it could not be removed,
    // it is emptied instead.
    Open(err == 0 || err == ENOENT ? O_EXCL : O_TRUNC);
}

void TextLogFile::OpenAppend() { Open(0); }

void TextLogFile::Close() {
    if (fd_ >= 0) ::close(fd_);
    // Marks the file as closed, so that a second Close, such as the destructor's, does nothing.
    fd_ = -1;
}

void TextLogFile::WriteLine(std::string_view line) {
    if (fd_ < 0) throw Exception(fmt::format("The log file {} is not open.", path_));
    // Text and line end are joined so that they normally go out in one write.
    std::string out;
    out.reserve(line.size() + 1);
    out.append(line);
    out += '\n';
    const char* p = out.data();
    std::size_t left = out.size();
    // A write may take only part of the data: if 60 of 100 bytes go out, the next round sends the
    // other 40. An interrupted call is simply repeated.
    while (left > 0) {
        const ssize_t n = ::write(fd_, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw Exception(fmt::format("Cannot write to the log file {}: {}", path_, std::strerror(errno)));
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

// Returns false both when there is no log and when the rename fails. The descriptor is not
// touched, so one still open would go on writing to the renamed file.
bool TextLogFile::MoveToPrev() {
    if (::access(path_.c_str(), F_OK) != 0) return false;
    SyncFile(path_);
    try {
        RenameFile(path_, PrevPath());
    } catch (const FileError&) {
        return false;
    }
    return true;
}

bool TextLogFile::EndsWith(std::string_view tail) const {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    std::string last(tail.size(), '\0');
    // The size is checked before the offset is worked out, so a file shorter than `tail` gives
    // false rather than a negative offset. An empty `tail` matches any file that can be read.
    const bool result = ::fstat(fd, &st) == 0 && st.st_size >= static_cast<off_t>(tail.size()) &&
                        ::pread(fd, last.data(), last.size(), st.st_size - static_cast<off_t>(tail.size())) ==
                            static_cast<ssize_t>(tail.size()) &&
                        last == tail;
    ::close(fd);
    return result;
}

// Returns the path of the copy, or an empty string when there is no log. The log normally keeps
// its own name as well, but after the rename below it no longer exists under it.
std::string TextLogFile::KeepCrashedCopy(TDateTime when, std::size_t keep) {
    if (::access(path_.c_str(), F_OK) != 0) return {};
    SyncFile(path_);
    const std::filesystem::path p(path_);
    const std::string folder = p.parent_path().string();
    const std::string prefix = p.stem().string() + ".crashed-";
    const std::string ext = p.extension().string();
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0, ms = 0;
    DecodeDateTime(when, y, mo, d, h, mi, sec, ms);
    const std::string stamp = fmt::format("{:04}{:02}{:02}-{:02}{:02}{:02}", y, mo, d, h, mi, sec);
    FileSystem& fs = TheFileSystem();
    std::string copy;
    // A link never replaces an existing file, so a second crash within the same second finds its
    // name taken and gets "-2".
    for (int n = 1;; ++n) {
        copy = folder + "/" + prefix + stamp + (n > 1 ? fmt::format("-{}", n) : std::string()) + ext;
        const int err = fs.Link(path_, copy);
        if (err == EEXIST) continue;
        if (err != 0) {
            // A file system without hard links: the log itself becomes the copy.
            RenameFile(path_, copy);
        } else if (const int serr = fs.SyncFolder(folder)) {
            // The folder is synced so that the new name itself survives a power failure; if that
            // fails, the copy is reported as not kept.
            FailCopy(path_, copy, serr);
        }
        break;
    }
    std::vector<std::pair<std::tuple<std::string, int>, std::string>> copies;
    std::error_code ec;
    // With an error code passed in, a folder that cannot be opened yields no entries, and nothing
    // is removed.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) != 0 || entry.path() == copy) continue;
        if (auto order = CrashedCopyOrder(std::string_view(name).substr(prefix.size()), ext))
            copies.emplace_back(std::move(*order), entry.path().string());
    }
    // The new copy stays even when a clock set back stamps it older than the others.
    std::sort(copies.begin(), copies.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    // The new copy counts towards `keep`: with 3, the two newest others stay and removal starts at
    // index 2. With 0 or 1 all the others go, but the new copy stays. A failed removal is ignored.
    for (std::size_t i = keep > 0 ? keep - 1 : 0; i < copies.size(); ++i) (void)fs.Remove(copies[i].second);
    return copy;
}

}  // namespace qv
