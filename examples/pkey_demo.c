/* The library's public-key side, through its main interface: an RSA-2048,
 * an ECDSA P-256 and an Ed25519 key are generated, each signs the text given
 * on the command line and verifies its signature (and refuses it for the
 * text with one bit changed), and two X25519 keys agree on a secret.
 *
 *   pkey_demo [--curve NAME] TEXT
 *
 * --curve signs once more with ECDSA on the named curve; a name the library
 * does not know fails with the error queue's text.  The keys are fresh on
 * every run, so signatures and secrets differ from run to run (Ed25519
 * signatures are deterministic for one key, RFC 8032 section 5.1.6). */

#include <string.h>

#include "demo_common.h"

/* A fresh key of the type: RSA with bits, EC on the group. */
static EVP_PKEY *generate(const char *type, int bits, const char *group) {
    EVP_PKEY *pkey = NULL;
    EVP_PKEY_CTX *ctx = DRAVIK_CALL(I, EVP_PKEY_CTX_new_from_name, NULL, type, NULL);
    int ok = ctx && DRAVIK_CALL(I, EVP_PKEY_keygen_init, ctx) == 1 &&
             (bits == 0 || DRAVIK_CALL(I, EVP_PKEY_CTX_set_rsa_keygen_bits, ctx, bits) == 1) &&
             (group == NULL || DRAVIK_CALL(I, EVP_PKEY_CTX_set_group_name, ctx, group) == 1) &&
             DRAVIK_CALL(I, EVP_PKEY_generate, ctx, &pkey) == 1;
    DRAVIK_CALL(I, EVP_PKEY_CTX_free, ctx);
    if (!ok) {
        fail(group ? group : type);
        return NULL;
    }
    return pkey;
}

/* EVP_DigestVerify of sig over msg: 1 valid, 0 refused, -1 an error. */
static int verify(EVP_PKEY *pkey, const char *md, const unsigned char *msg, size_t len, const unsigned char *sig,
                  size_t siglen) {
    EVP_MD_CTX *mctx = DRAVIK_CALL(I, EVP_MD_CTX_new);
    int r = -1;
    if (mctx && DRAVIK_CALL(I, EVP_DigestVerifyInit_ex, mctx, NULL, md, NULL, NULL, pkey, NULL) == 1)
        r = DRAVIK_CALL(I, EVP_DigestVerify, mctx, sig, siglen, msg, len);
    DRAVIK_CALL(I, EVP_MD_CTX_free, mctx);
    return r == 1 ? 1 : (r == 0 ? 0 : -1);
}

/* Signs the text with the key (digest md, or none for Ed25519), prints the
 * signature and checks it both ways. */
static int sign_and_verify(const char *label, EVP_PKEY *pkey, const char *md, const char *text) {
    unsigned char sig[512], changed[1024];
    size_t siglen = sizeof sig, len = strlen(text);
    if (!pkey) return 0;
    EVP_MD_CTX *mctx = DRAVIK_CALL(I, EVP_MD_CTX_new);
    int ok = mctx && DRAVIK_CALL(I, EVP_DigestSignInit_ex, mctx, NULL, md, NULL, NULL, pkey, NULL) == 1 &&
             DRAVIK_CALL(I, EVP_DigestSign, mctx, sig, &siglen, (const unsigned char *)text, len) == 1;
    DRAVIK_CALL(I, EVP_MD_CTX_free, mctx);
    if (!ok) return fail(label);
    printf("%s\n", label);
    hex("  signature", sig, siglen);
    if (verify(pkey, md, (const unsigned char *)text, len, sig, siglen) != 1) return fail("verifying");
    printf("  verified:                yes\n");
    /* The same signature over the text with its first bit changed. */
    if (len > 0 && len <= sizeof changed) {
        memcpy(changed, text, len);
        changed[0] ^= 1;
        int r = verify(pkey, md, changed, len, sig, siglen);
        DRAVIK_CALL(I, ERR_clear_queue);
        printf("  with one text bit changed: %s\n", r == 1 ? "ACCEPTED (wrong)" : "refused");
        if (r == 1) return 0;
    }
    return 1;
}

/* The X25519 secret of own and the peer's public key. */
static int derive(EVP_PKEY *own, EVP_PKEY *peer, unsigned char *out, size_t *len) {
    EVP_PKEY_CTX *ctx = DRAVIK_CALL(I, EVP_PKEY_CTX_new_from_pkey, NULL, own, NULL);
    int ok = ctx && DRAVIK_CALL(I, EVP_PKEY_derive_init, ctx) == 1 &&
             DRAVIK_CALL(I, EVP_PKEY_derive_set_peer, ctx, peer) == 1 &&
             DRAVIK_CALL(I, EVP_PKEY_derive, ctx, out, len) == 1;
    DRAVIK_CALL(I, EVP_PKEY_CTX_free, ctx);
    return ok;
}

static int agree(void) {
    EVP_PKEY *alice = generate("X25519", 0, NULL), *bob = generate("X25519", 0, NULL);
    unsigned char pub[32], a[32], b[32];
    size_t publen = sizeof pub, alen = sizeof a, blen = sizeof b;
    int ok = alice && bob;
    printf("X25519\n");
    if (ok && DRAVIK_CALL(I, EVP_PKEY_get_raw_public_key, alice, pub, &publen) == 1) hex("  first public key", pub, publen);
    publen = sizeof pub;
    if (ok && DRAVIK_CALL(I, EVP_PKEY_get_raw_public_key, bob, pub, &publen) == 1) hex("  second public key", pub, publen);
    ok = ok && derive(alice, bob, a, &alen) && derive(bob, alice, b, &blen);
    if (ok) {
        hex("  secret (first side)", a, alen);
        hex("  secret (second side)", b, blen);
        ok = alen == blen && memcmp(a, b, alen) == 0;
        printf("  the two sides agree:     %s\n", ok ? "yes" : "NO (wrong)");
    } else {
        fail("X25519");
    }
    DRAVIK_CALL(I, VELNOR_wipe, a, sizeof a);
    DRAVIK_CALL(I, VELNOR_wipe, b, sizeof b);
    DRAVIK_CALL(I, EVP_PKEY_free, alice);
    DRAVIK_CALL(I, EVP_PKEY_free, bob);
    return ok;
}

static int with_key(const char *label, EVP_PKEY *pkey, const char *md, const char *text) {
    int ok = sign_and_verify(label, pkey, md, text);
    DRAVIK_CALL(I, EVP_PKEY_free, pkey);
    return ok;
}

int main(int argc, char **argv) {
    const char *curve = NULL, *text = NULL;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--curve") == 0 && i + 1 < argc)
            curve = argv[++i];
        else if (!text)
            text = argv[i];
        else
            text = NULL, i = argc;
    }
    if (!text) {
        fprintf(stderr, "usage: %s [--curve NAME] TEXT\n", argv[0]);
        return 5;
    }

    struct demo_session session;
    int err = 0;
    if (!demo_open(&session, &err)) return 20;

    printf("text: \"%s\"\n", text);
    int ok = with_key("RSA-2048, PKCS#1 v1.5 with SHA-256", generate("RSA", 2048, NULL), "SHA256", text) &&
             with_key("ECDSA P-256 with SHA-256", generate("EC", 0, "P-256"), "SHA256", text) &&
             with_key("Ed25519", generate("ED25519", 0, NULL), NULL, text) && agree() &&
             (!curve || with_key(curve, generate("EC", 0, curve), "SHA256", text));

    demo_close(&session);
    return ok ? 0 : 10;
}
