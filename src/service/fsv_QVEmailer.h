#pragma once
// The service's mail sender: builds a message from the server's mail settings, saves it as an .eml
// file, loads one back and sends it through the configured SMTP server. No method raises for mail
// trouble: failures end in emr_NotSent with the reason (never the password) in ErrStr.
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/QVTypes.h"
#include "platform/net/MailMessage.h"
#include "platform/rtl/StringList.h"

namespace qv {

enum class TEmailResults : std::uint8_t { emr_NotSent = 0, emr_sent = 1, emr_saved = 2, emr_SavedAndSent = 3 };

// The settings value naming a PEM file of extra trust anchors for the mail server's certificate.
inline constexpr std::string_view kEmailCAFileValue = "EmailCAFile";

class TQVEmailer {
public:
    TQVEmailer(TObject* iTempHttpReq, TCallBackFuncType iCallBackFuncAddress);
    ~TQVEmailer();
    TQVEmailer(const TQVEmailer&) = delete;
    TQVEmailer& operator=(const TQVEmailer&) = delete;

    void ReportToCaller(const std::string& text) const;
    // The new message, kept in QVIdMessage. CCList, BCClist and AttachFileNames may be null; the
    // attachment list is emptied. EMailInfoData's FromName and Subject may be taken from its
    // QVEmailSettings.
    MailMessage* CreateEmailMessage(const StringList& ToList, const StringList* CCList, const StringList* BCClist,
                                    StringList* AttachFileNames, const StringList& BodyText,
                                    TEmailInfo& EMailInfoData, std::string& StatusStr, bool IsToListBCCList);
    // EmlMsg null: the kept message.
    bool SaveEmailMsgToFile(const MailMessage* EmlMsg, const std::string& EmlFilePathName);
    // The message read from the file, kept in QVIdMessage; null (and none kept) when it cannot be read.
    MailMessage* LoadEmailMsgFromFile(const std::string& EmlFilePathName);
    // SaveToEmlQueue has no effect: EMailInfoData.EmailSavePathFileName alone decides the saving.
    TEmailResults SendEmailMsg(const MailMessage* EmlMsg, TEmailInfo& EMailInfoData, bool SendNow,
                               bool SaveToEmlQueue, std::string& ErrStr);

    TObject* TempHttpReq;
    TCallBackFuncType CallBackFuncAddress;
    std::unique_ptr<MailMessage> QVIdMessage;
};

}  // namespace qv
