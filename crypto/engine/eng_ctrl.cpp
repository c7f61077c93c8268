// Engine controls: the command-table queries the library answers for an
// engine, and commands addressed by name with numeric or string arguments.

#include "internal/engine.h"

#include "dravik/err.h"
#include "internal/err.h"
#include "internal/frame.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// Answers questions about an engine's commands and runs commands by name, with ENGINE_ctrl as the
// one place that calls the engine's own handler. Queries go from there to int_ctrl_helper, which
// searches the engine's command table, unless the engine answers them itself. The by-name calls
// first turn the name into a number through such a query, then send that number back through
// ENGINE_ctrl. A table is an array sorted by number and closed by an entry with number 0 or a null
// name, and the searches rely on that entry to stop.
bool int_end_of_table(const ENGINE_CMD_DEF *defn) { return defn->cmd_num == 0 || defn->cmd_name == nullptr; }

// The result counts entries from the start of the table; a missing table and an unknown name both
// give -1.
int int_ctrl_cmd_by_name(const ENGINE_CMD_DEF *defn, const char *s) {
    if (!defn) return -1;
    int idx = 0;
    while (!int_end_of_table(defn) && std::strcmp(defn->cmd_name, s) != 0) {
        ++idx;
        ++defn;
    }
    return int_end_of_table(defn) ? -1 : idx;
}

int int_ctrl_cmd_by_num(const ENGINE_CMD_DEF *defn, unsigned int num) {
    int idx = 0;
    // The table is sorted by number, so the walk stops at the first entry
    // that is not below the number.
    while (!int_end_of_table(defn) && defn->cmd_num < num) {
        ++idx;
        ++defn;
    }
    // A number of 0 could equal that of the closing entry, so the end test is what turns it into
    // -1. With entries 200, 201 and 205, a search for 203 stops at 205 and gives -1 too.
    return defn->cmd_num == num && !int_end_of_table(defn) ? idx : -1;
}

// Folds a handler's result: 7 and 1 both become 1, while 0 and -1 become 0.
int ctrl_result(int r) { return r > 0 ? 1 : 0; }

// Finds the number of the named command: -1 with *num set, else what the
// caller returns: 1 when the command is optional and absent (the errors of
// the search cleared), 0 with an error raised.
int cmd_by_name(ENGINE *e, const char *cmd_name, int cmd_optional, int *num) {
    if (!e || !cmd_name) VNR_RAISE_RETURN(ERR_LIB_ENGINE, ERR_R_PASSED_NULL_PARAMETER, 0);
    // Without a handler the lookup is skipped and *num stays unset, so callers may read it only
    // after a result of -1. A lookup that answers 0 counts as not found too.
    if (!e->ctrl ||
        (*num = ENGINE_ctrl(e, ENGINE_Q_CMD_BY_NAME, 0, const_cast<char *>(cmd_name), nullptr)) <= 0) {
        if (cmd_optional) {
            // This empties the whole queue, including errors raised before this call.
            ERR_clear_queue();
            return 1;
        }
        VNR_RAISE_RETURN(ERR_LIB_ENGINE, ENGINE_R_INVALID_CMD_NAME, 0);
    }
    return -1;
}

}  // namespace

// The engine must not be null. FIRST_CMD uses neither i nor p, CMD_BY_NAME reads a name from p,
// and the other queries take the command's number in i.
int int_ctrl_helper(ENGINE *e, int cmd, long i, void *p) {
    const ENGINE_CMD_DEF *table = e->cmd_defns;
    if (cmd == ENGINE_Q_FIRST_CMD) {
        if (!table || int_end_of_table(table)) return 0;
        return static_cast<int>(table->cmd_num);
    }
    if ((cmd == ENGINE_Q_CMD_BY_NAME || cmd == ENGINE_Q_NAME || cmd == ENGINE_Q_DESC) && !p) {
        VNR_RAISE_RETURN(ERR_LIB_ENGINE, ERR_R_PASSED_NULL_PARAMETER, -1);
    }
    if (cmd == ENGINE_Q_CMD_BY_NAME) {
        int idx = int_ctrl_cmd_by_name(table, static_cast<const char *>(p));
        if (idx < 0) VNR_RAISE_RETURN(ERR_LIB_ENGINE, ENGINE_R_INVALID_CMD_NAME, -1);
        return static_cast<int>(table[idx].cmd_num);
    }
    int idx = table ? int_ctrl_cmd_by_num(table, static_cast<unsigned int>(i)) : -1;
    if (idx < 0) VNR_RAISE_RETURN(ERR_LIB_ENGINE, ENGINE_R_INVALID_CMD_NUMBER, -1);
    const ENGINE_CMD_DEF *cdp = &table[idx];
    switch (cmd) {
    case ENGINE_Q_NEXT_CMD:
        // A following entry exists because the match is not the closing one. With 200 and 201 in
        // the table, NEXT_CMD for 200 gives 201 and for 201 gives 0.
        ++cdp;
        return int_end_of_table(cdp) ? 0 : static_cast<int>(cdp->cmd_num);
    case ENGINE_Q_NAME_LEN:
        return static_cast<int>(std::strlen(cdp->cmd_name));
    case ENGINE_Q_NAME: {
        size_t n = std::strlen(cdp->cmd_name);
        // The ending zero is copied as well, so p needs one byte more than ENGINE_Q_NAME_LEN
        // reports: 5 bytes for a name of 4 characters.
        std::memcpy(p, cdp->cmd_name, n + 1);
        return static_cast<int>(n);
    }
    case ENGINE_Q_DESC_LEN:
        return cdp->cmd_desc ? static_cast<int>(std::strlen(cdp->cmd_desc)) : 0;
    case ENGINE_Q_DESC: {
        const char *desc = cdp->cmd_desc ? cdp->cmd_desc : "";
        size_t n = std::strlen(desc);
        std::memcpy(p, desc, n + 1);
        return static_cast<int>(n);
    }
    case ENGINE_Q_CMD_FLAGS:
        return static_cast<int>(cdp->cmd_flags);
    default:
        break;
    }
    VNR_RAISE_RETURN(ERR_LIB_ENGINE, ENGINE_R_INTERNAL_LIST_ERROR, -1);
}

