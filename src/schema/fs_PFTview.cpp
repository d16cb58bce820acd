// Placeholder until the view's data is written: the base behaviour only.
#include "schema/fs_Views.h"

namespace qv {

void TPFTTabBase::LoadFieldSets() { TTabBase::LoadFieldSets(); }
int TPFTTabBase::GetFldOrderAndCaption() { return TTabBase::GetFldOrderAndCaption(); }
tTableFldInfo* TPFTTabBase::SetField(std::string_view FieldName, std::string_view Caption, int FldNum, int Order) {
    return TTabBase::SetField(FieldName, Caption, FldNum, Order);
}

}  // namespace qv
