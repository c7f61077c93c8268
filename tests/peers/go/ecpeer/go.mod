module dravik.test/ecpeer

go 1.19
