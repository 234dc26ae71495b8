#pragma once
// One call for each simple exchange: make, configure and send one request, hand back its response.
// Failures show in the response (IsFailed, GetErrorMessage), never as exceptions.
#include "FormData.h"
#include "HttpRequest.h"

namespace NyxWeb::Http {

// A GET or HEAD with the given error-text language and time-out (0 keeps the platform's).
//@{
NYXWEB_API Response Get(const NyxStringT<wchar_t>& url, unsigned short uiLanguage,
                        NyxUtils::TimeDelta timeout);
NYXWEB_API Response Head(const NyxStringT<wchar_t>& url, unsigned short uiLanguage,
                         NyxUtils::TimeDelta timeout);
//@}
// The text as UTF-8; a null or empty content type means UTF-8 plain text.
NYXWEB_API Response Post(const NyxStringT<wchar_t>& url, const wchar_t* text, const wchar_t* contentType,
                         unsigned short uiLanguage, NyxUtils::TimeDelta timeout);
// The bytes up to the terminating zero; a null content type means plain text without a charset.
NYXWEB_API Response Post(const NyxStringT<wchar_t>& url, const char* text, const wchar_t* contentType,
                         unsigned short uiLanguage, NyxUtils::TimeDelta timeout);
// Exactly `size` bytes, following redirects; a null content type means octet-stream.
NYXWEB_API Response Post(const NyxStringT<wchar_t>& url, const void* data, uint64_t size,
                         const wchar_t* contentType, unsigned short uiLanguage, NyxUtils::TimeDelta timeout);
// The buffer's bytes (taken over); a null content type means octet-stream.
NYXWEB_API Response Post(const NyxStringT<wchar_t>& url, NyxUtils::Memory::Buffer body,
                         const wchar_t* contentType, unsigned short uiLanguage, NyxUtils::TimeDelta timeout,
                         bool allowAutoRedirect);
// The multipart body, written once into memory (file parts read their streams now), with its
// multipart content type.
NYXWEB_API Response Post(const NyxStringT<wchar_t>& url, const FormData::Multipart& body,
                         unsigned short uiLanguage, NyxUtils::TimeDelta timeout, bool allowAutoRedirect);
// Finds where `url` redirects to with bodiless GETs, then posts the body once, to the end of the
// chain, without following a redirect answer to the post itself.
NYXWEB_API Response PostWithRedirect(const NyxStringT<wchar_t>& url, const FormData::Multipart& body,
                                     unsigned short uiLanguage, NyxUtils::TimeDelta timeout);
// Follows 301 and 302 answers by hand (at most 20 of them) and returns the URL where they end; a
// failed request or any other status ends the walk at the URL that gave it. A null method is HEAD.
NYXWEB_API NyxStringT<wchar_t> Resolve(const NyxStringT<wchar_t>& url, const wchar_t* method);

} // namespace NyxWeb::Http
