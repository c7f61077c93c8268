// Fuzzes the misuse of every algorithm the providers offer: the ciphers,
// digests, MACs, key derivations and random generators that the walks
// (EVP_*_do_all_provided) list once the default, legacy and base providers
// are loaded, sorted by name so that an input always means the same
// algorithm; an algorithm a provider adds joins without an edit here.  The input chooses the family, the algorithm and
// a sequence of calls: inits with and without key or IV, every settable
// parameter of the algorithm's own table with boundary values (0, -1, 1, the
// block size and its neighbours, INT_MAX, SIZE_MAX, the wrong type, an empty
// and an oversized buffer), updates of chosen lengths (in place, with no
// output), finals (twice too), copies in mid-stream, re-inits with another
// record, the opening of a random ciphertext and tag, parameter reads,
// resets and the free.
//
// The oracle:
//   - the sanitizers stay quiet;
//   - a call that fails leaves a reason on the error queue, unless a row of
//     kSilent says why that failure is legitimately silent;
//   - a sequence that succeeds gives the output of a one-shot call with the
//     same effective settings, by the model below of what the calls
//     document (a key derivation: the bytes of a fresh context);
//   - no random tag opens a message, and GCM, CCM and ChaCha20-Poly1305
//     refuse tags below 4 bytes.
// The model is conservative: wherever the documented effect of a call is
// open (a setting changed after the key, an init without IV after data went
// through a chaining mode, a failed update), it stops comparing until the
// next init that sets everything again.
//
// The key contexts (family "pkey") are those of an RSA key in both forms (a
// legacy key, and one of the recording provider's key manager: the calls
// reach a provider through the parameter translation) and the key-less
// contexts of generation: every operation start in any order, the
// operations with null, short, exact and long buffers, every settable
// parameter, control strings and the typed RSA settings with boundary
// values, copies and parameter reads.  Their oracle: a failure leaves a
// reason; a size query answers at least what the operation then writes.
//
// The default provider's contexts of the same family (on its RSA, EC, DH,
// Ed25519 and SM2 keys, and key-less ones of generation by name) take the
// same calls, and their text controls (the legacy control names and every
// settable text or integer parameter, through EVP_PKEY_CTX_ctrl_str) take
// bad values: unknown names, trailing garbage after the setting's own text
// or a number, text around a number, and numbers beyond every range.  The
// oracle adds: a success must change the setting where the context reports
// it, since no bad value spells a setting (a value read in part, or a name
// that leaves the old setting, is taken for success otherwise).
//
// The finite-field keys of the same family are DH, X9.42 DH and DSA keys
// on their legacy key methods (a DH key of the ffdhe2048 group, an X9.42
// DH key and a DSA key on GnuTLS's 2048-bit DSA domain) and the key-less
// contexts of parameter and key generation by id: the DH and DSA controls
// and text controls with negative, zero and huge values, the typed setters
// of generation and of the X9.42 derivation (key-wrap object, digest,
// output length, keying material), derivation against a peer of the same
// or another group with null, short, exact and long buffers, and signing
// with short buffers.  Generation itself runs at the smallest sizes the
// methods take (a work bound), after whatever the input set.
//
// The EC keys of the same family are two P-256 keys and a P-384 key on the
// legacy EC key method, and the key-less context of generation by id: the
// EC controls and text controls (curve names, parameter encodings, digests,
// cofactor modes), the typed setters of generation and of the ECDH
// derivation (cofactor mode, X9.63 KDF type, digest, output length,
// keying material), derivation against a peer on the same or another curve
// or of another key type, and ECDSA signing and verification with null,
// short, exact and long buffers.
//
// The post-quantum keys (family "pq") are those of the ML-KEM, ML-DSA and
// SLH-DSA cores, with the oracle given where their calls are.
//
// The elliptic-curve layer (family "ec") is its groups and points of the
// public calls on every curve of the built-in table, prime and binary: a
// group of the curve the input picks and one of a second curve, points of
// both, and calls that mix them (copies, arithmetic, encodings, a
// generator of the other curve), ids outside the table, generators with a
// bad order or cofactor, out-of-range forms and flags, coordinates off the
// curve or beyond the field, encodings cut, flipped or with any first
// octet, hex text odd or broken, and scalars null, zero, negative, the
// order's neighbours and huge.  Its oracle: a failure leaves a reason; a
// call mixing curves is refused; every point a call makes lies on its
// curve; an encoding query answers what is then written.
//
// The provider's asymmetric operations (family "prov") are described where
// they are driven.
//
// Input layout: byte 0 the family (252 and above the EC layer, 251 the
// provider's asymmetric operations, the rest mod 7), bytes 1-2 the
// algorithm (mod the
// family's count), byte 3 flags (bit 0: decrypt), then one call per opcode
// byte with its operand bytes; an exhausted input reads zeros.
//
// Environment: VNR_MISUSE_TRACE=1 prints each call; VNR_MISUSE_SURVEY=1
// prints every finding once (algorithm, call, what) and goes on in place of
// stopping (with VNR_MISUSE_SURVEY_DIR=<dir> it keeps each finding's input
// there); VNR_MISUSE_ONLY=<name> runs every input on that algorithm and
// VNR_MISUSE_LIST=1 lists the algorithms in their order.

#include "fuzz_support.h"

#include "pkey_op_test_util.h"
#include "recording_provider.h"
#include "rsa_test_keys.h"

#include "dravik/err.h"
#include "dravik/evp.h"
#include "dravik/evp_pkey.h"
#include "dravik/evp_mac.h"
#include "dravik/evp_rand.h"
#include "dravik/params.h"
#include "dravik/provider.h"
#include "dravik/rsa.h"
#include "dravik/bio.h"
#include "dravik/crypto.h"
#include "dravik/crypto_str.h"
#include "dravik/dh.h"
#include "dravik/dh_ctrl.h"
#include "dravik/dsa.h"
#include "dravik/bn.h"
#include "dravik/ec.h"
#include "dravik/objects.h"
#include "internal/ml_dsa.h"
#include "internal/ml_kem.h"
#include "internal/slh_dsa.h"

#include "../crypto/dsa/dsa_certtool_keys.inc"

#include <fnmatch.h>

#include <algorithm>
#include <array>
#include <memory>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

enum Family { kCipher, kDigest, kMac, kKdf, kRand, kPkey, kPq, kEc, kProv, kFamilies };
const char *const kFamilyName[kFamilies] = {"cipher", "digest", "mac", "kdf", "rand", "pkey", "pq", "ec", "prov"};

// ---- the tables of expected behaviour -------------------------------------

// A failure pattern: the family, the algorithm and the call (shell
// patterns), a text the finding contains and a shell pattern over the last
// call noted (the call with its operands, as the report writes it).
struct Row {
    Family family;
    const char *alg;
    const char *call;
    const char *what;
    const char *last;
    const char *reason;
};

// The holders that load a named cipher, digest or MAC raise nothing of
// their own for a name of another type or without text.
#define VNR_MISUSE_HOLDER_ROWS(family, name)                                                              \
    {family, "*", "*", "", "*" name " = integer 16*", "the algorithm holders refuse a name of another type silently"}, \
    {family, "*", "*", "", "*" name " = null text*", "the algorithm holders refuse a name without text silently"}
#define VNR_MISUSE_HOLDERS(family)                                                                         \
    VNR_MISUSE_HOLDER_ROWS(family, "properties"), VNR_MISUSE_HOLDER_ROWS(family, "digest"),                \
        VNR_MISUSE_HOLDER_ROWS(family, "cipher"), VNR_MISUSE_HOLDER_ROWS(family, "mac"),                  \
        VNR_MISUSE_HOLDER_ROWS(family, "engine")

// scrypt's settings, as a KDF and through its exchange.
#define VNR_MISUSE_SCRYPT(family, alg)                                                                   \
    {family, alg, "*", "", "* [nrp] = *",                                                                \
     "scrypt refuses an N that is not a power of two above 1, or r or p of 0, silently"},                \
    {family, alg, "*", "", "*maxmem_bytes = *", "scrypt refuses a memory bound of 0 silently"}

// ECDSA's and DSA's direct signing, and SM2's signing and identifier, on
// the provider's contexts of either family.
#define VNR_MISUSE_DIRECT_SIGN(family, alg, call)                                                              \
    {family, alg, call, "", "*sign*(* of *)",                                                                    \
     "ECDSA and DSA direct signing refuse a buffer below the signature size, or data of another length than a set " \
     "digest size, without an error entry"}
#define VNR_MISUSE_SM2(family, alg, sign, set)                                                                  \
    {family, alg, sign, "", "*sign*(* of *)",                                                                    \
     "SM2 signing of a prepared digest refuses a buffer below the signature size, or a digest of another length "  \
     "than a set digest size, without an error entry"},                                                          \
    {family, alg, set, "", "*distid = *",                                                                        \
     "SM2 refuses an identifier outside the compute-Z window without an error entry"}

// Failures that are silent by design, each with the reason the design gives.
// A call named "<call>-nocipher" or "<call>-nodigest" is made on a context
// that holds no algorithm.
const Row kSilent[] = {
    // Ciphers.
    {kCipher, "*-OFB", "update", "", "update(*",
     "a TLS record too short for its padding, fixed overhead or MAC is refused without a reason by the stream modes"},
    {kCipher, "*-CFB*", "update", "", "update(*",
     "a TLS record too short for its padding, fixed overhead or MAC is refused without a reason by the stream modes"},
    {kCipher, "*-CTR", "update", "", "update(*",
     "a TLS record too short for its padding, fixed overhead or MAC is refused without a reason by the stream modes"},
    {kCipher, "*", "open-final", "", "*",
     "a refused tag raises nothing: the caller learns only that the message is not authentic"},
    {kCipher, "*", "final-open", "", "*",
     "a decrypting AEAD's final refuses a wrong or missing tag silently, as an opening does"},
    {kCipher, "AES-*-SIV", "[uof]*", "", "*",
     "SIV's data calls (updates, finals, openings) refuse a second message and a wrong tag silently (a missing key "
     "raises \"no key set\")"},
    {kCipher, "AES-*-SIV", "set", "", "set keylen*", "SIV refuses a key length other than its own silently"},
    {kCipher, "AES-*-XTS", "set", "", "set keylen*", "XTS refuses a key length other than its own silently"},
    {kCipher, "AES-*-OCB", "set", "", "set ivlen*", "OCB refuses an IV length outside 1 to 15 silently"},
    {kCipher, "AES-*-GCM-SIV", "final*", "", "*", "the GCM-SIV final refuses silently (no tag made, a wrong tag)"},
    {kCipher, "*GCM", "final*", "", "*",
     "the GCM final refuses silently: no key, the message over, no expected tag, a wrong tag"},
    {kCipher, "*GCM", "get", "iv\"", "*", "the GCM IV (initial or updated) cannot be read before there is one, and says nothing"},
    {kCipher, "*GCM", "get", "\"tlsivgen\"", "*", "the next TLS IV needs a fixed IV and a key, and says nothing"},
    {kCipher, "*GCM", "set", "", "set tlsivinv = *", "the TLS inverse IV needs a fixed IV, a key and decryption, and says nothing"},
    {kCipher, "*CCM", "final*", "", "*", "the CCM final refuses silently (no nonce, no length, a finished message)"},
    {kCipher, "*CCM", "get", "\"tag\"", "*", "the CCM mode refuses a tag read of another size than its own silently"},
    {kCipher, "*", "set-nocipher", "", "*", "a context without a cipher takes no parameters: 0 alone"},
    {kCipher, "SM4-XTS", "set", "", "set xts_standard = integer 16", "an XTS standard of another type than text is refused silently"},
    {kCipher, "*-CBC-CTS", "update*", "", "*", "the ciphertext-stealing update refuses silently (a short message, a second update)"},
    {kCipher, "*", "get-nocipher", "", "*", "a context without a cipher gives no parameters: 0 alone"},
    // Digests.
    {kDigest, "*", "*-nodigest", "", "*", "a context without a digest: update, final and parameters give 0 alone"},
    {kDigest, "KECCAK-KMAC-*", "squeeze*", "", "*", "the KECCAK-KMAC digests have no squeeze and refuse it silently"},
    {kDigest, "SHAKE-*", "*-after-*", "", "*", "a Keccak final after a squeeze, or a squeeze after a final, fails and says nothing"},
    {kDigest, "*", "final-nosize", "", "*",
     "a context whose output size cannot be read (a refused init left none, an XOF without length) finishes with 0 alone"},
    {kDigest, "SHA1", "*", "", "*ssl3-ms*", "the SSL 3.0 master-secret control of the core raises nothing"},
    {kDigest, "MD5-SHA1", "*", "", "*ssl3-ms*", "the SSL 3.0 master-secret control of the core raises nothing"},
    // MACs.
    {kMac, "HMAC", "*", "", "*", "HMAC's core raises nothing: no digest, a refused key or digest give 0 alone"},
    {kMac, "CMAC", "*", "", "*", "CMAC's core raises nothing: an unkeyed or half-keyed context gives 0 alone"},
    {kMac, "SIPHASH", "*", "", "*", "SipHash refuses a key length, an output size or a hash size silently"},
    {kMac, "GMAC", "final*", "", "*", "GMAC finishes through the GCM final, which refuses silently"},
    {kMac, "GMAC", "*", "", "*key = integer 16*", "a GMAC key of another type than octets is refused silently"},
    {kMac, "POLY1305", "init", "", "init(no key)", "a Poly1305 key serves one message: a re-init without key after use is refused silently"},
    {kMac, "KMAC-*", "update", "", "*", "KMAC feeds a digest context, which before a successful init holds no digest and gives 0 alone"},
    {kMac, "KMAC-*", "final*", "", "*", "KMAC finishes through a digest context, which before a successful init gives 0 alone"},
    // Key derivations.
    VNR_MISUSE_SCRYPT(kKdf, "SCRYPT"),
    {kKdf, "*KDF", "dup", "", "*", "a KDF over a MAC the MAC cannot copy (an unkeyed CMAC) gives null alone"},
    {kKdf, "ARGON2*", "*", "", "*null octets*", "Argon2 refuses a password, secret or associated data without data silently"},
    {kKdf, "KBKDF", "dup", "", "*", "a KBKDF context without a MAC cannot be copied: null alone"},
    {kKdf, "SSHKDF", "*", "", "*type = *", "an SSHKDF type that is not one character is refused silently"},
    {kKdf, "KBKDF", "*", "", "* r = *", "a KBKDF counter length other than 8, 16, 24 or 32 bits is refused silently"},
    {kKdf, "KBKDF", "set", "", "set *",
     "KBKDF keys its MAC at every setting once it holds a MAC and a key: an HMAC without digest refuses with 0 alone"},
    {kKdf, "KBKDF", "derive", "", "*", "KBKDF over a MAC without an output size (a CMAC without cipher) or a failing MAC gives 0 alone"},
    {kKdf, "TLS1-PRF", "derive", "", "*",
     "TLS1-PRF returns 0 alone when its HMAC fails (a digest HMAC's core refuses, such as an extendable-output one)"},
    {kKdf, "HKDF", "derive", "", "*", "HKDF refuses silently: a digest without a fixed size, more than 255 blocks, no output"},
    {kKdf, "HKDF", "get", "\"size\"", "*", "HKDF's size of a digest without a fixed size is refused silently"},
    {kKdf, "TLS13-KDF", "get", "\"size\"", "*", "TLS13-KDF's size is HKDF's: without a digest of fixed size it is refused silently"},
    {kKdf, "SSKDF", "derive", "", "*", "SSKDF and X963KDF refuse silently: no output, a held digest without a fixed size"},
    {kKdf, "X963KDF", "derive", "", "*", "SSKDF and X963KDF refuse silently: no output, a held digest without a fixed size"},
    {kKdf, "*KDF", "*", "", "*maclen = *", "a KMAC block length of 0 or unreadable is refused silently"},
    {kKdf, "ARGON2*", "dup", "", "*", "Argon2 has no copy function, and a method without one gives null alone"},
    {kKdf, "HMAC-DRBG-KDF", "*", "", "*",
     "HMAC-DRBG-KDF refuses silently: missing entropy or nonce, wrong types, fetch failures"},
    VNR_MISUSE_HOLDERS(kMac), VNR_MISUSE_HOLDERS(kKdf), VNR_MISUSE_HOLDERS(kRand),
    // A text or octet parameter given as an integer: most implementations
    // test the type and refuse without a reason of their own.
    {kCipher, "*", "set", "", "set * = integer 16", "a parameter of another type than its table's is refused silently"},
    {kMac, "*", "set", "", "set * = integer 16", "a parameter of another type than its table's is refused silently"},
    {kKdf, "*", "*", "", "* = integer 16*", "a parameter of another type than its table's is refused silently"},
    {kRand, "*", "set", "", "set * = integer 16", "a parameter of another type than its table's is refused silently"},
    // Key contexts.
    {kPkey, "RSA-*", "verify", "", "verify(*)",
     "a signature that does not verify answers 0: the comparison is the verdict, and the raw (no digest) path adds no reason"},
    {kPkey, "*", "ctrl_str", "", "ctrl_str nonesuch:*",
     "a control name no method knows is answered -2 (not supported) without a reason, as the legacy methods do"},
    {kPkey, "*", "ctrl_str", "", "ctrl_str :*",
     "a control name no method knows is answered -2 (not supported) without a reason, as the legacy methods do"},
    {kPkey, "*", "decapsulate*", "", "*",
     "a decapsulation without a wrapped key or its length is refused silently, as the argument checks of the KEM calls are"},
    {kPkey, "D[HS]*", "ctrl_str-2", "", "*",
     "the DH and DSA legacy controls refuse a value, and a name they do not know, with -2 and no error entry"},
    {kPkey, "D[HS]*", "ffc typed-2", "", "*",
     "the DH and DSA legacy controls refuse a value with -2 and no error entry (an output length below 1 too)"},
    {kPkey, "D[HS]*", "ffc typed-other", "", "*",
     "a DH or DSA setter on a legacy method of another key type answers -1 without an error entry"},
    {kPkey, "DHX-*", "ctrl_str-other", "", "*",
     "dh_paramgen_type goes through a control of the plain DH type, which an X9.42 DH method answers -1 without "
     "an error entry"},
    {kPkey, "D[HS]*", "ffc typed-none", "", "*",
     "the X9.42 keying-material getter answers -1 without an error entry when there is none"},
    {kPkey, "DH*", "ffc typed", "", "ukm length -*",
     "a negative length of the X9.42 keying material answers -1 before any check, without an error entry"},
    {kPkey, "DSA-*", "verify", "", "verify(*)",
     "a DSA signature that does not verify, or is not the exact DER of one, is refused without a reason: the "
     "verdict is the answer"},
    {kPkey, "EC-*", "ctrl_str-2", "", "*",
     "the EC legacy controls refuse a value, and a name they do not know, with -2 and no error entry"},
    {kPkey, "EC-*", "ec typed-2", "", "*",
     "the EC legacy controls refuse a value with -2 and no error entry (a KDF output length below 1 too)"},
    {kPkey, "EC-*", "ec typed-none", "", "*",
     "the ECDH getters answer -1 without an error entry when the context holds no setting"},
    {kPkey, "EC-legacy", "derive-x963", "", "derive-x963(*)",
     "with the X9.63 KDF the legacy EC derivation refuses a buffer of another length than the KDF output's with "
     "0 alone"},
    {kPkey, "EC-*", "verify", "", "verify(*)",
     "an ECDSA signature that does not verify, or is not the exact DER of one, is refused without a reason: the "
     "verdict is the answer"},
    {kPkey, "EC-*", "ec typed", "", "ec typed 0 = 1172*",
     "the SM2 curve is an SM2 setting: the front end sends it to an SM2 method, which an EC context answers -1 "
     "without an error entry"},
    {kPkey, "EC-*", "ctrl_str", "", "ctrl_str ec_paramgen_curve:SM2",
     "the SM2 curve is an SM2 setting: the front end sends it to an SM2 method, which an EC context answers -1 "
     "without an error entry"},
    {kPkey, "RSA-PSS-*", "typed", "", "typed 4 = *",
     "the OAEP digest setter answers -1 without an error entry on a context that is not plain RSA's"},
    {kPkey, "RSA-*", "check", "", "public_check",
     "an RSA key without n or e fails the SP 800-56B public check with 0 alone"},
    {kPkey, "RSA-provided", "*", "", "*",
     "the recording provider is a test provider that refuses without a reason; the front end passes its result on"},
    // The default provider's contexts share the refusals the provider's
    // own family lists.
    VNR_MISUSE_DIRECT_SIGN(kPkey, "EC-default", "sign"),
    VNR_MISUSE_SM2(kPkey, "SM2-default", "sign", "set"),
    {kPkey, "*-default", "verify", "", "verify(*)",
     "a signature that does not verify answers 0: the verdict is the answer"},
    {kPkey, "*-default", "set", "", "* = integer 16",
     "a parameter of another type than its table's is refused silently"},
    {kPkey, "*-gen", "set", "", "* = integer 16", "a parameter of another type than its table's is refused silently"},
    {kPkey, "EC-gen", "sign*", "", "*", "ECDSA's sign on a context whose init had no key gives 0 alone (open)"},
    {kPkey, "DSA-gen", "sign*", "", "*", "DSA's sign on a context whose init had no key gives 0 alone (open)"},
    {kPkey, "X25519-gen", "init", "", "decapsulate_init",
     "a decapsulation init on a key-less X25519 context after other inits can give 0 alone (open)"},
    {kPkey, "RSA-[dg]e[fn]*", "derive*", "", "*",
     "a derivation on an RSA key, which no exchange takes, can answer without a reason after an init that took "
     "another algorithm's exchange (open)"},
    VNR_MISUSE_HOLDERS(kPkey),
    // The provider's asymmetric operations.
    {kProv, "keymgmt/*", "fromdata", "", "*",
     "a key manager's import refuses a selection without the bits it needs, or a missing or malformed component, "
     "with 0 alone, and the front end passes it on"},
    {kProv, "keymgmt/*", "todata", "", "*",
     "a key manager's export refuses a selection without the bits it needs, or nothing to export, with 0 alone, "
     "without calling back"},
    {kProv, "keymgmt/*", "key set", "", "*",
     "a key manager's set_params refuses a value it cannot read or hold with 0 alone"},
    {kProv, "keymgmt/*", "*check", "", "*",
     "a key manager's validation answers 0 for a key that lacks the selected parts or fails the check: the answer "
     "is the verdict"},
    {kProv, "keymgmt/RSA*", "key get", "", "*",
     "the RSA get_params fails on a key without modulus (\"bits\", \"security-bits\", \"max-size\") with 0 alone"},
    {kProv, "keymgmt/RSA-PSS", "set", "", "set mgf = *", "the PSS restriction reader refuses a mask other than MGF1 with 0 alone"},
    {kProv, "keymgmt/EC", "set", "", "set *",
     "the EC and SM2 generation setters refuse a wrongly typed value without an error entry"},
    {kProv, "keymgmt/SM2", "set", "", "set *",
     "the EC and SM2 generation setters refuse a wrongly typed value without an error entry"},
    {kProv, "signature/*", "verify", "", "*",
     "a signature that does not verify answers 0 (-1 for a malformed DSA or ECDSA value): the verdict is the answer"},
    {kProv, "signature/*", "*-afterfail*", "", "*",
     "after a refused digest-sign or digest-verify init the context keeps the provider's operation as it was (a "
     "refusal of the provider's init leaves it) or holds a digest context without digest, whose final gives 0 alone"},
    {kProv, "signature/*", "digest_init", "", "*", "a MAC signature's init refuses through its MAC, whose HMAC and "
     "CMAC cores raise nothing (an extendable-output or unkeyable digest, a cipher without CMAC)"},
#define VNR_MISUSE_ECDSA_DSA(alg)                                                                               \
    VNR_MISUSE_DIRECT_SIGN(kProv, alg, "*sign*"),                                                               \
    {kProv, alg, "*set", "", "*digest-size = *",                                                                  \
     "a digest size other than the stored one while the digest is fixed is refused without an error entry"},       \
    {kProv, alg, "verify-state", "", "*",                                                                         \
     "the message of a digest verification on a digest-sign context feeds the signing operation, whose update "   \
     "without a digest context gives 0 alone"}
    VNR_MISUSE_ECDSA_DSA("signature/ECDSA*"), VNR_MISUSE_ECDSA_DSA("signature/DSA*"),
    VNR_MISUSE_SM2(kProv, "signature/SM2", "*sign*", "*set"),
    {kProv, "signature/HMAC", "*set", "", "*", "the MAC signatures hand their settings to the MAC, whose HMAC core raises nothing"},
    {kProv, "signature/CMAC", "*set", "", "*", "the MAC signatures hand their settings to the MAC, whose CMAC core raises nothing"},
    {kProv, "signature/SIPHASH", "*set", "", "*",
     "the MAC signatures hand their settings to the MAC: SipHash refuses a key length or an output size silently"},
    {kProv, "*", "*set", "", "* = integer 16", "a parameter of another type than its table's is refused silently"},
    VNR_MISUSE_HOLDERS(kProv),
    VNR_MISUSE_SCRYPT(kProv, "exchange/SCRYPT"),
    {kProv, "signature/CMAC", "verify-state", "", "*",
     "the message of a digest verification on a MAC signing context goes to CMAC's core, which raises nothing"},
    {kProv, "signature/?MAC", "digest_sign*", "", "*",
     "a MAC signature's digest signing goes to its MAC, whose HMAC and CMAC cores raise nothing (a key refused or "
     "missing gives 0 alone)"},
    {kProv, "signature/HMAC", "verify-state", "", "*",
     "the message of a digest verification on a MAC signing context goes to HMAC's core, which raises nothing"},
    {kProv, "keymgmt/SLH-DSA-*", "set", "", "set *",
     "the SLH-DSA generation setters refuse a seed longer than 3n and a query that is not text with 0 alone"},
    {kProv, "keymgmt/SLH-DSA-*", "generate", "", "*",
     "SLH-DSA generation refuses a stored seed of another length than 3n with 0 alone"},
    {kProv, "signature/SLH-DSA-*", "*set", "", "*test-entropy = *",
     "SLH-DSA refuses test entropy of another length than n, or a failed read, with no error entry"},
    {kProv, "kem/*", "decapsulate-empty*", "", "*",
     "a decapsulation without a wrapped key or its length is refused silently, as the argument checks of the KEM calls are"},
    {kProv, "*", "*-noop", "", "*",
     "a context without an operation (or in the import operation) takes no parameters and gives none: 0 alone"},
    // Random generators.
    {kRand, "*-DRBG", "nonce", "", "*", "a generator without a nonce function gives 0 and nothing else"},
    {kRand, "SEED-SRC", "nonce", "", "*", "a generator without a nonce function gives 0 and nothing else"},
    {kRand, "CTR-DRBG", "set", "", "set cipher = *", "a cipher name shorter than three characters is refused silently"},
    {kRand, "CTR-DRBG", "get", "\"cipher\"", "*", "the name of a cipher not set cannot be read, and says nothing"},
    {kRand, "H*-DRBG", "get", "\"digest\"", "*", "the name of a digest not set cannot be read, and says nothing"},
    {kRand, "HMAC-DRBG", "get", "\"mac\"", "*", "the name of a MAC not set cannot be read, and says nothing"},
    {kRand, "TEST-RAND", "*", "", "*", "TEST-RAND refuses a strength, exhausted entropy or a missing nonce silently"},
};

// Calls the target does not make while their fault is open, since they
// crash or hang: each row is a shell pattern over the call as the report
// writes it.
struct Avoid {
    Family family;
    const char *alg;
    const char *call;
    const char *reason;
};
const std::vector<Avoid> kAvoid = {};

// Work bounds: integer settings above these take too long under the
// sanitizers (a fuzz input gets well under a second).
struct Cap {
    const char *alg;
    const char *param;
    uint64_t max;
};
const Cap kCaps[] = {
    {"*SCRYPT", "n", 1024},         {"*SCRYPT", "r", 8},          {"*SCRYPT", "p", 4},
    {"*SCRYPT", "maxmem_bytes", 1 << 24},
    {"PBKDF2", "iter", 1024},       {"PBKDF1", "iter", 1024},     {"PKCS12KDF", "iter", 1024},
    {"ARGON2*", "iter", 4},         {"ARGON2*", "memcost", 256},  {"ARGON2*", "lanes", 8},
    {"ARGON2*", "threads", 8},
    {"SIPHASH", "c-rounds", 64},    {"SIPHASH", "d-rounds", 64},  // the round counts have no bound
    {"*", "reseed_requests", UINT64_MAX}, // no bound
};

// Defaults too costly under the sanitizers, replaced at once on a new or
// reset context (SCRYPT's N of 2^20 takes a gigabyte and minutes; an input
// of some fifty long derivations at PBKDF2's 2048 iterations, twenty
// seconds).
const Cap kStart[] = {
    {"SCRYPT", "n", 1024},
    {"PBKDF2", "iter", 16},
    {"PBKDF1", "iter", 16},
    {"PKCS12KDF", "iter", 16},
};

// ---- the run's state -------------------------------------------------------

bool g_trace = false, g_survey = false;
const uint8_t *g_input = nullptr;  // the input, for the survey's copies
size_t g_input_size = 0;
std::string g_seq;   // the calls of this input, for the report
std::string g_last;  // the last call noted
std::string g_alg;
Family g_family = kCipher;

bool env_on(const char *name) {
    const char *v = std::getenv(name);
    return v != nullptr && v[0] == '1';
}

bool match(const char *pattern, const std::string &text) { return fnmatch(pattern, text.c_str(), 0) == 0; }

