// The provider HMAC: the HMAC core over a held digest, with the TLS record
// mode in which the record layer's constant-time digest computes the MAC of
// a CBC-protected record.

#include "dravik/hmac.h"
#include "held_mac.h"
#include "implementations/kdfs/kdf_hmac.h"
#include "internal/mem.h"
#include "internal/params.h"
#include "internal/ssl3_cbc.h"
#include "prov/proverr.h"
#include "prov/provider_ctx.h"
#include "prov/provider_util.h"
#include "prov/providercommon.h"
#include "tables/macs.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr size_t kTlsHeaderSize = 13;

struct PROV_HMAC_CTX {
    PROV_CTX *provctx;
    HMAC_CTX *ctx;
    PROV_DIGEST digest;
    unsigned char *key;
    size_t keylen;
    // Over the library's own SHA-1 and SHA-2 cores (outside the TLS record
    // mode): the pad states keyed once and the working state of the
    // message, with no digest context under them (fixed.md set); the HMAC
    // context serves every other digest.
    vnr_kdf::hmac_key fixed;
    vnr_kdf::hmac_core_state work;
    // A final ends the message: update and final refuse until an init (or
    // a new key) starts the next one.
    bool finished;
    // The TLS record mode: a plain copy.
    struct tls_state {
        size_t data_size;
        unsigned char header[16];
        int header_set;
        unsigned char mac_out[EVP_MAX_MD_SIZE];
        size_t mac_out_size;
    } tls;
};

// A pad state copied into the working state: the record of the row's
// core only (the union is sized for SHA-512's; the 64-byte-block cores'
// records fit in SHA-256's), so that a MAC of a short message does not
// move twice the bytes it uses.  Each copy has a length fixed here: a
// length chosen at run time made one string move, whose stores the block
// row's first loads of the chaining words could not be forwarded from.
void load_state(vnr_kdf::hmac_core_state &dst, const vnr_kdf::hmac_core_state &src, const vnr_kdf::hmac_row *r) {
    static_assert(sizeof(SHA_CTX) <= sizeof(SHA256_CTX));
    if (r->block == SHA256_CBLOCK)
        std::memcpy(&dst, &src, sizeof(SHA256_CTX));
    else
        std::memcpy(&dst, &src, sizeof dst);
}

// Wipes a fixed-size array when it goes out of scope, inline: a memset of
// a fixed length is a few vector stores, where a call to the library's
// wipe is a call and a length dispatch on every message.  The barrier
// claims to read the array, so the stores stay.
template <typename T, size_t N>
class fixed_wipe_guard {
public:
    explicit fixed_wipe_guard(T (&b)[N]) : b_(b) {}
    ~fixed_wipe_guard() {
        std::memset(b_, 0, sizeof(T) * N);
        __asm__ __volatile__("" : : "r"(b_) : "memory");
    }
    fixed_wipe_guard(const fixed_wipe_guard &) = delete;
    fixed_wipe_guard &operator=(const fixed_wipe_guard &) = delete;

private:
    T *b_;
};

