/*
 * Computes MD5 digests from input that may arrive in pieces of any size. Update sends full 64-byte
 * blocks to Transform and keeps the rest in the buffer; Finish pads through Update, writes out the
 * state and resets the object for another message. The byte count does double duty: modulo 64 it
 * tells how much of the buffer is filled, and times 8 it is the length that closes the padding.
 * Working state is wiped at the end of each message and on destruction.
 */
#include "WebServiceMd5.h"

#include <bit>
#include <cstring>

namespace NyxWeb::WebService {

namespace {

// MD5 reads its words least significant byte first, so bytes 01 02 03 04 give 0x04030201 on every
// host. The copy makes unaligned input acceptable.
inline uint32_t Load32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap32(v);
    return v;
}

// The reverse of Load32, written with shifts so that it needs no byte-order test: 0x67452301 is
// stored as 01 23 45 67.
inline void Store32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// n must lie between 1 and 31, since a shift by 32 is undefined; the rounds use 4 to 23.
inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// The stores go through a volatile pointer so that wiping secret-derived state is not optimised away.
void SecureZero(void* p, size_t n)
{
    volatile uint8_t* v = static_cast<volatile uint8_t*>(p);
    while (n--)
        *v++ = 0;
}

} // namespace

Md5::Md5() { Reset(); }

Md5::~Md5() { Wipe(); }

// Sets the start values MD5 prescribes. The buffer is left as it is, because a length of 0 already
// says that none of its bytes count.
void Md5::Reset()
{
    state[0] = 0x67452301;
    state[1] = 0xefcdab89;
    state[2] = 0x98badcfe;
    state[3] = 0x10325476;
    length = 0;
}

void Md5::Wipe()
{
    SecureZero(state, sizeof state);
    SecureZero(buffer, sizeof buffer);
    SecureZero(&length, sizeof length);
}

// Expands to two statements with their own semicolons, so uses take none and can't stand as the
// single body of an if. Only the first variable changes; the calls rotate the variable names
// instead of moving values.
#define MD5_STEP(f, a, b, c, d, x, t, s)                                                                     \
    a += f(b, c, d) + (x) + (t);                                                                             \
    a = Rotl(a, s) + b;
// Picks bits of y where x is 1 and bits of z where x is 0.
#define MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
// Picks bits of x where z is 1 and bits of y where z is 0. The two halves never share a set bit,
// so the sum carries nothing and equals an OR.
#define MD5_G(x, y, z) (((x) & (z)) + ((y) & ~(z)))
#define MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))

