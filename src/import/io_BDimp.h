#pragma once
// The custodian import engine of one run: the run's parameters and facade, the switches and record
// specs loaded from the import definition, and the state of the file being read.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "import/io_Files.h"
#include "import/io_ParseSpecs.h"
#include "import/io_PostSteps.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Lists.h"
#include "platform/rtl/Object.h"
#include "platform/rtl/StringList.h"
#include "schema/io_Decl.h"

namespace qv {

class TFsvOps;
class TIOCallBackType;
class TWrkRec;
class TDatOps;

// A definition key table: entry 0 the section name, then the keys (field names), ended by an empty
// entry.
using TIdiKeyTable = TFldStrAry;

// One header spec of a record spec (keyword, positions, exception text).
struct HdrRec {
    std::string KeyWord;  // at most 255 characters
    std::int32_t KWpos = 0;
    std::int32_t KWlen = 0;
    std::int32_t KWline = 0;
    std::int32_t HdrIdPos = 0;
    std::int32_t HdrIdLen = 0;
    std::string XlateLbl;  // at most 20 characters
    std::string StrVal;    // at most 20 characters
    std::int32_t HdrLinePos = 0;
    std::string ExceptStr;  // at most 40 characters
    std::int32_t ExceptPos = 0;
    std::string HdrDateFormat;  // at most 20 characters
};

// One record spec of a record section, with its field specs.
class TRecSpecs : public TObject {
public:
    TRecSpecs(TBDimp* Engine, const TIdiKeyTable* KeyTable);
    ~TRecSpecs() override;

    std::string FILE_SPECS;  // at most 255 characters
    HdrRec FILE_HEADER, GROUP_HEADER, IF_HEADER, START_KEYWORD, END_KEYWORD, RECORD_ID, SKIP_ID, SKIP_I1, SKIP_I2,
        SKIP_I3, SKIP_I4, SKIP_I5, EXIT_KEYWORD, FLD_LABELS;
    std::int32_t RECORD_LINES = 1;
    bool FORCE_LINES = false;
    std::int32_t RECORD_LENGTH = -1;
    std::string FILESOURCE_ID;  // at most 20 characters
    std::unique_ptr<TparseList> ParseList;
};

// The record specs of the current record type, owned.
class TRecSpecsList : public TObjectList {
public:
    TRecSpecs& AddToList(TBDimp* Engine, const TIdiKeyTable* KeyTable);
    TRecSpecs& Spec(int Index) const { return *static_cast<TRecSpecs*>(Items(Index)); }
};

// Record lengths of a fixed-length file without line breaks: record-type text=length, the object a
// count.
class TLineLengths : public StringList {
public:
    void AddToList(std::string_view EntryText);
    // 1 when the record type has no entry or its value is not a number.
    int GetLineLength(std::string_view RecId) const;
};

// The object of a TImpStrList item: the line's fields (a fixed-width line: the whole line).
class TImpLineFields : public TObject {
public:
    StringList Fields;
};

// The lines of the record being assembled: item 0 the file-header line, items 1.. the record's
// lines, each with its TImpLineFields (owned).
class TImpStrList : public TQVStrObjList {
public:
    // Empties the list (the objects are freed).
    void ClearList();
    // Appends a line: FIXED and NONE hold the whole line as their one field, the other methods the
    // line's fields, each in double quotes and at most 255 characters.
    void AddToImpStrList(const std::string& Line, std::int16_t DelimitMethod);
};

// The object of a selected-files line after an import run: one line per record type that took
// records from the file, its field prefix "=" the number of records.
class TImportFileCounts : public TObject {
public:
    StringList Counts;
};

// The name of a DELIMIT_METHOD value ("COMMA" for one outside the table).
std::string_view DelimitMethodName(std::int16_t DelimitMethod);
// The delimiter of a DELIMIT_METHOD value: NUL for FIXED and NONE, "," for one outside the table.
char DelimiterOfMethod(std::int16_t DelimitMethod);

class TBDimp : public TObject {
public:
    TBDimp(const TBDIParamRec& params, TIOCallBackType* callback);
    ~TBDimp() override;
    TBDimp(const TBDimp&) = delete;
    TBDimp& operator=(const TBDimp&) = delete;

