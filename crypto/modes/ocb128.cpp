// OCB authenticated encryption (RFC 7253) for any cipher with a 16-byte
// block, given as encrypt and decrypt block functions with their key
// records, optionally with a function that processes runs of whole blocks.
// Under an AES-NI schedule (x86-64) the additional data's whole blocks are
// hashed eight at a time by the AES-NI path.
//
// The key-dependent values L_*, L_$ and L[i] live in the record; L[i] is
// needed only for block indices divisible by 2^i, so the table is filled
// lazily and grows in steps of four entries.
//
// Constant time: in the key and data (the offsets follow the public block
// index; the tag is compared in constant time).

#include "dravik/crypto.h"
#include "dravik/modes.h"
#include "internal/aes.h"
#include "internal/ct.h"
#include "internal/endian.h"
#include "internal/mem.h"
#include "internal/ocb_rows.h"
#include "modes_local.h"

#include <cstring>
#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace {

inline void xor_block(OCB_BLOCK *out, const OCB_BLOCK *a, const OCB_BLOCK *b) {
    vnr::modes::xor16(out->c, a->c, b->c);
}

// double(X): shift left by one bit as a 128-bit big-endian number, folding
// the bit shifted out back in with 0x87.
void ocb_double(const OCB_BLOCK *in, OCB_BLOCK *out) {
    const uint64_t hi = vnr::load_be64(in->c), lo = vnr::load_be64(in->c + 8);
    const uint64_t carry = 0 - (hi >> 63);
    vnr::store_be64(out->c, (hi << 1) | (lo >> 63));
    vnr::store_be64(out->c + 8, (lo << 1) ^ (carry & 0x87));
}

// Number of trailing zero bits of n (n >= 1).
inline unsigned int ntz(uint64_t n) { return static_cast<unsigned int>(__builtin_ctzll(n)); }

// L[idx], computing (and growing the table for) the entries up to it; null
// when the table cannot grow.
OCB_BLOCK *ocb_lookup_l(OCB128_CONTEXT *ctx, size_t idx) {
    if (idx <= ctx->l_index) return ctx->l + idx;
    if (idx >= ctx->max_l_index) {
        // Grow to just beyond idx, four entries at a time.
        const size_t cap = ctx->max_l_index + ((idx - ctx->max_l_index + 4) & ~static_cast<size_t>(3));
        void *p = VNR_clear_realloc(ctx->l, ctx->max_l_index * sizeof(OCB_BLOCK), cap * sizeof(OCB_BLOCK));
        if (p == nullptr) return nullptr;
        ctx->l = static_cast<OCB_BLOCK *>(p);
        ctx->max_l_index = cap;
    }
    while (ctx->l_index < idx) {
        ocb_double(ctx->l + ctx->l_index, ctx->l + ctx->l_index + 1);
        ++ctx->l_index;
    }
    return ctx->l + idx;
}

// T's input, checksum ^ offset ^ L_$.
inline void tag_input(const OCB128_CONTEXT *ctx, OCB_BLOCK *t) {
    xor_block(t, &ctx->sess.checksum, &ctx->sess.offset);
    xor_block(t, &ctx->l_dollar, t);
}

// The tag T = E(checksum ^ offset ^ L_$) ^ sum from E(...) in t, written
// or compared (in constant time: 0 when equal); t is wiped.
int tag_out(const OCB128_CONTEXT *ctx, OCB_BLOCK *t, unsigned char *tag, size_t len, int write) {
    xor_block(t, t, &ctx->sess.sum);
    int ret = 1;
    if (write) {
        std::memcpy(tag, t->c, len);
    } else if (len == 16) {
        // A whole tag a word at a time: 0 when equal, 1 otherwise.
        ret = vnr::ct::differ16(t->c, tag);
    } else {
        ret = CRYPTO_compare_const_time(t->c, tag, len);
    }
    VELNOR_wipe(t, sizeof *t);
    return ret;
}

