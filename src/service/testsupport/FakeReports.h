#pragma once
// A scripted report library for tests: a runner that records its arguments, says the lines the test
// gives through its log callback and fills the output list with the outputs the test gives (or
// answers a failure code), and a renderer that records its arguments and writes the given bytes.
// Installed as the report library while a ScopedFakeReports lives.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/rtl/Exception.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Streams.h"
#include "service/ReportRunIntf.h"

namespace qv::test {

// One output the runner adds to the list.
struct FakeReportOutput {
    std::string ReportRTMFName;
    std::string UsrRptFName;
    std::string RepRunSessionID = "Sess01";
    TRepOutPutType RepOutPutType = TRepOutPutType::opStdPDF;
    TRepFinalOPType RepFinalOPType = TRepFinalOPType::ofPDF;
    std::optional<std::string> Stream;  // the report stream's bytes; none: the output has no stream
    std::string FinalOutputFilePathName;
    std::int64_t FinalOutputSize = 0;
};

struct FakeReportScript {
    struct RunCall {
        bool HadRunParams = false;
        bool HadTerminated = false;
        bool HadLog = false;
        const TServerSettings* Settings = nullptr;
        bool LogTargetSet = false;
        TDateTime Date = 0.0;
        TDLPeriodType Period = TDLPeriodType::dlpDaily;
        std::string SetId;
    };
    struct RenderCall {
        std::string Archive;  // the archive's bytes from its position on
        TRepFinalOPType Format = TRepFinalOPType::ofPDF;
        TQVPDFMetaDataHolder Metadata;
        std::string ResultName;
        std::string CacheFolder;
        std::string ImageAddress;
    };

    // What the library does. The service's job threads read it under `mu`: a test that changes it
    // while the service runs holds `mu` too.
    std::uint8_t Result = 0;
    std::vector<FakeReportOutput> Outputs;
    std::vector<std::string> RunLines;  // said through the runner's log callback, to its log target
    std::string Rendered;               // what the renderer writes
    std::string RenderError;            // not empty: the renderer raises it

    // What it was asked.
    std::vector<RunCall> Runs() const {
        std::lock_guard lock(mu);
        return runs;
    }
    std::vector<RenderCall> Renders() const {
        std::lock_guard lock(mu);
        return renders;
    }
    mutable std::mutex mu;
    std::vector<RunCall> runs;
    std::vector<RenderCall> renders;
    std::atomic<int> made{0};
    std::atomic<int> freed{0};
};

// An output that counts its end, so tests see that the job frees every output.
class FakeCountedOutput final : public TSchedReportOutputType {
public:
    explicit FakeCountedOutput(FakeReportScript& script) : script_(script) { ++script_.made; }
    ~FakeCountedOutput() override { ++script_.freed; }

private:
    FakeReportScript& script_;
};

class FakeReportRunner final : public TRepRunIntf {
public:
    FakeReportRunner(FakeReportScript& script, TRepRunArgs args) : TRepRunIntf(std::move(args)), script_(script) {}

    std::uint8_t DoAutoSchedReportsForPeriod(StringList& ReportOutputList, TDateTime ACurrentDate,
                                             TDLPeriodType ARepPeriod, const std::string& SchedRepId) override {
        std::vector<std::string> lines;
        std::vector<FakeReportOutput> outputs;
        std::uint8_t result = 0;
        {
            std::lock_guard lock(script_.mu);
            lines = script_.RunLines;
            outputs = script_.Outputs;
            result = script_.Result;
            script_.runs.push_back(FakeReportScript::RunCall{
                .HadRunParams = Args.RunParams != nullptr,
                .HadTerminated = static_cast<bool>(Args.Terminated),
                .HadLog = static_cast<bool>(Args.Log),
                .Settings = Args.Settings,
                .LogTargetSet = Args.LogTarget != nullptr,
                .Date = ACurrentDate,
                .Period = ARepPeriod,
                .SetId = SchedRepId,
            });
        }
        for (const std::string& line : lines) Args.Log(Args.LogTarget, line);
        for (const FakeReportOutput& o : outputs) {
            auto out = std::make_unique<FakeCountedOutput>(script_);
            out->ReportRTMFName = o.ReportRTMFName;
            out->UsrRptFName = o.UsrRptFName;
            out->RepRunSessionID = o.RepRunSessionID;
            out->RepOutPutType = o.RepOutPutType;
            out->RepFinalOPType = o.RepFinalOPType;
            out->FinalOutputFilePathName = o.FinalOutputFilePathName;
            out->FinalOutputSize = o.FinalOutputSize;
            if (o.Stream) {
                // Left at its end, as a writer leaves it: the job must rewind.
                out->OwnNewReportStream().WriteString(*o.Stream);
            }
            ReportOutputList.AddObject(o.UsrRptFName, out.release());
        }
        return result;
    }

private:
    FakeReportScript& script_;
};

class ScopedFakeReports {
public:
    explicit ScopedFakeReports(FakeReportScript& script) {
        TReportLibrary library;
        library.CreateRepRunIntf = [&script](TRepRunArgs args) -> std::unique_ptr<TRepRunIntf> {
            return std::make_unique<FakeReportRunner>(script, std::move(args));
        };
        library.RenderArchiveToStream = [&script](Stream& archive, TRepFinalOPType format, Stream& dest,
                                                  const TQVPDFMetaDataHolder& metadata, const std::string& resultName,
                                                  const std::string& cacheFolder, const std::string& imageAddress) {
            std::string rendered;
            std::string error;
            {
                std::lock_guard lock(script.mu);
                rendered = script.Rendered;
                error = script.RenderError;
                script.renders.push_back(FakeReportScript::RenderCall{
                    .Archive = archive.ReadAll(),
                    .Format = format,
                    .Metadata = metadata,
                    .ResultName = resultName,
                    .CacheFolder = cacheFolder,
                    .ImageAddress = imageAddress,
                });
            }
            if (!error.empty()) throw Exception(error);
            dest.WriteString(rendered);
        };
        SetReportLibrary(std::move(library));
    }
    ~ScopedFakeReports() { SetReportLibrary({}); }
    ScopedFakeReports(const ScopedFakeReports&) = delete;
    ScopedFakeReports& operator=(const ScopedFakeReports&) = delete;
};

}  // namespace qv::test
