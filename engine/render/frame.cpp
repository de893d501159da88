#include "engine/render/frame.h"

#include "engine/standin.h"

void render_frame() {
    standin_called("render_frame");
}
