#pragma once
// The loaders' test bed: a product database of either engine with every table, a download callback on
// it whose log lines are kept, a fake clock, a loopback HTTP server, and .Svc files written per test.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "download/BaseDLSvc.h"
#include "download/DSrvClBk.h"
#include "download/DSrvDecl.h"
#include "foundation/TServerSettings.h"
#include "platform/db/Query.h"
#include "platform/db/testsupport/DbTestSupport.h"
#include "platform/inifile/IniFile.h"
#include "platform/net/testsupport/TestHttpServer.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/testsupport/TempFolder.h"

namespace qv::dltest {

class LoaderDbTest : public testdb::DbTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes text as the service file "<name>.Svc" ("PORT" stands for the server's port) and opens it.
    CustomIniFile& WriteSvc(const std::string& text, const std::string& name = "TestSvc");
    // One planned download.
    void Plan(DownloadDataType type, const std::string& symbol, const std::string& dlSymbol, TDateTime start,
              TDateTime end);
    // Binds the loader to the service file, the callback and the plan, and runs its type's download.
    std::uint8_t Run(TBaseSvcDLoader& loader, DownloadDataType type, TDateTime start, TDateTime end);

    // The callback's log lines, without their time stamps, that contain part.
    std::vector<std::string> LogLines(const std::string& part = "") const;
    // A single value of a query (bound text parameters :P0, :P1 ...); empty when no row.
    std::string Scalar(const std::string& sql, const std::vector<std::string>& args = {});
    int Count(const std::string& sql, const std::vector<std::string>& args = {});

    std::shared_ptr<FakeClock> clock;
    TestHttpServer server;
    test::TempFolder folder{"qv_dlload"};
    TServerSettings settings;
    std::unique_ptr<TDataService> svc;
    std::unique_ptr<CustomIniFile> ini;
    TBaseSvcDLoader::TDLspecList plan;
    std::vector<std::string> log;
    bool cancel = false;
};

}  // namespace qv::dltest
