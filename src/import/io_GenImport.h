#pragma once
// The generic import: one text data file read line by line into the work records of one record type
// as a template lays it out (fixed columns or delimited), the records that fail the job's filter
// dropped, completed by the post-processing and written into the table by record type. TGenImport is
// the job's front end; TGenericImport the engine it makes for one run.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/ByteSet.h"
#include "foundation/QVTypes.h"
#include "import/io_GDImpTemplates.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/StringList.h"

namespace qv {

class Connection;
class TFsvOps;
class TIOCallBackType;
class TWrkRec;

class TGenericImport {
public:
    // Binds a facade of its own for the user (cut to 255 characters) to the job's callback, appends
    // "********" to the rules and builds each field's translation list, field id and type. The
    // rules, the specs and the callback are borrowed and must outlive the engine; the filters are
    // copied.
    TGenericImport(std::uint8_t iRectype, TImportTypes iSrcFormat, TAltDateSources iDateSrc,
                   std::string iAltDateExtFormat, std::string_view iDelimiter, std::string iXMLversion,
                   std::string iStartTag, std::string iEndTag, std::string iRecordTag, StringList& iTranslateLists,
                   const TImpFilterList& iFilters, TFieldImpSpecList& iFieldImpSpecs, TIOCallBackType* iCallBackObj,
                   std::string iImportFileName, std::string_view AUserName);
    ~TGenericImport();
    TGenericImport(const TGenericImport&) = delete;
    TGenericImport& operator=(const TGenericImport&) = delete;

    // The import pass. False, with the reason logged, for record types 13 and 14, the XML layout, a
    // missing or unreadable data file; false with the reason in ErrorMsg too for a filter term on a
    // column the record type lacks (nothing is read then). Errors of a line (a column the line lacks
    // while its field has a default) and of the writes raise, after the file is closed and before
    // anything is written.
    bool ImportFile(std::string& ErrorMsg);
    // XML data is not imported: false.
    bool ImportXMLfile(std::string& ErrorMsg);
    // One data line into one new work record; the specs are worked from the last to the first, so a
    // later field is stored when an earlier one is worked out.
    void ImportFixedOrDelimitedData(const std::string& RecordStr, const std::string& FNamePrefix);
    // The field's translation of the value, or the value when it has none.
    std::string GetTranslatedDataStr(const TFieldImpSpec& FieldImpSpec, std::string_view FldDataStr) const;
    // The action-code translation, the rules' "{Q>}", "{A<}", "{TEXT=...}" conditions tested on the
    // record's quantity, amount and line.
    std::string GetTACTranslation(const TFieldImpSpec& FieldImpSpec, std::string_view FldDataStr, double Qty,
                                  Currency Amt, std::string_view RecordStr);
    // The account a header line names for the account field's "@=tag" or "tag@pos,ACCT#@pos" default,
    // completed to the stored account whose number ends with it; it becomes the field's default.
    // Empty when the line names none.
    std::string GetHdrAccountNum(std::uint8_t Rectype, std::string_view RecordStr);
    // The word after the date field's "@=tag" default in the line, which becomes its default.
    std::string GetHdrDateStr(std::uint8_t Rectype, std::string_view RecordStr);
    // The filter terms as one expression of the work-record filter; values quoted, inner quotes
    // doubled. Raises for a term on a column the record type lacks.
    std::string GetImportFilter();
    // The post-processing of the staged records.
    void DoPostImportStuff();

