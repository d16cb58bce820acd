#pragma once
// A custodian-import entry object for tests: it records the parameters of each run, gives each
// selected file the result a test chose (or none), attaches a per-file object whose life is
// counted, and can raise instead of finishing the pass.
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "service/BDImportIntf.h"

namespace qv::test {

// What one run was given.
struct FakeBDImportRun {
    TObject* Request = nullptr;
    bool HasTerminated = false;
    bool HasLog = false;
    std::string BDIfspec;
    bool PreviewMode = false;
    bool ArchiveAfterImport = false;
    bool ReImporting = false;
    bool fInitialize = false;
    bool fDLBeforeImport = false;
    std::vector<std::string> Files;     // the selected files when the pass started
    std::vector<std::string> Settings;  // ImportFileMasksList
    std::vector<std::string> AssignedReps;
    bool HasServerSettings = false;
    bool IsGlobAdminRepId = false;
    std::string RunningUserName;
    std::string RepIDStr;
    TDateTime EffectiveDate = 0.0;
    std::int32_t OffsetDays = 0;
    bool HasDataFilters = false;
    // The filter's lists by TIODataFilters (accounts, symbols, action codes, other data).
    std::array<std::vector<std::string>, 4> Filters;
    bool Previewed = false;
    bool Performed = false;
};

struct FakeBDImportScript {
    // path (or file name) -> result: "N/A", "True", an error text. A file missing here is left
    // without "=", as a pass that never reached it leaves it.
    std::map<std::string, std::string> Results;
    // Not empty: the pass raises qv::Exception with this text once the results are set.
    std::string Raise;
    // Called inside the pass, before the results are set.
    std::function<void()> During;
    std::vector<FakeBDImportRun> Runs;
    // Per-file objects attached and not yet freed.
    int ObjectsAlive = 0;
};

class FakeBDImport final : public TBDImport {
public:
    FakeBDImport(FakeBDImportScript& script, TObject* ARequest, TCallBackTerminateFuncType ATerminated,
                 TCallBackFuncType ALog);
    bool PerformImports() override;
    bool PreviewData() override;

private:
    FakeBDImportRun& Record();
    FakeBDImportScript& script_;
};

// Makes every CreateBDImport a FakeBDImport on the script while it lasts; the stand-in comes back
// afterwards.
class ScopedFakeBDImport {
public:
    explicit ScopedFakeBDImport(FakeBDImportScript& script);
    ~ScopedFakeBDImport();
    ScopedFakeBDImport(const ScopedFakeBDImport&) = delete;
    ScopedFakeBDImport& operator=(const ScopedFakeBDImport&) = delete;
};

}  // namespace qv::test
