// The key front end's records and internal calls: the key object with its
// two forms (a legacy key record or provider key data), the key ASN.1 and
// legacy key method records, the key operation context, and the calls the
// front end's files, the key families and the engines share.  The key
// manager and the operation method records (signature, key exchange, KEM,
// asymmetric cipher) are in internal/evp_methods.h.
#pragma once

#include "dravik/crypto_threads.h"
#include "dravik/engine.h"
#include "dravik/evp.h"
#include "dravik/evp_pkey.h"
#include "dravik/extradata.h"
#include "dravik/params.h"
#include "dravik/self_test.h"
#include "dravik/stack.h"
#include "internal/callback.h"
#include "internal/refcount.h"

#include <cstddef>
#include <cstdint>

// ---- the key ASN.1 method ------------------------------------------------------------
//
// Every slot may be null.  Slots of an application's method may be 68k code,
// so they are kept as vnr::callback (the kind decided when they are set).
struct evp_pkey_asn1_method_st {
    int pkey_id;
    int pkey_base_id;
    unsigned long pkey_flags;
    char *pem_str;
    char *info;
    vnr::callback<EVP_PKEY_asn1_pub_decode_fn> pub_decode;
    vnr::callback<EVP_PKEY_asn1_pub_encode_fn> pub_encode;
    vnr::callback<EVP_PKEY_asn1_cmp_fn> pub_cmp;
    vnr::callback<EVP_PKEY_asn1_print_fn> pub_print;
    vnr::callback<EVP_PKEY_asn1_priv_decode_fn> priv_decode;
    vnr::callback<EVP_PKEY_asn1_priv_encode_fn> priv_encode;
    vnr::callback<EVP_PKEY_asn1_print_fn> priv_print;
    vnr::callback<EVP_PKEY_asn1_size_fn> pkey_size;
    vnr::callback<EVP_PKEY_asn1_size_fn> pkey_bits;
    vnr::callback<EVP_PKEY_asn1_size_fn> pkey_security_bits;
    vnr::callback<EVP_PKEY_asn1_param_decode_fn> param_decode;
    vnr::callback<EVP_PKEY_asn1_param_encode_fn> param_encode;
    vnr::callback<EVP_PKEY_asn1_size_fn> param_missing;
    vnr::callback<EVP_PKEY_asn1_param_copy_fn> param_copy;
    vnr::callback<EVP_PKEY_asn1_cmp_fn> param_cmp;
    vnr::callback<EVP_PKEY_asn1_print_fn> param_print;
    vnr::callback<EVP_PKEY_asn1_sig_print_fn> sig_print;
    vnr::callback<EVP_PKEY_asn1_free_fn> pkey_free;
    vnr::callback<EVP_PKEY_asn1_ctrl_fn> pkey_ctrl;
    vnr::callback<EVP_PKEY_asn1_old_priv_decode_fn> old_priv_decode;
    vnr::callback<EVP_PKEY_asn1_old_priv_encode_fn> old_priv_encode;
    vnr::callback<EVP_PKEY_asn1_item_verify_fn> item_verify;
    vnr::callback<EVP_PKEY_asn1_item_sign_fn> item_sign;
    vnr::callback<EVP_PKEY_asn1_siginf_set_fn> siginf_set;
    vnr::callback<EVP_PKEY_asn1_check_fn> pkey_check;
    vnr::callback<EVP_PKEY_asn1_check_fn> pkey_public_check;
    vnr::callback<EVP_PKEY_asn1_check_fn> pkey_param_check;
    vnr::callback<EVP_PKEY_asn1_set_priv_key_fn> set_priv_key;
    vnr::callback<EVP_PKEY_asn1_set_pub_key_fn> set_pub_key;
    vnr::callback<EVP_PKEY_asn1_get_priv_key_fn> get_priv_key;
    vnr::callback<EVP_PKEY_asn1_get_pub_key_fn> get_pub_key;
    vnr::callback<EVP_PKEY_asn1_dirty_cnt_fn> dirty_cnt;
    vnr::callback<EVP_PKEY_asn1_export_to_fn> export_to;
    vnr::callback<EVP_PKEY_asn1_import_from_fn> import_from;
    vnr::callback<EVP_PKEY_asn1_copy_fn> copy;
    vnr::callback<EVP_PKEY_asn1_priv_decode_ex_fn> priv_decode_ex;

    // What the key object and the control translation ask of a key family
    // about a legacy key record of its type.  Only the family's built-in
    // method fills them (an application's or an engine's leaves them null):
    // the front end asks the built-in row of the key's type
    // (vnr_pkey_family), so a new key type adds its answers in its own
    // folder.  Each may be null: the type has no such answer.
    //   is_foreign    1 when the record runs on an engine or on a method
    //                 other than the family's built-in one.
    //   assign_type   the type a record given as type (of base type base)
    //                 is assigned as (an EC key on the SM2 curve is SM2).
    //   legacy_bn     one big number of the record (VNR_PKEY_BN_*, index
    //                 the prime or exponent number where the part has
    //                 several): 1 with *bn set (null where the record has
    //                 none), 0 when the family has no such part.
    //   legacy_group  the id of the named group of the record's domain
    //                 parameters (0 for none).
    //   legacy_query  an integer fact of the record (VNR_PKEY_QUERY_*), 0
    //                 where there is none.
    //   ctrl_id_name  the name a key context setting sent as a number
    //                 takes (VNR_PKEY_ID_*), null for a number without one.
    //   alt_name      a further key type name (besides pem_str).
    //   saves_parameters  whether EVP_PKEY_save_parameters applies.
    int (*is_foreign)(const void *key);
    int (*assign_type)(int type, int base, const void *key);
    int (*legacy_bn)(const void *key, int part, int index, const BIGNUM **bn);
    int (*legacy_group)(const void *key);
    int (*legacy_query)(const void *key, int what);
    const char *(*ctrl_id_name)(int kind, int id);
    const char *alt_name;
    bool saves_parameters;
};

