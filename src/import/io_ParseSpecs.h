#pragma once
// The field specs of an import definition's record section: one parse spec per field-spec line,
// holding where the value lies in a source record and, per record, the value extracted; a parse list
// holds the specs of one record spec with the work state of the translation rules and the look-up
// caches of the record interpretation.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/ByteSet.h"
#include "platform/inifile/MemIniFile.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Lists.h"
#include "platform/rtl/Object.h"
#include "platform/rtl/StringList.h"
#include "schema/fs_Types.h"

namespace qv {

class TADOrec;
class TBDimp;
class TFsvOps;

// A record type's field names: entry 0 the section name, entries 1..99 the names (field id =
// index), ended by an empty entry.
using TFldStrAry = std::array<std::string, 100>;

// Value kinds of a type letter, held in TParseSpec::Decimal (0 and up: implied decimals).
inline constexpr int kSpecDate = -1;      // D
inline constexpr int kSpecText = -2;      // any other letter
inline constexpr int kSpecUpper = -3;     // U
inline constexpr int kSpecNameCase = -4;  // L
inline constexpr int kSpecJulian = -5;    // J
inline constexpr int kSpecP = -6;         // P
inline constexpr int kSpecLetters = -7;   // X

// Line selectors of a spec (GetSpecLineNumber); a number above 0 is that line of the record.
inline constexpr int kLineGroupHeader = -1;  // #G
inline constexpr int kLineFileHeader = 0;    // #H
inline constexpr int kLineIfHeader = -2;     // #I
inline constexpr int kLineTrailer = -3;      // #T, the last line read
inline constexpr int kLineFirstIfTrue = -4;  // #V

// The object of an XlateTbls entry: the lines of the table's section, line 0 the section name.
struct TXlateKeyIndex;

class TXlateTable : public TObject {
public:
    StringList Lines;
    // Where each key's lines are, made by the translation at first use (the lines stay as loaded).
    std::shared_ptr<const TXlateKeyIndex> KeyIndex;
};

class TparseList;
struct TAllSymbolsIndex;

// The object of an ImpSLFdataList entry: one security's row set, owned.
class TImpSLFobj : public TObject {
public:
    explicit TImpSLFobj(std::unique_ptr<TADOrec> iRec);
    ~TImpSLFobj() override;
    std::unique_ptr<TADOrec> Rec;
};

// The interpreter of one assembled record: reads the list's spec values and writes the rows.
using TRecordInterpreter = void (*)(TparseList& List);

// ImportRecord's interpreters by kind of record; an empty entry does nothing.
struct TRecordInterpreters {
    TRecordInterpreter Account = nullptr;       // record types 1 and 3
    TRecordInterpreter Transaction = nullptr;   // 4
    TRecordInterpreter Recon = nullptr;         // 5
    TRecordInterpreter Security = nullptr;      // 19 and 20
    TRecordInterpreter Price = nullptr;         // 23, 24 and 25
    TRecordInterpreter RealizedGain = nullptr;  // 27
    TRecordInterpreter OpenLot = nullptr;       // 28
};

// The interpreters of the import, the table every parse list starts with.
const TRecordInterpreters& ImportRecordInterpreters();

class TParseSpec : public TObject {
public:
    // Numbers 0, texts empty, DupOperator '?'.
    TParseSpec();
    // Before each source record: the values cleared and MiscSpecs back to OrigMiscSpec; RawStrValue
    // stays.
    void Reset();
    // For a text spec whose misc text holds REMOVE=, the text with every case-free occurrence of the
    // removal text deleted; any other spec returns InputText.
    std::string ChkForAndRemoveText(const std::string& InputText) const;
    // A further spec of the field before it, combined into that one: it carries no value of its own.
    bool IsContinuation() const { return FldId == PrevFldId; }

    std::uint8_t ParseRecType = 0;
    std::string FldIdStr;  // at most 80 characters
    std::int16_t FldId = 0;
    std::int16_t PrevFldId = 0;
    std::int16_t RecLineNumber = 1;
    // 32-bit, so that positions past 65,535 do not wrap.
    std::int32_t StartPos = 0;
    std::int32_t FldLength = 0;
    std::int32_t Decimal = 0;
    std::string MiscSpecs;
    char DupOperator = '?';  // '\0': none
    double NumValue = 0;
    std::string RawStrValue;
    std::string StrValue;
    TDateTime DateValue = 0;
    bool PackedDec = false;  // never set by the import
    std::string OrigMiscSpec;
    bool WildCardUsed = false;
    // Translation tables named by X=**: name -> TXlateTable.
    TQVStrObjList XlateTbls;
};

// The specs of one record spec, in line order (owned), with the list's work state.
class TparseList : public TObjectList {
public:
    TparseList(TBDimp* pBdiImp, const TFldStrAry* iFldStrAry);
    ~TparseList() override;
    TparseList(const TparseList&) = delete;
    TparseList& operator=(const TparseList&) = delete;

