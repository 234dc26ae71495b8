#pragma once
// The host side the tool gives the library: its application interface (User-Agent), message boxes
// on the terminal, and credentials for servers that ask for them.
#include <string>

namespace NyxTool {

// Installs the application interface and the message-box handlers for the whole run.
void InstallHost();

// From now on, a server's 401 challenge is answered with `user` and a password read from the
// environment variable NYXWEB_PASSWORD or, on a terminal, typed without echo. Never from the command
// line, which every user of the machine can read.
void AnswerChallengesAs(const std::string& user);

// A secret from an environment variable or, failing that, the first line of standard input.
std::string ReadSecret(const char* variable, const char* prompt);

// "nyxweb/<version>"
std::string UserAgent();

} // namespace NyxTool
