// RC4 with the HMAC-MD5 record MAC of TLS, shared by the provider cipher
// and the legacy cipher record: with a TLS header announced, one call MACs
// and encrypts a record or decrypts and verifies it; without one, plain
// RC4 whose bytes keep running into the MAC state.
#pragma once

#include "dravik/md5.h"
#include "dravik/rc4.h"

#include <cstddef>

// The keystream, the MD5 states after the inner and the outer pad, the
// running MAC of the current record, and the payload length the last TLS
// header announced (kVnrRc4HmacNoPayload: none).
struct vnr_rc4_hmac_md5 {
    RC4_KEY ks;
    MD5_CTX head;
    MD5_CTX tail;
    MD5_CTX md;
    size_t payload_length;
};

inline constexpr size_t kVnrRc4HmacNoPayload = ~size_t{0};
inline constexpr size_t kVnrRc4HmacMacSize = MD5_DIGEST_LENGTH;
inline constexpr size_t kVnrRc4HmacHeaderLen = 13;  // sequence number, type, version, length

// The RC4 key (len at least 1), an empty MAC key, no payload announced.
void vnr_rc4_hmac_md5_set_key(vnr_rc4_hmac_md5 *c, const unsigned char *key, int len);
// The HMAC key; a key longer than 64 bytes is replaced by its MD5 digest.
void vnr_rc4_hmac_md5_mac_key(vnr_rc4_hmac_md5 *c, const unsigned char *key, size_t len);
// The 13-byte TLS header: when decrypting, its length field loses the MAC
// size (rewritten in the caller's header).  The MAC size, or 0 for a
// header of another length or one too short to hold the MAC.
size_t vnr_rc4_hmac_md5_tls_aad(vnr_rc4_hmac_md5 *c, unsigned char *aad, size_t len, int enc);
// One record, or plain RC4: 1, or 0 for a length that is not the announced
// payload plus the MAC, or for a MAC mismatch (the output is then wiped).
int vnr_rc4_hmac_md5_cipher(vnr_rc4_hmac_md5 *c, unsigned char *out, const unsigned char *in, size_t len, int enc);