    std::uint8_t Rectype = 0;
    std::string ImportFilename;
    std::unique_ptr<TFsvOps> FsvOps;  // its store holds the work records
    TImportTypes SrcFormat = TImportTypes::imDelimited;
    TAltDateSources DateSrc = TAltDateSources::asInRecord;
    std::string AltDateExtFormat;
    std::string Delimiter;  // at most 2 characters; "#9" is the tab
    std::string XMLversion;
    std::string StartTag, EndTag, RecordTag;
    StringList* TranslateLists = nullptr;  // borrowed
    TImpFilterList Filters;
    TFieldImpSpecList* FieldImpSpecs = nullptr;  // borrowed
    std::unique_ptr<TWrkRec> WrkRecs;
    bool SrcColWarningDone = false;
    ByteSet OnesSet;  // fields that default to 1
    std::string OptionsStr;
    bool CRLFEoln = false;  // a line ends only at CR LF
    TDateTime FileDate = 0;
    bool SkipActive = false;
    std::unique_ptr<StringList> PortfolioIdList;
    FormatSettings FormatSettings_;

    // What a spec's column is, worked out once for the run.
    struct FieldRole {
        bool Numeric = false, Currencyish = false, Date = false, Text = false, Integer = false, Boolean = false;
        bool Tac = false;         // the type's action code
        bool Symbol = false;      // a symbol column of the imports that look symbols up
        bool SafeKey = false;     // a key column that passes through MakeSafeName
        bool Description = false;  // stored once more in word case
        bool Lot = false, TaxLot = false;
        bool RepId = false;       // the name holds "REPID"
        bool FileSymbol = false;  // the symbol of a price or dividend history import
        bool Unique = false;      // in the type's identifying set
        bool OneDefault = false;  // defaults to 1
    };

private:
    void Log(const std::string& Line) const;
    // The word after the tag's first place in the header line, without its trailing blank; empty
    // when the line lacks the tag.
    std::string HeaderWordAfter(const std::string& Tag, std::string_view RecordStr) const;
    void ReadFileDate();
    // The name of the first filter term whose column the record type lacks; empty when none.
    std::string UnknownFilterField() const;
    void WriteWrkRecs(int LineCount);
    void MergeWrkRecsIntoTable();
    bool StoreField(const TFieldImpSpec& Spec, const FieldRole& Role, std::string Value, double Factor, double Sign,
                    TDateTime Date);

    TIOCallBackType* CallBackObj_ = nullptr;
    std::vector<FieldRole> roles_;  // by spec index
    int tacFld_ = 0, qtyFld_ = 0, amtFld_ = 0;
    // Header date location (asInHeader).
    std::string dateTag_, dateFmt_;
    int dateTagPos_ = 0, dateFmtPos_ = 0;
    bool hdrDateFound_ = false;
};

// The job's front end: its callback on the job's connection (or ADBConnection, shared) and a facade
// for the settings' database login, and the engine of one run between InitializeImport and
// PerformGenImports.
class TGenImport {
public:
    // Raises when the database cannot be opened.
    TGenImport(TObject* TempHttpReq, TCallBackFuncType CallBackFuncAddress,
               TCallBackTerminateFuncType CallBackTerminatePtr, Connection* ADBConnection = nullptr);
    ~TGenImport();
    TGenImport(const TGenImport&) = delete;
    TGenImport& operator=(const TGenImport&) = delete;

    // Makes the engine (see TGenericImport); true.
    bool InitializeImport(std::uint8_t iRectype, TImportTypes iSrcFormat, TAltDateSources iDateSrc,
                          const std::string& iAltDateExtFormat, std::string_view iDelimiter,
                          const std::string& iXMLversion, const std::string& iStartTag, const std::string& iEndTag,
                          const std::string& iRecordTag, StringList& iTranslateLists, const TImpFilterList& iFilters,
                          TFieldImpSpecList& iFieldImpSpecs, const std::string& ImportInputFileName,
                          const std::string& AUserName);
    // Runs the engine's pass for the layout and frees the engine, also when the pass raises. False
    // without an engine and for a layout outside the three.
    bool PerformGenImports(TImportTypes AImportFormat, std::string& ErrorMsg);

    std::unique_ptr<TIOCallBackType> CallBackObj;
    std::unique_ptr<TFsvOps> FsvOps;
    std::unique_ptr<TGenericImport> AGenImportObj;
};

}  // namespace qv
