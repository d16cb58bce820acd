// The test HTTP server is compiled into this test binary until the folder's tests link
// qv_net_testsupport; the library copy is then never pulled in, so both ways link.
#include "platform/net/testsupport/TestHttpServer.cpp"
