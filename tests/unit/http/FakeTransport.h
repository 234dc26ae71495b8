/*
 * Replaces the network with playback: each new connection takes the next script from a queue,
 * answers from it and logs what it was asked to do. A test queues its scripts first, lets the code
 * under test create and drive the connection, then inspects the recorded fields. Sending moves the
 * connection to its scripted state, and status, status text and headers depend on that state. The
 * transport shares ownership of its connections, so the records outlive the request or response
 * that used them. Installation goes through one static setter, which the scope guard resets to
 * null when it ends.
 */
#pragma once
// A scripted connection and the transport that hands it out, for the request, response, stream and
// helper layers: every call is recorded with its arguments, and the response comes from the script.
#include "HttpTransport.h"

#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace NyxTest {

using NyxWeb::Http::ConnectionState;
using NyxWeb::Http::HeaderList;

struct Script {
    // Anything but Sent makes SendRequest return false, and the status then reads as -1 with empty
    // text and no headers.
    ConnectionState stateAfterSend = NyxWeb::Http::Sent;
    int32_t status = 200;
    std::wstring statusText = L"OK";
    HeaderList headers;
    std::string body;
    size_t readChunk = SIZE_MAX;        // most bytes one read delivers
    std::optional<size_t> failReadAt;   // a read that would pass this offset fails
    std::optional<size_t> declinePiece; // WriteRequestData of this piece (0-based) takes nothing
    uint64_t extraWritten = 0;          // reported beyond what was offered
    std::wstring errorText = L"the read failed";
};

struct FakeConnection : NyxWeb::Http::Connection {
    struct Piece {
        std::string bytes;
        uint64_t sentSoFar, total;
    };
    struct Read {
        uint64_t size, receivedSoFar, total;
    };

    // Inside the initializer, std::move names the parameter, which hides the member of the same
    // name.
    explicit FakeConnection(Script script) : script(std::move(script)) {}

    Script script;
    // Writable from a test, which can force a state without sending anything.
    ConnectionState state = NyxWeb::Http::NotSent;
    std::wstring url, method, userAgent, referrer;
    // Holds names in call order. The getters for state, status code, status text and error message
    // add no entry, so exact comparisons do not depend on how often they are asked.
    std::vector<std::string> calls;
    // Empty means Open was never called, which differs from an Open with an empty list.
    std::optional<HeaderList> opened;
    std::vector<Piece> pieces;
    std::vector<Read> reads;
    // Offset of the next undelivered byte. It must stay within the body size, or the unsigned
    // subtraction in ReadResponseData would wrap.
    size_t readPosition = 0;
    std::optional<uint16_t> language;
    // No value means the setter was not called, so a test can tell that apart from false.
    std::optional<bool> autoRedirect, keepAlive;
    std::optional<int64_t> timeoutTicks;
    NyxWeb::Http::ProgressCallback requestProgress, responseProgress;
    std::wstring errorMessage;

