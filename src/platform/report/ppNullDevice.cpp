/*
 * Only counts what a job delivers; StartJob clears the per-job figures, while JobsStarted and
 * JobsEnded keep adding up.
 */
#include "platform/report/ppNullDevice.h"

namespace qv {

void TppNullDevice::StartJob() {
    ++JobsStarted;
    PageCount = 0;
    DrawCommandCount = 0;
    LastPageSeen = false;
}

void TppNullDevice::ReceivePage(const TppPage& page) {
    ++PageCount;
    DrawCommandCount += static_cast<int>(page.DrawCommands.size());
    LastPageSeen = page.LastPage;
}

}  // namespace qv
