// Placeholder until the view's data is written: the base behaviour only.
#include "schema/fs_Views.h"

namespace qv {

void TPFATabBase::LoadFieldSets() { TTabBase::LoadFieldSets(); }
int TPFATabBase::GetFldOrderAndCaption() { return TTabBase::GetFldOrderAndCaption(); }
tTableFldInfo* TPFATabBase::SetField(std::string_view FieldName, std::string_view Caption, int FldNum, int Order) {
    return TTabBase::SetField(FieldName, Caption, FldNum, Order);
}
std::string TPFATabBase::GetColHdrHint(int FldId, std::string_view FldName) const {
    return TTabBase::GetColHdrHint(FldId, FldName);
}

}  // namespace qv
