// Links, clipboard, share and local notifications on a desktop.
#include <SDL.h>
#include <cjson/cJSON.h>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <algorithm>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

#include "menus/detail.h"
#include "menus/menu.h"
#include "online/weblink.h"
#include "engine/msgbox.h"
#include "engine/shell/ios.h"
#include "engine/shell/shell.h"
#include "engine/shell/shell_internal.h"
#include "engine/util.h"

extern char **environ;

// Links ----------------------------------------------------------------------------------------

static std::string url_opener = "xdg-open";
// Headless, nobody sits at the host's browser: a link is written down instead of opened.
static bool links_kept;
static std::vector<std::string> links_not_opened;

void shell_set_url_opener(const char *program) { url_opener = program ? program : "xdg-open"; }

void shell_keep_links(int on) {
    links_kept = on;
    links_not_opened.clear();
}

const std::vector<std::string> &shell_links_kept() { return links_not_opened; }

static bool starts_with_nocase(const char *text, const char *prefix) {
    return !strncasecmp(text, prefix, strlen(prefix));
}

// A link must be plain printable ASCII without blanks, so it reaches the browser as one intact
// argument and can never be read as an option.
static bool plain_link(const char *url) {
    if (!*url) return false;
    for (const unsigned char *p = (const unsigned char *)url; *p; p++)
        if (*p <= 32 || *p >= 127) return false;
    return true;
}

void ios_open_url(const char *url) {
    if (!url || !plain_link(url)) return;
    if (starts_with_nocase(url, "blorvex://")) {
        // The game's own links open here, as they would when the system hands them back.
        weblink_parse(url);
        return;
    }
    if (!starts_with_nocase(url, "http://") && !starts_with_nocase(url, "https://")) {
        fprintf(stderr, "Refusing to open link: %s\n", url);
        return;
    }
    if (links_kept) {
        links_not_opened.push_back(url);
        fprintf(stderr, "blorvex: headless, not opening %s\n", url);
        return;
    }
    std::string program = url_opener;
    char *argv[] = {program.data(), (char *)url, nullptr};
    pid_t pid;
    if (posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) {
        fprintf(stderr, "Could not start %s\n", program.c_str());
        return;
    }
    // Reap the opener when it ends so that no zombie is left behind (under a thread limit it
    // stays one until the game ends).
    try {
        std::thread([pid] {
            int status;
            waitpid(pid, &status, 0);
        }).detach();
    } catch (const std::system_error &) {
    }
}

// Clipboard ------------------------------------------------------------------------------------

static std::string clipboard;

void ios_copy_text(const char *text) {
    clipboard = text ? text : "";
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_SetClipboardText(clipboard.c_str());
}

const char *shell_clipboard_text() { return clipboard.c_str(); }

// Share ----------------------------------------------------------------------------------------

static int share_pending;

// The stamp and number of a share's base name "share-YYYYmmdd-HHMMSS[-N]" (no N is 1).
static bool share_base_order(const std::string &name, std::string *stamp, long *number) {
    if (name.compare(0, 6, "share-") || name.size() < 21) return false;
    *stamp = name.substr(6, 15);
    // Only the names Share makes: the folder may hold the player's own "share-..." files.
    for (size_t i = 0; i < stamp->size(); i++)
        if (i == 8 ? (*stamp)[i] != '-' : ((*stamp)[i] < '0' || (*stamp)[i] > '9')) return false;
    *number = 1;
    if (name.size() == 21) return true;
    if (name[21] != '-' || name.size() == 22 || name.size() > 31) return false;
    for (size_t i = 22; i < name.size(); i++)
        if (name[i] < '0' || name[i] > '9') return false;
    *number = atol(name.c_str() + 22);
    return true;
}

using ShareBase = std::pair<std::pair<long, std::string>, std::string>;  // (number, stamp), name

// The shares in the folder, oldest first. The number counts the shares on (the stamp is the local
// clock's, which may go back), so it orders them; the stamp only orders equal numbers, as shares
// named before the count have.
static std::vector<ShareBase> list_shares(const std::string &dir) {
    std::vector<ShareBase> bases;
    DIR *d = opendir(dir.c_str());
    if (!d) return bases;
    while (struct dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name.size() < 5) continue;
        std::string ext = name.substr(name.size() - 4), base = name.substr(0, name.size() - 4);
        std::string stamp;
        long number;
        if ((ext == ".txt" || ext == ".png") && share_base_order(base, &stamp, &number))
            bases.push_back({{number, stamp}, base});
    }
    closedir(d);
    std::sort(bases.begin(), bases.end());
    bases.erase(std::unique(bases.begin(), bases.end()), bases.end());
    return bases;
}

