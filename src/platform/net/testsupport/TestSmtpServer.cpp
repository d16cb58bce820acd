/*
 * Runs a mail server as a separate Python process and works with it through one temporary folder.
 * The constructor makes the certificate, starts the script with the options as arguments and waits
 * for the ready file, whose text is the port. Received reads the messages back from the spool
 * folder on each call, and the destructor ends the process before the folder goes.
 */
#include "platform/net/testsupport/TestSmtpServer.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "platform/net/testsupport/TestCertificate.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Process.h"
#include "platform/rtl/Streams.h"

namespace qv {
namespace {

constexpr const char* kPython = "/usr/bin/python3";

}  // namespace

std::string TestSmtpServer::Unavailable() {
    ProcessOptions o;
    // Importing the module is the whole check: the result tells whether the interpreter that will
    // run the server has it.
    o.Argv = {kPython, "-c", "import aiosmtpd"};
    o.Capture = true;
    o.Timeout = std::chrono::seconds(30);
    const ProcessResult r = RunProcess(o);
    return r.Succeeded() ? std::string{} : "aiosmtpd is not installed for /usr/bin/python3 (Debian python3-aiosmtpd)";
}

TestSmtpServer::TestSmtpServer(TestSmtpOptions options) {
    const std::string& dir = dir_.Dir();
    // Made before any mail comes, since Received walks this folder and directory_iterator throws
    // when it is missing.
    std::filesystem::create_directory(dir + "/spool");
    const TestCertificateFiles certificate = MakeTestCertificate(dir);
    cert_ = certificate.cert;
    ProcessOptions o;
    o.Argv = {kPython, QV_TEST_SMTP_SCRIPT, "--spool", dir + "/spool", "--ready", dir + "/ready",
              "--cert", cert_, "--key", certificate.key, "--user", kUser, "--password", kPassword,
              "--mechanisms", options.mechanisms};
    o.Argv.push_back("--tls");
    o.Argv.push_back(options.tls == TestSmtpOptions::Tls::Plain      ? "plain"
                     : options.tls == TestSmtpOptions::Tls::StartTls ? "starttls"
                                                                      : "implicit");
    if (options.auth) o.Argv.push_back("--auth");
    if (options.authOverClear) o.Argv.push_back("--auth-clear");
    if (options.onlyOldTls) o.Argv.insert(o.Argv.end(), {"--max-tls", "1.1"});
    std::string error;
    pid_ = StartProcess(o, error);
    if (pid_ < 0) throw Exception("Cannot start the test SMTP server: " + error);
    // A bounded wait for the other process to listen.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!std::filesystem::exists(dir + "/ready")) {
        int code = 0;
        if (TryReapProcess(pid_, code)) {
            pid_ = -1;
            throw Exception("The test SMTP server ended at its start with code " + std::to_string(code));
        }
        if (std::chrono::steady_clock::now() > deadline) throw Exception("The test SMTP server did not start.");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    port_ = static_cast<std::uint16_t>(std::stoi(ReadFileBytes(dir + "/ready")));
}

TestSmtpServer::~TestSmtpServer() {
    if (pid_ > 0) {
        int code = 0;
        EndProcessGroup(pid_, code);
    }
}

std::vector<ReceivedMail> TestSmtpServer::Received() const {
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(dir_.Path("spool")))
        if (e.path().extension() == ".msg") files.push_back(e.path());
    // directory_iterator gives no fixed order. The paths are compared as text, so arrival order
    // relies on names of equal width: "10.msg" would come before "9.msg".
    std::sort(files.begin(), files.end());
    std::vector<ReceivedMail> out;
    for (const auto& f : files) {
        const std::string text = ReadFileBytes(f.string());
        // The first blank line parts the envelope from the message. Lines "rcpt:a", "rcpt:b" and
        // "tls:1", then a blank line and "Hi", give two recipients, tls true and the data "Hi".
        const auto split = text.find("\n\n");
        ReceivedMail m;
        std::istringstream head(text.substr(0, split));
        for (std::string line; std::getline(head, line);) {
            // Only the first colon splits the line, so a value may hold more of them.
            const auto colon = line.find(':');
            const std::string key = line.substr(0, colon), value = line.substr(colon + 1);
            if (key == "mail_from") m.mailFrom = value;
            if (key == "rcpt") m.recipients.push_back(value);
            if (key == "ehlo") m.ehlo = value == "1";
            if (key == "tls") m.tls = value == "1";
            if (key == "auth") m.mechanism = value;
        }
        m.data = text.substr(split + 2);
        out.push_back(std::move(m));
    }
    return out;
}

}  // namespace qv
