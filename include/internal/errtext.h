// Internal side of the error texts: the string form of a code, the loaders
// of every library's reason table and the clean-up.
#pragma once

#include "dravik/errtext.h"

#include <stddef.h>
#include <stdint.h>

uint32_t vnr_err_text_hash(const ERR_TEXT_ITEM *item);
int vnr_err_text_compare(const ERR_TEXT_ITEM *a, const ERR_TEXT_ITEM *b);

void vnr_err_format_code(uint32_t code, const char *function_text, char *buffer, size_t size);
void vnr_err_strings_cleanup(void);

// Registers a library's reason table unless the first code of it already
// has a text; returns 1 in every case.  Every library's loader is this call
// with its own table.
int vnr_err_load_table(const ERR_TEXT_ITEM *table);

// Runs every loader below in order; 1 when all of them succeed.
int vnr_err_load_all_strings(void);

int vnr_err_load_ERR_strings(void);
int vnr_err_load_BN_strings(void);
int vnr_err_load_RSA_strings(void);
int vnr_err_load_DH_strings(void);
int vnr_err_load_EVP_strings(void);
int vnr_err_load_BUF_strings(void);
int vnr_err_load_OBJ_strings(void);
int vnr_err_load_PEM_strings(void);
int vnr_err_load_DSA_strings(void);
int vnr_err_load_X509_strings(void);
int vnr_err_load_ASN1_strings(void);
int vnr_err_load_CONF_strings(void);
int vnr_err_load_CRYPTO_strings(void);
int vnr_err_load_COMP_strings(void);
int vnr_err_load_EC_strings(void);
int bio_load_reason_texts(void);
int vnr_err_load_PKCS7_strings(void);
int vnr_err_load_X509V3_strings(void);
int vnr_err_load_PKCS12_strings(void);
int vnr_err_load_RAND_strings(void);
int vnr_err_load_DSO_strings(void);
int vnr_err_load_TS_strings(void);
int vnr_err_load_ENGINE_strings(void);
int vnr_err_load_HTTP_strings(void);
int vnr_err_load_OCSP_strings(void);
int vnr_err_load_UI_strings(void);
int vnr_err_load_CMS_strings(void);
int vnr_err_load_CRMF_strings(void);
int vnr_err_load_CMP_strings(void);
int vnr_err_load_CT_strings(void);
int vnr_err_load_ESS_strings(void);
int vnr_err_load_ASYNC_strings(void);
int vnr_err_load_STORE_strings(void);
int vnr_err_load_PROP_strings(void);
int vnr_err_load_PROV_strings(void);

// The TLS library's reason texts, loaded by the TLS initialisation step.
int vnr_tls_load_error_texts(void);
