/*
 * Answers metadata questions about numbered record types, mostly by looking up the type's view
 * object and passing the question to it, with a neutral result (true, an empty set, null or zero)
 * when there is no view. Shared views sit in a slot array indexed by type; building a client
 * dataset bypasses them and uses a temporary view that writes into the caller's table info. Field
 * id, field type and rep id lookups go to the table definitions without a view. CreateGlobalBL has
 * to run before TheGlobalBL, and FreeGlobalBL ends the life of the views handed out.
 */
#include "schema/TGlobalBL.h"

#include <algorithm>
#include <vector>

#include "foundation/QVUtils.h"
#include "foundation/QVUtils_dates.h"
#include "foundation/ShortDateFormat.h"
#include "platform/db/MemDataSet.h"
#include "platform/db/SqlText.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "schema/fs_TabDefs.h"
#include "schema/fs_Views.h"

namespace qv {
namespace {

std::string ColumnName(int recType, int fieldId) { return std::string(FieldNameById(recType, fieldId)); }

// One linking pair: the master's column and the detail's; a name that resolves to nothing adds nothing.
void AddLink(StringList& from, std::string fromName, StringList& to, std::string toName) {
    // Both names are checked before either list grows, so a half-resolved pair cannot shift the
    // pairing of later entries.
    if (fromName.empty() || toName.empty()) return;
    from.Add(std::move(fromName));
    to.Add(std::move(toName));
}

// Turns a zero-terminated id list into the index's field list: ids {3, 7, 0} give the name of
// field 3, a ";" and the name of field 7. At most 255 ids are read, even if no zero is met.
std::string KeyFieldNames(int recType, const std::uint8_t* ids) {
    std::string names;
    for (int i = 0; i < 255 && ids[i] != 0; ++i) {
        const std::string name = ColumnName(recType, ids[i]);
        // An unknown id stops the whole build instead of being dropped, since a shorter key could
        // make distinct rows collide in a unique index. CreateCDSFromTableInfo catches this and
        // turns it into a null result with the message kept.
        if (name.empty())
            throw Exception("The client dataset of record type " + std::to_string(recType) + " cannot be keyed on field " +
                            std::to_string(ids[i]) + ": the type has no such field.");
        if (!names.empty()) names += ';';
        names += name;
    }
    return names;
}

// g_owner holds the lifetime and g_cache is the pointer readers load without a lock.
// CreateGlobalBL and FreeGlobalBL must change the two together.
std::unique_ptr<TGlobalBL> g_owner;
std::atomic<TGlobalBL*> g_cache{nullptr};

}  // namespace

TGlobalBL::TGlobalBL() {
    InitTabDefs();
    QVShortDateFmt_ = LoadQVShortDateFmt();
    // The separator is taken from the format text itself, so that the two agree. The fallback
    // reads the process's current separator, which has to happen before the process settings are
    // overwritten below.
    char separator = DateSeparatorOf(QVShortDateFmt_);
    if (separator == '\0') separator = ProcessFormatSettings().DateSeparator;  // every offered format has one
    // Starts from a copy of the process settings, so everything except the short date format and
    // the separator keeps the process's values.
    QVGlbFormatSettings_ = ProcessFormatSettings();
    QVGlbFormatSettings_.ShortDateFormat = QVShortDateFmt_;
    QVGlbFormatSettings_.DateSeparator = separator;
    QVGlbDateEditMask_ = DateFormatToEditMask(QVShortDateFmt_);
    FormatSettings& process = MutableProcessFormatSettings();
    process.ShortDateFormat = QVShortDateFmt_;
    process.DateSeparator = separator;
}

TGlobalBL::~TGlobalBL() = default;

// Double-checked lookup: a filled slot is returned without locking, and only the first request for
// a type takes the mutex. If creation throws or yields nothing, the slot stays null and a later
// call tries again.
const TTabBase* TGlobalBL::GetTabBaseFromView(int ViewType) {
    // Valid types are 0 to 255, the size of the slot array; anything else is answered as a type
    // without a view.
    if (ViewType < 0 || ViewType >= static_cast<int>(TabBaseObjects.size())) return nullptr;
    std::atomic<const TTabBase*>& slot = TabBaseObjects[static_cast<std::size_t>(ViewType)];
    if (const TTabBase* view = slot.load(std::memory_order_acquire)) return view;
    if (!HasViewClass(ViewType)) return nullptr;
    std::lock_guard lock(mu_);
    // Another thread may have filled the slot while this one waited for the mutex. A relaxed load
    // is enough here because the mutex already orders it after that thread's store.
    if (const TTabBase* view = slot.load(std::memory_order_relaxed)) return view;
    std::unique_ptr<TTabBase> made = CreateTabBaseForRecType(ViewType, nullptr, false);
    if (!made) return nullptr;
    const TTabBase* view = made.get();
    // Ownership is stored before the pointer is published. The release store pairs with the
    // acquire load at the top, so a reader that sees the pointer also sees a fully built view.
    owned_[static_cast<std::size_t>(ViewType)] = std::move(made);
    slot.store(view, std::memory_order_release);
    return view;
}

// Passing the table info and true is what sets this view apart from a cached one, which is made
// with nullptr and false and so is tied to no caller's table info.
std::unique_ptr<TTabBase> TGlobalBL::GetInitInfoforView(tTableInfoObj& iTableInfoRec) {
    return CreateTabBaseForRecType(iTableInfoRec.TableType, &iTableInfoRec, true);
}

// The temporary view is destroyed on return; what remains is what it wrote into the table info.
// Zero also comes back when there is no view, so callers that care must test HasViewClass
// themselves.
int TGlobalBL::QVBL_GetFldOrderAndCaption(tTableInfoObj& OrgTableInfoRec) {
    const std::unique_ptr<TTabBase> view = GetInitInfoforView(OrgTableInfoRec);
    return view ? view->GetFldOrderAndCaption() : 0;
}

std::unique_ptr<MemDataSet> TGlobalBL::CreateCDSFromTableInfo(tTableInfoObj& TableInfoRec,
                                                              const std::uint8_t* PrimeKeyArray, bool ApplyCaptions) {
    const int recType = TableInfoRec.TableType;
    try {
        const int registered = QVBL_GetFldOrderAndCaption(TableInfoRec);
        // Needed because the call above returns 0 for a missing view too; without this test the
        // failure would be reported as a view with no fields.
        if (!HasViewClass(recType)) {
            SetLastError("Record type " + std::to_string(recType) + " has no view to shape a client dataset from.");
            return nullptr;
        }
        if (registered != 0 || TableInfoRec.TableFldList.empty()) {
            SetLastError("The view of record type " + std::to_string(recType) +
                         " registered no field for a client dataset.");
            return nullptr;
        }
        auto cds = std::make_unique<MemDataSet>();
        for (const auto& fi : TableInfoRec.TableFldList) {
            // Only strings with a positive length carry a size: a string of MaxLength 20 is
            // defined with 20, while other types, and strings with MaxLength 0, get 0.
            const bool sized = fi->DataType == TFieldType::ftString && fi->MaxLength > 0;
            cds->AddFieldDef(fi->FldName, fi->DataType, sized ? fi->MaxLength : 0);
        }
        // Fields are defined first, then the index that names them, and only then is the dataset
        // created. A null or empty key array means no index.
        if (PrimeKeyArray && PrimeKeyArray[0] != 0)
            cds->AddIndex("CDSIndex_" + std::to_string(recType), KeyFieldNames(recType, PrimeKeyArray),
                          ixPrimary | ixUnique);
        cds->CreateDataSet();
        // A caption whose field is not found in the new dataset is skipped without an error.
        if (ApplyCaptions)
            for (const auto& fi : TableInfoRec.TableFldList)
                if (Field* field = cds->FindField(fi->FldName)) field->SetDisplayLabel(fi->FldCaption);
        if (cDebugLevel > 0) DebugTrace("   Done TGlobalBL.CreateCDSFromTableInfo");
        return cds;
    } catch (const std::exception& e) {
        SetLastError(e.what());
        if (cDebugLevel > 0) DebugTrace(std::string("   TGlobalBL.CreateCDSFromTableInfo failed: ") + e.what());
        return nullptr;
    }
}

// The result of the sort lookup is not checked: for a type without a view the list stays empty,
// and so does the returned text.
std::string TGlobalBL::QVBL_GetSortStrForRecType(int RecType, std::string_view SelectFldNames) {
    StringList fields;
    SortInfoRecType info;
    info.SortFieldsList = &fields;
    QVBL_GetSortFieldsInfo(RecType, info);
    const bool all = SelectFldNames == "*";
    // A sort field must be a whole column of the select text: "PTR_DateSettled" does not select
    // "PTR_Date".
    const std::vector<std::string> selected = all ? std::vector<std::string>{} : sqltext::Words(SelectFldNames);
    const auto isSelected = [&selected](const std::string& name) {
        return std::any_of(selected.begin(), selected.end(), [&name](const std::string& w) { return SameText(w, name); });
    };
    std::string sort;
    for (int i = 0; i < fields.Count(); ++i) {
        const std::string& name = fields.Strings(i);
        if (!all && !isSelected(name)) continue;
        // The entry's tag carries the direction: zero is ascending, any other value descending.
        const bool descending = fields.Tag(i) != 0;
        sort += name + (descending ? " DESC, " : " ASC, ");
    }
    // Each entry ends in a comma and a blank, so "A ASC, B DESC, " loses its last two characters.
    // The empty test keeps the size from wrapping below zero.
    if (!sort.empty()) sort.resize(sort.size() - 2);
    return sort;
}

// Returns a copy made under the lock, so the caller's text cannot change under it. Success does
// not clear the message, so it is meaningful only right after a failed call.
std::string TGlobalBL::QVBL_GetLastError() const {
    std::lock_guard lock(error_mu_);
    return GlobalErrMsg;
}

void TGlobalBL::SetLastError(std::string message) {
    std::lock_guard lock(error_mu_);
    GlobalErrMsg = std::move(message);
}

bool TGlobalBL::QVBL_GetAutoMaskFields(int ToView, StringList* FromFieldList, std::uint8_t& NoSourceSelAction,
                                       std::uint8_t& SourceView, StringList* ToFieldList) {
    // Set before the early return, so the caller gets 1 even when the result is true.
    NoSourceSelAction = 1;
    if (!FromFieldList || !ToFieldList || !GetTabBaseFromView(ToView)) return true;
    StringList& from = *FromFieldList;
    StringList& to = *ToFieldList;
    const auto targetColumn = [ToView](int fieldId) { return ColumnName(ToView, fieldId); };
    const std::string toAccount = targetColumn(AccountFieldId(ToView));
    const std::string toSymbol = targetColumn(SymbolFieldId(ToView));
    const std::string fromAccount = "ADT_ClientAccountNumber";

    // SourceView is both input and output: a master the target can link to is kept, otherwise most
    // cases replace it with a default, 3 or 19. Target 22 with source 20 links from SLC_Symbol and
    // keeps 20; with source 5 it becomes 19 and links from SLF_Symbol.
    switch (ToView) {
        case 8:
        case 9:
            SourceView = 3;
            AddLink(from, fromAccount, to, toAccount);
            break;
        case 12: case 13: case 14: case 15: case 16: case 17: case 18: case 29: case 30:
            if (SourceView == 4 || SourceView == 5 || SourceView == 27 || SourceView == 28) {
                AddLink(from, ColumnName(SourceView, AccountFieldId(SourceView)), to, toAccount);
            } else if (ToView == 14 || ToView == 30) {
                // Targets 14 and 30 can also link by date. Source 13 gives an account pair and a
                // date pair; any other source becomes 3, where target 30 still gets both pairs but
                // target 14 only the account.
                NoSourceSelAction = 3;
                const std::string toDate = ToView == 14 ? "PPO_Date" : "PFS_Date";
                if (SourceView == 13) {
                    AddLink(from, "PVL_ClientAccountNumber", to, toAccount);
                    AddLink(from, "PVL_Date", to, toDate);
                } else {
                    SourceView = 3;
                    AddLink(from, fromAccount, to, toAccount);
                    if (ToView == 30) AddLink(from, "ADT_ValueDate", to, toDate);
                }
            } else {
                SourceView = 3;
                AddLink(from, fromAccount, to, toAccount);
            }
            break;
        case 19:
        case 20:
        case 26:
            if (SourceView >= 22 && SourceView <= 25)
                AddLink(from, ColumnName(SourceView, SymbolFieldId(SourceView)), to, toSymbol);
            else
                SourceView = 19;
            break;
        case 22: case 23: case 24: case 25: {
            std::string key;
            if (SourceView == 20) {
                key = "SLC_Symbol";
            } else if (SourceView == 26) {
                key = "SMF_Symbol";
            } else {
                SourceView = 19;
                key = "SLF_Symbol";
            }
            AddLink(from, key, to, toSymbol);
            break;
        }
        case 4: case 5: case 6: case 7: case 10: case 11: case 27: case 28:
            if (SourceView == 0) SourceView = 3;
            // Only the detail list grows here, with no master column beside it, so callers cannot
            // assume equal lengths for these targets.
            if (const std::string rep = targetColumn(RepIdFieldId(ToView)); !rep.empty()) to.Add(rep);
            break;
        default: break;
    }
    return false;
}

tDecAlignGroupTypes TGlobalBL::QVBL_GetDecAlignGroup(int View, std::string_view FldName) {
    const TTabBase* view = GetTabBaseFromView(View);
    return view ? view->GetDecAlignGroup(FldName) : tDecAlignGroupTypes::dtgDefault;
}

TFieldType TGlobalBL::QVBL_GetDateOrTimeType(int View, std::string_view FldName) {
    const TTabBase* view = GetTabBaseFromView(View);
    return view ? view->GetDateOrTimeType(FldName) : TFieldType::ftUnknown;
}

bool TGlobalBL::QVBL_GetFocusInfo(int ViewType, int PrevViewType, std::string& PrevSelSrcFldName, bool& FocusPriorRec,
                                  bool& FocusFirstRec) {
    const TTabBase* view = GetTabBaseFromView(ViewType);
    if (!view) return true;
    // The view's method takes the first-record flag before the prior-record flag, the reverse of
    // this method's parameters. Both are bool, so a swap would compile unnoticed. Without a view
    // the three outputs stay untouched.
    view->GetFocusInfo(ViewType, PrevViewType, FocusFirstRec, FocusPriorRec, PrevSelSrcFldName);
    return false;
}

bool TGlobalBL::QVBL_GetSortFieldsInfo(int ViewType, SortInfoRecType& SortInfo) {
    const TTabBase* view = GetTabBaseFromView(ViewType);
    return view && SortInfo.SortFieldsList ? view->GetSortFieldsInfo(ViewType, SortInfo) : true;
}

// The list is emptied before the view lookup, so a type without a view leaves no entries from an
// earlier call.
bool TGlobalBL::QVBL_GetGroupedPickListInfo(int ViewType, TObjectList* PickList) {
    if (!PickList) return true;
    PickList->Clear();
    const TTabBase* view = GetTabBaseFromView(ViewType);
    return view ? view->GetGroupedPickListInfo(ViewType, *PickList) : true;
}

// True means nothing was found, and the output pointer is then null rather than left at its old
// value.
bool TGlobalBL::QVBL_GetPickListInfoForField(int ViewType, std::string_view AFieldName,
                                             const TPickFields*& APickListItem) {
    const TTabBase* view = GetTabBaseFromView(ViewType);
    APickListItem = view ? view->GetAPickListItem(ViewType, AFieldName) : nullptr;
    return APickListItem == nullptr;
}

ByteSet TGlobalBL::QVBL_GetColorManipulationFldSet(int RecType, bool IsTempRec) {
    const TTabBase* view = GetTabBaseFromView(RecType);
    return view ? view->GetColorManipulationFldSet(RecType, IsTempRec) : ByteSet{};
}

ByteSet TGlobalBL::QVBL_GetTextManipulationFldSet(int RecType) {
    const TTabBase* view = GetTabBaseFromView(RecType);
    return view ? view->GetTextManipulationFldSet(RecType) : ByteSet{};
}

ByteSet TGlobalBL::QVBL_GetNeedEditControlFldSet(int RecType) {
    const TTabBase* view = GetTabBaseFromView(RecType);
    return view ? view->GetNeedEditControlFldSet(RecType) : ByteSet{};
}

// Null means the type has no view, which callers must tell apart from an empty list.
std::unique_ptr<StringList> TGlobalBL::QVBL_GetUserVisibleFldsList(int RecType) {
    const TTabBase* view = GetTabBaseFromView(RecType);
    return view ? view->GetUserVisibleFldsList(RecType) : nullptr;
}

ByteSet TGlobalBL::QVBL_GetRepIDFieldsSet(int RecType) { return RepIdFieldSet(RecType); }

int TGlobalBL::QVBL_GetFieldIdForRT(int RecType, std::string_view FieldNameStr) {
    return FieldIdByName(RecType, FieldNameStr);
}

TFieldType TGlobalBL::QVBL_GetFldTypeForRT(int RecType, int id) { return FieldTypeById(RecType, id); }

ByteSet TGlobalBL::QVBL_GetUpperCaseFieldSet(int RecType) {
    const TTabBase* view = GetTabBaseFromView(RecType);
    return view ? view->GetUpperCaseFldSet() : ByteSet{};
}

bool TGlobalBL::QVBL_IsSrvLookupFld(int RecType, int AFieldID) {
    const TTabBase* view = GetTabBaseFromView(RecType);
    return view && view->LookUpFldsSet.Has(AFieldID);
}

// ---- the process's cache

void CreateGlobalBL() {
    // Made before the old one goes, so a failure leaves the process as it was.
    auto made = std::make_unique<TGlobalBL>();
    // Readers are switched to the new cache first; the assignment to g_owner then destroys the
    // previous one along with its views.
    g_cache.store(made.get(), std::memory_order_release);
    g_owner = std::move(made);
}

// The pointer is cleared before the object is destroyed, so from then on GlobalBLExists gives
// false and TheGlobalBL throws. Calling it with no cache does nothing.
void FreeGlobalBL() {
    g_cache.store(nullptr, std::memory_order_release);
    g_owner.reset();
}

bool GlobalBLExists() { return g_cache.load(std::memory_order_acquire) != nullptr; }

TGlobalBL& TheGlobalBL() {
    TGlobalBL* cache = g_cache.load(std::memory_order_acquire);
    if (!cache) throw Exception("The metadata cache was not made: the service start-up creates it (CreateGlobalBL).");
    return *cache;
}

}  // namespace qv
