/*
 * Checks the archive format byte by byte, the round trip from device to reader, the refusal of
 * damaged input and the handling of failed jobs. The first fixture builds small pages by hand and
 * drives the device directly; the second prints a real report from a SQLite table and compares the
 * live output with what the archive gives back. Small devices that record pages or throw stand in
 * the publisher's list to show what a job delivered and when it stopped. Files go into a temporary
 * folder held by the fixture.
 */
#include "platform/report/ppArchive.h"

#include <gtest/gtest.h>

#include "platform/db/Query.h"
#include "platform/db/testsupport/DbTestSupport.h"
#include "platform/report/ppPDFDevice.h"
#include "platform/report/testsupport/ArchiveTestSupport.h"
#include "platform/report/testsupport/ReportTestTools.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/testsupport/TempFolder.h"

namespace qv {
namespace {

// Decodes without the helper in ppArchive_detail, so a byte-order mistake there would show up in
// the layout checks.
std::uint32_t Le32At(const std::string& b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

// Overwrites four bytes in place, so the size stays the same and a test damages one field alone.
// The four bytes must already exist.
void SetLe32At(std::string& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
}

// RequestedPage is left at its default, and the tests rely on that default letting AddPage keep
// the page. The text "page N" tells later which page came back.
TppPage ArchivePage(int no, bool last = false, bool message = false) {
    TppPage p;
    p.AbsolutePageNo = no;
    p.PageNo = no;
    p.LastPage = last;
    p.MessagePage = message;
    p.PaperWidth = 8.5f;
    p.PaperHeight = 11;
    TppDrawCommand c;
    c.Text = "page " + std::to_string(no);
    c.Lines = {c.Text};
    p.DrawCommands.push_back(c);
    return p;
}

// Keeps what it receives.
class ArchiveKeeper : public TppDevice {
public:
    explicit ArchiveKeeper(const char* name = "Keeper") : name_(name) {}
    const char* DeviceName() const override { return name_; }
    void StartJob() override {
        // The two counters add up over jobs while Pages starts afresh, so a test can see both how
        // many jobs ran and what the latest one sent.
        ++Started;
        Pages.clear();
    }
    void ReceivePage(const TppPage& page) override { Pages.push_back(page); }
    void EndJob() override { ++Ended; }
    std::vector<TppPage> Pages;
    int Started = 0;
    int Ended = 0;

private:
    const char* name_;
};

class Archive : public ::testing::Test {
protected:
    // Runs a whole job by hand with no publisher or report behind it, so the device must have its
    // own FileName. Returns the bytes as found on disk.
    std::string Write(const std::vector<TppPage>& pages, const std::string& name = "a.raf") {
        TppArchiveDevice device;
        device.FileName = dir.Path(name);
        device.StartJob();
        for (const TppPage& p : pages) device.ReceivePage(p);
        device.EndJob();
        return test::FileText(device.FileName);
    }
    // Goes through a real file and TppArchiveReader, so it covers opening and releasing the file
    // as well as parsing. A format error passes out to the caller.
    std::vector<TppPage> ReadBack(const std::string& bytes) {
        test::PutFile(dir.Path("in.raf"), bytes);
        TppArchiveReader reader;
        reader.ArchiveFileName = dir.Path("in.raf");
        return reader.ReadPages();
    }
    test::TempFolder dir{"qv_archive"};
};

TEST_F(Archive, TheLayoutHoldsTheIndexThenThePages) {
    {
        const std::string b = Write({ArchivePage(1, true)});
        // One page gives 4 + 8 x 1 = 12, so the page object is expected at byte 12.
        EXPECT_EQ(Le32At(b, 0), 12u);
        EXPECT_EQ(Le32At(b, 4), 0u);
        EXPECT_EQ(Le32At(b, 8), 1u);
        EXPECT_EQ(b.substr(12, 4), "TPF0");
    }
    // The explicit length 4 is needed because a plain literal would end at its first zero byte.
    EXPECT_EQ(Write({}), std::string("\x04\x00\x00\x00", 4));
    {
        // Message pages are left out; page numbers are the engine's, gaps and all.
        const std::string b = Write({ArchivePage(3), ArchivePage(4, false, true), ArchivePage(9, true)});
        // Three pages were sent but the header is 4 + 8 x 2 = 20: the message page gets no index
        // entry either.
        ASSERT_EQ(Le32At(b, 0), 20u);
        EXPECT_EQ(Le32At(b, 4), 0u);
        EXPECT_EQ(Le32At(b, 8), 3u);
        // Offsets count from the page data and not from the file start, hence the 20 added below.
        const std::uint32_t second = Le32At(b, 12);
        EXPECT_EQ(Le32At(b, 16), 9u);
        EXPECT_EQ(b.substr(20, 4), "TPF0");
        EXPECT_EQ(b.substr(20 + second, 4), "TPF0");
        std::vector<TppPage> pages = ReadBack(b);
        ASSERT_EQ(pages.size(), 2u);
        EXPECT_EQ(pages[0].DrawCommands.at(0).Text, "page 3");
        EXPECT_EQ(pages[1].DrawCommands.at(0).Text, "page 9");
    }
    EXPECT_TRUE(ReadBack(Write({})).empty());

    // To a stream instead of a file: the same bytes, whole when the job ends.
    MemoryStream out;
    TppArchiveDevice device;
    device.OutputStream = &out;
    device.StartJob();
    device.ReceivePage(ArchivePage(1, true));
    // The device holds the pages back until EndJob, so the stream must still be empty here.
    EXPECT_EQ(out.Size(), 0);
    device.EndJob();
    EXPECT_EQ(out.ReadAll(), Write({ArchivePage(1, true)}));
}

TEST_F(Archive, PagesComeBackAsTheyWereSentWithOnlyTheJobsLastFlagged) {
    TppPage every = test::PageOfEveryKind();
    // AddPage would drop the page with either of the next two flags the other way. LastPage has to
    // be false because the reader clears it on a page that is not the job's last, and the page is
    // compared whole below.
    every.MessagePage = false;
    every.RequestedPage = true;
    every.LastPage = false;
    // Two reports' pages laid end to end each end with a last page; read back, one job ends once.
    const std::vector<TppPage> sent{every, ArchivePage(8, true), ArchivePage(1, true)};
    const std::string file = dir.Path("every.raf");
    // An existing file must be replaced completely; leftover bytes would break the read that
    // follows.
    test::PutFile(file, "old");
    TppArchiveDevice device;
    device.FileName = file;
    device.StartJob();
    for (const TppPage& p : sent) device.ReceivePage(p);
    device.EndJob();

    TppArchiveReader reader;
    reader.ArchiveFileName = file;
    ArchiveKeeper keeper;
    reader.Publisher.AddDevice(&keeper);
    reader.PrintToDevices();
    EXPECT_EQ(keeper.Started, 1);
    EXPECT_EQ(keeper.Ended, 1);
    ASSERT_EQ(keeper.Pages.size(), 3u);
    test::ExpectSamePage(keeper.Pages[0], every);
    // This page was stored with LastPage true; as the second of three it comes out with false.
    EXPECT_FALSE(keeper.Pages[1].LastPage);
    EXPECT_TRUE(keeper.Pages[2].LastPage);
    // The numbers are passed on as stored: 8 stays 8 although the page is second in the job.
    EXPECT_EQ(keeper.Pages[1].AbsolutePageNo, 8);

    // Print goes to the devices of the device type only.
    ArchiveKeeper other("Other");
    reader.Publisher.AddDevice(&other);
    // Written in lower case while the device is called "Other", so the match must ignore case.
    reader.DeviceType = "other";
    reader.Print();
    EXPECT_EQ(other.Pages.size(), 3u);
    // Still 1 from PrintToDevices, which shows that Print left the other attached device alone.
    EXPECT_EQ(keeper.Started, 1);
    reader.DeviceType = "Plotter";
    try {
        reader.Print();
        // FAIL records the failure and returns without throwing an Exception, so the handler below
        // cannot swallow it.
        FAIL() << "printed to an unknown device";
    } catch (const Exception& e) {
        EXPECT_NE(std::string(e.what()).find("Unknown report device type \"Plotter\""), std::string::npos) << e.what();
    }
}

TEST_F(Archive, ABrokenArchiveFailsNamingTheFileBeforeAnyDeviceGetsAPage) {
    const std::string good = Write({ArchivePage(1), ArchivePage(2), ArchivePage(3, true)});
    // With three pages the index entries start at bytes 4, 12 and 20 and the page data at 28. Byte
    // 12 therefore holds the second page's offset, and byte 20 the third's.
    const std::uint32_t second = Le32At(good, 12);
    struct Case {
        const char* what;
        std::string bytes;
    };
    // Each case but the unrelated ones breaks one rule of a good archive. A header of 27 leaves
    // 23, no multiple of 8; 8004 has the right form but exceeds the file. Setting the third offset
    // to second - 1 puts it before its neighbour. The page cut by 3 bytes passes the index checks
    // and is caught only when the page is parsed. The PDF fails at its header: its first four
    // bytes read as 0x46445025, and taking 4 off leaves a remainder of 1.
    std::vector<Case> cases{
        {"empty", ""},
        {"shorter than its header", std::string("\x0c\x00", 2)},
        {"header size not 4 + 8n", [&] { auto b = good; SetLe32At(b, 0, 27); return b; }()},
        {"header size past the end", [&] { auto b = good; SetLe32At(b, 0, 4 + 8 * 1000); return b; }()},
        {"header size 0", [&] { auto b = good; SetLe32At(b, 0, 0); return b; }()},
        {"first offset not 0", [&] { auto b = good; SetLe32At(b, 4, 1); return b; }()},
        {"offsets going back", [&] { auto b = good; SetLe32At(b, 20, second - 1); return b; }()},
        {"offset past the end", [&] { auto b = good; SetLe32At(b, 20, 0x7FFFFFF0u); return b; }()},
        {"a page not beginning TPF0", [&] { auto b = good; b[28 + second] = 'X'; return b; }()},
        {"a page cut short", good.substr(0, good.size() - 3)},
        {"bytes after an empty index", std::string("\x04\x00\x00\x00junk", 8)},
        {"a PDF", "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<< >>\nendobj\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = dir.Path("bad.raf");
        test::PutFile(file, c.bytes);
        TppArchiveReader reader;
        reader.ArchiveFileName = file;
        ArchiveKeeper keeper;
        reader.Publisher.AddDevice(&keeper);
        try {
            reader.PrintToDevices();
            FAIL() << "read a broken archive";
        } catch (const EArchiveFormatError& e) {
            EXPECT_NE(std::string(e.what()).find(file), std::string::npos) << e.what();
        }
        // Zero starts, not just zero pages: the archive is read and parsed in full before the job
        // begins.
        EXPECT_EQ(keeper.Started, 0);
    }
    // Every cut of the file is refused.
    for (std::size_t n = 0; n < good.size(); ++n) EXPECT_THROW(ReadBack(good.substr(0, n)), EArchiveFormatError) << n;

    TppArchiveReader missing;
    missing.ArchiveFileName = dir.Path("missing.raf");
    try {
        missing.PrintToDevices();
        FAIL();
    } catch (const Exception& e) {
        // Only the file name is looked for, since this error comes from opening the file and not
        // from the format checks.
        EXPECT_NE(std::string(e.what()).find("missing.raf"), std::string::npos) << e.what();
    }
    // An empty ArchiveFileName is refused in CreateStream before any file is opened.
    TppArchiveReader unnamed;
    EXPECT_THROW(unnamed.PrintToDevices(), Exception);
}

// A reader over a stream the caller owns, counting its stream calls.
class StreamArchiveReader : public TppCustomArchiveReader {
public:
    // Not owned: the test keeps the stream alive and FreeStream below only counts.
    Stream* External = nullptr;
    int Creates = 0;
    int Frees = 0;

protected:
    Stream* CreateStream() override {
        ++Creates;
        return External;
    }
    void FreeStream(Stream* stream) override {
        // FreeStream must get back exactly what CreateStream returned, and that includes nullptr.
        EXPECT_EQ(stream, External);
        ++Frees;
    }
};

TEST_F(Archive, ACustomReaderReadsItsOwnStreamAndFreesItEveryTime) {
    StringStream good(Write({ArchivePage(1), ArchivePage(2, true)}));
    StringStream bad("\x0c\x00\x00\x00");
    StreamArchiveReader reader;
    ArchiveKeeper keeper;
    reader.Publisher.AddDevice(&keeper);
    reader.External = &good;
    good.SetPosition(5);  // read from the start whatever the position
    reader.PrintToDevices();
    reader.PrintToDevices();  // the same stream prints again
    // Two and not four, because the keeper empties its list at the start of the second job.
    EXPECT_EQ(keeper.Pages.size(), 2u);
    reader.External = &bad;
    EXPECT_THROW(reader.PrintToDevices(), EArchiveFormatError);
    reader.External = nullptr;
    EXPECT_THROW(reader.PrintToDevices(), Exception);
    // Two good runs, one bad archive and one null stream make four calls, and each must be matched
    // by a free.
    EXPECT_EQ(reader.Creates, 4);
    EXPECT_EQ(reader.Frees, 4);
}

// Fails in ReceivePage on the page asked for (from 1).
class FailingDevice : public TppDevice {
public:
    explicit FailingDevice(int fail_at) : fail_at_(fail_at) {}
    const char* DeviceName() const override { return "Failing"; }
    // The count restarts with the job, so the same device fails at the same page if it is used
    // again.
    void StartJob() override { pages_ = 0; }
    void ReceivePage(const TppPage&) override {
        // Counts first and compares after, so a value of 1 fails on the first page.
        if (++pages_ == fail_at_) throw Exception("paper jam");
    }

private:
    int fail_at_;
    int pages_ = 0;
};

TEST_F(Archive, AFailedJobLeavesTheFileAsItWas) {
    const std::string good = Write({ArchivePage(1), ArchivePage(2, true)}, "source.raf");
    const std::string file = dir.Path("kept.raf");
    // Failing on the first and on the last page covers a job with nothing delivered in full and
    // one that is all but complete.
    for (int fail_at : {1, 2}) {
        SCOPED_TRACE(fail_at);
        test::PutFile(file, "earlier archive");
        TppArchiveReader reader;
        reader.ArchiveFileName = dir.Path("source.raf");
        TppArchiveDevice archive;
        archive.FileName = file;
        FailingDevice failing(fail_at);
        // The archive device is attached ahead of the failing one, so it takes part in a job that
        // breaks down after it.
        reader.Publisher.AddDevice(&archive);
        reader.Publisher.AddDevice(&failing);
        try {
            reader.PrintToDevices();
            FAIL() << "the failure was lost";
        } catch (const Exception& e) {
            // The device's own message must arrive unchanged, not replaced by an error from ending
            // the job.
            EXPECT_STREQ(e.what(), "paper jam");
        }
        EXPECT_EQ(test::FileText(file), "earlier archive");
        // The exact folder listing would reveal a partly written or temporary file under another
        // name.
        EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"kept.raf", "source.raf"})) << "no temporary file left";
    }
    EXPECT_EQ(test::FileText(dir.Path("source.raf")), good);

