#include "finops/FsvIntraDay.h"
#include "finops/TFsvOps.h"
#include "platform/rtl/StringList.h"
#include "schema/fsv_ADOrec.h"
#include "service/JobDispatcher.h"

namespace qv {

TADTIntraDayObj::TADTIntraDayObj() = default;
TADTIntraDayObj::~TADTIntraDayObj() = default;

TFsvIntraDayObj::TFsvIntraDayObj(TDateTime iDate) : IntraDayDate(iDate) {
    for (TQVStrObjList* list : {&AcctStrObjList, &SymbPriceList}) {
        list->SetSorted(true);
        list->SetDuplicates(dupIgnore);
        list->SetOwnsObjects(true);
    }
}

bool TFsvOps::SetIntraDayPricesForAccts(const StringList&, bool, TDateTime) {
    throw NotAvailableError("Intraday pricing");
}

std::uint8_t TFsvOps::SetIntraDayPricesForAccts(StringList&, TDateTime, bool) {
    throw NotAvailableError("Intraday pricing");
}

std::unique_ptr<TADTIntraDayObj> TFsvOps::BuildADTIntraDayObj(std::string_view, TDateTime) {
    throw NotAvailableError("Intraday pricing");
}

}  // namespace qv
