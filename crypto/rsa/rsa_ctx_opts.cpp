// The RSA options of key operation contexts: padding mode, PSS salt length,
// OAEP and MGF1 digests, OAEP label and the key-generation settings.  Each
// either sends a control call (which the key-context layer passes to a
// legacy key method or translates into parameters for a provider) or sets
// and reads typed parameters directly.  No secret inputs.

#include <climits>

#include "dravik/evp.h"
#include "dravik/params.h"
#include "dravik/rsa.h"
#include "internal/err.h"
#include "internal/evp_pkey.h"
#include "internal/evp_pkey_settings.h"
#include "internal/mem.h"

namespace {

// The operation masks of the settings.
constexpr int kOpAny = -1;
constexpr int kOpSig = EVP_PKEY_OP_TYPE_SIG;
// MGF1 serves PSS signatures and OAEP encryption alike, so its settings accept both groups of
// operations.
constexpr int kOpSigCrypt = EVP_PKEY_OP_TYPE_SIG | EVP_PKEY_OP_TYPE_CRYPT;

// -1 for a context bound to a legacy key method of another key type (the
// control would reach a method that does not know it); 0 otherwise.
int foreign_method(const EVP_PKEY_CTX *ctx) {
    return vnr::pkey_ctx_method_other_than(ctx, EVP_PKEY_RSA, EVP_PKEY_RSA_PSS) ? -1 : 0;
}

// The common path of the control-based settings. The method test comes first, so a mismatched
// context gets -1 before a control is sent. The key type goes out as -1, which lets RSA and
// RSA-PSS contexts share these settings; a setting limited to one type calls EVP_PKEY_CTX_ctrl
// itself and names that type.
int rsa_ctrl(EVP_PKEY_CTX *ctx, int optype, int cmd, int p1, void *p2) {
    if (foreign_method(ctx)) return -1;
    return EVP_PKEY_CTX_ctrl(ctx, kOpAny, optype, cmd, p1, p2);
}

// Whether the context serves the key type: -1 accepts RSA and RSA-PSS.
bool type_matches(EVP_PKEY_CTX *ctx, int keytype) {
    if (keytype == kOpAny) return EVP_PKEY_CTX_is_a(ctx, "RSA") || EVP_PKEY_CTX_is_a(ctx, "RSA-PSS");
    // A type other than RSA-PSS is looked up as plain RSA, so a new key type would need its own
    // case here.
    return EVP_PKEY_CTX_is_a(ctx, keytype == EVP_PKEY_RSA_PSS ? "RSA-PSS" : "RSA") != 0;
}

// Whether the context is in one of the operations of the mask.
constexpr auto &in_operation = vnr::pkey_ctx_in_operation;

// Returns -2 for a wrong operation or a missing name, -1 for a key type that does not match, and
// otherwise the result of the setter. The receiver finds the values by mdkey and propkey, and the
// property key differs between settings: "digest-props" for OAEP, "mgf1-properties" for MGF1,
// "properties" for PSS key generation.
int int_set_rsa_md_name(EVP_PKEY_CTX *ctx, int keytype, int optype, const char *mdkey, const char *mdname,
                        const char *propkey, const char *mdprops) {
    if (!in_operation(ctx, optype) || !mdname) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED, -2);
    if (!type_matches(ctx, keytype)) return -1;
    // Room for the digest name, the optional properties and the end marker.
    VNR_PARAM params[3];
    VNR_PARAM *p = params;
    *p++ = VNR_PARAM_make_utf8_string(mdkey, const_cast<char *>(mdname), 0);
    // Without a key manager the properties are dropped silently and the digest name is sent alone.
    if (ctx->keymgmt && mdprops && propkey) *p++ = VNR_PARAM_make_utf8_string(propkey, const_cast<char *>(mdprops), 0);
    *p = VNR_PARAM_make_end();
    return evp_pkey_ctx_set_params_strict(ctx, params);
}

// The name is written to the caller's buffer, whose capacity is size. The failure codes match the
// setter's; a null buffer counts as an unsupported command and gives -2.
int int_get_rsa_md_name(EVP_PKEY_CTX *ctx, int keytype, int optype, const char *mdkey, char *buf, size_t size) {
    if (!in_operation(ctx, optype) || !buf) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED, -2);
    if (!type_matches(ctx, keytype)) return -1;
    VNR_PARAM params[2] = {VNR_PARAM_make_utf8_string(mdkey, buf, size), VNR_PARAM_make_end()};
    return evp_pkey_ctx_get_params_strict(ctx, params);
}

}  // namespace

