// Translation between the two vocabularies of key operation settings: the
// numbered control calls (an integer p1 and a pointer p2) and control strings
// that legacy key methods understand, and the typed parameter arrays that
// providers understand.  Four directions:
//
//   1. a control call on a provider-backed context becomes one parameter set
//      or get (evp_pkey_ctx_ctrl_to_param);
//   2. a control string on a provider-backed context becomes one parameter
//      set (evp_pkey_ctx_ctrl_str_to_param);
//   3. parameters set or got on a legacy context become one control call
//      each (evp_pkey_ctx_set_params_to_ctrl / _get_params_to_ctrl);
//   4. parameters got from a legacy key object are answered from its legacy
//      record (evp_pkey_get_params_to_ctrl).
//
// Each direction finds the first matching row of a table (ctrl_params_tables
// .inc, generated from ctrl_params_tables.txt: the row order is the
// precedence), then runs the row's fix-up, or the default conversion, once
// before and once after the call it makes.

#include "internal/evp_pkey.h"

#include "dravik/bio.h"
#include "dravik/bn.h"
#include "dravik/crypto_str.h"
#include "dravik/objects.h"
#include "dravik/params.h"
#include "dravik/rsa.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/text_int.h"

#include <climits>
#include <cstring>

namespace {

enum : int { ACT_NONE = 0, ACT_GET = 1, ACT_SET = 2 };

// The states a fix-up is called in.  3, 6 and 9 (the end of each direction)
// only free the working record's buffer and reach no fix-up.
enum : int {
    PKEY = 0,
    PRE_CTRL_TO_PARAMS = 1,
    POST_CTRL_TO_PARAMS = 2,
    PRE_CTRL_STR_TO_PARAMS = 4,
    POST_CTRL_STR_TO_PARAMS = 5,
    PRE_PARAMS_TO_CTRL = 7,
    POST_PARAMS_TO_CTRL = 8,
};

struct translation;

// The working record of one translation.
struct translation_ctx {
    EVP_PKEY_CTX *pctx;  // null in direction 4
    int action_type;
    int ctrl_cmd;
    const char *ctrl_str;
    int ishex;
    int p1;
    void *p2;  // in direction 4 the key object
    size_t sz;
    VNR_PARAM *params;
    void *orig_p2;
    char name_buf[50];
    void *allocated_buf;
    void *bufp;
    size_t buflen;
    // Where a get control writes its answer (an int, a size or a pointer)
    // when nothing else was prepared: a legacy get control writes through
    // p2, never through null.
    union {
        int i;
        size_t z;
        void *ptr;
    } answer;
};

using fixup_args_fn = int (*)(int state, const translation *t, translation_ctx *ctx);

struct translation {
    int action_type;
    int keytype1;
    int keytype2;
    int optype;
    int ctrl_num;
    const char *ctrl_str;
    const char *ctrl_hexstr;
    const char *param_key;
    unsigned int param_data_type;
    fixup_args_fn fixup_args;
};

struct value_name {
    int number;
    const char *name;  // null: a number without name
};

int default_fixup_args(int state, const translation *t, translation_ctx *ctx);

int fix_cipher(int state, const translation *t, translation_ctx *ctx);
int fix_md(int state, const translation *t, translation_ctx *ctx);
int fix_distid_len(int state, const translation *t, translation_ctx *ctx);
int fix_dh_kdf_type(int state, const translation *t, translation_ctx *ctx);
int fix_ecdh_kdf_type(int state, const translation *t, translation_ctx *ctx);
int fix_oid(int state, const translation *t, translation_ctx *ctx);
int fix_dh_nid(int state, const translation *t, translation_ctx *ctx);
int fix_dh_nid5114(int state, const translation *t, translation_ctx *ctx);
int fix_dh_paramgen_type(int state, const translation *t, translation_ctx *ctx);
int fix_ec_param_enc(int state, const translation *t, translation_ctx *ctx);
int fix_ec_paramgen_curve_nid(int state, const translation *t, translation_ctx *ctx);
int fix_ecdh_cofactor(int state, const translation *t, translation_ctx *ctx);
int fix_rsa_padding_mode(int state, const translation *t, translation_ctx *ctx);
int fix_rsa_pss_saltlen(int state, const translation *t, translation_ctx *ctx);
int fix_hkdf_mode(int state, const translation *t, translation_ctx *ctx);
int fix_group_ecx(int state, const translation *t, translation_ctx *ctx);

int get_payload_group_name(int state, const translation *t, translation_ctx *ctx);
int get_payload_private_key(int state, const translation *t, translation_ctx *ctx);
int get_payload_public_key(int state, const translation *t, translation_ctx *ctx);
int get_payload_public_key_ec(int state, const translation *t, translation_ctx *ctx);
int get_ec_decoded_from_explicit_params(int state, const translation *t, translation_ctx *ctx);
int get_dh_dsa_payload_p(int state, const translation *t, translation_ctx *ctx);
int get_dh_dsa_payload_g(int state, const translation *t, translation_ctx *ctx);
int get_dh_dsa_payload_q(int state, const translation *t, translation_ctx *ctx);
int get_rsa_payload_n(int state, const translation *t, translation_ctx *ctx);
int get_rsa_payload_e(int state, const translation *t, translation_ctx *ctx);
int get_rsa_payload_d(int state, const translation *t, translation_ctx *ctx);

// The RSA components of one kind, by index (0 based).
enum class rsa_part { factor, exponent, coefficient };
int rsa_payload_part(rsa_part part, int index, int state, const translation *t, translation_ctx *ctx);
template <int I>
int get_rsa_payload_factor(int state, const translation *t, translation_ctx *ctx) {
    return rsa_payload_part(rsa_part::factor, I, state, t, ctx);
}
template <int I>
int get_rsa_payload_exponent(int state, const translation *t, translation_ctx *ctx) {
    return rsa_payload_part(rsa_part::exponent, I, state, t, ctx);
}
template <int I>
int get_rsa_payload_coefficient(int state, const translation *t, translation_ctx *ctx) {
    return rsa_payload_part(rsa_part::coefficient, I, state, t, ctx);
}

#include "ctrl_params_tables.inc"

constexpr size_t kCtxRows = sizeof(kCtxTranslations) / sizeof(kCtxTranslations[0]);
constexpr size_t kKeyRows = sizeof(kKeyTranslations) / sizeof(kKeyTranslations[0]);
static_assert(kCtxRows == 86 && kKeyRows == 41, "the translation tables have 86 and 41 rows");

// ---- lookup -------------------------------------------------------------------------------------------

bool serves_keytype(const translation *r, int keytype) {
    if (r->keytype1 == -1) return true;
    // A second key type of 0 means "none": a context without a legacy type
    // (0) matches no single-type row.
    return keytype == r->keytype1 || (r->keytype2 != 0 && keytype == r->keytype2);
}

// The first row of the table that the template matches; the template's
// control string and hex control string both carry the name looked for, and
// on a match the one that did not match is cleared.
const translation *find_translation(translation *tmpl, const translation *table, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const translation *r = &table[i];
        if ((r->keytype1 == -1) != (r->keytype2 == -1)) continue;
        if (r->optype != -1 && (tmpl->optype & r->optype) == 0) continue;
        if (!serves_keytype(r, tmpl->keytype1)) continue;
        if (tmpl->ctrl_num != 0) {
            if (r->ctrl_num != tmpl->ctrl_num) continue;
        } else if (tmpl->ctrl_str != nullptr) {
            if (r->action_type != ACT_NONE && r->action_type != ACT_SET) continue;
            if (r->ctrl_str != nullptr && VELNOR_compare_nocase(tmpl->ctrl_str, r->ctrl_str) == 0) {
                tmpl->ctrl_hexstr = nullptr;
            } else if (r->ctrl_hexstr != nullptr && tmpl->ctrl_hexstr != nullptr &&
                       VELNOR_compare_nocase(tmpl->ctrl_hexstr, r->ctrl_hexstr) == 0) {
                tmpl->ctrl_str = nullptr;
            } else {
                continue;
            }
        } else if (tmpl->param_key != nullptr) {
            if (r->action_type != ACT_NONE && r->action_type != tmpl->action_type) continue;
            if (r->param_key == nullptr || VELNOR_compare_nocase(tmpl->param_key, r->param_key) != 0) continue;
        } else {
            return nullptr;
        }
        return r;
    }
    return nullptr;
}