// The big numbers of a legacy key record (legacy_bn's part).
enum vnr_pkey_bn_part : int {
    VNR_PKEY_BN_RSA_N,
    VNR_PKEY_BN_RSA_E,
    VNR_PKEY_BN_RSA_D,
    VNR_PKEY_BN_RSA_FACTOR,       // index 0, 1: p, q; then the further primes
    VNR_PKEY_BN_RSA_EXPONENT,     // index 0, 1: dmp1, dmq1; then the further ones
    VNR_PKEY_BN_RSA_COEFFICIENT,  // index 0: iqmp; then the further ones
    VNR_PKEY_BN_FFC_P,
    VNR_PKEY_BN_FFC_Q,
};

// The numbered key context settings that take names (ctrl_id_name's kind).
enum vnr_pkey_id_kind : int {
    VNR_PKEY_ID_GROUP,          // a named group's id
    VNR_PKEY_ID_PARAMGEN_TYPE,  // a parameter generation type
};

// The integer facts of a legacy key record (legacy_query's what).
enum vnr_pkey_query : int {
    VNR_PKEY_QUERY_CAN_SIGN,         // 1 when the record can sign
    VNR_PKEY_QUERY_POINT_CONV_FORM,  // the EC point conversion form
    VNR_PKEY_QUERY_FIELD_TYPE,       // the EC field type id
};

// The built-in key ASN.1 method row of exactly this id (an alias row when
// the id is one), or with resolve the method an alias row stands for; null
// when the table has none.  Only the built-in table is searched.
const EVP_PKEY_ASN1_METHOD *vnr_pkey_family(int id, bool resolve);
// The built-in table's row idx (in the order of the ids; null past the end).
const EVP_PKEY_ASN1_METHOD *vnr_pkey_family_at(int idx);

// ---- the legacy key method ---------------------------------------------------------------

struct evp_pkey_method_st {
    int pkey_id;
    int flags;
    vnr::callback<EVP_PKEY_meth_init_fn> init;
    vnr::callback<EVP_PKEY_meth_copy_fn> copy;
    vnr::callback<EVP_PKEY_meth_cleanup_fn> cleanup;
    vnr::callback<EVP_PKEY_meth_init_fn> paramgen_init;
    vnr::callback<EVP_PKEY_meth_gen_fn> paramgen;
    vnr::callback<EVP_PKEY_meth_init_fn> keygen_init;
    vnr::callback<EVP_PKEY_meth_gen_fn> keygen;
    vnr::callback<EVP_PKEY_meth_init_fn> sign_init;
    vnr::callback<EVP_PKEY_meth_sign_fn> sign;
    vnr::callback<EVP_PKEY_meth_init_fn> verify_init;
    vnr::callback<EVP_PKEY_meth_verify_fn> verify;
    vnr::callback<EVP_PKEY_meth_init_fn> verify_recover_init;
    vnr::callback<EVP_PKEY_meth_verify_recover_fn> verify_recover;
    vnr::callback<EVP_PKEY_meth_signctx_init_fn> signctx_init;
    vnr::callback<EVP_PKEY_meth_signctx_fn> signctx;
    vnr::callback<EVP_PKEY_meth_signctx_init_fn> verifyctx_init;
    vnr::callback<EVP_PKEY_meth_verifyctx_fn> verifyctx;
    vnr::callback<EVP_PKEY_meth_init_fn> encrypt_init;
    vnr::callback<EVP_PKEY_meth_crypt_fn> encrypt;
    vnr::callback<EVP_PKEY_meth_init_fn> decrypt_init;
    vnr::callback<EVP_PKEY_meth_crypt_fn> decrypt;
    vnr::callback<EVP_PKEY_meth_init_fn> derive_init;
    vnr::callback<EVP_PKEY_meth_derive_fn> derive;
    vnr::callback<EVP_PKEY_meth_ctrl_fn> ctrl;
    vnr::callback<EVP_PKEY_meth_ctrl_str_fn> ctrl_str;
    vnr::callback<EVP_PKEY_meth_digestsign_fn> digestsign;
    vnr::callback<EVP_PKEY_meth_digestverify_fn> digestverify;
    vnr::callback<EVP_PKEY_meth_check_fn> check;
    vnr::callback<EVP_PKEY_meth_check_fn> public_check;
    vnr::callback<EVP_PKEY_meth_check_fn> param_check;
    vnr::callback<EVP_PKEY_meth_digest_custom_fn> digest_custom;
};

// ---- the key object -----------------------------------------------------------------------

// One exported copy of a key object's key in another key manager.
struct vnr_op_cache_entry {
    EVP_KEYMGMT *keymgmt;  // one counted reference
    void *keydata;         // owned, freed through keymgmt
    int selection;
};

