// Store results: the typed result records (names, parameters, public and
// private keys, certificates, revocation lists) with their getters and type
// names, the search criteria, and the result callback that turns a provider
// loader's object description (its parameters) into a result record: a
// name, a key by reference or by value, a certificate or a revocation list.
// A PKCS#12 container is not opened here: its description ends, like any
// other unrecognised one, with "unsupported".
//
// Not constant time: results are public objects; the pass phrase of an
// encrypted PKCS#8 key is wiped and its decrypted bytes freed cleared.

#include "internal/store.h"

#include "dravik/asn1.h"
#include "dravik/crypto_str.h"
#include "dravik/decoder.h"
#include "dravik/err.h"
#include "dravik/evp.h"
#include "dravik/evp_pkey.h"
#include "dravik/pkcs12.h"
#include "dravik/storeerr.h"
#include "dravik/x509.h"
#include "dravik/x509_algor.h"
#include "dravik/x509_crl.h"
#include "internal/encode_decode.h"
#include "internal/err.h"
#include "internal/evp_pkey.h"
#include "internal/handle.h"
#include "internal/mem.h"
#include "internal/param_desc.h"
#include "internal/provider.h"
#include "internal/x509.h"
#include "internal/x509_crl.h"

#include <cstring>

namespace {

// Zeroed memory leaves the members not set here null, so VNR_STORE_INFO_free can take the record
// at once. No error is raised here; new_typed adds the store library's entry for the typed
// constructors.
VNR_STORE_INFO *new_info(int type, void *data) {
    auto *info = static_cast<VNR_STORE_INFO *>(VNR_zalloc(sizeof(VNR_STORE_INFO)));
    if (info == nullptr) return nullptr;
    info->type = type;
    // The payload is written through data but read back as pkey, x509 or crl: these members share
    // storage, and type alone says which reading is valid.
    info->_.data = data;
    return info;
}

// A record taking over the payload; the payload stays the caller's when the
// record cannot be made.
VNR_STORE_INFO *new_typed(int type, void *data) {
    VNR_STORE_INFO *info = new_info(type, data);
    if (info == nullptr) VNR_RAISE_RETURN(ERR_LIB_STORE, ERR_R_STORE_LIB, nullptr);
    return info;
}

// Serves the get0 getters for keys, certificates and revocation lists: a type mismatch gives null
// without an error entry, and a match lends a pointer the record still owns.
void *payload(const VNR_STORE_INFO *info, int type) { return info->type == type ? info->_.data : nullptr; }

// A new reference on the key of a record of the type, or the reason.
EVP_PKEY *key_ref(const VNR_STORE_INFO *info, int type, int reason) {
    if (info->type != type) VNR_RAISE_RETURN(ERR_LIB_STORE, reason, nullptr);
    // The record keeps its own reference, so the caller must free the returned one, and the two
    // may go in either order.
    return EVP_PKEY_up_ref(info->_.pkey) ? info->_.pkey : nullptr;
}

}  // namespace

