// Object table (stand-in until the scene module lands).
#pragma once

void object_table_init();
void object_table_free();
void object_sync_transforms();
