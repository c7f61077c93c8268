// The legacy provider's Blowfish, CAST5, IDEA, RC2, RC5 and SEED ciphers in
// ECB, CBC, OFB and CFB modes: the generic provider cipher over each
// core's own mode functions, with RC2's effective key bits and its
// RC2-CBC-Parameter (RFC 8018 B.2.3), and RC5's round count.

#include "cipher_legacy.h"

#include "dravik/asn1t.h"
#include "dravik/blowfish.h"
#include "dravik/cast.h"
#include "dravik/crypto.h"
#include "dravik/idea.h"
#include "dravik/rc2.h"
#include "dravik/rc5.h"
#include "dravik/seed.h"
#include "dravik/x509_algor.h"
#include "internal/err.h"
#include "internal/rc2_version.h"
#include "prov/proverr.h"
#include "tables/ciphers.h"

#include <climits>
#include <type_traits>

// Builds one dispatch table per cipher and mode by combining a traits type, a set of fixed sizes
// and flags, and the shared generic provider functions. A table's newctx makes the context and
// hands it a PROV_CIPHER_HW record, which carries the traits' key set-up, the mode's step function
// from the header and the context copy. The key schedule lives in the context beside the generic
// base; the step functions read it on every call. RC2 and RC5 also keep a setting there (key_bits,
// rounds) that their key set-up reads, so it has to be in place before the key arrives.
#define PROV_RAISE(reason) VNR_RAISE(ERR_LIB_PROV, (reason))

using namespace vnr_legacy;

