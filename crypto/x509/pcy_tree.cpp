// The valid-policy tree of RFC 5280 6.1: built level by level from the
// trust anchor down to the leaf over the certificates' policy caches,
// pruned after each level, and read for the authority- and user-constrained
// policy sets.  A tree is bounded by a node limit, so a chain whose
// mappings would multiply its nodes ends the check instead of the memory.

#include "dravik/err.h"
#include "dravik/objects.h"
#include "dravik/x509v3_cache.h"
#include "internal/err.h"
#include "internal/handle.h"
#include "internal/mem.h"
#include "internal/pcy_tree.h"
#include "internal/x509.h"

namespace {

constexpr int32_t kNidAnyPolicy = 746;
constexpr uint32_t kNodeLimit = 1000;
// Verification flags read by the check.
constexpr unsigned int kExplicitPolicy = 0x100;
constexpr unsigned int kInhibitAny = 0x200;
constexpr unsigned int kInhibitMap = 0x400;

// Internal results of the first pass.
constexpr int kValid = 1;
constexpr int kEmpty = 2;

using tree_owner = vnr::handle<X509_POLICY_TREE, X509_policy_tree_free>;

X509 *cert_at(VELNOR_SK *certs, int i) { return static_cast<X509 *>(VELNOR_sk_get(certs, i)); }

const X509_POLICY_CACHE *cache_of(const X509 *x) { return __atomic_load_n(&x->policy_cache, __ATOMIC_ACQUIRE); }

bool self_issued(X509 *x) { return (X509_get_extension_flags(x) & EXFLAG_SI) != 0; }

void free_node(void *n) { vnr_policy_node_free(static_cast<X509_POLICY_NODE *>(n)); }
void free_data(void *d) { vnr_policy_data_free(static_cast<X509_POLICY_DATA *>(d)); }
void free_user_node(void *n) {
    auto *node = static_cast<X509_POLICY_NODE *>(n);
    if (node != nullptr && (node->data->flags & POLICY_DATA_FLAG_EXTRA_NODE) != 0) vnr_policy_node_free(node);
}

int node_critical(const X509_POLICY_NODE *node) { return (node->data->flags & POLICY_DATA_FLAG_CRITICAL) != 0; }

X509_POLICY_NODE *node_at(VELNOR_SK *nodes, int i) { return static_cast<X509_POLICY_NODE *>(VELNOR_sk_get(nodes, i)); }

// Step 6: the tree with its levels and their flags.  Null on failure.
X509_POLICY_TREE *tree_new(VELNOR_SK *certs, int n, unsigned int flags) {
    tree_owner tree(static_cast<X509_POLICY_TREE *>(VNR_zalloc(sizeof(X509_POLICY_TREE))));
    if (!tree) VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_CRYPTO_LIB, nullptr);
    tree->node_limit = kNodeLimit;
    tree->levels = static_cast<X509_POLICY_LEVEL *>(VNR_zalloc(sizeof(X509_POLICY_LEVEL) * size_t(n)));
    if (tree->levels == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_CRYPTO_LIB, nullptr);
    tree->nlevel = n;

    X509_POLICY_DATA *any = vnr_policy_data_new(nullptr, OBJ_nid2obj(kNidAnyPolicy), 0);
    if (any == nullptr) return nullptr;
    if (vnr_policy_level_add_node(&tree->levels[0], any, nullptr, tree.get(), 1) == nullptr) {
        vnr_policy_data_free(any);
        return nullptr;
    }

