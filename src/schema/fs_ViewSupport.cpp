// What the per-table views share: resolving their named data and the refinements of their SetField.
#include "schema/fs_ViewSupport.h"

#include <fmt/format.h>

#include <iterator>

#include "foundation/QVTacCodes.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Strings.h"

namespace qv {

namespace {

// Each named set of a view's data and the view's pointer it becomes: the slots of TViewData::Sets.
struct SetBinding {
    TFieldNames TViewSetNames::*names;
    const ByteSet* TTabBase::*field;
};
constexpr SetBinding kSetBindings[] = {
    {&TViewSetNames::Required, &TTabBase::pRequiredFlds},
    {&TViewSetNames::ReadOnly, &TTabBase::pReadOnlyFlds},
    {&TViewSetNames::AlwaysNonVis, &TTabBase::pAlwaysNonVisFlds},
    {&TViewSetNames::ViewNonVisible, &TTabBase::pViewNonVisibleFlds},
    {&TViewSetNames::BlankZero, &TTabBase::pBlankZeroFlds},
    {&TViewSetNames::Amount, &TTabBase::pAmountFlds},
    {&TViewSetNames::Quantity, &TTabBase::pQuantityFlds},
    {&TViewSetNames::Price, &TTabBase::pPriceFlds},
    {&TViewSetNames::Percent, &TTabBase::pPercentFlds},
    {&TViewSetNames::Ratio, &TTabBase::pRatioFlds},
    {&TViewSetNames::Integer, &TTabBase::pIntegerFlds},
    {&TViewSetNames::PositiveOnly, &TTabBase::pPositiveOnlyFlds},
    {&TViewSetNames::UpperCase, &TTabBase::pUpperCaseFlds},
    {&TViewSetNames::Clairvoy, &TTabBase::pClairvoyFlds},
    {&TViewSetNames::DefaultOne, &TTabBase::pDefaultOneFlds},
    {&TViewSetNames::DefaultZero, &TTabBase::pDefaultZeroFlds},
    {&TViewSetNames::Phone, &TTabBase::pPhoneFlds},
    {&TViewSetNames::TrailingPct, &TTabBase::pTrailingPctFlds},
    {&TViewSetNames::LargeNumAsString, &TTabBase::pLargeNumAsStringFlds},
    {&TViewSetNames::Maskable, &TTabBase::pMaskableFlds},
    {&TViewSetNames::Sortable, &TTabBase::pSortableFlds},
    {&TViewSetNames::IntegerAsString, &TTabBase::pIntegerAsStringFlds},
    {&TViewSetNames::CustomDraw, &TTabBase::pCustomDrawFldSet},
    {&TViewSetNames::NeedsEditControls, &TTabBase::pNeedsEditControlsFldSet},
    {&TViewSetNames::NewOrRenamed, &TTabBase::pNewOrRenamedFlds},
    {&TViewSetNames::PayDates, &TTabBase::pPayDatesFlds},
};
static_assert(std::size(kSetBindings) == TViewData::kSetCount);

constexpr int SlotOf(TFieldNames TViewSetNames::*names) {
    for (int slot = 0; slot < TViewData::kSetCount; ++slot)
        if (kSetBindings[slot].names == names) return slot;
    return -1;
}
constexpr int kBlankZero = SlotOf(&TViewSetNames::BlankZero);
constexpr int kLargeNumAsString = SlotOf(&TViewSetNames::LargeNumAsString);
constexpr int kCustomDraw = SlotOf(&TViewSetNames::CustomDraw);
static_assert(kBlankZero >= 0 && kLargeNumAsString >= 0 && kCustomDraw >= 0);

[[noreturn]] void UnknownName(int recType, std::string_view name) {
    throw Exception(fmt::format("The view of record type {} names the field \"{}\", which its table does not have.",
                                recType, name));
}

// Field ids of a comma text of names without the prefix, in the order written.
std::vector<int> IdsOf(int recType, TFieldNames names) {
    std::vector<int> ids;
    if (names == nullptr) return ids;
    const std::string prefix(RecTypeFieldPrefix(recType));
    std::string_view rest(names);
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        const std::string token = Trim(rest.substr(0, comma));
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        if (token.empty()) continue;
        int id = 0;
        if (token.front() == '#') {
            const std::string digits = token.substr(1);
            if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 3)
                UnknownName(recType, token);
            id = std::stoi(digits);
            if (id > 255) UnknownName(recType, token);
        } else {
            id = FieldIdByName(recType, prefix + token);
            if (id <= 0) UnknownName(recType, prefix + token);
        }
        ids.push_back(id);
    }
    return ids;
}

