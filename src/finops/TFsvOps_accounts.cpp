// Client look-ups by account number.
#include <string>

#include "finops/TFsvOps.h"
#include "foundation/QVTypes.h"
#include "platform/db/FieldType.h"
#include "platform/rtl/Strings.h"
#include "schema/fs_TabDefs.h"
#include "schema/fsv_ADOrec.h"

namespace qv {

namespace {

constexpr int kAcClientRecType = 1;
constexpr int kAcAccountRecType = 3;
constexpr int kAcClientFieldCount = 65;
constexpr std::size_t kAcClientIdChars = 20;

}  // namespace

Variant TFsvOps::GetCDTdataForAccountNum(std::string_view AcctNum, int CDTfldId) {
    Variant result;
    if (CDTfldId < 1 || CDTfldId > kAcClientFieldCount) return result;
    const std::string_view column = FieldNameById(kAcClientRecType, CDTfldId);
    if (column.empty()) return result;
    static const int taxIdFld = FieldIdByName(kAcAccountRecType, "ADT_TaxIdentifier");
    const std::string clientId =
        Utf8Truncate(GetADTData(AcctNum, static_cast<std::uint8_t>(taxIdFld)).AsString(), kAcClientIdChars);
    if (!Trim(clientId).empty()) {
        auto client = GetCDTrec(clientId, std::string(column));
        if (client && client->IsOnRecord()) result = client->TFldValue(CDTfldId);
    }
    if (result.IsEmpty() && IsTextType(FieldTypeById(kAcClientRecType, CDTfldId))) result = Variant(std::string());
    return result;
}

std::string TFsvOps::GetRepIdFromAccountNum(std::string_view AcctNum) {
    static const int repIdFld = FieldIdByName(kAcClientRecType, "CDT_RepId");
    return GetCDTdataForAccountNum(AcctNum, repIdFld).AsString();
}

}  // namespace qv
