// A random DES key: eight bytes from the private random generator with odd
// parity, never one of the weak keys.  It draws from the random generators
// and so stands on their layer, apart from the key checks of des_core.cpp
// (the LAYER_FOR of crypto/des/CMakeLists.txt).
//
// Constant time for the key's bytes: the weak-key test compares in constant
// time, and only whether a key drawn is weak (and drawn again) shows.

#include "dravik/des.h"
#include "dravik/rand.h"

// Parity is set before the weak-key test, so the key returned is never one
// of the weak keys (which are listed in their odd-parity form).
int DES_random_key(unsigned char *key) {
    do {
        if (RAND_priv_bytes(key, 8) != 1) return 0;
        DES_set_odd_parity(key);
    } while (DES_is_weak_key(key));
    return 1;
}
