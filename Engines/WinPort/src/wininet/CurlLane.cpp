#include "CurlLane.h"

#include <unistd.h>

namespace WinPort::Internet {

CurlLane::CurlLane() : multi(curl_multi_init())
{
    // One connection at most: a transfer that cannot reuse the kept one makes libcurl close it
    // before it opens another.
    curl_multi_setopt(multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, 1L);
    curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, 1L);
}

CurlLane::~CurlLane()
{
    curl_multi_cleanup(multi);
}

void CurlLane::Adopt(CURL* easy)
{
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, &CurlLane::CloseThunk);
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, this);
}

int CurlLane::CloseThunk(void* self, curl_socket_t socket)
{
    --static_cast<CurlLane*>(self)->sockets;
    return close(socket);
}

} // namespace WinPort::Internet
