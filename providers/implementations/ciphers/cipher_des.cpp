// Triple DES (three-key and two-key) in ECB, CBC, OFB, CFB, CFB8 and CFB1
// modes and the triple-DES key wrap of RFC 3217 (default provider), and DES
// in ECB, CBC, OFB, CFB, CFB1 and CFB8 modes with DESX in CBC (legacy
// provider): the generic provider cipher over the DES mode functions, with
// the random-key parameter.

#include "cipher_legacy.h"

#include "dravik/crypto.h"
#include "dravik/des.h"
#include "internal/err.h"
#include "internal/des_wrap.h"
#include "dravik/rand.h"
#include "prov/proverr.h"
#include "tables/ciphers.h"

#define PROV_RAISE(reason) VNR_RAISE(ERR_LIB_PROV, (reason))

using namespace vnr_legacy;

namespace {

// Triple DES, the key wrap and DESX: three schedules (DESX keeps its
// whitening keys in the first 8 bytes of the second and third).
struct PROV_TDES_CTX {
    // Must stay the first member: ctx_of casts a pointer to the base into a pointer to the whole
    // context, which holds at offset 0 alone. The same goes for the single-DES context below.
    PROV_CIPHER_CTX base;
    DES_KEY ks[3];
};
struct PROV_DES_CTX {
    PROV_CIPHER_CTX base;
    DES_KEY ks;
};

// Duplicates the context as raw bytes, base and schedules together. The copied ks pointer still
// names the source's schedules, so it is turned to the copy's own; otherwise the duplicate would
// depend on the lifetime of the source.
template <class Ctx>
void copy_tdes(PROV_CIPHER_CTX *dst, const PROV_CIPHER_CTX *src) {
    std::memcpy(dst, src, sizeof(Ctx));
    dst->ks = &reinterpret_cast<Ctx *>(dst)->ks;
}
// Unchecked cast: the context must have been allocated as Ctx. The pairing of context type and
// hardware table in the dispatch rows below is what guarantees it.
template <class Ctx>
Ctx *ctx_of(PROV_CIPHER_CTX *c) {
    return reinterpret_cast<Ctx *>(c);
}

// Expands key bytes 0-7, 8-15 and 16-23 into the three schedules. The length argument is ignored,
// so 24 readable bytes are a precondition, met by the exact key length the initialisation demands.
int tdes3_init(PROV_CIPHER_CTX *c, const unsigned char *key, size_t) {
    DES_KEY *ks = ctx_of<PROV_TDES_CTX>(c)->ks;
    for (int i = 0; i < 3; ++i) DES_set_key_unchecked(key + 8 * i, &ks[i]);
    return 1;
}
int tdes2_init(PROV_CIPHER_CTX *c, const unsigned char *key, size_t) {
    DES_KEY *ks = ctx_of<PROV_TDES_CTX>(c)->ks;
    DES_set_key_unchecked(key, &ks[0]);
    DES_set_key_unchecked(key + 8, &ks[1]);
    // Two-key triple DES is K1, K2, K1. Filling the third schedule with a copy of the first lets
    // the three-key step functions serve both key sizes unchanged.
    ks[2] = ks[0];
    return 1;
}
int desx_init(PROV_CIPHER_CTX *c, const unsigned char *key, size_t) {
    DES_KEY *ks = ctx_of<PROV_TDES_CTX>(c)->ks;
    DES_set_key_unchecked(key, &ks[0]);
    // The whitening keys are kept as raw bytes in the schedule slots, not expanded: key bytes 8-15
    // whiten the input and 16-23 the output. desx_cbc reads them back as bytes, so neither slot
    // may be used as a DES schedule.
    std::memcpy(&ks[1], key + 8, 8);
    std::memcpy(&ks[2], key + 16, 8);
    return 1;
}
int des_init(PROV_CIPHER_CTX *c, const unsigned char *key, size_t) {
    DES_set_key_unchecked(key, &ctx_of<PROV_DES_CTX>(c)->ks);
    return 1;
}

// The single-piece steps, fed in pieces of at most 2^30 bytes.
template <class Body>
int pieces(PROV_CIPHER_CTX *c, unsigned char *out, const unsigned char *in, size_t len, Body &&body) {
    // The mode functions want an int position, while the context holds it unsigned, hence the
    // local copy. It is written back after the last piece so that the next call resumes within the
    // same keystream block. Bodies that ignore the pointer leave the position unchanged. The piece
    // limit keeps the length within a long, which has 32 bits on some platforms.
    int num = static_cast<int>(c->num);
    in_pieces(in, out, len, [&](const unsigned char *i, unsigned char *o, long n) { body(i, o, n, &num); });
    c->num = static_cast<unsigned int>(num);
    return num >= 0;  // a position outside the block is refused by the mode
}

int tdes_ecb(PROV_CIPHER_CTX *c, unsigned char *out, const unsigned char *in, size_t len) {
    const DES_KEY *k = ctx_of<PROV_TDES_CTX>(c)->ks;
    // The len >= 8 test guards the subtraction, which would wrap for shorter input. With len 20
    // the loop runs at 0 and 8 and stops at 16, since 16 > 12; the last 4 bytes are neither read
    // nor written, and the step still reports success.
    for (size_t i = 0; len >= 8 && i <= len - 8; i += 8) DES_ecb3_encrypt(in + i, out + i, &k[0], &k[1], &k[2], c->enc);
    return 1;
}
int tdes_cbc(PROV_CIPHER_CTX *c, unsigned char *out, const unsigned char *in, size_t len) {
    const DES_KEY *k = ctx_of<PROV_TDES_CTX>(c)->ks;
    // The position goes unused because CBC works on whole blocks. What links one piece to the
    // next, and one call to the next, is the chaining value in c->iv.
    return pieces(c, out, in, len, [&](const unsigned char *i, unsigned char *o, long n, int *) {
        DES_ede3_cbc_encrypt(i, o, n, &k[0], &k[1], &k[2], c->iv, c->enc);
    });
}
int tdes_ofb(PROV_CIPHER_CTX *c, unsigned char *out, const unsigned char *in, size_t len) {
    const DES_KEY *k = ctx_of<PROV_TDES_CTX>(c)->ks;
    return pieces(c, out, in, len, [&](const unsigned char *i, unsigned char *o, long n, int *num) {
        // No direction is passed: OFB XORs the data with a keystream made from key and IV alone,
        // so encryption and decryption are the same operation.
        DES_ede3_ofb64_encrypt(i, o, n, &k[0], &k[1], &k[2], c->iv, num);
    });
}
int tdes_cfb(PROV_CIPHER_CTX *c, unsigned char *out, const unsigned char *in, size_t len) {
    const DES_KEY *k = ctx_of<PROV_TDES_CTX>(c)->ks;
    return pieces(c, out, in, len, [&](const unsigned char *i, unsigned char *o, long n, int *num) {
        // Unlike OFB, CFB needs the direction, because the ciphertext is what feeds back: the
        // output when encrypting, the input when decrypting.
        DES_ede3_cfb64_encrypt(i, o, n, &k[0], &k[1], &k[2], c->iv, num, c->enc);
    });
}
int tdes_cfb8(PROV_CIPHER_CTX *c, unsigned char *out, const unsigned char *in, size_t len) {
    const DES_KEY *k = ctx_of<PROV_TDES_CTX>(c)->ks;
    return pieces(c, out, in, len, [&](const unsigned char *i, unsigned char *o, long n, int *) {
        // The 8 is the feedback width in bits, so one byte is consumed per cipher call and no
        // position within a block has to be remembered.
        DES_ede3_cfb_encrypt(i, o, 8, n, &k[0], &k[1], &k[2], c->iv, c->enc);
    });
}

using vnr::block64::cfb1;

int tdes_cfb1(PROV_CIPHER_CTX *c, unsigned char *out, const unsigned char *in, size_t len) {
    const DES_KEY *k = ctx_of<PROV_TDES_CTX>(c)->ks;
    // With use_bits set, len counts bits, otherwise bytes. The body handles a single bit, width 1
    // and length 1, and shifts it into c->iv, so the bits must be processed in order. Eight
    // triple-DES operations go into each byte of data.
    cfb1(len, c->use_bits != 0, out, in, [&](const unsigned char *i, unsigned char *o) {
        DES_ede3_cfb_encrypt(i, o, 1, 1, &k[0], &k[1], &k[2], c->iv, c->enc);
    });
    return 1;
}

int desx_cbc(PROV_CIPHER_CTX *c, unsigned char *out, const unsigned char *in, size_t len) {
    const DES_KEY *k = ctx_of<PROV_TDES_CTX>(c)->ks;
    // Here ks[1] and ks[2] hold the raw whitening bytes stored by desx_init, so they are viewed as
    // bytes; ks[0] is the one real schedule.
    const auto *inw = reinterpret_cast<const unsigned char *>(&k[1]), *outw = reinterpret_cast<const unsigned char *>(&k[2]);
    return pieces(c, out, in, len, [&](const unsigned char *i, unsigned char *o, long n, int *) {
        DES_xcbc_encrypt(i, o, n, &k[0], c->iv, inw, outw, c->enc);
    });
}

int des_ecb(PROV_CIPHER_CTX *c, unsigned char *out, const unsigned char *in, size_t len) {
    const DES_KEY *k = &ctx_of<PROV_DES_CTX>(c)->ks;
    for (size_t i = 0; len >= 8 && i <= len - 8; i += 8) DES_ecb_encrypt(in + i, out + i, k, c->enc);
    return 1;
}
int des_cbc(PROV_CIPHER_CTX *c, unsigned char *out, const unsigned char *in, size_t len) {
    const DES_KEY *k = &ctx_of<PROV_DES_CTX>(c)->ks;
    return pieces(c, out, in, len, [&](const unsigned char *i, unsigned char *o, long n, int *) {
        // DES_ncbc_encrypt, unlike DES_cbc_encrypt, writes the next chaining value back to the IV.
        // Swapping one for the other would restart the chain from the old IV at every piece and
        // every update.
        DES_ncbc_encrypt(i, o, n, k, c->iv, c->enc);
    });
}
int des_ofb(PROV_CIPHER_CTX *c, unsigned char *out, const unsigned char *in, size_t len) {
    const DES_KEY *k = &ctx_of<PROV_DES_CTX>(c)->ks;
    return pieces(c, out, in, len, [&](const unsigned char *i, unsigned char *o, long n, int *num) {
        DES_ofb64_encrypt(i, o, n, k, c->iv, num);
    });
}
int des_cfb(PROV_CIPHER_CTX *c, unsigned char *out, const unsigned char *in, size_t len) {
    const DES_KEY *k = &ctx_of<PROV_DES_CTX>(c)->ks;
    return pieces(c, out, in, len, [&](const unsigned char *i, unsigned char *o, long n, int *num) {
        DES_cfb64_encrypt(i, o, n, k, c->iv, num, c->enc);
    });
}
int des_cfb8(PROV_CIPHER_CTX *c, unsigned char *out, const unsigned char *in, size_t len) {
    const DES_KEY *k = &ctx_of<PROV_DES_CTX>(c)->ks;
    return pieces(c, out, in, len, [&](const unsigned char *i, unsigned char *o, long n, int *) {
        DES_cfb_encrypt(i, o, 8, n, k, c->iv, c->enc);
    });
}
// Single DES CFB-1 always counts bytes.
int des_cfb1(PROV_CIPHER_CTX *c, unsigned char *out, const unsigned char *in, size_t len) {
    const DES_KEY *k = &ctx_of<PROV_DES_CTX>(c)->ks;
    cfb1(len, false, out, in, [&](const unsigned char *i, unsigned char *o) {
        DES_cfb_encrypt(i, o, 1, 1, k, c->iv, c->enc);
    });
    return 1;
}

// Each row ties a key setup, a step and a copy function that must agree on one context layout. The
// rows are named constants because Member takes their address as a template argument.
#define VNR_HW(name, init, step, copy) constexpr PROV_CIPHER_HW name = {init, step, copy};
// The CBC row also serves the key wrap, which needs its key setup and does its own processing in
// wrap_cipher instead of going through the row's step.
VNR_HW(kHwTdes3Ecb, tdes3_init, tdes_ecb, copy_tdes<PROV_TDES_CTX>)
VNR_HW(kHwTdes3Cbc, tdes3_init, tdes_cbc, copy_tdes<PROV_TDES_CTX>)
VNR_HW(kHwTdes3Ofb, tdes3_init, tdes_ofb, copy_tdes<PROV_TDES_CTX>)
VNR_HW(kHwTdes3Cfb, tdes3_init, tdes_cfb, copy_tdes<PROV_TDES_CTX>)
VNR_HW(kHwTdes3Cfb8, tdes3_init, tdes_cfb8, copy_tdes<PROV_TDES_CTX>)
VNR_HW(kHwTdes3Cfb1, tdes3_init, tdes_cfb1, copy_tdes<PROV_TDES_CTX>)
VNR_HW(kHwTdes2Ecb, tdes2_init, tdes_ecb, copy_tdes<PROV_TDES_CTX>)
VNR_HW(kHwTdes2Cbc, tdes2_init, tdes_cbc, copy_tdes<PROV_TDES_CTX>)
VNR_HW(kHwTdes2Ofb, tdes2_init, tdes_ofb, copy_tdes<PROV_TDES_CTX>)
VNR_HW(kHwTdes2Cfb, tdes2_init, tdes_cfb, copy_tdes<PROV_TDES_CTX>)
VNR_HW(kHwDesx, desx_init, desx_cbc, copy_tdes<PROV_TDES_CTX>)
VNR_HW(kHwDesEcb, des_init, des_ecb, copy_tdes<PROV_DES_CTX>)
VNR_HW(kHwDesCbc, des_init, des_cbc, copy_tdes<PROV_DES_CTX>)
VNR_HW(kHwDesOfb, des_init, des_ofb, copy_tdes<PROV_DES_CTX>)
VNR_HW(kHwDesCfb, des_init, des_cfb, copy_tdes<PROV_DES_CTX>)
VNR_HW(kHwDesCfb1, des_init, des_cfb1, copy_tdes<PROV_DES_CTX>)
VNR_HW(kHwDesCfb8, des_init, des_cfb8, copy_tdes<PROV_DES_CTX>)
#undef VNR_HW

constexpr uint64_t kRandKey = PROV_CIPHER_FLAG_RAND_KEY;
// The wrap declares an IV length of 0 in its table and looks after the IV itself: wrap_cipher
// draws a new one for each key it wraps.
constexpr uint64_t kWrapFlags = PROV_CIPHER_FLAG_RAND_KEY | PROV_CIPHER_FLAG_CUSTOM_IV;
constexpr unsigned int kWrapMode = EVP_CIPH_WRAP_MODE;

// Three-key DES answers "decrypt-only" among its algorithm parameters (not
// listed: the generic list is theirs); its context gives a random key,
// listed after the generic names but the extracted TLS MAC.
enum class tdes_alg_p { decrypt_only };
constexpr vnr::param_desc<tdes_alg_p> kTdesAlgDesc[] = {
    vnr::pd(tdes_alg_p::decrypt_only, "decrypt-only", VNR_PARAM_INTEGER, 0),
};
static_assert(vnr::param_table_ok(kTdesAlgDesc));
enum class tdes_p { randkey };
// Despite the prefix, single DES and the key wrap use this entry too, as their tables share
// get_ctx_params_randkey and tdes_gettable.
constexpr vnr::param_desc<tdes_p> kTdesDesc[] = {
    vnr::pd(tdes_p::randkey, "randkey", VNR_PARAM_OCTET_STRING),
};
static_assert(vnr::param_table_ok(kTdesDesc));

// Carries the constants of one cipher as template arguments, since the dispatch signatures of
// newctx and get_params have no room for them. Sizes are in bits. Both functions draw on the same
// arguments, so what a context is built with and what the cipher reports agree.
template <class Ctx, size_t Kbits, size_t Blkbits, size_t Ivbits, unsigned int Mode, uint64_t Flags,
          const PROV_CIPHER_HW *H>
struct Member {
    static void *newctx(void *provctx) {
        Ctx *ctx = static_cast<Ctx *>(vnr_cipher_newctx<Ctx>(provctx, Kbits, Blkbits, Ivbits, Mode, Flags, H));
        // ks has to name the schedules inside this same allocation; copy_tdes restores that rule
        // for a duplicate. A failed allocation is passed on as null.
        if (ctx != nullptr) ctx->base.ks = &ctx->ks;
        return ctx;
    }
    static int get_params(VNR_PARAM params[]) {
        return vnr_cipher_generic_get_params(params, Mode, Flags, Kbits, Blkbits, Ivbits);
    }
    // Answers 0 to "decrypt-only", so encryption is on offer, then lets the generic code fill in
    // the rest. An array that doesn't ask for it skips straight to the generic part.
    static int tdes_get_params(VNR_PARAM params[]) {
        if (VNR_PARAM *p = vnr::pick(params, kTdesAlgDesc)[tdes_alg_p::decrypt_only];
            p != nullptr && !VNR_PARAM_set_int(p, 0)) {
            PROV_RAISE(PROV_R_FAILED_TO_SET_PARAMETER);
            return 0;
        }
        return get_params(params);
    }
};

// Initialisation: the generic one (IV check, restart from the IV given
// earlier, exact key length, no parity or weak-key test).
int des_einit(void *vctx, const unsigned char *key, size_t keylen, const unsigned char *iv, size_t ivlen,
              const VNR_PARAM params[]) {
    return vnr_cipher_generic_einit(vctx, key, keylen, iv, ivlen, params);
}
int des_dinit(void *vctx, const unsigned char *key, size_t keylen, const unsigned char *iv, size_t ivlen,
              const VNR_PARAM params[]) {
    return vnr_cipher_generic_dinit(vctx, key, keylen, iv, ivlen, params);
}

// "randkey": key-length random bytes from the context's private generator,
// each DES key given odd parity.  The caller's buffer must hold the whole
// key.
int get_ctx_params_randkey(void *vctx, VNR_PARAM params[]) {
    PROV_CIPHER_CTX *ctx = static_cast<PROV_CIPHER_CTX *>(vctx);
    if (!vnr_cipher_generic_get_ctx_params(vctx, params)) return 0;
    // Nothing is kept in the context: each read draws a new key into the caller's buffer, and the
    // key in use is not touched.
    VNR_PARAM *p = vnr::pick(params, kTdesDesc)[tdes_p::randkey];
    if (p == nullptr) return 1;
    const size_t kl = ctx->keylen;
    // A null buffer is refused, not taken as a size query. A larger buffer is fine, as return_size
    // reports the bytes actually used.
    if (p->data_type != VNR_PARAM_OCTET_STRING || p->data == nullptr || p->data_size < kl) {
        PROV_RAISE(PROV_R_FAILED_TO_SET_PARAMETER);
        return 0;
    }
    unsigned char *key = static_cast<unsigned char *>(p->data);
    if (kl == 0 || RAND_priv_bytes_ex(ctx->libctx, key, kl, 0) <= 0) {
        PROV_RAISE(PROV_R_FAILED_TO_GENERATE_KEY);
        return 0;
    }
    // Runs after the random fill, as parity overwrites the low bit of each byte. The first test
    // keeps the loop inside the key, the second caps it at three DES keys: a length of 16 sets
    // parity at offsets 0 and 8, a length of 24 at 0, 8 and 16.
    for (size_t o = 0; o + 8 <= kl && o < 24; o += 8) DES_set_odd_parity(key + o);
    p->return_size = kl;
    return 1;
}

// ---- the triple-DES key wrap (RFC 3217) -----------------------------------

int wrap_cipher(void *vctx, unsigned char *out, size_t *outl, size_t outsize, const unsigned char *in, size_t inl) {
    PROV_CIPHER_CTX *ctx = static_cast<PROV_CIPHER_CTX *>(vctx);
    const DES_KEY *ks = ctx_of<PROV_TDES_CTX>(ctx)->ks;
    *outl = 0;
    if (!vnr_prov_is_running(nullptr)) return 0;
    if (inl >= (size_t{1} << 30) || inl % 8 != 0) return 0;
    // A wrapped key holds an 8-byte IV, at least one 8-byte block of key and an 8-byte checksum.
    // The bound also keeps inl - 16 below from wrapping. A 24-byte key thus wraps to 40 bytes, and
    // 40 bytes unwrap to 24.
    if (!ctx->enc && inl < 24) return 0;
    const size_t want = ctx->enc ? inl + 16 : inl - 16;
    // The size query returns before the buffer check and before any random bytes are drawn.
    if (out == nullptr) {
        *outl = want;
        return 1;
    }
    // The whole result is written: the buffer must hold it.
    if (outsize < want) {
        PROV_RAISE(PROV_R_OUTPUT_BUFFER_TOO_SMALL);
        return 0;
    }
    // Wrapping overwrites whatever IV the context held, so wrapping the same key twice gives
    // different output. Unwrapping draws nothing.
    if (ctx->enc && RAND_bytes_ex(ctx->libctx, ctx->iv, 8, 0) <= 0) return 0;
    const size_t n = ctx->enc ? vnr_des3_wrap(ks, ctx->iv, out, in, inl) : vnr_des3_unwrap(ks, ctx->iv, out, in, inl);
    // Zero from either helper means failure; *outl then still has the 0 set on entry.
    if (n == 0) return 0;
    *outl = n;
    return 1;
}

// Nothing is collected between calls: each non-empty update is a complete wrap or unwrap, so a key
// split over two updates would be treated as two keys. Empty input succeeds with no output and
// never reaches wrap_cipher.
int wrap_update(void *vctx, unsigned char *out, size_t *outl, size_t outsize, const unsigned char *in, size_t inl) {
    *outl = 0;
    if (inl == 0) return 1;
    // For unwrapping this asks for more room than the result takes: 40 bytes of input need a
    // 40-byte buffer here for 24 bytes of key, while a direct wrap_cipher call accepts 24. For
    // wrapping, the stricter inl + 16 test follows in wrap_cipher.
    if (outsize < inl) {
        PROV_RAISE(PROV_R_OUTPUT_BUFFER_TOO_SMALL);
        return 0;
    }
    if (!wrap_cipher(vctx, out, outl, outsize, in, inl)) {
        // Some refusals in wrap_cipher, such as a length that isn't a multiple of 8, raise no
        // error of their own; this gives the caller one.
        PROV_RAISE(PROV_R_CIPHER_OPERATION_FAILED);
        return 0;
    }
    return 1;
}

constexpr auto kTdesGettable = vnr::param_list_join<vnr_cipher_list::kGetParams, vnr_cipher_list::kPlainGet, kTdesDesc,
                                                    ~0u, VNR_PARAM_UNSET>();
const VNR_PARAM *tdes_gettable(void *, void *) { return kTdesGettable.data(); }

}  // namespace

