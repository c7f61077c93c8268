// The peer side of the DHKEM differential test: DHKEM of RFC 9180 section
// 4.1 composed from @noble/curves (the groups) and @noble/hashes (HKDF),
// with DeriveKeyPair of section 7.1.3.
//   node dhkem_noble_peer.mjs <node_modules> <cases file>
// Each case line is "<kem_id> <auth 0|1> <ikmE> <ikmR> <ikmS>" (the id in
// decimal, the rest in hexadecimal); each output line is
// "<pkR> <pkS> <enc> <shared_secret>".
import { readFileSync } from 'node:fs';
import { pathToFileURL } from 'node:url';

const [modules, casesFile] = process.argv.slice(2);
const load = (p) => import(pathToFileURL(`${modules}/${p}`).href);
const { p256, p384, p521 } = await load('@noble/curves/nist.js');
const { x25519 } = await load('@noble/curves/ed25519.js');
const { x448 } = await load('@noble/curves/ed448.js');
const { sha256, sha384, sha512 } = await load('@noble/hashes/sha2.js');
const { extract, expand } = await load('@noble/hashes/hkdf.js');

const enc = new TextEncoder();
const cat = (...a) => {
  const out = new Uint8Array(a.reduce((n, x) => n + x.length, 0));
  let o = 0;
  for (const x of a) { out.set(x, o); o += x.length; }
  return out;
};
const hex = (b) => Buffer.from(b).toString('hex');
const unhex = (s) => Uint8Array.from(Buffer.from(s, 'hex'));

const nist = (curve, hash, Nsecret, Nsk, mask) => ({
  hash, Nsecret, Nsk,
  pub: (sk) => curve.getPublicKey(sk, false),
  dh: (sk, pk) => curve.getSharedSecret(sk, pk, true).slice(1),
  derive(prk, labeledExpand) {
    const n = curve.Point.Fn.ORDER;
    for (let c = 0; c < 256; c++) {
      const b = labeledExpand(prk, 'candidate', Uint8Array.of(c), Nsk);
      b[0] &= mask;
      const v = BigInt('0x' + hex(b));
      if (v !== 0n && v < n) return b;
    }
    throw new Error('DeriveKeyPairError');
  },
});
const mont = (curve, hash, Nsecret, Nsk) => ({
  hash, Nsecret, Nsk,
  pub: (sk) => curve.getPublicKey(sk),
  dh: (sk, pk) => curve.getSharedSecret(sk, pk),
  derive: (prk, labeledExpand) => labeledExpand(prk, 'sk', new Uint8Array(0), Nsk),
});
const kems = {
  16: nist(p256, sha256, 32, 32, 0xff),
  17: nist(p384, sha384, 48, 48, 0xff),
  18: nist(p521, sha512, 64, 66, 0x01),
  32: mont(x25519, sha256, 32, 32),
  33: mont(x448, sha512, 64, 56),
};

const lines = [];
for (const line of readFileSync(casesFile, 'utf8').split('\n')) {
  if (!line.trim()) continue;
  const [id, auth, ikmE, ikmR, ikmS] = line.trim().split(' ');
  const k = kems[Number(id)];
  const suite = cat(enc.encode('KEM'), Uint8Array.of(Number(id) >> 8, Number(id) & 0xff));
  const v1 = enc.encode('HPKE-v1');
  const labeledExtract = (salt, label, ikm) => extract(k.hash, cat(v1, suite, enc.encode(label), ikm), salt);
  const labeledExpand = (prk, label, info, L) =>
    expand(k.hash, prk, cat(Uint8Array.of(L >> 8, L & 0xff), v1, suite, enc.encode(label), info), L);
  const deriveKeyPair = (ikm) => {
    const prk = labeledExtract(new Uint8Array(0), 'dkp_prk', unhex(ikm));
    const sk = k.derive(prk, labeledExpand);
    return { sk, pk: k.pub(sk) };
  };
  const E = deriveKeyPair(ikmE), R = deriveKeyPair(ikmR), S = deriveKeyPair(ikmS);
  let dh = k.dh(E.sk, R.pk);
  let kemContext = cat(E.pk, R.pk);
  if (auth === '1') {
    dh = cat(dh, k.dh(S.sk, R.pk));
    kemContext = cat(kemContext, S.pk);
  }
  const eaePrk = labeledExtract(new Uint8Array(0), 'eae_prk', dh);
  const ss = labeledExpand(eaePrk, 'shared_secret', kemContext, k.Nsecret);
  lines.push(`${hex(R.pk)} ${hex(S.pk)} ${hex(E.pk)} ${hex(ss)}`);
}
process.stdout.write(lines.join('\n') + '\n');
