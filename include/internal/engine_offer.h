// The built-in key methods that the software engine offers.  The RSA, DSA,
// EC and DH families hand theirs to the engine layer when the library
// starts (the engine step of the initialisation, before the software
// engine is loaded): the engine keeps the records it is handed and names
// none of the families, whose code stands above it and calls into it.
#pragma once

typedef struct rsa_meth_st RSA_METHOD;
typedef struct dsa_method_st DSA_METHOD;
typedef struct ec_key_method_st EC_KEY_METHOD;
typedef struct dh_method_st DH_METHOD;
typedef struct evp_pkey_method_st EVP_PKEY_METHOD;
typedef struct evp_pkey_asn1_method_st EVP_PKEY_ASN1_METHOD;

// Keeps a family's built-in method for the software engine.
void engine_offer_builtin_rsa(const RSA_METHOD *method);
void engine_offer_builtin_dsa(const DSA_METHOD *method);
void engine_offer_builtin_ec(const EC_KEY_METHOD *method);
void engine_offer_builtin_dh(const DH_METHOD *method);

// The key front end's calls on the key methods an engine hands out, which
// the key layer hands the engine layer in the base step of the start-up:
// the release of a method the engine's table held (freeing only the
// records made at run time), and a key ASN.1 method's PEM name.
struct vnr_engine_key_method_calls {
    void (*pmeth_release)(EVP_PKEY_METHOD *pmeth);
    void (*ameth_release)(EVP_PKEY_ASN1_METHOD *ameth);
    const char *(*ameth_pem_name)(const EVP_PKEY_ASN1_METHOD *ameth);
};
// Keeps the key front end's calls for the engines' key-method tables.
void engine_offer_key_method_calls(const vnr_engine_key_method_calls *calls);
