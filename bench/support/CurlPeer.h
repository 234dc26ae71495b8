#pragma once
// The peer of the small-request benchmarks: libcurl in this process, one easy handle reused for
// every request as a program that keeps its handle makes them (the connection stays alive from
// one request to the next).
#include <curl/curl.h>

#include <string>

namespace NyxBench {

class CurlGetter {
  public:
    CurlGetter();
    ~CurlGetter();
    CurlGetter(const CurlGetter&) = delete;
    CurlGetter& operator=(const CurlGetter&) = delete;

    // The body of `url`, in memory until the next Get; throws unless the answer is a 200.
    const std::string& Get(const std::string& url);

  private:
    static size_t Append(char* data, size_t size, size_t count, void* self);

    CURL* easy;
    std::string body;
};

} // namespace NyxBench
