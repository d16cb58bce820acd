// Key and generic record look-ups.
#include <string>

#include "finops/FsvOpsWhere.h"
#include "finops/TFsvOps.h"
#include "platform/rtl/Strings.h"
#include "schema/fs_TabDefs.h"
#include "schema/fs_TabView.h"
#include "schema/fsv_ADOrec.h"

namespace qv {

namespace {

int LkFld(int rectype, std::string_view name) { return FieldIdByName(rectype, name); }

// The empty value of a field type, for a read that found no row.
Variant LkEmptyValueOf(TFieldType type) {
    switch (type) {
        case ftString:
        case ftWideString:
        case ftFixedChar:
        case ftMemo: return Variant(std::string());
        case ftBoolean: return Variant(false);
        case ftSmallint:
        case ftInteger:
        case ftWord:
        case ftFloat:
        case ftCurrency:
        case ftBCD:
        case ftDate:
        case ftTime:
        case ftDateTime:
        case ftLargeint:
        case ftFMTBcd: return Variant(0);
        default: return Variant();
    }
}

}  // namespace

std::unique_ptr<TADOrec> TFsvOps::GetADORecForValue(std::uint8_t RecType, int FldId, std::string_view ValueStr,
                                                    std::string_view SelectFldNames) {
    if (ValueStr.empty()) return nullptr;
    TFsvWhere where(RecType);
    if (!SameText(ValueStr, "*")) {
        if (FldId == 1 && !SequenceFieldName(RecType).empty())
            where.AddTyped(1, ftLargeint, "=", std::string(ValueStr));
        else
            where.AddTyped(FldId, ftString, "=", std::string(ValueStr));
    }
    return where.Open(this, RecClassFor(RecType, TRecLookupKind::ForValue), SelectFldNames);
}

std::unique_ptr<TADOrec> TFsvOps::GetCDTrec(std::string_view TaxId, std::string_view SelectFldNames) {
    return GetADORecForValue(1, LkFld(1, "CDT_TaxIdentifier"), TaxId.substr(0, 22), SelectFldNames);
}

std::unique_ptr<TADOrec> TFsvOps::GetADTrec(std::string_view AcctNum, std::string_view SelectFldNames) {
    return GetADORecForValue(3, LkFld(3, "ADT_ClientAccountNumber"), AcctNum.substr(0, 22), SelectFldNames);
}

Variant TFsvOps::GetADTData(std::string_view AcctNum, std::uint8_t FldId) {
    const std::string acct = Trim(AcctNum.substr(0, 22));
    Variant result;
    if (!acct.empty()) {
        auto rec = GetADTrec(acct, std::string(FieldNameById(3, FldId)));
        if (rec && rec->IsOnRecord()) result = rec->TFldValue(FldId);
    }
    if (result.IsEmpty()) result = LkEmptyValueOf(FieldTypeById(3, FldId));
    return result;
}

}  // namespace qv
