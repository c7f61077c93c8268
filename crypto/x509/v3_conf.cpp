// Extensions from configuration text: one name and value make one
// extension (a "critical," marker, the generic DER: and ASN1: forms, or the
// method's own parser), a section makes a list of them, and the building
// context tells parsers where the certificates and the configuration are.

#include "internal/x509v3.h"

#include "dravik/crypto_str.h"
#include "dravik/objects.h"
#include "dravik/x509.h"
#include "dravik/x509_crl.h"

#include "internal/conf.h"
#include "internal/err.h"
#include "internal/handle.h"
#include "internal/mem.h"

#include <cstring>

namespace {

using ext_owner = vnr::handle<X509_EXTENSION, X509_EXTENSION_free>;

// The zero byte is not among these, so skip_blanks stops at the end of the string. The fixed list
// does not depend on the locale, as isspace would.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

const char *skip_blanks(const char *p) {
    while (is_blank(*p)) p++;
    return p;
}

// The two databases: a configuration object, and a bare table read through
// a configuration object made over it for each call.
char *nconf_get_string(void *db, const char *section, const char *name) {
    return NCONF_get_string(static_cast<CONF *>(db), section, name);
}
VELNOR_SK *nconf_get_section(void *db, const char *section) {
    return NCONF_get_section(static_cast<CONF *>(db), section);
}
char *table_get_string(void *db, const char *section, const char *name) {
    return CONF_table_get_string(static_cast<VELNOR_LH *>(db), section, name);
}
VELNOR_SK *table_get_section(void *db, const char *section) {
    return CONF_table_get_section(static_cast<VELNOR_LH *>(db), section);
}
// The null entries are the free functions: what the getters return stays with the database, so
// X509V3_string_free and X509V3_section_free have nothing to do for either table.
constexpr X509V3_CONF_METHOD kNconfMethod = {nconf_get_string, nconf_get_section, nullptr, nullptr};
constexpr X509V3_CONF_METHOD kTableMethod = {table_get_string, table_get_section, nullptr, nullptr};

// An extension whose value is given as hexadecimal bytes (form 1) or as an
// ASN.1 generation string (form 2), under any object name or number.
X509_EXTENSION *v3_generic_extension(const char *ext, const char *value, int crit, int gen_type, X509V3_CTX *ctx) {
    // The 0 lets the text be a registered name or a dotted number, so an extension that has no
    // method can be built this way too.
    vnr::handle<ASN1_OBJECT, ASN1_OBJECT_free> obj(OBJ_txt2obj(ext, 0));
    if (!obj) {
        VNR_RAISE_DATA(ERR_LIB_X509V3, X509V3_R_EXTENSION_NAME_ERROR, "name=%s", ext);
        return nullptr;
    }
    // der stays null if either form fails, which leads both to the one error below. A failed
    // ASN1_generate_v3 skips the block; a negative length from i2d_ASN1_TYPE sets der back to
    // null.
    unsigned char *der = nullptr;
    long len = 0;
    if (gen_type == 1) {
        der = VELNOR_hex_to_buffer(value, &len);
    } else {
        vnr::handle<ASN1_TYPE, ASN1_TYPE_free> typ(ASN1_generate_v3(value, ctx));
        if (typ) {
            const int n = i2d_ASN1_TYPE(typ.get(), &der);
            len = n < 0 ? 0 : n;
            if (n < 0) der = nullptr;
        }
    }
    if (der == nullptr) {
        VNR_RAISE_DATA(ERR_LIB_X509V3, X509V3_R_EXTENSION_VALUE_ERROR, "value=%s", value);
        return nullptr;
    }
    vnr::handle<ASN1_OCTET_STRING, ASN1_OCTET_STRING_free> oct(ASN1_OCTET_STRING_new());
    if (!oct) {
        VNR_free(der);
        VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_ASN1_LIB, nullptr);
    }
    // Hands der to oct, whose handle frees it from here on. Before this call der belongs to this
    // function, which is why the failure exit above frees it by hand.
    ASN1_STRING_adopt(oct.get(), der, static_cast<int>(len));
    return X509_EXTENSION_create_by_OBJ(nullptr, obj.get(), crit, oct.get());
}

