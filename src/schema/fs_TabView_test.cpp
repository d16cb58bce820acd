/*
 * Checks the view base and its classless functions with GoogleTest, mostly through tables of
 * inputs and expected results run in a loop. The view tests create a ProbeView, point its set
 * members at local sets, call GetFldOrderAndCaption, and then read the fields that call registered
 * in a tTableInfoObj. Those local sets and the table info must outlive the view's use of them,
 * since the view is handed plain pointers. The short date format is shared by the whole program,
 * so ViewBaseTest resets it after each test. The later tests call the free functions directly and
 * need no view.
 */
#include "schema/fs_TabView.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "foundation/ShortDateFormat.h"
#include "platform/db/MemDataSet.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Strings.h"
#include "schema/fs_TabDefs_catalogue.h"

namespace qv {
namespace {

using enum TFieldType;
using enum tListSourceTypes;

// A view whose sets each test chooses; the real views live in their own units.
class ProbeView : public TTabBase {
protected:
    // Views are built through the static TTabBase::Create, so the base class is given access to
    // the protected part of the probe.
    friend class TTabBase;
    using TTabBase::TTabBase;
};

constexpr int kTransactions = 12;

// Uses EXPECT because the ASSERT macros need a function returning void. A missing name is
// therefore reported here, but the id is still returned and the calling test goes on.
int Id(int rt, std::string_view name) {
    const int id = FieldIdByName(rt, name);
    EXPECT_GT(id, 0) << "no field " << name << " in record type " << rt;
    return id;
}
int Ptr(std::string_view name) { return Id(kTransactions, name); }

// Returns a pointer into the list that info owns, or null when the name is absent. It is valid
// only while that entry stays in the list.
const tTableFldInfo* FindField(const tTableInfoObj& info, std::string_view name) {
    for (const auto& fi : info.TableFldList)
        if (SameText(fi->FldName, name)) return fi.get();
    return nullptr;
}

// Keeps the program-wide date format of one test from reaching the next.
class ViewBaseTest : public ::testing::Test {
protected:
    // Runs also when an ASSERT has left the test early, so a format set halfway through a test
    // can't alter the masks another test expects.
    void TearDown() override { SetQVShortDateFmt(""); }
};

// ---- SetField

// The sets a probe view of the transactions table is given; each configuration is one registration.
struct ProbeConfig {
    const char* dateFormat = "";  // the program-wide format; "" leaves the process format
    // Null and a pointer to an empty set are different cases: null stands for a view without a
    // required set, where match keys become required, while an empty set turns that rule off.
    const ByteSet* required = nullptr;
    const TMaxLengthArray* maxLengths = nullptr;
};

// Turns an attribute into text so that numbers, flags and masks fit one table of expected strings.
// An unknown attribute name comes back with a leading question mark, so a misspelt row fails
// instead of passing unnoticed.
std::string Attr(const tTableFldInfo& fi, std::string_view attr) {
    // The cast drops the fraction and avoids exponent notation. The largest limit in the table,
    // 1e18, still fits into a 64-bit integer.
    const auto num = [](double v) { return std::to_string(static_cast<long long>(v)); };
    if (attr == "Min") return num(fi.MinValue);
    if (attr == "Max") return num(fi.MaxValue);
    if (attr == "MaxLength") return std::to_string(fi.MaxLength);
    if (attr == "Mask") return fi.ValidatorMask;
    if (attr == "Required") return fi.Required ? "yes" : "no";
    if (attr == "NotSortable") return fi.NotSortable ? "yes" : "no";
    if (attr == "NotMaskable") return fi.NotMaskable ? "yes" : "no";
    if (attr == "Align") return fi.Alignment == TAlignment::taLeftJustify ? "left" : "right";
    return "?" + std::string(attr);
}

// Registers the transactions table once per configuration and keeps the results. The rows are then
// checked against the stored results, so many rows can share one registration.
TEST_F(ViewBaseTest, SetFieldRuleTable) {
    // The two fields show the effect on the lower limit: both get 0 as their minimum, while
    // PTR_Commission and PTR_HoldPeriod, which are not in the set, keep negative minimums.
    const ByteSet positiveOnly{Ptr("PTR_Amount"), Ptr("PTR_Lot")};
    // Field 1 is listed on purpose: the table expects PTR_Sequence to stay unsortable even though
    // the set names it, so the rule for the sequence field must win over the set.
    const ByteSet sortable{1, Ptr("PTR_Lot")};
    const ByteSet maskable{Ptr("PTR_TradePrc")};
    // Membership in this set decides the mask. Under the same "us" format this column expects
    // 99/99x99, whereas PTR_Date expects 99/99/9999.
    const ByteSet payDates{Ptr("PTR_TradeCounterParty")};
    const ByteSet emptySet;
    const ByteSet estTaxesOnly{Ptr("PTR_EstTaxes")};
    // Indexed by field id minus one. A zero entry isn't ignored: with this array PTR_Symbol
    // expects a length of 0, where the plain configuration gives it the default of 100.
    TMaxLengthArray maxLengths(kMaxFieldId, 0);
    maxLengths[0] = 12;                                    // PTR_Sequence
    maxLengths[Ptr("PTR_ProgCtrlBits") - 1] = 7;           // the control bits
    maxLengths[Ptr("PTR_ClientAccountNumber") - 1] = 22;  // a text field

    // The entries hold addresses of the sets and the array above, so those locals must stay alive
    // until the registration loop is done.
    const std::map<std::string, ProbeConfig> configs = {
        {"plain", {}},
        {"us", {"mm/dd/yyyy"}},
        {"dotted", {"dd.MM.yyyy"}},
        {"maxlen", {.maxLengths = &maxLengths}},
        {"emptyReq", {.required = &emptySet}},
        {"ownReq", {.required = &estTaxesOnly}},
    };
    struct Row {
        const char* config;
        const char* field;
        const char* attr;
        const char* expected;
    };
    // Each row names a configuration, a field, an attribute and the expected text. The
    // configuration must be a key of the map above, because the lookup with at() throws for an
    // unknown one.
    const Row rows[] = {
        // Default ranges and text length by data type.
        {"plain", "PTR_Symbol", "MaxLength", "100"},
        {"plain", "PTR_HoldPeriod", "Min", "-999"},
        {"plain", "PTR_HoldPeriod", "Max", "9999"},
        {"plain", "PTR_TradePrc", "Min", "-1000000000000000000"},
        {"plain", "PTR_TradePrc", "Max", "1000000000000000000"},
        {"plain", "PTR_Commission", "Min", "-90000000000000"},
        {"plain", "PTR_Commission", "Max", "90000000000000"},
        {"plain", "PTR_Amount", "Min", "0"},
        {"plain", "PTR_Amount", "Max", "90000000000000"},
        {"plain", "PTR_Lot", "Min", "0"},
        {"plain", "PTR_Lot", "Max", "9999"},
        // The sequence and control-bit fields take no default range or length ...
        {"plain", "PTR_Sequence", "Min", "0"},
        {"plain", "PTR_Sequence", "Max", "0"},
        {"plain", "PTR_ProgCtrlBits", "Max", "0"},
        {"plain", "PTR_ProgCtrlBits", "MaxLength", "0"},
        // ... but do take the view's maximum-length entry, as every field does.
        {"maxlen", "PTR_Sequence", "MaxLength", "12"},
        {"maxlen", "PTR_ProgCtrlBits", "MaxLength", "7"},
        {"maxlen", "PTR_ClientAccountNumber", "MaxLength", "22"},
        {"maxlen", "PTR_Symbol", "MaxLength", "0"},
        // Date masks follow the program-wide short date format; payment dates have their own.
        {"us", "PTR_Date", "Mask", "99/99/9999"},
        {"dotted", "PTR_Date", "Mask", "99.99.9999"},
        {"plain", "PTR_Date", "Mask", "9/9/9999"},
        {"us", "PTR_Date", "Align", "left"},
        {"us", "PTR_Symbol", "Mask", ""},
        {"us", "PTR_TradeCounterParty", "Mask", "99/99x99"},
        // Required: keys always; match keys only for a view without a required set.
        {"plain", "PTR_Sequence", "Required", "yes"},
        {"plain", "PTR_Symbol", "Required", "yes"},
        {"plain", "PTR_EstTaxes", "Required", "no"},
        {"emptyReq", "PTR_Sequence", "Required", "yes"},
        {"emptyReq", "PTR_Symbol", "Required", "no"},
        {"ownReq", "PTR_EstTaxes", "Required", "yes"},
        {"ownReq", "PTR_Symbol", "Required", "no"},
        // Sortable and maskable sets exempt text fields; the sequence field is never sortable.
        {"plain", "PTR_Sequence", "NotSortable", "yes"},
        {"plain", "PTR_Lot", "NotSortable", "no"},
        {"plain", "PTR_HoldPeriod", "NotSortable", "yes"},
        {"plain", "PTR_Symbol", "NotSortable", "no"},
        {"plain", "PTR_TradePrc", "NotMaskable", "no"},
        {"plain", "PTR_Quantity", "NotMaskable", "yes"},
        {"plain", "PTR_Symbol", "NotMaskable", "no"},
        {"plain", "PTR_Quantity", "Align", "right"},
    };

    // Holding the infos by unique_ptr keeps each object at its address when it is moved into the
    // map, so the pointer already handed to the view stays good.
    std::map<std::string, std::unique_ptr<tTableInfoObj>> infos;
    for (const auto& [name, cfg] : configs) {
        // Set before the view is registered, because the masks follow the format in force at that
        // time. The rows are read after the format has changed several times, so the masks must
        // have been stored as text.
        SetQVShortDateFmt(cfg.dateFormat);
        auto info = std::make_unique<tTableInfoObj>();
        info->TableType = kTransactions;
        auto view = TTabBase::Create<ProbeView>(kTransactions, info.get(), true);
        view->pPositiveOnlyFlds = &positiveOnly;
        view->pSortableFlds = &sortable;
        view->pMaskableFlds = &maskable;
        view->pPayDatesFlds = &payDates;
        view->pRequiredFlds = cfg.required;
        view->pMaxLengthArray = cfg.maxLengths;
        ASSERT_EQ(view->GetFldOrderAndCaption(), 0);
        infos[name] = std::move(info);
    }
    for (const Row& r : rows) {
        const tTableFldInfo* fi = FindField(*infos.at(r.config), r.field);
        ASSERT_NE(fi, nullptr) << r.field;
        EXPECT_EQ(Attr(*fi, r.attr), r.expected) << r.config << " " << r.field << " " << r.attr;
    }
}

// Covers what registration decides about editors, permitted characters, decimals and summaries,
// using the accounts table, type 3.
TEST_F(ViewBaseTest, SetFieldEditorsAndCharacters) {
    tTableInfoObj info;
    info.TableType = 3;
    auto view = TTabBase::Create<ProbeView>(3, &info, true);
    // The tax identifier merely plays the part of a phone field here. The set decides the
    // permitted characters, so digits and the hyphen pass and letters don't.
    const ByteSet phone{Id(3, "ADT_TaxIdentifier")};
    view->pPhoneFlds = &phone;
    // The source of a rule decides whether users may extend the list. This rule draws on the
    // column's own values and allows additions, while the next one uses tlsFromFS and doesn't.
    view->PickFldsList->Add(std::make_unique<TPickFields>(3, Id(3, "ADT_AccountTitle"), Id(3, "ADT_AccountTitle"),
                                                          tlsFromSelf, 0, 0, 0));
    view->PickFldsList->Add(std::make_unique<TPickFields>(21, 2, Id(3, "ADT_ShortAccountName"), tlsFromFS, 0, 0, 0));
    ASSERT_EQ(view->GetFldOrderAndCaption(), 0);

    const tTableFldInfo* phoneFld = FindField(info, "ADT_TaxIdentifier");
    EXPECT_TRUE(phoneFld->AllowedCharSet.Has('7') && phoneFld->AllowedCharSet.Has('-'));
    EXPECT_FALSE(phoneFld->AllowedCharSet.Has('A'));
    // A text column without a special rule accepts the full range of 256 characters, which is also
    // the default of a fresh tTableFldInfo.
    EXPECT_EQ(FindField(info, "ADT_ShortAccountName")->AllowedCharSet.Count(), 256);
    const tTableFldInfo* dateFld = FindField(info, "ADT_ValueDate");
    EXPECT_TRUE(dateFld->AllowedCharSet.Has('/') && !dateFld->AllowedCharSet.Has('a'));
    // A Boolean field takes the letters of yes/no and true/false only.
    for (const auto& fi : info.TableFldList)
        if (fi->DataType == ftBoolean) {
            // The inner parentheses are needed because the preprocessor would otherwise split the
            // macro argument at the commas inside the braces.
            EXPECT_EQ(fi->AllowedCharSet, (ByteSet{'F', 'N', 'T', 'Y'})) << fi->FldName;
            EXPECT_EQ(fi->MinColWidth, 25);
        }

    const tTableFldInfo* self = FindField(info, "ADT_AccountTitle");
    EXPECT_EQ(self->InPlaceEditor, tInPlaceEditorTypes::tqvPickList);
    EXPECT_EQ(self->ListSource, tlsFromSelf);
    EXPECT_TRUE(self->AllowAddToList);
    const tTableFldInfo* fixed = FindField(info, "ADT_ShortAccountName");
    EXPECT_EQ(fixed->ListSource, tlsFromFS);
    EXPECT_FALSE(fixed->AllowAddToList);
    // The account's intra-day amounts show without decimals.
    for (const char* name : {"ADT_IntraDayValue", "ADT_IntraDayGain", "ADT_EstIncPerYr"})
        EXPECT_EQ(FindField(info, name)->DecimalAlignGrp, tDecAlignGroupTypes::dtgZeroDcml) << name;
    EXPECT_EQ(FindField(info, "ADT_IntraDayValue")->SummaryType, tQVSummaryTypes::sm_ComputeSum);
    // Being an account number isn't an amount, so this column is summarised by a count, in
    // contrast to the sum expected for the intra-day value.
    EXPECT_EQ(FindField(info, "ADT_ClientAccountNumber")->SummaryType, tQVSummaryTypes::sm_ComputeCount);
}

// No pick rule is added to the view, so the list found on CDT_RepId must come from registration
// itself. It is a closed list to which users can't add.
TEST_F(ViewBaseTest, SetFieldGivesRepIdFieldsTheRepresentativeList) {
    tTableInfoObj info;
    info.TableType = 1;
    auto view = TTabBase::Create<ProbeView>(1, &info, true);
    ASSERT_EQ(view->GetFldOrderAndCaption(), 0);
    const tTableFldInfo* rep = FindField(info, "CDT_RepId");
    ASSERT_NE(rep, nullptr);
    EXPECT_EQ(rep->ListSource, tlsFromRepID);
    EXPECT_EQ(rep->InPlaceEditor, tInPlaceEditorTypes::tqvPickList);
    EXPECT_FALSE(rep->AllowAddToList);
}

// Without a table info there is nowhere to register fields. SetField then yields null, and
// GetFldOrderAndCaption reports 1, where 0 means success.
TEST_F(ViewBaseTest, SetFieldWithoutTableInfoBuildsNothing) {
    auto view = TTabBase::Create<ProbeView>(kTransactions, nullptr, false);
    EXPECT_EQ(view->SetField("PTR_Date", "Date", 3, 3), nullptr);
    EXPECT_EQ(view->GetFldOrderAndCaption(), 1);
}

// ---- registration

TEST_F(ViewBaseTest, GetFldOrderAndCaptionWalksTheFieldTableOrTheOrderArray) {
    {
        tTableInfoObj info;
        info.TableType = kTransactions;
        auto view = TTabBase::Create<ProbeView>(kTransactions, &info, true);
        ASSERT_EQ(view->GetFldOrderAndCaption(), 0);
        const auto fields = FieldDefTableForRecType(kTransactions);
        ASSERT_EQ(info.TableFldList.size(), fields.size());
        // Without an order array the fields are registered in table order, so the number and the
        // position both equal the index plus one.
        for (std::size_t i = 0; i < fields.size(); ++i) {
            EXPECT_EQ(info.TableFldList[i]->FldName, fields[i].FieldIdStr);
            EXPECT_EQ(info.TableFldList[i]->FldCaption, fields[i].FieldLbl);
            EXPECT_EQ(info.TableFldList[i]->FldNumber, i + 1);
            EXPECT_EQ(info.TableFldList[i]->FldOrder, i + 1);
        }
        // Transactions are drawn in the portfolio colours.
        EXPECT_EQ(info.BaseGridColor, 0xA0FFFFu);
        // TColor keeps red in the lowest byte. The pair for type 12 in GridColorsForRecType,
        // RGB(255, 255, 160) and RGB(204, 204, 124), therefore reads 0xA0FFFF and 0x7CCCCC here.
        EXPECT_EQ(info.FrozenGridColor, 0x7CCCCCu);
    }
    {
        // Fields 1 and 2 are listed; 3 is not, so the walk ends there although 5 is listed too.
        tTableInfoObj info;
        info.TableType = kTransactions;
        auto view = TTabBase::Create<ProbeView>(kTransactions, &info, true);
        // Reads as position to field: field 2 comes first and field 1 second. The list itself
        // stays in field number order, and only FldOrder carries the arrangement, so entry 0 is
        // PTR_Sequence with order 2.
        const TOrderArray order{2, 1, 5, 0};
        view->pOrderArray = &order;
        ASSERT_EQ(view->GetFldOrderAndCaption(), 0);
        ASSERT_EQ(info.TableFldList.size(), 2u);
        EXPECT_EQ(info.TableFldList[0]->FldName, "PTR_Sequence");
        EXPECT_EQ(info.TableFldList[0]->FldOrder, 2);
        EXPECT_EQ(info.TableFldList[1]->FldOrder, 1);
    }
}

// Type 0 is passed and the table info names no type either, so there is no field table to walk.
// FAIL inside the try block catches the case where nothing is thrown.
TEST_F(ViewBaseTest, GetFldOrderAndCaptionWithoutTypeOrTableFails) {
    tTableInfoObj info;
    auto view = TTabBase::Create<ProbeView>(0, &info, false);
    try {
        view->GetFldOrderAndCaption();
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "TBaseInitInfo.GetFldOrderAndCaption error");
    }
}

TEST_F(ViewBaseTest, TheDesktopProgramsViewsAreRefused) {
    tTableInfoObj info;
    info.TableType = kTransactions;
    // The refusal comes from Create itself, before any field is registered. Only part of the
    // message is compared, so the rest of its wording may change.
    info.CallingProg = 1;
    try {
        TTabBase::Create<ProbeView>(kTransactions, &info, true);
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_NE(std::string(e.what()).find("only the views of calling program 0"), std::string::npos) << e.what();
    }
}

// The caller asks for type 12 but the table info says 3, and 3 wins. The derived sets must follow
// it as well, otherwise the view would describe one table with the columns of another.
TEST_F(ViewBaseTest, TheTableInfoDecidesTheRecordType) {
    tTableInfoObj info;
    info.TableType = 3;
    auto view = TTabBase::Create<ProbeView>(kTransactions, &info, true);
    EXPECT_EQ(view->RecType, 3);
    // Compares addresses, not contents: the view has to refer to the shared field table instead of
    // holding a copy.
    EXPECT_EQ(view->pFieldArray.data(), FieldDefTableForRecType(3).data());
    EXPECT_EQ(view->LookUpFldsSet, JoinedFieldSet(3));
    EXPECT_EQ(view->StrFields, FieldIdsOfType(3, ftString));
    EXPECT_TRUE(view->FocusFirstSet.Has(3) && !view->FocusFirstSet.Has(12));
}

TEST_F(ViewBaseTest, SetCategoriesNumbersTheRegisteredFields) {
    tTableInfoObj info;
    info.TableType = kTransactions;
    auto view = TTabBase::Create<ProbeView>(kTransactions, &info, true);
    ASSERT_EQ(view->GetFldOrderAndCaption(), 0);
    const std::string_view names[] = {"Keys", "Trade"};
    // The position of a set is its category number. Fields 1 and 2 get 0, fields 4 and 8 get 1,
    // and field 3 is in neither and keeps -1. Id 200 lies beyond the table and must do no harm.
    const ByteSet sets[] = {ByteSet{1, 2}, ByteSet{4, 8, 200}};
    view->SetCategories(names, sets, static_cast<int>(FieldDefTableForRecType(kTransactions).size()));
    EXPECT_EQ(info.Categorylist.CommaText(), "Keys,Trade");
    EXPECT_EQ(info.TableFldList[0]->CategoryNo, 0);
    EXPECT_EQ(info.TableFldList[3]->CategoryNo, 1);
    EXPECT_EQ(info.TableFldList[7]->CategoryNo, 1);
    EXPECT_EQ(info.TableFldList[2]->CategoryNo, -1);
}

// ---- calculated columns

TEST_F(ViewBaseTest, AddCalcRecFieldPlacesTheColumn) {
    auto view = TTabBase::Create<ProbeView>(kTransactions, nullptr, false);
    // Builds a new three-field list for each row, because AddCalcRecField changes the list it is
    // given and the expected positions hold only for an untouched one.
    const auto freshView = [] {
        TViewInfoObj v;
        for (int id = 1; id <= 3; ++id) {
            v.TableFldList.push_back(std::make_unique<tTableFldInfo>());
            v.TableFldList.back()->FldNumber = static_cast<std::uint8_t>(id);
            v.TableFldList.back()->FldName = "F" + std::to_string(id);
        }
        return v;
    };
    struct Row {
        int baseFldId, addOrder;
        std::size_t index;  // where the column lands
        int fldOrder, fldNumber;
    };
    // The target index is that of the base field plus the add order. Base field 2 is at index 1,
    // so an order of 1 lands at 2. Inserted columns carry number 0 and their index as order.
    // Appended ones take 4 for both.
    const Row rows[] = {
        {2, 1, 2, 2, 0},    // after the base field
        {2, 0, 1, 1, 0},    // in the base field's place
        {2, 999, 3, 4, 4},  // past the end: appended
        {9, 1, 3, 4, 4},    // base field absent: appended
        {-1, 1, 3, 4, 4},   // no base field: appended
        {2, -1, 3, 4, 4},   // negative order: appended
        {3, 1, 3, 4, 4},    // after the last field is outside the list: appended
    };
    for (const Row& r : rows) {
        TViewInfoObj v = freshView();
        tTableFldInfo* fi = view->AddCalcRecField(v, ftFloat, "Calc", "Calculated", r.baseFldId, r.addOrder);
        ASSERT_NE(fi, nullptr);
        ASSERT_EQ(v.TableFldList.size(), 4u);
        EXPECT_EQ(v.TableFldList[r.index].get(), fi) << r.baseFldId << "/" << r.addOrder;
        EXPECT_EQ(fi->FldOrder, r.fldOrder) << r.baseFldId << "/" << r.addOrder;
        EXPECT_EQ(fi->FldNumber, r.fldNumber) << r.baseFldId << "/" << r.addOrder;
    }
    // The same view served the whole loop, so its set has gathered ids from several rows. Base id
    // 9 is recorded even though no field with that number was in the list.
    EXPECT_TRUE(view->CalcFldSet.Has(2) && view->CalcFldSet.Has(9) && !view->CalcFldSet.Has(1));

    TViewInfoObj v = freshView();
    // A name that is empty or blank is refused: the result is null and the list keeps its three
    // entries.
    EXPECT_EQ(view->AddCalcRecField(v, ftString, "", "x", 1, 1), nullptr);
    EXPECT_EQ(view->AddCalcRecField(v, ftString, " ", "x", 1, 1), nullptr);
    EXPECT_EQ(v.TableFldList.size(), 3u);
}

// The name and the data type shape a calculated column. A name with two prefixes becomes a lookup
// into the table of the second prefix, and numeric types get their limits and summary.
TEST_F(ViewBaseTest, AddCalcRecFieldShapesTheColumnByKind) {
    auto view = TTabBase::Create<ProbeView>(3, nullptr, false);
    TViewInfoObj v;
    const tTableFldInfo* family = view->AddCalcRecField(v, ftString, "ADT_CDT_Family", "Family", -1, 0);
    EXPECT_TRUE(family->IsCalcField && family->ReadOnly && family->IsLookUpField);
    EXPECT_EQ(family->LookUpResFldName, "CDT_Family");
    // CDT_ is the prefix of type 1, so the lookup goes to that table and its primary key becomes
    // the key field. The leading ADT_ is cut off to give the result field.
    EXPECT_EQ(family->LookUpTableConst, 1);
    EXPECT_EQ(family->LookUpKeyFldName, PrimaryKeyFieldName(1));
    EXPECT_EQ(family->MaxLength, 40);
    EXPECT_EQ(family->BestColWidth, 30);

    const tTableFldInfo* desc = view->AddCalcRecField(v, ftString, "PTR_SLF_Description", "Desc", -1, 0);
    // The view has type 3 and the name begins with PTR_, yet the lookup table is 19. The second
    // prefix alone, SLF_, determines it.
    EXPECT_EQ(desc->LookUpTableConst, 19);
    EXPECT_EQ(desc->MaxLength, 100);
    EXPECT_EQ(desc->BestColWidth, 60);

    const tTableFldInfo* plain = view->AddCalcRecField(v, ftString, "Gain", "Gain", -1, 0);
    EXPECT_FALSE(plain->IsLookUpField);
    EXPECT_EQ(plain->MaxLength, 0);

    const tTableFldInfo* money = view->AddCalcRecField(v, ftCurrency, "Total", "Total", -1, 0);
    EXPECT_EQ(money->BestColWidth, 60);
    EXPECT_EQ(money->MaxValue, 90'000'000'000'000.0);
    EXPECT_EQ(money->SummaryType, tQVSummaryTypes::sm_ComputeSum);
    EXPECT_FALSE(money->StripTrailingDecZeros);
    EXPECT_EQ(money->Alignment, TAlignment::taRightJustify);
    EXPECT_EQ(money->DecimalAlignGrp, tDecAlignGroupTypes::dtgAmount);

    // A float differs from a currency column: its limit is 1e18 instead of 9e13, it strips
    // trailing zeros, and it gets no sum.
    const tTableFldInfo* ratio = view->AddCalcRecField(v, ftFloat, "Ratio", "Ratio", -1, 0);
    EXPECT_EQ(ratio->MinValue, -1e18);
    EXPECT_TRUE(ratio->StripTrailingDecZeros && ratio->DisplayLargeNumAsShortName);
    EXPECT_EQ(ratio->SummaryType, tQVSummaryTypes::sm_None);
}

TEST_F(ViewBaseTest, ApplyFldOrderToViewRenumbersListedFields) {
    auto view = TTabBase::Create<ProbeView>(kTransactions, nullptr, false);
    TViewInfoObj v;
    for (int id : {1, 2, 3}) {
        v.TableFldList.push_back(std::make_unique<tTableFldInfo>());
        v.TableFldList.back()->FldNumber = static_cast<std::uint8_t>(id);
        // Starting at 50 makes an untouched field visible. Field 2 is missing from the order array
        // and must still show 50 afterwards, while 3 and 1 get positions 1 and 2.
        v.TableFldList.back()->FldOrder = 50;
    }
    const TOrderArray order{3, 1, 0};
    view->ApplyFldOrderToView(v, &order);
    EXPECT_EQ(v.TableFldList[0]->FldOrder, 2);
    EXPECT_EQ(v.TableFldList[1]->FldOrder, 50);
    EXPECT_EQ(v.TableFldList[2]->FldOrder, 1);
}

// ---- queries of a view

TEST_F(ViewBaseTest, SortFieldsComeFromTheSortArray) {
    auto view = TTabBase::Create<ProbeView>(kTransactions, nullptr, false);
    StringList names;
    SortInfoRecType info{true, &names};
    // The result is true when there is nothing to report. A view without a sort array returns true
    // and leaves the names empty, while a filled list comes with false.
    EXPECT_TRUE(view->GetSortFieldsInfo(kTransactions, info));
    EXPECT_EQ(names.Count(), 0);

    // Eleven entries are given and nine names are expected, so the call stops at nine. The first
    // entry, 2, gives PTR_ClientAccountNumber.
    const TSortArray sort{2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    view->pSortAry = &sort;
    EXPECT_FALSE(view->GetSortFieldsInfo(kTransactions, info));
    EXPECT_FALSE(info.GlobDescending);
    ASSERT_EQ(names.Count(), 9);
    EXPECT_EQ(names[0], "PTR_ClientAccountNumber");
    EXPECT_EQ(names.Tag(0), 0);  // ascending

    // Emptied so that the comparison below sees the names of the next call alone. There the zero
    // after the first entry ends the sort, and field 4 behind it isn't reached.
    names.Clear();
    const TSortArray stopped{3, 0, 4};
    view->pSortAry = &stopped;
    EXPECT_FALSE(view->GetSortFieldsInfo(kTransactions, info));
    EXPECT_EQ(names.CommaText(), "PTR_Date");
}

TEST_F(ViewBaseTest, FieldSetQueries) {
    auto view = TTabBase::Create<ProbeView>(kTransactions, nullptr, false);
    // The ids differ from set to set, so a set that a query forgot, or took by mistake, shows up
    // as a wrong member in the comparison.
    const ByteSet blankZero{20}, largeNum{21}, customDraw{30}, quantity{11}, readOnly{22}, hidden{1, 48};
    view->pBlankZeroFlds = &blankZero;
    view->pLargeNumAsStringFlds = &largeNum;
    view->pCustomDrawFldSet = &customDraw;
    view->pQuantityFlds = &quantity;
    view->pReadOnlyFlds = &readOnly;
    view->pAlwaysNonVisFlds = &hidden;
    const ByteSet dates = FieldIdsOfType(kTransactions, ftDate) | FieldIdsOfType(kTransactions, ftDateTime);
    EXPECT_EQ(view->GetTextManipulationFldSet(kTransactions), (ByteSet{20, 21, 30, 11} | dates));
    // With false the result joins the frozen, custom-drawn and read-only fields. With true it
    // widens to ids 1 to 255, whatever the view's sets hold.
    EXPECT_EQ(view->GetColorManipulationFldSet(kTransactions, false),
              (FrozenColorFieldSet(kTransactions) | ByteSet{30, 22}));
    EXPECT_EQ(view->GetColorManipulationFldSet(kTransactions, true), ByteSet::Range(1, 255));
    // Without a required set the match keys count as not-null; with one, that set does.
    EXPECT_EQ(view->GetNotNullFldSet(), PrimaryKeyFieldSet(kTransactions) | MatchKeyFieldSet(kTransactions));
    const ByteSet required{21};
    view->pRequiredFlds = &required;
    // Field 1 is still there because primary keys count as not-null in either case. The view's own
    // set replaces the match keys, not the keys.
    EXPECT_EQ(view->GetNotNullFldSet(), (ByteSet{1, 21}));

    auto visible = view->GetUserVisibleFldsList(kTransactions);
    // The two fields in the hidden set account for the difference of two. As field 1 is among
    // them, the list opens with field 2, written as name, equals sign and label.
    EXPECT_EQ(visible->Count(), static_cast<int>(FieldDefTableForRecType(kTransactions).size()) - 2);
    EXPECT_EQ((*visible)[0], "PTR_ClientAccountNumber=Client Account Number");
    EXPECT_EQ(visible->IndexOfName("PTR_TempRecord"), -1);

    EXPECT_EQ(view->GetDecAlignGroup("PTR_Quantity"), tDecAlignGroupTypes::dtgQuantity);
    // The view has type 12 but the name belongs to another table, so the decimal group is found by
    // the column name and not by the view's type.
    EXPECT_EQ(view->GetDecAlignGroup("PVL_IntraDayGain"), tDecAlignGroupTypes::dtgZeroDcml);
    EXPECT_EQ(view->GetDecAlignGroup("PTR_Symbol"), tDecAlignGroupTypes::dtgDefault);
    EXPECT_EQ(view->GetDateOrTimeType("ptr_date"), ftDate);
    EXPECT_EQ(view->GetColHdrHint(4, "PTR_Symbol"), "Symbol (PTR_Symbol)");
}

TEST_F(ViewBaseTest, LookupColumnsOfAType) {
    auto view = TTabBase::Create<ProbeView>(3, nullptr, false);
    const ByteSet joined = JoinedFieldSet(3);
    ASSERT_FALSE(joined.IsEmpty());
    auto list = view->GetLookupFldRecObjList(3);
    // Equal counts, together with the membership test in the loop, tie the list to the joined
    // columns of the table. The assertion also stops the test before a list of the wrong size is
    // walked.
    ASSERT_EQ(list->Count(), joined.Count());
    for (int i = 0; i < list->Count(); ++i) {
        const auto* obj = list->ObjectAs<TFldRecObj>(i);
        ASSERT_NE(obj, nullptr);
        const int id = FieldIdByName(3, (*list)[i]);
        EXPECT_TRUE(joined.Has(id)) << (*list)[i];
        EXPECT_EQ(obj->FieldIdStr, (*list)[i]);
        EXPECT_EQ(obj->FieldType, FieldTypeById(3, id));
        // The length is checked for text columns only, where it must agree with TextColumnWidth.
        if (obj->FieldType == ftString) {
            EXPECT_EQ(obj->FldLength, TextColumnWidth(obj->FieldIdStr));
        }
    }
}

// ---- pick lists

TEST(PickFields, ListsOfOtherTablesReadTheServerDatabaseOutsideTheProductTables) {
    struct Row {
        int srcRT;
        tListSourceTypes given, kept;
    };
    // The constructor may replace the source it is given. Lists from another table stay as they
    // are for source types 1 and 21, but switch to the server variant for 12, 50, 0 and 22.
    // Sources that don't name another table are kept.
    const Row rows[] = {
        {1, tlsFromOther, tlsFromOther},
        {21, tlsFromOtherFiltered, tlsFromOtherFiltered},
        {12, tlsFromOther, tlsFromSrvDB},
        {50, tlsFromOtherFiltered, tlsFromSrvDBFiltered},
        {0, tlsFromSelfFromOther, tlsFromSelfFromSrvDB},
        {22, tlsFromSelfFromOtherFiltered, tlsFromSelfFromSrvDBFiltered},
        {12, tlsFromSelf, tlsFromSelf},
        {50, tlsFromSrvCustom, tlsFromSrvCustom},
    };
    for (const Row& r : rows) {
        const TPickFields p(r.srcRT, 2, 3, r.given, 4, 5, 6);
        EXPECT_EQ(p.ListSource, r.kept) << r.srcRT << " " << static_cast<int>(r.given);
        EXPECT_EQ(p.FilterRelnType, " = ");
    }
    TPickFldsList list(12);
    // The third argument is the field that receives the list. Field 4 has rules at positions 0 and
    // 2 and the search returns the first of them. A field without a rule gives -1.
    list.Add(std::make_unique<TPickFields>(19, 1, 4, tlsFromOther, 0, 0, 0));
    list.Add(std::make_unique<TPickFields>(19, 2, 7, tlsFromOther, 0, 0, 0));
    list.Add(std::make_unique<TPickFields>(19, 3, 4, tlsFromOther, 0, 0, 0));
    EXPECT_EQ(list.FieldInList(4), 0);
    EXPECT_EQ(list.FieldInList(7), 1);
    EXPECT_EQ(list.FieldInList(9), -1);
}

// Walks the rules in order and expects neighbours with the same source table to share a group. Six
// rules make four groups: two of table 19, one filtered of table 3, two of table 12, and one
// custom.
TEST_F(ViewBaseTest, GroupedPickListsCloseAtEachChangeOfSource) {
    auto view = TTabBase::Create<ProbeView>(kTransactions, nullptr, false);
    TObjectList none;
    // True means that no rules were found, so an empty rule list leaves the output untouched. With
    // rules present the same calls return false.
    EXPECT_TRUE(view->GetGroupedPickListInfo(kTransactions, none));
    EXPECT_TRUE(view->GetPickListInfo(kTransactions, none));

    auto& rules = *view->PickFldsList;
    rules.Add(std::make_unique<TPickFields>(19, Id(19, "SLF_Symbol"), Ptr("PTR_Symbol"), tlsFromOther, 0, 0, 0));
    rules.Add(std::make_unique<TPickFields>(19, Id(19, "SLF_Description"), Ptr("PTR_Description"), tlsFromOther, 0, 0,
                                            0));
    // A filtered rule also names the two columns to compare: the tax identifier of the source
    // table and that of table 1, joined by the default relation " = ".
    rules.Add(std::make_unique<TPickFields>(3, Id(3, "ADT_ClientAccountNumber"), Ptr("PTR_ClientAccountNumber"),
                                            tlsFromOtherFiltered, Id(3, "ADT_TaxIdentifier"),
                                            Id(1, "CDT_TaxIdentifier"), 1));
    rules.Add(std::make_unique<TPickFields>(12, Ptr("PTR_TAC"), Ptr("PTR_TAC"), tlsFromSelf, 0, 0, 0));
    rules.Add(std::make_unique<TPickFields>(12, Ptr("PTR_Strategy"), Ptr("PTR_Strategy"), tlsFromOther, 0, 0, 0));
    rules.Add(std::make_unique<TPickFields>(0, 0, Ptr("PTR_TradeCounterParty"), tlsFromSrvCustom, 0, 0, 0));

    TObjectList groups;
    EXPECT_FALSE(view->GetGroupedPickListInfo(kTransactions, groups));
    ASSERT_EQ(groups.Count(), 4);

    const auto* securities = groups.ItemAs<TGroupedPickListInfoType>(0);
    ASSERT_NE(securities, nullptr);
    // The cast gives null when the object isn't of the type asked for, which proves that an
    // unfiltered group is built as the plain grouped class.
    EXPECT_EQ(groups.ItemAs<TFilteredGrpPickListInfoType>(0), nullptr);
    EXPECT_EQ(securities->PickListFldNames->CommaText(), "PTR_Symbol,PTR_Description");
    EXPECT_EQ(securities->SourceFieldNames->CommaText(), "SLF_Symbol,SLF_Description");
    // The tag of each source name holds that rule's own list source as an integer, so the
    // information survives even where the group has no common source.
    EXPECT_EQ(securities->SourceFieldNames->Tag(1), static_cast<int>(tlsFromOther));
    EXPECT_EQ(securities->SourceTableType, 19);
    EXPECT_EQ(securities->ListSource, tlsFromOther);

    const auto* filtered = groups.ItemAs<TFilteredGrpPickListInfoType>(1);
    ASSERT_NE(filtered, nullptr);
    EXPECT_EQ(filtered->PickListFldNames->CommaText(), "PTR_ClientAccountNumber");
    EXPECT_EQ(filtered->SrcFilterFldName, "ADT_TaxIdentifier");
    EXPECT_EQ(filtered->DestFilterFldName, "CDT_TaxIdentifier");
    EXPECT_EQ(filtered->FilterRelationType, " = ");
    EXPECT_EQ(filtered->ListSource, tlsFromOtherFiltered);

    // Two rules of the same table with different sources share a group with no common source.
    const auto* own = groups.ItemAs<TGroupedPickListInfoType>(2);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->PickListFldNames->CommaText(), "PTR_TAC,PTR_Strategy");
    EXPECT_EQ(own->ListSource, tlsNone);
    // The rule was added with tlsFromOther, but TPickFields changed it to tlsFromSrvDB because its
    // source table is 12. That differs from the tlsFromSelf of its neighbour, hence tlsNone for
    // the group.
    EXPECT_EQ(own->SourceFieldNames->Tag(1), static_cast<int>(tlsFromSrvDB));

    const auto* custom = groups.ItemAs<TBasePickListInfoType>(3);
    // A custom list has no source table or source columns. It is therefore built as the base
    // class, and the cast to the grouped class on the next line must fail.
    ASSERT_NE(custom, nullptr);
    EXPECT_EQ(groups.ItemAs<TGroupedPickListInfoType>(3), nullptr);
    EXPECT_EQ(custom->PickListFldNames->CommaText(), "PTR_TradeCounterParty");
    EXPECT_EQ(custom->ListSource, tlsFromSrvCustom);

    TObjectList each;
    EXPECT_FALSE(view->GetPickListInfo(kTransactions, each));
    // The ungrouped query gives one item per rule, so the two rules of table 19 stay apart and
    // item 1 holds SLF_Description alone.
    ASSERT_EQ(each.Count(), rules.Count());
    EXPECT_EQ(each.ItemAs<TGroupedPickListInfoType>(1)->SourceFieldNames->CommaText(), "SLF_Description");

    // Compares addresses: the call hands back the view's own rule, not a copy. A field without a
    // rule and an unknown name both give null.
    EXPECT_EQ(view->GetAPickListItem(kTransactions, "PTR_Strategy"), rules.Items[4].get());
    EXPECT_EQ(view->GetAPickListItem(kTransactions, "PTR_Date"), nullptr);
    EXPECT_EQ(view->GetAPickListItem(kTransactions, "NoSuchField"), nullptr);
}

// ---- focus

TEST_F(ViewBaseTest, FocusFollowsThePreviousView) {
    auto view = TTabBase::Create<ProbeView>(kTransactions, nullptr, false);
    struct Row {
        int viewType, prev;
        const char* field;
    };
    // The field named belongs to the previous view's table. Coming from type 3 to type 1 gives an
    // ADT_ column, and coming from 1 to 3 gives a CDT_ column. An empty string means that the pair
    // has no field to carry over.
    const Row rows[] = {
        {1, 3, "ADT_TaxIdentifier"},        {1, 2, ""},
        {3, 1, "CDT_TaxIdentifier"},        {3, 13, "PVL_ClientAccountNumber"},
        {3, 29, "PFL_PortfolioId"},         {3, 28, "COL_CustodAcctNum"},
        {12, 5, "ARC_Symbol"},              {12, 14, ""},
        {14, 0, "PPO_ClientAccountNumber"}, {13, 27, "CRG_PfAcctNumber"},
        {17, 15, "PLS_ClientAccountNumber"}, {29, 30, ""},
        {19, 18, "PFC_FundSymbol"},         {23, 22, "SNH_Symbol"},
        {20, 6, "AAL_Symbol"},              {19, 13, ""},
        {30, 17, "PFT_PortfolioId"},        {30, 13, "PVL_ClientAccountNumber"},
    };
    for (const Row& r : rows) {
        bool first = false, prior = false;
        // A value that no rule could produce, so pairs without a field show whether the call
        // really empties its output.
        std::string field = "stale";
        view->GetFocusInfo(r.viewType, r.prev, first, prior, field);
        EXPECT_EQ(field, r.field) << r.viewType << " from " << r.prev;
        EXPECT_TRUE(prior);
        EXPECT_EQ(first, view->FocusFirstSet.Has(r.viewType));
    }
    // Every field the rules can name exists in its table.
    for (int v = 0; v <= 106; ++v)
        for (int p = 0; p <= 106; ++p) {
            // Tries all 107 by 107 pairs of types, not just those listed above. Any name that
            // comes back is traced through its prefix to its table and must exist there.
            bool first = false, prior = false;
            std::string field;
            view->GetFocusInfo(v, p, first, prior, field);
            if (!field.empty()) {
                EXPECT_GT(FieldIdByName(RecTypeFromFieldName(field), field), 0) << field;
            }
        }
}

// ---- classless functions

TEST(TabViewFunctions, BuildSelectFieldList) {
    struct Row {
        int rt;
        ByteSet set;
        bool keysOut;
        const char* expected;
    };
    const Row rows[] = {
        {12, {}, false, "PTR_Sequence,PTR_ClientAccountNumber,PTR_Date,PTR_TAC"},
        {12, {}, true, ""},
        {12, {16}, true, "PTR_AccruedInt,PTR_ProgCtrlBits"},
        {12, {4}, true, "PTR_Symbol"},
        {23, {9}, true, "SPH_Close,SPH_Close8"},
        {23, {}, false, "SPH_Sequence,SPH_Symbol,SPH_Date"},
        {12, {200}, true, ""},  // beyond the table
        {104, {1, 2}, false, ""},
    };
    for (const Row& r : rows)
        EXPECT_EQ(BuildSelectFieldList(r.rt, r.set, r.keysOut), r.expected) << r.rt << " " << r.expected;
    EXPECT_EQ(FieldListForOneField(12, 16), "PTR_AccruedInt,PTR_ProgCtrlBits");
    EXPECT_EQ(FieldListForOneField(12, 3), "PTR_Date");
}

TEST(TabViewFunctions, KeyLikeFieldOfEachType) {
    using Fn = int (*)(int);
    // A function pointer in each row lets one loop test several lookups. The label is there for
    // the failure message, which couldn't otherwise tell the functions apart.
    struct Row {
        const char* what;
        Fn fn;
        int rt;
        const char* field;  // "" for none
    };
    const Row rows[] = {
        {"ctrl", ProgCtrlBitsFieldId, 1, "CDT_ProgCtrlBits"},   {"ctrl", ProgCtrlBitsFieldId, 3, "ADT_ProgCtrlFlags"},
        {"ctrl", ProgCtrlBitsFieldId, 4, "ATB_ProgCtrlBits"},   {"ctrl", ProgCtrlBitsFieldId, 5, "ARC_ProgCtrlBits"},
        {"ctrl", ProgCtrlBitsFieldId, 12, "PTR_ProgCtrlBits"},  {"ctrl", ProgCtrlBitsFieldId, 13, "PVL_ProgCtrlBits"},
        {"ctrl", ProgCtrlBitsFieldId, 14, "PPO_ProgCtrlBits"},  {"ctrl", ProgCtrlBitsFieldId, 16, "PFA_ProgCtrlBits"},
        {"ctrl", ProgCtrlBitsFieldId, 17, "PFT_ProgCtrlBits"},  {"ctrl", ProgCtrlBitsFieldId, 19, "SLF_ProgCtrlBits"},
        {"ctrl", ProgCtrlBitsFieldId, 20, "SLC_ProgCtrlBits"},  {"ctrl", ProgCtrlBitsFieldId, 27, "CRG_ProgCtrlBits"},
        {"ctrl", ProgCtrlBitsFieldId, 28, "COL_ProgCtrlBits"},  {"ctrl", ProgCtrlBitsFieldId, 29, "PFL_ProgCtrlBits"},
        {"ctrl", ProgCtrlBitsFieldId, 30, "PFS_ProgCtrlBits"},  {"ctrl", ProgCtrlBitsFieldId, 102, "ABP_ProgCtrlBits"},
        {"ctrl", ProgCtrlBitsFieldId, 106, "ABP_ProgCtrlBits"}, {"ctrl", ProgCtrlBitsFieldId, 2, ""},
        {"acct", AccountFieldId, 3, "ADT_ClientAccountNumber"}, {"acct", AccountFieldId, 4, "ATB_ClientAccountNumber"},
        {"acct", AccountFieldId, 5, "ARC_ClientAccountNumber"}, {"acct", AccountFieldId, 8, "ANT_ClientAccountNumber"},
        {"acct", AccountFieldId, 9, "ASA_ClientAccountNumber"}, {"acct", AccountFieldId, 12, "PTR_ClientAccountNumber"},
        {"acct", AccountFieldId, 13, "PVL_ClientAccountNumber"}, {"acct", AccountFieldId, 14, "PPO_ClientAccountNumber"},
        {"acct", AccountFieldId, 15, "PLS_ClientAccountNumber"}, {"acct", AccountFieldId, 16, "PFA_PortfolioId"},
        {"acct", AccountFieldId, 17, "PFT_PortfolioId"},        {"acct", AccountFieldId, 18, "PFC_PortfolioId"},
        {"acct", AccountFieldId, 29, "PFL_PortfolioId"},        {"acct", AccountFieldId, 30, "PFS_PortfolioId"},
        {"acct", AccountFieldId, 27, "CRG_CustodAcctNum"},      {"acct", AccountFieldId, 28, "COL_CustodAcctNum"},
        {"acct", AccountFieldId, 103, "ATD_ClientAccountNumber"}, {"acct", AccountFieldId, 1, ""},
        {"sym", SymbolFieldId, 4, "ATB_Symbol"},                {"sym", SymbolFieldId, 5, "ARC_Symbol"},
        {"sym", SymbolFieldId, 12, "PTR_Symbol"},               {"sym", SymbolFieldId, 14, "PPO_Symbol"},
        {"sym", SymbolFieldId, 15, "PLS_Symbol"},               {"sym", SymbolFieldId, 19, "SLF_Symbol"},
        {"sym", SymbolFieldId, 20, "SLC_Symbol"},               {"sym", SymbolFieldId, 26, "SMF_Symbol"},
        {"sym", SymbolFieldId, 22, "SNH_Symbol"},               {"sym", SymbolFieldId, 23, "SPH_Symbol"},
        {"sym", SymbolFieldId, 24, "SDH_Symbol"},               {"sym", SymbolFieldId, 25, "SFH_Symbol"},
        {"sym", SymbolFieldId, 27, "CRG_Symbol"},               {"sym", SymbolFieldId, 28, "COL_Symbol"},
        {"sym", SymbolFieldId, 6, ""},
        {"date", DateFieldId, 4, "ATB_ExecDate"},               {"date", DateFieldId, 5, "ARC_ReconDate"},
        {"date", DateFieldId, 6, "AAL_AllocationDate"},         {"date", DateFieldId, 8, "ANT_CreateDate"},
        {"date", DateFieldId, 10, "AIR_Date"},                  {"date", DateFieldId, 12, "PTR_Date"},
        {"date", DateFieldId, 13, "PVL_Date"},                  {"date", DateFieldId, 14, "PPO_Date"},
        {"date", DateFieldId, 17, "PFT_Date"},                  {"date", DateFieldId, 27, "CRG_AsOfDate"},
        {"date", DateFieldId, 28, "COL_AsOfDate"},              {"date", DateFieldId, 30, "PFS_Date"},
        {"date", DateFieldId, 103, "ATD_Date"},                 {"date", DateFieldId, 7, "AFR_EffectiveDate"},
        {"date", DateFieldId, 11, "ATX_Date"},                  {"date", DateFieldId, 102, "ABP_Date"},
        {"date", DateFieldId, 101, "ABV_Date"},                 {"date", DateFieldId, 19, ""},
        {"rep", RepIdFieldId, 1, "CDT_RepId"},                  {"rep", RepIdFieldId, 4, "ATB_RepID"},
        {"rep", RepIdFieldId, 5, "ARC_RepId"},                  {"rep", RepIdFieldId, 6, "AAL_RepId"},
        {"rep", RepIdFieldId, 7, "AFR_RepId"},                  {"rep", RepIdFieldId, 10, "AIR_RepID"},
        {"rep", RepIdFieldId, 11, "ATX_RepId"},                 {"rep", RepIdFieldId, 27, "CRG_RepId"},
        {"rep", RepIdFieldId, 28, "COL_RepId"},                 {"rep", RepIdFieldId, 3, ""},
    };
    for (const Row& r : rows) {
        // An empty name stands for id 0. Other names go through Id, which reports a name that is
        // missing from the table, so a typing error can't pass as "no field".
        const int expected = *r.field == '\0' ? 0 : Id(r.rt, r.field);
        EXPECT_EQ(r.fn(r.rt), expected) << r.what << " of " << r.rt;
    }
    // Takes both kinds of miss: -1 and 300 lie outside the tables, while 0, 104 and 255 lie inside
    // but have no entry.
    for (int rt : {-1, 0, 104, 255, 300}) {
        EXPECT_EQ(AccountFieldId(rt), 0);
        EXPECT_EQ(ProgCtrlBitsFieldId(rt), 0);
        EXPECT_TRUE(RepIdFieldSet(rt).IsEmpty());
    }
    EXPECT_EQ(RepIdFieldSet(4), ByteSet{Id(4, "ATB_RepID")});
}

TEST(TabViewFunctions, SequenceAndTempRecordFields) {
    // Runs one step past either end of the valid range. The expected condition is written out by
    // hand rather than read from the code under test, so a change to the set of types shows up
    // here.
    for (int rt = -1; rt <= 256; ++rt) {
        const bool hasSequence = (rt >= 4 && rt <= 8) || (rt >= 10 && rt <= 18) || (rt >= 21 && rt <= 25) ||
                                 (rt >= 27 && rt <= 30) || rt == 51 || rt == 53 || rt == 54 ||
                                 (rt >= 100 && rt <= 106 && rt != 104);
        EXPECT_EQ(SequenceFieldId(rt), hasSequence ? 1 : -1) << rt;
    }
    EXPECT_EQ(SequenceFieldName(12), "PTR_Sequence");
    EXPECT_EQ(SequenceFieldName(106), "ABP_Sequence");
    EXPECT_EQ(SequenceFieldName(19), "");
    EXPECT_EQ(SequenceFieldName(51), "");  // no field list
    EXPECT_EQ(TempRecordFieldName(12), "PTR_TempRecord");
    EXPECT_EQ(TempRecordFieldName(3), "ADT_TempRecord");
    EXPECT_EQ(TempRecordFieldName(104), "");
}

TEST(TabViewFunctions, FieldClassesByName) {
    EXPECT_TRUE(IsAccountIdField(1, Id(1, "CDT_TaxIdentifier")));
    EXPECT_TRUE(IsAccountIdField(2, Id(2, "CBF_BenefTaxID")));
    EXPECT_TRUE(IsAccountIdField(3, Id(3, "ADT_BillingAcctNum")));
    // Field 2 is the one added by number for types 8 and 12 to 15, so this fails if the account
    // number moves to another column of the transactions table.
    EXPECT_TRUE(IsAccountIdField(12, 2));
    EXPECT_TRUE(IsAccountIdField(30, Id(30, "PFS_PortfolioId")));
    EXPECT_FALSE(IsAccountIdField(12, 3));
    EXPECT_FALSE(IsAccountIdField(19, 1));
    EXPECT_TRUE(IsDescriptiveTextField(1, Id(1, "CDT_Otheraddress")));
    EXPECT_TRUE(IsDescriptiveTextField(22, Id(22, "SNH_Note")));
    EXPECT_TRUE(IsDescriptiveTextField(26, Id(26, "SMF_Description")));
    EXPECT_FALSE(IsDescriptiveTextField(12, 4));

    struct Row {
        int rt;
        const char* field;
        char category;
    };
    const Row rows[] = {{12, "PTR_Date", 'D'},      {17, "PFT_Date", 'D'},       {12, "PTR_IsShort", 'S'},
                        {4, "ATB_TAC", 'T'},        {4, "ATB_Lot", 'Q'},         {17, "PFT_NAVprice", 'P'},
                        {12, "PTR_PriceFactor", 'R'}, {4, "ATB_CommisLocal", 'C'}, {4, "ATB_OtherFeesLocal", 'F'},
                        {12, "PTR_AccruedIntLocal", 'I'}, {4, "ATB_LocalAmt", 'L'}, {17, "PFT_TaxWithHeld", 'W'},
                        {12, "PTR_XRate", 'X'},     {12, "PTR_AuxBase", 'A'},    {12, "PTR_Description", ' '}};
    for (const Row& r : rows) EXPECT_EQ(TransactionFieldCategory(r.rt, Id(r.rt, r.field)), r.category) << r.field;
    // PPO_Date is a date column, but type 14 has no category row and gives a blank. The next check
    // passes an id too large for a row, which must be caught before indexing.
    EXPECT_EQ(TransactionFieldCategory(14, Id(14, "PPO_Date")), ' ');
    EXPECT_EQ(TransactionFieldCategory(12, 300), ' ');

    EXPECT_EQ(DefaultOneFieldSet(12), (ByteSet{Ptr("PTR_PriceFactor"), Ptr("PTR_XRate"), Ptr("PTR_AuxXRate")}));
    // Both types read the same ABP_ names, so they must agree. Two such names are listed, for the
    // price factor and the exchange rate, which explains the count on the next line.
    EXPECT_EQ(DefaultOneFieldSet(106), DefaultOneFieldSet(102));
    EXPECT_EQ(DefaultOneFieldSet(102).Count(), 2);
    EXPECT_EQ(DefaultOneFieldSet(19).Count(), 6);
    EXPECT_TRUE(DefaultOneFieldSet(1).IsEmpty());
}

TEST(TabViewFunctions, FrozenColorFieldSet) {
    // Shows the parts of a set: 1 is the key, 2 and 3 come from the sequence rule, and the flag is
    // added by name. Type 13 has the same plus one extra column.
    EXPECT_EQ(FrozenColorFieldSet(12), (ByteSet{1, 2, 3, Ptr("PTR_IsFrozen")}));
    EXPECT_EQ(FrozenColorFieldSet(13), (ByteSet{1, 2, 3, Id(13, "PVL_IsFrozen"), Id(13, "PVL_Value")}));
    // The extras cover columns 2 to 13 and the primary key supplies column 1, which closes the
    // range.
    EXPECT_EQ(FrozenColorFieldSet(1), ByteSet::Range(1, 13).Include(Id(1, "CDT_IsFrozen")));
    EXPECT_EQ(FrozenColorFieldSet(19), ByteSet::Range(1, 8).Include(Id(19, "SLF_IsFrozen")));
    EXPECT_EQ(FrozenColorFieldSet(20),
              (ByteSet{1, Id(20, "SLC_IsFrozen"), Id(20, "SLC_Symbol"), Id(20, "SLC_LatestPriceDate")}));
    // Column 1 is absent here: neither the sequence rule nor the extras of type 16 add it, and the
    // expected set starts at 2.
    EXPECT_EQ(FrozenColorFieldSet(16), ByteSet::Range(2, 9).Include(Id(16, "PFA_IsFrozen")));
    EXPECT_TRUE(FrozenColorFieldSet(17).Has(Id(17, "PFT_FAccountNum")));
    EXPECT_EQ(FrozenColorFieldSet(106), FrozenColorFieldSet(102));
    EXPECT_TRUE(FrozenColorFieldSet(53).IsEmpty());  // no frozen flag
    EXPECT_TRUE(FrozenColorFieldSet(104).IsEmpty());
}

TEST(TabViewFunctions, GridColors) {
    struct Row {
        int rt;
        TColor base, frozen;
    };
    const Row rows[] = {{1, 0xFFE0E0, 0xDDDDA0}, {28, 0xFFD7D7, 0xDDDDA0}, {30, 0xA0FFFF, 0x7CCCCC},
                        {21, 0xD7FFD7, 0x80EE80}, {22, 0xD0E0F0, 0xBDCFDE}, {100, 0x80FFFF, 0x7CCCCC},
                        {106, 0xFFD0D0, 0x7CCCCC}, {103, 0xFFD7D7, clWhite}, {53, 0x123456, clWhite}};
    for (const Row& r : rows) {
        // The base starts with a marker value. Type 53 belongs to no family, so it must come back
        // unchanged while the frozen colour turns white.
        TColor base = 0x123456, frozen = 0;
        GridColorsForRecType(r.rt, base, frozen);
        EXPECT_EQ(base, r.base) << r.rt;
        EXPECT_EQ(frozen, r.frozen) << r.rt;
    }
}

TEST(TabViewFunctions, NamesAndPositions) {
    // The output follows the table, not the order in the braces, so field 3 precedes field 4. Id
    // 200 is beyond the table and leaves no trace.
    EXPECT_EQ(CustomDrawFieldListText(12, ByteSet{4, 3, 200}, ByteSet{4}), "PTR_Date=,LkpDesc_PTR_Symbol=");
    EXPECT_EQ(CustomDrawFieldListText(12, {}, {}), "");

    const TOrderArray order{5, 3, 0, 7};
    EXPECT_EQ(OrderPosition(&order, 3), 2);
    EXPECT_EQ(OrderPosition(&order, 7), 0);  // after the end mark
    EXPECT_EQ(OrderPosition(&order, 9), 0);
    EXPECT_EQ(OrderPosition(nullptr, 5), 0);

    struct Row {
        std::string_view name;
        int rt, id;
    };
    const Row rows[] = {{"PTR_Date", 12, 3},           {"ptr_date", 12, 3},       {"ABP_Date", 102, Id(102, "ABP_Date")},
                        {"Date", 0, -1},                {"XYZ_Date", 0, 0},        {"LkpDesc_PTR_Symbol", 0, 0},
                        {"PTR_NoSuchField", 12, 0}};
    for (const Row& r : rows) {
        // Starts at a value that none of the rows expects, so a path that forgets to set the id is
        // noticed.
        int id = 99;
        EXPECT_EQ(RecTypeAndFieldIdFromName(r.name, id), r.rt) << r.name;
        EXPECT_EQ(id, r.id) << r.name;
        // Both functions must find the same type, although one of them searches with the whole
        // prefix and the other cuts it to four characters first. "LkpDesc_PTR_Symbol" puts this to
        // the test.
        EXPECT_EQ(RecTypeFromFieldName(r.name), r.rt) << r.name;
    }

    for (std::string_view joined : {"ADT_CDT_Family", "  PTR_SLF_Description "}) EXPECT_TRUE(IsJoinedFieldName(joined));
    // The near misses: no second prefix, nothing behind the second underscore, a different
    // character at index 7, and an empty name.
    for (std::string_view plain : {"ADT_Family", "ADT_CDT_", "ADT_CDTxFamily", ""}) EXPECT_FALSE(IsJoinedFieldName(plain));
    const ByteSet joined = JoinedFieldSet(3);
    // Goes up to the largest possible id and so passes the end of the table, where the set must
    // have no members.
    for (int id = 1; id <= kMaxFieldId; ++id)
        EXPECT_EQ(joined.Has(id), IsJoinedFieldName(FieldNameById(3, id))) << id;

    EXPECT_EQ(FieldLabelById(12, 3), "Date");
    EXPECT_EQ(FieldLabelById(12, 0), "");
    EXPECT_EQ(FieldLabelById(104, 1), "");
    EXPECT_EQ(ReportSchedulingFieldName(1), FieldNameById(53, 1));

    StringList lines;
    lines.Add("PTR_Symbol=AAPL");
    lines.Add("PTR_Date=2024-01-02");
    // Only the part before the equals sign matters. PTR_Date is field 3 and matches the first set,
    // while neither line names field 2.
    EXPECT_TRUE(AnyNameInFieldSet(12, ByteSet{3}, lines));
    EXPECT_FALSE(AnyNameInFieldSet(12, ByteSet{2}, lines));
}

TEST(TabViewFunctions, VarTypes) {
    const std::pair<TFieldType, int> rows[] = {
        {ftString, 256}, {ftSmallint, 2}, {ftInteger, 3}, {ftWord, 18},     {ftBoolean, 11}, {ftFloat, 5},
        {ftCurrency, 6}, {ftBCD, 6},      {ftFMTBcd, 6},  {ftDate, 7},      {ftTime, 7},     {ftDateTime, 7},
        {ftLargeint, 20}, {ftMemo, 257},  {ftUnknown, 257}};
    for (const auto& [type, code] : rows) EXPECT_EQ(VarTypeForFieldType(type), code) << static_cast<int>(type);
    EXPECT_EQ(FieldVarType(12, 3), 7);
    // An id beyond the table has no data type and falls through to the same default code as a
    // memo.
    EXPECT_EQ(FieldVarType(12, 200), 257);
}

// Checks the edges of the 32-bit range: bit 31, where the sign sits, and positions outside 0 to
// 31, which read as unset and leave the value unchanged when written.
TEST(TabViewFunctions, BitsAndNibbles) {
    EXPECT_TRUE(IsBitSet(5, 0));
    EXPECT_FALSE(IsBitSet(5, 1));
    EXPECT_TRUE(IsBitSet(INT32_MIN, 31));
    EXPECT_FALSE(IsBitSet(-1, 32));
    EXPECT_FALSE(IsBitSet(-1, -1));
    EXPECT_EQ(SetOrClearBit(0, 31, true), INT32_MIN);
    EXPECT_EQ(SetOrClearBit(7, 1, false), 5);
    EXPECT_EQ(SetOrClearBit(7, 40, false), 7);
    EXPECT_EQ(SetNibble(0x1234, 4, 0xA), 0x12A4);
    // A nibble value wider than four bits is cut, so 0x1F is stored as 0xF and the bits above it
    // stay clear.
    EXPECT_EQ(SetNibble(0, 0, 0x1F), 0xF);
    EXPECT_EQ(SetNibble(0, 28, 0xF), static_cast<std::int32_t>(0xF0000000u));

    MemDataSet ds;
    ds.AddFieldDef("Bits", ftInteger);
    ds.CreateDataSet();
    // Opens a new record so that the field has a row to hold its value for the steps below.
    ds.Append();
    Field& bits = ds.FieldByName("Bits");
    // Setting bit 0 gives 0x0151, and clearing bit 4, worth 0x10, then gives 0x0141. The nibble at
    // shift 8 is thus 1 and the one at shift 4 is 4.
    bits.SetAsInteger(0x0150);
    SetOrClearFieldBit(bits, 0, true);
    SetOrClearFieldBit(bits, 4, false);
    EXPECT_EQ(bits.AsInteger(), 0x0141);
    EXPECT_EQ(GetFieldNibble(bits, 8), 1);
    EXPECT_EQ(GetFieldNibble(bits, 4), 4);
    EXPECT_EQ(GetFieldNibble(bits, 40), 0);
}

// ---- table-info types

TEST(TableInfoTypes, DefaultsAndAccountHolder) {
    const tTableFldInfo fi;
    EXPECT_EQ(fi.AllowedCharSet.Count(), 256);
    EXPECT_EQ(fi.CategoryNo, -1);
    const tTableInfoObj info;
    EXPECT_EQ(info.BaseGridFont.Name, "MS Sans Serif");
    EXPECT_EQ(info.BaseGridFont.Size, 9);
    EXPECT_EQ(info.BaseGridFont.Color, clBlack);
    EXPECT_EQ(info.BaseGridColor, 0xBFBFBFu);
    EXPECT_EQ(info.FrozenGridColor, 0xC7C7C7u);

    EXPECT_EQ(TThreadInfoRec("ACCT-1").AcctNum, "ACCT-1");
    // A longer account number is cut to 22 characters without an error.
    EXPECT_EQ(TThreadInfoRec(std::string(30, 'x')).AcctNum, std::string(22, 'x'));
    // Cut by characters: 21 plain ones and a two-byte one stay whole.
    std::string mixed = std::string(21, 'a') + "\xC3\xA9\xC3\xA9";
    // The input has 23 characters in 25 bytes. Keeping 22 characters takes 23 bytes, whereas a cut
    // at 22 bytes would have split the two-byte character and left half of it.
    EXPECT_EQ(TThreadInfoRec(mixed).AcctNum, std::string(21, 'a') + "\xC3\xA9");
}

// Counts its living instances in an int of the caller. It keeps a reference, so that int must
// outlive the objects, which is why the test declares it outside the block that holds the list.
struct Counted : TObject {
    explicit Counted(int& live) : live_(live) { ++live_; }
    ~Counted() override { --live_; }
    int& live_;
};

TEST(TableInfoTypes, StrObjListOwnsItsObjects) {
    int live = 0;
    {
        TQVStrObjList list;
        // The list takes over the object created here, so the test deletes nothing itself. Three
        // of the four items get an object, and "c" goes without.
        list.AddObject("a", new Counted(live));
        list.AddObject("b", new Counted(live));
        list.Add("c");
        list.AddObject("d", new Counted(live));
        list.DeleteItemAndObj(0);
        EXPECT_EQ(live, 2);
        EXPECT_EQ(list.CommaText(), "b,c,d");
        // Index 1 is "c" after the first deletion. Removing it takes away the text and leaves the
        // count at 2, since there is no object to free.
        list.DeleteItemAndObj(1);  // an item without an object
        EXPECT_EQ(list.CommaText(), "b,d");
        // Indexes outside the list must throw and change nothing, so two objects are still alive
        // afterwards.
        EXPECT_THROW(list.DeleteItemAndObj(5), Exception);
        EXPECT_THROW(list.DeleteItemAndObj(-1), Exception);
        EXPECT_EQ(live, 2);
    }
    // The list has gone out of scope at this point, and its destructor must have freed the two
    // objects still held by "b" and "d".
    EXPECT_EQ(live, 0);
}

}  // namespace
}  // namespace qv
