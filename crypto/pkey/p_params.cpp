// The contents of a key object, whichever form it holds: typed parameters by
// name (to the key manager for a provided key, through the control
// translation for a legacy one), the encoded public key, the EC point form
// and field type, the default digest, the signing capability, raw key
// bytes in and out, and CMAC keys.
//
// Variable time: the values pass through as opaque bytes; nothing here
// computes with them.  Buffers that may have held a key part (the big-number
// getter's and setter's) are wiped before they go.

#include "internal/err.h"
#include "internal/evp_methods.h"
#include "internal/evp_pkey.h"
#include "internal/handle.h"
#include "internal/mem.h"
#include "internal/namemap.h"
#include "internal/provider.h"

#include "dravik/bn.h"
#include "dravik/crypto_str.h"
#include "dravik/ec.h"
#include "dravik/objects.h"
#include "dravik/params.h"

#include <climits>
#include <cstring>

namespace {

// A big number travels in a buffer of the stack first.
constexpr size_t kBnStackBytes = 2048;
// The text answers read here (point formats, field types, digest names).
constexpr size_t kNameBytes = 80;

// Whether the key has provider key data to ask.
bool has_provider_data(const EVP_PKEY *pkey) { return pkey && pkey->keymgmt && pkey->keydata; }

// A one-record array with its end record.
struct one_param {
    VNR_PARAM p[2];
    explicit one_param(const VNR_PARAM &rec) : p{rec, VNR_PARAM_make_end()} {}
};

// Reads one record into a caller's buffer; 1 when the key answered it.
int get_one(const EVP_PKEY *pkey, one_param &q) {
    return EVP_PKEY_get_params(pkey, q.p) && VNR_PARAM_was_set(&q.p[0]);
}

// The text answer of a provided key for name, mapped through a table of
// exact texts; 0 when the key does not answer or the text is none of them.
struct text_code {
    const char *text;
    int code;
};

template <size_t N>
int provider_text_code(const EVP_PKEY *pkey, const char *name, const text_code (&table)[N]) {
    char buf[kNameBytes];
    if (!EVP_PKEY_get_utf8_string_param(pkey, name, buf, sizeof(buf), nullptr)) return 0;
    for (const text_code &row : table)
        if (strcmp(buf, row.text) == 0) return row.code;
    return 0;
}

constexpr text_code kPointForms[] = {{"uncompressed", 4}, {"compressed", 2}, {"hybrid", 6}};
constexpr text_code kFieldTypes[] = {{"prime-field", 406}, {"characteristic-two-field", 407}};

// The export callback of the raw key readers: copies the record "priv" or
// "pub" (or, without a buffer, stores its length).
struct raw_key_dest {
    const char *name;
    unsigned char *buf;
    size_t *len;
};

int raw_key_cb(const VNR_PARAM params[], void *arg) {
    auto *dest = static_cast<raw_key_dest *>(arg);
    const VNR_PARAM *p = VNR_PARAM_find_const(params, dest->name);
    if (!p) return 0;
    if (!dest->buf) return VNR_PARAM_get_octet_string(p, nullptr, 0, dest->len);
    void *out = dest->buf;
    return VNR_PARAM_get_octet_string(p, &out, *dest->len, dest->len);
}

// The raw private or public key: the record of that name exported by the
// key manager, or the key ASN.1 method's getter.
using raw_key_slot = vnr::callback<EVP_PKEY_asn1_get_priv_key_fn> evp_pkey_asn1_method_st::*;

int get_raw_key(const EVP_PKEY *pkey, unsigned char *buf, size_t *len, int selection, const char *name,
                raw_key_slot getter, const char *func) {
    if (pkey && evp_pkey_is_provided(pkey)) {
        raw_key_dest dest = {name, buf, len};
        return evp_keymgmt_util_export(pkey, selection, raw_key_cb, &dest);
    }
    if (!pkey || !pkey->ameth || !(pkey->ameth->*getter)) {
        VNR_RAISE_IN(func, ERR_LIB_EVP, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE);
        return 0;
    }
    if (!(pkey->ameth->*getter)(pkey, buf, len)) {
        VNR_RAISE_IN(func, ERR_LIB_EVP, EVP_R_GET_RAW_KEY_FAILED);
        return 0;
    }
    return 1;
}

// The default digest's object id, from the names of its number in the
// name map: the first name that is a short, else a long object name.
void first_object_id(const char *name, void *arg) {
    auto *nid = static_cast<int *>(arg);
    if (*nid != 0) return;
    *nid = OBJ_sn2nid(name);
    if (*nid == 0) *nid = OBJ_ln2nid(name);
}

// A key object from raw private or public key bytes: by the key manager's
// creation from data when no engine is involved, else (or when the key
// manager cannot create keys from data) by the key ASN.1 method's setter.
EVP_PKEY *new_raw_key_int(VNR_LIB_CTX *libctx, const char *strtype, const char *propq, ENGINE *e, int nidtype,
                          const unsigned char *key, size_t len, bool key_is_priv) {
    const EVP_PKEY_ASN1_METHOD *ameth = nullptr;
    if (!e) {
        // A registry method counts only when an engine claims the type.
        ENGINE *claimed = nullptr;
        if (strtype)
            ameth = EVP_PKEY_asn1_lookup_name(&claimed, strtype, -1);
        else if (nidtype != EVP_PKEY_NONE)
            ameth = EVP_PKEY_asn1_lookup(&claimed, nidtype);
        if (!claimed) ameth = nullptr;
        ENGINE_finish(claimed);
    }

    if (!e && !ameth) {
        vnr::handle<EVP_PKEY_CTX, EVP_PKEY_CTX_free> ctx(
            EVP_PKEY_CTX_new_from_name(libctx, strtype ? strtype : OBJ_nid2shortname(nidtype), propq));
        if (!ctx) return nullptr;
        ERR_place_mark();
        if (EVP_PKEY_fromdata_init(ctx.get()) == 1) {
            ERR_drop_mark();
            VNR_PARAM params[] = {
                VNR_PARAM_make_octet_string(key_is_priv ? "priv" : "pub", const_cast<unsigned char *>(key), len),
                VNR_PARAM_make_end()};
            EVP_PKEY *pkey = nullptr;
            if (EVP_PKEY_fromdata(ctx.get(), &pkey, VNR_KEYMGMT_SELECT_ALL, params) != 1)
                VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_KEY_SETUP_FAILED, nullptr);
            return pkey;
        }
        // No creation from data: the legacy method may still serve.
        ERR_unwind_to_mark();
    }

