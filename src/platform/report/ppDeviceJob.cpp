#include "platform/report/ppDeviceJob.h"

#include <exception>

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
        ++started_;
    }
}

void DeviceJob::Send(const TppPage& page) {
    for (TppDevice* d : devices_) d->ReceivePage(page);
}

void DeviceJob::End() {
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

}  // namespace qv::ppDeviceJob_detail
