// DLConfig.Ini and the web download object.
#include "service/DataServiceIntf.h"

#include <fmt/format.h>

#include <algorithm>

#include "platform/inifile/IniFile.h"
#include "platform/net/HttpClient.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Registered.h"
#include "platform/rtl/Strings.h"
#include "service/ServiceSettings.h"
#include "service/fsv_ServerDB.h"

namespace qv {
namespace {

// Raised by the body sink to end a transfer that passes the size limit.
struct AnswerTooLong {};

// Built on first use, so a factory can be registered regardless of the order in which globals are
// initialised.
Registered<TWebDLPanelFactory>& WebDLPanelFactorySlot() {
    static Registered<TWebDLPanelFactory> factory;
    return factory;
}

bool IsWebAddress(std::string_view address) {
    return StartsText("http://", address) || StartsText("https://", address);
}

}  // namespace

bool IsDownloadServiceActivated(const std::string& dlConfigPath, const std::string& service) {
    return IniFile(dlConfigPath).ReadBoolText(service, "Activated", false);
}

TQVHTTPDLPanelBase::TQVHTTPDLPanelBase(std::string destFolder, TCallBackFuncType log)
    : dest_folder_(std::move(destFolder)), log_(std::move(log)), http_(std::make_unique<HttpClient>()) {
    SetProxyParams(*http_, false);
    // An empty setting leaves the client's trust configuration untouched.
    if (const std::string caFile = ReadSrvConfigString(kDownloadCAFileValue, ""); !caFile.empty())
        http_->SetCaFile(caFile);
}

TQVHTTPDLPanelBase::~TQVHTTPDLPanelBase() = default;

int TQVHTTPDLPanelBase::GetFileThruQuorvelHTTP(const std::string& caption, const std::string& address,
                                               std::string& message, int tries, std::int64_t maxBytes,
                                               Stream& dest) {
    // Logs the text and makes it the caller's message, so the last call decides what the caller
    // reads. The text is moved only after it has been logged.
    const auto say = [&](std::string text) {
        if (log_) log_(nullptr, text);
        message = std::move(text);
    };
    // Never show credentials the address may carry.
    const std::string shown = RedactUrlCredentials(address);
    if (!IsWebAddress(address)) {
        say(fmt::format("Unable to download {}. The address {} is not an http or https address.", caption, shown));
        return 0;
    }
    // Zero or negative tries still make one attempt.
    tries = std::max(tries, 1);
    for (int attempt = 1; attempt <= tries; ++attempt) {
        if (log_) log_(nullptr, fmt::format("Downloading {} from {} (attempt {} of {}).", caption, shown, attempt, tries));
        // Fresh for every attempt, so bytes from a transfer that broke off do not end up in front
        // of the next one.
        std::string body;
        HttpResponse answer;
        try {
            answer = http_->Get(address, [&](std::string_view chunk) {
                // Checked before appending, so the body never grows past the limit. With maxBytes
                // 100 and 90 bytes held, a chunk of 10 is accepted and a chunk of 11 ends the
                // transfer.
                if (static_cast<std::int64_t>(body.size() + chunk.size()) > maxBytes) throw AnswerTooLong{};
                body.append(chunk);
            });
        } catch (const AnswerTooLong&) {
            say(fmt::format("Unable to download {} from {}. The file is larger than the limit of {} bytes.", caption,
                            shown, maxBytes));
            // Not tried again, unlike the HttpError case below.
            return 0;
        } catch (const HttpError& e) {
            say(fmt::format("Unable to download {} from {} (attempt {} of {}). {}", caption, shown, attempt, tries,
                            e.what()));
            // Only an HttpError leads to another attempt. After the last one the loop ends, 0 is
            // returned and message keeps that attempt's error.
            continue;
        }
        // A refusal such as 404 is an answer, so it is returned at once without using up the
        // remaining tries.
        if (!answer.Ok()) {
            say(fmt::format("Unable to download {} from {}. The server answered {}.", caption, shown,
                            answer.status_line.empty() ? std::to_string(answer.status) : answer.status_line));
            return answer.status;
        }
        // dest is written only after a complete, successful answer; every failing path leaves it
        // as the caller passed it.
        dest.Write(body.data(), static_cast<std::int64_t>(body.size()));
        say(fmt::format("Downloaded {} from {}: {} bytes.", caption, shown, body.size()));
        return answer.status;
    }
    return 0;
}

void SetWebDLPanelFactory(TWebDLPanelFactory factory) { WebDLPanelFactorySlot().Set(std::move(factory)); }

std::unique_ptr<TQVHTTPDLPanelBase> CreateWebDLPanel(std::string destFolder, TCallBackFuncType log) {
    // The factory's result is returned unchecked; the base panel is made only when no factory is
    // set.
    if (auto factory = WebDLPanelFactorySlot().Get()) return factory(std::move(destFolder), std::move(log));
    return std::make_unique<TQVHTTPDLPanelBase>(std::move(destFolder), std::move(log));
}

}  // namespace qv