    vnr::handle<EVP_PKEY, EVP_PKEY_free> pkey(EVP_PKEY_new());
    if (!pkey) VNR_RAISE_RETURN(ERR_LIB_EVP, ERR_R_EVP_LIB, nullptr);
    if (!evp_pkey_set_type_engine(pkey.get(), e, nidtype, strtype)) return nullptr;
    const EVP_PKEY_ASN1_METHOD *m = pkey->ameth;
    if (!m || !(key_is_priv ? m->set_priv_key : m->set_pub_key))
        VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE, nullptr);
    const int ok = key_is_priv ? m->set_priv_key(pkey.get(), key, len) : m->set_pub_key(pkey.get(), key, len);
    if (!ok) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_KEY_SETUP_FAILED, nullptr);
    return pkey.release();
}

// A fact of a legacy key record, from the family of the key's base type (0
// where it has none).
int legacy_query(const EVP_PKEY *pkey, const void *record, int what) {
    const EVP_PKEY_ASN1_METHOD *family = vnr_pkey_family(EVP_PKEY_get_base_id(pkey), false);
    return family && family->legacy_query ? family->legacy_query(record, what) : 0;
}

}  // namespace

int evp_pkey_provider_default_md(EVP_PKEY *pkey, int op, int *pnid) {
    if (!pkey->keymgmt) return 0;
    if (op != ASN1_PKEY_CTRL_DEFAULT_MD_NID) return -2;
    char mdname[kNameBytes] = "";
    const int rv = EVP_PKEY_get_default_digest_name(pkey, mdname, sizeof(mdname));
    if (rv <= 0) return rv;

    VNR_LIB_CTX *libctx = vnr_provider_get_libctx(EVP_KEYMGMT_get0_provider(pkey->keymgmt));
    // The fetch only makes sure the name is in the name map.
    ERR_place_mark();
    EVP_MD_free(EVP_MD_fetch(libctx, mdname, nullptr));
    ERR_unwind_to_mark();

    VNR_NAMEMAP *namemap = vnr_namemap_get(libctx);
    const int number = vnr_namemap_name2num(namemap, mdname);
    if (number == 0) return 0;
    int nid = 0;
    if (!vnr_namemap_for_each_name(namemap, number, first_object_id, &nid)) return 0;
    *pnid = nid;
    return rv;
}