extern "C" {

// The type is not checked here. A record whose type is none of the six known ones is later freed
// without its data being touched.
VNR_STORE_INFO *VNR_STORE_INFO_new(int type, void *data) { return new_info(type, data); }

// On null the caller still owns name. On success the record frees it with VNR_free, so it must
// come from the library's allocator.
VNR_STORE_INFO *VNR_STORE_INFO_new_NAME(char *name) {
    VNR_STORE_INFO *info = new_typed(VNR_STORE_INFO_NAME, nullptr);
    if (info == nullptr) return nullptr;
    info->_.name.name = name;
    info->_.name.desc = nullptr;
    return info;
}

// The pointer is kept, not copied: after a return of 1 the record owns desc, after 0 it is still
// the caller's.
int VNR_STORE_INFO_set0_NAME_description(VNR_STORE_INFO *info, char *desc) {
    if (info->type != VNR_STORE_INFO_NAME) VNR_RAISE_RETURN(ERR_LIB_STORE, ERR_R_PASSED_INVALID_ARGUMENT, 0);
    info->_.name.desc = desc;
    return 1;
}

// These five constructors raise no reference count. A caller that goes on using the object
// independently of the record needs a reference of its own first.
VNR_STORE_INFO *VNR_STORE_INFO_new_PARAMS(EVP_PKEY *params) { return new_typed(VNR_STORE_INFO_PARAMS, params); }
VNR_STORE_INFO *VNR_STORE_INFO_new_PUBKEY(EVP_PKEY *pubkey) { return new_typed(VNR_STORE_INFO_PUBKEY, pubkey); }
VNR_STORE_INFO *VNR_STORE_INFO_new_PKEY(EVP_PKEY *pkey) { return new_typed(VNR_STORE_INFO_PKEY, pkey); }
VNR_STORE_INFO *VNR_STORE_INFO_new_CERT(X509 *x509) { return new_typed(VNR_STORE_INFO_CERT, x509); }
VNR_STORE_INFO *VNR_STORE_INFO_new_CRL(X509_CRL *crl) { return new_typed(VNR_STORE_INFO_CRL, crl); }

int VNR_STORE_INFO_get_type(const VNR_STORE_INFO *info) { return info->type; }

void *VNR_STORE_INFO_get0_data(int type, const VNR_STORE_INFO *info) { return payload(info, type); }

const char *VNR_STORE_INFO_get0_NAME(const VNR_STORE_INFO *info) {
    return info->type == VNR_STORE_INFO_NAME ? info->_.name.name : nullptr;
}

// Null has two meanings here: the record is not a name, or it is a name without a description.
const char *VNR_STORE_INFO_get0_NAME_description(const VNR_STORE_INFO *info) {
    return info->type == VNR_STORE_INFO_NAME ? info->_.name.desc : nullptr;
}

// Unlike the get0 form, a wrong type raises an error. The copy belongs to the caller and outlives
// the record.
char *VNR_STORE_INFO_get1_NAME(const VNR_STORE_INFO *info) {
    if (info->type != VNR_STORE_INFO_NAME) VNR_RAISE_RETURN(ERR_LIB_STORE, VNR_STORE_R_NOT_A_NAME, nullptr);
    return VNR_strdup(info->_.name.name);
}

char *VNR_STORE_INFO_get1_NAME_description(const VNR_STORE_INFO *info) {
    if (info->type != VNR_STORE_INFO_NAME) VNR_RAISE_RETURN(ERR_LIB_STORE, VNR_STORE_R_NOT_A_NAME, nullptr);
    // A missing description is replaced by a fixed string before copying, so null from this getter
    // means a wrong type or a failed copy, not an absent description.
    return VNR_strdup(info->_.name.desc != nullptr ? info->_.name.desc : "");
}

// Parameters, public keys and private keys all carry an EVP_PKEY, so the record type is what
// separates them: a private key record yields null here and from the public key getter.
EVP_PKEY *VNR_STORE_INFO_get0_PARAMS(const VNR_STORE_INFO *info) {
    return static_cast<EVP_PKEY *>(payload(info, VNR_STORE_INFO_PARAMS));
}
EVP_PKEY *VNR_STORE_INFO_get1_PARAMS(const VNR_STORE_INFO *info) {
    return key_ref(info, VNR_STORE_INFO_PARAMS, VNR_STORE_R_NOT_PARAMETERS);
}
EVP_PKEY *VNR_STORE_INFO_get0_PUBKEY(const VNR_STORE_INFO *info) {
    return static_cast<EVP_PKEY *>(payload(info, VNR_STORE_INFO_PUBKEY));
}
EVP_PKEY *VNR_STORE_INFO_get1_PUBKEY(const VNR_STORE_INFO *info) {
    return key_ref(info, VNR_STORE_INFO_PUBKEY, VNR_STORE_R_NOT_A_PUBLIC_KEY);
}
EVP_PKEY *VNR_STORE_INFO_get0_PKEY(const VNR_STORE_INFO *info) {
    return static_cast<EVP_PKEY *>(payload(info, VNR_STORE_INFO_PKEY));
}
EVP_PKEY *VNR_STORE_INFO_get1_PKEY(const VNR_STORE_INFO *info) {
    return key_ref(info, VNR_STORE_INFO_PKEY, VNR_STORE_R_NOT_A_PRIVATE_KEY);
}

X509 *VNR_STORE_INFO_get0_CERT(const VNR_STORE_INFO *info) { return static_cast<X509 *>(payload(info, VNR_STORE_INFO_CERT)); }
X509 *VNR_STORE_INFO_get1_CERT(const VNR_STORE_INFO *info) {
    if (info->type != VNR_STORE_INFO_CERT) VNR_RAISE_RETURN(ERR_LIB_STORE, VNR_STORE_R_NOT_A_CERTIFICATE, nullptr);
    return X509_up_ref(info->_.x509) ? info->_.x509 : nullptr;
}

X509_CRL *VNR_STORE_INFO_get0_CRL(const VNR_STORE_INFO *info) {
    return static_cast<X509_CRL *>(payload(info, VNR_STORE_INFO_CRL));
}
X509_CRL *VNR_STORE_INFO_get1_CRL(const VNR_STORE_INFO *info) {
    if (info->type != VNR_STORE_INFO_CRL) VNR_RAISE_RETURN(ERR_LIB_STORE, VNR_STORE_R_NOT_A_CRL, nullptr);
    return X509_CRL_up_ref(info->_.crl) ? info->_.crl : nullptr;
}

const char *VNR_STORE_INFO_type_string(int type) {
    // The order follows the type constants, counted from 1: type 3 gives kNames[2], "Public key".
    // A new type needs an entry here and a wider range check below, or the index runs past the
    // table.
    constexpr const char *kNames[] = {"Name", "Parameters", "Public key", "Pkey", "Certificate", "CRL"};
    if (type < VNR_STORE_INFO_NAME || type > VNR_STORE_INFO_CRL) return nullptr;
    return kNames[type - 1];
}

void VNR_STORE_INFO_free(VNR_STORE_INFO *info) {
    if (info == nullptr) return;
    // The union does not say what it holds, so type picks the release function. Changing type
    // after creation would hand the payload to the wrong one.
    switch (info->type) {
    case VNR_STORE_INFO_NAME:
        VNR_free(info->_.name.name);
        VNR_free(info->_.name.desc);
        break;
    case VNR_STORE_INFO_PARAMS:
    case VNR_STORE_INFO_PUBKEY:
    case VNR_STORE_INFO_PKEY: EVP_PKEY_free(info->_.pkey); break;
    case VNR_STORE_INFO_CERT: X509_free(info->_.x509); break;
    case VNR_STORE_INFO_CRL: X509_CRL_free(info->_.crl); break;
    default: break;
    }
    VNR_free(info);
}

// ---- search criteria ----

VNR_STORE_SEARCH *VNR_STORE_SEARCH_by_name(X509_NAME *name) {
    // The criterion borrows its pointers: VNR_STORE_SEARCH_free releases the record alone, so the
    // name must stay valid for as long as the criterion is used. The same holds for the serial,
    // digest, fingerprint and alias below.
    auto *s = static_cast<VNR_STORE_SEARCH *>(VNR_zalloc(sizeof(VNR_STORE_SEARCH)));
    if (s == nullptr) return nullptr;
    s->search_type = VNR_STORE_SEARCH_BY_NAME;
    s->name = name;
    return s;
}

VNR_STORE_SEARCH *VNR_STORE_SEARCH_by_issuer_serial(X509_NAME *name, const ASN1_INTEGER *serial) {
    auto *s = static_cast<VNR_STORE_SEARCH *>(VNR_zalloc(sizeof(VNR_STORE_SEARCH)));
    if (s == nullptr) return nullptr;
    s->search_type = VNR_STORE_SEARCH_BY_ISSUER_SERIAL;
    s->name = name;
    s->serial = serial;
    return s;
}

VNR_STORE_SEARCH *VNR_STORE_SEARCH_by_key_fingerprint(const EVP_MD *digest, const unsigned char *bytes, size_t len) {
    // The handle frees the record on the early returns below; release() at the end passes it to
    // the caller.
    vnr::handle<VNR_STORE_SEARCH, VNR_STORE_SEARCH_free> s(
        static_cast<VNR_STORE_SEARCH *>(VNR_zalloc(sizeof(VNR_STORE_SEARCH))));
    if (!s) return nullptr;
    const int md_size = EVP_MD_get_size(digest);
    // Tested before the cast below, which would turn a negative size into a huge one; a size of 0
    // would let an empty fingerprint match.
    if (md_size <= 0) return nullptr;
    // With SHA-256, for example, md_size is 32, so a 20-byte fingerprint is refused and both sizes
    // appear in the error text.
    if (len != static_cast<size_t>(md_size)) {
        VNR_RAISE_DATA(ERR_LIB_STORE, VNR_STORE_R_FINGERPRINT_SIZE_DOES_NOT_MATCH_DIGEST,
                       "%s size is %d, fingerprint size is %zu", EVP_MD_get0_name(digest), md_size, len);
        return nullptr;
    }
    s->search_type = VNR_STORE_SEARCH_BY_KEY_FINGERPRINT;
    s->digest = digest;
    s->string = bytes;
    s->stringlength = len;
    return s.release();
}

VNR_STORE_SEARCH *VNR_STORE_SEARCH_by_alias(const char *alias) {
    auto *s = static_cast<VNR_STORE_SEARCH *>(VNR_zalloc(sizeof(VNR_STORE_SEARCH)));
    if (s == nullptr) return nullptr;
    s->search_type = VNR_STORE_SEARCH_BY_ALIAS;
    s->string = reinterpret_cast<const unsigned char *>(alias);
    // The alias must not be null, since strlen reads it. The stored length leaves out the
    // terminating zero.
    s->stringlength = std::strlen(alias);
    return s;
}

void VNR_STORE_SEARCH_free(VNR_STORE_SEARCH *search) { VNR_free(search); }
int VNR_STORE_SEARCH_get_type(const VNR_STORE_SEARCH *c) { return c->search_type; }
// The getters do not look at search_type. A field the criterion's kind does not use reads as zero:
// the serial of a by-name criterion is null and its byte length is 0.
X509_NAME *VNR_STORE_SEARCH_get0_name(const VNR_STORE_SEARCH *c) { return c->name; }
const ASN1_INTEGER *VNR_STORE_SEARCH_get0_serial(const VNR_STORE_SEARCH *c) { return c->serial; }
const unsigned char *VNR_STORE_SEARCH_get0_bytes(const VNR_STORE_SEARCH *c, size_t *length) {
    *length = c->stringlength;
    return c->string;
}
// The same pointer as get0_bytes returns. An alias is zero-terminated, but fingerprint bytes need
// not be, so those are to be read with their length.
const char *VNR_STORE_SEARCH_get0_string(const VNR_STORE_SEARCH *c) { return reinterpret_cast<const char *>(c->string); }
const EVP_MD *VNR_STORE_SEARCH_get0_digest(const VNR_STORE_SEARCH *c) { return c->digest; }

}  // extern "C"

