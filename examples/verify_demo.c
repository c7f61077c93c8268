/* Certificate-path validation through the library's main interface: a root,
 * an intermediate and an end-entity certificate are made now, with fresh
 * ECDSA P-256 keys, and the chain is verified against a store that trusts
 * only the root; each certificate's subject, issuer and validity are
 * printed, then the verdict.  Two broken chains follow, each refused with
 * the verification error's text: the end-entity certificate with one bit
 * of its signature flipped, and the chain with an intermediate that expired
 * yesterday.
 *
 *   verify_demo
 *
 * The keys and certificates are fresh on every run. */

#include <string.h>
#include <time.h>

#include "demo_common.h"

static EVP_PKEY *generate(void) {
    EVP_PKEY *pkey = NULL;
    EVP_PKEY_CTX *ctx = DRAVIK_CALL(I, EVP_PKEY_CTX_new_from_name, NULL, "EC", NULL);
    int ok = ctx && DRAVIK_CALL(I, EVP_PKEY_keygen_init, ctx) == 1 &&
             DRAVIK_CALL(I, EVP_PKEY_CTX_set_group_name, ctx, "P-256") == 1 &&
             DRAVIK_CALL(I, EVP_PKEY_generate, ctx, &pkey) == 1;
    DRAVIK_CALL(I, EVP_PKEY_CTX_free, ctx);
    if (!ok) fail("generating a P-256 key");
    return ok ? pkey : NULL;
}

static int add_ext(X509 *x, const char *name, const char *value) {
    X509_EXTENSION *e = DRAVIK_CALL(I, X509V3_EXT_nconf, NULL, NULL, name, value);
    int ok = e && DRAVIK_CALL(I, X509_add_ext, x, e, -1) == 1;
    DRAVIK_CALL(I, X509_EXTENSION_free, e);
    return ok;
}

/* A certificate for key named cn, issued by issuer (null: self-signed) with
 * issuer_key, valid from `from` to `to` days after now. */
static X509 *make_cert(const char *cn, long serial, EVP_PKEY *key, X509 *issuer, EVP_PKEY *issuer_key, int ca,
                       int from, int to) {
    X509 *x = DRAVIK_CALL(I, X509_new);
    ASN1_INTEGER *sn = DRAVIK_CALL(I, ASN1_INTEGER_new);
    X509_NAME *name = x ? DRAVIK_CALL(I, X509_get_subject_name, x) : NULL;
    X509_NAME *issuer_name = issuer ? DRAVIK_CALL(I, X509_get_subject_name, issuer) : name;
    ASN1_TIME *not_before = x ? DRAVIK_CALL(I, X509_getm_notBefore, x) : NULL;
    ASN1_TIME *not_after = x ? DRAVIK_CALL(I, X509_getm_notAfter, x) : NULL;
    const EVP_MD *sha256 = DRAVIK_CALL(I, EVP_sha256);
    const time_t now = time(NULL);
    int ok = x && sn && DRAVIK_CALL(I, X509_set_version, x, 2) == 1 &&
             DRAVIK_CALL(I, ASN1_INTEGER_assign_long, sn, serial) == 1 &&
             DRAVIK_CALL(I, X509_set_serialNumber, x, sn) == 1 &&
             DRAVIK_CALL(I, X509_NAME_add_entry_by_txt, name, "O", MBSTRING_ASC,
                         (const unsigned char *)"Dravik demo", -1, -1, 0) == 1 &&
             DRAVIK_CALL(I, X509_NAME_add_entry_by_txt, name, "CN", MBSTRING_ASC, (const unsigned char *)cn, -1,
                         -1, 0) == 1 &&
             DRAVIK_CALL(I, X509_set_issuer_name, x, issuer_name) == 1 &&
             DRAVIK_CALL(I, ASN1_TIME_adj, not_before, now, from, 0) != NULL &&
             DRAVIK_CALL(I, ASN1_TIME_adj, not_after, now, to, 0) != NULL &&
             DRAVIK_CALL(I, X509_set_pubkey, x, key) == 1 &&
             (ca ? add_ext(x, "basicConstraints", "critical,CA:TRUE") &&
                       add_ext(x, "keyUsage", "critical,keyCertSign,cRLSign")
                 : add_ext(x, "keyUsage", "critical,digitalSignature") &&
                       add_ext(x, "subjectAltName", "DNS:www.example.org")) &&
             DRAVIK_CALL(I, X509_sign, x, issuer_key, sha256) > 0;
    DRAVIK_CALL(I, ASN1_INTEGER_free, sn);
    if (!ok) {
        fail(cn);
        DRAVIK_CALL(I, X509_free, x);
        return NULL;
    }
    return x;
}

static void print_time(const char *label, const ASN1_TIME *t) {
    struct tm tm;
    char text[64] = "?";
    if (DRAVIK_CALL(I, ASN1_TIME_to_tm, t, &tm) == 1) strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &tm);
    printf("      %-8s %s\n", label, text);
}

static void print_cert(int depth, X509 *x) {
    char subject[256], issuer[256];
    unsigned char md[32];
    unsigned int mdlen = sizeof md;
    X509_NAME *s = DRAVIK_CALL(I, X509_get_subject_name, x), *i = DRAVIK_CALL(I, X509_get_issuer_name, x);
    const EVP_MD *sha256 = DRAVIK_CALL(I, EVP_sha256);
    DRAVIK_CALL(I, X509_NAME_oneline, s, subject, sizeof subject);
    DRAVIK_CALL(I, X509_NAME_oneline, i, issuer, sizeof issuer);
    printf("  [%d] subject  %s\n", depth, subject);
    printf("      issuer   %s\n", issuer);
    print_time("from", DRAVIK_CALL(I, X509_get0_notBefore, x));
    print_time("until", DRAVIK_CALL(I, X509_get0_notAfter, x));
    if (DRAVIK_CALL(I, X509_digest, x, sha256, md, &mdlen) == 1) hex("      SHA-256 fingerprint", md, mdlen);
}

