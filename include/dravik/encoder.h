// Encoders: the methods providers offer for writing objects (operation 20),
// the encoder contexts that chain them, and the contexts that write key
// objects.
#ifndef DRAVIK_ENCODER_H
#define DRAVIK_ENCODER_H

#include "dravik/core.h"
#include "dravik/params.h"

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct evp_pkey_st EVP_PKEY;
typedef struct bio_st BIO;
typedef struct ui_method_st UI_METHOD;
typedef struct vnr_encoder_st VNR_ENCODER;
typedef struct vnr_encoder_instance_st VNR_ENCODER_INSTANCE;
typedef struct vnr_encoder_ctx_st VNR_ENCODER_CTX;

// The construct callback: the object the first encoder of a chain writes,
// or NULL; the cleanup callback runs after every encode that used it.
typedef const void *VNR_ENCODER_CONSTRUCT(VNR_ENCODER_INSTANCE *encoder_inst, void *construct_data);
typedef void VNR_ENCODER_CLEANUP(void *construct_data);
typedef int VNR_ENCODER_PEM_PASSWORD_CB(char *buf, int size, int verify, void *user_data);
typedef int VNR_ENCODER_PASSPHRASE_CB(char *pass, size_t pass_size, size_t *pass_len, const VNR_PARAM params[],
                                      void *arg);

// ---- methods ----
VNR_ENCODER *VNR_ENCODER_fetch(VNR_LIB_CTX *libctx, const char *name, const char *properties);
void VNR_ENCODER_do_all_provided(VNR_LIB_CTX *libctx, void (*fn)(VNR_ENCODER *encoder, void *arg), void *arg);
int VNR_ENCODER_up_ref(VNR_ENCODER *encoder);
void VNR_ENCODER_free(VNR_ENCODER *encoder);
const VNR_PROVIDER *VNR_ENCODER_get0_provider(const VNR_ENCODER *encoder);
const char *VNR_ENCODER_get0_properties(const VNR_ENCODER *encoder);
const char *VNR_ENCODER_get0_name(const VNR_ENCODER *encoder);
const char *VNR_ENCODER_get0_description(const VNR_ENCODER *encoder);
int VNR_ENCODER_is_a(const VNR_ENCODER *encoder, const char *name);
int VNR_ENCODER_names_do_all(const VNR_ENCODER *encoder, void (*fn)(const char *name, void *data), void *data);
int VNR_ENCODER_get_params(VNR_ENCODER *encoder, VNR_PARAM params[]);
const VNR_PARAM *VNR_ENCODER_gettable_params(VNR_ENCODER *encoder);
const VNR_PARAM *VNR_ENCODER_settable_ctx_params(VNR_ENCODER *encoder);

// ---- contexts ----
VNR_ENCODER_CTX *VNR_ENCODER_CTX_new(void);
int VNR_ENCODER_CTX_set_params(VNR_ENCODER_CTX *ctx, const VNR_PARAM params[]);
void VNR_ENCODER_CTX_free(VNR_ENCODER_CTX *ctx);
// The selection (never 0), the output type and structure (borrowed: the
// texts must outlive the context).
int VNR_ENCODER_CTX_set_selection(VNR_ENCODER_CTX *ctx, int selection);
int VNR_ENCODER_CTX_set_output_type(VNR_ENCODER_CTX *ctx, const char *output_type);
int VNR_ENCODER_CTX_set_output_structure(VNR_ENCODER_CTX *ctx, const char *output_structure);
int VNR_ENCODER_CTX_set_construct(VNR_ENCODER_CTX *ctx, VNR_ENCODER_CONSTRUCT *construct);
// The construct data is the context's: freed as a plain allocation with it.
int VNR_ENCODER_CTX_set_construct_data(VNR_ENCODER_CTX *ctx, void *construct_data);
int VNR_ENCODER_CTX_set_cleanup(VNR_ENCODER_CTX *ctx, VNR_ENCODER_CLEANUP *cleanup);
// The number of encoder instances of the context; 0 for NULL.
int VNR_ENCODER_CTX_count_encoders(VNR_ENCODER_CTX *ctx);
int VNR_ENCODER_CTX_add_encoder(VNR_ENCODER_CTX *ctx, VNR_ENCODER *encoder);
int VNR_ENCODER_CTX_add_extra(VNR_ENCODER_CTX *ctx, VNR_LIB_CTX *libctx, const char *propq);
// The cipher that encrypting encoders use (NULL: none) and its query.
int VNR_ENCODER_CTX_set_cipher(VNR_ENCODER_CTX *ctx, const char *cipher_name, const char *propquery);
int VNR_ENCODER_CTX_set_passphrase(VNR_ENCODER_CTX *ctx, const unsigned char *kstr, size_t klen);
int VNR_ENCODER_CTX_set_pem_password_cb(VNR_ENCODER_CTX *ctx, VNR_ENCODER_PEM_PASSWORD_CB *cb, void *cbarg);
int VNR_ENCODER_CTX_set_passphrase_cb(VNR_ENCODER_CTX *ctx, VNR_ENCODER_PASSPHRASE_CB *cb, void *cbarg);
int VNR_ENCODER_CTX_set_passphrase_ui(VNR_ENCODER_CTX *ctx, const UI_METHOD *ui_method, void *ui_data);

// ---- instances ----
VNR_ENCODER *VNR_ENCODER_INSTANCE_get_encoder(VNR_ENCODER_INSTANCE *encoder_inst);
void *VNR_ENCODER_INSTANCE_get_encoder_ctx(VNR_ENCODER_INSTANCE *encoder_inst);
const char *VNR_ENCODER_INSTANCE_get_output_type(VNR_ENCODER_INSTANCE *encoder_inst);
const char *VNR_ENCODER_INSTANCE_get_output_structure(VNR_ENCODER_INSTANCE *encoder_inst);

// ---- running ----
int VNR_ENCODER_to_bio(VNR_ENCODER_CTX *ctx, BIO *out);
// Encodes into memory: a NULL pdata measures, *pdata NULL allocates the
// buffer (*pdata_len becomes its length; free it with CRYPTO_dealloc), else
// writes at *pdata and advances it, reducing *pdata_len by the bytes
// written (a buffer too small gives 0 and is left untouched); 1 or 0.
int VNR_ENCODER_to_data(VNR_ENCODER_CTX *ctx, unsigned char **pdata, size_t *pdata_len);

// ---- keys ----
// An encoder context holding the encoders that can write the selected parts
// of the key as the output type and structure (NULL: any); NULL on failure.
// The key must outlive the context and stay unchanged while it is used.
VNR_ENCODER_CTX *VNR_ENCODER_CTX_new_for_pkey(const EVP_PKEY *pkey, int selection, const char *output_type,
                                              const char *output_struct, const char *propquery);

#ifdef __cplusplus
}
#endif

#endif
