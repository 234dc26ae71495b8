// Inputs the fuzz targets found, kept as plain tests so that a normal build guards them.
#include <gtest/gtest.h>

#include <NyxUrl.h>

namespace {

// Resolution that leaves a path starting with "//" and no authority must not turn the path into a
// server name.
TEST(UrlRegression, ResolvedPathNeverBecomesAnAuthority)
{
    struct Case {
        const wchar_t* base;
        const wchar_t* reference;
        const wchar_t* expected;
        const wchar_t* host;
    };
    for (const Case& c :
         {Case{L"j:/.//x", L"", L"j:/.//x", L""}, Case{L"foo:bar", L"/.//evil/p", L"foo:/.//evil/p", L""},
          Case{L"http://a/b", L"http:/.//evil/p", L"http:/.//evil/p", L""},
          Case{L"http://a/b", L"/.//c", L"http://a//c", L"a"}}) {
        const NyxStringT<wchar_t> combined = SystemIO::URL::Combine(c.base, c.reference);
        EXPECT_EQ(combined, c.expected) << c.base << L" + " << c.reference;
        EXPECT_EQ(SystemIO::URL(combined).GetHostName(), c.host) << combined;
    }
}

} // namespace
