module dravik.test/keyparsepeer

go 1.19