// Mixes one block into the state in 64 steps on working copies, then adds the copies to the old
// state, so each block's result depends on all blocks before it.
void Md5::Transform(uint32_t st[4], const uint8_t block[64])
{
    uint32_t x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = Load32(block + 4 * i);
    // x only repeats message words that live in the caller's memory anyway; wiping it per block would
    // cost more than the rounds.
    uint32_t a = st[0], b = st[1], c = st[2], d = st[3];

    // The first round takes the words in order. The others start at word 1, 5 and 0 and advance by
    // 5, 3 and 7 modulo 16, so each round uses every word once. One changed word, constant or
    // shift alters the digests.
    MD5_STEP(MD5_F, a, b, c, d, x[0], 0xd76aa478, 7)
    MD5_STEP(MD5_F, d, a, b, c, x[1], 0xe8c7b756, 12)
    MD5_STEP(MD5_F, c, d, a, b, x[2], 0x242070db, 17)
    MD5_STEP(MD5_F, b, c, d, a, x[3], 0xc1bdceee, 22)
    MD5_STEP(MD5_F, a, b, c, d, x[4], 0xf57c0faf, 7)
    MD5_STEP(MD5_F, d, a, b, c, x[5], 0x4787c62a, 12)
    MD5_STEP(MD5_F, c, d, a, b, x[6], 0xa8304613, 17)
    MD5_STEP(MD5_F, b, c, d, a, x[7], 0xfd469501, 22)
    MD5_STEP(MD5_F, a, b, c, d, x[8], 0x698098d8, 7)
    MD5_STEP(MD5_F, d, a, b, c, x[9], 0x8b44f7af, 12)
    MD5_STEP(MD5_F, c, d, a, b, x[10], 0xffff5bb1, 17)
    MD5_STEP(MD5_F, b, c, d, a, x[11], 0x895cd7be, 22)
    MD5_STEP(MD5_F, a, b, c, d, x[12], 0x6b901122, 7)
    MD5_STEP(MD5_F, d, a, b, c, x[13], 0xfd987193, 12)
    MD5_STEP(MD5_F, c, d, a, b, x[14], 0xa679438e, 17)
    MD5_STEP(MD5_F, b, c, d, a, x[15], 0x49b40821, 22)

    MD5_STEP(MD5_G, a, b, c, d, x[1], 0xf61e2562, 5)
    MD5_STEP(MD5_G, d, a, b, c, x[6], 0xc040b340, 9)
    MD5_STEP(MD5_G, c, d, a, b, x[11], 0x265e5a51, 14)
    MD5_STEP(MD5_G, b, c, d, a, x[0], 0xe9b6c7aa, 20)
    MD5_STEP(MD5_G, a, b, c, d, x[5], 0xd62f105d, 5)
    MD5_STEP(MD5_G, d, a, b, c, x[10], 0x02441453, 9)
    MD5_STEP(MD5_G, c, d, a, b, x[15], 0xd8a1e681, 14)
    MD5_STEP(MD5_G, b, c, d, a, x[4], 0xe7d3fbc8, 20)
    MD5_STEP(MD5_G, a, b, c, d, x[9], 0x21e1cde6, 5)
    MD5_STEP(MD5_G, d, a, b, c, x[14], 0xc33707d6, 9)
    MD5_STEP(MD5_G, c, d, a, b, x[3], 0xf4d50d87, 14)
    MD5_STEP(MD5_G, b, c, d, a, x[8], 0x455a14ed, 20)
    MD5_STEP(MD5_G, a, b, c, d, x[13], 0xa9e3e905, 5)
    MD5_STEP(MD5_G, d, a, b, c, x[2], 0xfcefa3f8, 9)
    MD5_STEP(MD5_G, c, d, a, b, x[7], 0x676f02d9, 14)
    MD5_STEP(MD5_G, b, c, d, a, x[12], 0x8d2a4c8a, 20)

    MD5_STEP(MD5_H, a, b, c, d, x[5], 0xfffa3942, 4)
    MD5_STEP(MD5_H, d, a, b, c, x[8], 0x8771f681, 11)
    MD5_STEP(MD5_H, c, d, a, b, x[11], 0x6d9d6122, 16)
    MD5_STEP(MD5_H, b, c, d, a, x[14], 0xfde5380c, 23)
    MD5_STEP(MD5_H, a, b, c, d, x[1], 0xa4beea44, 4)
    MD5_STEP(MD5_H, d, a, b, c, x[4], 0x4bdecfa9, 11)
    MD5_STEP(MD5_H, c, d, a, b, x[7], 0xf6bb4b60, 16)
    MD5_STEP(MD5_H, b, c, d, a, x[10], 0xbebfbc70, 23)
    MD5_STEP(MD5_H, a, b, c, d, x[13], 0x289b7ec6, 4)
    MD5_STEP(MD5_H, d, a, b, c, x[0], 0xeaa127fa, 11)
    MD5_STEP(MD5_H, c, d, a, b, x[3], 0xd4ef3085, 16)
    MD5_STEP(MD5_H, b, c, d, a, x[6], 0x04881d05, 23)
    MD5_STEP(MD5_H, a, b, c, d, x[9], 0xd9d4d039, 4)
    MD5_STEP(MD5_H, d, a, b, c, x[12], 0xe6db99e5, 11)
    MD5_STEP(MD5_H, c, d, a, b, x[15], 0x1fa27cf8, 16)
    MD5_STEP(MD5_H, b, c, d, a, x[2], 0xc4ac5665, 23)

    MD5_STEP(MD5_I, a, b, c, d, x[0], 0xf4292244, 6)
    MD5_STEP(MD5_I, d, a, b, c, x[7], 0x432aff97, 10)
    MD5_STEP(MD5_I, c, d, a, b, x[14], 0xab9423a7, 15)
    MD5_STEP(MD5_I, b, c, d, a, x[5], 0xfc93a039, 21)
    MD5_STEP(MD5_I, a, b, c, d, x[12], 0x655b59c3, 6)
    MD5_STEP(MD5_I, d, a, b, c, x[3], 0x8f0ccc92, 10)
    MD5_STEP(MD5_I, c, d, a, b, x[10], 0xffeff47d, 15)
    MD5_STEP(MD5_I, b, c, d, a, x[1], 0x85845dd1, 21)
    MD5_STEP(MD5_I, a, b, c, d, x[8], 0x6fa87e4f, 6)
    MD5_STEP(MD5_I, d, a, b, c, x[15], 0xfe2ce6e0, 10)
    MD5_STEP(MD5_I, c, d, a, b, x[6], 0xa3014314, 15)
    MD5_STEP(MD5_I, b, c, d, a, x[13], 0x4e0811a1, 21)
    MD5_STEP(MD5_I, a, b, c, d, x[4], 0xf7537e82, 6)
    MD5_STEP(MD5_I, d, a, b, c, x[11], 0xbd3af235, 10)
    MD5_STEP(MD5_I, c, d, a, b, x[2], 0x2ad7d2bb, 15)
    MD5_STEP(MD5_I, b, c, d, a, x[9], 0xeb86d391, 21)

    st[0] += a;
    st[1] += b;
    st[2] += c;
    st[3] += d;
}

