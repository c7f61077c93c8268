// Verification parameters: the record, its inheritance rules, the six
// built-in named sets and the opener's table of added sets.  Records are not
// locked (each belongs to one store or context); additions to the table,
// its clean-up and lookups from several tasks of one opener are serialised
// by the caller.

#include "internal/x509_vpm.h"

#include "dravik/objects.h"
#include "dravik/x509_purpose.h"
#include "dravik/x509_trust.h"
#include "dravik/x509err.h"

#include "internal/area.h"
#include "internal/err.h"
#include "internal/handle.h"
#include "internal/mem.h"
#include "internal/x509v3.h"

#include <cstring>

namespace {

constexpr char *text(const char *s) { return const_cast<char *>(s); }

constexpr X509_VERIFY_PARAM builtin(const char *name, uint32_t flags, int purpose, int trust, int depth) {
    return X509_VERIFY_PARAM{text(name), 0,       0,       flags,   purpose, trust,   depth, -1,
                             nullptr,    nullptr, 0,       nullptr, nullptr, 0,       nullptr, 0};
}

// Sorted by name (byte-wise), so that a lookup is a binary search; the ids
// of X509_VERIFY_PARAM_get0 are the indexes.
constexpr X509_VERIFY_PARAM kBuiltin[] = {
    builtin("code_sign", 0, X509_PURPOSE_CODE_SIGN, X509_TRUST_OBJECT_SIGN, -1),
    builtin("default", X509_V_FLAG_TRUSTED_FIRST, 0, X509_TRUST_DEFAULT, 100),
    builtin("pkcs7", 0, X509_PURPOSE_SMIME_SIGN, X509_TRUST_EMAIL, -1),
    builtin("smime_sign", 0, X509_PURPOSE_SMIME_SIGN, X509_TRUST_EMAIL, -1),
    builtin("ssl_client", 0, X509_PURPOSE_SSL_CLIENT, X509_TRUST_SSL_CLIENT, -1),
    builtin("ssl_server", 0, X509_PURPOSE_SSL_SERVER, X509_TRUST_SSL_SERVER, -1),
};
constexpr int kBuiltinCount = static_cast<int>(sizeof kBuiltin / sizeof kBuiltin[0]);

constexpr bool builtin_sorted() {
    for (int i = 1; i < kBuiltinCount; i++) {
        const char *a = kBuiltin[i - 1].name, *b = kBuiltin[i].name;
        while (*a != '\0' && *a == *b) a++, b++;
        if (static_cast<unsigned char>(*a) >= static_cast<unsigned char>(*b)) return false;
    }
    return true;
}
static_assert(builtin_sorted(), "the built-in sets must be sorted by name");

// Byte-wise; a set without a name sorts first.
int name_cmp(const char *a, const char *b) { return std::strcmp(a != nullptr ? a : "", b != nullptr ? b : ""); }

int table_cmp(const void *a, const void *b) {
    return name_cmp((*static_cast<const X509_VERIFY_PARAM *const *>(a))->name,
                    (*static_cast<const X509_VERIFY_PARAM *const *>(b))->name);
}

VELNOR_SK *&added_table() { return vnr_g().x509_vpm.param_table; }

void free_param(void *p) { X509_VERIFY_PARAM_free(static_cast<X509_VERIFY_PARAM *>(p)); }
void free_policy(void *p) { ASN1_OBJECT_free(static_cast<ASN1_OBJECT *>(p)); }
void free_policies(VELNOR_SK *sk) { VELNOR_sk_destroy_all(sk, free_policy); }
void free_text(void *p) { VNR_free(p); }
void *copy_text(const void *p) { return VNR_strdup(static_cast<const char *>(p)); }

void free_hosts(VELNOR_SK *&hosts) {
    VELNOR_sk_destroy_all(hosts, free_text);
    hosts = nullptr;
}

// The copy rule of the text and byte fields: a length of 0 with a source
// means the source's string length; the copy carries a NUL after its
// bytes.  A null source stores null and 0.  On an allocation failure the
// old value stays and the result is 0.
template <typename T>
int copy_field(T *&field, size_t &fieldlen, const T *src, size_t srclen) {
    T *copy = nullptr;
    if (src != nullptr) {
        if (srclen == 0) srclen = std::strlen(reinterpret_cast<const char *>(src));
        copy = static_cast<T *>(VNR_alloc(srclen + 1));
        if (copy == nullptr) return 0;
        std::memcpy(copy, src, srclen);
        reinterpret_cast<unsigned char *>(copy)[srclen] = 0;
    } else {
        srclen = 0;
    }
    VNR_free(field);
    field = copy;
    fieldlen = srclen;
    return 1;
}

// The inheritance test of one field: copied when every field is copied, or
// when the source's value is set and either set values replace set values
// or the destination's is unset.
template <typename T>
bool take(bool overwrite, bool dflt, const T &src, const T &dest, const T &unset) {
    return overwrite || (src != unset && (dflt || dest == unset));
}

}  // namespace

