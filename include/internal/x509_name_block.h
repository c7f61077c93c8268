// The distinguished names' block of the opener's global area: the SHA-1
// digest that X509_NAME_hash_ex uses with the default context and no
// property query, remembered while the method store's cache holds it.
#pragma once

#include "internal/evp_md_memo.h"

struct vnr_x509_name_block {
    evp_md_memo sha1 = {};
};
