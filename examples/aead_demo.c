/* The library's main job, through its main interface: a text given on the
 * command line is hashed with SHA-256 and SHA3-256, then sealed and opened
 * with AES-256-GCM and ChaCha20-Poly1305 under keys derived with HKDF.
 *
 *   aead_demo [--cipher NAME] TEXT
 *
 * --cipher adds one more authenticated cipher by name; a name the library
 * does not know fails with the error queue's text.  An opening whose tag was
 * changed (the demo changes one bit to show it) is refused and gives nothing
 * back.
 *
 * The keys come from a fixed demonstration secret, so that they can be
 * compared between runs (a real program takes its secret from a key
 * exchange or a random generator); the nonce is fresh random bytes from the
 * library's generator on every run, since a nonce must never repeat under
 * one key. */

#include <string.h>

#include "demo_common.h"

static int digest(const char *name, const char *text) {
    unsigned char md[64];
    size_t len = 0;
    if (!DRAVIK_CALL(I, EVP_Q_digest, NULL, name, NULL, text, strlen(text), md, &len)) return fail(name);
    hex(name, md, len);
    return 1;
}

/* HKDF-SHA256 (RFC 5869) from the demonstration secret, with the cipher's
 * name as context: a key for it. */
static int derive(const char *cipher, unsigned char *out, size_t len) {
    static const char secret[] = "Dravik demonstration secret";
    static const char salt[] = "Dravik demo salt";
    char digest_name[] = "SHA256";
    EVP_KDF *kdf = DRAVIK_CALL(I, EVP_KDF_fetch, NULL, "HKDF", NULL);
    if (!kdf) return fail("fetching HKDF");
    EVP_KDF_CTX *kctx = DRAVIK_CALL(I, EVP_KDF_CTX_new, kdf);
    VNR_PARAM params[] = {
        DRAVIK_CALL(I, VNR_PARAM_make_utf8_string, "digest", digest_name, 0),
        DRAVIK_CALL(I, VNR_PARAM_make_octet_string, "key", (void *)secret, sizeof secret - 1),
        DRAVIK_CALL(I, VNR_PARAM_make_octet_string, "salt", (void *)salt, sizeof salt - 1),
        DRAVIK_CALL(I, VNR_PARAM_make_octet_string, "info", (void *)cipher, strlen(cipher)),
        DRAVIK_CALL(I, VNR_PARAM_make_end),
    };
    int ok = kctx && DRAVIK_CALL(I, EVP_KDF_derive, kctx, out, len, params) == 1;
    DRAVIK_CALL(I, EVP_KDF_CTX_free, kctx);
    DRAVIK_CALL(I, EVP_KDF_free, kdf);
    return ok ? 1 : fail("HKDF");
}

/* One pass of an authenticated cipher over in; the tag is written (sealing)
 * or checked (opening).  The length of the output, or -1. */
static int run(const EVP_CIPHER *c, int enc, const unsigned char *key, const unsigned char *nonce,
               const unsigned char *aad, int aadlen, const unsigned char *in, int inl, unsigned char *out,
               unsigned char tag[16]) {
    EVP_CIPHER_CTX *ctx = DRAVIK_CALL(I, EVP_CIPHER_CTX_new);
    int n = 0, m = 0, ok;
    if (enc)
        ok = DRAVIK_CALL(I, EVP_EncryptInit_ex2, ctx, c, key, nonce, NULL) &&
             DRAVIK_CALL(I, EVP_EncryptUpdate, ctx, NULL, &n, aad, aadlen) &&
             DRAVIK_CALL(I, EVP_EncryptUpdate, ctx, out, &n, in, inl) &&
             DRAVIK_CALL(I, EVP_EncryptFinal_ex, ctx, out + n, &m) &&
             DRAVIK_CALL(I, EVP_CIPHER_CTX_ctrl, ctx, EVP_CTRL_AEAD_GET_TAG, 16, tag) == 1;
    else
        ok = DRAVIK_CALL(I, EVP_DecryptInit_ex2, ctx, c, key, nonce, NULL) &&
             DRAVIK_CALL(I, EVP_CIPHER_CTX_ctrl, ctx, EVP_CTRL_AEAD_SET_TAG, 16, tag) == 1 &&
             DRAVIK_CALL(I, EVP_DecryptUpdate, ctx, NULL, &n, aad, aadlen) &&
             DRAVIK_CALL(I, EVP_DecryptUpdate, ctx, out, &n, in, inl) &&
             DRAVIK_CALL(I, EVP_DecryptFinal_ex, ctx, out + n, &m);
    DRAVIK_CALL(I, EVP_CIPHER_CTX_free, ctx);
    return ok ? n + m : -1;
}

