#include "engine/render/confetti.h"

#include "engine/standin.h"

void confetti_init() {
    standin_called("confetti_init");
}
