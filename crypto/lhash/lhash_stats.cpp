// Statistics of a linear hash table, written to a transport.

#include "internal/lhash.h"

#include "dravik/bio_transport.h"

namespace {

// Reports the size and chain lengths of a hash table as text, reading the table without changing
// it. The per-bucket reports count each chain by walking it and stop at node_count, because slots
// beyond that are allocated but not yet in use. No lock is taken here, so the caller has to keep
// the table still meanwhile.
unsigned int chain_length(const vnr_lh_node *n) {
    unsigned int len = 0;
    for (; n; n = n->next) ++len;
    return len;
}

}  // namespace

extern "C" {

void VELNOR_lh_print_stats(const VELNOR_LH *table, BIO *transport) {
    if (!table) return;
    BIO_printf(transport, "num_items             = %lu\n", static_cast<unsigned long>(table->item_count));
    BIO_printf(transport, "num_nodes             = %u\n", table->node_count);
    BIO_printf(transport, "num_alloc_nodes       = %u\n", table->allocated_nodes);
    // The table keeps no counters of its operations.
    static constexpr const char *kUncounted[] = {
        "num_expands", "num_expand_reallocs", "num_contracts", "num_contract_reallocs",
        "num_hash_calls", "num_comp_calls", "num_insert", "num_replace",
        "num_delete", "num_no_delete", "num_retrieve", "num_retrieve_miss",
        "num_hash_comps",
    };
    // The longest name has 21 characters, so this width keeps the equals signs in line with the
    // three rows above.
    for (const char *name : kUncounted) BIO_printf(transport, "%-21s = 0\n", name);
}

void VELNOR_lh_print_node_stats(const VELNOR_LH *table, BIO *transport) {
    if (!table) return;
    for (unsigned int i = 0; i < table->node_count; ++i)
        BIO_printf(transport, "node %6u -> %3u\n", i, chain_length(table->buckets[i]));
}

void VELNOR_lh_print_node_usage(const VELNOR_LH *table, BIO *transport) {
    if (!table) return;
    unsigned long items = 0, used = 0;
    for (unsigned int i = 0; i < table->node_count; ++i) {
        unsigned int len = chain_length(table->buckets[i]);
        items += len;
        if (len) ++used;
    }
    const unsigned long nodes = table->node_count;
    BIO_printf(transport, "%lu nodes used out of %u\n", used, table->node_count);
    BIO_printf(transport, "%lu items\n", items);
    // Skipped for an empty table, where used would be a zero divisor. Integer arithmetic yields
    // two truncated decimals: 10 items in 8 buckets, 4 of them occupied, print load 1.25 and
    // actual load 2.50.
    if (used)
        BIO_printf(transport, "load %d.%02d  actual load %d.%02d\n", static_cast<int>(items / nodes),
                   static_cast<int>((items % nodes) * 100 / nodes), static_cast<int>(items / used),
                   static_cast<int>((items % used) * 100 / used));
}

}  // extern "C"
