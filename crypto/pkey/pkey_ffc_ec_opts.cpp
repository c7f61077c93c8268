// The DH, DHX, DSA and EC settings of key operation contexts: parameter
// generation (prime and subgroup sizes, generator, seed, named group,
// digest), the DH derivation padding and the key derivation applied to a
// DH (RFC 2631 section 2.1) or ECDH (SEC 1 section 3.6.1) shared secret.
// Each checks that the context is in a fitting operation and, for a legacy
// context, that its method is of the family's key type; then it either hands
// a one-entry parameter array to the context's parameter interface or sends
// the legacy control, which the key-context layer passes to a legacy key
// method or translates into the same parameter for a provider.  The
// user keying material handled here is public (RFC 2631 section 2.1.2).

#include <climits>
#include <cstdint>

#include "dravik/dh_ctrl.h"
#include "dravik/dsa.h"
#include "dravik/ec.h"
#include "dravik/evp.h"
#include "dravik/evp_pkey.h"
#include "dravik/params.h"
#include "internal/err.h"
#include "internal/evp_pkey.h"
#include "internal/evp_pkey_settings.h"
#include "internal/mem.h"

namespace {

// The family checks: 1 to go on, -2 (with "command not supported") for a
// null context or one outside the operations of optype, -1 (silent) for a
// legacy method whose key type is neither a nor b; with any_method that
// holds for a context with a key manager too.  fn is the public function
// the entry names.
int check_family(const EVP_PKEY_CTX *ctx, const char *fn, int optype, int a, int b, bool any_method) {
    if (!vnr::pkey_ctx_in_operation(ctx, optype)) {
        VNR_RAISE_IN(fn, ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED);
        return -2;
    }
    if ((any_method || !ctx->keymgmt) && vnr::pkey_ctx_method_other_than(ctx, a, b)) return -1;
    return 1;
}

int dh_paramgen_check(const EVP_PKEY_CTX *ctx, const char *fn) {
    return check_family(ctx, fn, EVP_PKEY_OP_TYPE_GEN, EVP_PKEY_DH, EVP_PKEY_DHX, false);
}

int dh_param_derive_check(const EVP_PKEY_CTX *ctx, const char *fn) {
    return check_family(ctx, fn, EVP_PKEY_OP_DERIVE, EVP_PKEY_DH, EVP_PKEY_DHX, false);
}

// A method of another type is refused whether or not the context also has
// a key manager.
int dsa_paramgen_check(const EVP_PKEY_CTX *ctx, const char *fn) {
    return check_family(ctx, fn, EVP_PKEY_OP_TYPE_GEN, EVP_PKEY_DSA, EVP_PKEY_DSA, true);
}

int ecdh_param_check(const EVP_PKEY_CTX *ctx, const char *fn) {
    return check_family(ctx, fn, EVP_PKEY_OP_DERIVE, EVP_PKEY_EC, EVP_PKEY_EC, false);
}

using family_check = int (*)(const EVP_PKEY_CTX *, const char *);

// How a one-entry array is handed over.
enum class path {
    plain,         // EVP_PKEY_CTX_set_params
    strict,        // every key must be settable, else -2
    strict_raise,  // strict, and its -2 raises "command not supported"
};

// Sets the one parameter p by the path (the check already passed).
int set_checked(EVP_PKEY_CTX *ctx, const char *fn, VNR_PARAM p, path how) {
    VNR_PARAM params[2] = {p, VNR_PARAM_make_end()};
    if (how == path::plain) return EVP_PKEY_CTX_set_params(ctx, params);
    const int ret = evp_pkey_ctx_set_params_strict(ctx, params);
    if (ret == -2 && how == path::strict_raise) VNR_RAISE_IN(fn, ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED);
    return ret;
}

// Runs the check, then sets the one parameter p by the path.
int set_one(EVP_PKEY_CTX *ctx, family_check check, const char *fn, VNR_PARAM p, path how) {
    const int ok = check(ctx, fn);
    if (ok != 1) return ok;
    return set_checked(ctx, fn, p, how);
}

// Reads the one parameter p strictly into *p; -2 (not gettable) raises
// "command not supported".
int get_checked(EVP_PKEY_CTX *ctx, const char *fn, VNR_PARAM *p) {
    VNR_PARAM params[2] = {*p, VNR_PARAM_make_end()};
    const int ret = evp_pkey_ctx_get_params_strict(ctx, params);
    *p = params[0];
    if (ret == -2) VNR_RAISE_IN(fn, ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED);
    return ret;
}

// A bit count from an int: a negative one would become a huge size.
bool bits_ok(int bits, const char *fn) {
    if (bits >= 0) return true;
    VNR_RAISE_IN(fn, ERR_LIB_EVP, ERR_R_PASSED_INVALID_ARGUMENT);
    return false;
}

// Bytes given with their length: a null buffer of non-zero length is not
// read.
bool octets_ok(const void *data, size_t len, const char *fn) {
    if (data || len == 0) return true;
    VNR_RAISE_IN(fn, ERR_LIB_EVP, ERR_R_PASSED_NULL_PARAMETER);
    return false;
}

// A prime or subgroup size in bits under key.
int set_bits(EVP_PKEY_CTX *ctx, family_check check, const char *fn, const char *key, int bits, path how) {
    const int ok = check(ctx, fn);
    if (ok != 1) return ok;
    if (!bits_ok(bits, fn)) return -1;
    size_t value = static_cast<size_t>(bits);
    return set_checked(ctx, fn, VNR_PARAM_make_size_t(key, &value), how);
}

// A generation seed (the provider copies it).
int set_seed(EVP_PKEY_CTX *ctx, family_check check, const char *fn, const unsigned char *seed, size_t len,
             path how) {
    const int ok = check(ctx, fn);
    if (ok != 1) return ok;
    if (!octets_ok(seed, len, fn)) return -1;
    return set_checked(ctx, fn, VNR_PARAM_make_octet_string("seed", const_cast<unsigned char *>(seed), len), how);
}

// The KDF output length (a length below 1 gives -2 without an entry).
int set_kdf_outlen(EVP_PKEY_CTX *ctx, family_check check, const char *fn, int len) {
    const int ok = check(ctx, fn);
    if (ok != 1) return ok;
    if (len <= 0) return -2;
    size_t value = static_cast<size_t>(len);
    return set_checked(ctx, fn, VNR_PARAM_make_size_t("kdf-outlen", &value), path::strict_raise);
}

// The user keying material: on 1 the provider has its copy and the caller's
// buffer is freed; on any other result it stays with the caller.
// The DH setter answers a negative length -1 before any check, as it is
// documented to; the EC setter checks the context first and then refuses
// the length with a reason.
int set0_kdf_ukm(EVP_PKEY_CTX *ctx, family_check check, const char *fn, unsigned char *ukm, int len,
                 bool negative_first) {
    if (len < 0 && negative_first) return -1;
    const int ok = check(ctx, fn);
    if (ok != 1) return ok;
    if (len < 0) VNR_RAISE_RETURN(ERR_LIB_EVP, ERR_R_PASSED_INVALID_ARGUMENT, -1);
    if (!octets_ok(ukm, size_t(len), fn)) return -1;
    // A missing buffer is the empty material.
    unsigned char empty = 0;
    void *data = ukm ? ukm : &empty;
    const int ret = set_checked(ctx, fn, VNR_PARAM_make_octet_string("kdf-ukm", data, size_t(len)),
                                path::strict_raise);
    if (ret == 1) VNR_free(ukm);
    return ret;
}

// The KDF output length: stored and 1 when the provider gave one that fits
// an int (the value starts at all ones, so a length left unwritten is none);
// not_gettable when the context does not list it.
int get_kdf_outlen(EVP_PKEY_CTX *ctx, family_check check, const char *fn, int *plen, int not_gettable) {
    const int ok = check(ctx, fn);
    if (ok != 1) return ok;
    if (!plen) {
        VNR_RAISE_IN(fn, ERR_LIB_EVP, ERR_R_PASSED_NULL_PARAMETER);
        return -1;
    }
    size_t len = SIZE_MAX;
    VNR_PARAM p = VNR_PARAM_make_size_t("kdf-outlen", &len);
    const int ret = get_checked(ctx, fn, &p);
    if (ret == -2) return not_gettable;
    if (ret != 1 || len > size_t(INT_MAX)) return -1;
    *plen = static_cast<int>(len);
    return 1;
}

// The user keying material: its length, *pukm pointing at the provider's
// copy; not_gettable when the context does not list it.
int get0_kdf_ukm(EVP_PKEY_CTX *ctx, family_check check, const char *fn, unsigned char **pukm, int not_gettable) {
    const int ok = check(ctx, fn);
    if (ok != 1) return ok;
    if (!pukm) {
        VNR_RAISE_IN(fn, ERR_LIB_EVP, ERR_R_PASSED_NULL_PARAMETER);
        return -1;
    }
    VNR_PARAM p = VNR_PARAM_make_octet_ptr("kdf-ukm", reinterpret_cast<void **>(pukm), 0);
    const int ret = get_checked(ctx, fn, &p);
    if (ret == -2) return not_gettable;
    if (ret != 1 || p.return_size == VNR_PARAM_UNSET || p.return_size > size_t(INT_MAX)) return -1;
    return static_cast<int>(p.return_size);
}

}  // namespace

