/*
 * Settles which account the service is to run as and hands the installation's files over to it.
 * ResolveServiceUser turns a requested name into ids by way of the SystemUsers interface, making
 * the default user when it may; GiveTreeTo and GiveFileTo carry those ids down to GiveEntry, where
 * owner and mode are changed. The walk works on open descriptors rather than paths, because the
 * tree may change while it is being given. System errors throw, whereas an entry in a tree that is
 * unsuitable is left alone with a warning. CheckFolderCanBeGiven and UserCanReach only examine a
 * folder and change nothing.
 */
#include "service/ServiceUser.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include <fmt/format.h>

#include "foundation/QVUtils.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FileSystem.h"

namespace qv {
namespace {

std::string Errno(int err) { return std::strerror(err); }

class RealSystemUsers final : public SystemUsers {
public:
    uid_t EffectiveUid() const override { return ::geteuid(); }

    std::optional<ServiceUserIds> Find(const std::string& name) const override {
        std::vector<char> buf(16384);
        passwd pw{};
        passwd* found = nullptr;
        // An unknown name gives a return value of 0 with found left null; a failed lookup gives an
        // error number. Both become nullopt, so callers cannot tell them apart.
        if (::getpwnam_r(name.c_str(), &pw, buf.data(), buf.size(), &found) != 0 || !found) return std::nullopt;
        ServiceUserIds ids;
        // The strings in pw point into buf, which ends with this function, so they are copied.
        ids.name = pw.pw_name;
        ids.uid = pw.pw_uid;
        ids.gid = pw.pw_gid;
        group gr{};
        group* g = nullptr;
        std::vector<char> gbuf(16384);
        // If the group cannot be looked up, ids.group stays empty; ResolveServiceUser refuses such
        // a user.
        if (::getgrgid_r(pw.pw_gid, &gr, gbuf.data(), gbuf.size(), &g) == 0 && g) ids.group = gr.gr_name;
        return ids;
    }