    // A device failing to end the job fails it for the archive after it.
    class FailsAtEnd : public TppDevice {
    public:
        const char* DeviceName() const override { return "FailsAtEnd"; }
        void ReceivePage(const TppPage&) override {}
        // All pages have been delivered by now, so the archive device holds a complete set and
        // must still write nothing, because the job counts as failed.
        void EndJob() override { throw Exception("no paper"); }
    } fails_at_end;
    test::PutFile(file, "earlier archive");
    TppArchiveReader reader;
    reader.ArchiveFileName = dir.Path("source.raf");
    TppArchiveDevice archive;
    archive.FileName = file;
    reader.Publisher.AddDevice(&fails_at_end);
    reader.Publisher.AddDevice(&archive);
    EXPECT_THROW(reader.PrintToDevices(), Exception);
    EXPECT_EQ(test::FileText(file), "earlier archive");

    // With no FileName, no stream and no report to ask, StartJob throws before it tries to open an
    // output.
    TppArchiveDevice unnamed;
    try {
        unnamed.StartJob();
        FAIL();
    } catch (const Exception& e) {
        EXPECT_NE(std::string(e.what()).find("ArchiveFileName"), std::string::npos) << e.what();
    }
}

// A report over rows 1..n: nine detail rows a page (three pages for 20), a group every seven rows (its value in the
// group header, so pages carry outlines), a "Page n of N" in the footer.
class ArchiveReport : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(db_.Open(DbBackend::SQLite, why)) << why;
        db_.db.Execute("CREATE TABLE rows (id INTEGER PRIMARY KEY, n INTEGER)");
        db_.db.Execute(
            "INSERT INTO rows (n) WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 20) "
            "SELECT n FROM c");
        // The data runs from the query through the data source and the pipeline to the report. The
        // query is not open yet; a test has to call Rows before printing.
        source_.SetDataSet(&query_);
        pipe_.DataSource = &source_;
        r_.DataPipeline = &pipe_;
        r_.HeaderBand()->Height = 0.5f;
        r_.DetailBand()->Height = 1.0f;
        r_.FooterBand()->Height = 0.5f;
        TppGroup* g = r_.AddGroup();
        // The name of the query column computed in Rows; a new value in it starts a new group.
        g->BreakName = "g";
        g->HeaderBand()->Height = 0.2f;
        g->FooterBand()->Height = 0;
        AddText(g->HeaderBand(), "g", "grp");
        AddText(r_.DetailBand(), "n", "num");
        auto* sys = r_.Add<TppSystemVariable>(r_.FooterBand());
        sys->VarType = vtPageSetDesc;
        sys->Width = 2;
        sys->Height = 0.2f;
        sys->SetName("pageset");
    }
    void AddText(TppBand* band, const char* field, const char* name) {
        auto* t = r_.Add<TppDBText>(band);
        t->DataField = field;
        t->Width = 1;
        t->Height = 0.2f;
        t->SetName(name);
    }
    void Rows(int n) {
        // Closed first so that the SQL and the parameter can be set on a query that may already be
        // open; N must be set before Open.
        query_.Close();
        query_.SetConnection(&db_.db);
        // Integer division makes the groups: rows 1 to 7 give "Group 0", 8 to 14 "Group 1" and 15
        // to 20 "Group 2".
        query_.SetSQL("SELECT n, 'Group ' || ((n - 1) / 7) AS g FROM rows WHERE n <= :N ORDER BY id");
        query_.Parameters().ParamByName("N").SetAsInteger(n);
        query_.Open();
    }
    // The order matters at the end of a test: members go in reverse, so the report goes before its
    // pipeline, the query before the database.
    testdb::TestDatabase db_;
    Query query_;
    TDataSource source_;
    TppDBPipeline pipe_;
    TppReport r_;
    test::TempFolder dir{"qv_archive_report"};
};