void ios_share(const char *image_path, const char *text) {
    const char *folder = ios_documents_path("shared");
    std::string dir = folder;
    util_make_dir(dir.c_str());
    char stamp[32];
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    // Numbered on from the newest share, whatever the clock says; the newest is never pruned,
    // so the count never goes back.
    std::vector<ShareBase> shares = list_shares(dir);
    long number = shares.empty() ? 1 : std::min(shares.back().first.first + 1, 999999999L);
    std::string name = std::string("share-") + stamp + (number > 1 ? "-" + std::to_string(number) : "");
    std::string base = dir + "/" + name;

    // The caller removes its old picture before it makes a new one: a missing picture is one
    // that could not be made, and the player is told so.
    bool picture_wanted = image_path != nullptr, picture_made = picture_wanted && util_file_exists(image_path);
    bool picture_saved = false;
    UtilFailure copy_failure;
    if (picture_made) {
        std::string copy = base + ".png";
        picture_saved = util_copy_file(image_path, copy.c_str(), &copy_failure) != 0;
        if (!picture_saved) util_remove_file(copy.c_str());
    }
    const char *t = text ? text : "";
    bool text_saved = util_write_file((base + ".txt").c_str(), t, strlen(t)) != 0;
    ios_copy_text(t);
    // Only the newest shares are kept: each one leaves a picture and a text behind, and the
    // folder would otherwise grow with every share.
    shares = list_shares(dir);
    for (size_t i = 0; i + SHELL_SHARES_KEPT < shares.size(); i++) {
        if (shares[i].second == name) continue;  // the share just made, whatever its place
        util_remove_file((dir + "/" + shares[i].second + ".png").c_str());
        util_remove_file((dir + "/" + shares[i].second + ".txt").c_str());
    }
    const std::string &where = base;
    std::string report = picture_saved || !picture_wanted ? "Shared! "
                         : picture_made ? "The picture was made but could not be saved in " + dir + ". " +
                                              util_failure_reason(copy_failure) + " Only the text was shared. "
                                        : "The picture could not be made, so only the text was shared. ";
    if (picture_saved) report += "Picture: " + where + ".png. ";
    if (text_saved) report += "Text: " + where + ".txt, also on the clipboard.";
    else report += "The text could not be saved in " + dir + "; it is on the clipboard.";
    fprintf(stderr, "Share: %s\n", report.c_str());
    msgbox_show(picture_wanted && !picture_saved ? 1 : 7, report.c_str());
    share_pending = 1;
}

int shell_share_pending() { return share_pending; }

void shell_share_poll() {
    if (!share_pending) return;
    share_pending = 0;
    menu_on_share_closed(1);
}

// Reminders ------------------------------------------------------------------------------------

using Reminder = ShellReminder;
static std::vector<Reminder> reminders;
static bool reminders_loaded;

static const char *reminders_file() { return ios_documents_path("reminders.json"); }

static void reminders_save() {
    cJSON *list = cJSON_CreateArray();
    for (const Reminder &r : reminders) {
        cJSON *item = cJSON_CreateObject();
        cJSON_AddStringToObject(item, "text", r.text.c_str());
        // cJSON prints 15 significant digits where they seem enough, which moves a due time
        // like 8500000000000101; 17 always read back as the same number.
        cJSON_AddItemToObject(item, "due", cJSON_CreateRaw(util_format("%.17g", r.due)));
        cJSON_AddItemToArray(list, item);
    }
    char *json = cJSON_PrintUnformatted(list);
    cJSON_Delete(list);
    if (json) {
        std::string path = reminders_file();
        util_write_file(path.c_str(), json, strlen(json));
        cJSON_free(json);
    }
}

void shell_reminders_load(double now) {
    reminders.clear();
    reminders_loaded = true;
    std::string path = reminders_file();
    size_t length = 0;
    // A handful of reminders: a file of megabytes is none.
    uint8_t *data = util_read_file(path.c_str(), &length, (size_t)1 << 20);
    if (!data) return;
    cJSON *list = cJSON_ParseWithLength((const char *)data, length);
    free(data);
    cJSON *item;
    cJSON_ArrayForEach(item, list) {
        cJSON *text = cJSON_GetObjectItemCaseSensitive(item, "text");
        cJSON *due = cJSON_GetObjectItemCaseSensitive(item, "due");
        // A due time past what a number can hold ("1e999") would be written back as null.
        if (!cJSON_IsString(text) || !cJSON_IsNumber(due) || !std::isfinite(due->valuedouble)) continue;
        // One that fell due while the game was not running stays, and the first poll shows it.
        reminders.push_back({text->valuestring, due->valuedouble});
    }
    cJSON_Delete(list);
}

static void ensure_loaded() {
    if (!reminders_loaded) shell_reminders_load((double)time(nullptr));
}

void ios_schedule_notification(int seconds, int identifier, const char *title, const char *body) {
    (void)identifier;
    ensure_loaded();
    std::string text = std::string(title ? title : "") + " " + (body ? body : "");
    if (seconds < -1) return;  // never in the past
    if (seconds == -1) {
        size_t before = reminders.size();
        std::erase_if(reminders, [&](const Reminder &r) { return r.text == text; });
        if (reminders.size() != before) reminders_save();
        return;
    }
    reminders.push_back({text, (double)time(nullptr) + seconds});
    reminders_save();
}

int shell_reminders_poll(double now) {
    ensure_loaded();
    int shown = 0;
    for (size_t i = 0; i < reminders.size();) {
        if (reminders[i].due <= now) {
            std::string text = reminders[i].text;
            reminders.erase(reminders.begin() + (long)i);
            msgbox_show_notification(nullptr, text.c_str());
            shown++;
        } else {
            i++;
        }
    }
    if (shown) reminders_save();
    return shown;
}

int shell_reminder_count() {
    ensure_loaded();
    return (int)reminders.size();
}

std::vector<ShellReminder> shell_reminder_list() {
    ensure_loaded();
    return reminders;
}

// Web addresses ----------------------------------------------------------------------------------

const char *ios_web_play_address() { return "https://play.blorvex.net"; }
const char *ios_web_old_address() { return "https://www.blorvex.net"; }
