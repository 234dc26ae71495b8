#include "AssertsStatisticServer.h"

#include "FormData.h"
#include "HttpRequest.h"
#include "JsonRequests.h"
#include "LibraryStartup.h"

#include <NyxGuid.h>
#include <NyxJson.h>
#include <NyxPath.h>
#include <NyxText.h>
#include <NyxZip.h>

#include <chrono>
#include <windows.h>

namespace NyxWeb::AssertsStatisticServer {

namespace {

// The server gets this long to answer the probe before nothing is posted.
constexpr NyxUtils::TimeDelta ProbeTimeout = std::chrono::seconds(2);

NyxUtils::Memory::Buffer MultipartBody(const NyxStringT<wchar_t>& archivePath, NyxStringT<char>& contentType)
{
    NyxUtils::Stream archive = NyxUtils::FileStream::OpenForRead(archivePath);
    NyxStringT<char> mediaType(
        NyxUtils::MimeUtils::GetMimeTypeFromFileExtension(SystemIO::Path::GetExtension(archivePath)));
    Http::FormData::Multipart body;
    body.AddPart("data[]", std::make_unique<Http::FormData::FilePart>(archive, NyxStringT<char>(archivePath),
                                                                      mediaType.GetString()));
    NyxUtils::Memory::Buffer buffer;
    body.WriteTo(buffer);
    contentType.Format("multipart/form-data; boundary=%s", body.GetBoundary().GetString());
    return buffer;
}

bool ServerAnswers(const NyxStringT<wchar_t>& serverUrl)
{
    Http::Request probe(serverUrl, L"HEAD");
    probe.SetTimeout(ProbeTimeout);
    probe.SetUILanguage(LANG_USER_DEFAULT);
    return probe.GetResponse().IsSuccessful();
}

bool ConfirmedSuccess(Http::Response& response)
{
    response.SetResponseDataLimit(Http::MaxJsonResponseBytes);
    response.GetResponseData();
    // An answer that broke off or passed the limit is no confirmation, even when the part that came
    // reads as one: the server may have gone before it finished with the upload.
    if (response.IsFailed())
        return false;
    const NyxStringT<wchar_t> text = response.GetResponseString();
    Json::Variant answer;
    NyxStringT<wchar_t> error;
    if (!Json::Parse(text, answer, error) || !answer.IsObject())
        return false;
    const Json::Variant* success = answer.AsObject().GetValue(L"success");
    return success && success->IsBool() && success->AsBool();
}

// The archive is read completely into the request body before the first request is made.
bool UploadArchive(const NyxStringT<wchar_t>& serverUrl, const NyxStringT<wchar_t>& archivePath)
{
    NyxStringT<char> contentType;
    NyxUtils::Memory::Buffer body = MultipartBody(archivePath, contentType);
    if (!ServerAnswers(serverUrl))
        return false;

    Http::Request post(serverUrl, L"POST");
    post.SetContentType(NyxStringT<wchar_t>(contentType));
    post.SetRequestBody(std::move(body));
    Http::Response response = post.GetResponse();
    return response.IsSuccessful() && ConfirmedSuccess(response);
}

void DeleteAll(const std::vector<NyxStringT<wchar_t>>& files)
{
    for (const auto& file : files)
        SystemIO::File::Delete(file);
}

} // namespace

std::vector<NyxStringT<wchar_t>> CollectStatisticsFiles(const NyxStringT<wchar_t>& statisticsFolder)
{
    std::vector<NyxStringT<wchar_t>> files = SystemIO::File::Find(statisticsFolder, L"*", false, false);
    std::erase_if(files, [](const NyxStringT<wchar_t>& file) {
        return !SystemIO::File::IsRegularFile(file) ||
               SystemIO::Path::MatchesPattern(SystemIO::Path::GetFileName(file), L"*.zip");
    });
    return files;
}

void SendAssertsStatistic(const NyxStringT<wchar_t>& serverUrl, const NyxStringT<wchar_t>& statisticsFolder)
{
    // Without a started library nothing could be sent: the folder is left as it is for a later run.
    if (!IsLibraryInitialized())
        return;
    // Archives of an earlier, interrupted call go unsent.
    DeleteAll(SystemIO::File::Find(statisticsFolder, L"*.zip", false, false));

    std::vector<NyxStringT<wchar_t>> files = CollectStatisticsFiles(statisticsFolder);
    if (files.empty())
        return;

    NyxStringT<wchar_t> archivePath =
        SystemIO::Path::Combine(statisticsFolder, NyxUtils::Guid::Generate().ToString(), L"zip");
    {
        NyxUtils::Stream stream = NyxUtils::FileStream::Create(archivePath);
        ZipFile zip;
        zip.Create(stream);
        for (const auto& file : files)
            zip.AddFile(SystemIO::Path::GetFileName(file), file, 3);
        zip.Close();
        stream.Release();
    }

    if (UploadArchive(serverUrl, archivePath))
        DeleteAll(files);
    SystemIO::File::Delete(archivePath);
}

} // namespace NyxWeb::AssertsStatisticServer
