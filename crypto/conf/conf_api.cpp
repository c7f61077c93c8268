// The value store of a configuration: a hash table of entries and section
// records, with the look-ups and their fall-backs to the environment and to
// the "default" section.

#include "internal/conf.h"

#include "dravik/crypto_str.h"
#include "internal/area.h"
#include "internal/err.h"
#include "internal/frame.h"
#include "internal/lhash.h"
#include "internal/mem.h"
#include "internal/scope_exit.h"

#include <cstring>

namespace {

uint32_t conf_value_hash(const void *p) {
    auto *v = static_cast<const CONF_VALUE *>(p);
    return (VELNOR_lh_string_hash(v->section) << 2) ^ VELNOR_lh_string_hash(v->name);
}

int conf_value_cmp(const void *pa, const void *pb) {
    auto *a = static_cast<const CONF_VALUE *>(pa);
    auto *b = static_cast<const CONF_VALUE *>(pb);
    if (a->section != b->section) {
        int i = std::strcmp(a->section, b->section);
        if (i != 0) return i;
    }
    if (a->name != nullptr && b->name != nullptr) return std::strcmp(a->name, b->name);
    if (a->name == b->name) return 0;
    return a->name == nullptr ? -1 : 1;
}

VELNOR_SK *section_list(const CONF_VALUE *v) { return reinterpret_cast<VELNOR_SK *>(v->value); }

void free_entry(CONF_VALUE *v) {
    // An entry the parser made holds its name and then its value right
    // behind the record, in one allocation (conf_new_entry).  A text put in
    // place since lies in an allocation of its own, which cannot overlap
    // that live block.
    char *own_name = reinterpret_cast<char *>(v + 1);
    if (v->name != own_name) VNR_free(v->name);
    if (v->value != own_name + std::strlen(own_name) + 1) VNR_free(v->value);
    VNR_free(v);
}

void free_section(void *p) {
    auto *v = static_cast<CONF_VALUE *>(p);
    if (v->name != nullptr) return;
    VELNOR_SK *sk = section_list(v);
    for (int i = VELNOR_sk_count(sk) - 1; i >= 0; i--)
        free_entry(static_cast<CONF_VALUE *>(VELNOR_sk_get(sk, i)));
    VELNOR_sk_destroy(sk);
    VNR_free(v->section);
    VNR_free(v);
}

// Empties the table, freeing every entry and section record.  The nodes are
// taken out of their buckets first while every value is still alive (named
// entries' nodes are freed, section records' nodes kept on one chain), then
// each section frees its entries: no value is read after it was freed, and
// nothing is allocated.  The nodes go back to the table, which frees them
// with its node blocks.
void drain_table(VELNOR_LH *lh) {
    vnr_lh_node *sections = nullptr;
    for (unsigned int i = lh->node_count; i-- > 0;) {
        vnr_lh_node *n = lh->buckets[i];
        lh->buckets[i] = nullptr;
        while (n) {
            vnr_lh_node *next = n->next;
            if (static_cast<CONF_VALUE *>(n->value)->name == nullptr) {
                n->next = sections;
                sections = n;
            } else {
                vnr_lh_release_node(lh, n);
            }
            n = next;
        }
    }
    lh->item_count = 0;
    while (sections) {
        vnr_lh_node *next = sections->next;
        free_section(sections->value);
        vnr_lh_release_node(lh, sections);
        sections = next;
    }
}

}  // namespace

CONF_VALUE *conf_new_entry(const char *name, size_t name_len, const char *value, size_t value_len) {
    auto *v = static_cast<CONF_VALUE *>(VNR_alloc(sizeof(CONF_VALUE) + name_len + 1 + value_len + 1));
    if (v == nullptr) return nullptr;
    char *n = reinterpret_cast<char *>(v + 1);
    std::memcpy(n, name, name_len);
    n[name_len] = '\0';
    char *val = n + name_len + 1;
    std::memcpy(val, value, value_len);
    val[value_len] = '\0';
    v->section = nullptr;
    v->name = n;
    v->value = val;
    return v;
}

