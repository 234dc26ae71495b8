// A request whose body was not handed over completely, through the platform seam: it is never sent,
// its handles are let go at once, and asking for its response again fails instead of sending what
// is left of the body.
#include "FakePlatformAPI.h"
#include "HttpRequest.h"

#include <NyxPath.h>

#include <gtest/gtest.h>

using namespace NyxWeb::Http;

namespace {

using Calls = std::vector<std::string>;

const Calls kOpenAndLetGo = {"InternetOpen",        "InternetConnect",     "HttpOpenRequest",
                             "InternetCloseHandle", "InternetCloseHandle", "InternetCloseHandle"};

class DeclinedUploadTest : public ::testing::Test {
  protected:
    NyxTest::FakePlatformAPI api;
    NyxTest::ScopedPlatformAPI installed{&api};
};

} // namespace

TEST_F(DeclinedUploadTest, DeclinedPieceLeavesTheRequestUnsentAndASecondAskFails)
{
    const std::string body(3000, 'u'); // pieces of 1024, 1024 and 952 bytes
    for (int declined : {0, 1, 2}) {
        api.calls.clear();
        api.closed.clear();
        Request request(L"http://example.test/upload", L"POST");
        request.SetHeader(L"X-Caller", L"kept");
        request.SetRequestBody(body.data(), body.size());
        std::vector<uint64_t> offered;
        request.SetRequestProgressCallback([&](uint64_t done, uint64_t) {
            offered.push_back(done);
            return offered.size() != static_cast<size_t>(declined) + 1;
        });

        Response first = request.GetResponse();
        EXPECT_EQ(api.calls, kOpenAndLetGo) << declined;
        EXPECT_EQ(api.closed,
                  (std::vector<HINTERNET>{NyxTest::kRequest, NyxTest::kConnect, NyxTest::kSession}));
        EXPECT_FALSE(first) << declined;
        EXPECT_FALSE(first.IsFailed()) << declined;
        EXPECT_EQ(first.GetErrorCode(), 0u) << declined;
        EXPECT_FALSE(request.HasResponse()) << declined;

        api.calls.clear();
        Response again = request.GetResponse();
        EXPECT_TRUE(api.calls.empty()) << declined;
        EXPECT_TRUE(again.IsFailed()) << declined;
        EXPECT_EQ(again.GetErrorCode(), static_cast<uint32_t>(ERROR_INTERNET_OPERATION_CANCELLED));
        EXPECT_EQ(again.GetErrorMessage(),
                  SystemIO::Error::GetMessageW(ERROR_INTERNET_OPERATION_CANCELLED, L"WININET.DLL", 0x0400));
        EXPECT_EQ(offered.size(), static_cast<size_t>(declined) + 1) << declined;
        EXPECT_TRUE(api.sends.empty()) << declined;
    }
}
