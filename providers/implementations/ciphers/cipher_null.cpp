// The default provider's NULL cipher: the identity with no key and no IV,
// for TLS cipher suites without encryption.  When decrypting a TLS record
// with a MAC size set it points "tls-mac" at the record's MAC, as the
// stream ciphers do, so that the record layer can check it.

#include "ciphercommon.h"

#include "internal/err.h"
#include "internal/mem.h"
#include "prov/proverr.h"
#include "tables/ciphers.h"

#include <cstring>

// Copies input to output unchanged behind the usual cipher dispatch table. Initialisation records
// just the direction, and the MAC size arrives separately as a context parameter. With both
// decryption and a MAC size set, null_cipher leaves the trailing MAC out of the output and
// remembers where it lies in the input. The caller then fetches that pointer through
// null_get_ctx_params, while its input buffer is still there.
#define PROV_RAISE(reason) VNR_RAISE(ERR_LIB_PROV, (reason))

namespace {

struct PROV_CIPHER_NULL_CTX {
    int enc;
    // Zero means no MAC is split off. Neither init function resets it, so it lasts until it is set
    // again.
    size_t tlsmacsize;
    const unsigned char *tlsmac;  // inside the caller's input; never owned
};

void *null_newctx(void *provctx) {
    if (!vnr_prov_is_running(provctx)) return nullptr;
    // Zeroed memory is a usable state: no MAC size and a null tlsmac, so data is simply copied.
    return VNR_zalloc(sizeof(PROV_CIPHER_NULL_CTX));
}

// A copy of the context, direction and MAC size included.
void *null_dupctx(void *vctx) {
    if (!vnr_prov_is_running(nullptr) || vctx == nullptr) return nullptr;
    auto *dup = static_cast<PROV_CIPHER_NULL_CTX *>(VNR_alloc(sizeof(PROV_CIPHER_NULL_CTX)));
    // The tlsmac pointer is copied as it is, so both contexts refer to the same caller buffer.
    if (dup != nullptr) std::memcpy(dup, vctx, sizeof(PROV_CIPHER_NULL_CTX));
    return dup;
}

// There is no key to wipe and tlsmac belongs to the caller, so releasing the record is enough.
void null_freectx(void *vctx) { VNR_free(vctx); }

int null_einit(void *vctx, const unsigned char *, size_t, const unsigned char *, size_t, const VNR_PARAM[]) {
    if (!vnr_prov_is_running(nullptr)) return 0;
    // Key, IV and parameters are all ignored; a MAC size has to be set through
    // null_set_ctx_params.
    static_cast<PROV_CIPHER_NULL_CTX *>(vctx)->enc = 1;
    return 1;
}

// A decryption initialisation decrypts, also after an encryption one.
int null_dinit(void *vctx, const unsigned char *, size_t, const unsigned char *, size_t, const VNR_PARAM[]) {
    if (!vnr_prov_is_running(nullptr)) return 0;
    static_cast<PROV_CIPHER_NULL_CTX *>(vctx)->enc = 0;
    return 1;
}

// Serves as both the update and the one-shot entry of the table. Nothing is buffered, so each call
// with a MAC size set is taken as one whole record.
int null_cipher(void *vctx, unsigned char *out, size_t *outl, size_t outsize, const unsigned char *in, size_t inl) {
    auto *ctx = static_cast<PROV_CIPHER_NULL_CTX *>(vctx);
    if (!vnr_prov_is_running(nullptr)) return 0;
    if (!vnr_cipher_check_buffers(out, in, inl)) return 0;
    if (!ctx->enc && ctx->tlsmacsize > 0) {
        // Has to come before the subtraction, which would wrap around in size_t. Input of exactly
        // the MAC size is allowed and gives empty output.
        if (inl < ctx->tlsmacsize) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_INPUT_LENGTH, 0);
        // With 100 bytes of input and a 20-byte MAC, tlsmac points at offset 80 and 80 bytes are
        // copied.
        ctx->tlsmac = in + inl - ctx->tlsmacsize;
        inl -= ctx->tlsmacsize;
    }
    // Checked after the MAC is taken off, so the output needs room for the payload alone.
    if (outsize < inl) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_OUTPUT_BUFFER_TOO_SMALL, 0);
    // In-place use needs no copy, and memcpy must not be given overlapping buffers. Skipping zero
    // lengths also keeps null pointers away from it.
    if (inl != 0 && out != in) std::memcpy(out, in, inl);
    *outl = inl;
    return 1;
}