void cleanup_translation_ctx(translation_ctx *ctx) {
    // The buffer may hold key material (a secret, a key, a private value).
    if (ctx->allocated_buf != nullptr) VNR_clear_free(ctx->allocated_buf, ctx->buflen);
    ctx->allocated_buf = nullptr;
    VELNOR_wipe(ctx->name_buf, sizeof(ctx->name_buf));
}

// ---- the default conversion ---------------------------------------------------------------------------

int default_check(int state, const translation *t, const translation_ctx *) {
    switch (state) {
    case PRE_CTRL_TO_PARAMS:
        if (t == nullptr) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED, -2);
        if (t->param_key == nullptr || t->param_data_type == 0) VNR_RAISE_RETURN(ERR_LIB_EVP, ERR_R_INTERNAL_ERROR, -1);
        break;
    case PRE_CTRL_STR_TO_PARAMS:
        // A control string without row is taken as a parameter key.
        if (t != nullptr) {
            if (t->action_type == ACT_GET) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED, -2);
            if (t->param_key == nullptr || t->param_data_type == 0)
                VNR_RAISE_RETURN(ERR_LIB_EVP, ERR_R_INTERNAL_ERROR, 0);
        }
        break;
    case PRE_PARAMS_TO_CTRL:
    case POST_PARAMS_TO_CTRL:
        if (t == nullptr) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED, -2);
        if (t->ctrl_num == 0 || t->param_data_type == 0) VNR_RAISE_RETURN(ERR_LIB_EVP, ERR_R_INTERNAL_ERROR, -1);
        break;
    default:
        break;
    }
    return 1;
}

// Whether the context's current operation has no provider side yet.
bool provider_side_missing(const EVP_PKEY_CTX *pctx) {
    if ((evp_pkey_ctx_is_sig_op(pctx) || evp_pkey_ctx_is_derive_op(pctx) || evp_pkey_ctx_is_crypt_op(pctx) ||
         evp_pkey_ctx_is_kem_op(pctx)) &&
        pctx->algctx == nullptr)
        return true;
    return (evp_pkey_ctx_is_gen_op(pctx) || evp_pkey_ctx_is_fromdata_op(pctx)) && pctx->genctx == nullptr;
}

// State 1: the parameter from p1/p2.
int build_param_from_ctrl(const translation *t, translation_ctx *ctx) {
    const size_t size = static_cast<size_t>(ctx->p1);
    if (ctx->action_type == ACT_NONE) {
        VNR_RAISE_DATA(ERR_LIB_EVP, ERR_R_UNSUPPORTED, "[action:%d, state:%d]", ctx->action_type,
                       PRE_CTRL_TO_PARAMS);
        return 0;
    }
    if (t->optype != 0 && provider_side_missing(ctx->pctx))
        VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED, -2);
    switch (t->param_data_type) {
    case VNR_PARAM_INTEGER:
        *ctx->params = VNR_PARAM_make_int(t->param_key, &ctx->p1);
        break;
    case VNR_PARAM_UNSIGNED_INTEGER:
        if (ctx->p2 == nullptr) {
            *ctx->params = VNR_PARAM_make_uint(t->param_key, reinterpret_cast<unsigned int *>(&ctx->p1));
            break;
        }
        if (ctx->action_type != ACT_SET) {
            VNR_RAISE_DATA(ERR_LIB_EVP, ERR_R_UNSUPPORTED, "[action:%d, state:%d] trying to get a BIGNUM via ctrl call",
                           ctx->action_type, PRE_CTRL_TO_PARAMS);
            return 0;
        } else {
            const BIGNUM *bn = static_cast<const BIGNUM *>(ctx->p2);
            size_t n = static_cast<size_t>(BN_num_bytes(bn));
            // A zero takes one byte: an empty buffer would read as no value.
            size_t len = n == 0 ? 1 : n;
            ctx->allocated_buf = VNR_alloc(len);
            if (ctx->allocated_buf == nullptr) return 0;
            ctx->buflen = len;
            if (BN_bn2nativepad(bn, static_cast<unsigned char *>(ctx->allocated_buf), static_cast<int>(len)) < 0)
                return 0;
            *ctx->params = VNR_PARAM_make_BN(t->param_key, static_cast<unsigned char *>(ctx->allocated_buf), len);
        }
        break;
    case VNR_PARAM_UTF8_STRING: {
        char *text = static_cast<char *>(ctx->p2);
        *ctx->params = VNR_PARAM_make_utf8_string(t->param_key, text, size == 0 && text ? strlen(text) : size);
        break;
    }
    case VNR_PARAM_OCTET_STRING:
        *ctx->params = VNR_PARAM_make_octet_string(t->param_key, ctx->p2, size);
        break;
    case VNR_PARAM_UTF8_PTR:
        *ctx->params = VNR_PARAM_make_utf8_ptr(t->param_key, static_cast<char **>(ctx->p2), size);
        break;
    case VNR_PARAM_OCTET_PTR:
        *ctx->params = VNR_PARAM_make_octet_ptr(t->param_key, static_cast<void **>(ctx->p2), size);
        break;
    default:
        break;
    }
    return 1;
}

// State 4: the parameter from the control string's text value.
int build_param_from_text(const translation *t, translation_ctx *ctx) {
    if (ctx->action_type != ACT_SET) {
        VNR_RAISE_DATA(ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED, "[action:%d, state:%d] only setting allowed",
                       ctx->action_type, PRE_CTRL_STR_TO_PARAMS);
        return 0;
    }
    const char *given = ctx->ctrl_str;
    if (t != nullptr) {
        ctx->ctrl_str = t->param_key;
        if (ctx->ishex) {
            VELNOR_copy_string(ctx->name_buf, "hex", sizeof(ctx->name_buf));
            VELNOR_append_string(ctx->name_buf, t->param_key, sizeof(ctx->name_buf));
            if (strlen(ctx->name_buf) <= 3) VNR_RAISE_RETURN(ERR_LIB_EVP, ERR_R_INTERNAL_ERROR, -1);
            ctx->ctrl_str = ctx->name_buf;
        }
    }
    const char *value = static_cast<const char *>(ctx->p2);
    const VNR_PARAM *settable = EVP_PKEY_CTX_settable_params(ctx->pctx);
    int exists = 0;
    if (!VNR_PARAM_alloc_from_text(ctx->params, settable, ctx->ctrl_str, value, strlen(value), &exists)) {
        if (!exists) {
            VNR_RAISE_DATA(ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED, "[action:%d, state:%d] name=%s, value=%s",
                           ctx->action_type, PRE_CTRL_STR_TO_PARAMS, given, value);
            return -2;
        }
        return 0;
    }
    ctx->allocated_buf = ctx->params->data;
    ctx->buflen = ctx->params->data_size;
    return 1;
}

