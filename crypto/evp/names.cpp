// The name table of the static cipher and digest records: registration
// under their names and aliases, lookup by name (through the name map for
// names only a provider lists), enumeration, and the clean-up.

#include "internal/evp.h"

#include "dravik/init.h"
#include "dravik/objects.h"
#include "dravik/evp_filters.h"
#include "internal/conf.h"
#include "internal/err.h"
#include "internal/evp_pkey.h"
#include "dravik/pbe.h"
#include "internal/init_hook_table.h"
#include "internal/init_hooks.h"
#include "internal/namemap.h"
#include "internal/provider_child.h"

namespace {

const char *as_data(const void *record) { return static_cast<const char *>(record); }

void add_cipher_alias(const char *target, const char *alias) {
    OBJ_NAME_register(alias, OBJ_NAME_TYPE_CIPHER_METH | OBJ_NAME_ALIAS, target);
}

void add_digest_alias(const char *target, const char *alias) {
    OBJ_NAME_register(alias, OBJ_NAME_TYPE_MD_METH | OBJ_NAME_ALIAS, target);
}

template <typename T>
void first_record(const char *name, void *data, int kind) {
    auto **found = static_cast<const T **>(data);
    if (!*found) *found = reinterpret_cast<const T *>(OBJ_NAME_lookup(name, kind));
}

// A record by name, else by any other name that the name map holds for it;
// a name unknown to both is taught to the map by a fetch whose errors are
// dropped.
template <typename T, typename Fetched>
const T *record_by_name(VNR_LIB_CTX *libctx, const char *name, int kind, Fetched *(*fetch)(VNR_LIB_CTX *, const char *, const char *),
                        void (*release)(Fetched *)) {
    if (!name) return nullptr;
    if (const auto *r = reinterpret_cast<const T *>(OBJ_NAME_lookup(name, kind))) return r;
    VNR_NAMEMAP *namemap = vnr_namemap_get(libctx);
    int id = vnr_namemap_name2num(namemap, name);
    if (id == 0) {
        ERR_place_mark();
        release(fetch(libctx, name, nullptr));
        ERR_unwind_to_mark();
        id = vnr_namemap_name2num(namemap, name);
        if (id == 0) return nullptr;
    }
    const T *found = nullptr;
    auto each = kind == OBJ_NAME_TYPE_CIPHER_METH
                    ? +[](const char *n, void *d) { first_record<T>(n, d, OBJ_NAME_TYPE_CIPHER_METH); }
                    : +[](const char *n, void *d) { first_record<T>(n, d, OBJ_NAME_TYPE_MD_METH); };
    if (!vnr_namemap_for_each_name(namemap, id, each, &found)) return nullptr;
    return found;
}

struct do_all_cipher_arg {
    EVP_CIPHER_do_all_fn fn;
    void *arg;
};

void do_all_cipher_fn(const OBJ_NAME *nm, void *arg) {
    auto *d = static_cast<do_all_cipher_arg *>(arg);
    if (nm->alias)
        vnr_call(d->fn, static_cast<const EVP_CIPHER *>(nullptr), nm->name, nm->data, d->arg);
    else
        vnr_call(d->fn, reinterpret_cast<const EVP_CIPHER *>(nm->data), nm->name, static_cast<const char *>(nullptr),
                 d->arg);
}

struct do_all_md_arg {
    EVP_MD_do_all_fn fn;
    void *arg;
};

void do_all_md_fn(const OBJ_NAME *nm, void *arg) {
    auto *d = static_cast<do_all_md_arg *>(arg);
    if (nm->alias)
        vnr_call(d->fn, static_cast<const EVP_MD *>(nullptr), nm->name, nm->data, d->arg);
    else
        vnr_call(d->fn, reinterpret_cast<const EVP_MD *>(nm->data), nm->name, static_cast<const char *>(nullptr),
                 d->arg);
}

}  // namespace