namespace {

// In each of these contexts base has to stay the first member: as<Ctx>() casts the generic pointer
// straight to the whole record. The schedule has to be called ks, because newctx and copyctx point
// base.ks at it by that name. copyctx copies the record with memcpy, so a member that owns memory
// would end up shared between two contexts.
struct PROV_BLOWFISH_CTX {
    PROV_CIPHER_CTX base;
    BF_KEY ks;
};
struct PROV_CAST_CTX {
    PROV_CIPHER_CTX base;
    CAST_KEY ks;
};
struct PROV_IDEA_CTX {
    PROV_CIPHER_CTX base;
    IDEA_KEY ks;  // the decryption schedule when decrypting in ECB or CBC
};
struct PROV_SEED_CTX {
    PROV_CIPHER_CTX base;
    SEED_KEY ks;
};
struct PROV_RC2_CTX {
    PROV_CIPHER_CTX base;
    RC2_KEY ks;
    // Kept apart from base.keylen: a 16-byte key can be used with 40 effective bits. Changing it
    // leaves the schedule already in ks as it is.
    size_t key_bits;  // effective key bits of the next key set-up
};
struct PROV_RC5_CTX {
    PROV_CIPHER_CTX base;
    RC5_KEY ks;
    unsigned int rounds;  // rounds of the next key set-up
};

// A key length below 1 has no key bytes for the schedules of Blowfish and
// RC2 to start from; it is refused.
int refuse_empty(size_t keylen) {
    // keylen is unsigned, so zero is the one value that fails here.
    if (keylen >= 1) return 1;
    PROV_RAISE(PROV_R_INVALID_KEY_LENGTH);
    return 0;
}

// A core's mode calls over a context that holds the schedule as ks.
template <class C, auto Ecb, auto Cbc, auto Cfb, auto Ofb>
struct Modes : vnr::block64::core_modes<C, vnr::block64::schedule_ks<C>, Ecb, Cbc, Cfb, Ofb> {
    using Ctx = C;
};

// A traits type as Hw and the step functions expect it: init makes the schedule, and the ecb, cbc,
// cfb and ofb calls come from Modes. The order of the template arguments matters: CFB comes before
// OFB.
struct Bf : Modes<PROV_BLOWFISH_CTX, BF_ecb_encrypt, BF_cbc_encrypt, BF_cfb64_encrypt, BF_ofb64_encrypt> {
    static int init(PROV_CIPHER_CTX *c, const unsigned char *key, size_t len) {
        // Checked before the schedule is touched, so a refused key leaves the previous ks in
        // place.
        if (!refuse_empty(len)) return 0;
        // Blowfish mixes the key into 18 subkeys of 4 bytes, so 72 bytes is the most it can take.
        // A longer key is cut, not refused: with 100 bytes the last 28 have no effect. Capping
        // before the cast also keeps a large size_t from overflowing int.
        BF_set_key(&as<Ctx>(c)->ks, static_cast<int>(len > 72 ? 72 : len), key);
        return 1;
    }
};

struct Cast : Modes<PROV_CAST_CTX, CAST_ecb_encrypt, CAST_cbc_encrypt, CAST_cfb64_encrypt, CAST_ofb64_encrypt> {
    static int init(PROV_CIPHER_CTX *c, const unsigned char *key, size_t len) {
        // CAST5 takes at most 16 key bytes; of a 20-byte key the first 16 count. As with Blowfish,
        // the cap comes before the narrowing to int.
        CAST_set_key(&as<Ctx>(c)->ks, static_cast<int>(len > 16 ? 16 : len), key);
        return 1;
    }
};

// IDEA's ECB call has no direction: the schedule decides it.
void idea_ecb(const unsigned char *in, unsigned char *out, IDEA_KEY *ks, int) { IDEA_ecb_encrypt(in, out, ks); }

struct Idea : Modes<PROV_IDEA_CTX, idea_ecb, IDEA_cbc_encrypt, IDEA_cfb64_encrypt, IDEA_ofb64_encrypt> {
    // Decryption in ECB and CBC runs the cipher backwards: the decryption
    // schedule is derived here; OFB and CFB always run it forwards.
    static int init(PROV_CIPHER_CTX *c, const unsigned char *key, size_t) {
        Ctx *ctx = as<Ctx>(c);
        // Tells the generic code that this schedule fits one direction only, so a context keyed
        // for encryption can't simply be switched to decryption. It is worked out anew at each key
        // set-up, and the branch below relies on it.
        c->key_dir_bound = c->mode == EVP_CIPH_ECB_MODE || c->mode == EVP_CIPH_CBC_MODE;
        if (!c->enc && c->key_dir_bound) {
            // The decryption schedule is computed from the encryption one, which is needed just
            // for this step. It is as secret as the key itself, so the stack copy is wiped before
            // it goes out of scope.
            IDEA_KEY tmp;
            IDEA_set_encrypt_key(key, &tmp);
            IDEA_set_decrypt_key(&tmp, &ctx->ks);
            VELNOR_wipe(&tmp, sizeof tmp);
        } else {
            // Reached for every encryption, and for decryption in OFB and CFB, where the cipher
            // only produces a keystream.
            IDEA_set_encrypt_key(key, &ctx->ks);
        }
        return 1;
    }
};

// SEED has a 128-bit block, so its feedback modes are the cfb128 and ofb128 calls, and its IV is
// 16 bytes where the other ciphers here use 8.
struct Seed : Modes<PROV_SEED_CTX, SEED_ecb_encrypt, SEED_cbc_encrypt, SEED_cfb128_encrypt, SEED_ofb128_encrypt> {
    static int init(PROV_CIPHER_CTX *c, const unsigned char *key, size_t) {
        // The length argument is ignored because SEED's tables fix the key at 128 bits;
        // SEED_set_key reads 16 bytes from key.
        SEED_set_key(key, &as<Ctx>(c)->ks);
        return 1;
    }
};

// The feedback calls work on RC2's 64-bit block, although the tables that use them are named
// ofb128 and cfb128.
struct Rc2 : Modes<PROV_RC2_CTX, RC2_ecb_encrypt, RC2_cbc_encrypt, RC2_cfb64_encrypt, RC2_ofb64_encrypt> {
    static int init(PROV_CIPHER_CTX *c, const unsigned char *key, size_t len) {
        if (!refuse_empty(len)) return 0;
        Ctx *ctx = as<Ctx>(c);
        // Two separate limits go in: the number of key bytes, at most 128, and the effective bits,
        // at most 1024, which is the same 128 bytes. With a 16-byte key and key_bits 40, all 16
        // bytes are read but the schedule is reduced to 40 bits of strength. The setter stores
        // key_bits as given, so this is where an oversized value is capped.
        RC2_set_key(&ctx->ks, static_cast<int>(len > 128 ? 128 : len), key,
                    static_cast<int>(ctx->key_bits > 1024 ? 1024 : ctx->key_bits));
        return 1;
    }
};

struct Rc5 : Modes<PROV_RC5_CTX, RC5_ecb_encrypt, RC5_32_cbc_encrypt, RC5_cfb64_encrypt, RC5_32_ofb64_encrypt> {
    static int init(PROV_CIPHER_CTX *c, const unsigned char *key, size_t len) {
        Ctx *ctx = as<Ctx>(c);
        // RC5 keys run from 0 to 255 bytes. A longer one is refused, not cut as for the ciphers
        // above, and an empty one is let through to the core.
        if (len >= 256) {
            PROV_RAISE(PROV_R_INVALID_KEY_LENGTH);
            return 0;
        }
        // The core's own result is passed on, so a key set-up it rejects fails the init. rounds is
        // 8, 12 or 16 here, since newctx and the setter store no other value.
        return RC5_set_key(&ctx->ks, static_cast<int>(len), key, static_cast<int>(ctx->rounds));
    }
};

// One constant record per mode for a traits type: key set-up, step and copy. They are static
// members so that their addresses can be template arguments of Member and stay valid for as long
// as any context points at them.
template <class T>
struct Hw {
    static constexpr PROV_CIPHER_HW ecb = {T::init, step_ecb<T>, copyctx<typename T::Ctx>};
    static constexpr PROV_CIPHER_HW cbc = {T::init, step_cbc<T>, copyctx<typename T::Ctx>};
    static constexpr PROV_CIPHER_HW ofb = {T::init, step_ofb<T>, copyctx<typename T::Ctx>};
    static constexpr PROV_CIPHER_HW cfb = {T::init, step_cfb<T>, copyctx<typename T::Ctx>};
};

// Ties a table's constants to the functions that need them. All sizes are in bits, and newctx and
// get_params use the same set, so a context can't disagree with what the cipher reports about
// itself.
template <class T, size_t Kbits, size_t Blkbits, size_t Ivbits, unsigned int Mode, uint64_t Flags,
          const PROV_CIPHER_HW *H>
struct Member {
    static void *newctx(void *provctx) {
        // The namespace has to be spelled out, as this member function hides the template of the
        // same name.
        auto *ctx = vnr_legacy::newctx<typename T::Ctx>(provctx, Kbits, Blkbits, Ivbits, Mode, Flags, H);
        // These have to be compile-time branches: the other contexts have no key_bits or rounds,
        // and a plain if would not compile for them. The RC2 default follows the member, so the
        // 40-bit CBC table starts with 40 effective bits and the 128-bit ones with 128.
        if constexpr (std::is_same_v<T, Rc2>) {
            if (ctx != nullptr) ctx->key_bits = Kbits;
        }
        if constexpr (std::is_same_v<T, Rc5>) {
            // Gives a context whose caller never sets "rounds" a valid count for its first key.
            if (ctx != nullptr) ctx->rounds = RC5_12_ROUNDS;
        }
        return ctx;
    }
    static int get_params(VNR_PARAM params[]) {
        return vnr_cipher_generic_get_params(params, Mode, Flags, Kbits, Blkbits, Ivbits);
    }
};

// ---- RC2 and RC5 parameters --------------------------------------------------

// Their own parameters, readable and settable, listed after the generic
// ones; RC2's parameter block is also written under its older key, which
// is not listed.
enum class rc2_p { keybits, alg_id, alg_id_old };
// The last argument of the older key's entry is an empty list mask. Even the ~0u used for the
// joined lists below selects nothing from it, while pick still finds the key in a caller's array.
constexpr vnr::param_desc<rc2_p> kRc2Desc[] = {
    vnr::pd(rc2_p::keybits, "keybits", VNR_PARAM_UNSIGNED_INTEGER),
    vnr::pd(rc2_p::alg_id, "algorithm-id-params", VNR_PARAM_OCTET_STRING),
    vnr::pd(rc2_p::alg_id_old, "alg_id_param", VNR_PARAM_OCTET_STRING, 0),
};
static_assert(vnr::param_table_ok(kRc2Desc));
enum class rc5_p { rounds };
constexpr vnr::param_desc<rc5_p> kRc5Desc[] = {
    vnr::pd(rc5_p::rounds, "rounds", VNR_PARAM_UNSIGNED_INTEGER),
};
static_assert(vnr::param_table_ok(kRc5Desc));

// Applies the key length first, then "keybits", then the parameter block. The order decides
// conflicts: a valid block overwrites both the key length and the effective bits set by the other
// two. The older key of the block is not looked at when setting.
int rc2_set_ctx_params(void *vctx, const VNR_PARAM params[]) {
    // An absent or empty list is a success. init_then_params depends on this, because it passes on
    // whatever the caller gave, null included.
    if (params == nullptr || params->key == nullptr) return 1;
    if (!vnr_cipher_var_keylen_set_ctx_params(vctx, params)) return 0;
    auto *ctx = static_cast<PROV_RC2_CTX *>(vctx);
    const auto f = vnr::pick(params, kRc2Desc);
    if (const VNR_PARAM *p = f[rc2_p::keybits]; p != nullptr) {
        size_t bits;
        if (!VNR_PARAM_get_size_t(p, &bits)) {
            PROV_RAISE(PROV_R_FAILED_TO_GET_PARAMETER);
            return 0;
        }
        ctx->key_bits = bits;
    }
    const VNR_PARAM *p = f[rc2_p::alg_id];
    if (p == nullptr) return 1;
    // RC2-CBC-Parameter of RFC 8018 B.2.3: SEQUENCE { version, IV }, the IV
    // exactly the context's IV length.
    ASN1_TYPE *type = nullptr;
    // Doubles as the failure mark: it becomes nonzero only when every step below has succeeded, so
    // all failures meet at the one test after the clean-up.
    int bits = 0;
    const size_t ivlen = ctx->base.ivlen;
    // The IV length is checked against the 16-byte local buffer, and the data size against
    // LONG_MAX because d2i_ASN1_TYPE takes a signed long.
    if (p->data_type == VNR_PARAM_OCTET_STRING && ivlen <= 16 && p->data != nullptr &&
        p->data_size <= static_cast<size_t>(LONG_MAX)) {
        const unsigned char *der = static_cast<const unsigned char *>(p->data);
        type = d2i_ASN1_TYPE(nullptr, &der, static_cast<long>(p->data_size));
        unsigned char iv[16];
        long version = 0;
        // The helper returns the full length of the octet string even if it copied less, so the
        // comparison refuses longer IVs as well as shorter ones: with an 8-byte IV length, a
        // 12-byte string returns 12 and fails.
        if (type != nullptr &&
            ASN1_TYPE_get_int_octetstring(type, &version, iv, static_cast<int>(ivlen)) == static_cast<int>(ivlen) &&
            vnr_cipher_generic_initiv(&ctx->base, iv, ivlen)) {
            bits = vnr::rc2::bits_of_version(version);
            if (bits == 0) PROV_RAISE(PROV_R_UNSUPPORTED_KEY_SIZE);
        }
        VELNOR_wipe(iv, sizeof iv);
    }
    // Also reached with a null type, when the checks above failed or parsing did; ASN1_TYPE_free
    // accepts that.
    ASN1_TYPE_free(type);
    if (bits == 0) {
        PROV_RAISE(PROV_R_FAILED_TO_SET_PARAMETER);
        return 0;
    }
    // The version is a code, not a bit count: 58 stands for 128 bits, which gives key_bits 128 and
    // a key length of 16 bytes. Both are used by the next key set-up, so the block has to be set
    // before the key.
    ctx->key_bits = static_cast<size_t>(bits);
    ctx->base.keylen = static_cast<size_t>(bits) / 8;
    return 1;
}

// Writes the DER of value into p's buffer (only its length without one);
// a buffer too small for it is refused.
bool put_der(VNR_PARAM *p, const ASN1_TYPE *value, int len) {
    if (p->data != nullptr) {
        if (p->data_size < static_cast<size_t>(len)) return false;
        // i2d_ASN1_TYPE moves the pointer it is given past the bytes written, so it gets a local
        // one and p->data keeps pointing at the start.
        unsigned char *out = static_cast<unsigned char *>(p->data);
        if (i2d_ASN1_TYPE(value, &out) != len) return false;
    }
    // Set on success only. A caller can ask with no buffer, read the length here, and ask again
    // with enough room.
    p->return_size = static_cast<size_t>(len);
    return true;
}

int rc2_get_ctx_params(void *vctx, VNR_PARAM params[]) {
    if (!vnr_cipher_generic_get_ctx_params(vctx, params)) return 0;
    auto *ctx = static_cast<PROV_RC2_CTX *>(vctx);
    const auto f = vnr::pick(params, kRc2Desc);
    if (VNR_PARAM *p = f[rc2_p::keybits]; p != nullptr && !VNR_PARAM_set_size_t(p, ctx->key_bits)) {
        PROV_RAISE(PROV_R_FAILED_TO_SET_PARAMETER);
        return 0;
    }
    // The RC2-CBC-Parameter, under its key and under the older one.
    VNR_PARAM *ps[] = {f[rc2_p::alg_id], f[rc2_p::alg_id_old]};
    // Without a request for the block there is nothing to encode, so the ASN.1 work is skipped.
    if (ps[0] == nullptr && ps[1] == nullptr) return 1;
    // Both entries are checked before anything is encoded, so a wrong type in one doesn't leave
    // the other filled in.
    for (VNR_PARAM *p : ps) {
        if (p != nullptr && p->data_type != VNR_PARAM_OCTET_STRING) {
            PROV_RAISE(PROV_R_FAILED_TO_SET_PARAMETER);
            return 0;
        }
    }
    ASN1_TYPE *type = ASN1_TYPE_new();
    if (type == nullptr) VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_ASN1_LIB, 0);
    const long version = vnr::rc2::version_of_bits(static_cast<long>(ctx->key_bits));
    if (version == 0) PROV_RAISE(PROV_R_UNSUPPORTED_KEY_SIZE);
    // Takes the IV from base.iv, the buffer step_cbc passes to the core, so the block shows the IV
    // as it stands at the time of the call.
    if (!ASN1_TYPE_put_int_octetstring(type, version, ctx->base.iv, static_cast<int>(ctx->base.ivlen))) {
        ASN1_TYPE_free(type);
        VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_ASN1_LIB, 0);
    }
    // A first pass without output measures the encoding. put_der uses that length for its room
    // check and then expects the real encoding to match it.
    const int len = i2d_ASN1_TYPE(type, nullptr);
    bool ok = len > 0;
    // ok is tested first, so after one failure no further entry is written.
    for (VNR_PARAM *p : ps)
        if (ok && p != nullptr) ok = put_der(p, type, len);
    ASN1_TYPE_free(type);
    if (!ok) {
        PROV_RAISE(PROV_R_FAILED_TO_SET_PARAMETER);
        return 0;
    }
    return 1;
}