#undef MD5_STEP
#undef MD5_F
#undef MD5_G
#undef MD5_H
#undef MD5_I

void Md5::Update(const void* data, size_t size)
{
    const auto* p = static_cast<const uint8_t*>(data);
    // Taken before length grows, since it describes the bytes already waiting in the buffer.
    size_t used = static_cast<size_t>(length % 64);
    length += size;
    if (used) {
        // Tops up the waiting block first. With 60 bytes waiting and 10 new ones, 4 complete the
        // block and 6 remain for the end of the method.
        size_t take = size < 64 - used ? size : 64 - used;
        std::memcpy(buffer + used, p, take);
        p += take;
        size -= take;
        // The block is still short and the input is used up; transforming now would hash leftover
        // buffer bytes.
        if (used + take < 64)
            return;
        Transform(state, buffer);
    }
    // Whole blocks straight from the caller's bytes.
    for (; size >= 64; p += 64, size -= 64)
        Transform(state, p);
    // Fewer than 64 bytes remain, and the buffer is free: it was empty at the start or its block
    // has just been transformed.
    std::memcpy(buffer, p, size);
}

Md5::Digest Md5::Finish()
{
    uint8_t tail[72] = {0x80};
    size_t used = static_cast<size_t>(length % 64);
    // The padding is 0x80, zeros and 8 length bytes, ending on a block boundary. With 3 bytes
    // waiting, pad is 53 and 3 + 53 + 8 = 64; with 60, the length no longer fits, so pad is 60 and
    // the total 128. The longest case, 56 waiting, fills all 72 bytes of tail.
    size_t pad = (used < 56 ? 56 : 120) - used;
    // Read before the padding goes through Update, which would count it as message bytes.
    uint64_t bits = length * 8;
    for (int i = 0; i < 8; ++i)
        tail[pad + i] = static_cast<uint8_t>(bits >> (8 * i));
    Update(tail, pad + 8);
    Digest digest;
    for (int i = 0; i < 4; ++i)
        Store32(digest.data() + 4 * i, state[i]);
    Wipe();
    // Has to follow Wipe, which leaves zeros in place of the start values.
    Reset();
    return digest;
}

Md5::Digest Md5::Of(const void* data, size_t size)
{
    // The temporary object's destructor wipes its state again after the digest is taken.
    Md5 md5;
    md5.Update(data, size);
    return md5.Finish();
}

} // namespace NyxWeb::WebService