// The extension of a NID through its method's parser (v2i, then s2i, then
// r2i) and encoder.
X509_EXTENSION *do_ext_nconf(CONF *conf, X509V3_CTX *ctx, int ext_nid, int crit, const char *value) {
    if (ext_nid == NID_undef) VNR_RAISE_RETURN(ERR_LIB_X509V3, X509V3_R_UNKNOWN_EXTENSION_NAME, nullptr);
    const X509V3_EXT_METHOD *method = X509V3_EXT_get_nid(ext_nid);
    if (method == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509V3, X509V3_R_UNKNOWN_EXTENSION, nullptr);
    void *ext_struc;
    if (method->v2i != nullptr) {
        VELNOR_SK *nval;
        // parsed marks what must be freed. With "@alt" the list is section alt and belongs to
        // conf, so parsed stays null; with "CA:TRUE" the list is made here and both names point to
        // it. Freeing nval instead would destroy a section of the configuration.
        VELNOR_SK *parsed = nullptr;
        if (*value == '@')
            nval = NCONF_get_section(conf, value + 1);
        else
            nval = parsed = X509V3_parse_list(value);
        if (nval == nullptr || VELNOR_sk_count(nval) <= 0) {
            VNR_RAISE_DATA(ERR_LIB_X509V3, X509V3_R_INVALID_EXTENSION_STRING, "name=%s,section=%s",
                           OBJ_nid2shortname(ext_nid), value);
            X509V3_conf_list_free(parsed);
            return nullptr;
        }
        ext_struc = method->v2i(method, ctx, nval);
        X509V3_conf_list_free(parsed);
    } else if (method->s2i != nullptr) {
        ext_struc = method->s2i(method, ctx, value);
    } else if (method->r2i != nullptr) {
        // An r2i parser is given ctx and not conf, so the database must have been set on the
        // context beforehand with X509V3_set_nconf or X509V3_set_conf_lhash.
        if (ctx == nullptr || ctx->db == nullptr || ctx->db_meth == nullptr)
            VNR_RAISE_RETURN(ERR_LIB_X509V3, X509V3_R_NO_CONFIG_DATABASE, nullptr);
        ext_struc = method->r2i(method, ctx, value);
    } else {
        VNR_RAISE_DATA(ERR_LIB_X509V3, X509V3_R_EXTENSION_SETTING_NOT_SUPPORTED, "name=%s",
                       OBJ_nid2shortname(ext_nid));
        return nullptr;
    }
    if (ext_struc == nullptr) return nullptr;
    // The parsed structure is needed just for encoding and is released whether or not that worked,
    // by its item if the method has one and otherwise by ext_free. A failed encoding shows as a
    // null ext.
    X509_EXTENSION *ext = X509V3_EXT_i2d(ext_nid, crit, ext_struc);
    if (method->it != nullptr)
        ASN1_item_release(static_cast<ASN1_VALUE *>(ext_struc), method->it());
    else if (method->ext_free != nullptr)
        method->ext_free(ext_struc);
    return ext;
}

// The critical marker and the generic forms; what remains of the value in
// *rest.  1 for critical.
int read_marker(const char **value) {
    // The match is exact and at the start of the text: "critical, CA:TRUE" gives 1 and leaves
    // "CA:TRUE", while "critical" without a comma is left as it is. The marker has to be read
    // before generic_form, since in "critical,DER:0500" the form comes second.
    if (std::strncmp(*value, "critical,", 9) != 0) return 0;
    *value = skip_blanks(*value + 9);
    return 1;
}

// Returns 1 for "DER:", 2 for "ASN1:" and 0 for neither. The value moves past the prefix and any
// blanks when a form is found and is unchanged for 0.
int generic_form(const char **value) {
    int form = 0;
    if (std::strncmp(*value, "DER:", 4) == 0) {
        *value += 4;
        form = 1;
    } else if (std::strncmp(*value, "ASN1:", 5) == 0) {
        *value += 5;
        form = 2;
    }
    if (form != 0) *value = skip_blanks(*value);
    return form;
}

