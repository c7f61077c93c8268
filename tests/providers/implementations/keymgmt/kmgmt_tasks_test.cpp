// Key managers of the default provider under concurrent and emulated
// callers: eight tasks take references on, copy, compare and release the
// same X25519 and ML-KEM-768 key objects at once (label tsan: the
// ThreadSanitizer leg runs it), and an RSA generation whose progress
// callback is 68k code that answers 0 stops.

#include "m68k_code.h"
#include "rsa_kmgmt_test_util.h"
#include "test_helpers.h"

#include "dravik/evp.h"
#include "dravik/evp_pkey.h"
#include "dravik/params.h"
#include "internal/ecx.h"
#include "internal/evp_pkey.h"
#include "internal/frame.h"


namespace {

using rsakmtest::Ctx;
using rsakmtest::Pkey;

EVP_PKEY *generate(const char *name, const VNR_PARAM *params = nullptr, EVP_PKEY_gen_cb cb = nullptr) {
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, name, nullptr);
    EVP_PKEY *pk = nullptr;
    if (ctx && EVP_PKEY_keygen_init(ctx) == 1 && (!params || EVP_PKEY_CTX_set_params(ctx, params) == 1)) {
        EVP_PKEY_CTX_set_cb(ctx, cb);
        EVP_PKEY_generate(ctx, &pk);
    }
    EVP_PKEY_CTX_free(ctx);
    return pk;
}

class KmgmtTasksTest : public vnrtest::BuiltinProvidersTest {};

// Each task, fifty times over, takes a reference on both shared key objects
// (and on the X25519 key record beneath its object), copies each, compares
// the copy with its original and with the other key, and drops all it took.
// Each key ends with the one reference it started with; a race on a count,
// on a key's lock or on the copied key data is the ThreadSanitizer leg's
// report.
TEST_F(KmgmtTasksTest, EightTasksShareCopyCompareAndReleaseTheSameKeys) {
    Pkey ecx(generate("X25519"));
    Pkey kem(generate("ML-KEM-768"));
    ASSERT_NE(nullptr, ecx.get());
    ASSERT_NE(nullptr, kem.get());
    auto *record = static_cast<ECX_KEY *>(ecx.get()->keydata);
    ASSERT_NE(nullptr, record);
    EVP_PKEY *const shared[2] = {ecx.get(), kem.get()};
    int ok[8] = {};
    vnrtest::on_tasks_at_once(opener->area(), 8, [&](int i) {
        for (int round = 0; round < 50; ++round) {
            if (!vnr_ecx_key_up_ref(record)) return;
            bool fine = true;
            for (int k = 0; k < 2; ++k) {
                EVP_PKEY *pk = shared[k];
                if (!EVP_PKEY_up_ref(pk)) {
                    fine = false;
                    break;
                }
                EVP_PKEY *dup = EVP_PKEY_dup(pk);
                fine = fine && dup && EVP_PKEY_eq(pk, dup) == 1 && EVP_PKEY_eq(dup, pk) == 1 &&
                       EVP_PKEY_eq(shared[1 - k], dup) != 1 && EVP_PKEY_eq(pk, shared[k]) == 1;
                EVP_PKEY_free(dup);
                EVP_PKEY_free(pk);
            }
            vnr_ecx_key_free(record);
            if (!fine) return;
        }
        ok[i] = 1;
    });
    for (int v : ok) EXPECT_EQ(1, v);
    EXPECT_EQ(1, ecx.get()->references.get());
    EXPECT_EQ(1, kem.get()->references.get());
    EXPECT_EQ(1, record->references.get());
    // The keys are still whole: a copy still equals each.
    for (EVP_PKEY *pk : shared) {
        Pkey dup(EVP_PKEY_dup(pk));
        ASSERT_NE(nullptr, dup.get());
        EXPECT_EQ(1, EVP_PKEY_eq(pk, dup.get()));
    }
}

// A progress callback in 68k code is called through the emulation (the
// generation never jumps into it): its answer 0 stops a 512-bit RSA
// generation after the first call, which fails and gives no key.  The
// routine counts its calls in 68k memory.
TEST_F(KmgmtTasksTest, A68kProgressCallbackAnsweringZeroStopsRsaGeneration) {
    auto *seen = static_cast<uint8 *>(sim_68k_alloc(4));
    ASSERT_NE(nullptr, seen);
    for (int i = 0; i < 4; i++) seen[i] = 0;
    uint8 *code = vnrtest::counting_68k(seen, 0);
    ASSERT_NE(nullptr, code);
    auto cb = reinterpret_cast<EVP_PKEY_gen_cb>(code);
    EXPECT_FALSE(frame_is_native_code(reinterpret_cast<const void *>(cb)));

    size_t bits = 512;
    VNR_PARAM params[] = {VNR_PARAM_make_size_t("bits", &bits), VNR_PARAM_make_end()};
    Ctx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    ASSERT_NE(nullptr, ctx);
    ASSERT_EQ(1, EVP_PKEY_keygen_init(ctx.get()));
    ASSERT_EQ(1, EVP_PKEY_CTX_set_params(ctx.get(), params));
    EVP_PKEY_CTX_set_cb(ctx.get(), cb);
    EXPECT_EQ(cb, EVP_PKEY_CTX_get_cb(ctx.get()));
    EVP_PKEY *raw = nullptr;
    EXPECT_GE(0, EVP_PKEY_generate(ctx.get(), &raw));
    Pkey pk(raw);
    EXPECT_EQ(nullptr, pk);
    EXPECT_EQ(1u, vnrtest::be32_68k(seen));
    ERR_clear_queue();

    // A 68k callback that answers 1 lets the generation through.
    sim_68k_free(code);
    code = vnrtest::counting_68k(seen, 1);
    ASSERT_NE(nullptr, code);
    for (int i = 0; i < 4; i++) seen[i] = 0;
    Pkey made(generate("RSA", params, reinterpret_cast<EVP_PKEY_gen_cb>(code)));
    ASSERT_NE(nullptr, made.get());
    EXPECT_EQ(512, EVP_PKEY_get_bits(made.get()));
    EXPECT_GT(vnrtest::be32_68k(seen), 1u);
    sim_68k_free(code);
    sim_68k_free(seen);
}

}  // namespace
