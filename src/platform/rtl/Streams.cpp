#include "platform/rtl/Streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "platform/rtl/Exception.h"
#include "platform/rtl/FileSystem.h"

namespace qv {
namespace {

std::string ErrnoText(int err) { return std::strerror(err); }

// New position from offset and origin, clipped at 0; false when it would overflow.
bool NewPosition(std::int64_t cur, std::int64_t size, std::int64_t offset, TSeekOrigin origin, std::int64_t& out) {
    std::int64_t base = origin == soBeginning ? 0 : (origin == soCurrent ? cur : size);
    std::int64_t r;
    if (__builtin_add_overflow(base, offset, &r)) return false;
    out = r < 0 ? 0 : r;
    return true;
}

// A size a memory buffer can take (guards against negative or absurd counts).
constexpr std::int64_t kMaxMemory = std::numeric_limits<std::int64_t>::max() / 2;

template <class Buffer>
std::int64_t BufferRead(const Buffer& data, std::int64_t& pos, void* buffer, std::int64_t count) {
    const auto size = static_cast<std::int64_t>(data.size());
    if (count <= 0 || pos >= size) return 0;
    const std::int64_t n = std::min(count, size - pos);
    std::memcpy(buffer, data.data() + pos, static_cast<std::size_t>(n));
    pos += n;
    return n;
}

template <class Buffer>
std::int64_t BufferWrite(Buffer& data, std::int64_t& pos, const void* buffer, std::int64_t count) {
    if (count <= 0) return 0;
    if (pos > kMaxMemory - count) throw Exception("Out of memory while expanding memory stream");
    const std::int64_t end = pos + count;
    if (end > static_cast<std::int64_t>(data.size())) data.resize(static_cast<std::size_t>(end));
    std::memcpy(data.data() + pos, buffer, static_cast<std::size_t>(count));
    pos = end;
    return count;
}

template <class Buffer>
std::int64_t BufferSeek(const Buffer& data, std::int64_t& pos, std::int64_t offset, TSeekOrigin origin) {
    std::int64_t p;
    if (NewPosition(pos, static_cast<std::int64_t>(data.size()), offset, origin, p)) pos = p;
    return pos;
}

template <class Buffer>
void BufferSetSize(Buffer& data, std::int64_t& pos, std::int64_t size, const char* kind) {
    if (size < 0 || size > kMaxMemory)
        throw Exception(std::string("Invalid ") + kind + " stream size " + std::to_string(size));
    data.resize(static_cast<std::size_t>(size));
    if (pos > size) pos = size;
}

}  // namespace

// ---------------------------------------------------------------- Stream
std::int64_t Stream::Size() {
    const std::int64_t pos = Seek(0, soCurrent);
    const std::int64_t size = Seek(0, soEnd);
    Seek(pos, soBeginning);
    return size;
}

void Stream::ReadBuffer(void* buffer, std::int64_t count) {
    if (count > 0 && Read(buffer, count) != count) throw Exception("Stream read error");
}

void Stream::WriteBuffer(const void* buffer, std::int64_t count) {
    if (count > 0 && Write(buffer, count) != count) throw Exception("Stream write error");
}

std::int64_t Stream::CopyFrom(Stream& source, std::int64_t count) {
    if (count == 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    std::int64_t done = 0;
    char buf[64 * 1024];
    while (done < count) {
        const std::int64_t n = std::min<std::int64_t>(count - done, sizeof buf);
        source.ReadBuffer(buf, n);
        WriteBuffer(buf, n);
        done += n;
    }
    return done;
}

std::string Stream::ReadAll() {
    std::string r;
    char buf[64 * 1024];
    for (;;) {
        const std::int64_t n = Read(buf, sizeof buf);
        if (n <= 0) break;
        r.append(buf, static_cast<std::size_t>(n));
    }
    return r;
}

// ---------------------------------------------------------------- MemoryStream
std::int64_t MemoryStream::Read(void* buffer, std::int64_t count) { return BufferRead(data_, pos_, buffer, count); }

std::int64_t MemoryStream::Write(const void* buffer, std::int64_t count) {
    return BufferWrite(data_, pos_, buffer, count);
}

std::int64_t MemoryStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    return BufferSeek(data_, pos_, offset, origin);
}

void MemoryStream::SetSize(std::int64_t size) { BufferSetSize(data_, pos_, size, "memory"); }

void MemoryStream::Clear() {
    data_.clear();
    pos_ = 0;
}

void MemoryStream::LoadFromFile(const std::string& path) {
    const std::string bytes = ReadFileBytes(path);
    data_.assign(bytes.begin(), bytes.end());
    pos_ = 0;
}

void MemoryStream::LoadFromStream(Stream& source) {
    source.SetPosition(0);
    const std::string bytes = source.ReadAll();
    data_.assign(bytes.begin(), bytes.end());
    pos_ = 0;
}

void MemoryStream::SaveToFile(const std::string& path) const {
    ReplaceFileAtomically(path, std::string_view(reinterpret_cast<const char*>(data_.data()), data_.size()));
}

void MemoryStream::SaveToStream(Stream& target) const {
    target.WriteBuffer(data_.data(), static_cast<std::int64_t>(data_.size()));
}

// ---------------------------------------------------------------- StringStream
std::int64_t StringStream::Read(void* buffer, std::int64_t count) { return BufferRead(data_, pos_, buffer, count); }

std::int64_t StringStream::Write(const void* buffer, std::int64_t count) {
    return BufferWrite(data_, pos_, buffer, count);
}

std::int64_t StringStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    return BufferSeek(data_, pos_, offset, origin);
}

