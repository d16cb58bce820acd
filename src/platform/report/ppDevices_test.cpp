/*
 * Checks the report devices by running small jobs and reading back what they wrote. Most tests
 * print a report built on the fixture's SQLite table, where UseRows has to come first if the
 * report is to have data; the others hand made-up pages straight to a device, in the order
 * StartJob, ReceivePage, EndJob. PDF output is read with pdfinfo, pdftotext, pdffonts and qpdf,
 * PNG output is decoded through cairo and compared pixel by pixel, and text output is compared
 * byte for byte. Failures are provoked by a device that throws on a chosen page and by a file
 * system that fails a chosen operation.
 */
#include "platform/report/ppDevices.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <cstring>
#include <regex>

#include "platform/db/Query.h"
#include "platform/db/testsupport/DbTestSupport.h"
#include "platform/report/ppGenerate.h"
#include "platform/report/ppPDFDevice.h"
#include "platform/report/ppPrinterDevice.h"
#include "platform/report/testsupport/ReportTestPictures.h"
#include "platform/rtl/FaultyFileSystem.h"
#include "platform/rtl/Process.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/testsupport/TempFolder.h"

namespace qv {
namespace {

// A tool that fails or runs past 30 seconds is recorded as a non-fatal failure, so the caller
// still gets whatever output there was and its own checks go on. The capture limit of 4 << 20 is
// 4,194,304.
std::string Tool(std::vector<std::string> argv) {
    ProcessOptions o;
    o.Argv = std::move(argv);
    o.Capture = true;
    o.CaptureLimit = 4 << 20;
    o.Timeout = std::chrono::seconds(30);
    ProcessResult r = RunProcess(o);
    EXPECT_TRUE(r.Succeeded()) << o.Argv[0] << ": " << r.StartError << r.ErrorOutput;
    return r.Output;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A device that keeps what it gets, and fails on the page asked for.
class KeepingDevice : public TppDevice {
public:
    static const char* ClassDeviceName() { return "Keeping"; }
    const char* DeviceName() const override { return ClassDeviceName(); }
    void ReceivePage(const TppPage& page) override {
        // Thrown before the page is kept, so Pages holds just the pages before the failing one.
        // The engine numbers its pages from 1, so FailOnPage 0 lets a whole job through.
        if (page.AbsolutePageNo == FailOnPage) throw Exception("disk on fire at page " + std::to_string(FailOnPage));
        Pages.push_back(page);
    }
    // JobFailed is read while the job ends, which gives one entry per EndJob call: a test can see
    // both how often the device was ended and whether it knew of the failure.
    void EndJob() override { Ended.push_back(JobFailed()); }
    std::vector<TppPage> Pages;
    std::vector<bool> Ended;  // per job: whether it failed
    int FailOnPage = 0;
};

// Reports over an SQLite table of named amounts in groups, on letter paper with half-inch margins.
class Devices : public ::testing::Test {
protected:
    // Links report data in a chain (pipeline, data source, query) but leaves the report without a
    // pipeline. A test that never calls UseRows therefore prints its detail band exactly once.
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(db_.Open(DbBackend::SQLite, why)) << why;
        db_.db.Execute("CREATE TABLE rows (id INTEGER PRIMARY KEY, grp TEXT, name TEXT, amount REAL)");
        source_.SetDataSet(&query_);
        pipe_.Name = "rows";
        pipe_.DataSource = &source_;
        TppPrinter& p = r_.PrinterSetup;
        // On 11-inch paper this leaves 11 - 2 x 0.5 = 10 inches between the margins, and the rows
        // per page that the tests expect follow from it.
        p.MarginLeft = p.MarginRight = p.MarginTop = p.MarginBottom = 0.5f;
    }

    // Fills the table through one prepared insert and then opens the query, in that order, so that
    // the query sees the rows. The ids are given out in insertion order, so ORDER BY id returns
    // the rows as the test listed them, which the group breaks depend on.
    void UseRows(const std::vector<std::tuple<std::string, std::string, double>>& rows) {
        Query insert(&db_.db);
        insert.SetSQL("INSERT INTO rows (grp, name, amount) VALUES (:G, :N, :A)");
        for (const auto& [g, n, a] : rows) {
            insert.Parameters().ParamByName("G").SetAsString(g);
            insert.Parameters().ParamByName("N").SetAsString(n);
            insert.Parameters().ParamByName("A").SetAsFloat(a);
            insert.ExecSQL();
        }
        query_.SetConnection(&db_.db);
        query_.SetSQL("SELECT grp, name, amount FROM rows ORDER BY id");
        query_.Open();
        // From here on the report has data: the engine walks the query's rows instead of printing
        // the detail band once.
        r_.DataPipeline = &pipe_;
    }

    template <class T>
    T* Put(TppBand* band, float left, float top, float width = 2, float height = 0.2f) {
        // Left and Top are inches from the band's corner, not the paper's. The engine adds the
        // left margin when it places the band, so 0.5 here ends up 1 inch from the paper's edge.
        auto* c = r_.Add<T>(band);
        c->Left = left;
        c->Top = top;
        c->Width = width;
        c->Height = height;
        return c;
    }
    TppLabel* Label(TppBand* band, const std::string& caption, float left, float top, float width = 2) {
        auto* l = Put<TppLabel>(band, left, top, width);
        l->SetCaption(caption);
        return l;
    }
    TppDBText* DBText(TppBand* band, const char* field, float left, float top = 0) {
        auto* t = Put<TppDBText>(band, left, top, 1.5f);
        t->DataField = field;
        return t;
    }

    // 3 pages: a page header with a label at (1, 2) inches on the paper, 40 detail rows of 0.25
    // inch and "Page n of m" in the footer.
    void ThreePageReport() {
        // The body is 11 - 0.5 - 0.5 - 1.75 - 0.5 = 8.25 inches high, which is 33 rows of 0.25
        // inch. The 80 rows made here thus fall on the pages as 33, 33 and 14.
        std::vector<std::tuple<std::string, std::string, double>> rows;
        for (int i = 1; i <= 80; ++i) rows.emplace_back("G", "Row " + std::to_string(i), i);
        UseRows(rows);
        r_.HeaderBand()->Height = 1.75f;
        // With the half-inch margins added, 0.5 and 1.5 become 1 and 2 inches on the paper, or 72
        // and 144 points in the PDF.
        Label(r_.HeaderBand(), "Zürich – €", 0.5f, 1.5f);
        r_.DetailBand()->Height = 0.25f;
        DBText(r_.DetailBand(), "name", 0);
        r_.FooterBand()->Height = 0.5f;
        auto* sys = Put<TppSystemVariable>(r_.FooterBand(), 3, 0.1f);
        // This text needs the total, which a one-pass job learns only after its last page. Reports
        // built here therefore also cover pages that the engine holds back and completes at the
        // end.
        sys->VarType = vtPageSetDesc;
    }

    // Members are destroyed in reverse order, so this order matters: the report goes before the
    // pipeline it points to, the pipeline before its source, and the query before its database.
    test::TempFolder dir_{"qv_devices"};
    testdb::TestDatabase db_;
    Query query_;
    TDataSource source_;
    TppDBPipeline pipe_;
    TppReport r_;
};

// --- PDF ---

TEST_F(Devices, PdfHoldsThePagesTextsPlacesFontsAndInformation) {
    ThreePageReport();
    TppPDFDevice pdf;
    pdf.FileName = dir_.Path("report.pdf");
    pdf.Title = "Holdings";
    pdf.Author = "QV";
    pdf.Subject = "Test subject";
    pdf.Keywords = "alpha beta";
    pdf.Creator = "QVOrvandel";
    r_.Publisher.AddDevice(&pdf);
    r_.PrintToDevices();

    std::string info = Tool({"pdfinfo", pdf.FileName});
    // The line break after the 3 is part of the pattern; without it a count of 30 pages would
    // match too.
    EXPECT_TRUE(std::regex_search(info, std::regex("Pages: +3\n"))) << info;
    for (const char* line : {"Title: +Holdings", "Author: +QV", "Subject: +Test subject", "Keywords: +alpha beta",
                             "Creator: +QVOrvandel"})
        EXPECT_TRUE(std::regex_search(info, std::regex(line))) << line << "\n" << info;

    std::string text = Tool({"pdftotext", "-layout", pdf.FileName, "-"});
    std::size_t at = 0;
    for (int i = 1; i <= 80; ++i) {
        // The line break keeps "Row 1" from matching "Row 10", and each search starts where the
        // last one matched, so rows out of order fail even when all are present.
        std::size_t next = text.find("Row " + std::to_string(i) + "\n", at);
        ASSERT_NE(next, std::string::npos) << "Row " << i << " in order";
        at = next;
    }
    for (const char* s : {"Page 1 of 3", "Page 2 of 3", "Page 3 of 3", "Zürich – €"})
        EXPECT_TRUE(Contains(text, s)) << s;

    // The label's word box starts at (72, 144) points.
    std::string bbox = Tool({"pdftotext", "-bbox", "-f", "1", "-l", "1", pdf.FileName, "-"});
    std::smatch m;
    // pdftotext lists single words, so the caption's first word stands for the whole label. The
    // [^>]* part keeps the match inside one tag, so the coordinates belong to that word.
    ASSERT_TRUE(std::regex_search(bbox, m, std::regex("xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\"[^>]*>Zürich<"))) << bbox;
    // The tolerance is 0.02 inch, that is 1.44 points, enough for the font's own side spacing but
    // not for a wrong margin.
    EXPECT_NEAR(std::stod(m[1]), 72, 0.02 * 72);
    EXPECT_NEAR(std::stod(m[2]), 144, 0.02 * 72);

    std::string fonts = Tool({"pdffonts", pdf.FileName});
    // name type encoding emb sub uni: Arial is Liberation Sans, embedded as a subset.
    EXPECT_TRUE(std::regex_search(fonts, std::regex("[A-Z]{6}\\+LiberationSans .* yes +yes +yes"))) << fonts;
    // Looks for "no" in the embedded column, which is recognised by what follows it: two more
    // yes/no columns and the two numbers of the object id.
    EXPECT_FALSE(std::regex_search(fonts, std::regex(" no +(yes|no) +(yes|no) +\\d+ +\\d+\n"))) << "every font embedded\n"
                                                                                              << fonts;
}

// Bookmarks as qpdf lists them: "title -> page" in document order (parents before their children).
std::vector<std::string> Bookmarks(const std::string& pdf) {
    // Rebuilds the tree's order from a flat scan for two keys. A page opens a node and takes its
    // place in the result; a title names the node opened last and closes it. For First with the
    // child Inner the tokens come as 1, 2, "Inner", "First", and the result is "First -> 1",
    // "Inner -> 2".
    std::string json = Tool({"qpdf", "--json", "--json-key=outlines", pdf});
    // Each entry shows its page before its children and its title after them.
    std::vector<std::pair<std::string, std::string>> nodes;
    // A stack of indexes into nodes rather than pointers, because nodes may move its elements as
    // it grows.
    std::vector<std::size_t> open;
    std::regex token("\"destpageposfrom1\": (\\d+)|\"title\": \"([^\"]*)\"");
    for (auto it = std::sregex_iterator(json.begin(), json.end(), token); it != std::sregex_iterator(); ++it) {
        if ((*it)[1].matched) {
            open.push_back(nodes.size());
            nodes.emplace_back("", (*it)[1].str());
        } else if (!open.empty()) {
            // A title found while no page is open belongs to no bookmark and is passed over by the
            // condition above.
            nodes[open.back()].first = (*it)[2].str();
            open.pop_back();
        }
    }
    std::vector<std::string> out;
    for (const auto& [title, page] : nodes) out.push_back(title + " -> " + page);
    return out;
}

TEST_F(Devices, PdfBookmarksComeFromEachReportsLastOutline) {
    // Two merged reports of two pages each: their last pages carry their outlines.
    TppPDFDevice pdf;
    pdf.FileName = dir_.Path("merged.pdf");
    pdf.StartJob();
    for (int k = 1; k <= 4; ++k) {
        TppPage page;
        // The numbers run 1, 2, 1, 2, as each report counts its own pages. The device has to add
        // the pages already written: page 1 of the second report is page 3 of the file.
        page.AbsolutePageNo = k % 2 == 1 ? 1 : 2;
        page.PaperWidth = 2;
        page.PaperHeight = 1;
        // Only the fourth page ends the job, so the device can't take this flag as the end of the
        // first report and has to notice the numbers starting again.
        page.LastPage = k == 4;
        if (k % 2 == 0) {
            TppDrawCommand outline;
            outline.Kind = dkOutline;
            outline.Outline = std::make_shared<const TppOutline>(
                TppOutline{{k == 2 ? "First" : "Second", 1, {{"Inner", 2, {}}}}});
            page.DrawCommands.push_back(outline);
        }
        pdf.ReceivePage(page);
    }
    pdf.EndJob();
    EXPECT_EQ(Bookmarks(pdf.FileName),
              (std::vector<std::string>{"First -> 1", "Inner -> 2", "Second -> 3", "Inner -> 4"}));

    // A live report's pages each carry the tree so far: it is bookmarked once.
    std::vector<std::tuple<std::string, std::string, double>> rows;
    // Beta starts with row 31 and Gamma with row 61. At 40 rows a page, page 1 ends after row 40,
    // so the first two groups start on page 1 and the third on page 2.
    for (int i = 0; i < 90; ++i) rows.emplace_back(i < 30 ? "Alpha" : i < 60 ? "Beta" : "Gamma", "n", i);
    UseRows(rows);
    TppGroup* g = r_.AddGroup();
    g->BreakName = "grp";
    DBText(g->HeaderBand(), "grp", 0);
    r_.DetailBand()->Height = 0.25f;
    TppPDFDevice live;
    live.FileName = dir_.Path("live.pdf");
    r_.Publisher.AddDevice(&live);
    r_.PrintToDevices();
    // 40 rows of 0.25 inch on a page: Beta begins on page 1, Gamma on page 2.
    EXPECT_EQ(Bookmarks(live.FileName), (std::vector<std::string>{"Alpha -> 1", "Beta -> 1", "Gamma -> 2"}));
}

// --- PNG ---

struct Pixels {
    int Width = 0;
    int Height = 0;
    std::vector<std::uint32_t> Data;
};

// Decodes a PNG held in memory into one 24-bit value per pixel, row by row. Bytes that cairo can't
// read give a result of width 0 and height 0 with no data, so callers check the size before they
// index into it.
Pixels Decode(const std::string& png) {
    std::size_t at = 0;
    auto read = [&](unsigned char* data, unsigned int length) {
        // A read past the end is refused as a whole, which cairo reports as a read error; a
        // cut-off image then fails to decode instead of reading beyond the string.
        if (at + length > png.size()) return false;
        std::memcpy(data, png.data() + at, length);
        at += length;
        return true;
    };
    using Read = decltype(read);
    cairo_surface_t* s = cairo_image_surface_create_from_png_stream(
        [](void* closure, unsigned char* data, unsigned int length) {
            // Cairo takes a plain function pointer, so this lambda can capture nothing; the
            // capturing reader travels through the closure argument.
            return (*static_cast<Read*>(closure))(data, length) ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_READ_ERROR;
        },
        &read);
    Pixels p;
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
        p.Width = cairo_image_surface_get_width(s);
        p.Height = cairo_image_surface_get_height(s);
        // Cairo may pad its rows, so each row is found by the stride and not by width x 4. The
        // mask afterwards drops the top byte, which is no colour channel.
        const int stride = cairo_image_surface_get_stride(s);
        const unsigned char* d = cairo_image_surface_get_data(s);
        for (int y = 0; y < p.Height; ++y)
            for (int x = 0; x < p.Width; ++x)
                p.Data.push_back(*reinterpret_cast<const std::uint32_t*>(d + y * stride + x * 4) & 0xFFFFFF);
    }
    // Cairo returns a surface object even when decoding fails, and that one has to be released as
    // well.
    cairo_surface_destroy(s);
    return p;
}

// Pixels that differ by more than a quarter of the range in a channel (anti-aliasing moves less).
int DifferentPixels(const Pixels& a, const Pixels& b) {
    // Images of different size can't be compared and give -1. That would pass an upper limit such
    // as "at most 4", so callers check the sizes on their own.
    if (a.Width != b.Width || a.Height != b.Height) return -1;
    int n = 0;
    for (std::size_t i = 0; i < a.Data.size(); ++i)
        for (int shift : {0, 8, 16})
            if (std::abs(static_cast<int>((a.Data[i] >> shift) & 0xFF) - static_cast<int>((b.Data[i] >> shift) & 0xFF)) >
                64) {
                // The break counts a pixel once, however many of its channels differ. A channel
                // difference of 64 is still accepted, 65 is not.
                ++n;
                break;
            }
    return n;
}

TEST_F(Devices, PngOfAPageMatchesTheCommittedImage) {
    TppPrinter& p = r_.PrinterSetup;
    p.PaperWidth = 2;
    p.PaperHeight = 1;
    p.MarginLeft = p.MarginRight = p.MarginTop = p.MarginBottom = 0;
    // Without header and footer, the one-inch detail band fills the two-by-one-inch page exactly.
    // No pipeline is attached, so the band prints once, on one page.
    r_.HeaderBand()->Height = 0;
    r_.FooterBand()->Height = 0;
    r_.DetailBand()->Height = 1;
    auto* box = Put<TppShape>(r_.DetailBand(), 0.1f, 0.1f, 1.8f, 0.8f);
    box->Brush.Color = 0xF0E0D0;
    box->Pen.Width = 2;
    auto* line = Put<TppLine>(r_.DetailBand(), 0.2f, 0.55f, 1.6f, 0.1f);
    line->Weight = 1.5f;
    line->Pen.Color = 0x0000C0;
    auto* total = Label(r_.DetailBand(), "Total 1,234.50", 0.2f, 0.3f, 1.6f);
    total->TextAlignment = taRightJustified;
    total->Font.Style.Include(fsBold);

    // Prints the report as it stands now and returns its single image. The device lives only as
    // long as one call, so ClearDevices has to drop the previous call's device before the next
    // print.
    auto render = [&] {
        TppPNGDevice png;
        r_.Publisher.ClearDevices();
        r_.Publisher.AddDevice(&png);
        r_.PrintToDevices();
        EXPECT_EQ(png.Images().size(), 1u);
        return png.Images().empty() ? std::string() : png.Images()[0];
    };
    const std::string fixture = std::string(QV_REPORT_TESTDATA) + "/total_192x96.png";
    std::string image = render();
    // After a deliberate change of drawing, QV_WRITE_REPORT_FIXTURES=1 writes the image anew.
    if (std::getenv("QV_WRITE_REPORT_FIXTURES") != nullptr) test::PutFile(fixture, image);
    Pixels got = Decode(image);
    EXPECT_EQ(got.Width, 192);
    EXPECT_EQ(got.Height, 96);
    Pixels want = Decode(test::FileText(fixture));
    ASSERT_EQ(want.Width, 192) << fixture;
    // Up to 4 of the 192 x 96 = 18,432 pixels may differ, which leaves room for small differences
    // in rasterising.
    EXPECT_LE(DifferentPixels(got, want), 4);

    // Guards the tolerance itself: changing one digit has to move more than 4 pixels, or the
    // comparison above would not notice wrong text.
    total->SetCaption("Total 1,234.56");
    EXPECT_GT(DifferentPixels(Decode(render()), want), 4) << "a changed text shows";
}

TEST_F(Devices, PngPagesGoToNumberedFilesAtTheResolution) {
    ThreePageReport();
    TppPNGDevice png;
    png.FileName = dir_.Path("page.png");
    png.Resolution = 48;
    r_.Publisher.AddDevice(&png);
    // All the images take their names or none does.
    FaultyFileSystem faulty;
    // Fails the second rename, when the first image already bears its final name. The device has
    // to take that one back for the folder to end up empty.
    faulty.FailNth(FileOp::Rename, 2, ENOSPC);
    {
        // The faults apply only inside these braces, so the second print, with the same device,
        // meets the normal file system.
        ScopedFileSystem scope(faulty);
        EXPECT_THROW(r_.PrintToDevices(), FileError);
    }
    EXPECT_EQ(dir_.Entries(), std::vector<std::string>{}) << "the first page's image goes again";
    r_.PrintToDevices();
    EXPECT_EQ(dir_.Entries(), (std::vector<std::string>{"page_1.png", "page_2.png", "page_3.png"}));
    Pixels p = Decode(test::FileText(dir_.Path("page_2.png")));
    // 8.5 x 48 = 408 pixels by 11 x 48 = 528.
    EXPECT_EQ(p.Width, 8.5 * 48);
    EXPECT_EQ(p.Height, 11 * 48);
}

// Boxes and pictures a damaged page may hold draw what shows and let the rest of the page draw.
TEST_F(Devices, ShapesAndPicturesOutOfAllProportionDrawWhatShows) {
    // A black cross hatch without an outline, one inch square at the page's corner, so the pixels
    // it colours are hatch lines only.
    TppDrawCommand hatch;
    hatch.Kind = dkShape;
    hatch.Brush.Style = bsCross;
    hatch.Brush.Color = 0;
    hatch.Pen.Style = psClear;
    hatch.Width = hatch.Height = 1;
    TppDrawCommand picture;
    picture.Kind = dkImage;
    picture.Picture = TppPicture::FromBytes(test::SolidPng(4, 4, 1, 0, 0));
    picture.Stretch = true;
    picture.Width = picture.Height = 0.5f;
    struct Case {
        const char* what;
        TppDrawCommand cmd;
        void (*change)(TppDrawCommand&);
        bool hatched;  // the page shows the hatch of a one-inch box at the page's corner
    };
    const Case cases[] = {
        {"a hatched box", hatch, [](TppDrawCommand&) {}, true},
        {"a hatched box far wider than the page", hatch,
         [](TppDrawCommand& c) {
             // The box runs from -1,000,000 to 1,000,000 inches and covers the page. Drawing it
             // line by line over its full width would take forever, so the device has to limit
             // itself to what shows.
             c.Left = -1e6f;
             c.Width = 2e6f;
         },
         true},
        {"a hatched box far off the page", hatch, [](TppDrawCommand& c) { c.Left = 1e17f; }, false},
        {"a stretched picture of no width", picture, [](TppDrawCommand& c) { c.Width = 0; }, false},
        {"a stretched picture of no height", picture, [](TppDrawCommand& c) { c.Height = 0; }, false},
    };
    // Counts the coloured pixels of one row. The test uses row 4, which lies above the black
    // square, so whatever is counted there comes from the case's own command.
    auto non_white_in_row = [](const Pixels& p, int y) {
        int n = 0;
        for (int x = 0; x < p.Width; ++x) n += p.Data[static_cast<std::size_t>(y * p.Width + x)] != 0xFFFFFF ? 1 : 0;
        return n;
    };
    TppDrawCommand after;  // a black square at the page's lower right quarter
    // Covers pixels 48 to 95 both ways at 96 pixels per inch. It comes second on the page, so
    // finding it black at (80, 80) shows that the odd command before it did not stop the drawing.
    after.Kind = dkShape;
    after.Brush.Color = 0;
    after.Left = after.Top = after.Width = after.Height = 0.5f;
    // Holds the coloured pixels of the first hatched case as the measure for later ones, so the
    // ordinary box has to stay first in the list.
    int hatch_row = -1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TppPage page;
        page.AbsolutePageNo = 1;
        page.PaperWidth = page.PaperHeight = 1;
        page.DrawCommands = {c.cmd, after};
        // The change is made on the page's copy, after the command list has been filled, so the
        // shared cases stay as they are.
        c.change(page.DrawCommands[0]);
        TppPDFDevice pdf;
        StringStream out;
        pdf.OutputStream = &out;
        TppPNGDevice png;
        for (TppDevice* d : std::vector<TppDevice*>{&pdf, &png}) {
            d->StartJob();
            d->ReceivePage(page);
            EXPECT_NO_THROW(d->EndJob()) << d->DeviceName();
        }
        EXPECT_EQ(pdf.PagesWritten(), 1);
        ASSERT_EQ(png.Images().size(), 1u);
        const Pixels p = Decode(png.Images()[0]);
        ASSERT_EQ(p.Width, 96);
        EXPECT_EQ(p.Data[80 * 96 + 80], 0u) << "what follows is drawn";
        const int row = non_white_in_row(p, 4);
        if (!c.hatched) {
            EXPECT_EQ(row, 0);
        } else if (hatch_row < 0) {
            hatch_row = row;
            EXPECT_GT(row, 0);
            EXPECT_LT(row, 96) << "lines, not a fill";
        } else {
            EXPECT_EQ(row, hatch_row) << "the same lines where they show";
        }
    }
}

