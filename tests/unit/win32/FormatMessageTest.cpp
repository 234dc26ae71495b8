// Message texts: modules, tables, buffer rules, inserts.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// Inserts are left alone because these lookups pass no argument list to expand them from.
constexpr DWORD fromModule = FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS;

// Returns the formatted text, or an empty string when FormatMessageW returns 0, so a failed lookup
// shows as a plain mismatch in the caller's comparison.
std::wstring Message(DWORD flags, LPCVOID source, DWORD id, DWORD language = 0)
{
    wchar_t buffer[512];
    const DWORD length = FormatMessageW(flags, source, id, language, buffer, 512, nullptr);
    // The buffer starts uninitialised and is read only when the call reports a length. That length
    // leaves out the terminator, so it is the exact size of the string.
    return length ? std::wstring(buffer, length) : std::wstring();
}

} // namespace

TEST(GetModuleHandle, KnowsThePseudoModulesByAnySpelling)
{
    HMODULE winInet = GetModuleHandleW(L"WININET.DLL");
    HMODULE winHttp = GetModuleHandleW(L"winhttp.dll");
    ASSERT_NE(winInet, nullptr);
    ASSERT_NE(winHttp, nullptr);
    EXPECT_NE(winInet, winHttp);
    EXPECT_EQ(GetModuleHandleW(L"wininet"), winInet);
    EXPECT_EQ(GetModuleHandleW(L"WinHttp"), winHttp);
    // A null name asks for the module of the running program itself. UnknownCodesAndModulesFail
    // uses that handle as a module without a message table.
    EXPECT_NE(GetModuleHandleW(nullptr), nullptr);
    // A name without an extension gets ".dll" added, but this one already has an extension, so it
    // is looked up as it stands and not found.
    EXPECT_EQ(GetModuleHandleW(L"wininet.dl"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

TEST(FormatMessage, TablesGiveEnglishTextsEndingInCrLf)
{
    HMODULE winInet = GetModuleHandleW(L"wininet.dll");
    HMODULE winHttp = GetModuleHandleW(L"winhttp.dll");
    struct Case {
        DWORD flags;
        HMODULE module;
        DWORD id;
        const wchar_t* text;
    } cases[] = {
        {fromModule, winInet, 12002, L"The operation timed out\r\n"},
        {fromModule, winInet, 12007, L"The server name or address could not be resolved\r\n"},
        {fromModule, winInet, 12017, L"The operation was canceled\r\n"},
        {fromModule, winInet, 12029, L"A connection with the server could not be established\r\n"},
        {fromModule, winInet, 12030, L"The connection with the server was terminated abnormally\r\n"},
        {fromModule, winInet, 12045, L"The certificate authority is invalid or incorrect\r\n"},
        {fromModule, winInet, 12152, L"The server returned an invalid or unrecognized response\r\n"},
        {fromModule, winHttp, 12175, L"A security error occurred\r\n"},
        {fromModule, winHttp, 12002, L"The operation timed out\r\n"},
        {FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_FILE_NOT_FOUND,
         L"The system cannot find the file specified.\r\n"},
        {FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_ACCESS_DENIED, L"Access is denied.\r\n"},
        // A module lookup falls back to the system table when asked to.
        {fromModule | FORMAT_MESSAGE_FROM_SYSTEM, winInet, ERROR_ACCESS_DENIED, L"Access is denied.\r\n"},
    };
    // The left side is a std::wstring, so characters are compared and not pointers. The id is
    // printed to identify the failing row.
    for (const auto& c : cases)
        EXPECT_EQ(Message(c.flags, c.module, c.id), c.text) << c.id;
}

TEST(FormatMessage, EveryLanguageIdGetsTheEnglishText)
{
    // The language does not select or reject a text here. MAKELANGID puts the sublanguage above
    // the ten bits of the primary language, so English (9) with the default sublanguage (1)
    // becomes 0x0409.
    const DWORD languages[] = {0, LANG_NEUTRAL, LANG_USER_DEFAULT, MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT),
                               0x0407 /* German */};
    for (DWORD language : languages)
        EXPECT_EQ(Message(fromModule, GetModuleHandleW(L"wininet.dll"), 12002, language),
                  L"The operation timed out\r\n")
            << language;
}

TEST(FormatMessage, UnknownCodesAndModulesFail)
{
    struct Case {
        DWORD flags;
        LPCVOID source;
        DWORD id;
        // Tells the failures apart: the source was searched but lacks the id, the module has no
        // message table, or, in the last row, the flags name no source to search.
        DWORD error;
    } cases[] = {
        {fromModule, GetModuleHandleW(L"wininet.dll"), 12999, ERROR_MR_MID_NOT_FOUND},
        {fromModule, GetModuleHandleW(L"winhttp.dll"), 12003, ERROR_MR_MID_NOT_FOUND}, // WinINet only
        {FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 12002, ERROR_MR_MID_NOT_FOUND},
        {fromModule, GetModuleHandleW(nullptr), 12002, ERROR_RESOURCE_TYPE_NOT_FOUND},
        {FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, 2, ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        wchar_t buffer[64] = L"untouched";
        // Several rows expect the same code, so without this reset a value left by the previous
        // row could pass for the current one.
        SetLastError(0);
        EXPECT_EQ(FormatMessageW(c.flags, c.source, c.id, 0, buffer, 64, nullptr), 0u) << c.id;
        EXPECT_EQ(GetLastError(), c.error) << c.id;
    }
}

TEST(FormatMessage, BufferMustHoldTextAndTerminator)
{
    // The text has 25 characters: 23 visible ones plus CR and LF. A size of 25 leaves no room for
    // the terminator and fails, while 26 succeeds and returns 25.
    const std::wstring text = L"The operation timed out\r\n";
    HMODULE winInet = GetModuleHandleW(L"wininet.dll");
    std::wstring buffer(text.size() + 1, L'x');
    EXPECT_EQ(FormatMessageW(fromModule, winInet, 12002, 0, buffer.data(), static_cast<DWORD>(text.size()),
                             nullptr),
              0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(FormatMessageW(fromModule, winInet, 12002, 0, buffer.data(),
                             static_cast<DWORD>(text.size() + 1), nullptr),
              text.size());
    // The string is still 26 characters long, with the terminator as its last element. Going
    // through c_str() stops there, where comparing the whole string would fail.
    EXPECT_EQ(buffer.c_str(), text);
}

TEST(FormatMessage, AllocatesBufferReleasedWithLocalFree)
{
    LPWSTR text = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the buffer argument is really the address of a pointer
    // that receives the allocation, hence the cast. The size is then a minimum, so 0 is fine.
    const DWORD length =
        FormatMessageW(fromModule | FORMAT_MESSAGE_ALLOCATE_BUFFER, GetModuleHandleW(L"winhttp.dll"), 12175,
                       0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::wstring(text, length), L"A security error occurred\r\n");
    // LocalFree returns null on success and the handle on failure.
    EXPECT_EQ(LocalFree(text), nullptr);

    // A non-null start value shows that the failing call itself clears the pointer. The value 1 is
    // never dereferenced.
    text = reinterpret_cast<LPWSTR>(1);
    EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr, 99999, 0,
                             reinterpret_cast<LPWSTR>(&text), 0, nullptr),
              0u);
    EXPECT_EQ(text, nullptr);
}

TEST(FormatMessage, ExpandsInsertsAndEscapes)
{
    const wchar_t* name = L"file.txt";
    // Each element is as wide as a pointer, so strings and integers can share the array.
    // FORMAT_MESSAGE_ARGUMENT_ARRAY makes the call read it this way instead of as a va_list.
    DWORD_PTR arguments[] = {reinterpret_cast<DWORD_PTR>(name), 42, 255};
    wchar_t buffer[128];
    const DWORD flags = FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY;
    // %1 without a format is a string, %2!d! gives 42 and %3!04x! turns 255 into 00ff. %n becomes
    // CR LF and %% a single percent sign. %0 ends the message, so "ignored" is dropped but the
    // space before it stays.
    ASSERT_NE(FormatMessageW(flags, L"%1 has %2!d! bytes, %3!04x!%n100%% %0ignored", 0, 0, buffer, 128,
                             reinterpret_cast<va_list*>(arguments)),
              0u);
    EXPECT_STREQ(buffer, L"file.txt has 42 bytes, 00ff\r\n100% ");

    // An insert without any arguments is an error. The next call passes the same kind of text with
    // inserts ignored, and %1 comes through unchanged.
    EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_STRING, L"needs %1", 0, 0, buffer, 128, nullptr), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    ASSERT_NE(FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_IGNORE_INSERTS, L"keeps %1", 0, 0,
                             buffer, 128, nullptr),
              0u);
    EXPECT_STREQ(buffer, L"keeps %1");
}

TEST(FormatMessage, MaxWidthMaskDropsTheTextsLineBreaks)
{
    // The system text ends in CR LF, as the table test above shows. Under this mask the break
    // vanishes and no space takes its place.
    EXPECT_EQ(
        Message(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_MAX_WIDTH_MASK, nullptr, ERROR_ACCESS_DENIED),
        L"Access is denied.");
}
