#include "HttpResponse.h"

#include "HttpReserve.h"
#include "HttpResponseStream.h"

#include <NyxText.h>

#include <algorithm>
#include <cwctype>
#include <limits>
#include <string>
#include <windows.h>

namespace NyxWeb::Http {

namespace {

// A body with an announced length is read into address space reserved at that length, up to
// kMaxReservation: memory is only committed, a read step at a time, as the bytes arrive, and the
// cache never regrows. A longer announcement is not trusted that far: the cache grows step by step.
// Steps are small enough that each one's fresh room is still in the processor's cache when the read
// fills it.
constexpr uint64_t kReadStep = uint64_t{1} << 20;
constexpr uint64_t kMaxReservation = uint64_t{1} << 30;
constexpr size_t kUnannouncedReadSize = 1024;

// The runtime's _wtoi64: leading blanks, an optional sign, then decimal digits up to the first
// other character; 0 without digits, saturated at the 64-bit limits.
int64_t LeadingInteger(std::wstring_view text)
{
    size_t i = 0;
    while (i < text.size() && std::iswspace(static_cast<wint_t>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-'))
        negative = text[i++] == L'-';
    uint64_t magnitude = 0;
    const uint64_t limit = negative ? uint64_t{1} << 63 : std::numeric_limits<int64_t>::max();
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        const uint64_t digit = static_cast<uint64_t>(text[i] - L'0');
        magnitude = magnitude > (limit - digit) / 10 ? limit : magnitude * 10 + digit;
    }
    return negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
}

} // namespace

Response::Response() = default;

Response::Response(std::shared_ptr<Connection> connection) : connection(std::move(connection))
{
    if (this->connection)
        headers = this->connection->GetResponseHeaders();
}

Response::Response(Response&& other) noexcept = default;
Response& Response::operator=(Response&& other) noexcept = default;
Response::~Response() = default;

bool Response::IsSent() const
{
    return connection && !limitPassed && connection->GetState() == Sent;
}

Response::operator bool() const
{
    return IsSent();
}

bool Response::IsSuccessful() const
{
    if (!IsSent())
        return false;
    const int32_t status = connection->GetStatusCode();
    return status >= 100 && status <= 399;
}

bool Response::IsFailed() const
{
    return !connection || limitPassed || connection->GetState() == Failed;
}

int Response::GetStatusCode() const
{
    return IsSent() ? connection->GetStatusCode() : -1;
}

NyxStringT<wchar_t> Response::GetStatusText() const
{
    if (IsFailed())
        return {};
    return connection->GetStatusText();
}

NyxStringT<wchar_t> Response::GetErrorMessage() const
{
    if (!connection)
        return {};
    if (limitPassed)
        return NyxStringT<wchar_t>(
            (L"The response body is longer than the limit of " + std::to_wstring(dataLimit) + L" bytes.")
                .c_str());
    if (connection->GetState() == Failed)
        return connection->GetErrorMessage();
    return GetStatusText();
}

uint32_t Response::GetErrorCode() const
{
    if (connection && limitPassed)
        return ERROR_FILE_TOO_LARGE;
    if (!connection || connection->GetState() != Failed)
        return 0;
    return connection->GetErrorCode();
}

const HeaderList& Response::GetHeaders() const
{
    return headers;
}

NyxStringT<wchar_t> Response::GetHeader(const wchar_t* name) const
{
    const NyxStringViewT<wchar_t> wanted(name);
    for (const auto& [headerName, value] : headers)
        if (headerName.CompareNoCase(wanted) == 0)
            return value;
    return {};
}

NyxStringT<wchar_t> Response::GetContentType() const
{
    return NyxUtils::MimeUtils::RemoveParameters(GetHeader(L"Content-Type"));
}

NyxStringT<wchar_t> Response::GetCharacterSet() const
{
    return NyxUtils::MimeUtils::GetParameterValue(GetHeader(L"Content-Type"), MimeTypes::Parameters::charset);
}

NyxStringT<wchar_t> Response::GetContentEncoding() const
{
    return GetHeader(L"Content-Encoding");
}

NyxStringT<wchar_t> Response::GetTransferEncoding() const
{
    return GetHeader(L"Transfer-Encoding");
}

bool Response::HasContentLength() const
{
    return !GetHeader(L"Content-Length").IsEmpty();
}

int64_t Response::GetContentLengthIfAvailable() const
{
    const NyxStringT<wchar_t> value = GetHeader(L"Content-Length");
    return value.IsEmpty() ? -1 : LeadingInteger(value.View());
}

void Response::SetResponseDataLimit(uint64_t maxBytes)
{
    dataLimit = maxBytes;
}

uint64_t Response::GetResponseDataLimit() const
{
    return dataLimit;
}

NyxUtils::Stream Response::GetResponseStream() const
{
    if (!IsSent())
        return {};
    const int64_t length = GetContentLengthIfAvailable();
    return Stream::CreateResponseStream(connection, length > 0 ? static_cast<uint64_t>(length) : 0);
}

const std::vector<uint8_t>& Response::GetResponseData() const
{
    FetchResponseDataIntoCache();
    return responseData;
}

NyxStringT<wchar_t> Response::GetResponseString() const
{
    if (!stringCached) {
        FetchResponseDataIntoCache();
        NyxUtils::Stream bytes = NyxUtils::MemStream::OpenOnRef(responseData);
        NyxStringT<wchar_t> charset = GetCharacterSet();
        if (charset.IsEmpty())
            charset = L"UTF-8";
        responseString = NyxUtils::TextStreamReader(bytes, charset).ReadToEnd();
        stringCached = true;
    }
    return responseString;
}

void Response::FetchResponseDataIntoCache() const
{
    if (dataCached)
        return;
    NyxUtils::Stream stream = GetResponseStream();
    if (stream) {
        if (HasContentLength())
            ReadAnnouncedLength(stream);
        else
            ReadToEnd(stream);
    }
    dataCached = true;
}

void Response::ReadAnnouncedLength(const NyxUtils::Stream& stream) const
{
    // The announced length bounds the reads and, up to kMaxReservation, is reserved as address
    // space; pages are committed only as the bytes arrive, a read step at a time.
    const uint64_t announced = stream.GetRemainingSize();
    if (announced > dataLimit) {
        FailOverLimit();
        return;
    }
    if (announced <= kMaxReservation)
        TryReserve([&] { responseData.reserve(static_cast<size_t>(announced)); });
    // The cache ends up holding exactly what arrived: a short read is followed by one more, which
    // ends the body (0 bytes) or reports the broken transfer (a failed read).
    uint64_t received = 0;
    while (received < announced) {
        uint64_t piece = std::min(announced - received, kReadStep);
        if (responseData.capacity() > received)
            piece = std::min<uint64_t>(piece, responseData.capacity() - received);
        responseData.resize(static_cast<size_t>(received + piece));
        uint64_t got = 0;
        if (!stream.Read(responseData.data() + received, piece, got) || got == 0)
            break;
        received += got;
    }
    responseData.resize(static_cast<size_t>(received));
}

void Response::ReadToEnd(const NyxUtils::Stream& stream) const
{
    uint8_t buffer[kUnannouncedReadSize];
    for (;;) {
        uint64_t got = 0;
        if (!stream.Read(buffer, sizeof buffer, got))
            return;
        // Only a read of 0 bytes ends the body: a platform may hand out the last bytes before a
        // break in a short read and report the break on the next one.
        if (got == 0)
            return;
        const uint64_t room = dataLimit - responseData.size();
        responseData.insert(responseData.end(), buffer, buffer + std::min(got, room));
        if (got > room) {
            FailOverLimit();
            return;
        }
    }
}

void Response::FailOverLimit() const
{
    // The rest of the body is not wanted: closing the connection stops the server's sending.
    limitPassed = true;
    connection->Close();
}

} // namespace NyxWeb::Http
