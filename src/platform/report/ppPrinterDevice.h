#pragma once
// "Printer": the job as a PDF through CUPS to a printer (the default one, or PrinterName), in the
// media of the printer set-up's paper name. The destination is found when the job starts, so a
// machine without one fails before any page is made; nothing is sent for a failed job.
#include <memory>
#include <string>
#include <string_view>

#include "platform/report/ppPDFDevice.h"
#include "platform/rtl/Streams.h"

namespace qv {

// The CUPS media of a paper name ("A4 210 x 297 mm" -> "iso_a4_210x297mm"); another name, and
// "Custom", give the paper's own size ("Custom.8.5x11in").
std::string CupsMediaOfPaper(std::string_view paper_name, float width_inches, float height_inches);

class TppPrinterDevice : public TppDevice {
public:
    TppPrinterDevice();
    ~TppPrinterDevice() override;

    static const char* ClassDeviceName() { return "Printer"; }
    const char* DeviceName() const override { return ClassDeviceName(); }
    void StartJob() override;
    void ReceivePage(const TppPage& page) override;
    void EndJob() override;

    // Empty or "Default": the default destination; else the report's printer name when empty.
    std::string PrinterName;

    // The destination and media of the current job.
    const std::string& Destination() const { return destination_; }
    const std::string& Media() const { return media_; }

private:
    StringStream pdf_bytes_;
    TppPDFDevice pdf_;
    std::string destination_;
    std::string media_;
    int copies_ = 1;
    std::string title_;
};

}  // namespace qv
