#pragma once
// The device classes by name, and the devices that need no drawing: "TextFile" (comma-separated
// saved texts) and "Screen" (no preview on a server). The drawing devices are in ppPDFDevice.h
// and ppPrinterDevice.h; all of them are registered from the first use of the registry.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/report/TppReport.h"

namespace qv {

class FileReplacement;
class Stream;

using TppDeviceFactory = std::function<std::unique_ptr<TppDevice>()>;

// Registers (or replaces) the class of that name (letter case ignored). Thread-safe.
void RegisterDeviceClass(std::string device_name, TppDeviceFactory factory);
template <class T>
void RegisterDeviceClass() {
    RegisterDeviceClass(T::ClassDeviceName(), [] { return std::make_unique<T>(); });
}
void UnregisterDeviceClass(std::string_view device_name);
bool IsDeviceClassRegistered(std::string_view device_name);
std::vector<std::string> RegisteredDeviceNames();
// Raises qv::Exception "Unknown report device type "<name>"" for a name nobody registered.
std::unique_ptr<TppDevice> CreateDeviceOfClass(std::string_view device_name);

// Where devices' notes go (the Screen device's line); stderr until set. Thread-safe.
using TppDeviceLogSink = std::function<void(const std::string& line)>;
void SetDeviceLogSink(TppDeviceLogSink sink);
void DeviceLog(const std::string& line);

// A device writing one document: to OutputStream when set, else to FileName (empty: the report's
// TextFileName). Nothing appears before the job ends well: a file is written under a temporary
// name and renamed in EndJob, a stream is written whole in EndJob; a failed job leaves the old
// file or stream as it was.
class TppFileDevice : public TppDevice {
public:
    TppFileDevice();
    ~TppFileDevice() override;

    std::string FileName;
    Stream* OutputStream = nullptr;  // not owned

protected:
    // Opens the job's output; raises when there is neither a stream nor a file name.
    void OpenOutput();
    void WriteOutput(std::string_view bytes);
    // In EndJob: puts the output in place, or drops it when the job failed.
    void CloseOutput();
    void DropOutput();

private:
    std::string job_file_;
    std::unique_ptr<FileReplacement> file_;
    std::string buffer_;  // for a stream
    bool open_ = false;
};

// "TextFile": a line per printed band whose Save flag is set, of its saved texts in save order
// (then left to right), separated by commas; saved texts of other bands are left out; a value holding a comma,
// quote or line break is quoted with its quotes doubled. Lines end in CR LF.
class TppTextFileDevice : public TppFileDevice {
public:
    static const char* ClassDeviceName() { return "TextFile"; }
    const char* DeviceName() const override { return ClassDeviceName(); }
    void StartJob() override;
    void ReceivePage(const TppPage& page) override;
    void EndJob() override;

    // One line of values as the device writes it (without the line end).
    static std::string CommaText(const std::vector<std::string>& values);

private:
    struct Value {
        int SaveOrder;
        float Left;
        std::string Name;
        std::string Text;
    };
    std::map<int, std::vector<Value>> bands_;  // by the band's printing in the job
};

// "Screen": a server shows no preview; the pages are dropped and the job leaves a log line.
class TppScreenDevice : public TppDevice {
public:
    static const char* ClassDeviceName() { return "Screen"; }
    const char* DeviceName() const override { return ClassDeviceName(); }
    void StartJob() override { pages_ = 0; }
    void ReceivePage(const TppPage& page) override;
    void EndJob() override;

private:
    int pages_ = 0;
};

}  // namespace qv