struct evp_pkey_st {
    int type;       // 0 none; a key ASN.1 method's own id; -1 a provider-only type
    int save_type;  // the id asked for at the last typing
    const EVP_PKEY_ASN1_METHOD *ameth;  // legacy keys only
    ENGINE *engine;
    ENGINE *pmeth_engine;
    void *pkey;               // the legacy key record (RSA *, DH *, ...)
    void *legacy_cache_pkey;  // legacy record made on demand from the provider key data
    vnr::refcount references;
    VNR_LOCK *lock;           // guards legacy_cache_pkey, operation_cache, dirty_cnt_copy;
                              // made on first use: reach it through evp_pkey_lock
    VELNOR_SK *attributes;    // of X509_ATTRIBUTE
    int save_parameters;
    unsigned int foreign : 1;
    CRYPTO_EXTRA_DATA ex_data;
    EVP_KEYMGMT *keymgmt;
    void *keydata;
    uint32_t dirty_cnt;
    VELNOR_SK *operation_cache;  // of vnr_op_cache_entry
    uint32_t dirty_cnt_copy;
    int cache_bits;
    int cache_security_bits;
    int cache_size;
};

// Derived states of a key object.
inline bool evp_pkey_is_blank(const EVP_PKEY *pk) { return pk->type == EVP_PKEY_NONE && !pk->keymgmt; }
inline bool evp_pkey_is_typed(const EVP_PKEY *pk) { return !evp_pkey_is_blank(pk); }
inline bool evp_pkey_is_assigned(const EVP_PKEY *pk) { return pk->pkey || pk->keydata; }
inline bool evp_pkey_is_legacy(const EVP_PKEY *pk) { return pk->type != EVP_PKEY_NONE && !pk->keymgmt; }
inline bool evp_pkey_is_provided(const EVP_PKEY *pk) { return pk->keymgmt != nullptr; }

// ---- the key operation context ----------------------------------------------------------------

// The digest-parameter functions of a signature method, each possibly null.
struct vnr_signature_digest_params {  // public layout
    int (*get_ctx_md_params)(void *sigctx, VNR_PARAM params[]);
    int (*set_ctx_md_params)(void *sigctx, const VNR_PARAM params[]);
    const VNR_PARAM *(*gettable_ctx_md_params)(void *sigctx);
    const VNR_PARAM *(*settable_ctx_md_params)(void *sigctx);
};

// What the digest front end calls of the key context bound to a digest
// context: the method table every key operation context carries (md_ops),
// so that the front end, a layer below the keys, reaches the key layer
// through it and names none of its functions.
struct vnr_md_pkey_ops {
    int (*operation)(const EVP_PKEY_CTX *ctx);
    const EVP_SIGNATURE *(*signature)(const EVP_PKEY_CTX *ctx);
    void *(*signature_algctx)(const EVP_PKEY_CTX *ctx);
    vnr_signature_digest_params (*signature_md_params)(const EVP_SIGNATURE *signature);
    int (*sign_init)(EVP_MD_CTX *ctx, EVP_PKEY_CTX **pctx, const EVP_MD *type, ENGINE *e, EVP_PKEY *pkey);
    int (*verify_init)(EVP_MD_CTX *ctx, EVP_PKEY_CTX **pctx, const EVP_MD *type, ENGINE *e, EVP_PKEY *pkey);
    int (*sign_update)(EVP_MD_CTX *ctx, const void *data, size_t count);
    int (*verify_update)(EVP_MD_CTX *ctx, const void *data, size_t count);
    int (*ctrl)(EVP_PKEY_CTX *ctx, int keytype, int optype, int cmd, int p1, void *p2);
    EVP_PKEY_CTX *(*dup)(const EVP_PKEY_CTX *ctx);
    void (*free)(EVP_PKEY_CTX *ctx);
};
// The key layer's table (crypto/pkey/pmeth_lib.cpp).
extern const vnr_md_pkey_ops vnr_pkey_md_ops;

struct evp_pkey_ctx_st {
    // The calls of the digest front end (set where a context is made).
    const vnr_md_pkey_ops *md_ops = &vnr_pkey_md_ops;
    int operation;
    VNR_LIB_CTX *libctx;
    char *propquery;
    const char *keytype;   // borrowed: the type name the key manager was fetched by
    EVP_KEYMGMT *keymgmt;  // one counted reference; null for legacy contexts
    // The current operation's method record (its family told by the
    // operation code, one counted reference) and provider operation context;
    // during parameter or key generation genctx holds the provider's
    // generation context instead.
    union {
        EVP_SIGNATURE *signature;
        EVP_KEYEXCH *exchange;
        EVP_KEM *kem;
        EVP_ASYM_CIPHER *ciph;
        void *method;
    } op;
    void *algctx;
    void *genctx;
    char *cached_param_name;
    unsigned char *cached_param_data;
    size_t cached_param_len;
    unsigned int cached_param_set : 1;
    void *app_data;
    vnr::callback<EVP_PKEY_gen_cb> pkey_gencb;
    int *keygen_info;
    int keygen_info_count;
    int legacy_keytype;
    const EVP_PKEY_METHOD *pmeth;
    ENGINE *engine;
    EVP_PKEY *pkey;
    EVP_PKEY *peerkey;
    void *data;  // the legacy method's per-context state
    unsigned int flag_call_digest_custom : 1;
    BIGNUM *rsa_pubexp;
};

// Context states (computed, never stored).
#define EVP_PKEY_STATE_UNKNOWN 0
#define EVP_PKEY_STATE_LEGACY 1
#define EVP_PKEY_STATE_PROVIDER 2