// State 7: p1/p2 from the parameter.
int read_param_for_ctrl(const translation *t, translation_ctx *ctx) {
    if (ctx->action_type == ACT_SET) {
        int ret = 0;
        switch (t->param_data_type) {
        case VNR_PARAM_INTEGER:
            ret = VNR_PARAM_get_int(ctx->params, &ctx->p1);
            break;
        case VNR_PARAM_UNSIGNED_INTEGER:
            if (ctx->p2 != nullptr)
                ret = VNR_PARAM_get_BN(ctx->params, static_cast<BIGNUM **>(ctx->p2));
            else
                ret = VNR_PARAM_get_uint(ctx->params, reinterpret_cast<unsigned int *>(&ctx->p1));
            break;
        case VNR_PARAM_UTF8_STRING:
            // Into the buffer a fix-up prepared; without one the control
            // borrows the caller's text, which outlives the call.
            if (ctx->p2 != nullptr) {
                ret = VNR_PARAM_get_utf8_string(ctx->params, static_cast<char **>(ctx->p2), ctx->sz);
            } else {
                const char *text = nullptr;
                ret = VNR_PARAM_get_utf8_string_ptr(ctx->params, &text);
                ctx->p2 = const_cast<char *>(text);
            }
            break;
        case VNR_PARAM_OCTET_STRING: {
            size_t len = 0;
            bool owned = ctx->p2 == nullptr;
            ret = VNR_PARAM_get_octet_string(ctx->params, &ctx->p2, ctx->sz, &len);
            if (ret && owned) {
                ctx->allocated_buf = ctx->p2;
                ctx->buflen = len;
                }
            ctx->p1 = static_cast<int>(len);
            break;
        }
        case VNR_PARAM_OCTET_PTR: {
            const void *ptr = nullptr;
            ret = VNR_PARAM_get_octet_ptr(ctx->params, &ptr, &ctx->sz);
            ctx->p2 = const_cast<void *>(ptr);
            break;
        }
        default:
            VNR_RAISE_DATA(ERR_LIB_EVP, ERR_R_UNSUPPORTED, "[action:%d, state:%d] unknown VNR_PARAM data type %d",
                           ctx->action_type, PRE_PARAMS_TO_CTRL, static_cast<int>(t->param_data_type));
            return 0;
        }
        return ret;
    }
    if (ctx->action_type == ACT_GET) {
        if (t->param_data_type == VNR_PARAM_OCTET_PTR)
            ctx->p2 = &ctx->bufp;
        else if (ctx->p2 == nullptr)
            ctx->p2 = &ctx->answer;
    }
    return 1;
}

// States 0 and 8: the answer into the parameter.
int write_param_from_answer(int state, const translation *t, translation_ctx *ctx) {
    if (ctx->action_type != ACT_GET) return ctx->p1;
    unsigned int type = t->param_data_type;
    if (type == 0) {
        if (t->fixup_args == nullptr) VNR_RAISE_RETURN(ERR_LIB_EVP, ERR_R_INTERNAL_ERROR, 0);
        type = ctx->params->data_type;
    }
    switch (type) {
    case VNR_PARAM_INTEGER:
        return VNR_PARAM_set_int(ctx->params, ctx->p1);
    case VNR_PARAM_UNSIGNED_INTEGER:
        // A get control that was given the answer field (state 7) wrote an
        // int there, not a number: the KDF output lengths.
        if (ctx->p2 == &ctx->answer) {
            if (ctx->answer.i < 0) VNR_RAISE_RETURN(ERR_LIB_EVP, ERR_R_PASSED_INVALID_ARGUMENT, 0);
            return VNR_PARAM_set_uint(ctx->params, static_cast<unsigned int>(ctx->answer.i));
        }
        if (ctx->p2 != nullptr) return VNR_PARAM_set_BN(ctx->params, static_cast<const BIGNUM *>(ctx->p2));
        return VNR_PARAM_set_uint(ctx->params, static_cast<unsigned int>(ctx->p1));
    case VNR_PARAM_UTF8_STRING:
        return VNR_PARAM_set_utf8_string(ctx->params, static_cast<const char *>(ctx->p2));
    case VNR_PARAM_OCTET_STRING:
        return VNR_PARAM_set_octet_string(ctx->params, ctx->p2,
                                          state == PKEY ? ctx->sz : static_cast<size_t>(ctx->p1));
    case VNR_PARAM_OCTET_PTR:
        return VNR_PARAM_set_octet_ptr(ctx->params, ctx->p2 ? *static_cast<void **>(ctx->p2) : nullptr,
                                       state == PKEY ? ctx->sz : static_cast<size_t>(ctx->p1));
    default:
        VNR_RAISE_DATA(ERR_LIB_EVP, ERR_R_UNSUPPORTED, "[action:%d, state:%d] unsupported VNR_PARAM data type %d",
                       ctx->action_type, state, static_cast<int>(type));
        return 0;
    }
}

int default_fixup_args(int state, const translation *t, translation_ctx *ctx) {
    int ret = default_check(state, t, ctx);
    if (ret <= 0) return ret;
    switch (state) {
    case PRE_CTRL_TO_PARAMS:
        return build_param_from_ctrl(t, ctx);
    case POST_CTRL_TO_PARAMS:
        if (ctx->action_type == ACT_GET && t->param_data_type >= VNR_PARAM_UTF8_STRING &&
            t->param_data_type <= VNR_PARAM_OCTET_PTR)
            ctx->p1 = static_cast<int>(ctx->params->return_size);
        return 1;
    case PRE_CTRL_STR_TO_PARAMS:
        return build_param_from_text(t, ctx);
    case POST_CTRL_STR_TO_PARAMS:
        return 1;
    case PRE_PARAMS_TO_CTRL:
        return read_param_for_ctrl(t, ctx);
    case PKEY:
    case POST_PARAMS_TO_CTRL:
        return write_param_from_answer(state, t, ctx);
    default:
        VNR_RAISE_DATA(ERR_LIB_EVP, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED, "[action:%d, state:%d]", ctx->action_type,
                       state);
        return 0;
    }
}

// ---- fix-ups ------------------------------------------------------------------------------------------

// A name and its length in p2/p1 for the default conversion.
void set_name(translation_ctx *ctx, const char *name) {
    ctx->p2 = const_cast<char *>(name);
    ctx->p1 = name ? static_cast<int>(strlen(name)) : 0;
}

