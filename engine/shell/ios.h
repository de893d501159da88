// Platform operations the game calls. The names stay those of the original platform layer;
// on Linux they are served by the SDL2 shell.
#pragma once

// Folders. Both results live in the util_format ring: callers copy what they keep.
void ios_set_bundle_folder(const char *folder);     // the resource folder (build/assets)
void ios_set_documents_folder(const char *folder);  // created if missing
const char *ios_bundle_path(const char *name);
const char *ios_documents_path(const char *name);
