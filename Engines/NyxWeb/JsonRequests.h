#pragma once
// One-call exchanges with web services that answer in JSON.
#include "HttpResponse.h"

#include <NyxCallback.h>
#include <NyxJson.h>

namespace NyxWeb::Http {

// Pulls a message out of a JSON error reply.
using JsonErrorExtractor = NyxUtils::Delegate<NyxStringT<wchar_t>(const Json::Variant&)>;

// The longest reply body SendJsonRequest reads (64 MiB): a longer one, announced or not, fails the
// call with the response's limit text (Response::SetResponseDataLimit). ParseJsonResponse reads
// within the limit of the response it is given, which the caller sets.
constexpr uint64_t MaxJsonResponseBytes = uint64_t{64} << 20;

// Sends `requestValue` as a UTF-8 JSON POST body (a GET when it is null), reads the reply and parses
// it into `responseValue` (also for an error status, whenever the reply parses). True when the reply
// parsed and its status is 100 to 399. On false, `errorMessage` (when not null) receives the one
// text describing the failure; on success it is left untouched.
NYXWEB_API bool SendJsonRequest(const NyxStringT<wchar_t>& url, Json::Variant& responseValue,
                                const Json::Variant* requestValue, NyxStringT<wchar_t>* errorMessage,
                                unsigned short uiLanguage, const JsonErrorExtractor& errorExtractor,
                                NyxUtils::TimeDelta timeout);

// The evaluation half of SendJsonRequest, on a response the caller already has. A reply whose body
// broke off or passed the response's limit fails with the response's error message.
NYXWEB_API bool ParseJsonResponse(const Response& response, Json::Variant& result,
                                  NyxStringT<wchar_t>* errorMessage,
                                  const JsonErrorExtractor& errorExtractor);

} // namespace NyxWeb::Http