TEST_F(Devices, PngRefusesAPageOverItsPixelBudget) {
    TppPNGDevice png;
    TppPage page;
    page.AbsolutePageNo = 7;
    // At 96 pixels per inch this is 19,200 x 19,200 = 368,640,000 pixels; at the 12 set later it
    // is 2,400 x 2,400 = 5,760,000.
    page.PaperWidth = page.PaperHeight = 200;
    png.StartJob();
    try {
        png.ReceivePage(page);
        FAIL() << "a page of 368 million pixels";
    } catch (const Exception& e) {
        EXPECT_TRUE(Contains(e.what(), "Page 7 is too large for a PNG image")) << e.what();
    }
    png.Resolution = 12;  // 5.8 million pixels
    // No new StartJob: a refused page leaves the job usable, and the single image at the end shows
    // that nothing of the refused page was kept.
    png.ReceivePage(page);
    png.EndJob();
    EXPECT_EQ(png.Images().size(), 1u);
}

// --- TextFile ---

TEST_F(Devices, TextFileWritesSavedTextsOfPrintedBandsInSaveOrder) {
    UseRows({{"A", "Smith, J", 100}, {"A", "Say \"hi\"", 20.5}, {"A", "Plain", 3}});
    TppGroup* g = r_.AddGroup();
    g->BreakName = "grp";
    r_.DetailBand()->Save = true;
    g->FooterBand()->Save = true;
    // A band not saved writes no line, whatever it holds.
    Label(r_.HeaderBand(), "Holdings", 0, 0)->Save = true;
    auto* name = DBText(r_.DetailBand(), "name", 0);
    name->Save = true;
    // The name stands left of the amount but has the higher order, so the line starts with the
    // amount: order counts before position.
    name->SaveOrder = 1;
    auto* amount = DBText(r_.DetailBand(), "amount", 2);
    amount->Save = true;
    amount->SaveOrder = 0;
    Label(r_.DetailBand(), "not saved", 4, 0, 1);
    auto* sum = Put<TppDBCalc>(g->FooterBand(), 2, 0, 1.5f);
    sum->DataField = "amount";
    // Resets the sum when the group ends, after its footer has printed, so the footer shows 100 +
    // 20.5 + 3 = 123.5.
    sum->ResetGroup = g;
    sum->Save = true;
    sum->SaveOrder = 0;
    auto* caption = Label(g->FooterBand(), "Subtotal", 0, 0, 1);
    caption->Save = true;
    caption->SaveOrder = 0;  // the same order: left to right
    r_.TextFileName = dir_.Path("out.csv");
    r_.DeviceType = "TextFile";
    r_.Print();
    // Fields holding a comma or a quote are put in quotes, with inner quotes doubled; the others
    // stay bare. Lines end in CR LF, and the footer's line follows its group's rows.
    EXPECT_EQ(test::FileText(r_.TextFileName), "100,\"Smith, J\"\r\n20.5,\"Say \"\"hi\"\"\"\r\n3,Plain\r\nSubtotal,123.5\r\n");
}

