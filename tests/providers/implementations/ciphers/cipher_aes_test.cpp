// The default provider's AES block-mode ciphers: every member's constants,
// the published vectors through the dispatch tables on every code path,
// and CBC with ciphertext stealing.

#include "cipher_test_util.h"

#include "../../../crypto/aes/aes_paths.h"
#include "implementations/ciphers/cipher_aes.h"
#include "dravik/version.h"
#include "internal/area.h"
#include "prov/proverr.h"
#include "tables/ciphers.h"

#include <cstring>
#include <functional>

namespace {

using namespace vnrtest::ciphers;
namespace vec = vnrtest::vectors;

// Base fixture for the whole suite. The code path is settled when a key is set up, so a body must
// create and initialise its contexts itself; one keyed outside would stay on whatever path was in
// force then. A failed ASSERT inside a body returns from that lambda only, not from the test.
struct AesCipher : vnrtest::QueueCheckedTest {
    // Runs body once per AES code path the key set-up can choose here.
    void on_every_path(const std::function<void()> &body) {
        vnrtest::aes::on_integer_and_vector_paths(body);
    }
};

// One row of expected constants. The lengths are in bytes, and each value is compared with what
// the table's get_params reports.
struct Member {
    const char *name;
    const VNR_DISPATCH *table;
    // As the rows show, 1 is ECB, 2 is CBC with or without stealing, 3 covers the three CFB
    // widths, 4 is OFB and 5 is CTR.
    unsigned int mode;
    // ivlen is 0 for ECB alone. blocksize is 16 for ECB and CBC and 1 for the modes that work as
    // streams, although AES itself still runs on 16-byte blocks.
    size_t keylen, ivlen, blocksize;
    int cts;
};

// Row order matters, because table_for picks rows by position: each mode takes three rows in the
// order 128, 192, 256, with CBC starting at 3, CFB at 9, CFB8 at 15 and CTR at 18. Inserting or
// moving rows before the CTS ones means changing those offsets too.
const Member kMembers[] = {
    {"AES-128-ECB", vnr_aes_128_ecb_functions, 1, 16, 0, 16, 0},
    {"AES-192-ECB", vnr_aes_192_ecb_functions, 1, 24, 0, 16, 0},
    {"AES-256-ECB", vnr_aes_256_ecb_functions, 1, 32, 0, 16, 0},
    {"AES-128-CBC", vnr_aes_128_cbc_functions, 2, 16, 16, 16, 0},
    {"AES-192-CBC", vnr_aes_192_cbc_functions, 2, 24, 16, 16, 0},
    {"AES-256-CBC", vnr_aes_256_cbc_functions, 2, 32, 16, 16, 0},
    {"AES-128-OFB", vnr_aes_128_ofb_functions, 4, 16, 16, 1, 0},
    {"AES-192-OFB", vnr_aes_192_ofb_functions, 4, 24, 16, 1, 0},
    {"AES-256-OFB", vnr_aes_256_ofb_functions, 4, 32, 16, 1, 0},
    {"AES-128-CFB", vnr_aes_128_cfb_functions, 3, 16, 16, 1, 0},
    {"AES-192-CFB", vnr_aes_192_cfb_functions, 3, 24, 16, 1, 0},
    {"AES-256-CFB", vnr_aes_256_cfb_functions, 3, 32, 16, 1, 0},
    {"AES-128-CFB1", vnr_aes_128_cfb1_functions, 3, 16, 16, 1, 0},
    {"AES-192-CFB1", vnr_aes_192_cfb1_functions, 3, 24, 16, 1, 0},
    {"AES-256-CFB1", vnr_aes_256_cfb1_functions, 3, 32, 16, 1, 0},
    {"AES-128-CFB8", vnr_aes_128_cfb8_functions, 3, 16, 16, 1, 0},
    {"AES-192-CFB8", vnr_aes_192_cfb8_functions, 3, 24, 16, 1, 0},
    {"AES-256-CFB8", vnr_aes_256_cfb8_functions, 3, 32, 16, 1, 0},
    {"AES-128-CTR", vnr_aes_128_ctr_functions, 5, 16, 16, 1, 0},
    {"AES-192-CTR", vnr_aes_192_ctr_functions, 5, 24, 16, 1, 0},
    {"AES-256-CTR", vnr_aes_256_ctr_functions, 5, 32, 16, 1, 0},
    {"AES-128-CBC-CTS", vnr_aes_128_cbc_cts_functions, 2, 16, 16, 16, 1},
    {"AES-192-CBC-CTS", vnr_aes_192_cbc_cts_functions, 2, 24, 16, 16, 1},
    {"AES-256-CBC-CTS", vnr_aes_256_cbc_cts_functions, 2, 32, 16, 16, 1},
};

TEST_F(AesCipher, MemberConstants) {
    for (const Member &m : kMembers) {
        SCOPED_TRACE(m.name);
        const CipherFns f = load(m.table);
        unsigned int mode = 0;
        // Starting values are ones no row expects, so a parameter that get_params leaves unwritten
        // shows up as a mismatch. ivlen starts at 9 rather than 0 because 0 is the right answer
        // for ECB.
        size_t keylen = 0, ivlen = 9, blocksize = 0;
        int cts = -1, aead = -1;
        VNR_PARAM p[] = {VNR_PARAM_make_uint("mode", &mode),       VNR_PARAM_make_size_t("keylen", &keylen),
                         VNR_PARAM_make_size_t("ivlen", &ivlen),    VNR_PARAM_make_size_t("blocksize", &blocksize),
                         VNR_PARAM_make_int("cts", &cts),           VNR_PARAM_make_int("aead", &aead),
                         VNR_PARAM_make_end()};
        ASSERT_TRUE(f.get_params(p));
        EXPECT_EQ(m.mode, mode);
        EXPECT_EQ(m.keylen, keylen);
        EXPECT_EQ(m.ivlen, ivlen);
        EXPECT_EQ(m.blocksize, blocksize);
        EXPECT_EQ(m.cts, cts);
        EXPECT_EQ(0, aead);
        // A context takes the member's key length only.
        Ctx c(m.table);
        EXPECT_TRUE(c.init(true, bytes(m.keylen, 7), bytes(m.ivlen, 1)));
        // The wrong length is still a proper AES key length: a 16-byte member is offered 24 bytes,
        // the 24- and 32-byte members are offered 16. The refusal therefore shows that the length
        // is fixed per member, not merely checked against what AES allows.
        EXPECT_FALSE(c.init(true, bytes(m.keylen == 16 ? 24 : 16, 7), bytes(m.ivlen, 1)));
        EXPECT_EQ(PROV_R_INVALID_KEY_LENGTH, take_prov_reason());
        // The stealing members are the ones without a skey_einit entry; every other row must have
        // it.
        EXPECT_EQ(m.cts != 0, f.skey_einit == nullptr);
    }
    // These two lookups take no member, so they are checked once, after the loop; both must report
    // that there is no such implementation.
    EXPECT_EQ(nullptr, vnr_prov_cipher_hw_aes_cbc_hmac_sha1());
    EXPECT_EQ(nullptr, vnr_prov_cipher_hw_aes_cbc_hmac_sha256());
}

// Any length other than 16 or 24 ends up at the 256-bit table, where set-up with a key that is not
// 32 bytes fails, so a malformed vector does not pass unnoticed.
const VNR_DISPATCH *ecb_table(size_t keylen) {
    return keylen == 16 ? vnr_aes_128_ecb_functions : keylen == 24 ? vnr_aes_192_ecb_functions : vnr_aes_256_ecb_functions;
}

// FIPS 197 Appendix C through AES-128/192/256-ECB (and NIST's AESAVS
// answers), both directions, on every path.
TEST_F(AesCipher, EcbVectors) {
    // The file is read once, outside the path loop, so that every path is measured against the
    // same cases.
    const auto cases = vec::read_botan("botan/block/aes.vec", {.keys = {{"Key"}, {"In"}, {"Out"}}});
    on_every_path([&] {
        for (const auto &r : cases) {
            SCOPED_TRACE(r.where());
            const bytes key = r.bytes("Key"), in = r.bytes("In"), want = r.bytes("Out");
            for (bool enc : {true, false}) {
                Ctx c(ecb_table(key.size()));
                ASSERT_TRUE(c.init(enc, key, {}));
                // With padding left on, a 16-byte block would encrypt to 32 bytes, and decryption
                // would look for padding that the vectors do not have.
                ASSERT_TRUE(c.set_uint("padding", 0));
                bytes out;
                ASSERT_TRUE(c.run(enc ? in : want, out));
                ASSERT_EQ(enc ? want : in, out);
            }
        }
    });
}

// Maps a vector file's group name and key size to a dispatch table through the row offsets of
// kMembers. For example "AES-192/CFB(8)" with a 24-byte key gives k = 1 and row 15 + 1,
// AES-192-CFB8.
const VNR_DISPATCH *table_for(const std::string &group, size_t keylen) {
    const int k = keylen == 16 ? 0 : keylen == 24 ? 1 : 2;
    if (group.find("/CBC/") != std::string::npos) return kMembers[3 + k].table;
    // This has to come before the plain CFB test: "AES-128/CFB(8)" also contains "/CFB" and would
    // otherwise be sent to the full-block CFB table.
    if (group.find("CFB(8)") != std::string::npos) return kMembers[15 + k].table;
    if (group.find("/CFB") != std::string::npos) return kMembers[9 + k].table;
    // The fallback takes whatever matched nothing above, so a new kind of group needs its own test
    // before this line or it will run as CTR.
    return kMembers[18 + k].table;  // CTR
}

// Runs the chosen groups of one file in both directions on every path. It is a free function,
// hence the fixture argument, and a failed ASSERT in it returns to the caller, which goes on to
// its next file.
void run_mode_vectors(AesCipher &t, const char *file, std::vector<std::string> run, std::vector<std::string> skip) {
    const auto cases = vec::read_botan(file, {.keys = {{"Key"}, {"Nonce"}, {"In"}, {"Out"}}, .groups = run,
                                              .skip_groups = skip});
    // With no cases the loops below would do nothing and the test would pass without checking a
    // single vector.
    ASSERT_FALSE(cases.empty());
    t.on_every_path([&] {
        for (const auto &r : cases) {
            SCOPED_TRACE(r.where());
            const bytes key = r.bytes("Key"), iv = r.bytes("Nonce"), in = r.bytes("In"), want = r.bytes("Out");
            // Padding is on in a fresh context, so the PKCS7 groups rely on the default and the
            // others have to switch it off. The CFB and CTR groups come that way too, so stream
            // contexts must accept the parameter as well.
            const bool padded = r.group().find("PKCS7") != std::string::npos;
            for (bool enc : {true, false}) {
                Ctx c(table_for(r.group(), key.size()));
                ASSERT_TRUE(c.init(enc, key, iv));
                if (!padded) {
                    ASSERT_TRUE(c.set_uint("padding", 0));
                }
                bytes out;
                ASSERT_TRUE(c.run(enc ? in : want, out));
                EXPECT_EQ(enc ? want : in, out) << (enc ? "encrypt" : "decrypt");
            }
        }
    });
}

TEST_F(AesCipher, CbcCfbCtrVectors) {
    using vnrtest::aes::all_but;
    using vnrtest::aes::kCbcVecGroups;
    // The remaining groups of the file are passed as skipped. One of them, "AES-128/CBC/CTS", is
    // run by the stealing test further down, since it needs other tables and a single update per
    // message.
    const std::vector<std::string> cbc = {"AES-128/CBC/PKCS7", "AES-128/CBC/NoPadding", "AES-192/CBC/NoPadding",
                                          "AES-256/CBC/NoPadding"};
    run_mode_vectors(*this, "botan/modes/cbc.vec", cbc, all_but(kCbcVecGroups, cbc));
    run_mode_vectors(*this, "botan/modes/cfb.vec",
                     {"AES-128/CFB(8)", "AES-192/CFB(8)", "AES-256/CFB(8)", "AES-128/CFB", "AES-192/CFB", "AES-256/CFB"},
                     {"DES/CFB", "DES/CFB(32)", "DES/CFB(16)", "DES/CFB(8)", "TripleDES/CFB", "TripleDES/CFB(8)"});
    run_mode_vectors(*this, "botan/modes/ctr.vec", {"CTR-BE(AES-128)"}, {"CTR-BE(DES)"});
}

const VNR_DISPATCH *cbc_table(size_t keylen) {
    return keylen == 16 ? vnr_aes_128_cbc_functions : keylen == 24 ? vnr_aes_192_cbc_functions : vnr_aes_256_cbc_functions;
}

// Wycheproof's AES-CBC with PKCS#5 padding: valid messages both ways, and
// bad padding refused at the final call.
TEST_F(AesCipher, WycheproofCbcPkcs5) {
    const auto cases = vec::read_wycheproof("wycheproof/aes_cbc_pkcs5_test.json", {.algorithm = "AES-CBC-PKCS5"});
    on_every_path([&] {
        for (const auto &c : cases) {
            SCOPED_TRACE(c.where());
            const bytes key = c.bytes("key"), iv = c.bytes("iv"), msg = c.bytes("msg"), ct = c.bytes("ct");
            Ctx d(cbc_table(key.size()));
            ASSERT_TRUE(d.init(false, key, iv));
            bytes out;
            // Kept in a variable instead of asserted, because whether the run should succeed
            // depends on the case's verdict below.
            const bool ok = d.run(ct, out);
            // Every verdict other than valid must be refused. Only valid cases are also encrypted,
            // since a malformed ciphertext is not something encryption would produce.
            if (c.result() == vec::expected::valid) {
                ASSERT_TRUE(ok);
                EXPECT_EQ(msg, out);
                Ctx e(cbc_table(key.size()));
                ASSERT_TRUE(e.init(true, key, iv));
                ASSERT_TRUE(e.run(msg, out));
                EXPECT_EQ(ct, out);
            } else {
                EXPECT_FALSE(ok);
                const int reason = take_prov_reason();
                // Two reasons are accepted because the cases fail in different ways: whole blocks
                // can end in wrong padding, while a ciphertext that is empty or not a multiple of
                // 16 has no complete last block to unpad.
                EXPECT_TRUE(reason == PROV_R_BAD_DECRYPT || reason == PROV_R_WRONG_FINAL_BLOCK_LENGTH) << reason;
            }
        }
    });
}

// The same 32 bytes go through one context in one piece and through another as 5 + 27. The second
// piece must first use the 11 bytes left of the first keystream block and then 16 of the next;
// starting it on a new block would make the outputs differ from byte 5 on.
TEST_F(AesCipher, CtrUpdatesContinueTheKeystream) {
    const bytes key(16, 3), iv(16, 4), p(32, 0x55);
    Ctx whole(vnr_aes_128_ctr_functions), split(vnr_aes_128_ctr_functions);
    ASSERT_TRUE(whole.init(true, key, iv));
    ASSERT_TRUE(split.init(true, key, iv));
    bytes a(32), b(32);
    size_t n;
    ASSERT_TRUE(whole.f().update(whole.get(), a.data(), &n, 32, p.data(), 32));
    ASSERT_TRUE(split.f().update(split.get(), b.data(), &n, 32, p.data(), 5));
    // "num" tells how far into the current keystream block the context is: 5 after five bytes.
    EXPECT_EQ(5u, split.get_uint("num"));
    ASSERT_TRUE(split.f().update(split.get(), b.data() + 5, &n, 27, p.data() + 5, 27));
    EXPECT_EQ(a, b);
}

// A record layer's re-init with only a new IV, whole blocks in one update
// and a final with nothing buffered take the short ways through the generic
// block and stream steps; an empty parameter list and an update split so
// that a byte is buffered take the general ways.  Both give what a context
// keyed afresh gives, in either direction, with and without padding, for
// message lengths that are and are not whole blocks.
TEST_F(AesCipher, ReinitWithOnlyAnIvAgreesWithTheGeneralPath) {
    const VNR_PARAM kNoParams[] = {VNR_PARAM_make_end()};
    // Two different IVs, one for the earlier message and one for the message under test, so that
    // chaining state or keystream left over from the first message cannot go unnoticed.
    const bytes iv0(16, 0x10), iv1 = hex("000102030405060708090a0b0c0d0e0f");
    struct Table {
        const char *name;
        const VNR_DISPATCH *t;
        size_t keylen;
        // True for the block-mode tables, the ones for which the padding setting is varied.
        bool padded;
    };
    const Table tables[] = {
        {"AES-128-CBC", vnr_aes_128_cbc_functions, 16, true}, {"AES-256-CBC", vnr_aes_256_cbc_functions, 32, true},
        {"AES-128-CFB", vnr_aes_128_cfb_functions, 16, false}, {"AES-128-OFB", vnr_aes_128_ofb_functions, 16, false},
        {"AES-128-CTR", vnr_aes_128_ctr_functions, 16, false}, {"AES-256-CTR", vnr_aes_256_ctr_functions, 32, false},
    };
    on_every_path([&] {
        for (const Table &t : tables)
            for (unsigned pad : {0u, 1u})
                for (bool enc : {true, false})
                    for (size_t len : {size_t{16}, size_t{64}, size_t{1024}, size_t{17}}) {
                        // Padding means nothing to the stream modes, so they run with pad 0 only.
                        // This leaves 14 combinations for each CBC table and 8 for each stream
                        // table, 60 per code path.
                        if (pad && (!t.padded)) continue;
                        // Without padding a block mode cannot finish 17 bytes: one byte would be
                        // left over at the final call.
                        if (!pad && t.padded && len % 16 != 0) continue;
                        SCOPED_TRACE(testing::Message() << t.name << " pad " << pad << (enc ? " enc " : " dec ")
                                                        << len);
                        bytes key(t.keylen);
                        for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i * 7 + 1);
                        bytes msg(len);
                        // The values wrap at 256 (index 19 gives 252, index 20 gives 9) and repeat
                        // only after 256 bytes, so neighbouring blocks differ and a swapped or
                        // doubled block is visible.
                        for (size_t i = 0; i < len; ++i) msg[i] = static_cast<uint8_t>(i * 13 + 5);
                        // The expected output, from contexts keyed afresh.
                        bytes ct0, ct, want;
                        // Both ciphertexts are needed: ct, under iv1, is the reference, and ct0,
                        // under iv0, is the earlier message for the decrypting contexts. Feeding
                        // those plain message bytes would normally fail the padding check.
                        for (const bytes *iv : {&iv0, &iv1}) {
                            Ctx e(t.t);
                            ASSERT_TRUE(e.init(true, key, *iv));
                            if (t.padded) {
                                ASSERT_TRUE(e.set_uint("padding", pad));
                            }
                            ASSERT_TRUE(e.run(msg, iv == &iv0 ? ct0 : ct));
                        }
                        const bytes &in = enc ? msg : ct;
                        want = enc ? ct : msg;
                        Ctx fast(t.t), slow(t.t);
                        // Both contexts get the same history, so the only differences later are
                        // the parameter list and how the input is split.
                        for (Ctx *c : {&fast, &slow}) {
                            ASSERT_TRUE(c->init(enc, key, iv0));
                            if (t.padded) {
                                ASSERT_TRUE(c->set_uint("padding", pad));
                            }
                            bytes first;
                            ASSERT_TRUE(c->run(enc ? msg : ct0, first));  // a message before, under another IV
                        }
                        // The empty key keeps the key already set. The padding choice must survive
                        // too: it is not set again here, and with pad 0 a return to the default
                        // would change the output length.
                        ASSERT_TRUE(fast.init(enc, {}, iv1));
                        bytes got;
                        ASSERT_TRUE(fast.run(in, got));
                        EXPECT_EQ(want, got);
                        ASSERT_TRUE(slow.init(enc, {}, iv1, kNoParams));
                        // The 32 spare bytes leave room for a padding block on top of the input;
                        // 17 bytes with padding come out as 32.
                        bytes out(in.size() + 32);
                        size_t n1 = 0, n2 = 0, n3 = 0;
                        // A CBC context holds this byte back and gives n1 = 0, a stream context
                        // gives n1 = 1, so later offsets must use the reported counts. Encrypting
                        // 17 padded bytes yields 0, 16 and 16; decrypting the 32 yields 0, 16 and
                        // 1, as the last block is withheld until the final call.
                        ASSERT_TRUE(slow.f().update(slow.get(), out.data(), &n1, out.size(), in.data(), 1));
                        ASSERT_TRUE(slow.f().update(slow.get(), out.data() + n1, &n2, out.size() - n1, in.data() + 1,
                                                    in.size() - 1));
                        ASSERT_TRUE(slow.f().final(slow.get(), out.data() + n1 + n2, &n3, out.size() - n1 - n2));
                        out.resize(n1 + n2 + n3);
                        EXPECT_EQ(want, out);
                    }
    });
}

