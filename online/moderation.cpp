#include "online/moderation.h"

#include "engine/standin.h"

void moderation_init() {
    standin_called("moderation_init");
}
void moderation_publish() {
    standin_called("moderation_publish");
}
void moderation_read_form(const char *text) {
    standin_called_text("moderation_read_form", text);
}
