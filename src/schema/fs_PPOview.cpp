// Placeholder until the view's data is written: the base behaviour only.
#include "schema/fs_Views.h"

namespace qv {

void TPPOTabBase::LoadFieldSets() { TTabBase::LoadFieldSets(); }
int TPPOTabBase::GetFldOrderAndCaption() { return TTabBase::GetFldOrderAndCaption(); }
tTableFldInfo* TPPOTabBase::SetField(std::string_view FieldName, std::string_view Caption, int FldNum, int Order) {
    return TTabBase::SetField(FieldName, Caption, FldNum, Order);
}
std::string TPPOTabBase::GetColHdrHint(int FldId, std::string_view FldName) const {
    return TTabBase::GetColHdrHint(FldId, FldName);
}

}  // namespace qv
