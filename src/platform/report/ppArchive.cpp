/*
 * Packs printed pages into one byte string with an index in front, and reads such a string back to
 * print it again. On the way out the device hands each received page to the builder and turns what
 * was kept into bytes when the job ends. On the way in the reader loads the stream, the index
 * checks the layout, the pages are parsed, and only then does a device job start. The list of
 * start positions links checking and parsing, as a page is the bytes between two neighbours in it.
 */
#include "platform/report/ppArchive.h"

#include "platform/report/ppDeviceJob.h"
#include "platform/rtl/FileSystem.h"
#include "platform/rtl/Streams.h"

namespace qv {
namespace ppArchive_detail {

// Puts the low byte first whatever the machine's byte order: 12 becomes 0C 00 00 00.
void PutLe32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}

// The caller must make sure four bytes exist at the position, as nothing is checked here. The cast
// to an unsigned byte keeps a byte such as FF from being sign-extended over the bytes already
// shifted in.
std::uint32_t GetLe32(std::string_view bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
    return v;
}

}  // namespace ppArchive_detail

// --- writing ---

void TppArchiveBuilder::Clear() {
    offsets_.clear();
    page_nos_.clear();
    pages_.clear();
}

bool TppArchiveBuilder::AddPage(const TppPage& page) {
    if (page.MessagePage || !page.RequestedPage) return false;
    // Tested before the page is added, so the page's offset fits its 32-bit entry even if the page
    // itself runs past the limit.
    if (pages_.size() > 0x7FFFFFFFu) throw Exception("A report archive cannot hold more than 2 GB of pages.");
    offsets_.push_back(static_cast<std::uint32_t>(pages_.size()));
    page_nos_.push_back(page.AbsolutePageNo);
    WritePageObject(page, pages_);
    return true;
}

std::string TppArchiveBuilder::Bytes() const {
    std::string out;
    out.reserve(4 + 8 * page_nos_.size() + pages_.size());
    // Two pages give 4 + 16 = 20, which is also where the page data starts.
    ppArchive_detail::PutLe32(out, static_cast<std::uint32_t>(4 + 8 * page_nos_.size()));
    for (std::size_t k = 0; k < page_nos_.size(); ++k) {
        ppArchive_detail::PutLe32(out, offsets_[k]);
        ppArchive_detail::PutLe32(out, static_cast<std::uint32_t>(page_nos_[k]));
    }
    out += pages_;
    return out;
}

// --- the index ---

TppArchiveIndex::TppArchiveIndex(std::string bytes, std::string name) : bytes_(std::move(bytes)), name_(std::move(name)) {
    using ppArchive_detail::GetLe32;
    const std::size_t size = bytes_.size();
    if (size < 4) Fail("it is shorter than its 4-byte header");
    const std::uint32_t h = GetLe32(bytes_, 0);
    if (h < 4 || (h - 4) % 8 != 0) Fail("its header size " + std::to_string(h) + " is not 4 + 8 x pages");
    // Has to come before the loop: its index reads are unchecked and rely on the whole index lying
    // inside the bytes.
    if (h > size) Fail("its header size " + std::to_string(h) + " runs past its end at " + std::to_string(size));
    const std::size_t n = (h - 4) / 8;
    if (n == 0 && size != 4) Fail("it holds bytes after an empty page index");
    starts_.reserve(n + 1);
    page_nos_.reserve(n);
    for (std::size_t k = 0; k < n; ++k) {
        const std::uint32_t offset = GetLe32(bytes_, 4 + 8 * k);
        const std::size_t start = h + static_cast<std::size_t>(offset);
        const std::string at = "page " + std::to_string(k + 1) + " of the index";
        if (k == 0 && offset != 0) Fail(at + " does not start the page data");
        if (k > 0 && start <= starts_.back()) Fail(at + " does not follow the page before it");
        // The first test keeps the unsigned subtraction from wrapping; the second leaves four
        // bytes for the signature compare.
        if (start >= size || size - start < 4) Fail(at + " starts past the end of the archive");
        if (bytes_.compare(start, 4, "TPF0") != 0) Fail(at + " does not begin with \"TPF0\"");
        starts_.push_back(start);
        page_nos_.push_back(static_cast<std::int32_t>(GetLe32(bytes_, 8 + 8 * k)));
    }
    // Closes the last page: page k runs from starts_[k] to starts_[k + 1], so n pages need n + 1
    // entries.
    starts_.push_back(size);
}

void TppArchiveIndex::Fail(const std::string& what) const {
    throw EArchiveFormatError("The report archive " + name_ + " cannot be read: " + what +
                              ". It is damaged or not a report archive; make it again.");
}

