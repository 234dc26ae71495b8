// json, sign and stats-upload: the web-service helpers.
#include "CommandLine.h"
#include "HttpExchange.h"
#include "LocalInput.h"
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

// Appends `value` at the end of `out`, two blanks per level. The caller has already written the
// indent and the name, and adds the comma and line end afterwards, so a nested value starts on its
// name's line. At depth 0 an object's members are indented by two blanks and its brace by none.
// Empty objects and arrays take the last branch and stay on one line.
void PrettyPrint(const Json::Variant& value, std::string& out, int depth)
{
    std::string indent(static_cast<size_t>(depth + 1) * 2, ' '), closing(static_cast<size_t>(depth) * 2, ' ');
    if (value.IsObject() && !value.AsObject().IsEmpty()) {
        out += "{\n";
        const Json::Object& object = value.AsObject();
        for (int i = 0; i < object.GetSize(); ++i) {
            // The name is wrapped as a string value so that it is quoted and escaped by the same
            // code as the values.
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

// Sends the request, prints the reply, and only then turns an error into an exception, so that a
// service's JSON error reply still reaches standard output.
int JsonCall(const Arguments& args)
{
    ExchangeSettings settings = CommonSettings(args, args.Has("--body") ? "POST" : "GET");
    if (args.Has("--body")) {
        // Only the exact text "@-" reads standard input; anything else goes to the parser as it
        // stands.
        std::string text = args.Get("--body");
        if (text == "@-")
            text = ReadAll("-");
        Json::Variant body;
        NyxStringT<wchar_t> error;
        if (!Json::Parse(Wide(text), body, error))
            throw UsageError{"--body is not JSON: " + Utf8(error)};
        // The parsed value is written out again, so the service gets the library's form of the
        // JSON, not the text as typed, and a syntax error ends the command before anything is
        // sent.
        settings.body = Utf8(Json::ValueToString(body, false));
        settings.contentType = "application/json; charset=utf-8";
    }
    Exchange exchange(std::move(settings));
    NyxWeb::Http::Response& response = exchange.Run();
    // A service's answer is held whole to be parsed, so it is bounded as the library's JSON calls are.
    response.SetResponseDataLimit(NyxWeb::Http::MaxJsonResponseBytes);
    Json::Variant reply;
    NyxStringT<wchar_t> error;
    bool ok = NyxWeb::Http::ParseJsonResponse(response, reply, &error, {});
    // Checked after the parse call, so that a failure arising during it is caught too, and ahead
    // of the JSON error below, which would hide the real cause.
    if (exchange.Expired() || response.IsFailed())
        exchange.Fail();
    // `ok` lets a reply of plain null through, which IsNull alone cannot tell from no reply. A
    // reply that is not null is printed even when the call failed.
    if (!reply.IsNull() || ok) {
        std::string text;
        PrettyPrint(reply, text, 0);
        std::puts(text.c_str());
    }
    // A failure with status 404 gives HttpError; a 200 whose body does not parse gives
    // ProtocolError.
    if (!ok)
        throw CommandError{error.IsEmpty() ? std::string("the request failed") : Utf8(error),
                           response.GetStatusCode() >= 400 ? ExitCode::HttpError : ExitCode::ProtocolError};
    return 0;
}

// Signs without sending anything. The secret is asked for before the parameters are checked, and
// args.positional must hold the URL, as it is indexed without a test.
int Sign(const Arguments& args)
{
    std::string secret = ReadSecret("NYXWEB_SIGNING_SECRET", "signing secret: ");
    if (secret.empty())
        throw UsageError{"no signing secret: set NYXWEB_SIGNING_SECRET or type it on standard input"};
    std::vector<std::string> params = args.All("--param");
    Json::Object object;
    for (const auto& param : params) {
        // Splits at the first '=', so "a=b=c" is the name "a" with the value "b=c". An empty value
        // is allowed, an empty name is not.
        auto eq = param.find('=');
        if (eq == std::string::npos || eq == 0)
            throw UsageError{"--param needs name=value, not '" + param + "'"};
        // Each value is added as a string: "n=5" is signed and printed as "5" in quotes, not as a
        // number.
        object.AddValue(Wide(param.substr(0, eq)), Json::Variant(Wide(param.substr(eq + 1))));
    }
    // The object goes in by pointer and is printed after the call, so the JSON shows it as it
    // stands after signing. Without parameters a null pointer is passed instead of an empty
    // object.
    NyxStringT<wchar_t> url = NyxWeb::WebService::EncodeURLForWebService(
        Wide(args.positional[0]), Wide(secret), params.empty() ? nullptr : &object);
    std::puts(Utf8(url).c_str());
    if (!params.empty()) {
        std::string text;
        PrettyPrint(Json::Variant(object), text, 0);
        std::puts(text.c_str());
    }
    return 0;
}

// Learns what was sent by comparing the folder before and after the upload, as the send call's
// result is not used. args.positional must hold the URL and the folder.
int StatsUpload(const Arguments& args)
{
    // Comes before the upload so that the library's messages and questions during it have
    // handlers.
    InstallHost();
    NyxStringT<wchar_t> folder = Wide(args.positional[1]);
    std::error_code ec;
    // With the error_code overload a missing or unreadable path gives false instead of a
    // filesystem exception, so it ends in the tool's own read error.
    if (!std::filesystem::is_directory(args.positional[1], ec))
        throw CommandError{"'" + args.positional[1] + "' is not a folder", ExitCode::ReadError};
    // Only what the upload collects counts: archives it clears away unsent, links and pipes it
    // leaves alone.
    auto before = NyxWeb::AssertsStatisticServer::CollectStatisticsFiles(folder);
    NyxWeb::AssertsStatisticServer::SendAssertsStatistic(Wide(args.positional[0]), folder);
    auto after = SystemIO::File::Find(folder, L"*", false, false);
    size_t sent = 0;
    // A file counts as sent when it is gone from the second listing: with a, b, c before and c, d
    // after, two were sent and one stays, and the new d is not counted. Both listings must name a
    // file identically for this to work.
    for (const auto& file : before)
        sent += std::find(after.begin(), after.end(), file) == after.end();
    std::printf("sent and removed %zu file(s); %zu file(s) stay in the folder\n", sent, before.size() - sent);
    // An empty folder is a success, and so is a partial upload; the status is 1 only when there
    // were files and none of them went.
    return before.empty() || sent ? 0 : 1;
}

} // namespace

std::vector<Command> ServiceCommands()
{
    // A copy of the shared exchange options, with --body put in front.
    std::vector<OptionSpec> jsonOptions = ExchangeOptions();
    jsonOptions.insert(jsonOptions.begin(), {"--body", "JSON", "",
                                             "POST this JSON as UTF-8 ('@-': read it from "
                                             "standard input; default: a GET)"});
    return {
        {"json", "call a JSON web service", "URL [options]",
         "  GETs the URL (or POSTs --body) and pretty-prints the JSON reply. An HTTP error status exits 22\n"
         "  with the service's reason in one line, a reply that is no JSON exits 8.",
         jsonOptions, 1, 1, &JsonCall},
        {"sign",
         "sign a web-service URL",
         "URL [--param name=value]...",
         "  Prints the URL signed with the secret from NYXWEB_SIGNING_SECRET (or standard input; never the\n"
         "  command line). With parameters, the URL stays and the parameters to send are printed as JSON.",
         {{"--param", "name=value", "", "a parameter to sign", true}, HelpOption()},
         1,
         1,
         &Sign},
        {"stats-upload",
         "upload a folder of assert statistics",
         "URL FOLDER",
         "  Zips the folder's regular files (not links, pipes or old archives), uploads them to URL and\n"
         "  removes them once the server confirms.",
         {HelpOption()},
         2,
         2,
         &StatsUpload},
    };
}

} // namespace NyxTool