// ---- the result callback of provider loaders ----

namespace {

// The object a loader describes.
struct description {
    // Nothing in this struct is owned. The pointers lead into the loader's parameters or the
    // session, so a description is good only while the callback runs, and what a record keeps must
    // be copied or parsed out of it.
    int object_type = VNR_OBJECT_UNKNOWN;
    const char *data_type = nullptr;
    // The "data" entry ends up either here or in utf8. Names are made from the text; keys,
    // certificates and revocation lists from the octets.
    const void *octets = nullptr;
    size_t octets_len = 0;
    const char *utf8 = nullptr;
    const char *data_structure = nullptr;
    const char *input_type = nullptr;
    const void *ref = nullptr;
    size_t ref_len = 0;
    const char *desc = nullptr;
    VNR_LIB_CTX *libctx = nullptr;
    const char *propq = nullptr;
};

// The entries of an object description (all optional).
enum class obj_p { type, data_type, data, data_structure, input_type, reference, desc, n_ };
constexpr vnr::param_desc<obj_p> kObjectParams[] = {
    vnr::pd(obj_p::type, "type", VNR_PARAM_INTEGER),
    vnr::pd(obj_p::data_type, "data-type", VNR_PARAM_UTF8_STRING),
    vnr::pd(obj_p::data, "data", VNR_PARAM_OCTET_STRING),
    vnr::pd(obj_p::data_structure, "data-structure", VNR_PARAM_UTF8_STRING),
    vnr::pd(obj_p::input_type, "input-type", VNR_PARAM_UTF8_STRING),
    vnr::pd(obj_p::reference, "reference", VNR_PARAM_OCTET_STRING),
    vnr::pd(obj_p::desc, "desc", VNR_PARAM_UTF8_STRING),
};
static_assert(vnr::param_table_ok(kObjectParams));

// Reads the description; false when an entry has an unusable type.
bool read_description(const VNR_PARAM params[], description *d) {
    const auto f = vnr::pick(params, kObjectParams);
    auto text = [&f](obj_p tag, const char **out) {
        const VNR_PARAM *p = f[tag];
        // An absent entry counts as success and leaves the default null; false means the entry is
        // there but cannot be read as text.
        return p == nullptr || VNR_PARAM_get_utf8_string_ptr(p, out);
    };
    // Without this entry the type stays VNR_OBJECT_UNKNOWN, which lets the key, certificate and
    // revocation list attempts all examine the data.
    if (const VNR_PARAM *p = f[obj_p::type]; p != nullptr && !VNR_PARAM_get_int(p, &d->object_type)) return false;
    if (const VNR_PARAM *p = f[obj_p::data]; p != nullptr) {
        // Octets, or else text: the first reading's complaint goes.
        ERR_place_mark();
        const bool octets = VNR_PARAM_get_octet_string_ptr(p, &d->octets, &d->octets_len);
        // Unwinding also removes the mark, so it is needed after a successful reading too. If the
        // text reading then fails as well, its own error stays in the queue.
        ERR_unwind_to_mark();
        if (!octets && !VNR_PARAM_get_utf8_string_ptr(p, &d->utf8)) return false;
    }
    if (const VNR_PARAM *p = f[obj_p::reference]; p != nullptr && !VNR_PARAM_get_octet_string_ptr(p, &d->ref, &d->ref_len))
        return false;
    return text(obj_p::data_type, &d->data_type) && text(obj_p::data_structure, &d->data_structure) &&
           text(obj_p::input_type, &d->input_type) && text(obj_p::desc, &d->desc);
}

// Each attempt: false is a hard failure; *v receives the record, if any.
bool try_name(const description &d, VNR_STORE_INFO **v) {
    // True with *v still null means the attempt does not apply, and the loop in
    // vnr_store_handle_load_result goes on to the next one. Data of unknown type is not taken for
    // a name.
    if (d.object_type != VNR_OBJECT_NAME) return true;
    // The loader declared a name but gave no text. The other attempts would decline this type too,
    // so this is a hard failure.
    if (d.utf8 == nullptr) return false;
    vnr_store_text name(VNR_strdup(d.utf8));
    vnr_store_text desc;
    if (!name || (d.desc != nullptr && !(desc = vnr_store_text(VNR_strdup(d.desc))))) return false;
    VNR_STORE_INFO *info = VNR_STORE_INFO_new_NAME(name.get());
    if (info == nullptr) return false;
    // The strings change owner only once the record exists; released any earlier, they would leak
    // when the record cannot be made.
    name.release();
    VNR_STORE_INFO_set0_NAME_description(info, desc.release());
    *v = info;
    return true;
}

// The key a provider reference stands for, made by a key manager of the
// data type: the loader's provider loads it, or another provider's key
// manager imports what the loader exports.
EVP_PKEY *key_by_reference(const description &d, const VNR_STORE_CTX *ctx) {
    const VNR_STORE_LOADER *loader = ctx->fetched_loader;
    // The fetch may return a key manager of any provider that offers this data type, hence the
    // provider comparison in the loop.
    EVP_KEYMGMT *keymgmt = EVP_KEYMGMT_fetch(d.libctx, d.data_type, d.propq);
    void *keydata = nullptr;
    ERR_place_mark();
    // Two rounds at most. If provider A's key manager is fetched for an object of provider B's
    // loader, the first round imports B's export into A; if that gives nothing, the second loads
    // the reference with B's own key manager.
    for (int tries = 0; keymgmt != nullptr && keydata == nullptr && tries < 2; ++tries) {
        if (EVP_KEYMGMT_get0_provider(keymgmt) == loader->prov) {
            // The reference has meaning only to the provider that issued it. The loop ends even
            // when loading fails, as no better key manager is left to try.
            keydata = evp_keymgmt_load(keymgmt, d.ref, d.ref_len);
            break;
        }
        if (loader->p_export_object) {
            evp_keymgmt_util_try_import_data_st import{keymgmt, nullptr, VNR_KEYMGMT_SELECT_ALL};
            (void)loader->p_export_object(ctx->loader_ctx, d.ref, d.ref_len, evp_keymgmt_util_try_import, &import);
            // The export's return value is ignored because this field tells the outcome: it stays
            // null unless the import callback produced key data.
            keydata = import.keydata;
        }
        if (keydata == nullptr && tries == 0) {
            EVP_KEYMGMT_free(keymgmt);
            keymgmt = evp_keymgmt_fetch_from_prov(loader->prov, d.data_type, d.propq);
            if (keymgmt != nullptr) {
                // The first round's errors go once a second key manager is found, and a fresh mark
                // is placed because the code after the loop unwinds to one or drops one.
                ERR_unwind_to_mark();
                ERR_place_mark();
            }
        }
    }
    EVP_PKEY *pk = nullptr;
    if (keydata != nullptr) {
        ERR_unwind_to_mark();
        pk = evp_keymgmt_util_make_pkey(keymgmt, keydata);
    } else {
        // On failure the mark goes but the entries stay, so the caller can see why the reference
        // was unusable.
        ERR_drop_mark();
    }
    EVP_KEYMGMT_free(keymgmt);
    return pk;
}

// The decoders' selection for the session's expected type; false when the
// expected type leaves no key to look for.
bool decoder_selection(int expected, int *selection) {
    switch (expected) {
    // Zero means that no particular type is expected: the decoders get an empty selection, and
    // try_key may use both of its fallback readings.
    case 0: *selection = 0; return true;
    case VNR_STORE_INFO_PARAMS: *selection = VNR_KEYMGMT_SELECT_ALL_PARAMETERS; return true;
    case VNR_STORE_INFO_PUBKEY: *selection = VNR_KEYMGMT_SELECT_PUBLIC_KEY | VNR_KEYMGMT_SELECT_ALL_PARAMETERS; return true;
    case VNR_STORE_INFO_PKEY: *selection = VNR_KEYMGMT_SELECT_ALL; return true;
    // Reached when a name, certificate or revocation list is expected. try_key then skips the
    // decoders, and its fallbacks do not match either, so octets yield no key.
    default: return false;
    }
}

// A DER PKCS#8 key, encrypted (RFC 5958 section 3, with the pass phrase of
// the session's source) or not.
EVP_PKEY *pkcs8_key(const description &d, VNR_STORE_CTX *ctx) {
    const auto *der = static_cast<const unsigned char *>(d.octets);
    // An unencrypted key goes to the PKCS#8 parser as it came; decryption, when needed, redirects
    // this pointer to its output.
    const unsigned char *plain = der;
    long plain_len = static_cast<long>(d.octets_len);
    unsigned char *decrypted = nullptr;
    int decrypted_len = 0;
    const unsigned char *p = der;
    // The two forms differ in their first element: an encrypted key begins with an algorithm
    // identifier, a plain one with a version number. A plain key therefore fails here and is
    // parsed further down.
    if (X509_SIG *p8 = d2i_X509_SIG(nullptr, &p, static_cast<long>(d.octets_len)); p8 != nullptr) {
        vnr::handle<X509_SIG, X509_SIG_free> owner(p8);
        char pass[1024];
        // Placed before the pass phrase is read, so the buffer is wiped on leaving the block
        // whether or not reading or decryption succeeds.
        vnr_wipe_guard wipe(pass, sizeof(pass));
        size_t pass_len = 0;
        if (!vnr_pw_callback_decrypting(pass, sizeof(pass), &pass_len, nullptr, &ctx->pwdata)) {
            VNR_RAISE(ERR_LIB_STORE, VNR_STORE_R_BAD_PASSWORD_READ);
        } else {
            const X509_ALGOR *alg = nullptr;
            const ASN1_OCTET_STRING *oct = nullptr;
            X509_SIG_get_fields(p8, &alg, &oct);
            // Cleared before decrypting, so a failed decryption skips the parser below instead of
            // feeding it the encrypted bytes.
            plain = nullptr;
            if (PKCS12_pbe_crypt_ex(alg, pass, static_cast<int>(pass_len), ASN1_STRING_get_data(oct),
                                    ASN1_STRING_get_length(oct), &decrypted, &decrypted_len, 0, d.libctx,
                                    d.propq) != nullptr) {
                plain = decrypted;
                plain_len = decrypted_len;
            }
        }
    }
    EVP_PKEY *pk = nullptr;
    if (plain != nullptr) {
        const unsigned char *q = plain;
        if (PKCS8_PRIV_KEY_INFO *p8inf = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &q, plain_len); p8inf != nullptr) {
            pk = EVP_PKCS82PKEY_in_ctx(p8inf, d.libctx, d.propq);
            PKCS8_PRIV_KEY_INFO_free(p8inf);
        }
    }
    // These bytes are the private key in the clear. They are released only after the parser, which
    // reads from them, has finished.
    if (decrypted != nullptr) VNR_clear_free(decrypted, static_cast<size_t>(decrypted_len));
    return pk;
}

