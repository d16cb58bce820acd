/*
 * Checks the report model through its public calls: bands, groups, components in regions, z-order,
 * label fitting, memo text, pipelines and event handlers. Each test builds its own objects, so no
 * state passes between tests and their order does not matter. Layout and z-order are compared as
 * lists of names, which two helpers draw from the model's pointer lists. The pointers that Add and
 * AddGroup answer are borrowed from the report, so a test that removes something copies the names
 * it still needs beforehand.
 */
#include "platform/report/TppReport.h"

#include <gtest/gtest.h>

#include "platform/db/MemDataSet.h"
#include "platform/report/TextMetrics.h"

namespace qv {
namespace {

// Turns the bands into names in layout order, so one comparison covers both presence and order,
// and a failure prints the two lists.
std::vector<std::string> BandNames(const TppReport& r) {
    std::vector<std::string> names;
    for (TppBand* b : r.Bands()) names.push_back(b->Name());
    return names;
}

// Keeps the order of the list, which for a band or region is also the z-order, back to front.
std::vector<std::string> ObjectNames(const std::vector<TppComponent*>& objects) {
    std::vector<std::string> names;
    for (TppComponent* c : objects) names.push_back(c->Name());
    return names;
}

// A fresh report already has header, detail and footer. The summary is added before the title, yet
// the title is listed first: the kind of a band fixes its place, not the order of the calls. Group
// footers mirror the headers, so headers 1, 2 are answered by footers 2, 1 around the detail band.
TEST(TppReportModel, BandsHaveDefaultNamesAndLayoutOrder) {
    TppReport r;
    EXPECT_EQ(BandNames(r), (std::vector<std::string>{"ppHeaderBand1", "ppDetailBand1", "ppFooterBand1"}));
    r.AddBand<TppSummaryBand>();
    r.AddBand<TppTitleBand>();
    r.AddBand<TppPageStyle>();
    EXPECT_EQ(r.AddBand<TppSummaryBand>(), r.SummaryBand()) << "a second add answers the band there";
    r.AddGroup();
    r.AddGroup();
    EXPECT_EQ(BandNames(r), (std::vector<std::string>{"ppPageStyle1", "ppTitleBand1", "ppHeaderBand1",
                                                      "ppGroupHeaderBand1", "ppGroupHeaderBand2", "ppDetailBand1",
                                                      "ppGroupFooterBand2", "ppGroupFooterBand1", "ppSummaryBand1",
                                                      "ppFooterBand1"}));
    EXPECT_EQ(r.FindBand("PPSUMMARYBAND1"), r.SummaryBand());
    // The link from a band back to its group must agree with the group's place in the report.
    EXPECT_EQ(r.Groups(1)->HeaderBand()->Group(), r.Groups(1));

    std::string label = r.Add<TppLabel>(r.SummaryBand())->Name();  // the label is freed with the band
    r.RemoveBand(r.SummaryBand());
    EXPECT_EQ(r.SummaryBand(), nullptr);
    EXPECT_EQ(r.FindComponent(label), nullptr) << "the band's components go with it";
    // A group's band cannot be removed by itself; it goes with its group.
    EXPECT_THROW(r.RemoveBand(r.Groups(0)->FooterBand()), Exception);
}

TEST(TppReportModel, GroupsAddMoveRemoveAndIndex) {
    TppReport r;
    TppGroup* a = r.AddGroup();
    TppGroup* b = r.AddGroup();
    TppGroup* c = r.InsertGroup(0);
    // The number in a default name counts creations, not positions: the third group made stands at
    // index 0 and is still ppGroup3.
    EXPECT_EQ(c->Name(), "ppGroup3");
    EXPECT_EQ(r.IndexOfGroup(c), 0);
    EXPECT_EQ(r.IndexOfGroup(a), 1);
    // The target is the index the group has afterwards: c, a, b becomes a, b, c.
    r.MoveGroup(0, 2);
    EXPECT_EQ(r.Groups(0), a);
    EXPECT_EQ(r.Groups(1), b);
    EXPECT_EQ(r.Groups(2), c);
    EXPECT_EQ(r.FindGroup("PPGROUP2"), b);

    // Removing a group frees its bands' components and leaves no link to it.
    std::string footer_var = r.Add<TppVariable>(b->FooterBand())->Name();
    // This variable lies in the detail band, so it outlives the group. What must go is its
    // ResetComponent link, which would otherwise point at a removed group.
    auto* total = r.Add<TppVariable>(r.DetailBand());
    total->ResetComponent = b;
    r.RemoveGroup(1);
    EXPECT_EQ(r.GroupCount(), 2);
    // From here b serves as an address to look up and is not dereferenced.
    EXPECT_EQ(r.IndexOfGroup(b), -1);
    EXPECT_EQ(r.FindComponent(footer_var), nullptr);
    EXPECT_EQ(total->ResetComponent, nullptr);

    struct Case {
        const char* what;
        std::function<void()> call;
    };
    // Two groups are left, so 2 is the first index past the end. InsertGroup gets 3, which lies
    // beyond even the place after the last group.
    const Case bad[] = {
        {"Groups(-1)", [&] { r.Groups(-1); }},
        {"Groups(2)", [&] { r.Groups(2); }},
        {"InsertGroup(3)", [&] { r.InsertGroup(3); }},
        {"MoveGroup(0, 2)", [&] { r.MoveGroup(0, 2); }},
        {"MoveGroup(-1, 0)", [&] { r.MoveGroup(-1, 0); }},
        {"RemoveGroup(5)", [&] { r.RemoveGroup(5); }},
    };
    for (const Case& k : bad) {
        // ADD_FAILURE records the miss and lets the loop go on, so one call that does not raise
        // still leaves the other cases tested.
        try {
            k.call();
            ADD_FAILURE() << k.what << " did not raise";
        } catch (const Exception& e) {
            // Looks for the range message itself, so an exception raised for another reason does
            // not pass as a range check.
            EXPECT_NE(std::string(e.what()).find("Group index out of bounds"), std::string::npos) << k.what;
        }
    }
    EXPECT_EQ(r.GroupCount(), 2) << "a bad position changes nothing";
}

TEST(TppReportModel, ComponentsAreFoundByNameOrPrefixInAnyCase) {
    TppReport r;
    auto* hdra = r.Add<TppRegion>(r.HeaderBand());
    hdra->SetName("rgn_pagehdra");
    auto* title = r.Add<TppRegion>(r.HeaderBand());
    title->SetName("rgn_title");
    auto* hdrb = r.Add<TppRegion>(r.HeaderBand());
    hdrb->SetName("Rgn_PageHdrB");
    auto* memo = r.Add<TppMemo>(r.HeaderBand(), title);
    memo->SetName("mmo_title");

    EXPECT_EQ(r.FindComponent("RGN_TITLE"), title);
    // Without regard to case both hdra and hdrb match this prefix; the one added first is
    // answered.
    EXPECT_EQ(r.FindComponentByPrefix("rgn_page"), hdra);
    EXPECT_EQ(r.HeaderBand()->FindObject("Rgn_Title"), title);
    EXPECT_EQ(r.HeaderBand()->FindObjectByPrefix("RGN_PAGEHDRB"), hdrb);
    EXPECT_EQ(title->FindObject("MMO_TITLE"), memo);
    EXPECT_EQ(title->FindObjectByPrefix("mmo_"), memo);
    EXPECT_EQ(r.FindComponent("rgn_none"), nullptr);
    // A band searches its own objects: the three regions of the header band are not found from the
    // detail band.
    EXPECT_EQ(r.DetailBand()->FindObjectByPrefix("rgn_"), nullptr);

    EXPECT_THROW(hdrb->SetName("RGN_TITLE"), Exception) << "names are unique without regard to case";
    title->SetName("RGN_TITLE");  // its own name in another case
    EXPECT_EQ(title->Name(), "RGN_TITLE");
}

TEST(TppReportModel, ComponentsAreCreatedByRegisteredClassName) {
    TppReport r;
    const char* classes[] = {"TppRegion", "TppLabel",      "TppMemo",    "TppDBText", "TppDBMemo",
                             "TppVariable", "TppSystemVariable", "TppDBCalc", "TppCheckBox", "TppDBCheckBox",
                             "TppImage",  "TppShape",      "TppLine"};
    for (const char* name : classes) {
        TppComponent* c = r.CreateComponent(name, r.DetailBand());
        EXPECT_STREQ(c->ClassName(), name);
        EXPECT_EQ(c->Owner(), &r);
        EXPECT_EQ(c->Band(), r.DetailBand());
        // The default name is the class name without its leading T plus a number, so TppLabel
        // gives ppLabel1. Each class counts for itself, which is why every class in the list ends
        // in 1.
        EXPECT_EQ(c->Name(), std::string(name).substr(1) + "1");
    }
    EXPECT_EQ(r.CreateComponent("tpplabel")->Name(), "ppLabel2") << "class names in any case";
    // EXPECT_THROW cannot look at the message, and here the exact text matters, so the exception
    // is caught by hand.
    try {
        r.CreateComponent("TppChart");
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Class TppChart not found");
    }
}

TEST(TppReportModel, ComponentsMoveBetweenRegionsAndBands) {
    TppReport r;
    auto* a = r.Add<TppRegion>(r.HeaderBand());
    auto* b = r.Add<TppRegion>(r.FooterBand());
    auto* lbl = r.Add<TppLabel>(r.HeaderBand(), a);
    auto* line = r.Add<TppLine>(r.HeaderBand(), a);
    EXPECT_EQ(ObjectNames(a->Objects()), (std::vector<std::string>{"ppLabel1", "ppLine1"}));

    // A component follows its region into the region's band: the label leaves the header for the
    // footer without a SetBand call.
    lbl->SetRegion(b);
    EXPECT_EQ(lbl->Band(), r.FooterBand());
    EXPECT_EQ(lbl->Region(), b);
    EXPECT_EQ(ObjectNames(a->Objects()), (std::vector<std::string>{"ppLine1"}));
    // A band's list is flat: it names the regions and also what lies inside them, so ppLine1
    // stands here and in the list of region a.
    EXPECT_EQ(ObjectNames(r.HeaderBand()->Objects()), (std::vector<std::string>{"ppRegion1", "ppLine1"}));
    EXPECT_EQ(ObjectNames(b->Objects()), (std::vector<std::string>{"ppLabel1"}));

    lbl->SetRegion(nullptr);
    EXPECT_EQ(lbl->Band(), r.FooterBand()) << "out of its region it stays in the band";
    EXPECT_TRUE(b->Objects().empty());

    EXPECT_THROW(a->SetRegion(a), Exception);
    // Region b leaves the footer for the header, since a lies there. With b inside a, the next
    // call would close a circle.
    b->SetRegion(a);
    EXPECT_EQ(b->Band(), r.HeaderBand());
    EXPECT_THROW(a->SetRegion(b), Exception) << "a region inside its own child";

    // A region changing band takes what it holds along, also inside its regions.
    lbl->SetRegion(b);
    a->SetBand(r.DetailBand());
    // What a region holds follows it in the list, level by level: region 1, its line, then region
    // 2 and its label.
    EXPECT_EQ(ObjectNames(r.DetailBand()->Objects()),
              (std::vector<std::string>{"ppRegion1", "ppLine1", "ppRegion2", "ppLabel1"}));
    EXPECT_TRUE(r.HeaderBand()->Objects().empty());
    EXPECT_EQ(line->Band(), r.DetailBand());
    EXPECT_EQ(line->Region(), a);
    EXPECT_EQ(lbl->Band(), r.DetailBand());
    EXPECT_EQ(lbl->Region(), b);

    // Out of any band a region keeps what it holds, and takes it into the band it gets.
    a->SetBand(nullptr);
    EXPECT_TRUE(r.DetailBand()->Objects().empty());
    EXPECT_EQ(lbl->Band(), nullptr);
    // Neither object has a band, so the link between them must carry over by itself until a brings
    // the whole chain into the detail band.
    auto* loose = r.Add<TppRegion>(nullptr);
    auto* shape = r.Add<TppShape>(nullptr);
    shape->SetRegion(loose);
    loose->SetRegion(a);
    a->SetBand(r.DetailBand());
    EXPECT_EQ(ObjectNames(r.DetailBand()->Objects()),
              (std::vector<std::string>{"ppRegion1", "ppLine1", "ppRegion2", "ppLabel1", "ppRegion3", "ppShape1"}));
    // The element type is spelled out because the pointers are of different classes and a plain
    // braced list would not deduce one type.
    for (const TppComponent* c : std::initializer_list<const TppComponent*>{line, b, lbl, loose, shape})
        EXPECT_EQ(c->Band(), r.DetailBand()) << c->Name();
    EXPECT_EQ(shape->Region(), loose);
    // These two go first, so that the last list holds just the line, b and the label.
    r.FreeComponent(shape);
    r.FreeComponent(loose);

    // Freeing a region leaves its components in the band.
    r.FreeComponent(a);
    // Only the direct children of the freed region lose their link; the label lies in b, which
    // still exists, and stays there.
    EXPECT_EQ(line->Region(), nullptr);
    EXPECT_EQ(b->Region(), nullptr);
    EXPECT_EQ(lbl->Region(), b);
    EXPECT_EQ(ObjectNames(r.DetailBand()->Objects()), (std::vector<std::string>{"ppLine1", "ppRegion2", "ppLabel1"}));
}

// The end of the list is the front. Moving an object in the band's list reorders its region's list
// the same way; SendToBack even puts the shape ahead of the region that holds it.
TEST(TppReportModel, ZOrderOfTheBandIsTheRegionsOrder) {
    TppReport r;
    auto* rgn = r.Add<TppRegion>(r.DetailBand());
    auto* shape = r.Add<TppShape>(r.DetailBand(), rgn);
    auto* text = r.Add<TppDBText>(r.DetailBand(), rgn);
    shape->BringToFront();
    EXPECT_EQ(ObjectNames(r.DetailBand()->Objects()), (std::vector<std::string>{"ppRegion1", "ppDBText1", "ppShape1"}));
    EXPECT_EQ(ObjectNames(rgn->Objects()), (std::vector<std::string>{"ppDBText1", "ppShape1"}));
    shape->SendToBack();
    EXPECT_EQ(ObjectNames(r.DetailBand()->Objects()), (std::vector<std::string>{"ppShape1", "ppRegion1", "ppDBText1"}));
    EXPECT_EQ(ObjectNames(rgn->Objects()), (std::vector<std::string>{"ppShape1", "ppDBText1"}));
    (void)text;
}

TEST(TppReportModel, PrinterSetUpKeepsItsValuesAsSet) {
    TppReport r;
    // A reference, so the values go into the report's own set-up and not into a copy.
    TppPrinter& p = r.PrinterSetup;
    p.PaperWidth = 8.5f;
    p.PaperHeight = 11.0f;
    p.PaperName = "A4";
    p.Orientation = poLandscape;
    // Neither the paper name nor landscape recalculates or swaps the sizes set before them.
    EXPECT_EQ(p.PaperWidth, 8.5f);
    EXPECT_EQ(p.PaperHeight, 11.0f);
    p.MarginLeft = 0.5f;
    p.MarginRight = 0.25f;
    p.MarginTop = 1.0f;
    p.MarginBottom = 0.5f;
    // Paper less margins: 8.5 - 0.5 - 0.25 = 7.75 wide and 11 - 1 - 0.5 = 9.5 high.
    EXPECT_FLOAT_EQ(p.PrintableWidth(), 7.75f);
    EXPECT_FLOAT_EQ(p.PrintableHeight(), 9.5f);
}

TEST(TppReportModel, LabelAutoSizeFitsAtOnce) {
    TppReport r;
    auto* lbl = r.Add<TppLabel>(r.HeaderBand());
    lbl->Font.Size = 12;
    lbl->Width = 5;
    lbl->SetCaption("Portfolio Appraisal");
    EXPECT_EQ(lbl->Width, 5) << "no fitting while AutoSize is off";
    lbl->SetAutoSize(true);
    EXPECT_FLOAT_EQ(lbl->Width, TextWidthInches(lbl->Font, "Portfolio Appraisal"));
    EXPECT_FLOAT_EQ(lbl->Height, TextHeightInches(lbl->Font));
    float one_line = lbl->Width;
    lbl->SetCaption("Portfolio Appraisal and Income");
    EXPECT_GT(lbl->Width, one_line) << "a new caption fits again";

    // With word wrap the width stays and the height grows by whole lines.
    auto* wrapped = r.Add<TppLabel>(r.HeaderBand());
    wrapped->WordWrap = true;
    wrapped->Width = 1.0f;
    wrapped->SetCaption("one two three four five six seven eight nine ten");
    wrapped->SetAutoSize(true);
    EXPECT_EQ(wrapped->Width, 1.0f);
    // The height grows by whole lines, so more than 2.5 line heights means at least three lines.
    EXPECT_GT(wrapped->Height, 2.5f * TextHeightInches(wrapped->Font));

    auto* empty = r.Add<TppLabel>(r.HeaderBand());
    empty->SetAutoSize(true);
    EXPECT_EQ(empty->Width, 0);
    EXPECT_GT(empty->Height, 0) << "an empty caption keeps one line";
}

TEST(TppReportModel, MemoTextSplitsIntoLines) {
    TppReport r;
    auto* m = r.Add<TppMemo>(r.DetailBand());
    struct Case {
        const char* text;
        std::vector<std::string> lines;
    };
    // CR LF, a lone LF and a lone CR each end a line. A break at the very end adds no empty line,
    // two breaks in a row keep the empty line between them, and an empty text has no lines at all.
    const Case cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\nb", {"a", "b"}},
        {"a\nb\rc", {"a", "b", "c"}},
        {"a\r\n", {"a"}},
        {"a\r\n\r\nb", {"a", "", "b"}},
    };
    for (const Case& c : cases) {
        m->SetText(c.text);
        EXPECT_EQ(m->Lines, c.lines) << c.text;
    }
    m->Lines = {"x", "", "y"};
    // Joining puts CR LF between lines whatever break the text once had, and none after the last.
    EXPECT_EQ(m->Text(), "x\r\n\r\ny");
}

TEST(TppReportModel, PipelineReadsTheDataSetOfItsReplaceableSource) {
    MemDataSet first;
    first.AddFieldDef("Account", ftString, 10);
    first.CreateDataSet();
    first.Append();
    first.FieldByName("Account").SetAsString("A-1");
    first.Post();
    MemDataSet second;
    second.AddFieldDef("ACCOUNT", ftString, 10);
    second.CreateDataSet();
    second.Append();
    second.FieldByName("ACCOUNT").SetAsString("B-7");
    second.Post();

    // Declared after the data sets, so both are destroyed before the tables they point at.
    TDataSource source;
    TppDBPipeline pipeline;
    // With no data source set, asking for a field raises instead of answering an empty value.
    EXPECT_THROW(pipeline.FieldValue("Account"), Exception);
    pipeline.DataSource = &source;
    source.SetDataSet(&first);
    EXPECT_EQ(pipeline.FieldValue("account").AsString(), "A-1");
    // Only the source is redirected. The pipeline must ask it for the data set at each call; a
    // remembered one would still answer A-1.
    source.SetDataSet(&second);
    EXPECT_EQ(pipeline.CurrentDataSet(), &second);
    EXPECT_EQ(pipeline.FieldValue("Account").AsString(), "B-7");
    EXPECT_THROW(pipeline.FieldValue("Missing"), Exception);

    TppReport r;
    TppGroup* g = r.AddGroup();
    g->BreakName = "plMain.ClientAccountNumber";
    // The pipeline part up to the dot is dropped; a name without a dot is the field itself.
    EXPECT_EQ(g->BreakField(), "ClientAccountNumber");
    g->BreakName = "Symbol";
    EXPECT_EQ(g->BreakField(), "Symbol");
}

TEST(TppReportModel, HandlerTableFindsByNameAndSignature) {
    TppHandlerTable t;
    int calls = 0;
    // The std::function type states the signature the entry is filed under. Find needs both name
    // and signature to match, since the answer is called with the arguments of that signature.
    t.Add("GenericOnPrint", std::function<TNotifySig>([&](TObject*) { ++calls; }));
    t.Add("GenericText", std::function<TppGetTextSig>([](TObject*, std::string& s) { s = "x"; }));
    // ASSERT and not EXPECT, because the next statement dereferences the result.
    ASSERT_NE(t.Find<TNotifySig>("genericonprint"), nullptr);
    (*t.Find<TNotifySig>("GenericOnPrint"))(nullptr);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(t.Find<TppGetTextSig>("GenericOnPrint"), nullptr) << "a name of another signature is no match";
    EXPECT_EQ(t.Find<TppCalcSig>("GenericText"), nullptr);

    TppEvent<TppGetTextSig> ev;
    std::string text = "keep";
    ev(nullptr, text);  // no handler: nothing happens
    EXPECT_EQ(text, "keep");
    ev.Set("GenericText", *t.Find<TppGetTextSig>("GenericText"));
    ev(nullptr, text);
    EXPECT_EQ(text, "x");
    EXPECT_EQ(ev.HandlerName(), "GenericText");
    // Assigning a function drops the earlier name. The template writer skips an empty handler
    // name, so such a function leaves no line in a saved template.
    ev = [](TObject*, std::string& s) { s = "y"; };
    EXPECT_EQ(ev.HandlerName(), "") << "a function set in code has no name";
}

}  // namespace
}  // namespace qv
