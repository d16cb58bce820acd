/*
 * Checks how a report setup fills its field catalogue, option catalogue and field-name list, by
 * calling the fillers and reading the resulting entries back. Field tests first hand the setup an
 * owning list through SetRptFldsList, since the adders write into whatever list was stored there,
 * and then inspect the TRptFldObj entries. Option tests work on a bare StringList through the
 * static functions, or let a base setup fill one for a given class code. The last test runs a
 * small derived setup through SetReportLists, so the virtual fillers are reached the way a report
 * kind reaches them. The short date format and cDebugLevel are shared by the whole process, so
 * tests that change them put the old value back.
 */
#include "reports/framework/rpt_BaseRep_setup.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/QVUtils.h"
#include "foundation/QVUtils_dates.h"
#include "foundation/ShortDateFormat.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Format.h"
#include "reports/framework/testsupport/TraceCapture.h"
#include "schema/fs_Types.h"

namespace qv {
namespace {

// A kind's setup in miniature: a few fields through the adders and one option of its own.
class TinySetup : public TRptSetup {
public:
    using TRptSetup::TRptSetup;
    // The two table fields pass empty names and labels and so take their texts from the schema;
    // the computed one (type 250) brings its own. The ids 12, 7, 100 are out of numeric order,
    // which lets a test tell list order from id order.
    void SetRptFldsList(std::uint8_t iPrimeRecType, StringList* iRptFldsList, bool DesignTime) override {
        TRptSetup::SetRptFldsList(iPrimeRecType, iRptFldsList, DesignTime);
        AddStringRptFld(12, 3, 1, "", "", 1.2f, true);          // adt_clientaccountnumber
        AddDateRptFld(7, 3, 7, "", "", 0.7f);                   // adt_dateopened
        AddROIRptFld(100, 250, 0, "rf_ROI", "Return", 0.6f, 2);  // computed
    }
    // The base call has to come first because it clears the list: an option added before it would
    // be lost, and ces_ChartFilters would not be there yet to remove.
    void SetRptOptionsList(StringList& SpOptsList) override {
        TRptSetup::SetRptOptionsList(SpOptsList);
        AddSpecialOption(SpOptsList, "ces_Periodicity", "Periodicity", kEditEditor, {}, Variant("M"));
        RemoveSpecialOption(SpOptsList, "ces_ChartFilters");
    }
};

std::vector<std::string> NamesOf(const StringList& l) { return l.ToVector(); }

// Gives the report field ids in list order. The cast expects a TRptFldObj behind each entry, so
// this suits field catalogues and not option lists.
std::vector<int> IdsOf(const StringList& l) {
    std::vector<int> ids;
    for (int i = 0; i < l.Count(); ++i) ids.push_back(l.ObjectAs<TRptFldObj>(i)->RptFldId);
    return ids;
}

// Reads the stored serial numbers instead of deriving them from the position, so numbering that
// was left untouched after a deletion shows up.
std::vector<int> SerialsOf(const StringList& l) {
    std::vector<int> s;
    for (int i = 0; i < l.Count(); ++i) s.push_back(l.ObjectAs<TRptFldObj>(i)->FldSerNum);
    return s;
}

// A setup over an owning catalogue of computed string fields with the given ids.
struct Catalogue {
    // Declared before the setup, which keeps a pointer to this list: members are destroyed in
    // reverse order, so the list outlives the setup.
    StringList flds{true};
    TRptSetup setup{10};
    // Each id becomes a field named "f" plus the id, so 20 is catalogued as "f20". The adder
    // matches on names, so ids must differ within one catalogue or the second would reuse the
    // first one's entry.
    explicit Catalogue(const std::vector<int>& ids = {}) {
        setup.SetRptFldsList(12, &flds, false);
        for (int id : ids) setup.AddStringRptFld(id, 250, 0, "f" + IntToStr(id), "", 0.5f, false);
    }
};

// The user's short date format for one test.
class UserDateFormat {
public:
    // The old format is saved in the initializer, before the body replaces it. The destructor then
    // restores it even when a failed ASSERT leaves the test early.
    explicit UserDateFormat(std::string format) : saved_(QVShortDateFmt()) { SetQVShortDateFmt(std::move(format)); }
    ~UserDateFormat() { SetQVShortDateFmt(saved_); }
    // A copy would restore the saved format a second time, possibly over one set in between, so
    // copying is ruled out.
    UserDateFormat(const UserDateFormat&) = delete;
    UserDateFormat& operator=(const UserDateFormat&) = delete;

private:
    std::string saved_;
};

// The user format must be in place before the table below is built, because the date field is
// expected to carry "dd.MM.yyyy" as its own format.
TEST(RptSetupFields, TypedAddersSetTheirProfiles) {
    const UserDateFormat dates("dd.MM.yyyy");
    Catalogue c;
    TRptSetup& s = c.setup;
    struct Case {
        const char* what;
        TRptFldObj* f;
        TFieldType type;
        TRptAlignment just;
        const char* hiAction;
        const char* loAction;
        float hi, lo;
        int decType, decMax;
        const char* format;
        bool canBeGroup, wordWrap, negRed;
    };
    using enum TFieldType;
    using enum TRptAlignment;
    // The adders run while the table is initialized, in row order, which is why the serial numbers
    // come out as 1 to 9. For ranged floats a bound of 0 means no check on that side: -5 and 0
    // give a message for low values and no action for high ones. Formats follow the decimals, so 3
    // decimals on a float give "#,#.###" and 4 on a currency give "#,0.0000".
    const Case cases[] = {
        {"roi", s.AddROIRptFld(1, 250, 0, "roi", "ROI", 0.6f, 2), ftFloat, taRightJustify, "raOutOfRangeMsg",
         "raOutOfRangeMsg", 9999, -100, 1, 2, "#,0.00", false, false, false},
        {"ranged float, bounds 0", s.AddRangedFloatRptFld(2, 250, 0, "rf0", "", 0.7f, 3, 0, 0), ftFloat,
         taRightJustify, "raNoAction", "raNoAction", 0, 0, 0, 3, "#,#.###", false, false, false},
        {"ranged float, low bound only", s.AddRangedFloatRptFld(3, 250, 0, "rf1", "", 0.7f, 1, -5, 0), ftFloat,
         taRightJustify, "raNoAction", "raOutOfRangeMsg", 0, -5, 0, 1, "#,#.#", false, false, false},
        {"float", s.AddFloatRptFld(4, 250, 0, "fl", "", 0.7f, 2), ftFloat, taRightJustify, "raNoAction",
         "raNoAction", 0, 0, 0, 2, "#,#.##", false, false, false},
        {"currency, 4 decimals", s.AddCurrencyRptFld(5, 250, 0, "cur", "", 0.8f, 4), ftCurrency, taRightJustify,
         "raNoAction", "raNoAction", 0, 0, 1, 4, "#,0.0000", false, false, true},
        {"integer", s.AddIntegerRptFld(6, 250, 0, "int", "", 0.4f), ftInteger, taRightJustify, "raNoAction",
         "raNoAction", 0, 0, 1, 0, "#,0.", false, false, false},
        {"string", s.AddStringRptFld(7, 250, 0, "str", "", 1.5f, false), ftString, taLeftJustify, "raNoAction",
         "raNoAction", 0, 0, 0, 4, "", true, false, true},
        {"boolean", s.AddBooleanRptFld(8, 250, 0, "bool", "", 0.3f), ftBoolean, taLeftJustify, "raNoAction",
         "raNoAction", 0, 0, 0, 4, "", true, true, true},
        {"date", s.AddDateRptFld(9, 250, 0, "dt", "", 0.7f), ftDate, taCenter, "raOutOfRangeMsg", "raOutOfRangeMsg",
         999999, 0, 0, 4, "dd.MM.yyyy", true, false, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ASSERT_NE(k.f, nullptr);
        EXPECT_EQ(k.f->FieldType, k.type);
        EXPECT_EQ(k.f->FldJustification, k.just);
        EXPECT_EQ(k.f->HiRangeAction, k.hiAction);
        EXPECT_EQ(k.f->LowRangeAction, k.loAction);
        // Exact comparison of floats works here because the bounds are whole numbers small enough
        // for a float to hold without rounding, the largest being 999999.
        EXPECT_EQ(k.f->RangeHigh, k.hi);
        EXPECT_EQ(k.f->RangeLow, k.lo);
        EXPECT_EQ(k.f->DecimalTypeIndex, k.decType);
        EXPECT_EQ(k.f->DecimalMax, k.decMax);
        EXPECT_EQ(k.f->Format, k.format);
        EXPECT_EQ(k.f->CanBeGroup, k.canBeGroup);
        EXPECT_EQ(k.f->WordWrap, k.wordWrap);
        EXPECT_EQ(k.f->NegColorRed, k.negRed);
        // Every adder lets the field be subtotalled and grand-totalled, whatever its type.
        EXPECT_TRUE(k.f->CanSubtotal);
        EXPECT_TRUE(k.f->CanGrTotal);
        EXPECT_EQ(k.f->CommonSepIndex, 0);
    }
    // Rows are picked by position, 0 being the ROI field and 8 the date field; a row inserted
    // ahead of them shifts these indexes.
    EXPECT_EQ(cases[0].f->SufixStr, "%");
    EXPECT_EQ(cases[8].f->ZeroFmtIndex, 1);
    EXPECT_EQ(c.flds.Count(), 9);
    EXPECT_EQ(SerialsOf(c.flds), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST(RptSetupFields, GeneralAdderFixesMoneyAndReplacesTheFormat) {
    Catalogue c;
    // Currency overrides what the caller asks for: the call passes 6 decimals, decimal type 0,
    // centring and the format "given", and gets 2 decimals, type 1, right justification and
    // "#,0.00".
    TRptFldObj* f = c.setup.AddRptFld(1, 250, 0, "Money", "Money", TFieldType::ftCurrency, true, false, false, 1,
                                      0.25f, 0, 0, "given", TRptAlignment::taCenter, true, false, false, true, 0, 0,
                                      0, 0, 0, 6, TGroupDescPositionType::gdpGroupFooter);
    EXPECT_EQ(f->DecimalMax, 2);
    EXPECT_EQ(f->DecimalTypeIndex, 1);
    EXPECT_EQ(f->Format, "#,0.00");
    EXPECT_EQ(f->FldJustification, TRptAlignment::taRightJustify);
    // DoSubtotal follows the field type and not the CanSubtotal argument: this currency field
    // passes false and is subtotalled, while the integer field below passes true and is not.
    EXPECT_TRUE(f->DoSubtotal);
    EXPECT_FALSE(f->CanBeGroup);  // only text fields group
    EXPECT_EQ(f->FieldIDstr, "money");
    EXPECT_EQ(f->GroupDescPos, TGroupDescPositionType::gdpGroupFooter);

    // An integer field keeps the 6 decimals and the centring it was given, unlike currency. The
    // 50-letter name and label are both cut to 40 characters, but only the name is put in lower
    // case.
    TRptFldObj* g = c.setup.AddRptFld(2, 250, 0, std::string(50, 'N'), std::string(50, 'L'), TFieldType::ftInteger,
                                      false, true, true, 1, 0.25f, 0, 0, "given", TRptAlignment::taCenter, true, false,
                                      false, true, 0, 0, 0, 1, 0, 6, TGroupDescPositionType::gdpGroupHeader);
    EXPECT_EQ(g->FieldIDstr, std::string(40, 'n'));
    EXPECT_EQ(g->FieldLbl, std::string(40, 'L'));
    EXPECT_EQ(g->DecimalMax, 6);
    EXPECT_EQ(g->DecimalTypeIndex, 0);  // the decimal-type argument has no effect
    EXPECT_EQ(g->Format, "");
    EXPECT_EQ(g->FldJustification, TRptAlignment::taCenter);
    EXPECT_FALSE(g->DoSubtotal);
}

TEST(RptSetupFields, ReaddingANameUpdatesInPlaceAndKeepsTheSerialNumber) {
    Catalogue c({10, 20, 30});
    TRptFldObj* before = c.flds.ObjectAs<TRptFldObj>(1);
    // The name is the key, not the id: "F20" matches "f20", so the second entry takes on id 21, a
    // new label and a new type while its serial number stays 2. Pointers taken earlier still point
    // at the live entry.
    TRptFldObj* again = c.setup.AddFloatRptFld(21, 250, 0, "F20", "New label", 0.9f, 1);
    EXPECT_EQ(again, before);
    EXPECT_EQ(c.flds.Count(), 3);
    EXPECT_EQ(again->FldSerNum, 2);
    EXPECT_EQ(again->RptFldId, 21);
    EXPECT_EQ(again->FieldLbl, "New label");
    EXPECT_EQ(again->FieldType, TFieldType::ftFloat);
}

TEST(RptSetupFields, TableFieldsTakeSchemaTextsAndDataSetColumnNames) {
    struct Case {
        std::uint8_t prime, ttype;
        int fieldId;
        const char* name;
        const char* label;
        const char* column;
    };
    // A joined field's column name is prefixed once for each table passed on the way from the main
    // one. From record type 12, a field of type 3 gets "ptr_", and a field of type 1, reached
    // through type 3, gets "ptr_adt_". From record type 3 the same type 1 field needs just "adt_".
    const Case cases[] = {
        {12, 12, 4, "ptr_symbol", "Symbol", "ptr_symbol"},                          // the main table
        {3, 12, 4, "ptr_symbol", "Symbol", "ptr_symbol"},                           // a detail table of an account report
        {12, 3, 2, "adt_taxidentifier", "Client ID#", "ptr_adt_taxidentifier"},     // joined account
        {3, 1, 2, "cdt_lastname", "Last Name", "adt_cdt_lastname"},                 // client of an account report
        {12, 1, 2, "cdt_lastname", "Last Name", "ptr_adt_cdt_lastname"},            // client through the account
        {12, 4, 2, "atb_repid", nullptr, "atb_repid"},  // not joined: the name
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.name) + " in " + IntToStr(k.prime));
        StringList flds(true);
        TRptSetup s(1);
        s.SetRptFldsList(k.prime, &flds, false);
        TRptFldObj* f = s.AddStringRptFld(1, k.ttype, k.fieldId, "", "", 1, false);
        EXPECT_EQ(f->FieldIDstr, k.name);
        // A null label means the schema text is not compared for that row; name and column still
        // are.
        if (k.label) {
            EXPECT_EQ(f->FieldLbl, k.label);
        }
        EXPECT_EQ(f->DBFieldIdStr, k.column);
        EXPECT_EQ(f->STtype, 0);
    }
    // A computed field keeps its own name as column and its type as subtotal type.
    StringList flds(true);
    TRptSetup s(1);
    s.SetRptFldsList(12, &flds, false);
    // With the computed type 252 the FieldID of 3 does not select a table column: the column is
    // the name in lower case, and ftUnknown is kept as passed.
    TRptFldObj* f = s.AddRptFld(5, 252, 3, "Calc", "", TFieldType::ftUnknown, false, true, true, 1, 0.25f, 0, 0, {},
                                TRptAlignment::taLeftJustify, true, false, false, true, 0, 0, 0, 0, 0, 4,
                                TGroupDescPositionType::gdpGroupHeader);
    EXPECT_EQ(f->DBFieldIdStr, "calc");
    EXPECT_EQ(f->STtype, 252);
    EXPECT_EQ(f->FieldType, TFieldType::ftUnknown);

    // A field id the table does not have is a fault of the kind's setup and is not catalogued.
    try {
        // The adder has to throw before it inserts anything, or a half-filled entry would stay in
        // the list. The count of 1 checked afterwards is the "calc" field added above.
        s.AddStringRptFld(6, 3, 127, "", "", 1, false);
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Invalid FieldId!!, Rectype=3 FieldId=127");
    }
    EXPECT_EQ(flds.Count(), 1);
}

TEST(RptSetupFields, WidthAndDecimalsRebuildTheNumberFormat) {
    Catalogue c;
    c.setup.AddFloatRptFld(1, 250, 0, "fl", "", 0.7f, 2);
    c.setup.AddStringRptFld(2, 250, 0, "st", "", 0.7f, false);
    // Decimals come before the width here, while the typed adders take the width first. Both are
    // numbers that convert into each other, so swapped arguments would still compile.
    c.setup.SetRptFldWidthAndDecimals(1, 4, 1.25f);
    c.setup.SetRptFldWidthAndDecimals(2, 3, 2.0f);
    c.setup.SetRptFldWidthAndDecimals(99, 3, 2.0f);
    const auto* fl = c.flds.ObjectAs<TRptFldObj>(0);
    const auto* st = c.flds.ObjectAs<TRptFldObj>(1);
    EXPECT_EQ(fl->Width, 1.25f);
    EXPECT_EQ(fl->DecimalMax, 4);
    EXPECT_EQ(fl->Format, "#,#.####");
    EXPECT_EQ(st->Width, 2.0f);
    // A string field stores the new decimal count too, but its format stays empty; the float
    // field's format is rebuilt to show 4 places.
    EXPECT_EQ(st->DecimalMax, 3);
    EXPECT_EQ(st->Format, "");
}

TEST(RptSetupOptions, OptionsGroupByPrefixAndSizeTheirControls) {
    StringList opts(true);
    // The additions mix the three groups. ces_Text goes in first yet ends up fifth, because both
    // cb_ and both ccb_ options are placed ahead of it, and ces_Long then follows it.
    TRptSetup::AddSpecialOption(opts, "ces_Text", "Text", kEditEditor, {}, Variant(std::string{}));
    TRptSetup::AddSpecialOption(opts, "cb_Check", "Check", kCheckBoxEditor, {}, Variant(false));
    TRptSetup::AddSpecialOption(opts, "ccb_Combo", "Combo", kComboBoxEditor, "0=None,1=Details", Variant("0"));
    TRptSetup::AddSpecialOption(opts, "cb_Second", "Second", kCheckBoxEditor, {}, Variant(true));
    TRptSetup::AddSpecialOption(opts, "ces_Long", "Long", kEditEditor, {}, Variant(std::string(40, 'x')));
    // The editor class is recognised in lower case as well, so this counts as a combo box with a
    // pick list. Entries without a number are numbered from 0: "Alpha, Beta" becomes "0=Alpha" and
    // "1=Beta", the blank after the comma being dropped.
    TRptSetup::AddSpecialOption(opts, "ccb_Bare", "Bare", "tcxwebcombobox", "Alpha, Beta", Variant("0"));
    EXPECT_EQ(NamesOf(opts), (std::vector<std::string>{"cb_Check", "cb_Second", "ccb_Combo", "ccb_Bare", "ces_Text",
                                                       "ces_Long"}));
    struct Case {
        const char* name;
        int width;
    };
    for (const Case& k : {Case{"cb_Check", 40}, Case{"cb_Second", 32}, Case{"ccb_Combo", 120}, Case{"ces_Text", 250},
                          Case{"ces_Long", 300}, Case{"ccb_Bare", 120}}) {
        const auto* o = opts.ObjectAs<TReportSpOptsDesign>(opts.IndexOf(k.name));
        EXPECT_EQ(o->SpecialOptionControlWidth, k.width) << k.name;
    }
    const auto* bare = opts.ObjectAs<TReportSpOptsDesign>(opts.IndexOf("ccb_Bare"));
    EXPECT_EQ(bare->SpecialOptionPickList.ToVector(), (std::vector<std::string>{"0=Alpha", "1=Beta"}));

    // A listed name (any letter case) is reused where it stands.
    TReportSpOptsDesign* again =
        TRptSetup::AddSpecialOption(opts, "CB_CHECK", "Checked", kCheckBoxEditor, {}, Variant(true));
    EXPECT_EQ(opts.Count(), 6);
    EXPECT_EQ(opts.IndexOfObject(again), 0);
    EXPECT_EQ(again->SpecialOptionDesc, "Checked");
    // Reuse replaces the caption but keeps the name as first spelled, so "CB_CHECK" does not
    // change the stored "cb_Check".
    EXPECT_EQ(again->SpecialOptionName, "cb_Check");

    TRptSetup::RemoveSpecialOption(opts, "CES_TEXT");
    // Removing a name that is not listed does nothing, so the count drops from 6 to 5 for the two
    // calls together.
    TRptSetup::RemoveSpecialOption(opts, "ces_Missing");
    EXPECT_EQ(opts.Count(), 5);
    EXPECT_LT(opts.IndexOf("ces_Text"), 0);
}

TEST(RptSetupOptions, DefaultsOfChoicesFollowThePickList) {
    StringList opts(true);
    TRptSetup::AddSpecialOption(opts, "ccb_HideLines", "Hide Lines", kComboBoxEditor, "0=None,1=Details,2=First_STs",
                                Variant("0"));
    TRptSetup::AddSpecialOption(opts, "ces_Text", "Text", kEditEditor, {}, Variant("a"));
    struct Case {
        const char* name;
        Variant value;
        const char* expected;
    };
    // The rows act on the same options one after another, so their order matters. The value 1 sets
    // the default to "1"; 3 lies past the three entries and leaves that "1" in place; the text "2"
    // is taken as an index and gives "2"; "x" is no index and is stored as it is. The ces_ option
    // has no pick list to consult and keeps "b,c" whole.
    const Case cases[] = {
        {"ccb_HideLines", Variant(1), "1"},     {"ccb_HideLines", Variant(3), "1"},    // past the end: unchanged
        {"ccb_HideLines", Variant("2"), "2"},   {"ccb_HideLines", Variant(-1), "-1"},  // negative: as given
        {"ccb_HideLines", Variant("x"), "x"},   {"ces_Text", Variant("b,c"), "b,c"},
        {"ces_Missing", Variant("z"), nullptr},
    };
    for (const Case& k : cases) {
        TRptSetup::SetSpecialOptionDefault(opts, k.name, k.value);
        // A null expectation marks a name that is not listed, so there is no entry to read. The
        // final count of 2 shows that setting its default did not add one.
        if (!k.expected) continue;
        const auto* o = opts.ObjectAs<TReportSpOptsDesign>(opts.IndexOf(k.name));
        EXPECT_EQ(o->SpecialOptionDefValStr(), k.expected) << k.name << " " << k.value.AsString();
    }
    EXPECT_EQ(opts.Count(), 2);
}

TEST(RptSetupOptions, BaseCatalogueDependsOnTheClass) {
    struct Case {
        int cls;
        int count;
        bool singleAcct, dontAdjust, symbolFilters;
    };
    // The counts add up from 16 options common to these classes, plus 1 for cb_ShowSingleAcctSTs
    // or cb_DontAdjustStartEndDates, plus 2 for the symbol and account id filters. Class 10 gives
    // 16 + 1 + 2 = 19, class 8 gives 16 + 1 = 17 and class 190, with the filters alone, 16 + 2 =
    // 18. A new base option raises each count.
    for (const Case& k : {Case{10, 19, true, false, true}, Case{8, 17, true, false, false},
                          Case{95, 17, true, false, false}, Case{110, 19, false, true, true},
                          Case{151, 17, false, true, false}, Case{215, 19, false, true, true},
                          Case{190, 18, false, false, true}, Case{170, 17, false, true, false},
                          Case{0, 19, true, false, true}, Case{300, 19, true, false, true}}) {
        SCOPED_TRACE(k.cls);
        StringList opts(true);
        // Stands for a leftover from an earlier fill; if the base did not clear the list, each
        // count below would be one too high.
        opts.Add("stale");
        TRptSetup s(static_cast<std::int16_t>(k.cls));
        s.SetRptOptionsList(opts);
        EXPECT_EQ(opts.Count(), k.count);
        EXPECT_EQ(opts.IndexOf("cb_ShowSingleAcctSTs") >= 0, k.singleAcct);
        EXPECT_EQ(opts.IndexOf("cb_DontAdjustStartEndDates") >= 0, k.dontAdjust);
        EXPECT_EQ(opts.IndexOf("ces_SymbolFilter") >= 0, k.symbolFilters);
        EXPECT_EQ(opts.IndexOf("ces_AcctIdFilter") >= 0, k.symbolFilters);
        EXPECT_LT(opts.IndexOf("stale"), 0);
    }

    StringList opts(true);
    TRptSetup(10).SetRptOptionsList(opts);
    // The comparison is exact, so it also fixes the order within each group: six cb_, seven ccb_,
    // then six ces_ options. Reordering the additions inside a group changes what the user sees
    // and fails here.
    EXPECT_EQ(NamesOf(opts),
              (std::vector<std::string>{"cb_HideOneLineSTs", "cb_HideInnerOneLineSTs", "cb_HidePrimaryGrpHdrST",
                                        "cb_HideGrandTotal", "cb_ShowSingleAcctSTs", "cb_RndCurrencyFldsBefSumming",
                                        "ccb_NoDataBehavior", "ccb_HideLines", "ccb_DateFormat",
                                        "ccb_GroupDescription", "ccb_SortGroupByValues", "ccb_PageBreakOnGroup",
                                        "ccb_AcctSubDescrFld", "ces_AccountTypeFilter", "ces_AccountCodeFilter",
                                        "ces_MiscCustomSpecs", "ces_ChartFilters", "ces_SymbolFilter",
                                        "ces_AcctIdFilter"}));
    // The index is not checked, so this may be used just for options known to be present; the
    // names asked for below all appear in the list just compared.
    const auto option = [&](const char* name) { return opts.ObjectAs<TReportSpOptsDesign>(opts.IndexOf(name)); };
    // The double quotes are part of the entry's text and must survive the splitting of the comma
    // text.
    EXPECT_EQ(option("ccb_NoDataBehavior")->SpecialOptionPickList.ToVector(),
              (std::vector<std::string>{"0=\"No_Data\"_Message", "1=Empty_Page", "2=No_Page_Out"}));
    EXPECT_EQ(option("ccb_PageBreakOnGroup")->SpecialOptionPickList.Count(), 5);
    EXPECT_EQ(option("ccb_AcctSubDescrFld")->SpecialOptionPickList[2], "2=ADT_AccountType");
    EXPECT_EQ(option("ccb_HideLines")->SpecialOptionPickList.Count(), 10);
    EXPECT_EQ(option("cb_HideGrandTotal")->SpecialOptionDefValue, Variant(false));
    EXPECT_EQ(option("ccb_HideLines")->SpecialOptionDefValStr(), "0");
    EXPECT_EQ(option("ces_ChartFilters")->SpecialOptionDefValStr(), "");
    EXPECT_EQ(option("ces_ChartFilters")->SpecialOptionType, "TCxWebEdit");
    EXPECT_EQ(option("ccb_DateFormat")->SpecialOptionDesc, "Header/Title/Footer Date Format");
}

TEST(RptSetupOptions, DateFormatPickListIsBuiltOnceFromTheChoices) {
    const std::unique_ptr<StringList> choices = DateFormatChoices();
    StringList pick;
    pick.SetCommaText(DateFormatPickList());
    ASSERT_EQ(pick.Count(), 31);
    EXPECT_EQ(pick[0], "0=Velmark_Config");
    // Entry i of the pick list pairs with choice i, for 1 to 30; position 0 is taken by the
    // configured default, so choice 0 does not appear. The comparison also proves that each format
    // comes through the comma text in one piece.
    for (int i = 1; i < pick.Count(); ++i) EXPECT_EQ(pick[i], IntToStr(i) + "=" + (*choices)[i]);

    // Sized up front so that each thread writes to its own slot without a lock and no slot moves
    // while threads run.
    std::vector<const std::string*> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] {
            TRptSetup s(10);
            seen[i] = &DateFormatPickList();
        });
    // The slots may be read only after the joins. One distinct address among the eight means that
    // the threads share a single string.
    for (auto& t : threads) t.join();
    EXPECT_EQ(std::set<const std::string*>(seen.begin(), seen.end()).size(), 1u);

