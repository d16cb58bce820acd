#pragma once
// One e-mail message: sender, recipients, subject, text body and file attachments, composed as MIME
// (UTF-8 text, encoded-word headers where a name or subject is not plain ASCII, multipart/mixed with
// base64 attachments when there are any) and read back from that form. The saved form keeps the blind
// copies, so a message loaded from its file is sent to the same people; the sent form leaves them out.
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/Exception.h"

namespace qv {

struct MailAddress {
    std::string name;     // display name, UTF-8; may be empty
    std::string address;  // "user@host"
    bool operator==(const MailAddress&) const = default;
};

struct MailAttachment {
    std::string file_name;  // the name the recipient sees, without a folder
    std::string content_type = "application/octet-stream";
    std::string data;         // the content, when held in memory
    std::string source_path;  // else the file it is read from when the message is composed
    bool operator==(const MailAttachment&) const = default;
};

class MailMessage {
public:
    MailAddress from;
    std::vector<MailAddress> reply_to;
    std::vector<MailAddress> to;
    std::vector<MailAddress> cc;
    std::vector<MailAddress> bcc;
    std::string subject;
    std::vector<std::string> body;  // text lines, UTF-8
    std::vector<MailAttachment> attachments;
    // Kept from a loaded message; made at composing when empty.
    std::string date;
    std::string message_id;

    // Attaches a file by its path; its content is read when the message is composed.
    void AttachFile(const std::string& path);

    // The whole message in Internet message form (CR LF lines). Raises qv::Exception naming the
    // address or the file when an address is malformed or an attachment cannot be read.
    std::string Compose(bool forSending) const;
    // Writes the saved form (blind copies included) in place of the file at path.
    void SaveToFile(const std::string& path) const;

    static MailMessage Parse(std::string_view text);
    // Raises qv::Exception when the file cannot be read.
    static MailMessage LoadFromFile(const std::string& path);

    // To, Cc and Bcc once each (address compared without case), in that order.
    std::vector<std::string> EnvelopeRecipients() const;
};

// Addresses of a list text: "a@x, Name <b@y>; \"Last, First\" <c@z>".
std::vector<MailAddress> ParseMailAddressList(std::string_view text);

}  // namespace qv