    int any_skip = (flags & kInhibitAny) ? 0 : n;
    int map_skip = (flags & kInhibitMap) ? 0 : n;
    for (int i = n - 2, k = 1; i >= 0; i--, k++) {
        X509 *x = cert_at(certs, i);
        const X509_POLICY_CACHE *cache = cache_of(x);
        X509_POLICY_LEVEL *level = &tree->levels[k];
        if (!X509_up_ref(x)) VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_X509_LIB, nullptr);
        level->cert = x;
        const bool si = self_issued(x);
        // RFC 5280 6.1.3 (d)(2), 6.1.4 (g): anyPolicy matches at this level
        // only while inhibit_anyPolicy is above 0, or at 0 for a
        // self-issued intermediate.
        if (cache->anyPolicy == nullptr) level->flags |= VNR_POLICY_LEVEL_INHIBIT_ANY;
        if (any_skip == 0) {
            if (!si || i == 0) level->flags |= VNR_POLICY_LEVEL_INHIBIT_ANY;
        } else {
            if (!si) any_skip--;
            if (cache->any_skip >= 0 && cache->any_skip < any_skip) any_skip = cache->any_skip;
        }
        // 6.1.4 (b), (h), (i): the same for policy mapping.
        if (map_skip == 0) {
            level->flags |= VNR_POLICY_LEVEL_INHIBIT_MAP;
        } else {
            if (!si) map_skip--;
            if (cache->map_skip >= 0 && cache->map_skip < map_skip) map_skip = cache->map_skip;
        }
    }
    return tree.release();
}

// A node for policy id under node at level curr, with data of its own that
// shares the certificate's anyPolicy qualifiers (6.1.3 (d)(2)).
bool add_new_data(X509_POLICY_LEVEL *curr, const ASN1_OBJECT *id, X509_POLICY_NODE *node,
                  const X509_POLICY_CACHE *cache, X509_POLICY_TREE *tree) {
    X509_POLICY_DATA *data = vnr_policy_data_new(nullptr, id, node_critical(node));
    if (data == nullptr) return false;
    data->qualifier_set = cache->anyPolicy->qualifier_set;
    data->flags |= POLICY_DATA_FLAG_SHARED_QUALIFIERS;
    if (vnr_policy_level_add_node(curr, data, node, tree, 1) == nullptr) {
        vnr_policy_data_free(data);
        return false;
    }
    return true;
}

// Step 7.1 (6.1.3 (d)(1)): every policy of the certificate under each
// matching node of the level above, else under its anyPolicy node.
bool link_nodes(X509_POLICY_LEVEL *curr, const X509_POLICY_CACHE *cache, X509_POLICY_LEVEL *last,
                X509_POLICY_TREE *tree) {
    const int nd = VELNOR_sk_count(cache->data);
    const int nl = VELNOR_sk_count(last->nodes);
    for (int i = 0; i < nd; i++) {
        auto *data = static_cast<X509_POLICY_DATA *>(VELNOR_sk_get(cache->data, i));
        bool matched = false;
        for (int j = 0; j < nl; j++) {
            X509_POLICY_NODE *node = node_at(last->nodes, j);
            if (!vnr_policy_node_match(last, node, data->valid_policy)) continue;
            if (vnr_policy_level_add_node(curr, data, node, tree, 0) == nullptr) return false;
            matched = true;
        }
        if (!matched && last->anyPolicy != nullptr &&
            vnr_policy_level_add_node(curr, data, last->anyPolicy, tree, 0) == nullptr)
            return false;
    }
    return true;
}

// Step 7.2 (6.1.3 (d)(2)): through the certificate's anyPolicy, the nodes
// of the level above that nothing matched get a child of their own policy
// (or of each expected policy not yet below them, for mapped ones).
bool link_any(X509_POLICY_LEVEL *curr, const X509_POLICY_CACHE *cache, X509_POLICY_LEVEL *last,
              X509_POLICY_TREE *tree) {
    if (curr->flags & VNR_POLICY_LEVEL_INHIBIT_ANY) return true;
    const int nl = VELNOR_sk_count(last->nodes);
    for (int j = 0; j < nl; j++) {
        X509_POLICY_NODE *node = node_at(last->nodes, j);
        if ((last->flags & VNR_POLICY_LEVEL_INHIBIT_MAP) || !(node->data->flags & POLICY_DATA_FLAG_MAPPED)) {
            if (node->nchild != 0) continue;
            if (!add_new_data(curr, node->data->valid_policy, node, cache, tree)) return false;
            continue;
        }
        VELNOR_SK *expected = node->data->expected_policy_set;
        const int ne = VELNOR_sk_count(expected);
        if (node->nchild == ne) continue;
        for (int e = 0; e < ne; e++) {
            auto *id = static_cast<const ASN1_OBJECT *>(VELNOR_sk_get(expected, e));
            if (vnr_policy_level_find_node(curr, node, id) != nullptr) continue;
            if (!add_new_data(curr, id, node, cache, tree)) return false;
        }
    }
    return !(last->anyPolicy != nullptr &&
             vnr_policy_level_add_node(curr, cache->anyPolicy, last->anyPolicy, tree, 0) == nullptr);
}