    // Prefers useradd and falls back to adduser, whose options differ. Either way the user gets a
    // group of the same name, so the group later passes the name check in ResolveServiceUser.
    void CreateSystemUser(const std::string& name) override {
        const auto first = [](std::initializer_list<const char*> paths) -> std::string {
            for (const char* p : paths)
                if (::access(p, X_OK) == 0) return p;
            return {};
        };
        std::string shell = first({"/usr/sbin/nologin", "/sbin/nologin"});
        // Where no nologin is installed, a shell that exits at once serves the same end.
        if (shell.empty()) shell = "/bin/false";
        std::string tool = first({"/usr/sbin/useradd", "/sbin/useradd"});
        std::vector<std::string> args;
        if (!tool.empty()) {
            args = {"--system", "--no-create-home", "--shell", shell, "--user-group", name};
        } else {
            tool = first({"/usr/sbin/adduser", "/sbin/adduser"});
            if (tool.empty())
                throw Exception("Cannot create the system user " + name +
                                ": neither useradd nor adduser was found. Create the user by hand, or give "
                                "--service-user=NAME for an existing one.");
            args = {"--system", "--group", "--no-create-home", "--shell", shell, name};
        }
        int exitCode = 0;
        if (!RunProgramAndWait(tool, args, exitCode, 120000, true) || exitCode != 0)
            throw Exception(fmt::format("Creating the system user {} with {} failed (exit code {}). Create the user "
                                        "by hand, or give --service-user=NAME for an existing one.",
                                        name, tool, exitCode));
    }
};

// err is passed as a value because building the message could itself change errno.
[[noreturn]] void GiveFailed(const std::string& shown, const ServiceUserIds& user, int err) {
    throw Exception("Cannot give " + shown + " to the user " + user.name + ": " + Errno(err) + ".");
}

// One entry of the folder open as dirFd, changed through descriptors of its own so that nothing renamed
// meanwhile (by the user the tree already belongs to) leads the change elsewhere. Returns the entry's
// descriptor when it is a folder to walk, else -1.
int GiveEntry(int dirFd, const char* name, const std::string& shown, const ServiceUserIds& user,
              std::optional<mode_t> mode, bool tree, std::vector<std::string>* warnings) {
    // Looks at the entry itself and not at a link's target. This first look only decides how to
    // open the entry; what was opened is examined again before anything is changed.
    struct stat st {};
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) GiveFailed(shown, user, errno);
    // One refusal with two outcomes: a single file throws, while an entry in a tree is reported
    // and skipped so that the rest is still given.
    const auto leave = [&](const std::string& why) {
        if (!tree) throw Exception("Cannot give " + shown + " to the user " + user.name + ": it " + why + ".");
        if (warnings) warnings->push_back("Warning: " + shown + " " + why + "; left as it is.");
        return -1;
    };
    if (S_ISLNK(st.st_mode)) {
        if (!tree) return leave("is a symbolic link (give the file itself)");
        // O_PATH together with O_NOFOLLOW opens the link itself, so the change below reaches
        // exactly the entry that is checked here.
        const UniqueFd fd(::openat(dirFd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0) GiveFailed(shown, user, errno);
        if (!S_ISLNK(st.st_mode)) return leave("changed while it was being given");
        // The empty name with AT_EMPTY_PATH means the descriptor's own entry: the link changes
        // owner and its target is not touched.
        if (::fchownat(fd.Get(), "", user.uid, user.gid, AT_EMPTY_PATH) != 0) GiveFailed(shown, user, errno);
        return -1;
    }
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) return leave("is no file, folder or link");
    // If a pipe has taken the file's place since the first look, O_NONBLOCK keeps the open from
    // hanging until a writer comes; O_NOCTTY keeps a terminal from becoming the controlling one.
    const int flags = S_ISDIR(st.st_mode) ? O_RDONLY | O_DIRECTORY : O_RDONLY | O_NONBLOCK | O_NOCTTY;
    const int fd = ::openat(dirFd, name, flags | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) GiveFailed(shown, user, errno);
    // Closes the descriptor on each early return and throw below; only a folder's is released to
    // the caller.
    UniqueFd owned(fd);
    struct stat now {};
    if (::fstat(fd, &now) != 0) GiveFailed(shown, user, errno);
    // Device and inode number together identify a file, so a difference means the name was given
    // to something else between the two looks.
    if (now.st_ino != st.st_ino || now.st_dev != st.st_dev) return leave("changed while it was being given");
    // Another name of the same file may lie outside the installation (a planted hard link).
    if (S_ISREG(now.st_mode) && now.st_nlink > 1 && now.st_uid != user.uid)
        return leave("has further hard links, which may lie outside the installation");
    // Skipped when owner and group already fit, so a repeated run leaves such entries alone.
    if ((now.st_uid != user.uid || now.st_gid != user.gid) && ::fchown(fd, user.uid, user.gid) != 0)
        GiveFailed(shown, user, errno);
    // st_mode also holds the file type, which the mask removes: a regular file's 0100640 is
    // compared as 0640.
    if (mode && (now.st_mode & 07777) != *mode && ::fchmod(fd, *mode) != 0) GiveFailed(shown, user, errno);
    if (!S_ISDIR(now.st_mode)) return -1;
    return owned.Release();
}

// The folder below dirFd: its entries, then its sub-folders, each through its own descriptor.
void GiveFolderEntries(int dirFd, const std::string& shown, const ServiceUserIds& user,
                       std::vector<std::string>& warnings) {
    // fdopendir takes over the descriptor it is given and closedir closes it. The copy keeps dirFd
    // open for the GiveEntry calls and for the caller who owns it.
    const int listFd = ::dup(dirFd);
    if (listFd < 0) GiveFailed(shown, user, errno);
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(listFd), ::closedir);
    if (!dir) {
        // Saved first, because close may overwrite errno.
        const int err = errno;
        ::close(listFd);
        GiveFailed(shown, user, err);
    }
    while (const dirent* e = ::readdir(dir.get())) {
        // ".." would lead out of the tree and "." would recurse without end.
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        const std::string child = shown + "/" + e->d_name;
        // Links come back as -1, so the walk never goes through one. Each level of folders keeps
        // two descriptors open until its part of the tree is done.
        const UniqueFd sub(GiveEntry(dirFd, e->d_name, child, user, std::nullopt, true, &warnings));
        if (sub.Valid()) GiveFolderEntries(sub.Get(), child, user, warnings);
    }
}

// Opens the folder holding path and gives the entry path names.
int GiveByPath(const std::filesystem::path& path, const ServiceUserIds& user, std::optional<mode_t> mode, bool tree,
               std::vector<std::string>* warnings) {
    const std::filesystem::path abs = std::filesystem::absolute(path).lexically_normal();
    // A trailing slash leaves the path without a file name. Both "/srv/app" and "/srv/app/" come
    // out as parent "/srv" and name "app".
    const std::filesystem::path parent = abs.has_filename() ? abs.parent_path() : abs.parent_path().parent_path();
    const std::string name = abs.has_filename() ? abs.filename().string() : abs.parent_path().filename().string();
    const UniqueFd dir(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.Valid()) GiveFailed(abs.string(), user, errno);
    return GiveEntry(dir.Get(), name.c_str(), abs.string(), user, mode, tree, warnings);
}

}  // namespace

SystemUsers& TheSystemUsers() {
    static RealSystemUsers users;
    return users;
}

// Compares plain ASCII ranges, so the locale has no say. "svc-1" passes; "1svc" and "-x" do not,
// and the ban on a leading "-" also keeps a name from being read as an option by useradd.
bool IsSafeUserName(std::string_view name) {
    if (name.empty() || name.size() > 31) return false;
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    if (!letter(name.front())) return false;
    for (char c : name)
        if (!letter(c) && !(c >= '0' && c <= '9') && c != '-') return false;
    return true;
}

