// The accessors of digest and cipher records and contexts, the functions
// that build legacy records field by field, and the forwarding of
// parameter arrays to a record's provider functions.

#include "internal/evp.h"
#include "internal/evp_record.h"

#include "dravik/objects.h"
#include "internal/err.h"
#include "internal/errtext.h"
#include "internal/evp_pkey.h"
#include "internal/mem.h"
#include "internal/provider.h"

#include <climits>
#include <cstring>

namespace {

// Set-once setters of method-built records: a field already set stays.
template <typename T, typename V>
int set_once(T &field, V value) {
    // Zero or null counts as unset. Setting a block size of 64 and then 128 returns 0 the second
    // time and leaves 64, while storing 0 returns 1 and leaves the field open for a later value.
    if (field) return 0;
    field = value;
    return 1;
}

}  // namespace

// ---- parameter forwarding ----------------------------------------------------------

int evp_do_md_get_params(const EVP_MD *md, VNR_PARAM params[]) {
    // The null test here only protects the read of the function pointer. A null record goes on to
    // evp_forward_params with a null function, and that helper decides the result; the five
    // forwarders below follow the same pattern.
    return evp_forward_params(md, md ? md->get_params : nullptr, EVP_R_CANNOT_GET_PARAMETERS, params);
}

int evp_do_md_ctx_get_params(const EVP_MD *md, void *provctx, VNR_PARAM params[]) {
    return evp_forward_params(md, md ? md->get_ctx_params : nullptr, EVP_R_CANNOT_GET_PARAMETERS, provctx, params);
}

int evp_do_md_ctx_set_params(const EVP_MD *md, void *provctx, const VNR_PARAM params[]) {
    return evp_forward_params(md, md ? md->set_ctx_params : nullptr, EVP_R_CANNOT_SET_PARAMETERS, provctx, params);
}

int evp_do_cipher_get_params(const EVP_CIPHER *cipher, VNR_PARAM params[]) {
    return evp_forward_params(cipher, cipher ? cipher->get_params : nullptr, EVP_R_CANNOT_GET_PARAMETERS, params);
}

int evp_do_cipher_ctx_get_params(const EVP_CIPHER *cipher, void *provctx, VNR_PARAM params[]) {
    return evp_forward_params(cipher, cipher ? cipher->get_ctx_params : nullptr, EVP_R_CANNOT_GET_PARAMETERS,
                              provctx, params);
}

int evp_do_cipher_ctx_set_params(const EVP_CIPHER *cipher, void *provctx, const VNR_PARAM params[]) {
    return evp_forward_params(cipher, cipher ? cipher->set_ctx_params : nullptr, EVP_R_CANNOT_SET_PARAMETERS,
                              provctx, params);
}

int evp_md_get_number(const EVP_MD *md) { return md->name_id; }
int evp_cipher_get_number(const EVP_CIPHER *cipher) { return cipher->name_id; }

extern "C" {

// ---- digest records ------------------------------------------------------------------

int EVP_MD_get_type(const EVP_MD *md) { return md->type; }
int EVP_MD_get_pkey_type(const EVP_MD *md) { return md->pkey_type; }

int EVP_MD_get_size(const EVP_MD *md) {
    // A missing record raises an error and gives -1, so it can be told from a real size.
    // EVP_MD_CTX_get_size_ex relies on this when its context has no requested digest.
    if (!md) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_MESSAGE_DIGEST_IS_NULL, -1);
    return md->md_size;
}

int EVP_MD_get_block_size(const EVP_MD *md) {
    if (!md) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_MESSAGE_DIGEST_IS_NULL, -1);
    return md->block_size;
}

unsigned long EVP_MD_get_flags(const EVP_MD *md) { return md->flags; }
int EVP_MD_xof(const EVP_MD *md) { return md && (md->flags & EVP_MD_FLAG_XOF) ? 1 : 0; }

const char *EVP_MD_get0_name(const EVP_MD *md) {
    if (!md) return nullptr;
    // A record without its own name takes the short name that the object table holds for its type
    // number.
    return md->type_name ? md->type_name : OBJ_nid2shortname(md->type);
}

const char *EVP_MD_get0_description(const EVP_MD *md) {
    return md->description ? md->description : OBJ_nid2longname(md->type);
}

