#include "download/testsupport/LoaderTestDb.h"

#include <fstream>

#include "platform/db/Field.h"
#include "platform/db/Params.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Strings.h"
#include "schema/TableScripts.h"

namespace qv::dltest {

void LoaderDbTest::SetUp() {
    DbTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    CreateMissingTables(db);
    clock = std::make_shared<FakeClock>(EncodeDateTime(2024, 3, 6, 9, 0, 0, 0));
    SetClock(clock);
    svc = std::make_unique<TDataService>(
        nullptr, [this](TObject*, const std::string& line) { log.push_back(line); }, [this] { return cancel; },
        &settings);
    OpenAnother(svc->QVDBHandle());
    ASSERT_TRUE(svc->InitializeCallBack());
}

void LoaderDbTest::TearDown() {
    ini.reset();
    svc.reset();
    server.Stop();
    SetClock(nullptr);
    DbTest::TearDown();
}

CustomIniFile& LoaderDbTest::WriteSvc(const std::string& text, const std::string& name) {
    const std::string path = folder.Path(name + ".Svc");
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << StringReplace(text, "PORT", std::to_string(server.Port()));
    }
    ini = std::make_unique<IniFile>(path);
    return *ini;
}

void LoaderDbTest::Plan(DownloadDataType type, const std::string& symbol, const std::string& dlSymbol,
                        TDateTime start, TDateTime end) {
    plan.push_back(std::make_unique<TDLspecRec>(type, end, start, symbol, dlSymbol, ""));
}

std::uint8_t LoaderDbTest::Run(TBaseSvcDLoader& loader, DownloadDataType type, TDateTime start, TDateTime end) {
    DownloadDataTypeSet types;
    types.Include(type);
    loader.InitializeSvc(nullptr, ini.get(), svc.get(), &plan, types, clock->Now(), start, end);
    loader.FCurDLtype = type;
    return loader.ProcessScript();
}

std::vector<std::string> LoaderDbTest::LogLines(const std::string& part) const {
    std::vector<std::string> out;
    for (const std::string& line : log) {
        // "hh:mm:ss:zzz " in front of progress lines
        std::string text = line.size() > 13 && line[2] == ':' && line[5] == ':' && line[12] == ' ' ? line.substr(13) : line;
        if (part.empty() || text.find(part) != std::string::npos) out.push_back(text);
    }
    return out;
}

std::string LoaderDbTest::Scalar(const std::string& sql, const std::vector<std::string>& args) {
    Query q(&db);
    q.SetSQL(sql);
    for (std::size_t i = 0; i < args.size(); ++i) q.Parameters().ParamByName("P" + std::to_string(i)).SetAsString(args[i]);
    q.Open();
    if (q.Eof() || q.FieldCount() == 0) return {};
    return q.Fields(0).IsNull() ? std::string("<null>") : q.Fields(0).AsString();
}

int LoaderDbTest::Count(const std::string& sql, const std::vector<std::string>& args) {
    return std::stoi(Scalar("SELECT COUNT(*) FROM " + sql, args));
}

}  // namespace qv::dltest
