#pragma once
// The host side the tool gives the library: its application interface (User-Agent), message boxes
// on the terminal, and credentials for servers that ask for them.
#include <string>

namespace NyxTool {

// Installs the application interface and the message-box handlers for the whole run.
void InstallHost();

// Credentials for servers that ask (401): `user` and a password read from the environment variable
// NYXWEB_PASSWORD or, on a terminal, typed without echo; never from the command line, which every
// user of the machine can read. HTTP requests carry them in the URL they are given (the library
// hands a URL's user name and password to the platform, which answers the challenge); downloads
// that go through WinINet's error dialog get them from the dialog handler installed here.
std::string WithCredentials(const std::string& url, const std::string& user);
void AnswerChallengesAs(const std::string& user);

// A secret from an environment variable or, failing that, the first line of standard input.
std::string ReadSecret(const char* variable, const char* prompt);

// "nyxweb/<version>"
std::string UserAgent();

} // namespace NyxTool
