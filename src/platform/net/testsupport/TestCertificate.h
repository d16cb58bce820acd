#pragma once
// A self-signed certificate for localhost and 127.0.0.1, valid for two days, made with openssl for the
// test servers. A client trusts it by taking the certificate file as its CA file.
#include <string>

namespace qv {

struct TestCertificateFiles {
    std::string cert;  // dir + "/cert.pem"
    std::string key;   // dir + "/key.pem"
};

// Writes both files into dir; raises qv::Exception when openssl fails.
TestCertificateFiles MakeTestCertificate(const std::string& dir);

}  // namespace qv
