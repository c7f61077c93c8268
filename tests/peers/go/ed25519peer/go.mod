module dravik.test/ed25519peer

go 1.19

require dravik.test/peerio v0.0.0

replace dravik.test/peerio => ../peerio
