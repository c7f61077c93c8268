// The "evptest" provider (see evp_test_provider.h).

#include "evp_test_provider.h"

#include "internal/dispatch.h"
#include "internal/provider.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace evptest {

// ---- SHA-256 (FIPS 180-4, 6.2) ------------------------------------------------------------

namespace {

// Round constants, indexed by the round number in compress. They come straight from the standard,
// so a change to one entry alters the digest of every message.
constexpr uint32_t kK[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// n must lie between 1 and 31: with n = 0 the left shift would be by 32, which is undefined for a
// 32-bit value. The calls in compress use 2 to 25. For example, rotr(1, 7) is 1 << 25, or
// 0x02000000.
inline uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Folds one 64-byte block at p into the eight chaining words, in place. It keeps no other state,
// so sha256_add can feed it either the buffered block or the caller's data directly. All sums wrap
// modulo 2^32, which the algorithm relies on.
void compress(uint32_t h[8], const unsigned char *p) {
    uint32_t w[64];
    // Words are read big-endian byte by byte, so the result depends neither on the host's byte
    // order nor on the alignment of p. The bytes 61 62 63 80 become 0x61626380.
    for (int i = 0; i < 16; i++)
        w[i] = static_cast<uint32_t>(p[4 * i]) << 24 | static_cast<uint32_t>(p[4 * i + 1]) << 16 |
               static_cast<uint32_t>(p[4 * i + 2]) << 8 | p[4 * i + 3];
    // Each later word needs the ones 2, 7, 15 and 16 places before it, so the schedule has to be
    // filled in rising order.
    for (int i = 16; i < 64; i++) {
        uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    // The eighth working variable is called k because h already names the chaining array.
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
    for (int i = 0; i < 64; i++) {
        uint32_t t1 = k + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + kK[i] + w[i];
        uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        // The shift runs from the last variable to the first so that each takes its neighbour's
        // old value. t1 and t2 are computed before it because they need all eight values as they
        // were.
        k = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    // The old chaining value is added, not replaced, which is why h stays untouched during the
    // rounds.
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
    h[5] += f;
    h[6] += g;
    h[7] += k;
}

}  // namespace

// Must run before the first sha256_add, and again before a state is reused after sha256_end. The
// block bytes need no clearing, since only the first fill of them are ever read as message data.
void sha256_begin(Sha256 *s) {
    static constexpr uint32_t kIv[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                        0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::memcpy(s->h, kIv, sizeof kIv);
    s->length = 0;
    s->fill = 0;
}

// Takes a message in pieces of any size. Between calls fill stays in 0..63: a block is compressed
// as soon as it is complete, and only the remainder is buffered. With fill = 60 and 10 new bytes,
// 4 complete the buffered block and the other 6 start the next one, leaving fill = 6.
void sha256_add(Sha256 *s, const void *data, size_t len) {
    const auto *p = static_cast<const unsigned char *>(data);
    s->length += len;
    if (s->fill) {
        size_t n = 64 - s->fill < len ? 64 - s->fill : len;
        std::memcpy(s->block + s->fill, p, n);
        s->fill += n;
        p += n;
        len -= n;
        // The input ran out before the block was full. Going on would reach the last two
        // statements, which copy to the start of the block and overwrite fill with the now zero
        // len.
        if (s->fill < 64) return;
        compress(s->h, s->block);
        s->fill = 0;
    }
    // Whole blocks are compressed from the caller's memory without passing through the buffer.
    for (; len >= 64; p += 64, len -= 64) compress(s->h, p);
    std::memcpy(s->block, p, len);
    s->fill = len;
}

// Pads, compresses the last one or two blocks and writes the digest big-endian. The state is spent
// afterwards: h holds the final value and fill and length are not reset, so sha256_begin must come
// before any further use.
void sha256_end(Sha256 *s, unsigned char out[32]) {
    // The length in bits is taken from the message bytes alone; the padding below is written
    // directly into the block and never counted.
    const uint64_t bits = s->length * 8;
    // There is room for this byte because sha256_add leaves fill at 63 or less.
    s->block[s->fill++] = 0x80;
    // The last 8 bytes of the final block are kept for the length. A 55-byte message has fill = 56
    // here and still fits in one block; a 56-byte message has 57, so this block is zero-filled and
    // compressed and the length goes into a second one.
    if (s->fill > 56) {
        std::memset(s->block + s->fill, 0, 64 - s->fill);
        compress(s->h, s->block);
        s->fill = 0;
    }
    std::memset(s->block + s->fill, 0, 56 - s->fill);
    // Most significant byte first: a 3-byte message has 24 bits, so block[63] is 24 and the seven
    // bytes before it are 0.
    for (int i = 0; i < 8; i++) s->block[56 + i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
    compress(s->h, s->block);
    for (int i = 0; i < 8; i++)
        for (int j = 0; j < 4; j++) out[4 * i + j] = static_cast<unsigned char>(s->h[i] >> (24 - 8 * j));
}

// One record for the whole process, shared by every context of the toy ciphers, which count their
// calls here. A test that checks counts assigns a new Observed() first, since nothing in the
// callbacks clears it. Access is not locked.
Observed &observed() {
    static Observed o;
    return o;
}

namespace {

// Writes the digest constants.
int digest_constants(VNR_PARAM params[], size_t block, size_t size, int xof, int algid_absent) {
    // Answers the keys it knows and leaves others untouched. The list ends at the entry with a
    // null key, and a null list counts as empty and succeeds. A setter that fails ends the walk,
    // with earlier entries already written.
    for (VNR_PARAM *p = params; p && p->key; ++p) {
        if (!std::strcmp(p->key, "blocksize") && !VNR_PARAM_set_size_t(p, block)) return 0;
        if (!std::strcmp(p->key, "size") && !VNR_PARAM_set_size_t(p, size)) return 0;
        if (!std::strcmp(p->key, "xof") && !VNR_PARAM_set_int(p, xof)) return 0;
        if (!std::strcmp(p->key, "algid-absent") && !VNR_PARAM_set_int(p, algid_absent)) return 0;
    }
    return 1;
}

// ---- SHA-256 ----

void *sha_newctx(void *) { return new (std::nothrow) Sha256(); }
// Starts a new message whatever the state was before, so one context can serve many digests.
int sha_init(void *c, const VNR_PARAM[]) {
    sha256_begin(static_cast<Sha256 *>(c));
    return 1;
}
int sha_update(void *c, const unsigned char *in, size_t inl) {
    sha256_add(static_cast<Sha256 *>(c), in, inl);
    return 1;
}
int sha_final(void *c, unsigned char *out, size_t *outl, size_t outsz) {
    // Checked before the state is touched, so after a refusal for a short buffer the message can
    // still be finished with a larger one.
    if (outsz < 32) return 0;
    sha256_end(static_cast<Sha256 *>(c), out);
    *outl = 32;
    return 1;
}
void sha_freectx(void *c) { delete static_cast<Sha256 *>(c); }
// Copies the whole state, including a partly filled block, so both contexts can continue the same
// message separately.
void *sha_dupctx(const void *c) { return new (std::nothrow) Sha256(*static_cast<const Sha256 *>(c)); }
void sha_copyctx(void *dst, const void *src) { *static_cast<Sha256 *>(dst) = *static_cast<const Sha256 *>(src); }
int sha_get_params(VNR_PARAM params[]) { return digest_constants(params, 64, 32, 0, 1); }

// The SHA-256 table, used by both providers. The lambda that returns 0 would make every update
// fail, so a digest that works shows that the first update entry was the one taken.
const VNR_DISPATCH kSha256[] = {
    {VNR_FUNC_DIGEST_NEWCTX, fn(sha_newctx)},         {VNR_FUNC_DIGEST_INIT, fn(sha_init)},
    {VNR_FUNC_DIGEST_UPDATE, fn(sha_update)},         {VNR_FUNC_DIGEST_FINAL, fn(sha_final)},
    {VNR_FUNC_DIGEST_FREECTX, fn(sha_freectx)},       {VNR_FUNC_DIGEST_DUPCTX, fn(sha_dupctx)},
    {VNR_FUNC_DIGEST_COPYCTX, fn(sha_copyctx)},       {VNR_FUNC_DIGEST_GET_PARAMS, fn(sha_get_params)},
    // A second update is ignored: the first entry of a number fills the slot.
    {VNR_FUNC_DIGEST_UPDATE, fn(+[](void *, const unsigned char *, size_t) { return 0; })},
    {0, nullptr},
};

// ---- an extendable-output digest: SHA-256 of the message, then the
// stream SHA-256(seed || counter) block after block ----

struct Xof {
    Sha256 msg;
    // Digest of the absorbed message, fixed at the first output request; each output block is
    // derived from it.
    unsigned char seed[32];
    unsigned char block[32];
    uint32_t counter;
    // The value 32 means that no byte of block is left and the next one must be computed.
    size_t used;  // bytes of block handed out
    // Set by the first output request. From then on msg has been finished and xof_update refuses
    // more input.
    bool squeezing;
    size_t xoflen;
    // Remembers a rejected xoflen, so that xof_final fails too even if the caller ignored the
    // failed parameter call. Only xof_init clears it.
    bool refused;
};

// Writes the next n bytes of the output stream, finishing the message on the first call. The
// position is kept across calls, so two requests for 20 bytes give the same bytes as one for 40:
// the second takes the 12 left in block 0 and then 8 of block 1.
void xof_stream(Xof *x, unsigned char *out, size_t n) {
    if (!x->squeezing) {
        sha256_end(&x->msg, x->seed);
        x->squeezing = true;
        x->counter = 0;
        // Marks the block as used up, so the loop below computes block 0 before copying anything.
        x->used = 32;
    }
    while (n) {
        if (x->used == 32) {
            Sha256 s;
            sha256_begin(&s);
            sha256_add(&s, x->seed, 32);
            // The counter is hashed as four big-endian bytes, which keeps the stream the same on
            // every host.
            unsigned char c[4] = {static_cast<unsigned char>(x->counter >> 24), static_cast<unsigned char>(x->counter >> 16),
                                  static_cast<unsigned char>(x->counter >> 8), static_cast<unsigned char>(x->counter)};
            sha256_add(&s, c, 4);
            sha256_end(&s, x->block);
            x->counter++;
            x->used = 0;
        }
        // Copies no more than what is left in the block or still wanted. A request for 40 bytes on
        // a new stream takes 32, then 8, and leaves used = 8.
        size_t k = 32 - x->used < n ? 32 - x->used : n;
        std::memcpy(out, x->block + x->used, k);
        x->used += k;
        out += k;
        n -= k;
    }
}

void *xof_newctx(void *) { return new (std::nothrow) Xof(); }
int xof_init(void *c, const VNR_PARAM[]) {
    auto *x = static_cast<Xof *>(c);
    *x = Xof();
    // The assignment above has cleared squeezing and refused, so the context accepts input again;
    // only the hash state and the default length need values other than zero.
    sha256_begin(&x->msg);
    x->xoflen = 32;
    return 1;
}
int xof_update(void *c, const unsigned char *in, size_t inl) {
    auto *x = static_cast<Xof *>(c);
    // The seed is already derived from the finished message, so later input could not affect the
    // output and is refused.
    if (x->squeezing) return 0;
    sha256_add(&x->msg, in, inl);
    return 1;
}
int xof_final(void *c, unsigned char *out, size_t *outl, size_t) {
    auto *x = static_cast<Xof *>(c);
    if (x->refused) return 0;
    xof_stream(x, out, x->xoflen);
    *outl = x->xoflen;
    return 1;
}
int xof_squeeze(void *c, unsigned char *out, size_t *outl, size_t outsz) {
    // The requested size decides the length here, not xoflen, and repeated calls continue the
    // stream where the last one stopped.
    xof_stream(static_cast<Xof *>(c), out, outsz);
    *outl = outsz;
    return 1;
}
void xof_freectx(void *c) { delete static_cast<Xof *>(c); }
int xof_set_ctx_params(void *c, const VNR_PARAM params[]) {
    auto *x = static_cast<Xof *>(c);
    const VNR_PARAM *p = VNR_PARAM_find_const(params, "xoflen");
    // A list without this key is no error: the length stays as it was.
    if (!p) return 1;
    size_t len = 0;
    // Lengths above 1000 are refused.
    if (!VNR_PARAM_get_size_t(p, &len) || len > 1000) {
        x->refused = true;
        return 0;
    }
    x->xoflen = len;
    return 1;
}
int xof_get_params(VNR_PARAM params[]) { return digest_constants(params, 64, 32, 1, 0); }
const VNR_PARAM *xof_settable(void *, void *) {
    // Static, because the caller receives a pointer to it that must outlive this call.
    static const VNR_PARAM kSettable[] = {{"xoflen", VNR_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},
                                          {nullptr, 0, nullptr, 0, 0}};
    return kSettable;
}
// "micalg" is answered with a fixed text.
int xof_get_ctx_params(void *, VNR_PARAM params[]) {
    for (VNR_PARAM *p = params; p && p->key; ++p) {
        if (!std::strcmp(p->key, "micalg") && !VNR_PARAM_set_utf8_string(p, "evptest-xof")) return 0;
    }
    return 1;
}

const VNR_DISPATCH kXofTable[] = {
    {VNR_FUNC_DIGEST_NEWCTX, fn(xof_newctx)},
    {VNR_FUNC_DIGEST_INIT, fn(xof_init)},
    {VNR_FUNC_DIGEST_UPDATE, fn(xof_update)},
    {VNR_FUNC_DIGEST_FINAL, fn(xof_final)},
    {VNR_FUNC_DIGEST_SQUEEZE, fn(xof_squeeze)},
    {VNR_FUNC_DIGEST_FREECTX, fn(xof_freectx)},
    {VNR_FUNC_DIGEST_SET_CTX_PARAMS, fn(xof_set_ctx_params)},
    {VNR_FUNC_DIGEST_GET_CTX_PARAMS, fn(xof_get_ctx_params)},
    {VNR_FUNC_DIGEST_SETTABLE_CTX_PARAMS, fn(xof_settable)},
    {VNR_FUNC_DIGEST_GET_PARAMS, fn(xof_get_params)},
    {0, nullptr},
};

// ---- the null digest ----

void *null_newctx(void *) { return std::malloc(1); }
// The null digest has nothing to keep between calls. Its context is a single allocated byte, there
// only so that newctx has a non-null pointer to return.
int null_init(void *, const VNR_PARAM[]) { return 1; }
int null_update(void *, const unsigned char *, size_t) { return 1; }
int null_final(void *, unsigned char *, size_t *outl, size_t) {
    *outl = 0;
    return 1;
}
void null_freectx(void *c) { std::free(c); }
int null_get_params(VNR_PARAM params[]) { return digest_constants(params, 0, 0, 0, 0); }

const VNR_DISPATCH kNullDigest[] = {
    {VNR_FUNC_DIGEST_NEWCTX, fn(null_newctx)}, {VNR_FUNC_DIGEST_INIT, fn(null_init)},
    {VNR_FUNC_DIGEST_UPDATE, fn(null_update)}, {VNR_FUNC_DIGEST_FINAL, fn(null_final)},
    {VNR_FUNC_DIGEST_FREECTX, fn(null_freectx)}, {VNR_FUNC_DIGEST_GET_PARAMS, fn(null_get_params)},
    {0, nullptr},
};

// ---- tables the construction accepts or refuses ----

int oneshot_digest(void *, const unsigned char *in, size_t inl, unsigned char *out, size_t *outl, size_t) {
    // The state lives on the stack, as this table has no context functions and the whole message
    // arrives in one call.
    Sha256 s;
    sha256_begin(&s);
    sha256_add(&s, in, inl);
    sha256_end(&s, out);
    *outl = 32;
    return 1;
}

const VNR_DISPATCH kOneShot[] = {
    {VNR_FUNC_DIGEST_DIGEST, fn(oneshot_digest)},
    {VNR_FUNC_DIGEST_GET_PARAMS, fn(sha_get_params)},
    {0, nullptr},
};
// init, update and final without newctx and freectx.
const VNR_DISPATCH kNoContext[] = {
    {VNR_FUNC_DIGEST_INIT, fn(sha_init)},
    {VNR_FUNC_DIGEST_UPDATE, fn(sha_update)},
    {VNR_FUNC_DIGEST_FINAL, fn(sha_final)},
    {VNR_FUNC_DIGEST_GET_PARAMS, fn(sha_get_params)},
    {0, nullptr},
};
// Constants that cannot be read.
const VNR_DISPATCH kNoConstants[] = {
    {VNR_FUNC_DIGEST_NEWCTX, fn(sha_newctx)},   {VNR_FUNC_DIGEST_INIT, fn(sha_init)},
    {VNR_FUNC_DIGEST_UPDATE, fn(sha_update)},   {VNR_FUNC_DIGEST_FINAL, fn(sha_final)},
    {VNR_FUNC_DIGEST_FREECTX, fn(sha_freectx)}, {VNR_FUNC_DIGEST_GET_PARAMS, fn(+[](VNR_PARAM *) { return 0; })},
    {0, nullptr},
};

// The first field holds all names of an algorithm, separated by colons. The row of null pointers
// ends the list and has to stay last.
const VNR_ALGORITHM kDigests[] = {
    {"SHA2-256:SHA-256:SHA256:2.16.840.1.101.3.4.2.1", "provider=evptest", kSha256, "evptest SHA-256"},
    {"TESTXOF", "provider=evptest", kXofTable, nullptr},
    {"NULL", "provider=evptest", kNullDigest, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

// The second provider: tables the construction must accept or refuse, and
// a SHA-256 of its own.
const VNR_ALGORITHM kBadDigests[] = {
    {"TESTONESHOT", "provider=evpbad", kOneShot, nullptr},
    {"TESTNOCONTEXT", "provider=evpbad", kNoContext, nullptr},
    {"TESTNOCONSTANTS", "provider=evpbad", kNoConstants, nullptr},
    {"SHA2-256:SHA256", "provider=evpbad", kSha256, "evpbad SHA-256"},
    {nullptr, nullptr, nullptr, nullptr},
};

// ---- ciphers ----

struct Toy {
    // Sized for the longest key toy_set_ctx_params accepts; keylen says how much of it is in use.
    unsigned char key[32];
    size_t keylen;
    unsigned char iv[16];
    // The IV as given to init. Nothing here modifies iv after init, as the running position is
    // kept in num, so both arrays hold the same bytes.
    unsigned char oiv[16];
    size_t ivlen;
    size_t block;
    // Bytes processed since the last init, which is the position in the keystream. It carries over
    // between updates, so a message gives the same output however it is split.
    unsigned int num;
    bool enc;
    size_t pipes;
};

// Works as digest_constants does, for a cipher's fixed properties. The one argument custom answers
// both custom-iv and has-randkey.
int cipher_constants(VNR_PARAM params[], size_t block, size_t keylen, size_t ivlen, unsigned int mode, int custom) {
    for (VNR_PARAM *p = params; p && p->key; ++p) {
        if (!std::strcmp(p->key, "blocksize") && !VNR_PARAM_set_size_t(p, block)) return 0;
        if (!std::strcmp(p->key, "keylen") && !VNR_PARAM_set_size_t(p, keylen)) return 0;
        if (!std::strcmp(p->key, "ivlen") && !VNR_PARAM_set_size_t(p, ivlen)) return 0;
        if (!std::strcmp(p->key, "mode") && !VNR_PARAM_set_uint(p, mode)) return 0;
        if (!std::strcmp(p->key, "custom-iv") && !VNR_PARAM_set_int(p, custom)) return 0;
        if (!std::strcmp(p->key, "has-randkey") && !VNR_PARAM_set_int(p, custom)) return 0;
    }
    return 1;
}

// Toy keystream: byte i of the output is in[i] XOR key[i mod keylen] XOR
// iv[i mod 16] XOR the running position; it is its own inverse.
void toy_xor(Toy *t, unsigned char *out, const unsigned char *in, size_t n) {
    for (size_t i = 0; i < n; i++, t->num++) {
        // A key length of 0, as in the null cipher's context, must not reach the modulo, which
        // would divide by zero. With a 16-byte key and num = 17, the byte is XORed with key[1],
        // iv[1] and 0x11.
        unsigned char k = t->keylen ? t->key[t->num % t->keylen] : 0;
        out[i] = static_cast<unsigned char>(in[i] ^ k ^ t->iv[t->num % 16] ^ (t->num & 0xFF));
    }
}

// The sizes given here have to match what the same table's get_params function reports, since
// toy_init compares key and IV lengths with the values in the context.
template <size_t Block, size_t KeyLen, size_t IvLen>
void *toy_newctx(void *) {
    auto *t = new (std::nothrow) Toy();
    // The allocation does not throw, so failure is reported to the caller as a null context.
    if (t) {
        t->block = Block;
        t->keylen = KeyLen;
        t->ivlen = IvLen;
    }
    return t;
}
void toy_freectx(void *c) { delete static_cast<Toy *>(c); }
void *toy_dupctx(void *c) { return new (std::nothrow) Toy(*static_cast<Toy *>(c)); }

// Serves both directions. A null key or IV leaves the stored one in place, which is what makes an
// IV-only re-init work. The call and its lengths are recorded before any check, so refused inits
// are counted too.
int toy_init(void *c, const unsigned char *key, size_t keylen, const unsigned char *iv, size_t ivlen, bool enc) {
    auto *t = static_cast<Toy *>(c);
    observed().init_calls++;
    observed().last_init_keylen = keylen;
    observed().last_init_ivlen = ivlen;
    t->enc = enc;
    // Restarts the keystream, so a re-init with the same key and IV repeats the same output.
    t->num = 0;
    if (key) {
        if (keylen != t->keylen) return 0;
        std::memcpy(t->key, key, keylen);
    }
    if (iv) {
        if (ivlen != t->ivlen || ivlen > 16) return 0;
        std::memcpy(t->iv, iv, ivlen);
        std::memcpy(t->oiv, iv, ivlen);
    }
    return 1;
}
int toy_einit(void *c, const unsigned char *k, size_t kl, const unsigned char *iv, size_t ivl, const VNR_PARAM[]) {
    return toy_init(c, k, kl, iv, ivl, true);
}
int toy_dinit(void *c, const unsigned char *k, size_t kl, const unsigned char *iv, size_t ivl, const VNR_PARAM[]) {
    return toy_init(c, k, kl, iv, ivl, false);
}
int toy_update(void *c, unsigned char *out, size_t *outl, size_t outsize, const unsigned char *in, size_t inl) {
    // Recorded before the size check, so a refused update still shows up in the counts.
    observed().last_update_outsize = outsize;
    observed().update_calls++;
    if (outsize < inl) return 0;
    toy_xor(static_cast<Toy *>(c), out, in, inl);
    *outl = inl;
    return 1;
}
// The toy cipher buffers nothing, so the final has no bytes to give and only records that it was
// called and with what room.
int toy_final(void *, unsigned char *, size_t *outl, size_t outsize) {
    observed().last_final_outsize = outsize;
    observed().final_calls++;
    *outl = 0;
    return 1;
}
// The single-call form: fails for inputs above 100 bytes.
int toy_cipher(void *c, unsigned char *out, size_t *outl, size_t outsize, const unsigned char *in, size_t inl) {
    if (inl > 100 || outsize < inl) return 0;
    // A null input writes nothing and reports a length of 0; otherwise the position in num moves
    // on as in toy_update.
    if (in) toy_xor(static_cast<Toy *>(c), out, in, inl);
    *outl = in ? inl : 0;
    return 1;
}

// Reads from the context, not from constants, so lengths changed through toy_set_ctx_params are
// reported. The counters for keylen and ivlen show how often the front end asks.
int toy_get_ctx_params(void *c, VNR_PARAM params[]) {
    auto *t = static_cast<Toy *>(c);
    for (VNR_PARAM *p = params; p && p->key; ++p) {
        if (!std::strcmp(p->key, "keylen")) {
            observed().keylen_gets++;
            if (!VNR_PARAM_set_size_t(p, t->keylen)) return 0;
        } else if (!std::strcmp(p->key, "ivlen")) {
            observed().ivlen_gets++;
            if (!VNR_PARAM_set_size_t(p, t->ivlen)) return 0;
        } else if (!std::strcmp(p->key, "num")) {
            if (!VNR_PARAM_set_uint(p, t->num)) return 0;
        } else if (!std::strcmp(p->key, "tlsaadpad")) {
            if (!VNR_PARAM_set_size_t(p, 16)) return 0;
        } else if (!std::strcmp(p->key, "taglen")) {
            if (!VNR_PARAM_set_size_t(p, 12)) return 0;
        } else if (!std::strcmp(p->key, "updated-iv") || !std::strcmp(p->key, "iv")) {
            // The two names differ in their first letter, which is enough to choose between the
            // arrays here.
            const unsigned char *iv = p->key[0] == 'u' ? t->iv : t->oiv;
            // The caller's parameter type decides the form of the answer. In the pointer form the
            // address passed on lies inside the context, so it is valid only while the context
            // exists.
            if (p->data_type == VNR_PARAM_OCTET_PTR) {
                if (!VNR_PARAM_set_octet_ptr(p, iv, t->ivlen)) return 0;
            } else if (!VNR_PARAM_set_octet_string(p, iv, t->ivlen)) {
                return 0;
            }
        }
    }
    return 1;
}

int toy_set_ctx_params(void *c, const VNR_PARAM params[]) {
    auto *t = static_cast<Toy *>(c);
    for (const VNR_PARAM *p = params; p && p->key; ++p) {
        // Logged before it is handled, so unknown and refused keys appear as well, in the order
        // they were sent.
        observed().set_keys.push_back(p->key);
        if (!std::strcmp(p->key, "keylen")) {
            size_t v = 0;
            // Both accepted lengths fit the 32-byte key array. Only the length changes; the key
            // bytes stay until the next init with a key.
            if (!VNR_PARAM_get_size_t(p, &v) || (v != 16 && v != 32)) return 0;
            t->keylen = v;
        } else if (!std::strcmp(p->key, "ivlen")) {
            size_t v = 0;
            // Larger values would run past the 16-byte IV arrays. A shorter one, such as 12, makes
            // init replace only the first 12 bytes, while toy_xor still uses all 16.
            if (!VNR_PARAM_get_size_t(p, &v) || v > 16) return 0;
            t->ivlen = v;
        } else if (!std::strcmp(p->key, "padding")) {
            if (!VNR_PARAM_get_uint(p, &observed().padding)) return 0;
        } else if (!std::strcmp(p->key, "num")) {
            if (!VNR_PARAM_get_uint(p, &t->num)) return 0;
        }
    }
    return 1;
}

// Block, key and IV length must stay equal to the arguments of toy_newctx in kToy16.
int toy16_get_params(VNR_PARAM params[]) { return cipher_constants(params, 16, 16, 16, 2, 0); }
int null_cipher_get_params(VNR_PARAM params[]) { return cipher_constants(params, 1, 0, 0, 0, 0); }
int toyone_get_params(VNR_PARAM params[]) { return cipher_constants(params, 1, 16, 0, 0, 0); }

const VNR_PARAM *toy_settable(void *, void *) {
    static const VNR_PARAM kSettable[] = {{"keylen", VNR_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},
                                          {"ivlen", VNR_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},
                                          {"padding", VNR_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},
                                          {nullptr, 0, nullptr, 0, 0}};
    return kSettable;
}
const VNR_PARAM *toy_gettable(void *, void *) {
    static const VNR_PARAM kGettable[] = {{"keylen", VNR_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},
                                          {"ivlen", VNR_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},
                                          {"algorithm-id-params", VNR_PARAM_OCTET_STRING, nullptr, 0, 0},
                                          {nullptr, 0, nullptr, 0, 0}};
    return kGettable;
}

// Fits both pipeline directions, because toy_xor undoes itself when run again from the same
// position.
int toy_p_init(void *c, const unsigned char *key, size_t keylen, size_t numpipes, const unsigned char **,
               size_t, const VNR_PARAM[]) {
    auto *t = static_cast<Toy *>(c);
    observed().numpipes = numpipes;
    t->pipes = numpipes;
    if (key && keylen == t->keylen) std::memcpy(t->key, key, keylen);
    return 1;
}
int toy_p_update(void *c, size_t numpipes, unsigned char **out, size_t *outl, const size_t *, const unsigned char **in,
                 const size_t *inl) {
    auto *t = static_cast<Toy *>(c);
    for (size_t i = 0; i < numpipes; i++) {
        // Each pipe starts at position 0, so its output does not depend on the length or order of
        // the others: after a 20-byte pipe the next one starts at 0, not at 20.
        t->num = 0;
        toy_xor(t, out[i], in[i], inl[i]);
        outl[i] = inl[i];
    }
    return 1;
}
int toy_p_final(void *, size_t, unsigned char **, size_t *, const size_t *) { return 1; }
// The built-in providers' internal tag entry, which an outside provider's
// table must not get called through.
int toy_aead_tag(void *, unsigned char *, size_t, int) {
    observed().aead_tag_calls++;
    return 1;
}
// Likewise the internal final-idle entry: a byte saying "nothing to do",
// which would let the front end skip the final it must call.
const unsigned char *toy_final_idle(void *) {
    // Static, since its address is returned and read after the call.
    static constexpr unsigned char kIdle = 1;
    observed().final_idle_calls++;
    return &kIdle;
}
// And the internal update with int counts, which would take the updates
// from the provider's own entry.
int toy_update_int(void *, unsigned char *, int *outl, const unsigned char *, int) {
    // This entry only counts and reports an output length of 0, so a front end that used it would
    // be noticed both by the counter and by the missing output.
    observed().update_int_calls++;
    *outl = 0;
    return 1;
}
// And the internal IV-only re-init, which would take a record layer's
// re-init from the provider's init.
int toy_iv_init(void *, const unsigned char *, int) {
    observed().iv_init_calls++;
    return 1;
}
int toy_update_area(void *, void *, unsigned char *, int *outl, const unsigned char *, int) {
    observed().update_area_calls++;
    *outl = 0;
    return 1;
}

// The complete toy cipher. The last five function entries carry numbers meant for built-in
// providers; they are listed here so that tests can check that their counters stay at 0.
const VNR_DISPATCH kToy16[] = {
    {VNR_FUNC_CIPHER_NEWCTX, fn(toy_newctx<16, 16, 16>)},
    {VNR_FUNC_CIPHER_ENCRYPT_INIT, fn(toy_einit)},
    {VNR_FUNC_CIPHER_DECRYPT_INIT, fn(toy_dinit)},
    {VNR_FUNC_CIPHER_UPDATE, fn(toy_update)},
    {VNR_FUNC_CIPHER_FINAL, fn(toy_final)},
    {VNR_FUNC_CIPHER_FREECTX, fn(toy_freectx)},
    {VNR_FUNC_CIPHER_DUPCTX, fn(toy_dupctx)},
    {VNR_FUNC_CIPHER_GET_PARAMS, fn(toy16_get_params)},
    {VNR_FUNC_CIPHER_GET_CTX_PARAMS, fn(toy_get_ctx_params)},
    {VNR_FUNC_CIPHER_SET_CTX_PARAMS, fn(toy_set_ctx_params)},
    {VNR_FUNC_CIPHER_SETTABLE_CTX_PARAMS, fn(toy_settable)},
    {VNR_FUNC_CIPHER_GETTABLE_CTX_PARAMS, fn(toy_gettable)},
    {VNR_FUNC_CIPHER_PIPELINE_ENCRYPT_INIT, fn(toy_p_init)},
    {VNR_FUNC_CIPHER_PIPELINE_DECRYPT_INIT, fn(toy_p_init)},
    {VNR_FUNC_CIPHER_PIPELINE_UPDATE, fn(toy_p_update)},
    {VNR_FUNC_CIPHER_PIPELINE_FINAL, fn(toy_p_final)},
    {VNR_FUNC_CIPHER_AEAD_TAG, fn(toy_aead_tag)},
    {VNR_FUNC_CIPHER_FINAL_IDLE, fn(toy_final_idle)},
    {VNR_FUNC_CIPHER_UPDATE_INT, fn(toy_update_int)},
    {VNR_FUNC_CIPHER_IV_INIT, fn(toy_iv_init)},
    {VNR_FUNC_CIPHER_UPDATE_AREA, fn(toy_update_area)},
    {0, nullptr},
};
// Passes data through unchanged. Its key and IV lengths are 0, so toy_init accepts a key or IV
// pointer only together with a length of 0.
const VNR_DISPATCH kNullCipher[] = {
    {VNR_FUNC_CIPHER_NEWCTX, fn(toy_newctx<1, 0, 0>)},
    {VNR_FUNC_CIPHER_ENCRYPT_INIT, fn(toy_einit)},
    {VNR_FUNC_CIPHER_DECRYPT_INIT, fn(toy_dinit)},
    {VNR_FUNC_CIPHER_UPDATE, fn(+[](void *, unsigned char *out, size_t *outl, size_t, const unsigned char *in, size_t inl) {
         // Input and output may overlap, which memmove handles; in-place use needs no copy at all.
         if (out != in) std::memmove(out, in, inl);
         *outl = inl;
         return 1;
     })},
    {VNR_FUNC_CIPHER_FINAL, fn(toy_final)},
    {VNR_FUNC_CIPHER_FREECTX, fn(toy_freectx)},
    {VNR_FUNC_CIPHER_DUPCTX, fn(toy_dupctx)},
    {VNR_FUNC_CIPHER_GET_PARAMS, fn(null_cipher_get_params)},
    {0, nullptr},
};
// The single-call cipher alone.
const VNR_DISPATCH kToyOne[] = {
    {VNR_FUNC_CIPHER_NEWCTX, fn(toy_newctx<1, 16, 0>)},
    {VNR_FUNC_CIPHER_CIPHER, fn(toy_cipher)},
    {VNR_FUNC_CIPHER_FREECTX, fn(toy_freectx)},
    {VNR_FUNC_CIPHER_GET_PARAMS, fn(toyone_get_params)},
    {0, nullptr},
};
// Update without final or inits.
const VNR_DISPATCH kToyBad[] = {
    {VNR_FUNC_CIPHER_NEWCTX, fn(toy_newctx<1, 16, 0>)},
    {VNR_FUNC_CIPHER_UPDATE, fn(toy_update)},
    {VNR_FUNC_CIPHER_FREECTX, fn(toy_freectx)},
    {VNR_FUNC_CIPHER_GET_PARAMS, fn(toyone_get_params)},
    {0, nullptr},
};

// The name NULL also appears in kDigests. The two do not clash, because query picks the table by
// operation first.
const VNR_ALGORITHM kCiphers[] = {
    {"TOY16:1.3.6.1.4.1.99999.16", "provider=evptest", kToy16, "evptest toy cipher"},
    {"NULL", "provider=evptest", kNullCipher, nullptr},
    {"TOYONE", "provider=evptest", kToyOne, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};
// Offered only by the second provider, so the incomplete table never mixes with the working
// ciphers of the first.
const VNR_ALGORITHM kBadCiphers[] = {
    {"TOYBAD", "provider=evpbad", kToyBad, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

// The returned tables are static and constant, so they stay valid after the call. Any operation
// other than digests and ciphers gets null, meaning that none is offered.
const VNR_ALGORITHM *query(void *, int op, int *no_cache) {
    *no_cache = 0;
    if (op == VNR_OP_DIGEST) return kDigests;
    if (op == VNR_OP_CIPHER) return kCiphers;
    return nullptr;
}

const VNR_DISPATCH kProvider[] = {
    {VNR_FUNC_PROVIDER_QUERY_OPERATION, fn(query)},
    {0, nullptr},
};

const VNR_ALGORITHM *bad_query(void *, int op, int *no_cache) {
    *no_cache = 0;
    if (op == VNR_OP_DIGEST) return kBadDigests;
    if (op == VNR_OP_CIPHER) return kBadCiphers;
    return nullptr;
}

const VNR_DISPATCH kBadProvider[] = {
    {VNR_FUNC_PROVIDER_QUERY_OPERATION, fn(bad_query)},
    {0, nullptr},
};

}  // namespace

// The provider context is null, which is enough because the newctx functions and query ignore that
// argument.
int provider_init(const VNR_CORE_HANDLE *, const VNR_DISPATCH *, const VNR_DISPATCH **out, void **provctx) {
    *out = kProvider;
    *provctx = nullptr;
    return 1;
}

// The init function has to be registered under the name before the load can find it. Null is
// returned if either step fails; otherwise the caller owns the handle and passes it to
// VNR_PROVIDER_unload when done.
VNR_PROVIDER *load(VNR_LIB_CTX *ctx, const char *name, VNR_provider_init_fn *init) {
    if (!VNR_PROVIDER_add_builtin(ctx, name, init)) return nullptr;
    return VNR_PROVIDER_load(ctx, name);
}

// Differs from provider_init only in its table, so both providers can be loaded side by side under
// different names.
int bad_provider_init(const VNR_CORE_HANDLE *, const VNR_DISPATCH *, const VNR_DISPATCH **out, void **provctx) {
    *out = kBadProvider;
    *provctx = nullptr;
    return 1;
}

}  // namespace evptest
