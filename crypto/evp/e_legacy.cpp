// The functions of the legacy cipher records of SEED, Blowfish, CAST5,
// IDEA, DES, triple DES (with the RFC 3217 key wrap), DESX, RC2, RC4,
// RC4-HMAC-MD5 and RC5.  They run only on the cipher front end's legacy
// path: for an engine's cipher or a method-built record.  The block ciphers
// drive their cores' own mode functions, in pieces of at most 2^30 bytes
// with the working IV and the position carried from piece to piece.

#include "cipher_glue.h"

#include "dravik/crypto.h"
#include "dravik/evp.h"
#include "internal/block64.h"
#include "internal/des_wrap.h"
#include "internal/err.h"
#include "internal/rc2_version.h"
#include "dravik/rand.h"
#include "dravik/x509_algor.h"
#include "internal/x509_algor.h"

#include <cstdint>
#include <cstring>

namespace {

using vnr::block64::in_pieces;

// The cast is unchecked: S must be the type the context's cipher record was sized for, so a step
// or set-up function may only be paired with records of its own family.
template <class S>
S *state(EVP_CIPHER_CTX *ctx) {
    return static_cast<S *>(EVP_CIPHER_CTX_get_cipher_data(ctx));
}

// 1 when the context encrypts, 0 when it decrypts; handed to the cores as their direction
// argument.
inline int enc_of(EVP_CIPHER_CTX *ctx) { return EVP_CIPHER_CTX_is_encrypting(ctx); }
// Gives the context's own working IV, not a copy. A core that advances the chaining value through
// this pointer has thereby saved it for the next piece and the next call.
inline unsigned char *iv_of(EVP_CIPHER_CTX *ctx) { return EVP_CIPHER_CTX_iv_noconst(ctx); }

// The context's key length when it is at least 1 byte, else 0 (the cores'
// expansions would start before the key, or divide by it).
inline int key_len(EVP_CIPHER_CTX *ctx) {
    // Callers treat the 0 as a refused key and fail before they touch the schedule.
    const int n = EVP_CIPHER_CTX_get_key_length(ctx);
    return n > 0 ? n : 0;
}

// Stores the position a CFB-64 or OFB-64 step carried on.  The modes set it
// to -1 when they refuse one outside the block (a context's position can be
// set to any value through EVP_CIPHER_CTX_set_num), and then the step fails
// with nothing written.
inline int position_kept(EVP_CIPHER_CTX *ctx, int num) {
    // Tested before the store, so a refused position never replaces the one the context holds.
    if (num < 0) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_INVALID_OPERATION, 0);
    EVP_CIPHER_CTX_set_num(ctx, num);
    return 1;
}

// The four pattern steps over a family F with static members
//   ecb(state, in, out, enc), cbc(state, in, out, n, iv, enc),
//   cfb(state, in, out, n, iv, num, enc), ofb(state, in, out, n, iv, num)
// and its state type F::S.
template <class F>
int ecb_step(EVP_CIPHER_CTX *ctx, unsigned char *out, const unsigned char *in, size_t len) {
    // ECB has no chaining, so neither the IV nor the position is read or changed, and blocks go to
    // the core one at a time.
    auto *s = state<typename F::S>(ctx);
    const size_t bl = static_cast<size_t>(EVP_CIPHER_CTX_get_block_size(ctx));
    // This guards both the loop and the subtraction below it: a block size of 0 would never
    // advance i, and a len below bl would wrap len - bl round to a huge value. Short input
    // succeeds with nothing written.
    if (bl == 0 || len < bl) return 1;
    const int enc = enc_of(ctx);
    // last is the highest offset at which a whole block still fits. With bl = 8 and len = 24 it is
    // 16, giving blocks at 0, 8 and 16; with len = 20 it is 12, giving blocks at 0 and 8, and the
    // last 4 bytes are left alone.
    for (size_t i = 0, last = len - bl; i <= last; i += bl) F::ecb(s, in + i, out + i, enc);
    return 1;
}

