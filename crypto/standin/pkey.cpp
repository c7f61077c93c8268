// Stand-in for the key object (see internal/evp_pkey.h): no key object is
// made before it exists, so there is none to release or print; a key
// family's record is stored in a caller's object by its type's method.  The
// key type of a name comes from the type-name table and, past it, the
// object database's short and long names (without the key ASN.1 registry's
// aliases, which come with the key object).
//
// Owner: crypto/evp/p_lib.cpp

#include "internal/evp_pkey.h"

#include "dravik/crypto_str.h"
#include "dravik/objects.h"

int evp_pkey_name2type(const char *name) {
    static constexpr struct {
        int id;
        const char *name;
    } kTypeNames[] = {{EVP_PKEY_RSA, "RSA"},    {EVP_PKEY_RSA_PSS, "RSA-PSS"}, {EVP_PKEY_EC, "EC"},
                      {EVP_PKEY_ED25519, "ED25519"}, {EVP_PKEY_ED448, "ED448"},   {EVP_PKEY_X25519, "X25519"},
                      {EVP_PKEY_X448, "X448"},  {EVP_PKEY_SM2, "SM2"},         {EVP_PKEY_DH, "DH"},
                      {EVP_PKEY_DHX, "X9.42 DH"}, {EVP_PKEY_DHX, "DHX"},      {EVP_PKEY_DSA, "DSA"}};
    if (!name) return 0;
    for (const auto &row : kTypeNames)
        if (VELNOR_compare_nocase(name, row.name) == 0) return row.id;
    int nid = OBJ_sn2nid(name);
    return nid != NID_undef ? nid : OBJ_ln2nid(name);
}

extern "C" {

void EVP_PKEY_free(EVP_PKEY *) {}
int EVP_PKEY_print_public(BIO *, const EVP_PKEY *, int, ASN1_PCTX *) { return 0; }
// The family of a key record: its key ASN.1 method's base id, else its type.
int EVP_PKEY_get_base_id(const EVP_PKEY *pk) {
    if (pk == nullptr) return 0;
    return pk->ameth != nullptr ? pk->ameth->pkey_base_id : pk->type;
}

int EVP_PKEY_assign(EVP_PKEY *pkey, int type, void *key) {
    const EVP_PKEY_ASN1_METHOD *ameth = EVP_PKEY_asn1_lookup(nullptr, type);
    if (!pkey || !ameth) return 0;
    pkey->ameth = ameth;
    pkey->type = ameth->pkey_id;
    pkey->save_type = type;
    pkey->pkey = key;
    return 1;
}

}  // extern "C"
