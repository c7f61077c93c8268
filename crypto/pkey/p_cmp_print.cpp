// Operations on whole key objects across their two forms: equality of keys
// and of their domain parameters, missing parameters, copying parameters,
// duplication and printing.  Two provided keys meet in a key manager, two
// legacy keys in their key ASN.1 method; a mixed pair is brought into one
// key manager by exporting one side.  Printing goes through the key
// encoders' text form, else the legacy print functions (or the line naming
// the unsupported algorithm).
//
// Variable time: nothing here computes with key material (the comparisons
// are the key managers' and the methods').

#include "internal/err.h"
#include "internal/evp_methods.h"
#include "internal/evp_pkey.h"
#include "internal/handle.h"

#include "dravik/asn1t.h"
#include "dravik/bio_transport.h"
#include "dravik/encoder.h"
#include "dravik/objects.h"
#include "dravik/x509.h"

namespace {

void *dup_attribute(const void *attr) { return ASN1_item_dup(X509_ATTRIBUTE_item(), attr); }

void free_attribute(void *attr) { ASN1_item_release(static_cast<ASN1_VALUE *>(attr), X509_ATTRIBUTE_item()); }

// The indentation of a print: the transport's own, or a prefix filter put
// in front of a transport that cannot indent.
class print_indent {
public:
    print_indent(BIO *out, int indent) : out_(out) {
        if (indent <= 0) {
            ok_ = true;
            return;
        }
        const long current = BIO_ctrl(out_, BIO_CTRL_GET_INDENT, 0, nullptr);
        saved_ = current < 0 ? 0 : current;
        if (BIO_ctrl(out_, BIO_CTRL_SET_INDENT, indent, nullptr) <= 0) {
            BIO *prefix = BIO_new(BIO_prefix_method());
            if (!prefix) return;
            out_ = BIO_push(prefix, out_);
            pushed_ = true;
        }
        active_ = true;
        ok_ = BIO_ctrl(out_, BIO_CTRL_SET_INDENT, indent, nullptr) > 0;
    }
    ~print_indent() {
        if (!active_) return;
        BIO_ctrl(out_, BIO_CTRL_SET_INDENT, saved_, nullptr);
        if (pushed_) {
            BIO *next = BIO_pop(out_);
            BIO_free(out_);
            out_ = next;
        }
    }
    print_indent(const print_indent &) = delete;
    print_indent &operator=(const print_indent &) = delete;

    explicit operator bool() const { return ok_; }
    BIO *out() const { return out_; }

private:
    BIO *out_;
    long saved_ = 0;
    bool pushed_ = false;
    bool active_ = false;
    bool ok_ = false;
};

int print_pkey(BIO *out, const EVP_PKEY *pkey, int indent, int selection,
               const vnr::callback<EVP_PKEY_asn1_print_fn> *legacy_print, ASN1_PCTX *pctx) {
    print_indent ind(out, indent);
    if (!ind) return 0;
    // The key encoders' text form when one of them takes the key: its
    // result is final.
    ERR_place_mark();
    {
        vnr::handle<VNR_ENCODER_CTX, VNR_ENCODER_CTX_free> ctx(
            VNR_ENCODER_CTX_new_for_pkey(pkey, selection, "TEXT", nullptr, nullptr));
        if (ctx && VNR_ENCODER_CTX_count_encoders(ctx.get()) > 0) {
            ERR_drop_mark();
            return VNR_ENCODER_to_bio(ctx.get(), ind.out());
        }
    }
    // Without one, what the context refused goes: the legacy print
    // function, else the line that names the algorithm.
    ERR_unwind_to_mark();
    if (legacy_print && *legacy_print) return (*legacy_print)(ind.out(), pkey, 0, pctx);
    // A provider-only type has no object: its key manager names it.
    const char *name = pkey->type > 0 ? OBJ_nid2longname(pkey->type) : EVP_PKEY_get0_type_name(pkey);
    BIO_write_indent(ind.out(), 0, 128);
    return BIO_printf(ind.out(), "%s algorithm \"%s\" unsupported\n", "Public Key", name ? name : "") > 0 ? 1 : 0;
}

}  // namespace