// CBC needs no position, since the front end's calls are taken as whole blocks; the chaining value
// in iv is the one thing carried between pieces.
template <class F>
int cbc_step(EVP_CIPHER_CTX *ctx, unsigned char *out, const unsigned char *in, size_t len) {
    auto *s = state<typename F::S>(ctx);
    const int enc = enc_of(ctx);
    unsigned char *iv = iv_of(ctx);
    // The cores take a signed long length, which has 32 bits on some platforms, so a size_t length
    // cannot be passed on directly. The pieces run in order because each one starts from the IV
    // the one before it left.
    in_pieces(in, out, len, [&](const unsigned char *i, unsigned char *o, long n) { F::cbc(s, i, o, n, iv, enc); });
    return 1;
}

// CFB with full-block feedback works as a byte stream: num counts the bytes of the current
// keystream block already used, so a message may be split at any byte. After 13 bytes from
// position 0, an 8-byte block cipher stands at 5 and SEED, with its 16-byte block, at 13.
template <class F>
int cfb_step(EVP_CIPHER_CTX *ctx, unsigned char *out, const unsigned char *in, size_t len) {
    auto *s = state<typename F::S>(ctx);
    const int enc = enc_of(ctx);
    unsigned char *iv = iv_of(ctx);
    int num = EVP_CIPHER_CTX_get_num(ctx);
    // num is captured by reference, so every piece continues from the position the previous one
    // ended at; the context itself is updated once, after the last piece.
    in_pieces(in, out, len,
              [&](const unsigned char *i, unsigned char *o, long n) { F::cfb(s, i, o, n, iv, &num, enc); });
    return position_kept(ctx, num);
}

// OFB produces its keystream without looking at the data, so encryption and decryption are the
// same operation and no direction is passed.
template <class F>
int ofb_step(EVP_CIPHER_CTX *ctx, unsigned char *out, const unsigned char *in, size_t len) {
    auto *s = state<typename F::S>(ctx);
    unsigned char *iv = iv_of(ctx);
    int num = EVP_CIPHER_CTX_get_num(ctx);
    in_pieces(in, out, len, [&](const unsigned char *i, unsigned char *o, long n) { F::ofb(s, i, o, n, iv, &num); });
    return position_kept(ctx, num);
}

// CFB-8 and CFB-1 of DES and triple DES over F::seg(state, in, out,
// bits, n, iv, enc), DES_cfb_encrypt's form.  CFB-1 counts bits when the
// context's bit-length flag is set, else bytes.
template <class F>
int cfb8_step(EVP_CIPHER_CTX *ctx, unsigned char *out, const unsigned char *in, size_t len) {
    auto *s = state<typename F::S>(ctx);
    const int enc = enc_of(ctx);
    unsigned char *iv = iv_of(ctx);
    // The 8 is the segment width in bits, and n then counts bytes. Each segment uses up a whole
    // block encryption, so unlike the 64-bit feedback mode there is no position to keep.
    in_pieces(in, out, len, [&](const unsigned char *i, unsigned char *o, long n) { F::seg(s, i, o, 8, n, iv, enc); });
    return 1;
}

// One-bit feedback: every data bit costs a block operation, and the IV is the shift register that
// moves on by one bit each time.
template <class F>
int cfb1_step(EVP_CIPHER_CTX *ctx, unsigned char *out, const unsigned char *in, size_t len) {
    auto *s = state<typename F::S>(ctx);
    const int enc = enc_of(ctx);
    unsigned char *iv = iv_of(ctx);
    // The flag decides the unit of len: with it set, len = 10 means 10 bits, without it 10 bytes,
    // or 80 bits. The callback handles a single bit per call, hence the segment width and the
    // length of 1.
    vnr::block64::cfb1(len, EVP_CIPHER_CTX_test_flags(ctx, EVP_CIPH_FLAG_LENGTH_BITS) != 0, out, in,
                       [&](const unsigned char *i, unsigned char *o) { F::seg(s, i, o, 1, 1, iv, enc); });
    return 1;
}

// ---- the families ------------------------------------------------------------

