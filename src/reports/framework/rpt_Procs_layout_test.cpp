/*
 * Builds small reports in memory, runs the layout routines on them and checks the resulting
 * positions, sizes, order and visibility in inches. The helpers at the top create fonts, regions
 * and named components; names matter because the routines pick alignment and special treatment
 * from them. Expected sizes are mostly worked out from the measured text height or width of the
 * component's own font, so the checks hold whatever font is actually found. Many checks read state
 * left by the call before them within the same test, so their order matters. One test swaps the
 * process-wide auto size step and debug level and puts both back before it judges the outcome.
 */
#include "reports/framework/rpt_Procs_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "foundation/QVUtils.h"
#include "platform/report/TextMetrics.h"
#include "platform/report/TppBand.h"
#include "platform/report/TppComponent.h"
#include "platform/report/TppReport.h"
#include "reports/framework/testsupport/FakeRepDM.h"
#include "reports/framework/testsupport/TraceCapture.h"

namespace qv {
namespace rpt_procs_layout_test {

// Its measured height has to equal GetFontTextHeightInches. Capitals, digits and letters reaching
// below the baseline are all in it, so the height spans both extremes of a line.
constexpr const char* kSample = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789,gjkpqy() ";

// Everything but name and size stays at the TppFont defaults, including the PixelsPerInch that the
// zero-resolution check is compared with.
TppFont Font(const char* name, float size) {
    TppFont f;
    f.Name = name;
    f.Size = size;
    return f;
}

// Left and Width keep their defaults, so a test whose expected values depend on the region's width
// has to set it before calling the layout. The tests use the returned pointer only while the
// report lives and never delete it.
TppRegion* AddRegion(TppReport& r, TppBand* band, const char* name, float top, float height = 0.25f) {
    auto* region = r.Add<TppRegion>(band);
    region->SetName(name);
    region->Top = top;
    region->Height = height;
    return region;
}

// Passes both the region and its band to Add, so the component is found through either list. A
// memo that should belong to no region has to be added with r.Add directly, as the last test does.
template <class T>
T* AddIn(TppReport& r, TppRegion* region, const char* name) {
    auto* c = r.Add<T>(region->Band(), region);
    c->SetName(name);
    return c;
}

// Keeps the list's order, so comparing the result checks order as well as membership. The elements
// must not be null.
std::vector<std::string> Names(const auto& list) {
    std::vector<std::string> out;
    for (const auto* c : list) out.push_back(c->Name());
    return out;
}

TEST(RptLayoutMeasure, SampleHeightAndWidthInInchesOnEveryThread) {
    TppFont arial = Font("Arial", 10);
    const float h = GetFontTextHeightInches(arial);
    // The sample's pixel height at 96 per inch, over 96.
    EXPECT_NEAR(h, MeasureText(arial, kSample).Height, 1e-5);
    // Ten points are 10/72, about 0.139 inch, so a plausible line height lies between these
    // bounds. A result left in pixels or points would fall far outside them.
    EXPECT_GT(h, 0.1f);
    EXPECT_LT(h, 0.25f);
    TppFont noPpi = arial;
    // A font without a resolution must measure as it does with the default one, rather than divide
    // by zero or give a zero height.
    noPpi.PixelsPerInch = 0;
    EXPECT_FLOAT_EQ(GetFontTextHeightInches(noPpi), h);
    EXPECT_NEAR(GetTextWidthInches(arial, "0,000.00"), TextWidthInches(arial, "0,000.00"), 1e-5);
    // Twice the point size should give about twice the width; 1.9 leaves room for glyph widths
    // that do not scale exactly.
    EXPECT_GT(GetTextWidthInches(Font("Arial", 20), "Holdings"), 1.9f * GetTextWidthInches(arial, "Holdings"));
    EXPECT_FLOAT_EQ(GetTextWidthInches(arial, ""), 0);

    // Jobs measure at once, each on its own context: same answers, no interference.
    const float w = GetTextWidthInches(arial, "Market Value");
    std::vector<std::thread> threads;
    // One slot per thread, allocated before the threads start: no two threads write the same
    // element and the vector never moves, so no lock is needed.
    std::vector<int> mismatches(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // The comparison is exact on purpose: the same text in the same font has to give the
            // same float on each thread, not merely a close one.
            for (int i = 0; i < 40; ++i)
                if (GetTextWidthInches(arial, "Market Value") != w || GetFontTextHeightInches(arial) != h)
                    ++mismatches[static_cast<std::size_t>(t)];
        });
    // The counters may be read only after the joins, which make the threads' writes visible here.
    for (auto& th : threads) th.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

TEST(RptLayoutMeasure, CountWrappedLines) {
    TppFont arial = Font("Arial", 10);
    // An empty text counts as one line even at width 0, so the empty text is decided before the
    // missing width; a text that is not empty gives 0 there.
    EXPECT_EQ(CountWrappedLines("", arial, 2), 1);
    EXPECT_EQ(CountWrappedLines("", arial, 0), 1);
    EXPECT_EQ(CountWrappedLines("Total market value", arial, 0), 0);
    EXPECT_EQ(CountWrappedLines("Total market value", arial, -1), 0);
    EXPECT_EQ(CountWrappedLines("Total market value", arial, 5), 1);
    // A line breaks once its text up to a blank reaches the width: "alpha beta" exactly as wide
    // breaks there, a hair wider does not.
    const std::string words = "alpha beta gamma delta epsilon zeta eta theta";
    const float one = GetTextWidthInches(arial, "alpha beta");
    // Breaks fall after "beta", "delta" and "zeta", where the text up to the blank has reached the
    // width; "eta theta" is the fourth line.
    EXPECT_EQ(CountWrappedLines(words, arial, one), 4);
    EXPECT_EQ(CountWrappedLines("alpha beta gamma", arial, one), 2);
    // At this width "alpha beta" falls just short, and "gamma" has no blank after it to break at,
    // so the count stays 1 although the whole text is wider than the line.
    EXPECT_EQ(CountWrappedLines("alpha beta gamma", arial, one + 1e-3f), 1);
    EXPECT_EQ(CountWrappedLines("unbroken", arial, 0.01f), 1);  // no blank to break at
}

TEST(RptLayoutOrder, RegionsByTopThenBandOrder) {
    TppReport r;
    AddRegion(r, r.HeaderBand(), "rgn_title", 0.0f);
    AddRegion(r, r.HeaderBand(), "rgn_x", 0.1f);
    AddRegion(r, r.HeaderBand(), "RGN_PageHdrA", 0.3f);
    // RGN_PageHdrA has the largest top yet comes first, because the band's order list outranks the
    // top and its names match without regard to case. rgn_x is not in the list and goes last.
    EXPECT_EQ(Names(GetBandRegionsSortedByTop(r.HeaderBand())),
              (std::vector<std::string>{"RGN_PageHdrA", "rgn_title", "rgn_x"}));

    AddRegion(r, r.FooterBand(), "rgn_footerbuffer", 0.0f);
    AddRegion(r, r.FooterBand(), "rgn_pagefooterb", 0.1f);
    AddRegion(r, r.FooterBand(), "rgn_pagefootera", 0.2f);
    // The tops run exactly opposite to the expected order, so sorting by top alone would fail
    // here.
    EXPECT_EQ(Names(GetBandRegionsSortedByTop(r.FooterBand())),
              (std::vector<std::string>{"rgn_pagefootera", "rgn_pagefooterb", "rgn_footerbuffer"}));

    // Bands without an order list keep the order by top.
    AddRegion(r, r.DetailBand(), "rgn_title2", 0.5f);
    AddRegion(r, r.DetailBand(), "rgn_data", 0.2f);
    EXPECT_EQ(Names(GetBandRegionsSortedByTop(r.DetailBand())), (std::vector<std::string>{"rgn_data", "rgn_title2"}));
    // Three header, three footer and two detail regions.
    EXPECT_EQ(GetReportRegions(&r).size(), 8u);
    EXPECT_TRUE(GetBandRegionsSortedByTop(nullptr).empty());
}

TEST(RptLayoutOrder, ComponentsByLeftAndDetailTextsByTheirTag) {
    TppReport r;
    TppRegion* data = AddRegion(r, r.DetailBand(), "rgn_data", 0.0f);
    auto* b = AddIn<TppDBText>(r, data, "rf_b");
    auto* a = AddIn<TppDBText>(r, data, "rf_a");
    auto* line = AddIn<TppLine>(r, data, "detail_line");
    auto* shape = AddIn<TppShape>(r, data, "shape_data");
    a->Left = 1.0f;
    b->Left = 2.0f;
    line->Left = 0.5f;
    shape->Left = 0;
    // With one common top of 0.4 the four components lie below both regions, at 0 and 0.3. The
    // regions therefore lead, even rgn_other with the largest left, and left alone orders the
    // rest.
    for (TppComponent* c : {static_cast<TppComponent*>(a), static_cast<TppComponent*>(b), static_cast<TppComponent*>(line),
                            static_cast<TppComponent*>(shape)})
        c->Top = 0.4f;
    AddRegion(r, r.DetailBand(), "rgn_other", 0.3f)->Left = 3;
    EXPECT_EQ(Names(GetRegionComponentsSortedByLeft(data)),
              (std::vector<std::string>{"shape_data", "detail_line", "rf_a", "rf_b"}));
    // A region goes before the first component lower than it, the rest by left among themselves.
    EXPECT_EQ(Names(GetBandComponentsSorted(r.DetailBand())),
              (std::vector<std::string>{"rgn_data", "rgn_other", "shape_data", "detail_line", "rf_a", "rf_b"}));
    EXPECT_EQ(GetRegionShape(data), shape);
    EXPECT_EQ(GetRegionLine(data), line);
    // Only top and bottom lines count as the region's line; a line at the left side must not be
    // reported.
    line->Position = lpLeft;
    EXPECT_EQ(GetRegionLine(data), nullptr);

    // Texts go by the left of the component each one's tag names, not by their own left.
    auto* labelA = r.Add<TppLabel>(r.HeaderBand());
    auto* labelB = r.Add<TppLabel>(r.HeaderBand());
    labelA->Left = 5;
    labelB->Left = 4;
    a->TagObject = labelA;
    b->TagObject = labelB;
    // labelB at 4 lies left of labelA at 5, so rf_b comes first although its own left of 2 is
    // larger than rf_a's 1.
    EXPECT_EQ(Names(GetDetailTextsSortedByTagLeft(data)), (std::vector<std::string>{"rf_b", "rf_a"}));
    TppRegion* header = AddRegion(r, r.HeaderBand(), "rgn_collbls", 0);
    AddIn<TppLabel>(r, header, "lb_rf_a");
    // The label's name refers to a field, but the region is in the header band, and that alone
    // makes the answer empty.
    EXPECT_TRUE(GetDetailTextsSortedByTagLeft(header).empty());
}

TEST(RptLayoutTexts, NameAlignmentAndImageSpecs) {
    TppReport r;
    struct NameCase {
        const char* name;
        int align;
    };
    // The marker is found without regard to case, and "_cent" also matches "_center". A name that
    // consists of nothing but "_left" counts as unaligned.
    for (const NameCase& c : {NameCase{"mmo_hdrA_Left", 1}, NameCase{"mmo_hdra_center", 2}, NameCase{"mmo_x_cent", 2},
                              NameCase{"mmo_hdra_RIGHT", 3}, NameCase{"mmo_hdra", 0}, NameCase{"_left", 0}}) {
        auto* m = r.Add<TppMemo>(r.HeaderBand());
        m->SetName(c.name);
        EXPECT_EQ(GetNameAlignment(m), c.align) << c.name;
    }

    struct SpecCase {
        const char* in;
        bool picture;
        float scale;
        const char* out;
    };
    // A percentage is cut off only when a blank follows it: "150%pic.jpeg" scales by 1.5 but keeps
    // its spelling. A prefix that is no number, or zero, is cut off and leaves the scale at 1. A
    // picture's outer blanks are trimmed, while a text that is no picture keeps its own.
    for (const SpecCase& c : {SpecCase{"50% C:\\logo.bmp", true, 0.5f, "C:\\logo.bmp"},
                              SpecCase{"report.txt", false, 1, "report.txt"},
                              SpecCase{"  logos/Firm.JPG  ", true, 1, "logos/Firm.JPG"},
                              SpecCase{"150%pic.jpeg", true, 1.5f, "150%pic.jpeg"},
                              SpecCase{"x% a.ico", true, 1, "a.ico"},
                              SpecCase{"0% a.bmp", true, 1, "a.bmp"},
                              SpecCase{"../../etc/x.bmp", true, 1, "../../etc/x.bmp"},  // loading checks folders
                              SpecCase{"PageNum", false, 1, "PageNum"},
                              SpecCase{" logo.bmp.txt ", false, 1, " logo.bmp.txt "}}) {
        std::string spec = c.in;
        // A value no case expects, which proves that the call sets the scale even when the text is
        // no picture.
        float scale = 7;
        EXPECT_EQ(IsImageFileSpec(spec, 255, scale), c.picture) << c.in;
        EXPECT_FLOAT_EQ(scale, c.scale) << c.in;
        EXPECT_EQ(spec, c.out) << c.in;
    }
    std::string longSpec = "abcdefgh.bmp";
    float scale = 0;
    // The extension is tested before the text is cut: the result is still a picture although the
    // five characters kept no longer show one.
    EXPECT_TRUE(IsImageFileSpec(longSpec, 5, scale));
    EXPECT_EQ(longSpec, "abcde");
}

TEST(RptLayoutTexts, PageMemosPlacedByTheirNames) {
    TppReport r;
    TppRegion* region = AddRegion(r, r.HeaderBand(), "rgn_pagehdrb", 0.4f);
    region->Left = 0.1f;
    region->Width = 7.5f;
    struct Case {
        const char* name;
        TppTextAlignment align;
    };
    for (const Case& c : {Case{"mmo_b_right", taRightJustified}, Case{"mmo_b_left", taLeftJustified},
                          Case{"mmo_b", taCentered}}) {
        auto* m = AddIn<TppMemo>(r, region, c.name);
        // The trailing line break must not become a second, empty line; it would add to the height
        // of a memo sized by its lines.
        m->SetText("PageNum\r\n");
        // Far wider than the text, so the width checked below can only come from the text plus its
        // 0.05 margin.
        m->Width = 3;
        SizeHeaderFooterMemo(m);
        const float h = GetFontTextHeightInches(m->Font);
        EXPECT_EQ(m->Lines, std::vector<std::string>{"PageNum"}) << c.name;
        EXPECT_EQ(m->TextAlignment, c.align) << c.name;
        EXPECT_FLOAT_EQ(m->Top, 0.4f) << c.name;
        EXPECT_NEAR(m->Width, GetTextWidthInches(m->Font, "PageNum") + 0.05f, 1e-5) << c.name;
        EXPECT_FALSE(m->Stretch) << c.name;
        if (c.align == taRightJustified) {
            EXPECT_NEAR(m->Left, 7.5f - (m->Width + 0.05f), 1e-5);
            EXPECT_NEAR(m->Height, 0.005f + 1.04f * h, 1e-5);
        } else if (c.align == taLeftJustified) {
            // The region's left of 0.1 plus the 0.05 margin.
            EXPECT_NEAR(m->Left, 0.15f, 1e-5);
            EXPECT_GE(m->Height, h);  // sized by its lines
        } else {
            // Width less 0.05 is the bare text width. The text itself is centred and the margin is
            // then added on its right, so the memo as a whole sits slightly off centre.
            EXPECT_NEAR(m->Left, 0.1f + (7.5f - (m->Width - 0.05f)) / 2, 1e-5);
        }
    }

    // A picture file is no text: a sliver, sized when the picture loads.
    auto* logo = AddIn<TppMemo>(r, region, "mmo_b_logo");
    logo->SetText("50% C:\\logo.bmp");
    SizeHeaderFooterMemo(logo);
    EXPECT_FLOAT_EQ(logo->Width, 0.1f);
    EXPECT_FLOAT_EQ(logo->Height, 0);
    // IsImageFileSpec strips the percentage from the string it is given, yet the memo's own text
    // has to come through whole.
    EXPECT_EQ(logo->Text(), "50% C:\\logo.bmp");

    // The brand memo keeps its look and is centred in its region.
    TppRegion* brand = AddRegion(r, r.FooterBand(), "rgn_QVnetfooter", 0.2f);
    brand->Width = 8;
    auto* q = AddIn<TppMemo>(r, brand, "mmo_quorvel");
    q->SetText("Quorvel/net");
    SizeHeaderFooterMemo(q);
    EXPECT_EQ(q->Font.Name, "Times New Roman");
    EXPECT_FLOAT_EQ(q->Font.Size, 7);
    // Sizing gives this memo a lighter grey and another font than SetBrandFooterMemo does; the
    // brand memo test below expects the other look. A change to one does not carry over to the
    // other.
    EXPECT_EQ(q->Font.Color, 0xC0C0C0u);
    // Centred at its first line's width, then given the usual margin on the right.
    const float firstLine = GetTextWidthInches(q->Font, "Quorvel/net");
    EXPECT_NEAR(q->Left, (8 - firstLine) / 2, 1e-5);
    EXPECT_NEAR(q->Width, firstLine + 0.05f, 1e-5);

    // Titles span the region less 0.2 on each side, a little below the region's top.
    TppRegion* title = AddRegion(r, r.HeaderBand(), "rgn_subtitle", 0.5f, 0.1f);
    title->Width = 7;
    auto* t = AddIn<TppMemo>(r, title, "mmo_subtitle");
    t->SetText("Holdings by account\r\n");
    SizeHeaderFooterMemo(t);
    const float th = GetFontTextHeightInches(t->Font);
    // 7 less 0.2 on both sides gives 6.6, and the region's own left is still 0.
    EXPECT_NEAR(t->Width, 6.6f, 1e-5);
    EXPECT_NEAR(t->Left, 0.2f, 1e-5);
    EXPECT_NEAR(t->Top, 0.5f + 0.4f * th, 1e-5);
    EXPECT_NEAR(t->Height, 0.005f + 1.04f * th, 1e-5);
    // The region starts at 0.1, lower than a line of text, and has to grow until the title fits.
    EXPECT_GE(title->Height, t->Height);
}

TEST(RptLayoutTexts, HeaderFooterVisibilityBySourcesAndPageRecord) {
    TppReport r;
    TppRegion* region = AddRegion(r, r.HeaderBand(), "rgn_pagehdra", 0);
    auto* left = AddIn<TppMemo>(r, region, "mmo_hdra_left");
    auto* centre = AddIn<TppMemo>(r, region, "mmo_hdra_center");
    auto* right = AddIn<TppMemo>(r, region, "mmo_hdra_right");
    // The function under test switches memos and the region off, so all of them are switched on
    // again before the next case; otherwise an earlier result would decide a later one. The text
    // is the same throughout, which leaves the caption to name the source.
    auto reset = [&](const char* l, const char* c, const char* rt) {
        left->Caption = l;
        centre->Caption = c;
        right->Caption = rt;
        for (TppMemo* m : {left, centre, right}) m->SetText("Page <i>");
        for (TppMemo* m : {left, centre, right}) m->Visible = true;
        region->Visible = true;
    };
    EXPECT_EQ(FindMemoByLCR(region, TLCRType::lcr_center), centre);
    reset("None", "PageNum", "Bogus");
    EXPECT_EQ(GetRegionLCRSourceIndex(region, TLCRType::lcr_left), 0);
    EXPECT_EQ(GetRegionLCRSourceIndex(region, TLCRType::lcr_center), 3);
    // A caption that is not in HFSourceList answers 0, the same as "None", so such a memo is
    // hidden rather than shown with unknown content.
    EXPECT_EQ(GetRegionLCRSourceIndex(region, TLCRType::lcr_right), 0);

    // The caption names the item; a memo saved before captions existed holds its item as its text.
    const struct {
        const char* caption;
        const char* text;
        int kind;
    } sources[] = {
        {"PageNum", "Page <i>", 3}, {"Bogus", "PageNum", 0}, {"", " PageNum ", 3}, {"", "Page <i>", 0},
    };
    // The text is consulted only when the caption is empty: "Bogus" gives 0 even though the text
    // beside it is a listed source. Blanks around the text are ignored.
    for (const auto& c : sources) {
        left->Caption = c.caption;
        left->SetText(c.text);
        EXPECT_EQ(GetMemoSourceIndex(left), c.kind) << c.caption << " / " << c.text;
    }

    reset("None", "None", "None");
    SetHeaderFooterVisibility(region, true, false);
    // The page flags play no part here: with no memo left to show, the region hides itself.
    EXPECT_FALSE(region->Visible);

    // Without a record the region shows on every page once a memo does.
    reset("None", "CurDate", "None");
    SetHeaderFooterVisibility(region, false, false);
    EXPECT_TRUE(region->Visible);
    EXPECT_FALSE(left->Visible);
    EXPECT_TRUE(centre->Visible);

    // A hidden memo stays hidden whatever its source.
    reset("PageNum", "None", "None");
    // A listed source does not switch a memo back on. The only memo with a source is hidden, so
    // the region has nothing to show and hides too.
    left->Visible = false;
    SetHeaderFooterVisibility(region, true, false);
    EXPECT_FALSE(region->Visible);

    TPageHFRecObj rec;
    // The region holds a pointer to this record, so the flags changed in the loop below take
    // effect without linking it again.
    region->TagObject = &rec;
    EXPECT_EQ(GetRegionPageHFRec(region), &rec.Rec);
    struct Case {
        std::uint8_t first, last, other;
        bool firstPage, lastPage, shown;
    };
    // A page that is both first and last shows when either flag allows it: flags 0,1,1 show there
    // but hide on a first page that is not the last. OtherPageVis covers only pages in between, so
    // 0,0,1 stays hidden on the last page.
    for (const Case& c : {Case{1, 0, 0, true, false, true}, Case{1, 0, 0, false, false, false},
                          Case{1, 1, 1, false, false, true}, Case{0, 1, 1, true, false, false},
                          Case{0, 1, 1, true, true, true}, Case{0, 1, 0, false, true, true},
                          Case{0, 1, 0, false, false, false}, Case{0, 0, 1, false, true, false}}) {
        rec.Rec.FirstPageVis = c.first;
        rec.Rec.LastPageVis = c.last;
        rec.Rec.OtherPageVis = c.other;
        // A case that hides the region would otherwise affect the next one, so visibility is
        // restored each time.
        reset("None", "AcctTitle", "None");
        SetHeaderFooterVisibility(region, c.firstPage, c.lastPage);
        // The flags are byte-sized and would print as characters without the casts to int.
        EXPECT_EQ(region->Visible, c.shown) << int(c.first) << int(c.last) << int(c.other) << c.firstPage << c.lastPage;
    }

    TppRegion* brand = AddRegion(r, r.FooterBand(), "rgn_QVnetfooter", 0);
    brand->Visible = false;
    auto* q = AddIn<TppMemo>(r, brand, "mmo_quorvel");
    // The brand region does not go by sources: its memo has neither caption nor text and the
    // region starts hidden, yet the call fills in the text and shows the region.
    SetHeaderFooterVisibility(brand, false, false);
    EXPECT_TRUE(brand->Visible);
    EXPECT_EQ(q->Text(), "Quorvel/net");
}

TEST(RptLayoutTexts, BrandMemoAndVisibleContent) {
    TppReport r;
    TppRegion* region = AddRegion(r, r.FooterBand(), "rgn_QVnetfooter", 0.3f);
    region->Left = 0.5f;
    region->Width = 7;
    auto* m = AddIn<TppMemo>(r, region, "mmo_new");
    // Besides its look and place, the call sets the memo's name, text and visibility, so a memo
    // added under another name becomes the brand memo.
    SetBrandFooterMemo(m, true);
    EXPECT_EQ(m->Name(), "mmo_quorvel");
    EXPECT_EQ(m->Text(), "Quorvel/net");
    EXPECT_EQ(m->Font.Name, "Bookman Old Style");
    EXPECT_FLOAT_EQ(m->Font.Size, 7);
    EXPECT_EQ(m->Font.Style, (TppFontStyles{fsBold, fsItalic}));
    EXPECT_EQ(m->Font.Color, 0x808080u);
    EXPECT_TRUE(m->Transparent);
    EXPECT_EQ(m->TextAlignment, taCentered);
    EXPECT_FLOAT_EQ(m->Top, 0.3f);
    // Here the memo's final width, margin included, is centred between the region's left of 0.5
    // and its right edge.
    EXPECT_NEAR(m->Left, 0.5f + (7 - m->Width) / 2, 1e-5);
    // A second memo cannot take the name; it keeps its own rather than failing the layout.
    auto* other = AddIn<TppMemo>(r, region, "mmo_other");
    SetBrandFooterMemo(other, false);
    EXPECT_EQ(other->Name(), "mmo_other");
    EXPECT_FALSE(other->Visible);

    TppRegion* content = AddRegion(r, r.HeaderBand(), "rgn_title", 0);
    EXPECT_FALSE(RegionHasVisibleContent(content));
    // Neither this label, which has no caption, nor a shape counts as content, although both are
    // visible.
    AddIn<TppLabel>(r, content, "Label1");
    AddIn<TppShape>(r, content, "shape_title");
    EXPECT_FALSE(RegionHasVisibleContent(content));
    auto* memo = AddIn<TppMemo>(r, content, "mmo_title");
    memo->Visible = false;
    EXPECT_FALSE(RegionHasVisibleContent(content));
    // An image counts by being there and visible, even before any picture has been given to it.
    AddIn<TppImage>(r, content, "img_logo");
    EXPECT_TRUE(RegionHasVisibleContent(content));
    // The prefix matches without regard to case, and a hidden memo is still found.
    EXPECT_EQ(FindMemoByNamePrefix(content, "MMO_T"), memo);
    EXPECT_EQ(FindMemoByNamePrefix(content, ""), memo);
    EXPECT_EQ(FindMemoByNamePrefix(content, "mmo_x"), nullptr);
}

TEST(RptLayoutSizing, MemoHeightToItsText) {
    TppReport r;
    TppRegion* region = AddRegion(r, r.HeaderBand(), "rgn_pagehdrc", 0, 0.05f);
    region->Width = 2;
    auto* m = AddIn<TppMemo>(r, region, "mmo_c_left");
    m->Left = 0.1f;
    m->Width = 5;
    m->SetText("one two three four five six seven eight nine ten eleven twelve");
    const float arialHeight = AdjustMemoHeight(m, 1, true);
    // The memo asked for 5 inches in a region of 2. It is cut to what remains right of its left
    // edge of 0.1, less the shape's inset.
    EXPECT_NEAR(m->Width, 2 - ShapeInset - 0.1f, 1e-5);
    EXPECT_TRUE(m->WordWrap);
    EXPECT_FALSE(m->Stretch);  // counted by lines
    EXPECT_GT(arialHeight, 1.5f * GetFontTextHeightInches(m->Font));
    // The region grows from 0.05 to exactly the memo's height, since the memo needs more than one
    // line.
    EXPECT_FLOAT_EQ(region->Height, arialHeight);
    EXPECT_FALSE(region->Stretch);

    TppRegion* comicRegion = AddRegion(r, r.HeaderBand(), "rgn_pagehdrd", 1, 0.05f);
    comicRegion->Width = 2;
    auto* comic = AddIn<TppMemo>(r, comicRegion, "mmo_d_left");
    comic->Font.Name = "Comic Sans MS";
    comic->SetText("Holdings");
    comic->Width = 1;
    const float comicHeight = AdjustMemoHeight(comic, 3, false);
    // This memo ends at a third of its region's width, whatever width it had before.
    EXPECT_NEAR(comic->Width, 2.0f / 3, 1e-5);
    // The text is measured within the width the call has just set, so this has to be computed
    // after the call. Five percent is added to the measured height.
    EXPECT_NEAR(comicHeight, 1.05f * MeasureText(comic->Font, "Holdings", comic->Width).Height, 1e-4);
    EXPECT_TRUE(comic->Stretch);

    m->Visible = false;
    // A hidden memo takes no room: the call answers 0 and also clears the height left from the
    // earlier call.
    EXPECT_FLOAT_EQ(AdjustMemoHeight(m, 1, true), 0);
    EXPECT_FLOAT_EQ(m->Height, 0);
}

// The engine's auto size never fails; this one fails on its first call.
int gAutoSizeCalls = 0;
// Only switching auto size on counts as a call and can fail. Switching it off always goes through
// to the engine, as does each later switch on. A test has to set gAutoSizeCalls to 0 first, or the
// failure may already be spent.
void FailOnceAutoSize(TppCustomText& text, bool on) {
    if (on && gAutoSizeCalls++ == 0) throw std::runtime_error("no font");
    text.SetAutoSize(on);
}

TEST(RptLayoutSizing, LabelFitsItsCaptionAndSurvivesAFailedAutoSize) {
    TppReport r;
    TppRegion* region = AddRegion(r, r.HeaderBand(), "rgn_collbls", 1, 0.1f);
    auto* label = AddIn<TppLabel>(r, region, "lb_rf_a");
    label->SetCaption("Market value of the position at the end of the period");
    label->Left = 1.2f;
    label->Width = 0.5f;
    label->WordWrap = true;
    const float h = GetFontTextHeightInches(label->Font);
    const float text = GetTextWidthInches(label->Font, label->Caption());
    TmpAdjustLabelForHeight(label, true, 0);
    // One line for each full width plus one for the rest: a text of 3.3 inches over 0.5 gives 6 +
    // 1 = 7 lines. This goes by width alone and does not look at the blanks as CountWrappedLines
    // does.
    const int lines = static_cast<int>(text / 0.5f) + 1;
    EXPECT_NEAR(label->Height, h * static_cast<float>(lines) * 1.06f + 0.005f, 1e-4);
    EXPECT_FLOAT_EQ(label->Width, 0.5f);
    EXPECT_FLOAT_EQ(label->Left, 1.2f);
    EXPECT_TRUE(label->WordWrap);
    EXPECT_FALSE(label->AutoSize());
    // The region started at 0.1 and grows to the label plus 0.01. That spare 0.01 lies above the
    // label when it is aligned to the bottom.
    EXPECT_NEAR(region->Height, label->Height + 0.01f, 1e-5);
    EXPECT_NEAR(label->Top, 1 + 0.01f, 1e-5);  // on the region's bottom

    // A short caption: one line at the minimum height, the region keeps its larger height.
    auto* shortLabel = AddIn<TppLabel>(r, region, "lb_rf_b");
    shortLabel->SetCaption("Qty");
    shortLabel->Width = 1;
    const float regionHeight = region->Height;
    TmpAdjustLabelForHeight(shortLabel, false, 0.3f);
    // The label keeps its width of 1 rather than shrinking to "Qty", so a column label still
    // covers its column.
    EXPECT_FLOAT_EQ(shortLabel->Width, 1);
    EXPECT_FLOAT_EQ(shortLabel->Height, 0.3f);
    EXPECT_FALSE(shortLabel->WordWrap);
    EXPECT_FLOAT_EQ(region->Height, regionHeight);
    EXPECT_FLOAT_EQ(shortLabel->Top, 1);

    gAutoSizeCalls = 0;
    // The replacement holds for the whole process, so the previous function is kept and put back
    // after the call.
    TTextAutoSizeFn before = ReplaceTextAutoSizeFn(&FailOnceAutoSize);
    // Raised so that the failure is written to the trace; the old level is restored below.
    const int level = cDebugLevel.exchange(1);
    auto* failing = AddIn<TppLabel>(r, region, "lb_rf_c");
    failing->SetCaption("Cost");
    failing->Width = 1;
    std::vector<std::string> traces = test::TracesOf([&] { TmpAdjustLabelForHeight(failing, true, 0); });
    // Both restores come before the assertion, which leaves the test at once when it fails and
    // would otherwise pass the failing step on to later tests.
    cDebugLevel = level;
    ReplaceTextAutoSizeFn(before);
    ASSERT_EQ(traces.size(), 1u);
    EXPECT_NE(traces[0].find(" TmpAdjustLabelForHeight LblObj.AutoSize Failed: no font"), std::string::npos);
    // After the failure the label still gets a usable size: one plain line height, without the
    // factor and surcharge of the normal path, at its old width.
    EXPECT_NEAR(failing->Height, h, 1e-5);
    EXPECT_FLOAT_EQ(failing->Width, 1);
}

TEST(RptLayoutRegions, HeaderFooterRegionHeightFromItsContent) {
    TppReport r;
    TppRegion* fill = AddRegion(r, r.HeaderBand(), "rgn_topfill", 0, 1);
    LayoutHeaderFooterRegion(fill, nullptr, true, 2);
    // This region has a fixed height of its own; the 1 inch it was given is dropped.
    EXPECT_NEAR(fill->Height, 0.09f, 1e-6);
    TppRegion* labels = AddRegion(r, r.HeaderBand(), "rgn_collbls", 0, 0.7f);
    LayoutHeaderFooterRegion(labels, nullptr, true, 2);
    // The column label region is left at the height it came with.
    EXPECT_FLOAT_EQ(labels->Height, 0.7f);

    test::FakeRepDM dm;
    struct Case {
        TppLineStyle style;
        int rule;
        float lineExtra;
        bool lineVisible;
    };
    // A single line reserves 0.02 and a double one 0.05. Rule 2 hides the line but its 0.02 stays
    // reserved, so the height does not change with the line's visibility.
    for (const Case& c : {Case{lsSingle, 1, 0.02f, true}, Case{lsDouble, 1, 0.05f, true}, Case{lsSingle, 2, 0.02f, false}}) {
        TppReport rep;
        TppRegion* region = AddRegion(rep, rep.HeaderBand(), "rgn_pagehdrb", 0.5f, 2);
        region->Width = 7;
        auto* memo = AddIn<TppMemo>(rep, region, "mmo_b_center");
        memo->SetText("AcctTitle");
        auto* line = AddIn<TppLine>(rep, region, "pagehdrB_line");
        line->Style = c.style;
        auto* shape = AddIn<TppShape>(rep, region, "shape_pagehdrb");
        // The pen width is in pixels: 2 at 96 per inch add about 0.021 inch to the region.
        shape->Pen.Width = 2;
        LayoutHeaderFooterRegion(region, &dm, true, c.rule);
        const float memoHeight = 0.005f + 1.04f * GetFontTextHeightInches(memo->Font);
        EXPECT_NEAR(memo->Height, memoHeight, 1e-5);
        EXPECT_NEAR(region->Height, memoHeight + c.lineExtra + 2.0f / 96, 1e-5) << c.rule;
        EXPECT_EQ(line->Visible, c.lineVisible);
        EXPECT_TRUE(line->ParentWidth);
        EXPECT_FLOAT_EQ(line->Top, 0.5f);
        // The shape starts below the room reserved for the line, so the two do not overlap.
        EXPECT_NEAR(shape->Top, 0.5f + c.lineExtra, 1e-5);
        EXPECT_EQ(region->Pen.Style, psClear);
        EXPECT_TRUE(region->Stretch);
        // A stretching region puts its memo at the top.
        EXPECT_FLOAT_EQ(memo->Top, 0.5f);
    }

    // A visible picture counts, a hidden one does not; other texts take a line per line break.
    TppRegion* pictures = AddRegion(r, r.FooterBand(), "rgn_pagefooterb", 0, 1);
    AddIn<TppImage>(r, pictures, "img_logo")->Height = 0.6f;
    auto* hiddenImage = AddIn<TppImage>(r, pictures, "img_hidden");
    hiddenImage->Height = 0.9f;
    hiddenImage->Visible = false;
    LayoutHeaderFooterRegion(pictures, nullptr, false, 2);
    EXPECT_FLOAT_EQ(pictures->Height, 0.6f);
    TppRegion* texts = AddRegion(r, r.FooterBand(), "rgn_pagefooterc", 0, 0.1f);
    auto* threeLines = AddIn<TppDBText>(r, texts, "db_note");
    // A carriage return with line feed counts as one break, the same as a line feed alone, so this
    // text takes three lines.
    threeLines->SetText("one\r\ntwo\nthree");
    LayoutHeaderFooterRegion(texts, nullptr, false, 2);
    EXPECT_NEAR(texts->Height, 3 * GetFontTextHeightInches(threeLines->Font), 1e-5);

    // An empty or hidden region keeps the least height.
    TppRegion* empty = AddRegion(r, r.FooterBand(), "rgn_pagefootera", 0, 1);
    LayoutHeaderFooterRegion(empty, nullptr, false, 2);
    EXPECT_FLOAT_EQ(empty->Height, 0.03f);
    // The picture of 0.6 is still in the region, but a hidden region goes straight to the least
    // height.
    pictures->Visible = false;
    LayoutHeaderFooterRegion(pictures, nullptr, false, 2);
    EXPECT_FLOAT_EQ(pictures->Height, 0.03f);
}

TEST(RptLayoutRegions, UserTextRegionsAndBottomAlignedMemos) {
    TppReport r;
    test::FakeRepDM dm;
    TppRegion* region = AddRegion(r, r.HeaderBand(), "rgn_pagefooterb", 0.2f, 1);
    auto* memo = AddIn<TppMemo>(r, region, "mmo_fb");
    memo->Height = 0.3f;
    PositionUserText(memo, &dm);
    // Region top 0.2 plus the free room above the memo, 1 - 0.3 = 0.7.
    EXPECT_NEAR(memo->Top, 0.2f + 0.7f, 1e-5);  // a fixed-height region holds it at its bottom
    memo->Height = 2;
    region->Stretch = true;
    PositionUserText(memo, &dm);
    EXPECT_FLOAT_EQ(memo->Top, 0.2f);
    EXPECT_FLOAT_EQ(region->Height, 2);  // grown to hold it

    // User texts start after their space before; a space that is no number counts as none.
    struct SpaceCase {
        const char* region;
        const char* header;
        const char* footer;
        float top;
    };
    // User text 1 reads the header's space and user text 2 the footer's: 1 + 0.25 = 1.25 and 1 +
    // 0.5 = 1.5. Text that is no number and empty text both leave the memo at the region's top of
    // 1.
    for (const SpaceCase& c : {SpaceCase{"rgn_usertext1", "0.25", "0.5", 1.25f},
                               SpaceCase{"rgn_usertext1", " abc", "0.5", 1.0f},
                               SpaceCase{"rgn_usertext2", "0.25", "0.5", 1.5f},
                               SpaceCase{"rgn_usertext2", "0.25", "", 1.0f}}) {
        TppReport rep;
        TppRegion* user = AddRegion(rep, rep.HeaderBand(), c.region, 1, 0.4f);
        auto* m = AddIn<TppMemo>(rep, user, "mmo_user");
        m->Height = 0.3f;
        dm.HeaderUserTextSpaceBefore = c.header;
        dm.FooterUserTextSpaceBefore = c.footer;
        PositionUserText(m, &dm);
        EXPECT_NEAR(m->Top, c.top, 1e-5) << c.region << " " << c.header << "/" << c.footer;
        // The region only grows: a space of 0.25 needs 0.25 + 0.3 = 0.55, while without a space
        // the memo's 0.3 fits and the region keeps its 0.4.
        EXPECT_NEAR(user->Height, std::max(0.4f, c.top + 0.3f - 1), 1e-5) << c.region;
    }
    dm.HeaderUserTextSpaceBefore = dm.FooterUserTextSpaceBefore = "0";

    // The summary band is optional in a report, so it is added only when there is none yet.
    TppRegion* user2 = AddRegion(r, r.SummaryBand() ? r.SummaryBand() : r.AddBand<TppSummaryBand>(), "rgn_usertext2",
                                 0, 0.1f);
    user2->Width = 6;
    auto* text = AddIn<TppMemo>(r, user2, "mmo_usertext2");
    text->SetText("Past performance is no guarantee of future results.");
    text->TextAlignment = taCentered;
    text->Width = 3;
    text->Visible = false;
    SizeHeaderFooterMemo(text);
    EXPECT_FLOAT_EQ(text->Width, 3);  // user texts keep their width
    EXPECT_TRUE(user2->Stretch);
    EXPECT_TRUE(user2->ReprintOnOverFlow);
    EXPECT_FLOAT_EQ(user2->OverFlowOffset, 0.1f);
    EXPECT_FALSE(user2->Visible);  // shows only with its memo
}

TEST(RptLayoutRegions, GroupRegionAroundItsTexts) {
    TppReport r;
    TppGroup* g = r.AddGroup();
    TppRegion* region = AddRegion(r, g->HeaderBand(), "rgn_groupid0", 0.1f, 1);
    auto* label = AddIn<TppLabel>(r, region, "gh_label");
    label->SetCaption("Account");
    label->Width = 2;
    auto* text = AddIn<TppDBText>(r, region, "gh_rf_a");
    text->WordWrap = true;
    auto* line = AddIn<TppLine>(r, region, "gh_line0");
    // Line weight is in points: 1.5/72 is about 0.021 inch.
    line->Weight = 1.5f;
    auto* shape = AddIn<TppShape>(r, region, "gh_shape_groupid0");
    LayoutGroupRegion(region, false, 0.2f, 0.01f);
    const float h = GetFontTextHeightInches(text->Font);
    EXPECT_NEAR(text->Height, 1.1f * h, 1e-5);
    const float tallest = std::max(text->Height, label->Height);
    const float extra = 0.01f + 1.5f / 72;
    // The extra, about 0.031 inch here, is kept both above and below the tallest text.
    EXPECT_NEAR(shape->Height, 2 * extra + tallest, 1e-5);
    // The space after wins in this case: 0.2 is more than twice the extra, about 0.062. With a
    // small space after, the shape's height would set the region's.
    EXPECT_NEAR(region->Height, std::max(0.2f + tallest, shape->Height), 1e-5);
    EXPECT_EQ(line->Position, lpBottom);
    EXPECT_TRUE(line->ParentHeight);
    EXPECT_FALSE(shape->ParentHeight);
    // The placement rule of PlaceTextInRegion at offset 0: a tenth of the text height below the
    // region's top.
    EXPECT_NEAR(text->Top, 0.1f + 0.1f * h, 1e-5);
    EXPECT_TRUE(region->Stretch);
    // Back to front: shape and line behind the texts.
    const auto& z = g->HeaderBand()->Objects();
    // Shape and line were added after the texts, so without a reordering by the layout they would
    // be drawn over them.
    EXPECT_LT(std::find(z.begin(), z.end(), shape), std::find(z.begin(), z.end(), label));
    EXPECT_LT(std::find(z.begin(), z.end(), line), std::find(z.begin(), z.end(), text));
}

TEST(RptLayoutRegions, DetailTextsClampSpacingAndCountWrappedLines) {
    TDMInfoRec info;
    struct Case {
        float spacing, used;
        const char* device;
        float bandOffset;
    };
    // 0.5 is clamped to 0.3 and -1 to -0.03, while 0.1 passes unchanged. Of these devices only the
    // HTML file pulls the band's bottom in by 0.005.
    for (const Case& c : {Case{0.5f, 0.3f, "Screen", 0}, Case{0.1f, 0.1f, "HTMLFile", -0.005f},
                          Case{-1, -0.03f, "PDFFile", 0}}) {
        TppReport r;
        TppRegion* data = AddRegion(r, r.DetailBand(), "rgn_data", 0);
        auto* one = AddIn<TppDBText>(r, data, "rf_a");
        auto* shape = AddIn<TppShape>(r, data, "shape_data");
        info.iDeviceType = c.device;
        LayoutDetailTexts(r.DetailBand(), info, c.spacing);
        const float h = GetFontTextHeightInches(one->Font);
        // Half of the spacing goes into the text's height: at 0.3 the text grows by 0.15, and at
        // -0.03 it shrinks by 0.015.
        EXPECT_NEAR(one->Height, 1.02f * h + c.used / 2, 1e-5) << c.spacing;
        EXPECT_NEAR(one->Top, (c.used + 0.2f * h) * 0.4f, 1e-5) << c.spacing;
        EXPECT_FLOAT_EQ(r.DetailBand()->BottomOffset, c.bandOffset) << c.device;
        EXPECT_TRUE(shape->ParentHeight);
        EXPECT_TRUE(data->Stretch);
    }

    // A wrapped text two and a half times its width takes three lines; a formatted one keeps one.
    TppReport r;
    TppRegion* data = AddRegion(r, r.DetailBand(), "rgn_data", 0);
    auto* wrapped = AddIn<TppLabel>(r, data, "rf_desc");
    wrapped->SetCaption("Treasury note due in the year");
    wrapped->WordWrap = true;
    const float h = GetFontTextHeightInches(wrapped->Font);
    // The text is 2.5 times as wide as the label, which rounds up to three lines.
    wrapped->Width = GetTextWidthInches(wrapped->Font, wrapped->Caption()) / 2.5f;
    auto* formatted = AddIn<TppLabel>(r, data, "rf_amt");
    formatted->SetCaption(wrapped->Caption());
    formatted->WordWrap = true;
    formatted->Width = wrapped->Width;
    // With a display format the text is treated as a single value and keeps one line, even though
    // word wrap is on and the width is the same.
    formatted->DisplayFormat = "#,0.00";
    LayoutDetailTexts(r.DetailBand(), info, 0);
    // The first line counts its plain height and each further one 1.07 times that: h + 2 x 1.07h =
    // 3.14h.
    EXPECT_NEAR(wrapped->Height, h + 2 * h * 1.07f, 1e-4);
    EXPECT_NEAR(formatted->Height, 1.02f * h, 1e-5);
}

TEST(RptLayoutRegions, MissingComponentsChangeNothing) {
    TDMInfoRec info;
    TppReport r;
    LayoutDetailTexts(r.DetailBand(), info, 0.1f);  // no rgn_data
    // Without the data region the band is not touched, not even its bottom offset.
    EXPECT_FLOAT_EQ(r.DetailBand()->BottomOffset, 0);
    LayoutDetailTexts(nullptr, info, 0.1f);
    LayoutHeaderFooterRegion(nullptr, nullptr, true, 2);
    LayoutGroupRegion(nullptr, true, 0, 0);
    SizeHeaderFooterMemo(nullptr);
    TmpAdjustLabelForHeight(nullptr, true, 0);
    PositionUserText(nullptr, nullptr);
    PlaceTextInRegion(nullptr, 0);
    SetHeaderFooterVisibility(nullptr, true, true);
    SetBrandFooterMemo(nullptr, true);
    // The sizing and lookup calls answer neutral values for a null component, so callers can use
    // the result without testing first.
    EXPECT_EQ(AdjustMemoHeight(nullptr, 1, true), 0);
    EXPECT_EQ(FindMemoByLCR(nullptr, TLCRType::lcr_left), nullptr);
    EXPECT_EQ(GetRegionLCRSourceIndex(nullptr, TLCRType::lcr_left), 0);
    EXPECT_EQ(GetRegionPageHFRec(nullptr), nullptr);
    EXPECT_FALSE(RegionHasVisibleContent(nullptr));
    EXPECT_EQ(GetNameAlignment(nullptr), 0);
    // A memo outside any region is sized but not placed.
    auto* loose = r.Add<TppMemo>(r.HeaderBand());
    loose->SetText("Text");
    loose->Top = 0.7f;
    SizeHeaderFooterMemo(loose);
    EXPECT_FLOAT_EQ(loose->Top, 0.7f);
    // The width still comes from the text plus the 0.05 margin; only the placing needs a region.
    EXPECT_GT(loose->Width, 0.05f);
}

}  // namespace rpt_procs_layout_test
}  // namespace qv