int evp_pkey_cmp_any(const EVP_PKEY *a, const EVP_PKEY *b, int selection) {
    if (!a->keymgmt && !b->keymgmt) return -2;
    if (a->keymgmt && b->keymgmt)
        return evp_keymgmt_util_match(const_cast<EVP_PKEY *>(a), const_cast<EVP_PKEY *>(b), selection);
    if (evp_pkey_is_legacy(a) && !EVP_KEYMGMT_is_a(b->keymgmt, OBJ_nid2shortname(a->type))) return -1;
    if (evp_pkey_is_legacy(b) && !EVP_KEYMGMT_is_a(a->keymgmt, OBJ_nid2shortname(b->type))) return -1;

    EVP_KEYMGMT *keymgmt1 = a->keymgmt, *keymgmt2 = b->keymgmt;
    void *keydata1 = a->keydata, *keydata2 = b->keydata;
    void *tmp = nullptr;
    if (keymgmt2 && keymgmt2->match) {
        tmp = evp_pkey_export_to_provider(const_cast<EVP_PKEY *>(a), nullptr, &keymgmt2, nullptr);
        if (tmp) {
            keymgmt1 = keymgmt2;
            keydata1 = tmp;
        }
    }
    if (!tmp && keymgmt1 && keymgmt1->match) {
        tmp = evp_pkey_export_to_provider(const_cast<EVP_PKEY *>(b), nullptr, &keymgmt1, nullptr);
        if (tmp) {
            keymgmt2 = keymgmt1;
            keydata2 = tmp;
        }
    }
    if (keymgmt1 != keymgmt2 || !keymgmt1) return -2;
    return evp_keymgmt_match(keymgmt1, keydata1, keydata2, selection);
}

extern "C" {

int EVP_PKEY_eq(const EVP_PKEY *a, const EVP_PKEY *b) {
    if (a == b) return 1;
    if (!a || !b) return 0;
    if (a->keymgmt || b->keymgmt) {
        // Public keys alone when both hold one, else the key pair.
        const bool both_public = evp_keymgmt_util_has(const_cast<EVP_PKEY *>(a), VNR_KEYMGMT_SELECT_PUBLIC_KEY) &&
                                 evp_keymgmt_util_has(const_cast<EVP_PKEY *>(b), VNR_KEYMGMT_SELECT_PUBLIC_KEY);
        const int selection = VNR_KEYMGMT_SELECT_DOMAIN_PARAMETERS |
                              (both_public ? VNR_KEYMGMT_SELECT_PUBLIC_KEY : VNR_KEYMGMT_SELECT_KEYPAIR);
        return evp_pkey_cmp_any(a, b, selection);
    }
    if (a->type != b->type) return -1;
    if (!a->ameth) return -2;
    // A key typed but without its record equals no key.
    if (!a->pkey || !b->pkey) return 0;
    if (a->ameth->param_cmp) {
        const int ret = a->ameth->param_cmp(a, b);
        if (ret <= 0) return ret;
    }
    if (a->ameth->pub_cmp) return a->ameth->pub_cmp(a, b);
    return -2;
}

int EVP_PKEY_cmp(const EVP_PKEY *a, const EVP_PKEY *b) { return EVP_PKEY_eq(a, b); }

int EVP_PKEY_parameters_eq(const EVP_PKEY *a, const EVP_PKEY *b) {
    if (a->keymgmt || b->keymgmt) return evp_pkey_cmp_any(a, b, VNR_KEYMGMT_SELECT_DOMAIN_PARAMETERS);
    if (a->type != b->type) return -1;
    if (a->ameth && a->ameth->param_cmp) return a->pkey && b->pkey ? a->ameth->param_cmp(a, b) : 0;
    return -2;
}

int EVP_PKEY_cmp_parameters(const EVP_PKEY *a, const EVP_PKEY *b) { return EVP_PKEY_parameters_eq(a, b); }

int EVP_PKEY_missing_parameters(const EVP_PKEY *pkey) {
    if (!pkey) return 0;
    if (pkey->keymgmt)
        return evp_keymgmt_util_has(const_cast<EVP_PKEY *>(pkey), VNR_KEYMGMT_SELECT_DOMAIN_PARAMETERS) ? 0 : 1;
    if (pkey->ameth && pkey->ameth->param_missing) return pkey->pkey ? pkey->ameth->param_missing(pkey) : 1;
    return 0;
}

namespace {

int copy_parameters(EVP_PKEY *to, const EVP_PKEY *from) {
    if (evp_pkey_is_blank(to)) {
        if (evp_pkey_is_legacy(from) ? !EVP_PKEY_set_type(to, from->type)
                                     : !EVP_PKEY_set_type_by_keymgmt(to, from->keymgmt))
            return 0;
    } else if (evp_pkey_is_legacy(to) && to->type != from->type) {
        VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_DIFFERENT_KEY_TYPES, 0);
    }
    if (EVP_PKEY_missing_parameters(from)) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_MISSING_PARAMETERS, 0);
    if (!EVP_PKEY_missing_parameters(to)) {
        if (EVP_PKEY_parameters_eq(to, from) == 1) return 1;
        VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_DIFFERENT_PARAMETERS, 0);
    }
    if (to->keymgmt && from->keymgmt)
        return evp_keymgmt_util_copy(to, const_cast<EVP_PKEY *>(from), VNR_KEYMGMT_SELECT_DOMAIN_PARAMETERS);
    if (to->keymgmt && !to->keydata) {
        EVP_KEYMGMT *to_keymgmt = to->keymgmt;
        void *from_keydata = evp_pkey_export_to_provider(const_cast<EVP_PKEY *>(from), nullptr, &to_keymgmt, nullptr);
        if (!from_keydata) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_DIFFERENT_KEY_TYPES, 0);
        to->keydata = evp_keymgmt_dup(to->keymgmt, from_keydata, VNR_KEYMGMT_SELECT_DOMAIN_PARAMETERS);
        if (!to->keydata) return 0;
        evp_keymgmt_util_cache_pkey(to);
        return 1;
    }
    // A legacy method's parameter copy writes a legacy record: never into
    // a provided key (which would then hold both forms).
    if (evp_pkey_is_provided(to)) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_DIFFERENT_KEY_TYPES, 0);
    if (from->ameth && from->ameth->param_copy) return from->ameth->param_copy(to, from);
    return 0;
}

}  // namespace