void delete_node_at(X509_POLICY_LEVEL *level, int i) {
    X509_POLICY_NODE *node = node_at(level->nodes, i);
    if (node->parent != nullptr) node->parent->nchild--;
    vnr_policy_node_free(node);
    VELNOR_sk_remove_at(level->nodes, i);
}

// Step 7.3 (6.1.4 (b)(2), 6.1.3 (d)(3)): drops mapped nodes where mapping
// is inhibited, then childless nodes upwards.  False when the tree lost its
// root.
bool prune(X509_POLICY_TREE *tree, int k) {
    X509_POLICY_LEVEL *curr = &tree->levels[k];
    if (curr->flags & VNR_POLICY_LEVEL_INHIBIT_MAP) {
        for (int i = VELNOR_sk_count(curr->nodes) - 1; i >= 0; i--) {
            if (node_at(curr->nodes, i)->data->flags & POLICY_DATA_FLAG_MAP_MASK) delete_node_at(curr, i);
        }
    }
    for (int j = k - 1; j >= 0; j--) {
        X509_POLICY_LEVEL *level = &tree->levels[j];
        for (int i = VELNOR_sk_count(level->nodes) - 1; i >= 0; i--) {
            if (node_at(level->nodes, i)->nchild == 0) delete_node_at(level, i);
        }
        if (level->anyPolicy != nullptr && level->anyPolicy->nchild == 0) {
            if (level->anyPolicy->parent != nullptr) level->anyPolicy->parent->nchild--;
            vnr_policy_node_free(level->anyPolicy);
            level->anyPolicy = nullptr;
        }
    }
    return tree->levels[0].anyPolicy != nullptr;
}

bool add_auth_node(VELNOR_SK *nodes, X509_POLICY_NODE *node) {
    if (VELNOR_sk_index_of(nodes, node) >= 0) return true;
    return VELNOR_sk_append(nodes, node) != 0;
}

// Step 8 (6.1.5 (g)(ii)): the authority-constrained set.  *work is set to
// the separate list of anyPolicy's children when the leaf level has an
// anyPolicy node (the caller frees it), else to the authority list itself.
bool authority_set(X509_POLICY_TREE *tree, VELNOR_SK **work, bool *separate) {
    tree->auth_policies = vnr_policy_node_cmp_new();
    if (tree->auth_policies == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_CRYPTO_LIB, false);
    X509_POLICY_LEVEL *leaf = &tree->levels[tree->nlevel - 1];
    if (leaf->anyPolicy != nullptr) {
        if (!VELNOR_sk_append(tree->auth_policies, leaf->anyPolicy))
            VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_CRYPTO_LIB, false);
        *work = vnr_policy_node_cmp_new();
        if (*work == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_CRYPTO_LIB, false);
        *separate = true;
    } else {
        *work = tree->auth_policies;
        *separate = false;
    }
    for (int k = 0; k + 1 < tree->nlevel; k++) {
        const X509_POLICY_NODE *any = tree->levels[k].anyPolicy;
        if (any == nullptr) break;
        VELNOR_SK *next = tree->levels[k + 1].nodes;
        const int n = VELNOR_sk_count(next);
        for (int j = 0; j < n; j++) {
            X509_POLICY_NODE *node = node_at(next, j);
            if (node->parent == any && !add_auth_node(*work, node))
                VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_CRYPTO_LIB, false);
        }
    }
    VELNOR_sk_qsort(*work);
    return true;
}

