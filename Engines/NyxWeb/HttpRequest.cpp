/*
 * Collects what one HTTP request needs and sends it over a connection created in the constructor.
 * Headers and the body stream wait in this object, while settings such as time-outs go straight to
 * the connection. GetResponse brings the two together and wraps the same connection in a Response,
 * so request and response share its state. That state governs the order of calls: a body is
 * accepted, and sending begins, only while it is NotSent.
 */
#include "HttpRequest.h"

#include "HttpTransport.h"

#include <NyxComponent.h>
#include <NyxText.h>

#include <algorithm>

namespace NyxWeb::Http {

namespace {

constexpr wchar_t kDefaultUserAgent[] = L"Pictrix 2025";
// Size of the stack buffer in SendRequestBody, and so the most bytes offered to the connection in
// one call.
constexpr size_t kBodyPieceSize = 1024;

NyxStringT<wchar_t> HostUserAgent()
{
    NyxStringT<wchar_t> userAgent;
    if (INyxarCmn_App* app = NyxComponent::GetAppInterface())
        userAgent = app->GetUserAgent();
    // Covers both cases that leave the string empty: no application interface, and an application
    // that reports an empty user agent.
    return userAgent.IsEmpty() ? NyxStringT<wchar_t>(kDefaultUserAgent) : userAgent;
}

// Turns an omitted end into empty text, which is how an open side of a byte range is written.
NyxStringT<wchar_t> RangeEnd(uint64_t value)
{
    return value == Request::rangeValueOmitted ? NyxStringT<wchar_t>() : NyxUtils::String::ToStringW(value);
}

} // namespace

// The largest uint64_t, so this one value cannot be used as a real byte position.
const uint64_t Request::rangeValueOmitted = 0xFFFFFFFFFFFFFFFFull;

Request::Request(const NyxStringT<wchar_t>& url, const wchar_t* method)
{
    std::shared_ptr<Transport> transport = Transport::CreateDefault();
    connection = transport->CreateConnection(url, method ? method : L"GET", HostUserAgent(), {});
}

Request::Request(Request&& other) noexcept = default;
Request& Request::operator=(Request&& other) noexcept = default;
Request::~Request() = default;

Request::operator bool() const
{
    // The null test comes first because a moved-from request has no connection to ask.
    return connection && connection->GetState() != Failed;
}

bool Request::HasResponse() const
{
    // A failed connection counts as having no response here, although GetResponse still returns an
    // object that carries its error.
    return connection && connection->GetState() == Sent;
}

// Returns headers.end() when the name is absent. The setters append only in that case, which keeps
// names unique whatever their letter case.
HeaderList::iterator Request::FindHeader(NyxStringViewT<wchar_t> name)
{
    return std::find_if(headers.begin(), headers.end(),
                        [&](const auto& header) { return header.first.CompareNoCase(name) == 0; });
}

void Request::SetHeader(const wchar_t* name, const wchar_t* value)
{
    auto existing = FindHeader(name);
    if (existing != headers.end())
        existing->second = value;
    else
        headers.emplace_back(name, value);
}

void Request::AppendHeader(const wchar_t* name, const wchar_t* value)
{
    auto existing = FindHeader(name);
    // With "text/html" stored, appending "text/plain" leaves the single value "text/html,
    // text/plain".
    if (existing != headers.end())
        NyxUtils::String::Append(existing->second, L", ", value);
    else
        headers.emplace_back(name, value);
}

void Request::SetAccept(const wchar_t* value)
{
    SetHeader(L"Accept", value);
}

void Request::SetContentType(const wchar_t* value)
{
    SetHeader(L"Content-Type", value);
}

void Request::SetTransferEncoding(const wchar_t* value)
{
    SetHeader(L"Transfer-Encoding", value);
}

void Request::SetContentLength(uint64_t length)
{
    SetHeader(L"Content-Length", NyxUtils::String::ToStringW(static_cast<unsigned long long>(length)));
}

void Request::AddRange(uint64_t first, uint64_t last)
{
    // With both ends omitted the range would be a bare "-", so the header is left untouched.
    if (first == rangeValueOmitted && last == rangeValueOmitted)
        return;
    // AddRange(0, 499) followed by AddRange(500, rangeValueOmitted) builds "bytes=0-499, 500-";
    // the unit is written only with the first range.
    const NyxStringT<wchar_t> spec = RangeEnd(first) + L"-" + RangeEnd(last);
    auto existing = FindHeader(L"Range");
    if (existing != headers.end())
        NyxUtils::String::Append(existing->second, L", ", spec);
    else
        headers.emplace_back(L"Range", L"bytes=" + spec);
}

void Request::AddRange(int64_t offset)
{
    if (offset >= 0)
        AddRange(static_cast<uint64_t>(offset), rangeValueOmitted);
    else
        AddRange(rangeValueOmitted, 0 - static_cast<uint64_t>(offset));
}

bool Request::SetRequestBody(NyxUtils::Stream stream)
{
    // Tested before anything changes, so a refused body leaves the earlier body and its
    // Content-Length in place.
    if (connection->GetState() != NotSent)
        return false;
    // Must precede the move, which takes the stream away. Only the bytes from the current position
    // on are counted, matching what SendRequestBody reads, and a Content-Length set earlier is
    // replaced.
    SetContentLength(stream.GetRemainingSize());
    body = std::move(stream);
    return true;
}

bool Request::SetRequestBody(const void* data, uint64_t size)
{
    return SetRequestBody(NyxUtils::MemStream::OpenOnCopy(data, size));
}

bool Request::SetRequestBody(NyxStringViewT<char> text)
{
    return SetRequestBody(text.GetData(), static_cast<uint64_t>(text.GetLength()));
}

bool Request::SetRequestBody(NyxUtils::Memory::Buffer buffer)
{
    return SetRequestBody(NyxUtils::MemStream::OpenOnCopy(buffer));
}

bool Request::SetRequestBodyAndContentType(const Json::Variant& value)
{
    SetContentType(NyxUtils::MimeUtils::AppendUtf8Charset(MimeTypes::application::json));
    const NyxStringT<char> utf8 = NyxUtils::DataEncoding::Utf8Encode(Json::ValueToString(value, true));
    // The view points into the local string, which is enough because the overload it reaches
    // copies the bytes before returning.
    return SetRequestBody(NyxStringViewT<char>(utf8));
}

void Request::SetUILanguage(uint16_t language)
{
    // Nothing is kept here: like the setters below, this needs a request that still has its
    // connection.
    connection->SetUILanguage(language);
}

void Request::SetAllowAutoRedirect(bool allow)
{
    connection->SetAllowAutoRedirect(allow);
}

void Request::SetKeepAlive(bool keepAlive)
{
    connection->SetKeepAlive(keepAlive);
}

void Request::SetTimeout(NyxUtils::TimeDelta timeout)
{
    connection->SetTimeout(timeout);
}

void Request::SetRequestProgressCallback(const ProgressCallback& callback)
{
    connection->SetRequestProgressCallback(callback);
}

void Request::SetResponseProgressCallback(const ProgressCallback& callback)
{
    connection->SetResponseProgressCallback(callback);
}

void Request::Abort()
{
    // The same call as Close. The connection is shared, so responses already handed out are
    // affected too.
    connection->Close();
}

void Request::Close()
{
    connection->Close();
}

Response Request::GetResponse()
{
    // A repeated call gets a Response without a connection, which reports itself as failed, and
    // leaves the first exchange alone.
    if (connection->GetState() != NotSent)
        return Response();
    // Open receives the headers before any body byte is handed over, so headers set after this
    // point have no effect on this exchange.
    if (connection->Open(std::move(headers))) {
        if (SendRequestBody())
            connection->SendRequest();
        else
            // The body was not handed over completely (a piece declined or miscounted, or the
            // stream unreadable). It stays unsent, and the exchange is abandoned so that a later
            // GetResponse fails rather than send what is left of the body without its headers.
            connection->Close();
    }
    headers.clear(); // moved-from: make the emptiness certain
    // Built last because the Response constructor copies the response headers at that moment. It
    // is also built after a failure, so the caller can read the error from it.
    return Response(connection);
}

bool Request::SendRequestBody()
{
    // Having no body counts as success, so GetResponse goes on to send the request.
    if (!body)
        return true;
    // Taken before the first read, so every progress report carries the same total while sent
    // grows.
    const uint64_t total = body.GetRemainingSize();
    uint64_t sent = 0;
    uint8_t piece[kBodyPieceSize];
    for (;;) {
        uint64_t count = 0;
        if (!body.Read(piece, sizeof piece, count))
            return false;
        if (count == 0)
            return true;
        // The connection may accept part of a piece. If it takes 600 of 1024 bytes, the next round
        // offers the remaining 424 from offset 600, with sent already 600 higher.
        for (uint64_t offset = 0; offset < count;) {
            uint64_t written = 0;
            if (!connection->WriteRequestData(piece + offset, count - offset, &written, sent, total))
                return false;
            // A declined piece (nothing written) ends the upload: the request is not sent.
            if (written == 0 || written > count - offset)
                return false;
            offset += written;
            sent += written;
        }
    }
}

} // namespace NyxWeb::Http
