#include "online/moderation.h"

#include "engine/standin.h"

void moderation_init() {
    standin_called("moderation_init");
}
void moderation_publish() {
    standin_called("moderation_publish");
}