// Where a value in the control's form (a number, an object) is to take the
// parameter's form: before a set becomes a parameter, after a get control
// answered.
bool value_to_params_side(int state, const translation_ctx *ctx) {
    return (state == PRE_CTRL_TO_PARAMS && ctx->action_type == ACT_SET) ||
           (state == POST_PARAMS_TO_CTRL && ctx->action_type == ACT_GET);
}

// Where a value in the parameter's form is to take the control's form: after
// a parameter get answered, before a parameter set becomes a control.
bool value_from_params_side(int state, const translation_ctx *ctx) {
    return (state == POST_CTRL_TO_PARAMS && ctx->action_type == ACT_GET) ||
           (state == PRE_PARAMS_TO_CTRL && ctx->action_type == ACT_SET);
}

// A get control's text answer goes to the name buffer; the caller's p2 is
// kept for the converted answer.
void receive_in_name_buf(translation_ctx *ctx) {
    ctx->orig_p2 = ctx->p2;
    ctx->p2 = ctx->name_buf;
    ctx->p1 = sizeof(ctx->name_buf);
}

// The answer a get control wrote through p2 when nothing else was prepared.
bool answered_in_record(const translation_ctx *ctx) { return ctx->p2 == &ctx->answer; }

enum class method_kind { cipher, md };

int fix_cipher_md(method_kind kind, int state, const translation *t, translation_ctx *ctx) {
    int ret = default_check(state, t, ctx);
    if (ret <= 0) return ret;
    auto name_of = [kind](const void *m) -> const char * {
        if (m == nullptr) return nullptr;
        return kind == method_kind::md ? EVP_MD_get0_name(static_cast<const EVP_MD *>(m))
                                       : EVP_CIPHER_get0_name(static_cast<const EVP_CIPHER *>(m));
    };
    if (state == PRE_CTRL_TO_PARAMS && ctx->action_type == ACT_GET) {
        receive_in_name_buf(ctx);
    } else if (state == PRE_CTRL_TO_PARAMS && ctx->action_type == ACT_SET) {
        const char *name = ctx->p2 != nullptr ? name_of(ctx->p2) : OBJ_nid2shortname(ctx->p1);
        if (name == nullptr)
            VNR_RAISE_RETURN(ERR_LIB_EVP, kind == method_kind::md ? EVP_R_INVALID_DIGEST : EVP_R_UNKNOWN_CIPHER, 0);
        set_name(ctx, name);
    } else if (state == POST_PARAMS_TO_CTRL && ctx->action_type == ACT_GET) {
        const void *m = answered_in_record(ctx) ? ctx->answer.ptr : ctx->p2;
        const char *name = name_of(m);
        set_name(ctx, name ? name : "");
    }
    ret = default_fixup_args(state, t, ctx);
    if (ret <= 0) return ret;
    VNR_LIB_CTX *libctx = ctx->pctx ? ctx->pctx->libctx : nullptr;
    auto find = [kind, libctx](const char *name) -> const void * {
        if (name == nullptr) return nullptr;
        if (kind == method_kind::md) return EVP_get_digestbyname_ex(libctx, name);
        return EVP_get_cipherbyname_ex(libctx, name);
    };
    if (state == POST_CTRL_TO_PARAMS && ctx->action_type == ACT_GET) {
        if (ctx->orig_p2 != nullptr) *static_cast<const void **>(ctx->orig_p2) = find(ctx->name_buf);
        ctx->p1 = 1;
    } else if (state == PRE_PARAMS_TO_CTRL && ctx->action_type == ACT_SET) {
        const void *m = find(static_cast<const char *>(ctx->p2));
        if (m == nullptr)
            VNR_RAISE_RETURN(ERR_LIB_EVP, kind == method_kind::md ? EVP_R_INVALID_DIGEST : EVP_R_UNKNOWN_CIPHER, 0);
        ctx->p2 = const_cast<void *>(m);
        ctx->p1 = 0;
    }
    return ret;
}

int fix_cipher(int state, const translation *t, translation_ctx *ctx) {
    return fix_cipher_md(method_kind::cipher, state, t, ctx);
}

int fix_md(int state, const translation *t, translation_ctx *ctx) {
    return fix_cipher_md(method_kind::md, state, t, ctx);
}

int fix_distid_len(int state, const translation *t, translation_ctx *ctx) {
    int ret = default_fixup_args(state, t, ctx);
    if (ret <= 0) return ret;
    if ((state == POST_CTRL_TO_PARAMS || state == POST_CTRL_STR_TO_PARAMS) && ctx->action_type == ACT_GET) {
        *static_cast<size_t *>(ctx->p2) = ctx->sz;
        return 1;
    }
    return 0;
}

// Numbers and names of a value table.
const value_name *value_by_number(const value_name *table, size_t n, int number, bool named_only) {
    for (size_t i = 0; i < n; ++i)
        if (table[i].number == number && (!named_only || table[i].name != nullptr)) return &table[i];
    return nullptr;
}

template <size_t N>
const value_name *value_by_name(const value_name (&table)[N], const char *name, bool ignore_case) {
    if (name == nullptr) return nullptr;
    for (const value_name &v : table) {
        if (v.name == nullptr) continue;
        if (ignore_case ? VELNOR_compare_nocase(v.name, name) == 0 : strcmp(v.name, name) == 0) return &v;
    }
    return nullptr;
}

template <size_t N>
int fix_kdf_type(const value_name (&table)[N], int state, const translation *t, translation_ctx *ctx) {
    if (state == PRE_CTRL_TO_PARAMS) {
        if (ctx->action_type != ACT_NONE) return 0;
        if (ctx->p1 == -2) {
            ctx->p2 = ctx->name_buf;
            ctx->p1 = sizeof(ctx->name_buf);
            ctx->action_type = ACT_GET;
        } else {
            ctx->action_type = ACT_SET;
        }
    }
    int ret = default_check(state, t, ctx);
    if (ret <= 0) return ret;
    if (value_to_params_side(state, ctx)) {
        const value_name *v = value_by_number(table, N, ctx->p1, true);
        if (v == nullptr) return -2;
        set_name(ctx, v->name);
    }
    ret = default_fixup_args(state, t, ctx);
    if (ret <= 0) return ret;
    if (value_from_params_side(state, ctx)) {
        const value_name *v = value_by_name(table, static_cast<const char *>(ctx->p2), true);
        ctx->p1 = v ? v->number : -1;
        ret = v ? 1 : -1;
        ctx->p2 = nullptr;
    } else if (state == PRE_PARAMS_TO_CTRL && ctx->action_type == ACT_GET) {
        ctx->p1 = -2;
    }
    return ret;
}

int fix_dh_kdf_type(int state, const translation *t, translation_ctx *ctx) {
    return fix_kdf_type(kDhKdfTypes, state, t, ctx);
}

int fix_ecdh_kdf_type(int state, const translation *t, translation_ctx *ctx) {
    return fix_kdf_type(kEcdhKdfTypes, state, t, ctx);
}

