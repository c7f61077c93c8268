// The BLAKE2b and BLAKE2s cores: the published unkeyed and keyed vectors
// fed every way, outputs that are not whole words, the last block held back
// by update, a restart over a buffer that still holds bytes, and the wiped
// state.

#include "digest_check.h"
#include "impl_rows.h"
#include "unit_fixture.h"
#include "vectors.h"

#include "dravik/init.h"
#include "internal/blake2.h"

#include <cstring>
#include <string>

namespace vectors = vnrtest::vectors;
using namespace vnrtest;

namespace {

// Runs the BLAKE2b and BLAKE2s cores through one function table per variant, so that the two share
// the same digest and restart code. A table turns an output length and an optional key into a
// digest function, which the vector runners call with a message cut into pieces. Other tests call
// the core directly and look into the context between updates and after final. Wherever a context
// is used the order is the same: fill the parameter block, init, update, final. BLAKE2b work is
// repeated under several capability masks, while BLAKE2s runs without one.
class Blake2Test : public UnitTest {
protected:
    void SetUp() override {
        UnitTest::SetUp();
        // The base step reads the capability words that pick BLAKE2b's row.
        ASSERT_EQ(1, VELNOR_init_crypto(VELNOR_INIT_BASE_ONLY, nullptr));
    }
};

// One variant's core functions.
template <class Ctx, class Param>
struct Variant {
    // kB and kS fill these pointers by position, so a change of order here must be made in both
    // initialisers too.
    void (*param_init)(Param *);
    void (*set_digest_length)(Param *, uint8_t);
    void (*set_key_length)(Param *, uint8_t);
    int (*init)(Ctx *, const Param *);
    int (*init_key)(Ctx *, const Param *, const void *);
    int (*update)(Ctx *, const void *, size_t);
    int (*final)(unsigned char *, Ctx *);

