// Placeholder until the view's data is written: the base behaviour only.
#include "schema/fs_Views.h"

namespace qv {

void TADTTabBase::LoadFieldSets() { TTabBase::LoadFieldSets(); }
int TADTTabBase::GetFldOrderAndCaption() { return TTabBase::GetFldOrderAndCaption(); }
tTableFldInfo* TADTTabBase::SetField(std::string_view FieldName, std::string_view Caption, int FldNum, int Order) {
    return TTabBase::SetField(FieldName, Caption, FldNum, Order);
}
std::string TADTTabBase::GetColHdrHint(int FldId, std::string_view FldName) const {
    return TTabBase::GetColHdrHint(FldId, FldName);
}

}  // namespace qv