extern "C" {

X509_VERIFY_PARAM *X509_VERIFY_PARAM_new(void) {
    auto *param = static_cast<X509_VERIFY_PARAM *>(VNR_zalloc(sizeof(X509_VERIFY_PARAM)));
    if (param == nullptr) return nullptr;
    param->trust = X509_TRUST_DEFAULT;
    param->depth = -1;
    param->auth_level = -1;
    return param;
}

void X509_VERIFY_PARAM_free(X509_VERIFY_PARAM *param) {
    if (param == nullptr) return;
    VNR_free(param->name);
    free_policies(param->policies);
    free_hosts(param->hosts);
    VNR_free(param->peername);
    VNR_free(param->email);
    VNR_free(param->ip);
    VNR_free(param);
}

int X509_VERIFY_PARAM_inherit(X509_VERIFY_PARAM *dest, const X509_VERIFY_PARAM *src) {
    // A record inherits nothing from itself (the list copies below would
    // read what they have just freed).
    if (src == nullptr || src == dest) return 1;
    if (dest == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER, 0);
    const uint32_t inh = dest->inh_flags | src->inh_flags;
    if (inh & X509_VP_FLAG_ONCE) dest->inh_flags = 0;
    if (inh & X509_VP_FLAG_LOCKED) return 1;
    const bool overwrite = (inh & X509_VP_FLAG_OVERWRITE) != 0;
    const bool dflt = (inh & X509_VP_FLAG_DEFAULT) != 0;

    if (take(overwrite, dflt, src->purpose, dest->purpose, 0)) dest->purpose = src->purpose;
    if (take(overwrite, dflt, src->trust, dest->trust, 0)) dest->trust = src->trust;
    if (take(overwrite, dflt, src->depth, dest->depth, -1)) dest->depth = src->depth;
    if (take(overwrite, dflt, src->auth_level, dest->auth_level, -1)) dest->auth_level = src->auth_level;

    // A destination with its own fixed time keeps it; otherwise the
    // source's time comes over and its flag with the source's flags below.
    if (overwrite || !(dest->flags & X509_V_FLAG_USE_CHECK_TIME)) {
        dest->check_time = src->check_time;
        dest->flags &= ~static_cast<uint32_t>(X509_V_FLAG_USE_CHECK_TIME);
    }
    if (inh & X509_VP_FLAG_RESET_FLAGS) dest->flags = 0;
    dest->flags |= src->flags;

    if (take<const VELNOR_SK *>(overwrite, dflt, src->policies, dest->policies, nullptr) &&
        !X509_VERIFY_PARAM_set1_policies(dest, src->policies))
        return 0;
    if (take(overwrite, dflt, src->hostflags, dest->hostflags, 0u)) dest->hostflags = src->hostflags;
    if (take<const VELNOR_SK *>(overwrite, dflt, src->hosts, dest->hosts, nullptr)) {
        VELNOR_SK *copy = nullptr;
        if (src->hosts != nullptr && (copy = VELNOR_sk_copy_deep(src->hosts, copy_text, free_text)) == nullptr)
            return 0;
        free_hosts(dest->hosts);
        dest->hosts = copy;
    }
    if (take<const char *>(overwrite, dflt, src->email, dest->email, nullptr) &&
        !copy_field(dest->email, dest->emaillen, src->email, src->emaillen))
        return 0;
    if (take<const unsigned char *>(overwrite, dflt, src->ip, dest->ip, nullptr) &&
        !copy_field(dest->ip, dest->iplen, src->ip, src->iplen))
        return 0;
    return 1;
}

int X509_VERIFY_PARAM_set1(X509_VERIFY_PARAM *to, const X509_VERIFY_PARAM *from) {
    if (to == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER, 0);
    const uint32_t save = to->inh_flags;
    to->inh_flags |= X509_VP_FLAG_DEFAULT;
    const int ret = X509_VERIFY_PARAM_inherit(to, from);
    to->inh_flags = save;
    return ret;
}

// ---- Plain fields ------------------------------------------------------------------------

int X509_VERIFY_PARAM_set1_name(X509_VERIFY_PARAM *param, const char *name) {
    VNR_free(param->name);
    param->name = name != nullptr ? VNR_strdup(name) : nullptr;
    return param->name != nullptr;
}

const char *X509_VERIFY_PARAM_get0_name(const X509_VERIFY_PARAM *param) { return param->name; }

int X509_VERIFY_PARAM_set_flags(X509_VERIFY_PARAM *param, unsigned long flags) {
    param->flags |= static_cast<uint32_t>(flags);
    // Any policy flag turns the policy check on.
    if (flags & X509_V_FLAG_POLICY_MASK) param->flags |= X509_V_FLAG_POLICY_CHECK;
    return 1;
}

int X509_VERIFY_PARAM_clear_flags(X509_VERIFY_PARAM *param, unsigned long flags) {
    param->flags &= ~static_cast<uint32_t>(flags);
    return 1;
}

unsigned long X509_VERIFY_PARAM_get_flags(const X509_VERIFY_PARAM *param) { return param->flags; }

int X509_VERIFY_PARAM_set_inh_flags(X509_VERIFY_PARAM *param, uint32_t flags) {
    param->inh_flags = flags;
    return 1;
}

uint32_t X509_VERIFY_PARAM_get_inh_flags(const X509_VERIFY_PARAM *param) { return param->inh_flags; }

int X509_VERIFY_PARAM_set_purpose(X509_VERIFY_PARAM *param, int purpose) {
    return X509_PURPOSE_set(&param->purpose, purpose);
}

int X509_VERIFY_PARAM_get_purpose(const X509_VERIFY_PARAM *param) { return param->purpose; }

int X509_VERIFY_PARAM_set_trust(X509_VERIFY_PARAM *param, int trust) { return X509_TRUST_set(&param->trust, trust); }

void X509_VERIFY_PARAM_set_depth(X509_VERIFY_PARAM *param, int depth) { param->depth = depth; }

int X509_VERIFY_PARAM_get_depth(const X509_VERIFY_PARAM *param) { return param->depth; }

void X509_VERIFY_PARAM_set_auth_level(X509_VERIFY_PARAM *param, int auth_level) { param->auth_level = auth_level; }

int X509_VERIFY_PARAM_get_auth_level(const X509_VERIFY_PARAM *param) { return param->auth_level; }

void X509_VERIFY_PARAM_set_time(X509_VERIFY_PARAM *param, int64_t t) {
    param->check_time = t;
    param->flags |= X509_V_FLAG_USE_CHECK_TIME;
}

int64_t X509_VERIFY_PARAM_get_time(const X509_VERIFY_PARAM *param) { return param->check_time; }

// ---- Policies ----------------------------------------------------------------------------

int X509_VERIFY_PARAM_add0_policy(X509_VERIFY_PARAM *param, ASN1_OBJECT *policy) {
    if (param->policies == nullptr && (param->policies = VELNOR_sk_create_empty()) == nullptr)
        VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_CRYPTO_LIB, 0);
    if (!VELNOR_sk_append(param->policies, policy)) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_CRYPTO_LIB, 0);
    return 1;
}

