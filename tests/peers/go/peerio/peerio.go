// Package peerio holds what the Go peers share: failing with the program's
// name, hexadecimal values in flags and requests, whole files, the PEM
// blocks of a type, the loop of requests on standard input and the timing
// loop of the benchmarks' peer figures.
//
// Standard library only.  The peers take it through a replace directive
// with a relative path (go.mod), so their build stays offline.
package peerio

import (
	"bufio"
	"encoding/hex"
	"encoding/pem"
	"fmt"
	"os"
	"path/filepath"
	"strconv"
	"strings"
	"time"
)

// Fail prints "PROGRAM: msg" on standard error, PROGRAM the name the peer
// was started under, and exits with status 2 (a usage or input error).
func Fail(msg string) {
	fmt.Fprintf(os.Stderr, "%s: %s\n", filepath.Base(os.Args[0]), msg)
	os.Exit(2)
}

// HexArg gives the bytes of a flag's "hex:<bytes>" value, failing with the
// flag's name when the value has another form.
func HexArg(flagName, v string) []byte {
	if !strings.HasPrefix(v, "hex:") {
		Fail("-" + flagName + " must be hex:<bytes>")
	}
	b, err := hex.DecodeString(strings.TrimPrefix(v, "hex:"))
	if err != nil {
		Fail("-" + flagName + ": " + err.Error())
	}
	return b
}

// Unhex gives the bytes of a hexadecimal field of a request.
func Unhex(s string) []byte {
	b, err := hex.DecodeString(s)
	if err != nil {
		Fail("bad hex: " + err.Error())
	}
	return b
}

// ReadFile gives the whole of a file.
func ReadFile(path string) []byte {
	b, err := os.ReadFile(path)
	if err != nil {
		Fail(err.Error())
	}
	return b
}

// PEMBlocks gives the contents of the PEM blocks in data, in order, those of
// the type alone when blockType is not empty (pem.Decode: text between
// blocks is skipped).
func PEMBlocks(data []byte, blockType string) [][]byte {
	var out [][]byte
	for {
		var block *pem.Block
		block, data = pem.Decode(data)
		if block == nil {
			return out
		}
		if blockType == "" || block.Type == blockType {
			out = append(out, block.Bytes)
		}
	}
}

// Count reads the decimal count of a timing request, at least 1.
func Count(s string) int {
	n, err := strconv.Atoi(s)
	if err != nil || n < 1 {
		Fail("bad count: " + s)
	}
	return n
}

// Serve reads requests from standard input, one a line of up to 16 MiB,
// until end of input, and hands the fields of each line that is not blank
// to answer with the output, which is flushed after every request so that
// a caller may wait for each answer.
func Serve(answer func(f []string, out *bufio.Writer)) {
	in := bufio.NewScanner(os.Stdin)
	in.Buffer(make([]byte, 1<<16), 1<<24)
	out := bufio.NewWriter(os.Stdout)
	defer out.Flush()
	for in.Scan() {
		f := strings.Fields(in.Text())
		if len(f) == 0 {
			continue
		}
		answer(f, out)
		out.Flush()
	}
	if err := in.Err(); err != nil {
		Fail(err.Error())
	}
}

// Time runs op n times, stopping at its first error, and gives the
// nanoseconds one run took, averaged over the n (the loop only: the
// benchmarks' peer figure).
func Time(n int, op func() error) (int64, error) {
	if n < 1 {
		return 0, fmt.Errorf("a count of %d", n)
	}
	start := time.Now()
	for i := 0; i < n; i++ {
		if err := op(); err != nil {
			return 0, err
		}
	}
	return time.Since(start).Nanoseconds() / int64(n), nil
}

// MustTime is Time that fails with "what: " and the error of a run.
func MustTime(what string, n int, op func() error) int64 {
	ns, err := Time(n, op)
	if err != nil {
		Fail(what + ": " + err.Error())
	}
	return ns
}