ByteSet SetOf(int recType, TFieldNames names) {
    ByteSet set;
    for (int id : IdsOf(recType, names)) set.Include(id);
    return set;
}

// A full column name ("SLF_Symbol"): its record type and id; "none" is no source.
void FullNameIds(int ownType, const char* name, int& recType, int& fieldId) {
    recType = 0;
    fieldId = 0;
    if (name == nullptr || SameText(name, "none")) return;
    recType = RecTypeFromFieldName(name);
    fieldId = recType > 0 ? FieldIdByName(recType, name) : 0;
    if (fieldId <= 0) UnknownName(ownType, name);
}

void MakeFixedPickList(tTableFldInfo& fi, tInPlaceEditorTypes editor) {
    fi.InPlaceEditor = editor;
    fi.ListSource = tListSourceTypes::tlsFromFS;
    fi.AllowAddToList = false;
    fi.Alignment = TAlignment::taLeftJustify;
}

tInPlaceEditorTypes FixedListEditor(const tTableFldInfo& fi) {
    return IsTextType(fi.DataType) ? tInPlaceEditorTypes::tqvPickList : tInPlaceEditorTypes::tqvLookUpComboBox;
}

}  // namespace

TViewData ResolveViewDef(const TViewDef& def) {
    const int rt = def.RecType;
    TViewData data;
    data.RecType = def.RecType;
    if (def.Order != nullptr) {
        data.HasOrder = true;
        for (int id : IdsOf(rt, def.Order)) data.Order.push_back(static_cast<std::uint16_t>(id));
    }
    for (int id : IdsOf(rt, def.Sort)) data.Sort.push_back(static_cast<std::uint8_t>(id));
    if (!def.EmptyViewSet) data.ViewSet.Include(rt);
    for (int slot = 0; slot < TViewData::kSetCount; ++slot) {
        const TFieldNames names = def.Sets.*kSetBindings[slot].names;
        data.Has[slot] = names != nullptr;
        data.Sets[slot] = SetOf(rt, names);
    }
    // What GetTextManipulationFldSet adds to the custom-draw set, added once here.
    if (data.Has[kCustomDraw]) {
        data.Sets[kCustomDraw] |= data.Sets[kBlankZero] | data.Sets[kLargeNumAsString] |
                                  FieldIdsOfType(rt, TFieldType::ftDate) | FieldIdsOfType(rt, TFieldType::ftDateTime);
    }
    data.SelfPickIds = IdsOf(rt, def.SelfPickLists);
    for (const TViewPickRule& r : def.PickRules) {
        TViewData::PickRule rule{};
        const std::vector<int> dest = IdsOf(rt, r.DestFld);
        if (dest.size() != 1) UnknownName(rt, r.DestFld == nullptr ? "" : r.DestFld);
        rule.DestFld = dest.front();
        FullNameIds(rt, r.SrcFld, rule.SrcRT, rule.SrcFld);
        int filterRT = 0;
        FullNameIds(rt, r.SrcFilterFld, filterRT, rule.SrcFilterFld);
        FullNameIds(rt, r.DestFilterFld, rule.DestFilterRT, rule.DestFilterFld);
        rule.ListSource = r.ListSource;
        data.PickRules.push_back(rule);
    }
    for (const TViewCategory& c : def.Categories) {
        data.CategoryNames.push_back(c.Name);
        data.CategorySets.push_back(SetOf(rt, c.Fields));
    }
    return data;
}