X509_EXTENSION *ext_nconf_int(CONF *conf, X509V3_CTX *ctx, const char *section, const char *name,
                              const char *value) {
    const int crit = read_marker(&value);
    const char *rest = value;
    if (const int form = generic_form(&rest)) return v3_generic_extension(name, rest, crit, form, ctx);
    // OBJ_sn2nid looks up short names, so this path takes no dotted numbers; an unknown name gives
    // NID_undef, which do_ext_nconf reports.
    X509_EXTENSION *ret = do_ext_nconf(conf, ctx, OBJ_sn2nid(name), crit, value);
    if (ret == nullptr) {
        if (section != nullptr)
            VNR_RAISE_DATA(ERR_LIB_X509V3, X509V3_R_ERROR_IN_EXTENSION, "section=%s, name=%s, value=%s", section,
                           name, value);
        else
            VNR_RAISE_DATA(ERR_LIB_X509V3, X509V3_R_ERROR_IN_EXTENSION, "name=%s, value=%s", name, value);
    }
    return ret;
}

// Where the extensions of a section go: a list, or an object reached
// through its extension operations.
struct ext_sink {
    // What target points to depends on the functions beside it: a VELNOR_SK ** for the list
    // functions, an X509 or an X509_CRL for the others. They cast without a check, so a sink must
    // not mix the sets.
    void *target;
    int (*find)(void *target, const ASN1_OBJECT *obj);  // position or -1
    void (*remove)(void *target, int loc);              // deletes and frees
    int (*append)(void *target, X509_EXTENSION *ext);   // appends a copy
};

int list_find(void *target, const ASN1_OBJECT *obj) {
    return X509v3_get_ext_by_OBJ(*static_cast<VELNOR_SK **>(target), obj, -1);
}
void list_remove(void *target, int loc) {
    X509_EXTENSION_free(X509v3_delete_ext(*static_cast<VELNOR_SK **>(target), loc));
}
// The address of the list pointer is passed on, because adding to a null list creates it and
// stores it there.
int list_append(void *target, X509_EXTENSION *ext) {
    return X509v3_add_ext(static_cast<VELNOR_SK **>(target), ext, -1) != nullptr;
}

// A certificate's and a revocation list's extensions, through their own
// list operations.
int cert_find(void *target, const ASN1_OBJECT *obj) { return X509_get_ext_by_OBJ(static_cast<X509 *>(target), obj, -1); }
void cert_remove(void *target, int loc) { X509_EXTENSION_free(X509_delete_ext(static_cast<X509 *>(target), loc)); }
int cert_append(void *target, X509_EXTENSION *ext) { return X509_add_ext(static_cast<X509 *>(target), ext, -1); }
int crl_find(void *target, const ASN1_OBJECT *obj) {
    return X509_CRL_get_ext_by_OBJ(static_cast<X509_CRL *>(target), obj, -1);
}
void crl_remove(void *target, int loc) {
    X509_EXTENSION_free(X509_CRL_delete_ext(static_cast<X509_CRL *>(target), loc));
}
int crl_append(void *target, X509_EXTENSION *ext) { return X509_CRL_add_ext(static_cast<X509_CRL *>(target), ext, -1); }

// Returns 1 when each entry was built and stored, and 0 at the first failure; extensions appended
// before that stay in the target. With a null sink the entries are built and thrown away, which
// checks a section without storing anything.
int add_section(CONF *conf, X509V3_CTX *ctx, const char *section, const ext_sink *sink) {
    VELNOR_SK *nval = NCONF_get_section(conf, section);
    if (nval == nullptr) return 0;
    const int n = VELNOR_sk_count(nval);
    // The subject key identifier is built first: the authority key
    // identifier may read it (RFC 5280 4.2.1.1).
    int akid = -1, skid = -1;
    for (int i = 0; i < n; i++) {
        const auto *val = static_cast<const CONF_VALUE *>(VELNOR_sk_get(nval, i));
        if (std::strcmp(val->name, "authorityKeyIdentifier") == 0) akid = i;
        if (std::strcmp(val->name, "subjectKeyIdentifier") == 0) skid = i;
    }
    const bool swap = akid >= 0 && skid >= 0 && akid < skid;
    for (int i = 0; i < n; i++) {
        // Exchanges the two positions and keeps the others. With akid 1, skid 3 and four entries
        // the order becomes 0, 3, 2, 1.
        const int at = !swap ? i : i == akid ? skid : i == skid ? akid : i;
        const auto *val = static_cast<const CONF_VALUE *>(VELNOR_sk_get(nval, at));
        ext_owner ext(ext_nconf_int(conf, ctx, val->section, val->name, val->value));
        if (!ext) return 0;
        if (sink == nullptr) continue;
        // The search runs again after each removal until nothing is found, so several old
        // extensions with this object all go. It also means that, of two entries in one section
        // with the same object, the later one is kept.
        if (ctx != nullptr && ctx->flags == X509V3_CTX_REPLACE)
            for (int loc; (loc = sink->find(sink->target, X509_EXTENSION_get_object(ext.get()))) >= 0;)
                sink->remove(sink->target, loc);
        if (!sink->append(sink->target, ext.get())) return 0;
    }
    return 1;
}