extern "C" {

// ---- parameter arrays -------------------------------------------------------------------------

int EVP_PKEY_get_params(const EVP_PKEY *pkey, VNR_PARAM params[]) {
    if (pkey) {
        // A key manager is asked only about key data it holds.
        if (has_provider_data(pkey)) return evp_keymgmt_get_params(pkey->keymgmt, pkey->keydata, params) > 0;
        if (evp_pkey_is_legacy(pkey)) return evp_pkey_get_params_to_ctrl(pkey, params) > 0;
    }
    VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_INVALID_KEY, 0);
}

int EVP_PKEY_set_params(EVP_PKEY *pkey, const VNR_PARAM params[]) {
    if (!has_provider_data(pkey)) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_INVALID_KEY, 0);
    // The key changes whatever the key manager then answers.
    ++pkey->dirty_cnt;
    return evp_keymgmt_set_params(pkey->keymgmt, pkey->keydata, params);
}

const VNR_PARAM *EVP_PKEY_gettable_params(const EVP_PKEY *pkey) {
    return pkey && evp_pkey_is_provided(pkey) ? EVP_KEYMGMT_gettable_params(pkey->keymgmt) : nullptr;
}

const VNR_PARAM *EVP_PKEY_settable_params(const EVP_PKEY *pkey) {
    return pkey && evp_pkey_is_provided(pkey) ? EVP_KEYMGMT_settable_params(pkey->keymgmt) : nullptr;
}

// ---- typed getters ------------------------------------------------------------------------------

int EVP_PKEY_get_int_param(const EVP_PKEY *pkey, const char *key_name, int *out) {
    if (!key_name) return 0;
    one_param q(VNR_PARAM_make_int(key_name, out));
    return get_one(pkey, q);
}

int EVP_PKEY_get_size_t_param(const EVP_PKEY *pkey, const char *key_name, size_t *out) {
    if (!key_name) return 0;
    one_param q(VNR_PARAM_make_size_t(key_name, out));
    return get_one(pkey, q);
}

int EVP_PKEY_get_utf8_string_param(const EVP_PKEY *pkey, const char *key_name, char *str, size_t max_buf_sz,
                                   size_t *out_len) {
    if (!key_name) return 0;
    one_param q(VNR_PARAM_make_utf8_string(key_name, str, max_buf_sz));
    if (!get_one(pkey, q)) return 0;
    const size_t len = q.p[0].return_size;
    if (out_len) *out_len = len;
    // The text must leave room for its terminating zero.
    if (len == max_buf_sz) return 0;
    if (str) str[len] = '\0';
    return 1;
}

int EVP_PKEY_get_group_name(const EVP_PKEY *pkey, char *gname, size_t gname_sz, size_t *gname_len) {
    return EVP_PKEY_get_utf8_string_param(pkey, "group", gname, gname_sz, gname_len);
}

int EVP_PKEY_get_octet_string_param(const EVP_PKEY *pkey, const char *key_name, unsigned char *buf,
                                    size_t max_buf_sz, size_t *out_len) {
    if (!key_name) return 0;
    one_param q(VNR_PARAM_make_octet_string(key_name, buf, max_buf_sz));
    if (!get_one(pkey, q)) return 0;
    if (out_len) *out_len = q.p[0].return_size;
    return 1;
}

