// The texts that set up data connections, both ways.
#include "wininet/ftp/DataCommands.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

using namespace WinPort::Ftp;

namespace {

// Builds an address from text. IPv4 is tried first, and text it cannot parse, such as "::1", is
// read as IPv6; family and length are set to match.
Address Make(const char* text, uint16_t port)
{
    Address a;
    if (inet_pton(AF_INET, text, &reinterpret_cast<sockaddr_in&>(a.storage).sin_addr) == 1) {
        a.storage.ss_family = AF_INET;
        a.length = sizeof(sockaddr_in);
    } else {
        inet_pton(AF_INET6, text, &reinterpret_cast<sockaddr_in6&>(a.storage).sin6_addr);
        a.storage.ss_family = AF_INET6;
        a.length = sizeof(sockaddr_in6);
    }
    a.SetPort(port);
    return a;
}

TEST(DataCommands, ExtendedPassiveReplies)
{
    EXPECT_EQ(ParseExtendedPassivePort("229 Entering Extended Passive Mode (|||6446|)"), 6446);
    EXPECT_EQ(ParseExtendedPassivePort("229 ok (!!!21!)"), 21);
    // Port 0, a port above 65535, a missing delimiter and a missing bracket all fail. In the last
    // text the digit 1 would act as the delimiter around port 21, so digits are refused in that
    // role.
    for (const char* bad : {"229 no brackets", "229 (|||0|)", "229 (|||70000|)", "229 (||6446|)",
                            "229 (|||6446)", "229 (111211)"})
        EXPECT_FALSE(ParseExtendedPassivePort(bad).has_value()) << bad;
}

TEST(DataCommands, PassiveReplies)
{
    // The last two numbers are the high and low byte of the port: 19 * 256 + 136 = 5000.
    EXPECT_EQ(ParsePassivePort("227 Entering Passive Mode (127,0,0,1,19,136)."), 19 * 256 + 136);
    EXPECT_EQ(ParsePassivePort("227 =10,1,2,3,4,5"), 4 * 256 + 5);
    for (const char* bad :
         {"227 Entering Passive Mode", "227 (127,0,0,1,256,1)", "227 (127,0,0,1,0,0)", "227 (127,0,0,1,19)"})
        EXPECT_FALSE(ParsePassivePort(bad).has_value()) << bad;
}

TEST(DataCommands, ActiveCommands)
{
    EXPECT_EQ(ExtendedPortCommand(Make("127.0.0.1", 5282)), "EPRT |1|127.0.0.1|5282|");
    EXPECT_EQ(ExtendedPortCommand(Make("::1", 5282)), "EPRT |2|::1|5282|");
    // 5282 is 20 * 256 + 162. PORT has room for four address bytes only, so the IPv6 address below
    // gives an empty command.
    EXPECT_EQ(PortCommand(Make("127.0.0.1", 5282)), "PORT 127,0,0,1,20,162");
    EXPECT_EQ(PortCommand(Make("::1", 5282)), "");
}

} // namespace