// The short ways keep the general path's refusals and leave the context
// fit for the next message: an update without output or with too little
// room, an IV of another length, a final with a block left over; after each
// a re-init with only an IV runs as a fresh context.
TEST_F(AesCipher, ReinitWithOnlyAnIvAfterARefusal) {
    const bytes key(16, 0x2b), iv(16, 0x7e), iv12(12, 0x7e), msg(32, 0x6b);
    // The reference is made once, before the path loop, by a fresh context, so all paths are held
    // to the same answer.
    bytes want;
    {
        Ctx e(vnr_aes_128_cbc_functions);
        ASSERT_TRUE(e.init(true, key, iv));
        ASSERT_TRUE(e.set_uint("padding", 0));
        ASSERT_TRUE(e.run(msg, want));
    }
    on_every_path([&] {
        Ctx c(vnr_aes_128_cbc_functions);
        ASSERT_TRUE(c.init(true, key, iv));
        ASSERT_TRUE(c.set_uint("padding", 0));
        // The fill byte reveals any write made by a call that is then refused.
        bytes out(48, 0xEE);
        size_t n = 5;
        EXPECT_FALSE(c.f().update(c.get(), nullptr, &n, 48, msg.data(), msg.size()));
        EXPECT_EQ(PROV_R_NULL_OUTPUT_BUFFER, take_prov_reason());
        ASSERT_TRUE(c.init(true, {}, iv));
        // With padding off, 32 bytes in need 32 bytes out, so 31 is the largest size that must be
        // refused.
        EXPECT_FALSE(c.f().update(c.get(), out.data(), &n, 31, msg.data(), msg.size()));
        EXPECT_EQ(PROV_R_OUTPUT_BUFFER_TOO_SMALL, take_prov_reason());
        EXPECT_EQ(bytes(48, 0xEE), out);
        // A refused IV must not cost the context its key: the next call again passes an empty key
        // and has to succeed.
        EXPECT_FALSE(c.init(true, {}, iv12));
        EXPECT_EQ(PROV_R_INVALID_IV_LENGTH, take_prov_reason());
        ASSERT_TRUE(c.init(true, {}, iv));
        // Of the 20 bytes, 16 come out and 4 stay buffered. With padding off the final call below
        // has no way to complete them.
        ASSERT_TRUE(c.f().update(c.get(), out.data(), &n, 48, msg.data(), 20));
        EXPECT_EQ(16u, n);
        EXPECT_FALSE(c.f().final(c.get(), out.data() + n, &n, 32));
        EXPECT_EQ(PROV_R_WRONG_FINAL_BLOCK_LENGTH, take_prov_reason());
        // The re-init must drop those 4 buffered bytes. If they stayed, the next message would be
        // taken as 36 bytes, the output would be wrong and the final call would fail again.
        ASSERT_TRUE(c.init(true, {}, iv));
        bytes got;
        ASSERT_TRUE(c.run(msg, got));
        EXPECT_EQ(want, got);
    });
}

