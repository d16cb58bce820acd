#pragma once
// The system user the service runs as: found or made by the install step, and given the installation's
// files.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

inline constexpr std::string_view kDefaultServiceUser = "quorvel";

struct ServiceUserIds {
    std::string name;
    std::string group;  // the user's primary group
    uid_t uid = 0;
    gid_t gid = 0;
};

// What the install step asks of the system about users; tests put in their own.
class SystemUsers {
public:
    virtual ~SystemUsers() = default;
    virtual uid_t EffectiveUid() const = 0;
    virtual std::optional<ServiceUserIds> Find(const std::string& name) const = 0;
    // Makes a system user with a group of its own name, no home folder and no login shell, through the
    // system's own tool (useradd, else adduser), started without a shell. Raises qv::Exception.
    virtual void CreateSystemUser(const std::string& name) = 0;
};
SystemUsers& TheSystemUsers();

// A name that useradd takes as a plain argument and a unit takes on its User=/Group= line: a letter or
// "_" first, then letters, digits, "_" and "-", at most 31 in all.
bool IsSafeUserName(std::string_view name);

// The user the installation is given to, if any; requested is --service-user ("" when not given).
// As root: the requested user, else "quorvel"; "quorvel" is made when missing, any other name must exist.
// Not as root: only a requested user, and only the current one. Raises qv::Exception saying what to do.
std::optional<ServiceUserIds> ResolveServiceUser(const std::string& requested, SystemUsers& users,
                                                 std::vector<std::string>& report);

// Refuses (qv::Exception) a folder no installation may take over: "/", a folder right below it, one
// right below /usr, /var or /home, or anything in /etc, /boot, /dev, /proc, /run or /sys.
void CheckFolderCanBeGiven(const std::filesystem::path& folder);

// Gives the folder and everything below it to the user. Links are given themselves, never what they
// point at; a file with further hard links, or anything but a file, folder or link, is left as it is and
// named in warnings. Raises qv::Exception when a change fails.
void GiveTreeTo(const std::filesystem::path& folder, const ServiceUserIds& user, std::vector<std::string>& warnings);
// Gives one regular file (or folder) to the user, and sets its mode when one is given; false when it is
// missing. A link or a file with further hard links is refused (qv::Exception).
bool GiveFileTo(const std::filesystem::path& file, const ServiceUserIds& user, std::optional<mode_t> mode = {});
// Whether the user may pass through every folder from "/" down to folder (owner, group and other bits;
// supplementary groups are not counted).
bool UserCanReach(const std::filesystem::path& folder, const ServiceUserIds& user);

}  // namespace qv