// The outer hash of RFC 2104 over a core with 32-bit words and 64-byte
// blocks (SHA-1, SHA-224, SHA-256): one block, the inner digest, the 0x80
// byte, zeros and the bit length of the pad block and the digest (FIPS
// 180-4 section 5.1.1), compressed from the outer pad state's chaining
// words, without a copy of the state record, an update and a final's pad.
// The inner digest is read from the finished inner record's chaining words
// (which the block row wrote) and the block is written in four 16-byte
// pieces: the outer block waits on the inner one, and each of the block
// row's loads then finds one store to forward from.  The block (the inner
// digest), the chaining words (the outer pad state, then the MAC: a KDF's
// output is a key) and the block row's frame are key-derived: wiped and
// burnt.
void outer_block32(const vnr_kdf::hmac_key &k, vnr_kdf::hmac_core_state &inner, unsigned char *out) {
    const auto *path = static_cast<const vnr_sha32_path *>(k.path);
    alignas(16) unsigned char blk[SHA256_CBLOCK];
    alignas(16) uint32_t h[8];
    fixed_wipe_guard wipe_blk(blk);
    fixed_wipe_guard wipe_h(h);
    std::memcpy(h, &k.outer, sizeof h);
    const size_t n = k.size;
#if defined(__SSE2__)
    // The chaining words head every core's record (and the record runs
    // past eight words).
    const auto *ih = reinterpret_cast<const unsigned char *>(&inner);
    // The big-endian bytes of the words: bytes swapped in 16-bit lanes,
    // then the lanes' halves.
    auto be = [](__m128i x) {
        x = _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8));
        return _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, 0xB1), 0xB1);
    };
    const __m128i idx = _mm_setr_epi8(16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
    __m128i p1 = be(_mm_loadu_si128(reinterpret_cast<const __m128i *>(ih + 16)));
    // Bytes 16 to n - 1 are the digest's; byte n (below 32) is 0x80.
    const __m128i vn = _mm_set1_epi8(static_cast<char>(n));
    p1 = _mm_or_si128(_mm_and_si128(p1, _mm_cmplt_epi8(idx, vn)),
                      _mm_and_si128(_mm_cmpeq_epi8(idx, vn), _mm_set1_epi8(static_cast<char>(0x80))));
    const __m128i p2 = n == 32 ? _mm_cvtsi32_si128(0x80) : _mm_setzero_si128();
    const uint64_t bits = static_cast<uint64_t>(SHA256_CBLOCK + n) * 8;
    const __m128i p3 = _mm_slli_si128(_mm_cvtsi64_si128(static_cast<long long>(__builtin_bswap64(bits))), 8);
    _mm_store_si128(reinterpret_cast<__m128i *>(blk), be(_mm_loadu_si128(reinterpret_cast<const __m128i *>(ih))));
    _mm_store_si128(reinterpret_cast<__m128i *>(blk + 16), p1);
    _mm_store_si128(reinterpret_cast<__m128i *>(blk + 32), p2);
    _mm_store_si128(reinterpret_cast<__m128i *>(blk + 48), p3);
#else
    std::memset(blk, 0, sizeof blk);
    for (size_t i = 0; i < n / 4; ++i) vnr::store_be32(blk + 4 * i, inner.s256.h[i]);
    blk[n] = 0x80;
    vnr::store_be64(blk + SHA256_CBLOCK - 8, static_cast<uint64_t>(SHA256_CBLOCK + n) * 8);
#endif
    path->block(h, blk, 1);
    vnr_sha_burn(path);
    for (size_t i = 0; i < n / 4; ++i) vnr::store_be32(out + 4 * i, h[i]);
}

size_t hmac_size(PROV_HMAC_CTX *macctx) { return macctx->fixed.md ? macctx->fixed.size : HMAC_size(macctx->ctx); }

int hmac_block_size(PROV_HMAC_CTX *macctx) {
    const EVP_MD *md = vnr_prov_digest_md(&macctx->digest);
    return md ? EVP_MD_get_block_size(md) : 0;
}

int hmac_setkey(PROV_HMAC_CTX *macctx, const unsigned char *key, size_t keylen) {
    // A key of the length already held reuses its buffer: a generator that
    // rekeys at every step allocates nothing.
    if (macctx->key && macctx->keylen != keylen) {
        VNR_clear_free(macctx->key, macctx->keylen);
        macctx->key = nullptr;
    }
    // The HMAC core takes an int length.
    if (keylen > 0x7fffffff) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_KEY_LENGTH, 0);
    if (!macctx->key) macctx->key = static_cast<unsigned char *>(VNR_alloc(keylen > 0 ? keylen : 1));
    if (!macctx->key) return 0;
    if (keylen) std::memmove(macctx->key, key, keylen);
    macctx->keylen = keylen;
    macctx->finished = false;
    const EVP_MD *digest = vnr_prov_digest_md(&macctx->digest);
    vnr_kdf::hmac_forget(macctx->fixed);
    if (key && macctx->tls.data_size == 0 && !vnr_prov_digest_engine(&macctx->digest) &&
        vnr_kdf::hmac_row_of(digest)) {
        // The HMAC context keeps no key of its own beside the pad states.
        if (HMAC_CTX_get_md(macctx->ctx) && !HMAC_CTX_reset(macctx->ctx)) return 0;
        if (!vnr_kdf::hmac_set_key(macctx->fixed, digest, key, keylen)) return 0;
        macctx->work = macctx->fixed.inner;
        return 1;
    }
    if (!key && (macctx->tls.data_size != 0 || !digest)) return 1;
    // The core refuses these without a word: HMAC is defined over a
    // fixed-output hash (RFC 2104 2), which must have been chosen.
    if (!digest && !HMAC_CTX_get_md(macctx->ctx)) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_MISSING_MESSAGE_DIGEST, 0);
    if (digest && EVP_MD_xof(digest)) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_XOF_DIGESTS_NOT_ALLOWED, 0);
    if (!HMAC_Init_ex(macctx->ctx, key, static_cast<int>(keylen), digest, vnr_prov_digest_engine(&macctx->digest)))
        VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_EVP_LIB, 0);
    return 1;
}

int hmac_set_ctx_params(void *vmacctx, const VNR_PARAM params[]);

// The reason of a failed step of the HMAC core, which raises none: a
// context never keyed has no digest yet.
int core_failure(const PROV_HMAC_CTX *macctx) {
    return HMAC_CTX_get_md(macctx->ctx) ? ERR_R_EVP_LIB : PROV_R_NO_KEY_SET;
}