inline bool evp_pkey_ctx_is_gen_op(const EVP_PKEY_CTX *c) { return (c->operation & EVP_PKEY_OP_TYPE_GEN) != 0; }
inline bool evp_pkey_ctx_is_sig_op(const EVP_PKEY_CTX *c) { return (c->operation & EVP_PKEY_OP_TYPE_SIG) != 0; }
inline bool evp_pkey_ctx_is_crypt_op(const EVP_PKEY_CTX *c) {
    return (c->operation & EVP_PKEY_OP_TYPE_CRYPT) != 0;
}
inline bool evp_pkey_ctx_is_derive_op(const EVP_PKEY_CTX *c) {
    return (c->operation & EVP_PKEY_OP_TYPE_DERIVE) != 0;
}
inline bool evp_pkey_ctx_is_kem_op(const EVP_PKEY_CTX *c) { return (c->operation & EVP_PKEY_OP_TYPE_KEM) != 0; }
inline bool evp_pkey_ctx_is_fromdata_op(const EVP_PKEY_CTX *c) {
    return (c->operation & EVP_PKEY_OP_TYPE_FROMDATA) != 0;
}
// The provider side of the current operation exists (an algctx, or a
// generation context during generation).
inline bool evp_pkey_ctx_is_provided_op(const EVP_PKEY_CTX *c) {
    if (evp_pkey_ctx_is_gen_op(c)) return c->genctx != nullptr;
    return (evp_pkey_ctx_is_sig_op(c) || evp_pkey_ctx_is_crypt_op(c) || evp_pkey_ctx_is_derive_op(c) ||
            evp_pkey_ctx_is_kem_op(c)) &&
           c->algctx != nullptr;
}

// A legacy key method's private record of a context, with the two
// key-generation progress slots it lends the context; and its release.
inline void evp_pkey_ctx_attach_data(EVP_PKEY_CTX *c, void *data, int *gentmp) {
    c->data = data;
    c->keygen_info = gentmp;
    c->keygen_info_count = 2;
}
inline void evp_pkey_ctx_detach_data(EVP_PKEY_CTX *c) {
    c->data = nullptr;
    c->keygen_info = nullptr;
    c->keygen_info_count = 0;
}

// The export slot's end: the parameters built so far go to a key
// manager's import function (it comes from outside, so its kind is asked
// at the call) with the selection they cover; its answer is returned.
inline int evp_pkey_export_built(VNR_PARAM_BLD *bld, void *to_keydata, void *importer, int selection) {
    typedef int (*keymgmt_import_fn)(void *keydata, int selection, const VNR_PARAM params[]);
    VNR_PARAM *params = VNR_PARAM_BLD_to_param(bld);
    if (!params) return 0;
    const int ret = vnr_call(reinterpret_cast<keymgmt_import_fn>(importer), to_keydata, selection,
                             static_cast<const VNR_PARAM *>(params));
    VNR_PARAM_release(params);
    return ret;
}

// Stores a key record in a key object under the id; the record is freed
// when the object does not take it.  A null record (a failed read or
// allocation before the call) fails without an entry.
template <class Key>
int evp_pkey_assign_or_free(EVP_PKEY *pk, int id, Key *rec, void (*release)(Key *)) {
    if (!rec) return 0;
    if (!EVP_PKEY_assign(pk, id, rec)) {
        release(rec);
        return 0;
    }
    return 1;
}

// The record of a key object that is to take parameters (the param_copy
// slot of a key ASN.1 method): a fresh one from make is stored under the
// id when the object holds none.  Null when it cannot be made or stored.
template <class Key>
Key *evp_pkey_record_or_new(EVP_PKEY *pk, int id, Key *(*make)(), void (*release)(Key *)) {
    if (!pk->pkey && !evp_pkey_assign_or_free(pk, id, make(), release)) return nullptr;
    return static_cast<Key *>(pk->pkey);
}

// The copy slot of a key ASN.1 method: a whole duplicate of the source's
// record (none for an empty source) stored in the target under the
// source's type.
template <class Key>
int evp_pkey_copy_record(EVP_PKEY *to, EVP_PKEY *from, Key *(*dup)(const Key *, int), void (*release)(Key *)) {
    Key *copy = nullptr;
    if (const Key *k = static_cast<const Key *>(from->pkey)) {
        copy = dup(k, VNR_KEYMGMT_SELECT_ALL);
        if (!copy) return 0;
    }
    if (!EVP_PKEY_assign(to, from->type, copy)) {
        release(copy);
        return 0;
    }
    return 1;
}

// ---- the key object (key objects, types, the legacy form on demand) ----------------------------

const char *evp_pkey_type2name(int type);
int evp_pkey_name2type(const char *name);
void *evp_pkey_get_legacy(EVP_PKEY *pk);
// The key object's lock, made by the first caller that needs one (most keys
// are made, used by one provider and freed without ever taking it); null
// when it cannot be made, which a lock guard reports as failure.
VNR_LOCK *evp_pkey_lock(const EVP_PKEY *pk);
// Types a key object by id or, when str is given, by PEM name, with the
// engine e (or the one the registry names for the type when e is null).
int evp_pkey_set_type_engine(EVP_PKEY *pkey, ENGINE *e, int type, const char *str);
int evp_pkey_copy_downgraded(EVP_PKEY **dest, const EVP_PKEY *src);
void evp_pkey_free_legacy(EVP_PKEY *pk);
void evp_keymgmt_util_cache_pkey(EVP_PKEY *pk);
// Empties a key object (caches, legacy half, provider half; type 0).
void evp_pkey_free_it(EVP_PKEY *pk);
// The foreign tests of the key families (their methods' is_foreign, and
// the families' own provider exports): 1 when the record runs on an engine
// or on a method other than its family's built-in default.
int vnr_rsa_is_foreign(const void *rsa);
int vnr_dh_is_foreign(const void *dh);
int vnr_dsa_is_foreign(const void *dsa);
int vnr_ec_key_is_foreign(const void *ec);
// The curve id of an EC key record's group (0 when it has none).
int vnr_ec_key_curve_nid(const void *ec);
// A new reference on a Curve25519 or Curve448 key record (1, or 0).
typedef struct ecx_key_st ECX_KEY;
int vnr_ecx_key_up_ref(ECX_KEY *key);

