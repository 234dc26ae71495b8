#pragma once
// Shared pieces of the NU download tests: the local test server (nu_server.py) and nginx serving a
// folder, a test interface that pumps the notification window while the download runs, and file
// helpers.
#include "../../unit/nu/NotificationWindow.h"
#include "NUBaseInterface.h"
#include "NUGet.h"
#include "NUSession.h"
#include "TestServer.h"

#include <NyxComponent.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace NyxTest {

// The bodies nu_server.py sends: "0123456789abcdef" repeated, cut to size.
inline std::string PatternBody(size_t size)
{
    static const std::string pattern = "0123456789abcdef";
    std::string body;
    body.reserve(size);
    while (body.size() < size)
        body += pattern;
    body.resize(size);
    return body;
}

inline std::wstring Wide(const std::string& text)
{
    return NyxStringT<wchar_t>(text.c_str()).Std();
}

void SetModificationTime(const std::string& path, int64_t secondsSince1970);
bool FileExists(const std::string& path);

// The lines the server logged since the last call (each request, each accepted connection).
std::vector<std::string> TakeLog(TestServer& server);
int CountLines(const std::vector<std::string>& lines, const std::string& prefix);

// nginx serving a folder of its own on a free port, as a single process of ours.
class Nginx {
  public:
    Nginx();
    ~Nginx();
    std::string Root() const { return dir.Path() + "/www"; }
    std::string Url(const std::string& name) const;

  private:
    TempDir dir;
    std::unique_ptr<TestServer> server;
};

// An interface object like a host's progress dialog: its modal loop pumps the notification window
// until the worker reports Done.
class TestInterface : public CNUBaseInterface {
  public:
    int OpenInterface(CWnd*, const wchar_t*, int, unsigned int) override { return 1; }
    int Init(CNUGet* record, NyxStringT<wchar_t>& url, NyxStringT<wchar_t>& localPath) override;
    int StartModalLoop() override;
    void Intermission() override;
    int CloseInterface() override;
    void Done(void* session, int status) override;

    // Set up by the test.
    int initAnswer = 1;
    bool useWindow = false;
    std::function<void(CNUGet&)> onInit;
    // Called over and over while the modal loop runs (the download worker is busy meanwhile).
    std::function<void(CNUGet&)> duringLoop;
    // Called on the worker's thread when it reports the end.
    std::function<void()> onDone;

    // What happened.
    CNUGet* record = nullptr;
    int inits = 0, loops = 0, intermissions = 0, closes = 0;
    std::atomic<int> dones{0};
    std::atomic<int> lastStatus{-1};
    std::atomic<void*> doneSession{nullptr};
    std::vector<Notification> notifications;

    NotificationWindow window;

  private:
    void Collect();
};

// A session from NU_BeginSessionEx over a TestInterface, ended with NU_EndSessionEx.
class ExSession {
  public:
    ExSession();
    ~ExSession();
    int Get(const std::string& url, const std::string& path);
    TestInterface ui;
    CNUSession* session = nullptr;
};

// Answers the confirmation question of a download and remembers it.
class ConfirmationAnswer {
  public:
    explicit ConfirmationAnswer(int answer);
    ~ConfirmationAnswer();
    int asked() const { return count; }
    unsigned int style() const { return lastStyle; }
    std::wstring question() const { return lastText; }

  private:
    std::atomic<int> count{0};
    unsigned int lastStyle = 0;
    std::wstring lastText;
};

// One nu_server.py (logging) for a whole suite; each test starts with its log taken, in a folder of
// its own with the local file x.dat.
class NUServerTest : public ::testing::Test {
  protected:
    static constexpr int64_t FileTime = 1700000000; // Tue, 14 Nov 2023 22:13:20 GMT

    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;

    static std::string Url(const std::string& path, TestServer& on = *server);
    // The local file x.dat, with this content and FileTime.
    void LocalFile(const std::string& content);

    static TestServer* server;
    TempDir dir;
    const std::string file = dir.File("x.dat");
    const std::string bak = dir.File("x.BAK");
};

} // namespace NyxTest
