// The @noble/post-quantum side of the ML-KEM differential test.
//   node ml_kem_noble_peer.mjs <node_modules> <seed> <count>
// For each parameter set and each of <count> cases drawn from the
// splitmix64 stream started at <seed> (the test draws the same bytes):
// d || z (64 bytes), then m (32 bytes), then a 16-bit position.  Prints one
// line per case: "<set> <index> <hex SHA3-256 of ek || dk || c || K || K'>",
// where K' is the decapsulation of c with the byte at the position (mod the
// ciphertext length) XORed with 1.
import { pathToFileURL } from 'node:url';

const [modules, seedArg, countArg] = process.argv.slice(2);
const load = (p) => import(pathToFileURL(`${modules}/${p}`).href);
const kem = await load('@noble/post-quantum/ml-kem.js');
const { sha3_256 } = await load('@noble/hashes/sha3.js');

const MASK = (1n << 64n) - 1n;
let state = BigInt(seedArg) & MASK;
function next64() {
  state = (state + 0x9e3779b97f4a7c15n) & MASK;
  let z = state;
  z = ((z ^ (z >> 30n)) * 0xbf58476d1ce4e5b9n) & MASK;
  z = ((z ^ (z >> 27n)) * 0x94d049bb133111ebn) & MASK;
  return z ^ (z >> 31n);
}
function bytes(n) {
  const out = new Uint8Array(n);
  for (let i = 0; i < n; i += 8) {
    let w = next64();
    for (let j = 0; j < 8 && i + j < n; j++) {
      out[i + j] = Number(w & 0xffn);
      w >>= 8n;
    }
  }
  return out;
}
const hex = (b) => Buffer.from(b).toString('hex');

const sets = [['512', kem.ml_kem512], ['768', kem.ml_kem768], ['1024', kem.ml_kem1024]];
const count = Number(countArg);
const lines = [];
for (const [name, alg] of sets) {
  for (let i = 0; i < count; i++) {
    const seed = bytes(64), m = bytes(32), pos = bytes(8);
    const { publicKey, secretKey } = alg.keygen(seed);
    const { cipherText, sharedSecret } = alg.encapsulate(publicKey, m);
    const bad = Uint8Array.from(cipherText);
    bad[(pos[0] | (pos[1] << 8)) % bad.length] ^= 1;
    const rejected = alg.decapsulate(bad, secretKey);
    const all = Buffer.concat([publicKey, secretKey, cipherText, sharedSecret, rejected]);
    lines.push(`${name} ${i} ${hex(sha3_256(all))}`);
  }
}
process.stdout.write(lines.join('\n') + '\n');