void note(const std::string &s) {
    if (!g_seq.empty()) g_seq += "; ";
    g_seq += s;
    g_last = s;
    if (g_trace) std::fprintf(stderr, "misuse: %s %s: %s\n", kFamilyName[g_family], g_alg.c_str(), s.c_str());
}

bool in_table(const Row *rows, size_t n, const char *call, const std::string &what) {
    for (size_t i = 0; i < n; ++i)
        if (rows[i].family == g_family && match(rows[i].alg, g_alg) && match(rows[i].call, call) &&
            what.find(rows[i].what) != std::string::npos && match(rows[i].last, g_last))
            return true;
    return false;
}

// A finding: stops the run naming the algorithm and the sequence, unless
// the survey is on.
void finding(const char *call, const std::string &what) {
    static std::set<std::string> seen;
    const std::string key = std::string(kFamilyName[g_family]) + " " + g_alg + " " + call + ": " + what;
    if (g_survey) {
        if (seen.insert(key).second) {
            std::fprintf(stderr, "misuse: %s\n  sequence: %s\n", key.c_str(), g_seq.c_str());
            // VNR_MISUSE_SURVEY_DIR=<dir>: each finding's input is kept there.
            if (const char *dir = std::getenv("VNR_MISUSE_SURVEY_DIR")) {
                const std::string path = std::string(dir) + "/finding-" + std::to_string(seen.size());
                if (FILE *f = std::fopen(path.c_str(), "wb")) {
                    std::fwrite(g_input, 1, g_input_size, f);
                    std::fclose(f);
                }
            }
        }
        return;
    }
    std::fprintf(stderr, "misuse: FINDING %s\n  sequence: %s\n", key.c_str(), g_seq.c_str());
    std::abort();
}

bool silent(const char *call, const std::string &what) {
    return in_table(kSilent, sizeof(kSilent) / sizeof(kSilent[0]), call, what);
}

// Checks a call's verdict: a failure leaves a reason.
bool verdict(bool ok, const char *call) {
    if (!ok && ERR_peek_oldest_code() == 0 && !silent(call, "failed without a reason"))
        finding(call, "failed without a reason");
    if (g_trace) std::fprintf(stderr, "misuse:   -> %s (error 0x%lx)\n", ok ? "ok" : "refused",
                              static_cast<unsigned long>(ERR_peek_oldest_code()));
    ERR_clear_queue();
    return ok;
}

// ---- the input -------------------------------------------------------------

struct Input {
    const uint8_t *p;
    size_t n;
    uint8_t u8() {
        if (n == 0) return 0;
        --n;
        return *p++;
    }
    unsigned u16() { return u8() | (static_cast<unsigned>(u8()) << 8); }
    bool done() const { return n == 0; }
};

// Record r: deterministic bytes for keys, IVs and data (xorshift).
Bytes record(unsigned r, size_t len) {
    Bytes b(len);
    uint32_t s = 0x9E3779B9u ^ (r * 0x85EBCA6Bu);
    if (s == 0) s = 1;
    for (auto &c : b) {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        c = static_cast<unsigned char>(s >> 24);
    }
    return b;
}

// ---- parameters ------------------------------------------------------------

// One parameter value the target owns, to pass and to pass again.
struct Param {
    std::string key;
    unsigned type = 0;
    Bytes data;
    bool null_data = false;
    std::string text;  // the value, for the report
    VNR_PARAM array[2];
    const VNR_PARAM *get() {
        array[0].key = key.c_str();
        array[0].data_type = type;
        static unsigned char empty_buffer;  // an empty value that is not a null pointer
        array[0].data = null_data ? nullptr : data.empty() ? &empty_buffer : data.data();
        array[0].data_size = data.size();
        if (type == VNR_PARAM_UTF8_STRING && !null_data && !data.empty()) array[0].data_size = data.size() - 1;
        array[0].return_size = VNR_PARAM_UNSET;
        array[1] = VNR_PARAM_make_end();
        return array;
    }
};

const char *const kWords[] = {
    "SHA256",      "SHA1",         "SHA512",      "SHA3-256",    "SHAKE128",       "SHAKE256",
    "MD5",         "BLAKE2S-256",  "BLAKE2B-512", "SHA512-256",  "SHA224",         "SM3",
    "AES-128-CBC", "AES-256-CBC",  "AES-128-GCM", "AES-256-GCM", "AES-128-CTR",    "AES-128-ECB",
    "DES-EDE3-CBC", "ChaCha20",    "AES-128-CCM", "AES-128-XTS", "CAMELLIA-128-CBC", "ARIA-128-GCM",
    "SM4-CBC",     "HMAC",         "CMAC",        "GMAC",        "KMAC128",        "POLY1305",
    "counter",     "feedback",     "EXTRACT_ONLY", "EXPAND_ONLY", "EXTRACT_AND_EXPAND", "A",
    "F",           "CS1",          "CS2",         "CS3",         "CS4",            "",
    "provider=default", "provider=nonesuch", "?fips=yes", "16", "-1",           "x",
};

// Block size the boundary values are relative to.
size_t g_block = 16;

void set_int(Param &p, unsigned type, size_t size, int64_t v) {
    p.type = type;
    p.data.assign(size, 0);
    if (size == 4) {
        int32_t x = static_cast<int32_t>(v);
        std::memcpy(p.data.data(), &x, 4);
    } else if (size == 8) {
        std::memcpy(p.data.data(), &v, 8);
    } else if (size != 0) {
        p.data.assign(size, 0xFF);
    }
}

bool capped(const std::string &key, int64_t v, unsigned type) {
    for (const Cap &c : kCaps)
        if (match(c.alg, g_alg) && key == c.param) {
            const uint64_t u = static_cast<uint64_t>(v);
            if (type == VNR_PARAM_INTEGER && v < 0) return false;
            return u > c.max;
        }
    return false;
}

// Builds a value for descriptor d from the input; false to skip the call.
bool make_param(const VNR_PARAM &d, Input &in, Param &p) {
    p = Param();
    p.key = d.key;
    const unsigned kind = in.u8() % 16;
    const bool number = d.data_type == VNR_PARAM_INTEGER || d.data_type == VNR_PARAM_UNSIGNED_INTEGER;
    size_t size = d.data_size;
    if (number && size != 4 && size != 8) size = d.data_type == VNR_PARAM_INTEGER ? sizeof(int) : sizeof(size_t);
    char buf[64];
    if (number) {
        int64_t v = 0;
        switch (kind) {
            case 0: v = 0; break;
            case 1: v = -1; break;
            case 2: v = 1; break;
            case 3: v = static_cast<int64_t>(g_block); break;
            case 4: v = static_cast<int64_t>(g_block) - 1; break;
            case 5: v = static_cast<int64_t>(g_block) + 1; break;
            case 6: v = INT_MAX; break;
            case 7: v = static_cast<int64_t>(SIZE_MAX); break;
            case 8: v = in.u8(); break;
            case 9: v = in.u16(); break;
            case 10:  // the wrong type: text
                p.type = VNR_PARAM_UTF8_STRING;
                std::snprintf(buf, sizeof(buf), "%u", in.u8());
                p.data.assign(buf, buf + std::strlen(buf) + 1);
                p.text = std::string("text \"") + buf + "\"";
                return true;
            case 11:  // the wrong type: bytes
                p.type = VNR_PARAM_OCTET_STRING;
                p.data = record(in.u8(), size);
                p.text = "octets(" + std::to_string(size) + ")";
                return true;
            case 12:  // an empty buffer
                p.type = d.data_type;
                p.null_data = in.u8() & 1;
                p.text = p.null_data ? "null, size 0" : "empty buffer";
                return true;
            case 13:  // an oversized buffer
                set_int(p, d.data_type, 16, 0);
                p.data[0] = in.u8();
                p.text = "16-byte integer";
                return true;
            case 14: v = static_cast<int64_t>(1) << 32; break;
            default: v = static_cast<int64_t>(in.u8() % 4) * static_cast<int64_t>(g_block); break;
        }
        if (d.data_type == VNR_PARAM_UNSIGNED_INTEGER && size == 4 && kind == 7) v = UINT32_MAX;
        if (capped(p.key, v, d.data_type)) return false;
        set_int(p, d.data_type, size, v);
        p.text = std::to_string(v) + (size == 4 ? " (32-bit)" : " (64-bit)");
        return true;
    }
    if (d.data_type == VNR_PARAM_UTF8_STRING || d.data_type == VNR_PARAM_UTF8_PTR) {
        p.type = VNR_PARAM_UTF8_STRING;
        std::string s;
        switch (kind % 8) {
            case 0: s = ""; break;
            case 1: s.assign(5000, 'A'); break;
            case 2:  // the wrong type
                set_int(p, VNR_PARAM_INTEGER, sizeof(int), 16);
                p.text = "integer 16";
                return true;
            case 3:
                p.null_data = true;
                p.text = "null text";
                return true;
            default: s = kWords[in.u8() % (sizeof(kWords) / sizeof(kWords[0]))]; break;
        }
        p.data.assign(s.begin(), s.end());
        p.data.push_back(0);
        p.text = s.size() > 40 ? "text(" + std::to_string(s.size()) + ")" : "\"" + s + "\"";
        return true;
    }
    if (d.data_type == VNR_PARAM_OCTET_STRING || d.data_type == VNR_PARAM_OCTET_PTR) {
        p.type = VNR_PARAM_OCTET_STRING;
        size_t len = 0;
        switch (kind % 10) {
            case 0: len = 0; break;
            case 1:
                p.null_data = true;
                p.text = "null octets";
                return true;
            case 2: len = 5000; break;
            case 3: len = g_block; break;
            case 4: len = g_block ? g_block - 1 : 0; break;
            case 5: len = g_block + 1; break;
            case 6:  // the wrong type
                set_int(p, VNR_PARAM_UNSIGNED_INTEGER, sizeof(size_t), 16);
                p.text = "integer 16";
                return true;
            default: len = in.u8() % 65; break;
        }
        const unsigned r = in.u8();
        p.data = record(r + 1000, len);
        p.text = "octets(" + std::to_string(len) + ", record " + std::to_string(r) + ")";
        return true;
    }
    return false;
}

size_t count_params(const VNR_PARAM *t) {
    size_t n = 0;
    while (t != nullptr && t[n].key != nullptr) ++n;
    return n;
}

// True when the call is one of kAvoid's: it is noted and skipped.
bool skip(const std::string &call) {
    for (const Avoid &a : kAvoid)
        if (a.family == g_family && match(a.alg, g_alg) && match(a.call, call)) {
            if (g_trace) std::fprintf(stderr, "misuse: %s %s: skipped %s (%s)\n", kFamilyName[g_family], g_alg.c_str(),
                                      call.c_str(), a.reason);
            return true;
        }
    return false;
}

// Picks a settable parameter and a value; false to skip.
bool pick_param(const VNR_PARAM *table, Input &in, Param &p) {
    const size_t n = count_params(table);
    const unsigned which = in.u8();
    if (n == 0) return false;
    if (!make_param(table[which % n], in, p)) return false;
    return !skip("set " + p.key + " = " + p.text);
}

// Reads every gettable parameter, one at a time, into buffers of the type
// the table gives; a refusal needs a reason.
template <typename Get>
void get_all(const VNR_PARAM *table, Get get, const char *call) {
    for (size_t i = 0; table != nullptr && table[i].key != nullptr; ++i) {
        alignas(8) unsigned char buf[512];
        std::memset(buf, 0, sizeof(buf));
        const char *ptr = nullptr;
        VNR_PARAM p[2];
        p[0].key = table[i].key;
        p[0].data_type = table[i].data_type;
        p[0].return_size = VNR_PARAM_UNSET;
        switch (table[i].data_type) {
            case VNR_PARAM_INTEGER:
            case VNR_PARAM_UNSIGNED_INTEGER:
                p[0].data = buf;
                p[0].data_size = table[i].data_size == 4 || table[i].data_size == 8 ? table[i].data_size : sizeof(size_t);
                break;
            case VNR_PARAM_UTF8_PTR:
            case VNR_PARAM_OCTET_PTR:
                p[0].data = &ptr;
                p[0].data_size = 0;
                break;
            default:
                p[0].data = buf;
                p[0].data_size = sizeof(buf);
                break;
        }
        p[1] = VNR_PARAM_make_end();
        ERR_clear_queue();
        const bool ok = get(p) == 1;
        if (g_trace) std::fprintf(stderr, "misuse:   get \"%s\" -> %s\n", table[i].key, ok ? "ok" : "refused");
        const std::string what = std::string("\"") + table[i].key + "\" failed without a reason";
        if (!ok && ERR_peek_oldest_code() == 0 && !silent(call, what)) finding(call, what);
        ERR_clear_queue();
    }
}

void compare(const char *call, const Bytes &seq, const Bytes &one) {
    if (seq != one)
        finding(call, "output differs from the one-shot (" + std::to_string(seq.size()) + " vs " +
                          std::to_string(one.size()) + " bytes)");
    else if (g_trace)
        std::fprintf(stderr, "misuse:   matches the one-shot (%zu bytes)\n", seq.size());
}

// ---- the algorithms --------------------------------------------------------

struct Algs {
    std::vector<EVP_CIPHER *> ciphers;
    std::vector<EVP_MD *> digests;
    std::vector<EVP_MAC *> macs;
    std::vector<EVP_KDF *> kdfs;
    std::vector<EVP_RAND *> rands;
    EVP_RAND *test_rand = nullptr;
};

template <typename T, typename Name>
void sort_by_name(std::vector<T *> &v, Name name) {
    std::sort(v.begin(), v.end(), [&](T *a, T *b) { return std::strcmp(name(a), name(b)) < 0; });
}

Algs &algs() {
    static Algs *a = nullptr;
    if (a != nullptr) return *a;
    vnrfuzz::opener();
    a = new Algs;
    // Every provider that offers these families: the walks below list what
    // the loaded ones offer, so an algorithm a provider adds joins at once.
    for (const char *name : {"default", "legacy", "base"})
        if (VNR_PROVIDER_load(nullptr, name) == nullptr) {
            std::fprintf(stderr, "misuse: the %s provider does not load\n", name);
            std::abort();
        }
    EVP_CIPHER_do_all_provided(
        nullptr, [](EVP_CIPHER *c, void *v) {
            if (EVP_CIPHER_up_ref(c)) static_cast<Algs *>(v)->ciphers.push_back(c);
        },
        a);
    EVP_MD_do_all_provided(
        nullptr, [](EVP_MD *c, void *v) {
            if (EVP_MD_up_ref(c)) static_cast<Algs *>(v)->digests.push_back(c);
        },
        a);
    EVP_MAC_do_all_provided(
        nullptr, [](EVP_MAC *c, void *v) {
            if (EVP_MAC_up_ref(c)) static_cast<Algs *>(v)->macs.push_back(c);
        },
        a);
    EVP_KDF_do_all_provided(
        nullptr, [](EVP_KDF *c, void *v) {
            if (EVP_KDF_up_ref(c)) static_cast<Algs *>(v)->kdfs.push_back(c);
        },
        a);
    EVP_RAND_do_all_provided(
        nullptr, [](EVP_RAND *c, void *v) {
            if (EVP_RAND_up_ref(c)) static_cast<Algs *>(v)->rands.push_back(c);
        },
        a);
    sort_by_name(a->ciphers, EVP_CIPHER_get0_name);
    sort_by_name(a->digests, EVP_MD_get0_name);
    sort_by_name(a->macs, EVP_MAC_get0_name);
    sort_by_name(a->kdfs, EVP_KDF_get0_name);
    sort_by_name(a->rands, EVP_RAND_get0_name);
    for (EVP_RAND *r : a->rands)
        if (std::strcmp(EVP_RAND_get0_name(r), "TEST-RAND") == 0) a->test_rand = r;
    if (a->ciphers.empty() || a->digests.empty() || a->macs.empty() || a->kdfs.empty() || a->rands.empty() ||
        a->test_rand == nullptr) {
        std::fputs("misuse: a family has no algorithm\n", stderr);
        std::abort();
    }
    if (env_on("VNR_MISUSE_LIST")) {
        for (EVP_CIPHER *c : a->ciphers) std::fprintf(stderr, "cipher %s\n", EVP_CIPHER_get0_name(c));
        for (EVP_MD *c : a->digests) std::fprintf(stderr, "digest %s\n", EVP_MD_get0_name(c));
        for (EVP_MAC *c : a->macs) std::fprintf(stderr, "mac %s\n", EVP_MAC_get0_name(c));
        for (EVP_KDF *c : a->kdfs) std::fprintf(stderr, "kdf %s\n", EVP_KDF_get0_name(c));
        for (EVP_RAND *c : a->rands) std::fprintf(stderr, "rand %s\n", EVP_RAND_get0_name(c));
    }
    return *a;
}


// ---- ciphers ---------------------------------------------------------------

bool is_aead(const EVP_CIPHER *c) { return (EVP_CIPHER_get_flags(c) & EVP_CIPH_FLAG_AEAD_CIPHER) != 0; }

// The AEADs that authenticate any message: the stitched ciphers with HMAC
// carry the AEAD flag but authenticate TLS records only.
bool real_aead(const EVP_CIPHER *c) { return is_aead(c) && !match("*HMAC*", EVP_CIPHER_get0_name(c)); }

// The AEADs whose tag may be shortened, but never below 4 bytes (NIST SP
// 800-38D 5.2.1.2, SP 800-38C A.1; RFC 8439 has only 16): a tag of 1 to 3
// bytes would let a forger succeed once in 2^8 to 2^24 tries.
bool min_tag_4(const EVP_CIPHER *c) {
    const unsigned long m = EVP_CIPHER_get_mode(c);
    return m == EVP_CIPH_GCM_MODE || m == EVP_CIPH_CCM_MODE || match("ChaCha20-Poly1305", EVP_CIPHER_get0_name(c));
}

// Modes where each update is a whole message: compared after one update only.
bool one_update_mode(const EVP_CIPHER *c) {
    const unsigned long m = EVP_CIPHER_get_mode(c);
    return m == EVP_CIPH_XTS_MODE || m == EVP_CIPH_WRAP_MODE || m == EVP_CIPH_CCM_MODE ||
           std::strstr(EVP_CIPHER_get0_name(c), "SIV") != nullptr;
}

// Settings that may follow the key and IV with the same effect as before.
bool late_safe_cipher(const std::string &k) { return k == "padding"; }

// Where a message stands in its operation, for the additional data: none
// of its text given yet, some given (more additional data must be refused
// until the final or an init), or not known (a failed call, a call that
// may or may not have ended the operation).
enum class Text { none, given, open };

struct CipherModel {
    const EVP_CIPHER *c = nullptr;
    bool valid = false;
    bool have_key = false, have_iv = false, dirty = false;
    unsigned keyrec = 0, ivrec = 0;
    std::vector<Param> params;  // settings since the init that named the cipher
    bool have_tag = false;
    Param tag;
    std::vector<Bytes> aad;
    Bytes in, out;
    int updates = 0;
    Text text = Text::open;
};

constexpr size_t kKeyBuf = 1024;

bool cipher_oneshot(const CipherModel &m, int enc, Bytes &out, Bytes *tag, size_t taglen) {
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    bool ok = ctx != nullptr && EVP_CipherInit_ex2(ctx, m.c, nullptr, nullptr, enc, nullptr) == 1;
    for (const Param &p0 : m.params) {
        Param p = p0;
        ok = ok && EVP_CIPHER_CTX_set_params(ctx, p.get()) == 1;
    }
    const Bytes key = record(m.keyrec, kKeyBuf), iv = record(m.ivrec + 500, kKeyBuf);
    ok = ok && EVP_CipherInit_ex2(ctx, nullptr, m.have_key ? key.data() : nullptr, m.have_iv ? iv.data() : nullptr,
                                  enc, nullptr) == 1;
    int n = 0;
    // An empty piece of additional data from a real buffer, as the sequence
    // gave it (SIV counts every piece, the empty ones too).
    static const unsigned char none = 0;
    for (const Bytes &a : m.aad)
        ok = ok && EVP_CipherUpdate(ctx, nullptr, &n, a.empty() ? &none : a.data(), static_cast<int>(a.size())) == 1;
    out.assign(m.in.size() + 64, 0);
    int total = 0;
    if (ok && !m.in.empty()) {
        ok = EVP_CipherUpdate(ctx, out.data(), &n, m.in.data(), static_cast<int>(m.in.size())) == 1;
        total = n;
    }
    if (ok && m.have_tag) {
        Param t = m.tag;
        ok = EVP_CIPHER_CTX_set_params(ctx, t.get()) == 1;
    }
    ok = ok && EVP_CipherFinal_ex(ctx, out.data() + total, &n) == 1;
    if (ok) {
        total += n;
        out.resize(static_cast<size_t>(total));
        if (tag != nullptr) {
            tag->assign(taglen, 0);
            VNR_PARAM p[2] = {VNR_PARAM_make_octet_string("tag", tag->data(), taglen), VNR_PARAM_make_end()};
            ok = EVP_CIPHER_CTX_get_params(ctx, p) == 1;
        }
    }
    EVP_CIPHER_CTX_free(ctx);
    ERR_clear_queue();
    return ok;
}

void run_cipher(Input &in, unsigned index, int enc) {
    Algs &a = algs();
    CipherModel m;
    m.c = a.ciphers[index % a.ciphers.size()];
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    if (ctx == nullptr) return;
    const Bytes none;
    for (int step = 0; step < 48 && !in.done(); ++step) {
        g_block = static_cast<size_t>(std::max(1, EVP_CIPHER_get_block_size(m.c)));
        const unsigned op = in.u8() % 10;
        switch (op) {
            case 0:    // init, with or without cipher, key, IV
            case 7: {  // init with another record
                const unsigned f = in.u8();
                const unsigned kr = in.u8(), ir = in.u8();
                const EVP_CIPHER *c = (f & 4) || op == 7 ? m.c : nullptr;
                if (op == 7) c = a.ciphers[in.u16() % a.ciphers.size()];
                const Bytes key = record(kr, kKeyBuf), iv = record(ir + 500, kKeyBuf);
                const bool k = f & 1, v = f & 2;
                note(std::string("init(") + (c ? EVP_CIPHER_get0_name(c) : "null") + (k ? ", key " + std::to_string(kr) : ", no key") +
                     (v ? ", iv " + std::to_string(ir) : ", no iv") + ")");
                if (c) g_alg = EVP_CIPHER_get0_name(c);  // the report names the cipher the init asks for
                const bool ok = verdict(EVP_CipherInit_ex2(ctx, c, k ? key.data() : nullptr, v ? iv.data() : nullptr, enc,
                                                           nullptr) == 1,
                                        "init");
                if (!ok) {
                    m.valid = false;
                    m.params.clear();
                    m.text = Text::open;
                    if (c) m.c = c;
                    break;
                }
                if (c) {
                    g_alg = EVP_CIPHER_get0_name(c);
                    m.c = c;
                    m.params.clear();
                    m.have_key = m.have_iv = m.dirty = false;
                    m.have_tag = false;
                    m.valid = true;
                }
                const bool ivless = EVP_CIPHER_CTX_get_iv_length(ctx) <= 0;
                // The running IV or counter is open: a key without IV keeps it
                // (ChaCha20 keeps its counter words, CBC its last block).
                if (!v && m.dirty && !ivless) m.valid = false;
                // A stream cipher without IV (RC4) keeps its keystream position
                // across an init without key.
                if (!k && m.dirty && ivless && EVP_CIPHER_get_mode(m.c) == EVP_CIPH_STREAM_CIPHER) m.valid = false;
                if (k) m.have_key = true, m.keyrec = kr;
                if (v) m.have_iv = true, m.ivrec = ir, m.dirty = false;
                m.aad.clear();
                m.in.clear();
                m.out.clear();
                m.updates = 0;
                m.text = Text::none;
                break;
            }
            case 1: {  // a setting
                Param p;
                const VNR_PARAM *t = EVP_CIPHER_CTX_get0_cipher(ctx) ? EVP_CIPHER_CTX_settable_params(ctx)
                                                                    : EVP_CIPHER_settable_ctx_params(m.c);
                if (!pick_param(t, in, p)) break;
                note("set " + p.key + " = " + p.text);
                const bool ok = verdict(EVP_CIPHER_CTX_set_params(ctx, p.get()) == 1,
                                        EVP_CIPHER_CTX_get0_cipher(ctx) ? "set" : "set-nocipher");
                if (!ok) break;
                if (p.key == "tag" && p.type == VNR_PARAM_OCTET_STRING && p.data.size() < 4 && min_tag_4(m.c))
                    finding("set", "a " + std::to_string(p.data.size()) + "-byte tag accepted");
                if (p.key.compare(0, 3, "tls") == 0 || p.key == "num" || p.key == "use-bits" || p.key == "keybits") {
                    m.valid = false;  // record processing or position: not the plain stream
                    m.text = Text::open;
                }
                if (p.key == "tag" && !enc && p.type == VNR_PARAM_OCTET_STRING) {
                    m.have_tag = true;
                    m.tag = p;
                    break;
                }
                if ((m.have_key || m.have_iv || !m.in.empty() || !m.aad.empty()) && !late_safe_cipher(p.key))
                    m.valid = false;
                m.params.push_back(p);
                break;
            }
            case 2: {  // an update
                const unsigned mode = in.u8() % 8;
                size_t len = in.u8();
                const unsigned lk = in.u8() % 4;
                if (lk == 1) len = g_block;
                if (lk == 2) len = g_block + 1;
                if (lk == 3) len += 256;
                const unsigned dr = in.u8();
                Bytes data = record(dr + 2000, len);
                Bytes outb(len + 2 * g_block + 32, 0xA5);
                int outl = -7;
                const bool aad = mode == 2 && is_aead(m.c);
                if (mode == 7) {  // a negative length
                    note("update(len -1)");
                    const bool ok = EVP_CipherUpdate(ctx, outb.data(), &outl, data.data(), -1) == 1;
                    if (ok) finding("update-neg", "a negative length accepted");
                    verdict(ok, "update-neg");
                    m.valid = false;
                    break;
                }
                const char *what = mode == 1 ? "in place" : mode == 2 ? (aad ? "aad" : "null output") : mode == 3 ? "null input, len 0" : "";
                const std::string text = "update(" + std::to_string(mode == 3 ? 0 : len) + " bytes of record " +
                                         std::to_string(dr) + (what[0] ? std::string(", ") + what : "") +
                                         (m.have_key ? "" : ", no key") + ")";
                if (skip(text)) break;
                note(text);
                if (data.empty()) data.resize(1);  // a length of 0 from a real buffer
                int r;
                if (mode == 1) {
                    if (len) std::memcpy(outb.data(), data.data(), len);
                    r = EVP_CipherUpdate(ctx, outb.data(), &outl, outb.data(), static_cast<int>(len));
                } else if (mode == 2) {
                    r = EVP_CipherUpdate(ctx, nullptr, &outl, data.data(), static_cast<int>(len));
                } else if (mode == 3) {
                    r = EVP_CipherUpdate(ctx, outb.data(), &outl, nullptr, 0);
                    len = 0;
                } else {
                    r = EVP_CipherUpdate(ctx, outb.data(), &outl, data.data(), static_cast<int>(len));
                }
                // Additional data after text of the same message: the tag
                // would not cover it where the standard puts it, so a real
                // AEAD refuses it, with a reason (an empty piece adds nothing
                // to the one string of a streaming AEAD, but is a string of
                // its own to SIV).
                const bool late = aad && real_aead(m.c) && m.text == Text::given &&
                                  (len > 0 || one_update_mode(m.c));
                const char *call = late ? "late-aad" : mode == 2 && !aad ? "update-null" : "update";
                if (late && r == 1)
                    finding(call, "additional data after the text accepted");
                if (!verdict(r == 1, mode == 1 ? "update" : call)) {
                    m.valid = false;
                    // A refused late piece leaves the message as it was.
                    if (!late) m.text = Text::open;
                    break;
                }
                if (mode == 3) {
                    // No input ends the message in some modes (SIV,
                    // GCM-SIV, CCM: what follows is another operation) and
                    // is nothing in others.
                    m.text = Text::open;
                    if (is_aead(m.c) && one_update_mode(m.c)) m.valid = false;
                } else if (!aad && (len > 0 || one_update_mode(m.c))) {
                    if (m.text == Text::none) m.text = Text::given;
                }
                // A key wrap without output asks only for the output size.
                // So does a ciphertext-stealing update (a whole message).
                if (mode == 2 && !aad &&
                    (EVP_CIPHER_get_mode(m.c) == EVP_CIPH_WRAP_MODE || match("*-CTS", EVP_CIPHER_get0_name(m.c))))
                    break;
                if (mode == 2 && !aad && len > 0) {
                    finding("update", "null output accepted for " + std::to_string(len) + " bytes");
                    m.valid = false;
                    break;
                }
                if (outl < 0 || static_cast<size_t>(outl) > len + 2 * g_block) {
                    finding(call, "output length " + std::to_string(outl) + " for " + std::to_string(len) + " bytes in");
                    m.valid = false;
                    break;
                }
                if (aad) {
                    if (!m.in.empty()) m.valid = false;
                    m.aad.emplace_back(data.begin(), data.begin() + static_cast<long>(len));
                    m.dirty = true;  // a re-init without IV keeps what the mode took of it
                    break;
                }
                if (len == 0) {
                    // An empty update from a real buffer is a whole (empty)
                    // message in the modes that take one message an update.
                    if (mode != 3 && one_update_mode(m.c)) ++m.updates;
                    break;
                }
                m.in.insert(m.in.end(), data.begin(), data.begin() + static_cast<long>(len));
                m.out.insert(m.out.end(), outb.begin(), outb.begin() + outl);
                m.dirty = true;
                ++m.updates;
                break;
            }
            case 3:    // final
            case 8: {  // final twice
                const int times = op == 8 ? 2 : 1;
                for (int t = 0; t < times; ++t) {
                    Bytes outb(2 * g_block + 32, 0xA5);
                    int outl = -7;
                    note("final");
                    // A decrypting AEAD's final checks the tag.
                    const bool ok =
                        verdict(EVP_CipherFinal_ex(ctx, outb.data(), &outl) == 1, !enc && is_aead(m.c) ? "final-open" : "final");
                    // The final ends the operation, passed or refused: the
                    // next one may take additional data again.
                    m.text = Text::none;
                    if (!ok) {
                        m.valid = false;
                        continue;
                    }
                    if (outl < 0 || static_cast<size_t>(outl) > 2 * g_block) {
                        finding("final", "output length " + std::to_string(outl));
                        m.valid = false;
                        continue;
                    }
                    m.out.insert(m.out.end(), outb.begin(), outb.begin() + outl);
                    // A GCM encryption without IV draws one at random; an
                    // AEAD without its nonce has nothing to compare.
                    const bool cmp = m.valid && !(one_update_mode(m.c) && m.updates > 1) &&
                                     !(is_aead(m.c) && !m.have_iv && EVP_CIPHER_get_iv_length(m.c) > 0);
                    if (cmp) {
                        Bytes one, tag1, tag2;
                        const bool tagged = real_aead(m.c) && enc;
                        size_t taglen = 16;
                        if (tagged) {
                            const int tl = EVP_CIPHER_CTX_get_tag_length(ctx);
                            if (tl > 0) taglen = static_cast<size_t>(tl);
                        }
                        if (cipher_oneshot(m, enc, one, tagged ? &tag1 : nullptr, taglen)) {
                            compare("final", m.out, one);
                            if (tagged) {
                                tag2.assign(taglen, 0);
                                VNR_PARAM p[2] = {VNR_PARAM_make_octet_string("tag", tag2.data(), taglen),
                                                  VNR_PARAM_make_end()};
                                if (verdict(EVP_CIPHER_CTX_get_params(ctx, p) == 1, "get-tag")) compare("tag", tag2, tag1);
                            }
                        } else {
                            finding("final", "the one-shot with the same settings is refused");
                        }
                    }
                    m.valid = false;  // after the final: not modelled
                }
                break;
            }
            case 4: {  // a copy in mid-stream; the run goes on with the copy
                const unsigned how = in.u8() & 1;
                const std::string text = std::string(how ? "copy" : "dup") + (m.have_key ? "" : " (no key)");
                if (skip(text)) break;
                note(text);
                EVP_CIPHER_CTX *d = nullptr;
                if (how) {
                    d = EVP_CIPHER_CTX_new();
                    if (d && !verdict(EVP_CIPHER_CTX_copy(d, ctx) == 1, "dup")) {
                        EVP_CIPHER_CTX_free(d);
                        d = nullptr;
                    }
                } else {
                    d = EVP_CIPHER_CTX_dup(ctx);
                    verdict(d != nullptr, "dup");
                }
                if (d) {
                    EVP_CIPHER_CTX_free(ctx);
                    ctx = d;
                }
                break;
            }
            case 5: {  // reads
                note("get params");
                get_all(EVP_CIPHER_CTX_gettable_params(ctx), [&](VNR_PARAM *p) { return EVP_CIPHER_CTX_get_params(ctx, p); },
                        EVP_CIPHER_CTX_get0_cipher(ctx) ? "get" : "get-nocipher");
                break;
            }
            case 6: {  // the opening of a random ciphertext and tag
                if (!real_aead(m.c)) break;
                const unsigned f = in.u8(), kr = in.u8(), ir = in.u8();
                const size_t len = in.u8(), taglen = f & 1 ? 16 : 1 + (f >> 1) % 16;
                const Bytes key = record(kr, kKeyBuf), iv = record(ir + 500, kKeyBuf);
                const Bytes ct = record(kr + 3000, len), tag = record(ir + 4000, taglen);
                note("open(" + std::to_string(len) + " bytes, tag " + std::to_string(taglen) + (f & 0x80 ? ", no iv" : "") + ")");
                EVP_CIPHER_CTX *o = EVP_CIPHER_CTX_new();
                if (!o) break;
                bool ok = verdict(EVP_CipherInit_ex2(o, m.c, key.data(), f & 0x80 ? nullptr : iv.data(), 0, nullptr) == 1,
                                  "open-init");
                if (ok) {
                    VNR_PARAM p[2] = {VNR_PARAM_make_octet_string("tag", const_cast<unsigned char *>(tag.data()), taglen),
                                      VNR_PARAM_make_end()};
                    ok = verdict(EVP_CIPHER_CTX_set_params(o, p) == 1, "open-tag");
                    if (ok && taglen < 4 && min_tag_4(m.c)) finding("open-tag", "a " + std::to_string(taglen) + "-byte tag accepted");
                }
                Bytes pt(len + 64);
                int n = 0;
                if (ok && len) ok = verdict(EVP_CipherUpdate(o, pt.data(), &n, ct.data(), static_cast<int>(len)) == 1, "open-update");
                if (ok) {
                    int n2 = 0;
                    ok = EVP_CipherFinal_ex(o, pt.data() + n, &n2) == 1;
                    if (ok) finding("open-final", "a random tag accepted");
                    verdict(ok, "open-final");
                }
                EVP_CIPHER_CTX_free(o);
                break;
            }
            case 9: {  // reset
                note("reset");
                verdict(EVP_CIPHER_CTX_reset(ctx) == 1, "reset");
                m.valid = false;
                m.params.clear();
                m.text = Text::open;
                break;
            }
        }
    }
    note("free");
    EVP_CIPHER_CTX_free(ctx);
}