extern "C" {

int RSA_pkey_ctx_ctrl(EVP_PKEY_CTX *ctx, int optype, int cmd, int p1, void *p2) {
    return rsa_ctrl(ctx, optype, cmd, p1, p2);
}

int EVP_PKEY_CTX_set_rsa_padding(EVP_PKEY_CTX *ctx, int pad_mode) {
    return rsa_ctrl(ctx, kOpAny, EVP_PKEY_CTRL_RSA_PADDING, pad_mode, nullptr);
}

// The answer comes back through the pointer argument of the control; the integer argument is
// unused and sent as 0.
int EVP_PKEY_CTX_get_rsa_padding(EVP_PKEY_CTX *ctx, int *pad_mode) {
    return rsa_ctrl(ctx, kOpAny, EVP_PKEY_CTRL_GET_RSA_PADDING, 0, pad_mode);
}

// The length is passed on unchanged, negative values included, so their meaning is left to
// whatever handles the control.
int EVP_PKEY_CTX_set_rsa_pss_saltlen(EVP_PKEY_CTX *ctx, int saltlen) {
    return rsa_ctrl(ctx, kOpSig, EVP_PKEY_CTRL_RSA_PSS_SALTLEN, saltlen, nullptr);
}

int EVP_PKEY_CTX_get_rsa_pss_saltlen(EVP_PKEY_CTX *ctx, int *saltlen) {
    return rsa_ctrl(ctx, kOpSig, EVP_PKEY_CTRL_GET_RSA_PSS_SALTLEN, 0, saltlen);
}

int EVP_PKEY_CTX_set_rsa_mgf1_md(EVP_PKEY_CTX *ctx, const EVP_MD *md) {
    return rsa_ctrl(ctx, kOpSigCrypt, EVP_PKEY_CTRL_RSA_MGF1_MD, 0, const_cast<EVP_MD *>(md));
}

int EVP_PKEY_CTX_get_rsa_mgf1_md(EVP_PKEY_CTX *ctx, const EVP_MD **md) {
    return rsa_ctrl(ctx, kOpSigCrypt, EVP_PKEY_CTRL_GET_RSA_MGF1_MD, 0, md);
}

// Success passes ownership of pubexp to the context or its legacy method, so the caller must not
// free it afterwards; after a failure the caller still owns it. The context is read only once the
// control has succeeded.
int EVP_PKEY_CTX_set_rsa_keygen_pubexp(EVP_PKEY_CTX *ctx, BIGNUM *pubexp) {
    const int ret = rsa_ctrl(ctx, EVP_PKEY_OP_KEYGEN, EVP_PKEY_CTRL_RSA_KEYGEN_PUBEXP, 0, pubexp);
    // A provider context got a copy in its parameters: it keeps e to free.
    if (ret > 0 && ctx->keymgmt) {
        // An exponent kept from an earlier call is released first, so setting a new one does not
        // leak the old.
        BN_free(ctx->rsa_pubexp);
        ctx->rsa_pubexp = pubexp;
    }
    return ret;
}

// The caller keeps pubexp whatever the result, unlike in the function above. The null test must
// come first because the key manager field is read to decide on the copy.
int EVP_PKEY_CTX_set1_rsa_keygen_pubexp(EVP_PKEY_CTX *ctx, BIGNUM *pubexp) {
    if (!ctx) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED, -2);
    // A legacy method takes the number it is given: hand it a copy.
    BIGNUM *e = pubexp;
    const bool copied = !ctx->keymgmt;
    if (copied) {
        e = BN_dup(pubexp);
        if (!e) return 0;
    }
    const int ret = EVP_PKEY_CTX_ctrl(ctx, EVP_PKEY_RSA, EVP_PKEY_OP_KEYGEN, EVP_PKEY_CTRL_RSA_KEYGEN_PUBEXP, 0, e);
    // A method that refused the control did not take the copy, so it is released here; after
    // success it belongs to the method.
    if (copied && ret <= 0) BN_free(e);
    return ret;
}

