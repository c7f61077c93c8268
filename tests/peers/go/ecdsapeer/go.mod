module dravik.test/ecdsapeer

go 1.19
