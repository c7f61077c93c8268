// The built-in providers' block of the opener's global area: what the
// providers keep between their initialisations in one opener.
#pragma once

#include "dravik/core.h"
#include "internal/callback.h"

#include <cstdarg>
#include <cstddef>

typedef struct vnr_core_bio_st VNR_CORE_BIO;
typedef struct vnr_param_st VNR_PARAM;

// The core's transport functions (core ids 40 to 46 and 48 to 50), filled by
// the first provider initialisation that brings them, each with its kind
// (native or 68k) decided when it is taken.
struct vnr_prov_bio_slots {
    vnr::callback<VNR_CORE_BIO *(*)(const char *filename, const char *mode)> new_file;
    vnr::callback<VNR_CORE_BIO *(*)(const void *buf, int len)> new_membuf;
    vnr::callback<int (*)(VNR_CORE_BIO *bio, void *data, size_t len, size_t *bytes_read)> read_ex;
    vnr::callback<int (*)(VNR_CORE_BIO *bio, const void *data, size_t len, size_t *written)> write_ex;
    vnr::callback<int (*)(VNR_CORE_BIO *bio)> up_ref;
    vnr::callback<int (*)(VNR_CORE_BIO *bio)> free;
    vnr::callback<int (*)(VNR_CORE_BIO *bio, const char *format, va_list ap)> vprintf;
    vnr::callback<int (*)(VNR_CORE_BIO *bio, const char *text)> puts;
    vnr::callback<int (*)(VNR_CORE_BIO *bio, char *buf, int size)> gets;
    vnr::callback<long (*)(VNR_CORE_BIO *bio, int cmd, long num, void *ptr)> ctrl;
};

// The core's entropy and nonce functions: the plain ones and those that use
// the library context's configured seed source first.
struct vnr_prov_seeding_slots {
    typedef size_t (*get_entropy_fn)(const VNR_CORE_HANDLE *handle, unsigned char **pout, int entropy,
                                     size_t min_len, size_t max_len);
    typedef size_t (*get_nonce_fn)(const VNR_CORE_HANDLE *handle, unsigned char **pout, size_t min_len,
                                   size_t max_len, const void *salt, size_t salt_len);
    typedef void (*cleanup_fn)(const VNR_CORE_HANDLE *handle, unsigned char *buf, size_t len);
    vnr::callback<get_entropy_fn> get_entropy;       // 101
    vnr::callback<get_entropy_fn> get_user_entropy;  // 98
    vnr::callback<cleanup_fn> cleanup_entropy;       // 102
    vnr::callback<cleanup_fn> cleanup_user_entropy;  // 96
    vnr::callback<get_nonce_fn> get_nonce;           // 103
    vnr::callback<get_nonce_fn> get_user_nonce;      // 99
    vnr::callback<cleanup_fn> cleanup_nonce;         // 104
    vnr::callback<cleanup_fn> cleanup_user_nonce;    // 97
};

// Room for every row of the default provider's capable-cipher table and the
// terminator.
inline constexpr int vnr_prov_exported_cipher_room = 131;

// The key operations, keymgmt (10) to skeymgmt (15), whose default tables
// the key layer registers.
inline constexpr int vnr_prov_first_key_operation = 10;
inline constexpr int vnr_prov_key_operations = 6;

struct vnr_prov_block {
    // The core's get-parameters function, as the base and the default
    // provider last received it.
    int (*base_core_get_params)(const VNR_CORE_HANDLE *, VNR_PARAM *) = nullptr;
    int (*default_core_get_params)(const VNR_CORE_HANDLE *, VNR_PARAM *) = nullptr;
    // The default provider's exported ciphers: its capable-cipher rows whose
    // test passes, filled by its first initialisation.
    VNR_ALGORITHM exported_ciphers[vnr_prov_exported_cipher_room] = {};
    // The default provider's key-operation tables, by operation less
    // vnr_prov_first_key_operation, as the key layer registered them at
    // start-up (null: not registered, the query offers nothing).
    const VNR_ALGORITHM *default_key_tables[vnr_prov_key_operations] = {};
    // The default and the base provider's store-loader tables, as the key
    // layer registered them at start-up (null: the query offers nothing).
    const VNR_ALGORITHM *default_stores = nullptr;
    const VNR_ALGORITHM *base_stores = nullptr;
    vnr_prov_bio_slots bio;
    vnr_prov_seeding_slots seeding;
};
