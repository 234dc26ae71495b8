// A server's raw response (head and body) through the HTTP client: the unit suite's scripted
// platform answers the connection's header, status and read calls from the input as WinINet would,
// and the response is asked for everything a caller may ask. The first input byte sets the knobs:
// whether a body read fails part-way, and where. A head that WinPort's framing rules take must give
// the library the same length they frame the body with.
#include "FuzzSupport.h"

#include "../tests/unit/http/FakePlatformAPI.h"

#include <HttpRequest.h>
#include <wininet/ResponseHead.h>
#include <wininet/WideText.h>

#include <optional>

using NyxFuzz::Check;

namespace {

// The status code and reason as WinPort reads them from the status line; a line that is no status
// line leaves the fake's 200.
void ReadStatusLine(std::string_view line, NyxTest::FakePlatformAPI& platform)
{
    WinPort::Internet::ResponseHead status;
    if (!status.Begin(line))
        return;
    platform.statusCode = status.Code();
    platform.statusText = WinPort::Internet::FromHeaderBytes(status.Reason());
}

// The one body length WinPort would frame the head with, when it takes the head and announces one;
// -1 otherwise (a head it refuses never reaches the library, one without a length is read to its end).
int64_t FramedLength(std::string_view head)
{
    WinPort::Internet::ResponseHead parsed;
    size_t end = head.find("\r\n");
    if (end == head.npos || !parsed.Begin(head.substr(0, end)))
        return -1;
    for (size_t start = end + 2; (end = head.find("\r\n", start)) != head.npos && end > start;
         start = end + 2)
        if (!parsed.AddLine(head.substr(start, end - start)))
            return -1;
    const std::string* length = parsed.Find("Content-Length");
    if (!parsed.FramesBody() || !length || parsed.Has("Transfer-Encoding") || length->empty())
        return -1;
    return std::stoll(length->substr(0, length->find(',')));
}

void CheckHeaders(const NyxWeb::Http::HeaderList& headers)
{
    for (const auto& [name, value] : headers) {
        Check(name.Find(L'\n') < 0 && value.Find(L'\n') < 0, "a header is one line");
        Check(name.Find(L':') < 0, "a name ends at the first colon");
        NyxStringT<wchar_t> trimmed = value;
        Check(trimmed.Trim() == value, "a value is trimmed");
    }
}

void CheckBody(const NyxWeb::Http::Response& answer, const NyxTest::FakePlatformAPI& platform)
{
    const std::vector<uint8_t>& bytes = answer.GetResponseData();
    const std::string_view received(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const std::string_view arrived =
        std::string_view(platform.body).substr(0, platform.failReadAt.value_or(platform.body.size()));
    Check(arrived.starts_with(received), "the body is what arrived, in order");
    if (!answer.HasContentLength() && !platform.failReadAt)
        Check(received == platform.body, "an unannounced body is read to its end");
}

void CheckResponse(NyxWeb::Http::Response answer, const NyxTest::FakePlatformAPI& platform, int64_t framed)
{
    if (framed >= 0)
        Check(answer.GetContentLengthIfAvailable() == framed,
              "a framed head gives the library its one length");
    Check(static_cast<bool>(answer), "a sent request has a response");
    Check(answer.GetStatusCode() == static_cast<int>(platform.statusCode), "the status is the platform's");
    answer.GetStatusText();
    CheckHeaders(answer.GetHeaders());
    answer.GetContentType();
    answer.GetContentEncoding();
    Check(answer.HasContentLength() || answer.GetContentLengthIfAvailable() == -1,
          "a length only with the header");
    // The cache is sized to an announced length before the bytes arrive (what that costs is the
    // business of the regression suite); past a megabyte it only slows the search down.
    if (answer.GetContentLengthIfAvailable() > (1 << 20))
        return;
    CheckBody(answer, platform);
    answer.GetResponseString();
    answer.GetErrorMessage();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t knobs = data[0];
    const std::string_view response(reinterpret_cast<const char*>(data + 1), size - 1);
    const size_t headEnd = response.find("\r\n\r\n");
    const std::string_view head =
        response.substr(0, headEnd == response.npos ? response.size() : headEnd + 4);

    NyxTest::FakePlatformAPI platform;
    platform.rawHeaders = WinPort::Internet::FromHeaderBytes(head);
    platform.body = std::string(response.substr(head.size()));
    if (knobs & 1)
        platform.failReadAt = platform.body.size() * (knobs >> 1) / 128;
    ReadStatusLine(head.substr(0, head.find("\r\n")), platform);

    NyxTest::ScopedPlatformAPI installed(&platform);
    NyxWeb::Http::Request request(L"http://127.0.0.1/fuzz", L"GET");
    CheckResponse(request.GetResponse(), platform, FramedLength(head));
    return 0;
}