extern "C" {

// ---- DH and DHX ----------------------------------------------------------------------------

int EVP_PKEY_CTX_set_dh_paramgen_generator(EVP_PKEY_CTX *ctx, int gen) {
    return set_one(ctx, dh_paramgen_check, __func__, VNR_PARAM_make_int("safeprime-generator", &gen), path::strict);
}

int EVP_PKEY_CTX_set_dh_paramgen_gindex(EVP_PKEY_CTX *ctx, int gindex) {
    return set_one(ctx, dh_paramgen_check, __func__, VNR_PARAM_make_int("gindex", &gindex), path::strict);
}

int EVP_PKEY_CTX_set_dh_paramgen_seed(EVP_PKEY_CTX *ctx, const unsigned char *seed, size_t seedlen) {
    return set_seed(ctx, dh_paramgen_check, __func__, seed, seedlen, path::strict);
}

int EVP_PKEY_CTX_set_dh_paramgen_pbits(EVP_PKEY_CTX *ctx, int pbits) {
    return set_bits(ctx, dh_paramgen_check, __func__, "pbits", pbits, path::strict);
}

int EVP_PKEY_CTX_set_dh_paramgen_qbits(EVP_PKEY_CTX *ctx, int qbits) {
    return set_bits(ctx, dh_paramgen_check, __func__, "qbits", qbits, path::strict);
}

int EVP_PKEY_CTX_set_dh_paramgen_type(EVP_PKEY_CTX *ctx, int typ) {
    return EVP_PKEY_CTX_ctrl(ctx, EVP_PKEY_DH, EVP_PKEY_OP_PARAMGEN, EVP_PKEY_CTRL_DH_PARAMGEN_TYPE, typ, nullptr);
}

// Both name the group of RFC 5114 section 2 by its number (1, 2 or 3) and
// send the DHX control.
int EVP_PKEY_CTX_set_dh_rfc5114(EVP_PKEY_CTX *ctx, int gen) {
    return EVP_PKEY_CTX_ctrl(ctx, EVP_PKEY_DHX, EVP_PKEY_OP_PARAMGEN, EVP_PKEY_CTRL_DH_RFC5114, gen, nullptr);
}

int EVP_PKEY_CTX_set_dhx_rfc5114(EVP_PKEY_CTX *ctx, int gen) { return EVP_PKEY_CTX_set_dh_rfc5114(ctx, gen); }

int EVP_PKEY_CTX_set_dh_nid(EVP_PKEY_CTX *ctx, int nid) {
    return EVP_PKEY_CTX_ctrl(ctx, EVP_PKEY_DH, EVP_PKEY_OP_TYPE_GEN, EVP_PKEY_CTRL_DH_NID, nid, nullptr);
}

// Only the derivation bit is checked: no key type.
int EVP_PKEY_CTX_set_dh_pad(EVP_PKEY_CTX *ctx, int pad) {
    if (!vnr::pkey_ctx_in_operation(ctx, EVP_PKEY_OP_DERIVE))
        VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED, -2);
    unsigned int value = static_cast<unsigned int>(pad);
    VNR_PARAM params[2] = {VNR_PARAM_make_uint("pad", &value), VNR_PARAM_make_end()};
    return evp_pkey_ctx_set_params_strict(ctx, params);
}