int rc5_set_ctx_params(void *vctx, const VNR_PARAM params[]) {
    if (params == nullptr || params->key == nullptr) return 1;
    if (!vnr_cipher_var_keylen_set_ctx_params(vctx, params)) return 0;
    auto *ctx = static_cast<PROV_RC5_CTX *>(vctx);
    if (const VNR_PARAM *p = vnr::pick(params, kRc5Desc)[rc5_p::rounds]; p != nullptr) {
        // Read into a local and checked there, so a refused count leaves the context with its
        // previous one.
        unsigned int rounds;
        if (!VNR_PARAM_get_uint(p, &rounds)) {
            PROV_RAISE(PROV_R_FAILED_TO_GET_PARAMETER);
            return 0;
        }
        // Only these three counts are accepted. Checking here reports a bad one at once and not at
        // the next key.
        if (rounds != RC5_8_ROUNDS && rounds != RC5_12_ROUNDS && rounds != RC5_16_ROUNDS) {
            PROV_RAISE(PROV_R_UNSUPPORTED_NUMBER_OF_ROUNDS);
            return 0;
        }
        ctx->rounds = rounds;
    }
    return 1;
}

int rc5_get_ctx_params(void *vctx, VNR_PARAM params[]) {
    if (!vnr_cipher_generic_get_ctx_params(vctx, params)) return 0;
    auto *ctx = static_cast<PROV_RC5_CTX *>(vctx);
    VNR_PARAM *p = vnr::pick(params, kRc5Desc)[rc5_p::rounds];
    if (p != nullptr && !VNR_PARAM_set_uint(p, ctx->rounds)) {
        PROV_RAISE(PROV_R_FAILED_TO_SET_PARAMETER);
        return 0;
    }
    return 1;
}

