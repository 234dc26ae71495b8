#pragma once
// The NU fault cases' fixture: the suite's server, a fault proxy in front of it
// (tests/servers/fault_proxy.py), an interface whose record waits 1 s at most, and the error
// reports.
#include "NUFixture.h"

#include <optional>
#include <string>
#include <vector>

namespace NyxTest {

class NUFaults : public NUServerTest {
  protected:
    void SetUp() override
    {
        NUServerTest::SetUp();
        NyxComponent::MessageMgr::SetErrorHandler(
            [this](const NyxStringT<wchar_t>& e) { errors.emplace_back(e.GetString()); });
        // The interface may set up the record as a host's does: here an Internet handle whose waits
        // last 1 s, so that a stalled server ends the download soon (the record closes it).
        nu.ui.onInit = [](CNUGet& record) {
            if (record.m_hInternet)
                return;
            record.m_hInternet = InternetOpenW(L"Morvane2", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
            DWORD timeout = 1000;
            for (DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT,
                                 INTERNET_OPTION_RECEIVE_TIMEOUT})
                InternetSetOptionW(record.m_hInternet, option, &timeout, sizeof timeout);
        };
    }
    void TearDown() override { NyxComponent::MessageMgr::SetErrorHandler(nullptr); }

    // A proxy in front of the suite's server with fault_proxy.py's options.
    std::string ThroughProxy(const std::vector<std::string>& fault, const std::string& path)
    {
        std::vector<std::string> args{"--upstream", std::to_string(server->Port())};
        args.insert(args.end(), fault.begin(), fault.end());
        proxy.emplace("fault_proxy.py", args);
        return Url(path, *proxy);
    }

    std::optional<TestServer> proxy;
    std::vector<std::wstring> errors;
    ExSession nu;
};

} // namespace NyxTest
