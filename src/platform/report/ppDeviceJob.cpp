/*
 * Runs a print job over its devices: ChooseJobDevices picks them, then Start, Send and End drive
 * them in list order. started_ links the steps: it counts the devices whose StartJob returned, and
 * only those are ended, by End or, if End was not reached, by the destructor.
 */
#include "platform/report/ppDeviceJob.h"

#include <exception>

#include "platform/report/ppDevices.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Strings.h"

namespace qv::ppDeviceJob_detail {

DeviceJob::~DeviceJob() {
    if (ended_) return;
    for (std::size_t i = 0; i < started_; ++i) {
        try {
            devices_[i]->MarkJobFailed();
            devices_[i]->EndJob();
        } catch (...) {
            // The error that unwinds the job is the one to report.
        }
    }
}

void DeviceJob::Start() {
    for (TppDevice* d : devices_) {
        d->AttachJob(&report_);
        d->StartJob();
        // Counted only after StartJob returns, so a device that throws while starting is not
        // ended.
        ++started_;
    }
}

void DeviceJob::Send(const TppPage& page) {
    for (TppDevice* d : devices_) d->ReceivePage(page);
}

void DeviceJob::End() {
    // Set before any device is ended, so the destructor doesn't end them a second time when the
    // error is rethrown below.
    ended_ = true;
    std::exception_ptr failure;
    for (std::size_t i = 0; i < started_; ++i) {
        try {
            if (failure) devices_[i]->MarkJobFailed();
            devices_[i]->EndJob();
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    }
    if (failure) std::rethrow_exception(failure);
}

std::vector<TppDevice*> ChooseJobDevices(const TppPublisher& publisher, const std::string& device_type,
                                         std::unique_ptr<TppDevice>& own, const std::string& job) {
    std::vector<TppDevice*> devices;
    for (TppDevice* d : publisher.Devices())
        if (SameText(d->DeviceName(), device_type)) devices.push_back(d);
    if (!devices.empty()) return devices;
    if (!IsDeviceClassRegistered(device_type)) {
        std::string known;
        for (const std::string& n : RegisteredDeviceNames()) known += (known.empty() ? "" : ", ") + n;
        throw Exception("Unknown report device type \"" + device_type + "\": " + job + " has no device of type " +
                        device_type + ", and no device class of that name is registered (known: " + known + ")");
    }
    // The caller's own keeps the new device alive; the returned list holds a plain pointer to it.
    own = CreateDeviceOfClass(device_type);
    devices.push_back(own.get());
    return devices;
}

}  // namespace qv::ppDeviceJob_detail
