// Nodes of the valid-policy tree (RFC 5280 6.1.2): adding a node to a level,
// finding one, and matching a parent node against a child's policy.

#include "dravik/err.h"
#include "dravik/objects.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/pcy_tree.h"

namespace {

constexpr int32_t kNidAnyPolicy = 746;

int node_cmp(const void *a, const void *b) {
    const auto *x = *static_cast<const X509_POLICY_NODE *const *>(a);
    const auto *y = *static_cast<const X509_POLICY_NODE *const *>(b);
    return OBJ_compare(x->data->valid_policy, y->data->valid_policy);
}

}  // namespace

extern "C" {

VELNOR_SK *vnr_policy_node_cmp_new(void) { return VELNOR_sk_create(node_cmp); }

void vnr_policy_node_free(X509_POLICY_NODE *node) { VNR_free(node); }

// The node of nodes for policy id, by the ordered search.
X509_POLICY_NODE *vnr_policy_tree_find_sk(VELNOR_SK *nodes, const ASN1_OBJECT *id) {
    X509_POLICY_DATA key{};
    key.valid_policy = const_cast<ASN1_OBJECT *>(id);
    X509_POLICY_NODE probe{};
    probe.data = &key;
    const int i = VELNOR_sk_index_of(nodes, &probe);
    return static_cast<X509_POLICY_NODE *>(VELNOR_sk_get(nodes, i));
}

X509_POLICY_NODE *vnr_policy_level_find_node(const X509_POLICY_LEVEL *level, const X509_POLICY_NODE *parent,
                                             const ASN1_OBJECT *id) {
    const int n = VELNOR_sk_count(level->nodes);
    for (int i = 0; i < n; i++) {
        auto *node = static_cast<X509_POLICY_NODE *>(VELNOR_sk_get(level->nodes, i));
        if (node->parent == parent && OBJ_compare(node->data->valid_policy, id) == 0) return node;
    }
    return nullptr;
}

X509_POLICY_NODE *vnr_policy_level_add_node(X509_POLICY_LEVEL *level, X509_POLICY_DATA *data,
                                            X509_POLICY_NODE *parent, X509_POLICY_TREE *tree, int extra_data) {
    // The node limit bounds the tree a hostile chain can grow; reaching it
    // raises nothing.
    if (tree != nullptr && tree->node_limit != 0 && tree->node_count >= tree->node_limit) return nullptr;
    auto *node = static_cast<X509_POLICY_NODE *>(VNR_zalloc(sizeof(X509_POLICY_NODE)));
    if (node == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_CRYPTO_LIB, nullptr);
    node->data = data;
    node->parent = parent;
    if (level != nullptr) {
        if (OBJ_object2nid(data->valid_policy) == kNidAnyPolicy) {
            if (level->anyPolicy != nullptr) {
                vnr_policy_node_free(node);
                VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_INTERNAL_ERROR, nullptr);
            }
            level->anyPolicy = node;
        } else {
            if (level->nodes == nullptr) level->nodes = vnr_policy_node_cmp_new();
            if (level->nodes == nullptr) {
                vnr_policy_node_free(node);
                VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_CRYPTO_LIB, nullptr);
            }
            if (!VELNOR_sk_append(level->nodes, node)) {
                vnr_policy_node_free(node);
                VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_CRYPTO_LIB, nullptr);
            }
        }
    }
    if (extra_data) {
        if (tree->extra_data == nullptr) tree->extra_data = VELNOR_sk_create_empty();
        if (tree->extra_data == nullptr || !VELNOR_sk_append(tree->extra_data, data)) {
            if (level != nullptr) {
                if (level->anyPolicy == node)
                    level->anyPolicy = nullptr;
                else
                    VELNOR_sk_remove_item(level->nodes, node);
            }
            vnr_policy_node_free(node);
            VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_CRYPTO_LIB, nullptr);
        }
    }
    if (tree != nullptr) tree->node_count++;
    if (parent != nullptr) parent->nchild++;
    return node;
}

// Whether a node of level matches policy id: through its expected set when
// its data was mapped and mapping is not inhibited at that level
// (RFC 5280 6.1.3 (d)(1)), else by its own policy.
int vnr_policy_node_match(const X509_POLICY_LEVEL *level, const X509_POLICY_NODE *node, const ASN1_OBJECT *id) {
    const X509_POLICY_DATA *x = node->data;
    if ((level->flags & VNR_POLICY_LEVEL_INHIBIT_MAP) == 0 && (x->flags & POLICY_DATA_FLAG_MAP_MASK) != 0) {
        const int n = VELNOR_sk_count(x->expected_policy_set);
        for (int i = 0; i < n; i++) {
            if (OBJ_compare(static_cast<const ASN1_OBJECT *>(VELNOR_sk_get(x->expected_policy_set, i)), id) == 0)
                return 1;
        }
        return 0;
    }
    return OBJ_compare(x->valid_policy, id) == 0 ? 1 : 0;
}

}  // extern "C"
