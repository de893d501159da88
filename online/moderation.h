// Moderation and publishing over the REST server: the review queue, the moderated games, a game's
// publication status, publishing at the end of the upload chain, and the moderator's review
// form.
#pragma once
#include <cstdint>
#include <string>

struct GameEntry;

// review_status: -1 not known yet or waiting, 0 none, 1 rejected (new), 2 rejected (update),
// 3 approved, 4 published, 5 in review.
extern int review_status;
extern char *review_reasons;  // the reviewers' points joined with ", ", or null
extern int moderation_list_offset;
extern uint8_t moderation_list_busy;
extern uint8_t publish_unpublish, publish_unlisted;

struct ModerationForm {
    char game[33];  // the reviewed game's id, kept as text: the game table may change meanwhile
    int version;
    int approve, reason, problem, category, quality;
};
extern ModerationForm moderation_form;

void moderation_init();
// Query-value form of player text (a util_format buffer).
const char *moderation_escape_text(const char *text);
// "%s/%s?av=118" for the endpoint, with "&i=<offset>" on later pages (heap text, caller frees).
char *moderation_list_url(const char *endpoint, int more);

void moderation_fetch_list();
void moderation_fetch_moderated(int kind, int count, int more);
void moderation_fetch_review_status();
// The account changed: the previous one's publication status is forgotten and a reply still on
// its way for it dropped.
void moderation_forget_account();

void moderation_begin_publish(const GameEntry *entry, int unpublish, int unlisted);
// The entry being published, looked up again by its id: null when it has left the table.
GameEntry *moderation_publish_entry();
// The last step of the upload chain.
void moderation_publish();

void moderation_open_form();
std::string moderation_form_script();  // the review page filled with the form's choices
// The text after the "moderation" prefix: a field name, '|' and a value.
void moderation_read_form(const char *text);
void moderation_post_review();
