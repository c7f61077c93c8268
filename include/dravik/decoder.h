// Decoders: the methods providers offer for turning encoded data into
// objects (operation 21), the decoder contexts that chain them, and the
// contexts that decode into key objects.
#ifndef DRAVIK_DECODER_H
#define DRAVIK_DECODER_H

#include "dravik/core.h"
#include "dravik/params.h"

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct evp_pkey_st EVP_PKEY;
typedef struct bio_st BIO;
typedef struct ui_method_st UI_METHOD;
typedef struct vnr_decoder_st VNR_DECODER;
typedef struct vnr_decoder_instance_st VNR_DECODER_INSTANCE;
typedef struct vnr_decoder_ctx_st VNR_DECODER_CTX;

// The construct callback: takes a decoded object (its parameter array);
// above 0 when it took it.
typedef int VNR_DECODER_CONSTRUCT(VNR_DECODER_INSTANCE *decoder_inst, const VNR_PARAM *params,
                                  void *construct_data);
typedef void VNR_DECODER_CLEANUP(void *construct_data);
typedef int VNR_DECODER_EXPORT_CB(const VNR_PARAM params[], void *arg);
typedef int VNR_DECODER_PEM_PASSWORD_CB(char *buf, int size, int verify, void *user_data);
typedef int VNR_DECODER_PASSPHRASE_CB(char *pass, size_t pass_size, size_t *pass_len, const VNR_PARAM params[],
                                      void *arg);

// ---- methods ----
VNR_DECODER *VNR_DECODER_fetch(VNR_LIB_CTX *libctx, const char *name, const char *properties);
void VNR_DECODER_do_all_provided(VNR_LIB_CTX *libctx, void (*fn)(VNR_DECODER *decoder, void *arg), void *arg);
int VNR_DECODER_up_ref(VNR_DECODER *decoder);
void VNR_DECODER_free(VNR_DECODER *decoder);
const VNR_PROVIDER *VNR_DECODER_get0_provider(const VNR_DECODER *decoder);
const char *VNR_DECODER_get0_properties(const VNR_DECODER *decoder);
const char *VNR_DECODER_get0_name(const VNR_DECODER *decoder);
const char *VNR_DECODER_get0_description(const VNR_DECODER *decoder);
int VNR_DECODER_is_a(const VNR_DECODER *decoder, const char *name);
int VNR_DECODER_names_do_all(const VNR_DECODER *decoder, void (*fn)(const char *name, void *data), void *data);
int VNR_DECODER_get_params(VNR_DECODER *decoder, VNR_PARAM params[]);
const VNR_PARAM *VNR_DECODER_gettable_params(VNR_DECODER *decoder);
const VNR_PARAM *VNR_DECODER_settable_ctx_params(VNR_DECODER *decoder);

// ---- contexts ----
VNR_DECODER_CTX *VNR_DECODER_CTX_new(void);
int VNR_DECODER_CTX_set_params(VNR_DECODER_CTX *ctx, const VNR_PARAM params[]);
void VNR_DECODER_CTX_free(VNR_DECODER_CTX *ctx);
int VNR_DECODER_CTX_set_input_type(VNR_DECODER_CTX *ctx, const char *input_type);
int VNR_DECODER_CTX_set_input_structure(VNR_DECODER_CTX *ctx, const char *input_structure);
int VNR_DECODER_CTX_set_selection(VNR_DECODER_CTX *ctx, int selection);
int VNR_DECODER_CTX_set_construct(VNR_DECODER_CTX *ctx, VNR_DECODER_CONSTRUCT *construct);
int VNR_DECODER_CTX_set_construct_data(VNR_DECODER_CTX *ctx, void *construct_data);
int VNR_DECODER_CTX_set_cleanup(VNR_DECODER_CTX *ctx, VNR_DECODER_CLEANUP *cleanup);
VNR_DECODER_CONSTRUCT *VNR_DECODER_CTX_get_construct(VNR_DECODER_CTX *ctx);
void *VNR_DECODER_CTX_get_construct_data(VNR_DECODER_CTX *ctx);
VNR_DECODER_CLEANUP *VNR_DECODER_CTX_get_cleanup(VNR_DECODER_CTX *ctx);
// The number of decoder instances of the context; 0 for NULL.
int VNR_DECODER_CTX_count_decoders(VNR_DECODER_CTX *ctx);
int VNR_DECODER_CTX_add_decoder(VNR_DECODER_CTX *ctx, VNR_DECODER *decoder);
int VNR_DECODER_CTX_add_extra(VNR_DECODER_CTX *ctx, VNR_LIB_CTX *libctx, const char *propq);
int VNR_DECODER_CTX_set_passphrase(VNR_DECODER_CTX *ctx, const unsigned char *kstr, size_t klen);
int VNR_DECODER_CTX_set_pem_password_cb(VNR_DECODER_CTX *ctx, VNR_DECODER_PEM_PASSWORD_CB *cb, void *cbarg);
int VNR_DECODER_CTX_set_passphrase_cb(VNR_DECODER_CTX *ctx, VNR_DECODER_PASSPHRASE_CB *cb, void *cbarg);
int VNR_DECODER_CTX_set_passphrase_ui(VNR_DECODER_CTX *ctx, const UI_METHOD *ui_method, void *ui_data);

// ---- instances ----
VNR_DECODER *VNR_DECODER_INSTANCE_get_decoder(VNR_DECODER_INSTANCE *decoder_inst);
void *VNR_DECODER_INSTANCE_get_decoder_ctx(VNR_DECODER_INSTANCE *decoder_inst);
const char *VNR_DECODER_INSTANCE_get_input_type(VNR_DECODER_INSTANCE *decoder_inst);
const char *VNR_DECODER_INSTANCE_get_input_structure(VNR_DECODER_INSTANCE *decoder_inst, int *was_set);

// ---- running ----
int VNR_DECODER_from_bio(VNR_DECODER_CTX *ctx, BIO *in);
// Decodes from memory, advancing *pdata and reducing *pdata_len by what was
// used; 1 or 0.
int VNR_DECODER_from_data(VNR_DECODER_CTX *ctx, const unsigned char **pdata, size_t *pdata_len);
int VNR_DECODER_export(VNR_DECODER_INSTANCE *decoder_inst, const char *reference, size_t reference_sz,
                       VNR_DECODER_EXPORT_CB *export_cb, void *export_cbarg);

// ---- keys ----
// A decoder context whose decoders can make a key of the type (a name, or
// NULL for any) from the input type and structure; the decoded key object
// is delivered through pkey.
VNR_DECODER_CTX *VNR_DECODER_CTX_new_for_pkey(EVP_PKEY **pkey, const char *input_type, const char *input_struct,
                                              const char *keytype, int selection, VNR_LIB_CTX *libctx,
                                              const char *propquery);

#ifdef __cplusplus
}
#endif

#endif
