#pragma once
// Byte streams: the abstract stream with position and size, and memory, string and file streams.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };
using enum TSeekOrigin;

class Stream {
public:
    Stream() = default;
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    virtual ~Stream() = default;

    // Reads or writes up to count bytes at the position; returns the bytes moved.
    virtual std::int64_t Read(void* buffer, std::int64_t count) = 0;
    virtual std::int64_t Write(const void* buffer, std::int64_t count) = 0;
    // Returns the new position; positions before 0 are clipped to 0.
    virtual std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) = 0;
    virtual std::int64_t Size();
    virtual void SetSize(std::int64_t size) = 0;

    std::int64_t Position() { return Seek(0, soCurrent); }
    void SetPosition(std::int64_t pos) { Seek(pos, soBeginning); }
    // Raise qv::Exception "Stream read error" / "Stream write error" when short.
    void ReadBuffer(void* buffer, std::int64_t count);
    void WriteBuffer(const void* buffer, std::int64_t count);
    void WriteString(std::string_view s) { WriteBuffer(s.data(), static_cast<std::int64_t>(s.size())); }
    // Copies count bytes from source's position; count 0 copies all of source from its start.
    std::int64_t CopyFrom(Stream& source, std::int64_t count);
    // The bytes from the position to the end.
    std::string ReadAll();
};

class MemoryStream : public Stream {
public:
    MemoryStream() = default;
    std::int64_t Read(void* buffer, std::int64_t count) override;
    std::int64_t Write(const void* buffer, std::int64_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    std::int64_t Size() override { return static_cast<std::int64_t>(data_.size()); }
    void SetSize(std::int64_t size) override;

    const std::uint8_t* Memory() const { return data_.data(); }
    std::uint8_t* Memory() { return data_.data(); }
    const std::vector<std::uint8_t>& Bytes() const { return data_; }
    void Clear();
    // Replace the contents; the position becomes 0.
    void LoadFromFile(const std::string& path);
    void LoadFromStream(Stream& source);
    // Write the whole contents (a file is replaced atomically: FileSystem.h); the position is unchanged.
    void SaveToFile(const std::string& path) const;
    void SaveToStream(Stream& target) const;

private:
    std::vector<std::uint8_t> data_;
    std::int64_t pos_ = 0;
};

class StringStream : public Stream {
public:
    explicit StringStream(std::string data = {}) : data_(std::move(data)) {}
    std::int64_t Read(void* buffer, std::int64_t count) override;
    std::int64_t Write(const void* buffer, std::int64_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    std::int64_t Size() override { return static_cast<std::int64_t>(data_.size()); }
    void SetSize(std::int64_t size) override;
    const std::string& DataString() const { return data_; }

private:
    std::string data_;
    std::int64_t pos_ = 0;
};

// Open modes: create (truncate or make), or open an existing file for reading, writing or both.
enum class TFileMode { fmCreate, fmOpenRead, fmOpenWrite, fmOpenReadWrite };
using enum TFileMode;

class FileStream : public Stream {
public:
    // Raises qv::Exception "Cannot open file "<path>". <reason>" (or "Cannot create file ...").
    FileStream(const std::string& path, TFileMode mode);
    ~FileStream() override;
    std::int64_t Read(void* buffer, std::int64_t count) override;
    std::int64_t Write(const void* buffer, std::int64_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    void SetSize(std::int64_t size) override;
    const std::string& FileName() const { return path_; }

private:
    std::string path_;
    int fd_ = -1;
};

using TStream = Stream;
using TMemoryStream = MemoryStream;
using TStringStream = StringStream;
using TFileStream = FileStream;

// Reads a whole file; raises qv::Exception when it cannot be read.
std::string ReadFileBytes(const std::string& path);

}  // namespace qv
