// The private-key readers leave no copy of a key's secret parts in freed
// memory.  Go's crypto/x509 and encoding/asn1 wrote the keys
// (tests/data/keys/gen_go_keys.go; certtool the RSA-PSS one) and Go listed
// their secret parts (go-secrets.txt): RSA's d, primes and CRT values, EC's
// scalar, Ed25519's and Ed448's seeds, X25519's and X448's keys, and DSA's
// and DH's x.  Each key file goes through every reader that reads its
// form, and through the typed reader of every other family (which must
// refuse it or convert it without leaving its parts behind); the read key
// is freed too.  An allocator that sees every block before it is freed
// looks in each for any 16 bytes of a secret: as the big-endian octets of
// the DER, and as the little-endian limbs of a big number of 32- and of
// 64-bit words in this machine's byte order.  A planted copy of each form,
// freed without wiping, must be found.

#include "tracking_alloc.h"
#include "unit_fixture.h"

#include "internal/mem.h"

#include "dravik/dsa.h"
#include "dravik/ec.h"
#include "dravik/err.h"
#include "dravik/evp_pkey.h"
#include "dravik/rsa_keys.h"
#include "dravik/x509_algor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

using bytes = std::vector<unsigned char>;

constexpr size_t kWindow = 16;

bytes read_file(const std::string &name) {
    std::ifstream f(std::string(VNR_KEY_TEST_DATA) + "/" + name, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

bytes from_hex(const std::string &hex) {
    bytes b;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        b.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return b;
}

// The secret parts of each key file, by file: name and big-endian octets.
using Secrets = std::map<std::string, std::vector<std::pair<std::string, bytes>>>;

Secrets read_secrets() {
    Secrets s;
    std::ifstream f(std::string(VNR_KEY_TEST_DATA) + "/go-secrets.txt");
    std::string line;
    while (std::getline(f, line)) {
        std::istringstream in(line);
        std::string file, part, hex;
        if (in >> file >> part >> hex) s[file].emplace_back(part, from_hex(hex));
    }
    return s;
}

// A big number of the octets as the library holds one: limbs of the given
// width, least significant first, each in this machine's byte order.
bytes limbs(const bytes &be, size_t width) {
    bytes padded((width - be.size() % width) % width, 0);
    padded.insert(padded.end(), be.begin(), be.end());
    bytes out;
    for (size_t end = padded.size(); end > 0; end -= width) {
        bytes word(padded.begin() + static_cast<long>(end - width), padded.begin() + static_cast<long>(end));
        if constexpr (std::endian::native == std::endian::little) std::reverse(word.begin(), word.end());
        out.insert(out.end(), word.begin(), word.end());
    }
    return out;
}

// Every 16-byte window of every form of the secrets given, with the name of
// the part and form it belongs to.
class Windows {
public:
    void add(const std::string &part, const bytes &be) {
        for (auto [form, image] : {std::pair<const char *, bytes>{"octets", be}, {"32-bit limbs", limbs(be, 4)},
                                   {"64-bit limbs", limbs(be, 8)}}) {
            images_.push_back(std::move(image));
            const bytes &kept = images_.back();
            const std::string name = part + " (" + form + ")";
            for (size_t i = 0; i + kWindow <= kept.size(); ++i)
                windows_.emplace(std::string_view(reinterpret_cast<const char *>(kept.data()) + i, kWindow), name);
        }
    }
    // The part whose window the block holds, or "".
    std::string find(const unsigned char *block, size_t size) const {
        for (size_t i = 0; i + kWindow <= size; ++i) {
            auto it = windows_.find(std::string_view(reinterpret_cast<const char *>(block) + i, kWindow));
            if (it != windows_.end()) return it->second;
        }
        return "";
    }
    const std::vector<bytes> &images() const { return images_; }

private:
    // The views point into the images' bytes, which stay where they are
    // when the list grows or moves.
    std::vector<bytes> images_;
    std::unordered_map<std::string_view, std::string> windows_;
};

// The allocator and what it found: while armed, each block freed that holds
// a window of the secrets is recorded with its size and the part it holds.
struct Watch {
    Windows windows;
    bool armed = false;
    std::vector<std::string> found;
    vnrtest::TrackingAllocator tracker{[this](const unsigned char *block, size_t size) {
        if (!armed) return;
        const std::string part = windows.find(block, size);
        if (!part.empty()) found.push_back(part + " in a freed block of " + std::to_string(size) + " bytes");
    }};
};

// The readers: each reads the whole input and frees what it read.
using Reader = void (*)(const bytes &);

template <int Type>
void typed_pkey(const bytes &in) {
    const unsigned char *p = in.data();
    EVP_PKEY_free(d2i_PrivateKey(Type, nullptr, &p, static_cast<long>(in.size())));
}
void auto_pkey(const bytes &in) {
    const unsigned char *p = in.data();
    EVP_PKEY_free(d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(in.size())));
}
// Into a key object of the caller's, which a failed read leaves with it.
void auto_pkey_into(const bytes &in) {
    const unsigned char *p = in.data();
    EVP_PKEY *mine = EVP_PKEY_new();
    if (!d2i_AutoPrivateKey(&mine, &p, static_cast<long>(in.size()))) ERR_clear_queue();
    EVP_PKEY_free(mine);
}
void pkcs8_bridge(const bytes &in) {
    const unsigned char *p = in.data();
    PKCS8_PRIV_KEY_INFO *p8 = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(in.size()));
    if (p8) EVP_PKEY_free(EVP_PKCS82PKEY(p8));
    PKCS8_PRIV_KEY_INFO_free(p8);
}
void rsa_record(const bytes &in) {
    const unsigned char *p = in.data();
    RSA_free(d2i_RSAPrivateKey(nullptr, &p, static_cast<long>(in.size())));
}
void ec_record(const bytes &in) {
    const unsigned char *p = in.data();
    EC_KEY_free(d2i_ECPrivateKey(nullptr, &p, static_cast<long>(in.size())));
}
void dsa_record(const bytes &in) {
    const unsigned char *p = in.data();
    DSA_free(d2i_DSAPrivateKey(nullptr, &p, static_cast<long>(in.size())));
}

