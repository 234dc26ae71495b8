/*
 * Runs an HTTP request for a command and follows its redirects one hop at a time. CommonSettings
 * turns the arguments into settings and sets up the host, trace and trust store, so it comes
 * before an Exchange is made. Run then loops over Send, which builds a fresh request for each hop,
 * and leaves the last response in the object for ReadBody to stream out. One deadline spans the
 * hops and the body, and failures leave as CommandError or UsageError, with Fail putting an
 * expired deadline before other causes.
 */
#include "HttpExchange.h"

#include "Output.h"
#include "ToolHost.h"
#include "TrustStore.h"
#include "WireTrace.h"

#include <NyxBuffer.h>
#include <NyxUrl.h>

#include <algorithm>
#include <cctype>
#include <vector>

namespace NyxTool {

namespace {

// Counts redirects, not requests: the first request is hop 0, so up to 21 requests go out and a
// further redirect throws. The help text of --no-redirect repeats the 20 as a literal.
constexpr int MaxRedirects = 20;

// Other 3xx answers, such as 304, are final responses and go back to the caller.
bool IsRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string SchemeOf(const std::string& url)
{
    std::string scheme = url.substr(0, url.find(':'));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return scheme;
}

} // namespace

std::string WithoutCredentials(const std::string& url)
{
    auto authority = url.find("://");
    if (authority == std::string::npos)
        return url;
    auto at = url.find('@', authority + 3), slash = url.find('/', authority + 3);
    if (at == std::string::npos || (slash != std::string::npos && at > slash))
        return url;
    return url.substr(0, authority + 3) + url.substr(at + 1);
}

namespace {

// Accepts three forms: "0-499" is a range with both ends, "500-" runs to the end, and "-200" means
// the last 200 bytes. A text without a dash, a lone "-" and one with a second dash are usage
// errors.
void AddRange(NyxWeb::Http::Request& request, const std::string& range)
{
    auto dash = range.find('-');
    std::string first = dash == std::string::npos ? "" : range.substr(0, dash);
    std::string last = dash == std::string::npos ? "" : range.substr(dash + 1);
    if (dash == std::string::npos || (first.empty() && last.empty()) ||
        first.find('-') != std::string::npos || last.find('-') != std::string::npos)
        throw UsageError{"--range needs A-B, A- or -N, not '" + range + "'"};
    if (first.empty()) {
        // The one-argument call tells the two open forms apart by sign: negative for the last N
        // bytes, positive for a start offset.
        request.AddRange(-static_cast<int64_t>(Number("--range", last)));
    } else if (last.empty()) {
        request.AddRange(static_cast<int64_t>(Number("--range", first)));
    } else {
        // Both ends are included, so "5-5" is a valid range of one byte and only b < a is refused.
        long long a = Number("--range", first), b = Number("--range", last);
        if (b < a)
            throw UsageError{"--range '" + range + "' is not a range of bytes"};
        request.AddRange(static_cast<uint64_t>(a), static_cast<uint64_t>(b));
    }
}

// Scheme, host and port, as a redirect compares them.
std::string OriginOf(const std::string& url)
{
    SystemIO::URL parsed(Wide(url));
    return SchemeOf(url) + "://" + Utf8(parsed.GetHostName()) + ":" + std::to_string(parsed.GetPortNumber());
}

// Credentials the user gave as headers are for the server they asked for, as curl keeps them.
bool IsCredentialHeader(const std::string& name)
{
    // Header names are case-insensitive, so "COOKIE" has to match as well.
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return lower == "authorization" || lower == "cookie" || lower == "proxy-authorization";
}

// Headers other than the credential ones go along to whatever origin a redirect leads to.
void AddHeader(NyxWeb::Http::Request& request, const std::string& header, bool sameOrigin)
{
    auto [name, value] = ParseHeader(header);
    if (sameOrigin || !IsCredentialHeader(name))
        request.AppendHeader(Wide(name), Wide(value));
}

} // namespace

// Needs at least one positional argument, the URL. Has effects beyond the returned value: it
// installs the host and sets the wire trace and trust store before a request exists.
ExchangeSettings CommonSettings(const Arguments& args, const std::string& method)
{
    InstallHost();
    TraceWire(args.Has("--verbose"));
    UseTrustStore(args);
    ExchangeSettings settings;
    settings.method = method;
    settings.url = args.positional[0];
    // Other schemes are refused here; a malformed http URL is the platform's to refuse, in its words.
    std::string scheme = SchemeOf(settings.url);
    // The second test wants "://" right after the scheme. "http:/x" has the scheme "http" but no
    // "://", so it is refused although the scheme matches.
    if ((scheme != "http" && scheme != "https") || settings.url.find("://") != scheme.size())
        throw CommandError{"not an http:// or https:// URL: '" + WithoutCredentials(settings.url) + "'",
                           ExitCode::UrlMalformed};
    // Comes after the URL check, so a bad URL is reported before the user name is dealt with. From
    // here on the URL may carry a password and must pass through WithoutCredentials before it is
    // shown.
    if (args.Has("--user"))
        settings.url = WithCredentials(settings.url, args.Get("--user"));
    settings.headers = args.All("--header");
    settings.followRedirects = !args.Has("--no-redirect");
    settings.timeout = Seconds("--timeout", args.Get("--timeout"));
    settings.maxTime = Seconds("--max-time", args.Get("--max-time"));
    settings.language = Language(args.Get("--lang"));
    settings.progress = args.Has("--progress");
    // A bad header is a usage error before anything is sent.
    for (const auto& header : settings.headers)
        ParseHeader(header);
    return settings;
}

std::vector<OptionSpec> ExchangeOptions()
{
    std::vector<OptionSpec> options = {
        {"--header", "'NAME: VALUE'", "-H", "send this request header", true},
        {"--no-redirect", "", "",
         "do not follow 301, 302, 303, 307 and 308 answers (followed by default, 20 at most)"},
        {"--timeout", "SECONDS", "",
         "bound each connect, send and wait for data (decimal, fractions allowed; "
         "default: the platform's)"},
        {"--max-time", "SECONDS", "-m",
         "bound the whole operation, redirects and body included (default: none)"},
        {"--lang", "ID", "", "language of error texts, decimal or 0x hex (default: 0x0400, the user's)"},
        {"--user", "NAME", "-u",
         "answer a 401 as NAME; the password comes from NYXWEB_PASSWORD or the terminal"},
        {"--verbose", "", "-v", "print the request and response heads and redirects on standard error"},
        {"--progress", "", "", "draw the progress bar even when standard error is no terminal"},
    };
    // The trust options and the help option go last, so they close the list in each command's
    // help.
    for (auto& option : TrustOptions())
        options.push_back(option);
    options.push_back(HelpOption());
    return options;
}

// The parameter hides the member of the same name and has been moved from, hence this->settings.
// It relies on settings being declared first in the class, as members are initialized in
// declaration order.
Exchange::Exchange(ExchangeSettings settings)
    : settings(std::move(settings)), deadline(this->settings.maxTime),
      uploadBar("upload", this->settings.progress), downloadBar("download", this->settings.progress)
{
}

// The request is destroyed before the deadline, which is declared earlier, so the deadline has to
// let go of its pointer first.
Exchange::~Exchange()
{
    deadline.Watch(nullptr);
}

// Makes one hop and returns false on a failed response, leaving it in the member for Fail to
// report. The method and body may differ from the settings after a redirect.
bool Exchange::Send(const std::string& url, const std::string& method, bool withBody)
{
    // The assignment below destroys the previous hop's request, so the deadline must stop watching
    // it and the old response is dropped first.
    deadline.Watch(nullptr);
    response = NyxWeb::Http::Response();
    NyxStringT<wchar_t> wideMethod = Wide(method);
    request = std::make_unique<NyxWeb::Http::Request>(Wide(url), wideMethod.GetString());
    // Compares with the URL the exchange started from, not with the previous hop. Going from
    // origin A to B and back to A leaves credential headers out at B and sends them again at A.
    bool sameOrigin = OriginOf(url) == OriginOf(settings.url);
    for (const auto& header : settings.headers)
        AddHeader(*request, header, sameOrigin);
    for (const auto& range : settings.ranges)
        AddRange(*request, range);
    if (withBody) {
        if (!settings.contentType.empty())
            request->SetContentType(Wide(settings.contentType));
        NyxUtils::Memory::Buffer buffer(0);
        // Copies the body and keeps the original in the settings, because a 307 or 308 has to send
        // it again on the next hop.
        buffer.Append(settings.body->data(), settings.body->size(), 1);
        request->SetRequestBody(std::move(buffer));
        // Capturing this is sound because an Exchange can be neither copied nor moved: it holds a
        // unique_ptr and declares a destructor.
        request->SetRequestProgressCallback([this](uint64_t done, uint64_t total) {
            uploadBar.Update(done, total);
            return true;
        });
    }
    request->SetResponseProgressCallback([this](uint64_t done, uint64_t total) {
        downloadBar.Update(done, total);
        return true;
    });
    // The library must hand back each redirect answer for the loop in Run to act on it.
    request->SetAllowAutoRedirect(false);
    request->SetTimeout(settings.timeout);
    request->SetUILanguage(settings.language);
    // Watched from just before the blocking call, so that --max-time also covers connecting and
    // sending.
    deadline.Watch(request.get());
    response = request->GetResponse();
    uploadBar.Finish();
    return !response.IsFailed();
}

NyxWeb::Http::Response& Exchange::Run()
{
    std::string url = settings.url, method = settings.method;
    bool withBody = settings.body.has_value();
    for (int hop = 0;; ++hop) {
        if (!Send(url, method, withBody))
            Fail();
        int status = response.GetStatusCode();
        // Set before the returns below, so FinalUrl names the last URL answered even when a
        // redirect is not followed.
        finalUrl = url;
        if (!settings.followRedirects || !IsRedirect(status))
            return response;
        std::string location = Utf8(response.GetHeader(L"Location"));
        // A relative Location is resolved against the current hop, not the starting URL. Without a
        // usable one, the redirect answer itself is the result.
        std::string next = location.empty() ? "" : Utf8(SystemIO::URL::Combine(Wide(url), Wide(location)));
        if (next.empty())
            return response;
        if (hop == MaxRedirects)
            throw CommandError{"more than " + std::to_string(MaxRedirects) + " redirects",
                               ExitCode::TooManyRedirects};
        // Going from http to https is allowed; only the way down is refused, before a request is
        // sent there.
        if (SchemeOf(url) == "https" && SchemeOf(next) != "https")
            throw CommandError{"refused the redirect from https to " + WithoutCredentials(next) +
                                   ": it would leave TLS",
                               ExitCode::ProtocolError};
        // A 303 asks for a GET; so do 301 and 302 after a POST, as every browser and curl take them.
        if ((status == 303 && method != "HEAD") || ((status == 301 || status == 302) && method == "POST")) {
            // A 302 after a POST goes on as a GET without body or Content-Type, while a 307
            // repeats the POST with both. A HEAD stays a HEAD even after a 303.
            method = "GET";
            withBody = false;
        }
        TraceNote("following the " + std::to_string(status) + " redirect to " + WithoutCredentials(next));
        url = next;
    }
}

void Exchange::ReadBody(const std::function<void(const char*, size_t)>& out)
{
    NyxUtils::Stream body = response.GetResponseStream();
    std::vector<char> buffer(64 * 1024);
    // The loop ends alike at the end of the body, on a read error and when there is no stream; the
    // check after it tells them apart. By then the bytes read so far have already gone to out.
    for (uint64_t read = 0; body && body.Read(buffer.data(), buffer.size(), read) && read;)
        if (out)
            out(buffer.data(), static_cast<size_t>(read));
    downloadBar.Finish();
    if (response.IsFailed() || deadline.Expired())
        Fail();
}

std::string Exchange::FinalUrl() const
{
    return WithoutCredentials(finalUrl);
}

// A status of 399 passes; a 404 throws with a text such as "HTTP 404 Not Found".
void FailOnErrorStatus(const NyxWeb::Http::Response& response)
{
    if (response.GetStatusCode() >= 400)
        throw CommandError{"HTTP " + std::to_string(response.GetStatusCode()) + " " +
                               Utf8(response.GetStatusText()),
                           ExitCode::HttpError};
}

void Exchange::Fail() const
{
    // Asked first so that running out of time is reported as such and not as whatever failure the
    // response holds. With --max-time 1.5 the text says 1500 ms.
    if (deadline.Expired())
        throw CommandError{"the operation timed out after " +
                               std::to_string(deadline.Limit().InMilliseconds()) + " ms (--max-time)",
                           ExitCode::TimedOut};
    // Must not return, since Fail is declared noreturn and Run goes on to use the response right
    // after calling it.
    FailWith(response);
}

} // namespace NyxTool