// CFB-1 counts bytes unless "use-bits" makes the lengths bit counts.
TEST_F(AesCipher, Cfb1LengthsInBytesOrBits) {
    // Both contexts share key, IV and input. In CFB-1 a ciphertext bit depends only on the bits up
    // to it, so a shorter run gives a prefix of the longer one.
    const bytes key(16, 9), iv(16, 8), p = hex("b5f0a1");
    Ctx bytes_ctx(vnr_aes_128_cfb1_functions), bits_ctx(vnr_aes_128_cfb1_functions);
    ASSERT_TRUE(bytes_ctx.init(true, key, iv));
    ASSERT_TRUE(bits_ctx.init(true, key, iv));
    ASSERT_TRUE(bits_ctx.set_uint("use-bits", 1));
    bytes a(3), b(3, 0);
    size_t n;
    ASSERT_TRUE(bytes_ctx.f().update(bytes_ctx.get(), a.data(), &n, 3, p.data(), 3));
    // The same length argument, 3, means 24 bits in the call above and 3 bits here.
    ASSERT_TRUE(bits_ctx.f().update(bits_ctx.get(), b.data(), &n, 3, p.data(), 3));
    // Three bits: the top three bits of byte 0 only.
    EXPECT_EQ(a[0] & 0xE0, b[0] & 0xE0);
    // b started as zeros, so the five low bits of byte 0 and the whole of byte 1 must still be
    // zero: nothing past the third bit was produced.
    EXPECT_EQ(0, b[0] & 0x1F);
    EXPECT_EQ(0, b[1]);
}

