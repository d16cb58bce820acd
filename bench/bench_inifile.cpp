// Throughput of a per-job status file of about 200 keys: a job writes one detail line per progress
// step (each write replaces the file atomically and durably) while other objects read it. Each figure
// stands beside the same work done in a raw POSIX loop with a plain map of the keys.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "BenchRatio.h"
#include "platform/inifile/IniDocument.h"
#include "platform/inifile/IniFile.h"
#include "platform/inifile/MemIniFile.h"
#include "platform/rtl/testsupport/TempFolder.h"

namespace {

using qv::bench::RequireSame;

// A folder of status files for the run, each written once by our code so both sides start from the
// same bytes.
class StatusFiles {
public:
    const std::string& Dir() const { return dir_.Dir(); }

    // A status file as a batch job leaves it, written in one go.
    std::string Make(const std::string& name) const {
        const std::string path = dir_.Path(name);
        qv::IniFile(path).Modify([](qv::IniDocument& doc) {
            doc.Set("Global", "TaskName", "Batch valuation");
            doc.Set("Global", "TaskStatus", "Active");
            doc.Set("Global", "PercentDone", "0");
            for (int i = 0; i < 195; ++i)
                doc.Set("Details", "Line" + std::to_string(i), "Valued account " + std::to_string(i) + " of 195");
            return true;
        });
        return path;
    }

private:
    qv::test::TempFolder dir_{"qv_bench_ini"};
};

// ---- the plain side: POSIX calls and a map of the keys

std::string ReadWhole(const std::string& path) {
    std::string bytes;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return bytes;
    struct stat st {};
    if (::fstat(fd, &st) == 0) bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) bytes.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return bytes;
}

using PlainKeys = std::unordered_map<std::string, std::unordered_map<std::string, std::string>>;

// "[section]" lines and "key=value" lines, nothing trimmed, names compared as written.
PlainKeys PlainParse(std::string_view text) {
    PlainKeys keys;
    std::unordered_map<std::string, std::string>* section = nullptr;
    while (!text.empty()) {
        const std::size_t lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            section = &keys[std::string(line.substr(1, line.find(']') - 1))];
            continue;
        }
        const std::size_t eq = line.find('=');
        if (section && eq != std::string_view::npos)
            section->emplace(std::string(line.substr(0, eq)), std::string(line.substr(eq + 1)));
    }
    return keys;
}

std::string PlainLookup(const PlainKeys& keys, const std::string& section, const std::string& key) {
    const auto s = keys.find(section);
    if (s == keys.end()) return {};
    const auto k = s->second.find(key);
    return k == s->second.end() ? std::string() : k->second;
}

// Temporary file, fsync, rename over the file, fsync of the folder; errno on failure.
int PlainReplace(const std::string& dir, const std::string& path, std::string_view bytes) {
    const std::string temp = path + ".plain-tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return errno;
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n <= 0) {
            const int err = n < 0 ? errno : EIO;
            ::close(fd);
            return err;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) return errno;
    if (::rename(temp.c_str(), path.c_str()) != 0) return errno;
    const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return errno;
    const int rc = ::fsync(dfd);
    ::close(dfd);
    return rc == 0 ? 0 : errno;
}

// The status file as lines in memory, its progress line rewritten and the whole joined for each write.
class PlainStatus {
public:
    explicit PlainStatus(const std::string& text) {
        std::size_t p = 0;
        while (p < text.size()) {
            const std::size_t lf = text.find('\n', p);
            lines_.push_back(text.substr(p, lf - p));
            p = lf == std::string::npos ? text.size() : lf + 1;
        }
        for (std::size_t i = 0; i < lines_.size(); ++i)
            if (lines_[i].starts_with("PercentDone=")) progress_ = i;
    }
    std::string WithProgress(int percent) {
        lines_[progress_] = "PercentDone=" + std::to_string(percent);
        std::string text;
        for (const auto& l : lines_) text += l + '\n';
        return text;
    }

private:
    std::vector<std::string> lines_;
    std::size_t progress_ = 0;
};

bool Replaced(benchmark::State& state, int err) {
    if (err == 0) return true;
    state.SkipWithError((std::string("cannot replace the file: ") + std::strerror(err)).c_str());
    return false;
}

// ---- figures

void StatusWrite(benchmark::State& state, const StatusFiles& files) {
    qv::IniFile ini(files.Make("write.ini"));
    int n = 0;
    for (auto _ : state) ini.WriteInteger("Global", "PercentDone", n++ % 100);
}

void StatusWritePlain(benchmark::State& state, const StatusFiles& files) {
    // The same bytes as ours: checked against a file our code wrote with the same progress.
    const std::string path = files.Make("write-plain.ini");
    PlainStatus status(ReadWhole(path));
    qv::IniFile(path).WriteInteger("Global", "PercentDone", 42);
    RequireSame(state, ReadWhole(path), status.WithProgress(42));
    int n = 0;
    for (auto _ : state)
        if (!Replaced(state, PlainReplace(files.Dir(), path, status.WithProgress(n++ % 100)))) break;
}