int EVP_PKEY_get_bn_param(const EVP_PKEY *pkey, const char *key_name, BIGNUM **bn) {
    if (!key_name || !bn) return 0;
    unsigned char stack_buf[kBnStackBytes];
    memset(stack_buf, 0, sizeof(stack_buf));
    // The value may be a private part: wiped on every way out.
    vnr_wipe_guard wipe(stack_buf, sizeof(stack_buf));
    one_param q(VNR_PARAM_make_BN(key_name, stack_buf, sizeof(stack_buf)));
    unsigned char *heap_buf = nullptr;
    size_t heap_len = 0;

    // A value too large for the stack buffer fails the first ask with its
    // size; that refusal is not the caller's error.
    ERR_place_mark();
    int ok = EVP_PKEY_get_params(pkey, q.p);
    if (!ok) {
        if (!VNR_PARAM_was_set(&q.p[0]) || q.p[0].return_size == 0) {
            ERR_drop_mark();
            return 0;
        }
        ERR_unwind_to_mark();
        heap_len = q.p[0].return_size;
        heap_buf = static_cast<unsigned char *>(VNR_zalloc(heap_len));
        if (!heap_buf) return 0;
        q = one_param(VNR_PARAM_make_BN(key_name, heap_buf, heap_len));
        ok = EVP_PKEY_get_params(pkey, q.p);
    } else {
        ERR_drop_mark();
    }

    const bool set = VNR_PARAM_was_set(&q.p[0]);
    const int ret = ok && set ? VNR_PARAM_get_BN(&q.p[0], bn) : 0;
    if (heap_buf) {
        if (set)
            VNR_clear_free(heap_buf, heap_len);
        else
            VNR_free(heap_buf);
    }
    return ret;
}

// ---- typed setters ------------------------------------------------------------------------------

int EVP_PKEY_set_int_param(EVP_PKEY *pkey, const char *key_name, int in) {
    if (!key_name) return 0;
    one_param q(VNR_PARAM_make_int(key_name, &in));
    return EVP_PKEY_set_params(pkey, q.p);
}

int EVP_PKEY_set_size_t_param(EVP_PKEY *pkey, const char *key_name, size_t in) {
    if (!key_name) return 0;
    one_param q(VNR_PARAM_make_size_t(key_name, &in));
    return EVP_PKEY_set_params(pkey, q.p);
}

int EVP_PKEY_set_utf8_string_param(EVP_PKEY *pkey, const char *key_name, const char *str) {
    if (!key_name || !str) return 0;
    one_param q(VNR_PARAM_make_utf8_string(key_name, const_cast<char *>(str), strlen(str)));
    return EVP_PKEY_set_params(pkey, q.p);
}

int EVP_PKEY_set_octet_string_param(EVP_PKEY *pkey, const char *key_name, const unsigned char *buf, size_t bsize) {
    if (!key_name) return 0;
    one_param q(VNR_PARAM_make_octet_string(key_name, const_cast<unsigned char *>(buf), bsize));
    return EVP_PKEY_set_params(pkey, q.p);
}

int EVP_PKEY_set_bn_param(EVP_PKEY *pkey, const char *key_name, const BIGNUM *bn) {
    if (!key_name || !bn || !pkey || !evp_pkey_is_assigned(pkey)) return 0;
    const size_t bsize = (static_cast<size_t>(BN_num_bits(bn)) + 7) / 8;
    if (bsize > kBnStackBytes) return 0;
    unsigned char buf[kBnStackBytes];
    vnr_wipe_guard wipe(buf, bsize);
    // Parameters carry big numbers in the platform's byte order.
    if (BN_bn2nativepad(bn, buf, static_cast<int>(bsize)) < 0) return 0;
    one_param q(VNR_PARAM_make_BN(key_name, buf, bsize));
    return EVP_PKEY_set_params(pkey, q.p);
}

// ---- encoded public key -------------------------------------------------------------------------

size_t EVP_PKEY_get1_encoded_public_key(EVP_PKEY *pkey, unsigned char **ppub) {
    if (!pkey) return 0;
    if (evp_pkey_is_provided(pkey)) {
        one_param q(VNR_PARAM_make_octet_string("encoded-pub-key", nullptr, 0));
        if (!EVP_PKEY_get_params(pkey, q.p) || q.p[0].return_size == VNR_PARAM_UNSET) return 0;
        *ppub = nullptr;
        const size_t len = q.p[0].return_size;
        auto *buf = static_cast<unsigned char *>(VNR_alloc(len));
        if (!buf) return 0;
        q = one_param(VNR_PARAM_make_octet_string("encoded-pub-key", buf, len));
        if (!EVP_PKEY_get_params(pkey, q.p)) {
            VNR_free(buf);
            return 0;
        }
        *ppub = buf;
        return q.p[0].return_size;
    }
    if (!pkey->ameth || !pkey->ameth->pkey_ctrl) return 0;
    const int rv = pkey->ameth->pkey_ctrl(pkey, ASN1_PKEY_CTRL_GET1_TLS_ENCPT, 0, ppub);
    return rv > 0 ? static_cast<size_t>(rv) : 0;
}