// ---- CBC with ciphertext stealing ---------------------------------------------

struct Cts : AesCipher {
    // The vector test below uses these instead of each record's own Key and Nonce, so they have to
    // agree with the records in the file.
    const bytes key = hex("636869636b656e207465726979616b69"), iv = bytes(16, 0);
    // The parameter wants a writable string, hence the copy, which holds at most 15 characters.
    // The result is returned, not asserted, so that a test can also expect a refusal.
    bool set_mode(Ctx &c, const char *name) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%s", name);
        VNR_PARAM p[] = {VNR_PARAM_make_utf8_string("cts_mode", buf, 0), VNR_PARAM_make_end()};
        return c.f().set_ctx_params(c.get(), p) != 0;
    }
    std::string get_mode(Ctx &c) {
        char buf[16] = {};
        VNR_PARAM p[] = {VNR_PARAM_make_utf8_string("cts_mode", buf, sizeof buf), VNR_PARAM_make_end()};
        EXPECT_TRUE(c.f().get_ctx_params(c.get(), p));
        return buf;
    }
    // Passes a whole message in one call, as stealing requires: the last two blocks can only be
    // arranged once the end is known. Output room equals the input size because stealing adds
    // nothing; 17 bytes in give 17 out.
    bytes one_update(Ctx &c, const bytes &in, bool expect_ok = true) {
        bytes out(in.size());
        size_t n = 0;
        EXPECT_EQ(expect_ok, c.f().update(c.get(), out.data(), &n, out.size(), in.data(), in.size()) != 0);
        out.resize(n);
        return out;
    }
};

