// The error texts' block of the opener's global area: the text table (a
// chained hash table of registered items keyed by code), its lock, the
// dynamic library counter and the shared buffer of ERR_code_to_text.
#pragma once

#include <stdint.h>

struct ERR_TEXT_ITEM;

struct vnr_errtext_node {
    const ERR_TEXT_ITEM *item;
    vnr_errtext_node *next;
};

struct vnr_errtext_block {
    int once = 0;
    int usable = 0;
    void *lock = nullptr;
    vnr_errtext_node **buckets = nullptr;
    int next_library = 128;
    char code_text[256] = {};
};
