// The provider KMAC128 and KMAC256 (NIST SP 800-185 section 4), with the
// KMACXOF variants, over the Keccak digests "KECCAK-KMAC-128/256".

#include "internal/mem.h"
#include "internal/param_desc.h"
#include "prov/proverr.h"
#include "prov/provider_ctx.h"
#include "prov/provider_util.h"
#include "prov/providercommon.h"
#include "tables/macs.h"

#include <cstring>

namespace {

// A context goes through new, init, update and final, which the two dispatch tables at the end
// offer to callers. Init absorbs a padded header block and then the padded key into the Keccak
// digest, update feeds the message straight through, and final appends the encoded output length
// and squeezes out out_len bytes. The key and the customisation string are kept in the context
// already encoded, so a later init without a key can reuse both. Init applies its parameters
// through kmac_set_ctx_params before it starts the digest.
constexpr size_t kMaxKeyLen = 512;               // bytes
constexpr size_t kMinKeyLen = 4;
constexpr size_t kMaxCustom = 512;
// In bits the largest output is 2097151 * 8 = 0xFFFFF8, which still fits the three length bytes
// that right_encode accepts. Raising this limit alone would let a size be set that makes
// kmac_final fail.
constexpr size_t kMaxOutputLen = 0xFFFFF8 / 8;   // 2097151 bytes
constexpr size_t kMaxEncodedHeaderLen = 1 + 4;   // left_encode of a 32-bit length
constexpr size_t kMaxKeyEncoded = kMaxKeyLen + kMaxEncodedHeaderLen;          // 517 -> 516 used
// The longest key, 512 bytes, encodes to 515 bytes. With the two prefix bytes of bytepad that is
// 517, which rounds up to 4 * 168 = 672, or to 4 * 136 = 544 when the block size is 136.
constexpr size_t kKmacMaxKeyField = 672;        // bytepad(encode_string(K), 168) at most 4 blocks
// A 512-byte string is 4096 bits, whose length header is 02 10 00, so 515 bytes are the most that
// encode_string stores here.
constexpr size_t kKmacMaxCustomField = 516;

// encode_string("KMAC") of SP 800-185.
constexpr unsigned char kKmacString[] = {0x01, 0x20, 0x4B, 0x4D, 0x41, 0x43};

// key holds the complete padded block, ready to be absorbed, while custom holds just the
// encode_string result, because it shares its padding with the function name. A key_len of 0 means
// that no key is set, and a custom_len of 0 that no customisation has been encoded yet.
struct PROV_KMAC_CTX {
    PROV_CTX *provctx;
    EVP_MD_CTX *ctx;
    PROV_DIGEST digest;
    size_t out_len;
    size_t key_len;
    size_t custom_len;
    int xof_mode;
    unsigned char key[kKmacMaxKeyField];
    unsigned char custom[kKmacMaxCustomField];
};

// Accepts null, and also the half-built records of kmac_new and kmac_dup: these come from a
// zeroing allocation, so both lengths are still 0 when an early step fails.
void kmac_free(void *vmacctx) {
    auto *kctx = static_cast<PROV_KMAC_CTX *>(vmacctx);
    if (!kctx) return;
    EVP_MD_CTX_free(kctx->ctx);
    vnr_prov_digest_reset(&kctx->digest);
    VELNOR_wipe(kctx->key, kctx->key_len);
    VELNOR_wipe(kctx->custom, kctx->custom_len);
    VNR_free(kctx);
}

// left_encode(n) of SP 800-185 section 2.3.1 for n below 2^32: the count
// of bytes first; at least one byte.
size_t left_encode(unsigned char *out, size_t n) {
    unsigned char tmp[4];
    size_t len = 0;
    for (int shift = 24; shift >= 0; shift -= 8) {
        auto b = static_cast<unsigned char>(n >> shift);
        // Leading zero bytes are skipped, but the last byte is always kept so that 0 still gets
        // one. For n = 4096 = 0x1000, shifts 24 and 16 are skipped and 10 00 remain, giving 02 10
        // 00 and a return of 3; n = 0 gives 01 00.
        if (len == 0 && b == 0 && shift != 0) continue;
        tmp[len++] = b;
    }
    out[0] = static_cast<unsigned char>(len);
    std::memcpy(out + 1, tmp, len);
    return len + 1;
}

// encode_string: left_encode(bit length) followed by the bytes.
int encode_string(unsigned char *out, size_t out_max_len, size_t *out_len, const unsigned char *in,
                  size_t in_len) {
    // A null input is not an empty string: it yields length 0 and writes nothing, whereas a
    // non-null pointer with in_len 0 yields the two bytes 01 00.
    if (!in) {
        *out_len = 0;
        return 1;
    }
    unsigned char hdr[5];
    // The header counts bits, hence the factor 8. Both callers limit in_len to 512 bytes, far
    // below the 32-bit range of left_encode.
    size_t hlen = left_encode(hdr, in_len * 8);
    if (hlen + in_len > out_max_len) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_LENGTH_TOO_LARGE, 0);
    std::memcpy(out, hdr, hlen);
    std::memcpy(out + hlen, in, in_len);
    *out_len = hlen + in_len;
    return 1;
}