TEST_F(ArchiveReport, TheArchiveOfAPrintedReportGivesItsPagesBack) {
    Rows(20);
    ArchiveKeeper live;
    TppArchiveDevice archive;
    archive.FileName = dir.Path("report.raf");
    // Both devices get the same job, so the keeper's pages are the measure for what the archive
    // returns.
    r_.Publisher.AddDevice(&live);
    r_.Publisher.AddDevice(&archive);
    r_.PrintToDevices();
    // Stops the test on a wrong count, as the loop below indexes three pages.
    ASSERT_EQ(live.Pages.size(), 3u);

    const std::string bytes = test::FileText(archive.FileName);
    EXPECT_EQ(Le32At(bytes, 0), 4u + 8 * 3);
    EXPECT_EQ(test::CountVtPage(bytes), 3) << "one page-number kind a page, no other name";
    TppArchiveReader reader;
    reader.ArchiveFileName = archive.FileName;
    const std::vector<TppPage> read = reader.ReadPages();
    ASSERT_EQ(read.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        test::ExpectSamePage(read[i], live.Pages[i]);
    }

    // The registered class by its name writes the report's archive file.
    r_.Publisher.ClearDevices();
    // No device is attached now, so Print creates one. It has no FileName and takes the report's
    // ArchiveFileName.
    r_.DeviceType = "ArchiveFile";
    r_.ArchiveFileName = dir.Path("by-name.raf");
    r_.Print();
    // Equal bytes from a second print also mean that the archive holds nothing that changes from
    // run to run.
    EXPECT_EQ(test::FileText(r_.ArchiveFileName), bytes);
}

