#pragma once
// Report archives (.raf): the pages of a print job, kept to be printed again on any device.
// Every integer is 32-bit little-endian: H = 4 + 8 x N, then per page its offset from the start of
// the page data and its absolute page number, then from H the N page objects (ppPageStream.h),
// each beginning "TPF0", back to back. An archive without pages is the 4 bytes of the value 4.
//
// The "ArchiveFile" device writes the pages it receives (message pages left out) to the report's
// archive file; the archive readers read one back and send its pages, as generation sent them, to
// devices.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/report/TppReport.h"
#include "platform/report/ppDevices.h"
#include "platform/report/ppPageStream.h"

namespace qv {

class Stream;

// Collects pages into the archive layout.
class TppArchiveBuilder {
public:
    void Clear();
    // Message pages and pages not asked for are not kept: false for them.
    bool AddPage(const TppPage& page);
    int PageCount() const { return static_cast<int>(page_nos_.size()); }
    // The whole archive: header, index and pages.
    std::string Bytes() const;

private:
    std::vector<std::uint32_t> offsets_;
    std::vector<std::int32_t> page_nos_;
    std::string pages_;
};

// An archive's bytes with their index checked: the header size, every offset and the "TPF0" of
// every page. A failure raises EArchiveFormatError naming the archive and what is wrong with it.
class TppArchiveIndex {
public:
    TppArchiveIndex(std::string bytes, std::string name);
    const std::string& Name() const { return name_; }
    int PageCount() const { return static_cast<int>(page_nos_.size()); }
    // Page i (from 0) read from its object; raises EArchiveFormatError naming the archive and the page.
    TppPage Page(int i) const;

private:
    [[noreturn]] void Fail(const std::string& what) const;
    std::string bytes_;
    std::string name_;
    std::vector<std::size_t> starts_;  // absolute, with the end of the data last
    std::vector<int> page_nos_;
};

// The "ArchiveFile" device: the job's pages in the archive layout, written when the job ends to
// its OutputStream or FileName, by default to the report's ArchiveFileName; a failed job writes
// nothing (ppDevices.h).
class TppArchiveDevice : public TppFileDevice {
public:
    static const char* ClassDeviceName() { return "ArchiveFile"; }
    const char* DeviceName() const override { return ClassDeviceName(); }
    void StartJob() override;
    void ReceivePage(const TppPage& page) override;
    void EndJob() override;

private:
    TppArchiveBuilder builder_;
};

// Reads an archive and prints its pages as a report: to the devices of DeviceType (Print: those
// of the publisher, else a new one of the registered class) or to the publisher's devices
// (PrintToDevices). The devices see the reader's settings as their job's report. The whole archive
// is checked before any device gets a page, so a damaged one leaves no output half-made. Pages go
// out as stored, only the job's last one flagged last (merged archives hold one per report).
class TppCustomArchiveReader : public TObject {
public:
    TppCustomArchiveReader();
    ~TppCustomArchiveReader() override;
    TppCustomArchiveReader(const TppCustomArchiveReader&) = delete;
    TppCustomArchiveReader& operator=(const TppCustomArchiveReader&) = delete;

private:
    std::unique_ptr<TppReport> report_;  // before the references into it

public:
    // The settings of the print job, as a report holds them.
    TppPrinter& PrinterSetup;
    std::string& DeviceType;
    std::string& TextFileName;
    TppFileType& TextFileType;
    bool& AllowPrintToFile;
    bool& ShowPrintDialog;  // a server shows no dialog
    bool& ShowCancelDialog;
    TppPublisher& Publisher;

    void Print();
    void PrintToDevices();
    // The pages of the archive, checked (for callers that look before printing).
    std::vector<TppPage> ReadPages();

protected:
    // The stream holding the archive from its start; nullptr: none to read (an error).
    virtual Stream* CreateStream() { return nullptr; }
    // Called once the stream is read, also after a failure; the base frees nothing.
    virtual void FreeStream(Stream* stream) { (void)stream; }
    // Names the archive in error messages.
    virtual std::string ArchiveName() const { return "(stream)"; }

private:
    void Run(const std::vector<TppDevice*>& devices);
};

// Reads the archive file ArchiveFileName.
class TppArchiveReader : public TppCustomArchiveReader {
public:
    TppArchiveReader();
    ~TppArchiveReader() override;
    std::string ArchiveFileName;

protected:
    Stream* CreateStream() override;
    void FreeStream(Stream* stream) override;
    std::string ArchiveName() const override { return ArchiveFileName; }

private:
    std::unique_ptr<Stream> file_;
};

}  // namespace qv