// bytepad(in1 || in2, w): 01 w, the inputs, zeros up to a multiple of w.
int bytepad(unsigned char *out, size_t *out_len, const unsigned char *in1, size_t in1_len,
            const unsigned char *in2, size_t in2_len, size_t w) {
    // Rounds the two prefix bytes plus the inputs up to a whole number of blocks. With in1_len 6,
    // in2_len 2 and w 168: (10 + 167) / 168 * 168 = 168.
    size_t sz = (2 + in1_len + (in2 ? in2_len : 0) + w - 1) / w * w;
    // Without an output buffer this is a size query, so that a caller can check or allocate the
    // space before calling again with the same inputs.
    if (!out) {
        if (!out_len) VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_PASSED_NULL_PARAMETER, 0);
        *out_len = sz;
        return 1;
    }
    // The prefix writes w as a single byte, so a larger width cannot be encoded.
    if (w > 255) return 0;
    unsigned char *p = out;
    *p++ = 1;
    *p++ = static_cast<unsigned char>(w);
    std::memcpy(p, in1, in1_len);
    p += in1_len;
    if (in2 && in2_len > 0) {
        std::memcpy(p, in2, in2_len);
        p += in2_len;
    }
    size_t len = static_cast<size_t>(p - out);
    // sz was computed from the same inputs, so it is at least len and the fill length cannot wrap.
    std::memset(p, 0, sz - len);
    if (out_len) *out_len = sz;
    return 1;
}

void *kmac_new(void *provctx, const VNR_PARAM *params) {
    if (!vnr_prov_is_running(provctx)) return nullptr;
    auto *kctx = static_cast<PROV_KMAC_CTX *>(VNR_zalloc(sizeof(PROV_KMAC_CTX)));
    if (!kctx) return nullptr;
    kctx->provctx = static_cast<PROV_CTX *>(provctx);
    if (!(kctx->ctx = EVP_MD_CTX_new()) ||
        !vnr_prov_digest_load_from_params(&kctx->digest, params, vnr_prov_ctx_get0_libctx(kctx->provctx))) {
        kmac_free(kctx);
        return nullptr;
    }
    // The default output length is the size the digest reports, so the digest has to be loaded
    // first. It stays in force until a "size" parameter replaces it.
    int sz = EVP_MD_get_size(vnr_prov_digest_md(&kctx->digest));
    if (sz <= 0) {
        kmac_free(kctx);
        return nullptr;
    }
    kctx->out_len = static_cast<size_t>(sz);
    return kctx;
}

void *kmac128_new(void *provctx) {
    static constexpr char kName[] = "KECCAK-KMAC-128";
    // kmac_new reads the digest name from a parameter list, so the fixed name is wrapped in one;
    // the entry with the null key ends it.
    const VNR_PARAM params[] = {{"digest", VNR_PARAM_UTF8_STRING, const_cast<char *>(kName), sizeof kName - 1, 0},
                                {nullptr, 0, nullptr, 0, 0}};
    return kmac_new(provctx, params);
}

void *kmac256_new(void *provctx) {
    static constexpr char kName[] = "KECCAK-KMAC-256";
    const VNR_PARAM params[] = {{"digest", VNR_PARAM_UTF8_STRING, const_cast<char *>(kName), sizeof kName - 1, 0},
                                {nullptr, 0, nullptr, 0, 0}};
    return kmac_new(provctx, params);
}

