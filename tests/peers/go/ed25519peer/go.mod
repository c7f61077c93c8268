module dravik.test/ed25519peer

go 1.19
