#pragma once
// Upload of the host's collected assert statistics to a statistics server.
#include "NyxWebAPI.h"

#include <NyxString.h>

#include <vector>

namespace NyxWeb::AssertsStatisticServer {

// The files of `statisticsFolder` that an upload takes, sorted by path: its regular files other than
// archives ("*.zip"). Folders, symbolic links (whatever they point to), pipes, sockets and devices are
// never collected, so nothing outside the folder is sent and no read waits on a writer.
NYXWEB_API std::vector<NyxStringT<wchar_t>>
CollectStatisticsFiles(const NyxStringT<wchar_t>& statisticsFolder);

// Zips every file of `statisticsFolder` into an archive in that folder, uploads it to `serverUrl`
// as a multipart form post after a HEAD probe, and deletes the files once the server has answered
// with a JSON object whose "success" is true. The files are those CollectStatisticsFiles lists. An
// answer longer than Http::MaxJsonResponseBytes is read no further and counts as no confirmation. Files that
// were not sent stay for the next call; the archive is always removed. Reports nothing.
NYXWEB_API void SendAssertsStatistic(const NyxStringT<wchar_t>& serverUrl,
                                     const NyxStringT<wchar_t>& statisticsFolder);

} // namespace NyxWeb::AssertsStatisticServer
