// Stand-in for the Curve25519 and Curve448 key methods: the X25519, X448,
// ED25519 and ED448 rows of the key ASN.1 method registry and their legacy
// key methods, answering as a missing family does, and the reference call
// of the key record.
//
// Owner: crypto/ec/ecx_meth.cpp

#include "missing_family.h"

const EVP_PKEY_ASN1_METHOD vnr_x25519_asn1_meth =
    vnr_standin::ameth_row(EVP_PKEY_X25519, "X25519", "Velnor X25519 algorithm");
const EVP_PKEY_ASN1_METHOD vnr_x448_asn1_meth = vnr_standin::ameth_row(EVP_PKEY_X448, "X448", "Velnor X448 algorithm");
const EVP_PKEY_ASN1_METHOD vnr_ed25519_asn1_meth =
    vnr_standin::ameth_row(EVP_PKEY_ED25519, "ED25519", "Velnor ED25519 algorithm");
const EVP_PKEY_ASN1_METHOD vnr_ed448_asn1_meth =
    vnr_standin::ameth_row(EVP_PKEY_ED448, "ED448", "Velnor ED448 algorithm");

namespace {

// X25519 and X448: key generation, derivation and controls.
constexpr EVP_PKEY_METHOD exchange_method(int id) {
    EVP_PKEY_METHOD m{};
    m.pkey_id = id;
    m.keygen = vnr_standin::no_gen;
    m.derive = vnr_standin::no_derive;
    m.ctrl = vnr_standin::no_ctrl;
    return m;
}

// Ed25519 and Ed448: one-shot signing over the whole message (flag 4).
constexpr EVP_PKEY_METHOD signature_method(int id) {
    EVP_PKEY_METHOD m{};
    m.pkey_id = id;
    m.flags = EVP_PKEY_FLAG_SIGCTX_CUSTOM;
    m.keygen = vnr_standin::no_gen;
    m.ctrl = vnr_standin::no_ctrl;
    m.digestsign = vnr_standin::no_digestsign;
    m.digestverify = vnr_standin::no_digestverify;
    return m;
}

constexpr EVP_PKEY_METHOD kX25519 = exchange_method(EVP_PKEY_X25519);
constexpr EVP_PKEY_METHOD kX448 = exchange_method(EVP_PKEY_X448);
constexpr EVP_PKEY_METHOD kEd25519 = signature_method(EVP_PKEY_ED25519);
constexpr EVP_PKEY_METHOD kEd448 = signature_method(EVP_PKEY_ED448);

}  // namespace

const EVP_PKEY_METHOD *vnr_ecx25519_pkey_method(void) { return &kX25519; }
const EVP_PKEY_METHOD *vnr_ecx448_pkey_method(void) { return &kX448; }
const EVP_PKEY_METHOD *vnr_ed25519_pkey_method(void) { return &kEd25519; }
const EVP_PKEY_METHOD *vnr_ed448_pkey_method(void) { return &kEd448; }

// A stand-in record is owned by whoever made it: references are not counted.
int vnr_ecx_key_up_ref(ECX_KEY *) { return 1; }