    TParseSpec& Spec(int Index) const { return *static_cast<TParseSpec*>(Items(Index)); }

    // ---- specs and their lines
    // Derives the custodian flags from SOURCE_ID and loads the symbol lists; again at every data file.
    void InitializeParseListVariables();
    // Parses one field-spec line (field name, the text after "=", the operator character or empty)
    // and appends its spec.
    void AddToList(std::uint8_t RecType, std::string_view ResStr, std::string_view ValStr, std::string_view DupStr);
    // After all lines of a record type: stamps the type, loads the translation tables, sets the
    // indexes.
    void SetParseSpecIndexes(std::uint8_t RecType);
    // The line selector of a spec text: 1 without one, else the kLine* values or the line number.
    int GetSpecLineNumber(std::string_view SpecStr) const;

    // ---- translation rules, combination and the dispatcher
    void TranslateAndCombinemultiSourceFields(const std::string& LastLineRead, const std::string& FundId);
    void TranslateParseSpecs(const std::string& LastLineRead);
    bool TranslateByTable(TParseSpec& Spec, int TableIndex);
    bool MatchTacRule(const std::string& RuleText, std::string& Value);
    bool MatchSecTypeCondition(const std::string& Condition);
    bool IsNotNegatedKey(const std::string& Condition, std::string_view Key) const;
    void CombineMultiSourceFields(const std::string& FundId);
    // ImpLineNumber: the record line tested for a #V reference (only values above 0 select one).
    bool SatisfiesIFConditions(TParseSpec& ParseSpec, int ImpLineNumber, const std::string& FundID);
    // Field FieldNo (from 1) of record line LineIndex of a delimited file; 0 or less: the line's
    // fields one per line; empty when missing.
    std::string GetDelimitedLineField(int LineIndex, int FieldNo) const;
    void ImportRecord(std::uint8_t CurRecType, const std::string& Sourcefile);

    // ---- option symbols (io_OptionSymbols.cpp)
    // NewSymbol: the symbol the record uses; a security stored under the long form is renamed to it.
    void NormalizeOptionSymbolAndRename(const std::string& Symbol, std::string& NewSymbol);
    // The security rows whose long symbol is LongSymbol.
    std::unique_ptr<TADOrec> OpenSecurityByLongSymbol(const std::string& LongSymbol);
    // 0 no option, 1 put, 2 call; an impossible date raises.
    int ParseCompactOptionSymbol(const std::string& Symbol, std::string& Root, double& Strike, TDateTime& Expiry);

    // ---- security look-up (io_SecLookup.cpp)
    // The cached security row set of the symbol (owned by ImpSLFdataList); nullptr when there is none.
    TADOrec* GetImpSLFrec(const std::string& Symbol, const ByteSet& Fields, bool AddIfMissing);
    // Result: the stored symbol of the security, set up when new; empty when the symbol is.
    void GetorSetUpSymbolInDB(std::string Symbol, std::string AltSymbol, std::string Cusip, std::string Description,
                              std::string CtryCode, std::uint8_t RecType, const std::string& Currency,
                              bool CheckAllSymbols, std::string& Result);
    void GetAcctBaseCurrency(const std::string& AcctNum, std::string& Currency);
    // Steps of the resolution.
    void StoreLongSymbol(const std::string& Symbol, const std::string& Cusip, const std::string& Description);
    std::string TakeDerivedOptionSymbol(const std::string& Symbol, const std::string& Derived);
    void FidelityCusipAsSymbol(const std::string& Symbol);
    std::string SymbolOfCusip(const std::string& Cusip, const std::string& Currency, const std::string& Default);
    // A description's derived symbol counts as an option only in the compact form with a real date.
    bool IsCompactOptionSymbol(const std::string& Symbol);
    // AllSymbolsDS's symbols and CUSIPs, made at first use and again when the list was reloaded.
    const TAllSymbolsIndex& AllSymbolsIndex();
    std::shared_ptr<const TAllSymbolsIndex> AllSymbolsIdx;

    // ---- account records (io_AcctRecs.cpp): record types 1 and 3
    void ImportAccountRecord();
    // The symbol of the account's sub-account whose description best matches Descr; Descr itself
    // when none does.
    std::string GetSubAcctSymbolForDescr(const std::string& AcctNum, const std::string& Descr);
    // The stored symbol of fund FundNumber (at most 4 characters) of firm FirmId; otherwise
    // FundNumber itself.
    void GetMutFundSymbol(const std::string& FirmId, const std::string& FundNumber, std::string& Symbol);
    // A word of Title less non-name words: with LastWord the last word that starts with a letter
    // after a blank (empty without one); else the first word of positions StartPos..EndPos (from
    // 1), with the blank that ends it.
    std::string NameFromTitle(const std::string& Title, int StartPos, int EndPos, bool LastWord);
    // Splits the last line of the client's address block into its empty postal, state and city
    // fields; Country fills an empty state.
    void SplitAddressLines(TADOrec& Client, int CityFld, int StateFld, int PostalFld, int AddressFld,
                           const std::string& Country);

