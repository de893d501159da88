// Creator sales: gems spent in a published game's coin shop, and the payouts waiting for the
// game's creator.
#pragma once

void sales_record_gem_spend(const char *game, const char *key, int gems);
void sales_read_payouts();
// Collects the payouts the last read showed: the server credits them to the balance and removes
// them in one transaction.
void sales_clear_payouts();