// ---- digests ---------------------------------------------------------------

// Settings a context keeps across its inits, as the digests document:
// BLAKE2's "size" is applied by the next init and kept by later ones (a
// deferred setting); the Keccak XOFs' "xoflen" (or "size") holds at once and
// is kept.  Every other setting holds for the running digest only.
bool kept_setting(const std::string &key) { return match("BLAKE2*", g_alg) && key == "size"; }
bool kept_now(const std::string &key) {
    return (match("SHAKE-*", g_alg) || match("KECCAK-KMAC-*", g_alg)) && (key == "xoflen" || key == "size");
}

struct DigestModel {
    const EVP_MD *md = nullptr;
    bool valid = false;
    std::vector<Param> params;  // settings of the running digest
    bool have_pending = false, have_applied = false, kept_open = false;
    Param pending, applied;     // a kept setting: set, and in force since the last init
    std::vector<Param> kept;    // the settings kept_now took, in order
    Bytes in;
    Bytes squeezed;
    bool after_squeeze = false;  // a squeeze since the init: a final then fails
    bool finished = false;
};

// One-shot: a fresh context, the settings, all the data, the same final.
bool digest_oneshot(const DigestModel &m, int how, size_t len, Bytes &out) {
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    bool ok = ctx != nullptr && EVP_DigestInit_ex2(ctx, m.md, nullptr) == 1;
    if (ok && m.have_applied) {
        Param p = m.applied;
        ok = EVP_MD_CTX_set_params(ctx, p.get()) == 1 && EVP_DigestInit_ex2(ctx, nullptr, nullptr) == 1;
    }
    for (const Param &p0 : m.params) {
        Param p = p0;
        ok = ok && EVP_MD_CTX_set_params(ctx, p.get()) == 1;
    }
    ok = ok && EVP_DigestUpdate(ctx, m.in.data(), m.in.size()) == 1;
    const int cur = ok && how == 0 ? EVP_MD_CTX_get_size_ex(ctx) : 0;
    if (cur > (1 << 16)) ok = false;  // as the sequence: too long to run here
    out.assign(std::max<size_t>({len, EVP_MAX_MD_SIZE, ok && cur > 0 ? static_cast<size_t>(cur) : 0}), 0);
    unsigned int n = 0;
    if (ok && how == 0) {
        ok = EVP_DigestFinal_ex(ctx, out.data(), &n) == 1;
        out.resize(n);
    } else if (ok) {
        ok = EVP_DigestFinalXOF(ctx, out.data(), len) == 1;
        out.resize(len);
    }
    EVP_MD_CTX_free(ctx);
    ERR_clear_queue();
    return ok;
}

void run_digest(Input &in, unsigned index) {
    Algs &a = algs();
    DigestModel m;
    m.md = a.digests[index % a.digests.size()];
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    if (ctx == nullptr) return;
    for (int step = 0; step < 48 && !in.done(); ++step) {
        g_block = static_cast<size_t>(std::max(1, EVP_MD_get_block_size(m.md)));
        const unsigned op = in.u8() % 9;
        switch (op) {
            case 0:
            case 7: {  // init (of the same digest, of none, of another), with or without a setting
                const unsigned f = in.u8();
                const EVP_MD *md = op == 7 ? a.digests[in.u16() % a.digests.size()] : (f & 1) ? nullptr : m.md;
                Param p;
                const bool with = (f & 2) && pick_param(EVP_MD_settable_ctx_params(md ? md : m.md), in, p);
                note(std::string("init(") + (md ? EVP_MD_get0_name(md) : "null") + (with ? ", " + p.key + " = " + p.text : "") + ")");
                const EVP_MD *before = EVP_MD_CTX_get0_md(ctx);
                if (md) g_alg = EVP_MD_get0_name(md);  // the report names the digest the init asks for
                const bool ok = verdict(EVP_DigestInit_ex2(ctx, md, with ? p.get() : nullptr) == 1, "init");
                if (md) m.md = md;
                if (md != nullptr && md != before) {  // a new context
                    m.have_pending = m.have_applied = m.kept_open = false;
                m.kept.clear();
                    m.kept.clear();
                }
                m.params = m.kept;
                m.in.clear();
                m.squeezed.clear();
                m.after_squeeze = false;
                m.finished = false;
                m.valid = ok && !m.kept_open;
                if (!ok) {
                    m.kept_open = true;
                    break;
                }
                if (with && kept_setting(p.key)) m.have_pending = true, m.pending = p;
                else if (with) m.params.push_back(p);
                if (with && kept_now(p.key)) m.kept.push_back(p);
                m.have_applied = m.have_pending;
                if (m.have_pending) m.applied = m.pending;
                break;
            }
            case 1: {
                Param p;
                const VNR_PARAM *t = EVP_MD_CTX_get0_md(ctx) ? EVP_MD_CTX_settable_params(ctx) : EVP_MD_settable_ctx_params(m.md);
                if (!pick_param(t, in, p)) break;
                note("set " + p.key + " = " + p.text);
                if (!verdict(EVP_MD_CTX_set_params(ctx, p.get()) == 1, EVP_MD_CTX_get0_md(ctx) ? "set" : "set-nodigest"))
                    break;
                if (kept_setting(p.key)) {
                    m.have_pending = true;
                    m.pending = p;
                    break;
                }
                if ((!m.in.empty() && !kept_now(p.key)) || m.finished) m.valid = false;
                m.params.push_back(p);
                if (kept_now(p.key)) m.kept.push_back(p);
                break;
            }
            case 2: {
                size_t len = in.u8();
                const unsigned lk = in.u8() % 4;
                if (lk == 1) len = g_block;
                if (lk == 2) len += 512;
                const unsigned dr = in.u8();
                Bytes data = record(dr + 2000, len);
                if (data.empty()) data.resize(1);
                const bool null_in = lk == 3;
                note("update(" + std::to_string(null_in ? 0 : len) + (null_in ? ", null" : " bytes of record " + std::to_string(dr)) + ")");
                const bool ok = verdict(EVP_DigestUpdate(ctx, null_in ? nullptr : data.data(), null_in ? 0 : len) == 1,
                                        EVP_MD_CTX_get0_md(ctx) ? "update" : "update-nodigest");
                if (!ok || m.finished || !m.squeezed.empty()) {
                    m.valid = false;
                    break;
                }
                if (!null_in) m.in.insert(m.in.end(), data.begin(), data.begin() + static_cast<long>(len));
                break;
            }
            case 3:
            case 8: {  // finals: the fixed size, an extendable output, a squeeze
                const unsigned how = in.u8() % 3;
                size_t len = in.u8();
                if (in.u8() & 1) len = static_cast<size_t>(std::max(0, EVP_MD_get_size(m.md)));
                // The fixed-size final writes the context's size (an
                // extendable output set to more writes that much).
                const int cur = EVP_MD_CTX_get_size_ex(ctx);
                ERR_clear_queue();
                // An extendable output set to gigabytes is a valid request
                // too long to run here.
                if (how == 0 && cur > (1 << 16)) break;
                const size_t fixed = how == 0 && cur > 0 ? static_cast<size_t>(cur) : 0;
                Bytes out(std::max<size_t>({len, EVP_MAX_MD_SIZE, fixed}) + 16, 0xA5);
                bool ok;
                const bool nomd = EVP_MD_CTX_get0_md(ctx) == nullptr;
                const char *call = how == 0 ? (nomd ? "final-nodigest" : cur < 0 ? "final-nosize" : "final")
                                   : how == 1 ? "final-xof"
                                              : "squeeze";
                if (how != 2 && m.after_squeeze) call = how == 0 ? "final-after-squeeze" : "final-xof-after-squeeze";
                if (how == 2 && m.finished) call = "squeeze-after-final";
                note(std::string(call) + (how ? "(" + std::to_string(len) + ")" : ""));
                unsigned int n = 0;
                if (how == 0) {
                    const int sz = cur;
                    ok = verdict(EVP_DigestFinal_ex(ctx, out.data(), &n) == 1, call);
                    if (ok && (sz < 0 || n > static_cast<unsigned>(sz)))
                        finding(call, "wrote " + std::to_string(n) + " bytes, size " + std::to_string(sz));
                    out.resize(n);
                } else if (how == 1) {
                    ok = verdict(EVP_DigestFinalXOF(ctx, out.data(), len) == 1, call);
                    out.resize(len);
                    // The length goes in as "xoflen", which the Keccak
                    // XOFs keep for later inits.
                    if (kept_now("xoflen")) {
                        if (ok) {
                            Param x;
                            x.key = "xoflen";
                            set_int(x, VNR_PARAM_UNSIGNED_INTEGER, sizeof(size_t), static_cast<int64_t>(len));
                            x.text = std::to_string(len);
                            m.kept.push_back(x);
                        } else {
                            m.kept_open = true;
                        }
                    }
                } else {
                    ok = verdict(EVP_DigestSqueeze(ctx, out.data(), len) == 1, call);
                    if (ok) m.after_squeeze = true;
                    out.resize(len);
                }
                if (ok && m.valid && !m.finished) {
                    Bytes one;
                    if (how == 2) {
                        m.squeezed.insert(m.squeezed.end(), out.begin(), out.end());
                        if (digest_oneshot(m, 1, m.squeezed.size(), one)) compare(call, m.squeezed, one);
                    } else {
                        if (digest_oneshot(m, how, len, one)) compare(call, out, one);
                        else finding(call, "the one-shot with the same settings is refused");
                    }
                }
                if (how != 2 || !ok) m.finished = true;
                if (!ok) m.valid = false;
                break;
            }
            case 4: {
                const unsigned how = in.u8() & 1;
                note(how ? "copy" : "dup");
                EVP_MD_CTX *d = nullptr;
                if (how) {
                    d = EVP_MD_CTX_new();
                    if (d && !verdict(EVP_MD_CTX_copy_ex(d, ctx) == 1, "dup")) {
                        EVP_MD_CTX_free(d);
                        d = nullptr;
                    }
                } else {
                    d = EVP_MD_CTX_dup(ctx);
                    verdict(d != nullptr, "dup");
                }
                if (d) {
                    EVP_MD_CTX_free(ctx);
                    ctx = d;
                }
                break;
            }
            case 5:
                note("get params");
                get_all(EVP_MD_CTX_gettable_params(ctx), [&](VNR_PARAM *p) { return EVP_MD_CTX_get_params(ctx, p); },
                        EVP_MD_CTX_get0_md(ctx) ? "get" : "get-nodigest");
                break;
            case 6:
                note("reset");
                verdict(EVP_MD_CTX_reset(ctx) == 1, "reset");
                m.valid = false;
                m.have_pending = m.have_applied = m.kept_open = false;
                m.kept.clear();
                break;
        }
    }
    note("free");
    EVP_MD_CTX_free(ctx);
}

// ---- MACs ------------------------------------------------------------------

struct MacModel {
    bool valid = false;     // an init went through and the stream is whole
    bool key_fresh = false; // the key was given after the last setting
    bool have_key = false;
    unsigned keyrec = 0;
    size_t keylen = 0;
    std::vector<Param> params;  // every setting but the key, in order
    bool iv_set = false;        // an IV set since the last final (GMAC)
    bool xof_open = false;      // a refused EVP_MAC_finalXOF may have left "xof" on
    Bytes in;
};

// GMAC takes its IV per message: without one set since the last final the
// GCM cipher makes a random one, so there is nothing to compare.
bool needs_iv(const std::string &mac) { return mac == "GMAC"; }

bool mac_oneshot(EVP_MAC *mac, const MacModel &m, size_t outsize, int xof, Bytes &out) {
    EVP_MAC_CTX *ctx = EVP_MAC_CTX_new(mac);
    bool ok = ctx != nullptr;
    for (const Param &p0 : m.params) {
        Param p = p0;
        ok = ok && EVP_MAC_CTX_set_params(ctx, p.get()) == 1;
    }
    const Bytes key = record(m.keyrec, std::max<size_t>(m.keylen, 1));
    ok = ok && EVP_MAC_init(ctx, m.have_key ? key.data() : nullptr, m.keylen, nullptr) == 1;
    ok = ok && EVP_MAC_update(ctx, m.in.data(), m.in.size()) == 1;
    out.assign(outsize + 16, 0xA5);  // as the sequence's buffer: a MAC may write less
    size_t n = 0;
    if (xof)
        ok = ok && EVP_MAC_finalXOF(ctx, out.data(), outsize) == 1, n = outsize;
    else
        ok = ok && EVP_MAC_final(ctx, out.data(), &n, outsize) == 1;
    out.resize(n);
    EVP_MAC_CTX_free(ctx);
    ERR_clear_queue();
    return ok;
}

void run_mac(Input &in, unsigned index) {
    Algs &a = algs();
    EVP_MAC *mac = a.macs[index % a.macs.size()];
    MacModel m;
    EVP_MAC_CTX *ctx = EVP_MAC_CTX_new(mac);
    if (ctx == nullptr) return;
    for (int step = 0; step < 48 && !in.done(); ++step) {
        const size_t bs = EVP_MAC_CTX_get_block_size(ctx);
        g_block = bs ? bs : 16;
        const unsigned op = in.u8() % 8;
        switch (op) {
            case 0: {
                const unsigned f = in.u8(), kr = in.u8();
                size_t kl = in.u8() % 80;
                if (f & 2) kl = 16;
                if (f & 4) kl = 32;
                const Bytes key = record(kr, std::max<size_t>(kl, 1));
                const bool k = f & 1;
                note(k ? "init(key " + std::to_string(kr) + ", " + std::to_string(kl) + " bytes)" : "init(no key)");
                const bool ok = verdict(EVP_MAC_init(ctx, k ? key.data() : nullptr, kl, nullptr) == 1, "init");
                m.in.clear();
                m.valid = ok;
                if (!ok) {
                    m.key_fresh = false;  // what a refused key leaves is open
                    break;
                }
                // GMAC over GCM: an init without key leaves a message begun
                // running (the GCM state keeps its IV), so the stream is open.
                if (!k && needs_iv(g_alg)) m.valid = false;
                if (k) {
                    // The init key supersedes a key setting.
                    m.params.erase(std::remove_if(m.params.begin(), m.params.end(),
                                                  [](const Param &p) { return p.key == "key"; }),
                                   m.params.end());
                    m.have_key = true, m.keyrec = kr, m.keylen = kl, m.key_fresh = true;
                }
                break;
            }
            case 1: {
                Param p;
                if (!pick_param(EVP_MAC_CTX_settable_params(ctx), in, p)) break;
                note("set " + p.key + " = " + p.text);
                const bool ok = verdict(EVP_MAC_CTX_set_params(ctx, p.get()) == 1, "set");
                if (!ok) {
                    if (p.key == "key") m.key_fresh = false;
                    break;
                }
                if (p.key == "key" && p.type == VNR_PARAM_OCTET_STRING && !p.null_data) {
                    // The key as a setting, kept for the next init without
                    // key: the one-shot replays the setting in its place.
                    m.valid = false;
                    m.have_key = false;
                    m.keylen = 0;
                    m.key_fresh = true;
                    m.params.push_back(p);
                    break;
                }
                m.params.push_back(p);
                if (p.key == "iv") m.iv_set = true;
                // A cipher set starts the GCM context afresh: the IV set
                // before is gone, and a final would draw a random one.
                if (p.key == "cipher") m.iv_set = false;
                m.key_fresh = false;
                m.valid = false;  // a setting after init: its effect on this stream is open
                break;
            }
            case 2: {
                size_t len = in.u8();
                if (in.u8() & 1) len += 300;
                const unsigned dr = in.u8();
                Bytes data = record(dr + 2000, len);
                if (data.empty()) data.resize(1);
                note("update(" + std::to_string(len) + " bytes of record " + std::to_string(dr) + ")");
                if (!verdict(EVP_MAC_update(ctx, data.data(), len) == 1, "update")) {
                    m.valid = false;
                    break;
                }
                m.in.insert(m.in.end(), data.begin(), data.begin() + static_cast<long>(len));
                break;
            }
            case 3:
            case 7: {
                const unsigned f = in.u8();
                const size_t macsize = EVP_MAC_CTX_get_mac_size(ctx);
                size_t outsize = macsize;
                switch (f % 5) {
                    case 0: outsize = 0; break;
                    case 1: outsize = macsize ? macsize - 1 : 0; break;
                    case 2: outsize = macsize + 64; break;
                    case 3: outsize = in.u8(); break;
                    default: break;
                }
                const bool xof = op == 7;
                Bytes out(outsize + 16, 0xA5);
                size_t n = 0;
                note(std::string(xof ? "final-xof(" : "final(") + std::to_string(outsize) + ")");
                bool ok;
                if (xof) {
                    ok = verdict(EVP_MAC_finalXOF(ctx, out.data(), outsize) == 1, "final-xof");
                    n = outsize;
                } else {
                    ok = verdict(EVP_MAC_final(ctx, out.data(), &n, outsize) == 1, "final");
                    if (ok && n > outsize) finding("final", "wrote " + std::to_string(n) + " bytes into " + std::to_string(outsize));
                }
                // EVP_MAC_finalXOF turns on "xof", which the context keeps.
                if (xof) {
                    if (ok) {
                        Param x;
                        x.key = "xof";
                        set_int(x, VNR_PARAM_INTEGER, sizeof(int), 1);
                        x.text = "1";
                        m.params.push_back(x);
                    } else {
                        m.xof_open = true;  // whether it took is open
                    }
                }
                if (ok) {
                    out.resize(n);
                    // A key given after the settings, an init after it, the
                    // stream whole: the one-shot must agree.
                    if (m.valid && m.key_fresh && !m.xof_open && (m.iv_set || !needs_iv(g_alg))) {
                        Bytes one;
                        if (mac_oneshot(mac, m, outsize, xof, one)) compare("final", out, one);
                        else finding("final", "the one-shot with the same settings is refused");
                    }
                }
                m.valid = false;
                m.iv_set = false;
                break;
            }
            case 4: {
                note("dup");
                EVP_MAC_CTX *d = EVP_MAC_CTX_dup(ctx);
                if (verdict(d != nullptr, "dup")) {
                    EVP_MAC_CTX_free(ctx);
                    ctx = d;
                }
                break;
            }
            case 5:
                note("get params");
                get_all(EVP_MAC_CTX_gettable_params(ctx), [&](VNR_PARAM *p) { return EVP_MAC_CTX_get_params(ctx, p); }, "get");
                break;
            case 6: {  // a new context of another MAC
                mac = a.macs[in.u16() % a.macs.size()];
                g_alg = EVP_MAC_get0_name(mac);
                note(std::string("new context of ") + g_alg);
                EVP_MAC_CTX *d = EVP_MAC_CTX_new(mac);
                if (!verdict(d != nullptr, "new")) break;
                EVP_MAC_CTX_free(ctx);
                ctx = d;
                m = MacModel();
                break;
            }
        }
    }
    note("free");
    EVP_MAC_CTX_free(ctx);
}

// ---- key derivations -------------------------------------------------------

bool kdf_oneshot(EVP_KDF *kdf, const std::vector<Param> &params, size_t len, Bytes &out) {
    EVP_KDF_CTX *ctx = EVP_KDF_CTX_new(kdf);
    bool ok = ctx != nullptr;
    for (const Param &p0 : params) {
        Param p = p0;
        ok = ok && EVP_KDF_CTX_set_params(ctx, p.get()) == 1;
    }
    out.assign(std::max<size_t>(len, 1), 0xA5);  // as the sequence's buffer: PVKKDF writes one digest
    ok = ok && EVP_KDF_derive(ctx, out.data(), len, nullptr) == 1;
    out.resize(len);
    EVP_KDF_CTX_free(ctx);
    ERR_clear_queue();
    return ok;
}

void run_kdf(Input &in, unsigned index) {
    Algs &a = algs();
    EVP_KDF *kdf = a.kdfs[index % a.kdfs.size()];
    EVP_KDF_CTX *ctx = EVP_KDF_CTX_new(kdf);
    if (ctx == nullptr) return;
    std::vector<Param> params;
    bool valid = true;
    // HMAC-DRBG-KDF: each derive goes on with the generator's stream, which
    // a new entropy or nonce starts again.
    bool streamed = false;
    const bool stream_kdf = g_alg == "HMAC-DRBG-KDF";
    // The KDFs with a work bound take a few derivations an input, each with
    // its one-shot twin: fifty scrypt derivations at the starting N took
    // ten seconds, a slow unit.
    const bool bounded = match("*SCRYPT", g_alg) || match("PBKDF*", g_alg) || match("PKCS12KDF", g_alg) ||
                         match("ARGON2*", g_alg);
    int derives = 0;
    const auto start = [&] {
        for (const Cap &c : kStart) {
            if (!match(c.alg, g_alg)) continue;
            Param p;
            p.key = c.param;
            set_int(p, VNR_PARAM_UNSIGNED_INTEGER, sizeof(uint64_t), static_cast<int64_t>(c.max));
            p.text = std::to_string(c.max);
            if (EVP_KDF_CTX_set_params(ctx, p.get()) == 1) params.push_back(p);
            ERR_clear_queue();
        }
    };
    start();
    for (int step = 0; step < 48 && !in.done(); ++step) {
        g_block = 16;
        const unsigned op = in.u8() % 6;
        switch (op) {
            case 0:
            case 1: {
                Param p;
                if (!pick_param(EVP_KDF_CTX_settable_params(ctx), in, p)) break;
                note("set " + p.key + " = " + p.text);
                if (verdict(EVP_KDF_CTX_set_params(ctx, p.get()) == 1, "set")) {
                    params.push_back(p);
                    if (p.key == "entropy" || p.key == "nonce") streamed = false;
                } else {
                    // What a refused setting left is open: Argon2 wipes the
                    // old bytes first, a holder lets its digest go.
                    valid = false;
                }
                break;
            }
            case 2: {
                size_t len = in.u8();
                switch (in.u8() % 4) {
                    case 0: len = 0; break;
                    case 1: len = 32; break;
                    case 2: len += 256; break;
                    default: break;
                }
                Param p;
                const bool with = (in.u8() & 3) == 0 && pick_param(EVP_KDF_CTX_settable_params(ctx), in, p);
                if (bounded && ++derives > 3) break;
                note("derive(" + std::to_string(len) + (with ? ", " + p.key + " = " + p.text : "") + ")");
                Bytes out(std::max<size_t>(len, 1), 0xA5);
                const bool ok = verdict(EVP_KDF_derive(ctx, len ? out.data() : nullptr, len, with ? p.get() : nullptr) == 1,
                                        "derive");
                if (with) {
                    if (ok) params.push_back(p);
                    else valid = false;  // whether the setting took is open
                }
                if (ok && valid && !streamed && len) {
                    out.resize(len);
                    Bytes one;
                    if (kdf_oneshot(kdf, params, len, one)) compare("derive", out, one);
                    else finding("derive", "the one-shot with the same settings is refused");
                }
                if (ok && stream_kdf) streamed = true;
                break;
            }
            case 3: {
                note("dup");
                EVP_KDF_CTX *d = EVP_KDF_CTX_dup(ctx);
                if (verdict(d != nullptr, "dup")) {
                    EVP_KDF_CTX_free(ctx);
                    ctx = d;
                }
                break;
            }
            case 4:
                note("get params");
                get_all(EVP_KDF_CTX_gettable_params(ctx), [&](VNR_PARAM *p) { return EVP_KDF_CTX_get_params(ctx, p); }, "get");
                {
                    ERR_clear_queue();
                    (void)EVP_KDF_CTX_get_kdf_size(ctx);
                    ERR_clear_queue();
                }
                break;
            case 5:
                note("reset");
                EVP_KDF_CTX_reset(ctx);
                params.clear();
                streamed = false;
                start();
                valid = true;
                break;
        }
    }
    note("free");
    EVP_KDF_CTX_free(ctx);
}

// ---- random generators -----------------------------------------------------

