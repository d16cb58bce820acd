#pragma once
// What travels between the download driver, the loaders and the download callback: the planned
// download (TDLspecRec), a downloaded record (TDataItem) and one downloaded value (TDatum).
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/QVTypes.h"
#include "platform/db/FieldType.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Object.h"

namespace qv {

// Symbols of a planned download: at most 16 characters; longer input is cut, never inside a character.
using DLSymbolStr = ShortStr<16>;
using SecTypeStr = ShortStr<3>;

class TDLspecRec : public TObject {
public:
    TDLspecRec(DownloadDataType iDLtype, TDateTime iEndDate, TDateTime iStartDate, std::string_view iSymbol,
               std::string_view iDLSymbol, std::string_view iSectype);

    DownloadDataType DLtype;
    TDateTime EndDate;
    TDateTime StartDate;
    std::string DLSymbol;  // what the web service is asked for
    std::string Symbol;    // the product's own symbol, under which results are stored
    SecTypeStr Sectype;
};

class TDatum : public TObject {
public:
    TDatum(int TempIType, std::string TempValue, TFieldType TempIDataType, int TempErrorCode);

    int ItemType;               // field id within the record type of the batch
    TFieldType ItemDataType;    // the type the value is stored as
    std::string ItemValue;      // as downloaded
    int DataErrorCode;          // 0: present; anything else: the source had no value
};

class TDataItem : public TObject {
public:
    TDataItem();

    std::string Symbol;
    TDateTime DataDate = 0.0;  // only the whole day is used when storing
    std::vector<std::unique_ptr<TDatum>> DataList;
    std::string DividendCode = "DV+";
    std::uint8_t PeriodSize = 0;

    // Appends a value; the item owns it.
    TDatum& AddDatum(int itemType, std::string value, TFieldType dataType, int errorCode = 0);
};

// A batch handed to TDataService::DataAvailable; the caller keeps ownership.
using TDataItemList = std::vector<std::unique_ptr<TDataItem>>;

}  // namespace qv
