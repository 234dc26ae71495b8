#pragma once
// MD5 message digest (RFC 1321), used to sign web-service calls.
#include <array>
#include <cstddef>
#include <cstdint>

namespace NyxWeb::WebService {

class Md5 {
public:
    using Digest = std::array<uint8_t, 16>;

    Md5();
    ~Md5();
    Md5(const Md5&) = delete;
    Md5& operator=(const Md5&) = delete;

    void Update(const void* data, size_t size);
    // Pads the message, returns its digest and wipes the working state; the object then starts over.
    Digest Finish();

    static Digest Of(const void* data, size_t size);

private:
    void Reset();
    void Wipe();
    static void Transform(uint32_t state[4], const uint8_t block[64]);

    uint32_t state[4];
    uint64_t length; // bytes fed so far
    uint8_t buffer[64];
};

} // namespace NyxWeb::WebService