// The cores' mode calls; the state is the schedule, or holds it as ks.
// IDEA's state holds the schedule of the direction, so its ECB takes none.
using vnr::block64::core_modes;
using vnr::block64::schedule_itself;
using vnr::block64::schedule_ks;

void idea_ecb(const unsigned char *i, unsigned char *o, IDEA_KEY *k, int) { IDEA_ecb_encrypt(i, o, k); }

using Seed = core_modes<SEED_KEY, schedule_itself<SEED_KEY>, SEED_ecb_encrypt, SEED_cbc_encrypt, SEED_cfb128_encrypt,
                        SEED_ofb128_encrypt>;
using Bf = core_modes<BF_KEY, schedule_itself<BF_KEY>, BF_ecb_encrypt, BF_cbc_encrypt, BF_cfb64_encrypt,
                      BF_ofb64_encrypt>;
using Cast = core_modes<CAST_KEY, schedule_itself<CAST_KEY>, CAST_ecb_encrypt, CAST_cbc_encrypt, CAST_cfb64_encrypt,
                        CAST_ofb64_encrypt>;
using Idea = core_modes<IDEA_KEY, schedule_itself<IDEA_KEY>, idea_ecb, IDEA_cbc_encrypt, IDEA_cfb64_encrypt,
                        IDEA_ofb64_encrypt>;
using Rc2 = core_modes<RC2_CIPHER_STATE, schedule_ks<RC2_CIPHER_STATE>, RC2_ecb_encrypt, RC2_cbc_encrypt,
                       RC2_cfb64_encrypt, RC2_ofb64_encrypt>;
using Rc5 = core_modes<RC5_CIPHER_STATE, schedule_ks<RC5_CIPHER_STATE>, RC5_ecb_encrypt, RC5_32_cbc_encrypt,
                       RC5_cfb64_encrypt, RC5_32_ofb64_encrypt>;

// DES adds its CFB segment function (CFB-8 and CFB-1).
struct Des {
    using S = DES_CIPHER_STATE;
    static void ecb(S *s, const unsigned char *i, unsigned char *o, int e) { DES_ecb_encrypt(i, o, &s->ks, e); }
    static void cbc(S *s, const unsigned char *i, unsigned char *o, long n, unsigned char *iv, int e) {
        // The ncbc form writes the last ciphertext block back to iv; DES_cbc_encrypt leaves iv as
        // it was, which would break chaining from one piece or call to the next.
        DES_ncbc_encrypt(i, o, n, &s->ks, iv, e);
    }
    static void cfb(S *s, const unsigned char *i, unsigned char *o, long n, unsigned char *iv, int *num, int e) {
        DES_cfb64_encrypt(i, o, n, &s->ks, iv, num, e);
    }
    static void ofb(S *s, const unsigned char *i, unsigned char *o, long n, unsigned char *iv, int *num) {
        DES_ofb64_encrypt(i, o, n, &s->ks, iv, num);
    }
    static void seg(S *s, const unsigned char *i, unsigned char *o, int bits, long n, unsigned char *iv, int e) {
        DES_cfb_encrypt(i, o, bits, n, &s->ks, iv, e);
    }
};

// Triple DES over three schedules. Two-key and three-key records share this family, because key
// set-up fills the third schedule in both cases.
struct Ede {
    using S = DES_EDE_CIPHER_STATE;
    static void ecb(S *s, const unsigned char *i, unsigned char *o, int e) {
        DES_ecb3_encrypt(i, o, &s->ks[0], &s->ks[1], &s->ks[2], e);
    }
    static void cbc(S *s, const unsigned char *i, unsigned char *o, long n, unsigned char *iv, int e) {
        DES_ede3_cbc_encrypt(i, o, n, &s->ks[0], &s->ks[1], &s->ks[2], iv, e);
    }
    static void cfb(S *s, const unsigned char *i, unsigned char *o, long n, unsigned char *iv, int *num, int e) {
        DES_ede3_cfb64_encrypt(i, o, n, &s->ks[0], &s->ks[1], &s->ks[2], iv, num, e);
    }
    static void ofb(S *s, const unsigned char *i, unsigned char *o, long n, unsigned char *iv, int *num) {
        DES_ede3_ofb64_encrypt(i, o, n, &s->ks[0], &s->ks[1], &s->ks[2], iv, num);
    }
    static void seg(S *s, const unsigned char *i, unsigned char *o, int bits, long n, unsigned char *iv, int e) {
        DES_ede3_cfb_encrypt(i, o, bits, n, &s->ks[0], &s->ks[1], &s->ks[2], iv, e);
    }
};