const VNR_PROVIDER *EVP_MD_get0_provider(const EVP_MD *md) { return md->prov; }

int EVP_MD_is_a(const EVP_MD *md, const char *name) {
    if (!md) return 0;
    // Provider records are matched by name number, so an alias registered under the same number
    // can match too. Records without a provider have only their single name to compare.
    if (md->prov) return evp_is_a(md->prov, md->name_id, nullptr, name);
    return evp_is_a(nullptr, 0, EVP_MD_get0_name(md), name);
}

int EVP_MD_names_do_all(const EVP_MD *md, EVP_names_fn fn, void *data) {
    if (md->prov) return evp_names_do_all(md->prov, md->name_id, fn, data);
    // A record without a provider has no name list to walk, so fn is not called and the result
    // still reports success.
    return 1;
}

// ---- digest contexts -----------------------------------------------------------------

const EVP_MD *EVP_MD_CTX_get0_md(const EVP_MD_CTX *ctx) { return ctx ? ctx->reqdigest : nullptr; }
const EVP_MD *EVP_MD_CTX_md(const EVP_MD_CTX *ctx) { return EVP_MD_CTX_get0_md(ctx); }

EVP_MD *EVP_MD_CTX_get1_md(EVP_MD_CTX *ctx) {
    auto *md = const_cast<EVP_MD *>(EVP_MD_CTX_get0_md(ctx));
    if (!md) return nullptr;
    // This reference belongs to the caller, who must release it. The get0 form above returns a
    // borrowed pointer instead.
    EVP_MD_up_ref(md);
    return md;
}

EVP_PKEY_CTX *EVP_MD_CTX_get_pkey_ctx(const EVP_MD_CTX *ctx) { return ctx->pctx; }

void EVP_MD_CTX_set_pkey_ctx(EVP_MD_CTX *ctx, EVP_PKEY_CTX *pctx) {
    // A key context bound from outside belongs to its owner.
    // (Freed through its method table: the key layer is above this one.)
    if (!(ctx->flags & EVP_MD_CTX_FLAG_KEEP_PKEY_CTX) && ctx->pctx) ctx->pctx->md_ops->free(ctx->pctx);
    ctx->pctx = pctx;
    // The flag records who owns ctx->pctx, and the test above reads it before it is changed here.
    // Binding null clears it, so a key context stored later by other means counts as the digest
    // context's own and is freed on the next replacement.
    if (pctx)
        ctx->flags |= EVP_MD_CTX_FLAG_KEEP_PKEY_CTX;
    else
        ctx->flags &= ~static_cast<unsigned long>(EVP_MD_CTX_FLAG_KEEP_PKEY_CTX);
}

int EVP_MD_CTX_test_flags(const EVP_MD_CTX *ctx, int flags) {
    // Going through unsigned int prevents sign extension: where unsigned long has 64 bits, a flags
    // value with the top bit set would otherwise widen to 0xFFFFFFFF80000000 and match unrelated
    // high bits.
    return static_cast<int>(ctx->flags & static_cast<unsigned long>(static_cast<unsigned int>(flags)));
}
void EVP_MD_CTX_set_flags(EVP_MD_CTX *ctx, int flags) { ctx->flags |= static_cast<unsigned int>(flags); }
// The complement is taken after widening to unsigned long. Clearing 0x2 with a 32-bit complement
// would give the mask 0x00000000FFFFFFFD and wipe the upper half of a 64-bit flags word as well.
void EVP_MD_CTX_clear_flags(EVP_MD_CTX *ctx, int flags) { ctx->flags &= ~static_cast<unsigned long>(static_cast<unsigned int>(flags)); }
void *EVP_MD_CTX_get0_md_data(const EVP_MD_CTX *ctx) { return ctx->md_data; }
EVP_MD_update_fn EVP_MD_CTX_update_fn(EVP_MD_CTX *ctx) { return ctx->update; }
void EVP_MD_CTX_set_update_fn(EVP_MD_CTX *ctx, EVP_MD_update_fn update) { ctx->update = update; }

