// rsapeer: Go's crypto/rsa as an independent peer of the RSA tests.
//
// Standard library only.  Every byte argument (-key, -in, -sig, -label) is
// a file name, or "hex:" followed by the bytes in hexadecimal; -out is a
// file name, or "-" to print the bytes in hexadecimal (one line) on
// standard output.  Keys are PKCS#1 DER: RSAPrivateKey, or RSAPublicKey
// where a public key is enough (either form is accepted there).  Exit
// status 0 is success, 1 a refusal (invalid key, bad signature, failed
// decryption; the reason on standard error), 2 a usage error.
//
//	rsapeer keygen   -bits N [-primes K] -out KEY
//	    A new key with e = 65537 (K = 2 by default; 3 gives a 3-prime key).
//	rsapeer keytime  -bits N -count C
//	    Generates C two-prime keys and prints the nanoseconds they took
//	    (the generation only: the benchmarks' peer figure).
//	rsapeer validate -key KEY
//	    Parses an RSAPrivateKey and runs Validate; prints "valid".
//	rsapeer reencode -key KEY -out DER
//	    Parses an RSAPrivateKey and writes Go's own DER of it.
//	rsapeer pubkey   -key KEY -out DER
//	    Writes the RSAPublicKey of a private (or public) key.
//	rsapeer sign     -key KEY -scheme pkcs1|pss -hash H [-salt S] [-prehashed] -in MSG -out SIG
//	rsapeer verify   -key KEY -scheme pkcs1|pss -hash H [-salt S] [-prehashed] -in MSG -sig SIG
//	    H is sha1, sha224, sha256, sha384 or sha512 (MGF1 uses the same
//	    hash).  MSG is hashed with H unless -prehashed says it already is
//	    the digest.  S is "hash" (salt as long as the digest, the default
//	    for sign), "auto" (sign: as long as fits; verify: any length, the
//	    default for verify) or a number of bytes.  verify prints "valid".
//	rsapeer sigtime  -key KEY -scheme pkcs1|pss -hash H -op sign|verify -in MSG -count C
//	    Hashes MSG and signs it (or verifies its signature) C times and
//	    prints the nanoseconds one hash-and-sign (or verify) took, averaged
//	    (the benchmarks' peer figure).  Signing is blinded (a random source
//	    is given, as the library blinds its private-key operations); PSS
//	    salts are as long as the digest.
//	rsapeer dectime  -key KEY -scheme oaep|pkcs1 [-hash H] -count C
//	    Encrypts 32 bytes of 0x5a and decrypts the ciphertext C times
//	    (blinded: a random source is given) and prints the nanoseconds one
//	    decryption took, averaged (the benchmarks' peer figure).
//	rsapeer encrypt  -key KEY -scheme oaep|pkcs1 [-hash H] [-label L] -in MSG -out CT
//	rsapeer decrypt  -key KEY -scheme oaep|pkcs1 [-hash H] [-label L] -in CT -out MSG
//	    OAEP with H (default sha256) for the label hash and MGF1, or
//	    PKCS#1 v1.5 type 2.
package main

import (
	"crypto"
	"crypto/rand"
	"crypto/rsa"
	_ "crypto/sha1"
	_ "crypto/sha256"
	_ "crypto/sha512"
	"crypto/x509"
	"encoding/hex"
	"errors"
	"flag"
	"fmt"
	"os"
	"strconv"
	"strings"
	"time"

	"dravik.test/peerio"
)

type refusal struct{ error }

func readBytes(arg, what string) []byte {
	if arg == "" {
		peerio.Fail("missing -" + what)
	}
	if strings.HasPrefix(arg, "hex:") {
		return peerio.HexArg(what, arg)
	}
	return peerio.ReadFile(arg)
}

func writeBytes(arg string, b []byte) {
	if arg == "" {
		peerio.Fail("missing -out")
	}
	if arg == "-" {
		fmt.Println(hex.EncodeToString(b))
		return
	}
	if err := os.WriteFile(arg, b, 0o600); err != nil {
		peerio.Fail(err.Error())
	}
}

func hashByName(name string) crypto.Hash {
	switch name {
	case "sha1":
		return crypto.SHA1
	case "sha224":
		return crypto.SHA224
	case "sha256":
		return crypto.SHA256
	case "sha384":
		return crypto.SHA384
	case "sha512":
		return crypto.SHA512
	}
	peerio.Fail("unknown hash " + name)
	return 0
}

func privateKey(der []byte) (*rsa.PrivateKey, error) {
	k, err := x509.ParsePKCS1PrivateKey(der)
	if err != nil {
		return nil, refusal{err}
	}
	return k, nil
}