int X509_VERIFY_PARAM_set1_policies(X509_VERIFY_PARAM *param, VELNOR_SK *policies) {
    if (param == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER, 0);
    // The copies are made before the old list goes, so that a failure keeps
    // the old list and a caller may hand in the record's own.
    VELNOR_SK *copy = nullptr;
    if (policies != nullptr) {
        vnr::handle<VELNOR_SK, free_policies> fresh(VELNOR_sk_create_empty());
        if (!fresh) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_CRYPTO_LIB, 0);
        for (int i = 0; i < VELNOR_sk_count(policies); i++) {
            ASN1_OBJECT *obj = OBJ_dup(static_cast<const ASN1_OBJECT *>(VELNOR_sk_get(policies, i)));
            if (obj == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_OBJ_LIB, 0);
            if (!VELNOR_sk_append(fresh.get(), obj)) {
                ASN1_OBJECT_free(obj);
                VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_CRYPTO_LIB, 0);
            }
        }
        copy = fresh.release();
    }
    free_policies(param->policies);
    param->policies = copy;
    if (copy != nullptr) param->flags |= X509_V_FLAG_POLICY_CHECK;
    return 1;
}

// ---- The expected identity ---------------------------------------------------------------

int vnr_x509_param_set_hosts(X509_VERIFY_PARAM *param, int mode, const char *name, size_t namelen) {
    if (name != nullptr && namelen == 0) namelen = std::strlen(name);
    // A NUL among the counted bytes, but for a last one, is refused: the
    // name would otherwise match a shorter host than the caller meant.
    if (name != nullptr && namelen > 0 && std::memchr(name, '\0', namelen > 1 ? namelen - 1 : 1) != nullptr)
        VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_PASSED_INVALID_ARGUMENT, 0);
    if (name != nullptr && namelen > 0 && name[namelen - 1] == '\0') namelen--;
    const bool adding = name != nullptr && namelen > 0;
    // The copy is made before a replacement frees the old list, which may
    // hold the very text handed in.
    vnr::handle<char, free_text> copy(adding ? VNR_strndup(name, namelen) : nullptr);
    if (adding && !copy) return 0;
    if (mode == 0) free_hosts(param->hosts);
    if (!adding) return 1;
    if (param->hosts == nullptr && (param->hosts = VELNOR_sk_create_empty()) == nullptr) return 0;
    if (!VELNOR_sk_append(param->hosts, copy.get())) {
        if (VELNOR_sk_count(param->hosts) == 0) free_hosts(param->hosts);
        return 0;
    }
    copy.release();
    return 1;
}