int hmac_finish(PROV_HMAC_CTX *macctx, unsigned char *out, size_t *outl) {
    if (macctx->tls.data_size > 0) {
        // No record has been given yet.
        if (macctx->tls.mac_out_size == 0) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_FINAL_CALL_OUT_OF_ORDER, 0);
        if (outl) *outl = macctx->tls.mac_out_size;
        std::memcpy(out, macctx->tls.mac_out, macctx->tls.mac_out_size);
        return 1;
    }
    // The working state is spent (its inner digest wiped): a second final
    // would be the MAC of nothing the caller gave.
    if (macctx->finished) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_FINAL_CALL_OUT_OF_ORDER, 0);
    if (const vnr_kdf::hmac_key &k = macctx->fixed; k.md) {
        // RFC 2104: the outer pad state over the inner digest.
        const vnr_kdf::hmac_row *r = k.row;
        if (r->block == SHA256_CBLOCK) {
            // The inner digest's bytes go to out, which the MAC then
            // overwrites: the outer block is built from the finished
            // record's chaining words, and no buffer of the digest is
            // made and wiped.
            r->final(out, &macctx->work, k.path);
            outer_block32(k, macctx->work, out);
            // The working record would keep the inner digest.
            std::memset(&macctx->work, 0, SHA256_DIGEST_LENGTH);
        } else {
            unsigned char ih[EVP_MAX_MD_SIZE];
            vnr_wipe_guard wipe_ih(ih, sizeof ih);
            r->final(ih, &macctx->work, k.path);
            load_state(macctx->work, k.outer, r);
            r->update(&macctx->work, k.path, ih, k.size);
            r->final(out, &macctx->work, k.path);
        }
        *outl = k.size;
        macctx->finished = true;
        return 1;
    }
    unsigned int hlen = 0;
    if (!HMAC_Final(macctx->ctx, out, &hlen)) VNR_RAISE_RETURN(ERR_LIB_PROV, core_failure(macctx), 0);
    *outl = hlen;
    macctx->finished = true;
    return 1;
}

// Restarts with the key set before.
int hmac_restart(PROV_HMAC_CTX *macctx) {
    macctx->finished = false;
    if (macctx->fixed.md) {
        load_state(macctx->work, macctx->fixed.inner, macctx->fixed.row);
        return 1;
    }
    // A context never keyed has nothing to restart with.
    if (!HMAC_Init_ex(macctx->ctx, nullptr, 0, nullptr, nullptr))
        VNR_RAISE_RETURN(ERR_LIB_PROV, core_failure(macctx), 0);
    return 1;
}

// The key and the TLS record state, which the context owns beside the core's.
void hmac_release_own(PROV_HMAC_CTX *macctx) {
    if (macctx->key) VNR_clear_free(macctx->key, macctx->keylen);
}

bool hmac_copy_own(PROV_HMAC_CTX *dst, const PROV_HMAC_CTX *src) {
    dst->tls = src->tls;
    dst->keylen = src->keylen;
    dst->finished = src->finished;
    // The fixed rows' states are plain records (no HMAC context of their own).
    dst->fixed = src->fixed;
    dst->work = src->work;
    if (!src->key) return true;
    dst->key = static_cast<unsigned char *>(VNR_alloc(src->keylen > 0 ? src->keylen : 1));
    if (!dst->key) return false;
    std::memcpy(dst->key, src->key, src->keylen);
    return true;
}

using hmac_ops = vnr_mac::held_mac<&PROV_HMAC_CTX::digest, vnr_mac::core<HMAC_CTX_new, HMAC_CTX_free, HMAC_CTX_copy>,
                                   hmac_set_ctx_params, hmac_setkey, hmac_restart, hmac_finish, hmac_release_own,
                                   hmac_copy_own>;

int hmac_update(void *vmacctx, const unsigned char *data, size_t datalen) {
    auto *macctx = static_cast<PROV_HMAC_CTX *>(vmacctx);
    if (macctx->tls.data_size > 0) {
        // The record header comes first, alone.
        if (!macctx->tls.header_set) {
            if (datalen != kTlsHeaderSize) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_INPUT_LENGTH, 0);
            std::memcpy(macctx->tls.header, data, datalen);
            macctx->tls.header_set = 1;
            return 1;
        }
        // The record: data plus MAC plus padding, of public length.
        if (datalen > macctx->tls.data_size) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_INPUT_LENGTH, 0);
        return ssl3_cbc_record_digest(vnr_prov_digest_md(&macctx->digest), macctx->tls.mac_out,
                                      &macctx->tls.mac_out_size, macctx->tls.header, data, datalen,
                                      macctx->tls.data_size, macctx->key, macctx->keylen, 0);
    }
    if (macctx->finished) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_UPDATE_CALL_OUT_OF_ORDER, 0);
    if (const vnr_kdf::hmac_key &k = macctx->fixed; k.md) {
        if (datalen) k.row->update(&macctx->work, k.path, data, datalen);
        return 1;
    }
    if (!HMAC_Update(macctx->ctx, data, datalen)) VNR_RAISE_RETURN(ERR_LIB_PROV, core_failure(macctx), 0);
    return 1;
}