// Prefers the size reported by the context and falls back on the requested digest's record when
// "size" is not among the gettable parameters. The context is const for callers, but the answer
// may be stored in it, hence the cast.
int EVP_MD_CTX_get_size_ex(const EVP_MD_CTX *ctx) {
    auto *c = const_cast<EVP_MD_CTX *>(ctx);
    // A size found before for the same records stands (see evp_md_ctx_st).
    if (ctx->size_digest != nullptr && ctx->size_digest == ctx->digest && ctx->size_reqdigest == ctx->reqdigest &&
        (!ctx->size_asked || ctx->pctx == nullptr))
        return ctx->size;
    const VNR_PARAM *gettables = EVP_MD_CTX_gettable_params(c);
    if (gettables && VNR_PARAM_find_const(gettables, "size")) {
        size_t sz = 0;
        VNR_PARAM params[2] = {VNR_PARAM_make_size_t("size", &sz), VNR_PARAM_make_end()};
        // sz starts at 0, so a call that succeeds without filling it in is treated as a failure.
        // Values above INT_MAX are refused because the result is returned as an int.
        if (EVP_MD_CTX_get_params(c, params) != 1 || sz == 0 || sz == SIZE_MAX || sz > INT_MAX) return -1;
        const EVP_MD *d = ctx->digest;
        // An answer from the context is kept only for a provider digest marked size_kept_at_init
        // and with no key context bound. size_asked = 1 then makes the test at the top ignore the
        // stored value as soon as a key context appears; in the other cases each call asks again.
        if (d != nullptr && d->prov != nullptr && d->size_kept_at_init && ctx->pctx == nullptr) {
            c->size_digest = d;
            c->size_reqdigest = ctx->reqdigest;
            c->size = static_cast<int>(sz);
            c->size_asked = 1;
        }
        return static_cast<int>(sz);
    }
    const int size = EVP_MD_get_size(ctx->reqdigest);
    // A size taken from the record does not depend on the key context, so size_asked = 0 lets it
    // stand even when one is bound. Zero and the -1 of a missing record are returned but not
    // stored.
    if (size > 0 && ctx->digest != nullptr && ctx->digest->prov != nullptr) {
        c->size_digest = ctx->digest;
        c->size_reqdigest = ctx->reqdigest;
        c->size = size;
        c->size_asked = 0;
    }
    return size;
}

// ---- method-built digest records -----------------------------------------------------

EVP_MD *EVP_MD_meth_new(int md_type, int pkey_type) {
    // The zeroed allocation matters: set_once takes zero as "not set yet", so each field left
    // untouched here can still be filled in one time.
    auto *md = static_cast<EVP_MD *>(VNR_zalloc(sizeof(EVP_MD)));
    if (!md) return nullptr;
    md->type = md_type;
    md->pkey_type = pkey_type;
    md->origin = EVP_ORIGIN_METH;
    md->refcnt.init(1);
    return md;
}

EVP_MD *EVP_MD_meth_dup(const EVP_MD *md) {
    // Provider records are refused, since the byte copy below would duplicate the provider pointer
    // without taking a reference for it.
    if (md->prov) return nullptr;
    EVP_MD *to = EVP_MD_meth_new(md->type, md->pkey_type);
    if (!to) return nullptr;
    std::memcpy(to, md, sizeof *to);
    // The byte copy has also brought over the source's origin and reference count, so both are set
    // again. Without this, a copy of a record with three references would start at three, and one
    // whose source had another origin would be ignored by EVP_MD_meth_free.
    to->origin = EVP_ORIGIN_METH;
    to->refcnt.init(1);
    return to;
}

void EVP_MD_meth_free(EVP_MD *md) {
    // Only records made by EVP_MD_meth_new or EVP_MD_meth_dup carry this origin; for others the
    // call does nothing.
    if (md && md->origin == EVP_ORIGIN_METH) evp_md_free_int(md);
}