    void Progress(const std::string& Msg);
    // Whether Text passes the run's data filter of its kind (every text does without a filter).
    bool PassesDataFilter(std::string_view Text, TIODataFilters Kind) const;
    // NUL for FIXED and NONE.
    char GetDelimiter() const;
    void ResetSwitches(bool All);
    void ClearSpecs();
    bool SetImportSpecs();
    bool SetImportVariables(std::uint8_t RecType, bool GlobalOnly, std::string& Label);

    // Steps of SetImportVariables over its open definition (Ini).
    void SetGlobalSwitches(const std::string& Section);
    void SetFileSpecsAndKeyWords(const std::string& Section);
    void ParseHeaderSpec(HdrRec& Header, std::string_view Spec);
    void SetFieldsList(const TIdiKeyTable& KeyTable, const std::string& Section);

    // Definition settings as this run reads them (the user is the facade's, the mode the run's).
    // ReadIdiSetting for the run's user, then the ON/OFF rule with Default.
    bool ReadIdiOnOffSetting(bool Default, const std::string& FilePath, const std::string& Section,
                             const std::string& Key);
    // The "<ON>"/"<OFF>" marker removed by the marker rule (initialize mode counts).
    std::string StripOnOffMarker(const std::string& Value) const;
    // The percentage rule on ReadIdiValue of the open definition.
    double ReadPercentSetting(const std::string& Section, const std::string& Key, double Default) const;

    // ---- source files (io_Files.cpp)
    // Single: the path or mask itself; otherwise the run's selected files (the part before "=").
    // Archives among the collected files are expanded.
    void CollectImportFiles(const std::string& PathOrMask, bool Single);
    // The number of files added.
    int AddMatchingFiles(const std::string& Mask, const std::string& ParentName);
    void ExpandFiles();
    // Deletes the files of an expansion folder; any other folder is left alone.
    void DeleteExpandFolderFiles(const std::string& Folder);
    // Deletes the files of every expansion folder of the run; ExpandSubDir becomes empty.
    void ClearExpandFolders();
    // Converts a file of fixed-length records without line breaks into lines; the path to read.
    std::string GetMassagedRaymondJamesFileSpec(const std::string& FileSpec);

    // ---- record reading (io_ReadData.cpp)
    // Reads one file with one record spec; Count: the records handed to the interpretation. Raises
    // when the reading breaks off, after logging "Exception: ReadAndImportData".
    void ReadAndImportData(TFileNameObj& File, TRecSpecs& Spec, std::int32_t& Count);

    // ---- field values (io_FieldValues.cpp)
    // Fills the field specs of the assembled record and imports it.
    void ImportData1(TRecSpecs& Spec, const std::string& Line);
    // Fields nullptr: the line is split by the delimit method.
    void ExtractDelimitedData(const std::string& Line, const StringList* Fields, double& Number, int MaxLen,
                              std::string& Text, const std::string& MiscSpec, std::int16_t DelimitMethod,
                              int Decimals, int MaxChars, int FieldNo);
    void ExtractFixedData(const std::string& Line, int StartPos, double& Number, std::string& Text,
                          const std::string& MiscSpec, bool Packed, int Decimals, int FieldLength);
    std::string ApplySubFieldSpec(const std::string& Value, const std::string& MiscSpec) const;
    // An overpunched last character as its digit.
    std::string GetPershingNumStr(const std::string& Text) const;
    // Cached per run; a second look-up of an account makes no query.
    void GetCLAcctNumForBDAcctNum(const std::string& BDAcctNum, std::string& AcctId, std::string& CLAcctNum,
                                  std::string& AcctSymbol);
    void GetRepIdForCLAcctNum(const std::string& CLAcctNum, std::string& RepId);

