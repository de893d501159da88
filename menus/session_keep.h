// Edits the editor cannot save into their game's file: kept as a new own game the Build tab
// lists, or, where nothing can be written, the question that lets the player leave without
// saving; at a close, a word for the next start about what was lost.
#pragma once

struct UtilFailure;

// Edits this run that did not reach their game's file: kept as a copy, or left unsaved.
extern int session_keep_copies, session_keep_dropped;
// Saves the open editor's edits as a new own game in created/ and lists it; its title goes to
// `title`, its id to `id`. 0 when no copy could be written: the failure says why.
int session_keep_copy(char title[17], char id[17], UtilFailure *failure = nullptr);
// Leaving the editor found its save failed (session_save_failure): the edits are kept as a copy,
// which the player goes on with, and the player told its name (1: the game may close now), or
// the player is asked whether to leave without saving (0: session_keep_answer gives the answer
// on a later tick).
int session_keep_failed_leave();
// After the way out of a leave that kept a copy: a message shown since in the word's place (a
// progress save that failed) is told together with it.
void session_keep_tell_again();
// 1 while the question is shown.
int session_keep_asking();
// The question's answer this tick: 0 none yet, 1 leave without saving (the edits are dropped),
// 2 go on editing. The question is closed with either answer.
int session_keep_answer();
// The game closes with edits its file could not take: they go to a copy, or are lost; the next
// start is told which. 1 when the progress database changed.
int session_keep_on_close();
// The word about edits at this close where the progress database could not keep it for the
// next start (the player is told at the close), or null.
const char *session_keep_untold();
// The start-up's word about edits a close could not save.
void session_keep_report();
