// Job 33 over real sockets: the auxiliary-file archive fetched from a local https update server with
// a test certificate and unpacked into the installation folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "foundation/QVPaths.h"
#include "platform/net/testsupport/TestHttpServer.h"
#include "platform/registry/Registry.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Process.h"
#include "platform/rtl/testsupport/TempFolder.h"
#include "service/DataServiceIntf.h"
#include "service/testsupport/ServiceTestSupport.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using test::FileText;
using test::FileTextIfAny;
using test::PutFile;

// Tests arrange an archive on a test server and files in a temporary installation, send job 33 to
// a running service, and judge the run by its job log, the files on disk, the server's request
// count and a registry value. The client sees just the acknowledgement, whatever the outcome, so
// JobLines waits for the closing log line before a test looks at the disk. One service serves all
// runs of a test and its log keeps growing, so JobLines starts its list anew at each run's first
// line.
const std::string kAuxArchivePath = "/quorvel/WU/QuorvelAux.zip";
const std::string kAuxFirstLine = "Received all parameters Starting Quorvel/net non-program files download job...";
const std::string kAuxDone = "Finished Quorvel/net non-program files download job.";
// Ends a run in which something raised. A download or an unzip that fails without raising still
// ends with kAuxDone, so the closing line alone does not tell success from failure.
const std::string kAuxDoneWithErrors =
    "Finished Quorvel/net non-program files download job but with Errors. Please check log.";
// RunAuxJob waits for this line after starting the service, so that the monitor's own start lines
// cannot fall between the lines of the first job.
const std::string kAuxQuietMonitor =
    "Timer is Disabled, scheduled Tasks will not be triggered. Manual Jobs will continue to be executed.";
// Stands just before the closing line when the archive was saved but not wholly unpacked; the line
// with the reason comes earlier.
const std::string kAuxUnzipFailed = "Downloaded and saved but unable to unzip File : QuorvelAux.zip";

struct AuxEntry {
    std::string name;
    std::string content;
    std::uint32_t mode = 0;  // unix mode; S_IFLNK makes a link whose target is the content
};

// An archive as any zip tool might write it, names and links included, as bytes.
std::string AuxZipBytes(const std::vector<AuxEntry>& entries) {
    const test::TempFolder dir("qv_auxzip");
    const std::string path = dir.Path("a.zip");
    int code = 0;
    // ZIP_TRUNCATE starts from an empty archive whatever stood at the path.
    zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!za) throw std::runtime_error("zip_open failed");
    for (const AuxEntry& e : entries) {
        // The last argument 0 leaves the buffer with the caller. libzip reads it as late as
        // zip_close, so entries must stay unchanged until then.
        zip_source_t* src = zip_source_buffer(za, e.content.data(), e.content.size(), 0);
        const zip_int64_t i = e.name.ends_with('/') ? zip_dir_add(za, e.name.c_str(), ZIP_FL_ENC_RAW)
                                                    : zip_file_add(za, e.name.c_str(), src, ZIP_FL_ENC_RAW);
        // zip_file_add takes over the source when it succeeds, but zip_dir_add has no use for one,
        // so the source made for a folder entry is released here.
        if (e.name.ends_with('/')) zip_source_free(src);
        if (i < 0) throw std::runtime_error("zip entry failed: " + e.name);
        // Zip keeps the unix mode in the upper 16 bits of the external attributes: S_IFLNK | 0777
        // is 0xA1FF and is stored as 0xA1FF0000. Without the link type an unpacker would see a
        // plain file holding the target's text.
        if (e.mode) zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(i), 0, ZIP_OPSYS_UNIX, e.mode << 16);
    }
    // libzip writes the archive at this point, so the file can be read back only after a
    // successful close.
    if (zip_close(za) != 0) throw std::runtime_error("zip_close failed");
    return FileText(path);
}

// Covers a folder with its own entry, a file in it, a file whose folder Scripts has no entry and
// must be made by the unpacker, and a name without an extension. Other tests copy this list and
// append the entry they are about.
const std::vector<AuxEntry> kAuxGoodEntries = {
    {.name = "Templates/", .content = ""},
    {.name = "Templates/Holdings.rtm", .content = "template v2"},
    {.name = "Scripts/Prices.Svc", .content = "[Service]\nName=Prices\n"},
    {.name = "readme", .content = "no dot in this name"},
};

