// QVOrvandel: the background task server.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

#include "qv/Version.h"
#include "schema/TableScripts.h"

namespace {

void PrintHelp() {
    std::puts(
        "Usage: qvorvandel [options]\n"
        "\n"
        "Background task server: runs scheduled auto tasks and the jobs that client\n"
        "programs send over TCP port 1998.\n"
        "\n"
        "Options:\n"
        "  --version     print the version and exit\n"
        "  --help        print this text and exit\n"
        "  -Debug<n>     set the trace level (default 1)\n"
        "  --create-db --database=PATH\n"
        "                write the table scripts beside the SQLite database file PATH and\n"
        "                create the product tables it lacks; a second run changes nothing");
}

// Writes the SQLite table scripts into the database file's folder (the installation folder
// stands in until the settings are read) and creates the missing tables.
int CreateDb(const std::string& database) {
    if (database.empty()) {
        std::fputs("qvorvandel: --create-db needs --database=PATH, the SQLite database file to create or complete.\n",
                   stderr);
        return 2;
    }
    try {
        const std::filesystem::path file = std::filesystem::absolute(database);
        const auto result = qv::CreateSqliteDatabase(file, file.parent_path(), [](const std::string& table) {
            std::printf("Creating table %s\n", table.c_str());
        });
        std::printf("%zu table scripts written to %s\n", result.ScriptsWritten.size(),
                    (file.parent_path() / qv::TableScriptFolderName(qv::DbBackend::SQLite)).c_str());
        if (result.TablesCreated.empty())
            std::printf("All %zu tables exist in %s; nothing created.\n", qv::QVDataTableNames.size(), file.c_str());
        else
            std::printf("%zu tables created in %s\n", result.TablesCreated.size(), file.c_str());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qvorvandel: %s\n", e.what());
        return 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    bool createDb = false;
    std::string database;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--create-db") {
            createDb = true;
            continue;
        }
        if (arg.starts_with("--database=")) {
            database = std::string(arg.substr(11));
            continue;
        }
        if (arg == "--version") {
            std::printf("qvorvandel %s\n", qv::kVersion);
            return 0;
        }
        if (arg == "--help" || arg == "-h") {
            PrintHelp();
            return 0;
        }
    }
    if (createDb) return CreateDb(database);
    PrintHelp();
    return 0;
}
