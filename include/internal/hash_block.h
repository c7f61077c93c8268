// The hash cores' block of the opener's global area: the result buffers of
// the one-shot digest functions called without an output buffer (shared by
// all tasks of an opener; one buffer per function).
#pragma once

struct vnr_hash_block {
    unsigned char vnr_sha1_md[20];
    unsigned char sha1_md[20];
    unsigned char sha224_md[28];
    unsigned char sha256_md[32];
    unsigned char sha384_md[48];
    unsigned char sha512_md[64];
    unsigned char md5_md[16];
    unsigned char md4_md[16];
    unsigned char md2_md[16];
    unsigned char ripemd160_md[20];
    unsigned char whirlpool_md[64];
    unsigned char mdc2_md[16];
};
