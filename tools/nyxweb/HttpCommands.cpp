// get, head, resolve and post: the HTTP client's requests, responses and one-call helpers.
#include "CommandLine.h"
#include "Output.h"
#include "ProgressBar.h"
#include "ToolHost.h"

#include <HttpHelpers.h>
#include <NyxPath.h>
#include <NyxStream.h>
#include <NyxText.h>

#include <memory>

namespace NyxTool {

namespace {

// Bodies at least this large get a progress bar (when standard error is a terminal).
constexpr int64_t ProgressThreshold = 1 << 20;

void AddRange(NyxWeb::Http::Request& request, const std::string& range)
{
    auto dash = range.find('-');
    if (dash == std::string::npos)
        throw UsageError{"--range needs A-B, A- or -N, not '" + range + "'"};
    std::string first = range.substr(0, dash), last = range.substr(dash + 1);
    if (first.empty() && last.empty())
        throw UsageError{"--range needs A-B, A- or -N, not '" + range + "'"};
    if (first.empty()) {
        request.AddRange(-static_cast<int64_t>(Number("--range", last)));
    } else if (last.empty()) {
        request.AddRange(static_cast<int64_t>(Number("--range", first)));
    } else {
        long long a = Number("--range", first), b = Number("--range", last);
        if (a < 0 || b < a)
            throw UsageError{"--range '" + range + "' is not a range of bytes"};
        request.AddRange(static_cast<uint64_t>(a), static_cast<uint64_t>(b));
    }
}

void AddHeader(NyxWeb::Http::Request& request, const std::string& header)
{
    auto colon = header.find(':');
    if (colon == std::string::npos || colon == 0)
        throw UsageError{"--header needs 'Name: value', not '" + header + "'"};
    std::string value = header.substr(colon + 1);
    value.erase(0, value.find_first_not_of(" \t"));
    request.AppendHeader(Wide(header.substr(0, colon)), Wide(value));
}

std::FILE* OpenOutput(const std::string& path)
{
    if (path.empty() || path == "-")
        return stdout;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        throw CommandError{"cannot create '" + path + "'"};
    return file;
}

// The URL to send to, with the --user credentials in it when given.
NyxStringT<wchar_t> Prepare(const Arguments& args)
{
    InstallHost();
    const std::string& url = args.positional[0];
    return Wide(args.Has("--user") ? WithCredentials(url, args.Get("--user")) : url);
}

int Get(const Arguments& args)
{
    NyxWeb::Http::Request request(Prepare(args), nullptr);
    for (const auto& range : args.All("--range"))
        AddRange(request, range);
    for (const auto& header : args.All("--header"))
        AddHeader(request, header);
    request.SetTimeout(Timeout(args.Get("--timeout")));
    request.SetUILanguage(Language(args.Get("--lang")));

    ProgressBar bar("get");
    NyxWeb::Http::Response response = request.GetResponse();
    if (response.GetContentLengthIfAvailable() >= ProgressThreshold)
        request.SetResponseProgressCallback([&bar](uint64_t done, uint64_t total) {
            bar.Update(done, total);
            return true;
        });
    if (response.IsFailed())
        return Outcome(response);
    if (args.Has("-i"))
        PrintHead(response, stdout);
    std::FILE* out = OpenOutput(args.Get("-o"));
    CopyBody(response, out);
    bar.Finish();
    if (out != stdout && std::fclose(out) != 0)
        throw CommandError{"cannot write '" + args.Get("-o") + "'"};
    return Outcome(response);
}

int Head(const Arguments& args)
{
    NyxWeb::Http::Response response =
        NyxWeb::Http::Head(Prepare(args), Language(args.Get("--lang")), Timeout(args.Get("--timeout")));
    if (!response.IsFailed())
        PrintHead(response, stdout);
    return Outcome(response);
}

int Resolve(const Arguments& args)
{
    InstallHost();
    std::string method = args.Get("--method");
    NyxStringT<wchar_t> wideMethod = Wide(method);
    std::puts(Utf8(NyxWeb::Http::Resolve(Wide(args.positional[0]), method.empty() ? nullptr : wideMethod.GetString()))
                  .c_str());
    return 0;
}

std::unique_ptr<NyxWeb::Http::FormData::FilePart> FileField(const std::string& spec, std::string& name)
{
    // name=@path[;type=MEDIA]
    auto eq = spec.find("=@");
    if (eq == std::string::npos || eq == 0)
        throw UsageError{"--file needs name=@path[;type=MEDIA], not '" + spec + "'"};
    name = spec.substr(0, eq);
    std::string path = spec.substr(eq + 2), type;
    if (auto semi = path.find(";type="); semi != std::string::npos) {
        type = path.substr(semi + 6);
        path = path.substr(0, semi);
    }
    NyxUtils::Stream stream = NyxUtils::FileStream::OpenForRead(Wide(path));
    if (!stream)
        throw CommandError{"cannot read '" + path + "'"};
    if (type.empty())
        type = Utf8(NyxUtils::MimeUtils::GetMimeTypeFromFileExtension(SystemIO::Path::GetExtension(Wide(path))));
    return std::make_unique<NyxWeb::Http::FormData::FilePart>(
        stream, NyxStringT<char>(Utf8(SystemIO::Path::GetFileName(Wide(path))).c_str()), type.c_str());
}

NyxWeb::Http::Response PostForm(const Arguments& args, const NyxStringT<wchar_t>& url, unsigned short lang,
                                NyxUtils::TimeDelta timeout)
{
    NyxWeb::Http::FormData::Multipart body;
    for (const auto& field : args.All("--form")) {
        auto eq = field.find('=');
        if (eq == std::string::npos || eq == 0)
            throw UsageError{"--form needs name=value, not '" + field + "'"};
        body.AddPart(field.substr(0, eq).c_str(),
                     std::make_unique<NyxWeb::Http::FormData::SimplePart>(field.substr(eq + 1).c_str()));
    }
    for (const auto& spec : args.All("--file")) {
        std::string name;
        auto part = FileField(spec, name);
        body.AddPart(name.c_str(), std::move(part));
    }
    if (args.Has("--resolve-first"))
        return NyxWeb::Http::PostWithRedirect(url, body, lang, timeout);
    return NyxWeb::Http::Post(url, body, lang, timeout, !args.Has("--no-redirect"));
}

int Post(const Arguments& args)
{
    int bodies = args.Has("--text") + args.Has("--data-file") + (args.Has("--form") || args.Has("--file"));
    if (bodies != 1)
        throw UsageError{"post needs exactly one of --text, --data-file, or --form/--file"};
    if (args.Has("--no-redirect") && args.Has("--resolve-first"))
        throw UsageError{"--no-redirect and --resolve-first exclude each other"};
    NyxStringT<wchar_t> url = Prepare(args);

    unsigned short lang = Language(args.Get("--lang"));
    NyxUtils::TimeDelta timeout = Timeout(args.Get("--timeout"));
    NyxStringT<wchar_t> type = Wide(args.Get("--type"));
    const wchar_t* contentType = type.IsEmpty() ? nullptr : type.GetString();

    NyxWeb::Http::Response response;
    if (args.Has("--text")) {
        response = NyxWeb::Http::Post(url, Wide(args.Get("--text")).GetString(), contentType, lang, timeout);
    } else if (args.Has("--data-file")) {
        std::string path = args.Get("--data-file");
        NyxUtils::Stream file = NyxUtils::FileStream::OpenForRead(Wide(path));
        NyxUtils::Memory::Buffer data;
        if (!file || !data.AppendFrom(file))
            throw CommandError{"cannot read '" + path + "'"};
        response = NyxWeb::Http::Post(url, std::move(data), contentType, lang, timeout, !args.Has("--no-redirect"));
    } else {
        response = PostForm(args, url, lang, timeout);
    }
    if (response.IsFailed())
        return Outcome(response);
    if (args.Has("-i"))
        PrintHead(response, stdout);
    CopyBody(response, stdout);
    return Outcome(response);
}

const std::vector<OptionSpec> Common = {
    {"--timeout", true, ""}, {"--lang", true, ""}, {"--user", true, ""}, {"--help", false, "-h"}};

std::vector<OptionSpec> With(std::vector<OptionSpec> own)
{
    own.insert(own.end(), Common.begin(), Common.end());
    return own;
}

} // namespace

std::vector<Command> HttpCommands()
{
    return {
        {"get", "fetch a URL",
         "nyxweb get URL [-o FILE] [-i] [--range A-B]... [--header 'Name: value']... [--timeout SECONDS]\n"
         "           [--lang ID] [--user NAME]\n"
         "  Sends a GET and writes the body to standard output or FILE. -i prints the status line and\n"
         "  headers first. --range may repeat (A-B, A- or -N). --user answers a 401 challenge; the\n"
         "  password comes from NYXWEB_PASSWORD or is asked for on the terminal.",
         With({{"-o", true, "--output"}, {"-i", false, "--include"}, {"--range", true, ""}, {"--header", true, "-H"}}),
         1, 1, &Get},
        {"head", "show a URL's response head",
         "nyxweb head URL [--timeout SECONDS] [--lang ID] [--user NAME]\n"
         "  Sends a HEAD and prints the status line and the headers.",
         With({}), 1, 1, &Head},
        {"resolve", "follow a URL's redirects",
         "nyxweb resolve URL [--method M]\n"
         "  Follows 301 and 302 answers (HEAD by default) and prints the URL where they end.",
         {{"--method", true, ""}, {"--help", false, "-h"}}, 1, 1, &Resolve},
        {"post", "post text, a file or a form",
         "nyxweb post URL (--text T | --data-file F [--type MEDIA] | --form name=value... --file name=@path[;type=MEDIA]...)\n"
         "           [--no-redirect | --resolve-first] [-i] [--timeout SECONDS] [--lang ID] [--user NAME]\n"
         "  Posts the body and writes the answer to standard output. --resolve-first finds the end of the\n"
         "  URL's redirects before posting a form there.",
         With({{"--text", true, ""}, {"--data-file", true, ""}, {"--type", true, ""}, {"--form", true, "-F"},
               {"--file", true, ""}, {"--no-redirect", false, ""}, {"--resolve-first", false, ""},
               {"-i", false, "--include"}}),
         1, 1, &Post},
    };
}

} // namespace NyxTool
