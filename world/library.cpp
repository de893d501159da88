#include "world/library.h"

#include "engine/standin.h"

void library_reset() {
    standin_called("library_reset");
}
void library_shutdown() {
    standin_called("library_shutdown");
}
