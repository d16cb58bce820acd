#pragma once
// The view base: the display and behaviour metadata of one record type's fields (field sets, column
// and sort orders, pick-list rules) and the algorithms that turn them into one tTableFldInfo per
// field; and the classless field-set functions the whole program uses.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/ByteSet.h"
#include "foundation/QVTypes.h"
#include "platform/db/FieldType.h"
#include "platform/rtl/Lists.h"
#include "schema/fs_TabDefs.h"
#include "schema/fs_Types.h"

namespace qv {

class DataSet;
class Field;

// Column order: field ids, the 1-based position of an id is its column. Sort order: at most 9 ids used.
// Maximum lengths: one entry per field id (entry id - 1).
using TOrderArray = std::vector<std::uint16_t>;
using TSortArray = std::vector<std::uint8_t>;
using TMaxLengthArray = std::vector<std::uint16_t>;

// One pick-list rule: the values of SrcFld of SrcRT fill DestFld of the view's own type.
class TPickFields : public TObject {
public:
    // Kinds that read another table read the server database instead when the source type is none of
    // 1-3 and 19-21.
    TPickFields(int iSrcRT, int iSrcFld, int iDestFld, tListSourceTypes iListSource, int iSrcFilterFld,
                int iDestFilterFld, int iDestFilterRT);

    std::uint8_t DestFilterRT = 0;
    std::uint8_t SrcRT = 0;
    std::int32_t SrcFld = 0;
    std::int32_t DestFld = 0;
    tListSourceTypes ListSource = tListSourceTypes::tlsNone;
    std::int32_t SrcFilterFld = 0;
    std::int32_t DestFilterFld = 0;
    std::string FilterRelnType = " = ";
};

class TPickFldsList {
public:
    explicit TPickFldsList(std::uint8_t rectype) : Rectype(rectype) {}
    std::uint8_t Rectype;
    std::vector<std::unique_ptr<TPickFields>> Items;
    void Add(std::unique_ptr<TPickFields> item) { Items.push_back(std::move(item)); }
    int Count() const { return static_cast<int>(Items.size()); }
    // Index of the first rule whose DestFld is Fld; -1 when none.
    int FieldInList(int Fld) const;
};

// The metadata of one record type. Create builds a view completely; a cached view (no table info) is
// shared by every thread and only read afterwards. A view built for a table info belongs to its caller.
class TTabBase : public TObject {
public:
    // Constructs the view class and runs its LoadFieldSets. A table info with CallingProg 1 (the desktop
    // program's views) is refused with qv::Exception.
    template <class T>
    static std::unique_ptr<T> Create(std::uint8_t iRectype, tTableInfoObj* iTableInfoRec, bool IsInitInfo) {
        std::unique_ptr<T> view(new T(iRectype, iTableInfoRec, IsInitInfo));
        view->LoadFieldSets();
        return view;
    }
    ~TTabBase() override;

    // Slot 0. Base: the field table, the type sets, the frozen-colour set and an empty rule list.
    virtual void LoadFieldSets();
    // Slot 1. Registers every field of the current derived view in the table info: 0 on success, 1
    // without a table info.
    virtual int GetFldOrderAndCaption();
    // Slot 2. A new field info filled from the view's sets, appended to the table info; nullptr
    // without a table info.
    virtual tTableFldInfo* SetField(std::string_view FieldName, std::string_view Caption, int FldNum, int Order);
    // Slot 3. 0 in every view.
    virtual int GetClientFldLength(int FldIdNum) const;
    // Slot 4. Base: the field's label followed by " (", the name and ")".
    virtual std::string GetColHdrHint(int FldId, std::string_view FldName) const;

    int GetFieldId(std::string_view FieldNameStr) const;
    tDecAlignGroupTypes GetDecAlignGroup(std::string_view FldName) const;
    TFieldType GetDateOrTimeType(std::string_view FldName) const;
    void GetFocusInfo(int ViewType, int PrevViewType, bool& FocusFirstRec, bool& FocusPriorRec,
                      std::string& PrevSelSrcFldName) const;
    // False when at least one sort field was added.
    bool GetSortFieldsInfo(int View, SortInfoRecType& SortInfo) const;
    // Append pick-list descriptors; true when the view has no rules.
    bool GetPickListInfo(int ViewType, TObjectList& PickList) const;
    bool GetGroupedPickListInfo(int MstrRecType, TObjectList& PickList) const;
    // The first rule whose DestFld is AFieldName's id in MstrRecType; nullptr when none.
    const TPickFields* GetAPickListItem(int MstrRecType, std::string_view AFieldName) const;
    ByteSet GetColorManipulationFldSet(int RecType, bool IsTempRec) const;
    ByteSet GetTextManipulationFldSet(int RecType) const;
    ByteSet GetNeedEditControlFldSet(int RecType) const;
    std::unique_ptr<StringList> GetUserVisibleFldsList(int RecType) const;
    ByteSet GetNotNullFldSet() const;
    ByteSet GetUpperCaseFldSet() const;
    std::unique_ptr<TQVStrObjList> GetLookupFldRecObjList(int RecType) const;
    // Names 0..size-1 join the table info's category list; every registered field id 1..NumFields in
    // set k gets CategoryNo k.
    void SetCategories(std::span<const std::string_view> pCategoryNames, std::span<const ByteSet> pCategorySets,
                       int NumFields);
    // A calculated column; nullptr for an empty or blank name.
    tTableFldInfo* AddCalcRecField(TViewInfoObj& CurrentViewObj, TFieldType FldDataType, std::string_view AFldName,
                                   std::string_view AFldCaption, int BaseFldId, int AddOrder);
    void ApplyFldOrderToView(TViewInfoObj& CurrentViewObj, const TOrderArray* pOrderArray);

