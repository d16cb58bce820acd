#include "platform/net/MailMessage.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>

#include <fmt/format.h>

#include "platform/rtl/Clock.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FileSystem.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"

namespace qv {
namespace {

// Trim is called qualified: a unity build of this folder also sees a file-local Trim of another file.
constexpr std::string_view kCrLf = "\r\n";
constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string MailBase64(std::string_view in) {
    std::string out;
    out.reserve((in.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < in.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, in.size() - i);
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 3; ++k)
            v = (v << 8) | (k < n ? static_cast<unsigned char>(in[i + k]) : 0u);
        for (std::size_t k = 0; k < 4; ++k) out += k <= n ? kB64[(v >> (18 - 6 * k)) & 63] : '=';
    }
    return out;
}

// Skips line breaks and anything outside the alphabet, as readers of mail do.
std::string MailUnBase64(std::string_view in) {
    std::string out;
    std::uint32_t v = 0;
    int bits = 0;
    for (const char c : in) {
        const char* p = c == '\0' ? nullptr : std::strchr(kB64, c);
        if (c == '=') break;
        if (!p) continue;
        v = (v << 6) | static_cast<std::uint32_t>(p - kB64);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((v >> bits) & 0xFF);
        }
    }
    return out;
}

int MailHexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::string QpDecode(std::string_view in, bool underscoreIsSpace) {
    std::string out;
    for (std::size_t i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (c == '_' && underscoreIsSpace) {
            out += ' ';
        } else if (c == '=' && i + 1 < in.size() && (in[i + 1] == '\r' || in[i + 1] == '\n')) {
            i += in[i + 1] == '\r' && i + 2 < in.size() && in[i + 2] == '\n' ? 2 : 1;  // soft break
        } else if (c == '=' && i + 2 < in.size() && MailHexValue(in[i + 1]) >= 0 && MailHexValue(in[i + 2]) >= 0) {
            out += static_cast<char>(MailHexValue(in[i + 1]) * 16 + MailHexValue(in[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// Each line gets a hard CR LF; encoded lines stay within 76 characters.
std::string QpEncodeLines(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) {
        std::size_t width = 0;
        for (std::size_t i = 0; i < line.size(); ++i) {
            const auto c = static_cast<unsigned char>(line[i]);
            const bool last = i + 1 == line.size();
            std::string piece;
            if ((c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !last))
                piece = static_cast<char>(c);
            else
                piece = fmt::format("={:02X}", c);
            if (width + piece.size() > 75) {
                out += "=\r\n";
                width = 0;
            }
            out += piece;
            width += piece.size();
        }
        out += kCrLf;
    }
    return out;
}

bool IsPlainHeaderText(std::string_view s) {
    if (s.find("=?") != std::string_view::npos || s.size() > 900) return false;
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= 32 && c < 127; });
}

// The length of the longest prefix of s not above max bytes that ends on a character boundary.
std::size_t Utf8Cut(std::string_view s, std::size_t max) {
    if (s.size() <= max) return s.size();
    std::size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    return n == 0 ? max : n;
}

// Encoded words of at most 39 bytes each (64 characters), folded one to a line.
std::string EncodeWords(std::string_view text) {
    if (IsPlainHeaderText(text)) return std::string(text);
    std::string out;
    while (!text.empty()) {
        const std::size_t n = Utf8Cut(text, 39);
        if (!out.empty()) out += "\r\n ";
        out += "=?UTF-8?B?" + MailBase64(text.substr(0, n)) + "?=";
        text.remove_prefix(n);
    }
    return out;
}

std::string DecodeWords(std::string_view text) {
    std::string out;
    std::size_t pos = 0;
    bool lastWasWord = false;
    while (pos < text.size()) {
        const auto start = text.find("=?", pos);
        const auto q1 = start == std::string_view::npos ? start : text.find('?', start + 2);
        const auto q2 = q1 == std::string_view::npos ? q1 : text.find('?', q1 + 1);
        const auto end = q2 == std::string_view::npos ? q2 : text.find("?=", q2 + 1);
        if (end == std::string_view::npos) {
            out.append(text.substr(pos));
            break;
        }
        const std::string_view between = text.substr(pos, start - pos);
        // White space between two encoded words belongs to neither.
        if (!(lastWasWord && between.find_first_not_of(" \t\r\n") == std::string_view::npos)) out.append(between);
        const char kind = UpCaseChar(text[q1 + 1]);
        const std::string_view payload = text.substr(q2 + 1, end - q2 - 1);
        out += kind == 'B' ? MailUnBase64(payload) : QpDecode(payload, true);
        pos = end + 2;
        lastWasWord = true;
    }
    return out;
}

bool NeedsQuoting(std::string_view name) {
    return name.find_first_of("()<>[]:;@\\,.\"") != std::string_view::npos || name.front() == ' ' ||
           name.back() == ' ';
}

void CheckAddress(const std::string& address) {
    const bool bad = address.empty() || address.find('@') == std::string::npos ||
                     std::any_of(address.begin(), address.end(), [](char c) {
                         return static_cast<unsigned char>(c) <= ' ' || c == '<' || c == '>' || c == ',' ||
                                c == ';' || c == '"' || c == 127;
                     });
    if (bad) throw Exception("Invalid mail address \"" + address + "\": write it as user@host.");
}

std::string FormatAddress(const MailAddress& a) {
    CheckAddress(a.address);
    if (a.name.empty()) return a.address;
    std::string name;
    if (!IsPlainHeaderText(a.name)) {
        return EncodeWords(a.name) + "\r\n <" + a.address + ">";
    } else if (NeedsQuoting(a.name)) {
        name = "\"";
        for (const char c : a.name) {
            if (c == '"' || c == '\\') name += '\\';
            name += c;
        }
        name += '"';
    } else {
        name = a.name;
    }
    return name + " <" + a.address + ">";
}

void AddAddressHeader(std::string& out, std::string_view header, const std::vector<MailAddress>& list) {
    if (list.empty()) return;
    out += header;
    out += ": ";
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i > 0) out += ",\r\n ";
        out += FormatAddress(list[i]);
    }
    out += kCrLf;
}

std::string RfcDate() {
    const TDateTime now = TheClock().Now();
    const int offset = TheClock().UtcOffsetSeconds(now) / 60;
    int y, m, d, h, n, s, ms;
    DecodeDateTime(now, y, m, d, h, n, s, ms);
    static constexpr std::array<const char*, 7> kDays{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr std::array<const char*, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    return fmt::format("{}, {:02} {} {} {:02}:{:02}:{:02} {}{:02}{:02}", kDays[DayOfWeek(now) - 1], d, kMonths[m - 1],
                       y, h, n, s, offset < 0 ? '-' : '+', std::abs(offset) / 60, std::abs(offset) % 60);
}

std::string RandomToken() {
    static thread_local std::mt19937_64 gen{std::random_device{}()};
    return fmt::format("{:016x}{:016x}", gen(), gen());
}

std::string HostName() {
    std::array<char, 256> buf{};
    if (::gethostname(buf.data(), buf.size() - 1) != 0 || buf[0] == '\0') return "localhost";
    return buf.data();
}

// A parameter value of Content-Type or Content-Disposition: quoted, or RFC 2231 for non-ASCII.
std::string FileNameParams(std::string_view param, const std::string& name) {
    if (IsPlainHeaderText(name)) {
        std::string quoted;
        for (const char c : name) {
            if (c == '"' || c == '\\') quoted += '\\';
            quoted += c;
        }
        return fmt::format("; {}=\"{}\"", param, quoted);
    }
    std::string pct;
    for (const char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if (std::isalnum(c) || c == '.' || c == '-' || c == '_')
            pct += static_cast<char>(c);
        else
            pct += fmt::format("%{:02X}", c);
    }
    return fmt::format("; {}*=UTF-8''{}", param, pct);
}

bool IsAsciiLines(const std::vector<std::string>& lines) {
    return std::all_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.size() <= 900 && std::all_of(l.begin(), l.end(), [](char c) {
                   return (c >= 32 && c < 127) || c == '\t';
               });
    });
}

