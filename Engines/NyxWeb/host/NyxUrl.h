#pragma once
// SystemIO::URL: the parts of a URL, reference resolution and query building (RFC 3986).
//
// Choices made here:
// - Parts come back as they stand in the URL (percent-escapes kept), so that path and query can be
//   sent as written; the user name and the password are percent-decoded, because they are handed
//   to a login rather than sent in the URL, and so is a host name, which names a server
//   ("l%6Fcalhost" is "localhost"; a non-ASCII name comes back as its Unicode text). An IP literal
//   keeps its brackets and an IPv6 zone its URL form: "[fe80::1%25eth0]".
// - GetProtocol is the scheme without its ':'; GetQueryString includes its leading '?' and is empty
//   when the URL has no '?'; GetPortNumber is 0 when the URL names no port.
// - A text that is not a valid URL because of characters a URL may not hold (spaces, non-ASCII
//   letters) is read as if those characters were percent-encoded as UTF-8, as browsers do. Anything
//   else that does not parse leaves the object invalid, with every part empty.
// - Combine resolves a reference against a base (RFC 3986 section 5); it gives an empty text when
//   the base is not an absolute URL or the reference does not parse.
// - AppendQueryParam percent-encodes name and value as UTF-8 (everything but the unreserved
//   characters), adds '?' or '&' as needed and inserts before any fragment.
#include "NyxString.h"

#include <cstdint>

namespace SystemIO {

class URL {
  public:
    URL() = default;
    explicit URL(NyxStringViewT<wchar_t> text);

    bool IsValid() const { return valid; }
    const NyxStringT<wchar_t>& GetURL() const { return url; }

    const NyxStringT<wchar_t>& GetProtocol() const { return protocol; }
    const NyxStringT<wchar_t>& GetUserNameW() const { return userName; }
    const NyxStringT<wchar_t>& GetPassword() const { return password; }
    const NyxStringT<wchar_t>& GetHostName() const { return hostName; }
    const NyxStringT<wchar_t>& GetPath() const { return path; }
    const NyxStringT<wchar_t>& GetQueryString() const { return query; }
    // The fragment with its leading '#', empty when there is none.
    const NyxStringT<wchar_t>& GetFragment() const { return fragment; }
    int GetPortNumber() const { return port; }

    static NyxStringT<wchar_t> Combine(NyxStringViewT<wchar_t> base, NyxStringViewT<wchar_t> reference);
    static bool AppendQueryParam(NyxStringT<wchar_t>& url, NyxStringViewT<wchar_t> name,
                                 NyxStringViewT<wchar_t> value);

  private:
    bool valid = false;
    NyxStringT<wchar_t> url, protocol, userName, password, hostName, path, query, fragment;
    int port = 0;
};

} // namespace SystemIO
