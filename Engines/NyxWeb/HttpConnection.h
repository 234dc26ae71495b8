#pragma once
// The contract of one HTTP exchange. A Connection is created by a Transport, driven by a Request,
// and read afterwards by Responses and response streams, so it is always shared.
#include "NyxWebAPI.h"

#include <NyxCallback.h>
#include <NyxString.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace NyxWeb::Http {

// Header (name, value) pairs in order; names are compared without regard to case wherever they are
// looked up.
using HeaderList = std::vector<std::pair<NyxStringT<wchar_t>, NyxStringT<wchar_t>>>;

// Where an exchange stands. Asked of the connection each time, never cached.
enum ConnectionState : uint32_t {
    NotSent = 0, // created; the request may be open but has not been sent
    Sent = 1,    // the response status line and headers are available
    Failed = 2,  // final: the error message is stored and the platform handles are closed
};

// Called on the calling thread with (bytes done before this piece, expected total, 0 when unknown);
// false declines the piece.
using ProgressCallback = NyxUtils::RepeatingCallback<bool(uint64_t, uint64_t)>;

// One exchange with one server. Everything but Close runs on the thread that drives the request.
class NYXWEB_API Connection : public std::enable_shared_from_this<Connection> {
  public:
    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    virtual ~Connection();

    // NotSent, Sent or Failed (final).
    virtual ConnectionState GetState() const = 0;
    // The LANGID of error texts; 0x0400 (the user's default) unless set.
    virtual void SetUILanguage(uint16_t language) = 0;
    // Whether redirects are followed by the platform (on unless set).
    virtual void SetAllowAutoRedirect(bool allow) = 0;
    // Whether the connection may be reused by later requests (on unless set).
    virtual void SetKeepAlive(bool keepAlive) = 0;
    // Connect, send and receive time-outs; 0 leaves the platform's own.
    virtual void SetTimeout(NyxUtils::TimeDelta timeout) = 0;
    // Called for each piece of the request body handed over.
    virtual void SetRequestProgressCallback(const ProgressCallback& callback) = 0;
    // Called for each piece of the response body read.
    virtual void SetResponseProgressCallback(const ProgressCallback& callback) = 0;
    // Called once while NotSent; the connection owns the list.
    virtual bool Open(HeaderList headers) = 0;
    // Takes one piece of the body; the request-progress callback may decline it (true, 0 written).
    virtual bool WriteRequestData(const void* data, uint64_t size, uint64_t* written, uint64_t sentSoFar,
                                  uint64_t total) = 0;
    // Sends the request and waits for the final response head; false (and Failed) on any failure.
    virtual bool SendRequest() = 0;
    // The HTTP status once Sent; -1 otherwise.
    virtual int32_t GetStatusCode() = 0;
    // The reason phrase of the status line once Sent.
    virtual NyxStringT<wchar_t> GetStatusText() = 0;
    // The response headers in the order received; empty before Sent.
    virtual HeaderList GetResponseHeaders() = 0;
    // True with 0 read marks the end of the body (or a declined read).
    virtual bool ReadResponseData(void* buffer, uint64_t size, uint64_t* read, uint64_t receivedSoFar,
                                  uint64_t total) = 0;
    // May come from another thread to abandon a request in progress. The exchange stays abandoned,
    // whatever phase it was in: a later Open, piece of body or send fails as cancelled.
    virtual void Close() = 0;
    // Turns the thread's last error into the error message, closes, and fails the connection.
    virtual void HandleLastError() = 0;
    // The text of the failure in the chosen language; empty unless Failed.
    virtual NyxStringT<wchar_t> GetErrorMessage() const = 0;
    // The platform error code recorded with the error message: 0 until the connection failed.
    // Not pure, so that connections written before it existed keep building; they report 0.
    virtual uint32_t GetErrorCode() const;
};

} // namespace NyxWeb::Http
