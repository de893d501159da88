#include "engine/render/editmesh.h"

#include "engine/standin.h"

void editmesh_init() {
    standin_called("editmesh_init");
}
void editmesh_free() {
    standin_called("editmesh_free");
}