extern "C" {

int EVP_add_cipher(const EVP_CIPHER *c) {
    if (!c) return 0;
    if (!OBJ_NAME_register(OBJ_nid2shortname(c->nid), OBJ_NAME_TYPE_CIPHER_METH, as_data(c))) return 0;
    return OBJ_NAME_register(OBJ_nid2longname(c->nid), OBJ_NAME_TYPE_CIPHER_METH, as_data(c));
}

int EVP_add_digest(const EVP_MD *md) {
    const char *name = OBJ_nid2shortname(md->type);
    if (!OBJ_NAME_register(name, OBJ_NAME_TYPE_MD_METH, as_data(md))) return 0;
    if (!OBJ_NAME_register(OBJ_nid2longname(md->type), OBJ_NAME_TYPE_MD_METH, as_data(md))) return 0;
    if (md->pkey_type != 0 && md->type != md->pkey_type) {
        if (!OBJ_NAME_register(OBJ_nid2shortname(md->pkey_type), OBJ_NAME_TYPE_MD_METH | OBJ_NAME_ALIAS, name))
            return 0;
        if (!OBJ_NAME_register(OBJ_nid2longname(md->pkey_type), OBJ_NAME_TYPE_MD_METH | OBJ_NAME_ALIAS, name))
            return 0;
    }
    return 1;
}

const EVP_CIPHER *EVP_get_cipherbyname_ex(VNR_LIB_CTX *libctx, const char *name) {
    if (!VELNOR_init_crypto(VELNOR_INIT_ADD_ALL_CIPHERS, nullptr)) return nullptr;
    return record_by_name<EVP_CIPHER, EVP_CIPHER>(libctx, name, OBJ_NAME_TYPE_CIPHER_METH, EVP_CIPHER_fetch,
                                                  EVP_CIPHER_free);
}

const EVP_MD *EVP_get_digestbyname_ex(VNR_LIB_CTX *libctx, const char *name) {
    if (!VELNOR_init_crypto(VELNOR_INIT_ADD_ALL_DIGESTS, nullptr)) return nullptr;
    return record_by_name<EVP_MD, EVP_MD>(libctx, name, OBJ_NAME_TYPE_MD_METH, EVP_MD_fetch, EVP_MD_free);
}

const EVP_CIPHER *EVP_get_cipherbyname(const char *name) { return EVP_get_cipherbyname_ex(nullptr, name); }
const EVP_MD *EVP_get_digestbyname(const char *name) { return EVP_get_digestbyname_ex(nullptr, name); }

void EVP_CIPHER_do_all(EVP_CIPHER_do_all_fn fn, void *arg) {
    if (!VELNOR_init_crypto(VELNOR_INIT_ADD_ALL_CIPHERS, nullptr)) return;
    do_all_cipher_arg d{fn, arg};
    OBJ_NAME_for_each(OBJ_NAME_TYPE_CIPHER_METH, do_all_cipher_fn, &d);
}

void EVP_CIPHER_do_all_sorted(EVP_CIPHER_do_all_fn fn, void *arg) {
    if (!VELNOR_init_crypto(VELNOR_INIT_ADD_ALL_CIPHERS, nullptr)) return;
    do_all_cipher_arg d{fn, arg};
    OBJ_NAME_for_each_sorted(OBJ_NAME_TYPE_CIPHER_METH, do_all_cipher_fn, &d);
}

void EVP_MD_do_all(EVP_MD_do_all_fn fn, void *arg) {
    if (!VELNOR_init_crypto(VELNOR_INIT_ADD_ALL_DIGESTS, nullptr)) return;
    do_all_md_arg d{fn, arg};
    OBJ_NAME_for_each(OBJ_NAME_TYPE_MD_METH, do_all_md_fn, &d);
}

void EVP_MD_do_all_sorted(EVP_MD_do_all_fn fn, void *arg) {
    if (!VELNOR_init_crypto(VELNOR_INIT_ADD_ALL_DIGESTS, nullptr)) return;
    do_all_md_arg d{fn, arg};
    OBJ_NAME_for_each_sorted(OBJ_NAME_TYPE_MD_METH, do_all_md_fn, &d);
}

}  // extern "C"

