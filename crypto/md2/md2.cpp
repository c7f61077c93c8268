// MD2 (RFC 1319): 16-byte blocks, a running checksum and eighteen passes of
// the substitution table over a 48-byte work array.
//
// Not constant time: S-box look-ups indexed by the message.

#include "dravik/md2.h"

#include "dravik/crypto.h"
#include "internal/area.h"
#include "internal/hash_oneshot.h"

#include <cstring>

namespace {

// The permutation S of RFC 1319, built from the digits of pi.
constexpr unsigned char S[256] = {
     41,  46,  67, 201, 162, 216, 124,   1,  61,  54,  84, 161, 236, 240,   6,  19,
     98, 167,   5, 243, 192, 199, 115, 140, 152, 147,  43, 217, 188,  76, 130, 202,
     30, 155,  87,  60, 253, 212, 224,  22, 103,  66, 111,  24, 138,  23, 229,  18,
    190,  78, 196, 214, 218, 158, 222,  73, 160, 251, 245, 142, 187,  47, 238, 122,
    169, 104, 121, 145,  21, 178,   7,  63, 148, 194,  16, 137,  11,  34,  95,  33,
    128, 127,  93, 154,  90, 144,  50,  39,  53,  62, 204, 231, 191, 247, 151,   3,
    255,  25,  48, 179,  72, 165, 181, 209, 215,  94, 146,  42, 172,  86, 170, 198,
     79, 184,  56, 210, 150, 164, 125, 182, 118, 252, 107, 226, 156, 116,   4, 241,
     69, 157, 112,  89, 100, 113, 135,  32, 134,  91, 207, 101, 230,  45, 168,   2,
     27,  96,  37, 173, 174, 176, 185, 246,  28,  70,  97, 105,  52,  64, 126,  15,
     85,  71, 163,  35, 221,  81, 175,  58, 195,  92, 249, 206, 186, 197, 234,  38,
     44,  83,  13, 110, 133,  40, 132,   9, 211, 223, 205, 244,  65, 129,  77,  82,
    106, 220,  55, 200, 108, 193, 171, 250,  36, 225, 123,   8,  12, 189, 177,  74,
    120, 136, 149, 139, 227,  99, 232, 109, 233, 203, 213, 254,  59,   0,  29,  57,
    242, 239, 183,  14, 102,  88, 208, 228, 166, 119, 114, 248, 235, 117,  75,  10,
     49,  68,  80, 180, 143, 237,  31,  26, 219, 153, 141,  51, 159,  17, 131,  20,
};

// md2_block works with a literal 16, so this value has to agree with it.
constexpr size_t kBlock = MD2_BLOCK;

}  // namespace

// The checksum update and the eighteen passes over state, block and their
// XOR.
static void md2_block(MD2_CTX *c, const unsigned char *block) {
    // Bytes 0 to 15 hold the state, 16 to 31 the block, and 32 to 47 the XOR of the two.
    unsigned char X[48];
    std::memcpy(X, c->state, 16);
    std::memcpy(X + 16, block, 16);
    for (int i = 0; i < 16; ++i) X[32 + i] = static_cast<unsigned char>(block[i] ^ c->state[i]);

    // The chain starts from the last checksum byte left by the previous block, and each new byte
    // feeds the next look-up, so the checksum depends on the order of the blocks.
    unsigned char L = c->checksum[15];
    for (int i = 0; i < 16; ++i) L = c->checksum[i] ^= S[block[i] ^ L];

    unsigned t = 0;
    for (unsigned j = 0; j < 18; ++j) {
        for (int k = 0; k < 48; ++k) t = X[k] ^= S[t];
        // t carries over into the next pass, and the mask keeps it a valid index into S. If pass
        // 10 ends with t at 250, the next one starts from 260 & 255 = 4.
        t = (t + j) & 0xff;
    }
    std::memcpy(c->state, X, 16);
    VELNOR_wipe(X, sizeof X);
}

extern "C" {

const char *MD2_options(void) { return "md2(char)"; }

int MD2_Init(MD2_CTX *c) {
    c->num = 0;
    std::memset(c->data, 0, sizeof c->data);
    std::memset(c->checksum, 0, sizeof c->checksum);
    std::memset(c->state, 0, sizeof c->state);
    return 1;
}

int MD2_Update(MD2_CTX *c, const unsigned char *data, size_t len) {
    // An empty update returns before data is touched, so data may then be null.
    if (len == 0) return 1;
    // Buffered bytes must be completed and compressed before new input. With 10 bytes held and 30
    // arriving, 6 fill the buffer, the loop below compresses 16 directly from the caller's memory,
    // and 8 are kept, leaving num at 8.
    if (c->num != 0) {
        const size_t n = c->num;
        if (n + len < kBlock) {
            std::memcpy(c->data + n, data, len);
            c->num = static_cast<uint32_t>(n + len);
            return 1;
        }
        std::memcpy(c->data + n, data, kBlock - n);
        md2_block(c, c->data);
        data += kBlock - n;
        len -= kBlock - n;
        c->num = 0;
    }
    while (len >= kBlock) {
        md2_block(c, data);
        data += kBlock;
        len -= kBlock;
    }
    // Fewer than kBlock bytes remain here, so num stays between 0 and 15, which MD2_Final relies
    // on for its padding length.
    std::memcpy(c->data, data, len);
    c->num = static_cast<uint32_t>(len);
    return 1;
}

// Pads with 16 - num bytes of value 16 - num, then compresses the padded
// block and the checksum.
int MD2_Final(unsigned char *md, MD2_CTX *c) {
    // v lies between 1 and 16, so padding is added even to complete input: num 13 gives three
    // bytes of value 3, and num 0 gives a whole block of sixteen 16s.
    const unsigned v = kBlock - c->num;
    std::memset(c->data + c->num, static_cast<int>(v), v);
    md2_block(c, c->data);
    // The checksum is copied only after the padded block has been compressed, because that call
    // still updates it. Compressing the copy changes the checksum again, but only the state is
    // read afterwards.
    std::memcpy(c->data, c->checksum, kBlock);
    md2_block(c, c->data);
    std::memcpy(md, c->state, MD2_DIGEST_LENGTH);
    // The wipe covers the whole context, so MD2_Init must be called before it is used for another
    // message.
    VELNOR_wipe(c, sizeof *c);
    return 1;
}

unsigned char *MD2(const unsigned char *data, size_t len, unsigned char *md) {
    return vnr_hash_oneshot<MD2_CTX, unsigned char, MD2_Init, MD2_Update, MD2_Final>(data, len, md,
                                                                                   vnr_g().hash.md2_md);
}

}  // extern "C"
