// The sparse array: a tree of 16-way nodes, four index bits per level, whose
// height grows with the largest index ever set.

#include "internal/sparse_array.h"

#include "internal/frame.h"
#include "internal/mem.h"

namespace {

// Maps 64-bit indexes to caller pointers through a tree of zeroed 16-slot nodes, where a null slot
// means absent. Set adds roots until the tree is tall enough for the index, then makes the nodes
// on its path; get follows the same digits down. Iteration and both destroy functions share one
// depth-first walk and differ only in the callbacks they put in a walker.
void **new_node() { return static_cast<void **>(VNR_zalloc(sizeof(void *) * VNR_SA_BLOCK_MAX)); }

int digits_of(uint64_t n) {
    // Index 0 still needs one level. 0x123 gives 3, since 0x123 >> 8 is 1 and 0x123 >> 12 is 0.
    // Testing d first keeps the shift within the index width.
    int d = 1;
    while (d < VNR_SA_MAX_LEVELS && (n >> (VNR_SA_BLOCK_BITS * d)) != 0) ++d;
    return d;
}

unsigned digit(uint64_t n, int level) {
    return static_cast<unsigned>((n >> (VNR_SA_BLOCK_BITS * level)) & (VNR_SA_BLOCK_MAX - 1));
}

// Depth-first walk: values in increasing index order, every node handed to
// node_cb after all of its children.
struct walker {
    void (*leaf)(uint64_t, void *, void *);
    void *leaf_arg;
    void (*node_cb)(void **);
};

void walk_node(void **node, int level, uint64_t prefix, const walker &w) {
    for (unsigned i = 0; i < VNR_SA_BLOCK_MAX; ++i) {
        void *slot = node[i];
        if (!slot) continue;
        // The path so far becomes the high digits: slots 1, 2 and 3 from the root down give index
        // 0x123.
        uint64_t idx = (prefix << VNR_SA_BLOCK_BITS) | i;
        if (level > 0)
            walk_node(static_cast<void **>(slot), level - 1, idx, w);
        else if (w.leaf)
            w.leaf(idx, slot, w.leaf_arg);
    }
    // The node goes last because the loop above still reads its slots.
    if (w.node_cb) w.node_cb(node);
}

void walk(VNR_SPARSE_ARRAY *sa, const walker &w) {
    if (!sa || !sa->nodes) return;
    walk_node(sa->nodes, sa->levels - 1, 0, w);
}

void free_node(void **node) { VNR_free(node); }

void free_value(uint64_t, void *value, void *) { VNR_free(value); }

struct plain_call {
    void (*fn)(uint64_t, void *);
};

void call_plain(uint64_t index, void *value, void *arg) {
    static_cast<plain_call *>(arg)->fn(index, value);
}

struct arg_call {
    void (*fn)(uint64_t, void *, void *);
    void *arg;
};

void call_arg(uint64_t index, void *value, void *arg) {
    auto *c = static_cast<arg_call *>(arg);
    c->fn(index, value, c->arg);
}

}  // namespace

VNR_SPARSE_ARRAY *vnr_sparse_array_create(void) {
    return static_cast<VNR_SPARSE_ARRAY *>(VNR_zalloc(sizeof(VNR_SPARSE_ARRAY)));
}

int vnr_sparse_array_set(VNR_SPARSE_ARRAY *sa, uint64_t index, void *value) {
    if (!sa) return 0;
    int d = digits_of(index);
    while (sa->levels < d) {
        void **root = new_node();
        if (!root) return 0;
        // The old tree holds the indexes whose new top digit is 0, so it hangs under slot 0. A
        // failure later on leaves a taller but valid tree.
        root[0] = sa->nodes;
        sa->nodes = root;
        sa->levels++;
    }
    if (sa->top < index) sa->top = index;
    void **node = sa->nodes;
    for (int level = sa->levels - 1; level > 0; --level) {
        unsigned i = digit(index, level);
        if (!node[i]) {
            node[i] = new_node();
            if (!node[i]) return 0;
        }
        node = static_cast<void **>(node[i]);
    }
    void *&slot = node[index & (VNR_SA_BLOCK_MAX - 1)];
    // The count changes only when a slot turns from null to set or back. A replaced value is not
    // freed.
    if (!value && slot) sa->nelem--;
    if (value && !slot) sa->nelem++;
    slot = value;
    return 1;
}

void *vnr_sparse_array_get(const VNR_SPARSE_ARRAY *sa, uint64_t index) {
    // The bound on top matters: in a two-level tree, index 0x105 would otherwise lose its high
    // digit and find the value of 0x05.
    if (!sa || sa->nelem == 0 || index > sa->top) return nullptr;
    void **node = sa->nodes;
    for (int level = sa->levels - 1; node && level > 0; --level) node = static_cast<void **>(node[digit(index, level)]);
    return node ? node[index & (VNR_SA_BLOCK_MAX - 1)] : nullptr;
}

uint32_t vnr_sparse_array_count(const VNR_SPARSE_ARRAY *sa) { return sa ? sa->nelem : 0; }

void vnr_sparse_array_for_each(VNR_SPARSE_ARRAY *sa, void (*fn)(uint64_t index, void *value)) {
    if (!fn) return;
    plain_call c{fn};
    walk(sa, walker{call_plain, &c, nullptr});
}

void vnr_sparse_array_for_each_arg(VNR_SPARSE_ARRAY *sa, void (*fn)(uint64_t index, void *value, void *arg),
                                   void *arg) {
    if (!fn) return;
    arg_call c{fn, arg};
    walk(sa, walker{call_arg, &c, nullptr});
}

void vnr_sparse_array_destroy(VNR_SPARSE_ARRAY *sa) {
    if (!sa) return;
    // Frees the nodes only; the stored values stay with the caller.
    walk(sa, walker{nullptr, nullptr, free_node});
    VNR_free(sa);
}

void vnr_sparse_array_destroy_all(VNR_SPARSE_ARRAY *sa) {
    if (!sa) return;
    walk(sa, walker{free_value, nullptr, free_node});
    VNR_free(sa);
}
