// InternetCrackUrlW: components, the two ways of handing them out, buffer rules, bad URLs.
#include <gtest/gtest.h>
#include <wininet.h>

#include <string>

namespace {

// These tests run InternetCrackUrlW on good and bad URLs and compare the pieces it hands out.
// Crack gives the call one array per component, then returns the arrays, the lengths and the error
// together. Two tests call the API directly, since they need what Crack does not set up: null
// pointers with a nonzero length, and a buffer that is too small.
struct Cracked {
    BOOL ok = FALSE;
    DWORD error = 0;
    URL_COMPONENTSW parts{};
    // Left uninitialised: read a text only after a successful crack, and `extra` only if it was
    // asked for. The sizes are repeated as lengths in Crack and must change together.
    wchar_t scheme[32], host[64], user[32], password[32], path[128], extra[64];
};

// Cracks into caller buffers, extra information split off when `extra` is set.
Cracked Crack(const wchar_t* url, bool extra = true, DWORD flags = 0)
{
    Cracked c;
    c.parts.dwStructSize = sizeof c.parts;
    c.parts.lpszScheme = c.scheme, c.parts.dwSchemeLength = 32;
    c.parts.lpszHostName = c.host, c.parts.dwHostNameLength = 64;
    c.parts.lpszUserName = c.user, c.parts.dwUserNameLength = 32;
    c.parts.lpszPassword = c.password, c.parts.dwPasswordLength = 32;
    c.parts.lpszUrlPath = c.path, c.parts.dwUrlPathLength = 128;
    if (extra)
        c.parts.lpszExtraInfo = c.extra, c.parts.dwExtraInfoLength = 64;
    c.ok = InternetCrackUrlW(url, 0, flags, &c.parts);
    // The error is read straight after the call, before another API call can replace it.
    c.error = c.ok ? 0 : GetLastError();
    return c;
}

TEST(CrackUrl, ComponentsOfTypicalUrls)
{
    // The port is the one written in the URL, else the scheme's default (443 for https), else 0 as
    // for gizmo. A URL that ends after its authority has an empty path, not "/".
    struct Case {
        const wchar_t* url;
        INTERNET_SCHEME scheme;
        const wchar_t *host, *user, *password;
        INTERNET_PORT port;
        const wchar_t *path, *extra;
    } cases[] = {
        {L"http://example.com/a/b.txt?x=1#top", INTERNET_SCHEME_HTTP, L"example.com", L"", L"", 80,
         L"/a/b.txt", L"?x=1#top"},
        {L"HTTPS://u:p@host:8443", INTERNET_SCHEME_HTTPS, L"host", L"u", L"p", 8443, L"", L""},
        {L"https://host/", INTERNET_SCHEME_HTTPS, L"host", L"", L"", 443, L"/", L""},
        {L"ftp://anon@files.example/pub", INTERNET_SCHEME_FTP, L"files.example", L"anon", L"", 21, L"/pub",
         L""},
        {L"http://[::1]:8080/v6", INTERNET_SCHEME_HTTP, L"::1", L"", L"", 8080, L"/v6", L""},
        {L"mailto:someone@example.com", INTERNET_SCHEME_MAILTO, L"", L"", L"", 0, L"someone@example.com",
         L""},
        {L"gizmo://thing/x", INTERNET_SCHEME_UNKNOWN, L"thing", L"", L"", 0, L"/x", L""},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(std::wstring(t.url).size());
        Cracked c = Crack(t.url);
        ASSERT_TRUE(c.ok) << c.error;
        EXPECT_EQ(c.parts.nScheme, t.scheme);
        EXPECT_STREQ(c.host, t.host);
        EXPECT_STREQ(c.user, t.user);
        EXPECT_STREQ(c.password, t.password);
        EXPECT_EQ(c.parts.nPort, t.port);
        EXPECT_STREQ(c.path, t.path);
        EXPECT_STREQ(c.extra, t.extra);
        // On success a length leaves out the terminator, so "host" gives 4.
        EXPECT_EQ(c.parts.dwHostNameLength, std::wcslen(t.host));
        EXPECT_EQ(c.parts.dwUrlPathLength, std::wcslen(t.path));
    }
}

TEST(CrackUrl, PathKeepsTheQueryWhenExtraInformationIsNotAskedFor)
{
    Cracked c = Crack(L"http://h/dir/file.exe?version=2", false);
    ASSERT_TRUE(c.ok);
    EXPECT_STREQ(c.path, L"/dir/file.exe?version=2");
}

TEST(CrackUrl, PointersIntoTheUrlWhenNoBufferIsGiven)
{
    const wchar_t* url = L"http://user@host:81/p?q";
    URL_COMPONENTSW parts{};
    parts.dwStructSize = sizeof parts;
    // A null pointer with a nonzero length asks for a pointer into the URL itself. Any nonzero
    // value will do, as the call replaces it with the real length.
    parts.dwHostNameLength = 1;
    parts.dwUrlPathLength = 1;
    parts.dwPasswordLength = 1;
    ASSERT_TRUE(InternetCrackUrlW(url, 0, 0, &parts));
    EXPECT_EQ(parts.lpszHostName, url + 12);
    EXPECT_EQ(parts.dwHostNameLength, 4u);
    EXPECT_EQ(std::wstring(parts.lpszUrlPath, parts.dwUrlPathLength), L"/p?q");
    EXPECT_EQ(parts.lpszPassword, nullptr); // the URL has none
    EXPECT_EQ(parts.dwPasswordLength, 0u);
    EXPECT_EQ(parts.lpszScheme, nullptr); // not asked for
    EXPECT_EQ(parts.nPort, 81);
}

TEST(CrackUrl, SmallBufferAsksForTheSizeWithTerminator)
{
    wchar_t host[4];
    URL_COMPONENTSW parts{};
    parts.dwStructSize = sizeof parts;
    parts.lpszHostName = host;
    parts.dwHostNameLength = 4; // "host" needs 5 with its terminator
    EXPECT_FALSE(InternetCrackUrlW(L"http://host/", 0, 0, &parts));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // On failure the length does count the terminator: 4 + 1 = 5, unlike the 4 reported on
    // success.
    EXPECT_EQ(parts.dwHostNameLength, 5u);
}

TEST(CrackUrl, DecodeTurnsEscapesIntoText)
{
    // %20 becomes a space, and the two UTF-8 bytes %C3%A9 together become the single character
    // U+00E9.
    Cracked c = Crack(L"http://h/a%20b/%C3%A9", true, ICU_DECODE);
    ASSERT_TRUE(c.ok);
    EXPECT_STREQ(c.path, L"/a b/\u00e9");
}

TEST(CrackUrl, BadUrlsAreRefusedWithTheirCodes)
{
    struct Case {
        const wchar_t* url;
        DWORD error;
    } cases[] = {
        {L"no scheme here", ERROR_INTERNET_UNRECOGNIZED_SCHEME},
        {L"://nothing", ERROR_INTERNET_UNRECOGNIZED_SCHEME},
        {L"http://host:99999/", ERROR_INTERNET_INVALID_URL},
        {L"http://host:8x/", ERROR_INTERNET_INVALID_URL},
        {L"http://ho st/", ERROR_INTERNET_INVALID_URL},
        {L"http://[::1/", ERROR_INTERNET_INVALID_URL},
    };
    for (const Case& t : cases) {
        Cracked c = Crack(t.url);
        EXPECT_FALSE(c.ok) << std::wstring(t.url).size();
        EXPECT_EQ(c.error, t.error);
    }
    URL_COMPONENTSW wrongSize{};
    // The structure size is checked too: 3 matches no URL_COMPONENTSW, so even a good URL is
    // refused.
    wrongSize.dwStructSize = 3;
    EXPECT_FALSE(InternetCrackUrlW(L"http://h/", 0, 0, &wrongSize));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

} // namespace