// The record type a key's contents call for.
int key_record_type(EVP_PKEY *pk) {
    // The fullest kind is tested first, since a private key usually has a public part and
    // parameters too and would match the later tests. A key without a key manager cannot be asked
    // and counts as private.
    if (pk->keymgmt == nullptr || evp_keymgmt_util_has(pk, VNR_KEYMGMT_SELECT_PRIVATE_KEY)) return VNR_STORE_INFO_PKEY;
    if (evp_keymgmt_util_has(pk, VNR_KEYMGMT_SELECT_PUBLIC_KEY)) return VNR_STORE_INFO_PUBKEY;
    return VNR_STORE_INFO_PARAMS;
}

bool try_key(const description &d, VNR_STORE_CTX *ctx, VNR_STORE_INFO **v) {
    if (d.object_type != VNR_OBJECT_UNKNOWN && d.object_type != VNR_OBJECT_PKEY) return true;
    vnr::handle<EVP_PKEY, EVP_PKEY_free> pk;
    int record_type = 0;
    bool harderr = false;
    // A reference wins over octets when the loader gives both.
    if (d.object_type == VNR_OBJECT_PKEY && d.ref != nullptr) {
        // Without the data type there is no name to fetch a key manager by.
        if (d.data_type == nullptr) return false;
        pk = vnr::handle<EVP_PKEY, EVP_PKEY_free>(key_by_reference(d, ctx));
        // A reference that no key manager could use.
        if (!pk) return false;
    } else if (d.octets != nullptr) {
        int selection = 0;
        if (decoder_selection(ctx->expected_type, &selection)) {
            EVP_PKEY *decoded = nullptr;
            VNR_DECODER_CTX *dctx = VNR_DECODER_CTX_new_for_pkey(&decoded, d.input_type, d.data_structure,
                                                                 d.data_type, selection, d.libctx, d.propq);
            if (dctx != nullptr) {
                (void)VNR_DECODER_CTX_set_passphrase_cb(dctx, vnr_pw_callback_decrypting, &ctx->pwdata);
                const auto *p = static_cast<const unsigned char *>(d.octets);
                size_t len = d.octets_len;
                (void)VNR_DECODER_from_data(dctx, &p, &len);
                // The decoding result itself is ignored, since octets that hold no key are not an
                // error. This flag singles out the failures that must stop the load, and has to be
                // read before the context is freed.
                harderr = vnr_decoder_ctx_get_harderr(dctx) != 0;
                VNR_DECODER_CTX_free(dctx);
            }
            pk = vnr::handle<EVP_PKEY, EVP_PKEY_free>(decoded);
        }
        // The fallback readings, without decoders: first a public key, then PKCS#8, each only if
        // the expected type allows it. A hard error rules them out.
        if (!pk && !harderr) {
            const int expected = ctx->expected_type;
            if (expected == 0 || expected == VNR_STORE_INFO_PUBKEY) {
                const auto *p = static_cast<const unsigned char *>(d.octets);
                pk = vnr::handle<EVP_PKEY, EVP_PKEY_free>(
                    d2i_PUBKEY_ex(nullptr, &p, static_cast<long>(d.octets_len), d.libctx, d.propq));
                if (pk) record_type = VNR_STORE_INFO_PUBKEY;
            }
            if (!pk && (expected == 0 || expected == VNR_STORE_INFO_PKEY)) {
                pk = vnr::handle<EVP_PKEY, EVP_PKEY_free>(pkcs8_key(d, ctx));
                if (pk) record_type = VNR_STORE_INFO_PKEY;
            }
        }
    }
    if (pk) {
        // Still 0 for a key from a reference or the decoders, which is classified by its contents;
        // the fallback readings already know what they parsed.
        if (record_type == 0) record_type = key_record_type(pk.get());
        if (VNR_STORE_INFO *info = new_typed(record_type, pk.get()); info != nullptr) {
            // The record now holds this reference. If no record could be made, the handle keeps it
            // and frees the key on return.
            pk.release();
            *v = info;
        }
    }
    return !harderr;
}