// A configuration object over a bare table for one call.
struct table_conf {
    CONF conf;
    // The object lives on the stack of the wrapper that makes it, so a pointer to it must not be
    // kept past the call, for example in a context.
    explicit table_conf(VELNOR_LH *table) { CONF_table_object_init(&conf, table); }
};

}  // namespace

extern "C" {

// ---- the context ---------------------------------------------------------------------

void X509V3_set_ctx(X509V3_CTX *ctx, X509 *issuer, X509 *subject, X509_REQ *req, X509_CRL *crl, int flags) {
    if (ctx == nullptr) {
        VNR_RAISE(ERR_LIB_X509V3, ERR_R_PASSED_NULL_PARAMETER);
        return;
    }
    ctx->flags = flags;
    ctx->issuer_cert = issuer;
    ctx->subject_cert = subject;
    ctx->subject_req = req;
    ctx->crl = crl;
    // Database and key are cleared, so X509V3_set_nconf, X509V3_set_conf_lhash and
    // X509V3_set_issuer_pkey have to be called after this function; calling it again drops what
    // they set.
    ctx->db_meth = nullptr;
    ctx->db = nullptr;
    ctx->issuer_pkey = nullptr;
}

void X509V3_set_nconf(X509V3_CTX *ctx, CONF *conf) {
    if (ctx == nullptr) {
        VNR_RAISE(ERR_LIB_X509V3, ERR_R_PASSED_NULL_PARAMETER);
        return;
    }
    // Getter table and database are set together because the getters cast db to their own type.
    // The pointer is stored as it is, so conf has to live as long as the context is used for
    // lookups.
    ctx->db_meth = &kNconfMethod;
    ctx->db = conf;
}

void X509V3_set_conf_lhash(X509V3_CTX *ctx, VELNOR_LH *lhash) {
    if (ctx == nullptr) {
        VNR_RAISE(ERR_LIB_X509V3, ERR_R_PASSED_NULL_PARAMETER);
        return;
    }
    ctx->db_meth = &kTableMethod;
    ctx->db = lhash;
}

int X509V3_set_issuer_pkey(X509V3_CTX *ctx, EVP_PKEY *pkey) {
    if (ctx == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_PASSED_NULL_PARAMETER, 0);
    // A key is accepted once X509V3_set_ctx has given a subject certificate; a null key clears the
    // old one without that condition.
    if (pkey != nullptr && ctx->subject_cert == nullptr)
        VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_PASSED_INVALID_ARGUMENT, 0);
    ctx->issuer_pkey = pkey;
    return 1;
}

char *X509V3_get_string(X509V3_CTX *ctx, const char *section, const char *name) {
    if (ctx == nullptr || ctx->db == nullptr || ctx->db_meth == nullptr || ctx->db_meth->get_string == nullptr)
        VNR_RAISE_RETURN(ERR_LIB_X509V3, X509V3_R_OPERATION_NOT_DEFINED, nullptr);
    return ctx->db_meth->get_string(ctx->db, section, name);
}

