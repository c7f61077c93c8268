// The Base64 codec's context and the internal operations other parts of the
// library use (the Base64 filter transport, the SRP verifier code).
#pragma once

#include "dravik/evp_encode.h"

// Flag word of a context (set after the init, which clears it).
#define EVP_ENCODE_CTX_NO_NEWLINES 1     // no newline after an encoded line
#define EVP_ENCODE_CTX_USE_SRP_ALPHABET 2  // the "0-9A-Za-z./" alphabet

struct evp_Encode_Ctx_st {
    int num;          // bytes waiting to be encoded, or characters to be decoded
    int length;       // encoder's line length in input bytes (48); 0 when decoding
    unsigned char enc_data[80];
    int line_num;     // cleared by both inits, not used here
    unsigned int flags;
};

extern "C" {
void evp_encode_ctx_set_flags(EVP_ENCODE_CTX *ctx, unsigned int flags);
// Decodes n characters as whole groups of 4 (ctx may be null: the standard
// alphabet).  eof is the padding count to take off the last group (0-2), or
// -1 to count the '=' among the last group's third and fourth characters.
int evp_decodeblock_int(EVP_ENCODE_CTX *ctx, unsigned char *t, const unsigned char *f, int n, int eof);
}
