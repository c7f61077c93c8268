module dravik.test/reqpeer

go 1.19