// The tag, written or compared; -1 for a length outside 1 to 16.
int ocb_finish(OCB128_CONTEXT *ctx, unsigned char *tag, size_t len, int write) {
    if (len > 16 || len < 1) return -1;
    OCB_BLOCK t;
    tag_input(ctx, &t);
    ctx->encrypt(t.c, t.c, ctx->keyenc);
    return tag_out(ctx, &t, tag, len, write);
}

// The last block of the additional data when partial (len 1 to 15):
// Offset_* = Offset_m ^ L_*, its input (A_* || 1 || 0*) ^ Offset_* in a
// (RFC 7253 4.1), whose encryption joins the sum.
void aad_tail_input(OCB128_CONTEXT *ctx, const unsigned char *aad, size_t len, OCB_BLOCK *a) {
    xor_block(&ctx->sess.offset_aad, &ctx->sess.offset_aad, &ctx->l_star);
    std::memset(a->c, 0, 16);
    std::memcpy(a->c, aad, len);
    a->c[len] = 0x80;
    xor_block(a, a, &ctx->sess.offset_aad);
}

// Whether a whole-block step may run blocks up to index all: the table
// then holds L[floor(log2(all))] (0 when it cannot grow, -1 when the index
// is beyond what the steps take).
int ocb_table_upto(OCB128_CONTEXT *ctx, uint64_t all) {
    if (all != static_cast<size_t>(all) || all > 0xffffffffu) return -1;
    const size_t top = static_cast<size_t>(63 - __builtin_clzll(all));
    return top <= ctx->l_index || ocb_lookup_l(ctx, top) != nullptr ? 1 : 0;
}

template <bool Enc>
int ocb_crypt(OCB128_CONTEXT *ctx, const unsigned char *in, unsigned char *out, size_t len) {
    const size_t num_blocks = len / 16;
    const uint64_t all = ctx->sess.blocks_processed + num_blocks;
    const int table = num_blocks && ctx->stream != nullptr ? ocb_table_upto(ctx, all) : -1;
    if (table == 0) return 0;
    if (table > 0) {
        ctx->stream(in, out, num_blocks, Enc ? ctx->keyenc : ctx->keydec,
                    static_cast<size_t>(ctx->sess.blocks_processed + 1), ctx->sess.offset.c,
                    reinterpret_cast<const unsigned char(*)[16]>(ctx->l), ctx->sess.checksum.c);
        in += num_blocks * 16;
        out += num_blocks * 16;
    } else {
        for (uint64_t i = ctx->sess.blocks_processed + 1; i <= all; ++i, in += 16, out += 16) {
            const OCB_BLOCK *lookup = ocb_lookup_l(ctx, ntz(i));
            if (lookup == nullptr) return 0;
            xor_block(&ctx->sess.offset, &ctx->sess.offset, lookup);
            OCB_BLOCK blk;
            std::memcpy(blk.c, in, 16);
            if (Enc) xor_block(&ctx->sess.checksum, &ctx->sess.checksum, &blk);
            xor_block(&blk, &blk, &ctx->sess.offset);
            if (Enc)
                ctx->encrypt(blk.c, blk.c, ctx->keyenc);
            else
                ctx->decrypt(blk.c, blk.c, ctx->keydec);
            xor_block(&blk, &blk, &ctx->sess.offset);
            if (!Enc) xor_block(&ctx->sess.checksum, &ctx->sess.checksum, &blk);
            std::memcpy(out, blk.c, 16);
        }
    }
    const size_t last_len = len % 16;
    if (last_len > 0) {
        // Offset_* = Offset_m ^ L_*; Pad = E(Offset_*); the checksum takes
        // the plaintext padded with 10*.
        OCB_BLOCK pad, tmp;
        xor_block(&ctx->sess.offset, &ctx->sess.offset, &ctx->l_star);
        ctx->encrypt(ctx->sess.offset.c, pad.c, ctx->keyenc);
        std::memset(tmp.c, 0, 16);
        if (Enc) {
            std::memcpy(tmp.c, in, last_len);
            for (size_t i = 0; i < last_len; ++i) out[i] = static_cast<unsigned char>(in[i] ^ pad.c[i]);
        } else {
            for (size_t i = 0; i < last_len; ++i) out[i] = static_cast<unsigned char>(in[i] ^ pad.c[i]);
            std::memcpy(tmp.c, out, last_len);
        }
        tmp.c[last_len] = 0x80;
        xor_block(&ctx->sess.checksum, &ctx->sess.checksum, &tmp);
        VELNOR_wipe(&pad, sizeof pad);
        VELNOR_wipe(&tmp, sizeof tmp);
    }
    ctx->sess.blocks_processed = all;
    return 1;
}

}  // namespace

