/*
 * Round-trip and failure tests for saving a TppReport through its Template as text and reading it
 * back. One routine fills a report with bands, groups, components, links and event handlers, and
 * its saved text becomes the yardstick: a load must reproduce it and a failed load must not alter
 * it. Links and events travel as names, so an Owner has to register its pipeline and handlers on a
 * report before that report is designed or loaded with them. The later tests put a short header
 * block before the text by means of the template's load and save events and its Offset, and feed
 * damaged texts to the reader.
 */
#include <gtest/gtest.h>

#include <cairo.h>

#include "platform/report/TppReport.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/testsupport/TempFolder.h"

namespace qv {
namespace {

// Encodes a blank 3 by 2 pixel surface in memory, so no image file is needed. The width of 3 is
// what the round-trip test reads back from the loaded picture.
std::string TinyPng() {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 3, 2);
    std::string out;
    cairo_surface_write_to_png_stream(
        s,
        [](void* closure, const unsigned char* data, unsigned int length) {
            // The encoder may deliver the PNG in several pieces, so each is appended. The lambda
            // captures nothing because cairo takes a plain C function pointer; the string arrives
            // through the closure argument instead.
            static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
            return CAIRO_STATUS_SUCCESS;
        },
        &out);
    cairo_surface_destroy(s);
    return out;
}

// A report's owner: the handlers its template names and the pipeline it reads.
struct Owner {
    // The report keeps the address of the pipeline, and one handler captures this, so an Owner
    // must stay in place and outlive the use of its report. The tests declare it before the report
    // for that reason.
    TDataSource source;
    TppDBPipeline pipeline;
    // Filled by GenericOnPrint alone, which lets a test tell whose handler an event was bound to.
    std::vector<std::string> calls;