int EVP_PKEY_CTX_set_dh_kdf_type(EVP_PKEY_CTX *ctx, int kdf) {
    return EVP_PKEY_CTX_ctrl(ctx, EVP_PKEY_DHX, EVP_PKEY_OP_DERIVE, EVP_PKEY_CTRL_DH_KDF_TYPE, kdf, nullptr);
}

// p1 -2 asks for the current type.
int EVP_PKEY_CTX_get_dh_kdf_type(EVP_PKEY_CTX *ctx) {
    return EVP_PKEY_CTX_ctrl(ctx, EVP_PKEY_DHX, EVP_PKEY_OP_DERIVE, EVP_PKEY_CTRL_DH_KDF_TYPE, -2, nullptr);
}

int EVP_PKEY_CTX_set0_dh_kdf_oid(EVP_PKEY_CTX *ctx, ASN1_OBJECT *oid) {
    return EVP_PKEY_CTX_ctrl(ctx, EVP_PKEY_DHX, EVP_PKEY_OP_DERIVE, EVP_PKEY_CTRL_DH_KDF_OID, 0, oid);
}

int EVP_PKEY_CTX_get0_dh_kdf_oid(EVP_PKEY_CTX *ctx, ASN1_OBJECT **oid) {
    return EVP_PKEY_CTX_ctrl(ctx, EVP_PKEY_DHX, EVP_PKEY_OP_DERIVE, EVP_PKEY_CTRL_GET_DH_KDF_OID, 0, oid);
}

