// The player as at start-up, before any sign-in: a test that signed in must not pass its account
// on to the next test of the process.
#pragma once
#include <cstdlib>

#include "online/firebase.h"

inline void test_signed_out() {
    free(user_id);
    free(nickname);
    user_id = nullptr;
    nickname = nullptr;
    sign_in_kind = 0;
}
