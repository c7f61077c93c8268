module dravik.test/keydecpeer

go 1.19