// Step 9 (6.1.5 (g)(iii)): the user-constrained set from the initial
// policies.
bool user_set(X509_POLICY_TREE *tree, VELNOR_SK *policy_oids, VELNOR_SK *auth_nodes) {
    const int n = VELNOR_sk_count(policy_oids);
    if (n <= 0) return true;
    for (int i = 0; i < n; i++) {
        if (OBJ_object2nid(static_cast<const ASN1_OBJECT *>(VELNOR_sk_get(policy_oids, i))) == kNidAnyPolicy) {
            tree->flags |= VNR_POLICY_TREE_ANY_USER;
            return true;
        }
    }
    tree->user_policies = VELNOR_sk_create_empty();
    if (tree->user_policies == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_CRYPTO_LIB, false);
    X509_POLICY_NODE *any = tree->levels[tree->nlevel - 1].anyPolicy;
    for (int i = 0; i < n; i++) {
        auto *oid = static_cast<const ASN1_OBJECT *>(VELNOR_sk_get(policy_oids, i));
        X509_POLICY_NODE *node = vnr_policy_tree_find_sk(auth_nodes, oid);
        if (node == nullptr) {
            if (any == nullptr) continue;
            // A policy the leaf's anyPolicy covers: a node of its own,
            // owned by the user set (6.1.5 (g)(iii)(3)).
            X509_POLICY_DATA *extra = vnr_policy_data_new(nullptr, oid, node_critical(any));
            if (extra == nullptr) return false;
            extra->qualifier_set = any->data->qualifier_set;
            extra->flags = POLICY_DATA_FLAG_SHARED_QUALIFIERS | POLICY_DATA_FLAG_EXTRA_NODE;
            node = vnr_policy_level_add_node(nullptr, extra, any->parent, tree, 1);
            if (node == nullptr) {
                vnr_policy_data_free(extra);
                return false;
            }
        }
        if (!VELNOR_sk_append(tree->user_policies, node)) {
            free_user_node(node);
            VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_CRYPTO_LIB, false);
        }
    }
    return true;
}

}  // namespace