int EVP_PKEY_CTX_set_dh_kdf_md(EVP_PKEY_CTX *ctx, const EVP_MD *md) {
    return EVP_PKEY_CTX_ctrl(ctx, EVP_PKEY_DHX, EVP_PKEY_OP_DERIVE, EVP_PKEY_CTRL_DH_KDF_MD, 0,
                             const_cast<EVP_MD *>(md));
}

int EVP_PKEY_CTX_get_dh_kdf_md(EVP_PKEY_CTX *ctx, const EVP_MD **md) {
    return EVP_PKEY_CTX_ctrl(ctx, EVP_PKEY_DHX, EVP_PKEY_OP_DERIVE, EVP_PKEY_CTRL_GET_DH_KDF_MD, 0, md);
}

int EVP_PKEY_CTX_set_dh_kdf_outlen(EVP_PKEY_CTX *ctx, int len) {
    return set_kdf_outlen(ctx, dh_param_derive_check, __func__, len);
}

int EVP_PKEY_CTX_get_dh_kdf_outlen(EVP_PKEY_CTX *ctx, int *len) {
    return get_kdf_outlen(ctx, dh_param_derive_check, __func__, len, -1);
}

int EVP_PKEY_CTX_set0_dh_kdf_ukm(EVP_PKEY_CTX *ctx, unsigned char *ukm, int len) {
    return set0_kdf_ukm(ctx, dh_param_derive_check, __func__, ukm, len, true);
}

