// The linear hash table's record, its calling thunks and the case-blind
// string hash.
#pragma once

#include "dravik/lhash.h"
#include "internal/callback.h"

struct vnr_lh_node {
    void *value;
    vnr_lh_node *next;
    uint32_t hash;
};

// The nodes of a table are carved from blocks of its own, so that a chain's
// nodes lie close together whatever else is allocated between inserts.
struct vnr_lh_chunk {
    vnr_lh_chunk *next;
    unsigned int size;  // nodes in this block
    vnr_lh_node nodes[1];
};

struct velnor_lhash_st {
    vnr_lh_node **buckets;
    // The caller's functions, each with its kind decided when handed in.
    vnr::callback<VELNOR_LH_COMPARE_FN> compare;
    vnr::callback<VELNOR_LH_HASH_FN> hash;
    vnr::callback<VELNOR_LH_HASH_THUNK> hash_thunk;
    vnr::callback<VELNOR_LH_COMPARE_THUNK> compare_thunk;
    vnr::callback<VELNOR_LH_DOALL_THUNK> doall_thunk;
    vnr::callback<VELNOR_LH_DOALL_ARG_THUNK> doall_arg_thunk;
    unsigned int node_count;      // buckets in use
    unsigned int allocated_nodes; // bucket slots allocated
    unsigned int split_position;  // the next bucket to split
    unsigned int half_size;       // buckets at the start of the doubling round
    uint32_t up_load;             // load x 256 at which an insert expands
    uint32_t down_load;           // load x 256 at or below which a removal contracts
    uint32_t item_count;
    int error_count;              // allocation failures of the last insert or removal
    vnr_lh_chunk *chunks;         // the blocks the nodes are carved from, newest first
    vnr_lh_node *spare;           // nodes given back, linked through next
    unsigned int fresh;           // nodes of the newest block not handed out yet
};

// Gives a node unlinked from its chain back to its table.
inline void vnr_lh_release_node(velnor_lhash_st *lh, vnr_lh_node *n) {
    n->next = lh->spare;
    lh->spare = n;
}

// The generic calling thunks: each calls the function it is given with the
// values (through vnr_call, so the function may be 68k code).  A table whose
// thunk is one of these calls its own function directly instead, with the
// kind decided when the function was handed in.
uint32_t vnr_lh_hash_thunk(const void *value, VELNOR_LH_HASH_FN hash);
int vnr_lh_compare_thunk(const void *a, const void *b, VELNOR_LH_COMPARE_FN compare);
void vnr_lh_doall_thunk(void *value, VELNOR_LH_DOALL_FN function);
void vnr_lh_doall_arg_thunk(void *value, void *arg, VELNOR_LH_DOALL_ARG_FN function);

// The string hash with bit 0x20 of every byte cleared first.
uint32_t vnr_lh_string_hash_nocase(const char *text);