TEST_F(ArchiveReport, TheArchiveRenderedToPdfReadsAsTheLivePdf) {
    Rows(20);
    TppPDFDevice live;
    live.FileName = dir.Path("live.pdf");
    TppArchiveDevice archive;
    archive.FileName = dir.Path("report.raf");
    r_.Publisher.AddDevice(&live);
    r_.Publisher.AddDevice(&archive);
    r_.PrintToDevices();

    TppArchiveReader reader;
    reader.ArchiveFileName = archive.FileName;
    // The reader's publisher is empty, so Print has to create the PDF device from this name.
    reader.DeviceType = "PDF Document";
    reader.TextFileName = dir.Path("again.pdf");
    reader.Print();  // a new device of the registered class, writing the text file name

    const std::string text = test::PdfToText(live.FileName);
    // Checked on the live file first, so that the comparison below cannot pass on two empty texts.
    EXPECT_NE(text.find("Page 3 of 3"), std::string::npos) << text;
    EXPECT_NE(text.find("Group 2"), std::string::npos) << text;
    EXPECT_EQ(test::PdfToText(reader.TextFileName), text);
    // Asks qpdf for the outline part alone, which leaves out whatever else differs between the two
    // files.
    const auto outlines = [](const std::string& pdf) {
        return test::RunTool({"qpdf", "--json", "--json-key=outlines", pdf}).Output;
    };
    // Makes sure there are outlines at all; otherwise two empty results would count as equal.
    EXPECT_NE(outlines(live.FileName).find("Group 1"), std::string::npos) << outlines(live.FileName);
    EXPECT_EQ(outlines(reader.TextFileName), outlines(live.FileName));
}