int EVP_MD_meth_set_input_blocksize(EVP_MD *md, int blocksize) { return set_once(md->block_size, blocksize); }
int EVP_MD_meth_set_result_size(EVP_MD *md, int resultsize) { return set_once(md->md_size, resultsize); }
int EVP_MD_meth_set_app_datasize(EVP_MD *md, int datasize) { return set_once(md->ctx_size, datasize); }
// Flags are stored as one value and not merged. After a call with 0x1, a call with 0x8 returns 0
// and leaves 0x1, so all bits must be combined beforehand.
int EVP_MD_meth_set_flags(EVP_MD *md, unsigned long flags) { return set_once(md->flags, flags); }
int EVP_MD_meth_set_init(EVP_MD *md, EVP_MD_init_fn init) { return set_once(md->init, init); }
int EVP_MD_meth_set_update(EVP_MD *md, EVP_MD_update_fn update) { return set_once(md->update, update); }
int EVP_MD_meth_set_final(EVP_MD *md, EVP_MD_final_fn final) { return set_once(md->final, final); }
int EVP_MD_meth_set_copy(EVP_MD *md, EVP_MD_copy_fn copy) { return set_once(md->copy, copy); }
int EVP_MD_meth_set_cleanup(EVP_MD *md, EVP_MD_cleanup_fn cleanup) { return set_once(md->cleanup, cleanup); }
int EVP_MD_meth_set_ctrl(EVP_MD *md, EVP_MD_ctrl_fn ctrl) { return set_once(md->md_ctrl, ctrl); }
int EVP_MD_meth_get_input_blocksize(const EVP_MD *md) { return md->block_size; }
int EVP_MD_meth_get_result_size(const EVP_MD *md) { return md->md_size; }
int EVP_MD_meth_get_app_datasize(const EVP_MD *md) { return md->ctx_size; }
unsigned long EVP_MD_meth_get_flags(const EVP_MD *md) { return md->flags; }
EVP_MD_init_fn EVP_MD_meth_get_init(const EVP_MD *md) { return md->init; }
EVP_MD_update_fn EVP_MD_meth_get_update(const EVP_MD *md) { return md->update; }
EVP_MD_final_fn EVP_MD_meth_get_final(const EVP_MD *md) { return md->final; }
EVP_MD_copy_fn EVP_MD_meth_get_copy(const EVP_MD *md) { return md->copy; }
EVP_MD_cleanup_fn EVP_MD_meth_get_cleanup(const EVP_MD *md) { return md->cleanup; }
EVP_MD_ctrl_fn EVP_MD_meth_get_ctrl(const EVP_MD *md) { return md->md_ctrl; }

// ---- cipher records ------------------------------------------------------------------

int EVP_CIPHER_get_nid(const EVP_CIPHER *cipher) { return cipher ? cipher->nid : 0; }

int EVP_CIPHER_get_type(const EVP_CIPHER *cipher) {
    if (!cipher) return 0;
    int nid = cipher->nid;
    // Variants that differ in effective key size or feedback width fold into one representative:
    // 166 gives 37, and 658 gives 30. The result may therefore differ from EVP_CIPHER_get_nid and
    // does not identify the exact cipher.
    switch (nid) {
    case 5:   // RC4
    case 97:  // RC4-40
        return 5;
    case 37:   // RC2-CBC
    case 98:   // RC2-40-CBC
    case 166:  // RC2-64-CBC
        return 37;
    case 421:  // AES-128-CFB, -CFB1, -CFB8
    case 650:
    case 653: return 421;
    case 425:  // AES-192-CFB, -CFB1, -CFB8
    case 651:
    case 654: return 425;
    case 429:  // AES-256-CFB, -CFB1, -CFB8
    case 652:
    case 655: return 429;
    case 30:   // DES-CFB, -CFB1, -CFB8 and DES-EDE3-CFB, -CFB1, -CFB8
    case 656:
    case 657:
    case 61:
    case 658:
    case 659: return 30;
    default: {
        // Only an identifier with an object identifier has an ASN.1 type.
        const ASN1_OBJECT *obj = OBJ_nid2obj(nid);
        // A number can be known to the object table and still have no encoded identifier; that
        // case gives 0, the same as a null cipher.
        return obj && OBJ_der_length(obj) > 0 ? nid : 0;
    }
    }
}

int EVP_CIPHER_get_block_size(const EVP_CIPHER *cipher) { return cipher ? cipher->block_size : 0; }
// The record is read without a null test, unlike the block size and IV length beside it, so cipher
// must not be null. EVP_PassphraseToKey passes its type argument straight in here.
int EVP_CIPHER_get_key_length(const EVP_CIPHER *cipher) { return cipher->key_len; }
int EVP_CIPHER_get_iv_length(const EVP_CIPHER *cipher) { return cipher ? cipher->iv_len : 0; }
unsigned long EVP_CIPHER_get_flags(const EVP_CIPHER *cipher) { return cipher ? cipher->flags : 0; }
// The mode is a group of bits inside flags, so compare the masked result with a mode constant as a
// whole and do not test single bits.
unsigned long EVP_CIPHER_get_mode(const EVP_CIPHER *cipher) { return cipher ? cipher->flags & EVP_CIPH_MODE : 0; }
int EVP_CIPHER_impl_ctx_size(const EVP_CIPHER *cipher) { return cipher->ctx_size; }

