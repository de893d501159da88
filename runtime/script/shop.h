// In-game shop (stand-in).
#pragma once

void shop_init();
void shop_shutdown();
void shop_clear();
void shop_poll_exchange();
bool shop_has_items();
bool shop_pick_featured_item();
void shop_build_pages(float width);
void shop_buy_selected();
void shop_draw_featured_item(float x, float y, float half_width, float half_height, float scale, float angle);
void shop_draw_page(const struct PlayMenuPage *page);