extern "C" {

void X509_policy_tree_free(X509_POLICY_TREE *tree) {
    if (tree == nullptr) return;
    VELNOR_sk_destroy(tree->auth_policies);
    VELNOR_sk_destroy_all(tree->user_policies, free_user_node);
    for (int i = 0; i < tree->nlevel; i++) {
        X509_POLICY_LEVEL *level = &tree->levels[i];
        X509_free(level->cert);
        VELNOR_sk_destroy_all(level->nodes, free_node);
        vnr_policy_node_free(level->anyPolicy);
    }
    VELNOR_sk_destroy_all(tree->extra_data, free_data);
    VNR_free(tree->levels);
    VNR_free(tree);
}

int X509_policy_check(X509_POLICY_TREE **ptree, int *pexplicit_policy, VELNOR_SK *certs, VELNOR_SK *policy_oids,
                      unsigned int flags) {
    *ptree = nullptr;
    *pexplicit_policy = 0;
    const int n = VELNOR_sk_count(certs);
    if (n <= 0) return 0;
    // The trust anchor alone: nothing to process (RFC 5280 6.1 with n = 0).
    if (n == 1) return 1;

    // Steps 3 and 4: the caches, then the first pass, which finds an
    // invalid extension, an empty policy set and whether explicit policy
    // ends up required (6.1.4 (h), (i), 6.1.5 (a), (b)).
    for (int i = n - 2; i >= 0; i--) {
        X509 *x = cert_at(certs, i);
        X509_check_purpose(x, -1, 0);
        if (vnr_policy_cache_set(x) == nullptr) return 0;
    }
    int explicit_policy = (flags & kExplicitPolicy) ? 0 : n;
    int ret = kValid;
    for (int i = n - 2; i >= 0 && (explicit_policy > 0 || ret == kValid); i--) {
        X509 *x = cert_at(certs, i);
        const X509_POLICY_CACHE *cache = cache_of(x);
        if (cache->invalid) return -1;
        if (cache->data == nullptr) ret = kEmpty;
        if (explicit_policy > 0) {
            if (!self_issued(x)) explicit_policy--;
            if (cache->explicit_skip >= 0 && cache->explicit_skip < explicit_policy)
                explicit_policy = cache->explicit_skip;
        }
    }
    const bool required = explicit_policy == 0;
    if (required) *pexplicit_policy = 1;
    if (ret == kEmpty) return required ? -2 : 1;

    tree_owner tree(tree_new(certs, n, flags));
    if (!tree) return 0;

    // Step 7: each level from the one below the anchor.
    for (int k = 1; k < tree->nlevel; k++) {
        X509_POLICY_LEVEL *curr = &tree->levels[k];
        X509_POLICY_LEVEL *last = &tree->levels[k - 1];
        const X509_POLICY_CACHE *cache = cache_of(curr->cert);
        if (!link_nodes(curr, cache, last, tree.get()) || !link_any(curr, cache, last, tree.get())) return 0;
        if (!prune(tree.get(), k)) return required ? -2 : 1;
    }

    VELNOR_SK *auth_nodes = nullptr;
    bool separate = false;
    struct work_owner {
        VELNOR_SK **list;
        bool *separate;
        ~work_owner() {
            if (*separate) VELNOR_sk_destroy(*list);
        }
    } work{&auth_nodes, &separate};
    if (!authority_set(tree.get(), &auth_nodes, &separate)) return 0;
    if (!user_set(tree.get(), policy_oids, auth_nodes)) return 0;

    *ptree = tree.release();
    if (required && VELNOR_sk_count(X509_policy_tree_get0_user_policies(*ptree)) <= 0) return -2;
    return 1;
}

int X509_policy_tree_level_count(const X509_POLICY_TREE *tree) { return tree != nullptr ? tree->nlevel : 0; }

X509_POLICY_LEVEL *X509_policy_tree_get0_level(const X509_POLICY_TREE *tree, int i) {
    if (tree == nullptr || i < 0 || i >= tree->nlevel) return nullptr;
    return &tree->levels[i];
}

VELNOR_SK *X509_policy_tree_get0_policies(const X509_POLICY_TREE *tree) {
    return tree != nullptr ? tree->auth_policies : nullptr;
}

VELNOR_SK *X509_policy_tree_get0_user_policies(const X509_POLICY_TREE *tree) {
    if (tree == nullptr) return nullptr;
    return (tree->flags & VNR_POLICY_TREE_ANY_USER) ? tree->auth_policies : tree->user_policies;
}

int X509_policy_level_node_count(X509_POLICY_LEVEL *level) {
    if (level == nullptr) return 0;
    const int n = VELNOR_sk_count(level->nodes);
    return (level->anyPolicy != nullptr ? 1 : 0) + (n > 0 ? n : 0);
}

X509_POLICY_NODE *X509_policy_level_get0_node(const X509_POLICY_LEVEL *level, int i) {
    if (level == nullptr || i < 0) return nullptr;
    if (level->anyPolicy != nullptr) {
        if (i == 0) return level->anyPolicy;
        i--;
    }
    return node_at(level->nodes, i);
}

const ASN1_OBJECT *X509_policy_node_get0_policy(const X509_POLICY_NODE *node) {
    return node != nullptr ? node->data->valid_policy : nullptr;
}

VELNOR_SK *X509_policy_node_get0_qualifiers(const X509_POLICY_NODE *node) {
    return node != nullptr ? node->data->qualifier_set : nullptr;
}

const X509_POLICY_NODE *X509_policy_node_get0_parent(const X509_POLICY_NODE *node) {
    return node != nullptr ? node->parent : nullptr;
}

}  // extern "C"