class AuxFilesJob : public ::testing::Test {
protected:
    // Leaves the service unstarted, so a test can still change settings and files before its first
    // run. The server's address carries no scheme, which makes the job use https, and the CA file
    // lets the job accept the test certificate.
    void SetUp() override {
        server_.AddBody("/", "up");
        inst_.SetAutoTask("Global", "OrvandelEnabled", "0");
        UseServer(fmt::format("127.0.0.1:{}", server_.Port()));
        inst_.SetSrvConfig(kDownloadCAFileValue, server_.CaFile());
        fs::create_directories(Install());
    }
    // May be called between two runs: the job takes the new value without a restart of the
    // service.
    void UseServer(const std::string& value) { inst_.SetAutoTask("Global", "WUServerURL", value); }
    void Serve(const std::string& bytes) { server_.AddBody(kAuxArchivePath, bytes); }
    // Ends in a slash, as GetInstallPath does, so file names are appended directly.
    std::string Install() const { return (inst_.Root() / "install").string() + "/"; }
    std::string Archive() const { return Install() + "QuorvelAux.zip"; }

    // Runs the job; the client must see the acknowledgement and nothing else.
    void RunAuxJob() {
        if (!service_) {
            service_ = std::make_unique<test::RunningService>();
            // The monitor thread's start lines are out of the way of the job's.
            ASSERT_TRUE(test::WaitUntil([&] { return inst_.JobLogHas(kAuxQuietMonitor); }));
        }
        // Makes sure the job will work in the temporary installation before it deletes or unpacks
        // anything. A failed ASSERT here leaves RunAuxJob but not the calling test.
        ASSERT_EQ(GetInstallPath(), Install());
        EXPECT_EQ(test::RunJob(service_->Port(), {"33", "Orvandel_Status_100"}), Lines{"Orvandel_Status_101"});
    }
    // The last job's job-log lines, once its last line is there.
    Lines JobLines() const {
        Lines out;
        // The result of the wait is not checked: on a timeout the lines gathered so far are
        // returned and the caller's comparisons fail on them.
        test::WaitUntil([&] {
            out.clear();
            for (const std::string& text : inst_.JobLogTexts()) {
                // With a log of first, done, first, x the list becomes first, x, and the wait goes
                // on until this run's own closing line is there.
                if (text == kAuxFirstLine) out.clear();
                out.push_back(text);
            }
            return !out.empty() && out.front() == kAuxFirstLine &&
                   (out.back() == kAuxDone || out.back() == kAuxDoneWithErrors);
        });
        return out;
    }
    static bool Has(const Lines& lines, const std::string& text) {
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }
    // Gives "(none)" both when the key is missing and when it lacks the value, so tests can check
    // "no date recorded" with one comparison.
    static std::string FixUpValue() {
        Registry reg(KEY_READ);
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        if (!reg.OpenKeyReadOnly("\\Software\\Quorvel\\CurrentVersion")) return "(none)";
        return reg.ValueExists("DLAuxFilesFixUp") ? reg.ReadString("DLAuxFilesFixUp") : "(none)";
    }
    std::string Caption() const { return fmt::format("Auxiliary files of 127.0.0.1:{}", server_.Port()); }
    std::string Address() const { return server_.Url(kAuxArchivePath); }

    // Fixes the day that a successful run records, here "2024.02.09". Members are destroyed in
    // reverse order: the service goes first, while its server, installation and clock still exist.
    test::ScopedClock clock_{std::make_shared<test::SteppingClock>(EncodeDateTime(2024, 2, 9, 1, 30, 0, 0))};
    test::TestInstallation inst_;
    TestHttpServer server_{TestHttpScheme::Https};
    std::unique_ptr<test::RunningService> service_;
};