std::optional<ServiceUserIds> ResolveServiceUser(const std::string& requested, SystemUsers& users,
                                                 std::vector<std::string>& report) {
    const bool root = users.EffectiveUid() == 0;
    // The one case that returns nullopt; the other ways out are a user's ids or an exception.
    if (requested.empty() && !root) {
        report.push_back(
            "Not run as root: no service user was made, and the unit names no User=, so systemd starts the service "
            "as root. Run the installation as root to have the service user quorvel made, or give "
            "--service-user=NAME.");
        return std::nullopt;
    }
    const std::string name = requested.empty() ? std::string(kDefaultServiceUser) : requested;
    // Checked before the name is looked up or handed to a program as an argument.
    if (!IsSafeUserName(name))
        throw Exception("The service user name \"" + name +
                        "\" is not accepted: it must start with a letter or \"_\" and hold only letters, digits, "
                        "\"_\" and \"-\", at most 31 characters.");
    auto ids = users.Find(name);
    // Only the default name is ever created, and only by root. A mistyped --service-user therefore
    // ends in the error below instead of a new account.
    if (!ids && root && name == kDefaultServiceUser) {
        users.CreateSystemUser(name);
        // Looked up again to learn the ids the system has assigned.
        ids = users.Find(name);
        if (!ids) throw Exception("The system user " + name + " was made but cannot be found.");
        report.push_back("Made the system user " + name + " (its own group, no home folder, no login shell).");
    }
    if (!ids)
        throw Exception("The service user " + name + " does not exist. Create it first (for example useradd --system "
                        "--no-create-home --shell /usr/sbin/nologin --user-group " + name +
                        "), or leave out --service-user to have the user quorvel made.");
    if (ids->group.empty() || !IsSafeUserName(ids->group))
        throw Exception("The primary group of the service user " + name + " (id " + std::to_string(ids->gid) +
                        ") has no name a unit file can carry; give the user a plainly named group.");
    // Compared by uid, so without root a user may still name their own account.
    if (!root && ids->uid != users.EffectiveUid())
        throw Exception("Only root may give the installation to another user (" + name +
                        "). Run the installation as root, or leave out --service-user.");
    return ids;
}

void CheckFolderCanBeGiven(const std::filesystem::path& folder) {
    // Resolves "." and ".." in the text alone, so "/srv/../etc/app" is judged as "/etc/app".
    // Symbolic links are not followed.
    const std::filesystem::path abs = std::filesystem::absolute(folder).lexically_normal();
    std::vector<std::string> parts;
    for (const auto& p : abs.relative_path())
        if (!p.empty()) parts.push_back(p.string());
    const auto refuse = [&] {
        throw Exception("The installation folder " + abs.string() +
                        " is a folder of the system or a user's home and is not given to the service user. Give "
                        "the installation a folder of its own, for example --root=/var/lib/quorvel.");
    };
    // Refuses "/" (no parts) and any folder directly below it, such as "/srv" (one part).
    if (parts.size() <= 1) refuse();
    // These are refused at any depth, unlike the three below.
    for (const char* top : {"etc", "boot", "dev", "proc", "run", "sys"})
        if (parts[0] == top) refuse();
    // Here only the second level is refused: "/var/lib" has two parts and is turned down, while
    // "/var/lib/quorvel" has three and passes.
    if (parts.size() == 2 && (parts[0] == "usr" || parts[0] == "var" || parts[0] == "home")) refuse();
}

void GiveTreeTo(const std::filesystem::path& folder, const ServiceUserIds& user, std::vector<std::string>& warnings) {
    const std::string shown = std::filesystem::absolute(folder).lexically_normal().string();
    // The top folder changes owner before its contents. If it is a link or was left alone, the
    // descriptor is invalid and nothing below is walked. No mode is passed, so permissions stay as
    // they are.
    const UniqueFd top(GiveByPath(folder, user, std::nullopt, true, &warnings));
    if (top.Valid()) GiveFolderEntries(top.Get(), shown, user, warnings);
}

bool GiveFileTo(const std::filesystem::path& file, const ServiceUserIds& user, std::optional<mode_t> mode) {
    struct stat st {};
    // lstat also sees a link whose target is gone; such a link counts as present and is refused by
    // GiveEntry. Errors other than a missing file fall through, and GiveByPath reports them.
    if (::lstat(file.c_str(), &st) != 0 && errno == ENOENT) return false;
    // Kept in a UniqueFd because a folder's descriptor would come back open. A folder given this
    // way changes alone, without its contents.
    const UniqueFd given(GiveByPath(file, user, mode, false, nullptr));
    return true;
}

bool UserCanReach(const std::filesystem::path& folder, const ServiceUserIds& user) {
    if (user.uid == 0) return true;
    std::filesystem::path at;
    // Tests each folder on the way: for "/srv/app" these are "/", "/srv" and "/srv/app". One that
    // the user may not enter makes the whole path unreachable.
    for (const auto& part : std::filesystem::absolute(folder).lexically_normal()) {
        at /= part;
        struct stat st {};
        if (::stat(at.c_str(), &st) != 0) return false;
        // As in the kernel, the first matching class decides alone: with mode 0701 a user of the
        // folder's group is refused, although others may enter. Only the user's primary group is
        // considered.
        const mode_t bit = st.st_uid == user.uid ? S_IXUSR : st.st_gid == user.gid ? S_IXGRP : S_IXOTH;
        if (!(st.st_mode & bit)) return false;
    }
    return true;
}

}  // namespace qv
