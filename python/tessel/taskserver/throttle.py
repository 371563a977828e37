"""Slows down repeated wrong passwords, per account and per connection.

After n failed logins in a row, a connection's answer to its n-th failure
waits delay(n) seconds, and the checks of an account's password, from
whatever connections, run at least delay(n) apart, where
delay(n) = min(first * 2 ** (n - 1), longest): guessing on many connections
at once is no faster than on one. A successful login clears the account's
count. The waits are the guessing connections' own (asyncio sleeps): other
connections and accounts go on at full speed, while a login of the account
itself waits its turn. The table of accounts is bounded; the account that
failed least recently is forgotten first.
"""

import time
from collections import OrderedDict

FIRST_DELAY = 0.1
LONGEST_DELAY = 5.0
REMEMBERED_ACCOUNTS = 4096


class LoginThrottle:
    def __init__(self, first=FIRST_DELAY, longest=LONGEST_DELAY, remembered=REMEMBERED_ACCOUNTS):
        self.first, self.longest, self.remembered = first, longest, remembered
        self._accounts = OrderedDict()  # account -> (failures in a row, monotonic time of its next check)

    def delay(self, failures):
        return 0.0 if failures <= 0 else min(self.first * 2.0 ** min(failures - 1, 64), self.longest)

    def reserve_check(self, account):
        """Books the account's next password check; the seconds to wait for it."""
        failures, next_check = self._accounts.get(account, (0, 0.0))
        if failures == 0:
            return 0.0
        now = time.monotonic()
        slot = max(now, next_check)
        self._accounts[account] = (failures, slot + self.delay(failures))
        return slot - now

    def failed(self, account, connection_failures):
        """Counts a failure of the account (a text; other values are counted
        per connection only) and returns how long its answer waits."""
        if isinstance(account, str):
            failures, next_check = self._accounts.pop(account, (0, 0.0))
            failures += 1
            self._accounts[account] = (failures, max(next_check, time.monotonic() + self.delay(failures)))
            while len(self._accounts) > self.remembered:
                self._accounts.popitem(last=False)
        return self.delay(connection_failures)

    def succeeded(self, account):
        self._accounts.pop(account, None)
