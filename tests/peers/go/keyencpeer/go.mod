module dravik.test/keyencpeer

go 1.19
