#pragma once
// Report routines over the engine's model.

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/db/FieldType.h"

namespace qv {

enum class TppDataType : std::uint8_t;
class TppComponent;
class TppRegion;
class TppBand;
class TppGroupBand;

// "ftXxx" to the engine type "dtXxx" (any case); -1 as the type when there is none.
TppDataType FieldTypeNameToPPDataType(std::string_view TypeName);
TppDataType FieldTypeToPPDataType(TFieldType FieldType);
// The type FieldTypeNameToPPDataType gives when no engine type fits.
TppDataType NoPPDataType();

TppComponent* FindComponentByNamePrefix(const std::vector<TppComponent*>& Components, std::string_view Prefix);
TppComponent* FindComponentInRegion(const TppRegion* Region, std::string_view Name, bool ByPrefix);
TppComponent* FindBandComponentByName(const TppBand* Band, std::string_view Name);
// The position of the band's group among the report's groups; -1 when none.
int GetGroupIndexForBand(const TppGroupBand* Band);
// A report variable or a data-bound text.
bool IsDataTextComponent(const TppComponent* Component);

}  // namespace qv
