#pragma once
// A log file written one whole line at a time (one write per line, so concurrent readers never see
// half a line), with the "Prev_" copy kept beside it. Not locked: its owner serialises the calls.
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/rtl/Clock.h"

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

    // A new empty file in place of an existing one (whose other names keep their content); raises
    // qv::Exception with the reason.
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

    // The file on disk ends with exactly these bytes (false when it is missing or shorter).
    bool EndsWith(std::string_view tail) const;
    // Keeps the closed file as "<name>.crashed-yyyymmdd-hhmmss<ext>" beside it (stamped with `when`;
    // "-2", "-3"... when that name is taken), as a second name of the same file where the file system
    // allows, else by renaming it; then removes all but the `keep` newest such copies, the new one always
    // among them. The copy's path,
    // empty when the file is missing. Raises FileError when no copy could be made.
    std::string KeepCrashedCopy(TDateTime when, std::size_t keep);

private:
    void Open(int flags);

    std::string path_;
    int fd_ = -1;
};

}  // namespace qv
