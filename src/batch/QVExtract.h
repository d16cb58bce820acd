#pragma once
// Client and account extracts: one XML file per table (the data layer's rowset persistence) packed
// into one zip archive. The driver collects the related keys, makes one table-extract object per
// table and zips what they wrote.
//
// Every key list holds plain values (no SQL quoting); every select binds one parameter per value.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/QVTypes.h"
#include "platform/rtl/StringList.h"
#include "service/BatchOpsIntf.h"

namespace qv {

class Connection;
class DataSet;
class Query;
class TFsvOps;
class TServerSettings;

// One table of the driver's list: its record type and "*" or a comma list of its column names.
struct TTableTypeFieldNameRec {
    std::uint8_t ViewType = 0;
    std::string FldName = "*";
};
// The entry the service's job hands in, as the driver reads it.
TTableTypeFieldNameRec TableTypeFieldNameRec(const TExtractTableEntry& entry);

// One table of one extract.
class TQVOneTableExtract {
public:
    // AKeyVals: the values of ARelatedWhereFldName that select the rows (none, or no column: the
    // whole table); AExtFldsCDM: "*" or a comma list of column names; ABasePath ends in "/".
    TQVOneTableExtract(std::uint8_t AExtTableType, const StringList& AKeyVals, std::string_view AExtFldsCDM,
                       std::string ARelatedWhereFldName, std::string ABasePath);
    virtual ~TQVOneTableExtract();
    TQVOneTableExtract(const TQVOneTableExtract&) = delete;
    TQVOneTableExtract& operator=(const TQVOneTableExtract&) = delete;

    // Selects the rows and writes BasePath + table name + ".xml"; 0, failures raise.
    virtual std::uint8_t ExtractTable();
    // Masks the personal columns of every row of ExportDS in place; 0.
    virtual std::uint8_t ScramblePersonalInfo(DataSet& ExportDS, std::int32_t AScrambleCode);
    // Loads BasePath + table name + ".xml" into ExtractDataSet as rows pending for the table (the
    // identity column of sequence-numbered tables left to the database); 0, failures raise.
    virtual std::uint8_t LoadTable();
    // Writes the loaded rows inside the caller's transaction and frees them; 0, failures raise.
    virtual std::uint8_t SaveDataToDB();
    void CloseTables();
    // Writes the rows as the file, from a masked copy when ScrambleCode is not 0.
    void SaveExtractToFile(const DataSet& ExtDataSet, const std::string& FileName);

    // The table's file name, without folder.
    std::string ExtractFileName() const;
    DataSet* ExtractDataSet() const { return FExtractDataSet.get(); }
    const StringList& ExtractFields() const { return FExtractFields; }
    const StringList& ExtractKeyVals() const { return FExtractKeyVals; }
    const std::string& RelatedWhereFldName() const { return FRelatedWhereFldName; }

    std::int16_t ErrorCode = 0;
    std::uint8_t ExtTableType;
    std::int32_t ScrambleCode = 0;
    TCallBackFuncType UpdateCallBackAdd;
    std::int32_t FSaveRecCt = 0;
    Connection* ExtractDBConnection = nullptr;  // the driver's

protected:
    // The listed columns of the table's rows whose column is one of the values (every row for no column).
    std::unique_ptr<DataSet> SelectRows(std::string_view table, const StringList& fields, const std::string& column,
                                        const StringList& values) const;

    StringList FExtractFields;   // sorted, duplicates ignored
    StringList FExtractKeyVals;  // sorted, duplicates ignored
    std::unique_ptr<DataSet> FExtractDataSet;
    std::string FBasePath;
    std::string FRelatedWhereFldName;
};

class TCheckAndLoadTableExtract : public TQVOneTableExtract {
public:
    TCheckAndLoadTableExtract(std::uint8_t AExtTableType, std::string ANewRepIDPrefix, const StringList& AKeyVals,
                              std::string_view AExtFldsCDM, std::string ARelatedWhereFldName, std::string ABasePath);
    // The file's rows, the representative column set to NewRepIDPrefix when one is given.
    std::uint8_t LoadTable() override;
    // Writes the rows by their match key, overwriting stored ones.
    std::uint8_t SaveDataToDB() override;
    std::string NewRepIDPrefix;
};

// A table whose rows are selected by the values a column of another table holds for the keys
// (the classes the extracted accounts use).
class TQVLinkedFldTableExtract : public TCheckAndLoadTableExtract {
public:
    using TCheckAndLoadTableExtract::TCheckAndLoadTableExtract;
    std::uint8_t ExtractTable() override;

    std::uint8_t LinkedTable = 0;
    std::string WhereFieldName;   // the column of LinkedTable whose values select the rows
    std::string LinkedFieldName;  // the column of LinkedTable the keys are compared with
};

class TQVPFDataExtract : public TQVOneTableExtract {
public:
    using TQVOneTableExtract::TQVOneTableExtract;
};

class TQVADTTableExtract : public TQVOneTableExtract {
public:
    using TQVOneTableExtract::TQVOneTableExtract;
    ~TQVADTTableExtract() override;
    // Replaces the stored rows of the loaded accounts, keeping their report schedules.
    std::uint8_t SaveDataToDB() override;

