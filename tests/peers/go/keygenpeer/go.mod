module dravik.test/keygenpeer

go 1.19
