#pragma once
// The per-job database callback: the job's connection (its own or one the caller shares) with the
// work query and data set on it, the query behind every record set, imported records written with a
// conflict rule, rows loaded and deleted by field values, and progress lines to the job's log sink.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/QVTypes.h"
#include "platform/rtl/Object.h"
#include "platform/rtl/Variant.h"
#include "schema/io_Decl.h"

namespace qv {

class Connection;
class Params;
class Query;
class StringList;
class TObjectList;

// Rows of a load, each the selected columns' values in select order.
using TIORowValues = std::vector<std::vector<Variant>>;

class TIOCallBackType : public TObject {
public:
    // Opens the product database (QuorvelDB) through GetAndOpenDBHandle with the process's settings
    // holder, on ADBConnection when given (shared, never freed here) or on a connection of its own.
    // When the database cannot be opened the sink receives "E:1; Could Not connect to Quorvel/net
    // Database. Cannot continue." (the data set) or "E:2; ..." (the query) and qv::Exception with that
    // text is raised: no callback is made.
    TIOCallBackType(TObject* TempHttpReq, TCallBackFuncType TempCallBackFuncAddress,
                    TCallBackTerminateFuncType TempCallBackTerminateAddress, Connection* ADBConnection = nullptr);
    ~TIOCallBackType() override;
    TIOCallBackType(const TIOCallBackType&) = delete;
    TIOCallBackType& operator=(const TIOCallBackType&) = delete;

    // Always true; the text goes to LogCallAppMsg.
    bool Progress(const std::string& CommentStr);
    void LogCallAppMsg(const std::string& text);
    // A keyed line of the job's status file; always traced.
    void ProcStatusProgress(const std::string& AIdentStr, const std::string& MessageStr);
    bool GetTerminated() const;
    void SetTerminated(bool) {}

    Connection* GetDBHandle() const { return QuorvelDBHandle; }
    // The settings holder's database type name; empty without a connection.
    std::string GetDBname() const;

    // A new open data set (batch-optimistic) of the table's select over SelectFldNames (comma
    // separated; with GetDistinct one "Distinct ..." item) and the where-list; nullptr when the
    // connection is closed, the type is outside 1..30 or the list is empty. SQL errors raise.
    std::unique_ptr<Query> GetDataSetForRectype(int RecType, TObjectList* WhereFldValList, bool GetDistinct,
                                                std::string_view SelectFldNames);
    // Runs one statement. False on a database error, with ErrStr and a progress line; other errors
    // raise. RecordsAffected: the rows changed.
    bool ExecSQLOnQuorvelDB(const std::string& QueryString, std::int64_t& RecordsAffected, std::string& ErrStr);
    // The same with the statement's :name parameters bound from QueryParams.
    bool ExecSQLOnQuorvelDB(const std::string& QueryString, const Params& QueryParams, std::int64_t& RecordsAffected,
                            std::string& ErrStr);

    // Writes the items into the table by its match key (or key list) and the conflict rule, reporting
    // through Progress; false only for an empty list.
    bool InsertNewWithConflictAction(const TIODataList& DataHolder, int ItemTable,
                                     TDataConflictActionType ConflictAction, bool UseTransPerPost);
    // Deletes the rows of the where-list in a transaction; false (reported) on any error.
    bool ClearRecsForFldValues(int Rectype, TObjectList* WhereFldValList);
    // Deletes the type's temporary rows; always true.
    bool RemoveTmpRecsForRecType(int Rectype);
    // Empties the 30 tables in record-type order, one transaction each; false at the first failure.
    bool PurgeEntireDB();
    // The clients' tax ids (of UserRepId's clients when it is not empty); false without rows or on an
    // error.
    bool BuildTaxIdListFromDB(StringList& TaxIdList, std::string_view UserRepId);
    // The accounts of the tax ids; false for an empty list or on an error.
    bool BuildAcctNumListFromDB(StringList& AcctNumList, const StringList& TaxIdList);
    // One line per row: the selected columns' quoted texts joined by ",". True when a row came back.
    bool LoadRecsForFldValue(int ItemTable, std::string_view WhereFldName, std::string_view WhereValueStr,
                             const StringList* SelectFldList, StringList* ResultRecords, bool NotFoundMsg);
    bool LoadRecsForFldValueList(int ItemTable, TObjectList* WhereFldList, const StringList* SelectFldList,
                                 StringList* ResultRecords);
    // The same queries, each row as the selected columns' values in select order (Null as Null), so
    // that a value holding a comma or a quote arrives whole.
    bool LoadRecValuesForFldValue(int ItemTable, std::string_view WhereFldName, std::string_view WhereValueStr,
                                  const StringList* SelectFldList, TIORowValues* ResultRows, bool NotFoundMsg);
    bool LoadRecValuesForFldValueList(int ItemTable, TObjectList* WhereFldList, const StringList* SelectFldList,
                                      TIORowValues* ResultRows);
    // Every login name of General_UserInfo; database errors raise.
    bool GetUserListFromDB(StringList& RepIdsList, std::string& ErrStr);

    std::unique_ptr<Query> IOQuery;
    std::unique_ptr<Query> IODataSet;
    Connection* QuorvelDBHandle = nullptr;  // owned_db_ unless SharedDB
    bool SharedDB = false;
    TCallBackFuncType CallingAppFuncHandle;
    TCallBackTerminateFuncType CallingAppTerminateFunc;
    TObject* HttpReqHandle = nullptr;  // not owned

private:
    std::unique_ptr<Connection> owned_db_;
};

}  // namespace qv
