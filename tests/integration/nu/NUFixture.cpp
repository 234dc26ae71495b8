#include "NUFixture.h"

#include <fstream>
#include <sys/stat.h>
#include <utime.h>

namespace NyxTest {

void SetModificationTime(const std::string& path, int64_t secondsSince1970)
{
    struct utimbuf times {};
    times.actime = static_cast<time_t>(secondsSince1970);
    times.modtime = static_cast<time_t>(secondsSince1970);
    ASSERT_EQ(utime(path.c_str(), &times), 0) << path;
}

bool FileExists(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

std::vector<std::string> TakeLog(TestServer& server)
{
    std::vector<std::string> lines;
    for (std::string line; !(line = server.ReadLine(std::chrono::milliseconds(300))).empty();)
        lines.push_back(line);
    return lines;
}

int CountLines(const std::vector<std::string>& lines, const std::string& prefix)
{
    int count = 0;
    for (const std::string& line : lines)
        if (line.rfind(prefix, 0) == 0)
            ++count;
    return count;
}

Nginx::Nginx()
{
    const int port = FreePort();
    const std::string conf = dir.File("nginx.conf");
    std::ofstream(conf) << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
                        << "pid " << dir.File("nginx.pid") << ";\nerror_log " << dir.File("error.log")
                        << ";\n"
                        << "events { worker_connections 64; }\n"
                        << "http {\n  access_log off;\n"
                        << "  client_body_temp_path " << dir.File("tmp") << ";\n"
                        << "  proxy_temp_path " << dir.File("tmp") << ";\n"
                        << "  fastcgi_temp_path " << dir.File("tmp") << ";\n"
                        << "  uwsgi_temp_path " << dir.File("tmp") << ";\n"
                        << "  scgi_temp_path " << dir.File("tmp") << ";\n"
                        << "  server {\n    listen 127.0.0.1:" << port << ";\n    root " << Root()
                        << ";\n  }\n}\n";
    mkdir(Root().c_str(), 0755);
    server = std::make_unique<TestServer>(TestServer::Command(
        {"/usr/sbin/nginx", "-p", dir.Path(), "-e", dir.File("error.log"), "-c", conf}, port));
}

Nginx::~Nginx()
{
    server->Stop();
}

std::string Nginx::Url(const std::string& name) const
{
    return "http://127.0.0.1:" + std::to_string(server->Port()) + "/" + name;
}

int TestInterface::Init(CNUGet* r, NyxStringT<wchar_t>&, NyxStringT<wchar_t>&)
{
    ++inits;
    record = r;
    if (useWindow) {
        r->m_pNotifyWnd = window.Window();
        r->m_nNotifyMessage = NotificationWindow::Message;
    }
    if (onInit)
        onInit(*r);
    return initAnswer;
}

int TestInterface::StartModalLoop()
{
    ++loops;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (dones == 0 && std::chrono::steady_clock::now() < deadline) {
        if (duringLoop)
            duringLoop(*record);
        Collect();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_GT(dones.load(), 0) << "the modal loop was never ended by Done";
    return 1;
}

void TestInterface::Intermission()
{
    ++intermissions;
    Collect();
}

int TestInterface::CloseInterface()
{
    ++closes;
    return 1;
}

void TestInterface::Done(void* session, int status)
{
    if (onDone)
        onDone();
    doneSession = session;
    lastStatus = status;
    ++dones;
}

void TestInterface::Collect()
{
    for (Notification& n : window.Take())
        notifications.push_back(std::move(n));
}

ExSession::ExSession()
{
    NU_SESSIONINFO info{&ui, nullptr, L"", 0, 0};
    session = NU_BeginSessionEx(&info);
    EXPECT_NE(session, nullptr);
}

ExSession::~ExSession()
{
    NU_EndSessionEx(session);
}

int ExSession::Get(const std::string& url, const std::string& path)
{
    ui.dones = 0;
    return NU_GetURLEx(session, Wide(url).c_str(), Wide(path).c_str());
}

ConfirmationAnswer::ConfirmationAnswer(int answer)
{
    NyxComponent::MessageMgr::SetConfirmationHandler(
        [this, answer](unsigned int style, const NyxStringT<wchar_t>& text) {
            lastStyle = style;
            lastText = text.Std();
            ++count;
            return answer;
        });
}

ConfirmationAnswer::~ConfirmationAnswer()
{
    NyxComponent::MessageMgr::SetConfirmationHandler(nullptr);
}

TestServer* NUServerTest::server = nullptr;

void NUServerTest::SetUpTestSuite()
{
    server = new TestServer("nu_server.py", {"--log"});
}

void NUServerTest::TearDownTestSuite()
{
    delete server;
    server = nullptr;
}

void NUServerTest::SetUp()
{
    TakeLog(*server);
}

std::string NUServerTest::Url(const std::string& path, TestServer& on)
{
    return "http://127.0.0.1:" + std::to_string(on.Port()) + path;
}

void NUServerTest::LocalFile(const std::string& content)
{
    WriteFileBytes(file, content);
    SetModificationTime(file, FileTime);
}

} // namespace NyxTest