// Offers CBC alone. The step templates are instantiated on use, so the missing members matter only
// if another step is asked for with this family, which then fails to compile.
struct Desx {
    using S = DESX_CIPHER_STATE;
    static void cbc(S *s, const unsigned char *i, unsigned char *o, long n, unsigned char *iv, int e) {
        // inw and outw are the whitening values XORed in before and after the DES operation; they
        // are raw key bytes, not schedules.
        DES_xcbc_encrypt(i, o, n, &s->ks, iv, s->inw, s->outw, e);
    }
};

// Control 6 of DES and triple DES: a random key of n bytes from the
// private generator, each DES key of it given odd parity.
int random_des_key(unsigned char *key, int n) {
    // The length test comes first, so at least one whole DES key is there to be filled. A
    // generator failure is reported as 0 and no parity is set.
    if (key == nullptr || n < 8 || RAND_priv_bytes(key, n) <= 0) return 0;
    // Touches whole 8-byte keys only, three at most: n = 8 gives offset 0, n = 16 gives 0 and 8, n
    // = 24 gives 0, 8 and 16. Setting parity overwrites the low bit of each byte, which DES does
    // not use as key material.
    for (int o = 0; o + 8 <= n && o < 24; o += 8) DES_set_odd_parity(key + o);
    return 1;
}

}  // namespace

// Defines the four external functions of one family, named by prefix, each forwarding to the step
// template for F. The argument order here is output before input, while the family members take
// input first; the step templates make the swap.
#define VNR_PATTERN_A(prefix, F)                                                                       \
    int vnr_##prefix##_ecb_cipher(EVP_CIPHER_CTX *c, unsigned char *o, const unsigned char *i, size_t n) { \
        return ecb_step<F>(c, o, i, n);                                                                \
    }                                                                                                  \
    int vnr_##prefix##_cbc_cipher(EVP_CIPHER_CTX *c, unsigned char *o, const unsigned char *i, size_t n) { \
        return cbc_step<F>(c, o, i, n);                                                                \
    }                                                                                                  \
    int vnr_##prefix##_cfb_cipher(EVP_CIPHER_CTX *c, unsigned char *o, const unsigned char *i, size_t n) { \
        return cfb_step<F>(c, o, i, n);                                                                \
    }                                                                                                  \
    int vnr_##prefix##_ofb_cipher(EVP_CIPHER_CTX *c, unsigned char *o, const unsigned char *i, size_t n) { \
        return ofb_step<F>(c, o, i, n);                                                                \
    }

// A family listed here must supply ecb, cbc, cfb and ofb, as all four steps are instantiated. DESX
// is therefore left out and gets its single function by hand below.
VNR_PATTERN_A(seed, Seed)
VNR_PATTERN_A(bf, Bf)
VNR_PATTERN_A(cast, Cast)
VNR_PATTERN_A(idea, Idea)
VNR_PATTERN_A(des, Des)
VNR_PATTERN_A(des_ede, Ede)
VNR_PATTERN_A(rc2, Rc2)
VNR_PATTERN_A(rc5, Rc5)
#undef VNR_PATTERN_A