    ConnectionState GetState() const override { return state; }
    void SetUILanguage(uint16_t id) override
    {
        calls.push_back("SetUILanguage");
        language = id;
    }
    void SetAllowAutoRedirect(bool b) override
    {
        calls.push_back("SetAllowAutoRedirect");
        autoRedirect = b;
    }
    void SetKeepAlive(bool b) override
    {
        calls.push_back("SetKeepAlive");
        keepAlive = b;
    }
    void SetTimeout(NyxUtils::TimeDelta t) override
    {
        calls.push_back("SetTimeout");
        timeoutTicks = t.GetTicks();
    }
    void SetRequestProgressCallback(const NyxWeb::Http::ProgressCallback& cb) override
    {
        calls.push_back("SetRequestProgressCallback");
        requestProgress = cb;
    }
    void SetResponseProgressCallback(const NyxWeb::Http::ProgressCallback& cb) override
    {
        calls.push_back("SetResponseProgressCallback");
        responseProgress = cb;
    }
    bool Open(HeaderList headers) override
    {
        calls.push_back("Open");
        opened = std::move(headers);
        return true;
    }
    bool WriteRequestData(const void* data, uint64_t size, uint64_t* written, uint64_t sentSoFar,
                          uint64_t total) override
    {
        calls.push_back("WriteRequestData");
        // Compared before the push, so the size is the index of the piece now offered. An empty
        // declinePiece equals no index, so by default nothing is declined.
        const bool declined = script.declinePiece == pieces.size();
        // A declined piece is recorded too: with declinePiece 1, two entries remain. The bytes are
        // copied, so the record does not depend on the caller's buffer.
        pieces.push_back({std::string(static_cast<const char*>(data), size), sentSoFar, total});
        *written = declined ? 0 : size + script.extraWritten;
        // True even for a declined piece, so the caller has to look at the written count to notice
        // it.
        return true;
    }
    bool SendRequest() override
    {
        calls.push_back("SendRequest");
        state = script.stateAfterSend;
        return state == NyxWeb::Http::Sent;
    }
    int32_t GetStatusCode() override { return state == NyxWeb::Http::Sent ? script.status : -1; }
    NyxStringT<wchar_t> GetStatusText() override
    {
        return state == NyxWeb::Http::Sent ? NyxStringT<wchar_t>(script.statusText) : NyxStringT<wchar_t>();
    }
    HeaderList GetResponseHeaders() override
    {
        calls.push_back("GetResponseHeaders");
        return state == NyxWeb::Http::Sent ? script.headers : HeaderList();
    }
    bool ReadResponseData(void* buffer, uint64_t size, uint64_t* read, uint64_t receivedSoFar,
                          uint64_t total) override
    {
        calls.push_back("ReadResponseData");
        reads.push_back({size, receivedSoFar, total});
        *read = 0;
        // A callback that returns false ends the read as a success with zero bytes. State and
        // position do not change, but the attempt is already listed in reads.
        if (responseProgress && !responseProgress(receivedSoFar, total))
            return true;
        // With a body of 10 bytes, a readChunk of 4 and a size of 8, successive reads deliver 4, 4
        // and 2 bytes, then 0 with a true result.
        const size_t count =
            std::min({static_cast<size_t>(size), script.readChunk, script.body.size() - readPosition});
        // The failing read delivers nothing. With failReadAt 5 and chunks of 4, the first read
        // ends at 4 and passes; the second would end at 8 and fails, leaving the position at 4. A
        // read ending exactly at the offset still succeeds.
        if (script.failReadAt && readPosition + count > *script.failReadAt) {
            // What a platform connection does with a failed read: it records the failure at once.
            errorMessage = script.errorText;
            state = NyxWeb::Http::Failed;
            return false;
        }
        std::memcpy(buffer, script.body.data() + readPosition, count);
        readPosition += count;
        *read = count;
        return true;
    }
    void Close() override { calls.push_back("Close"); }
    // Changes only the state; an error message set by an earlier read stays as it is.
    void HandleLastError() override
    {
        calls.push_back("HandleLastError");
        state = NyxWeb::Http::Failed;
    }
    NyxStringT<wchar_t> GetErrorMessage() const override { return errorMessage; }
};

struct FakeTransport : NyxWeb::Http::Transport {
    std::deque<Script> scripts; // one per connection; a default script when they run out
    std::vector<std::shared_ptr<FakeConnection>> connections;

    std::shared_ptr<NyxWeb::Http::Connection> CreateConnection(const NyxStringT<wchar_t>& url,
                                                               const NyxStringT<wchar_t>& method,
                                                               const NyxStringT<wchar_t>& userAgent,
                                                               const NyxStringT<wchar_t>& referrer) override
    {
        Script script;
        if (!scripts.empty()) {
            script = std::move(scripts.front());
            scripts.pop_front();
        }
        auto connection = std::make_shared<FakeConnection>(std::move(script));
        connection->url = url.Std();
        connection->method = method.Std();
        connection->userAgent = userAgent.Std();
        connection->referrer = referrer.Std();
        // Stored before it is returned, so Last() finds the connection as soon as a request has
        // been constructed.
        connections.push_back(connection);
        return connection;
    }
    // Needs at least one connection, since back() on an empty vector is undefined.
    FakeConnection& Last() { return *connections.back(); }
};

// Installs a fresh fake transport for the lifetime of the object.
class ScopedFakeTransport {
  public:
    ScopedFakeTransport() : transport(std::make_shared<FakeTransport>())
    {
        NyxWeb::Http::Transport::SetTransportForTests(transport);
    }
    // Puts back null and not whatever was installed before, so two of these objects must not
    // overlap: the end of one would remove the other's transport.
    ~ScopedFakeTransport() { NyxWeb::Http::Transport::SetTransportForTests(nullptr); }
    ScopedFakeTransport(const ScopedFakeTransport&) = delete;
    ScopedFakeTransport& operator=(const ScopedFakeTransport&) = delete;
    FakeTransport* operator->() const { return transport.get(); }
    FakeTransport& operator*() const { return *transport; }

  private:
    std::shared_ptr<FakeTransport> transport;
};

} // namespace NyxTest
