module dravik.test/rsapeer

go 1.19