// ---- key managers: the call-throughs (internal/evp_methods.h has the record) --------------------

EVP_KEYMGMT *evp_keymgmt_fetch_from_prov(VNR_PROVIDER *prov, const char *name, const char *properties);
int evp_keymgmt_get_number(const EVP_KEYMGMT *keymgmt);
int evp_keymgmt_get_legacy_alg(const EVP_KEYMGMT *keymgmt);
void *evp_keymgmt_newdata(const EVP_KEYMGMT *keymgmt);
void evp_keymgmt_freedata(const EVP_KEYMGMT *keymgmt, void *keyddata);
void *evp_keymgmt_gen_init(const EVP_KEYMGMT *keymgmt, int selection, const VNR_PARAM params[]);
int evp_keymgmt_gen_set_template(const EVP_KEYMGMT *keymgmt, void *genctx, void *templ);
int evp_keymgmt_gen_set_params(const EVP_KEYMGMT *keymgmt, void *genctx, const VNR_PARAM params[]);
int evp_keymgmt_gen_get_params(const EVP_KEYMGMT *keymgmt, void *genctx, VNR_PARAM params[]);
void *evp_keymgmt_gen(const EVP_KEYMGMT *keymgmt, void *genctx, VNR_CALLBACK *cb, void *cbarg);
void evp_keymgmt_gen_cleanup(const EVP_KEYMGMT *keymgmt, void *genctx);
int evp_keymgmt_has_load(const EVP_KEYMGMT *keymgmt);
void *evp_keymgmt_load(const EVP_KEYMGMT *keymgmt, const void *objref, size_t objref_sz);
int evp_keymgmt_get_params(const EVP_KEYMGMT *keymgmt, void *keydata, VNR_PARAM params[]);
int evp_keymgmt_set_params(const EVP_KEYMGMT *keymgmt, void *keydata, const VNR_PARAM params[]);
int evp_keymgmt_has(const EVP_KEYMGMT *keymgmt, void *keyddata, int selection);
int evp_keymgmt_validate(const EVP_KEYMGMT *keymgmt, void *keydata, int selection, int checktype);
int evp_keymgmt_match(const EVP_KEYMGMT *keymgmt, const void *keydata1, const void *keydata2, int selection);
int evp_keymgmt_import(const EVP_KEYMGMT *keymgmt, void *keydata, int selection, const VNR_PARAM params[]);
const VNR_PARAM *evp_keymgmt_import_types(const EVP_KEYMGMT *keymgmt, int selection);
int evp_keymgmt_export(const EVP_KEYMGMT *keymgmt, void *keydata, int selection, VNR_CALLBACK *param_cb,
                       void *cbarg);
const VNR_PARAM *evp_keymgmt_export_types(const EVP_KEYMGMT *keymgmt, int selection);
void *evp_keymgmt_dup(const EVP_KEYMGMT *keymgmt, const void *keydata_from, int selection);
const char *evp_keymgmt_util_query_operation_name(EVP_KEYMGMT *keymgmt, int op_id);

// ---- key export, import and the operation cache ----------------------------------------------------

// The state an export passes to evp_keymgmt_util_try_import.
struct evp_keymgmt_util_try_import_data_st {
    EVP_KEYMGMT *keymgmt;
    void *keydata;
    int selection;
};
void *evp_pkey_export_to_provider(EVP_PKEY *pk, VNR_LIB_CTX *libctx, EVP_KEYMGMT **keymgmt,
                                  const char *propquery);
void *evp_keymgmt_util_export_to_provider(EVP_PKEY *pk, EVP_KEYMGMT *keymgmt, int selection);
vnr_op_cache_entry *evp_keymgmt_util_find_operation_cache(EVP_PKEY *pk, EVP_KEYMGMT *keymgmt, int selection);
int evp_keymgmt_util_cache_keydata(EVP_PKEY *pk, EVP_KEYMGMT *keymgmt, void *keydata, int selection);
int evp_keymgmt_util_clear_operation_cache(EVP_PKEY *pk);
int evp_keymgmt_util_export(const EVP_PKEY *pk, int selection, VNR_CALLBACK *export_cb, void *export_cbarg);
int evp_keymgmt_util_try_import(const VNR_PARAM params[], void *arg);
int evp_keymgmt_util_copy(EVP_PKEY *to, EVP_PKEY *from, int selection);
int evp_keymgmt_util_match(EVP_PKEY *pk1, EVP_PKEY *pk2, int selection);
int evp_keymgmt_util_has(EVP_PKEY *pk, int selection);
int evp_keymgmt_util_assign_pkey(EVP_PKEY *pkey, EVP_KEYMGMT *keymgmt, void *keydata);
EVP_PKEY *evp_keymgmt_util_make_pkey(EVP_KEYMGMT *keymgmt, void *keydata);
void *evp_keymgmt_util_fromdata(EVP_PKEY *target, EVP_KEYMGMT *keymgmt, int selection, const VNR_PARAM params[]);
void *evp_keymgmt_util_gen(EVP_PKEY *target, EVP_KEYMGMT *keymgmt, void *genctx, VNR_CALLBACK *cb, void *cbarg);
int evp_keymgmt_util_get_deflt_digest_name(EVP_KEYMGMT *keymgmt, void *keydata, char *mdname, size_t mdname_sz);
// Whether two key managers serve alike: the same record, or the same name
// number in the same provider.
bool evp_keymgmt_same(const EVP_KEYMGMT *a, const EVP_KEYMGMT *b);

