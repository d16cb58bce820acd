#include "finops/TDatOps.h"

#include "platform/rtl/Exception.h"
#include "schema/io_Decl.h"

namespace qv {

TDatRec::TDatRec(std::uint8_t iRtype) : Rectype(iRtype) {}

TDatRec::~TDatRec() = default;

TObjectList& TDatOps::RecList(std::uint8_t Rectype) {
    auto& slot = lists_[Rectype];
    if (!slot) slot = std::make_unique<TObjectList>();
    return *slot;
}

}  // namespace qv