void vnr_add_all_ciphers(void) {
    EVP_add_cipher(EVP_des_cfb());
    EVP_add_cipher(EVP_des_cfb1());
    EVP_add_cipher(EVP_des_cfb8());
    EVP_add_cipher(EVP_des_ede_cfb());
    EVP_add_cipher(EVP_des_ede3_cfb());
    EVP_add_cipher(EVP_des_ede3_cfb1());
    EVP_add_cipher(EVP_des_ede3_cfb8());
    EVP_add_cipher(EVP_des_ofb());
    EVP_add_cipher(EVP_des_ede_ofb());
    EVP_add_cipher(EVP_des_ede3_ofb());
    EVP_add_cipher(EVP_desx_cbc());
    add_cipher_alias("DESX-CBC", "DESX");
    add_cipher_alias("DESX-CBC", "desx");
    EVP_add_cipher(EVP_des_cbc());
    add_cipher_alias("DES-CBC", "DES");
    add_cipher_alias("DES-CBC", "des");
    EVP_add_cipher(EVP_des_ede_cbc());
    EVP_add_cipher(EVP_des_ede3_cbc());
    add_cipher_alias("DES-EDE3-CBC", "DES3");
    add_cipher_alias("DES-EDE3-CBC", "des3");
    EVP_add_cipher(EVP_des_ecb());
    EVP_add_cipher(EVP_des_ede());
    add_cipher_alias("DES-EDE", "DES-EDE-ECB");
    add_cipher_alias("DES-EDE", "des-ede-ecb");
    EVP_add_cipher(EVP_des_ede3());
    add_cipher_alias("DES-EDE3", "DES-EDE3-ECB");
    add_cipher_alias("DES-EDE3", "des-ede3-ecb");
    EVP_add_cipher(EVP_id_smime_alg_CMS3DESwrap());
    add_cipher_alias("id-smime-alg-CMS3DESwrap", "des3-wrap");

    EVP_add_cipher(EVP_rc4());
    EVP_add_cipher(EVP_rc4_40());
    EVP_add_cipher(EVP_rc4_hmac_md5());

    EVP_add_cipher(EVP_idea_ecb());
    EVP_add_cipher(EVP_idea_cfb());
    EVP_add_cipher(EVP_idea_ofb());
    EVP_add_cipher(EVP_idea_cbc());
    add_cipher_alias("IDEA-CBC", "IDEA");
    add_cipher_alias("IDEA-CBC", "idea");

    EVP_add_cipher(EVP_seed_ecb());
    EVP_add_cipher(EVP_seed_cfb());
    EVP_add_cipher(EVP_seed_ofb());
    EVP_add_cipher(EVP_seed_cbc());
    add_cipher_alias("SEED-CBC", "SEED");
    add_cipher_alias("SEED-CBC", "seed");

    EVP_add_cipher(EVP_sm4_ecb());
    EVP_add_cipher(EVP_sm4_cbc());
    EVP_add_cipher(EVP_sm4_cfb());
    EVP_add_cipher(EVP_sm4_ofb());
    EVP_add_cipher(EVP_sm4_ctr());
    add_cipher_alias("SM4-CBC", "SM4");
    add_cipher_alias("SM4-CBC", "sm4");

    EVP_add_cipher(EVP_rc2_ecb());
    EVP_add_cipher(EVP_rc2_cfb());
    EVP_add_cipher(EVP_rc2_ofb());
    EVP_add_cipher(EVP_rc2_cbc());
    EVP_add_cipher(EVP_rc2_40_cbc());
    EVP_add_cipher(EVP_rc2_64_cbc());
    add_cipher_alias("RC2-CBC", "RC2");
    add_cipher_alias("RC2-CBC", "rc2");
    add_cipher_alias("RC2-CBC", "rc2-128");
    add_cipher_alias("RC2-64-CBC", "rc2-64");
    add_cipher_alias("RC2-40-CBC", "rc2-40");

    EVP_add_cipher(EVP_bf_ecb());
    EVP_add_cipher(EVP_bf_cfb());
    EVP_add_cipher(EVP_bf_ofb());
    EVP_add_cipher(EVP_bf_cbc());
    add_cipher_alias("BF-CBC", "BF");
    add_cipher_alias("BF-CBC", "bf");
    add_cipher_alias("BF-CBC", "blowfish");

    EVP_add_cipher(EVP_cast5_ecb());
    EVP_add_cipher(EVP_cast5_cfb());
    EVP_add_cipher(EVP_cast5_ofb());
    EVP_add_cipher(EVP_cast5_cbc());
    add_cipher_alias("CAST5-CBC", "CAST");
    add_cipher_alias("CAST5-CBC", "cast");
    add_cipher_alias("CAST5-CBC", "CAST-cbc");
    add_cipher_alias("CAST5-CBC", "cast-cbc");

    EVP_add_cipher(EVP_rc5_ecb());
    EVP_add_cipher(EVP_rc5_cfb());
    EVP_add_cipher(EVP_rc5_ofb());
    EVP_add_cipher(EVP_rc5_cbc());
    add_cipher_alias("RC5-CBC", "rc5");
    add_cipher_alias("RC5-CBC", "RC5");

    EVP_add_cipher(EVP_aes_128_ecb());
    EVP_add_cipher(EVP_aes_128_cbc());
    EVP_add_cipher(EVP_aes_128_cfb());
    EVP_add_cipher(EVP_aes_128_cfb1());
    EVP_add_cipher(EVP_aes_128_cfb8());
    EVP_add_cipher(EVP_aes_128_ofb());
    EVP_add_cipher(EVP_aes_128_ctr());
    EVP_add_cipher(EVP_aes_128_gcm());
    EVP_add_cipher(EVP_aes_128_ocb());
    EVP_add_cipher(EVP_aes_128_xts());
    EVP_add_cipher(EVP_aes_128_ccm());
    EVP_add_cipher(EVP_id_aes128_wrap());
    EVP_add_cipher(EVP_id_aes128_wrap_pad());
    add_cipher_alias("AES-128-CBC", "AES128");
    add_cipher_alias("AES-128-CBC", "aes128");
    add_cipher_alias("id-aes128-wrap", "aes128-wrap");
    add_cipher_alias("id-aes128-wrap-pad", "aes128-wrap-pad");
    EVP_add_cipher(EVP_aes_192_ecb());
    EVP_add_cipher(EVP_aes_192_cbc());
    EVP_add_cipher(EVP_aes_192_cfb());
    EVP_add_cipher(EVP_aes_192_cfb1());
    EVP_add_cipher(EVP_aes_192_cfb8());
    EVP_add_cipher(EVP_aes_192_ofb());
    EVP_add_cipher(EVP_aes_192_ctr());
    EVP_add_cipher(EVP_aes_192_gcm());
    EVP_add_cipher(EVP_aes_192_ocb());
    EVP_add_cipher(EVP_aes_192_ccm());
    EVP_add_cipher(EVP_id_aes192_wrap());
    EVP_add_cipher(EVP_id_aes192_wrap_pad());
    add_cipher_alias("AES-192-CBC", "AES192");
    add_cipher_alias("AES-192-CBC", "aes192");
    add_cipher_alias("id-aes192-wrap", "aes192-wrap");
    add_cipher_alias("id-aes192-wrap-pad", "aes192-wrap-pad");
    EVP_add_cipher(EVP_aes_256_ecb());
    EVP_add_cipher(EVP_aes_256_cbc());
    EVP_add_cipher(EVP_aes_256_cfb());
    EVP_add_cipher(EVP_aes_256_cfb1());
    EVP_add_cipher(EVP_aes_256_cfb8());
    EVP_add_cipher(EVP_aes_256_ofb());
    EVP_add_cipher(EVP_aes_256_ctr());
    EVP_add_cipher(EVP_aes_256_gcm());
    EVP_add_cipher(EVP_aes_256_ocb());
    EVP_add_cipher(EVP_aes_256_xts());
    EVP_add_cipher(EVP_aes_256_ccm());
    EVP_add_cipher(EVP_id_aes256_wrap());
    EVP_add_cipher(EVP_id_aes256_wrap_pad());
    add_cipher_alias("AES-256-CBC", "AES256");
    add_cipher_alias("AES-256-CBC", "aes256");
    add_cipher_alias("id-aes256-wrap", "aes256-wrap");
    add_cipher_alias("id-aes256-wrap-pad", "aes256-wrap-pad");
    // These have no record: the additions are refused.
    EVP_add_cipher(EVP_aes_128_cbc_hmac_sha1());
    EVP_add_cipher(EVP_aes_256_cbc_hmac_sha1());
    EVP_add_cipher(EVP_aes_128_cbc_hmac_sha256());
    EVP_add_cipher(EVP_aes_256_cbc_hmac_sha256());

    EVP_add_cipher(EVP_aria_128_ecb());
    EVP_add_cipher(EVP_aria_128_cbc());
    EVP_add_cipher(EVP_aria_128_cfb());
    EVP_add_cipher(EVP_aria_128_cfb1());
    EVP_add_cipher(EVP_aria_128_cfb8());
    EVP_add_cipher(EVP_aria_128_ctr());
    EVP_add_cipher(EVP_aria_128_ofb());
    EVP_add_cipher(EVP_aria_128_gcm());
    EVP_add_cipher(EVP_aria_128_ccm());
    add_cipher_alias("ARIA-128-CBC", "ARIA128");
    add_cipher_alias("ARIA-128-CBC", "aria128");
    EVP_add_cipher(EVP_aria_192_ecb());
    EVP_add_cipher(EVP_aria_192_cbc());
    EVP_add_cipher(EVP_aria_192_cfb());
    EVP_add_cipher(EVP_aria_192_cfb1());
    EVP_add_cipher(EVP_aria_192_cfb8());
    EVP_add_cipher(EVP_aria_192_ctr());
    EVP_add_cipher(EVP_aria_192_ofb());
    EVP_add_cipher(EVP_aria_192_gcm());
    EVP_add_cipher(EVP_aria_192_ccm());
    add_cipher_alias("ARIA-192-CBC", "ARIA192");
    add_cipher_alias("ARIA-192-CBC", "aria192");
    EVP_add_cipher(EVP_aria_256_ecb());
    EVP_add_cipher(EVP_aria_256_cbc());
    EVP_add_cipher(EVP_aria_256_cfb());
    EVP_add_cipher(EVP_aria_256_cfb1());
    EVP_add_cipher(EVP_aria_256_cfb8());
    EVP_add_cipher(EVP_aria_256_ctr());
    EVP_add_cipher(EVP_aria_256_ofb());
    EVP_add_cipher(EVP_aria_256_gcm());
    EVP_add_cipher(EVP_aria_256_ccm());
    add_cipher_alias("ARIA-256-CBC", "ARIA256");
    add_cipher_alias("ARIA-256-CBC", "aria256");

    EVP_add_cipher(EVP_camellia_128_ecb());
    EVP_add_cipher(EVP_camellia_128_cbc());
    EVP_add_cipher(EVP_camellia_128_cfb());
    EVP_add_cipher(EVP_camellia_128_cfb1());
    EVP_add_cipher(EVP_camellia_128_cfb8());
    EVP_add_cipher(EVP_camellia_128_ofb());
    add_cipher_alias("CAMELLIA-128-CBC", "CAMELLIA128");
    add_cipher_alias("CAMELLIA-128-CBC", "camellia128");
    EVP_add_cipher(EVP_camellia_192_ecb());
    EVP_add_cipher(EVP_camellia_192_cbc());
    EVP_add_cipher(EVP_camellia_192_cfb());
    EVP_add_cipher(EVP_camellia_192_cfb1());
    EVP_add_cipher(EVP_camellia_192_cfb8());
    EVP_add_cipher(EVP_camellia_192_ofb());
    add_cipher_alias("CAMELLIA-192-CBC", "CAMELLIA192");
    add_cipher_alias("CAMELLIA-192-CBC", "camellia192");
    EVP_add_cipher(EVP_camellia_256_ecb());
    EVP_add_cipher(EVP_camellia_256_cbc());
    EVP_add_cipher(EVP_camellia_256_cfb());
    EVP_add_cipher(EVP_camellia_256_cfb1());
    EVP_add_cipher(EVP_camellia_256_cfb8());
    EVP_add_cipher(EVP_camellia_256_ofb());
    add_cipher_alias("CAMELLIA-256-CBC", "CAMELLIA256");
    add_cipher_alias("CAMELLIA-256-CBC", "camellia256");
    EVP_add_cipher(EVP_camellia_128_ctr());
    EVP_add_cipher(EVP_camellia_192_ctr());
    EVP_add_cipher(EVP_camellia_256_ctr());

    EVP_add_cipher(EVP_chacha20());
    EVP_add_cipher(EVP_chacha20_poly1305());
}