int vnr_ocb128_setiv_cached(OCB128_CONTEXT *ctx, const unsigned char *iv, size_t len, size_t taglen,
                            vnr_ocb_ktop_cache *cache) {
    if (len > 15 || len < 1) return -1;
    if (taglen > 16 || taglen < 1) return -1;
    std::memset(&ctx->sess, 0, sizeof(ctx->sess));
    // Nonce = num2str(TAGLEN mod 128, 7) || zeros(120 - bitlen(N)) || 1 || N,
    // made as two big-endian words in registers (the nonce is public): the
    // bytes stored one by one and read back as words would stall the loads.
    uint64_t n_hi = static_cast<uint64_t>(((taglen * 8) % 128) << 1) << 56, n_lo;
    // N's bytes in front of its last eight (or all of a shorter N) as a
    // big-endian number, the 1 bit in the byte before them.
    const size_t head = len >= 8 ? len - 8 : len;
    uint64_t h = 1;
    if (head == 4)
        h = uint64_t{1} << 32 | vnr::load_be32(iv);  // a 12-byte nonce, the usual one
    else
        for (size_t i = 0; i < head; ++i) h = (h << 8) | iv[i];
    if (len >= 8) {
        n_lo = vnr::load_be64(iv + head);
        n_hi |= h;
    } else {
        n_lo = h;
    }
    // Ktop = E(Nonce with the low six bits cleared); Stretch = Ktop ||
    // (Ktop[1..64] ^ Ktop[9..72]); Offset_0 = Stretch[1+bottom..128+bottom].
    const uint64_t top_lo = n_lo & ~uint64_t{0x3f};
    uint64_t w0, w1;
    if (cache != nullptr && cache->valid && vnr::load_be64(cache->nonce) == n_hi &&
        vnr::load_be64(cache->nonce + 8) == top_lo) {
        w0 = vnr::load_be64(cache->ktop);
        w1 = vnr::load_be64(cache->ktop + 8);
    } else {
        unsigned char tmp[16], ktop[16];
        vnr::store_be64(tmp, n_hi);
        vnr::store_be64(tmp + 8, top_lo);
        ctx->encrypt(tmp, ktop, ctx->keyenc);
        if (cache != nullptr) {
            std::memcpy(cache->nonce, tmp, 16);
            std::memcpy(cache->ktop, ktop, 16);
            cache->valid = 1;
        }
        w0 = vnr::load_be64(ktop);
        w1 = vnr::load_be64(ktop + 8);
        VELNOR_wipe(ktop, sizeof ktop);
    }
    // Stretch bytes 16 to 23: Ktop[i] ^ Ktop[i + 1] for i = 0 to 7.
    const uint64_t w2 = w0 ^ ((w0 << 8) | (w1 >> 56));
    // The 128 bits from bit `bottom` (0 to 63) of Stretch, a word at a time;
    // (w >> 1) >> (63 - shift) is w >> (64 - shift), and 0 for a shift of 0.
    const unsigned int shift = static_cast<unsigned int>(n_lo & 0x3f);
    const uint64_t o0 = (w0 << shift) | ((w1 >> 1) >> (63 - shift));
    const uint64_t o1 = (w1 << shift) | ((w2 >> 1) >> (63 - shift));
#if defined(__x86_64__)
    // One 16-byte store: the whole-block step loads Offset_0 whole, and a
    // load over two 8-byte stores cannot take its data from them and waits
    // for both to reach the cache.
    _mm_storeu_si128(reinterpret_cast<__m128i *>(ctx->sess.offset.c),
                     _mm_set_epi64x(static_cast<long long>(__builtin_bswap64(o1)),
                                    static_cast<long long>(__builtin_bswap64(o0))));
#else
    vnr::store_be64(ctx->sess.offset.c, o0);
    vnr::store_be64(ctx->sess.offset.c + 8, o1);
#endif
    return 1;
}

