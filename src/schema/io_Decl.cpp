#include "schema/io_Decl.h"

#include "platform/rtl/Exception.h"
#include "platform/rtl/StringList.h"

namespace qv {

TIODatum::TIODatum(std::int32_t iFieldId, Variant iValue, TFieldType iDataType, std::uint8_t iDataErrorCode)
    : FieldId(iFieldId), ItemDataType(iDataType), ItemValue(std::move(iValue)), DataErrorCode(iDataErrorCode) {}

TIODataItem::~TIODataItem() {
    while (!DataList.empty()) DataList.pop_back();
}

TIODatum& TIODataItem::Add(std::int32_t iFieldId, Variant iValue, TFieldType iDataType, std::uint8_t iDataErrorCode) {
    DataList.push_back(std::make_unique<TIODatum>(iFieldId, std::move(iValue), iDataType, iDataErrorCode));
    return *DataList.back();
}

TDataFilter::TDataFilter(std::string_view, std::string_view, std::string_view, std::string_view) {
    throw Exception("TDataFilter is not built yet");
}
TDataFilter::~TDataFilter() = default;
bool TDataFilter::PassFilter(std::string_view, TIODataFilters) const { throw Exception("PassFilter is not built yet"); }

}  // namespace qv