VELNOR_SK *X509V3_get_section(X509V3_CTX *ctx, const char *section) {
    if (ctx == nullptr || ctx->db == nullptr || ctx->db_meth == nullptr || ctx->db_meth->get_section == nullptr)
        VNR_RAISE_RETURN(ERR_LIB_X509V3, X509V3_R_OPERATION_NOT_DEFINED, nullptr);
    return ctx->db_meth->get_section(ctx->db, section);
}

void X509V3_string_free(X509V3_CTX *ctx, char *str) {
    if (str == nullptr || ctx == nullptr || ctx->db_meth == nullptr) return;
    if (ctx->db_meth->free_string != nullptr) ctx->db_meth->free_string(ctx->db, str);
}

void X509V3_section_free(X509V3_CTX *ctx, VELNOR_SK *section) {
    if (section == nullptr || ctx == nullptr || ctx->db_meth == nullptr) return;
    if (ctx->db_meth->free_section != nullptr) ctx->db_meth->free_section(ctx->db, section);
}

// ---- one extension -------------------------------------------------------------------

X509_EXTENSION *X509V3_EXT_nconf(CONF *conf, X509V3_CTX *ctx, const char *name, const char *value) {
    return ext_nconf_int(conf, ctx, nullptr, name, value);
}

X509_EXTENSION *X509V3_EXT_nconf_nid(CONF *conf, X509V3_CTX *ctx, int ext_nid, const char *value) {
    const int crit = read_marker(&value);
    const char *rest = value;
    // The generic path wants text, so the NID is turned into its short name, which
    // v3_generic_extension turns back into an object.
    if (const int form = generic_form(&rest))
        return v3_generic_extension(OBJ_nid2shortname(ext_nid), rest, crit, form, ctx);
    return do_ext_nconf(conf, ctx, ext_nid, crit, value);
}

X509_EXTENSION *X509V3_EXT_conf(VELNOR_LH *conf, X509V3_CTX *ctx, const char *name, const char *value) {
    // tmp serves the "@section" values of v2i methods. ctx is not pointed at the table, so r2i
    // methods need an earlier X509V3_set_conf_lhash from the caller.
    table_conf tmp(conf);
    return X509V3_EXT_nconf(&tmp.conf, ctx, name, value);
}

X509_EXTENSION *X509V3_EXT_conf_nid(VELNOR_LH *conf, X509V3_CTX *ctx, int ext_nid, const char *value) {
    table_conf tmp(conf);
    return X509V3_EXT_nconf_nid(&tmp.conf, ctx, ext_nid, value);
}

// ---- a section --------------------------------------------------------------------------

int X509V3_EXT_add_nconf_sk(CONF *conf, X509V3_CTX *ctx, const char *section, VELNOR_SK **sk) {
    const ext_sink sink = {sk, list_find, list_remove, list_append};
    // A null sk becomes a null sink, which asks add_section for a check without storing. The sink
    // is used during the call and not kept, so it can be a local.
    return add_section(conf, ctx, section, sk != nullptr ? &sink : nullptr);
}

int X509V3_EXT_add_nconf(CONF *conf, X509V3_CTX *ctx, const char *section, X509 *cert) {
    const ext_sink sink = {cert, cert_find, cert_remove, cert_append};
    return add_section(conf, ctx, section, cert != nullptr ? &sink : nullptr);
}

int X509V3_EXT_CRL_add_nconf(CONF *conf, X509V3_CTX *ctx, const char *section, X509_CRL *crl) {
    // A null crl, like a null cert above, turns the call into a check of the section.
    const ext_sink sink = {crl, crl_find, crl_remove, crl_append};
    return add_section(conf, ctx, section, crl != nullptr ? &sink : nullptr);
}

int X509V3_EXT_add_conf(VELNOR_LH *conf, X509V3_CTX *ctx, const char *section, X509 *cert) {
    table_conf tmp(conf);
    return X509V3_EXT_add_nconf(&tmp.conf, ctx, section, cert);
}

int X509V3_EXT_CRL_add_conf(VELNOR_LH *conf, X509V3_CTX *ctx, const char *section, X509_CRL *crl) {
    table_conf tmp(conf);
    return X509V3_EXT_CRL_add_nconf(&tmp.conf, ctx, section, crl);
}

}  // extern "C"
