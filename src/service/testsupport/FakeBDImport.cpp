/*
 * Stands in for the import library by recording each pass in a script that the test owns. While a
 * ScopedFakeBDImport lives, its factory builds FakeBDImport objects that all share that one
 * script. PerformImports and PreviewData first copy the parameters into a new run and then call
 * the test's During hook. Only PerformImports goes on to write results into the caller's file list
 * and to raise the chosen error. The script must outlive the scope, the import objects and the
 * per-file objects, since all of them refer to it.
 */
#include "service/testsupport/FakeBDImport.h"

#include <memory>

#include "platform/rtl/Exception.h"
#include "platform/rtl/StringList.h"

namespace qv::test {
namespace {

// Counts itself in the script while it lives.
class FakeFileCounts final : public TObject {
public:
    explicit FakeFileCounts(int& alive) : alive_(alive) { ++alive_; }
    ~FakeFileCounts() override { --alive_; }
    // A copy would lower the count when destroyed without ever having raised it.
    FakeFileCounts(const FakeFileCounts&) = delete;
    FakeFileCounts& operator=(const FakeFileCounts&) = delete;

private:
    int& alive_;
};

// A null list and an empty one both give an empty vector, so a run does not tell them apart.
std::vector<std::string> LinesOf(const StringList* list) { return list ? list->ToVector() : std::vector<std::string>{}; }

}  // namespace

FakeBDImport::FakeBDImport(FakeBDImportScript& script, TObject* ARequest, TCallBackTerminateFuncType ATerminated,
                           TCallBackFuncType ALog)
    : TBDImport(ARequest, std::move(ATerminated), std::move(ALog)), script_(script) {}

// The returned reference points into script_.Runs and holds only until the next run is added, so
// callers use it at once to set their flag.
FakeBDImportRun& FakeBDImport::Record() {
    FakeBDImportRun run;
    run.Request = Request;
    run.HasTerminated = static_cast<bool>(Terminated);
    run.HasLog = static_cast<bool>(Log);
    run.BDIfspec = Params.BDIfspec;
    run.PreviewMode = Params.PreviewMode;
    run.ArchiveAfterImport = Params.ArchiveAfterImport;
    run.ReImporting = Params.ReImporting;
    run.fInitialize = Params.fInitialize;
    run.fDLBeforeImport = Params.fDLBeforeImport;
    // The lines are copied now because PerformImports later rewrites the same list with results.
    run.Files = LinesOf(Params.UserSelectedFiles);
    run.Settings = LinesOf(Params.ImportFileMasksList);
    run.AssignedReps = LinesOf(Params.AssignedRepsList);
    run.HasServerSettings = Params.ServerSettings != nullptr;
    run.IsGlobAdminRepId = Params.IsGlobAdminRepId;
    run.RunningUserName = Params.RunningUserName;
    run.RepIDStr = Params.RepIDStr;
    run.EffectiveDate = Params.EffectiveDate;
    run.OffsetDays = Params.OffsetDays;
    run.HasDataFilters = Params.DataFilters != nullptr;
    if (Params.DataFilters)
        for (std::size_t i = 0; i < run.Filters.size(); ++i)
            run.Filters[i] = LinesOf(Params.DataFilters->FiltersLists[i].get());
    script_.Runs.push_back(std::move(run));
    return script_.Runs.back();
}

// Recording comes first, so the run is in the script even if During or the final raise throws.
bool FakeBDImport::PerformImports() {
    Record().Performed = true;
    if (script_.During) script_.During();
    if (StringList* files = Params.UserSelectedFiles) {
        for (int i = 0; i < files->Count(); ++i) {
            const std::string path = (*files)[i];
            // The full path is looked up first, then the bare file name. For "/in/a.csv" the last
            // slash is at 3, so the second lookup uses "a.csv"; a result of "True" turns the entry
            // into "/in/a.csv=True".
            const auto slash = path.find_last_of('/');
            auto found = script_.Results.find(path);
            if (found == script_.Results.end() && slash != std::string::npos)
                found = script_.Results.find(path.substr(slash + 1));
            if (found == script_.Results.end()) continue;
            files->Put(i, path + "=" + found->second);
            // The raw pointer is handed over with the entry; ObjectsAlive falls again only when
            // its new holder deletes it.
            files->PutObject(i, std::make_unique<FakeFileCounts>(script_.ObjectsAlive).release());
        }
    }
    // Thrown after the loop, so the caller faces a failed pass whose entries already carry
    // results.
    if (!script_.Raise.empty()) throw Exception(script_.Raise);
    return true;
}

bool FakeBDImport::PreviewData() {
    Record().Previewed = true;
    if (script_.During) script_.During();
    return true;
}

ScopedFakeBDImport::ScopedFakeBDImport(FakeBDImportScript& script) {
    // The script is captured by reference, so results changed after this point still apply to
    // later passes.
    SetBDImportFactory([&script](TObject* ARequest, TCallBackTerminateFuncType ATerminated, TCallBackFuncType ALog) {
        return std::make_unique<FakeBDImport>(script, ARequest, std::move(ATerminated), std::move(ALog));
    });
}

ScopedFakeBDImport::~ScopedFakeBDImport() { SetBDImportFactory({}); }

}  // namespace qv::test
