// get, head, resolve and post: the HTTP client's requests and responses.
#include "CommandLine.h"
#include "HttpExchange.h"
#include "LocalInput.h"
#include "Output.h"
#include "ResponseOutput.h"

#include <FormData.h>
#include <HttpHelpers.h>
#include <NyxPath.h>
#include <NyxStream.h>
#include <NyxText.h>

#include <memory>

namespace NyxTool {

namespace {

// -i and -D: the head to --dump-header FILE, else with -i to standard output, or to standard error
// when the body goes to a file, so that it never mixes into a saved body.
void WriteHead(const Arguments& args, const NyxWeb::Http::Response& response)
{
    // --dump-header wins over -i: with both given, the head goes to the named file and is not
    // printed a second time.
    if (args.Has("--dump-header")) {
        std::FILE* out = OpenHeadFile(args.Get("--dump-header"));
        // The stream is buffered, so a full disk may show only when fclose flushes it; that is why
        // its result is checked. Standard output stays open because the body may still be written
        // there.
        PrintHead(response, out);
        if (out != stdout && std::fclose(out) != 0)
            throw CommandError{"cannot write '" + args.Get("--dump-header") + "'", ExitCode::WriteError};
    } else if (args.Has("-i")) {
        // "-o -" counts as standard output, so the head then goes there too, ahead of the body.
        bool toFile = !args.Get("-o").empty() && args.Get("-o") != "-";
        PrintHead(response, toFile ? stderr : stdout);
    }
}

// Expects a response that Run has already returned from the same exchange, since ReadBody reads
// that exchange's body. The status check comes first: with --fail, a 404 throws before a head is
// written or the body output is set up.
int Deliver(const Arguments& args, Exchange& exchange, const NyxWeb::Http::Response& response)
{
    if (args.Has("--fail"))
        FailOnErrorStatus(response);
    WriteHead(args, response);
    BodyOutput out(args.Get("-o"));
    exchange.ReadBody([&out](const char* data, size_t size) { out.Write(data, size); });
    // Reached only when ReadBody has returned normally; a failed transfer throws past it, leaving
    // the clean-up to the destructor.
    out.Close();
    return 0;
}

int Get(const Arguments& args)
{
    ExchangeSettings settings = CommonSettings(args, "GET");
    // The ranges are passed on as text. Exchange parses them while building the request, so a
    // malformed one throws from Run, not from here.
    settings.ranges = args.All("--range");
    Exchange exchange(std::move(settings));
    return Deliver(args, exchange, exchange.Run());
}

// Does without Deliver because there is no body to read: the head itself is the output, on
// standard output. With --fail, an error status throws before anything is printed.
int Head(const Arguments& args)
{
    Exchange exchange(CommonSettings(args, "HEAD"));
    const NyxWeb::Http::Response& response = exchange.Run();
    if (args.Has("--fail"))
        FailOnErrorStatus(response);
    PrintHead(response, stdout);
    return 0;
}

// The final status is not checked, so a chain that ends in a 404 still prints its URL and returns
// 0. A transport failure or too many redirects throws from Run before the URL is printed.
int Resolve(const Arguments& args)
{
    std::string method = args.Get("--method", "HEAD");
    Exchange exchange(CommonSettings(args, method));
    exchange.Run();
    std::puts(exchange.FinalUrl().c_str());
    return 0;
}

// Expects a spec that starts with '@', which is cut off unchecked; AddFormFields tests for it
// before calling. The option name serves the error text only.
std::unique_ptr<NyxWeb::Http::FormData::FilePart> FilePart(const std::string& spec, const std::string& option)
{
    // @path[;type=MEDIA]
    std::string path = spec.substr(1), type;
    // Splits at the first ";type=", whose length is the 6 skipped: "@a.png;type=image/png" gives
    // the path "a.png" and the type "image/png".
    if (auto semi = path.find(";type="); semi != std::string::npos) {
        type = path.substr(semi + 6);
        path = path.substr(0, semi);
    }
    if (path.empty())
        throw UsageError{option + " needs name=@path[;type=MEDIA], not '" + spec + "'"};
    NyxUtils::Stream stream = NyxUtils::FileStream::OpenForRead(Wide(path));
    if (!stream)
        throw CommandError{"cannot read '" + path + "'", ExitCode::ReadError};
    // Also covers an empty type, as in "@a.png;type=", which falls back to the file's extension.
    if (type.empty())
        type =
            Utf8(NyxUtils::MimeUtils::GetMimeTypeFromFileExtension(SystemIO::Path::GetExtension(Wide(path))));
    // The part carries the file name alone, so the directories of the local path are not sent.
    return std::make_unique<NyxWeb::Http::FormData::FilePart>(
        stream, NyxStringT<char>(Utf8(SystemIO::Path::GetFileName(Wide(path))).c_str()), type.c_str());
}

// --form name=value and name=@path (a file, as curl's -F takes it), --file name=@path.
void AddFormFields(const Arguments& args, NyxWeb::Http::FormData::Multipart& body)
{
    // Splits at the first '=', so "a=b=c" is the field "a" with the value "b=c". A missing '=' or
    // an empty name is a usage error, but "a=" is a valid empty field for --form. For --file the
    // value must start with '@'; "a=" fails there because the empty rest does not compare equal to
    // "@".
    auto add = [&body](const std::string& field, const std::string& option, bool fileOnly) {
        auto eq = field.find('=');
        if (eq == std::string::npos || eq == 0 || (fileOnly && field.compare(eq + 1, 1, "@") != 0))
            throw UsageError{option + " needs " +
                             (fileOnly ? "name=@path[;type=MEDIA]" : "name=value or name=@path") + ", not '" +
                             field + "'"};
        std::string name = field.substr(0, eq), value = field.substr(eq + 1);
        if (!value.empty() && value[0] == '@')
            body.AddPart(name.c_str(), FilePart(value, option));
        else
            body.AddPart(name.c_str(), std::make_unique<NyxWeb::Http::FormData::SimplePart>(value.c_str()));
    };
    // Parts are added by option, not in command-line order: the --form fields come first, then the
    // --file ones, each group in the order of its list.
    for (const auto& field : args.All("--form"))
        add(field, "--form", false);
    for (const auto& field : args.All("--file"))
        add(field, "--file", true);
}

int Post(const Arguments& args)
{
    // Adds up bools, with --form and --file together counting as one source since they fill the
    // same multipart body. --text with --file gives 2 and no source gives 0; both are refused.
    int bodies = args.Has("--text") + args.Has("--data-file") + (args.Has("--form") || args.Has("--file"));
    if (bodies != 1)
        throw UsageError{"post needs exactly one of --text, --data-file, or --form/--file"};
    if (args.Has("--no-redirect") && args.Has("--resolve-first"))
        throw UsageError{"--no-redirect and --resolve-first exclude each other"};
    ExchangeSettings settings = CommonSettings(args, "POST");
    if (args.Has("--text")) {
        std::string text = args.Get("--text");
        // Only the exact text "@-" means standard input; other text starting with '@' is posted as
        // it stands.
        settings.body = text == "@-" ? ReadAll("-") : text;
        settings.contentType = "text/plain; charset=utf-8";
    } else if (args.Has("--data-file")) {
        settings.body = ReadAll(args.Get("--data-file"));
        settings.contentType = "application/octet-stream";
    } else {
        NyxWeb::Http::FormData::Multipart form;
        AddFormFields(args, form);
        NyxUtils::Memory::Buffer buffer(0);
        form.WriteTo(buffer);
        // Built with an explicit size because an uploaded file may contain zero bytes, at which a
        // plain C string would end.
        settings.body = std::string(reinterpret_cast<const char*>(buffer.GetData()), buffer.GetSize());
        // Taken from the form object because a multipart type has to name the boundary that
        // separates the parts of this very body.
        settings.contentType = form.ContentType().GetString();
        if (args.Has("--resolve-first")) {
            settings.url = Utf8(NyxWeb::Http::Resolve(Wide(settings.url), L"GET"));
            // The URL is already resolved, so a further redirect answer is delivered as the
            // result, not followed. Following a 301, 302 or 303 would turn the POST into a GET and
            // drop the form.
            settings.followRedirects = false;
        }
    }
    // Comes after the branches so that an explicit --type replaces the default each of them sets.
    if (args.Has("--type"))
        settings.contentType = args.Get("--type");
    Exchange exchange(std::move(settings));
    return Deliver(args, exchange, exchange.Run());
}

// Puts the command's own options before the shared ones, which is the order the help, man page and
// completion list them in.
std::vector<OptionSpec> With(std::vector<OptionSpec> own)
{
    for (auto& option : ExchangeOptions())
        own.push_back(option);
    return own;
}

// The handlers look options up by the first field, so code asks for "-i" and "--dump-header", not
// "--include" or "-D". Renaming a first field means changing those lookups too.
const OptionSpec Include{"-i", "", "--include",
                         "print the response head first (on standard error when -o names a file)"};
const OptionSpec DumpHeader{"--dump-header", "FILE", "-D",
                            "write the response head to FILE ('-': standard output)"};
const OptionSpec FailOption{"--fail", "", "-f", "exit 22 on an HTTP status of 400 or more, writing no body"};
const OptionSpec OutputOption{
    "-o", "FILE", "--output",
    "write the body to FILE ('-': standard output even when binary; default: standard "
    "output, refusing binary on a terminal)"};

} // namespace

// Ties each command name to its handler and options. An option listed here takes effect only where
// a handler or CommonSettings asks for it by the same name.
std::vector<Command> HttpCommands()
{
    return {
        {"get", "fetch a URL", "URL [options]",
         "  Sends a GET and writes the body to standard output or FILE. Redirects are followed.",
         With({OutputOption,
               Include,
               DumpHeader,
               FailOption,
               {"--range", "A-B|A-|-N", "", "ask for these bytes only (decimal)", true}}),
         1, 1, &Get},
        {"head", "show a URL's response head", "URL [options]",
         "  Sends a HEAD and prints the status line and the headers.", With({FailOption}), 1, 1, &Head},
        {"resolve", "follow a URL's redirects", "URL [options]",
         "  Follows 301, 302, 303, 307 and 308 answers and prints the URL where they end.",
         With({{"--method", "M", "", "the method of each hop (default: HEAD)"}}), 1, 1, &Resolve},
        {"post", "post text, a file or a form",
         "URL (--text T | --data-file F | --form name=value|name=@path... --file name=@path...) [options]",
         "  Posts the body and writes the answer to standard output or FILE. --resolve-first finds the end "
         "of\n"
         "  the URL's redirects (with GETs) before posting a form there.",
         With({{"--text", "T", "", "post the text T as UTF-8 text/plain ('@-': read it from standard input)"},
               {"--data-file", "F", "",
                "post the bytes of file F as application/octet-stream ('-': standard input)"},
               {"--type", "MEDIA", "",
                "the Content-Type of the body (default: as above; forms: multipart/form-data)"},
               {"--form", "name=value", "-F", "a form field; name=@path[;type=MEDIA] uploads a file", true},
               {"--file", "name=@path", "",
                "a form file field, [;type=MEDIA] (default: by the file's extension)", true},
               {"--resolve-first", "", "", "resolve the URL's redirects before posting a form"},
               OutputOption,
               Include,
               DumpHeader,
               FailOption}),
         1, 1, &Post},
    };
}

} // namespace NyxTool