int vnr_des_cfb8_cipher(EVP_CIPHER_CTX *c, unsigned char *o, const unsigned char *i, size_t n) {
    return cfb8_step<Des>(c, o, i, n);
}
int vnr_des_cfb1_cipher(EVP_CIPHER_CTX *c, unsigned char *o, const unsigned char *i, size_t n) {
    return cfb1_step<Des>(c, o, i, n);
}
int vnr_des_ede3_cfb8_cipher(EVP_CIPHER_CTX *c, unsigned char *o, const unsigned char *i, size_t n) {
    return cfb8_step<Ede>(c, o, i, n);
}
int vnr_des_ede3_cfb1_cipher(EVP_CIPHER_CTX *c, unsigned char *o, const unsigned char *i, size_t n) {
    return cfb1_step<Ede>(c, o, i, n);
}
int vnr_desx_cbc_cipher(EVP_CIPHER_CTX *c, unsigned char *o, const unsigned char *i, size_t n) {
    return cbc_step<Desx>(c, o, i, n);
}

// ---- key set-up --------------------------------------------------------------

int vnr_seed_init_key(EVP_CIPHER_CTX *ctx, const unsigned char *key, const unsigned char *, int) {
    // The key size is fixed by the cipher, so the context's key length is not consulted.
    SEED_set_key(key, state<SEED_KEY>(ctx));
    return 1;
}

int vnr_bf_init_key(EVP_CIPHER_CTX *ctx, const unsigned char *key, const unsigned char *, int) {
    // The key length is variable, so it must be set on the context before the key is given; a
    // later change has no effect on a schedule already expanded.
    const int n = key_len(ctx);
    if (n == 0) return 0;
    BF_set_key(state<BF_KEY>(ctx), n, key);
    return 1;
}

int vnr_cast_init_key(EVP_CIPHER_CTX *ctx, const unsigned char *key, const unsigned char *, int) {
    const int n = key_len(ctx);
    if (n == 0) return 0;
    CAST_set_key(state<CAST_KEY>(ctx), n, key);
    return 1;
}

int vnr_idea_init_key(EVP_CIPHER_CTX *ctx, const unsigned char *key, const unsigned char *, int enc) {
    IDEA_KEY *ks = state<IDEA_KEY>(ctx);
    const unsigned long mode = EVP_CIPHER_get_mode(EVP_CIPHER_CTX_get0_cipher(ctx));
    // CFB and OFB run the block cipher forwards in both directions, so they need the encryption
    // schedule even to decrypt. Only ECB and CBC decryption use the inverted one.
    if (enc || mode == EVP_CIPH_CFB_MODE || mode == EVP_CIPH_OFB_MODE) {
        IDEA_set_encrypt_key(key, ks);
        return 1;
    }
    // The decryption schedule is computed from the encryption schedule, which is built in a local
    // first and wiped afterwards because it is equivalent to the key.
    IDEA_KEY ek;
    IDEA_set_encrypt_key(key, &ek);
    IDEA_set_decrypt_key(&ek, ks);
    VELNOR_wipe(&ek, sizeof ek);
    return 1;
}

int vnr_des_init_key(EVP_CIPHER_CTX *ctx, const unsigned char *key, const unsigned char *, int) {
    // The unchecked form takes keys with wrong parity and weak keys as they are, so set-up does
    // not fail on them.
    DES_set_key_unchecked(key, &state<DES_CIPHER_STATE>(ctx)->ks);
    return 1;
}

int vnr_des_ede_init_key(EVP_CIPHER_CTX *ctx, const unsigned char *key, const unsigned char *, int) {
    DES_KEY *ks = state<DES_EDE_CIPHER_STATE>(ctx)->ks;
    DES_set_key_unchecked(key, &ks[0]);
    DES_set_key_unchecked(key + 8, &ks[1]);
    // Two-key triple DES reads 16 key bytes and uses the first key again as the third. Copying the
    // finished schedule gives the same result as expanding those 8 bytes a second time.
    ks[2] = ks[0];
    return 1;
}

int vnr_des_ede3_init_key(EVP_CIPHER_CTX *ctx, const unsigned char *key, const unsigned char *, int) {
    DES_KEY *ks = state<DES_EDE_CIPHER_STATE>(ctx)->ks;
    // Reads 24 key bytes, with the three DES keys at offsets 0, 8 and 16.
    for (int i = 0; i < 3; ++i) DES_set_key_unchecked(key + 8 * i, &ks[i]);
    return 1;
}

