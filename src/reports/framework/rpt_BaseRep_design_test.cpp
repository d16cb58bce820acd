/*
 * Exercises the design base through MakeRptDesign, using the plain base for rules that depend on
 * the class number and a small derived kind for those that need a filled catalogue. The derived
 * kind's SetupDesign builds a local setup object, which writes into the lists the design owns, and
 * then picks default fields by id. The tests follow those lists through creation, the per-purpose
 * field lists and the one-time hand-over to a caller. The later tests are table driven: each row
 * makes its own design, so no result depends on what an earlier query changed in it.
 */
#include "reports/framework/rpt_BaseRep_design.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reports/framework/rpt_BaseRep_setup.h"
#include "schema/fs_Types.h"

namespace qv {
namespace {

// Catalogues one text, one date, one money and one count field, so that the filters for grouping,
// sorting and totals each have something to accept or refuse.
class DesignSetup : public TRptSetup {
public:
    using TRptSetup::TRptSetup;
    // Becomes the value of the ces_Periodicity option. SetRptOptionsList reads it, so it has to be
    // assigned before SetReportLists is called.
    std::string Periodicity = "M";
    void SetRptFldsList(std::uint8_t iPrimeRecType, StringList* iRptFldsList, bool DesignTime) override {
        // The Add calls below name no list, so the base version, which is given iRptFldsList, has
        // to run first.
        TRptSetup::SetRptFldsList(iPrimeRecType, iRptFldsList, DesignTime);
        AddStringRptFld(1, 3, 1, "", "", 1.2f, true);         // adt_clientaccountnumber
        AddDateRptFld(2, 3, 7, "", "", 0.7f);                 // adt_dateopened
        // The tests find this field as "mktvalue" in the default lists and as "rf_MktValue" in the
        // lookup by name.
        AddCurrencyRptFld(3, 250, 0, "MktValue", "", 1, 2);   // computed money
        // Counts towards the four catalogued fields, yet none of the four per-purpose lists is
        // expected to offer it.
        AddRptFld(4, 250, 0, "Count", "", TFieldType::ftInteger, false, false, false, 0.5f, 0.25f, 0, 0, {},
                  TRptAlignment::taLeftJustify, true, false, false, true, 0, 0, 0, 0, 0, 0,
                  TGroupDescPositionType::gdpGroupHeader);
    }
    void SetRptOptionsList(StringList& SpOptsList) override {
        TRptSetup::SetRptOptionsList(SpOptsList);
        AddSpecialOption(SpOptsList, "ces_Periodicity", "Periodicity", kEditEditor, {}, Variant(Periodicity));
    }
};

// A kind's design in miniature: its own title, its setup, and default fields.
class TinyDesign : public TBaseRptDesign {
public:
    // The periodicity arrives through MakeRptDesign's trailing arguments. It is stored before
    // Create runs, so SetupDesign can already use it.
    TinyDesign(std::int16_t cls, bool doSetup, std::string periodicity = "M")
        : TBaseRptDesign(cls, doSetup), periodicity_(std::move(periodicity)) {}
    // Tells a single setup from none at all, which the lists alone would not show.
    int SetupCalls = 0;
    // Feeds two derived names: "Tiny Holdings Options" for the options page, and
    // "pf_TinyHoldings.rtm", where the space is dropped.
    std::string GetReportTitle() override { return "Tiny Holdings"; }
    void SetupDesign() override {
        ++SetupCalls;
        DesignSetup setup(static_cast<std::int16_t>(ReportClass));
        setup.Periodicity = periodicity_;
        // Only raw pointers are passed. The design keeps ownership, and the filled lists outlive
        // the local setup object.
        setup.SetReportLists(3, RptFldsList.get(), ChartsList.get(), nullptr, OptionsList.get());
        AddDefaultFieldById(1, false, false);
        AddDefaultFieldById(3, true, true);
        // Repeats id 3 on purpose: the selection keeps one "mktvalue", the subtotal list gets a
        // second, and the grand totals stay at one because the last argument is false.
        AddDefaultFieldById(3, true, false);
        // Id 99 is not catalogued, so this call must leave all the default lists as they are,
        // although it asks for both totals.
        AddDefaultFieldById(99, true, true);
    }

private:
    std::string periodicity_;
};

// Setup must run exactly once, after construction, or the derived title and default fields would
// be missing from the results checked here.
TEST(RptDesign, CreationRunsTheOverridesAndFillsTheDefaults) {
    auto d = MakeRptDesign<TinyDesign>(12, true);
    EXPECT_EQ(d->SetupCalls, 1);
    EXPECT_EQ(d->OptionsTitle, "Tiny Holdings Options");
    EXPECT_EQ(d->ReportType, tReportTypes::pfReport);
    EXPECT_EQ(d->DefSelectedFlds.ToVector(), (std::vector<std::string>{"adt_clientaccountnumber", "mktvalue"}));
    EXPECT_EQ(d->DefSubTotFlds.ToVector(), (std::vector<std::string>{"mktvalue", "mktvalue"}));
    EXPECT_EQ(d->DefGrTotFlds.ToVector(), (std::vector<std::string>{"mktvalue"}));
    EXPECT_EQ(d->AddDefaultFieldById(99, true, true), nullptr);
    EXPECT_EQ(d->GetRptFldStrForRptFldId(2), "adt_dateopened");
    EXPECT_EQ(d->GetRptFldStrForRptFldId(99), "");
    ASSERT_NE(d->GetRptFldObjForFldName("rf_MktValue"), nullptr);
    EXPECT_EQ(d->GetRptFldObjForFldName("rf_MktValue")->RptFldId, 3);
    EXPECT_EQ(d->GetRTMname(), "pf_TinyHoldings.rtm");

    struct Case {
        const char* what;
        // A pointer to a virtual member still dispatches to the override, so one loop can drive
        // all four getters.
        std::uint8_t (TBaseRptDesign::*get)(StringList&);
        std::vector<std::string> expected;
    };
    // The money field separates the rows: it may be sorted and totalled but is not offered for
    // grouping.
    const Case cases[] = {
        {"grouping", &TBaseRptDesign::GetFldsListForGrouping,
         {"adt_clientaccountnumber=adt_clientaccountnumber", "adt_dateopened=adt_dateopened"}},
        {"secondary sorting", &TBaseRptDesign::GetFldsListForSecondarySorting,
         {"adt_clientaccountnumber=adt_clientaccountnumber", "adt_dateopened=adt_dateopened", "mktvalue=mktvalue"}},
        {"subtotalling", &TBaseRptDesign::GetFldsListForSubTotaling,
         {"adt_clientaccountnumber=adt_clientaccountnumber", "adt_dateopened=adt_dateopened", "mktvalue=mktvalue"}},
        {"grand totalling", &TBaseRptDesign::GetFldsListForGrandTotaling,
         {"adt_clientaccountnumber=adt_clientaccountnumber", "adt_dateopened=adt_dateopened", "mktvalue=mktvalue"}},
    };
    for (const Case& k : cases) {
        StringList out;
        // An entry left from earlier use must be gone afterwards, which shows that each getter
        // replaces the list's content and does not append to it.
        out.Add("stale");
        EXPECT_EQ(((*d).*k.get)(out), 0) << k.what;
        EXPECT_EQ(out.ToVector(), k.expected) << k.what;
    }

    // 8 x "Hide Primary Grp Hdr & SubTotals"; the editor class matches by its start.
    EXPECT_EQ(d->GetSpecialOptionsLabelWidth("tcxwebcheckbox"), 8 * 32);
    EXPECT_EQ(d->GetSpecialOptionsLabelWidth("TCxWebEdit"), 8 * 23);  // "Misc. User Custom Specs"
    EXPECT_EQ(d->GetSpecialOptionsLabelWidth("TNoSuchEditor"), 0);
}

// A hand-over moves the list out of the design. Later requests find nothing, and the filters that
// read the catalogue find no fields.
TEST(RptDesign, CataloguesAreHandedOverOnce) {
    auto d = MakeRptDesign<TinyDesign>(12, true);
    std::unique_ptr<StringList> flds, charts, opts;
    std::string title;
    EXPECT_EQ(d->GetFldsListForReportClass(flds), 0);
    ASSERT_NE(flds, nullptr);
    EXPECT_EQ(flds->Count(), 4);
    // The list owns its field objects, so whoever receives it also frees them by destroying it.
    EXPECT_TRUE(flds->OwnsObjects());
    EXPECT_EQ(d->GetChartListForReportClass(charts), 0);
    ASSERT_NE(charts, nullptr);
    EXPECT_EQ(d->GetSpecialOptsDesignForReportClass(opts, title), 0);
    ASSERT_NE(opts, nullptr);
    EXPECT_EQ(title, "Tiny Holdings Options");
    EXPECT_GE(opts->IndexOf("ces_Periodicity"), 0);

    // flds still holds the first list here. The second call must reset it to null as well as
    // return 1, so a caller never mistakes the old list for a new one.
    EXPECT_EQ(d->GetFldsListForReportClass(flds), 1);
    EXPECT_EQ(flds, nullptr);
    EXPECT_EQ(d->GetChartListForReportClass(charts), 1);
    EXPECT_EQ(d->GetOptionsListForReportClass(), nullptr);
    StringList grouping;
    // With the catalogue gone this still succeeds: the result is 0 and the list is empty.
    EXPECT_EQ(d->GetFldsListForGrouping(grouping), 0);
    EXPECT_EQ(grouping.Count(), 0);

    // The option list alone, through the other accessor.
    auto other = MakeRptDesign<TinyDesign>(12, true);
    // Needs a fresh design, because the first one has already given its options away. The 20
    // entries include the periodicity option added by DesignSetup.
    std::unique_ptr<StringList> list = other->GetOptionsListForReportClass();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->Count(), 20);
}

// Separates two ways of having no fields: without setup there is no catalogue (result 1, null),
// while class 0 with setup has an empty one (result 0).
TEST(RptDesign, WithoutSetupOrForClassZeroNothingIsSetUp) {
    auto plain = MakeRptDesign<TinyDesign>(12, false);
    EXPECT_EQ(plain->SetupCalls, 0);
    std::unique_ptr<StringList> flds, charts;
    EXPECT_EQ(plain->GetFldsListForReportClass(flds), 1);
    EXPECT_EQ(flds, nullptr);
    EXPECT_EQ(plain->GetChartListForReportClass(charts), 1);
    // The title step does not depend on setup, so the options title is filled even when the
    // catalogues are not made.
    EXPECT_EQ(plain->OptionsTitle, "Tiny Holdings Options");

    auto zero = MakeRptDesign<TinyDesign>(0, true);
    EXPECT_EQ(zero->SetupCalls, 0);
    EXPECT_EQ(zero->GetFldsListForReportClass(flds), 0);
    ASSERT_NE(flds, nullptr);
    EXPECT_EQ(flds->Count(), 0);

    auto base = MakeRptDesign(0, true);
    EXPECT_EQ(base->OptionsTitle, "Report Title Options");
    EXPECT_EQ(base->GetRTMname(), "pf_ReportTitle.rtm");
    EXPECT_TRUE(base->HasCharts());
    EXPECT_EQ(base->GetDefaultStyleTemplate(), TReportStyles::rps_None);
    EXPECT_FALSE(base->IsAfterGTField(5));
    // A negative class number is stored with its sign and is not turned into 0.
    EXPECT_EQ(MakeRptDesign(-3, false)->ReportClass, -3);
    EXPECT_EQ(MakeRptDesign(120, false)->ReportType, tReportTypes::xrefReport);
    EXPECT_EQ(MakeRptDesign(0, false)->ReportType, kUnknownClassReportKind);
}

// titleDates is what creation leaves in the design, while asked is the argument given to
// GetReportSubTitle. The two can differ, and the class has a say in the result too.
TEST(RptDesign, TitleDatesAndSubtitles) {
    struct Case {
        int cls;
        std::uint8_t titleDates;
        std::uint8_t asked;
        const char* subtitle;
    };
    // Class 5 follows the argument: 0 gives no text, while 1 and the out-of-range 7 both give the
    // end date alone. Class 15 gives the end date even when asked for 0 or 2, whereas class 90
    // shows both dates although its TitleDates is 1.
    for (const Case& k : {Case{90, 1, 2, "\\sd - \\ed"}, Case{15, 1, 2, "\\ed"}, Case{15, 1, 0, "\\ed"},
                          Case{197, 1, 2, "\\ed"}, Case{93, 2, 2, "\\sd - \\ed"}, Case{5, 2, 0, ""},
                          Case{5, 2, 1, "\\ed"}, Case{5, 2, 7, "\\ed"}, Case{116, 1, 2, "\\ed"},
                          Case{118, 2, 2, "\\sd - \\ed"}}) {
        auto d = MakeRptDesign(static_cast<std::int16_t>(k.cls), false);
        EXPECT_EQ(d->TitleDates, k.titleDates) << k.cls;
        EXPECT_EQ(d->GetReportSubTitle(k.asked), k.subtitle) << k.cls << " asked " << int(k.asked);
    }
}

// Receives the outputs of one query. Item 99, the left alignment and the zero spacings are values
// no row expects, so an output left unwritten makes the test fail.
struct TextDefaults {
    std::string text;
    std::unique_ptr<TFont> font;
    bool selected = true;
    std::uint8_t item = 99;
    float before = 0, after = 0, indent = 0;
    TppTextAlignment align = TppTextAlignment::taLeftJustified;
};

TextDefaults DefaultsOf(TBaseRptDesign& d, int region, TLCRType side, bool primary = false) {
    TextDefaults t;
    t.font = std::make_unique<TFont>();
    // A font is handed in first, so the check can tell a replacement from a font that was merely
    // changed in place.
    TFont* previous = t.font.get();
    EXPECT_EQ(d.GetRptDefaultTextFontsEtc(region, side, t.text, t.font, t.selected, t.item, t.before, t.after,
                                          t.indent, t.align, primary),
              0);
    EXPECT_NE(t.font.get(), previous);  // always a new font
    return t;
}

TEST(RptDesign, HeaderAndFooterTextDefaultsByRegion) {
    using enum TLCRType;
    constexpr std::uint32_t B = 1, I = 2;
    struct Case {
        int cls, region;
        TLCRType side;
        bool primary;
        int size;
        std::uint32_t style;
        TColor color;
        bool selected;
        int item;
        const char* text;
    };
    // Rows sharing a region show what else decides: the side in region 9 (items 16, 4 and 3), the
    // class in regions 4, 6 and 7, and the primary flag in region 15. Region 40 lies past the last
    // listed one and gets the plain font with no text.
    const Case cases[] = {
        {5, 0, lcr_center, false, 14, B | I, 0, true, 0, "Report Title"},
        {5, 1, lcr_center, false, 12, B | I, 0, true, 0, "\\sd - \\ed"},
        {15, 1, lcr_left, false, 12, B | I, 0, true, 0, "\\ed"},
        {5, 2, lcr_left, false, 8, I, 0, false, 0, ""},
        {5, 3, lcr_right, false, 8, I, 0, false, 0, ""},
        {5, 4, lcr_center, false, 13, B | I, 0, true, 1, ""},
        {150, 4, lcr_center, false, 13, B | I, 0, false, 0, ""},
        {5, 4, lcr_left, false, 13, B | I, 0, false, 0, ""},
        {5, 5, lcr_left, false, 8, B, 0, false, 0, ""},
        {200, 6, lcr_center, false, 8, B, 0, true, 1, "cdt_FirstNameMI cdt_LastName Accounts"},
        {150, 6, lcr_center, false, 8, B, 0, false, 0, ""},
        {200, 7, lcr_center, false, 8, B, 0, true, 1, "rf_PFC_FundSymbol - rf_PFA_FAccountNum"},
        {5, 7, lcr_center, false, 8, B, 0, false, 0, ""},
        {5, 8, lcr_right, false, 8, B, 0, false, 0, ""},
        {5, 9, lcr_left, false, 8, B, 0, true, 16, ""},
        {5, 9, lcr_center, false, 8, B, 0, true, 4, ""},
        {5, 9, lcr_right, false, 8, B, 0, true, 3, ""},
        {5, 10, lcr_right, false, 8, B, 0x808080, false, 3, ""},
        {5, 11, lcr_left, false, 8, B | I, 0x808080, false, 16, ""},
        {5, 12, lcr_left, false, 8, 0, 0, false, 0, ""},
        {5, 13, lcr_left, false, 8, B, 0x808080, false, 0, ""},
        {5, 14, lcr_left, false, 8, 0, 0, false, 0, ""},
        {5, 15, lcr_left, true, 8, B, 0x6F6F6F, false, 0, ""},
        {5, 15, lcr_left, false, 8, 0, 0x9F9F9F, false, 0, ""},
        {5, 16, lcr_left, false, 8, 0, 0, false, 0, ""},
        {5, 17, lcr_left, false, 8, B, 0, false, 0, ""},
        {5, 18, lcr_left, false, 8, B, 0, false, 0, ""},
        {5, 40, lcr_left, false, 8, 0, 0, false, 0, ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE("class " + std::to_string(k.cls) + " region " + std::to_string(k.region));
        auto d = MakeRptDesign(static_cast<std::int16_t>(k.cls), false);
        const TextDefaults t = DefaultsOf(*d, k.region, k.side, k.primary);
        EXPECT_EQ(t.font->Name, "Arial");
        EXPECT_EQ(t.font->Size, k.size);
        EXPECT_EQ(t.font->Style.Bits(), k.style);
        EXPECT_EQ(t.font->Color, k.color);
        EXPECT_EQ(t.selected, k.selected);
        EXPECT_EQ(t.item, k.item);
        EXPECT_EQ(t.text, k.text);
        EXPECT_EQ(t.before, 0.03f);
        EXPECT_EQ(t.after, 0.03f);
        EXPECT_EQ(t.indent, 0.4f);
        EXPECT_EQ(t.align, TppTextAlignment::taCentered);
    }
}

// Both conditions are needed: class 70 with "M,Q,Y" loses its dates, but class 70 with the single
// period "M" and class 73 with "M,Q" keep them.
TEST(RptDesign, APeriodListDropsTheSubtitleDatesForGood) {
    struct Case {
        int cls;
        const char* periodicity;
        std::uint8_t titleDates;
        const char* text;
    };
    for (const Case& k : {Case{70, "M,Q,Y", 0, ""}, Case{72, "1M, ITD", 0, ""}, Case{70, "M", 2, "\\sd - \\ed"},
                          Case{73, "M,Q", 2, "\\sd - \\ed"}}) {
        SCOPED_TRACE(k.cls);
        // Setup has to be on here, as the periodicity is read from an option that only setup
        // creates.
        auto d = MakeRptDesign<TinyDesign>(static_cast<std::int16_t>(k.cls), true, k.periodicity);
        EXPECT_EQ(DefaultsOf(*d, 1, TLCRType::lcr_center).text, k.text);
        EXPECT_EQ(d->TitleDates, k.titleDates);
        EXPECT_EQ(DefaultsOf(*d, 1, TLCRType::lcr_center).text, k.text);  // stays so
    }
}

TEST(RptDesign, PageSetupAndChartRegion) {
    auto d = MakeRptDesign(12, false);
    float top = 0, bottom = 0, left = 0, right = 0;
    auto size = TReportPageSizeType::psLegal;
    auto orient = TPrinterOrientation::poLandscape;
    int font = 0;
    // Landscape is set beforehand to show that the call puts portrait both in its output and back
    // into the design's own field.
    d->DefPageOrientation = TPrinterOrientation::poLandscape;
    EXPECT_TRUE(d->GetDefPageSetups(top, bottom, left, right, size, orient, font));
    EXPECT_EQ(top, 0.25f);
    EXPECT_EQ(bottom, 0.25f);
    EXPECT_EQ(left, 0.25f);
    EXPECT_EQ(right, 0.25f);
    EXPECT_EQ(size, TReportPageSizeType::psUSStandardLetter);
    EXPECT_EQ(orient, TPrinterOrientation::poPortrait);
    EXPECT_EQ(d->DefPageOrientation, TPrinterOrientation::poPortrait);
    EXPECT_EQ(font, 8);

    // The pointer belongs to the design. A second call returns the same object, so changes made
    // through it persist and the caller must not delete it.
    TChartRgnParams* p = d->GetDesignChartRgnParams();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(d->GetDesignChartRgnParams(), p);
    EXPECT_EQ(p->Position, TChartRgnPosType::cpBeforeDetails);
    EXPECT_EQ(p->ChartsPerRow, 2);
    EXPECT_FALSE(p->AutoSize);
    EXPECT_EQ(p->Spacing, 0.05f);
    EXPECT_EQ(p->SpaceAfterCharts, 0.05f);
    EXPECT_EQ(p->Height, 250);
    EXPECT_EQ(p->Width, 350);
    EXPECT_EQ(p->RegionBkGrd, 0xFFFFFFu);
    EXPECT_EQ(p->RegionBorderStyle, TPenStyle::psClear);
    EXPECT_EQ(p->RegionBorderColor, 0u);
    EXPECT_EQ(p->RegionBorderShape, TppShapeType::stRoundRect);
    EXPECT_EQ(p->RegionBorderWidth, 1);
    EXPECT_FALSE(p->IsRegionBorderLine);
    EXPECT_EQ(p->ScaleDownFactor, 3);
}

}  // namespace
}  // namespace qv