extern "C" {

int ENGINE_ctrl(ENGINE *e, int cmd, long i, void *p, void (*f)(void)) {
    if (!e) VNR_RAISE_RETURN(ERR_LIB_ENGINE, ERR_R_PASSED_NULL_PARAMETER, 0);
    bool ctrl_exists = e->ctrl != nullptr;
    switch (cmd) {
    case ENGINE_Q_HAS_CTRL:
        return ctrl_exists ? 1 : 0;
    case ENGINE_Q_FIRST_CMD:
    case ENGINE_Q_NEXT_CMD:
    case ENGINE_Q_CMD_BY_NAME:
    case ENGINE_Q_NAME_LEN:
    case ENGINE_Q_NAME:
    case ENGINE_Q_DESC_LEN:
    case ENGINE_Q_DESC:
    case ENGINE_Q_CMD_FLAGS:
        // 0 is a valid answer to these, so failure is -1.
        if (!ctrl_exists) VNR_RAISE_RETURN(ERR_LIB_ENGINE, ENGINE_R_NO_CONTROL_FUNCTION, -1);
        // An engine with ENGINE_FLAG_OWN_CMD_QUERIES goes on to the handler call below and must
        // answer the queries itself.
        if (!(e->flags & ENGINE_FLAG_OWN_CMD_QUERIES)) return int_ctrl_helper(e, cmd, i, p);
        break;
    default:
        break;
    }
    if (!ctrl_exists) VNR_RAISE_RETURN(ERR_LIB_ENGINE, ENGINE_R_NO_CONTROL_FUNCTION, 0);
    return vnr_call(e->ctrl, e, cmd, i, p, f);
}

int ENGINE_cmd_is_executable(ENGINE *e, int cmd) {
    // The number to look up travels in i. A null engine gives 0 here, not -1, and so ends as not
    // executable through the flag test.
    int flags = ENGINE_ctrl(e, ENGINE_Q_CMD_FLAGS, cmd, nullptr, nullptr);
    if (flags < 0) VNR_RAISE_RETURN(ERR_LIB_ENGINE, ENGINE_R_INVALID_CMD_NUMBER, 0);
    return (flags & (ENGINE_CMD_NUMERIC | ENGINE_CMD_STRING | ENGINE_CMD_NO_INPUT)) ? 1 : 0;
}

int ENGINE_ctrl_cmd(ENGINE *e, const char *cmd_name, long i, void *p, void (*f)(void), int cmd_optional) {
    int num;
    // A result of 0 or 1 is already the final answer; only -1 leaves a number to go on with.
    if (const int absent = cmd_by_name(e, cmd_name, cmd_optional, &num); absent >= 0) return absent;
    return ctrl_result(ENGINE_ctrl(e, num, i, p, f));
}

int ENGINE_ctrl_cmd_string(ENGINE *e, const char *cmd_name, const char *arg, int cmd_optional) {
    int num;
    if (const int absent = cmd_by_name(e, cmd_name, cmd_optional, &num); absent >= 0) return absent;
    if (!ENGINE_cmd_is_executable(e, num)) VNR_RAISE_RETURN(ERR_LIB_ENGINE, ENGINE_R_CMD_NOT_EXECUTABLE, 0);
    int flags = ENGINE_ctrl(e, ENGINE_Q_CMD_FLAGS, num, nullptr, nullptr);
    if (flags < 0) VNR_RAISE_RETURN(ERR_LIB_ENGINE, ENGINE_R_INTERNAL_LIST_ERROR, 0);
    if (flags & ENGINE_CMD_NO_INPUT) {
        if (arg) VNR_RAISE_RETURN(ERR_LIB_ENGINE, ENGINE_R_COMMAND_TAKES_NO_INPUT, 0);
        return ctrl_result(ENGINE_ctrl(e, num, 0, nullptr, nullptr));
    }
    if (!arg) VNR_RAISE_RETURN(ERR_LIB_ENGINE, ENGINE_R_COMMAND_TAKES_INPUT, 0);
    // STRING is tested before NUMERIC, so a command flagged with both gets its text unconverted.
    if (flags & ENGINE_CMD_STRING)
        return ctrl_result(ENGINE_ctrl(e, num, 0, const_cast<char *>(arg), nullptr));
    if (!(flags & ENGINE_CMD_NUMERIC)) VNR_RAISE_RETURN(ERR_LIB_ENGINE, ENGINE_R_INTERNAL_LIST_ERROR, 0);
    char *ptr = nullptr;
    errno = 0;
    // The end pointer must move and reach the ending zero: "12" passes, while "12x" and "0x10"
    // stop at the x and are refused. errno is cleared beforehand because strtol does not reset it
    // on success.
    long l = std::strtol(arg, &ptr, 10);
    // A value beyond a long's range is no number either.
    if (ptr == arg || *ptr != '\0' || errno == ERANGE) {
        VNR_RAISE_RETURN(ERR_LIB_ENGINE, ENGINE_R_ARGUMENT_IS_NOT_A_NUMBER, 0);
    }
    return ctrl_result(ENGINE_ctrl(e, num, l, nullptr, nullptr));
}

}  // extern "C"