TEST_F(Cts, ModeNames) {
    Ctx c(vnr_aes_128_cbc_cts_functions);
    // CS1 is the mode of a new context, readable before any key or IV is set. Names are matched
    // without regard to case but read back in capitals.
    EXPECT_EQ("CS1", get_mode(c));
    ASSERT_TRUE(set_mode(c, "cs3"));
    EXPECT_EQ("CS3", get_mode(c));
    EXPECT_FALSE(set_mode(c, "CS4"));
    EXPECT_EQ(PROV_R_FAILED_TO_SET_PARAMETER, take_prov_reason());
    EXPECT_EQ(nullptr, vnr_cipher_cbc_cts_mode_id2name(3));
    EXPECT_EQ(1, vnr_cipher_cbc_cts_mode_name2id("Cs2"));
}

// RFC 3962 Appendix B under CS3; CS1 and CS2 by the addendum's layouts.
TEST_F(Cts, Rfc3962InAllThreeVariants) {
    using vnrtest::aes::all_but;
    using vnrtest::aes::kCbcVecGroups;
    const std::vector<std::string> run = {"AES-128/CBC/CTS"};
    const auto cases = vec::read_botan("botan/modes/cbc.vec", {.keys = {{"Key"}, {"Nonce"}, {"In"}, {"Out"}},
                                                               .groups = run, .skip_groups = all_but(kCbcVecGroups, run)});
    // Pins the number of records, so that losing some of them from the group cannot pass silently.
    ASSERT_EQ(6u, cases.size());
    on_every_path([&] {
        for (const auto &r : cases) {
            SCOPED_TRACE(r.where());
            const bytes in = r.bytes("In"), cs3 = r.bytes("Out");
            const size_t rem = in.size() % 16;
            // CS1 keeps the stolen-from block in front; whole blocks are
            // plain CBC in CS1 and CS2.
            const bytes cs1 = vnrtest::aes::cs1_from_cs3(cs3);
            // For 17 bytes rem is 1 and CS2 has the swapped layout of CS3; for 32 bytes rem is 0
            // and CS2 equals CS1, with the last two blocks in their normal order.
            const bytes cs2 = rem ? cs3 : cs1;
            for (auto [name, want] : {std::pair{"CS1", cs1}, {"CS2", cs2}, {"CS3", cs3}}) {
                SCOPED_TRACE(name);
                Ctx e(vnr_aes_128_cbc_cts_functions), d(vnr_aes_128_cbc_cts_functions);
                ASSERT_TRUE(e.init(true, key, iv));
                ASSERT_TRUE(set_mode(e, name));
                EXPECT_EQ(want, one_update(e, in));
                ASSERT_TRUE(d.init(false, key, iv));
                ASSERT_TRUE(set_mode(d, name));
                EXPECT_EQ(in, one_update(d, want));
            }
        }
    });
}

