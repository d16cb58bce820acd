// Placeholder until the view's data is written: the base behaviour only.
#include "schema/fs_Views.h"

namespace qv {

void TSLCTabBase::LoadFieldSets() { TTabBase::LoadFieldSets(); }
int TSLCTabBase::GetFldOrderAndCaption() { return TTabBase::GetFldOrderAndCaption(); }
tTableFldInfo* TSLCTabBase::SetField(std::string_view FieldName, std::string_view Caption, int FldNum, int Order) {
    return TTabBase::SetField(FieldName, Caption, FldNum, Order);
}

}  // namespace qv