// The parent of a DRBG: TEST-RAND with its deterministic generator.
EVP_RAND_CTX *test_parent() {
    EVP_RAND_CTX *p = EVP_RAND_CTX_new(algs().test_rand, nullptr);
    if (!p) return nullptr;
    unsigned strength = 1024, gen = 1;
    VNR_PARAM ps[3] = {VNR_PARAM_make_uint("strength", &strength), VNR_PARAM_make_uint("generate", &gen),
                       VNR_PARAM_make_end()};
    if (EVP_RAND_CTX_set_params(p, ps) != 1 || EVP_RAND_instantiate(p, 0, 0, nullptr, 0, nullptr) != 1) {
        EVP_RAND_CTX_free(p);
        ERR_clear_queue();
        return nullptr;
    }
    return p;
}

struct RandCall {
    unsigned strength = 0;
    int pr = 0;
    Bytes pers;
};

bool rand_oneshot(EVP_RAND *rand, bool with_parent, const std::vector<Param> &params, const RandCall &inst,
                  const RandCall &gen, size_t len, Bytes &out) {
    EVP_RAND_CTX *parent = with_parent ? test_parent() : nullptr;
    EVP_RAND_CTX *ctx = (parent || !with_parent) ? EVP_RAND_CTX_new(rand, parent) : nullptr;
    bool ok = ctx != nullptr;
    for (const Param &p0 : params) {
        Param p = p0;
        ok = ok && EVP_RAND_CTX_set_params(ctx, p.get()) == 1;
    }
    ok = ok && EVP_RAND_instantiate(ctx, inst.strength, inst.pr, inst.pers.data(), inst.pers.size(), nullptr) == 1;
    out.assign(std::max<size_t>(len, 1), 0);
    ok = ok && EVP_RAND_generate(ctx, out.data(), len, gen.strength, gen.pr, gen.pers.data(), gen.pers.size()) == 1;
    out.resize(len);
    EVP_RAND_CTX_free(ctx);
    EVP_RAND_CTX_free(parent);
    ERR_clear_queue();
    return ok;
}

void run_rand(Input &in, unsigned index) {
    Algs &a = algs();
    EVP_RAND *rand = a.rands[index % a.rands.size()];
    const std::string name = EVP_RAND_get0_name(rand);
    const bool with_parent = name != "TEST-RAND" && name != "SEED-SRC" && name != "JITTER";
    EVP_RAND_CTX *parent = with_parent ? test_parent() : nullptr;
    if (with_parent && !parent) return;
    EVP_RAND_CTX *ctx = EVP_RAND_CTX_new(rand, parent);
    if (!ctx) {
        EVP_RAND_CTX_free(parent);
        return;
    }
    std::vector<Param> params;
    bool fresh = true;  // nothing generated since the first instantiation
    int instantiated = 0;
    RandCall inst;
    const unsigned kStrengths[] = {0, 112, 128, 192, 256, 257, UINT_MAX};
    for (int step = 0; step < 48 && !in.done(); ++step) {
        g_block = 16;
        const unsigned op = in.u8() % 9;
        switch (op) {
            case 0: {
                RandCall c;
                c.strength = kStrengths[in.u8() % 7];
                c.pr = in.u8() & 1;
                c.pers = record(in.u8() + 5000, in.u8() % 80);
                note("instantiate(strength " + std::to_string(c.strength) + ", pr " + std::to_string(c.pr) + ", " +
                     std::to_string(c.pers.size()) + " bytes)");
                const bool ok = verdict(
                    EVP_RAND_instantiate(ctx, c.strength, c.pr, c.pers.data(), c.pers.size(), nullptr) == 1, "instantiate");
                if (ok && instantiated++ == 0) inst = c;
                else fresh = false;
                break;
            }
            case 1: {
                Param p;
                if (!pick_param(EVP_RAND_CTX_settable_params(ctx), in, p)) break;
                note("set " + p.key + " = " + p.text);
                if (verdict(EVP_RAND_CTX_set_params(ctx, p.get()) == 1, "set")) {
                    if (instantiated) fresh = false;
                    params.push_back(p);
                }
                break;
            }
            case 2: {
                RandCall g;
                g.strength = kStrengths[in.u8() % 7];
                g.pr = in.u8() & 1;
                g.pers = record(in.u8() + 6000, in.u8() % 40);
                size_t len = in.u8();
                if (in.u8() & 1) len += 1000;
                Bytes out(std::max<size_t>(len, 1), 0xA5);
                note("generate(" + std::to_string(len) + ", strength " + std::to_string(g.strength) + ", pr " +
                     std::to_string(g.pr) + ", " + std::to_string(g.pers.size()) + " bytes)");
                const bool ok = verdict(EVP_RAND_generate(ctx, out.data(), len, g.strength, g.pr, g.pers.data(),
                                                          g.pers.size()) == 1,
                                        "generate");
                if (ok && fresh && instantiated == 1 && with_parent) {
                    out.resize(len);
                    Bytes one;
                    if (rand_oneshot(rand, with_parent, params, inst, g, len, one)) compare("generate", out, one);
                    else finding("generate", "the one-shot with the same settings is refused");
                }
                fresh = false;
                break;
            }
            case 3: {
                const int pr = in.u8() & 1;
                const Bytes ent = record(in.u8() + 7000, in.u8() % 80), add = record(in.u8() + 8000, in.u8() % 40);
                note("reseed(pr " + std::to_string(pr) + ", " + std::to_string(ent.size()) + " + " +
                     std::to_string(add.size()) + " bytes)");
                verdict(EVP_RAND_reseed(ctx, pr, ent.empty() ? nullptr : ent.data(), ent.size(), add.data(), add.size()) == 1,
                        "reseed");
                fresh = false;
                break;
            }
            case 4: {
                const size_t len = in.u8() % 100;
                Bytes out(std::max<size_t>(len, 1), 0xA5);
                const std::string text = "nonce(" + std::to_string(len) + ")";
                if (skip(text)) break;
                note(text);
                verdict(EVP_RAND_nonce(ctx, out.data(), len) == 1, "nonce");
                fresh = false;
                break;
            }
            case 5:
                note("uninstantiate");
                verdict(EVP_RAND_uninstantiate(ctx) == 1, "uninstantiate");
                fresh = false;
                break;
            case 6:
                note("get params");
                get_all(EVP_RAND_CTX_gettable_params(ctx), [&](VNR_PARAM *p) { return EVP_RAND_CTX_get_params(ctx, p); },
                        "get");
                ERR_clear_queue();
                (void)EVP_RAND_get_strength(ctx);
                (void)EVP_RAND_get_state(ctx);
                ERR_clear_queue();
                break;
            case 7:
                note("enable locking");
                verdict(EVP_RAND_enable_locking(ctx) == 1, "enable-locking");
                break;
            case 8:
                note("verify zeroization");
                ERR_clear_queue();
                (void)EVP_RAND_verify_zeroization(ctx);  // a verdict, not a call that fails
                ERR_clear_queue();
                break;
        }
    }
    note("free");
    EVP_RAND_CTX_free(ctx);
    EVP_RAND_CTX_free(parent);
}

// ---- key contexts ----------------------------------------------------------

// The key contexts: an RSA key in both forms, finite-field keys on their
// legacy methods, and key-less contexts for generation.
enum PkeyKind {
    kRsaLegacy, kRsaProvided, kRsaKeyless, kRsaPssKeyless,
    kDhLegacy, kDhxLegacy, kDsaLegacy, kDhKeyless, kDhxKeyless, kDsaKeyless, kEcLegacy, kEcKeyless,
    // The default provider's: contexts on its keys, and key-less contexts
    // of generation by name.
    kRsaDefault, kEcDefault, kDhDefault, kEd25519Default, kSm2Default, kRsaGen, kRsaPssGen, kEcGen, kDhGen, kDhxGen,
    kDsaGen, kX25519Gen
};
struct PkeyAlg {
    const char *name;
    PkeyKind kind;
};
constexpr PkeyAlg kPkeyAlgs[] = {
    {"RSA-legacy", kRsaLegacy},   {"RSA-provided", kRsaProvided}, {"RSA-keyless", kRsaKeyless},
    {"RSA-PSS-keyless", kRsaPssKeyless}, {"DH-legacy", kDhLegacy},  {"DHX-legacy", kDhxLegacy},
    {"DSA-legacy", kDsaLegacy},   {"DH-keyless", kDhKeyless},     {"DHX-keyless", kDhxKeyless},
    {"DSA-keyless", kDsaKeyless}, {"EC-legacy", kEcLegacy},    {"EC-keyless", kEcKeyless},
    {"RSA-default", kRsaDefault}, {"EC-default", kEcDefault},  {"DH-default", kDhDefault},
    {"ED25519-default", kEd25519Default}, {"SM2-default", kSm2Default}, {"RSA-gen", kRsaGen},
    {"RSA-PSS-gen", kRsaPssGen},  {"EC-gen", kEcGen},          {"DH-gen", kDhGen},
    {"DHX-gen", kDhxGen},         {"DSA-gen", kDsaGen},        {"X25519-gen", kX25519Gen}};

// The kinds of the default provider, and the name of their algorithm.
bool is_default(PkeyKind k) { return k >= kRsaDefault; }
const char *default_alg(PkeyKind k) {
    static const char *const kNames[] = {"RSA", "EC", "DH", "ED25519", "SM2", "RSA", "RSA-PSS",
                                         "EC",  "DH", "DHX", "DSA", "X25519"};
    return kNames[k - kRsaDefault];
}

bool is_rsa(PkeyKind k) { return k <= kRsaPssKeyless; }
bool is_default(PkeyKind k);
bool is_ec(PkeyKind k) { return k == kEcLegacy || k == kEcKeyless; }
int key_type(PkeyKind k) {
    if (is_ec(k)) return EVP_PKEY_EC;
    return k == kDhLegacy || k == kDhKeyless ? EVP_PKEY_DH : k == kDhxLegacy || k == kDhxKeyless ? EVP_PKEY_DHX : EVP_PKEY_DSA;
}
bool is_dh(PkeyKind k) { return k == kDhLegacy || k == kDhxLegacy || k == kDhKeyless || k == kDhxKeyless; }

// A 1024-bit key made by Go's crypto/rsa for this target: the private
// operations of the key contexts run many times per input, and a 2048-bit
// key would make the family the slowest by far under the sanitizers.
constexpr rsatest::TestKey kMisuseRsa1024 = {
    "aad804df8f82bd9a228d1eaecdbd23347c8b079f0e6f8ffcab61df0753e324de02263717be791d81806f06ce44eb8655a4e9528385f786fbfa7f205405ee31f47da8de66633136bfcf9d7ac8b981fa98c6e6e2c8401492b9745ea74404d35095ee47184fd126f4760681270bc6b14d37cda918cbad03b762e59fc96031e8b2db",
    "10001",
    "928a5433c68f283ecba02c4f581e01d2857963822509c081c42760fc9211e58fa05c532944b1f283203d1ba3562e87bd7284c7c814e32a9f7c500ad4c77976d28ec1baa0fb7d099b3d9f193f29168169eefe591f6186079698b8d40f5fb4140af4b772075952e9380a42465091824b6d22cace5799ebfe2b56e314d3e4cb1a71",
    "c768b0d15dcc4155f2775f8502997cf161c2374868da1acbc3c035ceba21c99cc2d29a61bd3287ed01327b07a183c6de85b0a70e8771d40cd3bcd76b145043bd",
    "db540951d941b49bc5386fe2e04bf2cf0a63ab76d47654a41ac44aee211e21ff2b226a766459b1a48e871ca6d0d9ffecf545075adea36259dcf52bf1aa566e77",
    "623ed946fde0a19c17ceea97dcd50472e4c84c76777a65d358c97d7931c96dccb74c0dd5f3e24e87dd9c22737b0732d6f5a53859773004daa1039c5adc72433d",
    "a8f2b3f72386b48c254093174db5d344def8e5d4b456ae5e76ebebd84114881599f179d6d6f82c99d8dc851a8ed8ce86866c74fcef7125ca99251683a2b5cf83",
    "bac3b98e855333c902ef65f2869c387f61966813fffbe60043fcb06bd8a32ce28a8c080bd1cb8871643ed70bc3f769c10926a8fa8c3f5e36ee3567551729d109",
    nullptr, nullptr, nullptr,
};

struct PkeyKeys {
    EVP_PKEY *legacy = nullptr;
    EVP_PKEY *provided = nullptr;
    EVP_KEYMGMT *keymgmt = nullptr;
    // Two keys of each finite-field kind (a context's own and its peer).
    EVP_PKEY *dh[2] = {}, *dhx[2] = {}, *dsa[2] = {};
    // Two P-256 keys and a P-384 key.
    EVP_PKEY *ec[2] = {}, *ec384 = nullptr;
    // The default provider's keys of kRsaDefault to kSm2Default.
    EVP_PKEY *prov[5] = {};
};

// A key of the default provider (RSA of 1024 bits, EC on P-256, DH of
// ffdhe2048).
EVP_PKEY *default_key(const char *alg) {
    EVP_PKEY_CTX *c = EVP_PKEY_CTX_new_from_name(nullptr, alg, nullptr);
    EVP_PKEY *pk = nullptr;
    if (!c || EVP_PKEY_keygen_init(c) != 1) std::abort();
    if (std::strcmp(alg, "RSA") == 0 && EVP_PKEY_CTX_set_rsa_keygen_bits(c, 1024) != 1) std::abort();
    if (std::strcmp(alg, "EC") == 0 && EVP_PKEY_CTX_ctrl_str(c, "group", "P-256") != 1) std::abort();
    if (std::strcmp(alg, "DH") == 0 && EVP_PKEY_CTX_ctrl_str(c, "group", "ffdhe2048") != 1) std::abort();
    if (EVP_PKEY_generate(c, &pk) != 1) std::abort();
    EVP_PKEY_CTX_free(c);
    return pk;
}

EVP_PKEY *ec_key(int nid) {
    EVP_PKEY *pk = EVP_PKEY_new();
    EC_KEY *ec = EC_KEY_new_by_curve_name(nid);
    if (!pk || !ec || EC_KEY_generate_key(ec) != 1 || EVP_PKEY_assign(pk, EVP_PKEY_EC, ec) != 1) std::abort();
    return pk;
}

// GnuTLS's DSA key, read from its DER.
DSA *certtool_dsa() {
    const std::string hex = dsatest::kCerttoolDsaPrivateKey;
    Bytes der(hex.size() / 2);
    for (size_t i = 0; i < der.size(); ++i)
        der[i] = static_cast<unsigned char>(VELNOR_hex_digit_value(hex[2 * i]) * 16 +
                                            VELNOR_hex_digit_value(hex[2 * i + 1]));
    const unsigned char *p = der.data();
    return d2i_DSAPrivateKey(nullptr, &p, static_cast<long>(der.size()));
}

// A fresh key of the ffdhe2048 group (x942 false) or an X9.42 DH key on
// the DSA domain, or a DSA key on it.
EVP_PKEY *ffc_key(PkeyKind kind) {
    EVP_PKEY *pk = EVP_PKEY_new();
    DSA *dsa = certtool_dsa();
    if (!pk || !dsa) std::abort();
    if (kind == kDsaLegacy) {
        if (DSA_generate_key(dsa) != 1 || EVP_PKEY_assign(pk, EVP_PKEY_DSA, dsa) != 1) std::abort();
        return pk;
    }
    DH *dh = kind == kDhLegacy ? DH_new_by_nid(OBJ_sn2nid("ffdhe2048")) : DH_new();
    if (!dh) std::abort();
    if (kind == kDhxLegacy) {
        const BIGNUM *p, *q, *g;
        DSA_get0_pqg(dsa, &p, &q, &g);
        if (DH_set0_pqg(dh, BN_dup(p), BN_dup(q), BN_dup(g)) != 1) std::abort();
    }
    DSA_free(dsa);
    if (DH_generate_key(dh) != 1 || EVP_PKEY_assign(pk, kind == kDhLegacy ? EVP_PKEY_DH : EVP_PKEY_DHX, dh) != 1)
        std::abort();
    return pk;
}

PkeyKeys &pkey_keys() {
    static PkeyKeys *k = nullptr;
    if (k != nullptr) return *k;
    k = new PkeyKeys;
    VNR_PROVIDER *prov = recprov::load(nullptr);
    if (prov == nullptr) std::abort();
    recprov::recorder(prov)->set_logging(false);
    k->legacy = recprov::legacy_rsa(kMisuseRsa1024);
    k->keymgmt = EVP_KEYMGMT_fetch(nullptr, "RSA", "provider=recording");
    k->provided = k->keymgmt ? recprov::provided_rsa(k->keymgmt, kMisuseRsa1024) : nullptr;
    if (!k->legacy || !k->provided) std::abort();
    for (int i = 0; i < 2; ++i) {
        k->dh[i] = ffc_key(kDhLegacy);
        k->dhx[i] = ffc_key(kDhxLegacy);
        k->dsa[i] = ffc_key(kDsaLegacy);
        k->ec[i] = ec_key(415);
    }
    k->ec384 = ec_key(715);
    for (int i = 0; i < 5; ++i) k->prov[i] = default_key(default_alg(static_cast<PkeyKind>(kRsaDefault + i)));
    ERR_clear_queue();
    return *k;
}

EVP_PKEY_CTX *pkey_ctx_new(PkeyKind kind) {
    PkeyKeys &k = pkey_keys();
    if (kind >= kRsaGen) return EVP_PKEY_CTX_new_from_name(nullptr, default_alg(kind), nullptr);
    if (is_default(kind)) return EVP_PKEY_CTX_new_from_pkey(nullptr, k.prov[kind - kRsaDefault], nullptr);
    switch (kind) {
        case kRsaLegacy: return EVP_PKEY_CTX_new(k.legacy, nullptr);
        case kRsaProvided: return EVP_PKEY_CTX_new_from_pkey(nullptr, k.provided, nullptr);
        case kRsaKeyless: return EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr);
        case kRsaPssKeyless: return EVP_PKEY_CTX_new_id(EVP_PKEY_RSA_PSS, nullptr);
        case kDhLegacy: return EVP_PKEY_CTX_new(k.dh[0], nullptr);
        case kDhxLegacy: return EVP_PKEY_CTX_new(k.dhx[0], nullptr);
        case kDsaLegacy: return EVP_PKEY_CTX_new(k.dsa[0], nullptr);
        case kDhKeyless: return EVP_PKEY_CTX_new_id(EVP_PKEY_DH, nullptr);
        case kDhxKeyless: return EVP_PKEY_CTX_new_id(EVP_PKEY_DHX, nullptr);
        case kEcLegacy: return EVP_PKEY_CTX_new(k.ec[0], nullptr);
        case kEcKeyless: return EVP_PKEY_CTX_new_id(EVP_PKEY_EC, nullptr);
        default: return EVP_PKEY_CTX_new_id(EVP_PKEY_DSA, nullptr);
    }
}

const char *const kPkeyCtrlTypes[] = {
    "rsa_padding_mode", "rsa_pss_saltlen", "digest",         "rsa_mgf1_md",      "rsa_oaep_md",
    "rsa_oaep_label",   "rsa_keygen_bits", "rsa_keygen_pubexp", "rsa_keygen_primes", "nonesuch", "",
};
const char *const kPkeyCtrlValues[] = {
    "pkcs1", "pss", "oaep", "none", "x931", "sslv23", "-1", "-2", "-3", "-4", "max", "auto", "digest", "auto-digestmax",
    "0",     "1",   "20",   "512",  "2048", "65537",  "3",  "SHA256", "SHA1", "SHAKE256", "nonesuch", "00ff", "",
};
// The finite-field controls, and values around their ranges (the prime
// and subprime lengths, the generator, the RFC 5114 groups, the
// generation types, the group names).
const char *const kFfcCtrlTypes[] = {
    "dh_paramgen_prime_len", "dh_rfc5114", "dh_param", "dh_paramgen_generator", "dh_paramgen_subprime_len",
    "dh_paramgen_type", "dh_pad", "dsa_paramgen_bits", "dsa_paramgen_q_bits", "dsa_paramgen_md", "digest",
    "nonesuch", "",
};
const char *const kFfcCtrlValues[] = {
    "-1",  "0",    "1",    "2",    "3",    "4",         "5",          "159",       "160",        "224",
    "256", "255",  "512",  "1024", "2048", "99999999",  "2147483647", "2147483648", "-2147483648", "0x10",
    "ffdhe2048", "modp_2048", "ffdhe8192", "dh_1024_160", "SHA256", "SHA1", "MD5", "SHAKE256", "nonesuch", "",
};

// The EC controls, and values around their ranges (curve names in the
// three spellings, the parameter encodings, digests, cofactor modes).
const char *const kEcCtrlTypes[] = {"ec_paramgen_curve", "ec_param_enc", "ecdh_kdf_md", "ecdh_cofactor_mode",
                                    "digest", "nonesuch", ""};
const char *const kEcCtrlValues[] = {"P-256", "prime256v1", "secp384r1", "sect163k1", "K-163", "SM2", "brainpoolP512t1",
                                     "explicit", "named_curve", "Explicit", "SHA256", "SHA1", "MD5", "SHAKE256",
                                     "-2", "-1", "0", "1", "2", "99999999", "nonesuch", ""};

// The text controls of the default provider's contexts: a control names a
// settable parameter itself, or is a legacy control name with the
// parameter that reports its setting (null: none).
struct TextControl {
    const char *ctrl;
    const char *param;
};
const TextControl kTextControls[] = {
    {"rsa_padding_mode", "pad-mode"}, {"rsa_pss_saltlen", "saltlen"}, {"rsa_mgf1_md", "mgf1-digest"},
    {"rsa_oaep_md", "digest"},        {"rsa_keygen_bits", nullptr},    {"rsa_keygen_primes", nullptr},
    {"rsa_keygen_pubexp", nullptr},   {"rsa_pss_keygen_md", nullptr},  {"rsa_pss_keygen_saltlen", nullptr},
    {"ec_paramgen_curve", nullptr},   {"ec_param_enc", nullptr},       {"ecdh_cofactor_mode", "ecdh-cofactor-mode"},
    {"ecdh_kdf_md", "kdf-digest"},    {"dh_param", nullptr},           {"dh_rfc5114", nullptr},
    {"dh_paramgen_type", nullptr},    {"dh_paramgen_prime_len", nullptr}, {"dh_paramgen_generator", nullptr},
    {"dh_paramgen_subprime_len", nullptr}, {"dh_pad", nullptr},        {"dsa_paramgen_bits", nullptr},
    {"dsa_paramgen_q_bits", nullptr}, {"dsa_paramgen_md", nullptr},    {"digest", "digest"},
};

// The bad values: unknown names, trailing garbage after a valid text (the
// setting's own, read back, or a number), numbers beyond every range a
// setting has, and text around a number.
const char *const kUnknownNames[] = {"no-such-name", "SHA256x", "pss1", "P-2560", "ffdhe1234", "Ed448x",
                                     "X963KDF2", "oaep ", "PSS", "RSASVE1"};
const char *const kGarbage[] = {"x", " ", "abc", ".5", "\t", "0x", "-", "e3"};
const char *const kOutOfRange[] = {"99999999999",          "-99999999999",         "2147483648",
                                   "-2147483649",          "18446744073709551616", "-9223372036854775809",
                                   "340282366920938463463374607431768211456"};

// A setting as the context reports it: its text, or its integer in
// decimal; empty when the context does not report it (or not now).
std::string setting_of(EVP_PKEY_CTX *ctx, const char *key) {
    const VNR_PARAM *d = key ? VNR_PARAM_find_const(EVP_PKEY_CTX_gettable_params(ctx), key) : nullptr;
    if (d == nullptr) return "";
    char text[256] = "";
    int64_t v = 0;
    VNR_PARAM p[2] = {d->data_type == VNR_PARAM_UTF8_STRING ? VNR_PARAM_make_utf8_string(key, text, sizeof text)
                                                            : VNR_PARAM_make_int64(key, &v),
                      VNR_PARAM_make_end()};
    if (d->data_type != VNR_PARAM_UTF8_STRING && d->data_type != VNR_PARAM_INTEGER &&
        d->data_type != VNR_PARAM_UNSIGNED_INTEGER)
        return "";
    const bool ok = EVP_PKEY_CTX_get_params(ctx, p) == 1;
    ERR_clear_queue();
    if (!ok) return "";
    return d->data_type == VNR_PARAM_UTF8_STRING ? std::string("\"") + text + "\"" : std::to_string(v);
}

// One text control with a bad value.  Oracle: a refusal leaves a reason
// (verdict); a success must have changed the setting where the context
// reports it: no bad value is the spelling of any setting, so one taken
// as success while the setting stays is a value read in part (a number
// before its garbage) or not at all (a name that leaves the old one).
void text_control(Input &in, EVP_PKEY_CTX *ctx) {
    const VNR_PARAM *settable = EVP_PKEY_CTX_settable_params(ctx);
    std::vector<TextControl> pool(std::begin(kTextControls), std::end(kTextControls));
    for (const VNR_PARAM *d = settable; d != nullptr && d->key != nullptr; ++d)
        if (d->data_type == VNR_PARAM_UTF8_STRING || d->data_type == VNR_PARAM_INTEGER ||
            d->data_type == VNR_PARAM_UNSIGNED_INTEGER)
            pool.push_back({d->key, d->key});
    const TextControl tc = pool[in.u16() % pool.size()];
    if (std::strcmp(tc.ctrl, "rsa_keygen_bits") == 0 || std::strcmp(tc.ctrl, "rsa_keygen_primes") == 0 ||
        std::strcmp(tc.ctrl, "bits") == 0 || std::strcmp(tc.ctrl, "primes") == 0)
        return;  // generation work bounds: these are set apart
    const std::string before = setting_of(ctx, tc.param);
    // The setting's own text, unquoted, as the base of trailing garbage.
    std::string base = before.size() >= 2 && before[0] == '"' ? before.substr(1, before.size() - 2) : before;
    if (base.empty()) base = std::to_string(in.u8() % 64);
    std::string value;
    switch (in.u8() % 4) {
        case 0: value = kUnknownNames[in.u8() % std::size(kUnknownNames)]; break;
        case 1: value = base + kGarbage[in.u8() % std::size(kGarbage)]; break;
        case 2: value = kOutOfRange[in.u8() % std::size(kOutOfRange)]; break;
        default: value = (in.u8() & 1 ? " " : "+") + base; break;
    }
    if (skip("text " + std::string(tc.ctrl))) return;
    note("text " + std::string(tc.ctrl) + ":" + value + (before.empty() ? "" : " (was " + before + ")"));
    const int r = EVP_PKEY_CTX_ctrl_str(ctx, tc.ctrl, value.c_str());
    if (r > 1) finding("text", "reported more than success");
    if (r == 1) {
        const std::string after = setting_of(ctx, tc.param);
        // A number beyond the int range is a value of a wider setting (a
        // size): taken again, it keeps the setting it made before.
        const bool same = before == value || before == "\"" + value + "\"";
        if (!before.empty() && after == before && !same &&
            !silent("text-kept", "accepted a bad value and kept the setting"))
            finding("text", "accepted a bad value and kept the setting");
        ERR_clear_queue();
        return;
    }
    verdict(false, "text");
}

// Output sizes relative to the answer of a size query.
size_t pick_len(Input &in, size_t want) {
    switch (in.u8() % 5) {
        case 0: return 0;
        case 1: return want ? want - 1 : 0;
        case 2: return want;
        case 3: return want + 1;
        default: return 4096;
    }
}

// A two-step operation with its size query: first with a null buffer, then
// with a buffer of a chosen size; the query must answer at least what the
// operation writes.
template <typename Op>
void sized(Input &in, const char *call, Op op) {
    size_t want = 0;
    const std::string query = std::string(call) + "-size";
    note(query);
    if (!verdict(op(nullptr, &want) == 1, query.c_str())) return;
    size_t len = pick_len(in, want);
    if (len > 8192) return;
    note(std::string(call) + "(" + std::to_string(len) + " of " + std::to_string(want) + ")");
    Bytes out(std::max<size_t>(len, 1), 0xA5);
    const bool ok = verdict(op(out.data(), &len) == 1, call);
    if (ok && len > want) finding(call, "wrote more than the size query answered");
}

// The typed finite-field settings: generation (generator, index, seed,
// prime and subprime lengths, type, RFC 5114 and named groups, the DSA
// sizes and digest) and the X9.42 derivation (padding, KDF type, key-wrap
// object, digest, output length, keying material), with their getters.
// User keying material handed over through a set0 setter: the buffer is
// the library's on 1 and freed here otherwise. A length beyond the buffer
// is the caller's overrun, not the library's: only negative and shorter
// lengths are tried beside the buffer's own.
int set0_ukm(Input &in, int v, EVP_PKEY_CTX *ctx, int (*set0)(EVP_PKEY_CTX *, unsigned char *, int)) {
    const size_t n = in.u8() % 80;
    auto *ukm = static_cast<unsigned char *>(n ? CRYPTO_alloc(n, __FILE__, __LINE__) : nullptr);
    if (ukm) std::memcpy(ukm, record(in.u8(), n).data(), n);
    const int len = in.u8() & 1 && v <= static_cast<int>(n) ? v : static_cast<int>(n);
    note("ukm length " + std::to_string(len));
    const int r = set0(ctx, ukm, len);
    if (r != 1) CRYPTO_dealloc(ukm, __FILE__, __LINE__);
    return r;
}

