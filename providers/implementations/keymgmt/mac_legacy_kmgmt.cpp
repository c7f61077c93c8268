// Key manager: being written.