int EVP_PKEY_CTX_get0_dh_kdf_ukm(EVP_PKEY_CTX *ctx, unsigned char **ukm) {
    return get0_kdf_ukm(ctx, dh_param_derive_check, __func__, ukm, -1);
}

// ---- DSA ----------------------------------------------------------------------------------

int EVP_PKEY_CTX_set_dsa_paramgen_md_props(EVP_PKEY_CTX *ctx, const char *md_name, const char *md_properties) {
    const int ok = dsa_paramgen_check(ctx, __func__);
    if (ok != 1) return ok;
    if (!md_name) VNR_RAISE_RETURN(ERR_LIB_EVP, ERR_R_PASSED_NULL_PARAMETER, -1);
    VNR_PARAM params[3];
    VNR_PARAM *p = params;
    *p++ = VNR_PARAM_make_utf8_string("digest", const_cast<char *>(md_name), 0);
    if (md_properties) *p++ = VNR_PARAM_make_utf8_string("properties", const_cast<char *>(md_properties), 0);
    *p = VNR_PARAM_make_end();
    return EVP_PKEY_CTX_set_params(ctx, params);
}

int EVP_PKEY_CTX_set_dsa_paramgen_md(EVP_PKEY_CTX *ctx, const EVP_MD *md) {
    return EVP_PKEY_CTX_ctrl(ctx, EVP_PKEY_DSA, EVP_PKEY_OP_PARAMGEN, EVP_PKEY_CTRL_DSA_PARAMGEN_MD, 0,
                             const_cast<EVP_MD *>(md));
}

int EVP_PKEY_CTX_set_dsa_paramgen_type(EVP_PKEY_CTX *ctx, const char *name) {
    const int ok = dsa_paramgen_check(ctx, __func__);
    if (ok != 1) return ok;
    if (!name) VNR_RAISE_RETURN(ERR_LIB_EVP, ERR_R_PASSED_NULL_PARAMETER, -1);
    return set_checked(ctx, __func__, VNR_PARAM_make_utf8_string("type", const_cast<char *>(name), 0),
                   path::plain);
}

int EVP_PKEY_CTX_set_dsa_paramgen_gindex(EVP_PKEY_CTX *ctx, int gindex) {
    return set_one(ctx, dsa_paramgen_check, __func__, VNR_PARAM_make_int("gindex", &gindex), path::plain);
}

int EVP_PKEY_CTX_set_dsa_paramgen_seed(EVP_PKEY_CTX *ctx, const unsigned char *seed, size_t seedlen) {
    return set_seed(ctx, dsa_paramgen_check, __func__, seed, seedlen, path::plain);
}

int EVP_PKEY_CTX_set_dsa_paramgen_pbits(EVP_PKEY_CTX *ctx, int pbits) {
    return set_bits(ctx, dsa_paramgen_check, __func__, "pbits", pbits, path::plain);
}

int EVP_PKEY_CTX_set_dsa_paramgen_qbits(EVP_PKEY_CTX *ctx, int qbits) {
    return set_bits(ctx, dsa_paramgen_check, __func__, "qbits", qbits, path::plain);
}

// ---- EC -----------------------------------------------------------------------------------

// An SM2 curve is an SM2 setting: the control goes to SM2 methods.
int EVP_PKEY_CTX_set_ec_paramgen_curve_nid(EVP_PKEY_CTX *ctx, int nid) {
    const int keytype = nid == EVP_PKEY_SM2 ? EVP_PKEY_SM2 : EVP_PKEY_EC;
    return EVP_PKEY_CTX_ctrl(ctx, keytype, EVP_PKEY_OP_TYPE_GEN, EVP_PKEY_CTRL_EC_PARAMGEN_CURVE_NID, nid, nullptr);
}

