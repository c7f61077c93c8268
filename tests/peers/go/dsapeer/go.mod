module dravik.test/dsapeer

go 1.19