// --- the registry and the job ---

TEST_F(Devices, TheDeviceTypeNamesARegisteredClass) {
    for (const char* name : {"PDF Document", "PNG Image File", "TextFile", "Printer", "Screen"})
        EXPECT_TRUE(IsDeviceClassRegistered(name)) << name;
    // Names are looked up without regard to case, but the device answers with its own spelling.
    EXPECT_STREQ(CreateDeviceOfClass("pdf document")->DeviceName(), "PDF Document");
    try {
        CreateDeviceOfClass("Plotter");
        FAIL() << "an unknown name";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Unknown report device type \"Plotter\": no device class of that name is registered");
    }

    // A class the system registers gets every page of a job printed to its name, the last flagged.
    ThreePageReport();
    std::vector<TppPage> pages;
    RegisterDeviceClass("Keeping", [&pages] {
        struct Forwarding : KeepingDevice {
            explicit Forwarding(std::vector<TppPage>* out) : out_(out) {}
            // The job owns the device it creates and the device is gone once Print returns, so the
            // pages are copied out to the test's vector at the end of the job.
            void EndJob() override { *out_ = Pages; }
            std::vector<TppPage>* out_;
        };
        return std::make_unique<Forwarding>(&pages);
    });
    r_.DeviceType = "keeping";
    r_.Print();
    // The registered factory refers to the local vector, so it has to leave the registry before
    // the test returns.
    UnregisterDeviceClass("Keeping");
    EXPECT_FALSE(IsDeviceClassRegistered("Keeping"));
    ASSERT_EQ(pages.size(), 3u);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        EXPECT_EQ(pages[i].AbsolutePageNo, static_cast<int>(i) + 1);
        EXPECT_EQ(pages[i].LastPage, i == 2);
    }
}

