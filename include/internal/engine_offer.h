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

// Keeps a family's built-in method for the software engine.
void engine_offer_builtin_rsa(const RSA_METHOD *method);
void engine_offer_builtin_dsa(const DSA_METHOD *method);
void engine_offer_builtin_ec(const EC_KEY_METHOD *method);
void engine_offer_builtin_dh(const DH_METHOD *method);