int EVP_PKEY_CTX_set_ec_param_enc(EVP_PKEY_CTX *ctx, int param_enc) {
    return EVP_PKEY_CTX_ctrl(ctx, EVP_PKEY_EC, EVP_PKEY_OP_TYPE_GEN, EVP_PKEY_CTRL_EC_PARAM_ENC, param_enc, nullptr);
}

// -1 keeps the key's own mode; 0 and 1 switch cofactor ECDH (SEC 1 3.3.2)
// off and on.
int EVP_PKEY_CTX_set_ecdh_cofactor_mode(EVP_PKEY_CTX *ctx, int cofactor_mode) {
    const int ok = ecdh_param_check(ctx, __func__);
    if (ok != 1) return ok;
    if (cofactor_mode < -1 || cofactor_mode > 1) return -2;
    return set_checked(ctx, __func__, VNR_PARAM_make_int("ecdh-cofactor-mode", &cofactor_mode),
                   path::strict_raise);
}

int EVP_PKEY_CTX_get_ecdh_cofactor_mode(EVP_PKEY_CTX *ctx) {
    const int ok = ecdh_param_check(ctx, __func__);
    if (ok != 1) return ok;
    int mode = -1;
    VNR_PARAM p = VNR_PARAM_make_int("ecdh-cofactor-mode", &mode);
    const int ret = get_checked(ctx, __func__, &p);
    if (ret == -2) return -2;
    if (ret != 1) return -1;
    return mode == 0 || mode == 1 ? mode : -1;
}

int EVP_PKEY_CTX_set_ecdh_kdf_type(EVP_PKEY_CTX *ctx, int kdf) {
    return EVP_PKEY_CTX_ctrl(ctx, EVP_PKEY_EC, EVP_PKEY_OP_DERIVE, EVP_PKEY_CTRL_EC_KDF_TYPE, kdf, nullptr);
}

// p1 -2 asks for the current type.
int EVP_PKEY_CTX_get_ecdh_kdf_type(EVP_PKEY_CTX *ctx) {
    return EVP_PKEY_CTX_ctrl(ctx, EVP_PKEY_EC, EVP_PKEY_OP_DERIVE, EVP_PKEY_CTRL_EC_KDF_TYPE, -2, nullptr);
}

int EVP_PKEY_CTX_set_ecdh_kdf_md(EVP_PKEY_CTX *ctx, const EVP_MD *md) {
    return EVP_PKEY_CTX_ctrl(ctx, EVP_PKEY_EC, EVP_PKEY_OP_DERIVE, EVP_PKEY_CTRL_EC_KDF_MD, 0,
                             const_cast<EVP_MD *>(md));
}

int EVP_PKEY_CTX_get_ecdh_kdf_md(EVP_PKEY_CTX *ctx, const EVP_MD **md) {
    return EVP_PKEY_CTX_ctrl(ctx, EVP_PKEY_EC, EVP_PKEY_OP_DERIVE, EVP_PKEY_CTRL_GET_EC_KDF_MD, 0, md);
}

int EVP_PKEY_CTX_set_ecdh_kdf_outlen(EVP_PKEY_CTX *ctx, int len) {
    return set_kdf_outlen(ctx, ecdh_param_check, __func__, len);
}

int EVP_PKEY_CTX_get_ecdh_kdf_outlen(EVP_PKEY_CTX *ctx, int *len) {
    return get_kdf_outlen(ctx, ecdh_param_check, __func__, len, -2);
}

int EVP_PKEY_CTX_set0_ecdh_kdf_ukm(EVP_PKEY_CTX *ctx, unsigned char *ukm, int len) {
    return set0_kdf_ukm(ctx, ecdh_param_check, __func__, ukm, len, false);
}

int EVP_PKEY_CTX_get0_ecdh_kdf_ukm(EVP_PKEY_CTX *ctx, unsigned char **ukm) {
    return get0_kdf_ukm(ctx, ecdh_param_check, __func__, ukm, -2);
}

}  // extern "C"