std::string TextPart(const std::vector<std::string>& body) {
    if (IsAsciiLines(body)) {
        std::string out = "Content-Type: text/plain; charset=us-ascii\r\nContent-Transfer-Encoding: 7bit\r\n\r\n";
        for (const std::string& line : body) out += line + std::string(kCrLf);
        return out;
    }
    return "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n" +
           QpEncodeLines(body);
}

std::string AttachmentPart(const MailAttachment& a) {
    std::string data = a.data;
    if (!a.source_path.empty()) {
        try {
            data = ReadFileBytes(a.source_path);
        } catch (const Exception& e) {
            throw Exception("Cannot attach " + a.source_path + ": " + e.what());
        }
    }
    std::string out = "Content-Type: " + a.content_type + FileNameParams("name", a.file_name) + "\r\n" +
                      "Content-Transfer-Encoding: base64\r\nContent-Disposition: attachment" +
                      FileNameParams("filename", a.file_name) + "\r\n\r\n";
    const std::string encoded = MailBase64(data);
    for (std::size_t i = 0; i < encoded.size(); i += 76) out += encoded.substr(i, 76) + std::string(kCrLf);
    return out;
}

// ---- reading

struct MimeEntity {
    std::vector<std::pair<std::string, std::string>> headers;  // lower-case names, unfolded values
    std::string_view content;

