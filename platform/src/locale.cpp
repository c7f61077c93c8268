// Simulated locale.library and timezone.library.  Both report the offset of
// local time from UTC in minutes west: from the host's TZ setting, unless a
// test set a value.

#include "sim_internal.h"
#include "platform/locale.h"

#include <stdlib.h>
#include <time.h>

#include <atomic>
#include <mutex>
#include <string>

namespace {

struct LocaleState {
    std::mutex lock;
    bool offset_set = false;
    int32 offset = 0;
    // Counts the changes of the test's setting, so that readers that keep
    // the offset for a while (the timer's clock) know when to ask again.
    std::atomic<uint32> setting_changes{0};
    bool timezone_present = true;
    Library *timezone_lib = nullptr;
    // The TZ setting the C library last read (tzset), unset before the first.
    bool zone_read = false;
    bool tz_present = false;
    std::string tz;
};

LocaleState &ls() {
    static LocaleState *s = new LocaleState();
    return *s;
}

// Called under the lock.  tzset() looks the zone file up on every call, so
// it runs only when TZ has changed since the last one (the clock is read on
// every random generate).
int32 host_offset_west() {
    LocaleState &s = ls();
    const char *tz = getenv("TZ");
    if (!s.zone_read || s.tz_present != (tz != nullptr) || (tz && s.tz != tz)) {
        tzset();
        s.zone_read = true;
        s.tz_present = tz != nullptr;
        s.tz = tz ? tz : "";
    }
    time_t now = time(nullptr);
    struct tm local {};
    if (!localtime_r(&now, &local)) return 0;
    return static_cast<int32>(-local.tm_gmtoff / 60);
}

Locale *open_locale(LocaleIFace *, const char *) {
    auto *l = new Locale{};
    l->loc_LocaleName = "english.language";
    l->loc_LanguageName = "english";
    l->loc_GMTOffset = sim::utc_offset_minutes_west();
    return l;
}

void close_locale(LocaleIFace *, Locale *l) { delete l; }

uint32 get_timezone_attrs(TimezoneIFace *, Locale *, const TagItem *tags) {
    UtilityIFace *u = sim::utility_iface();
    const TagItem *walk = tags;
    uint32 n = 0;
    while (TagItem *ti = u->NextTagItem(u, &walk)) {
        if (ti->ti_Tag == TZA_UTCOffset && ti->ti_Data) {
            *reinterpret_cast<int32 *>(ti->ti_Data) = sim::utc_offset_minutes_west();
            ++n;
        }
    }
    return n;
}

}  // namespace

namespace sim {

int32 utc_offset_minutes_west(void) {
    // Under the lock also when asking the host: tzset() rewrites the C
    // library's zone strings, and tasks that read the clock at once take
    // turns here (the C library's own lock is invisible to ThreadSanitizer).
    std::lock_guard<std::mutex> g(ls().lock);
    if (ls().offset_set) return ls().offset;
    return host_offset_west();
}

uint32 utc_offset_setting_changes(void) { return ls().setting_changes.load(std::memory_order_acquire); }

void locale_init(void) {
    auto *l = new LocaleIFace{};
    l->Data.Version = 1;
    l->Obtain = [](LocaleIFace *s) { return iface_obtain(reinterpret_cast<Interface *>(s)); };
    l->Release = [](LocaleIFace *s) { return iface_release(reinterpret_cast<Interface *>(s)); };
    l->OpenLocale = open_locale;
    l->CloseLocale = close_locale;
    make_builtin_library("locale.library", 53, reinterpret_cast<Interface *>(l),
                         (sizeof(LocaleIFace) - sizeof(InterfaceData)) / sizeof(void *));
    auto *t = new TimezoneIFace{};
    t->Data.Version = 1;
    t->Obtain = [](TimezoneIFace *s) { return iface_obtain(reinterpret_cast<Interface *>(s)); };
    t->Release = [](TimezoneIFace *s) { return iface_release(reinterpret_cast<Interface *>(s)); };
    t->GetTimezoneAttrs = get_timezone_attrs;
    Library *tz = make_builtin_library("timezone.library", 53, reinterpret_cast<Interface *>(t),
                                       (sizeof(TimezoneIFace) - sizeof(InterfaceData)) / sizeof(void *));
    std::lock_guard<std::mutex> g(ls().lock);
    ls().timezone_lib = tz;
}

}  // namespace sim

extern "C" {

void sim_set_utc_offset(int32 minutes_west) {
    std::lock_guard<std::mutex> g(ls().lock);
    ls().offset_set = true;
    ls().offset = minutes_west;
    ls().setting_changes.fetch_add(1, std::memory_order_release);
}

void sim_clear_utc_offset(void) {
    std::lock_guard<std::mutex> g(ls().lock);
    ls().offset_set = false;
    ls().setting_changes.fetch_add(1, std::memory_order_release);
}

void sim_set_timezone_library(int present) {
    ExecIFace *exec = sim_exec();
    Library *tz;
    {
        std::lock_guard<std::mutex> g(ls().lock);
        if (ls().timezone_present == (present != 0)) return;
        ls().timezone_present = present != 0;
        tz = ls().timezone_lib;
    }
    // A missing library is one that is not in the system list.
    if (present) exec->AddLibrary(exec, tz);
    else exec->RemoveLibraryNode(exec, tz);
}

}  // extern "C"