int vnr_ocb128_aad_tail_and_tag(OCB128_CONTEXT *ctx, const unsigned char *aad, size_t aad_len, unsigned char *tag,
                                size_t len, int write, vnr_ocb_ecb_f ecb, vnr_ocb_tail_tag_f tail_tag) {
    if (len > 16 || len < 1) return -1;
    if (tail_tag != nullptr) {
        OCB_BLOCK t;
        tail_tag(ctx, aad, aad_len, t.c);
        return tag_out(ctx, &t, tag, len, write);
    }
    // Both inputs first (T's does not depend on the additional data), then
    // the two encryptions side by side.
    OCB_BLOCK in[2];
    aad_tail_input(ctx, aad, aad_len, &in[0]);
    tag_input(ctx, &in[1]);
    ecb(in[0].c, in[0].c, sizeof in, ctx->keyenc, 1);
    xor_block(&ctx->sess.sum, &ctx->sess.sum, &in[0]);
    VELNOR_wipe(&in[0], sizeof in[0]);
    return tag_out(ctx, &in[1], tag, len, write);
}

extern "C" {

int CRYPTO_ocb128_init(OCB128_CONTEXT *ctx, void *keyenc, void *keydec, block128_f encrypt, block128_f decrypt,
                       ocb128_f stream) {
    std::memset(ctx, 0, sizeof(*ctx));
    ctx->l_index = 0;
    ctx->max_l_index = 5;
    ctx->l = static_cast<OCB_BLOCK *>(VNR_alloc(ctx->max_l_index * sizeof(OCB_BLOCK)));
    if (ctx->l == nullptr) return 0;
    ctx->encrypt = encrypt;
    ctx->decrypt = decrypt;
    ctx->stream = stream;
    ctx->keyenc = keyenc;
    ctx->keydec = keydec;
    // L_* = E(0); L_$ = double(L_*); L[0] = double(L_$); L[i] = double(L[i-1]).
    ctx->encrypt(ctx->l_star.c, ctx->l_star.c, ctx->keyenc);
    ocb_double(&ctx->l_star, &ctx->l_dollar);
    ocb_double(&ctx->l_dollar, ctx->l);
    for (int i = 1; i < 5; ++i) ocb_double(ctx->l + i - 1, ctx->l + i);
    ctx->l_index = 4;
    return 1;
}

OCB128_CONTEXT *CRYPTO_ocb128_new(void *keyenc, void *keydec, block128_f encrypt, block128_f decrypt,
                                  ocb128_f stream) {
    OCB128_CONTEXT *ret = static_cast<OCB128_CONTEXT *>(VNR_alloc(sizeof(*ret)));
    if (ret != nullptr && !CRYPTO_ocb128_init(ret, keyenc, keydec, encrypt, decrypt, stream)) {
        VNR_free(ret);
        return nullptr;
    }
    return ret;
}

int CRYPTO_ocb128_copy_context(OCB128_CONTEXT *dest, OCB128_CONTEXT *src, void *keyenc, void *keydec) {
    std::memcpy(dest, src, sizeof(*dest));
    if (keyenc != nullptr) dest->keyenc = keyenc;
    if (keydec != nullptr) dest->keydec = keydec;
    if (src->l != nullptr) {
        dest->l = static_cast<OCB_BLOCK *>(VNR_alloc(src->max_l_index * sizeof(OCB_BLOCK)));
        if (dest->l == nullptr) return 0;
        std::memcpy(dest->l, src->l, (src->l_index + 1) * sizeof(OCB_BLOCK));
    }
    return 1;
}

int CRYPTO_ocb128_setiv(OCB128_CONTEXT *ctx, const unsigned char *iv, size_t len, size_t taglen) {
    return vnr_ocb128_setiv_cached(ctx, iv, len, taglen, nullptr);
}

int CRYPTO_ocb128_aad(OCB128_CONTEXT *ctx, const unsigned char *aad, size_t len) {
    const size_t num_blocks = len / 16;
    const uint64_t all = ctx->sess.blocks_hashed + num_blocks;
    uint64_t i = ctx->sess.blocks_hashed + 1;
#if defined(__x86_64__)
    // Under an AES-NI schedule, the whole blocks eight at a time.
    if (num_blocks && ctx->encrypt == vnr_aesni_encrypt) {
        const int table = ocb_table_upto(ctx, all);
        if (table == 0) return 0;
        if (table > 0) {
            vnr_aesni_ocb_hash(aad, num_blocks, ctx->keyenc, static_cast<size_t>(i), ctx->sess.offset_aad.c,
                               reinterpret_cast<const unsigned char(*)[16]>(ctx->l), ctx->sess.sum.c);
            aad += num_blocks * 16;
            i = all + 1;
        }
    }
#endif
    for (; i <= all; ++i, aad += 16) {
        const OCB_BLOCK *lookup = ocb_lookup_l(ctx, ntz(i));
        if (lookup == nullptr) return 0;
        OCB_BLOCK tmp;
        xor_block(&ctx->sess.offset_aad, &ctx->sess.offset_aad, lookup);
        std::memcpy(tmp.c, aad, 16);
        xor_block(&tmp, &tmp, &ctx->sess.offset_aad);
        ctx->encrypt(tmp.c, tmp.c, ctx->keyenc);
        xor_block(&ctx->sess.sum, &ctx->sess.sum, &tmp);
    }
    const size_t last_len = len % 16;
    if (last_len > 0) {
        OCB_BLOCK tmp;
        aad_tail_input(ctx, aad, last_len, &tmp);
        ctx->encrypt(tmp.c, tmp.c, ctx->keyenc);
        xor_block(&ctx->sess.sum, &ctx->sess.sum, &tmp);
        VELNOR_wipe(&tmp, sizeof tmp);
    }
    ctx->sess.blocks_hashed = all;
    return 1;
}

int CRYPTO_ocb128_encrypt(OCB128_CONTEXT *ctx, const unsigned char *in, unsigned char *out, size_t len) {
    return ocb_crypt<true>(ctx, in, out, len);
}

int CRYPTO_ocb128_decrypt(OCB128_CONTEXT *ctx, const unsigned char *in, unsigned char *out, size_t len) {
    return ocb_crypt<false>(ctx, in, out, len);
}

int CRYPTO_ocb128_finish(OCB128_CONTEXT *ctx, const unsigned char *tag, size_t len) {
    return ocb_finish(ctx, const_cast<unsigned char *>(tag), len, 0);
}

int CRYPTO_ocb128_tag(OCB128_CONTEXT *ctx, unsigned char *tag, size_t len) {
    return ocb_finish(ctx, tag, len, 1);
}

void CRYPTO_ocb128_cleanup(OCB128_CONTEXT *ctx) {
    if (ctx == nullptr) return;
    VNR_clear_free(ctx->l, ctx->max_l_index * sizeof(OCB_BLOCK));
    VELNOR_wipe(ctx, sizeof(*ctx));
}

}  // extern "C"
