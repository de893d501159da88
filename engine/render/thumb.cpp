#include "engine/render/thumb.h"

#include "engine/standin.h"

void thumb_init() {
    standin_called("thumb_init");
}
void thumb_free_all() {
    standin_called("thumb_free_all");
}