// The running digest state is copied too, so the duplicate can carry on in the middle of a message
// independently of its source.
void *kmac_dup(void *vsrc) {
    auto *src = static_cast<PROV_KMAC_CTX *>(vsrc);
    if (!vnr_prov_is_running(src->provctx)) return nullptr;
    auto *dst = static_cast<PROV_KMAC_CTX *>(VNR_zalloc(sizeof(PROV_KMAC_CTX)));
    if (!dst) return nullptr;
    dst->provctx = src->provctx;
    if (!(dst->ctx = EVP_MD_CTX_new()) || !EVP_MD_CTX_copy(dst->ctx, src->ctx) ||
        !vnr_prov_digest_copy(&dst->digest, &src->digest)) {
        kmac_free(dst);
        return nullptr;
    }
    dst->out_len = src->out_len;
    dst->key_len = src->key_len;
    dst->custom_len = src->custom_len;
    dst->xof_mode = src->xof_mode;
    // The key and customisation bytes follow the steps that can fail, and just the used part of
    // each buffer is copied, as given by the lengths set above.
    std::memcpy(dst->key, src->key, src->key_len);
    std::memcpy(dst->custom, src->custom, src->custom_len);
    return dst;
}

// Stores the padded, encoded key in the context. A 32-byte key with block size 168 becomes 02 01
// 00 plus the key, 35 bytes; bytepad adds its two prefix bytes and fills up to 168. The digest
// must be loaded already, since it supplies the block size.
int kmac_setkey(PROV_KMAC_CTX *kctx, const unsigned char *key, size_t keylen) {
    if (keylen < kMinKeyLen || keylen > kMaxKeyLen) {
        VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_KEY_LENGTH, 0);
    }
    int w = EVP_MD_get_block_size(vnr_prov_digest_md(&kctx->digest));
    if (w <= 0) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_DIGEST_LENGTH, 0);
    unsigned char enc[kMaxKeyEncoded];
    size_t enc_len;
    if (!encode_string(enc, kMaxKeyLen + 4, &enc_len, key, keylen)) return 0;
    size_t padded;
    // Asking for the size first refuses a block size whose result would overrun the key field, and
    // leaves an earlier key intact.
    if (!bytepad(nullptr, &padded, enc, enc_len, nullptr, 0, static_cast<size_t>(w)) ||
        padded > kKmacMaxKeyField) {
        VELNOR_wipe(enc, sizeof enc);
        return 0;
    }
    int ok = bytepad(kctx->key, &kctx->key_len, enc, enc_len, nullptr, 0, static_cast<size_t>(w));
    // enc holds the raw key bytes on the stack, so it is wiped whether or not bytepad succeeded.
    VELNOR_wipe(enc, sizeof enc);
    return ok;
}

int kmac_set_ctx_params(void *vmacctx, const VNR_PARAM params[]);

int kmac_init(void *vmacctx, const unsigned char *key, size_t keylen, const VNR_PARAM params[]) {
    auto *kctx = static_cast<PROV_KMAC_CTX *>(vmacctx);
    // Parameters come first so that a size or customisation string passed here counts for this
    // very run. A key argument is applied afterwards and so replaces a "key" parameter.
    if (!vnr_prov_is_running(kctx->provctx) || !kmac_set_ctx_params(kctx, params)) return 0;
    if (key) {
        if (!kmac_setkey(kctx, key, keylen)) return 0;
    } else if (kctx->key_len == 0) {
        VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_NO_KEY_SET, 0);
    }
    if (!EVP_DigestInit_ex(kctx->ctx, vnr_prov_digest_md(&kctx->digest), nullptr)) return 0;
    int w = EVP_MD_get_block_size(vnr_prov_digest_md(&kctx->digest));
    if (w <= 0) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_DIGEST_LENGTH, 0);
    // The header needs the encoding 01 00 even when no customisation was given. Storing it makes
    // custom_len 2, so later inits skip this branch.
    if (kctx->custom_len == 0) {
        // No customisation string: encode_string of the empty string.
        static constexpr VNR_PARAM kEmptyCustom[] = {{"custom", VNR_PARAM_OCTET_STRING, const_cast<char *>(""), 0, 0},
                                                     {nullptr, 0, nullptr, 0, 0}};
        kmac_set_ctx_params(kctx, kEmptyCustom);
    }
    size_t out_len;
    if (!bytepad(nullptr, &out_len, kKmacString, sizeof kKmacString, kctx->custom, kctx->custom_len,
                 static_cast<size_t>(w))) {
        VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_INTERNAL_ERROR, 0);
    }
    auto *out = static_cast<unsigned char *>(VNR_alloc(out_len));
    if (!out) return 0;
    // The order is part of the algorithm: the block with function name and customisation, then the
    // key block. Each is a multiple of the block size, so the message starts on a block boundary.
    int res = bytepad(out, nullptr, kKmacString, sizeof kKmacString, kctx->custom, kctx->custom_len,
                      static_cast<size_t>(w)) &&
              EVP_DigestUpdate(kctx->ctx, out, out_len) && EVP_DigestUpdate(kctx->ctx, kctx->key, kctx->key_len);
    VNR_free(out);
    return res;
}