    // Must run before Design, which fetches the handlers by name, and before a load of a designed
    // text, which resolves handler names and the pipeline name plRpt against what is registered
    // here.
    void Install(TppReport& r) {
        pipeline.Name = "plRpt";
        pipeline.DataSource = &source;
        r.DataPipeline = &pipeline;
        r.Handlers.Add("GenericOnPrint", std::function<TNotifySig>([this](TObject*) { calls.push_back("print"); }));
        r.Handlers.Add("GenericText", std::function<TppGetTextSig>([](TObject*, std::string& t) { t = "text"; }));
        r.Handlers.Add("GenericCalc", std::function<TppCalcSig>([](TObject*, Variant& v) { v = Variant(1); }));
        r.Handlers.Add("IsapiReportNoData",
                       std::function<TppNoDataSig>([](TObject*, TObject*, bool&, TppDrawCommand*, bool&) {}));
    }
    // The signature F is part of the lookup, so the name must have been registered with that same
    // signature; the result is dereferenced at once.
    template <class F>
    std::function<F> Fn(const char* name, TppReport& r) {
        return *r.Handlers.Find<F>(name);
    }
};

// Every class, every kind of property, values off their defaults.
void Design(TppReport& r, Owner& o) {
    r.Name = "rptHoldings";
    r.PrinterSetup.PaperName = "A4";
    r.PrinterSetup.PaperWidth = 8.27f;
    r.PrinterSetup.PaperHeight = 11.69f;
    r.PrinterSetup.Orientation = poLandscape;
    r.PrinterSetup.MarginLeft = 0.3f;
    r.PrinterSetup.DocumentName = "Holdings";
    r.PassSetting = psTwoPass;
    r.CachePages = true;
    r.NoDataBehaviors = {ndMessageOnPage, ndBlankPage};
    r.DeviceType = "ArchiveStream";
    r.TextFileName = "out.csv";
    r.TextFileType = ftTab;
    r.ArchiveFileName = "out.raf";
    r.AllowPrintToArchive = true;
    // An event is set with both its name and its function: the name is what goes into the text,
    // the function is what runs.
    r.OnStartPage.Set("GenericOnPrint", o.Fn<TNotifySig>("GenericOnPrint", r));
    r.OnNoData.Set("IsapiReportNoData", o.Fn<TppNoDataSig>("IsapiReportNoData", r));

    TppPageStyle* ps = r.AddBand<TppPageStyle>();
    ps->PrintPosition = -0.1f;
    r.AddBand<TppTitleBand>()->Visible = false;
    r.AddBand<TppSummaryBand>()->BottomOffset = 0.05f;
    TppHeaderBand* hdr = r.HeaderBand();
    hdr->PrintHeight = phDynamic;
    hdr->BeforePrint.Set("GenericOnPrint", o.Fn<TNotifySig>("GenericOnPrint", r));

    auto* title = r.Add<TppRegion>(hdr);
    title->SetName("rgn_title");
    title->Caption = "Title";
    title->Transparent = true;
    title->Brush = {bsClear, 0xDCDCDC};
    title->Pen = {psDashDot, 0x808080, 2};
    title->Stretch = true;
    title->KeepTogether = true;
    title->ReprintOnOverFlow = true;
    title->OverFlowOffset = -0.03f;
    title->BottomOffset = 0.075f;
    title->Tag = 1;
    title->OnPrint.Set("GenericOnPrint", o.Fn<TNotifySig>("GenericOnPrint", r));

    auto* lbl = r.Add<TppLabel>(hdr, title);
    // The space and the quotes in the name test the escaping on the object line as well as the
    // later lookup by name.
    lbl->SetName("lb title \"odd\"");
    lbl->SetCaption("Caption with \"quotes\", a \\ and\na line, \x01, Müller €");
    lbl->Left = 0.075f;
    lbl->Top = -0.03f;
    // A third has no finite decimal form, so the text must carry enough digits to give back the
    // identical float; the test compares with EXPECT_EQ, not with a tolerance.
    lbl->Width = 1.0f / 3.0f;
    lbl->Height = 0.1f;
    lbl->UserName = "Title label";
    lbl->Font = {"Times New Roman", 14.5f, 0x0000FF, {fsBold, fsItalic}, fpVariable, 120};
    lbl->TextAlignment = taCentered;
    lbl->WordWrap = true;
    lbl->Transparent = true;
    lbl->ParentWidth = true;
    lbl->StretchWithParent = true;
    lbl->Save = true;
    lbl->SaveOrder = 3;
    lbl->Tag = -42;

    auto* memo = r.Add<TppMemo>(hdr, title);
    memo->SetName("mmo_user");
    memo->Lines = {"first", "", "third \"q\""};
    memo->TextAlignment = taFullJustified;
    memo->Stretch = true;
    memo->OnPrint.Set("GenericOnPrint", o.Fn<TNotifySig>("GenericOnPrint", r));

    auto* img = r.Add<TppImage>(hdr);
    img->SetName("img_logo");
    img->SetPicture(TppPicture::FromBytes(TinyPng()));
    img->Stretch = true;
    img->MaintainAspectRatio = false;
    img->DirectDraw = true;
    // An image without a picture must come back with a null Picture, not with an empty one.
    r.Add<TppImage>(hdr)->SetName("img_empty");

    auto* sys = r.Add<TppSystemVariable>(r.FooterBand());
    sys->VarType = vtPageSetDesc;
    sys->SetAutoSize(true);

    // Groups are numbered in the order they are added: this one is read back as Groups(0) and g2
    // as Groups(1).
    TppGroup* g1 = r.AddGroup();
    g1->SetName("grpAccount");
    g1->BreakName = "plRpt.ClientAccountNumber";
    g1->BreakType = btCustomField;
    g1->DataPipeline = &o.pipeline;
    g1->KeepTogether = true;
    g1->NewPageThreshold = 0.5f;
    g1->Tag = 7;
    g1->AfterGroupBreak.Set("GenericOnPrint", o.Fn<TNotifySig>("GenericOnPrint", r));
    TppGroup* g2 = r.AddGroup();
    g2->BreakName = "Symbol";
    g2->HeaderBand()->Height = 0.3f;

    auto* data = r.Add<TppRegion>(r.DetailBand());
    data->SetName("rgn_data");
    auto* shape = r.Add<TppShape>(r.DetailBand(), data);
    shape->SetName("shape_data");
    shape->Shape = stRoundRect;
    shape->Brush = {bsCross, 0xD0FFC0};
    auto* line = r.Add<TppLine>(r.DetailBand(), data);
    line->Position = lpBottom;
    line->Style = lsDouble;
    line->Weight = 1.5f;
    line->Pen.Style = psDot;
    auto* text = r.Add<TppDBText>(r.DetailBand(), data);
    text->SetName("rf_Symbol");
    text->DataField = "Symbol";
    text->DataPipeline = &o.pipeline;
    text->DisplayFormat = "#,0.00";
    text->BlankWhenZero = true;
    text->DataType = dtCurrency;
    text->OnGetText.Set("GenericText", o.Fn<TppGetTextSig>("GenericText", r));
    // After this the shape stands ahead of rgn_data, the region it belongs to, so its link names a
    // region that comes later in the band.
    shape->SendToBack();  // the band's order differs from the order of creation

    auto* var = r.Add<TppVariable>(g2->FooterBand());
    var->SetName("st_Amount1");
    var->CalcType = veGroupBeforeFooter;
    // The two component links point at different kinds of target, a group here and a pipeline for
    // ResetComponent, and both must resolve to the loading report's own objects.
    var->CalcComponent = g2;
    var->ResetType = veGroupEnd;
    var->ResetComponent = &o.pipeline;
    var->DataType = dtDouble;
    var->OnCalc.Set("GenericCalc", o.Fn<TppCalcSig>("GenericCalc", r));
    auto* calc = r.Add<TppDBCalc>(g1->FooterBand());
    calc->DataField = "Amount";
    calc->DataPipeline = &o.pipeline;
    calc->DBCalcType = dcAverage;
    calc->ResetGroup = g1;
    auto* dbmemo = r.Add<TppDBMemo>(r.SummaryBand());
    dbmemo->DataField = "Notes";
    dbmemo->DataPipeline = &o.pipeline;
    r.Add<TppCheckBox>(r.SummaryBand())->Checked = true;
    auto* dbcheck = r.Add<TppDBCheckBox>(r.SummaryBand());
    dbcheck->DataField = "Closed";
    dbcheck->DataPipeline = &o.pipeline;
    r.Add<TppRegion>(ps)->SetName("Rgn_AllPageBorder");
}

// Returns the template as a string, which lets the tests compare whole reports with one equality.
// A nonzero Offset left on the template would disturb that comparison.
std::string Saved(TppReport& r) {
    StringStream s;
    r.Template.SaveToStream(s);
    return s.DataString();
}

void Load(TppReport& r, const std::string& bytes) {
    StringStream s(bytes);
    r.Template.LoadFromStream(s);
}

TEST(TppTemplate, EveryClassAndPropertySurvivesSaveAndLoad) {
    Owner o1;
    TppReport r1;
    o1.Install(r1);
    Design(r1, o1);
    std::string text = Saved(r1);
    ASSERT_TRUE(text.starts_with("QVRPT-TEMPLATE 1\nobject TppReport rptHoldings\n")) << text.substr(0, 80);
    // The trailing space in the search keeps TppGroup from being satisfied by TppGroupHeaderBand.
    for (const char* cls : {"TppRegion", "TppLabel", "TppMemo", "TppDBText", "TppDBMemo", "TppVariable",
                            "TppSystemVariable", "TppDBCalc", "TppCheckBox", "TppDBCheckBox", "TppImage", "TppShape",
                            "TppLine", "TppPageStyle", "TppTitleBand", "TppHeaderBand", "TppDetailBand",
                            "TppSummaryBand", "TppFooterBand", "TppGroup", "TppGroupHeaderBand",
                            "TppGroupFooterBand"})
        EXPECT_NE(text.find(std::string("object ") + cls + " "), std::string::npos) << cls;
    // The nearest float to 0.075 is about 0.07500000298, yet the text must show the short decimal
    // that reads back as the same float.
    EXPECT_NE(text.find("    Left = 0.075\n"), std::string::npos);
    EXPECT_NE(text.find("    Top = -0.03\n"), std::string::npos);
    EXPECT_NE(text.find("  NoDataBehaviors = [ndMessageOnPage, ndBlankPage]\n"), std::string::npos);

    // A second owner makes the pointer checks below meaningful: links must lead to o2's pipeline
    // and handlers, not to those of the report that was saved.
    Owner o2;
    TppReport r2;
    o2.Install(r2);
    Load(r2, text);
    // Equal texts alone would miss a property that is never written, since it would be absent from
    // both; the value checks that follow cover that. EXPECT_TRUE keeps a failure from printing
    // both texts in full.
    EXPECT_TRUE(Saved(r2) == text) << "saved again, the text is the same";

    // Values come back exactly, links and handlers resolved.
    auto* lbl = dynamic_cast<TppLabel*>(r2.FindComponent("lb title \"odd\""));
    ASSERT_NE(lbl, nullptr);
    EXPECT_EQ(lbl->Left, 0.075f);
    EXPECT_EQ(lbl->Top, -0.03f);
    EXPECT_EQ(lbl->Width, 1.0f / 3.0f);
    EXPECT_EQ(lbl->Caption(), "Caption with \"quotes\", a \\ and\na line, \x01, Müller €");
    EXPECT_EQ(lbl->Font, (TppFont{"Times New Roman", 14.5f, 0x0000FF, {fsBold, fsItalic}, fpVariable, 120}));
    EXPECT_EQ(lbl->Region(), r2.FindComponent("rgn_title"));
    EXPECT_EQ(lbl->Owner(), &r2);
    auto* var = dynamic_cast<TppVariable*>(r2.FindComponent("st_Amount1"));
    ASSERT_NE(var, nullptr);
    EXPECT_EQ(var->CalcComponent, r2.Groups(1));
    EXPECT_EQ(var->ResetComponent, &o2.pipeline);
    Variant v;
    var->OnCalc(var, v);
    EXPECT_EQ(v.AsInteger(), 1);
    // The name was set as rf_Symbol, so this also shows that the lookup ignores case.
    auto* text_field = dynamic_cast<TppDBText*>(r2.FindComponent("rf_symbol"));
    ASSERT_NE(text_field, nullptr);
    EXPECT_EQ(text_field->DataPipeline, &o2.pipeline);
    EXPECT_EQ(r2.DataPipeline, &o2.pipeline);
    // Exactly one entry is expected afterwards, which also shows that loading itself did not fire
    // any event bound to GenericOnPrint.
    r2.HeaderBand()->BeforePrint(r2.HeaderBand());
    EXPECT_EQ(o2.calls, (std::vector<std::string>{"print"}));
    EXPECT_EQ(r2.Groups(0)->Name(), "grpAccount");
    EXPECT_EQ(r2.Groups(0)->HeaderBand()->Report(), &r2);
    auto* img = dynamic_cast<TppImage*>(r2.FindComponent("img_logo"));
    ASSERT_NE(img, nullptr);
    ASSERT_NE(img->Picture(), nullptr);
    EXPECT_EQ(img->Picture()->PixelWidth(), 3);
    EXPECT_EQ(dynamic_cast<TppImage*>(r2.FindComponent("img_empty"))->Picture(), nullptr);
    EXPECT_EQ(r2.PrinterSetup.PaperWidth, 8.27f);
    EXPECT_EQ(r2.PrinterSetup.Orientation, poLandscape);
    // The order produced by SendToBack survives, not the order of creation, in which rgn_data came
    // first.
    EXPECT_EQ(r2.DetailBand()->Objects().front()->Name(), "shape_data");
}

TEST(TppTemplate, AMemosItemKeyIsStoredOnlyWhenItHasOne) {
    TppReport r1;
    auto* page = r1.Add<TppMemo>(r1.HeaderBand());
    page->SetName("mmo_page");
    page->Caption = "PageNum";
    page->Lines = {"Page <i>"};
    auto* plain = r1.Add<TppMemo>(r1.HeaderBand());
    plain->SetName("mmo_plain");
    // The same word as the other memo's Caption, here as ordinary text, so a reader or writer that
    // mixed up the two would be caught.
    plain->Lines = {"PageNum"};
    const std::string text = Saved(r1);
    const std::size_t at = text.find("object TppMemo mmo_plain");
    ASSERT_NE(at, std::string::npos);
    // Without a key the memo is written as it was before memos had one.
    EXPECT_EQ(text.substr(at, text.find("end\n", at) - at).find("Caption"), std::string::npos);

    TppReport r2;
    Load(r2, text);
    auto* readPage = dynamic_cast<TppMemo*>(r2.FindComponent("mmo_page"));
    auto* readPlain = dynamic_cast<TppMemo*>(r2.FindComponent("mmo_plain"));
    ASSERT_TRUE(readPage && readPlain);
    EXPECT_EQ(readPage->Caption, "PageNum");
    EXPECT_EQ(readPage->Lines, std::vector<std::string>{"Page <i>"});
    EXPECT_EQ(readPlain->Caption, "");
    EXPECT_EQ(readPlain->Lines, std::vector<std::string>{"PageNum"});
    EXPECT_TRUE(Saved(r2) == text);
}

// Saves and loads one report through a file while the four template events write and read an
// 8-byte header, recording the order in which they fire, then makes two saves fail.
TEST(TppTemplate, HandlersAroundTheEnginesPartAtTheOffset) {
    test::TempFolder dir;
    std::string path = dir.Path("holdings.rtm");
    std::vector<std::string> events;
    Owner o;
    TppReport r;
    o.Install(r);
    Design(r, o);
    TppTemplate& t = r.Template;
    // The owner's header block of 8 bytes lies before the engine's text.
    t.OnSaveStart = [&](TObject* sender) {
        events.push_back("save start");
        EXPECT_EQ(sender, &t);
        // Set before any text is written, this reserves bytes 0 to 7, and the engine's text starts
        // at byte 8.
        t.Offset = 8;
    };
    t.OnSaveEnd = [&](TObject*, Stream& s) {
        events.push_back("save end at " + std::to_string(s.Size()));
        // The stream is rewound to fill the reserved space. The string is exactly 8 characters
        // long; a longer one would overwrite the start of the template text.
        s.SetPosition(0);
        s.WriteString("HDR-0008");
    };
    t.OnLoadStart = [&](TObject*, Stream& s) {
        char head[8];
        s.ReadBuffer(head, 8);
        // The buffer has no terminating zero, hence the explicit length. Recording the report's
        // name here and again at the end shows that the content is replaced between the two
        // events: changed first, rptHoldings after.
        events.push_back("load start " + std::string(head, 8) + " with " + r.Name);
        t.Offset = 8;
    };
    t.OnLoadEnd = [&](TObject*) { events.push_back("load end with " + r.Name); };

    t.SaveToFile(path);
    std::string bytes = test::FileText(path);
    EXPECT_TRUE(bytes.starts_with("HDR-0008QVRPT-TEMPLATE 1\n"));

    r.Name = "changed";
    t.LoadFromFile(path);
    EXPECT_EQ(r.Name, "rptHoldings");
    // The size seen by OnSaveEnd equals the size of the finished file, so it already counts the 8
    // reserved bytes.
    EXPECT_EQ(events, (std::vector<std::string>{"save start", "save end at " + std::to_string(bytes.size()),
                                                "load start HDR-0008 with changed", "load end with rptHoldings"}));

    // A failing handler leaves the file as it was.
    t.OnSaveEnd = [](TObject*, Stream&) { throw Exception("header block cannot be written"); };
    r.Name = "other";
    EXPECT_THROW(t.SaveToFile(), Exception);
    EXPECT_EQ(test::FileText(path), bytes);
    // A single directory entry shows that the failed save left no partial or temporary file beside
    // the old one.
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"holdings.rtm"}));

    // So does a property holding a value no name stands for.
    t.OnSaveEnd = [](TObject*, Stream&) {};
    auto* var = dynamic_cast<TppVariable*>(r.FindComponent("st_Amount1"));
    ASSERT_NE(var, nullptr);
    var->DataType = static_cast<TppDataType>(0xFF);
    EXPECT_THROW(t.SaveToFile(), ETemplateFormatError);
    EXPECT_EQ(test::FileText(path), bytes);
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"holdings.rtm"}));
}

