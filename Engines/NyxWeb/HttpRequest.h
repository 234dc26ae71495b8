#pragma once
// One HTTP request as the host describes it: headers, a body stream and connection settings.
// GetResponse opens the connection, hands the body over in small pieces, and sends.
#include "HttpResponse.h"

#include <NyxBuffer.h>
#include <NyxJson.h>

namespace NyxWeb::Http {

// Runs on the caller's thread and blocks it; only Abort may come from another thread.
class NYXWEB_API Request {
  public:
    // Stands for an omitted end of a byte range in AddRange.
    static const uint64_t rangeValueOmitted;

    // A null method means "GET". Nothing goes to the network before GetResponse.
    Request(const NyxStringT<wchar_t>& url, const wchar_t* method);
    // A moved-from request has no connection: only destruction, assignment and operator bool remain.
    //@{
    Request(Request&& other) noexcept;
    Request& operator=(Request&& other) noexcept;
    //@}
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;
    // Leaves the connection to its other owners; the last one closes it.
    ~Request();

    // Has a connection that has not failed.
    explicit operator bool() const;
    // GetResponse has been called (the request is no longer NotSent).
    bool HasResponse() const;

    // Replaces the value of the first entry of that name (any letter case), keeping its spelling,
    // or appends a new entry.
    void SetHeader(const wchar_t* name, const wchar_t* value);
    // Appends ", value" to the first entry of that name, or appends a new entry.
    void AppendHeader(const wchar_t* name, const wchar_t* value);
    // SetHeader of Accept, Content-Type, Transfer-Encoding and Content-Length.
    //@{
    void SetAccept(const wchar_t* value);
    void SetContentType(const wchar_t* value);
    void SetTransferEncoding(const wchar_t* value);
    void SetContentLength(uint64_t length);
    //@}
    // One byte range; either end may be rangeValueOmitted. Later ranges join the same header.
    void AddRange(uint64_t first, uint64_t last);
    // From that byte to the end, or (negative) the last -offset bytes.
    void AddRange(int64_t offset);

    // Every body setter returns false, leaving the body as it was, once the request is not NotSent.
    // The stream is read from its current position when the request is sent.
    bool SetRequestBody(NyxUtils::Stream stream);
    // A private copy of the bytes (the buffer is taken over).
    //@{
    bool SetRequestBody(const void* data, uint64_t size);
    bool SetRequestBody(NyxStringViewT<char> text);
    bool SetRequestBody(NyxUtils::Memory::Buffer buffer);
    //@}
    // The JSON text as UTF-8, with the JSON content type (set whatever the result).
    bool SetRequestBodyAndContentType(const Json::Variant& value);

    // The LANGID of error texts; 0x0400, the user's default, unless set.
    void SetUILanguage(uint16_t language);
    // Whether the platform follows redirects itself; on unless set.
    void SetAllowAutoRedirect(bool allow);
    // Whether the connection may serve later requests; on unless set.
    void SetKeepAlive(bool keepAlive);
    // The connect, send and receive time-outs; 0 (the default) keeps the platform's own.
    void SetTimeout(NyxUtils::TimeDelta timeout);
    // Called on this thread for each piece of the body handed over; false declines the piece.
    void SetRequestProgressCallback(const ProgressCallback& callback);
    // Called on the reading thread for each piece of the response body; false ends the body there.
    void SetResponseProgressCallback(const ProgressCallback& callback);
    // Closes the connection; may come from another thread while GetResponse or a body read blocks.
    // Before or during GetResponse it makes GetResponse fail as cancelled, whatever phase it is in.
    void Abort();
    // Closes the connection from the request's own thread; its responses read nothing more.
    void Close();

    // An empty response when the request was already sent or has failed; otherwise the response
    // over this request's connection, whatever happened while sending.
    Response GetResponse();

  private:
    HeaderList::iterator FindHeader(NyxStringViewT<wchar_t> name);
    bool SendRequestBody();

    std::shared_ptr<Connection> connection;
    NyxUtils::Stream body; // empty: no body
    HeaderList headers;    // names unique without regard to case
};

} // namespace NyxWeb::Http