// The generic set-up (Init: vnr_cipher_generic_einit or _dinit) with no
// parameters, then the member's own parameters.
template <auto Init, auto SetParams>
int init_then_params(void *vctx, const unsigned char *key, size_t keylen, const unsigned char *iv, size_t ivlen,
                     const VNR_PARAM params[]) {
    // Init gets no parameters because SetParams handles the generic ones too. The key is set up
    // before the parameters are read, so for a fresh RC5 context given a key and 16 rounds in one
    // call, that key still uses 12 rounds and the 16 apply from the next key on.
    if (!Init(vctx, key, keylen, iv, ivlen, nullptr)) return 0;
    return SetParams(vctx, params);
}

// The generic lists (but the extracted TLS MAC, and the settable ones of a
// variable key length), then the member's own.
using namespace vnr_cipher_list;
constexpr auto kRc2Gettable = vnr::param_list_join<kGetParams, kPlainGet, kRc2Desc, ~0u, VNR_PARAM_UNSET>();
constexpr auto kRc2Settable = vnr::param_list_join<kSetParams, kVarKeylenSet, kRc2Desc, ~0u, VNR_PARAM_UNSET>();
constexpr auto kRc5Gettable = vnr::param_list_join<kGetParams, kPlainGet, kRc5Desc, ~0u, VNR_PARAM_UNSET>();
constexpr auto kRc5Settable = vnr::param_list_join<kSetParams, kVarKeylenSet, kRc5Desc, ~0u, VNR_PARAM_UNSET>();
// These return pointers into constants with static storage, so the caller may keep them and must
// not free them. Neither argument is used.
const VNR_PARAM *rc2_gettable(void *, void *) { return kRc2Gettable.data(); }
const VNR_PARAM *rc2_settable(void *, void *) { return kRc2Settable.data(); }
const VNR_PARAM *rc5_gettable(void *, void *) { return kRc5Gettable.data(); }
const VNR_PARAM *rc5_settable(void *, void *) { return kRc5Settable.data(); }

