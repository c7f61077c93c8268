module dravik.test/acertpeer

go 1.19