TEST_F(AuxFilesJob, ArchiveIsSavedUnpackedAndDated) {
    const std::string zip = AuxZipBytes(kAuxGoodEntries);
    Serve(zip);
    PutFile(Archive(), "an older archive");
    fs::create_directories(Install() + "Templates");
    PutFile(Install() + "Templates/Holdings.rtm", "template v1");

    RunAuxJob();
    // The whole list is compared, so an extra, missing or reordered line fails the test too.
    EXPECT_EQ(JobLines(),
              (Lines{kAuxFirstLine, "Starting Quorvel/net non-program files download Manual job...",
                     fmt::format("Downloading {} from {} (attempt 1 of 1).", Caption(), Address()),
                     fmt::format("Downloaded {} from {}: {} bytes.", Caption(), Address(), zip.size()),
                     fmt::format("Successfully downloaded and saved Quorvel/net Auxiliary files from 127.0.0.1:{} : "
                                 "QuorvelAux.zip  Your non-program files are now current.",
                                 server_.Port()),
                     kAuxDone}));
    // The older archive and the v1 template were put there to show that both are overwritten.
    EXPECT_EQ(FileText(Archive()), zip);
    EXPECT_EQ(FileText(Install() + "Templates/Holdings.rtm"), "template v2");
    EXPECT_EQ(FileText(Install() + "Scripts/Prices.Svc"), "[Service]\nName=Prices\n");
    EXPECT_EQ(FileText(Install() + "readme"), "no dot in this name");
    EXPECT_EQ(FixUpValue(), "2024.02.09");
    EXPECT_EQ(server_.RequestCount(kAuxArchivePath), 1);
}

// Every failed download is reported in the job log and ends the job without an error result; the old
// archive is gone, since it is deleted before the download, and nothing is unpacked or dated.
TEST_F(AuxFilesJob, FailedDownloadsAreReportedAndWriteNothing) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string line;  // the panel's message, {0} the caption, {1} the address
    };
    // The order matters: "not found" needs a server that has no archive yet, and the certificate
    // case comes last because it clears the CA setting for whatever follows.
    const std::vector<Case> cases = {
        {"not found", [] {},
         "Unable to download {0} from {1}. The server answered HTTP/1.1 404 Not Found."},
        {"over the limit", [this] { Serve(std::string(5242881, 'x')); },
         "Unable to download {0} from {1}. The file is larger than the limit of 5242880 bytes."},
        {"untrusted certificate",
         [this] {
             // A good archive is served, so the certificate is the one thing that can stop this
             // download. The expected text breaks off at the colon because the rest is the
             // connection's own error text.
             Serve(AuxZipBytes(kAuxGoodEntries));
             inst_.SetSrvConfig(kDownloadCAFileValue, "");
         },
         "Unable to download {0} from {1} (attempt 1 of 1). HTTP GET of {1} failed: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        // Put back for each case, since the run before has deleted it.
        PutFile(Archive(), "an older archive");
        RunAuxJob();
        const Lines lines = JobLines();
        const std::string expected = fmt::format(fmt::runtime(c.line), Caption(), Address());
        // Keeps size() - 2 from wrapping round when the log is shorter than expected.
        ASSERT_GE(lines.size(), 3u);
        EXPECT_TRUE(lines[lines.size() - 2].starts_with(expected)) << lines[lines.size() - 2];
        EXPECT_EQ(lines.back(), kAuxDone);
        EXPECT_FALSE(fs::exists(Archive()));
        EXPECT_FALSE(fs::exists(Install() + "Templates"));
        EXPECT_EQ(FixUpValue(), "(none)");
    }
    // The certificate was refused before any request was made.
    EXPECT_EQ(server_.RequestCount(kAuxArchivePath), 2);
}

