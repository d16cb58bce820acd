/*
 * Fills the download records; symbols pass through DLSymbolStr on their way into plain std::string
 * members, so the length limit holds at construction and not for later assignments.
 */
#include "download/DSrvDecl.h"

#include <utility>

namespace qv {

TDLspecRec::TDLspecRec(DownloadDataType iDLtype, TDateTime iEndDate, TDateTime iStartDate, std::string_view iSymbol,
                       std::string_view iDLSymbol, std::string_view iSectype)
    : DLtype(iDLtype),
      EndDate(iEndDate),
      StartDate(iStartDate),
      DLSymbol(DLSymbolStr(iDLSymbol).str()),
      Symbol(DLSymbolStr(iSymbol).str()),
      Sectype(iSectype) {}

TDatum::TDatum(int TempIType, std::string TempValue, TFieldType TempIDataType, int TempErrorCode)
    : ItemType(TempIType), ItemDataType(TempIDataType), ItemValue(std::move(TempValue)), DataErrorCode(TempErrorCode) {}

TDataItem::TDataItem() = default;

// The reference stays valid while DataList grows, because the vector moves the unique_ptr and not
// the TDatum.
TDatum& TDataItem::AddDatum(int itemType, std::string value, TFieldType dataType, int errorCode) {
    DataList.push_back(std::make_unique<TDatum>(itemType, std::move(value), dataType, errorCode));
    return *DataList.back();
}

}  // namespace qv
