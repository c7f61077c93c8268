module dravik.test/namepeer

go 1.19