TppPage TppArchiveIndex::Page(int i) const {
    const auto k = static_cast<std::size_t>(i);
    // The sign test is needed: for -1, k + 1 wraps to 0 and would pass the size test.
    if (i < 0 || k + 1 >= starts_.size())
        throw Exception("Archive page index out of bounds (" + std::to_string(i) + ")");
    try {
        return ReadPageObject(std::string_view(bytes_).substr(starts_[k], starts_[k + 1] - starts_[k]));
    } catch (const EArchiveFormatError& e) {
        Fail("page " + std::to_string(k + 1) + ": " + e.Message());
    }
}

// --- the "ArchiveFile" device ---

void TppArchiveDevice::StartJob() {
    builder_.Clear();
    // The file is the device's own or, by default, the report's archive file (not its text file).
    const bool by_report = FileName.empty() && OutputStream == nullptr;
    // The report's name is only lent to FileName for opening. It is cleared again on success and
    // on failure, so the next job asks its report anew.
    if (by_report && Report() != nullptr) FileName = Report()->ArchiveFileName;
    if (by_report && FileName.empty())
        throw Exception("The ArchiveFile device has no file to write: set its FileName or the report's ArchiveFileName");
    try {
        OpenOutput();
    } catch (...) {
        if (by_report) FileName.clear();
        throw;
    }
    if (by_report) FileName.clear();
}

void TppArchiveDevice::ReceivePage(const TppPage& page) { builder_.AddPage(page); }

void TppArchiveDevice::EndJob() {
    // Pages stay in memory until this point, so a failed job has nothing to take back.
    if (!JobFailed()) WriteOutput(builder_.Bytes());
    builder_.Clear();
    CloseOutput();
}

// --- reading ---

TppCustomArchiveReader::TppCustomArchiveReader()
    : report_(std::make_unique<TppReport>()),
      PrinterSetup(report_->PrinterSetup),
      DeviceType(report_->DeviceType),
      TextFileName(report_->TextFileName),
      TextFileType(report_->TextFileType),
      AllowPrintToFile(report_->AllowPrintToFile),
      ShowPrintDialog(report_->ShowPrintDialog),
      ShowCancelDialog(report_->ShowCancelDialog),
      Publisher(report_->Publisher) {
    report_->Name = "ppArchiveReader1";
}

TppCustomArchiveReader::~TppCustomArchiveReader() = default;

// FreeStream also runs for a null stream, but not when CreateStream itself throws.
std::vector<TppPage> TppCustomArchiveReader::ReadPages() {
    Stream* stream = CreateStream();
    std::string bytes;
    try {
        if (stream == nullptr)
            throw Exception("The archive reader has no archive to read: give it a stream or an archive file.");
        stream->SetPosition(0);
        bytes = stream->ReadAll();
    } catch (...) {
        FreeStream(stream);
        throw;
    }
    // The bytes are held here by now, so the stream can go before parsing and a format error
    // leaves nothing to free.
    FreeStream(stream);
    const TppArchiveIndex index(std::move(bytes), ArchiveName());
    std::vector<TppPage> pages;
    pages.reserve(static_cast<std::size_t>(index.PageCount()));
    for (int i = 0; i < index.PageCount(); ++i) pages.push_back(index.Page(i));
    return pages;
}

void TppCustomArchiveReader::Run(const std::vector<TppDevice*>& devices) {
    std::vector<TppPage> pages = ReadPages();
    TppReport& r = *report_;
    r.AbsolutePageCount = r.PageCount = static_cast<int>(pages.size());
    ppDeviceJob_detail::DeviceJob job(devices, r);
    job.Start();
    for (std::size_t i = 0; i < pages.size(); ++i) {
        // Replaces the stored flag: of three pages only i = 2 gets true, whatever the archive
        // says.
        pages[i].LastPage = i + 1 == pages.size();
        r.AbsolutePageNo = pages[i].AbsolutePageNo;
        r.PageNo = pages[i].PageNo;
        job.Send(pages[i]);
    }
    job.End();
}

void TppCustomArchiveReader::PrintToDevices() { Run(Publisher.Devices()); }

void TppCustomArchiveReader::Print() {
    std::unique_ptr<TppDevice> own;  // none attached: one of the registered class, for this job
    Run(ppDeviceJob_detail::ChooseJobDevices(Publisher, DeviceType, own, "the archive reader"));
}

TppArchiveReader::TppArchiveReader() = default;
TppArchiveReader::~TppArchiveReader() = default;

Stream* TppArchiveReader::CreateStream() {
    if (ArchiveFileName.empty())
        throw Exception("The archive reader has no archive file name: set ArchiveFileName before printing.");
    // file_ owns the stream and the caller gets a plain pointer, which is why FreeStream ignores
    // its argument and resets file_.
    file_ = std::make_unique<FileStream>(ArchiveFileName, fmOpenRead);
    return file_.get();
}

void TppArchiveReader::FreeStream(Stream* stream) {
    (void)stream;
    file_.reset();
}

}  // namespace qv