const char *EVP_CIPHER_get0_name(const EVP_CIPHER *cipher) {
    return cipher->type_name ? cipher->type_name : OBJ_nid2shortname(cipher->nid);
}

const char *EVP_CIPHER_get0_description(const EVP_CIPHER *cipher) {
    return cipher->description ? cipher->description : OBJ_nid2longname(cipher->nid);
}

const VNR_PROVIDER *EVP_CIPHER_get0_provider(const EVP_CIPHER *cipher) { return cipher->prov; }

int EVP_CIPHER_is_a(const EVP_CIPHER *cipher, const char *name) {
    if (!cipher) return 0;
    if (cipher->prov) return evp_is_a(cipher->prov, cipher->name_id, nullptr, name);
    return evp_is_a(nullptr, 0, EVP_CIPHER_get0_name(cipher), name);
}

int EVP_CIPHER_names_do_all(const EVP_CIPHER *cipher, EVP_names_fn fn, void *data) {
    if (cipher->prov) return evp_names_do_all(cipher->prov, cipher->name_id, fn, data);
    return 1;
}

// ---- cipher contexts -----------------------------------------------------------------

const EVP_CIPHER *EVP_CIPHER_CTX_get0_cipher(const EVP_CIPHER_CTX *ctx) { return ctx ? ctx->cipher : nullptr; }
const EVP_CIPHER *EVP_CIPHER_CTX_cipher(const EVP_CIPHER_CTX *ctx) { return EVP_CIPHER_CTX_get0_cipher(ctx); }

EVP_CIPHER *EVP_CIPHER_CTX_get1_cipher(EVP_CIPHER_CTX *ctx) {
    auto *cipher = const_cast<EVP_CIPHER *>(EVP_CIPHER_CTX_get0_cipher(ctx));
    if (!cipher) return nullptr;
    // Takes a reference for the caller, who has to release it; the context keeps its own pointer
    // unchanged.
    EVP_CIPHER_up_ref(cipher);
    return cipher;
}

int EVP_CIPHER_CTX_is_encrypting(const EVP_CIPHER_CTX *ctx) { return ctx->encrypt; }
int EVP_CIPHER_CTX_get_nid(const EVP_CIPHER_CTX *ctx) { return ctx->cipher ? ctx->cipher->nid : 0; }

int EVP_CIPHER_CTX_get_block_size(const EVP_CIPHER_CTX *ctx) {
    // Both a null context and a context without a cipher give 0. The key and IV length getters
    // below accept only the second case.
    return ctx && ctx->cipher ? ctx->cipher->block_size : 0;
}

int EVP_CIPHER_CTX_get_key_length(const EVP_CIPHER_CTX *ctx) {
    if (!ctx->cipher) return 0;
    auto *c = const_cast<EVP_CIPHER_CTX *>(ctx);
    // A key_len of zero or less means the length is not known yet, and a provider cipher is then
    // asked for it. Records without a provider return the stored value as it is.
    if (ctx->key_len <= 0 && ctx->cipher->prov) {
        size_t v = static_cast<size_t>(ctx->key_len);
        VNR_PARAM params[2] = {VNR_PARAM_make_size_t("keylen", &v), VNR_PARAM_make_end()};
        // v was preset from key_len, which covers a call that succeeds without writing: -1 became
        // SIZE_MAX and is refused by the INT_MAX test, while 0 passes and is returned as 0.
        if (evp_do_cipher_ctx_get_params(ctx->cipher, ctx->algctx, params) <= 0 || v > INT_MAX) return -1;
        c->key_len = static_cast<int>(v);
    }
    return ctx->key_len;
}