    // ---- the import pass and the preview (io_ImportPass.cpp)
    void PerformDownLoadImports();
    // True when the reading completed for at least one file.
    bool ImportRecordType(std::uint8_t RecType, StringList* SkippedList, bool KeepExpanded);
    void PostImportProcessing(std::uint8_t RecType);
    void PreviewData();
    // Steps of ImportRecordType.
    // The value of the record type's source-file line of the run's file masks; empty when there is
    // none or it is switched off.
    std::string GetFileMaskForRecType(std::uint8_t RecType) const;
    // Appends the accounts of the exclusion file that lies beside the data file (and in the feed
    // folder above an "archived" folder holding it).
    void LoadAccountExclusions(const std::string& FileName);
    // The staged records of RecType as sorted account=whole-day-serial entries, with their earliest
    // and latest positive dates.
    std::unique_ptr<StringList> BuildAcctDateList(std::uint8_t RecType, int AcctFld, int DateFld,
                                                  TDateTime& Earliest, TDateTime& Latest);
    // Post-processes, clears what the delivery replaces and writes the staged records of the
    // custodian and blotter types.
    void FinishRecordType(std::uint8_t RecType);
    void PreviewFile(const std::string& Path);

    // The work-record store the run stages into; raises when the facade has none.
    TDatOps& StagedRecords() const;
    // ---- post-import steps over the staged blotter (4) and reconciliation (5) records
    // Folds tax-withheld, commission and fee memo, split and accrued-interest rows into their
    // transaction (io_PostConsol.cpp).
    void ConsolidateTaxWHCommisAndFees();
    // The cash-quantity repair on the record at the cursor.
    void SetCashQtyFromLocalAmt(TWrkRec& Recs) const;
    // Folds income and the purchase or sale that settles it into one reinvestment row (io_PostConsol.cpp).
    void ConsolidateReinvestments();
    // Whether a candidate pairs with the anchor; Amtrd and Dazl: the feed's source flags.
    bool ReinvestmentPairMatches(int CandTac, const std::string& AnchorSymbol, const std::string& CandSymbol,
                                 const Currency& CandAmount, const Currency& AnchorAmount, bool Amtrd,
                                 bool Dazl) const;
    // Merges the other record (bookmark OtherBM) into the home record at the cursor; true when merged.
    bool MergeReinvestmentPair(TWrkRec& Recs, int OtherBM, int OtherTac, int OtherHoldPeriod,
                               const std::string& OtherDescription, const Currency& OtherTaxWithheld,
                               const Currency& OtherAmount, bool Amtrd);
    // The remaining steps (io_PostTidy.cpp).
    void SweepMoneyFunds(const std::string& SweepSymbol);
    void RemoveDuplicates(bool AcrossAccounts);
    void FillBlankDescriptionsAndAssignShortAcctNames();
    void PurgeJournalTransactions();
    void MassageInteractiveBrokerCurrencyTrades();
    void FixCash07ReconSymbols();
    void ConsolidateReconRecords();

    // The post-import steps the pass calls (not owned).
    const TPostImportSteps* PostSteps = &ImportPostSteps();
    // The interpreters the pass gives the parse lists it reads with (not owned).
    const TRecordInterpreters* RecordInterpreters = &ImportRecordInterpreters();

