#pragma once
// The loaders' test bed on dlcb's download fixture: a fake clock of the test's own, a service file
// written per test and a plan, and a run of one loader's download type over them.
#include <memory>
#include <string>
#include <vector>

#include "download/BaseDLSvc.h"
#include "download/DSrvDecl.h"
#include "download/testsupport/DownloadTestDb.h"
#include "platform/inifile/IniFile.h"
#include "platform/rtl/Clock.h"

namespace qv::dltest {

class LoaderDbTest : public test::DownloadDb {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes text as the service file "<name>.Svc" ("PORT" stands for the server's port) and opens it.
    CustomIniFile& WriteLoaderSvc(const std::string& text, const std::string& name = "TestSvc");
    // One planned download.
    void Plan(DownloadDataType type, const std::string& symbol, const std::string& dlSymbol, TDateTime start,
              TDateTime end);
    // Binds the loader to the service file, the callback and the plan, and runs its type's download.
    std::uint8_t Run(TBaseSvcDLoader& loader, DownloadDataType type, TDateTime start, TDateTime end);

    // The log lines that contain part.
    std::vector<std::string> LogLines(const std::string& part) const;
    // A single value of a query (bound text parameters :P0, :P1 ...); "<null>" for NULL, empty when no row.
    std::string Scalar(const std::string& sql, const std::vector<std::string>& args = {});
    int Count(const std::string& sqlAfterFrom, const std::vector<std::string>& args = {});

    std::shared_ptr<FakeClock> clock;
    std::unique_ptr<CustomIniFile> ini;
    TBaseSvcDLoader::TDLspecList plan;
};

}  // namespace qv::dltest
