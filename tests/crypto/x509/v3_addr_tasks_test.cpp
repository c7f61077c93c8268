// Eight tasks at once validate chains that share one intermediate carrying
// 1,000 prefixes: path validation only reads the certificates' cached
// address blocks, so every task reaches the same verdict and the shared
// blocks stay as they were, byte for byte.  Runs on the ThreadSanitizer leg
// too (label tsan).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dravik/asn1t.h"
#include "dravik/x509.h"
#include "dravik/x509_verr.h"
#include "dravik/x509v3.h"
#include "dravik/x509v3_addr.h"
#include "dravik/x509v3_cache.h"
#include "internal/mem.h"
#include "internal/x509.h"
#include "chain_fixture.h"
#include "check_fixture.h"
#include "rfc3779_helpers.h"
#include "test_helpers.h"

namespace {

using bytes = std::vector<unsigned char>;
using vnrtest::chain::cert_ptr;
using vnrtest::chain::Key;
using vnrtest::chain::make;
using vnrtest::check::Context;
using vnrtest::check::reports;

bytes encode(IPAddrBlocks *b) { return vnrtest::rfc3779::der_of(b, IPAddrBlocks_it()); }

cert_ptr with_blocks(const char *subject, const char *issuer, const std::string &blocks, EVP_PKEY *key,
                     EVP_PKEY *signer) {
    cert_ptr x = vnrtest::rfc3779::cert_with(subject, issuer, 1, "sbgp-ipAddrBlock", blocks.c_str(), key, signer);
    EXPECT_TRUE(x);
    return x;
}

class AddrTasksTest : public vnrtest::QueueCheckedTest {};

TEST_F(AddrTasksTest, EightTasksShareOneIntermediate) {
    Key kr, ka, kl;
    // 1,000 /24s, every other one of 10.0.0.0/13, and IPv6 /48s, given out
    // of order: the intermediate's encoding is canonical as configuration
    // makes it.
    std::string blocks;
    for (int i = 999; i >= 0; i--) {
        if (i % 2)
            blocks += "IPv4:10." + std::to_string((2 * i) / 256) + "." + std::to_string((2 * i) % 256) + ".0/24,";
        else
            blocks += "IPv6:2001:db8:" + std::to_string(i) + "::/48,";
    }
    blocks.pop_back();
    cert_ptr root = with_blocks("Root", nullptr, "IPv4:10.0.0.0/8, IPv6:2001:db8::/32", kr.get(), nullptr);
    cert_ptr ca = with_blocks("CA1", "Root", blocks, ka.get(), kr.get());
    // Leaves inside (the even tasks) and one outside (the odd tasks, 46 at
    // the intermediate's depth).
    cert_ptr in = with_blocks("Leaf", "CA1", "IPv4:10.0.2.0/24, IPv6:2001:db8:998::/48", kl.get(), ka.get());
    cert_ptr out = with_blocks("Leaf", "CA1", "IPv4:10.0.4.0/24", kl.get(), ka.get());
    vnr_x509v3_cache_extensions(ca.get());
    ASSERT_NE(nullptr, ca->ip_addr_blocks);
    ASSERT_EQ(1, X509v3_addr_is_canonical(ca->ip_addr_blocks));
    const bytes before = encode(ca->ip_addr_blocks);

    int ret[8];
    int error[8], depth[8];
    vnrtest::on_tasks_at_once(opener->area(), 8, [&](int i) {
        X509 *leaf = i % 2 ? out.get() : in.get();
        X509_STORE_CTX *ctx = X509_STORE_CTX_new();
        ctx->chain = VELNOR_sk_create_empty();
        for (X509 *x : {leaf, ca.get(), root.get()}) {
            X509_up_ref(x);
            VELNOR_sk_append(ctx->chain, x);
        }
        ctx->verify_cb = vnr::callback<X509_STORE_CTX_verify_cb>::own([](int ok, X509_STORE_CTX *) { return ok; });
        ret[i] = 1;
        for (int k = 0; k < 20 && ret[i] == 1; k++) ret[i] = X509v3_addr_validate_path(ctx);
        error[i] = ctx->error;
        depth[i] = ctx->error_depth;
        X509_STORE_CTX_free(ctx);
    });
    for (int i = 0; i < 8; i++) {
        SCOPED_TRACE(i);
        if (i % 2) {
            EXPECT_EQ(0, ret[i]);
            EXPECT_EQ(X509_V_ERR_UNNESTED_RESOURCE, error[i]);
            EXPECT_EQ(1, depth[i]);
        } else {
            EXPECT_EQ(1, ret[i]);
        }
    }
    EXPECT_EQ(before, encode(ca->ip_addr_blocks));
}

}  // namespace
