// json, sign and stats-upload: the web-service helpers.
#include "CommandLine.h"
#include "Output.h"
#include "ToolHost.h"

#include <AssertsStatisticServer.h>
#include <JsonRequests.h>
#include <NyxPath.h>
#include <WebService.h>

#include <algorithm>
#include <filesystem>

namespace NyxTool {

namespace {

void PrettyPrint(const Json::Variant& value, std::string& out, int depth)
{
    std::string indent(static_cast<size_t>(depth + 1) * 2, ' '), closing(static_cast<size_t>(depth) * 2, ' ');
    if (value.IsObject() && !value.AsObject().IsEmpty()) {
        out += "{\n";
        const Json::Object& object = value.AsObject();
        for (int i = 0; i < object.GetSize(); ++i) {
            out += indent + Utf8(Json::ValueToString(Json::Variant(object.GetValueName(i)), false)) + ": ";
            PrettyPrint(object.GetValueAt(i), out, depth + 1);
            out += i + 1 < object.GetSize() ? ",\n" : "\n";
        }
        out += closing + "}";
    } else if (value.IsArray() && !value.AsArray().IsEmpty()) {
        out += "[\n";
        const Json::Array& array = value.AsArray();
        for (int i = 0; i < array.GetSize(); ++i) {
            out += indent;
            PrettyPrint(array.GetAt(i), out, depth + 1);
            out += i + 1 < array.GetSize() ? ",\n" : "\n";
        }
        out += closing + "]";
    } else {
        out += Utf8(Json::ValueToString(value, false));
    }
}

int JsonCall(const Arguments& args)
{
    InstallHost();
    Json::Variant body;
    bool hasBody = args.Has("--body");
    if (hasBody) {
        NyxStringT<wchar_t> error;
        if (!Json::Parse(Wide(args.Get("--body")), body, error))
            throw UsageError{"--body is not JSON: " + Utf8(error)};
    }
    Json::Variant reply;
    NyxStringT<wchar_t> error;
    bool ok = NyxWeb::Http::SendJsonRequest(Wide(args.positional[0]), reply, hasBody ? &body : nullptr, &error,
                                            Language(args.Get("--lang")), {}, Timeout(args.Get("--timeout")));
    if (!reply.IsNull() || ok) {
        std::string text;
        PrettyPrint(reply, text, 0);
        std::puts(text.c_str());
    }
    if (!ok)
        throw CommandError{error.IsEmpty() ? std::string("the request failed") : Utf8(error)};
    return 0;
}

int Sign(const Arguments& args)
{
    std::string secret = ReadSecret("NYXWEB_SIGNING_SECRET", "signing secret: ");
    if (secret.empty())
        throw UsageError{"no signing secret: set NYXWEB_SIGNING_SECRET or type it on standard input"};
    std::vector<std::string> params = args.All("--param");
    Json::Object object;
    for (const auto& param : params) {
        auto eq = param.find('=');
        if (eq == std::string::npos || eq == 0)
            throw UsageError{"--param needs name=value, not '" + param + "'"};
        object.AddValue(Wide(param.substr(0, eq)), Json::Variant(Wide(param.substr(eq + 1))));
    }
    NyxStringT<wchar_t> url = NyxWeb::WebService::EncodeURLForWebService(Wide(args.positional[0]), Wide(secret),
                                                                          params.empty() ? nullptr : &object);
    std::puts(Utf8(url).c_str());
    if (!params.empty()) {
        std::string text;
        PrettyPrint(Json::Variant(object), text, 0);
        std::puts(text.c_str());
    }
    return 0;
}

int StatsUpload(const Arguments& args)
{
    InstallHost();
    NyxStringT<wchar_t> folder = Wide(args.positional[1]);
    std::error_code ec;
    if (!std::filesystem::is_directory(args.positional[1], ec))
        throw CommandError{"'" + args.positional[1] + "' is not a folder"};
    // Only what the upload collects counts: archives it clears away unsent, links and pipes it
    // leaves alone.
    auto before = NyxWeb::AssertsStatisticServer::CollectStatisticsFiles(folder);
    NyxWeb::AssertsStatisticServer::SendAssertsStatistic(Wide(args.positional[0]), folder);
    auto after = SystemIO::File::Find(folder, L"*", false, false);
    size_t sent = 0;
    for (const auto& file : before)
        sent += std::find(after.begin(), after.end(), file) == after.end();
    std::printf("sent and removed %zu file(s); %zu file(s) stay in the folder\n", sent, before.size() - sent);
    return before.empty() || sent ? 0 : 1;
}

} // namespace

std::vector<Command> ServiceCommands()
{
    const OptionSpec help{"--help", false, "-h"};
    return {
        {"json", "call a JSON web service",
         "nyxweb json URL [--body JSON] [--timeout SECONDS] [--lang ID]\n"
         "  GETs the URL (or POSTs --body as UTF-8 JSON) and pretty-prints the JSON reply; on failure\n"
         "  prints the reason in one line and exits 1.",
         {{"--body", true, ""}, {"--timeout", true, ""}, {"--lang", true, ""}, help}, 1, 1, &JsonCall},
        {"sign", "sign a web-service URL",
         "nyxweb sign URL [--param name=value]...\n"
         "  Prints the URL signed with the secret from NYXWEB_SIGNING_SECRET (or standard input; never the\n"
         "  command line). With parameters, the URL stays and the parameters to send are printed as JSON.",
         {{"--param", true, ""}, help}, 1, 1, &Sign},
        {"stats-upload", "upload a folder of assert statistics",
         "nyxweb stats-upload URL FOLDER\n"
         "  Zips the folder's regular files (not links, pipes or old archives), uploads them to URL and\n"
         "  removes them once the server confirms.",
         {help}, 2, 2, &StatsUpload},
    };
}

} // namespace NyxTool
