#include "world/object.h"

#include "engine/standin.h"

void object_table_init() {
    standin_called("object_table_init");
}
void object_table_free() {
    standin_called("object_table_free");
}
void object_sync_transforms() {
    standin_called("object_sync_transforms");
}
