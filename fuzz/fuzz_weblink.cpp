// Links handed to the game (the command line, the desktop, a page, another start of the game):
// a refused link changes nothing; an accepted one leaves only a game id or a plain name pending,
// and a link built from that name is read back to the same name.
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>

#include "online/weblink.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string url((const char *)data, size);
    weblink_reset();
    // Something pending from before: an older link of the same game must not replace it.
    snprintf(pending_link_id, sizeof pending_link_id, "%s", "0123456789ABCDEF");
    pending_link = 0;
    char before[WEBLINK_ID_MAX + 1];
    memcpy(before, pending_link_id, sizeof before);

    weblink_parse(url.c_str());
    if (!pending_link) {
        if (memcmp(before, pending_link_id, sizeof before)) abort();  // refused: nothing changed
        return 0;
    }
    size_t n = strnlen(pending_link_id, sizeof pending_link_id);
    if (n > WEBLINK_ID_MAX) abort();
    if (n && !weblink_id_is_valid(pending_link_id)) abort();
    // Only the link's first path part is taken.
    if (url.find(pending_link_id) == std::string::npos) abort();

    std::string id = pending_link_id;
    for (const char *form : {"blorvex://", "https://play.blorvex.net/", "BLORVEX://"}) {
        weblink_reset();
        weblink_parse((form + id + "?from=share").c_str());
        if (!pending_link || id != pending_link_id) abort();
    }
    return 0;
}
