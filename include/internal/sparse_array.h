// The sparse array: a 16-way tree from unsigned 64-bit indexes to pointers,
// for index sets that are sparse but clustered.  It never owns its values
// unless they are freed through vnr_sparse_array_destroy_all.
#pragma once

#include <cstdint>

#define VNR_SA_BLOCK_BITS 4
#define VNR_SA_BLOCK_MAX (1 << VNR_SA_BLOCK_BITS)
#define VNR_SA_MAX_LEVELS 16

struct VNR_SPARSE_ARRAY {
    int levels;
    uint64_t top;
    uint32_t nelem;
    void **nodes;
};

VNR_SPARSE_ARRAY *vnr_sparse_array_create(void);
int vnr_sparse_array_set(VNR_SPARSE_ARRAY *sa, uint64_t index, void *value);
void *vnr_sparse_array_get(const VNR_SPARSE_ARRAY *sa, uint64_t index);
uint32_t vnr_sparse_array_count(const VNR_SPARSE_ARRAY *sa);
void vnr_sparse_array_for_each(VNR_SPARSE_ARRAY *sa, void (*fn)(uint64_t index, void *value));
void vnr_sparse_array_for_each_arg(VNR_SPARSE_ARRAY *sa, void (*fn)(uint64_t index, void *value, void *arg),
                                   void *arg);
void vnr_sparse_array_destroy(VNR_SPARSE_ARRAY *sa);
void vnr_sparse_array_destroy_all(VNR_SPARSE_ARRAY *sa);