constexpr uint64_t kVar = PROV_CIPHER_FLAG_VARIABLE_LENGTH;

}  // namespace

// A member's dispatch table: T the traits, the member's sizes, mode and
// flags, block or stream update, its init, context-parameter functions and
// the opaque-key entries (or none).
#define VNR_LEGACY_SKEY                                                                                     \
    VNR_FN(CIPHER_ENCRYPT_SKEY_INIT, vnr_cipher_generic_skey_einit),                                             \
        VNR_FN(CIPHER_DECRYPT_SKEY_INIT, vnr_cipher_generic_skey_dinit),
#define VNR_LEGACY_NO_SKEY
// hwm names the Hw record and kind is pasted into the update and final names, so the two have to
// agree: block for ecb and cbc, stream for ofb and cfb. The opaque-key macro brings its own
// trailing comma and the empty one adds none, which is why no comma stands before the terminator.
// Arguments such as init_then_params<a, b> are passed in parentheses, or the preprocessor would
// split them at the comma.
#define VNR_LEGACY_TABLE(sym, T, kbits, blkbits, ivbits, mode, flags, hwm, kind, ei, di, gc, sc, gcl, scl, skey) \
    const VNR_DISPATCH sym[] = {                                                                            \
        VNR_FN(CIPHER_NEWCTX, Member<T, kbits, blkbits, ivbits, mode, flags, &Hw<T>::hwm>::newctx),              \
        VNR_FN(CIPHER_FREECTX, freectx<T::Ctx>),                                                                 \
        VNR_FN(CIPHER_DUPCTX, dupctx<T::Ctx>),                                                                   \
        VNR_FN(CIPHER_ENCRYPT_INIT, ei),                                                                         \
        VNR_FN(CIPHER_DECRYPT_INIT, di),                                                                         \
        VNR_FN(CIPHER_UPDATE, vnr_cipher_generic_##kind##_update),                                               \
        VNR_FN(CIPHER_FINAL, vnr_cipher_generic_##kind##_final),                                                 \
        VNR_FN(CIPHER_CIPHER, vnr_cipher_generic_cipher),                                                        \
        VNR_FN(CIPHER_GET_PARAMS, Member<T, kbits, blkbits, ivbits, mode, flags, &Hw<T>::hwm>::get_params),      \
        VNR_FN(CIPHER_GET_CTX_PARAMS, gc),                                                                       \
        VNR_FN(CIPHER_SET_CTX_PARAMS, sc),                                                                       \
        VNR_FN(CIPHER_GETTABLE_PARAMS, vnr_cipher_generic_gettable_params),                                      \
        VNR_FN(CIPHER_GETTABLE_CTX_PARAMS, gcl),                                                                 \
        VNR_FN(CIPHER_SETTABLE_CTX_PARAMS, scl),                                                                 \
        VNR_LEGACY_##skey{0, nullptr}};

// A member over the generic init and context-parameter functions, the
// settable ones `set` (var_keylen or generic).
#define VNR_LEGACY_PLAIN(sym, T, kbits, blk, iv, mode, flags, hwm, kind, set)                                  \
    VNR_LEGACY_TABLE(sym, T, kbits, blk, iv, mode, flags, hwm, kind, vnr_cipher_generic_einit,               \
                     vnr_cipher_generic_dinit, vnr_cipher_generic_get_ctx_params, vnr_cipher_##set##_set_ctx_params, \
                     vnr_cipher_generic_gettable_ctx_params, vnr_cipher_##set##_settable_ctx_params, SKEY)

// Blowfish and CAST5: variable key length.
#define VNR_LEGACY_VAR(prefix, T)                                                                              \
    VNR_LEGACY_PLAIN(vnr_##prefix##_ecb_functions, T, 128, 64, 0, EVP_CIPH_ECB_MODE, kVar, ecb, block, var_keylen) \
    VNR_LEGACY_PLAIN(vnr_##prefix##_cbc_functions, T, 128, 64, 64, EVP_CIPH_CBC_MODE, kVar, cbc, block, var_keylen) \
    VNR_LEGACY_PLAIN(vnr_##prefix##_ofb64_functions, T, 128, 8, 64, EVP_CIPH_OFB_MODE, kVar, ofb, stream, var_keylen) \
    VNR_LEGACY_PLAIN(vnr_##prefix##_cfb64_functions, T, 128, 8, 64, EVP_CIPH_CFB_MODE, kVar, cfb, stream, var_keylen)

// IDEA and SEED: fixed 128-bit keys.
#define VNR_LEGACY_FIXED(prefix, T, blk, ofbname, cfbname)                                                      \
    VNR_LEGACY_PLAIN(vnr_##prefix##_ecb_functions, T, 128, blk, 0, EVP_CIPH_ECB_MODE, 0, ecb, block, generic)    \
    VNR_LEGACY_PLAIN(vnr_##prefix##_cbc_functions, T, 128, blk, blk, EVP_CIPH_CBC_MODE, 0, cbc, block, generic)  \
    VNR_LEGACY_PLAIN(vnr_##prefix##_##ofbname##_functions, T, 128, 8, blk, EVP_CIPH_OFB_MODE, 0, ofb, stream, generic) \
    VNR_LEGACY_PLAIN(vnr_##prefix##_##cfbname##_functions, T, 128, 8, blk, EVP_CIPH_CFB_MODE, 0, cfb, stream, generic)

// Each of these lines defines four tables. ECB members have an IV of 0 bits, and OFB and CFB
// members give a block size of 8 bits, one byte, because they accept data of any length; their IV
// still has the size of the cipher's real block.
VNR_LEGACY_VAR(blowfish, Bf)
VNR_LEGACY_VAR(cast5128, Cast)
VNR_LEGACY_FIXED(idea128, Idea, 64, ofb64, cfb64)
VNR_LEGACY_FIXED(seed128, Seed, 128, ofb128, cfb128)

// RC2: the 128-bit members and the 40- and 64-bit CBC members.
#define VNR_RC2_TABLE(sym, kbits, blk, iv, mode, hwm, kind)                                                  \
    VNR_LEGACY_TABLE(sym, Rc2, kbits, blk, iv, mode, kVar, hwm, kind,                    \
                     (init_then_params<vnr_cipher_generic_einit, rc2_set_ctx_params>),                    \
                     (init_then_params<vnr_cipher_generic_dinit, rc2_set_ctx_params>), rc2_get_ctx_params, \
                     rc2_set_ctx_params, rc2_gettable, rc2_settable, NO_SKEY)
VNR_RC2_TABLE(vnr_rc2128_ecb_functions, 128, 64, 0, EVP_CIPH_ECB_MODE, ecb, block)
VNR_RC2_TABLE(vnr_rc2128_cbc_functions, 128, 64, 64, EVP_CIPH_CBC_MODE, cbc, block)
VNR_RC2_TABLE(vnr_rc240_cbc_functions, 40, 64, 64, EVP_CIPH_CBC_MODE, cbc, block)
VNR_RC2_TABLE(vnr_rc264_cbc_functions, 64, 64, 64, EVP_CIPH_CBC_MODE, cbc, block)
VNR_RC2_TABLE(vnr_rc2128_ofb128_functions, 128, 8, 64, EVP_CIPH_OFB_MODE, ofb, stream)
VNR_RC2_TABLE(vnr_rc2128_cfb128_functions, 128, 8, 64, EVP_CIPH_CFB_MODE, cfb, stream)

#define VNR_RC5_TABLE(sym, blk, iv, mode, hwm, kind)                                                         \
    VNR_LEGACY_TABLE(sym, Rc5, 128, blk, iv, mode, kVar, hwm, kind,                    \
                     (init_then_params<vnr_cipher_generic_einit, rc5_set_ctx_params>),                    \
                     (init_then_params<vnr_cipher_generic_dinit, rc5_set_ctx_params>), rc5_get_ctx_params,  \
                     rc5_set_ctx_params, rc5_gettable, rc5_settable, NO_SKEY)
VNR_RC5_TABLE(vnr_rc5128_ecb_functions, 64, 0, EVP_CIPH_ECB_MODE, ecb, block)
VNR_RC5_TABLE(vnr_rc5128_cbc_functions, 64, 64, EVP_CIPH_CBC_MODE, cbc, block)
VNR_RC5_TABLE(vnr_rc5128_ofb64_functions, 8, 64, EVP_CIPH_OFB_MODE, ofb, stream)
VNR_RC5_TABLE(vnr_rc5128_cfb64_functions, 8, 64, EVP_CIPH_CFB_MODE, cfb, stream)
