/*
 * Turns each service request into one systemctl run for the unit mapped to that name. The
 * constructor filters the unit map once, so a later lookup gives either a plain unit name or an
 * empty string, and an empty one ends the call before a process is started. The runs go through
 * Systemctl, which reduces the process result to a small Run and traces failures on request.
 */
#include "platform/host/SystemdServiceControl.h"

#include <utility>

#include "platform/rtl/Process.h"

namespace qv {
namespace {

bool IsUnitChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigitChar(c) || c == ':' || c == '_' || c == '.' ||
           c == '@' || c == '-';
}

// Builds text for the trace only; the process itself gets the arguments as a list, so quoting is
// not needed here.
std::string JoinArgs(const std::vector<std::string>& argv) {
    std::string text;
    for (const std::string& a : argv) text += (text.empty() ? "" : " ") + a;
    return text;
}

}  // namespace

bool IsPlainUnitName(std::string_view unit) {
    if (unit.empty() || unit.front() == '-') return false;
    for (char c : unit)
        if (!IsUnitChar(c)) return false;
    return true;
}

SystemdServiceControl::SystemdServiceControl(const ServiceUnitMap& units, std::string systemctl, Trace trace,
                                             std::string settingName, SystemctlTimeOuts timeOuts)
    : systemctl_(std::move(systemctl)), trace_(std::move(trace)), timeouts_(timeOuts) {
    for (const auto& [name, unit] : units) {
        // The trimmed value is checked and stored: " a.service " is kept as "a.service". The
        // refusal line quotes the value as it was given.
        const std::string value = Trim(unit);
        if (IsPlainUnitName(value)) {
            units_[name] = value;
            continue;
        }
        refused_.push_back(settingName + " value " + name + " = \"" + unit +
                           "\" is not a plain systemd unit name (letters, digits, \":\", \"_\", \".\", \"@\", \"-\", "
                           "not starting with \"-\"); the service " + name + " counts as not present.");
        TraceLine(refused_.back());
    }
}

std::string SystemdServiceControl::UnitOf(const std::string& serviceName) const {
    const auto it = units_.find(serviceName);
    return it == units_.end() ? std::string() : it->second;
}

void SystemdServiceControl::TraceLine(const std::string& text) const {
    if (trace_) trace_(text);
}

SystemdServiceControl::Run SystemdServiceControl::Systemctl(const std::vector<std::string>& args,
                                                            std::chrono::milliseconds timeout,
                                                            bool traceFailure) const {
    ProcessOptions options;
    options.Argv.push_back(systemctl_);
    options.Argv.insert(options.Argv.end(), args.begin(), args.end());
    options.Capture = true;
    options.Timeout = timeout;
    const ProcessResult r = RunProcess(options);
    Run run;
    // A run ended by the time-out counts as not started. KillProcess returns this field, the other
    // requests use the stricter Ok.
    run.Started = r.Started && !r.TimedOut;
    run.Ok = r.Succeeded();
    run.Output = r.Output;
    if (run.Ok || !traceFailure) return run;
    std::string why;
    if (!r.Started)
        why = "could not be started: " + r.StartError;
    else if (r.TimedOut)
        why = "did not end within " + std::to_string(timeout.count()) + " ms";
    else
        why = "ended with exit code " + std::to_string(r.ExitCode);
    // Error output comes first, so the reason leads the line; trimming drops the joining blank
    // when one side is empty.
    const std::string output = Trim(r.ErrorOutput + " " + r.Output);
    TraceLine(JoinArgs(options.Argv) + " " + why + (output.empty() ? "." : ": " + output));
    return run;
}

bool SystemdServiceControl::Present(const std::string& serviceName) {
    const std::string unit = UnitOf(serviceName);
    if (unit.empty()) return false;
    // systemctl show can exit with 0 for an unknown unit too, so the printed state has to be
    // compared as well as the exit code.
    const Run run = Systemctl({"show", "-p", "LoadState", "--value", "--", unit}, timeouts_.Query, true);
    return run.Ok && Trim(run.Output) == "loaded";
}

bool SystemdServiceControl::IsRunning(const std::string& serviceName) {
    const std::string unit = UnitOf(serviceName);
    // An inactive unit answers with an exit code: no failure worth a line.
    return !unit.empty() && Systemctl({"is-active", "--quiet", "--", unit}, timeouts_.Query, false).Ok;
}

bool SystemdServiceControl::Start(const std::string& serviceName, const std::vector<std::string>&) {
    const std::string unit = UnitOf(serviceName);
    return !unit.empty() && Systemctl({"start", "--", unit}, timeouts_.Action, true).Ok;
}

bool SystemdServiceControl::Stop(const std::string& serviceName) {
    const std::string unit = UnitOf(serviceName);
    return !unit.empty() && Systemctl({"stop", "--", unit}, timeouts_.Action, true).Ok;
}

bool SystemdServiceControl::KillProcess(const std::string& serviceName) {
    const std::string unit = UnitOf(serviceName);
    // The request only sends a signal and waits for no job, so the shorter time-out applies. A
    // non-zero exit is traced but still gives true.
    return !unit.empty() && Systemctl({"kill", "--signal=SIGKILL", "--", unit}, timeouts_.Query, true).Started;
}

}  // namespace qv
