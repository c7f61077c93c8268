module dravik.test/verifypeer

go 1.19