    digest_fn digest(size_t out_len, const byte_vec &key = {}) const {
        // The closure outlives this call, so it captures a copy of the table and of the key
        // instead of reading through this.
        const Variant v = *this;
        return [=](const piece_list &pieces) {
            Param P;
            v.param_init(&P);
            v.set_digest_length(&P, static_cast<uint8_t>(out_len));
            Ctx c;
            if (key.empty()) {
                EXPECT_EQ(1, v.init(&c, &P));
            } else {
                // init_key takes no length argument, so the key length has to be in the parameter
                // block before the call.
                v.set_key_length(&P, static_cast<uint8_t>(key.size()));
                EXPECT_EQ(1, v.init_key(&c, &P, key.data()));
            }
            for (auto p : pieces) EXPECT_EQ(1, v.update(&c, p.data(), p.size()));
            byte_vec out(out_len);
            EXPECT_EQ(1, v.final(out.data(), &c));
            return out;
        };
    }
};

const Variant<BLAKE2B_CTX, BLAKE2B_PARAM> kB{vnr_blake2b_param_init, vnr_blake2b_param_set_digest_length,
                                            vnr_blake2b_param_set_key_length, vnr_blake2b_init,
                                            vnr_blake2b_init_key, vnr_blake2b_update, vnr_blake2b_final};
const Variant<BLAKE2S_CTX, BLAKE2S_PARAM> kS{vnr_blake2s_param_init, vnr_blake2s_param_set_digest_length,
                                            vnr_blake2s_param_set_key_length, vnr_blake2s_init,
                                            vnr_blake2s_init_key, vnr_blake2s_update, vnr_blake2s_final};

digest_fn blake2b(size_t out_len, const byte_vec &key = {}) { return kB.digest(out_len, key); }
digest_fn blake2s(size_t out_len, const byte_vec &key = {}) { return kS.digest(out_len, key); }

// "BLAKE2b(224)" -> 28.
size_t group_bytes(const std::string &group) {
    // The text after the bracket is "224)": stoul stops at the closing bracket and 224 / 8 gives
    // 28. In a name without a bracket, npos + 1 wraps to 0, and stoul throws on the leading
    // letter.
    return std::stoul(group.substr(group.find('(') + 1)) / 8;
}

// BLAKE2b under every row this processor reaches.
TEST_F(Blake2Test, PublishedVectorsEveryWay) {
    const std::vector<uint64_t> rows = vnrtest::reached_masks("blake2b", kBlake2bPaths);
    run_botan_digests("botan/hash/blake2b.vec",
                      {{"BLAKE2b(256)", blake2b(32)}, {"BLAKE2b(384)", blake2b(48)}, {"BLAKE2b(512)", blake2b(64)}},
                      rows);
    run_botan_digests("botan/hash/blake2s.vec", {{"BLAKE2s(256)", blake2s(32)}});
    run_botan_macs("botan/mac/blake2bmac.vec",
                   {"BLAKE2b(8)", "BLAKE2b(224)", "BLAKE2b(256)", "BLAKE2b(384)", "BLAKE2b(512)"},
                   [](const byte_vec &key, const std::string &group) { return blake2b(group_bytes(group), key); },
                   rows);
}

TEST_F(Blake2Test, Rfc7693Abc) {
    const byte_vec abc{'a', 'b', 'c'};
    EXPECT_EQ(vectors::from_hex("ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d1"
                                "7d87c5392aab792dc252d5de4533cc9518d38aa8dbf1925ab92386edd4009923"),
              blake2b(64)(piece_list{abc}));
    EXPECT_EQ(vectors::from_hex("508c5e8c327c14e2e1a72ba34eeb452f37458b209ed63a294d999b4c86675982"),
              blake2s(32)(piece_list{abc}));
}

TEST_F(Blake2Test, OutputThatIsNotWholeWords) {
    BLAKE2B_PARAM P;
    vnr_blake2b_param_init(&P);
    // 20 bytes are two whole 64-bit words and half of a third, so final has to cut a word.
    vnr_blake2b_param_set_digest_length(&P, 20);
    BLAKE2B_CTX c;
    vnr_blake2b_init(&c, &P);
    vnr_blake2b_update(&c, "abc", 3);
    // The buffer has room for the whole third word, so a final that stored full words would
    // overwrite the filler in bytes 20 to 23.
    byte_vec out(24, 0xee);
    vnr_blake2b_final(out.data(), &c);
    for (size_t i = 20; i < 24; ++i) EXPECT_EQ(0xee, out[i]) << "nothing past the output length";
    const BLAKE2B_CTX zero{};
    EXPECT_EQ(0, std::memcmp(&zero, &c, sizeof c)) << "final wipes the state";
}

TEST_F(Blake2Test, UpdateHoldsTheLastBlockBack) {
    BLAKE2S_PARAM P;
    vnr_blake2s_param_init(&P);
    BLAKE2S_CTX c;
    vnr_blake2s_init(&c, &P);
    const byte_vec block(65, 7);
    vnr_blake2s_update(&c, block.data(), 64);
    EXPECT_EQ(64u, c.buflen) << "a message of one block is compressed only by final";
    // The counter covers compressed bytes only, so it is still 0 while the full block waits in the
    // buffer.
    EXPECT_EQ(0u, c.t[0]);
    // One more byte shows that the held block was not the last: it is compressed, the counter
    // moves to 64 and the new byte stays buffered.
    vnr_blake2s_update(&c, block.data() + 64, 1);
    EXPECT_EQ(1u, c.buflen);
    EXPECT_EQ(64u, c.t[0]);
}

// An init after an update that was not finished leaves the earlier bytes
// in the buffer: the padding of the next message clears them, for every
// length the last block can have, under every row.
template <class Ctx, class Param>
void restart_over_stale_bytes(const Variant<Ctx, Param> &v, size_t block, size_t out_len) {
    // The two fill bytes differ, so a stale byte that got into the padding would change the
    // digest.
    const byte_vec stale(block + block / 2, 0xa5), msg(block, 0xcc);
    // Both ends count: 0 is the empty message, and a full block leaves no padding to clear.
    for (size_t n = 0; n <= block; ++n) {
        Param P;
        v.param_init(&P);
        Ctx c;
        v.init(&c, &P);
        v.update(&c, stale.data(), stale.size());  // one block compressed, half of one kept
        v.init(&c, &P);
        v.update(&c, msg.data(), n);
        byte_vec out(out_len);
        v.final(out.data(), &c);
        // The expected digest comes from a separate context that was not given the stale bytes.
        EXPECT_EQ(v.digest(out_len)(piece_list{std::span<const uint8_t>(msg.data(), n)}), out)
            << n << " bytes";
    }
}

TEST_F(Blake2Test, RestartOverStaleBytes) {
    for (const vnrtest::reached_row &row : vnrtest::reached_rows("blake2b", kBlake2bPaths)) {
        SCOPED_TRACE(row.name);
        // The call returns the earlier mask, which is put back below. The checks in between do not
        // return early, so the next row starts from the same state.
        const uint64_t before = vnr_cpu_caps_switch_off(row.mask);
        restart_over_stale_bytes(kB, VNR_BLAKE2B_BLOCKBYTES, 64);
        vnr_cpu_caps_switch_off(before);
    }
    restart_over_stale_bytes(kS, VNR_BLAKE2S_BLOCKBYTES, 32);
}

}  // namespace