bool try_cert(const description &d, VNR_STORE_INFO **v) {
    if (d.object_type != VNR_OBJECT_UNKNOWN && d.object_type != VNR_OBJECT_CERT) return true;
    if (d.octets == nullptr) return true;
    // A "TRUSTED CERTIFICATE" must carry its trust data; other certificates
    // may, and are read plain when they do not.
    const bool trusted = d.data_type != nullptr && VELNOR_compare_nocase(d.data_type, "TRUSTED CERTIFICATE") == 0;
    const auto *der = static_cast<const unsigned char *>(d.octets);
    const long len = static_cast<long>(d.octets_len);
    const unsigned char *p = der;
    vnr::handle<X509, X509_free> cert(d2i_X509_AUX(nullptr, &p, len));
    if (!cert && !trusted) {
        // The plain reading starts again at the first byte, wherever the first one left p.
        p = der;
        cert = vnr::handle<X509, X509_free>(d2i_X509(nullptr, &p, len));
    }
    // Unreadable data is no failure here: with an unknown type it may still be a revocation list,
    // which is tried next.
    if (!cert) return true;
    // The certificate is bound to the loader's library context and the
    // session's property query.
    if (!vnr_x509_set0_libctx(cert.get(), d.libctx, d.propq)) return false;
    if (VNR_STORE_INFO *info = new_typed(VNR_STORE_INFO_CERT, cert.get()); info != nullptr) {
        cert.release();
        *v = info;
    }
    return true;
}

