module dravik.test/crlpeer

go 1.19
