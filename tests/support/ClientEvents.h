#pragma once
// A WebSocket client wired to a log of what its handlers saw, in order: "connect", "recv <text>",
// "error <text>" and "close", each with the time it came. Tests wait on the log.
#include "WebSocketClient.h"

#include <NyxPath.h>
#include <NyxText.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace NyxTest {

inline std::string Utf8(const NyxStringT<wchar_t>& text)
{
    return NyxUtils::String::ToStdUtf8(text);
}

inline NyxStringT<wchar_t> Wide(const std::string& text)
{
    return NyxUtils::String::ToStringW(text.data(), text.size());
}

// How the error handler reports `code`: "error " and the platform's own words for it (WinHTTP's
// message table, else the system's), or the code itself where the platform has no words.
inline std::string ErrorReport(uint32_t code)
{
    NyxStringT<wchar_t> text = SystemIO::Error::GetMessageW(code, L"WINHTTP.DLL", 0);
    if (text.IsEmpty())
        text = SystemIO::Error::GetMessageW(code, nullptr, 0);
    if (text.IsEmpty())
        return "error Web Socket Error code: " + std::to_string(code);
    return "error " + Utf8(text);
}

class ClientEvents {
  public:
    using Clock = std::chrono::steady_clock;
    struct Event {
        std::string text;
        Clock::time_point at;
    };

    // Handlers for all four kinds (the receive handler only when `receive`).
    void Attach(NyxWeb::WebSocket::IWebSocketClient& client, bool receive = true)
    {
        if (receive)
            client.SetOnRecvHandler([this](const NyxWeb::WebSocket::IWebSocketMessage& message) {
                Add("recv " + Utf8(message.GetData()));
            });
        client.SetOnConnectHandler([this] { Add("connect"); });
        client.SetOnErrorHandler([this](const NyxStringT<wchar_t>& text) { Add("error " + Utf8(text)); });
        client.SetOnCloseHandler([this] { Add("close"); });
    }

    void Add(const std::string& text)
    {
        std::lock_guard lock(mutex);
        events.push_back({text, Clock::now()});
        changed.notify_all();
    }

    // True once `count` events start with `prefix`.
    bool WaitFor(const std::string& prefix, size_t count = 1,
                 std::chrono::milliseconds timeout = std::chrono::seconds(20))
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, timeout, [&] { return CountLocked(prefix) >= count; });
    }

    size_t Count(const std::string& prefix) const
    {
        std::lock_guard lock(mutex);
        return CountLocked(prefix);
    }

    std::vector<std::string> Texts() const
    {
        std::lock_guard lock(mutex);
        std::vector<std::string> texts;
        for (const Event& event : events)
            texts.push_back(event.text);
        return texts;
    }

    // The time of the n-th (0-based) event that starts with `prefix`.
    Clock::time_point TimeOf(const std::string& prefix, size_t n) const
    {
        std::lock_guard lock(mutex);
        for (const Event& event : events)
            if (event.text.rfind(prefix, 0) == 0 && n-- == 0)
                return event.at;
        return {};
    }

  private:
    size_t CountLocked(const std::string& prefix) const
    {
        size_t count = 0;
        for (const Event& event : events)
            count += event.text.rfind(prefix, 0) == 0;
        return count;
    }

    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<Event> events;
};

} // namespace NyxTest
