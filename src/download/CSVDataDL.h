#pragma once
// The common base of the configuration-driven loaders (CSV over HTTP, HTML tables): the type
// sections of a service file laid over [GlobalOptions], the dispatch by download type, request
// addresses (tokens, dates, crumb codes, currency pairs), the field maps with their small
// expression language, and one downloaded row turned into a data item or a security-row update.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "download/BaseDLSvc.h"
#include "download/DSrvDecl.h"
#include "platform/rtl/StringList.h"

namespace qv {

class Variant;

inline constexpr const char* kDefaultMonthAbbrevs = "jan,feb,mar,apr,may,jun,jul,aug,sep,oct,nov,dec";
inline constexpr const char* kInvalidServiceDateMsg = "Invalid Date format. Please check service file.";

class TCSVDataDL : public TBaseSvcDLoader {
public:
    TCSVDataDL();
    ~TCSVDataDL() override;

    // The base binding, then [CurrencyMap], so downloads that are never validated map pairs too.
    void InitializeSvc(TFsvOps* iFsvOps, CustomIniFile* AScriptFHandle, TDataService* ACallBack,
                       TDLspecList* ADLspecList, DownloadDataTypeSet ADLTypes, TDateTime ACurrentTime,
                       TDateTime AStartDate, TDateTime AEndDate) override;
    // The base checks; when they pass, [CurrencyMap] is read.
    std::uint8_t ValidateScript(int& ErrorNumber, int& ErrorLine, std::string& ErrMessage,
                                DownloadDataType& ErrDownloadType) override;
    // The download of FCurDLtype with its section's values; 0 when no download ran.
    std::uint8_t ProcessScript() override;

    // [GlobalOptions] with the section's lines laid over it (a key of the section replaces the same
    // key, other keys are appended); reads the repeat keys. False when the section does not exist.
    bool LoadCurrSectionValues(std::string_view SecName, StringList& ASecValues);

    // The downloads; here they do nothing and answer 0.
    virtual std::uint8_t FetchCSVLines(const std::string& AURL, const std::string& Symbol, StringList& ALines);
    virtual std::uint8_t DoSymbolLookUp(const StringList& ASecValues);
    virtual std::uint8_t DoCurrentPrices(const StringList& ASecValues);
    virtual std::uint8_t DoDistributions(const StringList& ASecValues);
    virtual std::uint8_t DoHistoricPrices(const StringList& ASecValues);

    // The request address of BaseURL for Symbol (one symbol, or a comma list of a batch: symbols that
    // fail the symbol-character test are logged and left out); empty when no symbol is left or the
    // address cannot be built. Fetches and caches the crumb code of FCurDLtype when the section
    // names one; sets the decimal separator of this loader and the callback.
    virtual void BuildServiceURL(const StringList& ASecValues, const std::string& Symbol, TDateTime AStartDate,
                                 TDateTime AEndDate, bool AFirst, std::string& AURL);
    // Fills the tokens of ATemplate (each replaced once, ignoring case).
    void BuildRequestURL(std::string_view ATemplate, const std::string& Symbol, TDateTime AStartDate,
                         TDateTime AEndDate, bool ZeroMonthIndex, const std::string& ACrumbCode, std::string& AURL);
    // Replaces each code found in [CurrencyMap] by the code the service uses.
    virtual void MapCurrencyPair(std::string& FromCurr, std::string& ToCurr);

    // The date of DateText by DateFormat and the comma list of month names; raises qv::Exception
    // kInvalidServiceDateMsg when it does not read.
    TDateTime ParseServiceDate(std::string_view DateText, std::string_view DateFormat, std::string_view MonthNames);
    // Turns columns 1.. of Row into the item's values by the entries of FieldMap ("name" or
    // "name=..."); adds the item to Results and returns it, or drops it (nullptr) when it has no
    // symbol or, outside the security list, no date.
    TDataItem* AddDataItemFromRow(std::uint8_t RecType, const StringList& Row, TDataItemList& Results,
                                  std::unique_ptr<TDataItem> Item, const StringList& FieldMap);
    // Writes the name=value lines into the symbol's row of the type their first name's prefix names
    // (fundamentals: the row of ADate's quarter, appended when missing).
    void UpdateSecurityFromFields(const std::string& Symbol, const StringList& Fields, TDateTime ADate);
    // The value of a FieldMap2/FieldMap3 expression over Row, left to right; null for an empty one.
    void EvalFieldMapExpr(std::string_view Expr, const StringList& Row, Variant& AResult);
    // The line of List named Name, else the first line containing it (ignoring case); -1 when none.
    static int FindColumnIndex(std::string_view Name, const StringList& List);
    // The name=text lines of a FieldMap2/FieldMap3 list over Row: a 1-based column number within the
    // row gives that cell, any other source is an expression.
    void EvalFieldMapSources(const StringList& FieldMap, const StringList& Row, StringList& Fields);

    // 23 current and historic prices, 24 distributions, 19 security descriptions, else 0.
    static std::uint8_t DLTypeToRecType(DownloadDataType DLType);

    std::string RepeatDelim;
    std::string RepeatLine;
    int RepeatIndex = -1;
    std::string RepeatType = "SameLine";
    std::string BaseCurrency;
    std::string SymLkupCrumbCode;
    std::string CurDLCrumbCode;
    std::string HistDLCrumbCode;
    std::string DistrDLCrumbCode;
    std::string FinDLCrumbCode;
    StringList CurrencyMapList;

protected:
    void ReadCurrencyMap();
    // The cached crumb code of FCurDLtype, fetched once when the section names its page and tag.
    std::string CrumbCodeFor(const StringList& ASecValues, const std::string& Symbol);

private:
    // A progress line through the callback, when there is one.
    void Note(const std::string& line) const;
    // UpdateSecurityFromFields' row work for one table; raises when the row cannot be read or written.
    void WriteSecurityFields(const std::string& Symbol, const StringList& Fields, std::uint8_t recType,
                             TDateTime day);
};

}  // namespace qv
