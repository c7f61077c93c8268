// Services the transport layer uses from other layers, and the few that do
// not exist yet (crypto/bio/bio_seam.cpp holds stand-ins for those, as weak
// definitions that the real ones replace at link time).
#pragma once

#include "dravik/bio.h"
#include "dravik/buffer.h"
#include "dravik/crypto_str.h"
#include "dravik/crypto_threads.h"
#include "internal/bio_print.h"
#include "internal/err.h"


extern "C" {

// Private random bytes (the random layer).
int RAND_priv_bytes(unsigned char *buf, int num);

}  // extern "C"
