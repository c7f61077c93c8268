// The peer side of slh_dsa_peer_test: @noble/post-quantum's SLH-DSA over a
// batch of cases in one process.  Input (argv[2]): one case a line,
//   set seed msg ctx rnd_pure rnd_internal our_pk our_pure our_internal
// in hexadecimal ("-" for no context or no added randomness).  Output, one
// line a case: pk sk pure internal, then four verdicts (1/0): our pure and
// our internal signature, and each of them with its last byte changed.
import { readFileSync } from 'node:fs';
import { pathToFileURL } from 'node:url';
import path from 'node:path';

const modules = process.argv[3];
const slh = await import(pathToFileURL(path.join(modules, '@noble/post-quantum/slh-dsa.js')).href);
const hex = (s) => (s === '-' ? new Uint8Array(0) : Uint8Array.from(Buffer.from(s, 'hex')));
const out = (b) => Buffer.from(b).toString('hex');
const flipLast = (b) => {
  const c = Uint8Array.from(b);
  c[c.length - 1] ^= 1;
  return c;
};
const lines = [];
for (const line of readFileSync(process.argv[2], 'utf8').split('\n')) {
  if (!line.trim()) continue;
  const [set, seed, msgH, ctxH, rndP, rndI, ourPk, ourPure, ourInternal] = line.split(' ');
  const alg = slh[set.toLowerCase().replace(/-/g, '_')];
  if (!alg) throw new Error(`no such set ${set}`);
  const { publicKey, secretKey } = alg.keygen(hex(seed));
  const msg = hex(msgH), context = hex(ctxH);
  const entropy = (r) => (r === '-' ? false : hex(r));
  const pure = alg.sign(msg, secretKey, { context, extraEntropy: entropy(rndP) });
  const internal = alg.internal.sign(msg, secretKey, { extraEntropy: entropy(rndI) });
  const pk = hex(ourPk), p = hex(ourPure), i = hex(ourInternal);
  const v = [
    alg.verify(p, msg, pk, { context }),
    alg.internal.verify(i, msg, pk),
    alg.verify(flipLast(p), msg, pk, { context }),
    alg.internal.verify(flipLast(i), msg, pk),
  ].map((x) => (x ? '1' : '0'));
  lines.push([out(publicKey), out(secretKey), out(pure), out(internal), ...v].join(' '));
}
process.stdout.write(lines.join('\n') + '\n');