int kmac_update(void *vmacctx, const unsigned char *data, size_t datalen) {
    return EVP_DigestUpdate(static_cast<PROV_KMAC_CTX *>(vmacctx)->ctx, data, datalen);
}

// right_encode(n): the bytes of n big-endian (at least one), then their count.
int right_encode(unsigned char *out, size_t out_max_len, size_t *out_len, size_t bits) {
    unsigned char tmp[8];
    size_t len = 0;
    for (int shift = 56; shift >= 0; shift -= 8) {
        auto b = static_cast<unsigned char>(static_cast<uint64_t>(bits) >> shift);
        if (len == 0 && b == 0 && shift != 0) continue;
        tmp[len++] = b;
    }
    // After the loop len is the count of significant bytes. 256 bits give 01 00 and then the count
    // 02; 0 bits give 00 01. More than three length bytes are refused, which also keeps the result
    // within the caller's four-byte buffer.
    if (len > 3 || len + 1 > out_max_len) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_LENGTH_TOO_LARGE, 0);
    std::memcpy(out, tmp, len);
    out[len] = static_cast<unsigned char>(len);
    *out_len = len + 1;
    return 1;
}

int kmac_final(void *vmacctx, unsigned char *out, size_t *outl, size_t) {
    auto *kctx = static_cast<PROV_KMAC_CTX *>(vmacctx);
    if (!vnr_prov_is_running(kctx->provctx)) return 0;
    // In XOF mode the length is encoded as 0, so a shorter output is a prefix of a longer one.
    // Otherwise the length is part of the input, and changing "size" changes the whole tag.
    size_t lbits = kctx->xof_mode ? 0 : 8 * kctx->out_len;
    unsigned char encoded[4];
    size_t len;
    // The extendable-output finish serves both modes, because out_len can differ from the digest's
    // own size.
    int ok = right_encode(encoded, sizeof encoded, &len, lbits) && EVP_DigestUpdate(kctx->ctx, encoded, len) &&
             EVP_DigestFinalXOF(kctx->ctx, out, kctx->out_len);
    *outl = kctx->out_len;
    return ok;
}

// The readable parameters, and the settable ones (whose list gives the
// sizes of the numbers).
enum class kmac_get_p { size, block_size };
constexpr vnr::param_desc<kmac_get_p> kKmacGetDesc[] = {
    vnr::pd(kmac_get_p::size, "size", VNR_PARAM_UNSIGNED_INTEGER),
    vnr::pd(kmac_get_p::block_size, "block-size", VNR_PARAM_UNSIGNED_INTEGER),
};
static_assert(vnr::param_table_ok(kKmacGetDesc));
constexpr auto kKnownGettableCtxParams = vnr::param_list<kKmacGetDesc>();

enum class kmac_p { xof, size, key, custom };
constexpr vnr::param_desc<kmac_p> kKmacDesc[] = {
    vnr::sized(vnr::pd(kmac_p::xof, "xof", VNR_PARAM_INTEGER), sizeof(int)),
    vnr::sized(vnr::pd(kmac_p::size, "size", VNR_PARAM_UNSIGNED_INTEGER), sizeof(size_t)),
    vnr::pd(kmac_p::key, "key", VNR_PARAM_OCTET_STRING),
    vnr::pd(kmac_p::custom, "custom", VNR_PARAM_OCTET_STRING),
};
static_assert(vnr::param_table_ok(kKmacDesc));
constexpr auto kKnownSettableCtxParams = vnr::param_list<kKmacDesc>();
const VNR_PARAM *kmac_gettable_ctx_params(void *, void *) { return kKnownGettableCtxParams.data(); }

