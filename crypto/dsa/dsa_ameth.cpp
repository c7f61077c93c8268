// The DSA row of the key ASN.1 method registry and the DSA legacy key
// method, as far as the key front end carries them: the row names the
// family, releases the key a key object holds and answers its sizes; the
// method's context start refuses (no key codecs or context operations
// yet); a key runs on a foreign method exactly when it has an engine or a
// method other than the built-in one.

#include "../standin/missing_family.h"
#include "internal/dsa_records.h"

namespace {

DSA *dsa_of(const EVP_PKEY *pk) { return static_cast<DSA *>(pk->pkey); }

void dsa_pkey_free(EVP_PKEY *pk) { DSA_free(dsa_of(pk)); }
int dsa_pkey_size(const EVP_PKEY *pk) { return DSA_size(dsa_of(pk)); }
int dsa_pkey_bits(const EVP_PKEY *pk) { return DSA_bits(dsa_of(pk)); }
int dsa_pkey_security_bits(const EVP_PKEY *pk) { return DSA_security_bits(dsa_of(pk)); }
size_t dsa_pkey_dirty_cnt(const EVP_PKEY *pk) { return size_t(dsa_of(pk)->dirty_cnt); }

constexpr EVP_PKEY_ASN1_METHOD dsa_row() {
    EVP_PKEY_ASN1_METHOD m = vnr_standin::ameth_row(EVP_PKEY_DSA, "DSA", "Velnor DSA method");
    m.pkey_free = dsa_pkey_free;
    m.pkey_size = dsa_pkey_size;
    m.pkey_bits = dsa_pkey_bits;
    m.pkey_security_bits = dsa_pkey_security_bits;
    m.dirty_cnt = dsa_pkey_dirty_cnt;
    return m;
}

}  // namespace

constinit const EVP_PKEY_ASN1_METHOD vnr_dsa_asn1_meth = dsa_row();

namespace {

constexpr EVP_PKEY_METHOD kDsaMethod =
    vnr_standin::context_method(EVP_PKEY_DSA, EVP_PKEY_FLAG_AUTOARGLEN, {true, true, true, false});

}  // namespace

const EVP_PKEY_METHOD *vnr_dsa_pkey_method(void) { return &kDsaMethod; }

int vnr_dsa_is_foreign(const void *key) {
    const DSA *dsa = static_cast<const DSA *>(key);
    return dsa->engine != nullptr || dsa->meth != DSA_builtin_method();
}
