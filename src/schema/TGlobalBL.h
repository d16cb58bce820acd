#pragma once
// The process-wide metadata cache: one view per record type, made on first use and shared read-only by
// every thread, and the metadata queries the record sets, client datasets and reports ask of it. Its
// constructor fixes the program's short date format (SrvConfig\ShortDateFmt) for the whole process.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "foundation/ByteSet.h"
#include "foundation/QVTypes.h"
#include "platform/rtl/FormatSettings.h"
#include "schema/fs_TabView.h"

namespace qv {

class MemDataSet;

class TGlobalBL {
public:
    // Loads the short date format into the foundation's holder and sets the process's short date
    // format and date separator from it: run before other threads start.
    TGlobalBL();
    ~TGlobalBL();
    TGlobalBL(const TGlobalBL&) = delete;
    TGlobalBL& operator=(const TGlobalBL&) = delete;

    // The cached view of a type (made on first use, one object per type for the life of the cache);
    // nullptr for a type without a view class. Safe on any thread.
    const TTabBase* GetTabBaseFromView(int ViewType);
    const TTabBase* GetTabBaseFromRecType(int RecType) { return GetTabBaseFromView(RecType); }
    // A new view of the table info's type that registers its fields in the table info; it belongs to
    // the caller and never replaces the cached view. nullptr for a type without a view class.
    std::unique_ptr<TTabBase> GetInitInfoforView(tTableInfoObj& iTableInfoRec);
    // A client dataset shaped like the table info's view (owned by the caller); nullptr when the view
    // cannot be built or lists no field (QVBL_GetLastError says why). PrimeKeyArray: zero-terminated
    // field ids, or nullptr.
    std::unique_ptr<MemDataSet> CreateCDSFromTableInfo(tTableInfoObj& TableInfoRec, const std::uint8_t* PrimeKeyArray,
                                                      bool ApplyCaptions);
    // "A ASC, B DESC" over the type's sort fields that occur in SelectFldNames ("*": all); empty when
    // none qualifies.
    std::string QVBL_GetSortStrForRecType(int RecType, std::string_view SelectFldNames);

    std::string QVBL_GetLastError() const;
    int QVBL_GetFldOrderAndCaption(tTableInfoObj& OrgTableInfoRec);
    // Appends the columns that link a master view (SourceView, which may change) to the detail view
    // ToView: the master's to FromFieldList, the detail's to ToFieldList, pair by pair. False when the
    // lists were handled; true when the target type has no view or a list is missing.
    bool QVBL_GetAutoMaskFields(int ToView, StringList* FromFieldList, std::uint8_t& NoSourceSelAction,
                                std::uint8_t& SourceView, StringList* ToFieldList);
    tDecAlignGroupTypes QVBL_GetDecAlignGroup(int View, std::string_view FldName);
    TFieldType QVBL_GetDateOrTimeType(int View, std::string_view FldName);
    bool QVBL_GetFocusInfo(int ViewType, int PrevViewType, std::string& PrevSelSrcFldName, bool& FocusPriorRec,
                           bool& FocusFirstRec);
    bool QVBL_GetSortFieldsInfo(int ViewType, SortInfoRecType& SortInfo);
    bool QVBL_GetGroupedPickListInfo(int ViewType, TObjectList* PickList);
    bool QVBL_GetPickListInfoForField(int ViewType, std::string_view AFieldName, const TPickFields*& APickListItem);
    ByteSet QVBL_GetColorManipulationFldSet(int RecType, bool IsTempRec);
    ByteSet QVBL_GetTextManipulationFldSet(int RecType);
    ByteSet QVBL_GetNeedEditControlFldSet(int RecType);
    std::unique_ptr<StringList> QVBL_GetUserVisibleFldsList(int RecType);
    ByteSet QVBL_GetRepIDFieldsSet(int RecType);
    int QVBL_GetFieldIdForRT(int RecType, std::string_view FieldNameStr);
    TFieldType QVBL_GetFldTypeForRT(int RecType, int id);
    ByteSet QVBL_GetUpperCaseFieldSet(int RecType);
    bool QVBL_IsSrvLookupFld(int RecType, int AFieldID);

    const std::string& QVShortDateFmt() const { return QVShortDateFmt_; }
    const FormatSettings& QVGlbFormatSettings() const { return QVGlbFormatSettings_; }
    const std::string& QVGlbDateEditMask() const { return QVGlbDateEditMask_; }

private:
    void SetLastError(std::string message);

    // Filled slots are read without the lock; a slot is filled once, under the lock, and its view lives
    // until the cache is freed.
    std::array<std::atomic<const TTabBase*>, 256> TabBaseObjects{};
    std::array<std::unique_ptr<TTabBase>, 256> owned_;
    std::mutex mu_;
    mutable std::mutex error_mu_;
    std::string GlobalErrMsg;
    std::string QVShortDateFmt_;
    FormatSettings QVGlbFormatSettings_;
    std::string QVGlbDateEditMask_;
};

// The process's cache, made by the start-up routine with the settings holder and freed at stop.
void CreateGlobalBL();
void FreeGlobalBL();
bool GlobalBLExists();
// Raises qv::Exception when the cache was not made.
TGlobalBL& TheGlobalBL();

}  // namespace qv