int vnr_des_ede3_wrap_init_key(EVP_CIPHER_CTX *ctx, const unsigned char *key, const unsigned char *iv, int enc) {
    // Wrapping uses the plain three-key schedules. The IV given here is passed on but ignored; the
    // cipher function draws its own when it wraps.
    return vnr_des_ede3_init_key(ctx, key, iv, enc);
}

int vnr_desx_init_key(EVP_CIPHER_CTX *ctx, const unsigned char *key, const unsigned char *, int) {
    DESX_CIPHER_STATE *s = state<DESX_CIPHER_STATE>(ctx);
    // The 24-byte key splits into the DES key, the input whitening and the output whitening, 8
    // bytes each.
    DES_set_key_unchecked(key, &s->ks);
    std::memcpy(s->inw, key + 8, 8);
    std::memcpy(s->outw, key + 16, 8);
    return 1;
}

int vnr_rc2_init_key(EVP_CIPHER_CTX *ctx, const unsigned char *key, const unsigned char *, int) {
    RC2_CIPHER_STATE *s = state<RC2_CIPHER_STATE>(ctx);
    const int n = key_len(ctx);
    if (n == 0) return 0;
    // Two lengths go in: n is the number of key bytes supplied, key_bits the effective strength
    // the expansion reduces them to. key_bits must therefore be settled by the controls before the
    // key is set.
    RC2_set_key(&s->ks, n, key, s->key_bits);
    return 1;
}

int vnr_rc5_init_key(EVP_CIPHER_CTX *ctx, const unsigned char *key, const unsigned char *, int) {
    RC5_CIPHER_STATE *s = state<RC5_CIPHER_STATE>(ctx);
    const int n = EVP_CIPHER_CTX_get_key_length(ctx);
    // RC5 is defined for keys of 0 to 255 bytes, so an empty key is let through here, unlike in
    // the set-ups that go through key_len.
    if (n < 0 || n >= 256) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_BAD_KEY_LENGTH, 0);
    // The round count shapes the expanded table, so a new count set by the control takes effect at
    // the next key set-up. The core's own result is passed back.
    return RC5_set_key(&s->ks, n, key, s->rounds);
}

int vnr_rc4_init_key(EVP_CIPHER_CTX *ctx, const unsigned char *key, const unsigned char *, int) {
    const int n = key_len(ctx);
    if (n == 0) return 0;
    // The schedule is also the running keystream state: setting the key again restarts the
    // keystream from its beginning.
    RC4_set_key(state<RC4_KEY>(ctx), n, key);
    return 1;
}

int vnr_rc4_cipher(EVP_CIPHER_CTX *ctx, unsigned char *out, const unsigned char *in, size_t len) {
    // The same XOR serves both directions, so none is passed. The call advances the state, and
    // consecutive calls continue one keystream whatever the split.
    RC4_crypt(state<RC4_KEY>(ctx), len, in, out);
    return 1;
}

// ---- controls ------------------------------------------------------------------

int vnr_des_ctrl(EVP_CIPHER_CTX *, int type, int, void *ptr) {
    // -1 marks a control this cipher does not know, as opposed to 0 for one that was known and
    // failed.
    if (type != EVP_CTRL_RAND_KEY) return -1;
    return random_des_key(static_cast<unsigned char *>(ptr), 8);
}

int vnr_des_ede_ctrl(EVP_CIPHER_CTX *ctx, int type, int, void *ptr) {
    if (type != EVP_CTRL_RAND_KEY) return -1;
    // The length comes from the context, so the caller's buffer must hold that many bytes: 16 for
    // two-key and 24 for three-key triple DES.
    return random_des_key(static_cast<unsigned char *>(ptr), EVP_CIPHER_CTX_get_key_length(ctx));
}

