/*
 * Runs the openssl command line to write a fresh key and a self-signed certificate into the given
 * folder, and returns their paths.
 */
#include "platform/net/testsupport/TestCertificate.h"

#include <chrono>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Process.h"

namespace qv {

TestCertificateFiles MakeTestCertificate(const std::string& dir) {
    TestCertificateFiles files{.cert = dir + "/cert.pem", .key = dir + "/key.pem"};
    ProcessOptions o;
    // With -nodes the key has no passphrase, so nothing prompts for one. The subjectAltName lists
    // the address as an IP entry, because clients match addresses against those.
    o.Argv = {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
              "-keyout", files.key, "-out", files.cert, "-days", "2", "-subj", "/CN=localhost",
              "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1"};
    o.Capture = true;
    o.Timeout = std::chrono::seconds(30);
    const ProcessResult r = RunProcess(o);
    if (!r.Succeeded()) throw Exception("openssl could not make the test certificate: " + r.ErrorOutput + r.StartError);
    return files;
}

}  // namespace qv