// No data is ever held back, so there is nothing left to write.
int null_final(void *, unsigned char *, size_t *outl, size_t) {
    if (!vnr_prov_is_running(nullptr)) return 0;
    *outl = 0;
    return 1;
}

// No mode, flags, key or IV; the block size is 8 bits, so it is reported as one byte.
int null_get_params(VNR_PARAM params[]) { return vnr_cipher_generic_get_params(params, 0, 0, 0, 8, 0); }

// The context parameters, readable (list 1) and settable (list 2).
constexpr unsigned int kGet = 1, kSet = 2;
enum class null_p { keylen, ivlen, tls_mac, tls_mac_size };
constexpr vnr::param_desc<null_p> kNullDesc[] = {
    vnr::pd(null_p::keylen, "keylen", VNR_PARAM_UNSIGNED_INTEGER, kGet),
    vnr::pd(null_p::ivlen, "ivlen", VNR_PARAM_UNSIGNED_INTEGER, kGet),
    vnr::pd(null_p::tls_mac, "tls-mac", VNR_PARAM_OCTET_PTR, kGet),
    vnr::pd(null_p::tls_mac_size, "tls-mac-size", VNR_PARAM_UNSIGNED_INTEGER, kSet),
};
static_assert(vnr::param_table_ok(kNullDesc));

int null_get_ctx_params(void *vctx, VNR_PARAM params[]) {
    auto *ctx = static_cast<PROV_CIPHER_NULL_CTX *>(vctx);
    const auto f = vnr::pick(params, kNullDesc);
    VNR_PARAM *p;
    // Both lengths are reported as 0. The MAC is handed out as a pointer, not a copy, and is null
    // until a decryption has split one off.
    if (((p = f[null_p::ivlen]) != nullptr && !VNR_PARAM_set_size_t(p, 0)) ||
        ((p = f[null_p::keylen]) != nullptr && !VNR_PARAM_set_size_t(p, 0)) ||
        ((p = f[null_p::tls_mac]) != nullptr &&
         !VNR_PARAM_set_octet_ptr(p, ctx->tlsmac, ctx->tlsmacsize))) {
        PROV_RAISE(PROV_R_FAILED_TO_SET_PARAMETER);
        return 0;
    }
    return 1;
}

int null_set_ctx_params(void *vctx, const VNR_PARAM params[]) {
    auto *ctx = static_cast<PROV_CIPHER_NULL_CTX *>(vctx);
    const VNR_PARAM *p = vnr::pick(params, kNullDesc)[null_p::tls_mac_size];
    // Leaving the parameter out keeps the present size.
    if (p != nullptr && !VNR_PARAM_get_size_t(p, &ctx->tlsmacsize)) {
        PROV_RAISE(PROV_R_FAILED_TO_GET_PARAMETER);
        return 0;
    }
    return 1;
}

// One table feeds both lists; the mask picks the entries for each.
constexpr auto kGettable = vnr::param_list<kNullDesc, kGet, VNR_PARAM_UNSET>();
constexpr auto kSettable = vnr::param_list<kNullDesc, kSet, VNR_PARAM_UNSET>();
const VNR_PARAM *null_gettable(void *, void *) { return kGettable.data(); }
const VNR_PARAM *null_settable(void *, void *) { return kSettable.data(); }

}  // namespace

const VNR_DISPATCH vnr_null_functions[] = {
    VNR_FN(CIPHER_NEWCTX, null_newctx),
    VNR_FN(CIPHER_FREECTX, null_freectx),
    VNR_FN(CIPHER_DUPCTX, null_dupctx),
    VNR_FN(CIPHER_ENCRYPT_INIT, null_einit),
    VNR_FN(CIPHER_DECRYPT_INIT, null_dinit),
    VNR_FN(CIPHER_UPDATE, null_cipher),
    VNR_FN(CIPHER_FINAL, null_final),
    VNR_FN(CIPHER_CIPHER, null_cipher),
    VNR_FN(CIPHER_GET_PARAMS, null_get_params),
    VNR_FN(CIPHER_GET_CTX_PARAMS, null_get_ctx_params),
    VNR_FN(CIPHER_SET_CTX_PARAMS, null_set_ctx_params),
    VNR_FN(CIPHER_GETTABLE_PARAMS, vnr_cipher_generic_gettable_params),
    VNR_FN(CIPHER_GETTABLE_CTX_PARAMS, null_gettable),
    VNR_FN(CIPHER_SETTABLE_CTX_PARAMS, null_settable),
    {0, nullptr}};
