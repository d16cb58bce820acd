#pragma once
// A product table as older databases hold it, without its primary key, so that a test can store a
// key twice.
#include <string>
#include <string_view>

#include "platform/rtl/Exception.h"
#include "schema/TableScripts.h"

namespace qv::test {

inline std::string TableScriptWithoutPrimaryKey(std::string_view table, DbBackend backend) {
    std::string script = TableScriptText(table, backend);
    const auto key = script.find(",\n  PRIMARY KEY (");
    if (key == std::string::npos) throw Exception("The script of " + std::string(table) + " has no primary key.");
    script.erase(key, script.find(')', key) + 1 - key);
    return script;
}

}  // namespace qv::test