int kmac_get_ctx_params(void *vmacctx, VNR_PARAM params[]) {
    auto *kctx = static_cast<PROV_KMAC_CTX *>(vmacctx);
    const auto f = vnr::pick(params, kKmacGetDesc);
    VNR_PARAM *p;
    if ((p = f[kmac_get_p::size]) && !VNR_PARAM_set_size_t(p, kctx->out_len)) return 0;
    if ((p = f[kmac_get_p::block_size]) &&
        !VNR_PARAM_set_int(p, EVP_MD_get_block_size(vnr_prov_digest_md(&kctx->digest))))
        return 0;
    return 1;
}

const VNR_PARAM *kmac_settable_ctx_params(void *, void *) { return kKnownSettableCtxParams.data(); }

int kmac_set_ctx_params(void *vmacctx, const VNR_PARAM params[]) {
    auto *kctx = static_cast<PROV_KMAC_CTX *>(vmacctx);
    // An absent or empty list is a success, so kmac_init can pass on what it was given without
    // testing it.
    if (!params || !params->key) return 1;
    const auto f = vnr::pick(params, kKmacDesc);
    const VNR_PARAM *p;
    // Values are stored as they are read: if a later parameter is refused, the ones handled before
    // it stay changed.
    if ((p = f[kmac_p::xof]) && !VNR_PARAM_get_int(p, &kctx->xof_mode)) return 0;
    if ((p = f[kmac_p::size])) {
        // The size is read into a local so that a refused value leaves out_len as it was.
        size_t sz = 0;
        if (!VNR_PARAM_get_size_t(p, &sz)) return 0;
        if (sz > kMaxOutputLen) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_OUTPUT_LENGTH, 0);
        kctx->out_len = sz;
    }
    // The key and the customisation string are bytes: another type is
    // refused, not read as bytes.
    for (kmac_p t : {kmac_p::key, kmac_p::custom})
        if ((p = f[t]) && p->data_type != VNR_PARAM_OCTET_STRING)
            VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_FAILED_TO_GET_PARAMETER, 0);
    // By now the types of both byte strings have been checked, so a customisation string of the
    // wrong type cannot leave a new key behind.
    if ((p = f[kmac_p::key]) &&
        !kmac_setkey(kctx, static_cast<const unsigned char *>(p->data), p->data_size))
        return 0;
    if ((p = f[kmac_p::custom])) {
        if (p->data_size > kMaxCustom) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_CUSTOM_LENGTH, 0);
        // Data with a null pointer sets custom_len back to 0, and the next init then encodes an
        // empty string in its place.
        return encode_string(kctx->custom, sizeof kctx->custom, &kctx->custom_len,
                             static_cast<const unsigned char *>(p->data), p->data_size);
    }
    return 1;
}

}  // namespace

// The variants differ just in their constructor: the digest loaded there determines the block size
// and default output length that the shared functions use.
#define VNR_KMAC_TABLE(newctx)                                                           \
    {                                                                                    \
        VNR_FN(MAC_NEWCTX, newctx), VNR_FN(MAC_DUPCTX, kmac_dup),                        \
            VNR_FN(MAC_FREECTX, kmac_free), VNR_FN(MAC_INIT, kmac_init),                 \
            VNR_FN(MAC_UPDATE, kmac_update), VNR_FN(MAC_FINAL, kmac_final),              \
            VNR_FN(MAC_GETTABLE_CTX_PARAMS, kmac_gettable_ctx_params),                   \
            VNR_FN(MAC_GET_CTX_PARAMS, kmac_get_ctx_params),                             \
            VNR_FN(MAC_SETTABLE_CTX_PARAMS, kmac_settable_ctx_params),                   \
            VNR_FN(MAC_SET_CTX_PARAMS, kmac_set_ctx_params), {0, nullptr},               \
    }

const VNR_DISPATCH vnr_kmac128_functions[] = VNR_KMAC_TABLE(kmac128_new);
const VNR_DISPATCH vnr_kmac256_functions[] = VNR_KMAC_TABLE(kmac256_new);
