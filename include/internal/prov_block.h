// The built-in providers' block of the opener's global area: what the
// providers keep between their initialisations in one opener.
#pragma once

#include "dravik/core.h"

#include <cstdarg>
#include <cstddef>

typedef struct vnr_core_bio_st VNR_CORE_BIO;
typedef struct vnr_param_st VNR_PARAM;

// The core's transport functions (core ids 40 to 46 and 48 to 50), filled by
// the first provider initialisation that brings them.
struct vnr_prov_bio_slots {
    VNR_CORE_BIO *(*new_file)(const char *filename, const char *mode) = nullptr;
    VNR_CORE_BIO *(*new_membuf)(const void *buf, int len) = nullptr;
    int (*read_ex)(VNR_CORE_BIO *bio, void *data, size_t len, size_t *bytes_read) = nullptr;
    int (*write_ex)(VNR_CORE_BIO *bio, const void *data, size_t len, size_t *written) = nullptr;
    int (*up_ref)(VNR_CORE_BIO *bio) = nullptr;
    int (*free)(VNR_CORE_BIO *bio) = nullptr;
    int (*vprintf)(VNR_CORE_BIO *bio, const char *format, va_list ap) = nullptr;
    int (*puts)(VNR_CORE_BIO *bio, const char *text) = nullptr;
    int (*gets)(VNR_CORE_BIO *bio, char *buf, int size) = nullptr;
    long (*ctrl)(VNR_CORE_BIO *bio, int cmd, long num, void *ptr) = nullptr;
};

// The core's entropy and nonce functions: the plain ones and those that use
// the library context's configured seed source first.
struct vnr_prov_seeding_slots {
    typedef size_t (*get_entropy_fn)(const VNR_CORE_HANDLE *handle, unsigned char **pout, int entropy,
                                     size_t min_len, size_t max_len);
    typedef size_t (*get_nonce_fn)(const VNR_CORE_HANDLE *handle, unsigned char **pout, size_t min_len,
                                   size_t max_len, const void *salt, size_t salt_len);
    typedef void (*cleanup_fn)(const VNR_CORE_HANDLE *handle, unsigned char *buf, size_t len);
    get_entropy_fn get_entropy = nullptr;       // 101
    get_entropy_fn get_user_entropy = nullptr;  // 98
    cleanup_fn cleanup_entropy = nullptr;       // 102
    cleanup_fn cleanup_user_entropy = nullptr;  // 96
    get_nonce_fn get_nonce = nullptr;           // 103
    get_nonce_fn get_user_nonce = nullptr;      // 99
    cleanup_fn cleanup_nonce = nullptr;         // 104
    cleanup_fn cleanup_user_nonce = nullptr;    // 97
};

// Room for every row of the default provider's capable-cipher table and the
// terminator.
inline constexpr int vnr_prov_exported_cipher_room = 131;

struct vnr_prov_block {
    // The core's get-parameters function, as the base and the default
    // provider last received it.
    int (*base_core_get_params)(const VNR_CORE_HANDLE *, VNR_PARAM *) = nullptr;
    int (*default_core_get_params)(const VNR_CORE_HANDLE *, VNR_PARAM *) = nullptr;
    // The default provider's exported ciphers: its capable-cipher rows whose
    // test passes, filled by its first initialisation.
    VNR_ALGORITHM exported_ciphers[vnr_prov_exported_cipher_room] = {};
    vnr_prov_bio_slots bio;
    vnr_prov_seeding_slots seeding;
};