int X509_VERIFY_PARAM_set1_host(X509_VERIFY_PARAM *param, const char *name, size_t namelen) {
    return vnr_x509_param_set_hosts(param, 0, name, namelen);
}

int X509_VERIFY_PARAM_add1_host(X509_VERIFY_PARAM *param, const char *name, size_t namelen) {
    return vnr_x509_param_set_hosts(param, 1, name, namelen);
}

char *X509_VERIFY_PARAM_get0_host(X509_VERIFY_PARAM *param, int idx) {
    if (param->hosts == nullptr || idx < 0 || idx >= VELNOR_sk_count(param->hosts)) return nullptr;
    return static_cast<char *>(VELNOR_sk_get(param->hosts, idx));
}

void X509_VERIFY_PARAM_set_hostflags(X509_VERIFY_PARAM *param, unsigned int flags) { param->hostflags = flags; }

unsigned int X509_VERIFY_PARAM_get_hostflags(const X509_VERIFY_PARAM *param) { return param->hostflags; }

char *X509_VERIFY_PARAM_get0_peername(const X509_VERIFY_PARAM *param) { return param->peername; }

void X509_VERIFY_PARAM_move_peername(X509_VERIFY_PARAM *to, X509_VERIFY_PARAM *from) {
    if (from == to) return;  // moving onto itself would drop the name
    char *peername = from != nullptr ? from->peername : nullptr;
    if (to->peername != peername) {
        VNR_free(to->peername);
        to->peername = peername;
    }
    if (from != nullptr) from->peername = nullptr;
}

