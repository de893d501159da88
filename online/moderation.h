// Moderation (stand-in).
#pragma once

void moderation_init();
void moderation_publish();
// The text after the "moderation" prefix: a field name, '|' and a value.
void moderation_read_form(const char *text);
