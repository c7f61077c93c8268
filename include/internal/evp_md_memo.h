// A digest of one name remembered for the default context and no property
// query, for an area block (zeroed to start): the digest record the cache
// of the context's method store holds, with the store's count of reclaims
// at the time it was seen there.  While the cache has freed nothing since,
// evp_md_fetch_memo (internal/evp.h) takes it without the name and query
// look-ups of a fetch.  The memo owns no reference, so it keeps no provider
// alive and needs no clean-up.
#pragma once

#include <cstdint>

typedef struct evp_md_st EVP_MD;

struct evp_md_memo {
    uint32_t seq;  // odd while a writer changes the two below
    uint32_t stamp;
    EVP_MD *md;
};
