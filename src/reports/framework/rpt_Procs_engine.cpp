/*
 * Answers small questions about a report's objects: which engine data type fits a database field
 * type, which component in a list, region or band goes by a name, where a group stands in its
 * report, and whether a component shows data. The functions keep no state, and a null region, band
 * or component gives null, -1 or false.
 */
#include "reports/framework/rpt_Procs_engine.h"

#include <string>

#include "platform/report/ReportTypes.h"
#include "platform/report/TppBand.h"
#include "platform/report/TppComponent.h"
#include "platform/report/TppFiler.h"
#include "platform/report/TppReport.h"
#include "platform/rtl/Strings.h"
#include "reports/framework/rpt_Procs_utils.h"

namespace qv {

TppDataType NoPPDataType() { return static_cast<TppDataType>(0xFF); }

TppDataType FieldTypeNameToPPDataType(std::string_view TypeName) {
    const std::string lower = LowerCase(Trim(TypeName));
    if (lower == "ftlargeint" || lower == "ftsmallint" || lower == "ftword") return dtInteger;
    if (lower == "ftfloat") return dtDouble;
    if (lower == "ftunknown" || lower == "ftvariant") return dtString;
    if (!lower.starts_with("ft") || lower.size() == 2) return NoPPDataType();
    // Other types match by name: ftDateTime becomes dtdatetime, which equals dtDateTime when case
    // is ignored. A name's position in the table is its enum value; entry 0 is skipped and so is
    // never returned.
    const std::string wanted = "dt" + lower.substr(2);
    const auto& names = TppEnumNames<TppDataType>::Names;
    for (std::size_t i = 1; i < names.size(); ++i)
        if (SameText(names[i], wanted)) return static_cast<TppDataType>(i);
    return NoPPDataType();
}

TppDataType FieldTypeToPPDataType(TFieldType FieldType) { return FieldTypeNameToPPDataType(FieldTypeName(FieldType)); }

TppComponent* FindComponentByNamePrefix(const std::vector<TppComponent*>& Components, std::string_view Prefix) {
    for (TppComponent* c : Components)
        if (c && StartsText(Prefix, c->Name())) return c;
    return nullptr;
}

TppComponent* FindComponentInRegion(const TppRegion* Region, std::string_view Name, bool ByPrefix) {
    if (!Region) return nullptr;
    return ByPrefix ? Region->FindObjectByPrefix(Name) : Region->FindObject(Name);
}

TppComponent* FindBandComponentByName(const TppBand* Band, std::string_view Name) {
    return Band ? Band->FindObject(Name) : nullptr;
}

int GetGroupIndexForBand(const TppGroupBand* Band) {
    // A band that is not tied to both a group and a report has no index.
    if (!Band || !Band->Group() || !Band->Report()) return -1;
    const TppReport& report = *Band->Report();
    for (int i = 0; i < report.GroupCount(); ++i)
        if (report.Groups(i) == Band->Group()) return i;
    return -1;
}

bool IsDataTextComponent(const TppComponent* Component) {
    return dynamic_cast<const TppVariable*>(Component) || dynamic_cast<const TppDBText*>(Component);
}

}  // namespace qv
