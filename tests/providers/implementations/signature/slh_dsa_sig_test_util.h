// What the SLH-DSA signature tests (the "f" sets, and the slow "s" sets)
// share: Botan's slh_dsa.vec through the front end, the key from its "sk"
// and the signatures with "deterministic" 1 and with the generator's next
// n bytes as "test-entropy", compared by their SHA-256 (SHA-2 sets) or
// SHA3-256 (SHAKE sets).
#pragma once

#include "pq_sig_test_util.h"

#include "../../../crypto/slh_dsa/slh_dsa_test_util.h"

#include <set>

namespace pqsig {

inline const slh_set &slh_set_of(const std::string &name) {
    for (const slh_set &s : kSlhSets)
        if (name == s.name) return s;
    throw std::runtime_error("no such set " + name);
}

inline void run_botan_slh_dsa(VNR_LIB_CTX *libctx, bool want_fast) {
    namespace vectors = vnrtest::vectors;
    vectors::botan_use use{{{"SphincsParameterSet", vectors::kind::text},
                            {"seed"},
                            {"msg"},
                            {"pk"},
                            {"sk"},
                            {"HashSigDet"},
                            {"HashSigRand"}},
                           {},
                           {}};
    std::set<std::string> ran;
    int i = 0;
    for (const auto &r : vectors::read_botan("botan/pubkey/slh_dsa.vec", use)) {
        const std::string name = r.text("SphincsParameterSet");
        const slh_set &set = slh_set_of(name);
        if (fast(set) != want_fast) continue;
        SCOPED_TRACE(r.where());
        ran.insert(name);
        pkey_ptr pk = from_fields(libctx, set.name, 0x03, {{"priv", r.bytes("sk")}});
        ASSERT_TRUE(pk);
        EXPECT_EQ(r.bytes("pk"), get_octets(pk.get(), "pub"));
        pkey_ptr pub = from_fields(libctx, set.name, 0x02, {{"pub", r.bytes("pk")}});
        ASSERT_TRUE(pub);
        slhtest::kat_drbg drbg(r.bytes("seed"));
        drbg.draw(3 * set.n);
        const bytes msg = r.bytes("msg"), opt_rand = drbg.draw(set.n);
        const char *hash = name.find("SHAKE") != std::string::npos ? "SHA3-256" : "SHA256";
        const path via = i++ % 2 ? path::digest : path::message;
        const struct {
            const char *field;
            setting how;
        } kinds[] = {{"HashSigDet", integer("deterministic", 1)}, {"HashSigRand", octets("test-entropy", opt_rand)}};
        for (const auto &k : kinds) {
            bytes sig = sign(libctx, pk.get(), set.name, via, msg, {k.how});
            ASSERT_EQ(static_cast<size_t>(set.max_size), sig.size()) << k.field;
            EXPECT_EQ(vectors::to_hex(r.bytes(k.field)), vectors::to_hex(slhtest::digest(hash, sig))) << k.field;
            EXPECT_EQ(1, verify(libctx, pub.get(), set.name, via, msg, sig)) << k.field;
        }
    }
    EXPECT_EQ(6u, ran.size()) << "a set has no vector";
}

}  // namespace pqsig