    std::uint8_t RecType = 0;
    std::int16_t NumFields = 0;
    std::span<const TFieldRec> pFieldArray;
    ByteSet StrFields, DateFlds, CurrencyFlds, BoolFlds;
    const ByteSet* pBlankZeroFlds = nullptr;
    const ByteSet* pReadOnlyFlds = nullptr;
    const ByteSet* pAmountFlds = nullptr;
    const ByteSet* pQuantityFlds = nullptr;
    const ByteSet* pPriceFlds = nullptr;
    const ByteSet* pPercentFlds = nullptr;
    const ByteSet* pRatioFlds = nullptr;
    const ByteSet* pIntegerFlds = nullptr;
    const ByteSet* pPositiveOnlyFlds = nullptr;
    const ByteSet* pRequiredFlds = nullptr;
    std::unique_ptr<TPickFldsList> PickFldsList;
    const ByteSet* pAlwaysNonVisFlds = nullptr;
    const ByteSet* pViewNonVisibleFlds = nullptr;
    // Once built, the custom-draw set already holds what GetTextManipulationFldSet adds to it.
    const ByteSet* pCustomDrawFldSet = nullptr;
    const TOrderArray* pOrderArray = nullptr;
    const ByteSet* pViewSet = nullptr;
    const ByteSet* pUpperCaseFlds = nullptr;
    const ByteSet* pClairvoyFlds = nullptr;
    const ByteSet* pDefaultOneFlds = nullptr;
    const ByteSet* pDefaultZeroFlds = nullptr;
    const ByteSet* pPhoneFlds = nullptr;
    const ByteSet* pTrailingPctFlds = nullptr;
    const ByteSet* pLargeNumAsStringFlds = nullptr;
    const ByteSet* pMaskableFlds = nullptr;
    const ByteSet* pSortableFlds = nullptr;
    const ByteSet* pIntegerAsStringFlds = nullptr;
    const TMaxLengthArray* pMaxLengthArray = nullptr;
    const ByteSet* pPayDatesFlds = nullptr;
    ByteSet CalcFldSet;
    ByteSet LookUpFldsSet;
    std::uint8_t CurrentDerivedView = 0;
    tTableInfoObj* TableInfoRec = nullptr;  // not owned; absent for cached views
    const ByteSet* pNewOrRenamedFlds = nullptr;
    const ByteSet* pNeedsEditControlsFldSet = nullptr;
    ByteSet FocusFirstSet;
    ByteSet NotFocusPriorSet;
    const TSortArray* pSortAry = nullptr;
    ByteSet FreezeColorFldSet;
    ByteSet NoReportFldSet;
    bool IsDescending = false;

protected:
    TTabBase(std::uint8_t iRectype, tTableInfoObj* iTableInfoRec, bool IsInitInfo);
};

// ---- classless field-set functions (RT = record type; ids are field ids)

std::string BuildSelectFieldList(int RT, ByteSet FieldSet, bool LeaveKeysOut);
std::string FieldListForOneField(int RT, int FldId);
int SequenceFieldId(int RT);  // -1 for types without one
std::string_view SequenceFieldName(int RT);
std::string TempRecordFieldName(int RT);
int ProgCtrlBitsFieldId(int RT);
int AccountFieldId(int RT);
int SymbolFieldId(int RT);
int DateFieldId(int RT);
int RepIdFieldId(int RT);
ByteSet RepIdFieldSet(int RT);
bool IsAccountIdField(int RT, int FldId);
bool IsDescriptiveTextField(int RT, int FldId);
char TransactionFieldCategory(int RT, int FldId);  // ' ' when none
ByteSet DefaultOneFieldSet(int RT);
ByteSet FrozenColorFieldSet(int RT);
void GridColorsForRecType(int RT, TColor& BaseColor, TColor& FrozenColor);
std::string CustomDrawFieldListText(int RT, const ByteSet& FieldSet, const ByteSet& LookUpSet);
int OrderPosition(const TOrderArray* OrderArray, int FldId);
int VarTypeForFieldType(TFieldType DataType);
int FieldVarType(int RT, int FldId);
bool IsBitSet(std::int32_t Value, int N);
std::int32_t SetOrClearBit(std::int32_t Value, int N, bool On);
void SetOrClearFieldBit(Field& AField, int N, bool On);
int GetFieldNibble(const Field& AField, int Shift);
std::int32_t SetNibble(std::int32_t Value, int Shift, int Nibble);
bool AnyNameInFieldSet(int RT, const ByteSet& FieldSet, const StringList& NameValueList);
int RecTypeFromFieldName(std::string_view Name);
int RecTypeAndFieldIdFromName(std::string_view Name, int& FldId);
bool IsJoinedFieldName(std::string_view Name);
ByteSet JoinedFieldSet(int RT);
std::string FieldLabelById(int RT, int FldId);
std::string ReportSchedulingFieldName(int FldId);

// The program-wide short date format that date fields are shown and masked in: the metadata cache's
// format once it is set, the process format before.
std::string ProgramShortDateFormat();

}  // namespace qv
