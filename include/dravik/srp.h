/* SRP-6a as used by TLS (RFC 5054): the formulas of both sides, the table
 * of the seven groups of RFC 5054 appendix A, the user verifier records and
 * the server's verifier base read from a verifier file. */
#ifndef DRAVIK_SRP_H
#define DRAVIK_SRP_H

#include "dravik/stack.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct bignum_st BIGNUM;
typedef struct vnr_lib_ctx_st VNR_LIB_CTX;

/* A group: its id text, generator and prime (borrowed numbers). */
typedef struct SRP_gN_st {
    char *id;
    const BIGNUM *g;
    const BIGNUM *N;
} SRP_gN;

/* One user's verifier record. */
typedef struct SRP_user_pwd_st {
    char *id;          /* the user name (owned) */
    BIGNUM *s;         /* the salt (owned) */
    BIGNUM *v;         /* the verifier (owned, wiped when freed) */
    const BIGNUM *g;   /* the user's group (borrowed) */
    const BIGNUM *N;
    char *info;        /* free text from the verifier file (owned) */
} SRP_user_pwd;

/* A number decoded once by a base: the text as read and its value. */
typedef struct SRP_gN_cache_st {
    char *b64_bn;
    BIGNUM *bn;
} SRP_gN_cache;

/* The verifier base. */
typedef struct SRP_VBASE_st {
    VELNOR_SK *users_pwd;        /* of SRP_user_pwd */
    VELNOR_SK *gN_cache;         /* of SRP_gN_cache */
    char *seed_key;              /* makes the answers for unknown users, or NULL */
    const BIGNUM *default_g;     /* the group of the answers for unknown users */
    const BIGNUM *default_N;
} SRP_VBASE;

/* Results of SRP_VBASE_init. */
#define SRP_NO_ERROR 0
#define SRP_ERR_VBASE_INCOMPLETE_FILE 1
#define SRP_ERR_VBASE_BN_LIB 2
#define SRP_ERR_OPEN_FILE 3
#define SRP_ERR_MEMORY 4

SRP_user_pwd *SRP_user_pwd_new(void);
void SRP_user_pwd_free(SRP_user_pwd *user_pwd);
void SRP_user_pwd_set_gN(SRP_user_pwd *user_pwd, const BIGNUM *g, const BIGNUM *N);
int SRP_user_pwd_set1_ids(SRP_user_pwd *user_pwd, const char *id, const char *info);
int SRP_user_pwd_set0_sv(SRP_user_pwd *user_pwd, BIGNUM *s, BIGNUM *v);

SRP_VBASE *SRP_VBASE_new(char *seed_key);
void SRP_VBASE_free(SRP_VBASE *vb);
int SRP_VBASE_init(SRP_VBASE *vb, char *verifier_file);
int SRP_VBASE_add0_user(SRP_VBASE *vb, SRP_user_pwd *user_pwd);
SRP_user_pwd *SRP_VBASE_get_by_user(SRP_VBASE *vb, char *username);
SRP_user_pwd *SRP_VBASE_get1_by_user(SRP_VBASE *vb, char *username);

char *SRP_create_verifier_ex(const char *user, const char *pass, char **salt, char **verifier, const char *N,
                             const char *g, VNR_LIB_CTX *libctx, const char *propq);
char *SRP_create_verifier(const char *user, const char *pass, char **salt, char **verifier, const char *N,
                          const char *g);
int SRP_create_verifier_BN_ex(const char *user, const char *pass, BIGNUM **salt, BIGNUM **verifier,
                              const BIGNUM *N, const BIGNUM *g, VNR_LIB_CTX *libctx, const char *propq);
int SRP_create_verifier_BN(const char *user, const char *pass, BIGNUM **salt, BIGNUM **verifier,
                           const BIGNUM *N, const BIGNUM *g);

char *SRP_check_known_gN_param(const BIGNUM *g, const BIGNUM *N);
SRP_gN *SRP_get_default_gN(const char *id);

/* The server's side. */
BIGNUM *SRP_Calc_server_key(const BIGNUM *A, const BIGNUM *v, const BIGNUM *u, const BIGNUM *b,
                            const BIGNUM *N);
BIGNUM *SRP_Calc_B_ex(const BIGNUM *b, const BIGNUM *N, const BIGNUM *g, const BIGNUM *v, VNR_LIB_CTX *libctx,
                      const char *propq);
BIGNUM *SRP_Calc_B(const BIGNUM *b, const BIGNUM *N, const BIGNUM *g, const BIGNUM *v);
int SRP_Verify_A_mod_N(const BIGNUM *A, const BIGNUM *N);
BIGNUM *SRP_Calc_u_ex(const BIGNUM *A, const BIGNUM *B, const BIGNUM *N, VNR_LIB_CTX *libctx,
                      const char *propq);
BIGNUM *SRP_Calc_u(const BIGNUM *A, const BIGNUM *B, const BIGNUM *N);

/* The client's side. */
BIGNUM *SRP_Calc_x_ex(const BIGNUM *s, const char *user, const char *pass, VNR_LIB_CTX *libctx,
                      const char *propq);
BIGNUM *SRP_Calc_x(const BIGNUM *s, const char *user, const char *pass);
BIGNUM *SRP_Calc_A(const BIGNUM *a, const BIGNUM *N, const BIGNUM *g);
BIGNUM *SRP_Calc_client_key_ex(const BIGNUM *N, const BIGNUM *B, const BIGNUM *g, const BIGNUM *x,
                               const BIGNUM *a, const BIGNUM *u, VNR_LIB_CTX *libctx, const char *propq);
BIGNUM *SRP_Calc_client_key(const BIGNUM *N, const BIGNUM *B, const BIGNUM *g, const BIGNUM *x,
                            const BIGNUM *a, const BIGNUM *u);
int SRP_Verify_B_mod_N(const BIGNUM *B, const BIGNUM *N);

#ifdef __cplusplus
}
#endif

#endif
