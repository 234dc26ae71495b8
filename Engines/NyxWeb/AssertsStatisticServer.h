#pragma once
// Upload of the host's collected assert statistics to a statistics server.
#include "NyxWebAPI.h"

#include <NyxString.h>

namespace NyxWeb::AssertsStatisticServer {

// Zips every file of `statisticsFolder` into an archive in that folder, uploads it to `serverUrl`
// as a multipart form post after a HEAD probe, and deletes the files once the server has answered
// with a JSON object whose "success" is true. Files that were not sent stay for the next call; the
// archive is always removed. Reports nothing.
NYXWEB_API void SendAssertsStatistic(const NyxStringT<wchar_t>& serverUrl, const NyxStringT<wchar_t>& statisticsFolder);

} // namespace NyxWeb::AssertsStatisticServer
