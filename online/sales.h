// Creator sales: the payouts waiting for a game's creator. The gems spent in a published game's
// coin shop are recorded by the server with the spend itself (firebase_spend_gold).
#pragma once

void sales_read_payouts();
// Collects the payouts the last read showed: the server credits them to the balance and removes
// them in one transaction.
void sales_clear_payouts();
// The account changed: the payouts read for the previous one are not collected for the next.
void sales_forget_account();