// Limited to RSA-PSS, the key type whose keys can carry digest restrictions of their own.
int EVP_PKEY_CTX_set_rsa_pss_keygen_md(EVP_PKEY_CTX *ctx, const EVP_MD *md) {
    return EVP_PKEY_CTX_ctrl(ctx, EVP_PKEY_RSA_PSS, EVP_PKEY_OP_KEYGEN, EVP_PKEY_CTRL_MD, 0,
                             const_cast<EVP_MD *>(md));
}

int EVP_PKEY_CTX_set_rsa_pss_keygen_mgf1_md(EVP_PKEY_CTX *ctx, const EVP_MD *md) {
    return EVP_PKEY_CTX_ctrl(ctx, EVP_PKEY_RSA_PSS, EVP_PKEY_OP_KEYGEN, EVP_PKEY_CTRL_RSA_MGF1_MD, 0,
                             const_cast<EVP_MD *>(md));
}

// RSA-PSS keys are for signatures only, so an OAEP setting demands plain RSA and returns -1 for
// other contexts.
int EVP_PKEY_CTX_set_rsa_oaep_md(EVP_PKEY_CTX *ctx, const EVP_MD *md) {
    if (foreign_method(ctx) || !ctx || !EVP_PKEY_CTX_is_a(ctx, "RSA")) return -1;
    return EVP_PKEY_CTX_ctrl(ctx, EVP_PKEY_RSA, EVP_PKEY_OP_TYPE_CRYPT, EVP_PKEY_CTRL_RSA_OAEP_MD, 0,
                             const_cast<EVP_MD *>(md));
}

int EVP_PKEY_CTX_get_rsa_oaep_md(EVP_PKEY_CTX *ctx, const EVP_MD **md) {
    if (foreign_method(ctx) || !ctx || !EVP_PKEY_CTX_is_a(ctx, "RSA")) return -1;
    return EVP_PKEY_CTX_ctrl(ctx, EVP_PKEY_RSA, EVP_PKEY_OP_TYPE_CRYPT, EVP_PKEY_CTRL_GET_RSA_OAEP_MD, 0, md);
}

int EVP_PKEY_CTX_set_rsa_oaep_md_name(EVP_PKEY_CTX *ctx, const char *mdname, const char *mdprops) {
    return int_set_rsa_md_name(ctx, EVP_PKEY_RSA, EVP_PKEY_OP_TYPE_CRYPT, "digest", mdname, "digest-props", mdprops);
}

int EVP_PKEY_CTX_get_rsa_oaep_md_name(EVP_PKEY_CTX *ctx, char *name, size_t namesize) {
    return int_get_rsa_md_name(ctx, EVP_PKEY_RSA, EVP_PKEY_OP_TYPE_CRYPT, "digest", name, namesize);
}

int EVP_PKEY_CTX_set_rsa_mgf1_md_name(EVP_PKEY_CTX *ctx, const char *mdname, const char *mdprops) {
    return int_set_rsa_md_name(ctx, kOpAny, kOpSigCrypt, "mgf1-digest", mdname, "mgf1-properties", mdprops);
}

int EVP_PKEY_CTX_get_rsa_mgf1_md_name(EVP_PKEY_CTX *ctx, char *name, size_t namesize) {
    return int_get_rsa_md_name(ctx, kOpAny, kOpSigCrypt, "mgf1-digest", name, namesize);
}

int EVP_PKEY_CTX_set_rsa_pss_keygen_md_name(EVP_PKEY_CTX *ctx, const char *mdname, const char *mdprops) {
    return int_set_rsa_md_name(ctx, EVP_PKEY_RSA_PSS, EVP_PKEY_OP_KEYGEN, "digest", mdname, "properties", mdprops);
}

// No properties can be given: the null property key leaves just the digest name and the end marker
// in the list.
int EVP_PKEY_CTX_set_rsa_pss_keygen_mgf1_md_name(EVP_PKEY_CTX *ctx, const char *mdname) {
    return int_set_rsa_md_name(ctx, EVP_PKEY_RSA_PSS, EVP_PKEY_OP_KEYGEN, "mgf1-digest", mdname, nullptr, nullptr);
}

