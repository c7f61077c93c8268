// The peer side of the ML-DSA and SLH-DSA key-manager tests:
// @noble/post-quantum's key generation from a seed.  Input (argv[2]): one
// case a line, "set seed" with the seed in hexadecimal (32 bytes for
// ML-DSA, 3n for SLH-DSA); argv[3] is the node_modules directory.  Output,
// one line a case: the public and private keys in hexadecimal.
import { readFileSync } from 'node:fs';
import { pathToFileURL } from 'node:url';
import { join } from 'node:path';

const modules = process.argv[3];
const load = (m) => import(pathToFileURL(join(modules, '@noble/post-quantum', m)).href);
const mldsa = await load('ml-dsa.js');
const slhdsa = await load('slh-dsa.js');
const hex = (b) => Buffer.from(b).toString('hex');
const lines = [];
for (const line of readFileSync(process.argv[2], 'utf8').split('\n')) {
  if (!line.trim()) continue;
  const [set, seed] = line.split(' ');
  // "ML-DSA-44" is ml_dsa44, "SLH-DSA-SHA2-128s" slh_dsa_sha2_128s.
  const id = set.toLowerCase().replace(/-/g, '_').replace(/^ml_dsa_/, 'ml_dsa');
  const alg = mldsa[id] ?? slhdsa[id];
  if (!alg) throw new Error(`no such set ${set}`);
  const { publicKey, secretKey } = alg.keygen(Uint8Array.from(Buffer.from(seed, 'hex')));
  lines.push(`${hex(publicKey)} ${hex(secretKey)}`);
}
process.stdout.write(lines.join('\n') + '\n');