    // ---- security and price records (io_SecRecs.cpp): record types 19, 20 and 23-25
    void ImportSecurityRecord();
    void ImportPriceRecord();

    // ---- transaction records (io_TransRecs.cpp, their amounts io_TransAmounts.cpp): record type 4
    void ImportTransactionRecord();

    // ---- holdings records (io_HoldingRecs.cpp): reconciliation (5), realized gains (27), open lots (28)
    void ImportReconRecord();
    void ImportOpenLotRecord();
    void ImportRealizedGainRecord();
    // The market price of Symbol on ADate, cached in PriceList.
    double GetReconPrice(const std::string& Symbol, TDateTime ADate);
    // The interpreters ImportRecord calls (not owned).
    const TRecordInterpreters* Interpreters = &ImportRecordInterpreters();

    TBDimp* pBdi = nullptr;  // not owned
    std::unique_ptr<TMemIniFile> BDIini;
    TFsvOps* FsvOps = nullptr;  // not owned
    const TFldStrAry* pFldStrAry = nullptr;  // not owned

    std::string TagNote, MemoNote, SourceStr, DestStr, ConditionalSpecs, XlateStr, TmpXlateStr, TmpStrValue,
        TestStrValue, AltStrValue, TacSourceStr;
    std::string LastLineReadStr;  // the last line read, as the translation pass was given it
    std::int32_t SymIndex = -1, TacIndex = -1, MKTacIndex = -1, Qindex = -1, Aindex = -1, SrcIndex = -1,
                 DestIndex = -1, MemoIndex = -1, DscrIndex = -1, QsignIndex = -1, AsignIndex = -1,
                 SecTypeIndex = -1;
    bool IsOldAmeritrade = false, IsGoldSachs = false, IsDST = false, IsFidelity = false, IsCSchwab = false,
         IsTDAmeritrade = false, IsInteractiveBrokers = false, IsScottrd = false, IsAcctNumChg = false,
         IsSymbolChg = false, IsCRSchwabCore = false;
    StringList PriceList;
    std::string PriorImpAcctNum;  // at most 40 characters
    std::string PriorShortName;   // at most 20 characters
    std::unique_ptr<TADOrec> AllSymbolsDS;
    bool IsDelimited = false;
    StringList FieldsLblList;  // kept empty
    std::string SourceFilename;
    std::string CurrencySymbsXlates;
    std::int32_t ATBDescrFldSize = 0;
    ByteSet UpCaseFldsSet;
    StringList AllSymbsList;
    std::int32_t SymbChgSkipCt = 0;
    std::int32_t SuppressedCt = 0;
    TADOrec* RelevImpSLFrec = nullptr;  // one of ImpSLFdataList's
    TQVStrObjList ImpSLFdataList;       // sorted, duplicates ignored: symbol -> TImpSLFobj
    StringList CLAcctEqBaseCurrencyList;  // sorted: account=base currency
    ByteSet ImportSLFfields;
};

// Currency symbols by the comma text of code=translation lines; "EUR.USD" translates each side into
// "EU>USD".
void TranslateCurrencySymbol(const std::string& Symbol, const std::string& XlateList, std::string& Result);
// MktCurr + ">" + BaseCurr when both are set and differ, empty otherwise. For Interactive Brokers both
// are translated first (and cut to CurrencyChars) and stay translated, so that the pair's currency is
// in its symbol's form.
std::string CurrencyPairSymbol(const TparseList& List, std::string& MktCurr, std::string& BaseCurr,
                               std::size_t CurrencyChars);
// Writes a row's changes; a failed write drops them, so that a cached row set keeps what is stored.
void WriteImportedRow(TADOrec& Rec);
// A record's country code: made safe, at most 17 characters; for Interactive Brokers two letters or none.
std::string RecordCountryCode(const TparseList& List, const std::string& Value);
// The market price of Symbol on Day as imports ask for it: from the history, without a download, of the
// feed's own source where custodians' prices are kept apart. Found: the date of the price.
double ImportMarketPrice(const TparseList& List, const std::string& Symbol, TDateTime Day, TDateTime& Found);
// Trimmed, every run of blanks inside one blank.
std::string CompressBlanks(const std::string& Text);
// The listed words taken out of a name while at least two words remain.
void RemoveNonNameWords(const std::string& Name, const StringList& Words, std::string& Result);
// The text between the first two occurrences of the BETWEEN= marker of Spec.
void ExtractBetween(const std::string& Value, const std::string& Spec, std::string& Result);

// The field-name lists of the record sections, by record type (1, 3, 4, 5, 19, 20, 23, 27, 28); nullptr
// for another type.
const TFldStrAry* FieldNameListFor(std::uint8_t RecType);

}  // namespace qv