int hmac_get_ctx_params(void *vmacctx, VNR_PARAM params[]) {
    auto *macctx = static_cast<PROV_HMAC_CTX *>(vmacctx);
    // The size query of every final (a lone "size" record), without the
    // searches.
    if (params != nullptr && params[0].key != nullptr && params[1].key == nullptr &&
        std::strcmp(params[0].key, vnr_mac::kSizesDesc[static_cast<size_t>(vnr_mac::sizes_p::size)].name) == 0)
        return vnr_mac::set_value(params, hmac_size(macctx));
    return vnr_mac::get_sizes(
        params, [macctx] { return hmac_size(macctx); }, [macctx] { return hmac_block_size(macctx); });
}

// The digest, its properties and an engine are read by the digest holder's
// loader; "digest-noinit" and "digest-oneshot" are checked to be integers
// and have no effect.
enum class hmac_p { digest, properties, key, digest_noinit, digest_oneshot, tls_data_size, engine };
constexpr vnr::param_desc<hmac_p> kHmacDesc[] = {
    vnr::pd(hmac_p::digest, "digest", VNR_PARAM_UTF8_STRING),
    vnr::pd(hmac_p::properties, "properties", VNR_PARAM_UTF8_STRING),
    vnr::pd(hmac_p::key, "key", VNR_PARAM_OCTET_STRING),
    vnr::sized(vnr::pd(hmac_p::digest_noinit, "digest-noinit", VNR_PARAM_INTEGER), sizeof(int)),
    vnr::sized(vnr::pd(hmac_p::digest_oneshot, "digest-oneshot", VNR_PARAM_INTEGER), sizeof(int)),
    vnr::sized(vnr::pd(hmac_p::tls_data_size, "tls-data-size", VNR_PARAM_UNSIGNED_INTEGER), sizeof(size_t)),
    vnr::pd(hmac_p::engine, "engine", VNR_PARAM_UTF8_STRING),
};
static_assert(vnr::param_table_ok(kHmacDesc));
constexpr auto kKnownSettableCtxParams = vnr::param_list<kHmacDesc>();
const VNR_PARAM *hmac_settable_ctx_params(void *, void *) { return kKnownSettableCtxParams.data(); }

int hmac_set_ctx_params(void *vmacctx, const VNR_PARAM params[]) {
    auto *macctx = static_cast<PROV_HMAC_CTX *>(vmacctx);
    if (!params || !params->key) return 1;
    const auto f = vnr::pick(params, kHmacDesc);
    const VNR_PARAM *p;
    int flag = 0;
    if ((p = f[hmac_p::digest_noinit]) && !VNR_PARAM_get_int(p, &flag)) return 0;
    if ((p = f[hmac_p::digest_oneshot]) && !VNR_PARAM_get_int(p, &flag)) return 0;
    VNR_LIB_CTX *libctx = vnr_prov_ctx_get0_libctx(macctx->provctx);
    if (!vnr_prov_digest_load_from_params(&macctx->digest, params, libctx)) return 0;
    if (!vnr_mac::set_key_param<hmac_setkey>(macctx, f[hmac_p::key])) return 0;
    if ((p = f[hmac_p::tls_data_size]) && !VNR_PARAM_get_size_t(p, &macctx->tls.data_size))
        return 0;
    return 1;
}

}  // namespace

const VNR_DISPATCH vnr_hmac_functions[] = {
    VNR_FN(MAC_NEWCTX, hmac_ops::new_ctx),
    VNR_FN(MAC_DUPCTX, hmac_ops::dup_ctx),
    VNR_FN(MAC_FREECTX, hmac_ops::free_ctx),
    VNR_FN(MAC_INIT, hmac_ops::init),
    VNR_FN(MAC_UPDATE, hmac_update),
    VNR_FN(MAC_FINAL, hmac_ops::final_),
    VNR_FN(MAC_GETTABLE_CTX_PARAMS, vnr_prov::params_list<vnr_mac::kSizesGettable>),
    VNR_FN(MAC_GET_CTX_PARAMS, hmac_get_ctx_params),
    VNR_FN(MAC_SETTABLE_CTX_PARAMS, hmac_settable_ctx_params),
    VNR_FN(MAC_SET_CTX_PARAMS, hmac_set_ctx_params),
    {0, nullptr},
};
