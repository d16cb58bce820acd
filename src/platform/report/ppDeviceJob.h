#pragma once
// Within the report engine: the devices' side of a print job, shared by generation and the
// archive readers.
#include <memory>
#include <string>
#include <vector>

#include "platform/report/TppReport.h"

namespace qv::ppDeviceJob_detail {

// Each started device is ended, also when the job fails on the way (that failure goes on, and the
// devices drop their output).
class DeviceJob {
public:
    DeviceJob(const std::vector<TppDevice*>& devices, const TppReport& report) : devices_(devices), report_(report) {}
    DeviceJob(const DeviceJob&) = delete;
    DeviceJob& operator=(const DeviceJob&) = delete;
    ~DeviceJob();
    void Start();
    void Send(const TppPage& page);
    // A device failing to end its job fails the job for the devices after it, which then keep
    // nothing either; the first error goes on.
    void End();

private:
    const std::vector<TppDevice*>& devices_;
    const TppReport& report_;
    std::size_t started_ = 0;
    bool ended_ = false;
};

// Print's devices: the publisher's of the device type (letter case ignored), else a new one of the
// registered class, held by own for the job. job names the printing side in the error raised when
// the type is neither attached nor registered.
std::vector<TppDevice*> ChooseJobDevices(const TppPublisher& publisher, const std::string& device_type,
                                         std::unique_ptr<TppDevice>& own, const std::string& job);

}  // namespace qv::ppDeviceJob_detail
