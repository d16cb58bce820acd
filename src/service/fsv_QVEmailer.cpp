/*
 * Turns mail settings and address lists into a MailMessage, which the emailer owns and keeps until
 * the next build or load replaces it. Saving and sending take a message passed in or, when given
 * null, the kept one. A send saves first if a path is set, then derives host, TLS mode and login
 * from the settings and hands the message to an SmtpClient. Progress goes to the caller's callback
 * as text, as do SMTP and load errors; a failed save goes only to the debug trace.
 */
#include "service/fsv_QVEmailer.h"

#include <chrono>
#include <exception>
#include <filesystem>
#include <utility>

#include "foundation/QVUtils.h"
#include "foundation/QVUtils_text.h"
#include "platform/net/SmtpClient.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Strings.h"
#include "service/ServiceSettings.h"

namespace qv {
namespace {

// One line may hold several addresses. They are added after those already in the list, and
// duplicates stay.
void AddAddresses(std::vector<MailAddress>& to, const StringList& lines) {
    for (int i = 0; i < lines.Count(); ++i)
        for (MailAddress& a : ParseMailAddressList(lines[i])) to.push_back(std::move(a));
}

// How the settings choose transport security and login. With STARTTLS on, nothing goes out
// without TLS; TLS is at least 1.2 and the certificate is checked in every mode.
SmtpSettings EmailerSmtpSettings(const TEmailInfo& info) {
    SmtpSettings s;
    s.host = Trim(info.EMailServerName);
    s.port = info.QVSrvSSLPort;
    s.user = info.EMailUserName;
    s.password = info.EMailPassword;
    s.ca_file = ReadSrvConfigString(kEmailCAFileValue, "");
    // STARTTLS is tested first and so wins when EMailSSLrequired is set too.
    if (info.STARTTLS) {
        s.tls = SmtpTls::StartTls;
        s.auth = info.EMailAuthRequired ? SmtpAuth::SaslList : SmtpAuth::None;
    } else if (info.EMailSSLrequired) {
        // EMailSSLrequired gives implicit TLS only together with a login; without one it gives
        // StartTls. The port stays as configured in both cases, so it must suit the mode chosen
        // here.
        s.tls = info.EMailAuthRequired ? SmtpTls::Implicit : SmtpTls::StartTls;
        s.auth = info.EMailAuthRequired ? SmtpAuth::Login : SmtpAuth::None;
    } else {
        s.tls = SmtpTls::None;
        s.auth = info.EMailAuthRequired ? SmtpAuth::Login : SmtpAuth::None;
    }
    return s;
}

}  // namespace

TQVEmailer::TQVEmailer(TObject* iTempHttpReq, TCallBackFuncType iCallBackFuncAddress)
    : TempHttpReq(iTempHttpReq), CallBackFuncAddress(std::move(iCallBackFuncAddress)) {}

TQVEmailer::~TQVEmailer() = default;

void TQVEmailer::ReportToCaller(const std::string& text) const {
    if (CallBackFuncAddress) CallBackFuncAddress(TempHttpReq, text);
}

MailMessage* TQVEmailer::CreateEmailMessage(const StringList& ToList, const StringList* CCList,
                                            const StringList* BCClist, StringList* AttachFileNames,
                                            const StringList& BodyText, TEmailInfo& EMailInfoData,
                                            std::string& StatusStr, bool IsToListBCCList) {
    ReportToCaller("CreateEmailMessage");
    // Frees the kept message, so a pointer returned by an earlier build or load is dead from here
    // on.
    QVIdMessage = std::make_unique<MailMessage>();
    MailMessage& m = *QVIdMessage;
    StatusStr.clear();
    AddAddresses(m.to, ToList);
    const std::string server_id = Trim(EMailInfoData.ServerEMailID);
    if (!server_id.empty()) m.bcc.push_back({"", server_id});
    // Must follow the filling of m.to, which it copies; the addresses stay in To as well.
    if (IsToListBCCList) m.bcc.insert(m.bcc.end(), m.to.begin(), m.to.end());
    if (CCList) AddAddresses(m.cc, *CCList);
    if (BCClist) AddAddresses(m.bcc, *BCClist);

    const std::string from_id = Trim(EMailInfoData.FromEmailId);
    const std::string sender = from_id.empty() ? server_id : from_id;
    if (EMailInfoData.QVEmailSettings) {
        // The settings' name only fills an empty FromName, while their subject, unless blank,
        // replaces the caller's. Both are written back to EMailInfoData and so carry over to the
        // next message built from it.
        if (EMailInfoData.FromName.empty()) EMailInfoData.FromName = EMailInfoData.QVEmailSettings->FromName;
        if (!Trim(EMailInfoData.QVEmailSettings->Subject).empty())
            EMailInfoData.Subject = EMailInfoData.QVEmailSettings->Subject;
    }
    m.from = {EMailInfoData.FromName, sender};
    m.reply_to = {{"", sender}};
    m.subject = EMailInfoData.Subject;
    m.body = BodyText.ToVector();
    StatusStr = "From: " + EMailInfoData.FromName + " To Address: " + ToList.CommaText() + "Subject: " +
                EMailInfoData.Subject;

    if (AttachFileNames) {
        StringList names;
        for (int i = 0; i < AttachFileNames->Count(); ++i) {
            m.AttachFile((*AttachFileNames)[i]);
            names.Add(m.attachments.back().file_name);
        }
        // Without this, a token in mid-text would bring an extra line break with it. Two files
        // give "a.pdf", a break and "b.csv".
        std::string list = names.Text();
        if (!list.empty()) list.pop_back();  // the last line break
        StringList body;
        // Replacing in the joined text and splitting again turns a list of several names into
        // several body lines. An empty list still removes the token; a null one leaves it.
        body.SetText(ReplaceTokenText(BodyText.Text(), "%ATTACHMENTLIST%", list, ""));
        m.body = body.ToVector();
        AttachFileNames->Clear();
    }
    return QVIdMessage.get();
}

bool TQVEmailer::SaveEmailMsgToFile(const MailMessage* EmlMsg, const std::string& EmlFilePathName) {
    ReportToCaller("SaveEmailMsgToFile: " + EmlFilePathName);
    const MailMessage* msg = EmlMsg ? EmlMsg : QVIdMessage.get();
    bool saved = false;
    // An empty path means no saving was asked for: the result is false, with no trace of a
    // failure.
    if (msg && !EmlFilePathName.empty()) {
        try {
            msg->SaveToFile(EmlFilePathName);
            saved = true;
        } catch (const std::exception& e) {
            DebugTrace(std::string("SaveEmailMsgToFile failed: ") + e.what());
        }
    }
    TheClock().Sleep(std::chrono::milliseconds(50));
    return saved;
}

MailMessage* TQVEmailer::LoadEmailMsgFromFile(const std::string& EmlFilePathName) {
    ReportToCaller("LoadEmailMsgFromFile: " + EmlFilePathName);
    // Dropped before the read, so after a failed load a send with null finds no message instead of
    // the old one.
    QVIdMessage.reset();
    try {
        QVIdMessage = std::make_unique<MailMessage>(MailMessage::LoadFromFile(EmlFilePathName));
    } catch (const std::exception& e) {
        ReportToCaller(std::string("Exception: ") + e.what());
    }
    return QVIdMessage.get();
}

TEmailResults TQVEmailer::SendEmailMsg(const MailMessage* EmlMsg, TEmailInfo& EMailInfoData, bool SendNow,
                                       bool /*SaveToEmlQueue*/, std::string& ErrStr) {
    ReportToCaller("SendEmailMsg");
    ErrStr.clear();
    TEmailResults result = TEmailResults::emr_NotSent;
    const MailMessage* msg = EmlMsg ? EmlMsg : QVIdMessage.get();
    if (!msg) return result;
    // The file is written before the send and stays on disk if that fails, even though the result
    // then becomes emr_NotSent.
    if (SaveEmailMsgToFile(msg, EMailInfoData.EmailSavePathFileName)) result = TEmailResults::emr_saved;
    if (!SendNow) return result;

    SmtpSettings settings = EmailerSmtpSettings(EMailInfoData);
    const auto describe = [&](const std::string& message) {
        return message + " (" + EMailInfoData.EMailUserName + " " + EMailInfoData.EMailServerName +
               " port=" + std::to_string(EMailInfoData.QVSrvSSLPort) + ")";
    };
    if (settings.tls == SmtpTls::None && settings.auth != SmtpAuth::None) {
        const std::string warning = "Email warning: the login to " + settings.host +
                                    " is sent without TLS; set EMailSSLrequired or StartTLS to protect the password";
        DebugTrace(warning);
        ReportToCaller(warning);
    }
    try {
        SmtpOutcome outcome;
        bool auth_reported = false;
        try {
            outcome = SmtpClient(settings).Send(*msg);
        } catch (const SmtpError& e) {
            // Other kinds go on to the outer handlers, as does any error of the second attempt, so
            // there is at most one retry. It keeps the TLS mode and drops only the login.
            if (e.Kind() != SmtpErrorKind::Auth) throw;
            // A refused login does not stop the attempt: the server may take the message without one.
            ReportToCaller("Email Authenticate fail");
            auth_reported = true;
            settings.auth = SmtpAuth::None;
            outcome = SmtpClient(settings).Send(*msg);
        }
        // A send can succeed without the login having taken place, so this reports what happened;
        // auth_reported prevents a second failure report after a retry.
        if (EMailInfoData.EMailAuthRequired && !auth_reported)
            ReportToCaller(outcome.authenticated ? "Email Authenticated" : "Email Authenticate fail");
        result = result == TEmailResults::emr_saved ? TEmailResults::emr_SavedAndSent : TEmailResults::emr_sent;
        TheClock().Sleep(std::chrono::milliseconds(5));
    } catch (const SmtpError& e) {
        ErrStr = describe(e.what());
        // The kind chooses only the report's prefix; ErrStr is built the same way for all.
        const bool connect = e.Kind() == SmtpErrorKind::Connect || e.Kind() == SmtpErrorKind::TimedOut;
        if (e.Kind() == SmtpErrorKind::TlsTooOld) DebugTrace(e.what());
        ReportToCaller((connect ? "Connect fail for " : "Exception: ") + ErrStr);
        result = TEmailResults::emr_NotSent;
    } catch (const std::exception& e) {
        ErrStr = describe(e.what());
        ReportToCaller("Exception: " + ErrStr);
        result = TEmailResults::emr_NotSent;
    }
    TheClock().Sleep(std::chrono::milliseconds(100));
    return result;
}

}  // namespace qv
