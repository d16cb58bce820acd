#pragma once
// The download tests' fixture on both engines: the facade's test database (every product table, the
// settings store, AutoTask.Ini, a fake clock) with a TDataService initialised on the test connection,
// whose log lines (without their time stamp) are kept in Lines(). A TestHttpServer on loopback serves
// the requests; ".test" hosts reach it as their proxy (UseServerAsProxy).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "download/DSrvClBk.h"
#include "finops/testsupport/FinOpsTestDb.h"
#include "platform/net/testsupport/TestHttpServer.h"

namespace qv::test {

class DownloadDb : public FinOpsDb {
protected:
    void SetUp() override;
    void TearDown() override;

    TDataService& Service() { return *service_; }
    // Makes a new TDataService after settings changed (the client reads its limits when made).
    void RemakeService();
    // The logged lines since the last ClearLines, each without its "hh:mm:ss:zzz " stamp.
    std::vector<std::string> Lines() const;
    bool HasLine(const std::string& line) const;
    void ClearLines() { log_.clear(); }

    // Writes a service file under the user scripts folder; its path.
    std::string WriteSvc(const std::string& fileName, const std::string& text);
    // AutoTask.Ini [Global] proxy keys pointing at the test server.
    void UseServerAsProxy(bool useProxyServer = true, bool applyToDownloads = true);

    TestHttpServer server_;
    // The service's cancel query (unset: never cancelled).
    std::function<bool()> terminated;

private:
    std::vector<std::string> log_;
    std::unique_ptr<TDataService> service_;
};

// One item of a batch: values by field id with their type.
struct DatumSpec {
    int id;
    std::string value;
    TFieldType type;
    int error = 0;
};
std::unique_ptr<TDataItem> MakeItem(const std::string& symbol, TDateTime date, const std::vector<DatumSpec>& values,
                                    const std::string& dividendCode = "DV+", std::uint8_t periodSize = 0);

}  // namespace qv::test