int EVP_PKEY_set1_encoded_public_key(EVP_PKEY *pkey, const unsigned char *pub, size_t publen) {
    if (!pkey) return 0;
    if (evp_pkey_is_provided(pkey)) return EVP_PKEY_set_octet_string_param(pkey, "encoded-pub-key", pub, publen);
    if (publen > INT_MAX || !pkey->ameth || !pkey->ameth->pkey_ctrl) return 0;
    const int rv = pkey->ameth->pkey_ctrl(pkey, ASN1_PKEY_CTRL_SET1_TLS_ENCPT, static_cast<long>(publen),
                                          const_cast<unsigned char *>(pub));
    return rv > 0 ? 1 : 0;
}

// ---- EC queries -------------------------------------------------------------------------------

int EVP_PKEY_get_ec_point_conv_form(const EVP_PKEY *pkey) {
    if (!pkey) return 0;
    if (!has_provider_data(pkey)) {
        const EC_KEY *ec = EVP_PKEY_get0_EC_KEY(pkey);
        return ec ? legacy_query(pkey, ec, VNR_PKEY_QUERY_POINT_CONV_FORM) : 0;
    }
    return provider_text_code(pkey, "point-format", kPointForms);
}

int EVP_PKEY_get_field_type(const EVP_PKEY *pkey) {
    if (!pkey) return 0;
    if (!has_provider_data(pkey)) {
        const EC_KEY *ec = EVP_PKEY_get0_EC_KEY(pkey);
        return ec ? legacy_query(pkey, ec, VNR_PKEY_QUERY_FIELD_TYPE) : 0;
    }
    return provider_text_code(pkey, "field-type", kFieldTypes);
}

// ---- default digest ---------------------------------------------------------------------------

int EVP_PKEY_get_default_digest_nid(EVP_PKEY *pkey, int *pnid) {
    if (!pkey) return 0;
    if (!pkey->ameth) return evp_pkey_provider_default_md(pkey, ASN1_PKEY_CTRL_DEFAULT_MD_NID, pnid);
    if (!pkey->ameth->pkey_ctrl) return -2;
    return pkey->ameth->pkey_ctrl(pkey, ASN1_PKEY_CTRL_DEFAULT_MD_NID, 0, pnid);
}

int EVP_PKEY_get_default_digest_name(EVP_PKEY *pkey, char *mdname, size_t mdname_sz) {
    if (!pkey || !evp_pkey_is_typed(pkey)) return 0;
    if (!pkey->ameth) return evp_keymgmt_util_get_deflt_digest_name(pkey->keymgmt, pkey->keydata, mdname, mdname_sz);
    if (!pkey->ameth->pkey_ctrl) return -2;
    int nid = 0;
    const int rv = pkey->ameth->pkey_ctrl(pkey, ASN1_PKEY_CTRL_DEFAULT_MD_NID, 0, &nid);
    if (rv > 0 && mdname && mdname_sz > 0) {
        const char *name = OBJ_nid2shortname(nid);
        VELNOR_copy_string(mdname, name ? name : "", mdname_sz);
    }
    return rv;
}

int EVP_PKEY_digestsign_supports_digest(EVP_PKEY *pkey, VNR_LIB_CTX *libctx, const char *name, const char *propq) {
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    if (!ctx) return -1;
    // The answer is the initialisation's result; its errors are not the
    // caller's.
    ERR_place_mark();
    const int rv = EVP_DigestSignInit_ex(ctx, nullptr, name, libctx, propq, pkey, nullptr);
    ERR_unwind_to_mark();
    EVP_MD_CTX_free(ctx);
    return rv;
}

// ---- signing capability -----------------------------------------------------------------------

