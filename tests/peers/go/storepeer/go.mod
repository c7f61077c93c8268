module dravik.test/storepeer

go 1.19

require dravik.test/peerio v0.0.0

replace dravik.test/peerio => ../peerio