// ---- key comparison (used by the exchange's peer checks) -------------------------------------------

int evp_pkey_cmp_any(const EVP_PKEY *a, const EVP_PKEY *b, int selection);

// ---- the key ASN.1 method registry -----------------------------------------------------------------

// Frees the opener's list of application key ASN.1 methods (library clean-up).
void evp_pkey_asn1_list_cleanup(void);
// Releases a key ASN.1 method an engine handed out (nothing for a built-in one).
extern "C" void EVP_PKEY_asn1_release(EVP_PKEY_ASN1_METHOD *ameth);

// The key ASN.1 methods of the key families (built-in table rows).
extern const EVP_PKEY_ASN1_METHOD vnr_rsa_asn1_meth;
extern const EVP_PKEY_ASN1_METHOD vnr_rsa_pss_asn1_meth;
extern const EVP_PKEY_ASN1_METHOD vnr_dh_asn1_meth;
extern const EVP_PKEY_ASN1_METHOD vnr_dhx_asn1_meth;
extern const EVP_PKEY_ASN1_METHOD vnr_dsa_asn1_meth;
extern const EVP_PKEY_ASN1_METHOD vnr_ec_asn1_meth;
extern const EVP_PKEY_ASN1_METHOD vnr_x25519_asn1_meth;
extern const EVP_PKEY_ASN1_METHOD vnr_x448_asn1_meth;
extern const EVP_PKEY_ASN1_METHOD vnr_ed25519_asn1_meth;
extern const EVP_PKEY_ASN1_METHOD vnr_ed448_asn1_meth;

// ---- the key operation context ------------------------------------------------------------------------

int evp_pkey_ctx_state(const EVP_PKEY_CTX *ctx);
void evp_pkey_ctx_free_old_ops(EVP_PKEY_CTX *ctx);
int evp_pkey_ctx_set_params_strict(EVP_PKEY_CTX *ctx, VNR_PARAM *params);
int evp_pkey_ctx_get_params_strict(EVP_PKEY_CTX *ctx, VNR_PARAM *params);
// Whether the context keeps a control (cmd, or with cmd -1 the control
// string's name) in its cache until the operation start: the
// distinguishing id only.
bool evp_pkey_ctx_caches(int cmd, const char *name);
int evp_pkey_ctx_store_cached_data(EVP_PKEY_CTX *ctx, int keytype, int optype, int cmd, const char *name,
                                   const void *data, size_t data_len);
int evp_pkey_ctx_use_cached_data(EVP_PKEY_CTX *ctx);

// ---- legacy key methods and the control interface ---------------------------------------------------

int evp_pkey_ctx_ctrl_int(EVP_PKEY_CTX *ctx, int keytype, int optype, int cmd, int p1, void *p2);
int evp_pkey_ctx_ctrl_str_int(EVP_PKEY_CTX *ctx, const char *name, const char *value);
// The opener's list of application key methods, and its clean-up.
void evp_pkey_meth_list_cleanup(void);
// Only an application-added method for the id (the built-in list is not
// consulted); null when there is none.
const EVP_PKEY_METHOD *evp_pkey_meth_find_added(int type);
// Releases a key method an engine handed out (nothing for a built-in one).
extern "C" void EVP_PKEY_meth_release(EVP_PKEY_METHOD *pmeth);

// The built-in legacy key methods of the key families.
const EVP_PKEY_METHOD *vnr_rsa_pkey_method(void);
const EVP_PKEY_METHOD *vnr_rsa_pss_pkey_method(void);
const EVP_PKEY_METHOD *vnr_dh_pkey_method(void);
const EVP_PKEY_METHOD *vnr_dhx_pkey_method(void);
const EVP_PKEY_METHOD *vnr_dsa_pkey_method(void);
extern const EVP_PKEY_METHOD vnr_ec_pkey_method;
const EVP_PKEY_METHOD *vnr_ec_pkey_method_get(void);
const EVP_PKEY_METHOD *vnr_ecx25519_pkey_method(void);
const EVP_PKEY_METHOD *vnr_ecx448_pkey_method(void);
const EVP_PKEY_METHOD *vnr_ed25519_pkey_method(void);
const EVP_PKEY_METHOD *vnr_ed448_pkey_method(void);

// ---- translation between control calls and parameters ---------------------------------------------