TEST(TppTemplate, UnreadableTemplatesFailAndLeaveTheReportUnchanged) {
    test::TempFolder dir;
    Owner o;
    TppReport source;
    o.Install(source);
    Design(source, o);
    std::string good = Saved(source);

    // Works on a copy of the good text and changes only the first occurrence of from, so each case
    // built with it differs from a valid template in one place. The searched text has to exist in
    // what Design saves.
    auto replace = [&](std::string_view from, std::string_view to) {
        std::string s = good;
        std::size_t at = s.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return s.replace(at, from.size(), to);
    };
    struct Case {
        const char* what;
        std::string text;
        const char* message;
    };
    // The message field is a fragment that must appear in the error, not the whole error. In the
    // first case the length 25 is the 24 characters written out plus the literal's terminating
    // zero, and it is given explicitly because the data is binary.
    const Case cases[] = {
        {"foreign bytes", std::string("TPF0\x0bTppReport\x09ppReport1", 25), "does not begin with \"QVRPT-TEMPLATE 1\""},
        {"empty", "", "does not begin with"},
        {"truncated block", good.substr(0, good.size() / 2), "truncated"},
        {"no report", "QVRPT-TEMPLATE 1\n", "holds no report"},
        {"unknown class", replace("object TppShape shape_data", "object TppChart shape_data"), "unknown class TppChart"},
        {"unknown band", replace("object TppTitleBand", "object TppColumnBand"), "unknown class TppColumnBand"},
        {"unknown handler", replace("OnGetText = GenericText", "OnGetText = NoSuchHandler"),
         "unknown handler NoSuchHandler"},
        {"handler of another kind", replace("OnGetText = GenericText", "OnGetText = GenericCalc"),
         "unknown handler GenericCalc"},
        {"unknown property", replace("    Left = 0.075", "    Lefts = 0.075"), "unknown property Lefts"},
        {"bad single", replace("    Left = 0.075", "    Left = 0.075x"), "bad value 0.075x of Left"},
        {"infinite single", replace("    Left = 0.075", "    Left = inf"), "bad value inf of Left"},
        {"NaN single", replace("    Left = 0.075", "    Left = nan"), "bad value nan of Left"},
        {"unknown enum", replace("taCentered", "taMiddle"), "bad value taMiddle"},
        {"unknown region", replace("Region = rgn_title", "Region = rgn_nowhere"), "unknown region rgn_nowhere"},
        {"unknown pipeline", replace("DataPipeline = plRpt", "DataPipeline = plGone"), "unknown pipeline plGone"},
        {"bad text", replace("Caption = \"Title\"", "Caption = \"Title"), "bad value"},
        {"duplicate name", replace("object TppRegion rgn_data", "object TppRegion rgn_title"), "already exists"},
        {"text after the end", good + "object TppLabel x\nend\n", "text after the end"},
        {"nested too deep", [] {
             std::string s = "QVRPT-TEMPLATE 1\n";
             // The objects are opened and never closed. The reader has to stop at a depth limit
             // with a format error instead of following 100000 levels down.
             for (int i = 0; i < 100000; ++i) s += "object TppRegion r\n";
             return s;
         }(),
         "nested too deep"},
        {"component outside a band", replace("object TppPageStyle ppPageStyle1", "object TppLabel ppPageStyle1"),
         "a TppLabel outside any band"},
    };
    for (const Case& c : cases) {
        // Every case gets a fully designed report of its own, so damage from one load cannot hide
        // in the next and a half-applied load would show up as a difference.
        Owner owner;
        TppReport r;
        owner.Install(r);
        Design(r, owner);
        // Skips the 4 bytes of HDR! put in front of the text below, and gives the error message an
        // offset to report.
        r.Template.OnLoadStart = [&](TObject*, Stream&) { r.Template.Offset = 4; };
        std::string path = dir.Path("bad.rtm");
        test::PutFile(path, "HDR!" + c.text);
        try {
            r.Template.LoadFromFile(path);
            ADD_FAILURE() << c.what << " loaded";
        } catch (const ETemplateFormatError& e) {
            std::string msg = e.what();
            // The error must name the file, the offset at which the template begins and the cause;
            // any other exception type escapes this handler and fails the test.
            EXPECT_NE(msg.find(path), std::string::npos) << c.what << ": " << msg;
            EXPECT_NE(msg.find("offset 4"), std::string::npos) << c.what << ": " << msg;
            EXPECT_NE(msg.find(c.message), std::string::npos) << c.what << ": " << msg;
        }
        // The load handler left Offset at 4, while the good text was saved with no offset, so it
        // is reset before the two are compared.
        r.Template.Offset = 0;
        EXPECT_TRUE(Saved(r) == good) << c.what << ": the report is unchanged";
    }

    TppReport r;
    o.Install(r);
    // 1 << 20 is 1048576, far beyond the length of the text, so there is nothing to read at that
    // position and the load must fail.
    r.Template.OnLoadStart = [&](TObject*, Stream&) { r.Template.Offset = 1 << 20; };
    StringStream s(good);
    EXPECT_THROW(r.Template.LoadFromStream(s), ETemplateFormatError) << "an offset past the end";
}

}  // namespace
}  // namespace qv
