// The DH and X9.42 DH rows of the key ASN.1 method registry and their
// legacy key methods, as far as the key front end carries them: a row names
// the family, releases the key a key object holds and answers its sizes;
// the methods' context start refuses (no key codecs or context operations
// yet); a key runs on a foreign method exactly when it has an engine or a
// method other than the built-in one.

#include "../standin/missing_family.h"
#include "internal/dh.h"
#include "internal/dh_records.h"

namespace {

DH *dh_of(const EVP_PKEY *pk) { return static_cast<DH *>(pk->pkey); }

void dh_pkey_free(EVP_PKEY *pk) { DH_free(dh_of(pk)); }
int dh_pkey_size(const EVP_PKEY *pk) { return DH_size(dh_of(pk)); }
int dh_pkey_bits(const EVP_PKEY *pk) { return DH_bits(dh_of(pk)); }
int dh_pkey_security_bits(const EVP_PKEY *pk) { return DH_security_bits(dh_of(pk)); }
size_t dh_pkey_dirty_cnt(const EVP_PKEY *pk) { return size_t(dh_of(pk)->dirty_cnt); }

constexpr EVP_PKEY_ASN1_METHOD dh_row(int id, const char *pem_str, const char *info) {
    EVP_PKEY_ASN1_METHOD m = vnr_standin::ameth_row(id, pem_str, info);
    m.pkey_free = dh_pkey_free;
    m.pkey_size = dh_pkey_size;
    m.pkey_bits = dh_pkey_bits;
    m.pkey_security_bits = dh_pkey_security_bits;
    m.dirty_cnt = dh_pkey_dirty_cnt;
    return m;
}

}  // namespace

constinit const EVP_PKEY_ASN1_METHOD vnr_dh_asn1_meth = dh_row(EVP_PKEY_DH, "DH", "Velnor PKCS#3 DH method");
constinit const EVP_PKEY_ASN1_METHOD vnr_dhx_asn1_meth = dh_row(EVP_PKEY_DHX, "X9.42 DH", "Velnor X9.42 DH method");

namespace {

constexpr vnr_standin::family_slots kDhSlots = {true, false, false, true};
constexpr EVP_PKEY_METHOD kDhMethod = vnr_standin::context_method(EVP_PKEY_DH, 0, kDhSlots);
constexpr EVP_PKEY_METHOD kDhxMethod = vnr_standin::context_method(EVP_PKEY_DHX, 0, kDhSlots);

}  // namespace

const EVP_PKEY_METHOD *vnr_dh_pkey_method(void) { return &kDhMethod; }

const EVP_PKEY_METHOD *vnr_dhx_pkey_method(void) { return &kDhxMethod; }

int vnr_dh_is_foreign(const void *key) {
    const DH *dh = static_cast<const DH *>(key);
    return dh->engine != nullptr || dh->meth != DH_builtin_method();
}