void vnr_add_all_digests(void) {
    EVP_add_digest(EVP_md4());
    EVP_add_digest(EVP_md5());
    add_digest_alias("MD5", "ssl3-md5");
    EVP_add_digest(EVP_md5_sha1());
    EVP_add_digest(EVP_sha1());
    add_digest_alias("SHA1", "ssl3-sha1");
    add_digest_alias("RSA-SHA1", "RSA-SHA1-2");
    EVP_add_digest(EVP_mdc2());
    EVP_add_digest(EVP_ripemd160());
    add_digest_alias("RIPEMD160", "ripemd");
    add_digest_alias("RIPEMD160", "rmd160");
    EVP_add_digest(EVP_sha224());
    EVP_add_digest(EVP_sha256());
    EVP_add_digest(EVP_sha384());
    EVP_add_digest(EVP_sha512());
    EVP_add_digest(EVP_sha512_224());
    EVP_add_digest(EVP_sha512_256());
    EVP_add_digest(EVP_whirlpool());
    EVP_add_digest(EVP_sm3());
    EVP_add_digest(EVP_blake2b512());
    EVP_add_digest(EVP_blake2s256());
    EVP_add_digest(EVP_sha3_224());
    EVP_add_digest(EVP_sha3_256());
    EVP_add_digest(EVP_sha3_384());
    EVP_add_digest(EVP_sha3_512());
    EVP_add_digest(EVP_shake128());
    EVP_add_digest(EVP_shake256());
}

