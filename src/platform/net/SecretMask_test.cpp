#include "platform/net/SecretMask.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(SecretMask, MasksCredentialsAndValuesOfSecretNamedParameters) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"Getting URL : http://h.test/q?s=ACME&apikey=abc", "Getting URL : http://h.test/q?s=ACME&apikey=***"},
        {"https://user:pw@h.test:8080/p?x=1", "https://***@h.test:8080/p?x=1"},
        {"a?Token=1&AUTH_code=2&password=3&client_secret=4&keep=5#f",
         "a?Token=***&AUTH_code=***&password=***&client_secret=***&keep=5#f"},
        {"apikey=abc", "apikey=***"},
        {"x=1 key= next", "x=1 key= next"},
        {"\"http://h.test/?k=1&api_key=zz\" done", "\"http://h.test/?k=1&api_key=***\" done"},
        {"plain text, no address", "plain text, no address"},
        {"mail me@host.test", "mail me@host.test"},
    };
    for (const Case& c : cases) EXPECT_EQ(MaskSecrets(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace qv
