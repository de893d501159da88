#include "engine/render/backdrop.h"

#include "engine/standin.h"

void backdrop_init() {
    standin_called("backdrop_init");
}
void backdrop_free_all() {
    standin_called("backdrop_free_all");
}
