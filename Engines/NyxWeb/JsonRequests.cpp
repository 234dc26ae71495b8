/*
 * Exchanges JSON over HTTP and reduces each outcome to a parsed value or an error text.
 * SendJsonRequest posts the given value as UTF-8 JSON, or sends a request without one, then caps
 * the reply's body and hands the reply to ParseJsonResponse. That function weighs success only
 * after parsing, so that the JSON of an error reply can supply the message.
 */
#include "JsonRequests.h"

#include "HttpHelpers.h"

#include <NyxText.h>

namespace NyxWeb::Http {

namespace {

// JSON, or any text type but HTML, is read; everything else (no Content-Type included) is not.
bool IsReadable(const NyxStringT<wchar_t>& mediaType)
{
    if (mediaType.CompareNoCase(MimeTypes::application::json) == 0)
        return true;
    // So text/plain is read but text/html is not: an HTML error page leaves the body empty, and
    // the response's own message is reported.
    return NyxUtils::MimeUtils::GetType(mediaType).CompareNoCase(MimeTypes::Types::text) == 0 &&
           mediaType.CompareNoCase(MimeTypes::text::html) != 0;
}

bool Fail(NyxStringT<wchar_t>* errorMessage, const NyxStringT<wchar_t>& text)
{
    if (errorMessage)
        *errorMessage = text;
    return false;
}

} // namespace

bool ParseJsonResponse(const Response& response, Json::Variant& result, NyxStringT<wchar_t>* errorMessage,
                       const JsonErrorExtractor& errorExtractor)
{
    if (response.IsFailed())
        return errorMessage ? Fail(errorMessage, response.GetErrorMessage()) : false;

    NyxStringT<wchar_t> body;
    if (IsReadable(response.GetContentType())) {
        // A body that broke off or passed the response's limit is not parsed: only the bytes are
        // taken first, so that the part that came is not decoded for nothing.
        response.GetResponseData();
        // Asked a second time because fetching the body can itself fail the response.
        if (response.IsFailed())
            return errorMessage ? Fail(errorMessage, response.GetErrorMessage()) : false;
        body = response.GetResponseString();
    }

    bool success = response.IsSuccessful();
    // A successful reply with an empty or unread body goes on, and the parser decides its outcome.
    if (!success && body.IsEmpty())
        return errorMessage ? Fail(errorMessage, response.GetErrorMessage()) : false;

    NyxStringT<wchar_t> parseError;
    // An unsuccessful reply whose body does not parse reports the parse error, not the response's
    // message.
    if (!Json::Parse(body, result, parseError))
        return Fail(errorMessage, parseError);
    if (success)
        return true;
    // From here the result holds the error reply's JSON although the return is false. The
    // extractor only makes text, so it is not run when nobody takes the text.
    if (!errorMessage)
        return false;

    NyxStringT<wchar_t> message;
    if (errorExtractor)
        message = errorExtractor(result);
    return Fail(errorMessage, message.IsEmpty() ? response.GetErrorMessage() : message);
}

bool SendJsonRequest(const NyxStringT<wchar_t>& url, Json::Variant& responseValue,
                     const Json::Variant* requestValue, NyxStringT<wchar_t>* errorMessage,
                     unsigned short uiLanguage, const JsonErrorExtractor& errorExtractor,
                     NyxUtils::TimeDelta timeout)
{
    if (requestValue) {
        NyxStringT<char> text = NyxUtils::DataEncoding::Utf8Encode(Json::ValueToString(*requestValue, false));
        NyxStringT<wchar_t> contentType =
            NyxUtils::MimeUtils::AppendUtf8Charset(MimeTypes::application::json);
        Response reply = Post(url, text.GetString(), contentType.GetString(), uiLanguage, timeout);
        // Must come before parsing, which is what fetches the body.
        reply.SetResponseDataLimit(MaxJsonResponseBytes);
        return ParseJsonResponse(reply, responseValue, errorMessage, errorExtractor);
    }
    Request request(url, nullptr);
    request.SetTimeout(timeout);
    request.SetUILanguage(uiLanguage);
    Response reply = request.GetResponse();
    reply.SetResponseDataLimit(MaxJsonResponseBytes);
    return ParseJsonResponse(reply, responseValue, errorMessage, errorExtractor);
}

} // namespace NyxWeb::Http
