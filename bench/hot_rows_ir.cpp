// The hot rows counted in instructions: each row runs its operation N times
// between callgrind's start and stop of instrumentation, so that
// `valgrind --tool=callgrind --instr-atstart=no` counts the loop alone
// (tools/callgrind/hot-rows.sh divides by N and prints one line a row).
// Outside callgrind the requests do nothing and the program just runs.
//
//   hot_rows_ir <row> <N>      rows: digest16 cipher16 gcm16 fetch
//                              rsa2048-sign rsa2048-verify p256-sign p256-verify

#include "unit_fixture.h"

#include "dravik/evp.h"
#include "dravik/evp_pkey.h"
#include "dravik/rsa.h"

#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

unsigned char g_data[64];
unsigned char g_out[1024];

int fail(const char *what) {
    std::fprintf(stderr, "hot_rows_ir: %s failed\n", what);
    return 1;
}

int run_digest(long n) {
    EVP_MD *md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    if (!md || !ctx || !EVP_DigestInit_ex(ctx, md, nullptr)) return fail("digest init");
    CALLGRIND_START_INSTRUMENTATION;
    for (long i = 0; i < n; ++i) EVP_DigestUpdate(ctx, g_data, 16);
    CALLGRIND_STOP_INSTRUMENTATION;
    EVP_MD_CTX_free(ctx);
    EVP_MD_free(md);
    return 0;
}

int run_cipher(long n) {
    EVP_CIPHER *c = EVP_CIPHER_fetch(nullptr, "AES-128-CBC", nullptr);
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    int outl = 0;
    if (!c || !ctx || !EVP_EncryptInit_ex(ctx, c, nullptr, g_data, g_data + 16)) return fail("cipher init");
    CALLGRIND_START_INSTRUMENTATION;
    for (long i = 0; i < n; ++i) EVP_EncryptUpdate(ctx, g_out, &outl, g_data, 16);
    CALLGRIND_STOP_INSTRUMENTATION;
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(c);
    return 0;
}

// One AES-128-GCM seal of 16 bytes: a fresh IV, the text, the final and the
// tag, over a context that keeps its key.
int run_gcm(long n) {
    EVP_CIPHER *c = EVP_CIPHER_fetch(nullptr, "AES-128-GCM", nullptr);
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    int outl = 0;
    unsigned char tag[16];
    if (!c || !ctx || !EVP_EncryptInit_ex(ctx, c, nullptr, g_data, nullptr)) return fail("gcm init");
    CALLGRIND_START_INSTRUMENTATION;
    for (long i = 0; i < n; ++i) {
        g_data[32] = static_cast<unsigned char>(i);
        EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, g_data + 32);
        EVP_EncryptUpdate(ctx, g_out, &outl, g_data, 16);
        EVP_EncryptFinal_ex(ctx, g_out + outl, &outl);
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, 16, tag);
    }
    CALLGRIND_STOP_INSTRUMENTATION;
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(c);
    return 0;
}

int run_fetch(long n) {
    EVP_MD *warm = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    if (!warm) return fail("fetch");
    EVP_MD_free(warm);
    CALLGRIND_START_INSTRUMENTATION;
    for (long i = 0; i < n; ++i) EVP_MD_free(EVP_MD_fetch(nullptr, "SHA256", nullptr));
    CALLGRIND_STOP_INSTRUMENTATION;
    return 0;
}

// A SHA-256 signature or verification of 16 bytes through EVP_DigestSign or
// EVP_DigestVerify, a context made afresh each time as a caller does.
int run_sign(long n, bool rsa, bool verify) {
    EVP_PKEY *key = rsa ? EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(2048))
                        : EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    if (!key) return fail("keygen");
    unsigned char sig[512];
    size_t siglen = sizeof sig;
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    if (!EVP_DigestSignInit_ex(ctx, nullptr, "SHA256", nullptr, nullptr, key, nullptr) ||
        !EVP_DigestSign(ctx, sig, &siglen, g_data, 16))
        return fail("sign");
    EVP_MD_CTX_free(ctx);
    CALLGRIND_START_INSTRUMENTATION;
    for (long i = 0; i < n; ++i) {
        EVP_MD_CTX *c = EVP_MD_CTX_new();
        if (verify) {
            EVP_DigestVerifyInit_ex(c, nullptr, "SHA256", nullptr, nullptr, key, nullptr);
            if (EVP_DigestVerify(c, sig, siglen, g_data, 16) != 1) std::abort();
        } else {
            size_t len = sizeof g_out;
            EVP_DigestSignInit_ex(c, nullptr, "SHA256", nullptr, nullptr, key, nullptr);
            if (EVP_DigestSign(c, g_out, &len, g_data, 16) != 1) std::abort();
        }
        EVP_MD_CTX_free(c);
    }
    CALLGRIND_STOP_INSTRUMENTATION;
    EVP_PKEY_free(key);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <row> <N>\n", argv[0]);
        return 2;
    }
    const std::string row = argv[1];
    const long n = std::atol(argv[2]);
    for (size_t i = 0; i < sizeof g_data; ++i) g_data[i] = static_cast<unsigned char>(i * 7 + 1);
    vnrtest::UnitOpener opener;
    if (!opener.ok()) return fail("opener");
    if (row == "digest16") return run_digest(n);
    if (row == "cipher16") return run_cipher(n);
    if (row == "gcm16") return run_gcm(n);
    if (row == "fetch") return run_fetch(n);
    if (row == "rsa2048-sign") return run_sign(n, true, false);
    if (row == "rsa2048-verify") return run_sign(n, true, true);
    if (row == "p256-sign") return run_sign(n, false, false);
    if (row == "p256-verify") return run_sign(n, false, true);
    std::fprintf(stderr, "hot_rows_ir: unknown row %s\n", row.c_str());
    return 2;
}
