// Layout shared by duplicated and built parameter arrays: values start on
// 8-byte blocks after the records, and the terminating record of type
// VNR_PARAM_BLOCK_END names the secure block.
#pragma once

#include "dravik/params.h"

#include <stddef.h>

#define VNR_PARAM_BLOCK_SIZE 8

static inline size_t vnr_param_bytes_to_blocks(size_t bytes) {
    return (bytes + VNR_PARAM_BLOCK_SIZE - 1) / VNR_PARAM_BLOCK_SIZE;
}

// Makes p the terminating record of such an array.
static inline void vnr_param_set_block_end(VNR_PARAM *p, void *secure, size_t secure_size) {
    p->key = nullptr;
    p->data_type = VNR_PARAM_BLOCK_END;
    p->data = secure;
    p->data_size = secure_size;
    p->return_size = 0;
}

// The allocation of a copied or built array.  One block in front of the
// records keeps the allocation's size, so that the release can wipe the
// values (which may be secrets) before freeing them.  Returns the zeroed
// area for the records and values, or NULL.
VNR_PARAM *vnr_param_area_alloc(size_t bytes);
// Wipes and frees an area made by vnr_param_area_alloc.
void vnr_param_area_free(VNR_PARAM *params);
