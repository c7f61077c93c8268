// The peer side of the ML-DSA and SLH-DSA signature tests:
// @noble/post-quantum's pure signing (FIPS 204 Algorithm 2, FIPS 205
// Algorithm 22).  Input (argv[2]): one case a line,
// "set sk msg ctx rnd" in hexadecimal ("-" for empty), rnd "det" for
// deterministic signing; argv[3] is the node_modules directory.  Output,
// one line a case: the signature in hexadecimal.
import { readFileSync } from 'node:fs';
import { pathToFileURL } from 'node:url';
import { join } from 'node:path';

const modules = process.argv[3];
const load = (m) => import(pathToFileURL(join(modules, '@noble/post-quantum', m)).href);
const mldsa = await load('ml-dsa.js');
const slhdsa = await load('slh-dsa.js');
const hex = (b) => Buffer.from(b).toString('hex');
const bin = (h) => new Uint8Array(h === '-' ? [] : Buffer.from(h, 'hex'));
const lines = [];
for (const line of readFileSync(process.argv[2], 'utf8').split('\n')) {
  if (!line.trim()) continue;
  const [set, sk, msg, ctx, rnd] = line.split(' ');
  // "ML-DSA-44" is ml_dsa44, "SLH-DSA-SHA2-128f" slh_dsa_sha2_128f.
  const id = set.toLowerCase().replace(/-/g, '_').replace(/^ml_dsa_/, 'ml_dsa');
  const alg = mldsa[id] ?? slhdsa[id];
  if (!alg) throw new Error(`no such set ${set}`);
  const extraEntropy = rnd === 'det' ? false : bin(rnd);
  lines.push(hex(alg.sign(bin(msg), bin(sk), { context: bin(ctx), extraEntropy })));
}
process.stdout.write(lines.join('\n') + '\n');