int EVP_PKEY_copy_parameters(EVP_PKEY *to, const EVP_PKEY *from) {
    EVP_PKEY *downgraded = nullptr;
    if (evp_pkey_is_legacy(to) && evp_pkey_is_provided(from)) {
        if (!evp_pkey_copy_downgraded(&downgraded, from)) return 0;
        from = downgraded;
    }
    const int ok = copy_parameters(to, from);
    EVP_PKEY_free(downgraded);
    return ok;
}

EVP_PKEY *EVP_PKEY_dup(EVP_PKEY *pkey) {
    if (!pkey) VNR_RAISE_RETURN(ERR_LIB_EVP, ERR_R_PASSED_NULL_PARAMETER, nullptr);
    EVP_PKEY *dup = EVP_PKEY_new();
    if (!dup) return nullptr;
    bool ok = true;
    if (evp_pkey_is_blank(pkey)) {
        // nothing but the extra data and the attributes
    } else if (evp_pkey_is_provided(pkey)) {
        ok = evp_keymgmt_util_copy(dup, pkey, VNR_KEYMGMT_SELECT_ALL) != 0;
    } else if (!pkey->pkey) {
        // Typed but empty: the copy is typed alike.
        ok = EVP_PKEY_set_type(dup, pkey->type) != 0;
    } else if (pkey->ameth && pkey->ameth->copy) {
        ok = pkey->ameth->copy(dup, pkey) != 0;
    } else {
        VNR_RAISE(ERR_LIB_EVP, EVP_R_UNSUPPORTED_KEY_TYPE);
        ok = false;
    }
    if (ok) ok = CRYPTO_copy_extra_data(CRYPTO_EXTRA_INDEX_EVP_PKEY, &dup->ex_data, &pkey->ex_data) != 0;
    if (ok && pkey->attributes) {
        dup->attributes = VELNOR_sk_copy_deep(pkey->attributes, dup_attribute, free_attribute);
        ok = dup->attributes != nullptr;
    }
    if (!ok) {
        EVP_PKEY_free(dup);
        return nullptr;
    }
    return dup;
}

int EVP_PKEY_print_public(BIO *out, const EVP_PKEY *pkey, int indent, ASN1_PCTX *pctx) {
    return print_pkey(out, pkey, indent, EVP_PKEY_PUBLIC_KEY, pkey->ameth ? &pkey->ameth->pub_print : nullptr, pctx);
}

int EVP_PKEY_print_private(BIO *out, const EVP_PKEY *pkey, int indent, ASN1_PCTX *pctx) {
    return print_pkey(out, pkey, indent, EVP_PKEY_PRIVATE_KEY, pkey->ameth ? &pkey->ameth->priv_print : nullptr,
                      pctx);
}

int EVP_PKEY_print_params(BIO *out, const EVP_PKEY *pkey, int indent, ASN1_PCTX *pctx) {
    return print_pkey(out, pkey, indent, EVP_PKEY_KEY_PARAMETERS, pkey->ameth ? &pkey->ameth->param_print : nullptr,
                      pctx);
}

}  // extern "C"