static int seal_and_open(const char *name, const char *text) {
    static const unsigned char aad[] = "demo header";
    const int len = (int)strlen(text);
    unsigned char key[32], nonce[12], ct[1024], back[1024], tag[16];
    if (len > (int)sizeof ct) {
        fprintf(stderr, "the demo takes at most %d bytes of text\n", (int)sizeof ct);
        return 0;
    }
    EVP_CIPHER *c = DRAVIK_CALL(I, EVP_CIPHER_fetch, NULL, name, NULL);
    if (!c) return fail(name);
    const int keylen = DRAVIK_CALL(I, EVP_CIPHER_get_key_length, c);
    int ok = keylen > 0 && keylen <= 32 && DRAVIK_CALL(I, EVP_CIPHER_get_iv_length, c) == 12 &&
             derive(name, key, (size_t)keylen);
    if (!ok) {
        if (keylen > 0) fprintf(stderr, "%s: the demo needs a cipher with a 96-bit nonce\n", name);
        DRAVIK_CALL(I, EVP_CIPHER_free, c);
        return 0;
    }
    if (DRAVIK_CALL(I, RAND_bytes, nonce, (int)sizeof nonce) != 1) {
        DRAVIK_CALL(I, EVP_CIPHER_free, c);
        return fail("RAND_bytes");
    }
    printf("%s\n", name);
    hex("  key (HKDF-SHA256)", key, (size_t)keylen);
    hex("  nonce (RAND_bytes)", nonce, sizeof nonce);
    int n = run(c, 1, key, nonce, aad, (int)sizeof aad - 1, (const unsigned char *)text, len, ct, tag);
    if (n == len) {
        hex("  ciphertext", ct, (size_t)n);
        hex("  tag", tag, 16);
        n = run(c, 0, key, nonce, aad, (int)sizeof aad - 1, ct, len, back, tag);
    }
    ok = n == len && memcmp(back, text, (size_t)len) == 0;
    if (ok) {
        printf("  opened:                  %.*s\n", len, (const char *)back);
        /* A changed bit: the opening must fail and give nothing back. */
        tag[0] ^= 1;
        if (run(c, 0, key, nonce, aad, (int)sizeof aad - 1, ct, len, back, tag) < 0) {
            printf("  opened with one tag bit changed: refused\n");
        } else {
            printf("  opened with one tag bit changed: ACCEPTED (wrong)\n");
            ok = 0;
        }
    } else {
        fail(name);
    }
    DRAVIK_CALL(I, EVP_CIPHER_free, c);
    return ok;
}

int main(int argc, char **argv) {
    const char *extra = NULL, *text = NULL;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--cipher") == 0 && i + 1 < argc)
            extra = argv[++i];
        else if (!text)
            text = argv[i];
        else
            text = NULL, i = argc;
    }
    if (!text) {
        fprintf(stderr, "usage: %s [--cipher NAME] TEXT\n", argv[0]);
        return 5;
    }

    struct demo_session session;
    int err = 0;
    if (!demo_open(&session, &err)) return 20;

    printf("text: \"%s\"\n", text);
    int ok = digest("SHA256", text) && digest("SHA3-256", text) && seal_and_open("AES-256-GCM", text) &&
             seal_and_open("ChaCha20-Poly1305", text) && (!extra || seal_and_open(extra, text));

    demo_close(&session);
    return ok ? 0 : 10;
}
