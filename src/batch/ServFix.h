#pragma once
// The schema fix-ups run after a database restore: dated steps that add missing columns, re-declare
// columns, rename columns, create missing tables, indexes and keys, and the date rules that decide
// which steps a run takes. The steps themselves are data (ServFix_steps.cpp).
//
// Every routine that touches the database opens its own connection to the product database and
// closes it before it returns. Names reach SQL through the dialect's identifier quoting, defaults
// through its literals; the service's connection is never used.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/StringList.h"
#include "service/BatchOpsIntf.h"

namespace qv {

class Connection;
class Dialect;
class TServerSettings;
class tTableFldInfo;

// Column descriptors of one table; the list owns them.
using TFixupFldList = std::vector<std::unique_ptr<tTableFldInfo>>;

// Index kinds by index type.
inline constexpr std::string_view kFixupIndexKinds[] = {"NonClustered", "Clustered"};

class TBatchDBFixups final : public TDBFixups {
public:
    TBatchDBFixups(TObject* AOwner, TDateTime iOwnerVerDate);
    ~TBatchDBFixups() override;

    // Runs all steps (groups A, B, C and the later ones), sets the recovery model and stores the date.
    void DoAllQuorvelDBFixup(TDateTime FixUpFromDate) override;
    void DoAllQuorvelPrefsFixup(TServerSettings& settings) override;
    // New by date only: then as the base.
    void DoVer2008_0424QuorvelOrvandelFixup() override;

    // ---- dates
    bool IsNewFixup(std::string_view MethodName, bool Force);
    TDateTime GetPriorDBFixupVerDate();
    // A value of HKLM \Software\Quorvel\CurrentVersion: "yy.m.d" when it holds ".", else whole days;
    // 0 when missing. Text: the value as read.
    TDateTime GetPrevDateForFixupType(std::string_view Name, std::string& Text);
    // False when written, true when the key cannot be opened.
    bool WriteCurrentVersionRegValue(const std::string& Name, const std::string& Text);
    // Progress and status texts: to the job log (the service has no status bar).
    void WriteProgressOrStatus(const std::string& ProgMsg);

    // ---- mechanisms
    // The column type and default as the dialect writes them (each with its leading blank).
    static void SqlColumnTypeText(const tTableFldInfo& Fld, const Dialect& dialect, std::string& TypeText,
                                  std::string& DefaultText);
    // Adds the add list's missing columns and re-declares the alter list's present columns; 0.
    // Statement failures raise (the columns handled before stay changed).
    std::uint8_t DoOneVerOneTableQuorvelDBFixUp(std::string_view TableName, const TFixupFldList* AddList,
                                                const TFixupFldList* AlterList);
    // The number of renames that failed.
    std::uint8_t RenameTableColumns(std::string_view TableName, const TFixupFldList& List);
    // 1 done, 2 no connection, 3 the permissions or tables check failed.
    std::uint8_t DoNewTableQuorvelDBFixup(std::string_view Release);
    // 0 made, 1 refused (an index of the name exists, a column is missing).
    std::uint8_t CreateIndexForTable(int TableNum, int IndexType, const StringList& ColumnsList);
    // 0 done, 1 no connection, 9 failed (always on SQLite, which changes no key in place).
    std::uint8_t DropPrimaryKey(std::string_view TableName);
    std::uint8_t AddPrimaryKey(std::string_view TableName, std::string_view ColumnName);
    // 1: no recovery model to set on these engines.
    std::uint8_t DoSetSimpleMode();
    std::uint8_t Delete_OldQVServerSvc() { return 0; }

    // Descriptors from the field registry (record types 1..30) or, for the General tables, the
    // catalogue of their scripts. A rename's FldName is the old name, NewFldName the registry's.
    static std::unique_ptr<tTableFldInfo> MakeFieldDescriptor(int RecType, int FieldId, bool Required);
    static std::unique_ptr<tTableFldInfo> MakeRenameDescriptor(int RecType, int FieldId, std::string_view OldName);

