module dravik.test/certpeer

go 1.19