    // Report-schedule rows handed over by the client table's object; not owned.
    DataSet* SchedRepsAcctTable = nullptr;
};

// Client_Details, and beside it the rows of the clients' representatives in General_UserInfo (a
// few columns, never the password) and General_UserPrefs; those two are never masked.
class TQVCDTTableExtract : public TCheckAndLoadTableExtract {
public:
    TQVCDTTableExtract(std::uint8_t AExtTableType, std::string ANewRepIDPrefix, const StringList& AKeyVals,
                       std::string_view AExtFldsCDM, std::string ARelatedWhereFldName, std::string ABasePath);
    ~TQVCDTTableExtract() override;
    std::uint8_t ExtractTable() override;
    // Adds the file's users and preferences that are missing, then loads the clients.
    std::uint8_t LoadTable() override;
    std::uint8_t SaveDataToDB() override;
    // Takes the driver's list (not owned) and makes it sorted, ignoring duplicates.
    void SetRepIdStrList(StringList* List);
    StringList* RepIdStrList() const { return FRepIdStrList; }

    std::int32_t RepAddCount = 0;
    std::unique_ptr<DataSet> RepIDPrefsDataSet;
    std::unique_ptr<DataSet> RepIDExtractsDataSet;
    std::unique_ptr<DataSet> SchedRepsAcctTable;  // never filled here; handed to the account table

private:
    StringList* FRepIdStrList = nullptr;
    StringList FRepIdFldsList;
};

inline constexpr const char* kExtractUserInfoFile = "General_UserInfo.xml";
inline constexpr const char* kExtractUserPrefsFile = "General_UserPrefs.xml";

// The extract driver. Its lists and switches are set, then ExtractData runs once.
class TBatchQVGenDataExtract : public TQVGenDataExtract {
public:
    // Opens the driver's own connection to the product database; a failed open is not checked here
    // (the selects fail later).
    explicit TBatchQVGenDataExtract(TServerSettings* settings);
    ~TBatchQVGenDataExtract() override;

    // 0 done, 1 no table asked for, 2 no client, 3 no account; later failures raise. One extract
    // runs at a time in the process: they share the fixed XML names of a folder.
    std::int32_t ExtractData() override;
    // Zips the run's XML files into BasePath + ZipExtFileName (the default name when empty),
    // replacing an archive of that name, and deletes them; 0, failures raise and leave no archive.
    std::uint8_t ZipExtractFiles();
    void CreateTableExtracts();
    // Adds the symbols of the accounts (their benchmark indices and the securities they traded).
    void BuildExtractSymbols(std::uint8_t RecType);
    void AddIndexSymbolsForAccounts(const std::vector<std::string>& Accounts);
    void ReportStatus(const std::string& Text) const;

    // Loading an extract back (NewRepIDPrefix, BasePath, ZipExtFileName, ZipExtract and
    // IncludePricingInfo set first). Unzip, load, import: the first answer that is not 0, else the
    // import's. A missing or unusable archive raises.
    std::uint8_t DoLoadAndImportData();
    // UnzipExtractFiles when ZipExtract is set; else 0.
    std::uint8_t DoUnzipExtractTables();
    // Unpacks the extract's files from the archive into BasePath; 0, failures raise. An archive with
    // an entry that would land outside BasePath is refused whole, before anything is written.
    std::uint8_t UnzipExtractFiles();
    // Loads every table file present, then deletes the unpacked files; 0, or 1 when a table fails.
    std::uint8_t LoadAllExtractFiles();
    std::uint8_t CreateLoadExtracts();
    void DeleteExtractFiles();
    // Writes the loaded tables in one transaction: 0, or 3 when a table fails (rolled back).
    std::uint8_t ImportData();
    // The rows of BasePath + "General_UserInfo.xml" and the full name of its first; 0.
    std::uint8_t GetUserLoginCountAndPrefixName(std::int32_t& AUserCount, std::string& AFirstUserPrefix);

    // "QVDBExtract" + local time as "mmddyy-hhnn" + ".zip".
    static std::string DefaultZipName();

    StringList FExtractClients;
    StringList FExtractSymbols;
    std::string FNewRepIDPrefix;
    std::vector<std::unique_ptr<TQVOneTableExtract>> FExtOuputList;
    Connection* ExtractDBConnection() const { return FExtractDBConn.get(); }

private:
    std::unique_ptr<TQVOneTableExtract> MakeTableExtract(const TTableTypeFieldNameRec& Table,
                                                         std::int32_t ScrambleCode);
    // The XML files of the run, in order.
    std::vector<std::string> ExtractedFiles() const;
    // The extractable files, user files after the client table's, whatever the pricing switch.
    static std::vector<std::string> LoadableFiles();
    std::uint8_t ImportTables(const std::string& SavedCountText);

    std::unique_ptr<Connection> FExtractDBConn;
};

// Adds the 25 extractable tables with all their columns, in type order.
void AddAllExtractTables(TQVGenDataExtract& Extract);

// Extracts the clients (ExtractKind 1: Ids are client ids) or accounts (3: account numbers) into a
// new archive of the account archive folder, its lines going to StatusCallBack (may be empty; then
// to the debug trace). 0 on success or when there is nothing to extract; 1 no database or no folder,
// 9 the extract failed, else the driver's answer.
std::uint8_t ExtractAccountsToZip(std::uint8_t ExtractKind, const StringList& Ids, TFsvOps& FsvOps,
                                  const TCallBackFuncType& StatusCallBack);

namespace qvextract_detail {
// head + "(:P0,...)" + tail once per chunk of the values (inside both engines' parameter limits),
// each query handed on open.
void ForEachBoundChunk(Connection& db, const std::string& head, const std::vector<std::string>& values,
                       const std::string& tail, const std::function<void(std::unique_ptr<Query>)>& each);
}  // namespace qvextract_detail

}  // namespace qv