int vnr_rc2_ctrl(EVP_CIPHER_CTX *ctx, int type, int arg, void *ptr) {
    RC2_CIPHER_STATE *s = state<RC2_CIPHER_STATE>(ctx);
    switch (type) {
    // The effective bits start out equal to the full key length, so 16 bytes give 128. Changing
    // the key length later does not move this value; it has to be set through the control.
    case EVP_CTRL_INIT: s->key_bits = EVP_CIPHER_CTX_get_key_length(ctx) * 8; return 1;
    case EVP_CTRL_GET_RC2_KEY_BITS:
        if (ptr == nullptr) return 0;
        *static_cast<int *>(ptr) = s->key_bits;
        return 1;
    case EVP_CTRL_SET_RC2_KEY_BITS:
        if (arg <= 0) return 0;
        s->key_bits = arg;
        return 1;
    default: return -1;
    }
}

int vnr_rc5_ctrl(EVP_CIPHER_CTX *ctx, int type, int arg, void *ptr) {
    RC5_CIPHER_STATE *s = state<RC5_CIPHER_STATE>(ctx);
    switch (type) {
    // Gives a usable round count before any key arrives, since key set-up reads it.
    case EVP_CTRL_INIT: s->rounds = RC5_12_ROUNDS; return 1;
    case EVP_CTRL_GET_RC5_ROUNDS:
        if (ptr == nullptr) return 0;
        *static_cast<int *>(ptr) = s->rounds;
        return 1;
    case EVP_CTRL_SET_RC5_ROUNDS:
        // Refused values leave the earlier round count in place.
        if (arg != RC5_8_ROUNDS && arg != RC5_12_ROUNDS && arg != RC5_16_ROUNDS) {
            VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_UNSUPPORTED_NUMBER_OF_ROUNDS, 0);
        }
        s->rounds = arg;
        return 1;
    default: return -1;
    }
}

// ---- RC2's algorithm parameters: SEQUENCE { version, IV } ----------------------

int vnr_rc2_set_asn1_params(EVP_CIPHER_CTX *ctx, ASN1_TYPE *type) {
    if (type == nullptr) return 0;
    int bits = 0;
    // A context that cannot report its effective bits is treated as having 0, and the choice of
    // version is left to the conversion below.
    if (EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GET_RC2_KEY_BITS, 0, &bits) <= 0) bits = 0;
    const long version = vnr::rc2::version_of_bits(bits);
    const int ivlen = EVP_CIPHER_CTX_get_iv_length(ctx);
    if (ivlen < 0 || ivlen > EVP_MAX_IV_LENGTH) return 0;
    // The original IV is written, not the working one, which chaining has already moved on once
    // data has been processed; the receiver needs the value the message started with.
    return ASN1_TYPE_put_int_octetstring(type, version, EVP_CIPHER_CTX_original_iv(ctx), ivlen);
}

int vnr_rc2_get_asn1_params(EVP_CIPHER_CTX *ctx, ASN1_TYPE *type) {
    if (type == nullptr) return 0;
    const int ivlen = EVP_CIPHER_CTX_get_iv_length(ctx);
    // The records' IVs are 8 bytes; anything else is refused before it is
    // read into the 16-byte buffer.
    if (ivlen < 0 || ivlen > EVP_MAX_IV_LENGTH) return -1;
    unsigned char iv[EVP_MAX_IV_LENGTH];
    long version = 0;
    // The octet string must be exactly as long as the context's IV; a shorter or longer one is
    // refused, so iv is fully set when it is used below.
    if (ASN1_TYPE_get_int_octetstring(type, &version, iv, ivlen) != ivlen) return -1;
    const int bits = vnr::rc2::bits_of_version(version);
    if (bits == 0) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_UNSUPPORTED_KEY_SIZE, -1);
    // With no cipher and no key given, and -1 for the direction, this call replaces the IV and
    // keeps the rest of the context as it is.
    if (ivlen > 0 && !EVP_CipherInit_ex(ctx, nullptr, nullptr, nullptr, iv, -1)) return -1;
    // Both lengths follow from the version: 128 effective bits also set a 16-byte key. This has to
    // happen before the key is given, because key set-up reads both values.
    if (EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_SET_RC2_KEY_BITS, bits, nullptr) <= 0 ||
        !EVP_CIPHER_CTX_set_key_length(ctx, bits / 8))
        return -1;
    return ivlen;
}

// ---- the triple-DES key wrap (RFC 3217) ------------------------------------------