TEST_F(Devices, ADeviceFailingEndsTheJobAndLeavesNoFileLookingDone) {
    ThreePageReport();
    test::PutFile(dir_.Path("report.pdf"), "old");
    test::PutFile(dir_.Path("report.csv"), "old");
    TppPDFDevice pdf;
    pdf.FileName = dir_.Path("report.pdf");
    TppTextFileDevice text;
    text.FileName = dir_.Path("report.csv");
    KeepingDevice failing;
    failing.FailOnPage = 2;
    // Pages go to the devices in this order, so the PDF and text devices have already taken page 2
    // when the last one throws. They have work in hand that must not reach the final files.
    for (TppDevice* d : std::vector<TppDevice*>{&pdf, &text, &failing}) r_.Publisher.AddDevice(d);
    try {
        r_.PrintToDevices();
        FAIL() << "the device's failure ends the job";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "disk on fire at page 2");
    }
    // One entry, set to true: the device was ended exactly once and was told that the job had
    // failed.
    EXPECT_EQ(failing.Ended, std::vector<bool>{true});
    EXPECT_EQ(test::FileText(pdf.FileName), "old");
    EXPECT_EQ(test::FileText(text.FileName), "old");
    EXPECT_EQ(dir_.Entries(), (std::vector<std::string>{"report.csv", "report.pdf"})) << "no temporary file left";

    // The same devices write whole files when the job ends well.
    failing.FailOnPage = 0;
    r_.PrintToDevices();
    EXPECT_TRUE(Contains(Tool({"pdfinfo", pdf.FileName}), "Pages:"));
}