int EVP_PKEY_CTX_set_rsa_keygen_bits(EVP_PKEY_CTX *ctx, int bits) {
    if (!in_operation(ctx, EVP_PKEY_OP_TYPE_GEN)) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED, -2);
    if (!type_matches(ctx, kOpAny)) return -1;
    // Tested before the conversion, since -1 would turn into the largest size_t. Zero passes; no
    // minimum size is enforced here.
    if (bits < 0) VNR_RAISE_RETURN(ERR_LIB_EVP, ERR_R_PASSED_INVALID_ARGUMENT, -1);
    size_t value = size_t(bits);
    // The parameter holds the address of value, which therefore has to live until the setter
    // returns.
    VNR_PARAM params[2] = {VNR_PARAM_make_size_t("bits", &value), VNR_PARAM_make_end()};
    return evp_pkey_ctx_set_params_strict(ctx, params);
}

int EVP_PKEY_CTX_set_rsa_keygen_primes(EVP_PKEY_CTX *ctx, int primes) {
    if (!in_operation(ctx, EVP_PKEY_OP_TYPE_GEN)) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED, -2);
    if (!type_matches(ctx, kOpAny)) return -1;
    if (primes < 0) VNR_RAISE_RETURN(ERR_LIB_EVP, ERR_R_PASSED_INVALID_ARGUMENT, -1);
    size_t value = size_t(primes);
    VNR_PARAM params[2] = {VNR_PARAM_make_size_t("primes", &value), VNR_PARAM_make_end()};
    return evp_pkey_ctx_set_params_strict(ctx, params);
}

int EVP_PKEY_CTX_set_rsa_pss_keygen_saltlen(EVP_PKEY_CTX *ctx, int saltlen) {
    if (!in_operation(ctx, EVP_PKEY_OP_TYPE_GEN)) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED, -2);
    if (!type_matches(ctx, EVP_PKEY_RSA_PSS)) return -1;
    // Sent as a signed int, so a negative length arrives as it is instead of being refused like a
    // negative bit or prime count.
    VNR_PARAM params[2] = {VNR_PARAM_make_int("saltlen", &saltlen), VNR_PARAM_make_end()};
    return evp_pkey_ctx_set_params_strict(ctx, params);
}

// Success hands label over: it is freed here, so it must come from the allocator that VNR_free
// serves. After a failure the caller still owns it. For example, a null label with length 0 sets
// the empty label, while a null label with length 5 gives -1.
int EVP_PKEY_CTX_set0_rsa_oaep_label(EVP_PKEY_CTX *ctx, void *label, int llen) {
    if (!in_operation(ctx, EVP_PKEY_OP_TYPE_CRYPT)) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED, -2);
    if (!type_matches(ctx, EVP_PKEY_RSA)) return -1;
    if (llen < 0 || (!label && llen != 0)) VNR_RAISE_RETURN(ERR_LIB_EVP, ERR_R_PASSED_INVALID_ARGUMENT, -1);
    // A missing label is the empty one.
    unsigned char empty = 0;
    void *data = label ? label : &empty;
    VNR_PARAM params[2] = {VNR_PARAM_make_octet_string("oaep-label", data, size_t(llen)), VNR_PARAM_make_end()};
    const int ret = evp_pkey_ctx_set_params_strict(ctx, params);
    if (ret <= 0) return ret;
    // The context copied it.
    VNR_free(label);
    return 1;
}

// Returns the label's length, so 0 is a valid answer for an empty label and only negative results
// are failures. The pointer stored in label refers to memory the caller does not own and must not
// free; on failure label is left untouched.
int EVP_PKEY_CTX_get0_rsa_oaep_label(EVP_PKEY_CTX *ctx, unsigned char **label) {
    if (!in_operation(ctx, EVP_PKEY_OP_TYPE_CRYPT)) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED, -2);
    if (!type_matches(ctx, EVP_PKEY_RSA)) return -1;
    void *p = nullptr;
    VNR_PARAM params[2] = {VNR_PARAM_make_octet_ptr("oaep-label", &p, 0), VNR_PARAM_make_end()};
    if (EVP_PKEY_CTX_get_params(ctx, params) <= 0) return -1;
    const size_t len = params[0].return_size;
    // The call can succeed without the parameter being answered, which leaves the size unset. A
    // length above INT_MAX would not fit the return type and could look like an error code.
    if (len == VNR_PARAM_UNSET || len > size_t(INT_MAX)) return -1;
    *label = static_cast<unsigned char *>(p);
    return static_cast<int>(len);
}

}  // extern "C"
