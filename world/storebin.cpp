#include "world/storebin.h"

#include "engine/standin.h"

void storebin_import() {
    standin_called("storebin_import");
}
