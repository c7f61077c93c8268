// The key-to-text encoders, run directly through their dispatch tables: the
// dumps of the golden files (tests/data/keytext: an RSA-2048 public key, a
// three-prime RSA private key, a P-256 key pair, a key of a named DH group,
// the RFC 8410 Ed25519 public key), every key type printed under each
// selection with the title its part calls for, the RSA-PSS restrictions,
// explicit EC and generated finite-field parameters, the parts a selection
// requires, keys imported through import_object, and the labelled printers
// the dumps are made of.

#include "unit_fixture.h"

#include "key2text_harness.h"

#include "implementations/encode_decode/endecoder_common.h"

#include "dravik/bn.h"
#include "dravik/ec.h"
#include "internal/err.h"
#include "internal/err_prov.h"
#include "prov/proverr.h"

#include <algorithm>
#include <functional>
#include <sstream>

using namespace vnrtest;
using namespace k2t;

namespace {

// One bit for each part of a key that a selection can ask for. They add up: 0x86 in the tests
// below is kPublic | kDomain | kOther, everything but the private part, and 0x82 is kPublic |
// kOther.
constexpr int kPrivate = 0x01, kPublic = 0x02, kDomain = 0x04, kOther = 0x80;
constexpr int kPair = kPrivate | kPublic, kAll = 0x87;

std::string golden_path(const std::string &name) { return std::string(VNR_KEYTEXT_DATA) + "/" + name; }

// Fixture that loads the default provider anew for each test and runs an encoder of it on a key's
// provider data. provctx comes from prov, so neither it nor anything made with it may be used
// after TearDown. Keys held in a test's locals are gone by then, because the test body returns
// first.
class Key2TextTest : public UnitTest {
protected:
    void SetUp() override {
        UnitTest::SetUp();
        // Several tests compare the newest queued error or expect an empty queue, so errors left
        // by an earlier test in the same process must not reach this one.
        ERR_clear_queue();
        // A failed load ends SetUp here, and googletest then skips the test body, so the tests can
        // use prov without checking it.
        ASSERT_NE(nullptr, prov = VNR_PROVIDER_load(nullptr, "default"));
        provctx = VNR_PROVIDER_get_ctx(prov);
    }
    void TearDown() override {
        VNR_PROVIDER_unload(prov);
        UnitTest::TearDown();
    }
    // The text of pk's key data through the encoder of its type's name.
    Encoded text(const char *name, EVP_PKEY *pk, int selection) {
        const VNR_DISPATCH *fns = text_encoder(prov, name);
        // The ASSERT macros need a function that returns void, so these two checks record a
        // failure and hand back an empty Encoded. The calling test goes on running after that.
        if (fns == nullptr) {
            ADD_FAILURE() << "no text encoder " << name;
            return {};
        }
        // The encoder works on pk->keydata, which only a key held by a provider has. Both pointers
        // are checked before the dereference below, so a key that failed to load shows up as a
        // test failure and not as a crash.
        if (pk == nullptr || pk->keydata == nullptr) {
            ADD_FAILURE() << "no provider key for " << name;
            return {};
        }
        return encode(fns, provctx, pk->keydata, selection);
    }
    VNR_PROVIDER *prov = nullptr;
    void *provctx = nullptr;
};

// The error queue holds library and reason packed into one code. Comparing with the packed value
// therefore also checks that the provider library raised the error, not just that the reason
// number agrees.
uint32_t prov_code(int reason) { return vnr_err_pack(ERR_LIB_PROV, reason); }

// The 29 text encoders open the encoder table of the default and the base
// provider, in this order, with their properties, and the same dispatch.
TEST_F(Key2TextTest, TwentyNineTextEncodersOpenBothTables) {
    // The order counts: names[i] is compared with entry i of the provider's table, and the index
    // also decides the expected fips property. A new encoder has to go in at its place in the
    // table, and the index used for SM2 has to follow if it moves.
    const char *const names[] = {
        "RSA",  "RSA-PSS", "DH", "DHX", "DSA", "EC", "ED25519", "ED448", "X25519", "X448",
        "SM2",  "ML-KEM-512", "ML-KEM-768", "ML-KEM-1024", "ML-DSA-44", "ML-DSA-65", "ML-DSA-87",
        "SLH-DSA-SHA2-128s", "SLH-DSA-SHA2-128f", "SLH-DSA-SHA2-192s", "SLH-DSA-SHA2-192f",
        "SLH-DSA-SHA2-256s", "SLH-DSA-SHA2-256f", "SLH-DSA-SHAKE-128s", "SLH-DSA-SHAKE-128f",
        "SLH-DSA-SHAKE-192s", "SLH-DSA-SHAKE-192f", "SLH-DSA-SHAKE-256s", "SLH-DSA-SHAKE-256f"};
    VNR_PROVIDER *base = VNR_PROVIDER_load(nullptr, "base");
    ASSERT_NE(nullptr, base);
    for (const auto &[p, label] : {std::pair{prov, "default"}, std::pair{base, "base"}}) {
        SCOPED_TRACE(label);
        int no_cache = 0;
        const VNR_ALGORITHM *t = VNR_PROVIDER_query_operation(p, VNR_OP_ENCODER, &no_cache);
        ASSERT_NE(nullptr, t);
        size_t i = 0;
        // The loop ends at the last name or at the table's closing null entry, whichever comes
        // first. A table that is too short leaves i below the number of names, which the count
        // after the loop reports; entries past the text encoders are not looked at.
        for (; i < std::size(names) && t[i].algorithm_names != nullptr; i++) {
            EXPECT_STREQ(names[i], t[i].algorithm_names);
            // Index 10 is SM2, the one text encoder in the list whose property says fips=no.
            const std::string fips = i == 10 ? "no" : "yes";
            EXPECT_EQ(std::string("provider=") + label + ",fips=" + fips + ",output=text", t[i].property_definition);
            // The lookup goes to the default provider for both tables, so for the base table this
            // checks that the two providers point to the very same dispatch array.
            EXPECT_EQ(text_encoder(prov, names[i]), t[i].implementation);
            EXPECT_EQ(nullptr, t[i].algorithm_description);
        }
        EXPECT_EQ(std::size(names), i);
        VNR_PROVIDER_unquery_operation(p, VNR_OP_ENCODER, t);
    }
    VNR_PROVIDER_unload(base);
}

// ---- golden files ------------------------------------------------------------

struct Golden {
    // One golden comparison. The key is kept as a function so that it is decoded inside the loop,
    // under the trace that names its file, and not while the table is being built.
    const char *file;
    const char *encoder;
    std::function<Pkey()> key;
    int selection;
};

TEST_F(Key2TextTest, DumpsMatchTheGoldenFiles) {
    const Golden cases[] = {
        {"rsa2048-public.txt", "RSA", [] { return public_der_file(key_file("gnutls-rsa2048-spki.der")); }, 0x86},
        {"rsa2048-3prime-private.txt", "RSA", [] { return private_der("go-rsa2048-3prime.der"); }, kAll},
        {"p256-keypair.txt", "EC", [] { return private_der("go-ec-p256-p8.der"); }, kAll},
        {"dh-modp2048-keypair.txt", "DH", [] { return private_der("go-dh2048-p8.der"); }, kAll},
        {"ed25519-public.txt", "ED25519",
         [] { return public_pem_file(vectors::path("rfc8410/ed25519_public_10.1.pem")); }, kPublic},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        Pkey pk = c.key();
        ASSERT_NE(nullptr, pk);
        const Encoded e = text(c.encoder, pk.get(), c.selection);
        EXPECT_EQ(1, e.ret);
        // The whole text is compared, so a change in spacing, line breaks or label order fails
        // here even when the values stay the same.
        EXPECT_EQ(slurp(golden_path(c.file)), e.text);
    }
}

// What the golden dumps must show, checked on the text itself: the
// modulus of a 2048-bit key on 18 lines (257 bytes with the leading 00),
// the further prime's labels, the named curve's lines, the group's name
// and the 32 bytes of an Ed25519 key on three lines.
TEST_F(Key2TextTest, GoldenDumpsHaveTheLayoutOfTheirParts) {
    {
        Pkey pk = public_der_file(key_file("gnutls-rsa2048-spki.der"));
        const auto lines = lines_of(text("RSA", pk.get(), 0x86).text);
        // The 257 bytes make 17 full lines of 15 and one line of 2, so with the title, the Modulus
        // heading and the exponent there are 1 + 1 + 18 + 1 = 21 lines.
        ASSERT_EQ(21u, lines.size());
        EXPECT_EQ("Public-Key: (2048 bit)", lines[0]);
        EXPECT_EQ("Modulus:", lines[1]);
        EXPECT_EQ(0u, lines[2].rfind("    00:", 0));
        // A full line is 4 spaces and 15 groups of two digits and a colon, 49 characters. The
        // colon after the 15th byte stays because more bytes follow.
        for (int i = 2; i < 18; i++) EXPECT_EQ(4 + 15 * 3, lines[i].size()) << i;
        // The last modulus line holds the 2 bytes left over, written xx:xx without a closing
        // colon: 4 + 5 characters.
        EXPECT_EQ(4 + 5u, lines[19].size());
        EXPECT_EQ("Exponent: 65537 (0x10001)", lines[20]);
    }
    {
        Pkey pk = private_der("go-rsa2048-3prime.der");
        const std::string t = text("RSA", pk.get(), kAll).text;
        EXPECT_EQ("Private-Key: (2048 bit, 3 primes)", first_line(t));
        // Each pattern starts with a newline so that it matches at the start of a line, and the
        // colon right after "coefficient" keeps that search from stopping at coefficient3.
        const size_t coef = t.find("\ncoefficient:\n"), p3 = t.find("\nprime3:"), e3 = t.find("\nexponent3:"),
                     c3 = t.find("\ncoefficient3:");
        // find gives npos, the largest size_t, for a label that is absent. In a strictly rising
        // chain only the last position could be npos, so testing c3 alone covers all four.
        EXPECT_TRUE(coef < p3 && p3 < e3 && e3 < c3 && c3 != std::string::npos) << t;
    }
    {
        Pkey pk = private_der("go-ec-p256-p8.der");
        const std::string t = text("EC", pk.get(), kAll).text;
        const std::string tail = "ASN1 OID: prime256v1\nNIST CURVE: P-256\n";
        // Without this guard a text shorter than the tail would make the subtraction below wrap
        // around, and substr would throw.
        ASSERT_GE(t.size(), tail.size());
        EXPECT_EQ(tail, t.substr(t.size() - tail.size()));
    }
    {
        Pkey pk = private_der("go-dh2048-p8.der");
        const std::string t = text("DH", pk.get(), kAll).text;
        // A named group is printed by its name in place of its numbers, so the prime's label,
        // which ends in three spaces, must not appear.
        EXPECT_NE(std::string::npos, t.find("\nGROUP: modp_2048\n")) << t;
        EXPECT_EQ(std::string::npos, t.find("P:   ")) << t;
    }
    {
        Pkey pk = public_pem_file(vectors::path("rfc8410/ed25519_public_10.1.pem"));
        const auto lines = lines_of(text("ED25519", pk.get(), kPublic).text);
        // Title, "pub:" and 32 bytes as 15 + 15 + 2 make five lines.
        ASSERT_EQ(5u, lines.size());
        EXPECT_EQ("ED25519 Public-Key:", lines[0]);
        EXPECT_EQ("pub:", lines[1]);
        EXPECT_EQ(4 + 15 * 3u, lines[2].size());
        EXPECT_EQ(4 + 15 * 3u, lines[3].size());
        EXPECT_EQ("    66:e1", lines[4]);
    }
}

// The secret values Go 1.19 wrote for its keys (tests/data/keys/go-secrets.txt,
// "file part hex" a line) are the values our private dumps print.
TEST_F(Key2TextTest, PrivateDumpsCarryTheValuesGoWrote) {
    // Maps a key file to its parts, and each part to its value in hexadecimal.
    std::map<std::string, std::map<std::string, std::string>> secrets;
    {
        std::istringstream in(slurp(key_file("go-secrets.txt")));
        std::string file, part, hex;
        // Reading stops at the first incomplete triple, so blank lines do no harm, but a value
        // containing a space would shift every field after it.
        while (in >> file >> part >> hex) {
            // The values are compared as text, so Go's are first brought to one form: lower case,
            // then without leading zero bytes. 00AB becomes ab, while a lone 00 stays, since the
            // last byte is kept.
            std::transform(hex.begin(), hex.end(), hex.begin(), [](char ch) { return std::tolower(ch); });
            while (hex.size() > 2 && hex.compare(0, 2, "00") == 0) hex.erase(0, 2);
            secrets[file][part] = hex;
        }
    }
    const struct {
        const char *file, *encoder;
        std::vector<std::pair<std::string, std::string>> parts;  // Go's name, our label
    } cases[] = {
        {"go-rsa2048-3prime.der",
         "RSA",
         {{"d", "privateExponent"}, {"prime1", "prime1"}, {"prime2", "prime2"}, {"prime3", "prime3"},
          {"dp", "exponent1"}, {"dq", "exponent2"}, {"exp3", "exponent3"}, {"qinv", "coefficient"},
          {"coeff3", "coefficient3"}}},
        {"gnutls-rsapss2048-p8.der",
         "RSA-PSS",
         {{"d", "privateExponent"}, {"prime1", "prime1"}, {"prime2", "prime2"}, {"dp", "exponent1"},
          {"dq", "exponent2"}, {"qinv", "coefficient"}}},
        {"go-ec-p256-p8.der", "EC", {{"d", "priv"}}},
        {"go-dsa2048-p8.der", "DSA", {{"x", "priv"}}},
        {"go-dh2048-p8.der", "DH", {{"x", "private-key"}}},
        {"go-ed25519-p8.der", "ED25519", {{"seed", "priv"}}},
        {"go-ed448-p8.der", "ED448", {{"seed", "priv"}}},
        {"go-x25519-p8.der", "X25519", {{"key", "priv"}}},
        {"go-x448-p8.der", "X448", {{"key", "priv"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        Pkey pk = private_der(c.file);
        ASSERT_NE(nullptr, pk);
        const Encoded e = text(c.encoder, pk.get(), kAll);
        ASSERT_EQ(1, e.ret);
        const auto ours = values_of(e.text);
        for (const auto &[go, label] : c.parts) {
            // Indexing with a file the secrets do not list creates an empty map, so a wrong file
            // name also ends in a count of 0 here rather than in a comparison with an empty
            // string.
            ASSERT_EQ(1u, secrets[c.file].count(go)) << go;
            // at() would throw for a label the dump lacks; "(none)" turns that into an ordinary
            // mismatch that names the label.
            EXPECT_EQ(secrets[c.file][go], ours.count(label) ? ours.at(label) : "(none)") << label;
        }
    }
}

// ---- every key type under each selection ---------------------------------------

struct TypeCase {
    // What one key type is expected to print first: private_title when the private part is
    // selected, public_title for the public part without it, and params_first for the domain
    // parameters alone. The titles are borrowed pointers, so their text has to outlive the case.
    const char *encoder;
    std::function<Pkey()> key;
    const char *private_title, *public_title, *params_first;
};

// Builds the expectations for all 29 text encoders, with keys from files where the table names one
// and generated keys for the rest. The result is valid until the next call, which clears the
// strings that some of its titles point into.
std::vector<TypeCase> type_cases() {
    // Both helpers return a function that makes the key later, so nothing is decoded or generated
    // until the test reaches that case. They capture bare pointers, which is enough for the string
    // literals and static tables passed to them.
    const auto file = [](const char *name) { return [name] { return private_der(name); }; };
    const auto gen = [](const char *type, const char *k = nullptr, const char *v = nullptr) {
        return [=] { return generate(type, k, v); };
    };
    std::vector<TypeCase> out = {
        {"RSA", file("gnutls-rsa2048.der"), "Private-Key: (2048 bit, 2 primes)", "Public-Key: (2048 bit)",
         "RSA key: (2048 bit)"},
        {"RSA-PSS", file("gnutls-rsapss2048-p8.der"), "Private-Key: (2048 bit, 2 primes)", "Public-Key: (2048 bit)",
         "RSA key: (2048 bit)"},
        {"DH", file("go-dh2048-p8.der"), "DH Private-Key: (2048 bit)", "DH Public-Key: (2048 bit)",
         "DH Parameters: (2048 bit)"},
        {"DHX", gen("DHX", "group", "dh_2048_256"), "DH Private-Key: (2048 bit)", "DH Public-Key: (2048 bit)",
         "DH Parameters: (2048 bit)"},
        {"DSA", file("go-dsa2048-p8.der"), "Private-Key: (2048 bit)", "Public-Key: (2048 bit)",
         "DSA-Parameters: (2048 bit)"},
        {"EC", file("go-ec-p256-p8.der"), "Private-Key: (256 bit)", "Public-Key: (256 bit)",
         "EC-Parameters: (256 bit)"},
        {"ED25519", file("go-ed25519-p8.der"), "ED25519 Private-Key:", "ED25519 Public-Key:", "pub:"},
        {"ED448", file("go-ed448-p8.der"), "ED448 Private-Key:", "ED448 Public-Key:", "pub:"},
        {"X25519", file("go-x25519-p8.der"), "X25519 Private-Key:", "X25519 Public-Key:", "pub:"},
        {"X448", file("go-x448-p8.der"), "X448 Private-Key:", "X448 Public-Key:", "pub:"},
        // SM2 parameters alone have no title: the curve's line comes first.
        {"SM2", gen("SM2"), "Private-Key: (256 bit)", "Public-Key: (256 bit)", "ASN1 OID: SM2"},
    };
    // ML-KEM prints the public header for any selection without the
    // private part; ML-DSA and SLH-DSA print only "pub:" for parameters.
    static const char *const kMlKem[] = {"ML-KEM-512", "ML-KEM-768", "ML-KEM-1024"};
    static const char *const kMlDsa[] = {"ML-DSA-44", "ML-DSA-65", "ML-DSA-87"};
    static const char *const kSlh[] = {"SLH-DSA-SHA2-128s",  "SLH-DSA-SHA2-128f",  "SLH-DSA-SHA2-192s",
                                       "SLH-DSA-SHA2-192f",  "SLH-DSA-SHA2-256s",  "SLH-DSA-SHA2-256f",
                                       "SLH-DSA-SHAKE-128s", "SLH-DSA-SHAKE-128f", "SLH-DSA-SHAKE-192s",
                                       "SLH-DSA-SHAKE-192f", "SLH-DSA-SHAKE-256s", "SLH-DSA-SHAKE-256f"};
    // Static because the returned cases keep c_str() pointers into these strings after the
    // function has ended.
    static std::vector<std::string> titles;
    titles.clear();
    // The room must be reserved before the first push_back: growing the vector would move the
    // strings and could leave the titles already handed out dangling. It needs two titles for each
    // of the 3 + 3 + 12 names, 36 in all, so a new list of names must be added to this sum as
    // well.
    titles.reserve(2 * (std::size(kMlKem) + std::size(kMlDsa) + std::size(kSlh)));
    // Pushes the private title and then the public one, so that back() is the public title and the
    // element before it the private one. The flag chooses what parameters alone print first: the
    // public title or just "pub:".
    const auto add = [&](const char *name, bool public_title_for_params) {
        titles.push_back(std::string(name) + " Private-Key:");
        titles.push_back(std::string(name) + " Public-Key:");
        const char *pub = titles.back().c_str();
        out.push_back({name, gen(name), titles[titles.size() - 2].c_str(), pub, public_title_for_params ? pub : "pub:"});
    };
    for (const char *name : kMlKem) add(name, true);
    for (const char *name : kMlDsa) add(name, false);
    for (const char *name : kSlh) add(name, false);
    return out;
}

TEST_F(Key2TextTest, EveryKeyTypePrintsEachSelection) {
    for (const auto &c : type_cases()) {
        SCOPED_TRACE(c.encoder);
        Pkey pk = c.key();
        ASSERT_NE(nullptr, pk);
        // Any selection with the private bit expects the private title, even when the public bit
        // is set too. For kOther alone there is no common first line, so null leaves the text
        // unchecked and only success is required.
        const struct {
            int selection;
            const char *first;
        } sels[] = {{kPrivate, c.private_title}, {kPublic, c.public_title}, {kPair, c.private_title},
                    {kDomain, c.params_first},   {kAll, c.private_title},   {0x86, c.public_title},
                    {kOther, nullptr}};
        for (const auto &s : sels) {
            SCOPED_TRACE(s.selection);
            const Encoded e = text(c.encoder, pk.get(), s.selection);
            EXPECT_EQ(1, e.ret) << e.text;
            if (s.first != nullptr) {
                EXPECT_EQ(s.first, first_line(e.text));
            }
        }
        // A successful print must leave no error behind. The queue was last cleared in SetUp, so
        // this also covers making the key and every type before it.
        EXPECT_EQ(0u, ERR_peek_newest_code());
    }
}

// An EC key printed without the parameters bit writes the key lines and
// reports success: every part asked for was written.
TEST_F(Key2TextTest, EcKeyWithoutParametersReportsSuccess) {
    Pkey pk = private_der("go-ec-p256-p8.der");
    ASSERT_NE(nullptr, pk);
    // The point is expected under all three selections: asking for the private part alone still
    // prints "pub:". The 04 at its start marks an uncompressed point.
    for (const int selection : {kPair, kPrivate, kPublic}) {
        SCOPED_TRACE(selection);
        const Encoded e = text("EC", pk.get(), selection);
        EXPECT_EQ(1, e.ret);
        EXPECT_NE(std::string::npos, e.text.find("pub:\n    04:")) << e.text;
        EXPECT_EQ(std::string::npos, e.text.find("ASN1 OID")) << e.text;
    }
}

// Prints each key as a public key with and without kOther and checks that the bit adds exactly the
// restriction lines at the end. The three keys cover PSS with restrictions, PSS without any, and
// plain RSA, for which the bit adds nothing.
TEST_F(Key2TextTest, RsaPssRestrictionsFollowTheOtherParametersBit) {
    const struct {
        const char *encoder, *file;
        std::vector<std::string> tail;  // the lines after the exponent
    } cases[] = {
        {"RSA-PSS",
         "gnutls-rsapss2048-p8.der",
         {"PSS parameter restrictions:", "  Hash Algorithm: SHA2-256", "  Mask Algorithm: MGF1 with SHA2-256",
          "  Minimum Salt Length: 32", "  Trailer Field: 0x1 (default)"}},
        {"RSA-PSS", "gnutls-rsapss2048-nohash-p8.der", {"No PSS parameter restrictions"}},
        {"RSA", "gnutls-rsa2048.der", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        Pkey pk = private_der(c.file);
        ASSERT_NE(nullptr, pk);
        const Encoded with = text(c.encoder, pk.get(), 0x82), without = text(c.encoder, pk.get(), kPublic);
        EXPECT_EQ(1, with.ret);
        EXPECT_EQ(1, without.ret);
        std::string tail;
        for (const auto &l : c.tail) tail += l + "\n";
        // Comparing the whole text, and not just searching for the tail, also proves that the
        // extra bit changes nothing in the lines before it.
        EXPECT_EQ(without.text + tail, with.text);
    }
}

// Explicit curve parameters (the key's group no longer marked as named)
// and generated finite-field parameters with their seed and counter.
TEST_F(Key2TextTest, ExplicitParametersPrintTheirComponents) {
    Pkey ec = private_der("go-ec-p256-p8.der");
    ASSERT_NE(nullptr, ec);
    // The cast relies on the EC key manager's key data being an EC_KEY. Clearing the flag changes
    // this key in place, and the encoder then writes out the curve's numbers where it would have
    // written its name.
    EC_KEY_set_asn1_flag(static_cast<EC_KEY *>(ec->keydata), 0);
    const Encoded e = text("EC", ec.get(), kDomain);
    EXPECT_EQ(1, e.ret);
    const auto lines = lines_of(e.text);
    const char *const labels[] = {"EC-Parameters: (256 bit)", "Field Type: prime-field", "Prime:", "A:   ", "B:   ",
                                  "Generator (uncompressed):", "Order: ", "Cofactor:  1 (0x1)"};
    // The labels are searched from where the last one was found, so they must come in this order,
    // though value lines may stand between them. A label that is missing runs the index to the
    // end, and the ones after it then fail as well.
    size_t at = 0;
    for (const char *label : labels) {
        while (at < lines.size() && lines[at].rfind(label, 0) != 0) at++;
        EXPECT_LT(at, lines.size()) << "no line " << label << " in order:\n" << e.text;
    }
    // P-256's prime starts with ff, so a 00 goes in front to keep it from reading as negative.
    // That makes 33 bytes, of which this is the first line of 15.
    EXPECT_NE(std::string::npos, e.text.find("Prime:\n    00:ff:ff:ff:ff:00:00:00:01:00:00:00:00:00:00:\n"));

    // FIPS 186-4 parameters keep their seed (of the subgroup's 20 bytes)
    // and counter.
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, "DHX", nullptr);
    ASSERT_NE(nullptr, ctx);
    // The parameter array takes the addresses of these two, so they must stay alive until it has
    // been handed to the context. A q of 160 bits is what gives the 20-byte seed measured below.
    size_t pbits = 1024, qbits = 160;
    VNR_PARAM p[] = {VNR_PARAM_make_utf8_string("type", const_cast<char *>("fips186_4"), 0),
                     VNR_PARAM_make_size_t("pbits", &pbits), VNR_PARAM_make_size_t("qbits", &qbits),
                     VNR_PARAM_make_end()};
    EVP_PKEY *params = nullptr;
    ASSERT_EQ(1, EVP_PKEY_paramgen_init(ctx));
    ASSERT_EQ(1, EVP_PKEY_CTX_set_params(ctx, p));
    ASSERT_EQ(1, EVP_PKEY_paramgen(ctx, &params));
    EVP_PKEY_CTX_free(ctx);
    // From here the Pkey owns the generated parameters and frees them when the test ends.
    Pkey dhx(params);
    const Encoded d = text("DHX", dhx.get(), kDomain);
    EXPECT_EQ(1, d.ret);
    const auto dl = lines_of(d.text);
    ASSERT_GE(dl.size(), 2u);
    EXPECT_EQ("DH Parameters: (1024 bit)", dl[0]);
    EXPECT_EQ("P:   ", dl[1]);
    const size_t seed = d.text.find("\nSEED:\n");
    ASSERT_NE(std::string::npos, seed) << d.text;
    // A missing Q or G fails here too, since npos is not less than any position.
    EXPECT_TRUE(d.text.find("\nQ:   \n") < d.text.find("\nG:   \n") && d.text.find("\nG:   \n") < seed);
    // "\nSEED:\n" is 7 characters long, so the cut starts at the first line of seed bytes.
    const auto after = lines_of(d.text.substr(seed + 7));
    // The 20 seed bytes take two lines, 15 with a closing colon (49 characters) and 5 without one
    // (4 + 5 * 3 - 1 = 18), and the counter must follow directly.
    ASSERT_GE(after.size(), 3u);
    EXPECT_EQ(4 + 15 * 3u, after[0].size());
    EXPECT_EQ(4 + 5 * 3 - 1u, after[1].size());
    EXPECT_EQ(0u, after[2].rfind("pcounter: ", 0)) << d.text;
}

// ---- refusals -----------------------------------------------------------------

Pkey params_only(const char *type, const char *group) {
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr);
    EVP_PKEY *pk = nullptr;
    VNR_PARAM p[] = {VNR_PARAM_make_utf8_string("group", const_cast<char *>(group), 0), VNR_PARAM_make_end()};
    // Each step needs the one before it, and && stops at the first failure, so a context that
    // could not be made is not used.
    if (ctx != nullptr && EVP_PKEY_paramgen_init(ctx) > 0 && EVP_PKEY_CTX_set_params(ctx, p) > 0)
        EVP_PKEY_paramgen(ctx, &pk);
    EVP_PKEY_CTX_free(ctx);
    return Pkey(pk);
}

TEST_F(Key2TextTest, MissingPartsAreRefusedWithTheirReason) {
    // Wraps a key maker so that it yields the public half of the key. A null key is passed on as
    // null, which the test's own check then reports, instead of being dereferenced here.
    const auto pub = [](std::function<Pkey()> make) {
        return [make] {
            Pkey pk = make();
            return pk ? public_half(pk.get()) : nullptr;
        };
    };
    const auto file = [](const char *name) { return [name] { return private_der(name); }; };
    // The DSA and X448 rows also ask for the public part, which the key has: an absent private
    // part still refuses the whole request and is not skipped. The reason depends on the type:
    // ML-DSA and SLH-DSA report a missing key where the older types report that it is not a
    // private key.
    const struct {
        const char *encoder;
        std::function<Pkey()> key;
        int selection, reason;
    } cases[] = {
        {"RSA", pub(file("gnutls-rsa2048.der")), kPrivate, PROV_R_NOT_A_PRIVATE_KEY},
        {"DH", pub(file("go-dh2048-p8.der")), kPrivate, PROV_R_NOT_A_PRIVATE_KEY},
        {"DSA", pub(file("go-dsa2048-p8.der")), kAll, PROV_R_NOT_A_PRIVATE_KEY},
        {"EC", pub(file("go-ec-p256-p8.der")), kPrivate, PROV_R_NOT_A_PRIVATE_KEY},
        {"ED25519", pub(file("go-ed25519-p8.der")), kPrivate, PROV_R_NOT_A_PRIVATE_KEY},
        {"X448", pub(file("go-x448-p8.der")), kPair, PROV_R_NOT_A_PRIVATE_KEY},
        {"SLH-DSA-SHA2-128f", pub([] { return generate("SLH-DSA-SHA2-128f"); }), kPrivate, PROV_R_MISSING_KEY},
        {"ML-DSA-65", pub([] { return generate("ML-DSA-65"); }), kPrivate, PROV_R_MISSING_KEY},
        {"DH", [] { return params_only("DH", "ffdhe2048"); }, kPublic, PROV_R_NOT_A_PUBLIC_KEY},
        {"EC", [] { return params_only("EC", "P-256"); }, kPublic, PROV_R_NOT_A_PUBLIC_KEY},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.encoder);
        Pkey pk = c.key();
        ASSERT_NE(nullptr, pk);
        // Making the key may have queued errors of its own; after this the newest code can only
        // come from the encoder call below.
        ERR_clear_queue();
        const Encoded e = text(c.encoder, pk.get(), c.selection);
        EXPECT_EQ(0, e.ret);
        EXPECT_EQ(prov_code(c.reason), ERR_peek_newest_code());
    }
    // Parameters alone still print under the parameters bit.
    Pkey dh = params_only("DH", "ffdhe2048");
    const Encoded e = text("DH", dh.get(), kDomain);
    EXPECT_EQ(1, e.ret);
    // The text is compared up to the word "recommended", which would begin a further line after
    // the group's name. If the word is absent, find gives npos and the whole text is compared.
    EXPECT_EQ("DH Parameters: (2048 bit)\nGROUP: ffdhe2048\n", e.text.substr(0, e.text.find("recommended")));
}

// An ML-KEM key without its private part asked for it prints its public
// part under the public header, and succeeds.
TEST_F(Key2TextTest, PublicMlKemKeyAskedForItsPrivatePartPrintsThePublicPart) {
    Pkey full = generate("ML-KEM-768");
    ASSERT_NE(nullptr, full);
    Pkey pk = public_half(full.get());
    ASSERT_NE(nullptr, pk);
    const Encoded e = text("ML-KEM-768", pk.get(), kPrivate);
    EXPECT_EQ(1, e.ret);
    const auto lines = lines_of(e.text);
    // Makes the first two lines readable. The key's 1184 bytes fill 78 lines of 15 and leave 14
    // for one more, so with title and label the dump has 2 + 79 = 81 lines.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ("ML-KEM-768 Public-Key:", lines[0]);
    EXPECT_EQ("ek:", lines[1]);
    // 1184 bytes of the FIPS 203 encapsulation key, 15 to a line.
    EXPECT_EQ(2 + (1184 + 14) / 15, lines.size());
}

// Calls encode directly, because the fixture's text() turns a null key away itself and has no way
// to pass an abstract object.
TEST_F(Key2TextTest, AbstractAndNullKeysAreRefused) {
    const VNR_DISPATCH *fns = text_encoder(prov, "RSA");
    ASSERT_NE(nullptr, fns);
    int n = 1;
    const VNR_PARAM abstract[] = {VNR_PARAM_make_int("n", &n), VNR_PARAM_make_end()};
    Pkey pk = private_der("gnutls-rsa2048.der");
    // Key data and selection are both valid here, so the refusal can only be due to the abstract
    // parameters passed along with them.
    Encoded e = encode(fns, provctx, pk->keydata, kPublic, abstract);
    EXPECT_EQ(0, e.ret);
    EXPECT_EQ(vnr_err_pack(ERR_LIB_PROV, ERR_R_PASSED_INVALID_ARGUMENT), ERR_peek_newest_code());
    // The refusal has to come before any output, or a caller would be left with part of a dump.
    EXPECT_TRUE(e.text.empty());
    // Without this the second check could find the error of the first call.
    ERR_clear_queue();
    e = encode(fns, provctx, nullptr, kPublic);
    EXPECT_EQ(0, e.ret);
    EXPECT_EQ(vnr_err_pack(ERR_LIB_PROV, ERR_R_PASSED_NULL_PARAMETER), ERR_peek_newest_code());
}

// A key of another provider reaches the encoder as parameters that its
// import_object turns into a key of the type's key manager: the text is
// that of the key itself, and free_object releases it.
TEST_F(Key2TextTest, ImportedKeysPrintAsTheKeyItself) {
    using namespace vnr::func;
    const struct {
        const char *encoder;
        std::function<Pkey()> key;
    } cases[] = {
        {"RSA", [] { return private_der("go-rsa2048-3prime.der"); }},
        {"RSA-PSS", [] { return private_der("gnutls-rsapss2048-p8.der"); }},
        {"DH", [] { return private_der("go-dh2048-p8.der"); }},
        {"DSA", [] { return private_der("go-dsa2048-p8.der"); }},
        {"EC", [] { return private_der("go-ec-p256-p8.der"); }},
        {"X25519", [] { return private_der("go-x25519-p8.der"); }},
        {"SLH-DSA-SHAKE-128f", [] { return generate("SLH-DSA-SHAKE-128f"); }},
    };
    // Each key is printed twice, from its own key data and from the object its exported parameters
    // are imported into. The three-prime RSA key and the restricted PSS key are there because
    // their extra parts have to survive the trip as well.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.encoder);
        Pkey pk = c.key();
        ASSERT_NE(nullptr, pk);
        const VNR_DISPATCH *fns = text_encoder(prov, c.encoder);
        auto import = fn_of<ENCODER_IMPORT_OBJECT::pointer>(fns, VNR_FUNC_ENCODER_IMPORT_OBJECT);
        auto release = fn_of<ENCODER_FREE_OBJECT::pointer>(fns, VNR_FUNC_ENCODER_FREE_OBJECT);
        ASSERT_TRUE(import && release);
        // Once with the private part and once without it. Export, import and both prints use the
        // same selection, so the imported object holds what the encoder is asked for.
        for (const int selection : {kAll, kPublic | kDomain | kOther}) {
            SCOPED_TRACE(selection);
            VNR_PARAM *params = nullptr;
            ASSERT_EQ(1, EVP_PKEY_todata(pk.get(), selection, &params));
            void *obj = import(provctx, selection, params);
            // The parameters are released before the object is printed, so the imported key must
            // not depend on their memory.
            VNR_PARAM_release(params);
            ASSERT_NE(nullptr, obj);
            const Encoded direct = text(c.encoder, pk.get(), selection);
            const Encoded imported = encode(fns, provctx, obj, selection);
            // The object made by import belongs to the caller and goes back through the same
            // dispatch table. It must live until encode has returned; the text is a copy and can
            // be compared afterwards.
            release(obj);
            EXPECT_EQ(direct.ret, imported.ret);
            EXPECT_EQ(direct.text, imported.text);
        }
    }
}

// ---- the labelled printers ------------------------------------------------------

std::string printed(const std::function<int(BIO *)> &print, int *ret) {
    BIO *b = BIO_new(BIO_mem_method());
    *ret = print(b);
    std::string out;
    char buf[512];
    int n;
    while ((n = BIO_read(b, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    BIO_free(b);
    return out;
}

TEST_F(Key2TextTest, LabelledNumbersAndBytes) {
    // The rows pin the change from one form to the other: FFFFFFFF is still printed in decimal and
    // hexadecimal, 100000000 as bytes on lines of their own. A 00 goes in front when the first
    // byte has its top bit set, as in 80, but not before 01. A negative number shows a minus sign
    // in the short form and "(Negative)" after the label in the long one.
    const struct {
        const char *label, *hex;  // hex: the number (a leading "-" negative), null for no number
        const char *expect;
    } numbers[] = {
        {"publicExponent:", "10001", "publicExponent: 65537 (0x10001)\n"},
        {"x:", "0", "x: 0\n"},
        {"x:", "-5", "x: -5 (-0x5)\n"},
        {"x:", "FFFFFFFF", "x: 4294967295 (0xffffffff)\n"},
        {"x:", "100000000", "x:\n    01:00:00:00:00\n"},
        {"x:", "8000000000000000", "x:\n    00:80:00:00:00:00:00:00:00\n"},
        {"x:", "-8000000000000000", "x: (Negative)\n    00:80:00:00:00:00:00:00:00\n"},
        {nullptr, "10001", "65537 (0x10001)\n"},
        {nullptr, "0", "0\n"},
        {nullptr, "100000000", "\n    01:00:00:00:00\n"},
        // 16 bytes with the leading 00: a full line of 15 ending in ":",
        // then one byte.
        {"m:", "800000000000000000000000000001",
         "m:\n    00:80:00:00:00:00:00:00:00:00:00:00:00:00:00:\n    01\n"},
        {"x:", nullptr, ""},
    };
    for (const auto &c : numbers) {
        SCOPED_TRACE(c.hex ? c.hex : "null");
        BIGNUM *bn = nullptr;
        if (c.hex != nullptr) {
            // BN_hex2bn allocates the number because bn starts as null, and returns how many
            // characters it read, so 0 means failure.
            ASSERT_NE(0, BN_hex2bn(&bn, c.hex));
        }
        int ret = 0;
        EXPECT_EQ(c.expect, printed([&](BIO *b) { return vnr_bio_print_labeled_bignum(b, c.label, bn); }, &ret));
        // A null number is the one case that must fail, and its expected text is empty: not even
        // the label is written.
        EXPECT_EQ(c.hex != nullptr ? 1 : 0, ret);
        BN_free(bn);
    }
    // The lengths sit around the line limit: 15 bytes end their line without a colon, a 16th adds
    // the colon and a second line, and no bytes at all give the label and an empty line.
    const struct {
        size_t len;
        const char *expect;
    } bufs[] = {
        {0, "b:\n\n"},
        {1, "b:\n    00\n"},
        {15, "b:\n    00:01:02:03:04:05:06:07:08:09:0a:0b:0c:0d:0e\n"},
        {16, "b:\n    00:01:02:03:04:05:06:07:08:09:0a:0b:0c:0d:0e:\n    0f\n"},
    };
    unsigned char data[16];
    // Each byte holds its own index, so a byte skipped, repeated or out of order shows in the
    // text.
    for (unsigned i = 0; i < sizeof data; i++) data[i] = static_cast<unsigned char>(i);
    for (const auto &c : bufs) {
        SCOPED_TRACE(c.len);
        int ret = 0;
        EXPECT_EQ(c.expect, printed([&](BIO *b) { return vnr_bio_print_labeled_buf(b, "b:", data, c.len); }, &ret));
        EXPECT_EQ(1, ret);
    }
}

}  // namespace