void ffc_typed(Input &in, EVP_PKEY_CTX *ctx, int ctx_type) {
    static const int kInts[] = {0, -2, -1, 1, 2, 3, 4, 5, 159, 160, 224, 256, 512, 1024, 2048, INT_MAX, INT_MIN};
    const int v = kInts[in.u8() % std::size(kInts)];
    const unsigned which = in.u8() % 24;
    // The key type each setter checks for:
    // 28 DH, 920 DHX, 2 either DH type, 116 DSA, 0 none.  On a legacy
    // method of another type a setter answers -1 without an error entry.
    static constexpr int kSetterType[24] = {2, 2, 2, 2, 2, 28, 920, 920, 28, 0, 920, 920,
                                            920, 2, 2, 920, 920, 116, 116, 116, 116, 0, 2, 2};
    const int want = kSetterType[which];
    const bool other = want == 2 ? ctx_type == EVP_PKEY_DSA : want != 0 && want != ctx_type;
    if (skip("ffc typed " + std::to_string(which))) return;
    note("ffc typed " + std::to_string(which) + " = " + std::to_string(v) + (other ? " [another key type]" : ""));
    static const char *const kWrapOids[] = {"2.16.840.1.101.3.4.1.5", "2.16.840.1.101.3.4.1.45",
                                            "1.2.840.113549.1.9.16.3.6", "1.2.840.113549.1.1.1"};
    int r = 0;
    switch (which) {
        case 0: r = EVP_PKEY_CTX_set_dh_paramgen_generator(ctx, v); break;
        case 1: r = EVP_PKEY_CTX_set_dh_paramgen_gindex(ctx, v); break;
        case 2: {
            const Bytes seed = record(in.u8(), in.u8() % 70);
            r = EVP_PKEY_CTX_set_dh_paramgen_seed(ctx, in.u8() & 1 ? nullptr : seed.data(), seed.size());
            break;
        }
        case 3: r = EVP_PKEY_CTX_set_dh_paramgen_pbits(ctx, v); break;
        case 4: r = EVP_PKEY_CTX_set_dh_paramgen_qbits(ctx, v); break;
        case 5: r = EVP_PKEY_CTX_set_dh_paramgen_type(ctx, v); break;
        case 6: r = EVP_PKEY_CTX_set_dh_rfc5114(ctx, v); break;
        case 7: r = EVP_PKEY_CTX_set_dhx_rfc5114(ctx, v); break;
        case 8: r = EVP_PKEY_CTX_set_dh_nid(ctx, in.u8() & 1 ? v : OBJ_sn2nid("ffdhe2048")); break;
        case 9: r = EVP_PKEY_CTX_set_dh_pad(ctx, v); break;
        case 10: r = EVP_PKEY_CTX_set_dh_kdf_type(ctx, v); break;
        case 11: {
            ASN1_OBJECT *oid = OBJ_txt2obj(kWrapOids[in.u8() % std::size(kWrapOids)], 1);
            r = EVP_PKEY_CTX_set0_dh_kdf_oid(ctx, oid);
            if (r != 1) ASN1_OBJECT_free(oid);
            break;
        }
        case 12: r = EVP_PKEY_CTX_set_dh_kdf_md(ctx, v & 1 ? EVP_sha256() : in.u8() & 1 ? EVP_sha1() : nullptr); break;
        case 13: r = EVP_PKEY_CTX_set_dh_kdf_outlen(ctx, v); break;
        case 14: r = set0_ukm(in, v, ctx, EVP_PKEY_CTX_set0_dh_kdf_ukm); break;
        case 15: {
            const int t = EVP_PKEY_CTX_get_dh_kdf_type(ctx);
            if (t == 0 || t > EVP_PKEY_DH_KDF_X9_42) finding("ffc typed", "an unknown KDF type");
            r = t > 0 ? 1 : t;
            break;
        }
        case 16: {
            ASN1_OBJECT *oid = nullptr;
            const EVP_MD *md = nullptr;
            r = EVP_PKEY_CTX_get0_dh_kdf_oid(ctx, &oid);
            if (r == 1) r = EVP_PKEY_CTX_get_dh_kdf_md(ctx, &md);
            break;
        }
        case 22: {
            int len = 0;
            r = EVP_PKEY_CTX_get_dh_kdf_outlen(ctx, &len);
            break;
        }
        case 23: {
            unsigned char *ukm = nullptr;
            const int n = EVP_PKEY_CTX_get0_dh_kdf_ukm(ctx, &ukm);
            if (n > 0 && ukm == nullptr) finding("ffc typed", "a keying-material length without the bytes");
            r = n >= 0 ? 1 : n;
            break;
        }
        case 17: r = EVP_PKEY_CTX_set_dsa_paramgen_pbits(ctx, v); break;
        case 18: r = EVP_PKEY_CTX_set_dsa_paramgen_qbits(ctx, v); break;
        case 19: r = EVP_PKEY_CTX_set_dsa_paramgen_md(ctx, v & 1 ? EVP_sha256() : in.u8() & 1 ? EVP_md5() : nullptr); break;
        case 20: r = EVP_PKEY_CTX_set_dsa_paramgen_gindex(ctx, v); break;
        default: r = EVP_PKEY_CTX_set_signature_md(ctx, v & 1 ? EVP_sha256() : in.u8() & 1 ? EVP_sha1() : EVP_md5()); break;
    }
    if (r > 1 && which != 15 && which != 23) finding("ffc typed", "reported more than success");
    if (other && r == 1) finding("ffc typed", "a setter of another key type succeeded");
    // The legacy controls refuse a value with -2 and no error entry; a
    // setter of another key type answers -1 without one.
    verdict(r == 1, r == -2                    ? "ffc typed-2"
                    : other && r == -1         ? "ffc typed-other"
                    : which == 23 && r == -1   ? "ffc typed-none"
                                               : "ffc typed");
}

// The EC settings of generation and derivation with boundary values.
void ec_typed(Input &in, EVP_PKEY_CTX *ctx) {
    static const int kInts[] = {0, -2, -1, 1, 2, 3, 32, 48, 66, 415, 715, 721, 1172, INT_MAX, INT_MIN};
    const int v = kInts[in.u8() % std::size(kInts)];
    const unsigned which = in.u8() % 12;
    if (skip("ec typed " + std::to_string(which))) return;
    note("ec typed " + std::to_string(which) + " = " + std::to_string(v));
    int r = 0;
    switch (which) {
        case 0: r = EVP_PKEY_CTX_set_ec_paramgen_curve_nid(ctx, v); break;
        case 1: r = EVP_PKEY_CTX_set_ec_param_enc(ctx, v); break;
        case 2: r = EVP_PKEY_CTX_set_ecdh_cofactor_mode(ctx, v); break;
        case 3: {
            const int m = EVP_PKEY_CTX_get_ecdh_cofactor_mode(ctx);
            if (m > 1) finding("ec typed", "a cofactor mode other than 0 or 1");
            r = m >= 0 ? 1 : m;
            break;
        }
        case 4:
            r = EVP_PKEY_CTX_set_ecdh_kdf_type(ctx, v);
            // A type of -2 is the getter's form: the answer is the type.
            if (v == -2 && r > 1) r = 1;
            break;
        case 5: {
            const int t = EVP_PKEY_CTX_get_ecdh_kdf_type(ctx);
            if (t == 0 || t > EVP_PKEY_ECDH_KDF_X9_63) finding("ec typed", "an unknown KDF type");
            r = t > 0 ? 1 : t;
            break;
        }
        case 6: r = EVP_PKEY_CTX_set_ecdh_kdf_md(ctx, v & 1 ? EVP_sha256() : in.u8() & 1 ? EVP_sha1() : nullptr); break;
        case 7: {
            const EVP_MD *md = nullptr;
            r = EVP_PKEY_CTX_get_ecdh_kdf_md(ctx, &md);
            break;
        }
        case 8: r = EVP_PKEY_CTX_set_ecdh_kdf_outlen(ctx, v); break;
        case 9: {
            int len = 0;
            r = EVP_PKEY_CTX_get_ecdh_kdf_outlen(ctx, &len);
            break;
        }
        case 10: r = set0_ukm(in, v, ctx, EVP_PKEY_CTX_set0_ecdh_kdf_ukm); break;
        default: {
            unsigned char *ukm = nullptr;
            const int n = EVP_PKEY_CTX_get0_ecdh_kdf_ukm(ctx, &ukm);
            if (n > 0 && ukm == nullptr) finding("ec typed", "a keying-material length without the bytes");
            r = n >= 0 ? 1 : n;
            break;
        }
    }
    if (r > 1 && which != 3 && which != 5) finding("ec typed", "reported more than success");
    // The legacy controls refuse a value with -2 and no error entry.
    verdict(r == 1, r == -2 ? "ec typed-2" : (which == 11 || which == 3) && r == -1 ? "ec typed-none" : "ec typed");
}

// The smallest generation sizes the methods take, set over whatever the
// input set (a work bound; the refusals of the input's values are what the
// setters were fuzzed for).
void ffc_small(EVP_PKEY_CTX *ctx, bool dh) {
    if (dh) {
        EVP_PKEY_CTX_set_dh_paramgen_pbits(ctx, 256);
    } else {
        EVP_PKEY_CTX_set_dsa_paramgen_pbits(ctx, 256);
    }
    ERR_clear_queue();
}

// The built-in legacy method of a key type, added as an application's for
// the run: a context on a DH or DSA key takes the legacy method only so.
class AddedMethod {
public:
    AddedMethod(int id, int flags) {
        const EVP_PKEY_METHOD *builtin = EVP_PKEY_meth_find(id);
        meth_ = builtin ? EVP_PKEY_meth_new(id, flags) : nullptr;
        if (meth_) EVP_PKEY_meth_copy(meth_, builtin);
        if (!meth_ || EVP_PKEY_meth_add0(meth_) != 1) std::abort();
        ERR_clear_queue();
    }
    ~AddedMethod() {
        EVP_PKEY_meth_remove(meth_);
        EVP_PKEY_meth_free(meth_);
    }
    AddedMethod(const AddedMethod &) = delete;
    AddedMethod &operator=(const AddedMethod &) = delete;

private:
    EVP_PKEY_METHOD *meth_ = nullptr;
};

void run_pkey(Input &in, unsigned index) {
    const PkeyAlg &alg = kPkeyAlgs[index % (sizeof(kPkeyAlgs) / sizeof(kPkeyAlgs[0]))];
    PkeyKeys &keys = pkey_keys();
    // The legacy contexts: the legacy RSA key method as an application's
    // for the run (a context on an RSA key is provider-backed otherwise).
    std::unique_ptr<pkeyop::LegacyRsaMethod> meth;
    if (is_rsa(alg.kind) && alg.kind != kRsaProvided) meth = std::make_unique<pkeyop::LegacyRsaMethod>();
    std::unique_ptr<AddedMethod> ffc_meth;
    if (is_default(alg.kind))
        ;  // the default provider's contexts: no legacy method
    else if (is_ec(alg.kind))
        ffc_meth = std::make_unique<AddedMethod>(EVP_PKEY_EC, 0);
    else if (alg.kind == kDsaLegacy || alg.kind == kDsaKeyless)
        ffc_meth = std::make_unique<AddedMethod>(EVP_PKEY_DSA, EVP_PKEY_FLAG_AUTOARGLEN);
    else if (alg.kind == kDhLegacy || alg.kind == kDhKeyless)
        ffc_meth = std::make_unique<AddedMethod>(EVP_PKEY_DH, 0);
    else if (!is_rsa(alg.kind))
        ffc_meth = std::make_unique<AddedMethod>(EVP_PKEY_DHX, 0);
    EVP_PKEY_CTX *ctx = pkey_ctx_new(alg.kind);
    if (!verdict(ctx != nullptr, "new")) return;
    Bytes sig;
    Bytes tbs = record(7, 32);
    // Work bound: a generation takes long under the sanitizers: one per
    // input.
    int costly = 0;
    // The finite-field private operations (a 2048-bit exponentiation each)
    // and the key checks are bounded too.
    int exps = 0, pairwise = 0;
    for (int step = 0; step < 48 && !in.done(); ++step) {
        g_block = 32;
        const unsigned op = in.u8() % 12;
        switch (op) {
            case 0: {
                static const char *const kInits[] = {"sign_init",   "verify_init",      "verify_recover_init",
                                                     "encrypt_init", "decrypt_init",     "derive_init",
                                                     "encapsulate_init", "decapsulate_init", "keygen_init",
                                                     "paramgen_init", "sign_message_init", "verify_message_init"};
                const unsigned which = in.u8() % 12;
                note(kInits[which]);
                int r = 0;
                switch (which) {
                    case 0: r = EVP_PKEY_sign_init(ctx); break;
                    case 1: r = EVP_PKEY_verify_init(ctx); break;
                    case 2: r = EVP_PKEY_verify_recover_init(ctx); break;
                    case 3: r = EVP_PKEY_encrypt_init(ctx); break;
                    case 4: r = EVP_PKEY_decrypt_init(ctx); break;
                    case 5: r = EVP_PKEY_derive_init(ctx); break;
                    case 6: r = EVP_PKEY_encapsulate_init(ctx, nullptr); break;
                    case 7: r = EVP_PKEY_decapsulate_init(ctx, nullptr); break;
                    case 8: r = EVP_PKEY_keygen_init(ctx); break;
                    case 9: r = EVP_PKEY_paramgen_init(ctx); break;
                    case 10: r = EVP_PKEY_sign_message_init(ctx, nullptr, nullptr); break;
                    default: r = EVP_PKEY_verify_message_init(ctx, nullptr, nullptr); break;
                }
                verdict(r == 1, "init");
                break;
            }
            case 1:
            case 2: {
                Param p;
                if (!pick_param(EVP_PKEY_CTX_settable_params(ctx), in, p)) break;
                if (p.key == "bits" || p.key == "primes") break;  // generation work bounds: set below
                if (p.key == "pbits" || p.key == "qbits") break;
                note("set " + p.key + " = " + p.text);
                verdict(EVP_PKEY_CTX_set_params(ctx, p.get()) == 1, "set");
                break;
            }
            case 3: {
                if (is_default(alg.kind)) {
                    text_control(in, ctx);
                    break;
                }
                const bool rsa = is_rsa(alg.kind), ec = is_ec(alg.kind);
                const char *type = rsa ? kPkeyCtrlTypes[in.u8() % std::size(kPkeyCtrlTypes)]
                                   : ec ? kEcCtrlTypes[in.u8() % std::size(kEcCtrlTypes)]
                                        : kFfcCtrlTypes[in.u8() % std::size(kFfcCtrlTypes)];
                const char *value = rsa ? kPkeyCtrlValues[in.u8() % std::size(kPkeyCtrlValues)]
                                    : ec ? kEcCtrlValues[in.u8() % std::size(kEcCtrlValues)]
                                         : kFfcCtrlValues[in.u8() % std::size(kFfcCtrlValues)];
                if (std::strcmp(type, "rsa_keygen_bits") == 0 || std::strcmp(type, "rsa_keygen_primes") == 0) break;
                note(std::string("ctrl_str ") + type + ":" + value);
                const int r = EVP_PKEY_CTX_ctrl_str(ctx, type, value);
                if (r > 1) finding("ctrl_str", "reported more than success");
                // dh_paramgen_type sets through a control of the plain DH
                // type, which an X9.42 DH method answers -1 without an entry.
                const bool other = r == -1 && key_type(alg.kind) == EVP_PKEY_DHX &&
                                   std::strcmp(type, "dh_paramgen_type") == 0;
                verdict(r == 1, !rsa && r == -2 ? "ctrl_str-2" : other ? "ctrl_str-other" : "ctrl_str");
                break;
            }
            case 4: {
                if (is_default(alg.kind)) {
                    text_control(in, ctx);
                    break;
                }
                if (is_ec(alg.kind)) {
                    ec_typed(in, ctx);
                    break;
                }
                if (!is_rsa(alg.kind)) {
                    ffc_typed(in, ctx, key_type(alg.kind));
                    break;
                }
                static const int kInts[] = {0, -1, -2, -3, -4, 1, 2, 3, 4, 5, 6, 20, 32, 64, 512, 1024, INT_MAX, INT_MIN};
                const int v = kInts[in.u8() % (sizeof(kInts) / sizeof(kInts[0]))];
                const unsigned which = in.u8() % 5;
                note("typed " + std::to_string(which) + " = " + std::to_string(v));
                int r = 0;
                switch (which) {
                    case 0: r = EVP_PKEY_CTX_set_rsa_padding(ctx, v); break;
                    case 1: r = EVP_PKEY_CTX_set_rsa_pss_saltlen(ctx, v); break;
                    case 2: r = EVP_PKEY_CTX_set_signature_md(ctx, v & 1 ? EVP_sha256() : EVP_sha1()); break;
                    case 3: r = EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, v & 1 ? EVP_sha256() : EVP_sha512()); break;
                    default: r = EVP_PKEY_CTX_set_rsa_oaep_md(ctx, v & 1 ? EVP_sha256() : EVP_sha1()); break;
                }
                verdict(r == 1, "typed");
                break;
            }
            case 5: {
                const size_t n = std::array<size_t, 5>{0, 20, 32, 64, 300}[in.u8() % 5];
                tbs = record(in.u8(), n);
                if (!is_rsa(alg.kind) && ++exps > 6) break;
                sized(in, "sign", [&](unsigned char *out, size_t *len) {
                    const int r = EVP_PKEY_sign(ctx, out, len, tbs.data(), tbs.size());
                    if (r == 1 && out) sig.assign(out, out + *len);
                    return r;
                });
                break;
            }
            case 6: {
                if (in.u8() & 1) sig = record(in.u8(), in.u8() & 1 ? 128 : in.u8());
                if (!is_rsa(alg.kind) && ++exps > 6) break;
                note("verify(" + std::to_string(sig.size()) + ")");
                verdict(EVP_PKEY_verify(ctx, sig.data(), sig.size(), tbs.data(), tbs.size()) == 1, "verify");
                break;
            }
            case 7: {
                note("verify_recover");
                sized(in, "verify_recover", [&](unsigned char *out, size_t *len) {
                    return EVP_PKEY_verify_recover(ctx, out, len, sig.data(), sig.size());
                });
                break;
            }
            case 8: {
                const Bytes msg = record(in.u8(), std::array<size_t, 5>{0, 1, 32, 62, 128}[in.u8() % 5]);
                const bool enc = in.u8() & 1;
                sized(in, enc ? "encrypt" : "decrypt", [&](unsigned char *out, size_t *len) {
                    return enc ? EVP_PKEY_encrypt(ctx, out, len, msg.data(), msg.size())
                               : EVP_PKEY_decrypt(ctx, out, len, msg.data(), msg.size());
                });
                break;
            }
            case 9: {
                const unsigned which = in.u8() % 4;
                if (which == 0) {
                    EVP_PKEY *peer = alg.kind == kRsaProvided ? keys.provided : keys.legacy;
                    if (is_ec(alg.kind)) {
                        // A peer on the same curve, on another curve, or a DSA key.
                        const unsigned w = in.u8() % 3;
                        peer = w == 0 ? keys.ec[1] : w == 1 ? keys.ec384 : keys.dsa[1];
                    } else if (!is_rsa(alg.kind)) {
                        // A peer of the same group, of the other group, or a DSA key.
                        const unsigned w = in.u8() % 3;
                        peer = w == 2 ? keys.dsa[1] : (w == 0) == (alg.kind == kDhxLegacy || alg.kind == kDhxKeyless)
                                                          ? keys.dhx[1]
                                                          : keys.dh[1];
                    }
                    note("set_peer");
                    verdict(EVP_PKEY_derive_set_peer(ctx, peer) == 1, "set_peer");
                } else if (which == 1) {
                    if (!is_rsa(alg.kind) && ++exps > 6) break;
                    // The legacy EC method with the X9.63 KDF has a silent
                    // refusal of its own (a length other than the KDF's).
                    // Every step before this one ended with an empty queue.
                    const bool x963 = alg.kind == kEcLegacy &&
                                      EVP_PKEY_CTX_get_ecdh_kdf_type(ctx) == EVP_PKEY_ECDH_KDF_X9_63;
                    ERR_clear_queue();
                    sized(in, x963 ? "derive-x963" : "derive",
                          [&](unsigned char *out, size_t *len) { return EVP_PKEY_derive(ctx, out, len); });
                } else if (which == 2) {
                    size_t wlen = 0, klen = 0;
                    note("encapsulate-size");
                    if (!verdict(EVP_PKEY_encapsulate(ctx, nullptr, &wlen, nullptr, &klen) == 1, "encapsulate-size"))
                        break;
                    if (wlen > 8192 || klen > 8192) finding("encapsulate-size", "an implausible size");
                    Bytes w(wlen + 1), k(klen + 1);
                    note("encapsulate");
                    verdict(EVP_PKEY_encapsulate(ctx, w.data(), &wlen, k.data(), &klen) == 1, "encapsulate");
                } else {
                    const Bytes w = record(in.u8(), std::array<size_t, 4>{0, 1, 127, 128}[in.u8() % 4]);
                    sized(in, "decapsulate", [&](unsigned char *out, size_t *len) {
                        return EVP_PKEY_decapsulate(ctx, out, len, w.data(), w.size());
                    });
                }
                break;
            }
            case 10: {
                const unsigned which = in.u8() % 3;
                if (which == 0) {
                    note("dup");
                    EVP_PKEY_CTX *d = EVP_PKEY_CTX_dup(ctx);
                    if (verdict(d != nullptr, "dup")) {
                        EVP_PKEY_CTX_free(ctx);
                        ctx = d;
                    }
                } else if (which == 1) {
                    note("get params");
                    get_all(EVP_PKEY_CTX_gettable_params(ctx), [&](VNR_PARAM *p) { return EVP_PKEY_CTX_get_params(ctx, p); },
                            "get");
                } else {
                    // Generation at a size the sanitizers finish in time.
                    if (++costly > 1) break;
                    note("generate(512)");
                    if (is_default(alg.kind)) {
                        // The default provider's generations that finish
                        // in time: RSA of 512 bits, P-256 and X25519 keys.
                        const PkeyKind k = alg.kind;
                        if (k != kRsaGen && k != kRsaPssGen && k != kEcGen && k != kX25519Gen) break;
                        if (k == kEcGen) EVP_PKEY_CTX_ctrl_str(ctx, "group", "P-256");
                        if ((k == kRsaGen || k == kRsaPssGen) && EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, 512) != 1) {
                            ERR_clear_queue();
                            break;
                        }
                        ERR_clear_queue();
                    } else if (is_ec(alg.kind)) {
                        EVP_PKEY_CTX_set_ec_paramgen_curve_nid(ctx, 415);
                        ERR_clear_queue();
                    } else if (!is_rsa(alg.kind)) {
                        ffc_small(ctx, is_dh(alg.kind));
                    } else if (EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, 512) != 1) {
                        ERR_clear_queue();
                        break;
                    }
                    EVP_PKEY *made = nullptr;
                    verdict(EVP_PKEY_generate(ctx, &made) == 1, "generate");
                    EVP_PKEY_free(made);
                }
                break;
            }
            default: {
                // The full and private checks test the primes (seconds under
                // the sanitizers): the target makes the cheap ones, the key
                // check tests take the rest.
                const unsigned which = std::array<unsigned, 3>{1, 2, 4}[in.u8() % 3];
                // The check of the 2048-bit DSA domain tests its primes
                // (seconds under the sanitizers): the key check tests take it.
                if ((alg.kind == kDhxLegacy || alg.kind == kDsaLegacy) && which == 2) break;
                // Each check is a private operation or more; an RSA pairwise
                // check takes half a second under the sanitizers: one per input.
                if (++exps > 6 || (is_rsa(alg.kind) && which == 4 && ++pairwise > 1)) break;
                static const char *const kChecks[] = {"check", "public_check", "param_check", "private_check",
                                                      "pairwise_check"};
                note(kChecks[which]);
                int r = 0;
                switch (which) {
                    case 1: r = EVP_PKEY_public_check(ctx); break;
                    case 2: r = EVP_PKEY_param_check(ctx); break;
                    default: r = EVP_PKEY_pairwise_check(ctx); break;
                }
                verdict(r == 1, "check");
                break;
            }
        }
    }
    note("free");
    EVP_PKEY_CTX_free(ctx);
}

// ---- post-quantum keys -----------------------------------------------------

// The ML-KEM, ML-DSA and SLH-DSA cores, which the providers reach: their
// keys through every call in any order (new, seeds, parses, generation,
// encodings, duplicates, comparison, clearing), with exact, short and long
// lengths, altered encodings and contexts of 255 and 256 bytes.  These
// cores answer with their return value alone (the providers raise), so the
// oracle is the calls' own contract:
//   - an encapsulation decapsulates to its secret under a key that holds the
//     private part, and a signature verifies under the key that made it;
//   - no call succeeds with a length other than the exact one, a context
//     over 255 bytes, an altered signature, or an encoding the checks
//     refuse (a coefficient of q, an altered H(ek) or tr);
//   - a refused parse leaves the key without material; a parse writes back
//     its input; a duplicate holds only the parts its selection asks for and
//     equals its source in them.
// SLH-DSA runs on its two fast 128-bit sets, verifying one stored signature
// per input (signing takes seconds under the sanitizers; the sign calls made
// here are the refused ones).
const char *const kPqAlgs[] = {"ML-KEM-512", "ML-KEM-768", "ML-KEM-1024", "ML-DSA-44", "ML-DSA-65",
                               "ML-DSA-87",  "SLH-DSA-SHA2-128f", "SLH-DSA-SHAKE-128f"};
constexpr unsigned kPqCount = sizeof(kPqAlgs) / sizeof(kPqAlgs[0]);

// Exact, one short, one long, empty or far too long.
size_t pq_len(Input &in, size_t exact) {
    switch (in.u8() % 6) {
        case 0: return exact ? exact - 1 : 0;
        case 1: return exact + 1;
        case 2: return 0;
        case 3: return 5000;
        default: return exact;
    }
}

// An encoding, perhaps with one byte changed.
Bytes pq_alter(Input &in, Bytes b) {
    if (!b.empty() && in.u8() % 3 == 0) b[in.u16() % b.size()] ^= static_cast<unsigned char>(1u << (in.u8() % 8));
    return b;
}

// ML-KEM.  Reference: a key generated once from a fixed seed.
struct KemRef {
    Bytes pub, prv, ctext, secret;
};

const KemRef &kem_ref(int nid) {
    static std::array<KemRef *, 3> refs{};
    const unsigned i = nid == ML_KEM_NID_512 ? 0 : nid == ML_KEM_NID_768 ? 1 : 2;
    if (refs[i] != nullptr) return *refs[i];
    auto *r = new KemRef;
    ML_KEM_KEY *k = vnr_ml_kem_key_new(nullptr, nullptr, nid);
    const Bytes seed = record(11, 64), m = record(12, 32);
    if (!k || !vnr_ml_kem_set_seed(seed.data(), seed.size(), k) || !vnr_ml_kem_generate_key(nullptr, 0, k))
        std::abort();
    const ML_KEM_VINFO &v = *k->vinfo;
    r->pub.resize(v.pubkey_bytes);
    r->prv.resize(v.prvkey_bytes);
    r->ctext.resize(v.ctext_bytes);
    r->secret.resize(32);
    if (!vnr_ml_kem_encode_public_key(r->pub.data(), r->pub.size(), k) ||
        !vnr_ml_kem_encode_private_key(r->prv.data(), r->prv.size(), k) ||
        !vnr_ml_kem_encapsulate_with_entropy(r->ctext.data(), r->ctext.size(), r->secret.data(), 32, m.data(), 32, k))
        std::abort();
    vnr_ml_kem_key_free(k);
    refs[i] = r;
    return *r;
}

// Whether the 12-bit values of a vector encoding are all below q.
bool kem_reduced(const Bytes &b, size_t off, size_t len) {
    for (size_t i = off; i + 3 <= off + len; i += 3) {
        if ((b[i] | ((b[i + 1] & 15) << 8)) >= 3329) return false;
        if (((b[i + 1] >> 4) | (b[i + 2] << 4)) >= 3329) return false;
    }
    return true;
}