// The key-wrap algorithm of the X9.42 KDF, as an object on the control side
// and as text on the parameter side.  A get hands the caller (through the
// control's p2) a new object that the caller frees.
int fix_oid(int state, const translation *t, translation_ctx *ctx) {
    int ret = default_check(state, t, ctx);
    if (ret <= 0) return ret;
    if (state == PRE_CTRL_TO_PARAMS && ctx->action_type == ACT_GET) {
        receive_in_name_buf(ctx);
    } else if (value_to_params_side(state, ctx)) {
        const void *obj = answered_in_record(ctx) ? ctx->answer.ptr : ctx->p2;
        if (obj == nullptr ||
            OBJ_obj2text(ctx->name_buf, sizeof(ctx->name_buf), static_cast<const ASN1_OBJECT *>(obj), 0) <= 0)
            VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_INVALID_VALUE, 0);
        ctx->p2 = ctx->name_buf;
        ctx->p1 = 0;
    }
    ret = default_fixup_args(state, t, ctx);
    if (ret <= 0) return ret;
    if (value_from_params_side(state, ctx)) {
        ASN1_OBJECT *obj = OBJ_txt2obj(static_cast<const char *>(ctx->p2 ? ctx->p2 : ctx->name_buf), 0);
        if (obj == nullptr) return 0;
        if (state == POST_CTRL_TO_PARAMS) {
            if (ctx->orig_p2 != nullptr)
                *static_cast<ASN1_OBJECT **>(ctx->orig_p2) = obj;
            else
                ASN1_OBJECT_free(obj);
            ctx->p1 = 1;
        } else {
            ctx->p2 = obj;  // the control takes it
            ctx->p1 = 0;
        }
    }
    return ret;
}

// A control string's decimal text as a number: the whole text, in the int
// range; 0 for no text; false, with "invalid value", for any other text.
bool text_number(const translation_ctx *ctx, int *out) {
    const char *text = static_cast<const char *>(ctx->p2);
    *out = 0;
    if (text == nullptr) return true;
    if (vnr::text_to_int_whole(text, INT_MIN, INT_MAX, out)) return true;
    VNR_RAISE_DATA(ERR_LIB_EVP, EVP_R_INVALID_VALUE, "%s is not a number", text);
    return false;
}

// The DH settings sent as a number and taken by the providers as a name:
// the number of a control (p1), and with text_too that of a control
// string's decimal text, becomes the name name_of gives it; a number
// without a name is refused with "invalid value".
int set_dh_number_by_name(int state, const translation *t, translation_ctx *ctx, int kind, bool text_too) {
    if (ctx->action_type != ACT_SET) return 0;
    int ret = default_check(state, t, ctx);
    if (ret <= 0) return ret;
    if (state == PRE_CTRL_TO_PARAMS || (text_too && state == PRE_CTRL_STR_TO_PARAMS)) {
        int id = ctx->p1;
        if (state == PRE_CTRL_STR_TO_PARAMS && !text_number(ctx, &id)) return 0;
        // The name comes with the family of the row's key type.
        const EVP_PKEY_ASN1_METHOD *family = vnr_pkey_family(t->keytype1, false);
        const char *name = family && family->ctrl_id_name ? family->ctrl_id_name(kind, id) : nullptr;
        if (name == nullptr) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_INVALID_VALUE, 0);
        set_name(ctx, name);
    }
    return default_fixup_args(state, t, ctx);
}

// "dh_param" names the group in its text already; the control sends its id.
int fix_dh_nid(int state, const translation *t, translation_ctx *ctx) {
    return set_dh_number_by_name(state, t, ctx, VNR_PKEY_ID_GROUP, false);
}

// The RFC 5114 group by its number, 1 to 3 (RFC 5114 sections 2.1 to 2.3),
// from the control's argument or its decimal text.
int fix_dh_nid5114(int state, const translation *t, translation_ctx *ctx) {
    return set_dh_number_by_name(state, t, ctx, VNR_PKEY_ID_GROUP, true);
}

int fix_dh_paramgen_type(int state, const translation *t, translation_ctx *ctx) {
    return set_dh_number_by_name(state, t, ctx, VNR_PKEY_ID_PARAMGEN_TYPE, true);
}

int fix_ec_param_enc(int state, const translation *t, translation_ctx *ctx) {
    if (ctx->action_type != ACT_SET) return 0;
    int ret = default_check(state, t, ctx);
    if (ret <= 0) return ret;
    if (state == PRE_CTRL_TO_PARAMS) {
        if (ctx->p1 == 0)
            ctx->p2 = const_cast<char *>("explicit");
        else if (ctx->p1 == 1)
            ctx->p2 = const_cast<char *>("named_curve");
        else
            VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED, -2);
        ctx->p1 = 0;
    }
    ret = default_fixup_args(state, t, ctx);
    if (ret <= 0) return ret;
    if (state == PRE_PARAMS_TO_CTRL) {
        const char *text = static_cast<const char *>(ctx->p2);
        ctx->p2 = nullptr;
        if (text != nullptr && strcmp(text, "explicit") == 0) {
            ctx->p1 = 0;
        } else if (text != nullptr && strcmp(text, "named_curve") == 0) {
            ctx->p1 = 1;
        } else {
            ctx->p1 = -2;
            VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED, -2);
        }
    }
    return ret;
}

int fix_ec_paramgen_curve_nid(int state, const translation *t, translation_ctx *ctx) {
    if (ctx->action_type != ACT_SET) return 0;
    int ret = default_check(state, t, ctx);
    if (ret <= 0) return ret;
    if (state == PRE_CTRL_TO_PARAMS) {
        const char *name = OBJ_nid2shortname(ctx->p1);
        if (name == nullptr) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_INVALID_VALUE, 0);
        ctx->p2 = const_cast<char *>(name);
        ctx->p1 = 0;
    } else if (state == PRE_PARAMS_TO_CTRL) {
        ctx->bufp = ctx->name_buf;
        ctx->p2 = &ctx->bufp;
        ctx->sz = sizeof(ctx->name_buf);
    }
    ret = default_fixup_args(state, t, ctx);
    if (ret <= 0) return ret;
    if (state == PRE_PARAMS_TO_CTRL) {
        ctx->p1 = OBJ_sn2nid(ctx->name_buf);
        ctx->p2 = nullptr;
    }
    return ret;
}

int fix_ecdh_cofactor(int state, const translation *t, translation_ctx *ctx) {
    if (state == PRE_CTRL_TO_PARAMS) {
        if (ctx->action_type != ACT_NONE) return 0;
        ctx->action_type = ctx->p1 == -2 ? ACT_GET : ACT_SET;
    } else if (state == PRE_CTRL_STR_TO_PARAMS) {
        ctx->action_type = ACT_SET;
    } else if (state == PRE_PARAMS_TO_CTRL) {
        if (ctx->action_type == ACT_NONE) return 0;
    } else if (state == POST_PARAMS_TO_CTRL) {
        if (ctx->action_type == ACT_NONE) ctx->action_type = ACT_GET;
    }
    int ret = default_check(state, t, ctx);
    if (ret <= 0) return ret;
    if (state == PRE_CTRL_TO_PARAMS && ctx->action_type == ACT_SET && (ctx->p1 < -1 || ctx->p1 > 1)) return -2;
    ret = default_fixup_args(state, t, ctx);
    if (ret <= 0) return ret;
    if (state == PRE_CTRL_TO_PARAMS && ctx->action_type == ACT_GET) {
        // The mode is received apart: p1 takes the get's result before the
        // answer is read.
        ctx->answer.i = -1;
        *ctx->params = VNR_PARAM_make_int(t->param_key, &ctx->answer.i);
    } else if (state == POST_CTRL_TO_PARAMS && ctx->action_type == ACT_GET) {
        ctx->p1 = ctx->answer.i;
        if (ctx->p1 < 0 || ctx->p1 > 1) {
            ctx->p1 = -1;
            ret = -1;
        }
    } else if (state == PRE_PARAMS_TO_CTRL && ctx->action_type == ACT_GET) {
        ctx->p1 = -2;
    } else if (state == POST_PARAMS_TO_CTRL && ctx->action_type == ACT_GET) {
        // A cofactor mode of 0 is an answer, not a failure.
        ctx->p1 = ret;
    }
    return ret;
}