// Follows one context through the calls that do and do not use up its single update. The order
// counts: neither the refused short message nor the length query is followed by a new
// initialisation, yet the 16-byte message after them must still work.
TEST_F(Cts, OneUpdatePerMessage) {
    Ctx c(vnr_aes_128_cbc_cts_functions);
    ASSERT_TRUE(c.init(true, key, iv));
    one_update(c, bytes(15, 1), false);  // less than a block
    // An update without output buffer reports the length only.
    size_t n = 0;
    ASSERT_TRUE(c.f().update(c.get(), nullptr, &n, 20, bytes(20, 1).data(), 20));
    EXPECT_EQ(20u, n);
    // One block: plain CBC.
    const bytes block = one_update(c, bytes(16, 2));
    AES_KEY k;
    AES_set_encrypt_key(key.data(), 128, &k);
    // A copy of the IV is needed because AES_cbc_encrypt overwrites the one it is given with the
    // last ciphertext block.
    bytes want(16), ivc = iv, p(16, 2);
    AES_cbc_encrypt(p.data(), want.data(), 16, &k, ivc.data(), AES_ENCRYPT);
    EXPECT_EQ(want, block);
    // A second update fails until the next initialisation.
    one_update(c, bytes(17, 2), false);
    ASSERT_TRUE(c.init(true, {}, iv));
    EXPECT_EQ(17u, one_update(c, bytes(17, 2)).size());
    // Starts at 9 so that the 0 below proves the final call wrote it. The update has already
    // delivered everything, so the final call needs no output buffer.
    size_t m = 9;
    EXPECT_TRUE(c.f().final(c.get(), nullptr, &m, 0));
    EXPECT_EQ(0u, m);
}

