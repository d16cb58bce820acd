// Mail settings of the server and the envelope of one message.
#include <exception>

#include "foundation/ProtectedValue.h"
#include "foundation/QVTypes.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_dates.h"
#include "platform/registry/Registry.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"

namespace qv {
namespace {

// Loading, saving and the rewrite of a clear password share this one name, so they cannot drift
// apart and touch different registry values.
constexpr std::string_view kPasswordValue = "QVSrvEMailPassword";

// Recipient and attachment lists pass true. The body passes false, because repeated lines, blank
// ones for instance, are part of its text.
std::unique_ptr<StringList> NewList(bool ignoreDuplicates) {
    auto list = std::make_unique<StringList>();
    if (ignoreDuplicates) list->SetDuplicates(dupIgnore);
    return list;
}

void CopyLines(StringList& to, const StringList& from) {
    // Copying a list onto itself must stop here: the Clear below would empty the source before its
    // lines were read.
    if (&to == &from) return;
    to.Clear();
    for (int i = 0; i < from.Count(); ++i) to.Add(from.Strings(i));
}

// The registry value wins over the built-in address. Because it is trimmed first, a value of
// blanks counts as not configured.
std::string DefaultSupportEmailId() {
    const std::string configured =
        Trim(ReadRegistryString("\\Software\\Quorvel\\SrvConfig", "SupportEMailId", HKEY_LOCAL_MACHINE));
    return configured.empty() ? std::string(kDefaultSupportEmailId) : configured;
}

// A password found in the clear is stored again in protected form; failing that it is still used.
void ProtectClearPassword(const std::string& clear) {
    try {
        // Protection comes before the registry is opened, so if it throws, the stored password is
        // left as it was.
        const std::string stored = ProtectValue(clear);
        Registry reg(KEY_ALL_ACCESS);
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        if (!reg.OpenKey(kQVEmailRegKey, false)) throw Exception("the key cannot be opened for writing");
        reg.WriteString(kPasswordValue, stored);
        DebugTrace("Warning: the mail password was stored in the clear in " + std::string(kPasswordValue) +
                   "; it is now stored protected.");
    } catch (const std::exception& e) {
        DebugTrace("Warning: the mail password is stored in the clear in " + std::string(kPasswordValue) +
                   " and could not be protected: " + e.what());
    }
}

}  // namespace

// ---- TQVEmailSettings

TQVEmailSettings::TQVEmailSettings()
    : Attachments(NewList(true)),
      Body(NewList(false)),
      SendDate(TheClock().Now()),
      RecipientList(NewList(true)),
      CCList(NewList(true)),
      BCCList(NewList(true)) {
    Attachments->SetCaseSensitive(true);  // file names: a.pdf and A.pdf are two files here
}

TQVEmailSettings::~TQVEmailSettings() = default;

// These setters copy the lines into the list made by the constructor instead of replacing the list
// object, so the caller keeps its own list.
void TQVEmailSettings::SetRecipientList(const StringList& Value) { CopyLines(*RecipientList, Value); }
void TQVEmailSettings::SetAttachments(const StringList& Value) { CopyLines(*Attachments, Value); }
void TQVEmailSettings::SetBCCList(const StringList& Value) { CopyLines(*BCCList, Value); }
void TQVEmailSettings::SetBody(const StringList& Value) { CopyLines(*Body, Value); }
void TQVEmailSettings::SetCCList(const StringList& Value) { CopyLines(*CCList, Value); }

// ---- TEmailInfo

TEmailInfo::TEmailInfo(bool /*AutoLoad: the values are read either way*/) {
    // Defaults must come first: LoadEmailInfo overwrites only the values it finds and dereferences
    // QVEmailSettings, which InitDefaults creates.
    InitDefaults();
    LoadEmailInfo();
}

TEmailInfo::~TEmailInfo() = default;

// Also used by DeleteEmailInfo to reset an object already in use, so a member added to the
// settings needs its default here or its old value survives the reset.
void TEmailInfo::InitDefaults() {
    FromName = "Quorvel/net";
    FromEmailId.clear();
    Subject = "Quorvel/net EMail";
    ServerEMailID.clear();
    EMailServerName.clear();
    // Not a plain constant: this reads the registry again on each reset.
    SupportEmailId = DefaultSupportEmailId();
    EMailUserName.clear();
    EMailPassword.clear();
    EmailActiveStatus = tAccountStatusType::asRegistered;
    EmailSSLVersion = TSSLVersion::sslvTLSv1_2;
    EMailSSLrequired = true;
    EMailAuthRequired = true;
    EMailServerType = 0;
    QVSrvSSLPort = 587;
    STARTTLS = true;
    EmailOutputBits = 0;
    EmailSavePathFileName.clear();
    QVAttachStream.reset();
    // A new envelope replaces the previous one, dropping its recipients, body and attachments.
    // Pointers or references into the old envelope must not be kept across a reset.
    QVEmailSettings = std::make_unique<TQVEmailSettings>();
}

void TEmailInfo::LoadEmailInfo() {
    // Set while reading and acted on at the very end, after the inner block has destroyed the
    // read-only Registry object.
    bool clearPassword = false;
    {
        Registry reg(KEY_READ);
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        // Without the key, the values set by InitDefaults stay in force and nothing is written.
        if (!reg.OpenKeyReadOnly(kQVEmailRegKey)) return;
        // A missing value leaves its member untouched, so a partly filled key is fine: with only
        // QVSrvEMailHost present, the host changes and the port stays 587 after InitDefaults.
        auto has = [&reg](std::string_view name) { return reg.ValueExists(name); };
        if (has("QVSrvEMailId")) ServerEMailID = reg.ReadString("QVSrvEMailId");
        if (has("QVSrvEMailHost")) EMailServerName = reg.ReadString("QVSrvEMailHost");
        if (has("QVSrvEMailUser")) EMailUserName = reg.ReadString("QVSrvEMailUser");
        if (has(kPasswordValue)) {
            const std::string stored = reg.ReadString(kPasswordValue);
            if (IsProtectedValue(stored)) {
                try {
                    EMailPassword = UnprotectValue(stored);
                } catch (const Exception& e) {
                    // A lost or replaced key must not stop every report run and the mail-server
                    // activation: the value is taken as it stands, like a clear one, and mail fails
                    // only when it is sent. It is never stored again here, so it still decrypts once
                    // its key file is back.
                    EMailPassword = stored;
                    DebugTrace("Warning: the mail password in " + std::string(kPasswordValue) +
                               " cannot be decrypted; enter it again for mail to log on: " + e.Message());
                }
            } else {
                EMailPassword = stored;
                // An empty password needs no protection, so it does not trigger a rewrite.
                clearPassword = !stored.empty();
            }
        }
        if (has("QVSrvEMailAuthReq")) EMailAuthRequired = reg.ReadInteger("QVSrvEMailAuthReq") != 0;
        if (has("QVSrvSSLPort")) {
            QVSrvSSLPort = reg.ReadInteger("QVSrvSSLPort");
            QVEmailSettings->Port = QVSrvSSLPort;
        }
        if (has("EMailSSLrequired")) EMailSSLrequired = reg.ReadInteger("EMailSSLrequired") != 0;
        if (has("QVSrvEMailActive")) {
            // An ordinal beyond the enumeration would index past its tables: keep the default then.
            const std::int32_t v = reg.ReadInteger("QVSrvEMailActive");
            // For example, a stored -1 fails the first test, and after InitDefaults the status
            // remains asRegistered.
            if (v >= 0 && v <= static_cast<int>(tAccountStatusType::asActivated))
                EmailActiveStatus = static_cast<tAccountStatusType>(v);
        }
        if (has("EMailSSLVersion")) {
            std::int32_t v = reg.ReadInteger("EMailSSLVersion");
            // Unlike the status above, a number out of range is moved to the nearer end: above
            // sslvTLSv1_2 becomes sslvTLSv1_2, below sslvTLSv1 becomes sslvTLSv1. The cast
            // therefore always gets a value within these bounds.
            if (v > static_cast<int>(TSSLVersion::sslvTLSv1_2)) v = static_cast<int>(TSSLVersion::sslvTLSv1_2);
            if (v < static_cast<int>(TSSLVersion::sslvTLSv1)) v = static_cast<int>(TSSLVersion::sslvTLSv1);
            EmailSSLVersion = static_cast<TSSLVersion>(v);
        }
        if (has("StartTLS")) STARTTLS = reg.ReadInteger("StartTLS") != 0;
        if (has("EMailServerType")) EMailServerType = reg.ReadInteger("EMailServerType");
    }
    // The envelope holds its own connection fields, so they are filled once the registry values
    // are known. Later changes to the members here do not reach it by themselves.
    QVEmailSettings->Host = EMailServerName;
    QVEmailSettings->UserID = EMailUserName;
    QVEmailSettings->Password = EMailPassword;
    QVEmailSettings->AuthenticationRequired = EMailAuthRequired;
    QVEmailSettings->Port = QVSrvSSLPort;
    // Members and envelope already hold the clear password at this point; only the registry copy
    // changes.
    if (clearPassword) ProtectClearPassword(EMailPassword);
}

// An exception from ProtectValue reaches the caller, whereas a key that cannot be opened is only
// traced, at a debug level above 0, and the function returns normally.
void TEmailInfo::SaveEmailInfo() {
    // Protect first: a key that cannot be made must not leave half the values written.
    const std::string storedPassword = EMailPassword.empty() ? std::string() : ProtectValue(EMailPassword);
    Registry reg(KEY_ALL_ACCESS);
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    bool opened = false;
    try {
        // Here true lets the key be created, which a first save needs; ProtectClearPassword passes
        // false, as it only rewrites an existing value.
        opened = reg.OpenKey(kQVEmailRegKey, true);
    } catch (const Exception&) {
        opened = false;
    }
    if (!opened) {
        if (cDebugLevel > 0)
            DebugTrace("TEmailInfo.SaveEmailInfo: the mail settings key cannot be opened; nothing saved.");
        return;
    }
    reg.WriteString("QVSrvEMailId", ServerEMailID);
    reg.WriteString("QVSrvEMailHost", EMailServerName);
    reg.WriteString("QVSrvEMailUser", EMailUserName);
    reg.WriteString(kPasswordValue, storedPassword);
    reg.WriteInteger("QVSrvEMailAuthReq", EMailAuthRequired ? 1 : 0);
    reg.WriteInteger("QVSrvSSLPort", QVSrvSSLPort);
    reg.WriteInteger("EMailSSLrequired", EMailSSLrequired ? 1 : 0);
    reg.WriteInteger("QVSrvEMailActive", static_cast<std::int32_t>(EmailActiveStatus));
    reg.WriteInteger("EMailSSLVersion", static_cast<std::int32_t>(EmailSSLVersion));
    reg.WriteInteger("StartTLS", STARTTLS ? 1 : 0);
    reg.CloseKey();
}

// The result tells only whether the registry key was deleted. The settings in memory return to
// their defaults in either case, and an Exception from the registry becomes false.
bool TEmailInfo::DeleteEmailInfo() {
    bool deleted = false;
    try {
        Registry reg(KEY_ALL_ACCESS);
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        deleted = reg.DeleteKey(kQVEmailRegKey);
    } catch (const Exception&) {
        deleted = false;
    }
    InitDefaults();
    return deleted;
}

std::string TEmailInfo::GetEmlSaveFilePathName(std::string_view ApathFName) const {
    // The clock is read once, so date and time belong to the same moment even around midnight.
    // With the prefix "report" on 5 March 2024 at 14:07, the name is "report-240305_14h07.eml".
    const TDateTime now = TheClock().Now();
    return std::string(ApathFName) + "-" + FormatDateByPattern("YYMMDD", now) + "_" +
           FormatDateTime("hh'h'nn", now) + ".eml";
}

}  // namespace qv
