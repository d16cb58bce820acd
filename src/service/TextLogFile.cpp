#include "service/TextLogFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fmt/format.h>

#include "platform/rtl/Exception.h"
#include "platform/rtl/FileSystem.h"

namespace qv {
namespace {

// The log's last lines reach the disk before it takes its new name.
void SyncFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

TextLogFile::TextLogFile(std::string path) : path_(std::move(path)) {}

TextLogFile::~TextLogFile() { Close(); }

std::string TextLogFile::PrevPath() const {
    const std::filesystem::path p(path_);
    return (p.parent_path() / ("Prev_" + p.filename().string())).string();
}

void TextLogFile::Open(int flags) {
    Close();
    fd_ = ::open(path_.c_str(), flags | O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd_ < 0)
        throw Exception(fmt::format("Cannot open the log file {}: {}", path_, std::strerror(errno)));
}

void TextLogFile::OpenNew() { Open(O_TRUNC); }

void TextLogFile::OpenAppend() { Open(0); }

void TextLogFile::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void TextLogFile::WriteLine(std::string_view line) {
    if (fd_ < 0) throw Exception(fmt::format("The log file {} is not open.", path_));
    std::string out;
    out.reserve(line.size() + 1);
    out.append(line);
    out += '\n';
    const char* p = out.data();
    std::size_t left = out.size();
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

}  // namespace qv
