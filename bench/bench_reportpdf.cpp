// A 1,000-page table report (60 rows of 6 data texts a page, read from SQLite) generated to the PDF
// device, beside a plain cairo loop drawing the same texts in the same font at the same places to a
// PDF surface. Both write into memory; the figure is pages per second, on one core.
#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchRatio.h"
#include "BenchReportData.h"
#include "platform/db/Query.h"
#include "platform/report/TextMetrics.h"
#include "platform/report/ppGenerate.h"
#include "platform/report/ppPDFDevice.h"
#include "platform/rtl/Streams.h"

namespace {

constexpr int kPages = 1000;
constexpr int kRowsPerPage = 60;
constexpr int kColumns = 6;
constexpr int kRows = kPages * kRowsPerPage;
constexpr float kRowHeight = 10.0f / kRowsPerPage;  // inches: letter paper less half-inch margins
constexpr float kColumnWidth = 1.25f;
constexpr float kFontSize = 8;

const char* const kFields[kColumns] = {"account", "name", "qty", "price", "amount", "dated"};

void Fill(qv::Connection& db) {
    db.Execute("CREATE TABLE rows (id INTEGER PRIMARY KEY, account TEXT, name TEXT, qty TEXT, price TEXT, "
               "amount TEXT, dated TEXT)");
    db.Execute("WITH RECURSIVE c(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM c WHERE x < " + std::to_string(kRows - 1) +
               ") INSERT INTO rows (account, name, qty, price, amount, dated) SELECT 'A' || (x / 50), "
               "'Holding ' || (x % 977), (x % 300) || '.000', '$' || (x % 1000) || '.25', "
               "((x % 7919) * 13) || '.50', '2026-' || (1 + x % 12) || '-' || (1 + x % 28) FROM c");
}

// The texts each page draws, in row order, for the baseline.
std::vector<std::string> Texts(qv::Query& rows) {
    std::vector<std::string> texts;
    texts.reserve(static_cast<std::size_t>(kRows) * kColumns);
    for (rows.First(); !rows.Eof(); rows.Next())
        for (const char* f : kFields) texts.push_back(rows.FieldByName(f).AsString());
    return texts;
}

cairo_status_t Append(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// The report texts' font as the engine finds it: through its own font configuration, never the
// machine's, so both sides draw with the same face.
struct BaselineFont {
    FcConfig* config = nullptr;
    FcPattern* match = nullptr;

    BaselineFont() {
        config = qv::NewReportFontConfig();
        const qv::TppFont font;  // the report's texts keep the default font
        FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(font.Name.c_str()));
        FcConfigSubstitute(config, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result;
        match = FcFontMatch(config, pattern, &result);
        FcPatternDestroy(pattern);
        FcChar8* family = nullptr;
        const std::string engine = qv::ResolvedFontFamily(font);
        if (match == nullptr || FcPatternGetString(match, FC_FAMILY, 0, &family) != FcResultMatch ||
            engine != reinterpret_cast<const char*>(family)) {
            Release();
            throw std::runtime_error("the baseline found no font of the family the engine draws with (" + engine + ")");
        }
    }
    ~BaselineFont() { Release(); }
    void Release() {
        if (match != nullptr) FcPatternDestroy(match);
        if (config != nullptr) FcConfigDestroy(config);
        match = nullptr;
        config = nullptr;
    }
};

// The same texts at the same places, shown by cairo alone in the engine's face.
std::size_t PlainCairo(const std::vector<std::string>& texts, const BaselineFont& font) {
    std::string out;
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(Append, &out, 8.5 * 72, 11 * 72);
    cairo_t* cr = cairo_create(surface);
    cairo_font_face_t* face = cairo_ft_font_face_create_for_pattern(font.match);
    cairo_set_font_face(cr, face);
    cairo_set_font_size(cr, kFontSize);
    cairo_font_extents_t fe;
    cairo_font_extents(cr, &fe);
    std::size_t i = 0;
    for (int page = 0; page < kPages; ++page) {
        for (int row = 0; row < kRowsPerPage; ++row) {
            for (int col = 0; col < kColumns; ++col) {
                cairo_set_source_rgb(cr, 0, 0, 0);
                cairo_move_to(cr, (0.5 + col * kColumnWidth) * 72, (0.5 + row * kRowHeight) * 72 + fe.ascent);
                cairo_show_text(cr, texts[i++].c_str());
            }
        }
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    cairo_font_face_destroy(face);
    return out.size();
}

}  // namespace

int main(int argc, char** argv) try {
    using namespace qv;
    bench::ReportData data("qv_bench_reportpdf", Fill,
                           "SELECT account, name, qty, price, amount, dated FROM rows ORDER BY id");
    Query& rows = data.rows;
    TppReport& report = data.report;
    TppPrinter& p = report.PrinterSetup;
    p.MarginLeft = p.MarginRight = p.MarginTop = p.MarginBottom = 0.5f;
    report.HeaderBand()->Height = 0;
    report.FooterBand()->Height = 0;
    report.DetailBand()->Height = kRowHeight;
    for (int col = 0; col < kColumns; ++col) {
        auto* t = report.Add<TppDBText>(report.DetailBand());
        t->DataField = kFields[col];
        t->Left = col * kColumnWidth;
        t->Width = kColumnWidth;
        t->Height = kRowHeight;
        t->Font.Size = kFontSize;
        t->Transparent = true;
    }
    TppPDFDevice pdf;
    StringStream out;
    pdf.OutputStream = &out;
    report.Publisher.AddDevice(&pdf);

    const std::vector<std::string> texts = Texts(rows);
    const BaselineFont font;
    std::size_t plain_bytes = 0;
    const auto ours = [&] { report.PrintToDevices(); };
    const auto plain = [&] { plain_bytes = PlainCairo(texts, font); };
    ours();
    plain();
    if (pdf.PagesWritten() != kPages) {
        std::fprintf(stderr, "the report made %d pages, not %d\n", pdf.PagesWritten(), kPages);
        return 1;
    }
    std::printf("PDF sizes: ours %zu bytes, plain cairo %zu bytes\n", out.DataString().size(), plain_bytes);
    if (argc > 1) test::PutFile(argv[1], out.DataString());
    bench::PrintRunsFigure("1,000-page table report (60 rows x 6 columns) to PDF", ours,
                           "plain cairo showing the same texts to a PDF surface", plain, kPages, "pages", 3);
    return 0;
} catch (const std::exception& e) {
    std::fprintf(stderr, "bench_reportpdf: %s\n", e.what());
    return 1;
}