int conf_new_data(CONF *conf) {
    if (conf == nullptr) return 0;
    if (conf->data == nullptr) {
        conf->data = VELNOR_lh_create(conf_value_hash, conf_value_cmp);
        if (conf->data == nullptr) return 0;
    }
    return 1;
}

void conf_free_data(CONF *conf) {
    if (conf == nullptr) return;
    VNR_free(conf->includedir);
    conf->includedir = nullptr;
    if (conf->data == nullptr) return;
    drain_table(conf->data);
    VELNOR_lh_destroy(conf->data);
    conf->data = nullptr;
}

CONF_VALUE *conf_new_section(CONF *conf, const char *section) {
    if (conf == nullptr || conf->data == nullptr || section == nullptr) return nullptr;
    if (conf_get_section(conf, section) != nullptr) return nullptr;
    return conf_add_section(conf, section);
}

CONF_VALUE *conf_add_section(CONF *conf, const char *section) {
    VELNOR_SK *sk = VELNOR_sk_create_empty();
    auto *v = static_cast<CONF_VALUE *>(VNR_zalloc(sizeof(CONF_VALUE)));
    char *name = CRYPTO_dup_string(section, __FILE__, __LINE__);
    vnr::scope_exit undo([&] {
        VELNOR_sk_destroy(sk);
        VNR_free(name);
        VNR_free(v);
    });
    if (sk == nullptr || v == nullptr || name == nullptr) return nullptr;
    v->section = name;
    v->name = nullptr;
    v->value = reinterpret_cast<char *>(sk);
    VELNOR_lh_add(conf->data, v);
    if (VELNOR_lh_failed(conf->data)) return nullptr;
    undo.release();
    return v;
}

CONF_VALUE *conf_get_section(const CONF *conf, const char *section) {
    if (conf == nullptr || section == nullptr || conf->data == nullptr) return nullptr;
    CONF_VALUE key{const_cast<char *>(section), nullptr, nullptr};
    return static_cast<CONF_VALUE *>(VELNOR_lh_lookup(conf->data, &key));
}

VELNOR_SK *conf_get_section_values(const CONF *conf, const char *section) {
    CONF_VALUE *v = conf_get_section(conf, section);
    return v == nullptr ? nullptr : section_list(v);
}

int conf_add_value(CONF *conf, CONF_VALUE *section, CONF_VALUE *value) {
    VELNOR_SK *ts = section_list(section);
    value->section = section->section;
    if (!VELNOR_sk_append(ts, value)) return 0;
    auto *old = static_cast<CONF_VALUE *>(VELNOR_lh_add(conf->data, value));
    if (old == nullptr && VELNOR_lh_failed(conf->data)) {
        VELNOR_sk_remove_item(ts, value);
        return 0;
    }
    if (old != nullptr) {
        VELNOR_sk_remove_item(ts, old);
        free_entry(old);
    }
    return 1;
}

char *conf_get_string(const CONF *conf, const char *section, const char *name) {
    if (name == nullptr) return nullptr;
    if (conf == nullptr) return const_cast<char *>(frame_task_getenv(name));
    if (conf->data == nullptr) return nullptr;
    if (section != nullptr) {
        CONF_VALUE key{const_cast<char *>(section), const_cast<char *>(name), nullptr};
        auto *v = static_cast<CONF_VALUE *>(VELNOR_lh_lookup(conf->data, &key));
        if (v != nullptr) return v->value;
        if (std::strcmp(section, "ENV") == 0) {
            const char *p = frame_task_getenv(name);
            if (p != nullptr) return const_cast<char *>(p);
        }
    }
    CONF_VALUE key{const_cast<char *>("default"), const_cast<char *>(name), nullptr};
    auto *v = static_cast<CONF_VALUE *>(VELNOR_lh_lookup(conf->data, &key));
    return v == nullptr ? nullptr : v->value;
}