void evp_names_cleanup(void) {
    OBJ_NAME_remove_type(OBJ_NAME_TYPE_KDF_METH);
    OBJ_NAME_remove_type(OBJ_NAME_TYPE_CIPHER_METH);
    OBJ_NAME_remove_type(OBJ_NAME_TYPE_MD_METH);
    OBJ_NAME_remove_type(-1);
    EVP_PBE_release_added();
    OBJ_sigid_table_cleanup();
}

// The first use of a context's name map takes the numeric types of every
// record of the name table, an alias standing for its target's record.
namespace {

struct import_arg {
    void (*fn)(int type, void *arg);
    void *arg;
    int kind;
};

void import_entry(const OBJ_NAME *nm, void *varg) {
    auto *a = static_cast<import_arg *>(varg);
    const char *data = OBJ_NAME_lookup(nm->name, a->kind);
    if (!data) return;
    int type = a->kind == OBJ_NAME_TYPE_CIPHER_METH ? EVP_CIPHER_get_nid(reinterpret_cast<const EVP_CIPHER *>(data))
                                                    : EVP_MD_get_type(reinterpret_cast<const EVP_MD *>(data));
    a->fn(type, a->arg);
}

// The legacy cipher and digest types that a new name map imports, which
// the start-up hook registers with the name map.
void each_legacy_cipher_type(void (*fn)(int type, void *arg), void *arg) {
    import_arg a{fn, arg, OBJ_NAME_TYPE_CIPHER_METH};
    OBJ_NAME_for_each_sorted(OBJ_NAME_TYPE_CIPHER_METH, import_entry, &a);
}

void each_legacy_digest_type(void (*fn)(int type, void *arg), void *arg) {
    import_arg a{fn, arg, OBJ_NAME_TYPE_MD_METH};
    OBJ_NAME_for_each_sorted(OBJ_NAME_TYPE_MD_METH, import_entry, &a);
}

}  // namespace

