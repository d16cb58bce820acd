/*
 * Builds the description of a table's columns that a view works from, and answers questions about
 * them. LoadFieldSets fetches the field list and the type sets of the record type; after it,
 * GetFldOrderAndCaption walks the list and lets SetField fill one entry per field in the table
 * info, and SetCategories can then number those entries. The query methods share this state, above
 * all the rules in PickFldsList and the optional pointers to field sets, where null means that no
 * set was given. AddCalcRecField and ApplyFldOrderToView work on the column list of a separate
 * view object.
 */
#include "schema/fs_TabView.h"

#include <algorithm>

#include "foundation/QVUtils_text.h"
#include "foundation/ShortDateFormat.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Strings.h"
#include "schema/fs_TabDefs_catalogue.h"

namespace qv {

namespace {

// A set that was not given holds no field, so callers can test membership without checking the
// pointer first.
bool In(const ByteSet* set, int id) { return set != nullptr && set->Has(id); }

bool IsIntegerType(TFieldType t) {
    return t == TFieldType::ftSmallint || t == TFieldType::ftInteger || t == TFieldType::ftLargeint;
}
bool IsCurrencyType(TFieldType t) {
    return t == TFieldType::ftCurrency || t == TFieldType::ftBCD || t == TFieldType::ftFMTBcd;
}
bool IsFloatOrCurrencyType(TFieldType t) { return t == TFieldType::ftFloat || IsCurrencyType(t); }

// Both limits apply in either direction: the lower bound is the negated value, or 0 for a field
// that takes positive values alone.
constexpr double kFloatLimit = 1e18;
constexpr double kCurrencyLimit = 90'000'000'000'000.0;
// Upper bound for the walks over a field list; fields behind position 127 would get no entry.
constexpr int kMaxFieldWalk = 127;

// The characters a numeric or phone field may take.
constexpr ByteSet kNumericChars = ByteSet{' ', '*', '+', ',', '-', '.', '/'} | ByteSet::Range('0', '9');
constexpr ByteSet kBooleanChars{'F', 'N', 'T', 'Y'};

constexpr ByteSet kFocusFirstTypes{1, 2, 3, 5, 6, 9, 15, 16, 18, 19, 20, 21, 27, 28, 103};

// Additions are possible for lists fed from the field itself or from another product table. The
// kinds that read the server database are left out, so a source that ServerDbCounterpart replaced
// no longer takes additions: tlsFromSelfFromOther does, tlsFromSelfFromSrvDB does not.
bool AllowsAdditions(tListSourceTypes s) {
    using L = tListSourceTypes;
    return s == L::tlsFromSelf || s == L::tlsFromOther || s == L::tlsFromSelfFromOther ||
           s == L::tlsFromSelfFromOtherFiltered;
}

bool IsFilteredSource(tListSourceTypes s) {
    using L = tListSourceTypes;
    return s == L::tlsFromOtherFiltered || s == L::tlsFromSrvDBFiltered || s == L::tlsFromSelfFromOtherFiltered ||
           s == L::tlsFromSelfFromSrvDBFiltered;
}

// The kind that reads the server database in place of another table of the product database.
tListSourceTypes ServerDbCounterpart(tListSourceTypes s) {
    using L = tListSourceTypes;
    switch (s) {
        case L::tlsFromOther: return L::tlsFromSrvDB;
        case L::tlsFromOtherFiltered: return L::tlsFromSrvDBFiltered;
        case L::tlsFromSelfFromOther: return L::tlsFromSelfFromSrvDB;
        case L::tlsFromSelfFromOtherFiltered: return L::tlsFromSelfFromSrvDBFiltered;
        // The remaining kinds stay as they are, including the server kinds themselves, so a second
        // pass changes nothing.
        default: return s;
    }
}

// A type without a prefix gives an empty name and not the bare suffix, which could be taken for a
// column. Type 12 with ClientAccountNumber gives PTR_ClientAccountNumber.
std::string PrefixedName(int rt, std::string_view suffix) {
    std::string name(RecTypeFieldPrefix(rt));
    if (name.empty()) return {};
    name += suffix;
    return name;
}

// The field the previous view's selection is found in when the user moves to ViewType.
std::string PrevSelectionFieldName(int ViewType, int Prev) {
    // The three helpers work on the previous view, not on the one being opened: the prefix comes
    // from the table in which the selection was made.
    const auto inRange = [Prev](int lo, int hi) { return Prev >= lo && Prev <= hi; };
    const auto accountOf = [Prev] { return PrefixedName(Prev, "ClientAccountNumber"); };
    const auto portfolioOf = [Prev] { return PrefixedName(Prev, "PortfolioId"); };
    switch (ViewType) {
        case 1:
            if (Prev == 3) return "ADT_TaxIdentifier";
            break;
        case 3:
            switch (Prev) {
                case 1: return "CDT_TaxIdentifier";
                case 4: return "ATB_ClientAccountNumber";
                case 5: return "ARC_ClientAccountNumber";
                case 8: return "ANT_ClientAccountNumber";
                case 27: return "CRG_PfAcctNumber";
                case 28: return "COL_CustodAcctNum";
                default: break;
            }
            // For views 12 to 15 the account column is built from the prefix, so previous view 12
            // gives PTR_ClientAccountNumber. The cases above are spelled out because their columns
            // do not follow this pattern or lie outside the range.
            if (inRange(12, 15)) return accountOf();
            if (inRange(16, 18) || Prev == 29 || Prev == 30) return portfolioOf();
            break;
        case 12:
        case 14:
            switch (Prev) {
                case 5: return "ARC_Symbol";
                case 14:
                    // Views 12 and 14 share this block, but coming from 14 gives a field for view
                    // 14 alone; view 12 falls through to the empty name.
                    if (ViewType == 14) return "PPO_ClientAccountNumber";
                    break;
                case 27: return "CRG_Symbol";
                case 28: return "COL_Symbol";
                default: break;
            }
            break;
        case 13:
            switch (Prev) {
                case 5: return "ARC_ClientAccountNumber";
                case 27: return "CRG_PfAcctNumber";
                case 28: return "COL_CustodAcctNum";
                default: break;
            }
            break;
        case 16:
        case 17:
        case 18:
        case 29:
            switch (Prev) {
                case 1: return "CDT_TaxIdentifier";
                case 3: return "ADT_ClientAccountNumber";
                case 5: return "ARC_ClientAccountNumber";
                default: break;
            }
            if (inRange(12, 15)) return accountOf();
            // View 30 is not accepted as a previous view here, unlike in the case of view 3 above.
            if (inRange(16, 18) || Prev == 29) return portfolioOf();
            break;
        case 19:
        case 20:
        case 23:
            if (Prev == 18) return "PFC_FundSymbol";
            // Previous view 18 is answered before this test because its column is PFC_FundSymbol
            // and not the prefix followed by Symbol.
            if (ByteSet{4, 5, 6, 8, 9, 12, 14, 15, 19, 20}.Has(Prev) || inRange(22, 28))
                return PrefixedName(Prev, "Symbol");
            break;
        case 30:
            if (Prev == 13) return "PVL_ClientAccountNumber";
            if (inRange(16, 18)) return portfolioOf();
            break;
        default: break;
    }
    // Empty means that no field of the previous view leads to a record in the new one.
    return {};
}

}  // namespace

// ---- TPickFields, TPickFldsList

TPickFields::TPickFields(int iSrcRT, int iSrcFld, int iDestFld, tListSourceTypes iListSource, int iSrcFilterFld,
                         int iDestFilterFld, int iDestFilterRT)
    : DestFilterRT(static_cast<std::uint8_t>(iDestFilterRT)),
      SrcRT(static_cast<std::uint8_t>(iSrcRT)),
      SrcFld(iSrcFld),
      DestFld(iDestFld),
      ListSource(iListSource),
      SrcFilterFld(iSrcFilterFld),
      DestFilterFld(iDestFilterFld) {
    // Only the client, account and security tables are read as lists from the product database.
    const bool productTable = (iSrcRT >= 1 && iSrcRT <= 3) || (iSrcRT >= 19 && iSrcRT <= 21);
    // The caller's kind is rewritten for other source tables. A rule on source type 12 that asks
    // for tlsFromOther is stored as tlsFromSrvDB, and the later grouping and the right to add
    // entries go by the stored kind.
    if (!productTable) ListSource = ServerDbCounterpart(ListSource);
}

// Returns the index of the first rule for the field, or -1. With two rules for one field, the
// first one decides in SetField and in GetAPickListItem.
int TPickFldsList::FieldInList(int Fld) const {
    for (std::size_t i = 0; i < Items.size(); ++i)
        if (Items[i]->DestFld == Fld) return static_cast<int>(i);
    return -1;
}

// ---- TTabBase: construction and the virtual slots

TTabBase::TTabBase(std::uint8_t iRectype, tTableInfoObj* iTableInfoRec, bool IsInitInfo) : RecType(iRectype) {
    // A null table info is accepted. Such a view can still answer queries, while SetField,
    // SetCategories and GetFldOrderAndCaption return without building anything.
    if (iTableInfoRec != nullptr && iTableInfoRec->CallingProg != 0)
        throw Exception("The table view of record type " + std::to_string(iTableInfoRec->TableType) +
                        " was asked for calling program " + std::to_string(iTableInfoRec->CallingProg) +
                        ": this server builds only the views of calling program 0 (the desktop program's derived "
                        "views are not built here)");
    FocusFirstSet = kFocusFirstTypes;
    TableInfoRec = iTableInfoRec;
    // With IsInitInfo the type in the table info replaces the one passed in: iRectype 12 with a
    // TableType of 3 gives a view of type 3.
    if (IsInitInfo && TableInfoRec != nullptr) RecType = TableInfoRec->TableType;
    // Taken for the type the view ends up serving, so a table info's type and its joined columns agree.
    LookUpFldsSet = JoinedFieldSet(RecType);
}

TTabBase::~TTabBase() = default;

// Has to run before GetFldOrderAndCaption: with an empty pFieldArray the walk adds no entries, and
// SetField relies on the string, date and boolean sets filled here.
void TTabBase::LoadFieldSets() {
    pFieldArray = FieldDefTableForRecType(RecType);
    StrFields = FieldIdsOfType(RecType, TFieldType::ftString);
    DateFlds = FieldIdsOfType(RecType, TFieldType::ftDate);
    CurrencyFlds = FieldIdsOfType(RecType, TFieldType::ftCurrency);
    BoolFlds = FieldIdsOfType(RecType, TFieldType::ftBoolean);
    FreezeColorFldSet = FrozenColorFieldSet(RecType);
    // A repeated call destroys the previous rule list, so a pointer obtained from GetAPickListItem
    // must not be kept across it.
    PickFldsList = std::make_unique<TPickFldsList>(RecType);
}

// Returns 1 when there is no table info to fill and 0 after the walk. A type other than 0 without
// a field list is no error; it gives 0 and no entries.
int TTabBase::GetFldOrderAndCaption() {
    if (TableInfoRec == nullptr) return 1;
    if (CurrentDerivedView > 0) --CurrentDerivedView;
    if (pFieldArray.empty() && RecType == 0) throw Exception("TBaseInitInfo.GetFldOrderAndCaption error");
    GridColorsForRecType(RecType, TableInfoRec->BaseGridColor, TableInfoRec->FrozenGridColor);
    const int count = std::min(static_cast<int>(pFieldArray.size()), kMaxFieldWalk);
    for (int i = 1; i <= count; ++i) {
        const TFieldRec& rec = pFieldArray[static_cast<std::size_t>(i - 1)];
        // Without an order array the fields keep their catalogue order, and position equals id.
        const int order = pOrderArray != nullptr ? OrderPosition(pOrderArray, i) : i;
        // The walk ends at the first field without a position. The entries therefore cover the ids
        // from 1 up without gaps, which SetCategories needs because it finds field n at index n -
        // 1.
        if (order == 0) break;
        SetField(rec.FieldIdStr, rec.FieldLbl, i, order);
    }
    return 0;
}

// Later steps override earlier ones, so their order matters: general defaults first, then the
// maximum length table, widths by type, and pick lists and masks at the end. The entry belongs to
// the table info; the returned pointer is borrowed and stays valid while the list grows, since the
// list holds pointers.
tTableFldInfo* TTabBase::SetField(std::string_view FieldName, std::string_view Caption, int FldNum, int Order) {
    if (TableInfoRec == nullptr) return nullptr;
    TableInfoRec->TableFldList.push_back(std::make_unique<tTableFldInfo>());
    tTableFldInfo& fi = *TableInfoRec->TableFldList.back();

    fi.FldName = std::string(FieldName);
    fi.FldCaption = std::string(Caption);
    fi.FldNumber = static_cast<std::uint8_t>(FldNum);
    fi.FldOrder = static_cast<std::uint8_t>(Order);
    fi.BestColWidth = 70;
    fi.DataType = FieldTypeById(RecType, FldNum);
    const TFieldType type = fi.DataType;

    const std::string_view seqName = SequenceFieldName(RecType);
    // The control-bits and sequence columns skip the block below and so keep the entry's own
    // default length and range.
    const bool special = SameText(FieldName, PrefixedName(RecType, "ProgCtrlBits")) ||
                         (!seqName.empty() && SameText(FieldName, seqName));
    if (!special) {
        const bool positiveOnly = In(pPositiveOnlyFlds, FldNum);
        const auto setRange = [&](double limit) {
            fi.MinValue = positiveOnly ? 0.0 : -limit;
            fi.MaxValue = limit;
        };
        if (type == TFieldType::ftString) {
            fi.MaxLength = 100;
        } else if (IsIntegerType(type)) {
            // ftWord does not count as an integer type here, so such a field keeps the default
            // range.
            fi.MinValue = positiveOnly ? 0.0 : -999.0;
            fi.MaxValue = 9999.0;
        } else if (type == TFieldType::ftFloat) {
            setRange(kFloatLimit);
        } else if (IsCurrencyType(type)) {
            setRange(kCurrencyLimit);
        }
    }

    fi.OverrideUserVisibility = In(pAlwaysNonVisFlds, FldNum);
    fi.Visible = !fi.OverrideUserVisibility;

    const bool isStr = StrFields.Has(FldNum);
    const bool isBool = BoolFlds.Has(FldNum);
    // Phone fields are strings but are held to the numeric characters as well. Dates also fall
    // under this set, which includes the separators '/', '-' and '.'.
    if ((!isStr && !isBool) || In(pPhoneFlds, FldNum)) fi.AllowedCharSet = kNumericChars;
    if (isBool) fi.AllowedCharSet = kBooleanChars;

    // A field in both sets starts with 1, because the set of ones is tested first.
    if (In(pDefaultOneFlds, FldNum))
        fi.DefaultValue = 1.0;
    else if (In(pDefaultZeroFlds, FldNum))
        fi.DefaultValue = 0.0;

    fi.Alignment = isStr ? TAlignment::taLeftJustify : TAlignment::taRightJustify;

    if (DateFlds.Has(FldNum)) {
        // Lower case comes first so that capital letters in the format are replaced too:
        // MM/dd/yyyy becomes mm/dd/yyyy and then 99/99/9999. Separators stay as they are.
        std::string mask = LowerCase(ProgramShortDateFormat());
        for (char& c : mask)
            if (c == 'm' || c == 'd' || c == 'y') c = '9';
        fi.ValidatorMask = std::move(mask);
        // Needed because a date is not a string and was set to the right a few steps above.
        fi.Alignment = TAlignment::taLeftJustify;
    }

    fi.HeaderAlignment = TAlignment::taCenter;
    if (In(pUpperCaseFlds, FldNum)) fi.Charcase = TEditCharCase::ecUpperCase;

    // String fields can be masked and sorted whether or not they are in the sets, and a set that
    // is not given excludes nothing. The sequence field is the exception: it is marked as not
    // sortable in any case.
    fi.NotMaskable = pMaskableFlds != nullptr && !pMaskableFlds->Has(FldNum) && !isStr;
    fi.NotSortable = (pSortableFlds != nullptr && !pSortableFlds->Has(FldNum) && !isStr) ||
                     FldNum == SequenceFieldId(RecType);

    fi.Clairvoyant = In(pClairvoyFlds, FldNum);
    // Currency amounts keep their trailing zeros, so their decimals line up; floats and integer
    // types have them stripped.
    fi.StripTrailingDecZeros = type != TFieldType::ftString && type != TFieldType::ftDate &&
                               type != TFieldType::ftBoolean && !IsCurrencyType(type);
    fi.ReadOnly = In(pReadOnlyFlds, FldNum);
    fi.DisplayLargeNumAsShortName = In(pLargeNumAsStringFlds, FldNum);

    using G = tDecAlignGroupTypes;
    fi.DecimalAlignGrp = IsIntegerType(type) || type == TFieldType::ftWord ? G::dtgInteger : G::dtgDefault;
    // Each later set overrides the earlier ones, so a field in both the amount and the percent set
    // ends up in the percent group.
    if (In(pAmountFlds, FldNum)) fi.DecimalAlignGrp = G::dtgAmount;
    if (In(pQuantityFlds, FldNum)) fi.DecimalAlignGrp = G::dtgQuantity;
    if (In(pPriceFlds, FldNum)) fi.DecimalAlignGrp = G::dtgPrice;
    if (In(pPercentFlds, FldNum)) fi.DecimalAlignGrp = G::dtgPercent;
    if (In(pRatioFlds, FldNum)) fi.DecimalAlignGrp = G::dtgRatio;
    if (In(pIntegerFlds, FldNum)) fi.DecimalAlignGrp = G::dtgInteger;
    // Applied after the sets, so it wins over them for these three ids of type 3; 123, for one, is
    // ADT_EstIncPerYr, which GetDecAlignGroup picks out by name.
    if (RecType == 3 && FldNum >= 121 && FldNum <= 123) fi.DecimalAlignGrp = G::dtgZeroDcml;

    // Primary key fields are required in any case. A given set of required fields takes the place
    // of the match key; without one the match key counts, so an id added through
    // SetMatchKeyFieldListEntry becomes required in entries built afterwards.
    fi.Required = PrimaryKeyFieldSet(RecType).Has(FldNum) || In(pRequiredFlds, FldNum) ||
                  (pRequiredFlds == nullptr && MatchKeyFieldSet(RecType).Has(FldNum));

    // The table is indexed by id - 1 and replaces the 100 set for strings above. Ids past its end
    // keep what they have.
    if (pMaxLengthArray != nullptr && FldNum >= 1 && static_cast<std::size_t>(FldNum) <= pMaxLengthArray->size())
        fi.MaxLength = static_cast<std::int16_t>((*pMaxLengthArray)[static_cast<std::size_t>(FldNum - 1)]);

    fi.MinColWidth = 30;
    fi.BestColWidth = 120;
    fi.MaxColWidth = 500;
    fi.SummaryType = tQVSummaryTypes::sm_None;
    switch (type) {
        case TFieldType::ftString:
        case TFieldType::ftWideString:
        case TFieldType::ftVariant:
            // A count appears under the first two fields alone, and there only when they hold text
            // or variants.
            if (FldNum == 1 || FldNum == 2) fi.SummaryType = tQVSummaryTypes::sm_ComputeCount;
            break;
        case TFieldType::ftSmallint:
        case TFieldType::ftInteger:
        case TFieldType::ftWord:
        case TFieldType::ftBytes:
        case TFieldType::ftVarBytes:
        case TFieldType::ftAutoInc:
        case TFieldType::ftLargeint:
            fi.BestColWidth = 80;
            fi.MaxColWidth = 250;
            break;
        case TFieldType::ftBoolean:
            fi.BestColWidth = 50;
            fi.MaxColWidth = 150;
            fi.MinColWidth = 25;
            break;
        case TFieldType::ftFloat:
        case TFieldType::ftCurrency:
        case TFieldType::ftBCD:
        case TFieldType::ftFMTBcd:
            // Types 20 and 23 to 26 show an average under their number columns, the other types a
            // sum.
            fi.SummaryType = (RecType == 20 || (RecType >= 23 && RecType <= 26)) ? tQVSummaryTypes::sm_ComputeAvg
                                                                                 : tQVSummaryTypes::sm_ComputeSum;
            break;
        case TFieldType::ftDate:
        case TFieldType::ftDateTime:
            fi.BestColWidth = 70;
            fi.MaxColWidth = 250;
            break;
        case TFieldType::ftTime:
        case TFieldType::ftTimeStamp:
            fi.BestColWidth = 75;
            fi.MaxColWidth = 250;
            break;
        default: break;
    }

    // Comes before the pick-list rules so that a rule for the same field can replace the source
    // and decide again whether entries may be added.
    if (RepIdFieldSet(RecType).Has(FldNum)) {
        fi.InPlaceEditor = tInPlaceEditorTypes::tqvPickList;
        fi.ListSource = tListSourceTypes::tlsFromRepID;
        fi.AllowAddToList = false;
    }
    if (PickFldsList != nullptr) {
        const int rule = PickFldsList->FieldInList(FldNum);
        if (rule >= 0) {
            const tListSourceTypes source = PickFldsList->Items[static_cast<std::size_t>(rule)]->ListSource;
            fi.InPlaceEditor = tInPlaceEditorTypes::tqvPickList;
            fi.ListSource = source;
            fi.AllowAddToList = AllowsAdditions(source);
        }
    }
    // Set last, because a pay-date field that is also a date field already has the date mask from
    // above.
    if (In(pPayDatesFlds, FldNum)) fi.ValidatorMask = "99/99x99";
    return &fi;
}

// Zero leaves the declared column width in force, since GetLookupFldRecObjList takes the larger of
// the two.
int TTabBase::GetClientFldLength(int /*FldIdNum*/) const { return 0; }

// The record type is worked out from the name and not taken from this view, so a column of another
// table gets its own label.
std::string TTabBase::GetColHdrHint(int /*FldId*/, std::string_view FldName) const {
    const int rt = RecTypeFromFieldName(FldName);
    return FieldLabelById(rt, FieldIdByName(rt, FldName)) + " (" + std::string(FldName) + ")";
}

// ---- TTabBase: queries

int TTabBase::GetFieldId(std::string_view FieldNameStr) const { return FieldIdByName(RecType, FieldNameStr); }

tDecAlignGroupTypes TTabBase::GetDecAlignGroup(std::string_view FldName) const {
    using G = tDecAlignGroupTypes;
    // These names are tested before any set and whatever the view's record type, so membership in
    // the amount set does not change their group.
    for (std::string_view n : {"ADT_IntraDayValue", "ADT_IntraDayGain", "ADT_EstIncPerYr", "PVL_IntraDayGain"})
        if (SameText(FldName, n)) return G::dtgZeroDcml;
    const int id = GetFieldId(FldName);
    const std::pair<const ByteSet*, G> groups[] = {{pAmountFlds, G::dtgAmount},   {pQuantityFlds, G::dtgQuantity},
                                                   {pPriceFlds, G::dtgPrice},     {pPercentFlds, G::dtgPercent},
                                                   {pRatioFlds, G::dtgRatio},     {pIntegerFlds, G::dtgInteger}};
    // The first set that holds the id decides. An unknown name has id 0 and normally ends at
    // dtgDefault.
    for (const auto& [set, group] : groups)
        if (In(set, id)) return group;
    return G::dtgDefault;
}

// Gives the type of whatever field is named, not just of dates and times; a name that is not found
// gives ftUnknown.
TFieldType TTabBase::GetDateOrTimeType(std::string_view FldName) const {
    return FieldTypeById(RecType, GetFieldId(FldName));
}

void TTabBase::GetFocusInfo(int ViewType, int PrevViewType, bool& FocusFirstRec, bool& FocusPriorRec,
                            std::string& PrevSelSrcFldName) const {
    FocusFirstRec = FocusFirstSet.Has(ViewType);
    FocusPriorRec = !NotFocusPriorSet.Has(ViewType);
    // View 14 opened without a previous view is treated as if it came from itself, which yields
    // PPO_ClientAccountNumber.
    if (ViewType == 14 && PrevViewType == 0) PrevViewType = 14;
    PrevSelSrcFldName = PrevSelectionFieldName(ViewType, PrevViewType);
}

// The result is inverted: true means that no sort field was added. The direction in GlobDescending
// is set even then.
bool TTabBase::GetSortFieldsInfo(int /*View*/, SortInfoRecType& SortInfo) const {
    constexpr std::size_t kMaxSortFields = 9;
    bool added = false;
    SortInfo.GlobDescending = IsDescending;
    if (pSortAry == nullptr || SortInfo.SortFieldsList == nullptr) return true;
    for (std::size_t i = 0; i < pSortAry->size() && i < kMaxSortFields; ++i) {
        const int id = (*pSortAry)[i];
        // A zero ends the sort fields before the end of the array, and more than nine are not
        // read.
        if (id == 0) break;
        // The tag carries the field's direction: 1 descending, 0 ascending.
        SortInfo.SortFieldsList->AddTag(std::string(FieldNameById(RecType, id)), IsDescending ? 1 : 0);
        added = true;
    }
    return !added;
}

// Adds one entry per rule without grouping. As in the grouped version, true means that there are
// no rules and the list was left alone.
bool TTabBase::GetPickListInfo(int /*ViewType*/, TObjectList& PickList) const {
    if (PickFldsList == nullptr || PickFldsList->Count() == 0) return true;
    for (const auto& rule : PickFldsList->Items) {
        auto dest = std::make_unique<StringList>();
        dest->Add(std::string(FieldNameById(RecType, rule->DestFld)));
        auto src = std::make_unique<StringList>();
        src->AddTag(std::string(FieldNameById(rule->SrcRT, rule->SrcFld)), static_cast<std::int64_t>(rule->ListSource));
        PickList.Add(std::make_unique<TGroupedPickListInfoType>(std::move(dest), std::move(src), rule->SrcRT,
                                                                 rule->ListSource));
    }
    return false;
}

// Collects the fields of neighbouring rules with the same source table into one entry. With source
// types 1, 1, 3 the first rule waits, the second closes a group of two, and the third closes its
// own. The order of the rules matters: types 1, 3, 1 give three entries.
bool TTabBase::GetGroupedPickListInfo(int /*MstrRecType*/, TObjectList& PickList) const {
    if (PickFldsList == nullptr || PickFldsList->Count() == 0) return true;
    const auto& rules = PickFldsList->Items;
    auto names = std::make_unique<StringList>();
    auto srcNames = std::make_unique<StringList>();
    tListSourceTypes common = rules.front()->ListSource;
    for (std::size_t i = 0; i < rules.size(); ++i) {
        const TPickFields& rule = *rules[i];
        const TPickFields* next = i + 1 < rules.size() ? rules[i + 1].get() : nullptr;
        // A new group takes the source of the rule that opens it.
        const auto startGroup = [&] {
            if (next != nullptr) common = next->ListSource;
        };
        names->Add(std::string(FieldNameById(RecType, rule.DestFld)));
        // A custom source closes the entry at once, and that entry carries no source field names.
        if (rule.ListSource == tListSourceTypes::tlsFromSrvCustom) {
            PickList.Add(std::make_unique<TBasePickListInfoType>(std::move(names), rule.SrcRT, rule.ListSource));
            names = std::make_unique<StringList>();
            startGroup();
            continue;
        }
        srcNames->AddTag(std::string(FieldNameById(rule.SrcRT, rule.SrcFld)), static_cast<std::int64_t>(rule.ListSource));
        // A group with mixed kinds is reported as tlsNone. It stays that way for the rest of the
        // group, because no real kind equals tlsNone again; the single kinds remain in the tags of
        // the source names.
        if (rule.ListSource != common) common = tListSourceTypes::tlsNone;
        // A filtered rule closes its entry even if the next rule reads the same table, since an
        // entry holds one pair of filter fields. It passes on its own kind and not the common one.
        if (IsFilteredSource(rule.ListSource)) {
            PickList.Add(std::make_unique<TFilteredGrpPickListInfoType>(
                std::move(names), std::move(srcNames), rule.SrcRT, std::string(FieldNameById(rule.SrcRT, rule.SrcFilterFld)),
                rule.FilterRelnType, std::string(FieldNameById(rule.DestFilterRT, rule.DestFilterFld)), rule.ListSource));
        } else if (next == nullptr || next->SrcRT != rule.SrcRT) {
            PickList.Add(
                std::make_unique<TGroupedPickListInfoType>(std::move(names), std::move(srcNames), rule.SrcRT, common));
        } else {
            continue;
        }
        // Both lists were moved into the entry just added, so new ones are needed before the next
        // rule writes to them.
        names = std::make_unique<StringList>();
        srcNames = std::make_unique<StringList>();
        startGroup();
    }
    return false;
}

// The name is resolved under MstrRecType, while the rules are those of this view. The pointer is
// borrowed from PickFldsList; null means an unknown field or one without a rule.
const TPickFields* TTabBase::GetAPickListItem(int MstrRecType, std::string_view AFieldName) const {
    const int id = FieldIdByName(MstrRecType, AFieldName);
    if (id <= 0 || PickFldsList == nullptr) return nullptr;
    const int i = PickFldsList->FieldInList(id);
    return i < 0 ? nullptr : PickFldsList->Items[static_cast<std::size_t>(i)].get();
}

ByteSet TTabBase::GetColorManipulationFldSet(int RecType_, bool IsTempRec) const {
    // For a temporary record the colour may change in any column, so the sets are not consulted.
    if (IsTempRec) return ByteSet::Range(1, 255);
    ByteSet s = FrozenColorFieldSet(RecType_);
    if (pCustomDrawFldSet != nullptr) s |= *pCustomDrawFldSet;
    if (pReadOnlyFlds != nullptr) s |= *pReadOnlyFlds;
    return s;
}

ByteSet TTabBase::GetTextManipulationFldSet(int RecType_) const {
    // The pointer sets belong to this view, whereas the date fields are looked up for the type
    // passed in; the two fit together when that type is the view's own.
    ByteSet s = pBlankZeroFlds != nullptr ? *pBlankZeroFlds : ByteSet{};
    if (pLargeNumAsStringFlds != nullptr) s |= *pLargeNumAsStringFlds;
    s |= FieldIdsOfType(RecType_, TFieldType::ftDate) | FieldIdsOfType(RecType_, TFieldType::ftDateTime);
    // The custom-draw set was stored already holding the union above, so it is only read here.
    if (pCustomDrawFldSet != nullptr) s |= *pCustomDrawFldSet;
    if (pQuantityFlds != nullptr) s |= *pQuantityFlds;
    return s;
}

ByteSet TTabBase::GetNeedEditControlFldSet(int /*RecType*/) const {
    return pNeedsEditControlsFldSet != nullptr ? *pNeedsEditControlsFldSet : ByteSet{};
}

std::unique_ptr<StringList> TTabBase::GetUserVisibleFldsList(int RecType_) const {
    // Room for a name of 40 characters, the equals sign and a caption of 80, the longest the
    // catalogue holds, so its lines are not cut.
    constexpr std::size_t kMaxLineChars = 121;
    auto list = std::make_unique<StringList>();
    const auto fields = FieldDefTableForRecType(RecType_);
    const int count = std::min(static_cast<int>(fields.size()), kMaxFieldWalk);
    for (int i = 1; i <= count; ++i) {
        if (In(pAlwaysNonVisFlds, i)) continue;
        const TFieldRec& rec = fields[static_cast<std::size_t>(i - 1)];
        std::string line(rec.FieldIdStr);
        line += '=';
        line += rec.FieldLbl;
        list->Add(Utf8Truncate(line, kMaxLineChars));
    }
    return list;
}

// Follows the same rule as Required in SetField: the primary key, plus the given required fields
// or, without them, the match key. A change to one has to be made in the other.
ByteSet TTabBase::GetNotNullFldSet() const {
    return PrimaryKeyFieldSet(RecType) | (pRequiredFlds != nullptr ? *pRequiredFlds : MatchKeyFieldSet(RecType));
}

ByteSet TTabBase::GetUpperCaseFldSet() const { return pUpperCaseFlds != nullptr ? *pUpperCaseFlds : ByteSet{}; }

std::unique_ptr<TQVStrObjList> TTabBase::GetLookupFldRecObjList(int RecType_) const {
    auto list = std::make_unique<TQVStrObjList>();
    const ByteSet joined = JoinedFieldSet(RecType_);
    for (int id = 1; id <= kMaxFieldId; ++id) {
        if (!joined.Has(id)) continue;
        auto obj = std::make_unique<TFldRecObj>();
        obj->FieldIdStr = std::string(FieldNameById(RecType_, id));
        obj->FieldLbl = FieldLabelById(RecType_, id);
        obj->FieldType = FieldTypeById(RecType_, id);
        // Other types keep the default length, as a declared width exists for text columns alone.
        if (obj->FieldType == TFieldType::ftString)
            obj->FldLength = std::max(TextColumnWidth(obj->FieldIdStr), GetClientFldLength(id));
        // Copied before the call because the order in which arguments are evaluated is not fixed:
        // after release() the pointer is null and the name could no longer be read through it.
        std::string name = obj->FieldIdStr;
        list->AddObject(std::move(name), obj.release());
    }
    return list;
}

// Call it after the entries are built, since it numbers what it finds. Category k belongs to set
// k, a field in two sets gets the later number, and ids beyond the entries are passed over. A
// second call appends the names again.
void TTabBase::SetCategories(std::span<const std::string_view> pCategoryNames, std::span<const ByteSet> pCategorySets,
                             int NumFields_) {
    if (TableInfoRec == nullptr) return;
    for (std::string_view name : pCategoryNames) TableInfoRec->Categorylist.Add(std::string(name));
    TTableFldList& fields = TableInfoRec->TableFldList;
    for (std::size_t k = 0; k < pCategorySets.size(); ++k)
        for (int id = 1; id <= NumFields_ && static_cast<std::size_t>(id) <= fields.size(); ++id)
            if (pCategorySets[k].Has(id)) fields[static_cast<std::size_t>(id - 1)]->CategoryNo = static_cast<std::int8_t>(k);
}

tTableFldInfo* TTabBase::AddCalcRecField(TViewInfoObj& CurrentViewObj, TFieldType FldDataType, std::string_view AFldName,
                                         std::string_view AFldCaption, int BaseFldId, int AddOrder) {
    if (Trim(AFldName).empty()) return nullptr;
    // The base field is recorded before the column is placed; ids outside 0 to 255 do not fit the
    // set and are left out.
    if (BaseFldId >= 0 && BaseFldId <= 255) CalcFldSet.Include(BaseFldId);

    auto owned = std::make_unique<tTableFldInfo>();
    tTableFldInfo& fi = *owned;
    fi.DataType = FldDataType;
    fi.FldName = std::string(AFldName);
    fi.FldCaption = std::string(AFldCaption);
    fi.FldOrder = 0;
    fi.FldNumber = 0;
    fi.IsCalcField = true;
    fi.ReadOnly = true;
    fi.BestColWidth = 30;

    fi.IsLookUpField = IsJoinedFieldName(AFldName);
    if (fi.IsLookUpField) {
        // Drops the four characters of the view's own prefix, so PFA_CDT_Citizenship leaves
        // CDT_Citizenship. The table and its key column are then found from that remaining name.
        fi.LookUpResFldName = Trim(AFldName).substr(4);
        const int rt = RecTypeFromFieldName(fi.LookUpResFldName);
        if (rt > 0) {
            fi.LookUpTableConst = static_cast<std::uint8_t>(rt);
            fi.LookUpKeyFldName = std::string(PrimaryKeyFieldName(rt));
            if (FldDataType == TFieldType::ftString) {
                if (SameText(fi.LookUpResFldName, "SLF_Description")) {
                    fi.MaxLength = 100;
                    fi.BestColWidth = static_cast<std::int16_t>(fi.BestColWidth * 2);
                } else {
                    fi.MaxLength = 40;
                }
            }
        }
    }

    // Keeps the width between its bounds by moving the bound: a width of 30 below the minimum
    // lowers the minimum to 15, and one above the maximum raises the maximum to four times the
    // width.
    if (fi.BestColWidth < fi.MinColWidth) fi.MinColWidth = static_cast<std::int16_t>(fi.BestColWidth / 2);
    if (fi.BestColWidth > fi.MaxColWidth) fi.MaxColWidth = static_cast<std::int16_t>(fi.BestColWidth * 4);

    if (IsFloatOrCurrencyType(FldDataType)) {
        const bool currency = IsCurrencyType(FldDataType);
        fi.BestColWidth = 60;
        fi.DisplayLargeNumAsShortName = true;
        fi.Alignment = TAlignment::taRightJustify;
        fi.DecimalAlignGrp = tDecAlignGroupTypes::dtgAmount;
        const double limit = currency ? kCurrencyLimit : kFloatLimit;
        fi.MinValue = -limit;
        fi.MaxValue = limit;
        fi.StripTrailingDecZeros = !currency;
        // A calculated currency column gets a sum, a calculated float column does not.
        if (currency) fi.SummaryType = tQVSummaryTypes::sm_ComputeSum;
    } else if (FldDataType == TFieldType::ftDate || FldDataType == TFieldType::ftDateTime) {
        fi.Alignment = TAlignment::taLeftJustify;
    }

    TTableFldList& list = CurrentViewObj.TableFldList;
    // Places the column relative to its base field, searched from the end. With the base at index
    // 4 of 10 entries, AddOrder 1 inserts at index 5 and AddOrder 0 right before the base. A
    // target past the last entry, a base that is not found or a negative argument leads to the
    // append below.
    if (AddOrder >= 0 && BaseFldId >= 0) {
        for (int k = static_cast<int>(list.size()) - 1; k >= 0; --k) {
            if (list[static_cast<std::size_t>(k)]->FldNumber != BaseFldId) continue;
            const int at = k + AddOrder;
            if (at < static_cast<int>(list.size())) {
                fi.FldOrder = static_cast<std::uint8_t>(at);
                list.insert(list.begin() + at, std::move(owned));
                // The reference outlives the move, because only the owning pointer went into the
                // list and the entry itself stayed where it was.
                return &fi;
            }
            break;
        }
    }
    list.push_back(std::move(owned));
    // The size already includes the new column: appended to 10 entries, it gets 11 as order and
    // number, whereas an inserted column keeps the number 0.
    fi.FldOrder = static_cast<std::uint8_t>(list.size());
    fi.FldNumber = static_cast<std::uint8_t>(list.size());
    return &fi;
}

// Changes the order numbers but does not rearrange the list. A column whose position is 0 keeps
// the order it had.
void TTabBase::ApplyFldOrderToView(TViewInfoObj& CurrentViewObj, const TOrderArray* pOrderArray_) {
    for (auto& fi : CurrentViewObj.TableFldList) {
        const int p = OrderPosition(pOrderArray_, fi->FldNumber);
        if (p > 0) fi->FldOrder = static_cast<std::uint8_t>(p);
    }
}

// The program's own format comes first, and the process setting serves when that is empty.
// SetField reads it while building an entry, so a later change does not reach the masks already
// made.
std::string ProgramShortDateFormat() {
    std::string format = QVShortDateFmt();
    return format.empty() ? ProcessFormatSettings().ShortDateFormat : format;
}

}  // namespace qv
