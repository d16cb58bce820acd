#include "schema/fs_TabView.h"

#include "foundation/ShortDateFormat.h"
#include "platform/db/Field.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FormatSettings.h"

namespace qv {

TPickFields::TPickFields(int iSrcRT, int iSrcFld, int iDestFld, tListSourceTypes iListSource, int iSrcFilterFld,
                         int iDestFilterFld, int iDestFilterRT)
    : DestFilterRT(static_cast<std::uint8_t>(iDestFilterRT)),
      SrcRT(static_cast<std::uint8_t>(iSrcRT)),
      SrcFld(iSrcFld),
      DestFld(iDestFld),
      ListSource(iListSource),
      SrcFilterFld(iSrcFilterFld),
      DestFilterFld(iDestFilterFld) {}

int TPickFldsList::FieldInList(int Fld) const {
    for (int i = 0; i < Count(); ++i)
        if (Items[static_cast<std::size_t>(i)]->DestFld == Fld) return i;
    return -1;
}

TTabBase::TTabBase(std::uint8_t iRectype, tTableInfoObj* iTableInfoRec, bool IsInitInfo) : RecType(iRectype) {
    TableInfoRec = iTableInfoRec;
    if (IsInitInfo && TableInfoRec != nullptr) RecType = TableInfoRec->TableType;
}
TTabBase::~TTabBase() = default;
void TTabBase::LoadFieldSets() { PickFldsList = std::make_unique<TPickFldsList>(RecType); }
int TTabBase::GetFldOrderAndCaption() { return TableInfoRec == nullptr ? 1 : 0; }
tTableFldInfo* TTabBase::SetField(std::string_view, std::string_view, int, int) { return nullptr; }
int TTabBase::GetClientFldLength(int) const { return 0; }
std::string TTabBase::GetColHdrHint(int, std::string_view FldName) const { return std::string(FldName); }
int TTabBase::GetFieldId(std::string_view FieldNameStr) const { return FieldIdByName(RecType, FieldNameStr); }
tDecAlignGroupTypes TTabBase::GetDecAlignGroup(std::string_view) const { return tDecAlignGroupTypes::dtgDefault; }
TFieldType TTabBase::GetDateOrTimeType(std::string_view FldName) const {
    return FieldTypeById(RecType, GetFieldId(FldName));
}
void TTabBase::GetFocusInfo(int, int, bool& FocusFirstRec, bool& FocusPriorRec, std::string& PrevSelSrcFldName) const {
    FocusFirstRec = false;
    FocusPriorRec = true;
    PrevSelSrcFldName.clear();
}
bool TTabBase::GetSortFieldsInfo(int, SortInfoRecType&) const { return true; }
bool TTabBase::GetPickListInfo(int, TObjectList&) const { return true; }
bool TTabBase::GetGroupedPickListInfo(int, TObjectList&) const { return true; }
const TPickFields* TTabBase::GetAPickListItem(int, std::string_view) const { return nullptr; }
ByteSet TTabBase::GetColorManipulationFldSet(int, bool) const { return {}; }
ByteSet TTabBase::GetTextManipulationFldSet(int) const { return {}; }
ByteSet TTabBase::GetNeedEditControlFldSet(int) const { return {}; }
std::unique_ptr<StringList> TTabBase::GetUserVisibleFldsList(int) const { return std::make_unique<StringList>(); }
ByteSet TTabBase::GetNotNullFldSet() const { return {}; }
ByteSet TTabBase::GetUpperCaseFldSet() const { return {}; }
std::unique_ptr<TQVStrObjList> TTabBase::GetLookupFldRecObjList(int) const { return std::make_unique<TQVStrObjList>(); }
void TTabBase::SetCategories(std::span<const std::string_view>, std::span<const ByteSet>, int) {}
tTableFldInfo* TTabBase::AddCalcRecField(TViewInfoObj&, TFieldType, std::string_view, std::string_view, int, int) {
    return nullptr;
}
void TTabBase::ApplyFldOrderToView(TViewInfoObj&, const TOrderArray*) {}

std::string BuildSelectFieldList(int, ByteSet, bool) { return {}; }
std::string FieldListForOneField(int, int) { return {}; }
int SequenceFieldId(int) { return -1; }
std::string_view SequenceFieldName(int) { return {}; }
std::string TempRecordFieldName(int) { return {}; }
int ProgCtrlBitsFieldId(int) { return 0; }
int AccountFieldId(int) { return 0; }
int SymbolFieldId(int) { return 0; }
int DateFieldId(int) { return 0; }
int RepIdFieldId(int) { return 0; }
ByteSet RepIdFieldSet(int) { return {}; }
bool IsAccountIdField(int, int) { return false; }
bool IsDescriptiveTextField(int, int) { return false; }
char TransactionFieldCategory(int, int) { return ' '; }
ByteSet DefaultOneFieldSet(int) { return {}; }
ByteSet FrozenColorFieldSet(int) { return {}; }
void GridColorsForRecType(int, TColor&, TColor& FrozenColor) { FrozenColor = clWhite; }
std::string CustomDrawFieldListText(int, const ByteSet&, const ByteSet&) { return {}; }
int OrderPosition(const TOrderArray*, int) { return 0; }
int VarTypeForFieldType(TFieldType) { return 257; }
int FieldVarType(int RT, int FldId) { return VarTypeForFieldType(FieldTypeById(RT, FldId)); }
bool IsBitSet(std::int32_t Value, int N) { return N >= 0 && N < 32 && ((static_cast<std::uint32_t>(Value) >> N) & 1u) != 0; }
std::int32_t SetOrClearBit(std::int32_t Value, int N, bool) { (void)N; return Value; }
void SetOrClearFieldBit(Field&, int, bool) {}
int GetFieldNibble(const Field&, int) { return 0; }
std::int32_t SetNibble(std::int32_t Value, int, int) { return Value; }
bool AnyNameInFieldSet(int, const ByteSet&, const StringList&) { return false; }
int RecTypeFromFieldName(std::string_view) { return 0; }
int RecTypeAndFieldIdFromName(std::string_view, int& FldId) { FldId = -1; return 0; }
bool IsJoinedFieldName(std::string_view) { return false; }
ByteSet JoinedFieldSet(int) { return {}; }
std::string FieldLabelById(int, int) { return {}; }
std::string ReportSchedulingFieldName(int FldId) { return std::string(FieldNameById(53, FldId)); }

std::string ProgramShortDateFormat() {
    std::string f = QVShortDateFmt();
    return f.empty() ? ProcessFormatSettings().ShortDateFormat : f;
}

}  // namespace qv