void run_ml_kem(Input &in, int nid) {
    const KemRef &ref = kem_ref(nid);
    ML_KEM_KEY *key = vnr_ml_kem_key_new(nullptr, nullptr, nid);
    if (key == nullptr) finding("new", "no key");
    const ML_KEM_VINFO &v = *key->vinfo;
    Bytes ctext, secret, sealed_to;  // the last encapsulation and the private key it was made under
    // Whether the private part belongs to the public one: a parsed private
    // key is checked only for H(ek), so an altered s-hat decapsulates to the
    // rejection secret, as FIPS 203 has it.
    bool consistent = false;
    int costly = 0;
    for (int step = 0; step < 32 && !in.done(); ++step) {
        switch (in.u8() % 10) {
            case 0: {
                const size_t len = pq_len(in, 64);
                note("set_seed(" + std::to_string(len) + ")");
                Bytes seed = record(in.u8(), std::max<size_t>(len, 1));
                const bool had = vnr_ml_kem_have_pubkey(key) || vnr_ml_kem_have_seed(key);
                const bool ok = vnr_ml_kem_set_seed(seed.data(), len, key) != nullptr;
                if (ok && (len != 64 || had)) finding("set_seed", "took a seed of another length or over a key");
                break;
            }
            case 1: {
                if (costly++ > 2) break;
                const bool with_enc = in.u8() & 1;
                const size_t len = with_enc ? pq_len(in, v.pubkey_bytes) : 0;
                note("generate(" + std::to_string(len) + ")");
                Bytes enc(std::max<size_t>(len, 1));
                const bool ok = vnr_ml_kem_generate_key(with_enc ? enc.data() : nullptr, len, key) == 1;
                if (ok && with_enc && len != v.pubkey_bytes) finding("generate", "wrote a public key of another length");
                if (ok && !vnr_ml_kem_have_prvkey(key)) finding("generate", "succeeded without a private key");
                if (ok) consistent = true;
                if (ok && with_enc) {
                    Bytes back(v.pubkey_bytes);
                    if (!vnr_ml_kem_encode_public_key(back.data(), back.size(), key) || back != enc)
                        finding("generate", "the written public key is not the key's");
                }
                break;
            }
            case 2:
            case 3: {
                const bool prv = (in.u8() & 1) != 0;
                const Bytes &src = prv ? ref.prv : ref.pub;
                Bytes enc = pq_alter(in, src);
                const size_t len = pq_len(in, src.size());
                enc.resize(std::max<size_t>(len, 1));
                note(std::string(prv ? "parse_private(" : "parse_public(") + std::to_string(len) + ")");
                const bool had = vnr_ml_kem_have_pubkey(key);
                const bool ok = (prv ? vnr_ml_kem_parse_private_key(enc.data(), len, key)
                                     : vnr_ml_kem_parse_public_key(enc.data(), len, key)) == 1;
                if (!ok && !had && vnr_ml_kem_have_pubkey(key)) finding("parse", "a refused key kept material");
                if (!ok) break;
                consistent = prv && enc == ref.prv;
                if (had || len != src.size()) finding("parse", "took an encoding of another length or over a key");
                const size_t pub_off = prv ? v.vector_bytes : 0;
                if (!kem_reduced(enc, pub_off, v.vector_bytes) || (prv && !kem_reduced(enc, 0, v.vector_bytes)))
                    finding("parse", "took a value of q or more");
                if (prv && std::memcmp(enc.data() + 2 * v.vector_bytes + 32, ref.prv.data() + 2 * v.vector_bytes + 32,
                                       32) != 0 &&
                    std::memcmp(enc.data() + v.vector_bytes, ref.pub.data(), ref.pub.size()) == 0)
                    finding("parse", "took an altered H(ek)");
                Bytes back(src.size());
                if (!(prv ? vnr_ml_kem_encode_private_key(back.data(), back.size(), key)
                          : vnr_ml_kem_encode_public_key(back.data(), back.size(), key)) ||
                    back != enc)
                    finding("parse", "does not write back its input");
                break;
            }
            case 4: {
                const unsigned what = in.u8() % 3;
                const size_t exact = what == 0 ? v.pubkey_bytes : what == 1 ? v.prvkey_bytes : 64;
                const size_t len = pq_len(in, exact);
                note(std::string(what == 0 ? "encode_public(" : what == 1 ? "encode_private(" : "encode_seed(") +
                     std::to_string(len) + ")");
                Bytes out(std::max<size_t>(len, 1));
                const int r = what == 0   ? vnr_ml_kem_encode_public_key(out.data(), len, key)
                              : what == 1 ? vnr_ml_kem_encode_private_key(out.data(), len, key)
                                          : vnr_ml_kem_encode_seed(out.data(), len, key);
                if (r == 1 && len != exact) finding("encode", "wrote another length");
                if (r == 1 && what == 1 && !vnr_ml_kem_have_prvkey(key)) finding("encode", "a private key without one");
                break;
            }
            case 5: {
                const size_t clen = pq_len(in, v.ctext_bytes), slen = pq_len(in, 32);
                const bool given = (in.u8() & 1) != 0;
                note("encapsulate(" + std::to_string(clen) + ", " + std::to_string(slen) + (given ? ", given)" : ")"));
                Bytes c(std::max<size_t>(clen, 1)), s(std::max<size_t>(slen, 1));
                const Bytes m = record(in.u8(), 32);
                const int r = given ? vnr_ml_kem_encapsulate_with_entropy(c.data(), clen, s.data(), slen, m.data(),
                                                                          pq_len(in, 32) == 32 ? 32 : 31, key)
                                    : vnr_ml_kem_encapsulate(c.data(), clen, s.data(), slen, key);
                if (r != 1) break;
                if (clen != v.ctext_bytes || slen != 32) finding("encapsulate", "took another length");
                if (!vnr_ml_kem_have_pubkey(key)) finding("encapsulate", "succeeded without a public key");
                ctext = c, secret = s;
                sealed_to.assign(v.prvkey_bytes, 0);
                if (!vnr_ml_kem_encode_private_key(sealed_to.data(), sealed_to.size(), key)) sealed_to.clear();
                break;
            }
            case 6: {
                const unsigned which = in.u8() % 3;  // the last encapsulation, the reference's, an altered one
                Bytes c = which == 0 && !ctext.empty() ? ctext : ref.ctext;
                if (which == 2) c[in.u16() % c.size()] ^= 1;
                const size_t clen = pq_len(in, c.size()), slen = pq_len(in, 32);
                c.resize(std::max<size_t>(clen, 1));
                note("decapsulate(" + std::to_string(clen) + ", " + std::to_string(slen) + ")");
                Bytes s(std::max<size_t>(slen, 1));
                const int r = vnr_ml_kem_decapsulate(s.data(), slen, c.data(), clen, key);
                if (r != 1) break;
                if (clen != v.ctext_bytes || slen != 32) finding("decapsulate", "took another length");
                if (!vnr_ml_kem_have_prvkey(key)) finding("decapsulate", "succeeded without a private key");
                // The same private key as the encapsulation's (or the
                // reference's) gives its secret back.
                Bytes own(v.prvkey_bytes);
                const bool have = vnr_ml_kem_encode_private_key(own.data(), own.size(), key) == 1;
                if (which == 0 && !ctext.empty() && consistent && have && own == sealed_to && s != secret)
                    finding("decapsulate", "gave another secret than the encapsulation");
                if (which == 1 && have && own == ref.prv && s != ref.secret)
                    finding("decapsulate", "gave another secret than the reference");
                break;
            }
            case 7: {
                const int sel = in.u8() % 4;
                note("duplicate(" + std::to_string(sel) + ")");
                ML_KEM_KEY *dup = vnr_ml_kem_key_duplicate(key, sel);
                if (dup == nullptr) break;
                if (vnr_ml_kem_have_prvkey(dup) && (!(sel & ML_KEM_SELECT_PRIVATE) || !vnr_ml_kem_have_prvkey(key)))
                    finding("duplicate", "copied a private part it was not asked for");
                if (vnr_ml_kem_have_pubkey(dup) && (sel & 3) == 0)
                    finding("duplicate", "copied a public part it was not asked for");
                if (vnr_ml_kem_have_pubkey(dup) && vnr_ml_kem_public_equal(dup, key) != 1)
                    finding("duplicate", "differs from its source");
                vnr_ml_kem_key_free(key);
                key = dup;
                break;
            }
            case 8:
                note("clear");
                vnr_ml_kem_key_clear(key);
                if (vnr_ml_kem_have_pubkey(key) || vnr_ml_kem_have_prvkey(key)) finding("clear", "kept material");
                break;
            default: {
                note("public_equal");
                ML_KEM_KEY *other = vnr_ml_kem_key_new(nullptr, nullptr, nid);
                const bool parsed = other && vnr_ml_kem_parse_public_key(ref.pub.data(), ref.pub.size(), other) == 1;
                if (!parsed) finding("public_equal", "the reference public key does not parse");
                const int eq = vnr_ml_kem_public_equal(key, other);
                Bytes own(v.pubkey_bytes);
                const bool has = vnr_ml_kem_encode_public_key(own.data(), own.size(), key) == 1;
                if (eq != (has && own == ref.pub ? 1 : 0)) finding("public_equal", "answers against the encodings");
                vnr_ml_kem_key_free(other);
                break;
            }
        }
    }
    note("free");
    vnr_ml_kem_key_free(key);
}

// ML-DSA.  Reference: a key from a fixed seed and one signature of it.
struct DsaRef {
    Bytes pub, prv, sig, msg;
};

const DsaRef &mldsa_ref(unsigned set, int type) {
    static std::array<DsaRef *, 3> refs{};
    if (refs[set] != nullptr) return *refs[set];
    auto *r = new DsaRef;
    ML_DSA_KEY *k = vnr_ml_dsa_key_new(nullptr, nullptr, type);
    const Bytes seed = record(21, 32), rnd = record(22, 32);
    r->msg = record(23, 40);
    if (!k || !vnr_ml_dsa_set_prekey(k, 0, 0, seed.data(), 32, nullptr, 0) || !vnr_ml_dsa_generate_key(k))
        std::abort();
    r->pub.assign(vnr_ml_dsa_key_get_pub(k), vnr_ml_dsa_key_get_pub(k) + vnr_ml_dsa_key_get_pub_len(k));
    r->prv.assign(vnr_ml_dsa_key_get_priv(k), vnr_ml_dsa_key_get_priv(k) + vnr_ml_dsa_key_get_priv_len(k));
    r->sig.resize(vnr_ml_dsa_key_get_sig_len(k));
    size_t len = 0;
    if (!vnr_ml_dsa_sign(k, 0, r->msg.data(), r->msg.size(), nullptr, 0, rnd.data(), 32, 1, r->sig.data(), &len,
                         r->sig.size()))
        std::abort();
    vnr_ml_dsa_key_free(k);
    refs[set] = r;
    return *r;
}

bool mldsa_has(const ML_DSA_KEY *k, int sel) { return vnr_ml_dsa_key_has(k, sel) == 1; }

void run_ml_dsa(Input &in, unsigned set) {
    static const int kTypes[] = {kMlDsa44Type, kMlDsa65Type, kMlDsa87Type};
    const DsaRef &ref = mldsa_ref(set, kTypes[set]);
    ML_DSA_KEY *key = vnr_ml_dsa_key_new(nullptr, nullptr, kTypes[set]);
    if (key == nullptr) finding("new", "no key");
    const size_t sig_len = ref.sig.size();
    Bytes sig, msg, ctx;  // the last signature and what it signed (buffers of at least a byte)
    size_t msg_len = 0, ctx_len = 0;
    int mu = 0, encode = 1;
    int costly = 0;
    for (int step = 0; step < 24 && !in.done(); ++step) {
        switch (in.u8() % 9) {
            case 0: {
                const unsigned what = in.u8() % 3;  // seed, private encoding, both
                const size_t slen = pq_len(in, 32);
                Bytes seed = record(what == 0 ? in.u8() : 21, std::max<size_t>(slen, 1));
                Bytes sk = pq_alter(in, ref.prv);
                const size_t klen = pq_len(in, sk.size());
                sk.resize(std::max<size_t>(klen, 1));
                note("set_prekey(" + std::to_string(what) + ", " + std::to_string(slen) + ", " + std::to_string(klen) +
                     ")");
                const int r = vnr_ml_dsa_set_prekey(key, 0, 0, what != 1 ? seed.data() : nullptr, slen,
                                                    what != 0 ? sk.data() : nullptr, klen);
                if (r == 1 && ((what != 1 && slen != 32) || (what != 0 && klen != ref.prv.size())))
                    finding("set_prekey", "took another length");
                break;
            }
            case 1: {
                if (costly++ > 2) break;
                note("generate");
                const bool ok = vnr_ml_dsa_generate_key(key) == 1;
                ERR_clear_queue();
                if (ok && !mldsa_has(key, kMlDsaSelectPrivate)) finding("generate", "succeeded without a private key");
                break;
            }
            case 2: {
                const bool prv = (in.u8() & 1) != 0;
                const Bytes &src = prv ? ref.prv : ref.pub;
                Bytes enc = pq_alter(in, src);
                const size_t len = pq_len(in, src.size());
                enc.resize(std::max<size_t>(len, 1));
                note(std::string(prv ? "sk_decode(" : "pk_decode(") + std::to_string(len) + ")");
                const bool ok = (prv ? vnr_ml_dsa_sk_decode(key, enc.data(), len)
                                     : vnr_ml_dsa_pk_decode(key, enc.data(), len)) == 1;
                ERR_clear_queue();
                if (!ok) break;
                if (len != src.size()) finding("decode", "took another length");
                const uint8_t *back = prv ? vnr_ml_dsa_key_get_priv(key) : vnr_ml_dsa_key_get_pub(key);
                if (back == nullptr || std::memcmp(back, enc.data(), src.size()) != 0)
                    finding("decode", "does not hold its input");
                // tr (bytes 64-127 of the private encoding) is H(pk): an
                // altered tr is refused.
                if (prv && std::memcmp(enc.data() + 64, src.data() + 64, 64) != 0 &&
                    std::memcmp(enc.data(), src.data(), 64) == 0)
                    finding("sk_decode", "took an altered tr");
                break;
            }
            case 3: {
                if (costly++ > 4) break;
                const unsigned form = in.u8() % 3;  // pure, raw M', external mu
                const size_t mlen = form == 2 ? pq_len(in, 64) : in.u16() % 1100;
                const size_t clen = form == 0 ? (in.u8() & 1 ? 255 + in.u8() % 2 : in.u8() % 8) : 0;
                const size_t size = pq_len(in, sig_len);
                const bool hedged = (in.u8() & 1) != 0;
                const size_t rlen = pq_len(in, 32);
                note("sign(" + std::to_string(form) + ", " + std::to_string(mlen) + ", " + std::to_string(clen) + ", " +
                     std::to_string(size) + ", " + std::to_string(rlen) + ")");
                Bytes m = record(in.u8(), std::max<size_t>(mlen, 1)), c = record(5, std::max<size_t>(clen, 1));
                Bytes rnd = hedged ? record(in.u8(), std::max<size_t>(rlen, 1)) : Bytes(std::max<size_t>(rlen, 1), 0);
                Bytes out(std::max<size_t>(size, 1));
                size_t written = 0;
                const int r = vnr_ml_dsa_sign(key, form == 2, m.data(), mlen, c.data(), clen, rnd.data(), rlen,
                                              form == 0, out.data(), &written, size);
                ERR_clear_queue();
                if (r != 1) break;
                if (!mldsa_has(key, kMlDsaSelectPrivate)) finding("sign", "signed without a private key");
                if (size < sig_len || rlen != 32 || clen > 255 || (form == 2 && mlen != 64))
                    finding("sign", "took a length out of range");
                if (written != sig_len) finding("sign", "wrote another length");
                out.resize(written);
                sig = out, msg = m, ctx = c, msg_len = mlen, ctx_len = clen;
                mu = form == 2, encode = form == 0;
                if (vnr_ml_dsa_verify(key, mu, msg.data(), msg_len, ctx.data(), ctx_len, encode, sig.data(),
                                      sig.size()) != 1)
                    finding("sign", "the signature does not verify");
                break;
            }
            case 4: {
                if (costly++ > 4) break;
                const bool own = !sig.empty() && (in.u8() & 1);
                Bytes s = own ? sig : ref.sig;
                const bool altered = (in.u8() % 3) == 0;
                if (altered) s[in.u16() % s.size()] ^= static_cast<unsigned char>(1u << (in.u8() % 8));
                const size_t len = pq_len(in, s.size());
                s.resize(std::max<size_t>(len, 1));
                note(std::string("verify(") + (own ? "own" : "reference") + (altered ? ", altered" : "") + ", " +
                     std::to_string(len) + ")");
                const Bytes &m = own ? msg : ref.msg;
                const int r = vnr_ml_dsa_verify(key, own ? mu : 0, m.data(), own ? msg_len : m.size(),
                                                own ? ctx.data() : nullptr, own ? ctx_len : 0, own ? encode : 1,
                                                s.data(), len);
                ERR_clear_queue();
                if (r == 1 && (altered || len != sig_len)) finding("verify", "took an altered signature");
                if (r == 1 && !mldsa_has(key, kMlDsaSelectPublic)) finding("verify", "verified without a public key");
                if (!own && !altered && len == sig_len && r != 1 && mldsa_has(key, kMlDsaSelectPublic) &&
                    std::memcmp(vnr_ml_dsa_key_get_pub(key), ref.pub.data(), ref.pub.size()) == 0)
                    finding("verify", "refused the reference signature");
                break;
            }
            case 5: {
                const int sel = in.u8() % 4;
                note("dup(" + std::to_string(sel) + ")");
                ML_DSA_KEY *dup = vnr_ml_dsa_key_dup(key, sel);
                if (dup == nullptr) break;
                if (mldsa_has(dup, kMlDsaSelectPrivate) &&
                    (!(sel & kMlDsaSelectPrivate) || !mldsa_has(key, kMlDsaSelectPrivate)))
                    finding("dup", "copied a private part it was not asked for");
                if (mldsa_has(dup, kMlDsaSelectPublic) && vnr_ml_dsa_key_equal(dup, key, kMlDsaSelectPublic) != 1)
                    finding("dup", "differs from its source");
                vnr_ml_dsa_key_free(key);
                key = dup;
                break;
            }
            case 6:
                note("reset");
                vnr_ml_dsa_key_reset(key);
                if (mldsa_has(key, kMlDsaSelectPublic) || mldsa_has(key, kMlDsaSelectPrivate))
                    finding("reset", "kept material");
                sig.clear();
                break;
            case 7: {
                if (costly++ > 4) break;
                note("pairwise_check");
                (void)vnr_ml_dsa_key_pairwise_check(key);
                ERR_clear_queue();
                break;
            }
            default: {
                note("equal");
                ML_DSA_KEY *other = vnr_ml_dsa_key_new(nullptr, nullptr, kTypes[set]);
                if (!other || vnr_ml_dsa_pk_decode(other, ref.pub.data(), ref.pub.size()) != 1)
                    finding("equal", "the reference public key does not decode");
                const int eq = vnr_ml_dsa_key_equal(key, other, kMlDsaSelectPublic);
                const bool same = mldsa_has(key, kMlDsaSelectPublic) &&
                                  std::memcmp(vnr_ml_dsa_key_get_pub(key), ref.pub.data(), ref.pub.size()) == 0;
                if (eq == 1 && !same) finding("equal", "equals another key");
                vnr_ml_dsa_key_free(other);
                ERR_clear_queue();
                break;
            }
        }
    }
    note("free");
    vnr_ml_dsa_key_free(key);
}

// SLH-DSA.  Reference: a key from fixed seeds and one signature of it.
struct SlhRef {
    Bytes pub, prv, sig, msg;
};

const SlhRef &slh_ref(unsigned i, const char *alg) {
    static std::array<SlhRef *, 2> refs{};
    if (refs[i] != nullptr) return *refs[i];
    auto *r = new SlhRef;
    SLH_DSA_KEY *k = vnr_slh_dsa_key_new(nullptr, nullptr, alg);
    SLH_DSA_HASH_CTX *h = k ? vnr_slh_dsa_hash_ctx_new(k) : nullptr;
    const Bytes seed = record(31, 48);
    r->msg = record(32, 33);
    if (!h || !vnr_slh_dsa_generate_key(h, k, nullptr, seed.data(), seed.size())) std::abort();
    r->pub.assign(vnr_slh_dsa_key_get_pub(k), vnr_slh_dsa_key_get_pub(k) + vnr_slh_dsa_key_get_pub_len(k));
    r->prv.assign(vnr_slh_dsa_key_get_priv(k), vnr_slh_dsa_key_get_priv(k) + vnr_slh_dsa_key_get_priv_len(k));
    r->sig.resize(vnr_slh_dsa_key_get_sig_len(k));
    size_t len = 0;
    if (!vnr_slh_dsa_sign(h, r->msg.data(), r->msg.size(), nullptr, 0, nullptr, 1, r->sig.data(), &len, r->sig.size()))
        std::abort();
    vnr_slh_dsa_hash_ctx_free(h);
    vnr_slh_dsa_key_free(k);
    refs[i] = r;
    return *r;
}

void run_slh_dsa(Input &in, unsigned i) {
    const char *alg = kPqAlgs[6 + i];
    const SlhRef &ref = slh_ref(i, alg);
    SLH_DSA_KEY *key = vnr_slh_dsa_key_new(nullptr, nullptr, alg);
    if (key == nullptr) finding("new", "no key");
    const size_t n = ref.pub.size() / 2;
    bool verified = false;
    for (int step = 0; step < 24 && !in.done(); ++step) {
        switch (in.u8() % 8) {
            case 0: {
                const size_t len = pq_len(in, 3 * n);
                note("generate(" + std::to_string(len) + ")");
                const Bytes e = record(in.u8(), std::max<size_t>(len, 1));
                SLH_DSA_HASH_CTX *h = vnr_slh_dsa_hash_ctx_new(key);
                const bool had = vnr_slh_dsa_key_has(key, 1) == 1;
                const int r = h ? vnr_slh_dsa_generate_key(h, key, nullptr, e.data(), len) : 0;
                vnr_slh_dsa_hash_ctx_free(h);
                ERR_clear_queue();
                // No entropy (a length of 0) draws the seeds afresh.
                if (r == 1 && len != 3 * n && len != 0) finding("generate", "took another length");
                if (r == 1 && !had && vnr_slh_dsa_key_has(key, 3) != 1) finding("generate", "left a part out");
                break;
            }
            case 1: {
                const bool prv = (in.u8() & 1) != 0;
                const Bytes &src = prv ? ref.prv : ref.pub;
                Bytes enc = pq_alter(in, src);
                const size_t len = pq_len(in, src.size());
                enc.resize(std::max<size_t>(len, 1));
                note(std::string(prv ? "set_priv(" : "set_pub(") + std::to_string(len) + ")");
                const int r = prv ? vnr_slh_dsa_set_priv(key, enc.data(), len) : vnr_slh_dsa_set_pub(key, enc.data(), len);
                ERR_clear_queue();
                if (r == 1 && len != src.size()) finding("set", "took another length");
                break;
            }
            case 2: {
                const int sel = in.u8() % 4;
                note("dup(" + std::to_string(sel) + ")");
                SLH_DSA_KEY *dup = vnr_slh_dsa_key_dup(key, sel);
                ERR_clear_queue();
                if (dup == nullptr) break;
                if (vnr_slh_dsa_key_has(dup, 1) == 1 && (!(sel & 1) || vnr_slh_dsa_key_has(key, 1) != 1))
                    finding("dup", "copied a private part it was not asked for");
                if (vnr_slh_dsa_key_has(dup, 2) == 1 && vnr_slh_dsa_key_equal(dup, key, 2) != 1)
                    finding("dup", "differs from its source");
                vnr_slh_dsa_key_free(key);
                key = dup;
                break;
            }
            case 3: {
                // The refused signings: no private part, or a short buffer.
                const size_t size = in.u8() & 1 ? ref.sig.size() - 1 - in.u8() : ref.sig.size();
                const bool has = vnr_slh_dsa_key_has(key, 1) == 1;
                if (has && size == ref.sig.size()) break;
                note("sign(" + std::to_string(size) + ")");
                SLH_DSA_HASH_CTX *h = vnr_slh_dsa_hash_ctx_new(key);
                Bytes out(size);
                size_t len = 0;
                const int r = h ? vnr_slh_dsa_sign(h, ref.msg.data(), ref.msg.size(), nullptr, 0, nullptr, 1,
                                                   out.data(), &len, size)
                                : 0;
                vnr_slh_dsa_hash_ctx_free(h);
                if (r == 1) finding("sign", "signed without a private key or into a short buffer");
                verdict(false, "sign");
                break;
            }
            case 4: {
                if (verified) break;
                verified = true;
                Bytes s = ref.sig;
                const bool altered = (in.u8() % 3) == 0;
                if (altered) s[in.u16() % s.size()] ^= static_cast<unsigned char>(1u << (in.u8() % 8));
                const size_t len = pq_len(in, s.size());
                s.resize(std::max<size_t>(len, 1));
                const size_t clen = in.u8() & 1 ? 256 : 0;
                const Bytes c(clen + 1, 0);
                note(std::string("verify(") + (altered ? "altered, " : "") + std::to_string(len) + ", " +
                     std::to_string(clen) + ")");
                SLH_DSA_HASH_CTX *h = vnr_slh_dsa_hash_ctx_new(key);
                const int r = h ? vnr_slh_dsa_verify(h, ref.msg.data(), ref.msg.size(), c.data(), clen, 1, s.data(), len)
                                : 0;
                vnr_slh_dsa_hash_ctx_free(h);
                ERR_clear_queue();
                if (r == 1 && (altered || len != ref.sig.size() || clen > 255))
                    finding("verify", "took an altered signature or a long context");
                if (!altered && len == ref.sig.size() && clen == 0 && vnr_slh_dsa_key_has(key, 2) == 1 &&
                    std::memcmp(vnr_slh_dsa_key_get_pub(key), ref.pub.data(), ref.pub.size()) == 0 && r != 1)
                    finding("verify", "refused the reference signature");
                break;
            }
            case 5: {
                note("pairwise_check");
                (void)vnr_slh_dsa_key_pairwise_check(key);
                ERR_clear_queue();
                break;
            }
            case 6: {
                const int sel = 1 + in.u8() % 3;
                note("to_text(" + std::to_string(sel) + ")");
                BIO *b = BIO_new(BIO_mem_method());
                const int r = b ? vnr_slh_dsa_key_to_text(b, key, sel) : 0;
                BIO_free(b);
                verdict(r == 1, "to_text");
                break;
            }
            default: {
                note("equal");
                SLH_DSA_KEY *other = vnr_slh_dsa_key_new(nullptr, nullptr, alg);
                if (!other || vnr_slh_dsa_set_pub(other, ref.pub.data(), ref.pub.size()) != 1)
                    finding("equal", "the reference public key is refused");
                const int eq = vnr_slh_dsa_key_equal(key, other, 2);
                const bool same = vnr_slh_dsa_key_has(key, 2) == 1 &&
                                  std::memcmp(vnr_slh_dsa_key_get_pub(key), ref.pub.data(), ref.pub.size()) == 0;
                if (eq == 1 && !same) finding("equal", "equals another key");
                vnr_slh_dsa_key_free(other);
                ERR_clear_queue();
                break;
            }
        }
    }
    note("free");
    vnr_slh_dsa_key_free(key);
}

void run_pq(Input &in, unsigned index) {
    const unsigned i = index % kPqCount;
    if (i < 3) {
        static const int kNids[] = {ML_KEM_NID_512, ML_KEM_NID_768, ML_KEM_NID_1024};
        run_ml_kem(in, kNids[i]);
    } else if (i < 6) {
        run_ml_dsa(in, i - 3);
    } else {
        run_slh_dsa(in, i - 6);
    }
}

// ---- elliptic-curve groups and points ---------------------------------------

// The groups of the built-in table (prime and binary curves), by their
// order in the table: the input picks a curve, a second one for the
// incompatible objects, and calls on groups and points of both.
const std::vector<EC_builtin_curve> &ec_curves() {
    static std::vector<EC_builtin_curve> *c = nullptr;
    if (c != nullptr) return *c;
    c = new std::vector<EC_builtin_curve>(EC_get_builtin_curves(nullptr, 0));
    if (c->empty() || EC_get_builtin_curves(c->data(), c->size()) != c->size()) std::abort();
    return *c;
}

std::string ec_name(int nid) {
    const char *nist = EC_curve_nid2nist(nid);
    return nist != nullptr ? std::string(nist) : "nid " + std::to_string(nid);
}

// A scalar or coordinate: null, 0, 1, -1, the order and its neighbours,
// negated, the field's size and beyond, a huge value (a work bound: 256
// bits over the field at most) and a random one from the input.
BIGNUM *ec_value(Input &in, const EC_GROUP *g, std::string &text) {
    const unsigned kind = in.u8() % 12;
    if (kind == 0) {
        text = "null";
        return nullptr;
    }
    BIGNUM *v = BN_new();
    const BIGNUM *order = EC_GROUP_get0_order(g), *field = EC_GROUP_get0_field(g);
    switch (kind) {
        case 1: BN_zero(v), text = "0"; break;
        case 2: BN_set_word(v, 1), text = "1"; break;
        case 3: BN_set_word(v, 1), BN_set_negative(v, 1), text = "-1"; break;
        case 4: BN_copy(v, order), text = "order"; break;
        case 5: BN_copy(v, order), BN_sub_word(v, 1), text = "order-1"; break;
        case 6: BN_copy(v, order), BN_add_word(v, 1), text = "order+1"; break;
        case 7: BN_copy(v, order), BN_set_negative(v, 1), text = "-order"; break;
        case 8: BN_copy(v, field), text = "field"; break;
        case 9: BN_copy(v, field), BN_add_word(v, in.u8()), text = "field+small"; break;
        case 10: {
            const int extra = 1 + in.u8();
            BN_lshift(v, field, extra);
            BN_add_word(v, in.u8());
            if (in.u8() & 1) BN_set_negative(v, 1);
            text = "huge(" + std::string(BN_is_negative(v) ? "-" : "") + std::to_string(BN_num_bits(v)) + " bits)";
            break;
        }
        default: {
            unsigned char b[72];
            const size_t n = in.u8() % sizeof(b);
            for (size_t i = 0; i < n; ++i) b[i] = in.u8();
            BN_bin2bn(b, static_cast<int>(n), v);
            text = "random(" + std::to_string(n) + ")";
            break;
        }
    }
    return v;
}

// The forms a call is given: the three and the other values the type
// holds (0 to 7; beyond them a form is not a value of the type).
point_conversion_form_t ec_form(Input &in, std::string &text) {
    const int f = in.u8() & 1 ? 2 + 2 * (in.u8() % 3) : in.u8() % 8;
    text = std::to_string(f);
    return static_cast<point_conversion_form_t>(f);
}

struct EcPoint {
    EC_POINT *p = nullptr;
    int nid = 0;  // the curve of the group it was made on
};

