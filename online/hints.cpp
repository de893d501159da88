#include "online/hints.h"

#include "engine/standin.h"

void hints_init() {
    standin_called("hints_init");
}
int hints_is_available(int level) {
    standin_called_args("hints_is_available", level);
    return 0;
}
void hints_show(int level) {
    standin_called_args("hints_show", level);
}