int EVP_PKEY_can_sign(const EVP_PKEY *pkey) {
    if (!pkey) return 0;
    if (!pkey->keymgmt) {
        return legacy_query(pkey, pkey->pkey, VNR_PKEY_QUERY_CAN_SIGN);
    }
    EVP_KEYMGMT *keymgmt = pkey->keymgmt;
    const char *name = keymgmt->query_operation_name ? keymgmt->query_operation_name(VNR_OP_SIGNATURE)
                                                     : keymgmt->type_name;
    if (!name) return 0;
    VNR_LIB_CTX *libctx = vnr_provider_get_libctx(EVP_KEYMGMT_get0_provider(keymgmt));
    EVP_SIGNATURE *signature = EVP_SIGNATURE_fetch(libctx, name, nullptr);
    if (!signature) return 0;
    EVP_SIGNATURE_free(signature);
    return 1;
}

// ---- raw keys ---------------------------------------------------------------------------------

int EVP_PKEY_get_raw_private_key(const EVP_PKEY *pkey, unsigned char *priv, size_t *len) {
    return get_raw_key(pkey, priv, len, VNR_KEYMGMT_SELECT_PRIVATE_KEY, "priv", &evp_pkey_asn1_method_st::get_priv_key,
                       __func__);
}

int EVP_PKEY_get_raw_public_key(const EVP_PKEY *pkey, unsigned char *pub, size_t *len) {
    return get_raw_key(pkey, pub, len, VNR_KEYMGMT_SELECT_PUBLIC_KEY, "pub", &evp_pkey_asn1_method_st::get_pub_key,
                       __func__);
}

EVP_PKEY *EVP_PKEY_new_raw_private_key_ex(VNR_LIB_CTX *libctx, const char *keytype, const char *propq,
                                          const unsigned char *priv, size_t len) {
    return new_raw_key_int(libctx, keytype, propq, nullptr, EVP_PKEY_NONE, priv, len, true);
}

EVP_PKEY *EVP_PKEY_new_raw_private_key(int type, ENGINE *e, const unsigned char *priv, size_t len) {
    return new_raw_key_int(nullptr, nullptr, nullptr, e, type, priv, len, true);
}

EVP_PKEY *EVP_PKEY_new_raw_public_key_ex(VNR_LIB_CTX *libctx, const char *keytype, const char *propq,
                                         const unsigned char *pub, size_t len) {
    return new_raw_key_int(libctx, keytype, propq, nullptr, EVP_PKEY_NONE, pub, len, false);
}

EVP_PKEY *EVP_PKEY_new_raw_public_key(int type, ENGINE *e, const unsigned char *pub, size_t len) {
    return new_raw_key_int(nullptr, nullptr, nullptr, e, type, pub, len, false);
}

EVP_PKEY *EVP_PKEY_new_CMAC_key(ENGINE *e, const unsigned char *priv, size_t len, const EVP_CIPHER *cipher) {
    const char *cipher_name = cipher ? EVP_CIPHER_get0_name(cipher) : nullptr;
    if (!cipher_name) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_KEY_SETUP_FAILED, nullptr);
    vnr::handle<EVP_PKEY_CTX, EVP_PKEY_CTX_free> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "CMAC", nullptr));
    if (!ctx) return nullptr;
    if (EVP_PKEY_fromdata_init(ctx.get()) <= 0) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_KEY_SETUP_FAILED, nullptr);
    VNR_PARAM params[4] = {
        VNR_PARAM_make_octet_string("priv", const_cast<unsigned char *>(priv), len),
        VNR_PARAM_make_utf8_string("cipher", const_cast<char *>(cipher_name), 0),
        VNR_PARAM_make_end(),
        VNR_PARAM_make_end(),
    };
    if (e) params[2] = VNR_PARAM_make_utf8_string("engine", const_cast<char *>(ENGINE_get_id(e)), 0);
    EVP_PKEY *pkey = nullptr;
    if (EVP_PKEY_fromdata(ctx.get(), &pkey, VNR_KEYMGMT_SELECT_ALL, params) <= 0)
        VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_KEY_SETUP_FAILED, nullptr);
    return pkey;
}

}  // extern "C"
