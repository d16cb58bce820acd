#pragma once
// A log file written one whole line at a time (one write per line, so concurrent readers never see
// half a line), with the "Prev_" copy kept beside it. Not locked: its owner serialises the calls.
#include <string>
#include <string_view>

namespace qv {

class TextLogFile {
public:
    explicit TextLogFile(std::string path);
    ~TextLogFile();
    TextLogFile(const TextLogFile&) = delete;
    TextLogFile& operator=(const TextLogFile&) = delete;

    const std::string& Path() const { return path_; }
    // The same folder, "Prev_" + the file name.
    std::string PrevPath() const;

    // A new empty file (an existing one is emptied); raises qv::Exception with the reason.
    void OpenNew();
    // The existing file (created when missing), written at its end.
    void OpenAppend();
    void Close();
    bool IsOpen() const { return fd_ >= 0; }

    // line + LF, at once; raises qv::Exception when the file is not open or the write fails.
    void WriteLine(std::string_view line);

    // Moves the closed file to its "Prev_" copy (replacing it) and syncs it and its folder to disk.
    // False when the file is missing or the move failed or could not be synced.
    bool MoveToPrev();

private:
    void Open(int flags);

    std::string path_;
    int fd_ = -1;
};

}  // namespace qv