void ApplyViewData(TTabBase& view, const TViewData& data) {
    view.NumFields = static_cast<std::int16_t>(FieldDefTableForRecType(data.RecType).size());
    for (int slot = 0; slot < TViewData::kSetCount; ++slot)
        view.*kSetBindings[slot].field = data.Has[slot] ? &data.Sets[slot] : nullptr;
    view.pOrderArray = data.HasOrder ? &data.Order : nullptr;
    view.pSortAry = data.Sort.empty() ? nullptr : &data.Sort;
    view.pViewSet = &data.ViewSet;
    for (int id : data.SelfPickIds)
        view.PickFldsList->Add(
            std::make_unique<TPickFields>(data.RecType, id, id, tListSourceTypes::tlsFromSelf, 0, 0, 0));
    for (const TViewData::PickRule& r : data.PickRules)
        view.PickFldsList->Add(std::make_unique<TPickFields>(r.SrcRT, r.SrcFld, r.DestFld, r.ListSource,
                                                             r.SrcFilterFld, r.DestFilterFld, r.DestFilterRT));
}

int RunFirstDerivedView(TTabBase& view, const TViewDef& def, const TViewData& data) {
    if (view.TableInfoRec == nullptr) return 1;
    auto info = std::make_unique<TViewInfoObj>();
    info->ViewTypeName = def.ViewTypeName;
    info->ViewTypeCaption = def.ViewTypeCaption;
    info->FixedField = def.FixedField;
    info->CalcType = def.CalcType;
    view.TableInfoRec->TableViews.push_back(std::move(info));
    view.CurrentDerivedView = 1;
    const int result = view.TTabBase::GetFldOrderAndCaption();
    if (!data.CategoryNames.empty()) view.SetCategories(data.CategoryNames, data.CategorySets, view.NumFields);
    return result;
}

int ViewFieldId(int recType, std::string_view nameWithoutPrefix) {
    return FieldIdByName(recType, std::string(RecTypeFieldPrefix(recType)) + std::string(nameWithoutPrefix));
}

void SetFixedList(tTableFldInfo& fi, std::initializer_list<std::string_view> items) {
    fi.ListItems.Clear();
    for (std::string_view item : items) fi.ListItems.Add(std::string(item));
    MakeFixedPickList(fi, FixedListEditor(fi));
}

void SetFixedListCommaText(tTableFldInfo& fi, std::string_view commaText) {
    fi.ListItems.Clear();
    fi.ListItems.SetCommaText(commaText);
    MakeFixedPickList(fi, FixedListEditor(fi));
}

void SetFixedListItems(tTableFldInfo& fi, const StringList& items) {
    fi.ListItems.Clear();
    fi.ListItems.AddStrings(items);
    MakeFixedPickList(fi, FixedListEditor(fi));
}

void SetLotList(tTableFldInfo& fi) {
    // Every client dataset of a lot-carrying table takes this list: made once.
    static const StringList kLots = [] {
        static constexpr std::string_view kMethodCodes[] = {"   ",  "Spc",  "FFO",  "LFO",  "Avg", "Avg1",
                                                            "Rsv2", "Rsv3", "Rsv4", "BAvg", "Rev", "Err"};
        StringList lots;
        for (int i = 0; i < 12; ++i) lots.Add(fmt::format("{}={}", -i, kMethodCodes[i]));
        for (int n = 1; n <= 999; ++n) lots.Add(fmt::format("{0}={0}", n));
        return lots;
    }();
    fi.ListItems.Assign(kLots);
    MakeFixedPickList(fi, tInPlaceEditorTypes::tqvLookUpComboBox);
}

