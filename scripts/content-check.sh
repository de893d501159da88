#!/bin/bash
# Plays every quest, daily and battle level with every blind input and every timing error the
# content test knows (after a build in build/): scripts/content-check.sh [SHARES] [DESIGN]
# DESIGN, a design's title ("Launch Pad"), plays only that design's levels and no battle.
# The shares (4 by default) run side by side; the closing table gives, per design, the levels
# tried, the blind plays and wins, the plays off the beat and their losses, the plays with each
# input up to 4 ticks off, their losses and the levels lost in more than 3 of 10 so, then what won
# and what lost. It fails on a blind win, a first level lost to a steady error or a level lost too
# often 4 ticks off that tests/assets/content_known.inc does not name, and on an entry there that
# no longer happens.
set -eu
cd "$(dirname "$0")/.."
shares="${1:-4}"
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy LP_NUM_THREADS=0 BLORVEX_CONTENT_FULL=1
export BLORVEX_CONTENT_DESIGN="${2:-}"
out=$(mktemp -d /tmp/blorvex-content-XXXXXX)
trap 'rm -rf "$out"' EXIT
status=0
for ((i = 0; i < shares; i++)); do
  BLORVEX_CONTENT_SHARD="$i/$shares" build/test_assets \
    --gtest_filter='QuestContent.BlindInputsDoNotWinAndTimingForgivesAHuman:QuestContent.BlindInputsBeatNoBattleArena' \
    >"$out/share$i.log" 2>&1 &
done
for ((i = 0; i < shares; i++)); do wait -n || status=1; done
cat "$out"/share*.log | grep -E '^[^ ].*(is won by|is lost with|is lost in|beats every opponent)' | sort || true
cat "$out"/share*.log | grep '^battle: ' | sort || true
# The designs' lines added up over the shares.
cat "$out"/share*.log | awk -F'|' '
  $1 == "content" {
    d = $2; order[d] = 1
    for (k = 3; k <= 12; k++) if (k < 8 || k > 9) sum[d, k] += $k
    n = split($8, w, ";"); for (j = 1; j <= n; j++) if (w[j] != "") { split(w[j], p, "="); wins[d, p[1]] += p[2]; wname[d] = wname[d] SUBSEP p[1] }
    n = split($9, l, ";"); for (j = 1; j <= n; j++) if (l[j] != "") { split(l[j], p, "="); losses[d, p[1]] += p[2]; lname[d] = lname[d] SUBSEP p[1] }
  }
  END {
    printf "%-12s %6s %6s %5s %6s %5s %6s %5s %5s  %s\n", "design", "levels", "blind", "won", "timed", "lost", "+-4", "lost", ">3/10", "what won / what lost"
    for (d in order) {
      text = ""; delete done
      n = split(wname[d], w, SUBSEP); for (j = 2; j <= n; j++) if (!((d, w[j]) in done)) { done[d, w[j]] = 1; text = text w[j] " x" wins[d, w[j]] "; " }
      text = text "/ "
      n = split(lname[d], l, SUBSEP); for (j = 2; j <= n; j++) if (!((d, "L" l[j]) in done)) { done[d, "L" l[j]] = 1; text = text l[j] " x" losses[d, l[j]] "; " }
      printf "%-12s %6d %6d %5d %6d %5d %6d %5d %5d  %s\n", d, sum[d, 3], sum[d, 4], sum[d, 5], sum[d, 6], sum[d, 7], sum[d, 10], sum[d, 11], sum[d, 12], text
    }
  }' | sort
# Every known fault must still be found by some share (of the design played, when one is named).
grep -o '{"[^"]*", "[^"]*"}' tests/assets/content_known.inc | sed 's/{"\([^"]*\)", "\([^"]*\)"}/\1|\2/' | while read -r entry; do
  if [ -n "$BLORVEX_CONTENT_DESIGN" ] && [ "${entry%%|*}" != "$BLORVEX_CONTENT_DESIGN" ]; then continue; fi
  if ! grep -qxF "seen|$entry" "$out"/share*.log; then
    echo "content_known.inc: $entry no longer happens: remove the entry"
    echo stale >>"$out/stale"
  fi
done
[ -f "$out/stale" ] && status=1
if grep -q '^\[  FAILED  \]' "$out"/share*.log; then status=1; fi
[ "$status" = 0 ] && echo "Content check passed." || echo "Content check FAILED."
exit "$status"
