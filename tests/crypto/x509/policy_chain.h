// Chains with policy extensions for the policy-tree tests, the differential
// test and the benchmark: the DER of certificatePolicies, policyMappings,
// policyConstraints and inhibitAnyPolicy values written here (so invalid
// values can be written too), set on certificates made by chain_fixture.h
// and signed by their issuer.
#pragma once

#include "chain_fixture.h"
#include "der_bytes.h"
#include "dravik/asn1.h"
#include "dravik/objects.h"
#include "dravik/x509.h"
#include "dravik/x509_ext.h"

#include <string>
#include <utility>
#include <vector>

namespace vnrtest::policy {

using bytes = std::vector<unsigned char>;

inline constexpr int kNidCertificatePolicies = 89;
inline constexpr int kNidPolicyConstraints = 401;
inline constexpr int kNidPolicyMappings = 747;
inline constexpr int kNidInhibitAnyPolicy = 748;
inline constexpr const char *kAny = "2.5.29.32.0";

inline bytes tlv(unsigned char tag, const bytes &content) { return vnrtest::der_tlv(tag, content); }

inline bytes cat(const std::vector<bytes> &parts) {
    bytes out;
    for (const bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The DER of an OBJECT IDENTIFIER given in dotted form.
inline bytes oid(const std::string &dotted) {
    ASN1_OBJECT *o = OBJ_txt2obj(dotted.c_str(), 1);
    bytes content;
    if (o != nullptr) {
        const unsigned char *d = OBJ_der_data(o);
        content.assign(d, d + OBJ_der_length(o));
    }
    ASN1_OBJECT_free(o);
    return tlv(0x06, content);
}

// An INTEGER's content octets (two's complement, minimal).
inline bytes int_content(long v) {
    bytes out;
    for (int shift = 56; shift > 0; shift -= 8) {
        const unsigned char b = static_cast<unsigned char>(v >> shift);
        const unsigned char next = static_cast<unsigned char>(v >> (shift - 8));
        const bool redundant = (b == 0x00 && !(next & 0x80)) || (b == 0xff && (next & 0x80));
        if (!out.empty() || !redundant) out.push_back(b);
    }
    out.push_back(static_cast<unsigned char>(v));
    return out;
}

inline bytes cert_policies(const std::vector<std::string> &ids) {
    std::vector<bytes> infos;
    for (const std::string &id : ids) infos.push_back(tlv(0x30, oid(id)));
    return tlv(0x30, cat(infos));
}

inline bytes policy_mappings(const std::vector<std::pair<std::string, std::string>> &maps) {
    std::vector<bytes> seq;
    for (const auto &[from, to] : maps) seq.push_back(tlv(0x30, cat({oid(from), oid(to)})));
    return tlv(0x30, cat(seq));
}

// requireExplicitPolicy [0] and inhibitPolicyMapping [1]; kAbsent leaves a
// field out.
inline constexpr long kAbsent = -1000000;
inline bytes policy_constraints(long require, long inhibit) {
    bytes content;
    if (require != kAbsent) content = cat({content, tlv(0x80, int_content(require))});
    if (inhibit != kAbsent) content = cat({content, tlv(0x81, int_content(inhibit))});
    return tlv(0x30, content);
}

inline bytes inhibit_any(long skip) { return tlv(0x02, int_content(skip)); }

// The policy extensions of one certificate; an empty value leaves the
// extension out.
struct Exts {
    bytes policies, mappings, constraints, inhibit;
    bool policies_critical = false;
};

inline bool add_der_ext(X509 *x, int nid, const bytes &value, bool critical) {
    ASN1_OCTET_STRING *os = ASN1_OCTET_STRING_new();
    bool ok = os != nullptr && ASN1_OCTET_STRING_assign(os, value.data(), int(value.size())) == 1;
    X509_EXTENSION *ext = ok ? X509_EXTENSION_create_by_NID(nullptr, nid, critical ? 1 : 0, os) : nullptr;
    ok = ext != nullptr && X509_add_ext(x, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    ASN1_OCTET_STRING_free(os);
    return ok;
}

inline bool add_exts(X509 *x, const Exts &e) {
    if (!e.policies.empty() && !add_der_ext(x, kNidCertificatePolicies, e.policies, e.policies_critical))
        return false;
    if (!e.mappings.empty() && !add_der_ext(x, kNidPolicyMappings, e.mappings, false)) return false;
    if (!e.constraints.empty() && !add_der_ext(x, kNidPolicyConstraints, e.constraints, false)) return false;
    if (!e.inhibit.empty() && !add_der_ext(x, kNidInhibitAnyPolicy, e.inhibit, false)) return false;
    return true;
}

// A chain from the root down to the leaf, each certificate with its
// extensions and signed by the one above (the root by itself).  Names are
// "C0" (the root), "C1", ...; a certificate whose name repeats its
// issuer's is self-issued.  Held leaf first, as the verifier passes it.
struct Chain {
    std::vector<chain::cert_ptr> certs;  // root first
    std::vector<X509 *> leaf_first() const {
        std::vector<X509 *> out;
        for (auto it = certs.rbegin(); it != certs.rend(); ++it) out.push_back(it->get());
        return out;
    }
};

struct Link {
    Exts exts;
    bool self_issued = false;  // the same name as its issuer
};

// keys holds one key per certificate (root first); md is the digest of the
// signatures (null for Ed25519).
inline Chain make_chain(const std::vector<Link> &links, const std::vector<EVP_PKEY *> &keys,
                        const EVP_MD *md = nullptr) {
    Chain c;
    std::vector<std::string> names;
    for (size_t i = 0; i < links.size(); i++) {
        names.push_back((i > 0 && links[i].self_issued) ? names[i - 1] : "C" + std::to_string(i));
        const bool leaf = i + 1 == links.size() && i > 0;
        EVP_PKEY *signer = i == 0 ? keys[0] : keys[i - 1];
        chain::cert_ptr x(X509_new());
        ASN1_INTEGER *serial = ASN1_INTEGER_new();
        bool ok = x && serial && X509_set_version(x.get(), 2) == 1 && ASN1_INTEGER_assign_long(serial, long(i + 1)) &&
                  X509_set_serialNumber(x.get(), serial) == 1;
        ASN1_INTEGER_free(serial);
        ok = ok && chain::set_name(x.get(), names[i].c_str(), false) &&
             chain::set_name(x.get(), names[i == 0 ? 0 : i - 1].c_str(), true) &&
             chain::set_time(x.get(), "20200101000000Z", false) && chain::set_time(x.get(), "20400101000000Z", true) &&
             X509_set_pubkey(x.get(), keys[i]) == 1;
        if (!leaf) ok = ok && chain::add_ext(x.get(), "basicConstraints", "critical,CA:TRUE");
        ok = ok && add_exts(x.get(), links[i].exts) && X509_sign(x.get(), signer, md) > 0;
        if (!ok) return Chain{};
        c.certs.push_back(std::move(x));
    }
    return c;
}

}  // namespace vnrtest::policy
