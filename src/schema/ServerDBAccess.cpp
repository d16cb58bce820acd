#include "schema/ServerDBAccess.h"

#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/rtl/Exception.h"

namespace qv {

namespace {
[[noreturn]] void NotYet(const char* what) { throw Exception(std::string(what) + " is not built yet"); }
}  // namespace

bool GetAndOpenDBHandle(Connection&, Query*, bool, std::string_view, const TServerSettings&) {
    NotYet("GetAndOpenDBHandle");
}
bool GetAndOpenDBHandle(std::unique_ptr<Connection>&, Query*, bool, std::string_view, const TServerSettings&) {
    NotYet("GetAndOpenDBHandle");
}
bool TryOpenDBHandle(Connection&, Query*, bool, std::string_view, const TServerSettings&) { NotYet("TryOpenDBHandle"); }
std::string GetSQLDateFormat() { return "yyyy-MM-dd"; }
std::string DateToSQLText(TDateTime) { NotYet("DateToSQLText"); }
void BuildSelectSQL(int, std::string_view, TObjectList*, std::string&, std::string_view, Query*, const Dialect*) {
    NotYet("BuildSelectSQL");
}
std::unique_ptr<Query> OpenTableDataSet(Connection*, int, const StringList*, std::string_view, TLockType,
                                        TObjectList*) {
    NotYet("OpenTableDataSet");
}
std::unique_ptr<Query> GetDataSetForQuery(Connection*, const std::string&, TLockType, int) {
    NotYet("GetDataSetForQuery");
}
bool ExecSQLInTrans(Query*, Connection*, const std::string&) { NotYet("ExecSQLInTrans"); }
bool IsDataSetAtEnd(const DataSet*) { NotYet("IsDataSetAtEnd"); }
bool GetTableRecordCount(Connection*, int, std::int64_t&, TObjectList*) { NotYet("GetTableRecordCount"); }
bool GetWhereFieldDistinctCount(Connection*, int, std::int64_t&, TObjectList*) {
    NotYet("GetWhereFieldDistinctCount");
}
bool GetFieldDistinctCount(Connection*, int, std::int64_t&, std::string_view) { NotYet("GetFieldDistinctCount"); }
std::unique_ptr<DBFieldDef> GetFieldDefFromDB(const TServerSettings&, int, int) { NotYet("GetFieldDefFromDB"); }
std::unique_ptr<MemDataSet> CloneDataSetWithField(const DataSet*, const Variant&, std::string_view, bool, TFieldType,
                                                  int) {
    NotYet("CloneDataSetWithField");
}
bool CheckAndFixQVDataTables(Query*, Connection&, const std::function<void()>&) { NotYet("CheckAndFixQVDataTables"); }

}  // namespace qv