void StringStream::SetSize(std::int64_t size) { BufferSetSize(data_, pos_, size, "string"); }

// ---------------------------------------------------------------- FileStream
FileStream::FileStream(const std::string& path, TFileMode mode) : path_(path) {
    int flags = O_CLOEXEC;
    switch (mode) {
        case fmCreate: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
        case fmOpenRead: flags |= O_RDONLY; break;
        case fmOpenWrite: flags |= O_WRONLY; break;
        case fmOpenReadWrite: flags |= O_RDWR; break;
    }
    fd_ = ::open(path.c_str(), flags, 0644);
    if (fd_ < 0) {
        const int err = errno;
        throw Exception(std::string(mode == fmCreate ? "Cannot create file \"" : "Cannot open file \"") + path +
                        "\". " + ErrnoText(err));
    }
}

FileStream::~FileStream() {
    if (fd_ >= 0) ::close(fd_);
}

std::int64_t FileStream::Read(void* buffer, std::int64_t count) {
    std::int64_t done = 0;
    auto* p = static_cast<char*>(buffer);
    while (done < count) {
        const ssize_t n = ::read(fd_, p + done, static_cast<std::size_t>(count - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    return done;
}

std::int64_t FileStream::Write(const void* buffer, std::int64_t count) {
    std::int64_t done = 0;
    const auto* p = static_cast<const char*>(buffer);
    while (done < count) {
        const ssize_t n = ::write(fd_, p + done, static_cast<std::size_t>(count - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    return done;
}

std::int64_t FileStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    const off_t cur = ::lseek(fd_, 0, SEEK_CUR);
    if (cur < 0) return 0;  // not seekable (a pipe)
    struct stat st {};
    const std::int64_t size = ::fstat(fd_, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : cur;
    std::int64_t target;
    if (!NewPosition(cur, size, offset, origin, target)) return cur;
    const off_t r = ::lseek(fd_, static_cast<off_t>(target), SEEK_SET);
    return static_cast<std::int64_t>(r < 0 ? cur : r);
}

void FileStream::SetSize(std::int64_t size) {
    if (size < 0 || ::ftruncate(fd_, static_cast<off_t>(size)) != 0)
        throw Exception("Cannot set the size of file \"" + path_ + "\". " + ErrnoText(errno));
    if (Position() > size) SetPosition(size);
}

// ---------------------------------------------------------------- whole files
std::string ReadFileBytes(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw Exception("Cannot open file \"" + path + "\". " + ErrnoText(errno));
    std::string r;
    char buf[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            throw Exception("Cannot read file \"" + path + "\". " + ErrnoText(err));
        }
        if (n == 0) break;
        r.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return r;
}

}  // namespace qv
