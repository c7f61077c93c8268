// The static legacy records: what the front end needs to know of them.
#pragma once

#include "internal/evp.h"

// 1 when the record runs the functions of a static digest record, which
// need the state of their core, without declaring a state size for it.
bool vnr_md_legacy_needs_state(const EVP_MD *md);