    TBDIParamRec BDIparams;
    std::unique_ptr<TFsvOps> FsvOps;
    std::string DECRYPTION_PW;  // at most 30 characters
    std::string ACCOUNT_SOURCE_FILES, TRANSBLOT_SOURCE_FILES, RECONCILE_SOURCE_FILES, SECURITY_SOURCE_FILES,
        PRICES_SOURCE_FILES, OPEN_LOT_SOURCE_FILES, RGAINS_SOURCE_FILES;
    bool DECOMPONEATATIME = false, RUN_EXE_FILES = false;
    std::int16_t DELIMIT_METHOD = 0;  // 0..7
    std::string DATE_FORMAT;          // at most 20 characters
    std::string DATE_IN_FILENAME;
    bool CALC_COMMISSION = false;
    double CommisPrecisionPct = 0.4;
    bool GEN_SWEEPS = false, USESWEEPSYMB = false;
    std::string SWEEP_SYMBOL;  // at most 40 characters
    bool TRAILER_NOTE = false;
    std::string TRAILER_TAG;  // at most 255 characters
    std::int32_t TR_TAGPOS = 0;
    char TR_TAGDELIM = '\0';
    bool IGNOR_SIGNS = false, CUSIP_TO_SYMBOL = true, ISECID_TO_SYMBOL = false;
    std::uint8_t CUSIPMinLength = 8;
    bool DESCRIP_TO_SYMBOL = false, CONSOL_REINVESTMENTS = true, CONSOL_TRADES = true;
    double ConsolPrecisPct = 0.5;
    bool CONSOL_TAXWHCOMMISFEES = false, CONSOL_ACCRUEDINT = false;
    std::string DONT_CONSOL_TACS;  // at most 255 characters
    bool REVERSE_AMOUNTS = false, DEDUPLICATE = false, GROSS_TO_NET = false, SUPPRESS_NUL_TACS = false,
         NET_ACCRUED_INT = false, PERSHING_DATA = false;
    std::string RENAME_FILE_TO;
    std::unique_ptr<TLineLengths> LINE_LENGTHS;  // made at the first entry read
    std::string SOURCE_ID;
    bool CASE_SENSITIVE = false;
    std::string ACRONYMS;
    std::uint32_t SELFX_PAUSE = 200;  // milliseconds
    bool RCV_DLV_PRICING = false, FORCE_OTHER_FEES = false;
    char EOL_CHAR = '\n';
    bool IGNOR_NOT_HELD = false, PACKED_DECIMAL = false, PURGE_JOURNALS = false, FORCE_PRICE = false,
         MATCH_TAXWH_SYMB = true, TAC_WILDCARDS = true, NET_TAXWHELD = false, UNZIPEXE = false;
    std::string UNZIPMASK;  // at most 255 characters
    bool LOOKUP_DESCRIP = false, CONSOL_RECONRECS = false, IMPORT_DISTRIBHIST = false, IMPORT_FINANCIALHIST = false,
         MULTIPLE_TRAILERS = false, TRANSLATEB4COMBINE = false, FIXUP_EMBEDDED_LF = false, CALC_ACCRUED = false,
         USE_TRADEIDS = false;
    std::string EXCLUSIONSFILE;
    StringList AcctExclusionsList;
    bool USECOUNTRYCODE = false, MMO_BLANK_TACS = false;
    bool RunUSECOUNTRYCODE = false;  // the retrieval settings' value, where each record type starts
    TRecSpecsList RecSpecsList;
    TFileList ImpFiles;
    StringList GroupHeader, IfHeader;
    TImpStrList ImportLines;
    std::uint8_t CurRecType = 0;
    TDateTime HeaderDate = 0;
    std::string FundIDClass;
    TDateTime ReconcileDate = 0, PriceBlotterDate = 0;
    std::string SourceFilename, ParentFileName;
    std::string ExpandSubDir;
    std::vector<std::string> ExpandFolders;  // every expansion folder of the run, for clearing
    bool LogActive = true;
    TDateTime TodayDate = 0;
    std::string NumStr, SubStr, PurgeStr;  // at most 255 characters each
    std::string TmpKW, TmpFmtStr;
    std::string ImpFilePath, TmpFile;
    std::string ResString, AfterEqStr, FileRetrHeader, ErrorMsg;  // at most 255 characters each
    StringList NonNamesList, AcronymsList;  // quote character '"'
    FormatSettings FmtSettings;  // decimal and thousands separators of numbers in the data
    std::string ReadLine;  // the line just read
    StringList CLAcctNumList, RepIdList;  // sorted

    // The definition open during SetImportVariables (nullptr outside it).
    TMemIniFile* Ini = nullptr;
};

}  // namespace qv
