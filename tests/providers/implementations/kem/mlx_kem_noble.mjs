// The peer side of the hybrid ML-KEM test: the TLS hybrid groups composed
// from @noble/post-quantum's ML-KEM and @noble/curves' X25519, X448, P-256
// and P-384 (draft-ietf-tls-ecdhe-mlkem: ciphertexts and secrets are the
// two parts side by side, ML-KEM first for the Curve25519/448 groups and
// second for the NIST curves).  argv[2] is the node_modules directory.
// Requests on standard input, one a line:
//   enc <group> <public key hex>           -> "<ciphertext hex> <secret hex>"
//   dec <group> <private key hex> <ct hex> -> "<secret hex>"
import { readFileSync } from 'node:fs';
import { pathToFileURL } from 'node:url';
import { join } from 'node:path';

const modules = process.argv[2];
const load = (p, m) => import(pathToFileURL(join(modules, p, m)).href);
const mlkem = await load('@noble/post-quantum', 'ml-kem.js');
const { x25519 } = await load('@noble/curves', 'ed25519.js');
const { x448 } = await load('@noble/curves', 'ed448.js');
const { p256, p384 } = await load('@noble/curves', 'nist.js');

const hex = (b) => Buffer.from(b).toString('hex');
const unhex = (h) => Uint8Array.from(Buffer.from(h, 'hex'));
const cat = (a, b) => { const o = new Uint8Array(a.length + b.length); o.set(a); o.set(b, a.length); return o; };

// ECDH halves: public-key and secret sizes, and the raw shared secret.
const montgomery = (c, n) => ({
  pub: n, prv: n,
  keygen: () => { const s = c.utils.randomSecretKey(); return [s, c.getPublicKey(s)]; },
  shared: (s, p) => c.getSharedSecret(s, p),
});
const weierstrass = (c, n) => ({
  pub: 2 * n + 1, prv: n,
  keygen: () => { const s = c.utils.randomSecretKey(); return [s, c.getPublicKey(s, false)]; },
  // The x-coordinate of the shared point (SEC 1 3.3.1).
  shared: (s, p) => c.getSharedSecret(s, p, true).slice(1),
});
const groups = {
  X25519MLKEM768: { kem: mlkem.ml_kem768, ec: montgomery(x25519, 32), first: true, ek: 1184, dk: 2400, ct: 1088 },
  X448MLKEM1024: { kem: mlkem.ml_kem1024, ec: montgomery(x448, 56), first: true, ek: 1568, dk: 3168, ct: 1568 },
  SecP256r1MLKEM768: { kem: mlkem.ml_kem768, ec: weierstrass(p256, 32), first: false, ek: 1184, dk: 2400, ct: 1088 },
  SecP384r1MLKEM1024: { kem: mlkem.ml_kem1024, ec: weierstrass(p384, 48), first: false, ek: 1568, dk: 3168, ct: 1568 },
};
// Splits a hybrid encoding into its ML-KEM and ECDH parts.
const split = (g, b, mlen) => g.first ? [b.slice(0, mlen), b.slice(mlen)] : [b.slice(b.length - mlen), b.slice(0, b.length - mlen)];
const join2 = (g, m, x) => g.first ? cat(m, x) : cat(x, m);

const out = [];
for (const line of readFileSync(0, 'utf8').split('\n')) {
  if (!line.trim()) continue;
  const [op, name, a, b] = line.split(' ');
  const g = groups[name];
  if (!g) throw new Error(`no such group ${name}`);
  if (op === 'enc') {
    const [ek, xpub] = split(g, unhex(a), g.ek);
    const { cipherText, sharedSecret } = g.kem.encapsulate(ek);
    const [eph, ephPub] = g.ec.keygen();
    out.push(`${hex(join2(g, cipherText, ephPub))} ${hex(join2(g, sharedSecret, g.ec.shared(eph, xpub)))}`);
  } else if (op === 'dec') {
    const [dk, xprv] = split(g, unhex(a), g.dk);
    const [ct, xct] = split(g, unhex(b), g.ct);
    out.push(hex(join2(g, g.kem.decapsulate(ct, dk), g.ec.shared(xprv, xct))));
  } else {
    throw new Error(`no such request ${op}`);
  }
}
process.stdout.write(out.join('\n') + '\n');
