#include "records/fsv_PFArec.h"

#include "finops/PFXcalcsIntf.h"
#include "finops/TFsvOps.h"
#include "platform/rtl/Strings.h"
#include "records/fsv_RecClasses.h"
#include "records/fsv_PFAfields.h"
#include "records/fsv_PFCfields.h"
#include "records/fsv_PFSfields.h"
#include "service/JobDispatcher.h"

namespace qv {

void TFundAcctgRec::AfterCreate() {
    if (!IsOnRecord() || !TFindField(PortfolioIdFld())) return;
    const Bookmark here = GetBookmark();
    FsFirst();
    PortfolioId_ = Trim(TFldValue(PortfolioIdFld()).AsString());
    GotoBookmark(here);
}

TFAcalcs* TFundAcctgRec::FAcalcs() {
    std::string id;
    if (IsOnRecord() && !Eof() && TFindField(PortfolioIdFld())) id = Trim(TFldValue(PortfolioIdFld()).AsString());
    if (id.empty()) id = PortfolioId_;
    if (id.empty()) return nullptr;
    TPFXcalcs* pfx = FsvOpsOf(*this).PFXcalcs();
    return pfx ? pfx->GetFAcalcs(id) : nullptr;
}

int TPFSrec::PortfolioIdFld() const { return pfsf::PortfolioId; }

void TPFSrec::ResetQtyValueFields() { throw NotAvailableError("Fund-accounting records"); }

void TPFSrec::CalcRecFields(const ByteSet& FldSet, bool DoAllRecs) { TADOrec::CalcRecFields(FldSet, DoAllRecs); }

TPFArec::TPFArec(TFsvOpsIntf* iFsvOps, std::uint8_t iRecType, TObjectList* WhereFldValList,
                 std::string SelectFldNames, bool GetDistinct)
    : TFundAcctgRec(iFsvOps, iRecType, WhereFldValList, std::move(SelectFldNames), GetDistinct) {}

int TPFArec::PortfolioIdFld() const { return pfaf::PortfolioId; }

void TPFArec::CalcRecFields(const ByteSet& FldSet, bool DoAllRecs) { TADOrec::CalcRecFields(FldSet, DoAllRecs); }

void TPFArec::UpdateFundPFArec() { throw NotAvailableError("Fund-accounting records"); }

TPFCrec::TPFCrec(TFsvOpsIntf* iFsvOps, std::uint8_t iRecType, TObjectList* WhereFldValList,
                 std::string SelectFldNames, bool GetDistinct)
    : TFundAcctgRec(iFsvOps, iRecType, WhereFldValList, std::move(SelectFldNames), GetDistinct) {}

int TPFCrec::PortfolioIdFld() const { return pfcf::PortfolioId; }

}  // namespace qv
