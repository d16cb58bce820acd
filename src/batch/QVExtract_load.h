#pragma once
// What loading an extract gives the users it adds: their initial password and e-mail address, from
// the server's configuration key (SrvConfig). There is no built-in password.
#include <string>
#include <string_view>

namespace qv {

// The initial password of imported users: a protected value (ProtectValue) of SrvConfig.
inline constexpr std::string_view kImportUserPasswordValue = "ImportUserPassword";
// The e-mail address written into imported users' rows: a text of SrvConfig, empty by default.
inline constexpr std::string_view kImportUserEMailValue = "ImportUserEMail";

// The stored initial password; without one (or one that is not protected or does not decrypt, which
// is traced without the value) a new random password of 16 letters and digits for each call.
std::string ImportedUserPassword();
std::string ImportedUserEMailId();
std::string RandomImportPassword();

}  // namespace qv
