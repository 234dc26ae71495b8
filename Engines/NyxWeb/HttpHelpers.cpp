/*
 * Builds one Request for each exchange, configures it and returns what GetResponse gives. The two
 * text overloads of Post go through PostStream, while raw bytes and multipart bodies are gathered
 * in a Buffer and meet in the Buffer overload. Resolve sends a series of requests instead, and
 * PostWithRedirect uses its result as the address of the post.
 */
#include "HttpHelpers.h"

#include "HttpSchemes.h"

#include <NyxText.h>
#include <NyxUrl.h>

namespace NyxWeb::Http {

namespace {

// Bounds the walk in Resolve, so two URLs that redirect to each other cannot keep it going
// forever.
constexpr int kMaxRedirectHops = 20;

// A null method is handed to Request as it is, which is how Get calls this; Head names its method.
Response Fetch(const NyxStringT<wchar_t>& url, const wchar_t* method, unsigned short uiLanguage,
               NyxUtils::TimeDelta timeout)
{
    Request request(url, method);
    request.SetTimeout(timeout);
    request.SetUILanguage(uiLanguage);
    return request.GetResponse();
}

Response PostStream(const NyxStringT<wchar_t>& url, NyxUtils::Stream body, const wchar_t* contentType,
                    unsigned short uiLanguage, NyxUtils::TimeDelta timeout)
{
    Request request(url, L"POST");
    request.SetTimeout(timeout);
    request.SetContentType(contentType);
    request.SetUILanguage(uiLanguage);
    request.SetRequestBody(std::move(body));
    return request.GetResponse();
}

} // namespace

Response Get(const NyxStringT<wchar_t>& url, unsigned short uiLanguage, NyxUtils::TimeDelta timeout)
{
    return Fetch(url, nullptr, uiLanguage, timeout);
}

Response Head(const NyxStringT<wchar_t>& url, unsigned short uiLanguage, NyxUtils::TimeDelta timeout)
{
    return Fetch(url, L"HEAD", uiLanguage, timeout);
}

Response Post(const NyxStringT<wchar_t>& url, const wchar_t* text, const wchar_t* contentType,
              unsigned short uiLanguage, NyxUtils::TimeDelta timeout)
{
    NyxStringT<wchar_t> type = contentType ? contentType : L"";
    // Null and empty are treated alike here, unlike in the narrow-text overload, which replaces
    // only null and passes an empty type on.
    if (type.IsEmpty())
        type = NyxUtils::MimeUtils::AppendUtf8Charset(MimeTypes::text::plain);
    // The body size is taken from the encoded text, not from the wide one: a single é makes two
    // bytes.
    const NyxStringT<char> utf8 = NyxUtils::DataEncoding::Utf8Encode(text);
    return PostStream(
        url, NyxUtils::MemStream::OpenOnCopy(utf8.GetString(), static_cast<uint64_t>(utf8.GetLength())), type,
        uiLanguage, timeout);
}

Response Post(const NyxStringT<wchar_t>& url, const char* text, const wchar_t* contentType,
              unsigned short uiLanguage, NyxUtils::TimeDelta timeout)
{
    const NyxStringViewT<char> bytes(text);
    return PostStream(
        url, NyxUtils::MemStream::OpenOnCopy(bytes.GetData(), static_cast<uint64_t>(bytes.GetLength())),
        contentType ? contentType : MimeTypes::text::plain, uiLanguage, timeout);
}

Response Post(const NyxStringT<wchar_t>& url, const void* data, uint64_t size, const wchar_t* contentType,
              unsigned short uiLanguage, NyxUtils::TimeDelta timeout)
{
    NyxUtils::Memory::Buffer buffer(0);
    buffer.Append(data, static_cast<size_t>(size), 1);
    return Post(url, std::move(buffer), contentType, uiLanguage, timeout, true);
}

Response Post(const NyxStringT<wchar_t>& url, NyxUtils::Memory::Buffer body, const wchar_t* contentType,
              unsigned short uiLanguage, NyxUtils::TimeDelta timeout, bool allowAutoRedirect)
{
    Request request(url, L"POST");
    request.SetTimeout(timeout);
    request.SetContentType(contentType ? contentType : MimeTypes::application::octet_stream);
    request.SetUILanguage(uiLanguage);
    request.SetRequestBody(std::move(body));
    request.SetAllowAutoRedirect(allowAutoRedirect);
    return request.GetResponse();
}

Response Post(const NyxStringT<wchar_t>& url, const FormData::Multipart& body, unsigned short uiLanguage,
              NyxUtils::TimeDelta timeout, bool allowAutoRedirect)
{
    NyxUtils::Memory::Buffer buffer(0);
    body.WriteTo(buffer);
    // The named string must outlive the call below, which takes the content type as a bare
    // pointer.
    const NyxStringT<wchar_t> contentType(body.ContentType());
    return Post(url, std::move(buffer), contentType, uiLanguage, timeout, allowAutoRedirect);
}

Response PostWithRedirect(const NyxStringT<wchar_t>& url, const FormData::Multipart& body,
                          unsigned short uiLanguage, NyxUtils::TimeDelta timeout)
{
    // The language and time-out given here apply to the post alone, since Resolve takes neither.
    return Post(Resolve(url, L"GET"), body, uiLanguage, timeout, false);
}

NyxStringT<wchar_t> Resolve(const NyxStringT<wchar_t>& url, const wchar_t* method)
{
    NyxStringT<wchar_t> current = url;
    for (int hop = 0; hop < kMaxRedirectHops; ++hop) {
        Request request(current, method ? method : L"HEAD");
        // With automatic redirects on, the platform would follow them itself, and neither the 301
        // or 302 nor its Location would be seen here.
        request.SetAllowAutoRedirect(false);
        const Response response = request.GetResponse();
        const int status = response.GetStatusCode();
        if (status != 301 && status != 302)
            return current;
        // Location may be relative, so it is combined with the URL that gave it before use.
        const NyxStringT<wchar_t> location = response.GetHeader(L"Location");
        // A redirect that names no usable target ends the walk where it is, and so does one to
        // another scheme or from https down to plain http: the caller would send there in clear.
        NyxStringT<wchar_t> next =
            location.IsEmpty() ? NyxStringT<wchar_t>() : SystemIO::URL::Combine(current, location);
        // Each target is checked against the URL just before it, not against the one the walk
        // began with.
        if (next.IsEmpty() || !IsRedirectAllowed(SystemIO::URL(current), SystemIO::URL(next)))
            return current;
        current = std::move(next);
    }
    // Reached only when all 20 requests were answered with a usable redirect: the result is then
    // the twenty-first URL of the chain, which has not been requested itself.
    return current;
}

} // namespace NyxWeb::Http
