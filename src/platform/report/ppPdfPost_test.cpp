/*
 * Checks loading, merging and saving of PDFs against small documents built with qpdf, whose pages
 * each carry one word. Results are mostly judged by outside programs: qpdf for syntax and
 * encryption, pdfinfo for the page count and pdftotext for the page order. The tests therefore
 * need these tools on the machine, and several match their output text literally. Files are kept
 * in the fixture's temporary folder, and loops reuse the same output name, so each round replaces
 * the file of the round before.
 */
#include "platform/report/ppPdfPost.h"

#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "platform/report/testsupport/ReportTestTools.h"
#include "platform/rtl/FaultyFileSystem.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/testsupport/TempFolder.h"

namespace qv {
namespace {

// A PDF whose pages each show one label in a standard font, so pdftotext reads the order back.
std::string LabelledPdf(const std::vector<std::string>& labels) {
    // Builds the file without the class under test, so a mistake there cannot hide in the input.
    QPDF pdf;
    pdf.emptyPDF();
    // One indirect font object is shared by all the pages; Helvetica is a standard font, so
    // nothing has to be embedded.
    QPDFObjectHandle font = pdf.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"));
    QPDFPageDocumentHelper pages(pdf);
    for (const auto& label : labels) {
        QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/Font", QPDFObjectHandle::newDictionary());
        resources.getKey("/Font").replaceKey("/F1", font);
        QPDFObjectHandle page = pdf.makeIndirectObject(QPDFObjectHandle::parse(
            "<< /Type /Page /MediaBox [0 0 612 792] >>"));
        page.replaceKey("/Resources", resources);
        // The label goes unescaped into a PDF string in parentheses, so it must hold no
        // parentheses or backslashes.
        page.replaceKey("/Contents",
                        QPDFObjectHandle::newStream(&pdf, "BT /F1 24 Tf 72 700 Td (" + label + ") Tj ET\n"));
        // false appends, which keeps the pages in the order of the labels. addPage also links the
        // page to the page tree, which is why the dictionary above has no /Parent.
        pages.addPage(page, false);
    }
    QPDFWriter w(pdf);
    w.setOutputMemory();
    w.write();
    auto buf = w.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char*>(buf->getBuffer()), buf->getSize());
}

// The page texts in order, one word per page here.
std::string PdfWords(const std::string& path, const std::string& password = "") {
    std::string words;
    // Runs of spaces, line ends and form feeds shrink to one space, and none is kept at the start
    // or end: "One\n\fTwo\n\f" becomes "One Two". The comparisons thus do not depend on
    // pdftotext's layout.
    for (char c : test::PdfToText(path, false, password)) {
        if (c == '\n' || c == '\f' || c == ' ') {
            if (!words.empty() && words.back() != ' ') words += ' ';
        } else {
            words += c;
        }
    }
    while (!words.empty() && words.back() == ' ') words.pop_back();
    return words;
}

// gtest makes a new fixture for each test, so each has its own folder object; Put writes a
// labelled PDF there and returns its full path.
class PdfPost : public ::testing::Test {
protected:
    test::TempFolder dir{"qv_pdfpost"};
    std::string Put(const std::string& name, const std::vector<std::string>& labels) {
        const std::string path = dir.Path(name);
        test::PutFile(path, LabelledPdf(labels));
        return path;
    }
};

// The level must change nothing in the output, while each permission set must show up in what qpdf
// reports.
TEST_F(PdfPost, EncryptionWritesAes128AtEitherLevelWithThePermissionsAsked) {
    struct Case {
        const char* level;
        TPdfPermissions permissions;
        const char* modify;  // qpdf's line for the modify-other permission
        const char* print;
    };
    // The mixed letter case checks that level names ignore it. The last row grants only bit 4,
    // AllowPrint, so printing stays possible but not in high resolution.
    const Case cases[] = {
        {"el128bit", kPdfAllButModify, "modify other: not allowed", "print high resolution: allowed"},
        {"EL40BIT", kPdfAllPermissions, "modify other: allowed", "print high resolution: allowed"},
        {"el128Bit", PdfPermissionBit(TPdfPermission::AllowPrint), "modify other: not allowed",
         "print high resolution: not allowed"},
    };
    const std::string plain = Put("plain.pdf", {"One", "Two"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        TppPdfDocument doc;
        doc.LoadFromFile(plain);
        // Set after loading, since a load resets Encryption and would wipe these values.
        doc.Encryption.Enabled = true;
        doc.Encryption.Level = PdfEncryptionLevelFromName(c.level);
        doc.Encryption.OwnerPassword = "owner-secret";
        doc.Encryption.UserPassword = "reader";
        doc.Encryption.Permissions = c.permissions;
        const std::string out = dir.Path("enc.pdf");
        doc.SaveToFile(out);

        ProcessResult check = test::RunTool({"qpdf", "--check", "--password=reader", out});
        EXPECT_TRUE(check.Succeeded()) << check.Output << check.ErrorOutput;
        EXPECT_NE(check.Output.find("No syntax or stream encoding errors"), std::string::npos) << check.Output;
        ProcessResult show = test::RunTool({"qpdf", "--show-encryption", "--password=reader", out});
        // Stops the test here, because the searches below mean nothing without qpdf's report.
        ASSERT_TRUE(show.Succeeded()) << show.ErrorOutput;
        EXPECT_NE(show.Output.find("R = 4"), std::string::npos) << show.Output;
        EXPECT_NE(show.Output.find("stream encryption method: AESv2"), std::string::npos) << show.Output;
        // RC4 may appear nowhere in the report, so the streams, the strings and any other method
        // listed are covered together.
        EXPECT_EQ(show.Output.find("RC4"), std::string::npos) << show.Output;
        EXPECT_NE(show.Output.find(c.modify), std::string::npos) << show.Output;
        EXPECT_NE(show.Output.find(c.print), std::string::npos) << show.Output;
        // Reading the words back shows that the content survives encryption and opens with the
        // user password alone.
        EXPECT_EQ(PdfWords(out, "reader"), "One Two");
    }
}

// A stronger level and an empty name are refused instead of falling back to a default.
TEST_F(PdfPost, ALevelOfAnotherNameIsRefused) {
    EXPECT_THROW(PdfEncryptionLevelFromName("el256bit"), EPdfError);
    EXPECT_THROW(PdfEncryptionLevelFromName(""), EPdfError);
}

TEST_F(PdfPost, APasswordProtectedFileOpensOnlyWithItsPassword) {
    TppPdfDocument doc;
    doc.LoadFromFile(Put("plain.pdf", {"Only"}));
    doc.Encryption.Enabled = true;
    doc.Encryption.OwnerPassword = "owner-secret";
    doc.Encryption.UserPassword = "reader";
    doc.Encryption.Permissions = kPdfAllButModify;
    const std::string locked = dir.Path("locked.pdf");
    doc.SaveToFile(locked);

    // The empty string stands for a missing password, which is also the default argument; "Reader"
    // shows that passwords, unlike level names, are case-sensitive.
    for (const char* wrong : {"", "Reader", "nope"}) {
        SCOPED_TRACE(wrong);
        TppPdfDocument other;
        try {
            other.LoadFromFile(locked, wrong);
            // FAIL records the error and returns from the test, so reaching it also skips the
            // passwords left.
            FAIL() << "opened with a wrong password";
        } catch (const EPdfError& e) {
            const std::string m = e.what();
            // The message must name the file and mention the password, so that the user can tell
            // this from a damaged file.
            EXPECT_NE(m.find(locked), std::string::npos) << m;
            EXPECT_NE(m.find("password"), std::string::npos) << m;
        }
        // The failed load must leave the object empty, and PageCount then answers 0 instead of
        // raising an error.
        EXPECT_FALSE(other.Loaded());
        EXPECT_EQ(other.PageCount(), 0);
    }
    // Both passwords open the file, and the checks below expect the same settings from either.
    for (const char* right : {"reader", "owner-secret"}) {
        SCOPED_TRACE(right);
        TppPdfDocument other;
        other.LoadFromFile(locked, right);
        EXPECT_EQ(other.PageCount(), 1);
        // What was protected stays protected when written again.
        EXPECT_TRUE(other.Encryption.Enabled);
        // Holds for the round with "owner-secret" too: the user password is recovered from the
        // file, not copied from the argument.
        EXPECT_EQ(other.Encryption.UserPassword, "reader");
        EXPECT_EQ(other.Encryption.Permissions, kPdfAllButModify);
        const std::string again = dir.Path("again.pdf");
        // Saved without touching Encryption, so the protection seen below comes from the load
        // alone.
        other.SaveToFile(again);
        ProcessResult show = test::RunTool({"qpdf", "--show-encryption", "--password=reader", again});
        EXPECT_NE(show.Output.find("R = 4"), std::string::npos) << show.Output;
        EXPECT_NE(show.Output.find("modify other: not allowed"), std::string::npos) << show.Output;
        EXPECT_FALSE(test::RunTool({"qpdf", "--check", again}).Succeeded());  // no password: refused
    }
}

// The owner password cannot be carried over by a load, so saving again must make a new one. Were
// it left empty, qpdf would report the user password as the owner's and the permissions would not
// hold.
TEST_F(PdfPost, ALoadedProtectedFileSavedAgainGivesNoOwnerRightsToItsUserPassword) {
    // The empty user password covers files that anyone can open but that still restrict what
    // readers may do.
    for (const char* user : {"", "reader"}) {
        SCOPED_TRACE(std::string("user password \"") + user + "\"");
        TppPdfDocument doc;
        doc.LoadFromFile(Put("plain.pdf", {"Only"}));
        doc.Encryption.Enabled = true;
        doc.Encryption.OwnerPassword = "owner-secret";
        // Permissions are left at their default, kPdfAllButModify, which explains the "modify
        // other: not allowed" expected below.
        doc.Encryption.UserPassword = user;
        const std::string locked = dir.Path("locked.pdf");
        doc.SaveToFile(locked);

        TppPdfDocument other;
        other.LoadFromFile(locked, user);
        EXPECT_TRUE(other.Encryption.OwnerPassword.empty());
        const std::string again = dir.Path("again.pdf");
        other.SaveToFile(again);
        ProcessResult show = test::RunTool({"qpdf", "--show-encryption", std::string("--password=") + user, again});
        ASSERT_TRUE(show.Succeeded()) << show.ErrorOutput;
        // qpdf says which role the given password has; it must be the user's and must not be the
        // owner's as well.
        EXPECT_NE(show.Output.find("Supplied password is user password"), std::string::npos) << show.Output;
        EXPECT_EQ(show.Output.find("Supplied password is owner password"), std::string::npos) << show.Output;
        EXPECT_NE(show.Output.find("modify other: not allowed"), std::string::npos) << show.Output;
        EXPECT_EQ(PdfWords(again, user), "Only");
    }
}

TEST_F(PdfPost, InsertedPagesComeBeforeTheGivenPage) {
    struct Case {
        int before;
        const char* text;
    };
    // Covers the middle, the front, the last page, the first position past the end (4 for three
    // pages) and one far beyond it; the last two both append.
    const Case cases[] = {
        {2, "A1 B1 B2 A2 A3"},
        {1, "B1 B2 A1 A2 A3"},
        {3, "A1 A2 B1 B2 A3"},
        {4, "A1 A2 A3 B1 B2"},
        {9, "A1 A2 A3 B1 B2"},
    };
    const std::string base = Put("base.pdf", {"A1", "A2", "A3"});
    const std::string insert = Put("insert.pdf", {"B1", "B2"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        TppPdfDocument doc;
        doc.LoadFromFile(base);
        {
            // The inserted document may go before the result is written.
            TppPdfDocument extra;
            MemoryStream s;
            s.LoadFromFile(insert);
            // Both the stream and extra end with this block, so the later save can only work if
            // doc keeps the inserted bytes alive itself.
            extra.LoadFromStream(s);
            doc.InsertPages(extra, c.before);
        }
        // Counted before saving: 3 pages and 2 inserted ones are in the document as soon as
        // InsertPages returns.
        EXPECT_EQ(doc.PageCount(), 5);
        const std::string out = dir.Path("merged.pdf");
        doc.SaveToFile(out);
        ProcessResult info = test::RunTool({"pdfinfo", out});
        // The spaces are those of pdfinfo's column layout, so the match depends on them.
        EXPECT_NE(info.Output.find("Pages:           5"), std::string::npos) << info.Output;
        EXPECT_EQ(PdfWords(out), c.text);
        EXPECT_TRUE(test::RunTool({"qpdf", "--check", out}).Succeeded());
    }
}

// Lets each step of replacing a file fail once with a full disk and expects the old content every
// time.
TEST_F(PdfPost, AFailedSaveLeavesTheOldFileWhole) {
    const std::string path = Put("out.pdf", {"Old"});
    const std::string old = test::FileText(path);
    TppPdfDocument doc;
    // Loaded from memory before any fault is set up, so only the save can meet one.
    doc.LoadFromBytes(LabelledPdf({"New"}), "new");
    for (FileOp step : kReplacementSteps) {
        SCOPED_TRACE(FileOpName(step));
        FaultyFileSystem faulty;
        faulty.FailNth(step, 1, ENOSPC);
        // Declared after faulty and so destroyed first, which ends the replacement while faulty
        // still exists, before the next round.
        ScopedFileSystem scope(faulty);
        // FileError and not EPdfError, since the replacement runs outside the handlers that wrap
        // qpdf's errors.
        EXPECT_THROW(doc.SaveToFile(path), FileError);
        EXPECT_EQ(test::FileText(path), old);
        // The folder must list nothing but the target: a temporary file left by the failed step
        // would show up here.
        EXPECT_EQ(dir.Entries(), std::vector<std::string>{"out.pdf"});
    }
}

TEST_F(PdfPost, BadInputsFailClearly) {
    const std::string base = Put("base.pdf", {"A1"});
    TppPdfDocument doc;
    EXPECT_THROW(doc.SaveToBytes(), EPdfError);  // nothing loaded
    doc.LoadFromFile(base);
    // Inserting a document into itself is refused, as are an empty source and position 0 below;
    // positions count from 1.
    EXPECT_THROW(doc.InsertPages(doc, 1), EPdfError);
    TppPdfDocument empty;
    EXPECT_THROW(doc.InsertPages(empty, 1), EPdfError);
    TppPdfDocument other;
    other.LoadFromFile(base);
    EXPECT_THROW(doc.InsertPages(other, 0), EPdfError);
    // None of the refused calls may have added a page.
    EXPECT_EQ(doc.PageCount(), 1);

    // One input has no PDF structure at all; the other is a real file cut after 40 bytes, so its
    // header is there but the rest is gone.
    for (const std::string& bytes : {std::string("not a pdf at all"), LabelledPdf({"X"}).substr(0, 40)}) {
        const std::string path = dir.Path("bad.pdf");
        test::PutFile(path, bytes);
        TppPdfDocument bad;
        try {
            bad.LoadFromFile(path);
            FAIL() << "opened a broken file";
        } catch (const EPdfError& e) {
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
        }
    }
    // doc still holds base.pdf at this point, so the check at the end shows that even a missing
    // file drops the earlier document.
    try {
        doc.LoadFromFile(dir.Path("missing.pdf"));
        FAIL();
    } catch (const EPdfError& e) {
        EXPECT_NE(std::string(e.what()).find("missing.pdf"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(doc.Loaded());
}

}  // namespace
}  // namespace qv