// An archive that would write outside the installation, or that holds a link, is refused whole:
// it stays saved, but nothing of it is unpacked.
TEST_F(AuxFilesJob, HostileArchivesAreRefusedWhole) {
    // The climbing name, taken from the installation folder, leads to this same file:
    // install/Templates/../../outside.txt is outside.txt in the root. The "link out" target also
    // resolves to it from Templates.
    const std::string outside = inst_.Root().string() + "/outside.txt";
    const std::vector<std::pair<const char*, AuxEntry>> cases = {
        {"climbs out", {.name = "Templates/../../outside.txt", .content = "escaped"}},
        {"absolute", {.name = outside, .content = "escaped"}},
        {"link out", {.name = "Templates/link", .content = "../../outside.txt", .mode = S_IFLNK | 0777}},
        {"link inside", {.name = "Templates/link", .content = "Holdings.rtm", .mode = S_IFLNK | 0777}},
    };
    for (const auto& [name, hostile] : cases) {
        SCOPED_TRACE(name);
        std::vector<AuxEntry> entries = kAuxGoodEntries;
        // Appended last on purpose: an unpacker that checked entries while writing them would
        // already have left Templates and readme behind, which the checks below would find.
        entries.push_back(hostile);
        Serve(AuxZipBytes(entries));
        RunAuxJob();
        const Lines lines = JobLines();
        ASSERT_GE(lines.size(), 4u);
        EXPECT_TRUE(lines[lines.size() - 3].starts_with("Unable to unzip " + Archive() + ": "))
            << lines[lines.size() - 3];
        EXPECT_EQ(lines[lines.size() - 2], kAuxUnzipFailed);
        // A refused archive is a reported failure, not an exception, so the run ends with the
        // ordinary closing line.
        EXPECT_EQ(lines.back(), kAuxDone);
        EXPECT_TRUE(fs::exists(Archive()));
        EXPECT_FALSE(fs::exists(outside));
        EXPECT_FALSE(fs::exists(Install() + "Templates"));
        EXPECT_FALSE(fs::exists(Install() + "readme"));
        EXPECT_EQ(FixUpValue(), "(none)");
    }
}

// Programs that are running are never replaced: this process's own (reached through a link in the
// installation) and a program another process runs. The rest of the archive is unpacked, but the files
// are not all current, so the unzip counts as failed and the date is not recorded.
TEST_F(AuxFilesJob, RunningProgramsAreNotReplaced) {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    ASSERT_FALSE(ec);
    fs::create_directories(Install() + "bin");
    // The running program lies outside the installation under another name, so it is recognised
    // only if the link is followed.
    fs::create_symlink(self, Install() + "bin/QVOrvandel");
    const std::string sleeper = Install() + "bin/qvsleeper";
    // A copy inside the installation gives a running program at a path the archive can name.
    fs::copy_file("/bin/sleep", sleeper);
    ProcessOptions o;
    o.Argv = {sleeper, "60"};
    std::string error;
    const int pid = StartProcess(o, error);
    ASSERT_GT(pid, 0) << error;
    // Ends the sleeper on every way out of the test, a failed ASSERT included, instead of leaving
    // it for its 60 seconds.
    struct Ender {
        int pid;
        ~Ender() {
            int code = 0;
            EndProcessGroup(pid, code);
        }
    } ender{pid};
    // Until the new process has executed the sleeper, its exe link still names another program,
    // and the job would not find qvsleeper running.
    ASSERT_TRUE(test::WaitUntil([&] {
        std::error_code e;
        return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", e) == fs::path(sleeper);
    }));
    const std::string sleeperBytes = FileText(sleeper);

    std::vector<AuxEntry> entries = kAuxGoodEntries;
    entries.push_back({.name = "bin/QVOrvandel", .content = "replaced service"});
    entries.push_back({.name = "bin/qvsleeper", .content = "replaced tool"});
    Serve(AuxZipBytes(entries));
    RunAuxJob();
    const Lines lines = JobLines();
    EXPECT_TRUE(Has(lines, "Not replaced: " + Install() + "bin/QVOrvandel is a program that is running."));
    EXPECT_TRUE(Has(lines, "Not replaced: " + Install() + "bin/qvsleeper is a program that is running."));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], kAuxUnzipFailed);
    EXPECT_EQ(lines.back(), kAuxDone);
    // The link must survive as a link with its old target: replacing the link itself would leave
    // the running program intact and still break the installation.
    EXPECT_TRUE(fs::is_symlink(Install() + "bin/QVOrvandel"));
    EXPECT_EQ(fs::read_symlink(Install() + "bin/QVOrvandel"), self);
    EXPECT_EQ(FileText(sleeper), sleeperBytes);
    EXPECT_EQ(FileText(Install() + "Templates/Holdings.rtm"), "template v2");
    EXPECT_EQ(FileText(Install() + "readme"), "no dot in this name");
    EXPECT_EQ(FixUpValue(), "(none)");
}

