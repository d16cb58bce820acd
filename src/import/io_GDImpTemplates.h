#pragma once
// The generic import's template (one table, its line layout and its imported fields, read from an
// ini-style file) and the job's filter terms. The operator and connector texts of a term are the
// shared tables CompareTypeText and AndOrTypeText (QVTypes.h).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/QVTypes.h"
#include "platform/db/FieldType.h"
#include "platform/rtl/Lists.h"
#include "platform/rtl/Object.h"
#include "platform/rtl/StringList.h"

namespace qv {

// Line layout of a data file; imXML is accepted in a template but not imported.
enum class TImportTypes : std::uint8_t { imFixed, imDelimited, imXML };
// Where the import's file date comes from.
enum class TAltDateSources : std::uint8_t { asInRecord, asInHeader, asUseCurrentDate, asExtractDate };

// One filter term: column, operator, value and the connector that joins it to the terms before it.
class TImpFilter : public TObject {
public:
    TImpFilter() = default;
    TImpFilter(std::string iFieldName, TCompareTypes iCondition, std::string iValueStr, TAndOrType iAndOrType);

    // 'name  =  value  And ': each table text keeps its own blanks; quoted, inner quotes doubled.
    std::string ToString() const;
    // Parses one item of four blank-separated words: column, operator word, value, connector word.
    // An operator word that is not listed, or a connector word that is neither listed nor empty (empty
    // keeps aoAnd), raises an exception naming the item and leaves the term unchanged.
    void FromString(std::string_view Filterstr);

    std::string FieldName;
    TCompareTypes Condition = TCompareTypes::ct_equal;
    std::string ValueStr;
    TAndOrType AndOrType = TAndOrType::aoAnd;
};

// Filter terms in order, owned.
class TImpFilterList : public TObjectList {
public:
    TImpFilterList() : TObjectList(true) {}
    TImpFilter& Filter(int Index) const { return *static_cast<TImpFilter*>(Items(Index)); }
};

// One imported field of a template.
class TFieldImpSpec : public TObject {
public:
    std::string FieldName;
    std::string DefValueStr;
    std::int32_t SrcColNum = 0;  // delimited: 1-based column; 0 or less takes no column
    std::int32_t FromPos = 0;    // fixed: 1-based start
    std::int32_t FieldLen = 0;
    std::string XMLtag;          // the record-skip rule "skip=..."
    std::string FormatStr;
    // Set by the engine.
    std::int32_t FldId = 0;
    TFieldType FldType = TFieldType::ftUnknown;
    std::unique_ptr<StringList> TranslateList;  // none until the engine builds the field's translations
};

// The imported fields in the order of ImportFields, owned.
class TFieldImpSpecList : public TObjectList {
public:
    TFieldImpSpecList() : TObjectList(true) {}
    TFieldImpSpec& Spec(int Index) const { return *static_cast<TFieldImpSpec*>(Items(Index)); }
};

// A loaded template. The engine borrows TranslateLists, AImpFldsList and its specs, so this object
// outlives the import.
class TGDIParams {
public:
    // A missing file, or one without a "General" section, changes nothing. A field section short of six
    // lines, or missing, raises "List index out of bounds (n)"; a non-integer in its lines 2 to 4 the
    // conversion error. On an exception the object keeps what it held before.
    void LoadFromTemplate(const std::string& TemplateFname);

    // One term per item of the comma text, in order; an empty text gives an empty list. An item
    // FromString refuses ends the parse with its exception.
    static std::unique_ptr<TImpFilterList> StrToImpFilterList(std::string_view FilterStrings);
    // "; " and ToString of each term, so a non-empty result begins with "; ". Not the input form of
    // StrToImpFilterList.
    static std::string ImpFilterListToStr(const TImpFilterList& FilterList);

    std::uint8_t CurrTable = 0;
    TImportTypes AImportFormat = TImportTypes::imDelimited;
    TAltDateSources ADateSrc = TAltDateSources::asInRecord;
    std::string AltDateExtFormat;
    std::string ImportDelimiter;
    std::string ADataStartTag;
    std::string ADataEndTag;
    std::string ARecordEndTag;
    StringList TranslateLists;
    TFieldImpSpecList AImpFldsList;
};

}  // namespace qv