void run_ec(Input &in, unsigned index) {
    const auto &curves = ec_curves();
    const int nid_a = curves[index % curves.size()].nid;
    const int nid_b = curves[in.u16() % curves.size()].nid;
    BN_CTX *bctx = BN_CTX_new();
    EC_GROUP *ga = EC_GROUP_new_by_curve_name(nid_a), *gb = EC_GROUP_new_by_curve_name(nid_b);
    if (ga == nullptr || gb == nullptr || bctx == nullptr) finding("new_by_curve_name", "a built-in curve does not load");
    const auto group_of = [&](int which) { return which & 1 ? gb : ga; };
    const auto nid_of = [&](int which) { return which & 1 ? nid_b : nid_a; };
    const std::string bname = ec_name(nid_b);
    std::array<EcPoint, 4> pts;
    for (size_t i = 0; i < pts.size(); ++i) {
        const int w = static_cast<int>(i) == 3 ? 1 : 0;
        pts[i].p = EC_POINT_dup(EC_GROUP_get0_generator(group_of(w)), group_of(w));
        pts[i].nid = nid_of(w);
        if (pts[i].p == nullptr) finding("dup", "the generator does not copy");
    }
    const auto gname = [&](int w) { return w & 1 ? "B(" + bname + ")" : std::string("A"); };
    const auto pick = [&](std::string &text) -> EcPoint & {
        const unsigned i = in.u8() % pts.size();
        text = "p" + std::to_string(i);
        return pts[i];
    };
    // A call on a group and points of different curves must be refused.
    const auto mixed = [&](int gnid, std::initializer_list<int> nids) {
        for (int n : nids)
            if (n != gnid) return true;
        return false;
    };
    // A call that refuses may leave its output point changed (a setter
    // writes the coordinates before it checks them): the point is the
    // generator again, so that every point the run holds lies on its curve.
    const auto reset = [&](EcPoint &p) {
        if (EC_POINT_copy(p.p, EC_GROUP_get0_generator(p.nid == nid_a ? ga : gb)) != 1)
            finding("copy", "the generator does not copy");
        ERR_clear_queue();
    };
    const auto on_curve = [&](const EC_GROUP *g, const EC_POINT *p, const char *call) {
        const int r = EC_POINT_is_on_curve(g, p, bctx);
        if (r != 1) finding(call, "made a point that is not on the curve (" + std::to_string(r) + ")");
        ERR_clear_queue();
    };
    int costly = 0, precomputed = 0;
    for (int step = 0; step < 24 && !in.done(); ++step) {
        ERR_clear_queue();
        switch (in.u8() % 16) {
            case 0: {
                // Named curves that are not: 0, negative, huge, the ids of
                // other objects, any 16-bit id.
                static const int kNids[] = {0, -1, INT_MIN, INT_MAX, 1, 6, 672, 1172, 1034, 1087};
                const unsigned k = in.u8();
                const int nid = k < 200 ? kNids[k % 10] : static_cast<int>(in.u16());
                note("new_by_curve_name(" + std::to_string(nid) + ")");
                EC_GROUP *g = EC_GROUP_new_by_curve_name(nid);
                bool known = false;
                for (const auto &c : curves) known |= c.nid == nid;
                if (g != nullptr && !known) finding("new_by_curve_name", "made a group of an id outside the table");
                if (g == nullptr && known) finding("new_by_curve_name", "refused a curve of the table");
                if (g != nullptr && EC_GROUP_get_curve_name(g) != nid) finding("new_by_curve_name", "named another curve");
                verdict(g != nullptr, "new_by_curve_name");
                EC_GROUP_free(g);
                break;
            }
            case 1: {
                const int w = in.u8();
                note("dup+cmp(" + gname(w) + ")");
                EC_GROUP *d = EC_GROUP_dup(group_of(w));
                if (!verdict(d != nullptr, "dup")) break;
                if (EC_GROUP_cmp(d, group_of(w), bctx) != 0) finding("dup", "differs from its source");
                ERR_clear_queue();
                const int w2 = in.u8();
                note("copy+cmp(" + gname(w2) + ")");
                if (verdict(EC_GROUP_copy(d, group_of(w2)) == 1, "copy")) {
                    if (EC_GROUP_cmp(d, group_of(w2), bctx) != 0) finding("copy", "differs from its source");
                    const int c = EC_GROUP_cmp(d, group_of(w2 + 1), bctx);
                    if (c == 0 && nid_a != nid_b) finding("cmp", "equates groups of two curves");
                    verdict(c != -1, "cmp");
                }
                EC_GROUP_free(d);
                break;
            }
            case 2: {
                // A generator with a bad order or cofactor, on a copy of A.
                std::string ot, ct, pt;
                EcPoint &gen = pick(pt);
                BIGNUM *order = ec_value(in, ga, ot), *cof = ec_value(in, ga, ct);
                note("set_generator(" + pt + ", " + ot + ", " + ct + ")");
                EC_GROUP *d = EC_GROUP_dup(ga);
                const int r = d ? EC_GROUP_set_generator(d, gen.p, order, cof) : 0;
                if (r == 1 && gen.nid != nid_a) finding("set_generator", "took a point of another curve");
                if (r == 1 && (order == nullptr || BN_is_zero(order) || BN_is_negative(order)))
                    finding("set_generator", "took an order that is not positive");
                if (r == 1 && cof != nullptr && BN_is_negative(cof)) finding("set_generator", "took a negative cofactor");
                verdict(r == 1, "set_generator");
                if (r == 1) {
                    // The group still works with its new order.
                    EC_POINT *t = EC_POINT_new(d);
                    if (t) verdict(EC_POINT_mul(d, t, BN_value_one(), nullptr, nullptr, bctx) == 1, "mul-after-set_generator");
                    EC_POINT_free(t);
                }
                EC_GROUP_free(d);
                BN_free(order);
                BN_free(cof);
                break;
            }
            case 3: {
                const int flag = static_cast<int>(in.u16()) - (in.u8() & 1 ? 0 : 32768);
                std::string ft;
                const point_conversion_form_t f = ec_form(in, ft);
                note("set_asn1_flag(" + std::to_string(flag) + ")+set_point_conversion_form(" + ft + ")");
                EC_GROUP_set_asn1_flag(ga, flag);
                EC_GROUP_set_point_conversion_form(ga, f);
                // The group's form then drives an encoding.
                const point_conversion_form_t gf = EC_GROUP_get_point_conversion_form(ga);
                unsigned char buf[160];
                note("point2oct(group form " + std::to_string(static_cast<int>(gf)) + ")");
                const size_t n = EC_POINT_point2oct(ga, EC_GROUP_get0_generator(ga), gf, buf, sizeof(buf), bctx);
                verdict(n != 0, "point2oct-groupform");
                break;
            }
            case 4: {
                if (precomputed++ > 0 || costly++ > 4) break;
                const int w = in.u8();
                note("precompute_mult(" + gname(w) + ")");
                verdict(EC_GROUP_precompute_mult(group_of(w), bctx) == 1, "precompute_mult");
                break;
            }
            case 5: {
                std::string dt, st;
                EcPoint &d = pick(dt);
                EcPoint &s = pick(st);
                note("copy(" + dt + ", " + st + ")");
                const int r = EC_POINT_copy(d.p, s.p);
                if (r == 1 && d.nid != s.nid) finding("copy", "copied a point of another curve");
                if (!verdict(r == 1, "point-copy")) reset(d);
                const int w = in.u8();
                note("dup(" + st + ", " + gname(w) + ")");
                EC_POINT *t = EC_POINT_dup(s.p, group_of(w));
                if (t != nullptr && s.nid != nid_of(w)) finding("dup", "copied a point onto another curve");
                verdict(t != nullptr, "point-dup");
                if (t != nullptr && (in.u8() & 1)) {
                    EC_POINT_free(d.p);
                    d.p = t, d.nid = nid_of(w);
                } else {
                    EC_POINT_free(t);
                }
                break;
            }
            case 6: {
                std::string pt, xt, yt;
                EcPoint &p = pick(pt);
                const int w = in.u8();
                BIGNUM *x = ec_value(in, group_of(w), xt), *y = ec_value(in, group_of(w), yt);
                // The generator's coordinates, or one of them changed.
                if (in.u8() & 1) {
                    BIGNUM *gx = BN_new(), *gy = BN_new();
                    if (EC_POINT_get_affine_coordinates(group_of(w), EC_GROUP_get0_generator(group_of(w)), gx, gy, bctx) != 1)
                        finding("get_affine_coordinates", "the generator has no coordinates");
                    const unsigned d = in.u8() % 3;
                    if (d == 1) BN_add_word(gy, 1);
                    if (d == 2) BN_add(gx, gx, EC_GROUP_get0_field(group_of(w)));
                    BN_free(x), BN_free(y);
                    x = gx, y = gy;
                    xt = d == 2 ? "gx+field" : "gx", yt = d == 1 ? "gy+1" : "gy";
                }
                note("set_affine_coordinates(" + gname(w) + ", " + pt + ", " + xt + ", " + yt + ")");
                const int r = EC_POINT_set_affine_coordinates(group_of(w), p.p, x, y, bctx);
                if (r == 1 && p.nid != nid_of(w)) finding("set_affine_coordinates", "set a point of another curve");
                if (verdict(r == 1, "set_affine_coordinates")) on_curve(group_of(w), p.p, "set_affine_coordinates");
                else reset(p);
                BN_free(x), BN_free(y);
                break;
            }
            case 7: {
                // A decoding of a good encoding, cut, with any first octet,
                // or no buffer.
                std::string pt, ft;
                EcPoint &p = pick(pt);
                const point_conversion_form_t f = static_cast<point_conversion_form_t>(2 + 2 * (in.u8() % 3));
                unsigned char buf[160] = {};
                size_t n = EC_POINT_point2oct(ga, EC_GROUP_get0_generator(ga), f, buf, sizeof(buf), bctx);
                ERR_clear_queue();
                const unsigned how = in.u8() % 5;
                std::string mode = "whole";
                if (how == 1 && n > 0) n = in.u8() % n, mode = "cut";
                if (how == 2) buf[0] = in.u8(), mode = "first " + std::to_string(buf[0]);
                if (how == 3 && n > 1) buf[1 + in.u8() % (n - 1)] ^= static_cast<unsigned char>(1u << (in.u8() % 8)), mode = "flipped";
                if (how == 4) n = in.u8() & 1 ? 1 : in.u8() % 8, buf[0] = in.u8(), mode = "short " + std::to_string(n);
                const bool null = in.u8() % 8 == 0;
                note("oct2point(A, " + pt + ", " + mode + (null ? ", null" : "") + ", " + std::to_string(n) + ")");
                const int r = EC_POINT_oct2point(ga, p.p, null ? nullptr : buf, n, bctx);
                if (r == 1 && p.nid != nid_a) finding("oct2point", "decoded into a point of another curve");
                if (r == 1 && null) finding("oct2point", "decoded no buffer");
                if (verdict(r == 1, "oct2point")) on_curve(ga, p.p, "oct2point");
                else reset(p);
                break;
            }
            case 8: {
                std::string pt, ft;
                EcPoint &p = pick(pt);
                const int w = in.u8();
                const point_conversion_form_t f = ec_form(in, ft);
                const size_t want = EC_POINT_point2oct(group_of(w), p.p, f, nullptr, 0, bctx);
                ERR_clear_queue();
                const size_t len = pick_len(in, want);
                Bytes buf(len + 1, 0);
                const bool null = in.u8() % 6 == 0;
                note("point2oct(" + gname(w) + ", " + pt + ", " + ft + ", " + (null ? "null" : std::to_string(len)) + ")");
                const size_t r = EC_POINT_point2oct(group_of(w), p.p, f, null ? nullptr : buf.data(), len, bctx);
                if (r != 0 && p.nid != nid_of(w)) finding("point2oct", "encoded a point of another curve");
                if (r != 0 && f != 2 && f != 4 && f != 6) finding("point2oct", "took an unknown form");
                if (r != 0 && !null && r > len) finding("point2oct", "wrote past the buffer");
                if (r != 0 && r != want) finding("point2oct", "wrote another length than the query answered");
                verdict(r != 0, "point2oct");
                break;
            }
            case 9: {
                std::string pt, ft;
                EcPoint &p = pick(pt);
                const int w = in.u8();
                const point_conversion_form_t f = ec_form(in, ft);
                note("point2hex(" + gname(w) + ", " + pt + ", " + ft + ")");
                char *hex = EC_POINT_point2hex(group_of(w), p.p, f, bctx);
                if (hex != nullptr && p.nid != nid_of(w)) finding("point2hex", "encoded a point of another curve");
                verdict(hex != nullptr, "point2hex");
                std::string text = hex != nullptr ? hex : "04";
                CRYPTO_dealloc(hex, __FILE__, __LINE__);
                const unsigned how = in.u8() % 6;
                if (how == 1 && !text.empty()) text.pop_back();                          // odd length
                if (how == 2 && !text.empty()) text[in.u8() % text.size()] = static_cast<char>(in.u8());
                if (how == 3) text.clear();
                if (how == 4) text = "-" + text;
                if (how == 5) text += "00";
                std::string dt;
                EcPoint &d = pick(dt);
                note("hex2point(A, " + std::to_string(how) + ", " + dt + ")");
                EC_POINT *r = EC_POINT_hex2point(ga, text.c_str(), d.p, bctx);
                if (r != nullptr && d.nid != nid_a) finding("hex2point", "decoded into a point of another curve");
                if (verdict(r != nullptr, "hex2point")) on_curve(ga, d.p, "hex2point");
                else reset(d);
                break;
            }
            case 10: {
                if (costly++ > 4) break;
                std::string rt, pt, gt, st;
                EcPoint &r = pick(rt);
                EcPoint &p = pick(pt);
                const int w = in.u8();
                BIGNUM *gs = ec_value(in, group_of(w), gt), *ps = ec_value(in, group_of(w), st);
                const bool nopoint = in.u8() % 4 == 0;
                note("mul(" + gname(w) + ", " + rt + ", " + gt + ", " + (nopoint ? "null" : pt) + ", " + st + ")");
                const int ok = EC_POINT_mul(group_of(w), r.p, gs, nopoint ? nullptr : p.p, ps, bctx);
                if (ok == 1 && mixed(nid_of(w), {r.nid, nopoint || ps == nullptr ? nid_of(w) : p.nid}))
                    finding("mul", "took a point of another curve");
                if (verdict(ok == 1, "mul")) on_curve(group_of(w), r.p, "mul");
                else reset(r);
                BN_free(gs), BN_free(ps);
                break;
            }
            case 11: {
                if (costly++ > 4) break;
                std::string rt, gt;
                EcPoint &r = pick(rt);
                const int w = in.u8();
                BIGNUM *gs = ec_value(in, group_of(w), gt);
                const size_t num = in.u8() % 4;
                const EC_POINT *ps[3] = {};
                const BIGNUM *ss[3] = {};
                BIGNUM *own[3] = {};
                std::vector<int> nids{r.nid};
                std::string desc;
                for (size_t i = 0; i < num; ++i) {
                    std::string pt, st;
                    EcPoint &p = pick(pt);
                    own[i] = ec_value(in, group_of(w), st);
                    ps[i] = p.p, ss[i] = own[i];
                    nids.push_back(p.nid);
                    desc += ", " + pt + "*" + st;
                }
                note("points_mul(" + gname(w) + ", " + rt + ", " + gt + desc + ")");
                const int ok = EC_POINTs_mul(group_of(w), r.p, gs, num, ps, ss, bctx);
                bool mix = false;
                for (int n : nids) mix |= n != nid_of(w);
                if (ok == 1 && mix) finding("points_mul", "took a point of another curve");
                if (verdict(ok == 1, "points_mul")) on_curve(group_of(w), r.p, "points_mul");
                else reset(r);
                BN_free(gs);
                for (BIGNUM *b : own) BN_free(b);
                break;
            }
            case 12: {
                std::string rt, at, bt;
                EcPoint &r = pick(rt);
                EcPoint &a = pick(at);
                EcPoint &b = pick(bt);
                const int w = in.u8();
                const unsigned op = in.u8() % 3;
                const char *names[] = {"add", "dbl", "invert"};
                note(std::string(names[op]) + "(" + gname(w) + ", " + rt + ", " + at + ", " + bt + ")");
                int ok = 0;
                bool mix = false;
                if (op == 0) ok = EC_POINT_add(group_of(w), r.p, a.p, b.p, bctx), mix = mixed(nid_of(w), {r.nid, a.nid, b.nid});
                if (op == 1) ok = EC_POINT_dbl(group_of(w), r.p, a.p, bctx), mix = mixed(nid_of(w), {r.nid, a.nid});
                if (op == 2) ok = EC_POINT_invert(group_of(w), r.p, bctx), mix = mixed(nid_of(w), {r.nid});
                if (ok == 1 && mix) finding(names[op], "took a point of another curve");
                if (verdict(ok == 1, names[op])) on_curve(group_of(w), r.p, names[op]);
                else reset(r);
                break;
            }
            case 13: {
                std::string pt, qt;
                EcPoint &p = pick(pt);
                EcPoint &q = pick(qt);
                const int w = in.u8();
                note("is_on_curve+cmp(" + gname(w) + ", " + pt + ", " + qt + ")");
                // A point of another curve is refused with 0 and a reason.
                const int on = EC_POINT_is_on_curve(group_of(w), p.p, bctx);
                if (on == 1 && p.nid != nid_of(w)) finding("is_on_curve", "answered for a point of another curve");
                if (on == 0 && p.nid == nid_of(w)) finding("is_on_curve", "a point of the fuzz is off its curve");
                verdict(on != -1 && (on == 1 || p.nid == nid_of(w)), "is_on_curve");
                const int c = EC_POINT_cmp(group_of(w), p.p, q.p, bctx);
                if (c != -1 && mixed(nid_of(w), {p.nid, q.nid})) finding("point-cmp", "compared points of another curve");
                verdict(c != -1, "point-cmp");
                break;
            }
            case 14: {
                std::string pt;
                EcPoint &p = pick(pt);
                const int w = in.u8();
                const bool many = in.u8() & 1;
                note(std::string(many ? "points_make_affine(" : "make_affine(") + gname(w) + ", " + pt + ")");
                EC_POINT *arr[2] = {p.p, pts[0].p};
                const int ok = many ? EC_POINTs_make_affine(group_of(w), 2, arr, bctx)
                                    : EC_POINT_make_affine(group_of(w), p.p, bctx);
                if (ok == 1 && mixed(nid_of(w), many ? std::initializer_list<int>{p.nid, pts[0].nid} : std::initializer_list<int>{p.nid}))
                    finding("make_affine", "took a point of another curve");
                if (verdict(ok == 1, "make_affine")) on_curve(group_of(w), p.p, "make_affine");
                else reset(p), reset(pts[0]);
                break;
            }
            default: {
                std::string pt;
                EcPoint &p = pick(pt);
                const int w = in.u8();
                note("set_to_infinity+get_affine_coordinates(" + gname(w) + ", " + pt + ")");
                // The point at infinity asks only for the group's method.
                const int ok = EC_POINT_set_to_infinity(group_of(w), p.p);
                if (!verdict(ok == 1, "set_to_infinity")) break;
                BIGNUM *x = BN_new(), *y = BN_new();
                if (EC_POINT_get_affine_coordinates(group_of(w), p.p, x, y, bctx) == 1)
                    finding("get_affine_coordinates", "gave coordinates of the point at infinity");
                verdict(false, "get_affine_coordinates");
                BN_free(x), BN_free(y);
                break;
            }
        }
    }
    note("free");
    for (EcPoint &p : pts) EC_POINT_free(p.p);
    EC_GROUP_free(ga);
    EC_GROUP_free(gb);
    BN_CTX_free(bctx);
}

// ---- the provider's asymmetric operations -----------------------------------

// Family "prov": the default provider's key managers, signatures,
// asymmetric ciphers, exchanges and KEMs, fetched by the walks and reached
// through the public front end on fixed keys made once per process (an
// RSA-1024 key and GnuTLS's DSA domain from their components, the other
// types generated; the SLH-DSA "s" sets hold a public key alone, since
// their generation and signing take seconds under the sanitizers).  Every
// operation start in any order, a second init, every settable parameter of
// the context with boundary values and the names the implementations know,
// imports of random and of cut exported parameters, exports, key
// parameters, copies, checks, signing and verification (one-shot, message
// and digest interfaces) with null, short, exact and long buffers, random
// ciphertexts and signatures, peers of another group or type, and the
// authenticated KEM modes with a key of the wrong type.  Its oracle: a
// failure leaves a reason; a size query answers at least what is written.
enum ProvKind { kProvKeymgmt, kProvSignature, kProvAsym, kProvExchange, kProvKem, kProvKinds };
const char *const kProvKindName[kProvKinds] = {"keymgmt", "signature", "asym_cipher", "exchange", "kem"};

struct ProvAlg {
    ProvKind kind;
    std::string name;        // the canonical name
    void *method = nullptr;  // the fetched signature, cipher, exchange or KEM
    std::string label() const { return std::string(kProvKindName[kind]) + "/" + name; }
};

bool from_default(const VNR_PROVIDER *p) { return p != nullptr && std::strcmp(VNR_PROVIDER_get0_name(p), "default") == 0; }

// The rows of the default provider, sorted by kind and name: a row a
// provider adds joins without an edit here.
const std::vector<ProvAlg> &prov_algs() {
    static std::vector<ProvAlg> *v = nullptr;
    if (v != nullptr) return *v;
    v = new std::vector<ProvAlg>;
    std::vector<ProvAlg> rows[kProvKinds];
    EVP_KEYMGMT_do_all_provided(nullptr, [](EVP_KEYMGMT *m, void *arg) {
        if (from_default(EVP_KEYMGMT_get0_provider(m)))
            static_cast<std::vector<ProvAlg> *>(arg)->push_back({kProvKeymgmt, EVP_KEYMGMT_get0_name(m)});
    }, &rows[kProvKeymgmt]);
    EVP_SIGNATURE_do_all_provided(nullptr, [](EVP_SIGNATURE *m, void *arg) {
        if (from_default(EVP_SIGNATURE_get0_provider(m)) && EVP_SIGNATURE_up_ref(m))
            static_cast<std::vector<ProvAlg> *>(arg)->push_back({kProvSignature, EVP_SIGNATURE_get0_name(m), m});
    }, &rows[kProvSignature]);
    EVP_ASYM_CIPHER_do_all_provided(nullptr, [](EVP_ASYM_CIPHER *m, void *arg) {
        if (from_default(EVP_ASYM_CIPHER_get0_provider(m)) && EVP_ASYM_CIPHER_up_ref(m))
            static_cast<std::vector<ProvAlg> *>(arg)->push_back({kProvAsym, EVP_ASYM_CIPHER_get0_name(m), m});
    }, &rows[kProvAsym]);
    EVP_KEYEXCH_do_all_provided(nullptr, [](EVP_KEYEXCH *m, void *arg) {
        if (from_default(EVP_KEYEXCH_get0_provider(m)) && EVP_KEYEXCH_up_ref(m))
            static_cast<std::vector<ProvAlg> *>(arg)->push_back({kProvExchange, EVP_KEYEXCH_get0_name(m), m});
    }, &rows[kProvExchange]);
    EVP_KEM_do_all_provided(nullptr, [](EVP_KEM *m, void *arg) {
        if (from_default(EVP_KEM_get0_provider(m)) && EVP_KEM_up_ref(m))
            static_cast<std::vector<ProvAlg> *>(arg)->push_back({kProvKem, EVP_KEM_get0_name(m), m});
    }, &rows[kProvKem]);
    for (auto &r : rows) {
        if (r.empty()) {
            std::fputs("misuse: the default provider offers no asymmetric operation of a kind\n", stderr);
            std::abort();
        }
        std::sort(r.begin(), r.end(), [](const ProvAlg &a, const ProvAlg &b) { return a.name < b.name; });
        v->insert(v->end(), r.begin(), r.end());
    }
    ERR_clear_queue();
    return *v;
}

bool starts_with(const std::string &s, const char *prefix) { return s.rfind(prefix, 0) == 0; }
bool kdf_type(const std::string &t) { return t == "TLS1-PRF" || t == "HKDF" || t == "SCRYPT"; }

// The key type an operation row works on.
std::string prov_key_type(const ProvAlg &a) {
    const std::string &n = a.name;
    if (a.kind == kProvExchange) return n == "ECDH" ? "EC" : n;
    if (a.kind != kProvSignature) return n;
    for (const char *t : {"DSA", "RSA", "ED25519", "ED448"})
        if (starts_with(n, t)) return t;
    return starts_with(n, "ECDSA") ? "EC" : n;
}

// The SLH-DSA "s" sets: their generation and signing take seconds.
bool slh_small(const std::string &type) { return starts_with(type, "SLH-DSA") && type.back() == 's'; }
// Generation these types make here takes primes or a parameter search.
bool costly_type(const std::string &type) {
    return type == "RSA" || type == "RSA-PSS" || type == "DH" || type == "DHX" || type == "DSA" || slh_small(type);
}

EVP_PKEY *prov_fromdata(const char *type, int selection, VNR_PARAM_BLD *bld) {
    VNR_PARAM *p = VNR_PARAM_BLD_to_param(bld);
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr);
    EVP_PKEY *pk = nullptr;
    if (p == nullptr || ctx == nullptr || EVP_PKEY_fromdata_init(ctx) != 1 ||
        EVP_PKEY_fromdata(ctx, &pk, selection, p) != 1)
        pk = nullptr;
    VNR_PARAM_release(p);
    EVP_PKEY_CTX_free(ctx);
    VNR_PARAM_BLD_destroy(bld);
    return pk;
}

// The builder reads the numbers when it makes the array: they live until
// the key is made.
void push_hex(VNR_PARAM_BLD *bld, std::vector<BIGNUM *> &held, const char *key, const char *hex) {
    BIGNUM *b = nullptr;
    if (BN_hex2bn(&b, hex) == 0 || VNR_PARAM_BLD_push_BN(bld, key, b) != 1) std::abort();
    held.push_back(b);
}

EVP_PKEY *prov_generate(EVP_PKEY_CTX *ctx, const char *group) {
    EVP_PKEY *pk = nullptr;
    if (ctx == nullptr || EVP_PKEY_keygen_init(ctx) != 1) pk = nullptr;
    else if (group != nullptr && EVP_PKEY_CTX_set_group_name(ctx, group) != 1) pk = nullptr;
    else if (EVP_PKEY_generate(ctx, &pk) != 1) pk = nullptr;
    EVP_PKEY_CTX_free(ctx);
    return pk;
}

EVP_PKEY *prov_make_key(const std::string &type) {
    const char *t = type.c_str();
    if (type == "RSA" || type == "RSA-PSS") {
        const rsatest::TestKey &k = kMisuseRsa1024;
        VNR_PARAM_BLD *bld = VNR_PARAM_BLD_create();
        std::vector<BIGNUM *> held;
        const std::pair<const char *, const char *> parts[] = {
            {"n", k.n}, {"e", k.e}, {"d", k.d}, {"rsa-factor1", k.p}, {"rsa-factor2", k.q},
            {"rsa-exponent1", k.dmp1}, {"rsa-exponent2", k.dmq1}, {"rsa-coefficient1", k.iqmp}};
        for (const auto &[key, hex] : parts) push_hex(bld, held, key, hex);
        EVP_PKEY *pk = prov_fromdata(t, EVP_PKEY_KEYPAIR, bld);
        for (BIGNUM *b : held) BN_free(b);
        return pk;
    }
    if (type == "DSA" || type == "DHX") {
        DSA *dsa = certtool_dsa();
        const BIGNUM *p, *q, *g, *pub, *priv;
        DSA_get0_pqg(dsa, &p, &q, &g);
        DSA_get0_key(dsa, &pub, &priv);
        VNR_PARAM_BLD *bld = VNR_PARAM_BLD_create();
        VNR_PARAM_BLD_push_BN(bld, "p", p), VNR_PARAM_BLD_push_BN(bld, "q", q), VNR_PARAM_BLD_push_BN(bld, "g", g);
        if (type == "DSA") VNR_PARAM_BLD_push_BN(bld, "pub", pub), VNR_PARAM_BLD_push_BN(bld, "priv", priv);
        EVP_PKEY *pk = prov_fromdata(t, type == "DSA" ? EVP_PKEY_KEYPAIR : EVP_PKEY_KEY_PARAMETERS, bld);
        DSA_free(dsa);
        if (type == "DSA" || pk == nullptr) return pk;
        EVP_PKEY *key = prov_generate(EVP_PKEY_CTX_new_from_pkey(nullptr, pk, nullptr), nullptr);
        EVP_PKEY_free(pk);
        return key;
    }
    if (type == "HMAC" || type == "SIPHASH" || type == "POLY1305") {
        const Bytes k = record(3, type == "SIPHASH" ? 16 : 32);
        return EVP_PKEY_new_raw_private_key_ex(nullptr, t, nullptr, k.data(), k.size());
    }
    if (type == "CMAC") {
        const Bytes k = record(4, 16);
        VNR_PARAM_BLD *bld = VNR_PARAM_BLD_create();
        VNR_PARAM_BLD_push_octet_string(bld, "priv", k.data(), k.size());
        VNR_PARAM_BLD_push_utf8_string(bld, "cipher", "AES-128-CBC", 0);
        return prov_fromdata(t, EVP_PKEY_KEYPAIR, bld);
    }
    if (slh_small(type)) {
        // n bytes of public seed and n of root: 16, 24 or 32 by the set.
        const size_t n = type.find("128") != std::string::npos ? 16 : type.find("192") != std::string::npos ? 24 : 32;
        const Bytes pub = record(5, 2 * n);
        VNR_PARAM_BLD *bld = VNR_PARAM_BLD_create();
        VNR_PARAM_BLD_push_octet_string(bld, "pub", pub.data(), pub.size());
        return prov_fromdata(t, EVP_PKEY_PUBLIC_KEY, bld);
    }
    if (type == "EC-384") return prov_generate(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr), "P-384");
    const char *group = type == "DH" ? "ffdhe2048" : type == "EC" ? "P-256" : nullptr;
    return prov_generate(EVP_PKEY_CTX_new_from_name(nullptr, t, nullptr), group);
}

