#include "engine/render/palette.h"

#include "engine/standin.h"

void palette_init() {
    standin_called("palette_init");
}
