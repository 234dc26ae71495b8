#pragma once
// Web-service helpers: signed call URLs and the process-wide connection limits.
#include "NyxWebAPI.h"

#include <NyxJson.h>
#include <NyxString.h>

#include <cstdint>

namespace NyxWeb::WebService {

// Signs one web-service call with an MD5 signature over the URL's path, the call's parameters, the
// secret and the current time (seconds since 1970, UTC). With `params` null the signature ("apikey")
// and the time ("timestamp") are appended to the URL's query; otherwise they are added to `params`
// and the URL comes back unchanged. The secret itself is never sent.
NYXWEB_API NyxStringT<wchar_t> EncodeURLForWebService(const NyxStringT<wchar_t>& url,
                                                      const NyxStringT<wchar_t>& signingSecret,
                                                      Json::Object* params);

// Raises WinINet's process-wide limits of simultaneous connections per server (HTTP/1.1 and 1.0)
// to at least `minimum`; never lowers them.
NYXWEB_API void IncreaseConnectionLimits(uint32_t minimum);

} // namespace NyxWeb::WebService
