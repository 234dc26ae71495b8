/*
 * Checks Md5 in two ways: against fixed digests of known texts, and against OpenSSL's EVP_Digest
 * over pseudo-random bytes. Hex turns a digest into text for the fixed values, while Reference
 * yields a binary digest that is compared directly. The second test also drives the incremental
 * path, Update in pieces and then Finish, and reuses the object afterwards.
 */
#include "WebServiceMd5.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>
#include <string>
#include <vector>

using NyxWeb::WebService::Md5;

namespace {

std::string Hex(const Md5::Digest& d)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (uint8_t b : d) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

Md5::Digest Reference(const uint8_t* data, size_t size)
{
    Md5::Digest d{};
    unsigned int len = 0;
    // len receives the digest's length, 16 for MD5; d has to have room for that many bytes.
    EVP_Digest(data, size, d.data(), &len, EVP_md5(), nullptr);
    return d;
}

} // namespace

TEST(Md5, Rfc1321TestSuite)
{
    const std::pair<const char*, const char*> cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [text, digest] : cases)
        EXPECT_EQ(Hex(Md5::Of(text, std::char_traits<char>::length(text))), digest) << '"' << text << '"';
}

TEST(Md5, MatchesOpenSslForEveryLengthAndAnySplit)
{
    // The fixed seed gives the same bytes and the same splits in every run.
    std::mt19937 rng(1321);
    // 3 MiB is a multiple of MD5's 64-byte block, so the extra 17 bytes leave a partial last
    // block.
    std::vector<uint8_t> data(3 * 1024 * 1024 + 17);
    for (auto& b : data)
        b = static_cast<uint8_t>(rng());

    // The range crosses several block ends, including 55 and 56 bytes: at 55 the padding still
    // fits the block, at 56 it needs another.
    for (size_t n = 0; n <= 300; ++n)
        ASSERT_EQ(Md5::Of(data.data(), n), Reference(data.data(), n)) << "length " << n;

    // The same bytes fed in uneven pieces give the same digest.
    Md5 md5;
    for (size_t pos = 0; pos < data.size();) {
        // Pieces are 0 to 199 bytes long, so some updates are empty and some span several blocks;
        // the minimum keeps the last piece within data.
        size_t piece = std::min<size_t>(rng() % 200, data.size() - pos);
        md5.Update(data.data() + pos, piece);
        pos += piece;
    }
    EXPECT_EQ(md5.Finish(), Reference(data.data(), data.size()));
    // A finished object starts over.
    md5.Update("abc", 3);
    EXPECT_EQ(Hex(md5.Finish()), "900150983cd24fb0d6963f7d28e17f72");
}