TEST_F(Devices, AFailedWriteLeavesTheOldFile) {
    ThreePageReport();
    for (FileOp step : kReplacementSteps) {
        for (bool pdf_device : {true, false}) {
            SCOPED_TRACE(std::string(FileOpName(step)) + (pdf_device ? " pdf" : " text"));
            // Written anew in each round and before the faulty file system is in place, so that
            // the fault is left for the device's own writing.
            test::PutFile(dir_.Path("out"), "old");
            std::unique_ptr<TppFileDevice> device;
            if (pdf_device)
                device = std::make_unique<TppPDFDevice>();
            else
                device = std::make_unique<TppTextFileDevice>();
            device->FileName = dir_.Path("out");
            // The previous round's device has been destroyed by now, so the publisher must let go
            // of it before it gets the new one.
            r_.Publisher.ClearDevices();
            r_.Publisher.AddDevice(device.get());
            FaultyFileSystem faulty;
            faulty.FailNth(step, 1, ENOSPC);
            ScopedFileSystem scope(faulty);
            EXPECT_THROW(r_.PrintToDevices(), Exception);
            EXPECT_EQ(test::FileText(dir_.Path("out")), "old");
            EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"out"});
        }
    }
}

TEST_F(Devices, MessagePagesAndPagesNotAskedForAreLeftOut) {
    TppPage page;
    page.AbsolutePageNo = 1;
    page.PaperWidth = 1;
    page.PaperHeight = 1;
    TppDrawCommand text;
    text.Kind = dkText;
    text.Text = "kept";
    // The lines are set by hand because no engine has wrapped this text.
    text.Lines = {"kept"};
    text.Width = 1;
    text.Height = 0.2f;
    text.Save = true;
    text.BandSave = true;
    text.BandPrintNo = 1;
    page.DrawCommands.push_back(text);
    TppPage message = page, skipped = page;
    message.MessagePage = true;
    skipped.RequestedPage = false;
    // A band number of their own sets the two unwanted pages apart from the first, so that a text
    // device which let them through would have a band more to write.
    message.DrawCommands[0].BandPrintNo = skipped.DrawCommands[0].BandPrintNo = 2;

    TppPDFDevice pdf;
    pdf.FileName = dir_.Path("out.pdf");
    TppPNGDevice png;
    TppTextFileDevice csv;
    csv.FileName = dir_.Path("out.csv");
    for (TppDevice* d : std::vector<TppDevice*>{&pdf, &png, &csv}) {
        d->StartJob();
        for (const TppPage* p : {&page, &message, &skipped}) d->ReceivePage(*p);
        d->EndJob();
    }
    EXPECT_EQ(pdf.PagesWritten(), 1);
    EXPECT_TRUE(std::regex_search(Tool({"pdfinfo", pdf.FileName}), std::regex("Pages: +1\n")));
    EXPECT_EQ(png.Images().size(), 1u);
    EXPECT_EQ(test::FileText(csv.FileName), "kept\r\n");
}

