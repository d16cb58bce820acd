/*
 * Prints a report by writing it as a PDF into memory and handing that to CUPS as one job. StartJob
 * settles the printer, copies and title, ReceivePage passes the pages on to the inner PDF device
 * and notes the paper, and EndJob finishes the PDF and sends it. Nothing reaches the printer
 * before EndJob, so a job that fails earlier prints no pages.
 */
#include "platform/report/ppPrinterDevice.h"

#include <cups/cups.h>

#include <algorithm>
#include <cstdio>

#include "platform/rtl/Strings.h"

namespace qv {

namespace ppPrinterDevice_detail {

struct PaperMedia {
    const char* Paper;
    const char* Media;
};

// The printer set-up's paper names and the engine's default.
constexpr PaperMedia kPaperMedia[] = {
    {"Letter 8 1/2 x 11 in", "na_letter_8.5x11in"},
    {"Letter", "na_letter_8.5x11in"},
    {"A4 210 x 297 mm", "iso_a4_210x297mm"},
    {"A4", "iso_a4_210x297mm"},
    {"A5", "iso_a5_148x210mm"},
    {"A3", "iso_a3_297x420mm"},
    {"Legal 8 1/2 x 14 in", "na_legal_8.5x14in"},
    {"Legal", "na_legal_8.5x14in"},
    {"Executive 7 14 x 10 1/2 in", "na_executive_7.25x10.5in"},
    {"Envelope #10 4 18 x 9 1/2", "na_number-10_4.125x9.5in"},
};

// Four significant digits without trailing zeros: 8.5 gives "8.5", 11 gives "11" and 8.2677 gives
// "8.268".
std::string Inches(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.4g", static_cast<double>(v));
    return buf;
}

struct DestDeleter {
    void operator()(cups_dest_t* d) const { cupsFreeDests(1, d); }
};

}  // namespace ppPrinterDevice_detail

// A known paper name decides alone and the size is ignored. Any other name, an empty one included,
// falls back to the size: 5 by 7.25 gives "Custom.5x7.25in".
std::string CupsMediaOfPaper(std::string_view paper_name, float width_inches, float height_inches) {
    std::string name = Trim(paper_name);
    for (const auto& pm : ppPrinterDevice_detail::kPaperMedia)
        if (SameText(name, pm.Paper)) return pm.Media;
    return "Custom." + ppPrinterDevice_detail::Inches(width_inches) + "x" +
           ppPrinterDevice_detail::Inches(height_inches) + "in";
}

TppPrinterDevice::TppPrinterDevice() { pdf_.OutputStream = &pdf_bytes_; }
TppPrinterDevice::~TppPrinterDevice() = default;

void TppPrinterDevice::StartJob() {
    std::string name = PrinterName;
    // The device's own printer name goes before the report's. "Default" counts as no name, and
    // CUPS then picks its default printer.
    if (name.empty() && Report() != nullptr) name = Report()->PrinterSetup.PrinterName;
    if (SameText(name, "Default")) name.clear();
    std::unique_ptr<cups_dest_t, ppPrinterDevice_detail::DestDeleter> dest(
        cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.empty() ? nullptr : name.c_str(), nullptr));
    // Checked before the PDF is started, so a missing printer is reported before any page is
    // produced.
    if (!dest) {
        if (name.empty())
            throw Exception("The report cannot be printed: there is no default printer (" +
                            std::string(cupsLastErrorString()) +
                            "); set one in CUPS (lpoptions -d <printer>) or name the printer to use");
        throw Exception("The report cannot be printed: CUPS knows no printer " + name + " (" +
                        cupsLastErrorString() + ")");
    }
    // Copied because dest is freed on return; for the default printer this is its real name.
    destination_ = dest->name;
    media_.clear();
    // A count of 0 or less still prints one copy.
    copies_ = Report() != nullptr ? std::max(1, Report()->PrinterSetup.Copies) : 1;
    title_ = Report() != nullptr ? Report()->PrinterSetup.DocumentName : std::string("Report");
    pdf_.Title = title_;
    pdf_.AttachJob(Report());
    pdf_.StartJob();
}

void TppPrinterDevice::ReceivePage(const TppPage& page) {
    // The first page that is not a message page sets the paper for the whole job. With message
    // pages only, no media option is sent and the printer's own setting applies.
    if (media_.empty() && !page.MessagePage)
        media_ = CupsMediaOfPaper(page.PaperName, page.PaperWidth, page.PaperHeight);
    pdf_.ReceivePage(page);
}

void TppPrinterDevice::EndJob() {
    // Passed on before the inner device ends, so that it knows of the failure when it closes the
    // PDF.
    if (JobFailed()) pdf_.MarkJobFailed();
    pdf_.EndJob();
    if (JobFailed() || pdf_.PagesWritten() == 0) return;
    cups_option_t* options = nullptr;
    int count = 0;
    if (!media_.empty()) count = cupsAddOption("media", media_.c_str(), count, &options);
    count = cupsAddOption("copies", std::to_string(copies_).c_str(), count, &options);
    int job = cupsCreateJob(CUPS_HTTP_DEFAULT, destination_.c_str(), title_.c_str(), count, options);
    // Freed before the result is tested, so the exception below leaks nothing.
    cupsFreeOptions(count, options);
    if (job == 0)
        throw Exception("The report could not be sent to printer " + destination_ + ": " + cupsLastErrorString());
    std::string bytes = pdf_bytes_.DataString();
    bool sent = cupsStartDocument(CUPS_HTTP_DEFAULT, destination_.c_str(), job, title_.c_str(), CUPS_FORMAT_PDF, 1) ==
                    HTTP_STATUS_CONTINUE &&
                cupsWriteRequestData(CUPS_HTTP_DEFAULT, bytes.data(), bytes.size()) == HTTP_STATUS_CONTINUE;
    // Called even when sending failed, to end the request on the connection.
    ipp_status_t finished = cupsFinishDocument(CUPS_HTTP_DEFAULT, destination_.c_str());
    // The statuses up to this one are successes, so a job for which the printer replaced or
    // ignored an option still counts as sent.
    if (!sent || finished > IPP_STATUS_OK_CONFLICTING) {
        // The job already exists in the queue and would stay there without its complete document.
        cupsCancelJob2(CUPS_HTTP_DEFAULT, destination_.c_str(), job, 0);
        throw Exception("The report could not be sent to printer " + destination_ + ": " + cupsLastErrorString());
    }
}

}  // namespace qv
