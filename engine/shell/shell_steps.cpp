// Stepping: replay lines read as they come, for a walker that looks at each screen before it
// picks its next step, and the values it checks between steps.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/render/camera.h"
#include "engine/scroll.h"
#include "engine/shell/shell.h"
#include "engine/tween.h"
#include "menus/menu.h"

int shell_read_steps(FILE *in, int *number, int *last_tick, std::vector<ReplayEvent> *events, std::string *error) {
    char line[512];
    while (fgets(line, sizeof line, in)) {
        ++*number;
        if (strcmp(line, "go\n") == 0 || strcmp(line, "go") == 0) return 1;
        if (!shell_parse_replay_line(line, *number, "-", last_tick, events, error)) return 0;
    }
    error->clear();
    return 0;
}

static char non_finite[64];

static bool finite(const char *what, int index, const float *v, int n) {
    for (int i = 0; i < n; i++)
        if (!std::isfinite(v[i])) {
            if (index >= 0 && n > 1) snprintf(non_finite, sizeof non_finite, "%s[%d][%d]", what, index, i);
            else if (index >= 0) snprintf(non_finite, sizeof non_finite, "%s[%d]", what, index);
            else snprintf(non_finite, sizeof non_finite, "%s[%d]", what, i);
            return false;
        }
    return true;
}

const char *shell_non_finite_value() {
    const Camera &c = camera;
    const MenuCamera &m = menu_camera;
    bool ok = finite("camera.target", -1, c.target, 3) && finite("camera.eye", -1, c.eye, 3) &&
              finite("camera.orientation", -1, c.orientation, 4) && finite("camera.distance", -1, &c.distance, 1) &&
              finite("camera.pitch", -1, &c.pitch, 1) && finite("camera.yaw", -1, &c.yaw, 1) &&
              finite("camera.zoom", -1, &c.zoom, 1) && finite("menu_camera.target", -1, m.target, 3) &&
              finite("menu_camera.eye", -1, m.eye, 3) && finite("menu_camera.orientation", -1, m.orientation, 4) &&
              finite("menu_camera.view", -1, m.view, 16) &&
              finite("menu_camera.inverse_view_projection", -1, m.inverse_view_projection, 16) &&
              finite("menu_camera.ortho_half", -1, &m.ortho_half, 1) &&
              finite("tab_scroll_values", -1, tab_scroll_values, MENU_TAB_COUNT + 1) &&
              finite("tab_saved_scroll", -1, tab_saved_scroll, MENU_TAB_COUNT);
    for (int h = 0; ok && h < scroll_handle_count; h++) {
        const ScrollHandle &s = scroll_handles[h];
        const float v[4] = {s.value, s.velocity, s.min, s.max};
        ok = finite("scroll", h, v, 4);
    }
    for (int t = 0; ok && t < TWEEN_SLOTS; t++) {
        float v = tween_value(t);
        ok = finite("tween", t, &v, 1);
    }
    return ok ? nullptr : non_finite;
}
