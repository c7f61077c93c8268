/* Error texts: library and reason texts of packed error codes, their
 * registration, the string forms of a code and the printing of the calling
 * task's error queue. */
#ifndef DRAVIK_ERRTEXT_H
#define DRAVIK_ERRTEXT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct bio_st BIO;

/* One item of a text table: a packed code and its text.  A table ends with
 * an item whose code is 0. */
typedef struct ERR_TEXT_ITEM {
    uint32_t code;
    const char *text;
} ERR_TEXT_ITEM;

/* Receives one printed line of the error queue; 0 or less stops printing. */
typedef int (*ERR_print_fn)(const char *line, size_t length, void *user);

const char *ERR_library_text(uint32_t code);
const char *ERR_reason_text(uint32_t code);
const char *ERR_function_text(uint32_t code);

int ERR_register_strings(const ERR_TEXT_ITEM *table);
int ERR_register_library_strings(int library, ERR_TEXT_ITEM *table);
int ERR_unregister_strings(int library, const ERR_TEXT_ITEM *table);
int ERR_next_library_number(void);

void ERR_code_to_text_n(uint32_t code, char *buffer, size_t size);
char *ERR_code_to_text(uint32_t code, char *buffer);

void ERR_print_queue_cb(ERR_print_fn callback, void *user);
/* Writes the calling task's queue, one line per entry, to a transport. */
void ERR_print_queue(BIO *transport);

/* Appends text to the newest entry's data text, spreading a long text over
 * copies of the entry; separator NULL means none. */
void ERR_attach_separated_text(const char *separator, const char *text);
/* The same with the contents of a memory transport as the text. */
void ERR_attach_memory_text(const char *separator, BIO *transport);

int ERR_load_ERR_texts(void);
int ERR_load_ASN1_texts(void);
int ERR_load_ASYNC_texts(void);
int ERR_load_BIO_texts(void);
int ERR_load_BN_texts(void);
int ERR_load_BUF_texts(void);
int ERR_load_CMS_texts(void);
int ERR_load_COMP_texts(void);
int ERR_load_CONF_texts(void);
int ERR_load_CRYPTO_texts(void);
int ERR_load_CT_texts(void);
int ERR_load_DH_texts(void);
int ERR_load_DSA_texts(void);
int ERR_load_EC_texts(void);
int ERR_load_ENGINE_texts(void);
int ERR_load_EVP_texts(void);
int ERR_load_OBJ_texts(void);
int ERR_load_OCSP_texts(void);
int ERR_load_PEM_texts(void);
int ERR_load_PKCS12_texts(void);
int ERR_load_PKCS7_texts(void);
int ERR_load_RAND_texts(void);
int ERR_load_RSA_texts(void);
int ERR_load_STORE_texts(void);
int ERR_load_TS_texts(void);
int ERR_load_UI_texts(void);
int ERR_load_X509_texts(void);
int ERR_load_X509V3_texts(void);

#ifdef __cplusplus
}
#endif

#endif
