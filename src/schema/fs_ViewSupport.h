#pragma once
// What the per-table views share: their data written as field names (resolved once per record type),
// the steps every view's LoadFieldSets and GetFldOrderAndCaption take, and the per-field refinements
// of their SetField (fixed lists, lot lists, look-ups, widths).
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "schema/fs_TabView.h"

namespace qv {

// A field set as a comma text of names without the table's prefix ("TaxIdentifier, RepId"). A name
// that carries a second prefix is a joined column ("CDT_Family" in the accounts view stands for
// ADT_CDT_Family); "#n" is the id n itself (ids beyond the table that calculated columns take).
// nullptr: the view has no such set; "": an empty set, which differs where a rule says so.
using TFieldNames = const char*;

struct TViewSetNames {
    TFieldNames Required = nullptr;
    TFieldNames ReadOnly = nullptr;
    TFieldNames AlwaysNonVis = nullptr;
    TFieldNames ViewNonVisible = nullptr;
    TFieldNames BlankZero = nullptr;
    TFieldNames Amount = nullptr;
    TFieldNames Quantity = nullptr;
    TFieldNames Price = nullptr;
    TFieldNames Percent = nullptr;
    TFieldNames Ratio = nullptr;
    TFieldNames Integer = nullptr;
    TFieldNames PositiveOnly = nullptr;
    TFieldNames UpperCase = nullptr;
    TFieldNames Clairvoy = nullptr;
    TFieldNames DefaultOne = nullptr;
    TFieldNames DefaultZero = nullptr;
    TFieldNames Phone = nullptr;
    TFieldNames TrailingPct = nullptr;
    TFieldNames LargeNumAsString = nullptr;
    TFieldNames Maskable = nullptr;
    TFieldNames Sortable = nullptr;
    TFieldNames IntegerAsString = nullptr;
    TFieldNames CustomDraw = nullptr;
    TFieldNames NeedsEditControls = nullptr;
    TFieldNames NewOrRenamed = nullptr;
    TFieldNames PayDates = nullptr;
};

// A pick-list rule that takes a field's values from another table (or the server database).
// SrcFld is a full column name ("SLF_Symbol"); its prefix gives the source record type. "none" is no
// source (record type 0, field 0). The filter fields are full names too; DestFilterFld's prefix gives
// DestFilterRT.
struct TViewPickRule {
    const char* DestFld;  // without the view's prefix
    const char* SrcFld;
    tListSourceTypes ListSource;
    const char* SrcFilterFld = nullptr;
    const char* DestFilterFld = nullptr;
};

struct TViewCategory {
    std::string_view Name;
    TFieldNames Fields;
};

// The data of one view class. Only the first derived view is described: this server builds no other.
struct TViewDef {
    std::uint8_t RecType = 0;
    const char* ViewTypeName = "";
    const char* ViewTypeCaption = "";
    std::uint8_t CalcType = 0;     // the definition byte the view copies into CalcType (0: none)
    const char* FixedField = "";   // full column name
    TFieldNames Order = nullptr;   // column order; nullptr: every field in field-id order
    TFieldNames Sort = nullptr;
    TViewSetNames Sets = {};
    TFieldNames SelfPickLists = nullptr;  // fields picked from their own column (tlsFromSelf)
    std::span<const TViewPickRule> PickRules = {};
    std::span<const TViewCategory> Categories = {};  // set for every caller
    // Types whose pViewSet stays empty for this server (tax lots, batch valuations, batch positions).
    bool EmptyViewSet = false;
};

// A view's data with every name resolved to its id; built once per record type and constant after.
// Resolving raises qv::Exception naming the view and the name when a name is no field of the type.
struct TViewData {
    std::uint8_t RecType = 0;
    TOrderArray Order;
    bool HasOrder = false;
    TSortArray Sort;
    ByteSet ViewSet;
    // One slot per member of TViewSetNames, in its order; Has[i] false for a missing set.
    static constexpr int kSetCount = 26;
    ByteSet Sets[kSetCount];
    bool Has[kSetCount] = {};
    std::vector<int> SelfPickIds;
    struct PickRule {
        int SrcRT, SrcFld, DestFld, SrcFilterFld, DestFilterFld, DestFilterRT;
        tListSourceTypes ListSource;
    };
    std::vector<PickRule> PickRules;
    std::vector<std::string_view> CategoryNames;
    std::vector<ByteSet> CategorySets;
};
TViewData ResolveViewDef(const TViewDef& def);
// A view unit's data, resolved on first use (under the initialisation guard) and constant after.
template <const TViewDef& Def>
const TViewData& ViewDataOf() {
    static const TViewData data = ResolveViewDef(Def);
    return data;
}

// LoadFieldSets of a view after the base: NumFields, the set, order and sort pointers, pViewSet and
// the pick-list rules. The custom-draw set, when the view has one, is stored already widened by what
// GetTextManipulationFldSet adds to it, so nothing writes shared data later.
void ApplyViewData(TTabBase& view, const TViewData& data);
// GetFldOrderAndCaption of a view for its one derived view: adds its TViewInfoObj (name, caption,
// fixed field, CalcType), runs the base registration and then sets the categories. Returns the base's
// result; 1 without a table info.
int RunFirstDerivedView(TTabBase& view, const TViewDef& def, const TViewData& data);

// ---- per-field refinements for the views' SetField

// Field id of a name without the view's prefix (resolved through the type's field list); 0 when none.
int ViewFieldId(int recType, std::string_view nameWithoutPrefix);
// A fixed pick list: ListSource tlsFromFS, no additions, left aligned; the editor is a look-up combo
// for a numeric field (the item's index is stored) and a pick list for a text field.
void SetFixedList(tTableFldInfo& fi, std::initializer_list<std::string_view> items);
void SetFixedListCommaText(tTableFldInfo& fi, std::string_view commaText);
void SetFixedListItems(tTableFldInfo& fi, const StringList& items);
// "0=   ", "-1=Spc" ... "-11=Err", then "1=1" ... "999=999" in a look-up combo, left aligned.
void SetLotList(tTableFldInfo& fi);
// "Unassigned", "Specific", "FIFO", "LIFO", "Average", "reserved".
void SetLotMethodList(tTableFldInfo& fi);
// The transaction codes offered in pick lists (FillTacCodeList).
void SetTacPickList(tTableFldInfo& fi);
// The codes of the members 0..108 of a code set, in number order, then any extra items.
void SetTacCodeList(tTableFldInfo& fi, const ByteSet& codes, std::initializer_list<std::string_view> extra = {});
struct TLookUpColumn {
    std::string_view FieldName;
    std::string_view Caption;
    int Width;
};
// A multi-column look-up: items "name=caption" with the width as tag.
void SetMultiColumnLookUp(tTableFldInfo& fi, tListSourceTypes listSource, std::initializer_list<TLookUpColumn> columns,
                          int lookUpTable = 0, std::string_view lookUpKeyFldName = {});
// The fund-account look-up of the fund transactions and fund shares: number and name of the fund's
// accounts.
void SetFundAccountLookUp(tTableFldInfo& fi);
void SetRange(tTableFldInfo& fi, double minValue, double maxValue);
// The width a view's width table gives a field that has no entry of its own.
int DefaultViewWidth(TFieldType dataType);
// Step 3 and 4 of a view's SetField: the best width, widened for an upper-case field (integer part of
// width x 1.4, plus 1), then the minimum and maximum reconciled with it.
void ApplyViewWidth(const TTabBase& view, tTableFldInfo& fi, int bestWidth);
// The views that set widths without widening or reconciling (interest rates, batch valuations, batch
// positions) set BestColWidth directly.

// The work-set rule: the data type again from the field table, the validator mask emptied, a date
// field masked by the program-wide short date format text.
void ApplyWorkSetRule(const TTabBase& view, tTableFldInfo& fi);

}  // namespace qv
