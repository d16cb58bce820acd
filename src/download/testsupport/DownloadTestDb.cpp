/*
 * Puts a data service on the test database, records its log and gives the download tests small
 * helpers. SetUp builds the base fixture first and the service on top of it; TearDown goes the
 * other way, because the service was given the address of db and callbacks into this fixture.
 * RemakeService may also be called in the middle of a test, which drops the log gathered so far.
 */
#include "download/testsupport/DownloadTestDb.h"

#include <fstream>

namespace qv::test {

void DownloadDb::SetUp() {
    FinOpsDb::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    RemakeService();
}

void DownloadDb::TearDown() {
    service_.reset();
    server_.Stop();
    FinOpsDb::TearDown();
}

void DownloadDb::RemakeService() {
    // terminated is looked up at each query, so a test may set it after the service is made.
    service_ = std::make_unique<TDataService>(
        nullptr, [this](TObject*, const std::string& line) { log_.push_back(line); },
        [this] { return terminated && terminated(); }, &db);
    ASSERT_TRUE(service_->InitializeCallBack());
    // Lines logged while initialising are dropped, so they do not mix with the test's own.
    log_.clear();
}

std::vector<std::string> DownloadDb::Lines() const {
    std::vector<std::string> out;
    // "hh:mm:ss:zzz " is 13 characters.
    for (const auto& l : log_) out.push_back(l.size() >= 13 && l[2] == ':' && l[12] == ' ' ? l.substr(13) : l);
    return out;
}

bool DownloadDb::HasLine(const std::string& line) const {
    for (const auto& l : Lines())
        if (l == line) return true;
    return false;
}

std::string DownloadDb::WriteSvc(const std::string& fileName, const std::string& text) {
    const std::string path = ScriptsDir() + fileName;
    // The temporary stream closes at the end of the statement, so the text is written out before
    // the path is returned.
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

void DownloadDb::UseServerAsProxy(bool useProxyServer, bool applyToDownloads) {
    SetAutoTask("Global", "UseProxyServer", useProxyServer ? "1" : "0");
    SetAutoTask("Global", "ApplyProxyToDownloads", applyToDownloads ? "1" : "0");
    SetAutoTask("Global", "ProxyServerAddr", "127.0.0.1");
    SetAutoTask("Global", "ProxyPortNo", std::to_string(server_.Port()));
}

std::unique_ptr<TDataItem> MakeItem(const std::string& symbol, TDateTime date, const std::vector<DatumSpec>& values,
                                    const std::string& dividendCode, std::uint8_t periodSize) {
    auto item = std::make_unique<TDataItem>();
    item->Symbol = symbol;
    item->DataDate = date;
    item->DividendCode = dividendCode;
    item->PeriodSize = periodSize;
    for (const auto& v : values) item->AddDatum(v.id, v.value, v.type, v.error);
    return item;
}

}  // namespace qv::test