int EVP_CIPHER_CTX_get_iv_length(const EVP_CIPHER_CTX *ctx) {
    if (!ctx->cipher) return 0;
    // Only a negative value means "unknown" here, since 0 is a proper length for a cipher without
    // an IV. Once found, the length stays in the context and is not asked for again while it is
    // non-negative.
    if (ctx->iv_len < 0) {
        auto *c = const_cast<EVP_CIPHER_CTX *>(ctx);
        int len = EVP_CIPHER_get_iv_length(ctx->cipher);
        if (ctx->cipher->get_ctx_params) {
            size_t v = static_cast<size_t>(len);
            VNR_PARAM params[2] = {VNR_PARAM_make_size_t("ivlen", &v), VNR_PARAM_make_end()};
            int rv = evp_do_cipher_ctx_get_params(ctx->cipher, ctx->algctx, params);
            if (rv > 0) {
                // len already holds the record's length and is replaced only if the parameter was
                // really filled in. With 12 in the record, an answer of 16 gives 16, and no answer
                // leaves 12.
                if (VNR_PARAM_was_set(params) && !VNR_PARAM_get_int(params, &len)) return -1;
            } else if (rv != -1) {
                return -1;
            }
        } else if (ctx->cipher->flags & EVP_CIPH_CUSTOM_IV_LENGTH) {
            if (EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GET_IVLEN, 0, &len) <= 0) return -1;
        }
        c->iv_len = len;
    }
    return ctx->iv_len;
}

int EVP_CIPHER_CTX_get_tag_length(const EVP_CIPHER_CTX *ctx) {
    size_t v = 0;
    VNR_PARAM params[2] = {VNR_PARAM_make_size_t("taglen", &v), VNR_PARAM_make_end()};
    int ret = EVP_CIPHER_CTX_get_params(const_cast<EVP_CIPHER_CTX *>(ctx), params);
    // Failure and an oversized value both come back as 0, so a caller cannot tell them from a tag
    // length of zero.
    return ret == 1 && v <= INT_MAX ? static_cast<int>(v) : 0;
}

void *EVP_CIPHER_CTX_get_app_data(const EVP_CIPHER_CTX *ctx) { return ctx->app_data; }
void EVP_CIPHER_CTX_set_app_data(EVP_CIPHER_CTX *ctx, void *data) { ctx->app_data = data; }
void *EVP_CIPHER_CTX_get_cipher_data(const EVP_CIPHER_CTX *ctx) { return ctx->cipher_data; }

void *EVP_CIPHER_CTX_set_cipher_data(EVP_CIPHER_CTX *ctx, void *cipher_data) {
    // The old pointer is handed back and not freed, so the caller has to deal with it.
    void *old = ctx->cipher_data;
    ctx->cipher_data = cipher_data;
    return old;
}

unsigned char *EVP_CIPHER_CTX_buf_noconst(EVP_CIPHER_CTX *ctx) { return ctx->buf; }

int EVP_CIPHER_CTX_get_num(const EVP_CIPHER_CTX *ctx) {
    // The context's own num is the starting value, so it is returned when the call does not fill
    // in the parameter. Only a result of exactly 0 becomes -1; a negative result still yields the
    // preset.
    unsigned int v = static_cast<unsigned int>(ctx->num);
    VNR_PARAM params[2] = {VNR_PARAM_make_uint("num", &v), VNR_PARAM_make_end()};
    int ok = evp_do_cipher_ctx_get_params(ctx->cipher, ctx->algctx, params);
    return ok != 0 ? static_cast<int>(v) : -1;
}

int EVP_CIPHER_CTX_set_num(EVP_CIPHER_CTX *ctx, int num) {
    unsigned int n = static_cast<unsigned int>(num);
    VNR_PARAM params[2] = {VNR_PARAM_make_uint("num", &n), VNR_PARAM_make_end()};
    int ok = evp_do_cipher_ctx_set_params(ctx->cipher, ctx->algctx, params);
    // The context's copy changes only if the forwarded call did not return 0, so a refused value
    // leaves the old num in place.
    if (ok != 0) ctx->num = static_cast<int>(n);
    return ok != 0;
}