void SetLotMethodList(tTableFldInfo& fi) {
    SetFixedList(fi, {"Unassigned", "Specific", "FIFO", "LIFO", "Average", "reserved"});
}

void SetTacPickList(tTableFldInfo& fi) {
    fi.ListItems.Clear();
    FillTacCodeList(fi.ListItems);
    MakeFixedPickList(fi, tInPlaceEditorTypes::tqvPickList);
}

void SetTacCodeList(tTableFldInfo& fi, const ByteSet& codes, std::initializer_list<std::string_view> extra) {
    fi.ListItems.Clear();
    for (int n = 0; n <= 108; ++n)
        if (codes.Has(n)) fi.ListItems.Add(TacToCode(static_cast<TacNum>(n)));
    for (std::string_view item : extra) fi.ListItems.Add(std::string(item));
    MakeFixedPickList(fi, tInPlaceEditorTypes::tqvPickList);
}

void SetMultiColumnLookUp(tTableFldInfo& fi, tListSourceTypes listSource, std::initializer_list<TLookUpColumn> columns,
                          int lookUpTable, std::string_view lookUpKeyFldName) {
    fi.ListItems.Clear();
    for (const TLookUpColumn& c : columns)
        fi.ListItems.AddTag(std::string(c.FieldName) + "=" + std::string(c.Caption), c.Width);
    fi.InPlaceEditor = tInPlaceEditorTypes::tqvMultiColComboBox;
    fi.ListSource = listSource;
    if (lookUpTable != 0) fi.LookUpTableConst = static_cast<std::uint8_t>(lookUpTable);
    if (!lookUpKeyFldName.empty()) fi.LookUpKeyFldName = std::string(lookUpKeyFldName);
}

void SetFundAccountLookUp(tTableFldInfo& fi) {
    constexpr int kFundAccountsTable = 16;
    SetMultiColumnLookUp(fi, tListSourceTypes::tlsFromOther,
                         {{"PFA_FAccountNum", "FA Acct#", 50}, {"PFA_AcctName", "Acct Name", 100}},
                         kFundAccountsTable, "PFA_FAccountNum");
}

void SetRange(tTableFldInfo& fi, double minValue, double maxValue) {
    fi.MinValue = minValue;
    fi.MaxValue = maxValue;
}

int DefaultViewWidth(TFieldType dataType) {
    switch (dataType) {
        case TFieldType::ftBoolean: return 40;
        case TFieldType::ftSmallint:
        case TFieldType::ftInteger:
        case TFieldType::ftWord:
        case TFieldType::ftLargeint:
        case TFieldType::ftAutoInc: return 50;
        case TFieldType::ftDate:
        case TFieldType::ftDateTime: return 70;
        case TFieldType::ftTime: return 60;
        default: return 80;
    }
}

void ApplyViewWidth(const TTabBase& view, tTableFldInfo& fi, int bestWidth) {
    int width = bestWidth;
    // Upper-case letters are wider; integer arithmetic keeps 50 at exactly 71.
    if (view.pUpperCaseFlds != nullptr && view.pUpperCaseFlds->Has(fi.FldNumber)) width = width * 14 / 10 + 1;
    fi.BestColWidth = static_cast<std::int16_t>(width);
    if (fi.BestColWidth < fi.MinColWidth) fi.MinColWidth = static_cast<std::int16_t>(fi.BestColWidth / 2);
    if (fi.BestColWidth > fi.MaxColWidth) fi.MaxColWidth = static_cast<std::int16_t>(4 * fi.BestColWidth);
}

void ApplyWorkSetRule(const TTabBase& view, tTableFldInfo& fi) {
    fi.DataType = FieldTypeById(view.RecType, fi.FldNumber);
    fi.ValidatorMask.clear();
    // Grid controls show work-set dates in the program-wide format itself.
    if (view.DateFlds.Has(fi.FldNumber)) fi.ValidatorMask = ProgramShortDateFormat();
}

}  // namespace qv
