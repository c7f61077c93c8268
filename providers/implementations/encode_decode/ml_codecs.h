// The ML-DSA (FIPS 204) and ML-KEM (FIPS 203) key codecs of the built-in
// key decoders and encoders: the contents of a PKCS#8 PrivateKeyInfo in one
// of six private-key formats (the seed, expandedKey and both forms of the
// IETF LAMPS X.509 profiles of ML-DSA and ML-KEM, the bare seed and key, and
// the key pair some early code wrote), the SubjectPublicKeyInfo with its
// fixed 22-byte prefix, and the text dump.
//
// Which private-key formats are read and which is written is a preference
// list the provider's configuration may set: "ml-dsa.input_formats",
// "ml-dsa.output_formats", "ml-kem.input_formats" and
// "ml-kem.output_formats" (absent: every format, in table order).
#pragma once

#include "internal/ml_dsa.h"
#include "internal/ml_kem.h"
#include "dravik/x509_algor.h"
#include "prov/provider_ctx.h"

#include <cstddef>
#include <cstdint>

typedef struct bio_st BIO;

// ---- the private-key formats ------------------------------------------------

// One private-key format of one parameter set.
struct ml_common_pkcs8_fmt {
    const char *name;     // "seed-priv", "priv-only", ...
    size_t total_len;     // the exact length of the PrivateKeyInfo's private-key octets
    size_t prefix_shift;  // 4 minus the prefix's length: 0 (4 bytes), 2 (2 bytes), 4 (none)
    uint32_t prefix;      // the leading bytes, big-endian, right-aligned
    uint16_t seed_tag;    // tag and length before the seed inside a longer structure
    size_t seed_offset;
    size_t seed_len;      // 0: no seed
    uint32_t priv_tag;    // tag and length before the private key inside a longer structure
    size_t priv_offset;
    size_t priv_len;      // 0: no private key
    size_t pub_offset;
    size_t pub_len;       // 0: no public key
};

constexpr size_t kMlCommonFormatCount = 6;
constexpr size_t kMlCommonSpkiPrefixLen = 22;

// A parameter set's codec: its SubjectPublicKeyInfo prefix and its six
// formats in table order ("seed-priv", "priv-only", "oqskeypair",
// "seed-only", "bare-priv", "bare-seed").
struct ml_common_codec {
    uint8_t spki_prefix[kMlCommonSpkiPrefixLen];
    ml_common_pkcs8_fmt p8fmt[kMlCommonFormatCount];
};

// One slot of a preference list: a format and its preference number (0:
// not selected).  A list has kMlCommonFormatCount + 1 slots; after ordering
// the selected formats come first and the list ends at the first slot
// without a format.
struct ml_common_pkcs8_fmt_pref {
    const ml_common_pkcs8_fmt *fmt;
    int pref;
};

// The codec of an ML-DSA set (object numbers 1457 to 1459) or an ML-KEM set
// (1454 to 1456); null for any other number.
const ml_common_codec *vnr_ml_dsa_codec(int evp_type);
const ml_common_codec *vnr_ml_kem_codec(int evp_type);

// A new preference list over the six formats p8fmt (freed by the caller
// with VNR_free): table order when formats is null; else the formats its
// tokens (separated by tabs, spaces and commas) select, each token taking
// the first format not yet taken whose name begins with it (ignoring case),
// in the order of the tokens.  Null, with PROV "ml dsa no format" ("no
// <algorithm> private key <direction> formats are enabled"), when the
// tokens select nothing.
ml_common_pkcs8_fmt_pref *vnr_ml_common_pkcs8_fmt_order(const char *algorithm_name,
                                                        const ml_common_pkcs8_fmt *p8fmt,
                                                        const char *direction, const char *formats);

// ---- ML-DSA -----------------------------------------------------------------

// A new pre-key (seed and/or private-key encoding, which the key manager's
// load expands) from the DER of a PrivateKeyInfo of the set evp_type, in a
// format "ml-dsa.input_formats" enables; null when the input is not such a
// key (silently for another algorithm, length or interior tag).
ML_DSA_KEY *vnr_ml_dsa_d2i_PKCS8(const uint8_t *der, long len, int evp_type, PROV_CTX *provctx,
                                 const char *propq);
// A new public key from the DER of a SubjectPublicKeyInfo of the set
// evp_type; null (silently) when the length or the prefix is another's.
ML_DSA_KEY *vnr_ml_dsa_d2i_PUBKEY(const uint8_t *der, long len, int evp_type, PROV_CTX *provctx,
                                  const char *propq);
