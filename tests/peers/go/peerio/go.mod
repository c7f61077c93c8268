module dravik.test/peerio

go 1.19