// A bare host is reached over https only; plain http is used when the setting names it, and an https
// server cannot hand the download over to a plain one.
TEST_F(AuxFilesJob, PlainHttpOnlyWhereTheSettingSaysSo) {
    TestHttpServer plain;
    plain.AddBody(kAuxArchivePath, AuxZipBytes(kAuxGoodEntries));

    // A bare host again, but one that speaks plain http: the https attempt fails before a request
    // is counted.
    UseServer(fmt::format("127.0.0.1:{}", plain.Port()));
    RunAuxJob();
    EXPECT_EQ(plain.RequestCount(kAuxArchivePath), 0);
    EXPECT_FALSE(fs::exists(Install() + "readme"));

    // Now the https download itself succeeds in reaching the server, but the answer sends it on to
    // the plain one.
    server_.AddRedirect(kAuxArchivePath, plain.Url(kAuxArchivePath));
    UseServer(fmt::format("127.0.0.1:{}", server_.Port()));
    RunAuxJob();
    EXPECT_EQ(plain.RequestCount(kAuxArchivePath), 0);
    EXPECT_FALSE(fs::exists(Install() + "readme"));
    EXPECT_EQ(FixUpValue(), "(none)");

    UseServer(fmt::format("http://127.0.0.1:{}/", plain.Port()));
    RunAuxJob();
    // The count covers all three runs, so this one request belongs to the last. It also shows that
    // the setting's trailing slash does not double the one that begins the archive path.
    EXPECT_EQ(plain.RequestCount(kAuxArchivePath), 1);
    EXPECT_EQ(FileText(Install() + "readme"), "no dot in this name");
    EXPECT_EQ(FixUpValue(), "2024.02.09");
}

// A setting of blanks counts as empty. The older archive is deleted even so, because that step
// comes before the address is needed.
TEST_F(AuxFilesJob, NoUpdateServerNamedFetchesNothing) {
    UseServer("  ");
    PutFile(Archive(), "an older archive");
    RunAuxJob();
    EXPECT_EQ(JobLines(), (Lines{kAuxFirstLine, "Starting Quorvel/net non-program files download Manual job...",
                                 "Unable to download Quorvel/net Auxiliary files: [Global] WUServerURL of AutoTask.Ini "
                                 "names no update server.",
                                 kAuxDone}));
    EXPECT_EQ(server_.RequestCount(kAuxArchivePath), 0);
    EXPECT_FALSE(fs::exists(Archive()));
}

// What raises (here the old archive cannot be deleted) ends the run with its line and the error
// result, and still no 200 or 201.
TEST_F(AuxFilesJob, AnExceptionIsReportedWithErrors) {
    Serve(AuxZipBytes(kAuxGoodEntries));
    // A folder that is not empty stands where the archive file should be, so the delete fails. No
    // request follows, as the download comes after the delete.
    fs::create_directories(Archive() + "/in-the-way");
    RunAuxJob();
    const Lines lines = JobLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_TRUE(lines[lines.size() - 2].starts_with(
        "Unable to execute Quorvel/net Auxiliary files download Auto Task. Error : Cannot delete " + Archive()))
        << lines[lines.size() - 2];
    EXPECT_EQ(lines.back(), kAuxDoneWithErrors);
    EXPECT_EQ(server_.RequestCount(kAuxArchivePath), 0);
}

TEST_F(AuxFilesJob, WrongEndOfDataIsNotAcknowledged) {
    // Started here and not through RunAuxJob, which would expect the acknowledgement.
    service_ = std::make_unique<test::RunningService>();
    EXPECT_EQ(test::RunJob(service_->Port(), {"33", "Orvandel_Status_99"}), Lines{});
    // The client gets no line at all, so the job log is the one place that shows the refusal, with
    // the line that was received. The log is polled because it may be written after RunJob
    // returns.
    EXPECT_TRUE(test::WaitUntil([&] {
        return inst_.JobLogHas("Error - End of Data message not received for Quorvel/net non-program files download "
                               "job. Cannot continue. TempStr = Orvandel_Status_99");
    }));
    EXPECT_EQ(server_.RequestCount(kAuxArchivePath), 0);
}

}  // namespace
}  // namespace qv
