/*
 * Builds the text of a systemd unit from the options and writes it to disk. Command words and the
 * environment entry are quoted on the way; the description, user and group are inserted as given.
 */
#include "platform/host/SystemdUnit.h"

#include "platform/rtl/Exception.h"
#include "platform/rtl/FileSystem.h"

namespace qv {
namespace {

// systemd splits ExecStart like a shell would, so each word is quoted and its specials escaped.
std::string QuoteWord(const std::string& word) {
    // For example, a"b%c becomes "a\"b%%c".
    std::string out = "\"";
    for (char c : word) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '%') out += '%';  // specifier escape
        out += c;
    }
    return out + "\"";
}

}  // namespace

std::string SystemdUnitText(const SystemdUnitOptions& o) {
    std::string exec = QuoteWord(o.executable);
    for (const auto& a : o.arguments) exec += " " + QuoteWord(a);
    std::string text;
    text += "[Unit]\n";
    text += "Description=" + o.description + "\n";
    text += "After=network.target postgresql.service\n\n";
    text += "[Service]\n";
    // With this type systemd waits for the program's own readiness message before it counts the
    // start as done.
    text += "Type=notify\n";
    text += "ExecStart=" + exec + "\n";
    // The whole assignment is quoted, so a path with blanks stays one entry.
    if (!o.registryPath.empty()) text += "Environment=" + QuoteWord("QUORVEL_REGISTRY=" + o.registryPath) + "\n";
    if (!o.user.empty()) text += "User=" + o.user + "\n";
    // A group without a user is left out.
    if (!o.user.empty() && !o.group.empty()) text += "Group=" + o.group + "\n";
    text += "KillMode=mixed\n";
    text += "TimeoutStopSec=90\n";
    text += "Restart=on-failure\n\n";
    text += "[Install]\n";
    text += "WantedBy=multi-user.target\n";
    return text;
}

void WriteSystemdUnit(const std::string& path, const SystemdUnitOptions& options) {
    try {
        ReplaceFileAtomically(path, SystemdUnitText(options));
    } catch (const FileError& e) {
        throw Exception("Cannot install the service unit " + path + ": " + e.Reason());
    }
}

}  // namespace qv