// Before a key is set, an update is refused with "no key set" (the CBC
// step has no key schedule to run on): on a new context, and on one given
// only an IV, for the AES and Camellia tables.
TEST_F(Cts, UpdateWithoutAKeyIsRefused) {
    for (const VNR_DISPATCH *t : {vnr_aes_128_cbc_cts_functions, vnr_aes_256_cbc_cts_functions,
                                  vnr_camellia_128_cbc_cts_functions}) {
        for (bool with_iv : {false, true}) {
            for (bool enc : {true, false}) {
                SCOPED_TRACE(testing::Message() << (with_iv ? "IV only" : "new context")
                                                << (enc ? ", encrypting" : ", decrypting"));
                Ctx c(t);
                if (with_iv) {
                    ASSERT_TRUE(c.init(enc, {}, iv));
                }
                // Two blocks and one byte: long enough not to be refused as shorter than a block,
                // so the missing key is the reason left, and uneven enough to need stealing.
                const bytes in(33, 7);
                bytes out(48, 0xEE);
                size_t n = 5;
                EXPECT_FALSE(c.f().update(c.get(), out.data(), &n, out.size(), in.data(), in.size()));
                EXPECT_EQ(PROV_R_NO_KEY_SET, take_prov_reason());
                // The refusal must come before any output is written.
                EXPECT_EQ(bytes(48, 0xEE), out);
            }
        }
    }
}

}  // namespace