namespace {

// Passes the address of v as a pointer parameter: the cipher may redirect it to its own IV buffer,
// and if it does not, v still points to the preset array of the context. The result is borrowed,
// so it must not be freed or kept beyond the life of the context.
const unsigned char *iv_pointer(const EVP_CIPHER_CTX *ctx, const char *key, const unsigned char *preset) {
    const unsigned char *v = preset;
    VNR_PARAM params[2] = {
        VNR_PARAM_make_octet_ptr(key, reinterpret_cast<void **>(const_cast<unsigned char **>(&v)),
                                 EVP_MAX_IV_LENGTH),
        VNR_PARAM_make_end()};
    int ok = evp_do_cipher_ctx_get_params(ctx->cipher, ctx->algctx, params);
    return ok != 0 ? v : nullptr;
}

}  // namespace

const unsigned char *EVP_CIPHER_CTX_original_iv(const EVP_CIPHER_CTX *ctx) { return iv_pointer(ctx, "iv", ctx->oiv); }
const unsigned char *EVP_CIPHER_CTX_iv(const EVP_CIPHER_CTX *ctx) { return iv_pointer(ctx, "updated-iv", ctx->iv); }

unsigned char *EVP_CIPHER_CTX_iv_noconst(EVP_CIPHER_CTX *ctx) {
    // Removes const from the same pointer, so writes go directly into whichever buffer iv_pointer
    // found.
    return const_cast<unsigned char *>(iv_pointer(ctx, "updated-iv", ctx->iv));
}

int EVP_CIPHER_CTX_get_updated_iv(EVP_CIPHER_CTX *ctx, void *buf, size_t len) {
    // Copies the current IV into the caller's buffer, in contrast to the pointer getters above.
    // Negative and zero results both become 0.
    VNR_PARAM params[2] = {VNR_PARAM_make_octet_string("updated-iv", buf, len), VNR_PARAM_make_end()};
    return EVP_CIPHER_CTX_get_params(ctx, params) > 0;
}

int EVP_CIPHER_CTX_get_original_iv(EVP_CIPHER_CTX *ctx, void *buf, size_t len) {
    VNR_PARAM params[2] = {VNR_PARAM_make_octet_string("iv", buf, len), VNR_PARAM_make_end()};
    return EVP_CIPHER_CTX_get_params(ctx, params) > 0;
}

int EVP_CIPHER_CTX_test_flags(const EVP_CIPHER_CTX *ctx, int flags) {
    // Returns the matching bits and not 1 or 0. To check that several flags are all set, compare
    // the result with the whole mask.
    return static_cast<int>(ctx->flags & static_cast<unsigned long>(static_cast<unsigned int>(flags)));
}

namespace {

void tell_use_bits(EVP_CIPHER_CTX *ctx, unsigned long oldflags, unsigned int value) {
    // The exclusive or leaves the bits that changed, so the cipher is told only when the
    // length-in-bits flag really flips; setting it twice sends one message. Callers must save
    // oldflags before they modify ctx->flags.
    if (((oldflags ^ ctx->flags) & EVP_CIPH_FLAG_LENGTH_BITS) == 0) return;
    VNR_PARAM params[2] = {VNR_PARAM_make_uint("use-bits", &value), VNR_PARAM_make_end()};
    EVP_CIPHER_CTX_set_params(ctx, params);
}

}  // namespace

void EVP_CIPHER_CTX_set_flags(EVP_CIPHER_CTX *ctx, int flags) {
    unsigned long oldflags = ctx->flags;
    ctx->flags |= static_cast<unsigned int>(flags);
    tell_use_bits(ctx, oldflags, 1);
}

void EVP_CIPHER_CTX_clear_flags(EVP_CIPHER_CTX *ctx, int flags) {
    unsigned long oldflags = ctx->flags;
    ctx->flags &= ~static_cast<unsigned long>(static_cast<unsigned int>(flags));
    // Sends "use-bits" as 0 only if the flag was set before this call; clearing other flags does
    // not reach the cipher.
    tell_use_bits(ctx, oldflags, 0);
}

// ---- method-built cipher records -----------------------------------------------------

EVP_CIPHER *EVP_CIPHER_meth_new(int cipher_type, int block_size, int key_len) {
    // Block size and key length are given at creation, as no setter below covers them. The
    // remaining fields start at zero, which is what lets the set-once setters work.
    auto *cipher = static_cast<EVP_CIPHER *>(VNR_zalloc(sizeof(EVP_CIPHER)));
    if (!cipher) return nullptr;
    cipher->nid = cipher_type;
    cipher->block_size = block_size;
    cipher->key_len = key_len;
    cipher->origin = EVP_ORIGIN_METH;
    cipher->refcnt.init(1);
    return cipher;
}