TEST_F(Devices, AFileDeviceWritesToAStreamOrNeedsAName) {
    TppPDFDevice pdf;
    r_.Publisher.AddDevice(&pdf);
    try {
        r_.PrintToDevices();
        FAIL() << "no file name";
    } catch (const Exception& e) {
        EXPECT_TRUE(Contains(e.what(), "has no file to write")) << e.what();
    }
    // The old content must be replaced and not added to: the stream has to begin with the PDF
    // signature and be back at position 0, ready to be read.
    StringStream out("stale bytes");
    pdf.OutputStream = &out;
    r_.PrintToDevices();
    EXPECT_EQ(out.DataString().substr(0, 5), "%PDF-");
    EXPECT_EQ(out.Position(), 0);
}

TEST_F(Devices, TheScreenDropsPagesWithALogLine) {
    ThreePageReport();
    std::vector<std::string> lines;
    // The sink refers to the local vector, so it is taken out again right after the job.
    SetDeviceLogSink([&](const std::string& line) { lines.push_back(line); });
    r_.DeviceType = "Screen";
    r_.PrinterSetup.DocumentName = "Holdings";
    r_.Print();
    SetDeviceLogSink(nullptr);
    // One line for the whole job, with the number of pages, and not one line per page.
    EXPECT_EQ(lines, std::vector<std::string>{"Screen device: a server shows no preview; 3 page(s) of Holdings dropped"});
}