    std::string Header(std::string_view name) const {
        for (const auto& [n, v] : headers)
            if (n == name) return v;
        return {};
    }
};

MimeEntity SplitEntity(std::string_view text) {
    MimeEntity e;
    std::size_t pos = 0;
    std::string* last = nullptr;
    while (pos < text.size()) {
        auto eol = text.find('\n', pos);
        if (eol == std::string_view::npos) eol = text.size();
        std::string_view line = text.substr(pos, eol - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        pos = std::min(eol + 1, text.size());
        if (line.empty()) break;
        if ((line.front() == ' ' || line.front() == '\t') && last) {
            *last += ' ';
            *last += qv::Trim(line);
            continue;
        }
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        e.headers.emplace_back(LowerCase(qv::Trim(line.substr(0, colon))), qv::Trim(line.substr(colon + 1)));
        last = &e.headers.back().second;
    }
    e.content = text.substr(pos);
    return e;
}

// The value before the first ";" and the named parameter (quoted, or RFC 2231 "name*").
std::string MainValue(const std::string& header) { return LowerCase(qv::Trim(header.substr(0, header.find(';')))); }

std::string PercentDecode(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && MailHexValue(s[i + 1]) >= 0 && MailHexValue(s[i + 2]) >= 0) {
            out += static_cast<char>(MailHexValue(s[i + 1]) * 16 + MailHexValue(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::string MimeParam(const std::string& header, std::string_view name) {
    std::size_t pos = header.find(';');
    while (pos != std::string::npos && pos < header.size()) {
        ++pos;
        const auto eq = header.find('=', pos);
        if (eq == std::string::npos) break;
        const std::string key = LowerCase(qv::Trim(std::string_view(header).substr(pos, eq - pos)));
        std::string value;
        std::size_t next = eq + 1;
        while (next < header.size() && header[next] == ' ') ++next;
        if (next < header.size() && header[next] == '"') {
            for (++next; next < header.size() && header[next] != '"'; ++next) {
                if (header[next] == '\\' && next + 1 < header.size()) ++next;
                value += header[next];
            }
            next = header.find(';', next);
        } else {
            const auto semi = header.find(';', next);
            value = qv::Trim(std::string_view(header).substr(next, semi - next));
            next = semi;
        }
        if (key == name) return DecodeWords(value);
        if (key == std::string(name) + "*") {
            const auto tick = value.find('\'', value.find('\'') + 1);
            return PercentDecode(tick == std::string::npos ? value : value.substr(tick + 1));
        }
        pos = next;
    }
    return {};
}

std::string DecodeContent(const MimeEntity& e) {
    const std::string cte = MainValue(e.Header("content-transfer-encoding"));
    if (cte == "base64") return MailUnBase64(e.content);
    if (cte == "quoted-printable") return QpDecode(e.content, false);
    return std::string(e.content);
}

std::vector<std::string> MailTextLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto eol = text.find('\n', pos);
        if (eol == std::string_view::npos) eol = text.size();
        std::string_view line = text.substr(pos, eol - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.emplace_back(line);
        pos = eol + 1;
    }
    return lines;
}

void ReadEntity(const MimeEntity& e, MailMessage& m, bool& haveBody, int depth) {
    const std::string type_header = e.Header("content-type");
    const std::string type = type_header.empty() ? "text/plain" : MainValue(type_header);
    const std::string disposition = e.Header("content-disposition");
    const std::string boundary = MimeParam(type_header, "boundary");
    if (type.starts_with("multipart/") && !boundary.empty() && depth < 8) {
        const std::string delimiter = "--" + boundary;
        std::string_view rest = e.content;
        auto at = rest.find(delimiter);
        while (at != std::string_view::npos) {
            rest.remove_prefix(at + delimiter.size());
            if (rest.starts_with("--")) break;
            const auto line_end = rest.find('\n');
            if (line_end == std::string_view::npos) break;
            rest.remove_prefix(line_end + 1);
            auto next = rest.find("\n" + delimiter);
            const std::string_view part = rest.substr(0, next == std::string_view::npos ? rest.size() : next);
            std::string_view inner = part;
            if (next != std::string_view::npos && !inner.empty() && inner.back() == '\r') inner.remove_suffix(1);
            ReadEntity(SplitEntity(inner), m, haveBody, depth + 1);
            at = next == std::string_view::npos ? next : next + 1;
            if (at != std::string_view::npos) at = rest.find(delimiter, at);
        }
        return;
    }
    std::string file_name = MimeParam(disposition, "filename");
    if (file_name.empty()) file_name = MimeParam(type_header, "name");
    const bool attachment = MainValue(disposition) == "attachment" || !file_name.empty();
    if (!attachment && type == "text/plain" && !haveBody) {
        m.body = MailTextLines(DecodeContent(e));
        haveBody = true;
        return;
    }
    MailAttachment a;
    a.file_name = file_name.empty() ? "part" + std::to_string(m.attachments.size() + 1) : file_name;
    a.content_type = type;
    a.data = DecodeContent(e);
    m.attachments.push_back(std::move(a));
}

std::vector<MailAddress> AddressHeader(const MimeEntity& e, std::string_view name) {
    std::vector<MailAddress> out;
    for (const auto& [n, v] : e.headers)
        if (n == name)
            for (MailAddress& a : ParseMailAddressList(v)) out.push_back(std::move(a));
    return out;
}

}  // namespace

void MailMessage::AttachFile(const std::string& path) {
    MailAttachment a;
    const auto slash = path.find_last_of('/');
    a.file_name = slash == std::string::npos ? path : path.substr(slash + 1);
    a.source_path = path;
    attachments.push_back(std::move(a));
}

std::string MailMessage::Compose(bool forSending) const {
    std::string out;
    out += "Date: " + (date.empty() ? RfcDate() : date) + "\r\n";
    AddAddressHeader(out, "From", {from});
    AddAddressHeader(out, "Reply-To", reply_to);
    AddAddressHeader(out, "To", to);
    AddAddressHeader(out, "Cc", cc);
    if (forSending) {
        for (const MailAddress& a : bcc) CheckAddress(a.address);
    } else {
        AddAddressHeader(out, "Bcc", bcc);
    }
    out += "Subject: " + EncodeWords(subject) + "\r\n";
    out += "Message-ID: " + (message_id.empty() ? "<" + RandomToken() + "@" + HostName() + ">" : message_id) + "\r\n";
    out += "MIME-Version: 1.0\r\n";
    if (attachments.empty()) return out + TextPart(body);

    std::vector<std::string> parts{TextPart(body)};
    for (const MailAttachment& a : attachments) parts.push_back(AttachmentPart(a));
    // "=_" never occurs in base64 or quoted-printable text; a 7-bit body is checked.
    std::string boundary;
    do {
        boundary = "=_Part_" + RandomToken();
    } while (parts.front().find(boundary) != std::string::npos);
    out += "Content-Type: multipart/mixed;\r\n boundary=\"" + boundary + "\"\r\n\r\nThis is a multi-part message in MIME format.\r\n";
    for (const std::string& part : parts) out += "\r\n--" + boundary + "\r\n" + part;
    out += "\r\n--" + boundary + "--\r\n";
    return out;
}

void MailMessage::SaveToFile(const std::string& path) const { ReplaceFileAtomically(path, Compose(false)); }

MailMessage MailMessage::Parse(std::string_view text) {
    const MimeEntity e = SplitEntity(text);
    MailMessage m;
    const auto from = AddressHeader(e, "from");
    if (!from.empty()) m.from = from.front();
    m.reply_to = AddressHeader(e, "reply-to");
    m.to = AddressHeader(e, "to");
    m.cc = AddressHeader(e, "cc");
    m.bcc = AddressHeader(e, "bcc");
    m.subject = DecodeWords(e.Header("subject"));
    m.date = e.Header("date");
    m.message_id = e.Header("message-id");
    bool haveBody = false;
    ReadEntity(e, m, haveBody, 0);
    return m;
}

MailMessage MailMessage::LoadFromFile(const std::string& path) { return Parse(ReadFileBytes(path)); }

std::vector<std::string> MailMessage::EnvelopeRecipients() const {
    std::vector<std::string> out;
    std::vector<std::string> seen;
    for (const auto* list : {&to, &cc, &bcc})
        for (const MailAddress& a : *list) {
            std::string key = LowerCase(a.address);
            if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
            seen.push_back(std::move(key));
            out.push_back(a.address);
        }
    return out;
}

std::vector<MailAddress> ParseMailAddressList(std::string_view text) {
    std::vector<MailAddress> out;
    std::string current;
    bool quoted = false;
    int angle = 0;
    auto flush = [&out](std::string_view raw) {
        const std::string item = qv::Trim(raw);
        if (item.empty()) return;
        MailAddress a;
        const auto lt = item.rfind('<');
        const auto gt = item.rfind('>');
        if (lt != std::string_view::npos && gt != std::string_view::npos && gt > lt) {
            a.address = qv::Trim(std::string_view(item).substr(lt + 1, gt - lt - 1));
            std::string name = qv::Trim(std::string_view(item).substr(0, lt));
            std::string plain;
            if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
                name = name.substr(1, name.size() - 2);
                for (std::size_t i = 0; i < name.size(); ++i) {
                    if (name[i] == '\\' && i + 1 < name.size()) ++i;
                    plain += name[i];
                }
            } else {
                plain = name;
            }
            a.name = DecodeWords(plain);
        } else {
            a.address = item;
        }
        out.push_back(std::move(a));
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\' && quoted && i + 1 < text.size()) {
            current += c;
            current += text[++i];
            continue;
        }
        if (c == '"') quoted = !quoted;
        if (!quoted) {
            if (c == '<') ++angle;
            if (c == '>' && angle > 0) --angle;
            if ((c == ',' || c == ';') && angle == 0) {
                flush(current);
                current.clear();
                continue;
            }
        }
        current += c;
    }
    flush(current);
    return out;
}

}  // namespace qv
