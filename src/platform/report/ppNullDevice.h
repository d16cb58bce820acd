#pragma once
// A device that counts the pages it receives and throws them away: for tests and benchmarks.
#include "platform/report/TppReport.h"

namespace qv {

class TppNullDevice : public TppDevice {
public:
    const char* DeviceName() const override { return "Null"; }
    void StartJob() override;
    void ReceivePage(const TppPage& page) override;
    void EndJob() override { ++JobsEnded; }

    int JobsStarted = 0;
    int JobsEnded = 0;
    int PageCount = 0;          // pages of the current job
    int DrawCommandCount = 0;   // draw commands of the current job
    bool LastPageSeen = false;  // the job's last page was flagged as such
};

}  // namespace qv
