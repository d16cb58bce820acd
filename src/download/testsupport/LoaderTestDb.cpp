/*
 * Runs one loader over a service file, a plan and a fake clock, and reads the log and the database
 * back for the checks. A test writes the service file and plans its downloads before it calls Run,
 * which hands the loader plain pointers to ini, the service and the plan; the fixture keeps
 * ownership of them.
 */
#include "download/testsupport/LoaderTestDb.h"

#include "platform/db/Field.h"
#include "platform/db/Params.h"
#include "platform/db/Query.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Strings.h"

namespace qv::dltest {

void LoaderDbTest::SetUp() {
    DownloadDb::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // Installed after the base set-up, so that this clock is the one in force: 6 March 2024, 9:00.
    clock = std::make_shared<FakeClock>(EncodeDateTime(2024, 3, 6, 9, 0, 0, 0));
    SetClock(clock);
}

void LoaderDbTest::TearDown() {
    ini.reset();
    plan.clear();
    DownloadDb::TearDown();
}

CustomIniFile& LoaderDbTest::WriteLoaderSvc(const std::string& text, const std::string& name) {
    // The old object goes before the file is rewritten, since both may have the same name.
    ini.reset();
    const std::string path = WriteSvc(name + ".Svc", StringReplace(text, "PORT", std::to_string(server_.Port())));
    ini = std::make_unique<IniFile>(path);
    return *ini;
}

void LoaderDbTest::Plan(DownloadDataType type, const std::string& symbol, const std::string& dlSymbol,
                        TDateTime start, TDateTime end) {
    // The record takes the end before the start, the reverse of this helper's order.
    plan.push_back(std::make_unique<TDLspecRec>(type, end, start, symbol, dlSymbol, ""));
}

std::uint8_t LoaderDbTest::Run(TBaseSvcDLoader& loader, DownloadDataType type, TDateTime start, TDateTime end) {
    DownloadDataTypeSet types;
    types.Include(type);
    loader.InitializeSvc(&Ops(), ini.get(), &Service(), &plan, types, clock->Now(), start, end);
    loader.FCurDLtype = type;
    return loader.ProcessScript();
}

std::vector<std::string> LoaderDbTest::LogLines(const std::string& part) const {
    std::vector<std::string> out;
    for (const std::string& line : Lines())
        if (line.find(part) != std::string::npos) out.push_back(line);
    return out;
}

std::string LoaderDbTest::Scalar(const std::string& sql, const std::vector<std::string>& args) {
    Query q(&db);
    q.SetSQL(sql);
    for (std::size_t i = 0; i < args.size(); ++i)
        q.Parameters().ParamByName("P" + std::to_string(i)).SetAsString(args[i]);
    q.Open();
    if (q.Eof() || q.FieldCount() == 0) return {};
    return q.Fields(0).IsNull() ? std::string("<null>") : q.Fields(0).AsString();
}

int LoaderDbTest::Count(const std::string& sqlAfterFrom, const std::vector<std::string>& args) {
    // COUNT(*) without grouping gives one row with a number even when nothing matches, so stoi
    // does not meet the empty or "<null>" text of Scalar.
    return std::stoi(Scalar("SELECT COUNT(*) FROM " + sqlAfterFrom, args));
}

}  // namespace qv::dltest
