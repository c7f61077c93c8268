// The "ssl_conf" module: named sets of TLS commands copied out of the
// configuration, for the TLS layer to apply later.

#include "internal/conf.h"

#include "dravik/crypto_str.h"
#include "internal/area.h"
#include "internal/err.h"
#include "internal/mem.h"

#include <cstring>

namespace {

// Reads one configuration section into an array of command sets in the global configuration block.
// Each set holds its own copies of names and arguments, so later lookups do not need the parsed
// configuration. Initialisation drops the earlier array, builds a new one, and clears it again if
// a step fails. Readers go from a set name to an index, from the index to the command array, and
// from there to single commands. The pointers they get are borrowed and end when the module is
// freed or initialised again.
char *dup_text(const char *s) { return CRYPTO_dup_string(s, __FILE__, __LINE__); }

// Also handles a half-built array: entries start zeroed, so a set not yet filled has a command
// count of 0 and its inner loop does not run. Pointer and count are reset together, so a repeated
// call returns at once.
void ssl_module_free() {
    vnr_conf_block &b = vnr_g().conf;
    if (b.ssl_sets == nullptr) return;
    for (size_t i = 0; i < b.ssl_set_count; i++) {
        SSL_CONF_COMMAND_SET *set = &b.ssl_sets[i];
        VNR_free(set->name);
        for (size_t j = 0; j < set->cmd_count; j++) {
            VNR_free(set->cmds[j].cmd);
            VNR_free(set->cmds[j].arg);
        }
        VNR_free(set->cmds);
    }
    VNR_free(b.ssl_sets);
    b.ssl_sets = nullptr;
    b.ssl_set_count = 0;
}

}  // namespace

int ssl_module_init(CONF_MODULE_INSTANCE *md, const CONF *cnf) {
    vnr_conf_block &b = vnr_g().conf;
    const char *ssl_conf_section = CONF_module_instance_get_value(md);
    VELNOR_SK *cmd_lists = NCONF_get_section(cnf, ssl_conf_section);
    int cnt = VELNOR_sk_count(cmd_lists);
    if (cnt <= 0) {
        // The pointer, not the count, tells a missing section from an empty one.
        if (cmd_lists == nullptr)
            VNR_RAISE_DATA(ERR_LIB_CONF, CONF_R_SSL_SECTION_NOT_FOUND, "section=%s", ssl_conf_section);
        else
            VNR_RAISE_DATA(ERR_LIB_CONF, CONF_R_SSL_SECTION_EMPTY, "section=%s", ssl_conf_section);
        ssl_module_free();
        return 0;
    }
    // A second instance replaces the sets of the first.
    ssl_module_free();
    b.ssl_sets = static_cast<SSL_CONF_COMMAND_SET *>(VNR_zalloc(sizeof(SSL_CONF_COMMAND_SET) * cnt));
    if (b.ssl_sets == nullptr) return 0;
    // Set before the entries are filled, so that a failure further down also frees the sets copied
    // so far.
    b.ssl_set_count = static_cast<size_t>(cnt);
    for (int i = 0; i < cnt; i++) {
        SSL_CONF_COMMAND_SET *ssl_name = &b.ssl_sets[i];
        auto *sect = static_cast<CONF_VALUE *>(VELNOR_sk_get(cmd_lists, i));
        // An entry's name becomes the set name and its value names the section with the commands:
        // "server = srv_cmds" makes the set "server" from section srv_cmds.
        VELNOR_SK *cmds = NCONF_get_section(cnf, sect->value);
        int cmd_count = VELNOR_sk_count(cmds);
        if (cmd_count <= 0) {
            if (cmds == nullptr)
                VNR_RAISE_DATA(ERR_LIB_CONF, CONF_R_SSL_COMMAND_SECTION_NOT_FOUND, "name=%s, value=%s",
                               sect->name, sect->value);
            else
                VNR_RAISE_DATA(ERR_LIB_CONF, CONF_R_SSL_COMMAND_SECTION_EMPTY, "name=%s, value=%s", sect->name,
                               sect->value);
            ssl_module_free();
            return 0;
        }
        ssl_name->name = dup_text(sect->name);
        if (ssl_name->name == nullptr) {
            ssl_module_free();
            return 0;
        }
        ssl_name->cmds =
            static_cast<SSL_CONF_COMMAND_PAIR *>(VNR_zalloc(sizeof(SSL_CONF_COMMAND_PAIR) * cmd_count));
        if (ssl_name->cmds == nullptr) {
            ssl_module_free();
            return 0;
        }
        // Set only once the array exists, because ssl_module_free walks cmds by this count.
        ssl_name->cmd_count = static_cast<size_t>(cmd_count);
        for (int j = 0; j < cmd_count; j++) {
            auto *cmd_conf = static_cast<CONF_VALUE *>(VELNOR_sk_get(cmds, j));
            SSL_CONF_COMMAND_PAIR *cmd = &ssl_name->cmds[j];
            // Only the text up to the first dot is dropped, so keys can be made distinct by a
            // prefix: "1.Options" gives "Options", "a.b.c" gives "b.c", and a name without a dot
            // is kept whole.
            const char *name = std::strchr(cmd_conf->name, '.');
            name = name != nullptr ? name + 1 : cmd_conf->name;
            cmd->cmd = dup_text(name);
            cmd->arg = dup_text(cmd_conf->value);
            if (cmd->cmd == nullptr || cmd->arg == nullptr) {
                ssl_module_free();
                return 0;
            }
        }
    }
    return 1;
}

void ssl_conf_module_free(CONF_MODULE_INSTANCE *) { ssl_module_free(); }

// The comparison is case-sensitive and the first of two equal names wins. *idx is written only
// when 1 is returned.
int vnr_ssl_conf_find_set(const char *name, size_t *idx) {
    vnr_conf_block &b = vnr_g().conf;
    if (name == nullptr) return 0;
    for (size_t i = 0; i < b.ssl_set_count; i++) {
        if (std::strcmp(b.ssl_sets[i].name, name) == 0) {
            *idx = i;
            return 1;
        }
    }
    return 0;
}

// idx must be below the current set count, as a fresh index from vnr_ssl_conf_find_set is; there
// is no range check here.
const SSL_CONF_COMMAND_PAIR *vnr_ssl_conf_get_set(size_t idx, const char **name, size_t *cnt) {
    const SSL_CONF_COMMAND_SET *set = &vnr_g().conf.ssl_sets[idx];
    *name = set->name;
    *cnt = set->cmd_count;
    return set->cmds;
}

void vnr_ssl_conf_get_command(const SSL_CONF_COMMAND_PAIR *cmds, size_t idx, const char **cmd,
                              const char **arg) {
    *cmd = cmds[idx].cmd;
    *arg = cmds[idx].arg;
}

int conf_add_ssl_conf_module(void) { return CONF_module_add("ssl_conf", ssl_module_init, ssl_conf_module_free); }