// --- Printer ---

TEST(PrinterDevice, PaperNamesMapToMedia) {
    struct Case {
        const char* paper;
        float w, h;
        const char* media;
    };
    // Besides the full names, the cases cover small letters, a trailing space and a bare name such
    // as "A5". A name with no entry of its own becomes a custom size written without needless
    // zeros: 4 by 6.5 gives "Custom.4x6.5in".
    for (const Case& c : {Case{"Letter 8 1/2 x 11 in", 8.5f, 11, "na_letter_8.5x11in"},
                          Case{"A4 210 x 297 mm", 8.27f, 11.69f, "iso_a4_210x297mm"},
                          Case{"a4 210 x 297 mm ", 8.27f, 11.69f, "iso_a4_210x297mm"},
                          Case{"A5", 5.83f, 8.27f, "iso_a5_148x210mm"},
                          Case{"A3", 11.69f, 16.54f, "iso_a3_297x420mm"},
                          Case{"Legal 8 1/2 x 14 in", 8.5f, 14, "na_legal_8.5x14in"},
                          Case{"Executive 7 14 x 10 1/2 in", 7.25f, 10.5f, "na_executive_7.25x10.5in"},
                          Case{"Envelope #10 4 18 x 9 1/2", 4.125f, 9.5f, "na_number-10_4.125x9.5in"},
                          Case{"Letter", 8.5f, 11, "na_letter_8.5x11in"},
                          Case{"Custom", 4, 6.5f, "Custom.4x6.5in"},
                          Case{"Tabloid", 11, 17, "Custom.11x17in"}})
        EXPECT_EQ(CupsMediaOfPaper(c.paper, c.w, c.h), c.media) << c.paper;
}