// The fixed keys: two of each type (a context's own and its peer), made on
// first use.
EVP_PKEY *prov_key(const std::string &type, int which = 0) {
    static std::vector<std::pair<std::string, EVP_PKEY *>> *keys = nullptr;
    if (keys == nullptr) keys = new std::vector<std::pair<std::string, EVP_PKEY *>>;
    const std::string id = type + "#" + std::to_string(which);
    for (auto &k : *keys)
        if (k.first == id) return k.second;
    EVP_PKEY *pk = prov_make_key(type);
    if (pk == nullptr) {
        std::fprintf(stderr, "misuse: no fixed %s key\n", type.c_str());
        std::abort();
    }
    ERR_clear_queue();
    keys->emplace_back(id, pk);
    return pk;
}

// The names the implementations' text parameters know, beside the words
// of the other families.
const char *const kProvWords[] = {
    "RSASVE", "DHKEM",   "pkcs1",    "oaep",     "oeap",      "pss",      "none",     "x931",     "sslv23",
    "SHA256", "SHA1",    "SHA512",   "SHA3-256", "SHAKE256",  "SM3",      "MD5",      "SHA512-224", "P-256",
    "P-384",  "P-521",   "secp256k1", "SM2",     "ffdhe2048", "modp_2048", "auto",    "max",      "digest",
    "auto-digestmax", "20", "32",    "-1",       "-2",        "X9_42",    "X9_63",    "X963KDF",  "AES-128-WRAP",
    "id-aes128-wrap", "uncompressed", "compressed", "hybrid", "named_curve", "explicit", "TLS13-KDF", "HKDF", "",
};

// A settable parameter of the table with a value; the text ones take a name
// the implementations know half of the time.
bool prov_pick(const VNR_PARAM *table, Input &in, Param &p) {
    if (!pick_param(table, in, p)) return false;
    if (p.type == VNR_PARAM_UTF8_STRING && !p.null_data && (in.u8() & 1)) {
        const std::string s = kProvWords[in.u8() % std::size(kProvWords)];
        p.data.assign(s.begin(), s.end());
        p.data.push_back(0);
        p.text = "\"" + s + "\"";
    }
    return true;
}

// A context outside an operation answers its settings with 0 alone: the
// call is named "<call>-noop" there.
bool prov_set(Input &in, EVP_PKEY_CTX *ctx, const char *call, bool active) {
    Param p;
    if (!prov_pick(EVP_PKEY_CTX_settable_params(ctx), in, p)) return false;
    // Generation work bounds: the sizes stay the implementations' defaults.
    for (const char *k : {"bits", "primes", "pbits", "qbits", "gindex", "safeprime-generator"})
        if (p.key == k) return false;
    const std::string name = active ? call : std::string(call) + "-noop";
    note(name + " " + p.key + " = " + p.text);
    verdict(EVP_PKEY_CTX_set_params(ctx, p.get()) == 1, name.c_str());
    return true;
}

// An array of the parameters given, to import or to pass at once.
std::vector<VNR_PARAM> param_array(std::vector<Param> &ps) {
    std::vector<VNR_PARAM> a;
    for (Param &p : ps) a.push_back(p.get()[0]);
    a.push_back(VNR_PARAM_make_end());
    return a;
}

constexpr int kProvSelections[] = {0x01, 0x02, 0x03, 0x04, 0x80, EVP_PKEY_KEY_PARAMETERS, EVP_PKEY_PUBLIC_KEY,
                                   EVP_PKEY_KEYPAIR, 0};

void get_ctx_params(EVP_PKEY_CTX *ctx, bool active) {
    note("get params");
    get_all(EVP_PKEY_CTX_gettable_params(ctx), [&](VNR_PARAM *p) { return EVP_PKEY_CTX_get_params(ctx, p); },
            active ? "get" : "get-noop");
}

void dup_ctx(EVP_PKEY_CTX *&ctx) {
    note("dup");
    EVP_PKEY_CTX *d = EVP_PKEY_CTX_dup(ctx);
    if (verdict(d != nullptr, "dup")) {
        EVP_PKEY_CTX_free(ctx);
        ctx = d;
    }
}

void prov_keymgmt(Input &in, const ProvAlg &a) {
    const std::string &type = a.name;
    const bool costly = costly_type(type);
    // The KDF key manager makes no keys (its contexts work without one).
    EVP_PKEY *fixed = kdf_type(type) ? nullptr : prov_key(type);
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, type.c_str(), nullptr);
    if (!verdict(ctx != nullptr, "new")) return;
    // The keys this input made (imports, generations, copies); an imported
    // key of a costly type may hold anything, so it is not checked.
    struct Made {
        EVP_PKEY *pk;
        bool checkable;
    };
    std::vector<Made> made;
    int gens = 0, checks = 0;
    bool gen = false;
    for (int step = 0; step < 48 && !in.done(); ++step) {
        const unsigned op = in.u8() % 10;
        const bool pick_made = !made.empty() && (in.u8() & 1);
        EVP_PKEY *key = pick_made ? made.back().pk : fixed;
        const bool checkable = pick_made ? made.back().checkable : true;
        if (key == nullptr && op >= 4) continue;
        switch (op) {
            case 0: {
                const unsigned which = in.u8() % 3;
                note(which == 0 ? "keygen_init" : which == 1 ? "paramgen_init" : "fromdata_init");
                // Generation takes settings; the import operation none.
                gen = verdict((which == 0 ? EVP_PKEY_keygen_init(ctx) : which == 1 ? EVP_PKEY_paramgen_init(ctx)
                                                                                   : EVP_PKEY_fromdata_init(ctx)) == 1,
                              "init") &&
                      which != 2;
                break;
            }
            case 1: prov_set(in, ctx, "set", gen); break;
            case 2: {
                if (costly || ++gens > 1) break;
                note("generate");
                EVP_PKEY *pk = nullptr;
                if (verdict(EVP_PKEY_generate(ctx, &pk) == 1, "generate")) made.push_back({pk, true});
                else EVP_PKEY_free(pk);
                break;
            }
            case 3: {
                // An import of random values of the import list.
                const int sel = kProvSelections[in.u8() % std::size(kProvSelections)];
                EVP_PKEY_CTX *ictx = EVP_PKEY_CTX_new_from_name(nullptr, type.c_str(), nullptr);
                const VNR_PARAM *table = ictx ? EVP_PKEY_fromdata_settable(ictx, sel) : nullptr;
                std::vector<Param> ps(in.u8() % 5);
                std::string text;
                for (Param &p : ps) {
                    if (!prov_pick(table, in, p)) p = Param{"nonesuch", VNR_PARAM_INTEGER, Bytes(4, 0)};
                    text += " " + p.key + "=" + p.text;
                }
                note("fromdata " + std::to_string(sel) + text);
                std::vector<VNR_PARAM> arr = param_array(ps);
                EVP_PKEY *pk = nullptr;
                const bool ok = ictx && EVP_PKEY_fromdata_init(ictx) == 1 &&
                                EVP_PKEY_fromdata(ictx, &pk, sel, arr.data()) == 1;
                if (verdict(ok, "fromdata")) made.push_back({pk, !costly});
                else EVP_PKEY_free(pk);
                EVP_PKEY_CTX_free(ictx);
                break;
            }
            case 4: {
                // An import of an exported key with one value cut short.
                const int sel = kProvSelections[in.u8() % std::size(kProvSelections)];
                VNR_PARAM *out = nullptr;
                if (EVP_PKEY_todata(fixed, sel, &out) != 1) {
                    ERR_clear_queue();
                    break;
                }
                const size_t n = count_params(out);
                const size_t which = n ? in.u8() % n : 0;
                size_t cut = 0;
                if (n != 0) {
                    cut = out[which].data_size ? in.u8() % out[which].data_size : 0;
                    out[which].data_size = cut;
                }
                note("fromdata-cut " + std::to_string(sel) + (n ? std::string(" ") + out[which].key : "") + " to " +
                     std::to_string(cut));
                EVP_PKEY_CTX *ictx = EVP_PKEY_CTX_new_from_name(nullptr, type.c_str(), nullptr);
                EVP_PKEY *pk = nullptr;
                const bool ok = ictx && EVP_PKEY_fromdata_init(ictx) == 1 && EVP_PKEY_fromdata(ictx, &pk, sel, out) == 1;
                if (verdict(ok, "fromdata")) made.push_back({pk, !costly});
                else EVP_PKEY_free(pk);
                EVP_PKEY_CTX_free(ictx);
                VNR_PARAM_release(out);
                break;
            }
            case 5: {
                const int sel = kProvSelections[in.u8() % std::size(kProvSelections)];
                note("todata " + std::to_string(sel));
                VNR_PARAM *out = nullptr;
                verdict(EVP_PKEY_todata(key, sel, &out) == 1, "todata");
                VNR_PARAM_release(out);
                break;
            }
            case 6:
                note("key get params");
                get_all(EVP_PKEY_gettable_params(key), [&](VNR_PARAM *p) { return EVP_PKEY_get_params(key, p); },
                        "key get");
                break;
            case 7: {
                note("key dup");
                EVP_PKEY *d = EVP_PKEY_dup(key);
                if (!verdict(d != nullptr, "key dup")) break;
                made.push_back({d, checkable});
                Param p;
                if (!prov_pick(EVP_PKEY_settable_params(d), in, p)) break;
                note("key set " + p.key + " = " + p.text);
                verdict(EVP_PKEY_set_params(d, p.get()) == 1, "key set");
                break;
            }
            case 8:
                note("eq");
                (void)EVP_PKEY_eq(fixed, key);
                (void)EVP_PKEY_parameters_eq(fixed, key);
                ERR_clear_queue();
                break;
            default: {
                // The primality tests of the full checks take seconds on the
                // finite-field and RSA keys: those make the cheap checks only.
                const unsigned which = in.u8() % 5;
                if (!checkable || ++checks > 4 || (costly && which != 0 && which != 1)) break;
                static const char *const kChecks[] = {"public_check", "pairwise_check", "param_check", "check",
                                                      "private_check"};
                note(kChecks[which]);
                EVP_PKEY_CTX *cctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
                if (!verdict(cctx != nullptr, "check ctx")) break;
                int r = 0;
                switch (which) {
                    case 0: r = EVP_PKEY_public_check(cctx); break;
                    case 1: r = EVP_PKEY_pairwise_check(cctx); break;
                    case 2: r = EVP_PKEY_param_check(cctx); break;
                    case 3: r = EVP_PKEY_check(cctx); break;
                    default: r = EVP_PKEY_private_check(cctx); break;
                }
                verdict(r == 1, kChecks[which]);
                EVP_PKEY_CTX_free(cctx);
                break;
            }
        }
    }
    note("free");
    EVP_PKEY_CTX_free(ctx);
    for (Made &m : made) EVP_PKEY_free(m.pk);
}

// Data lengths around the sizes the operations take (digests, blocks,
// RSA-1024 message limits).
size_t prov_len(Input &in) {
    return std::array<size_t, 12>{0, 1, 16, 20, 28, 32, 48, 64, 86, 117, 128, 300}[in.u8() % 12];
}

const char *const kProvDigests[] = {nullptr, "SHA256", "SHA1", "SHA512", "SHA3-256", "SHAKE256", "SM3", "MD5",
                                    "nonesuch", ""};

// The work bound of the SLH-DSA signatures: one a run.
bool heavy_ok(const std::string &name, int &heavy) { return !starts_with(name, "SLH-DSA") || ++heavy <= 1; }

void prov_signature(Input &in, const ProvAlg &a) {
    EVP_SIGNATURE *alg = static_cast<EVP_SIGNATURE *>(a.method);
    EVP_PKEY *key = prov_key(prov_key_type(a));
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
    if (!verdict(ctx != nullptr, "new")) return;
    EVP_MD_CTX *md = nullptr;
    EVP_PKEY_CTX *mdpctx = nullptr;  // the digest context's, owned by it
    bool md_sign = true;
    Bytes tbs = record(7, 32), sig;
    int heavy = 0;
    bool active = false, md_ok = false;
    // The operation the last init started (-1 none): a refused verification
    // in a verifying operation is the verdict.
    int mode = -1;
    for (int step = 0; step < 48 && !in.done(); ++step) {
        const unsigned op = in.u8() % 10;
        switch (op) {
            case 0: {
                static const char *const kInits[] = {"sign_init", "verify_init", "sign_message_init",
                                                     "verify_message_init", "verify_recover_init"};
                const unsigned which = in.u8() % 5;
                note(kInits[which]);
                int r = 0;
                switch (which) {
                    case 0: r = EVP_PKEY_sign_init_ex2(ctx, alg, nullptr); break;
                    case 1: r = EVP_PKEY_verify_init_ex2(ctx, alg, nullptr); break;
                    case 2: r = EVP_PKEY_sign_message_init(ctx, alg, nullptr); break;
                    case 3: r = EVP_PKEY_verify_message_init(ctx, alg, nullptr); break;
                    default: r = EVP_PKEY_verify_recover_init_ex2(ctx, alg, nullptr); break;
                }
                active = verdict(r == 1, "init");
                mode = active ? static_cast<int>(which) : -1;
                break;
            }
            case 1: prov_set(in, ctx, "set", active); break;
            case 2: {
                tbs = record(in.u8(), prov_len(in));
                if (!heavy_ok(a.name, heavy)) break;
                sized(in, "sign", [&](unsigned char *out, size_t *len) {
                    const int r = EVP_PKEY_sign(ctx, out, len, tbs.data(), tbs.size());
                    if (r == 1 && out) sig.assign(out, out + *len);
                    return r;
                });
                break;
            }
            case 3: {
                if (in.u8() & 1) sig = record(in.u8(), (in.u8() & 1) ? prov_len(in) : sig.size() ? sig.size() - 1 : 0);
                note("verify(" + std::to_string(sig.size()) + ")");
                verdict(EVP_PKEY_verify(ctx, sig.data(), sig.size(), tbs.data(), tbs.size()) == 1,
                        mode == 1 || mode == 3 ? "verify" : "verify-state");
                break;
            }
            case 4: {
                const unsigned which = in.u8() % 5;
                const Bytes m = record(in.u8(), prov_len(in));
                if (which == 0) {
                    note("sign_message_update(" + std::to_string(m.size()) + ")");
                    verdict(EVP_PKEY_sign_message_update(ctx, m.data(), m.size()) == 1, "message update");
                } else if (which == 1) {
                    note("verify_message_update(" + std::to_string(m.size()) + ")");
                    verdict(EVP_PKEY_verify_message_update(ctx, m.data(), m.size()) == 1, "message update");
                } else if (which == 2) {
                    if (!heavy_ok(a.name, heavy)) break;
                    sized(in, "sign_message_final", [&](unsigned char *out, size_t *len) {
                        return EVP_PKEY_sign_message_final(ctx, out, len);
                    });
                } else if (which == 3) {
                    note("set_signature(" + std::to_string(sig.size()) + ")");
                    verdict(EVP_PKEY_CTX_set_signature(ctx, sig.data(), sig.size()) == 1,
                            active ? "set_signature" : "set_signature-noop");
                } else {
                    note("verify_message_final");
                    verdict(EVP_PKEY_verify_message_final(ctx) == 1, mode == 3 ? "verify" : "verify-state");
                }
                break;
            }
            case 5: {
                const char *mdname = kProvDigests[in.u8() % std::size(kProvDigests)];
                md_sign = in.u8() & 1;
                EVP_MD_CTX_free(md);
                md = EVP_MD_CTX_new();
                mdpctx = nullptr;
                note(std::string(md_sign ? "digest_sign_init " : "digest_verify_init ") + (mdname ? mdname : "(none)"));
                const int r = md_sign ? EVP_DigestSignInit_ex(md, &mdpctx, mdname, nullptr, nullptr, key, nullptr)
                                      : EVP_DigestVerifyInit_ex(md, &mdpctx, mdname, nullptr, nullptr, key, nullptr);
                md_ok = verdict(r == 1, "digest_init");
                if (!md_ok) mdpctx = nullptr;
                break;
            }
            case 6: {
                if (md == nullptr) break;
                tbs = record(in.u8(), prov_len(in));
                if (in.u8() & 1) {
                    if (!heavy_ok(a.name, heavy)) break;
                    sized(in, md_ok ? "digest_sign" : "digest_sign-afterfail", [&](unsigned char *out, size_t *len) {
                        const int r = EVP_DigestSign(md, out, len, tbs.data(), tbs.size());
                        if (r == 1 && out) sig.assign(out, out + *len);
                        return r;
                    });
                } else {
                    note("digest_verify(" + std::to_string(sig.size()) + ")");
                    verdict(EVP_DigestVerify(md, sig.data(), sig.size(), tbs.data(), tbs.size()) == 1,
                            md_ok && !md_sign ? "verify" : !md_ok ? "verify-afterfail" : "verify-state");
                }
                break;
            }
            case 7:
                if (mdpctx != nullptr) prov_set(in, mdpctx, "digest set", true);
                break;
            case 8: dup_ctx(ctx); break;
            default: get_ctx_params(ctx, active); break;
        }
    }
    note("free");
    EVP_MD_CTX_free(md);
    EVP_PKEY_CTX_free(ctx);
}

void prov_asym(Input &in, const ProvAlg &a) {
    EVP_PKEY *key = prov_key(prov_key_type(a));
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
    if (!verdict(ctx != nullptr, "new")) return;
    Bytes ct = record(9, 128);
    bool active = false;
    for (int step = 0; step < 48 && !in.done(); ++step) {
        switch (in.u8() % 6) {
            case 0: {
                const bool enc = in.u8() & 1;
                note(enc ? "encrypt_init" : "decrypt_init");
                active = verdict(
                    (enc ? EVP_PKEY_encrypt_init_ex(ctx, nullptr) : EVP_PKEY_decrypt_init_ex(ctx, nullptr)) == 1, "init");
                break;
            }
            case 1: prov_set(in, ctx, "set", active); break;
            case 2: {
                const Bytes m = record(in.u8(), prov_len(in));
                sized(in, "encrypt", [&](unsigned char *out, size_t *len) {
                    const int r = EVP_PKEY_encrypt(ctx, out, len, m.data(), m.size());
                    if (r == 1 && out) ct.assign(out, out + *len);
                    return r;
                });
                break;
            }
            case 3: {
                Bytes c = ct;
                switch (in.u8() % 4) {
                    case 0: break;
                    case 1: if (!c.empty()) c.pop_back(); break;
                    case 2: if (!c.empty()) c[in.u8() % c.size()] ^= 1 << (in.u8() % 8); break;
                    default: c = record(in.u8(), prov_len(in)); break;
                }
                sized(in, "decrypt", [&](unsigned char *out, size_t *len) {
                    return EVP_PKEY_decrypt(ctx, out, len, c.data(), c.size());
                });
                break;
            }
            case 4: dup_ctx(ctx); break;
            default: get_ctx_params(ctx, active); break;
        }
    }
    note("free");
    EVP_PKEY_CTX_free(ctx);
}

// A key of another type or group, for peers and authentication keys.
EVP_PKEY *prov_other_key(Input &in) {
    static const char *const kOthers[] = {"EC", "EC-384", "X25519", "X448", "DH", "DHX", "ED25519", "ML-KEM-768",
                                          "HMAC"};
    return prov_key(kOthers[in.u8() % std::size(kOthers)], 1);
}

void prov_exchange(Input &in, const ProvAlg &a) {
    const std::string type = prov_key_type(a);
    // The KDF exchanges run on a context of the name, without a key.
    const bool kdf = kdf_type(type);
    EVP_PKEY *key = kdf ? nullptr : prov_key(type);
    EVP_PKEY_CTX *ctx = kdf ? EVP_PKEY_CTX_new_from_name(nullptr, type.c_str(), nullptr)
                            : EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
    if (!verdict(ctx != nullptr, "new")) return;
    int exps = 0;
    bool active = false;
    for (int step = 0; step < 48 && !in.done(); ++step) {
        switch (in.u8() % 6) {
            case 0: note("derive_init"); active = verdict(EVP_PKEY_derive_init_ex(ctx, nullptr) == 1, "init"); break;
            case 1: prov_set(in, ctx, "set", active); break;
            case 2: {
                const unsigned w = in.u8() % 3;
                EVP_PKEY *peer = kdf || w == 2 ? prov_other_key(in) : w == 0 ? prov_key(type, 1) : key;
                const int validate = in.u8() & 1;
                note(std::string("set_peer ") + EVP_PKEY_get0_type_name(peer) + (validate ? " validated" : ""));
                verdict(EVP_PKEY_derive_set_peer_ex(ctx, peer, validate) == 1, "set_peer");
                break;
            }
            case 3: {
                if (++exps > 6) break;
                if (a.name == "SCRYPT") {
                    // scrypt's N of 2^20 takes a gigabyte: a small one first.
                    Param n;
                    n.key = "n";
                    set_int(n, VNR_PARAM_UNSIGNED_INTEGER, 8, 1024);
                    if (EVP_PKEY_CTX_set_params(ctx, n.get()) != 1) {
                        ERR_clear_queue();
                        break;
                    }
                }
                sized(in, "derive", [&](unsigned char *out, size_t *len) { return EVP_PKEY_derive(ctx, out, len); });
                break;
            }
            case 4: dup_ctx(ctx); break;
            default: get_ctx_params(ctx, active); break;
        }
    }
    note("free");
    EVP_PKEY_CTX_free(ctx);
}

void prov_kem(Input &in, const ProvAlg &a) {
    const std::string type = prov_key_type(a);
    EVP_PKEY *key = prov_key(type);
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
    if (!verdict(ctx != nullptr, "new")) return;
    Bytes ct;
    bool active = false;
    for (int step = 0; step < 48 && !in.done(); ++step) {
        switch (in.u8() % 6) {
            case 0: {
                static const char *const kInits[] = {"encapsulate_init", "decapsulate_init", "auth_encapsulate_init",
                                                     "auth_decapsulate_init"};
                const unsigned which = in.u8() % 4;
                EVP_PKEY *auth = (in.u8() & 1) ? prov_key(type, 1) : prov_other_key(in);
                note(std::string(kInits[which]) + (which >= 2 ? std::string(" ") + EVP_PKEY_get0_type_name(auth) : ""));
                int r = 0;
                switch (which) {
                    case 0: r = EVP_PKEY_encapsulate_init(ctx, nullptr); break;
                    case 1: r = EVP_PKEY_decapsulate_init(ctx, nullptr); break;
                    case 2: r = EVP_PKEY_auth_encapsulate_init(ctx, auth, nullptr); break;
                    default: r = EVP_PKEY_auth_decapsulate_init(ctx, auth, nullptr); break;
                }
                active = verdict(r == 1, "init");
                break;
            }
            case 1: prov_set(in, ctx, "set", active); break;
            case 2: {
                size_t wq = 0, kq = 0;
                note("encapsulate-size");
                if (!verdict(EVP_PKEY_encapsulate(ctx, nullptr, &wq, nullptr, &kq) == 1, "encapsulate-size")) break;
                if (wq > 8192 || kq > 8192) {
                    finding("encapsulate-size", "an implausible size");
                    break;
                }
                size_t wlen = pick_len(in, wq), klen = pick_len(in, kq);
                if (wlen > 8192 || klen > 8192) wlen = wq, klen = kq;
                Bytes w(std::max<size_t>(wlen, 1)), k(std::max<size_t>(klen, 1));
                note("encapsulate(" + std::to_string(wlen) + " of " + std::to_string(wq) + ", " +
                     std::to_string(klen) + " of " + std::to_string(kq) + ")");
                if (verdict(EVP_PKEY_encapsulate(ctx, w.data(), &wlen, k.data(), &klen) == 1, "encapsulate")) {
                    if (wlen > wq || klen > kq) finding("encapsulate", "wrote more than the size query answered");
                    ct.assign(w.begin(), w.begin() + static_cast<long>(std::min(wlen, w.size())));
                }
                break;
            }
            case 3: {
                Bytes c = ct;
                switch (in.u8() % 5) {
                    case 0: break;
                    case 1: if (!c.empty()) c.pop_back(); break;
                    case 2: c.push_back(0); break;
                    case 3: if (!c.empty()) c[in.u8() % c.size()] ^= 1 << (in.u8() % 8); break;
                    default:
                        c = record(in.u8(), std::array<size_t, 9>{0, 1, 32, 56, 65, 97, 128, 768, 1088}[in.u8() % 9]);
                        break;
                }
                sized(in, c.empty() ? "decapsulate-empty" : "decapsulate", [&](unsigned char *out, size_t *len) {
                    return EVP_PKEY_decapsulate(ctx, out, len, c.data(), c.size());
                });
                break;
            }
            case 4: dup_ctx(ctx); break;
            default: get_ctx_params(ctx, active); break;
        }
    }
    note("free");
    EVP_PKEY_CTX_free(ctx);
}

void run_prov(Input &in, unsigned index) {
    const std::vector<ProvAlg> &rows = prov_algs();
    const ProvAlg &a = rows[index % rows.size()];
    g_block = 32;
    switch (a.kind) {
        case kProvKeymgmt: prov_keymgmt(in, a); break;
        case kProvSignature: prov_signature(in, a); break;
        case kProvAsym: prov_asym(in, a); break;
        case kProvExchange: prov_exchange(in, a); break;
        default: prov_kem(in, a); break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool init = [] {
        g_trace = env_on("VNR_MISUSE_TRACE");
        g_survey = env_on("VNR_MISUSE_SURVEY");
        return true;
    }();
    (void)init;
    Algs &a = algs();
    static const bool listed = [] {
        if (env_on("VNR_MISUSE_LIST"))
            for (const ProvAlg &r : prov_algs()) std::fprintf(stderr, "prov %s\n", r.label().c_str());
        return true;
    }();
    (void)listed;
    Input in{data, size};
    g_input = data, g_input_size = size;
    // The EC layer came last: its values of byte 0 are the top four, so
    // that the earlier families' seeds keep their meaning.
    const unsigned family = in.u8();
    // The provider's asymmetric operations came after it, on 251, a value
    // no earlier seed held.
    g_family = family >= 252 ? kEc : family == 251 ? kProv : static_cast<Family>(family % kEc);
    unsigned index = in.u16();
    const unsigned flags = in.u8();
    // VNR_MISUSE_ONLY=<name>: every input runs that algorithm (for triage).
    static const char *only = std::getenv("VNR_MISUSE_ONLY");
    if (only != nullptr) {
        const auto find = [&](auto &v, auto name, Family f) {
            for (size_t i = 0; i < v.size(); ++i)
                if (std::strcmp(name(v[i]), only) == 0) g_family = f, index = static_cast<unsigned>(i);
        };
        find(a.ciphers, EVP_CIPHER_get0_name, kCipher);
        find(a.digests, EVP_MD_get0_name, kDigest);
        find(a.macs, EVP_MAC_get0_name, kMac);
        find(a.kdfs, EVP_KDF_get0_name, kKdf);
        find(a.rands, EVP_RAND_get0_name, kRand);
        for (size_t i = 0; i < sizeof(kPkeyAlgs) / sizeof(kPkeyAlgs[0]); ++i)
            if (std::strcmp(kPkeyAlgs[i].name, only) == 0) g_family = kPkey, index = static_cast<unsigned>(i);
        for (unsigned i = 0; i < kPqCount; ++i)
            if (std::strcmp(kPqAlgs[i], only) == 0) g_family = kPq, index = i;
        for (size_t i = 0; i < prov_algs().size(); ++i)
            if (prov_algs()[i].label() == only) g_family = kProv, index = static_cast<unsigned>(i);
    }
    g_seq.clear();
    g_last.clear();
    ERR_clear_queue();
    switch (g_family) {
        case kCipher:
            g_alg = EVP_CIPHER_get0_name(a.ciphers[index % a.ciphers.size()]);
            run_cipher(in, index, flags & 1 ? 0 : 1);
            break;
        case kDigest:
            g_alg = EVP_MD_get0_name(a.digests[index % a.digests.size()]);
            run_digest(in, index);
            break;
        case kMac:
            g_alg = EVP_MAC_get0_name(a.macs[index % a.macs.size()]);
            run_mac(in, index);
            break;
        case kKdf:
            g_alg = EVP_KDF_get0_name(a.kdfs[index % a.kdfs.size()]);
            run_kdf(in, index);
            break;
        case kRand:
            g_alg = EVP_RAND_get0_name(a.rands[index % a.rands.size()]);
            run_rand(in, index);
            break;
        case kPkey:
            g_alg = kPkeyAlgs[index % (sizeof(kPkeyAlgs) / sizeof(kPkeyAlgs[0]))].name;
            run_pkey(in, index);
            break;
        case kPq:
            g_alg = kPqAlgs[index % kPqCount];
            run_pq(in, index);
            break;
        case kProv:
            g_alg = prov_algs()[index % prov_algs().size()].label();
            run_prov(in, index);
            break;
        default:
            g_alg = ec_name(ec_curves()[index % ec_curves().size()].nid);
            run_ec(in, index);
            break;
    }
    ERR_clear_queue();
    return 0;
}
