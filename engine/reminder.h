// Reminder notifications: worlds unlocked, the daily challenge and battles. Each reminder is
// known by its text (title, one blank, body); every schedule is preceded by a cancel of that text.
#pragma once

enum { REMINDER_COUNT = 8 };
extern const char *const reminder_titles[REMINDER_COUNT];
extern const char *const reminder_bodies[REMINDER_COUNT];

void reminder_worlds(int mode);      // 1: the running world repair's three reminders
void reminder_daily(int enable);     // 1: today's, tomorrow's and the third day's at 18:00
void reminder_battles(int enable);   // 1: "To Battle!" when the last battle unlocks
