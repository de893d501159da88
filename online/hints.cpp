#include "online/hints.h"

#include "engine/standin.h"

void hints_init() {
    standin_called("hints_init");
}
