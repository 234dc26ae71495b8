/*
 * Gives the library its host: a User-Agent, messages and yes/no questions on the terminal, and
 * credentials. The user name and password are kept in variables shared by the whole process.
 * WithCredentials and AnswerChallengesAs set the name, which has to happen before Password first
 * runs, since its prompt shows it. WithCredentials then puts both into the URL, while
 * AnswerChallengesAs registers, except on Windows, a callback that hands them over when a server
 * asks.
 */
#include "ToolHost.h"
#include "Terminal.h"

#include <NyxComponent.h>
#include <NyxText.h>
#include <wininet.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <utility>

namespace NyxTool {

namespace {

class ToolApp : public INyxarCmn_App {
  public:
    NyxStringT<wchar_t> GetUserAgent() override { return NyxStringT<wchar_t>(UserAgent().c_str()); }
};

std::string challengeUser;
std::string challengePassword;

std::string ReadLineFromTerminal(const char* prompt, bool echo)
{
    // The prompt goes to standard error, so it does not mix with results on standard output, and
    // is flushed because it has no line end.
    std::fprintf(stderr, "%s", prompt);
    std::fflush(stderr);
    return ReadTerminalLine(echo);
}

std::string Password()
{
    static bool asked = false;
    // The flag is set before the read, so the user is asked once per run. Whatever came back, even
    // an empty password, is reused for later calls.
    if (!std::exchange(asked, true))
        challengePassword = ReadSecret("NYXWEB_PASSWORD", ("password for " + challengeUser + ": ").c_str());
    return challengePassword;
}

std::string PercentEncoded(const std::string& text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // The unsigned type matters: a negative char would be invalid for isalnum and would index
    // `hex` out of bounds. Bytes are encoded one at a time, so a two-byte UTF-8 letter C3 A9
    // becomes %C3%A9.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

#ifndef _WIN32
// A wrong password must not be offered forever: the dialog is asked again after every refusal.
constexpr int MaxChallengeAnswers = 3;
int challengeAnswers = 0;

// Called by WinINet's error dialog: a 401 (or a proxy's 407) gets the user's credentials, a few times
// at most; anything else is declined, so certificate problems and the like stay failures.
DWORD CALLBACK AnswerChallenge(HWND, HINTERNET request, DWORD error, DWORD, LPVOID*)
{
    // The error code is tested first, so other errors use up no answer. The count runs across all
    // requests: three challenges are let through and the fourth is cancelled.
    if ((error != 401 && error != ERROR_INTERNET_INCORRECT_PASSWORD) ||
        ++challengeAnswers > MaxChallengeAnswers)
        return ERROR_CANCELLED;
    if (Password().empty())
        return ERROR_CANCELLED;
    NyxStringT<wchar_t> user(challengeUser.c_str()), password(Password().c_str());
    InternetSetOptionW(request, INTERNET_OPTION_USERNAME, const_cast<wchar_t*>(user.GetString()),
                       static_cast<DWORD>(user.GetLength()));
    InternetSetOptionW(request, INTERNET_OPTION_PASSWORD, const_cast<wchar_t*>(password.GetString()),
                       static_cast<DWORD>(password.GetLength()));
    // Asks for the request to be sent again, now with the user name and password set on its
    // handle.
    return ERROR_INTERNET_FORCE_RETRY;
}
#endif

} // namespace

std::string UserAgent()
{
    return std::string("nyxweb/") + NYXWEB_VERSION;
}

void InstallHost()
{
    // Static, because the library is given its address and uses it after this function has
    // returned.
    static ToolApp app;
    NyxComponent::SetAppInterface(&app);
    NyxComponent::MessageMgr::SetErrorHandler([](const NyxStringT<wchar_t>& text) {
        std::fprintf(stderr, "nyxweb: %s\n", NyxUtils::String::ToStdUtf8(text).c_str());
    });
    NyxComponent::MessageMgr::SetConfirmationHandler([](unsigned int, const NyxStringT<wchar_t>& text) {
        // Without a terminal the answer is No and nothing is read, so piped input is not consumed
        // as an answer.
        if (!IsTerminal(stdin)) {
            std::fprintf(stderr, "nyxweb: %s: standard input is no terminal, so the answer is No\n",
                         NyxUtils::String::ToStdUtf8(text).c_str());
            return static_cast<int>(NyxComponent::MessageMgr::AnswerNo);
        }
        std::string answer =
            ReadLineFromTerminal((NyxUtils::String::ToStdUtf8(text) + " [y/N] ").c_str(), true);
        // Only the first letter counts; an empty line or the end of input means No.
        bool yes = !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
        return static_cast<int>(yes ? NyxComponent::MessageMgr::AnswerYes
                                    : NyxComponent::MessageMgr::AnswerNo);
    });
}

std::string WithCredentials(const std::string& url, const std::string& user)
{
    challengeUser = user;
    auto scheme = url.find("://");
    // Text without "://" comes back unchanged and no password is asked for, though the user is
    // already stored.
    if (scheme == std::string::npos)
        return url;
    // Both parts are encoded so that a ':', '@' or '/' in them cannot be taken for a separator:
    // the user "a:b" is written as a%3Ab.
    return url.substr(0, scheme + 3) + PercentEncoded(user) + ":" + PercentEncoded(Password()) + "@" +
           url.substr(scheme + 3);
}

void AnswerChallengesAs(const std::string& user)
{
    challengeUser = user;
#ifndef _WIN32
    WinPortSetInternetErrorDlgHandler(&AnswerChallenge);
#endif
}

std::string ReadSecret(const char* variable, const char* prompt)
{
    // A variable that is set but empty counts as unset and leads to the prompt.
    if (const char* value = std::getenv(variable); value && *value)
        return value;
    return ReadLineFromTerminal(prompt, false);
}

} // namespace NyxTool
