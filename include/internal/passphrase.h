// Pass phrases for key readers: one source (a fixed pass phrase, a
// PEM-style callback, a library-style callback or a user-interface method)
// and, when asked, a cached copy of the first pass phrase obtained.
#pragma once

#include "dravik/params.h"
#include "internal/ui.h"

#include <stddef.h>
#include <stdint.h>

typedef int (*vnr_pem_password_cb)(char *buf, int size, int verify, void *user_data);
typedef int (*vnr_passphrase_cb)(char *pass, size_t pass_size, size_t *pass_len, const VNR_PARAM params[],
                                 void *user_data);

#define VNR_PW_NONE 0
#define VNR_PW_PASSPHRASE 1
#define VNR_PW_PEM_CALLBACK 2
#define VNR_PW_CALLBACK 3
#define VNR_PW_UI_METHOD 4

#define VNR_PW_FLAG_CACHE 0x80000000u

struct VNR_PASSPHRASE_DATA {
    int kind;
    union {
        unsigned char *phrase;  // kind 1, owned
        vnr_pem_password_cb pem_cb;
        vnr_passphrase_cb cb;
        const UI_METHOD *method;
        void *word;
    } first;
    union {
        size_t length;  // kind 1
        void *user_data;
    } second;
    uint32_t flags;
    char *cached;  // owned, NUL-terminated
    size_t cached_len;
};

int vnr_pw_set_passphrase(VNR_PASSPHRASE_DATA *data, const unsigned char *passphrase, size_t len);
int vnr_pw_set_pem_password_cb(VNR_PASSPHRASE_DATA *data, vnr_pem_password_cb cb, void *user_data);
int vnr_pw_set_vnr_passphrase_cb(VNR_PASSPHRASE_DATA *data, vnr_passphrase_cb cb, void *user_data);
int vnr_pw_set_ui_method(VNR_PASSPHRASE_DATA *data, const UI_METHOD *method, void *user_data);
int vnr_pw_enable_cache(VNR_PASSPHRASE_DATA *data);
int vnr_pw_disable_cache(VNR_PASSPHRASE_DATA *data);
void vnr_pw_drop_cache(VNR_PASSPHRASE_DATA *data);
int vnr_pw_clear(VNR_PASSPHRASE_DATA *data);
int vnr_pw_get_passphrase(char *pass, size_t pass_size, size_t *pass_len, const VNR_PARAM params[], int verify,
                          VNR_PASSPHRASE_DATA *data);

// Adapters that let the record serve as a callback.
int vnr_pw_pem_prompt_callback(char *buf, int size, int verify, void *data);
int vnr_pw_pvk_prompt_callback(char *buf, int size, int verify, void *data);
int vnr_pw_callback_encrypting(char *pass, size_t pass_size, size_t *pass_len, const VNR_PARAM params[],
                               void *data);
int vnr_pw_callback_decrypting(char *pass, size_t pass_size, size_t *pass_len, const VNR_PARAM params[],
                               void *data);

// Reasons raised (library 15).
#define VNR_PW_R_PASSED_NULL_PARAMETER 0xC0102
#define VNR_PW_R_PASSED_INVALID_ARGUMENT 0x80106
#define VNR_PW_R_UI_LIB 0x80028
#define VNR_PW_R_INTERRUPTED_OR_CANCELLED 0x80109
