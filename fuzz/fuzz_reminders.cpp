// The reminders file in the documents folder (a player can edit it): whatever it holds, the
// reminders read from it are written back and read again unchanged, and the ones due are shown
// once and leave the file.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/msgbox.h"
#include "engine/shell/ios.h"
#include "engine/shell/shell.h"
#include "engine/util.h"

static std::string file;

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    char pattern[] = "/tmp/blorvex-fuzz-reminders-XXXXXX";
    const char *dir = mkdtemp(pattern);
    if (!dir) abort();
    msgbox_reset();
    ios_set_documents_folder(dir);
    file = std::string(dir) + "/reminders.json";
    return 0;
}

static bool same(const std::vector<ShellReminder> &a, const std::vector<ShellReminder> &b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (a[i].text != b[i].text || a[i].due != b[i].due) return false;
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!util_write_file(file.c_str(), data, size)) abort();
    const double now = 1.8e9;
    shell_reminders_load(now);
    std::vector<ShellReminder> read = shell_reminder_list();
    for (const ShellReminder &r : read) {
        if (!std::isfinite(r.due)) abort();
        if (r.text == "Fuzz reminder") return 0;  // the cancel below would take it too
    }

    // A schedule and its cancel write the list back; reading it again gives the same list.
    ios_schedule_notification(60, 0, "Fuzz", "reminder");
    ios_schedule_notification(-1, 0, "Fuzz", "reminder");
    shell_reminders_load(now);
    if (!same(read, shell_reminder_list())) abort();

    size_t due = 0;
    for (const ShellReminder &r : read) due += r.due <= now;
    if (shell_reminders_poll(now) != (int)due) abort();
    if (shell_reminder_count() != (int)(read.size() - due)) abort();
    shell_reminders_load(now);
    if (shell_reminder_count() != (int)(read.size() - due)) abort();
    msgbox_hide();
    return 0;
}