    StringList opts(true);
    TRptSetup(10).SetRptOptionsList(opts);
    const auto* o = opts.ObjectAs<TReportSpOptsDesign>(opts.IndexOf("ccb_DateFormat"));
    EXPECT_EQ(o->SpecialOptionPickList.ToVector(), pick.ToVector());
}

TEST(RptSetupLists, DeleteFieldBlocks) {
    struct Case {
        const char* what;
        std::vector<int> ids;
        int from, to;
        std::vector<int> left, serials;
    };
    // The end of a block is found by position, not by comparing ids: from 800 to 58 removes 800,
    // 801, 141, 851 and 58, though 58 is the smaller id. If the end id stands before the start, as
    // with 3 to 1, the deletion runs to the end of the list. An unknown start id removes nothing.
    const Case cases[] = {
        {"block", {145, 550, 570, 589, 600}, 550, 589, {145, 600}, {1, 2}},
        {"block ending on a smaller id", {736, 800, 801, 141, 851, 58, 241}, 800, 58, {736, 241}, {1, 2}},
        {"to the end, numbering untouched", {145, 550, 570, 600}, 570, 0, {145, 550}, {1, 2}},
        {"tail keeps old numbers", {5, 6, 7, 8}, 5, -1, {}, {}},
        {"end id never follows", {1, 2, 3, 4}, 3, 1, {1, 2}, {1, 2}},
        {"unknown start", {1, 2, 3}, 9, 3, {1, 2, 3}, {1, 2, 3}},
        {"one field", {1, 2, 3}, 2, 2, {1, 3}, {1, 2}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Catalogue c(k.ids);
        c.setup.DeleteRptFldsFromId(k.from, k.to);
        EXPECT_EQ(IdsOf(c.flds), k.left);
        EXPECT_EQ(SerialsOf(c.flds), k.serials);
    }
    // With ToId 0 the fields before keep their numbers even when they were out of order.
    Catalogue c({1, 2, 3});
    // A serial number that renumbering would turn into 1; finding 7 afterwards shows that the
    // open-ended deletion left it alone.
    c.flds.ObjectAs<TRptFldObj>(0)->FldSerNum = 7;
    c.setup.DeleteRptFldsFromId(2, 0);
    EXPECT_EQ(SerialsOf(c.flds), std::vector<int>{7});
}

TEST(RptSetupLists, SelectAndOrderKeepsListedFieldsAndFillsTheNameList) {
    Catalogue c({3, 7, 9, 12, 503});
    StringList idList;
    // The text after "=" replaces the label, while the plain "7" leaves its field's label as it
    // was. The result follows this list, so 12 comes before 7, and the unlisted 3, 9 and 503 are
    // dropped.
    idList.Add("12=Acct");
    idList.Add("7");
    idList.Add("44");  // no such field
    c.setup.SelectAndOrderRptFlds(idList);
    ASSERT_EQ(IdsOf(c.flds), (std::vector<int>{12, 7}));
    EXPECT_EQ(SerialsOf(c.flds), (std::vector<int>{1, 2}));
    EXPECT_EQ(c.flds.ObjectAs<TRptFldObj>(0)->FieldLbl, "Acct");
    EXPECT_EQ(c.flds.ObjectAs<TRptFldObj>(1)->FieldLbl, "");

    TQVStrObjList names;
    c.setup.FillFldNameList(&names);
    // Slots 0 to 2000 make 2001 entries. The highest field id left is 12, so the size comes from
    // rf_Closed at 2000.
    ASSERT_EQ(names.Count(), 2001);
    EXPECT_EQ(names[12], "f12");
    EXPECT_EQ(names[7], "f7");
    EXPECT_EQ(names[2000], "rf_Closed");
    // Field 503 was dropped by the selection above, which leaves its slot free for the client
    // text. Such a text has a name but no TFldNameObj, so readers of the list must expect a null
    // object there.
    EXPECT_EQ(names[503], "rf_ClientFormalName");
    EXPECT_EQ(names[522], "rf_TitleMailAddress");
    EXPECT_EQ(names[504], "");
    const auto* closed = names.ObjectAs<TFldNameObj>(2000);
    ASSERT_NE(closed, nullptr);
    EXPECT_EQ(closed->dbTtype, 255);
    EXPECT_EQ(closed->dbFldId, 2000);
    EXPECT_EQ(closed->FldType, TFieldType::ftSmallint);
    EXPECT_EQ(closed->DBFldName, "rf_Closed");
    EXPECT_EQ(names.ObjectAs<TFldNameObj>(503), nullptr);
}

TEST(RptSetupLists, FieldNameListEntriesFromTheCatalogue) {
    StringList flds(true);
    TRptSetup s(10);
    s.SetRptFldsList(12, &flds, false);
    s.AddStringRptFld(4, 12, 4, "", "", 1, false);      // ptr_symbol
    s.AddROIRptFld(503, 251, 0, "Formal", "", 1, 2);     // takes the slot of a client text
    s.AddFloatRptFld(2100, 250, 0, "Beyond", "", 1, 2);  // past rf_Closed

    TQVStrObjList names;
    // The list is filled in place and not cleared first: "old0" survives because no field has id
    // 0, while "old4" gives way to the field with id 4.
    names.Add("old0");
    names.AddObject("old1", new TFldNameObj());
    names.Add("old2");
    names.Add("old3");
    names.Add("old4");
    s.FillFldNameList(&names);
    EXPECT_EQ(names[0], "old0");
    EXPECT_EQ(names[4], "ptr_symbol");
    const auto* sym = names.ObjectAs<TFldNameObj>(4);
    ASSERT_NE(sym, nullptr);
    EXPECT_EQ(sym->dbTtype, 12);
    EXPECT_EQ(sym->dbFldId, 4);
    EXPECT_EQ(sym->FldType, TFieldType::ftString);
    EXPECT_EQ(sym->DBFldName, "ptr_symbol");
    EXPECT_EQ(names[503], "formal");
    EXPECT_EQ(names.ObjectAs<TFldNameObj>(503)->stType, 251);
    EXPECT_EQ(names[2100], "beyond");
    // rf_Closed follows the last field when a field id passes 1999.
    EXPECT_EQ(names.Count(), 2102);
    EXPECT_EQ(names[2101], "rf_Closed");
    EXPECT_EQ(names[2000], "");

    s.FillFldNameList(nullptr);  // nothing to fill
}

TEST(RptSetupLists, SetReportListsFillsEveryCatalogueInOrder) {
    StringList flds(true), charts(true), opts(true);
    TQVStrObjList names;
    charts.Add("stale");
    TinySetup s(-5);
    // The sign must survive the widening to 32 bits; without sign extension the code would read as
    // 65531.
    EXPECT_EQ(s.ReportClass, -5);
    // The trace level is process-wide, so it is put back as soon as the traces are captured,
    // before the expectations run.
    const int saved = cDebugLevel;
    cDebugLevel = 1;
    const std::vector<std::string> traces =
        test::TracesOf([&] { s.SetReportLists(3, &flds, &charts, &names, &opts); });
    cDebugLevel = saved;
    bool traced = false;
    for (const std::string& line : traces)
        traced = traced || line.find("  In TRptSetup.SetReportLists, Before TChartSetup.Create etc...") !=
                               std::string::npos;
    EXPECT_TRUE(traced);

    EXPECT_EQ(s.PrimeRecType, 3);
    EXPECT_EQ(s.RptFldsList, &flds);
    EXPECT_EQ(IdsOf(flds), (std::vector<int>{12, 7, 100}));
    // The account field belongs to the main table when the record type is 3, so its column has no
    // prefix. Under record type 12 it would start with "ptr_", which makes this a check that the
    // record type reached the filler.
    EXPECT_EQ(flds.ObjectAs<TRptFldObj>(0)->DBFieldIdStr, "adt_clientaccountnumber");
    EXPECT_EQ(names[12], "adt_clientaccountnumber");
    // The name list takes the catalogued name, which is in lower case, so "rf_ROI" reads "rf_roi"
    // here; rf_Closed is not a catalogue field and keeps its capital.
    EXPECT_EQ(names[100], "rf_roi");
    EXPECT_EQ(names[2000], "rf_Closed");
    EXPECT_EQ(charts.Count(), 1);  // the chart catalogue is not filled yet
    EXPECT_GE(opts.IndexOf("ces_Periodicity"), 0);
    EXPECT_LT(opts.IndexOf("ces_ChartFilters"), 0);
    // ces_ is the last group and the derived setup adds its option after the base ones, so it
    // closes the list.
    EXPECT_EQ(opts.IndexOf("ces_Periodicity"), opts.Count() - 1);

    // At level 0 the same call must produce no trace line, and the null lists are passed over
    // while the three fields are still catalogued.
    cDebugLevel = 0;
    StringList flds2(true);
    EXPECT_TRUE(test::TracesOf([&] { s.SetReportLists(3, &flds2, nullptr, nullptr, nullptr); }).empty());
    cDebugLevel = saved;
    EXPECT_EQ(flds2.Count(), 3);
}

}  // namespace
}  // namespace qv