int fix_rsa_padding_mode(int state, const translation *t, translation_ctx *ctx) {
    int ret = default_check(state, t, ctx);
    if (ret <= 0) return ret;
    if (state == PRE_CTRL_TO_PARAMS && ctx->action_type == ACT_GET) {
        receive_in_name_buf(ctx);
    } else if (state == PRE_CTRL_TO_PARAMS && ctx->action_type == ACT_SET) {
        // The number itself is sent: a provider takes either form, and
        // number 7 has no name.
        *ctx->params = VNR_PARAM_make_int(t->param_key, &ctx->p1);
        return 1;
    } else if (state == POST_PARAMS_TO_CTRL && ctx->action_type == ACT_GET) {
        // The legacy control answers through p2.
        if (answered_in_record(ctx)) ctx->p1 = ctx->answer.i;
        if (ctx->params->data_type == VNR_PARAM_INTEGER || ctx->params->data_type == VNR_PARAM_UNSIGNED_INTEGER)
            return VNR_PARAM_set_int(ctx->params, ctx->p1);
        const value_name *v = value_by_number(kRsaPaddingModes, sizeof(kRsaPaddingModes) / sizeof(kRsaPaddingModes[0]),
                                              ctx->p1, false);
        if (v == nullptr) {
            VNR_RAISE_DATA(ERR_LIB_RSA, RSA_R_UNKNOWN_PADDING_TYPE, "[action:%d, state:%d] padding number %d",
                           ctx->action_type, state, ctx->p1);
            return -2;
        }
        if (v->name == nullptr) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED, -2);
        ctx->p2 = const_cast<char *>(v->name);
    }
    ret = default_fixup_args(state, t, ctx);
    if (ret <= 0) return ret;
    if (value_from_params_side(state, ctx)) {
        const char *name = static_cast<const char *>(ctx->p2);
        const value_name *v = value_by_name(kRsaPaddingModes, name, false);
        ctx->p2 = nullptr;
        if (v == nullptr) {
            VNR_RAISE_DATA(ERR_LIB_RSA, RSA_R_UNKNOWN_PADDING_TYPE, "[action:%d, state:%d] padding name %s",
                           ctx->action_type, state, name ? name : "");
            ctx->p1 = -2;
            return -2;
        }
        if (state == POST_CTRL_TO_PARAMS) {
            if (ctx->orig_p2 != nullptr) *static_cast<int *>(ctx->orig_p2) = v->number;
        } else {
            ctx->p1 = v->number;
        }
    }
    return ret;
}

// A number: its name from the table, else its decimal text.
void number_to_text(const value_name *table, size_t n, translation_ctx *ctx) {
    const value_name *v = value_by_number(table, n, ctx->p1, true);
    if (v != nullptr)
        VELNOR_copy_string(ctx->name_buf, v->name, sizeof(ctx->name_buf));
    else
        BIO_snprintf(ctx->name_buf, sizeof(ctx->name_buf), "%d", ctx->p1);
    ctx->p2 = ctx->name_buf;
    ctx->p1 = static_cast<int>(strlen(ctx->name_buf));
}

int fix_rsa_pss_saltlen(int state, const translation *t, translation_ctx *ctx) {
    constexpr size_t n = sizeof(kRsaPssSaltlens) / sizeof(kRsaPssSaltlens[0]);
    int ret = default_check(state, t, ctx);
    if (ret <= 0) return ret;
    if (state == PRE_CTRL_TO_PARAMS && ctx->action_type == ACT_GET) {
        receive_in_name_buf(ctx);
    } else if (value_to_params_side(state, ctx)) {
        // The legacy control answers through p2.
        if (state == POST_PARAMS_TO_CTRL && answered_in_record(ctx)) ctx->p1 = ctx->answer.i;
        number_to_text(kRsaPssSaltlens, n, ctx);
    }
    ret = default_fixup_args(state, t, ctx);
    if (ret <= 0) return ret;
    if (value_from_params_side(state, ctx)) {
        const char *text = static_cast<const char *>(ctx->p2);
        const value_name *v = value_by_name(kRsaPssSaltlens, text, false);
        int value = 0;
        if (v != nullptr) {
            value = v->number;
        } else if (text != nullptr && !vnr::text_to_int_whole(text, INT_MIN, INT_MAX, &value)) {
            // A text that is not one number in the int range is no salt
            // length: taken as far as it reads, "12abc" would be 12.
            VNR_RAISE_DATA(ERR_LIB_EVP, EVP_R_INVALID_SALT_LENGTH, "[action:%d, state:%d] salt length %s",
                           ctx->action_type, state, text);
            ctx->p2 = nullptr;
            return 0;
        }
        if (state == POST_CTRL_TO_PARAMS) {
            if (ctx->orig_p2 != nullptr) *static_cast<int *>(ctx->orig_p2) = value;
        } else {
            ctx->p1 = value;
        }
        ctx->p2 = nullptr;
    }
    return ret;
}

// The HKDF mode travels as the signed integer "mode" in both directions,
// without a conversion to the mode names: that is what the providers' HKDF
// reads from the integer parameter, and the names reach a provider through
// the control-string path, which types the text by the settable list.  The
// mode table still checks the number on its way out.
int fix_hkdf_mode(int state, const translation *t, translation_ctx *ctx) {
    constexpr size_t n = sizeof(kHkdfModes) / sizeof(kHkdfModes[0]);
    int ret = default_check(state, t, ctx);
    if (ret <= 0) return ret;
    if (state == PRE_CTRL_TO_PARAMS && ctx->action_type == ACT_SET &&
        value_by_number(kHkdfModes, n, ctx->p1, true) == nullptr)
        VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_INVALID_VALUE, 0);
    return default_fixup_args(state, t, ctx);
}

int fix_group_ecx(int state, const translation *, translation_ctx *ctx) {
    switch (state) {
    case PRE_PARAMS_TO_CTRL:
        if (!evp_pkey_ctx_is_gen_op(ctx->pctx)) return 0;
        ctx->action_type = ACT_NONE;
        return 1;
    case POST_PARAMS_TO_CTRL: {
        const char *value = nullptr;
        const char *keytype = ctx->pctx->keytype;
        if (VNR_PARAM_get_utf8_string_ptr(ctx->params, &value) == 0 || keytype == nullptr ||
            VELNOR_compare_nocase(keytype, value) != 0) {
            VNR_RAISE(ERR_LIB_EVP, ERR_R_PASSED_INVALID_ARGUMENT);
            ctx->p1 = 0;
            return 0;
        }
        ctx->p1 = 1;
        return 1;
    }
    default:
        return 0;
    }
}