// A custom cipher: the bytes written, -1 on failure; a null output asks for
// the output size.
int vnr_des_ede3_wrap_cipher(EVP_CIPHER_CTX *ctx, unsigned char *out, const unsigned char *in, size_t inl) {
    if (in == nullptr) return 0;  // no final output
    // Wrapping works on whole 8-byte blocks. The upper bound keeps inl + 16 within an int, the
    // type the size is returned in.
    if (inl >= (size_t{1} << 30) || inl % 8 != 0) return -1;
    if (vnr_is_partially_overlapping(out, in, inl)) {
        VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_PARTIALLY_OVERLAPPING_BUFFERS, 0);
    }
    const DES_KEY *ks = state<DES_EDE_CIPHER_STATE>(ctx)->ks;
    unsigned char *iv = iv_of(ctx);
    if (enc_of(ctx)) {
        // The result is 16 bytes longer than the input, 8 for the IV and 8 for the checksum: a
        // 24-byte key wraps to 40 bytes. The size query returns before a random IV is drawn, so it
        // leaves the context unchanged.
        if (out == nullptr) return static_cast<int>(inl + 16);
        // A fresh IV for each wrap, written over the context's working IV; any IV the caller set
        // is lost.
        if (RAND_bytes_ex(nullptr, iv, 8, 0) <= 0) return -1;
        const size_t n = vnr_des3_wrap(ks, iv, out, in, inl);
        return n != 0 ? static_cast<int>(n) : -1;
    }
    // The shortest wrapped form is the IV, one block of key and the checksum, 8 bytes each. The
    // test also keeps the subtraction below from wrapping.
    if (inl < 24) return -1;
    if (out == nullptr) return static_cast<int>(inl - 16);
    // Undoes the 16 bytes of overhead, so 40 bytes give back 24. A length of 0 from the unwrap is
    // its failure result and becomes -1.
    const size_t n = vnr_des3_unwrap(ks, iv, out, in, inl);
    return n != 0 ? static_cast<int>(n) : -1;
}

// ---- RC4-HMAC-MD5 ------------------------------------------------------------------

int vnr_rc4_hmac_md5_init_key(EVP_CIPHER_CTX *ctx, const unsigned char *key, const unsigned char *, int) {
    const int n = key_len(ctx);
    if (n == 0) return 0;
    vnr_rc4_hmac_md5_set_key(state<RC4_HMAC_MD5_STATE>(ctx), key, n);
    return 1;
}

int vnr_rc4_hmac_md5_ctrl(EVP_CIPHER_CTX *ctx, int type, int arg, void *ptr) {
    RC4_HMAC_MD5_STATE *s = state<RC4_HMAC_MD5_STATE>(ctx);
    switch (type) {
    case EVP_CTRL_AEAD_SET_MAC_KEY:
        // An empty MAC key may come with a null pointer; a null pointer with a positive length is
        // refused.
        if (arg < 0 || (arg > 0 && ptr == nullptr)) return -1;
        vnr_rc4_hmac_md5_mac_key(s, static_cast<const unsigned char *>(ptr), static_cast<size_t>(arg));
        return 1;
    case EVP_CTRL_AEAD_TLS1_AAD: {
        if (arg < 0) return -1;
        // The direction is passed because the record header is treated differently when sealing
        // and opening. A result of 0 means the header was refused, and turns into -1 for the
        // caller.
        const size_t pad =
            vnr_rc4_hmac_md5_tls_aad(s, static_cast<unsigned char *>(ptr), static_cast<size_t>(arg), enc_of(ctx));
        return pad != 0 ? static_cast<int>(pad) : -1;
    }
    default: return -1;
    }
}

int vnr_rc4_hmac_md5_cipher(EVP_CIPHER_CTX *ctx, unsigned char *out, const unsigned char *in, size_t len) {
    // Not a recursion: the first argument is the state rather than the context, which selects the
    // overload that does the work.
    return vnr_rc4_hmac_md5_cipher(state<RC4_HMAC_MD5_STATE>(ctx), out, in, len, enc_of(ctx));
}