// Environment variables set for the test and put back after it.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // Copied before the change, because setenv may invalidate the pointer that getenv
        // returned.
        if (const char* old = std::getenv(name)) old_ = old;
        value != nullptr ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    ~ScopedEnv() { old_ ? ::setenv(name_.c_str(), old_->c_str(), 1) : ::unsetenv(name_.c_str()); }

private:
    std::string name_;
    // Empty when the variable was not set at all, which the destructor answers by unsetting it;
    // that is different from a variable set to an empty string.
    std::optional<std::string> old_;
};

TEST(PrinterDevice, NoDestinationIsAClearErrorBeforeAnyPage) {
    test::TempFolder home("qv_cups");
    // No scheduler: a socket nobody listens on, and no default printer from the environment.
    ScopedEnv server("CUPS_SERVER", home.Path("no-scheduler.sock").c_str());
    // HOME is moved as well, because CUPS also looks for a user's default printer in files below
    // the home folder.
    ScopedEnv printer("PRINTER", nullptr), lpdest("LPDEST", nullptr), user_home("HOME", home.Dir().c_str());
    TppReport report;
    report.DeviceType = "Printer";
    int pages = 0;
    // The engine raises this event for each page it starts. A count of 0 therefore shows that the
    // job failed while the device was starting, before any band was printed.
    report.OnStartPage = [&](TObject*) { ++pages; };
    try {
        report.Print();
        FAIL() << "no printer";
    } catch (const Exception& e) {
        EXPECT_TRUE(Contains(e.what(), "there is no default printer")) << e.what();
    }
    EXPECT_EQ(pages, 0);
}

}  // namespace
}  // namespace qv
