// RC4-HMAC-MD5 for the TLS record layer (RFC 2104 HMAC over the TLS MAC
// input, the MAC encrypted after the payload under the same keystream).
//
// Not constant time: RC4's look-ups (rc4.cpp); the MAC is constant time and
// compared in constant time.

#include "internal/rc4_hmac_md5.h"

#include "dravik/crypto.h"

#include <cstring>

// Until a MAC key is set, all three MD5 states are plain fresh ones. The payload length starts at
// the marker for "no TLS record pending".
void vnr_rc4_hmac_md5_set_key(vnr_rc4_hmac_md5 *c, const unsigned char *key, int len) {
    RC4_set_key(&c->ks, len, key);
    MD5_Init(&c->head);
    c->tail = c->head;
    c->md = c->head;
    c->payload_length = kVnrRc4HmacNoPayload;
}

// Prepares the two halves of HMAC once: head has absorbed the inner pad block and tail the outer
// one, so each record starts from copies of them.
void vnr_rc4_hmac_md5_mac_key(vnr_rc4_hmac_md5 *c, const unsigned char *key, size_t len) {
    unsigned char block[64] = {0};
    if (len > sizeof block) {
        // head serves as scratch to shorten a long key to its digest; it is started afresh below.
        MD5_Init(&c->head);
        MD5_Update(&c->head, key, len);
        MD5_Final(block, &c->head);
    } else if (len > 0) {
        std::memcpy(block, key, len);
    }
    for (auto &b : block) b ^= 0x36;
    MD5_Init(&c->head);
    MD5_Update(&c->head, block, sizeof block);
    // Turns the inner pad into the outer one without a second copy of the key: a key byte 0x01
    // became 0x37 and now becomes 0x5D, which is 0x01 ^ 0x5C.
    for (auto &b : block) b ^= 0x36 ^ 0x5C;
    MD5_Init(&c->tail);
    MD5_Update(&c->tail, block, sizeof block);
    VELNOR_wipe(block, sizeof block);
}

size_t vnr_rc4_hmac_md5_tls_aad(vnr_rc4_hmac_md5 *c, unsigned char *aad, size_t len, int enc) {
    if (len != kVnrRc4HmacHeaderLen || aad == nullptr) return 0;
    size_t l = size_t{aad[11]} << 8 | aad[12];
    if (!enc) {
        // A received length still counts the 16-byte MAC, but the sender's MAC covered the payload
        // length. So 0x0120 is rewritten as 0x0110 in the caller's header before it is hashed.
        if (l < kVnrRc4HmacMacSize) return 0;
        l -= kVnrRc4HmacMacSize;
        aad[11] = static_cast<unsigned char>(l >> 8);
        aad[12] = static_cast<unsigned char>(l);
    }
    c->payload_length = l;
    c->md = c->head;
    MD5_Update(&c->md, aad, kVnrRc4HmacHeaderLen);
    return kVnrRc4HmacMacSize;
}

int vnr_rc4_hmac_md5_cipher(vnr_rc4_hmac_md5 *c, unsigned char *out, const unsigned char *in, size_t len, int enc) {
    size_t plen = c->payload_length;
    // Refused before RC4 runs, so the keystream position does not move.
    if (plen != kVnrRc4HmacNoPayload && len != plen + kVnrRc4HmacMacSize) return 0;
    if (enc) {
        if (plen == kVnrRc4HmacNoPayload) plen = len;
        MD5_Update(&c->md, in, plen);
        if (plen != len) {  // TLS mode: payload, then its HMAC, under one keystream
            // The payload is moved first so that payload and MAC lie together and one RC4 call
            // covers both.
            if (in != out) std::memmove(out, in, plen);
            MD5_Final(out + plen, &c->md);
            // The inner digest, parked in the MAC's place, is hashed by the outer half and then
            // overwritten with the final MAC.
            c->md = c->tail;
            MD5_Update(&c->md, out + plen, kVnrRc4HmacMacSize);
            MD5_Final(out + plen, &c->md);
            RC4_crypt(&c->ks, len, out, out);
        } else {
            RC4_crypt(&c->ks, len, in, out);
        }
    } else {
        // Decryption comes first because the MAC was made over the plaintext.
        RC4_crypt(&c->ks, len, in, out);
        if (plen != kVnrRc4HmacNoPayload) {
            unsigned char mac[kVnrRc4HmacMacSize];
            MD5_Update(&c->md, out, plen);
            MD5_Final(mac, &c->md);
            c->md = c->tail;
            MD5_Update(&c->md, mac, sizeof mac);
            MD5_Final(mac, &c->md);
            const int bad = CRYPTO_compare_const_time(mac, out + plen, sizeof mac);
            VELNOR_wipe(mac, sizeof mac);
            if (bad) {
                // No unauthenticated plaintext is left behind.
                VELNOR_wipe(out, len);
                return 0;
            }
        } else {
            MD5_Update(&c->md, out, len);
        }
    }
    // The length serves one record; the next needs its own vnr_rc4_hmac_md5_tls_aad call.
    c->payload_length = kVnrRc4HmacNoPayload;
    return 1;
}
