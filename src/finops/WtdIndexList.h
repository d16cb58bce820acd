#pragma once
// The items of one dated index-list definition of a weighted benchmark, as the object of an entry of
// GetWtdIndexListsFromNotes.
#include "platform/rtl/Object.h"
#include "platform/rtl/StringList.h"

namespace qv {

class TIndexListObj : public TObject {
public:
    StringList Items;
};

}  // namespace qv
