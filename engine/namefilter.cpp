#include "engine/namefilter.h"

#include "engine/standin.h"

void namefilter_reset() {
    standin_called("namefilter_reset");
}