// The PrivateKeyInfo's private-key octets in the first format of
// "ml-dsa.output_formats" the key can fill: their length, with a new buffer
// (freed with VNR_clear_free over that length) through out when out is not
// null; 0 on failure.
int vnr_ml_dsa_i2d_prvkey(const ML_DSA_KEY *key, unsigned char **out, PROV_CTX *provctx);
// The public-key encoding: its length, with a new copy (VNR_free) through
// out when out is not null; 0 on failure.
int vnr_ml_dsa_i2d_pubkey(const ML_DSA_KEY *key, unsigned char **out);
// The text dump of the selected parts ("seed:", "priv:", "pub:"); 1 or 0.
int vnr_ml_dsa_key_to_text(BIO *out, const ML_DSA_KEY *key, int selection);

// ---- ML-KEM -----------------------------------------------------------------

// As the ML-DSA routines, with "ml-kem.input_formats" and
// "ml-kem.output_formats"; a decoded private key is left as the key's
// pending encoding (encoded_dk) for the key manager's load.
ML_KEM_KEY *vnr_ml_kem_d2i_PKCS8(const uint8_t *der, long len, int evp_type, PROV_CTX *provctx,
                                 const char *propq);
ML_KEM_KEY *vnr_ml_kem_d2i_PUBKEY(const uint8_t *der, long len, int evp_type, PROV_CTX *provctx,
                                  const char *propq);
int vnr_ml_kem_i2d_prvkey(const ML_KEM_KEY *key, unsigned char **out, PROV_CTX *provctx);
// out must not be null.
int vnr_ml_kem_i2d_pubkey(const ML_KEM_KEY *key, unsigned char **out);
// The text dump ("seed:", "dk:", "ek:"); 1 or 0.
int vnr_ml_kem_key_to_text(BIO *out, const ML_KEM_KEY *key, int selection);

// ---- shared by the two algorithms -------------------------------------------

// The seed, private-key and public-key lengths S, K and P of a set.
struct ml_common_sizes {
    size_t seed;
    size_t priv;
    size_t pub;
};

// What differs between ML-DSA and ML-KEM in reading and writing the
// private-key octets.
struct ml_common_algorithm {
    const ml_common_codec *(*codec)(int evp_type);
    // The set's lengths and name; 0 for an unknown set.
    int (*sizes)(int evp_type, ml_common_sizes *sizes, const char **name);
    const char *input_config;   // "ml-dsa.input_formats", ...
    const char *output_config;  // "ml-dsa.output_formats", ...
    int no_format_reason;       // PROV "ml dsa no format" or "ml kem no format"
    // Write the key's seed, private-key or public-key encoding (len bytes); 1 or 0.
    int (*write_seed)(const void *key, uint8_t *out, size_t len);
    int (*write_priv)(const void *key, uint8_t *out, size_t len);
    int (*write_pub)(const void *key, uint8_t *out, size_t len);
};

// The parts found in a PrivateKeyInfo's private-key octets (pointing into
// the PrivateKeyInfo): the seed and the private key, each null when the
// format holds none, and the format.
struct ml_common_prvkey {
    const uint8_t *seed;
    const uint8_t *priv;
    const ml_common_pkcs8_fmt *fmt;
};

// Decodes a PrivateKeyInfo of the set evp_type and finds its parts in the
// first enabled input format that fits: the PrivateKeyInfo (freed by the
// caller) with *out filled, or null (with an error only for parameters in
// the algorithm identifier, no usable format or none that fits).
PKCS8_PRIV_KEY_INFO *vnr_ml_common_d2i_prvkey(const uint8_t *der, long len, int evp_type,
                                              const ml_common_algorithm &alg, PROV_CTX *provctx,
                                              ml_common_prvkey *out);
// Writes a key's private-key octets in the first enabled output format it
// can fill (one without a seed when has_seed is false): the length, with the
// buffer through out unless out is null; 0 on failure.
int vnr_ml_common_i2d_prvkey(const void *key, int evp_type, bool has_seed, const ml_common_algorithm &alg,
                             PROV_CTX *provctx, unsigned char **out);
// The public-key encoding inside a SubjectPublicKeyInfo of the codec's set:
// null unless len is pub_len + 22 and the first 22 bytes are the prefix.
const uint8_t *vnr_ml_common_spki_key(const ml_common_codec *codec, const uint8_t *der, long len, size_t pub_len);