// The library's clean-up of the symmetric front end.
void vnr_evp_cleanup(void) { evp_names_cleanup(); }

namespace {

void no_ciphers(void) { vnr_init_step_result(VNR_STEP_CIPHERS, 1); }
void ciphers(void) {
    vnr_add_all_ciphers();
    vnr_init_step_result(VNR_STEP_CIPHERS, 1);
}

void no_digests(void) { vnr_init_step_result(VNR_STEP_DIGESTS, 1); }
void digests(void) {
    vnr_add_all_digests();
    vnr_init_step_result(VNR_STEP_DIGESTS, 1);
}

constexpr vnr_init_variants kNames[] = {
    {VNR_STEP_CIPHERS, VELNOR_INIT_NO_ADD_ALL_CIPHERS, no_ciphers, VELNOR_INIT_ADD_ALL_CIPHERS, ciphers},
    {VNR_STEP_DIGESTS, VELNOR_INIT_NO_ADD_ALL_DIGESTS, no_digests, VELNOR_INIT_ADD_ALL_DIGESTS, digests},
};

}  // namespace

// The start-up hook (crypto/evp/CMakeLists.txt's INIT row): in the base
// step, the legacy type lists registered with the name map, the setting of
// default properties with the child providers and the "alg_section"
// configuration module with the configuration; the built-in
// ciphers' and digests' names, each not-adding variant before its adding one.
int vnr_evp_start(uint64_t opts, const VELNOR_INIT_SETTINGS *) {
    if (opts & VELNOR_INIT_BASE_ONLY) {
        vnr_namemap_set_legacy_types(each_legacy_cipher_type, each_legacy_digest_type);
        vnr_provider_child_set_default_properties(evp_set_default_properties_int);
        if (!vnr_conf_register_builtin_module(vnr_evp_add_conf_module)) return 0;
    }
    return vnr_init_run_variants(opts, kNames);
}