TEST_F(ArchiveReport, ARenumberedPageNumberTextStillReadsAndRenders) {
    Rows(5);  // one page: "Page 1 of 1"
    TppArchiveDevice archive;
    archive.FileName = dir.Path("one.raf");
    r_.Publisher.AddDevice(&archive);
    r_.PrintToDevices();
    const std::string bytes = test::FileText(archive.FileName);
    // A header of 12 means a single page, so everything from byte 12 on is that page's object.
    ASSERT_EQ(Le32At(bytes, 0), 12u);
    const std::string page = bytes.substr(12);
    // The name "Text" follows its length byte 4, and the value follows its type byte 6 and its
    // length 0B, which is 11 for "Page 1 of 1".
    const std::size_t at = page.find("\x04Text\x06\x0bPage 1 of 1");
    ASSERT_NE(at, std::string::npos);

    // As page 12 of 20 of a merged archive: the length byte goes from 11 to 13.
    const std::string renumbered = test::RenumberPageBytes(page, 12, 20);
    // "12" and "20" are each one character longer than the "1" they replace, hence two bytes more.
    ASSERT_EQ(renumbered.size(), page.size() + 2);
    EXPECT_EQ(renumbered.substr(at, 20), "\x04Text\x06\x0dPage 12 of 20");
    // The old header and index still fit: the only page starts at offset 0 and ends where the file
    // ends. With more pages, each later offset would have to grow by 2.
    test::PutFile(dir.Path("renumbered.raf"), bytes.substr(0, 12) + renumbered);

    TppArchiveReader reader;
    reader.ArchiveFileName = dir.Path("renumbered.raf");
    reader.DeviceType = "PDF Document";
    reader.TextFileName = dir.Path("renumbered.pdf");
    reader.Print();
    const std::string text = test::PdfToText(reader.TextFileName);
    EXPECT_NE(text.find("Page 12 of 20"), std::string::npos) << text;
    EXPECT_EQ(text.find("Page 1 of 1"), std::string::npos) << text;
}

}  // namespace
}  // namespace qv
