// The @noble/post-quantum side of the ML-DSA differential test.
//   node ml_dsa_peer.mjs <node_modules> <input.json> <output.json>
// For each case of the input (hexadecimal fields: set, seed, msg, ctx,
// rnd (empty: deterministic), mu, and the other side's pk, sig, musig and
// bad (a corrupted sig)) it writes its own keys and signatures and its
// verdicts on the other side's signatures.
import { readFileSync, writeFileSync } from 'node:fs';
import { pathToFileURL } from 'node:url';
import { join } from 'node:path';

const [modules, input, output] = process.argv.slice(2);
const mod = await import(pathToFileURL(join(modules, '@noble/post-quantum/ml-dsa.js')).href);
const sets = { 44: mod.ml_dsa44, 65: mod.ml_dsa65, 87: mod.ml_dsa87 };
const hex = (b) => Buffer.from(b).toString('hex');
const bin = (h) => new Uint8Array(Buffer.from(h, 'hex'));

const out = JSON.parse(readFileSync(input, 'utf8')).map((c) => {
  const dsa = sets[c.set];
  const { publicKey, secretKey } = dsa.keygen(bin(c.seed));
  const entropy = c.rnd === '' ? false : bin(c.rnd);
  const msg = bin(c.msg), ctx = bin(c.ctx), mu = bin(c.mu);
  const sig = dsa.sign(msg, secretKey, { context: ctx, extraEntropy: entropy });
  const musig = dsa.internal.sign(mu, secretKey, { externalMu: true, extraEntropy: entropy });
  const theirs = bin(c.pk);
  return {
    pk: hex(publicKey),
    sk: hex(secretKey),
    sig: hex(sig),
    musig: hex(musig),
    ok: dsa.verify(bin(c.sig), msg, theirs, { context: ctx }),
    muok: dsa.internal.verify(bin(c.musig), mu, theirs, { externalMu: true }),
    badok: dsa.verify(bin(c.bad), msg, theirs, { context: ctx }),
  };
});
writeFileSync(output, JSON.stringify(out));
