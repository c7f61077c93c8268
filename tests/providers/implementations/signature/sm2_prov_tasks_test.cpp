// The provider's SM2 under concurrent callers: eight tasks sign and verify
// with "distid", encrypt and decrypt through their own contexts on one
// shared key object (label tsan: the ThreadSanitizer leg runs it).  The
// key ends with the one reference it started with; a race on its count or
// on the key record the contexts share is that leg's report.

#include "sm2_prov_test_util.h"

using namespace sm2prov;

namespace {

class Sm2ProvTasksTest : public vnrtest::BuiltinProvidersTest {};

bool one_round(EVP_PKEY *pk, int task, int round) {
    const std::string id = "task" + std::to_string(task);
    const bytes msg(static_cast<size_t>(1 + round * 7), static_cast<uint8_t>(task));
    MdCtx s(EVP_MD_CTX_new()), v(EVP_MD_CTX_new());
    EVP_PKEY_CTX *sp = nullptr, *vp = nullptr;
    unsigned char sig[80];
    size_t siglen = sizeof sig;
    if (EVP_DigestSignInit_ex(s.get(), &sp, "SM3", nullptr, nullptr, pk, nullptr) != 1 ||
        EVP_PKEY_CTX_set1_id(sp, id.data(), static_cast<int>(id.size())) != 1 ||
        EVP_DigestSign(s.get(), sig, &siglen, msg.data(), msg.size()) != 1)
        return false;
    if (EVP_DigestVerifyInit_ex(v.get(), &vp, "SM3", nullptr, nullptr, pk, nullptr) != 1 ||
        EVP_PKEY_CTX_set1_id(vp, id.data(), static_cast<int>(id.size())) != 1 ||
        EVP_DigestVerify(v.get(), sig, siglen, msg.data(), msg.size()) != 1)
        return false;
    Pctx e(EVP_PKEY_CTX_new_from_pkey(nullptr, pk, nullptr)), d(EVP_PKEY_CTX_new_from_pkey(nullptr, pk, nullptr));
    unsigned char ct[512], pt[256];
    size_t ctlen = sizeof ct, ptlen = sizeof pt;
    return e && d && EVP_PKEY_encrypt_init(e.get()) == 1 &&
           EVP_PKEY_encrypt(e.get(), ct, &ctlen, msg.data(), msg.size()) == 1 &&
           EVP_PKEY_decrypt_init(d.get()) == 1 && EVP_PKEY_decrypt(d.get(), pt, &ptlen, ct, ctlen) == 1 &&
           bytes(pt, pt + ptlen) == msg;
}

TEST_F(Sm2ProvTasksTest, EightTasksSignVerifyEncryptAndDecryptWithOneKey) {
    Key k = sm2_key();
    Pkey pk = pkey_of(k.get());
    ASSERT_TRUE(pk);
    int ok[8] = {};
    vnrtest::on_tasks_at_once(opener->area(), 8, [&](int i) {
        for (int round = 0; round < 10; ++round)
            if (!one_round(pk.get(), i, round)) return;
        ok[i] = 1;
    });
    for (int v : ok) EXPECT_EQ(1, v);
    EXPECT_EQ(1, pk.get()->references.get());
}

}  // namespace