bool try_crl(const description &d, VNR_STORE_INFO **v) {
    if (d.object_type != VNR_OBJECT_UNKNOWN && d.object_type != VNR_OBJECT_CRL) return true;
    if (d.octets == nullptr) return true;
    const auto *p = static_cast<const unsigned char *>(d.octets);
    vnr::handle<X509_CRL, X509_CRL_free> crl(d2i_X509_CRL(nullptr, &p, static_cast<long>(d.octets_len)));
    // A list that cannot be parsed or bound to the library context counts as no record rather than
    // a hard failure; the handle frees whatever was parsed.
    if (!crl || !vnr_x509_crl_set0_libctx(crl.get(), d.libctx, d.propq)) return true;
    if (VNR_STORE_INFO *info = new_typed(VNR_STORE_INFO_CRL, crl.get()); info != nullptr) {
        crl.release();
        *v = info;
    }
    return true;
}

}  // namespace

int vnr_store_handle_load_result(const VNR_PARAM params[], void *arg) {
    auto *cbdata = static_cast<vnr_store_load_result_data *>(arg);
    VNR_STORE_CTX *ctx = cbdata->ctx;
    description d;
    if (!read_description(params, &d)) return 0;
    d.libctx = vnr_provider_get_libctx(ctx->fetched_loader->prov);
    d.propq = ctx->properties;
    // Each attempt runs while nothing is made, under its own error mark:
    // the entries of an attempt that did not apply go.
    enum { kName, kKey, kCert, kCrl, kAttempts };
    // An unknown type holding a certificate shows the path: the name attempt declines, the key
    // attempt finds nothing, the certificate attempt sets v, and the loop ends before the
    // revocation list. If v is set on entry, no attempt runs and the result is 1.
    for (int a = kName; a < kAttempts && cbdata->v == nullptr; ++a) {
        ERR_place_mark();
        bool ok = true;
        switch (a) {
        case kName: ok = try_name(d, &cbdata->v); break;
        case kKey: ok = try_key(d, ctx, &cbdata->v); break;
        case kCert: ok = try_cert(d, &cbdata->v); break;
        case kCrl: ok = try_crl(d, &cbdata->v); break;
        default: break;
        }
        if (!ok) {
            // Dropping the mark keeps the error entries, so the caller learns why a hard failure
            // ended the load.
            ERR_drop_mark();
            return 0;
        }
        ERR_unwind_to_mark();
    }
    // Raised after the loop, because an entry made under an attempt's mark would be unwound with
    // it.
    if (cbdata->v == nullptr) VNR_RAISE_RETURN(ERR_LIB_STORE, ERR_R_UNSUPPORTED, 0);
    return 1;
}
