#pragma once
// One libcurl multi handle that carries one transfer at a time over at most one connection, which
// it keeps alive from one transfer to the next. The thread that waits for the transfer drives the
// lane itself; another thread may only wake it (Wake), for instance to cancel.
//
// The lane counts the sockets its connections have open (libcurl opens them through the transfer's
// callback, which calls Opened, and closes them through the lane's own), so the pool knows whether
// a lane it gets back still holds a connection.
#include <curl/curl.h>

namespace WinPort::Internet {

class CurlLane {
  public:
    CurlLane();
    ~CurlLane();
    CurlLane(const CurlLane&) = delete;
    CurlLane& operator=(const CurlLane&) = delete;

    CURLM* Multi() const { return multi; }
    // Makes `easy` close its sockets through this lane; before it is added to Multi().
    void Adopt(CURL* easy);
    // A socket for one of this lane's connections was opened.
    void Opened() { ++sockets; }
    // True while a connection of this lane is open (kept alive or in use).
    bool HoldsConnection() const { return sockets > 0; }
    // Any thread: ends the driving thread's wait for network events early.
    void Wake() const { curl_multi_wakeup(multi); }

  private:
    static int CloseThunk(void* self, curl_socket_t socket);

    CURLM* const multi;
    int sockets = 0; // the driving thread's, handed on with the lane
};

} // namespace WinPort::Internet