func publicKey(der []byte) (*rsa.PublicKey, error) {
	if k, err := x509.ParsePKCS1PublicKey(der); err == nil {
		return k, nil
	}
	k, err := privateKey(der)
	if err != nil {
		return nil, err
	}
	return &k.PublicKey, nil
}

func digestOf(h crypto.Hash, msg []byte, prehashed bool) []byte {
	if prehashed {
		return msg
	}
	d := h.New()
	d.Write(msg)
	return d.Sum(nil)
}

func saltLength(s string, signing bool) int {
	switch s {
	case "":
		if signing {
			return rsa.PSSSaltLengthEqualsHash
		}
		return rsa.PSSSaltLengthAuto
	case "hash":
		return rsa.PSSSaltLengthEqualsHash
	case "auto":
		return rsa.PSSSaltLengthAuto
	}
	n, err := strconv.Atoi(s)
	if err != nil || n < 0 {
		peerio.Fail("bad -salt " + s)
	}
	if n == 0 {
		// Go reads 0 as "auto"; an empty salt cannot be asked for.
		peerio.Fail("-salt 0 is not offered by this peer")
	}
	return n
}

func run(cmd string, args []string) error {
	fs := flag.NewFlagSet(cmd, flag.ExitOnError)
	bits := fs.Int("bits", 2048, "modulus bits")
	primes := fs.Int("primes", 2, "number of primes")
	keyArg := fs.String("key", "", "key")
	inArg := fs.String("in", "", "input")
	sigArg := fs.String("sig", "", "signature")
	labelArg := fs.String("label", "", "OAEP label")
	outArg := fs.String("out", "", "output")
	scheme := fs.String("scheme", "", "pkcs1, pss or oaep")
	hashName := fs.String("hash", "sha256", "hash")
	salt := fs.String("salt", "", "PSS salt length")
	prehashed := fs.Bool("prehashed", false, "input is the digest")
	count := fs.Int("count", 1, "keys or operations to time")
	op := fs.String("op", "sign", "sign or verify (sigtime)")
	fs.Parse(args)

	switch cmd {
	case "keygen":
		var k *rsa.PrivateKey
		var err error
		if *primes == 2 {
			k, err = rsa.GenerateKey(rand.Reader, *bits)
		} else {
			k, err = rsa.GenerateMultiPrimeKey(rand.Reader, *primes, *bits)
		}
		if err != nil {
			return err
		}
		writeBytes(*outArg, x509.MarshalPKCS1PrivateKey(k))
	case "keytime":
		start := time.Now()
		for i := 0; i < *count; i++ {
			if _, err := rsa.GenerateKey(rand.Reader, *bits); err != nil {
				return err
			}
		}
		fmt.Println(time.Since(start).Nanoseconds())
	case "validate":
		k, err := privateKey(readBytes(*keyArg, "key"))
		if err != nil {
			return err
		}
		if err := k.Validate(); err != nil {
			return refusal{err}
		}
		fmt.Println("valid")
	case "reencode":
		k, err := privateKey(readBytes(*keyArg, "key"))
		if err != nil {
			return err
		}
		writeBytes(*outArg, x509.MarshalPKCS1PrivateKey(k))
	case "pubkey":
		k, err := publicKey(readBytes(*keyArg, "key"))
		if err != nil {
			return err
		}
		writeBytes(*outArg, x509.MarshalPKCS1PublicKey(k))
	case "sign":
		k, err := privateKey(readBytes(*keyArg, "key"))
		if err != nil {
			return err
		}
		h := hashByName(*hashName)
		d := digestOf(h, readBytes(*inArg, "in"), *prehashed)
		var sig []byte
		switch *scheme {
		case "pkcs1":
			sig, err = rsa.SignPKCS1v15(nil, k, h, d)
		case "pss":
			sig, err = rsa.SignPSS(rand.Reader, k, h, d, &rsa.PSSOptions{SaltLength: saltLength(*salt, true), Hash: h})
		default:
			peerio.Fail("sign: -scheme pkcs1 or pss")
		}
		if err != nil {
			return refusal{err}
		}
		writeBytes(*outArg, sig)
	case "verify":
		k, err := publicKey(readBytes(*keyArg, "key"))
		if err != nil {
			return err
		}
		h := hashByName(*hashName)
		d := digestOf(h, readBytes(*inArg, "in"), *prehashed)
		sig := readBytes(*sigArg, "sig")
		switch *scheme {
		case "pkcs1":
			err = rsa.VerifyPKCS1v15(k, h, d, sig)
		case "pss":
			err = rsa.VerifyPSS(k, h, d, sig, &rsa.PSSOptions{SaltLength: saltLength(*salt, false), Hash: h})
		default:
			peerio.Fail("verify: -scheme pkcs1 or pss")
		}
		if err != nil {
			return refusal{err}
		}
		fmt.Println("valid")
	case "sigtime":
		k, err := privateKey(readBytes(*keyArg, "key"))
		if err != nil {
			return err
		}
		h := hashByName(*hashName)
		msg := readBytes(*inArg, "in")
		pss := &rsa.PSSOptions{SaltLength: rsa.PSSSaltLengthEqualsHash, Hash: h}
		sign := func() ([]byte, error) {
			d := digestOf(h, msg, false)
			switch *scheme {
			case "pkcs1":
				return rsa.SignPKCS1v15(rand.Reader, k, h, d)
			case "pss":
				return rsa.SignPSS(rand.Reader, k, h, d, pss)
			}
			peerio.Fail("sigtime: -scheme pkcs1 or pss")
			return nil, nil
		}
		sig, err := sign()
		if err != nil {
			return refusal{err}
		}
		if *count < 1 {
			peerio.Fail("sigtime: -count at least 1")
		}
		var timed func() error
		switch *op {
		case "sign":
			timed = func() error { _, err := sign(); return err }
		case "verify":
			timed = func() error {
				d := digestOf(h, msg, false)
				if *scheme == "pkcs1" {
					return rsa.VerifyPKCS1v15(&k.PublicKey, h, d, sig)
				}
				return rsa.VerifyPSS(&k.PublicKey, h, d, sig, pss)
			}
		default:
			peerio.Fail("sigtime: -op sign or verify")
		}
		ns, err := peerio.Time(*count, timed)
		if err != nil {
			return refusal{err}
		}
		fmt.Println(ns)
	case "dectime":
		k, err := privateKey(readBytes(*keyArg, "key"))
		if err != nil {
			return err
		}
		msg := make([]byte, 32)
		for i := range msg {
			msg[i] = 0x5a
		}
		var ct []byte
		switch *scheme {
		case "oaep":
			ct, err = rsa.EncryptOAEP(hashByName(*hashName).New(), rand.Reader, &k.PublicKey, msg, nil)
		case "pkcs1":
			ct, err = rsa.EncryptPKCS1v15(rand.Reader, &k.PublicKey, msg)
		default:
			peerio.Fail("dectime: -scheme oaep or pkcs1")
		}
		if err != nil {
			return refusal{err}
		}
		if *count < 1 {
			peerio.Fail("dectime: -count at least 1")
		}
		ns, err := peerio.Time(*count, func() error {
			var err error
			if *scheme == "oaep" {
				_, err = rsa.DecryptOAEP(hashByName(*hashName).New(), rand.Reader, k, ct, nil)
			} else {
				_, err = rsa.DecryptPKCS1v15(rand.Reader, k, ct)
			}
			return err
		})
		if err != nil {
			return refusal{err}
		}
		fmt.Println(ns)
	case "encrypt", "decrypt":
		in := readBytes(*inArg, "in")
		var label []byte
		if *labelArg != "" {
			label = readBytes(*labelArg, "label")
		}
		var out []byte
		if cmd == "encrypt" {
			k, err := publicKey(readBytes(*keyArg, "key"))
			if err != nil {
				return err
			}
			switch *scheme {
			case "oaep":
				out, err = rsa.EncryptOAEP(hashByName(*hashName).New(), rand.Reader, k, in, label)
			case "pkcs1":
				out, err = rsa.EncryptPKCS1v15(rand.Reader, k, in)
			default:
				peerio.Fail("encrypt: -scheme oaep or pkcs1")
			}
			if err != nil {
				return refusal{err}
			}
		} else {
			k, err := privateKey(readBytes(*keyArg, "key"))
			if err != nil {
				return err
			}
			switch *scheme {
			case "oaep":
				out, err = rsa.DecryptOAEP(hashByName(*hashName).New(), nil, k, in, label)
			case "pkcs1":
				out, err = rsa.DecryptPKCS1v15(nil, k, in)
			default:
				peerio.Fail("decrypt: -scheme oaep or pkcs1")
			}
			if err != nil {
				return refusal{err}
			}
		}
		writeBytes(*outArg, out)
	default:
		peerio.Fail("unknown command " + cmd)
	}
	return nil
}

func main() {
	if len(os.Args) < 2 {
		peerio.Fail("keygen, keytime, validate, reencode, pubkey, sign, verify, sigtime, dectime, encrypt or decrypt")
	}
	if err := run(os.Args[1], os.Args[2:]); err != nil {
		fmt.Fprintln(os.Stderr, "rsapeer:", err)
		var r refusal
		if errors.As(err, &r) {
			os.Exit(1)
		}
		os.Exit(2)
	}
}
