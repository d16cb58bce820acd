#pragma once
// The update server named by [Global] WUServerURL of the auto-task file: where the program-update
// check and the auxiliary-file download fetch their files.
#include <string>
#include <string_view>

namespace qv {

// The address of a file in the server's "quorvel/WU/" folder. A bare host name is reached over https;
// a value that carries its own scheme keeps it, so plain http is used only where the setting says
// "http://". Empty when the value names no server.
std::string UpdateServerFileAddress(std::string_view server, std::string_view fileName);

}  // namespace qv