struct NamedReader {
    const char *name;
    Reader read;
};

constexpr NamedReader kReaders[] = {
    {"d2i_AutoPrivateKey", auto_pkey},
    {"d2i_AutoPrivateKey into a key object", auto_pkey_into},
    {"d2i_PrivateKey RSA", typed_pkey<EVP_PKEY_RSA>},
    {"d2i_PrivateKey RSA-PSS", typed_pkey<EVP_PKEY_RSA_PSS>},
    {"d2i_PrivateKey DSA", typed_pkey<EVP_PKEY_DSA>},
    {"d2i_PrivateKey EC", typed_pkey<EVP_PKEY_EC>},
    {"d2i_PrivateKey Ed25519", typed_pkey<EVP_PKEY_ED25519>},
    {"d2i_PrivateKey X25519", typed_pkey<EVP_PKEY_X25519>},
    {"d2i_PrivateKey X448", typed_pkey<EVP_PKEY_X448>},
    {"d2i_PrivateKey Ed448", typed_pkey<EVP_PKEY_ED448>},
    {"d2i_PrivateKey DH", typed_pkey<EVP_PKEY_DH>},
    {"d2i_PKCS8_PRIV_KEY_INFO and EVP_PKCS82PKEY", pkcs8_bridge},
    {"d2i_RSAPrivateKey", rsa_record},
    {"d2i_ECPrivateKey", ec_record},
    {"d2i_DSAPrivateKey", dsa_record},
};

// Each key file and the base id its own readers give.
struct KeyFile {
    const char *file;
    int base_id;
};

constexpr KeyFile kKeyFiles[] = {
    {"go-rsa2048.der", EVP_PKEY_RSA},
    {"go-rsa2048-p8.der", EVP_PKEY_RSA},
    {"go-rsa2048-3prime.der", EVP_PKEY_RSA},
    {"gnutls-rsapss2048-p8.der", EVP_PKEY_RSA_PSS},
    {"go-ec-p256.der", EVP_PKEY_EC},
    {"go-ec-p256-p8.der", EVP_PKEY_EC},
    {"go-ed25519-p8.der", EVP_PKEY_ED25519},
    {"go-x25519-p8.der", EVP_PKEY_X25519},
    {"go-x448-p8.der", EVP_PKEY_X448},
    {"go-ed448-p8.der", EVP_PKEY_ED448},
    {"go-dsa2048.der", EVP_PKEY_DSA},
    {"go-dsa2048-p8.der", EVP_PKEY_DSA},
    {"go-dh2048-p8.der", EVP_PKEY_DH},
};

class PkeyDerSecrets : public ::testing::Test {};

TEST_F(PkeyDerSecrets, NoReaderLeavesASecretInFreedMemory) {
    const Secrets secrets = read_secrets();
    Watch watch;
    vnrtest::UnitOpener opener;
    ASSERT_TRUE(opener.ok());
    ASSERT_EQ(1, watch.tracker.install());
    ERR_clear_queue();

    for (const KeyFile &k : kKeyFiles) {
        SCOPED_TRACE(k.file);
        const bytes der = read_file(k.file);
        ASSERT_FALSE(der.empty());
        auto it = secrets.find(k.file);
        ASSERT_NE(it, secrets.end());
        watch.windows = Windows();
        for (const auto &[part, value] : it->second) watch.windows.add(part, value);

        // The key's own auto reader reads it (the files are sound).
        const unsigned char *p = der.data();
        EVP_PKEY *key = d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(der.size()));
        ASSERT_NE(key, nullptr);
        EXPECT_EQ(k.base_id, EVP_PKEY_get_base_id(key));
        EVP_PKEY_free(key);

        for (const NamedReader &r : kReaders) {
            SCOPED_TRACE(r.name);
            watch.found.clear();
            watch.armed = true;
            r.read(der);
            watch.armed = false;
            ERR_clear_queue();
            for (const std::string &f : watch.found) ADD_FAILURE() << f;
        }
    }

    // The search finds an unwiped copy of each form of a secret.
    watch.windows = Windows();
    watch.windows.add("planted", secrets.at("go-ec-p256.der").at(0).second);
    for (const bytes &image : watch.windows.images()) {
        watch.found.clear();
        watch.armed = true;
        auto *block = static_cast<unsigned char *>(VNR_alloc(image.size() + 7));
        ASSERT_NE(block, nullptr);
        std::memset(block, 0x5a, image.size() + 7);
        std::memcpy(block + 3, image.data(), image.size());
        VNR_free(block);
        watch.armed = false;
        EXPECT_EQ(1u, watch.found.size());
    }
}

}  // namespace