int evp_pkey_ctx_ctrl_to_param(EVP_PKEY_CTX *ctx, int keytype, int optype, int cmd, int p1, void *p2);
int evp_pkey_ctx_ctrl_str_to_param(EVP_PKEY_CTX *ctx, const char *name, const char *value);
int evp_pkey_ctx_set_params_to_ctrl(EVP_PKEY_CTX *ctx, const VNR_PARAM *params);
int evp_pkey_ctx_get_params_to_ctrl(EVP_PKEY_CTX *ctx, VNR_PARAM *params);
int evp_pkey_get_params_to_ctrl(const EVP_PKEY *pkey, VNR_PARAM *params);
// Parameters to control calls on a legacy context, action 1 get or 2 set.
int evp_pkey_ctx_setget_params_to_ctrl(EVP_PKEY_CTX *ctx, int action, VNR_PARAM *params);
// Test hook: the row (from 0) of the key context table (table 0) or the key
// object table (1) that a lookup finds, or -1; *hex (may be null) is 1 when
// a control string matched the row's hex control string.  The template
// carries the action, the key type, the operation mask and one of: a
// control number (not 0), a control string, a parameter key.
int vnr_ctrl_params_lookup(int table, int action, int keytype, int optype, int cmd, const char *str,
                           const char *key, int *hex);

// ---- operation starts: the provider choice (crypto/pkey/op_choice.cpp) ----------------------------

// One operation family's fetches, as the choice calls them.
struct evp_op_family {
    int operation_id;  // 11 key exchange, 12 signature, 13 asymmetric cipher, 14 KEM
    void *(*fetch)(VNR_LIB_CTX *libctx, const char *name, const char *propquery);
    void *(*fetch_from_prov)(VNR_PROVIDER *prov, const char *name, const char *propquery);
    void (*free)(void *method);
    const VNR_PROVIDER *(*provider)(const void *method);
};
extern const evp_op_family evp_signature_family;
extern const evp_op_family evp_keyexch_family;
extern const evp_op_family evp_asym_cipher_family;
extern const evp_op_family evp_kem_family;

// Fetches from prov the key manager named like the context's and exports
// the context's key to it: the provider key data (owned by the key's export
// cache) or null.  *tmp_keymgmt gets the fetched key manager when the export
// kept it (one reference, the caller's to release) or null.
void *evp_pkey_ctx_export_to_prov(EVP_PKEY_CTX *ctx, const VNR_PROVIDER *prov, EVP_KEYMGMT **tmp_keymgmt);
// The same for another key than the context's (a peer key), looked up by
// the context's key manager's name, library context and property query.
void *evp_pkey_ctx_export_key_to_prov(EVP_PKEY_CTX *ctx, EVP_PKEY *pkey, const VNR_PROVIDER *prov,
                                      EVP_KEYMGMT **tmp_keymgmt);

// The implicit choice of an operation start: the method of the name the
// context's key manager gives for the family's operation, fetched from the
// library context with the context's property query, else from the key
// manager's own provider, the key exported to the found method's provider.
#define EVP_OP_CHOICE_PROVIDER 1  // *method (one reference), *tmp_keymgmt (or null), *provkey set
#define EVP_OP_CHOICE_LEGACY 0    // a legacy context, or no provider took the key: nothing held, errors unwound
#define EVP_OP_CHOICE_FAILED -1   // no key, a key of another key manager, no operation name: one error raised
// key_refused (may be null) tells a legacy answer apart: true when the last
// attempt found a method whose provider could not take the key, false when
// it found no method at all.
int evp_pkey_op_choose(EVP_PKEY_CTX *ctx, const evp_op_family &fam, void **method, EVP_KEYMGMT **tmp_keymgmt,
                       void **provkey, bool *key_refused = nullptr);

// ==== internal calls of sigexch ====

// Starts a signature operation (operation code 0x10, 0x20, 0x40, 0x4000 or
// 0x8000) with an explicit method or, when signature is null, the method
// the provider choice finds; the legacy key method serves when no provider
// can take the key.  Above 0 on success, 0 failure, -1 null context, -2 a
// method of another key type or an operation nobody offers.
int evp_pkey_signature_init(EVP_PKEY_CTX *ctx, EVP_SIGNATURE *signature, int operation, const VNR_PARAM params[]);

// The output sizing of a legacy key method with the automatic-length flag
// (EVP_PKEY_FLAG_AUTOARGLEN): a null buffer is answered with the key's
// maximum output size (EVP_PKEY_get_size) written to *outlen; a buffer
// shorter than that fails with "buffer too small", a key of size 0 with
// "invalid key" (raised under func's name).  ctx->pmeth must be set.
#define EVP_SIZE_CALL_METHOD 1  // call the legacy function (no flag, or the buffer is large enough)
#define EVP_SIZE_ANSWERED 2     // size query answered: return 1
#define EVP_SIZE_FAILED 0       // return 0 (reason raised)
int evp_pkey_legacy_size_output(EVP_PKEY_CTX *ctx, const unsigned char *out, size_t *outlen, const char *func);

// ==== end of sigexch ====

// ==== internal calls of dsign ====
// (declarations of this group follow)

// ==== end of dsign ====

// ==== internal calls of kemasym ====

// The starts of key encapsulation (operation 0x1000 or 0x2000, authkey
// null or the authenticating key) and of public-key encryption (0x200 or
// 0x400): 1 on success, 0 or below on failure, -2 not supported.
int evp_kem_init(EVP_PKEY_CTX *ctx, int operation, const VNR_PARAM params[], EVP_PKEY *authkey);
int evp_pkey_asym_cipher_init(EVP_PKEY_CTX *ctx, int operation, const VNR_PARAM params[]);
// Decrypts in into a new buffer (*outp, *outlenp; the caller wipes and frees
// it) on a context started for decryption; an expected length of 0 takes
// any.  1 on success, 0 for a failed, empty or unexpected result (nothing
// left with the caller), -1 when the length could not be had or allocated.
int evp_pkey_decrypt_alloc(EVP_PKEY_CTX *ctx, unsigned char **outp, size_t *outlenp, size_t expected_outlen,
                           const unsigned char *in, size_t inlen);

