#pragma once
// The carriers of imported records (one item per incoming record, one datum per field), the import
// filter and the parameters of one custodian import run.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/FieldType.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Object.h"
#include "platform/rtl/Variant.h"

namespace qv {

class StringList;
class TServerSettings;

// One field of an incoming record. DataErrorCode: 0 good, 1 the source held no value, 2 the source
// value was not convertible.
class TIODatum : public TObject {
public:
    TIODatum(std::int32_t iFieldId, Variant iValue, TFieldType iDataType, std::uint8_t iDataErrorCode);

    std::int32_t FieldId = 0;  // a field id of the target record type
    TFieldType ItemDataType = TFieldType::ftUnknown;
    Variant ItemValue;
    std::uint8_t DataErrorCode = 0;
};

// One incoming record; owns its data and frees them last to first.
class TIODataItem : public TObject {
public:
    TIODataItem() = default;
    ~TIODataItem() override;
    TIODataItem(const TIODataItem&) = delete;
    TIODataItem& operator=(const TIODataItem&) = delete;

    TIODatum& Add(std::int32_t iFieldId, Variant iValue, TFieldType iDataType, std::uint8_t iDataErrorCode = 0);

    std::vector<std::unique_ptr<TIODatum>> DataList;
};

// The records handed to an insert.
using TIODataList = std::vector<std::unique_ptr<TIODataItem>>;

enum class TIODataFilters : std::uint8_t { io_acctfilters, io_symbolfilters, io_tacfilters, io_otherfilters };

// Account, symbol, action-code and other filters of an import, each a list of lower-cased entries.
class TDataFilter : public TObject {
public:
    // Each argument is a comma text.
    TDataFilter(std::string_view iAcctNums, std::string_view iSymbols, std::string_view iTacs,
                std::string_view iAnyOtherData);
    ~TDataFilter() override;
    TDataFilter(const TDataFilter&) = delete;
    TDataFilter& operator=(const TDataFilter&) = delete;

    // Every text passes without active filters or when its kind's list is empty. Other-data entries
    // "name=position" need name at that 1-based character position, plain entries anywhere; the other
    // kinds' entries are wildcard patterns.
    bool PassFilter(std::string_view TextStr, TIODataFilters FilterType) const;

    std::uint8_t ActiveFiltersCount = 0;  // the number of non-empty lists
    std::array<std::unique_ptr<StringList>, 4> FiltersLists;  // by TIODataFilters
};

// One custodian import run, filled by the import auto task and the manual import job. The lists, the
// settings holder and the filter belong to the filler.
struct TBDIParamRec {
    std::string BDIfspec;  // the .idi definition (at most 255 characters)
    bool PreviewMode = false;
    bool ArchiveAfterImport = false;
    bool ReImporting = false;
    bool fInitialize = false;
    bool fDLBeforeImport = false;
    StringList* UserSelectedFiles = nullptr;     // after the import: path=result
    StringList* AssignedRepsList = nullptr;
    StringList* ImportFileMasksList = nullptr;   // KEY=value
    TServerSettings* ServerSettings = nullptr;
    bool IsGlobAdminRepId = false;
    std::string RunningUserName;
    std::string RepIDStr;
    TDateTime EffectiveDate = 0.0;
    std::int32_t OffsetDays = 0;
    TDataFilter* DataFilters = nullptr;
};

}  // namespace qv
