#include "schema/fsv_ADOrec.h"

#include "platform/db/MemDataSet.h"
#include "platform/db/Query.h"
#include "platform/rtl/Exception.h"

namespace qv {

namespace {
[[noreturn]] void NotYet(const char* what) { throw Exception(std::string(what) + " is not built yet"); }
}  // namespace

TADOrec::TADOrec(TFsvOpsIntf*, std::uint8_t, TObjectList*, std::string, bool) { NotYet("TADOrec"); }
TADOrec::TADOrec(TFsvOpsIntf*, std::uint8_t, DataSet&) { NotYet("TADOrec"); }
TADOrec::~TADOrec() = default;
TAssignedADOrec::TAssignedADOrec(TFsvOpsIntf* iFsvOps, std::uint8_t iRecType, DataSet& iAdoDS)
    : TADOrec(iFsvOps, iRecType, iAdoDS) {}

Variant TADOrec::TFldValue(int, int) { NotYet("TFldValue"); }
bool TADOrec::SeTFld(int, const Variant&, bool) { NotYet("SeTFld"); }
bool TADOrec::SeTFldIf(int, const Variant&, TioUpdateAction) { NotYet("SeTFldIf"); }
Variant TADOrec::Deduplicate(const ByteSet&, bool) { NotYet("Deduplicate"); }
Field& TADOrec::TFld(int) { NotYet("TFld"); }
Variant TADOrec::TFldValueWNullChk(int, std::string_view, int) { NotYet("TFldValueWNullChk"); }
bool TADOrec::TFldIsNullorBlank(int) { NotYet("TFldIsNullorBlank"); }
TacNum TADOrec::TacVal(int) { NotYet("TacVal"); }
bool TADOrec::TFindField(int) { NotYet("TFindField"); }
bool TADOrec::ContainsFieldSet(const ByteSet&) { NotYet("ContainsFieldSet"); }
bool TADOrec::IsFrozen() { NotYet("IsFrozen"); }
bool TADOrec::EoforEmpty() const { NotYet("EoforEmpty"); }
bool TADOrec::IsOnRecord() const { NotYet("IsOnRecord"); }
void TADOrec::FsFirst() { NotYet("FsFirst"); }
void TADOrec::FsLast() { NotYet("FsLast"); }
void TADOrec::FsEdit() { NotYet("FsEdit"); }
void TADOrec::FsPost() { NotYet("FsPost"); }
void TADOrec::fsPostReEdit() { NotYet("fsPostReEdit"); }
void TADOrec::FsInsert(bool) { NotYet("FsInsert"); }
void TADOrec::FsDelete() { NotYet("FsDelete"); }
void TADOrec::PushFilter(std::string_view) { NotYet("PushFilter"); }
void TADOrec::PopFilter(bool) { NotYet("PopFilter"); }
bool TADOrec::GetCtrlBit(int) { NotYet("GetCtrlBit"); }
void TADOrec::SetCtrlBit(int, bool) { NotYet("SetCtrlBit"); }
bool TADOrec::CtrlBitsAreSet(std::int32_t) { NotYet("CtrlBitsAreSet"); }
void TADOrec::SetProgCtrlNibble(int, int) { NotYet("SetProgCtrlNibble"); }
std::unique_ptr<MemDataSet> TADOrec::GetTmpADOrec() { NotYet("GetTmpADOrec"); }
void TADOrec::CloneFrom(const DataSet&) { NotYet("CloneFrom"); }
Field* TADOrec::FieldOfId(int) { NotYet("FieldOfId"); }

}  // namespace qv
