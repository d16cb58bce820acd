// The callback's record writes and loads: inserts with a conflict rule, deletes by field values,
// the purge, and the tax-id, account and field-value lists.
#include "platform/rtl/Exception.h"
#include "platform/rtl/StringList.h"
#include "schema/io_ClBk.h"

namespace qv {

namespace {
[[noreturn]] void NotYet(const char* what) { throw Exception(std::string(what) + " is not built yet"); }
}  // namespace

bool TIOCallBackType::InsertNewWithConflictAction(const TIODataList&, int, TDataConflictActionType, bool) {
    NotYet("InsertNewWithConflictAction");
}
bool TIOCallBackType::ClearRecsForFldValues(int, TObjectList*) { NotYet("ClearRecsForFldValues"); }
bool TIOCallBackType::RemoveTmpRecsForRecType(int) { NotYet("RemoveTmpRecsForRecType"); }
bool TIOCallBackType::PurgeEntireDB() { NotYet("PurgeEntireDB"); }
bool TIOCallBackType::BuildTaxIdListFromDB(StringList&, std::string_view) { NotYet("BuildTaxIdListFromDB"); }
bool TIOCallBackType::BuildAcctNumListFromDB(StringList&, const StringList&) { NotYet("BuildAcctNumListFromDB"); }
bool TIOCallBackType::LoadRecsForFldValue(int, std::string_view, std::string_view, const StringList*, StringList*,
                                          bool) {
    NotYet("LoadRecsForFldValue");
}
bool TIOCallBackType::LoadRecsForFldValueList(int, TObjectList*, const StringList*, StringList*) {
    NotYet("LoadRecsForFldValueList");
}

}  // namespace qv
