#pragma once
// One HTTP exchange of the tool: the request built from the command's settings, sent, and its
// redirects followed by hand (so that each hop shows in the verbose trace and --max-time covers all
// of them), then the final response, whose body the caller reads.
#include "CommandLine.h"
#include "Deadline.h"
#include "ProgressBar.h"

#include <HttpRequest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace NyxTool {

struct ExchangeSettings {
    std::string method = "GET";
    std::string url;
    std::vector<std::string> headers; // "Name: value"
    std::vector<std::string> ranges;  // "A-B", "A-" or "-N"
    std::optional<std::string> body;  // sent as it is
    std::string contentType;          // of the body
    bool followRedirects = true;
    NyxUtils::TimeDelta timeout;
    unsigned short language = 0x0400;
    NyxUtils::TimeDelta maxTime;
    bool progress = false; // a bar even when standard error is no terminal
};

// The settings the HTTP commands share: --header, --timeout, --max-time, --lang, --user, -v and
// --progress; also turns the wire trace on.
ExchangeSettings CommonSettings(const Arguments& args, const std::string& method);

class Exchange {
  public:
    explicit Exchange(ExchangeSettings settings);
    ~Exchange();

    // Sends and follows redirects (at most 20). A failure throws CommandError of its class.
    NyxWeb::Http::Response& Run();
    // Reads the final response's body to `out` (which may be null, to drain it); a failure throws.
    void ReadBody(const std::function<void(const char*, size_t)>& out);
    // Throws the CommandError of a failure of the current request, a time-out when --max-time ran out.
    [[noreturn]] void Fail() const;
    bool Expired() const { return deadline.Expired(); }
    // Where the redirects ended, without a user name and password.
    std::string FinalUrl() const;

  private:
    bool Send(const std::string& url, const std::string& method, bool withBody);

    ExchangeSettings settings;
    Deadline deadline;
    ProgressBar uploadBar;
    ProgressBar downloadBar;
    std::unique_ptr<NyxWeb::Http::Request> request;
    NyxWeb::Http::Response response;
    std::string finalUrl;
};

// Throws the HttpError CommandError for a status of 400 or more.
void FailOnErrorStatus(const NyxWeb::Http::Response& response);
// The URL without a user name and password, as output and traces may show it.
std::string WithoutCredentials(const std::string& url);

// The verbs of the options shared by get, head, post and json.
std::vector<OptionSpec> ExchangeOptions();

} // namespace NyxTool
