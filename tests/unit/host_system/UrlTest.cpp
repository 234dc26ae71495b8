// SystemIO::URL: parts, reference resolution and query parameters.
#include <NyxUrl.h>

#include <gtest/gtest.h>

namespace {

using W = NyxStringT<wchar_t>;
using SystemIO::URL;

struct PartsCase {
    const wchar_t* url;
    const wchar_t *protocol, *user, *password, *host, *path, *query;
    int port;
};

TEST(UrlParts, AsTheyStandInTheUrl)
{
    const PartsCase cases[] = {
        {L"http://example.com", L"http", L"", L"", L"example.com", L"", L"", 0},
        {L"https://h:8443/a/b?x=1&y=%20#frag", L"https", L"", L"", L"h", L"/a/b", L"?x=1&y=%20", 8443},
        {L"ftp://jane%2Ddoe:p%40ss@127.0.0.1:21/dir/", L"ftp", L"jane-doe", L"p@ss", L"127.0.0.1", L"/dir/",
         L"", 21},
        {L"http://[::1]:8080/v1", L"http", L"", L"", L"[::1]", L"/v1", L"", 8080},
        {L"http://[fe80::1%25eth0]:81/", L"http", L"", L"", L"[fe80::1%25eth0]", L"/", L"", 81},
        {L"http://[fe80::1%lo]/", L"http", L"", L"", L"[fe80::1%25lo]", L"/", L"", 0}, // a stray '%' as ever
        {L"http://[fe80::a%25en%2D1]/", L"http", L"", L"", L"[fe80::a%25en%2D1]", L"/", L"", 0},
        {L"http://l%6Fcalhost:8/%41", L"http", L"", L"", L"localhost", L"/%41", L"", 8},
        {L"http://b%C3%BCcher.example/", L"http", L"", L"", L"b\u00FCcher.example", L"/", L"", 0},
        {L"http://b\u00FCcher.example/", L"http", L"", L"", L"b\u00FCcher.example", L"/", L"", 0},
        {L"http://h/p?", L"http", L"", L"", L"h", L"/p", L"?", 0},
        {L"http://h:/p", L"http", L"", L"", L"h", L"/p", L"", 0},
        {L"HTTP://H/%7Euser", L"HTTP", L"", L"", L"H", L"/%7Euser", L"", 0},
        {L"/relative/only?q", L"", L"", L"", L"", L"/relative/only", L"?q", 0},
    };
    for (const auto& c : cases) {
        URL u(c.url);
        ASSERT_TRUE(u.IsValid()) << c.url;
        EXPECT_EQ(u.GetProtocol(), c.protocol) << c.url;
        EXPECT_EQ(u.GetUserNameW(), c.user) << c.url;
        EXPECT_EQ(u.GetPassword(), c.password) << c.url;
        EXPECT_EQ(u.GetHostName(), c.host) << c.url;
        EXPECT_EQ(u.GetPath(), c.path) << c.url;
        EXPECT_EQ(u.GetQueryString(), c.query) << c.url;
        EXPECT_EQ(u.GetPortNumber(), c.port) << c.url;
    }
    EXPECT_EQ(URL(L"https://h/p#top").GetFragment(), L"#top");
}

TEST(UrlParts, CharactersAUrlMayNotHoldAreReadAsEncoded)
{
    URL u(L" http://h/a b/\u00E4?q=\u20AC x ");
    ASSERT_TRUE(u.IsValid());
    EXPECT_EQ(u.GetHostName(), L"h");
    EXPECT_EQ(u.GetPath(), L"/a%20b/%C3%A4");
    EXPECT_EQ(u.GetQueryString(), L"?q=%E2%82%AC%20x");
    EXPECT_EQ(URL(L"http://h/100%").GetPath(), L"/100%25");
}

TEST(UrlParts, UnusableTextGivesEmptyParts)
{
    for (const wchar_t* bad : {L"http://h:99999/", L"http://h:12ab/", L"http://[::1/x", L"a:b:c//[x",
                               L"http://[fe80::1%25]/", L"http://[fe80::1%25a/b]/"}) {
        URL u(bad);
        EXPECT_FALSE(u.IsValid()) << bad;
        EXPECT_EQ(u.GetHostName(), L"") << bad;
        EXPECT_EQ(u.GetPortNumber(), 0) << bad;
    }
}

// RFC 3986 section 5.4: every example resolved against http://a/b/c/d;p?q.
TEST(UrlCombine, ReferenceResolutionExamples)
{
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"g:h", L"g:h"},
        {L"g", L"http://a/b/c/g"},
        {L"./g", L"http://a/b/c/g"},
        {L"g/", L"http://a/b/c/g/"},
        {L"/g", L"http://a/g"},
        {L"//g", L"http://g"},
        {L"?y", L"http://a/b/c/d;p?y"},
        {L"g?y", L"http://a/b/c/g?y"},
        {L"#s", L"http://a/b/c/d;p?q#s"},
        {L"g#s", L"http://a/b/c/g#s"},
        {L"g?y#s", L"http://a/b/c/g?y#s"},
        {L";x", L"http://a/b/c/;x"},
        {L"g;x", L"http://a/b/c/g;x"},
        {L"g;x?y#s", L"http://a/b/c/g;x?y#s"},
        {L"", L"http://a/b/c/d;p?q"},
        {L".", L"http://a/b/c/"},
        {L"./", L"http://a/b/c/"},
        {L"..", L"http://a/b/"},
        {L"../", L"http://a/b/"},
        {L"../g", L"http://a/b/g"},
        {L"../..", L"http://a/"},
        {L"../../", L"http://a/"},
        {L"../../g", L"http://a/g"},
        // abnormal examples (5.4.2)
        {L"../../../g", L"http://a/g"},
        {L"../../../../g", L"http://a/g"},
        {L"/./g", L"http://a/g"},
        {L"/../g", L"http://a/g"},
        {L"g.", L"http://a/b/c/g."},
        {L".g", L"http://a/b/c/.g"},
        {L"g..", L"http://a/b/c/g.."},
        {L"..g", L"http://a/b/c/..g"},
        {L"./../g", L"http://a/b/g"},
        {L"./g/.", L"http://a/b/c/g/"},
        {L"g/./h", L"http://a/b/c/g/h"},
        {L"g/../h", L"http://a/b/c/h"},
        {L"g;x=1/./y", L"http://a/b/c/g;x=1/y"},
        {L"g;x=1/../y", L"http://a/b/c/y"},
        {L"g?y/./x", L"http://a/b/c/g?y/./x"},
        {L"g?y/../x", L"http://a/b/c/g?y/../x"},
        {L"g#s/./x", L"http://a/b/c/g#s/./x"},
        {L"g#s/../x", L"http://a/b/c/g#s/../x"},
        {L"http:g", L"http:g"},
    };
    for (const auto& [reference, expected] : cases)
        EXPECT_EQ(URL::Combine(L"http://a/b/c/d;p?q", reference), expected) << reference;
}

