// Placeholder until the view's data is written: the base behaviour only.
#include "schema/fs_Views.h"

namespace qv {

void TASATabBase::LoadFieldSets() { TTabBase::LoadFieldSets(); }
int TASATabBase::GetFldOrderAndCaption() { return TTabBase::GetFldOrderAndCaption(); }
tTableFldInfo* TASATabBase::SetField(std::string_view FieldName, std::string_view Caption, int FldNum, int Order) {
    return TTabBase::SetField(FieldName, Caption, FldNum, Order);
}
std::string TASATabBase::GetColHdrHint(int FldId, std::string_view FldName) const {
    return TTabBase::GetColHdrHint(FldId, FldName);
}

}  // namespace qv