int X509_VERIFY_PARAM_set1_email(X509_VERIFY_PARAM *param, const char *email, size_t emaillen) {
    return copy_field(param->email, param->emaillen, email, emaillen);
}

char *X509_VERIFY_PARAM_get0_email(X509_VERIFY_PARAM *param) { return param->email; }

int X509_VERIFY_PARAM_set1_ip(X509_VERIFY_PARAM *param, const unsigned char *ip, size_t iplen) {
    if (iplen != 0 && iplen != 4 && iplen != 16) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_PASSED_INVALID_ARGUMENT, 0);
    // A length of 0 clears the address (the copy rule would read a string
    // length from binary bytes).
    return copy_field(param->ip, param->iplen, iplen != 0 ? ip : nullptr, iplen);
}

int X509_VERIFY_PARAM_set1_ip_asc(X509_VERIFY_PARAM *param, const char *ipasc) {
    unsigned char ipout[16];
    if (ipasc == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER, 0);
    const int iplen = vnr_a2i_ipadd(ipout, ipasc);
    if (iplen == 0) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_PASSED_INVALID_ARGUMENT, 0);
    return X509_VERIFY_PARAM_set1_ip(param, ipout, static_cast<size_t>(iplen));
}

char *int_X509_VERIFY_PARAM_get0_ip(X509_VERIFY_PARAM *param) {
    if (param == nullptr || param->ip == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER, nullptr);
    return vnr_ipaddr_to_asc(param->ip, static_cast<int>(param->iplen));
}

// ---- Named sets --------------------------------------------------------------------------

int X509_VERIFY_PARAM_add0_table(X509_VERIFY_PARAM *param) {
    if (param == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER, 0);
    VELNOR_SK *&table = added_table();
    if (table == nullptr && (table = VELNOR_sk_create(table_cmp)) == nullptr)
        VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_CRYPTO_LIB, 0);
    if (!VELNOR_sk_sorted(table)) VELNOR_sk_qsort(table);
    const int idx = VELNOR_sk_index_of(table, param);
    if (idx >= 0) {
        auto *old = static_cast<X509_VERIFY_PARAM *>(VELNOR_sk_remove_at(table, idx));
        if (old != param) X509_VERIFY_PARAM_free(old);
    }
    if (!VELNOR_sk_append(table, param)) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_CRYPTO_LIB, 0);
    return 1;
}

int X509_VERIFY_PARAM_get_count(void) {
    const VELNOR_SK *table = added_table();
    return kBuiltinCount + (table != nullptr ? VELNOR_sk_count(table) : 0);
}

const X509_VERIFY_PARAM *X509_VERIFY_PARAM_get0(int id) {
    if (id < 0) return nullptr;
    if (id < kBuiltinCount) return &kBuiltin[id];
    const VELNOR_SK *table = added_table();
    const int n = id - kBuiltinCount;
    if (table == nullptr || n >= VELNOR_sk_count(table)) return nullptr;
    return static_cast<const X509_VERIFY_PARAM *>(VELNOR_sk_get(table, n));
}

const X509_VERIFY_PARAM *X509_VERIFY_PARAM_lookup(const char *name) {
    if (name == nullptr) return nullptr;
    if (VELNOR_SK *table = added_table()) {
        if (!VELNOR_sk_sorted(table)) VELNOR_sk_qsort(table);
        X509_VERIFY_PARAM key{};
        key.name = const_cast<char *>(name);
        const int idx = VELNOR_sk_index_of(table, &key);
        if (idx >= 0) return static_cast<const X509_VERIFY_PARAM *>(VELNOR_sk_get(table, idx));
    }
    int lo = 0, hi = kBuiltinCount;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        const int c = name_cmp(kBuiltin[mid].name, name);
        if (c == 0) return &kBuiltin[mid];
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return nullptr;
}

void X509_VERIFY_PARAM_table_cleanup(void) {
    VELNOR_SK *&table = added_table();
    VELNOR_sk_destroy_all(table, free_param);
    table = nullptr;
}

}  // extern "C"

// The added sets go with the opener.
void vnr_x509_vpm_stop(void) { X509_VERIFY_PARAM_table_cleanup(); }
