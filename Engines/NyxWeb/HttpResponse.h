#pragma once
// What a sent request gives back: state and status asked of the connection each time, the response
// headers copied once, and the body read once through a response stream and cached (bytes and text).
#include "HttpConnection.h"

#include <NyxStream.h>

namespace NyxWeb::Http {

// Used on one thread at a time; the cached body makes const calls cheap after the first read.
class NYXWEB_API Response {
  public:
    // A response without a connection: neither sent nor successful, and failed.
    Response();
    // Over a sent (or failed) connection, which it shares.
    explicit Response(std::shared_ptr<Connection> connection);
    // The moved-from response is left without a connection.
    //@{
    Response(Response&& other) noexcept;
    Response& operator=(Response&& other) noexcept;
    //@}
    Response(const Response&) = delete;
    Response& operator=(const Response&) = delete;
    ~Response();

    // True when the request was sent and its response head arrived.
    explicit operator bool() const;
    // Sent, with a status from 100 to 399.
    bool IsSuccessful() const;
    // No connection, or the connection failed.
    bool IsFailed() const;
    // The HTTP status; -1 when the request was not sent or failed.
    int GetStatusCode() const;
    // The reason phrase of the status line; empty when not sent.
    NyxStringT<wchar_t> GetStatusText() const;
    // The connection's error text when it failed; otherwise the status text.
    NyxStringT<wchar_t> GetErrorMessage() const;
    // The platform error code that made the connection fail (a WinINet code from 12001 up, or a
    // system code such as 87 for an invalid parameter), so that a program can act on the kind of
    // failure rather than on its text: 12002 time-out, 12007 name not resolved, 12029 cannot
    // connect, 12017 cancelled, 12045 untrusted certificate authority, and so on. 0 when the
    // response has not failed, and for a response without a connection. For a failure the server
    // described in words (12003, extended error) the words are in GetErrorMessage.
    uint32_t GetErrorCode() const;

    // The headers as the connection reported them when the response was made; still there after the
    // connection closed or failed.
    const HeaderList& GetHeaders() const;
    // The first header of that name in any letter case; empty when there is none.
    NyxStringT<wchar_t> GetHeader(const wchar_t* name) const;
    NyxStringT<wchar_t> GetContentType() const; // without its parameters
    // The charset parameter of the Content-Type; empty when there is none.
    NyxStringT<wchar_t> GetCharacterSet() const;
    // The Content-Encoding and Transfer-Encoding headers; empty when absent.
    //@{
    NyxStringT<wchar_t> GetContentEncoding() const;
    NyxStringT<wchar_t> GetTransferEncoding() const;
    //@}
    // A Content-Length header is present.
    bool HasContentLength() const;
    // -1 when absent or empty, else the leading decimal number of its value (0 when it has none).
    int64_t GetContentLengthIfAvailable() const;

    // No bound on the body cache: what Response takes unless told otherwise.
    static constexpr uint64_t UnlimitedResponseData = UINT64_MAX;
    // The most body bytes GetResponseData and GetResponseString will cache (set it before either is
    // first called). A body announced longer is not read at all; one that turns out longer is read
    // no further than the limit. Either way the cache keeps at most `maxBytes` bytes, the connection
    // is closed, and from then on the response is failed (IsFailed true, operator bool and
    // IsSuccessful false) with GetErrorMessage saying which limit was passed and GetErrorCode giving
    // ERROR_FILE_TOO_LARGE (223).
    //@{
    void SetResponseDataLimit(uint64_t maxBytes);
    uint64_t GetResponseDataLimit() const;
    //@}

    // A new stream over the body each time; all of them and the cache draw on the one body.
    NyxUtils::Stream GetResponseStream() const;
    // The whole body, read on first use.
    const std::vector<uint8_t>& GetResponseData() const;
    // The body decoded by the charset of the Content-Type, UTF-8 by default; decoded on first use.
    NyxStringT<wchar_t> GetResponseString() const;

  private:
    bool IsSent() const;
    void FetchResponseDataIntoCache() const;
    void ReadAnnouncedLength(const NyxUtils::Stream& stream) const;
    void ReadToEnd(const NyxUtils::Stream& stream) const;
    void FailOverLimit() const;

    std::shared_ptr<Connection> connection;
    HeaderList headers;
    mutable bool dataCached = false;
    mutable std::vector<uint8_t> responseData;
    mutable bool stringCached = false;
    mutable NyxStringT<wchar_t> responseString;
    uint64_t dataLimit = UnlimitedResponseData;
    mutable bool limitPassed = false; // the body was longer than dataLimit; final
};

} // namespace NyxWeb::Http