EVP_CIPHER *EVP_CIPHER_meth_dup(const EVP_CIPHER *cipher) {
    if (cipher->prov) return nullptr;
    EVP_CIPHER *to = EVP_CIPHER_meth_new(cipher->nid, cipher->block_size, cipher->key_len);
    if (!to) return nullptr;
    // Overwrites everything that EVP_CIPHER_meth_new filled in, so origin and count must be set
    // after it. The copy is shallow: pointers in the record are shared with the source.
    std::memcpy(to, cipher, sizeof *to);
    to->origin = EVP_ORIGIN_METH;
    to->refcnt.init(1);
    return to;
}

void EVP_CIPHER_meth_free(EVP_CIPHER *cipher) {
    // The origin test keeps records from elsewhere untouched, so null and such records are simply
    // ignored.
    if (!cipher || cipher->origin != EVP_ORIGIN_METH) return;
    evp_cipher_free_int(cipher);
}

// A cipher without an IV needs no call, because the length is already 0.
int EVP_CIPHER_meth_set_iv_length(EVP_CIPHER *cipher, int iv_len) { return set_once(cipher->iv_len, iv_len); }
int EVP_CIPHER_meth_set_flags(EVP_CIPHER *cipher, unsigned long flags) { return set_once(cipher->flags, flags); }
int EVP_CIPHER_meth_set_impl_ctx_size(EVP_CIPHER *cipher, int ctx_size) {
    return set_once(cipher->ctx_size, ctx_size);
}
int EVP_CIPHER_meth_set_init(EVP_CIPHER *cipher, EVP_CIPHER_init_fn init) { return set_once(cipher->init, init); }
int EVP_CIPHER_meth_set_do_cipher(EVP_CIPHER *cipher, EVP_CIPHER_do_cipher_fn do_cipher) {
    return set_once(cipher->do_cipher, do_cipher);
}
int EVP_CIPHER_meth_set_cleanup(EVP_CIPHER *cipher, EVP_CIPHER_cleanup_fn cleanup) {
    return set_once(cipher->cleanup, cleanup);
}
int EVP_CIPHER_meth_set_set_asn1_params(EVP_CIPHER *cipher, EVP_CIPHER_asn1_fn fn) {
    return set_once(cipher->set_asn1_parameters, fn);
}
int EVP_CIPHER_meth_set_get_asn1_params(EVP_CIPHER *cipher, EVP_CIPHER_asn1_fn fn) {
    return set_once(cipher->get_asn1_parameters, fn);
}
// A record without get_ctx_params that sets EVP_CIPH_CUSTOM_IV_LENGTH has its IV length requested
// through EVP_CTRL_GET_IVLEN, so its control function has to handle that command by storing an int
// and returning a positive value.
int EVP_CIPHER_meth_set_ctrl(EVP_CIPHER *cipher, EVP_CIPHER_ctrl_fn ctrl) { return set_once(cipher->ctrl, ctrl); }
// This and the getters below return the stored pointer as it is; on a method-built record null
// means that the function was not set, so check before calling through it.
EVP_CIPHER_init_fn EVP_CIPHER_meth_get_init(const EVP_CIPHER *cipher) { return cipher->init; }
EVP_CIPHER_do_cipher_fn EVP_CIPHER_meth_get_do_cipher(const EVP_CIPHER *cipher) { return cipher->do_cipher; }
EVP_CIPHER_cleanup_fn EVP_CIPHER_meth_get_cleanup(const EVP_CIPHER *cipher) { return cipher->cleanup; }
EVP_CIPHER_asn1_fn EVP_CIPHER_meth_get_set_asn1_params(const EVP_CIPHER *cipher) {
    return cipher->set_asn1_parameters;
}
EVP_CIPHER_asn1_fn EVP_CIPHER_meth_get_get_asn1_params(const EVP_CIPHER *cipher) {
    return cipher->get_asn1_parameters;
}
EVP_CIPHER_ctrl_fn EVP_CIPHER_meth_get_ctrl(const EVP_CIPHER *cipher) { return cipher->ctrl; }

int ERR_load_EVP_strings(void) { return vnr_err_load_EVP_strings(); }

}  // extern "C"