// ---- key getters (direction 4) --------------------------------------------------------------------------

const EVP_PKEY *key_of(const translation_ctx *ctx) { return static_cast<const EVP_PKEY *>(ctx->p2); }

int base_id(const translation_ctx *ctx) { return EVP_PKEY_get_base_id(key_of(ctx)); }

const void *legacy_record(const translation_ctx *ctx) { return key_of(ctx)->pkey; }

// A big number into the parameter (null: no value, 0).
int write_bn(int state, const translation *t, translation_ctx *ctx, const BIGNUM *bn) {
    if (bn == nullptr) return 0;
    ctx->p2 = const_cast<BIGNUM *>(bn);
    return default_fixup_args(state, t, ctx);
}

// The family of the key's base type (its built-in key ASN.1 method), which
// answers for the legacy record.
const EVP_PKEY_ASN1_METHOD *family_of(const translation_ctx *ctx) { return vnr_pkey_family(base_id(ctx), false); }

// One big number of the legacy record through its family: 1 with *bn set
// (null where the record has none), 0 when the family has no such part.
int family_bn(const translation_ctx *ctx, int part, int index, const BIGNUM **bn) {
    const EVP_PKEY_ASN1_METHOD *family = family_of(ctx);
    *bn = nullptr;
    return family && family->legacy_bn && family->legacy_bn(legacy_record(ctx), part, index, bn);
}

int get_payload_group_name(int, const translation *, translation_ctx *ctx) {
    const EVP_PKEY_ASN1_METHOD *family = family_of(ctx);
    if (family && family->legacy_group) {
        // A key without a named group leaves the parameter as it is; the
        // names of the named groups come with the finite-field family.
        if (family->legacy_group(legacy_record(ctx)) == 0) return 1;
        VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_UNSUPPORTED_KEY_TYPE, 0);
    }
    // EC curve names come with the EC family.
    VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_UNSUPPORTED_KEY_TYPE, 0);
}

// The private and public values of DH, DSA and EC keys, the EC coordinates
// and the explicit-parameters flag come with their families.
int missing_key_family(translation_ctx *) { VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_UNSUPPORTED_KEY_TYPE, 0); }

int get_payload_private_key(int, const translation *, translation_ctx *ctx) {
    if (ctx->params->data_type != VNR_PARAM_UNSIGNED_INTEGER) return 0;
    return missing_key_family(ctx);
}

int get_payload_public_key(int, const translation *, translation_ctx *ctx) { return missing_key_family(ctx); }

int get_payload_public_key_ec(int, const translation *, translation_ctx *ctx) { return missing_key_family(ctx); }

int get_ec_decoded_from_explicit_params(int, const translation *, translation_ctx *ctx) {
    return missing_key_family(ctx);
}

enum class ffc_part { p, q, g };

int get_dh_dsa_payload(ffc_part part, int state, const translation *t, translation_ctx *ctx) {
    if (ctx->params->data_type != VNR_PARAM_UNSIGNED_INTEGER) return 0;
    const BIGNUM *bn = nullptr;
    // A finite-field key (DH or DSA) is one whose family has the prime.
    if (family_bn(ctx, VNR_PKEY_BN_FFC_P, 0, &bn)) {
        // The generators come with the finite-field families.
        if (part == ffc_part::g) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_UNSUPPORTED_KEY_TYPE, 0);
        if (part == ffc_part::q) family_bn(ctx, VNR_PKEY_BN_FFC_Q, 0, &bn);
        return write_bn(state, t, ctx, bn);
    }
    if (part == ffc_part::p) VNR_RAISE(ERR_LIB_EVP, EVP_R_UNSUPPORTED_KEY_TYPE);
    return 0;
}

int get_dh_dsa_payload_p(int state, const translation *t, translation_ctx *ctx) {
    return get_dh_dsa_payload(ffc_part::p, state, t, ctx);
}

int get_dh_dsa_payload_g(int state, const translation *t, translation_ctx *ctx) {
    return get_dh_dsa_payload(ffc_part::g, state, t, ctx);
}

int get_dh_dsa_payload_q(int state, const translation *t, translation_ctx *ctx) {
    return get_dh_dsa_payload(ffc_part::q, state, t, ctx);
}

// An RSA number of the key: an unsigned integer parameter only.
int rsa_payload(int part, int index, int state, const translation *t, translation_ctx *ctx) {
    if (ctx->params->data_type != VNR_PARAM_UNSIGNED_INTEGER) return 0;
    const BIGNUM *bn = nullptr;
    if (!family_bn(ctx, part, index, &bn)) return 0;
    return write_bn(state, t, ctx, bn);
}

int get_rsa_payload_n(int state, const translation *t, translation_ctx *ctx) {
    return rsa_payload(VNR_PKEY_BN_RSA_N, 0, state, t, ctx);
}

int get_rsa_payload_e(int state, const translation *t, translation_ctx *ctx) {
    return rsa_payload(VNR_PKEY_BN_RSA_E, 0, state, t, ctx);
}

int get_rsa_payload_d(int state, const translation *t, translation_ctx *ctx) {
    return rsa_payload(VNR_PKEY_BN_RSA_D, 0, state, t, ctx);
}

int rsa_payload_part(rsa_part part, int index, int state, const translation *t, translation_ctx *ctx) {
    const int bn_part = part == rsa_part::factor     ? VNR_PKEY_BN_RSA_FACTOR
                        : part == rsa_part::exponent ? VNR_PKEY_BN_RSA_EXPONENT
                                                     : VNR_PKEY_BN_RSA_COEFFICIENT;
    return rsa_payload(bn_part, index, state, t, ctx);
}

// ---- the directions ------------------------------------------------------------------------------------

fixup_args_fn fixup_of(const translation *t) {
    return t != nullptr && t->fixup_args != nullptr ? t->fixup_args : default_fixup_args;
}

// Whether the control just sent took over the buffer state 7 allocated for
// it: the "kdf-ukm" sets of DH and EC (controls 0x100b and 0x1009).
bool takes_buffer(const translation *t, const translation_ctx &ctx) {
    return t != nullptr && ctx.action_type == ACT_SET && t->param_data_type == VNR_PARAM_OCTET_STRING &&
           ctx.allocated_buf != nullptr && ctx.allocated_buf == ctx.p2 && strcmp(t->param_key, "kdf-ukm") == 0;
}