    // ---- the dated steps, in the order the runner calls them
    std::uint8_t DoVer2008_0118QuorvelDBFixup(bool Force);
    std::uint8_t DoVer2008_0306QuorvelDBFixup(bool Force);
    std::uint8_t DoVer2008_0611QuorvelDBFixup(bool Force);
    std::uint8_t DoVer2008_1110QuorvelDBFixup(bool Force);
    std::uint8_t DoVer2009_0116QuorvelDBFixup(bool Force);
    std::uint8_t DoVer2009_0129QuorvelDBFixup(bool Force);
    std::uint8_t DoVer2009_0609QuorvelDBFixup(bool Force);
    std::uint8_t DoVer2009_1218QuorvelDBFixup(bool Force);
    std::uint8_t DoVer2009_1227QuorvelDBFixup(bool Force);
    std::uint8_t DoVer2010_0507QuorvelDBFixup(bool Force);
    std::uint8_t DoVer2010_0608QuorvelDBFixup(bool Force);
    std::uint8_t DoVer2011_0202QuorvelDBFixup(bool Force);
    std::uint8_t DoVer2011_0215QuorvelDBFixup(bool Force);
    std::uint8_t DoVer2011_0628QuorvelDBFixup(bool Force);
    std::uint8_t DoVer2012_0502QuorvelDBFixup(bool Force);
    std::uint8_t DoVer2013_1019QuorvelDBFixup(bool Force);
    std::uint8_t DoVer2014_0430QuorvelDBFixup(bool Force);
    std::uint8_t DoVer2015_1231QuorvelDBFixup(bool Force);
    std::uint8_t DoVer2016_0425QuorvelDBFixup(bool Force);
    std::uint8_t DoVer2016_0524QuorvelDBFixup(bool Force);
    std::uint8_t DoVer2016_0615QuorvelDBFixup(bool Force);
    std::uint8_t DoVer2016_0816QuorvelDBFixup(bool Force);
    std::uint8_t DoVer2016_0907QuorvelDBFixup(bool Force);
    std::uint8_t DoVer2016_1213QuorvelDBFixup(bool Force);
    std::uint8_t DoVer2017_0209QuorvelDBFixup(bool Force);
    std::uint8_t DoVer2017_1106QuorvelDBFixup(bool Force);
    std::uint8_t DoVer2018_0329QuorvelDBFixup(bool Force);
    std::uint8_t DoVer2018_0714QuorvelDBFixup(bool Force);
    std::uint8_t DoVer2018_0810QuorvelDBFixup(bool Force);
    std::uint8_t DoVer2018_1022QuorvelDBFixup(bool Force);
    std::uint8_t DoVer2019_0722TNetDBFixup(bool Force);
    std::uint8_t DoVer2020_1109QuorvelDBFixup();
    std::uint8_t DoVer2020_1126QuorvelDBFixup();
    std::uint8_t DoVer2021_0125QuorvelDBFixup();
    std::uint8_t DoVer2021_0430QuorvelDBFixup();
    std::uint8_t DoVer2022_0715QuorvelDBFixup();

    // ---- maintenance routines the service does not call
    // 1 with a trace: these engines have no log mode or log file to size.
    std::uint8_t SetDBLogMode(std::int64_t& AQVDBLogSize, int LogFileMode, std::int64_t MinFileSize);
    // True when a connection was opened.
    bool DropAuxTransTable();
    // The number of files deleted under Folder (sub-folders included) that match Mask and are older
    // than MaxAgeDays whole days (0: any age).
    int DeleteMatchingFiles(const std::string& Folder, const std::string& Mask, int MaxAgeDays);
    int DeleteExtraneousFiles();
    // Job 33 submitted to the service's own job server; its result.
    int DoOrvandelDLAuxFileJob();
    // The program is never the server control panel: False or an empty name, nothing done.
    bool TestAndFixSQLlogin(TServerSettings& settings, std::string& MsgStr);
    bool ChangeDBLoginNamePassword(bool UserRequest, const std::string& NewDBLoginName, std::string& ResMsg,
                                   const std::string& NewPassword);
    std::string FindSQLLoginName(TServerSettings& settings);

    TDateTime DBFixupVerDate = 0.0;
    TDateTime NewDBFixupDate = 0.0;
    StringList DBfixupList;
    TDateTime& OwnerVersionDate = VersionDate;
    // Where status texts go; empty: the job log (or the debug trace without a service).
    std::function<void(const std::string&)> StatusOut;

private:
    // Whether the step is new; its status line says it runs, or (SayNotNew) that it is not new.
    bool AnnounceStep(std::string_view Name, bool Force, bool SayNotNew);
    // The step's rows, a failure traced and answered 9: for the steps that catch their own errors.
    std::uint8_t RunStepCatching(std::string_view Name, std::int64_t PauseAfterMs);
    // Runs one step of the data tables when it is new (Force: without asking), with its status line.
    std::uint8_t RunStep(std::string_view Name, bool Force);
    // The step's rows: columns added and re-declared per table, renames, checks, indexes and keys;
    // PauseAfterMs after each group of rows. The answer of its last check, index or key row, else 0.
    std::uint8_t RunStepActions(std::string_view Name, std::int64_t PauseAfterMs);
    std::uint8_t RebuildSchedReportAcctsForeignKeys();
    // One key statement in a transaction of its own: 0 done, 1 no connection, 9 failed (always on SQLite).
    std::uint8_t ChangeKey(const std::string& ErrorPrefix, const std::function<std::string(const Dialect&)>& Statement);
    std::uint8_t CreateStepIndexes();
    // A connection of the routine's own; false (traced) when none opens.
    bool OpenOwn(Connection& db);
};

}  // namespace qv