TEST(UrlCombine, RedirectsAndFailures)
{
    EXPECT_EQ(URL::Combine(L"http://127.0.0.1:8080/a/start", L"/b?x=1"), L"http://127.0.0.1:8080/b?x=1");
    EXPECT_EQ(URL::Combine(L"http://h/a", L"https://other/"), L"https://other/");
    EXPECT_EQ(URL::Combine(L"/not/absolute", L"g"), L"");
    EXPECT_EQ(URL::Combine(L"http://h/", L"http://[bad"), L"");
    // An IPv6 zone stays with the authority it came with.
    EXPECT_EQ(URL::Combine(L"http://[fe80::1%25lo]:8/a/b", L"c"), L"http://[fe80::1%25lo]:8/a/c");
    EXPECT_EQ(URL::Combine(L"http://[fe80::1%25lo]/", L"//[fe80::2%25eth1]/x"), L"http://[fe80::2%25eth1]/x");
    EXPECT_EQ(URL::Combine(L"http://[fe80::1%25lo]/", L"http://h/"), L"http://h/");
}

TEST(UrlQuery, AppendsWithSeparatorAndEncodingBeforeTheFragment)
{
    const std::tuple<const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t*> cases[] = {
        {L"http://h/p", L"apikey", L"0f", L"http://h/p?apikey=0f"},
        {L"http://h/p?a=1", L"b", L"2", L"http://h/p?a=1&b=2"},
        {L"http://h/p?", L"b", L"2", L"http://h/p?b=2"},
        {L"http://h/p?a=1&", L"b", L"2", L"http://h/p?a=1&b=2"},
        {L"http://h/p#frag", L"b", L"2", L"http://h/p?b=2#frag"},
        {L"http://h/p?a#f?g", L"b", L"2", L"http://h/p?a&b=2#f?g"},
        {L"http://h/p", L"a b&c", L"x=y/\u00E4~._-", L"http://h/p?a%20b%26c=x%3Dy%2F%C3%A4~._-"},
        {L"http://h/p", L"empty", L"", L"http://h/p?empty="},
    };
    for (const auto& [url, name, value, expected] : cases) {
        W u(url);
        EXPECT_TRUE(URL::AppendQueryParam(u, name, value));
        EXPECT_EQ(u, expected) << url;
    }
    W unchanged(L"http://h/p");
    EXPECT_FALSE(URL::AppendQueryParam(unchanged, L"", L"v"));
    EXPECT_EQ(unchanged, L"http://h/p");
}

} // namespace
