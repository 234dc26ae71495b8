/*
 * Fetches URLs through one reused libcurl handle, whose write callback collects each answer in a
 * string that Get clears first and returns by reference.
 */
#include "CurlPeer.h"

#include <mutex>
#include <stdexcept>

namespace NyxBench {

CurlGetter::CurlGetter()
{
    static std::once_flag started;
    // The global set-up is done once per process, however many getters are made.
    std::call_once(started, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlGetter::Append);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
}

CurlGetter::~CurlGetter()
{
    curl_easy_cleanup(easy);
}

const std::string& CurlGetter::Get(const std::string& url)
{
    body.clear();
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    const CURLcode result = curl_easy_perform(easy);
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    // libcurl reports CURLE_OK for a 404 too, so the status needs its own check.
    if (result != CURLE_OK || status != 200)
        throw std::runtime_error("libcurl GET " + url + ": " + curl_easy_strerror(result) + ", status " +
                                 std::to_string(status));
    return body;
}

size_t CurlGetter::Append(char* data, size_t size, size_t count, void* self)
{
    static_cast<CurlGetter*>(self)->body.append(data, size * count);
    // Any other number than the bytes offered would make libcurl abort the transfer.
    return size * count;
}

} // namespace NyxBench
