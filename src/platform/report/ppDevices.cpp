/*
 * Keeps the table of device classes by name and implements the devices that write without drawing.
 * The registry functions take its mutex for each access. A file device's job runs OpenOutput,
 * WriteOutput, CloseOutput: output gathers in a replacement file or a buffer and reaches its
 * target only in CloseOutput, if the job has not failed. The text device collects values per band
 * while pages arrive and writes them all in EndJob, while the screen device just counts pages.
 */
#include "platform/report/ppDevices.h"

#include <algorithm>
#include <iostream>
#include <mutex>

#include "platform/report/ppArchive.h"
#include "platform/report/ppPDFDevice.h"
#include "platform/report/ppPrinterDevice.h"
#include "platform/rtl/FileSystem.h"
#include "platform/rtl/Registered.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"

namespace qv {

namespace ppDevices_detail {

struct Registry {
    std::mutex mu;
    std::map<std::string, TppDeviceFactory, TextLess> classes;

    Registry() {
        // The null pointers passed below only tell the lambda which class to register; they are
        // not dereferenced.
        auto add = [this]<class T>(T*) { classes[T::ClassDeviceName()] = [] { return std::make_unique<T>(); }; };
        add(static_cast<TppPDFDevice*>(nullptr));
        add(static_cast<TppPNGDevice*>(nullptr));
        add(static_cast<TppTextFileDevice*>(nullptr));
        add(static_cast<TppPrinterDevice*>(nullptr));
        add(static_cast<TppScreenDevice*>(nullptr));
        add(static_cast<TppArchiveDevice*>(nullptr));
    }
};

// The engine's own classes are there from the first use on.
Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

Registered<TppDeviceLogSink>& LogSink() {
    static Registered<TppDeviceLogSink> sink;
    return sink;
}

}  // namespace ppDevices_detail

void RegisterDeviceClass(std::string device_name, TppDeviceFactory factory) {
    auto& r = ppDevices_detail::TheRegistry();
    std::lock_guard lock(r.mu);
    r.classes[std::move(device_name)] = std::move(factory);
}

void UnregisterDeviceClass(std::string_view device_name) {
    auto& r = ppDevices_detail::TheRegistry();
    std::lock_guard lock(r.mu);
    auto it = r.classes.find(device_name);
    if (it != r.classes.end()) r.classes.erase(it);
}

bool IsDeviceClassRegistered(std::string_view device_name) {
    auto& r = ppDevices_detail::TheRegistry();
    std::lock_guard lock(r.mu);
    return r.classes.find(device_name) != r.classes.end();
}

std::vector<std::string> RegisteredDeviceNames() {
    auto& r = ppDevices_detail::TheRegistry();
    std::lock_guard lock(r.mu);
    std::vector<std::string> names;
    for (const auto& [name, factory] : r.classes) names.push_back(name);
    return names;
}

std::unique_ptr<TppDevice> CreateDeviceOfClass(std::string_view device_name) {
    // The factory is copied under the lock but called after its release, so a factory that uses
    // the registry itself doesn't deadlock on the mutex.
    TppDeviceFactory factory;
    {
        auto& r = ppDevices_detail::TheRegistry();
        std::lock_guard lock(r.mu);
        auto it = r.classes.find(device_name);
        if (it == r.classes.end())
            throw Exception("Unknown report device type \"" + std::string(device_name) +
                            "\": no device class of that name is registered");
        factory = it->second;
    }
    return factory();
}

void SetDeviceLogSink(TppDeviceLogSink sink) { ppDevices_detail::LogSink().Set(std::move(sink)); }

void DeviceLog(const std::string& line) {
    TppDeviceLogSink sink = ppDevices_detail::LogSink().Get();
    if (sink)
        sink(line);
    else
        std::cerr << line << '\n';
}

// --- file devices ---

TppFileDevice::TppFileDevice() = default;
TppFileDevice::~TppFileDevice() = default;

void TppFileDevice::OpenOutput() {
    // Clears whatever an earlier job left behind. open_ is set only at the end, so a failed
    // opening leaves the device closed and WriteOutput raises.
    DropOutput();
    job_file_.clear();
    if (OutputStream == nullptr) {
        job_file_ = !FileName.empty() ? FileName : Report() != nullptr ? Report()->TextFileName : std::string();
        if (job_file_.empty())
            throw Exception(std::string("The ") + DeviceName() +
                            " device has no file to write: set its FileName or the report's TextFileName");
        file_ = std::make_unique<FileReplacement>(job_file_);
    }
    open_ = true;
}

void TppFileDevice::WriteOutput(std::string_view bytes) {
    if (!open_) throw Exception(std::string("The ") + DeviceName() + " device was written to outside a job");
    if (file_)
        file_->Write(bytes);
    else
        buffer_.append(bytes);
}

void TppFileDevice::CloseOutput() {
    if (!open_) return;
    if (JobFailed()) {
        DropOutput();
        return;
    }
    if (file_) {
        try {
            file_->Commit();
        } catch (...) {
            DropOutput();
            throw;
        }
    } else {
        // Emptying the stream first leaves no tail of a longer earlier document. Afterwards the
        // position is back at the start, ready for reading.
        OutputStream->SetSize(0);
        OutputStream->SetPosition(0);
        OutputStream->WriteBuffer(buffer_.data(), static_cast<std::int64_t>(buffer_.size()));
        OutputStream->SetPosition(0);
    }
    DropOutput();
}

void TppFileDevice::DropOutput() {
    file_.reset();  // an uncommitted replacement removes its temporary file
    buffer_.clear();
    // clear alone would keep the capacity, and the device may live on long after a large document.
    buffer_.shrink_to_fit();
    open_ = false;
}

// --- "TextFile" ---

void TppTextFileDevice::StartJob() {
    bands_.clear();
    OpenOutput();
}

void TppTextFileDevice::ReceivePage(const TppPage& page) {
    if (page.MessagePage || !page.RequestedPage) return;
    for (const TppDrawCommand& cmd : page.DrawCommands) {
        if (cmd.BandPrintNo == 0 || !cmd.BandSave) continue;
        // The lookup creates the band's entry before the text is checked, so a saved band whose
        // commands hold no saved text still gets its own, empty line.
        std::vector<Value>& values = bands_[cmd.BandPrintNo];
        if ((cmd.Kind != dkText && cmd.Kind != dkMemo) || !cmd.Save) continue;
        // A memo cut across pages goes on in the value its first part began.
        auto part = std::find_if(values.begin(), values.end(), [&](const Value& v) { return v.Name == cmd.ComponentName; });
        // Parts match by component name within one band printing: "a" on one page and "b" on the
        // next become a single value of two lines, which CommaText then quotes.
        if (cmd.Kind == dkMemo && part != values.end()) {
            part->Text += '\n' + cmd.Text;
            continue;
        }
        values.push_back({cmd.SaveOrder, cmd.Left, cmd.ComponentName, cmd.Text});
    }
}

void TppTextFileDevice::EndJob() {
    if (!JobFailed()) {
        std::string out;
        std::vector<std::string> texts;
        // The map is ordered by printing number, so lines come out in that order whichever page
        // their values arrived on.
        for (auto& [print_no, values] : bands_) {
            // The stable sort keeps values with equal SaveOrder and Left in the order they
            // arrived.
            std::stable_sort(values.begin(), values.end(), [](const Value& a, const Value& b) {
                return a.SaveOrder != b.SaveOrder ? a.SaveOrder < b.SaveOrder : a.Left < b.Left;
            });
            texts.clear();
            for (Value& v : values) texts.push_back(std::move(v.Text));
            out += CommaText(texts);
            out += "\r\n";
        }
        WriteOutput(out);
    }
    // Done for failed jobs too, where CloseOutput then drops the output instead of putting it in
    // place.
    bands_.clear();
    CloseOutput();
}

std::string TppTextFileDevice::CommaText(const std::vector<std::string>& values) {
    std::string line;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) line += ',';
        const std::string& v = values[i];
        // The values a and b,c and 5" give the line a,"b,c","5""" because only values with a
        // special character are quoted.
        if (v.find_first_of(",\"\r\n") == std::string::npos) {
            line += v;
            continue;
        }
        line += '"';
        for (char c : v) {
            if (c == '"') line += '"';
            line += c;
        }
        line += '"';
    }
    return line;
}

// --- "Screen" ---

void TppScreenDevice::ReceivePage(const TppPage& page) {
    // Message pages are left out, so the count in the log covers only the report's own pages.
    if (!page.MessagePage) ++pages_;
}

void TppScreenDevice::EndJob() {
    std::string document = Report() != nullptr ? Report()->PrinterSetup.DocumentName : std::string("Report");
    DeviceLog("Screen device: a server shows no preview; " + std::to_string(pages_) + " page(s) of " + document +
              " dropped");
}

}  // namespace qv