// ==== end of kemasym ====

// ==== internal calls of gencheck ====

// The progress of a provider's generation ("potential" and "iteration") to
// the context (arg): keygen info 0 and 1 and the callback's result; 1
// without a callback, 0 (stop) for a report without both numbers.
int vnr_callback_to_pkey_gencb(const VNR_PARAM params[], void *arg);
// The progress of the big-number generators to the context that is the
// record's argument, the same way.
typedef struct bn_gencb_st BN_GENCB;
int bn_gencb_to_pkey_gencb(int a, int b, BN_GENCB *gcb);
// Sets a legacy key method's progress record to report to ctx (installed
// only when the context has a callback).
void evp_pkey_set_cb_translate(BN_GENCB *cb, EVP_PKEY_CTX *ctx);

// ==== end of gencheck ====

// ==== internal calls of keyparams ====
// The default digest id of a provided key (operation 3 of a key ASN.1
// method's control call): the name map's object id for the key manager's
// default digest name; 0 for a key without key manager, -2 for another
// operation.
int evp_pkey_provider_default_md(EVP_PKEY *pkey, int op, int *pnid);
// The Curve25519 and Curve448 key records of key objects of those types,
// each with a new reference; null (EVP reason "expecting an ecx key") for
// a key of another type.
ECX_KEY *vnr_evp_pkey_get1_X25519(const EVP_PKEY *pkey);
ECX_KEY *vnr_evp_pkey_get1_X448(const EVP_PKEY *pkey);
ECX_KEY *vnr_evp_pkey_get1_ED25519(const EVP_PKEY *pkey);
ECX_KEY *vnr_evp_pkey_get1_ED448(const EVP_PKEY *pkey);

// ==== end of keyparams ====

// ==== internal calls of keycodec ====
// A private key read through the key ASN.1 method of the type: its old
// (type-specific) decoder, else a PKCS#8 record converted by the method.
EVP_PKEY *vnr_d2i_PrivateKey_legacy(int keytype, EVP_PKEY **a, const unsigned char **pp, long length,
                                    VNR_LIB_CTX *libctx, const char *propq);
// A PKCS#8 record to a new key object through the key ASN.1 methods only.
EVP_PKEY *evp_pkcs82pkey_legacy(const PKCS8_PRIV_KEY_INFO *p8, VNR_LIB_CTX *libctx, const char *propq);
// One output the key encoders are asked for: the output type and
// structure (null: any).
struct evp_pkey_output {
    const char *type;
    const char *structure;
};
// A provider key written as DER, i2d-style (pp null: measure; *pp null: a
// new buffer; else written at *pp, which advances), by the first of the
// outputs an encoder context writes: the length, or -1 (a context that
// could not be made ends the search at once; when no output was written,
// ASN1 "unsupported type").  A key for which the encoders of the key's
// library context offer nothing at all is written by legacy_writer (when
// given) from a legacy copy of it: the only fallback of the key writers.
int evp_pkey_i2d_provided(const EVP_PKEY *a, int selection, const evp_pkey_output *outputs, size_t n,
                          int (*legacy_writer)(const EVP_PKEY *copy, unsigned char **pp), unsigned char **pp);

// ==== end of keycodec ====


// ==== internal calls of itemsign ====

// The signature algorithm identifier a provider's signature operation on
// pctx reports ("algorithm-id", DER of at most 128 bytes), decoded into
// each given record (its fields replaced; the record itself is kept even
// when the decode fails).  The item signers of crypto/asn1/a_sign.cpp and
// of the key ASN.1 methods share it.
enum {
    VNR_ALGOR_ID_OK = 1,
    VNR_ALGOR_ID_GET_FAILED = 0,  // the parameter get failed
    VNR_ALGOR_ID_EMPTY = -1,      // no identifier reported
    VNR_ALGOR_ID_BAD_DER = -2,    // not an AlgorithmIdentifier
};
int vnr_pkey_ctx_algor_id(EVP_PKEY_CTX *pctx, X509_ALGOR *algor1, X509_ALGOR *algor2);

// ==== end of itemsign ====

// ---- what the digest front end, the engines and the cipher front end use -------------------------

// A key context's operation word, its signature method and the signature
// operation's provider context.
int vnr_pkey_ctx_operation(const EVP_PKEY_CTX *ctx);
const EVP_SIGNATURE *vnr_pkey_ctx_signature(const EVP_PKEY_CTX *ctx);
void *vnr_pkey_ctx_signature_algctx(const EVP_PKEY_CTX *ctx);

// The digest-parameter functions of a signature method.
vnr_signature_digest_params vnr_signature_md_params(const EVP_SIGNATURE *signature);
// A digest context bound to a new key context of pkey (with the key
// context's distinguishing id when id is given), for the item signatures
// and verifications.
EVP_MD_CTX *evp_md_ctx_new_ex(EVP_PKEY *pkey, const ASN1_OCTET_STRING *id, VNR_LIB_CTX *libctx,
                              const char *propq);


// Frees the opener's lists of application key methods and key ASN.1
// methods (called at library clean-up).
extern "C" void evp_app_methods_cleanup(void);

