// Prints what a game file holds, read through the game's own reader:
//   gamefile-info FILE...
// For each file: version, title, author, entry count and the kinds of its entries, or the
// reader's error code (1 made by a newer version, 2 unreadable). Exits 1 when any file is
// refused, 2 on wrong usage.
#include <cstdio>

#include "world/block.h"
#include "world/gamefile.h"

static void print_quoted(const char *text) {
    putchar('"');
    for (const unsigned char *p = (const unsigned char *)text; p && *p; p++) {
        if (*p == '"' || *p == '\\') printf("\\%c", *p);
        else if (*p >= 32 && *p < 127) putchar(*p);
        else printf("\\x%02x", *p);
    }
    putchar('"');
}

static void print_text(const char *label, const char *text) {
    printf("  %s: ", label);
    print_quoted(text);
    putchar('\n');
}

int main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: gamefile-info FILE...\n");
        return 2;
    }
    static const char *kind_names[] = {"normal", "physics", "no collider", "level"};
    int refused = 0;
    for (int i = 1; i < argc; i++) {
        uint8_t error = 0;
        GameFile *f = gamefile_read(argv[i], &error);
        printf("%s\n", argv[i]);
        if (!f) {
            printf("  error: %d (%s)\n", error, error == GAMEFILE_TOO_NEW ? "made by a newer version" : "unreadable");
            refused = 1;
            continue;
        }
        printf("  version: %d\n", f->version);
        print_text("title", f->title);
        print_text("author", f->author);
        print_text("description", f->description);
        printf("  entries: %d\n", f->entry_count);
        int kinds[4] = {0, 0, 0, 0}, models = 0, grids = 0, locked = 0;
        for (int e = 0; e < f->entry_count; e++) {
            const GameFileEntry *en = &f->entries[e];
            kinds[en->has_kind ? en->kind : 0]++;
            models += en->has_model;
            grids += en->has_grid;
            locked += en->locked || en->is_protected;
        }
        printf("  kinds:");
        for (int k = 0; k < 4; k++)
            if (kinds[k]) printf(" %d %s", kinds[k], kind_names[k]);
        printf("\n  models: %d, grids: %d, protected: %d\n", models, grids, locked);
        for (int e = 0; e < f->entry_count; e++) {
            const GameFileEntry *en = &f->entries[e];
            printf("  %d %s ", FIRST_OWN_BLOCK_ID + e, kind_names[en->has_kind ? en->kind : 0]);
            print_quoted(en->has_name ? en->name : "New Block");
            if (en->has_grid) printf(" grid %d x %d x %d", en->grid_size[0], en->grid_size[1], en->grid_size[2]);
            putchar('\n');
        }
        gamefile_free(f);
    }
    return refused;
}
