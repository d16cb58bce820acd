#include "records/fsv_SLFrec.h"
#include "service/JobDispatcher.h"

namespace qv {

void TSLFrec::CalcRecFields(const ByteSet&, bool) { throw NotAvailableError("TSLFrec.CalcRecFields"); }
void TSLFrec::SetSLFFieldDefaults(int, bool) { throw NotAvailableError("SetSLFFieldDefaults"); }
void TSLFrec::MarkSecHistSourceChanged(std::string_view, std::uint8_t, int, int, int) {
    throw NotAvailableError("MarkSecHistSourceChanged");
}

}  // namespace qv