// Builds one dispatch table. The kind argument, block or stream, is pasted into the names of the
// generic update and final functions, so it must suit the mode. The getp argument picks the Member
// function that answers the algorithm parameters.
#define VNR_DES_TABLE(sym, Ctx, kbits, blkbits, ivbits, mode, flags, hw, kind, getp)                        \
    const VNR_DISPATCH sym[] = {                                                                            \
        VNR_FN(CIPHER_NEWCTX, Member<Ctx, kbits, blkbits, ivbits, mode, flags, &hw>::newctx),               \
        VNR_FN(CIPHER_FREECTX, freectx<Ctx>),                                                               \
        VNR_FN(CIPHER_DUPCTX, vnr_cipher_dupctx<Ctx>),                                                      \
        VNR_FN(CIPHER_ENCRYPT_INIT, des_einit),                                                             \
        VNR_FN(CIPHER_DECRYPT_INIT, des_dinit),                                                             \
        VNR_FN(CIPHER_UPDATE, vnr_cipher_generic_##kind##_update),                                          \
        VNR_FN(CIPHER_FINAL, vnr_cipher_generic_##kind##_final),                                            \
        VNR_FN(CIPHER_CIPHER, vnr_cipher_generic_cipher),                                                   \
        VNR_FN(CIPHER_GET_PARAMS, Member<Ctx, kbits, blkbits, ivbits, mode, flags, &hw>::getp),             \
        VNR_FN(CIPHER_GET_CTX_PARAMS, get_ctx_params_randkey),                                              \
        VNR_FN(CIPHER_SET_CTX_PARAMS, vnr_cipher_generic_set_ctx_params),                                   \
        VNR_FN(CIPHER_GETTABLE_PARAMS, vnr_cipher_generic_gettable_params),                                 \
        VNR_FN(CIPHER_GETTABLE_CTX_PARAMS, tdes_gettable),                                                  \
        VNR_FN(CIPHER_SETTABLE_CTX_PARAMS, vnr_cipher_generic_settable_ctx_params),                         \
        {0, nullptr}};

// T must match the layout behind the hardware row named beside it: tdes3_init writes three
// schedules, which would run past the end of a PROV_DES_CTX holding one.
#define T PROV_TDES_CTX
// The three numbers are key, block and IV size in bits. Key sizes count the parity bits, so 192 is
// 24 bytes. The OFB and CFB rows give a block of 8 bits, one byte, and use the stream functions;
// ECB has no IV. CFB8 and CFB1 report the plain CFB mode and differ through their hardware row.
VNR_DES_TABLE(vnr_tdes_ede3_ecb_functions, T, 192, 64, 0, EVP_CIPH_ECB_MODE, kRandKey, kHwTdes3Ecb, block, tdes_get_params)
VNR_DES_TABLE(vnr_tdes_ede3_cbc_functions, T, 192, 64, 64, EVP_CIPH_CBC_MODE, kRandKey, kHwTdes3Cbc, block, tdes_get_params)
VNR_DES_TABLE(vnr_tdes_ede3_ofb_functions, T, 192, 8, 64, EVP_CIPH_OFB_MODE, kRandKey, kHwTdes3Ofb, stream, tdes_get_params)
VNR_DES_TABLE(vnr_tdes_ede3_cfb_functions, T, 192, 8, 64, EVP_CIPH_CFB_MODE, kRandKey, kHwTdes3Cfb, stream, tdes_get_params)
VNR_DES_TABLE(vnr_tdes_ede3_cfb8_functions, T, 192, 8, 64, EVP_CIPH_CFB_MODE, kRandKey, kHwTdes3Cfb8, stream, tdes_get_params)
VNR_DES_TABLE(vnr_tdes_ede3_cfb1_functions, T, 192, 8, 64, EVP_CIPH_CFB_MODE, kRandKey, kHwTdes3Cfb1, stream, tdes_get_params)
VNR_DES_TABLE(vnr_tdes_ede2_ecb_functions, T, 128, 64, 0, EVP_CIPH_ECB_MODE, kRandKey, kHwTdes2Ecb, block, tdes_get_params)
VNR_DES_TABLE(vnr_tdes_ede2_cbc_functions, T, 128, 64, 64, EVP_CIPH_CBC_MODE, kRandKey, kHwTdes2Cbc, block, tdes_get_params)
VNR_DES_TABLE(vnr_tdes_ede2_ofb_functions, T, 128, 8, 64, EVP_CIPH_OFB_MODE, kRandKey, kHwTdes2Ofb, stream, tdes_get_params)
VNR_DES_TABLE(vnr_tdes_ede2_cfb_functions, T, 128, 8, 64, EVP_CIPH_CFB_MODE, kRandKey, kHwTdes2Cfb, stream, tdes_get_params)
VNR_DES_TABLE(vnr_tdes_desx_cbc_functions, T, 192, 64, 64, EVP_CIPH_CBC_MODE, kRandKey, kHwDesx, block, tdes_get_params)
#undef T
#define T PROV_DES_CTX
VNR_DES_TABLE(vnr_des_ecb_functions, T, 64, 64, 0, EVP_CIPH_ECB_MODE, kRandKey, kHwDesEcb, block, get_params)
VNR_DES_TABLE(vnr_des_cbc_functions, T, 64, 64, 64, EVP_CIPH_CBC_MODE, kRandKey, kHwDesCbc, block, get_params)
VNR_DES_TABLE(vnr_des_ofb64_functions, T, 64, 8, 64, EVP_CIPH_OFB_MODE, kRandKey, kHwDesOfb, stream, get_params)
VNR_DES_TABLE(vnr_des_cfb64_functions, T, 64, 8, 64, EVP_CIPH_CFB_MODE, kRandKey, kHwDesCfb, stream, get_params)
VNR_DES_TABLE(vnr_des_cfb1_functions, T, 64, 8, 64, EVP_CIPH_CFB_MODE, kRandKey, kHwDesCfb1, stream, get_params)
VNR_DES_TABLE(vnr_des_cfb8_functions, T, 64, 8, 64, EVP_CIPH_CFB_MODE, kRandKey, kHwDesCfb8, stream, get_params)
#undef T

// The key wrap: no duplication; update and cipher wrap or unwrap a whole
// key at once.
const VNR_DISPATCH vnr_tdes_wrap_cbc_functions[] = {
    VNR_FN(CIPHER_NEWCTX, Member<PROV_TDES_CTX, 192, 64, 0, kWrapMode, kWrapFlags, &kHwTdes3Cbc>::newctx),
    VNR_FN(CIPHER_FREECTX, freectx<PROV_TDES_CTX>),
    VNR_FN(CIPHER_ENCRYPT_INIT, des_einit),
    VNR_FN(CIPHER_DECRYPT_INIT, des_dinit),
    VNR_FN(CIPHER_UPDATE, wrap_update),
    VNR_FN(CIPHER_FINAL, vnr_cipher_generic_stream_final),
    VNR_FN(CIPHER_CIPHER, wrap_cipher),
    VNR_FN(CIPHER_GET_PARAMS, Member<PROV_TDES_CTX, 192, 64, 0, kWrapMode, kWrapFlags, &kHwTdes3Cbc>::get_params),
    VNR_FN(CIPHER_GET_CTX_PARAMS, get_ctx_params_randkey),
    VNR_FN(CIPHER_SET_CTX_PARAMS, vnr_cipher_generic_set_ctx_params),
    VNR_FN(CIPHER_GETTABLE_PARAMS, vnr_cipher_generic_gettable_params),
    VNR_FN(CIPHER_GETTABLE_CTX_PARAMS, tdes_gettable),
    VNR_FN(CIPHER_SETTABLE_CTX_PARAMS, vnr_cipher_generic_settable_ctx_params),
    {0, nullptr}};