int setget_params_to_ctrl(EVP_PKEY_CTX *pctx, int action, VNR_PARAM *params) {
    int keytype = pctx->legacy_keytype;
    int optype = pctx->operation == 0 ? -1 : pctx->operation;
    for (; params != nullptr && params->key != nullptr; ++params) {
        translation tmpl = {};
        tmpl.action_type = action;
        tmpl.keytype1 = tmpl.keytype2 = keytype;
        tmpl.optype = optype;
        tmpl.param_key = params->key;
        const translation *t = find_translation(&tmpl, kCtxTranslations, kCtxRows);
        translation_ctx ctx = {};
        ctx.action_type = action;
        ctx.ctrl_cmd = t != nullptr ? t->ctrl_num : 0;
        ctx.pctx = pctx;
        ctx.params = params;
        fixup_args_fn fixup = fixup_of(t);
        int ret = fixup(PRE_PARAMS_TO_CTRL, t, &ctx);
        // A failed before-state skips the control and the after-state.
        if (ret > 0) {
            if (ctx.action_type != ACT_NONE)
                ret = EVP_PKEY_CTX_ctrl(pctx, keytype, optype, ctx.ctrl_cmd, ctx.p1, ctx.p2);
            // The user-keying-material controls keep the buffer they are
            // handed (freeing the one they held): once sent, the copy made
            // in state 7 is the context's, not the translation's to free.
            if (ret > 0 && takes_buffer(t, ctx)) {
                ctx.allocated_buf = nullptr;
                ctx.buflen = 0;
            }
            // Some controls answer 0 as a valid value (the cofactor mode).
            if (ret >= 0) {
                ctx.p1 = ret;
                int post = fixup(POST_PARAMS_TO_CTRL, t, &ctx);
                // An answer that could not be written is a failure, whatever
                // the control returned.
                ret = post <= 0 ? post : ctx.p1;
            }
        }
        cleanup_translation_ctx(&ctx);
        if (ret <= 0) return 0;
    }
    return 1;
}

}  // namespace

int evp_pkey_ctx_ctrl_to_param(EVP_PKEY_CTX *pctx, int keytype, int optype, int cmd, int p1, void *p2) {
    if (keytype == -1) keytype = pctx->legacy_keytype;
    translation tmpl = {};
    tmpl.ctrl_num = cmd;
    tmpl.keytype1 = tmpl.keytype2 = keytype;
    tmpl.optype = optype;
    const translation *t = find_translation(&tmpl, kCtxTranslations, kCtxRows);
    if (t == nullptr) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED, -2);
    if (pctx->pmeth != nullptr && pctx->pmeth->pkey_id != t->keytype1 && pctx->pmeth->pkey_id != t->keytype2)
        return -1;
    VNR_PARAM params[2] = {VNR_PARAM_make_end(), VNR_PARAM_make_end()};
    translation_ctx ctx = {};
    ctx.action_type = t->action_type;
    ctx.ctrl_cmd = cmd;
    ctx.p1 = p1;
    ctx.p2 = p2;
    ctx.pctx = pctx;
    ctx.params = params;
    fixup_args_fn fixup = fixup_of(t);
    int ret = fixup(PRE_CTRL_TO_PARAMS, t, &ctx);
    if (ret > 0) {
        if (ctx.action_type == ACT_GET)
            ret = evp_pkey_ctx_get_params_strict(pctx, ctx.params);
        else if (ctx.action_type == ACT_SET)
            ret = evp_pkey_ctx_set_params_strict(pctx, ctx.params);
        // A parameter the operation does not list: the control is not one
        // this context takes, as the legacy path reports it.
        if (ret == -2) VNR_RAISE(ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED);
    }
    if (ret > 0) {
        ctx.p1 = ret;
        fixup(POST_CTRL_TO_PARAMS, t, &ctx);
        ret = ctx.p1;
    }
    cleanup_translation_ctx(&ctx);
    return ret;
}

int evp_pkey_ctx_ctrl_str_to_param(EVP_PKEY_CTX *pctx, const char *name, const char *value) {
    if (name == nullptr || value == nullptr) VNR_RAISE_RETURN(ERR_LIB_EVP, ERR_R_PASSED_NULL_PARAMETER, 0);
    translation tmpl = {};
    tmpl.action_type = ACT_SET;
    tmpl.keytype1 = tmpl.keytype2 = pctx->legacy_keytype;
    tmpl.optype = pctx->operation == 0 ? -1 : pctx->operation;
    tmpl.ctrl_str = name;
    tmpl.ctrl_hexstr = name;
    const translation *t = find_translation(&tmpl, kCtxTranslations, kCtxRows);
    VNR_PARAM params[2] = {VNR_PARAM_make_end(), VNR_PARAM_make_end()};
    translation_ctx ctx = {};
    ctx.action_type = t != nullptr ? t->action_type : ACT_SET;
    ctx.ishex = t != nullptr && tmpl.ctrl_hexstr != nullptr;
    ctx.ctrl_str = name;
    ctx.p2 = const_cast<char *>(value);
    ctx.p1 = static_cast<int>(strlen(value));
    ctx.pctx = pctx;
    ctx.params = params;
    fixup_args_fn fixup = fixup_of(t);
    int ret = fixup(PRE_CTRL_STR_TO_PARAMS, t, &ctx);
    if (ret > 0 && ctx.action_type == ACT_SET) ret = evp_pkey_ctx_set_params_strict(pctx, ctx.params);
    if (ret > 0) ret = fixup(POST_CTRL_STR_TO_PARAMS, t, &ctx);
    cleanup_translation_ctx(&ctx);
    return ret;
}

int evp_pkey_ctx_setget_params_to_ctrl(EVP_PKEY_CTX *ctx, int action, VNR_PARAM *params) {
    return setget_params_to_ctrl(ctx, action, params);
}

int evp_pkey_ctx_set_params_to_ctrl(EVP_PKEY_CTX *ctx, const VNR_PARAM *params) {
    if (ctx->keymgmt != nullptr) return 0;
    return setget_params_to_ctrl(ctx, ACT_SET, const_cast<VNR_PARAM *>(params));
}

int evp_pkey_ctx_get_params_to_ctrl(EVP_PKEY_CTX *ctx, VNR_PARAM *params) {
    if (ctx->keymgmt != nullptr) return 0;
    return setget_params_to_ctrl(ctx, ACT_GET, params);
}

int evp_pkey_get_params_to_ctrl(const EVP_PKEY *pkey, VNR_PARAM *params) {
    int ret = 1;
    if (params == nullptr) return 1;
    for (; params->key != nullptr; ++params) {
        translation tmpl = {};
        tmpl.action_type = ACT_GET;
        tmpl.param_key = params->key;
        const translation *t = find_translation(&tmpl, kKeyTranslations, kKeyRows);
        if (t == nullptr || t->fixup_args == nullptr || t->action_type != ACT_GET) return -2;
        translation_ctx ctx = {};
        ctx.action_type = t->action_type;
        ctx.p2 = const_cast<EVP_PKEY *>(pkey);
        ctx.params = params;
        ret = t->fixup_args(PKEY, t, &ctx);
        cleanup_translation_ctx(&ctx);
    }
    return ret;
}

int vnr_ctrl_params_lookup(int table, int action, int keytype, int optype, int cmd, const char *str,
                           const char *key, int *hex) {
    translation tmpl = {};
    tmpl.action_type = action;
    tmpl.keytype1 = tmpl.keytype2 = keytype;
    tmpl.optype = optype;
    tmpl.ctrl_num = cmd;
    tmpl.ctrl_str = str;
    tmpl.ctrl_hexstr = str;
    tmpl.param_key = key;
    const translation *base = table == 0 ? kCtxTranslations : kKeyTranslations;
    const translation *t = find_translation(&tmpl, base, table == 0 ? kCtxRows : kKeyRows);
    if (hex != nullptr) *hex = t != nullptr && str != nullptr && tmpl.ctrl_hexstr != nullptr;
    return t != nullptr ? static_cast<int>(t - base) : -1;
}
