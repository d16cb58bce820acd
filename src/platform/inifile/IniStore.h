#pragma once
// Inside the ini library: the process-wide state of each ini file (keyed by its canonical path) that
// lets every object of the process share one parsed copy, one writer lock and atomic writes.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>

namespace qv {

class IniDocument;

namespace ini_store {

struct FileState;

// The state of a file; the path is resolved to its canonical form (symbolic links followed) once
// its folder exists.
class Handle {
public:
    explicit Handle(std::string fileName);
    ~Handle();
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    // The current content; re-read only when the file changed. An unreadable file reads as empty.
    std::shared_ptr<const IniDocument> Read();
    // Edits the current content under the writer lock and writes it when the edit returns true.
    // newFileMode < 0: 0666 less the umask. lockAcrossProcesses: the edit also holds the lock that keeps
    // the writers of other processes out (flock on "<file>.lock").
    void Modify(const std::function<bool(IniDocument&)>& edit, int newFileMode, bool lockAcrossProcesses);
    // Replaces the whole content.
    void Replace(const IniDocument& doc, int newFileMode);

private:
    std::shared_ptr<FileState> State();
    std::string file_name_;
    std::mutex mu_;
    std::shared_ptr<FileState> state_;
    bool resolved_ = false;
};

}  // namespace ini_store
}  // namespace qv
