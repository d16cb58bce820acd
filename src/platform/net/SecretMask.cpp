#include "platform/net/SecretMask.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "platform/rtl/Strings.h"

namespace qv {
namespace secret_mask_detail {

bool IsNameChar(char c) {
    const auto u = static_cast<unsigned char>(c);
    return std::isalnum(u) || c == '_' || c == '-' || c == '.';
}

// Where a value or an address part ends.
bool IsStop(char c) {
    return c == '&' || c == '#' || c == '"' || c == '\'' || c == '<' || c == '>' ||
           std::isspace(static_cast<unsigned char>(c));
}

bool IsSecretName(std::string_view name) {
    static constexpr std::array<std::string_view, 5> kWords{"key", "token", "secret", "pass", "auth"};
    return std::any_of(kWords.begin(), kWords.end(), [&](std::string_view w) { return ContainsText(name, w); });
}

std::string MaskCredentials(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (true) {
        const auto scheme = text.find("://", pos);
        if (scheme == std::string_view::npos) break;
        const std::size_t start = scheme + 3;
        std::size_t end = start;
        while (end < text.size() && !IsStop(text[end]) && text[end] != '/' && text[end] != '?') ++end;
        const auto at = text.substr(start, end - start).rfind('@');
        out.append(text.substr(pos, start - pos));
        if (at != std::string_view::npos) {
            out += "***";
            out.append(text.substr(start + at, end - start - at));
        } else {
            out.append(text.substr(start, end - start));
        }
        pos = end;
    }
    out.append(text.substr(pos));
    return out;
}

}  // namespace secret_mask_detail

std::string MaskSecrets(std::string_view text) {
    const std::string step = secret_mask_detail::MaskCredentials(text);
    std::string out;
    out.reserve(step.size());
    std::size_t i = 0;
    while (i < step.size()) {
        if (step[i] != '=') {
            out += step[i++];
            continue;
        }
        std::size_t nameStart = i;
        while (nameStart > 0 && secret_mask_detail::IsNameChar(step[nameStart - 1])) --nameStart;
        out += '=';
        ++i;
        if (nameStart == i - 1 ||
            !secret_mask_detail::IsSecretName(std::string_view(step).substr(nameStart, i - 1 - nameStart)))
            continue;
        std::size_t end = i;
        while (end < step.size() && !secret_mask_detail::IsStop(step[end]) && step[end] != ';') ++end;
        if (end > i) out += "***";
        i = end;
    }
    return out;
}

}  // namespace qv