/* Verifies leaf with intermediate offered against a store trusting root;
 * prints the verdict: 1 verified, 0 refused, -1 the check itself failed. */
static int verify(const char *label, X509 *root, X509 *intermediate, X509 *leaf) {
    X509_STORE *store = DRAVIK_CALL(I, X509_STORE_new);
    X509_STORE_CTX *ctx = DRAVIK_CALL(I, X509_STORE_CTX_new);
    VELNOR_SK *untrusted = DRAVIK_CALL(I, VELNOR_sk_create_empty);
    int r = -1;
    if (store && ctx && untrusted && DRAVIK_CALL(I, X509_STORE_add_cert, store, root) == 1 &&
        DRAVIK_CALL(I, VELNOR_sk_append, untrusted, intermediate) > 0 &&
        DRAVIK_CALL(I, X509_STORE_CTX_init, ctx, store, leaf, untrusted) == 1) {
        r = DRAVIK_CALL(I, X509_verify_cert, ctx);
        if (r == 1) {
            VELNOR_SK *chain = DRAVIK_CALL(I, X509_STORE_CTX_get0_chain, ctx);
            printf("  %-32s verified (a chain of %d)\n", label, DRAVIK_CALL(I, VELNOR_sk_count, chain));
        } else if (r == 0) {
            int err = DRAVIK_CALL(I, X509_STORE_CTX_get_error, ctx);
            printf("  %-32s refused: %s (error %d at depth %d)\n", label,
                   DRAVIK_CALL(I, X509_verify_cert_error_string, err), err,
                   DRAVIK_CALL(I, X509_STORE_CTX_get_error_depth, ctx));
        }
    }
    if (r < 0) fail(label);
    DRAVIK_CALL(I, ERR_clear_queue);
    DRAVIK_CALL(I, VELNOR_sk_destroy, untrusted);
    DRAVIK_CALL(I, X509_STORE_CTX_free, ctx);
    DRAVIK_CALL(I, X509_STORE_free, store);
    return r;
}

/* The certificate again with one bit of its signature (its last byte)
 * flipped. */
static X509 *flip_signature_bit(X509 *x) {
    unsigned char *der = NULL;
    int n = DRAVIK_CALL(I, i2d_X509, x, &der);
    X509 *out = NULL;
    if (n > 0) {
        const unsigned char *p = der;
        der[n - 1] ^= 1;
        out = DRAVIK_CALL(I, d2i_X509, NULL, &p, n);
    }
    DRAVIK_CALL(I, CRYPTO_dealloc, der, NULL, 0);
    if (!out) fail("re-reading the changed certificate");
    return out;
}

int main(void) {
    struct demo_session s;
    int err = 0, ok = 0;
    if (!demo_open(&s, &err)) return 1;
    EVP_PKEY *root_key = generate(), *int_key = generate(), *leaf_key = generate();
    X509 *root = NULL, *inter = NULL, *leaf = NULL, *bad_leaf = NULL, *old_inter = NULL, *leaf2 = NULL;
    if (root_key && int_key && leaf_key) {
        root = make_cert("Dravik demo root", 1, root_key, NULL, root_key, 1, -1, 3650);
        inter = root ? make_cert("Dravik demo intermediate", 2, int_key, root, root_key, 1, -1, 1825) : NULL;
        leaf = inter ? make_cert("www.example.org", 3, leaf_key, inter, int_key, 0, -1, 90) : NULL;
        /* The same intermediate key, certified for two days that ended
         * yesterday, and a leaf under it. */
        old_inter = leaf ? make_cert("Dravik demo intermediate", 4, int_key, root, root_key, 1, -3, -1) : NULL;
        leaf2 = old_inter ? make_cert("www.example.org", 5, leaf_key, old_inter, int_key, 0, -1, 90) : NULL;
        bad_leaf = leaf2 ? flip_signature_bit(leaf) : NULL;
    }
    if (bad_leaf) {
        printf("a chain of three ECDSA P-256 certificates, made now:\n");
        print_cert(0, leaf);
        print_cert(1, inter);
        print_cert(2, root);
        int good = verify("verdict:", root, inter, leaf);
        int flipped = verify("with one signature bit flipped:", root, inter, bad_leaf);
        int expired = verify("with an expired intermediate:", root, old_inter, leaf2);
        if (flipped == 1 || expired == 1) printf("  a broken chain was ACCEPTED (wrong)\n");
        ok = good == 1 && flipped == 0 && expired == 0;
    }
    DRAVIK_CALL(I, X509_free, bad_leaf);
    DRAVIK_CALL(I, X509_free, leaf2);
    DRAVIK_CALL(I, X509_free, old_inter);
    DRAVIK_CALL(I, X509_free, leaf);
    DRAVIK_CALL(I, X509_free, inter);
    DRAVIK_CALL(I, X509_free, root);
    DRAVIK_CALL(I, EVP_PKEY_free, leaf_key);
    DRAVIK_CALL(I, EVP_PKEY_free, int_key);
    DRAVIK_CALL(I, EVP_PKEY_free, root_key);
    demo_close(&s);
    return ok ? 0 : 1;
}