// A file changed within the last few milliseconds is re-read on every read; these wait that out.
void AwaitSettled(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    const auto mtime = std::chrono::system_clock::time_point(std::chrono::seconds(st.st_mtim.tv_sec) +
                                                             std::chrono::nanoseconds(st.st_mtim.tv_nsec));
    std::this_thread::sleep_until(mtime + std::chrono::milliseconds(50));
}

void StatusReadUnchanged(benchmark::State& state, const std::string& path) {
    qv::IniFile ini(path);
    AwaitSettled(path);
    for (auto _ : state) benchmark::DoNotOptimize(ini.ReadString("Details", "Line150", ""));
}

void StatusReadUnchangedPlain(benchmark::State& state, const std::string& path) {
    const PlainKeys keys = PlainParse(ReadWhole(path));
    RequireSame(state, qv::IniFile(path).ReadString("Details", "Line150", ""), PlainLookup(keys, "Details", "Line150"));
    for (auto _ : state) benchmark::DoNotOptimize(PlainLookup(keys, "Details", "Line150"));
}

// The staleness check a plain program would make: one stat() of the file, then the lookup.
void StatusReadUnchangedStat(benchmark::State& state, const std::string& path) {
    const PlainKeys keys = PlainParse(ReadWhole(path));
    struct stat st {};
    for (auto _ : state) {
        if (::stat(path.c_str(), &st) != 0) {
            state.SkipWithError((std::string("cannot stat the file: ") + std::strerror(errno)).c_str());
            break;
        }
        benchmark::DoNotOptimize(st.st_mtim);
        benchmark::DoNotOptimize(PlainLookup(keys, "Details", "Line150"));
    }
}

void StatusReadAfterWrite(benchmark::State& state, const StatusFiles& files) {
    const std::string path = files.Make("read-after-write.ini");
    qv::IniFile writer(path), reader(path);
    int n = 0;
    for (auto _ : state) {
        writer.WriteInteger("Global", "PercentDone", n++ % 100);
        benchmark::DoNotOptimize(reader.ReadString("Global", "PercentDone", ""));
    }
}

void StatusReadAfterWritePlain(benchmark::State& state, const StatusFiles& files) {
    const std::string path = files.Make("read-after-write-plain.ini");
    PlainStatus status(ReadWhole(path));
    int n = 0;
    for (auto _ : state) {
        const int percent = n++ % 100;
        if (!Replaced(state, PlainReplace(files.Dir(), path, status.WithProgress(percent)))) break;
        const std::string read = PlainLookup(PlainParse(ReadWhole(path)), "Global", "PercentDone");
        if (!RequireSame(state, std::to_string(percent), read)) break;
    }
}

void MemIniLoad(benchmark::State& state, const std::string& path) {
    for (auto _ : state) {
        qv::MemIniFile mem(path);
        benchmark::DoNotOptimize(mem.ReadString("Details", "Line150", ""));
    }
}

void MemIniLoadPlain(benchmark::State& state, const std::string& path) {
    for (auto _ : state) benchmark::DoNotOptimize(PlainLookup(PlainParse(ReadWhole(path)), "Details", "Line150"));
}

}  // namespace

int main(int argc, char** argv) try {
    using qv::bench::AddFigure;
    const StatusFiles files;
    const std::string unchanged = files.Make("read.ini");
    auto with = [&files](auto fn) { return [&files, fn](benchmark::State& s) { fn(s, files); }; };
    auto on = [&unchanged](auto fn) { return [&unchanged, fn](benchmark::State& s) { fn(s, unchanged); }; };
    AddFigure("status file key write (atomic, durable)", with(StatusWrite))
        .Against("same bytes: temp file, fsync, rename, fsync folder", with(StatusWritePlain));
    AddFigure("status file read, unchanged", on(StatusReadUnchanged))
        .Against("lookup in an unordered_map of the parsed keys", on(StatusReadUnchangedPlain))
        .Against("stat() of the file, then that lookup", on(StatusReadUnchangedStat));
    AddFigure("status file read after a write", with(StatusReadAfterWrite))
        .Against("plain replace, then read, naive parse and lookup", with(StatusReadAfterWritePlain));
    AddFigure("MemIniFile load and read", on(MemIniLoad))
        .Against("read into a string, naive parse into an unordered_map, lookup", on(MemIniLoadPlain));
    return qv::bench::RunFigures(argc, argv);
} catch (const std::exception& e) {
    std::fprintf(stderr, "bench_inifile: %s\n", e.what());
    return 1;
}
